/*
 * Paints two fixed Racket snippets with the window's draw list: a small one for a theme card and a
 * larger one that reflects the bracket, indentation and caret settings. Text goes through
 * gui::LayoutJob, with a colour for each piece, then gui::layout, then the painter. The larger
 * preview reserves its rectangle in ImGui's layout first, then paints back to front: panel,
 * indentation levels, text, caret. Its positions are counted in character cells from the snippet's
 * own columns, so the snippet, the indentation levels and the caret column must be changed
 * together.
 */
#include "ui/settings_view/preview.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "gui/places.h"
#include "gui/shapes.h"
#include "gui/text_layout.h"

namespace vandrel {

namespace {

// A run of text in one colour. The text is only a view, which suits the string literals used here;
// a temporary string would dangle.
struct Token {
    std::string_view text;
    Color color;
};

gui::TextFormat mono(float size, Color color) {
    gui::TextFormat f;
    f.font = gui::FontId{std::string(gui::kMonospace), size};
    f.color = color;
    return f;
}

// Bracket colour number `depth` of the theme (its list is never empty; the
// bracket style stands in should it be).
Color rainbow(const Theme& theme, std::size_t depth) {
    if (theme.rainbow.empty()) return theme.syntax_punctuation_bracket.color;
    // Depths past the end of the list start over: with three colours, depth 4 takes index 1.
    return theme.rainbow[depth % theme.rainbow.size()];
}

// Rectangles are left, top, right, bottom. Two that do not overlap give an inverted result (right
// below left, or bottom below top), which is not corrected here.
ImVec4 intersect(ImVec4 a, ImVec4 b) {
    return ImVec4(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
}

}  // namespace

// ---------------------------------------------------------------------------
// theme_preview_sample
// ---------------------------------------------------------------------------

void theme_preview_sample(ImVec4 r, const Theme& theme) {
    // Paints at the given rectangle without moving ImGui's cursor. The bracket depths are written
    // out by hand in the table, so an edited line needs its depths recounted.
    ImDrawList* list = ImGui::GetWindowDrawList();
    gui::Painter p(list, list->_ClipRectStack.back());
    p.fill_rect(r, theme.editor_background, 8);
    const Color plain = theme.syntax_color(editor::HighlightClass{}, 0).color;
    const Color keyword = theme.syntax_keyword.color, function = theme.syntax_function.color;
    const Color variable = theme.syntax_variable.color, number = theme.syntax_number.color;
    const std::array<std::vector<Token>, 4> lines = {{
        {{"(", rainbow(theme, 0)}, {"define", keyword}, {" (", rainbow(theme, 1)}, {"fact", function},
         {" n", variable}, {")", rainbow(theme, 1)}},
        {{"  (", rainbow(theme, 1)}, {"if", keyword}, {" (", rainbow(theme, 2)}, {"zero?", function},
         {" n", variable}, {") ", rainbow(theme, 2)}, {"1", number}},
        {{"      (", rainbow(theme, 2)}, {"*", theme.syntax_operator.color}, {" n ", variable},
         {"\u2026", theme.text_muted}, {"))", rainbow(theme, 1)}},
        {{"; ", theme.syntax_comment.color}, {"\"done\"", theme.syntax_string.color}},
    }};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        gui::LayoutJob job;
        job.wrap = gui::TextWrapping{};
        for (const Token& t : lines[i]) job.append(t.text, mono(10.5f, t.color));
        const gui::Galley g = gui::layout(job);
        // Lines sit 15 apart from an inset of 10, so the four start at 10, 25, 40 and 55 below the
        // top.
        p.text(ImVec2(r.x + 10, r.y + 10 + 15 * static_cast<float>(i)), g, plain, gui::kMonospace);
    }
}

// ---------------------------------------------------------------------------
// theme_preview
// ---------------------------------------------------------------------------

float preview_line_height(float f) { return std::round(f * 1.6f); }

void theme_preview(const Theme& theme, const Settings& settings, float f, float right_gap) {
    if (!std::isfinite(f) || f <= 0) f = 16;  // a hand-edited settings file
    const UiColors ui = UiColors::from_theme(theme);
    // At size 16 a line is 25.6 rounded to 26, and the box below becomes 4 × 26 + 24 = 128 high.
    const float h = preview_line_height(f);
    gui::LayoutJob m;
    m.append("M", mono(f, theme.text));
    // The width of one character cell. The font is monospaced, so a column number times c gives an
    // x offset for the levels, the text and the caret alike.
    const float c = gui::layout(m).width;

    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The inner max ignores a negative gap; the outer one keeps the width at zero when the gap
    // exceeds the space left.
    const float width = std::max(ImGui::GetContentRegionAvail().x - std::max(right_gap, 0.0f), 0.0f);
    ImGui::Dummy(ImVec2(width, 4 * h + 24));
    const ImVec4 R(min.x, min.y, min.x + width, min.y + 4 * h + 24);
    if (gui::noting_places()) gui::note_place("settings-preview", ImVec2(R.x, R.y), ImVec2(R.z, R.w));

    ImDrawList* list = ImGui::GetWindowDrawList();
    gui::Painter p(list, list->_ClipRectStack.back());
    p.fill_rect(R, theme.editor_background, 10);
    p.stroke_rect_inside(R, ui.separator, 10, 1);
    // Inset by one so that long code stops short of the border, and cut with the current clip so
    // that a preview scrolled partly out of view does not paint outside its window.
    p.push_clip(intersect(ImVec4(R.x + 1, R.y + 1, R.z - 1, R.w - 1), p.clip()));

    const float x0 = R.x + 18, y0 = R.y + 12;
    const Color bracket = theme.syntax_punctuation_bracket.color;
    // With rainbow brackets off, the depth is ignored and brackets, highlight bands and rainbow
    // guides share the theme's single bracket colour.
    auto depth_color = [&](std::size_t d) { return settings.rainbow_brackets ? rainbow(theme, d) : bracket; };

    struct Line {
        int indent;
        std::string_view text;
    };
    // The indent is in columns and is left out of the text. The 12 puts the third line under the
    // bracket that opens "([acc" on the second: 2 columns of indent plus the 10 characters of
    // "(for/fold ".
    static constexpr std::array<Line, 4> kLines = {{
        {0, "(define (sum-squares lst)"},
        {2, "(for/fold ([acc 0])"},
        {12, "([x (in-list lst)])"},
        {4, "(+ acc (* x x))))"},
    }};
    struct Level {
        int start;
        std::size_t depth;
    };

    // Indentation levels of lines 1 to 3.
    for (std::size_t i = 1; i < kLines.size(); ++i) {
        // Column 0 belongs to the define form at depth 0. The last two lines also lie inside the
        // for/fold form, which starts at column 2 with depth 1.
        std::vector<Level> levels = {{0, 0}};
        if (i >= 2) levels.push_back({2, 1});
        const float top = y0 + static_cast<float>(i) * h;
        for (std::size_t k = 0; k < levels.size(); ++k) {
            const Level& lv = levels[k];
            const Color depth = depth_color(lv.depth);
            switch (settings.indent_style) {
                case IndentStyle::Highlights: {
                    // A band runs to the start of the next level, and the last one to the line's
                    // own text: the third line gets columns 0 to 2 and 2 to 12, the fourth 0 to 2
                    // and 2 to 4.
                    const int end = k + 1 < levels.size() ? levels[k + 1].start : kLines[i].indent;
                    p.fill_rect(ImVec4(x0 + static_cast<float>(lv.start) * c, top, x0 + static_cast<float>(end) * c,
                                       top + h),
                                color_with_alpha(depth, theme.is_dark ? 40 : 46));
                    break;
                }
                case IndentStyle::Lines: {
                    // Rounding and then adding a half centres the 1-px guide on a pixel column
                    // instead of spreading it over two.
                    const float x = std::round(x0 + static_cast<float>(lv.start) * c) + 0.5f;
                    const Color guide = settings.rainbow_indent_guides ? color_with_alpha(depth, 110)
                                                                       : theme.editor_indent_guide;
                    p.line(ImVec2(x, top), ImVec2(x, top + h), guide, 1);
                    break;
                }
                case IndentStyle::Off: break;
            }
        }
    }

    // The text, one section per character, brackets by their running depth.
    const Color plain = theme.syntax_color(editor::HighlightClass{}, 0).color;
    const Color variable = theme.syntax_variable.color;
    // Carried from line to line, since the form spans all four: depth is 1 after the first line, 2
    // after the second and third, and 0 at the end.
    int d = 0;
    for (std::size_t i = 0; i < kLines.size(); ++i) {
        gui::LayoutJob job;
        for (char ch : kLines[i].text) {
            Color color = variable;
            if (ch == '(' || ch == '[') {
                // An opening bracket takes its colour before the count rises and a closing one
                // after it falls, so a pair matches: "(sum-squares" opens at 1 and its ")" returns
                // to 1. The max keeps a negative count from becoming a huge std::size_t.
                color = depth_color(static_cast<std::size_t>(std::max(d, 0)));
                ++d;
            } else if (ch == ')' || ch == ']') {
                --d;
                color = depth_color(static_cast<std::size_t>(std::max(d, 0)));
            }
            job.append(std::string_view(&ch, 1), mono(f, color));
        }
        const gui::Galley g = gui::layout(job);
        const float top = y0 + static_cast<float>(i) * h;
        p.text(ImVec2(x0 + static_cast<float>(kLines[i].indent) * c, top + (h - g.height) / 2), g, plain,
               gui::kMonospace);
    }

    // The caret on line 3, after "(+ acc".
    Color k = theme.cursor;
    // A colour that does not parse leaves the theme's cursor colour in place.
    if (settings.cursor_color)
        if (auto parsed = parse_hex_color(*settings.cursor_color)) k = *parsed;
    // std::clamp would pass a NaN through, so finiteness is tested first.
    const float w = std::isfinite(settings.cursor_width) ? std::clamp(settings.cursor_width, 1.0f, 8.0f) : 1.0f;
    // Column 10 is the indent of 4 plus the 6 characters of "(+ acc".
    const float x = x0 + 10 * c, t = y0 + 3 * h;
    switch (settings.cursor_shape) {
        case CursorShape::Bar: p.fill_rect(ImVec4(x - w / 2, t + 3, x + w / 2, t + h - 3), k, 1); break;
        // The block covers a whole cell and ignores the width. It is painted after the text, so it
        // is made translucent to keep a character beneath it readable.
        case CursorShape::Block: p.fill_rect(ImVec4(x, t + 2, x + c, t + h - 2), color_with_alpha(k, 200), 2); break;
        case CursorShape::Underline: p.fill_rect(ImVec4(x, t + h - 2 - w, x + c, t + h - 2), k, 0); break;
    }
}

}  // namespace vandrel
