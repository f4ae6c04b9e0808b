// The Profiler panel: the active document's profile as a flat list of
// functions, heaviest self time first, each with a bar of its share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <imgui.h>

#include "racket/protocol_events.h"

namespace vandrel {

struct Workbench;
struct RacketTools;

inline constexpr std::size_t kProfileRows = 200;

// The nodes by self time, largest first, equal ones in the report's order;
// at most kProfileRows.
std::vector<ProfileNode> profile_rows(const ProfileReport& report);

// A node's share of the whole run, 0..1; 0 when the total is not above 0.
float profile_bar_fraction(double self_ms, double total_ms);

// "Total 1235 ms" and "12.3 ms".
std::string profile_total_label(double total_ms);
std::string format_ms(double ms);

void show_profiler_panel(Workbench& wb, RacketTools& tools, ImVec4 body);

}  // namespace vandrel
