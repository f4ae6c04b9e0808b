/*
 * Turns typed requests into JSON lines for the server and turns the server's JSON replies back
 * into typed values. On the way out, `ServerEnvelope::serialize` writes the id and lets the
 * request add its command and arguments from a per-type field table; a request that holds a
 * snapshot must go through `take_snapshot` first, or its text is written empty. On the way back,
 * `RawResponse::deserialize` reads the line, `request_id` gives the number to match with a pending
 * request, and `decode_server_result` types the result by that request's kind. Result records
 * share one reading path, `read_server_record`, and differ only in their tables.
 */
#include "racket/server_records.h"

#include <type_traits>

namespace vandrel {

namespace {

using json::field;
using json::Rule;
using json::Value;

// Indexed by the enum's value, so the order must follow `ServerRequestKind`. Too many names would
// not compile, but one too few would leave an empty string at the end without a warning. These
// names appear in error texts, not on the wire.
constexpr std::array<std::string_view, kServerRequestKinds> kKindNames{
    "CheckSyntax", "Bluebox", "DocsSearch", "Completions", "MacroSteps",
    "ModuleGraph", "JumpTarget", "WxmeRead", "WxmeWrite",
};
// Same index rule as above: `MacroSteps` has the value 4 and so finds "macro-steps".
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
    // The enum is stored in a byte, so a cast can produce 9 to 255; the bound check keeps such a
    // value from indexing past the array.
    return i < kKindNames.size() ? kKindNames[i] : "unknown";
}

std::string_view server_request_cmd(ServerRequestKind kind) {
    auto i = static_cast<std::size_t>(kind);
    return i < kCmdNames.size() ? kCmdNames[i] : "unknown";
}

namespace {

using Req = ServerRequest;

// The argument keys of each request, in wire order.
template <class T>
struct RequestFields;
// The primary template has no definition, so an alternative added to the request variant without
// its own table here stops `write_fields` from compiling.
template <>
struct RequestFields<Req::CheckSyntax> {
    static constexpr auto table =
        json::fields(field("path", &Req::CheckSyntax::path), field("source", &Req::CheckSyntax::source),
                     field("offset", &Req::CheckSyntax::offset), field("images", &Req::CheckSyntax::images, Rule::OmitEmpty));
};
template <>
struct RequestFields<Req::Bluebox> {
    static constexpr auto table =
        json::fields(field("path", &Req::Bluebox::path), field("source", &Req::Bluebox::source),
                     field("offset", &Req::Bluebox::offset), field("pos", &Req::Bluebox::pos),
                     field("name", &Req::Bluebox::name));
};
template <>
struct RequestFields<Req::DocsSearch> {
    static constexpr auto table =
        json::fields(field("query", &Req::DocsSearch::query), field("limit", &Req::DocsSearch::limit));
};
template <>
struct RequestFields<Req::Completions> {
    static constexpr auto table = json::fields(field("language", &Req::Completions::language));
};
template <>
struct RequestFields<Req::MacroSteps> {
    static constexpr auto table = json::fields(
        field("path", &Req::MacroSteps::path), field("source", &Req::MacroSteps::source),
        field("offset", &Req::MacroSteps::offset), field("width", &Req::MacroSteps::width),
        field("policy", &Req::MacroSteps::policy), field("images", &Req::MacroSteps::images, Rule::OmitEmpty));
};
template <>
struct RequestFields<Req::ModuleGraph> {
    static constexpr auto table =
        json::fields(field("path", &Req::ModuleGraph::path), field("source", &Req::ModuleGraph::source),
                     field("include_libs", &Req::ModuleGraph::include_libs));
};
template <>
struct RequestFields<Req::JumpTarget> {
    static constexpr auto table =
        json::fields(field("path", &Req::JumpTarget::path), field("name", &Req::JumpTarget::name));
};
template <>
struct RequestFields<Req::WxmeRead> {
    static constexpr auto table = json::fields(field("path", &Req::WxmeRead::path));
};
template <>
struct RequestFields<Req::WxmeWrite> {
    // `images` has no `OmitEmpty` here, unlike in the CheckSyntax and MacroSteps tables, and that
    // is what keeps the key in the line for a text without images.
    static constexpr auto table = json::fields(field("path", &Req::WxmeWrite::path), field("text", &Req::WxmeWrite::text),
                                               field("images", &Req::WxmeWrite::images));
};

}  // namespace

// Adds keys only and never opens or closes the object, so the caller can put its id in the same
// one. The command comes from the variant's index and the arguments from the table of the
// alternative held, so the two cannot disagree.
void ServerRequest::write_fields(json::Writer& w) const {
    w.field("cmd", server_request_cmd(kind()));
    // `r` is a const reference; `decay_t` strips that to the plain type, for which `RequestFields`
    // is specialized.
    std::visit(
        [&w](const auto& r) { json::write_fields(w, r, RequestFields<std::decay_t<decltype(r)>>::table); }, value);
}

// ---------------------------------------------------------------------------
// [SECTION] Request lines
// ---------------------------------------------------------------------------

std::string* ServerRequest::document_text() {
    // The pointer leads into `value`, so it is good only until another alternative is assigned
    // there.
    return std::visit(
        []<typename R>(R& r) -> std::string* {
            // Chosen by shape: CheckSyntax, Bluebox, MacroSteps and ModuleGraph have a `source`
            // and match here. WxmeWrite calls its member `text`, so it is named by type, and the
            // other four kinds give null.
            if constexpr (requires { r.source; }) return &r.source;
            else if constexpr (std::is_same_v<R, WxmeWrite>) return &r.text;
            else return nullptr;
        },
        value);
}

// Fills in only the text and the images. The request's `offset` keeps the value it was built with,
// so that must already be the header's length in characters.
void ServerRequest::take_snapshot() {
    // Emptying the member first means the snapshot is dropped on every path below, even for a kind
    // without text. A second call finds none and leaves the finished text alone. The local pointer
    // keeps the data alive until the function ends.
    const std::shared_ptr<const DocumentSnapshot> from = std::exchange(snapshot, nullptr);
    std::string* text = from ? document_text() : nullptr;
    if (!text) return;
    *text = from->header;
    *text += from->text.to_utf8();
    // Calling an empty `std::function` throws, so a snapshot without an image source stops here
    // and the request's images stay as they were.
    if (!from->images) return;
    std::visit(
        [&](auto& r) {
            // Has to run after the text is complete, because the images are looked up in header
            // and body together: header "AB" and rope "cd" pass "ABcd". Bluebox and ModuleGraph
            // have text but no `images`, so for them this compiles to nothing.
            if constexpr (requires { r.images; }) r.images = from->images(*text);
        },
        value);
}

// Being const, this does not take the snapshot itself. Id 7 with a Completions request for
// racket/base gives {"id":7,"cmd":"completions","language":"racket/base"}.
std::expected<void, std::string> ServerEnvelope::serialize(std::string& out) const {
    json::Writer w;
    w.begin_object();
    w.field("id", id);
    request.write_fields(w);
    w.end_object();
    // The writer's error is looked at once, after the last key and before `out` is touched, so a
    // failure leaves lines already in `out` as they were.
    if (w.error()) return std::unexpected(*w.error());
    // Assigning replaces the whole string, which is right only while `out` is empty; otherwise the
    // line goes behind what is already there.
    if (out.empty()) out = w.take();
    else out += w.str();
    return {};
}

namespace {
constexpr auto kCancelFields = json::fields(field("cmd", &CancelRequest::cmd), field("id", &CancelRequest::id));
}  // namespace

void CancelRequest::serialize(std::string& out) const {
    json::Writer w;
    // `write_record` makes the complete object, braces included, so there is no `begin_object` and
    // `end_object` pair as in the envelope.
    json::write_record(w, *this, kCancelFields);
    out += w.str();
}

namespace {

// The server's records report a missing field only after every present one
// converted, naming the first missing one in table order.
template <class R, class Table>
json::Result<R> read_server_record(const Value& v, std::string_view expected, const Table& table) {
    // The fields are read into `R{}`, so one that may be missing keeps its member initializer. For
    // a Tooltip, {"start":"x"} reports the bad `start`, although `end` and `text` are missing too;
    // {"start":1} reports `end`.
    return json::read_record<R>(v, expected, table, R{}, {.missing = json::Missing::AfterConversions});
}

// In every table here the row order is also the array form of the record: [7,true,null,null] is id
// 7, ok, no result, no error. Moving or inserting a row changes how arrays are read.
constexpr auto kRawResponseFields = json::fields(
    field("id", &RawResponse::id, Rule::Optional), field("ok", &RawResponse::ok, Rule::Required),
    field("result", &RawResponse::result), field("error", &RawResponse::error));
// As an array, [[0,3],[10,13],"lexical",true] links characters 0 to 2 with 10 to 12.
constexpr auto kArrowFields = json::fields(
    field("from", &Arrow::from, Rule::Required), field("to", &Arrow::to, Rule::Required),
    field("kind", &Arrow::kind, Rule::Required), field("actual", &Arrow::actual, Rule::Required));
constexpr auto kTooltipFields = json::fields(
    field("start", &Tooltip::start, Rule::Required), field("end", &Tooltip::end, Rule::Required),
    field("text", &Tooltip::text, Rule::Required));
constexpr auto kColorRangeFields = json::fields(
    field("start", &ColorRange::start, Rule::Required), field("end", &ColorRange::end, Rule::Required),
    field("style", &ColorRange::style, Rule::Required));
constexpr auto kDocEntryFields = json::fields(
    field("start", &DocEntry::start, Rule::Required), field("end", &DocEntry::end, Rule::Required),
    field("label", &DocEntry::label, Rule::Required), field("path", &DocEntry::path, Rule::Optional),
    field("anchor", &DocEntry::anchor, Rule::Optional));
// An optional field stands before a required one, so an array must hold its place with null:
// [4,7,null,"f"].
constexpr auto kJumpFields = json::fields(
    field("start", &Jump::start, Rule::Required), field("end", &Jump::end, Rule::Required),
    field("path", &Jump::path, Rule::Optional), field("id", &Jump::id, Rule::Required));
constexpr auto kDefinitionFields = json::fields(
    field("start", &Definition::start, Rule::Required), field("end", &Definition::end, Rule::Required),
    field("name", &Definition::name, Rule::Required));
constexpr auto kRequireOpenFields = json::fields(
    field("start", &RequireOpen::start, Rule::Required), field("end", &RequireOpen::end, Rule::Required),
    field("path", &RequireOpen::path, Rule::Optional));
constexpr auto kSyntaxErrorFields = json::fields(
    field("message", &SyntaxError::message, Rule::Required),
    field("srclocs", &SyntaxError::srclocs, Rule::Required));
// All nine lists are required even when there is nothing to tell: the server has to send [] for
// them, and one missing key fails the whole result.
constexpr auto kCheckSyntaxResultFields = json::fields(
    field("arrows", &CheckSyntaxResult::arrows, Rule::Required),
    field("tooltips", &CheckSyntaxResult::tooltips, Rule::Required),
    field("colors", &CheckSyntaxResult::colors, Rule::Required),
    field("unused_requires", &CheckSyntaxResult::unused_requires, Rule::Required),
    field("docs", &CheckSyntaxResult::docs, Rule::Required),
    field("jumps", &CheckSyntaxResult::jumps, Rule::Required),
    field("definitions", &CheckSyntaxResult::definitions, Rule::Required),
    field("require_opens", &CheckSyntaxResult::require_opens, Rule::Required),
    field("errors", &CheckSyntaxResult::errors, Rule::Required));
constexpr auto kDocLinkFields = json::fields(
    field("path", &DocLink::path, Rule::Required), field("anchor", &DocLink::anchor, Rule::Optional));
constexpr auto kBlueboxFields = json::fields(
    field("lines", &Bluebox::lines, Rule::Required), field("kind", &Bluebox::kind, Rule::Required),
    field("doc", &Bluebox::doc, Rule::Optional));
constexpr auto kDocsHitFields = json::fields(
    field("name", &DocsHit::name, Rule::Required), field("libs", &DocsHit::libs, Rule::Required),
    field("kind", &DocsHit::kind, Rule::Required), field("path", &DocsHit::path, Rule::Optional),
    field("anchor", &DocsHit::anchor, Rule::Optional));
constexpr auto kMacroStepFields = json::fields(
    field("type", &MacroStep::type, Rule::Required), field("name", &MacroStep::name, Rule::Required),
    field("before", &MacroStep::before, Rule::Required), field("after", &MacroStep::after, Rule::Required),
    field("foci_before", &MacroStep::foci_before, Rule::Required),
    field("foci_after", &MacroStep::foci_after, Rule::Required));
constexpr auto kGraphNodeFields = json::fields(
    field("path", &GraphNode::path, Rule::Optional), field("label", &GraphNode::label, Rule::Required),
    field("lib", &GraphNode::lib, Rule::Required));
// An edge [0,2] says that node 0 requires node 2. The numbers are read as they come; comparing
// them with the size of `nodes` is not part of this read.
constexpr auto kModuleGraphFields = json::fields(
    field("nodes", &ModuleGraph::nodes, Rule::Required), field("edges", &ModuleGraph::edges, Rule::Required));
constexpr auto kJumpTargetFields = json::fields(
    field("pos", &JumpTarget::pos, Rule::Required),
    field("header_length", &JumpTarget::header_length, Rule::Required),
    field("line", &JumpTarget::line, Rule::Required));
// No row is required, so {} reads as empty text, no images and a comment count of 0.
constexpr auto kWxmeFileFields = json::fields(
    field("text", &WxmeFile::text), field("images", &WxmeFile::images),
    field("comments", &WxmeFile::comments),
    field("unsupported", &WxmeFile::unsupported));
// All three are required, so a partial description is an error and never a half-filled record. The
// wire key has a hyphen where the member has an underscore.
constexpr auto kWrittenFileFields = json::fields(
    field("inode", &WrittenFile::inode, Rule::Required), field("size", &WrittenFile::size, Rule::Required),
    field("mtime-ns", &WrittenFile::mtime_ns, Rule::Required));

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Reply line
// ---------------------------------------------------------------------------

json::Result<RawResponse> RawResponse::from_value(const Value& v) {
    // `id` may be left out of the object, but the array form needs it.
    return read_server_record<RawResponse>(v, "struct RawResponse", kRawResponseFields);
}

// Fails in two stages with the same error type: text that is not JSON stops at the parse, and JSON
// of the wrong shape stops in `from_value`.
json::Result<RawResponse> RawResponse::deserialize(std::string_view line) {
    auto v = json::parse(line);
    if (!v) return std::unexpected(std::move(v.error()));
    return from_value(*v);
}

std::optional<std::uint64_t> RawResponse::request_id() const {
    // The kind is checked before `uint_value` is read: 7 gives 7, while -1, "7" and a missing id
    // give nothing.
    if (id && id->kind == json::Kind::Unsigned) return id->uint_value;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// [SECTION] Check Syntax result records
// ---------------------------------------------------------------------------

json::Result<ArrowKind> arrow_kind_from_value(const Value& v) { return json::decode<ArrowKind>(v); }

// The quoted name only tells the reader what to call the expected type; the template argument and
// the table decide what is read. The other `from_value` functions follow the same pattern.
json::Result<Arrow> Arrow::from_value(const Value& v) {
    return read_server_record<Arrow>(v, "struct Arrow", kArrowFields);
}

json::Result<Tooltip> Tooltip::from_value(const Value& v) {
    return read_server_record<Tooltip>(v, "struct Tooltip", kTooltipFields);
}

json::Result<ColorRange> ColorRange::from_value(const Value& v) {
    return read_server_record<ColorRange>(v, "struct ColorRange", kColorRangeFields);
}

json::Result<DocEntry> DocEntry::from_value(const Value& v) {
    return read_server_record<DocEntry>(v, "struct DocEntry", kDocEntryFields);
}

json::Result<Jump> Jump::from_value(const Value& v) {
    return read_server_record<Jump>(v, "struct Jump", kJumpFields);
}

json::Result<Definition> Definition::from_value(const Value& v) {
    return read_server_record<Definition>(v, "struct Definition", kDefinitionFields);
}

json::Result<RequireOpen> RequireOpen::from_value(const Value& v) {
    return read_server_record<RequireOpen>(v, "struct RequireOpen", kRequireOpenFields);
}

json::Result<SyntaxError> SyntaxError::from_value(const Value& v) {
    return read_server_record<SyntaxError>(v, "struct SyntaxError", kSyntaxErrorFields);
}

json::Result<CheckSyntaxResult> CheckSyntaxResult::from_value(const Value& v) {
    return read_server_record<CheckSyntaxResult>(v, "struct CheckSyntaxResult", kCheckSyntaxResultFields);
}

// ---------------------------------------------------------------------------
// [SECTION] Other result records
// ---------------------------------------------------------------------------

json::Result<DocLink> DocLink::from_value(const Value& v) {
    return read_server_record<DocLink>(v, "struct DocLink", kDocLinkFields);
}

json::Result<Bluebox> Bluebox::from_value(const Value& v) {
    return read_server_record<Bluebox>(v, "struct Bluebox", kBlueboxFields);
}

json::Result<DocsHit> DocsHit::from_value(const Value& v) {
    return read_server_record<DocsHit>(v, "struct DocsHit", kDocsHitFields);
}

json::Result<MacroStep> MacroStep::from_value(const Value& v) {
    return read_server_record<MacroStep>(v, "struct MacroStep", kMacroStepFields);
}

json::Result<GraphNode> GraphNode::from_value(const Value& v) {
    return read_server_record<GraphNode>(v, "struct GraphNode", kGraphNodeFields);
}

json::Result<ModuleGraph> ModuleGraph::from_value(const Value& v) {
    return read_server_record<ModuleGraph>(v, "struct ModuleGraph", kModuleGraphFields);
}

json::Result<JumpTarget> JumpTarget::from_value(const Value& v) {
    return read_server_record<JumpTarget>(v, "struct JumpTarget", kJumpTargetFields);
}

json::Result<WxmeFile> WxmeFile::from_value(const Value& v) {
    return read_server_record<WxmeFile>(v, "struct WxmeFile", kWxmeFileFields);
}

json::Result<WrittenFile> WrittenFile::from_value(const Value& v) {
    return read_server_record<WrittenFile>(v, "struct WrittenFile", kWrittenFileFields);
}

// ---------------------------------------------------------------------------
// [SECTION] Typed replies
// ---------------------------------------------------------------------------

namespace {

// null is "none" for the kinds whose answer may be missing.
template <class T>
json::Result<std::optional<T>> decode_nullable(const Value& v) {
    // Null is a successful, empty answer, kept apart from a failed read. An empty object is not
    // the same: it goes on to the strict reader and fails on its required fields.
    if (v.is_null()) return std::optional<T>{};
    auto r = T::from_value(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
}

// Passes an error through unchanged, or lets `make` put the value into its reply alternative. The
// type `make` returns fixes the variant index, and with it what `ServerReply::kind` reports, so
// each lambda below must match its case.
template <class T, class Wrap>
std::expected<ServerReply, json::Error> wrap(json::Result<T> r, Wrap make) {
    if (!r) return std::unexpected(std::move(r.error()));
    return ServerReply{make(std::move(*r))};
}

}  // namespace

// `kind` has to be the one kept for this request, since the value alone cannot tell: [] decodes
// equally well as DocsSearch, Completions or MacroSteps.
std::expected<ServerReply, std::string> decode_server_result(ServerRequestKind kind, Value result) {
    using R = ServerReply;
    // Default construction makes this a success holding an empty CheckSyntax reply, so each case
    // must assign it or return; a forgotten one would pass as a real answer.
    std::expected<ServerReply, json::Error> reply;
    switch (kind) {
        case ServerRequestKind::CheckSyntax:
            reply = wrap(CheckSyntaxResult::from_value(result), [](auto x) { return R::CheckSyntax{std::move(x)}; });
            break;
        case ServerRequestKind::Bluebox:
            // The template argument is the wire record `vandrel::Bluebox`; `R::Bluebox` is the
            // reply alternative that holds it. JumpTarget below has the same pair of names.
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
        case ServerRequestKind::WxmeWrite: {
            // The file written, when the answer tells it; any other answer is a write all the same.
            R::WxmeWrite written;
            // Only an object is tried, not the array form. If a key is missing or has the wrong
            // type, the read error is dropped and `file` stays empty, because reporting it would
            // make a finished write look failed.
            if (result.is_object())
                if (auto file = WrittenFile::from_value(result)) written.file = *file;
            // Returns directly, past the error check below, since this kind has no malformed
            // answer.
            return R{std::move(written)};
        }
        // Reached only by a value cast from outside the enum; 9 gives "unknown request kind 9".
        default:
            return std::unexpected("unknown request kind " + std::to_string(static_cast<unsigned>(kind)));
    }
    // The text uses the kind's name and not its command, so a bad answer to macro-steps begins
    // "malformed MacroSteps response: ".
    if (!reply) {
        // The value was parsed before, so a position would point nowhere useful.
        return std::unexpected("malformed " + std::string(server_request_kind_name(kind)) +
                               " response: " + reply.error().message);
    }
    // `*reply` is an lvalue, so without the move the decoded lists and texts would be copied into
    // the returned value.
    return std::move(*reply);
}

}  // namespace vandrel
