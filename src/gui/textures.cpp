#include "gui/textures.h"

namespace vandrel::gui {

void TextureCache::set_backend(TextureBackend* backend) {
    if (backend == backend_) return;
    clear();
    backend_ = backend;
}

const TextureCache::Result& TextureCache::from_encoded(const std::string& key, std::span<const uint8_t> encoded) {
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    return store(key, decode_image(encoded));
}

const TextureCache::Result& TextureCache::from_shared(const std::string& key,
                                                      std::shared_ptr<const std::vector<uint8_t>> encoded) {
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    const std::span<const uint8_t> bytes = encoded ? std::span<const uint8_t>(*encoded) : std::span<const uint8_t>();
    const Result& r = store(key, decode_image(bytes));
    held_.insert_or_assign(key, std::move(encoded));
    return r;
}

void TextureCache::forget_unshared() {
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->second && it->second.use_count() > 1) {
            ++it;
            continue;
        }
        if (auto e = entries_.find(it->first); e != entries_.end()) {
            release(e->second);
            entries_.erase(e);
        }
        it = held_.erase(it);
    }
}

const TextureCache::Result& TextureCache::from_rgba(const std::string& key, const RgbaImage& image) {
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    if (auto refusal = image_size_refusal(image.width, image.height))
        return store(key, std::unexpected(*refusal));
    if (image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return store(key, std::unexpected(std::string("the image's pixels are incomplete")));
    return store(key, image);
}

const TextureCache::Result& TextureCache::store(const std::string& key, std::expected<RgbaImage, std::string> image) {
    Result r = std::unexpected(std::string("no renderer for images"));
    if (!image) {
        r = std::unexpected(image.error());
    } else if (backend_) {
        const int max_side = backend_->max_texture_side();
        const RgbaImage fitted = scale_to_fit(*image, max_side);
        if (auto id = backend_->create_texture(fitted)) {
            r = Texture{*id, fitted.width, fitted.height, image->width, image->height};
        } else {
            r = std::unexpected(id.error());
        }
    }
    return entries_.insert_or_assign(key, std::move(r)).first->second;
}

const TextureCache::Result* TextureCache::find(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

void TextureCache::release(Result& r) {
    if (r && r->id && backend_) backend_->destroy_texture(r->id);
}

void TextureCache::forget(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    release(it->second);
    entries_.erase(it);
    held_.erase(key);
}

void TextureCache::forget_prefix(const std::string& prefix) {
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix);) {
        release(it->second);
        held_.erase(it->first);
        it = entries_.erase(it);
    }
}

void TextureCache::clear() {
    for (auto& [key, r] : entries_) release(r);
    entries_.clear();
    held_.clear();
}

}  // namespace vandrel::gui
