#include "app/shortcut_pass.h"

#include <algorithm>

namespace vandrel {

int modifier_count(const gui::Modifiers& m) {
    return int{m.alt} + int{m.ctrl} + int{m.shift} + int{m.command || m.mac_cmd};
}

std::vector<ShortcutRow> sorted_shortcut_rows(std::span<const CommandSpec> table) {
    std::vector<ShortcutRow> rows;
    for (const CommandSpec& spec : table)
        if (spec.shortcut) rows.push_back(ShortcutRow{*spec.shortcut, spec.command});
    std::stable_sort(rows.begin(), rows.end(), [](const ShortcutRow& a, const ShortcutRow& b) {
        return modifier_count(a.shortcut.mods) > modifier_count(b.shortcut.mods);
    });
    return rows;
}

std::vector<Command> take_shortcuts(std::span<const ShortcutRow> rows, gui::Input& input) {
    std::vector<Command> fired;
    // Every matching press counts: a busy frame can hold the same chord twice.
    for (const ShortcutRow& row : rows)
        while (input.consume_key(row.shortcut.mods, row.shortcut.key)) fired.push_back(row.command);
    return fired;
}

bool is_terminal_chord(const Shortcut& s) {
    const gui::Modifiers& m = s.mods;
    const bool letter = s.key >= gui::Key::A && s.key <= gui::Key::Z;
    return letter && (m.ctrl || m.command || m.mac_cmd) && !m.shift && !m.alt;
}

std::vector<Command> take_shortcut_commands(gui::Input& input, bool terminal_focused) {
    static const std::vector<ShortcutRow> rows = sorted_shortcut_rows(command_table());
    static const std::vector<ShortcutRow> terminal_rows = [] {
        std::vector<ShortcutRow> kept;
        for (const ShortcutRow& r : rows)
            if (!is_terminal_chord(r.shortcut)) kept.push_back(r);
        return kept;
    }();
    return take_shortcuts(terminal_focused ? terminal_rows : rows, input);
}

}  // namespace vandrel
