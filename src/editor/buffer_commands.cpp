// The text-changing commands behind keys and menu entries, apart from typing
// and the clipboard. Each builds one batch of edits and hands it to
// `Buffer::apply_edits`, so that it is one undo step or extends the current one.
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "editor/buffer.h"
#include "editor/sexp.h"
#include "platform/rope.h"

// [SECTION] Newlines
// [SECTION] Deletion
// [SECTION] S-expressions
// [SECTION] Whole lines

namespace vandrel::editor {

namespace {

// A sum past the 64-bit range becomes the largest value instead of wrapping round to a small
// position near the start of the text.
CharPos sat_add(CharPos a, CharCount b) {
    std::uint64_t r;
    return CharPos{__builtin_add_overflow(a.value, b.value, &r) ? std::numeric_limits<std::uint64_t>::max() : r};
}

// Stops at the start of the text: 3 less 5 gives 0, where plain unsigned subtraction would wrap to
// a huge position.
CharPos sat_sub(CharPos a, CharCount b) { return a.value > b.value ? a - b : CharPos{}; }

// The empty pairs Backspace removes whole.
bool is_empty_pair(char32_t open, char32_t close) {
    return (open == U'"' && close == U'"') || (open == U'(' && close == U')') || (open == U'[' && close == U']') ||
           (open == U'{' && close == U'}');
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Newlines
// ---------------------------------------------------------------------------

void Buffer::insert_newline(bool reindent) {
    // The line break and the re-indentation are separate batches of edits; the group around them
    // makes them one undo step.
    begin_undo_group();
    insert_at_selections("\n", EditKind::NeverMerged);
    if (reindent) {
        std::vector<std::uint64_t> lines;
        lines.reserve(selections.size());
        // Read after the insertion, so these are the lines the heads stand on now. Several carets
        // on one line may repeat a number; `reindent_lines` drops duplicates.
        for (const Selection& s : selections) lines.push_back(char_to_line(s.head).value);
        reindent_lines(std::move(lines), true);
    }
    end_undo_group();
}

// Works from the primary head alone; the other selections are dropped. Below, the caret goes to
// the line's end and `insert_newline` does the rest. Above, a break at the line's start pushes the
// old text down, and the caret is put back on the line this frees.
void Buffer::open_line(bool above) {
    // Undo puts the caret back where it was before the move to the line's end or start.
    const SelectionSet before = selection_set();
    // False when an open group already has an entry: that entry's `before` belongs to an earlier
    // edit of the group and must not be overwritten at the end.
    const bool fresh_step = !(group_depth > 0 && group_has_entry);
    const std::uint64_t old_version = version;
    const std::uint64_t line = char_to_line(primary_selection().head).value;
    if (!above) {
        const CharPos end = line_end(LineIndex(line));
        set_selections(SelectionSet::single(end, end));
        insert_newline(true);
    } else {
        const CharPos start = line_to_char(LineIndex(line));
        set_selections(SelectionSet::single(start, start));
        begin_undo_group();
        insert_at_selections("\n", EditKind::NeverMerged);
        set_selections(SelectionSet::single(start, start));  // onto the new, empty line
        // The new line has taken over the number `line`; the old text is now at `line + 1` and
        // keeps its indentation.
        reindent_lines({line}, true);
        end_undo_group();
    }
    // An unchanged version means no edit was made, and the last undo entry would then belong to an
    // earlier command.
    if (fresh_step && version != old_version && !undo_stack.empty()) undo_stack.back().before = before;
}

// ---------------------------------------------------------------------------
// [SECTION] Deletion
// ---------------------------------------------------------------------------

namespace {

// Deletes each selection and, at each caret, the range `at_caret` gives for
// it (none: nothing), as one deleting step; the carets are left collapsed.
template <class F>
void delete_selections_or(Buffer& buffer, F&& at_caret) {
    buffer.refresh_tokens();
    std::vector<Edit> edits;
    edits.reserve(buffer.selections.size());
    for (const Selection& s : buffer.selections) {
        if (!s.empty()) {
            edits.push_back(Edit{std::string(), s.start(), s.end()});
            continue;
        }
        // The head is clamped to the text's end, so `at_caret` need not handle a position past it.
        // A selection with text never gets here: it is deleted as it stands, whatever the motion.
        if (const auto range = at_caret(std::min(s.head, buffer.end_pos())))
            edits.push_back(Edit{std::string(), range->first, range->second});
    }
    buffer.apply_edits(std::move(edits), std::nullopt, EditKind::Deleting);
    buffer.collapse_selections();
}

using CaretRange = std::optional<std::pair<CharPos, CharPos>>;

}  // namespace

// Builds a range that ends at the caret, or one char past it for an empty pair. At the very start
// of the text there is nothing to delete, and returning early there also keeps the `p - one` below
// from going under 0.
void Buffer::delete_backward(Motion motion) {
    delete_selections_or(*this, [&](CharPos p) -> CaretRange {
        if (p == CharPos{}) return std::nullopt;
        constexpr CharCount one{1};
        if (motion == Motion::CharLeft) {
            // Takes a single char, not a letter with its combining marks as `delete_to_motion`
            // does. With the caret at 5 between `(` and `)`, the range is 4 to 6 and both go;
            // otherwise it is 4 to 5.
            const auto before = char_at(p - one), at = char_at(p);
            const bool pair = before && at && is_empty_pair(*before, *at);
            return std::pair{p - one, pair ? p + one : p};
        }
        // Deletes back to the line's first column, indentation included. When the caret is there
        // already, the line break before it goes, joining the two lines.
        if (motion == Motion::SmartLineStart) {
            const CharPos line_start = line_to_char(char_to_line(p));
            return std::pair{p == line_start ? p - one : line_start, p};
        }
        // A motion that lands after the caret gives an empty range here, not a reversed one.
        return std::pair{std::min(motion_target(p, motion), p), p};
    });
}

// The forward counterpart of `delete_backward`: the range starts at the caret, and a motion that
// lands before it deletes nothing.
void Buffer::delete_to_motion(Motion motion) {
    delete_selections_or(*this, [&](CharPos p) -> CaretRange {
        // A whole character goes, a letter with its combining marks.
        const CharPos end = std::max(motion_target(p, motion), p);
        return std::pair{p, end};
    });
}

// Only the primary head counts: selected text is not deleted as such, and the selections become
// one caret at that place.
void Buffer::delete_char_under_caret() {
    const CharPos p = primary_selection().head;
    if (p >= line_end(char_to_line(p))) return;  // never a line break or past the text
    std::vector<Edit> edits;
    edits.push_back(Edit{std::string(), p, char_with_marks_end(p)});  // with its combining marks
    apply_edits(std::move(edits), SelectionSet::single(p, p), EditKind::Typing);
}

// ---------------------------------------------------------------------------
// [SECTION] S-expressions
// ---------------------------------------------------------------------------

void Buffer::kill_sexp_forward() {
    // The token offsets must match the present text before the view is taken. All ranges are then
    // worked out against that same text, and applied together.
    refresh_tokens();
    const TokenView tk = tokens->view();
    const std::size_t count = tokens->size();
    std::vector<Edit> edits;
    for (const Selection& s : selections) {
        // Deletes from the head, not the selection's start, so blanks before the expression go
        // with it. A head with no expression ahead adds no edit, while the others still delete
        // theirs.
        const auto end = sexp_forward(tk, count, s.head.value);
        if (end && *end > s.head.value) edits.push_back(Edit{std::string(), s.head, CharPos{*end}});
    }
    apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
    collapse_selections();
}

// Finds the expression before the caret, then the one after it, and swaps their texts; what stands
// between them stays. In `foo bar` with the caret at 3, `b` is 0, `e1` 3, `e2` 7 and `b2` 4, which
// gives `bar foo`. Returns false, with the text untouched, when either one is not found.
bool Buffer::transpose_sexps() {
    refresh_tokens();
    const TokenView tk = tokens->view();
    const std::size_t count = tokens->size();
    const std::uint64_t p = primary_selection().head.value;
    const auto b = sexp_backward(tk, count, p);
    if (!b) return false;
    const auto e1 = sexp_forward(tk, count, *b);
    if (!e1) return false;
    const auto e2 = sexp_forward(tk, count, *e1);
    if (!e2) return false;
    const auto b2 = sexp_backward(tk, count, *e2);
    // Stepping back from `e2` must land at or after `e1`; otherwise the two ranges would overlap
    // and could not be swapped.
    if (!b2 || *b2 < *e1) return false;
    std::string first = slice(CharPos(*b), CharPos(*e1)), second = slice(CharPos(*b2), CharPos(*e2));
    std::vector<Edit> edits;
    edits.push_back(Edit{std::move(second), CharPos(*b), CharPos(*e1)});
    edits.push_back(Edit{std::move(first), CharPos(*b2), CharPos(*e2)});
    // A swap keeps the total length, so `e2` is still the end of the pair even when the two differ
    // in length.
    apply_edits(std::move(edits), SelectionSet::single(CharPos(*e2), CharPos(*e2)), EditKind::NeverMerged);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Whole lines
// ---------------------------------------------------------------------------

std::vector<std::uint64_t> Buffer::selected_line_blocks() const {
    std::vector<std::uint64_t> lines;
    for (const Selection& s : selections) {
        const std::uint64_t first = char_to_line(s.start()).value;
        std::uint64_t last = char_to_line(s.end()).value;
        if (last != first && std::min(s.end(), end_pos()) == line_to_char(LineIndex(last))) --last;
        for (std::uint64_t l = first; l <= last; ++l) lines.push_back(l);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

// Moves everything from the first to the last selected line as one block, unselected lines between
// them included. The block and the neighbouring line are rewritten by a single edit in swapped
// order.
void Buffer::move_lines(bool down) {
    const std::vector<std::uint64_t> lines = selected_line_blocks();
    if (lines.empty()) return;
    const std::uint64_t first = lines.front(), last = lines.back();
    if (down ? last + 1 >= len_lines() : first == 0) return;
    const std::string block = slice(line_to_char(LineIndex(first)), line_end(LineIndex(last)));
    SelectionSet after = selection_set();
    Edit edit;
    if (down) {
        const std::string next = line_text(LineIndex(last + 1));
        // The neighbour's length in chars, not bytes, plus one for its line break. Moving `x`
        // below `ab` writes `ab`, a break and `x`, and the selections shift by 3 to stay on the
        // same text.
        const CharCount shift{utf8_char_count(next) + 1};
        // Ends before the neighbour's own line break, so it also works when the neighbour is the
        // last line and has none.
        edit = Edit{next + "\n" + block, line_to_char(LineIndex(first)), line_end(LineIndex(last + 1))};
        for (Selection& s : after.selections) s = Selection{sat_add(s.anchor, shift), sat_add(s.head, shift)};
    } else {
        const std::string prev = line_text(LineIndex(first - 1));
        const CharCount shift{utf8_char_count(prev) + 1};
        edit = Edit{block + "\n" + prev, line_to_char(LineIndex(first - 1)), line_end(LineIndex(last))};
        for (Selection& s : after.selections) s = Selection{sat_sub(s.anchor, shift), sat_sub(s.head, shift)};
    }
    break_merge = true;
    std::vector<Edit> edits;
    edits.push_back(std::move(edit));
    apply_edits(std::move(edits), std::move(after), EditKind::NeverMerged);
    break_merge = true;
}

// The copy goes in below the block in both directions; `down` only decides where the selections
// end up. They shift by the block's length plus its break to stand on the copy, or stay on the
// original above it.
void Buffer::duplicate_lines(bool down) {
    const std::vector<std::uint64_t> lines = selected_line_blocks();
    if (lines.empty()) return;
    const std::uint64_t first = lines.front(), last = lines.back();
    const std::string block = slice(line_to_char(LineIndex(first)), line_end(LineIndex(last)));
    SelectionSet after = selection_set();
    if (down) {
        const CharCount shift{utf8_char_count(block) + 1};
        for (Selection& s : after.selections) s = Selection{sat_add(s.anchor, shift), sat_add(s.head, shift)};
    }
    const CharPos at = line_end(LineIndex(last));
    break_merge = true;
    std::vector<Edit> edits;
    // The break comes before the copy, so the last line of the text needs none of its own.
    edits.push_back(Edit{"\n" + block, at, at});
    apply_edits(std::move(edits), std::move(after), EditKind::NeverMerged);
}

void Buffer::delete_lines() {
    const std::vector<std::uint64_t> lines = selected_line_blocks();
    const std::uint64_t last_line = len_lines() - 1;
    std::vector<Edit> edits;
    edits.reserve(lines.size());
    // Takes just the selected lines, so lines between two selections stay, unlike in `move_lines`.
    // All positions refer to the text before the batch.
    for (const std::uint64_t line : lines) {
        const CharPos start = line_to_char(LineIndex(line));
        if (line >= last_line) {
            // No break after the last line: take the one before it instead.
            edits.push_back(Edit{std::string(), start == CharPos{} ? start : start - CharCount{1}, end_pos()});
        } else {
            // Running to the next line's start takes the line break too, so no empty line is left
            // behind.
            edits.push_back(Edit{std::string(), start, line_to_char(LineIndex(line + 1))});
        }
    }
    break_merge = true;
    apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
    collapse_selections();
}

}  // namespace vandrel::editor
