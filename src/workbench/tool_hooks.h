// What the window's chrome asks of the Racket tools, as a table of functions
// the tools install at start (as they do their panel rows): ui/ and
// racket_ui/ do not use each other. Before the table is installed, or for a
// hook left null, the chrome draws nothing and shows no status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "editor/decorations.h"
#include "racket/lang.h"
#include "settings/color.h"
#include "settings/teaching.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

class Shell;
struct Document;

struct ToolHooks {
    // What the tools draw over the active editor's `rect` inside its window.
    void (*draw_over_editor)(Shell&, gui::Context&, const editor::BoxF& rect) = nullptr;
    // Takes the requests the document's editor queued (every frame, so the
    // queue never grows).
    void (*take_editor_requests)(Shell&, Document&) = nullptr;
    // The tools' one-line state for the status bar; empty text: none.
    std::pair<std::string, Color> (*status)(const Shell&) = nullptr;
    // What the active document's running program last said it uses, in MB;
    // none without a run or a figure.
    std::optional<std::uint64_t> (*running_memory_mb)(const Shell&) = nullptr;
    // The active document takes the level and options (Choose Language's OK,
    // a new file under a teaching default).
    void (*apply_language_choice)(Shell&, LanguageLevel, const TeachingSettings&) = nullptr;
};

// Installs the table; a later call replaces it.
void install_tool_hooks(const ToolHooks& hooks);
const ToolHooks& tool_hooks();

}  // namespace vandrel
