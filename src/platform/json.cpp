// Strict JSON reading: nlohmann's SAX parser builds our value tree; an input
// iterator that reports how far the lexer has read gives every value its
// line and column, and nlohmann's parse errors are reworded the serde way.
//
// [SECTION] Errors and value helpers
// [SECTION] Positions
// [SECTION] Tree builder (SAX handler)
// [SECTION] parse
// [SECTION] Decoding helpers
// [SECTION] Record reader
#include "platform/json.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/utf8_text.h"

namespace vandrel::json {

// ---------------------------------------------------------------------------
// [SECTION] Errors and value helpers
// ---------------------------------------------------------------------------

std::string Error::to_string() const {
    // An error without a known position gives the bare message, not a made-up line and column.
    if (!pos.known()) return message;
    return message + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

Value Value::of_null() { return {}; }

Value Value::of_bool(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.bool_value = b;
    return v;
}

Value Value::of_uint(std::uint64_t u) {
    Value v;
    v.kind = Kind::Unsigned;
    v.uint_value = u;
    return v;
}

Value Value::of_int(std::int64_t i) {
    // Only negative numbers are stored as Signed. Thus 5 has one form whether it came in signed or
    // unsigned, and equality can compare kinds first.
    if (i >= 0) return of_uint(static_cast<std::uint64_t>(i));
    Value v;
    v.kind = Kind::Signed;
    v.int_value = i;
    return v;
}

Value Value::of_float(double f) {
    Value v;
    v.kind = Kind::Float;
    v.float_value = f;
    return v;
}

Value Value::of_string(std::string s) {
    Value v;
    v.kind = Kind::String;
    v.string_value = std::move(s);
    return v;
}

Value Value::of_array(std::vector<Value> items) {
    Value v;
    v.kind = Kind::Array;
    v.items = std::move(items);
    return v;
}

Value Value::of_object(std::vector<Member> members) {
    Value v;
    v.kind = Kind::Object;
    v.members = std::move(members);
    return v;
}

// Integers beyond 2^53 may be rounded, since a double cannot hold them all. Kinds that are not
// numbers give none; a string of digits is not converted.
std::optional<double> Value::as_number() const {
    switch (kind) {
        case Kind::Unsigned: return static_cast<double>(uint_value);
        case Kind::Signed: return static_cast<double>(int_value);
        case Kind::Float: return float_value;
        default: return std::nullopt;
    }
}

// The pointer leads into this value's own members, so it lasts only while they are neither changed
// nor destroyed.
const Value* Value::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    // Searched from the back, so the last of several equal keys wins: in {"a":1,"a":2}, "a" finds
    // 2.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

// Follows a JSON Pointer one token at a time. "/a/0" takes member "a" and then its first item; a
// step that does not fit gives null.
const Value* Value::pointer(std::string_view ptr) const {
    const Value* cur = this;
    // An empty pointer names the whole value, while "/" names the member whose key is empty.
    if (ptr.empty()) return cur;
    if (ptr.front() != '/') return nullptr;
    std::size_t i = 1;
    while (cur) {
        std::size_t next = ptr.find('/', i);
        // Split before unescaping, so a `~1` inside a token becomes a slash in the key and not a
        // separator.
        std::string_view raw = ptr.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
        std::string token;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            // Both escapes are decoded in one pass: "~01" becomes "~1" and is not decoded again to
            // a slash.
            if (raw[k] == '~' && k + 1 < raw.size() && (raw[k + 1] == '0' || raw[k + 1] == '1')) {
                token += raw[k + 1] == '0' ? '~' : '/';
                ++k;
            } else if (raw[k] == '~') {
                return nullptr;  // an escape other than ~0 and ~1
            } else {
                token += raw[k];
            }
        }
        if (cur->kind == Kind::Object) {
            cur = cur->find(token);
        } else if (cur->kind == Kind::Array) {
            // Decimal index without leading zeros.
            if (token.empty() || token.size() > 19 || (token.size() > 1 && token[0] == '0')) return nullptr;
            // Cannot overflow: 19 digits reach at most 9999999999999999999, below the 64-bit limit
            // of 18446744073709551615.
            std::uint64_t idx = 0;
            for (char c : token) {
                if (c < '0' || c > '9') return nullptr;
                idx = idx * 10 + static_cast<std::uint64_t>(c - '0');
            }
            if (idx >= cur->items.size()) return nullptr;
            cur = &cur->items[idx];
        } else {
            return nullptr;
        }
        // The last token has been applied. A trailing slash does not end here: "/a/" goes on with
        // an empty token, which is a key in an object but no valid index in an array.
        if (next == std::string_view::npos) return cur;
        i = next + 1;
    }
    return nullptr;
}

namespace {


}  // namespace

// Phrases the found value for "invalid type" and "invalid value" messages. Scalars show their
// content, while arrays and objects are only named, so the message stays short.
std::string Value::describe() const {
    switch (kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return bool_value ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned: return "integer `" + std::to_string(uint_value) + "`";
        case Kind::Signed: return "integer `" + std::to_string(int_value) + "`";
        case Kind::Float: return "floating point `" + format_f64(float_value) + "`";
        case Kind::String: return "string " + debug_quote(string_value);
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "value";
}

bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }

// Positions take no part, so the same content from differently spaced texts is equal. The order of
// object members does count, and an integer 1 differs from a floating 1.0.
bool operator==(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Kind::Null: return true;
        case Kind::Bool: return a.bool_value == b.bool_value;
        case Kind::Unsigned: return a.uint_value == b.uint_value;
        case Kind::Signed: return a.int_value == b.int_value;
        case Kind::Float: return a.float_value == b.float_value;
        case Kind::String: return a.string_value == b.string_value;
        case Kind::Array: return a.items == b.items;
        case Kind::Object: return a.members == b.members;
    }
    return false;
}

// For a value of the wrong kind; invalid_value is for the right kind with content that cannot be
// accepted. A string where a number belongs lands here, 300 for a "u8" there.
Error invalid_type(const Value& v, std::string_view expected) {
    return {"invalid type: " + v.describe() + ", expected " + std::string(expected), v.pos};
}

Error invalid_value(const Value& v, std::string_view expected) {
    return {"invalid value: " + v.describe() + ", expected " + std::string(expected), v.pos};
}

// Takes the position from the caller, because a count belongs to no single value; the record
// reader passes the end of the array.
Error invalid_length(std::size_t len, std::string_view expected, Pos pos) {
    return {"invalid length " + std::to_string(len) + ", expected " + std::string(expected), pos};
}

Error missing_field(std::string_view field, Pos pos) { return {"missing field `" + std::string(field) + "`", pos}; }

Error duplicate_field(std::string_view field, Pos pos) {
    return {"duplicate field `" + std::string(field) + "`", pos};
}

// The wording depends on the number of names: one gives "expected `a`", two give "`a` or `b`", and
// more give "expected one of `a`, `b`, `c`".
Error unknown_variant(std::string_view name, std::span<const std::string_view> variants, Pos pos) {
    std::string msg = "unknown variant `" + std::string(name) + "`, ";
    if (variants.empty()) {
        msg += "there are no variants";
    } else if (variants.size() == 1) {
        msg += "expected `" + std::string(variants[0]) + "`";
    } else if (variants.size() == 2) {
        msg += "expected `" + std::string(variants[0]) + "` or `" + std::string(variants[1]) + "`";
    } else {
        msg += "expected one of ";
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (i) msg += ", ";
            msg += "`" + std::string(variants[i]) + "`";
        }
    }
    return {std::move(msg), pos};
}

bool is_valid_utf8(std::string_view text) { return utf8::is_valid(text); }

// ---------------------------------------------------------------------------
// [SECTION] Positions
// ---------------------------------------------------------------------------

namespace {

// Line and column after `consumed` bytes of the text. Requests come in
// increasing order while parsing, so the scan resumes where it stopped.
class LineIndex {
public:
    explicit LineIndex(std::string_view text) : text_(text) {}

    Pos after(std::size_t consumed) {
        // Callers may ask for one byte past the end, as the trailing-text error can.
        if (consumed > text_.size()) consumed = text_.size();
        // An earlier position than the last one restarts the scan from the top; the answer stays
        // right and only costs time.
        if (consumed < scanned_) scanned_ = 0, line_ = 1, line_start_ = 0;
        for (; scanned_ < consumed; ++scanned_) {
            if (text_[scanned_] == '\n') {
                ++line_;
                // The new line starts after the break, so a request right behind the newline gives
                // column 0.
                line_start_ = scanned_ + 1;
            }
        }
        return {line_, consumed - line_start_};
    }

private:
    std::string_view text_;
    std::size_t scanned_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
};

// Input iterator over the text that publishes how many bytes the lexer has taken.
struct TrackingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    // Points at the builder's cursor. Copies of the iterator share it, so progress is seen
    // whichever copy the lexer advances.
    const char** cursor = nullptr;

    reference operator*() const { return *p; }
    TrackingIterator& operator++() {
        ++p;
        *cursor = p;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator t = *this;
        ++*this;
        return t;
    }
    // Compares the place in the text alone, which is how the parser recognises the end.
    bool operator==(const TrackingIterator& o) const { return p == o.p; }
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// ---------------------------------------------------------------------------
// [SECTION] Tree builder (SAX handler)
// ---------------------------------------------------------------------------

class TreeBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    // The text is not copied, so it must outlive the builder. The builder must also stay where it
    // is once cursor() has handed out the address of its member.
    TreeBuilder(std::string_view text, std::size_t max_depth)
        : text_(text), lines_(text), cursor_(text.data()), max_depth_(max_depth) {}

    const char** cursor() { return &cursor_; }
    std::optional<Error>& error() { return error_; }
    Value& root() { return root_; }

    // The lexer stops right after null, true, false or a closing quote, so the cursor is the exact
    // end; only numbers need number_end().
    bool null() { return scalar(Value{}, consumed()); }
    bool boolean(bool b) { return scalar(Value::of_bool(b), consumed()); }
    bool number_unsigned(number_unsigned_t u) { return scalar(Value::of_uint(u), number_end()); }
    bool number_integer(number_integer_t i) {
        // The lexer gives "-0" as the integer 0; it is the float -0.0, as serde reads it.
        if (i == 0) return scalar(Value::of_float(-0.0), number_end());
        // A number comes here because of its minus sign, so past the zero case it is below zero
        // and is kept as Signed.
        return scalar(Value::of_int(i), number_end());
    }
    bool number_float(number_float_t f, const string_t&) {
        std::size_t end = number_end();
        // An infinity has no JSON form to be written back to, so it is refused. An integer too
        // large for 64 bits also arrives here, as a float.
        if (!std::isfinite(f)) return fail("number out of range", end);
        return scalar(Value::of_float(f), end);
    }
    bool string(string_t& s) { return scalar(Value::of_string(std::move(s)), consumed()); }
    // The SAX interface requires this handler, though JSON text has no binary values.
    bool binary(binary_t&) { return fail("unexpected binary value", consumed()); }

    bool start_object(std::size_t) { return open(Kind::Object); }
    bool start_array(std::size_t) { return open(Kind::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        Value* top = stack_.back();
        // The member goes in with a null placeholder that the next value event fills through
        // place(). Equal keys are both kept, so a later reader can report the second one.
        top->members.push_back(Member{std::move(k), lines_.after(consumed()), Value{}});
        return true;
    }

    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
        // The first error stays. Returning false, here as in the other handlers, tells nlohmann to
        // stop.
        if (!error_) error_ = reword(position, last_token, ex.what());
        return false;
    }

private:
    std::size_t consumed() const { return static_cast<std::size_t>(cursor_ - text_.data()); }

    // After a number the lexer has read one byte past it, unless the text ended.
    std::size_t number_end() const {
        std::size_t n = consumed();
        // In "12," the cursor is at 3 and byte 2 is a comma, so the end is 2. When the text ends
        // with "12", the last byte is a digit and 2 stands.
        if (n > 0 && !is_number_char(text_[n - 1])) --n;
        return n;
    }

    bool fail(std::string message, std::size_t consumed_bytes) {
        if (!error_) error_ = Error{std::move(message), lines_.after(consumed_bytes)};
        return false;
    }

    // Puts a finished scalar or a newly opened container where it belongs and returns its address
    // inside the tree, which open() needs for the stack.
    Value* place(Value v) {
        // No container is open, so this is the top value of the document.
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Value* top = stack_.back();
        if (top->kind == Kind::Array) {
            top->items.push_back(std::move(v));
            return &top->items.back();
        }
        // In an object the key event has just added the last member, and its placeholder is
        // replaced.
        top->members.back().value = std::move(v);
        return &top->members.back().value;
    }

    bool scalar(Value v, std::size_t end_consumed) {
        // A scalar's position is its end: the 12 in {"a": 12} is reported at column 8, its last
        // digit.
        v.pos = v.end = lines_.after(end_consumed);
        place(std::move(v));
        // With no container open the scalar is the whole document, and anything but white space
        // after it is trailing text.
        if (stack_.empty()) root_end_ = end_consumed;
        return true;
    }

    bool open(Kind kind) {
        // Checked before anything is added. With a limit of 2, "[[" is accepted and the third
        // bracket fails. The limit also bounds the recursion of code that later walks the tree.
        if (stack_.size() >= max_depth_) return fail("recursion limit exceeded", consumed());
        Value v;
        v.kind = kind;
        // A container is placed at its opening bracket, and its end is filled in by close().
        v.pos = lines_.after(consumed());
        stack_.push_back(place(std::move(v)));
        return true;
    }

    bool close() {
        // Must come before the pop, while the top of the stack is still the container being
        // closed.
        stack_.back()->end = lines_.after(consumed());
        stack_.pop_back();
        if (stack_.empty()) root_end_ = consumed();
        return true;
    }

    // The last byte before `before` that is not white space, or NUL when there is none. It tells a
    // comma or an opening bracket ahead of the failing place.
    char previous_significant(std::size_t before) const {
        while (before > 0) {
            char c = text_[--before];
            if (!is_json_space(c)) return c;
        }
        return '\0';
    }

    // nlohmann's message → the serde wording and position.
    Error reword(std::size_t position, const std::string& token, std::string_view what) {
        // In "while parsing object key - unexpected end of input", the context is "object key" and
        // the detail is what follows the dash. Both stay empty when the message has another shape,
        // and the general cases at the end apply.
        std::string_view context, detail;
        if (auto w = what.find("while parsing "); w != std::string_view::npos) {
            auto dash = what.find(" - ", w);
            context = what.substr(w + 14, dash == std::string_view::npos ? 0 : dash - (w + 14));
        }
        if (auto dash = what.find(" - "); dash != std::string_view::npos) detail = what.substr(dash + 3);
        auto has = [&](std::string_view s) { return detail.find(s) != std::string_view::npos; };
        // The lexer counts the end of input as one more character read, so a position beyond the
        // size means that the text ran out.
        const bool at_eof = position > text_.size();
        const std::size_t pos = position < text_.size() ? position : text_.size();

        // Tested ahead of the syntax cases, since this message is about a number's size and not
        // its grammar.
        if (what.find("number overflow") != std::string_view::npos) return {"number out of range", lines_.after(pos)};
        if (has("; expected end of input")) {
            // Starts from the end of the document, not from the lexer's position, which may lie
            // further on. For "[1] x" the end is 3, the space is skipped and the error is at
            // column 5.
            std::size_t i = root_end_;
            while (i < text_.size() && is_json_space(text_[i])) ++i;
            return {"trailing characters", lines_.after(i + 1)};
        }
        if (detail.starts_with("unexpected ")) {
            // A whole token the grammar did not want here; point at its first byte.
            if (at_eof) {
                // An open "[" at the end of the text is an unfinished list, but after "[1," a
                // value is due, so the default wording stays.
                const char* what_eof = "EOF while parsing a value";
                if (context == "object key" || context == "object separator" || context == "object")
                    what_eof = "EOF while parsing an object";
                else if (context == "array" || (context == "value" && previous_significant(pos) == '['))
                    what_eof = "EOF while parsing a list";
                return {what_eof, lines_.after(text_.size())};
            }
            // The lexer's token text is reliable only for strings and numbers.
            std::string_view kind = detail.substr(11);
            // One byte suits the punctuation tokens; longer tokens set their own length so that
            // `start` falls on the first byte.
            std::size_t len = 1;
            if (kind.starts_with("string literal") || kind.starts_with("number literal")) len = token.size();
            else if (kind.starts_with("true literal") || kind.starts_with("null literal")) len = 4;
            else if (kind.starts_with("false literal")) len = 5;
            std::size_t start = len <= pos ? pos - len : 0;
            if (start >= text_.size()) start = text_.size() - 1;  // text is not empty here: a token was read
            // In "[1 2]" the lexer is at 4 and the token is one byte, so start is 3 and the column
            // is 4, at the digit 2.
            Pos at = lines_.after(start + 1);
            const char c = text_[start];
            const bool closer = c == ']' || c == '}';
            // Must precede the context cases: "[1,]" also fails in the value context, and the
            // comma before the bracket is what tells it apart.
            if ((context == "value" || context == "object key") && closer && previous_significant(start) == ',')
                return {"trailing comma", at};
            if (context == "object key") return {"key must be a string", at};
            if (context == "object separator") return {"expected `:`", at};
            if (context == "object") return {"expected `,` or `}`", at};
            if (context == "array") return {"expected `,` or `]`", at};
            return {"expected value", at};
        }
        // The lexer stopped inside a token, at the byte it could not take.
        Pos at = lines_.after(pos);
        // Comes before the general end-of-text case, because an unclosed string runs into the end
        // as well.
        if (has("missing closing quote")) return {"EOF while parsing a string", at};
        if (at_eof) return {"EOF while parsing a value", at};
        if (has("control character")) return {"control character (\\u0000-\\u001F) found while parsing a string", at};
        if (has("ill-formed UTF-8")) return {"invalid unicode code point", at};
        if (has("surrogate")) return {"lone leading surrogate in hex escape", at};
        if (has("\\u' must be followed") || has("after backslash")) return {"invalid escape", at};
        if (has("invalid number")) return {"invalid number", at};
        if (has("invalid literal") && pos >= 2) {
            // Letters before the bad byte: a misspelt true, false or null.
            std::size_t i = pos - 1;
            while (i > 0 && text_[i - 1] >= 'a' && text_[i - 1] <= 'z') --i;
            // For "trux" the scan goes back from the x to the t and the message is "expected
            // ident". One bad letter alone fails the length test above and gives "expected value".
            if (i < pos - 1 && (text_[i] == 't' || text_[i] == 'f' || text_[i] == 'n')) return {"expected ident", at};
        }
        if (context == "object key") return {"key must be a string", at};
        return {"expected value", at};
    }

    std::string_view text_;
    LineIndex lines_;
    const char* cursor_;
    std::size_t max_depth_;
    std::vector<Value*> stack_;  // open containers; each is the last element of its parent, so it stays put
    Value root_;
    // Bytes up to the end of the top value, set when it is complete; the search for trailing text
    // starts from it.
    std::size_t root_end_ = 0;
    std::optional<Error> error_;
};

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] parse
// ---------------------------------------------------------------------------

Result<Value> parse(std::string_view text, ParseOptions options) {
    TreeBuilder builder(text, options.max_depth);
    // Both iterators carry the builder's cursor, but only the first is advanced, so the cursor
    // follows the lexer.
    TrackingIterator first{text.data(), builder.cursor()};
    TrackingIterator last{text.data() + text.size(), builder.cursor()};
    // Strict mode makes anything but white space after the first value an error, and comments are
    // not accepted.
    bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || builder.error()) {
        if (builder.error()) return std::unexpected(std::move(*builder.error()));
        // Covers a parse that stopped without recording an error, so a failure never comes back as
        // a value.
        return std::unexpected(Error{"expected value", {1, 0}});
    }
    // Moves the tree out of the local builder. Its strings are its own, so the text may go once
    // this returns.
    return std::move(builder.root());
}

// ---------------------------------------------------------------------------
// [SECTION] Decoding helpers
// ---------------------------------------------------------------------------

namespace detail {

// Turns a width in bytes into the type name that messages show: 2 gives "u16", and a size without
// a case falls to "u64".
const char* unsigned_name(std::size_t bytes) {
    switch (bytes) {
        case 1: return "u8";
        case 2: return "u16";
        case 4: return "u32";
        default: return "u64";
    }
}

const char* signed_name(std::size_t bytes) {
    switch (bytes) {
        case 1: return "i8";
        case 2: return "i16";
        case 4: return "i32";
        default: return "i64";
    }
}

// Writes `out` only on success. With a maximum of 255, 300 is an invalid value, while a string or
// 1.0 is an invalid type.
Status read_unsigned(const Value& v, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
    if (v.kind == Kind::Unsigned) {
        if (v.uint_value > max) return std::unexpected(invalid_value(v, expected));
        out = v.uint_value;
        return {};
    }
    // A negative number is still an integer, so its value is at fault and not its type.
    if (v.kind == Kind::Signed) return std::unexpected(invalid_value(v, expected));
    return std::unexpected(invalid_type(v, expected));
}

Status read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view expected, std::int64_t& out) {
    if (v.kind == Kind::Unsigned) {
        // Compared as unsigned, because a large value cast to signed first could turn negative and
        // slip under the maximum.
        if (v.uint_value > static_cast<std::uint64_t>(max)) return std::unexpected(invalid_value(v, expected));
        out = static_cast<std::int64_t>(v.uint_value);
        return {};
    }
    if (v.kind == Kind::Signed) {
        if (v.int_value < min || v.int_value > max) return std::unexpected(invalid_value(v, expected));
        out = v.int_value;
        return {};
    }
    return std::unexpected(invalid_type(v, expected));
}

// Accepts integers as well as floats: 3 reads as 3.0.
Status read_float(const Value& v, bool single, double& out) {
    auto d = v.as_number();
    if (!d) return std::unexpected(invalid_type(v, single ? "f32" : "f64"));
    if (single) {
        // A number beyond the 32-bit range saturates, so it can be written back.
        constexpr double kMax = std::numeric_limits<float>::max();
        // For 32 bits, 1e39 becomes the largest float and -1e39 its negative; a number within the
        // range passes unchanged.
        out = *d > kMax ? kMax : *d < -kMax ? -kMax : *d;
    } else {
        out = *d;
    }
    return {};
}

}  // namespace detail

// Accepts a choice as a bare string, "name", or as an object with one member, {"name": payload}.
// The result points into `v` for the payload, so `v` must outlive it.
Result<Variant> read_variant(const Value& v, std::span<const std::string_view> names, std::string_view expected) {
    auto lookup = [&](const std::string& name, Pos at) -> Result<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::unexpected(unknown_variant(name, names, at));
    };
    if (v.kind == Kind::String) {
        auto idx = lookup(v.string_value, v.pos);
        if (!idx) return std::unexpected(std::move(idx.error()));
        // A null payload pointer means that none was written, which differs from a payload that is
        // JSON null.
        return Variant{*idx, nullptr, v.pos};
    }
    // Repeated keys are all stored, so {"a":1,"a":2} counts two members and is refused.
    if (v.kind == Kind::Object && v.members.size() == 1) {
        const Member& m = v.members.front();
        auto idx = lookup(m.key, m.key_pos);
        if (!idx) return std::unexpected(std::move(idx.error()));
        return Variant{*idx, &m.value, m.key_pos};
    }
    return std::unexpected(invalid_type(v, expected));
}

Result<std::size_t> read_unit_variant(const Value& v, std::span<const std::string_view> names) {
    auto var = read_variant(v, names);
    if (!var) return std::unexpected(std::move(var.error()));
    // Both "name" and {"name": null} pass for a choice without data; any other payload is an
    // invalid type at its own position.
    if (var->payload && !var->payload->is_null()) return std::unexpected(invalid_type(*var->payload, "unit variant"));
    return var->index;
}

// ---------------------------------------------------------------------------
// [SECTION] Record reader
// ---------------------------------------------------------------------------

RecordReader::RecordReader(const Value& v, std::string_view expected, std::span<const std::string_view> fields,
                           Missing missing_order)
    : value_(v), expected_(expected), fields_(fields), slots_(fields.size(), nullptr), missing_order_(missing_order) {
    if (v.kind == Kind::Object) {
        for (const Member& m : v.members) {
            std::size_t i = index_of(m.key);
            // index_of gives the field count for a name it does not know, so unknown keys are
            // skipped without an error.
            if (i == fields_.size()) continue;
            // A filled slot means that the key came before. This is stricter than Value::find,
            // which takes the last one.
            if (slots_[i]) {
                fail(duplicate_field(m.key, m.key_pos));
                return;
            }
            // Slots point into `v`, so it must stay alive and unchanged while the reader is used.
            slots_[i] = &m.value;
        }
    } else if (v.kind == Kind::Array) {
        if (v.items.size() > fields_.size()) {
            // An array is counted, not named, so an empty field name will do: three items for two
            // fields give "invalid length 3".
            fail(missing({}));
            return;
        }
        // Array items match fields by order. A shorter array leaves the last slots null, just as
        // an absent key does.
        for (std::size_t i = 0; i < v.items.size(); ++i) slots_[i] = &v.items[i];
    } else {
        fail(invalid_type(v, expected_));
    }
}

std::size_t RecordReader::index_of(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] == name) return i;
    return fields_.size();
}

// Null for an absent field and for a name outside the list; a field written as JSON null gives a
// pointer to a null value instead.
const Value* RecordReader::get(std::string_view name) const {
    std::size_t i = index_of(name);
    return i < slots_.size() ? slots_[i] : nullptr;
}

// With InOrder a missing field is an error at once. Otherwise only the first name is remembered,
// and error() weighs it later.
void RecordReader::note_missing(std::string_view name) {
    if (missing_order_ == Missing::InOrder) fail(missing(name));
    else if (!missing_) missing_ = name;
}

std::optional<Error> RecordReader::error() const {
    // An error already recorded goes ahead of a remembered missing field.
    if (error_) return error_;
    if (missing_) return missing(*missing_);
    return std::nullopt;
}

// One item for two fields reads "invalid length 1, expected … with 2 elements", while an object
// names the field. Both point at the end of the value, where the search for it stopped.
Error RecordReader::missing(std::string_view name) const {
    if (value_.kind == Kind::Array)
        return invalid_length(value_.items.size(),
                              expected_ + " with " + std::to_string(fields_.size()) +
                                  (fields_.size() == 1 ? " element" : " elements"),
                              value_.end);
    return missing_field(name, value_.end);
}

// Quotes and escapes text for messages, so a line break or control byte in the input cannot
// disturb the output.
std::string debug_quote(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    // Read as unsigned so that bytes from 0x80 up do not turn negative and pass for control
    // characters.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 15];
                    out += '}';
                } else {
                    // Bytes from 0x80 up are copied as they are, which keeps UTF-8 characters
                    // whole.
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace vandrel::json
