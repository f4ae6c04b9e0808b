// The working state the Settings and Choose Language modals keep from frame
// to frame; their windows draw and edit it.
#pragma once

#include <cstdint>

#include "settings/teaching.h"
#include "ui/language_dialog.h"

namespace vandrel {

// The page the Settings window shows.
enum class SettingsTab : std::uint8_t { Appearance = 0, Editor = 1, Racket = 2, Terminal = 3 };

}  // namespace vandrel
