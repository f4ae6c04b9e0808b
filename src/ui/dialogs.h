// The modal dialogs' frame and bodies: the scrim, the centred dialog area,
// the confirmation, text prompt and About bodies (Choose Language has its
// own, ui/language_dialog_view.h). Bodies draw and report what was clicked; the
// shell (app/app_modals.cpp) decides what each answer does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "settings/theme.h"
#include "workbench/save_flows.h"
#include "workbench/update_status.h"

namespace vandrel::gui {
class Context;
class Input;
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

// Title, the lines of text, then the discard button at the left (none when
// `discard` is empty) and, from the right edge leftwards, the save button and
// "Cancel". A click answers, or the keys taken from `input`: Tab moves the
// focus shown between the buttons (the save button's at first), Enter or
// Space presses the focused one.
std::optional<ConfirmAnswer> confirmation_body(gui::Input& input, const Theme& theme, float width,
                                               const std::string& title, std::span<const std::string> lines,
                                               std::string_view discard, std::string_view save);

// A prompt's answer byte; Undecided until a button or Enter answers.
enum class PromptAnswer : std::uint8_t { Cancel = 0, Ok = 1, Undecided = 2 };

// Title, a one-line field over `text` with `hint`, the `refusal` of the
// last OK under it when there is one, then Cancel and OK at the right. The
// field takes the keyboard while `focus_request` is set (it is cleared);
// Enter as the field lets go of the keyboard answers OK.
void prompt_body(const Theme& theme, float width, const std::string& title, std::string_view hint, std::string& text,
                 std::string_view refusal, bool& focus_request, PromptAnswer& answer);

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
// over `check_for_updates`, the updater's status line and the buttons, which
// the keys answer as a confirmation's do (Close focused at first).
AboutActions about_body(gui::Context& ctx, const Theme& theme, float width, bool& check_for_updates,
                        const UpdateState& state);

}  // namespace vandrel
