// The modal dialogs' frame and bodies: the scrim, the centred dialog area,
// the confirmation, text prompt and About bodies (Choose Language has its
// own, ui/language_dialog_view.h). Bodies draw and report what was clicked; the
// shell (app/app_modals.cpp) decides what each answer does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "workbench/update_status.h"
#include "editor/outline.h"
#include "editor_view/view.h"
#include "settings/theme.h"
#include "workbench/modal.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------

inline constexpr float kModalMargin = 20;
inline constexpr float kModalRadius = 14;

// A full-window area named `id` painted black at `alpha` that swallows every
// click aimed at the window behind it; true when it was clicked this frame.
bool draw_scrim(std::string_view id, std::uint8_t alpha);
// The scrim's alpha for the dialogs (palette: its own).
inline std::uint8_t modal_scrim_alpha(const Theme& theme) { return theme.is_dark ? 110 : 50; }

// Opens the dialog area `id` centred on the window, filled with `fill`.
// `size.y` 0: as tall as the body; `margin` is the inner margin.
void begin_dialog(std::string_view id, ImVec2 size, float margin, float radius, Color fill);
void end_dialog();

// While files are dragged over the window: the area "drop-overlay" over
// everything, an accent-tinted rounded frame with "Drop to open".
void draw_drop_overlay(const Theme& theme);

// ---------------------------------------------------------------------------
// Bodies
// ---------------------------------------------------------------------------

// A confirmation's answer: 0 discard, 1 cancel, 2 save.
enum class ConfirmAnswer : std::uint8_t { Discard = 0, Cancel = 1, Save = 2 };

// Title, the lines of text, then the discard button at the left (none when
// `discard` is empty) and, from the right edge leftwards, the save button and
// "Cancel".
std::optional<ConfirmAnswer> confirmation_body(const Theme& theme, float width, const std::string& title,
                                               std::span<const std::string> lines, std::string_view discard,
                                               std::string_view save);

// A prompt's answer byte; Undecided until a button or Enter answers.
enum class PromptAnswer : std::uint8_t { Cancel = 0, Ok = 1, Undecided = 2 };

// Title, a one-line field over `text` with `hint`, then Cancel and OK at the
// right. The field takes the keyboard while `focus_request` is set (it is
// cleared); Enter as the field lets go of the keyboard answers OK.
void prompt_body(const Theme& theme, float width, const std::string& title, std::string_view hint, std::string& text,
                 bool& focus_request, PromptAnswer& answer);

// What the About body was asked to do this frame.
struct AboutActions {
    bool close = false;            // Close, or Restart to Update
    bool updates_changed = false;  // the switch flipped `check_for_updates`
    bool download = false;         // open the download page
    bool check = false;            // Check for Updates
    bool restart = false;          // Restart to Update
};

// The status line for an updater state: text and colour; none when idle.
std::optional<std::pair<std::string, Color>> update_status_line(const Theme& theme, const UpdateState& state);

// Logo, name and version, the description, the "Automatic updates" switch
// over `check_for_updates`, the updater's status line and the buttons.
AboutActions about_body(gui::Context& ctx, const Theme& theme, float width, bool& check_for_updates,
                        const UpdateState& state);

// ---------------------------------------------------------------------------
// The editor tab strip, the editor area and the welcome screen
// (chrome_tabs.cpp, chrome_welcome.cpp)
// ---------------------------------------------------------------------------

class Shell;
struct Document;

// The centre of the window: the welcome screen without documents, else the
// 40-high strip of document tabs and the active document's editor below.
void show_tab_strip(Shell& app, gui::Context& ctx, editor::BoxF rect);
// The bodies of the strip's two menus.
void editor_tab_menu(Shell& app);
void open_tabs_menu(Shell& app, gui::Context& ctx);

// The insertion slot for a pointer at `x` over tabs spanning `spans`
// ((left, right) each, in order): the first tab whose centre lies right of
// x, or the tab count.
std::size_t insertion_slot(std::span<const std::pair<float, float>> spans, float x);
// Moving tab `from` to slot `slot` changes nothing.
inline bool slot_is_noop(std::size_t from, std::size_t slot) { return slot == from || slot == from + 1; }
// Moves document `from` to `slot` (inserted at slot − 1 when it moves
// right); the active index follows the active document by id (0 when none
// has it), and stays as it is when it was outside the list. False for a
// no-op or an index outside the list.
bool move_document_to_slot(std::vector<std::unique_ptr<Document>>& docs, std::size_t& active, std::size_t from,
                           std::size_t slot);

// The editor font: clamp(zoom × clamp(buffer size, 8, 48), 6, 60).
float editor_font_size(float zoom, float buffer_font_size);

// One badge of the problem counter.
struct CounterBadge {
    std::string_view glyph;
    Color color;
    std::uint64_t count = 0;
};
// Errors, warnings, failed and passed tests of the editor, in that order,
// leaving out zero counts and held Check Syntax problems.
std::vector<CounterBadge> problem_counter_badges(const editor::Editor& editor, const Theme& theme);

// The welcome screen in `rect`.
void show_welcome(Shell& app, gui::Context& ctx, editor::BoxF rect);
// The logo for the theme: the light variant on light themes.
std::string_view welcome_logo_uri(const Theme& theme);

// ---------------------------------------------------------------------------
// Status bar (chrome_status.cpp)
// ---------------------------------------------------------------------------

// The status bar in `rect`: vim mode, terminal, problems, outline and the
// breadcrumb at the left; the update pill, Racket status, memory and caret
// at the right.
void show_status_bar(Shell& app, gui::Context& ctx, editor::BoxF rect);

// "{n} cursors  Ln {}, Col {} ({} selected)", the parts as they apply; the
// caret is the vim cursor in the visual modes.
std::string caret_label(const editor::Editor& editor);
// The status bar's terminal button: a terminal when none exists; closes the
// dock showing the first terminal; else shows it in its dock (the bottom
// one when it is in none).
void status_terminal_click(Shell& app);
// The last top-level outline item starting at or before `caret`.
std::optional<std::size_t> breadcrumb_definition(std::span<const editor::OutlineItem> items, std::uint64_t caret);

}  // namespace vandrel
