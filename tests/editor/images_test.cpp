/*
 * Checks how private-use characters stand in for inline pictures in text, with an `ImageMap`
 * linking each character to its picture. The tests go from the character range and picture
 * equality to handing out free characters and collecting the pictures a text uses. They end with
 * moving text from one map to another, where characters that clash are replaced. Pictures are
 * small fakes told apart by a tag, so an assertion can name the picture it expects under a
 * character.
 */
#include "editor/images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rope.h"

namespace {

using namespace vandrel::editor;

// The tag goes into both the bytes and `png_base64`, where it stays plain text for the assertions
// to read. Each call allocates new buffers, so two pictures with one tag have equal bytes but
// different pointers.
InlineImage image_of(std::string tag) {
    InlineImage image;
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G'};
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    image.png = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    image.png_base64 = std::make_shared<const std::string>(tag);
    return image;
}

std::string utf8(std::u32string_view s) { return vandrel::encode_utf8(s); }

constexpr char32_t P0 = kFirstPlaceholder, P1 = P0 + 1, P2 = P0 + 2, P3 = P0 + 3;

TEST(Placeholders, Range) {
    EXPECT_FALSE(is_placeholder(0xEFFFF));
    EXPECT_TRUE(is_placeholder(0xF0000));
    EXPECT_TRUE(is_placeholder(0xFFFFD));
    // The range ends at 0xFFFFD because the last two code points of the plane are noncharacters in
    // Unicode.
    EXPECT_FALSE(is_placeholder(0xFFFFE));
    EXPECT_FALSE(is_placeholder(0x100000));
}

TEST(SameImage, SharedOrEqualBytes) {
    const InlineImage x = image_of("x");
    const InlineImage copy = x;
    EXPECT_TRUE(same_image(x, copy));
    // Here the buffers are separate, so only a comparison of the bytes can find them equal; the
    // copy above shares its pointer.
    EXPECT_TRUE(same_image(x, image_of("x")));
    EXPECT_FALSE(same_image(x, image_of("y")));
    EXPECT_FALSE(same_image(x, image_of("xx")));
    EXPECT_TRUE(same_image(InlineImage{}, InlineImage{}));
    EXPECT_FALSE(same_image(InlineImage{}, x));
}

TEST(NextImagePlaceholder, LowestFreeCharacter) {
    ImageMap map;
    EXPECT_EQ(next_image_placeholder(map, image_of("a")), P0);
    EXPECT_EQ(next_image_placeholder(map, image_of("b")), P1);
    map.erase(P0);
    // The gap left by the erase is filled first, before any character above P1 is used.
    EXPECT_EQ(next_image_placeholder(map, image_of("c")), P0);
    EXPECT_EQ(*map.at(P0).png_base64, "c");
    EXPECT_EQ(*map.at(P1).png_base64, "b");
    map.emplace(U'\f', image_of("outside the range"));  // does not block anything
    EXPECT_EQ(next_image_placeholder(map, image_of("d")), P2);
}

TEST(NextImagePlaceholder, ExhaustedRangeReusesTheLastCharacter) {
    ImageMap map;
    const InlineImage filler = image_of("f");
    // The loop stops short of the last character, so the first call below still finds a free one.
    // The second finds none and overwrites that entry.
    for (char32_t c = kFirstPlaceholder; c < kLastPlaceholder; ++c) map.emplace(c, filler);
    EXPECT_EQ(next_image_placeholder(map, image_of("first")), kLastPlaceholder);
    EXPECT_EQ(next_image_placeholder(map, image_of("second")), kLastPlaceholder);
    EXPECT_EQ(*map.at(kLastPlaceholder).png_base64, "second");  // replaced
}

TEST(CollectPlaceholderImages, OnlyPlaceholdersTheMapHas) {
    ImageMap map;
    map.emplace(P0, image_of("a"));
    map.emplace(P1, image_of("b"));
    map.emplace(U'x', image_of("not a placeholder"));
    // `x` is in the map but outside the range, P3 is in the range but not in the map, and P1
    // occurs twice. That leaves a single entry.
    const ImageMap got = collect_placeholder_images(utf8(U"x ") + utf8({&P1, 1}) + utf8({&P3, 1}) + utf8({&P1, 1}), map);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.at(P1).png, map.at(P1).png);  // a copy sharing the bytes
    EXPECT_TRUE(collect_placeholder_images("plain", map).empty());
}

TEST(RemapPlaceholders, Table) {
    const InlineImage x = image_of("x"), y = image_of("y"), z = image_of("z");
    struct Case {
        const char* name;
        std::u32string text;
        std::vector<std::pair<char32_t, InlineImage>> table, target;
        std::u32string expected;
        std::vector<std::pair<char32_t, std::string>> target_after;  // char → tag
    } cases[] = {
        {"empty target takes the characters", {P0, U' ', P1}, {{P0, x}, {P1, y}}, {},
         {P0, U' ', P1}, {{P0, "x"}, {P1, "y"}}},
        {"same picture keeps the character", {P0}, {{P0, x}}, {{P0, x}}, {P0}, {{P0, "x"}}},
        {"equal bytes keep the character", {P0}, {{P0, x}}, {{P0, image_of("x")}}, {P0}, {{P0, "x"}}},
        {"taken character: lowest free one, each occurrence alike", {P0, U'-', P0}, {{P0, x}}, {{P0, z}},
         {P1, U'-', P1}, {{P0, "z"}, {P1, "x"}}},
        {"a fresh character may take one the text still uses", {P0, P1}, {{P0, x}, {P1, y}}, {{P0, z}},
         {P1, P2}, {{P0, "z"}, {P1, "x"}, {P2, "y"}}},
        {"unknown to the table: unchanged", {P3, U'a'}, {{P0, x}}, {{P3, z}}, {P3, U'a'}, {{P3, "z"}}},
        {"private-use chars outside the range stay", {0xE000, 0xFFFFE}, {}, {}, {0xE000, 0xFFFFE}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageMap table, target;
        for (const auto& [k, v] : c.table) table.emplace(k, v);
        for (const auto& [k, v] : c.target) target.emplace(k, v);
        PlaceholderTranslation translation;
        // In the fifth case P0 is taken by `z`, so `x` moves to P1. The text's own P1 means `y`
        // and is translated from the original text, so it becomes P2 and is not confused with the
        // new P1.
        EXPECT_EQ(remap_placeholders(utf8(c.text), translation, table, target), utf8(c.expected));
        // The size check catches surplus entries, which the loop below would not notice.
        EXPECT_EQ(target.size(), c.target_after.size());
        for (const auto& [k, tag] : c.target_after) {
            ASSERT_TRUE(target.contains(k));
            EXPECT_EQ(*target.at(k).png_base64, tag);
        }
    }
}

TEST(RemapPlaceholders, ATranslationCarriesAcrossCalls) {
    ImageMap table, target;
    table.emplace(P0, image_of("x"));
    target.emplace(P0, image_of("z"));
    PlaceholderTranslation translation;
    EXPECT_EQ(remap_placeholders(utf8({&P0, 1}), translation, table, target), utf8({&P1, 1}));
    EXPECT_EQ(translation.at(P0), P1);
    // The second call must reuse P1 from the translation. The target still has two entries
    // afterwards, so `x` was not added again.
    EXPECT_EQ(remap_placeholders(utf8({&P0, 1}), translation, table, target), utf8({&P1, 1}));
    EXPECT_EQ(target.size(), 2u);
}

}  // namespace
