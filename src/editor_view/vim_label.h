// The status bar's vim segments for an editor: the mode text and the extra
// segments of `vim_label_segments` (editor/vim/state.h) in theme colours.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/vim/state.h"
#include "settings/theme.h"

namespace vandrel::editor_view {

struct VimModeLabel {
    std::string text;
    Color color;
    std::vector<std::pair<std::string, Color>> segments;  // recording, pending keys, message
};

// Nothing when the editor has no vim state.
std::optional<VimModeLabel> vim_mode_label(const std::optional<editor::VimState>& vim, const Theme& theme);

}  // namespace vandrel::editor_view
