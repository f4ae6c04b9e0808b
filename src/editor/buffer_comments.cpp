// The buffer's line, block and datum comment toggles.
#include "editor/buffer.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "editor/comments.h"
#include "editor/lexer.h"
#include "editor/sexp.h"
#include "platform/utf8_text.h"

namespace vandrel::editor {

namespace {

// A `#;` comments out the datum after it, wherever that is: with a
// selection it goes before the first datum the selection holds whole, and a
// selection of only comments and blanks gets none (it would reach past it).
// A selected datum already commented out by the `#;` just before it gets
// that `#;` taken away instead (a second one would take the next datum too).
// `from` becomes the start of the edit when it lies before the selection.
// Taking away the `#;` at token j; none when another `#;` stands right
// before or after it: they comment out datums together (`#;#;1 2` takes
// both), and one taken away changes which datum the other reaches.
std::optional<Edit> datum_comment_removal(const TokenList& tk, std::size_t j) {
    std::size_t before = j, after = j + 1;
    while (before > 0 && is_comment(tk[before - 1].kind)) --before;
    while (after < tk.size() && is_comment(tk[after].kind)) ++after;
    if ((before > 0 && tk[before - 1].kind == TokenKind::DatumComment) ||
        (after < tk.size() && tk[after].kind == TokenKind::DatumComment))
        return std::nullopt;
    return Edit{std::string(), tk[j].start, tk[j].end};
}

std::optional<Edit> datum_comment_edit(const TokenList& tk, std::uint64_t& from, std::uint64_t to) {
    std::size_t i = tokens_before(tk, tk.size(), from);
    if (i < tk.size() && tk[i].start.value < from) ++i;  // begun before the selection
    while (i < tk.size() && is_comment(tk[i].kind)) ++i;
    if (i >= tk.size() || tk[i].start.value >= to) return std::nullopt;
    const Token t = tk[i];
    if (t.kind == TokenKind::DatumComment) return datum_comment_removal(tk, i);
    // No datum starts at a closer, a lone dot or the `#lang` line.
    if (t.kind == TokenKind::Close || t.kind == TokenKind::Dot || t.kind == TokenKind::LangMarker ||
        t.kind == TokenKind::LangName)
        return std::nullopt;
    const std::optional<std::uint64_t> end = sexp_forward(tk, tk.size(), t.start.value);
    if (!end || *end > to) return std::nullopt;
    std::size_t before = i;
    while (before > 0 && is_comment(tk[before - 1].kind)) --before;
    if (before > 0 && tk[before - 1].kind == TokenKind::DatumComment) {
        from = std::min(from, tk[before - 1].start.value);
        return datum_comment_removal(tk, before - 1);
    }
    return Edit{"#;", t.start, t.start};
}

// Whether `edits` (in text order, apart) change the reading of nothing but
// old chars from .. to: every token wholly outside keeps its kind, its
// place (shifted past the edits) and whether it is commented out, and no
// token reaches across either bound. A comment toggle that fails it would
// comment out, or bring back, code the user did not select: a `|#` inside a
// selected string, a line cut from a block comment that goes on below.
bool changes_only_within(CharView chars, const TokenList& old, std::span<const Edit> edits, std::uint64_t from,
                         std::uint64_t to) {
    std::u32string text;
    text.reserve(chars.size() + 16);
    std::uint64_t at = 0;
    for (const Edit& e : edits) {
        for (std::uint64_t i = at; i < e.start.value; ++i) text.push_back(chars[i]);
        text += utf8::decode_lossy(e.text);
        at = e.end.value;
    }
    for (std::uint64_t i = at; i < chars.size(); ++i) text.push_back(chars[i]);
    const std::vector<Token> now = lex(CharView(text));
    const auto shift = static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(chars.size());

    const auto same = [](const Token& a, const Token& b, std::int64_t by) {
        return a.kind == b.kind && a.start.value + by == b.start.value && a.end.value + by == b.end.value &&
               (a.cls == HighlightClass::Comment) == (b.cls == HighlightClass::Comment);
    };
    std::size_t before = 0;
    while (before < old.size() && old[before].end.value <= from) ++before;
    if (before < old.size() && old[before].start.value < from) return false;
    std::size_t after = before;
    while (after < old.size() && old[after].start.value < to) ++after;
    if (after > before && old[after - 1].end.value > to) return false;
    const std::size_t tail = old.size() - after;
    if (now.size() < before + tail) return false;
    for (std::size_t i = 0; i < before; ++i)
        if (!same(old[i], now[i], 0)) return false;
    for (std::size_t i = 0; i < tail; ++i)
        if (!same(old[after + i], now[now.size() - tail + i], shift)) return false;
    return true;
}

}  // namespace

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
    if (!changes_only_within(chars, *tokens, edits, kept.front().start, kept.back().end)) return;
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
        if (!changes_only_within(chars, tk, edits, t.start.value, t.end.value)) return;
        apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
        return;
    }
    if (sel.empty()) return;
    std::uint64_t e = std::min<std::uint64_t>(sel.end().value, chars.size());
    // Ending inside a line comment, the marker goes after the comment: its
    // rest would read as code after the `|#`.
    if (const std::size_t j = tokens_before(tk, tk.size(), e);
        j < tk.size() && tk[j].start.value < e && tk[j].kind == TokenKind::LineComment)
        e = tk[j].end.value;
    const CharPos at_start{s}, at_end{e};
    std::vector<Edit> edits{Edit{"#|", at_start, at_start}, Edit{"|#", at_end, at_end}};
    if (!changes_only_within(chars, tk, edits, s, e)) return;
    apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
}

void Buffer::toggle_datum_comment() {
    refresh_tokens();
    const TokenList& tk = *tokens;
    const Selection sel = primary_selection();
    if (!sel.empty()) {
        const std::uint64_t to = std::min<std::uint64_t>(sel.end().value, chars.size());
        std::uint64_t from = sel.start().value;
        std::optional<Edit> e = datum_comment_edit(tk, from, to);
        // Only the selected code may change its meaning: a lone `#;` taken
        // away brings back the datum after it, a `#;` whose removal leaves
        // the datum commented out by another brings back the one after.
        if (!e || !changes_only_within(chars, tk, std::span(&*e, 1), from, to)) return;
        apply_edits({std::move(*e)}, std::nullopt, EditKind::NeverMerged);
        return;
    }
    const std::uint64_t c = std::min<std::uint64_t>(caret().value, chars.size());
    const std::size_t i = tokens_before(tk, tk.size(), c);
    if (i < tk.size() && tk[i].kind == TokenKind::DatumComment && tk[i].start.value <= c + 2) {
        apply_edits({Edit{std::string(), tk[i].start, tk[i].end}}, std::nullopt, EditKind::NeverMerged);
        return;
    }
    apply_edits({Edit{"#;", CharPos{c}, CharPos{c}}}, std::nullopt, EditKind::NeverMerged);
}

}  // namespace vandrel::editor
