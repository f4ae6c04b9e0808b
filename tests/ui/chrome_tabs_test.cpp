// The editor tab strip and the editor area, drawn by the App on a headless
// ImGui context: dragging tabs, clicks and closes, the problem counter, the
// editor font and the request queue.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "workbench/window_layout.h"
#include "support/app_frames.h"
#include "support/workbench_geometry.h"
#include "ui/chrome.h"
#include "widgets/widgets.h"
#include "support/char_spans.h"

namespace vandrel {
namespace {

using test::DrawnScene;
using test::packed;

// The tests find a tab by its drawn label, steer the pointer there and draw frames, then check
// both the documents and the scene of the last frame. The window is 1400 by 900; the strip covers
// y 46 to 86 and the status bar the lowest 32.
class TabStrip : public test::WorkbenchFrames {
protected:
    std::unique_ptr<App> three_tabs() {
        auto app = make({file("a.rkt", "#lang racket\n"), file("b.rkt", "#lang racket\n"), file("c.rkt", "#lang racket\n")});
        step(*app);
        step(*app);
        return app;
    }
    ImVec2 tab(std::u32string_view label) const {
        // Limited to the strip because a file's name is drawn elsewhere too, as in the status
        // bar's breadcrumb. A missing label is recorded as a failure and gives the corner (0, 0),
        // so the test runs on with a useless position instead of crashing.
        const auto found = last_.centre_of(label, ImVec4(0, 46, 1400, 46 + 40));  // the strip
        EXPECT_TRUE(found);
        return found.value_or(ImVec2());
    }
    std::vector<std::string> names(const App& app) const {
        std::vector<std::string> out;
        for (const auto& d : app.docs.documents) out.push_back(d->display_name());
        return out;
    }
    // The insertion marker: a 2-wide shape in the accent colour in the strip.
    std::vector<test::DrawnShape> markers(const App& app) const {
        // Colour alone is not enough, as other things may use the accent. Only narrow shapes, up
        // to 5 wide and over 8 tall, that begin above the strip's lower edge are kept.
        std::vector<test::DrawnShape> out;
        for (const test::DrawnShape& s : last_.shapes_of(packed(accent_color(app.themes.theme))))
            if (s.width() <= 5 && s.height() > 8 && s.min.y < 46 + 40) out.push_back(s);
        return out;
    }
};

TEST_F(TabStrip, DraggingTheFirstTabPastTheThirdMovesItToTheEnd) {
    auto app = three_tabs();
    // b is active, not the dragged tab, so the move has to change the active index from 1 to 0 to
    // stay on the same document.
    app->docs.active_document = 1;
    const ImVec2 a = tab(U"a.rkt"), c = tab(U"c.rkt");
    move(*app, a);
    down_[0] = true;
    step(*app);
    // A short move with the button down comes first, then the long one to 30 right of the centre
    // of c's label, which is past the last tab's middle.
    move(*app, ImVec2(a.x + 10, a.y));
    move(*app, ImVec2(c.x + 30, a.y));
    move(*app, ImVec2(c.x + 31, a.y));
    // The marker stands 1 right of the last tab while dragging.
    const auto m = markers(*app);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_GT(m[0].centre().x, tab(U"c.rkt").x + 20) << "right of the last tab's label";
    down_[0] = false;
    step(*app);
    EXPECT_EQ(names(*app), (std::vector<std::string>{"b.rkt", "c.rkt", "a.rkt"}));
    EXPECT_EQ(app->docs.documents[app->docs.active_document]->display_name(), "b.rkt") << "the same document stays active";
}

TEST_F(TabStrip, DroppingOnItsOwnSlotsChangesNothing) {
    auto app = three_tabs();
    const ImVec2 b = tab(U"b.rkt"), c = tab(U"c.rkt");
    // Tab 1 stays put both in the gap before itself and in the gap after itself, so neither drop
    // shows a marker. As the order never changes, the positions taken before the loop hold for
    // both rounds.
    for (float to : {b.x - 20, c.x - 5}) {  // slot 1 (its own) and slot 2 (just right of it)
        move(*app, b);
        down_[0] = true;
        step(*app);
        move(*app, ImVec2(b.x + 8, b.y));
        move(*app, ImVec2(to, b.y));
        EXPECT_TRUE(markers(*app).empty()) << to;
        down_[0] = false;
        step(*app);
        EXPECT_EQ(names(*app), (std::vector<std::string>{"a.rkt", "b.rkt", "c.rkt"})) << to;
    }
}

TEST_F(TabStrip, MovesKeepTheActiveDocument) {
    // A slot is a gap between tabs, counted before the move: with four tabs slot 0 is in front of
    // the first and slot 4 behind the last.
    struct Case {
        std::size_t from, slot, active;
    };
    const Case cases[] = {{0, 3, 0}, {0, 3, 1}, {0, 3, 2}, {2, 0, 2}, {2, 0, 0}, {1, 3, 2}, {3, 1, 2}, {1, 1, 1}, {1, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " → " << c.slot << ", active " << c.active);
        DocumentSet set;
        for (const char* n : {"a", "b", "c", "d"}) add_document(set, std::filesystem::path(n), "");
        set.active_document = c.active;
        // The move shifts indices, so both documents are remembered by id.
        const std::uint64_t active_id = set.documents[c.active]->doc_id;
        const std::uint64_t moved_id = set.documents[c.from]->doc_id;
        const bool moved = move_document_to_slot(set.documents, set.active_document, c.from, c.slot);
        EXPECT_EQ(moved, !slot_is_noop(c.from, c.slot));
        EXPECT_EQ(set.documents[set.active_document]->doc_id, active_id);
        if (moved) {
            // Taking a tab out from the left of the slot moves the slot down by one. From 0 to
            // slot 3, a b c d becomes b c a d and a stands at 2; from 2 to slot 0, c stands at 0.
            const std::size_t at = c.from < c.slot ? c.slot - 1 : c.slot;
            EXPECT_EQ(set.documents[at]->doc_id, moved_id);
        }
    }
    // An active index outside the list stays as it is.
    DocumentSet set;
    for (const char* n : {"a", "b", "c"}) add_document(set, std::filesystem::path(n), "");
    set.active_document = 9;
    // Slot 3 of three tabs is the very end, and the move itself still succeeds.
    EXPECT_TRUE(move_document_to_slot(set.documents, set.active_document, 0, 3));
    EXPECT_EQ(set.active_document, 9u);
    // A source index outside the list moves nothing.
    EXPECT_FALSE(move_document_to_slot(set.documents, set.active_document, 5, 0));
    EXPECT_EQ(insertion_slot({}, 10), 0u);
}

TEST_F(TabStrip, MiddleClickClosesAnInactiveTabWithoutActivatingIt) {
    auto app = three_tabs();
    app->docs.active_document = 0;
    step(*app);
    // Button 2 is ImGui's middle button.
    click(*app, tab(U"c.rkt"), 2);
    EXPECT_EQ(names(*app), (std::vector<std::string>{"a.rkt", "b.rkt"}));
    EXPECT_EQ(app->docs.active_document, 0u);
    // A plain click activates and asks for the keyboard.
    click(*app, tab(U"b.rkt"));
    EXPECT_EQ(app->docs.active_document, 1u);
}

TEST_F(TabStrip, ClosingAModifiedTabAsksFirst) {
    auto app = three_tabs();
    // The typed text makes b modified, so the same middle click that closed a tab above only opens
    // the question here. The modal names the document by id, and all three stay open until it is
    // answered.
    test::type_at_end(*app->docs.documents[1], "(x)");
    click(*app, tab(U"b.rkt"), 2);
    ASSERT_TRUE(app->modal.is<CloseTabModal>());
    EXPECT_EQ(app->modal.get<CloseTabModal>()->doc_id, app->docs.documents[1]->doc_id);
    EXPECT_EQ(app->docs.documents.size(), 3u);
}

TEST_F(TabStrip, UntitledTabsHaveNoTooltip) {
    auto app = three_tabs();
    new_untitled_document(*app);
    step(*app);
    step(*app);
    move(*app, tab(U"a.rkt"));
    move(*app, ImVec2(tab(U"a.rkt").x + 1, tab(U"a.rkt").y));
    for (int i = 0; i < 24; ++i) step(*app);  // tooltips wait until the pointer has rested
    auto above_status = [&](std::u32string_view t) {
        // Adds 1 for each text that lies fully between the title bar and the status bar, which
        // leaves out the breadcrumb.
        std::size_t n = 0;
        // Below the title bar, whose project tab is "Untitled" too.
        for (const test::DrawnText& d : last_.texts_with(t)) n += d.max.y < 900 - 32 && d.min.y > 46;
        return n;
    };
    EXPECT_EQ(above_status(U"a.rkt"), 2u) << "the tab and its path tooltip";
    const ImVec2 u = tab(U"Untitled");
    move(*app, u);
    move(*app, ImVec2(u.x + 1, u.y));
    for (int i = 0; i < 24; ++i) step(*app);
    // One means the tab's own label and nothing else; a tooltip with the same word would make it
    // two.
    EXPECT_EQ(above_status(U"Untitled"), 1u);
}

TEST_F(TabStrip, ActiveIndexOutsideTheListDrawsNoActiveTab) {
    auto app = three_tabs();
    const Color open = UiColors::from_theme(app->themes.theme).open_fill;
    // The editor area's strip, between the docks.
    const WindowGeometry g = test::default_workbench(1400, 900, app->layout);
    // The same fill may be used outside the editor's strip, so a shape counts only if it lies
    // wholly inside it, between the docks.
    auto in_strip = [&](const test::DrawnShape& s) {
        return s.min.y > 46 && s.max.y < 46 + 40 && s.min.x >= g.editor.x0 && s.max.x <= g.editor.x1;
    };
    bool active_tab = false;
    for (const test::DrawnShape& s : last_.shapes_of(packed(open))) active_tab |= in_strip(s);
    // Shows that the filter does find an active tab, without which the empty result below would
    // prove nothing.
    EXPECT_TRUE(active_tab) << "the active tab's fill";
    // Past the end of three documents: the frame must still draw, with no tab marked.
    app->docs.active_document = 7;
    step(*app);
    for (const test::DrawnShape& s : last_.shapes_of(packed(open)))
        EXPECT_FALSE(in_strip(s)) << "a tab drawn active";
}

TEST_F(TabStrip, EditorFontSize) {
    // The two limits work separately. The font size is first held to 8 to 48, which is why 100
    // gives 48 and 2 gives 8 at scale 1. The scaled result is then held to 6 to 60: 2 times 40 is
    // cut to 60, and 0.1 times 14 is raised to 6. A scale that is not a number counts as 1.
    EXPECT_FLOAT_EQ(editor_font_size(2.0f, 40), 60);
    EXPECT_FLOAT_EQ(editor_font_size(0.1f, 14), 6);
    EXPECT_FLOAT_EQ(editor_font_size(1.0f, 100), 48);
    EXPECT_FLOAT_EQ(editor_font_size(1.0f, 2), 8);
    EXPECT_FLOAT_EQ(editor_font_size(std::nanf(""), 14), 14);
}

TEST_F(TabStrip, ProblemCounterBadges) {
    const Theme theme;
    editor_view::Editor ed = editor_view::Editor::make("(car '())\n(cdr 1)\n", 1);
    EXPECT_TRUE(problem_counter_badges(ed, theme).empty());
    ed.problems.push_back({std::nullopt, "e", cspan(0, 9), editor::Severity::Error, editor::ProblemOrigin::Run});
    // The false marks a check that passed. No check failed, so there is no badge for failures
    // between the errors and the passes: a count of zero is left out, not shown as 0.
    for (int i = 0; i < 3; ++i) ed.test_badges.push_back({"ok", cspan(0, 1), false});
    auto badges = problem_counter_badges(ed, theme);
    ASSERT_EQ(badges.size(), 2u);
    EXPECT_EQ(badges[0].glyph, "\uF8B6");
    EXPECT_EQ(badges[0].count, 1u);
    EXPECT_EQ(badges[1].glyph, "\uE877");
    EXPECT_EQ(badges[1].count, 3u);
    // A badge counts the checks it stands for: a check in a loop ran many times.
    ed.test_badges = {{"", cspan(0, 1), false, 10000}, {"bad", cspan(10, 11), true}, {"", cspan(10, 11), false, 2}};
    badges = problem_counter_badges(ed, theme);
    ASSERT_EQ(badges.size(), 3u);
    EXPECT_EQ(badges[1].glyph, "\uE888");
    EXPECT_EQ(badges[1].count, 1u);
    EXPECT_EQ(badges[2].count, 10002u);
    // Held Check Syntax problems are not counted; run problems over the same range are.
    ed.test_badges.clear();
    ed.problems = {{std::nullopt, "cs", cspan(10, 17), editor::Severity::Error, editor::ProblemOrigin::CheckSyntax}, {std::nullopt, "cs", cspan(12, 14), editor::Severity::Error, editor::ProblemOrigin::CheckSyntax}, {std::nullopt, "run", cspan(10, 17), editor::Severity::Error, editor::ProblemOrigin::Run}};
    // Position 13 lies inside both Check Syntax ranges, 10 to 17 and 12 to 14, so both are held
    // back and only the run problem counts. Clearing the position brings the count to 3.
    ed.edit_pos = 13;
    badges = problem_counter_badges(ed, theme);
    ASSERT_EQ(badges.size(), 1u);
    EXPECT_EQ(badges[0].count, 1u);
    ed.edit_pos.reset();
    EXPECT_EQ(problem_counter_badges(ed, theme)[0].count, 3u);
}

TEST_F(TabStrip, ThePillShowsAndJumpsToTheNextProblem) {
    auto app = make({file("a.rkt", "#lang racket\n(car '())\n")});
    Document& doc = *app->docs.documents[0];
    step(*app);
    step(*app);
    // The search area leaves out the status bar, whose problem button can draw the same glyph.
    EXPECT_FALSE(last_.centre_of(U"\uF8B6", ImVec4(0, 46 + 40, 1400, 900 - 32))) << "no problems: no pill";
    // The first line takes 13 characters with its newline, so 13 to 22 is exactly (car '()).
    doc.definitions.problems.push_back({std::nullopt, "car: contract violation", cspan(13, 22), editor::Severity::Error, editor::ProblemOrigin::Run});
    step(*app);
    step(*app);
    const auto pill = last_.centre_of(U"\uF8B6", ImVec4(0, 46 + 40, 1400, 900 - 32));  // over the editor
    ASSERT_TRUE(pill);
    // The find bar hides it.
    doc.definitions.find.open = true;
    step(*app);
    EXPECT_FALSE(last_.centre_of(U"\uF8B6", ImVec4(0, 46 + 40, 1400, 900 - 32)));
    doc.definitions.find.open = false;
    step(*app);
    // The pill's position was taken before the find bar opened, so this click relies on the pill
    // coming back to the same place.
    click(*app, *pill);
    const editor::Selection sel = doc.definitions.buffer.primary_selection();
    // The jump selects the problem's whole range and does not merely put the caret at its start.
    EXPECT_EQ(sel.start().value, 13u);
    EXPECT_EQ(sel.end().value, 22u);
}

TEST_F(TabStrip, GutterClickTogglesABreakpointAndEmptiesTheQueue) {
    auto app = make({file("a.rkt", "#lang racket\n(define x 1)\n")});
    Document& doc = *app->docs.documents[0];
    step(*app);
    step(*app);
    // Read after the frames above, since drawing is what gives the editor its place and row
    // height.
    const editor_view::Rect r = doc.definitions.rect;
    // Rows count from 0, so this is the middle of the second line, and the breakpoint is stored
    // under the same number. Six pixels from the left edge is inside the gutter.
    const float y = doc.definitions.row_top(1) + doc.definitions.row_height / 2;
    click(*app, ImVec2(r.min.x + 6, y));
    EXPECT_TRUE(doc.definitions.breakpoints.contains(1));
    // The click's request has to be used up by the frames that handled it; left in the queue, it
    // could be carried out again later.
    EXPECT_TRUE(doc.definitions.requests.empty());
}

}  // namespace
}  // namespace vandrel
