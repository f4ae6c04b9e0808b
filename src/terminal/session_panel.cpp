// The terminal panel's frame: the widget, metrics, colour table, size, the
// program's start, focus, keyboard input and painting.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "editor_view/view.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "settings/theme.h"
#include "terminal/input_encoding.h"
#include "terminal/session.h"

namespace vandrel::terminal {

namespace {

// Draws the terminal panel and feeds it keyboard input. Each frame, show() claims the space left
// as one invisible button, measures the cells, refreshes the colour table and fits the grid before
// it starts a program, then handles focus, the pointer, waiting pastes and keys, and paints last.
// That order matters, because pointer hits and painting use the cell size and origin set earlier
// in the same frame. Typed input goes through send_input, which queues it behind a paste still
// being read. The terminal object is read and changed under its own lock, held for short scopes.
Rgb rgb_of(Color c) {
    const StraightRgba s = to_straight_rgba(c);
    return {s.r, s.g, s.b};
}

// Rounds to the nearest whole point, so 8.5 becomes 9; 65535 is the largest value the 16-bit
// result can hold.
std::uint16_t whole_points(float v) {
    return static_cast<std::uint16_t>(editor_view::to_count(std::round(static_cast<double>(v)), 65535));
}

// Keys whose request (copy, cut, paste) comes in the event after them.
bool is_clipboard_request(gui::EventKind kind) {
    return kind == gui::EventKind::Copy || kind == gui::EventKind::Cut || kind == gui::EventKind::Paste;
}

}  // namespace

// Rounds the cell to whole physical pixels, so neighbouring cells meet without gaps. With no font
// loaded, size 13 at 2 pixels per point gives an advance of 7.8, which is 15.6 pixels, rounded to
// 16, so a cell 8 points wide; the height is 1.22 * 13 = 15.86 points, 31.72 pixels, rounded to
// 32, so 16 points.
void TerminalSession::measure_cells(float font_size, float ppp) {
    if (font_size == metrics_font_size && ppp == metrics_pixels_per_point) return;
    metrics_font_size = font_size;
    metrics_pixels_per_point = ppp;
    gui::FontSystem* fonts = gui::current_fonts();
    ImFont* font = fonts ? fonts->font(gui::kMonospace, font_size) : nullptr;
    float advance = font_size * 0.6f, row_height = font_size;
    // The font's own size divides below, so a zero size keeps the estimates of 0.6 and 1.0 times
    // the font size.
    if (font && font->FontSize > 0) {
        const float scale = font_size / font->FontSize;
        if (const ImFontGlyph* m = font->FindGlyph('M')) advance = m->AdvanceX * scale;
        // Descent is negative in Dear ImGui, so subtracting it adds the part below the baseline.
        row_height = (font->Ascent - font->Descent) * scale;
    }
    const float p = ppp > 0 ? ppp : 1.0f;
    cell_width = std::round(advance * p) / p;
    cell_height = std::round(1.22f * row_height * p) / p;
    // Centres the text in the taller cell, again on whole pixels: a 16 point cell and a 13 point
    // row leave 1.5 points above the text. The maximum keeps text from starting above its cell.
    text_offset_y = std::round(std::max(0.0f, (cell_height - row_height) * 0.5f) * p) / p;
    has_bold_face = fonts && fonts->definitions().families.contains("monospace-bold");
    // Cached rows were laid out with the old metrics and must not be drawn with the new ones.
    row_cache.clear();
}

// Runs every frame, but refills the table only when it is empty or when its background or entry 1
// differs from the theme. The check and the refill happen inside one with() call.
void TerminalSession::sync_color_table(const Theme& theme) {
    listener_state->colors.with([&](std::map<unsigned, Rgb>& table) {
        const auto at = [&](unsigned i) { return table.contains(i) ? std::optional<Rgb>(table.at(i)) : std::nullopt; };
        if (!table.empty() && at(kBackgroundIndex) == rgb_of(theme.terminal_background) &&
            at(1) == rgb_of(theme.terminal_ansi[1]))
            return;
        table.clear();
        for (unsigned i = 0; i < 8; ++i) {
            table[i] = rgb_of(theme.terminal_ansi[i]);
            // The bright colours take entries 8 to 15, so red is entry 1 and bright red entry 9.
            table[8 + i] = rgb_of(theme.terminal_bright[i]);
        }
        table[kForegroundIndex] = rgb_of(theme.terminal_foreground);
        table[kBackgroundIndex] = rgb_of(theme.terminal_background);
        table[kCursorIndex] = rgb_of(theme.cursor);
    });
}

// Turns the text area into whole cells: 805 points at 8 points a cell give 100 columns, and the
// remainder stays blank. However small the panel is, the grid keeps at least 2 columns and 1 line.
void TerminalSession::fit_to(float width, float height) {
    const auto cols = static_cast<unsigned>(std::max<std::uint64_t>(2, editor_view::to_count(std::floor(width / cell_width), 65535)));
    const auto lines = static_cast<unsigned>(std::max<std::uint64_t>(1, editor_view::to_count(std::floor(height / cell_height), 65535)));
    // Called every frame, so an unchanged grid must neither resize the terminal nor send a
    // message.
    if (cols == grid_cols && lines == grid_lines) return;
    grid_cols = cols;
    grid_lines = lines;
    {
        std::lock_guard lock(term->lock());
        term->resize(static_cast<int>(lines), static_cast<int>(cols));
    }
    const TextAreaSize size{static_cast<std::uint16_t>(lines), static_cast<std::uint16_t>(cols), whole_points(cell_width),
                            whole_points(cell_height)};
    // The size is stored even when there is no sender yet; the resize message goes out only when
    // there is one.
    listener_state->text_area_size.set(size);
    if (sender) sender->send(msg::Resize{size});
}

// Acts only when focus changes, and reports the change only if the program turned focus reports
// on. The report is written directly, so it does not wait behind a paste.
void TerminalSession::handle_focus(gui::Context& ctx, bool focused) {
    (void)ctx;
    if (focused == had_focus) return;
    had_focus = focused;
    last_input_at = now();
    std::uint32_t modes;
    {
        std::lock_guard lock(term->lock());
        modes = term->modes();
    }
    if (modes & kModeFocusReport) write_input(focused ? kFocusGained : kFocusLost);
}

// Runs only while the panel has focus. The modes are read once, so every event of this frame is
// encoded under the same modes. An event handled here is consumed; one left alone stays available
// to others.
void TerminalSession::handle_keyboard(gui::Context& ctx) {
    std::uint32_t modes;
    {
        std::lock_guard lock(term->lock());
        modes = term->modes();
    }
    // The request our event layer sends beside Ctrl+C, Ctrl+X and Ctrl+V
    // belongs to the key the program already received.
    bool request_went_with_key = false;
    for (gui::Event& e : ctx.input().events) {
        if (e.consumed) continue;
        const bool swallow_request = request_went_with_key && is_clipboard_request(e.kind);
        // Cleared before the event is examined, so a key can swallow only the very next unconsumed
        // event. After an encoded Ctrl+C, the Copy right behind it is dropped, while a Copy that
        // comes later still works.
        request_went_with_key = false;
        if (swallow_request) {
            ctx.input().consume(e);
            continue;
        }
        switch (e.kind) {
        case gui::EventKind::Copy:
        case gui::EventKind::Cut: {
            std::string text;
            {
                std::lock_guard lock(term->lock());
                if (term->selection_range()) text = term->selection_text();
            }
            // With nothing selected the clipboard keeps its contents, but the request is consumed
            // all the same.
            if (!text.empty()) ctx.copy_text(std::move(text));
            ctx.input().consume(e);
            break;
        }
        case gui::EventKind::Paste:
            // A request with a ticket has text that may still be being read, so it takes a place
            // in the queue; otherwise the text is already in the event.
            if (e.paste) {
                paste_when_read(e.paste);
                ctx.input().consume(e);
                break;
            }
            scroll_to_bottom();
            send_input(encode_paste(e.text, (modes & kModeBracketedPaste) != 0));
            ctx.input().consume(e);
            break;
        case gui::EventKind::Text:
            // An Alt or Ctrl chord has already been sent as encoded bytes, so sending its text too
            // would type it twice.
            if (skip_next_text) {
                skip_next_text = false;
            } else {
                scroll_to_bottom();
                send_input(e.text);
            }
            ctx.input().consume(e);
            break;
        case gui::EventKind::ImeCommit:
            scroll_to_bottom();
            send_input(e.text);
            ctx.input().consume(e);
            break;
        case gui::EventKind::Key: {
            if (!e.pressed) break;
            // The text a chord may bring follows its own key; a later press
            // ends the wait, so a chord whose text never comes (our event
            // layer drops Ctrl chords' text) cannot swallow the next typing.
            skip_next_text = false;
            const gui::Modifiers& m = e.mods;
            // Command chords never reach encode_key. They are all consumed, and only A and K do
            // anything here.
            if (m.mac_cmd) {
                if (e.key == gui::Key::A) {
                    std::lock_guard lock(term->lock());
                    term->select_all();
                } else if (e.key == gui::Key::K) {
                    {
                        std::lock_guard lock(term->lock());
                        term->clear_history();
                        term->scroll_to_bottom();
                    }
                    send_input(std::string(kClearRequest));
                }
                ctx.input().consume(e);
                break;
            }
            // Ctrl+Insert, Shift+Insert, Ctrl+Shift+C and Ctrl+Shift+V are the
            // terminal's copy and paste: their request follows.
            if (e.key == gui::Key::Insert && (m.ctrl != m.shift) && !m.alt) break;
            if ((e.key == gui::Key::C || e.key == gui::Key::V) && m.ctrl && m.shift && !m.alt) break;
            const auto bytes = encode_key(e.key, m.shift, m.alt, m.ctrl, (modes & kModeAppCursor) != 0);
            // A key without an encoding stays unconsumed and does not set skip_next_text, so the
            // Text event it brings is sent as typing.
            if (!bytes) break;
            if (m.alt || m.ctrl) skip_next_text = true;
            scroll_to_bottom();
            {
                std::lock_guard lock(term->lock());
                term->clear_selection();
            }
            send_input(*bytes);
            ctx.input().consume(e);
            request_went_with_key = true;
            break;
        }
        default: break;
        }
    }
    // Nor can one frame's chord swallow the next frame's typing.
    skip_next_text = false;
}

// Queues the ticket itself in place of its bytes, which holds the paste's position among whatever
// is typed after it.
void TerminalSession::paste_when_read(std::shared_ptr<gui::PasteTicket> ticket) {
    if (!ticket) return;
    ticket->claimed = true;
    behind_paste.push_back({std::move(ticket), {}});
}

// Keeps input in the order it was made. If "l" and "s" are typed while a paste is being read, the
// queue holds the ticket, "l" and "s", and the letters go out only once the paste has.
void TerminalSession::send_input(std::string bytes) {
    if (behind_paste.empty()) write_input(bytes);
    else behind_paste.push_back({nullptr, std::move(bytes)});
}

// Empties the queue from the front and stops at the first paste not yet read. Runs every frame,
// focused or not, so a paste still lands after focus has moved away.
void TerminalSession::land_pastes() {
    while (!behind_paste.empty()) {
        InputBehindPaste& front = behind_paste.front();
        if (front.paste) {
            if (!front.paste->done()) return;
            front.paste->settled = true;
            const std::optional<gui::PasteResult> r = front.paste->result();
            // A failed or empty paste writes nothing, yet its entry is still removed below, so the
            // input behind it is not held up.
            if (r && r->error.empty() && !r->text.empty()) {
                std::uint32_t modes;
                {
                    std::lock_guard lock(term->lock());
                    // Read now and not when the paste was requested, since the program may have
                    // switched bracketed paste in the meantime.
                    modes = term->modes();
                }
                scroll_to_bottom();
                write_input(encode_paste(r->text, (modes & kModeBracketedPaste) != 0));
            }
        } else {
            write_input(front.bytes);
        }
        behind_paste.pop_front();
    }
}

// Adds the notice once, after an exit code has arrived. It goes through the parser like program
// output, so it becomes part of the grid and scrolls with it.
void TerminalSession::write_exit_notice() {
    if (exit_notice_shown) return;
    const std::optional<std::int32_t> code = listener_state->exit_code.get();
    if (!code) return;
    exit_notice_shown = true;
    std::lock_guard lock(term->lock());
    // A program that stopped in the middle of a line gets a line break first, so the notice starts
    // on its own line.
    std::string notice = term->cursor().column != 0 ? "\r\n" : "";
    notice += "\x1b[0m";
    notice += *code == 0 ? std::string("\x1b[2m[Process completed]")
                         : "\x1b[31m[Process exited with code " + std::to_string(*code) + "]";
    // Resets the style, ends the line and hides the cursor.
    notice += "\x1b[0m\r\n\x1b[?25l";
    parser.advance(*term, notice);
}

// Needs the metrics, grid size and origin that show() set earlier in the frame. The lock covers
// only taking the view; layout and drawing run after its release.
void TerminalSession::paint(gui::Context& ctx, ImDrawList& list, ImVec2 min, ImVec2 max, const Theme& theme,
                            float font_size, bool focused, bool hovered) {
    write_exit_notice();
    const TerminalPalette palette = terminal_palette(theme);
    RenderableView view;
    {
        std::lock_guard lock(term->lock());
        view = term->view();
    }
    const Snapshot snap = build_snapshot(view, palette, theme.selection, grid_lines, grid_cols);

    list.AddRectFilled(min, max, to_straight_u32(palette[kSlotBackground]));

    // Every cached galley points into the atlas it was laid out against.
    if (gui::FontSystem* fonts = gui::current_fonts()) {
        if (fonts->generation() != font_generation) row_cache.clear();
        font_generation = fonts->generation();
    }

    RunLayoutContext run_ctx;
    run_ctx.regular = gui::FontId{std::string(gui::kMonospace), font_size};
    run_ctx.bold = gui::FontId{has_bold_face ? std::string("monospace-bold") : std::string(gui::kMonospace), font_size};
    run_ctx.cell_width = cell_width;
    const float ppp = metrics_pixels_per_point > 0 ? metrics_pixels_per_point : 1.0f;
    for (std::size_t r = 0; r < snap.rows.size(); ++r) {
        const std::uint64_t key = row_key(metrics_font_size, metrics_pixels_per_point, snap.rows[r]);
        auto it = row_cache.find(key);
        // Only rows whose key is not cached are laid out. The position is not part of the layout:
        // row 3 with 16 point cells is drawn 48 points below origin_y.
        if (it == row_cache.end()) {
            it = row_cache.emplace(key, build_row(run_ctx, snap.rows[r])).first;
            ++rows_built;
        }
        it->second.last_used = frame_counter;
        const float y = origin_y + static_cast<float>(r) * cell_height;
        paint_row(list, it->second, origin_x, y, cell_width, cell_height, text_offset_y, ppp, palette[kSlotForeground]);
    }
    // Comes after the loop, when every row just drawn carries this frame's number in last_used.
    evict_rows(row_cache, frame_counter, grid_lines);

    paint_cursor(ctx, list, snap, theme, font_size, focused);
    paint_scrollbar(ctx, list, min, max, snap, theme);
    if (hovered) {
        // Uses the same test as handle_pointer: the arrow shows while the program gets the mouse,
        // and holding Shift brings back the text cursor for local selection.
        const bool arrow = (snap.modes & kModeAnyMouse) != 0 && !ctx.input().modifiers.shift;
        ImGui::SetMouseCursor(arrow ? ImGuiMouseCursor_Arrow : ImGuiMouseCursor_TextInput);
    }
}

TerminalResponse TerminalSession::show(gui::Context& ctx, const Theme& theme, float font_size) {
    ++frame_counter;
    TerminalResponse response;

    // The widget: all the space left.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Dear ImGui does not accept an invisible button of zero size, so a collapsed panel still gets
    // one point each way.
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImGui::PushID(static_cast<int>(widget_id & 0x7FFFFFFF));
    // The scrollbar, laid over the widget later, takes the pointer where it lies.
    ImGui::InvisibleButton("terminal", size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    // These queries all refer to the last item submitted, so they must stay ahead of any other
    // widget.
    response.hovered = ImGui::IsItemHovered();
    const bool dragged = ImGui::IsItemActive();
    response.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    const bool secondary_click = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    const bool drag_started = ImGui::IsItemActivated();
    ImGui::PopID();

    const float ppp = ctx.input().pixels_per_point > 0 ? ctx.input().pixels_per_point : 1.0f;
    measure_cells(font_size, ppp);
    sync_color_table(theme);
    fit_to(size.x - 2 * kTextInsetX, size.y - 2 * kTextInsetY);
    // Follows fit_to, so the grid size is known before the program starts.
    if (pty_options) {
        if (start()) exit_notice_shown = true;
    }
    // With the origin on a whole pixel and cells a whole number of pixels in size, every cell edge
    // falls on a pixel.
    origin_x = snap_to_pixel(min.x + kTextInsetX, ppp);
    origin_y = snap_to_pixel(min.y + kTextInsetY, ppp);

    gui::Focus& focus = ctx.focus();
    focus.interested(widget_id);
    if (response.clicked || secondary_click || drag_started) focus.request(widget_id);
    const bool focused = focus.has(widget_id);
    handle_focus(ctx, focused);
    response.focused = focused;
    handle_pointer(ctx, min, max, response.hovered, dragged);
    // Goes before the keyboard: once the queue is empty, this frame's keys are written directly.
    land_pastes();
    if (focused) handle_keyboard(ctx);

    paint(ctx, *ImGui::GetWindowDrawList(), min, max, theme, font_size, focused, response.hovered);
    return response;
}

}  // namespace vandrel::terminal
