// Snippet highlighting: sections in the theme's class colours, highlight
// backgrounds splitting tokens, and the image slots `append_text_run` makes.
#include "editor_view/snippet.h"
#include "settings/theme_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless_imgui.h"

namespace vandrel::editor_view {
namespace {

// Built once, on the first call, and shared by the tests. Expected colours are read from this same
// theme, so a changed palette does not break them.
const Theme& theme() {
    static const Theme t = theme_by_name({}, kDefaultThemeName);
    return t;
}

const gui::FontId kFont{std::string(gui::kMonospace), 14};
const Color kLit = rgb(1, 2, 3);

// One expected section. The defaults suit brackets and gaps: not italic, and a default Color as
// background, which means not highlighted.
struct Expected {
    std::u32string text;
    Color color;
    bool italic = false;
    Color background{};
};

// Checks that the sections tile the text: each starts where the one before ended. Offsets index a
// u32string, so they count characters, not bytes. A failed ASSERT here returns from this helper
// only; it prevents indexing past the shorter list, but the calling test runs on.
void expect_sections(const gui::LayoutJob& job, const std::vector<Expected>& want) {
    ASSERT_EQ(job.sections.size(), want.size());
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const gui::LayoutSection& s = job.sections[i];
        EXPECT_EQ(s.start, at) << "sections follow each other";
        EXPECT_EQ(job.text.substr(s.start, s.end - s.start), want[i].text);
        EXPECT_EQ(s.format.color, want[i].color);
        EXPECT_EQ(s.format.italic, want[i].italic);
        EXPECT_EQ(s.format.background, want[i].background);
        EXPECT_EQ(s.format.font, kFont);
        EXPECT_EQ(s.format.letter_spacing, 0.0f);
        EXPECT_EQ(s.format.underline, Color{});
        EXPECT_EQ(s.format.strikethrough, Color{});
        at = s.end;
    }
    // Catches text left over after the last section, which the loop cannot notice.
    EXPECT_EQ(at, job.text.size());
}

TEST(HighlightSnippet, TokensTakeTheirClassColoursAndGapsThePlainColour) {
    const Theme& t = theme();
    // The snippet nests brackets two deep and rainbow[1] is read below, so a theme with fewer
    // colours must stop the test here.
    ASSERT_GE(t.rainbow.size(), 2u);
    const Color plain = t.editor_foreground;
    const gui::LayoutJob job = highlight_snippet("(define (f x) \"hi\" 42) ; done\n#:kw", t, kFont, {}, kLit);
    // Both brackets of a pair share the colour of their depth: the outer pair takes rainbow[0],
    // the inner one rainbow[1]. Spaces and the line break get sections of their own, so no
    // character is left without a format.
    expect_sections(job, {
                             {U"(", t.rainbow[0]},
                             {U"define", t.syntax_keyword.color, t.syntax_keyword.italic},
                             {U" ", plain},
                             {U"(", t.rainbow[1]},
                             {U"f", t.syntax_function.color, t.syntax_function.italic},
                             {U" ", plain},
                             {U"x", t.syntax_variable.color, t.syntax_variable.italic},
                             {U")", t.rainbow[1]},
                             {U" ", plain},
                             {U"\"hi\"", t.syntax_string.color, t.syntax_string.italic},
                             {U" ", plain},
                             {U"42", t.syntax_number.color, t.syntax_number.italic},
                             {U")", t.rainbow[0]},
                             {U" ", plain},
                             {U"; done", t.syntax_comment.color, t.syntax_comment.italic},
                             {U"\n", plain},
                             {U"#:kw", t.syntax_constant.color, t.syntax_constant.italic},
                         });
    // No wrapping, "…" as the marker.
    EXPECT_EQ(job.wrap, gui::TextWrapping{});
}

TEST(HighlightSnippet, MismatchedBracketsTakeTheErrorColour) {
    const Theme& t = theme();
    const gui::LayoutJob job = highlight_snippet("(a]", t, kFont, {}, kLit);
    // The sections are the opener, the a and the closer. Both ends of the wrong pair must show the
    // error, not just the closer.
    ASSERT_EQ(job.sections.size(), 3u);
    EXPECT_EQ(job.sections[0].format.color, t.error);
    EXPECT_EQ(job.sections[2].format.color, t.error);
    EXPECT_FALSE(job.sections[2].format.italic);
}

TEST(HighlightSnippet, AHighlightSplitsATokenIntoTwoBackgrounds) {
    const Theme& t = theme();
    // The range starts inside "abc" and reaches far past the text.
    const std::vector<CharRange> lit = {{9, 1000}};
    // The a of abc is character 8, so a range from 9 cuts the token after it: a stays unlit, bc is
    // lit. The closing bracket at 11 is lit too but keeps its own section, as its text colour
    // differs. The end of 1000 has to be clamped to the 12 characters there are.
    const gui::LayoutJob job = highlight_snippet("(define abc)", t, kFont, lit, kLit);
    const Color var = t.syntax_variable.color;
    expect_sections(job, {
                             {U"(", t.rainbow[0]},
                             {U"define", t.syntax_keyword.color, t.syntax_keyword.italic},
                             {U" ", t.editor_foreground},
                             {U"a", var, t.syntax_variable.italic},
                             {U"bc", var, t.syntax_variable.italic, kLit},
                             {U")", t.rainbow[0], false, kLit},
                         });
}

// One empty section instead of none keeps the font and colour in the job. The range covers no
// character here, so the background stays at its default.
TEST(HighlightSnippet, AnEmptySnippetCarriesOneEmptyPlainSection) {
    const gui::LayoutJob job = highlight_snippet("", theme(), kFont, std::vector<CharRange>{{0, 5}}, kLit);
    expect_sections(job, {{U"", theme().editor_foreground}});
}

// The invalid byte becomes one replacement character and the emoji, four bytes in UTF-8, one
// char32_t. The text therefore has four characters, quotes included.
TEST(HighlightSnippet, InvalidUtf8AndNonBmpTextKeepOneCharacterEach) {
    const gui::LayoutJob job = highlight_snippet("\"\xFF😀\"", theme(), kFont, {}, kLit);
    EXPECT_EQ(job.text, U"\"\uFFFD😀\"");
}

// ---------------------------------------------------------------------------
// append_text_run
// ---------------------------------------------------------------------------

constexpr char32_t kP1 = 0xF0000, kP2 = 0xF0001, kUnknown = 0xF0002;

// Sets just the font and the colour, leaving the rest at its defaults. The size is a parameter so
// that a section can differ from the font size given to append_text_run.
gui::TextFormat coloured(Color c, float size = 14) {
    gui::TextFormat f;
    f.font = gui::FontId{std::string(gui::kMonospace), size};
    f.color = c;
    return f;
}

TEST(AppendTextRun, PlaceholdersBecomeWidenedBlanksAndTheRestStays) {
    const gui::TextFormat red = coloured(rgb(255, 0, 0)), blue = coloured(rgb(0, 0, 255));
    gui::LayoutJob job;
    // A width other than the default, so that losing the wrap settings while the sections are
    // rebuilt would show.
    job.wrap.max_width = 321;
    job.append(std::u32string{U'a', kP1, U'b', kUnknown}, red);
    job.append(std::u32string{kP2, U'c'}, blue);
    // The call below changes the job in place, so the comparison needs a copy.
    const gui::LayoutJob before = job;

    append_text_run(job, ImageSizes{{kP1, {20, 10}}, {kP2, {5, 10}}}, 14);

    EXPECT_EQ(job.wrap, before.wrap) << "the job's other settings stay";
    EXPECT_EQ(job.text, (std::u32string{U'a', U' ', U'b', kUnknown, U' ', U'c'}));
    ASSERT_EQ(job.sections.size(), 5u);
    // The red section 0 to 4 splits around its placeholder into three, and the blue one, 4 to 6,
    // into two. A placeholder at the start of a section leaves no empty section before it. The
    // unknown one is not in the map and stays with the b.
    const std::uint32_t ranges[5][2] = {{0, 1}, {1, 2}, {2, 4}, {4, 5}, {5, 6}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(job.sections[i].start, ranges[i][0]) << i;
        EXPECT_EQ(job.sections[i].end, ranges[i][1]) << i;
    }
    EXPECT_EQ(job.sections[0].format, red);
    EXPECT_EQ(job.sections[2].format, red);
    EXPECT_EQ(job.sections[4].format, blue);
    // 2:1 at 14 points: 28 wide, + 4 − 0.6 × 14.
    gui::TextFormat slot = red;
    // Letter spacing is added to the blank's own advance, taken as 0.6 of the font size.
    // Subtracting that makes blank and spacing together as wide as the image plus 4.
    slot.letter_spacing = 28 + 4 - 0.6f * 14;
    slot.line_height = 18;
    slot.valign = gui::VAlign::Center;
    EXPECT_EQ(job.sections[1].format, slot);
    EXPECT_NEAR(job.sections[1].format.letter_spacing, 23.6f, 1e-4);
    // 1:2 at 14 points: 7 wide, the blue section's format.
    EXPECT_NEAR(job.sections[3].format.letter_spacing, 7 + 4 - 0.6f * 14, 1e-4);
    EXPECT_EQ(job.sections[3].format.color, blue.color);
}

TEST(AppendTextRun, ImageWidthsAreKeptWithinBounds) {
    struct Case {
        ImageSize size;
        float section_size, font_size, spacing;
    };
    // Images are scaled to the height of font_size before the bounds apply. 10000x10 would be
    // 14000 wide and is cut to 112; 1x100 would be 0.14 and is raised to 5.6. In the 0x0 row the
    // width is raised to 5.6 as well, but 5.6 + 4 - 0.6 * 40 is -14.4, so the spacing stops at 0.
    const Case cases[] = {
        {{20, 10}, 14, 14, 23.6f},
        {{10000, 10}, 14, 14, 8 * 14 + 4 - 8.4f},  // capped at 8 font sizes
        {{1, 100}, 14, 14, 0.4f * 14 + 4 - 8.4f},   // raised to 0.4 font sizes
        {{30, 0}, 14, 14, 8 * 14 + 4 - 8.4f},      // height 0 counts as 1
        {{0, 0}, 40, 14, 0.0f},                     // never negative
        {{20, 10}, 10, 20, 40 + 4 - 6.0f},          // the slot follows font_size, the blank its section
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height);
        gui::LayoutJob job;
        job.append(std::u32string(1, kP1), coloured(rgb(9, 9, 9), c.section_size));
        append_text_run(job, ImageSizes{{kP1, c.size}}, c.font_size);
        ASSERT_EQ(job.sections.size(), 1u);
        EXPECT_NEAR(job.sections[0].format.letter_spacing, c.spacing, 1e-3);
        // The line height follows the font_size argument, not the section's font: the section of
        // size 40 still gets 18.
        EXPECT_EQ(job.sections[0].format.line_height, c.font_size + 4);
    }
}

TEST(AppendTextRun, NothingChangesWithoutPlaceholdersOfTheMap) {
    gui::LayoutJob job = highlight_snippet("(list 1 2)", theme(), kFont, {}, kLit);
    job.append(std::u32string(1, kUnknown), coloured(rgb(1, 1, 1)));
    const gui::LayoutJob before = job;
    // Two ways of having nothing to replace: an empty map, then a map whose only key is absent
    // from the text. Whole jobs are compared, so sections must not be split or merged either.
    append_text_run(job, ImageSizes{}, 14);
    EXPECT_EQ(job, before);
    append_text_run(job, ImageSizes{{kP1, {10, 10}}}, 14);
    EXPECT_EQ(job, before);
}

// Laid out with the code font, the slot is as wide as the image plus 4.
TEST(AppendTextRun, TheLaidOutSlotIsTheImageWidthPlusFour) {
    test::HeadlessImGui imgui;
    // The same family and size as kFont, so the layout and the glyph read below refer to one font.
    imgui.bake({{gui::kMonospace, 14}});
    gui::LayoutJob job = highlight_snippet(std::string("(show ") + "\xF3\xB0\x80\x80" + ")", theme(), kFont, {}, kLit);
    append_text_run(job, ImageSizes{{kP1, {60, 30}}}, 14);
    const gui::Galley g = gui::layout(job);
    // "(show " has six characters, so the slot is character 6.
    const gui::TextRect slot = g.char_rect(CharPos{6});
    const ImFont* f = imgui.font(gui::kMonospace, 14);
    // AdvanceX is given for the size the font was baked at, hence the scaling to 14 points.
    const float blank = f->FindGlyphNoFallback(' ')->AdvanceX * 14 / f->FontSize;
    // The 60x30 image is 28 wide at 14 points. The real advance of the blank is used here, since
    // the 0.6 is just an estimate of it.
    EXPECT_NEAR(slot.x1 - slot.x0, blank + 28 + 4 - 0.6f * 14, 1e-3);
    // The blank is only about 0.6 font sizes wide, so the slot is near, not at, 28 + 4.
    EXPECT_NEAR(slot.x1 - slot.x0, 32, 2.0f);
    // The slot's line height, 14 + 4, sets the height of the whole row.
    EXPECT_FLOAT_EQ(g.rows[0].height, 18);
    EXPECT_EQ(g.box_count(), 0u);
}

}  // namespace
}  // namespace vandrel::editor_view
