// The workbench's own widgets, drawn over ImGui into the current window:
// the empty-panel placeholder, tab-like buttons, the search input, one-line
// text, glyph buttons, the code tooltip, closable tabs, the dialogs' primary
// button and the display form of paths. None keeps state between frames
// beyond ImGui's per-id memory. Colours come from the theme on every call.
#pragma once

#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/icon_button.h"
#include "gui/interact.h"
#include "gui/shapes.h"
#include "gui/text_layout.h"
#include "settings/theme.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

using gui::icon_button;  // the square glyph button lives below the editor pane, which uses it too

// Icon-font glyphs more than one widget draws.
inline constexpr std::string_view kGlyphClose = "\uE5CD";
inline constexpr std::string_view kGlyphExpandMore = "\uE5CF";

// The accent colour: `text.accent`, whose reading already falls back to
// `icon.accent`, `border.focused`, then #61AFEF.
inline Color accent_color(const Theme& theme) { return theme.text_accent; }

// A painter over the current window's draw list, clipped as the window is.
gui::Painter window_painter();

// The size of the toolkit's body text style in the current style.
float body_size();

// A placeholder painted in the middle of the space left in the window: the
// glyph, the title and, when not empty, the hint below it. Allocates nothing.
void empty_state(const Theme& theme, std::string_view glyph, std::string_view title, std::string_view hint);
// The same placeholder in the middle of `area` (x0, y0, x1, y1, screen points),
// for a panel that is given its rectangle.
void empty_state(const Theme& theme, ImVec4 area, std::string_view glyph, std::string_view title,
                 std::string_view hint);

// A glyph with its own colour.
struct TabGlyph {
    std::string_view glyph;
    Color color;
};

// A tab-like button 30 high: optional glyph, label, optional chevron.
gui::Response icon_tab(const Theme& theme, std::optional<TabGlyph> glyph, std::string_view label, bool chevron,
                       bool selected);

// The width icon_tab takes for `label`.
float icon_tab_width(std::string_view label, bool glyph, bool chevron);

// A search input `width` wide and kSearchFieldHeight high: glyph, frameless
// field with the hint, a focus ring while the field `id` holds the keyboard.
inline constexpr float kSearchFieldHeight = 30;
gui::TextEditOutput search_field(const Theme& theme, std::string& text, std::string_view hint, float width,
                                 std::string_view id);

// One run of text in one font and colour, laid out (wrapped when `wrap` says so).
gui::Galley lay_out_text(std::string_view text, const gui::FontId& font, Color color, gui::TextWrapping wrap = {},
                         bool italic = false);

// Paints one row of text with its left edge at x and its middle at
// centre_y, cut with "…" to `max_width`; returns the painted width. Where
// not even "…" fits nothing is painted (0).
float paint_text(std::string_view text, const gui::FontId& font, Color color, float x, float centre_y,
                 float max_width);

// The body of a hover tooltip over program text: the whole text in the
// monospace family at 12.5 pt in `color`.
void code_tooltip(std::string_view text, Color color);

// An SVG picture at an image address (see embedded_image in file_icons.h).
struct TabSvg {
    std::string uri;
    std::span<const unsigned char> svg;
};
using TabIcon = std::variant<TabGlyph, TabSvg>;

struct ClosableTabResponse {
    gui::Response response;        // the tab (click-and-drag)
    bool clicked = false;          // primary click on the tab, not on its close area
    bool close_requested = false;  // middle click on the tab, or a click on its close area
};

// An editor or dock tab 32 high, with its close area when modified or
// closable; its id is the label's under the current id stack. `ctx` gives
// the textures for an SVG icon. A label that would make the tab wider than
// `max_width` is cut with "…" (the whole label shows as its tooltip).
ClosableTabResponse closable_tab(gui::Context& ctx, const Theme& theme, const TabIcon& icon, std::string_view label,
                                 bool active, bool modified, bool closable, bool italic,
                                 float max_width = std::numeric_limits<float>::infinity());
// The width closable_tab takes for a label `label_width` wide.
float closable_tab_width(float label_width, bool modified, bool closable);

// The dialogs' primary button: the label in "medium" at 13.5 pt in white
// on the accent colour, radius 7. True when clicked.
bool modal_button(const Theme& theme, std::string_view label);
// The width modal_button takes for `label`.
float modal_button_width(std::string_view label);
// The width ImGui's own button takes for `label`: its text up to any "##"
// and the frame padding at both ends.
float plain_button_width(std::string_view label);

// `text` wrapped to the content width in `family` at `size`; the
// proportional family at that size when `family` is not loaded, and the
// current font when neither is (or no family is named).
void wrapped_label(std::string_view text, Color color, std::string_view family = {}, float size = 0);

// An on/off switch 36 × 20: a click flips `on` and reports `changed`; the
// knob slides over 0.12 s, the track goes from the press colour to the accent.
struct SwitchResponse {
    gui::Response response;
    bool changed = false;
};
SwitchResponse toggle_switch(const Theme& theme, bool& on, std::string_view id);

// "~/..." for a path under the home directory (HOME), "~/" for the home
// directory itself; otherwise the path. Compared by components; bytes that
// are not UTF-8 are shown lossily.
std::string display_path(const std::filesystem::path& path);
std::string display_path(const std::filesystem::path& path, std::optional<std::filesystem::path> home);

// Paints the SVG at `uri` into min..max at the window's pixel density.
void paint_svg(gui::Context& ctx, ImDrawList* list, std::string_view uri, std::span<const unsigned char> svg, ImVec2 min,
               ImVec2 max);

}  // namespace vandrel
