// The Log panel: the count, badges, topics and Clear.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "racket_ui/panels/log.h"
#include "settings/theme_catalog.h"
#include "racket_ui/panels/panel_frames.h"
#include "racket_ui/state.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrawnScene;
using test::ToolPanels;

// The label keeps its plural even for one message. Level colours go by exact name, with "error"
// and "fatal" sharing one; "Error" differs in case and falls back to the muted colour that "info"
// has.
TEST(LogPanel, CountAndBadges) {
    const Theme theme = theme_by_name({}, kDefaultThemeName);
    EXPECT_EQ(log_count_label(1), "1 messages");
    EXPECT_EQ(log_count_label(5000), "5000 messages");
    EXPECT_EQ(log_level_color(theme, "error"), theme.error);
    EXPECT_EQ(log_level_color(theme, "fatal"), theme.error);
    EXPECT_EQ(log_level_color(theme, "warning"), theme.warning);
    EXPECT_EQ(log_level_color(theme, "info"), theme.text_muted);
    EXPECT_EQ(log_level_color(theme, "Error"), theme.text_muted);  // compared exactly
    EXPECT_EQ(log_badge_text("info"), "INFO");
    EXPECT_EQ(log_badge_text("warning"), "WARNING");
}

TEST_F(ToolPanels, LogBadgesAndClear) {
    start({file("a.rkt", "#lang racket\n")});
    show(PanelKind::Log);
    EXPECT_TRUE(in_pane(U"Nologmessages"));
    const Theme& theme = wb_.themes.theme;
    state_of(doc()).log = {LogEntry{"warning", "my-topic", "careful now"}};
    settle();
    EXPECT_TRUE(in_pane(U"1messages"));
    // One entry for each badge, with a topic on the first alone, so that rows with and without a
    // topic can be compared below.
    state_of(doc()).log = {LogEntry{"error", "db", "broken"}, LogEntry{"fatal", std::nullopt, "gone"},
                 LogEntry{"warning", std::nullopt, "careful"}, LogEntry{"info", std::nullopt, "fyi"}};
    settle();
    const std::vector<std::pair<std::u32string, Color>> badges = {
        {U"ERROR", theme.error}, {U"FATAL", theme.error}, {U"WARNING", theme.warning}, {U"INFO", theme.text_muted}};
    for (const auto& [badge, colour] : badges) {
        const std::vector<test::DrawnText> t = last_.texts_with(badge);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0].colour, test::packed(colour));
    }
    // The topic sits between the badge and the message; no topic, no gap for one.
    const auto error = in_pane(U"ERROR"), db = in_pane(U"db"), broken = in_pane(U"broken");
    ASSERT_TRUE(error && db && broken);
    EXPECT_LT(error->x, db->x);
    EXPECT_LT(db->x, broken->x);
    // "gone" has no topic and so starts further left than "broken", which has "db" in front of it.
    EXPECT_LT(in_pane(U"gone")->x, broken->x);

    // A long log is still counted in full, and Clear has to empty it in one click.
    state_of(doc()).log.assign(5000, LogEntry{"warning", std::nullopt, "many"});
    settle();
    EXPECT_TRUE(in_pane(U"5000messages"));
    const DrawnScene cleared = click(*in_pane(U"Clear"));
    // The click's frame still counts the old entries; the next shows the empty state.
    EXPECT_TRUE(state_of(doc()).log.empty());
    EXPECT_TRUE(cleared.has_text(U"5000messages"));
    settle();
    EXPECT_TRUE(in_pane(U"Nologmessages"));
}

// Rows are laid out once and kept; a narrower dock wraps them again and a
// new theme paints them in its colours.
TEST_F(ToolPanels, LogRowsFollowTheWidthAndTheTheme) {
    start({file("a.rkt", "#lang racket\n")});
    show(PanelKind::Log);
    std::string message;
    // The words are numbered so that the first and the last can be found in the pane; the distance
    // between their heights tells how far the message wraps.
    for (int i = 0; i < 40; ++i) message += "word" + std::to_string(i) + " ";
    state_of(doc()).log = {LogEntry{"warning", "topic", message}};
    settle();
    const auto first = in_pane(U"word0"), last = in_pane(U"word39");
    ASSERT_TRUE(first && last);
    const float wide_drop = last->y - first->y;
    EXPECT_GT(wide_drop, 0) << "the message wraps";

    // Narrowing the dock changes the width alone. The entry stays the same, so rows kept from the
    // earlier layout would show the old wrapping.
    wb_.layout.right.size -= 150;
    settle();
    const auto narrow_first = in_pane(U"word0"), narrow_last = in_pane(U"word39");
    ASSERT_TRUE(narrow_first && narrow_last);
    // The margin of 10 keeps a tiny shift in position from passing as a new line.
    EXPECT_GT(narrow_last->y - narrow_first->y, wide_drop + 10) << "wrapped again at the new width";
    for (const test::DrawnText& t : last_.texts_with(U"word"))
        EXPECT_LT(t.max.x, 1400) << "no row runs past the dock";

    // This is a copy, since set_theme replaces the colours in the theme it would otherwise refer
    // to.
    const Color old_text = wb_.themes.theme.text;
    set_theme(wb_.themes, wb_.settings, "One Light", false);
    settle();
    const Theme& light = wb_.themes.theme;
    // If both themes had the same text colour, rows still painted in the old one would pass the
    // checks below.
    ASSERT_NE(light.text, old_text);
    EXPECT_EQ(colour_in_pane(U"word39"), test::packed(light.text));
    EXPECT_EQ(colour_in_pane(U"WARNING"), test::packed(light.warning));
    // Message, badge and topic each take a different theme colour, so each is checked for having
    // followed the change.
    EXPECT_EQ(colour_in_pane(U"topic"), test::packed(light.text_placeholder));
}

}  // namespace
}  // namespace vandrel
