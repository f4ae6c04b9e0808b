// The window chrome around the documents: the editor tab strip, the editor
// area and the welcome screen (chrome_tabs.cpp, chrome_welcome.cpp), and the
// status bar (chrome_status.cpp). The modal dialogs are ui/dialogs.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/outline.h"
#include "editor_view/view.h"
#include "settings/theme.h"
#include "workbench/modal.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

// ---------------------------------------------------------------------------
// The editor tab strip, the editor area and the welcome screen
// (chrome_tabs.cpp, chrome_welcome.cpp)
// ---------------------------------------------------------------------------

class Shell;
struct Workbench;
struct Document;

// The centre of the window: the welcome screen without documents, else the
// 40-high strip of document tabs and the active document's editor below.
void show_tab_strip(Shell& shell, gui::Context& ctx, editor::BoxF rect);
// The bodies of the strip's two menus.
void editor_tab_menu(Shell& shell);
void open_tabs_menu(Workbench& wb, gui::Context& ctx);

// The insertion slot for a pointer at `x` over tabs spanning `spans`
// ((left, right) each, in order): the first tab whose centre lies right of
// x, or the tab count.
std::size_t insertion_slot(std::span<const std::pair<float, float>> spans, float x);
// Moving tab `from` to slot `slot` changes nothing.
inline bool slot_is_noop(std::size_t from, std::size_t slot) { return slot == from || slot == from + 1; }
// Moves document `from` to `slot` (inserted at slot − 1 when it moves
// right); the active index follows the active document by id (0 when none
// has it), and stays as it is when it was outside the list. False for a
// no-op or an index outside the list.
bool move_document_to_slot(std::vector<std::unique_ptr<Document>>& docs, std::size_t& active, std::size_t from,
                           std::size_t slot);

// The editor font: clamp(zoom × clamp(buffer size, 8, 48), 6, 60).
float editor_font_size(float zoom, float buffer_font_size);

// One badge of the problem counter.
struct CounterBadge {
    std::string_view glyph;
    Color color;
    std::uint64_t count = 0;
};
// Errors, warnings, failed and passed tests of the editor, in that order,
// leaving out zero counts and held Check Syntax problems.
std::vector<CounterBadge> problem_counter_badges(const editor_view::Editor& editor, const Theme& theme);

// The welcome screen in `rect`.
void show_welcome(Shell& shell, gui::Context& ctx, editor::BoxF rect);
// The logo for the theme: the light variant on light themes.
std::string_view welcome_logo_uri(const Theme& theme);

// ---------------------------------------------------------------------------
// Status bar (chrome_status.cpp)
// ---------------------------------------------------------------------------

// The status bar in `rect`: vim mode, terminal, problems, outline and the
// breadcrumb at the left; the update pill, Racket status, memory and caret
// at the right.
void show_status_bar(Shell& shell, gui::Context& ctx, editor::BoxF rect);

// "{n} cursors  Ln {}, Col {} ({} selected)", the parts as they apply; the
// caret is the vim cursor in the visual modes.
std::string caret_label(const editor_view::Editor& editor);
// The status bar's terminal button: a terminal when none exists; closes the
// dock showing the first terminal; else shows it in its dock (the bottom
// one when it is in none).
void status_terminal_click(Shell& shell);
// The last top-level outline item starting at or before `caret`.
std::optional<std::size_t> breadcrumb_definition(std::span<const editor::OutlineItem> items, std::uint64_t caret);

}  // namespace vandrel
