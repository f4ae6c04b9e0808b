// The Macro Stepper panel: the language server's macro expansion steps for
// the active document, one at a time, with the code before and after each
// step and the syntax in focus highlighted.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "racket/server_records.h"

namespace vandrel {

class Shell;
namespace gui {
class Context;
}

// "Step {} of {}  ·  {}" with the step's name; `index` is clamped.
std::string macro_counter(const std::vector<MacroStep>& steps, std::uint64_t index);

// Previous (`forward` false) or Next within `count` steps.
std::uint64_t macro_step_moved(std::uint64_t index, std::size_t count, bool forward);

// The macro font: monospace at round(clamp(size, 8, 48) × 0.8).
float macro_font_size(float buffer_font_size);

void show_macros_panel(Shell& shell, gui::Context& ctx, ImVec4 body);

}  // namespace vandrel
