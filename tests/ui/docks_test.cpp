// Panel titles, closing terminals and the dock tab menu, on a window-less App.
#include "terminal/session.h"
#include "ui/docks.h"

#include <gtest/gtest.h>

#include "support/app_frames.h"

namespace vandrel {
namespace {

// Checks what the docks show for a panel kind and what a tab click, a closed terminal or a tab
// menu choice changes. The Docks tests build an App with make(), edit its projects, terminals and
// layout directly, and read the result back through the panel lookups and the layout. The
// DockTabMenu tests need no App: one compares the item list per dock and kind, the other draws the
// menu in a popup, clicks it and reads the choice from two optional slots. Terminals are matched
// by id, not by their place in the list.
class Docks : public test::AppFrames {};

std::unique_ptr<terminal::TerminalSession> session_named(const std::filesystem::path& dir, std::string name) {
    // Not started: a session runs its program only when its panel first draws.
    auto s = terminal::TerminalSession::create(dir, std::nullopt, std::move(name));
    // EXPECT_TRUE records a failure but does not leave the function, so the return below must cope
    // with an empty result and hands back null.
    EXPECT_TRUE(s);
    return s ? std::move(*s) : nullptr;
}

TEST_F(Docks, PanelTitles) {
    auto app = make();
    EXPECT_EQ(panel_title(*app, PanelKind::Files), "Files");
    // The Files title follows the last component of the current project's folder, so the parent
    // path in root_ does not show.
    app->projects[app->current_project].folder = root_ / "my-project";
    EXPECT_EQ(panel_title(*app, PanelKind::Files), "my-project");
    EXPECT_EQ(panel_title(*app, PanelKind::Macros), "Macro Stepper");
    EXPECT_EQ(panel_title(*app, PanelKind::Interactions), "Interactions");
    EXPECT_EQ(panel_glyph(PanelKind::Problems), "\uF8B6");
    EXPECT_EQ(panel_glyph(PanelKind::terminal(3)), "\uEB8E");

    EXPECT_EQ(panel_title(*app, PanelKind::terminal(99)), "Terminal");
    app->terminals.push_back({session_named(root_, "zsh"), 7, true});
    EXPECT_EQ(panel_title(*app, PanelKind::terminal(7)), "zsh");
    // Id 8 is looked up twice: here no entry has it, and below an entry exists with a null
    // session. Both must fall back to the generic title.
    EXPECT_EQ(panel_title(*app, PanelKind::terminal(8)), "Terminal");
    app->terminals.push_back({nullptr, 8, true});  // a tab whose session is gone
    EXPECT_EQ(panel_title(*app, PanelKind::terminal(8)), "Terminal");
}

// Each folder registers the rows of its panels; together they give every
// kind the tab title, glyph and body padding the docks have always shown.
TEST_F(Docks, EveryKindHasItsRow) {
    auto app = make();
    struct Want {
        PanelKind::Tag kind;
        const char* title;
        const char* glyph;
        // Two kinds depart from the 6 by 6 padding: Interactions has none and Terminal has 8 by 6.
        float pad_x, pad_y;
    };
    const Want want[] = {
        {PanelKind::Files, "Files", "\uE2C7", 6, 6},           {PanelKind::Outline, "Outline", "\uE8DE", 6, 6},
        {PanelKind::Search, "Search", "\uEF7A", 6, 6},         {PanelKind::Interactions, "Interactions", "\uEB8E", 0, 0},
        {PanelKind::Stepper, "Stepper", "\uF6FE", 6, 6},       {PanelKind::Tests, "Tests", "\uEA4B", 6, 6},
        {PanelKind::Macros, "Macro Stepper", "\uE663", 6, 6},  {PanelKind::Visualizer, "Visualizer", "\uE97A", 6, 6},
        {PanelKind::Docs, "Docs", "\uEA19", 6, 6},             {PanelKind::Problems, "Problems", "\uF8B6", 6, 6},
        {PanelKind::Debugger, "Debugger", "\uE868", 6, 6},     {PanelKind::Profiler, "Profiler", "\uE9E4", 6, 6},
        {PanelKind::Modules, "Modules", "\uE9F4", 6, 6},       {PanelKind::Log, "Log", "\uE26C", 6, 6},
        {PanelKind::Terminal, "Terminal", "\uEB8E", 8, 6},
    };
    // A kind added without a row in the table above stops the test here; the loop below walks that
    // table and would never look at it.
    ASSERT_EQ(std::size(want), PanelKind::kCount);
    ASSERT_EQ(panel_rows().size(), PanelKind::kCount);
    for (const Want& w : want) {
        SCOPED_TRACE(std::string(kPanelNames[w.kind]));
        const PanelRow& row = panel_row(w.kind);
        // Shows that the lookup by tag lands on the kind's own row and not on a neighbour's.
        EXPECT_EQ(row.kind, w.kind);
        EXPECT_EQ(panel_title(*app, w.kind), w.title);
        EXPECT_EQ(panel_glyph(w.kind), w.glyph);
        EXPECT_EQ(row.pad_x, w.pad_x);
        EXPECT_EQ(row.pad_y, w.pad_y);
    }
}

// A click on a terminal's tab gives that terminal, and no other, the keyboard
// when it is drawn next.
TEST_F(Docks, ATerminalTabClickFocusesItsTerminal) {
    auto app = make();
    app->terminals.push_back({nullptr, 4, false});
    app->terminals.push_back({nullptr, 5, false});
    const PanelRow& row = panel_row(PanelKind::terminal(5));
    // Asserted because the next line calls through it.
    ASSERT_TRUE(row.selected);
    row.selected(*app, PanelKind::terminal(5));
    // Id 5 sits at index 1, so a handler that took the wrong entry would set the flag on id 4
    // here.
    EXPECT_FALSE(app->terminals[0].focus_pending);
    EXPECT_TRUE(app->terminals[1].focus_pending);
}

TEST_F(Docks, CloseTerminalRemovesTheListEntryAndTheTab) {
    auto app = make();
    // Both ids come from the counter in docs, so they differ from each other.
    const std::uint64_t a = app->docs.next_id++, b = app->docs.next_id++;
    app->terminals.push_back({session_named(root_, "bash"), a, true});
    app->terminals.push_back({session_named(root_, "zsh"), b, true});
    app->layout.show_panel(PanelKind::terminal(a), DockSide::Bottom);
    app->layout.show_panel(PanelKind::terminal(b), DockSide::Bottom);
    // Counted after both tabs are shown, so the checks below hold whatever else the bottom dock
    // contains.
    const std::size_t tabs = app->layout.bottom.items.size();

    app->close_terminal(a);
    ASSERT_EQ(app->terminals.size(), 1u);
    EXPECT_EQ(app->terminals[0].id, b);
    EXPECT_EQ(app->layout.bottom.items.size(), tabs - 1);
    EXPECT_FALSE(app->layout.find_panel(PanelKind::terminal(a)));
    EXPECT_TRUE(app->layout.find_panel(PanelKind::terminal(b)));

    app->close_terminal(12345);  // no such terminal: nothing changes
    EXPECT_EQ(app->terminals.size(), 1u);
    EXPECT_EQ(app->layout.bottom.items.size(), tabs - 1);
}

TEST(DockTabMenu, OffersTheOtherDocksAndCloseForTerminals) {
    using I = DockMenuItem;
    struct Case {
        DockSide side;
        PanelKind kind;
        std::vector<I> items;
    };
    // The two docks other than the tab's own are offered, in the order left, right, bottom. A
    // terminal adds a separator and the close item after them.
    const Case cases[] = {
        {DockSide::Left, PanelKind::Outline, {I::MoveRight, I::MoveBottom}},
        {DockSide::Right, PanelKind::Interactions, {I::MoveLeft, I::MoveBottom}},
        {DockSide::Bottom, PanelKind::Problems, {I::MoveLeft, I::MoveRight}},
        {DockSide::Bottom, PanelKind::terminal(4), {I::MoveLeft, I::MoveRight, I::Separator, I::CloseTerminal}},
    };
    for (const Case& c : cases) EXPECT_EQ(dock_tab_menu_items(c.side, c.kind), c.items);
    EXPECT_EQ(dock_menu_label(I::MoveLeft), "Move to Left Sidebar");
    EXPECT_EQ(dock_menu_label(I::MoveRight), "Move to Right Sidebar");
    EXPECT_EQ(dock_menu_label(I::MoveBottom), "Move to Bottom Panel");
    EXPECT_EQ(dock_menu_label(I::CloseTerminal), "Close Terminal");
}

TEST(DockTabMenu, ClicksFillTheRequestSlots) {
    test::UiFrames ui;
    std::optional<DockMoveRequest> move;
    std::optional<std::uint64_t> close;
    const PanelKind kind = PanelKind::terminal(4);
    auto draw = [&] {
        // A chosen item closes the popup, and the next draw opens it again. The second half of the
        // test relies on this.
        if (!ImGui::IsPopupOpen("dock-tab-menu")) ImGui::OpenPopup("dock-tab-menu");
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        if (ImGui::BeginPopup("dock-tab-menu")) {
            dock_tab_menu(DockSide::Bottom, kind, move, close);
            ImGui::EndPopup();
        }
    };
    // ImGui keeps a new popup hidden while it measures it, so the labels are read from the second
    // frame.
    ui.frame(draw);
    const test::DrawnScene s = ui.frame(draw);
    for (const char32_t* label : {U"Move to Left Sidebar", U"Move to Right Sidebar", U"Close Terminal"})
        EXPECT_TRUE(s.has_text(label));
    EXPECT_FALSE(s.has_text(U"Move to Bottom Panel"));

    ASSERT_TRUE(s.has_text(U"Move to Right Sidebar"));
    const test::DrawnText right = s.texts_with(U"Move to Right Sidebar").front();
    ui.click(right.centre(), test::Button::Primary, draw);
    EXPECT_EQ(move, (DockMoveRequest{kind, DockSide::Right}));
    EXPECT_FALSE(close);

    // Cleared so that the last check can show that Close Terminal leaves the move slot alone.
    move.reset();
    ui.frame(draw);  // opened again
    const test::DrawnScene again = ui.frame(draw);
    ASSERT_TRUE(again.has_text(U"Close Terminal"));
    const test::DrawnText close_item = again.texts_with(U"Close Terminal").front();
    ui.click(close_item.centre(), test::Button::Primary, draw);
    // The slot receives the terminal's id, taken from the panel kind the menu was drawn for.
    EXPECT_EQ(close, 4u);
    EXPECT_FALSE(move);
}

}  // namespace
}  // namespace vandrel
