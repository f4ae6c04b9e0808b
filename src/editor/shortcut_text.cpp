#include "editor/shortcut_text.h"

#include <algorithm>

namespace vandrel::editor {

namespace {

// The glyphs in UTF-8: ⌘ U+2318, ⌃ U+2303, ⌥ U+2325, ⇧ U+21E7.
constexpr std::string_view kCommand = "\u2318", kControl = "\u2303", kOption = "\u2325", kShift = "\u21E7";

// Byte length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string shortcut_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    bool ctrl = false, alt = false, shift = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
        const std::string_view ch = text.substr(i, n);
        i += n;
        if (ch == kCommand || ch == kControl) ctrl = true;
        else if (ch == kOption) alt = true;
        else if (ch == kShift) shift = true;
        else {
            if (ctrl) out += "Ctrl+";
            if (alt) out += "Alt+";
            if (shift) out += "Shift+";
            ctrl = alt = shift = false;
            out += ch;
        }
    }
    return out;
}

}  // namespace vandrel::editor
