// The Choose Language dialog's state and fixed tables, free of any drawing:
// the level picked, the options being edited and the options last shown for
// each level visited while the dialog is open; the groups of the level list
// and the built-in teachpacks. The drawing is in language_dialog_view.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "racket/lang.h"
#include "racket/teaching_settings.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// The dialog's state
// ---------------------------------------------------------------------------

struct LanguageDialog {
    TeachingSettings settings;  // the live options; they belong to `level`
    // One pair per level visited, in order of first visit, never two for one
    // level. The selected level's pair is written only when the user leaves it.
    std::vector<std::pair<LanguageLevel, TeachingSettings>> remembered;
    LanguageLevel level = LanguageLevel::Module;  // the selected level

    // The dialog opened on a document's level and a copy of its options.
    static LanguageDialog make(LanguageLevel level, TeachingSettings settings);

    // Leaves the current level (its options are remembered) and selects
    // `next`, restoring what was remembered for it, else its defaults.
    void select_level(LanguageLevel next);
};

// What one frame of the dialog decided; every frame starts at KeepOpen.
enum class DialogOutcome : std::uint8_t { Cancel = 0, Accept = 1, KeepOpen = 2 };

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

// One group of the level list. Consecutive groups with one title show it once.
struct LanguageGroup {
    std::string_view title;
    std::string_view subtitle;  // empty: none
    std::span<const LanguageLevel> levels;
};
std::span<const LanguageGroup> language_groups();

struct BuiltinTeachpack {
    std::string_view display_name;  // "2htdp/image"
    std::string_view spec;          // (lib "image.rkt" "teachpack" "2htdp")
};
// The twelve teachpacks the dialog offers, in menu order.
std::span<const BuiltinTeachpack> builtin_teachpacks();

// A teachpack row's name: the built-in display name when the row's module
// path equals a built-in one byte for byte, else the module path itself.
std::string_view teachpack_display_name(std::string_view spec);

// The built-in teachpacks none of `teachpacks` names, in table order.
std::vector<BuiltinTeachpack> remaining_teachpacks(const std::vector<std::string>& teachpacks);

}  // namespace vandrel
