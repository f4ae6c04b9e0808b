#include "editor/vim/ex.h"

#include <utility>

namespace vandrel::editor {

void vim_open_command_line(VimState& state, char32_t prompt, std::u32string text) {
    state.prompt = prompt;
    state.command_line = std::move(text);
    state.ex_completion_index.reset();
}

void vim_command_line_key(VimState& state, Buffer&, const VimContext&, char32_t key, VimEffects&) {
    if (!state.command_line) return;
    state.ex_completion_index.reset();
    if (key == kVimEnter || key == 10 || key == kVimEscape) {
        state.command_line.reset();
        return;
    }
    if (key == kVimBackspace) {
        if (state.command_line->empty()) state.command_line.reset();
        else state.command_line->pop_back();
        return;
    }
    if (key < 32 || (key >= 127 && key < 160)) return;
    state.command_line->push_back(key);
}

std::optional<MotionTarget> vim_search_motion(VimState&, Buffer&, std::uint64_t, char32_t, std::uint64_t,
                                              VimEffects&) {
    return std::nullopt;
}

LeaderMatch vim_leader_match(std::u32string_view) { return LeaderMatch::None; }

bool vim_run_leader(VimState&, Buffer&, std::u32string_view, std::uint64_t, VimEffects&) { return false; }

}  // namespace vandrel::editor
