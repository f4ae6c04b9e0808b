// The fuzz input read as a little stream of numbers and byte strings; an
// input that ends early reads as zeros and empty strings, so every input is
// a valid program of operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vandrel::fuzz {

class FuzzBytes {
public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}

    bool empty() const { return n_ == 0; }
    std::uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    // The next `count` bytes (fewer at the end).
    std::string_view take(std::size_t count) {
        if (count > n_) count = n_;
        std::string_view out(reinterpret_cast<const char*>(p_), count);
        p_ += count;
        n_ -= count;
        return out;
    }
    std::string_view rest() { return take(n_); }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

}  // namespace vandrel::fuzz
