// The terminal panel's pointer: either mouse reports for a program that
// asked for them, or local selection (single, double and triple clicks,
// Shift extending, dragging with automatic scrolling) and scrollback.
#include "terminal/session.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "gui/application.h"
#include "gui/sdl_input.h"
#include "terminal/input_encoding.h"
#include "terminal/pointer.h"

namespace vandrel::terminal {

namespace {

// Turns the frame's pointer events into either mouse reports for the program or local selection
// and scrolling. One test decides which: the program must have asked for the mouse and Shift must
// be up. Positions become screen cells first, then grid points that allow for how far the view is
// scrolled back. A press, the moves after it and its release share state kept in the session, so a
// drag can span many frames. After the events, a selection dragged past an edge scrolls the view
// and asks for another frame.
SelectionType selection_type(std::uint8_t clicks) {
    switch (clicks) {
    case 2: return SelectionType::Word;
    case 3: return SelectionType::Line;
    default: return SelectionType::Character;
    }
}

// Buttons without a code here are ignored by the caller, for reports and selection alike.
std::optional<std::uint8_t> button_code(gui::PointerButton b) {
    switch (b) {
    case gui::PointerButton::Primary: return kMousePrimary;
    case gui::PointerButton::Middle: return kMouseMiddle;
    case gui::PointerButton::Secondary: return kMouseSecondary;
    default: return std::nullopt;
    }
}

}  // namespace

// Relies on the origin, cell size and grid size already set for this frame. Unlike the keyboard
// handler, it runs without focus and does not consume events.
void TerminalSession::handle_pointer(gui::Context& ctx, ImVec2 min, ImVec2 max, bool hovered, bool dragged) {
    std::uint32_t modes = 0;
    std::size_t offset = 0, history = 0;
    {
        std::lock_guard lock(term->lock());
        modes = term->modes();
        offset = term->display_offset();
        history = term->history_size();
    }
    const gui::Modifiers current = ctx.input().modifiers;
    const bool reporting = (modes & kModeAnyMouse) != 0 && !current.shift;

    const auto hit = [&](float x, float y) {
        return cell_at(x, y, origin_x, origin_y, cell_width, cell_height, grid_cols, grid_lines);
    };
    const auto grid_point = [&](const CellHit& c) {
        return GridPoint{static_cast<std::int32_t>(c.line) - static_cast<std::int32_t>(offset),
                         static_cast<std::int32_t>(c.column)};
    };
    const auto inside = [&](float x, float y) { return x >= min.x && x < max.x && y >= min.y && y < max.y; };
    // The scrollbar's strip takes its own presses once there is history to scroll.
    const auto on_scrollbar = [&](float x) { return history > 0 && x >= max.x - 11; };

    for (const gui::Event& e : ctx.input().events) {
        switch (e.kind) {
        case gui::EventKind::PointerButton: {
            const std::optional<std::uint8_t> code = button_code(e.button);
            if (!code) break;
            // Only presses are filtered by position. A release outside the panel still gets
            // through, so a drag that ends there is finished.
            if (e.pressed && (!inside(e.x, e.y) || on_scrollbar(e.x))) break;
            const CellHit c = hit(e.x, e.y);
            if (reporting) {
                mouse_report(*this, modes, *code, c.column, c.line, e.pressed, e.mods);
                // Kept for later moves, which are reported with this button's code while it is
                // held.
                report_button_held = e.pressed;
                report_button_code = *code;
                break;
            }
            if (*code != kMousePrimary) break;
            if (!e.pressed) {
                selecting = false;
                std::lock_guard lock(term->lock());
                // A plain click starts a selection that covers nothing; dropping it on release
                // leaves no empty selection behind.
                if (term->selection() && term->selection_is_empty()) term->clear_selection();
                break;
            }
            const GridPoint point = grid_point(c);
            const Clock::time_point t = now();
            std::uint8_t clicks = 1;
            // A repeat click must come soon enough and hit the same column and grid line. The
            // count runs 1, 2, 3 and back to 1, so a fourth quick click selects by character
            // again. Because the line is a grid line, scrolling between clicks starts a new count.
            if (last_click && t >= last_click->at && t - last_click->at < kMultiClickInterval &&
                last_click->column == c.column && last_click->line == point.line)
                clicks = static_cast<std::uint8_t>(last_click->count % 3 + 1);
            last_click = Click{t, c.column, point.line, clicks};
            {
                std::lock_guard lock(term->lock());
                // Shift with a single click moves the end of the existing selection; any other
                // press starts a new one, by character, word or line.
                if (clicks == 1 && e.mods.shift && term->selection()) term->update_selection(point, c.side);
                else term->start_selection(selection_type(clicks), point, c.side);
            }
            selecting = true;
            break;
        }
        case gui::EventKind::PointerMoved: {
            // A drag or a reported button keeps following the pointer after it leaves the panel.
            if (!hovered && !dragged && !report_button_held) break;
            const CellHit c = hit(e.x, e.y);
            if (reporting) {
                const std::pair<std::uint32_t, std::int32_t> cell{c.column, static_cast<std::int32_t>(c.line)};
                // Moves within one cell are reported once, since the program sees only cell
                // positions.
                if (last_report_cell == cell) break;
                last_report_cell = cell;
                if (report_button_held) {
                    // With a button held, either the drag or the motion mode is enough; without
                    // one, only the motion mode reports moves.
                    if (modes & (kModeMouseDrag | kModeMouseMotion))
                        mouse_report(*this, modes, static_cast<std::uint8_t>(report_button_code + kMouseMotionFlag),
                                     c.column, c.line, true, current);
                } else if ((modes & kModeMouseMotion) && hovered) {
                    mouse_report(*this, modes, kMouseMotionNoButton, c.column, c.line, true, current);
                }
                break;
            }
            if (selecting) {
                std::lock_guard lock(term->lock());
                if (term->selection()) term->update_selection(grid_point(c), c.side);
            }
            break;
        }
        case gui::EventKind::Wheel: {
            if (!hovered) break;
            const double lines = static_cast<double>(e.dy) / gui::kPointsPerScrollLine;
            // A broken delta would stick in the remainder and stop the wheel for good.
            if (!std::isfinite(lines)) break;
            // Small deltas add up across events. If the sum reaches 1.2 and n is 1, the 0.2 left
            // over counts toward the next line.
            wheel_remainder += static_cast<float>(lines);
            const std::int32_t n = whole_lines(wheel_remainder);
            if (n == 0) break;
            wheel_remainder -= static_cast<float>(n);
            // Widened before taking the absolute value, because the lowest 32-bit integer has no
            // positive counterpart in 32 bits.
            const std::int64_t count = std::llabs(static_cast<std::int64_t>(n));
            if (reporting) {
                if (!ImGui::IsMousePosValid()) break;
                const ImVec2 p = ImGui::GetIO().MousePos;
                const CellHit c = hit(p.x, p.y);
                // One report goes out per line, up to a cap, so a huge delta cannot flood the
                // program.
                for (std::int64_t i = 0; i < std::min(count, kMaxWheelReports); ++i)
                    mouse_report(*this, modes, n > 0 ? kMouseWheelUp : kMouseWheelDown, c.column, c.line, true, e.mods);
            } else if ((modes & kModeAltScreen) && (modes & kModeAlternateScroll)) {
                const std::string arrow = wheel_arrow(n > 0, (modes & kModeAppCursor) != 0);
                std::string bytes;
                for (std::int64_t i = 0; i < std::min(count, kMaxWheelArrows); ++i) bytes += arrow;
                write_input(bytes);
            } else {
                {
                    std::lock_guard lock(term->lock());
                    term->scroll_display(n);
                    // Later events in this loop must map to the lines now on screen.
                    offset = term->display_offset();
                }
                last_scroll_at = now();
            }
            break;
        }
        default: break;
        }
    }

    // Dragging a selection past the top or bottom edge scrolls the view,
    // one line per drawing, while the pointer stays out there.
    if (reporting || !selecting || !ImGui::IsMousePosValid()) return;
    const ImVec2 p = ImGui::GetIO().MousePos;
    // Screen y grows downward. Above the top edge the step is 1, further back into history; below
    // the bottom edge it is -1, toward the newest output.
    const int step = p.y < min.y ? 1 : p.y > max.y ? -1 : 0;
    if (step == 0) return;
    {
        std::lock_guard lock(term->lock());
        term->scroll_display(step);
        offset = term->display_offset();
        if (term->selection()) {
            // A panel under a point tall has no room above its bottom edge.
            const float bottom = std::max(min.y, max.y - 1.0f);
            // Pins the pointer to the nearest edge row, so the selection grows onto the line the
            // scroll has just revealed.
            const CellHit c = hit(p.x, std::clamp(p.y, min.y, bottom));
            term->update_selection(grid_point(c), c.side);
        }
    }
    // A pointer held still sends no events, so the next scroll step depends on this request for a
    // frame.
    ctx.request_repaint_after(kAutoScrollSeconds);
}

}  // namespace vandrel::terminal
