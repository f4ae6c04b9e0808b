/*
 * Draws the narration of one step from top to bottom in a scrolling child window. A running y
 * starts at the top of the content and moves down by the height of the row or box just drawn, so
 * the blocks must be drawn in reading order. Segments become looks in segment_look, and FlowRow
 * measures, wraps and paints them, handing back screen rectangles for hit tests. No state is kept
 * between frames: hover and clicks go out in PaneOutput, and the caller passes their effect back
 * in through the palette and the input.
 */
#include "visualizer/explain_pane.h"
#include "platform/utf8_text.h"

#include <algorithm>

#include "gui/fonts.h"
#include "gui/interact.h"
#include "visualizer/chips.h"
#include "visualizer/value_text.h"

namespace vandrel {

namespace {

constexpr std::size_t kCodeChipMax = 80;
constexpr std::size_t kTooltipMax = 90;

Color track_colour(const ExplainPalette& p) { return p.ui.hover_fill; }  // UiColors entry 3
Color magenta(const Theme& theme) { return theme.terminal_ansi[5]; }

// Lays text out without painting it. The infinite default width matters to FlowRow, which measures
// unwrapped pieces and decides the row breaks itself.
gui::Galley one_look(const SegmentLook& look, float max_width = std::numeric_limits<float>::infinity()) {
    gui::TextWrapping wrap;
    wrap.max_width = max_width;
    return gui::layout_text(look.text, gui::plain_format(gui::FontId{look.family, look.size}, look.color), wrap, false);
}

// ▸ (closed) or ▾ (open) in a `side` square whose left middle is `at`.
void disclosure_triangle(gui::Painter& p, ImVec2 at, float side, bool open, Color c) {
    // The offsets keep both shapes within the square's width. With side 7.5, h is 3.75: the open
    // triangle runs from 2.25 above the middle to a tip 2.625 below it, and the closed one starts
    // 1.125 in and has its tip at 7.125.
    const float h = side / 2;
    if (open)
        p.fill_triangle(ImVec2(at.x, at.y - h * 0.6f), ImVec2(at.x + side, at.y - h * 0.6f),
                        ImVec2(at.x + h, at.y + h * 0.7f), c);
    else
        p.fill_triangle(ImVec2(at.x + h * 0.3f, at.y - h), ImVec2(at.x + h * 0.3f, at.y + h),
                        ImVec2(at.x + h * 0.3f + side * 0.8f, at.y), c);
}

}  // namespace

// Needs a non-null theme in the palette. The given colour reaches plain text alone; names, chips
// and answers take theirs from the theme.
SegmentLook segment_look(const ExplainPalette& p, const ExplainSegment& seg, float size, Color colour) {
    const Theme& th = *p.theme;
    const std::string mono(gui::kMonospace);
    using K = ExplainSegment::Kind;
    switch (seg.kind) {
        case K::Text: return {seg.text, std::string(gui::kProportional), size, colour, {}};
        case K::Name: return {seg.text, "medium", size, th.syntax_variable.color, {}};
        // Chips carry a blank on both sides inside their text, so the measured width, and with it
        // the background, includes the padding. They are set one point smaller than the text
        // around them.
        case K::Code: return {" " + seg.text + " ", mono, size - 1, th.text, track_colour(p)};
        case K::Work: return {" " + seg.text + " ", mono, size - 1, th.text, color_with_alpha(magenta(th), 56)};
        case K::Value:
            return {" " + seg.text + " ", mono, size - 1, th.text, color_with_alpha(visualizer_accent_color(th), 40)};
        case K::Object: {
            Color c = visualizer_accent_color(th);
            // An object without an entry in the map, or a palette without a map, falls back to the
            // accent colour.
            if (p.object_colors) {
                auto it = p.object_colors->find(seg.object_id);
                if (it != p.object_colors->end()) c = it->second;
            }
            // An empty optional equals no id, so nothing is hot while nothing is hovered. Hover on
            // the canvas or in the pane doubles the background alpha from 55 to 110.
            const bool hot = p.canvas_hover == seg.object_id || p.explain_hover == seg.object_id;
            return {" " + seg.text + " ", mono, size - 1, th.text, color_with_alpha(c, hot ? 110 : 55)};
        }
        case K::Answer:
            return {seg.answer ? "Yes" : "No", "semibold", size, seg.answer ? success_color(th) : th.error, {}};
    }
    return {seg.text, std::string(gui::kProportional), size, colour, {}};
}

// A null step gives an empty kind, which falls through to DONE just as an unknown kind does.
std::pair<std::string, Color> step_badge(const Theme& th, const VizStep* step) {
    const std::string kind = step ? step->kind : "";
    if (kind == "call") return {"CALL", th.syntax_function.color};
    if (kind == "return") return {"RETURN", success_color(th)};
    if (kind == "define") return {"DEFINE", th.syntax_variable.color};
    if (kind == "question") return {"QUESTION", th.syntax_keyword.color};
    if (kind == "set") return {"SET!", th.warning};
    return {"DONE", th.text_muted};
}

std::string code_chip_text(std::string_view code) {
    // ellipsize gives exactly max characters; the chip keeps 79 and "…" past 80.
    const std::u32string chars = utf8::decode_lossy(code);
    // The limit counts decoded characters, not bytes: 80 Greek letters take 160 bytes and still
    // stay whole.
    if (chars.size() <= kCodeChipMax) return std::string(code);
    return ellipsize(code, kCodeChipMax);
}

ImVec4 FlowRow::place(const gui::Galley& g, const SegmentLook& look) {
    // The x_ > 0 test keeps an item wider than the row on the row it starts, where wrapping would
    // only leave an empty row above it. With a width of 100, an item of 40 at x 70 would end at
    // 110, so it moves to the next row.
    if (x_ > 0 && x_ + g.width > max_width_) {
        y_ += row_height_ + gap_y_;
        x_ = 0;
        row_height_ = 0;
    }
    const ImVec4 r(origin_.x + x_, origin_.y + y_, origin_.x + x_ + g.width, origin_.y + y_ + g.height);
    if (look.background.a > 0) painter_->fill_rect(r, look.background, 3);
    painter_->text(ImVec2(r.x, r.y), g, look.color, look.family);
    x_ += g.width;
    // Items share the row's top edge, and the tallest one so far sets how far the next row drops.
    row_height_ = std::max(row_height_, g.height);
    return r;
}

std::vector<ImVec4> FlowRow::add(const SegmentLook& look, bool atomic) {
    std::vector<ImVec4> rects;
    // An atomic look gives exactly one rectangle even when its text is empty; the word path gives
    // none for empty text.
    if (atomic) {
        rects.push_back(place(one_look(look), look));
        return rects;
    }
    // Words with the blanks after them, so a row breaks only at a blank.
    std::size_t start = 0;
    while (start < look.text.size()) {
        std::size_t end = look.text.find(' ', start);
        // First finds the end of the word, then skips its blanks: "a  bc" splits into "a  " and
        // "bc". Leading blanks become a piece of their own. The end lies past the start each time,
        // so the loop finishes.
        end = end == std::string::npos ? look.text.size() : look.text.find_first_not_of(' ', end);
        if (end == std::string::npos) end = look.text.size();
        SegmentLook word = look;
        word.text = look.text.substr(start, end - start);
        rects.push_back(place(one_look(word), word));
        start = end;
    }
    return rects;
}

PaneOutput show_explanation_pane(const ExplainPalette& palette, const PaneInput& in, ImVec4 area) {
    PaneOutput out;
    const Theme& th = *palette.theme;
    ImGui::SetCursorScreenPos(ImVec2(area.x, area.y));
    // ImGui reads a zero or negative child size as a share of the remaining space, so a collapsed
    // area is held at 1 point.
    ImGui::BeginChild("viz-explain", ImVec2(std::max(area.z - area.x, 1.0f), std::max(area.w - area.y, 1.0f)), false);
    const float W = ImGui::GetContentRegionAvail().x;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The cursor position already includes the scroll offset, so what is painted relative to it
    // moves with the scrolling.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    float y = top.y;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // False when another window covers the pane, which keeps chips beneath it from reacting to the
    // pointer.
    const bool window_hovered = ImGui::IsWindowHovered();
    {
        gui::Painter painter(list, list->_ClipRectStack.back());
        auto segments = [&](const ExplainLine& line, FlowRow& row, float size, Color colour) {
            for (const ExplainSegment& seg : line) {
                const SegmentLook look = segment_look(palette, seg, size, colour);
                // Plain text may break between words; names, chips and answers move to the next
                // row whole.
                const bool atomic = seg.kind != ExplainSegment::Kind::Text;
                for (const ImVec4& r : row.add(look, atomic)) {
                    const bool over = window_hovered && mouse.x >= r.x && mouse.x <= r.z && mouse.y >= r.y && mouse.y <= r.w;
                    if (!over || seg.kind != ExplainSegment::Kind::Object) continue;
                    out.hovered = seg.object_id;
                    gui::begin_tooltip_below(ImVec2(r.x, r.y), ImVec2(r.z, r.w));
                    ImGui::PushStyleColor(ImGuiCol_Text, ImColor(to_straight_u32(th.text)).Value);
                    ImGui::TextUnformatted(value_racket_text(*palette.recording, VizRef{VizRef::Object{seg.object_id}},
                                                             palette.step, kTooltipMax)
                                               .c_str());
                    ImGui::PopStyleColor();
                    ImGui::EndTooltip();
                }
            }
        };
        // Without an explanation the narration is skipped, but the output block below can still be
        // drawn.
        if (in.explanation) {
            const StepExplanation& e = *in.explanation;
            // The infinite width keeps the badge and the code chip on one line however narrow the
            // pane is.
            FlowRow header(painter, ImVec2(top.x, y), std::numeric_limits<float>::infinity(), 0);
            const auto [label, colour] = step_badge(th, in.step);
            header.add({label, "semibold", 10.5f, colour, {}}, true);
            if (!e.code.empty())
                header.add({" " + code_chip_text(e.code) + " ", std::string(gui::kMonospace), 12.5f, th.text_muted,
                            track_colour(palette)},
                           true);
            y += header.height() + 6;

            FlowRow title(painter, ImVec2(top.x, y), W - 8, 4);
            segments(e.title, title, 15, th.text);
            if (in.truncated_end)
                title.add({"  (recording stopped after " + std::to_string(in.max_steps) + " steps)",
                           std::string(gui::kProportional), 13, th.text_muted, {}},
                          false);
            y += title.height() + 4;
            for (const ExplainLine& line : e.lines) {
                FlowRow row(painter, ImVec2(top.x, y), W - 8, 3);
                segments(line, row, 13.5f, th.text_muted);
                y += row.height() + 3;
            }
            if (!e.work.empty()) {
                y += 4;
                // The disclosure triangle is painted: the fonts have no ▸ or ▾.
                constexpr float kSize = 12.5f, kTriangle = kSize * 0.6f, kGap = kSize * 0.35f;
                const std::string text = "Show the work (" + std::to_string(e.work.size()) + ")";
                FlowRow row(painter, ImVec2(top.x + kTriangle + kGap, y), std::numeric_limits<float>::infinity(), 0);
                const Color accent = visualizer_accent_color(th);
                // front() is valid because an atomic add returns one rectangle.
                ImVec4 r = row.add({text, "medium", kSize, accent, {}}, true).front();
                disclosure_triangle(painter, ImVec2(top.x, (r.y + r.w) / 2), kTriangle, in.show_work, accent);
                // Widens the hit area to the left so that the triangle can be clicked as well as
                // the label.
                r.x = top.x;
                ImGui::SetCursorScreenPos(ImVec2(r.x, r.y));
                // ImGui asserts on a zero-sized invisible button, hence the minimum of 1. The
                // hover and click queries below refer to the last item, so no other item may come
                // in between.
                ImGui::InvisibleButton("show-work", ImVec2(std::max(r.z - r.x, 1.0f), std::max(r.w - r.y, 1.0f)));
                if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                // The click is just reported. This frame still follows in.show_work, and the list
                // opens or closes once the caller passes the changed flag.
                out.work_clicked = ImGui::IsItemClicked();
                y += row.height() + 3;
                if (in.show_work)
                    for (const ExplainLine& line : e.work) {
                        FlowRow w(painter, ImVec2(top.x, y), W - 8, 3);
                        w.add({" \xE2\x80\xA2  ", std::string(gui::kProportional), 13, magenta(th), {}}, true);
                        segments(line, w, 13, th.text_muted);
                        y += w.height() + 3;
                    }
            }
        }
        if (in.has_output) {
            y += 8;
            FlowRow label(painter, ImVec2(top.x, y), std::numeric_limits<float>::infinity(), 0);
            label.add({"OUTPUT SO FAR", "semibold", 10.5f, th.text_placeholder, {}}, true);
            y += label.height() + 4;
            const SegmentLook look{in.output, std::string(gui::kMonospace), 12.5f, th.text, {}};
            gui::TextWrapping wrap;
            // Leaves 10 points of padding on both sides of the text within a box of width W.
            wrap.max_width = std::max(W - 20, 1.0f);
            const gui::Galley g =
                gui::layout_text(look.text, gui::plain_format(gui::FontId{look.family, look.size}, look.color), wrap);
            // Empty output still gets a box one font size high plus 12 points of padding.
            const float h = std::max(g.height, look.size);
            painter.fill_rect(ImVec4(top.x, y, top.x + W, y + h + 12),
                              mix_colors(palette.ui.base_fill, rgb(0, 0, 0), 0.25f), 6);
            painter.text(ImVec2(top.x + 10, y + 6), g, th.text, gui::kMonospace);
            y += h + 12;
        }
    }
    // Painting through the draw list does not advance ImGui's layout, and the button above has
    // moved the cursor. Going back to the top and placing a dummy of the full height tells the
    // child how far it can scroll.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(std::max(W, 1.0f), std::max(y - top.y, 1.0f)));
    ImGui::EndChild();
    return out;
}

}  // namespace vandrel
