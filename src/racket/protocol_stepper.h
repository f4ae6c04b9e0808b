// Messages exchanged with the stepper process: the two requests the IDE
// writes and the events it reads back.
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

namespace vandrel {

struct StepperRequest {
    struct Step {
        std::optional<std::string> path;  // none: never saved (written as null)
        std::string source;               // the visible text, no hidden header; images as placeholders
        std::string level;                // the level's stepper id ("beginner", …, "module")
        json::Value settings = json::Value::of_object({});  // the teaching options object, written as given
        std::vector<std::string> teachpacks;                // each a Racket datum text
        std::uint32_t width = 60;                           // pretty-printing width in columns
        Images images;                                      // left out when empty
        friend bool operator==(const Step&, const Step&) = default;
    };
    struct More {
        friend bool operator==(const More&, const More&) = default;
    };
    std::variant<Step, More> cmd;

    static constexpr std::array<std::string_view, 2> kTags{"step", "more"};

    // Appends the compact JSON object (no newline) to `out`. Fails, leaving
    // `out` as it was, only when a text is not valid UTF-8.
    json::Status serialize(std::string& out) const;
    void write_json(json::Writer& w) const;

    friend bool operator==(const StepperRequest&, const StepperRequest&) = default;
};

// A source range in the visible buffer.
struct SrcSpan {
    std::uint64_t pos = 0;
    std::uint64_t span = 0;  // 0 when unknown
    static json::Result<SrcSpan> from_value(const json::Value& v);
    friend bool operator==(const SrcSpan&, const SrcSpan&) = default;
};

// One top-level expression as the stepper shows it.
struct StepExpr {
    std::string text;  // pretty-printed
    std::vector<std::pair<std::uint64_t, std::uint64_t>> highlights;  // [start, end) into text, sorted
    static json::Result<StepExpr> from_value(const json::Value& v);
    friend bool operator==(const StepExpr&, const StepExpr&) = default;
};

struct StepperEvent {
    // One reduction.
    struct Step {
        std::uint64_t index = 0;  // shared counter of steps and step errors
        std::string kind;
        std::vector<StepExpr> before;
        std::vector<StepExpr> after;
        std::optional<SrcSpan> before_src;
        std::optional<SrcSpan> after_src;
        Images images;  // placeholders in the texts, numbered afresh per step
        friend bool operator==(const Step&, const Step&) = default;
    };
    struct StepError {
        std::uint64_t index = 0;
        std::vector<StepExpr> before;
        std::string message;
        std::optional<SrcSpan> before_src;
        Images images;
        friend bool operator==(const StepError&, const StepError&) = default;
    };
    struct Error {
        std::string message;  // an error that ends stepping
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct Paused {
        std::uint64_t count = 0;  // steps so far
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Finished {
        std::uint64_t count = 0;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    // Added by the reader when the stepper's output ends; never on the wire.
    struct Terminated {
        std::string stderr;  // the last stderr lines joined with "\n"
        friend bool operator==(const Terminated&, const Terminated&) = default;
    };

    std::variant<Step, StepError, Error, Paused, Finished, Terminated> event;

    static constexpr std::array<std::string_view, 5> kTags{"step", "step-error", "error", "paused", "finished"};

    // One line's JSON object into an event; objects only, tag "ev".
    static json::Result<StepperEvent> deserialize(std::string_view line);
    static json::Result<StepperEvent> from_value(const json::Value& v);

    friend bool operator==(const StepperEvent&, const StepperEvent&) = default;
};

}  // namespace vandrel
