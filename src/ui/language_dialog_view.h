// The Choose Language dialog drawn into the modal host's frame: the title,
// the level list, the details pane with a teaching level's options, and the
// footer buttons. Each frame edits the `LanguageDialog` and may set the
// outcome; the host (app/app_modals.cpp) decides what Accept and Cancel do.
#pragma once

#include <imgui.h>

#include <span>

#include "gui/events.h"
#include "settings/theme.h"
#include "workbench/language_dialog.h"

namespace vandrel {

// One frame of the body, exactly `size`, at the cursor of the host's frame.
// OK sets Accept, Cancel sets Cancel; a double click on a row selects its
// level and accepts it. `events` are the frame's input events.
void show_language_dialog(ImVec2 size, const Theme& theme, const UiColors& ui, LanguageDialog& dialog,
                          DialogOutcome& outcome, std::span<const gui::Event> events);

// The level list: group labels and one 50-high row per level. A double
// click is ImGui's, or two primary presses on the row among this frame's
// `events` (ImGui sees the second only frames later, and on slow frames no
// longer as a double click).
void show_language_list(const Theme& theme, const UiColors& ui, LanguageDialog& dialog, DialogOutcome& outcome,
                        std::span<const gui::Event> events);

// The selected level's title, summary and, for a teaching level, its options.
void show_language_details(const Theme& theme, LanguageDialog& dialog);

// A teaching level's options over `dialog.settings`:
// input and output syntax, the toggles of the level, the teachpacks with
// their Remove buttons and the "add-teachpack" menu, and the stepper note.
void show_teaching_options(const Theme& theme, LanguageDialog& dialog);

}  // namespace vandrel
