/*
 * Draws the row of project tabs with Dear ImGui and collects what the user asks for; the workbench
 * comes in as const and is not changed here. show_project_tabs takes one snapshot of the tabs,
 * derives the slot geometry from its size, then handles tabs, What's New, the new-tab button and
 * the two popups in that order, with one ProjectStripResult gathering the requests. Tab indices in
 * that result refer to this frame's snapshot, so they must be applied before the tab list changes.
 * ImGui's state storage carries the context menu's tab id and the new-tab button's two flags from
 * frame to frame.
 */
#include "ui/project_tabs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "workbench/project.h"
#include "gui/fonts.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/text_paint.h"
#include "platform/numeric.h"
#include "platform/paths.h"
#include "platform/utf8_text.h"
#include "widgets/widgets.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr float kSlotMax = 200;
// Also the side of the square new-tab button, so the 34 held back in project_strip_geometry
// depends on it.
constexpr float kSlotHeight = 28;
constexpr float kCloseSide = 18;
constexpr float kTitleSize = 13;
constexpr std::string_view kGlyphWhatsNew = "\uE65F";
constexpr std::string_view kGlyphAdd = "\uE145";
constexpr const char* kNewTabMenu = "project-tab-new-menu";
constexpr const char* kTabMenu = "project-tab-menu";
constexpr std::size_t kMenuRecents = 10;


std::string last_name(const fs::path& p) { return utf8::lossy(p.filename().native()); }

// Filled by position in strip_colors. All fields share one type, so a changed order would swap
// colours without a compile error.
struct StripColors {
    Color active_fill, hover_fill, separator, text, muted, close_hover, modified, whats_new;
};

StripColors strip_colors(const Theme& theme) {
    const UiColors ui = UiColors::from_theme(theme);
    const bool dark = theme.is_dark;
    // The active fill gets nearly twice the hover fill's weight in dark and light themes alike,
    // which keeps the current tab distinct from a hovered one.
    return StripColors{mix_colors(ui.window_fill, theme.text, dark ? 0.085f : 0.07f),
                       mix_colors(ui.window_fill, theme.text, dark ? 0.045f : 0.04f),
                       ui.frame_outline,
                       theme.text,
                       theme.text_muted,
                       color_with_alpha(theme.text, 22),
                       theme.modified,
                       theme.border_focused};
}

// The close button of the slot at x: its square, and a click on it.
bool close_button(ImGuiID id, float x, float m, const StripColors& c) {
    // The square is centred 16 right of the slot's edge and spans x + 7 to x + 25, which leaves it
    // clear of a cut title starting at x + 31.
    const ImVec2 min(x + 16 - kCloseSide / 2, m - kCloseSide / 2), max(x + 16 + kCloseSide / 2, m + kCloseSide / 2);
    const gui::Response r = gui::interact_rect(id, min, max, gui::Sense::Click);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (r.hovered) dl->AddRectFilled(min, max, u32(c.close_hover), 4);
    gui::paint_text_centred(dl, kGlyphClose, "icons", 13, ImVec2(x + 16, m), c.muted);
    return r.clicked;
}

}  // namespace

// Slots share the width equally up to the cap. At width 634 with five tabs and What's New, room is
// 600, each slot gets 100 and the button starts at 604; at width 834 with two slots each stops at
// 200 and the button starts at 404.
ProjectStripGeometry project_strip_geometry(float width, std::size_t tabs, bool whats_new) {
    ProjectStripGeometry g;
    g.slots = tabs + (whats_new ? 1 : 0);
    // 34 covers the gap of 4 before the new-tab button and its 28, with 2 to spare, so full slots
    // never push the button out of the strip.
    const float room = std::max(width - 34, 0.0f);
    g.slot_width = std::min(kSlotMax, room / static_cast<float>(std::max<std::size_t>(g.slots, 1)));
    g.new_button_x = static_cast<float>(g.slots) * g.slot_width + 4;
    return g;
}

// With left 100, slot width 150 and three tabs, a pointer at 420 gives floor(2.13) = 2. A pointer
// at 50 gives -1 and is clamped to 0; one at 900 gives 5 and is clamped to 2.
std::size_t project_drag_slot(float pointer_x, float left, float slot_width, std::size_t tabs) {
    // Without this, tabs - 1 would wrap around and leave no valid range to clamp to.
    if (tabs == 0) return 0;
    const auto last = static_cast<std::int64_t>(tabs - 1);
    // A slot width of 0 (a strip 34 wide or less) gives ±inf or NaN here, which the helper clamps.
    return static_cast<std::size_t>(float_to_int<std::int64_t>(std::floor((pointer_x - left) / slot_width), 0, last));
}

ProjectStripResult show_project_tabs(const Workbench& wb, gui::Context& ctx, Box r) {
    const Theme& theme = wb.themes.theme;
    const StripColors c = strip_colors(theme);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* st = ImGui::GetStateStorage();

    const std::vector<ProjectTabInfo> infos = project_tab_infos(wb);
    const std::size_t n = infos.size();
    const bool whats_new = wb.whats_new_open;
    const bool centred = wb.docs.whats_new_centred;
    const float L = r.x0, W = r.x1 - r.x0, m = (r.y0 + r.y1) / 2, top = m - kSlotHeight / 2;
    const ProjectStripGeometry g = project_strip_geometry(W, n, whats_new);
    const float w = g.slot_width;
    auto slot_x = [&](std::size_t i) { return L + static_cast<float>(i) * w; };

    // Hover by position alone; on a shared edge the left slot wins.
    std::optional<std::size_t> hovered;
    const ImVec2 p = io.MousePos;
    // The flag keeps the window hovered while an ImGui item is held down. The close button is
    // submitted only for the hovered slot, so losing hover between press and release would take
    // the button away before its click completes.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && p.y >= top &&
        p.y <= top + kSlotHeight)
        for (std::size_t i = 0; i < g.slots; ++i)
            if (slot_x(i) <= p.x && p.x <= slot_x(i) + w) {
                hovered = i;
                break;
            }
    // Index n stands for the What's New slot. While that page is centred no project tab counts as
    // active, not even the current project.
    auto is_active = [&](std::size_t i) { return i < n ? i == wb.current_project && !centred : centred; };
    auto fill_slot = [&](std::size_t i) {
        const ImVec2 min(slot_x(i) + 1, top), max(slot_x(i) + w - 1, top + kSlotHeight);
        if (is_active(i)) dl->AddRectFilled(min, max, u32(c.active_fill), 7);
        else if (hovered == i) dl->AddRectFilled(min, max, u32(c.hover_fill), 7);
    };

    ProjectStripResult q;
    // Feeds the closable test below: a lone tab with no folder and no open documents is offered no
    // close button.
    const bool live_has_documents = !wb.docs.documents.empty();
    // Keeps 31 free on both sides. In a slot of 200 the room is 138, and a title 100 wide starts
    // at x + 50; one exactly 138 wide starts at x + 31, still right of the close button. At 62 or
    // less no title is drawn.
    const float title_room = w - 62;
    for (std::size_t i = 0; i < n; ++i) {
        const ProjectTabInfo& info = infos[i];
        const float x = slot_x(i);
        // Widget ids come from the tab's id rather than its index, so a drag in progress stays
        // with its tab when the tab moves to another slot.
        const std::string salt = std::to_string(info.id);
        fill_slot(i);

        // Separator, except at the last slot and beside the active or hovered slot.
        const bool quiet = i + 1 >= g.slots || is_active(i) || is_active(i + 1) || hovered == i || hovered == i + 1;
        if (!quiet) {
            const float sx = std::floor(x + w) + 0.5f;
            dl->AddLine(ImVec2(sx, top + 7), ImVec2(sx, top + 21), u32(c.separator), 1);
        }

        // The tab itself first, so its close button lies above it.
        const ImGuiID tab_id = ImGui::GetID(("project-tab" + salt).c_str());
        const gui::Response tab = gui::interact_rect(tab_id, ImVec2(x + 1, top), ImVec2(x + w - 1, top + kSlotHeight),
                                                     gui::Sense::ClickAndDrag);
        bool close_clicked = false;
        const bool closable = n > 1 || info.folder || live_has_documents;
        // The close button and the modified dot share the same centre, so hovering a closable tab
        // swaps the dot for the button.
        if (hovered == i && closable) {
            close_clicked = close_button(ImGui::GetID(("project-tab-close" + salt).c_str()), x, m, c);
            if (close_clicked) q.close = i;
        } else if (info.modified) {
            dl->AddCircleFilled(ImVec2(x + 16, m), 3.5f, u32(c.modified));
        }

        // Title: centred when it fits, else cut from the close button's right.
        const Color title_color = is_active(i) ? c.text : c.muted;
        const float tw = gui::text_width(info.title, "medium", kTitleSize);
        if (tw <= title_room)
            gui::paint_text_at(dl, info.title, "medium", kTitleSize, x + w / 2 - tw / 2, m, title_color);
        else if (title_room > 0)
            paint_text(info.title, gui::FontId{"medium", kTitleSize}, title_color, x + 31, m, title_room);

        if (info.folder && tab.hovered && !tab.dragged) {
            gui::tooltip_below(tab.min, tab.max, display_path(*info.folder));
        }
        // A starting drag switches too, so the dragged tab becomes the current one. A click on the
        // close button must not also select the tab beneath it.
        if ((tab.clicked || tab.drag_started) && !close_clicked && !q.close) q.switch_to = i;
        if (tab.middle_clicked) q.close = i;
        if (tab.secondary_clicked) {
            // The id is stored, not the index, because the menu stays open over many frames in
            // which tabs may move or close.
            st->SetInt(ImGui::GetID("project-tab-menu-id"), static_cast<int>(info.id));
            ImGui::OpenPopup(kTabMenu);
        }
        if (tab.dragged) {
            // Passing n rather than g.slots keeps a project tab from being dropped on What's New.
            // With slots of 150, dragging tab 0 to 320 right of the strip's edge reports the move
            // (0, 2); over its own slot nothing is reported.
            const std::size_t t = project_drag_slot(p.x, L, w, n);
            if (t != i) q.move = std::make_pair(i, t);
        }
    }

    // What's New, in slot n while it is open.
    if (whats_new) {
        const float x = slot_x(n);
        fill_slot(n);
        const gui::Response tab = gui::interact_rect(ImGui::GetID("whats-new-tab"), ImVec2(x + 1, top),
                                                     ImVec2(x + w - 1, top + kSlotHeight), gui::Sense::Click);
        bool close_clicked = false;
        if (hovered == n) close_clicked = close_button(ImGui::GetID("whats-new-tab-close"), x, m, c);
        const std::string_view label = "What's New";
        // The extra 20 holds the icon. For a label 70 wide, icon and label take 90 together, so
        // they need a slot of at least 152; a narrower one shows the icon alone.
        const float cw = gui::text_width(label, "medium", kTitleSize) + 20;
        const float centre = x + w / 2;
        if (title_room >= cw) {
            gui::paint_text_centred(dl, kGlyphWhatsNew, "icons", 15, ImVec2(centre - cw / 2 + 7, m), c.whats_new);
            gui::paint_text_at(dl, label, "medium", kTitleSize, centre - cw / 2 + 20, m, centred ? c.text : c.muted);
        } else {
            gui::paint_text_centred(dl, kGlyphWhatsNew, "icons", 15, ImVec2(centre, m), c.whats_new);
        }
        // Closing is tested first, so a click that reaches both the close button and the tab does
        // not select the page as well.
        if (close_clicked || tab.middle_clicked) q.whats_new_close = true;
        else if (tab.clicked) q.whats_new_select = true;
    }

    // The new-tab button and its menu; a press that closes the open menu
    // (ImGui closes it on any press outside) must not open it again.
    {
        const ImVec2 min(L + g.new_button_x, top), max(min.x + kSlotHeight, top + kSlotHeight);
        const ImGuiID popup_id = ImGui::GetID(kNewTabMenu);
        const ImGuiID was_open_key = gui::derived_id(popup_id, "was-open");
        const ImGuiID press_key = gui::derived_id(popup_id, "pressed-open");
        // Whether the menu was open when the last frame ended; by the time a press is handled
        // here, ImGui may already have closed it.
        const bool was_open = st->GetBool(was_open_key);
        const gui::Response b = gui::interact_rect(ImGui::GetID("project-tab-new"), min, max, gui::Sense::Click);
        if (b.hovered) {
            dl->AddRectFilled(min, max, u32(c.hover_fill), 7);
            gui::tooltip_below(b.min, b.max, "Open a project in a new tab");
        }
        gui::paint_text_centred(dl, kGlyphAdd, "icons", 18, ImVec2((min.x + max.x) / 2, m), c.muted);
        // Remembers the menu's state at the press for use at the release. A press on the button
        // with the menu open stores true, so the release leaves it closed; the next press stores
        // false, and its release opens it.
        if (b.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) st->SetBool(press_key, was_open);
        if (b.clicked && !st->GetBool(press_key)) ImGui::OpenPopup(kNewTabMenu);
        ImGui::SetNextWindowPos(ImVec2(min.x, max.y + 4), ImGuiCond_Appearing);
        ImGui::SetNextWindowSize(ImVec2(300, 0));
        if (gui::begin_menu_popup(ctx, kNewTabMenu)) {
            project_tabs_menu(wb, q);
            ImGui::EndPopup();
        }
        // Must come after the menu is drawn, so that a choice made in this frame already counts as
        // closing it.
        st->SetBool(was_open_key, ImGui::IsPopupOpen(kNewTabMenu));
    }

    // A tab's context menu, for the tab with the stored id.
    if (gui::begin_menu_popup(ctx, kTabMenu)) {
        const auto id = static_cast<std::uint64_t>(st->GetInt(ImGui::GetID("project-tab-menu-id"), -1));
        const auto it = std::find_if(infos.begin(), infos.end(), [&](const ProjectTabInfo& t) { return t.id == id; });
        // The tab may have gone while its menu was open; the popup then closes instead of acting
        // on another tab.
        if (it == infos.end()) ImGui::CloseCurrentPopup();
        else project_tab_menu(static_cast<std::size_t>(it - infos.begin()), *it, q.close, q.reveal);
        ImGui::EndPopup();
    }
    return q;
}

void project_tabs_menu(const Workbench& wb, ProjectStripResult& result) {
    const Theme& theme = wb.themes.theme;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::vector<ProjectTabInfo> open = project_tab_infos(wb);
    auto is_open = [&](const fs::path& p) {
        return std::any_of(open.begin(), open.end(),
                           [&](const ProjectTabInfo& t) { return t.folder && paths_equal(*t.folder, p); });
    };
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        gui::paint_text_at(dl, "RECENT PROJECTS", gui::kProportional.data(), 11, at.x, at.y + 8,
                           theme.text_placeholder);
        // Painting through the draw list does not move ImGui's cursor, so this reserves the
        // heading's height.
        ImGui::Dummy(ImVec2(1, 16));
    }
    std::optional<fs::path> chosen;
    std::size_t shown = 0;
    for (const RecentProject& r : wb.recents.projects) {
        // Only rows actually shown count, so skipped projects do not use up the limit: of 12
        // recent projects with 3 open, 9 are listed.
        if (shown >= kMenuRecents) break;
        if (is_open(r.path)) continue;
        // Every row has the same hidden label and needs its own id scope. The skip above comes
        // before the push, which keeps push and pop balanced.
        ImGui::PushID(static_cast<int>(shown++));
        const std::string name = last_name(r.path);
        const std::string when = relative_time_text(r.opened_at);
        const float row_w = ImGui::GetContentRegionAvail().x;
        // Read before the Selectable, which moves the cursor on; name and time are then painted
        // over the row.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable("##recent", false, 0, ImVec2(row_w, 24))) chosen = r.path;
        if (ImGui::IsItemHovered()) gui::tooltip_below(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), display_path(r.path));
        const float cy = at.y + 12;
        // The cap leaves space for the time. In a row 280 wide the name takes at most 182, so the
        // time starts no further than 194 from the row's left.
        const float name_w = paint_text(name, gui::FontId{std::string(gui::kProportional), 14}, theme.text, at.x + 4,
                                        cy, row_w * 0.65f);
        gui::paint_text_at(dl, when, gui::kProportional.data(), 12, at.x + 4 + name_w + 8, cy, theme.text_placeholder);
        ImGui::PopID();
    }
    // Also reached when there are recent projects but each is already open in a tab.
    if (shown == 0) ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(u32(theme.text_muted)), "No recent projects");
    ImGui::Separator();
    const bool open_folder = ImGui::Selectable("Open Folder\u2026");
    if (chosen || open_folder) ImGui::CloseCurrentPopup();
    if (chosen) result.open_folder = *chosen;
    if (open_folder) result.choose_folder = true;
}

// Writes a slot only when its entry is chosen, so a request made earlier in the frame survives an
// idle menu.
void project_tab_menu(std::size_t index, const ProjectTabInfo& info, std::optional<std::size_t>& close_request,
                      std::optional<fs::path>& reveal_request) {
    if (ImGui::Selectable("Close Project")) {
        close_request = index;
        ImGui::CloseCurrentPopup();
    }
    if (info.folder && ImGui::Selectable("Show in File Manager")) {
        reveal_request = *info.folder;
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace vandrel
