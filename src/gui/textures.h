// Image textures: what a renderer must offer to hold pictures, and the cache
// every picture the window shows goes through (inline images, previews,
// logos, icons). Pictures are decoded with the limits of image_decode.h and
// shrunk to the renderer's largest texture when they exceed it.
//
// A large encoded picture is decoded on the cache's own thread, so it cannot
// stop the window: until its pixels are uploaded the lookup gives nothing and
// the caller draws a placeholder. Small ones (icons, thumbnails) are decoded
// at once, which costs less than a frame and spares a flicker.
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
#include <utility>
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

// A picture of at most this many pixels (by its header) and bytes is decoded
// on the UI thread; anything larger on the cache's thread.
inline constexpr int64_t kInlineDecodePixels = int64_t{1} << 20;
inline constexpr size_t kInlineDecodeBytes = size_t{4} << 20;

struct DecodeQueue;  // the decoding thread's side (textures.cpp)

class TextureCache {
public:
    using Result = std::expected<Texture, std::string>;

    explicit TextureCache(TextureBackend* backend = nullptr);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The renderer that holds the textures; clears the cache when it changes.
    void set_backend(TextureBackend* backend);

    // The texture for `key`, decoded from `encoded` (PNG, JPEG, GIF, BMP,
    // WebP) on first use; null while a large picture is still being decoded
    // (the bytes are copied). A refusal is remembered too, so a bad picture is
    // decoded once, not every frame, until `forget`.
    const Result* from_encoded(const std::string& key, std::span<const uint8_t> encoded);
    // The same for pixels already decoded (never null).
    const Result& from_rgba(const std::string& key, const RgbaImage& image);
    // The same as from_encoded for bytes shared with their owner (an image in
    // a text). The entry holds them, so while it lives their address cannot be
    // taken by other bytes and a key made of (address, length) stays unique.
    const Result* from_shared(const std::string& key, std::shared_ptr<const std::vector<uint8_t>> encoded);
    // Uploads the pictures the decoding thread has finished; once a frame,
    // before the frame's drawing. Counts the frame when a decode is still on.
    void poll();
    // True while some picture is being decoded.
    bool decoding() const { return !pending_.empty(); }
    // Frames that polled while a picture was being decoded.
    uint64_t frames_while_decoding() const { return frames_while_decoding_; }
    // Blocks until every queued picture is decoded, then uploads them.
    void finish_decoding();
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
    const Result* decode(const std::string& key, std::shared_ptr<const std::vector<uint8_t>> encoded);
    // `source`: the picture's size before the decoding thread shrank it.
    const Result& store(const std::string& key, std::expected<RgbaImage, std::string> image,
                        std::pair<int, int> source = {0, 0});
    void drop_pending(const std::string& key);
    void release(Result& r);

    TextureBackend* backend_;
    std::map<std::string, Result, std::less<>> entries_;
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>, std::less<>> held_;  // bytes of from_shared
    std::map<std::string, uint64_t, std::less<>> pending_;  // keys on the decoding thread, by job number
    uint64_t next_job_ = 0;
    uint64_t frames_while_decoding_ = 0;
    std::shared_ptr<DecodeQueue> queue_;  // started with the first large picture
};

}  // namespace vandrel::gui
