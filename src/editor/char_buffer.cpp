#include "editor/char_buffer.h"

#include <algorithm>
#include <utility>

namespace vandrel::editor {

std::u32string CharView::substr(std::uint64_t from, std::uint64_t to) const {
    to = std::min(to, size_);
    from = std::min(from, to);
    std::u32string out;
    out.reserve(static_cast<std::size_t>(to - from));
    if (from < front_len_) out.append(front_ + from, front_ + std::min(to, front_len_));
    if (to > front_len_) out.append(back_ + (std::max(from, front_len_) - front_len_), back_ + (to - front_len_));
    return out;
}

CharBuffer::CharBuffer(const CharBuffer& other) { *this = other; }

CharBuffer::CharBuffer(CharBuffer&& other) noexcept { *this = std::move(other); }

CharBuffer& CharBuffer::operator=(const CharBuffer& other) {
    if (this == &other) return *this;
    const CharView v = other.view();
    reset(v.size() + (other.gap_end_ - other.gap_begin_));
    append(v.front());
    append(v.back());
    return *this;
}

CharBuffer& CharBuffer::operator=(CharBuffer&& other) noexcept {
    store_ = std::move(other.store_);
    capacity_ = std::exchange(other.capacity_, 0);
    gap_begin_ = std::exchange(other.gap_begin_, 0);
    gap_end_ = std::exchange(other.gap_end_, 0);
    return *this;
}

void CharBuffer::reset(std::uint64_t capacity) {
    store_.reset();
    store_ = std::make_unique_for_overwrite<char32_t[]>(static_cast<std::size_t>(capacity));
    capacity_ = capacity;
    gap_begin_ = 0;
    gap_end_ = capacity;
}

void CharBuffer::move_gap(std::uint64_t pos) {
    char32_t* s = store_.get();
    if (pos < gap_begin_) {
        // The text [pos, gap_begin) moves to the end of the gap.
        std::move_backward(s + pos, s + gap_begin_, s + gap_end_);
        gap_end_ -= gap_begin_ - pos;
        gap_begin_ = pos;
    } else if (pos > gap_begin_) {
        // The text after the gap up to `pos` moves to its start.
        const std::uint64_t n = pos - gap_begin_;
        std::move(s + gap_end_, s + gap_end_ + n, s + gap_begin_);
        gap_begin_ += n;
        gap_end_ += n;
    }
}

void CharBuffer::ensure_gap(std::uint64_t needed) {
    const std::uint64_t gap = gap_end_ - gap_begin_;
    if (gap >= needed) return;
    const std::uint64_t length = size();
    const std::uint64_t new_gap = std::max<std::uint64_t>(needed + length / 2, 4096);
    auto grown = std::make_unique_for_overwrite<char32_t[]>(static_cast<std::size_t>(length + new_gap));
    std::copy(store_.get(), store_.get() + gap_begin_, grown.get());
    std::copy(store_.get() + gap_end_, store_.get() + capacity_, grown.get() + gap_begin_ + new_gap);
    store_ = std::move(grown);
    capacity_ = length + new_gap;
    gap_end_ = gap_begin_ + new_gap;
}

void CharBuffer::append(std::span<const char32_t> chars) { replace(size(), size(), chars); }

void CharBuffer::replace(std::uint64_t start, std::uint64_t end, std::span<const char32_t> with) {
    end = std::min(end, size());
    start = std::min(start, end);
    if (start < gap_begin_ && gap_begin_ < end) {
        // The gap is inside the range: widen it over the range.
        gap_end_ += end - gap_begin_;
    } else {
        move_gap(end);
    }
    gap_begin_ = start;  // the removed characters join the gap
    ensure_gap(with.size());
    std::copy(with.begin(), with.end(), store_.get() + gap_begin_);
    gap_begin_ += with.size();
}

bool operator==(const CharBuffer& a, const CharBuffer& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace vandrel::editor
