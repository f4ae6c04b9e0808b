/*
 * Turns a frame's key presses into the commands they stand for. take_shortcut_commands picks one
 * of four row lists by who has the keyboard, and take_shortcuts walks that list and consumes what
 * matches. The lists are built from command_table() on first use and kept for the life of the
 * program, so a later change to the table would not reach them. The three filtered lists are
 * copies of the sorted one with some rows left out, so they keep its order.
 */
#include "app/shortcut_pass.h"

#include <algorithm>

#include "app/commands.h"
#include "editor_view/key_bindings.h"
#include "gui/key_text.h"

namespace vandrel {

int modifier_count(const gui::Modifiers& m) {
    // With ctrl and command both set, Ctrl alone counts 2 and Ctrl+Shift counts 3; a pattern with
    // just ctrl set counts 1.
    return int{m.alt} + int{m.ctrl} + int{m.shift} + int{m.command || m.mac_cmd};
}

std::vector<ShortcutRow> sorted_shortcut_rows(std::span<const CommandSpec> table) {
    std::vector<ShortcutRow> rows;
    for (const CommandSpec& spec : table)
        if (spec.shortcut) rows.push_back(ShortcutRow{*spec.shortcut, spec.command()});
    std::stable_sort(rows.begin(), rows.end(), [](const ShortcutRow& a, const ShortcutRow& b) {
        return modifier_count(a.shortcut.mods) > modifier_count(b.shortcut.mods);
    });
    return rows;
}

bool matches_exactly(const gui::Modifiers& held, const gui::Modifiers& pattern) {
    // A Linux press of Ctrl (ctrl and command both set) matches a pattern that sets only one of
    // the two, but mac_cmd must agree by itself.
    return held.alt == pattern.alt && held.shift == pattern.shift && held.mac_cmd == pattern.mac_cmd &&
           (held.ctrl || held.command) == (pattern.ctrl || pattern.command);
}

std::vector<Command> take_shortcuts(std::span<const ShortcutRow> rows, gui::Input& input) {
    std::vector<Command> fired;
    // Every matching press counts: a busy frame can hold the same chord twice.
    for (const ShortcutRow& row : rows)
        for (gui::Event& e : input.events) {
            // The loop holds references into input.events, so the calls below may mark events but
            // must not add or remove any.
            if (e.consumed || e.kind != gui::EventKind::Key || !e.pressed || e.key != row.shortcut.key) continue;
            if (!matches_exactly(e.mods, row.shortcut.mods)) continue;
            input.consume(e);
            gui::consume_text_of(input, e);  // Ctrl+Alt+; must not type its ";" too
            fired.push_back(row.command);
        }
    return fired;
}

bool is_terminal_chord(const Shortcut& s) {
    const gui::Modifiers& m = s.mods;
    // Relies on the letter keys A to Z being consecutive enumerators.
    const bool letter = s.key >= gui::Key::A && s.key <= gui::Key::Z;
    const bool primary = m.ctrl || m.command || m.mac_cmd;
    const bool clipboard = (s.key == gui::Key::C || s.key == gui::Key::V) && m.shift;
    return letter && primary && (!m.shift || clipboard) && !m.alt;
}

bool editor_keeps_chord(const ShortcutRow& row, editor_view::BindingMode mode) {
    // Tested before the bindings are looked up, so the command wins even where the editor binds
    // the same chord.
    if (row.command == kGoToLine) return false;  // Ctrl+G; find next has F3 and Enter
    const gui::Modifiers& m = row.shortcut.mods;
    const bool primary = m.ctrl || m.command;
    // The press as the window reports it: on Linux Ctrl sets both flags.
    const gui::Modifiers held{.alt = m.alt, .ctrl = primary, .shift = m.shift, .mac_cmd = m.mac_cmd, .command = primary};
    return editor_view::binds_exactly(row.shortcut.key, held, mode);
}

std::vector<Command> take_shortcut_commands(gui::Input& input, ShortcutFocus focus) {
    static const std::vector<ShortcutRow> rows = sorted_shortcut_rows(command_table());
    auto rows_without = [](auto left_out) {
        std::vector<ShortcutRow> kept;
        for (const ShortcutRow& r : rows)
            if (!left_out(r)) kept.push_back(r);
        return kept;
    };
    static const std::vector<ShortcutRow> terminal_rows =
        rows_without([](const ShortcutRow& r) { return is_terminal_chord(r.shortcut); });
    static const std::vector<ShortcutRow> editor_rows = rows_without(
        [](const ShortcutRow& r) { return editor_keeps_chord(r, editor_view::BindingMode::Definitions); });
    static const std::vector<ShortcutRow> input_rows = rows_without(
        [](const ShortcutRow& r) { return editor_keeps_chord(r, editor_view::BindingMode::Interactions); });
    switch (focus) {
        case ShortcutFocus::Terminal: return take_shortcuts(terminal_rows, input);
        case ShortcutFocus::Editor: return take_shortcuts(editor_rows, input);
        case ShortcutFocus::Interactions: return take_shortcuts(input_rows, input);
        case ShortcutFocus::Other: break;
    }
    // Focus Other leaves out no row.
    return take_shortcuts(rows, input);
}

}  // namespace vandrel
