// The working state the Settings and Choose Language modals keep from frame
// to frame; their windows draw and edit it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "settings/teaching.h"

namespace vandrel {

// The page the Settings window shows.
enum class SettingsTab : std::uint8_t { Appearance = 0, Editor = 1, Racket = 2, Terminal = 3 };

// The Choose Language dialog's state: the level picked and its options,
// and the options last shown for each level visited while it is open.
struct LanguageDialog {
    LanguageLevel level = LanguageLevel::Module;
    TeachingSettings teaching_settings;
    std::vector<std::pair<LanguageLevel, TeachingSettings>> remembered;

    static LanguageDialog make(LanguageLevel level, TeachingSettings settings) {
        LanguageDialog d{level, settings, {}};
        d.remembered.emplace_back(level, std::move(settings));
        return d;
    }
};

}  // namespace vandrel
