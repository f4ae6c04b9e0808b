// Re-indenting lines of the buffer, the selection or the whole text.
#include "editor/buffer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "editor/indent.h"
#include "platform/rope.h"

namespace vandrel::editor {

// Each line is changed by its own batch, so a group is needed to make them one undo step: with
// `in_group` the caller holds it, otherwise it is opened and closed here. Only leading blanks
// change, never line breaks, so the line numbers stay valid throughout.
void Buffer::reindent_lines(std::vector<std::uint64_t> lines, bool in_group) {
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (!in_group) begin_undo_group();
    for (const std::uint64_t line : lines) {
        if (line >= len_lines()) break;
        refresh_tokens();  // each line sees the edits made for the lines before it
        const std::uint64_t s = line_to_char(LineIndex(line)).value;
        std::optional<std::uint64_t> col = indent_for_line(tokens->view(), tokens->size(), chars, *this, s);
        // Without a column from `indent_for_line`, the line keeps the indentation it has.
        if (!col) continue;
        const std::uint64_t w = leading_whitespace(LineIndex(line)).value;
        // No trailing blanks on empty lines, except under a caret and on the last line.
        if (line_len(LineIndex(line)).value == w && line + 1 < len_lines() &&
            std::none_of(selections.begin(), selections.end(),
                         [&](const Selection& sel) { return char_to_line(sel.head).value == line; }))
            col = 0;
        // A tab in the indentation forces a rewrite in spaces even when the char count already
        // matches.
        const bool all_spaces = std::all_of(chars.begin() + static_cast<std::ptrdiff_t>(s),
                                            chars.begin() + static_cast<std::ptrdiff_t>(s + w),
                                            [](char32_t c) { return c == U' '; });
        if (all_spaces && w == *col) continue;

        const CharPos at{s};
        const CharCount removed{w}, added{*col};
        // Positions inside the old indentation move to the end of the new one. With `at` 10,
        // `removed` 2 and `added` 4, 9 stays, 10 to 12 become 14, and 15 becomes 17.
        auto map = [&](CharPos q) {
            if (q < at) return q;
            if (q > at + removed) return q - removed + added;
            return at + added;
        };
        SelectionSet after = selection_set();
        for (Selection& sel : after.selections) sel = Selection{map(sel.anchor), map(sel.head)};
        std::vector<Edit> edits;
        edits.push_back(Edit{std::string(*col, ' '), at, at + removed});
        apply_edits(std::move(edits), std::move(after), EditKind::NeverMerged);
    }
    if (!in_group) end_undo_group();
}

// Counts the line a selection ends on even when it ends at that line's start, unlike
// `selected_line_blocks`.
void Buffer::reindent_selection() {
    std::vector<std::uint64_t> lines;
    for (const Selection& sel : selections)
        for (std::uint64_t l = char_to_line(sel.start()).value, last = char_to_line(sel.end()).value; l <= last; ++l)
            lines.push_back(l);
    reindent_lines(std::move(lines), false);
    // A line that already had the right indentation was skipped above, so a caret within its
    // blanks has not moved; this brings it to the first char after them.
    for (Selection& sel : selections) {
        if (!sel.empty()) continue;
        const LineIndex line = char_to_line(sel.head);
        const CharPos indent_end = line_to_char(line) + leading_whitespace(line);
        if (sel.head < indent_end) sel = Selection::caret_at(indent_end);
    }
}

void Buffer::reindent_all() {
    std::vector<std::uint64_t> lines(len_lines());
    for (std::uint64_t l = 0; l < lines.size(); ++l) lines[l] = l;
    reindent_lines(std::move(lines), false);
}

}  // namespace vandrel::editor
