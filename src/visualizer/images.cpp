/*
 * Decodes an image object's Base64 text at its first request and names its texture with a key that
 * begins with a prefix unique to the recording. The release object holds that same prefix, so when
 * its last owner goes, one call forgets the textures made under it.
 */
#include "visualizer/images.h"

#include <atomic>

#include "gui/textures.h"
#include "platform/png.h"

namespace vandrel {

namespace {

std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

std::string prefix_of(std::uint64_t serial) { return "bytes://viz/" + std::to_string(serial) + "/"; }

}  // namespace

VizTextureRelease::~VizTextureRelease() {
    if (cache) cache->forget_prefix(prefix);
}

VizImages::VizImages() : serial(next_serial()) {}

std::string VizImages::key(const VizObject& object) const {
    return prefix_of(serial) + std::to_string(object.id) + "-" + std::to_string(object.png ? object.png->size() : 0) +
           ".png";
}

const std::vector<std::uint8_t>& VizImages::png(const VizObject& object) {
    auto it = bytes.find(object.id);
    if (it != bytes.end()) return it->second;
    ++decode_calls;
    std::optional<std::vector<std::uint8_t>> decoded = base64_decode(object.png.value_or(""));
    return bytes.emplace(object.id, decoded ? std::move(*decoded) : std::vector<std::uint8_t>{}).first->second;
}

void VizImages::track(gui::TextureCache& cache) {
    // Calling again with the same cache keeps the current release. A different cache gets a new
    // one, and the old release frees its textures once nothing else holds it.
    if (release && release->cache == &cache) return;
    release = std::make_shared<VizTextureRelease>();
    release->cache = &cache;
    release->prefix = prefix_of(serial);
}

}  // namespace vandrel
