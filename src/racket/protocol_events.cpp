/*
 * Decodes one line of JSON into a RunEvent and renders events as debug text. The event's tag is
 * matched against kTags, and its position there selects the decoder for the variant alternative at
 * the same position. That decoder uses an EventFields table, the type's own from_value, or nothing
 * when there are no fields to read. Records nested in events have field tables of their own, used
 * for both reading and printing. The tags, kVariantNames and the variant's alternatives must
 * therefore stay in one order.
 */
#include "racket/protocol_events.h"

#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "platform/numeric.h"

namespace vandrel {

namespace dt = debug_text;

// ---------------------------------------------------------------------------
// [SECTION] Records inside events
// ---------------------------------------------------------------------------

namespace {
using json::field;
using json::Rule;
// StackFrame has two tables instead of one because its location is not an ordinary field: the
// Srcloc keys sit directly in the frame's object. The split also lets debug() print srcloc between
// name and repeats.
constexpr auto kFrameNameFields = json::fields(field("name", &StackFrame::name));
constexpr auto kFrameRepeatsFields = json::fields(field("repeats", &StackFrame::repeats, Rule::OmitEmpty));
constexpr auto kErrorFields = json::fields(
    field("message", &ErrorReport::message, Rule::Required), field("kind", &ErrorReport::kind, Rule::Required),
    field("srclocs", &ErrorReport::srclocs, Rule::Required), field("stack", &ErrorReport::stack, Rule::Required),
    field("stack_omitted", &ErrorReport::stack_omitted, Rule::OmitEmpty),
    field("stack_truncated", &ErrorReport::stack_truncated, Rule::OmitEmpty));
// The last two entries take the default rule, the same one that lets every Srcloc key be left out,
// so a failure holding just message and srcloc can still be read.
constexpr auto kFailureFields = json::fields(field("message", &TestFailure::message, Rule::Required),
                                             field("srcloc", &TestFailure::srcloc, Rule::Required),
                                             field("interactions", &TestFailure::interactions),
                                             field("count", &TestFailure::count));
constexpr auto kTestFields = json::fields(
    field("passed", &TestReport::passed, Rule::Required), field("total", &TestReport::total, Rule::Required),
    field("text", &TestReport::text, Rule::Required), field("failures", &TestReport::failures, Rule::Required),
    field("passes", &TestReport::passes, Rule::OmitEmpty), field("raised", &TestReport::raised, Rule::OmitEmpty));
constexpr auto kPassesFields = json::fields(field("srcloc", &TestPasses::srcloc, Rule::Required),
                                            field("count", &TestPasses::count, Rule::Required));
constexpr auto kNodeFields = json::fields(
    field("name", &ProfileNode::name, Rule::Required), field("srcloc", &ProfileNode::srcloc, Rule::Optional),
    field("self_ms", &ProfileNode::self_ms, Rule::Required), field("total_ms", &ProfileNode::total_ms, Rule::Required),
    field("callers", &ProfileNode::callers, Rule::Required), field("callees", &ProfileNode::callees, Rule::Required));
constexpr auto kProfileFields = json::fields(field("total_ms", &ProfileReport::total_ms, Rule::Required),
                                             field("nodes", &ProfileReport::nodes, Rule::Required));
constexpr auto kLocalFields =
    json::fields(field("name", &Local::name, Rule::Required), field("value", &Local::value, Rule::Required));
constexpr auto kDebugFrameFields = json::fields(field("name", &DebugFrame::name, Rule::Required),
                                                field("srcloc", &DebugFrame::srcloc, Rule::Required),
                                                field("repeats", &DebugFrame::repeats, Rule::OmitEmpty));
constexpr auto kPausedFields = json::fields(
    field("srcloc", &PausedState::srcloc, Rule::Required), field("locals", &PausedState::locals, Rule::Required),
    field("stack", &PausedState::stack, Rule::Required), field("result", &PausedState::result, Rule::Optional),
    field("stack_omitted", &PausedState::stack_omitted, Rule::OmitEmpty),
    field("stack_truncated", &PausedState::stack_truncated, Rule::OmitEmpty));
}  // namespace

// The enumerator's numeric value picks the name, so this list has to follow the order of the
// enumerators. A value past the end, such as 3, gives "?" instead of reading outside the array.
std::string_view debug_name(OutputStream s) {
    static constexpr std::array<std::string_view, 3> kNames{"Out", "Err", "Trace"};
    auto i = static_cast<std::size_t>(s);
    return i < kNames.size() ? kNames[i] : "?";
}

// Indexed by value like the stream names: 3 gives "Break" and 4 gives "?".
std::string_view debug_name(ErrorKind k) {
    static constexpr std::array<std::string_view, 4> kNames{"Read", "Syntax", "Runtime", "Break"};
    auto i = static_cast<std::size_t>(k);
    return i < kNames.size() ? kNames[i] : "?";
}

json::Result<StackFrame> StackFrame::from_value(const json::Value& v) {
    // Flat on the wire: only an object can hold the location beside the name.
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct StackFrame"));
    // The same object is read three times, for the name, the repeats and the location. Each pass
    // sees the keys meant for the others and has to skip them as unknown. The first pass that
    // fails decides the error returned.
    auto f = json::read_record<StackFrame>(v, "struct StackFrame", kFrameNameFields);
    if (!f) return f;
    // This pass fills a separate StackFrame whose name is unset, so just its repeats are copied
    // over; assigning the whole record would lose the name already read.
    auto repeats = json::read_record<StackFrame>(v, "struct StackFrame", kFrameRepeatsFields);
    if (!repeats) return repeats;
    f->repeats = repeats->repeats;
    auto loc = Srcloc::from_value(v);
    if (!loc) return std::unexpected(std::move(loc.error()));
    f->srcloc = std::move(*loc);
    return f;
}

// All three calls go through one Struct, whose running count places the separators. The location
// appears as a nested `srcloc: Srcloc { … }` here, although it is flat on the wire.
void StackFrame::debug(std::string& out) const {
    dt::Struct(out, "StackFrame")
        .fields(*this, kFrameNameFields)
        .field("srcloc", srcloc)
        .fields(*this, kFrameRepeatsFields)
        .finish();
}

json::Result<ErrorReport> ErrorReport::from_value(const json::Value& v) {
    return json::read_record<ErrorReport>(v, "struct ErrorReport", kErrorFields);
}

// An entry stands for its own frame plus its repeats, and the omitted frames are added on top.
// With stack_omitted 10 and two entries whose repeats are 0 and 4, the result is 10 + 1 + 5 = 16.
std::uint64_t ErrorReport::stack_frames() const {
    std::uint64_t n = stack_omitted;
    for (const StackFrame& f : stack) n = sat_add(n, sat_add(f.repeats, 1));
    return n;
}

void ErrorReport::debug(std::string& out) const { dt::Struct(out, "ErrorReport").fields(*this, kErrorFields).finish(); }

json::Result<TestFailure> TestFailure::from_value(const json::Value& v) {
    return json::read_record<TestFailure>(v, "struct TestFailure", kFailureFields);
}

void TestFailure::debug(std::string& out) const { dt::Struct(out, "TestFailure").fields(*this, kFailureFields).finish(); }

json::Result<TestPasses> TestPasses::from_value(const json::Value& v) {
    return json::read_record<TestPasses>(v, "struct TestPasses", kPassesFields);
}

void TestPasses::debug(std::string& out) const { dt::Struct(out, "TestPasses").fields(*this, kPassesFields).finish(); }

json::Result<TestReport> TestReport::from_value(const json::Value& v) {
    return json::read_record<TestReport>(v, "struct TestReport", kTestFields);
}

void TestReport::debug(std::string& out) const { dt::Struct(out, "TestReport").fields(*this, kTestFields).finish(); }

json::Result<ProfileNode> ProfileNode::from_value(const json::Value& v) {
    return json::read_record<ProfileNode>(v, "struct ProfileNode", kNodeFields);
}

void ProfileNode::debug(std::string& out) const { dt::Struct(out, "ProfileNode").fields(*this, kNodeFields).finish(); }

json::Result<ProfileReport> ProfileReport::from_value(const json::Value& v) {
    return json::read_record<ProfileReport>(v, "struct ProfileReport", kProfileFields);
}

void ProfileReport::debug(std::string& out) const {
    dt::Struct(out, "ProfileReport").fields(*this, kProfileFields).finish();
}

json::Result<Local> Local::from_value(const json::Value& v) {
    return json::read_record<Local>(v, "struct Local", kLocalFields);
}

void Local::debug(std::string& out) const { dt::Struct(out, "Local").fields(*this, kLocalFields).finish(); }

json::Result<DebugFrame> DebugFrame::from_value(const json::Value& v) {
    return json::read_record<DebugFrame>(v, "struct DebugFrame", kDebugFrameFields);
}

void DebugFrame::debug(std::string& out) const {
    dt::Struct(out, "DebugFrame").fields(*this, kDebugFrameFields).finish();
}

json::Result<PausedState> PausedState::from_value(const json::Value& v) {
    return json::read_record<PausedState>(v, "struct PausedState", kPausedFields);
}

void PausedState::debug(std::string& out) const {
    dt::Struct(out, "PausedState").fields(*this, kPausedFields).finish();
}

// ---------------------------------------------------------------------------
// [SECTION] RunEvent
// ---------------------------------------------------------------------------

namespace {

// Looked up by the variant's index, both when decoding and in fmt_debug, so a new event needs its
// name at the position its type has in RunEvent::Variant. A misplaced name would still compile but
// mislabel the debug text.
constexpr std::array<std::string_view, 20> kVariantNames{
    "Started", "Output",      "Value", "Error",  "Tests",       "Coverage", "Profile",  "Paused",  "Resumed", "InputWanted",
    "Completions", "Ready", "Memory", "MemoryLimit", "Exit", "Log", "VizStart", "VizStep", "VizEnd", "Terminated"};

// The field table of each event variant that is not a record of its own.
template <class T>
struct EventFields;
template <>
struct EventFields<RunEvent::Started> {
    static constexpr auto table = json::fields(field("racket_version", &RunEvent::Started::racket_version, Rule::Required),
                                               field("language", &RunEvent::Started::language, Rule::Required));
};
template <>
struct EventFields<RunEvent::Output> {
    static constexpr auto table = json::fields(field("stream", &RunEvent::Output::stream, Rule::Required),
                                               field("text", &RunEvent::Output::text, Rule::Required),
                                               field("image", &RunEvent::Output::image, Rule::Optional));
};
template <>
struct EventFields<RunEvent::Value> {
    static constexpr auto table = json::fields(field("text", &RunEvent::Value::text, Rule::Required),
                                               field("segments", &RunEvent::Value::segments, Rule::Required));
};
template <>
struct EventFields<RunEvent::Coverage> {
    static constexpr auto table = json::fields(field("covered", &RunEvent::Coverage::covered, Rule::Required),
                                               field("uncovered", &RunEvent::Coverage::uncovered, Rule::Required));
};
template <>
struct EventFields<RunEvent::Completions> {
    static constexpr auto table = json::fields(field("id", &RunEvent::Completions::id, Rule::Required),
                                               field("items", &RunEvent::Completions::items, Rule::Required));
};
template <>
struct EventFields<RunEvent::Ready> {
    static constexpr auto table = json::fields(field("id", &RunEvent::Ready::id, Rule::Optional));
};
template <>
struct EventFields<RunEvent::Memory> {
    static constexpr auto table = json::fields(field("mb", &RunEvent::Memory::mb, Rule::Required));
};
template <>
struct EventFields<RunEvent::MemoryLimit> {
    static constexpr auto table = json::fields(field("mb", &RunEvent::MemoryLimit::mb, Rule::Required),
                                               field("limit", &RunEvent::MemoryLimit::limit, Rule::Required));
};
template <>
struct EventFields<RunEvent::Exit> {
    static constexpr auto table = json::fields(field("code", &RunEvent::Exit::code, Rule::Required));
};
template <>
struct EventFields<RunEvent::Log> {
    static constexpr auto table = json::fields(field("level", &RunEvent::Log::level, Rule::Required),
                                               field("topic", &RunEvent::Log::topic, Rule::Optional),
                                               field("message", &RunEvent::Log::message, Rule::Required));
};
template <>
struct EventFields<RunEvent::VizStart> {
    static constexpr auto table = json::fields(field("max_steps", &RunEvent::VizStart::max_steps, Rule::Required));
};
template <>
struct EventFields<RunEvent::VizEnd> {
    static constexpr auto table = json::fields(field("steps", &RunEvent::VizEnd::steps, Rule::Required),
                                               field("truncated", &RunEvent::VizEnd::truncated, Rule::Required));
};
// Never on the wire: the table only gives the debug text.
template <>
struct EventFields<RunEvent::Terminated> {
    static constexpr auto table = json::fields(field("code", &RunEvent::Terminated::code),
                                               field("stderr", &RunEvent::Terminated::stderr));
};

// The general EventFields template is declared without a body, so this is true just for events
// with a specialization above. Others, such as VizStep, are handled by their own from_value and
// debug functions or treated as having no fields.
template <class T>
concept TableEvent = requires { EventFields<T>::table; };

// Passes a failed read on unchanged, and otherwise moves the record into a RunEvent, where its
// type selects the variant alternative.
template <class T>
json::Result<RunEvent> wrap(json::Result<T> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return RunEvent{std::move(*r)};
}

template <std::size_t I>
json::Result<RunEvent> decode_alternative(const json::Value& body) {
    using T = std::variant_alternative_t<I, RunEvent::Variant>;
    // The table is tested first, so an event having both a table and a from_value is read through
    // the table. In the last branch the body is not looked at, so extra keys in such an event go
    // unnoticed.
    if constexpr (TableEvent<T>)
        return wrap(json::read_record<T>(body, "struct variant RunEvent::" + std::string(kVariantNames[I]),
                                         EventFields<T>::table));
    else if constexpr (json::HasFromValue<T>)
        return wrap(T::from_value(body));
    else
        return RunEvent{T{}};  // no fields to read
}

json::Result<RunEvent> decode_body(std::size_t index, const json::Value& body) {
    using Decode = json::Result<RunEvent> (*)(const json::Value&);
    // Turns the run-time index into a compile-time one: the array holds one decode_alternative
    // instance per tag, with entry 0 decoding the variant's first alternative. Its length comes
    // from kTags, so an alternative placed after the tagged ones gets no decoder and cannot be
    // produced from JSON.
    static constexpr auto kDecoders = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Decode, sizeof...(I)>{&decode_alternative<I>...};
    }(std::make_index_sequence<RunEvent::kTags.size()>());
    if (index < kDecoders.size()) return kDecoders[index](body);
    return std::unexpected(json::Error{"no such event", body.pos});
}

}  // namespace

// Accepts an object with an "ev" key anywhere among its members, or an array whose first item is
// the tag. In the object form the body is the whole object, so the record readers meet "ev" as one
// more key to skip.
json::Result<RunEvent> RunEvent::from_value(const json::Value& v) {
    static constexpr std::string_view kExpected = "internally tagged enum RunEvent";
    const json::Value* tag = nullptr;
    // Declared out here because body may point to it until decode_body returns.
    json::Value rest;  // the array form's fields after the tag
    const json::Value* body = &v;
    if (v.is_object()) {
        // The loop keeps going after a match so that a second "ev" is reported as a duplicate
        // instead of being ignored.
        for (const json::Member& m : v.members) {
            if (m.key != "ev") continue;
            if (tag) return std::unexpected(json::duplicate_field("ev", m.key_pos));
            tag = &m.value;
        }
        if (!tag) return std::unexpected(json::missing_field("ev", v.end));
    } else if (v.is_array()) {
        if (v.items.empty()) return std::unexpected(json::invalid_length(0, kExpected, v.end));
        tag = &v.items.front();
        // The fields are copied without the tag, so a three-item array leaves a two-item body
        // whose first item belongs to the table's first field. The original positions are restored
        // afterwards so that errors about the body still point into the input.
        rest = json::Value::of_array(std::vector<json::Value>(v.items.begin() + 1, v.items.end()));
        rest.pos = v.pos;
        rest.end = v.end;
        body = &rest;
    } else {
        return std::unexpected(json::invalid_type(v, kExpected));
    }
    if (!tag->is_string()) return std::unexpected(json::invalid_type(*tag, "variant identifier"));
    // The position of the matching tag is the only link between the wire name and the event type;
    // reordering kTags alone would decode bodies as the wrong event.
    for (std::size_t i = 0; i < kTags.size(); ++i)
        if (kTags[i] == tag->string_value) return decode_body(i, *body);
    return std::unexpected(json::unknown_variant(tag->string_value, kTags, tag->pos));
}

// Malformed JSON and well-formed JSON of the wrong shape both come back as an error in the result.
json::Result<RunEvent> RunEvent::deserialize(std::string_view line) {
    auto v = json::parse(line);
    if (!v) return std::unexpected(std::move(v.error()));
    return from_value(*v);
}

// Prints one of three shapes, tested in the same order as in decoding: the variant's name with its
// table fields, as in `Memory { mb: 512 }`; the name with the record's own debug text in
// parentheses; or the bare name.
std::string RunEvent::fmt_debug() const {
    std::string out;
    const std::string_view name = kVariantNames[event.index()];
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (TableEvent<T>) {
                dt::Struct(out, name).fields(e, EventFields<T>::table).finish();
            } else if constexpr (requires { e.debug(out); }) {
                out += name;
                out += '(';
                e.debug(out);
                out += ')';
            } else {
                out += name;
            }
        },
        event);
    return out;
}

// Sizes under 1024 stay in whole megabytes, so 1023 gives "1023 MB". From there on they are shown
// in units of 1024 MB with at most one decimal: 1536 gives "1.5 GB".
std::string memory_size_text(std::uint64_t mb) {
    if (mb < 1024) return std::to_string(mb) + " MB";
    const double g = static_cast<double>(mb) / 1024.0;
    const double whole = std::round(g);
    char buf[64];
    // Within 0.05 of a whole number the decimal is dropped, since it would print as ".0". For
    // example, 2000 MB is about 1.953 and gives "2 GB", while 1100 MB is about 1.074 and gives
    // "1.1 GB".
    if (std::abs(g - whole) <= 0.05) std::snprintf(buf, sizeof buf, "%.0f GB", whole);
    else std::snprintf(buf, sizeof buf, "%.1f GB", g);
    return buf;
}

}  // namespace vandrel
