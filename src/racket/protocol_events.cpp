#include "racket/protocol_events.h"

#include <type_traits>

namespace vandrel {

namespace dt = debug_text;

// ---------------------------------------------------------------------------
// [SECTION] Records inside events
// ---------------------------------------------------------------------------

namespace {
constexpr std::array<std::string_view, 4> kErrorKindNames{"Read", "Syntax", "Runtime", "Break"};
constexpr std::array<std::string_view, 3> kStreamNames{"Out", "Err", "Trace"};
constexpr std::string_view kFrameNameField[] = {"name"};
constexpr std::string_view kErrorFields[] = {"message", "kind", "srclocs", "stack"};
constexpr std::string_view kFailureFields[] = {"message", "srcloc"};
constexpr std::string_view kTestFields[] = {"passed", "total", "text", "failures"};
constexpr std::string_view kNodeFields[] = {"name", "srcloc", "self_ms", "total_ms", "callers", "callees"};
constexpr std::string_view kProfileFields[] = {"total_ms", "nodes"};
constexpr std::string_view kLocalFields[] = {"name", "value"};
constexpr std::string_view kDebugFrameFields[] = {"name", "srcloc"};
constexpr std::string_view kPausedFields[] = {"srcloc", "locals", "stack", "result"};
}  // namespace

json::Result<StackFrame> StackFrame::from_value(const json::Value& v) {
    // Flat on the wire: only an object can hold the location beside the name.
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct StackFrame"));
    json::RecordReader r(v, "struct StackFrame", kFrameNameField);
    StackFrame f;
    r.field("name", f.name);
    if (!r.ok()) return std::unexpected(*r.error());
    auto loc = Srcloc::deserialize(v);
    if (!loc) return std::unexpected(std::move(loc.error()));
    f.srcloc = std::move(*loc);
    return f;
}

void StackFrame::debug(std::string& out) const {
    dt::Struct(out, "StackFrame").field("name", name).field("srcloc", srcloc).finish();
}

json::Result<ErrorReport> ErrorReport::from_value(const json::Value& v) {
    json::RecordReader r(v, "struct ErrorReport", kErrorFields);
    ErrorReport e;
    r.required("message", e.message).required("kind", e.kind).required("srclocs", e.srclocs).required("stack", e.stack);
    return r.finish(std::move(e));
}

void ErrorReport::debug(std::string& out) const {
    dt::Struct(out, "ErrorReport")
        .field("message", message)
        .field("kind", dt::Raw{kErrorKindNames[static_cast<std::size_t>(kind)]})
        .field("srclocs", srclocs)
        .field("stack", stack)
        .finish();
}

json::Result<TestFailure> TestFailure::from_value(const json::Value& v) {
    json::RecordReader r(v, "struct TestFailure", kFailureFields);
    TestFailure f;
    r.required("message", f.message).required("srcloc", f.srcloc);
    return r.finish(std::move(f));
}

void TestFailure::debug(std::string& out) const {
    dt::Struct(out, "TestFailure").field("message", message).field("srcloc", srcloc).finish();
}

json::Result<TestReport> TestReport::from_value(const json::Value& v) {
    json::RecordReader r(v, "struct TestReport", kTestFields);
    TestReport t;
    r.required("passed", t.passed).required("total", t.total).required("text", t.text).required("failures", t.failures);
    return r.finish(std::move(t));
}

void TestReport::debug(std::string& out) const {
    dt::Struct(out, "TestReport")
        .field("passed", passed)
        .field("total", total)
        .field("text", text)
        .field("failures", failures)
        .finish();
}

json::Result<ProfileNode> ProfileNode::from_value(const json::Value& v) {
    json::RecordReader r(v, "struct ProfileNode", kNodeFields);
    ProfileNode n;
    r.required("name", n.name);
    // Optional by key; the array form still names every field.
    if (v.is_array()) r.required("srcloc", n.srcloc);
    else r.field("srcloc", n.srcloc);
    r.required("self_ms", n.self_ms)
        .required("total_ms", n.total_ms)
        .required("callers", n.callers)
        .required("callees", n.callees);
    return r.finish(std::move(n));
}

void ProfileNode::debug(std::string& out) const {
    dt::Struct(out, "ProfileNode")
        .field("name", name)
        .field("srcloc", srcloc)
        .field("self_ms", self_ms)
        .field("total_ms", total_ms)
        .field("callers", callers)
        .field("callees", callees)
        .finish();
}

json::Result<ProfileReport> ProfileReport::from_value(const json::Value& v) {
    json::RecordReader r(v, "struct ProfileReport", kProfileFields);
    ProfileReport p;
    r.required("total_ms", p.total_ms).required("nodes", p.nodes);
    return r.finish(std::move(p));
}

void ProfileReport::debug(std::string& out) const {
    dt::Struct(out, "ProfileReport").field("total_ms", total_ms).field("nodes", nodes).finish();
}

json::Result<Local> Local::from_value(const json::Value& v) {
    json::RecordReader r(v, "struct Local", kLocalFields);
    Local l;
    r.required("name", l.name).required("value", l.value);
    return r.finish(std::move(l));
}

void Local::debug(std::string& out) const {
    dt::Struct(out, "Local").field("name", name).field("value", value).finish();
}

json::Result<DebugFrame> DebugFrame::from_value(const json::Value& v) {
    json::RecordReader r(v, "struct DebugFrame", kDebugFrameFields);
    DebugFrame f;
    r.required("name", f.name).required("srcloc", f.srcloc);
    return r.finish(std::move(f));
}

void DebugFrame::debug(std::string& out) const {
    dt::Struct(out, "DebugFrame").field("name", name).field("srcloc", srcloc).finish();
}

json::Result<PausedState> PausedState::from_value(const json::Value& v) {
    json::RecordReader r(v, "struct PausedState", kPausedFields);
    PausedState p;
    r.required("srcloc", p.srcloc).required("locals", p.locals).required("stack", p.stack);
    if (v.is_array()) r.required("result", p.result);
    else r.field("result", p.result);
    return r.finish(std::move(p));
}

void PausedState::debug(std::string& out) const {
    dt::Struct(out, "PausedState")
        .field("srcloc", srcloc)
        .field("locals", locals)
        .field("stack", stack)
        .field("result", result)
        .finish();
}

// ---------------------------------------------------------------------------
// [SECTION] RunEvent
// ---------------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 20> kVariantNames{
    "Started", "Output",      "Value", "Error",  "Tests",       "Coverage", "Profile",  "Paused",  "Resumed", "InputWanted",
    "Completions", "Ready", "Memory", "MemoryLimit", "Exit", "Log", "VizStart", "VizStep", "VizEnd", "Terminated"};

constexpr std::string_view kStartedFields[] = {"racket_version", "language"};
constexpr std::string_view kOutputFields[] = {"stream", "text", "image"};
constexpr std::string_view kValueFields[] = {"text", "segments"};
constexpr std::string_view kCoverageFields[] = {"covered", "uncovered"};
constexpr std::string_view kCompletionsFields[] = {"id", "items"};
constexpr std::string_view kReadyFields[] = {"id"};
constexpr std::string_view kMemoryFields[] = {"mb"};
constexpr std::string_view kMemoryLimitFields[] = {"mb", "limit"};
constexpr std::string_view kExitFields[] = {"code"};
constexpr std::string_view kLogFields[] = {"level", "topic", "message"};
constexpr std::string_view kVizStartFields[] = {"max_steps"};
constexpr std::string_view kVizEndFields[] = {"steps", "truncated"};

// An optional field: missing or null by key; present (possibly null) in the array form.
template <class T>
void optional_field(json::RecordReader& r, const json::Value& body, std::string_view name, std::optional<T>& out) {
    if (body.is_array()) r.required(name, out);
    else r.field(name, out);
}

template <class T>
json::Result<RunEvent> wrap(json::Result<T> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return RunEvent{std::move(*r)};
}

json::Result<RunEvent> decode_body(std::size_t index, const json::Value& body) {
    auto variant = [](std::size_t i) { return "struct variant RunEvent::" + std::string(kVariantNames[i]); };
    switch (index) {
        case 0: {
            json::RecordReader r(body, variant(index), kStartedFields);
            RunEvent::Started e;
            r.required("racket_version", e.racket_version).required("language", e.language);
            return wrap(r.finish(std::move(e)));
        }
        case 1: {
            json::RecordReader r(body, variant(index), kOutputFields);
            RunEvent::Output e;
            r.required("stream", e.stream).required("text", e.text);
            optional_field(r, body, "image", e.image);
            return wrap(r.finish(std::move(e)));
        }
        case 2: {
            json::RecordReader r(body, variant(index), kValueFields);
            RunEvent::Value e;
            r.required("text", e.text).required("segments", e.segments);
            return wrap(r.finish(std::move(e)));
        }
        case 3: return wrap(ErrorReport::from_value(body));
        case 4: return wrap(TestReport::from_value(body));
        case 5: {
            json::RecordReader r(body, variant(index), kCoverageFields);
            RunEvent::Coverage e;
            r.required("covered", e.covered).required("uncovered", e.uncovered);
            return wrap(r.finish(std::move(e)));
        }
        case 6: return wrap(ProfileReport::from_value(body));
        case 7: return wrap(PausedState::from_value(body));
        case 8: return RunEvent{RunEvent::Resumed{}};
        case 9: return RunEvent{RunEvent::InputWanted{}};
        case 10: {
            json::RecordReader r(body, variant(index), kCompletionsFields);
            RunEvent::Completions e;
            r.required("id", e.id).required("items", e.items);
            return wrap(r.finish(std::move(e)));
        }
        case 11: {
            json::RecordReader r(body, variant(index), kReadyFields);
            RunEvent::Ready e;
            optional_field(r, body, "id", e.id);
            return wrap(r.finish(std::move(e)));
        }
        case 12: {
            json::RecordReader r(body, variant(index), kMemoryFields);
            RunEvent::Memory e;
            r.required("mb", e.mb);
            return wrap(r.finish(std::move(e)));
        }
        case 13: {
            json::RecordReader r(body, variant(index), kMemoryLimitFields);
            RunEvent::MemoryLimit e;
            r.required("mb", e.mb).required("limit", e.limit);
            return wrap(r.finish(std::move(e)));
        }
        case 14: {
            json::RecordReader r(body, variant(index), kExitFields);
            RunEvent::Exit e;
            r.required("code", e.code);
            return wrap(r.finish(std::move(e)));
        }
        case 15: {
            json::RecordReader r(body, variant(index), kLogFields);
            RunEvent::Log e;
            r.required("level", e.level);
            optional_field(r, body, "topic", e.topic);
            r.required("message", e.message);
            return wrap(r.finish(std::move(e)));
        }
        case 16: {
            json::RecordReader r(body, variant(index), kVizStartFields);
            RunEvent::VizStart e;
            r.required("max_steps", e.max_steps);
            return wrap(r.finish(std::move(e)));
        }
        case 17: return wrap(VizStep::deserialize(body));
        case 18: {
            json::RecordReader r(body, variant(index), kVizEndFields);
            RunEvent::VizEnd e;
            r.required("steps", e.steps).required("truncated", e.truncated);
            return wrap(r.finish(std::move(e)));
        }
        default: break;
    }
    return std::unexpected(json::Error{"no such event", body.pos});
}

}  // namespace

json::Result<RunEvent> RunEvent::from_value(const json::Value& v) {
    static constexpr std::string_view kExpected = "internally tagged enum RunEvent";
    const json::Value* tag = nullptr;
    json::Value rest;  // the array form's fields after the tag
    const json::Value* body = &v;
    if (v.is_object()) {
        for (const json::Member& m : v.members) {
            if (m.key != "ev") continue;
            if (tag) return std::unexpected(json::duplicate_field("ev", m.key_pos));
            tag = &m.value;
        }
        if (!tag) return std::unexpected(json::missing_field("ev", v.end));
    } else if (v.is_array()) {
        if (v.items.empty()) return std::unexpected(json::invalid_length(0, kExpected, v.end));
        tag = &v.items.front();
        rest = json::Value::of_array(std::vector<json::Value>(v.items.begin() + 1, v.items.end()));
        rest.pos = v.pos;
        rest.end = v.end;
        body = &rest;
    } else {
        return std::unexpected(json::invalid_type(v, kExpected));
    }
    if (!tag->is_string()) return std::unexpected(json::invalid_type(*tag, "variant identifier"));
    for (std::size_t i = 0; i < kTags.size(); ++i)
        if (kTags[i] == tag->string_value) return decode_body(i, *body);
    return std::unexpected(json::unknown_variant(tag->string_value, kTags, tag->pos));
}

json::Result<RunEvent> RunEvent::deserialize(std::string_view line) {
    auto v = json::parse(line);
    if (!v) return std::unexpected(std::move(v.error()));
    return from_value(*v);
}

std::string RunEvent::fmt_debug() const {
    std::string out;
    const std::string_view name = kVariantNames[event.index()];
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Started>) {
                dt::Struct(out, name).field("racket_version", e.racket_version).field("language", e.language).finish();
            } else if constexpr (std::is_same_v<T, Output>) {
                dt::Struct(out, name)
                    .field("stream", dt::Raw{kStreamNames[static_cast<std::size_t>(e.stream)]})
                    .field("text", e.text)
                    .field("image", e.image)
                    .finish();
            } else if constexpr (std::is_same_v<T, Value>) {
                dt::Struct(out, name).field("text", e.text).field("segments", e.segments).finish();
            } else if constexpr (std::is_same_v<T, ErrorReport> || std::is_same_v<T, TestReport> ||
                                 std::is_same_v<T, ProfileReport> || std::is_same_v<T, PausedState> ||
                                 std::is_same_v<T, VizStep>) {
                out += name;
                out += '(';
                e.debug(out);
                out += ')';
            } else if constexpr (std::is_same_v<T, Coverage>) {
                dt::Struct(out, name).field("covered", e.covered).field("uncovered", e.uncovered).finish();
            } else if constexpr (std::is_same_v<T, Resumed> || std::is_same_v<T, InputWanted>) {
                out += name;
            } else if constexpr (std::is_same_v<T, Completions>) {
                dt::Struct(out, name).field("id", e.id).field("items", e.items).finish();
            } else if constexpr (std::is_same_v<T, Ready>) {
                dt::Struct(out, name).field("id", e.id).finish();
            } else if constexpr (std::is_same_v<T, Memory>) {
                dt::Struct(out, name).field("mb", e.mb).finish();
            } else if constexpr (std::is_same_v<T, MemoryLimit>) {
                dt::Struct(out, name).field("mb", e.mb).field("limit", e.limit).finish();
            } else if constexpr (std::is_same_v<T, Exit>) {
                dt::Struct(out, name).field("code", e.code).finish();
            } else if constexpr (std::is_same_v<T, Log>) {
                dt::Struct(out, name).field("level", e.level).field("topic", e.topic).field("message", e.message).finish();
            } else if constexpr (std::is_same_v<T, VizStart>) {
                dt::Struct(out, name).field("max_steps", e.max_steps).finish();
            } else if constexpr (std::is_same_v<T, VizEnd>) {
                dt::Struct(out, name).field("steps", e.steps).field("truncated", e.truncated).finish();
            } else if constexpr (std::is_same_v<T, Terminated>) {
                dt::Struct(out, name).field("code", e.code).field("stderr", e.stderr).finish();
            }
        },
        event);
    return out;
}

}  // namespace vandrel
