// The overlays over the text that follow the scroll position and the
// pointer: the sticky header, the hover hints and popup, and the input
// method's caret area. Their geometry comes from editor/overlays.h.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/overlays.h"
#include "editor/vim/ex.h"
#include "editor_view/painters.h"
#include "editor_view/view.h"
#include "editor_view/view_decorations.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "gui/places.h"
#include "gui/shapes.h"
#include "gui/visuals.h"
#include "gui/text_layout.h"

namespace vandrel::editor_view {

namespace {

// State kept in the Editor carries the work from one frame to the next. A click on the strip
// stores a char position that serve_sticky_jump later turns into a caret and a scroll target.
// paint_hover clears its results, checks that the pointer may hover at all, finds the token, draws
// the immediate hints, and reaches the popup once the rest delay is over. The popup records its
// measured size under a content key, and the next frame with the same key uses that size to place
// it. Geometry goes through pos_x and row_top, so the overlays line up with the scrolled text.
editor::TokenView tokens_of(const Editor& e) {
    const auto& t = e.buffer.tokens;
    return t ? editor::TokenView(*t) : editor::TokenView();
}

editor::PointF point_of(Vec2 v) { return {v.x, v.y}; }
ImVec2 im(editor::PointF p) { return ImVec2(p.x, p.y); }

// Screen x of char position `pos` on its line, the end clipped to the line.
float pos_x(const Editor& e, std::uint64_t line, std::uint64_t pos) {
    // Both ends are bounded, so the unsigned subtraction below cannot wrap. For a line starting at
    // char 100 with 20 chars, pos 125 is clipped to 120 and gives column 20, while pos 95 gives
    // column 0.
    const std::uint64_t start = e.buffer.line_to_char(LineIndex(line)).value;
    const std::uint64_t clipped = std::min(pos, start + e.buffer.line_len(LineIndex(line)).value);
    return e.column_x(line, clipped - std::min(clipped, start));
}

}  // namespace

std::optional<editor::StickyForm> current_sticky_form(const Editor& e) {
    const auto [first, last] = e.visible_lines(e.metrics);
    (void)last;
    return editor::sticky_form(e.buffer, tokens_of(e), first, e.scroll.y > 0);
}

// Returns whether the strip holds the pointer. Without a sticky form no item is submitted and the
// result is false, leaving the pointer to the text.
bool sticky_header_input(Editor& e, Rect area) {
    const std::optional<editor::StickyForm> form = current_sticky_form(e);
    if (!form) return false;
    // Submitted before the text area, so a click here never reaches the text.
    ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
    // ImGui asserts on a zero-sized invisible button, so the width is kept at 1 or more in a very
    // narrow area. The 12 taken off the right and the 2 added to the row height match the strip
    // drawn by paint_sticky_header; change them together.
    ImGui::InvisibleButton("sticky", ImVec2(std::max(area.max.x - area.min.x - 12, 1.0f), e.row_height + 2),
                           ImGuiButtonFlags_MouseButtonLeft);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) e.sticky_jump = form->open;
    // The active test keeps the result true while the button is held, even after the pointer has
    // left the strip, so a press begun here does not turn into a text drag.
    return ImGui::IsItemHovered() || ImGui::IsItemActive();
}

void serve_sticky_jump(Editor& e) {
    if (!e.sticky_jump) return;
    // The target was stored in an earlier frame and the buffer may have become shorter since, so
    // it is clamped to the end.
    const CharPos pos = std::min(CharPos{*e.sticky_jump}, e.buffer.end_pos());
    // Cleared once read, so one click moves the caret once and later scrolling is not overridden.
    e.sticky_jump.reset();
    e.buffer.set_selections(editor::SelectionSet::single(pos, pos));
    e.scroll_to_line = e.buffer.char_to_line(pos).value;
}

void paint_sticky_header(Editor& e, const PaintFrame& f) {
    const std::optional<editor::StickyForm> form =
        editor::sticky_form(e.buffer, tokens_of(e), f.model.visible.first, e.scroll.y > 0);
    // Written on every call, also when there is no form, so a line from an earlier frame does not
    // linger.
    e.sticky_line = form ? std::optional<std::uint64_t>(form->line) : std::nullopt;
    if (!form) return;
    const Theme& theme = f.params.colors;
    const UiColors ui = UiColors::from_theme(theme);
    const float rh = e.row_height;
    const ImVec2 p0(f.area.min.x, f.area.min.y);
    const ImVec2 p1(f.area.max.x - 12, f.area.min.y + rh + 2);
    f.dl->AddRectFilled(p0, p1, paint_color(theme.editor_background));
    const float y1 = p1.y;
    f.dl->AddLine(ImVec2(p0.x, y1), ImVec2(p1.x, y1), paint_color(ui.separator), 1);
    // The shadow is one line per alpha, stacked downwards from just under the separator; the
    // number of alphas sets its height.
    const auto alphas = editor::sticky_shadow_alphas(theme.is_dark);
    for (std::size_t i = 0; i < alphas.size(); ++i) {
        const float y = y1 + 1 + static_cast<float>(i);
        f.dl->AddLine(ImVec2(p0.x, y), ImVec2(p1.x, y), IM_COL32(0, 0, 0, alphas[i]), 1);
    }
    // The row as the text paints it: the same layout, mismatches included.
    LaidOutRow fresh;
    // Points either into the row cache or at `fresh`, which is declared outside the branch so that
    // it outlives it.
    const LaidOutRow* row = nullptr;
    // A cached entry without a galley counts as a miss and is laid out here.
    if (auto it = e.row_cache.find(form->line); it != e.row_cache.end() && it->second.galley) {
        row = &it->second;
    } else {
        // Only the sticky line's start shows; a long line is cut to its first columns.
        fresh = lay_out_row(line_layout_job(e, form->line, f.params, tokens_of(e), 0, kLongLineChars), f.font_size);
        row = &fresh;
    }
    // The header's text is clipped at the gutter like the text below it, so
    // a view scrolled sideways keeps the line number readable.
    f.dl->PushClipRect(ImVec2(std::clamp(f.text_left, p0.x, std::max(p0.x, p1.x)), p0.y), p1, true);
    // The x follows the horizontal scroll as the text does, while the y is fixed to the strip. A
    // 20 high row in a 24 high strip row starts at 2 + 1 = 3 below the top.
    if (row->galley)
        gui::paint_galley(f.dl,
                          ImVec2(static_cast<float>(static_cast<double>(e.text_origin.x) - e.scroll.x + row->x0),
                                 p0.y + (rh - row->height) / 2 + 1),
                          *row->galley,
                          theme.editor_foreground);
    f.dl->PopClipRect();
    // The number lies left of the text's clip, so the text clip is popped first and the whole
    // strip becomes the clip.
    f.dl->PushClipRect(p0, p1, true);
    if (f.params.settings.show_line_numbers && !f.params.repl) {
        const float number_size = 0.86f * f.font_size;
        ImFont* font = editor_font(number_size);
        // Room for the 20 digits of the largest 64-bit number and its terminator.
        char text[32];
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(form->line + 1));
        const ImVec2 ts = font->CalcTextSizeA(number_size, FLT_MAX, 0, text);
        // Right-aligned: the measured width is subtracted, so numbers of different lengths end at
        // the same x.
        f.dl->AddText(font, number_size, ImVec2(e.metrics.gutter_right - 14 - ts.x, p0.y + rh / 2 + 1 - ts.y / 2),
                      paint_color(theme.editor_line_number), text);
    }
    f.dl->PopClipRect();
}

namespace {

// The popup under the hovered token: documentation box first, then the
// texts, each in its colour. Not interactive; its frame, stroke and shadow
// are painted behind the content once the content's size is known.
// Placed within the window: below the line when there is room, else above
// it. Its size is known once it has been laid out, so a popup with new
// content is laid out out of sight in its first frame and shown from the
// next.
void paint_hover_popup(Editor& e, const PaintFrame& f, ImVec2 below, float above_bottom, std::string key,
                       const std::vector<editor::HoverText>& texts, const std::vector<std::string>* docs) {
    const Theme& theme = f.params.colors;
    const UiColors ui = UiColors::from_theme(theme);
    const gui::WidgetStyle& style = gui::widget_style();
    constexpr float kMaxWidth = 560, kPadX = 12, kPadY = 9, kMargin = 4;
    // The stored size counts only for the same key. Any change to the content makes this false for
    // one frame and sends the popup through the off-screen layout again.
    const bool measured = e.hover_measured && e.hover_measured->first == key;
    if (measured) {
        const ImGuiViewport* view = ImGui::GetMainViewport();
        const editor::BoxF bounds{view->Pos.x + kMargin, view->Pos.y + kMargin, view->Pos.x + view->Size.x - kMargin,
                                  view->Pos.y + view->Size.y - kMargin};
        const editor::PointF at = editor::popup_origin({below.x, below.y}, above_bottom, e.hover_measured->second, bounds);
        ImGui::SetNextWindowPos(ImVec2(at.x, at.y));
    } else {
        ImGui::SetNextWindowPos(ImVec2(-100000, -100000));
        // With a still pointer nothing else may cause another frame, and the popup would stay
        // off-screen.
        f.ctx.request_repaint();
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPadX, kPadY));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // Without inputs the window cannot take the hover from the token beneath it, which would make
    // the popup flicker. The automatic resize fits it to its content.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    char name[48];
    // The part after ## serves as the ID and is not displayed; the editor's id keeps the popups of
    // several panes apart.
    std::snprintf(name, sizeof name, "##hover-%u", e.id);
    if (ImGui::Begin(name, nullptr, flags)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Draw commands are split into channels because the boxes behind the text can be sized
        // only after the text is laid out. Merging puts the channels in ascending order, whatever
        // order they were filled in.
        ImDrawListSplitter layers;
        layers.Split(dl, 3);  // 0 frame and shadow, 1 documentation box, 2 content
        layers.SetCurrentChannel(dl, 2);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // The wrap position is window-local, hence the local cursor position rather than the
        // screen position.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kMaxWidth);
        // The outer group makes all the content one item, whose rectangle gives the full extent
        // after EndGroup.
        ImGui::BeginGroup();
        if (docs) {
            const float size = std::round(0.8f * f.font_size);
            ImFont* font = editor_font(size);
            const ImVec2 top = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(ImVec2(top.x + 10, top.y + 7));
            ImGui::BeginGroup();
            ImGui::PushStyleColor(ImGuiCol_Text, paint_color(theme.text));
            for (const std::string& l : *docs) {
                if (font) ImGui::PushFont(font);
                ImGui::TextUnformatted(l.c_str());
                if (font) ImGui::PopFont();
            }
            ImGui::PopStyleColor();
            ImGui::EndGroup();
            const ImVec2 bottom = ImGui::GetItemRectMax();
            layers.SetCurrentChannel(dl, 1);
            dl->AddRectFilled(top, ImVec2(bottom.x + 10, bottom.y + 7),
                              paint_color(mix_colors(ui.popup_fill, theme.text_accent, 0.08f)), 6);
            layers.SetCurrentChannel(dl, 2);
            ImGui::SetCursorScreenPos(ImVec2(top.x, bottom.y + 7));
            // Extends the outer group to the right edge of the documentation box, padding
            // included. With top.x at 100 and text ending at 300, the dummy is 210 wide. The extra
            // height separates the box from the texts, if there are any.
            ImGui::Dummy(ImVec2(bottom.x + 10 - top.x, texts.empty() ? 0 : 6));
        }
        ImFont* label = nullptr;
        if (gui::FontSystem* fonts = gui::current_fonts()) label = fonts->font(gui::kProportional, 13.5f);
        for (const editor::HoverText& t : texts) {
            const Color c = t.kind == editor::HoverTextKind::Error     ? theme.error
                            : t.kind == editor::HoverTextKind::Warning ? theme.warning
                                                               : theme.text_muted;
            if (label) ImGui::PushFont(label);
            ImGui::PushStyleColor(ImGuiCol_Text, paint_color(c));
            // The message is passed as an argument, so a percent sign in it is not read as a
            // format.
            ImGui::TextWrapped("%s", t.text.c_str());
            ImGui::PopStyleColor();
            if (label) ImGui::PopFont();
        }
        ImGui::EndGroup();
        ImGui::PopTextWrapPos();
        const ImVec2 end = ImGui::GetItemRectMax();
        // The frame is the content grown by the padding: 200 by 40 of content makes a box of 224
        // by 58. As the window padding has the same values, the box starts at the window's
        // position.
        const ImVec4 box(origin.x - kPadX, origin.y - kPadY, end.x + kPadX, end.y + kPadY);
        layers.SetCurrentChannel(dl, 0);
        {
            gui::Painter p(dl, ImVec4(-1e9f, -1e9f, 1e9f, 1e9f));
            const gui::Shadow& sh = style.popup_shadow;
            p.box_shadow(box, 8, ImVec2(sh.offset_x, sh.offset_y), sh.blur, sh.spread, sh.color);
            p.fill_rect(box, ui.popup_fill, 8);
            if (style.window_border_width > 0)
                p.stroke_rect_inside(box, style.window_border, 8, style.window_border_width);
        }
        layers.Merge(dl);
        // Stored on every laid-out frame, so the size stays current. The key is moved from here
        // and must not be read afterwards.
        e.hover_measured = std::pair<std::string, editor::PointF>{std::move(key), {box.z - box.x, box.w - box.y}};
        // The off-screen pass records no box, so hover_box describes only a popup that has been
        // placed.
        if (measured) {
            e.hover_box = editor::BoxF{box.x, box.y, box.z, box.w};
            gui::note_place("hover-box", ImVec2(box.x, box.y), ImVec2(box.z, box.w));
        }
    }
    // ImGui requires End whatever Begin returned, so it stands outside the branch.
    ImGui::End();
    ImGui::PopStyleVar(2);
}

}  // namespace

// The results of the last frame are cleared first, so each early return leaves no stale popup,
// box, underline or arrow count behind.
void paint_hover(Editor& e, const PaintFrame& f, const PointerFacts& pointer, bool hovered, const StripState& strip) {
    e.hover_popup.clear();
    e.hover_box.reset();
    e.definition_underline.reset();
    e.arrows_drawn = 0;
    // An open vim command line or a non-empty list of leader hints suppresses hovering.
    const bool vim_busy = e.vim && (e.vim->command_line || [&] {
                              const auto hints = editor::vim_leader_hints(*e.vim);
                              return hints && !hints->second.empty();
                          }());
    const bool gate = !vim_busy && hovered && pointer.pointer && !strip.took_pointer && !e.dragging &&
                      !pointer.dragged && pointer.pointer->x >= e.text_origin.x &&
                      pointer.pointer->x <= e.rect.max.x - 12;
    if (!gate) {
        // Forgetting the rest makes the delay start anew when the pointer comes back.
        e.hover_rest.reset();
        return;
    }
    const Vec2 mouse = *pointer.pointer;
    const auto rest = editor::next_hover_rest(
        e.hover_rest ? std::optional<std::pair<editor::PointF, double>>({point_of(e.hover_rest->first), e.hover_rest->second})
                     : std::nullopt,
        point_of(mouse), f.now);
    e.hover_rest = std::pair<Vec2, double>{Vec2{rest.first.x, rest.first.y}, rest.second};

    // The token under the pointer, within a point of its drawn extent.
    const editor::TokenView tokens = tokens_of(e);
    std::optional<editor::HoveredToken> token;
    std::uint64_t line = 0;
    // The pointer rounds to the nearest boundary: just right of a token's
    // end, the token before it is the candidate.
    const std::uint64_t at = e.pointer_to_pos(mouse);
    std::optional<std::size_t> hit = editor::token_index_at(tokens, at);
    // For a token over 4..9 and a pointer rounded to 9, the lookup at 8 finds it and its end
    // equals 9, so it is taken. The test for a position above 0 keeps the unsigned subtraction
    // from wrapping.
    if (!hit && at > 0)
        if (auto before = editor::token_index_at(tokens, at - 1); before && tokens[*before].end.value == at) hit = before;
    if (auto i = hit) {
        const editor::Token& t = tokens[*i];
        line = e.buffer.char_to_line(CharPos(t.start)).value;
        // The rounded position alone is not enough, since a pointer far from the text still maps
        // to some char. The row and the drawn x extent must match too. The row compared is that of
        // the token's start, so a token spanning several lines is hovered only on its first.
        if (line == e.line_at_y(mouse.y) && editor::within_token_x(mouse.x, pos_x(e, line, t.start.value), pos_x(e, line, t.end.value)))
            token = editor::HoveredToken{t.start.value, t.end.value, t.kind};
    }
    const Theme& theme = f.params.colors;
    if (token && token->kind == editor::TokenKind::Symbol && pointer.command) {
        const float x0 = pos_x(e, line, token->start), x1 = pos_x(e, line, token->end);
        // Measured from the middle of the row: with a row height of 24 and a font size of 16 the
        // line lies 12 + 8.8 = 20.8 below the row's top.
        const float y = e.row_top(line) + e.row_height * 0.5f + f.font_size * 0.55f;
        f.dl->AddLine(ImVec2(x0, y), ImVec2(x1, y), paint_color(theme.text_accent), 1);
        e.definition_underline = std::pair<float, float>{x0, x1};
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (token && f.params.settings.show_binding_arrows && e.check_overlay) {
        // An arrow ends at the middle of its range, on the line where the range starts; pos_x
        // clips a range that runs on to later lines. A start beyond the buffer's end is looked up
        // on the last line.
        const auto end_point = [&](editor::CharSpan r) {
            const std::uint64_t l = e.buffer.char_to_line(std::min(r.start, e.buffer.end_pos())).value;
            return editor::PointF{(pos_x(e, l, r.start.value) + pos_x(e, l, r.end.value)) / 2, e.row_top(l) + e.row_height / 2};
        };
        for (const editor::BindingArrow& a : editor::arrows_touching(*e.check_overlay, token->start, token->end)) {
            const Color c = a.kind == editor::BindingArrow::Kind::Imported ? theme.syntax_keyword.color
                            : a.kind == editor::BindingArrow::Kind::Tail   ? theme.syntax_string.color
                                          : theme.text_accent;
            const ImU32 col = paint_color(c, 200);
            const editor::ArrowCurve k = editor::arrow_curve(end_point(a.from), end_point(a.to));
            f.dl->AddBezierCubic(im(k.p0), im(k.c0), im(k.c1), im(k.p1), col, 1.5f);
            f.dl->AddCircleFilled(im(k.p0), 3, col);
            f.dl->AddTriangleFilled(im(k.head[0]), im(k.head[1]), im(k.head[2]), col);
            ++e.arrows_drawn;
        }
    }
    // The underline and arrows above do not wait for the delay; everything below does. The timed
    // repaint is needed because a resting pointer produces no events to wake the frame.
    if (const auto wait = editor::hover_wait(rest.second, f.now)) {
        f.ctx.request_repaint_after(*wait);
        return;
    }
    if (!token) return;
    // Remembering the token's start sends one request per token instead of one in each frame the
    // pointer rests on it.
    if (token->kind == editor::TokenKind::Symbol && e.hover_requested != token->start) {
        e.hover_requested = token->start;
        e.push_request(EditorRequest{EditorRequest::Hover{token->start}});
    }
    std::vector<editor::HoverText> texts = editor::hover_texts(e.buffer, *token, e.problems,
                                               e.check_overlay ? &*e.check_overlay : nullptr, e.edit_pos);
    // Documentation is used only if its range starts at this token, so what was stored for another
    // token is not shown here.
    const bool docs = e.hover_info && e.hover_info->range.start == CharPos{token->start} && !e.hover_info->lines.empty();
    for (const editor::HoverText& t : texts)
        if (t.shade)
            paint_range(e, f, *t.shade,
                        paint_color(t.kind == editor::HoverTextKind::Error ? theme.error : theme.warning, 26));
    e.hover_popup = texts;
    if (texts.empty() && !docs) return;

    // What the popup shows: a change is laid out anew before it is placed.
    std::string key = std::to_string(token->start);
    if (docs)
        for (const std::string& l : e.hover_info->lines) key += "\n" + l;
    for (const editor::HoverText& t : texts) key += "\n" + std::to_string(static_cast<int>(t.kind)) + t.text;
    // The font size changes the layout, so a zoom must invalidate the measured size as new text
    // does.
    key += "\n" + std::to_string(f.font_size);
    // The popup gets two anchors, 4 below the row and 4 above it, and popup_origin picks the place
    // from them and the measured size.
    paint_hover_popup(e, f, ImVec2(pos_x(e, line, token->start), e.row_top(line) + e.row_height + 4),
                      e.row_top(line) - 4, std::move(key), texts, docs ? &e.hover_info->lines : nullptr);
}

void report_ime_area(const Editor& e, gui::Context& ctx, bool focused) {
    // An unfocused editor leaves the area alone, so it does not overwrite the one reported by the
    // focused editor.
    if (!focused) return;
    const editor::Buffer& b = e.buffer;
    const CharPos head = shown_primary_caret(e);
    const LineIndex line = b.char_to_line(head);
    const float x = e.column_x(line.value, (head - b.line_to_char(line)).value);
    const float y = e.row_top(line.value);
    // The rectangle is 2 wide and one row high, so the input method can keep its window clear of
    // the whole line.
    ctx.set_ime_area({x, y, x + 2, y + e.row_height});
}

CharPos shown_primary_caret(const Editor& e) {
    // visual_head is kept apart from the buffer, so it is clamped before callers look up its line.
    if (e.vim && editor::vim_is_visual(e.vim->mode)) return std::min(CharPos{e.vim->visual_head}, e.buffer.end_pos());
    return e.buffer.primary_selection().head;
}

}  // namespace vandrel::editor_view
