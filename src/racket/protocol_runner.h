// Requests to a runner process: one compact JSON object per line, "cmd"
// first and every other key in a fixed order, so the lines are
// byte-for-byte predictable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "racket/protocol_base.h"

namespace vandrel {

// How a program is run.
enum class Instrument : std::uint8_t { None, Errortrace, Coverage, Profile, Debug, Visualize };
// What a program paused in the debugger does next.
enum class DebugAction : std::uint8_t { Continue, StepInto, StepOver, StepOut, Pause };

}  // namespace vandrel

template <>
struct vandrel::json::EnumNames<vandrel::Instrument> {
    static constexpr std::array<std::string_view, 6> names{"none",  "errortrace", "coverage",
                                                           "profile", "debug",     "visualize"};
};
template <>
struct vandrel::json::EnumNames<vandrel::DebugAction> {
    static constexpr std::array<std::string_view, 5> names{"continue", "step-into", "step-over", "step-out", "pause"};
};

namespace vandrel {

// The language a run's text is in: one module, or top-level forms evaluated
// after `init` (a module name) was required into a fresh namespace.
struct RunLanguage {
    enum class Kind : std::uint8_t { Module, Toplevel };
    Kind kind = Kind::Module;
    std::string init;  // Toplevel only

    static RunLanguage module() { return {}; }
    static RunLanguage toplevel(std::string init) { return {Kind::Toplevel, std::move(init)}; }
    void write_json(json::Writer& w) const;

    friend bool operator==(const RunLanguage&, const RunLanguage&) = default;
};

// Another open file the debugger instruments when the program requires it.
struct DebugModule {
    std::string path;
    std::string source;        // its editor text with its own hidden header
    std::uint64_t offset = 0;  // that header's length in characters
    std::vector<std::uint64_t> breakpoints;  // 0-based positions in its visible buffer

    void write_json(json::Writer& w) const;
    friend bool operator==(const DebugModule&, const DebugModule&) = default;
};

// The options of a run. The member defaults are the runner's own defaults.
struct RunOptions {
    Instrument instrument = Instrument::Errortrace;
    std::vector<std::string> submodules{"main", "test"};
    std::optional<std::uint64_t> memory_limit_mb;  // none: no limit (written as null)
    std::vector<std::uint64_t> breakpoints;        // main program, 0-based visible positions
    std::uint64_t print_width = 80;
    bool trace = false;
    std::vector<DebugModule> debug_modules;  // left out when empty
    Images images;                           // left out when empty

    void write_json(json::Writer& w) const;
    friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

struct RunnerCommand {
    struct Run {
        std::optional<std::string> path;  // none: a document without a file (null on the wire); see wire_path
        std::string source;               // the whole text, hidden header included
        std::uint64_t offset = 0;         // the hidden header's length in characters
        RunLanguage language;
        RunOptions options;
        friend bool operator==(const Run&, const Run&) = default;
    };
    struct Eval {
        std::uint64_t id = 0;  // echoed by the `ready` that ends it
        std::string source;
        friend bool operator==(const Eval&, const Eval&) = default;
    };
    struct Input {
        std::string text;
        friend bool operator==(const Input&, const Input&) = default;
    };
    struct InputEof {
        friend bool operator==(const InputEof&, const InputEof&) = default;
    };
    struct Break {
        friend bool operator==(const Break&, const Break&) = default;
    };
    struct Debug {
        DebugAction action = DebugAction::Continue;
        friend bool operator==(const Debug&, const Debug&) = default;
    };
    struct Breakpoints {
        std::vector<std::uint64_t> positions;
        std::optional<std::string> path;  // none: the main program (key left out)
        friend bool operator==(const Breakpoints&, const Breakpoints&) = default;
    };
    struct Complete {
        std::uint64_t id = 0;
        std::string prefix;
        friend bool operator==(const Complete&, const Complete&) = default;
    };
    struct MemoryContinue {
        std::optional<std::uint64_t> limit_mb;  // none: no limit (written as null)
        friend bool operator==(const MemoryContinue&, const MemoryContinue&) = default;
    };

    std::variant<Run, Eval, Input, InputEof, Break, Debug, Breakpoints, Complete, MemoryContinue> cmd;

    // The wire tag of each alternative, in declaration order.
    static constexpr std::array<std::string_view, 9> kTags{
        "run", "eval", "input", "input-eof", "break", "debug", "breakpoints", "complete", "memory-continue"};

    // Appends the compact JSON object (no newline) to `out`. Fails, leaving
    // `out` as it was, only when a text is not valid UTF-8.
    json::Status serialize(std::string& out) const;
    void write_json(json::Writer& w) const;

    friend bool operator==(const RunnerCommand&, const RunnerCommand&) = default;
};

}  // namespace vandrel
