// A demo of the text layout drawn by the placeholder window: icons, an
// italic comment beside an upright copy, and a highlighted snippet at two
// sizes, at fixed places so a screenshot can be checked pixel by pixel.
#pragma once

#include <string>
#include <string_view>

#include "gui/text_layout.h"
#include "settings/theme.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel::text_demo {

// Everything is placed from this point, in window coordinates.
inline constexpr int origin_x = 40, origin_y = 200;

inline constexpr int icon_size = 32, icon_pitch = 48;  // one icon per pitch, from the origin
inline constexpr char32_t icons[3] = {0xE145, 0xE8B8, 0xE5CD};  // add, settings, close
inline constexpr unsigned char icon_rgb[3] = {0x40, 0xc0, 0xff};

// The comment in the theme's (italic) comment style, and below it the same
// text forced upright, for comparison.
inline constexpr std::string_view comment = "; |||| an italic comment";
inline constexpr int comment_size = 28, italic_y = 60, upright_y = 100;

inline constexpr std::string_view snippet = "(define (greet name) (string-append \"hi \" name))";
inline constexpr int small_size = 14, small_y = 150, large_size = 24, large_y = 175;

// Below the snippets: the file icons "racket.svg" and "folder.svg" drawn as
// 16-pixel pictures, then a row of each shared widget.
inline constexpr int svg_y = 260, svg_size = 16, racket_x = 0, folder_x = 32;
inline constexpr unsigned char racket_blue[3] = {0x3c, 0x5f, 0xb4};  // the disc's left half
inline constexpr unsigned char folder_rgb[3] = {0xc9, 0xa2, 0x4a};   // the plain folder
inline constexpr int widgets_y = 300;

class Demo {
public:
    Demo();
    // Draws at `window_pos` + the origin.
    void draw(ImDrawList* list, ImVec2 window_pos);
    // The icons and the widgets, into the current window (which starts at `window_pos`).
    void draw_widgets(gui::Context& ctx, ImVec2 window_pos);
    const Theme& theme() const { return theme_; }

private:
    void paint(ImDrawList* list, const gui::LayoutJob& job, ImVec2 at);

    Theme theme_;
    gui::LayoutJob job_;
    gui::Galley galley_;  // laid out again for every piece, its buffers reused
    std::string search_;  // the demo search field's text
};

}  // namespace vandrel::text_demo
