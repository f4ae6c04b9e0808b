// `Editor::show`: the per-frame order of work of an editor pane, and the
// painting layers drawn with ImGui (active line, bracket pair, occurrences,
// find matches, yank flash, selections, indent guides, text, carets, gutter).
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/sexp.h"
#include "editor_view/view.h"
#include "editor_view/view_decorations.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "gui/text_layout.h"

namespace vandrel::editor {

namespace {

ImU32 col(Color c) { return to_straight_u32(c); }
ImU32 col(Color c, std::uint8_t alpha) { return to_straight_u32(color_with_alpha(c, alpha)); }

std::uint8_t alpha_of(double a) { return static_cast<std::uint8_t>(to_count(std::trunc(std::clamp(a, 0.0, 255.0)), 255)); }

bool tracing() { return std::getenv("VANDREL_TRACE") != nullptr; }

ImFont* editor_font(float size) {
    if (gui::FontSystem* fonts = gui::current_fonts())
        if (ImFont* f = fonts->font(gui::kMonospace, size)) return f;
    return ImGui::GetFont();
}

// Advance of one char in `font` drawn at `size`.
float advance(ImFont* font, float size, char32_t c) {
    if (!gui::can_draw(font, c)) return gui::replacement_box_advance(size);
    return font->GetCharAdvance(static_cast<ImWchar>(c)) * size / font->FontSize;
}

// The toolkit's layout of one line: one section per run, image slots
// widened by letter spacing.
LaidOutRow lay_out(const LineJob& job, float size) {
    gui::LayoutJob lj;
    lj.break_on_newline = false;
    for (const TextRun& run : job.runs) {
        gui::TextFormat f;
        f.font = gui::FontId{std::string(gui::kMonospace), size};
        f.color = run.color;
        f.italic = run.italic;
        f.letter_spacing = run.extra_spacing;
        lj.append(std::string_view(run.text), f);
    }
    auto galley = std::make_shared<gui::Galley>(gui::layout(lj));
    LaidOutRow row;
    row.xs.reserve(galley->char_count + 1);
    for (std::uint32_t i = 0; i <= galley->char_count; ++i) row.xs.push_back(galley->x_of(i));
    row.height = galley->height;
    row.galley = std::move(galley);
    return row;
}

bool is_whitespace_char(char32_t c) { return is_unicode_whitespace(c); }

}  // namespace

EditorResponse Editor::show(gui::Context& ctx, Rect area, const EditorParams& params) {
    EditorResponse response;
    const Settings& settings = params.settings;
    const Theme& theme = params.colors;
    const bool repl = params.repl;
    const double now = ctx.time();
    const bool trace = tracing();
    const float font_size = std::isfinite(params.font_size) ? std::clamp(params.font_size, 1.0f, 256.0f) : 16.0f;

    // Measure, refresh, lay out the geometry, register the area.
    ImFont* font = editor_font(font_size);
    char_width = advance(font, font_size, U'M');
    row_height = row_height_for(font_size, settings.line_height);
    remap_decorations();
    ViewMetrics m = view_metrics(area, font_size, char_width, row_height, settings.show_line_numbers, repl,
                                 buffer.len_lines());
    rect = area;
    text_origin = m.origin;
    row_height = m.row_height;
    char_width = m.char_width;

    ImGui::PushID(static_cast<int>(id));
    const StripState strip = scrollbar_input(*this, area, m);
    ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
    const ImVec2 size(std::max(area.max.x - area.min.x, 1.0f), std::max(area.max.y - area.min.y, 1.0f));
    ImGui::InvisibleButton("area", size, ImGuiButtonFlags_MouseButtonLeft);
    response.hovered = ImGui::IsItemHovered();
    response.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    if (strip.took_pointer) response.hovered = response.clicked = false;  // the scrollbar has the pointer
    const bool drag_started = ImGui::IsItemActivated();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    PointerFacts pointer;
    {
        const ImGuiIO& io = ImGui::GetIO();
        const bool active = ImGui::IsItemActive();
        const float threshold = io.MouseDragThreshold;
        pointer.press_event = io.MouseClicked[0];
        pointer.held = active || (response.hovered && io.MouseDown[0]);
        if (io.MouseReleased[0] && response.hovered && io.MouseDragMaxDistanceSqr[0] < threshold * threshold) {
            pointer.clicked = true;
            pointer.release_click_count = std::clamp<int>(io.MouseClickedLastCount[0], 1, 3);
        }
        // A drag begins once the pointer moved past the threshold, so the press
        // itself never overrides a shift- or alt-placed selection.
        pointer.dragged = active && io.MouseDown[0] && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
        pointer.drag_stopped = ImGui::IsItemDeactivated();
        pointer.primary_down = io.MouseDown[0];
        if (ImGui::IsMousePosValid(&io.MousePos)) pointer.pointer = Vec2{io.MousePos.x, io.MousePos.y};
        const gui::Modifiers mods = ctx.input().modifiers;
        pointer.alt = mods.alt;
        pointer.shift = mods.shift;
        pointer.command = mods.command;
    }

    // Focus.
    gui::Focus& focus = ctx.focus();
    focus.interested(id);
    if (response.clicked || drag_started) focus.request(id);
    if (focus_request) {
        if (trace) std::fprintf(stderr, "focus requested: %u\n", id);
        focus.request(id);
        focus_request = false;
    }
    bool focused = focus.has(id);
    bool& was_focused = *ImGui::GetStateStorage()->GetBoolRef(ImGui::GetID("was-focused"), false);
    if (focused != was_focused) {
        if (trace) std::fprintf(stderr, "focus %u -> %s\n", id, focused ? "true" : "false");
        response.gained_focus = focused;
        was_focused = focused;
    }
    if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    if (trace)
        for (const gui::Event& e : ctx.input().events)
            if (e.kind == gui::EventKind::Text) {
                std::fprintf(stderr, "text event: editor %u focused=%s focus_request=%s mode=%s\n", id,
                             focused ? "true" : "false", focus_request ? "true" : "false", repl ? "Repl" : "Code");
                break;
            }

    // Snapshot.
    const SelectionSet before = buffer.selection_set();
    const std::uint64_t version_before = buffer.version;

    // Pointer input and the context menu.
    const PointerOutcome po = pointer_step(pointer, repl);
    if (po.repaint) ctx.request_repaint();
    if (!po.skip_menu && response.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("context");
    if (ImGui::BeginPopup("context")) {
        editor_context_menu(*this, params, ctx);
        ImGui::EndPopup();
    }

    // Keyboard, text and clipboard input, in arrival order.
    if (focused)
        for (gui::Event& e : ctx.input().events) {
            if (e.consumed) continue;
            InputOutcome io = handle_input_event(e, params);
            if (io.clipboard) ctx.copy_text(std::move(*io.clipboard));
            if (io.handled) ctx.input().consume(e);
        }

    // Refresh, remap, follow the edit position.
    remap_decorations();
    const bool text_changed = buffer.version != version_before;
    const bool selection_changed = !(buffer.selection_set() == before);
    const std::uint64_t caret = buffer.primary_selection().head;
    if (text_changed) {
        edit_pos = caret;
    } else if (edit_pos) {
        if (!focused) {
            edit_pos.reset();
        } else if (caret != *edit_pos && selection_changed) {
            const auto& toks = *buffer.tokens;
            auto form = outermost_enclosing_list(toks.data(), toks.size(), *edit_pos);
            if (!form || !(form->first < caret && caret < form->second)) edit_pos.reset();
        }
    }
    // The caret restarts its blink and the view follows it.
    if (text_changed || selection_changed) {
        caret_time = now;
        reveal_caret = true;
        if (text_changed) hover_rest.reset();
    }

    // View pass: wheel, requests, clamps, visible lines, call head, rows.
    const ImVec4 clip = ImGui::GetWindowDrawList()->GetClipRectMax().x > 0
                            ? ImVec4(ImGui::GetWindowDrawList()->GetClipRectMin().x,
                                     ImGui::GetWindowDrawList()->GetClipRectMin().y,
                                     ImGui::GetWindowDrawList()->GetClipRectMax().x,
                                     ImGui::GetWindowDrawList()->GetClipRectMax().y)
                            : ImVec4(area.min.x, area.min.y, area.max.x, area.max.y);
    const ImVec2 vis_min(std::max(area.min.x, clip.x), std::max(area.min.y, clip.y));
    const ImVec2 vis_max(std::min(area.max.x, clip.z), std::min(area.max.y, clip.w));
    const bool pointer_inside = mouse.x >= vis_min.x && mouse.x < vis_max.x && mouse.y >= vis_min.y &&
                                mouse.y < vis_max.y && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (pointer_inside && !strip.dragged)
        for (gui::Event& e : ctx.input().events)
            if (e.kind == gui::EventKind::Wheel && !e.consumed) {
                apply_wheel({e.dx, e.dy}, e.mods.shift, now);
                ctx.input().consume(e);
            }
    scroll_pass(m, !repl);
    metrics = m;
    const auto [first, last] = visible_lines(m);
    report_call_head(focused);

    const auto tokens_ptr = buffer.tokens;
    const std::span<const Token> tokens = tokens_ptr ? std::span<const Token>(*tokens_ptr) : std::span<const Token>();
    std::map<std::uint64_t, LaidOutRow> rows;
    for (std::uint64_t k = first; k <= last; ++k) {
        rows.emplace(k, lay_out(line_layout_job(*this, k, params, tokens), font_size));
        widest_line = std::max(widest_line, buffer.line_len(k));
    }
    row_cache = std::move(rows);

    // Painting, layer by layer.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(vis_min, ImVec2(std::max(vis_min.x, vis_max.x), std::max(vis_min.y, vis_max.y)), true);
    const float rh = row_height;
    const float gx = m.gutter_right;
    const Selection primary = buffer.primary_selection();
    const bool all_empty = std::all_of(buffer.selections.begin(), buffer.selections.end(),
                                       [](const Selection& s) { return s.empty(); });
    const std::uint64_t caret_line = buffer.char_to_line(primary.head);

    auto paint_range = [&](std::uint64_t start, std::uint64_t end, ImU32 c) {
        if (end < start) return;
        const std::uint64_t ls = buffer.char_to_line(start), le = buffer.char_to_line(end);
        for (std::uint64_t k = std::max(ls, first); k <= std::min(le, last); ++k) {
            const std::uint64_t s = buffer.line_to_char(k), e = buffer.line_end(k);
            float x0 = column_x(k, std::clamp(start, s, std::max(s, e)) - s);
            float x1 = column_x(k, std::clamp(end, s, std::max(s, e)) - s);
            if (k < le) x1 += char_width / 2;
            if (start != end && x1 - x0 < 1) continue;
            dl->AddRectFilled(ImVec2(x0, row_top(k) + 1), ImVec2(x1, row_top(k) + rh - 1), c, 3);
        }
    };

    // Active line.
    if (!repl && settings.highlight_active_line && all_empty && caret_line >= first && caret_line <= last)
        dl->AddRectFilled(ImVec2(gx, row_top(caret_line)), ImVec2(area.max.x, row_top(caret_line) + rh),
                          col(theme.editor_active_line_background, focused ? 255 : 140));

    // Bracket pair.
    if (buffer.selections.size() == 1 && primary.empty() && !tokens.empty()) {
        if (auto pair = bracket_pair_at(tokens.data(), tokens.size(), primary.head)) {
            const Token& open = tokens[pair->first];
            const Token& close = tokens[pair->second];
            const bool rainbow = settings.bracket_pair_highlight && settings.rainbow_brackets;
            const Color rc = theme.rainbow.empty() ? theme.text : theme.rainbow[open.depth % theme.rainbow.size()];
            paint_range(open.start, close.end,
                        rainbow ? col(rc, theme.is_dark ? 12 : 18) : col(theme.text, theme.is_dark ? 9 : 12));
            for (const Token* t : {&open, &close}) {
                const std::uint64_t k = buffer.char_to_line(t->start);
                if (k < first || k > last) continue;
                const std::uint64_t s = buffer.line_to_char(k);
                const float x0 = column_x(k, t->start - s), x1 = column_x(k, t->end - s), y = row_top(k);
                const ImVec2 a(x0 - 1, y + 3), b(x1 + 1, y + rh - 3);
                dl->AddRectFilled(a, b, rainbow ? col(rc, 45) : col(theme.editor_highlight_bracket, 150), 3);
                dl->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f),
                            rainbow ? col(rc, 200) : col(theme.text_muted, 90), 3, 0, 1);
            }
        }
    }

    // Marked ranges.
    const PaintFrame deco{dl, first, last, now, pointer.pointer, vis_min, vis_max, font_size};
    paint_marked_ranges(*this, theme, deco, paint_range, !repl);

    // Occurrences of the identifier at the caret.
    if (primary.empty()) {
        const std::uint64_t c = primary.head;
        std::vector<CharSpan> set;
        bool bound = false;
        if (check_overlay) {
            auto contains = [c](CharSpan r) { return r.start <= c && c <= r.end; };
            for (const BindingArrow& a : check_overlay->arrows)
                if (a.kind == 0 && (contains(a.from) || contains(a.to))) {
                    bound = true;
                    set.push_back(a.from);
                    for (const BindingArrow& b : check_overlay->arrows)
                        if (b.kind == 0 && b.from == a.from) set.push_back(b.to);
                    break;
                }
            std::sort(set.begin(), set.end(), [](CharSpan x, CharSpan y) {
                return x.start != y.start ? x.start < y.start : x.end < y.end;
            });
            set.erase(std::unique(set.begin(), set.end()), set.end());
        }
        if (!bound && !tokens.empty()) {
            auto usable = [](const Token& t) { return t.kind == TokenKind::Symbol && t.cls != HighlightClass::CoreForm; };
            const Token* cand = nullptr;
            const std::size_t i = tokens_before(tokens.data(), tokens.size(), c);
            if (i < tokens.size() && tokens[i].start <= c && usable(tokens[i])) cand = &tokens[i];
            else if (i > 0 && tokens[i - 1].end == c && usable(tokens[i - 1])) cand = &tokens[i - 1];
            if (cand) {
                const auto& chars = buffer.chars;
                auto same_text = [&](const Token& t) {
                    if (t.end - t.start != cand->end - cand->start || t.end > chars.size()) return false;
                    return std::equal(chars.begin() + t.start, chars.begin() + t.end, chars.begin() + cand->start);
                };
                const std::uint64_t vs = buffer.line_to_char(first), ve = buffer.line_end(last);
                bool has_cand = false;
                for (std::size_t j = tokens_before(tokens.data(), tokens.size(), vs);
                     j < tokens.size() && tokens[j].start <= ve; ++j) {
                    const Token& t = tokens[j];
                    if (t.start < vs || t.kind != TokenKind::Symbol || !same_text(t)) continue;
                    set.push_back({t.start, t.end});
                    has_cand |= &t == cand;
                }
                if (!has_cand) set.push_back({cand->start, cand->end});
            }
        }
        if (set.size() >= 2)
            for (CharSpan r : set) paint_range(r.start, r.end, col(theme.editor_highlight_read, 120));
    }

    // Find matches, while the bar is open.
    if (find.open) {
        update_find_matches();
        const std::vector<FindMatch>& ms = find.matches;
        const std::uint64_t vs = buffer.line_to_char(first), ve = buffer.line_end(last);
        auto it = std::partition_point(ms.begin(), ms.end(), [vs](const FindMatch& fm) { return fm.end < vs; });
        for (; it != ms.end() && it->start <= ve; ++it) {
            const bool current = static_cast<std::size_t>(it - ms.begin()) == find.current;
            paint_range(it->start, it->end,
                        col(current ? theme.search_active_match_background : theme.search_match_background));
        }
    }

    // Yank flash.
    if (flash) {
        const auto [fs, fe, ft] = *flash;
        const double t = now - ft;
        if (!(t < 0.5)) {
            flash.reset();
        } else {
            const double a = t < 0.2 ? 100.0 : (1 - (t - 0.2) / 0.3) * 100;
            paint_range(fs, fe, col(theme.warning, alpha_of(a)));
            ctx.request_repaint();
        }
    }

    // Selections.
    {
        const Color sc = focused ? theme.selection : color_with_alpha(theme.selection, alpha_of(theme.selection.a * 0.6));
        for (const Selection& s : buffer.selections) {
            if (s.empty()) continue;
            const std::uint64_t a = s.start(), b = s.end();
            const std::uint64_t la = buffer.char_to_line(a), lb = buffer.char_to_line(b);
            for (std::uint64_t k = std::max(la, first); k <= std::min(lb, last); ++k) {
                const std::uint64_t ls = buffer.line_to_char(k), le = std::max(ls, buffer.line_end(k));
                const float x0 = column_x(k, std::clamp(a, ls, le) - ls);
                float x1 = column_x(k, std::clamp(b, ls, le) - ls);
                if (k < lb) x1 += 0.6f * char_width;
                dl->AddRectFilled(ImVec2(x0, row_top(k)), ImVec2(x1, row_top(k) + rh), col(sc), 3);
            }
        }
    }

    // Indent guides.
    if (!repl && settings.indent_style != IndentStyle::Off) {
        const auto& rainbow = theme.rainbow;
        auto rainbow_at = [&rainbow, &theme](std::size_t i) {
            return rainbow.empty() ? theme.editor_indent_guide : rainbow[i % rainbow.size()];
        };
        if (settings.indent_style == IndentStyle::Highlights) {
            for (std::uint64_t k = first; k <= last; ++k) {
                const std::uint64_t w = buffer.leading_whitespace(k), len = buffer.line_len(k);
                if (w == 0 || w >= len) continue;
                const float y = row_top(k);
                for (std::uint64_t i = 0; 2 * i < w; ++i)
                    dl->AddRectFilled(ImVec2(column_x(k, 2 * i), y), ImVec2(column_x(k, std::min(2 * i + 2, w)), y + rh),
                                      col(rainbow_at(i), theme.is_dark ? 22 : 28));
                for (std::uint64_t j = 0; j < w; ++j)
                    dl->AddCircleFilled(ImVec2((column_x(k, j) + column_x(k, j + 1)) / 2, y + rh / 2), 1,
                                        col(theme.text_placeholder, theme.is_dark ? 90 : 110), 8);
            }
        } else if (!tokens.empty()) {
            const auto active = inside_list(tokens.data(), tokens.size(), primary.head);
            for (std::uint64_t k = first; k <= last; ++k) {
                const std::uint64_t s = buffer.line_to_char(k), w = buffer.leading_whitespace(k), len = buffer.line_len(k);
                std::vector<std::pair<std::size_t, std::uint64_t>> guides;  // opener, column (innermost first)
                std::uint64_t pos = s;
                for (int level = 0; level < 33; ++level) {
                    auto open = inside_list(tokens.data(), tokens.size(), pos);
                    if (!open) break;
                    const Token& t = tokens[*open];
                    if (buffer.char_to_line(t.start) < k) {
                        const std::uint64_t c = buffer.column_of(t.end - 1);
                        if (c < w || (w == len && c < 200)) guides.emplace_back(*open, c);
                    }
                    if (t.start == 0 || t.start >= pos) break;
                    pos = t.start;
                }
                for (auto it = guides.rbegin(); it != guides.rend(); ++it) {
                    const auto [open, c] = *it;
                    const bool on = active && *active == open;
                    const float xc = c <= len ? column_x(k, c)
                                              : text_origin.x - scroll.x + static_cast<float>(c) * char_width;
                    const float x = std::round(xc) + 0.5f;
                    ImU32 gc;
                    float width = 1;
                    if (settings.rainbow_indent_guides) {
                        gc = col(rainbow_at(tokens[open].depth), on ? 210 : 80);
                        width = on ? 1.5f : 1.0f;
                    } else {
                        gc = col(on ? theme.editor_indent_guide_active : theme.editor_indent_guide);
                    }
                    dl->AddLine(ImVec2(x, row_top(k)), ImVec2(x, row_top(k) + rh), gc, width);
                }
            }
        }
    }

    // Text rows.
    for (const auto& [k, row] : row_cache)
        if (row.galley)
            gui::paint_galley(dl, ImVec2(text_origin.x - scroll.x, row_top(k) + (rh - row.height) / 2), *row.galley,
                              theme.editor_foreground);

    // Inline images, problem underlines, line notes, test badges.
    const std::optional<InlineImage> hovered_image = paint_inline_images(*this, deco, ctx.texture_cache());
    if (hovered_image && pointer.pointer) image_preview_popup(*hovered_image, *pointer.pointer, ctx.texture_cache());
    if (paint_problem_underlines(*this, theme, deco)) ctx.request_repaint();
    paint_line_notes(*this, theme, deco);
    paint_test_badges(*this, theme, settings, deco);

    // Carets.
    if (focused || repl) {
        BlinkState blink{true, std::nullopt};
        if (focused) {
            blink = caret_blink(settings.cursor_blink, now, caret_time);
            if (blink.repaint_after) ctx.request_repaint_after(*blink.repaint_after);
        }
        const CursorShape shape = focused ? settings.cursor_shape : CursorShape::Bar;
        const ImU32 cc = focused ? col(theme.cursor) : col(theme.cursor, 110);
        for (std::size_t i = 0; i < buffer.selections.size(); ++i) {
            const std::uint64_t head = buffer.selections[i].head;
            const std::uint64_t line = buffer.char_to_line(head);
            Vec2 at{column_x(line, head - buffer.line_to_char(line)), row_top(line)};
            if (i == std::min(buffer.primary, buffer.selections.size() - 1) && settings.smooth_caret) {
                const CaretStep step = smooth_caret_step(caret_anim, at);
                if (step.moving) ctx.request_repaint();
                caret_anim = step.pos;
                at = step.pos;
            }
            if (!blink.visible || line < first || line > last + 1) continue;
            const float x = at.x, y = at.y, h = rh, c = char_width;
            switch (shape) {
                case CursorShape::Bar: {
                    const float w = std::clamp(std::isfinite(settings.cursor_width) ? settings.cursor_width : 2.0f, 1.0f, 8.0f);
                    const float r = std::trunc(std::min(w / 2, 2.0f));
                    dl->AddRectFilled(ImVec2(x - w / 2, y + 3), ImVec2(x + w / 2, y + 3 + (h - 6)), cc, r);
                    break;
                }
                case CursorShape::Underline: {
                    const float t = std::clamp(std::isfinite(settings.cursor_width) ? settings.cursor_width : 2.0f, 1.0f, 6.0f);
                    dl->AddRectFilled(ImVec2(x, y + h - 2 - t), ImVec2(x + c, y + h - 2), cc);
                    break;
                }
                case CursorShape::Block: {
                    dl->AddRectFilled(ImVec2(x, y + 2), ImVec2(x + c, y + 2 + (h - 4)), cc, 2);
                    if (auto ch = buffer.char_at(head); ch && !is_whitespace_char(*ch) && gui::can_draw(font, *ch)) {
                        const std::string s = utf8_of(*ch);
                        const float adv = advance(font, font_size, *ch);
                        dl->AddText(font, font_size, ImVec2(x + c / 2 - adv / 2, y + 2 + (h - 4) / 2 - font_size / 2),
                                    col(theme.editor_background), s.c_str());
                    }
                    break;
                }
            }
        }
    }

    // Gutter.
    const std::uint64_t n = m.line_count;
    const bool pointer_in_gutter = response.hovered && mouse.x <= gx;
    const std::uint64_t pointer_line = pointer_in_gutter ? line_at_y(mouse.y) : ~std::uint64_t{0};
    if (!repl) {
        const float number_size = 0.86f * font_size;
        ImFont* number_font = editor_font(number_size);
        ImFont* icon_font = nullptr;
        if (gui::FontSystem* fonts = gui::current_fonts()) icon_font = fonts->font("icons", std::round(0.82f * font_size));
        const std::uint64_t active_line = caret_line;
        const std::vector<const Problem*> shown_problems = problems_starting_in(
            problems, buffer.line_to_char(first), buffer.line_end(last), edit_pos);
        char text[32];
        for (std::uint64_t k = first; k <= last; ++k) {
            const float ym = row_top(k) + rh / 2;
            if (settings.show_line_numbers) {
                std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(k + 1));
                const ImVec2 ts = number_font->CalcTextSizeA(number_size, FLT_MAX, 0, text);
                dl->AddText(number_font, number_size, ImVec2(gx - 14 - ts.x, ym - ts.y / 2),
                            col(k == active_line ? theme.editor_active_line_number : theme.editor_line_number), text);
            }
            const ImVec2 mark(area.min.x + 12, ym);
            const std::uint64_t ls = buffer.line_to_char(k), le = buffer.line_end(k);
            if (breakpoints.contains(k)) {
                dl->AddCircleFilled(mark, 5, col(theme.error), 16);
            } else if (k == pointer_line) {
                dl->AddCircleFilled(mark, 5, col(theme.error, 70), 16);
            } else {
                bool any_badge = false, failed = false;
                if (settings.test_results_in_editor)
                    for (const TestBadge& b : test_badges)
                        if (b.start >= ls && b.start <= le) any_badge = true, failed |= b.failed;
                if (any_badge && icon_font) {
                    const char* glyph = failed ? "\xee\x97\x8d" : "\xee\x99\xa8";  // U+E5CD, U+E668
                    const float gs = std::round(0.82f * font_size);
                    const ImVec2 ts = icon_font->CalcTextSizeA(gs, FLT_MAX, 0, glyph);
                    dl->AddText(icon_font, gs, ImVec2(mark.x - ts.x / 2, mark.y - ts.y / 2),
                                col(failed ? theme.error : theme.success), glyph);
                } else {
                    bool any = false, error = false;
                    for (const Problem* p : shown_problems)
                        if (p->start >= ls && p->start <= le) {
                            any = true;
                            error |= p->severity == 0;
                        }
                    if (any) dl->AddCircleFilled(mark, 3, col(error ? theme.error : theme.warning), 12);
                }
            }
        }
    }
    dl->PopClipRect();

    // Gutter clicks.
    if (response.clicked && mouse.x < area.min.x + 24) {
        const std::uint64_t k = line_at_y(mouse.y);
        if (k < n) push_request(EditorRequest{EditorRequest::ToggleBreakpoint{k}});
    }

    // The scrollbar and its overview marks.
    paint_scrollbar(*this, theme, strip, m, ImGui::GetWindowDrawList());

    // The find bar, then the completion popup over everything else.
    find_bar_ui(*this, params, ctx);

    completion_popup_ui(*this, params, focused);

    ImGui::PopID();
    response.focused = focused;
    return response;
}

}  // namespace vandrel::editor
