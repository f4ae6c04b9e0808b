// The release notes' Markdown reader: blocks, inline runs and link ranges,
// and the links' hit-testing on a headless ImGui frame.
#include "ui/release_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/utf8_text.h"
#include "support/headless_imgui.h"
#include "support/ui_frames.h"

namespace vandrel {
namespace {

// Takes note text through each stage it passes on the way to the screen and checks the result of
// each. parse_note_blocks splits a text into headings, paragraphs and list items, and
// note_layout_job turns one inline text into styled sections plus link ranges. show_note_blocks
// paints blocks into a draw list, returns the y where they end, and leaves the texts with links in
// a list that activate_note_links then hit-tests in the same frame. The last test runs the parser
// over the stored RELEASE_NOTES. The short builders here keep the expected blocks readable.
NoteBlock h(int level, std::string t) { return NoteHeading{level, std::move(t)}; }
NoteBlock p(std::string t) { return NoteParagraph{std::move(t)}; }
// Without a number this is a bullet item. The number is part of the compared value, so "007. x"
// must give 7, not a bullet.
NoteBlock li(std::string t, std::optional<std::uint32_t> n = std::nullopt) { return NoteListItem{n, std::move(t)}; }

TEST(NoteBlocks, LinesBecomeBlocks) {
    struct Case {
        const char* text;
        std::vector<NoteBlock> want;
    };
    // A number counts only if all the text before ". " is an unsigned 32-bit integer: 4294967295
    // fits, one more leaves a paragraph, and so does "1.5". A following line joins an item or a
    // paragraph with a space, but never a heading, and a blank line ends the block. Spaces after
    // the "- " marker are kept, while a heading's text is trimmed on both sides.
    const Case cases[] = {
        {"## Two\n### Three\n# One", {h(2, "Two"), h(2, "Three"), h(1, "One")}},
        {"#x", {p("#x")}},
        {"##", {p("##")}},
        {"007. x", {li("x", 7)}},
        {"+3. x", {li("x", 3)}},
        {"4294967295. max", {li("max", 4294967295u)}},
        {"4294967296. x", {p("4294967296. x")}},
        {"1.5. x", {p("1.5. x")}},
        {"a. b", {p("a. b")}},
        {"-1. x", {p("-1. x")}},
        {". x", {p(". x")}},
        {"This works. So does that.", {p("This works. So does that.")}},
        {"- item\nmore", {li("item more")}},
        {"- item\n\nmore", {li("item"), p("more")}},
        {"## Head\nmore", {h(2, "Head"), p("more")}},
        {"para\nnext line", {p("para next line")}},
        {"-   x", {li("  x")}},
        {"* star", {li("star")}},
        {"  - padded  \r\n", {li("padded")}},
        {"a\r\nb\r\n", {p("a b")}},
        {"a\n", {p("a")}},
        {"", {}},
        {"\n\n", {}},
        {"##   spaced heading  ", {h(2, "spaced heading")}},
        {"\u3000- wide blank trimmed", {li("wide blank trimmed")}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_note_blocks(c.text), c.want) << c.text;
}

// The three fonts must differ from each other, because runs_of tells the kinds of run apart by
// font. The sizes 14.5 and 13 are also among those NotePainting bakes.
NoteStyle test_style() {
    NoteStyle s;
    s.body = gui::FontId{"proportional", 14.5f};
    s.bold = gui::FontId{"semibold", 14.5f};
    s.code = gui::FontId{"monospace", 13};
    s.text = Color{200, 200, 200, 255};
    s.link = Color{0, 0, 255, 255};
    s.code_background = Color{40, 40, 40, 255};
    return s;
}

// A run as (text, kind): 'p' plain, 'b' bold, 'c' code, 'l' link, 'L' bold link.
using Runs = std::vector<std::pair<std::string, char>>;

// Sections are not merged, so the two plain runs around an empty code span in "a``b" stay separate
// in the result.
Runs runs_of(const NoteJob& j, const NoteStyle& s) {
    Runs out;
    for (const gui::LayoutSection& sec : j.job.sections) {
        // Section bounds count code points of the UTF-32 text, with the end excluded. The slice is
        // turned into UTF-8 only to compare it with the literals in the tables.
        std::u32string t = j.job.text.substr(sec.start, sec.end - sec.start);
        std::string u8;
        for (char32_t c : t) utf8::append(u8, c);
        const gui::TextFormat& f = sec.format;
        char kind = '?';
        const bool link = f.underline.a > 0;
        // The code font is tested first, so code inside bold markers is reported as 'c' and not
        // 'b'.
        if (f.font == s.code) kind = 'c';
        else if (f.font == s.bold) kind = link ? 'L' : 'b';
        else kind = link ? 'l' : 'p';
        out.emplace_back(u8, kind);
    }
    return out;
}

TEST(NoteRuns, MarkersMakeRuns) {
    const NoteStyle s = test_style();
    struct Case {
        const char* text;
        Runs want;
        // Ranges refer to the text after the markers are removed: "[a[b](u)" becomes "[ab", so its
        // link is 2 to 3. They count code points too: "⌘… " is three, which puts "go" at 3 to 5,
        // where UTF-8 bytes would give 7.
        std::vector<NoteLink> links;
    };
    // Unclosed markers are covered as well: "**" without an end makes the rest bold, while a lone
    // backtick or "[" becomes a plain run of its own. An empty label makes no run but still
    // records a link of zero length.
    const Case cases[] = {
        {"**a** b", {{"a", 'b'}, {" b", 'p'}}, {}},
        {"x **rest", {{"x ", 'p'}, {"rest", 'b'}}, {}},
        {"a``b", {{"a", 'p'}, {"b", 'p'}}, {}},
        {"a `code` b", {{"a ", 'p'}, {"code", 'c'}, {" b", 'p'}}, {}},
        {"lone ` tick", {{"lone ", 'p'}, {"`", 'p'}, {" tick", 'p'}}, {}},
        {"**`c`**", {{"c", 'c'}}, {}},
        {"[a[b](u)", {{"[", 'p'}, {"a", 'p'}, {"b", 'l'}}, {{2, 3, "u"}}},
        {"[](empty)", {}, {{0, 0, "empty"}}},
        {"no [link here", {{"no ", 'p'}, {"[", 'p'}, {"link here", 'p'}}, {}},
        {"**[x](y)** z", {{"x", 'L'}, {" z", 'p'}}, {{0, 1, "y"}}},
        {"⌘… [go](g)", {{"⌘… ", 'p'}, {"go", 'l'}}, {{3, 5, "g"}}},
        {"`[a](b)`", {{"[a](b)", 'c'}}, {}},
    };
    for (const Case& c : cases) {
        const NoteJob j = note_layout_job(c.text, s, 300);
        EXPECT_EQ(runs_of(j, s), c.want) << c.text;
        EXPECT_EQ(j.links, c.links) << c.text;
    }
}

TEST(NoteRuns, FormatsOfTheRuns) {
    const NoteStyle s = test_style();
    const NoteJob j = note_layout_job("a `c` [l](u)", s, 300);
    // The sections are "a ", "c", " " and "l", so index 3 below is the link. The assertion stops
    // the test before a missing section is indexed.
    ASSERT_EQ(j.job.sections.size(), 4u);
    const gui::TextFormat& plain = j.job.sections[0].format;
    EXPECT_EQ(plain.line_height, 23.0f);
    EXPECT_EQ(plain.valign, gui::VAlign::Center);
    EXPECT_EQ(plain.color, s.text);
    const gui::TextFormat& code = j.job.sections[1].format;
    EXPECT_FALSE(code.line_height);
    EXPECT_EQ(code.background, s.code_background);
    const gui::TextFormat& link = j.job.sections[3].format;
    EXPECT_EQ(link.color, s.link);
    // The underline is the link colour at alpha 140. Being above zero, it is what runs_of
    // recognises a link by.
    EXPECT_EQ(link.underline, color_with_alpha(s.link, 140));
    EXPECT_EQ(j.job.wrap.max_width, 300.0f);
}

// Painting: gaps, indent and markers.
class NotePainting : public ::testing::Test {
protected:
    void SetUp() override {
        imgui_.bake({{"proportional", 14.5f}, {"semibold", 14.5f}, {"semibold", 15}, {"monospace", 13}});
    }
    test::HeadlessImGui imgui_;
};

TEST_F(NotePainting, GapsIndentAndMarkers) {
    const NoteStyle s = test_style();
    const Color marker{150, 0, 0, 255};
    std::vector<LinkedText> linked;
    float end = 0;
    const auto blocks = parse_note_blocks("First para\n\n## Head\n- bullet\n12. numbered");
    const test::DrawnScene scene = test::read_scene(imgui_.frame([&](ImDrawList& dl) {
        // The blocks start at x 100 and y 50 in a width of 400, and the returned y is the bottom
        // of the last one.
        end = show_note_blocks(&dl, blocks, s, 100, 400, marker, 50, linked);
    }));
    // Paragraph at 50 (first: no gap); heading 20 below it; items 6 below each.
    const auto para = scene.centre_of(U"First");
    const auto head = scene.centre_of(U"Head");
    const auto bullet = scene.centre_of(U"bullet");
    const auto numbered = scene.centre_of(U"numbered");
    // The four centres are dereferenced below, so the test must stop here if a word was not drawn.
    ASSERT_TRUE(para && head && bullet && numbered);
    EXPECT_NEAR(para->y, 50 + 23 / 2.0f, 2);
    // The paragraph ends at 73, so the heading starts at 93 and its line of 22.5 ends at 115.5.
    EXPECT_NEAR(head->y, 50 + 23 + 20 + 22.5f / 2, 2);
    EXPECT_NEAR(bullet->y, 50 + 23 + 20 + 22.5f + 6 + 11.5f, 2);
    // The bullet's line runs from 121.5 to 144.5, which puts the numbered item's top at 150.5 and
    // its centre at 162.
    EXPECT_NEAR(numbered->y, 50 + 23 + 20 + 22.5f + 6 + 23 + 6 + 11.5f, 2);
    // 150.5 + 23 = 173.5: no gap is added after the last block.
    EXPECT_FLOAT_EQ(end, 50 + 23 + 20 + 22.5f + 6 + 23 + 6 + 23);
    // Items start 22 in; the bullet is a dot of radius 2.6 at (left + 8, y + 11.5).
    const auto ink = scene.texts_with(U"bullet");
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR(ink[0].min.x, 122, 2);
    // No colour in test_style equals the marker's, so a search by colour finds the dot without
    // matching text or backgrounds.
    const auto dots = scene.shapes_of(to_straight_u32(marker));
    ASSERT_FALSE(dots.empty());
    EXPECT_NEAR(dots[0].centre().x, 108, 0.6);
    EXPECT_NEAR(dots[0].centre().y, bullet->y, 1);
    EXPECT_NEAR(dots[0].width(), 5.2, 1.2);
    // "12." ends at left + 14.
    const auto number = scene.texts_with(U"12.");
    ASSERT_FALSE(number.empty());
    EXPECT_NEAR(number[0].max.x, 114, 1.5);
    EXPECT_TRUE(linked.empty());
}

TEST_F(NotePainting, FirstItemHasItsGap) {
    std::vector<LinkedText> linked;
    float end = 0;
    const auto blocks = parse_note_blocks("- only");
    imgui_.frame([&](ImDrawList& dl) { end = show_note_blocks(&dl, blocks, test_style(), 0, 300, {}, 10, linked); });
    // Unlike a first paragraph, which starts right at the given y, a first item keeps its 6 above:
    // 10 + 6 + 23 = 39.
    EXPECT_FLOAT_EQ(end, 10 + 6 + 23);
}

// Links: hand cursor over the label, a click opens it, nothing outside the visible area.
TEST_F(NotePainting, LinksActivateInsideTheVisibleArea) {
    const NoteStyle s = test_style();
    const auto blocks = parse_note_blocks("Read the [guide](https://example.org/guide) first.");
    std::vector<std::string> opened;
    // Records the URL instead of opening it, so the test can compare exactly what was opened.
    const OpenUrl opener = [&](const std::string& url) { opened.push_back(url); };
    std::vector<LinkedText> linked;
    ImGuiIO& io = ImGui::GetIO();

    auto frame = [&](ImVec2 mouse, bool down, ImVec2 vmin, ImVec2 vmax) {
        // The mouse state goes in before the frame starts, since ImGui works out hovering and
        // clicks from it in NewFrame.
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
        imgui_.frame([&](ImDrawList& dl) {
            linked.clear();
            show_note_blocks(&dl, blocks, s, 100, 400, {}, 100, linked);
            // Has to follow the painting, which fills the list with this frame's texts and
            // positions.
            activate_note_links(vmin, vmax, linked, opener);
            // Read within the frame, because ImGui sets the cursor back to the arrow at each
            // NewFrame.
            cursor = ImGui::GetMouseCursor();
        });
        return cursor;
    };
    // Where the label lies, from a first frame.
    frame(ImVec2(-100, -100), false, ImVec2(0, 0), ImVec2(800, 600));
    ASSERT_EQ(linked.size(), 1u);
    // The label starts at character 9, after "Read the ", so start + 2 is the "i" in the middle of
    // "guide". The rectangle is relative to the text, hence the added position below.
    const gui::TextRect r = linked[0].galley.char_rect(CharPos{linked[0].links[0].start + 2});
    const ImVec2 on(linked[0].pos.x + (r.x0 + r.x1) / 2, linked[0].pos.y + (r.y0 + r.y1) / 2);
    // On the same line as the label, so the height alone cannot make it count as a link.
    const ImVec2 off(linked[0].pos.x + 3, on.y);  // over "Read"

    EXPECT_EQ(frame(off, false, ImVec2(0, 0), ImVec2(800, 600)), ImGuiMouseCursor_Arrow);
    EXPECT_EQ(frame(on, false, ImVec2(0, 0), ImVec2(800, 600)), ImGuiMouseCursor_Hand);
    EXPECT_TRUE(opened.empty());
    // A click takes two frames, press and release. The whole list is compared afterwards, so
    // opening the URL twice would fail too.
    frame(on, true, ImVec2(0, 0), ImVec2(800, 600));
    frame(on, false, ImVec2(0, 0), ImVec2(800, 600));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/guide"});

    // The same click with the text scrolled out of the visible area.
    opened.clear();
    // The text is still painted in the same place, but the visible area now starts 10 below the
    // pointer.
    const ImVec2 vmin(0, on.y + 10), vmax(800, 600);
    EXPECT_EQ(frame(on, false, vmin, vmax), ImGuiMouseCursor_Arrow);
    frame(on, true, vmin, vmax);
    frame(on, false, vmin, vmax);
    EXPECT_TRUE(opened.empty());
}

TEST(ReleaseNotes, StoredInStringOrderWithoutLinks) {
    // The comparison is strict, so a repeated version fails as well as a misplaced one.
    for (std::size_t i = 1; i < RELEASE_NOTES.size(); ++i)
        EXPECT_LT(RELEASE_NOTES[i - 1].version, RELEASE_NOTES[i].version);
    for (const ReleaseNote& n : RELEASE_NOTES) {
        // The whole note goes in as one inline text, so a complete link in any of its blocks would
        // be counted.
        EXPECT_EQ(note_layout_job(n.notes, test_style(), 600).links.size(), 0u) << n.version;
        EXPECT_FALSE(parse_note_blocks(n.notes).empty()) << n.version;
    }
    // The first beta: a paragraph, then three headed sections.
    const auto first = parse_note_blocks(RELEASE_NOTES[0].notes);
    // These counts are tied to the wording of the first stored note and change with its headings
    // and items.
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const NoteBlock& b) { return std::holds_alternative<NoteHeading>(b); }), 3);
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const NoteBlock& b) { return std::holds_alternative<NoteListItem>(b); }), 10);
}

}  // namespace
}  // namespace vandrel
