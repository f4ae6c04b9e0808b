// The Choose Language dialog: the options remembered per level while it is
// open, the level tables and defaults, and the body drawn on a headless
// ImGui context with clicks through ImGui's pointer (level rows, Revert, the
// option rows, the teachpack rows and their menu).
#include "workbench/language_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gui/imgui_feed.h"
#include "platform/subprocess.h"
#include "racket/transport.h"
#include "settings/color.h"
#include "settings/theme_catalog.h"
#include "support/ui_frames.h"
#include "ui/language_dialog_view.h"
#include "widgets/widgets.h"

namespace vandrel {
namespace {

using L = LanguageLevel;
using test::Button;
using test::DrawnScene;

// Tests the Choose Language dialog from its stored options up to the drawn body. The model tests
// edit d.settings directly and call select_level, which has to store the options of the level
// being left before it loads those of the level entered. The table tests walk the levels by number
// through level_of, from 0 to kCount - 1, and compare them with values written out here. The view
// tests draw the body frame by frame and click at positions read from the last drawn scene, so a
// frame must be drawn after a change of layout before the next click.
LanguageLevel level_of(int i) { return LanguageLevel(static_cast<LanguageLevel::Value>(i)); }

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------

TEST(LanguageDialogModel, EachLevelGetsBackItsOwnEdits) {
    TeachingSettings document = teaching_settings_for_level(L::Beginner);
    document.tracing = true;
    document.teachpacks = {"(lib \"image.rkt\" \"teachpack\" \"2htdp\")"};
    LanguageDialog d = LanguageDialog::make(L::Beginner, document);
    // The dialog opens with the document's own options, although they differ from the level's
    // defaults in tracing and teachpacks.
    EXPECT_EQ(d.settings, document);

    // A's edit, then B (first visit: its defaults) and B's edit.
    d.settings.case_sensitive = false;
    // Taken after the edit, so the return to Beginner below fails if only the options from opening
    // were remembered.
    const TeachingSettings a_edited = d.settings;
    d.select_level(L::SdpAdvanced);
    EXPECT_EQ(d.level, L::SdpAdvanced);
    EXPECT_EQ(d.settings, teaching_settings_for_level(L::SdpAdvanced));
    d.settings.printing_style = PrintingStyle::Quasiquote;
    const TeachingSettings b_edited = d.settings;

    d.select_level(L::Beginner);
    EXPECT_EQ(d.settings, a_edited);
    d.select_level(L::SdpAdvanced);
    EXPECT_EQ(d.settings, b_edited);

    // Selecting the selected level changes nothing, not even unsaved edits.
    d.settings.tracing = true;
    // The options stored for this level still have tracing off. Loading them again here would lose
    // the edit made just before.
    d.select_level(L::SdpAdvanced);
    EXPECT_TRUE(d.settings.tracing);
}

TEST(LanguageDialogModel, TheOpeningLevelComesBackWithTheDocumentsOptionsNotTheDefaults) {
    TeachingSettings document = teaching_settings_for_level(L::Intermediate);
    document.fraction_style = FractionStyle::MixedFractionE;  // not offered by the pane: kept
    document.show_sharing = true;
    LanguageDialog d = LanguageDialog::make(L::Intermediate, document);
    // Left without an edit, so the options that come back must have been remembered from the
    // opening. The defaults would have show_sharing off and repeating decimals.
    d.select_level(L::Module);
    EXPECT_EQ(d.settings, teaching_settings_for_level(L::Module));
    d.select_level(L::Intermediate);
    EXPECT_EQ(d.settings, document);
}

TEST(LanguageDialogModel, RevertedValuesSurviveALeaveAndReturn) {
    TeachingSettings document = teaching_settings_for_level(L::Advanced);
    document.tracing = true;
    LanguageDialog d = LanguageDialog::make(L::Advanced, document);
    d.settings = teaching_settings_for_level(L::Advanced);  // what Revert does
    // Leaving the level replaces what was remembered at opening. Otherwise the document's tracing
    // would come back on the return below.
    d.select_level(L::R5rs);
    d.select_level(L::Advanced);
    EXPECT_EQ(d.settings, teaching_settings_for_level(L::Advanced));
}

// Random walks over the levels with edits, against a map of the last
// options seen per level: one pair per level, in order of first visit.
TEST(LanguageDialogModel, RandomWalksKeepOnePairPerLevelInOrderOfFirstVisit) {
    // The fixed seed repeats the same walks on each run, so a failure can be reproduced.
    std::mt19937 rng(57);
    for (int walk = 0; walk < 50; ++walk) {
        const LanguageLevel start = level_of(static_cast<int>(rng() % LanguageLevel::kCount));
        LanguageDialog d = LanguageDialog::make(start, teaching_settings_for_level(start));
        std::vector<LanguageLevel> visited{start};
        // The reference model: the options each visited level should give back, in order of first
        // visit.
        std::vector<std::pair<LanguageLevel, TeachingSettings>> last{{start, d.settings}};
        for (int step = 0; step < 40; ++step) {
            if (rng() % 2) {
                // The step number makes each edit within a walk different, so a stale copy of the
                // options cannot compare equal.
                d.settings.teachpacks.push_back(std::to_string(step));
                continue;
            }
            // May pick the current level again, which also tests that selecting it changes
            // nothing.
            const LanguageLevel next = level_of(static_cast<int>(rng() % LanguageLevel::kCount));
            auto find = [&](LanguageLevel l) {
                return std::find_if(last.begin(), last.end(), [&](const auto& p) { return p.first == l; });
            };
            // Records the edits of the level being left before the switch. The search cannot miss:
            // the start level is in the list from the beginning, and any other level is added
            // below before it is entered.
            find(d.level)->second = d.settings;
            if (next != d.level) {
                if (find(next) == last.end()) {
                    // A level seen for the first time is expected to open with its defaults.
                    last.emplace_back(next, teaching_settings_for_level(next));
                    visited.push_back(next);
                }
            }
            d.select_level(next);
            ASSERT_EQ(d.settings, find(next)->second);
            std::vector<LanguageLevel> levels;
            for (const auto& [l, s] : d.remembered) levels.push_back(l);
            // The current level's pair may still be missing: it is written when left.
            std::vector<LanguageLevel> expected = visited;
            // Example: after Module and then Beginner, the dialog remembers just Module while
            // visited holds both, so Beginner is dropped from the expectation. Only the current
            // level may be missing, and only when it was visited last for the first time; any
            // other gap fails the comparison.
            if (levels.size() + 1 == expected.size() && expected.back() == d.level) expected.pop_back();
            ASSERT_EQ(levels, expected);
        }
    }
}

// ---------------------------------------------------------------------------
// The tables
// ---------------------------------------------------------------------------

TEST(LanguageTables, TitlesSummariesAndIds) {
    struct Row {
        const char* title;
        const char* summary;
        const char* id;
    };
    // Indexed by level number, so the rows must stay in the order of the enum, with one for each
    // level.
    const Row rows[] = {
        {"The Racket Language", "Start your program with #lang to choose a dialect, for example #lang racket", "module"},
        {"Beginning Student", "define, cond, structs, constants, and primitives", "beginner"},
        {"Beginning Student with List Abbreviations", "Beginner, with list style printing in the REPL",
         "beginner-abbr"},
        {"Intermediate Student", "Beginner plus lexical scope", "intermediate"},
        {"Intermediate Student with lambda", "Intermediate plus higher-order functions", "intermediate-lambda"},
        {"Advanced Student", "Intermediate plus lambda and mutation", "advanced"},
        {"Schreibe Dein Programm! - Anfänger", "Definitions, conditionals, records, and signatures", "sdp-beginner"},
        {"Schreibe Dein Programm!", "Anfänger plus higher-order functions and lists", "sdp"},
        {"Schreibe Dein Programm! - fortgeschritten", "Plus quote, symbols, and mutation", "sdp-advanced"},
        {"R5RS", "Scheme as described by the Revised5 Report", "r5rs"},
        {"Pretty Big", "Racket plus the HtDP teachpacks (legacy)", "pretty-big"},
    };
    for (int i = 0; i < LanguageLevel::kCount; ++i) {
        const LanguageLevel l = level_of(i);
        EXPECT_EQ(l.display_name(), rows[i].title) << i;
        EXPECT_EQ(l.summary(), rows[i].summary) << i;
        EXPECT_EQ(l.id(), rows[i].id) << i;
    }
    // This name is none of the ids in the table above, so id() cannot stand in for it where the
    // stepper is concerned.
    EXPECT_EQ(LanguageLevel(L::SdpVanilla).stepper_id(""), "sdp-vanilla");

    std::vector<LanguageLevel> listed;
    std::vector<std::string> headings;
    for (const LanguageGroup& g : language_groups()) {
        // Title and subtitle are joined by a slash to be compared as one string; a group without a
        // subtitle ends in the slash.
        headings.push_back(std::string(g.title) + "/" + std::string(g.subtitle));
        listed.insert(listed.end(), g.levels.begin(), g.levels.end());
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"The Racket Language/", "Teaching Languages/How to Design Programs",
                                                  "Teaching Languages/DeinProgramm", "Other Languages/Legacy Languages"}));
    // Laid end to end, the groups must give the levels in the order of their numbers.
    for (int i = 0; i < LanguageLevel::kCount; ++i) EXPECT_EQ(listed[static_cast<std::size_t>(i)], level_of(i));
}

TEST(LanguageTables, OutputStylesNeverOfferTraditionalWrite) {
    using P = PrintingStyle;
    const std::vector<P> beginner{P::Constructor, P::Write, P::Print};
    const std::vector<P> htdp{P::Constructor, P::Quasiquote, P::Write, P::Print};
    const std::vector<P> sdp{P::Constructor, P::Quasiquote, P::Write};
    const std::vector<P> none;
    // One entry per level number: Module first, then five HtDP levels, three DeinProgramm levels
    // and the two legacy ones. The empty list stands for levels that offer no output style.
    const std::vector<P>* expected[] = {&none, &beginner, &htdp, &htdp, &htdp, &htdp, &sdp, &sdp, &sdp, &none, &none};
    for (int i = 0; i < LanguageLevel::kCount; ++i) {
        const auto styles = level_of(i).output_styles();
        // Copied into a vector so that the order is compared as well as the content.
        EXPECT_EQ(std::vector<P>(styles.begin(), styles.end()), *expected[i]) << i;
    }
}

TEST(LanguageTables, DefaultsOfEveryLevel) {
    // The fields are set one by one rather than left to the initial values of the struct, so a
    // change to those values cannot slip into the expectation.
    TeachingSettings htdp;
    htdp.case_sensitive = true;
    htdp.printing_style = PrintingStyle::Constructor;
    htdp.fraction_style = FractionStyle::RepeatingDecimal;
    htdp.show_sharing = false;
    htdp.insert_newlines = true;
    htdp.tracing = false;
    htdp.true_false_empty_as_ids = false;
    htdp.writing_style = WritingStyle::Explicit;
    htdp.annotations = "none";
    htdp.teachpacks = {};
    TeachingSettings advanced = htdp;
    advanced.show_sharing = true;  // the only difference
    TeachingSettings sdp = htdp;
    // The DeinProgramm levels differ from the HtDP defaults in case sensitivity and printing
    // style; the advanced one also changes the writing style.
    sdp.case_sensitive = false;
    sdp.printing_style = PrintingStyle::Write;
    TeachingSettings sdp_advanced = sdp;
    sdp_advanced.writing_style = WritingStyle::Datum;
    // Indexed by level number. Module, R5RS and Pretty Big offer no such options in the dialog,
    // yet they still have defaults, the same as those of the HtDP levels.
    const TeachingSettings* expected[] = {&htdp,     &htdp, &htdp, &htdp,         &htdp, &advanced,
                                          &sdp,      &sdp,  &sdp_advanced, &htdp, &htdp};
    for (int i = 0; i < LanguageLevel::kCount; ++i)
        EXPECT_EQ(teaching_settings_for_level(level_of(i)), *expected[i]) << i;
}

TEST(LanguageTables, TeachpackNamesMatchSpecsByteForByte) {
    ASSERT_EQ(builtin_teachpacks().size(), 12u);
    EXPECT_EQ(builtin_teachpacks()[0].spec, R"((lib "image.rkt" "teachpack" "2htdp"))");
    EXPECT_EQ(builtin_teachpacks()[11].display_name, "htdp/matrix");
    EXPECT_EQ(teachpack_display_name(R"((lib "dir.rkt" "teachpack" "htdp"))"), "htdp/dir");
    // One extra space is enough to miss the table, and a spec that is not in the table is shown as
    // it stands.
    EXPECT_EQ(teachpack_display_name(R"((lib "dir.rkt"  "teachpack" "htdp"))"), R"((lib "dir.rkt"  "teachpack" "htdp"))");
    EXPECT_EQ(teachpack_display_name(""), "");
    // The image spec takes one of the twelve away. The unknown spec takes nothing, so eleven
    // remain, and the second built-in moves to the front.
    const auto rest = remaining_teachpacks({R"((lib "image.rkt" "teachpack" "2htdp"))", "(lib \"mine.rkt\")"});
    ASSERT_EQ(rest.size(), 11u);
    EXPECT_EQ(rest[0].display_name, "2htdp/universe");
}

// Every built-in spec names a file of the installed Racket, all looked up
// in one run.
TEST(LanguageTables, BuiltinTeachpacksExistInTheInstalledRacket) {
    const auto racket = find_racket(std::nullopt);
    if (!racket) GTEST_SKIP() << "racket is not installed";
    // The specs follow the expression as command-line arguments. The program drops the leading
    // "lib" of each with cdr and passes the rest as a file and its collections. The #:fail handler
    // returns #f for an unknown collection, so that spec prints "no" and does not end the run.
    std::vector<std::string> argv{racket->string(), "-e",
                                  "(for ([s (current-command-line-arguments)])"
                                  "  (define spec (read (open-input-string s)))"
                                  "  (define path (apply collection-file-path (cdr spec) #:fail (lambda (m) #f)))"
                                  "  (displayln (if (and path (file-exists? path)) \"yes\" \"no\")))"};
    for (const BuiltinTeachpack& t : builtin_teachpacks()) argv.emplace_back(t.spec);
    CaptureOptions options;
    options.timeout = std::chrono::seconds(120);
    const auto out = run_capture(argv, options);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->exit_code, 0);
    std::string expected;
    // One line per spec in table order, so the position of a "no" in the output tells which spec
    // is missing.
    for (std::size_t i = 0; i < builtin_teachpacks().size(); ++i) expected += "yes\n";
    EXPECT_EQ(out->out, expected);
}

// ---------------------------------------------------------------------------
// The body on a headless context
// ---------------------------------------------------------------------------

// The body at (0, 0), tall enough that nothing in the panes scrolls.
class LanguageDialogView : public ::testing::Test {
protected:
    LanguageDialogView() : ui(ImVec2(1000, 1400)), theme(theme_by_name({}, kDefaultThemeName)) {
        gui::ImGuiFeed::setup(ImGui::GetIO());
        ui.imgui.bake({{gui::kProportional, 12}, {gui::kProportional, 12.5f}, {gui::kProportional, 13},
                       {"medium", 12.5f}, {"medium", 13.5f}, {"semibold", 11}, {"semibold", 16}, {"semibold", 18},
                       {"icons", 16}, {"icons", 18}});
        colors = UiColors::from_theme(theme);
    }

    // Replaces the whole dialog, including what it remembered, and draws two frames so that the
    // layout has settled when callers read positions from ui.last.
    void open(LanguageLevel level, TeachingSettings settings) {
        dialog = LanguageDialog::make(level, std::move(settings));
        frame();
        frame();
    }
    // The outcome is reset at the start of each frame, and a click can span several frames.
    // Results other than KeepOpen are therefore collected in outcomes, together with the level at
    // that moment, or a later frame would wipe them out.
    std::function<void()> draw() {
        return [this] {
            outcome = DialogOutcome::KeepOpen;
            show_language_dialog(ImVec2(880, 1380), theme, colors, dialog, outcome, ui.ctx.input().events);
            if (outcome != DialogOutcome::KeepOpen) outcomes.push_back({outcome, dialog.level});
        };
    }
    DrawnScene frame() { return ui.frame(draw()); }
    // Takes the pointer away and draws once more, so ui.last shows the settled result without a
    // hovered row. Tests that look at the frame of the release itself call ui.click instead.
    DrawnScene click(ImVec2 at) {
        ui.click(at, Button::Primary, draw());
        ui.mouse = ImVec2(-1000, -1000);
        return ui.frame(draw());
    }
    // The centre of `text` in the last frame; fails the test when absent.
    ImVec2 at(std::u32string_view text, ImVec4 region = ImVec4(-1e9f, -1e9f, 1e9f, 1e9f)) {
        // A missing text is recorded as a failure, but the function still has to return a point.
        // (-500, -500) lies outside the window, so a click there hits nothing.
        auto c = ui.last.centre_of(text, region);
        EXPECT_TRUE(c) << std::string(text.begin(), text.end());
        return c.value_or(ImVec2(-500, -500));
    }
    // Every run of exactly `text` (radio labels are runs of their own).
    int runs(const DrawnScene& s, std::u32string_view text) const {
        // Compares whole runs because a search would find "print" inside other text, such as "list
        // style printing" in a level summary.
        return static_cast<int>(std::count_if(s.texts.begin(), s.texts.end(),
                                              [&](const test::DrawnText& t) { return t.text == text; }));
    }
    // Whether the option row labelled `label` shows its accent dot.
    bool row_selected(const DrawnScene& s, std::u32string_view label) const {
        // Looks for a small accent-coloured shape at the height of the label and to its left. The
        // distance is measured from the label's centre, so the limit of 200 has to cover half the
        // label as well. A label that is not drawn also gives false, so a negative check alone
        // does not prove that the row is there.
        auto c = s.centre_of(label, kDetails);
        if (!c) return false;
        for (const test::DrawnShape& sh : s.shapes_of(test::packed(accent_color(theme))))
            if (std::abs(sh.centre().y - c->y) < 5 && sh.centre().x < c->x && sh.centre().x > c->x - 200 &&
                sh.width() < 20)
                return true;
        return false;
    }
    // The teachpack rows' Remove buttons, top down.
    std::vector<ImVec2> remove_buttons(const DrawnScene& s) const {
        std::vector<ImVec2> out;
        for (const test::DrawnText& t : s.texts)
            for (std::size_t i = t.text.find(U"Remove"); i != std::u32string::npos; i = t.text.find(U"Remove", i + 1)) {
                // Index i is the "R" and i + 5 the final "e", so the point lies midway between the
                // left edge of the first letter and the right edge of the last. The inner loop is
                // needed because one run of text may hold the word more than once.
                const ImVec4 a = t.glyph_boxes[i], b = t.glyph_boxes[i + 5];
                out.push_back(ImVec2((a.x + b.z) / 2, (a.y + b.w) / 2));
            }
        // Sorted by height so that an index into the result is the number of the teachpack row,
        // whatever order the text was drawn in.
        std::sort(out.begin(), out.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y; });
        return out;
    }

    // The list pane as left, top, right and bottom. A level's texts may appear in both panes, so a
    // search has to say which one it means.
    static inline const ImVec4 kList{14, 74, 400, 1320};
    static inline const ImVec4 kDetails{418, 74, 856, 1320};

    // Declared first, so the ImGui context exists when the constructor body asks for its input
    // state, and it is destroyed after the other members.
    test::UiFrames ui;
    Theme theme;
    UiColors colors;
    LanguageDialog dialog;
    DialogOutcome outcome = DialogOutcome::KeepOpen;
    std::vector<std::pair<DialogOutcome, LanguageLevel>> outcomes;
};

TEST_F(LanguageDialogView, ListHeadingsRevertAndLevelSpecificRows) {
    for (int i = 0; i < LanguageLevel::kCount; ++i) {
        const LanguageLevel l = level_of(i);
        open(l, teaching_settings_for_level(l));
        const DrawnScene& s = ui.last;
        SCOPED_TRACE(i);
        std::u32string all = s.all_text();
        std::size_t headings = 0;
        for (std::size_t at = all.find(U"TeachingLanguages"); at != std::u32string::npos;
             at = all.find(U"TeachingLanguages", at + 1))
            ++headings;
        // Two groups carry the title "Teaching Languages", one for each subtitle, but the list
        // draws it once. The word is searched without its space because the collected text has
        // none there.
        EXPECT_EQ(headings, 1u);
        EXPECT_TRUE(s.centre_of(U"How to Design Programs", kList));
        EXPECT_TRUE(s.centre_of(U"Legacy Languages", kList));
        // Module, R5RS and Pretty Big have no options to edit, so they show neither the Revert
        // button nor the switches.
        EXPECT_EQ(s.has_text(U"Revert to Language Defaults"), l.is_teaching());
        EXPECT_EQ(s.has_text(U"Case sensitive"), l.is_teaching());

        const int output_rows = runs(s, U"Constructor") + runs(s, U"Quasiquote") + runs(s, U"write") + runs(s, U"print");
        // Beginner shows three rows (Constructor, write, print), the next HtDP levels four, and
        // Module none. Counting the labels also catches a style drawn twice.
        EXPECT_EQ(output_rows, static_cast<int>(l.output_styles().size()));
        EXPECT_EQ(runs(s, U"print"), l.is_htdp() ? 1 : 0);
        EXPECT_EQ(runs(s, U"Quasiquote"), l.is_teaching() && l != L::Beginner ? 1 : 0);
        EXPECT_FALSE(s.has_text(U"traditional write"));
        EXPECT_EQ(s.has_text(U"Tracing (show function calls)"), l.is_htdp());
        // The two lowest HtDP levels lack this switch, while the lowest DeinProgramm level has it.
        EXPECT_EQ(s.has_text(U"Show sharing in values"), l.is_teaching() && l != L::Beginner && l != L::BeginnerAbbr);
        // The most advanced level of each teaching family is the one without the stepper.
        const bool stepper = l.is_teaching() && l != L::Advanced && l != L::SdpAdvanced;
        EXPECT_EQ(s.has_text(U"Supports the algebraic stepper (Ctrl+Shift+E)"), stepper);
        EXPECT_EQ(s.has_text(U"#lang scribble/manual"), l == L::Module);
        EXPECT_EQ(s.has_text(U"Programs run at the top level"), l == L::R5rs || l == L::PrettyBig);
    }
}

TEST_F(LanguageDialogView, RowClicksSelectAndADoubleClickAccepts) {
    open(L::Module, teaching_settings_for_level(L::Module));
    // The selected row's fill and border.
    EXPECT_FALSE(ui.last.shapes_of(test::packed(mix_colors(colors.popup_fill, accent_color(theme), 0.12f))).empty());

    click(at(U"Intermediate Student", kList));
    EXPECT_EQ(dialog.level, L::Intermediate);
    // A single click selects the row but must not close the dialog.
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(ui.last.centre_of(U"Beginner plus lexical scope", kDetails));

    // A double click on a row that was not selected: selected and accepted.
    const ImVec2 row = at(U"Pretty Big", kList);
    ui.move_to(row, draw());
    for (int i = 0; i < 2; ++i) {
        ui.press(Button::Primary, draw());
        ui.release(Button::Primary, draw());
    }
    ASSERT_FALSE(outcomes.empty());
    // The level stored with the outcome shows that the first click had already selected the row
    // when the second one accepted it.
    EXPECT_EQ(outcomes.front(), std::make_pair(DialogOutcome::Accept, LanguageLevel(L::PrettyBig)));

    // Both clicks of a double click in one frame's events (a slow frame):
    // selected and accepted in that frame.
    outcomes.clear();
    const ImVec2 r5rs = at(U"R5RS", kList);
    ui.move_to(r5rs, draw());
    // The body is also handed the events of the frame, so it can count two presses even when both
    // arrive at once.
    ui.frame(draw(), {gui::pointer_button(gui::PointerButton::Primary, true, r5rs.x, r5rs.y),
                      gui::pointer_button(gui::PointerButton::Primary, false, r5rs.x, r5rs.y),
                      gui::pointer_button(gui::PointerButton::Primary, true, r5rs.x, r5rs.y),
                      gui::pointer_button(gui::PointerButton::Primary, false, r5rs.x, r5rs.y)});
    EXPECT_EQ(outcomes, (std::vector<std::pair<DialogOutcome, LanguageLevel>>{{DialogOutcome::Accept, L::R5rs}}));
    // One press per frame is no double click by itself.
    outcomes.clear();
    const ImVec2 big = at(U"Pretty Big", kList);
    ui.move_to(big, draw());
    ui.frame(draw(), {gui::pointer_button(gui::PointerButton::Primary, true, big.x, big.y),
                      gui::pointer_button(gui::PointerButton::Primary, false, big.x, big.y)});
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(dialog.level, L::R5rs);
    // The checks below expect R5RS to be still selected, so the pointer leaves Pretty Big before
    // another frame is drawn.
    ui.mouse = ImVec2(-1000, -1000);
    frame();

    // OK and Cancel.
    outcomes.clear();
    click(at(U"OK"));
    // The dialog only reports its outcome and the test keeps drawing it, so Cancel can still be
    // clicked after OK.
    click(at(U"Cancel"));
    EXPECT_EQ(outcomes, (std::vector<std::pair<DialogOutcome, LanguageLevel>>{{DialogOutcome::Accept, L::R5rs},
                                                                            {DialogOutcome::Cancel, L::R5rs}}));
}

TEST_F(LanguageDialogView, RevertOnTheLastDeinProgrammLevel) {
    // Each option changed here differs from the level's default, so a field that Revert forgot
    // would show up below. The defaults are case insensitive, Write, repeating decimals, Datum and
    // no teachpacks.
    TeachingSettings edited = teaching_settings_for_level(L::SdpAdvanced);
    edited.case_sensitive = true;
    edited.printing_style = PrintingStyle::Constructor;
    edited.fraction_style = FractionStyle::MixedFraction;
    edited.writing_style = WritingStyle::Explicit;
    edited.teachpacks = {"(lib \"x.rkt\")"};
    open(L::SdpAdvanced, edited);
    click(at(U"Revert to Language Defaults"));
    EXPECT_FALSE(dialog.settings.case_sensitive);
    EXPECT_EQ(dialog.settings.printing_style, PrintingStyle::Write);
    EXPECT_EQ(dialog.settings.fraction_style, FractionStyle::RepeatingDecimal);
    EXPECT_EQ(dialog.settings.writing_style, WritingStyle::Datum);
    EXPECT_TRUE(dialog.settings.teachpacks.empty());
    // Revert edits the options and leaves the dialog open.
    EXPECT_TRUE(outcomes.empty());
    // What was remembered is left alone.
    ASSERT_EQ(dialog.remembered.size(), 1u);
    // The pair remembered at opening changes when the level is left, not when its options are
    // reverted.
    EXPECT_EQ(dialog.remembered[0].second, edited);
}

TEST_F(LanguageDialogView, OptionRowsApplyInTheFrameOfTheClick) {
    open(L::Beginner, teaching_settings_for_level(L::Beginner));
    // Both rows are the Beginner defaults, and they show that row_selected finds a dot before the
    // negative checks rely on it.
    EXPECT_TRUE(row_selected(ui.last, U"Repeating decimals"));
    EXPECT_TRUE(row_selected(ui.last, U"Constructor"));

    // The release frame of the click already draws Repeating decimals
    // unselected; the clicked row itself was drawn before the click.
    ui.click(at(U"Mixed fractions", kDetails), Button::Primary, draw());
    EXPECT_EQ(dialog.settings.fraction_style, FractionStyle::MixedFraction);
    EXPECT_FALSE(row_selected(ui.last, U"Repeating decimals"));
    // The clicked row shows its own dot one frame later, because it had been drawn before the
    // click took effect.
    frame();
    EXPECT_TRUE(row_selected(ui.last, U"Mixed fractions"));
    EXPECT_FALSE(row_selected(ui.last, U"Repeating decimals"));

    // Output rows: the ones after the clicked row see the new value at once.
    ui.click(at(U"write", kDetails), Button::Primary, draw());
    EXPECT_EQ(dialog.settings.printing_style, PrintingStyle::Write);
    EXPECT_TRUE(row_selected(ui.last, U"Constructor"));  // drawn before the click
    // This row comes after "write" and is drawn with the new value, while Constructor above it
    // still shows the old one.
    EXPECT_FALSE(row_selected(ui.last, U"print"));
    frame();
    EXPECT_FALSE(row_selected(ui.last, U"Constructor"));
    EXPECT_TRUE(row_selected(ui.last, U"write"));

    // A toggle: the switch left of its label.
    const ImVec2 label = at(U"Tracing (show function calls)", kDetails);
    const float label_left = ui.last.texts_with(U"Tracing (show function calls)").front().min.x;
    // Lands 24 pixels left of the label's first letter, on the switch. The left edge is used
    // because at() gives the centre, which moves with the length of the label.
    ui.click(ImVec2(label_left - 6 - 18, label.y), Button::Primary, draw());
    EXPECT_TRUE(dialog.settings.tracing);
}

TEST_F(LanguageDialogView, ValuesTheLevelDoesNotOfferSelectNothingAndStay) {
    TeachingSettings odd = teaching_settings_for_level(L::Beginner);
    odd.printing_style = PrintingStyle::Quasiquote;  // not offered at level 1
    odd.fraction_style = FractionStyle::RepeatingDecimalE;
    open(L::Beginner, odd);
    // No row may claim a value it does not stand for, so neither the output rows nor the fraction
    // rows show a dot.
    for (std::u32string_view row : {U"Constructor", U"write", U"print", U"Mixed fractions", U"Repeating decimals"})
        EXPECT_FALSE(row_selected(ui.last, row)) << std::string(row.begin(), row.end());
    frame();
    // Drawing must not replace a value that has no row with one that has.
    EXPECT_EQ(dialog.settings, odd);

    // TradWrite is offered at no level, so it has no row even at Intermediate, where Quasiquote
    // has one.
    odd.printing_style = PrintingStyle::TradWrite;
    open(L::Intermediate, odd);
    for (std::u32string_view row : {U"Constructor", U"Quasiquote", U"write", U"print"})
        EXPECT_FALSE(row_selected(ui.last, row)) << std::string(row.begin(), row.end());
    EXPECT_EQ(dialog.settings, odd);
}

TEST_F(LanguageDialogView, TeachpackRowsRemoveAndTheMenu) {
    TeachingSettings all = teaching_settings_for_level(L::Intermediate);
    // Added in table order, so the row number of a teachpack equals its index in
    // builtin_teachpacks().
    for (const BuiltinTeachpack& t : builtin_teachpacks()) all.teachpacks.emplace_back(t.spec);
    open(L::Intermediate, all);
    // With all twelve in use there is nothing left to add, and the menu is not drawn.
    EXPECT_FALSE(ui.last.has_text(U"Add teachpack"));
    auto removes = remove_buttons(ui.last);
    ASSERT_EQ(removes.size(), 12u);

    // Removing htdp/draw (the ninth) brings the menu back in that same frame.
    ui.click(removes[8], Button::Primary, draw());
    ASSERT_EQ(dialog.settings.teachpacks.size(), 11u);
    EXPECT_EQ(std::find(dialog.settings.teachpacks.begin(), dialog.settings.teachpacks.end(),
                        builtin_teachpacks()[8].spec),
              dialog.settings.teachpacks.end());
    ASSERT_TRUE(ui.last.has_text(U"Add teachpack"));

    // It offers just that one; choosing it appends it at the end.
    frame();  // the rows above it are one fewer now
    // Read again after the extra frame, because the menu has moved up by one row.
    const ImVec2 combo = at(U"Add teachpack", kDetails);
    click(combo);
    for (const BuiltinTeachpack& t : builtin_teachpacks()) {
        const std::u32string name(t.display_name.begin(), t.display_name.end());
        // The search starts just below the menu button. The rows above carry the same names and
        // would otherwise be found too.
        EXPECT_EQ(ui.last.centre_of(name, ImVec4(0, combo.y + 5, 1000, 1400)).has_value(), t.display_name == "htdp/draw")
            << t.display_name;
    }
    click(at(U"htdp/draw", ImVec4(0, combo.y + 5, 1000, 1400)));
    ASSERT_EQ(dialog.settings.teachpacks.size(), 12u);
    // The teachpack goes to the end of the list, not back to its former ninth place.
    EXPECT_EQ(dialog.settings.teachpacks.back(), builtin_teachpacks()[8].spec);
    EXPECT_FALSE(ui.last.has_text(U"Add teachpack"));
}

TEST_F(LanguageDialogView, DuplicateEmptyAndUnknownSpecs) {
    const std::string image(builtin_teachpacks()[0].spec), mine = "(lib \"mine.rkt\")";
    TeachingSettings s = teaching_settings_for_level(L::Beginner);
    s.teachpacks = {image, "", image, mine};
    // Repeated, empty and unknown specs are kept as rows; nothing is merged or dropped on opening.
    open(L::Beginner, s);
    // Four rows: two named "2htdp/image", one with an empty name, one verbatim.
    ASSERT_EQ(remove_buttons(ui.last).size(), 4u);
    std::u32string all = ui.last.all_text();
    std::size_t images = 0;
    for (std::size_t at = all.find(U"2htdp/image"); at != std::u32string::npos; at = all.find(U"2htdp/image", at + 1))
        ++images;
    EXPECT_EQ(images, 2u);
    EXPECT_TRUE(ui.last.has_text(U"(lib\"mine.rkt\")"));

    // The menu offers the eleven others, neither the image one nor the unknown spec.
    const ImVec2 combo = at(U"Add teachpack", kDetails);
    click(combo);
    const ImVec4 below(0, combo.y + 5, 1000, 1400);
    // A teachpack in use is left out of the menu, even when it is listed twice.
    EXPECT_FALSE(ui.last.centre_of(U"2htdp/image", below));
    EXPECT_TRUE(ui.last.centre_of(U"2htdp/universe", below));
    EXPECT_TRUE(ui.last.centre_of(U"htdp/matrix", below));
    // The point also lies outside the 880 by 1380 body, so closing the list cannot press another
    // control.
    click(ImVec2(950, 1390));  // outside the list: it closes

    // Remove on the third row (the second image) leaves the first.
    click(remove_buttons(ui.last)[2]);
    // The row is removed by its position. Removing by value would have taken the first image spec
    // as well.
    EXPECT_EQ(dialog.settings.teachpacks, (std::vector<std::string>{image, "", mine}));
    // The buttons are looked up again because the rows have moved. Row 1 is the empty spec, which
    // can be removed like any other.
    click(remove_buttons(ui.last)[1]);
    EXPECT_EQ(dialog.settings.teachpacks, (std::vector<std::string>{image, mine}));
}

}  // namespace
}  // namespace vandrel
