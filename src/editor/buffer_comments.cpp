// The buffer's line, block and datum comment toggles.
#include "editor/buffer.h"

#include <algorithm>
#include <limits>

#include "editor/comments.h"
#include "editor/lexer.h"
#include "editor/sexp.h"

namespace vandrel::editor {

void Buffer::toggle_line_comment() {
    refresh_tokens();
    const std::uint64_t n = chars.size();
    auto is_blank = [](char32_t c) { return c == U' ' || c == U'\t'; };

    struct Line {
        std::uint64_t start;   // first char of the line
        std::uint64_t indent;  // leading spaces and tabs
        std::uint64_t end;     // end of the line's content
    };
    std::vector<Line> kept;
    for (const std::uint64_t l : selected_line_blocks()) {
        const std::uint64_t start = std::min(line_to_char(LineIndex(l)).value, n), end = std::min(line_end(LineIndex(l)).value, n);
        std::uint64_t indent = 0;
        while (start + indent < end && is_blank(chars[start + indent])) ++indent;
        if (start + indent < end) kept.push_back({start, indent, end});
    }
    if (kept.empty()) return;

    const bool commented = std::all_of(kept.begin(), kept.end(), [&](const Line& l) {
        return chars[l.start + l.indent] == U';';
    });
    std::vector<Edit> edits;
    edits.reserve(kept.size());
    if (commented) {
        for (const Line& l : kept) {
            const std::uint64_t from = l.start + l.indent;
            std::uint64_t to = from;
            while (to < l.end && to - from < 2 && chars[to] == U';') ++to;
            if (to < l.end && chars[to] == U' ') ++to;
            edits.push_back(Edit{std::string(), CharPos{from}, CharPos{to}});
        }
    } else {
        std::uint64_t column = std::numeric_limits<std::uint64_t>::max();
        for (const Line& l : kept) column = std::min(column, l.indent);
        for (const Line& l : kept) edits.push_back(Edit{"; ", CharPos{l.start + column}, CharPos{l.start + column}});
    }
    break_merge = true;
    apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
    break_merge = true;
}

void Buffer::toggle_block_comment() {
    refresh_tokens();
    const TokenList& tk = *tokens;
    const Selection sel = primary_selection();
    const std::uint64_t s = std::min<std::uint64_t>(sel.start().value, chars.size());
    const std::size_t i = tokens_before(tk, tk.size(), s);
    if (i < tk.size() && tk[i].start.value <= s && tk[i].kind == TokenKind::BlockComment) {
        const Token t = tk[i];
        constexpr CharCount kMarker{2};
        std::vector<Edit> edits{Edit{std::string(), t.start, t.start + kMarker}};
        // An unterminated comment has no closing marker: only its opener goes.
        if (block_comment_closed(chars, t.start.value, t.end.value)) edits.push_back(Edit{std::string(), t.end - kMarker, t.end});
        apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
        return;
    }
    if (sel.empty()) return;
    const CharPos at_start{s}, at_end{std::min<std::uint64_t>(sel.end().value, chars.size())};
    apply_edits({Edit{"#|", at_start, at_start}, Edit{"|#", at_end, at_end}}, std::nullopt, EditKind::NeverMerged);
}

void Buffer::toggle_datum_comment() {
    refresh_tokens();
    const TokenList& tk = *tokens;
    const std::uint64_t c = std::min<std::uint64_t>(caret().value, chars.size());
    const std::size_t i = tokens_before(tk, tk.size(), c);
    if (i < tk.size() && tk[i].kind == TokenKind::DatumComment && tk[i].start.value <= c + 2) {
        apply_edits({Edit{std::string(), tk[i].start, tk[i].end}}, std::nullopt, EditKind::NeverMerged);
        return;
    }
    apply_edits({Edit{"#;", CharPos{c}, CharPos{c}}}, std::nullopt, EditKind::NeverMerged);
}

}  // namespace vandrel::editor
