/*
 * Draws the active document's log as a scrolling list under a row with the message count and a
 * Clear button. For each entry log_row asks row_view for the laid out texts and places them.
 * row_view keeps them in the entry itself and lays them out again only when something they depend
 * on has changed. The list follows new messages while it is scrolled to its end.
 */
#include "racket_ui/panels/log.h"

#include <imgui.h>

#include <algorithm>

#include "gui/interact.h"
#include "workbench/shell.h"
#include "gui/fonts.h"
#include "gui/text_layout.h"
#include "racket_ui/panel_kit.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

std::string log_count_label(std::size_t count) { return std::to_string(count) + " messages"; }

Color log_level_color(const Theme& theme, std::string_view level) {
    if (level == "error" || level == "fatal") return theme.error;
    if (level == "warning") return theme.warning;
    return theme.text_muted;
}

// Works byte by byte without the locale: "warning" becomes "WARNING", and the bytes of multi-byte
// UTF-8 characters lie outside a to z and pass unchanged.
std::string log_badge_text(std::string_view level) {
    std::string out(level);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The galleys of one row, kept with the entry: a steady frame lays out
// nothing. Made again when the width, the fonts or the colours change.
struct LogRowView {
    // These fields and the colours below are the cache key, compared in row_view; another input to
    // the layout needs a field here too.
    float width = 0, font_size = 0;
    std::uint64_t font_generation = 0;
    // Both compared for the cache and used by log_row to paint, so the row is painted in the
    // colours it was laid out with.
    Color level, topic, text;
    gui::Galley badge, topic_galley, message;
    bool message_below = false;  // too little room beside the badge: the message takes a line of its own
};

namespace {

// The entry is const but its view is filled in here. The entry's texts are not in the key: once
// drawn, an entry's message, topic or level must not be edited without dropping its view, or the
// old text stays on screen.
const LogRowView& row_view(const LogEntry& e, const Theme& theme, const gui::FontId& entry_font, float width) {
    const Color level_color = log_level_color(theme, e.level);
    const std::uint64_t generation = gui::current_font_generation();
    std::shared_ptr<LogRowView>& v = e.view;
    // Exact float comparison is enough: an unchanged panel gives the same values each frame, and a
    // false difference only costs one more layout.
    if (v && v->width == width && v->font_size == entry_font.size && v->font_generation == generation &&
        v->level == level_color && v->topic == theme.text_placeholder && v->text == theme.text)
        return *v;
    if (!v) v = std::make_shared<LogRowView>();
    v->width = width;
    v->font_size = entry_font.size;
    v->font_generation = generation;
    v->level = level_color;
    v->topic = theme.text_placeholder;
    v->text = theme.text;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    v->badge = lay_out_label(log_badge_text(e.level), gui::FontId{"semibold", 10.5f}, level_color);
    float used = v->badge.width + spacing;
    // The view may be a reused one, so the galley of an earlier layout is emptied before the topic
    // is looked at.
    v->topic_galley = gui::Galley{};
    if (e.topic) {
        v->topic_galley = lay_out_label(*e.topic, entry_font, theme.text_placeholder);
        used += v->topic_galley.width + spacing;
    }
    // With a row of 400, a badge of 50, a topic of 70 and a spacing of 8, used is 136 and the
    // message wraps at 264. In a row of 180 only 44 would be left, under the limit of 60, so the
    // message goes below and wraps at 180.
    const float left = width - used;
    v->message_below = left < 60;
    v->message = lay_out_label(e.message, entry_font, theme.text, v->message_below ? std::max(width, 1.0f) : left);
    return *v;
}

// Badge, topic, then the message wrapping in what is left of the row.
void log_row(const LogEntry& e, const Theme& theme, const gui::FontId& entry_font, float width) {
    const LogRowView& v = row_view(e, theme, entry_font, width);
    // Remembered because a message on its own line must start under the badge, not where the
    // cursor ends up.
    const float start = ImGui::GetCursorPosX();
    place_galley(v.badge, v.level);
    if (e.topic) {
        ImGui::SameLine();
        place_galley(v.topic_galley, v.topic);
    }
    ImGui::SameLine();
    if (v.message_below) {
        // Ends the line that SameLine has just reopened; it adds no empty line between badge and
        // message.
        ImGui::NewLine();
        ImGui::SetCursorPosX(start);
    }
    place_galley(v.message, v.text);
}

}  // namespace

void show_log_panel(Workbench& wb, RacketTools& tools) {
    const Theme theme = wb.themes.theme;
    Document* doc = wb.active_document();
    if (!doc) return;
    RacketDocState& doc_tools = tools.state_of(*doc);
    if (doc_tools.log.empty()) {
        empty_state(theme, "\uE26C", "No log messages",
                    "Warnings and errors your program logs (log-warning, log-error) appear here");
        return;
    }
    const gui::FontId entry_font{std::string(gui::kMonospace), reduced_mono_size(wb.settings.buffer_font_size)};
    const gui::FontId body_font{std::string(gui::kProportional), body_size()};

    // Toolbar, as tall as a button.
    const float row_x = ImGui::GetCursorPosX();
    // Position and width are read before anything is placed, as each item moves the cursor.
    const float row_width = ImGui::GetContentRegionAvail().x;
    const float row_y = ImGui::GetCursorPosY();
    const float frame_height = ImGui::GetFrameHeight();
    const gui::Galley count = lay_out_label(log_count_label(doc_tools.log.size()), body_font, theme.text_muted);
    // Centres the count on the button's height: a frame of 24 and a text of 16 move it down by 4.
    // A text taller than the frame stays at the row's top.
    ImGui::SetCursorPosY(row_y + std::max((frame_height - count.height) / 2, 0.0f));
    place_galley(count, theme.text_muted);
    ImGui::SameLine();
    const float clear_width = ImGui::CalcTextSize("Clear").x + 2 * ImGui::GetStyle().FramePadding.x;
    // Right-aligned, but never left of the count: a row from 8 of width 300 and a button of 46
    // give x 262. Going back to row_y undoes the shift made for the count.
    ImGui::SetCursorPos(ImVec2(std::max(row_x + row_width - clear_width, ImGui::GetCursorPosX()), row_y));
    const bool clear = gui::button("Clear");

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (avail.x >= 1 && avail.y >= 1) {
        if (ImGui::BeginChild("log", avail, false, ImGuiWindowFlags_NoBackground)) {
            // Stuck to the bottom while it was there before this frame's rows.
            const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1;
            const float width = ImGui::GetContentRegionAvail().x;
            for (std::size_t i = 0; i < doc_tools.log.size(); ++i) {
                log_row(doc_tools.log[i], theme, entry_font, width);
            }
            // Placed after the last row, so it scrolls to the list's new end. Someone who has
            // scrolled up more than a pixel keeps their place.
            if (at_bottom) ImGui::SetScrollHereY(1.0f);
        }
        ImGui::EndChild();
    }
    // Done last: the count and the rows of this frame still come from the full log, and the empty
    // state appears on the next frame.
    if (clear) doc_tools.log.clear();
}

}  // namespace vandrel
