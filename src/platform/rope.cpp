#include "platform/rope.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/utf8_text.h"

// [SECTION] UTF-8
// [SECTION] Chunk counts
// [SECTION] Tree primitives (split, merge, descents)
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

void append_utf8(std::string& out, char32_t c) {
    if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

std::size_t utf8_char_count(std::string_view utf8) {
    auto s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size(), count = 0;
    for (std::size_t i = 0; i < n; ++count) {
        if (s[i] < 0x80) ++i;
        else decode_one(s, n, i);
    }
    return count;
}

ByteOffset utf8_byte_of_char(std::string_view utf8, std::uint64_t char_index) {
    auto s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size(), i = 0;
    for (std::uint64_t k = 0; k < char_index && i < n; ++k) decode_one(s, n, i);
    return ByteOffset{i};
}

std::uint64_t utf8_char_of_byte(std::string_view utf8, ByteOffset offset) {
    auto s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = utf8.size(), end = std::min(offset.value, n), i = 0;
    std::uint64_t count = 0;
    while (i < end) {
        decode_one(s, n, i);
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------
// [SECTION] Chunk counts
// ---------------------------------------------------------------------------

namespace rope_detail {

// Counts of a stretch of text taken on its own: a CR at its very end counts
// as a lone CR; when the next stretch starts with an LF, combine() takes the
// pair back to one break.
struct Summary {
    std::size_t chars = 0;
    std::size_t breaks = 0;
    bool first_lf = false;
    bool last_cr = false;
};

inline bool seam(const Summary& a, const Summary& b) { return a.last_cr && b.first_lf; }

inline Summary combine(const Summary& a, const Summary& b) {
    if (a.chars == 0) return b;
    if (b.chars == 0) return a;
    return {a.chars + b.chars, a.breaks + b.breaks - (seam(a, b) ? 1 : 0), a.first_lf, b.last_cr};
}

// Break ends in text[0..n): a CR is an end unless an LF follows it, inside
// the text or (for the last character) as `next_is_lf` says.
inline std::size_t break_ends(std::u32string_view text, std::size_t n, bool next_is_lf) {
    std::size_t count = 0;
    const char32_t* p = text.data();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (!is_line_break(c)) continue;
        if (c == U'\r') {
            bool lf_follows = i + 1 < text.size() ? p[i + 1] == U'\n' : next_is_lf;
            if (lf_follows) continue;
        }
        ++count;
    }
    return count;
}

// Break ends at indices from..to of a chunk taken on its own.
inline std::size_t break_ends_in(std::u32string_view text, std::size_t from, std::size_t to) {
    std::size_t count = 0;
    for (std::size_t i = from; i < to; ++i) {
        char32_t c = text[i];
        if (is_line_break(c) && !(c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')) ++count;
    }
    return count;
}

inline Summary summarize(std::u32string_view text) {
    Summary s;
    s.chars = text.size();
    if (text.empty()) return s;
    s.breaks = break_ends(text, text.size(), false);
    s.first_lf = text.front() == U'\n';
    s.last_cr = text.back() == U'\r';
    return s;
}

}  // namespace rope_detail

using rope_detail::Summary;

// The fields a descent reads come first, so one visit touches one node only.
struct Rope::Node {
    Summary left;  // counts of the left subtree, cached here
    Summary own;   // counts of `chunk`
    std::unique_ptr<Node> l, r;
    std::uint32_t prio = 0;
    Summary sub;  // counts of the whole subtree, in order
    std::u32string chunk;
};

// ---------------------------------------------------------------------------
// [SECTION] Tree primitives
// ---------------------------------------------------------------------------

namespace {

using Node = Rope::Node;
using NodePtr = std::unique_ptr<Node>;

const Summary kEmpty{};

inline const Summary& sub_of(const NodePtr& t) { return t ? t->sub : kEmpty; }

inline void pull(Node* t) {
    t->left = sub_of(t->l);
    t->sub = rope_detail::combine(rope_detail::combine(t->left, t->own), sub_of(t->r));
}

NodePtr merge(NodePtr a, NodePtr b) {
    if (!a) return b;
    if (!b) return a;
    if (a->prio > b->prio) {
        a->r = merge(std::move(a->r), std::move(b));
        pull(a.get());
        return a;
    }
    b->l = merge(std::move(a), std::move(b->l));
    pull(b.get());
    return b;
}

// Splits off the first k characters. Callers split at chunk boundaries only,
// so no chunk is ever cut here.
std::pair<NodePtr, NodePtr> split(NodePtr t, std::size_t k) {
    if (!t) return {};
    std::size_t left = t->left.chars;
    if (k <= left) {
        auto [a, b] = split(std::move(t->l), k);
        t->l = std::move(b);
        pull(t.get());
        return {std::move(a), std::move(t)};
    }
    auto [a, b] = split(std::move(t->r), k - left - t->own.chars);
    t->r = std::move(a);
    pull(t.get());
    return {std::move(t), std::move(b)};
}

// The chunk holding character pos (pos < length): its node and start.
std::pair<const Node*, std::size_t> chunk_at(const Node* t, std::size_t pos) {
    std::size_t base = 0;
    while (t) {
        std::size_t left = t->left.chars;
        if (pos < left) {
            t = t->l.get();
            continue;
        }
        pos -= left;
        base += left;
        if (pos < t->own.chars) return {t, base};
        pos -= t->own.chars;
        base += t->own.chars;
        t = t->r.get();
    }
    return {nullptr, base};
}

void append_range(const Node* t, std::size_t start, std::size_t end, std::u32string& out) {
    if (!t || start >= end) return;
    std::size_t left = t->left.chars, own = t->own.chars;
    if (start < left) append_range(t->l.get(), start, std::min(end, left), out);
    std::size_t s = std::max(start, left), e = std::min(end, left + own);
    if (s < e) out.append(t->chunk, s - left, e - s);
    if (end > left + own) append_range(t->r.get(), start > left + own ? start - left - own : 0, end - left - own, out);
}

bool visit_range(const Node* t, std::size_t start, std::size_t end,
                 const std::function<bool(std::u32string_view)>& visit) {
    if (!t || start >= end) return true;
    std::size_t left = t->left.chars, own = t->own.chars;
    if (start < left && !visit_range(t->l.get(), start, std::min(end, left), visit)) return false;
    std::size_t s = std::max(start, left), e = std::min(end, left + own);
    if (s < e && !visit(std::u32string_view(t->chunk).substr(s - left, e - s))) return false;
    if (end > left + own)
        return visit_range(t->r.get(), start > left + own ? start - left - own : 0, end - left - own, visit);
    return true;
}

NodePtr clone(const NodePtr& t) {
    if (!t) return nullptr;
    auto c = std::make_unique<Node>();
    c->chunk = t->chunk;
    c->left = t->left;
    c->own = t->own;
    c->sub = t->sub;
    c->prio = t->prio;
    c->l = clone(t->l);
    c->r = clone(t->r);
    return c;
}

std::size_t count_nodes(const Node* t) { return t ? 1 + count_nodes(t->l.get()) + count_nodes(t->r.get()) : 0; }

std::size_t depth_of(const Node* t) {
    return t ? 1 + std::max(depth_of(t->l.get()), depth_of(t->r.get())) : 0;
}

// Piece sizes for re-chunking n characters: as few pieces of at most `target`
// as possible, evenly sized.
template <class F>
void for_each_piece(std::size_t n, std::size_t target, F&& f) {
    if (n == 0) return;
    std::size_t pieces = (n + target - 1) / target;
    std::size_t base = n / pieces, extra = n % pieces, at = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        std::size_t len = base + (i < extra ? 1 : 0);
        f(at, len);
        at += len;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Rope
// ---------------------------------------------------------------------------

Rope::Rope() = default;
Rope::Rope(Limits limits) : limits_(limits) {
    // Keep the sizes workable: at least two characters per chunk and room
    // for the even re-chunking to stay above the minimum.
    limits_.max_chunk = std::max<std::size_t>(limits_.max_chunk, 4);
    limits_.min_chunk = std::clamp<std::size_t>(limits_.min_chunk, 1, limits_.max_chunk * 3 / 8);
}
Rope::~Rope() = default;
Rope::Rope(const Rope& other) : root_(clone(other.root_)), limits_(other.limits_), rng_(other.rng_) {}
Rope& Rope::operator=(const Rope& other) {
    if (this != &other) {
        root_ = clone(other.root_);
        limits_ = other.limits_;
        rng_ = other.rng_;
    }
    return *this;
}
Rope::Rope(Rope&& other) noexcept = default;
Rope& Rope::operator=(Rope&& other) noexcept = default;

std::uint32_t Rope::next_priority() {
    // xorshift64*: deterministic, so a rope's shape is reproducible in tests.
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return static_cast<std::uint32_t>((rng_ * 0x2545F4914F6CDD1Dull) >> 32);
}

Rope::NodePtr Rope::make_node(std::u32string chunk) {
    auto n = std::make_unique<Node>();
    n->chunk = std::move(chunk);
    n->own = rope_detail::summarize(n->chunk);
    n->sub = n->own;
    return n;
}

// A balanced tree over the chunks in order. Random priorities, sorted and
// handed out level by level, keep it a valid treap for later merges.
Rope::NodePtr Rope::build(std::vector<NodePtr> nodes) {
    if (nodes.empty()) return nullptr;
    std::vector<std::uint32_t> prios(nodes.size());
    for (auto& p : prios) p = next_priority();
    std::sort(prios.begin(), prios.end(), std::greater<>());

    struct Range {
        std::size_t lo, hi;
        Node* parent;
        bool left;
    };
    NodePtr root;
    std::deque<Range> queue{{0, nodes.size(), nullptr, false}};
    std::size_t next = 0;
    std::vector<Node*> order;  // for the bottom-up count pass
    order.reserve(nodes.size());
    while (!queue.empty()) {
        Range r = queue.front();
        queue.pop_front();
        if (r.lo >= r.hi) continue;
        std::size_t mid = r.lo + (r.hi - r.lo) / 2;
        Node* n = nodes[mid].get();
        n->prio = prios[next++];
        order.push_back(n);
        if (!r.parent) root = std::move(nodes[mid]);
        else if (r.left) r.parent->l = std::move(nodes[mid]);
        else r.parent->r = std::move(nodes[mid]);
        queue.push_back({r.lo, mid, n, true});
        queue.push_back({mid + 1, r.hi, n, false});
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) pull(*it);
    return root;
}

void Rope::build_from(std::u32string_view text, std::vector<NodePtr>& out) {
    std::size_t target = limits_.max_chunk * 3 / 4;
    for_each_piece(text.size(), target, [&](std::size_t at, std::size_t len) {
        out.push_back(make_node(std::u32string(text.substr(at, len))));
    });
}

Rope Rope::from_chars(std::u32string_view text, Limits limits) {
    Rope rope(limits);
    std::vector<NodePtr> nodes;
    rope.build_from(text, nodes);
    rope.root_ = rope.build(std::move(nodes));
    return rope;
}

Rope Rope::from_utf8(std::string_view utf8, Limits limits) {
    Rope rope(limits);
    std::size_t target = rope.limits_.max_chunk * 3 / 4;
    std::vector<NodePtr> nodes;
    nodes.reserve(utf8.size() / target + 1);
    for (std::size_t i = 0; i < utf8.size();) {
        std::u32string chunk;
        chunk.reserve(target);
        i = decode_into(utf8, i, chunk, target);
        nodes.push_back(rope.make_node(std::move(chunk)));
    }
    // A short last chunk joins its neighbour so every chunk stays above the minimum.
    if (nodes.size() >= 2 && nodes.back()->chunk.size() < rope.limits_.min_chunk) {
        std::u32string joined = std::move(nodes[nodes.size() - 2]->chunk);
        joined += nodes.back()->chunk;
        nodes.resize(nodes.size() - 2);
        rope.build_from(joined, nodes);
    }
    rope.root_ = rope.build(std::move(nodes));
    return rope;
}

std::size_t Rope::len_chars() const { return sub_of(root_).chars; }
std::size_t Rope::len_lines() const { return sub_of(root_).breaks + 1; }

// Edits that stay inside one chunk and keep it within its limits change it
// in place and fix the counts on the path up: the common case of typing.
bool Rope::replace_in_chunk(std::size_t start, std::size_t end, std::u32string_view text) {
    constexpr std::size_t kMaxPath = 128;
    Node* path[kMaxPath];
    std::size_t depth = 0, pos = start;
    Node* t = root_.get();
    while (t) {
        if (depth == kMaxPath) return false;
        path[depth++] = t;
        std::size_t left = t->left.chars;
        if (pos < left) {
            t = t->l.get();
            continue;
        }
        pos -= left;
        // An insertion at a chunk's end goes into that chunk; a removal
        // starting there belongs to the next one.
        if (pos < t->own.chars || (pos == t->own.chars && start == end)) break;
        pos -= t->own.chars;
        t = t->r.get();
    }
    if (!t) return false;
    std::size_t size = t->chunk.size(), removed = end - start;
    if (pos + removed > size) return false;
    std::size_t new_size = size - removed + text.size();
    bool sole = depth == 1 && !t->l && !t->r;
    if (new_size > limits_.max_chunk || (new_size < limits_.min_chunk && !sole)) return false;
    if (new_size == 0) {
        root_.reset();
        return true;
    }
    // Only the replaced characters and the one before them (a CR whose
    // partner may change) can change their counts: recount just those.
    std::size_t from = pos > 0 ? pos - 1 : 0;
    std::size_t before = rope_detail::break_ends_in(t->chunk, from, pos + removed);
    t->chunk.replace(pos, removed, text.data(), text.size());
    std::size_t after = rope_detail::break_ends_in(t->chunk, from, pos + text.size());
    t->own.chars = new_size;
    t->own.breaks = t->own.breaks - before + after;
    t->own.first_lf = t->chunk.front() == U'\n';
    t->own.last_cr = t->chunk.back() == U'\r';
    while (depth > 0) pull(path[--depth]);
    return true;
}

void Rope::replace(std::size_t start, std::size_t end, std::u32string_view text) {
    std::size_t n = len_chars();
    start = std::min(start, n);
    end = std::clamp(end, start, n);
    if (start == end && text.empty()) return;
    if (!root_) {
        std::vector<NodePtr> nodes;
        build_from(text, nodes);
        root_ = build(std::move(nodes));
        return;
    }
    if (replace_in_chunk(start, end, text)) return;

    // Cut out whole chunks around the edit (the one before it included, so an
    // insertion at a seam does not leave a sliver), splice, and re-chunk.
    std::size_t cs = chunk_at(root_.get(), start > 0 ? start - 1 : 0).second;
    std::size_t ce = n;
    if (end < n) {
        auto [node, at] = chunk_at(root_.get(), end);
        ce = at + node->own.chars;
    }
    auto [a, rest] = split(std::move(root_), cs);
    auto [m, b] = split(std::move(rest), ce - cs);
    std::u32string window;
    window.reserve(ce - cs - (end - start) + text.size());
    append_range(m.get(), 0, start - cs, window);
    window.append(text);
    append_range(m.get(), end - cs, ce - cs, window);
    m.reset();
    if (window.size() < limits_.min_chunk) {
        if (b) {
            const Node* first = b.get();
            while (first->l) first = first->l.get();
            std::size_t take = first->own.chars;
            auto [b1, b2] = split(std::move(b), take);
            window += b1->chunk;  // b1 is exactly that one chunk
            b = std::move(b2);
        } else if (a) {
            const Node* last = a.get();
            while (last->r) last = last->r.get();
            std::size_t keep = a->sub.chars - last->own.chars;
            auto [a1, a2] = split(std::move(a), keep);
            window.insert(0, a2->chunk);
            a = std::move(a1);
        }
    }
    std::vector<NodePtr> nodes;
    build_from(window, nodes);
    root_ = merge(merge(std::move(a), build(std::move(nodes))), std::move(b));
}

std::optional<char32_t> Rope::char_at(std::size_t pos) const {
    if (pos >= len_chars()) return std::nullopt;
    auto [node, at] = chunk_at(root_.get(), pos);
    return node->chunk[pos - at];
}

std::size_t Rope::char_to_line(std::size_t pos) const {
    pos = std::min(pos, len_chars());
    std::size_t lines = 0;
    bool next_lf = false;  // whether the text after the current subtree starts with LF
    const Node* t = root_.get();
    while (t) {
        const Summary& left = t->left;
        if (pos < left.chars) {
            next_lf = t->own.first_lf;
            t = t->l.get();
            continue;
        }
        lines += left.breaks - (rope_detail::seam(left, t->own) ? 1 : 0);
        pos -= left.chars;
        bool after_lf = t->r ? t->r->sub.first_lf : next_lf;
        if (pos <= t->own.chars) {
            // Scan whichever side of pos is shorter.
            std::size_t in_chunk = t->own.breaks - (t->own.last_cr && after_lf ? 1 : 0);
            if (pos <= t->own.chars / 2) return lines + rope_detail::break_ends(t->chunk, pos, after_lf);
            std::size_t tail = rope_detail::break_ends_in(t->chunk, pos, t->own.chars);
            if (pos < t->own.chars && t->own.last_cr && after_lf) --tail;  // not lone: the LF follows
            return lines + in_chunk - tail;
        }
        lines += t->own.breaks - (t->own.last_cr && after_lf ? 1 : 0);
        pos -= t->own.chars;
        t = t->r.get();
    }
    return lines;
}

std::size_t Rope::line_to_char(std::size_t line) const {
    if (line == 0) return 0;
    if (line >= len_lines()) return len_chars();
    std::size_t k = line, base = 0;  // looking for the end of the k-th break
    bool next_lf = false;
    const Node* t = root_.get();
    while (t) {
        const Summary& left = t->left;
        std::size_t in_left = left.breaks - (rope_detail::seam(left, t->own) ? 1 : 0);
        if (k <= in_left) {
            next_lf = t->own.first_lf;
            t = t->l.get();
            continue;
        }
        k -= in_left;
        base += left.chars;
        bool after_lf = t->r ? t->r->sub.first_lf : next_lf;
        std::size_t in_chunk = t->own.breaks - (t->own.last_cr && after_lf ? 1 : 0);
        if (k <= in_chunk) {
            const std::u32string& c = t->chunk;
            for (std::size_t i = 0; i < c.size(); ++i) {
                if (!is_line_break(c[i])) continue;
                if (c[i] == U'\r' && (i + 1 < c.size() ? c[i + 1] == U'\n' : after_lf)) continue;
                if (--k == 0) return base + i + 1;
            }
            break;  // counts disagree with the chunk: cannot happen
        }
        k -= in_chunk;
        base += t->own.chars;
        t = t->r.get();
    }
    return len_chars();
}

std::u32string Rope::slice(std::size_t start, std::size_t end) const {
    std::size_t n = len_chars();
    start = std::min(start, n);
    end = std::clamp(end, start, n);
    std::u32string out;
    out.reserve(end - start);
    append_range(root_.get(), start, end, out);
    return out;
}

std::string Rope::slice_utf8(std::size_t start, std::size_t end) const {
    std::string out;
    std::size_t n = len_chars();
    start = std::min(start, n);
    end = std::clamp(end, start, n);
    out.reserve(end - start);
    visit_range(root_.get(), start, end, [&](std::u32string_view piece) {
        for (char32_t c : piece) {
            if (c < 0x80) out.push_back(static_cast<char>(c));
            else append_utf8(out, c);
        }
        return true;
    });
    return out;
}

std::string Rope::to_utf8() const { return slice_utf8(0, len_chars()); }

void Rope::append_chars(std::vector<char32_t>& out, std::size_t start, std::size_t end) const {
    std::size_t n = len_chars();
    start = std::min(start, n);
    end = std::clamp(end, start, n);
    out.reserve(out.size() + (end - start));
    visit_range(root_.get(), start, end, [&](std::u32string_view piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    });
}

void Rope::for_each_chunk(std::size_t start, std::size_t end,
                          const std::function<bool(std::u32string_view)>& visit) const {
    std::size_t n = len_chars();
    start = std::min(start, n);
    end = std::clamp(end, start, n);
    visit_range(root_.get(), start, end, visit);
}

std::size_t Rope::chunk_count() const { return count_nodes(root_.get()); }
std::size_t Rope::depth() const { return depth_of(root_.get()); }

bool Rope::check_invariants(std::string* why) const {
    std::size_t chunks = chunk_count();
    std::string reason;
    std::function<bool(const Node*)> check = [&](const Node* t) -> bool {
        if (!t) return true;
        if (t->chunk.empty()) return reason = "empty chunk", false;
        if (t->chunk.size() > limits_.max_chunk) return reason = "chunk over the maximum", false;
        if (chunks > 1 && t->chunk.size() < limits_.min_chunk) return reason = "chunk under the minimum", false;
        Summary own = rope_detail::summarize(t->chunk);
        if (own.chars != t->own.chars || own.breaks != t->own.breaks || own.first_lf != t->own.first_lf ||
            own.last_cr != t->own.last_cr)
            return reason = "stale chunk counts", false;
        if ((t->l && t->l->prio > t->prio) || (t->r && t->r->prio > t->prio))
            return reason = "heap order broken", false;
        if (!check(t->l.get()) || !check(t->r.get())) return false;
        Summary sub = rope_detail::combine(rope_detail::combine(sub_of(t->l), own), sub_of(t->r));
        const Summary& left = sub_of(t->l);
        if (left.chars != t->left.chars || left.breaks != t->left.breaks || left.last_cr != t->left.last_cr)
            return reason = "stale left counts", false;
        if (sub.chars != t->sub.chars || sub.breaks != t->sub.breaks || sub.first_lf != t->sub.first_lf ||
            sub.last_cr != t->sub.last_cr)
            return reason = "stale subtree counts", false;
        return true;
    };
    bool ok = check(root_.get());
    if (!ok && why) *why = reason;
    return ok;
}

}  // namespace vandrel
