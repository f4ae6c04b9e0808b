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
#include "gui/imgui_feed.h"
#include "support/headless_imgui.h"
#include "support/marked_buffer.h"

namespace vandrel::test {

class EditorFrames {
public:
    explicit EditorFrames(std::string_view marked, bool repl = false)
        : editor(editor_view::Editor::make("", editor_view::widget_id(repl ? "repl-input" : "editor", 0))), repl(repl) {
        editor.buffer = marked_buffer(marked);
        settings.cursor_blink = false;
        settings.auto_close_brackets = true;
        imgui.bake({{gui::kMonospace, 16}});
        ctx.focus().request(editor.id);
        frame();
    }

    // One frame with these events; `mods` is the modifier state at its end.
    // Button changes travel as events through the run loop's feed, stamped
    // with the frame's time as the loop stamps what arrives.
    editor_view::EditorResponse frame(std::vector<gui::Event> events = {}, gui::Modifiers mods = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(mouse.x, mouse.y);
        ctx.input().time += frame_seconds;
        const bool wanted[2] = {primary_down, secondary_down};
        const gui::PointerButton buttons[2] = {gui::PointerButton::Primary, gui::PointerButton::Secondary};
        for (int b = 0; b < 2; ++b)
            if (wanted[b] != fed_down_[b]) {
                events.push_back(gui::pointer_button(buttons[b], wanted[b], mouse.x, mouse.y, mods));
                fed_down_[b] = wanted[b];
            }
        for (gui::Event& e : events)
            if (e.time == 0) e.time = ctx.input().time;
        feed.push_pointer(events);
        feed.apply(io);
        io.DeltaTime = static_cast<float>(frame_seconds);
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        ctx.input().events = std::move(events);
        ctx.input().modifiers = mods;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoScrollWithMouse);
        const editor_view::EditorParams params{theme, settings, 16.0f, repl};
        const editor_view::EditorResponse r = editor.show(ctx, area, params);
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::Render();
        return r;
    }

    editor_view::EditorResponse key(gui::Key k, gui::Modifiers mods = {}) { return frame({gui::key_event(k, true, mods)}, mods); }
    editor_view::EditorResponse type(std::string text) { return frame({gui::text_event(std::move(text))}); }

    // Screen point in the middle of the row of `line`, at the boundary before `column`.
    editor_view::Vec2 at(std::uint64_t line, std::uint64_t column) const {
        return {editor.column_x(line, column) + 1, editor.row_top(line) + editor.row_height / 2};
    }
    void move_to(editor_view::Vec2 p) { mouse = p; }
    void press(gui::Modifiers mods = {}) { primary_down = true; frame({}, mods); }
    void release(gui::Modifiers mods = {}) { primary_down = false; frame({}, mods); }
    void click(editor_view::Vec2 p, gui::Modifiers mods = {}) {
        move_to(p);
        press(mods);
        release(mods);
    }

    std::string marked() const { return marked_text(editor.buffer); }

    HeadlessImGui imgui;
    gui::Context ctx;
    Theme theme;
    Settings settings;
    editor_view::Editor editor;
    bool repl = false;
    editor_view::Rect area{{0, 0}, {800, 600}};
    editor_view::Vec2 mouse{-1000, -1000};
    bool primary_down = false;
    bool secondary_down = false;
    double frame_seconds = 1.0 / 60.0;  // each frame's length on the clock
    gui::ImGuiFeed feed;

private:
    bool fed_down_[2] = {false, false};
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
