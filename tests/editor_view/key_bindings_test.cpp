// The editor's binding table as data: no row hidden behind earlier ones,
// and each mode sees its own rows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "editor_view/key_bindings.h"

namespace vandrel::editor_view {
namespace {

using gui::Key;
using gui::Modifiers;

// Actions that may decline (the lookup then goes on to the next row).
bool may_decline(EditorAction a) {
    return a == EditorAction::CloseFind || a == EditorAction::KeepPrimarySelection ||
           a == EditorAction::HistoryPreviousAtEdge || a == EditorAction::HistoryNextAtEdge ||
           a == EditorAction::Submit;
}

// A row of mode `earlier` applies wherever a row of mode `later` does.
bool covers(BindingMode earlier, BindingMode later) { return earlier == BindingMode::Any || earlier == later; }

Modifiers modifiers_of(unsigned bits) {
    return {.alt = (bits & 1) != 0, .ctrl = (bits & 2) != 0, .shift = (bits & 4) != 0, .mac_cmd = (bits & 8) != 0,
            .command = (bits & 16) != 0};
}

TEST(EditorKeyBindings, EveryRowIsReachable) {
    const auto table = editor_key_bindings();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const KeyBinding& row = table[i];
        bool reachable = false;
        for (unsigned bits = 0; bits < 32 && !reachable; ++bits) {
            const Modifiers m = modifiers_of(bits);
            if (!row.chord.mods.matches(m)) continue;
            bool shadowed = false;
            for (std::size_t j = 0; j < i && !shadowed; ++j) {
                const KeyBinding& earlier = table[j];
                shadowed = earlier.chord.key == row.chord.key && covers(earlier.mode, row.mode) &&
                           earlier.chord.mods.matches(m) && !may_decline(earlier.action);
            }
            reachable = !shadowed;
        }
        EXPECT_TRUE(reachable) << "row " << i << " (" << gui::key_name(row.chord.key) << ")";
    }
}

TEST(EditorKeyBindings, ModesPickTheirRows) {
    auto first_action = [](Key key, Modifiers mods, bool repl) {
        std::optional<EditorAction> found;
        for_each_binding(key, mods, repl, [&](EditorAction a) {
            found = a;
            return true;
        });
        return found;
    };
    // Plain Up: a line up in the definitions, the history at the input's first line.
    EXPECT_EQ(first_action(Key::ArrowUp, {}, false), EditorAction::LineUp);
    EXPECT_EQ(first_action(Key::ArrowUp, {}, true), EditorAction::HistoryPreviousAtEdge);
    // Ctrl+Up: the document start on Linux, the history in the input.
    EXPECT_EQ(first_action(Key::ArrowUp, Modifiers::ctrl_only(), false), EditorAction::DocumentStart);
    EXPECT_EQ(first_action(Key::ArrowUp, Modifiers::ctrl_only(), true), EditorAction::HistoryPrevious);
    // Enter submits only in the input.
    EXPECT_EQ(first_action(Key::Enter, {}, false), EditorAction::Newline);
    EXPECT_EQ(first_action(Key::Enter, {}, true), EditorAction::Submit);
    // macOS Command+Backslash is not the Control key.
    EXPECT_EQ(first_action(Key::Backslash, {.mac_cmd = true}, false), std::nullopt);
    EXPECT_EQ(first_action(Key::Backslash, {.mac_cmd = true, .command = true}, false), EditorAction::InsertLambda);
    EXPECT_EQ(first_action(Key::Q, Modifiers::ctrl_only(), false), std::nullopt);
}

}  // namespace
}  // namespace vandrel::editor_view
