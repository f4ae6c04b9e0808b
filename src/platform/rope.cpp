#include "platform/rope.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/utf8_text.h"

// [SECTION] UTF-8
// [SECTION] Leaf scans
// [SECTION] Nodes
// [SECTION] Rope

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] UTF-8
// ---------------------------------------------------------------------------

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the sequence at `i`, advancing past it; an invalid sequence yields
// U+FFFD and advances past its maximal invalid prefix (at least one byte).
inline char32_t decode_one(const unsigned char* s, std::size_t n, std::size_t& i) {
    const utf8::Sequence seq = utf8::sequence_at(std::string_view(reinterpret_cast<const char*>(s), n), i);
    i += seq.length;
    return seq.valid ? seq.value : kReplacement;
}

// Appends decoded characters of utf8[i..] to `out` until `out` holds `limit`
// characters or the input ends; returns the new input position.
std::size_t decode_into(std::string_view utf8, std::size_t i, std::u32string& out, std::size_t limit) {
    auto s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size();
    while (i < n && out.size() < limit) {
        // ASCII runs are the common case: copy eight at a time.
        while (i + 8 <= n && out.size() + 8 <= limit) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull) break;
            for (int k = 0; k < 8; ++k) out.push_back(s[i + k]);
            i += 8;
        }
        if (i < n && out.size() < limit) out.push_back(decode_one(s, n, i));
    }
    return i;
}

}  // namespace

std::u32string decode_utf8_lossy(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    decode_into(utf8, 0, out, static_cast<std::size_t>(-1));
    return out;
}

void append_utf8(std::string& out, char32_t c) { utf8::append(out, c); }

std::string encode_utf8(std::u32string_view text) { return utf8::encode(text); }

std::size_t utf8_char_count(std::string_view utf8) {
    auto s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size(), count = 0;
    for (std::size_t i = 0; i < n; ++count) {
        if (s[i] < 0x80) ++i;
        else decode_one(s, n, i);
    }
    return count;
}

ByteOffset utf8_byte_of_char(std::string_view utf8, CharPos char_index) {
    auto s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size(), i = 0;
    for (std::uint64_t k = 0; k < char_index.value && i < n; ++k) decode_one(s, n, i);
    return ByteOffset{i};
}

CharPos utf8_char_of_byte(std::string_view utf8, ByteOffset offset) {
    auto s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size(), end = std::min(offset.value, n), i = 0;
    std::uint64_t count = 0;
    while (i < end) {
        decode_one(s, n, i);
        ++count;
    }
    return CharPos{count};
}

// ---------------------------------------------------------------------------
// [SECTION] Leaf scans
// ---------------------------------------------------------------------------

namespace rope_detail {

// Counts of a stretch of text taken on its own: a CR at its very end counts
// as a lone CR; when the next stretch starts with an LF, combine() takes the
// pair back to one break.
struct Summary {
    std::uint64_t chars = 0;
    std::uint64_t breaks = 0;
    bool first_lf = false;
    bool last_cr = false;
};

inline Summary combine(const Summary& a, const Summary& b) {
    if (a.chars == 0) return b;
    if (b.chars == 0) return a;
    return {a.chars + b.chars, a.breaks + b.breaks - ((a.last_cr && b.first_lf) ? 1 : 0), a.first_lf, b.last_cr};
}

// The leaves hold valid UTF-8 only, so every scan below works on bytes: a
// character starts at every byte that is not a continuation byte, and a
// line break ends at LF, VT, FF, a CR not followed by LF (inside the leaf),
// and at the last byte of NEL (C2 85), LS (E2 80 A8) and PS (E2 80 A9).
// Scans go 64 bytes at a time with one bit per byte. A leaf's array has
// kBlock + 1 bytes of slack after its capacity, so a block (and the block one
// byte later) may always be loaded whole; bits past the length are cleared.
constexpr std::size_t kBlock = 64;

inline std::uint64_t low_bits(std::size_t k) { return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1; }

#if defined(__SSE2__)
inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline std::uint64_t bits_of(__m128i m) { return static_cast<std::uint64_t>(_mm_movemask_epi8(m)) & 0xFFFF; }
#endif

// Character starts among p[i..i+64), i < n.
inline std::uint64_t starts_mask(const unsigned char* p, std::size_t i, std::size_t n) {
    std::uint64_t cont = 0;
#if defined(__SSE2__)
    // Continuation bytes are 0x80..0xBF: below -64 as signed bytes.
    const __m128i limit = _mm_set1_epi8(-64);
    for (std::size_t k = 0; k < kBlock; k += 16) cont |= bits_of(_mm_cmplt_epi8(load(p + i + k), limit)) << k;
#else
    for (std::size_t k = 0; k < kBlock; ++k) cont |= static_cast<std::uint64_t>((p[i + k] & 0xC0) == 0x80) << k;
#endif
    return ~cont & low_bits(n - i);
}

// Break ends among p[i..i+64), i < n. A CR that is the leaf's last byte
// counts (the next leaf decides, through combine()).
inline std::uint64_t ends_mask(const unsigned char* p, std::size_t i, std::size_t n) {
    std::uint64_t ends = 0, wide = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), two = _mm_set1_epi8(2);
    const __m128i nel = _mm_set1_epi8(static_cast<char>(0x85)), fe = _mm_set1_epi8(static_cast<char>(0xFE)),
                  ls = _mm_set1_epi8(static_cast<char>(0xA8));
    for (std::size_t k = 0; k < kBlock; k += 16) {
        const __m128i v = load(p + i + k);
        const __m128i t = _mm_sub_epi8(v, lf);
        const __m128i lf_to_ff = _mm_cmpeq_epi8(_mm_min_epu8(t, two), t);
        const __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(load(p + i + k + 1), lf), _mm_cmpeq_epi8(v, cr));
        ends |= bits_of(_mm_or_si128(lf_to_ff, lone_cr)) << k;
        // Last bytes NEL, LS and PS may end with.
        wide |= bits_of(_mm_or_si128(_mm_cmpeq_epi8(v, nel), _mm_cmpeq_epi8(_mm_and_si128(v, fe), ls))) << k;
    }
#else
    for (std::size_t k = 0; k < kBlock; ++k) {
        const unsigned char c = p[i + k];
        const bool end = c - '\n' <= 2u || (c == '\r' && p[i + k + 1] != '\n');
        ends |= static_cast<std::uint64_t>(end) << k;
        wide |= static_cast<std::uint64_t>(c == 0x85 || c == 0xA8 || c == 0xA9) << k;
    }
#endif
    // What lies past the leaf's last byte is not text.
    if (n - i <= kBlock && p[n - 1] == '\r') ends |= std::uint64_t{1} << (n - 1 - i);
    const std::uint64_t valid = low_bits(n - i);
    for (std::uint64_t bits = wide & valid; bits; bits &= bits - 1) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(bits));
        const unsigned char c = p[at];
        if ((c == 0x85 && at >= 1 && p[at - 1] == 0xC2) ||
            (c != 0x85 && at >= 2 && p[at - 1] == 0x80 && p[at - 2] == 0xE2))
            ends |= std::uint64_t{1} << (at - i);
    }
    return ends & valid;
}

// Without -mpopcnt __builtin_popcountll is a library call; the bit-parallel
// sum takes a dozen instructions.
inline std::uint64_t popcount(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (x * 0x0101010101010101ull) >> 56;
}

// The position of the (r+1)-th set bit of `bits` (r < popcount).
inline std::size_t select_bit(std::uint64_t bits, std::size_t r) {
    for (std::size_t base = 0; base < 64; base += 16) {
        std::uint64_t part = (bits >> base) & 0xFFFF;
        const std::size_t c = static_cast<std::size_t>(popcount(part));
        if (r < c) {
            for (; r > 0; --r) part &= part - 1;
            return base + static_cast<std::size_t>(__builtin_ctzll(part));
        }
        r -= c;
    }
    return 64;
}

// Character starts and break ends in p[from..to) of a leaf of n bytes.
inline std::uint64_t starts_in(const unsigned char* p, std::size_t n, std::size_t from, std::size_t to) {
    std::uint64_t count = 0;
    for (std::size_t i = from - from % kBlock; i < to; i += kBlock)
        count += popcount(starts_mask(p, i, n) & ~low_bits(from > i ? from - i : 0) & low_bits(to - i));
    return count;
}
inline std::uint64_t ends_in(const unsigned char* p, std::size_t n, std::size_t from, std::size_t to) {
    std::uint64_t count = 0;
    for (std::size_t i = from - from % kBlock; i < to; i += kBlock)
        count += popcount(ends_mask(p, i, n) & ~low_bits(from > i ? from - i : 0) & low_bits(to - i));
    return count;
}

inline Summary leaf_summary(const unsigned char* p, std::size_t n) {
    Summary s;
    s.chars = starts_in(p, n, 0, n);
    s.breaks = ends_in(p, n, 0, n);
    if (n > 0) {
        s.first_lf = p[0] == '\n';
        s.last_cr = p[n - 1] == '\r';
    }
    return s;
}

// Byte where character k starts; n when k is at or past the end. `chars`
// is the leaf's character count: a leaf of ASCII needs no scan.
inline std::size_t byte_of_char(const unsigned char* p, std::size_t n, std::uint64_t chars, std::uint64_t k) {
    if (k >= chars) return n;
    if (chars == n) return static_cast<std::size_t>(k);
    for (std::size_t i = 0; i < n; i += kBlock) {
        const std::uint64_t starts = starts_mask(p, i, n);
        const std::uint64_t c = popcount(starts);
        if (k < c) return i + select_bit(starts, static_cast<std::size_t>(k));
        k -= c;
    }
    return n;
}

// Break ends before character k, in one pass.
inline std::uint64_t breaks_before_char(const unsigned char* p, std::size_t n, std::uint64_t chars, std::uint64_t k) {
    std::uint64_t count = 0;
    const bool ascii = chars == n;
    for (std::size_t i = 0; i < n; i += kBlock) {
        std::size_t cut = kBlock;  // bytes of this block before character k
        if (ascii) {
            if (k < kBlock) cut = static_cast<std::size_t>(k);
            k -= std::min<std::uint64_t>(k, kBlock);
        } else {
            const std::uint64_t starts = starts_mask(p, i, n);
            const std::uint64_t c = popcount(starts);
            if (k < c) cut = select_bit(starts, static_cast<std::size_t>(k));
            k -= std::min(k, c);
        }
        count += popcount(ends_mask(p, i, n) & low_bits(cut));
        if (cut < kBlock) break;
    }
    return count;
}

// Characters before the byte just after the r-th (r >= 1) break end at or
// after byte `from`; all characters when there are fewer.
inline std::uint64_t char_after_nth_break(const unsigned char* p, std::size_t n, std::uint64_t chars, std::size_t from,
                                          std::uint64_t r) {
    const bool ascii = chars == n;
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < n; i += kBlock) {
        std::uint64_t ends = ends_mask(p, i, n);
        if (from > i) ends &= ~low_bits(from - i);
        const std::uint64_t c = popcount(ends);
        if (r <= c) {
            const std::size_t b = select_bit(ends, static_cast<std::size_t>(r - 1)) + 1;
            return before + (ascii ? b : popcount(starts_mask(p, i, n) & low_bits(b)));
        }
        r -= c;
        before += ascii ? std::min(kBlock, n - i) : popcount(starts_mask(p, i, n));
    }
    return chars;
}

// Appends the characters of valid UTF-8 to `out`.
template <class Out>
inline void decode_valid(const unsigned char* p, std::size_t n, Out& out) {
    std::string_view s(reinterpret_cast<const char*>(p), n);
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out.push_back(p[i++]);
            continue;
        }
        const utf8::Sequence seq = utf8::sequence_at(s, i);
        out.push_back(seq.valid ? seq.value : kReplacement);
        i += seq.length;
    }
}

// The length of the valid UTF-8 prefix of s (ASCII blocks skipped 16 at a time).
inline std::size_t valid_prefix(std::string_view s) {
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
#if defined(__SSE2__)
        while (i + 16 <= n && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) == 0)
            i += 16;
        if (i >= n) break;
#endif
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const utf8::Sequence seq = utf8::sequence_at(s, i);
        if (!seq.valid) return i;
        i += seq.length;
    }
    return n;
}

}  // namespace rope_detail

using rope_detail::Summary;

// ---------------------------------------------------------------------------
// [SECTION] Nodes
// ---------------------------------------------------------------------------

constexpr std::size_t kFanout = 32;  // children of an inner node
constexpr std::size_t kMinFanout = kFanout / 4;

// Nodes are shared between copies of a rope and only ever changed by a rope
// that holds the one reference: a copy costs one count, and a later edit
// copies the nodes on its path. Copies may live on other threads (a
// request's text is made on a writer thread), so the count is atomic.
struct Rope::Node {
    bool leaf = true;
    std::atomic<std::uint32_t> refs{1};
};

namespace {

using Node = Rope::Node;

struct Leaf : Node {
    std::uint16_t len = 0;
    unsigned char data[kRopeLeafBytes + rope_detail::kBlock + 1];  // slack for whole-block loads
};

// Per child: its characters, its line breaks and its edge flags, kept in
// separate arrays so a descent scans one array of counts.
struct Inner : Node {
    std::uint32_t n = 0;
    std::uint64_t chars[kFanout];
    std::uint64_t breaks[kFanout];
    std::uint8_t flags[kFanout];  // bit 0: starts with LF; bit 1: ends with CR
    Node* kids[kFanout];
};

// Asks for a whole node (about 1 KB either kind) at once: a descent is a
// chain of cache misses, and the scan of a node reads most of it, so its
// lines arrive in parallel instead of one after another.
inline void prefetch_node(const Node* t) {
    const char* p = reinterpret_cast<const char*>(t);
    for (std::size_t k = 0; k < 1024; k += 64) __builtin_prefetch(p + k);
}

inline Leaf* as_leaf(Node* t) { return static_cast<Leaf*>(t); }
inline const Leaf* as_leaf(const Node* t) { return static_cast<const Leaf*>(t); }
inline Inner* as_inner(Node* t) { return static_cast<Inner*>(t); }
inline const Inner* as_inner(const Node* t) { return static_cast<const Inner*>(t); }

Leaf* new_leaf() {
    auto* l = new Leaf;
    l->leaf = true;
    return l;
}

Inner* new_inner() {
    auto* in = new Inner;
    in->leaf = false;
    return in;
}

inline Summary child_summary(const Inner* in, std::size_t i) {
    return {in->chars[i], in->breaks[i], (in->flags[i] & 1) != 0, (in->flags[i] & 2) != 0};
}

// An inner node's counts from its children's: sums, less one for every
// CR LF pair split between two neighbours.
Summary fold(const Inner* in) {
    Summary s;
    std::uint64_t seams = 0;
    for (std::size_t i = 0; i < in->n; ++i) {
        s.chars += in->chars[i];
        s.breaks += in->breaks[i];
    }
    for (std::size_t i = 1; i < in->n; ++i) seams += (in->flags[i - 1] >> 1) & in->flags[i] & 1;
    s.breaks -= seams;
    if (in->n > 0) {
        s.first_lf = (in->flags[0] & 1) != 0;
        s.last_cr = (in->flags[in->n - 1] & 2) != 0;
    }
    return s;
}

Summary summary_of(const Node* t) {
    if (t->leaf) return rope_detail::leaf_summary(as_leaf(t)->data, as_leaf(t)->len);
    return fold(as_inner(t));
}

inline void store(Inner* in, std::size_t i, const Summary& s) {
    in->chars[i] = s.chars;
    in->breaks[i] = s.breaks;
    in->flags[i] = static_cast<std::uint8_t>((s.first_lf ? 1 : 0) | (s.last_cr ? 2 : 0));
}

inline void set_child(Inner* in, std::size_t i, Node* kid) {
    in->kids[i] = kid;
    store(in, i, summary_of(kid));
}

inline void refresh_child(Inner* in, std::size_t i) { set_child(in, i, in->kids[i]); }

inline Node* retain(Node* t) {
    t->refs.fetch_add(1, std::memory_order_relaxed);
    return t;
}

// Drops one reference; the last one frees the node and drops its children's.
void free_tree(Node* t) {
    if (!t || t->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (!t->leaf) {
        Inner* in = as_inner(t);
        for (std::size_t i = 0; i < in->n; ++i) free_tree(in->kids[i]);
        delete in;
    } else {
        delete as_leaf(t);
    }
}

// Makes the node in `slot` one this rope alone holds, copying it (and
// sharing its children) when another copy holds it too; returns it.
Node* own(Node*& slot) {
    Node* t = slot;
    if (t->refs.load(std::memory_order_acquire) == 1) return t;
    Node* copy;
    if (t->leaf) {
        Leaf* l = new_leaf();
        l->len = as_leaf(t)->len;
        std::memcpy(l->data, as_leaf(t)->data, l->len);
        copy = l;
    } else {
        const Inner* src = as_inner(t);
        Inner* in = new_inner();
        in->n = src->n;
        for (std::size_t i = 0; i < src->n; ++i) {
            in->kids[i] = retain(src->kids[i]);
            in->chars[i] = src->chars[i];
            in->breaks[i] = src->breaks[i];
            in->flags[i] = src->flags[i];
        }
        copy = in;
    }
    free_tree(t);
    slot = copy;
    return copy;
}

// Groups nodes of one height into parents, as few as fit and evenly filled,
// until one node is left.
Node* build_up(std::vector<Node*> level) {
    if (level.empty()) return new_leaf();
    while (level.size() > 1) {
        std::size_t parents = (level.size() + kFanout - 1) / kFanout;
        std::vector<Node*> up;
        up.reserve(parents);
        std::size_t at = 0;
        for (std::size_t p = 0; p < parents; ++p) {
            std::size_t take = (level.size() - at) / (parents - p);
            Inner* in = new_inner();
            for (std::size_t k = 0; k < take; ++k) set_child(in, in->n++, level[at + k]);
            at += take;
            up.push_back(in);
        }
        level = std::move(up);
    }
    return level[0];
}

// Cuts valid UTF-8 into pieces of at most `max` bytes (about `fill` each),
// each ending on a character boundary, and calls f(offset, length).
template <class F>
void cut_pieces(const unsigned char* p, std::size_t n, std::size_t fill, std::size_t max, F&& f) {
    std::size_t at = 0;
    while (at < n) {
        std::size_t rest = n - at, take = rest;
        if (rest > max) {
            std::size_t pieces = (rest + fill - 1) / fill;
            take = std::min(max, (rest + pieces - 1) / pieces);
            std::size_t cut = at + take;
            while (cut > at && (p[cut] & 0xC0) == 0x80) --cut;
            if (cut == at) {  // a character wider than `take`: keep it whole
                cut = at + 1;
                while (cut < n && (p[cut] & 0xC0) == 0x80) ++cut;
            }
            take = cut - at;
        }
        f(at, take);
        at += take;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Rope
// ---------------------------------------------------------------------------

namespace {

RopeLimits clamp_limits(RopeLimits limits) {
    limits.max_chunk = std::clamp<std::size_t>(limits.max_chunk, 4, kRopeLeafBytes);
    return limits;
}

std::size_t leaf_min_for(const RopeLimits& limits) {
    std::size_t cap = limits.max_chunk / 2 > 4 ? limits.max_chunk / 2 - 4 : 1;
    return std::max<std::size_t>(1, std::min(limits.min_chunk, cap));
}

std::size_t fill_for(const RopeLimits& limits) { return limits.max_chunk - limits.max_chunk / 8; }

}  // namespace

Rope::Rope() : Rope(Limits{}) {}
Rope::Rope(Limits limits) : root_(new_leaf()), limits_(clamp_limits(limits)), leaf_min_(leaf_min_for(limits_)) {}
Rope::~Rope() { free_tree(root_); }
Rope::Rope(const Rope& other) : root_(retain(other.root_)), limits_(other.limits_), leaf_min_(other.leaf_min_) {}
Rope& Rope::operator=(const Rope& other) {
    if (this != &other) {
        Node* copy = retain(other.root_);
        free_tree(root_);
        root_ = copy;
        limits_ = other.limits_;
        leaf_min_ = other.leaf_min_;
    }
    return *this;
}
Rope::Rope(Rope&& other) noexcept : root_(other.root_), limits_(other.limits_), leaf_min_(other.leaf_min_) {
    other.root_ = new_leaf();
}
Rope& Rope::operator=(Rope&& other) noexcept {
    if (this != &other) {
        std::swap(root_, other.root_);
        std::swap(limits_, other.limits_);
        std::swap(leaf_min_, other.leaf_min_);
    }
    return *this;
}

Rope Rope::from_utf8(std::string_view utf8, Limits limits) {
    Rope rope(limits);
    std::string repaired;
    if (rope_detail::valid_prefix(utf8) != utf8.size()) {
        repaired = utf8::lossy(utf8);
        utf8 = repaired;
    }
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::vector<Node*> leaves;
    leaves.reserve(utf8.size() / fill_for(rope.limits_) + 1);
    cut_pieces(p, utf8.size(), fill_for(rope.limits_), rope.limits_.max_chunk, [&](std::size_t at, std::size_t len) {
        Leaf* l = new_leaf();
        l->len = static_cast<std::uint16_t>(len);
        std::memcpy(l->data, p + at, len);
        leaves.push_back(l);
    });
    if (!leaves.empty()) {
        free_tree(rope.root_);
        rope.root_ = build_up(std::move(leaves));
    }
    return rope;
}

Rope Rope::from_chars(std::u32string_view text, Limits limits) { return from_utf8(encode_utf8(text), limits); }

CharCount Rope::len_chars() const { return CharCount{summary_of(root_).chars}; }
std::size_t Rope::len_lines() const { return summary_of(root_).breaks + 1; }

namespace {

// Whether the CR at p[at - 1] (if any) ends a break when `next` follows it
// (-1: nothing follows).
inline int cr_end_bit(const unsigned char* p, std::size_t at, int next) {
    return at > 0 && p[at - 1] == '\r' && next != '\n' ? 1 : 0;
}

inline void leaf_edges(const Leaf* l, Summary& s) {
    s.first_lf = l->len > 0 && l->data[0] == '\n';
    s.last_cr = l->len > 0 && l->data[l->len - 1] == '\r';
}

// Inserts valid UTF-8 at character `pos` of the subtree; `sum` holds its
// counts before and after. New right siblings of `t` (from splits) go to
// `extras`. A leaf with room only moves bytes and counts the new ones.
void insert_at(Node*& slot, Summary& sum, std::uint64_t pos, std::string_view bytes, const RopeLimits& limits,
               std::vector<Node*>& extras) {
    Node* t = own(slot);
    if (t->leaf) {
        Leaf* l = as_leaf(t);
        const std::size_t at = rope_detail::byte_of_char(l->data, l->len, sum.chars, pos);
        const std::size_t m = bytes.size();
        if (l->len + m <= limits.max_chunk) {
            const int old_bit = cr_end_bit(l->data, at, at < l->len ? l->data[at] : -1);
            std::memmove(l->data + at + m, l->data + at, l->len - at);
            std::memcpy(l->data + at, bytes.data(), m);
            l->len = static_cast<std::uint16_t>(l->len + m);
            const int new_bit = cr_end_bit(l->data, at, l->data[at]);
            sum.chars += rope_detail::starts_in(l->data, l->len, at, at + m);
            sum.breaks = sum.breaks + rope_detail::ends_in(l->data, l->len, at, at + m) + new_bit - old_bit;
            leaf_edges(l, sum);
            return;
        }
        std::string all(reinterpret_cast<const char*>(l->data), at);
        all.append(bytes);
        all.append(reinterpret_cast<const char*>(l->data) + at, l->len - at);
        auto p = reinterpret_cast<const unsigned char*>(all.data());
        bool first = true;
        cut_pieces(p, all.size(), fill_for(limits), limits.max_chunk, [&](std::size_t off, std::size_t len) {
            Leaf* piece = first ? l : new_leaf();
            piece->len = static_cast<std::uint16_t>(len);
            std::memcpy(piece->data, p + off, len);
            if (!first) extras.push_back(piece);
            first = false;
        });
        sum = summary_of(l);
        return;
    }
    Inner* in = as_inner(t);
    std::size_t i = 0;
    std::uint64_t off = 0;
    while (i + 1 < in->n && pos > off + in->chars[i]) off += in->chars[i++];
    prefetch_node(in->kids[i]);
    std::vector<Node*> grown;
    Summary kid = child_summary(in, i);
    insert_at(in->kids[i], kid, pos - off, bytes, limits, grown);
    store(in, i, kid);
    if (!grown.empty()) {
        if (in->n + grown.size() <= kFanout) {
            std::size_t m = grown.size();
            for (std::size_t k = in->n; k-- > i + 1;) {
                in->kids[k + m] = in->kids[k];
                in->chars[k + m] = in->chars[k];
                in->breaks[k + m] = in->breaks[k];
                in->flags[k + m] = in->flags[k];
            }
            for (std::size_t k = 0; k < m; ++k) set_child(in, i + 1 + k, grown[k]);
            in->n += static_cast<std::uint32_t>(m);
        } else {
            // Too many children: this node keeps the first group, the rest
            // become new siblings, all evenly filled.
            std::vector<Node*> all(in->kids, in->kids + i + 1);
            all.insert(all.end(), grown.begin(), grown.end());
            all.insert(all.end(), in->kids + i + 1, in->kids + in->n);
            std::size_t groups = (all.size() + kFanout - 1) / kFanout, at = 0;
            for (std::size_t g = 0; g < groups; ++g) {
                std::size_t take = (all.size() - at) / (groups - g);
                Inner* dst = g == 0 ? in : new_inner();
                dst->n = 0;
                for (std::size_t k = 0; k < take; ++k) set_child(dst, dst->n++, all[at + k]);
                at += take;
                if (g > 0) extras.push_back(dst);
            }
        }
    }
    sum = fold(in);
}

bool underfull(const Node* t, std::size_t leaf_min) {
    return t->leaf ? as_leaf(t)->len < leaf_min : as_inner(t)->n < kMinFanout;
}

void drop_child(Inner* in, std::size_t i) {
    for (std::size_t k = i + 1; k < in->n; ++k) {
        in->kids[k - 1] = in->kids[k];
        in->chars[k - 1] = in->chars[k];
        in->breaks[k - 1] = in->breaks[k];
        in->flags[k - 1] = in->flags[k];
    }
    --in->n;
}

// Joins children a and a+1 into one, or shares their contents evenly when
// one would be too big.
void merge_pair(Inner* in, std::size_t a, const RopeLimits& limits) {
    Node* x = own(in->kids[a]);
    Node* y = own(in->kids[a + 1]);
    if (x->leaf) {
        Leaf* lx = as_leaf(x);
        Leaf* ly = as_leaf(y);
        std::size_t total = lx->len + ly->len;
        if (total <= limits.max_chunk) {
            std::memcpy(lx->data + lx->len, ly->data, ly->len);
            lx->len = static_cast<std::uint16_t>(total);
            delete ly;
            drop_child(in, a + 1);
            refresh_child(in, a);
            return;
        }
        unsigned char both[2 * kRopeLeafBytes];
        std::memcpy(both, lx->data, lx->len);
        std::memcpy(both + lx->len, ly->data, ly->len);
        std::size_t cut = total / 2;
        while (cut > 0 && (both[cut] & 0xC0) == 0x80) --cut;
        if (total - cut > limits.max_chunk) {
            cut = total / 2 + 1;
            while (cut < total && (both[cut] & 0xC0) == 0x80) ++cut;
        }
        if (cut == 0 || cut > limits.max_chunk || total - cut > limits.max_chunk) return;
        lx->len = static_cast<std::uint16_t>(cut);
        std::memcpy(lx->data, both, cut);
        ly->len = static_cast<std::uint16_t>(total - cut);
        std::memcpy(ly->data, both + cut, total - cut);
    } else {
        Inner* ix = as_inner(x);
        Inner* iy = as_inner(y);
        std::size_t total = ix->n + iy->n;
        Node* kids[2 * kFanout];
        std::copy(ix->kids, ix->kids + ix->n, kids);
        std::copy(iy->kids, iy->kids + iy->n, kids + ix->n);
        if (total <= kFanout) {
            ix->n = 0;
            for (std::size_t k = 0; k < total; ++k) set_child(ix, ix->n++, kids[k]);
            iy->n = 0;
            delete iy;
            drop_child(in, a + 1);
            refresh_child(in, a);
            return;
        }
        std::size_t half = total / 2;
        ix->n = 0;
        iy->n = 0;
        for (std::size_t k = 0; k < half; ++k) set_child(ix, ix->n++, kids[k]);
        for (std::size_t k = half; k < total; ++k) set_child(iy, iy->n++, kids[k]);
    }
    refresh_child(in, a);
    refresh_child(in, a + 1);
}

// Removes characters s..e (s < e) of the subtree, which keeps at least one;
// `sum` holds its counts before and after.
void remove_range(Node*& slot, Summary& sum, std::uint64_t s, std::uint64_t e, const RopeLimits& limits,
                  std::size_t leaf_min) {
    Node* t = own(slot);
    if (t->leaf) {
        Leaf* l = as_leaf(t);
        const std::size_t bs = rope_detail::byte_of_char(l->data, l->len, sum.chars, s);
        const std::size_t be = rope_detail::byte_of_char(l->data, l->len, sum.chars, e);
        const int old_bit = cr_end_bit(l->data, bs, l->data[bs]);
        const std::uint64_t chars = rope_detail::starts_in(l->data, l->len, bs, be);
        const std::uint64_t breaks = rope_detail::ends_in(l->data, l->len, bs, be);
        std::memmove(l->data + bs, l->data + be, l->len - be);
        l->len = static_cast<std::uint16_t>(l->len - (be - bs));
        const int new_bit = cr_end_bit(l->data, bs, bs < l->len ? l->data[bs] : -1);
        sum.chars -= chars;
        sum.breaks = sum.breaks - breaks + new_bit - old_bit;
        leaf_edges(l, sum);
        return;
    }
    Inner* in = as_inner(t);
    std::size_t w = 0, touched = kFanout;
    std::uint64_t off = 0;
    for (std::size_t i = 0; i < in->n; ++i) {
        std::uint64_t c = in->chars[i];
        std::uint64_t lo = std::max(s, off), hi = std::min(e, off + c);
        off += c;
        if (lo >= hi) {  // untouched
        } else if (lo == off - c && hi == off) {
            free_tree(in->kids[i]);
            continue;
        } else {
            Summary kid = child_summary(in, i);
            remove_range(in->kids[i], kid, lo - (off - c), hi - (off - c), limits, leaf_min);
            store(in, i, kid);
            if (touched == kFanout) touched = w;
        }
        in->kids[w] = in->kids[i];
        in->chars[w] = in->chars[i];
        in->breaks[w] = in->breaks[i];
        in->flags[w] = in->flags[i];
        ++w;
    }
    in->n = static_cast<std::uint32_t>(w);
    // The children cut into are the one at `touched` and its right
    // neighbour; either may now be under the minimum.
    for (int round = 0; touched != kFanout && round < 4 && in->n > 1; ++round) {
        std::size_t i = touched;
        if (i < in->n && underfull(in->kids[i], leaf_min)) {
        } else if (i + 1 < in->n && underfull(in->kids[i + 1], leaf_min)) {
            ++i;
        } else {
            break;
        }
        std::size_t a = i + 1 < in->n ? i : i - 1;
        merge_pair(in, a, limits);
        touched = a;
    }
    sum = fold(in);
}

template <class F>
bool visit_bytes(const Node* t, std::uint64_t chars, std::uint64_t s, std::uint64_t e, F& f) {
    if (t->leaf) {
        const Leaf* l = as_leaf(t);
        std::size_t bs = rope_detail::byte_of_char(l->data, l->len, chars, s);
        std::size_t be = rope_detail::byte_of_char(l->data, l->len, chars, e);
        return f(l->data + bs, be - bs);
    }
    const Inner* in = as_inner(t);
    std::uint64_t off = 0;
    for (std::size_t i = 0; i < in->n && off < e; ++i) {
        std::uint64_t c = in->chars[i];
        if (off + c > s && !visit_bytes(in->kids[i], c, std::max(s, off) - off, std::min(e, off + c) - off, f))
            return false;
        off += c;
    }
    return true;
}

}  // namespace

void Rope::replace(CharPos start_at, CharPos end_at, std::u32string_view text) {
    const std::size_t n = len_chars().value;
    const std::size_t start = std::min(start_at.value, n);
    const std::size_t end = std::clamp(end_at.value, start, n);
    if (start < end) {
        if (start == 0 && end == n) {
            free_tree(root_);
            root_ = new_leaf();
        } else {
            Summary sum = summary_of(root_);
            remove_range(root_, sum, start, end, limits_, leaf_min_);
            while (!root_->leaf && as_inner(root_)->n == 1) {
                Inner* old = as_inner(root_);
                root_ = old->kids[0];
                old->n = 0;
                delete old;
            }
        }
    }
    if (text.empty()) return;
    // Short insertions (typing, pasting a line) are encoded on the stack.
    char small[256];
    std::string big;
    std::string_view bytes;
    if (text.size() * 4 <= sizeof small) {
        std::size_t k = 0;
        for (char32_t c : text) {
            if (c < 0x80) {
                small[k++] = static_cast<char>(c);
            } else {
                std::string one;
                append_utf8(one, c);
                std::memcpy(small + k, one.data(), one.size());
                k += one.size();
            }
        }
        bytes = std::string_view(small, k);
    } else {
        big = encode_utf8(text);
        bytes = big;
    }
    std::vector<Node*> extras;
    Summary sum = summary_of(root_);
    insert_at(root_, sum, start, bytes, limits_, extras);
    if (!extras.empty()) {
        extras.insert(extras.begin(), root_);
        root_ = build_up(std::move(extras));
    }
}

std::optional<char32_t> Rope::char_at(CharPos at) const {
    std::optional<char32_t> out;
    const std::size_t pos = at.value, n = len_chars().value;
    if (pos >= n) return out;
    auto take = [&](const unsigned char* p, std::size_t n) {
        if (n > 0) out = utf8::sequence_at(std::string_view(reinterpret_cast<const char*>(p), n), 0).value;
        return false;
    };
    visit_bytes(root_, n, pos, pos + 1, take);
    return out;
}

LineIndex Rope::char_to_line(CharPos at) const {
    const std::uint64_t pos = at.value;
    const Node* t = root_;
    Summary prefix;
    std::uint64_t off = 0, leaf_chars = 0;
    if (t->leaf) {
        leaf_chars = summary_of(t).chars;
    } else {
        while (!t->leaf) {
            const Inner* in = as_inner(t);
            std::size_t i = 0;
            while (i + 1 < in->n && pos >= off + in->chars[i]) {
                // Children are never empty: the text before ends with this one.
                prefix.breaks += in->breaks[i] - ((prefix.last_cr ? 1u : 0u) & in->flags[i]);
                prefix.last_cr = (in->flags[i] & 2) != 0;
                off += in->chars[i++];
            }
            leaf_chars = in->chars[i];
            t = in->kids[i];
            prefetch_node(t);
        }
    }
    const Leaf* l = as_leaf(t);
    std::uint64_t k = std::min<std::uint64_t>(pos - std::min<std::uint64_t>(pos, off), leaf_chars);
    std::uint64_t line = prefix.breaks + rope_detail::breaks_before_char(l->data, l->len, leaf_chars, k);
    // A CR that ends the text before this leaf pairs with an LF that starts it.
    if (prefix.last_cr && l->len > 0 && l->data[0] == '\n') --line;
    return LineIndex{line};
}

CharPos Rope::line_to_char(LineIndex line_index) const {
    const std::uint64_t line = line_index.value;
    Summary total = summary_of(root_);
    if (line == 0) return CharPos{0};
    if (line > total.breaks) return CharPos{total.chars};
    const Node* t = root_;
    Summary prefix;
    std::uint64_t off = 0, leaf_chars = total.chars;
    while (!t->leaf) {
        const Inner* in = as_inner(t);
        std::size_t i = 0;
        for (; i + 1 < in->n; ++i) {
            const std::uint64_t with = prefix.breaks + in->breaks[i] - ((prefix.last_cr ? 1u : 0u) & in->flags[i]);
            const bool with_cr = (in->flags[i] & 2) != 0;
            // The child holds the end of break `line` unless that end is a
            // CR at its very end, which an LF in the next child may complete.
            if (with > line || (with == line && !with_cr)) break;
            prefix.breaks = with;
            prefix.last_cr = with_cr;
            off += in->chars[i];
        }
        leaf_chars = in->chars[i];
        t = in->kids[i];
        prefetch_node(t);
    }
    const Leaf* l = as_leaf(t);
    const bool lf_first = l->len > 0 && l->data[0] == '\n';
    if (prefix.last_cr && prefix.breaks >= line) return CharPos{off + (lf_first ? 1 : 0)};
    std::size_t from = prefix.last_cr && lf_first ? 1 : 0;  // that LF's break is counted already
    return CharPos{off + rope_detail::char_after_nth_break(l->data, l->len, leaf_chars, from, line - prefix.breaks)};
}

std::u32string Rope::slice(CharPos start_at, CharPos end_at) const {
    const std::size_t n = len_chars().value;
    const std::size_t start = std::min(start_at.value, n);
    const std::size_t end = std::clamp(end_at.value, start, n);
    std::u32string out;
    out.reserve(end - start);
    auto add = [&](const unsigned char* p, std::size_t len) {
        rope_detail::decode_valid(p, len, out);
        return true;
    };
    visit_bytes(root_, n, start, end, add);
    return out;
}

std::string Rope::slice_utf8(CharPos start_at, CharPos end_at) const {
    const std::size_t n = len_chars().value;
    const std::size_t start = std::min(start_at.value, n);
    const std::size_t end = std::clamp(end_at.value, start, n);
    std::string out;
    out.reserve(end - start);
    auto add = [&](const unsigned char* p, std::size_t len) {
        out.append(reinterpret_cast<const char*>(p), len);
        return true;
    };
    visit_bytes(root_, n, start, end, add);
    return out;
}

std::string Rope::to_utf8() const { return slice_utf8(CharPos{0}, end_pos()); }

void Rope::append_chars(std::vector<char32_t>& out, CharPos start_at, CharPos end_at) const {
    const std::size_t n = len_chars().value;
    const std::size_t start = std::min(start_at.value, n);
    const std::size_t end = std::clamp(end_at.value, start, n);
    out.reserve(out.size() + (end - start));
    auto add = [&](const unsigned char* p, std::size_t len) {
        rope_detail::decode_valid(p, len, out);
        return true;
    };
    visit_bytes(root_, n, start, end, add);
}

void Rope::for_each_chunk(CharPos start_at, CharPos end_at,
                          const std::function<bool(std::u32string_view)>& visit) const {
    const std::size_t n = len_chars().value;
    const std::size_t start = std::min(start_at.value, n);
    const std::size_t end = std::clamp(end_at.value, start, n);
    std::u32string piece;
    auto add = [&](const unsigned char* p, std::size_t len) {
        piece.clear();
        rope_detail::decode_valid(p, len, piece);
        return visit(piece);
    };
    visit_bytes(root_, n, start, end, add);
}

namespace {

std::size_t count_leaves(const Node* t) {
    if (t->leaf) return 1;
    std::size_t n = 0;
    for (std::size_t i = 0; i < as_inner(t)->n; ++i) n += count_leaves(as_inner(t)->kids[i]);
    return n;
}

}  // namespace

std::size_t Rope::chunk_count() const { return count_leaves(root_); }

std::size_t Rope::depth() const {
    std::size_t d = 1;
    for (const Node* t = root_; !t->leaf; t = as_inner(t)->kids[0]) ++d;
    return d;
}

bool Rope::check_invariants(std::string* why) const {
    std::string reason;
    const std::size_t want_depth = depth();
    std::function<bool(const Node*, std::size_t)> check = [&](const Node* t, std::size_t d) -> bool {
        if (t->leaf) {
            const Leaf* l = as_leaf(t);
            if (d != want_depth) return reason = "leaves at different depths", false;
            if (l->len > limits_.max_chunk) return reason = "leaf over the maximum", false;
            if (l->len == 0 && t != root_) return reason = "empty leaf", false;
            std::string_view s(reinterpret_cast<const char*>(l->data), l->len);
            if (rope_detail::valid_prefix(s) != s.size()) return reason = "invalid UTF-8 in a leaf", false;
            return true;
        }
        const Inner* in = as_inner(t);
        if (in->n == 0 || in->n > kFanout) return reason = "inner node child count out of range", false;
        if (t == root_ && in->n < 2) return reason = "root with one child", false;
        for (std::size_t i = 0; i < in->n; ++i) {
            if (!check(in->kids[i], d + 1)) return false;
            Summary s = summary_of(in->kids[i]);
            Summary c = child_summary(in, i);
            if (s.chars != c.chars || s.breaks != c.breaks || s.first_lf != c.first_lf || s.last_cr != c.last_cr)
                return reason = "stale child counts", false;
        }
        return true;
    };
    bool ok = check(root_, 1);
    if (!ok && why) *why = reason;
    return ok;
}

}  // namespace vandrel
