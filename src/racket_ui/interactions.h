// The Interactions pane: the active document's transcript over an input box
// that holds the document's second editor, with the language chip, the send
// and break buttons, the running dots and the input history.
//
// [SECTION] Pure pieces (tested without a window)
// [SECTION] The pane
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/text_layout.h"
#include "racket_ui/state.h"
#include "settings/theme.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

class Shell;

// ---------------------------------------------------------------------------
// [SECTION] Pure pieces
// ---------------------------------------------------------------------------

// The limit Keep Going offers: max(limit × 2, limit + 64), both saturating.
std::uint64_t next_memory_limit(std::uint64_t limit);

// An output as the pane shows it: up to 3,000 lines whole without its
// trailing line feeds; more: one line telling how many earlier lines are
// hidden, then the last 3,000. `cut_lines` (whole lines the transcript's byte
// limit dropped from the front) are counted among the hidden ones, so the
// count is every printed line above those shown.
inline constexpr std::size_t kOutputShownLines = 3'000;
std::string output_display_text(std::string_view text, std::uint64_t cut_lines = 0);

// An error's or a pause's stack comes bounded: frames that read alike are
// folded into one, "[repeats N more times]" (Racket's own words), and the
// frames past the last one sent are told as "… N more frames not shown",
// "more than N" when the runner stopped counting.
std::string repeats_text(std::uint64_t repeats);
std::string omitted_frames_text(std::uint64_t omitted, bool truncated);

// The input box's hint while the input is empty.
std::string input_hint(bool memory_paused, bool input_wanted, bool running);

// Rows the input box is tall for: the input's lines, 1 to 10.
std::uint64_t input_box_lines(std::uint64_t line_count);

// Send is offered for any input, and for an empty one while the program reads.
inline bool send_enabled(bool input_empty, bool input_wanted) { return !input_empty || input_wanted; }

// One step of history browsing: `cursor` and `saved` are updated; the result
// is the text the input must take, none when it stays as it is.
std::optional<std::string> history_step(const std::vector<std::string>& history, std::optional<std::uint64_t>& cursor,
                                        std::string& saved, std::string_view current, bool previous);

// The transcript font: monospace at max(round(clamp(size, 8, 48) × 0.85), 11).
float transcript_font_size(float buffer_font_size);

// The new limit and whether to stop, as the memory card was answered.
struct MemoryDecision {
    enum class Kind { None, KeepGoing, Stop } kind = Kind::None;
    std::uint64_t limit = 0;  // KeepGoing
};

// What a frame of the transcript asks for, applied after its scroll area.
struct TranscriptResults {
    std::optional<Srcloc> reveal;  // the last location clicked
    MemoryDecision memory;
};

// ---------------------------------------------------------------------------
// [SECTION] The pane
// ---------------------------------------------------------------------------

// The pane of the active document drawn into `area` (x0, y0, x1, y1); the
// placeholder without a document.
void show_interactions_panel(Shell& shell, gui::Context& ctx, ImVec4 area);

// The scroll area's contents: every entry, then the memory card when paused.
// `definitions_name` names locations without a path.
void show_transcript(gui::Context& ctx, const std::vector<TranscriptEntry>& transcript,
                     const std::optional<std::pair<std::uint64_t, std::uint64_t>>& memory_limit_pause,
                     const Theme& theme, const gui::FontId& font, TranscriptResults& results);
// Value and output texts the transcript drawn last laid out anew (the others
// it drew from what it laid out before).
std::uint64_t transcript_texts_laid_out();

}  // namespace vandrel
