// The editor's character copy of the text: one element per character, stored
// as a gap buffer so an edit moves only the characters between the gap and
// the edit, never the whole tail of the text. An element is one byte while
// the text has at most 128 distinct non-ASCII characters (a byte of 0x80 or
// more names an entry of a small table), four bytes otherwise.
//
// Readers see the text through `CharView`: two runs (the text before and
// after the gap) with `size()`, `operator[]` and iteration. Nothing outside
// this header knows where the gap is or how wide an element is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>

namespace vandrel::editor {

// A read-only text of `size()` characters held as up to two contiguous runs.
// Cheap to copy; borrows the storage it views.
class CharIterator;
class CharBuffer;

class CharView {
public:
    using iterator = CharIterator;

    CharView() = default;
    CharView(const char32_t* chars, std::uint64_t n) : front_(chars), front_len_(chars ? n : 0), size_(chars ? n : 0) {}
    CharView(const char32_t* front, std::uint64_t front_len, const char32_t* back, std::uint64_t back_len)
        : front_(front), back_(back), front_len_(front_len), size_(front_len + back_len) {}
    // Byte runs: a byte below 0x80 is that character, any other is `table[byte - 0x80]`.
    CharView(const std::uint8_t* front, std::uint64_t front_len, const std::uint8_t* back, std::uint64_t back_len,
             const char32_t* table)
        : front8_(front), back8_(back), table_(table), front_len_(front_len), size_(front_len + back_len) {}
    // Any contiguous run of char32_t: a vector, a u32string, a span.
    // (Not a string literal: that would take its terminating null along.)
    template <typename R>
        requires(!std::is_same_v<std::remove_cvref_t<R>, CharView> &&
                 !std::is_same_v<std::remove_cvref_t<R>, CharBuffer> && !std::is_array_v<std::remove_cvref_t<R>> &&
                 std::ranges::contiguous_range<const R &> &&
                 std::same_as<std::remove_cv_t<std::ranges::range_value_t<const R &>>, char32_t>)
    CharView(const R& r) : CharView(std::ranges::data(r), static_cast<std::uint64_t>(std::ranges::size(r))) {}

    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char32_t operator[](std::uint64_t i) const {
        if (table_) {
            const std::uint8_t b = i < front_len_ ? front8_[i] : back8_[i - front_len_];
            return b < 0x80 ? b : table_[b - 0x80];
        }
        return i < front_len_ ? front_[i] : back_[i - front_len_];
    }
    iterator begin() const;
    iterator end() const;

    // The characters [from, to) (clamped to the text) as a string.
    std::u32string substr(std::uint64_t from, std::uint64_t to) const;

private:
    const char32_t* front_ = nullptr;
    const char32_t* back_ = nullptr;
    const std::uint8_t* front8_ = nullptr;
    const std::uint8_t* back8_ = nullptr;
    const char32_t* table_ = nullptr;  // set for byte runs
    std::uint64_t front_len_ = 0;
    std::uint64_t size_ = 0;
};

// A position in a view; it holds a copy of the view, so it outlives the
// object it came from (not the storage).
class CharIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = char32_t;

    CharIterator() = default;
    CharIterator(CharView view, std::uint64_t pos) : view_(view), pos_(pos) {}

    char32_t operator*() const { return view_[pos_]; }
    char32_t operator[](difference_type d) const { return view_[pos_ + static_cast<std::uint64_t>(d)]; }
    CharIterator& operator++() { ++pos_; return *this; }
    CharIterator operator++(int) { CharIterator t = *this; ++pos_; return t; }
    CharIterator& operator--() { --pos_; return *this; }
    CharIterator operator--(int) { CharIterator t = *this; --pos_; return t; }
    CharIterator& operator+=(difference_type d) { pos_ += static_cast<std::uint64_t>(d); return *this; }
    CharIterator& operator-=(difference_type d) { pos_ -= static_cast<std::uint64_t>(d); return *this; }
    friend CharIterator operator+(CharIterator it, difference_type d) { return it += d; }
    friend CharIterator operator+(difference_type d, CharIterator it) { return it += d; }
    friend CharIterator operator-(CharIterator it, difference_type d) { return it -= d; }
    friend difference_type operator-(const CharIterator& a, const CharIterator& b) {
        return static_cast<difference_type>(a.pos_) - static_cast<difference_type>(b.pos_);
    }
    friend bool operator==(const CharIterator& a, const CharIterator& b) { return a.pos_ == b.pos_; }
    friend auto operator<=>(const CharIterator& a, const CharIterator& b) { return a.pos_ <=> b.pos_; }

private:
    CharView view_;
    std::uint64_t pos_ = 0;
};

inline CharIterator CharView::begin() const { return {*this, 0}; }
inline CharIterator CharView::end() const { return {*this, size_}; }

// The owning gap buffer. `size()`, `operator[]` and iteration read as its
// view does; `view()` is valid until the next change.
class CharBuffer {
public:
    CharBuffer() = default;
    CharBuffer(const CharBuffer& other);
    CharBuffer(CharBuffer&& other) noexcept;
    CharBuffer& operator=(const CharBuffer& other);
    CharBuffer& operator=(CharBuffer&& other) noexcept;

    std::uint64_t size() const { return capacity_ - (gap_end_ - gap_begin_); }
    bool empty() const { return size() == 0; }
    char32_t operator[](std::uint64_t i) const { return view()[i]; }

    CharView view() const {
        if (wide_) return {wide_.get(), gap_begin_, wide_.get() + gap_end_, capacity_ - gap_end_};
        // The table is read only for bytes of 0x80 and up, which exist only once it does.
        return {narrow_.get(), gap_begin_, narrow_.get() + gap_end_, capacity_ - gap_end_,
                table_ ? table_.get() : kNoTable};
    }
    operator CharView() const { return view(); }  // NOLINT: a buffer reads as its view

    // Iterators are valid until the next change.
    CharIterator begin() const { return view().begin(); }
    CharIterator end() const { return view().end(); }

    // Empties the text and keeps room for `capacity` characters (one byte
    // each until a text needs the wide form).
    void reset(std::uint64_t capacity);
    // Appends at the end of the text (the gap moves there first).
    void append(std::span<const char32_t> chars);
    // Replaces the characters [start, end) by `with`. The cost is the size of
    // the edit plus the distance the gap moves; the store grows by half of
    // the text when the gap runs out.
    void replace(std::uint64_t start, std::uint64_t end, std::span<const char32_t> with);

    // Where the storage lies: it changes only when the buffer grows or widens.
    const void* storage() const { return wide_ ? static_cast<const void*>(wide_.get()) : narrow_.get(); }
    // Bytes held: the store (gap included) and the table.
    std::uint64_t storage_bytes() const { return capacity_ * (wide_ ? 4 : 1) + (table_ ? kTableSize * 4 : 0); }

    friend bool operator==(const CharBuffer& a, const CharBuffer& b);

private:
    static constexpr std::size_t kTableSize = 128;
    static constexpr char32_t kNoTable[1] = {0};
    std::uint8_t* bytes() const {
        return wide_ ? reinterpret_cast<std::uint8_t*>(wide_.get()) : narrow_.get();
    }
    std::uint64_t width() const { return wide_ ? 4 : 1; }
    // The byte of `c`, adding it to the table; false when the table is full.
    bool encode(char32_t c, std::uint8_t& out);
    // Moves to four bytes an element, keeping the gap where it is.
    void widen();
    void move_gap(std::uint64_t pos);
    void ensure_gap(std::uint64_t needed);

    // Text before the gap, the gap, text after it: bytes (`narrow_`) or
    // chars (`wide_`), never both. Not a vector: the gap is left unwritten,
    // so a large one takes address space only.
    std::unique_ptr<std::uint8_t[]> narrow_;
    std::unique_ptr<char32_t[]> wide_;
    std::unique_ptr<char32_t[]> table_;  // chars of the bytes 0x80 and up, made at the first one
    std::size_t table_used_ = 0;
    std::size_t table_hit_ = 0;  // the entry found last: runs of one character are common
    std::uint64_t capacity_ = 0;
    std::uint64_t gap_begin_ = 0;
    std::uint64_t gap_end_ = 0;
};

}  // namespace vandrel::editor
