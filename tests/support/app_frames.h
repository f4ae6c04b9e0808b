// The App without a window for UI tests: a temporary configuration folder
// (no outside settings imported, What's New already seen), fake file
// dialogs, no Racket start, and frames that run both per-frame passes on a
// headless ImGui context with a fake clock.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "support/config_dir.h"
#include "support/fake_dialogs.h"
#include "support/headless_imgui.h"
#include "support/ui_frames.h"

namespace vandrel::test {

// Types at the end of the text, as a user adding a line would.
inline void type_at_end(Document& doc, std::string_view text) {
    editor::Buffer& b = doc.definitions.buffer;
    b.set_selections(editor::SelectionSet::single(b.end_pos(), b.end_pos()));
    b.insert_at_selections(text, editor::EditKind::Typing);
}

class AppFrames : public ConfigDirTest {
protected:
    static void write(const std::filesystem::path& p, std::string_view text) {
        std::ofstream(p, std::ios::binary) << text;
    }

    void SetUp() override {
        ConfigDirTest::SetUp();
        std::filesystem::create_directories(config_);
        // No outside editor's settings to import, and autosave off unless a test turns it on.
        write(config_ / "settings.json", "{}");
        write(config_ / "last-version", "1.0.0-beta.11");
        imgui_.bake({{gui::kMonospace, 16}});
    }

    std::unique_ptr<App> make(std::vector<std::filesystem::path> paths = {}) {
        AppHooks hooks;
        hooks.dialogs = &dialogs_;
        hooks.start_racket = [] {};
        return std::make_unique<App>(ctx_, std::move(paths), std::move(hooks));
    }

    // One frame at time `t` with these events; returns what it drew.
    DrawnScene frame(App& app, double t, std::vector<gui::Event> events = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse_;
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = down_[b];
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        ctx_.input().events = std::move(events);
        ctx_.input().time = t;
        gui::FrameInfo info;
        ImGui::NewFrame();
        app.logic(ctx_, info);
        app.ui(ctx_, info);
        ImGui::Render();
        return read_scene(ImGui::GetDrawData());
    }

    // One frame at time `t` drawing only `draw`, in a borderless window `id`
    // of `size` at `at`. `unpadded_draw` keeps the window padding at zero
    // while `draw` runs, as the dock does for the panel bodies it draws.
    DrawnScene hosted_frame(const char* id, ImVec2 at, ImVec2 size, double t, const std::function<void()>& draw,
                            bool unpadded_draw = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse_;
        for (int b = 0; b < 3; ++b) io.MouseDown[b] = down_[b];
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        ctx_.input().time = t;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(at);
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin(id, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (!unpadded_draw) ImGui::PopStyleVar();
        draw();
        if (unpadded_draw) ImGui::PopStyleVar();
        ImGui::End();
        ImGui::Render();
        return read_scene(ImGui::GetDrawData());
    }

    std::filesystem::path file(std::string_view name, std::string_view text) {
        const std::filesystem::path p = root_ / name;
        write(p, text);
        return std::filesystem::canonical(p);
    }

    HeadlessImGui imgui_;
    gui::Context ctx_;
    FakeDialogs dialogs_;
    ImVec2 mouse_{-1000, -1000};  // the pointer, as ImGui reads it at the next frame
    bool down_[3] = {false, false, false};
};

// The whole window at 1400 x 900, stepped a sixtieth of a second at a time,
// with the last frame's drawing kept for the checks.
class WorkbenchFrames : public AppFrames {
protected:
    void SetUp() override {
        AppFrames::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
    }
    DrawnScene step(App& app) { return last_ = frame(app, t_ += 1.0 / 60); }
    DrawnScene move(App& app, ImVec2 p) {
        mouse_ = p;
        return step(app);
    }
    // A press and a release, each in a frame of its own, after the pointer got there.
    DrawnScene click(App& app, ImVec2 p, int button = 0) {
        move(app, p);
        down_[button] = true;
        step(app);
        down_[button] = false;
        return step(app);
    }

    double t_ = 1;
    DrawnScene last_;
};

}  // namespace vandrel::test
