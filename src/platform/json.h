// Strict JSON: a value tree that remembers where each value stood in the
// text, record decoding with serde-style error texts, and a writer with a
// fixed key order (compact for wire lines, two-space pretty for files).
//
// Decoding and encoding a record through its field table, listed once:
//
//   struct Srcloc {
//       std::optional<std::string> path;
//       std::uint64_t line = 0, col = 0;
//       static json::Result<Srcloc> from_value(const json::Value& v);
//       void write_json(json::Writer& w) const;
//   };
//
//   constexpr auto kSrclocFields = json::fields(
//       json::field("path", &Srcloc::path),                       // missing: keeps the default
//       json::field("line", &Srcloc::line, json::Rule::Required),  // missing: "missing field `line`"
//       json::field("col", &Srcloc::col, json::Rule::Required));
//
//   json::Result<Srcloc> Srcloc::from_value(const json::Value& v) {
//       return json::read_record<Srcloc>(v, "struct Srcloc", kSrclocFields);
//   }
//   void Srcloc::write_json(json::Writer& w) const { json::write_record(w, *this, kSrclocFields); }
//
//   auto loc = json::decode_text<Srcloc>(line);   // parse + from_value
//   if (!loc) log(loc.error().to_string());       // "... at line 1 column 9"
//   std::string wire = json::to_string(*loc);          // {"path":null,"line":1,"col":0}
//   std::string file = json::to_string_pretty(*loc);   // two-space indentation
//
// The verbs: `from_value` reads a record from a value and `write_json`
// writes it; `deserialize` and `serialize` do the same on whole texts.
//
// Enumerations written as texts: specialise json::EnumNames<E> with a
// `names` array in value order; decode and write then work on E directly.
// Tagged variants ({"Terminal": 3}, "Files") go through read_variant.
//
// [SECTION] Positions and errors
// [SECTION] Value tree
// [SECTION] Parsing
// [SECTION] Error texts
// [SECTION] Decoding
// [SECTION] Record reader
// [SECTION] Field tables
// [SECTION] Writer
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel::json {

// ---------------------------------------------------------------------------
// [SECTION] Positions and errors
// ---------------------------------------------------------------------------

// 1-based line; column = bytes of that line read so far (serde's convention),
// so the column of a character is its 1-based byte column. line 0 = unknown
// (values built in code, not parsed).
struct Pos {
    std::size_t line = 0;
    std::size_t column = 0;
    bool known() const { return line != 0; }
    friend bool operator==(Pos, Pos) = default;
};

struct Error {
    std::string message;  // without position, e.g. "missing field `ok`"
    Pos pos;
    // The message with " at line L column C" when the position is known.
    std::string to_string() const;
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// ---------------------------------------------------------------------------
// [SECTION] Value tree
// ---------------------------------------------------------------------------

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

struct Member;

// One JSON value. Numbers keep the kind the text had: a non-negative integer
// literal is Unsigned, a negative one Signed, anything with a fraction or an
// exponent (500.0, 1e2) is Float. Objects keep every member in text order,
// duplicates included; lookups take the last one, records reject duplicates.
struct Value {
    Kind kind = Kind::Null;
    bool bool_value = false;
    std::uint64_t uint_value = 0;
    std::int64_t int_value = 0;
    double float_value = 0;
    std::string string_value;
    std::vector<Value> items;     // Array
    std::vector<Member> members;  // Object
    Pos pos;  // where errors about this value point: last byte of a scalar, opening bracket of a container
    Pos end;  // last byte of the value (closing bracket of a container)

    // Defined beside the others: a body in here would need `Member` complete,
    // which it is not yet (clang rejects it; g++ defers it).
    static Value of_null();
    static Value of_bool(bool b);
    static Value of_uint(std::uint64_t u);
    static Value of_int(std::int64_t i);  // non-negative values become Unsigned, as when parsed
    static Value of_float(double f);
    static Value of_string(std::string s);
    static Value of_array(std::vector<Value> items);
    static Value of_object(std::vector<Member> members);

    bool is_null() const { return kind == Kind::Null; }
    bool is_bool() const { return kind == Kind::Bool; }
    bool is_string() const { return kind == Kind::String; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_number() const { return kind == Kind::Unsigned || kind == Kind::Signed || kind == Kind::Float; }
    // Any number as a double (integers above 2^53 round); none for non-numbers.
    std::optional<double> as_number() const;

    // Last member with exactly this key (objects only), else null.
    const Value* find(std::string_view key) const;
    // RFC 6901 JSON Pointer ("" is this value, "/a/0/b~1c"); null when absent.
    const Value* pointer(std::string_view ptr) const;
    // serde's description of an unexpected value: "null", "boolean `true`",
    // "integer `5`", "floating point `500.0`", "string \"x\"", "sequence", "map".
    std::string describe() const;
};

struct Member {
    std::string key;
    Pos key_pos;  // closing quote of the key
    Value value;
};

// Content equality: kinds and contents, positions ignored; Unsigned 1 and
// Float 1.0 differ, as do objects whose members come in another order.
bool operator==(const Value& a, const Value& b);
bool operator==(const Member& a, const Member& b);

// ---------------------------------------------------------------------------
// [SECTION] Parsing
// ---------------------------------------------------------------------------

struct ParseOptions {
    std::size_t max_depth = 128;  // nested arrays/objects accepted; one more is "recursion limit exceeded"
};

// Exactly one JSON value, white space around it allowed, nothing after it
// ("trailing characters"). Errors carry the position of the fault.
Result<Value> parse(std::string_view text, ParseOptions options = {});

// Strict UTF-8: the same check as utf8::is_valid.
bool is_valid_utf8(std::string_view text);

// A text in its debug form: quoted, with \" \\ \n \r \t \0 and \u{..} escapes.
std::string debug_quote(std::string_view s);

// ---------------------------------------------------------------------------
// [SECTION] Error texts (for hand-written decoders)
// ---------------------------------------------------------------------------

// "invalid type: {v.describe()}, expected {expected}" at v.pos.
Error invalid_type(const Value& v, std::string_view expected);
// "invalid value: {v.describe()}, expected {expected}" at v.pos.
Error invalid_value(const Value& v, std::string_view expected);
// "invalid length {len}, expected {expected}".
Error invalid_length(std::size_t len, std::string_view expected, Pos pos);
Error missing_field(std::string_view field, Pos pos);    // "missing field `x`"
Error duplicate_field(std::string_view field, Pos pos);  // "duplicate field `x`"
// "unknown variant `x`, expected one of `a`, `b`, `c`" (or "`a` or `b`", "`a`").
Error unknown_variant(std::string_view name, std::span<const std::string_view> variants, Pos pos);

// ---------------------------------------------------------------------------
// [SECTION] Decoding
// ---------------------------------------------------------------------------

// Specialise for an enumeration written as texts, values 0..N-1 in order:
//   template <> struct json::EnumNames<CursorShape> {
//       static constexpr std::array<std::string_view, 3> names{"bar", "block", "underline"};
//   };
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

template <class T>
concept HasFromValue = requires(const Value& v) {
    { T::from_value(v) } -> std::same_as<Result<T>>;
};

struct Variant {
    std::size_t index = 0;          // position of the name in the list
    const Value* payload = nullptr;  // the member's value in the {"name": payload} form; null for a bare text
    Pos name_pos;
};

// An externally tagged enum value: a text naming the variant, or an object
// with exactly one member whose key names it. Anything else is an invalid
// type expecting `expected`.
Result<Variant> read_variant(const Value& v, std::span<const std::string_view> names,
                             std::string_view expected = "variant identifier");
// A variant without payload: the text, or {"text": null}.
Result<std::size_t> read_unit_variant(const Value& v, std::span<const std::string_view> names);

namespace detail {
Status read_unsigned(const Value& v, std::uint64_t max, std::string_view expected, std::uint64_t& out);
Status read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view expected,
                   std::int64_t& out);
Status read_float(const Value& v, bool single, double& out);
const char* unsigned_name(std::size_t bytes);
const char* signed_name(std::size_t bytes);

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_string_map : std::false_type {};
template <class T, class C, class A> struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};
template <class T, class H, class E, class A>
struct is_string_map<std::unordered_map<std::string, T, H, E, A>> : std::true_type {};
template <class T> struct is_pair : std::false_type {};
template <class A, class B> struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T> inline constexpr bool always_false = false;
}  // namespace detail

// Reads `v` into `out`. Supported: bool, integers (range-checked; a fraction
// or a negative number is never an unsigned integer), float and double (any
// number), std::string, Value (copied), std::optional (null = none),
// std::vector ("a sequence"), std::map/unordered_map with text keys ("a map";
// a repeated key: the later wins), std::pair ("a tuple of size 2"), NamedEnum
// types and types with a static from_value. On failure `out` may be partly set.
template <class T>
Status decode_into(const Value& v, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (v.kind != Kind::Bool) return std::unexpected(invalid_type(v, "a boolean"));
        out = v.bool_value;
        return {};
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        std::uint64_t u = 0;
        if (auto s = detail::read_unsigned(v, std::numeric_limits<T>::max(), detail::unsigned_name(sizeof(T)), u); !s)
            return s;
        out = static_cast<T>(u);
        return {};
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        std::int64_t i = 0;
        if (auto s = detail::read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                         detail::signed_name(sizeof(T)), i);
            !s)
            return s;
        out = static_cast<T>(i);
        return {};
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        double d = 0;
        if (auto s = detail::read_float(v, std::is_same_v<T, float>, d); !s) return s;
        out = static_cast<T>(d);
        return {};
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (v.kind != Kind::String) return std::unexpected(invalid_type(v, "a string"));
        out = v.string_value;
        return {};
    } else if constexpr (std::is_same_v<T, Value>) {
        out = v;
        return {};
    } else if constexpr (detail::is_optional<T>::value) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        typename T::value_type inner{};
        if (auto s = decode_into(v, inner); !s) return s;
        out = std::move(inner);
        return {};
    } else if constexpr (detail::is_vector<T>::value) {
        if (v.kind != Kind::Array) return std::unexpected(invalid_type(v, "a sequence"));
        T result;
        result.reserve(v.items.size());
        for (const Value& item : v.items) {
            typename T::value_type x{};
            if (auto s = decode_into(item, x); !s) return s;
            result.push_back(std::move(x));
        }
        out = std::move(result);
        return {};
    } else if constexpr (detail::is_string_map<T>::value) {
        if (v.kind != Kind::Object) return std::unexpected(invalid_type(v, "a map"));
        T result;
        for (const Member& m : v.members) {
            typename T::mapped_type x{};
            if (auto s = decode_into(m.value, x); !s) return s;
            result.insert_or_assign(m.key, std::move(x));
        }
        out = std::move(result);
        return {};
    } else if constexpr (detail::is_pair<T>::value) {
        if (v.kind != Kind::Array) return std::unexpected(invalid_type(v, "a tuple of size 2"));
        if (v.items.size() != 2)
            return std::unexpected(invalid_length(v.items.size(), "a tuple of size 2", v.end));
        if (auto s = decode_into(v.items[0], out.first); !s) return s;
        return decode_into(v.items[1], out.second);
    } else if constexpr (NamedEnum<T>) {
        auto idx = read_unit_variant(v, EnumNames<T>::names);
        if (!idx) return std::unexpected(std::move(idx.error()));
        out = static_cast<T>(*idx);
        return {};
    } else if constexpr (HasFromValue<T>) {
        auto r = T::from_value(v);
        if (!r) return std::unexpected(std::move(r.error()));
        out = std::move(*r);
        return {};
    } else {
        static_assert(detail::always_false<T>, "json::decode_into: unsupported type");
    }
}

template <class T>
Result<T> decode(const Value& v) {
    T out{};
    if (auto s = decode_into(v, out); !s) return std::unexpected(std::move(s.error()));
    return out;
}

// parse + decode.
template <class T>
Result<T> decode_text(std::string_view text, ParseOptions options = {}) {
    auto v = parse(text, options);
    if (!v) return std::unexpected(std::move(v.error()));
    return decode<T>(*v);
}

// ---------------------------------------------------------------------------
// [SECTION] Record reader
// ---------------------------------------------------------------------------

// When a record reports a missing required field.
enum class Missing : std::uint8_t {
    InOrder,           // at the field, in declaration order: the first error wins
    AfterConversions,  // after every present field converted; the first missing one is named
};

// Reads a record from an object (by key; unknown keys skipped; a known key
// given twice is "duplicate field") or from an array (fields in declaration
// order; missing trailing elements keep their defaults unless required; more
// elements than fields is "invalid length"). Anything else is "invalid type:
// ..., expected {expected}". The first error wins; later calls do nothing.
class RecordReader {
public:
    // `expected` names the record in errors ("struct Settings"); `fields`
    // lists every key in declaration order and must outlive the reader.
    RecordReader(const Value& v, std::string_view expected, std::span<const std::string_view> fields,
                 Missing missing_order = Missing::InOrder);

    // Present: decoded into `out`. Missing: `out` is left as it is.
    template <class T>
    RecordReader& field(std::string_view name, T& out) {
        if (error_) return *this;
        if (const Value* v = get(name)) apply(decode_into(*v, out));
        return *this;
    }
    // Missing is "missing field `name`" (object) or "invalid length" (array).
    template <class T>
    RecordReader& required(std::string_view name, T& out) {
        if (error_) return *this;
        if (const Value* v = get(name)) apply(decode_into(*v, out));
        else note_missing(name);
        return *this;
    }
    // Missing or null by key is none; the array form must still hold its place.
    template <class T>
    RecordReader& optional(std::string_view name, T& out) {
        if (error_) return *this;
        if (const Value* v = get(name)) apply(decode_into(*v, out));
        else if (value_.kind == Kind::Array) note_missing(name);
        return *this;
    }
    // Present: fn(const Value&) -> Status decides. For fields with rules of their own.
    template <class F>
    RecordReader& with(std::string_view name, F&& fn) {
        if (error_) return *this;
        if (const Value* v = get(name)) apply(std::forward<F>(fn)(*v));
        return *this;
    }
    // Every field of a table (see Field tables) into `record`.
    template <class R, class Table>
    RecordReader& fields(R& record, const Table& table);

    // The value given for `name`, or null when it is missing (or `name` is not a listed field).
    const Value* get(std::string_view name) const;
    // The error a missing required field gives in this record's form.
    Error missing(std::string_view name) const;

    bool ok() const { return !error_ && !missing_; }
    void fail(Error e) {
        if (!error_) error_ = std::move(e);
    }
    // The error so far; a missing field held back for the end counts.
    std::optional<Error> error() const;
    Status status() const {
        if (auto e = error()) return std::unexpected(std::move(*e));
        return {};
    }
    template <class T>
    Result<T> finish(T value) const {
        if (auto e = error()) return std::unexpected(std::move(*e));
        return value;
    }

private:
    void apply(Status s) {
        if (!s) fail(std::move(s.error()));
    }
    void note_missing(std::string_view name);
    std::size_t index_of(std::string_view name) const;

    const Value& value_;
    std::string expected_;
    std::span<const std::string_view> fields_;
    std::vector<const Value*> slots_;  // per field: its value in the text
    Missing missing_order_;
    std::optional<Error> error_;
    std::optional<std::string_view> missing_;  // Missing::AfterConversions: the first missing field
};

// ---------------------------------------------------------------------------
// [SECTION] Field tables
// ---------------------------------------------------------------------------
// A record lists its fields once, {name, member, rule}, in a constexpr table
// that drives reading, writing, the known-key check and the debug text.

class Writer;

enum class Rule : std::uint8_t {
    Defaulted,  // may be missing in both forms; keeps the record's default
    Required,   // must be present in both forms
    Optional,   // by key missing or null is none; the array form must hold its place
    OmitEmpty,  // read as Defaulted; left out of the written object when empty or none
};

// `Own`: the field converts and writes itself through `read` and `write`.
template <class R, class T, bool Own = false>
struct Field {
    static constexpr bool own = Own;
    std::string_view name;
    T R::*member;
    Rule rule = Rule::Defaulted;
    Status (*read)(const Value&, T&) = nullptr;  // Own: the conversion (else decode_into)
    void (*write)(Writer&, const T&) = nullptr;  // Own: the written form (else Writer::write)
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member, Rule rule = Rule::Defaulted) {
    return {name, member, rule};
}
template <class R, class T>
constexpr Field<R, T, true> field(std::string_view name, T R::*member, Rule rule, Status (*read)(const Value&, T&),
                                  void (*write)(Writer&, const T&)) {
    return {name, member, rule, read, write};
}

template <class... F>
struct FieldTable {
    std::tuple<F...> list;
    std::array<std::string_view, sizeof...(F)> names;  // for the reader's known-key check

    template <class Fn>
    constexpr void each(Fn&& fn) const {
        std::apply([&](const F&... f) { (fn(f), ...); }, list);
    }
    // Position of `key` in the table, none for an unknown key.
    constexpr std::optional<std::size_t> index_of(std::string_view key) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == key) return i;
        return std::nullopt;
    }
};

template <class... F>
constexpr FieldTable<F...> fields(F... f) {
    return {{f...}, {f.name...}};
}

template <class R, class Table>
RecordReader& RecordReader::fields(R& record, const Table& table) {
    table.each([&](const auto& f) {
        if (error_) return;
        auto& out = record.*(f.member);
        const Value* v = get(f.name);
        if (!v) {
            if (f.rule == Rule::Required || (f.rule == Rule::Optional && value_.kind == Kind::Array))
                note_missing(f.name);
            return;
        }
        if constexpr (std::decay_t<decltype(f)>::own) apply(f.read(*v, out));
        else apply(decode_into(*v, out));
    });
    return *this;
}

struct RecordOptions {
    Missing missing = Missing::InOrder;
    bool objects_only = false;  // the array form is an invalid type
};

// Reads `v` into `record` (its defaults kept for missing fields) by the table.
template <class R, class Table>
Result<R> read_record(const Value& v, std::string_view expected, const Table& table, R record = R{},
                      RecordOptions options = {}) {
    if (options.objects_only && !v.is_object()) return std::unexpected(invalid_type(v, expected));
    RecordReader r(v, expected, table.names, options.missing);
    r.fields(record, table);
    return r.finish(std::move(record));
}

// ---------------------------------------------------------------------------
// [SECTION] Writer
// ---------------------------------------------------------------------------

enum class Layout : std::uint8_t {
    Compact,  // {"a":1,"b":[1,2]}
    Pretty,   // two-space indentation, "key": value, empty containers as [] and {}
};

// Shortest text that reads back to the same 32-bit (64-bit) float, with ".0"
// on whole numbers: 16.0, 1.6, 1e20, 1.5e-7. Non-finite values give "null".
std::string format_f32(float f);
std::string format_f64(double d);

class Writer {
public:
    explicit Writer(Layout layout = Layout::Compact) : layout_(layout) {}

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view k);

    Writer& null();
    Writer& boolean(bool b);
    Writer& uint(std::uint64_t u);
    Writer& sint(std::int64_t i);
    Writer& f32(float f);   // non-finite: null, as serde writes it; never fails
    Writer& f64(double d);
    // Text that is not UTF-8 is written with U+FFFD in place of the bad bytes
    // and recorded in error(), so the output is still JSON.
    Writer& string(std::string_view s);
    Writer& value(const Value& v);

    // Dispatch on the C++ type, mirroring decode_into; types with a
    // `void write_json(Writer&) const` member write themselves.
    template <class T>
    Writer& write(const T& v);
    template <class T>
    Writer& field(std::string_view k, const T& v) {
        key(k);
        return write(v);
    }

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }
    const std::optional<std::string>& error() const { return error_; }

private:
    void before_value();
    void write_string(std::string_view s);
    void newline_indent(std::size_t depth);
    void open(char c, bool object);
    void close(char c);

    struct Frame {
        bool object;
        std::size_t count;
    };
    Layout layout_;
    std::string out_;
    std::vector<Frame> stack_;
    bool after_key_ = false;
    std::optional<std::string> error_;
};

template <class T>
Writer& Writer::write(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return boolean(v);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        return uint(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return sint(v);
    } else if constexpr (std::is_same_v<T, float>) {
        return f32(v);
    } else if constexpr (std::is_same_v<T, double>) {
        return f64(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return string(std::string_view(v));
    } else if constexpr (std::is_same_v<T, Value>) {
        return value(v);
    } else if constexpr (detail::is_optional<T>::value) {
        if (!v) return null();
        return write(*v);
    } else if constexpr (detail::is_vector<T>::value) {
        begin_array();
        for (const auto& x : v) write(x);
        return end_array();
    } else if constexpr (detail::is_string_map<T>::value) {
        begin_object();
        for (const auto& [k, x] : v) field(k, x);
        return end_object();
    } else if constexpr (detail::is_pair<T>::value) {
        begin_array();
        write(v.first);
        write(v.second);
        return end_array();
    } else if constexpr (NamedEnum<T>) {
        auto idx = static_cast<std::size_t>(v);
        const auto& names = EnumNames<T>::names;
        if (idx < names.size()) return string(names[idx]);
        if (!error_) error_ = "enumeration value out of range";
        return null();
    } else if constexpr (requires(Writer& w) { v.write_json(w); }) {
        v.write_json(*this);
        return *this;
    } else {
        static_assert(detail::always_false<T>, "json::Writer::write: unsupported type");
    }
}

// The table's fields as keys of an object the caller has opened.
template <class R, class Table>
void write_fields(Writer& w, const R& record, const Table& table) {
    table.each([&](const auto& f) {
        const auto& x = record.*(f.member);
        if constexpr (requires { x.empty(); })
            if (f.rule == Rule::OmitEmpty && x.empty()) return;
        if constexpr (detail::is_optional<std::decay_t<decltype(x)>>::value)
            if (f.rule == Rule::OmitEmpty && !x) return;
        w.key(f.name);
        if constexpr (std::decay_t<decltype(f)>::own) f.write(w, x);
        else w.write(x);
    });
}

// The record as one object of the table's fields.
template <class R, class Table>
void write_record(Writer& w, const R& record, const Table& table) {
    w.begin_object();
    write_fields(w, record, table);
    w.end_object();
}

template <class T>
std::string to_string(const T& v) {
    Writer w(Layout::Compact);
    w.write(v);
    return w.take();
}

template <class T>
std::string to_string_pretty(const T& v) {
    Writer w(Layout::Pretty);
    w.write(v);
    return w.take();
}

}  // namespace vandrel::json
