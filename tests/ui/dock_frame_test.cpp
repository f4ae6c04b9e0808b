// The dock frame drawn on a headless ImGui context with a test App: the
// empty dock, the shown tab, icon and labelled tabs, terminal tabs and
// their closing, focus, drags and the tab menu's moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_window.h"
#include "support/app_frames.h"
#include "terminal/session.h"
#include "ui/docks.h"
#include "widgets/widgets.h"
#include "support/char_spans.h"

namespace vandrel {
namespace {

using test::DrawnScene;
using test::packed;

// Drives one dock at a time through whole ImGui frames and judges it by the text and shapes it
// drew and by what changed in the App. A test sets the layout or terminals in app_, draws frames
// through dock_frame, settle or click, then reads last_, which holds just the newest frame. A
// change to app_ therefore shows in the has-style helpers only after another frame. Mouse position
// and button state persist between frames, so a press has to be released before the next click. A
// few tests at the end call the outline and problem functions directly, without drawing.
class DockFrame : public test::AppFrames {
protected:
    void SetUp() override {
        AppFrames::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
        app_ = make();
    }
    // One frame drawing only the dock on `side` in a `width` × 500 area at (10, 10).
    DrawnScene dock_frame(DockSide side, float width) {
        // The clock moves on by 1/60 s with each call, so time never stands still or runs back
        // between frames. The scene is kept in last_ as well as returned.
        return last_ = hosted_frame("dock-host", ImVec2(10, 10), ImVec2(width, 500), t_ += 1.0 / 60,
                                    [&] { show_dock(*app_, ctx_, side); });
    }
    // Two frames are drawn because fonts and glyphs asked for in the first are ready only in the
    // next; the scene worth reading is the second.
    DrawnScene settle(DockSide side, float width) {
        dock_frame(side, width);
        return dock_frame(side, width);
    }
    // The pointer rests for two frames before the press, since ImGui settles what is hovered from
    // windows it has already laid out. Press and release each need a frame of their own, or ImGui
    // would see no change of state. Buttons follow ImGui's numbering: 0 left, 1 right, 2 middle.
    // last_ ends up as the release frame, so a popup opened by the click may need one more.
    void click(DockSide side, float width, ImVec2 p, int button = 0) {
        mouse_ = p;
        dock_frame(side, width);
        dock_frame(side, width);
        down_[button] = true;
        dock_frame(side, width);
        down_[button] = false;
        dock_frame(side, width);
    }
    // Text drawn in the header band (the top 40 of the dock).
    bool header_has(std::u32string_view text) const {
        // The 10 is the y at which dock_frame places the dock. Text must end above the header's
        // lower edge to count here and start below it to count in body_has, so a run crossing that
        // edge counts in neither.
        for (const test::DrawnText& t : last_.texts_with(text))
            if (t.max.y < 10 + kDockHeaderHeight) return true;
        return false;
    }
    bool body_has(std::u32string_view text) const {
        for (const test::DrawnText& t : last_.texts_with(text))
            if (t.min.y > 10 + kDockHeaderHeight) return true;
        return false;
    }
    // Looks for the theme's open_fill colour, but only in shapes lying wholly inside the header
    // band; a body row filled with the same colour doesn't count as a selected tab.
    bool header_selected_fill() const {
        const UiColors ui = UiColors::from_theme(app_->themes.theme);
        for (const test::DrawnShape& s : last_.shapes_of(packed(ui.open_fill)))
            if (s.max.y < 10 + kDockHeaderHeight) return true;
        return false;
    }

    // Tests that need open documents replace this with a new App, so they set their layout after
    // doing so.
    std::unique_ptr<App> app_;
    double t_ = 1;
    DrawnScene last_;
};

TEST_F(DockFrame, AnEmptyDockDrawsOnlyEmptyPanel) {
    // Only the tabs are removed; the test draws the dock directly, whatever its open flag says.
    app_->layout.bottom.items.clear();
    settle(DockSide::Bottom, 600);
    EXPECT_TRUE(last_.has_text(U"Empty panel"));
    EXPECT_FALSE(last_.has_text(U"\uE145")) << "no New Terminal Here";
    const UiColors ui = UiColors::from_theme(app_->themes.theme);
    EXPECT_TRUE(last_.shapes_of(packed(ui.separator)).empty()) << "no header line";
}

TEST_F(DockFrame, ActiveBeyondTheTabsShowsTheFirstBodyAndNoSelectedTab) {
    app_->layout.right.items = {PanelKind::Stepper, PanelKind::Tests};
    // Index 9 is past the two tabs. The body falls back to item 0, Stepper, while the header marks
    // no tab, so the two are checked separately. With index 1 both agree on Tests.
    app_->layout.right.active = 9;
    settle(DockSide::Right, 600);
    EXPECT_TRUE(body_has(U"Stepper"));
    EXPECT_FALSE(body_has(U"Tests"));
    EXPECT_FALSE(header_selected_fill());
    app_->layout.right.active = 1;
    settle(DockSide::Right, 600);
    EXPECT_TRUE(body_has(U"Tests"));
    EXPECT_TRUE(header_selected_fill());
}

TEST_F(DockFrame, LeftDockUsesIconTabsAndHasNoNewTerminal) {
    // At 1200 wide there is ample room for labels, so the missing words show that the left dock
    // uses icons by choice and not for lack of space.
    settle(DockSide::Left, 1200);
    EXPECT_FALSE(header_has(U"Outline"));
    EXPECT_FALSE(header_has(U"Search"));
    EXPECT_TRUE(header_has(U"\uE8DE")) << "the Outline glyph";
    EXPECT_FALSE(last_.has_text(U"\uE145"));
    // The shown tab's glyph in the accent colour.
    bool accent = false;
    // The literal is searched for only while it is still the glyph of the Files panel; otherwise
    // the lookup turns to a question mark. One run in the accent colour is enough.
    for (const test::DrawnText& t : last_.texts_with(panel_glyph(PanelKind::Files) == "\uE2C7" ? U"\uE2C7" : U"?"))
        accent |= t.colour == packed(accent_color(app_->themes.theme));
    EXPECT_TRUE(accent);
}

TEST_F(DockFrame, CrowdedRightDockLabelsOnlyTheShownAndTerminalTabs) {
    // An entry with no session, id 42 and no focus pending. The dock's tab finds it by that id, so
    // the same number must be given to PanelKind::terminal.
    app_->terminals.push_back({nullptr, 42, false});
    app_->layout.right.items.push_back(PanelKind::terminal(42));
    app_->layout.right.active = 1;  // Stepper
    settle(DockSide::Right, 330);
    EXPECT_TRUE(header_has(U"Stepper"));
    // No room is left for the terminal's whole title: its tab is cut within
    // the strip, not drawn on past its end.
    EXPECT_FALSE(header_has(U"Terminal"));
    EXPECT_FALSE(header_has(U"Interactions"));
    EXPECT_FALSE(header_has(U"Tests"));
    EXPECT_TRUE(last_.has_text(U"\uE145")) << "New Terminal Here";
    // The same tabs with room to spare: now each label appears, including the terminal's, which
    // was cut at 330.
    settle(DockSide::Right, 1300);
    for (const char32_t* t : {U"Interactions", U"Stepper", U"Visualizer", U"Tests", U"Macro", U"Terminal"})
        EXPECT_TRUE(header_has(t)) << std::u32string(t).size();
}

TEST_F(DockFrame, OnlyTerminalTabsClose) {
    app_->terminals.push_back({nullptr, 42, false});
    app_->layout.bottom = {true, 260, {PanelKind::terminal(42)}, 0};
    // Two tabs, so a wrongly closed one would show as a size of 1.
    app_->layout.right.items = {PanelKind::Interactions, PanelKind::Stepper};
    settle(DockSide::Right, 800);
    // A middle click on another tab does nothing.
    const auto inter = last_.centre_of(U"Interactions");
    ASSERT_TRUE(inter);
    click(DockSide::Right, 800, *inter, 2);
    EXPECT_EQ(app_->layout.right.items.size(), 2u);
    // The terminal's tab, shown: a middle click ends it and closes the emptied dock.
    settle(DockSide::Bottom, 800);
    EXPECT_TRUE(last_.has_text(U"\uE5CD")) << "the close glyph of the shown terminal tab";
    const auto term = last_.centre_of(U"Terminal");
    ASSERT_TRUE(term);
    click(DockSide::Bottom, 800, *term, 2);
    // One middle click has three effects: the terminal entry goes, its tab goes, and the bottom
    // dock, now without tabs, closes.
    EXPECT_TRUE(app_->terminals.empty());
    EXPECT_TRUE(app_->layout.bottom.items.empty());
    EXPECT_FALSE(app_->layout.bottom.open);
}

TEST_F(DockFrame, ClickingATerminalTabAsksForItsFocus) {
    app_->terminals.push_back({nullptr, 7, false});
    // Added after the five default panels, the terminal gets index 5 of 6, which is the size minus
    // one checked after the click.
    app_->layout.right.items.push_back(PanelKind::terminal(7));
    settle(DockSide::Right, 1300);
    const auto term = last_.centre_of(U"Terminal");
    ASSERT_TRUE(term);
    mouse_ = *term;
    dock_frame(DockSide::Right, 1300);
    dock_frame(DockSide::Right, 1300);
    down_[0] = true;
    dock_frame(DockSide::Right, 1300);
    down_[0] = false;
    dock_frame(DockSide::Right, 1300);
    EXPECT_EQ(app_->layout.right.active, app_->layout.right.items.size() - 1);
    // The flag was false when the entry was made, so it can only have been set by the click.
    EXPECT_TRUE(app_->terminals[0].focus_pending);
}

TEST_F(DockFrame, DraggingADockTabChangesNothing) {
    settle(DockSide::Right, 1300);
    // A copy taken before the press, to compare the order of the tabs with afterwards.
    const Layout before = app_->layout;
    const auto tests = last_.centre_of(U"Tests");
    ASSERT_TRUE(tests);
    mouse_ = *tests;
    dock_frame(DockSide::Right, 1300);
    down_[0] = true;
    dock_frame(DockSide::Right, 1300);
    // Each offset is from the tab's starting centre, not from the previous step: a small move, a
    // longer one to the right, then one well to the left, all with the button held down.
    for (float dx : {10.0f, 60.0f, -200.0f}) {
        mouse_ = ImVec2(tests->x + dx, tests->y);
        dock_frame(DockSide::Right, 1300);
    }
    down_[0] = false;
    dock_frame(DockSide::Right, 1300);
    // Only the tabs and their order are compared; which tab is active is left out, as a press may
    // select one.
    EXPECT_EQ(app_->layout.right.items, before.right.items);
}

TEST_F(DockFrame, MoveToBottomFromTheTabMenu) {
    app_->layout.right.active = 4;  // Macros, the last
    settle(DockSide::Right, 1300);
    const auto macros = last_.centre_of(U"Macro Stepper");
    ASSERT_TRUE(macros);
    // A right click opens the tab's menu. The extra frame after it lets the menu's items be drawn,
    // so that the next lookup can find them.
    click(DockSide::Right, 1300, *macros, 1);
    dock_frame(DockSide::Right, 1300);
    const auto item = last_.centre_of(U"Move to Bottom Panel");
    ASSERT_TRUE(item);
    click(DockSide::Right, 1300, *item);
    const DockState& bottom = app_->layout.bottom;
    ASSERT_FALSE(bottom.items.empty());
    EXPECT_EQ(bottom.items.back(), PanelKind(PanelKind::Macros));
    EXPECT_EQ(bottom.active, bottom.items.size() - 1);
    EXPECT_TRUE(bottom.open);
    // Macros was index 4 of 5. Once it has left, the valid indices are 0 to 3, so the active index
    // has to be brought back into range.
    EXPECT_LT(app_->layout.right.active, app_->layout.right.items.size());
}

// ---------------------------------------------------------------------------
// Outline and Problems
// ---------------------------------------------------------------------------

TEST_F(DockFrame, CurrentOutlineItem) {
    // The outline is a, test, b, c, d, at indices 0 to 4, with b and c one level deeper inside the
    // submodule.
    const std::string text = "(define a 1)\n(module+ test\n  (define b 2)\n  (define c 3))\n(define d 4)\n";
    editor_view::Editor ed = editor_view::Editor::make(text, 1);
    const auto items = ed.buffer.outline();
    ASSERT_EQ(items->size(), 5u);
    EXPECT_EQ(current_outline_item(*items, 0), 0u);
    // Without a, the first item left starts at offset 13, so a caret at 0 has no item at or before
    // it.
    const std::vector<editor::OutlineItem> later(items->begin() + 1, items->end());
    EXPECT_EQ(current_outline_item(later, 0), std::nullopt) << "the caret before the first definition";
    // Inside the submodule, after c's start: c, an indented item.
    const std::size_t in_c = text.find("(define c") + 5;
    // The form of c starts at 44, which puts the caret at 49. The enclosing submodule also
    // contains it, but the latest item starting before the caret wins.
    const auto current = current_outline_item(*items, in_c);
    ASSERT_TRUE(current);
    EXPECT_EQ((*items)[*current].name, "c");
    EXPECT_EQ((*items)[*current].depth, 1u);
    // Past the end of the last item still takes it.
    EXPECT_EQ(current_outline_item(*items, text.size()), 4u);
}

TEST_F(DockFrame, OutlineClickPutsTheCaretOnTheName) {
    const std::string text = "(define (f x) x)\n(define (g y) y)\n";
    app_ = make({file("o.rkt", text)});
    app_->layout.left.active = 1;  // Outline
    Document& doc = *app_->docs.documents[0];
    // Both the focus request and the caret are put into a known state first, so the values checked
    // at the end must come from the click.
    doc.definitions.focus_request = false;
    doc.definitions.buffer.set_selections(editor::SelectionSet::single(CharPos{0}, CharPos{0}));
    settle(DockSide::Left, 300);
    ASSERT_TRUE(body_has(U"f") && body_has(U"g"));
    // The first row is current (its fill); rows are 28 high below the header and the padding.
    const float first_row = 10 + kDockHeaderHeight + 6;
    // Adding 28 skips the first row and 14 reaches the middle of the second, which is g. The x of
    // 150 is well inside the 300 wide dock.
    click(DockSide::Left, 300, ImVec2(150, first_row + 28 + 14));
    // The second line starts at 17 and its "(g" at 25, so the name is at 26. Anchor and head both
    // land there: a bare caret, not a selected name.
    const std::size_t g = text.find("(g") + 1;
    const editor::Selection sel = doc.definitions.buffer.primary_selection();
    EXPECT_EQ(sel.anchor.value, g);
    EXPECT_EQ(sel.head.value, g);
    EXPECT_TRUE(doc.definitions.focus_request);
}

TEST_F(DockFrame, ProblemRowsAcrossDocuments) {
    app_ = make({file("p1.rkt", "(car '())\n(cdr 1)\n"), file("p2.rkt", "\n\n(x)\n")});
    editor_view::Editor& one = app_->docs.documents[0]->definitions;
    editor_view::Editor& two = app_->docs.documents[1]->definitions;
    // Both problems cover 10 to 17, the whole of "(cdr 1)", and differ in origin. With the edit
    // position at 12, the check syntax one is held back and the run one is still listed.
    one.problems = {{std::nullopt, "held check\nmore", cspan(10, 17), editor::Severity::Error, editor::ProblemOrigin::CheckSyntax}, {std::nullopt, "run one\r\nsecond", cspan(10, 17), editor::Severity::Warning, editor::ProblemOrigin::Run}};
    one.edit_pos = 12;
    two.problems = {{std::nullopt, "in two", cspan(2, 5), editor::Severity::Error, editor::ProblemOrigin::Run}};
    // The second document is active, which shows that rows keep document order, p1 before p2, and
    // that the later click on p1's row has to switch documents.
    app_->docs.active_document = 1;
    const std::vector<ProblemRow> rows = problem_rows(*app_);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].file, "p1.rkt");
    EXPECT_EQ(rows[0].message, "run one");
    // Rows count lines from 0: offset 10 follows one line break, giving 1, which is drawn as
    // p1.rkt:2. In p2, offset 2 follows two breaks, giving 2, drawn as p2.rkt:3.
    EXPECT_EQ(rows[0].line, 1u);
    EXPECT_EQ(rows[0].severity, editor::Severity::Warning);
    EXPECT_EQ(rows[1].file, "p2.rkt");
    EXPECT_EQ(rows[1].line, 2u);
    one.edit_pos.reset();
    EXPECT_EQ(problem_rows(*app_).size(), 3u) << "not held any more";
    // Set again so that the drawn list below leaves the check syntax problem out once more.
    one.edit_pos = 12;

    // Drawn: the first line and the location counted from 1; a click selects in the other document.
    app_->layout.bottom = {true, 260, {PanelKind::Problems}, 0};
    settle(DockSide::Bottom, 800);
    EXPECT_TRUE(body_has(U"run one"));
    EXPECT_FALSE(last_.has_text(U"second"));
    EXPECT_FALSE(last_.has_text(U"held check"));
    EXPECT_TRUE(body_has(U"p1.rkt:2"));
    EXPECT_TRUE(body_has(U"p2.rkt:3"));
    const auto row = last_.centre_of(U"run one");
    ASSERT_TRUE(row);
    click(DockSide::Bottom, 800, *row);
    EXPECT_EQ(app_->docs.active_document, 0u);
    const editor::Selection sel = one.buffer.primary_selection();
    EXPECT_EQ(sel.start().value, 10u);
    EXPECT_EQ(sel.end().value, 17u);
    EXPECT_TRUE(one.focus_request);
    // A Windows line ending is cut before its carriage return, and text without a line break comes
    // back whole.
    EXPECT_EQ(first_line("a\r\nb"), "a");
    EXPECT_EQ(first_line("plain"), "plain");
}

TEST_F(DockFrame, EmptyOutlineAndProblems) {
    // This App has no documents, so both panels must cope with having nothing to list.
    app_->layout.left.active = 1;
    settle(DockSide::Left, 300);
    EXPECT_TRUE(body_has(U"No file open"));
    app_->layout.bottom = {true, 260, {PanelKind::Problems}, 0};
    settle(DockSide::Bottom, 800);
    EXPECT_TRUE(body_has(U"No problems"));
}

// A header button only reports its request (the shell carries it out), and
// each button reports its own.
TEST_F(DockFrame, HeaderButtonsReportTheirOwnRequest) {
    std::filesystem::create_directories(root_ / "proj");
    app_->open_folder(root_ / "proj");
    app_->layout.left = {true, 300, {PanelKind::Files}, 0};
    app_->layout.right = {true, 300, {PanelKind::Interactions}, 0};
    // What a header reported: the dock's New Terminal, a panel button's command, or nothing.
    auto requests = [](const DockResult& r) {
        std::vector<std::string> out;
        if (r.new_terminal) out.emplace_back("new terminal");
        if (r.command) out.emplace_back(r.command->name);
        return out;
    };
    struct Case {
        DockSide side;
        std::u32string glyph;
        const char* request;
    };
    const Case cases[] = {
        {DockSide::Right, U"\uE145", "new terminal"},     {DockSide::Right, U"\uF0FF", "ClearInteractions"},
        {DockSide::Left, U"\uE5D6", "CollapseAllFolders"}, {DockSide::Left, U"\uE5D5", "RefreshFolder"},
        {DockSide::Left, U"\uE2CC", "NewFolder"},          {DockSide::Left, U"\uE89C", "NewFile"},
    };
    for (const Case& c : cases) {
        DockResult asked;
        auto frame = [&] {
            // Draws the header alone and keeps its result, whereas show_dock would also act on a
            // New Terminal request.
            last_ = hosted_frame("dock-host", ImVec2(10, 10), ImVec2(300, 500), t_ += 1.0 / 60,
                                 [&] { asked = show_dock_header(*app_, ctx_, c.side); });
            return requests(asked);
        };
        frame();
        frame();
        const auto at = last_.centre_of(c.glyph);
        ASSERT_TRUE(at) << c.request;
        mouse_ = *at;
        frame();
        down_[0] = true;
        frame();
        down_[0] = false;
        // The button was let go just before this frame, so this is the one in which ImGui sees the
        // release and the header reports the click.
        EXPECT_EQ(frame(), std::vector<std::string>{c.request}) << c.request;
        ASSERT_TRUE(asked.shown);
        EXPECT_EQ(*asked.shown, app_->layout.dock(c.side).items[0]);
    }
    // Nothing was carried out.
    EXPECT_TRUE(app_->terminals.empty());
    EXPECT_FALSE(app_->modal.is_open());
    // A New Terminal request that was carried out would have added a second tab here.
    EXPECT_EQ(app_->layout.right.items.size(), 1u);
}

}  // namespace
}  // namespace vandrel
