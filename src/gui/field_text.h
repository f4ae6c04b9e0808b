// Text through ImGui's text fields. Debian's ImGui keeps characters in 16
// bits, so a field on its own turns every character past U+FFFF (an emoji,
// U+1D706) into U+FFFD, and the find bar, Replace and Rename would write
// that into the file. Such a character travels through a field as a
// stand-in from a block of the Basic Multilingual Plane that no bundled font
// draws (CJK Extension A, shown as the replacement box either way); a real
// character of that block gets a stand-in too, so every text comes back
// whole. Stand-ins are handed out once per run and kept; when the block runs
// out, a further new character becomes U+FFFD.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

namespace vandrel::gui {

// The text as a field holds it, and back.
std::string to_field_text(std::string_view text);
std::string from_field_text(std::string_view field);

// ImGui::InputTextWithHint over `text`, which keeps every character; `text`
// changes only when the user edited the field. Returns what ImGui returns.
bool input_text(const char* label, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0);

}  // namespace vandrel::gui
