// The working state the Settings and Choose Language modals keep from frame
// to frame; their windows draw and edit it.
#pragma once

#include <cstdint>
#include <utility>

#include "settings/teaching.h"

namespace vandrel {

// The page the Settings window shows.
enum class SettingsTab : std::uint8_t { Appearance = 0, Editor = 1, Racket = 2, Terminal = 3 };

// The Choose Language dialog's state: the level picked and its options.
struct LanguageDialog {
    LanguageLevel level = LanguageLevel::Module;
    TeachingSettings teaching_settings;

    static LanguageDialog make(LanguageLevel level, TeachingSettings settings) {
        return LanguageDialog{level, std::move(settings)};
    }
};

}  // namespace vandrel
