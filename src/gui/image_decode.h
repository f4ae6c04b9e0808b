// Decoding of pictures that come from outside (files, the clipboard, runner
// results): PNG, JPEG, GIF (first frame), BMP and WebP to 8-bit RGBA.
//
// Every decode reads the header's size first and refuses a picture that is
// more than 16384 pixels on a side or would need more than 256 MiB as RGBA,
// before any pixel memory is taken.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vandrel::gui {

inline constexpr int kMaxImageSide = 16384;
// 64 megapixels: one picture cannot take the window's memory or time.
inline constexpr uint64_t kMaxImageRgbaBytes = uint64_t{256} << 20;

// Straight (not premultiplied) RGBA, four bytes per pixel, rows top down.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

enum class ImageFormat { Png, Jpeg, Gif, Bmp, Webp };

struct ImageHeader {
    ImageFormat format = ImageFormat::Png;
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageHeader&, const ImageHeader&) = default;
};

// A picture still encoded, as it came (from the clipboard, say), with what
// its header claims.
struct EncodedImage {
    std::vector<uint8_t> bytes;
    ImageHeader header;
};

// The format from the first bytes; none for anything else.
std::optional<ImageFormat> sniff_image_format(std::span<const uint8_t> bytes);

// Why a picture of this size is refused, or none when it may be decoded.
std::optional<std::string> image_size_refusal(int64_t width, int64_t height);

// The format and size the header claims, checked against the limits.
std::expected<ImageHeader, std::string> read_image_header(std::span<const uint8_t> bytes);

// True when the PNG's chunks are all there, each with its checksum right,
// up to IEND: a check of the file's integrity that costs no decoding.
bool png_chunks_intact(std::span<const uint8_t> bytes);

// The whole picture as RGBA, after the header check.
std::expected<RgbaImage, std::string> decode_image(std::span<const uint8_t> bytes);

// `image` shrunk (area average, aspect kept) so that neither side exceeds
// `max_side`; unchanged when it already fits or `max_side` < 1.
RgbaImage scale_to_fit(const RgbaImage& image, int max_side);

}  // namespace vandrel::gui
