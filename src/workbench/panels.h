// The dock panels as rows: one per panel kind, with its tab title and glyph,
// the padding of its body, the function that draws the body and the buttons
// its dock's header shows while it is shown. The folder that owns a panel
// defines its row; the docks draw whatever row a tab's kind has.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "settings/layout.h"
#include "workbench/commands.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

class Shell;

// A button of the dock's header while the panel is shown; a click runs its
// command as a menu item would.
struct PanelButton {
    std::string_view glyph;                 // one icon-font character (UTF-8)
    std::string_view tip;
    Command command;
    bool (*shown)(const Shell&) = nullptr;  // whether it is there now; null: always
    float glyph_size = 18;
};

struct PanelRow {
    PanelKind::Tag kind = PanelKind::Files;
    std::string_view title;                                     // the tab's title
    std::string_view glyph;                                     // one icon-font character (UTF-8)
    void (*draw)(Shell&, gui::Context&, PanelKind) = nullptr;    // the body, into the current child window
    std::string (*title_of)(const Shell&, PanelKind) = nullptr;  // a title from what it shows; null: `title`
    float pad_x = 6;                                            // the body's padding, left and right
    float pad_y = 6;                                            // top and bottom
    void (*selected)(Shell&, PanelKind) = nullptr;              // its tab was clicked; null: nothing more
    std::span<const PanelButton> buttons = {};                  // from the right end leftwards
};

// Installs the program's rows, one per kind in any order (a missing, doubled
// or bodiless row throws std::logic_error). Only the first call counts; the
// lookups below throw std::logic_error before it.
void install_panel_table(std::span<const PanelRow> rows);

// Every kind's row, in kind order.
std::span<const PanelRow> panel_rows();
// The row of `kind` (the first row for a value that is no kind).
const PanelRow& panel_row(PanelKind kind);

}  // namespace vandrel
