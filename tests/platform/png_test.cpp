/*
 * Checks the image helpers: size arithmetic and caps, base64, encoding RGBA pixels to PNG, and
 * reading PNG data back. Encoding yields the PNG bytes and their base64 text together, and the
 * tests decode both again to compare them with the input. Refusals are tried with short buffers,
 * malformed text, broken data and headers that claim far more pixels than the file holds.
 */
#include "platform/png.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vandrel;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A small picture whose every channel differs, alpha included.
std::vector<std::uint8_t> test_pixels(std::uint32_t w, std::uint32_t h) {
    // Widening w before the multiplication keeps the whole product in size_t instead of 32 bits.
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    // The factor 37 is odd, so the byte runs through all 256 values before it repeats; swapped
    // channels or rows would show.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return px;
}

// The result is width times height times 4, or nullopt if that leaves 64 bits. 2^31 by 2^30 gives
// 2^63 and fits, while 2^32 by 2^30 gives 2^64 and does not. A zero side gives 0 bytes even next
// to the largest value.
TEST(ImageSize, ByteCountIsCheckedIn64Bits) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t w, h;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {0, 0, 0},
        {3, 2, 24},
        {0xFFFFFFFFull, 0xFFFFFFFFull, std::nullopt},  // the product fits, times four does not
        {1ull << 31, 1ull << 30, 1ull << 63},
        {1ull << 32, 1ull << 30, std::nullopt},
        {kMax, 2, std::nullopt},
        {kMax, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(rgba_byte_count(c.w, c.h), c.bytes);
    }
}

// Two limits apply, one per side and one on the total. 8192 by 8193 has allowed sides but one row
// too many, and 16385 by 1 is small but has a side over 16384. An empty side is refused here,
// although its byte count is a valid 0.
TEST(ImageSize, Caps) {
    struct Case {
        std::uint64_t w, h;
        bool allowed;
    } cases[] = {
        {1, 1, true},        {16384, 4096, true},  // exactly 256 MiB (64 megapixels)
        {8192, 8193, false}, {11500, 11500, false}, {16384, 8192, false},
        {16385, 1, false},    {1, 16385, false},
        {16384, 16384, false}, {0, 10, false},       {10, 0, false},
        {0xFFFFFFFFull, 0xFFFFFFFFull, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(image_size_allowed(c.w, c.h), c.allowed);
    }
}

TEST(Base64, KnownTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, coded] : cases) {
        const auto raw = bytes_of(plain);
        EXPECT_EQ(base64_encode(raw), coded);
        EXPECT_EQ(base64_decode(coded), raw) << coded;
    }
}

TEST(Base64, DecodeRefusesMalformedText) {
    // Covers missing, surplus and misplaced padding, white space at either end, and a character
    // outside the alphabet.
    for (const char* bad : {"Zg=", "Zg==\n", " Zg==", "Z===", "====", "Zm9v!A==", "Zg=a", "Z=g="})
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

TEST(Base64, LongInputsRoundTripAcrossChunks) {
    std::mt19937 rng(7);
    // 49152 is a multiple of 3, so with its neighbours the input ends in a group of two, three and
    // one bytes.
    for (std::size_t n : {std::size_t{49151}, std::size_t{49152}, std::size_t{49153}, std::size_t{200'001}}) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        const std::string coded = base64_encode(data);
        EXPECT_EQ(coded.size(), (n + 2) / 3 * 4);
        // A last group of one byte has two padding characters and one of two bytes has one. For
        // 49153 bytes the remainder is 1, so the first "=" stands at size - 2.
        EXPECT_EQ(coded.find('='), n % 3 == 0 ? std::string::npos : coded.size() - (3 - n % 3));
        EXPECT_EQ(base64_decode(coded), data) << n;
    }
}

TEST(EncodePng, RoundTripsPixelsAndReportsTheSize) {
    const std::uint32_t w = 5, h = 3;
    const auto pixels = test_pixels(w, h);
    const auto image = encode_png_base64(pixels, w, h);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, w);
    EXPECT_EQ(image->height, h);
    ASSERT_TRUE(image->png && image->png_base64);
    const auto& png = *image->png;
    // The 8-byte signature, the length and type of the first chunk, and the two 4-byte sides make
    // 24 bytes.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(base64_decode(*image->png_base64), png);

    EXPECT_EQ(image_info(png), (ImageInfo{w, h}));
    const auto decoded = decode_image(png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->width, w);
    EXPECT_EQ(decoded->height, h);
    EXPECT_EQ(decoded->rgba, pixels);
}

TEST(EncodePng, CopiesShareTheBytes) {
    const auto image = encode_png_base64(test_pixels(1, 1), 1, 1);
    ASSERT_TRUE(image);
    const InlineImage copy = *image;
    // Comparing pointers shows that a copy of the image shares its buffers instead of duplicating
    // them.
    EXPECT_EQ(copy.png.get(), image->png.get());
    EXPECT_EQ(copy.png_base64.get(), image->png_base64.get());
}

// A buffer longer than needed is accepted, while one byte too few is refused.
TEST(EncodePng, RefusesShortPixelsAndSizesOutsideTheCaps) {
    struct Case {
        const char* name;
        std::size_t bytes;
        std::uint32_t w, h;
        bool ok;
    } cases[] = {
        {"exact", 2 * 2 * 4, 2, 2, true},
        {"more bytes than needed", 2 * 2 * 4 + 9, 2, 2, true},
        {"one byte short", 2 * 2 * 4 - 1, 2, 2, false},
        {"zero width", 16, 0, 2, false},
        {"zero height", 16, 2, 0, false},
        {"huge sides with few bytes", 64, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {"side over the cap", 64, 16385, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_png_base64(std::vector<std::uint8_t>(c.bytes, 0x80), c.w, c.h).has_value(), c.ok);
    }
}

TEST(ImageFromPng, ReadsTheHeaderAndRefusesOtherBytes) {
    std::vector<std::uint8_t> png = bytes_of("\x89PNG\r\n\x1a\n");
    // Length 13, the type, then width and height with the high byte first. The data ends after the
    // height, so these 24 bytes are enough for image_from_png, and it applies no size cap: both
    // sides here are above 16384.
    const std::uint8_t ihdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0x00, 0x01, 0x02, 0x03, 0x80, 0, 0, 0x07};
    png.insert(png.end(), std::begin(ihdr), std::end(ihdr));
    const auto image = image_from_png(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 0x00010203u);
    EXPECT_EQ(image->height, 0x80000007u);
    EXPECT_EQ(*image->png, png);
    EXPECT_EQ(*image->png_base64, base64_encode(png));

    // With 23 bytes the last byte of the height is cut off.
    std::vector<std::uint8_t> short_png(png.begin(), png.begin() + 23);
    EXPECT_FALSE(image_from_png(short_png));
    std::vector<std::uint8_t> not_png = png;
    not_png[2] = 'X';
    EXPECT_FALSE(image_from_png(not_png));
}

// A real PNG whose header is patched to claim another size: the decoders must
// refuse it from the header, before allocating pixels.
std::vector<std::uint8_t> png_claiming(std::uint32_t w, std::uint32_t h) {
    auto image = encode_png_base64(test_pixels(1, 1), 1, 1);
    std::vector<std::uint8_t> png = *image->png;
    // Bytes 16 to 19 hold the width and 20 to 23 the height, high byte first: i = 0 shifts by 24
    // and i = 3 by 0. The chunk's checksum keeps its old value.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    return png;
}

TEST(DecodeImage, RefusesHeadersOverTheCaps) {
    for (const auto& [w, h] : {std::pair{65535u, 65535u}, std::pair{16385u, 1u}, std::pair{16384u, 16384u},
                               std::pair{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto result = decode_image(png_claiming(w, h));
        ASSERT_FALSE(result.has_value());
        EXPECT_FALSE(result.error().empty());
    }
    // The largest size within the caps is read from the header like any other.
    EXPECT_EQ(image_info(png_claiming(16384, 8192)), (ImageInfo{16384, 8192}));
}

TEST(DecodeImage, RefusesGarbage) {
    // The last entry is a bare signature, which looks like a PNG at first but has no header behind
    // it.
    for (const std::string& junk : {std::string(), std::string("not an image"), std::string("\x89PNG\r\n\x1a\n")}) {
        EXPECT_FALSE(image_info(bytes_of(junk)).has_value());
        EXPECT_FALSE(decode_image(bytes_of(junk)).has_value());
    }
}

}  // namespace
