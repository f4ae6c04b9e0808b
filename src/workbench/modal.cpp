#include "workbench/modal.h"

namespace vandrel {

PaletteState PaletteState::open(PaletteMode mode, std::string query) {
    PaletteState s;
    s.query = std::move(query);
    s.mode = mode;
    return s;
}

PaletteState PaletteState::for_themes(std::string_view current_theme) {
    PaletteState s = open(PaletteMode::Theme);
    s.previous_theme = std::string(current_theme);
    return s;
}

}  // namespace vandrel
