// The explanation pane under the visualizer canvas: the step's badge and
// code, the narration's title and lines with values as chips, the work done
// on the way behind a disclosure, and the program's output so far. Object
// chips share the canvas's colours and hover.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "gui/shapes.h"
#include "gui/text_layout.h"
#include "settings/theme.h"
#include "visualizer/explain.h"
#include "visualizer/recording.h"

namespace vandrel {

// What segments are drawn with.
struct ExplainPalette {
    const Theme* theme = nullptr;
    UiColors ui;
    const std::map<std::uint64_t, Color>* object_colors = nullptr;
    const VizRecording* recording = nullptr;
    StepIndex step = 0;
    std::optional<std::uint64_t> canvas_hover;   // this frame
    std::optional<std::uint64_t> explain_hover;  // the pane's, last frame
};

// How one segment looks.
struct SegmentLook {
    std::string text;
    std::string family;
    float size = 13;
    Color color;
    Color background;  // transparent: none
};
SegmentLook segment_look(const ExplainPalette& palette, const ExplainSegment& segment, float size, Color colour);

// The step badge: "CALL", "RETURN", "DEFINE", "QUESTION", "SET!" or "DONE".
std::pair<std::string, Color> step_badge(const Theme& theme, const VizStep* step);
// The code chip's text: whole up to 80 characters, else 79 and "…".
std::string code_chip_text(std::string_view code);

// Rows of items that wrap at a width: text breaks after blanks, chips stay whole.
class FlowRow {
public:
    FlowRow(gui::Painter& painter, ImVec2 origin, float max_width, float gap_y)
        : painter_(&painter), origin_(origin), max_width_(max_width), gap_y_(gap_y) {}
    // Adds one look; returns the rectangles it was painted in.
    std::vector<ImVec4> add(const SegmentLook& look, bool atomic);
    // The height used so far.
    float height() const { return y_ + row_height_; }

private:
    ImVec4 place(const gui::Galley& galley, const SegmentLook& look);
    gui::Painter* painter_;
    ImVec2 origin_;
    float max_width_;
    float gap_y_;
    float x_ = 0, y_ = 0, row_height_ = 0;
};

struct PaneInput {
    const StepExplanation* explanation = nullptr;  // none past the recording
    const VizStep* step = nullptr;
    bool truncated_end = false;  // the last step of a recording cut at max_steps
    std::uint64_t max_steps = 0;
    bool show_work = false;
    bool has_output = false;
    std::string output;  // the last 12 lines so far
};

struct PaneOutput {
    std::optional<std::uint64_t> hovered;  // the object chip under the pointer
    bool work_clicked = false;
};

// Draws the pane into `area` (screen points) of the current ImGui window.
PaneOutput show_explanation_pane(const ExplainPalette& palette, const PaneInput& input, ImVec4 area);

}  // namespace vandrel
