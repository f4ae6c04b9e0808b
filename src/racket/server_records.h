// The language server's side of the backend protocol: the request lines
// (envelope with its id, cancel line), the reply line (`RawResponse`), the
// result records inside replies, and the typed decoding of a reply's result
// by the kind of the request it answers.
//
// Request lines are compact JSON with a fixed key order: the envelope puts
// "id" first, then "cmd" and the request's arguments; the cancel line puts
// "cmd" first, then "id". Reply lines and result records are read strictly:
// a record is a JSON object (by key, any order, unknown keys skipped, a key
// twice is an error) or a JSON array (fields in declaration order).
//
// [SECTION] Requests
// [SECTION] Request lines
// [SECTION] Reply line
// [SECTION] Check Syntax result records
// [SECTION] Other result records
// [SECTION] Typed replies
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "platform/rope.h"
#include "racket/protocol_base.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Requests
// ---------------------------------------------------------------------------

// Kind of a request, equal to its `ServerRequest` variant index; the client
// keeps it per pending id and types the reply's result by it.
enum class ServerRequestKind : std::uint8_t {
    CheckSyntax,
    Bluebox,
    DocsSearch,
    Completions,
    MacroSteps,
    ModuleGraph,
    JumpTarget,
    WxmeRead,
    WxmeWrite,
};
inline constexpr std::size_t kServerRequestKinds = 9;

// "CheckSyntax", "Bluebox", ...; "unknown" for a value outside 0..8.
std::string_view server_request_kind_name(ServerRequestKind kind);
// The "cmd" text on the wire: "check-syntax", "bluebox", ...
std::string_view server_request_cmd(ServerRequestKind kind);

// A document's text still in its buffer's rope. The copy shares the rope's
// nodes, so taking it copies no text; the bytes are made where the line is
// encoded, on the writer thread, so a big file costs a keystroke nothing.
struct DocumentSnapshot {
    std::string header;        // any hidden header, put in front of the text
    std::uint64_t offset = 0;  // the header's length in characters
    Rope text;
    // The images the whole text names; none when the buffer holds none.
    std::function<Images(std::string_view)> images;
};

struct ServerRequest {
    struct CheckSyntax {
        std::optional<std::string> path;  // none: the document has no file
        std::string source;                // with any hidden header in front
        std::uint64_t offset = 0;          // characters of that header
        Images images;                     // left out of the line when empty
        friend bool operator==(const CheckSyntax&, const CheckSyntax&) = default;
    };
    struct Bluebox {
        std::optional<std::string> path;
        std::string source;
        std::uint64_t offset = 0;
        std::optional<std::uint64_t> pos;  // look-up by position in the visible text
        std::optional<std::string> name;   // look-up by name; wins over pos
        friend bool operator==(const Bluebox&, const Bluebox&) = default;
    };
    struct DocsSearch {
        std::string query;
        std::uint64_t limit = 0;
        friend bool operator==(const DocsSearch&, const DocsSearch&) = default;
    };
    struct Completions {
        std::string language;  // module path in Racket's datum syntax
        friend bool operator==(const Completions&, const Completions&) = default;
    };
    struct MacroSteps {
        std::optional<std::string> path;
        std::string source;
        std::uint64_t offset = 0;
        std::uint64_t width = 0;  // columns for printing the terms
        std::string policy;       // "standard" or "all"
        Images images;            // left out of the line when empty
        friend bool operator==(const MacroSteps&, const MacroSteps&) = default;
    };
    struct ModuleGraph {
        std::string path;  // never null on the wire
        std::string source;
        bool include_libs = false;
        friend bool operator==(const ModuleGraph&, const ModuleGraph&) = default;
    };
    struct JumpTarget {
        std::string path;  // the file searched
        std::string name;  // the identifier sought
        friend bool operator==(const JumpTarget&, const JumpTarget&) = default;
    };
    struct WxmeRead {
        std::string path;
        friend bool operator==(const WxmeRead&, const WxmeRead&) = default;
    };
    struct WxmeWrite {
        std::string path;
        std::string text;  // one placeholder character per image
        Images images;     // always written, {} when empty
        friend bool operator==(const WxmeWrite&, const WxmeWrite&) = default;
    };

    // Alternatives in ServerRequestKind order: the index is the kind.
    using Value = std::variant<CheckSyntax, Bluebox, DocsSearch, Completions, MacroSteps, ModuleGraph, JumpTarget,
                               WxmeRead, WxmeWrite>;
    Value value;

    // When set, the writer thread makes the document's text (and its images)
    // from it as it encodes the line (`take_snapshot`); the request's own
    // text stays empty.
    std::shared_ptr<const DocumentSnapshot> snapshot;

    ServerRequest() = default;
    template <class R>
        requires std::is_constructible_v<Value, R&&>
    ServerRequest(R&& request, std::shared_ptr<const DocumentSnapshot> from = {})
        : value(std::forward<R>(request)), snapshot(std::move(from)) {}

    ServerRequestKind kind() const { return static_cast<ServerRequestKind>(value.index()); }
    // Makes the document's text and images from `snapshot`, and drops it.
    void take_snapshot();
    // The document's text, for the kinds that carry one (a check's source, a
    // written file's text); null for the others.
    std::string* document_text();
    // Writes "cmd" and the argument keys into an object the caller has
    // opened (after its "id") and will close.
    void write_fields(json::Writer& w) const;

    friend bool operator==(const ServerRequest&, const ServerRequest&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Request lines
// ---------------------------------------------------------------------------

// One request line: the id first, then the request's keys in the same object.
struct ServerEnvelope {
    std::uint64_t id = 0;
    ServerRequest request;

    // Appends the compact object (no line end) to `out`. Fails, appending
    // nothing, when a text of the request is not UTF-8: sending it with
    // replacement characters would make the server act on other text (a
    // wxme-write would save it).
    std::expected<void, std::string> serialize(std::string& out) const;
};

// The line that cancels a pending request: {"cmd":"cancel","id":7}.
struct CancelRequest {
    std::string cmd = "cancel";
    std::uint64_t id = 0;

    // Appends the compact object (no line end) to `out`.
    void serialize(std::string& out) const;
};

// ---------------------------------------------------------------------------
// [SECTION] Reply line
// ---------------------------------------------------------------------------

// One reply line of the server, read in object or array form.
struct RawResponse {
    std::optional<json::Value> id;     // none when absent or null
    bool ok = false;                   // required
    json::Value result;                // null when absent; typed later by kind
    std::optional<std::string> error;  // the failure text when ok is false

    // One line (its end already trimmed); errors carry their position.
    static json::Result<RawResponse> deserialize(std::string_view line);
    static json::Result<RawResponse> from_value(const json::Value& v);

    // The request id when `id` is a non-negative integer; other ids (texts,
    // negative numbers, fractions) never match a request.
    std::optional<std::uint64_t> request_id() const;

    friend bool operator==(const RawResponse&, const RawResponse&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Check Syntax result records
// ---------------------------------------------------------------------------
// Positions are 0-based character positions in the visible text; ends are
// exclusive. A pair is the JSON array [start, end].

using PosPair = std::pair<std::size_t, std::size_t>;

enum class ArrowKind : std::uint8_t { Lexical, Imported, Tail };

// "lexical", "imported", "tail" as a text, or an object whose one key is
// such a name and whose value is null.
json::Result<ArrowKind> arrow_kind_from_value(const json::Value& v);

struct Arrow {
    PosPair from;  // binding end (for a tail arrow: one character)
    PosPair to;    // bound end
    ArrowKind kind = ArrowKind::Lexical;
    bool actual = false;

    static json::Result<Arrow> from_value(const json::Value& v);
    friend bool operator==(const Arrow&, const Arrow&) = default;
};

struct Tooltip {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;

    static json::Result<Tooltip> from_value(const json::Value& v);
    friend bool operator==(const Tooltip&, const Tooltip&) = default;
};

struct ColorRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string style;  // check-syntax style name, e.g. "unused-identifier"

    static json::Result<ColorRange> from_value(const json::Value& v);
    friend bool operator==(const ColorRange&, const ColorRange&) = default;
};

struct DocEntry {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string label;
    std::optional<std::string> path;    // documentation page
    std::optional<std::string> anchor;  // anchor on that page

    static json::Result<DocEntry> from_value(const json::Value& v);
    friend bool operator==(const DocEntry&, const DocEntry&) = default;
};

struct Jump {
    std::size_t start = 0;
    std::size_t end = 0;
    std::optional<std::string> path;  // the defining file
    std::string id;                   // the identifier's name there

    static json::Result<Jump> from_value(const json::Value& v);
    friend bool operator==(const Jump&, const Jump&) = default;
};

struct Definition {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string name;

    static json::Result<Definition> from_value(const json::Value& v);
    friend bool operator==(const Definition&, const Definition&) = default;
};

struct RequireOpen {
    std::size_t start = 0;
    std::size_t end = 0;
    std::optional<std::string> path;  // the required file

    static json::Result<RequireOpen> from_value(const json::Value& v);
    friend bool operator==(const RequireOpen&, const RequireOpen&) = default;
};

struct SyntaxError {
    std::string message;
    std::vector<Srcloc> srclocs;

    static json::Result<SyntaxError> from_value(const json::Value& v);
    friend bool operator==(const SyntaxError&, const SyntaxError&) = default;
};

struct CheckSyntaxResult {
    std::vector<Arrow> arrows;
    std::vector<Tooltip> tooltips;
    std::vector<ColorRange> colors;
    std::vector<PosPair> unused_requires;
    std::vector<DocEntry> docs;
    std::vector<Jump> jumps;
    std::vector<Definition> definitions;
    std::vector<RequireOpen> require_opens;
    std::vector<SyntaxError> errors;  // empty, or the one read/expansion error

    static json::Result<CheckSyntaxResult> from_value(const json::Value& v);
    friend bool operator==(const CheckSyntaxResult&, const CheckSyntaxResult&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Other result records
// ---------------------------------------------------------------------------

struct DocLink {
    std::string path;                   // documentation page
    std::optional<std::string> anchor;

    static json::Result<DocLink> from_value(const json::Value& v);
    friend bool operator==(const DocLink&, const DocLink&) = default;
};

struct Bluebox {
    std::vector<std::string> lines;
    std::string kind;            // the box's kind label
    std::optional<DocLink> doc;  // none when the page is not found

    static json::Result<Bluebox> from_value(const json::Value& v);
    friend bool operator==(const Bluebox&, const Bluebox&) = default;
};

struct DocsHit {
    std::string name;
    std::vector<std::string> libs;  // exporting modules, e.g. racket/base
    std::string kind;               // "procedure", "syntax", ...
    std::optional<std::string> path;
    std::optional<std::string> anchor;

    static json::Result<DocsHit> from_value(const json::Value& v);
    friend bool operator==(const DocsHit&, const DocsHit&) = default;
};

struct MacroStep {
    std::string type;  // the stepper's step type, or "error"
    std::string name;  // readable name, or the error's message
    std::string before;
    std::string after;
    std::vector<PosPair> foci_before;  // character ranges into `before`
    std::vector<PosPair> foci_after;   // character ranges into `after`

    static json::Result<MacroStep> from_value(const json::Value& v);
    friend bool operator==(const MacroStep&, const MacroStep&) = default;
};

struct GraphNode {
    std::optional<std::string> path;  // none for a module named by a symbol
    std::string label;
    bool lib = false;

    static json::Result<GraphNode> from_value(const json::Value& v);
    friend bool operator==(const GraphNode&, const GraphNode&) = default;
};

struct ModuleGraph {
    std::vector<GraphNode> nodes;  // node 0 is the requested program
    std::vector<PosPair> edges;    // [from, to]: `from` requires `to`

    static json::Result<ModuleGraph> from_value(const json::Value& v);
    friend bool operator==(const ModuleGraph&, const ModuleGraph&) = default;
};

struct JumpTarget {
    std::size_t pos = 0;            // in the file's text after its hidden header
    std::size_t header_length = 0;  // 0 when the file has no header
    std::size_t line = 0;           // 1-based, counted after the header

    static json::Result<JumpTarget> from_value(const json::Value& v);
    friend bool operator==(const JumpTarget&, const JumpTarget&) = default;
};

// A file in DrRacket's editor format decoded to program text. Every field
// has a default, so {} and [] are valid.
// A file as the server described it right after writing it.
struct WrittenFile {
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::uint64_t mtime_ns = 0;  // since the Unix epoch

    static json::Result<WrittenFile> from_value(const json::Value& v);
    friend bool operator==(const WrittenFile&, const WrittenFile&) = default;
};

struct WxmeFile {
    std::string text;                      // images as placeholders from U+F0000
    Images images;                         // code point text → Base64 PNG
    std::size_t comments = 0;              // comment boxes made block comments
    std::vector<std::string> unsupported;  // boxes that cannot become text

    static json::Result<WxmeFile> from_value(const json::Value& v);
    friend bool operator==(const WxmeFile&, const WxmeFile&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Typed replies
// ---------------------------------------------------------------------------

// The decoded result of one reply; the alternative's index is the kind.
struct ServerReply {
    struct CheckSyntax {
        CheckSyntaxResult result;
        friend bool operator==(const CheckSyntax&, const CheckSyntax&) = default;
    };
    struct Bluebox {
        std::optional<vandrel::Bluebox> bluebox;  // none: the server found none
        friend bool operator==(const Bluebox&, const Bluebox&) = default;
    };
    struct DocsSearch {
        std::vector<DocsHit> hits;
        friend bool operator==(const DocsSearch&, const DocsSearch&) = default;
    };
    struct Completions {
        std::vector<std::string> names;
        friend bool operator==(const Completions&, const Completions&) = default;
    };
    struct MacroSteps {
        std::vector<MacroStep> steps;
        friend bool operator==(const MacroSteps&, const MacroSteps&) = default;
    };
    struct ModuleGraph {
        vandrel::ModuleGraph graph;
        friend bool operator==(const ModuleGraph&, const ModuleGraph&) = default;
    };
    struct JumpTarget {
        std::optional<vandrel::JumpTarget> target;  // none: no definition there
        friend bool operator==(const JumpTarget&, const JumpTarget&) = default;
    };
    struct WxmeRead {
        WxmeFile file;
        friend bool operator==(const WxmeRead&, const WxmeRead&) = default;
    };
    struct WxmeWrite {
        // The file as the server left it (an older server tells nothing).
        std::optional<WrittenFile> file;
        friend bool operator==(const WxmeWrite&, const WxmeWrite&) = default;
    };

    std::variant<CheckSyntax, Bluebox, DocsSearch, Completions, MacroSteps, ModuleGraph, JumpTarget, WxmeRead,
                 WxmeWrite>
        value;

    ServerRequestKind kind() const { return static_cast<ServerRequestKind>(value.index()); }
    // The document's text, for the kinds that carry one (a check's source, a
    // written file's text); null for the others.
    std::string* document_text();
    friend bool operator==(const ServerReply&, const ServerReply&) = default;
};

// Types the `result` of a reply whose `ok` is true by the kind of its
// request. Failure: "malformed {kind name} response: {reading error}".
std::expected<ServerReply, std::string> decode_server_result(ServerRequestKind kind, json::Value result);

}  // namespace vandrel

template <>
struct vandrel::json::EnumNames<vandrel::ArrowKind> {
    static constexpr std::array<std::string_view, 3> names{"lexical", "imported", "tail"};
};
