// The editor pane's key bindings as data: one row per (chord, mode,
// action), looked up in order; the first row whose chord matches and whose
// action applies handles the key. The application's own shortcuts are in
// app/commands_table.cpp and run before the focused editor sees a key, except
// the chords this table binds exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gui/events.h"

namespace vandrel::editor_view {

// A modifier the chord needs held (Yes), released (No) or doesn't look at.
enum class Held : std::uint8_t { Any, Yes, No };

// Which modifiers a chord tests. `command` is the logical primary modifier
// (Control on Linux, Command on macOS); `ctrl` is the Control key itself.
struct ModifierTest {
    Held alt = Held::Any;
    Held ctrl = Held::Any;
    Held shift = Held::Any;
    Held mac_cmd = Held::Any;
    Held command = Held::Any;
    bool matches(const gui::Modifiers& m) const;
};

struct Chord {
    gui::Key key = gui::Key::None;
    ModifierTest mods;
};

// The definitions editor, the Interactions input, or both.
enum class BindingMode : std::uint8_t { Any, Definitions, Interactions };

enum class EditorAction : std::uint8_t {
    // Caret motion; Shift extends the selection.
    CharLeft, CharRight, WordLeft, WordRight, SexpBackward, SexpForward, ListUp, ListDown,
    LineUp, LineDown, PageUp, PageDown, SmartLineStart, LineEnd, DocumentStart, DocumentEnd,
    // Selections and carets.
    ExpandSelection, ShrinkSelection, AddCaretAbove, AddCaretBelow, SelectAll, SelectNextOccurrence,
    SelectAllOccurrences, CloseFind, KeepPrimarySelection, CollapseSelection,
    // Edits.
    MoveLinesUp, MoveLinesDown, DuplicateLinesUp, DuplicateLinesDown, DeleteCharBackward, DeleteWordBackward,
    DeleteSexpBackward, DeleteCharForward, DeleteWordForward, DeleteSexpForward, DeleteLines, KillSexp,
    TransposeSexps, Newline, OpenLineBelow, OpenLineAbove, Reindent, ReindentAll, Undo, Redo, ToggleLineComment,
    ToggleBlockComment, ToggleDatumComment, InsertLambda,
    // Find, completion, requests for the application.
    OpenFind, OpenFindReplace, FindNext, FindPrevious, Complete, OpenDocumentation, RenameSymbol,
    GoToDefinition,
    // The Interactions input: history at the first or last line, submit when complete.
    HistoryPrevious, HistoryNext, HistoryPreviousAtEdge, HistoryNextAtEdge, Submit,
    // Takes the key and does nothing.
    Nothing,
};

struct KeyBinding {
    Chord chord;
    BindingMode mode = BindingMode::Any;
    EditorAction action = EditorAction::Nothing;
};

// The table, in lookup order.
std::span<const KeyBinding> editor_key_bindings();

// Whether the first row in `mode` for this press names every modifier the
// press holds (Ctrl+Shift+K: shift and the primary modifier held, not "any"):
// a binding of exactly that chord, which wins over an application shortcut.
bool binds_exactly(gui::Key key, const gui::Modifiers& mods, BindingMode mode);

// The actions of the rows that match a key in a mode, in table order (the
// caller runs them until one applies).
template <typename F>
bool for_each_binding(gui::Key key, const gui::Modifiers& mods, bool repl, F&& f) {
    for (const KeyBinding& b : editor_key_bindings()) {
        if (b.chord.key != key || !b.chord.mods.matches(mods)) continue;
        if (b.mode == (repl ? BindingMode::Definitions : BindingMode::Interactions)) continue;
        if (f(b.action)) return true;
    }
    return false;
}

}  // namespace vandrel::editor_view
