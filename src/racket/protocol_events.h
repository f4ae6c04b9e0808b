// Messages of a runner process. Each stdout line is one JSON object tagged
// by "ev" (or an array whose first element is the tag); the decoder turns it
// into a RunEvent or an error value, so one bad line never stops the stream.
//
// [SECTION] Records inside events
// [SECTION] RunEvent
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "racket/protocol_base.h"
#include "racket/protocol_viz.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Records inside events
// ---------------------------------------------------------------------------

enum class OutputStream : std::uint8_t { Out, Err, Trace };
enum class ErrorKind : std::uint8_t { Read, Syntax, Runtime, Break };
// The variant names of the debug text: "Out", "Runtime", ...
std::string_view debug_name(OutputStream s);
std::string_view debug_name(ErrorKind k);

}  // namespace vandrel

template <>
struct vandrel::json::EnumNames<vandrel::OutputStream> {
    static constexpr std::array<std::string_view, 3> names{"out", "err", "trace"};
};
template <>
struct vandrel::json::EnumNames<vandrel::ErrorKind> {
    static constexpr std::array<std::string_view, 4> names{"read", "syntax", "runtime", "break"};
};

namespace vandrel {

// One frame of the program's stack; on the wire the location's keys sit
// beside "name" in one flat object.
struct StackFrame {
    std::optional<std::string> name;  // none: an anonymous frame
    Srcloc srcloc;
    std::uint64_t repeats = 0;  // frames just outside it that read alike, folded into it

    static json::Result<StackFrame> from_value(const json::Value& v);
    void debug(std::string& out) const;
    friend bool operator==(const StackFrame&, const StackFrame&) = default;
};

struct ErrorReport {
    std::string message;
    ErrorKind kind = ErrorKind::Runtime;
    std::vector<Srcloc> srclocs;     // may be empty
    std::vector<StackFrame> stack;   // innermost first; may be empty
    std::uint64_t stack_omitted = 0;  // frames past the last one sent, as far as they were counted
    bool stack_truncated = false;     // the count stopped before the stack's end

    // Every frame the stack stands for: the sent ones, those folded into
    // them and those counted past them.
    std::uint64_t stack_frames() const;

    static json::Result<ErrorReport> from_value(const json::Value& v);
    void debug(std::string& out) const;
    friend bool operator==(const ErrorReport&, const ErrorReport&) = default;
};

struct TestFailure {
    std::string message;
    Srcloc srcloc;
    bool interactions = false;  // a check typed at the prompt: no place in the file
    // The checks that failed at this place; the message is the first one's.
    std::uint64_t count = 1;

    static json::Result<TestFailure> from_value(const json::Value& v);
    void debug(std::string& out) const;
    friend bool operator==(const TestFailure&, const TestFailure&) = default;
};

// A place where checks passed, and how many passed there: a check in a loop
// is one place however often it ran.
struct TestPasses {
    Srcloc srcloc;
    std::uint64_t count = 0;

    static json::Result<TestPasses> from_value(const json::Value& v);
    void debug(std::string& out) const;
    friend bool operator==(const TestPasses&, const TestPasses&) = default;
};

struct TestReport {
    std::uint64_t passed = 0;
    std::uint64_t total = 0;
    std::string text;  // the whole report as text
    std::vector<TestFailure> failures;
    // Where the checks that passed stand, when the test engine tells it
    // (rackunit); empty otherwise.
    std::vector<TestPasses> passes = {};
    // The tests raised an exception, which ended them: its failure is among
    // `failures`, and the report counts as failing whatever the counts say.
    bool raised = false;

    // The checks the counts say failed (0 when they disagree).
    std::uint64_t failed() const { return total >= passed ? total - passed : 0; }
    // The failed checks the failures stand for.
    std::uint64_t failures_counted() const {
        std::uint64_t n = 0;
        for (const TestFailure& f : failures) n += f.count;
        return n;
    }

    static json::Result<TestReport> from_value(const json::Value& v);
    void debug(std::string& out) const;
    friend bool operator==(const TestReport&, const TestReport&) = default;
};

struct ProfileNode {
    std::string name;               // "???" when the function has none
    std::optional<Srcloc> srcloc;   // none when the profiler has no location
    double self_ms = 0;
    double total_ms = 0;
    std::vector<std::uint64_t> callers;  // indices into the report's nodes
    std::vector<std::uint64_t> callees;

    static json::Result<ProfileNode> from_value(const json::Value& v);
    void debug(std::string& out) const;
    friend bool operator==(const ProfileNode&, const ProfileNode&) = default;
};

struct ProfileReport {
    double total_ms = 0;
    std::vector<ProfileNode> nodes;

    static json::Result<ProfileReport> from_value(const json::Value& v);
    void debug(std::string& out) const;
    friend bool operator==(const ProfileReport&, const ProfileReport&) = default;
};

struct Local {
    std::string name;
    std::string value;  // printed, at most 300 characters

    static json::Result<Local> from_value(const json::Value& v);
    void debug(std::string& out) const;
    friend bool operator==(const Local&, const Local&) = default;
};

struct DebugFrame {
    std::string name;  // the frame's code as written, shortened
    Srcloc srcloc;
    std::uint64_t repeats = 0;  // frames just outside it that read alike, folded into it

    static json::Result<DebugFrame> from_value(const json::Value& v);
    void debug(std::string& out) const;
    friend bool operator==(const DebugFrame&, const DebugFrame&) = default;
};

struct PausedState {
    Srcloc srcloc;  // where the program stopped
    std::vector<Local> locals;
    std::vector<DebugFrame> stack;       // innermost first
    std::optional<std::string> result;   // none: paused before an expression
    std::uint64_t stack_omitted = 0;     // frames past the last one sent, as far as they were counted
    bool stack_truncated = false;        // the count stopped before the stack's end

    static json::Result<PausedState> from_value(const json::Value& v);
    void debug(std::string& out) const;
    friend bool operator==(const PausedState&, const PausedState&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] RunEvent
// ---------------------------------------------------------------------------

struct RunEvent {
    struct Started {
        std::string racket_version;
        std::string language;  // "module" or "toplevel"
        friend bool operator==(const Started&, const Started&) = default;
    };
    struct Output {
        OutputStream stream = OutputStream::Out;
        std::string text;  // "" when the event carries an image
        std::optional<ImageData> image;
        friend bool operator==(const Output&, const Output&) = default;
    };
    struct Value {
        std::string text;  // the text segments joined
        std::vector<Segment> segments;
        friend bool operator==(const Value&, const Value&) = default;
    };
    struct Coverage {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;  // [pos, len] runs, ascending
        std::vector<std::pair<std::uint64_t, std::uint64_t>> uncovered;
        friend bool operator==(const Coverage&, const Coverage&) = default;
    };
    struct Resumed {
        friend bool operator==(const Resumed&, const Resumed&) = default;
    };
    struct InputWanted {
        friend bool operator==(const InputWanted&, const InputWanted&) = default;
    };
    struct Completions {
        std::uint64_t id = 0;
        std::vector<std::string> items;
        friend bool operator==(const Completions&, const Completions&) = default;
    };
    struct Ready {
        std::optional<std::uint64_t> id;  // none: the ready after the run itself
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct Memory {
        std::uint64_t mb = 0;
        friend bool operator==(const Memory&, const Memory&) = default;
    };
    struct MemoryLimit {
        std::uint64_t mb = 0;
        std::uint64_t limit = 0;
        friend bool operator==(const MemoryLimit&, const MemoryLimit&) = default;
    };
    struct Exit {
        std::int32_t code = 0;
        friend bool operator==(const Exit&, const Exit&) = default;
    };
    struct Log {
        std::string level;  // "warning", "error" or "fatal"
        std::optional<std::string> topic;
        std::string message;
        friend bool operator==(const Log&, const Log&) = default;
    };
    struct VizStart {
        std::uint64_t max_steps = 0;
        friend bool operator==(const VizStart&, const VizStart&) = default;
    };
    struct VizEnd {
        std::uint64_t steps = 0;
        bool truncated = false;
        friend bool operator==(const VizEnd&, const VizEnd&) = default;
    };
    // Made by the IDE's reader when the runner's output ends; never on the wire.
    struct Terminated {
        std::optional<std::int32_t> code;  // always none
        std::string stderr;                // the runner's last stderr lines joined with "\n"
        int signal = 0;                    // the signal that ended the runner; 0: none (never on the wire)
        friend bool operator==(const Terminated&, const Terminated&) = default;
    };

    // Alternatives in the protocol's variant order; the index is the variant's number.
    using Variant = std::variant<Started, Output, Value, ErrorReport, TestReport, Coverage, ProfileReport, PausedState,
                                 Resumed, InputWanted, Completions, Ready, Memory, MemoryLimit, Exit, Log, VizStart,
                                 VizStep, VizEnd, Terminated>;
    Variant event;

    // The wire tags of the first 19 alternatives (Terminated has none).
    static constexpr std::array<std::string_view, 19> kTags{
        "started", "output",      "value",       "error", "tests",  "coverage",  "profile",
        "paused",  "resumed",     "input-wanted", "completions", "ready", "memory", "memory-limit",
        "exit",    "log",         "viz-start",   "viz-step", "viz-end"};

    // One line (trailing white space already trimmed) into an event.
    static json::Result<RunEvent> deserialize(std::string_view line);
    // The same from a parsed value.
    static json::Result<RunEvent> from_value(const json::Value& v);

    // `Name { field: value, … }` with the fields in declaration order;
    // the record variants show their record inside: `Error(ErrorReport { … })`.
    std::string fmt_debug() const;

    friend bool operator==(const RunEvent&, const RunEvent&) = default;
};

// How a memory figure in megabytes reads in the window: "300 MB", "1 GB",
// "1.5 GB" (gigabytes with one decimal, none when within 0.05 of whole).
std::string memory_size_text(std::uint64_t mb);

}  // namespace vandrel
