// Bracket pairing, nesting depths, highlight classes and datum boundaries.
#include "editor/highlight.h"

#include <algorithm>
#include <array>
#include <vector>

#include "editor/lexer.h"

namespace vandrel::editor {

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Core-form table
// ---------------------------------------------------------------------------

// The forms coloured as syntax at a list head, kept in ascending byte order;
// membership is exact and case-sensitive.
constexpr std::array<std::string_view, 433> kCoreForms = {
    "#%app", "#%datum", "#%declare", "#%expression", "#%module-begin", "#%plain-app", "#%plain-lambda",
    "#%plain-module-begin", "#%printing-module-begin", "#%provide", "#%require", "#%stratified-body",
    "#%top", "#%top-interaction", "#%variable-reference", "->", "->*", "->*m", "->d", "->dm", "->i", "->m",
    "...", ":", ":do-in", "==", "=>", "_", "absent", "abstract", "all-defined-out", "all-from-out", "and",
    "any", "augment", "augment*", "augment-final", "augment-final*", "augride", "augride*", "begin",
    "begin-for-syntax", "begin0", "big-bang", "case", "case->", "case->m", "case-lambda", "cases",
    "check-equal?", "check-error", "check-exn", "check-expect", "check-false", "check-member-of",
    "check-not-exn", "check-not-false", "check-pred", "check-property", "check-random", "check-range",
    "check-satisfied", "check-true", "check-within", "class", "class*", "class-field-accessor",
    "class-field-mutator", "class/c", "class/derived", "combine-in", "combine-out", "command-line",
    "compound-unit", "compound-unit/infer", "cond", "cons/dc", "contract", "contract-out",
    "contract-pos/neg-doubling", "contract-struct", "contracted", "current-contract-region", "define",
    "define-compound-unit", "define-compound-unit/infer", "define-contract-struct",
    "define-custom-hash-types", "define-custom-set-types", "define-datatype", "define-for-syntax",
    "define-local-member-name", "define-logger", "define-match-expander", "define-member-name",
    "define-module-boundary-contract", "define-namespace-anchor", "define-opt/c", "define-record",
    "define-record-procedures", "define-sequence-syntax", "define-serializable-class",
    "define-serializable-class*", "define-signature", "define-signature-form", "define-simple-macro",
    "define-splicing-for-clause-syntax", "define-struct", "define-struct/contract", "define-struct/derived",
    "define-syntax", "define-syntax-class", "define-syntax-rule", "define-syntaxes", "define-type",
    "define-unit", "define-unit-binding", "define-unit-from-context", "define-unit/contract",
    "define-unit/new-import-export", "define-unit/s", "define-values", "define-values-for-export",
    "define-values-for-syntax", "define-values/invoke-unit", "define-values/invoke-unit/infer",
    "define/augment", "define/augment-final", "define/augride", "define/contract", "define/final-prop",
    "define/match", "define/overment", "define/override", "define/override-final", "define/private",
    "define/public", "define/public-final", "define/pubment", "define/subexpression-pos-prop",
    "define/subexpression-pos-prop/name", "delay", "delay/idle", "delay/name", "delay/strict", "delay/sync",
    "delay/thread", "do", "else", "except", "except-in", "except-out", "export", "extends", "failure-cont",
    "field", "field-bound?", "file", "flat-murec-contract", "flat-rec-contract", "for", "for*", "for*/and",
    "for*/async", "for*/first", "for*/fold", "for*/fold/derived", "for*/foldr", "for*/foldr/derived",
    "for*/hash", "for*/hasheq", "for*/hasheqv", "for*/last", "for*/list", "for*/lists", "for*/mutable-set",
    "for*/mutable-seteq", "for*/mutable-seteqv", "for*/or", "for*/product", "for*/set", "for*/seteq",
    "for*/seteqv", "for*/stream", "for*/sum", "for*/vector", "for*/weak-set", "for*/weak-seteq",
    "for*/weak-seteqv", "for-label", "for-meta", "for-space", "for-syntax", "for-template", "for/and",
    "for/async", "for/first", "for/fold", "for/fold/derived", "for/foldr", "for/foldr/derived", "for/hash",
    "for/hasheq", "for/hasheqv", "for/last", "for/list", "for/lists", "for/mutable-set", "for/mutable-seteq",
    "for/mutable-seteqv", "for/or", "for/product", "for/set", "for/seteq", "for/seteqv", "for/stream",
    "for/sum", "for/vector", "for/weak-set", "for/weak-seteq", "for/weak-seteqv", "gen:custom-write",
    "gen:dict", "gen:equal+hash", "gen:set", "gen:stream", "generic", "get-field", "hash/dc", "if",
    "implies", "import", "include", "include-at/relative-to", "include-at/relative-to/reader",
    "include/reader", "inherit", "inherit-field", "inherit/inner", "inherit/super", "init", "init-depend",
    "init-field", "init-rest", "inner", "inspect", "instantiate", "interface", "interface*",
    "invariant-assertion", "invoke-unit", "invoke-unit/infer", "lambda", "lambda*", "lazy", "let", "let*",
    "let*-values", "let-syntax", "let-syntaxes", "let-values", "let/cc", "let/ec", "letrec", "letrec*",
    "letrec-syntax", "letrec-syntaxes", "letrec-syntaxes+values", "letrec-values", "lib", "link", "local",
    "local-require", "log-debug", "log-error", "log-fatal", "log-info", "log-warning", "match", "match*",
    "match*/derived", "match-define", "match-define-values", "match-lambda", "match-lambda*",
    "match-lambda**", "match-let", "match-let*", "match-let*-values", "match-let-values", "match-letrec",
    "match-letrec-values", "match/derived", "match/values", "member-name-key", "mixin", "module", "module*",
    "module+", "nand", "new", "nor", "object-contract", "object/c", "on-key", "on-mouse", "on-tick", "only",
    "only-in", "only-meta-in", "only-space-in", "open", "opt/c", "or", "overment", "overment*", "override",
    "override*", "override-final", "override-final*", "parameterize", "parameterize*", "parameterize-break",
    "parametric->/c", "place", "place*", "place/context", "planet", "prefix", "prefix-in", "prefix-out",
    "private", "private*", "prompt-tag/c", "prop:dict/contract", "protect-out", "provide",
    "provide-signature-elements", "provide/contract", "public", "public*", "public-final", "public-final*",
    "pubment", "pubment*", "quasiquote", "quasisyntax", "quasisyntax/loc", "quote", "quote-syntax",
    "quote-syntax/prune", "recontract-out", "recursive-contract", "relative-in", "rename", "rename-in",
    "rename-inner", "rename-out", "rename-super", "require", "send", "send*", "send+", "send-generic",
    "send/apply", "send/keyword-apply", "set!", "set!-values", "set-field!", "shared", "signature",
    "stop-when", "stream", "stream*", "stream-cons", "stream-lazy", "struct", "struct*", "struct-copy",
    "struct-field-index", "struct-guard/c", "struct-out", "struct/c", "struct/contract", "struct/ctc",
    "struct/dc", "struct/derived", "submod", "super", "super-instantiate", "super-make-object", "super-new",
    "syntax", "syntax-case", "syntax-case*", "syntax-id-rules", "syntax-parse", "syntax-rules", "syntax/loc",
    "tag", "test-case", "test-suite", "this", "this%", "thunk", "thunk*", "time", "to-draw", "type-case",
    "unconstrained-domain->", "unit", "unit-from-context", "unit/c", "unit/new-import-export", "unit/s",
    "unless", "unquote", "unquote-splicing", "unsyntax", "unsyntax-splicing", "values/drop", "when",
    "with-continuation-mark", "with-contract", "with-contract-continuation-mark", "with-handlers",
    "with-handlers*", "with-method", "with-syntax", "with-syntax*", "~?", "~@", "λ",
};

// The strict comparison of neighbours rejects a wrong order and a duplicate alike. Bytes compare
// as unsigned, which puts "λ" (0xCE 0xBB) after "~@".
constexpr bool sorted_unique() {
    for (std::size_t i = 1; i < kCoreForms.size(); ++i)
        if (!(kCoreForms[i - 1] < kCoreForms[i])) return false;
    return true;
}
// An entry added in the wrong place fails the build here. Lookups go through the hash slots below
// and do not rely on the order.
static_assert(sorted_unique(), "the core-form table is sorted and free of duplicates");

// Counted in UTF-8 bytes, not chars; 34 at present, from "define/subexpression-pos-prop/name". It
// follows the table by itself, and both the early rejections and the buffer in is_core are sized
// by it.
constexpr std::size_t kLongestCoreForm = [] {
    std::size_t m = 0;
    for (auto s : kCoreForms) m = std::max(m, s.size());
    return m;
}();

// List heads are looked up once per list, so the table is also laid out as an
// open-addressing hash set (built at compile time) for a single comparison.
constexpr std::uint32_t name_hash(std::string_view s) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    // The cast keeps a byte such as 0xCE at 206 where char is signed; the multiplication wraps
    // modulo 2^32 on purpose.
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}
constexpr std::size_t kSlots = 1024;  // power of two, load about 0.42
constexpr std::array<std::uint16_t, kSlots> kCoreSlots = [] {
    std::array<std::uint16_t, kSlots> slots{};
    for (std::size_t i = 0; i < kCoreForms.size(); ++i) {
        // The mask stands for a modulo, so kSlots must stay a power of two. It must also stay
        // above the number of names: the probing here and in is_core_form ends at an empty slot,
        // and a full table would have none.
        std::size_t at = name_hash(kCoreForms[i]) & (kSlots - 1);
        while (slots[at] != 0) at = (at + 1) & (kSlots - 1);
        // Stored one higher than the index, so that 0 can mean an empty slot: "#%app", at index 0,
        // is stored as 1.
        slots[at] = static_cast<std::uint16_t>(i + 1);
    }
    return slots;
}();

}  // namespace

// Follows the probe sequence the table was built with: from the name's home slot onwards, wrapping
// at the end, until the name or an empty slot turns up. An empty slot proves the name absent,
// because the build would have put it there at the latest.
bool is_core_form(std::string_view name) {
    if (name.empty() || name.size() > kLongestCoreForm) return false;
    for (std::size_t at = name_hash(name) & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
        const std::uint16_t slot = kCoreSlots[at];
        if (slot == 0) return false;
        if (kCoreForms[slot - 1] == name) return true;
    }
}

// The same set as Text::is_operator, which tests tokens without decoding them. A symbol added to
// one belongs in the other too, or the two disagree on it.
bool is_operator_symbol(std::string_view name) {
    if (name.size() == 1) {
        switch (name[0]) {
            case '*': case '+': case '-': case '/': case '<': case '=': case '>': return true;
            default: return false;
        }
    }
    return name == "<=" || name == ">=";
}

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Token text access
// ---------------------------------------------------------------------------

// Reads token texts out of the char array; positions beyond it read as empty.
struct Text {
    CharView chars;
    std::uint64_t n;

    char32_t at(std::uint64_t i) const { return i < n ? chars[i] : 0; }
    // Both ends are clamped to the text first, so a token that reaches past it counts only its
    // inside part and one wholly outside, or reversed, has length 0. The methods below check this
    // length before they index chars directly.
    std::uint64_t length(const Token& t) const {
        const std::uint64_t s = std::min(t.start.value, n), e = std::min(t.end.value, n);
        return e > s ? e - s : 0;
    }
    bool equals(const Token& t, std::u32string_view s) const {
        // For a non-empty `s`, equal lengths also prove that the whole token lies inside the text,
        // so the comparison below cannot read past the end.
        if (length(t) != s.size()) return false;
        return std::equal(s.begin(), s.end(), chars.begin() + static_cast<std::ptrdiff_t>(t.start.value));
    }
    bool is_operator(const Token& t) const {
        const std::uint64_t len = length(t);
        if (len == 1) {
            switch (chars[t.start.value]) {
                case U'*': case U'+': case U'-': case U'/': case U'<': case U'=': case U'>': return true;
                default: return false;
            }
        }
        return len == 2 && (chars[t.start.value] == U'<' || chars[t.start.value] == U'>') && chars[t.start.value + 1] == U'=';
    }
    // Decodes the symbol into UTF-8 only when it is short enough to be in the table.
    bool is_core(const Token& t) const {
        const std::uint64_t len = length(t);
        if (len == 0 || len > kLongestCoreForm) return false;
        // Room for the longest accepted symbol with four bytes for every char. The byte limit
        // inside the loop is tested only after a char has been written, so the buffer has to be
        // larger than that limit.
        char buf[kLongestCoreForm * 4];
        std::size_t b = 0;
        for (std::uint64_t i = t.start.value; i < t.start.value + len; ++i) {
            const char32_t c = chars[i];
            if (c < 0x80) {
                buf[b++] = static_cast<char>(c);
            } else if (c < 0x800) {
                // "λ" (U+03BB) takes this branch: 0xC0 | 0x0E gives 0xCE and 0x80 | 0x3B gives
                // 0xBB, the two bytes the table holds for it.
                buf[b++] = static_cast<char>(0xC0 | (c >> 6));
                buf[b++] = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                buf[b++] = static_cast<char>(0xE0 | (c >> 12));
                buf[b++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                buf[b++] = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c <= 0x10FFFF) {
                buf[b++] = static_cast<char>(0xF0 | (c >> 18));
                buf[b++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                buf[b++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                buf[b++] = static_cast<char>(0x80 | (c & 0x3F));
            } else {
                return false;  // no scalar value: never a table name
            }
            // The test before the loop counted chars; this one counts bytes, which can be more. A
            // symbol of 20 "λ" passes the first and stops here at its 18th, with 36 bytes against
            // a limit of 34.
            if (b > kLongestCoreForm) return false;
        }
        return is_core_form(std::string_view(buf, b));
    }
};


// The class that follows from the token alone, without its neighbours. The pairing walk asks for
// it only for kinds its own switch does not handle, such as strings, numbers and keywords; what
// depends on position, such as list heads, is settled there.
HighlightClass class_by_kind(const Token& t, const Text& text) {
    switch (t.kind) {
        case TokenKind::LineComment:
        case TokenKind::BlockComment:
        case TokenKind::DatumComment: return HighlightClass::Comment;
        case TokenKind::StringRun:
        case TokenKind::ByteString:
        case TokenKind::HereString: return HighlightClass::String;
        case TokenKind::StringEscape: return HighlightClass::Escape;
        case TokenKind::Regexp: return HighlightClass::Regex;
        case TokenKind::Number: return HighlightClass::Number;
        case TokenKind::Char:
        case TokenKind::Boolean: return HighlightClass::Constant;
        case TokenKind::Keyword: return HighlightClass::Keyword;
        case TokenKind::Open:
        case TokenKind::Close: return t.mismatch ? HighlightClass::Error : HighlightClass::Bracket;
        case TokenKind::Prefix:
        case TokenKind::Dot: return HighlightClass::Quote;
        case TokenKind::LangMarker:
        case TokenKind::Reader: return HighlightClass::Directive;
        case TokenKind::LangName: return HighlightClass::Language;
        case TokenKind::HashOther: return HighlightClass::Error;
        case TokenKind::Symbol: return text.is_operator(t) ? HighlightClass::Operator : HighlightClass::Symbol;
    }
    return HighlightClass::Plain;
}

// The first token after `i`, before `end`, that is not a line or block comment.
std::size_t head_of(TokenView tk, std::size_t i, std::size_t end) {
    // Returns `end` when only comments follow, so a caller must not take the result for a token
    // without checking it.
    std::size_t h = i + 1;
    while (h < end && is_comment(tk.kind(h))) ++h;
    return h;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Pairing and classes
// ---------------------------------------------------------------------------

namespace {

// A depth past 65,535 stays at 65,535 instead of wrapping to 0: the walk
// below stops at an old opener of depth 0 as a top-level one, and so does the
// outline, so a wrapped depth would pass a deep list for a top-level form.
std::uint16_t saturated_depth(std::size_t depth) {
    // Depth 70,000 is stored as 65,535; a plain cast would store 4,464, and 65,536 would become 0.
    return static_cast<std::uint16_t>(std::min<std::size_t>(depth, 65535));
}

// Token access for the pairing walk: a plain run or a `TokenList`.
struct RunAccess {
    Token* tk;
    // Hands out a copy, as in ListAccess below: a changed token has no effect until it goes back
    // through put.
    Token get(std::size_t i) const { return tk[i]; }
    void put(std::size_t i, const Token& t) const { tk[i] = t; }
    TokenKind kind(std::size_t i) const { return tk[i].kind; }
    TokenView view() const { return TokenView(tk); }
};

struct ListAccess {
    TokenList& tk;
    Token get(std::size_t i) const { return tk[i]; }
    void put(std::size_t i, const Token& t) const { tk.set(i, t); }
    TokenKind kind(std::size_t i) const { return tk.kind(i); }
    TokenView view() const { return tk.view(); }
};

// Works in two passes. The first goes from `from` to the end, or to an early stop, and sets
// partner, mismatch, depth and class; the second recolours quoted and commented-out data, which
// needs the partners of the first. Tokens before `from` are not read by the first pass and its
// bracket stack starts empty, so `from` has to lie where no list is open: inside one, the list's
// closer would count as a stray.
template <typename Access>
void pair_and_classify(const Access& tk, std::size_t count, CharView chars, std::size_t from,
                       std::size_t resync_after) {
    if (from >= count) return;
    const Text text{chars, chars.size()};

    // One walk does the pairing, the classes by kind and the list heads: an
    // opener's class is known once its closer is seen (or the walk ends), and
    // a list head is the first non-comment token after an opener. Tokens that
    // quote data or comment out a datum are noted for the second walk.
    std::vector<std::uint32_t> stack;
    // Indices in ascending order, which the second pass relies on. For `(quote ...)` the opener is
    // noted when its head is reached, but only comments can lie between the two, and those add no
    // notes.
    std::vector<std::size_t> notes;
    stack.reserve(64);
    std::size_t end = count;
    std::size_t prev = count;  // previous non-comment token of this walk; count = none yet
    for (std::size_t j = from; j < count; ++j) {
        Token t = tk.get(j);
        // The early stop. From resync_after on, tokens are taken to carry the results of an
        // earlier run; an opener that was top-level then and meets an empty stack now begins a
        // stretch whose results still hold. The token before it must come from that old part as
        // well and be no prefix or `#;`, since those reach into the list and can change its
        // classes.
        if (j >= resync_after && stack.empty() && t.kind == TokenKind::Open && t.depth == 0 && !t.mismatch &&
            prev < count && prev >= resync_after && tk.kind(prev) != TokenKind::DatumComment &&
            tk.kind(prev) != TokenKind::Prefix) {
            // From here on tokens keep their old fields, so the second pass clamps its writes to
            // `end`.
            end = j;
            break;
        }
        // Must come after the test above, which reads the old depth and mismatch. From here on the
        // token starts afresh, so an error that has since been repaired does not linger.
        t.partner.reset();
        t.mismatch = false;
        t.depth = 0;
        switch (t.kind) {
            case TokenKind::LineComment:
            case TokenKind::BlockComment:
                t.cls = HighlightClass::Comment;
                tk.put(j, t);
                continue;  // comments are not "handled" tokens: prev stays
            case TokenKind::Close:
                if (stack.empty()) {
                    // A closer with nothing open keeps depth 0 and no partner. The stack is
                    // untouched, so the lists after it still pair normally.
                    t.mismatch = true;
                } else {
                    const std::uint32_t o = stack.back();
                    stack.pop_back();
                    Token open = tk.get(o);
                    // Taken after the pop, so the closer gets its opener's depth: in `(a [b])` the
                    // round pair has depth 0 and the square pair depth 1.
                    t.depth = saturated_depth(stack.size());
                    t.partner = o;
                    open.partner = static_cast<std::uint32_t>(j);
                    // The last char of the opener decides, so one with more in front of its
                    // bracket, such as `#(`, expects the same closer as a plain `(`.
                    const char32_t last = open.end.value > 0 ? text.at(open.end.value - 1) : 0;
                    const char32_t expected = last == U'[' ? U']' : last == U'{' ? U'}' : U')';
                    // A wrong closer still closes: in `(a]` both brackets become errors, yet they
                    // stay partners and the opener has left the stack. The lists around them
                    // therefore keep their pairing.
                    if (text.at(t.start.value) != expected) {
                        t.mismatch = true;
                        open.mismatch = true;
                    }
                    open.cls = open.mismatch ? HighlightClass::Error : HighlightClass::Bracket;
                    tk.put(o, open);
                }
                t.cls = t.mismatch ? HighlightClass::Error : HighlightClass::Bracket;
                break;
            case TokenKind::Open:
                t.depth = saturated_depth(stack.size());
                // The class is left open here; the matching closer sets it, or the loop over the
                // leftover stack does.
                stack.push_back(static_cast<std::uint32_t>(j));
                break;
            case TokenKind::Symbol:
                // `prev` skips comments, so in `(#| x |# define y)` the symbol `define` still
                // counts as the head. A symbol at `from` itself has no `prev` and is never a head.
                if (prev < count && tk.kind(prev) == TokenKind::Open) {
                    if (text.is_core(t)) t.cls = HighlightClass::CoreForm;
                    else if (text.is_operator(t)) t.cls = HighlightClass::Operator;
                    else t.cls = HighlightClass::Call;
                    // Notes the opener, not the symbol, because the second pass needs the opener's
                    // partner to know where the quoted list ends.
                    if (text.equals(t, U"quote")) notes.push_back(prev);
                } else {
                    t.cls = text.is_operator(t) ? HighlightClass::Operator : HighlightClass::Symbol;
                }
                break;
            case TokenKind::DatumComment:
                t.cls = HighlightClass::Comment;
                notes.push_back(j);
                break;
            case TokenKind::Prefix:
                t.cls = HighlightClass::Quote;
                // Only these two quote the symbols that follow. Any other prefix, such as `,`,
                // gets its class but no note.
                if (text.length(t) == 1 && (text.at(t.start.value) == U'\'' || text.at(t.start.value) == U'`')) notes.push_back(j);
                break;
            default:
                t.cls = class_by_kind(t, text);
                break;
        }
        tk.put(j, t);
        prev = j;
    }
    // Openers that were never closed: errors without a partner. The early stop requires an empty
    // stack, so there is work here only when the walk ran through to the last token.
    for (std::uint32_t o : stack) {
        Token open = tk.get(o);
        open.mismatch = true;
        open.cls = HighlightClass::Error;
        tk.put(o, open);
    }

    // Quoted data and datum comments, in token order; later assignments win.
    // The notes are the only tokens of the range that act here, and a datum
    // comment's datum is skipped whole (quotes inside it are not processed).
    //
    // Runs of prefixes or `#;` and deeply nested quotations would make this
    // quadratic, so: the datum end of a run is computed once (a query from
    // anywhere inside the run has the same answer), and a quotation that lies
    // inside a region where `'` or `(quote ...)` already marked every symbol
    // (or a backquote right after a backquote, whose walk it repeats) changes
    // nothing and is passed over.
    std::size_t run_from = 1, run_to = 0;  // datum-end memo: queries from [run_from, run_to]
    DatumEnd run_end;
    auto datum_end = [&](std::size_t i) {
        // The initial range from 1 to 0 is empty, so the first query is computed. With `'''x` as
        // tokens 0 to 3, the query from 1 scans to 3 and remembers 1 to 3; the queries from 2 and
        // 3 then reuse its answer.
        if (i >= run_from && i <= run_to) return run_end;
        std::size_t t = i;
        while (t < count && (is_comment(tk.kind(t)) || tk.kind(t) == TokenKind::Prefix ||
                             tk.kind(t) == TokenKind::DatumComment))
            ++t;
        run_from = i;
        run_to = t;
        // Reads partners, so it gives the right end only once the first pass is over. A later
        // change that touches a partner in this pass would also make the remembered end stale.
        run_end = datum_end_index(tk.view(), count, t);
        return run_end;
    };
    auto mark_symbols = [&](std::size_t a, std::size_t b) {
        // Covers `a` up to but not including `b` and overwrites whatever class a symbol has: in
        // `'(if x)` the head `if` loses its core-form colour. Numbers, strings and brackets keep
        // theirs.
        for (std::size_t m = a; m < b; ++m)
            if (tk.kind(m) == TokenKind::Symbol) {
                Token s = tk.get(m);
                s.cls = HighlightClass::QuotedSymbol;
                tk.put(m, s);
            }
    };
    std::size_t quoted_until = 0;     // all symbols before this (after the region's start) are quoted
    std::size_t last_backquote = count;
    std::size_t next = from;
    for (const std::size_t k : notes) {
        // `next` lies past the datum of the last `#;`, so this drops the notes inside it.
        // Otherwise a quote in there would turn comment-coloured symbols back into quoted ones.
        if (k < next) continue;
        next = k + 1;
        const Token t = tk.get(k);
        // Handled before the quoted_until test, because a `#;` inside quoted data still has to
        // turn its datum into a comment: in `'(a #;b c)` the quote marks `b` first and this
        // recolours it.
        if (t.kind == TokenKind::DatumComment) {
            const DatumEnd d = datum_end(k + 1);
            if (d.found) {
                // In `#;(a 'b) c` the `#;` is token 0 and the list's closer token 5, so the datum
                // ends at 6. Tokens 1 to 5 become comments, the note of the `'` at 3 is dropped,
                // and `c` keeps its class. Only the class changes; the brackets stay paired.
                const std::size_t stop = std::min(d.index, end);
                for (std::size_t m = k + 1; m < stop; ++m) {
                    Token c = tk.get(m);
                    c.cls = HighlightClass::Comment;
                    tk.put(m, c);
                }
                next = d.index;
            }
            continue;
        }
        // Only `'` and `(quote ...)` raise quoted_until. A backquote must not, since a quote
        // inside one of its unquoted parts still has symbols to mark.
        if (k < quoted_until) continue;
        if (t.kind == TokenKind::Open) {
            // (quote datum ...): the head stays a core form, the symbols after it are data.
            if (!t.partner) continue;
            const std::size_t stop = std::min<std::size_t>(*t.partner, count);
            // Starts after the head and stops before the closer. In `(quote (a b))`, tokens 0 to
            // 6, the head is 1 and the range is 2 to 5, so `a` and `b` are marked.
            mark_symbols(head_of(tk.view(), k, end) + 1, stop);
            quoted_until = std::max(quoted_until, stop);
            continue;
        }
        const bool backquote = text.at(t.start.value) == U'`';
        const bool repeats = backquote && last_backquote + 1 == k;
        // Updated even when this backquote is then passed over, so that in a run of any length
        // each one sees its direct predecessor and only the first walks the datum. The starting
        // value `count` matches no index.
        if (backquote) last_backquote = k;
        if (repeats) continue;
        const DatumEnd d = datum_end(k + 1);
        if (!d.found) continue;
        const std::size_t stop = std::min({d.index, end, count});
        // A plain quote takes in everything: in `'(a ,b)` the symbol `b` is marked too, unlike
        // after a backquote.
        if (!backquote) {
            mark_symbols(k + 1, stop);
            quoted_until = std::max(quoted_until, stop);
            continue;
        }
        // Quasiquote: unquoted parts keep their own classes.
        std::size_t m = k + 1;
        // In `` `(a ,(f b) c) `` the backquote is token 0 and the comma token 3. The walk marks
        // `a`, jumps from the comma to the end of its datum at 8 and marks `c`, so `f` stays a
        // call. Nested backquotes are not counted: the first comma ends the quoting at any level.
        while (m < stop) {
            Token u = tk.get(m);
            if (u.kind == TokenKind::Symbol) {
                u.cls = HighlightClass::QuotedSymbol;
                tk.put(m, u);
                ++m;
            } else if (u.kind == TokenKind::Prefix && (text.equals(u, U",") || text.equals(u, U",@"))) {
                const DatumEnd skip = datum_end(m + 1);
                // Without a datum after the comma the walk goes on with the next token. Either way
                // `m` grows, because a found end lies after the place the search began.
                m = skip.found ? skip.index : m + 1;
            } else {
                ++m;
            }
        }
    }
}

}  // namespace

// Null tokens are accepted and nothing happens. Otherwise the caller must provide `count` tokens
// at the pointer, which are changed in place.
void match_brackets(Token* tokens, std::size_t count, CharView chars, std::size_t from, std::size_t resync_after) {
    if (!tokens) return;
    pair_and_classify(RunAccess{tokens}, count, chars, from, resync_after);
}

void match_brackets(TokenList& tokens, CharView chars, std::size_t from, std::size_t resync_after) {
    pair_and_classify(ListAccess{tokens}, tokens.size(), chars, from, resync_after);
}

// ---------------------------------------------------------------------------
// [SECTION] Datum boundaries
// ---------------------------------------------------------------------------

DatumEnd datum_end_index(TokenView tk, std::size_t count, std::size_t i) {
    // A loop, not recursion: a run of prefixes or `#;` can be as long as the text.
    std::size_t t = i;
    // The index returned is one past the datum's last token. Each pass either returns or moves at
    // least one token on, so the loop ends at `count` at the latest.
    while (true) {
        while (t < count && is_comment(tk.kind(t))) ++t;
        // Only comments, prefixes or `#;` were left, as with a lone `'` at the end of the text.
        if (t >= count) return {false, count};
        switch (tk.kind(t)) {
            case TokenKind::DatumComment:
            case TokenKind::Prefix:
                // A prefix is part of the datum it stands before, so `''x` asked from its first
                // token ends after `x`.
                ++t;
                continue;
            case TokenKind::StringRun:
            case TokenKind::ByteString:
            case TokenKind::Regexp: {
                std::size_t e = t + 1;
                // One literal can be cut into several tokens, for instance around its escapes.
                // Pieces belong together only when they touch; after a gap, as in `"a" "b"`, the
                // next string is a datum of its own.
                while (e < count && tk[e].start == tk[e - 1].end &&
                       (tk.kind(e) == TokenKind::StringRun || tk.kind(e) == TokenKind::StringEscape ||
                        tk.kind(e) == TokenKind::ByteString || tk.kind(e) == TokenKind::Regexp))
                    ++e;
                return {true, e};
            }
            // Trusts the partner set by match_brackets, so the brackets must be paired before this
            // is asked. A mismatched pair such as `(a]` still has partners and counts as found; an
            // unclosed opener does not.
            case TokenKind::Open:
                // Clamped so that a found end always lies after the start, whatever the partner says.
                if (tk[t].partner) return {true, std::clamp<std::size_t>(std::size_t{*tk[t].partner} + 1, t + 1, count)};
                return {false, t + 1};
            // The surrounding list ends before any datum came, as after the `'` in `(a ')`.
            case TokenKind::Close:
                return {false, t + 1};
            default:
                return {true, t + 1};
        }
    }
}

}  // namespace vandrel::editor
