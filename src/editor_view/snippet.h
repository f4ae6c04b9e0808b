// Read-only Racket text outside the editor (the stepper's panes, debugger
// and Interactions snippets, signature lines) as a coloured layout job, and
// the rewrite that gives image placeholders in such a job room for their
// pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

#include "gui/text_layout.h"
#include "settings/theme.h"

namespace vandrel::editor_view {

// Characters start..end of a snippet; may reach past its end (clamped).
struct CharRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const CharRange&, const CharRange&) = default;
};

// Pixel size of the picture behind a placeholder character.
struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};
using ImageSizes = std::unordered_map<char32_t, ImageSize>;

// Lexes the UTF-8 text and colours every token by its highlight class
// through the theme; characters inside one of `highlights` get
// `highlight_background` behind them. No wrapping. An empty text gives one
// empty section in the plain colour, so the job still has a row height.
gui::LayoutJob highlight_snippet(std::string_view text, const Theme& theme, const gui::FontId& font,
                            std::span<const CharRange> highlights, Color highlight_background);

// Turns every placeholder of `sizes` in the job into a blank widened by
// letter spacing to the picture's width on screen plus 4 points (in
// proportion at `font_size` high, kept within 0.4 .. 8 font sizes), centred
// in a row of `font_size` + 4. Every other character and format stays, and
// character positions are unchanged. Without placeholders it does nothing.
void append_text_run(gui::LayoutJob& job, const ImageSizes& sizes, float font_size);

}  // namespace vandrel::editor_view
