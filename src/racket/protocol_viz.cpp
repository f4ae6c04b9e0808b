#include "racket/protocol_viz.h"

#include <span>

#include "racket/protocol_base.h"

namespace vandrel {

namespace {

constexpr std::string_view kRefFields[] = {"ref"};
constexpr std::string_view kPrimFields[] = {"v", "k"};
constexpr std::string_view kObjectFields[] = {"id",    "k",     "name", "first", "rest",   "fields", "items",
                                              "len",   "pairs", "png",  "width", "height", "text"};
constexpr std::string_view kEvalFields[] = {"pos", "span", "args", "value"};
constexpr std::string_view kFrameFields[] = {"name", "vars", "replaced", "nargs", "pos", "span", "done"};
constexpr std::string_view kStepFields[] = {"index",   "kind",    "pos",   "span",   "name",   "value",   "failed",
                                            "globals", "frames", "objects", "evals", "output", "top_done"};

std::optional<std::size_t> index_in(std::span<const std::string_view> fields, std::string_view key) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == key) return i;
    return std::nullopt;
}

}  // namespace

json::Result<VizRef> VizRef::deserialize(const json::Value& v) {
    if (v.is_object()) {
        {
            json::RecordReader r(v, "struct variant VizRef::Object", kRefFields);
            Object o{};
            r.required("ref", o.id);
            if (r.ok()) return VizRef{o};
        }
        json::RecordReader r(v, "struct variant VizRef::Prim", kPrimFields);
        Prim p;
        r.required("v", p.v).required("k", p.k);
        if (r.ok()) return VizRef{std::move(p)};
    }
    return std::unexpected(json::Error{"data did not match any variant of untagged enum VizRef", v.end});
}

void VizRef::debug(std::string& out) const {
    if (const auto* o = std::get_if<Object>(&form)) {
        debug_text::Struct(out, "Object").field("id", o->id).finish();
    } else {
        const auto& p = std::get<Prim>(form);
        debug_text::Struct(out, "Prim").field("v", p.v).field("k", p.k).finish();
    }
}

json::Result<VizObject> VizObject::deserialize(const json::Value& v) {
    json::RecordReader r(v, "struct VizObject", kObjectFields);
    VizObject o;
    r.field("id", o.id)
        .field("k", o.k)
        .field("name", o.name)
        .field("first", o.first)
        .field("rest", o.rest)
        .field("fields", o.fields)
        .field("items", o.items)
        .field("len", o.len)
        .field("pairs", o.pairs)
        .field("png", o.png)
        .field("width", o.width)
        .field("height", o.height)
        .field("text", o.text);
    return r.finish(std::move(o));
}

std::optional<std::size_t> VizObject::field_index(std::string_view key) { return index_in(kObjectFields, key); }

void VizObject::debug(std::string& out) const {
    debug_text::Struct(out, "VizObject")
        .field("id", id)
        .field("k", k)
        .field("name", name)
        .field("first", first)
        .field("rest", rest)
        .field("fields", fields)
        .field("items", items)
        .field("len", len)
        .field("pairs", pairs)
        .field("png", png)
        .field("width", width)
        .field("height", height)
        .field("text", text)
        .finish();
}

json::Result<VizEval> VizEval::deserialize(const json::Value& v) {
    json::RecordReader r(v, "struct VizEval", kEvalFields);
    VizEval e;
    r.field("pos", e.pos).field("span", e.span).field("args", e.args).field("value", e.value);
    return r.finish(std::move(e));
}

std::optional<std::size_t> VizEval::field_index(std::string_view key) { return index_in(kEvalFields, key); }

void VizEval::debug(std::string& out) const {
    debug_text::Struct(out, "VizEval").field("pos", pos).field("span", span).field("args", args).field("value", value)
        .finish();
}

json::Result<VizFrame> VizFrame::deserialize(const json::Value& v) {
    json::RecordReader r(v, "struct VizFrame", kFrameFields);
    VizFrame f;
    r.field("name", f.name)
        .field("vars", f.vars)
        .field("replaced", f.replaced)
        .field("nargs", f.nargs)
        .field("pos", f.pos)
        .field("span", f.span)
        .field("done", f.done);
    return r.finish(std::move(f));
}

std::optional<std::size_t> VizFrame::field_index(std::string_view key) { return index_in(kFrameFields, key); }

void VizFrame::debug(std::string& out) const {
    debug_text::Struct(out, "VizFrame")
        .field("name", name)
        .field("vars", vars)
        .field("replaced", replaced)
        .field("nargs", nargs)
        .field("pos", pos)
        .field("span", span)
        .field("done", done)
        .finish();
}

json::Result<VizStep> VizStep::deserialize(const json::Value& v) {
    json::RecordReader r(v, "struct VizStep", kStepFields);
    VizStep s;
    r.field("index", s.index)
        .field("kind", s.kind)
        .field("pos", s.pos)
        .field("span", s.span)
        .field("name", s.name)
        .field("value", s.value)
        .field("failed", s.failed)
        .field("globals", s.globals)
        .field("frames", s.frames)
        .field("objects", s.objects)
        .field("evals", s.evals)
        .field("output", s.output)
        .field("top_done", s.top_done);
    return r.finish(std::move(s));
}

std::optional<std::size_t> VizStep::field_index(std::string_view key) { return index_in(kStepFields, key); }

void VizStep::debug(std::string& out) const {
    debug_text::Struct(out, "VizStep")
        .field("index", index)
        .field("kind", kind)
        .field("pos", pos)
        .field("span", span)
        .field("name", name)
        .field("value", value)
        .field("failed", failed)
        .field("globals", globals)
        .field("frames", frames)
        .field("objects", objects)
        .field("evals", evals)
        .field("output", output)
        .field("top_done", top_done)
        .finish();
}

}  // namespace vandrel
