// The three places where the key language leads out to the rest of the
// application: the command line (':' '/' '?'), the search motions `n` `N`
// `*` `#`, and the leader keys after Space. Each does the least here: the
// command line closes on Escape or Enter and runs nothing, searches have no
// target and there are no leader rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "editor/vim/motions.h"
#include "editor/vim/state.h"

namespace vandrel::editor {

// Opens the command line with a prompt and a starting text.
void vim_open_command_line(VimState& state, char32_t prompt, std::u32string text);

// A key typed while the command line is open.
void vim_command_line_key(VimState& state, Buffer& buffer, const VimContext& ctx, char32_t key, VimEffects& effects);

// The target of `n` `N` `*` `#` from `start`.
std::optional<MotionTarget> vim_search_motion(VimState& state, Buffer& buffer, std::uint64_t start, char32_t key,
                                              std::uint64_t count, VimEffects& effects);

enum class LeaderMatch : std::uint8_t { None, Prefix, Row };

// How the keys typed after Space stand to the leader table.
LeaderMatch vim_leader_match(std::u32string_view keys);

// Runs the leader row with these keys.
bool vim_run_leader(VimState& state, Buffer& buffer, std::u32string_view keys, std::uint64_t count,
                    VimEffects& effects);

}  // namespace vandrel::editor
