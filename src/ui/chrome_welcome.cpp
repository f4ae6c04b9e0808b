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
#include "gui/places.h"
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

// Notes the place of a thing drawn on the welcome screen for the layout lines.
void note_welcome(std::string_view what, std::size_t i, ImVec2 min, ImVec2 max) {
    if (gui::noting_places()) gui::note_place("welcome-" + std::string(what) + ":" + std::to_string(i), min, max);
}

// One action button at (x, y), `bw` wide: its glyph, its label cut within
// the button and its shortcut where that clears the label, all clipped to
// the button. True when clicked.
bool welcome_action(const WelcomeAction& a, std::size_t i, float x, float y, float bw, const Theme& theme,
                    const UiColors& ui) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::string key = "welcome-action" + std::to_string(i);
    const gui::Response b =
        gui::interact_rect(ImGui::GetID(key.c_str()), ImVec2(x, y), ImVec2(x + bw, y + 52), gui::Sense::Click);
    dl->AddRectFilled(b.min, b.max, u32(b.hovered ? ui.hover_fill : color_with_alpha(ui.hover_fill, 110)), 10);
    dl->AddRect(b.min, b.max, u32(ui.separator), 10, 0, 1);
    note_welcome("card", i, b.min, b.max);
    dl->PushClipRect(b.min, b.max, true);
    const float cy = y + 26;
    gui::paint_text_centred(dl, a.glyph, "icons-filled", 20, ImVec2(x + 24, cy), accent_color(theme));
    note_welcome("glyph", i, ImVec2(x + 14, cy - 10), ImVec2(x + 34, cy + 10));
    const gui::FontId label_font{"medium", 14};
    const float label_room = bw - 44 - 14;
    const float label_w = paint_text(a.label, label_font, theme.text, x + 44, cy, label_room);
    if (label_w > 0) note_welcome("label", i, ImVec2(x + 44, cy - 7), ImVec2(x + 44 + label_w, cy + 7));
    // In a narrow column the shortcut would run into the label: the label wins.
    if (const auto& shortcut = command_spec(a.command).shortcut) {
        const std::string keys = shortcut_label(*shortcut);
        const float keys_w = gui::text_width(keys, "medium", 12.5f);
        if (x + 44 + gui::text_width(a.label, "medium", 14) + 12 <= x + bw - 14 - keys_w) {
            gui::paint_text_at(dl, keys, "medium", 12.5f, x + bw - 14, cy, theme.text_placeholder, true);
            note_welcome("keys", i, ImVec2(x + bw - 14 - keys_w, cy - 7), ImVec2(x + bw - 14, cy + 7));
        }
    }
    dl->PopClipRect();
    if (b.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // A label cut short (or left out) is told in full below the button.
        if (label_w + 0.5f < gui::text_width(a.label, "medium", 14)) gui::tooltip_below(b.min, b.max, a.label);
    }
    return b.clicked;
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
    if (gui::noting_places()) gui::note_place("welcome-area", ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1));

    // Header, cut at the column's right edge.
    const std::string_view logo = welcome_logo_uri(theme);
    paint_svg(ctx, dl, logo, embedded_image(logo), ImVec2(x0, y0 - 2), ImVec2(x0 + 39, y0 + 58));
    paint_text("Vandrel", gui::FontId{"semibold", 26}, theme.text, x0 + 57, y0 + 14, W - 57);
    paint_text("A fast, modern IDE for Racket", gui::FontId{std::string(gui::kProportional), 14.5f}, theme.text_muted,
               x0 + 57, y0 + 42, W - 57);

    // Actions.
    const float bw = (W - 10) / 2;
    for (std::size_t i = 0; i < std::size(kActions) && bw > 0; ++i)
        if (welcome_action(kActions[i], i, x0 + static_cast<float>(i % 2) * (bw + 10),
                           y0 + 92 + static_cast<float>(i / 2) * 62, bw, theme, ui))
            choice.action = kActions[i].command;

    // Recent projects.
    const std::vector<RecentProject>& projects = wb.recents.projects;
    const std::vector<RecentProject>& files = wb.recents.files;
    float y = y0 + 238;
    if (!projects.empty()) {
        paint_text("RECENT PROJECTS", gui::FontId{"semibold", 11.5f}, theme.text_placeholder, x0 + 2, y, W - 2);
        float top = y + 16;
        for (std::size_t i = 0; i < projects.size() && i < kRecentRows; ++i, top += 34) {
            // A short window shows the rows that fit, as it does for the files.
            if (top + 34 > r.y1 - 10) break;
            const RecentProject& p = projects[i];
            const gui::Response row = recent_row("recent-project", i, x0, W, top, 34, ui.hover_fill);
            const float cy = top + 17;
            const std::string name = last_component(p.path);
            const IconAsset icon = icon_for_folder(name, false);
            paint_svg(ctx, dl, icon_uri(icon), icon.svg, ImVec2(x0 + 1, cy - 9), ImVec2(x0 + 19, cy + 9));
            // In a narrow column the time keeps its place at the right end
            // while it fits, and the name and path are cut short of it.
            const std::string when = relative_time_text(p.opened_at);
            const float when_w = gui::text_width(when, gui::kProportional, 12.5f);
            const bool when_fits = 30 + when_w + 10 <= W;
            const float text_end = when_fits ? W - when_w - 10 : W;
            const float name_w =
                paint_text(name, gui::FontId{"medium", 14}, theme.text, x0 + 30, cy, text_end - 30);
            note_welcome("project-name", i, ImVec2(x0 + 30, cy - 7), ImVec2(x0 + 30 + name_w, cy + 7));
            const float path_w =
                paint_text(display_path(p.path), gui::FontId{std::string(gui::kProportional), 13},
                           theme.text_placeholder, x0 + 30 + name_w + 10, cy,
                           std::min(W - name_w - 150, text_end - (30 + name_w + 10)));
            if (path_w > 0)
                note_welcome("project-path", i, ImVec2(x0 + 40 + name_w, cy - 7),
                             ImVec2(x0 + 40 + name_w + path_w, cy + 7));
            if (when_fits) {
                gui::paint_text_at(dl, when, gui::kProportional.data(), 12.5f, x0 + W, cy, theme.text_placeholder, true);
                note_welcome("project-time", i, ImVec2(x0 + W - when_w, cy - 7), ImVec2(x0 + W, cy + 7));
            }
            if (row.clicked) choice.project = p.path;
        }
        y = top + 16;
    }

    // Recent files, while there is room for them.
    if (!files.empty() && r.y1 > y + 60) {
        paint_text("RECENT FILES", gui::FontId{"semibold", 11.5f}, theme.text_placeholder, x0 + 2, y, W - 2);
        float top = y + 16;
        for (std::size_t i = 0; i < files.size() && i < kRecentRows; ++i, top += 32) {
            if (top + 34 > r.y1 - 10) break;
            const RecentProject& f = files[i];
            const gui::Response row = recent_row("recent-file", i, x0, W, top, 32, ui.hover_fill);
            const float cy = top + 16;
            const std::string name = last_component(f.path);
            const IconAsset icon = icon_for_file(name);
            paint_svg(ctx, dl, icon_uri(icon), icon.svg, ImVec2(x0 + 2, cy - 8), ImVec2(x0 + 18, cy + 8));
            const float name_w = paint_text(name, gui::FontId{"medium", 14}, theme.text, x0 + 30, cy, W - 30);
            note_welcome("file-name", i, ImVec2(x0 + 30, cy - 7), ImVec2(x0 + 30 + name_w, cy + 7));
            const float path_w = paint_text(display_path(f.path.parent_path()),
                                            gui::FontId{std::string(gui::kProportional), 13}, theme.text_placeholder,
                                            x0 + 30 + name_w + 10, cy, W - name_w - 60);
            if (path_w > 0)
                note_welcome("file-path", i, ImVec2(x0 + 40 + name_w, cy - 7), ImVec2(x0 + 40 + name_w + path_w, cy + 7));
            if (row.clicked) choice.file = f.path;
        }
    }

    if (projects.empty() && files.empty())
        paint_text("Recent projects will show up here.", gui::FontId{std::string(gui::kProportional), 13.5f},
                   theme.text_placeholder, x0 + 2, y0 + 244, W - 2);

    // Nothing drawn above is held across these: each may change the documents.
    if (choice.action) shell.run_command(*choice.action);
    if (choice.project) shell.open_folder(*choice.project);
    if (choice.file) open_file(wb, *choice.file);
}

}  // namespace vandrel
