#include "racket_ui/panels.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <span>

#include "workbench/shell.h"
#include "editor/shortcut_text.h"
#include "gui/application.h"
#include "gui/im_color.h"
#include "racket_ui/commands.h"
#include "racket_ui/interactions.h"
#include "racket_ui/panels/debugger.h"
#include "racket_ui/panels/docs.h"
#include "racket_ui/panels/log.h"
#include "racket_ui/panels/macros.h"
#include "racket_ui/panels/modules.h"
#include "racket_ui/panels/profiler.h"
#include "racket_ui/panels/stepper.h"
#include "racket_ui/panels/tests.h"
#include "widgets/widgets.h"
#include "workbench/panels.h"
#include "workbench/workbench.h"

namespace vandrel {

// A namespace of their own: the batched build compiles this file together
// with others.
namespace racket_panels {

void interactions_body(Shell& shell, RacketTools&, gui::Context& ctx, ImVec4 body) {
    show_interactions_panel(shell, ctx, body);
}
void stepper_body(Shell& shell, RacketTools&, gui::Context& ctx, ImVec4 body) { show_stepper_panel(shell, ctx, body); }
void tests_body(Shell& shell, RacketTools&, gui::Context&, ImVec4) { show_tests_panel(shell); }
void macros_body(Shell& shell, RacketTools&, gui::Context& ctx, ImVec4 body) { show_macros_panel(shell, ctx, body); }
void docs_body(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4) { show_docs_panel(shell, tools, ctx); }
void debugger_body(Shell& shell, RacketTools&, gui::Context&, ImVec4 body) { show_debugger_panel(shell, body); }
void profiler_body(Shell& shell, RacketTools&, gui::Context&, ImVec4 body) { show_profiler_panel(shell, body); }
void modules_body(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4 body) {
    show_modules_panel(shell, tools, ctx, body);
}
void log_body(Shell& shell, RacketTools&, gui::Context&, ImVec4) { show_log_panel(shell); }

// One Racket tool panel: its tab, its body and what it shows while no
// document is open (none: it draws without one).
struct RacketPanel {
    PanelKind::Tag kind;
    std::string_view title;  // the tab
    std::string_view glyph;
    void (*body)(Shell&, RacketTools&, gui::Context&, ImVec4);
    std::string_view empty_glyph;  // the placeholder; its hint goes through shortcut_text
    std::string_view empty_title;
    std::string_view empty_hint;
    float pad = 6;
};

constexpr RacketPanel kPanels[] = {
    {PanelKind::Interactions, "Interactions", "\uEB8E", interactions_body, "\uEB8E", "Interactions",
     "Open a file and press ⌘R", 0},
    {PanelKind::Stepper, "Stepper", "\uF6FE", stepper_body, "\uF6FE", "Stepper", "Open a teaching-language file"},
    {PanelKind::Tests, "Tests", "\uEA4B", tests_body, "\uEA4B", "Tests", ""},
    {PanelKind::Macros, "Macro Stepper", "\uE663", macros_body, "\uE663", "Macro Stepper", ""},
    {PanelKind::Docs, "Docs", "\uEA19", docs_body, "", "", ""},
    {PanelKind::Debugger, "Debugger", "\uE868", debugger_body, "\uE868", "Debugger", ""},
    {PanelKind::Profiler, "Profiler", "\uE9E4", profiler_body, "\uE9E4", "Profiler", ""},
    {PanelKind::Modules, "Modules", "\uE9F4", modules_body, "\uE97A", "Module Browser", ""},
    {PanelKind::Log, "Log", "\uE26C", log_body, "\uE26C", "Log", ""},
};

const RacketPanel* racket_panel(PanelKind kind) {
    const auto it = std::ranges::find(kPanels, kind.tag, &RacketPanel::kind);
    return it == std::end(kPanels) ? nullptr : &*it;
}

void draw_racket_panel(Shell& shell, gui::Context& ctx, PanelKind kind) {
    show_racket_panel(shell, shell.racket_tools(), ctx, available_rect(), kind);
}

constexpr auto kRows = [] {
    std::array<PanelRow, std::size(kPanels)> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RacketPanel& p = kPanels[i];
        rows[i] = PanelRow{p.kind, p.title, p.glyph, draw_racket_panel, nullptr, p.pad, p.pad};
    }
    return rows;
}();

}  // namespace racket_panels

std::span<const PanelRow> racket_panel_rows() { return racket_panels::kRows; }

ImVec4 available_rect() {
    const ImVec2 min = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    return ImVec4(min.x, min.y, min.x + avail.x, min.y + avail.y);
}

std::optional<PanelPlaceholder> panel_placeholder(PanelKind kind) {
    const racket_panels::RacketPanel* p = racket_panels::racket_panel(kind);
    if (!p || p->empty_title.empty()) return std::nullopt;
    return PanelPlaceholder{p->empty_glyph, p->empty_title, editor::shortcut_text(p->empty_hint)};
}

float round_points(float size, float fallback) {
    if (!std::isfinite(size)) return fallback;
    return std::round(size);  // halves away from zero
}

float reduced_mono_size(float buffer_font_size) {
    const float base = std::isfinite(buffer_font_size) ? std::clamp(buffer_font_size, 8.0f, 48.0f) : 8.0f;
    return round_points(base * 0.8f, 8);
}

StartButtonLook start_button_look(StartButton which) {
    switch (which) {
        case StartButton::Debug: return {"Start Debugging", 150, "start-debug"};
        case StartButton::Stepper: return {"Start Stepping", 150, "start-stepper"};
        case StartButton::Profile: return {"Profile Program", 160, "start-profile"};
        case StartButton::Macros: return {"Expand Program", 160, "start-macros"};
        case StartButton::Modules: return {"Show Modules", 160, "start-modules"};
    }
    return {"", 0, ""};
}

bool start_button(const Theme& theme, StartButton which, ImVec4 area) {
    const StartButtonLook look = start_button_look(which);
    const float cx = (area.x + area.z) / 2, cy = (area.y + area.w) / 2 + 64;
    ImVec2 min(cx - look.width / 2, cy - 16), max(cx + look.width / 2, cy + 16);
    // Clipped to the panel: a short panel still gets a button inside it.
    min = ImVec2(std::max(min.x, area.x), std::max(min.y, area.y));
    max = ImVec2(std::min(max.x, area.z), std::min(max.y, area.w));
    if (max.x <= min.x || max.y <= min.y) return false;
    const gui::Response r = gui::interact_rect(ImGui::GetID(look.id.data(), look.id.data() + look.id.size()), min, max,
                                               gui::Sense::Click);
    const Color accent = accent_color(theme);
    const Color fill = r.hovered ? mix_colors(accent, kWhite, 0.10f) : accent;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, u32(fill), 8);
    const gui::Galley text = lay_out_label(look.label, gui::FontId{"medium", 13.5f}, kWhite);
    ImGui::PushClipRect(min, max, true);
    gui::paint_galley(dl, ImVec2((min.x + max.x) / 2 - text.width / 2, (min.y + max.y) / 2 - text.height / 2), text,
                      kWhite);
    ImGui::PopClipRect();
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r.clicked;
}

gui::Galley lay_out_label(std::string_view text, const gui::FontId& font, Color color, float wrap, bool italic,
                          Color underline) {
    gui::LayoutJob job;
    gui::TextFormat f;
    f.font = font;
    f.color = color;
    f.italic = italic;
    f.underline = underline;
    job.append(text, f);
    if (std::isfinite(wrap) && wrap > 0) job.wrap.max_width = wrap;
    return gui::layout(job);
}

gui::Response place_galley(const gui::Galley& galley, Color fallback, std::optional<ImGuiID> id, gui::Sense sense) {
    const ImVec2 size(std::max(galley.width, 0.0f), std::max(galley.height, 0.0f));
    gui::Response r;
    if (id) {
        r = gui::interact(*id, size, sense);
    } else {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(size);
        r.min = at;
        r.max = ImVec2(at.x + size.x, at.y + size.y);
    }
    if (ImGui::IsRectVisible(r.min, r.max)) gui::paint_galley(ImGui::GetWindowDrawList(), r.min, galley, fallback);
    return r;
}

void card(const CardStyle& style, float width, const std::function<void(float)>& body) {
    width = std::isfinite(width) ? std::max(width, 0.0f) : 0.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The contents go on the upper channel; the card, sized after them, below.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + style.left, start.y + style.top));
    ImGui::BeginGroup();
    body(std::max(width - style.left - style.right, 0.0f));
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + style.bottom;
    dl->ChannelsSetCurrent(0);
    const ImVec2 max(start.x + width, bottom);
    dl->AddRectFilled(start, max, u32(style.fill), 8);
    dl->AddRect(start, max, u32(style.stroke), 8, 0, 1);
    dl->ChannelsMerge();
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, bottom - start.y));
}

gui::Response label(std::string_view text, const gui::FontId& font, Color color, float wrap, bool italic) {
    return place_galley(lay_out_label(text, font, color, wrap, italic), color);
}

void show_racket_panel(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4 body, PanelKind kind) {
    Workbench& wb = shell.state();
    const racket_panels::RacketPanel* p = racket_panels::racket_panel(kind);
    if (!p) return;
    const std::optional<PanelPlaceholder> placeholder = panel_placeholder(kind);
    if (placeholder && (wb.docs.documents.empty() || !wb.active_document())) {
        empty_state(wb.themes.theme, placeholder->glyph, placeholder->title, placeholder->hint);
        return;
    }
    p->body(shell, tools, ctx, body);
}

}  // namespace vandrel
