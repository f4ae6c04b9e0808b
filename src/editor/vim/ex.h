// The three places where the key language leads out to the rest of the
// application: the command line (':' '/' '?') with its ex commands and
// substitute, the search motions `n` `N` `*` `#`, and the leader keys after
// Space with their which-key hints. Application commands are named by their
// rows' names ("ToggleLeftPanel") and reach the application as `RunCommand`
// effects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A row of the ex completion list.
struct ExCompletion {
    std::string_view command;
    std::string_view description;
    friend bool operator==(const ExCompletion&, const ExCompletion&) = default;
};

// The whole completion table, in order.
const std::vector<ExCompletion>& ex_completion_table();

// The rows offered for the open ':' command line: all of them for an empty
// text, else those whose command starts with the typed text (trimmed and
// lowercased) and is longer.
std::vector<ExCompletion> ex_completions(const VimState& state);

// Runs an ex text (without the ':').
void vim_run_ex(VimState& state, Buffer& buffer, std::u32string_view text, VimEffects& effects);

// What a leader row does.
struct LeaderAction {
    enum class Kind : std::uint8_t { RunCommand, RenameSymbol, ToggleComment, Group };
    Kind kind = Kind::Group;
    std::string_view command;  // RunCommand: the command name
};

struct LeaderEntry {
    LeaderAction action;
    std::u32string_view keys;  // typed after Space
    std::string_view description;
};

// The leader table, in order.
const std::vector<LeaderEntry>& leader_table();

struct LeaderHint {
    std::u32string keys;
    std::string description;
    bool group = false;
    friend bool operator==(const LeaderHint&, const LeaderHint&) = default;
};

// In Normal mode with an incomplete leader sequence pending: the prefix
// typed after Space and the rows one key longer.
std::optional<std::pair<std::u32string, std::vector<LeaderHint>>> vim_leader_hints(const VimState& state);

enum class LeaderMatch : std::uint8_t { None, Prefix, Row };

// How the keys typed after Space stand to the leader table.
LeaderMatch vim_leader_match(std::u32string_view keys);

// Runs the leader row with these keys.
bool vim_run_leader(VimState& state, Buffer& buffer, std::u32string_view keys, std::uint64_t count,
                    VimEffects& effects);

}  // namespace vandrel::editor
