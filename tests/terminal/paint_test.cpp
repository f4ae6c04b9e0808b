// Snapshots, row building and colour resolution on hand-made grids.
#include "terminal/paint.h"

#include <gtest/gtest.h>

#include "support/headless_imgui.h"
#include "terminal/grid.h"
#include "terminal/listener.h"

namespace vandrel::terminal {
namespace {

// Turns hand-made cells into painted rows and checks them at two stages: the PaintCells that
// build_snapshot yields, and the text runs, backgrounds and boxes that build_row makes of them.
// Most cells pass through the fixture's row_of, which wraps them in a one-line view and resolves
// their colours against the palette built here. Colour resolution and row keys are also called
// directly, and one test feeds a real Grid instead. Many expected colours are read from this
// palette or worked out from it, so changing a slot can shift several tests.
TerminalPalette test_palette() {
    TerminalPalette p{};
    // Gives each slot its own colour, so that reading the wrong slot shows: slot 3 is (3, 103, 7).
    // The named slots below overwrite this and must stay after the loop.
    for (int i = 0; i < 28; ++i) p[i] = rgb(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i), 7);
    p[1] = rgb(200, 0, 0);        // red
    p[2] = rgb(0, 200, 0);        // green
    p[kSlotDim + 1] = rgb(100, 0, 0);
    p[kSlotBackground] = rgb(10, 10, 10);
    p[kSlotForeground] = rgb(220, 220, 220);
    p[kSlotDimForeground] = rgb(110, 110, 110);
    return p;
}

// The background keeps the Cell's default; a test that needs one sets bg afterwards.
Cell cell(char32_t ch, CellColor fg = {}, std::uint16_t flags = 0) {
    Cell c;
    c.ch = ch;
    c.fg = fg;
    c.flags = flags;
    return c;
}

RenderableView view_of(std::vector<std::vector<Cell>> rows) {
    RenderableView v;
    for (auto& r : rows) {
        // The size is read before the next line moves the row away. Each row overwrites columns,
        // so the last one decides and all rows should have the same length.
        v.columns = static_cast<std::int32_t>(r.size());
        v.lines.push_back(Line{std::move(r), {}});
    }
    v.screen_lines = static_cast<std::int32_t>(v.lines.size());
    return v;
}

class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        imgui_.bake({{gui::kMonospace, 15}});
        // Fixed by hand rather than measured, so a run starting in column n is expected at x = 9 *
        // n.
        ctx_.cell_width = 9;
    }
    std::vector<PaintCell> row_of(std::vector<Cell> cells, Color selection = {}) {
        // Taken in a statement of its own: inside the call below, the order of evaluating
        // arguments is open, and the vector could already be moved from.
        const unsigned n = static_cast<unsigned>(cells.size());
        return build_snapshot(view_of({std::move(cells)}), palette_, selection, 1, n).rows[0];
    }

    test::HeadlessImGui imgui_;
    TerminalPalette palette_ = test_palette();
    RunLayoutContext ctx_;
};

TEST_F(PaintTest, PlainSpacesBuildNothing) {
    const CachedRow row = build_row(ctx_, row_of(std::vector<Cell>(10, cell(U' '))));
    EXPECT_TRUE(row.texts.empty());
    EXPECT_TRUE(row.backgrounds.empty());
    EXPECT_TRUE(row.boxes.empty());
}

TEST_F(PaintTest, UnderlinedSpacesKeepTheirRun) {
    std::vector<Cell> cells = {cell(U'a', {}, kUnderline), cell(U' ', {}, kUnderline), cell(U' ', {}, kUnderline),
                               cell(U' ')};
    const CachedRow row = build_row(ctx_, row_of(cells));
    ASSERT_EQ(row.texts.size(), 1u);
    // Trailing spaces are trimmed only up to the last underlined one, since the line under them is
    // visible. Of four cells three remain; the plain space goes.
    EXPECT_EQ(row.texts[0].text, U"a  ");
    const gui::Galley& g = *row.texts[0].galley;
    EXPECT_NEAR(g.width, 3 * g.glyphs[0].advance, 0.01);
    EXPECT_NE(g.styles[0].underline.a, 0);
}

TEST_F(PaintTest, RunsSplitByColourAndJoinedBySpaces) {
    const CellColor red = CellColor::indexed(1), green = CellColor::indexed(2);
    const CachedRow row = build_row(
        ctx_, row_of({cell(U'a', red), cell(U'b', red), cell(U' '), cell(U'c', green), cell(U'd', green), cell(U' ')}));
    ASSERT_EQ(row.texts.size(), 2u);
    EXPECT_EQ(row.texts[0].text, U"ab");  // took the space, then lost it to the trim
    EXPECT_EQ(row.texts[0].x, 0);
    EXPECT_EQ(row.texts[1].text, U"cd");
    // The position comes from the column of 'c', which is 3, and not from the two characters left
    // in the run before it.
    EXPECT_EQ(row.texts[1].x, 3 * 9);
    EXPECT_EQ(row.texts[0].galley->styles[0].color, std::optional<Color>(palette_[1]));
}

TEST_F(PaintTest, WideCharactersStandAlone) {
    const CachedRow row = build_row(
        ctx_, row_of({cell(U'x'), cell(U'中', {}, kWide), cell(U' ', {}, kSpacer), cell(U'y'), cell(U'┌')}));
    ASSERT_EQ(row.texts.size(), 3u);
    EXPECT_EQ(row.texts[0].text, U"x");
    EXPECT_EQ(row.texts[1].text, U"中");
    // The wide character starts in column 1 and its spacer holds column 2 without giving any text,
    // so 'y' falls in column 3, at 27.
    EXPECT_EQ(row.texts[1].x, 9);
    EXPECT_EQ(row.texts[2].text, U"y");
    EXPECT_EQ(row.texts[2].x, 27);
    // A box-drawing character goes to the boxes, recorded by column instead of x, and is missing
    // from the texts.
    ASSERT_EQ(row.boxes.size(), 1u);
    EXPECT_EQ(row.boxes[0].column, 4u);
}

TEST_F(PaintTest, BackgroundsMerge) {
    Cell a = cell(U'a'), b = cell(U'b'), c = cell(U'c'), d = cell(U'd');
    a.bg = b.bg = d.bg = CellColor::indexed(1);
    // Columns 0 and 1 share a colour and become one span from 0 to 2 * 9 = 18. The bare 'c' ends
    // it, so 'd' opens a second span at 27 in spite of the equal colour.
    const CachedRow row = build_row(ctx_, row_of({a, b, c, d}));
    ASSERT_EQ(row.backgrounds.size(), 2u);
    EXPECT_EQ(row.backgrounds[0].x0, 0);
    EXPECT_EQ(row.backgrounds[0].x1, 18);
    EXPECT_EQ(row.backgrounds[1].x0, 27);
}

TEST_F(PaintTest, CellColours) {
    const auto inverse = row_of({cell(U'a', {}, kInverse)})[0];
    EXPECT_EQ(inverse.fg, palette_[kSlotBackground]);
    EXPECT_EQ(inverse.bg, std::optional<Color>(palette_[kSlotForeground]));

    // Dimming takes one of three ways: colour 1 has a dim slot of its own, 196 has none and is
    // mixed with the background, and the default foreground has its separate dim slot.
    EXPECT_EQ(row_of({cell(U'a', CellColor::indexed(1), kDim)})[0].fg, palette_[kSlotDim + 1]);
    EXPECT_EQ(row_of({cell(U'a', CellColor::indexed(196), kDim)})[0].fg,
              mix_colors(rgb(255, 0, 0), palette_[kSlotBackground], 0.4f));
    EXPECT_EQ(row_of({cell(U'a', {}, kDim)})[0].fg, palette_[kSlotDimForeground]);

    // Hidden text stays in the row but is drawn in the background colour; its own red is ignored.
    const auto hidden = row_of({cell(U's', CellColor::indexed(1), kHidden)})[0];
    EXPECT_EQ(hidden.fg, palette_[kSlotBackground]);
    EXPECT_FALSE(hidden.bg);

    // The program's background override gives every cell a background.
    RenderableView v = view_of({{cell(U'a')}});
    v.color_overrides[kBackgroundIndex] = Rgb{1, 2, 3};
    EXPECT_EQ(build_snapshot(v, palette_, {}, 1, 1).rows[0][0].bg, std::optional<Color>(rgb(1, 2, 3)));

    // A tab stored in a cell leaves the snapshot as a space, so the text layout gets no tab from
    // it.
    const auto tab = row_of({cell(U'\t')})[0];
    EXPECT_EQ(tab.ch, U' ');
}

TEST_F(PaintTest, SelectionBlendsWithAtLeast70) {
    RenderableView v = view_of({{cell(U'a'), cell(U'b')}});
    // Both ends belong to the range, so equal ends select exactly one cell: column 1, the 'b'.
    v.selection = SelectionRange{{0, 1}, {0, 1}, false};
    const Color selection{0, 0, 0, 0};  // alpha 0: taken as stored, raised to 70
    const auto row = build_snapshot(v, palette_, selection, 1, 2).rows[0];
    EXPECT_FALSE(row[0].bg);
    // The selection's zero channels add nothing, which leaves the background's 10 scaled by 1 -
    // 70/255, about 0.725: 7.25, rounded to 7.
    const auto expect = static_cast<std::uint8_t>(std::round(10 * (1 - 70 / 255.0)));
    EXPECT_EQ(row[1].bg, std::optional<Color>(Color{expect, expect, expect, 255}));
}

TEST_F(PaintTest, ColourResolution) {
    const std::map<unsigned, Rgb> none;
    struct Case {
        // Wider than the index needs, because a uint8_t would print as a character in the failure
        // message.
        unsigned index;
        Color expected;
    };
    // From 16 on, the colour is computed: 67 - 16 = 51 = 1 * 36 + 2 * 6 + 3, and steps 1, 2, 3 of
    // the cube are 95, 135, 175. Greys start at 232 with 8 and rise by 10, so 255 gives 238. Index
    // 3 is still read from the palette.
    for (const Case& c : {Case{16, rgb(0, 0, 0)}, Case{196, rgb(255, 0, 0)}, Case{231, rgb(255, 255, 255)},
                          Case{232, rgb(8, 8, 8)}, Case{255, rgb(238, 238, 238)}, Case{67, rgb(95, 135, 175)},
                          Case{3, palette_[3]}}) {
        EXPECT_EQ(terminal_color_rgba(palette_, none, CellColor::indexed(static_cast<std::uint8_t>(c.index)),
                                      ColorRole::Foreground),
                  c.expected)
            << c.index;
    }
    // Overrides win over both the computed colours and the palette. The one for the default
    // foreground applies to that role alone, so the default background still comes from its slot.
    const std::map<unsigned, Rgb> overrides = {{196, Rgb{1, 2, 3}}, {kForegroundIndex, Rgb{4, 5, 6}}};
    EXPECT_EQ(terminal_color_rgba(palette_, overrides, CellColor::indexed(196), ColorRole::Foreground), rgb(1, 2, 3));
    EXPECT_EQ(terminal_color_rgba(palette_, overrides, {}, ColorRole::Foreground), rgb(4, 5, 6));
    EXPECT_EQ(terminal_color_rgba(palette_, overrides, {}, ColorRole::Background), palette_[kSlotBackground]);
    EXPECT_EQ(terminal_color_rgba(palette_, none, CellColor::direct({9, 8, 7}), ColorRole::Foreground), rgb(9, 8, 7));
}

// "xa\u0301y o\u0308 n\u0303" as a program writes it: each mark is laid
// out with its base, in the base's cell, taking no cell of its own; a row
// with a mark is painted anew, not taken for the row without it.
TEST_F(PaintTest, CombiningMarksAreLaidOutOnTheirCell) {
    auto state = std::make_shared<TerminalListenerState>();
    Grid grid(2, 20, TerminalListener(state));
    grid.feed("xa\u0301y o\u0308 n\u0303");
    const Snapshot snap = build_snapshot(grid.view(), palette_, {}, 2, 20);
    const CachedRow row = build_row(ctx_, snap.rows[0]);
    struct Want {
        std::u32string text;
        float x;
    };
    // Only bases count as columns: x 0, a 1, y 2, space 3, o 4, space 5, n 6. That puts o at 4 * 9
    // = 36 and n at 6 * 9 = 54.
    const std::vector<Want> want{{U"x", 0}, {U"a\u0301", 9}, {U"y", 18}, {U"o\u0308", 36}, {U"n\u0303", 54}};
    ASSERT_EQ(row.texts.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(row.texts[i].text, want[i].text);
        EXPECT_EQ(row.texts[i].x, want[i].x);
        const gui::Galley& g = *row.texts[i].galley;
        if (g.glyphs.size() == 2) {
            // A mark that advanced would push the run beyond its single cell.
            EXPECT_EQ(g.glyphs[1].advance, 0);
            EXPECT_EQ(g.glyphs[1].kind, gui::GlyphKind::Normal);
        }
    }
    std::vector<PaintCell> bare = snap.rows[0];
    // Cell 1 holds the 'a'. Its marks are the sole difference between the two rows, so unequal
    // keys show that the marks are part of the key.
    bare[1].marks.clear();
    EXPECT_NE(row_key(15, 1, bare), row_key(15, 1, snap.rows[0]));
}

TEST_F(PaintTest, RowKeysFollowEveryField) {
    std::vector<PaintCell> base = row_of({cell(U'a'), cell(U'b')});
    const std::uint64_t key = row_key(15, 1, base);
    // A row built afresh from equal cells must give the same key, or an unchanged row would miss
    // the cache.
    EXPECT_EQ(row_key(15, 1, row_of({cell(U'a'), cell(U'b')})), key);
    EXPECT_NE(row_key(16, 1, base), key);
    EXPECT_NE(row_key(15, 2, base), key);
    auto changed = base;
    changed[1].italic = true;
    EXPECT_NE(row_key(15, 1, changed), key);
    // Starts again from base, so that each comparison differs from it in one field.
    changed = base;
    // The cell had no background; this sets one.
    changed[0].bg = changed[0].fg;
    EXPECT_NE(row_key(15, 1, changed), key);
}

}  // namespace
}  // namespace vandrel::terminal
