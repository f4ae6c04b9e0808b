/*
 * Draws the result of a test run as a coloured card: a glyph and summary, then each failure with
 * its message and place. The wording and the pass or fail decision are worked out apart from the
 * drawing, from the report alone. Drawing happens anew each frame, and a click is handed back
 * through `reveal`, which is otherwise left as it was, so the caller must read and clear it.
 */
#include "racket_ui/test_report_card.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "gui/overlines.h"
#include "gui/places.h"
#include "racket_ui/panel_kit.h"
#include "racket_ui/srcloc.h"
#include "widgets/widgets.h"

namespace vandrel {

TestCardLook test_card_look(const TestReport& report) {
    TestCardLook look;
    // All three conditions are needed: a raised exception fails the card even when no check
    // failed. A report with no tests and no exception counts as passing and is summed up as "No
    // tests".
    look.passing = report.failures.empty() && report.failed() == 0 && !report.raised;
    look.glyph = look.passing ? "\uF0BE" : "\uE888";
    // With 5 tests, 2 failed, this gives "2 of 5 tests failed". With 3 passed, none failed and an
    // exception, it gives "3 of 5 tests passed", and the step below adds ", then a test raised an
    // exception". The minimum keeps the passed number from exceeding the total.
    if (report.total == 0) look.summary = "No tests";
    else if (look.passing) look.summary = "All " + std::to_string(report.total) + " tests passed";
    else if (report.raised && report.failed() == 0)
        look.summary = std::to_string(std::min(report.passed, report.total)) + " of " + std::to_string(report.total) + " tests passed";
    else look.summary = std::to_string(report.failed()) + " of " + std::to_string(report.total) + " tests failed";
    // The tests did not end: what ran is not all there was.
    if (report.raised)
        look.summary = report.total == 0 ? "A test raised an exception" : look.summary + ", then a test raised an exception";
    return look;
}

void show_test_report_card(const TestReport& report, const Theme& theme, const gui::FontId& font,
                           std::optional<Srcloc>& reveal, float width) {
    const TestCardLook look = test_card_look(report);
    const Color stroke = look.passing ? theme.success : theme.error;
    CardStyle style{look.passing ? theme.success_background : theme.error_background, color_with_alpha(stroke, 70)};
    ImGui::PushID("test-card");
    card(style, width, [&](float inner) {
        // Vertical spacing is zero, so the gap above each failure comes from its 4-pixel `Dummy`
        // alone.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
        label(look.glyph, gui::FontId{"icons-filled", 17}, stroke);
        ImGui::SameLine();
        // The 25 leaves room for the glyph and the 8-pixel spacing. In a very narrow card, such as
        // an inner width of 20, the wrap width becomes 1 instead of -5.
        label(look.summary, gui::FontId{"medium", 13.5f}, theme.text, std::max(inner - 25, 1.0f));
        for (std::size_t i = 0; i < report.failures.size(); ++i) {
            const TestFailure& failure = report.failures[i];
            // The index in the ID stack keeps the "message" and "line" IDs of different failures
            // apart; without it their clicks would collide.
            ImGui::PushID(static_cast<int>(i));
            ImGui::Dummy(ImVec2(0, 4));
            // A line in the interactions text is no place in the definitions, so such a failure
            // shows its location but cannot be clicked through.
            const bool has_line = failure.srcloc.line.has_value() && !failure.interactions;
            // A check that failed in a loop shows its first failure once.
            const std::string shown = failure.count > 1 ? failure.message + "\n(failed " + std::to_string(failure.count) + " times here)" : failure.message;
            // Overline marks are taken out before layout and painted afterwards from the galley's
            // corner, so they take no part in wrapping.
            const gui::OverlinedText text = gui::strip_overlines(shown);
            const gui::Galley message = lay_out_label(text.text, font, theme.text_muted, inner - 26);
            const gui::Response m = place_galley(message, theme.text_muted, ImGui::GetID("message"));
            gui::paint_overlines(ImGui::GetWindowDrawList(), message, m.min, text.overlined, font.size,
                                 theme.text_muted);
            bool chosen = m.clicked;
            if (failure.interactions && failure.srcloc.line) {
                // Where in the typed text, as an error typed there says it: no link.
                label(location_label("interactions", failure.srcloc), gui::FontId{std::string(gui::kMonospace), 12},
                      theme.text_muted);
            } else if (has_line) {
                const Color accent = accent_color(theme);
                const gui::Galley link = lay_out_label("at line " + std::to_string(*failure.srcloc.line),
                                                       gui::FontId{std::string(gui::kMonospace), 12}, accent, 0,
                                                       false, accent);
                const gui::Response l = place_galley(link, accent, ImGui::GetID("line"));
                if (gui::noting_places()) gui::note_place("test-failure-link:" + std::to_string(i), l.min, l.max);
                if (l.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                // The message and the link both lead to the same place, so a click on either
                // counts.
                chosen = chosen || l.clicked;
            }
            // A failure without a line has nowhere to go.
            if (chosen && has_line) reveal = failure.srcloc;
            ImGui::PopID();
        }
        ImGui::PopStyleVar();
    });
    ImGui::PopID();
}

}  // namespace vandrel
