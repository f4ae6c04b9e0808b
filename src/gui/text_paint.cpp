/*
 * Measures and draws single-line labels through ImGui's font code. Each call looks its font up
 * afresh by family and size, and a missing font makes the width 0 and the painting a no-op.
 */
#include "gui/text_paint.h"

#include <cfloat>

#include "gui/fonts.h"
#include "gui/im_color.h"

namespace vandrel::gui {

ImFont* font_at(std::string_view family, float size) {
    FontSystem* fonts = current_fonts();
    return fonts ? fonts->font(family, size) : nullptr;
}

float text_width(std::string_view text, std::string_view family, float size) {
    ImFont* font = font_at(family, size);
    // FLT_MAX and a wrap width of 0 rule out clipping and wrapping; the end pointer is passed
    // because a view need not be zero-terminated.
    return font ? font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x : 0;
}

void paint_text_at(ImDrawList* dl, std::string_view text, std::string_view family, float size, float x,
                   float centre_y, Color color, bool right) {
    ImFont* font = font_at(family, size);
    if (!font) return;
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    // With `right`, x 100 and a width of 30 start the text at 70.
    dl->AddText(font, size, ImVec2(right ? x - ts.x : x, centre_y - ts.y / 2), u32(color), text.data(),
                text.data() + text.size());
}

void paint_text_centred(ImDrawList* dl, std::string_view text, std::string_view family, float size, ImVec2 centre,
                        Color color) {
    ImFont* font = font_at(family, size);
    if (!font) return;
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    dl->AddText(font, size, ImVec2(centre.x - ts.x / 2, centre.y - ts.y / 2), u32(color), text.data(),
                text.data() + text.size());
}

}  // namespace vandrel::gui
