// The command palette's frame in the App: results from the App's commands,
// recent files or the open folder's files, outline and themes; the panel over its scrim; the theme
// preview; and what closing or choosing a row does.
#pragma once

#include "app/app.h"
#include "ui/palette.h"

namespace vandrel {

// Puts a new palette in place of any open modal.
void open_palette(App& app, PaletteState state);

// The palette's results for this frame, from the query as it is now.
std::vector<PaletteItem> palette_results_for(App& app, PaletteState& state, const PaletteQuery& query);

// What a chosen row does, after the palette closed.
void act_on_palette_item(App& app, const PaletteItem& item);

// The modal slot's palette branch: draws it and carries out what the user
// did; true while it stays open.
bool show_palette_modal(App& app, gui::Context& ctx, PaletteState& state);

}  // namespace vandrel
