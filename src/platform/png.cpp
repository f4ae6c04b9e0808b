/*
 * Turns RGBA pixels into PNG files and image files back into RGBA, with size checks before the
 * costly work. Both encoders go through encode_png_bytes, which serializes access to the PNG
 * writer's global filter setting; the inline variant then passes its file to image_from_png, which
 * adds the base64 text. Decoding runs from image_info through the size caps to the full decode,
 * and checks the caps again on the result. Base64 is handled in chunks through OpenSSL.
 */
#include "platform/png.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

// The decoders and the PNG writer are compiled here with internal linkage,
// so they cannot clash with another copy the window layer links.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

// [SECTION] Size limits
// [SECTION] Base64
// [SECTION] Inline images
// [SECTION] Decoding

namespace vandrel {

// The decoder's own side limit and the one in image_size_allowed must change together.
static_assert(STBI_MAX_DIMENSIONS == kMaxImageSide);

// ---------------------------------------------------------------------------
// [SECTION] Size limits
// ---------------------------------------------------------------------------

std::optional<std::uint64_t> rgba_byte_count(std::uint64_t width, std::uint64_t height) {
    std::uint64_t pixels = 0, bytes = 0;
    // Each product is checked by itself: 2^31 × 2^31 pixels still fit in 64 bits, but four bytes
    // for each of them do not.
    if (__builtin_mul_overflow(width, height, &pixels)) return std::nullopt;
    if (__builtin_mul_overflow(pixels, std::uint64_t{4}, &bytes)) return std::nullopt;
    return bytes;
}

bool image_size_allowed(std::uint64_t width, std::uint64_t height) {
    // The side caps alone are not enough: 16384 × 16384 passes here but needs 1 GiB. 8192 × 8192
    // needs exactly 256 MiB and is allowed.
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
    const auto bytes = rgba_byte_count(width, height);
    return bytes && *bytes <= kMaxImageRgbaBytes;
}

std::optional<std::string> document_image_refusal(std::uint64_t held, std::uint64_t width, std::uint64_t height) {
    std::uint64_t pixels = 0, total = 0;
    // An overflow in either step counts as over the limit, so a wrapped total cannot slip under
    // the cap. A total equal to the cap is accepted.
    if (!__builtin_mul_overflow(width, height, &pixels) && !__builtin_add_overflow(held, pixels, &total) &&
        total <= kMaxDocumentImagePixels)
        return std::nullopt;
    return "the document's pictures would hold more than " + std::to_string(kMaxDocumentImagePixels >> 20) +
           " megapixels with this one (" + std::to_string(width) + "×" + std::to_string(height) + ")";
}

// ---------------------------------------------------------------------------
// [SECTION] Base64
// ---------------------------------------------------------------------------

namespace {

// Multiples of 3 (encoding) and 4 (decoding) keep every chunk but the last
// free of padding, and keep the int lengths OpenSSL takes small.
constexpr std::size_t kEncodeChunk = 3 * 16384;
constexpr std::size_t kDecodeChunk = 4 * 16384;

bool is_base64_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// PNG stores its integers with the high byte first. The caller must make sure four bytes are
// readable at `p`.
std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups of three: 4 input bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    // The extra byte holds the terminating null that EVP_EncodeBlock writes; it is not part of the
    // returned count, so it never reaches `out`.
    std::vector<unsigned char> chunk(kEncodeChunk / 3 * 4 + 1);
    for (std::size_t at = 0; at < bytes.size(); at += kEncodeChunk) {
        const std::size_t n = std::min(kEncodeChunk, bytes.size() - at);
        const int written = EVP_EncodeBlock(chunk.data(), bytes.data() + at, static_cast<int>(n));
        out.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(std::max(written, 0)));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Empty text passes and decodes to an empty vector, not to a failure.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    // Checked here because EVP_DecodeBlock tolerates surrounding whitespace. Only the last one or
    // two characters may be '=': "QQ==" has pad 2 and its first two characters are tested, while
    // "Q=Q=" is refused at its second.
    for (std::size_t i = 0; i < text.size() - pad; ++i)
        if (!is_base64_char(static_cast<unsigned char>(text[i]))) return std::nullopt;

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::vector<unsigned char> chunk(kDecodeChunk / 4 * 3 + 1);
    for (std::size_t at = 0; at < text.size(); at += kDecodeChunk) {
        const std::size_t n = std::min(kDecodeChunk, text.size() - at);
        const int got = EVP_DecodeBlock(chunk.data(), reinterpret_cast<const unsigned char*>(text.data() + at),
                                        static_cast<int>(n));
        if (got < 0) return std::nullopt;
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    // OpenSSL counts the padding as zero bytes.
    out.resize(out.size() - pad);
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Inline images
// ---------------------------------------------------------------------------

std::optional<InlineImage> image_from_png(std::vector<std::uint8_t> bytes) {
    // The 8-byte signature, the first chunk's length and type (4 bytes each), and the width and
    // height (4 each) make 24 bytes, which puts the two sizes at offsets 16 and 20.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 1, "PNG", 3) != 0) return std::nullopt;
    InlineImage image;
    image.width = read_be32(bytes.data() + 16);
    image.height = read_be32(bytes.data() + 20);
    // Must come before the next line, which moves `bytes` away.
    image.png_base64 = std::make_shared<const std::string>(base64_encode(bytes));
    image.png = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return image;
}

namespace {

// The encoder reads its row filter from a global: encodes that set it take
// turns. -1 lets it choose per row.
std::mutex png_filter_lock;

std::optional<std::vector<std::uint8_t>> encode_png_bytes(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                          std::uint32_t height, int filter) {
    // The caps also keep the encoder's int arithmetic ((4w + 1) × h) in range.
    if (!image_size_allowed(width, height)) return std::nullopt;
    // A longer buffer is accepted; only the first width × height × 4 bytes are encoded.
    const auto needed = rgba_byte_count(width, height);
    if (!needed || rgba.size() < *needed) return std::nullopt;

    std::vector<std::uint8_t> png;
    // The encoder takes a plain function pointer, so the lambda captures nothing and gets the
    // output vector through `context`.
    auto sink = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* p = static_cast<const std::uint8_t*>(data);
        if (size > 0) out->insert(out->end(), p, p + size);
    };
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    int ok = 0;
    {
        std::lock_guard lock(png_filter_lock);
        stbi_write_force_png_filter = filter;
        ok = stbi_write_png_to_func(sink, &png, w, h, 4, rgba.data(), w * 4);
        // Restored before the lock is released, so the global is back at its default between
        // encodes.
        stbi_write_force_png_filter = -1;
    }
    if (ok == 0 || png.size() < sizeof kPngSignature ||
        std::memcmp(png.data(), kPngSignature, sizeof kPngSignature) != 0)
        return std::nullopt;
    return png;
}

}  // namespace

std::optional<InlineImage> encode_png_base64(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height) {
    // The encoder only borrows `rgba`, so this call has to finish before the buffer is released.
    auto png = encode_png_bytes(rgba, width, height, -1);
    std::vector<std::uint8_t>().swap(rgba);  // the pixels are ours; free them before base64 doubles the peak
    if (!png) return std::nullopt;
    return image_from_png(std::move(*png));
}

std::optional<std::vector<std::uint8_t>> encode_screen_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                           std::uint32_t height) {
    // Filter 0 is PNG's "None": rows are compressed as they stand.
    return encode_png_bytes(rgba, width, height, 0);
}

// ---------------------------------------------------------------------------
// [SECTION] Decoding
// ---------------------------------------------------------------------------

std::optional<ImageInfo> image_info(std::span<const std::uint8_t> bytes) {
    // The decoder takes its length as an int; a larger size would not survive the cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    int x = 0, y = 0, comp = 0;
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &x, &y, &comp) == 0) return std::nullopt;
    if (x <= 0 || y <= 0) return std::nullopt;
    return ImageInfo{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
}

std::expected<DecodedImage, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    // image_info also refuses such a size, but its empty result would be reported below as an
    // unrecognized format.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected("image file too large");
    const auto info = image_info(bytes);
    if (!info) return std::unexpected("unrecognized image format");
    if (!image_size_allowed(info->width, info->height))
        return std::unexpected("image too large (" + std::to_string(info->width) + "×" +
                               std::to_string(info->height) + ")");
    int x = 0, y = 0, comp = 0;
    // The final 4 asks for RGBA whatever the file holds; `comp` receives the file's own channel
    // count and is not used. The buffer belongs to the decoder's allocator, so it goes back
    // through stbi_image_free.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &x, &y, &comp, 4);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        return std::unexpected(std::string("could not decode image: ") + (why ? why : "unknown error"));
    }
    // The frame decoded may differ from the header read (a GIF's logical screen); check again.
    if (x <= 0 || y <= 0 || !image_size_allowed(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y))) {
        stbi_image_free(pixels);
        return std::unexpected("image too large");
    }
    DecodedImage out;
    out.width = static_cast<std::uint32_t>(x);
    out.height = static_cast<std::uint32_t>(y);
    // The optional holds a value here, since image_size_allowed has just accepted these same
    // dimensions.
    const std::size_t n = static_cast<std::size_t>(*rgba_byte_count(out.width, out.height));
    out.rgba.assign(pixels, pixels + n);
    stbi_image_free(pixels);
    return out;
}

}  // namespace vandrel
