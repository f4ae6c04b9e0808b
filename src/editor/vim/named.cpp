// The named normal-mode commands: mode changes, the small edits (`x`, `r`,
// `~`), join, put, number change, undo and redo, marks, macros and the
// commands that only ask the application for something.
#include <algorithm>
#include <limits>

#include "editor/vim/commands.h"
#include "editor/vim/ex.h"
#include "editor/vim/text.h"

// [SECTION] Join, put and number change
// [SECTION] Macros
// [SECTION] The command table

namespace vandrel::editor {

using namespace vim_text;

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Join, put and number change
// ---------------------------------------------------------------------------

void replace(Buffer& buffer, std::uint64_t start, std::uint64_t end, std::string text, std::uint64_t caret_after) {
    // One edit swaps [start, end) for `text` and puts a bare caret at `caret_after`, which is a
    // position in the text after the edit. The tokens are refreshed at once because bracket
    // matching reads them and would otherwise work from the old text.
    std::vector<Edit> edits{Edit{std::move(text), CharPos{start}, CharPos{end}}};
    buffer.apply_edits(std::move(edits), SelectionSet::single(CharPos{caret_after}, CharPos{caret_after}), EditKind::NeverMerged);
    buffer.refresh_tokens();
}

// Joins the caret's line with the next one up to `times` times. Each round leaves the caret at the
// seam and reads the line afresh, so a later round pulls the following line onto the same one.
// Running out of lines ends the loop but keeps the joins already made; the result is false only
// when none was made.
bool join(Buffer& buffer, std::uint64_t times, bool plain) {
    bool changed = false;
    for (std::uint64_t i = 0; i < times; ++i) {
        const std::uint64_t line = line_of(buffer, caret(buffer));
        // The last line as vim counts has nothing below it to join, so a final line break stays in
        // place.
        if (line >= vim_last_line(buffer)) break;
        const std::uint64_t ls = buffer.line_to_char(LineIndex(line)).value;
        const std::uint64_t le = buffer.line_end(LineIndex(line)).value;
        const std::uint64_t next = buffer.line_to_char(LineIndex(line + 1)).value;
        // The plain form (`gJ`) takes out the line break alone and leaves the white space on both
        // sides as it is.
        if (plain) {
            replace(buffer, le, next, {}, le);
            changed = true;
            continue;
        }
        // The replaced range runs from the end of this line's real text to the next line's first
        // nonblank. With "foo  " above "   bar" it is [3, 9), and one space in its place gives
        // "foo bar". A missing char reads as `x`, which is not blank and so ends the walk.
        std::uint64_t cut = le;
        while (cut > ls && is_blank(buffer.char_at(CharPos(cut - 1)).value_or(U'x'))) --cut;
        const std::uint64_t first = vim_first_nonblank(buffer, line + 1);
        const auto head = buffer.char_at(CharPos(first));
        const bool next_blank = vim_line_is_blank(buffer, line + 1);
        const bool closer = head && first < buffer.line_end(LineIndex(line + 1)).value && (*head == U')' || *head == U']' || *head == U'}');
        // One space parts the two texts except before a closing bracket ("f(a" and ")" give
        // "f(a)"), before a blank line, and after an empty one, where it would only indent the
        // result.
        const bool no_space = closer || next_blank || ls == le;
        replace(buffer, cut, first, no_space ? std::string() : std::string(" "), cut);
        changed = true;
    }
    return changed;
}

// Puts the register's text `count` times as one edit. A missing or empty register, or a result
// over the size limit, changes nothing and gives false.
bool put(VimState& state, Buffer& buffer, const VimContext& ctx, bool before, std::uint64_t count,
         std::optional<char32_t> register_name) {
    const auto value = vim_get_register(state, register_name, ctx);
    if (!value || value->text.empty()) return false;
    if (vim_sat_mul(value->text.size(), count) > kVimMaxPutBytes) return false;  // refuse, rather than fill memory
    std::string text;
    // This plain product cannot wrap: the saturating check above has already turned away anything
    // over the limit, so the two must stay in this order.
    text.reserve(value->text.size() * count);
    for (std::uint64_t i = 0; i < count; ++i) text += value->text;
    const std::uint64_t here = caret(buffer);
    const std::uint64_t line = line_of(buffer, here);
    const std::uint64_t ls = buffer.line_to_char(LineIndex(line)).value;
    const std::uint64_t len = buffer.len_chars().value;
    if (!value->linewise) {
        std::uint64_t at = here;
        // `p` goes in behind the caret's char. An empty line has no such char, and a step forward
        // there would cross the line break, so the caret's own position is used.
        if (!before && buffer.line_end(LineIndex(line)).value > ls) at = std::min(here + 1, len);
        // Counted before `text` is moved away, and in chars, since positions are chars while the
        // string holds bytes. The caret ends on the last char put: three chars at 5 leave it on 7.
        const std::uint64_t n = utf8_char_count(text);
        replace(buffer, at, at, std::move(text), at + n - 1);
        return true;
    }
    std::uint64_t at = ls, first_line = line;
    if (!before) {
        if (line < vim_last_line(buffer)) {
            at = buffer.line_to_char(LineIndex(line + 1)).value;
            first_line = line + 1;
        } else {
            at = len;
            text.insert(text.begin(), '\n');
            first_line = line + 1;
        }
    }
    replace(buffer, at, at, std::move(text), at);
    // Looked up only now, because `first_line` is a row of the text after the edit.
    set_caret(buffer, vim_first_nonblank(buffer, first_line));
    return true;
}

// Changes the number under the caret or the next one on its line, and leaves the caret on the last
// digit of the result. With no digit found, or a value outside 64 signed bits, the text stays as
// it was and the result is false.
bool change_number(Buffer& buffer, std::uint64_t count, bool add) {
    const std::uint64_t here = caret(buffer);
    const std::uint64_t line = line_of(buffer, here);
    const std::uint64_t ls = buffer.line_to_char(LineIndex(line)).value, le = buffer.line_end(LineIndex(line)).value;
    const auto& ch = chars(buffer);
    // The scans below read no index at or past `le`, so this one check bounds them all.
    if (le > ch.size()) return false;
    // From inside a number, back up to its first digit: in "ab123" with the caret on the 3, `q`
    // goes from 4 to 2. Elsewhere the next scan moves right to the first digit.
    std::uint64_t q = std::min(here, le);
    while (q > ls && is_digit(ch[q - 1])) --q;
    std::uint64_t d = q;
    while (d < le && !is_digit(ch[d])) ++d;
    if (d >= le) return false;
    std::uint64_t end = d;
    while (end < le && is_digit(ch[end])) ++end;
    // A minus right before the digits counts as the sign, even after a letter: Ctrl-A turns "a-5"
    // into "a-4".
    const bool negative = d > ls && ch[d - 1] == U'-';
    // Accumulated on the negative side, so that the smallest value fits too.
    std::int64_t value = 0;
    // For the digits 12 the value goes 0, -1, -12. An overflow in either step gives up before
    // anything is edited.
    for (std::uint64_t p = d; p < end; ++p) {
        if (__builtin_mul_overflow(value, 10, &value)) return false;
        if (__builtin_sub_overflow(value, static_cast<std::int64_t>(ch[p] - U'0'), &value)) return false;
    }
    // Turning the sign back fails for one value alone, 9223372036854775808 without a minus, which
    // has no positive form in 64 bits.
    if (!negative && __builtin_mul_overflow(value, -1, &value)) return false;
    // A larger count would turn negative in the cast and move the number the wrong way.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    const auto delta = static_cast<std::int64_t>(count);
    std::int64_t result = 0;
    if (add ? __builtin_add_overflow(value, delta, &result) : __builtin_sub_overflow(value, delta, &result))
        return false;
    const std::string text = std::to_string(result);
    // The old minus is part of the replaced range, as the new text brings its own sign: "-1" plus
    // 1 becomes "0", not "-0".
    const std::uint64_t start = negative ? d - 1 : d;
    replace(buffer, start, end, text, start + text.size() - 1);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Macros
// ---------------------------------------------------------------------------

char32_t fold_register(char32_t r) { return r >= U'A' && r <= U'Z' ? r + 32 : r; }

void play_macro(VimState& state, Buffer& buffer, const VimContext& ctx, char32_t reg, std::uint64_t count,
                VimEffects& effects) {
    reg = fold_register(reg);
    // Set before the lookup, so `@@` refers to this register even if it holds nothing yet.
    state.last_macro = reg;
    const auto it = state.registers.find(reg);
    if (it == state.registers.end()) return;
    // The decoded keys are a copy of their own, so a replayed command that writes this same
    // register does not change the keys being played.
    const std::u32string keys = decode_utf8_lossy(it->second.text);
    vim_replay_keys(state, buffer, ctx, keys, count, effects);
}

// Applies an operator from the caret over [start, end) of the caret's line.
void on_range(VimState& state, Buffer& buffer, VimOperator op, std::uint64_t start, std::uint64_t end,
              std::optional<char32_t> reg, VimEffects& effects) {
    vim_apply_operator(state, buffer, op, start, end, MotionKind::Exclusive, reg, effects);
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The command table
// ---------------------------------------------------------------------------

bool vim_run_command(VimState& state, Buffer& buffer, const VimContext& ctx, std::u32string_view keys,
                     std::uint64_t count, bool count_given, std::optional<char32_t> reg, VimEffects& effects) {
    // Edits such as `x`, `o` or `C` return true. Mode changes, yanks and requests to the
    // application return false, and so do undo, `.` and `@`, although these can alter the text. An
    // edit that is refused, like `x` on an empty line, returns false as well.
    if (keys.empty()) return false;
    // At least 1 from here on, so `c - 1` below cannot wrap.
    const std::uint64_t c = count > 0 ? count : 1;
    const std::uint64_t len = buffer.len_chars().value;
    const std::uint64_t here = caret(buffer);
    const std::uint64_t line = line_of(buffer, here);
    const std::uint64_t ls = buffer.line_to_char(LineIndex(line)).value;
    const std::uint64_t le = buffer.line_end(LineIndex(line)).value;
    const std::uint64_t last = vim_last_line(buffer);
    const std::uint64_t count_line = std::min(vim_sat_add(line, c - 1), last);

    // Tested ahead of the key switches, which would look at the `l` alone and drop the command.
    // The 7 skips the prefix.
    if (keys.starts_with(U"leader:")) return vim_run_leader(state, buffer, keys.substr(7), c, effects);

    // Each branch in here returns, so a pair never reaches the one-key switch, where `qa` would be
    // taken for the `q` that ends a recording.
    if (keys.size() == 2) {
        const char32_t a = keys[0], b = keys[1];
        switch (a) {
            case U'g':
                switch (b) {
                    case U'I': set_caret(buffer, ls); state.mode = VimMode::Insert; return false;
                    case U'i': {
                        // Nothing sets '^' yet, so this is `i` unless a mark was placed.
                        if (const auto it = state.marks.find(U'^'); it != state.marks.end())
                            set_caret(buffer, std::min(it->second, len));
                        state.mode = VimMode::Insert;
                        return false;
                    }
                    // The count is of lines, not of joins: 3 lines need 2 joins, while 1 and 2
                    // both mean a single one.
                    case U'J': return join(buffer, std::max<std::uint64_t>(c - 1, 1), true);
                    case U'v':
                        if (state.last_visual) {
                            const auto [an, hd, mode] = *state.last_visual;
                            // The text may have become shorter since the selection was kept, so
                            // both ends are held to its length.
                            state.visual_anchor = std::min(an, len);
                            state.visual_head = std::min(hd, len);
                            state.mode = mode;
                        }
                        return false;
                    case U'd':
                    case U'D': effects.push_back(VimEffect::of(VimEffect::Kind::GoToDefinition)); return false;
                    case U'r': effects.push_back(VimEffect::of(VimEffect::Kind::RenameSymbol)); return false;
                    default: return false;
                }
            case U'Z':
                if (b == U'Z') {
                    // The save is queued ahead of the close.
                    effects.push_back(VimEffect::save());
                    effects.push_back(VimEffect::close(false));
                } else if (b == U'Q') {
                    effects.push_back(VimEffect::close(true));
                }
                return false;
            case U'm':
                state.marks[b] = here;
                return false;
            case U'q':
                state.macro_register = fold_register(b);
                // An empty string, as opposed to none, is what marks a recording as running; the
                // closing `q` tests for exactly that.
                state.macro_record = std::u32string();
                return false;
            case U'@':
                // `@@` before any macro was played falls back to register `q`.
                play_macro(state, buffer, ctx, b == U'@' ? state.last_macro.value_or(U'q') : b, c, effects);
                return false;
            case U'r': {
                // All `c` chars must lie on this line, or nothing is replaced: on the last char of
                // "ab", a count of 2 is refused. `x` and `s` shorten the count instead.
                if (vim_sat_add(here, c) > le) return false;
                if (b == kVimEnter) {
                    // However many chars are replaced, a single line break takes their place, and
                    // the caret goes to the start of the new line.
                    replace(buffer, here, here + c, "\n", here + 1);
                } else {
                    std::string text;
                    for (std::uint64_t i = 0; i < c; ++i) text += utf8(b);
                    replace(buffer, here, here + c, std::move(text), here + c - 1);
                }
                return true;
            }
            case U'z': {
                const VimScroll to = (b == U'z' || b == U'.')                 ? VimScroll::Center
                                     : (b == U't' || b == kVimEnter) ? VimScroll::Top
                                                                     : VimScroll::Bottom;
                effects.push_back(VimEffect::scroll(to, 0));
                return false;
            }
            case U']':
            case U'[':
                if (b == U'b') effects.push_back(VimEffect::run_command(a == U']' ? "NextTab" : "PrevTab"));
                else effects.push_back(VimEffect::run_command("NextProblem"));
                return false;
            default: return false;
        }
    }

    switch (keys[0]) {
        case U'i': state.mode = VimMode::Insert; return false;
        case U'a':
            // On an empty line the caret stays, since a step forward would land on the next line.
            if (le > ls) set_caret(buffer, std::min(here + 1, le));
            state.mode = VimMode::Insert;
            return false;
        case U'A': set_caret(buffer, le); state.mode = VimMode::Insert; return false;
        case U'I': set_caret(buffer, vim_first_nonblank(buffer, line)); state.mode = VimMode::Insert; return false;
        case U'o':
        case U'O': buffer.open_line(keys[0] == U'O'); state.mode = VimMode::Insert; return true;
        case U'R': state.mode = VimMode::Replace; return false;
        case U's': {
            const std::uint64_t end = std::min(vim_sat_add(here, c), le);
            // An empty line has nothing to change, but insert mode still begins.
            if (end > here) on_range(state, buffer, VimOperator::Change, here, end, reg, effects);
            state.mode = VimMode::Insert;
            return true;
        }
        case U'S':
            vim_apply_operator(state, buffer, VimOperator::Change, ls, buffer.line_to_char(LineIndex(count_line)).value,
                               MotionKind::Linewise, reg, effects);
            return true;
        case U'C':
        case U'D': {
            // With a count the range runs through the end of a later line. On the empty row after
            // a final line break, `count_line` lies above the caret; the `max` then makes the
            // range empty instead of reversed.
            const std::uint64_t end = std::max(buffer.line_end(LineIndex(count_line)).value, here);
            const VimOperator op = keys[0] == U'C' ? VimOperator::Change : VimOperator::Delete;
            if (end > here) on_range(state, buffer, op, here, end, reg, effects);
            if (op == VimOperator::Change) state.mode = VimMode::Insert;
            return true;
        }
        case U'x': {
            const std::uint64_t end = std::min(vim_sat_add(here, c), le);
            if (end <= here) return false;
            on_range(state, buffer, VimOperator::Delete, here, end, reg, effects);
            return true;
        }
        case U'X': {
            // Stops at the line start: `5X` in column 2 deletes two chars.
            const std::uint64_t start = std::max(vim_sat_sub(here, c), ls);
            if (start >= here) return false;
            on_range(state, buffer, VimOperator::Delete, start, here, reg, effects);
            return true;
        }
        case U'Y':
            vim_apply_operator(state, buffer, VimOperator::Yank, ls, buffer.line_to_char(LineIndex(count_line)).value,
                               MotionKind::Linewise, reg, effects);
            // A yank leaves the text alone, so `here` is still valid and the caret stays put
            // whatever the operator did with it.
            set_caret(buffer, here);
            return false;
        case U'~': {
            const std::uint64_t end = std::min(vim_sat_add(here, c), le);
            if (end <= here) return false;
            on_range(state, buffer, VimOperator::ToggleCase, here, end, reg, effects);
            // The caret moves on behind the toggled chars but stays on the line's last char at
            // most: in "abc" from 0, counts 2 and 3 both end on 2.
            set_caret(buffer, std::max(std::min(end, le > 0 ? le - 1 : 0), here));
            return true;
        }
        case U'J': return join(buffer, std::max<std::uint64_t>(c - 1, 1), false);
        case U'p':
        case U'P': return put(state, buffer, ctx, keys[0] == U'P', c, reg);
        case U'u':
        case 18: {  // Ctrl-R
            const bool undo = keys[0] == U'u';
            for (std::uint64_t i = 0; i < c; ++i) {
                // The first step that fails sets the message and ends the loop; the steps before
                // it stay done.
                if (!(undo ? buffer.undo() : buffer.redo())) {
                    state.message = undo ? "Already at oldest change" : "Already at newest change";
                    break;
                }
            }
            // Leaves a bare caret, whatever selection the last step brought back.
            buffer.collapse_to_selection_start();
            return false;
        }
        case U'.':
            if (!state.last_change.empty()) {
                // A copy, because the replayed keys run as commands and may set `last_change`
                // while they are being read.
                const std::u32string keys_again = state.last_change;
                vim_replay_keys(state, buffer, ctx, keys_again, count_given ? c : 1, effects);
            }
            return false;
        case U'v':
        case 22:  // Ctrl-V
        case U'V':
            // Ctrl-V starts the same mode as `v`; only `V` selects by lines.
            state.mode = keys[0] == U'V' ? VimMode::VisualLine : VimMode::Visual;
            state.visual_anchor = state.visual_head = here;
            return false;
        case U':':
        case U'/':
        case U'?': vim_open_command_line(state, keys[0], {}); return false;
        case 1:   // Ctrl-A
        case 24:  // Ctrl-X
            return change_number(buffer, c, keys[0] == 1);
        case 19: effects.push_back(VimEffect::save()); return false;  // Ctrl-S
        case U'K': effects.push_back(VimEffect::of(VimEffect::Kind::OpenDocumentation)); return false;
        case U'q':
            // Without a running recording a lone `q` does nothing.
            if (state.macro_record) {
                std::u32string recorded = std::move(*state.macro_record);
                // The key that ends the recording has been recorded too: `qa`, `x`, `x`, `q` holds
                // "xxq" and stores "xx". Left in, it would be run as a command on each replay.
                if (!recorded.empty()) recorded.pop_back();  // this `q`
                // Stored as UTF-8 in the same registers `play_macro` decodes from, replacing what
                // the register held.
                state.registers[state.macro_register] = RegisterValue{encode_utf8(recorded), false};
                state.macro_record.reset();
            }
            return false;
        default: return false;
    }
}

}  // namespace vandrel::editor
