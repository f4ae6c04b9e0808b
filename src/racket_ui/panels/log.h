// The Log panel: what the active document's program logged at warning level
// and above, with a count and Clear.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "settings/theme.h"

namespace vandrel {

struct Workbench;
struct RacketTools;

// "{n} messages", the plural also for one.
std::string log_count_label(std::size_t count);

// The badge colour of a level: error and fatal, warning, anything else muted.
Color log_level_color(const Theme& theme, std::string_view level);

// The level as its badge shows it: ASCII letters upper-cased.
std::string log_badge_text(std::string_view level);

void show_log_panel(Workbench& wb, RacketTools& tools);

}  // namespace vandrel
