// Vim's two floating panels over an editor: the command line (':' '/' '?')
// with its completion rows, and the which-key list of a leader sequence.
// The geometry is computed apart from the painting so tests can check it.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>

#include "editor/vim/state.h"
#include "editor_view/view.h"

namespace vandrel::editor_view {

struct CommandLinePanel {
    ImVec4 rect;                           // x0, y0, x1, y1
    std::size_t rows = 0;                  // completion rows shown (at most 8)
    std::optional<std::size_t> highlight;  // the shown row highlighted
};

// None while the command line is closed.
std::optional<CommandLinePanel> command_line_panel(Rect editor, const editor::VimState& vim);

struct WhichKeyPanel {
    ImVec4 rect;
    std::size_t columns = 1;
    std::size_t per_column = 0;  // rows in each column
};

// The panel for m rows.
WhichKeyPanel which_key_panel(Rect editor, std::size_t m);
// Left edge of row i's key box and its centre line.
ImVec2 which_key_row(const WhichKeyPanel& panel, std::size_t i);

// Draws whichever panels the state asks for, over everything else.
void paint_vim_overlays(const Editor& e, const EditorParams& params, ImDrawList* dl);

}  // namespace vandrel::editor_view
