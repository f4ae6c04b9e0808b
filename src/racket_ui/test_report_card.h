// One test report drawn as a coloured card: a pass or fail header with its
// one-line summary, then each failure's message and a link to its line. The
// Interactions transcript and the Tests panel both show it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gui/text_layout.h"
#include "racket/protocol_events.h"
#include "settings/theme.h"

namespace vandrel {

// What the header says and how the card is coloured. A report passes when
// it lists no failure, its counts say none failed and its tests did not
// raise: a failed check the runner could not place is still a failure.
struct TestCardLook {
    bool passing = true;
    std::string summary;      // "No tests", "All 5 tests passed", "2 of 5 tests failed", "..., then a test raised an exception"
    std::string_view glyph;   // a code point of the icon fonts
};
TestCardLook test_card_look(const TestReport& report);

// Draws the card at the cursor, `width` wide; a click on a failure that has
// a line stores a copy of its location in `reveal` (the last click wins).
void show_test_report_card(const TestReport& report, const Theme& theme, const gui::FontId& font,
                           std::optional<Srcloc>& reveal, float width);

}  // namespace vandrel
