// JSON writing: compact or two-space pretty output in the caller's key
// order, and the shortest round-trip float texts.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/json.h"

namespace vandrel::json {

namespace {

// Shortest digits of `v` that read back to the same value, laid out the way
// ryu does it: plain decimals while the number has at most `max_int_digits`
// integer digits (or down to 1e-6), scientific "1.5e-7" beyond.
template <class F>
std::string format_float(F v, int max_int_digits) {
    if (!std::isfinite(v)) return "null";
    // Large enough for the shortest scientific form of either type: a double needs at most 24
    // characters, as in -1.7976931348623157e+308, so the result's error code is not consulted.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    // The sign goes out first, so the layout below deals with the magnitude alone; negative zero
    // therefore comes out as "-0.0".
    if (!sci.empty() && sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    // The exponent text carries a sign and at least two digits, such as "+03", which atoi reads as
    // 3. The copy into a string gives atoi the terminating null that a view lacks.
    int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int n = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
    const int k = kk - n;      // |v| = digits × 10^k
    // Whole number: 1500 arrives as "1.5e+03", so digits is "15", n is 2, kk is 4 and k is 2,
    // giving "15", two zeros and ".0". The suffix keeps the text recognisable as a float.
    if (0 <= k && kk <= max_int_digits) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (0 < kk && kk <= max_int_digits) {
        // The point falls inside the digits: 12.5 has digits "125" and kk 2, so it splits into
        // "12" and "5".
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (-6 < kk && kk <= 0) {
        out += "0.";
        // Zeros between the point and the first digit: 0.00125 has kk -2, hence two. The smallest
        // power of ten written this way is 1e-6 with kk -5; 1e-7 has kk -6 and goes to the
        // scientific branch.
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

}  // namespace

// Formatting at the float's own width matters: 0.1f gives "0.1", whereas widened to double first
// it would give "0.10000000149011612".
std::string format_f32(float f) { return format_float(f, 13); }
std::string format_f64(double d) { return format_float(d, 16); }

void Writer::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

// Writes whatever must stand between the previous output and the next item. Keys pass through here
// too, so in an object the key takes the comma, the indent and the count, and the flag it leaves
// makes its value follow directly. For {"a":1,"b":2} the frame's count ends at 2, not 4.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Frame& f = stack_.back();
    if (f.count++ > 0) out_ += ',';
    if (layout_ == Layout::Pretty) newline_indent(stack_.size());
}

void Writer::open(char c, bool object) {
    // Must run before the push, so that the comma and indent are worked out against the parent's
    // frame and the container counts as one item there.
    before_value();
    out_ += c;
    stack_.push_back({object, 0});
}

// A close with nothing open is ignored. The frame is popped before the indent is written, which
// puts the closer at the parent's depth; an empty container gets no line break and stays "{}" or
// "[]".
void Writer::close(char c) {
    if (stack_.empty()) return;
    std::size_t count = stack_.back().count;
    stack_.pop_back();
    if (layout_ == Layout::Pretty && count > 0) newline_indent(stack_.size());
    out_ += c;
}

Writer& Writer::begin_object() {
    open('{', true);
    return *this;
}

Writer& Writer::end_object() {
    close('}');
    return *this;
}

Writer& Writer::begin_array() {
    open('[', false);
    return *this;
}

Writer& Writer::end_array() {
    close(']');
    return *this;
}

Writer& Writer::key(std::string_view k) {
    before_value();
    write_string(k);
    out_ += layout_ == Layout::Pretty ? ": " : ":";
    // Set after the key's text is out; the next before_value clears it, so it covers exactly one
    // value.
    after_key_ = true;
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

Writer& Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

Writer& Writer::uint(std::uint64_t u) {
    before_value();
    out_ += std::to_string(u);
    return *this;
}

Writer& Writer::sint(std::int64_t i) {
    before_value();
    out_ += std::to_string(i);
    return *this;
}

Writer& Writer::f32(float f) {
    before_value();
    out_ += format_f32(f);
    return *this;
}

Writer& Writer::f64(double d) {
    before_value();
    out_ += format_f64(d);
    return *this;
}

Writer& Writer::string(std::string_view s) {
    before_value();
    write_string(s);
    return *this;
}

namespace {

// Bytes a JSON string holds as they are: printable ASCII other than the
// quote and the backslash, and (in valid text) every byte of a multi-byte
// character.
bool plain_byte(unsigned char c, bool valid) { return c >= 0x20 && c != '"' && c != '\\' && (c < 0x80 || valid); }

}  // namespace

void Writer::write_string(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    const bool valid = is_valid_utf8(s);
    // Only the first error is kept, and writing carries on with replacement characters, so the
    // output remains well-formed text.
    if (!valid && !error_) error_ = "text is not valid UTF-8";
    out_.reserve(out_.size() + s.size() + 2);
    out_ += '"';
    for (std::size_t i = 0; i < s.size();) {
        // Runs that need no escape go in whole.
        std::size_t run = i;
        while (run < s.size() && plain_byte(static_cast<unsigned char>(s[run]), valid)) ++run;
        if (run > i) {
            out_.append(s.data() + i, run - i);
            i = run;
            // The run reached the end, so there is no byte at s[i] left to escape.
            if (i == s.size()) break;
        }
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            default:
                if (c < 0x20) {
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 15];
                } else {
                    // Invalid text: copy a well-formed sequence, replace a bad byte with U+FFFD.
                    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                    // The length guessed from the lead byte is confirmed by validating just that
                    // slice. When a three-byte sequence is cut after two bytes, the check fails
                    // and each of the two is replaced on its own.
                    if (len > 1 && i + len <= s.size() && is_valid_utf8(s.substr(i, len))) {
                        out_.append(s.substr(i, len));
                        i += len;
                        // Continues the for loop, skipping the shared ++i below, since i has
                        // already moved past the whole sequence.
                        continue;
                    }
                    out_ += "\xEF\xBF\xBD";
                }
        }
        ++i;
    }
    out_ += '"';
}

// Walks the tree recursively through the same public calls a caller would use, so separators and
// indentation need no handling here. Call depth grows with the nesting of the value, and members
// go out in stored order, repeated keys included.
Writer& Writer::value(const Value& v) {
    switch (v.kind) {
        case Kind::Null: return null();
        case Kind::Bool: return boolean(v.bool_value);
        case Kind::Unsigned: return uint(v.uint_value);
        case Kind::Signed: return sint(v.int_value);
        case Kind::Float: return f64(v.float_value);
        case Kind::String: return string(v.string_value);
        case Kind::Array:
            begin_array();
            for (const Value& item : v.items) value(item);
            return end_array();
        case Kind::Object:
            begin_object();
            for (const Member& m : v.members) {
                key(m.key);
                value(m.value);
            }
            return end_object();
    }
    return *this;
}

}  // namespace vandrel::json
