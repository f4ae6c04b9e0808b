// The Stepper panel: the algebraic stepper's steps for the active document,
// one at a time, with First/Previous/Next/Last, the step counter, Restart,
// and the BEFORE and AFTER expressions with the redex and contractum marked.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "racket_ui/state.h"

namespace vandrel {

struct Workbench;
struct RacketTools;
namespace gui {
class Context;
}

// The positions the counter and the navigation count: the steps, plus the
// "finished" pseudo-step when `count_finish` is on and the session ended
// cleanly (no error, last entry not a step error).
std::size_t stepper_total(const StepperSession& session, bool count_finish);

// "Step {} of {}{}" ("+" while steps still arrive), "No steps", "Starting…".
std::string stepper_counter(const StepperSession& session, bool count_finish);

enum class StepNav { First, Previous, Next, Last };

// Moves the index within the `total` positions (clamped; nothing moves when
// there are none). Reaching the end of a paused batch clears `paused` and
// asks the stepper for more when it still runs. The editor's step highlight
// is the caller's.
void navigate_stepper(StepperSession& session, StepNav nav, std::size_t total);

// BEFORE and AFTER side by side above this panel width, stacked at or below.
inline constexpr float kStepperWideAbove = 760;
inline bool stepper_wide(float panel_width) { return panel_width > kStepperWideAbove; }

// The label over a step: "function application" or "reduction".
std::string_view step_kind_label(std::string_view kind);

// The stepper font: monospace at max(round(clamp(size, 8, 48) × 0.8), 11),
// rows round(size × 1.6) high.
float stepper_font_size(float buffer_font_size);
float stepper_row_height(float font_size);

// The panel's body in `body` (x0, y0, x1, y1) for the active document.
void show_stepper_panel(Workbench& wb, RacketTools& tools, gui::Context& ctx, ImVec4 body);

// After the window is drawn: every document whose Stepper panel was not
// drawn this frame (`Workbench::stepper_highlight_doc`) loses its step highlight
// in the editor.
void clear_undrawn_stepper_highlights(Workbench& wb, RacketTools& tools);

}  // namespace vandrel
