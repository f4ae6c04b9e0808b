// The visualizer's small, forgiving s-expression reader. It works on the
// program's characters, never fails, and records for every node the
// character range it covers, so nodes can be matched against the positions
// of recorded steps. Quoted data, strings and characters stay atoms.
//
// Nesting, quote prefixes and datum comments are kept on an explicit stack:
// a program of 200,000 open parentheses reads (and its tree is copied and
// destroyed) without deep native recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// How deep the walks over a read tree (phrases, printing back, the waiting
// code) go before they write "…" in place of the rest.
inline constexpr std::size_t kMaxWalkDepth = 10'000;

enum class SexpKind : std::uint8_t { Atom, List };

struct Sexp {
    SexpKind kind = SexpKind::Atom;
    std::string text;          // atoms: the characters of the range, as UTF-8
    std::vector<Sexp> items;   // lists: the nodes inside the brackets
    std::uint64_t start = 0;   // character position; the opening bracket of a list
    std::uint64_t end = 0;     // just past the last character (the closer of a list)

    static Sexp atom(std::string text, std::uint64_t start, std::uint64_t end);
    static Sexp list(std::vector<Sexp> items, std::uint64_t start, std::uint64_t end);

    bool is_atom() const { return kind == SexpKind::Atom; }
    bool is_list() const { return kind == SexpKind::List; }

    Sexp() = default;
    Sexp(const Sexp& other);
    Sexp& operator=(const Sexp& other);
    Sexp(Sexp&&) noexcept = default;
    Sexp& operator=(Sexp&&) noexcept = default;
    ~Sexp();

    friend bool operator==(const Sexp& a, const Sexp& b);
};

// Unicode White_Space: the blanks of the reader.
bool is_sexp_blank(char32_t c);
// Blanks, the double quote, and ( ) [ ] { } ;
bool is_sexp_delimiter(char32_t c);

// Advances `pos` over blanks and comments (line, nested block and datum
// comments); never moves it backwards.
void skip_blanks(std::u32string_view chars, std::size_t& pos);

// One datum from `pos` (blanks and comments skipped first), leaving `pos`
// just after it. None at the end of the text or at a closing bracket (the
// position then stays on the closer).
std::optional<Sexp> read_sexp(std::u32string_view chars, std::size_t& pos);

// Every top-level form; a stray closing bracket is stepped over.
std::vector<Sexp> parse_sexps(std::u32string_view chars);

// The chain of nodes from a top-level form down to the node whose range is
// exactly [start, end), outermost first; none when there is no such node on
// the path of first containing siblings.
std::optional<std::vector<const Sexp*>> sexp_path_to_span(const std::vector<Sexp>& forms, std::uint64_t start,
                                                          std::uint64_t end);

}  // namespace vandrel
