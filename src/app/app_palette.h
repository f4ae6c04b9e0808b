// The command palette's frame in the App: the panel over its scrim with the
// workbench's results (ui/palette_sources.h), the theme preview, and what
// closing or choosing a row does.
#pragma once

#include "app/app.h"
#include "ui/palette.h"
#include "ui/palette_sources.h"

namespace vandrel {

// Puts a new palette in place of any open modal.
void open_palette(Workbench& bench, PaletteState state);

// What a chosen row does, after the palette closed.
void act_on_palette_item(App& app, const PaletteItem& item);

// A theme palette's preview ends with the palette, however it closes: the
// theme in force before comes back, unless the palette is on show.
void end_theme_preview(App& app);
void end_theme_preview_unless_shown(App& app);

// The modal slot's palette branch: draws it and carries out what the user
// did; true while it stays open.
bool show_palette_modal(App& app, gui::Context& ctx, PaletteState& state);

}  // namespace vandrel
