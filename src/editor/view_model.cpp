/*
 * Works out what one frame of an editor pane shows from the buffer, its tokens and the frame
 * inputs, changing none of them. frame_model drives the pass: it settles the caret line, asks for
 * the bracket pair and the occurrences, and outside the Interactions input adds the chosen guides
 * and the gutter. Tokens are looked up by character positions taken from the buffer, so they must
 * belong to the buffer's current text.
 */
#include "editor/view_model.h"

#include <algorithm>

#include "editor/occurrences.h"
#include "editor/sexp.h"

namespace vandrel::editor {

namespace {

// Guides stop this many lists out from a line.
constexpr int kMaxGuideLevels = 33;
// On a blank line a guide may stand anywhere left of this column.
constexpr std::uint64_t kBlankLineGuideColumns = 200;

bool all_empty(const Buffer& buffer) {
    return std::all_of(buffer.selections.begin(), buffer.selections.end(), [](const Selection& s) { return s.empty(); });
}

// The lexical binding arrows of Check Syntax around position c: the binding
// and every bound use, sorted; none when c is on no lexical arrow.
std::optional<std::vector<CharSpan>> bound_occurrences(const CheckOverlay& overlay, std::uint64_t c) {
    // Both ends count, so a caret right after the last char is still on the name: a span 4..7
    // contains 7.
    auto contains = [c = CharPos{c}](CharSpan r) { return r.start <= c && c <= r.end; };
    for (const BindingArrow& a : overlay.arrows) {
        if (a.kind != BindingArrow::Kind::Lexical || !(contains(a.from) || contains(a.to))) continue;
        // All uses of a binding share its `from` span, so collecting by `from` gives the same set
        // whether c is on the binding or on one of its uses.
        std::vector<CharSpan> set{a.from};
        for (const BindingArrow& b : overlay.arrows)
            if (b.kind == BindingArrow::Kind::Lexical && b.from == a.from) set.push_back(b.to);
        std::sort(set.begin(), set.end(), [](CharSpan x, CharSpan y) {
            return x.start != y.start ? x.start < y.start : x.end < y.end;
        });
        // unique drops only neighbouring equals, so it relies on the sort above to bring repeated
        // spans together.
        set.erase(std::unique(set.begin(), set.end()), set.end());
        return set;
    }
    return std::nullopt;
}

// The symbol at or just before c, unless it names a core form.
std::optional<Token> symbol_at(TokenView tokens, std::uint64_t c) {
    auto usable = [](const Token& t) { return t.kind == TokenKind::Symbol && t.cls != HighlightClass::CoreForm; };
    const std::size_t i = tokens_before(tokens, tokens.size(), c);
    if (i < tokens.size() && tokens[i].start.value <= c && usable(tokens[i])) return tokens[i];
    // With the caret between `foo` and a closing bracket, the bracket is no symbol, so `foo`,
    // which ends there, is taken.
    if (i > 0 && tokens[i - 1].end.value == c && usable(tokens[i - 1])) return tokens[i - 1];
    return std::nullopt;
}

}  // namespace

std::optional<BracketHighlight> bracket_highlight(const Buffer& buffer, TokenView tokens) {
    const Selection primary = buffer.primary_selection();
    if (buffer.selections.size() != 1 || !primary.empty() || tokens.empty()) return std::nullopt;
    const auto pair = bracket_pair_at(tokens, tokens.size(), primary.head.value);
    if (!pair) return std::nullopt;
    const Token& open = tokens[pair->first];
    const Token& close = tokens[pair->second];
    return BracketHighlight{{open.start, open.end}, {close.start, close.end}, open.depth};
}

std::vector<CharSpan> occurrence_highlights(const Buffer& buffer, TokenView tokens,
                                            const CheckOverlay* overlay, LineRange visible, LineRange columns) {
    const Selection primary = buffer.primary_selection();
    if (!primary.empty()) return {};
    const std::uint64_t c = primary.head.value;
    std::vector<CharSpan> set;
    // Binding arrows win over equal spelling, so a same-named identifier with another binding is
    // not marked when the caret is on an arrow.
    if (auto bound = overlay ? bound_occurrences(*overlay, c) : std::nullopt) {
        set = std::move(*bound);
    } else if (const std::optional<Token> cand = tokens.empty() ? std::nullopt : symbol_at(tokens, c)) {
        const OccurrenceSearch search = make_occurrence_search(buffer.chars, tokens, cand->start.value, cand->end.value);
        bool has_cand = false;
        for (std::uint64_t k = visible.first; k <= visible.last; ++k) {
            const std::uint64_t ls = buffer.line_to_char(LineIndex(k)).value, length = buffer.line_end(LineIndex(k)).value - ls;
            // The columns are clamped to the line before being added: a line at 100 of length 30
            // with columns 10..80 is searched from 110 to 130. Without the clamp, the default last
            // column would overflow the sum.
            const std::uint64_t vs = ls + std::min(columns.first, length), ve = ls + std::min(columns.last, length);
            for (std::size_t j = tokens_before(tokens, tokens.size(), vs);
                 j < tokens.size() && tokens[j].start.value <= ve; ++j) {
                const Token t = tokens[j];
                // A token that began on an earlier line is passed over, so it is not added again
                // for each line it reaches.
                if (t.start.value < ls || t.kind != TokenKind::Symbol || !occurrence_at(search, t.start.value)) continue;
                set.push_back({t.start, t.end});
                has_cand |= t.start == cand->start;
            }
            if (k == visible.last) break;  // k + 1 could wrap past the largest line number
        }
        // The caret's own symbol may lie outside the searched lines or columns. Adding it here
        // lets a single visible match still make a pair; it goes last, so the spans are not
        // necessarily in text order.
        if (!has_cand) set.push_back({cand->start, cand->end});
    }
    if (set.size() < 2) set.clear();
    return set;
}

std::vector<IndentRun> indent_runs(const Buffer& buffer, LineRange visible) {
    std::vector<IndentRun> runs;
    for (std::uint64_t k = visible.first; k <= visible.last; ++k) {
        const std::uint64_t w = buffer.leading_whitespace(LineIndex(k)).value;
        if (w > 0 && w < buffer.line_len(LineIndex(k)).value) runs.push_back({k, w});
    }
    return runs;
}

std::vector<IndentGuide> indent_guides(const Buffer& buffer, TokenView tokens, LineRange visible,
                                       std::uint64_t caret) {
    std::vector<IndentGuide> out;
    if (tokens.empty()) return out;
    const auto active = inside_list(tokens, tokens.size(), caret);
    std::vector<IndentGuide> line_guides;  // innermost first
    for (std::uint64_t k = visible.first; k <= visible.last; ++k) {
        const std::uint64_t w = buffer.leading_whitespace(LineIndex(k)).value, len = buffer.line_len(LineIndex(k)).value;
        line_guides.clear();
        std::uint64_t pos = buffer.line_to_char(LineIndex(k)).value;
        // Each step finds the list enclosing pos, then moves pos to that list's opening bracket,
        // so the next step finds the list one further out.
        for (int level = 0; level < kMaxGuideLevels; ++level) {
            const auto open = inside_list(tokens, tokens.size(), pos);
            if (!open) break;
            const Token& t = tokens[*open];
            if (buffer.char_to_line(CharPos(t.start)).value < k) {
                // The last char of the opening token sets the column: a token over columns 2 and 3
                // puts the guide at 3.
                const std::uint64_t c = buffer.column_of(CharPos(t.end.value - 1)).value;
                // A guide has to fit inside the line's white space. Blank lines, where w equals
                // len, are exempt so that guides run through them unbroken: on an empty line a
                // bracket at column 2 fails 2 < 0 but still gets its guide.
                if (c < w || (w == len && c < kBlankLineGuideColumns))
                    line_guides.push_back({k, c, t.depth, active && *active == *open});
            }
            // pos must move strictly backwards, or the walk would find the same list again at
            // every remaining level.
            if (t.start.value == 0 || t.start.value >= pos) break;
            pos = t.start.value;
        }
        out.insert(out.end(), line_guides.rbegin(), line_guides.rend());
    }
    return out;
}

GutterLine gutter_line(const Buffer& buffer, std::uint64_t line, const FrameInputs& in) {
    GutterLine g;
    const std::uint64_t ls = buffer.line_to_char(LineIndex(line)).value, le = buffer.line_end(LineIndex(line)).value;
    // Only the start is tested, so an item spanning several lines is marked on its first line. The
    // line's end position counts as part of the line.
    auto on_line = [ls, le](CharPos start) { return start.value >= ls && start.value <= le; };
    bool any = false, error = false;
    for (const Problem& p : in.problems)
        if (on_line(p.range.start) && !problem_held(p, in.edit_pos)) {
            any = true;
            error |= p.severity == Severity::Error;
        }
    // One error outweighs any number of warnings on the line.
    if (any) g.problem = error ? GutterMark::Error : GutterMark::Warning;

    if (in.breakpoints && in.breakpoints->contains(line)) {
        g.mark = GutterMark::Breakpoint;
    } else if (in.pointer_line == line) {
        // An empty pointer_line compares unequal to every line, so there is no hint while the
        // pointer is elsewhere.
        g.mark = GutterMark::BreakpointHint;
    } else {
        bool any_badge = false, failed = false;
        if (in.test_results)
            for (const TestBadge& b : in.test_badges)
                if (on_line(b.range.start)) any_badge = true, failed |= b.failed;
        // One failed badge among several makes the whole line TestFailed. Without badges, or with
        // test results switched off, the mark falls back to the problem found above.
        g.mark = any_badge ? (failed ? GutterMark::TestFailed : GutterMark::TestPassed) : g.problem;
    }
    return g;
}

FrameModel frame_model(const Buffer& buffer, TokenView tokens, const FrameInputs& in) {
    FrameModel m;
    m.visible = in.visible;
    const Selection primary = buffer.primary_selection();
    m.caret_line = buffer.char_to_line(primary.head).value;
    // This moves only the caret line; the brackets, occurrences and guides below still follow the
    // primary selection's head.
    if (in.vim_cursor) m.caret_line = buffer.char_to_line(CharPos(*in.vim_cursor)).value;
    // One non-empty selection at any caret suppresses the active line, and so does a caret line
    // scrolled out of view. caret_line itself stays set in both cases.
    if (!in.repl && in.highlight_active_line && all_empty(buffer) &&
        in.visible.contains(m.caret_line))
        m.active_line = m.caret_line;
    m.bracket = bracket_highlight(buffer, tokens);
    m.occurrences = occurrence_highlights(buffer, tokens, in.check_overlay, in.visible, in.columns);
    if (!in.repl && in.guides == GuideStyle::Highlights) m.indent_runs = indent_runs(buffer, in.visible);
    if (!in.repl && in.guides == GuideStyle::Lines) m.indent_guides = indent_guides(buffer, tokens, in.visible, primary.head.value);
    if (!in.repl)
        for (std::uint64_t k = in.visible.first; k <= in.visible.last; ++k) m.gutter.push_back(gutter_line(buffer, k, in));
    return m;
}

}  // namespace vandrel::editor
