// The code waiting for a running call: in (+ 1 (f 4)) the top level goes on
// with (+ 1 •••) once (f 4) returns. Found in the recording's parsed forms
// around the call site, and rendered with the call as a slot and what was
// worked out before it shown by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "visualizer/recording.h"
#include "visualizer/sexp.h"

namespace vandrel {

struct ContinuationPiece {
    enum class Kind : std::uint8_t {
        Text,   // source text: a bracket, a blank or an atom as written
        Value,  // a sub-result or variable shown by its value
        Slot,   // the waiting call itself
    };
    Kind kind = Kind::Text;
    std::string text;  // Text and Value

    static ContinuationPiece source(std::string t) { return {Kind::Text, std::move(t)}; }
    static ContinuationPiece value(std::string t) { return {Kind::Value, std::move(t)}; }
    static ContinuationPiece slot() { return {Kind::Slot, {}}; }

    friend bool operator==(const ContinuationPiece&, const ContinuationPiece&) = default;
};

// The code that waits: the top level (no frame) or frame i of the step's
// frames, which waits for the call of the frame after it.
std::optional<std::vector<ContinuationPiece>> pending_continuation(const VizRecording& recording, const VizStep& step,
                                                                   std::optional<std::size_t> waiting_frame);

// Appends the pieces of one node: the call range as the slot, nodes before
// the call by value where the done list or the variables know it, the rest
// as written. Stops at nesting depth 10,000 with "…".
void render_continuation(const VizRecording& recording, StepIndex step, const Sexp& node,
                         std::pair<std::uint64_t, std::uint64_t> call_range, const std::vector<VizEval>& done,
                         const std::vector<std::pair<std::string, VizRef>>& variables, bool head,
                         std::vector<ContinuationPiece>& pieces);

// The pieces as one text, "•••" for the slot.
std::string continuation_text(const std::vector<ContinuationPiece>& pieces);

}  // namespace vandrel
