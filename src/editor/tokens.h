// The lexer's tokens and the list the buffer keeps them in.
//
// [SECTION] Tokens
// [SECTION] Token list
// [SECTION] Token view
//
// `TokenList` stores the tokens with a gap at the place of the latest edit:
// tokens after the gap keep their positions relative to a shift that an edit
// changes once, and bracket partners are kept as distances, so an edit costs
// the tokens it replaces plus the distance the gap moves, not the length of
// the text. Readers get whole `Token` values with absolute positions and
// partner indices, through `operator[]`, iteration or a `TokenView`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "editor/highlight_class.h"
#include "platform/text_units.h"

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Tokens
// ---------------------------------------------------------------------------

enum class TokenKind : std::uint8_t {
    LineComment = 0,   // `;` to the end of the line, the line break excluded
    BlockComment = 1,  // `#|` ... `|#`, nesting
    DatumComment = 2,  // the two chars `#;` only
    StringRun = 3,     // plain text of a string; the first run has the opening quote, the last the closing one
    StringEscape = 4,  // one backslash escape inside a string
    ByteString = 5,    // `#"..."` as one token
    Regexp = 6,        // `#rx"..."`, `#px"..."`, `#rx#"..."`, `#px#"..."` as one token
    HereString = 7,    // `#<<` terminator line ... line equal to the terminator
    Char = 8,          // `#\` character literal
    Number = 9,
    Boolean = 10,      // `#t` `#f` `#true` `#false`, any letter case
    Keyword = 11,      // `#:name`
    Open = 12,         // `(` `[` `{` `#(` `#[` `#{` and the hash / struct openers
    Close = 13,        // `)` `]` `}`
    Prefix = 14,       // `'` `` ` `` `,` `,@` `#'` `` #` `` `#,` `#,@` `#&`
    Symbol = 15,       // any other atom, `#%name` included
    Dot = 16,          // a lone `.`
    LangMarker = 17,   // `#lang` (5 chars) or a whole `#!` line
    LangName = 18,     // the rest of the `#lang` line after its blanks
    Reader = 19,       // `#reader` (7 chars), `#ci`, `#cs`
    HashOther = 20,    // any other `#` lexeme
};
inline constexpr int kTokenKindCount = 21;

inline bool is_comment(TokenKind k) { return k == TokenKind::LineComment || k == TokenKind::BlockComment; }
// A run or escape of a string, or a byte string or regexp literal.
inline bool is_string_piece(TokenKind k) { return k >= TokenKind::StringRun && k <= TokenKind::Regexp; }

struct Token {
    std::optional<std::uint32_t> partner;  // index of the matching bracket token; empty when none
    CharPos start;                         // first char
    CharPos end;                           // one past the last char
    std::uint16_t depth = 0;               // nesting depth of a bracket token (stays at 65,535 past it)
    bool mismatch = false;                 // bracket with a wrongly shaped partner, or none
    HighlightClass cls = HighlightClass::Plain;  // colour class (`class` is reserved in C++)
    TokenKind kind = TokenKind::Symbol;

    bool operator==(const Token&) const = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Token list
// ---------------------------------------------------------------------------

class TokenView;
class TokenIterator;

class TokenList {
public:
    TokenList() = default;
    explicit TokenList(std::span<const Token> tokens);
    TokenList(const TokenList& other);
    TokenList(TokenList&& other) noexcept;
    TokenList& operator=(const TokenList& other);
    TokenList& operator=(TokenList&& other) noexcept;

    std::size_t size() const { return end_ - gap(); }
    bool empty() const { return size() == 0; }
    Token operator[](std::size_t i) const {
        const bool after = i >= gap_begin_;
        const Packed& p = store_[after ? i + gap() : i];
        if (p.info & kWideBit) [[unlikely]]
            return wide_token(p, i, after ? back_shift_ : 0);
        Token t;
        const std::int32_t partner = partner_of(p);
        if (partner != 0) t.partner = static_cast<std::uint32_t>(static_cast<std::int64_t>(i) + partner);
        // The low 32 bits of the position, read as signed: exact while it lies in ±2 Gi.
        t.start = CharPos{static_cast<std::uint64_t>(static_cast<std::int64_t>(
            static_cast<std::int32_t>(p.start + static_cast<std::uint32_t>(after ? back_shift_ : 0))))};
        t.end = t.start + CharCount{p.info & 0xFFFFu};
        t.depth = static_cast<std::uint16_t>(p.pair & 0xFFFFu);
        t.mismatch = (p.info >> kMismatchShift) & 1u;
        t.cls = static_cast<HighlightClass>((p.info >> kClassShift) & 31u);
        t.kind = static_cast<TokenKind>((p.info >> kKindShift) & 31u);
        return t;
    }
    // Cheaper than `operator[]` when only the kind is needed.
    TokenKind kind(std::size_t i) const {
        return static_cast<TokenKind>((store_[i >= gap_begin_ ? i + gap() : i].info >> kKindShift) & 31u);
    }

    TokenView view() const;
    TokenIterator begin() const;
    TokenIterator end() const;
    std::vector<Token> to_vector() const;
    // Bytes of the token storage: records (spare room and gap included) and the wide table.
    std::size_t storage_bytes() const { return capacity_ * sizeof(Packed) + wide_.capacity() * sizeof(Wide); }

    // Makes room for `count` tokens in all; the gap moves to the end.
    void reserve(std::size_t count);
    // Gives back room beyond the next edits' worth (what a whole-text lex
    // reserved on an estimate); the gap moves to the end.
    void shrink_to_fit();
    // Overwrites token `i` (its partner is taken as an index, like every reader sees it).
    void set(std::size_t i, const Token& t);
    // Replaces tokens [from, to) by `with` and moves every token after them
    // by `delta` chars. Partners of the kept tokens stay at the same
    // distance; the caller re-pairs any pair that spans the replaced range.
    void splice(std::size_t from, std::size_t to, std::span<const Token> with, std::int64_t delta);

    friend bool operator==(const TokenList& a, const TokenList& b);
    friend bool operator==(const TokenList& a, const std::vector<Token>& b);

private:
    // Twelve bytes a token: the position's low 32 bits (after the gap: less
    // `back_shift_`), the length, kind, class and mismatch flag in `info`,
    // and the depth and the partner's distance (20 bits, signed; 0 when
    // none) split over `pair` and `info`'s top bits. A token that does not
    // fit (a length of 64 Ki chars or more, a partner 512 Ki tokens away, a
    // position past ±2 Gi) sets the wide bit and keeps its fields in
    // `wide_[pair]`; its kind stays in `info` for `kind()`.
    // Trivial, so that room made for records is left unwritten.
    struct Packed {
        std::uint32_t start;
        std::uint32_t info;  // length:16 kind:5 class:5 mismatch:1 wide:1 partner-high:4
        std::uint32_t pair;  // depth:16 partner-low:16, or the index into `wide_`
    };
    struct Wide {
        std::uint64_t start = 0;  // after the gap: less `back_shift_`
        std::uint64_t length = 0;
        std::int64_t partner = 0;  // partner index minus own index
        bool has_partner = false;
        std::uint16_t depth = 0;
        bool mismatch = false;
        HighlightClass cls = HighlightClass::Plain;
    };
    static constexpr int kKindShift = 16;
    static constexpr int kClassShift = 21;
    static constexpr int kMismatchShift = 26;
    static constexpr std::uint32_t kWideBit = 1u << 27;
    static constexpr std::int64_t kPartnerLimit = 1 << 19;
    static constexpr std::int64_t kPositionLimit = std::int64_t{1} << 31;

    static std::int32_t partner_of(const Packed& p) {
        const std::uint32_t bits = ((p.info >> 28) << 16) | (p.pair >> 16);
        return static_cast<std::int32_t>(bits << 12) >> 12;  // sign-extends the 20 bits
    }
    Token wide_token(const Packed& p, std::size_t index, std::uint64_t shift) const;
    // Encodes `t` as the token at `index`, its position less `shift`; may take a wide entry.
    Packed pack(const Token& t, std::size_t index, std::uint64_t shift);
    // Gives back the wide entries of the records in slots [from, to).
    void release(std::size_t from, std::size_t to);
    // Moves every record to the wide table (once the text reaches 2 Gi chars).
    void widen_all();
    std::size_t gap() const { return gap_end_ - gap_begin_; }
    void move_gap(std::size_t pos);
    void ensure_gap(std::size_t needed);
    // Resizes the store to `count` records, keeping the first min(count, capacity_).
    void resize_store(std::size_t count);

    // Tokens before the gap, the gap, tokens after it, spare room. Not a
    // vector: the gap and the spare room are left unwritten, so they take
    // address space only.
    // Held by malloc, not new[]: resizing through realloc lets a big store
    // grow or shrink in place (remapped, not copied) rather than standing
    // twice in memory for a moment.
    struct FreeStore {
        void operator()(Packed* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<Packed[], FreeStore> store_;
    std::size_t capacity_ = 0;
    std::size_t gap_begin_ = 0;
    std::size_t gap_end_ = 0;
    std::size_t end_ = 0;  // end of the tokens after the gap
    std::uint64_t back_shift_ = 0;  // added (modulo 2^64) to the positions after the gap
    std::vector<Wide> wide_;
    std::vector<std::uint32_t> wide_free_;  // indices of unused entries of `wide_`
    bool all_wide_ = false;
};

// ---------------------------------------------------------------------------
// [SECTION] Token view
// ---------------------------------------------------------------------------

// A read-only token sequence: a contiguous run of tokens (what `lex` returns)
// or a `TokenList`. Cheap to copy; borrows what it views. Elements are
// returned by value.
class TokenView {
public:
    using iterator = TokenIterator;

    TokenView() = default;
    // A run whose length the caller keeps apart (`size()` is then unbounded).
    TokenView(const Token* run) : run_(run), size_(run ? ~std::size_t{0} : 0) {}  // NOLINT
    TokenView(const std::vector<Token>& tokens) : run_(tokens.data()), size_(tokens.size()) {}  // NOLINT
    TokenView(const Token* run, std::size_t n) : run_(run), size_(run ? n : 0) {}
    TokenView(const TokenList& tokens) : list_(&tokens), size_(tokens.size()) {}  // NOLINT

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Token operator[](std::size_t i) const { return run_ ? run_[i] : (*list_)[i]; }
    TokenKind kind(std::size_t i) const { return run_ ? run_[i].kind : list_->kind(i); }
    iterator begin() const;
    iterator end() const;

private:
    const Token* run_ = nullptr;
    const TokenList* list_ = nullptr;
    std::size_t size_ = 0;
};

// A position in a view; dereferencing gives a token by value.
class TokenIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Token;
    using difference_type = std::ptrdiff_t;
    using reference = Token;
    struct Arrow {
        Token t;
        const Token* operator->() const { return &t; }
    };
    using pointer = Arrow;

    TokenIterator() = default;
    TokenIterator(TokenView view, std::size_t pos) : view_(view), pos_(pos) {}

    Token operator*() const { return view_[pos_]; }
    Arrow operator->() const { return {view_[pos_]}; }
    Token operator[](difference_type d) const { return view_[pos_ + static_cast<std::size_t>(d)]; }
    TokenIterator& operator++() { ++pos_; return *this; }
    TokenIterator operator++(int) { TokenIterator t = *this; ++pos_; return t; }
    TokenIterator& operator--() { --pos_; return *this; }
    TokenIterator operator--(int) { TokenIterator t = *this; --pos_; return t; }
    TokenIterator& operator+=(difference_type d) { pos_ += static_cast<std::size_t>(d); return *this; }
    TokenIterator& operator-=(difference_type d) { pos_ -= static_cast<std::size_t>(d); return *this; }
    friend TokenIterator operator+(TokenIterator it, difference_type d) { return it += d; }
    friend TokenIterator operator+(difference_type d, TokenIterator it) { return it += d; }
    friend TokenIterator operator-(TokenIterator it, difference_type d) { return it -= d; }
    friend difference_type operator-(const TokenIterator& a, const TokenIterator& b) {
        return static_cast<difference_type>(a.pos_) - static_cast<difference_type>(b.pos_);
    }
    friend bool operator==(const TokenIterator& a, const TokenIterator& b) { return a.pos_ == b.pos_; }
    friend auto operator<=>(const TokenIterator& a, const TokenIterator& b) { return a.pos_ <=> b.pos_; }

private:
    TokenView view_;
    std::size_t pos_ = 0;
};

inline TokenIterator TokenView::begin() const { return {*this, 0}; }
inline TokenIterator TokenView::end() const { return {*this, size_}; }
inline TokenView TokenList::view() const { return TokenView(*this); }
inline TokenIterator TokenList::begin() const { return view().begin(); }
inline TokenIterator TokenList::end() const { return view().end(); }

}  // namespace vandrel::editor
