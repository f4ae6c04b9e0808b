// The two strips at the bottom of a frame card: the question the program
// asks at this step with its answer, and the code that goes on once the
// pending call returns ("THEN (* 3 •••)") with the call as a slot that
// fills with the returned value.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/shapes.h"
#include "gui/text_layout.h"
#include "visualizer/chips.h"
#include "visualizer/continuation.h"
#include "visualizer/layout.h"

namespace vandrel {

// The value that came back into the slot, and how far it has arrived (0..1).
struct SlotValue {
    std::string text;
    float arrival = 1;
};

// Code text coloured word by word (the hover popup's rules) in monospace
// 13.5z; every colour mixed `dim` of the way toward text.muted, then
// scaled by `opacity`.
gui::LayoutJob code_job(std::string_view code, const Theme& theme, float zoom, float dim, float opacity);

// The "?" diamond, the question in code colours and the answer at its right
// end; the answer grows in from 1.35 times its size as t goes 0 → 1.
void paint_question_strip(const PaintContext& ctx, gui::Painter& painter, const std::string& question,
                          QuestionAnswer answer, float top, float bottom, float left, float right, float t);

// "THEN" and the pieces, uncovered left to right as `reveal` goes 0 → 1.
// Returns the slot's rectangle when a slot was painted.
std::optional<ImVec4> paint_continuation_strip(const PaintContext& ctx, gui::Painter& painter, ImVec4 strip,
                                               const std::vector<ContinuationPiece>& pieces, float text_x,
                                               float right_limit, float reveal,
                                               const std::optional<SlotValue>& slot_value);

}  // namespace vandrel
