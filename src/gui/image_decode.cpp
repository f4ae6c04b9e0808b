/*
 * Recognises encoded pictures by their first bytes, checks their claimed size, and turns them into
 * RGBA pixels through libwebp or stb_image. Decoding goes through the header reader, which sniffs
 * the format and applies the size limits, so pixel memory is only taken for a size that passed.
 * Failures come back as text naming the format or the size. The PNG chunk check and the
 * area-average shrinking stand apart from that path and decode nothing.
 */
#include "gui/image_decode.h"
#include "platform/numeric.h"

#include <stb/stb_image.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace vandrel::gui {

namespace {

// The length test comes first, so short input gives false instead of reading past the end: four
// bytes at offset 8 need at least 12.
bool starts_with(std::span<const uint8_t> b, std::initializer_list<uint8_t> prefix, size_t at = 0) {
    if (b.size() < at + prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

const char* format_name(ImageFormat f) {
    switch (f) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Webp: return "WebP";
    }
    return "image";
}

// No bounds check here: the caller must know that four bytes exist from `at`. PNG stores its
// numbers high byte first, GIF and BMP low byte first, hence the two families of readers.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at + 3]} << 24) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 1]} << 8) | b[at];
}
uint32_t le16(std::span<const uint8_t> b, size_t at) { return (uint32_t{b[at + 1]} << 8) | b[at]; }

// The size written in the fixed header of PNG, GIF and BMP files, read
// before stb_image sees them: it refuses huge sizes itself, but only as
// "damaged", and the user should hear that the picture is too large.
std::optional<std::pair<int64_t, int64_t>> fixed_header_size(ImageFormat f, std::span<const uint8_t> b) {
    switch (f) {
    case ImageFormat::Png:
        // 8 signature bytes, 4 of chunk length and 4 of chunk type put the width at 16 and the
        // height at 20, ending at 24.
        if (b.size() < 24) return std::nullopt;
        return std::pair<int64_t, int64_t>{be32(b, 16), be32(b, 20)};
    case ImageFormat::Gif:
        if (b.size() < 10) return std::nullopt;
        return std::pair<int64_t, int64_t>{le16(b, 6), le16(b, 8)};
    case ImageFormat::Bmp: {
        if (b.size() < 26) return std::nullopt;
        const auto w = static_cast<int32_t>(le32(b, 18));
        const auto h = static_cast<int32_t>(le32(b, 22));
        if (le32(b, 14) < 40) return std::nullopt;  // old 12-byte header: 16-bit sizes, never too large
        // A BMP may give a negative height for rows stored top down, so the magnitude counts.
        // Widening before negating matters: the lowest 32-bit value has no positive counterpart in
        // 32 bits.
        return std::pair<int64_t, int64_t>{w < 0 ? -int64_t{w} : w, h < 0 ? -int64_t{h} : h};
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::span<const uint8_t> b) {
    if (starts_with(b, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) return ImageFormat::Png;
    if (starts_with(b, {0xff, 0xd8, 0xff})) return ImageFormat::Jpeg;
    if (starts_with(b, {'G', 'I', 'F', '8'})) return ImageFormat::Gif;
    // Two letters are a weak signature, so the file must also be long enough for the size fields
    // read above.
    if (starts_with(b, {'B', 'M'}) && b.size() >= 26) return ImageFormat::Bmp;
    if (starts_with(b, {'R', 'I', 'F', 'F'}) && starts_with(b, {'W', 'E', 'B', 'P'}, 8)) return ImageFormat::Webp;
    return std::nullopt;
}

std::optional<std::string> image_size_refusal(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0) return "the image has no pixels";
    // The side limits are tested first, which keeps the product small. 8192×8192 needs exactly 256
    // MiB and passes; 16384×8192 has legal sides but needs 512 MiB and is refused.
    if (w > kMaxImageSide || h > kMaxImageSide || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4 > kMaxImageRgbaBytes)
        return "the image is too large (" + std::to_string(w) + "×" + std::to_string(h) + ")";
    return std::nullopt;
}

std::expected<ImageHeader, std::string> read_image_header(std::span<const uint8_t> bytes) {
    const auto format = sniff_image_format(bytes);
    if (!format) return std::unexpected(std::string("not a PNG, JPEG, GIF, BMP or WebP image"));
    // stb_image takes the length as an int; this check makes the casts here and in `decode_image`
    // lossless.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::unexpected(std::string("the image file is too large"));
    ImageHeader h;
    h.format = *format;
    if (*format == ImageFormat::Webp) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
            return std::unexpected(std::string("the WebP image is damaged"));
        h.width = features.width;
        h.height = features.height;
    } else {
        // Only a positive size is judged here; zero or an absent size is left to stb_image and the
        // final check.
        if (auto raw = fixed_header_size(*format, bytes))
            if (raw->first > 0 && raw->second > 0)
                if (auto refusal = image_size_refusal(raw->first, raw->second)) return std::unexpected(*refusal);
        int comp = 0;
        if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &h.width, &h.height, &comp))
            return std::unexpected(std::string("the ") + format_name(*format) + " image is damaged");
    }
    // JPEG and WebP get their size check only here, since they have no fixed header size above.
    if (auto refusal = image_size_refusal(h.width, h.height)) return std::unexpected(*refusal);
    return h;
}

namespace {

// Table-driven CRC-32 as PNG uses it: the table is built on the first call, the register starts as
// all ones and the result is inverted.
uint32_t crc32_of(std::span<const uint8_t> bytes) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (const uint8_t b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return ~c;
}

}  // namespace

bool png_chunks_intact(std::span<const uint8_t> b) {
    if (sniff_image_format(b) != ImageFormat::Png) return false;
    size_t at = 8;
    // `at` never passes the end, so the subtraction cannot wrap. 12 is the smallest chunk: length,
    // type and checksum with no data.
    while (b.size() - at >= 12) {
        const uint64_t length = be32(b, at);
        // Comparing with what remains, rather than adding to `at`, keeps a huge claimed length
        // from overflowing.
        if (length > b.size() - at - 12) return false;
        // The checksum covers the type and the data.
        if (crc32_of(b.subspan(at + 4, static_cast<size_t>(length) + 4)) != be32(b, at + 8 + static_cast<size_t>(length)))
            return false;
        // Bytes after IEND are not looked at; running out of chunks before it counts as not
        // intact.
        if (std::memcmp(&b[at + 4], "IEND", 4) == 0) return true;
        at += 12 + static_cast<size_t>(length);
    }
    return false;
}

std::expected<RgbaImage, std::string> decode_image(std::span<const uint8_t> bytes) {
    auto header = read_image_header(bytes);
    if (!header) return std::unexpected(header.error());
    RgbaImage img;
    if (header->format == ImageFormat::Webp) {
        img.width = header->width;
        img.height = header->height;
        img.pixels.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4);
        const int stride = img.width * 4;
        if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(), stride))
            return std::unexpected(std::string("the WebP image is damaged"));
        return img;
    }
    int w = 0, h = 0, comp = 0;
    // The final 4 asks for RGBA whatever the file holds; `comp` receives the file's own channel
    // count and is not used.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4);
    if (!data) return std::unexpected(std::string("the ") + format_name(header->format) + " image is damaged");
    // The decoder's own size must be the one that was checked.
    if (w != header->width || h != header->height) {
        stbi_image_free(data);
        return std::unexpected(std::string("the ") + format_name(header->format) + " image is damaged");
    }
    img.width = w;
    img.height = h;
    // The pixels are copied into the vector, so stb_image's buffer must be freed here as well as
    // on the mismatch path.
    img.pixels.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(data);
    return img;
}

RgbaImage scale_to_fit(const RgbaImage& src, int max_side) {
    if (max_side < 1 || (src.width <= max_side && src.height <= max_side) || src.width <= 0 || src.height <= 0)
        return src;
    // One factor for both sides keeps the aspect: 4000×3000 with a limit of 1000 gives 0.25, so
    // 1000×750. For 10000×3 and a limit of 100 the height comes to 0.03, and the clamp holds it at
    // 1.
    const double f = static_cast<double>(max_side) / std::max(src.width, src.height);
    RgbaImage out;
    out.width = std::clamp(float_to_int<int>(src.width * f + 0.5), 1, max_side);
    out.height = std::clamp(float_to_int<int>(src.height * f + 0.5), 1, max_side);
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
    // The source range [a, b) behind one output pixel. Shrinking 5 to 2 gives 0–2 and 2–5, without
    // gap or overlap. At least one source pixel is always covered, so the division below never
    // meets zero.
    const auto span = [](int d, int dst, int srcn) {
        int a = static_cast<int>(static_cast<int64_t>(d) * srcn / dst);
        int b = static_cast<int>(static_cast<int64_t>(d + 1) * srcn / dst);
        return std::pair{a, std::max(b, a + 1)};
    };
    for (int dy = 0; dy < out.height; ++dy) {
        const auto [y0, y1] = span(dy, out.height, src.height);
        for (int dx = 0; dx < out.width; ++dx) {
            const auto [x0, x1] = span(dx, out.width, src.width);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const uint8_t* row = &src.pixels[(static_cast<size_t>(y) * static_cast<size_t>(src.width) + static_cast<size_t>(x0)) * 4];
                for (int x = x0; x < x1; ++x, row += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += row[c];
            }
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            uint8_t* d = &out.pixels[(static_cast<size_t>(dy) * static_cast<size_t>(out.width) + static_cast<size_t>(dx)) * 4];
            // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives 2, not 1.
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace vandrel::gui
