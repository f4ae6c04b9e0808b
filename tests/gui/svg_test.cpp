// SVG pictures: librsvg's premultiplied pixels come out as straight RGBA,
// the document is fitted into the asked size, and textures are kept per
// address and pixel size.
#include "gui/svg.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

namespace vandrel::gui {
namespace {

std::span<const std::uint8_t> bytes(const char* text) {
    return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

const std::uint8_t* px(const RgbaImage& img, int x, int y) {
    return &img.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + x) * 4];
}

TEST(Svg, StraightColoursFittedIntoTheAskedSize) {
    // Left half: red at half opacity; right half: opaque blue. A 20 × 10
    // document drawn into 40 × 20 pixels.
    const char* doc = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" viewBox="0 0 20 10">
        <rect x="0" y="0" width="10" height="10" fill="#ff0000" fill-opacity="0.5"/>
        <rect x="10" y="0" width="10" height="10" fill="#0000ff"/></svg>)";
    auto img = rasterize_svg(bytes(doc), 40, 20);
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ(img->width, 40);
    ASSERT_EQ(img->height, 20);
    const std::uint8_t* red = px(*img, 5, 10);
    EXPECT_EQ(red[0], 255);  // straight, not premultiplied (which would be 128)
    EXPECT_EQ(red[1], 0);
    EXPECT_NEAR(red[3], 128, 1);
    const std::uint8_t* blue = px(*img, 35, 10);
    EXPECT_EQ(blue[2], 255);
    EXPECT_EQ(blue[3], 255);

    // Aspect kept: a square document in a wide image leaves the sides clear.
    const char* square = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="#00ff00"/></svg>)";
    auto wide = rasterize_svg(bytes(square), 30, 10);
    ASSERT_TRUE(wide);
    EXPECT_EQ(px(*wide, 2, 5)[3], 0);
    EXPECT_EQ(px(*wide, 15, 5)[1], 255);
}

TEST(Svg, BadInputsAreRefused) {
    const char* tiny = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"/>)";
    EXPECT_FALSE(rasterize_svg(bytes(tiny), 0, 16));
    EXPECT_FALSE(rasterize_svg(bytes(tiny), 16, kMaxImageSide + 1));
    EXPECT_FALSE(rasterize_svg(bytes("not an svg"), 16, 16));
    EXPECT_FALSE(rasterize_svg({}, 16, 16));

    EXPECT_EQ(svg_pixel_size(16, 1), 16);
    EXPECT_EQ(svg_pixel_size(16, 2), 32);
    EXPECT_EQ(svg_pixel_size(16, 1.25f), 20);
    EXPECT_EQ(svg_pixel_size(std::nanf(""), 2), 1);
    EXPECT_EQ(svg_pixel_size(16, std::numeric_limits<float>::infinity()), kMaxImageSide);
    EXPECT_EQ(svg_pixel_size(-5, 2), 1);
}

class SizeRecordingBackend : public TextureBackend {
public:
    std::expected<ImTextureID, std::string> create_texture(const RgbaImage& image) override {
        sizes.emplace_back(image.width, image.height);
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(sizes.size()));
    }
    void destroy_texture(ImTextureID) override {}
    int max_texture_side() const override { return 4096; }
    std::vector<std::pair<int, int>> sizes;
};

TEST(Svg, TexturesPerAddressAndPixelSize) {
    const char* doc = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><circle cx="2" cy="2" r="2" fill="#123456"/></svg>)";
    SizeRecordingBackend backend;
    TextureCache cache(&backend);
    const auto& a = svg_texture(cache, "bytes://material/a.svg", bytes(doc), 16, 16);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(svg_texture(cache, "bytes://material/a.svg", bytes(doc), 16, 16)->id, a->id);
    EXPECT_NE(svg_texture(cache, "bytes://material/a.svg", bytes(doc), 32, 32)->id, a->id);
    EXPECT_NE(svg_texture(cache, "bytes://material/b.svg", bytes(doc), 16, 16)->id, a->id);
    EXPECT_EQ(backend.sizes, (std::vector<std::pair<int, int>>{{16, 16}, {32, 32}, {16, 16}}));
    // A document that does not draw is refused once and remembered.
    EXPECT_FALSE(svg_texture(cache, "bytes://material/bad.svg", bytes("<nope"), 16, 16));
    EXPECT_FALSE(svg_texture(cache, "bytes://material/bad.svg", bytes("<nope"), 16, 16));
    EXPECT_EQ(backend.sizes.size(), 3u);
}

// A picture drawn once is kept as pixels and read back by later runs; a kept
// file that is damaged is drawn again and replaced.
TEST(Svg, PicturesAreKeptBetweenRuns) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/vandrel-svg-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = fs::path(tmpl) / "pictures";
    const char* doc = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><circle cx="2" cy="2" r="2" fill="#123456"/></svg>)";
    auto drawn = rasterize_svg(bytes(doc), 12, 12);
    ASSERT_TRUE(drawn) << drawn.error();
    auto inode = [](const fs::path& p) {
        struct stat st{};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    };

    set_svg_cache_dir(dir);
    const fs::path file = svg_cache_file(dir, bytes(doc), 12, 12);
    auto first = rasterize_svg_kept(bytes(doc), 12, 12);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, *drawn);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(svg_cache_file(dir, bytes(doc), 24, 24), file);

    // Read back: the same pixels, and the file is left as it was.
    const auto kept_inode = inode(file);
    auto again = rasterize_svg_kept(bytes(doc), 12, 12);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *drawn);
    EXPECT_EQ(inode(file), kept_inode);

    const auto size = fs::file_size(file);
    const std::pair<const char*, std::function<void()>> damage[] = {
        {"a pixel byte changed", [&] {
             std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(size / 2));
             f.put('\x5a');
         }},
        {"cut short", [&] { fs::resize_file(file, size - 9); }},
        {"empty", [&] { std::ofstream(file, std::ios::trunc); }},
    };
    for (const auto& [name, spoil] : damage) {
        SCOPED_TRACE(name);
        spoil();
        const auto spoilt_inode = inode(file);
        auto redrawn = rasterize_svg_kept(bytes(doc), 12, 12);
        ASSERT_TRUE(redrawn);
        EXPECT_EQ(*redrawn, *drawn);
        EXPECT_NE(inode(file), spoilt_inode);  // written again
        EXPECT_EQ(fs::file_size(file), size);
    }

    // A document that does not draw leaves nothing behind.
    EXPECT_FALSE(rasterize_svg_kept(bytes("<nope"), 12, 12));
    EXPECT_FALSE(fs::exists(svg_cache_file(dir, bytes("<nope"), 12, 12)));
    set_svg_cache_dir({});
    fs::remove_all(tmpl);
}

}  // namespace
}  // namespace vandrel::gui
