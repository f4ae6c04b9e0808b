// The painting layers of an editor pane, back to front: active line,
// bracket pair, occurrences, find matches, yank flash, selections, indent
// guides, text, carets, gutter.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "editor_view/painters.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "gui/text_layout.h"

namespace vandrel::editor_view {

namespace {

// Advance of one char in `font` drawn at `size`.
float advance(ImFont* font, float size, char32_t c) {
    // A char the font lacks is measured as the replacement box, not by the font's own fallback
    // glyph.
    if (!gui::can_draw(font, c)) return gui::replacement_box_advance(size);
    // The font reports advances at its own FontSize, so they are scaled to the drawn size: 8 at
    // FontSize 16 becomes 12 at size 24.
    return font->GetCharAdvance(static_cast<ImWchar>(c)) * size / font->FontSize;
}

}  // namespace

ImU32 paint_color(Color c) { return to_straight_u32(c); }
ImU32 paint_color(Color c, std::uint8_t alpha) { return to_straight_u32(color_with_alpha(c, alpha)); }

// Takes an alpha on the 0 to 255 scale, not 0 to 1. The clamp comes before the narrowing because
// converting an out-of-range double to an integer is undefined; 300 becomes 255, -5 becomes 0 and
// 61.9 becomes 61.
std::uint8_t paint_alpha(double a) {
    return static_cast<std::uint8_t>(to_count(std::trunc(std::clamp(a, 0.0, 255.0)), 255));
}

// Falls back to ImGui's current font when there is no font system or it has no monospace font at
// this size, so callers need no null check of their own for those cases.
ImFont* editor_font(float size) {
    if (gui::FontSystem* fonts = gui::current_fonts())
        if (ImFont* f = fonts->font(gui::kMonospace, size)) return f;
    return ImGui::GetFont();
}

// In a monospace font one char's advance stands for the cell width, and M serves as that char.
float editor_char_width(float font_size) { return advance(editor_font(font_size), font_size, U'M'); }

// Fills chars from `start` up to `end` with one rectangle per line, limited to the visible lines.
// Bracket pairs, occurrences, find matches and the yank flash all draw through it.
void paint_range(const Editor& e, const PaintFrame& f, std::uint64_t start, std::uint64_t end, ImU32 color) {
    if (end < start) return;
    const editor::Buffer& buffer = e.buffer;
    const auto [first, last] = f.model.visible;
    const std::uint64_t ls = buffer.char_to_line(CharPos(start)).value, le = buffer.char_to_line(CharPos(end)).value;
    // Both bounds are inclusive. If the range lies wholly above or below the visible lines, the
    // first bound exceeds the second and nothing is drawn.
    for (std::uint64_t k = std::max(ls, first); k <= std::min(le, last); ++k) {
        const std::uint64_t s = buffer.line_to_char(LineIndex(k)).value, en = buffer.line_end(LineIndex(k)).value;
        // Both ends are clamped into the line before becoming columns. For a range 5 to 25 and a
        // line spanning 10 to 18, the columns are 0 and 8. The inner max keeps the upper bound
        // from falling below the lower one, which std::clamp does not allow.
        float x0 = e.column_x(k, std::clamp(start, s, std::max(s, en)) - s);
        float x1 = e.column_x(k, std::clamp(end, s, std::max(s, en)) - s);
        // A line that the range runs past gets half a char more, which shows that the line break
        // is included and keeps an empty line inside the range visible.
        if (k < le) x1 += e.char_width / 2;
        // Slivers under one point are dropped, but a range that is itself empty is let through.
        if (start != end && x1 - x0 < 1) continue;
        // Left or right of the pane: nothing to draw (a long line has
        // thousands of such ranges); a range wider than the pane is cut just
        // outside it, so its rounded ends stay where they belong.
        if (x1 < f.area.min.x || x0 > f.area.max.x) continue;
        // With a pane from 100 to 900, a rectangle from -5000 to 20000 is cut to 92 to 908. The
        // 8-point margin exceeds the corner radius of 3, so the cut ends' corners stay outside.
        x0 = std::max(x0, f.area.min.x - 8);
        x1 = std::min(x1, f.area.max.x + 8);
        f.dl->AddRectFilled(ImVec2(x0, e.row_top(k) + 1), ImVec2(x1, e.row_top(k) + e.row_height - 1), color, 3);
    }
}

void paint_active_line(const Editor& e, const PaintFrame& f) {
    if (!f.model.active_line) return;
    const float y = e.row_top(*f.model.active_line);
    // Starts at the gutter's right edge, so the line-number column keeps its own background. An
    // unfocused pane gets the same bar at a weaker alpha.
    f.dl->AddRectFilled(ImVec2(e.metrics.gutter_right, y), ImVec2(f.area.max.x, y + e.row_height),
                        paint_color(f.params.colors.editor_active_line_background, f.focused ? 255 : 140));
}

void paint_bracket_pair(const Editor& e, const PaintFrame& f) {
    if (!f.model.bracket) return;
    const editor::BracketHighlight& pair = *f.model.bracket;
    const Theme& theme = f.params.colors;
    const bool rainbow = f.params.settings.bracket_pair_highlight && f.params.settings.rainbow_brackets;
    // Nesting deeper than the palette wraps round: with 6 colours, depth 7 takes index 1. The
    // empty check must come first, since a modulo by zero is undefined.
    const Color rc = theme.rainbow.empty() ? theme.text : theme.rainbow[pair.depth % theme.rainbow.size()];
    // A faint wash over everything from the opening to the closing bracket goes down first, so the
    // stronger boxes around the brackets themselves lie on top of it.
    paint_range(e, f, editor::CharSpan{pair.open.start, pair.close.end},
                rainbow ? paint_color(rc, theme.is_dark ? 12 : 18) : paint_color(theme.text, theme.is_dark ? 9 : 12));
    for (const editor::CharSpan& t : {pair.open, pair.close}) {
        const std::uint64_t k = e.buffer.char_to_line(t.start).value;
        // Each bracket is tested by itself, because one of the pair may be scrolled out of view
        // while the other is on screen.
        if (!f.model.visible.contains(k)) continue;
        const CharPos s = e.buffer.line_to_char(LineIndex(k));
        const float x0 = e.column_x(k, (t.start - s).value), x1 = e.column_x(k, (t.end - s).value), y = e.row_top(k);
        const ImVec2 a(x0 - 1, y + 3), b(x1 + 1, y + e.row_height - 3);
        f.dl->AddRectFilled(a, b, rainbow ? paint_color(rc, 45) : paint_color(theme.editor_highlight_bracket, 150), 3);
        f.dl->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f),
                      rainbow ? paint_color(rc, 200) : paint_color(theme.text_muted, 90), 3, 0, 1);
    }
}

void paint_occurrences(const Editor& e, const PaintFrame& f) {
    for (editor::CharSpan r : f.model.occurrences)
        paint_range(e, f, r, paint_color(f.params.colors.editor_highlight_read, 120));
}

void paint_find_matches(Editor& e, const PaintFrame& f) {
    if (!e.find.open) return;
    // Must run before `matches` and `current` are read below. It is also why this painter takes a
    // mutable Editor.
    e.update_find_matches();
    const Theme& theme = f.params.colors;
    const std::vector<editor::FindMatch>& ms = e.find.matches;
    const std::uint64_t vs = e.buffer.line_to_char(LineIndex(f.model.visible.first)).value, ve = e.buffer.line_end(LineIndex(f.model.visible.last)).value;
    // The binary search relies on matches being in text order. It skips those ending before the
    // first visible char, and the loop stops at the first one starting past the last, so the
    // drawing cost follows what is on screen and not the total number of matches.
    auto it = std::partition_point(ms.begin(), ms.end(), [vs](const editor::FindMatch& fm) { return fm.end < vs; });
    for (; it != ms.end() && it->start <= ve; ++it) {
        const bool current = static_cast<std::size_t>(it - ms.begin()) == e.find.current;
        paint_range(e, f, it->start, it->end,
                    paint_color(current ? theme.search_active_match_background : theme.search_match_background));
    }
}

void paint_flash(Editor& e, const PaintFrame& f) {
    if (!e.flash) return;
    const auto [fs, fe, ft] = *e.flash;
    const double t = f.now - ft;
    // Written as a negated comparison so that a NaN time also ends the flash instead of keeping it
    // alive.
    if (!(t < 0.5)) {
        e.flash.reset();
        return;
    }
    // Holds alpha 100 until 0.2, then falls evenly to 0 at 0.5: at t = 0.35 half of the fade is
    // over and the alpha is 50.
    const double a = t < 0.2 ? 100.0 : (1 - (t - 0.2) / 0.3) * 100;
    paint_range(e, f, fs, fe, paint_color(f.params.colors.warning, paint_alpha(a)));
    // Without this the fade would freeze until some input caused a frame. The frame that finds the
    // flash expired returns earlier and asks for no more.
    f.ctx.request_repaint();
}

void paint_selections(const Editor& e, const PaintFrame& f) {
    const Theme& theme = f.params.colors;
    const editor::Buffer& buffer = e.buffer;
    const auto [first, last] = f.model.visible;
    // Unfocused, the selection keeps 60 percent of the theme's own alpha, so a theme value of 100
    // is drawn at 60.
    const Color sc = f.focused ? theme.selection
                               : color_with_alpha(theme.selection, paint_alpha(theme.selection.a * 0.6));
    for (const editor::Selection& s : buffer.selections) {
        // An empty selection is just a caret, which paint_carets draws.
        if (s.empty()) continue;
        const std::uint64_t a = s.start().value, b = s.end().value;
        const std::uint64_t la = buffer.char_to_line(s.start()).value, lb = buffer.char_to_line(s.end()).value;
        for (std::uint64_t k = std::max(la, first); k <= std::min(lb, last); ++k) {
            // `le` is kept at or above `ls` so that the two clamps below always get a valid range.
            const std::uint64_t ls = buffer.line_to_char(LineIndex(k)).value, le = std::max(ls, buffer.line_end(LineIndex(k)).value);
            float x0 = e.column_x(k, std::clamp(a, ls, le) - ls);
            float x1 = e.column_x(k, std::clamp(b, ls, le) - ls);
            // The selection goes on to the next line, so its line break is selected too; the extra
            // 0.6 of a char shows this and makes selected empty lines visible.
            if (k < lb) x1 += 0.6f * e.char_width;
            // Nothing of this line is selected (a selection ending at its
            // start, as a V-LINE one does): an empty rectangle would still
            // leave an anti-aliased bar at the line's start.
            if (!(x1 > x0)) continue;
            // Cut to the pane, as paint_range does: the ends of a selection
            // along a long line may lie millions of points away.
            if (x1 < f.area.min.x || x0 > f.area.max.x) continue;
            x0 = std::max(x0, f.area.min.x - 8);
            x1 = std::min(x1, f.area.max.x + 8);
            // Fills the full row height, unlike paint_range, so a selection over several lines has
            // no gaps between its rows.
            f.dl->AddRectFilled(ImVec2(x0, e.row_top(k)), ImVec2(x1, e.row_top(k) + e.row_height), paint_color(sc), 3);
        }
    }
}

void paint_indent_guides(const Editor& e, const PaintFrame& f) {
    const Theme& theme = f.params.colors;
    const Settings& settings = f.params.settings;
    const float rh = e.row_height;
    // Shared by the indent bands and the rainbow guides, so equal levels get equal colours. A
    // theme without rainbow colours falls back to the plain guide colour, which also avoids a
    // modulo by zero.
    auto rainbow_at = [&theme](std::size_t i) {
        return theme.rainbow.empty() ? theme.editor_indent_guide : theme.rainbow[i % theme.rainbow.size()];
    };
    for (const editor::IndentRun& run : f.model.indent_runs) {
        const std::uint64_t k = run.line, w = run.width;
        const float y = e.row_top(k);
        // One band per two columns of indentation, the last cut to the run's width: a width of 5
        // gives 0 to 2, 2 to 4 and 4 to 5.
        for (std::uint64_t i = 0; 2 * i < w; ++i)
            f.dl->AddRectFilled(ImVec2(e.column_x(k, 2 * i), y), ImVec2(e.column_x(k, std::min(2 * i + 2, w)), y + rh),
                                paint_color(rainbow_at(i), theme.is_dark ? 22 : 28));
        // One dot in the middle of each indentation column, found as the midpoint of the column's
        // two edges.
        for (std::uint64_t j = 0; j < w; ++j)
            f.dl->AddCircleFilled(ImVec2((e.column_x(k, j) + e.column_x(k, j + 1)) / 2, y + rh / 2), 1,
                                  paint_color(theme.text_placeholder, theme.is_dark ? 90 : 110), 8);
    }
    for (const editor::IndentGuide& g : f.model.indent_guides) {
        const std::uint64_t k = g.line, c = g.column;
        // A guide can cross a line shorter than its column, such as an empty one. That column has
        // no char to measure there, so its x is reckoned from the text origin, the scroll and the
        // char width.
        const float xc = c <= e.buffer.line_len(LineIndex(k)).value
                             ? e.column_x(k, c)
                             : e.text_origin.x - e.scroll.x + static_cast<float>(c) * e.char_width;
        // Rounding first gives every guide the same fraction of a point, so they look alike: 40.3
        // becomes 40.5 and 56.7 becomes 57.5.
        const float x = std::round(xc) + 0.5f;
        ImU32 gc;
        float width = 1;
        if (settings.rainbow_indent_guides) {
            gc = paint_color(rainbow_at(g.depth), g.active ? 210 : 80);
            width = g.active ? 1.5f : 1.0f;
        } else {
            gc = paint_color(g.active ? theme.editor_indent_guide_active : theme.editor_indent_guide);
        }
        f.dl->AddLine(ImVec2(x, e.row_top(k)), ImVec2(x, e.row_top(k) + rh), gc, width);
    }
}

void paint_text_rows(const Editor& e, const PaintFrame& f) {
    // Walks the cache and not the visible lines, so rows that are off screen or have no galley are
    // skipped. The x is summed in double and narrowed last, which lets a large scroll and a large
    // `x0` cancel before float rounding. Rows are centred vertically by their own height.
    for (const auto& [k, row] : e.row_cache)
        if (row.galley && f.model.visible.contains(k))
            gui::paint_galley(f.dl,
                              ImVec2(static_cast<float>(static_cast<double>(e.text_origin.x) - e.scroll.x + row.x0),
                                     e.row_top(k) + (e.row_height - row.height) / 2),
                              *row.galley, f.params.colors.editor_foreground);
}

// One section per run, image slots widened by letter spacing.
LaidOutRow lay_out_row(const LineJob& job, float size) {
    gui::LayoutJob lj;
    // One job is one editor line, so a line-break char in its text must not start a second row.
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
    row.xs.reserve(galley->char_count.value + 1);
    // The loop runs one past the last char, so `xs` holds the left edge of each char and then the
    // end of the row: 3 chars give 4 entries, and a caret after the last char has an x too.
    for (std::uint32_t i = 0; i <= galley->char_count.value; ++i) row.xs.push_back(galley->x_of(CharPos{i}));
    row.height = galley->height;
    // Height and length are read before the next line moves the pointer away; after that `galley`
    // is null.
    row.length = galley->char_count.value;
    row.galley = std::move(galley);
    return row;
}

namespace {

void paint_caret(const Editor& e, const PaintFrame& f, CursorShape shape, Vec2 at, std::uint64_t head, ImU32 cc) {
    const Settings& settings = f.params.settings;
    const float x = at.x, y = at.y, h = e.row_height, c = e.char_width;
    switch (shape) {
        case CursorShape::Bar: {
            // The finite check is needed because std::clamp lets a NaN through. An unusable
            // setting becomes 2, and any other is held between 1 and 8.
            const float w = std::clamp(std::isfinite(settings.cursor_width) ? settings.cursor_width : 2.0f, 1.0f, 8.0f);
            // The radius is a whole number no larger than half the width: a width of 1 gives 0, 3
            // gives 1, and 4 or more gives 2.
            const float r = std::trunc(std::min(w / 2, 2.0f));
            // The bar is centred on the boundary between two chars, so half its width lies on
            // either side of `x`.
            f.dl->AddRectFilled(ImVec2(x - w / 2, y + 3), ImVec2(x + w / 2, y + 3 + (h - 6)), cc, r);
            break;
        }
        case CursorShape::Underline: {
            const float t = std::clamp(std::isfinite(settings.cursor_width) ? settings.cursor_width : 2.0f, 1.0f, 6.0f);
            // The lower edge stays 2 points above the row's bottom, so a thicker underline grows
            // upward.
            f.dl->AddRectFilled(ImVec2(x, y + h - 2 - t), ImVec2(x + c, y + h - 2), cc);
            break;
        }
        case CursorShape::Block: {
            f.dl->AddRectFilled(ImVec2(x, y + 2), ImVec2(x + c, y + 2 + (h - 4)), cc, 2);
            ImFont* font = editor_font(f.font_size);
            // Carets are painted after the text, so the block covers the char under it, and the
            // char is drawn again in the background colour. Where there is no char, or it is white
            // space or not in the font, the plain block is enough.
            if (auto ch = e.buffer.char_at(CharPos(head)); ch && !utf8::is_white_space(*ch) && gui::can_draw(font, *ch)) {
                const std::string s = utf8_of(*ch);
                // The char is centred in the block by its own advance: one 10 wide in a cell of 8
                // starts 1 point left of the block.
                const float adv = advance(font, f.font_size, *ch);
                f.dl->AddText(font, f.font_size, ImVec2(x + c / 2 - adv / 2, y + 2 + (h - 4) / 2 - f.font_size / 2),
                              paint_color(f.params.colors.editor_background), s.c_str());
            }
            break;
        }
    }
}

}  // namespace

void paint_carets(Editor& e, const PaintFrame& f) {
    const Settings& settings = f.params.settings;
    // An unfocused definitions editor shows no caret, while an unfocused Interactions input keeps
    // a dim, steady bar.
    if (!f.focused && !f.params.repl) return;
    BlinkState blink{true, std::nullopt};
    if (f.focused) {
        blink = caret_blink(settings.cursor_blink, f.now, e.caret_time);
        // Asks for a frame only when the blink is next due to change, so a resting caret does not
        // cause constant redrawing.
        if (blink.repaint_after) f.ctx.request_repaint_after(*blink.repaint_after);
    }
    CursorShape shape = f.focused ? settings.cursor_shape : CursorShape::Bar;
    // Vim's mode overrides the configured shape, but only with focus; every mode other than Insert
    // and Replace gets the block.
    if (f.focused && e.vim)
        shape = e.vim->mode == editor::VimMode::Insert    ? CursorShape::Bar
                : e.vim->mode == editor::VimMode::Replace ? CursorShape::Underline
                                                  : CursorShape::Block;
    const ImU32 cc = f.focused ? paint_color(f.params.colors.cursor) : paint_color(f.params.colors.cursor, 110);
    const editor::Buffer& buffer = e.buffer;
    for (std::size_t i = 0; i < buffer.selections.size(); ++i) {
        // The index is capped at the last selection, so one selection still counts as primary if
        // `primary` is past the end.
        const bool primary = i == std::min(buffer.primary, buffer.selections.size() - 1);
        const CharPos head = primary ? shown_primary_caret(e) : buffer.selections[i].head;
        const std::uint64_t line = buffer.char_to_line(head).value;
        Vec2 at{e.column_x(line, (head - buffer.line_to_char(LineIndex(line))).value), e.row_top(line)};
        if (i == std::min(buffer.primary, buffer.selections.size() - 1) && settings.smooth_caret) {
            // Advances the stored position by one step per frame and asks for another frame while
            // it is still moving. This comes before the visibility check, so the glide goes on
            // while the caret is blinked off. Only the primary caret glides, since the editor
            // holds a single `caret_anim`.
            const CaretStep step = smooth_caret_step(e.caret_anim, at);
            if (step.moving) f.ctx.request_repaint();
            e.caret_anim = step.pos;
            at = step.pos;
        }
        // Allows one line past the last visible one.
        if (!blink.visible || line < f.model.visible.first || line > f.model.visible.last + 1) continue;
        paint_caret(e, f, shape, at, head.value, cc);
    }
}

void paint_gutter(const Editor& e, const PaintFrame& f) {
    if (f.params.repl) return;
    const Theme& theme = f.params.colors;
    const float font_size = f.font_size, rh = e.row_height, gx = e.metrics.gutter_right;
    const float number_size = 0.86f * font_size;
    ImFont* number_font = editor_font(number_size);
    ImFont* icon_font = nullptr;
    // Stays null when there is no font system, and the test marks below depend on this.
    if (gui::FontSystem* fonts = gui::current_fonts()) icon_font = fonts->font("icons", std::round(0.82f * font_size));
    // The largest 64-bit number has 20 digits, so 32 bytes always hold it with its terminator.
    char text[32];
    for (std::uint64_t k = f.model.visible.first; k <= f.model.visible.last; ++k) {
        const float ym = e.row_top(k) + rh / 2;
        if (f.params.settings.show_line_numbers) {
            const std::uint64_t active = f.model.caret_line;
            const bool relative = f.params.settings.relative_line_numbers && e.vim && k != active;
            // Subtracts the smaller from the larger, because unsigned values would wrap. With the
            // caret on index 9, index 6 shows 3, while the caret's own line shows its real number,
            // 10.
            const std::uint64_t shown = relative ? (k > active ? k - active : active - k) : k + 1;
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(shown));
            const ImVec2 ts = number_font->CalcTextSizeA(number_size, FLT_MAX, 0, text);
            // Numbers are right-aligned, each ending 14 points left of the gutter's edge whatever
            // its digit count.
            f.dl->AddText(number_font, number_size, ImVec2(gx - 14 - ts.x, ym - ts.y / 2),
                          paint_color(k == f.model.caret_line ? theme.editor_active_line_number : theme.editor_line_number),
                          text);
        }
        const ImVec2 mark(f.area.min.x + 12, ym);
        const editor::GutterLine g = f.model.gutter[k - f.model.visible.first];
        editor::GutterMark shown = g.mark;
        // Test marks are glyphs from the icon font. Without it the line's problem mark is shown
        // instead, decided before the switch because the test case uses `icon_font` unchecked.
        if ((shown == editor::GutterMark::TestFailed || shown == editor::GutterMark::TestPassed) && !icon_font) shown = g.problem;
        switch (shown) {
            case editor::GutterMark::Breakpoint: f.dl->AddCircleFilled(mark, 5, paint_color(theme.error), 16); break;
            case editor::GutterMark::BreakpointHint: f.dl->AddCircleFilled(mark, 5, paint_color(theme.error, 70), 16); break;
            case editor::GutterMark::TestFailed:
            case editor::GutterMark::TestPassed: {
                const bool failed = shown == editor::GutterMark::TestFailed;
                const char* glyph = failed ? "\xee\x97\x8d" : "\xee\x99\xa8";  // U+E5CD, U+E668
                // Must be the same rounded size the icon font was requested at above: a font size
                // of 14 gives 11.48, so 11.
                const float gs = std::round(0.82f * font_size);
                const ImVec2 ts = icon_font->CalcTextSizeA(gs, FLT_MAX, 0, glyph);
                f.dl->AddText(icon_font, gs, ImVec2(mark.x - ts.x / 2, mark.y - ts.y / 2),
                              paint_color(failed ? theme.error : theme.success), glyph);
                break;
            }
            case editor::GutterMark::Error: f.dl->AddCircleFilled(mark, 3, paint_color(theme.error), 12); break;
            case editor::GutterMark::Warning: f.dl->AddCircleFilled(mark, 3, paint_color(theme.warning), 12); break;
            case editor::GutterMark::None: break;
        }
    }
}

}  // namespace vandrel::editor_view
