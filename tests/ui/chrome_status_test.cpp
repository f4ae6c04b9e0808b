// The status bar: the size rule, the caret label, the terminal button's
// cases, the problem button, the breadcrumb's definition and the update
// pill, on a headless ImGui context with a test App.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/update_check.h"
#include "support/app_frames.h"
#include "terminal/session.h"
#include "ui/chrome.h"
#include "support/char_spans.h"

namespace vandrel {
namespace {

using test::DrawnScene;
using test::packed;

TEST(StatusBar, CaretLabel) {
    editor_view::Editor ed = editor_view::Editor::make("aaaa\nbbbb\ncccccccccc\n", 1);
    EXPECT_EQ(caret_label(ed), "Ln 1, Col 1");
    editor::SelectionSet two;
    two.selections = {{CharPos{0}, CharPos{0}}, {CharPos{19}, CharPos{14}}};
    two.primary = 1;
    ed.buffer.set_selections(two);
    EXPECT_EQ(caret_label(ed), "2 cursors  Ln 3, Col 5 (5 selected)");
    // In Visual mode the vim cursor, not the selection's head.
    ed.buffer.set_selections(editor::SelectionSet::single(CharPos{5}, CharPos{5}));
    ed.vim.emplace();
    ed.vim->mode = editor::VimMode::Visual;
    ed.vim->visual_head = 12;
    EXPECT_EQ(caret_label(ed), "Ln 3, Col 3");
}

TEST(StatusBar, BreadcrumbDefinition) {
    editor_view::Editor ed = editor_view::Editor::make("(define a 1)\n(module+ m\n  (define b 2))\n\n\n", 1);
    const auto items = ed.buffer.outline();
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ(breadcrumb_definition(*items, 0), 0u);
    // Inside the submodule's b: the top-level module, not b.
    EXPECT_EQ(breadcrumb_definition(*items, 30), 1u);
    // Past the last definition's end, still it.
    EXPECT_EQ(breadcrumb_definition(*items, ed.buffer.len_chars().value), 1u);
    EXPECT_EQ(breadcrumb_definition({}, 3), std::nullopt);
}

class StatusBarApp : public test::WorkbenchFrames {
protected:
    void hover(App& app, ImVec2 p) {
        mouse_ = p;
        step(app);
        step(app);
    }
    void click(App& app, ImVec2 p) {
        hover(app, p);
        down_[0] = true;
        step(app);
        down_[0] = false;
        step(app);
    }
    // The n-th icon button of the left group (26 wide, 2 apart, from x 10).
    static ImVec2 left_button(int n) { return ImVec2(10 + 13 + n * 28.0f, 900 - 16); }
};

TEST_F(StatusBarApp, WithoutADocument) {
    auto app = make();
    step(*app);
    step(*app);
    EXPECT_TRUE(last_.has_text(U"\uEB8E"));
    EXPECT_TRUE(last_.has_text(U"\uF0BE"));
    EXPECT_TRUE(last_.has_text(U"\uE8DE"));
    hover(*app, left_button(1));
    for (int i = 0; i < 24; ++i) step(*app);  // tooltips wait until the pointer has rested
    EXPECT_TRUE(last_.has_text(U"0 errors, 0 warnings"));
    EXPECT_FALSE(last_.has_text(U"Ln "));
}

TEST_F(StatusBarApp, WarningsOnlyKeepTheUntintedGlyph) {
    auto app = make({file("w.rkt", "(x)\n")});
    app->docs.documents[0]->definitions.problems.push_back({std::nullopt, "w", cspan(0, 3), editor::Severity::Warning, editor::ProblemOrigin::Run});
    step(*app);
    step(*app);
    for (const test::DrawnText& t : last_.texts_with(U"\uF0BE")) EXPECT_NE(t.colour, packed(app->themes.theme.error));
    hover(*app, left_button(1));
    for (int i = 0; i < 24; ++i) step(*app);  // tooltips wait until the pointer has rested
    EXPECT_TRUE(last_.has_text(U"0 errors, 1 warnings"));
    EXPECT_TRUE(last_.has_text(U"Ln 1, Col 1"));
    EXPECT_TRUE(last_.has_text(U"w.rkt")) << "the breadcrumb's file";
    // An error tints it.
    app->docs.documents[0]->definitions.problems.push_back({std::nullopt, "e", cspan(0, 3), editor::Severity::Error, editor::ProblemOrigin::Run});
    step(*app);
    bool tinted = false;
    for (const test::DrawnText& t : last_.texts_with(U"\uF8B6")) tinted |= t.colour == packed(app->themes.theme.error);
    EXPECT_TRUE(tinted);
}

TEST_F(StatusBarApp, TerminalButtonClosesAndReopensItsDock) {
    auto app = make();
    app->terminals.push_back({nullptr, 5, false});
    app->layout.bottom = {true, 260, {PanelKind::Problems, PanelKind::terminal(5)}, 1};
    status_terminal_click(*app);
    EXPECT_FALSE(app->layout.bottom.open);
    status_terminal_click(*app);
    EXPECT_TRUE(app->layout.bottom.open);
    EXPECT_EQ(app->layout.bottom.active, 1u);
    // Not the shown tab: shown, not closed.
    app->layout.bottom.active = 0;
    status_terminal_click(*app);
    EXPECT_TRUE(app->layout.bottom.open);
    EXPECT_EQ(app->layout.bottom.active, 1u);
    // In the open right dock, shown: the right dock closes.
    app->layout.bottom = {false, 260, {PanelKind::Problems}, 0};
    app->layout.right.items.push_back(PanelKind::terminal(5));
    app->layout.right.active = app->layout.right.items.size() - 1;
    app->layout.right.open = true;
    status_terminal_click(*app);
    EXPECT_FALSE(app->layout.right.open);
    // Through the real button.
    app->layout.right.open = true;
    step(*app);
    click(*app, left_button(0));
    EXPECT_FALSE(app->layout.right.open);
}

TEST_F(StatusBarApp, UpdatePillOpensTheDownloadPage) {
    auto app = make();
    std::vector<std::string> opened;
    app->seams.open_url = [&](const std::string& url) { opened.push_back(url); };
    app->updater.shared = std::make_shared<UpdateShared>();
    app->updater.shared->set_state_quietly(UpdateState::available("1.1", "Faster."));
    step(*app);
    step(*app);
    const auto pill = last_.centre_of(U"Update");
    ASSERT_TRUE(pill);
    click(*app, *pill);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].ends_with("/download/linux")) << opened[0];
    app->updater.shared->set_state_quietly(UpdateState::ready("1.1"));
    step(*app);
    EXPECT_TRUE(last_.has_text(U"Restart to Update"));
    app->updater.shared->set_state_quietly(UpdateState::idle());
    step(*app);
    EXPECT_FALSE(last_.has_text(U"Update"));
}

}  // namespace
}  // namespace vandrel
