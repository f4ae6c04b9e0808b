// Test helper: a span of chars written as two bare offsets, the way the
// records read off the wire carry them.
#pragma once

#include <cstdint>

#include "editor/decorations.h"

namespace vandrel::test {

inline editor::CharSpan cspan(std::uint64_t start, std::uint64_t end) { return editor::CharSpan::from_raw(start, end); }

}  // namespace vandrel::test

using vandrel::test::cspan;
