// The Tests panel: the coverage button's label, the empty state, Clear, the
// editor-annotation switch and a failure's link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "racket_ui/panels/tests.h"
#include "racket_ui/panels/panel_frames.h"
#include "racket_ui/state.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrawnScene;
using test::ToolPanels;

// Tests what the results panel shows and does by placing reports, marks and badges straight into
// the document's state, then reading or clicking the drawn frame. The coverage label is also
// tested as a plain function over an editor's marks. Drawn tests call start() first, since the
// state belongs to an open document, and show() then draws several frames. State changed after
// that needs settle() before the pane is read again.
TEST(TestsPanel, CoverageButtonLabel) {
    editor_view::Editor ed;
    EXPECT_EQ(coverage_button_label(ed), "Run with test coverage");
    ed.marked_ranges.push_back(make_mark(0, 3, MarkKind::RunError));
    EXPECT_EQ(coverage_button_label(ed), "Run with test coverage");
    // The Uncovered mark changes the label although a mark of another kind comes before it.
    ed.marked_ranges.push_back(make_mark(4, 9, MarkKind::Uncovered));
    EXPECT_EQ(coverage_button_label(ed), "Re-run with coverage");
}

TestReport failing_report(std::optional<std::string> path, std::uint64_t pos) {
    TestFailure f;
    f.message = "got 3, expected 4";
    // With a span of 5, a failure at offset 13 covers 13 to 18.
    f.srcloc = Srcloc{std::move(path), 2, 0, pos, 5};
    return TestReport{1, 2, "", {f}};
}

TEST_F(ToolPanels, TestsEmptyStateHasNoCoverageButton) {
    start({file("a.rkt", "#lang racket\n")});
    show(PanelKind::Tests);
    EXPECT_TRUE(in_pane(U"Notestresultsyet"));
    EXPECT_TRUE(in_pane(U"Runtheprogram(Ctrl+R)toruncheck-expectandrackunittests"));
    EXPECT_FALSE(in_pane(U"Runwithtestcoverage"));
    EXPECT_FALSE(in_pane(U"Re-runwithcoverage"));
}

TEST_F(ToolPanels, TestsCoverageButtonStartsACoverageRun) {
    start({file("a.rkt", "#lang racket\n(check-equal? 1 2)\n")});
    state_of(doc()).test_report = failing_report(std::nullopt, 13);
    show(PanelKind::Tests);
    EXPECT_TRUE(in_pane(U"1of2testsfailed"));
    EXPECT_TRUE(in_pane(U"Runwithtestcoverage"));
    // Adding the mark while the panel is already showing proves that the label follows the
    // editor's marks from frame to frame.
    doc().definitions.marked_ranges.push_back(make_mark(13, 17, MarkKind::Uncovered));
    settle();
    EXPECT_FALSE(in_pane(U"Runwithtestcoverage"));
    click_text(U"Re-runwithcoverage");
    // The runner is a separate process that appends what it reads to a log, so the request may
    // arrive some time after the click.
    const std::vector<std::string> lines = runner_lines(1);
    EXPECT_NE(lines[0].find(R"("instrument":"coverage")"), std::string::npos) << lines[0];
    EXPECT_EQ(state_of(doc()).last_instrument, Instrument::Coverage);
}

TEST_F(ToolPanels, TestsClearKeepsCoverageMarks) {
    start({file("a.rkt", "#lang racket\n(check-equal? 1 2)\n")});
    state_of(doc()).test_report = failing_report(std::nullopt, 13);
    // The badge comes from test results and the mark from coverage; with both present, Clear must
    // remove the first and leave the second.
    doc().definitions.test_badges.push_back(TestAnnotation{});
    doc().definitions.marked_ranges.push_back(make_mark(13, 17, MarkKind::Uncovered));
    show(PanelKind::Tests);
    click_text(U"Clear");
    EXPECT_FALSE(state_of(doc()).test_report);
    EXPECT_TRUE(doc().definitions.test_badges.empty());
    ASSERT_EQ(doc().definitions.marked_ranges.size(), 1u);
    EXPECT_EQ(doc().definitions.marked_ranges[0].kind, MarkKind::Uncovered);
    settle();
    EXPECT_TRUE(in_pane(U"Notestresultsyet"));
}

TEST_F(ToolPanels, TestsSwitchSavesTheSetting) {
    start({file("a.rkt", "#lang racket\n")});
    // A report without failures is enough to take the panel out of its empty state.
    state_of(doc()).test_report = TestReport{1, 1, "", {}};
    show(PanelKind::Tests);
    ASSERT_TRUE(wb_.settings.test_results_in_editor);
    // The switch has no text to search for, so the click point is worked out from its label: 26
    // pixels left of the label's left edge, at its middle height. A label starting at x = 900 is
    // clicked at x = 874.
    const std::vector<test::DrawnText> label = last_.texts_with(U"Showineditor");
    ASSERT_FALSE(label.empty());
    // The switch sits just left of its label.
    const ImVec2 knob(label[0].min.x - 8 - 18, (label[0].min.y + label[0].max.y) / 2);
    click(knob);
    EXPECT_FALSE(wb_.settings.test_results_in_editor);
    // The setting must reach the disk as well as memory. The file is searched as raw text, so the
    // space after the colon matters.
    EXPECT_NE(test::read_all(config_ / "settings.json").find("\"test_results_in_editor\": false"), std::string::npos)
        << test::read_all(config_ / "settings.json");
}

TEST_F(ToolPanels, TestsFailureLinkOpensTheOtherFile) {
    const std::string other_text = "#lang racket\n(check-equal? 3 4)\n";
    const fs::path other = file("other.rkt", other_text);
    start({file("a.rkt", "#lang racket\n(require \"other.rkt\")\n")});
    state_of(doc()).test_report = failing_report(other.string(), 13);
    show(PanelKind::Tests);
    click_text(U"atline2");
    // The link must open the second file beside the first; doc() then returns the new one, because
    // it has become the active document.
    ASSERT_EQ(wb_.docs.documents.size(), 2u);
    ASSERT_TRUE(doc().file_path);
    EXPECT_EQ(*doc().file_path, other);
    const editor::Selection& sel = doc().definitions.buffer.primary_selection();
    EXPECT_EQ(sel.start().value, 13u);
    EXPECT_EQ(sel.end().value, 18u);
}

}  // namespace
}  // namespace vandrel
