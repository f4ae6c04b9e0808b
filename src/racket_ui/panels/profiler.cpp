/*
 * Draws a run's profile as clickable rows. show_profiler_panel takes the stored report, orders and
 * trims a copy through profile_rows, prints the run's total, then has profile_row paint the rows
 * inside a scrolling child window. Without a report it offers a button that starts a profiling run
 * instead. A clicked row's location is kept aside and opened once the list is closed.
 */
#include "racket_ui/panels/profiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "workbench/shell.h"
#include "gui/fonts.h"
#include "gui/interact.h"
#include "racket_ui/panel_kit.h"
#include "racket_ui/run.h"
#include "racket_ui/srcloc.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

std::vector<ProfileNode> profile_rows(const ProfileReport& report) {
    std::vector<ProfileNode> rows = report.nodes;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ProfileNode& a, const ProfileNode& b) { return a.self_ms > b.self_ms; });
    // Cut after the sort, so the lightest fall away: of 250 nodes the last 50 go.
    if (rows.size() > kProfileRows) rows.resize(kProfileRows);
    return rows;
}

float profile_bar_fraction(double self_ms, double total_ms) {
    // Written as a negated test so that NaN is turned away along with zero and negatives. Past
    // this, 50 ms of 200 gives 0.25, and a self time above the total is held at 1 so the bar can't
    // outgrow its row.
    if (!(total_ms > 0) || !std::isfinite(self_ms)) return 0;
    return static_cast<float>(std::clamp(self_ms / total_ms, 0.0, 1.0));
}

namespace {

std::string printed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::isfinite(value) ? value : 0.0);
    return buf;
}

// One function's row: its bar, name, self and total times; true when
// clicked and it has a location that opens.
bool profile_row(const ProfileNode& node, double total, const Theme& theme, float width) {
    // The ID is the same for every row, so the caller must push an ID of its own around the call.
    const gui::Response r = gui::interact(ImGui::GetID("row"), ImVec2(width, 26), gui::Sense::Click);
    if (!r.visible()) return false;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x0 = r.min.x, x1 = r.max.x, yc = (r.min.y + r.max.y) / 2;
    const float f = profile_bar_fraction(node.self_ms, total);
    const Color bar = color_with_alpha(accent_color(theme), 40);
    if (f > 0) dl->AddRectFilled(r.min, ImVec2(x0 + f * (x1 - x0), r.max.y), to_straight_u32(bar), 4);
    if (r.hovered) dl->AddRectFilled(r.min, r.max, to_straight_u32(UiColors::from_theme(theme).hover_fill), 4);
    // The 170 points held back leave room for the two times, whose right edges sit 90 and 8 points
    // from the row's end.
    paint_text(node.name, gui::FontId{std::string(gui::kMonospace), 12.5f}, theme.text, x0 + 8, yc, (x1 - x0) - 170);
    const gui::FontId time_font{std::string(gui::kProportional), 12};
    const gui::Galley self = lay_out_label(format_ms(node.self_ms), time_font, theme.text);
    const gui::Galley whole = lay_out_label(format_ms(node.total_ms), time_font, theme.text_placeholder);
    gui::paint_galley(dl, ImVec2(x1 - 90 - self.width, yc - self.height / 2), self, theme.text);
    gui::paint_galley(dl, ImVec2(x1 - 8 - whole.width, yc - whole.height / 2), whole, theme.text_placeholder);
    // The caller dereferences the location on a true result without testing it again.
    return r.clicked && node.srcloc && srcloc_opens(*node.srcloc);
}

}  // namespace

// Rounded first so that halves go away from zero: 1234.5 prints as 1235, where printf alone
// commonly gives the even 1234.
std::string profile_total_label(double total_ms) { return "Total " + printed(std::round(total_ms), 0) + " ms"; }

std::string format_ms(double ms) { return printed(ms, 1) + " ms"; }

void show_profiler_panel(Workbench& wb, RacketTools& tools, ImVec4 body) {
    const Theme theme = wb.themes.theme;
    Document* doc = wb.active_document();
    if (!doc) return;
    RacketDocState& doc_tools = tools.state_of(*doc);
    if (!doc_tools.profile) {
        empty_state(theme, "\uE9E4", "Profiler", "Run with Profiling to see where time goes");
        if (start_button(theme, StartButton::Profile, body))
            run_program(wb, tools, wb.docs.active_document, Instrument::Profile);
        return;
    }
    // Sorted on a copy: the stored report keeps the runner's order.
    const std::vector<ProfileNode> rows = profile_rows(*doc_tools.profile);
    const double total = doc_tools.profile->total_ms;

    label(profile_total_label(total), gui::FontId{"medium", 13}, theme.text_muted);
    ImGui::Dummy(ImVec2(0, 6));

    std::optional<Srcloc> chosen;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // ImGui reads a child size of 0 as all the remaining room and a negative one as a margin, so a
    // panel without room is skipped.
    if (avail.x >= 1 && avail.y >= 1) {
        if (ImGui::BeginChild("profile", avail, false, ImGuiWindowFlags_NoBackground)) {
            const float width = ImGui::GetContentRegionAvail().x;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (profile_row(rows[i], total, theme, width)) chosen = *rows[i].srcloc;
                ImGui::PopID();
            }
        }
        ImGui::EndChild();
    }
    if (chosen) reveal_srcloc(wb, *chosen, run_origin(*doc, doc_tools));
}

}  // namespace vandrel
