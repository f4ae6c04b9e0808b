/*
 * Connects the workbench to the Racket tools through a table of functions that each take the
 * Shell, fetch its state and tools, and in most cases pass them on to the Racket code that does
 * the work. The adapters keep nothing themselves, so each call reads the state of that moment.
 */
#include "racket_ui/hooks.h"

#include <imgui.h>

#include <utility>

#include "racket_ui/bluebox.h"
#include "racket_ui/editor_requests.h"
#include "racket_ui/language.h"
#include "racket_ui/state.h"
#include "racket_ui/status.h"
#include "workbench/shell.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

void hook_draw_over_editor(Shell& shell, gui::Context& ctx, const editor::BoxF& rect) {
    show_bluebox_popup(shell.state(), shell.racket_tools(), ctx, ImVec4(rect.x0, rect.y0, rect.x1, rect.y1));
}

void hook_take_editor_requests(Shell& shell, Document& doc) { handle_editor_requests(shell, shell.racket_tools(), doc); }

std::pair<std::string, Color> hook_status(const Shell& shell) {
    const Workbench& wb = shell.state();
    RacketStatus status = racket_status_text(wb.racket, shell.racket_tools(), wb.docs, wb.themes.theme);
    return {std::move(status.text), status.color};
}

std::optional<std::uint64_t> hook_running_memory(const Shell& shell) {
    const Document* doc = shell.state().docs.active();
    if (!doc) return std::nullopt;
    const RacketDocState& state = shell.racket_tools().state_of(*doc);
    // A reading in memory_mb counts only with a run session; without one the result is empty.
    return state.run_session ? state.memory_mb : std::nullopt;
}

void hook_apply_language_choice(Shell& shell, LanguageLevel level, const TeachingSettings& options) {
    apply_language_choice(shell.state(), shell.racket_tools(), level, options);
}

}  // namespace

ToolHooks racket_tool_hooks() {
    // The entries are positional, so their order must follow the fields of ToolHooks.
    return ToolHooks{hook_draw_over_editor, hook_take_editor_requests, hook_status, hook_running_memory,
                     hook_apply_language_choice};
}

}  // namespace vandrel
