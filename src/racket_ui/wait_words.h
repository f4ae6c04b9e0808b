// The automation driver's wait words that read the Racket tools' state.
#pragma once

#include <optional>
#include <string_view>

namespace vandrel {

struct Document;
struct RacketDocState;
struct VisualizerState;

// Whether the word holds for the active document (none: no document open)
// with its tools' state (given with the document), its visualizer state
// (none: not visualized) and the documentation search; none when the word is
// not one of the tools'.
std::optional<bool> tools_wait_condition(std::string_view word, const Document* active, const RacketDocState* state,
                                         const VisualizerState* active_viz, bool docs_searching);

}  // namespace vandrel
