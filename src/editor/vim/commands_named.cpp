// The named normal-mode commands: mode changes, the small edits (`x`, `r`,
// `~`), join, put, number change, undo and redo, marks, macros and the
// commands that only ask the application for something.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>

#include "editor/vim/commands.h"
#include "editor/vim/ex.h"
#include "editor/vim/text.h"

// [SECTION] Join, put and number change
// [SECTION] Macros
// [SECTION] The command table
//
// A command is one row of the table: its keys and the function that runs it.

namespace vandrel::editor {

using namespace vim_text;

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Join, put and number change
// ---------------------------------------------------------------------------

void replace(Buffer& buffer, std::uint64_t start, std::uint64_t end, std::string text, std::uint64_t caret_after) {
    std::vector<Edit> edits{Edit{std::move(text), CharPos{start}, CharPos{end}}};
    buffer.apply_edits(std::move(edits), SelectionSet::single(CharPos{caret_after}, CharPos{caret_after}), EditKind::NeverMerged);
    buffer.refresh_tokens();
}

bool join(Buffer& buffer, std::uint64_t times, bool plain) {
    bool changed = false;
    for (std::uint64_t i = 0; i < times; ++i) {
        const std::uint64_t line = line_of(buffer, caret(buffer));
        if (line >= vim_last_line(buffer)) break;
        const std::uint64_t ls = buffer.line_to_char(LineIndex(line)).value;
        const std::uint64_t le = buffer.line_end(LineIndex(line)).value;
        const std::uint64_t next = buffer.line_to_char(LineIndex(line + 1)).value;
        if (plain) {
            replace(buffer, le, next, {}, le);
            changed = true;
            continue;
        }
        std::uint64_t cut = le;
        while (cut > ls && is_blank(buffer.char_at(CharPos(cut - 1)).value_or(U'x'))) --cut;
        const std::uint64_t first = vim_first_nonblank(buffer, line + 1);
        const auto head = buffer.char_at(CharPos(first));
        const bool next_blank = vim_line_is_blank(buffer, line + 1);
        const bool closer = head && first < buffer.line_end(LineIndex(line + 1)).value && (*head == U')' || *head == U']' || *head == U'}');
        const bool no_space = closer || next_blank || ls == le;
        replace(buffer, cut, first, no_space ? std::string() : std::string(" "), cut);
        changed = true;
    }
    return changed;
}

bool put(VimState& state, Buffer& buffer, const VimContext& ctx, bool before, std::uint64_t count,
         std::optional<char32_t> register_name) {
    const auto value = vim_get_register(state, register_name, ctx);
    if (!value || value->text.empty()) return false;
    if (vim_sat_mul(value->text.size(), count) > kVimMaxPutBytes) return false;  // refuse, rather than fill memory
    std::string text;
    text.reserve(value->text.size() * count);
    for (std::uint64_t i = 0; i < count; ++i) text += value->text;
    const std::uint64_t here = caret(buffer);
    const std::uint64_t line = line_of(buffer, here);
    const std::uint64_t ls = buffer.line_to_char(LineIndex(line)).value;
    const std::uint64_t len = buffer.len_chars().value;
    if (!value->linewise) {
        std::uint64_t at = here;
        if (!before && buffer.line_end(LineIndex(line)).value > ls) at = buffer.char_with_marks_end(CharPos(here)).value;
        const std::uint64_t n = utf8_char_count(text);
        // Text over several lines leaves the caret at its start, one line at its last char.
        const bool lines = text.find('\n') != std::string::npos || text.find('\r') != std::string::npos;
        replace(buffer, at, at, std::move(text), lines ? at : at + n - 1);
        return true;
    }
    std::uint64_t at = ls, first_line = line;
    if (!before) {
        first_line = line + 1;
        if (line < vim_last_line(buffer) || vim_text_end(buffer) < len) {
            // After the next line's start: after a final line break too.
            at = buffer.line_to_char(LineIndex(line + 1)).value;
        } else {
            at = len;
            text.insert(text.begin(), '\n');
        }
    }
    replace(buffer, at, at, std::move(text), at);
    set_caret(buffer, vim_first_nonblank(buffer, first_line));
    return true;
}

bool change_number(Buffer& buffer, std::uint64_t count, bool add) {
    const std::uint64_t here = caret(buffer);
    const std::uint64_t line = line_of(buffer, here);
    const std::uint64_t ls = buffer.line_to_char(LineIndex(line)).value, le = buffer.line_end(LineIndex(line)).value;
    const auto& ch = chars(buffer);
    if (le > ch.size()) return false;
    std::uint64_t q = std::min(here, le);
    while (q > ls && is_digit(ch[q - 1])) --q;
    std::uint64_t d = q;
    while (d < le && !is_digit(ch[d])) ++d;
    if (d >= le) return false;
    std::uint64_t end = d;
    while (end < le && is_digit(ch[end])) ++end;
    const bool negative = d > ls && ch[d - 1] == U'-';
    // Accumulated on the negative side, so that the smallest value fits too.
    std::int64_t value = 0;
    for (std::uint64_t p = d; p < end; ++p) {
        if (__builtin_mul_overflow(value, 10, &value)) return false;
        if (__builtin_sub_overflow(value, static_cast<std::int64_t>(ch[p] - U'0'), &value)) return false;
    }
    if (!negative && __builtin_mul_overflow(value, -1, &value)) return false;
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    const auto delta = static_cast<std::int64_t>(count);
    std::int64_t result = 0;
    if (add ? __builtin_add_overflow(value, delta, &result) : __builtin_sub_overflow(value, delta, &result))
        return false;
    const std::string text = std::to_string(result);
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
    state.last_macro = reg;
    const auto it = state.registers.find(reg);
    if (it == state.registers.end()) {
        state.command_failed = true;
        return;
    }
    const std::u32string keys = decode_utf8_lossy(it->second.text);
    vim_replay_keys(state, buffer, ctx, keys, count, effects);
}

// Applies an operator from the caret over [start, end) of the caret's line.
void on_range(VimState& state, Buffer& buffer, VimOperator op, std::uint64_t start, std::uint64_t end,
              std::optional<char32_t> reg, VimEffects& effects) {
    vim_apply_operator(state, buffer, op, start, end, MotionKind::Exclusive, reg, effects);
}


// ---------------------------------------------------------------------------
// [SECTION] The command table
// ---------------------------------------------------------------------------

// The rows' functions have a namespace of their own: the batched build
// compiles this file together with others that have short local names too.
namespace rows {

// What a named command runs with: the engine's arguments and the caret's
// line, worked out once per command.
struct Named {
    VimState& state;
    Buffer& buffer;
    const VimContext& ctx;
    VimEffects& effects;
    std::optional<char32_t> reg;
    std::uint64_t c;           // the count, at least 1
    bool count_given;
    char32_t key;              // the first key
    char32_t arg;              // the second key of a two-key command, else 0
    std::uint64_t len;         // buffer length
    std::uint64_t here;        // the caret
    std::uint64_t line;        // the caret's line, its start and its end
    std::uint64_t ls;
    std::uint64_t le;
    std::uint64_t count_line;  // the last line of a count of lines from the caret's
};

// One row: the first key; which second keys complete the command (null for a
// one-key command); what it does, true when that is a change for dot repeat.
// The first row whose keys match runs.
struct NamedRow {
    char32_t key;
    bool (*second)(char32_t);
    bool (*run)(Named&);
};

bool is_letter(char32_t k) { return (k >= U'a' && k <= U'z') || (k >= U'A' && k <= U'Z'); }
bool letter_or_digit(char32_t k) { return is_letter(k) || is_digit(k); }
bool not_escape(char32_t k) { return k != kVimEscape; }
template <char32_t... Keys> bool one_of(char32_t k) { return ((k == Keys) || ...); }

// Insert mode; with a count, Escape types the insert count - 1 more times.
bool insert(Named& n) {
    n.state.mode = VimMode::Insert;
    if (n.c > 1) n.state.insert_repeat = VimInsertRepeat{n.c - 1, false, {}};
    return false;
}

bool insert_at(Named& n, std::uint64_t pos) {
    set_caret(n.buffer, pos);
    return insert(n);
}

bool append(Named& n) {
    if (n.le > n.ls) set_caret(n.buffer, std::min(n.buffer.char_with_marks_end(CharPos(n.here)).value, n.le));
    return insert(n);
}

bool insert_at_line_start(Named& n) { return insert_at(n, n.ls); }
bool append_at_line_end(Named& n) { return insert_at(n, n.le); }
bool insert_at_first_nonblank(Named& n) { return insert_at(n, vim_first_nonblank(n.buffer, n.line)); }

bool insert_where_left(Named& n) {
    // Nothing sets '^' yet, so this is `i` unless a mark was placed.
    if (const auto it = n.state.marks.find(U'^'); it != n.state.marks.end())
        set_caret(n.buffer, std::min(it->second, n.len));
    return insert(n);
}

bool open_line(Named& n) {
    n.buffer.open_line(n.key == U'O');
    insert(n);
    if (n.state.insert_repeat) n.state.insert_repeat->open_lines = true;
    return true;
}

bool replace_mode(Named& n) {
    insert(n);
    n.state.mode = VimMode::Replace;
    n.state.replaced.clear();
    n.state.replace_caret = n.here;
    return false;
}

// The end of the caret's char and the c - 1 after it (each with its marks), not past the line end.
std::uint64_t count_chars_end(const Named& n) { return chars_forward(n.buffer, n.here, n.c, n.le); }

bool substitute(Named& n) {
    const std::uint64_t end = count_chars_end(n);
    if (end > n.here) on_range(n.state, n.buffer, VimOperator::Change, n.here, end, n.reg, n.effects);
    n.state.mode = VimMode::Insert;
    return true;
}

bool substitute_lines(Named& n) {
    vim_apply_operator(n.state, n.buffer, VimOperator::Change, n.ls,
                       n.buffer.line_to_char(LineIndex(n.count_line)).value, MotionKind::Linewise, n.reg, n.effects);
    return true;
}

bool to_line_end(Named& n) {
    const std::uint64_t end = std::max(n.buffer.line_end(LineIndex(n.count_line)).value, n.here);
    const VimOperator op = n.key == U'C' ? VimOperator::Change : VimOperator::Delete;
    if (end > n.here && op == VimOperator::Delete)
        vim_delete_motion(n.state, n.buffer, n.here, end, MotionKind::Exclusive, n.reg, n.effects);
    else if (end > n.here)
        on_range(n.state, n.buffer, op, n.here, end, n.reg, n.effects);
    if (op == VimOperator::Change) n.state.mode = VimMode::Insert;
    return true;
}

bool delete_forward(Named& n) {
    const std::uint64_t end = count_chars_end(n);
    if (end <= n.here) return false;
    on_range(n.state, n.buffer, VimOperator::Delete, n.here, end, n.reg, n.effects);
    return true;
}

bool delete_backward(Named& n) {
    const std::uint64_t start = chars_backward(n.buffer, n.here, n.c, n.ls);
    if (start >= n.here) return false;
    on_range(n.state, n.buffer, VimOperator::Delete, start, n.here, n.reg, n.effects);
    return true;
}

bool yank_lines(Named& n) {
    vim_apply_operator(n.state, n.buffer, VimOperator::Yank, n.ls,
                       n.buffer.line_to_char(LineIndex(n.count_line)).value, MotionKind::Linewise, n.reg, n.effects);
    set_caret(n.buffer, n.here);
    return false;
}

bool toggle_case(Named& n) {
    const std::uint64_t end = count_chars_end(n);
    if (end <= n.here) return false;
    on_range(n.state, n.buffer, VimOperator::ToggleCase, n.here, end, n.reg, n.effects);
    set_caret(n.buffer, std::max(end < n.le ? end : char_start(n.buffer, n.le - 1, n.ls), n.here));
    return true;
}

// A command with nothing to act on fails (a macro stops there); true when it changed the buffer.
bool failed_unless(Named& n, bool done) {
    if (!done) n.state.command_failed = true;
    return done;
}

bool join_lines(Named& n) {
    return failed_unless(n, join(n.buffer, std::max<std::uint64_t>(n.c - 1, 1), n.key == U'g'));
}
bool put_register(Named& n) { return failed_unless(n, put(n.state, n.buffer, n.ctx, n.key == U'P', n.c, n.reg)); }

bool undo_or_redo(Named& n) {
    const bool undo = n.key == U'u';
    for (std::uint64_t i = 0; i < n.c; ++i) {
        if (!(undo ? n.buffer.undo() : n.buffer.redo())) {
            n.state.message = undo ? "Already at oldest change" : "Already at newest change";
            n.state.command_failed = true;
            break;
        }
    }
    n.buffer.collapse_to_selection_start();
    return false;
}

// The keys of an insert command (`i` `a` `A` `I` `gI` `gi` `o` `O` `R`) with
// their count replaced by `count`; none for any other change.
std::optional<std::u32string> insert_with_count(std::u32string_view keys, std::uint64_t count) {
    std::u32string prefix;  // the register names
    std::size_t i = 0;
    while (i < keys.size()) {
        if (keys[i] == U'"' && i + 1 < keys.size()) {
            prefix.append(keys.substr(i, 2));
            i += 2;
        } else if (is_digit(keys[i]) && keys[i] != U'0') {
            while (i < keys.size() && is_digit(keys[i])) ++i;
        } else {
            break;
        }
    }
    if (i >= keys.size()) return std::nullopt;
    const char32_t k = keys[i];
    const bool two = k == U'g' && i + 1 < keys.size() && (keys[i + 1] == U'I' || keys[i + 1] == U'i');
    if (!two && std::u32string_view(U"iaAIoOR").find(k) == std::u32string_view::npos) return std::nullopt;
    for (const char c : std::to_string(count)) prefix.push_back(static_cast<char32_t>(c));
    return prefix.append(keys.substr(i));
}

bool repeat_change(Named& n) {
    if (n.state.last_change.empty()) return false;
    std::u32string keys_again = n.state.last_change;
    std::uint64_t times = n.count_given ? n.c : 1;
    if (!n.state.last_change_visual) {
        // As in vim, `.` with a count types an insert that many times, in
        // place of the count it was typed with.
        if (n.count_given)
            if (auto counted = insert_with_count(keys_again, n.c)) {
                keys_again = std::move(*counted);
                times = 1;
            }
        vim_replay_keys(n.state, n.buffer, n.ctx, keys_again, times, n.effects);
        return false;
    }
    // A change made in a visual mode: its keys again on a selection of the
    // same size from the caret, each time.
    const VimVisualExtent extent = *n.state.last_change_visual;
    for (std::uint64_t t = 0; t < times && n.state.replay_depth <= kVimMaxReplayDepth &&
                              n.state.replayed_keys < kVimReplayKeyBudget && !n.state.command_failed;
         ++t) {
        vim_select_extent(n.state, n.buffer, extent);
        vim_replay_keys(n.state, n.buffer, n.ctx, keys_again, 1, n.effects);
        // A replay cut short by the key budget leaves no selection behind.
        if (vim_is_visual(n.state.mode)) vim_leave_visual(n.state, n.buffer);
    }
    return false;
}

bool start_visual(Named& n) {
    n.state.mode = n.key == U'V' ? VimMode::VisualLine : VimMode::Visual;
    n.state.visual_anchor = n.state.visual_head = n.here;
    return false;
}

bool reselect_visual(Named& n) {
    if (n.state.last_visual) {
        const auto [an, hd, mode] = *n.state.last_visual;
        n.state.visual_anchor = std::min(an, n.len);
        n.state.visual_head = std::min(hd, n.len);
        n.state.mode = mode;
    }
    return false;
}

bool open_command_line(Named& n) {
    vim_open_command_line(n.state, n.key, {});
    return false;
}

bool change_number_under(Named& n) { return failed_unless(n, change_number(n.buffer, n.c, n.key == vim_ctrl(U'a'))); }

// Effects for the application: `push` adds them and changes nothing here.
bool push(Named& n, std::initializer_list<VimEffect> effects) {
    for (const VimEffect& e : effects) n.effects.push_back(e);
    return false;
}

bool save(Named& n) { return push(n, {VimEffect::save()}); }
bool save_and_close(Named& n) { return push(n, {VimEffect::save(), VimEffect::close(false)}); }
bool close_unsaved(Named& n) { return push(n, {VimEffect::close(true)}); }
bool open_documentation(Named& n) { return push(n, {VimEffect::of(VimEffect::Kind::OpenDocumentation)}); }
bool go_to_definition(Named& n) { return push(n, {VimEffect::of(VimEffect::Kind::GoToDefinition)}); }
bool rename_symbol(Named& n) { return push(n, {VimEffect::of(VimEffect::Kind::RenameSymbol)}); }
bool next_tab(Named& n) { return push(n, {VimEffect::run_command(n.key == U']' ? "NextTab" : "PrevTab")}); }
bool next_problem(Named& n) { return push(n, {VimEffect::run_command("NextProblem")}); }
template <VimScroll To> bool scroll(Named& n) { return push(n, {VimEffect::scroll(To, 0)}); }

bool set_mark(Named& n) {
    n.state.marks[n.arg] = n.here;
    return false;
}

bool start_recording(Named& n) {
    n.state.macro_register = fold_register(n.arg);
    n.state.macro_record = std::u32string();
    return false;
}

bool stop_recording(Named& n) {
    if (n.state.macro_record) {
        std::u32string recorded = std::move(*n.state.macro_record);
        if (!recorded.empty()) recorded.pop_back();  // this `q`
        n.state.registers[n.state.macro_register] = RegisterValue{encode_utf8(recorded), false};
        n.state.macro_record.reset();
    }
    return false;
}

bool play(Named& n) {
    play_macro(n.state, n.buffer, n.ctx, n.arg == U'@' ? n.state.last_macro.value_or(U'q') : n.arg, n.c, n.effects);
    return false;
}

bool replace_chars(Named& n) {
    // c chars, each with its marks, must be there before the line end.
    std::uint64_t end = n.here, found = 0;
    for (; found < n.c && end < n.le; ++found) end = n.buffer.char_with_marks_end(CharPos(end)).value;
    if (found < n.c) return failed_unless(n, false);
    if (n.arg == kVimEnter) {
        replace(n.buffer, n.here, end, "\n", n.here + 1);
    } else {
        std::string text;
        for (std::uint64_t i = 0; i < n.c; ++i) text += utf8(n.arg);
        replace(n.buffer, n.here, end, std::move(text), n.here + n.c - 1);
    }
    return true;
}

constexpr auto kNamed = std::to_array<NamedRow>({
    // Into insert, replace and visual mode.
    {U'i', nullptr, insert},
    {U'a', nullptr, append},
    {U'A', nullptr, append_at_line_end},
    {U'I', nullptr, insert_at_first_nonblank},
    {U'g', one_of<U'I'>, insert_at_line_start},
    {U'g', one_of<U'i'>, insert_where_left},
    {U'o', nullptr, open_line},
    {U'O', nullptr, open_line},
    {U'R', nullptr, replace_mode},
    {U'v', nullptr, start_visual},
    {vim_ctrl(U'v'), nullptr, start_visual},
    {U'V', nullptr, start_visual},
    {U'g', one_of<U'v'>, reselect_visual},
    {U':', nullptr, open_command_line},
    {U'/', nullptr, open_command_line},
    {U'?', nullptr, open_command_line},

    // Small edits.
    {U's', nullptr, substitute},
    {U'S', nullptr, substitute_lines},
    {U'C', nullptr, to_line_end},
    {U'D', nullptr, to_line_end},
    {U'x', nullptr, delete_forward},
    {U'X', nullptr, delete_backward},
    {U'Y', nullptr, yank_lines},
    {U'~', nullptr, toggle_case},
    {U'r', not_escape, replace_chars},
    {U'J', nullptr, join_lines},
    {U'g', one_of<U'J'>, join_lines},
    {U'p', nullptr, put_register},
    {U'P', nullptr, put_register},
    {vim_ctrl(U'a'), nullptr, change_number_under},
    {vim_ctrl(U'x'), nullptr, change_number_under},

    // Undo, repeat, marks and macros.
    {U'u', nullptr, undo_or_redo},
    {vim_ctrl(U'r'), nullptr, undo_or_redo},
    {U'.', nullptr, repeat_change},
    {U'm', is_letter, set_mark},
    {U'q', nullptr, stop_recording},
    {U'q', letter_or_digit, start_recording},
    {U'@', [](char32_t k) { return letter_or_digit(k) || k == U'@'; }, play},

    // Scrolling.
    {U'z', one_of<U'z', U'.'>, scroll<VimScroll::Center>},
    {U'z', one_of<U't', kVimEnter>, scroll<VimScroll::Top>},
    {U'z', one_of<U'b', U'-'>, scroll<VimScroll::Bottom>},

    // Requests for the application.
    {vim_ctrl(U's'), nullptr, save},
    {U'Z', one_of<U'Z'>, save_and_close},
    {U'Z', one_of<U'Q'>, close_unsaved},
    {U'K', nullptr, open_documentation},
    {U'g', one_of<U'd', U'D'>, go_to_definition},
    {U'g', one_of<U'r'>, rename_symbol},
    {U']', one_of<U'b'>, next_tab},
    {U'[', one_of<U'b'>, next_tab},
    {U']', one_of<U'd', U'q'>, next_problem},
    {U'[', one_of<U'd', U'q'>, next_problem},
});

// The row of one key or two; none for other keys.
const NamedRow* named_row(std::u32string_view keys) {
    if (keys.empty() || keys.size() > 2) return nullptr;
    for (const NamedRow& row : kNamed) {
        if (row.key != keys[0]) continue;
        if (keys.size() == 1 ? row.second == nullptr : row.second != nullptr && row.second(keys[1])) return &row;
    }
    return nullptr;
}

}  // namespace rows

}  // namespace

bool vim_is_named(std::u32string_view keys) { return rows::named_row(keys) != nullptr; }

bool vim_named_waits(char32_t key) {
    return std::ranges::any_of(rows::kNamed,
                               [key](const rows::NamedRow& row) { return row.key == key && row.second; });
}

bool vim_run_command(VimState& state, Buffer& buffer, const VimContext& ctx, std::u32string_view keys,
                     std::uint64_t count, bool count_given, std::optional<char32_t> reg, VimEffects& effects) {
    const std::uint64_t c = count > 0 ? count : 1;
    if (keys.starts_with(U"leader:")) return vim_run_leader(state, buffer, keys.substr(7), c, effects);
    const rows::NamedRow* row = rows::named_row(keys);
    if (!row) return false;
    const std::uint64_t here = caret(buffer);
    const std::uint64_t line = line_of(buffer, here);
    rows::Named n{state, buffer, ctx, effects, reg, c, count_given, keys[0], keys.size() == 2 ? keys[1] : U'\0',
            buffer.len_chars().value, here, line, buffer.line_to_char(LineIndex(line)).value,
            buffer.line_end(LineIndex(line)).value, std::min(vim_sat_add(line, c - 1), vim_last_line(buffer))};
    return row->run(n);
}

}  // namespace vandrel::editor
