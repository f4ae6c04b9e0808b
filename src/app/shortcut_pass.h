// Keyboard shortcuts of the command table: which rows take part, in which
// order they are tried, and taking this frame's matching key presses.
#pragma once

#include <span>
#include <vector>

#include "app/commands.h"
#include "gui/events.h"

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

// Tries each row against the frame's input with logical modifier matching;
// a match consumes its key press (so one press fires at most one row), and a
// row fires once per matching press. The commands to run, in row order.
std::vector<Command> take_shortcuts(std::span<const ShortcutRow> rows, gui::Input& input);

// Ctrl (or the primary modifier) and one letter, without Shift or Alt: the
// chords a shell needs for itself (reverse search, delete word, ...).
bool is_terminal_chord(const Shortcut& s);

// The same over the command table. While a terminal has the keyboard its
// chords are left for it.
std::vector<Command> take_shortcut_commands(gui::Input& input, bool terminal_focused = false);

}  // namespace vandrel
