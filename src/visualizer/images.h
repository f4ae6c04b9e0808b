// The pictures of a recording's image objects: their Base64 PNG decoded
// once per object id, and the texture keys they are shown under. Each
// recording's keys carry a serial of their own (object ids restart at 1 in
// every run, and two documents may each hold a recording), and its textures
// are freed when the last copy of the recording's state goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "racket/protocol_viz.h"

namespace vandrel {

namespace gui {
class TextureCache;
}

// Frees the textures under `prefix` in `cache` when dropped.
struct VizTextureRelease {
    gui::TextureCache* cache = nullptr;
    std::string prefix;
    ~VizTextureRelease();
};

struct VizImages {
    std::uint64_t serial = 0;                                  // tells this recording's keys apart
    std::map<std::uint64_t, std::vector<std::uint8_t>> bytes;  // PNG by object id; empty: not Base64
    std::size_t decode_calls = 0;                              // Base64 decodes so far
    std::shared_ptr<VizTextureRelease> release;                // set once a texture was made

    VizImages();
    // "bytes://viz/{serial}/{id}-{length of the Base64 text}.png".
    std::string key(const VizObject& object) const;
    // The object's PNG bytes, decoded on first use; empty when its text is
    // not Base64 (remembered, never decoded again).
    const std::vector<std::uint8_t>& png(const VizObject& object);
    // The textures of this recording live in `cache` from now on.
    void track(gui::TextureCache& cache);
};

}  // namespace vandrel
