// How a parsed command runs: the operators over a range, Normal mode with
// and without an operator, and the visual-mode commands.
#include <algorithm>

#include "editor/lexer.h"
#include "editor/unicode_case.h"
#include "editor/vim/commands.h"
#include "editor/vim/ex.h"
#include "editor/vim/text.h"

// [SECTION] Operators
// [SECTION] Visual mode
// [SECTION] Running a command

namespace vandrel::editor {

using namespace vim_text;

// ---------------------------------------------------------------------------
// [SECTION] Operators
// ---------------------------------------------------------------------------

std::pair<std::uint64_t, std::uint64_t> vim_visual_range(const VimState& state, const Buffer& buffer) {
    // The anchor and the head are both positions of selected chars, in either order, while the
    // result is half-open. With anchor 7 and head 3 on unmarked chars well inside the text, lo is
    // 3 and hi is 7, and the range is [3, 8).
    const std::uint64_t len = buffer.len_chars().value;
    const std::uint64_t lo = std::min(state.visual_anchor, state.visual_head);
    const std::uint64_t hi = std::max(state.visual_anchor, state.visual_head);
    if (state.mode != VimMode::VisualLine) {
        // The last char with its marks; a final line break is never taken.
        const std::uint64_t end = vim_text_end(buffer);
        // Both ends are held to the text's end, so a selection lying wholly past it comes back as
        // an empty range and not as a reversed one.
        return {std::min(lo, end), std::min(buffer.char_with_marks_end(CharPos(std::min(hi, len))).value, end)};
    }
    // Whole lines run up to the start of the line after hi's, so that the break goes with them.
    // The last line has no following start to ask for, hence the buffer length there.
    const std::uint64_t hi_line = line_of(buffer, hi);
    const std::uint64_t end = hi_line >= vim_last_line(buffer) ? len : buffer.line_to_char(LineIndex(hi_line + 1)).value;
    return {buffer.line_to_char(LineIndex(line_of(buffer, lo))).value, end};
}

// Measures the selection as a size, without its position, so that vim_select_extent can lay the
// same size out from another caret. `columns` has two meanings: on one line it counts the chars
// from lo through hi, over several lines it counts the chars before hi on hi's own line. The two
// functions must agree on this.
VimVisualExtent vim_visual_extent(const VimState& state, const Buffer& buffer) {
    const std::uint64_t lo = vim_visual_pos(buffer, std::min(state.visual_anchor, state.visual_head));
    const std::uint64_t hi = vim_visual_pos(buffer, std::max(state.visual_anchor, state.visual_head));
    VimVisualExtent x{state.mode, line_of(buffer, hi) - line_of(buffer, lo) + 1, 0};
    // Whole lines need no width, so `columns` stays 0 here and vim_select_extent does not read it
    // in this mode.
    if (state.mode == VimMode::VisualLine) return x;
    // Chars counted with their marks, as the caret steps over them.
    std::uint64_t p = x.lines == 1 ? lo : line_start(buffer, line_of(buffer, hi));
    while (p < hi) {
        p = buffer.char_with_marks_end(CharPos(p)).value;
        ++x.columns;
    }
    // For a selection of chars 4 to 6 on one line the loop steps 4, 5 and stops at 6 with 2
    // columns, and this makes it 3. Over several lines hi is left out, because the count then
    // serves as an offset from the line's start.
    if (x.lines == 1) ++x.columns;  // hi itself
    return x;
}

// The anchor goes to the caret and the head to a later place, whichever way the measured selection
// ran. `lines` must be at least 1, which vim_visual_extent ensures, since 1 is taken from it
// without a check.
void vim_select_extent(VimState& state, Buffer& buffer, const VimVisualExtent& extent) {
    const std::uint64_t here = caret(buffer);
    const std::uint64_t line = line_of(buffer, here);
    const std::uint64_t last = std::min(vim_sat_add(line, extent.lines - 1), vim_last_line(buffer));
    state.mode = extent.mode;
    state.visual_anchor = here;
    // As far as the line allows, its break included.
    if (extent.mode == VimMode::VisualLine)
        state.visual_head = line_start(buffer, last);
    else if (extent.lines <= 1)
        state.visual_head = chars_forward(buffer, here, extent.columns - 1, buffer.line_end(LineIndex(line)).value);
    else
        state.visual_head = chars_forward(buffer, line_start(buffer, last), extent.columns,
                                          buffer.line_end(LineIndex(last)).value);
}

namespace {

// Replaces [start, end) with text in one edit. No selection is passed along, so each caller sets
// the caret itself afterwards, in positions of the edited text.
void apply_one(Buffer& buffer, std::uint64_t start, std::uint64_t end, std::string text) {
    std::vector<Edit> edits{Edit{std::move(text), CharPos{start}, CharPos{end}}};
    buffer.apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
}

// Maps one code point to one code point, so a mapping that would need two chars for one is not
// made. Any operator other than Lowercase and Uppercase toggles, which means callers must pass
// only the three case operators.
std::string case_mapped(const std::string& text, VimOperator op) {
    std::u32string chars = decode_utf8_lossy(text);
    for (char32_t& c : chars) {
        if (op == VimOperator::Lowercase) c = simple_lowercase(c);
        else if (op == VimOperator::Uppercase) c = simple_uppercase(c);
        else c = toggle_case(c);
    }
    return encode_utf8(chars);
}

}  // namespace

// Runs one operator over a range given in either order. `kind` decides what the ends mean:
// Exclusive is [from, to), Inclusive adds the char at `to` with its marks, and Linewise widens to
// the whole lines that hold `from` and `to`. A linewise caller therefore passes a position on the
// last line it wants, not the start of the line after it.
void vim_apply_operator(VimState& state, Buffer& buffer, VimOperator op, std::uint64_t from, std::uint64_t to,
                        MotionKind kind, std::optional<char32_t> register_name, VimEffects& effects) {
    const std::uint64_t len = buffer.len_chars().value;
    from = std::min(from, len);
    to = std::min(to, len);
    if (from > to) std::swap(from, to);
    const bool linewise = kind == MotionKind::Linewise;
    const std::uint64_t last = vim_last_line(buffer);
    std::uint64_t s = from, e = to;
    if (kind == MotionKind::Inclusive) e = buffer.char_with_marks_end(CharPos(to)).value;
    const std::uint64_t first_line = line_of(buffer, from);
    const std::uint64_t last_line = linewise ? line_of(buffer, to) : line_of(buffer, e > s ? e - 1 : s);
    if (linewise) {
        s = buffer.line_to_char(LineIndex(first_line)).value;
        e = last_line >= last ? len : buffer.line_to_char(LineIndex(last_line + 1)).value;
    }
    const std::uint64_t old_caret = caret(buffer);
    // The text is copied before any edit, for the register and for the case operators, which
    // compare their result with it.
    std::string text = buffer.slice(CharPos(s), CharPos(e));
    auto stored = [&] {
        std::string t = text;
        // Linewise register text ends in a line break even when the yanked line was the last and
        // had none. A linewise put inserts the text at a line's start and repeats it for a count,
        // so without the break the copies would run into each other.
        if (linewise && (t.empty() || t.back() != '\n')) t.push_back('\n');
        return t;
    };
    auto caret_to_first_nonblank = [&](std::uint64_t line) { set_caret(buffer, vim_first_nonblank(buffer, line)); };

    switch (op) {
        case VimOperator::Delete: {
            vim_write_register(state, register_name, stored(), linewise, false, effects);
            // The last lines of a text without a final line break go with
            // the break before them; a final break goes with its own line.
            std::uint64_t ds = s;
            if (linewise && e == len && first_line > 0 && !(e > s && is_line_break(buffer.char_at(CharPos(e - 1)).value_or(U'x'))))
                ds = buffer.line_end(LineIndex(first_line - 1)).value;
            apply_one(buffer, ds, e, {});
            // The last line is asked for again because the delete may have removed lines up to the
            // end, leaving first_line out of range. The `last` from above dates from before the
            // edit.
            if (linewise) caret_to_first_nonblank(std::min(first_line, vim_last_line(buffer)));
            else set_caret(buffer, s);
            break;
        }
        case VimOperator::Change: {
            vim_write_register(state, register_name, stored(), linewise, false, effects);
            if (linewise) {
                // A linewise change leaves one line in place of all of them, with the first line's
                // indentation width written as spaces. The edit stops at the last line's end and
                // not at e, so that line's break survives and the text below stays on its own
                // line.
                const std::uint64_t indent =
                    std::min(buffer.leading_whitespace(LineIndex(first_line)).value, buffer.line_len(LineIndex(first_line)).value);
                apply_one(buffer, s, buffer.line_end(LineIndex(last_line)).value, std::string(indent, ' '));
                set_caret(buffer, s + indent);
            } else {
                apply_one(buffer, s, e, {});
                set_caret(buffer, s);
            }
            // visual_operator looks for this mode after the call to tell that it must not go back
            // to Normal.
            state.mode = VimMode::Insert;
            break;
        }
        case VimOperator::Yank: {
            vim_write_register(state, register_name, stored(), linewise, true, effects);
            state.yank_flash = std::make_pair(s, linewise && e > s ? e - 1 : e);
            // A linewise yank that starts on the caret's line leaves the caret where it was, as
            // with `yj`. One that reaches upwards, such as `yk`, moves it to the start of the
            // first yanked line.
            if (linewise && line_of(buffer, old_caret) == first_line) set_caret(buffer, std::clamp(old_caret, s, e));
            else set_caret(buffer, s);
            break;
        }
        case VimOperator::Indent:
        case VimOperator::Dedent: {
            std::vector<Edit> edits;
            for (std::uint64_t l = first_line; l <= last_line && l <= last; ++l) {
                // Blank lines are passed over by both operators, so an indent does not leave
                // trailing blanks on them.
                if (vim_line_is_blank(buffer, l)) continue;
                const CharPos ls = buffer.line_to_char(LineIndex(l));
                if (op == VimOperator::Indent) {
                    edits.push_back(Edit{"  ", ls, ls});
                } else {
                    // One step takes at most two leading blanks: a line with five loses two, a
                    // line with one loses that one, and a line with none gets no edit.
                    const CharCount n = std::min(CharCount{2}, buffer.leading_whitespace(LineIndex(l)));
                    if (n > CharCount{}) edits.push_back(Edit{{}, ls, ls + n});
                }
            }
            // All the positions were read from the unedited text, so the edits go in together.
            // Applying them one by one would shift the line starts still to come.
            buffer.apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
            caret_to_first_nonblank(first_line);
            break;
        }
        case VimOperator::Reindent: {
            std::vector<std::uint64_t> lines;
            for (std::uint64_t l = first_line; l <= last_line && l <= last; ++l) lines.push_back(l);
            buffer.reindent_lines(std::move(lines), true);
            caret_to_first_nonblank(first_line);
            break;
        }
        case VimOperator::Lowercase:
        case VimOperator::Uppercase:
        case VimOperator::ToggleCase: {
            std::string mapped = case_mapped(text, op);
            // Text that already has the wanted case makes no edit, so `gU` on capitals leaves the
            // buffer as it is.
            if (mapped != text) apply_one(buffer, s, e, std::move(mapped));
            set_caret(buffer, s);
            break;
        }
        case VimOperator::ToggleComment: {
            const CharPos a = buffer.line_to_char(LineIndex(first_line));
            // The comment toggle takes its lines from the selection, so the range is selected
            // first. Setting the caret afterwards drops that selection again.
            buffer.set_selections(SelectionSet::single(a, buffer.line_end(LineIndex(std::min(last_line, last)))));
            buffer.toggle_line_comment();
            caret_to_first_nonblank(first_line);
            break;
        }
        case VimOperator::None: break;
    }
    buffer.refresh_tokens();
}

// Decides whether a charwise delete should become a linewise one, then leaves the work to
// vim_apply_operator. The bounds are clamped and ordered here as well, because the line tests
// below need valid positions.
void vim_delete_motion(VimState& state, Buffer& buffer, std::uint64_t from, std::uint64_t to, MotionKind kind,
                       std::optional<char32_t> register_name, VimEffects& effects) {
    const std::uint64_t len = buffer.len_chars().value;
    from = std::min(from, len);
    to = std::min(to, len);
    if (from > to) std::swap(from, to);
    // Used only for the tests below. The final call passes `to` and `kind` as they came, since
    // vim_apply_operator extends an inclusive end itself and would otherwise take one char too
    // many.
    const std::uint64_t e = kind == MotionKind::Inclusive ? buffer.char_with_marks_end(CharPos(to)).value : to;
    if (kind != MotionKind::Linewise && e > from) {
        // Over several lines with only blanks before the start and after the
        // end, a charwise delete takes the whole lines, as vim's `d` does.
        const std::uint64_t first = line_of(buffer, from), last = line_of(buffer, e - 1);
        auto blanks = [&](std::uint64_t a, std::uint64_t b) {
            for (std::uint64_t p = a; p < b; ++p)
                if (!is_blank(buffer.char_at(CharPos(p)).value_or(U'x'))) return false;
            return true;
        };
        // In "  foo\n  bar\nbaz" a delete of [2, 11) runs from `foo` through `bar`. Only blanks
        // stand before 2 and nothing stands between 11 and the line's end, so both lines go
        // entirely. An empty stretch counts as blank.
        if (first < last && blanks(line_start(buffer, first), from) &&
            blanks(e, buffer.line_end(LineIndex(last)).value)) {
            // e - 1 lies on the last line of the range, where e itself may already be the start of
            // the next.
            vim_apply_operator(state, buffer, VimOperator::Delete, from, e - 1, MotionKind::Linewise, register_name,
                               effects);
            return;
        }
    }
    vim_apply_operator(state, buffer, VimOperator::Delete, from, to, kind, register_name, effects);
}

// ---------------------------------------------------------------------------
// [SECTION] Visual mode
// ---------------------------------------------------------------------------

namespace {

// An operator over the visual range; `lines` makes it linewise in Visual too.
bool visual_operator(VimState& state, Buffer& buffer, VimOperator op, bool lines,
                     std::optional<char32_t> register_name, VimEffects& effects) {
    const auto [s, e] = vim_visual_range(state, buffer);
    // Taken before the operator runs, because Change switches the mode to Insert and the
    // remembered selection must keep its visual mode. The positions are those of the text before
    // the edit, which is why reselect_visual clamps them to the buffer length.
    const auto remembered = std::make_tuple(state.visual_anchor, state.visual_head, state.mode);
    if (lines || state.mode == VimMode::VisualLine)
        vim_apply_operator(state, buffer, op, s, e > s ? e - 1 : s, MotionKind::Linewise, register_name, effects);
    else
        vim_apply_operator(state, buffer, op, s, e, MotionKind::Exclusive, register_name, effects);
    state.last_visual = remembered;
    // Change has gone on to Insert mode and stays there; the other operators end the selection in
    // Normal mode.
    if (state.mode != VimMode::Insert) state.mode = VimMode::Normal;
    return op != VimOperator::Yank;
}

// Gives the named keys their visual meaning and returns true for a change. `keys` must not be
// empty. A key without a case here does nothing and leaves the selection standing.
bool visual_named(VimState& state, Buffer& buffer, const VimContext& ctx, std::u32string_view keys,
                  std::optional<char32_t> register_name, VimEffects& effects) {
    const char32_t k = keys[0];
    if (keys.size() == 2 && k == U'r') {
        const auto [s, e] = vim_visual_range(state, buffer);
        const char32_t with = keys[1] == kVimEnter ? U'\n' : keys[1];
        // One char for each char of the range with its marks; line breaks stay.
        std::u32string text;
        for (std::uint64_t p = s; p < e;) {
            const char32_t c = buffer.char_at(CharPos(p)).value_or(U' ');
            const std::uint64_t next = std::min(buffer.char_with_marks_end(CharPos(p)).value, e);
            // A base char and its marks give a single replacement char, so the new text can be
            // shorter than the range.
            text.push_back(is_line_break(c) ? c : with);
            // Moves on by at least one char, so the loop ends whatever char_with_marks_end
            // returns.
            p = std::max(next, p + 1);
        }
        state.last_visual = std::make_tuple(state.visual_anchor, state.visual_head, state.mode);
        state.mode = VimMode::Normal;
        apply_one(buffer, s, e, encode_utf8(text));
        set_caret(buffer, s);
        return true;
    }
    if (keys.size() != 1) return false;
    switch (k) {
        case U'x': return visual_operator(state, buffer, VimOperator::Delete, false, register_name, effects);
        case U's': return visual_operator(state, buffer, VimOperator::Change, false, register_name, effects);
        // These capitals act on whole lines even when the selection is characterwise, through the
        // `lines` argument. `U` below is not one of them.
        case U'D':
        case U'X': return visual_operator(state, buffer, VimOperator::Delete, true, register_name, effects);
        case U'C':
        case U'S': return visual_operator(state, buffer, VimOperator::Change, true, register_name, effects);
        case U'Y': return visual_operator(state, buffer, VimOperator::Yank, true, register_name, effects);
        case U'u': return visual_operator(state, buffer, VimOperator::Lowercase, false, register_name, effects);
        case U'U': return visual_operator(state, buffer, VimOperator::Uppercase, false, register_name, effects);
        case U'~': return visual_operator(state, buffer, VimOperator::ToggleCase, false, register_name, effects);
        case U'J': {
            const auto [s, e] = vim_visual_range(state, buffer);
            const std::uint64_t lines = line_of(buffer, e > s ? e - 1 : s) - line_of(buffer, s) + 1;
            state.mode = VimMode::Normal;
            // The join starts from the caret's line, so the caret must stand on the first selected
            // line before the command runs.
            set_caret(buffer, s);
            return vim_run_command(state, buffer, ctx, U"J", std::max<std::uint64_t>(lines, 2), true, std::nullopt,
                                   effects);
        }
        case U'p':
        case U'P': {
            // The range depends on the mode, so it has to be read before the mode goes back to
            // Normal. The replaced text is not written to a register, and a register without a
            // value just deletes the selection.
            const auto [s, e] = vim_visual_range(state, buffer);
            const auto value = vim_get_register(state, register_name, ctx);
            const bool was_line = state.mode == VimMode::VisualLine;
            state.mode = VimMode::Normal;
            std::string text = value ? value->text : std::string();
            // A V-LINE range includes its last line break. Charwise text needs one of its own, or
            // the line below would be pulled up to it.
            if (value && was_line && !value->linewise) text.push_back('\n');
            const std::uint64_t n = utf8_char_count(text);
            apply_one(buffer, s, e, std::move(text));
            // The caret lands on the last inserted char: three chars put at 10 leave it at 12.
            // Without any text it stays at the start.
            set_caret(buffer, n > 0 ? s + n - 1 : s);
            return true;
        }
        case U'o':
        case U'O': std::swap(state.visual_anchor, state.visual_head); return false;
        case U'v':
        case U'V':
        case 22: {  // Ctrl-V is characterwise here
            const VimMode want = k == U'V' ? VimMode::VisualLine : VimMode::Visual;
            // The key of the current mode ends the selection; the other one only switches the mode
            // and keeps both ends.
            if (state.mode == want) vim_leave_visual(state, buffer);
            else state.mode = want;
            return false;
        }
        case U':': {
            // The marks must be set while the visual mode is still on, since the range is worked
            // out from it. `'>` is the last selected position, not the one after it, so whole
            // lines do not count the next line in.
            const auto [s, e] = vim_visual_range(state, buffer);
            state.marks[U'<'] = s;
            state.marks[U'>'] = e > s ? e - 1 : s;
            vim_leave_visual(state, buffer);
            vim_open_command_line(state, U':', U"'<,'>");
            return false;
        }
        default: return false;
    }
}

// The char at pos is the last of its word (big: of its run of non-blanks).
bool word_ends_at(Buffer& buffer, std::uint64_t pos, bool big) {
    const auto here = buffer.char_at(CharPos(pos));
    const auto next = buffer.char_at(CharPos(pos + 1));
    // The end of the text and white space end both kinds of word.
    if (!here || !next || utf8::is_white_space(*next)) return true;
    if (big) return false;
    // In `foo(` the last `o` ends a small word, because the next char is a delimiter and it is
    // not. For a big word the run goes on.
    return is_delimiter(*here) != is_delimiter(*next);
}

// Motions that fail in vim when they leave the caret where it was (an
// operator only takes the line motions among them: `dh` at a line start and
// `dw` on the text's last word still run).
bool fails_unmoved(const VimMotion& m, bool operator_pending) {
    // For a plain or visual motion the answer only marks the command as failed. With an operator
    // pending vim_execute gives up before the edit, so `dj` on the last line does not delete that
    // line.
    switch (m.key) {
        case U'j': case U'k': case U'+': case U'-': case kVimEnter: return true;
        case U'h': case U'l': case U' ': case kVimBackspace: case U'w': case U'W': case U'e': case U'E':
            return !operator_pending;
        case U'b': case U'B': return true;
        case U'g': return m.arg == U'e' || m.arg == U'E';
        default: return false;
    }
}

// An operator over a motion's or text object's range. An exclusive range
// over several lines that ends at a line's start ends on the line before,
// through its last char, or takes whole lines when it starts in the
// indentation: vim's rule, which makes `y}` and `d/` at a line start
// linewise. `w` has its own rule for line ends (below) and no such end.
void operator_over_range(VimState& state, Buffer& buffer, VimOperator op, std::uint64_t from, std::uint64_t to,
                         MotionKind kind, bool adjust_end, std::optional<char32_t> register_name,
                         VimEffects& effects) {
    if (from > to) std::swap(from, to);
    const std::uint64_t to_line = line_of(buffer, to);
    if (kind == MotionKind::Exclusive && adjust_end && to_line > line_of(buffer, from) &&
        to == line_start(buffer, to_line)) {
        const std::uint64_t end_line = to_line - 1;
        const std::uint64_t from_ls = line_start(buffer, line_of(buffer, from));
        bool in_indent = true;
        for (std::uint64_t p = from_ls; p < from && in_indent; ++p)
            in_indent = is_blank(buffer.char_at(CharPos(p)).value_or(U'x'));
        if (in_indent) {
            kind = MotionKind::Linewise;
            to = line_start(buffer, end_line);
        } else {
            const std::uint64_t ls = line_start(buffer, end_line), le = buffer.line_end(LineIndex(end_line)).value;
            to = le;
            // An empty end line has no last char to include, so the range stays exclusive and
            // stops at that line's end.
            if (le > ls) {
                to = char_start(buffer, le - 1, ls);
                kind = MotionKind::Inclusive;
            }
        }
    }
    // Deletes go through vim_delete_motion for its own whole-line rule; the other operators have
    // no such rule.
    if (op == VimOperator::Delete)
        vim_delete_motion(state, buffer, from, to, kind, register_name, effects);
    else
        vim_apply_operator(state, buffer, op, from, to, kind, register_name, effects);
}

// The motions that put the caret on the first nonblank of the line they reach. `j` and `k` are
// absent because they keep the position that the search gave them.
bool is_line_motion(const VimMotion& m) {
    switch (m.key) {
        case kVimEnter: case U'\'': case U'+': case U'-': case U'G': case U'H': case U'L': case U'M': case U'_':
            return true;
        case U'g': return m.arg == U'g';
        default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Running a command
// ---------------------------------------------------------------------------

bool vim_execute(VimState& state, Buffer& buffer, const VimContext& ctx, const VimCommand& command,
                 VimEffects& effects) {
    // A missing or zero count becomes 1 here. The motions still get command.count itself, because
    // some of them differ without a count: `G` alone goes to the last line, `1G` to the first.
    const std::uint64_t c = command.count && *command.count > 0 ? *command.count : 1;
    const std::uint64_t len = buffer.len_chars().value;

    // Each path in this block returns, so the code after it runs outside the visual modes only. An
    // operator needs no target here, as the selection is its range.
    if (vim_is_visual(state.mode)) {
        if (command.op != VimOperator::None)
            return visual_operator(state, buffer, command.op, false, command.register_name, effects);
        if (const auto* m = std::get_if<VimMotion>(&command.target)) {
            // The search starts from the head of the selection and moves only that; the anchor
            // stays.
            const auto t = vim_search(state, buffer, ctx, state.visual_head, m->key, m->arg, command.count, false,
                                      effects);
            if (!t) {
                state.command_failed = true;
                return false;
            }
            const std::uint64_t head = std::min(t->pos, len);
            const bool unmoved = t->kind == MotionKind::Linewise ? line_of(buffer, head) == line_of(buffer, state.visual_head)
                                                                 : vim_visual_pos(buffer, head) == state.visual_head;
            if (unmoved && fails_unmoved(*m, false)) state.command_failed = true;
            state.visual_head = head;
            return false;
        }
        if (const auto* o = std::get_if<VimTextObject>(&command.target)) {
            const bool word = o->object == U'w' || o->object == U'W';
            // With a selection that already runs forward, a word object extends it from the head,
            // so repeating `iw` takes in more. In the other cases the object replaces both ends.
            if (word && state.visual_anchor < state.visual_head) {
                const auto head = vim_extend_words(buffer, state.visual_head, o->inner, o->object == U'W', c);
                if (head) state.visual_head = *head;
                else state.command_failed = true;
                state.mode = VimMode::Visual;
                return false;
            }
            const auto r = vim_text_object(buffer, state.visual_head, o->inner, o->object, c);
            if (!r) {
                state.command_failed = true;
                return false;
            }
            state.visual_anchor = r->start;
            // The object's end is exclusive and the head is a selected char: start 4 and end 9
            // give head 8. The max keeps the head of an empty object on its start, and the test
            // for 0 stops the subtraction from wrapping.
            state.visual_head = r->head.value_or(std::max(r->end > 0 ? r->end - 1 : 0, r->start));
            // A paragraph is whole lines; words are chars even from V-LINE.
            if (o->object == U'p') state.mode = VimMode::VisualLine;
            else if (word) state.mode = VimMode::Visual;
            return false;
        }
        if (const auto* n = std::get_if<VimNamed>(&command.target))
            return visual_named(state, buffer, ctx, n->keys, command.register_name, effects);
        return false;
    }

    const std::uint64_t here = caret(buffer);
    if (command.op == VimOperator::None) {
        if (const auto* m = std::get_if<VimMotion>(&command.target)) {
            const auto t = vim_search(state, buffer, ctx, here, m->key, m->arg, command.count, false, effects);
            if (!t) {
                state.command_failed = true;
                return false;
            }
            std::uint64_t p = std::min(t->pos, len);
            if (t->kind == MotionKind::Linewise && is_line_motion(*m))
                p = vim_first_nonblank(buffer, line_of(buffer, p));
            // Compared before the caret is set. The target goes through vim_normal_caret first, so
            // one that is brought back to the present position counts as unmoved.
            const bool unmoved = t->kind == MotionKind::Linewise ? line_of(buffer, p) == line_of(buffer, here)
                                                                 : vim_normal_caret(buffer, p) == here;
            if (unmoved && fails_unmoved(*m, false)) state.command_failed = true;
            set_caret(buffer, p);
            buffer.break_merge = true;
            return false;
        }
        if (const auto* n = std::get_if<VimNamed>(&command.target))
            return vim_run_command(state, buffer, ctx, n->keys, c, command.count.has_value(), command.register_name,
                                   effects);
        return false;
    }

    if (const auto* m = std::get_if<VimMotion>(&command.target)) {
        char32_t key = m->key;
        bool as_end = false;
        // `cw` on a nonblank acts like `ce` and leaves the blanks after the word. On a blank it
        // remains a `w` and follows the rule for `w` below.
        if (command.op == VimOperator::Change && (key == U'w' || key == U'W')) {
            const auto under = buffer.char_at(CharPos(here));
            if (under && !utf8::is_white_space(*under)) {
                key = key == U'w' ? U'e' : U'E';
                as_end = true;
            }
        }
        std::optional<MotionTarget> t;
        // With the caret on the last `o` of "foo bar baz", `c2w` has one word behind it already,
        // so one `e` is searched and the change ends with `bar`. The full count would run on into
        // `baz`.
        if (as_end && word_ends_at(buffer, here, key == U'E')) {
            // On a word's last char `e` would run on to the next word; `cw` changes this one char.
            t = c == 1 ? MotionTarget{here, MotionKind::Inclusive}
                       : vim_search(state, buffer, ctx, here, key, m->arg, c - 1, true, effects);
        } else {
            t = vim_search(state, buffer, ctx, here, key, m->arg, command.count, true, effects);
        }
        const bool unmoved = t && (t->kind == MotionKind::Linewise ? line_of(buffer, t->pos) == line_of(buffer, here)
                                                                   : t->pos == here);
        // The typed key is tested, not the `e` that may have replaced it. `cw` on a one-letter
        // word has its target at the caret and must still run.
        if (!t || (unmoved && fails_unmoved(*m, true))) {
            state.command_failed = true;
            return false;
        }
        if ((key == U'w' || key == U'W') && !as_end) {
            const std::uint64_t here_line = line_of(buffer, here);
            const std::uint64_t line = line_of(buffer, t->pos);
            if (line > here_line &&
                (t->pos == buffer.line_to_char(LineIndex(line)).value || t->pos == vim_first_nonblank(buffer, line))) {
                // The end of the line of the last word moved over: lines of
                // blanks that `w` skipped stay (an empty line is a word of its
                // own), and with a count the words of the lines between go too.
                std::uint64_t end_line = line - 1;
                while (end_line > here_line && buffer.line_len(LineIndex(end_line)).value > 0 &&
                       vim_line_is_blank(buffer, end_line))
                    --end_line;
                // The max keeps the range from running backwards when the caret already stands at
                // or past that line's end.
                t->pos = std::max(buffer.line_end(LineIndex(end_line)).value, here);
            }
        }
        operator_over_range(state, buffer, command.op, here, t->pos, t->kind, key != U'w' && key != U'W',
                            command.register_name, effects);
    } else if (const auto* o = std::get_if<VimTextObject>(&command.target)) {
        const auto r = vim_text_object(buffer, here, o->inner, o->object, c);
        if (!r) {
            state.command_failed = true;
            return false;
        }
        if (r->linewise)
            vim_apply_operator(state, buffer, command.op, r->start, r->end > r->start ? r->end - 1 : r->start,
                               MotionKind::Linewise, command.register_name, effects);
        else
            operator_over_range(state, buffer, command.op, r->start, r->end, MotionKind::Exclusive, true,
                                command.register_name, effects);
    } else {
        const std::uint64_t line = line_of(buffer, here);
        const std::uint64_t to = std::min(vim_sat_add(line, c - 1), vim_last_line(buffer));
        vim_apply_operator(state, buffer, command.op, buffer.line_to_char(LineIndex(line)).value, buffer.line_to_char(LineIndex(to)).value,
                           MotionKind::Linewise, command.register_name, effects);
    }
    // A yank changes nothing, so it does not count as a change; visual_operator reports it the
    // same way.
    return command.op != VimOperator::Yank;
}

}  // namespace vandrel::editor
