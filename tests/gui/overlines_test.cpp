// Repeating decimals' bars: taken out of the text with the character each
// stands over.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gui/overlines.h"

namespace vandrel::gui {
namespace {

TEST(StripOverlines, RemembersTheCharacterBefore) {
    OverlinedText t = strip_overlines("0.3\u0305");
    EXPECT_EQ(t.text, "0.3");
    EXPECT_EQ(t.overlined, std::vector<std::uint32_t>{2});
    t = strip_overlines("0.1\u03056\u0305");
    EXPECT_EQ(t.text, "0.16");
    EXPECT_EQ(t.overlined, (std::vector<std::uint32_t>{2, 3}));
    // A leading overline has no character to sit on.
    t = strip_overlines("\u0305x");
    EXPECT_EQ(t.text, "x");
    EXPECT_TRUE(t.overlined.empty());
}

}  // namespace
}  // namespace vandrel::gui
