/*
 * Carries out the copying, encoding and editing of text held around a movable gap. An edit goes
 * through replace, which brings the gap to the range, lets it swallow the removed characters, has
 * ensure_gap make room and writes the new characters at the gap's front. Text starts as bytes,
 * with encode handing out table entries for non-ASCII characters; when the table is full, widen
 * converts the whole store to four bytes an element. Gap bounds and capacity count elements, not
 * bytes, so raw copies scale them by width().
 */
#include "editor/char_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vandrel::editor {

std::u32string CharView::substr(std::uint64_t from, std::uint64_t to) const {
    to = std::min(to, size_);
    // Clamped against the already clamped `to`, so a reversed or out-of-range request gives an
    // empty string.
    from = std::min(from, to);
    std::u32string out;
    out.reserve(static_cast<std::size_t>(to - from));
    if (table_) {
        for (std::uint64_t i = from; i < to; ++i) out.push_back((*this)[i]);
        return out;
    }
    // Wide runs are copied in up to two pieces. With 5 characters in front, [3, 8) takes front 3
    // to 5 and then back 0 to 3.
    if (from < front_len_) out.append(front_ + from, front_ + std::min(to, front_len_));
    if (to > front_len_) out.append(back_ + (std::max(from, front_len_) - front_len_), back_ + (to - front_len_));
    return out;
}

CharBuffer::CharBuffer(const CharBuffer& other) { *this = other; }

CharBuffer::CharBuffer(CharBuffer&& other) noexcept { *this = std::move(other); }

CharBuffer& CharBuffer::operator=(const CharBuffer& other) {
    // Without this check the resets below would destroy the source before it is copied.
    if (this == &other) return *this;
    narrow_.reset();
    wide_.reset();
    table_.reset();
    capacity_ = other.capacity_;
    gap_begin_ = other.gap_begin_;
    gap_end_ = other.gap_end_;
    table_used_ = other.table_used_;
    table_hit_ = other.table_hit_;
    if (other.table_) {
        table_ = std::make_unique<char32_t[]>(kTableSize);
        std::copy(other.table_.get(), other.table_.get() + kTableSize, table_.get());
    }
    // The store must exist before width() and bytes() are called, since both pick the form by
    // whether wide_ is set.
    if (other.wide_) wide_ = std::make_unique_for_overwrite<char32_t[]>(static_cast<std::size_t>(capacity_));
    else if (capacity_ > 0) narrow_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity_));
    const std::uint64_t w = width();
    if (capacity_ > 0) {
        // Copies the text on either side and skips the gap, whose elements may never have been
        // written.
        std::memcpy(bytes(), other.bytes(), gap_begin_ * w);
        std::memcpy(bytes() + gap_end_ * w, other.bytes() + gap_end_ * w, (capacity_ - gap_end_) * w);
    }
    return *this;
}

CharBuffer& CharBuffer::operator=(CharBuffer&& other) noexcept {
    narrow_ = std::move(other.narrow_);
    wide_ = std::move(other.wide_);
    table_ = std::move(other.table_);
    // Zeroed counters make the moved-from buffer read as empty and match its null pointers.
    table_used_ = std::exchange(other.table_used_, 0);
    table_hit_ = std::exchange(other.table_hit_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    gap_begin_ = std::exchange(other.gap_begin_, 0);
    gap_end_ = std::exchange(other.gap_end_, 0);
    return *this;
}

void CharBuffer::reset(std::uint64_t capacity) {
    narrow_.reset();
    wide_.reset();
    table_.reset();
    table_used_ = table_hit_ = 0;
    narrow_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity));
    capacity_ = capacity;
    gap_begin_ = 0;
    gap_end_ = capacity;
}

// On false nothing was stored and the table is unchanged. Entries are not released when their
// characters are deleted, only when the table is dropped.
bool CharBuffer::encode(char32_t c, std::uint8_t& out) {
    if (c < 0x80) {
        out = static_cast<std::uint8_t>(c);
        return true;
    }
    // The count check also keeps a null table_ from being read.
    if (table_used_ > 0 && table_[table_hit_] == c) {
        out = static_cast<std::uint8_t>(0x80 + table_hit_);
        return true;
    }
    for (std::size_t k = 0; k < table_used_; ++k) {
        if (table_[k] == c) {
            table_hit_ = k;
            out = static_cast<std::uint8_t>(0x80 + k);
            return true;
        }
    }
    if (table_used_ == kTableSize) return false;
    if (!table_) table_ = std::make_unique<char32_t[]>(kTableSize);
    // Entries are numbered in order of first use, so the third distinct character gets index 2 and
    // byte 0x82.
    table_hit_ = table_used_++;
    table_[table_hit_] = c;
    out = static_cast<std::uint8_t>(0x80 + table_hit_);
    return true;
}

void CharBuffer::widen() {
    auto grown = std::make_unique_for_overwrite<char32_t[]>(static_cast<std::size_t>(capacity_));
    // The view decodes through the old bytes and table, so both must stay until the loops are
    // done.
    const CharView v = view();
    for (std::uint64_t i = 0; i < gap_begin_; ++i) grown[i] = v[i];
    // Text after the gap shifts by the gap's length: with a gap of 3 to 7, character 3 goes to
    // element 7.
    for (std::uint64_t i = gap_begin_; i < size(); ++i) grown[i + (gap_end_ - gap_begin_)] = v[i];
    narrow_.reset();
    wide_ = std::move(grown);
    table_.reset();
    table_used_ = table_hit_ = 0;
}

void CharBuffer::move_gap(std::uint64_t pos) {
    std::uint8_t* s = bytes();
    const std::uint64_t w = width();
    if (pos < gap_begin_) {
        // The text [pos, gap_begin) moves to the end of the gap.
        const std::uint64_t n = gap_begin_ - pos;
        // Source and target overlap when the gap is shorter than n, hence memmove. Moving a gap of
        // 4 to 6 to position 1 shifts [1, 4) to [3, 6) and leaves the gap at 1 to 3.
        std::memmove(s + (gap_end_ - n) * w, s + pos * w, n * w);
        gap_end_ -= n;
        gap_begin_ = pos;
    } else if (pos > gap_begin_) {
        // The text after the gap up to `pos` moves to its start.
        const std::uint64_t n = pos - gap_begin_;
        std::memmove(s + gap_begin_ * w, s + gap_end_ * w, n * w);
        gap_begin_ += n;
        gap_end_ += n;
    }
}

void CharBuffer::ensure_gap(std::uint64_t needed) {
    const std::uint64_t gap = gap_end_ - gap_begin_;
    if (gap >= needed) return;
    const std::uint64_t length = size();
    // Growing with the text keeps reallocations rare over many small inserts. A length of 10000
    // needing 10 gets a gap of 5010; a length of 100 gets 4096.
    const std::uint64_t new_gap = std::max<std::uint64_t>(needed + length / 2, 4096);
    const std::uint64_t new_capacity = length + new_gap;
    const std::uint64_t w = width();
    std::unique_ptr<std::uint8_t[]> narrow;
    std::unique_ptr<char32_t[]> wide;
    std::uint8_t* to = nullptr;
    if (wide_) {
        wide = std::make_unique_for_overwrite<char32_t[]>(static_cast<std::size_t>(new_capacity));
        to = reinterpret_cast<std::uint8_t*>(wide.get());
    } else {
        narrow = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(new_capacity));
        to = narrow.get();
    }
    if (capacity_ > 0) {
        std::memcpy(to, bytes(), gap_begin_ * w);
        // The tail goes to the very end of the new store, keeping its distance from the end.
        std::memcpy(to + (gap_begin_ + new_gap) * w, bytes() + gap_end_ * w, (capacity_ - gap_end_) * w);
    }
    narrow_ = std::move(narrow);
    wide_ = std::move(wide);
    capacity_ = new_capacity;
    gap_end_ = gap_begin_ + new_gap;
}

void CharBuffer::append(std::span<const char32_t> chars) { replace(size(), size(), chars); }

// `with` must not point into this buffer's own store, which can be shifted or freed before `with`
// is read.
void CharBuffer::replace(std::uint64_t start, std::uint64_t end, std::span<const char32_t> with) {
    end = std::min(end, size());
    start = std::min(start, end);
    // With a gap of 5 to 9, replacing [3, 8) moves its end to 12 and then its start to 3, without
    // copying any text.
    if (start < gap_begin_ && gap_begin_ < end) {
        // The gap is inside the range: widen it over the range.
        gap_end_ += end - gap_begin_;
    } else {
        // Puts the range directly before the gap, so pulling gap_begin_ back to start removes it.
        move_gap(end);
    }
    gap_begin_ = start;  // the removed characters join the gap
    ensure_gap(with.size());
    std::size_t j = 0;
    if (!wide_) {
        std::uint8_t* s = narrow_.get() + gap_begin_;
        for (; j < with.size(); ++j)
            if (!encode(with[j], s[j])) break;
        // The j characters already encoded must count as text before widen runs, or it would not
        // carry them over.
        gap_begin_ += j;
        if (j == with.size()) return;
        widen();  // more distinct characters than the table holds
    }
    std::copy(with.begin() + static_cast<std::ptrdiff_t>(j), with.end(), wide_.get() + gap_begin_);
    gap_begin_ += with.size() - j;
}

bool operator==(const CharBuffer& a, const CharBuffer& b) {
    // Compares decoded characters, so gap position and element width do not matter. Sizes go first
    // because std::equal takes no end for b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace vandrel::editor
