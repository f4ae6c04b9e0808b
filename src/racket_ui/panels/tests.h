// The Tests panel: the active document's last test report as a card, the
// switch for the editor's inline results, Clear, and the coverage run.
#pragma once

#include <string_view>

#include "editor_view/view.h"

namespace vandrel {

struct Workbench;
struct RacketTools;

// "Re-run with coverage" while the editor still shows uncovered code, else
// "Run with test coverage".
std::string_view coverage_button_label(const editor_view::Editor& editor);

void show_tests_panel(Workbench& wb, RacketTools& tools);

}  // namespace vandrel
