/*
 * Turns the application's state into one immediate-mode ImGui frame and feeds the user's input
 * back into that state. show_window opens a borderless root window, animates the docks, and
 * computes a single WindowGeometry that the title bar, status bar and content area then draw from.
 * Buttons run commands on App, while docks return a DockResult that apply_dock carries out.
 * Splitter drags change the sizes in app.layout, which reach the screen when the geometry is next
 * computed.
 */
#include "app/app_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/commands.h"
#include "app/menus.h"
#include "app/app_projects.h"
#include "platform/version.h"
#include "editor/shortcut_text.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/text_paint.h"
#include "racket_ui/commands.h"
#include "racket_ui/language.h"
#include "ui/chrome.h"
#include "ui/docks.h"
#include "workbench/panels.h"
#include "ui/project_tabs.h"
#include "ui/whats_new.h"
#include "widgets/widgets.h"

namespace vandrel {

namespace {

ImVec2 lo(const Box& b) { return ImVec2(b.x0, b.y0); }
ImVec2 hi(const Box& b) { return ImVec2(b.x1, b.y1); }
// The floor of 1 matters because ImGui reads a child size of 0 as "fill the remaining space" and a
// negative one as an offset from it. A collapsed box thus gives a 1 by 1 child, not one that
// spreads over its neighbours.
ImVec2 size_of(const Box& b) { return ImVec2(std::max(b.x1 - b.x0, 1.0f), std::max(b.y1 - b.y0, 1.0f)); }

// ---------------------------------------------------------------------------
// Title bar
// ---------------------------------------------------------------------------

void title_drag_area(gui::Context& ctx, const Box& bar) {
    const gui::Response drag =
        gui::interact_rect(ImGui::GetID("titlebar-drag"), lo(bar), hi(bar), gui::Sense::ClickAndDrag);
    if (drag.drag_started) ctx.request_window(gui::Context::WindowRequest::StartMove);
    // A double click on the strip itself (a button over it takes its own
    // clicks), counted by the presses' own times as every double click is;
    // a third click starts the next pair.
    if (!drag.clicked || ImGui::GetIO().MouseClickedLastCount[0] % 2 != 0) return;
    // The request depends on the present state, so an even click count toggles: click 2 maximizes,
    // click 3 returns above, and click 4 restores once the window is maximized.
    ctx.request_window(ctx.window_maximized() ? gui::Context::WindowRequest::Restore
                                              : gui::Context::WindowRequest::Maximize);
}

void menu_button(App& app, const WindowGeometry& g) {
    const Theme& theme = app.themes.theme;
    ImGui::SetCursorScreenPos(lo(g.menu_button));
    // Read before OpenPopup below, so the button is drawn as open from the frame after the click.
    const bool open = ImGui::IsPopupOpen("app-menu");
    if (gui::icon_button(theme, kGlyphMenu, "Menu", kMenuButtonSide, 18, std::nullopt, open).clicked)
        ImGui::OpenPopup("app-menu");
    ImGui::SetNextWindowPos(ImVec2(g.menu_button.x0, g.menu_button.y1 + 4));
    // A height of 0 lets ImGui fit the popup to its entries; the width stays fixed.
    ImGui::SetNextWindowSize(ImVec2(kMenuPopupWidth, 0));
    if (gui::begin_menu_popup(*app.ctx, "app-menu")) {
        menu_bar(app);
        ImGui::EndPopup();
    }
}

void dock_toggle(App& app, const Box& at, bool open, std::string_view glyph_open, std::string_view glyph_closed,
                 std::string_view tip, Command command) {
    ImGui::SetCursorScreenPos(lo(at));
    const std::string text = editor::shortcut_text(tip);
    if (gui::icon_button(app.themes.theme, open ? glyph_open : glyph_closed, text, 30, 19, std::nullopt, open).clicked)
        execute_command(app, command);
}

// One id serves both Run and Stop, and `running` is read once, so glyph, colour, tooltip and
// command agree within a frame. With no active document `running` is false and the button offers
// Run.
void run_button(App& app, const Box& at) {
    const Theme& theme = app.themes.theme;
    const Document* doc = app.active_document();
    const bool running = doc && program_running(app.racket_tools(), *doc);
    const Color color = running ? theme.error : UiColors::from_theme(theme).positive;
    const gui::Response r = gui::interact_rect(ImGui::GetID("run-stop"), lo(at), hi(at), gui::Sense::Click);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (r.hovered) {
        dl->AddRectFilled(lo(at), hi(at), u32(color_with_alpha(color, 36)), 8);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        gui::tooltip_below(r.min, r.max, editor::shortcut_text(running ? kTipStop : kTipRun));
    }
    // Painted after the hover fill, since a draw list paints in the order of its calls and the
    // fill would otherwise cover the glyph.
    gui::paint_text_centred(dl, running ? kGlyphStop : kGlyphRun, "icons-filled", 24,
                            ImVec2((at.x0 + at.x1) / 2, (at.y0 + at.y1) / 2), color);
    if (r.clicked) execute_command(app, running ? kKill : kRun);
}

// Holds its own copies of both strings, because title_bar measures the label first and draws it
// later, after other buttons may have run commands.
struct LanguageLabel {
    std::string glyph;
    std::string label;
};

LanguageLabel language_label(App& app) {
    if (const Document* doc = app.active_document())
        return {std::string(language_icon(*doc)), language_chip_label(*doc)};
    return {std::string(kGlyphRacketLanguage), "Racket"};
}

void title_bar(App& app, gui::Context& ctx, const WindowGeometry& g) {
    const Theme& theme = app.themes.theme;
    title_drag_area(ctx, g.title_bar);
    menu_button(app, g);

    // The label comes before the layout: its measured width goes into title_right_group, which
    // places the toggles, the separator, Run and the language tab.
    const LanguageLabel lang = language_label(app);
    const TitleRightGroup t = title_right_group(g.title_inner, icon_tab_width(lang.label, true, false));
    dock_toggle(app, t.right_toggle, app.layout.right.open, "\uF705", "\uF704", kTipToggleRight,
                kToggleRightPanel);
    dock_toggle(app, t.bottom_toggle, app.layout.bottom.open, "\uF72A", "\uF729", kTipToggleBottom,
                kToggleBottomPanel);
    dock_toggle(app, t.left_toggle, app.layout.left.open, "\uF717", "\uF716", kTipToggleLeft, kToggleLeftPanel);
    // Snaps the midpoint to a whole pixel plus a half, so the line keeps the same sub-pixel offset
    // whatever fraction the layout yields. Edges at 100 and 107 give 103.5, floored to 103, then
    // 103.5 again.
    const float sx = std::floor((t.separator.x0 + t.separator.x1) / 2) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(sx, t.separator.y0), ImVec2(sx, t.separator.y1),
                                        u32(UiColors::from_theme(theme).frame_outline), 1);
    run_button(app, t.run);
    ImGui::SetCursorScreenPos(lo(t.language));
    const gui::Response lr = icon_tab(theme, TabGlyph{lang.glyph, theme.syntax_keyword.color}, lang.label, false, false);
    if (lr.hovered) gui::tooltip_below(lr.min, lr.max, editor::shortcut_text(kTipChooseLanguage));
    if (lr.clicked) execute_command(app, kChooseLanguage);

    // Needs t.left, so the right-hand group has to be laid out first. Without a box the project
    // tabs are skipped for this frame; otherwise the strip is drawn and its result applied at
    // once.
    if (const std::optional<Box> space = project_tabs_space(g, t.left))
        apply_project_strip(app, show_project_tabs(app, ctx, *space));
}

// ---------------------------------------------------------------------------
// Content area
// ---------------------------------------------------------------------------

void whats_new_centre(App& app, gui::Context& ctx, const Box& c) {
    const Theme& theme = app.themes.theme;
    const UiColors ui = UiColors::from_theme(theme);
    // The visible area: the centre inset by 1 at top and bottom.
    const Box v{c.x0, c.y0 + 1, c.x1, std::max(c.y1 - 1, c.y0 + 2)};
    ImGui::SetCursorScreenPos(lo(v));
    // A new id for every opening: each one starts at the top.
    const std::string id = "whats-new-" + std::to_string(app.whats_new_requests);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The minimum of 64 keeps both sizes positive, as 0 or less has a special meaning to
    // BeginChild. If c runs from y 40 to 40, v runs from 41 to 42 and the child is still 64 high.
    const bool open = ImGui::BeginChild(id.c_str(), ImVec2(std::max(v.x1 - v.x0, 64.0f), std::max(v.y1 - v.y0, 64.0f)),
                                        false, ImGuiWindowFlags_NoBackground);
    // BeginChild has already read the padding, so it is popped here to keep it from leaking into
    // windows opened by the page.
    ImGui::PopStyleVar();
    if (open) {
        WhatsNewArgs args;
        args.visible_min = lo(v);
        args.visible_max = hi(v);
        // Leaves 64 pixels beside the column, within limits: a width of 500 gives 436, and 1000
        // gives 936, cut to 680. At 200 the result is 136, raised to 200, so the column then takes
        // the full width.
        args.column_width = std::clamp(v.x1 - v.x0 - 64, 200.0f, 680.0f);
        args.dark = theme.is_dark;
        args.text = theme.text;
        args.muted = theme.text_muted;
        args.accent = theme.text_accent;
        args.running_version = vandrel_version;
        args.rule = ui.frame_outline;
        args.theme = &theme;
        args.open_url = [&app](const std::string& url) { app.open_url(url); };
        show_whats_new(ctx, args);
    }
    // ImGui requires EndChild even when BeginChild returned false, hence its place outside the
    // `if`.
    ImGui::EndChild();
    ImGui::GetWindowDrawList()->AddRect(lo(c), hi(c), u32(ui.separator), kFrameRadius, 0, 1);
}

// Carries out what the dock's header reported. The click is handled before the move and the close,
// so its index is looked up in the items as they stand before those two run.
void apply_dock(App& app, DockSide side, const DockResult& req) {
    if (req.new_terminal) app.new_terminal(side);
    if (req.command) app.run_command(*req.command);
    DockState& dock = app.layout.dock(side);
    if (req.clicked) {
        dock.active = *req.clicked;
        if (*req.clicked < dock.items.size()) {
            // The kind is copied out of the items because the callback receives the whole App and
            // may change the layout. Rows without a `selected` callback just become active.
            const PanelKind kind = dock.items[*req.clicked];
            if (const PanelRow& row = panel_row(kind); row.selected) row.selected(app, kind);
        }
    }
    if (req.move) app.layout.move_panel(req.move->kind, req.move->to);
    if (req.close) app.close_terminal(*req.close);
}

// A filled, framed area with a child UI over it.
template <class Body>
void framed_area(const Theme& theme, const Box& p, const char* id, Body&& body) {
    const UiColors ui = UiColors::from_theme(theme);
    // Taken before BeginChild, so this is the outer window's list. The fill and outline drawn
    // through it lie beneath the child, whose list ImGui renders after its parent's.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (gui::noting_places()) gui::note_place(std::string("area:") + id, lo(p), hi(p));
    dl->AddRectFilled(lo(p), hi(p), u32(ui.base_fill), kFrameRadius);
    ImGui::SetCursorScreenPos(lo(p));
    // Scrolling is off for this child, bar and wheel alike, so a body taller than the box has to
    // provide a scrolling area of its own.
    if (ImGui::BeginChild(id, size_of(p), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse))
        body();
    ImGui::EndChild();
    dl->AddRect(lo(p), hi(p), u32(ui.separator), kFrameRadius, 0, 1);
}

void docks_and_editor(App& app, gui::Context& ctx, const WindowGeometry& g) {
    const Theme& theme = app.themes.theme;
    const Color splitter = theme.border_focused;
    Layout& layout = app.layout;
    // Starts the drag arithmetic from the widths the geometry gave for this frame. If the layout
    // held 400 but 300 is shown, a drag of +5 stores 305, and the edge follows the pointer without
    // first working off the difference.
    layout.left.size = g.left_size;
    layout.right.size = g.right_size;

    // Intersects with the current clip rectangle, so docks and editor cannot paint outside the
    // content area. The PopClipRect at the end must stay paired with it.
    ImGui::PushClipRect(lo(g.content), hi(g.content), true);
    if (g.left) {
        framed_area(theme, g.left->panel, "dock-left", [&] { show_dock(app, ctx, DockSide::Left); });
        layout.left.size += dock_splitter(splitter, g.left->splitter, "left", true);
    }
    if (g.right) {
        framed_area(theme, g.right->panel, "dock-right", [&] { show_dock(app, ctx, DockSide::Right); });
        // Subtracted because a positive movement, to the right, shrinks this dock: 300 with a drag
        // of +10 becomes 290. The bottom splitter does the same with downward movement.
        layout.right.size -= dock_splitter(splitter, g.right->splitter, "right", true);
    }
    if (g.bottom) {
        framed_area(theme, g.bottom->panel, "dock-bottom", [&] { show_dock(app, ctx, DockSide::Bottom); });
        layout.bottom.size -= dock_splitter(splitter, g.bottom->splitter, "bottom", false);
    }
    if (g.below) {
        // Draws the right dock's panels in the area below the editor. Its splitter is horizontal
        // here, so right.size changes with the pointer's vertical movement.
        framed_area(theme, g.below->panel, "dock-below", [&] { show_dock(app, ctx, DockSide::Right); });
        layout.right.size -= dock_splitter(splitter, g.below->splitter, "below", false);
    }
    const Box e = g.editor;
    framed_area(theme, e, "editor-area", [&] { show_tab_strip(app, ctx, e); });
    ImGui::PopClipRect();
}

}  // namespace

void show_dock(App& app, gui::Context& ctx, DockSide side) {
    // What holds the keys in a dock gives them up when the dock hides.
    ctx.focus().enter_area(static_cast<int>(side) + 1);
    const DockResult asked = show_dock_header(app, ctx, side);
    // Applied before the body is drawn, so the body already sees the effects of this frame's
    // clicks. Which panel it draws still comes from the header's answer, not from a fresh look at
    // the layout.
    apply_dock(app, side, asked);
    if (asked.shown) show_dock_body(app, ctx, *asked.shown);
    // Pairs with enter_area above; an early return added between them would leave the focus area
    // open for whatever is drawn next.
    ctx.focus().leave_area();
}

// ---------------------------------------------------------------------------
// Splitter
// ---------------------------------------------------------------------------

float dock_splitter(Color color, Box r, std::string_view name, bool vertical) {
    const ImGuiID id = gui::derived_id(ImGui::GetID("splitter"), name);
    const gui::Response s = gui::interact_rect(id, lo(r), hi(r), gui::Sense::ClickAndDrag);
    // The drag is kept here from the press to the release: the pointer runs
    // ahead of the strip it moves, over the areas beside it.
    ImGuiStorage* st = ImGui::GetStateStorage();
    // The flag lives in the current ImGui window's storage under a key derived from this
    // splitter's id, so the splitters keep separate drags. It has to be called from the same
    // window each frame to find its flag again.
    const ImGuiID drag_key = gui::derived_id(id, "dragging");
    // The frame of the release still counts the movement that came with it.
    const bool dragged = st->GetBool(drag_key, false) || s.pressed;
    // Stores the state for the next frame while `dragged` still answers for this one. On release
    // the stored flag is true and the button is up: this frame returns its movement, false is
    // stored, and the next frame returns 0.
    st->SetBool(drag_key, dragged && ImGui::IsMouseDown(ImGuiMouseButton_Left));
    if (s.hovered || dragged) {
        ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
        const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        // Half the size of the grip line, which is 2 pixels thick and stops 10 short of both ends:
        // a strip 220 long gives a half length of 100. Strips under 20 get 0, not a negative
        // length.
        const ImVec2 half = vertical ? ImVec2(1, std::max((r.y1 - r.y0 - 20) / 2, 0.0f))
                                     : ImVec2(std::max((r.x1 - r.x0 - 20) / 2, 0.0f), 1);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(cx - half.x, cy - half.y), ImVec2(cx + half.x, cy + half.y),
                                                  u32(color_with_alpha(color, dragged ? 200 : 110)), 1);
    }
    if (!dragged) return 0;
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    const float delta = vertical ? d.x : d.y;
    // Callers add this to a stored size, where a single NaN or infinity would persist, so such a
    // value counts as no movement.
    return std::isfinite(delta) ? delta : 0.0f;
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

void show_window(App& app, gui::Context& ctx) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    // The return value is not needed, as ImGui wants End called either way. NoBringToFrontOnFocus
    // keeps a click here from raising this full-size window over other windows.
    ImGui::Begin("workbench", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoBackground);
    // Pops the three pushes above straight after Begin has used them, so child windows and popups
    // get the normal style. The count must follow any change to the pushes.
    ImGui::PopStyleVar(3);
    const Box r{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
    const UiColors ui = UiColors::from_theme(app.themes.theme);
    // Painted by hand because the window has the NoBackground flag, and first, so that what
    // follows lies on top.
    ImGui::GetWindowDrawList()->AddRectFilled(lo(r), hi(r), u32(ui.window_fill));

    // Comes after Begin, since GetID hashes against the current window, and before the geometry,
    // which takes these values to place docks that are partly open.
    const DockAnims anims{
        ctx.animate_bool(ImGui::GetID("left-anim"), dock_shown_target(app.layout.left), kDockAnimSeconds),
        ctx.animate_bool(ImGui::GetID("right-anim"), dock_shown_target(app.layout.right), kDockAnimSeconds),
        ctx.animate_bool(ImGui::GetID("bottom-anim"), dock_shown_target(app.layout.bottom), kDockAnimSeconds)};
    // Computed once and shared by what follows. A toggle clicked in the title bar changes
    // app.layout, but these rectangles stay as they are until the next frame.
    const WindowGeometry g = window_geometry(r, app.layout, anims, ctx.window_fullscreen());

    title_bar(app, ctx, g);
    show_status_bar(app, ctx, g.status_bar);
    // Read after the title bar has run its commands, so a change they make to this flag counts in
    // the same frame. While it is set, docks and splitters are not drawn and the dock sizes stay
    // untouched here.
    if (app.docs.whats_new_centred) whats_new_centre(app, ctx, g.content);
    else docks_and_editor(app, ctx, g);
    ImGui::End();
}

}  // namespace vandrel
