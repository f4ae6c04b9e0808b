// 64-bit FNV-1a: a stable hash for names of cached and installed files (the
// same input gives the same value in every run and build).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vandrel {

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;

// The hash of `bytes`, continuing from `state`.
inline std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t state = kFnvOffset) {
    for (unsigned char b : bytes) {
        state ^= b;
        state *= 0x100000001b3ULL;
    }
    return state;
}

// The hash of a plain value's bytes, continuing from `state`.
template <class T>
std::uint64_t fnv1a64_value(const T& value, std::uint64_t state) {
    return fnv1a64(std::string_view(reinterpret_cast<const char*>(&value), sizeof value), state);
}

// FNV-1a over 64-bit words (then the tail's bytes): a checksum for files of
// megabytes, where a byte at a time would cost milliseconds.
inline std::uint64_t fnv1a64_words(std::string_view bytes) {
    std::uint64_t h = kFnvOffset;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, 8);
        h = (h ^ word) * 0x100000001b3ULL;
    }
    return fnv1a64(bytes.substr(at), h);
}

}  // namespace vandrel
