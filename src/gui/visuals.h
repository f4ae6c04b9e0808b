// The widget style from the theme: ImGui's global style, plus what ImGui's
// style has no field for (shadows, minimum interactive sizes, tooltip delay,
// floating scroll bars, the named text styles), kept in `WidgetStyle` for our
// widget helpers.
//
// [SECTION] Widget style
// [SECTION] Building and applying
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "settings/theme.h"

struct ImGuiStyle;
struct ImFont;

namespace vandrel::gui {

// ---------------------------------------------------------------------------
// [SECTION] Widget style
// ---------------------------------------------------------------------------

enum class TextStyle { Small = 0, Body, Button, Heading, Monospace };
inline constexpr std::size_t kTextStyleCount = 5;

struct TextStyleFont {
    float size = 14;       // points
    std::string family;    // a font family (gui/fonts.h)
    friend bool operator==(const TextStyleFont&, const TextStyleFont&) = default;
};

struct Shadow {
    float offset_x = 0, offset_y = 0;
    float blur = 0, spread = 0;
    Color color;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// What a widget state looks like (the toolkit draws frames, buttons and
// headers with these; our own widgets read them directly).
struct WidgetVisuals {
    Color bg_fill;            // background of frames (check boxes, sliders)
    Color weak_bg_fill;       // background of buttons and selectable rows
    float border_width = 0;
    Color border;
    float text_width = 1;
    Color text;
    float corner_radius = 6;
    float expansion = 0;      // how far the frame grows beyond the widget's rectangle
    friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct ScrollStyle {
    bool floating = true;            // drawn over the content, no space reserved
    float bar_width = 8;
    float handle_min_length = 24;
    float bar_inner_margin = 2;
    float bar_outer_margin = 2;
    float floating_width = 3;        // while thin (not hovered)
    float floating_allocated_width = 0;
    float dormant_background_opacity = 0, active_background_opacity = 0, interact_background_opacity = 0;
    float dormant_handle_opacity = 0, active_handle_opacity = 0.6f, interact_handle_opacity = 1.0f;
    friend bool operator==(const ScrollStyle&, const ScrollStyle&) = default;
};

struct WidgetStyle {
    bool dark_mode = true;
    Color text;                         // text of every label unless told otherwise
    bool linear_text_alpha = true;      // glyph coverage is the alpha, no gamma curve
    WidgetVisuals noninteractive, inactive, hovered, active, open;
    Color selection_fill;
    float selection_stroke_width = 1;
    Color selection_stroke;
    Color hyperlink;
    Color faint_bg;                     // alternating rows and similar
    Color code_bg;
    Color extreme_bg;                   // text fields, the darkest areas
    Color warn_fg, error_fg;
    float window_corner_radius = 10, menu_corner_radius = 10;
    Color window_fill;                  // floating windows, popups, dialogs
    Color panel_fill;                   // side, top and bottom panels and the central area
    float window_border_width = 1;
    Color window_border;
    Shadow window_shadow, popup_shadow;
    float resize_corner_size = 10;
    float text_cursor_width = 2;
    Color text_cursor;
    bool collapsing_header_frame = false;
    bool indent_has_left_vline = false;
    bool striped = false;
    bool slider_trailing_fill = true;

    std::array<float, 2> item_spacing{6, 4};
    std::array<float, 2> button_padding{10, 5};
    std::array<float, 2> interact_size{24, 26};  // minimum size of interactive widgets
    float window_margin = 10, menu_margin = 6;
    float icon_width = 16, icon_spacing = 6;     // check-box and radio icons
    float combo_height = 320;
    float tooltip_delay = 0.35f;                 // seconds
    bool show_tooltips_only_when_still = false;
    bool selectable_labels = false;
    float animation_time = 0.12f;                // seconds
    ScrollStyle scroll;

    std::array<TextStyleFont, kTextStyleCount> text_styles;
    const TextStyleFont& text_style(TextStyle s) const { return text_styles[static_cast<std::size_t>(s)]; }

    friend bool operator==(const WidgetStyle&, const WidgetStyle&) = default;
};

// The widget style last applied (UI thread).
const WidgetStyle& widget_style();
// The font of a named text style at this frame (gui/fonts.h); null before
// fonts are installed.
ImFont* text_style_font(TextStyle s);

// ---------------------------------------------------------------------------
// [SECTION] Building and applying
// ---------------------------------------------------------------------------

// `text_accent` with its alpha replaced by 90, premultiplied.
Color selection_fill_from(Color text_accent);

// Overwrites the listed parts of `style` and `widgets` from the theme; the
// rest keeps the toolkit's defaults (dark or light by the theme's is_dark).
void build_visuals(const Theme& theme, const UiColors& colors, float ui_font_size, ImGuiStyle& style,
                   WidgetStyle& widgets);
// Rewrites ImGui's style and our widget style from the theme, and points the
// default font at the body text style. The operating system's light or dark
// preference plays no part: only the theme's is_dark does.
void apply_theme_visuals(const Theme& theme, float ui_font_size);

using VisualsKey = std::optional<std::pair<std::string, float>>;
// True when the key no longer describes (theme name, size); a NaN size never matches.
bool visuals_outdated(const VisualsKey& key, std::string_view theme_name, float ui_font_size);
// Once per frame, before the window is drawn: applies the visuals when the
// key is outdated and stores the new key. True when it applied them.
bool update_theme_visuals(VisualsKey& key, const Theme& theme, float ui_font_size);

// Where the pointer rests: a tooltip first shows once the pointer has been
// still for the style's tooltip delay (ImGui 1.86 shows tooltips at once);
// from then on it follows the pointer.
struct TooltipRest {
    std::optional<std::pair<float, float>> pointer;  // as of the last frame
    double still_since = 0;                           // frame time it last moved
    bool held = false;                                // the last frame hid a tooltip
    bool shown = false;                               // the last frame drew one
};

// Once per frame after the interface is built: hides this frame's tooltip
// windows while the pointer has rested less than the delay, unless a tooltip
// was drawn in the frame before. The editor's hover popup and the image
// previews are left alone. The seconds until a hidden tooltip may show; none
// when none was hidden.
std::optional<double> hold_tooltips_until_still(TooltipRest& rest, double now);
// Once per frame after the interface is built (and after the tooltip hold):
// paints the style's popup shadow beneath every popup, menu, combo list and
// tooltip window drawn this frame. ImGui draws no shadows of its own.
void paint_popup_shadows();
// Once per frame before the interface is built (after ImGui's NewFrame):
// the floating scroll bars take the pointer before the content under them,
// and a bar held by the pointer scrolls its window.
void take_scroll_bar_pointer();
// Once per frame after the interface is built: the floating scroll bars'
// handles over their windows' content, thin at the style's active opacity
// while the pointer is over the area, wide and opaque while it is on the bar
// or drags it, and not drawn at all (dormant) otherwise.
void paint_scroll_bars();
// Keeps the current window's vertical scroll bar (its handle and where the
// pointer takes it) below screen height `y`, clear of a button that lies over
// the window's top right corner. Lasts until called again.
void keep_scroll_bar_below(float y);
// Gives the current window (between its Begin and End) the popup shadow this
// frame: for windows that are drawn as popups without being ImGui's popups.
void cast_popup_shadow();
// Whether a tooltip window is drawn this frame.
bool tooltip_shown();

}  // namespace vandrel::gui
