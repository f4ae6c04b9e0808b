// Keyboard shortcuts of the command table: which rows take part, in which
// order they are tried, and taking this frame's matching key presses.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "editor_view/key_bindings.h"
#include "gui/events.h"
#include "workbench/commands.h"

namespace vandrel {

struct ShortcutRow {
    Shortcut shortcut;
    Command command;
    friend bool operator==(const ShortcutRow&, const ShortcutRow&) = default;
};

// alt + ctrl + shift + (1 when command or the macOS command key is set).
int modifier_count(const gui::Modifiers& m);

// The rows with a shortcut, most modifiers first; rows with equal counts
// keep their table order, so the more specific chord is tried first.
std::vector<ShortcutRow> sorted_shortcut_rows(std::span<const CommandSpec> table);

// Whether a press's modifiers are exactly a shortcut's: Ctrl+Shift+K is not
// Ctrl+K with Shift. Ctrl and the primary modifier count as one.
bool matches_exactly(const gui::Modifiers& held, const gui::Modifiers& pattern);

// Tries each row against the frame's input with exact modifier matching; a
// match consumes its key press and the text that press typed (so one press
// fires at most one row and types nothing), and a row fires once per
// matching press. The commands to run, in row order.
std::vector<Command> take_shortcuts(std::span<const ShortcutRow> rows, gui::Input& input);

// Ctrl (or the primary modifier) and one letter, without Shift or Alt: the
// chords a shell needs for itself (reverse search, delete word, ...); and
// Ctrl+Shift+C and Ctrl+Shift+V, a Linux terminal's copy and paste.
bool is_terminal_chord(const Shortcut& s);

// Whether an editor's own binding in `mode` (the definitions editor or the
// Interactions input) takes the row's chord: it binds the same chord exactly
// (Ctrl+Alt+/ comments out a block). Go to Line keeps Ctrl+G.
bool editor_keeps_chord(const ShortcutRow& row, editor_view::BindingMode mode);

// Who has the keyboard, as far as shortcuts care.
enum class ShortcutFocus : std::uint8_t { Other, Editor, Interactions, Terminal };

// The same over the command table. While a terminal has the keyboard its
// chords are left for it; while the definitions editor or the Interactions
// input has it, the chords that editor keeps.
std::vector<Command> take_shortcut_commands(gui::Input& input, ShortcutFocus focus = ShortcutFocus::Other);

}  // namespace vandrel
