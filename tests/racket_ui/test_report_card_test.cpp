// The test report card: its summary and colours by outcome, and which
// clicks choose a location.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "racket_ui/test_report_card.h"
#include "settings/theme_catalog.h"
#include "support/ui_frames.h"

namespace vandrel {
namespace {

using test::DrawnScene;
using test::packed;

// Position 40 is the same for each failure, so a test can recognise it in the location a click
// hands back; just the message and the line vary.
TestFailure failure(std::string message, std::optional<std::uint32_t> line) {
    TestFailure f;
    f.message = std::move(message);
    f.srcloc.line = line;
    f.srcloc.pos = 40;
    return f;
}

TEST(TestCardLook, SummaryByCounts) {
    struct Case {
        TestReport report;
        bool passing;
        std::string summary;
    };
    // The first two numbers are tests passed and tests run. The failed count is their difference,
    // not the length of the failure list: 1 of 3 passed with three entries listed gives 2 failed,
    // the third entry being the raise.
    const std::vector<Case> cases = {
        {TestReport{0, 0, "", {}}, true, "No tests"},
        {TestReport{3, 5, "", {failure("a", 2), failure("b", 3)}}, false, "2 of 5 tests failed"},
        // Counts that say checks failed fail, even when none could be placed.
        {TestReport{3, 5, "", {}}, false, "2 of 5 tests failed"},
        {TestReport{4, 4, "", {}}, true, "All 4 tests passed"},
        // Counts that disagree never wrap around.
        {TestReport{7, 5, "", {failure("a", 1)}}, false, "0 of 5 tests failed"},
        // Tests that raised did not end: failing whatever ran before, the
        // raise among the failures.
        {TestReport{1, 1, "", {failure("/: division by zero", 2)}, {}, true}, false,
         "1 of 1 tests passed, then a test raised an exception"},
        {TestReport{1, 3, "", {failure("a", 2), failure("b", 3), failure("car: contract violation", 4)}, {}, true},
         false, "2 of 3 tests failed, then a test raised an exception"},
        {TestReport{0, 0, "", {failure("user break", 2)}, {}, true}, false, "A test raised an exception"},
    };
    for (const Case& c : cases) {
        const TestCardLook look = test_card_look(c.report);
        EXPECT_EQ(look.passing, c.passing) << c.summary;
        EXPECT_EQ(look.summary, c.summary);
        EXPECT_EQ(look.glyph, c.passing ? "\uF0BE" : "\uE888");
    }
}

class TestCard : public ::testing::Test {
protected:
    TestCard() : theme(theme_by_name({}, kDefaultThemeName)) {
        // The monospace face at 14 is the one draw() hands to the card. The fonts are baked before
        // the first frame below.
        ui.imgui.bake({{"medium", 13.5f}, {"icons-filled", 17}, {gui::kMonospace, 12}, {gui::kMonospace, 14}});
        ui.frame([] {});
    }
    // The report is captured by value, so the closure holds its own copy even when the caller
    // passed a temporary. The theme and reveal are reached through this, and the card writes a
    // chosen location into reveal.
    std::function<void()> draw(const TestReport& report) {
        return [this, report] {
            show_test_report_card(report, theme, gui::FontId{std::string(gui::kMonospace), 14}, reveal, 500);
        };
    }
    test::UiFrames ui{ImVec2(800, 600)};
    Theme theme;
    std::optional<Srcloc> reveal;
};

TEST_F(TestCard, ColoursByOutcome) {
    // Texts are looked up with their spaces left out: the summary "No tests" is found as
    // "Notests".
    DrawnScene s = ui.frame(draw(TestReport{0, 0, "", {}}));
    EXPECT_FALSE(s.shapes_of(packed(theme.success_background)).empty());
    EXPECT_TRUE(s.shapes_of(packed(theme.error_background)).empty());
    EXPECT_TRUE(s.has_text(U"Notests"));

    s = ui.frame(draw(TestReport{3, 5, "", {failure("first failure", 2), failure("second failure", 3)}}));
    EXPECT_FALSE(s.shapes_of(packed(theme.error_background)).empty());
    EXPECT_TRUE(s.has_text(U"2of5testsfailed"));
    EXPECT_TRUE(s.has_text(U"firstfailure"));
    EXPECT_TRUE(s.has_text(U"secondfailure"));
    EXPECT_TRUE(s.has_text(U"atline3"));
    // The card spans the width it was given.
    const auto cards = s.shapes_of(packed(theme.error_background));
    ASSERT_FALSE(cards.empty());
    EXPECT_NEAR(cards[0].width(), 500, 2);

    // A check that failed in a loop shows its first failure, and how often.
    TestFailure looped = failure("loop failure", 4);
    // One entry stands for three failures here, while the summary's 3 of 3 still comes from the
    // report's counts.
    looped.count = 3;
    s = ui.frame(draw(TestReport{0, 3, "", {looped}}));
    EXPECT_TRUE(s.has_text(U"3of3testsfailed"));
    EXPECT_TRUE(s.has_text(U"loopfailure"));
    EXPECT_TRUE(s.has_text(U"(failed3timeshere)"));
}

TEST_F(TestCard, OnlyFailuresWithALineChooseALocation) {
    const TestReport report{0, 2, "", {failure("no line here", std::nullopt), failure("with a line", 7)}};
    // Two frames are drawn before any position is read, so the click aims at a card that has
    // already been laid out once.
    ui.frame(draw(report));
    ui.frame(draw(report));
    const auto plain = ui.last.centre_of(U"nolinehere");
    ASSERT_TRUE(plain);
    ui.click(*plain, test::Button::Primary, draw(report));
    EXPECT_FALSE(reveal);
    EXPECT_FALSE(ui.last.has_text(U"atline0"));

    const auto message = ui.last.centre_of(U"withaline");
    ASSERT_TRUE(message);
    ui.click(*message, test::Button::Primary, draw(report));
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->line, 7u);

    // Without the reset, the location left by the click on the message would satisfy the check on
    // the link.
    reveal.reset();
    const auto link = ui.last.centre_of(U"atline7");
    ASSERT_TRUE(link);
    ui.click(*link, test::Button::Primary, draw(report));
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->pos, 40u);
}

// A repeating decimal's bar stands over its repeating digits, not over the
// character after them.
TEST_F(TestCard, RepeatingDigitsCarryTheirBars) {
    // U+0305 is a combining overline that follows its digit. In "0.16" just the 6 repeats, so the
    // bar belongs over index 3 of "0.16,", counted from 0, and not over the comma.
    const TestReport report{0, 1, "", {failure("Actual value 0.16\u0305, not within 0.01 of 0.1.", 2)}};
    ui.frame(draw(report));
    const DrawnScene s = ui.frame(draw(report));
    // The combining character itself must not reach the screen as text; the bar is looked for as a
    // drawn line instead.
    EXPECT_FALSE(s.shows(U"\u0305"));
    test::expect_overline_over(s, U"0.16,", 3, packed(theme.text_muted));
}

}  // namespace
}  // namespace vandrel
