// The four pages of the Settings window, drawn inside its page column: each
// edits the application's live Settings through rows and controls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/theme_catalog.h"

namespace vandrel {

class Shell;
struct Workbench;

void show_appearance_settings(Shell& shell);
void show_editor_settings(Workbench& wb);
void show_racket_settings(Workbench& wb);
void show_terminal_settings(Workbench& wb);

// The width of a theme card in a column `available` wide: three to a row
// with two gaps of 12, truncated.
float theme_card_width(float available);

// The colours a theme card is drawn with.
struct ThemeCardColors {
    Color text, muted, accent, separator, outline;
};

// One card, `width` × 112: the theme's sample in its top 82 and its name
// below; records the name in `clicked` when clicked.
void theme_card(std::string_view name, const std::vector<ThemeEntry>& catalog, std::string_view selected, float width,
                const ThemeCardColors& colors, std::optional<std::string>& clicked);

}  // namespace vandrel
