/*
 * Routes each Racket panel kind to the function that draws its body, by way of one constant table.
 * The rows handed out by racket_panel_rows are built from that table and share one callback,
 * draw_racket_panel, which passes the kind on to show_racket_panel. That function finds the kind's
 * entry and either shows its placeholder or calls its body. A new panel therefore needs a body
 * function and a table entry, and no change to the dispatch.
 */
#include "racket_ui/panels.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include "workbench/shell.h"
#include "editor/shortcut_text.h"
#include "gui/application.h"
#include "racket_ui/commands.h"
#include "racket_ui/interactions.h"
#include "racket_ui/panel_kit.h"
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

// The body functions share one signature so that the table can hold them as plain function
// pointers; each passes on just the arguments its panel takes, some the Shell itself and others
// its Workbench.
void interactions_body(Shell& shell, RacketTools&, gui::Context& ctx, ImVec4 body) {
    show_interactions_panel(shell, ctx, body);
}
void stepper_body(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4 body) {
    show_stepper_panel(shell.state(), tools, ctx, body);
}
void tests_body(Shell& shell, RacketTools& tools, gui::Context&, ImVec4) { show_tests_panel(shell.state(), tools); }
void macros_body(Shell& shell, RacketTools&, gui::Context& ctx, ImVec4 body) { show_macros_panel(shell, ctx, body); }
void docs_body(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4) { show_docs_panel(shell, tools, ctx); }
void debugger_body(Shell& shell, RacketTools& tools, gui::Context&, ImVec4 body) {
    show_debugger_panel(shell.state(), tools, body);
}
void profiler_body(Shell& shell, RacketTools& tools, gui::Context&, ImVec4 body) {
    show_profiler_panel(shell.state(), tools, body);
}
void modules_body(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4 body) {
    show_modules_panel(shell.state(), tools, ctx, body);
}
void log_body(Shell& shell, RacketTools& tools, gui::Context&, ImVec4) { show_log_panel(shell.state(), tools); }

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
    // Given twice to the PanelRow; an entry that needs its body to reach the edges sets 0, as
    // Interactions does.
    float pad = 6;
    std::span<const PanelButton> buttons = {};  // its dock header's
};

// Must stay at namespace scope: the table and the rows hold spans into this array, not copies.
constexpr PanelButton kInteractionsButtons[] = {
    {"\uF0FF", "Clear Interactions", Command{"ClearInteractions"}, nullptr, 17},
};

// The order here is the order of the rows. The tab title and the placeholder title are separate
// and may differ, as "Modules" and "Module Browser" do.
constexpr RacketPanel kPanels[] = {
    {PanelKind::Interactions, "Interactions", "\uEB8E", interactions_body, "\uEB8E", "Interactions",
     "Open a file and press ⌘R", 0, kInteractionsButtons},
    {PanelKind::Stepper, "Stepper", "\uF6FE", stepper_body, "\uF6FE", "Stepper", "Open a teaching-language file"},
    {PanelKind::Tests, "Tests", "\uEA4B", tests_body, "\uEA4B", "Tests", ""},
    {PanelKind::Macros, "Macro Stepper", "\uE663", macros_body, "\uE663", "Macro Stepper", ""},
    {PanelKind::Docs, "Docs", "\uEA19", docs_body, "", "", ""},
    {PanelKind::Debugger, "Debugger", "\uE868", debugger_body, "\uE868", "Debugger", ""},
    {PanelKind::Profiler, "Profiler", "\uE9E4", profiler_body, "\uE9E4", "Profiler", ""},
    {PanelKind::Modules, "Modules", "\uE9F4", modules_body, "\uE97A", "Module Browser", ""},
    {PanelKind::Log, "Log", "\uE26C", log_body, "\uE26C", "Log", ""},
};

// Null for a kind that has no entry here, which callers must check. The pointer goes into the
// constant table and stays valid.
const RacketPanel* racket_panel(PanelKind kind) {
    const auto it = std::ranges::find(kPanels, kind.tag, &RacketPanel::kind);
    return it == std::end(kPanels) ? nullptr : &*it;
}

// Takes what is left of the window from the cursor as the body, so it must run with the panel's
// window current and the cursor at the body's top left.
void draw_racket_panel(Shell& shell, gui::Context& ctx, PanelKind kind) {
    show_racket_panel(shell, shell.racket_tools(), ctx, available_rect(), kind);
}

// Built at compile time from kPanels, so the rows cannot differ from the table in number, order or
// titles. Static storage keeps the returned span valid for the whole run.
constexpr auto kRows = [] {
    std::array<PanelRow, std::size(kPanels)> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RacketPanel& p = kPanels[i];
        rows[i] = PanelRow{p.kind, p.title, p.glyph, draw_racket_panel, nullptr, p.pad, p.pad, nullptr, p.buttons};
    }
    return rows;
}();

}  // namespace racket_panels

std::span<const PanelRow> racket_panel_rows() { return racket_panels::kRows; }

std::optional<PanelPlaceholder> panel_placeholder(PanelKind kind) {
    const racket_panels::RacketPanel* p = racket_panels::racket_panel(kind);
    if (!p || p->empty_title.empty()) return std::nullopt;
    // The glyph and title are views into the table, while the hint is a string of its own because
    // shortcut_text produces new text.
    return PanelPlaceholder{p->empty_glyph, p->empty_title, editor::shortcut_text(p->empty_hint)};
}

void show_racket_panel(Shell& shell, RacketTools& tools, gui::Context& ctx, ImVec4 body, PanelKind kind) {
    Workbench& wb = shell.state();
    const racket_panels::RacketPanel* p = racket_panels::racket_panel(kind);
    if (!p) return;
    const std::optional<PanelPlaceholder> placeholder = panel_placeholder(kind);
    // Open documents with none active count as empty too. Bodies with a placeholder can thus rely
    // on an active document when called from here; a body without one must cope with its absence.
    if (placeholder && (wb.docs.documents.empty() || !wb.active_document())) {
        empty_state(wb.themes.theme, placeholder->glyph, placeholder->title, placeholder->hint);
        return;
    }
    p->body(shell, tools, ctx, body);
}

}  // namespace vandrel
