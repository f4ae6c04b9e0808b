/*
 * Writes the stepper's requests as compact JSON and decodes its replies into events. Both
 * directions rest on tables that pair wire keys with struct members. A reply is parsed, its "ev"
 * tag is found, and the tag selects the record type that the same object is then read into.
 * Failures at any of these stages come back as error values, so the caller can report a bad line
 * and go on to the next.
 */
#include "racket/protocol_stepper.h"

#include <type_traits>

namespace vandrel {

namespace {
using json::field;
using json::Rule;
using Step = StepperRequest::Step;
using StepEv = StepperEvent::Step;
using StepError = StepperEvent::StepError;
constexpr auto kRequestFields = json::fields(
    field("path", &Step::path), field("source", &Step::source), field("level", &Step::level),
    field("settings", &Step::settings), field("teachpacks", &Step::teachpacks), field("width", &Step::width),
    field("images", &Step::images, Rule::OmitEmpty));
// Both keys must be present although the members default to 0: an unknown length has to be sent as
// an explicit 0.
constexpr auto kSpanFields =
    json::fields(field("pos", &SrcSpan::pos, Rule::Required), field("span", &SrcSpan::span, Rule::Required));
constexpr auto kExprFields = json::fields(field("text", &StepExpr::text, Rule::Required),
                                          field("highlights", &StepExpr::highlights, Rule::Required));
// The source ranges and images are not marked Required, so a step can come without them; the
// index, the kind and both expression lists cannot be missing.
constexpr auto kStepFields = json::fields(
    field("index", &StepEv::index, Rule::Required), field("kind", &StepEv::kind, Rule::Required),
    field("before", &StepEv::before, Rule::Required), field("after", &StepEv::after, Rule::Required),
    field("before_src", &StepEv::before_src), field("after_src", &StepEv::after_src), field("images", &StepEv::images));
constexpr auto kStepErrorFields = json::fields(
    field("index", &StepError::index, Rule::Required), field("before", &StepError::before, Rule::Required),
    field("message", &StepError::message, Rule::Required), field("before_src", &StepError::before_src),
    field("images", &StepError::images));
constexpr auto kStepperErrorFields = json::fields(field("message", &StepperEvent::Error::message, Rule::Required));
constexpr auto kStepperPausedFields = json::fields(field("count", &StepperEvent::Paused::count, Rule::Required));
constexpr auto kFinishedFields = json::fields(field("count", &StepperEvent::Finished::count, Rule::Required));

// Lifts a decoded record into the event variant, or passes its error on unchanged. T has to be one
// of the variant's alternatives, and the result is moved from in both cases.
template <class T>
json::Result<StepperEvent> wrap_stepper(json::Result<T> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return StepperEvent{std::move(*r)};
}
}  // namespace

void StepperRequest::write_json(json::Writer& w) const {
    w.begin_object();
    w.field("cmd", kTags[cmd.index()]);
    // More has no members, so its whole request is {"cmd":"more"}.
    if (const auto* s = std::get_if<Step>(&cmd)) json::write_fields(w, *s, kRequestFields);
    w.end_object();
}

json::Status StepperRequest::serialize(std::string& out) const {
    json::Writer w(json::Layout::Compact);
    write_json(w);
    // Tested before `out` is touched, so a failed request never leaves half a line in the caller's
    // buffer.
    if (w.error()) return std::unexpected(json::Error{*w.error(), {}});
    out += w.str();
    return {};
}

// Nested stepper records come as objects only.
json::Result<SrcSpan> SrcSpan::from_value(const json::Value& v) {
    return json::read_record<SrcSpan>(v, "struct SrcSpan", kSpanFields, {}, {.objects_only = true});
}

json::Result<StepExpr> StepExpr::from_value(const json::Value& v) {
    return json::read_record<StepExpr>(v, "struct StepExpr", kExprFields, {}, {.objects_only = true});
}

json::Result<StepperEvent> StepperEvent::from_value(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "internally tagged enum StepperEvent"));
    const json::Value* tag = nullptr;
    // The tag may stand anywhere in the object. The loop runs on after finding it, because
    // stopping there would let a second "ev" pass unnoticed.
    for (const json::Member& m : v.members) {
        if (m.key != "ev") continue;
        if (tag) return std::unexpected(json::duplicate_field("ev", m.key_pos));
        tag = &m.value;
    }
    if (!tag) return std::unexpected(json::missing_field("ev", v.end));
    if (!tag->is_string()) return std::unexpected(json::invalid_type(*tag, "variant identifier"));
    const std::string& name = tag->string_value;

    // The reader gets the whole object, "ev" included, though no table lists that key. The object
    // check at the top has already ruled out other forms, so objects_only is not needed here. For
    // example, {"ev":"paused","count":12} becomes Paused with a count of 12.
    if (name == "step") return wrap_stepper(json::read_record<StepEv>(v, "struct Step", kStepFields));
    if (name == "step-error")
        return wrap_stepper(json::read_record<StepError>(v, "struct variant StepperEvent::StepError", kStepErrorFields));
    if (name == "error") return wrap_stepper(json::read_record<Error>(v, "struct variant StepperEvent::Error", kStepperErrorFields));
    if (name == "paused") return wrap_stepper(json::read_record<Paused>(v, "struct variant StepperEvent", kStepperPausedFields));
    if (name == "finished")
        return wrap_stepper(json::read_record<Finished>(v, "struct variant StepperEvent", kFinishedFields));
    // Terminated has no entry in kTags and no branch above, so a line tagged "terminated" ends
    // here as an unknown variant.
    return std::unexpected(json::unknown_variant(name, kTags, tag->pos));
}

json::Result<StepperEvent> StepperEvent::deserialize(std::string_view line) {
    auto v = json::parse(line);
    if (!v) return std::unexpected(std::move(v.error()));
    return from_value(*v);
}

}  // namespace vandrel
