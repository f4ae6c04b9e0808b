// Pictures as PNG bytes: encoding RGBA pixels, reading a PNG's header,
// decoding image files with size caps, and standard base64.
//
// [SECTION] Size limits
// [SECTION] Base64
// [SECTION] Inline images
// [SECTION] Decoding
//
// Every picture that arrives from outside (files, the clipboard, the
// backends) is measured from its header first and refused when it is too
// large, before any pixel memory is allocated.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Size limits
// ---------------------------------------------------------------------------

inline constexpr std::uint64_t kMaxImageSide = 16384;                    // pixels, either side
// 64 megapixels: one picture cannot take the window's memory or time.
inline constexpr std::uint64_t kMaxImageRgbaBytes = 256ull * 1024 * 1024;  // decoded RGBA

// 256 megapixels: all the pictures of one document together.
inline constexpr std::uint64_t kMaxDocumentImagePixels = 256ull << 20;

// Why a picture of `width` × `height` may not join a document whose pictures
// already hold `held` pixels (naming its size); none when it may.
std::optional<std::string> document_image_refusal(std::uint64_t held, std::uint64_t width, std::uint64_t height);

// width × height × 4 in 64 bits; none when the product does not fit.
std::optional<std::uint64_t> rgba_byte_count(std::uint64_t width, std::uint64_t height);

// Both sides non-zero and within the caps, and the RGBA size within its cap.
bool image_size_allowed(std::uint64_t width, std::uint64_t height);

// ---------------------------------------------------------------------------
// [SECTION] Base64
// ---------------------------------------------------------------------------

// Standard alphabet with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Standard alphabet, padding required, no whitespace; none for anything else.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// ---------------------------------------------------------------------------
// [SECTION] Inline images
// ---------------------------------------------------------------------------

// A picture kept in program text under one placeholder character. Copies
// share the bytes and the text.
struct InlineImage {
    std::shared_ptr<const std::vector<std::uint8_t>> png;  // the PNG file
    std::shared_ptr<const std::string> png_base64;         // the same bytes in base64
    std::uint32_t width = 0;                               // from the PNG header
    std::uint32_t height = 0;
};

// Wraps PNG bytes as they are: none when there are fewer than 24 bytes or
// bytes 1..3 are not "PNG". The size comes from the header; nothing else is
// checked.
std::optional<InlineImage> image_from_png(std::vector<std::uint8_t> bytes);

// Encodes RGBA pixels (four bytes a pixel, row after row) as a PNG. None
// when the size is outside the caps, the pixels do not cover
// width × height × 4 bytes, or the encoder fails.
std::optional<InlineImage> encode_png_base64(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height);

// The PNG file of a window's picture (a screenshot), under the same
// conditions as encode_png_base64. Its rows are stored unfiltered: on flat
// fills and text that packs as small as the encoder's per-row choice of
// filter, at half its cost, where a photograph would grow.
std::optional<std::vector<std::uint8_t>> encode_screen_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                           std::uint32_t height);

// ---------------------------------------------------------------------------
// [SECTION] Decoding
// ---------------------------------------------------------------------------

struct ImageInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageInfo&) const = default;
};

// The size from the header of a PNG, JPEG, GIF or BMP file, without decoding.
std::optional<ImageInfo> image_info(std::span<const std::uint8_t> bytes);

struct DecodedImage {
    std::vector<std::uint8_t> rgba;  // width × height × 4 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes a PNG, JPEG, GIF (first frame) or BMP file to RGBA. The header is
// read first; images outside the size caps are refused before decoding.
std::expected<DecodedImage, std::string> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace vandrel
