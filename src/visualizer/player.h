// The Visualizer player's rules apart from drawing: the speed cycle, the
// step counter, the timeline's buckets and hover, the playback clock, moves
// and jumps, the jump to the cursor's line, the divider's limits, the zoom
// box, the colours of the objects an explanation names, the output so far,
// and keeping the definitions editor's highlight and notes on the current
// step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/color.h"
#include "visualizer/explain.h"
#include "visualizer/state.h"

namespace vandrel {

namespace editor_view {
struct Editor;
}

// [SECTION] Toolbar

// "1×" below 1.5, "2×" below 3, "4×" below 6, else "8×".
std::string speed_label(float speed);
// The speed a click sets, from the label shown: 2.5, 5, 10, 1.
float next_speed(float speed);

// "Step 3 of 12+" (long) or "3/12+" (short); "+" while still recording.
std::string step_counter_long(const VisualizerState& state);
std::string step_counter_short(const VisualizerState& state);

// [SECTION] Moves

struct PlayerMoves {
    enum class Move : std::uint8_t { First, Last, Delta };
    struct PendingMove {
        Move move = Move::Delta;
        int delta = 0;
    };
    std::optional<PendingMove> move;
    std::optional<StepIndex> jump;
};

// The arrows and Space, in the order Right, Left, Up, Space (later keys
// overwrite earlier ones). `space` flips `playing` at once.
struct PlayerKeys {
    bool right = false, left = false, up = false, space = false, shift = false;
};
void apply_player_keys(VisualizerState& state, const PlayerKeys& keys, PlayerMoves& moves);

// Play or Pause: Play at the last step of the recording rewinds to 0.
void toggle_play_button(VisualizerState& state);

// One tick at most per frame; a finished recording stops at its end.
void advance_playback(VisualizerState& state, double now);

// The pending jump, then the pending move; each stops playback.
void apply_player_moves(VisualizerState& state, const PlayerMoves& moves);

// The next step after the current one (wrapping, the current one last)
// whose position lies on `line`; playback stops when one is found.
void jump_to_line(VisualizerState& state, std::uint64_t line, const std::function<std::uint64_t(std::uint64_t)>& line_of);

// Shows step `step` (clamped to the recording; 0 without steps) and stops
// playback: what a script's "show_viz_step" does.
void show_viz_step(VisualizerState& state, std::uint64_t step);

// [SECTION] Timeline

struct TimelineBar {
    float x0 = 0, x1 = 0, y0 = 0;  // the bar runs from y0 down to the track's y1 − 0
    std::uint64_t depth = 0;
    bool reached = false;  // the cursor is at or past its middle
};
struct TimelineGeometry {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    float cursor_x = 0;
    float dot_y = 0;
    std::vector<TimelineBar> bars;
};
TimelineGeometry timeline_geometry(const VisualizerState& state, float x0, float x1, float y0);
// The step under x on the track, and its tooltip text.
StepIndex timeline_step_at(const VisualizerState& state, float x, float x0, float x1);
std::string timeline_tooltip(const VisualizerState& state, StepIndex step);

// [SECTION] Layout

// The pane's height kept within 90 .. max(H − 200, 90).
float clamp_explain_height(float height, float panel_height);
// z × factor within 0.2..2.5, keeping the canvas centre in place.
void zoom_canvas(VisualizerState& state, float factor, float canvas_width, float canvas_height);
// "100%".
std::string zoom_percent_text(float zoom);

// [SECTION] Explanation

inline constexpr Color kObjectPalette[6] = {rgb(0x3B, 0x82, 0xF6), rgb(0xF5, 0x9E, 0x0B), rgb(0x22, 0xC5, 0x5E),
                                            rgb(0xA8, 0x55, 0xF7), rgb(0xEC, 0x48, 0x99), rgb(0x14, 0xB8, 0xA6)};

std::vector<std::uint64_t> explanation_object_ids(const StepExplanation& explanation);
void assign_object_colors(std::map<std::uint64_t, Color>& colors, const std::vector<std::uint64_t>& ids,
                          std::size_t start);

// The outputs of steps 0..step joined, trailing newlines dropped, only the
// last `lines` lines; found by scanning back from the step.
std::string output_tail(const VizRecording& recording, StepIndex step, std::size_t lines = 12);
// Whether any step up to `step` wrote output.
bool has_output(const VizRecording& recording, StepIndex step);

// [SECTION] Editor synchronisation

// Puts the current step's mark and note and its work into the editor,
// once per step change; scrolls its line into view 35 % down.
void sync_editor(VisualizerState& state, editor_view::Editor& definitions, const TextOf& text_of);
// Takes the highlight and notes away (the panel is not shown).
void clear_editor_sync(VisualizerState& state, editor_view::Editor& definitions);

}  // namespace vandrel
