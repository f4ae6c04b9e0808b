#include "gui/field_text.h"

#include <imgui_stdlib.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "gui/focus.h"
#include "platform/utf8_text.h"

namespace vandrel::gui {

namespace {

constexpr char32_t kFirstStandIn = 0x3400, kLastStandIn = 0x4DBF;

bool needs_stand_in(char32_t c) { return c > 0xFFFF || (c >= kFirstStandIn && c <= kLastStandIn); }

struct StandIns {
    std::mutex lock;
    std::vector<char32_t> originals;  // by stand-in, from kFirstStandIn
    std::unordered_map<char32_t, char32_t> by_original;

    char32_t stand_in(char32_t c) {
        std::lock_guard hold(lock);
        if (auto it = by_original.find(c); it != by_original.end()) return it->second;
        // The block has 6592 places (0x4DBF - 0x3400 + 1); this holds once all are taken.
        if (originals.size() > kLastStandIn - kFirstStandIn) return 0xFFFD;
        const char32_t s = kFirstStandIn + static_cast<char32_t>(originals.size());
        originals.push_back(c);
        by_original.emplace(c, s);
        return s;
    }
    char32_t original(char32_t s) {
        std::lock_guard hold(lock);
        const std::size_t i = s - kFirstStandIn;
        // A code of the block that was never handed out has no original.
        return i < originals.size() ? originals[i] : 0xFFFD;
    }
};

StandIns& stand_ins() {
    static StandIns table;
    return table;
}

}  // namespace

std::string to_field_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : utf8::decode_lossy(text)) utf8::append(out, needs_stand_in(c) ? stand_ins().stand_in(c) : c);
    return out;
}

std::string from_field_text(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char32_t c : utf8::decode_lossy(field))
        utf8::append(out, c >= kFirstStandIn && c <= kLastStandIn ? stand_ins().original(c) : c);
    return out;
}

bool input_text(const char* label, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
    // The keys come back to the field that had them before a dialog.
    if (take_field_return(ImGui::GetID(label))) ImGui::SetKeyboardFocusHere();
    const std::string before = to_field_text(text);
    std::string field = before;
    const bool result = ImGui::InputTextWithHint(label, hint, &field, flags);
    // Conversion can lose characters (bad UTF-8, a full table), so an unedited field must leave
    // `text` untouched.
    if (field != before) text = from_field_text(field);
    return result;
}

}  // namespace vandrel::gui
