#include "editor/tokens.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vandrel::editor {

namespace {

// Room made when the gap runs out: the next edits grow into it.
std::size_t spare_for(std::size_t count) { return std::max<std::size_t>(count / 32, 1024); }

}  // namespace

// A fresh list has an empty gap and its spare room after the tokens: until
// an edit adds tokens, moving an empty gap over tokens that have no shift yet
// costs nothing, so the first edits after a whole-text lex do not move half
// the list wherever they land.
TokenList::TokenList(std::span<const Token> tokens) {
    capacity_ = tokens.size() + spare_for(tokens.size());
    store_ = std::make_unique_for_overwrite<Stored[]>(capacity_);
    for (std::size_t i = 0; i < tokens.size(); ++i) store_[i] = stored(tokens[i], i, 0);
    gap_begin_ = gap_end_ = end_ = tokens.size();
}

TokenList::TokenList(const TokenList& other) { *this = other; }

TokenList::TokenList(TokenList&& other) noexcept { *this = std::move(other); }

TokenList& TokenList::operator=(const TokenList& other) {
    if (this == &other) return *this;
    capacity_ = other.capacity_;
    gap_begin_ = other.gap_begin_;
    gap_end_ = other.gap_end_;
    end_ = other.end_;
    back_shift_ = other.back_shift_;
    store_ = std::make_unique_for_overwrite<Stored[]>(capacity_);
    std::copy(other.store_.get(), other.store_.get() + gap_begin_, store_.get());
    std::copy(other.store_.get() + gap_end_, other.store_.get() + end_, store_.get() + gap_end_);
    return *this;
}

TokenList& TokenList::operator=(TokenList&& other) noexcept {
    store_ = std::move(other.store_);
    capacity_ = std::exchange(other.capacity_, 0);
    gap_begin_ = std::exchange(other.gap_begin_, 0);
    gap_end_ = std::exchange(other.gap_end_, 0);
    end_ = std::exchange(other.end_, 0);
    back_shift_ = std::exchange(other.back_shift_, 0);
    return *this;
}

std::vector<Token> TokenList::to_vector() const {
    std::vector<Token> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return out;
}

void TokenList::move_gap(std::size_t pos) {
    Stored* s = store_.get();
    if (gap() == 0 && back_shift_ == 0) {
        gap_begin_ = gap_end_ = pos;  // nothing to move and nothing to adjust
        return;
    }
    if (pos < gap_begin_) {
        // Tokens [pos, gap_begin) go behind the gap and take the shift off.
        const std::size_t n = gap_begin_ - pos;
        std::memmove(s + gap_end_ - n, s + pos, n * sizeof(Stored));
        gap_begin_ -= n;
        gap_end_ -= n;
        if (back_shift_ != 0)
            for (std::size_t j = gap_end_; j < gap_end_ + n; ++j) s[j].start -= back_shift_;
    } else if (pos > gap_begin_) {
        // Tokens after the gap up to `pos` come before it with the shift applied.
        const std::size_t n = pos - gap_begin_;
        std::memmove(s + gap_begin_, s + gap_end_, n * sizeof(Stored));
        if (back_shift_ != 0)
            for (std::size_t j = gap_begin_; j < gap_begin_ + n; ++j) s[j].start += back_shift_;
        gap_begin_ += n;
        gap_end_ += n;
    }
}

void TokenList::ensure_gap(std::size_t needed) {
    if (gap() >= needed) return;
    Stored* s = store_.get();
    if (capacity_ - end_ >= needed - gap()) {
        // The tokens after the gap move into the spare room; the gap takes all of it.
        const std::size_t grow = capacity_ - end_;
        std::memmove(s + gap_end_ + grow, s + gap_end_, (end_ - gap_end_) * sizeof(Stored));
        gap_end_ += grow;
        end_ = capacity_;
        return;
    }
    const std::size_t length = size();
    const std::size_t new_gap = needed + spare_for(length);
    auto grown = std::make_unique_for_overwrite<Stored[]>(length + new_gap);
    std::copy(s, s + gap_begin_, grown.get());
    std::copy(s + gap_end_, s + end_, grown.get() + gap_begin_ + new_gap);
    store_ = std::move(grown);
    capacity_ = end_ = length + new_gap;
    gap_end_ = gap_begin_ + new_gap;
}

void TokenList::splice(std::size_t from, std::size_t to, std::span<const Token> with, std::int64_t delta) {
    to = std::min(to, size());
    from = std::min(from, to);
    if (from < gap_begin_ && gap_begin_ < to) {
        gap_end_ += to - gap_begin_;  // the gap is inside the range: widen it over the range
    } else {
        move_gap(to);
    }
    gap_begin_ = from;  // the replaced tokens join the gap
    back_shift_ += static_cast<std::uint64_t>(delta);
    ensure_gap(with.size());
    for (std::size_t j = 0; j < with.size(); ++j) store_[gap_begin_ + j] = stored(with[j], from + j, 0);
    gap_begin_ += with.size();
}

bool operator==(const TokenList& a, const TokenList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool operator==(const TokenList& a, const std::vector<Token>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace vandrel::editor
