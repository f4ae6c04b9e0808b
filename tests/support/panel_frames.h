// One dock panel's body in a whole-window frame without the application: a
// Workbench built here (a temporary configuration folder, the embedded
// themes, fake file dialogs), a fake Shell holding the Racket tools, and
// frames on a headless ImGui context with a fake clock. Each frame runs the
// Racket tools' poll as the logic pass does, then draws the row of the shown
// kind where the right dock's body sits in a 1400 × 900 window, or a body
// the test gives in a window of its own.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/focus.h"
#include "gui/fonts.h"
#include "gui/visuals.h"
#include "racket_ui/panels.h"
#include "racket_ui/poll.h"
#include "settings/theme_catalog.h"
#include "support/config_dir.h"
#include "support/fake_dialogs.h"
#include "support/fake_shell.h"
#include "support/headless_imgui.h"
#include "support/ui_frames.h"
#include "workbench/workbench.h"

namespace vandrel::test {

class PanelFrames : public ConfigDirTest {
protected:
    static constexpr float kWindowWidth = 1400, kWindowHeight = 900;
    static constexpr float kTop = 40, kBottom = 24;  // the title bar and dock header, the status bar

    void SetUp() override {
        ConfigDirTest::SetUp();
        std::filesystem::create_directories(config_);
        imgui_.bake({{gui::kMonospace, 16}});
        ImGui::GetIO().DisplaySize = ImVec2(kWindowWidth, kWindowHeight);
        wb_.ctx = &ctx_;
        wb_.dialogs = &dialogs_;
        wb_.toasts.now = [this] { return ctx_.time(); };
        wb_.toasts.repaint = [] {};
        wb_.themes.theme_catalog = load_theme_catalog();
        wb_.themes.theme = theme_by_name(wb_.themes.theme_catalog, wb_.settings.theme);
        apply_theme(wb_.themes, wb_.settings);
        wb_.layout = Layout::defaults();
        wb_.projects.push_back(Project{next_project_id(), std::nullopt, {}, 0, nullptr});
        wb_.docs.lang_memory = LangMemory::load();
        // The fake Racket side is ready at once; the test fills in its backends.
        shell_.tools.start_racket = [](Workbench&) { return true; };
    }

    // The rows the test may show: the Racket tools' panels by default.
    virtual std::span<const PanelRow> rows() const { return racket_panel_rows(); }

    void show(PanelKind kind) {
        shown_ = kind;
        wb_.layout.show_panel(kind, DockSide::Right);
    }

    // One frame, a sixtieth of a second after the last.
    DrawnScene step() {
        return frame([&] {
            if (shown_) draw_panel(*shown_);
        });
    }
    // One frame drawing only `draw`, in a borderless window of `size` at `at`
    // with no window padding, as the dock draws its bodies.
    DrawnScene step_hosted(ImVec2 at, ImVec2 size, const std::function<void()>& draw) {
        return frame([&] {
            ImGui::SetNextWindowPos(at);
            ImGui::SetNextWindowSize(size);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("hosted-panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            draw();
            ImGui::End();
            ImGui::PopStyleVar();
        });
    }
    DrawnScene move(ImVec2 p) {
        mouse_ = p;
        return step();
    }
    // A press and a release, each in a frame of its own, after the pointer got there.
    DrawnScene click(ImVec2 p, int button = 0) {
        move(p);
        down_[button] = true;
        step();
        down_[button] = false;
        return step();
    }

    std::filesystem::path file(std::string_view name, std::string_view text) {
        const std::filesystem::path p = root_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return std::filesystem::canonical(p);
    }

    HeadlessImGui imgui_;
    gui::Context ctx_;
    FakeDialogs dialogs_;
    Workbench wb_;
    FakeShell shell_{wb_};
    std::optional<PanelKind> shown_;
    ImVec2 mouse_{-1000, -1000};
    bool down_[3] = {false, false, false};
    double t_ = 1;
    DrawnScene last_;

private:
    // One frame running the logic pass's poll, then `draw`.
    DrawnScene frame(const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse_;
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = down_[b];
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        ctx_.input().events.clear();
        ctx_.input().time = t_ += 1.0 / 60;
        ImGui::NewFrame();
        poll_backends(wb_, shell_.tools, ctx_);
        ++wb_.frame_counter;
        gui::update_theme_visuals(wb_.themes.visuals_key, wb_.themes.theme, wb_.settings.ui_font_size);
        gui::take_scroll_bar_pointer();
        draw();
        gui::hold_tooltips_until_still(wb_.tooltip_rest, ctx_.time());
        wb_.tooltip_drawn = gui::tooltip_shown();
        gui::paint_popup_shadows();
        gui::paint_scroll_bars();
        ImGui::Render();
        return last_ = read_scene(ImGui::GetDrawData());
    }

    // The body as the dock draws it: the row's padding, in a child window.
    void draw_panel(PanelKind kind) {
        const auto row = std::ranges::find(rows(), kind.tag, &PanelRow::kind);
        if (row == rows().end()) return;
        const float x0 = kWindowWidth - wb_.layout.right.size;
        ImGui::SetNextWindowPos(ImVec2(x0, kTop));
        ImGui::SetNextWindowSize(ImVec2(wb_.layout.right.size, kWindowHeight - kTop - kBottom));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("right-dock", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const ImVec2 size = ImGui::GetWindowSize();
        ImGui::SetCursorScreenPos(ImVec2(x0 + row->pad_x, kTop + row->pad_y));
        const ImVec2 body(std::max(size.x - 2 * row->pad_x, 1.0f), std::max(size.y - 2 * row->pad_y, 1.0f));
        if (ImGui::BeginChild("dock-body", body, false, ImGuiWindowFlags_NoBackground)) row->draw(shell_, ctx_, kind);
        ImGui::EndChild();
        ImGui::End();
        ImGui::PopStyleVar();
    }
};

}  // namespace vandrel::test
