// The plain-English narration of one recorded step: its code, a title, the
// explanation lines and the work done by primitive operations since the
// step before; plus the note at the end of the step's line and the editor
// ranges of that work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "visualizer/phrases.h"
#include "visualizer/recording.h"

namespace vandrel {

struct StepExplanation {
    std::string code;  // the step's source text, blanks collapsed; empty without a position
    ExplainLine title;
    std::vector<ExplainLine> lines;
    std::vector<ExplainLine> work;
};

struct WorkHighlight {
    std::optional<std::string> label;
    std::uint64_t start = 0;  // character positions, end exclusive
    std::uint64_t end = 0;
    friend bool operator==(const WorkHighlight&, const WorkHighlight&) = default;
};

using SourceRange = std::pair<std::uint64_t, std::uint64_t>;  // (pos, span)

StepExplanation explain_step(const VizRecording& recording, const VizStep& step, const TextOf& text_of);

// "n = 3, acc = 1", "→ returns 6", "x is 3  → Yes"; none for other kinds.
std::optional<std::string> step_line_note(const VizStep& step, const StepExplanation& explanation);

// Each range evaluated on the way to the step (other than the step's own)
// once, at the place of its last evaluation, labelled with its value unless
// it lies inside the step's range or inside another highlighted range.
std::vector<WorkHighlight> step_work_highlights(const VizRecording& recording, const VizStep& step,
                                                const TextOf& text_of);

// What primitive operations computed, leaving out one range (the step's own).
std::vector<ExplainLine> work_lines(const ExplainContext& context, std::optional<SourceRange> leave_out);
// "(random 10) picked 7" for every random call.
std::vector<ExplainLine> random_pick_lines(const ExplainContext& context);
// "It builds a new posn with x 3 and y 4"; only the constructions of
// `filter` when one is given.
std::vector<ExplainLine> constructor_lines(const ExplainContext& context, const std::optional<VizRef>& filter);

// The text with every run of blanks made one space and none at either end.
std::string collapse_blanks(std::string_view text);

}  // namespace vandrel
