/*
 * Takes combining overlines out of a text before layout and paints them as lines afterwards; the
 * character indices noted while stripping select the glyphs to paint over.
 */
#include "gui/overlines.h"

#include "gui/im_color.h"
#include "platform/utf8_text.h"

namespace vandrel::gui {

OverlinedText strip_overlines(std::string_view text) {
    OverlinedText out;
    std::u32string kept;
    for (char32_t c : utf8::decode_lossy(text)) {
        if (c != U'\u0305') {
            kept.push_back(c);
            continue;
        }
        const auto before = static_cast<std::uint32_t>(kept.size());
        // A mark with no character before it is dropped, and a second mark on one character adds
        // nothing: "3" with two marks gives {0}.
        if (before > 0 && (out.overlined.empty() || out.overlined.back() != before - 1))
            out.overlined.push_back(before - 1);
    }
    out.text = utf8::encode(kept);
    return out;
}

void paint_overlines(ImDrawList* dl, const Galley& galley, ImVec2 at, std::span<const std::uint32_t> chars,
                     float font_size, Color colour) {
    if (!dl) return;
    for (std::uint32_t i : chars) {
        if (i >= galley.glyphs.size()) continue;  // cut from the galley
        const TextRect box = galley.char_rect(CharPos{i});
        const std::size_t row = galley.glyphs[i].row;
        if (row >= galley.rows.size()) continue;
        // Below the row's top by 12% of the font size: 2.4 at size 20.
        const float y = at.y + galley.rows[row].top + 0.12f * font_size;
        dl->AddLine(ImVec2(at.x + box.x0, y), ImVec2(at.x + box.x1, y), u32(colour), 1.2f);
    }
}

}  // namespace vandrel::gui
