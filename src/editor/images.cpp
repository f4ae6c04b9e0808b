/*
 * Keeps pictures that stand in text as single placeholder characters consistent when the text
 * moves between image maps. Collecting gathers the map entries a text refers to. Remapping then
 * rewrites a text so that its characters name the same pictures in another map, taking a fresh
 * placeholder where the character already holds a different picture. Picture bytes are reached
 * through a pointer, so comparing and pixel counting look at the pointer's identity before
 * anything else.
 */
#include "editor/images.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <unordered_set>

#include "platform/rope.h"

namespace vandrel::editor {

bool same_image(const InlineImage& a, const InlineImage& b) {
    if (a.png == b.png) return true;
    // A picture without PNG bytes compares as zero bytes, so it equals one whose byte vector is
    // empty. Width and height take no part.
    static const std::vector<std::uint8_t> kNone;
    const auto& x = a.png ? *a.png : kNone;
    const auto& y = b.png ? *b.png : kNone;
    return x == y;
}

// ---------------------------------------------------------------------------
// Image maps
// ---------------------------------------------------------------------------

PlaceholderHash::PlaceholderHash() {
    static std::atomic<std::uint64_t> base{[] {
        std::random_device rd;
        return (std::uint64_t{rd()} << 32) ^ rd();
    }()};
    // The random base is drawn once per process, and each construction takes the next step from
    // it. The step is odd, so no seed comes up again before 2^64 constructions.
    seed = base.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
}

std::size_t PlaceholderHash::operator()(char32_t c) const noexcept {
    // splitmix64 finaliser over the seeded value
    std::uint64_t x = seed ^ c;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<std::size_t>(x);
}

std::uint64_t image_map_pixels(const ImageMap& map) {
    std::unordered_set<const void*> seen;
    std::uint64_t total = 0;
    for (const auto& [c, image] : map) {
        const void* bytes = image.png.get();
        // Sharing is judged by pointer: equal bytes stored twice count twice, and entries without
        // bytes are counted each time.
        if (bytes && !seen.insert(bytes).second) continue;
        // Header sizes are at most 2^32 each: the product fits, the sum saturates.
        const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
        total = total > UINT64_MAX - pixels ? UINT64_MAX : total + pixels;
    }
    return total;
}

char32_t next_image_placeholder(ImageMap& map, InlineImage image) {
    char32_t chosen = kLastPlaceholder;
    for (char32_t c = kFirstPlaceholder; c < kLastPlaceholder; ++c) {
        if (!map.contains(c)) {
            chosen = c;
            break;
        }
    }
    map.insert_or_assign(chosen, std::move(image));
    return chosen;
}

ImageMap collect_placeholder_images(std::string_view text, const ImageMap& map) {
    ImageMap found;
    if (map.empty()) return found;
    for (const char32_t c : decode_utf8_lossy(text)) {
        if (!is_placeholder(c) || found.contains(c)) continue;
        if (const auto it = map.find(c); it != map.end()) found.emplace(c, it->second);
    }
    return found;
}

std::string remap_placeholders(std::string_view text, PlaceholderTranslation& translation, const ImageMap& table,
                               ImageMap& map) {
    std::u32string chars = decode_utf8_lossy(text);
    for (char32_t& c : chars) {
        if (!is_placeholder(c)) continue;
        // Looked up before `map`, so repeats cost no new entry. If U+F0000 holds another picture
        // in `map` and U+F0001 is free, the first U+F0000 becomes U+F0001 and later ones follow it
        // instead of storing further copies.
        if (const auto t = translation.find(c); t != translation.end()) {
            c = t->second;
            continue;
        }
        const auto from_table = table.find(c);
        if (from_table == table.end()) continue;
        const InlineImage& image = from_table->second;
        char32_t chosen = c;
        if (const auto here = map.find(c); here == map.end()) {
            map.emplace(c, image);
        } else if (!same_image(here->second, image)) {
            chosen = next_image_placeholder(map, image);
        }
        translation.emplace(c, chosen);
        c = chosen;
    }
    return encode_utf8(chars);
}

}  // namespace vandrel::editor
