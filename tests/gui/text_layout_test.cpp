// Text layout on a headless ImGui context with the embedded fonts baked:
// glyph positions, letter spacing, wrapping and cutting, hit testing,
// replacement boxes, and what the painter puts on a draw list.
#include "gui/text_layout.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <concepts>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/headless_imgui.h"

namespace vandrel::gui {
namespace {

constexpr float kSize = 14;

TextFormat mono(float size = kSize) {
    TextFormat f;
    f.font = FontId{std::string(kMonospace), size};
    f.color = rgb(200, 200, 200);
    return f;
}

LayoutJob job_of(std::u32string_view text, const TextFormat& f = mono()) {
    LayoutJob job;
    job.append(text, f);
    return job;
}

std::u32string row_text(const LayoutJob& job, const Galley& g, std::size_t r) {
    return job.text.substr(g.rows[r].begin, g.rows[r].end - g.rows[r].begin);
}

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        imgui_.bake({{kMonospace, kSize}, {kMonospace, 20}, {kProportional, kSize}});
        const ImFont* f = imgui_.font(kMonospace, kSize);
        ASSERT_NE(f, nullptr);
        const ImFontGlyph* m = f->FindGlyphNoFallback('M');
        ASSERT_NE(m, nullptr);
        cell_ = m->AdvanceX * kSize / f->FontSize;
        ASSERT_GT(cell_, 1.0f);
    }

    // A draw list as a frame would hand it out, clipped to 800 × 600.
    struct List {
        ImDrawList list{ImGui::GetDrawListSharedData()};
        List() {
            list._ResetForNewFrame();
            list.PushClipRect(ImVec2(0, 0), ImVec2(800, 600));
            list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        }
    };

    test::HeadlessImGui imgui_;
    float cell_ = 0;  // the monospace advance at kSize
};

// ---------------------------------------------------------------------------
// Positions
// ---------------------------------------------------------------------------

TEST_F(TextLayoutTest, MonospaceTextSitsOnTheCellGridTabsIncluded) {
    const LayoutJob job = job_of(U"aλ\tb");
    const Galley g = layout(job);
    ASSERT_EQ(g.glyphs.size(), 4u);
    ASSERT_EQ(g.rows.size(), 1u);
    // The tab is four blanks wide; λ is a real glyph of the code font.
    const float cells[] = {0, 1, 2, 6};
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(g.glyphs[i].x, cells[i] * cell_, 1e-3);
        EXPECT_NEAR(g.x_of(CharPos{i}), cells[i] * cell_, 1e-3);
    }
    EXPECT_EQ(g.glyphs[1].kind, GlyphKind::Normal);
    EXPECT_EQ(g.glyphs[2].kind, GlyphKind::Invisible);
    EXPECT_NEAR(g.x_of(CharPos{4}), 7 * cell_, 1e-3);
    EXPECT_NEAR(g.x_of(CharPos{99}), 7 * cell_, 1e-3) << "past the end: the row's end";
    EXPECT_NEAR(g.width, 7 * cell_, 1e-3);
    EXPECT_FLOAT_EQ(g.height, kSize);

    LayoutJob two = job;
    two.tab_size = 2;
    EXPECT_NEAR(layout(two).x_of(CharPos{3}), 4 * cell_, 1e-3);
}

TEST_F(TextLayoutTest, LetterSpacingShiftsTheFollowingGlyphs) {
    LayoutJob job;
    TextFormat spaced = mono();
    spaced.letter_spacing = 5;
    job.append(U"ab", mono());
    job.append(U"cd", spaced);
    job.append(U"e", mono());
    const Galley g = layout(job);
    const float expected[] = {0, 1 * cell_, 2 * cell_, 3 * cell_ + 5, 4 * cell_ + 10};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_NEAR(g.glyphs[i].x, expected[i], 1e-3) << i;
    EXPECT_NEAR(g.glyphs[2].advance, cell_ + 5, 1e-3);
    EXPECT_NEAR(g.width, 5 * cell_ + 10, 1e-3);
}

TEST_F(TextLayoutTest, ProportionalTextUsesEachGlyphsOwnAdvance) {
    TextFormat f = mono();
    f.font.family = std::string(kProportional);
    const Galley g = layout(job_of(U"il", f));
    EXPECT_LT(g.glyphs[0].advance, cell_) << "Inter's i is narrower than a code cell";
}

// A size that is not baked is measured with a baked one, scaled: the
// positions are those of the asked size from the first frame on.
TEST_F(TextLayoutTest, AnUnbakedSizeIsMeasuredAtItsOwnSize) {
    const ImFont* nearest = imgui_.font(kMonospace, 20);
    const float scaled = nearest->FindGlyphNoFallback('a')->AdvanceX * 28 / nearest->FontSize;
    const Galley g = layout(job_of(U"ab", mono(28)));
    EXPECT_NEAR(g.glyphs[1].x, scaled, 1e-3);
    EXPECT_FLOAT_EQ(g.height, 28);
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

TEST_F(TextLayoutTest, WrappedJobBreaksAfterBlanksAndInsideLongWords) {
    struct Case {
        std::u32string text;
        float width_cells;
        bool anywhere;
        std::vector<std::u32string> rows;
    };
    const Case cases[] = {
        {U"alpha beta gamma delta", 10.5f, false, {U"alpha beta ", U"gamma ", U"delta"}},
        {U"abcdefghijkl", 5.5f, false, {U"abcde", U"fghij", U"kl"}},
        {U"ab cdefgh", 5.5f, false, {U"ab ", U"cdefg", U"h"}},
        {U"ab cdefgh", 5.5f, true, {U"ab cd", U"efgh"}},
        {U"ab\n\ncd\n", 100, false, {U"ab\n", U"\n", U"cd\n", U""}},
        {U"", 100, false, {U""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        LayoutJob job = job_of(c.text);
        job.wrap.max_width = c.width_cells * cell_;
        job.wrap.break_anywhere = c.anywhere;
        const Galley g = layout(job);
        ASSERT_EQ(g.rows.size(), c.rows.size());
        EXPECT_EQ(g.glyphs.size(), c.text.size());
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            EXPECT_EQ(row_text(job, g, r), c.rows[r]) << "row " << r;
            EXPECT_FLOAT_EQ(g.rows[r].top, static_cast<float>(r) * kSize);
            EXPECT_FLOAT_EQ(g.rows[r].height, kSize);
            if (g.rows[r].end > g.rows[r].begin) {
                EXPECT_FLOAT_EQ(g.glyphs[g.rows[r].begin].x, 0.0f) << "each row starts at the left";
                EXPECT_EQ(g.glyphs[g.rows[r].begin].row, r);
            }
        }
        EXPECT_FLOAT_EQ(g.height, static_cast<float>(c.rows.size()) * kSize);
        EXPECT_FALSE(g.elided);
    }
}

TEST_F(TextLayoutTest, RowsPastTheLimitAreCutWithTheOverflowCharacter) {
    LayoutJob job = job_of(U"alpha beta gamma");
    job.wrap.max_width = 10.5f * cell_;
    job.wrap.max_rows = 1;
    const Galley g = layout(job);
    ASSERT_EQ(g.rows.size(), 1u);
    EXPECT_TRUE(g.elided);
    ASSERT_TRUE(g.overflow);
    EXPECT_EQ(g.overflow->ch, U'…');
    // "alpha bet" + "…" is the most that fits in 10.5 cells.
    EXPECT_EQ(g.glyphs.size(), 9u);
    EXPECT_NEAR(g.overflow->x, 9 * cell_, 1e-3);
    EXPECT_LE(g.width, job.wrap.max_width);
    EXPECT_EQ(g.char_count, CharCount{16});
    EXPECT_NEAR(g.x_of(CharPos{12}), 9 * cell_, 1e-3) << "a cut character maps to the marker";

    job.wrap.overflow_character = 0;
    const Galley bare = layout(job);
    EXPECT_FALSE(bare.overflow);
    EXPECT_EQ(bare.glyphs.size(), 11u);

    LayoutJob lines = job_of(U"one\ntwo\nthree");
    lines.wrap.max_rows = 2;
    const Galley two = layout(lines);
    ASSERT_EQ(two.rows.size(), 2u);
    EXPECT_TRUE(two.elided);
    EXPECT_EQ(row_text(lines, two, 1), U"two\n");
}

TEST_F(TextLayoutTest, TheTallestBoxSetsTheRowHeight) {
    LayoutJob job;
    job.append(U"ab", mono());
    TextFormat big = mono(20);
    job.append(U"C", big);
    TextFormat slot = mono();
    slot.line_height = 30;
    slot.valign = VAlign::Center;
    job.append(U" ", slot);
    job.append(U"\nx", mono());
    const Galley g = layout(job);
    ASSERT_EQ(g.rows.size(), 2u);
    EXPECT_FLOAT_EQ(g.rows[0].height, 30);
    EXPECT_FLOAT_EQ(g.rows[1].top, 30);
    EXPECT_FLOAT_EQ(g.rows[1].height, kSize);
    const TextRect r = g.char_rect(CharPos{3});
    EXPECT_FLOAT_EQ(r.y0, 0);
    EXPECT_FLOAT_EQ(r.y1, 30);
}

// ---------------------------------------------------------------------------
// Hit testing
// ---------------------------------------------------------------------------

// Character indexes into a galley are CharPos, so a byte offset or a bare
// integer cannot be passed for one.
template <class I>
concept GalleyIndexTakes = requires(const Galley& g, I i) {
    g.x_of(i);
    g.char_rect(i);
};
static_assert(GalleyIndexTakes<CharPos> && !GalleyIndexTakes<std::uint32_t> && !GalleyIndexTakes<ByteOffset>);
static_assert(std::is_same_v<decltype(std::declval<const Galley&>().cursor_at(0, 0)), CharPos>);
// Its length is a count of characters: not a position, nor a bare integer.
template <class V>
concept CharCountTakes = requires(Galley g, V v) { g.char_count = v; };
static_assert(std::is_same_v<decltype(Galley::char_count), CharCount>);
static_assert(CharCountTakes<CharCount> && !CharCountTakes<std::uint32_t> && !CharCountTakes<CharPos>);

TEST_F(TextLayoutTest, HitTestingFindsTheCharacterUnderAPoint) {
    LayoutJob job = job_of(U"alpha beta gamma\nxy");
    job.wrap.max_width = 10.5f * cell_;
    const Galley g = layout(job);
    ASSERT_EQ(g.rows.size(), 3u);  // "alpha beta ", "gamma\n", "xy"
    struct Case {
        float x_cells, y_rows;
        std::optional<std::uint64_t> under;
        std::uint64_t cursor;
    };
    const Case cases[] = {
        {0.2f, 0.5f, 0, 0},          // left part of 'a'
        {0.7f, 0.5f, 0, 1},          // right half: the caret goes after it
        {6.5f, 0.1f, 6, 7},          // 'b' of beta, near the row's top
        {2.3f, 1.5f, 13, 13},        // 'm' of gamma on the second row
        {5.5f, 1.5f, std::nullopt, 16},   // past "gamma": the caret stops before the line break
        {1.4f, 2.5f, 18, 18},        // 'y' on the last row
        {40.0f, 2.5f, std::nullopt, 19},
        {-1.0f, 0.5f, std::nullopt, 0},
        {1.0f, -2.0f, std::nullopt, 1},   // above: the first row
        {1.0f, 9.0f, std::nullopt, 18},   // below: the last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x_cells << "," << c.y_rows);
        const float x = c.x_cells * cell_, y = c.y_rows * kSize;
        const std::optional<CharPos> under = g.char_at(x, y);
        EXPECT_EQ(under.has_value(), c.under.has_value());
        if (under && c.under) {
            EXPECT_EQ(under->value, *c.under);
        }
        EXPECT_EQ(g.cursor_at(x, y).value, c.cursor);
    }
    // Every glyph is found at its own centre, and its box holds it.
    for (std::uint32_t i = 0; i < g.glyphs.size(); ++i) {
        const TextRect r = g.char_rect(CharPos{i});
        if (r.x1 <= r.x0) continue;
        EXPECT_EQ(g.char_at((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), CharPos{i});
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(g.char_at(nan, nan), std::nullopt);
    EXPECT_EQ(g.cursor_at(nan, nan), CharPos{0});
}

// ---------------------------------------------------------------------------
// Replacement boxes
// ---------------------------------------------------------------------------

TEST_F(TextLayoutTest, UndrawableCharactersAreOneBoxEach) {
    // A CJK ideograph (not baked), U+1F600 (beyond ImGui's 16-bit
    // characters), a control character and a private-use point with no icon.
    const LayoutJob job = job_of(U"a中😀\x01\U000F0001b");
    const Galley g = layout(job);
    ASSERT_EQ(g.glyphs.size(), 6u);
    const GlyphKind kinds[] = {GlyphKind::Normal, GlyphKind::Box, GlyphKind::Box,
                               GlyphKind::Box,    GlyphKind::Box, GlyphKind::Normal};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.glyphs[i].kind, kinds[i]) << i;
    EXPECT_EQ(g.box_count(), 4u);
    const float box = replacement_box_advance(kSize);
    EXPECT_NEAR(g.glyphs[5].x, cell_ + 4 * box, 1e-3);

    // Painted: one quad per character, the boxes from the atlas's box glyph.
    List l;
    paint_galley(&l.list, ImVec2(10, 10), g, rgb(255, 255, 255));
    EXPECT_EQ(l.list.VtxBuffer.Size, 6 * 4);
    EXPECT_EQ(l.list.IdxBuffer.Size, 6 * 6);
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

// The four corners of the quad of glyph `q` (in painting order).
struct Quad {
    ImVec2 tl, tr, br, bl;
    ImU32 col;
};
Quad quad_at(const ImDrawList& list, int q) {
    const ImDrawVert* v = list.VtxBuffer.Data + q * 4;
    return {v[0].pos, v[1].pos, v[2].pos, v[3].pos, v[0].col};
}

// A combining mark takes no cell of its own and is drawn on its base: the
// acute of "xa\u0301y" over the a, not over the y; the y keeps the third
// cell; two marks on one base both sit on it; a mark after a tab has no
// base and stays where the tab ends.
TEST_F(TextLayoutTest, CombiningMarksAreDrawnOnTheirBase) {
    for (const TextFormat& f : {mono(), mono(20), [] {
             TextFormat p;
             p.font = FontId{std::string(kProportional), kSize};
             return p;
         }()}) {
        SCOPED_TRACE(f.font.family + " " + std::to_string(f.font.size));
        const Galley g = layout(job_of(U"xa\u0301y o\u0308\u0301", f));
        ASSERT_EQ(g.glyphs.size(), 8u);
        EXPECT_EQ(g.glyphs[2].advance, 0);
        EXPECT_FLOAT_EQ(g.glyphs[2].x, g.glyphs[1].x + g.glyphs[1].advance);
        EXPECT_FLOAT_EQ(g.glyphs[3].x, g.glyphs[2].x) << "the y follows the a";
        EXPECT_EQ(g.glyphs[6].advance, 0);
        EXPECT_EQ(g.glyphs[7].advance, 0);

        List l;
        paint_galley(&l.list, ImVec2(0, 0), g, rgb(1, 2, 3));
        ASSERT_EQ(l.list.VtxBuffer.Size, 7 * 4) << "x a ´ y o ¨ ´ (the blank draws nothing)";
        const auto centre = [&](int q) { return (quad_at(l.list, q).tl.x + quad_at(l.list, q).tr.x) / 2; };
        const auto inside = [&](int q, const Glyph& base) {
            EXPECT_GT(centre(q), base.x + base.advance * 0.25f) << "quad " << q;
            EXPECT_LT(centre(q), base.x + base.advance * 0.75f) << "quad " << q;
        };
        inside(2, g.glyphs[1]);
        inside(5, g.glyphs[5]);
        inside(6, g.glyphs[5]);
        // Its marks sit above the a and the o.
        EXPECT_LT(quad_at(l.list, 2).bl.y, quad_at(l.list, 1).bl.y);
    }
    // After a tab the mark has no base to sit on: it stays where the tab ends.
    const Galley tab = layout(job_of(U"a\t\u0301"));
    List l;
    paint_galley(&l.list, ImVec2(0, 0), tab, rgb(1, 2, 3));
    ASSERT_EQ(l.list.VtxBuffer.Size, 2 * 4);
    EXPECT_GT(quad_at(l.list, 1).tr.x, tab.glyphs[2].x - cell_ / 2);
}

TEST_F(TextLayoutTest, ItalicGlyphsLeanRightAndKeepTheirAdvance) {
    TextFormat slanted = mono();
    slanted.italic = true;
    const Galley upright = layout(job_of(U"lx", mono()));
    const Galley italic = layout(job_of(U"lx", slanted));
    EXPECT_FLOAT_EQ(italic.glyphs[1].x, upright.glyphs[1].x) << "the cell grid stays";

    List a, b;
    paint_galley(&a.list, ImVec2(0, 0), upright, rgb(1, 2, 3));
    paint_galley(&b.list, ImVec2(0, 0), italic, rgb(1, 2, 3));
    ASSERT_EQ(a.list.VtxBuffer.Size, 8);
    ASSERT_EQ(b.list.VtxBuffer.Size, 8);
    const Quad u = quad_at(a.list, 0), s = quad_at(b.list, 0);
    EXPECT_FLOAT_EQ(u.tl.x, u.bl.x) << "upright: a rectangle";
    const float height = s.bl.y - s.tl.y;
    ASSERT_GT(height, 5);
    EXPECT_NEAR(s.tl.x - s.bl.x, height * kItalicShear, 1e-3) << "the top leans right by the shear";
    EXPECT_NEAR(s.tr.x - s.tl.x, u.tr.x - u.tl.x, 1e-3);
    EXPECT_FLOAT_EQ(s.tl.y, u.tl.y);
    // Near the baseline the slant is small: the bottom of an 'l' barely moves.
    EXPECT_LT(std::fabs(s.bl.x - u.bl.x), 1.0f);
}

TEST_F(TextLayoutTest, ColoursBackgroundsAndTheFallback) {
    LayoutJob job;
    TextFormat red = mono();
    red.color = rgb(255, 0, 0);
    red.background = rgb(0, 0, 255);
    TextFormat plain = mono();
    plain.color.reset();
    job.append(U"ab", red);
    job.append(U"c", plain);
    const Galley g = layout(job);
    List l;
    paint_galley(&l.list, ImVec2(5.7f, 3.2f), g, rgb(0, 255, 0));
    // One background rectangle, then three glyph quads.
    ASSERT_EQ(l.list.VtxBuffer.Size, 4 + 3 * 4);
    const ImDrawVert* v = l.list.VtxBuffer.Data;
    EXPECT_EQ(v[0].col, IM_COL32(0, 0, 255, 255));
    EXPECT_FLOAT_EQ(v[0].pos.x, 5.0f) << "painted from a whole pixel";
    EXPECT_FLOAT_EQ(v[0].pos.y, 3.0f);
    EXPECT_NEAR(v[2].pos.x - v[0].pos.x, 2 * cell_, 1e-3);
    EXPECT_NEAR(v[2].pos.y - v[0].pos.y, kSize, 1e-3);
    EXPECT_EQ(quad_at(l.list, 1).col, IM_COL32(255, 0, 0, 255));
    EXPECT_EQ(quad_at(l.list, 3).col, IM_COL32(0, 255, 0, 255)) << "no colour: the fallback";
}

TEST_F(TextLayoutTest, RowsOutsideTheClipRectangleAreNotPainted) {
    std::u32string text;
    for (int i = 0; i < 200; ++i) text += U"row\n";
    const Galley g = layout(job_of(text));
    ASSERT_EQ(g.rows.size(), 201u);
    List l;
    l.list.PushClipRect(ImVec2(0, 100), ImVec2(800, 100 + 2 * kSize));
    paint_galley(&l.list, ImVec2(0, 0), g, rgb(1, 1, 1));
    // The two rows inside and the two touching the edges at most.
    EXPECT_GT(l.list.VtxBuffer.Size, 0);
    EXPECT_LE(l.list.VtxBuffer.Size, 4 * 3 * 4);
}

// ---------------------------------------------------------------------------
// Robustness and reuse
// ---------------------------------------------------------------------------

TEST_F(TextLayoutTest, NonsenseNumbersAndRangesStillLayOutEveryCharacter) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    LayoutJob job;
    job.text = U"hello world";
    TextFormat f = mono();
    f.font.size = nan;
    f.letter_spacing = -inf;
    f.line_height = nan;
    // A gap before the first section, overlapping and backwards ranges, and
    // a range far past the text.
    job.sections = {{3, 5, f}, {4, 2, mono()}, {9, 4000000000u, mono(-3)}};
    job.wrap.max_width = nan;
    job.wrap.max_rows = 0;
    job.tab_size = 4000000000u;
    const Galley g = layout(job);
    EXPECT_EQ(g.glyphs.size(), job.text.size());
    for (const Glyph& gl : g.glyphs) {
        EXPECT_TRUE(std::isfinite(gl.x));
        EXPECT_GE(gl.advance, 0.0f);
    }
    EXPECT_TRUE(std::isfinite(g.width) && std::isfinite(g.height));
    List l;
    paint_galley(&l.list, ImVec2(0, 0), g, rgb(1, 1, 1));
    paint_galley(&l.list, ImVec2(nan, 0), g, rgb(1, 1, 1));

    const Galley none = layout(LayoutJob{});
    ASSERT_EQ(none.rows.size(), 1u);
    EXPECT_FLOAT_EQ(none.rows[0].height, kSize) << "no sections: the default format's height";
}

TEST_F(TextLayoutTest, LayingOutAgainReusesTheGalleysBuffers) {
    LayoutJob job = job_of(U"(define (f x) (* x x))");
    Galley g;
    layout(job, g);
    const Glyph* glyphs = g.glyphs.data();
    const Row* rows = g.rows.data();
    for (int i = 0; i < 10; ++i) {
        job.clear();
        job.append(U"(define (g y) y)", mono());
        layout(job, g);
    }
    EXPECT_EQ(g.glyphs.data(), glyphs);
    EXPECT_EQ(g.rows.data(), rows);
    EXPECT_EQ(g.glyphs.size(), 16u);
}

// A text laid out piece by piece with layout_append ends up as the whole
// text laid out at once: the same glyphs, rows, tops and size.
TEST_F(TextLayoutTest, AppendingLaysOutAsTheWholeText) {
    struct Case {
        std::vector<std::u32string> pieces;
        float wrap;
        TextFormat format;
    };
    TextFormat prop = mono();
    prop.font = FontId{std::string(kProportional), kSize};
    const float w = 10 * cell_ + 0.5f;
    const std::vector<Case> cases = {
        {{U"", U"abc"}, w, mono()},
        {{U"abc def ", U"ghi jkl mno"}, w, mono()},                        // the last row wraps at an older blank
        {{U"one two three four", U"\n", U"five\n\n", U"six"}, w, mono()},  // line feeds at the seams
        {{U"abcdefghijklmnopq", U"rstuvwxyz0123"}, w, mono()},             // a long word broken anywhere
        {{U"a\tb", U"\tc d e f g h i j k l m"}, w, mono()},
        {{U"Hello, wide world", U" and more words here"}, 7 * cell_, prop},
        {{U"x", U"y", U"z", U" ", U"w"}, std::numeric_limits<float>::infinity(), mono()},
    };
    for (const Case& c : cases) {
        std::u32string all;
        for (const auto& p : c.pieces) all += p;
        SCOPED_TRACE(std::string(all.begin(), all.end()));
        LayoutJob first = job_of(c.pieces[0], c.format);
        first.wrap.max_width = c.wrap;
        Galley g = layout(first);
        for (std::size_t i = 1; i < c.pieces.size(); ++i) {
            LayoutJob more = job_of(c.pieces[i], c.format);
            more.wrap.max_width = c.wrap;
            ASSERT_TRUE(layout_append(more, g));
        }
        LayoutJob whole = job_of(all, c.format);
        whole.wrap.max_width = c.wrap;
        const Galley want = layout(whole);
        ASSERT_EQ(g.glyphs.size(), want.glyphs.size());
        for (std::size_t i = 0; i < want.glyphs.size(); ++i) {
            EXPECT_EQ(g.glyphs[i].ch, want.glyphs[i].ch) << i;
            EXPECT_EQ(g.glyphs[i].row, want.glyphs[i].row) << i;
            EXPECT_FLOAT_EQ(g.glyphs[i].x, want.glyphs[i].x) << i;
        }
        ASSERT_EQ(g.rows.size(), want.rows.size());
        for (std::size_t r = 0; r < want.rows.size(); ++r) {
            EXPECT_EQ(g.rows[r].begin, want.rows[r].begin) << r;
            EXPECT_EQ(g.rows[r].end, want.rows[r].end) << r;
            EXPECT_FLOAT_EQ(g.rows[r].top, want.rows[r].top) << r;
            EXPECT_FLOAT_EQ(g.rows[r].width, want.rows[r].width) << r;
        }
        EXPECT_EQ(g.char_count, want.char_count);
        EXPECT_FLOAT_EQ(g.width, want.width);
        EXPECT_FLOAT_EQ(g.height, want.height);
    }
}

TEST_F(TextLayoutTest, AppendingRefusesWhatItCannotContinue) {
    LayoutJob two = job_of(U"ab");
    two.append(std::u32string_view(U"cd"), mono(20));
    LayoutJob cut = job_of(U"one two three four five");
    cut.wrap.max_width = 5 * cell_;
    cut.wrap.max_rows = 2;
    const LayoutJob plain = job_of(U"plain");
    struct Case {
        const char* name;
        LayoutJob first, more;
    };
    const Case cases[] = {
        {"several sections", two, job_of(U"x")},
        {"rows cut", cut, job_of(U"x")},
        {"another font", plain, job_of(U"x", mono(20))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Galley g = layout(c.first);
        const std::size_t glyphs = g.glyphs.size();
        EXPECT_FALSE(layout_append(c.more, g));
        EXPECT_EQ(g.glyphs.size(), glyphs);
    }
}

TEST(TextLayoutUtf8, DecodingReplacesInvalidSequencesAsTheBufferDoes) {
    // A cut-short sequence is one character, as the buffer counts it, not one per byte.
    LayoutJob bad;
    bad.append(std::string_view("a\xE2\x82" "b\xFF"), TextFormat{});
    EXPECT_EQ(bad.text, U"a\uFFFDb\uFFFD");
    LayoutJob job;
    job.append(std::string_view("x\xE4\xB8\xAD"), TextFormat{});
    job.append(std::string_view(""), TextFormat{});
    ASSERT_EQ(job.sections.size(), 2u);
    EXPECT_EQ(job.sections[0].end, 2u);
    EXPECT_EQ(job.sections[1].start, 2u);
    EXPECT_EQ(job.sections[1].end, 2u);
}

}  // namespace
}  // namespace vandrel::gui
