// The editor pane's binding table.
#include "editor_view/key_bindings.h"

#include <array>

namespace vandrel::editor_view {

namespace {

using gui::Key;
using A = EditorAction;
using M = BindingMode;
// Short names keep the table rows readable; a modifier that a row leaves out stays Held::Any and
// is not looked at.
constexpr Held Y = Held::Yes;
constexpr Held N = Held::No;

// Any passes whatever the key's state. For the other two the wanted state, true for Yes and false
// for No, must equal `down`, so No with the key held gives false == true and fails.
bool holds(Held test, bool down) { return test == Held::Any || (test == Held::Yes) == down; }

// Leaving out `mode` makes a row serve both the definitions editor and the Interactions input.
// Being constexpr, it lets the whole table be built at compile time.
constexpr KeyBinding bind(Key key, ModifierTest mods, A action, M mode = M::Any) { return {{key, mods}, mode, action}; }

// The Control key itself, never macOS Command.
constexpr ModifierTest kCtrlKey{.ctrl = Y, .mac_cmd = N};
// Shift is not tested here, so the same chord with Shift held still matches these rows.
constexpr ModifierTest kCtrlAltKey{.alt = Y, .ctrl = Y, .mac_cmd = N};
constexpr ModifierTest kCommand{.command = Y};
// Tests nothing, so it matches the key under every combination of modifiers. A row using it
// belongs below the rows for the same key that name modifiers, or it would be offered first and
// could take their presses.
constexpr ModifierTest kAny{};

// Row order is part of the behaviour, because for_each_binding offers each matching row in turn
// until one applies. A plain Up in Interactions tries HistoryPreviousAtEdge first and reaches
// LineUp only if that declines. Escape has three rows with the same chord for the same reason:
// CloseFind, then KeepPrimarySelection, then CollapseSelection. When adding a row, put it above
// any looser row for its key that would otherwise take the press.
constexpr auto kBindings = std::to_array<KeyBinding>({
    // Up and Down in the definitions editor.
    bind(Key::ArrowUp, {.alt = Y, .command = Y}, A::AddCaretAbove, M::Definitions),
    bind(Key::ArrowDown, {.alt = Y, .command = Y}, A::AddCaretBelow, M::Definitions),
    bind(Key::ArrowUp, kCommand, A::DocumentStart, M::Definitions),
    bind(Key::ArrowDown, kCommand, A::DocumentEnd, M::Definitions),
    bind(Key::ArrowUp, {.alt = Y, .shift = Y}, A::DuplicateLinesUp, M::Definitions),
    bind(Key::ArrowDown, {.alt = Y, .shift = Y}, A::DuplicateLinesDown, M::Definitions),
    bind(Key::ArrowUp, {.alt = Y}, A::MoveLinesUp, M::Definitions),
    bind(Key::ArrowDown, {.alt = Y}, A::MoveLinesDown, M::Definitions),
    bind(Key::ArrowUp, kCtrlKey, A::ListUp, M::Definitions),
    bind(Key::ArrowDown, kCtrlKey, A::ListDown, M::Definitions),
    bind(Key::ArrowUp, kAny, A::LineUp, M::Definitions),
    bind(Key::ArrowDown, kAny, A::LineDown, M::Definitions),

    // Up and Down in the Interactions input: plain keys walk the history from
    // the first and last line, the primary modifier from anywhere.
    bind(Key::ArrowUp, {.alt = Y, .command = Y}, A::AddCaretAbove, M::Interactions),
    bind(Key::ArrowDown, {.alt = Y, .command = Y}, A::AddCaretBelow, M::Interactions),
    bind(Key::ArrowUp, {.alt = N, .ctrl = Y, .shift = N, .mac_cmd = N}, A::HistoryPrevious, M::Interactions),
    bind(Key::ArrowDown, {.alt = N, .ctrl = Y, .shift = N, .mac_cmd = N}, A::HistoryNext, M::Interactions),
    bind(Key::ArrowUp, {.alt = N, .shift = N, .command = Y}, A::HistoryPrevious, M::Interactions),
    bind(Key::ArrowDown, {.alt = N, .shift = N, .command = Y}, A::HistoryNext, M::Interactions),
    bind(Key::ArrowUp, {.alt = N, .shift = N}, A::HistoryPreviousAtEdge, M::Interactions),
    bind(Key::ArrowDown, {.alt = N, .shift = N}, A::HistoryNextAtEdge, M::Interactions),
    bind(Key::ArrowUp, {.alt = N, .shift = N}, A::LineUp, M::Interactions),
    bind(Key::ArrowDown, {.alt = N, .shift = N}, A::LineDown, M::Interactions),
    bind(Key::ArrowUp, {.shift = N}, A::MoveLinesUp, M::Interactions),
    bind(Key::ArrowDown, {.shift = N}, A::MoveLinesDown, M::Interactions),
    bind(Key::ArrowUp, kCommand, A::DocumentStart, M::Interactions),
    bind(Key::ArrowDown, kCommand, A::DocumentEnd, M::Interactions),
    bind(Key::ArrowUp, {.alt = Y}, A::DuplicateLinesUp, M::Interactions),
    bind(Key::ArrowDown, {.alt = Y}, A::DuplicateLinesDown, M::Interactions),
    bind(Key::ArrowUp, kCtrlKey, A::ListUp, M::Interactions),
    bind(Key::ArrowDown, kCtrlKey, A::ListDown, M::Interactions),
    bind(Key::ArrowUp, kAny, A::LineUp, M::Interactions),
    bind(Key::ArrowDown, kAny, A::LineDown, M::Interactions),

    // Left and Right.
    bind(Key::ArrowLeft, {.alt = Y, .ctrl = N, .shift = Y}, A::ShrinkSelection),
    bind(Key::ArrowRight, {.alt = Y, .ctrl = N, .shift = Y}, A::ExpandSelection),
    bind(Key::ArrowLeft, kCtrlAltKey, A::SexpBackward),
    bind(Key::ArrowRight, kCtrlAltKey, A::SexpForward),
    bind(Key::ArrowLeft, {.alt = N, .ctrl = Y}, A::WordLeft),
    bind(Key::ArrowRight, {.alt = N, .ctrl = Y}, A::WordRight),
    bind(Key::ArrowLeft, kAny, A::CharLeft),
    bind(Key::ArrowRight, kAny, A::CharRight),

    // Line and page.
    bind(Key::Home, kCommand, A::DocumentStart),
    bind(Key::Home, kAny, A::SmartLineStart),
    bind(Key::End, kCommand, A::DocumentEnd),
    bind(Key::End, kAny, A::LineEnd),
    bind(Key::PageUp, kAny, A::PageUp),
    bind(Key::PageDown, kAny, A::PageDown),

    // Deleting.
    bind(Key::Backspace, kCtrlAltKey, A::DeleteSexpBackward),
    bind(Key::Backspace, {.alt = N, .ctrl = Y}, A::DeleteWordBackward),
    bind(Key::Backspace, kAny, A::DeleteCharBackward),
    bind(Key::Delete, kCtrlAltKey, A::DeleteSexpForward),
    bind(Key::Delete, {.alt = N, .ctrl = Y}, A::DeleteWordForward),
    bind(Key::Delete, kAny, A::DeleteCharForward),
    bind(Key::K, {.shift = Y, .command = Y}, A::DeleteLines),
    bind(Key::K, kCtrlAltKey, A::KillSexp),

    // Enter, Tab, Escape.
    bind(Key::Enter, {.alt = N, .shift = N}, A::Submit, M::Interactions),
    bind(Key::Enter, {.shift = Y, .command = Y}, A::OpenLineAbove),
    bind(Key::Enter, kCommand, A::OpenLineBelow),
    bind(Key::Enter, kAny, A::Newline),
    bind(Key::Tab, {.shift = Y}, A::Nothing),
    bind(Key::Tab, kAny, A::Reindent),
    bind(Key::Escape, kAny, A::CloseFind),
    bind(Key::Escape, kAny, A::KeepPrimarySelection),
    bind(Key::Escape, kAny, A::CollapseSelection),

    // Chords.
    bind(Key::Space, kCtrlKey, A::Complete),
    bind(Key::A, kCommand, A::SelectAll),
    bind(Key::D, kCommand, A::SelectNextOccurrence),
    bind(Key::L, {.shift = Y, .command = Y}, A::SelectAllOccurrences),
    bind(Key::F, {.alt = Y, .command = Y}, A::OpenFindReplace),
    bind(Key::F, kCommand, A::OpenFind),
    bind(Key::G, {.shift = Y, .command = Y}, A::FindPrevious),
    bind(Key::G, kCommand, A::FindNext),
    bind(Key::F3, {.shift = Y}, A::FindPrevious),
    bind(Key::F3, kAny, A::FindNext),
    bind(Key::I, {.shift = N, .command = Y}, A::ReindentAll),
    bind(Key::T, kCtrlAltKey, A::TransposeSexps),
    bind(Key::Y, kCommand, A::Redo),
    bind(Key::Z, {.shift = Y, .command = Y}, A::Redo),
    bind(Key::Z, kCommand, A::Undo),
    bind(Key::Slash, {.alt = Y, .command = Y}, A::ToggleBlockComment),
    bind(Key::Slash, kCommand, A::ToggleLineComment),
    bind(Key::Semicolon, {.alt = Y, .command = Y}, A::ToggleDatumComment),
    bind(Key::Backslash, kCtrlKey, A::InsertLambda),
    bind(Key::Backslash, kCommand, A::InsertLambda),

    // Requests for the application.
    bind(Key::F1, kAny, A::OpenDocumentation),
    bind(Key::F2, kAny, A::RenameSymbol),
    bind(Key::F12, kAny, A::GoToDefinition),
});

}  // namespace

// All five tests must pass. Where Control is also the primary modifier, one held key meets both a
// `ctrl` and a `command` test, so rows written either way can match the same press and their order
// decides.
bool ModifierTest::matches(const gui::Modifiers& m) const {
    return holds(alt, m.alt) && holds(ctrl, m.ctrl) && holds(shift, m.shift) && holds(mac_cmd, m.mac_cmd) &&
           holds(command, m.command);
}

// The span views a constexpr array at namespace scope, so it stays valid for the whole run and
// callers may keep it.
std::span<const KeyBinding> editor_key_bindings() { return kBindings; }

// Only the first matching row gives the verdict; later rows are not consulted even if they name
// more modifiers. Primary+Shift+D first meets the SelectNextOccurrence row, which leaves Shift at
// Any, so the answer is false.
bool binds_exactly(gui::Key key, const gui::Modifiers& mods, BindingMode mode) {
    for (const KeyBinding& b : kBindings) {
        if (b.chord.key != key || !b.chord.mods.matches(mods)) continue;
        // Rows marked Any count in both modes. Passing BindingMode::Any as `mode` therefore
        // considers just those shared rows.
        if (b.mode != BindingMode::Any && b.mode != mode) continue;
        const ModifierTest& t = b.chord.mods;
        // Control and the primary modifier are pooled because on Linux they are the same key: a
        // press sets both flags while a row usually names one of them.
        const bool primary_named = t.ctrl == Y || t.command == Y;
        // Each clause reads "if held, then named". With no modifier held all three are true, so a
        // plain F1 counts as an exact binding, while Shift+F1 does not, since its row leaves Shift
        // at Any.
        return (!mods.alt || t.alt == Y) && (!mods.shift || t.shift == Y) &&
               (!(mods.ctrl || mods.command) || primary_named);
    }
    // No row takes this key in this mode, so an application shortcut keeps it.
    return false;
}

}  // namespace vandrel::editor_view
