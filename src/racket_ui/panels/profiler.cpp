#include "racket_ui/panels/profiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "gui/fonts.h"
#include "gui/interact.h"
#include "racket_ui/panels.h"
#include "racket_ui/run.h"
#include "racket_ui/srcloc.h"
#include "ui/widgets.h"

namespace vandrel {

std::vector<ProfileNode> profile_rows(const ProfileReport& report) {
    std::vector<ProfileNode> rows = report.nodes;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ProfileNode& a, const ProfileNode& b) { return a.self_ms > b.self_ms; });
    if (rows.size() > kProfileRows) rows.resize(kProfileRows);
    return rows;
}

float profile_bar_fraction(double self_ms, double total_ms) {
    if (!(total_ms > 0) || !std::isfinite(self_ms)) return 0;
    return static_cast<float>(std::clamp(self_ms / total_ms, 0.0, 1.0));
}

namespace {

std::string printed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::isfinite(value) ? value : 0.0);
    return buf;
}

}  // namespace

std::string profile_total_label(double total_ms) { return "Total " + printed(std::round(total_ms), 0) + " ms"; }

std::string format_ms(double ms) { return printed(ms, 1) + " ms"; }

void show_profiler_panel(App& app, ImVec4 body) {
    const Theme theme = app.themes.theme;
    Document* doc = app.active_document();
    if (!doc) return;
    if (!doc->profile) {
        empty_state(theme, "\uE9E4", "Profiler", "Run with Profiling to see where time goes");
        if (start_button(theme, StartButton::Profile, body))
            run_program(app, app.docs.active_document, Instrument::Profile);
        return;
    }
    // Sorted on a copy: the stored report keeps the runner's order.
    const std::vector<ProfileNode> rows = profile_rows(*doc->profile);
    const double total = doc->profile->total_ms;

    label(profile_total_label(total), gui::FontId{"medium", 13}, theme.text_muted);
    ImGui::Dummy(ImVec2(0, 6));

    const UiColors ui = UiColors::from_theme(theme);
    const Color bar = color_with_alpha(accent_color(theme), 40);
    const gui::FontId name_font{std::string(gui::kMonospace), 12.5f};
    const gui::FontId time_font{std::string(gui::kProportional), 12};
    std::optional<Srcloc> chosen;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (avail.x >= 1 && avail.y >= 1) {
        if (ImGui::BeginChild("profile", avail, false, ImGuiWindowFlags_NoBackground)) {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const float width = ImGui::GetContentRegionAvail().x;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const ProfileNode& node = rows[i];
                ImGui::PushID(static_cast<int>(i));
                const gui::Response r = gui::interact(ImGui::GetID("row"), ImVec2(width, 26), gui::Sense::Click);
                ImGui::PopID();
                if (!r.visible()) continue;
                const float x0 = r.min.x, x1 = r.max.x, yc = (r.min.y + r.max.y) / 2;
                const float f = profile_bar_fraction(node.self_ms, total);
                if (f > 0) dl->AddRectFilled(r.min, ImVec2(x0 + f * (x1 - x0), r.max.y), to_straight_u32(bar), 4);
                if (r.hovered) dl->AddRectFilled(r.min, r.max, to_straight_u32(ui.hover_fill), 4);
                paint_text(node.name, name_font, theme.text, x0 + 8, yc, (x1 - x0) - 170);
                const std::string self = format_ms(node.self_ms), whole = format_ms(node.total_ms);
                const gui::Galley self_g = lay_out_label(self, time_font, theme.text);
                const gui::Galley whole_g = lay_out_label(whole, time_font, theme.text_placeholder);
                gui::paint_galley(dl, ImVec2(x1 - 90 - self_g.width, yc - self_g.height / 2), self_g, theme.text);
                gui::paint_galley(dl, ImVec2(x1 - 8 - whole_g.width, yc - whole_g.height / 2), whole_g,
                                  theme.text_placeholder);
                if (r.clicked && node.srcloc) chosen = *node.srcloc;
            }
        }
        ImGui::EndChild();
    }
    if (chosen) reveal_srcloc(app, *chosen);
}

}  // namespace vandrel
