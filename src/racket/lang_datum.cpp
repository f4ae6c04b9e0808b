// The datum reader for DrRacket headers. It works on UTF-8 bytes and keeps
// its own stack of open lists, so a hostile header cannot exhaust the call
// stack; nesting past kMaxDatumDepth is refused.
#include <utility>

#include "racket/lang.h"
#include "racket/lang_text.h"

namespace vandrel {

// Flattens the tree while releasing it. The children move into one vector, and each node taken
// from it hands its own children over before it dies. Its nested destructor call then finds
// `items` empty and returns at once, so call depth stays constant however deep the data is.
Datum::~Datum() {
    if (items.empty()) return;
    std::vector<Datum> pending = std::move(items);
    while (!pending.empty()) {
        Datum d = std::move(pending.back());
        pending.pop_back();
        for (Datum& child : d.items) pending.push_back(std::move(child));
        d.items.clear();  // every child was moved out: nothing left to recurse into
    }
}

namespace {

bool ends_atom(char c) { return c == '(' || c == ')' || c == '[' || c == ']' || c == '"'; }

// Appends the character at `i` (one UTF-8 sequence, or one undecodable byte).
void take_char(std::string_view s, std::size_t& i, std::string& out) {
    // On success `decode` moves `j` past the sequence. On failure `j` is set to one byte further,
    // so the callers' loops advance even over invalid UTF-8.
    std::size_t j = i;
    if (!utf8::decode(s, j)) j = i + 1;
    out.append(s.substr(i, j - i));
    i = j;
}

}  // namespace

void DatumReader::skip_white_space() { pos += lang_text::space_run(text, pos); }

// A datum that is not a list or vector; none when malformed or empty.
static std::optional<Datum> read_scalar(std::string_view text, std::size_t& pos) {
    // Needs `pos < text.size()`. Both callers check this before the call.
    char c = text[pos];
    if (c == '"') {
        ++pos;
        std::string s;
        while (pos < text.size()) {
            char d = text[pos];
            if (d == '"') {
                ++pos;
                return Datum::str(std::move(s));
            }
            // Only `\n` and `\t` are translated. After a backslash any other character stands for
            // itself, which is how `"a\"b"` yields a"b without ending at the inner quote.
            if (d == '\\') {
                ++pos;
                if (pos >= text.size()) return std::nullopt;
                if (text[pos] == 'n') {
                    s += '\n';
                    ++pos;
                } else if (text[pos] == 't') {
                    s += '\t';
                    ++pos;
                } else {
                    take_char(text, pos, s);
                }
                continue;
            }
            take_char(text, pos, s);
        }
        return std::nullopt;
    }
    if (c == '|') {
        // Everything between the bars is taken literally, backslashes included. The result is a
        // symbol whatever it spells: `|#t|` does not become a boolean.
        std::size_t close = text.find('|', pos + 1);
        if (close == std::string_view::npos) return std::nullopt;
        Datum d = Datum::symbol(std::string(text.substr(pos + 1, close - pos - 1)));
        pos = close + 1;
        return d;
    }
    std::string atom;
    while (pos < text.size() && !ends_atom(text[pos]) && lang_text::space_run(text, pos) == 0) {
        if (text[pos] == '\\') {
            ++pos;
            if (pos >= text.size()) return std::nullopt;
        }
        take_char(text, pos, atom);
    }
    // Reached on a stray closer, for example `]` where `)` is due. Nothing was consumed, so
    // returning an empty symbol here would make `read_list` loop forever on the same byte.
    if (atom.empty()) return std::nullopt;
    if (atom == "#t" || atom == "#true") return Datum::boolean_of(true);
    if (atom == "#f" || atom == "#false") return Datum::boolean_of(false);
    return Datum::symbol(std::move(atom));
}

// The bottom frame is the list whose opener the caller consumed, and each nested opener pushes
// another. For `a (b))` the frames hold [a], then [a] and [b]. The first `)` folds (b) into the
// parent, and the second returns [a, (b)].
std::optional<std::vector<Datum>> DatumReader::read_list(char close) {
    struct Frame {
        Datum::Kind kind;
        char close;
        std::vector<Datum> items;
    };
    std::vector<Frame> stack;
    stack.push_back({Datum::Kind::List, close, {}});
    for (;;) {
        skip_white_space();
        if (pos >= text.size()) return std::nullopt;
        char c = text[pos];
        if (c == stack.back().close) {
            ++pos;
            if (stack.size() == 1) return std::move(stack.back().items);
            // The frame is moved out before `pop_back` destroys it. Only then is the parent on top
            // and ready to receive the finished list.
            Frame done = std::move(stack.back());
            stack.pop_back();
            stack.back().items.emplace_back(done.kind, std::string(), false, std::move(done.items));
            continue;
        }
        bool vector = c == '#' && pos + 1 < text.size() && text[pos + 1] == '(';
        if (c == '(' || c == '[' || vector) {
            // The stack size counts the outermost list too, so exactly `kMaxDatumDepth` lists may
            // be open at once and one more opener fails the whole read.
            if (stack.size() >= kMaxDatumDepth) return std::nullopt;
            stack.push_back({vector ? Datum::Kind::Vector : Datum::Kind::List, c == '[' ? ']' : ')', {}});
            pos += vector ? 2 : 1;
            continue;
        }
        auto d = read_scalar(text, pos);
        if (!d) return std::nullopt;
        stack.back().items.push_back(std::move(*d));
    }
}

std::optional<Datum> DatumReader::read_datum() {
    skip_white_space();
    if (pos >= text.size()) return std::nullopt;
    char c = text[pos];
    if (c == '(' || c == '[') {
        ++pos;
        auto items = read_list(c == '[' ? ']' : ')');
        if (!items) return std::nullopt;
        return Datum::list(std::move(*items));
    }
    if (c == '#' && pos + 1 < text.size() && text[pos + 1] == '(') {
        pos += 2;
        auto items = read_list(')');
        if (!items) return std::nullopt;
        return Datum::vector(std::move(*items));
    }
    return read_scalar(text, pos);
}

std::optional<std::pair<Datum, std::size_t>> read_datum_prefix(std::string_view text) {
    DatumReader r(text);
    auto d = r.read_datum();
    if (!d) return std::nullopt;
    return std::pair<Datum, std::size_t>(std::move(*d), r.pos);
}

namespace {

// Escapes what `read_scalar` would otherwise misread, so a displayed string reads back as the same
// text. Tabs stay raw, which the reader accepts inside quotes.
void display_scalar(const Datum& d, std::string& out) {
    switch (d.kind) {
        case Datum::Kind::Str:
            out += '"';
            for (char c : d.text) {
                if (c == '"') out += "\\\"";
                else if (c == '\\') out += "\\\\";
                else if (c == '\n') out += "\\n";
                else out += c;
            }
            out += '"';
            break;
        case Datum::Kind::Symbol: out += racket_symbol_text(d.text); break;
        case Datum::Kind::Bool: out += d.boolean ? "#t" : "#f"; break;
        case Datum::Kind::List:
        case Datum::Kind::Vector: break;
    }
}

}  // namespace

std::string datum_display(const Datum& d) {
    // Walk with an explicit stack: a datum can be as deep as the reader allows.
    struct Step {
        // Points into the datum being displayed and owns nothing, so the tree must stay unchanged
        // during the walk.
        const Datum* list;
        std::size_t next;
    };
    std::string out;
    std::vector<Step> stack;
    auto enter = [&](const Datum& x) {
        if (x.kind == Datum::Kind::List || x.kind == Datum::Kind::Vector) {
            out += x.kind == Datum::Kind::Vector ? "#(" : "(";
            stack.push_back({&x, 0});
        } else {
            display_scalar(x, out);
        }
    };
    enter(d);
    while (!stack.empty()) {
        Step& top = stack.back();
        if (top.next == top.list->items.size()) {
            out += ')';
            stack.pop_back();
            continue;
        }
        if (top.next > 0) out += ' ';
        // `next` moves on before the child is entered, so when the child's own step is popped the
        // walk resumes at its following sibling. `(a #(b))` is thus written as "(", "a", " ",
        // "#(", "b", ")", ")".
        const Datum& child = top.list->items[top.next++];
        enter(child);  // may grow the stack: `top` is not used after this
    }
    return out;
}

// A list holding the key alone is passed over and the search goes on. The returned pointer refers
// into `items` and is valid only while that vector is left alone.
const Datum* datum_assoc(const std::vector<Datum>& items, std::string_view key) {
    for (const Datum& item : items)
        if (item.kind == Datum::Kind::List && item.items.size() >= 2 && item.items[0].is_symbol(key))
            return &item.items[1];
    return nullptr;
}

}  // namespace vandrel
