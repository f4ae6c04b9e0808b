// The welcome screen: logo, name and tagline, four actions, and the recent
// projects and files, drawn with the painter in a column centred in the
// editor area.
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>

#include "workbench/shell.h"
#include "gui/fonts.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/text_paint.h"
#include "ui/chrome.h"
#include "ui/file_icons.h"
#include "widgets/widgets.h"
#include "workbench/commands.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

namespace fs = std::filesystem;


struct WelcomeAction {
    const char* label;
    std::string_view glyph;
    Command command;
};
constexpr WelcomeAction kActions[] = {
    {"New File", "\uE89C", Command{"NewFile"}},
    {"Open File", "\uEAF3", Command{"OpenFile"}},
    {"Open Folder", "\uE2C8", Command{"OpenFolder"}},
    {"Command Palette", "\uEAE7", Command{"Palette"}},
};
constexpr std::size_t kRecentRows = 6;

std::string last_component(const fs::path& p) {
    std::string name = p.filename().string();
    if (name.empty()) name = p.parent_path().filename().string();
    return name.empty() ? p.string() : name;
}

// A clickable row spanning the column; hover fill and hand cursor.
gui::Response recent_row(const char* id, std::size_t i, float x0, float w, float top, float height, Color hover) {
    const std::string key = std::string(id) + std::to_string(i);
    const gui::Response r = gui::interact_rect(ImGui::GetID(key.c_str()), ImVec2(x0 - 8, top),
                                               ImVec2(x0 + w + 8, top + height), gui::Sense::Click);
    if (r.hovered) {
        ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, u32(hover), 8);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return r;
}

struct WelcomeChoice {
    std::optional<Command> action;
    std::optional<fs::path> project;
    std::optional<fs::path> file;
};

}  // namespace

std::string_view welcome_logo_uri(const Theme& theme) { return theme.is_dark ? kLogoUri : kLogoLightUri; }

void show_welcome(Shell& shell, gui::Context& ctx, editor::BoxF r) {
    Workbench& wb = shell.state();
    const Theme& theme = wb.themes.theme;
    const UiColors ui = UiColors::from_theme(theme);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float W = std::min(r.x1 - r.x0 - 48, 560.0f);
    const float x0 = (r.x0 + r.x1) / 2 - W / 2;
    const float y0 = r.y0 + std::max((r.y1 - r.y0) * 0.12f, 36.0f);
    WelcomeChoice choice;

    // Header.
    const std::string_view logo = welcome_logo_uri(theme);
    paint_svg(ctx, dl, logo, embedded_image(logo), ImVec2(x0, y0 - 2), ImVec2(x0 + 39, y0 + 58));
    gui::paint_text_at(dl, "Vandrel", "semibold", 26, x0 + 57, y0 + 14, theme.text);
    gui::paint_text_at(dl, "A fast, modern IDE for Racket", gui::kProportional.data(), 14.5f, x0 + 57, y0 + 42,
                       theme.text_muted);

    // Actions.
    const float bw = (W - 10) / 2;
    for (std::size_t i = 0; i < std::size(kActions); ++i) {
        const WelcomeAction& a = kActions[i];
        const float x = x0 + static_cast<float>(i % 2) * (bw + 10);
        const float y = y0 + 92 + static_cast<float>(i / 2) * 62;
        const std::string key = "welcome-action" + std::to_string(i);
        const gui::Response b =
            gui::interact_rect(ImGui::GetID(key.c_str()), ImVec2(x, y), ImVec2(x + bw, y + 52), gui::Sense::Click);
        dl->AddRectFilled(b.min, b.max, u32(b.hovered ? ui.hover_fill : color_with_alpha(ui.hover_fill, 110)), 10);
        dl->AddRect(b.min, b.max, u32(ui.separator), 10, 0, 1);
        const float cy = y + 26;
        gui::paint_text_centred(dl, a.glyph, "icons-filled", 20, ImVec2(x + 24, cy), accent_color(theme));
        gui::paint_text_at(dl, a.label, "medium", 14, x + 44, cy, theme.text);
        // In a narrow column the shortcut would run into the label: the label wins.
        if (const auto& shortcut = command_spec(a.command).shortcut) {
            const std::string keys = shortcut_label(*shortcut);
            if (x + 44 + gui::text_width(a.label, "medium", 14) + 12 <=
                x + bw - 14 - gui::text_width(keys, "medium", 12.5f))
                gui::paint_text_at(dl, keys, "medium", 12.5f, x + bw - 14, cy, theme.text_placeholder, true);
        }
        if (b.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (b.clicked) choice.action = a.command;
    }

    // Recent projects.
    const std::vector<RecentProject>& projects = wb.recents.projects;
    const std::vector<RecentProject>& files = wb.recents.files;
    float y = y0 + 238;
    if (!projects.empty()) {
        gui::paint_text_at(dl, "RECENT PROJECTS", "semibold", 11.5f, x0 + 2, y, theme.text_placeholder);
        float top = y + 16;
        for (std::size_t i = 0; i < projects.size() && i < kRecentRows; ++i, top += 34) {
            const RecentProject& p = projects[i];
            const gui::Response row = recent_row("recent-project", i, x0, W, top, 34, ui.hover_fill);
            const float cy = top + 17;
            const std::string name = last_component(p.path);
            const IconAsset icon = icon_for_folder(name, false);
            paint_svg(ctx, dl, icon_uri(icon), icon.svg, ImVec2(x0 + 1, cy - 9), ImVec2(x0 + 19, cy + 9));
            gui::paint_text_at(dl, name, "medium", 14, x0 + 30, cy, theme.text);
            const float name_w = gui::text_width(name, "medium", 14);
            paint_text(display_path(p.path), gui::FontId{std::string(gui::kProportional), 13}, theme.text_placeholder,
                       x0 + 30 + name_w + 10, cy, W - name_w - 150);
            gui::paint_text_at(dl, relative_time_text(p.opened_at), gui::kProportional.data(), 12.5f, x0 + W, cy,
                               theme.text_placeholder, true);
            if (row.clicked) choice.project = p.path;
        }
        y = top + 16;
    }

    // Recent files, while there is room for them.
    if (!files.empty() && r.y1 > y + 60) {
        gui::paint_text_at(dl, "RECENT FILES", "semibold", 11.5f, x0 + 2, y, theme.text_placeholder);
        float top = y + 16;
        for (std::size_t i = 0; i < files.size() && i < kRecentRows; ++i, top += 32) {
            if (top + 34 > r.y1 - 10) break;
            const RecentProject& f = files[i];
            const gui::Response row = recent_row("recent-file", i, x0, W, top, 32, ui.hover_fill);
            const float cy = top + 16;
            const std::string name = last_component(f.path);
            const IconAsset icon = icon_for_file(name);
            paint_svg(ctx, dl, icon_uri(icon), icon.svg, ImVec2(x0 + 2, cy - 8), ImVec2(x0 + 18, cy + 8));
            gui::paint_text_at(dl, name, "medium", 14, x0 + 30, cy, theme.text);
            const float name_w = gui::text_width(name, "medium", 14);
            paint_text(display_path(f.path.parent_path()), gui::FontId{std::string(gui::kProportional), 13},
                       theme.text_placeholder, x0 + 30 + name_w + 10, cy, W - name_w - 60);
            if (row.clicked) choice.file = f.path;
        }
    }

    if (projects.empty() && files.empty())
        gui::paint_text_at(dl, "Recent projects will show up here.", gui::kProportional.data(), 13.5f, x0 + 2, y0 + 244,
                           theme.text_placeholder);

    // Nothing drawn above is held across these: each may change the documents.
    if (choice.action) shell.run_command(*choice.action);
    if (choice.project) shell.open_folder(*choice.project);
    if (choice.file) open_file(wb, *choice.file);
}

}  // namespace vandrel
