// Drives `Editor::show` headlessly, one frame at a time: a synthetic event
// list for the keyboard side and ImGui's mouse state for the pointer side.
#pragma once

#include <imgui.h>

#include <string_view>
#include <utility>
#include <vector>

#include "editor_view/view.h"
#include "gui/application.h"
#include "gui/events.h"
#include "support/headless_imgui.h"
#include "support/marked_buffer.h"

namespace vandrel::test {

class EditorFrames {
public:
    explicit EditorFrames(std::string_view marked, bool repl = false)
        : editor(editor::Editor::make("", editor::widget_id(repl ? "repl-input" : "editor", 0))), repl(repl) {
        editor.buffer = marked_buffer(marked);
        settings.cursor_blink = false;
        settings.auto_close_brackets = true;
        imgui.bake({{gui::kMonospace, 16}});
        ctx.focus().request(editor.id);
        frame();
    }

    // One frame with these events; `mods` is the modifier state at its end.
    editor::EditorResponse frame(std::vector<gui::Event> events = {}, gui::Modifiers mods = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(mouse.x, mouse.y);
        io.MouseDown[0] = primary_down;
        io.MouseDown[1] = secondary_down;
        io.DeltaTime = 1.0f / 60.0f;
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        ctx.input().events = std::move(events);
        ctx.input().modifiers = mods;
        ctx.input().time += 1.0 / 60.0;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoScrollWithMouse);
        const editor::EditorParams params{theme, settings, 16.0f, repl};
        const editor::EditorResponse r = editor.show(ctx, area, params);
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::Render();
        return r;
    }

    editor::EditorResponse key(gui::Key k, gui::Modifiers mods = {}) { return frame({gui::key_event(k, true, mods)}, mods); }
    editor::EditorResponse type(std::string text) { return frame({gui::text_event(std::move(text))}); }

    // Screen point in the middle of the row of `line`, at the boundary before `column`.
    editor::Vec2 at(std::uint64_t line, std::uint64_t column) const {
        return {editor.column_x(line, column) + 1, editor.row_top(line) + editor.row_height / 2};
    }
    void move_to(editor::Vec2 p) { mouse = p; }
    void press(gui::Modifiers mods = {}) { primary_down = true; frame({}, mods); }
    void release(gui::Modifiers mods = {}) { primary_down = false; frame({}, mods); }
    void click(editor::Vec2 p, gui::Modifiers mods = {}) {
        move_to(p);
        press(mods);
        release(mods);
    }

    std::string marked() const { return marked_text(editor.buffer); }

    HeadlessImGui imgui;
    gui::Context ctx;
    Theme theme;
    Settings settings;
    editor::Editor editor;
    bool repl = false;
    editor::Rect area{{0, 0}, {800, 600}};
    editor::Vec2 mouse{-1000, -1000};
    bool primary_down = false;
    bool secondary_down = false;
};

inline gui::Modifiers ctrl() { return gui::Modifiers::ctrl_only(); }
inline gui::Modifiers shift() { return {.shift = true}; }
inline gui::Modifiers alt() { return {.alt = true}; }
inline gui::Modifiers ctrl_shift() { return {.ctrl = true, .shift = true, .command = true}; }
inline gui::Modifiers ctrl_alt() { return {.alt = true, .ctrl = true, .command = true}; }
inline gui::Modifiers alt_shift() { return {.alt = true, .shift = true}; }
// macOS: Control without the command modifier.
inline gui::Modifiers mac_control() { return {.ctrl = true}; }

}  // namespace vandrel::test
