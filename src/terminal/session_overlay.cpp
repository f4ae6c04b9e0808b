// What a terminal panel paints over its rows: the blinking cursor (and the
// input method's area beside it) and the scrollbar, whose thumb scrolls the
// view through the history when dragged.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "gui/application.h"
#include "gui/interact.h"
#include "gui/shapes.h"
#include "settings/theme.h"
#include "terminal/box_drawing.h"
#include "terminal/session.h"

namespace vandrel::terminal {

namespace {

// Half of the blink period: painted, then left out, this long each.
constexpr std::int64_t kBlinkMs = 530;
// The thumb stays this long after a scroll; the repaint that hides it comes
// a little later.
constexpr double kThumbLingerSeconds = 1.2;
constexpr double kThumbHideRepaintSeconds = 1.25;
// The least thumb height, so that a long history still leaves something to grab; a shorter track
// limits it further.
constexpr float kThumbMin = 24.0f;

// Packs two corners as left, top, right, bottom.
ImVec4 rect(ImVec2 a, ImVec2 b) { return ImVec4(a.x, a.y, b.x, b.y); }

}  // namespace

void TerminalSession::paint_cursor(gui::Context& ctx, ImDrawList& list, const Snapshot& snap, const Theme& theme,
                                   float font_size, bool focused) {
    const CursorState& cursor = snap.cursor;
    // The cursor belongs to the live screen, so a view scrolled into history shows none. The line
    // checks also guard the index into `rows` below.
    if (snap.display_offset != 0 || cursor.line < 0 || static_cast<std::size_t>(cursor.line) >= snap.rows.size() ||
        (snap.modes & kModeShowCursor) == 0 || !cursor.visible)
        return;
    const std::vector<PaintCell>& row = snap.rows[static_cast<std::size_t>(cursor.line)];
    std::int32_t column = std::max(cursor.column, 0);
    // Null past the end of a short row; the cursor is then drawn one cell wide with no character
    // in it.
    const auto cell_of = [&](std::int32_t c) {
        return static_cast<std::size_t>(c) < row.size() ? &row[static_cast<std::size_t>(c)] : nullptr;
    };
    const PaintCell* cell = cell_of(column);
    // On the second half of a wide character the cursor covers the whole character.
    if (cell && cell->spacer && column > 0) cell = cell_of(--column);

    const float ppp = metrics_pixels_per_point > 0 ? metrics_pixels_per_point : 1.0f;
    const ImVec2 pos(origin_x + static_cast<float>(column) * cell_width,
                     origin_y + static_cast<float>(cursor.line) * cell_height);
    const ImVec2 size(cell_width * (cell && cell->wide ? 2.0f : 1.0f), cell_height);
    const ImVec2 mn(snap_to_pixel(pos.x, ppp), snap_to_pixel(pos.y, ppp));
    // The size is snapped apart from the position, so rounding the position doesn't change the
    // cursor's width from column to column.
    const ImVec2 mx(mn.x + snap_to_pixel(size.x, ppp), mn.y + snap_to_pixel(size.y, ppp));
    gui::Painter painter(&list, rect(list.GetClipRectMin(), list.GetClipRectMax()));

    // Without focus there is a steady outline: returning here skips the blink's repaint and the
    // input method's area.
    if (!focused) {
        painter.stroke_rect_inside(rect(mn, mx), theme.cursor, 0, 1.0f);
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - last_input_at).count();
    // The clock can be replaced, so a time before the last input counts as 0 and keeps the
    // remainder below from going negative.
    const std::int64_t t = std::max<std::int64_t>(elapsed, 0);
    // Asks for a frame at the next change of phase. At t = 700 the phase is 700 / 530 = 1, left
    // out, and the next change is 530 - 170 = 360 ms away. This and the input method's area come
    // before the return below; otherwise a hidden cursor would not ask to be shown again.
    ctx.request_repaint_after(static_cast<double>(kBlinkMs - t % kBlinkMs) / 1000.0);
    ctx.set_ime_area({mn.x, mn.y, mx.x, mx.y});
    if ((t / kBlinkMs) % 2 != 0) return;

    switch (cursor.shape) {
    case CursorShape::Block: {
        painter.fill_rect(rect(mn, mx), theme.cursor);
        if (!cell || cell->ch == U' ') break;
        // The block hides the character already painted, so it is drawn again in the cell's
        // background colour, or the theme's when the cell has none.
        const Color colour = cell->bg ? *cell->bg : terminal_palette(theme)[kSlotBackground];
        // True means the character was drawn as a shape and needs no glyph from the font.
        if (paint_block_element(list, mn, mx, cell->ch, colour, ppp)) break;
        gui::TextFormat format;
        const bool bold_face = cell->bold && has_bold_face;
        format.font = gui::FontId{bold_face ? std::string("monospace-bold") : std::string(gui::kMonospace), font_size};
        format.color = colour;
        gui::LayoutJob job;
        job.break_on_newline = false;
        job.append(std::u32string_view(&cell->ch, 1), format);
        const gui::Galley galley = gui::layout(job);
        painter.text(ImVec2(mn.x, snap_to_pixel(pos.y + text_offset_y, ppp)), galley, colour, format.font.family);
        break;
    }
    case CursorShape::Beam: {
        // At least 2 points, and at least one physical pixel when the scale is below 0.5.
        const float w = snap_to_pixel(std::max(1.0f / ppp, 2.0f), ppp);
        painter.fill_rect(ImVec4(mn.x, mn.y, mn.x + w, mx.y), theme.cursor);
        break;
    }
    case CursorShape::Underline: painter.fill_rect(ImVec4(mn.x, mx.y - 2.0f, mx.x, mx.y), theme.cursor); break;
    }
}

void TerminalSession::paint_scrollbar(gui::Context& ctx, ImDrawList& list, ImVec2 min, ImVec2 max,
                                      const Snapshot& snap, const Theme& theme) {
    const std::size_t screen = static_cast<std::size_t>(std::max(snap.screen_lines, 0));
    // Without history there is nothing to scroll, and a drag under way ends. Past this point
    // `history` is at least 1, so dividing by it is defined.
    if (snap.total_lines <= screen) {
        scrollbar_drag.reset();
        return;
    }
    const double history = static_cast<double>(snap.total_lines - screen);

    const ImVec4 track(max.x - 8, min.y + 2, max.x - 2, max.y - 2);
    const ImVec2 clip_min = list.GetClipRectMin(), clip_max = list.GetClipRectMax();
    // The area that takes the pointer is wider than the 6-point track, reaching 3 points further
    // left and right, and is cut to the clip rectangle. The outer `max` calls below keep it from
    // turning inside out when little is visible.
    const ImVec2 hit_min(std::max(max.x - 11, clip_min.x), std::max(track.y, clip_min.y));
    const ImVec2 hit_max(std::max(hit_min.x, std::min(max.x + 1, clip_max.x)),
                         std::max(hit_min.y, std::min(track.w, clip_max.y)));
    // Folds the upper half of the 64-bit id into the lower, so both halves count in the 32-bit
    // one.
    const auto salt = static_cast<ImGuiID>(widget_id ^ (widget_id >> 32));
    const gui::Response r = gui::interact_rect(gui::derived_id(salt, "scrollbar"), hit_min, hit_max,
                                               gui::Sense::ClickAndDrag);
    // A drag lasts over many frames: the thumb stays the active item while it is held.
    if (r.pressed) ImGui::KeepAliveID(r.id);

    const double height = std::max(0.0f, track.w - track.y);
    const double rows = static_cast<double>(snap.rows.size());
    // The thumb takes the visible share of all lines: 24 rows with 76 of history on a 400-point
    // track give 400 * 24 / 100 = 96. The outer `min` wins over the minimum height on a very short
    // track.
    const double thumb = std::min(height, std::max<double>(kThumbMin, height * rows / (rows + history)));
    const double travel = height - thumb;
    const double offset = static_cast<double>(snap.display_offset);
    // Offset 0 puts the thumb at the bottom and a full offset at the top. With 304 points of
    // travel and offset 38 of 76, it lies 152 below the track's top.
    const double top = track.y + (1.0 - offset / history) * travel;

    const bool pointer_known = ImGui::IsMousePosValid();
    const float pointer_y = ImGui::GetIO().MousePos.y;
    // Subtracting the distance already dragged gives the pointer's y at the press, so that first
    // movement counts too.
    if (r.drag_started && pointer_known) scrollbar_drag = ScrollbarDrag{pointer_y - r.drag_delta.y, snap.display_offset};
    if (r.dragged && pointer_known && scrollbar_drag) {
        const double moved = static_cast<double>(pointer_y) - scrollbar_drag->start_y;
        // Measured from the drag's start, so rounding doesn't add up over frames. Moving down
        // lowers the offset: 152 points of 304 with 76 lines of history is 38 lines, so a start at
        // 50 goes to 12. The floor of 1 avoids dividing by zero when the thumb fills the track.
        double target = std::round(static_cast<double>(scrollbar_drag->start_offset) -
                                   moved * history / std::max(travel, 1.0));
        if (!(target > 0)) target = 0;  // NaN too
        target = std::min(target, history);
        {
            std::lock_guard lock(term->lock());
            // `scroll_display` takes a difference, so the offset is read anew under the lock:
            // output may have moved it since the snapshot.
            const auto current = static_cast<std::ptrdiff_t>(term->display_offset());
            term->scroll_display(static_cast<std::ptrdiff_t>(target) - current);
        }
        last_scroll_at = now();
    }
    if (r.drag_stopped) scrollbar_drag.reset();

    const bool recent = last_scroll_at && now() - *last_scroll_at < std::chrono::duration<double>(kThumbLingerSeconds);
    // The delay is longer than the linger time, so that frame finds the scroll no longer recent
    // and can drop the thumb.
    if (recent) ctx.request_repaint_after(kThumbHideRepaintSeconds);
    const bool active = r.hovered || r.dragged || r.pressed;
    // Comes after the pointer handling, so hovering over the hidden thumb's track brings it back.
    if (snap.display_offset == 0 && !recent && !active) return;
    gui::Painter painter(&list, rect(clip_min, clip_max));
    painter.fill_rect(ImVec4(track.x, static_cast<float>(top), track.z, static_cast<float>(top + thumb)),
                      active ? theme.scrollbar_thumb_hover : theme.scrollbar_thumb, 3.0f);
}

}  // namespace vandrel::terminal
