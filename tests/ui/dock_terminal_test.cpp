// A dock's terminals on a headless App: the header's New Terminal Here, the
// body drawing the live session, and a closed terminal's empty state.
#include <gtest/gtest.h>

#include "app/app_window.h"
#include "support/app_frames.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "terminal/session.h"
#include "ui/docks.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

class DockTerminal : public test::AppFrames {
protected:
    void SetUp() override {
        AppFrames::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
        std::filesystem::create_directories(root_ / "home");
        home_.emplace("HOME", (root_ / "home").string());
        app_ = make();
        app_->settings.shell = "/bin/sh";
    }
    void TearDown() override {
        app_.reset();
        home_.reset();
        AppFrames::TearDown();
    }
    // One frame drawing only the right dock in an 800 × 500 area at (10, 10).
    test::DrawnScene dock_frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse_;
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = down_[b];
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        ctx_.input().time = t_ += 1.0 / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(800, 500));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("dock-host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        show_dock(*app_, ctx_, DockSide::Right);
        ImGui::End();
        ImGui::Render();
        return last_ = test::read_scene(ImGui::GetDrawData());
    }
    void click(ImVec2 p) {
        mouse_ = p;
        dock_frame();
        dock_frame();
        down_[0] = true;
        dock_frame();
        down_[0] = false;
        dock_frame();
    }

    std::unique_ptr<App> app_;
    std::optional<test::ScopedEnv> home_;
    double t_ = 1;
    test::DrawnScene last_;
};

TEST_F(DockTerminal, HeaderButtonOpensATerminalInThisDockAndTheBodyRunsIt) {
    app_->layout.right = {true, 800, {PanelKind::Interactions}, 0};
    dock_frame();  // the fonts it asks for are baked for the next
    dock_frame();
    const auto plus = last_.centre_of(U"\uE145");
    ASSERT_TRUE(plus);
    click(*plus);
    ASSERT_EQ(app_->terminals.size(), 1u);
    const std::uint64_t id = app_->terminals[0].id;
    EXPECT_EQ(app_->layout.right.items.back(), PanelKind::terminal(id));
    EXPECT_EQ(app_->layout.right.active, 1u);
    // The shown panel draws the session: it starts, takes the keyboard and its prompt shows.
    terminal::TerminalSession& s = *app_->terminals[0].session;
    EXPECT_TRUE(test::wait_until(
        [&] {
            dock_frame();
            std::lock_guard lock(s.term->lock());
            return s.started() && !s.term->line_text(0).empty();
        },
        20000ms, 5ms));
    EXPECT_TRUE(ctx_.focus().has(s.widget_id));
    EXPECT_FALSE(app_->terminals[0].focus_pending);
}

TEST_F(DockTerminal, AClosedTerminalShowsOnlyItsEmptyState) {
    app_->layout.right = {true, 800, {PanelKind::terminal(77)}, 0};
    dock_frame();
    dock_frame();
    EXPECT_TRUE(last_.has_text(U"Terminal closed"));
    EXPECT_FALSE(last_.has_text(U"New Terminal Here")) << "no button in the body";
    // New Terminal stays in the header, whose glyph is the only other one drawn.
    EXPECT_TRUE(last_.centre_of(U"\uE145"));
    // A click below the title, where a button would sit, opens nothing.
    const auto title = last_.centre_of(U"Terminal closed");
    ASSERT_TRUE(title);
    for (float dy : {20.0f, 40.0f, 60.0f}) click(ImVec2(title->x, title->y + dy));
    EXPECT_TRUE(app_->terminals.empty());
}

}  // namespace
}  // namespace vandrel
