// `vim_key` and everything around one key: the insert-mode keys, the undo
// grouping and dot-repeat bookkeeping, replay, the register store and the
// status-bar texts.
#include <algorithm>
#include <cctype>

#include "editor/sexp.h"
#include "editor/vim/commands.h"
#include "editor/vim/ex.h"
#include "editor/vim/motions.h"
#include "editor/vim/state.h"
#include "editor/vim/text.h"

// [SECTION] Insert mode
// [SECTION] Normal and visual modes
// [SECTION] One key
// [SECTION] Registers
// [SECTION] Labels and notation

namespace vandrel::editor {

using namespace vim_text;

namespace {

// Covers codes 0 to 31 and 127 to 159, so 31 and 127 are control keys while 32 and 160 are not.
// Callers use it to keep such codes from being typed as text.
bool is_control(char32_t key) { return key < 32 || (key >= 127 && key < 160); }

// ---------------------------------------------------------------------------
// [SECTION] Insert mode
// ---------------------------------------------------------------------------

// Keys typed in an insert, into the change being recorded; after the caret
// moved they start a new one.
void record_change_keys(VimState& state, std::u32string_view keys) {
    // The old record is dropped only when the next key arrives, not when the caret moves. The new
    // one starts with `i`, so replaying it enters insert mode by itself, and it has no visual
    // extent because it was not typed over a selection.
    if (state.insert_record_restarts) {
        state.insert_record_restarts = false;
        state.change_record = U"i";
        state.change_record_visual.reset();
    }
    if (state.change_record) state.change_record->append(keys);
}

// Closes the group that `run_parsed` leaves open on entering insert mode. The flag keeps begin and
// end calls paired, so this may be called when no group is open.
void end_insert_group(VimState& state, Buffer& buffer) {
    if (state.insert_group_open) {
        buffer.end_undo_group();
        state.insert_group_open = false;
    }
}

// One edit of its own at the caret's line start, leaving the caret at `caret_after`.
void line_start_edit(Buffer& buffer, std::uint64_t start, std::uint64_t end, std::string text,
                     std::uint64_t caret_after) {
    // With `start` equal to `end` this is a pure insertion (Ctrl-T); with an empty `text` it is a
    // pure deletion (Ctrl-U, Ctrl-D).
    std::vector<Edit> edits{Edit{std::move(text), CharPos{start}, CharPos{end}}};
    buffer.apply_edits(std::move(edits), SelectionSet::single(CharPos{caret_after}, CharPos{caret_after}), EditKind::NeverMerged);
}

void type_from_line(Buffer& buffer, std::int64_t delta) {
    const std::uint64_t p = caret(buffer);
    const std::uint64_t line = line_of(buffer, p);
    const std::uint64_t col = p - line_start(buffer, line);
    if (delta < 0 && line == 0) return;
    if (delta > 0 && line + 1 >= buffer.len_lines()) return;
    const std::uint64_t other = delta < 0 ? line - 1 : line + 1;
    // The column is counted in chars from the line start. A neighbour with a length of 5 has
    // columns 0 to 4, so at column 5 or beyond there is nothing to copy and no key is typed.
    if (col >= buffer.line_len(LineIndex(other)).value) return;
    if (const auto c = buffer.char_at(CharPos(line_start(buffer, other) + col))) buffer.type_text(utf8(*c), false);
}

// Escape after an insert typed with a count: the typed keys again, each copy
// on a line of its own after `o` and `O`. The replay key budget bounds a huge count.
void repeat_insert(VimState& state, Buffer& buffer, const VimContext& ctx, const VimInsertRepeat& repeat) {
    // Plain keys give the same text whether typed or inserted in one go. Control keys run
    // commands, brackets and quotes may bring a closing partner, and Replace mode overwrites, so
    // those cases must go through the key by key loop below.
    const bool plain = state.mode == VimMode::Insert && std::ranges::none_of(repeat.keys, [](char32_t k) {
        return is_control(k) || std::u32string_view(U"()[]{}\"").find(k) != std::u32string_view::npos;
    });
    VimEffects effects;  // insert-mode keys ask nothing of the editor
    std::uint64_t times = repeat.times;
    std::string one = encode_utf8(repeat.keys);
    std::uint64_t keys_per_copy = repeat.keys.size();
    if (repeat.open_lines && plain && times > 0 && state.replayed_keys < kVimReplayKeyBudget) {
        // The first line opened as typed; the others are copies of it.
        buffer.open_line(false);
        ++state.replayed_keys;
        vim_replay_keys(state, buffer, ctx, repeat.keys, 1, effects);
        const std::uint64_t here = caret(buffer);
        // The slice runs from the line start to the caret, so each copy carries whatever
        // indentation the opened line got. For `3oZ` two copies are due: one is opened and typed
        // here, then `one` is a break, the indentation and `Z`, inserted once more. The break
        // counts as one key.
        one = "\n" + buffer.slice(CharPos(line_start(buffer, line_of(buffer, here))), CharPos(here));
        keys_per_copy += 1;
        --times;
    }
    // The check on `keys_per_copy` also guards the division below: it is zero when Escape follows
    // a counted insert with nothing typed.
    if (plain && keys_per_copy > 0) {
        // Chars that type as they are: the copies go in as one text, as
        // many as the keys typing them would.
        const std::uint64_t room = vim_sat_sub(kVimReplayKeyBudget, state.replayed_keys) / keys_per_copy;
        // With 3 keys per copy and an unused budget of 1,000,000, at most 333,333 copies go in,
        // whatever the count was.
        const std::uint64_t copies = std::min(times, room);
        std::string text;
        text.reserve(one.size() * copies);
        for (std::uint64_t i = 0; i < copies; ++i) text += one;
        state.replayed_keys += copies * keys_per_copy;
        if (!text.empty()) buffer.insert_at_selections(text, EditKind::Typing);
        return;
    }
    for (std::uint64_t t = 0; t < times && state.replayed_keys < kVimReplayKeyBudget; ++t) {
        if (repeat.open_lines) {
            buffer.open_line(false);
            ++state.replayed_keys;
        } else if (repeat.keys.empty()) {
            // Without this return a huge count would spin: `vim_replay_keys` leaves at once on
            // empty keys and counts nothing, so the budget would never end the loop. With
            // `open_lines` each round counts at least the opened line.
            return;
        }
        vim_replay_keys(state, buffer, ctx, repeat.keys, 1, effects);
    }
}

// The order of the checks matters. A key awaited by Ctrl-R or Ctrl-V is consumed first, whatever
// it is, so an Escape there does not end the insert. The counted repeat comes next, then Replace
// mode, then the keys both modes share.
void insert_key(VimState& state, Buffer& buffer, const VimContext& ctx, char32_t key) {
    if (state.ctrl_r_pending) {
        state.ctrl_r_pending = false;
        const bool word = key == vim_ctrl(U'w');
        const auto value = vim_get_register(state, word ? U'"' : key, ctx);
        // A control key other than Ctrl-W names no register, so it only cancels the wait. The
        // register's text is typed without adding closing brackets.
        if (value && (word || !is_control(key))) buffer.type_text(value->text, false);
        return;
    }
    if (state.literal_pending) {
        state.literal_pending = false;
        // Goes in without the bracket, newline or indentation handling of the keys below. Text
        // recorded by `vim_record_text` comes back through here on replay.
        buffer.insert_at_selections(utf8(key), EditKind::Typing);
        return;
    }
    if (key == kVimEscape && state.insert_repeat) {
        // Moved out and cleared before the copies are made, because `vim_key` appends every insert
        // key to `insert_repeat` while it is set. The replayed keys would otherwise grow the very
        // list being replayed.
        const VimInsertRepeat repeat = std::move(*state.insert_repeat);
        state.insert_repeat.reset();
        repeat_insert(state, buffer, ctx, repeat);
    }
    // Other control keys, such as Ctrl-U, Ctrl-W and Escape, fall through to the switch and act in
    // Replace mode as they do in Insert mode.
    if (state.mode == VimMode::Replace && (key == kVimBackspace || key == kVimEnter || !is_control(key))) {
        vim_replace_key(state, buffer, key, ctx.auto_close_brackets);
        return;
    }
    // Read only now, since the copies made for a counted insert have moved the caret.
    const std::uint64_t p = caret(buffer);
    const std::uint64_t line = line_of(buffer, p);
    const std::uint64_t start = line_start(buffer, line);
    switch (key) {
        case kVimEscape: {
            // `vim_key` does not record Escape, so it is added here to make the sequence complete.
            // After `3ix` and Escape the record is just those four keys; the extra copies ran as a
            // replay and are not in it, and `.` makes them again from the count. Inside a replay
            // `last_change` stays untouched.
            if (state.change_record && state.replay_depth == 0) {
                state.change_record->push_back(kVimEscape);
                state.last_change = std::move(*state.change_record);
                state.last_change_visual = state.change_record_visual;
            }
            if (state.replay_depth == 0) state.change_record.reset();
            state.insert_record_restarts = false;
            end_insert_group(state, buffer);
            state.mode = VimMode::Normal;
            state.replaced.clear();
            // The caret steps back onto the last typed char but never onto the line before.
            // `end_of_key` then moves it off a combining mark if it landed on one.
            if (p > start) set_caret(buffer, p - 1);
            return;
        }
        case 15: {  // Ctrl-O: as in vim, the insert is not repeated
            state.insert_repeat.reset();
            if (state.change_record && state.replay_depth == 0) {
                std::u32string keys = std::move(*state.change_record);
                // `vim_key` has already recorded the Ctrl-O itself, so it is taken off and Escape
                // put in its place: `i`, `a`, Ctrl-O becomes `ia` and Escape, a change that `.`
                // can replay whole.
                if (!keys.empty()) keys.pop_back();
                keys.push_back(kVimEscape);
                state.last_change = std::move(keys);
                state.last_change_visual = state.change_record_visual;
            }
            if (state.replay_depth == 0) state.change_record.reset();
            end_insert_group(state, buffer);
            state.mode = VimMode::Normal;
            // The mode is Normal from here on, but the flag makes `run_parsed`, or an Escape in
            // `command_key`, go back to Insert. It also lets the caret stay past the last char of
            // the line.
            state.one_command = true;
            buffer.break_merge = true;
            return;
        }
        case 18:  // Ctrl-R
            state.ctrl_r_pending = true;
            return;
        case 22:  // Ctrl-V
            state.literal_pending = true;
            return;
        case kVimEnter:
            buffer.insert_newline(true);
            return;
        case kVimTab:
            buffer.reindent_selection();
            return;
        case kVimBackspace:
            buffer.delete_backward(Motion::CharLeft);
            return;
        case 23:  // Ctrl-W
            buffer.delete_backward(Motion::WordLeft);
            return;
        case 21: {  // Ctrl-U
            const std::uint64_t first = vim_first_nonblank(buffer, line);
            // Past the indentation only the text after it goes; within it, everything back to the
            // line start goes. With a line starting at 0 and its first nonblank at 4, a caret at 7
            // deletes 4 to 7 and a caret at 2 deletes 0 to 2. At the line start nothing happens,
            // so lines are never joined.
            const std::uint64_t from = p > first ? first : start;
            if (from < p) line_start_edit(buffer, from, p, {}, from);
            return;
        }
        case 20:  // Ctrl-T
            // The caret moves by the two spaces as well, so it stays beside the same char.
            line_start_edit(buffer, start, start, "  ", p + 2);
            return;
        case 4: {  // Ctrl-D
            const std::uint64_t n = std::min<std::uint64_t>(2, buffer.leading_whitespace(LineIndex(line)).value);
            // The caret follows the text but must not slip onto the line before. With the line
            // start at 10, the caret at 11 and two chars removed, 11 - 2 gives 9, which is raised
            // to 10.
            if (n > 0) line_start_edit(buffer, start, start + n, {}, std::max(start, p >= n ? p - n : 0));
            return;
        }
        case 25:  // Ctrl-Y
            type_from_line(buffer, -1);
            return;
        case 5:  // Ctrl-E
            type_from_line(buffer, 1);
            return;
        default:
            break;
    }
    // Control keys without a case above type nothing; Ctrl-V is the way to insert such a char.
    if (is_control(key)) return;
    buffer.type_text(utf8(key), ctx.auto_close_brackets);
}

// ---------------------------------------------------------------------------
// [SECTION] Normal and visual modes
// ---------------------------------------------------------------------------

// Runs a complete command with the undo and dot-repeat bookkeeping around it.
void run_parsed(VimState& state, Buffer& buffer, const VimContext& ctx, const VimCommand& command,
                std::u32string keys, VimEffects& effects) {
    // Read before the command runs, because the flag is cleared below when the command enters an
    // insert.
    const bool was_one_command = state.one_command;
    // A change made in a visual mode is repeated over a selection of the same
    // size (motions and text objects only move the selection).
    const bool may_change = command.op != VimOperator::None || std::holds_alternative<VimNamed>(command.target);
    // Measured before `vim_execute`, which may change the selection or leave the visual mode.
    const std::optional<VimVisualExtent> extent =
        vim_is_visual(state.mode) && may_change ? std::optional(vim_visual_extent(state, buffer)) : std::nullopt;
    state.message.reset();
    // Cleared before the command runs, so a repeat that the command itself sets up is kept.
    state.insert_repeat.reset();  // a command runs outside any insert
    state.insert_record_restarts = false;
    buffer.begin_undo_group();
    // Compared after the command to notice any edit, separately from `changed`, which decides
    // whether `.` will repeat the command.
    const std::uint64_t version = buffer.version;
    const bool changed = vim_execute(state, buffer, ctx, command, effects);
    // As in vim, an edit or an insert sets the column `j` and `k` keep.
    if (buffer.version != version || state.mode == VimMode::Insert || state.mode == VimMode::Replace)
        state.sticky_column.reset();
    // The group begun above is left open here, so the command and the typing after it undo
    // together. If a replay inside the command already left one open, one of the two is closed, as
    // `end_insert_group` will end just one.
    if (state.mode == VimMode::Insert || state.mode == VimMode::Replace) {
        // One group stays open through insert mode; an inner replay may have left it already.
        if (state.insert_group_open) buffer.end_undo_group();
        state.insert_group_open = true;
        if (state.replay_depth == 0) {
            // The record starts with the command's keys, such as `cw`. Typed keys are appended by
            // `record_change_keys`, and Escape turns the whole into `last_change`.
            state.change_record = std::move(keys);
            state.change_record_visual = extent;
        }
        state.one_command = false;
    } else {
        buffer.end_undo_group();
        // A command that changed nothing, such as a motion, leaves the previous change in place
        // for `.`. Replayed commands do not count either, so `.` does not overwrite what it
        // repeats.
        if (changed && state.replay_depth == 0) {
            state.last_change = std::move(keys);
            state.last_change_visual = extent;
        }
    }
    if (was_one_command) {
        state.one_command = false;
        // A command that ended in another mode is not pulled back to Insert; the one-command state
        // is over either way.
        if (state.mode == VimMode::Normal) {
            state.mode = VimMode::Insert;
            if (state.replay_depth == 0) state.insert_record_restarts = true;
        }
    }
}

void command_key(VimState& state, Buffer& buffer, const VimContext& ctx, char32_t key, VimEffects& effects) {
    // Escape undoes one level at a time: first the half-typed keys, then the Ctrl-O state, then
    // the visual mode. With `d` pending in a visual mode, the first Escape drops only the `d` and
    // the selection stays.
    if (key == kVimEscape) {
        if (!state.pending_keys.empty()) {
            state.pending_keys.clear();
        } else if (state.mode == VimMode::Normal && state.one_command) {
            state.one_command = false;
            state.mode = VimMode::Insert;
            if (state.replay_depth == 0) state.insert_record_restarts = true;
        } else {
            if (vim_is_visual(state.mode)) vim_leave_visual(state, buffer);
            state.message.reset();
        }
        return;
    }
    if (state.mode == VimMode::Normal && !state.one_command && buffer.selections.size() == 1 &&
        buffer.selections[0].empty() && buffer.selections[0].head.value > vim_text_end(buffer)) {
        // A caret put on the row after a final line break (by the mouse, or
        // before vim mode was on): motions count from the last line.
        set_caret(buffer, vim_normal_caret(buffer, buffer.selections[0].head.value));
    }
    if (state.mode == VimMode::Normal && state.pending_keys.empty() && buffer.selections.size() == 1 &&
        !buffer.selections[0].empty()) {
        // A selection made with the mouse becomes a visual one.
        const Selection s = buffer.selections[0];
        state.mode = VimMode::Visual;
        state.visual_anchor = std::min(s.anchor, buffer.end_pos()).value;
        // The head of a forward selection stands after its last char, while `visual_head` stands
        // on that char: anchor 3 and head 7 give a visual head of 6.
        state.visual_head = std::min(s.anchor < s.head ? s.head - CharCount{1} : s.head, buffer.end_pos()).value;
    }
    state.pending_keys.push_back(key);
    // The whole sequence is parsed again with each key. Wait keeps the keys for the next call; an
    // invalid sequence is dropped whole, including its count and register.
    CommandParse parse = vim_parse_command(state, state.pending_keys);
    if (parse.status == CommandParse::Status::Wait) return;
    // Taken out before anything runs, because a command may replay keys through `vim_key`, and
    // those must start with no pending keys.
    std::u32string keys = std::move(state.pending_keys);
    state.pending_keys.clear();
    if (parse.status == CommandParse::Status::Invalid || !parse.command) return;
    if (const auto* named = std::get_if<VimNamed>(&parse.command->target);
        named && (named->keys == U"/" || named->keys == U"?")) {
        // The pattern is typed on the command line; Enter runs the keys
        // before it with the search as their motion.
        keys.pop_back();
        // For `d/` this stores `d`. `run_search_command` picks it up on Enter; closing the command
        // line in another way discards it.
        state.search_command = std::move(keys);
        vim_open_command_line(state, named->keys[0], {});
        return;
    }
    run_parsed(state, buffer, ctx, *parse.command, std::move(keys), effects);
}

// Enter on a search line opened by `/` or `?`: the keys typed before it run
// with `n` for the pattern, and the whole sequence is what `.` repeats.
void run_search_command(VimState& state, Buffer& buffer, const VimContext& ctx, VimEffects& effects) {
    // Needs an open command line, which `vim_key` checks before calling.
    const std::u32string pattern = std::move(*state.command_line);
    const char32_t prompt = state.prompt;
    std::u32string before = state.search_command.value_or(std::u32string());
    // The line is closed before the command runs; otherwise keys replayed by that command would be
    // typed into it.
    state.command_line.reset();
    state.search_command.reset();
    state.ex_completion_index.reset();
    // An empty pattern is the last one, searched for the way this prompt
    // goes; `n` and `N` follow that way from now on.
    if (!pattern.empty()) state.last_search = pattern;
    if (state.last_search) state.last_search_forward = prompt == U'/';
    // For `d/foo` and Enter, `dn` is what gets parsed and run, while `d/foo` and Enter is what
    // gets recorded, so `.` searches for `foo` even if another pattern was used since. If the keys
    // do not form a complete command nothing runs, but the pattern stays the last search.
    const CommandParse parse = vim_parse_command(state, before + U"n");
    if (parse.status != CommandParse::Status::Complete || !parse.command) return;
    std::u32string keys = before + prompt + pattern + kVimEnter;
    run_parsed(state, buffer, ctx, *parse.command, std::move(keys), effects);
}

// Runs after each key, replayed ones included, so the next key starts from a valid caret or
// selection. During a Ctrl-O command the caret is left alone, since it may rightly stand after the
// last char of a line.
void end_of_key(VimState& state, Buffer& buffer) {
    buffer.refresh_tokens();
    if (state.mode == VimMode::Normal && !state.one_command && buffer.selections.size() == 1 &&
        buffer.selections[0].empty()) {
        const std::uint64_t p = vim_normal_caret(buffer, buffer.selections[0].head.value);
        if (p != buffer.selections[0].head.value) set_caret(buffer, p);
    } else if (vim_is_visual(state.mode)) {
        // Both ends are plain positions that an edit may have left past the text or on a combining
        // mark, so they are corrected before the range is built from them.
        state.visual_anchor = vim_visual_pos(buffer, state.visual_anchor);
        state.visual_head = vim_visual_pos(buffer, state.visual_head);
        const auto [s, e] = vim_visual_range(state, buffer);
        // The range is always in ascending order, so a visual cursor before its anchor needs the
        // ends swapped to keep the selection's direction.
        if (state.visual_head < state.visual_anchor) buffer.set_selections(SelectionSet::single(CharPos{e}, CharPos{s}));
        else buffer.set_selections(SelectionSet::single(CharPos{s}, CharPos{e}));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] One key
// ---------------------------------------------------------------------------

VimEffects vim_key(VimState& state, Buffer& buffer, const VimContext& ctx, char32_t key) {
    // A line break after Ctrl-V is a pasted one and goes in as it is.
    if (key == 10 && !state.literal_pending) key = kVimEnter;
    buffer.refresh_tokens();
    VimEffects effects;
    // Only a typed key resets these. Replays of any depth share one budget, and one failure stops
    // them all.
    if (state.replay_depth == 0) {
        state.replayed_keys = 0;
        state.command_failed = false;
    }
    // The command line's keys too: a macro plays its searches and ex commands whole.
    if (state.replay_depth == 0 && state.macro_record) state.macro_record->push_back(key);
    // An open command line takes the key whatever the mode. Enter on a search line is handled
    // apart because it has to finish the command typed before the prompt.
    if (state.command_line && state.prompt != U':' && key == kVimEnter) {
        run_search_command(state, buffer, ctx, effects);
    } else if (state.command_line) {
        vim_command_line_key(state, buffer, ctx, key, effects);
        // A line closed without running its search must not leave its keys, such as the `d` of
        // `d/`, waiting for a later one.
        if (!state.command_line) state.search_command.reset();
    } else if (state.mode == VimMode::Normal || vim_is_visual(state.mode)) {
        command_key(state, buffer, ctx, key, effects);
    } else {
        // Recorded before the key is handled: `insert_key` counts on a Ctrl-O being the last
        // recorded key. Escape is left out because `insert_key` adds it when the insert ends.
        if (key != kVimEscape && state.replay_depth == 0) record_change_keys(state, std::u32string_view(&key, 1));
        // Unlike the change record, this is filled during replays too, so a replayed `3ix` builds
        // its copies again.
        if (key != kVimEscape && state.insert_repeat) state.insert_repeat->keys.push_back(key);
        insert_key(state, buffer, ctx, key);
    }
    end_of_key(state, buffer);
    // The editor now has the text; later keys read the clipboard itself.
    if (state.replay_depth == 0) state.clipboard_sent.reset();
    return effects;
}

void vim_replay_keys(VimState& state, Buffer& buffer, const VimContext& ctx, std::u32string_view keys,
                     std::uint64_t times, VimEffects& effects) {
    // `keys` is a view and must stay valid for the whole run, so a caller has to copy any string
    // in the state that the replayed keys could overwrite.
    if (keys.empty() || state.replay_depth > kVimMaxReplayDepth) return;
    ++state.replay_depth;
    // The limits are tested in both loops: the inner test stops within a sequence, the outer one
    // keeps a huge `times` from running on after the budget is spent.
    for (std::uint64_t t = 0; t < times && state.replayed_keys < kVimReplayKeyBudget && !state.command_failed; ++t) {
        for (const char32_t k : keys) {
            if (state.replayed_keys >= kVimReplayKeyBudget || state.command_failed) break;
            ++state.replayed_keys;
            VimEffects more = vim_key(state, buffer, ctx, k);
            effects.insert(effects.end(), more.begin(), more.end());
        }
    }
    --state.replay_depth;
}

void vim_replace_key(VimState& state, Buffer& buffer, char32_t key, bool auto_close_brackets) {
    std::uint64_t p = caret(buffer);
    // The caret moved since (an arrow key, the mouse): nothing before it was typed here.
    if (p != state.replace_caret) state.replaced.clear();
    if (key == kVimBackspace) {
        // Each entry stands for one char before the caret, the latest last. Typing `x` over the
        // `a` of `abc` stores `a`; Backspace then turns `xbc` back into `abc` with the caret at 0.
        // An entry without a value just deletes the char.
        if (!state.replaced.empty()) {
            std::optional<std::string> original = std::move(state.replaced.back());
            state.replaced.pop_back();
            if (p > 0) {
                std::vector<Edit> edits{Edit{original.value_or(std::string()), CharPos{p - 1}, CharPos{p}}};
                buffer.apply_edits(std::move(edits), SelectionSet::single(CharPos{p - 1}, CharPos{p - 1}),
                                   EditKind::Typing);
            }
        } else if (p > 0) {
            // A char that was there before Replace began: the caret only moves over it.
            const std::uint64_t line = line_of(buffer, p);
            const std::uint64_t start = line_start(buffer, line);
            set_caret(buffer, p > start ? char_start(buffer, p - 1, start) : p - 1);
        }
    } else if (key == kVimEnter) {
        // A line break replaces nothing; Backspace takes it (and the indentation after it) away.
        buffer.insert_newline(true);
        const std::uint64_t after = caret(buffer);
        // One entry per inserted char: a break followed by two spaces of indentation adds three,
        // so three Backspaces remove them.
        for (; p < after; ++p) state.replaced.emplace_back(std::nullopt);
    } else {
        const CharPos at{p};
        std::optional<std::string> original;
        // Read before the deletion below, together with its combining marks, so Backspace restores
        // the char whole. At the line end there is nothing to replace and the new char extends the
        // line.
        if (at < buffer.line_end(buffer.char_to_line(at))) original = buffer.slice(at, buffer.char_with_marks_end(at));
        buffer.delete_char_under_caret();
        buffer.type_text(utf8(key), auto_close_brackets);
        state.replaced.push_back(std::move(original));
    }
    state.replace_caret = caret(buffer);
}

void vim_record_text(VimState& state, std::string_view text) {
    // Text that arrives during a replay is already part of the keys being replayed.
    if (state.replay_depth != 0) return;
    const std::u32string chars = decode_utf8_lossy(text);
    std::u32string keys;
    keys.reserve(chars.size() * 2);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // The paste turned a CR LF into one line break.
        if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') continue;
        // Pasting `a` and a line break records Ctrl-V, `a`, Ctrl-V, break. The Ctrl-V also stops
        // `vim_key` from turning the break into Enter, which would indent the new line.
        keys.push_back(vim_ctrl(U'v'));
        keys.push_back(chars[i]);
    }
    record_change_keys(state, keys);
    if (state.macro_record) state.macro_record->append(keys);
    if (state.insert_repeat) state.insert_repeat->keys.append(keys);
}

void vim_record_key(VimState& state, char32_t key) {
    if (state.replay_depth != 0) return;
    record_change_keys(state, std::u32string_view(&key, 1));
    if (state.macro_record) state.macro_record->push_back(key);
    if (state.insert_repeat) state.insert_repeat->keys.push_back(key);
}

void vim_insert_moved(VimState& state) {
    if (state.mode != VimMode::Insert && state.mode != VimMode::Replace) return;
    state.insert_repeat.reset();
    // The record made so far is kept until the next key is typed, so an Escape right after the
    // move still saves it for `.`.
    if (state.replay_depth == 0) state.insert_record_restarts = true;
}

void vim_leave_visual(VimState& state, Buffer& buffer) {
    // Saved before the mode changes, so that `gv` can tell a linewise selection from a
    // characterwise one.
    state.last_visual = std::make_tuple(state.visual_anchor, state.visual_head, state.mode);
    state.mode = VimMode::Normal;
    set_caret(buffer, vim_normal_caret(buffer, state.visual_head));
}

std::uint64_t vim_visual_pos(const Buffer& buffer, std::uint64_t pos) {
    const std::uint64_t p = std::min(pos, vim_text_end(buffer));
    return char_start(buffer, p, line_start(buffer, line_of(buffer, p)));
}

std::uint64_t vim_normal_caret(const Buffer& buffer, std::uint64_t pos) {
    std::uint64_t p = std::min(pos, vim_text_end(buffer));
    const std::uint64_t line = line_of(buffer, p);
    const std::uint64_t start = line_start(buffer, line), end = buffer.line_end(LineIndex(line)).value;
    // On a line from 10 with its end at 13, position 13 becomes 12. An empty line has its start
    // equal to its end, and there the caret stays on the break.
    if (p >= end && end > start) p = end - 1;
    return char_start(buffer, p, start);
}

// ---------------------------------------------------------------------------
// [SECTION] Registers
// ---------------------------------------------------------------------------

namespace {
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
}  // namespace

void vim_write_register(VimState& state, std::optional<char32_t> name, std::string text, bool linewise, bool yank,
                        VimEffects& effects) {
    // Text sent to `_` is dropped entirely: the unnamed register and the clipboard keep what they
    // had.
    if (name == U'_') return;
    if (name && (is_ascii_digit(*name) || is_ascii_lower(*name))) {
        state.registers[*name] = RegisterValue{text, linewise};
    } else if (name && is_ascii_upper(*name)) {
        // An upper-case name appends to the lower-case register: `A` is 65 and `a` is 97. A
        // register not yet set starts empty. Appending whole lines makes it linewise, and a later
        // characterwise piece does not undo that.
        RegisterValue& r = state.registers[*name + 32];
        r.text += text;
        if (linewise) r.linewise = true;
    } else {
        effects.push_back(VimEffect::set_clipboard(text));
        // Kept as well as sent, because the effect is carried out only after the typed key is
        // done, and `vim_get_register` must see the new text before then.
        state.clipboard_sent = text;
    }
    if (yank) state.registers[U'0'] = RegisterValue{text, linewise};
    // Written for every name but `_`. After an append it holds just the added piece, not the whole
    // register.
    state.registers[U'"'] = RegisterValue{std::move(text), linewise};
}

std::optional<RegisterValue> vim_get_register(const VimState& state, std::optional<char32_t> name,
                                              const VimContext& ctx) {
    if (name && (is_ascii_digit(*name) || is_ascii_lower(*name) || is_ascii_upper(*name))) {
        const char32_t key = is_ascii_upper(*name) ? *name + 32 : *name;
        const auto it = state.registers.find(key);
        // A named register that was never set gives nothing; it does not fall back to the
        // clipboard.
        if (it == state.registers.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> clip = state.clipboard_sent     ? state.clipboard_sent
                                      : ctx.read_clipboard ? ctx.read_clipboard()
                                                           : std::nullopt;
    const auto unnamed = state.registers.find(U'"');
    // An unreadable or empty clipboard falls back to the unnamed register.
    if (!clip || clip->empty()) {
        if (unnamed == state.registers.end()) return std::nullopt;
        return unnamed->second;
    }
    // Equal text is taken to be vim's own, so the register's linewise flag is used: a
    // characterwise yank that ends in a break stays characterwise. Other text has no flag, and a
    // final line break makes it linewise.
    if (unnamed == state.registers.end() || unnamed->second.text != *clip) {
        const bool linewise = clip->back() == '\n';
        return RegisterValue{std::move(*clip), linewise};
    }
    return unnamed->second;
}

// ---------------------------------------------------------------------------
// [SECTION] Labels and notation
// ---------------------------------------------------------------------------

std::string vim_key_label(char32_t key) {
    switch (key) {
        case kVimBackspace: return "<BS>";
        case kVimTab: return "<Tab>";
        case kVimEnter: return "<CR>";
        case kVimEscape: return "<Esc>";
        case U' ': return "\u2423";
        default: break;
    }
    // Setting bit 64 reverses `vim_ctrl`: 23 becomes 87, so Ctrl-W shows as `^W`.
    if (key < 32) return "^" + utf8(key | 0x40);
    return utf8(key);
}

std::string vim_pending_keys_text(const VimState& state) {
    if (state.ctrl_r_pending) return "^R";
    std::string out;
    for (const char32_t k : state.pending_keys) out += vim_key_label(k);
    return out;
}

std::u32string vim_parse_key_notation(std::string_view notation) {
    const std::u32string in = decode_utf8_lossy(notation);
    std::u32string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == U'<') {
            const std::size_t close = in.find(U'>', i);
            // A `<` without a closing `>`, or around an unknown name, stands for itself, and the
            // chars after it are read one by one: `<foo>` gives five keys.
            if (close != std::u32string::npos) {
                std::string name;
                for (std::size_t j = i + 1; j < close; ++j) name += static_cast<char>(in[j] < 128 ? in[j] : '?');
                std::string lower = name;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::optional<char32_t> key;
                // Names match in any letter case, so `<C-W>` and `<c-w>` both give 23.
                if (lower == "esc") key = kVimEscape;
                else if (lower == "cr" || lower == "enter") key = kVimEnter;
                else if (lower == "bs") key = kVimBackspace;
                else if (lower == "tab") key = kVimTab;
                else if (lower == "space") key = U' ';
                else if (lower == "lt") key = U'<';
                else if (lower.size() == 3 && lower[0] == 'c' && lower[1] == '-') key = vim_ctrl(static_cast<char32_t>(lower[2]));
                if (key) {
                    out.push_back(*key);
                    i = close;
                    continue;
                }
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

std::vector<VimLabelSegment> vim_label_segments(const VimState& state) {
    std::vector<VimLabelSegment> out;
    switch (state.mode) {
        case VimMode::Normal:
            if (state.one_command) out.push_back({"(INSERT)", VimLabelColor::Created});
            else out.push_back({"NORMAL", VimLabelColor::Focused});
            break;
        case VimMode::Insert: out.push_back({"INSERT", VimLabelColor::Created}); break;
        case VimMode::Replace: out.push_back({"REPLACE", VimLabelColor::Error}); break;
        case VimMode::Visual: out.push_back({"VISUAL", VimLabelColor::Keyword}); break;
        case VimMode::VisualLine: out.push_back({"V-LINE", VimLabelColor::Keyword}); break;
    }
    if (state.macro_record) out.push_back({"recording @" + utf8(state.macro_register), VimLabelColor::Error});
    if (std::string pending = vim_pending_keys_text(state); !pending.empty())
        out.push_back({std::move(pending), VimLabelColor::Text});
    // The leading `E` alone decides the colour, so a notice that is no error must not begin with
    // that letter.
    if (state.message)
        out.push_back({*state.message, !state.message->empty() && (*state.message)[0] == 'E' ? VimLabelColor::Error
                                                                                             : VimLabelColor::Muted});
    return out;
}

}  // namespace vandrel::editor
