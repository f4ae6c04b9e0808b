#include "gui/held_keys.h"

#include <imgui.h>

#include <iterator>
#include <vector>

namespace vandrel::gui {

namespace {

// What the window's translator puts right after a key's press.
bool made_by_key(EventKind kind) {
    switch (kind) {
    case EventKind::Text:
    case EventKind::Copy:
    case EventKind::Cut:
    case EventKind::Paste:
    case EventKind::ImagePaste:
        return true;
    default:
        return false;
    }
}

}  // namespace

int HeldKeys::filter(Input& input) {
    int dropped = 0;
    std::vector<Event>& events = input.events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        Event& e = events[i];
        if (e.kind != EventKind::Key || e.key == Key::None || e.key >= Key::Count) continue;
        const std::size_t k = index(e.key);
        if (!e.pressed) {
            down_[k] = from_before_[k] = false;
        } else if (!e.repeat) {
            down_[k] = true;
            from_before_[k] = false;
        } else if (from_before_[k] && !e.consumed) {
            input.consume(e);
            // Only what comes right after the repeat is its own: the text it
            // typed, or the copy, cut or paste its chord asks for (Ctrl+V,
            // Shift+Insert). A key that makes neither (Enter) must not take
            // the next key's letter.
            if (i + 1 < events.size() && made_by_key(events[i + 1].kind)) events[i + 1].consumed = true;
            ++dropped;
        }
    }
    return dropped;
}

void HeldKeys::hand_over() {
    from_before_ = down_;
    // ImGui's text fields repeat a held key themselves: for them it went up.
    // Its release then changes nothing; a fresh press goes down again.
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    for (std::size_t k = 0; k < from_before_.size() && k < std::size(io.KeysDown); ++k)
        if (from_before_[k]) io.KeysDown[k] = false;
}

}  // namespace vandrel::gui
