/*
 * Checks how a Layout with left, right and bottom docks is read from JSON, written back and
 * edited. The first half drives text through the decoder and compares the result with
 * Layout::defaults() or expected docks, and the writing checks compare exact text. The second half
 * builds docks in memory, calls one editing method and compares whole DockState values, so open,
 * size, items and active are checked together. Each test builds its own layouts and shares no
 * mutable state with the others, so they can run in any order.
 */
#include "settings/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "support/persist_fixture.h"

using vandrel::DockState;
using vandrel::Layout;
using vandrel::PanelKind;
namespace json = vandrel::json;

namespace {

using vandrel::test::persist_fixture;

// Gives the tests one way into the decoder. Failure comes back as a result without a value, so
// callers test it before using the layout.
json::Result<Layout> read_layout(std::string_view text) { return json::decode_text<Layout>(text); }

// A complete dock body without its key, so that rows can splice it after "left": once or twice.
// The size 200.5 has an exact float value, which lets it be compared with == later.
const char* const kLeft = R"({"open":true,"size":200.5,"items":["Log"],"active":0})";

TEST(Layout, DefaultLayoutRoundTripsThroughTheGoldenFile) {
    const std::string golden = persist_fixture("default_layout.json");
    ASSERT_FALSE(golden.empty());
    // The comparison is on the whole text, so a change in key order, indentation or a default
    // value fails here until the golden file is changed too.
    EXPECT_EQ(json::to_string_pretty(Layout::defaults()), golden);
    auto back = read_layout(golden);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, Layout::defaults());
    // Writing the decoded layout again also catches differences that operator== overlooks, such as
    // a terminal_id on a kind that has none.
    EXPECT_EQ(json::to_string_pretty(*back), golden);
}

TEST(Layout, ReadingRules) {
    // The name only labels failures. The text is a std::string because some rows are joined from
    // pieces around kLeft.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // The rows fix two levels of strictness. Keys of the layout may be left out, but a dock that
    // is given must have its size and active. Unknown keys are skipped at both levels, while a
    // repeated known key is refused. Values are not converted: "true" or 1 is no bool, and 1.0 is
    // no index even though it is whole. 18446744073709551616 is 2 to the power 64, one more than
    // an unsigned 64-bit integer can hold.
    const Case cases[] = {
        {"empty object is the default", "{}", true},
        {"unknown keys skipped",
         R"({"sidebar":[1,{"x":null}],"left":{"open":true,"size":1,"items":[],"active":0,"w":"?"}})", true},
        {"only left given", std::string(R"({"left":)") + kLeft + "}", true},
        {"dock lacks active", R"({"bottom":{"open":false,"size":260,"items":["Problems"]}})", false},
        {"dock lacks size", R"({"bottom":{"open":false,"items":[],"active":0}})", false},
        {"layout key twice", std::string(R"({"left":)") + kLeft + R"(,"left":)" + kLeft + "}", false},
        {"dock key twice", R"({"left":{"open":true,"open":true,"size":1,"items":[],"active":0}})", false},
        {"open as text", R"({"left":{"open":"true","size":1,"items":[],"active":0}})", false},
        {"open as number", R"({"left":{"open":1,"size":1,"items":[],"active":0}})", false},
        {"size null", R"({"left":{"open":true,"size":null,"items":[],"active":0}})", false},
        {"size as text", R"({"left":{"open":true,"size":"260","items":[],"active":0}})", false},
        {"active negative", R"({"left":{"open":true,"size":1,"items":[],"active":-1}})", false},
        {"active fraction", R"({"left":{"open":true,"size":1,"items":[],"active":1.0}})", false},
        {"active past 64 bits", R"({"left":{"open":true,"size":1,"items":[],"active":18446744073709551616}})", false},
        {"items not a list", R"({"left":{"open":true,"size":1,"items":"Files","active":0}})", false},
        {"interactions_below as number", R"({"interactions_below":0})", false},
        {"layout not an object", R"("default")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_layout(c.text);
        // The error is read only when decoding failed, since a result with a value has none to
        // print.
        EXPECT_EQ(r.has_value(), c.ok) << (r ? std::string("read") : r.error().to_string());
    }
    EXPECT_EQ(*read_layout("{}"), Layout::defaults());
    auto only_left = read_layout(std::string(R"({"left":)") + kLeft + "}");
    ASSERT_TRUE(only_left);
    EXPECT_EQ(only_left->left, (DockState{true, 200.5f, {PanelKind::Log}, 0}));
    // A dock missing from the text takes its default contents and is not left empty, even when
    // another dock is given.
    EXPECT_EQ(only_left->right, Layout::defaults().right);
    EXPECT_EQ(only_left->bottom, Layout::defaults().bottom);
    EXPECT_FALSE(only_left->interactions_below);
}

TEST(Layout, PanelItemsReadingRules) {
    // Each row is only the items array; the loop wraps it in an otherwise valid left dock, so a
    // refusal can come only from the items.
    struct Case {
        const char* items;
        std::optional<std::vector<PanelKind>> expect;  // none: the layout is refused
    };
    // An item is either a bare name or an object with exactly one key. Terminal needs the object
    // form with a non-negative number as its id; other kinds accept null there and nothing else.
    // Names must match exactly, including case. Duplicates are kept in order, and one bad item
    // refuses the whole layout instead of being dropped.
    const std::vector<Case> cases = {
        {R"(["Files","Files"])", std::vector<PanelKind>{PanelKind::Files, PanelKind::Files}},
        {R"([{"Terminal":7}])", std::vector<PanelKind>{PanelKind::terminal(7)}},
        {R"([{"Files":null},"Macros","Log"])",
         std::vector<PanelKind>{PanelKind::Files, PanelKind::Macros, PanelKind::Log}},
        {R"(["Terminal"])", std::nullopt},
        {R"(["files"])", std::nullopt},
        {R"(["Macro Stepper"])", std::nullopt},
        {R"([{"Terminal":null}])", std::nullopt},
        {R"([{"Terminal":-1}])", std::nullopt},
        {R"([{"Terminal":"7"}])", std::nullopt},
        {R"([{"Files":1}])", std::nullopt},
        {R"([{"Files":null,"Log":null}])", std::nullopt},
        {R"([{}])", std::nullopt},
        {R"([3])", std::nullopt},
        {R"([null])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        auto r = read_layout(std::string(R"({"left":{"open":true,"size":1,"items":)") + c.items + R"(,"active":0}})");
        // This has to be an ASSERT: if a row meant to be refused were read, the code below would
        // dereference an empty expect.
        ASSERT_EQ(r.has_value(), c.expect.has_value()) << (r ? std::string("read") : r.error().to_string());
        if (r) {
            EXPECT_EQ(r->left.items, *c.expect);
        }
    }
}

TEST(Layout, NumbersAreKeptAsRead) {
    auto r = read_layout(R"({"right":{"open":true,"size":300,"items":["Files","Outline","Search"],"active":9}})");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->right.size, 300.0f);
    EXPECT_EQ(r->right.active, 9u);  // past the tabs, and still not clamped
    const std::string text = json::to_string(r->right);
    // The size was read from the integer 300 but is written as 300.0, because a float keeps a
    // fraction part in the output.
    EXPECT_EQ(text, R"({"open":true,"size":300.0,"items":["Files","Outline","Search"],"active":9})");
    // A size that is not finite has no JSON number; it is written as null.
    DockState nan_dock{true, std::numeric_limits<float>::quiet_NaN(), {}, 0};
    // This text does not read back: ReadingRules refuses a dock whose size is null.
    EXPECT_EQ(json::to_string(nan_dock), R"({"open":true,"size":null,"items":[],"active":0})");
    EXPECT_EQ(json::to_string(PanelKind::terminal(42)), R"({"Terminal":42})");
}

// Two panels are equal when their kinds match, and the id counts only for terminals. The editing
// methods tested below tell terminals apart in the same way.
TEST(Layout, PanelEquality) {
    EXPECT_NE(PanelKind::terminal(3), PanelKind::terminal(4));
    EXPECT_EQ(PanelKind::terminal(3), PanelKind::terminal(3));
    PanelKind stray = PanelKind::Files;
    stray.terminal_id = 9;  // ignored for kinds without an id
    EXPECT_EQ(stray, PanelKind(PanelKind::Files));
    EXPECT_NE(PanelKind(PanelKind::Files), PanelKind(PanelKind::Outline));
    // Tag values double as indexes into kPanelNames, so the enum and the name table must keep the
    // same order and length.
    for (std::size_t i = 0; i < PanelKind::kCount; ++i)
        EXPECT_EQ(PanelKind(static_cast<PanelKind::Tag>(i)).stored_name(), vandrel::kPanelNames[i]);
    // One name is spelled out because the loop compares against the table and would not notice a
    // name changed there. A changed name would no longer match layouts already saved.
    EXPECT_EQ(PanelKind(PanelKind::Macros).stored_name(), "Macros");
}

// Removal takes out the first equal entry and then lowers active only if it is past the new last
// tab. Emptying a dock closes it but keeps its size.
TEST(Layout, RemovePanel) {
    const PanelKind A = PanelKind::Files, B = PanelKind::Outline, C = PanelKind::Search;
    struct Case {
        const char* name;
        DockState before;
        PanelKind kind;
        DockState after;
    };
    // With active 2, removing C from A, B, C leaves two tabs, so active drops to 1. With active 1,
    // removing A leaves the number at 1, so the shown tab changes from B to C. An active of 9 ends
    // at 1, the last of the two remaining tabs.
    const Case cases[] = {
        {"shown last tab", {true, 1, {A, B, C}, 2}, C, {true, 1, {A, B}, 1}},
        {"tab before the shown one", {true, 1, {A, B, C}, 1}, A, {true, 1, {B, C}, 1}},
        {"only tab", {true, 1, {A}, 0}, A, {false, 1, {}, 0}},
        {"first of two equal tabs", {true, 1, {A, B, A}, 0}, A, {true, 1, {B, A}, 0}},
        {"absent kind", {true, 1, {A, B}, 1}, C, {true, 1, {A, B}, 1}},
        {"active already past the end", {true, 1, {A, B, C}, 9}, B, {true, 1, {A, C}, 1}},
        {"other terminal id", {true, 1, {PanelKind::terminal(3)}, 0}, PanelKind::terminal(4),
         {true, 1, {PanelKind::terminal(3)}, 0}},
        {"same terminal id", {true, 1, {PanelKind::terminal(3), PanelKind::terminal(4)}, 1},
         PanelKind::terminal(4), {true, 1, {PanelKind::terminal(3)}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        l.bottom = c.before;
        l.remove_panel(c.kind);
        EXPECT_EQ(l.bottom, c.after);
    }
    // A kind in several docks loses its first occurrence in each.
    Layout l;
    // Two equal tabs in one dock show that only one goes per call: A, A with active 1 becomes A
    // with active 0.
    l.left = {true, 1, {A, A}, 1};
    l.right = {true, 1, {B}, 0};
    l.bottom = {true, 1, {C, A}, 1};
    l.remove_panel(A);
    EXPECT_EQ(l.left, (DockState{true, 1, {A}, 0}));
    EXPECT_EQ(l.right, (DockState{true, 1, {B}, 0}));
    EXPECT_EQ(l.bottom, (DockState{true, 1, {C}, 0}));
}

// The copy leaves out each terminal and brings active back into range. Unlike remove_panel, it
// does not close a dock that becomes empty.
TEST(Layout, SessionCopyDropsTerminalsAndClampsActive) {
    Layout live = Layout::defaults();
    // Dropping both terminals leaves one tab, so active goes from 2 to 0.
    live.bottom = {true, 240, {PanelKind::Problems, PanelKind::terminal(1), PanelKind::terminal(2)}, 2};
    live.left = {true, 300, {PanelKind::terminal(5)}, 0};
    live.right.active = 4;
    const Layout stored = live.session_copy();
    EXPECT_EQ(stored.bottom, (DockState{true, 240, {PanelKind::Problems}, 0}));
    // An emptied dock keeps its open flag and size.
    EXPECT_EQ(stored.left, (DockState{true, 300, {}, 0}));
    // A dock without terminals passes through unchanged, including its active of 4.
    EXPECT_EQ(stored.right, live.right);
    // Searching the written text covers the three docks at once, including any that the checks
    // above do not compare.
    EXPECT_EQ(json::to_string(stored).find("Terminal"), std::string::npos);
}

TEST(Layout, FixUpRestored) {
    // Docs goes; a missing Visualizer comes back after the first Stepper.
    Layout l = Layout::defaults();
    l.right.items = {PanelKind::Docs, PanelKind::Interactions, PanelKind::Stepper, PanelKind::Tests,
                     PanelKind::Stepper};
    l.right.active = 3;
    l.fix_up_restored();
    EXPECT_EQ(l.right.items, (std::vector<PanelKind>{PanelKind::Interactions, PanelKind::Stepper,
                                                     PanelKind::Visualizer, PanelKind::Tests,
                                                     PanelKind::Stepper}));
    // Tests is at index 3 before and after: dropping Docs moves it down one place, and inserting
    // the Visualizer moves it back up.
    EXPECT_EQ(l.right.active, 3u);

    // No Stepper: the Visualizer goes at the end of the right dock.
    Layout no_stepper = Layout::defaults();
    no_stepper.right = {false, 500, {}, 0};
    no_stepper.fix_up_restored();
    // Adding the Visualizer does not open the dock, so a closed right dock stays closed.
    EXPECT_EQ(no_stepper.right, (DockState{false, 500, {PanelKind::Visualizer}, 0}));

    // A Visualizer in another dock is enough; a dock holding only Docs closes.
    Layout moved = Layout::defaults();
    moved.right.items = {PanelKind::Interactions};
    moved.left.items.push_back(PanelKind::Visualizer);
    moved.bottom = {true, 260, {PanelKind::Docs}, 0};
    moved.fix_up_restored();
    // The right dock gets no second Visualizer, because the one in the left dock already counts.
    EXPECT_EQ(moved.right.items, std::vector<PanelKind>{PanelKind::Interactions});
    EXPECT_EQ(moved.bottom, (DockState{false, 260, {}, 0}));
}

}  // namespace

namespace {

using vandrel::DockSide;

TEST(Layout, FindShowAndMovePanels) {
    const PanelKind A = PanelKind::Files, B = PanelKind::Outline, I = PanelKind::Interactions;
    using Place = Layout::PanelPlace;

    // The left dock wins over the bottom one; Terminal 4 is found past Terminal 3.
    Layout l;
    l.left = {true, 1, {B, A}, 0};
    l.bottom = {true, 1, {PanelKind::terminal(3), A, PanelKind::terminal(4)}, 0};
    EXPECT_EQ(l.find_panel(A), (Place{DockSide::Left, 1}));
    EXPECT_EQ(l.find_panel(PanelKind::terminal(4)), (Place{DockSide::Bottom, 2}));
    // An absent panel gives no place at all, so callers must test the result before using its side
    // and index.
    EXPECT_EQ(l.find_panel(PanelKind::terminal(5)), std::nullopt);

    // Shown where it is: the side named is ignored and nothing is added there.
    Layout shown = Layout::defaults();
    shown.right.open = false;
    // The right dock was closed just above, so this call must both select the tab and open the
    // dock that holds it.
    shown.show_panel(I, DockSide::Bottom);
    EXPECT_TRUE(shown.right.open);
    EXPECT_EQ(shown.right.active, 0u);
    EXPECT_EQ(shown.bottom, Layout::defaults().bottom);
    // Absent: appended to the named dock, shown and opened.
    shown.show_panel(PanelKind::Log, DockSide::Bottom);
    EXPECT_EQ(shown.bottom, (DockState{true, 260, {PanelKind::Problems, PanelKind::Log}, 1}));

    // Rows set and compare only the left and bottom docks; the right dock stays as a
    // default-constructed Layout makes it.
    struct Case {
        const char* name;
        DockState left_before, bottom_before;
        PanelKind kind;
        DockSide to;
        DockState left_after, bottom_after;
    };
    const Case cases[] = {
        {"into a closed dock", {true, 1, {A, B}, 1}, {false, 2, {I}, 0}, A, DockSide::Bottom,
         {true, 1, {B}, 0}, {true, 2, {I, A}, 1}},
        {"the only tab leaves its dock closed", {true, 1, {A}, 0}, {false, 2, {}, 0}, A, DockSide::Bottom,
         {false, 1, {}, 0}, {true, 2, {A}, 0}},
        {"within the same dock: to its end", {true, 1, {A, B, I}, 2}, {false, 2, {}, 0}, A, DockSide::Left,
         {true, 1, {B, I, A}, 2}, {false, 2, {}, 0}},
        {"a kind in no dock is added", {false, 1, {}, 0}, {false, 2, {}, 0}, PanelKind::terminal(7),
         DockSide::Left, {true, 1, {PanelKind::terminal(7)}, 0}, {false, 2, {}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout m;
        m.left = c.left_before;
        m.bottom = c.bottom_before;
        m.move_panel(c.kind, c.to);
        EXPECT_EQ(m.left, c.left_after);
        EXPECT_EQ(m.bottom, c.bottom_after);
    }

    // An out-of-range `active` reads as the first tab.
    EXPECT_EQ((DockState{true, 1, {A, B}, 5}).shown_index(), 0u);
    EXPECT_EQ((DockState{true, 1, {A, B}, 1}).shown_index(), 1u);
    // An empty dock also gives 0, which is not a valid index there, so check items before using
    // it. An active of 5 falls back to the first tab here, whereas remove_panel lowers it to the
    // last.
    EXPECT_EQ((DockState{true, 1, {}, 0}).shown_index(), 0u);
}

}  // namespace
