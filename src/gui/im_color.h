// A colour of ours as the packed straight-alpha value ImGui's draw calls take.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "settings/color.h"

namespace vandrel {

inline ImU32 u32(Color c) { return to_straight_u32(c); }
inline ImU32 u32(Color c, std::uint8_t alpha) { return to_straight_u32(color_with_alpha(c, alpha)); }

}  // namespace vandrel
