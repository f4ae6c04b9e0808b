// The Racket lexer. Works directly on the char array: the only allocations
// are the token list and a reused scratch string for number-like atoms.
#include "editor/lexer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Character predicates
// ---------------------------------------------------------------------------

bool is_unicode_alphabetic(char32_t c) {
    // ASCII is answered here without a call into ICU, since nearly all source text is ASCII.
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    // Values past the last code point are refused before the cast to ICU's signed `UChar32`, where
    // a large one could turn negative.
    if (c > 0x10FFFF) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_unicode_numeric(char32_t c) {
    if (c < 0x80) return c >= U'0' && c <= U'9';
    if (c > 0x10FFFF) return false;
    // Any numeric type counts, not only decimal digits, so superscript two and the one-half sign
    // are numeric as well.
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

namespace {

// ASCII char classes for the hot loops; non-ASCII chars go through
// utf8::is_white_space.
enum : std::uint8_t { kPlain = 0, kSpace = 1, kDelim = 2, kBackslash = 3, kBar = 4 };

// Builds the class table at compile time. Chars that match no test keep the zero from `t{}`, which
// is `kPlain`.
constexpr std::array<std::uint8_t, 128> make_ascii_classes() {
    std::array<std::uint8_t, 128> t{};
    for (char32_t c = 0; c < 128; ++c) {
        // White space is tested first because `is_delimiter` is true for it too; in the other
        // order blanks would get `kDelim` and `is_space_fast` would miss them.
        if (utf8::is_white_space(c)) t[c] = kSpace;
        else if (is_delimiter(c)) t[c] = kDelim;
    }
    // Neither `\` nor `|` is a delimiter, so the loop left both as `kPlain`. They get classes of
    // their own because `scan_atom` has to treat what follows them as quoted.
    t[U'\\'] = kBackslash;
    t[U'|'] = kBar;
    return t;
}
constexpr std::array<std::uint8_t, 128> kAscii = make_ascii_classes();

inline bool is_space_fast(char32_t c) { return c < 128 ? kAscii[c] == kSpace : utf8::is_white_space(c); }

inline bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }
inline bool is_octal(char32_t c) { return c >= U'0' && c <= U'7'; }
inline bool is_hex(char32_t c) {
    return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

// Fields are written in place: building a Token on the stack and copying it
// stalls on store forwarding in this, the hottest line of the lexer.
inline void push(Lexer& lx, std::uint64_t s, std::uint64_t e, TokenKind k) {
    Token& t = lx.tokens.emplace_back();
    t.start = CharPos{s};
    t.end = CharPos{e};
    t.kind = k;
}

// The atom scan shared by symbols, keywords and `#` lexemes: `\` quotes the
// next char, `|...|` quotes a run, a delimiter stops. Clamped to the text.
std::uint64_t scan_atom(const CharView& c, std::uint64_t n, std::uint64_t p) {
    while (p < n) {
        const char32_t ch = c[p];
        if (ch < 128) {
            switch (kAscii[ch]) {
                case kPlain: ++p; continue;
                // A backslash as the last char moves `p` one past `n`. The loop then ends and the
                // final `return n` brings the result back inside the text.
                case kBackslash: p += 2; continue;
                // Between bars nothing is special, not even a backslash or white space, so `a|b
                // c|d` is one atom of seven chars. An unclosed bar quotes up to the end of the
                // text.
                case kBar:
                    ++p;
                    while (p < n && c[p] != U'|') ++p;
                    if (p < n) ++p;
                    continue;
                default: return p;  // space or delimiter
            }
        }
        // Only non-ASCII chars get here. The delimiters other than white space are all ASCII, so
        // white space is the only thing left that can stop the atom.
        if (utf8::is_white_space(ch)) return p;
        ++p;
    }
    return n;
}

// Returns the index of the line feed itself, or `n` when there is none, so a token ending here
// leaves the line feed out.
inline std::uint64_t find_newline(const CharView& c, std::uint64_t n, std::uint64_t p) {
    while (p < n && c[p] != U'\n') ++p;
    return p;
}

// Does the text at `p` start with the ASCII string `s`?
inline bool starts_with(const Lexer& lx, std::uint64_t p, std::string_view s) {
    // `p` must not exceed `len`, or the unsigned subtraction wraps and the length check passes
    // wrongly.
    if (lx.len - p < s.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (lx.chars[p + i] != static_cast<char32_t>(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// The chars s..e into lx.scratch as text for the number syntax. A non-ASCII
// char never belongs to a numeric literal, so such a text is refused at once
// instead of being encoded.
bool ascii_text(Lexer& lx, std::uint64_t s, std::uint64_t e) {
    lx.scratch.clear();
    for (std::uint64_t i = s; i < e; ++i) {
        const char32_t ch = lx.chars[i];
        if (ch >= 128) return false;
        lx.scratch.push_back(static_cast<char>(ch));
    }
    return true;
}

// End of the backslash escape at `p` inside a plain string.
std::uint64_t escape_end(const CharView& c, std::uint64_t n, std::uint64_t p) {
    // A backslash that ends the text has nothing to escape; the escape is then that single char.
    if (p + 1 >= n) return n;
    const char32_t x = c[p + 1];
    std::uint64_t e = p + 2;
    // Extends `e` over at most `max` further chars that satisfy `ok`, stopping early at the first
    // misfit or at the end of the text.
    auto take = [&](int max, bool (*ok)(char32_t)) {
        for (int k = 0; k < max && e < n && ok(c[e]); ++k) ++e;
    };
    // `x` is itself the first octal digit, so two more make the limit of three: in `\1234` the
    // escape is `\123` and the `4` goes to the next run. The `u`, `U` and `x` forms count their
    // digits after the letter. Any other char gives a two-char escape.
    if (is_octal(x)) take(2, is_octal);
    else if (x == U'u') take(4, is_hex);
    else if (x == U'U') take(8, is_hex);
    else if (x == U'x') take(2, is_hex);
    return e;
}

// Block comments nest, so a level count decides which `|#` closes the token. In `#| a #| b |# c
// |#` the level goes 1, 2, 1, 0 and the token ends after the last `|#`. `l` must be at a `#|`.
void lex_block_comment(Lexer& lx, std::uint64_t l) {
    const CharView c = lx.chars;
    const std::uint64_t n = lx.len;
    std::uint64_t p = l + 2;
    std::uint64_t level = 1;
    // Stays at the end of the text unless the level reaches zero, which makes an unterminated
    // comment swallow the rest.
    std::uint64_t end = n;
    while (p < n) {
        if (p + 1 < n && c[p] == U'|' && c[p + 1] == U'#') {
            // Both chars of a marker are consumed together, so the `#` of a `|#` cannot also serve
            // as the start of a `#|`.
            p += 2;
            if (--level == 0) {
                end = p;
                break;
            }
        } else if (p + 1 < n && c[p] == U'#' && c[p + 1] == U'|') {
            p += 2;
            ++level;
        } else {
            ++p;
        }
    }
    push(lx, l, end, TokenKind::BlockComment);
    lx.pos = end;
}

void lex_char(Lexer& lx, std::uint64_t l) {
    const CharView c = lx.chars;
    const std::uint64_t n = lx.len;
    std::uint64_t end = l + 2;
    if (end < n) {
        const char32_t x = c[end];
        ++end;
        // U+00AA is the first alphabetic char beyond ASCII, and U+00B2, used below, the first
        // numeric one. Testing against them spares the ICU lookup for chars that cannot qualify.
        if (is_ascii_letter(x) || (x >= 0xAA && is_unicode_alphabetic(x))) {
            while (end < n) {
                const char32_t y = c[end];
                const bool alnum = is_ascii_letter(y) || is_ascii_digit(y) ||
                                   (y >= 0xAA && is_unicode_alphabetic(y)) ||
                                   (y >= 0xB2 && is_unicode_numeric(y));
                if (!alnum) break;
                ++end;
            }
        }
    }
    push(lx, l, end, TokenKind::Char);
    lx.pos = end;
}

// `#lang`, `#rx"`, `#reader`, the hash and struct openers, and otherwise a
// `#` atom classified by its text.
void lex_general_hash(Lexer& lx, std::uint64_t l) {
    const CharView c = lx.chars;
    const std::uint64_t n = lx.len;

    // The marker must be followed by white space or the end of the text. `#language` fails this
    // test and is lexed as an ordinary `#` atom further down.
    if (starts_with(lx, l, "#lang") && (l + 5 == n || utf8::is_white_space(c[l + 5]))) {
        push(lx, l, l + 5, TokenKind::LangMarker);
        // Set before the name is looked for, so that the early return and the case of no name on
        // this line both leave the position just past `#lang`.
        lx.pos = l + 5;
        std::uint64_t p = l + 5;
        while (p < n && (c[p] == U' ' || c[p] == U'\t')) ++p;
        if (p == n) return;
        // The name ends at the first white space, as Racket reads it; the
        // rest of the line is code.
        std::uint64_t end = p;
        while (end < n && !is_space_fast(c[end])) ++end;
        // With a line break right after the marker the range is empty; no `LangName` is pushed and
        // the next call resumes after `#lang`.
        if (end > p) {
            push(lx, p, end, TokenKind::LangName);
            lx.pos = end;
        }
        return;
    }

    for (std::string_view rx : {"#rx#\"", "#px#\"", "#rx\"", "#px\""}) {
        if (starts_with(lx, l, rx)) {
            // `lex_string_body` scans from `lx.pos`, which therefore has to be just past the
            // opening quote, while the token itself starts back at `l`.
            lx.pos = l + rx.size();
            lex_string_body(lx, l, TokenKind::Regexp);
            return;
        }
    }

    // What follows is not examined, so text directly after `#reader` simply begins the next token.
    if (starts_with(lx, l, "#reader")) {
        push(lx, l, l + 7, TokenKind::Reader);
        lx.pos = l + 7;
        return;
    }

    // A cheap test on one char that spares most `#` atoms the comparisons below. Each opener
    // includes its bracket, so `#hash(` becomes a single `Open` token, while `#hash` without a
    // bracket falls through to the atom scan.
    if (l + 1 < n && (c[l + 1] == U'h' || c[l + 1] == U's')) {
        for (std::string_view op : {"#hasheqv(", "#hasheq(", "#hashalw(", "#hash(", "#hasheqv[", "#hasheq[", "#hash[",
                                    "#s(", "#s["}) {
            if (starts_with(lx, l, op)) {
                push(lx, l, l + op.size(), TokenKind::Open);
                lx.pos = l + op.size();
                return;
            }
        }
    }

    const std::uint64_t end = std::max(scan_atom(c, n, l + 1), l + 1);
    const std::uint64_t len = end - l;
    TokenKind kind = TokenKind::HashOther;
    // Compares the whole atom, ignoring ASCII case. Only the source side is lowered, so `s` has to
    // be given in lower case.
    auto lower_is = [&](std::string_view s) {
        if (len != s.size()) return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (ascii_lower(c[l + i]) != static_cast<char32_t>(s[i])) return false;
        return true;
    };
    if (lower_is("#t") || lower_is("#f") || lower_is("#true") || lower_is("#false")) {
        kind = TokenKind::Boolean;
    } else if (lower_is("#ci") || lower_is("#cs")) {
        kind = TokenKind::Reader;
    } else if (len >= 2 && c[l + 1] == U'%') {
        // Names such as `#%app` are ordinary identifiers in Racket in spite of the leading `#`.
        kind = TokenKind::Symbol;
    } else if (ascii_text(lx, l, end) && is_number_literal(lx.scratch)) {
        kind = TokenKind::Number;
    }
    push(lx, l, end, kind);
    lx.pos = end;
}

// Chooses by the char after `#`. Forms settled by that char are handled here; everything else,
// including a `#<` not followed by a second `<`, goes on to `lex_general_hash`.
void lex_hash(Lexer& lx, std::uint64_t l) {
    const CharView c = lx.chars;
    const std::uint64_t n = lx.len;
    // A `#` that ends the text has no second char to switch on.
    if (l + 1 >= n) {
        lex_general_hash(lx, l);
        return;
    }
    switch (c[l + 1]) {
        case U'!': {
            // Up to the line feed, as Racket reads it: a lone CR does not end it.
            const std::uint64_t eol = find_newline(c, n, l);
            push(lx, l, eol, TokenKind::LangMarker);
            lx.pos = eol;
            return;
        }
        case U'"':
            lx.pos = l + 2;
            lex_string_body(lx, l, TokenKind::ByteString);
            return;
        case U'&': case U'\'': case U'`':
            push(lx, l, l + 2, TokenKind::Prefix);
            lx.pos = l + 2;
            return;
        case U'(': case U'[': case U'{':
            push(lx, l, l + 2, TokenKind::Open);
            lx.pos = l + 2;
            return;
        case U',': {
            const std::uint64_t e = (l + 2 < n && c[l + 2] == U'@') ? l + 3 : l + 2;
            push(lx, l, e, TokenKind::Prefix);
            lx.pos = e;
            return;
        }
        case U':': {
            // The name follows the same quoting rules as a symbol, so `#:|a b|` is one keyword. A
            // bare `#:` gives a token of two chars.
            const std::uint64_t e = scan_atom(c, n, l + 2);
            push(lx, l, e, TokenKind::Keyword);
            lx.pos = e;
            return;
        }
        case U';':
            push(lx, l, l + 2, TokenKind::DatumComment);
            lx.pos = l + 2;
            return;
        case U'<':
            if (l + 2 < n && c[l + 2] == U'<') {
                lex_here_string(lx, l);
                return;
            }
            break;
        case U'\\':
            lex_char(lx, l);
            return;
        case U'|':
            lex_block_comment(lx, l);
            return;
        default:
            break;
    }
    lex_general_hash(lx, l);
}

void lex_atom(Lexer& lx, std::uint64_t l) {
    const CharView c = lx.chars;
    // The lower bound of one char guarantees progress, which the loops around `next_token` need in
    // order to end.
    const std::uint64_t end = std::max(scan_atom(c, lx.len, l), l + 1);
    const std::uint64_t len = end - l;
    TokenKind kind = TokenKind::Symbol;
    // Only a lone dot is the pair dot; `.5` goes on to the number test and `...` ends up a symbol.
    if (len == 1 && c[l] == U'.') {
        kind = TokenKind::Dot;
    } else if (could_start_number(c[l], len) && ascii_text(lx, l, end) && is_number_literal(lx.scratch)) {
        kind = TokenKind::Number;
    }
    push(lx, l, end, kind);
    lx.pos = end;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Lexing
// ---------------------------------------------------------------------------

bool next_token(Lexer& lx) {
    const CharView c = lx.chars;
    const std::uint64_t n = lx.len;
    // `pos` can be set from outside, so it is clamped before it is used as an index.
    std::uint64_t p = std::min(lx.pos, n);
    while (p < n && is_space_fast(c[p])) ++p;
    lx.pos = p;
    if (p >= n) return false;

    const std::uint64_t l = p;
    switch (c[l]) {
        case U'"':
            lx.pos = l + 1;
            lex_string_body(lx, l, TokenKind::StringRun);
            break;
        case U'(': case U'[': case U'{':
            push(lx, l, l + 1, TokenKind::Open);
            lx.pos = l + 1;
            break;
        case U')': case U']': case U'}':
            push(lx, l, l + 1, TokenKind::Close);
            lx.pos = l + 1;
            break;
        case U'\'': case U'`':
            push(lx, l, l + 1, TokenKind::Prefix);
            lx.pos = l + 1;
            break;
        case U',': {
            const std::uint64_t e = (l + 1 < n && c[l + 1] == U'@') ? l + 2 : l + 1;
            push(lx, l, e, TokenKind::Prefix);
            lx.pos = e;
            break;
        }
        case U';': {
            // Racket's reader runs a comment on to the next line feed, past a
            // lone CR that the editor shows as a line break.
            const std::uint64_t eol = find_newline(c, n, l);
            push(lx, l, eol, TokenKind::LineComment);
            lx.pos = eol;
            break;
        }
        case U'#':
            lex_hash(lx, l);
            break;
        default:
            lex_atom(lx, l);
            break;
    }
    return true;
}

void lex_string_body(Lexer& lx, std::uint64_t start, TokenKind kind) {
    const CharView c = lx.chars;
    const std::uint64_t n = lx.len;
    std::uint64_t p = std::min(lx.pos, n);

    // Byte strings and regexps become one token, escapes included. Here a backslash only has to
    // hide the next char, so that `\"` does not end the literal.
    if (kind != TokenKind::StringRun) {
        while (p < n) {
            if (c[p] == U'\\') {
                // May step past `n` when the backslash is the last char; the loop then ends and
                // the token is cut at `n`.
                p += 2;
            } else if (c[p] == U'"') {
                push(lx, start, p + 1, kind);
                lx.pos = p + 1;
                return;
            } else {
                ++p;
            }
        }
        push(lx, start, n, kind);
        lx.pos = n;
        return;
    }

    // A plain string is split at its escapes so that they can be highlighted apart. `"a\nb"` gives
    // the run `"a`, the escape `\n` and the run `b"`; the quotes belong to the outer runs. The
    // pieces touch, with no gap between them.
    std::uint64_t run = start;
    while (p < n) {
        const char32_t ch = c[p];
        if (ch == U'"') {
            push(lx, run, p + 1, TokenKind::StringRun);
            lx.pos = p + 1;
            return;
        }
        if (ch == U'\\') {
            // Two escapes in a row have nothing between them, and no empty run is pushed for that.
            if (run < p) push(lx, run, p, TokenKind::StringRun);
            const std::uint64_t e = escape_end(c, n, p);
            push(lx, p, e, TokenKind::StringEscape);
            run = p = e;
            continue;
        }
        ++p;
    }
    // Reached only when the closing quote is missing. If the text ends with an escape, `run`
    // equals `n` and there is nothing left to push.
    if (run < n) push(lx, run, n, TokenKind::StringRun);
    lx.pos = n;
}

std::uint64_t literal_body_start(CharView chars, const Token& t) {
    if (t.kind != TokenKind::ByteString && t.kind != TokenKind::Regexp) return t.start.value;
    // The token may reach past the text it is checked against, so its end is clamped before any
    // char is read.
    const std::uint64_t end = std::min<std::uint64_t>(t.end.value, chars.size());
    // The prefix varies in length, from `#"` to `#px#"`, so the first quote is searched for
    // instead of computed. With no quote the clamped end is returned, meaning an empty body.
    for (std::uint64_t p = t.start.value; p < end; ++p)
        if (chars[p] == U'"') return p + 1;
    return end;
}

bool literal_left_open(CharView chars, TokenView tokens, std::size_t i) {
    const Token t = tokens[i];
    const std::uint64_t end = std::min<std::uint64_t>(t.end.value, chars.size());
    switch (t.kind) {
        case TokenKind::StringEscape:
            return true;  // a closed string ends with a run holding its quote
        case TokenKind::StringRun: {
            if (end == t.start.value || chars[end - 1] != U'"') return true;
            // A run stops at the first quote after the opening one, so a longer run ending in a
            // quote, such as `""` or `b"`, is closed. A single quote is ambiguous: `"\n"` yields
            // one before the escape and one after it, and only the second closes the string.
            if (end - t.start.value > 1) return false;
            // A lone quote closes the string when an escape comes right before it;
            // otherwise it opens one.
            return !(i > 0 && tokens.kind(i - 1) == TokenKind::StringEscape && tokens[i - 1].end == t.start);
        }
        case TokenKind::ByteString:
        case TokenKind::Regexp:
            // Repeats the scan of `lex_string_body`, because the last char alone does not decide:
            // `#"a\"` ends in a quote, but an escaped one, and is still open.
            for (std::uint64_t p = literal_body_start(chars, t); p < end; ++p) {
                if (chars[p] == U'\\') ++p;
                else if (chars[p] == U'"') return false;
            }
            return true;
        default:
            return false;
    }
}

void lex_here_string(Lexer& lx, std::uint64_t start) {
    const CharView c = lx.chars;
    const std::uint64_t n = lx.len;
    // The terminator is everything between `#<<` and the line feed, trailing blanks included. The
    // clamp covers a start too close to the end of the text.
    const std::uint64_t term = std::min(start + 3, n);
    const std::uint64_t term_end = find_newline(c, n, term);
    const std::uint64_t term_len = term_end - term;
    std::uint64_t end = n;
    // Without a line feed after the terminator there is no body to search, and the token runs to
    // the end of the text.
    if (term_end < n) {
        std::uint64_t line = term_end + 1;
        while (true) {
            const std::uint64_t eol = find_newline(c, n, line);
            // The whole line has to equal the terminator, so an indented `EOF` does not close
            // `#<<EOF`. Comparing lengths first also keeps `std::equal` within the text. An empty
            // terminator matches the first empty line.
            if (eol - line == term_len && std::equal(c.begin() + static_cast<std::ptrdiff_t>(line), c.begin() + static_cast<std::ptrdiff_t>(eol), c.begin() + static_cast<std::ptrdiff_t>(term))) {
                end = eol;
                break;
            }
            // Tested after the comparison, so that a terminator on a last line without a line feed
            // still counts.
            if (eol >= n) break;
            line = eol + 1;
        }
    }
    push(lx, start, end, TokenKind::HereString);
    lx.pos = end;
}

std::vector<Token> lex(CharView chars) {
    Lexer lx(chars);
    // One token per four chars is only an estimate to save regrowth; the vector still grows when
    // the text is denser.
    if (lx.len >= 4) lx.tokens.reserve(lx.len / 4);
    while (next_token(lx)) {
    }
    // Has to wait for the complete list, since an opener's partner may be any later token.
    match_brackets(lx.tokens.data(), lx.tokens.size(), lx.chars, 0, lx.tokens.size());
    // A member of a local object is not moved implicitly on return; without `std::move` the whole
    // vector would be copied.
    return std::move(lx.tokens);
}

TokenList lex_to_list(CharView chars) {
    constexpr std::size_t kBatch = 4096;
    Lexer lx(chars);
    TokenList list;
    list.reserve(static_cast<std::size_t>(lx.len / 3));  // untouched room costs address space only
    // A batch is checked after each call, so it can pass `kBatch` by the two tokens of a `#lang`
    // line without regrowth. A string with many escapes adds more in one call, and then the vector
    // grows.
    lx.tokens.reserve(kBatch + 2);
    while (next_token(lx)) {
        if (lx.tokens.size() < kBatch) continue;
        list.splice(list.size(), list.size(), lx.tokens, 0);
        lx.tokens.clear();
    }
    // Appends the last, partly filled batch. This must come before `match_brackets`, which works
    // on the full range of the list.
    list.splice(list.size(), list.size(), lx.tokens, 0);
    match_brackets(list, lx.chars, 0, list.size());
    list.shrink_to_fit();  // the estimate above is generous for most texts
    return list;
}

std::u32string_view token_text(std::u32string_view text, const Token& t) {
    const std::uint64_t s = std::min<std::uint64_t>(t.start.value, text.size());
    // Clamping the end to at least `s` keeps `e - s` from wrapping, and `s` within the text keeps
    // `substr` from throwing.
    const std::uint64_t e = std::clamp<std::uint64_t>(t.end.value, s, text.size());
    return text.substr(s, e - s);
}

// ---------------------------------------------------------------------------
// [SECTION] Number syntax
// ---------------------------------------------------------------------------

namespace {

inline char lower_byte(char b) { return (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : b; }
inline bool is_digit_byte(char b) { return b >= '0' && b <= '9'; }
inline bool is_sign(char b) { return b == '+' || b == '-'; }

// ASCII digits only, every `#` read as `0`.
bool all_digits_hash(std::string_view t) {
    for (char b : t)
        if (!is_digit_byte(b) && b != '#') return false;
    return true;
}

// Splits an unsigned decimal at its first exponent letter. `1.5e-3` gives the mantissa `1.5` and
// the exponent `-3`; the mantissa is checked on both sides of the dot, the exponent after dropping
// its sign.
bool is_decimal(std::string_view t) {
    std::size_t marker = std::string_view::npos;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char b = lower_byte(t[i]);
        if (b == 'd' || b == 'e' || b == 'f' || b == 'l' || b == 't') {
            marker = i;
            break;
        }
    }
    const std::string_view mantissa = t.substr(0, marker);
    const std::size_t dot = mantissa.find('.');
    if (dot != std::string_view::npos) {
        const std::string_view a = mantissa.substr(0, dot), b = mantissa.substr(dot + 1);
        // One side of the dot may be empty, as in `1.` or `.5`, but not both.
        if (!all_digits_hash(a) || !all_digits_hash(b) || (a.empty() && b.empty())) return false;
    } else if (mantissa.empty() || !all_digits_hash(mantissa)) {
        return false;
    }
    if (marker == std::string_view::npos) return true;
    std::string_view exp = t.substr(marker + 1);
    // One sign is dropped at most, and digits must follow, so `1e` and `1e+` are not numbers.
    if (!exp.empty() && is_sign(exp.front())) exp.remove_prefix(1);
    if (exp.empty()) return false;
    return std::all_of(exp.begin(), exp.end(), is_digit_byte);
}

}  // namespace

// A quick filter ahead of the full parse, which may accept more than is a number but must not
// refuse one. A lone `+` or `-` is a symbol, hence the length test.
bool could_start_number(char32_t first, std::uint64_t length) {
    if (length == 0) return false;
    if (first == U'#' || first == U'.' || is_ascii_digit(first)) return true;
    if (first == U'+' || first == U'-') return length > 1;
    return false;
}

bool digits_in_radix(std::string_view text, int radix) {
    if (text.empty()) return false;
    for (char b : text) {
        if (b == '#') continue;
        int d = -1;
        if (is_digit_byte(b)) d = b - '0';
        else if (radix == 16 && b >= 'a' && b <= 'f') d = b - 'a' + 10;
        else if (radix == 16 && b >= 'A' && b <= 'F') d = b - 'A' + 10;
        // The digit is worked out first and held against the radix afterwards, so `8` fails in
        // radix 8 and any letter outside radix 16 keeps -1 and fails as well.
        if (d < 0 || d >= radix) return false;
    }
    return true;
}

bool is_real_in_radix(std::string_view text, int radix) {
    // `+inf.0`, `-nan.0` and their `f` and `t` variants all have six chars. They need their sign,
    // and they are compared in lower case, so `+INF.0` passes too.
    if (text.size() == 6) {
        char low[6];
        for (int i = 0; i < 6; ++i) low[i] = lower_byte(text[i]);
        const std::string_view l(low, 6);
        if (is_sign(l[0]) && (l.substr(1, 4) == "inf." || l.substr(1, 4) == "nan.") &&
            (l[5] == '0' || l[5] == 'f' || l[5] == 't'))
            return true;
    }
    if (!text.empty() && is_sign(text.front())) text.remove_prefix(1);
    if (text.empty()) return false;
    const std::size_t slash = text.find('/');
    if (slash != std::string_view::npos)
        return digits_in_radix(text.substr(0, slash), radix) && digits_in_radix(text.substr(slash + 1), radix);
    if (radix == 10) return is_decimal(text);
    return digits_in_radix(text, radix);
}

bool is_number_literal(std::string_view text) {
    if (text.empty()) return false;
    int radix = 10;
    // Prefixes can be stacked in either order: `#e#x1F` and `#x#e1F` both leave `1F` with radix
    // 16. Exactness marks do not affect the syntax and are only skipped.
    while (text.size() >= 2 && text.front() == '#') {
        switch (lower_byte(text[1])) {
            case 'b': radix = 2; break;
            case 'o': radix = 8; break;
            case 'd': radix = 10; break;
            case 'x': radix = 16; break;
            case 'e': case 'i': break;
            default: return false;
        }
        // A prefix with nothing after it is no number. This also keeps `text` from becoming empty,
        // which `text.back()` below relies on.
        if (text.size() == 2) return false;
        text.remove_prefix(2);
    }
    // Polar form: magnitude and angle are each a real number, as in `1@2`.
    const std::size_t at = text.find('@');
    if (at != std::string_view::npos)
        return is_real_in_radix(text.substr(0, at), radix) && is_real_in_radix(text.substr(at + 1), radix);
    if ((text.back() == 'i' || text.back() == 'I') && radix != 16) {
        const std::string_view body = text.substr(0, text.size() - 1);
        if (body.empty()) return false;
        // Covers `+i` and `-i`, where the sign alone stands for a coefficient of one.
        if (body.size() == 1) return is_sign(body[0]) || is_real_in_radix(body, radix);
        // Looks from the right for the sign that separates the real from the imaginary part. In
        // `1e+2-3i` the body is `1e+2-3`; it splits at the `-` into `1e+2` and `-3`. A sign right
        // after an `e` belongs to an exponent and is passed over. Index 0 is left out because a
        // sign there leads the whole number.
        for (std::size_t j = body.size() - 1; j >= 1; --j) {
            if (is_sign(body[j]) && body[j - 1] != 'e' && body[j - 1] != 'E') {
                const std::string_view after = body.substr(j);
                return is_real_in_radix(body.substr(0, j), radix) &&
                       (after.size() == 1 || is_real_in_radix(after, radix));
            }
        }
        return is_real_in_radix(body, radix);
    }
    return is_real_in_radix(text, radix);
}

}  // namespace vandrel::editor
