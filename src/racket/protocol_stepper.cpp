#include "racket/protocol_stepper.h"

#include <type_traits>

namespace vandrel {

namespace {
constexpr std::string_view kSpanFields[] = {"pos", "span"};
constexpr std::string_view kExprFields[] = {"text", "highlights"};
constexpr std::string_view kStepFields[] = {"index", "kind", "before", "after", "before_src", "after_src", "images"};
constexpr std::string_view kStepErrorFields[] = {"index", "before", "message", "before_src", "images"};
constexpr std::string_view kMessageFields[] = {"message"};
constexpr std::string_view kCountFields[] = {"count"};
}  // namespace

void StepperRequest::write_json(json::Writer& w) const {
    w.begin_object();
    w.field("cmd", kTags[cmd.index()]);
    if (const auto* s = std::get_if<Step>(&cmd)) {
        w.field("path", s->path)
            .field("source", s->source)
            .field("level", s->level)
            .field("settings", s->settings)
            .field("teachpacks", s->teachpacks)
            .field("width", s->width);
        if (!s->images.empty()) w.field("images", s->images);
    }
    w.end_object();
}

json::Status StepperRequest::serialize(std::string& out) const {
    json::Writer w(json::Layout::Compact);
    write_json(w);
    if (w.error()) return std::unexpected(json::Error{*w.error(), {}});
    out += w.str();
    return {};
}

// Nested stepper records come as objects only.
json::Result<SrcSpan> SrcSpan::from_value(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct SrcSpan"));
    json::RecordReader r(v, "struct SrcSpan", kSpanFields);
    SrcSpan s;
    r.required("pos", s.pos).required("span", s.span);
    return r.finish(s);
}

json::Result<StepExpr> StepExpr::from_value(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct StepExpr"));
    json::RecordReader r(v, "struct StepExpr", kExprFields);
    StepExpr e;
    r.required("text", e.text).required("highlights", e.highlights);
    return r.finish(std::move(e));
}

json::Result<StepperEvent> StepperEvent::from_value(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "internally tagged enum StepperEvent"));
    const json::Value* tag = nullptr;
    for (const json::Member& m : v.members) {
        if (m.key != "ev") continue;
        if (tag) return std::unexpected(json::duplicate_field("ev", m.key_pos));
        tag = &m.value;
    }
    if (!tag) return std::unexpected(json::missing_field("ev", v.end));
    if (!tag->is_string()) return std::unexpected(json::invalid_type(*tag, "variant identifier"));
    const std::string& name = tag->string_value;

    auto wrap = [](const json::RecordReader& r, auto e) -> json::Result<StepperEvent> {
        if (!r.ok()) return std::unexpected(*r.error());
        return StepperEvent{std::move(e)};
    };
    if (name == "step") {
        json::RecordReader r(v, "struct Step", kStepFields);
        Step s;
        r.required("index", s.index)
            .required("kind", s.kind)
            .required("before", s.before)
            .required("after", s.after)
            .field("before_src", s.before_src)
            .field("after_src", s.after_src)
            .field("images", s.images);
        return wrap(r, std::move(s));
    }
    if (name == "step-error") {
        json::RecordReader r(v, "struct variant StepperEvent::StepError", kStepErrorFields);
        StepError s;
        r.required("index", s.index)
            .required("before", s.before)
            .required("message", s.message)
            .field("before_src", s.before_src)
            .field("images", s.images);
        return wrap(r, std::move(s));
    }
    if (name == "error") {
        json::RecordReader r(v, "struct variant StepperEvent::Error", kMessageFields);
        Error e;
        r.required("message", e.message);
        return wrap(r, std::move(e));
    }
    if (name == "paused" || name == "finished") {
        json::RecordReader r(v, "struct variant StepperEvent", kCountFields);
        std::uint64_t count = 0;
        r.required("count", count);
        if (name == "paused") return wrap(r, Paused{count});
        return wrap(r, Finished{count});
    }
    return std::unexpected(json::unknown_variant(name, kTags, tag->pos));
}

json::Result<StepperEvent> StepperEvent::deserialize(std::string_view line) {
    auto v = json::parse(line);
    if (!v) return std::unexpected(std::move(v.error()));
    return from_value(*v);
}

}  // namespace vandrel
