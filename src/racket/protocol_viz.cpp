/*
 * Decodes the records of a visualization step from JSON and prints them as debug text. Each record
 * has one table of keys and members, which serves both directions and, for all but the references,
 * key lookup as well, so a field added to a table reaches all of these uses at once. References
 * work differently: they carry no tag, and their form is found by trying one shape after the
 * other.
 */
#include "racket/protocol_viz.h"

#include "racket/protocol_base.h"

namespace vandrel {

namespace {
using json::field;
using json::Rule;
// The wire key "ref" fills the member `id`. Required matters here: it makes an object without
// "ref" fail this shape, so that the primitive shape gets its turn.
constexpr auto kRefFields = json::fields(field("ref", &VizRef::Object::id, Rule::Required));
constexpr auto kPrimFields =
    json::fields(field("v", &VizRef::Prim::v, Rule::Required), field("k", &VizRef::Prim::k, Rule::Required));
// One table covers objects of every kind, so no entry is marked Required and a missing key is not
// rejected by a rule here.
constexpr auto kObjectFields = json::fields(
    field("id", &VizObject::id), field("k", &VizObject::k), field("name", &VizObject::name),
    field("first", &VizObject::first), field("rest", &VizObject::rest), field("fields", &VizObject::fields),
    field("items", &VizObject::items), field("len", &VizObject::len), field("pairs", &VizObject::pairs),
    field("png", &VizObject::png), field("width", &VizObject::width), field("height", &VizObject::height),
    field("text", &VizObject::text));
constexpr auto kEvalFields = json::fields(field("pos", &VizEval::pos), field("span", &VizEval::span),
                                          field("args", &VizEval::args), field("value", &VizEval::value));
constexpr auto kFrameFields =
    json::fields(field("name", &VizFrame::name), field("vars", &VizFrame::vars), field("replaced", &VizFrame::replaced),
                 field("nargs", &VizFrame::nargs), field("pos", &VizFrame::pos), field("span", &VizFrame::span),
                 field("done", &VizFrame::done));
// The "viz-step" tag that selects this record among the run events is not one of its fields and
// has no entry here.
constexpr auto kVizStepFields = json::fields(
    field("index", &VizStep::index), field("kind", &VizStep::kind), field("pos", &VizStep::pos),
    field("span", &VizStep::span), field("name", &VizStep::name), field("value", &VizStep::value),
    field("failed", &VizStep::failed), field("globals", &VizStep::globals), field("frames", &VizStep::frames),
    field("objects", &VizStep::objects), field("evals", &VizStep::evals), field("output", &VizStep::output),
    field("top_done", &VizStep::top_done));
}  // namespace

// The order of the attempts decides ambiguous input: an object with "ref", "v" and "k" becomes an
// Object, and Prim is never tried. The errors of the single attempts are dropped, so a misspelt
// key and a value of the wrong type both give the same general message, placed at the end of the
// value. Anything but a JSON object goes straight to that message.
json::Result<VizRef> VizRef::from_value(const json::Value& v) {
    if (v.is_object()) {
        if (auto o = json::read_record<Object>(v, "struct variant VizRef::Object", kRefFields)) return VizRef{*o};
        if (auto p = json::read_record<Prim>(v, "struct variant VizRef::Prim", kPrimFields))
            return VizRef{std::move(*p)};
    }
    return std::unexpected(json::Error{"data did not match any variant of untagged enum VizRef", v.end});
}

void VizRef::debug(std::string& out) const {
    if (const auto* o = std::get_if<Object>(&form)) {
        // The debug text names the reference by the field, not by its wire key.
        debug_text::Struct(out, "Object").field("id", o->id).finish();
    } else {
        // Relies on the form being a Prim whenever it is not an Object; std::get would throw for a
        // third alternative, so adding one needs a branch of its own.
        debug_text::Struct(out, "Prim").fields(std::get<Prim>(form), kPrimFields).finish();
    }
}

json::Result<VizObject> VizObject::from_value(const json::Value& v) {
    // Unlike the stepper's nested records, this read does not set objects_only, so the reader is
    // not held to the object form.
    return json::read_record<VizObject>(v, "struct VizObject", kObjectFields);
}

// Looks the key up in the table used for decoding, so the index follows the table's order: moving
// an entry changes the numbers callers get.
std::optional<std::size_t> VizObject::field_index(std::string_view key) { return kObjectFields.index_of(key); }

// Fields are printed from the decoding table, so they carry their wire keys and follow the table's
// order.
void VizObject::debug(std::string& out) const { debug_text::Struct(out, "VizObject").fields(*this, kObjectFields).finish(); }

json::Result<VizEval> VizEval::from_value(const json::Value& v) {
    return json::read_record<VizEval>(v, "struct VizEval", kEvalFields);
}

std::optional<std::size_t> VizEval::field_index(std::string_view key) { return kEvalFields.index_of(key); }

void VizEval::debug(std::string& out) const { debug_text::Struct(out, "VizEval").fields(*this, kEvalFields).finish(); }

json::Result<VizFrame> VizFrame::from_value(const json::Value& v) {
    return json::read_record<VizFrame>(v, "struct VizFrame", kFrameFields);
}

std::optional<std::size_t> VizFrame::field_index(std::string_view key) { return kFrameFields.index_of(key); }

void VizFrame::debug(std::string& out) const { debug_text::Struct(out, "VizFrame").fields(*this, kFrameFields).finish(); }

json::Result<VizStep> VizStep::from_value(const json::Value& v) {
    return json::read_record<VizStep>(v, "struct VizStep", kVizStepFields);
}

// A key added to the step's table can be looked up here without further change, but inserting it
// anywhere except at the end shifts the index of the keys after it.
std::optional<std::size_t> VizStep::field_index(std::string_view key) { return kVizStepFields.index_of(key); }

void VizStep::debug(std::string& out) const { debug_text::Struct(out, "VizStep").fields(*this, kVizStepFields).finish(); }

}  // namespace vandrel
