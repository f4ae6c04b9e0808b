// The bracket colour block of the Editor page: a row of presets ("Theme" and
// six named lists) and the editable list of colours, both over
// `rainbow_colors`, the colour texts that replace the theme's own bracket
// colours when the list is not empty.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/theme.h"

namespace vandrel {

struct BracketPreset {
    std::string_view name;
    std::vector<std::string_view> colors;
};
// "Classic", "Pastel", "Neon", "Sunset", "Forest", "Mono", in this order.
const std::vector<BracketPreset>& bracket_presets();

// At most this many colours can be added in the list row.
inline constexpr std::size_t kMaxBracketColors = 8;

// The preset is selected: as many entries as its colours, equal at each
// position ignoring ASCII case.
bool preset_selected(const BracketPreset& preset, const std::vector<std::string>& rainbow_colors);

// "#RRGGBB" of each colour, alpha dropped.
std::vector<std::string> colors_to_hex_texts(std::span<const Color> colors);

// "Theme" and the preset chips, left to right, in the current (wrapping) row.
void bracket_color_presets(const Theme& theme, std::vector<std::string>& rainbow_colors);
// A colour button per colour with "✕" under it, then "+ Add" while there are
// fewer than eight; written back only when something changed.
void bracket_color_list(const Theme& theme, std::vector<std::string>& rainbow_colors);

// The list row's working state for one frame, apart from the drawing.
struct BracketList {
    std::vector<Color> working;             // the colours shown, in order
    bool removable = false;                 // each group offers its "✕"
    bool changed = false;
    std::optional<std::size_t> remove;      // the "✕" clicked this frame

    // The parsable entries of `rainbow_colors`, or the theme's colours when
    // it is empty.
    static BracketList start(const Theme& theme, const std::vector<std::string>& rainbow_colors);
    void edit(std::size_t i, Color c);
    // After the last group: the requested removal.
    void apply_removal();
    bool can_add() const { return working.size() < kMaxBracketColors; }
    // "+ Add": the theme's accent colour at the end.
    void add(const Theme& theme);
    // `rainbow_colors` becomes the working list's texts when anything changed.
    void write_back(std::vector<std::string>& rainbow_colors) const;
};

}  // namespace vandrel
