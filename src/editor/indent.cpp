/*
 * Works out the column at which a line of Lisp-like code should start, from the tokens before it.
 * The line's position is first located in the token list, then a backward walk finds the innermost
 * list still open there. The head of that list selects a rule by name, and the number of arguments
 * already given decides between the rule's columns. The tokens must have been through
 * `match_brackets` first, since `partner`, `depth` and `cls` are read here.
 */
#include "editor/indent.h"

#include <algorithm>
#include <span>
#include <string>

#include "editor/buffer.h"
#include "platform/rope.h"

// [SECTION] Head table
// [SECTION] Indent of a line

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Head table
// ---------------------------------------------------------------------------

namespace {

// Exact names; everything else goes through the prefix rules.
constexpr std::string_view kBodyForms[] = {
    "λ*", "cond", "unit", "init", "begin", "delay", "thunk", "field", "begin0", "public", "thunk*", "require",
    "provide", "private", "inherit", "override", "sequence", "super-new", "init-field", "case-lambda",
    "match-lambda", "dynamic-wind", "match-lambda*", "compound-unit", "local-require", "inherit-field",
    "match-lambda**", "all-defined-out", "begin-for-syntax",
};
constexpr std::string_view kOneDistinguished[] = {
    "λ", "for", "let*", "when", "case", "for*", "time", "local", "match", "class", "mixin", "place", "λ/kw",
    "define", "struct", "lambda", "letrec", "unless", "match*", "shared", "class*", "let/ec", "let/cc",
    "for/or", "letrec*", "module+", "for/and", "for*/or", "for/sum", "for/set", "big-bang", "for/list",
    "for/hash", "for*/and", "for*/sum", "for/last", "for*/set", "contract", "match-let", "interface",
    "test-case", "for*/list", "for*/hash", "for/first", "for*/last", "signature", "let-values", "let-syntax",
    "match-let*", "test-suite", "opt-lambda", "for/vector", "for/hasheq", "for*/first", "for/stream",
    "define-type", "let*-values", "with-syntax", "instantiate", "for*/vector", "for*/hasheq", "for/product",
    "for*/stream", "let-syntaxes", "parameterize", "with-syntax*", "syntax-rules", "syntax-parse",
    "match-define", "match-letrec", "splicing-let", "for*/product", "delay/thread", "define-values",
    "define-syntax", "define-struct", "letrec-values", "letrec-syntax", "parameterize*", "with-handlers",
    "define-logger", "syntax-parser", "with-handlers*", "define-syntaxes", "define/contract", "letrec-syntaxes",
    "splicing-letrec", "define-signature", "define-for-syntax", "define-syntax-rule", "splicing-let-values",
    "with-output-to-file", "match-lambda-define", "define-simple-macro", "call-with-input-file",
    "with-input-from-file", "define-syntax-parser", "splicing-parameterize", "with-output-to-string",
    "call-with-output-file", "call-with-output-string", "define-record-procedures",
};
constexpr std::string_view kTwoDistinguished[] = {
    "do", "cases", "module", "module*", "for/fold", "for*/fold", "for/foldr", "for/lists", "type-case",
    "for*/foldr", "for*/lists", "syntax-case", "syntax-case*", "define-datatype",
};

bool listed(std::span<const std::string_view> names, std::string_view head) {
    return std::find(names.begin(), names.end(), head) != names.end();
}

}  // namespace

// Exact names win over prefixes. `let` gets its own rule because the name alone can't settle it:
// the caller has to look at the first argument. An empty or unknown head gives `Call`.
IndentRule indent_rule(std::string_view head) {
    if (head == "let") return IndentRule::Let;
    if (listed(kBodyForms, head)) return IndentRule::Body;
    if (listed(kOneDistinguished, head)) return IndentRule::Distinct1;
    if (listed(kTwoDistinguished, head)) return IndentRule::Distinct2;
    // `define` has no trailing hyphen, so `define/foo` matches as well as `define-foo`, while
    // `let-` leaves a name such as `letter` to `Call`.
    for (std::string_view p : {"define", "def-", "with-", "call-with-", "let-", "for/", "for*/"})
        if (head.starts_with(p)) return IndentRule::Distinct1;
    if (head.starts_with("begin")) return IndentRule::Body;
    return IndentRule::Call;
}

// ---------------------------------------------------------------------------
// [SECTION] Indent of a line
// ---------------------------------------------------------------------------

namespace {

// Literals a line can start inside of; such lines keep their text as it is.
// A comment or `#!` line reaches the next editor line past a lone CR.
inline bool is_multiline_literal(TokenKind k) {
    switch (k) {
        case TokenKind::LineComment:
        case TokenKind::LangMarker:
        case TokenKind::BlockComment:
        case TokenKind::StringRun:
        case TokenKind::StringEscape:
        case TokenKind::ByteString:
        case TokenKind::Regexp:
        case TokenKind::HereString:
            return true;
        default:
            return false;
    }
}

// Binary search, so token ends must be in ascending order. A token that ends exactly at `pos`
// counts as before it: with ends 3, 7, 9 and `pos` 7 the result is 2. Gives `count` when no token
// ends later.
std::size_t first_ending_after(TokenView tk, std::size_t count, std::uint64_t pos) {
    const auto first = tk.begin();
    return static_cast<std::size_t>(
        std::partition_point(first, first + static_cast<std::ptrdiff_t>(count), [&](const Token& t) { return t.end.value <= pos; }) -
        first);
}

}  // namespace

// `p` is the position where the line starts. No value means the line must keep its blanks as they
// are; 0 means it belongs at the left margin.
std::optional<std::uint64_t> indent_for_line(TokenView tk, std::size_t count, CharView chars,
                                             const Buffer& buffer, std::uint64_t p) {
    const std::uint64_t n_chars = chars.size();
    if (tk.empty()) count = 0;
    const std::size_t after = first_ending_after(tk, count, p);
    // The token found ends after `p`, so a start before `p` means the line begins inside it. A
    // literal that starts exactly at `p` can still be moved.
    if (after < count && tk[after].start.value < p && is_multiline_literal(tk[after].kind)) return std::nullopt;
    // A line right after an escaped line break is still inside its string
    // (the escape ends where the line starts); blanks put there would change
    // the string's value.
    if (after < count && after > 0 && tk[after - 1].kind == TokenKind::StringEscape && tk[after - 1].end.value == p &&
        tk[after].start.value == p && (tk[after].kind == TokenKind::StringRun || tk[after].kind == TokenKind::StringEscape))
        return std::nullopt;
    if (count == 0) return 0;

    // The innermost list around the line start, jumping over closed lists.
    std::optional<std::size_t> open;
    // In `(a (b c)` followed by the new line, the walk meets the inner closer, jumps to its
    // opener, passes `a` and stops at the outer opener. Closers without a usable partner are
    // stepped over like ordinary tokens.
    for (std::size_t i = after; i > 0;) {
        --i;
        const Token& t = tk[i];
        const bool paired = t.partner && *t.partner < count;
        if (t.kind == TokenKind::Close && paired && *t.partner < i) {
            i = *t.partner;
            // A top-level list: every opener before it is closed before `p`.
            if (tk[i].depth == 0) break;
            continue;
        }
        // An opener holds the line if it has no partner or its closer starts at or after `p`. The
        // second case matters when the line lies in the middle of a finished list.
        if (t.kind == TokenKind::Open && t.end.value <= p && (!paired || tk[*t.partner].start.value >= p)) {
            open = i;
            break;
        }
    }
    if (!open) return 0;
    const Token& opener = tk[*open];
    // Measured at the opener's last character, so a two-character opener at column 4 gives 5, and
    // `open_col + 1` is the first column inside the list.
    const std::uint64_t open_col = buffer.column_of(CharPos(opener.end.value - 1)).value;

    std::size_t head = *open + 1;
    while (head < count && is_comment(tk[head].kind)) ++head;
    // Nothing but comments stands between the opener and the line, so the line itself will supply
    // the first element.
    if (head >= count || tk[head].kind == TokenKind::Close || tk[head].start.value >= p) return open_col + 1;
    const Token& h = tk[head];
    const std::uint64_t head_line = buffer.char_to_line(CharPos(h.start)).value;
    const std::uint64_t head_col = buffer.column_of(CharPos(h.start)).value;

    // The arguments before the line: the start token of each datum after the head.
    std::size_t n_args = 0;
    std::optional<std::size_t> first_arg;
    const DatumEnd head_end = datum_end_index(tk, count, head);
    // The head may itself be a datum of several tokens. If its end can't be found, counting
    // resumes one token on.
    std::size_t i = head_end.found ? head_end.index : head + 1;
    while (true) {
        while (i < count && is_comment(tk[i].kind)) ++i;
        if (i >= count || tk[i].kind == TokenKind::Close || tk[i].start.value >= p) break;
        if (!first_arg) first_arg = i;
        ++n_args;
        const DatumEnd d = datum_end_index(tk, count, i);
        // Nested lists are passed over whole, so a closer met by this loop is not that of a
        // finished argument. The fallback to `i + 1` makes each round advance.
        i = d.found && d.index > i ? d.index : i + 1;
    }
    // Compared with the head's line, not the opener's, as the two can differ.
    const bool first_on_head_line = first_arg && buffer.char_to_line(CharPos(tk[*first_arg].start)).value == head_line;
    const std::uint64_t first_col = first_arg ? buffer.column_of(CharPos(tk[*first_arg].start)).value : 0;

    // Data: quoted lists, lists not headed by a symbol, vector and hash literals.
    const bool hash_opener = opener.end.value - opener.start.value > 1 && opener.start.value < n_chars &&
                             chars[opener.start.value] == U'#';
    // Elements of data line up under the first one if it shares the opener's line, otherwise they
    // go just inside the bracket.
    if (h.cls == HighlightClass::QuotedSymbol || h.kind != TokenKind::Symbol || hash_opener)
        return head_line == buffer.char_to_line(CharPos(opener.start)).value ? head_col : open_col + 1;

    std::string name;
    if (h.start.value < n_chars) name = encode_utf8(chars.substr(h.start.value, h.end.value));
    IndentRule rule = indent_rule(name);
    // A symbol after `let` is the name of a loop, so the bindings come second. After `(let loop
    // ([i 0])` two arguments are present and the body goes to column 2; after `(let ([x 1])` one
    // is enough.
    if (rule == IndentRule::Let)
        rule = first_arg && tk[*first_arg].kind == TokenKind::Symbol ? IndentRule::Distinct2 : IndentRule::Distinct1;
    switch (rule) {
        case IndentRule::Body:
            // After `(cond [a b]` the line goes under the `[`, column 6; after a bare `(begin` it
            // goes to column 2.
            return first_on_head_line ? first_col : open_col + 2;
        case IndentRule::Distinct1:
        case IndentRule::Distinct2: {
            const std::size_t k = rule == IndentRule::Distinct1 ? 1 : 2;
            // The distinguished arguments are still incomplete. After a bare `(define` the line
            // goes to column 4, setting it apart from a body at 2; after `(for/fold ([s 0])` it
            // lines up with the first argument, column 10.
            if (n_args < k) return first_on_head_line ? first_col : open_col + 4;
            return open_col + 2;
        }
        default:
            // `Let` was replaced above, so this serves plain calls: after `(foo a` the line goes
            // under `a`, column 5, and after a bare `(foo` under the head, column 1.
            return first_on_head_line ? first_col : head_col;
    }
}

}  // namespace vandrel::editor
