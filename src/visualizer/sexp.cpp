#include "visualizer/sexp.h"

#include <algorithm>
#include <utility>

#include "platform/rope.h"
#include "platform/utf8_text.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// Nodes: copy, destruction and comparison walk the tree with their own stack
// ---------------------------------------------------------------------------

Sexp Sexp::atom(std::string text, std::uint64_t start, std::uint64_t end) {
    Sexp s;
    s.kind = SexpKind::Atom;
    s.text = std::move(text);
    s.start = start;
    s.end = end;
    return s;
}

Sexp Sexp::list(std::vector<Sexp> items, std::uint64_t start, std::uint64_t end) {
    Sexp s;
    s.kind = SexpKind::List;
    s.items = std::move(items);
    s.start = start;
    s.end = end;
    return s;
}

namespace {

// Everything of a node but its items.
void copy_shallow(Sexp& to, const Sexp& from) {
    to.kind = from.kind;
    to.text = from.text;
    to.start = from.start;
    to.end = from.end;
}

// Copies the items of `from` into `to` (whose items are empty), level by level.
void copy_items(Sexp& to, const Sexp& from) {
    std::vector<std::pair<Sexp*, const Sexp*>> pending{{&to, &from}};
    while (!pending.empty()) {
        auto [dst, src] = pending.back();
        pending.pop_back();
        // The children are all in place before any pointer into them is kept.
        dst->items.resize(src->items.size());
        for (std::size_t i = 0; i < src->items.size(); ++i) {
            copy_shallow(dst->items[i], src->items[i]);
            if (!src->items[i].items.empty()) pending.emplace_back(&dst->items[i], &src->items[i]);
        }
    }
}

}  // namespace

Sexp::Sexp(const Sexp& other) {
    copy_shallow(*this, other);
    copy_items(*this, other);
}

Sexp& Sexp::operator=(const Sexp& other) {
    if (this != &other) {
        Sexp copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Sexp::~Sexp() {
    if (items.empty()) return;
    // Children are moved out before they die, so every destructor that runs
    // below sees an empty item list.
    std::vector<Sexp> pending = std::move(items);
    while (!pending.empty()) {
        Sexp last = std::move(pending.back());
        pending.pop_back();
        for (Sexp& child : last.items) pending.push_back(std::move(child));
        last.items.clear();
    }
}

bool operator==(const Sexp& a, const Sexp& b) {
    std::vector<std::pair<const Sexp*, const Sexp*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->kind != y->kind || x->text != y->text || x->start != y->start || x->end != y->end ||
            x->items.size() != y->items.size())
            return false;
        for (std::size_t i = 0; i < x->items.size(); ++i) pending.emplace_back(&x->items[i], &y->items[i]);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Characters
// ---------------------------------------------------------------------------

bool is_sexp_blank(char32_t c) { return utf8::is_white_space(c); }

bool is_sexp_delimiter(char32_t c) {
    switch (c) {
    case U'"':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'}':
    case U';': return true;
    default: return is_sexp_blank(c);
    }
}

namespace {

bool is_opener(char32_t c) { return c == U'(' || c == U'[' || c == U'{'; }
bool is_closer(char32_t c) { return c == U')' || c == U']' || c == U'}'; }

Sexp atom_of(std::u32string_view chars, std::size_t start, std::size_t end) {
    return Sexp::atom(encode_utf8(chars.substr(start, end - start)), start, end);
}

// Skips blanks, line comments and block comments. Stops at anything else;
// at "#;" it steps over the two characters and answers true, so the caller
// reads (and drops) the datum that follows.
bool skip_plain(std::u32string_view chars, std::size_t& pos) {
    const std::size_t n = chars.size();
    while (pos < n) {
        const char32_t c = chars[pos];
        if (is_sexp_blank(c)) {
            ++pos;
        } else if (c == U';') {
            while (pos < n && chars[pos] != U'\n') ++pos;
        } else if (c == U'#' && pos + 1 < n && chars[pos + 1] == U';') {
            pos += 2;
            return true;
        } else if (c == U'#' && pos + 1 < n && chars[pos + 1] == U'|') {
            pos += 2;
            std::size_t depth = 1;
            while (pos < n && depth > 0) {
                if (chars[pos] == U'#' && pos + 1 < n && chars[pos + 1] == U'|') {
                    pos += 2;
                    ++depth;
                } else if (chars[pos] == U'|' && pos + 1 < n && chars[pos + 1] == U'#') {
                    pos += 2;
                    --depth;
                } else {
                    ++pos;
                }
            }
        } else {
            break;
        }
    }
    return false;
}

std::size_t scan_to_delimiter(std::u32string_view chars, std::size_t pos) {
    while (pos < chars.size() && !is_sexp_delimiter(chars[pos])) ++pos;
    return pos;
}

// A datum that waits for the next one read: a list collecting items, a
// quote prefix that becomes one atom with it, or a datum comment dropping it.
struct Pending {
    enum class Kind : std::uint8_t { List, Quote, Comment } kind;
    std::size_t start = 0;
    std::vector<Sexp> items;
};

}  // namespace

void skip_blanks(std::u32string_view chars, std::size_t& pos) {
    while (skip_plain(chars, pos)) (void)read_sexp(chars, pos);
}

std::optional<Sexp> read_sexp(std::u32string_view chars, std::size_t& pos) {
    const std::size_t n = chars.size();
    std::vector<Pending> stack;
    for (;;) {
        if (skip_plain(chars, pos)) {
            stack.push_back({Pending::Kind::Comment, pos, {}});
            continue;
        }
        const bool in_list = !stack.empty() && stack.back().kind == Pending::Kind::List;
        std::optional<Sexp> datum;
        if (pos >= n || is_closer(chars[pos])) {
            if (in_list) {
                // The list ends at the end of the text or at any closer.
                if (pos < n) ++pos;
                Pending done = std::move(stack.back());
                stack.pop_back();
                datum = Sexp::list(std::move(done.items), done.start, pos);
            }
            // Otherwise nothing is read here; the position stays.
        } else {
            const std::size_t s = pos;
            const char32_t c = chars[s];
            if (c == U'"') {
                std::size_t i = s + 1;
                while (i < n && chars[i] != U'"') i += chars[i] == U'\\' ? 2 : 1;
                pos = i < n ? i + 1 : n;
                datum = atom_of(chars, s, pos);
            } else if (c == U'#' && s + 1 < n && chars[s + 1] == U'\\') {
                // The character after the backslash is always taken, even a
                // delimiter; a literal cut short by the end stops there.
                pos = scan_to_delimiter(chars, std::min(s + 3, n));
                datum = atom_of(chars, s, pos);
            } else if (c == U'\'' || c == U',' || c == U'`') {
                pos = s + 1;
                if (pos < n && chars[pos] == U'@') ++pos;
                stack.push_back({Pending::Kind::Quote, s, {}});
                continue;
            } else if (is_opener(c)) {
                pos = s + 1;
                stack.push_back({Pending::Kind::List, s, {}});
                continue;
            } else {
                pos = scan_to_delimiter(chars, s);
                datum = atom_of(chars, s, pos);
            }
        }
        // Hand the datum (or the lack of one) to whoever waits for it.
        for (;;) {
            if (stack.empty()) return datum;
            Pending& top = stack.back();
            if (top.kind == Pending::Kind::List) {
                // A list only ever receives a datum: its own end is handled above.
                top.items.push_back(std::move(*datum));
                break;
            }
            if (top.kind == Pending::Kind::Comment) {
                stack.pop_back();
                break;
            }
            // A quote prefix covers itself and whatever was read after it.
            // Its text is only built where someone keeps it: an atom inside
            // another prefix or a datum comment is dropped, and copying it
            // there would make a run of prefixes quadratic.
            const std::size_t s = top.start;
            stack.pop_back();
            const bool kept = stack.empty() || stack.back().kind == Pending::Kind::List;
            datum = kept ? atom_of(chars, s, pos) : Sexp::atom({}, s, pos);
        }
    }
}

std::vector<Sexp> parse_sexps(std::u32string_view chars) {
    std::vector<Sexp> forms;
    std::size_t pos = 0;
    for (;;) {
        skip_blanks(chars, pos);
        if (pos >= chars.size()) break;
        if (auto node = read_sexp(chars, pos)) forms.push_back(std::move(*node));
        else ++pos;
    }
    return forms;
}

std::optional<std::vector<const Sexp*>> sexp_path_to_span(const std::vector<Sexp>& forms, std::uint64_t start,
                                                          std::uint64_t end) {
    std::vector<const Sexp*> path;
    const std::vector<Sexp>* siblings = &forms;
    for (;;) {
        const Sexp* holder = nullptr;
        for (const Sexp& node : *siblings) {
            if (node.start <= start && node.end >= end) {
                holder = &node;
                break;
            }
        }
        if (holder == nullptr) return std::nullopt;
        path.push_back(holder);
        if (holder->start == start && holder->end == end) return path;
        if (holder->is_atom() || holder->items.empty()) return std::nullopt;
        siblings = &holder->items;
    }
}

}  // namespace vandrel
