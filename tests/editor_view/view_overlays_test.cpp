// The sticky header, the hover and the input-method area as `Editor::show`
// runs them, headless, with the frame clock of `EditorFrames`.
#include <gtest/gtest.h>

#include <string>

#include "editor_view/painters.h"
#include "support/editor_frames.h"
#include "support/char_spans.h"

namespace vandrel::editor_view {
namespace {

using test::EditorFrames;

// A define over 40 lines with a let inside, a blank line, then another form.
std::string forms() {
    std::string s = "|(define (f x)\n  (let ([y 1])\n";
    for (int i = 0; i < 40; ++i) s += "    (+ x y)\n";
    s += "    y))\n\n(g)\n";
    for (int i = 0; i < 60; ++i) s += "\n";
    return s;
}

// Sets the offset directly and then runs a frame, because `sticky_line` is worked out while the
// editor is shown. After the call, `line` is the top row, provided the clamp leaves the offset
// alone.
void scroll_to(EditorFrames& f, std::uint64_t line) {
    f.editor.scroll.y = static_cast<float>(line) * f.editor.row_height;
    f.frame();
}

TEST(StickyHeader, ShowsTheOutermostFormAboveTheView) {
    EditorFrames f(forms());
    scroll_to(f, 10);
    EXPECT_EQ(f.editor.sticky_line, 0u);
    scroll_to(f, 1);
    EXPECT_EQ(f.editor.sticky_line, 0u);
    scroll_to(f, 0);
    EXPECT_EQ(f.editor.sticky_line, std::nullopt);
    scroll_to(f, 44);  // the blank line between the forms
    EXPECT_EQ(f.editor.sticky_line, std::nullopt);
    scroll_to(f, 45);  // the (g) line
    EXPECT_EQ(f.editor.sticky_line, std::nullopt);
}

TEST(StickyHeader, ClickJumpsToTheFormOnTheNextFrame) {
    EditorFrames f(forms());
    scroll_to(f, 10);
    const float rh = f.editor.row_height;
    // Half a row below the top of the area, so the point falls inside the header band and also
    // over the text row beneath it.
    const Vec2 header{f.editor.text_origin.x + 40, f.area.min.y + rh / 2};
    f.move_to(header);
    // The press merely records the line in `sticky_jump`. The caret starts at 0, so a press that
    // reached the text under the header would show up as a head other than 0.
    f.press();
    // The text under the header got no press.
    EXPECT_EQ(f.editor.buffer.primary_selection().head.value, 0u);
    EXPECT_EQ(f.editor.sticky_jump, 0u);
    f.release();
    f.frame();
    ASSERT_EQ(f.editor.buffer.selections.size(), 1u);
    EXPECT_EQ(f.editor.buffer.primary_selection().head.value, 0u);
    EXPECT_EQ(f.editor.buffer.primary_selection().anchor.value, 0u);
    EXPECT_EQ(f.editor.scroll.y, 0.0f);
    EXPECT_EQ(f.editor.sticky_line, std::nullopt);
}

TEST(StickyHeader, ClickOnAnotherFormsHeaderMovesTheCaretThere) {
    std::string text = "(a)\n|\n(define (g)\n";
    for (int i = 0; i < 60; ++i) text += "  (h)\n";
    text += "  1)\n";
    EditorFrames f(text);
    scroll_to(f, 20);
    EXPECT_EQ(f.editor.sticky_line, 2u);
    f.click({f.editor.text_origin.x + 40, f.area.min.y + f.editor.row_height / 2});
    f.frame();
    EXPECT_EQ(f.editor.buffer.primary_selection().head.value, 5u);
    EXPECT_EQ(f.editor.sticky_line, std::nullopt);
}

// Vertices of this colour drawn between the two heights.
int vertices_of(ImU32 colour, float y0, float y1) {
    int n = 0;
    const ImDrawData* dd = ImGui::GetDrawData();
    // ImGui has no draw data until a frame has been rendered; a null pointer skips the loop and
    // gives 0. Colours are compared as packed values, so a vertex with another alpha does not
    // count.
    for (int l = 0; dd && l < dd->CmdListsCount; ++l)
        for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
            if (v.col == colour && v.pos.y >= y0 && v.pos.y <= y1) ++n;
    return n;
}

TEST(StickyHeader, AMismatchedBracketKeepsTheErrorColour) {
    // The `]` at char 12 closes the `(` at 8, which makes it the mismatched token.
    std::string text = "|(define (f x]\n";
    for (int i = 0; i < 60; ++i) text += "  (+ x 1)\n";
    text += "  x)\n";
    EditorFrames f(text);
    f.theme.error = Color{250, 1, 2, 255};
    f.theme.editor_foreground = Color{1, 2, 250, 255};
    editor::Token mismatched;
    mismatched.mismatch = true;
    // Takes the colour from the same styling function a mismatched token goes through, then makes
    // sure it can't be confused with plain text before counting vertices.
    const ImU32 error = paint_color(token_style(mismatched, f.theme, false).color);
    ASSERT_NE(error, paint_color(f.theme.editor_foreground));
    scroll_to(f, 30);
    ASSERT_EQ(f.editor.sticky_line, 0u);
    EXPECT_GT(vertices_of(error, f.area.min.y, f.area.min.y + f.editor.row_height + 2), 0);
    // Nothing of that colour in the header band when the line is fine.
    const editor::Selection bracket{CharPos{12}, CharPos{13}};
    // One char replaces one char, so no line moves and the same header stays up.
    f.editor.buffer.replace_ranges(std::span(&bracket, 1), ")");
    f.frame();
    // Without this check, a header that had vanished would also give a count of zero.
    ASSERT_EQ(f.editor.sticky_line, 0u);
    EXPECT_EQ(vertices_of(error, f.area.min.y, f.area.min.y + f.editor.row_height + 2), 0);
}

// Nothing in these tests empties `requests`, so the result is a running total and the expectations
// compare totals, not new requests.
std::size_t hover_requests(const Editor& e) {
    std::size_t n = 0;
    for (const EditorRequest& r : e.requests)
        if (std::holds_alternative<EditorRequest::Hover>(r.value)) ++n;
    return n;
}

// Lets the clock run with the pointer still. The tests use 30 frames to get past the hover delay.
void rest(EditorFrames& f, int frames) {
    for (int i = 0; i < frames; ++i) f.frame();
}

TEST(Hover, DelayRestAndOneRequestPerSymbol) {
    EditorFrames f("|(foo 12 \"str\" bar)\n");
    // Both problems cover `foo`, chars 1 to 4, so the popup has two entries without any answer to
    // the hover request.
    f.editor.problems = {{std::nullopt, "bad foo", cspan(1, 4), editor::Severity::Error, editor::ProblemOrigin::Run}, {std::nullopt, "odd foo", cspan(1, 4), editor::Severity::Warning, editor::ProblemOrigin::Run}};
    f.move_to(f.at(0, 2));
    f.frame();
    ASSERT_TRUE(f.editor.hover_rest);
    const double since = f.editor.hover_rest->second;
    // A 2-point move keeps the rest; the repaint waits for the delay.
    f.move_to({f.at(0, 2).x + 2, f.at(0, 2).y});
    f.frame();
    EXPECT_EQ(f.editor.hover_rest->second, since);
    ASSERT_TRUE(f.ctx.repaint_deadline());
    EXPECT_NEAR(*f.ctx.repaint_deadline(), since + 0.46, 1e-6);
    EXPECT_TRUE(f.editor.hover_popup.empty());
    EXPECT_EQ(hover_requests(f.editor), 0u);
    // A 3-point move restarts it.
    f.move_to({f.at(0, 2).x + 5, f.at(0, 2).y});
    f.frame();
    // The pointer is now 3 points from its last position and 5 from where the rest began. A later
    // time stamp means the delay counts from the start again.
    EXPECT_GT(f.editor.hover_rest->second, since);

    rest(f, 30);
    ASSERT_EQ(f.editor.hover_popup.size(), 2u);
    EXPECT_EQ(f.editor.hover_popup[0].kind, editor::HoverTextKind::Error);
    EXPECT_EQ(f.editor.hover_popup[1].kind, editor::HoverTextKind::Warning);
    EXPECT_EQ(hover_requests(f.editor), 1u);
    rest(f, 5);
    EXPECT_EQ(hover_requests(f.editor), 1u);

    // Numbers and strings ask nothing; another symbol and back ask again.
    for (std::uint64_t col : {6u, 10u}) {
        // Column 6 is inside `12` (5 to 7) and column 10 inside the string (8 to 13). Column 16,
        // used below, is in `bar`.
        f.move_to(f.at(0, col));
        rest(f, 30);
        EXPECT_EQ(hover_requests(f.editor), 1u) << col;
    }
    f.move_to(f.at(0, 16));
    rest(f, 30);
    EXPECT_EQ(hover_requests(f.editor), 2u);
    f.move_to(f.at(0, 2));
    rest(f, 30);
    EXPECT_EQ(hover_requests(f.editor), 3u);
}

TEST(Hover, PopupBelowTheTokenWithDocumentationAndTexts) {
    EditorFrames f("|(foo bar)\n");
    editor::CheckOverlay o;
    // Both ranges contain the hovered char and carry the same text, which must give a single popup
    // entry.
    o.tooltips = {{cspan(1, 4), "imported from racket/base"}, {cspan(0, 9), "imported from racket/base"}};
    f.editor.check_overlay = o;
    f.editor.hover_info = editor::HoverInfo{cspan(1, 4), {"(foo x) -> any", "Does foo."}};
    f.move_to(f.at(0, 2));
    rest(f, 30);
    ASSERT_EQ(f.editor.hover_popup.size(), 1u) << "the same text once";
    ASSERT_TRUE(f.editor.hover_box);
    const editor::BoxF box = *f.editor.hover_box;
    // The box hangs from the start of `foo` at column 1, not from the pointer at column 2, with a
    // gap of 4 points under the row.
    EXPECT_FLOAT_EQ(box.x0, f.editor.column_x(0, 1));
    EXPECT_FLOAT_EQ(box.y0, f.editor.row_top(0) + f.editor.row_height + 4);
    EXPECT_LE(box.x1 - box.x0, 560 + 24);
    // Documentation for another position leaves the box smaller. New
    // contents are measured off the window for a frame, then placed.
    f.editor.hover_info->range.start = CharPos{5};
    f.frame();
    f.frame();
    ASSERT_TRUE(f.editor.hover_box);
    EXPECT_LT(f.editor.hover_box->y1 - f.editor.hover_box->y0, box.y1 - box.y0);
    // A long text wraps inside 560 points.
    f.editor.check_overlay->tooltips = {{cspan(1, 4), std::string(400, 'w')}};
    f.frame();
    f.frame();
    ASSERT_TRUE(f.editor.hover_box);
    EXPECT_LE(f.editor.hover_box->x1 - f.editor.hover_box->x0, 560 + 24 + 1);
    // The 400 letters have no space to break at, so a box this tall shows that the wrap also
    // breaks inside a word.
    EXPECT_GT(f.editor.hover_box->y1 - f.editor.hover_box->y0, 40);
}

// Each gate clears `hover_rest` itself, so a delay already running can't finish and open a popup
// behind the gate.
TEST(Hover, GatedByTheVimCommandLineAndTheStrip) {
    EditorFrames f("|(foo bar)\n");
    f.move_to(f.at(0, 2));
    f.frame();
    ASSERT_TRUE(f.editor.hover_rest);
    f.move_to({f.area.max.x - 5, f.at(0, 2).y});  // over the scrollbar strip
    f.frame();
    EXPECT_FALSE(f.editor.hover_rest);

    f.settings.vim_mode = true;
    f.move_to(f.at(0, 2));
    f.frame();
    ASSERT_TRUE(f.editor.hover_rest);
    f.type(":");
    f.frame();
    EXPECT_FALSE(f.editor.hover_rest);
    rest(f, 30);
    EXPECT_TRUE(f.editor.hover_popup.empty());

    // A pending leader sequence gates it too.
    f.key(gui::Key::Escape);
    // The rest comes back after Escape without a pointer move, so the gate is looked at in each
    // frame and not just when the pointer moves.
    rest(f, 2);
    ASSERT_TRUE(f.editor.hover_rest);
    f.type(" ");
    f.frame();
    EXPECT_FALSE(f.editor.hover_rest);
}

TEST(DefinitionUnderline, OnlySymbolsWhileCommandIsHeld) {
    EditorFrames f("|(foo 12 \"str\")\n");
    for (std::uint64_t col : {6u, 10u}) {
        f.move_to(f.at(0, col));
        f.frame({}, test::ctrl());
        EXPECT_FALSE(f.editor.definition_underline) << col;
        EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    }
    const float x0 = f.editor.column_x(0, 1), x1 = f.editor.column_x(0, 4);
    // One point left of `foo` lies over the bracket and one point right over the space, yet both
    // count as on the symbol. The underline spans the whole token, columns 1 to 4, wherever the
    // pointer is.
    for (float x : {x0 - 1, x0 + 3, x1 + 1}) {
        f.move_to({x, f.at(0, 1).y});
        f.frame({}, test::ctrl());
        ASSERT_TRUE(f.editor.definition_underline) << x;
        EXPECT_FLOAT_EQ(f.editor.definition_underline->first, x0);
        EXPECT_FLOAT_EQ(f.editor.definition_underline->second, x1);
    }
    // The modifier was passed for single frames, so a plain frame stands for letting go of the
    // key.
    f.frame();
    EXPECT_FALSE(f.editor.definition_underline);
}

TEST(BindingArrowsShown, FollowTheSettingAndTheHoveredToken) {
    EditorFrames f("|(let ([x 1]) (list x x x x x))\n");
    editor::CheckOverlay o;
    // Five arrows run from the binding `x` at char 7 to its five uses. Hovering the binding draws
    // all five, while hovering the use at 21 draws the one that ends there.
    for (std::uint64_t at : {19u, 21u, 23u, 25u, 27u}) o.arrows.push_back({cspan(7, 8), cspan(at, at + 1), editor::BindingArrow::Kind::Lexical});
    f.editor.check_overlay = o;
    f.move_to(f.at(0, 7));
    f.frame();
    EXPECT_EQ(f.editor.arrows_drawn, 0u);
    f.settings.show_binding_arrows = true;
    f.frame();
    EXPECT_EQ(f.editor.arrows_drawn, 5u);
    f.move_to(f.at(0, 21));
    f.frame();
    EXPECT_EQ(f.editor.arrows_drawn, 1u);
}

TEST(ImeArea, OnlyWhileFocusedAtThePrimaryCaret) {
    EditorFrames f("(fool x)\n(foo|)\n");
    f.frame();
    ASSERT_TRUE(f.ctx.ime_area());
    const auto a = *f.ctx.ime_area();
    EXPECT_FLOAT_EQ(a.x1 - a.x0, 2);
    EXPECT_FLOAT_EQ(a.y1 - a.y0, f.editor.row_height);
    EXPECT_FLOAT_EQ(a.x0, f.editor.column_x(1, 4));
    EXPECT_FLOAT_EQ(a.y0, f.editor.row_top(1));
    // The completion popup open changes nothing.
    f.key(gui::Key::Space, test::ctrl());
    ASSERT_TRUE(f.editor.completion);
    ASSERT_TRUE(f.ctx.ime_area());
    EXPECT_FLOAT_EQ(f.ctx.ime_area()->x0, f.editor.column_x(1, 4));
    EXPECT_FLOAT_EQ(f.ctx.ime_area()->x1 - f.ctx.ime_area()->x0, 2);
    f.ctx.focus().clear();
    // Puts in a default area as a marker. Finding it unchanged after the frame shows that an
    // editor without focus reports no area of its own.
    f.ctx.set_ime_area({});
    f.frame();
    EXPECT_EQ(f.ctx.ime_area(), (std::optional<gui::Context::ImeArea>{gui::Context::ImeArea{}}));
}

}  // namespace
}  // namespace vandrel::editor_view
