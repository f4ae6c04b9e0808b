#include "racket/server_records.h"

#include <type_traits>

namespace vandrel {

namespace {

using json::Status;
using json::Value;

// Field rules of the result records on top of json::RecordReader:
//  - required: must be present in either form;
//  - optional: absent or null is none in the object form, but the array
//    form must still hold its place;
//  - defaulted: may be missing in both forms.
// Present fields are converted first (a conversion failure stops the
// reading); a missing field is reported only afterwards, naming the first
// one in declaration order.
class Fields {
public:
    Fields(const Value& v, std::string_view expected, std::span<const std::string_view> names)
        : value_(v), reader_(v, expected, names) {}

    template <class T>
    Fields& required(std::string_view name, T& out) {
        if (reader_.get(name)) reader_.field(name, out);
        else note_missing(name);
        return *this;
    }
    template <class T>
    Fields& optional(std::string_view name, std::optional<T>& out) {
        if (reader_.get(name)) reader_.field(name, out);
        else if (value_.is_array()) note_missing(name);
        return *this;
    }
    template <class T>
    Fields& defaulted(std::string_view name, T& out) {
        reader_.field(name, out);
        return *this;
    }
    // A required field with a conversion of its own.
    template <class F>
    Fields& required_with(std::string_view name, F&& fn) {
        if (reader_.get(name)) reader_.with(name, std::forward<F>(fn));
        else note_missing(name);
        return *this;
    }

    template <class T>
    json::Result<T> finish(T record) {
        if (reader_.ok() && missing_) reader_.fail(reader_.missing(*missing_));
        return reader_.finish(std::move(record));
    }

private:
    void note_missing(std::string_view name) {
        if (!missing_) missing_ = name;
    }

    const Value& value_;
    json::RecordReader reader_;
    std::optional<std::string_view> missing_;
};

constexpr std::array<std::string_view, kServerRequestKinds> kKindNames{
    "CheckSyntax", "Bluebox", "DocsSearch", "Completions", "MacroSteps",
    "ModuleGraph", "JumpTarget", "WxmeRead", "WxmeWrite",
};
constexpr std::array<std::string_view, kServerRequestKinds> kCmdNames{
    "check-syntax", "bluebox", "docs-search", "completions", "macro-steps",
    "module-graph", "jump-target", "wxme-read", "wxme-write",
};

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Requests
// ---------------------------------------------------------------------------

std::string_view server_request_kind_name(ServerRequestKind kind) {
    auto i = static_cast<std::size_t>(kind);
    return i < kKindNames.size() ? kKindNames[i] : "unknown";
}

std::string_view server_request_cmd(ServerRequestKind kind) {
    auto i = static_cast<std::size_t>(kind);
    return i < kCmdNames.size() ? kCmdNames[i] : "unknown";
}

void ServerRequest::serialize(json::Writer& w) const {
    w.field("cmd", server_request_cmd(kind()));
    std::visit(
        [&w](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, CheckSyntax>) {
                w.field("path", r.path).field("source", r.source).field("offset", r.offset);
                if (!r.images.empty()) w.field("images", r.images);
            } else if constexpr (std::is_same_v<R, Bluebox>) {
                w.field("path", r.path)
                    .field("source", r.source)
                    .field("offset", r.offset)
                    .field("pos", r.pos)
                    .field("name", r.name);
            } else if constexpr (std::is_same_v<R, DocsSearch>) {
                w.field("query", r.query).field("limit", r.limit);
            } else if constexpr (std::is_same_v<R, Completions>) {
                w.field("language", r.language);
            } else if constexpr (std::is_same_v<R, MacroSteps>) {
                w.field("path", r.path)
                    .field("source", r.source)
                    .field("offset", r.offset)
                    .field("width", r.width)
                    .field("policy", r.policy);
                if (!r.images.empty()) w.field("images", r.images);
            } else if constexpr (std::is_same_v<R, ModuleGraph>) {
                w.field("path", r.path).field("source", r.source).field("include_libs", r.include_libs);
            } else if constexpr (std::is_same_v<R, JumpTarget>) {
                w.field("path", r.path).field("name", r.name);
            } else if constexpr (std::is_same_v<R, WxmeRead>) {
                w.field("path", r.path);
            } else if constexpr (std::is_same_v<R, WxmeWrite>) {
                w.field("path", r.path).field("text", r.text).field("images", r.images);
            }
        },
        value);
}

// ---------------------------------------------------------------------------
// [SECTION] Request lines
// ---------------------------------------------------------------------------

std::expected<void, std::string> ServerEnvelope::serialize(std::string& out) const {
    json::Writer w;
    w.begin_object();
    w.field("id", id);
    request.serialize(w);
    w.end_object();
    if (w.error()) return std::unexpected(*w.error());
    out += w.str();
    return {};
}

void CancelRequest::serialize(std::string& out) const {
    json::Writer w;
    w.begin_object();
    w.field("cmd", cmd).field("id", id);
    w.end_object();
    out += w.str();
}

// ---------------------------------------------------------------------------
// [SECTION] Reply line
// ---------------------------------------------------------------------------

json::Result<RawResponse> RawResponse::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"id", "ok", "result", "error"};
    RawResponse r;
    // `id` may be left out of the object, but the array form needs it.
    return Fields(v, "struct RawResponse", kFields)
        .optional("id", r.id)
        .required("ok", r.ok)
        .defaulted("result", r.result)
        .defaulted("error", r.error)
        .finish(std::move(r));
}

json::Result<RawResponse> RawResponse::deserialize(std::string_view line) {
    auto v = json::parse(line);
    if (!v) return std::unexpected(std::move(v.error()));
    return from_value(*v);
}

std::optional<std::uint64_t> RawResponse::request_id() const {
    if (id && id->kind == json::Kind::Unsigned) return id->uint_value;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// [SECTION] Check Syntax result records
// ---------------------------------------------------------------------------

json::Result<ArrowKind> arrow_kind_from_value(const Value& v) {
    auto i = json::read_unit_variant(v, json::EnumNames<ArrowKind>::names);
    if (!i) return std::unexpected(std::move(i.error()));
    return static_cast<ArrowKind>(*i);
}

json::Result<Arrow> Arrow::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"from", "to", "kind", "actual"};
    Arrow a;
    return Fields(v, "struct Arrow", kFields)
        .required("from", a.from)
        .required("to", a.to)
        .required_with("kind",
                       [&a](const Value& k) -> Status {
                           auto kind = arrow_kind_from_value(k);
                           if (!kind) return std::unexpected(std::move(kind.error()));
                           a.kind = *kind;
                           return {};
                       })
        .required("actual", a.actual)
        .finish(std::move(a));
}

json::Result<Tooltip> Tooltip::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"start", "end", "text"};
    Tooltip t;
    return Fields(v, "struct Tooltip", kFields)
        .required("start", t.start)
        .required("end", t.end)
        .required("text", t.text)
        .finish(std::move(t));
}

json::Result<ColorRange> ColorRange::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"start", "end", "style"};
    ColorRange c;
    return Fields(v, "struct ColorRange", kFields)
        .required("start", c.start)
        .required("end", c.end)
        .required("style", c.style)
        .finish(std::move(c));
}

json::Result<DocEntry> DocEntry::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"start", "end", "label", "path", "anchor"};
    DocEntry d;
    return Fields(v, "struct DocEntry", kFields)
        .required("start", d.start)
        .required("end", d.end)
        .required("label", d.label)
        .optional("path", d.path)
        .optional("anchor", d.anchor)
        .finish(std::move(d));
}

json::Result<Jump> Jump::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"start", "end", "path", "id"};
    Jump j;
    return Fields(v, "struct Jump", kFields)
        .required("start", j.start)
        .required("end", j.end)
        .optional("path", j.path)
        .required("id", j.id)
        .finish(std::move(j));
}

json::Result<Definition> Definition::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"start", "end", "name"};
    Definition d;
    return Fields(v, "struct Definition", kFields)
        .required("start", d.start)
        .required("end", d.end)
        .required("name", d.name)
        .finish(std::move(d));
}

json::Result<RequireOpen> RequireOpen::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"start", "end", "path"};
    RequireOpen r;
    return Fields(v, "struct RequireOpen", kFields)
        .required("start", r.start)
        .required("end", r.end)
        .optional("path", r.path)
        .finish(std::move(r));
}

json::Result<SyntaxError> SyntaxError::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"message", "srclocs"};
    SyntaxError e;
    return Fields(v, "struct SyntaxError", kFields)
        .required("message", e.message)
        .required("srclocs", e.srclocs)
        .finish(std::move(e));
}

json::Result<CheckSyntaxResult> CheckSyntaxResult::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"arrows", "tooltips",    "colors",        "unused_requires", "docs",
                                                   "jumps",  "definitions", "require_opens", "errors"};
    CheckSyntaxResult c;
    return Fields(v, "struct CheckSyntaxResult", kFields)
        .required("arrows", c.arrows)
        .required("tooltips", c.tooltips)
        .required("colors", c.colors)
        .required("unused_requires", c.unused_requires)
        .required("docs", c.docs)
        .required("jumps", c.jumps)
        .required("definitions", c.definitions)
        .required("require_opens", c.require_opens)
        .required("errors", c.errors)
        .finish(std::move(c));
}

// ---------------------------------------------------------------------------
// [SECTION] Other result records
// ---------------------------------------------------------------------------

json::Result<DocLink> DocLink::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"path", "anchor"};
    DocLink d;
    return Fields(v, "struct DocLink", kFields)
        .required("path", d.path)
        .optional("anchor", d.anchor)
        .finish(std::move(d));
}

json::Result<Bluebox> Bluebox::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"lines", "kind", "doc"};
    Bluebox b;
    return Fields(v, "struct Bluebox", kFields)
        .required("lines", b.lines)
        .required("kind", b.kind)
        .optional("doc", b.doc)
        .finish(std::move(b));
}

json::Result<DocsHit> DocsHit::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"name", "libs", "kind", "path", "anchor"};
    DocsHit h;
    return Fields(v, "struct DocsHit", kFields)
        .required("name", h.name)
        .required("libs", h.libs)
        .required("kind", h.kind)
        .optional("path", h.path)
        .optional("anchor", h.anchor)
        .finish(std::move(h));
}

json::Result<MacroStep> MacroStep::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"type", "name", "before", "after", "foci_before", "foci_after"};
    MacroStep s;
    return Fields(v, "struct MacroStep", kFields)
        .required("type", s.type)
        .required("name", s.name)
        .required("before", s.before)
        .required("after", s.after)
        .required("foci_before", s.foci_before)
        .required("foci_after", s.foci_after)
        .finish(std::move(s));
}

json::Result<GraphNode> GraphNode::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"path", "label", "lib"};
    GraphNode n;
    return Fields(v, "struct GraphNode", kFields)
        .optional("path", n.path)
        .required("label", n.label)
        .required("lib", n.lib)
        .finish(std::move(n));
}

json::Result<ModuleGraph> ModuleGraph::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"nodes", "edges"};
    ModuleGraph g;
    return Fields(v, "struct ModuleGraph", kFields)
        .required("nodes", g.nodes)
        .required("edges", g.edges)
        .finish(std::move(g));
}

json::Result<JumpTarget> JumpTarget::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"pos", "header_length", "line"};
    JumpTarget t;
    return Fields(v, "struct JumpTarget", kFields)
        .required("pos", t.pos)
        .required("header_length", t.header_length)
        .required("line", t.line)
        .finish(std::move(t));
}

json::Result<WxmeFile> WxmeFile::from_value(const Value& v) {
    static constexpr std::string_view kFields[] = {"text", "images", "comments", "unsupported"};
    WxmeFile f;
    return Fields(v, "struct WxmeFile", kFields)
        .defaulted("text", f.text)
        .defaulted("images", f.images)
        .defaulted("comments", f.comments)
        .defaulted("unsupported", f.unsupported)
        .finish(std::move(f));
}

// ---------------------------------------------------------------------------
// [SECTION] Typed replies
// ---------------------------------------------------------------------------

namespace {

// null is "none" for the kinds whose answer may be missing.
template <class T>
json::Result<std::optional<T>> decode_nullable(const Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = T::from_value(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
}

template <class T, class Wrap>
std::expected<ServerReply, json::Error> wrap(json::Result<T> r, Wrap make) {
    if (!r) return std::unexpected(std::move(r.error()));
    return ServerReply{make(std::move(*r))};
}

}  // namespace

std::expected<ServerReply, std::string> decode_server_result(ServerRequestKind kind, Value result) {
    using R = ServerReply;
    std::expected<ServerReply, json::Error> reply;
    switch (kind) {
        case ServerRequestKind::CheckSyntax:
            reply = wrap(CheckSyntaxResult::from_value(result), [](auto x) { return R::CheckSyntax{std::move(x)}; });
            break;
        case ServerRequestKind::Bluebox:
            reply = wrap(decode_nullable<Bluebox>(result), [](auto x) { return R::Bluebox{std::move(x)}; });
            break;
        case ServerRequestKind::DocsSearch:
            reply = wrap(json::decode<std::vector<DocsHit>>(result), [](auto x) { return R::DocsSearch{std::move(x)}; });
            break;
        case ServerRequestKind::Completions:
            reply = wrap(json::decode<std::vector<std::string>>(result),
                         [](auto x) { return R::Completions{std::move(x)}; });
            break;
        case ServerRequestKind::MacroSteps:
            reply = wrap(json::decode<std::vector<MacroStep>>(result), [](auto x) { return R::MacroSteps{std::move(x)}; });
            break;
        case ServerRequestKind::ModuleGraph:
            reply = wrap(ModuleGraph::from_value(result), [](auto x) { return R::ModuleGraph{std::move(x)}; });
            break;
        case ServerRequestKind::JumpTarget:
            reply = wrap(decode_nullable<JumpTarget>(result), [](auto x) { return R::JumpTarget{std::move(x)}; });
            break;
        case ServerRequestKind::WxmeRead:
            reply = wrap(WxmeFile::from_value(result), [](auto x) { return R::WxmeRead{std::move(x)}; });
            break;
        case ServerRequestKind::WxmeWrite:
            // Nothing is read from a write's answer, whatever it holds.
            return R{R::WxmeWrite{}};
        default:
            return std::unexpected("unknown request kind " + std::to_string(static_cast<unsigned>(kind)));
    }
    if (!reply) {
        // The value was parsed before, so a position would point nowhere useful.
        return std::unexpected("malformed " + std::string(server_request_kind_name(kind)) +
                               " response: " + reply.error().message);
    }
    return std::move(*reply);
}

}  // namespace vandrel
