#include "workbench/modal.h"

#include <string>

#include "platform/utf8_text.h"

namespace vandrel {

std::optional<std::string> confirm_prompt(Shell& shell, const TextPrompt& prompt) {
    if (!prompt.on_ok) return std::nullopt;
    // A copy: the action may replace the modal that holds the prompt.
    const std::string text(utf8::trim_white_space(prompt.text).value_or(std::string_view(prompt.text)));
    const auto on_ok = prompt.on_ok;
    return on_ok(shell, text);
}

std::uint64_t Modal::next_serial() {
    static std::uint64_t last = 0;  // the interface thread's alone
    return ++last;
}

PaletteState PaletteState::open(PaletteMode mode, std::string query) {
    PaletteState s;
    s.query = std::move(query);
    s.mode = mode;
    return s;
}

PaletteState PaletteState::for_themes(std::string_view current_theme) {
    PaletteState s = open(PaletteMode::Theme);
    s.previous_theme = std::string(current_theme);
    return s;
}

}  // namespace vandrel
