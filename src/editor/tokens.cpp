#include "editor/tokens.h"

#include <algorithm>
#include <cstring>
#include <new>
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
    resize_store(tokens.size() + spare_for(tokens.size()));
    all_wide_ = !tokens.empty() && static_cast<std::int64_t>(tokens.back().end.value) >= kPositionLimit;
    for (std::size_t i = 0; i < tokens.size(); ++i) store_[i] = pack(tokens[i], i, 0);
    gap_begin_ = gap_end_ = end_ = tokens.size();
}

TokenList::TokenList(const TokenList& other) { *this = other; }

TokenList::TokenList(TokenList&& other) noexcept { *this = std::move(other); }

TokenList& TokenList::operator=(const TokenList& other) {
    if (this == &other) return *this;
    store_.reset();
    capacity_ = gap_begin_ = gap_end_ = end_ = 0;
    resize_store(other.capacity_);
    gap_begin_ = other.gap_begin_;
    gap_end_ = other.gap_end_;
    end_ = other.end_;
    back_shift_ = other.back_shift_;
    wide_ = other.wide_;
    wide_free_ = other.wide_free_;
    all_wide_ = other.all_wide_;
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
    wide_ = std::move(other.wide_);
    wide_free_ = std::move(other.wide_free_);
    all_wide_ = std::exchange(other.all_wide_, false);
    other.wide_.clear();
    other.wide_free_.clear();
    return *this;
}

Token TokenList::wide_token(const Packed& p, std::size_t index, std::uint64_t shift) const {
    const Wide& w = wide_[p.pair];
    Token t;
    if (w.has_partner) t.partner = static_cast<std::uint32_t>(static_cast<std::int64_t>(index) + w.partner);
    t.start = CharPos{w.start + shift};
    t.end = t.start + CharCount{w.length};
    t.depth = w.depth;
    t.mismatch = w.mismatch;
    t.cls = w.cls;
    t.kind = static_cast<TokenKind>((p.info >> kKindShift) & 31u);
    return t;
}

TokenList::Packed TokenList::pack(const Token& t, std::size_t index, std::uint64_t shift) {
    Packed p{};
    const std::uint64_t start = t.start.value - shift;
    const std::uint64_t length = (t.end - t.start).value;
    const std::int64_t partner =
        t.partner ? static_cast<std::int64_t>(*t.partner) - static_cast<std::int64_t>(index) : 0;
    const auto at = static_cast<std::int64_t>(t.start.value);
    const bool fits = !all_wide_ && length < 0x10000u && at >= -kPositionLimit &&
                      at + static_cast<std::int64_t>(length) < kPositionLimit &&
                      (!t.partner || (partner != 0 && partner >= -kPartnerLimit && partner < kPartnerLimit));
    p.info = (static_cast<std::uint32_t>(t.kind) & 31u) << kKindShift;
    if (fits) {
        const auto bits = static_cast<std::uint32_t>(partner) & 0xFFFFFu;
        p.start = static_cast<std::uint32_t>(start);
        p.info |= static_cast<std::uint32_t>(length) | (static_cast<std::uint32_t>(t.cls) & 31u) << kClassShift |
                  static_cast<std::uint32_t>(t.mismatch) << kMismatchShift | (bits >> 16) << 28;
        p.pair = t.depth | (bits & 0xFFFFu) << 16;
        return p;
    }
    Wide w{start, length, partner, t.partner.has_value(), t.depth, t.mismatch, t.cls};
    p.info |= kWideBit;
    if (!wide_free_.empty()) {
        p.pair = wide_free_.back();
        wide_free_.pop_back();
        wide_[p.pair] = w;
    } else {
        p.pair = static_cast<std::uint32_t>(wide_.size());
        wide_.push_back(w);
    }
    return p;
}

void TokenList::release(std::size_t from, std::size_t to) {
    if (wide_.size() == wide_free_.size()) return;  // none in use
    for (std::size_t j = from; j < to; ++j)
        if (store_[j].info & kWideBit) wide_free_.push_back(store_[j].pair);
    if (wide_free_.size() == wide_.size()) {
        wide_.clear();
        wide_free_.clear();
    }
}

void TokenList::widen_all() {
    all_wide_ = true;
    for (std::size_t i = 0; i < size(); ++i) {
        const Token t = (*this)[i];
        const bool after = i >= gap_begin_;
        Packed& p = store_[after ? i + gap() : i];
        if (!(p.info & kWideBit)) p = pack(t, i, after ? back_shift_ : 0);
    }
}

std::vector<Token> TokenList::to_vector() const {
    std::vector<Token> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return out;
}

void TokenList::set(std::size_t i, const Token& t) {
    const bool after = i >= gap_begin_;
    const std::size_t slot = after ? i + gap() : i;
    release(slot, slot + 1);
    store_[slot] = pack(t, i, after ? back_shift_ : 0);
}

void TokenList::reserve(std::size_t count) {
    move_gap(size());
    if (count > size()) ensure_gap(count - size());
}

void TokenList::shrink_to_fit() {
    move_gap(size());
    const std::size_t target = size() + spare_for(size());
    if (capacity_ <= target) return;
    resize_store(target);
    gap_end_ = end_ = target;
}

void TokenList::resize_store(std::size_t count) {
    // Never zero bytes: realloc's answer to that is the platform's choice.
    void* grown = std::realloc(store_.get(), std::max<std::size_t>(count, 1) * sizeof(Packed));
    if (!grown) throw std::bad_alloc();
    (void)store_.release();
    store_.reset(static_cast<Packed*>(grown));
    capacity_ = count;
}

void TokenList::move_gap(std::size_t pos) {
    Packed* s = store_.get();
    if (gap() == 0 && back_shift_ == 0) {
        gap_begin_ = gap_end_ = pos;  // nothing to move and nothing to adjust
        return;
    }
    // Positions of the records that cross the gap gain or lose the shift.
    auto adjust = [&](std::size_t from, std::size_t to, std::uint64_t by) {
        if (by == 0) return;
        for (std::size_t j = from; j < to; ++j) {
            if (s[j].info & kWideBit) wide_[s[j].pair].start += by;
            else s[j].start += static_cast<std::uint32_t>(by);
        }
    };
    if (pos < gap_begin_) {
        // Tokens [pos, gap_begin) go behind the gap and take the shift off.
        const std::size_t n = gap_begin_ - pos;
        std::memmove(s + gap_end_ - n, s + pos, n * sizeof(Packed));
        gap_begin_ -= n;
        gap_end_ -= n;
        adjust(gap_end_, gap_end_ + n, 0 - back_shift_);
    } else if (pos > gap_begin_) {
        // Tokens after the gap up to `pos` come before it with the shift applied.
        const std::size_t n = pos - gap_begin_;
        std::memmove(s + gap_begin_, s + gap_end_, n * sizeof(Packed));
        adjust(gap_begin_, gap_begin_ + n, back_shift_);
        gap_begin_ += n;
        gap_end_ += n;
    }
}

void TokenList::ensure_gap(std::size_t needed) {
    if (gap() >= needed) return;
    Packed* s = store_.get();
    if (capacity_ - end_ >= needed - gap()) {
        // The tokens after the gap move into the spare room; the gap takes all of it.
        const std::size_t grow = capacity_ - end_;
        std::memmove(s + gap_end_ + grow, s + gap_end_, (end_ - gap_end_) * sizeof(Packed));
        gap_end_ += grow;
        end_ = capacity_;
        return;
    }
    const std::size_t length = size();
    const std::size_t new_gap = needed + spare_for(length);
    const std::size_t back = end_ - gap_end_;
    resize_store(length + new_gap);
    s = store_.get();
    std::memmove(s + gap_begin_ + new_gap, s + gap_end_, back * sizeof(Packed));
    end_ = capacity_;
    gap_end_ = gap_begin_ + new_gap;
}

void TokenList::splice(std::size_t from, std::size_t to, std::span<const Token> with, std::int64_t delta) {
    to = std::min(to, size());
    from = std::min(from, to);
    if (!all_wide_) {
        // The end of the last token after the splice: once past 2 Gi chars,
        // the 32-bit positions no longer hold it.
        const std::uint64_t last_end = to < size()       ? (*this)[size() - 1].end.value + static_cast<std::uint64_t>(delta)
                                       : !with.empty()   ? with.back().end.value
                                       : from > 0        ? (*this)[from - 1].end.value
                                                         : 0;
        if (static_cast<std::int64_t>(last_end) >= kPositionLimit) widen_all();
    }
    if (from < gap_begin_ && gap_begin_ < to) {
        release(from, gap_begin_);
        release(gap_end_, gap_end_ + (to - gap_begin_));
        gap_end_ += to - gap_begin_;  // the gap is inside the range: widen it over the range
    } else {
        move_gap(to);
        release(from, to);
    }
    gap_begin_ = from;  // the replaced tokens join the gap
    back_shift_ += static_cast<std::uint64_t>(delta);
    ensure_gap(with.size());
    for (std::size_t j = 0; j < with.size(); ++j) store_[gap_begin_ + j] = pack(with[j], from + j, 0);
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
