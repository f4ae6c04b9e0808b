// The normal- and visual-mode command language: the parse of pending keys
// into a `VimCommand`, the operators, the named commands and how a parsed
// command runs.
//
// [SECTION] Commands
// [SECTION] Parsing
// [SECTION] Running
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "editor/vim/motions.h"
#include "editor/vim/state.h"

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Commands
// ---------------------------------------------------------------------------

enum class VimOperator : std::uint8_t {
    Delete = 0,        // d
    Change = 1,        // c
    Yank = 2,          // y
    Indent = 3,        // >
    Dedent = 4,        // <
    Reindent = 5,      // =
    Lowercase = 6,     // gu
    Uppercase = 7,     // gU
    ToggleCase = 8,    // g~
    ToggleComment = 9, // gc
    None = 255,
};

struct VimWholeLines {
    friend bool operator==(const VimWholeLines&, const VimWholeLines&) = default;
};

struct VimNamed {
    std::u32string keys;  // "x", "gv", "ra", "leader:rr" ...
    friend bool operator==(const VimNamed&, const VimNamed&) = default;
};

struct VimCommand {
    std::optional<std::uint64_t> count;   // both counts multiplied (saturating)
    std::optional<char32_t> register_name;
    VimOperator op = VimOperator::None;
    std::variant<VimMotion, VimTextObject, VimWholeLines, VimNamed> target;
};

// ---------------------------------------------------------------------------
// [SECTION] Parsing
// ---------------------------------------------------------------------------

// A run of ASCII digits from `index` (advanced past it); a leading '0' is the
// motion `0`, and a count past 64 bits is none.
std::optional<std::uint64_t> vim_parse_count(std::u32string_view keys, std::size_t& index);

// Recognises the keys as a motion or, when allowed, a text object.
MotionParse vim_parse_motion(std::u32string_view keys, bool text_objects_allowed);

struct CommandParse {
    enum class Status : std::uint8_t { Wait, Invalid, Complete };
    Status status = Status::Wait;
    std::optional<VimCommand> command;
};

CommandParse vim_parse_command(const VimState& state, std::u32string_view keys);

// ---------------------------------------------------------------------------
// [SECTION] Running
// ---------------------------------------------------------------------------

// (start, end) of the visual selection; VisualLine covers whole lines.
std::pair<std::uint64_t, std::uint64_t> vim_visual_range(const VimState& state, const Buffer& buffer);

// Applies an operator to from .. to as one edit, with the register,
// clipboard, caret and mode rules.
void vim_apply_operator(VimState& state, Buffer& buffer, VimOperator op, std::uint64_t from, std::uint64_t to,
                        MotionKind kind, std::optional<char32_t> register_name, VimEffects& effects);

// `d` with a motion: as the delete operator, except that a charwise range
// over several lines with only blanks before its start and after its end
// deletes those whole lines.
void vim_delete_motion(VimState& state, Buffer& buffer, std::uint64_t from, std::uint64_t to, MotionKind kind,
                       std::optional<char32_t> register_name, VimEffects& effects);

// The size of the current visual selection, for `.` to repeat a change made on it.
VimVisualExtent vim_visual_extent(const VimState& state, const Buffer& buffer);
// Enters the extent's visual mode with a selection of its size from the caret
// (as far as the text's lines and the last line's length allow).
void vim_select_extent(VimState& state, Buffer& buffer, const VimVisualExtent& extent);

// Runs a parsed command; true when it changed the buffer (a repeatable change).
bool vim_execute(VimState& state, Buffer& buffer, const VimContext& ctx, const VimCommand& command,
                 VimEffects& effects);

// Whether one key or two name a command of the named-command table.
bool vim_is_named(std::u32string_view keys);
// Whether `key` starts a two-key named command ("m", "@", "g" ...).
bool vim_named_waits(char32_t key);

// Runs a named command; true when it counts as a change for dot repeat.
bool vim_run_command(VimState& state, Buffer& buffer, const VimContext& ctx, std::u32string_view keys,
                     std::uint64_t count, bool count_given, std::optional<char32_t> register_name,
                     VimEffects& effects);

// Saturating arithmetic for counts and positions.
constexpr std::uint64_t vim_sat_add(std::uint64_t a, std::uint64_t b) { return a + b < a ? ~std::uint64_t{0} : a + b; }
constexpr std::uint64_t vim_sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
constexpr std::uint64_t vim_sat_mul(std::uint64_t a, std::uint64_t b) {
    return (a != 0 && b > ~std::uint64_t{0} / a) ? ~std::uint64_t{0} : a * b;
}

}  // namespace vandrel::editor
