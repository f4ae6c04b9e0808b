#include "gui/imgui_feed.h"

#include <imgui.h>

#include <bitset>

#include "gui/clipboard_paste.h"
#include "gui/field_text.h"
#include "gui/sdl_input.h"

namespace vandrel::gui {

void ImGuiFeed::setup(ImGuiIO& io) {
    // Our Key values are ImGui's key indices.
    auto map = [&](ImGuiKey_ k, Key key) { io.KeyMap[k] = static_cast<int>(key); };
    map(ImGuiKey_Tab, Key::Tab);
    map(ImGuiKey_LeftArrow, Key::ArrowLeft);
    map(ImGuiKey_RightArrow, Key::ArrowRight);
    map(ImGuiKey_UpArrow, Key::ArrowUp);
    map(ImGuiKey_DownArrow, Key::ArrowDown);
    map(ImGuiKey_PageUp, Key::PageUp);
    map(ImGuiKey_PageDown, Key::PageDown);
    map(ImGuiKey_Home, Key::Home);
    map(ImGuiKey_End, Key::End);
    map(ImGuiKey_Insert, Key::Insert);
    map(ImGuiKey_Delete, Key::Delete);
    map(ImGuiKey_Backspace, Key::Backspace);
    map(ImGuiKey_Space, Key::Space);
    map(ImGuiKey_Enter, Key::Enter);
    map(ImGuiKey_Escape, Key::Escape);
    map(ImGuiKey_KeyPadEnter, Key::Enter);
    map(ImGuiKey_A, Key::A);
    map(ImGuiKey_C, Key::C);
    map(ImGuiKey_V, Key::V);
    map(ImGuiKey_X, Key::X);
    map(ImGuiKey_Y, Key::Y);
    map(ImGuiKey_Z, Key::Z);
    // Tab, the arrows and Escape belong to our widgets: ImGui's keyboard
    // navigation stays off.
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
}

void ImGuiFeed::push_pointer(std::span<const Event> events) {
    for (const Event& e : events)
        if (!e.is_keyboard() && e.kind != EventKind::DropFile) queue_.push_back(e);
}

void ImGuiFeed::push_keyboard(std::span<const Event> events, bool keyboard_taken) {
    for (const Event& e : events) {
        if (!e.is_keyboard()) continue;
        const bool release = e.kind == EventKind::Key && !e.pressed;
        const bool mods = e.kind == EventKind::ModifiersChanged;
        if (e.consumed && !release) continue;
        if (keyboard_taken && !release && !mods) continue;
        queue_.push_back(e);
    }
}

FeedBacklog ImGuiFeed::backlog() const {
    FeedBacklog b;
    for (const Event& e : queue_) {
        if ((e.kind == EventKind::Key && e.pressed) || e.kind == EventKind::Text || e.kind == EventKind::ImeCommit)
            b.keyboard = true;
        if (e.kind == EventKind::Key && e.pressed && !is_typing_press(e)) b.acting_press = true;
        if (e.kind == EventKind::PointerButton) b.buttons = true;
    }
    return b;
}

void ImGuiFeed::judge_repeat(ImGuiIO& io, size_t button, double time) {
    if (time == 0) return;  // unstamped: ImGui's clock decides
    // The coming NewFrame compares its clock with MouseClickedTime: put the
    // last click far in the future (a repeat) or far in the past (a fresh
    // run of clicks). ImGui still checks the distance itself.
    const bool soon = time - last_press_[button] < static_cast<double>(io.MouseDoubleClickTime);
    constexpr double kFar = 1e6;
    io.MouseClickedTime[button] = ImGui::GetTime() + (soon ? kFar : -kFar);
    last_press_[button] = time;
}

void ImGuiFeed::apply(ImGuiIO& io) {
    std::bitset<static_cast<size_t>(Key::Count)> key_changed;
    std::bitset<5> button_changed;
    // ImGui reads the modifiers once a frame, and its text fields take the
    // frame's text before its keys. A chord (a press with Ctrl or Alt, such
    // as Ctrl+A) keeps its modifiers for its frame: a modifier let go before
    // the key (xdotool does) waits, or Ctrl+A would arrive as a plain A. Text
    // typed after it waits too, or Select All would select it with the rest.
    bool chord = false;
    auto set_modifiers = [&io](const Modifiers& m) {
        io.KeyCtrl = m.ctrl;
        io.KeyShift = m.shift;
        io.KeyAlt = m.alt;
    };
    auto same_modifiers = [&io](const Modifiers& m) {
        return io.KeyCtrl == m.ctrl && io.KeyShift == m.shift && io.KeyAlt == m.alt;
    };
    while (!queue_.empty()) {
        const Event& e = queue_.front();
        // A field's paste key waits, and what came after it, until the
        // clipboard's text has come for the field to take.
        if (queue_.size() > 1 && e.kind == EventKind::Key && e.pressed) {
            const Event& request = queue_[1];
            if (request.kind == EventKind::Paste && request.paste && request.paste->claimed && !request.paste->settled)
                return;
        }
        switch (e.kind) {
        case EventKind::Key: {
            const auto k = static_cast<size_t>(e.key);
            if (k == 0 || k >= key_down_.size()) break;
            if (e.pressed == key_down_[k]) {  // a repeat, or the release of a key ImGui never saw go down
                break;
            }
            if (key_changed[k]) return;  // its second change waits for the next frame
            if (chord && !same_modifiers(e.mods)) return;
            key_changed[k] = true;
            key_down_[k] = e.pressed;
            io.KeysDown[k] = e.pressed;
            set_modifiers(e.mods);
            chord = chord || (e.pressed && (e.mods.ctrl || e.mods.alt));
            break;
        }
        case EventKind::ModifiersChanged:
            if (chord && !same_modifiers(e.mods)) return;
            set_modifiers(e.mods);
            break;
        case EventKind::Text:
        case EventKind::ImeCommit:
        case EventKind::Paste:
            if (chord && e.kind != EventKind::Paste) return;
            // ImGui reads the clipboard itself on Ctrl+V; Paste only carries text for our widgets.
            if (e.kind != EventKind::Paste) io.AddInputCharactersUTF8(to_field_text(e.text).c_str());
            break;
        case EventKind::PointerMoved:
            // ImGui reads one position per frame: a move after a press or a
            // release waits, or the button would seem to change where the
            // pointer went next (a click on a tab landing beside it).
            if (button_changed.any()) return;
            io.MousePos = ImVec2(e.x, e.y);
            break;
        case EventKind::PointerGone:
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            break;
        case EventKind::PointerButton: {
            const auto b = static_cast<size_t>(e.button);
            if (b >= button_changed.size()) break;
            if (io.MouseDown[b] == e.pressed) break;
            if (button_changed[b]) return;
            button_changed[b] = true;
            io.MousePos = ImVec2(e.x, e.y);
            io.MouseDown[b] = e.pressed;
            if (e.pressed) judge_repeat(io, b, e.time);
            break;
        }
        case EventKind::Wheel:
            io.MouseWheel += e.dy / kPointsPerScrollLine;
            io.MouseWheelH += e.dx / kPointsPerScrollLine;
            break;
        case EventKind::Focus:
            io.AddFocusEvent(e.focused);
            if (!e.focused) {
                // Keys released while another window had the focus never come.
                key_down_.fill(false);
                for (bool& d : io.KeysDown) d = false;
            }
            break;
        default:
            break;
        }
        queue_.pop_front();
    }
}

}  // namespace vandrel::gui
