// The Profiler panel: rows by self time, bars, times and row clicks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "racket_ui/panels/profiler.h"
#include "racket_ui/panels/panel_frames.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrawnScene;
using test::ToolPanels;

// Tests the profiler's sorting, row limit and number formatting as plain function calls, then the
// drawn panel through the ToolPanels fixture. The drawn test puts a hand-made report straight into
// the document's Racket state, so no profiling run takes place, and searches the last frame for
// text and shapes. Its parts build on one another: later ones change the same stored report and
// need settle() before the pane is read again.
ProfileNode node(std::string name, double self, double total = 0) {
    ProfileNode n;
    n.name = std::move(name);
    n.self_ms = self;
    n.total_ms = total;
    return n;
}

TEST(ProfilerPanel, RowsBySelfTimeKeepingTies) {
    ProfileReport r;
    r.nodes = {node("a", 1), node("b", 5), node("c", 1), node("d", 5), node("e", 3)};
    std::string order;
    for (const ProfileNode& n : profile_rows(r)) order += n.name;
    // The pairs b, d (5 ms) and a, c (1 ms) must keep their report order, so an unstable sort
    // could fail here.
    EXPECT_EQ(order, "bdeac");
    // The stored report keeps the runner's order.
    EXPECT_EQ(r.nodes[0].name, "a");

    ProfileReport big;
    // Self times rise from 0 to 249, so the 200 rows kept are 249 down to 50. Cutting the list
    // before sorting would lose the largest times.
    for (int i = 0; i < 250; ++i) big.nodes.push_back(node(std::to_string(i), i));
    const std::vector<ProfileNode> rows = profile_rows(big);
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows.front().name, "249");
    EXPECT_EQ(rows.back().name, "50");
}

TEST(ProfilerPanel, BarsAndTimes) {
    // A total of zero or below gives 0 instead of a division, and other results are clamped to
    // 0..1: 50 of 10 gives 1, -3 of 100 gives 0.
    EXPECT_EQ(profile_bar_fraction(5, 0), 0);
    EXPECT_EQ(profile_bar_fraction(5, -1), 0);
    EXPECT_EQ(profile_bar_fraction(50, 10), 1);
    EXPECT_FLOAT_EQ(profile_bar_fraction(25, 100), 0.25f);
    EXPECT_EQ(profile_bar_fraction(-3, 100), 0);
    EXPECT_EQ(profile_total_label(1234.56), "Total 1235 ms");
    EXPECT_EQ(profile_total_label(0), "Total 0 ms");
    EXPECT_EQ(format_ms(12.34), "12.3 ms");
    EXPECT_EQ(format_ms(0), "0.0 ms");
}

TEST_F(ToolPanels, ProfilerRowsAndBars) {
    const std::string text = "#lang racket\n(define (fib n) n)\n";
    start({file("a.rkt", text)});
    show(PanelKind::Profiler);
    EXPECT_TRUE(in_pane(U"Runwithprofilingtoseewheretimegoes") || in_pane(U"RunwithProfilingtoseewheretimegoes"));
    EXPECT_TRUE(in_pane(U"ProfileProgram"));

    ProfileReport r;
    r.total_ms = 1234.56;
    ProfileNode fib = node("fib", 2000, 2000);  // above the total: a full bar
    // Offset 13 is just past "#lang racket" and its newline, and the define form is 18 characters
    // long, so a click should select 13 to 31.
    fib.srcloc = Srcloc{std::nullopt, 2, 0, 13, 18};
    // The slower node comes second, so finding it drawn above the other shows that the panel
    // sorts.
    r.nodes = {node("nowhere", 12.34, 50), fib};
    state_of(doc()).profile = r;
    settle();
    EXPECT_TRUE(in_pane(U"Total1235ms"));
    EXPECT_TRUE(in_pane(U"12.3ms"));
    EXPECT_TRUE(in_pane(U"50.0ms"));
    const auto fib_at = in_pane(U"fib"), nowhere_at = in_pane(U"nowhere");
    ASSERT_TRUE(fib_at && nowhere_at);
    EXPECT_LT(fib_at->y, nowhere_at->y);
    // Bars are found by their exact packed colour, so this alpha must match the one the panel
    // draws with.
    const Color bar = color_with_alpha(wb_.themes.theme.text_accent, 40);
    float widest = 0;
    for (const test::DrawnShape& s : last_.shapes_of(test::packed(bar))) widest = std::max(widest, s.width());
    // Only fib's clamped bar can be this wide: the other node's times are at most about 4% of the
    // total.
    EXPECT_GT(widest, 300);

    // A row without a location does nothing; one with a location selects it.
    const editor::Selection before = doc().definitions.buffer.primary_selection();
    click(*nowhere_at);
    EXPECT_EQ(doc().definitions.buffer.primary_selection(), before);
    click(*fib_at);
    const editor::Selection sel = doc().definitions.buffer.primary_selection();
    EXPECT_EQ(sel.start().value, 13u);
    EXPECT_EQ(sel.end().value, 31u);

    // A library's place kept shortened (".../dir/file.rkt") opens nothing.
    ProfileNode library = node("helper", 1, 1);
    library.srcloc = Srcloc{".../private/list.rkt", 5, 2, 80, 9};
    state_of(doc()).profile->nodes.push_back(library);
    settle();
    const auto library_at = in_pane(U"helper");
    ASSERT_TRUE(library_at);
    click(*library_at);
    EXPECT_EQ(wb_.docs.documents.size(), 1u);
    // A failed attempt to open the file could leave the document count at 1, so any toast also
    // fails the test.
    for (const Toast& t : wb_.toasts.toasts) ADD_FAILURE() << t.text;

    // A total of 0 draws no bars, and the times still show.
    state_of(doc()).profile->total_ms = 0;
    settle();
    EXPECT_TRUE(last_.shapes_of(test::packed(bar)).empty());
    EXPECT_TRUE(in_pane(U"Total0ms"));
    EXPECT_TRUE(in_pane(U"2000.0ms"));
}

}  // namespace
}  // namespace vandrel
