// Shortcut labels: texts that write modifiers as the compact glyphs ⌃ ⌥ ⇧ ⌘
// become the words shown on screen ("Ctrl+", "Alt+", "Shift+").
#pragma once

#include <string>
#include <string_view>

namespace vandrel::editor {

// ⌘ and ⌃ mean Ctrl, ⌥ Alt, ⇧ Shift. Pending modifiers are written before the
// next other character, always as Ctrl+, Alt+, Shift+ in that order; glyphs
// at the very end are dropped. Invalid UTF-8 bytes are copied as they are.
std::string shortcut_text(std::string_view text);

}  // namespace vandrel::editor
