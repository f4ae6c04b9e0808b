// Image textures: what a renderer must offer to hold pictures, and the cache
// every picture the window shows goes through (inline images, previews,
// logos, icons). Pictures are decoded with the limits of image_decode.h and
// shrunk to the renderer's largest texture when they exceed it.
//
// A texture is drawn like any ImGui image: `ImGui::Image(texture.id, size)` or
// `ImDrawList::AddImage`. Only the UI thread uses these.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gui/image_decode.h"

namespace vandrel::gui {

// Implemented by each renderer's device.
class TextureBackend {
public:
    virtual ~TextureBackend() = default;
    // Uploads `image` (already within max_texture_side) as a new texture.
    virtual std::expected<ImTextureID, std::string> create_texture(const RgbaImage& image) = 0;
    // Frees a texture made by create_texture. Not used after this call.
    virtual void destroy_texture(ImTextureID id) = 0;
    // The largest texture side the renderer takes.
    virtual int max_texture_side() const = 0;
};

struct Texture {
    ImTextureID id = nullptr;
    int width = 0, height = 0;                // the texture's size
    int source_width = 0, source_height = 0;  // the picture's size before any shrinking
};

class TextureCache {
public:
    using Result = std::expected<Texture, std::string>;

    explicit TextureCache(TextureBackend* backend = nullptr) : backend_(backend) {}
    ~TextureCache() { clear(); }
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The renderer that holds the textures; clears the cache when it changes.
    void set_backend(TextureBackend* backend);

    // The texture for `key`, decoded from `encoded` (PNG, JPEG, GIF, BMP,
    // WebP) on first use. A refusal is remembered too, so a bad picture is
    // decoded once, not every frame, until `forget`.
    const Result& from_encoded(const std::string& key, std::span<const uint8_t> encoded);
    // The same for pixels already decoded.
    const Result& from_rgba(const std::string& key, const RgbaImage& image);
    // The same for bytes shared with their owner (an image in a text). The
    // entry holds them, so while it lives their address cannot be taken by
    // other bytes and a key made of (address, length) stays unique.
    const Result& from_shared(const std::string& key, std::shared_ptr<const std::vector<uint8_t>> encoded);
    // Forgets every entry of `from_shared` whose bytes only the cache still
    // holds, which releases them.
    void forget_unshared();
    // What `key` holds, or nullptr.
    const Result* find(const std::string& key) const;
    // Frees the texture of `key` (no-op when absent).
    void forget(const std::string& key);
    // Frees every texture whose key starts with `prefix`.
    void forget_prefix(const std::string& prefix);
    void clear();
    size_t size() const { return entries_.size(); }

private:
    const Result& store(const std::string& key, std::expected<RgbaImage, std::string> image);
    void release(Result& r);

    TextureBackend* backend_;
    std::map<std::string, Result, std::less<>> entries_;
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>, std::less<>> held_;  // bytes of from_shared
};

}  // namespace vandrel::gui
