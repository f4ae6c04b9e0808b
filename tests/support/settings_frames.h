// The Settings window on a headless App: opening it at a screen size, the
// dialog's place, clicks through ImGui's pointer, the page scrolled, and the
// number of files replaced since a mark (counted through atomic_write).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "gui/imgui_feed.h"
#include "platform/atomic_write.h"
#include "support/app_frames.h"

namespace vandrel::test {

class SettingsFrames : public AppFrames {
protected:
    void SetUp() override {
        AppFrames::SetUp();
        gui::ImGuiFeed::setup(ImGui::GetIO());  // ImGui's key map, for keys typed into fields
        set_atomic_write_observer([this](std::string_view step) { renames_ += step == "rename"; });
    }
    void TearDown() override {
        set_atomic_write_observer(nullptr);
        AppFrames::TearDown();
    }

    // An App on a `screen`-sized window, past its first second (the session
    // file is written then and not again while nothing changes it).
    std::unique_ptr<App> start(ImVec2 screen) {
        ImGui::GetIO().DisplaySize = screen;
        auto app = make();
        for (int i = 0; i < 12; ++i) next(*app);
        return app;
    }
    void open(App& app) {
        execute_command(app, Command{"Settings"});
        for (int i = 0; i < 3; ++i) next(app);
    }

    DrawnScene next(App& app, std::vector<gui::Event> events = {}) { return last_ = frame(app, t_ += 0.1, std::move(events)); }

    // The dialog's size and top-left corner.
    static ImVec2 dialog_size() {
        const ImVec2 s = ImGui::GetIO().DisplaySize;
        return ImVec2(std::min(s.x - 60, 860.0f), std::min(s.y - 80, 620.0f));
    }
    static ImVec2 origin() {
        const ImVec2 s = ImGui::GetIO().DisplaySize, d = dialog_size();
        return ImVec2((s.x - d.x) / 2, (s.y - d.y) / 2);
    }
    // The centre of page-list row i.
    static ImVec2 nav_row(int i) { return ImVec2(origin().x + 100, origin().y + 76 + 36 * static_cast<float>(i)); }

    // Move, press, release: the scene of the release frame.
    DrawnScene click_at(App& app, ImVec2 at, std::vector<gui::Event> release_events = {}) {
        mouse_ = at;
        next(app);
        down_[0] = true;
        next(app);
        down_[0] = false;
        return next(app, std::move(release_events));
    }
    // Wheel steps over the page area (negative scrolls down).
    void scroll_page(App& app, float steps) {
        mouse_ = ImVec2(origin().x + 500, origin().y + 300);
        next(app);
        ImGui::GetIO().MouseWheel = steps;
        next(app);
        next(app);
    }

    // Where a text was drawn: its own run, else the start or end of a run it
    // was merged into (runs of one colour drawn in a row merge).
    // Blanks in `label` are left out, as they draw nothing.
    static std::optional<ImVec2> locate(const DrawnScene& scene, std::u32string_view text) {
        std::u32string label;
        for (char32_t c : text)
            if (c != U' ') label.push_back(c);
        std::optional<ImVec2> part;
        for (const DrawnText& t : scene.texts) {
            if (t.text == label) return t.centre();
            const std::size_t at = t.text.find(label);
            if (at == std::u32string::npos) continue;
            const float y = (t.min.y + t.max.y) / 2;
            if (at == 0) part = ImVec2(t.min.x + 6, y);
            else if (at + label.size() == t.text.size()) part = ImVec2(t.max.x - 6, y);
        }
        return part;
    }

    // The off (or on) switch tracks drawn, top to bottom.
    static std::vector<DrawnShape> switch_tracks(const DrawnScene& scene, Color colour) {
        std::vector<DrawnShape> out;
        for (const DrawnShape& s : scene.shapes_of(packed(colour)))
            if (std::abs(s.width() - 36) < 1.01f && std::abs(s.height() - 20) < 1.01f) out.push_back(s);
        std::sort(out.begin(), out.end(), [](const DrawnShape& a, const DrawnShape& b) { return a.min.y < b.min.y; });
        return out;
    }
    // The first switch of the row whose label is `label`.
    static std::optional<ImVec2> switch_of(const DrawnScene& scene, const Theme& theme, std::u32string_view label) {
        const auto at = locate(scene, label);
        if (!at) return std::nullopt;
        const UiColors ui = UiColors::from_theme(theme);
        std::vector<DrawnShape> tracks = switch_tracks(scene, ui.active_fill);
        for (const DrawnShape& s : switch_tracks(scene, accent_color_of(theme))) tracks.push_back(s);
        std::optional<ImVec2> best;
        for (const DrawnShape& s : tracks)
            if (s.max.y >= at->y - 10 && (!best || s.centre().y < best->y)) best = s.centre();
        return best;
    }
    static Color accent_color_of(const Theme& theme) { return theme.text_accent; }

    int renames_ = 0;
    double t_ = 0;
    DrawnScene last_;
};

}  // namespace vandrel::test
