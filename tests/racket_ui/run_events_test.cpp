// What runner events do to a document: fed by hand to the event handling,
// or read from a fake runner's channel.
#include "visualizer/state.h"
#include "racket_ui/run_events.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "../racket/fake_backends.h"
#include "workbench/document.h"
#include "workbench/documents.h"
#include "platform/png.h"
#include "racket_ui/state.h"
#include "racket_ui/transcript.h"
#include "support/fake_textures.h"
#include "support/scoped_env.h"
#include "support/char_spans.h"

namespace vandrel {
namespace {

using Ev = RunEvent;
using test::ScopedEnv;

RunEvent ev(Ev::Variant v) { return RunEvent{std::move(v)}; }
RunEvent out(std::string text, OutputStream s = OutputStream::Out) { return ev(Ev::Output{s, std::move(text), {}}); }

// Parts left out stay unset. A location without a path can mean the document itself, and one
// without a pos has no place at all; the tests below rely on both.
Srcloc at(std::optional<std::uint64_t> pos, std::optional<std::uint64_t> span = std::nullopt,
          std::optional<std::string> path = std::nullopt) {
    Srcloc l;
    l.pos = pos;
    l.span = span;
    l.path = std::move(path);
    return l;
}

// A panel counts as shown when its dock is open and it is the tab selected there. A panel that has
// no place in the layout is not shown.
bool shown(const Layout& layout, PanelKind kind) {
    auto place = layout.find_panel(kind);
    if (!place) return false;
    const DockState& d = layout.dock(place->side);
    return d.open && d.shown_index() == place->index;
}

std::vector<MarkKind> kinds(const editor_view::Editor& ed) {
    std::vector<MarkKind> k;
    for (const auto& m : ed.marked_ranges) k.push_back(m.kind);
    return k;
}

// Gives a fixed text for other kinds of entry, so a wrong entry fails the comparison and prints
// something readable instead of throwing.
std::string notice_text(const TranscriptEntry& e) {
    const auto* n = std::get_if<TranscriptEntry::Notice>(&e.entry);
    return n ? n->text : "<not a notice>";
}

// Feeds events straight into the handling, so most tests need no process. The documents, the
// tools' state, the version, the layout and the recordings live in the fixture and carry over from
// one feed to the next; each feed only builds a new scope of references to them.
class RunEventsTest : public ::testing::Test {
protected:
    DocumentSet set;
    RacketTools tools;
    std::optional<std::string> version;
    Layout layout;
    VisualizerStates visualizers;

    std::size_t add(std::string_view text, std::optional<std::filesystem::path> path = std::nullopt) {
        return add_document(set, std::move(path), text);
    }
    Document& doc(std::size_t i = 0) { return *set.documents[i]; }
    void feed(std::vector<RunEvent> events, std::size_t i = 0) {
        // The texture cache is null here. Tests with images use ResultImagesTest, whose scope
        // carries one.
        RunEventScope scope{set.documents, set.active_document, tools, version, &layout, nullptr, nullptr, &visualizers};
        apply_run_event_list(scope, i, std::move(events));
    }
    VisualizerState* viz(std::size_t i = 0) { return visualizers.find(doc(i).doc_id); }
};

// ---------------------------------------------------------------------------
// Transcript
// ---------------------------------------------------------------------------

TEST_F(RunEventsTest, OutputsOfOneStreamMergeAndOthersStartNewEntries) {
    add("");
    feed({out("a"), out("b")});
    ASSERT_EQ(tools.state_of(doc()).transcript.size(), 1u);
    EXPECT_EQ(std::get<TranscriptEntry::Output>(tools.state_of(doc()).transcript[0].entry).text(), "ab");
    EXPECT_TRUE(tools.state_of(doc()).transcript_dirty);

    tools.state_of(doc()).transcript.clear();
    // Output merges with the newest entry alone: the final "b" goes to the same stream as "a", but
    // the error output between them keeps it apart.
    feed({out("a"), out("e", OutputStream::Err), out("b")});
    EXPECT_EQ(tools.state_of(doc()).transcript.size(), 3u);

    tools.state_of(doc()).transcript.clear();
    // A value between two outputs separates them in the same way, even though both are on one
    // stream.
    feed({out("a"), ev(Ev::Value{"3", {}}), out("b")});
    ASSERT_EQ(tools.state_of(doc()).transcript.size(), 3u);
    const auto& rich = std::get<TranscriptEntry::Rich>(tools.state_of(doc()).transcript[1].entry);
    ASSERT_EQ(rich.parts.size(), 1u);
    EXPECT_EQ(std::get<ValuePart::Text>(rich.parts[0].part).text, "3");
}

TEST(Transcript, MergedOutputKeepsItsNewestBytesOfWholeCharacters) {
    std::vector<TranscriptEntry> t;
    bool dirty = false;
    // 1 + 399,999 bytes fill the limit of 400,000 exactly, so the one byte added next pushes out
    // the "x" at the front.
    transcript_push(t, dirty, TranscriptEntry::output("x" + std::string(399'999, 'a'), OutputStream::Out));
    transcript_push(t, dirty, TranscriptEntry::output("b", OutputStream::Out));
    auto text = std::get<TranscriptEntry::Output>(t[0].entry).text();
    EXPECT_EQ(text.size(), 400'000u);
    EXPECT_EQ(text.front(), 'a');
    EXPECT_EQ(text.back(), 'b');

    // The cut point falls on the second byte of "€" (3 bytes): the rest of it goes too.
    t.clear();
    transcript_push(t, dirty, TranscriptEntry::output("\xE2\x82\xAC" + std::string(399'998, 'a'), OutputStream::Out));
    transcript_push(t, dirty, TranscriptEntry::output("b", OutputStream::Out));
    text = std::get<TranscriptEntry::Output>(t[0].entry).text();
    // All 3 bytes of the character are gone, which leaves 399,998 + 1 bytes, one below the limit.
    // Cutting to the exact size would have left a broken character at the front.
    EXPECT_EQ(text.size(), 399'999u);
    EXPECT_EQ(text.front(), 'a');

    // Many small appends past the limit keep it exact.
    for (int i = 0; i < 50'000; ++i) transcript_push(t, dirty, TranscriptEntry::output("0123456789", OutputStream::Out));
    text = std::get<TranscriptEntry::Output>(t[0].entry).text();
    // The loop adds 500,000 bytes, more than the limit, so nothing older remains. Since 400,000 is
    // a multiple of 10, the kept text starts at the beginning of one of the ten-byte pieces.
    EXPECT_EQ(text.size(), 400'000u);
    EXPECT_TRUE(text.starts_with("0123456789"));
}

// Entries are removed in a block when the count passes 3,000: 3,001 - 500 leaves 2,501, and since
// notices 0 to 499 went, the first one left reads "500".
TEST(Transcript, The3001stEntryRemovesTheOldest500) {
    std::vector<TranscriptEntry> t;
    bool dirty = false;
    for (int i = 0; i < 3'001; ++i) transcript_push(t, dirty, TranscriptEntry::notice(std::to_string(i)));
    ASSERT_EQ(t.size(), 2'501u);
    EXPECT_EQ(notice_text(t.front()), "500");
    EXPECT_TRUE(dirty);
}

// ---------------------------------------------------------------------------
// Test results
// ---------------------------------------------------------------------------

TEST(TestFailureText, ShortensNormalisesAndCuts) {
    struct Case {
        std::string message, text;
    };
    std::string lambdas71, lambdas69;
    // Each λ takes two bytes in UTF-8, so these strings show that the limit of 70 counts
    // characters: 71 of them become 69 and an ellipsis, 70 in all, while the plain text of 70 is
    // kept whole.
    for (int i = 0; i < 71; ++i) lambdas71 += "λ";
    for (int i = 0; i < 69; ++i) lambdas69 += "λ";
    const std::string seventy(70, 'm');
    // Runs of spaces, tabs and line breaks become one space, and the known wordings are recognised
    // even when a line break stands inside them or the final full stop is missing.
    const std::vector<Case> cases = {
        {"Actual value 3 differs from 4, the expected value.", "got 3, expected 4"},
        {"Actual value 3.1 is not within 0.01 of expected value 3.", "got 3.1, expected 3 ± 0.01"},
        {"  Actual value\n(list 1   2)\tdiffers from 4, the expected value", "got (list 1 2), expected 4"},
        {"check-error:\n  expected an error", "check-error: expected an error"},
        {seventy, seventy},
        {lambdas71, lambdas69 + "…"},
    };
    for (const Case& c : cases) EXPECT_EQ(test_failure_text(c.message), c.text) << c.message;
}

TEST_F(RunEventsTest, TestResultsAnnotateTheirFormsAndKeepTheReport) {
    const std::string text = "#lang htdp/bsl\n(check-expect 1 2)\n(define x 1)\n(check-expect 3 3)\n";
    add(text, std::filesystem::path("/tmp/vandrel-tests-doc.rkt"));
    const std::uint64_t first = text.find("(check-expect 1");
    const std::uint64_t second = text.find("(check-expect 3");
    const std::uint64_t outside = text.find("(define");
    layout = Layout::defaults();
    // Remembered because a report must leave the choice of panel alone, whatever the default
    // layout shows.
    const bool tests_shown_before = shown(layout, PanelKind::Tests);

    TestReport report{1, 4, "Ran 4 tests.", {}};
    // The position is three characters into the form, yet the badge has to cover the whole form,
    // 18 characters from its opening bracket.
    report.failures.push_back({"Actual value 1 differs from 2, the expected value.", at(first + 3)});
    // This place is in no test form, so its badge covers the one character at the position.
    report.failures.push_back({"boom", at(outside + 2)});
    // This failure names another file, and the next has no position. Neither may put a badge on
    // this text, though both stay in the report.
    report.failures.push_back({"elsewhere", at(first, 1, "/no/such/other.rkt")});
    report.failures.push_back({"no position", at(std::nullopt)});
    feed({ev(report)});

    const auto& badges = doc().definitions.test_badges;
    // Badges for placed failures come first, in the order of the report. The check form left
    // without a failure follows, with an empty message and failed unset.
    ASSERT_EQ(badges.size(), 3u);
    EXPECT_EQ(badges[0], (TestAnnotation{"got 1, expected 2", cspan(first, first + 18), true}));
    EXPECT_EQ(badges[1], (TestAnnotation{"boom", cspan(outside + 2, outside + 3), true}));
    EXPECT_EQ(badges[2], (TestAnnotation{"", cspan(second, second + 18), false}));
    ASSERT_EQ(tools.state_of(doc()).transcript.size(), 1u);
    EXPECT_EQ(std::get<TranscriptEntry::TestSummary>(tools.state_of(doc()).transcript[0].entry).report, report);
    EXPECT_EQ(tools.state_of(doc()).test_report, report);
    EXPECT_EQ(shown(layout, PanelKind::Tests), tests_shown_before);
}

TEST_F(RunEventsTest, UntouchedTestFormsGetEmptyAnnotations) {
    add("(check-expect 1 1)\n(check-expect 2 2)");
    // The report gives no places for its passes, but all its checks passed, so each check form in
    // the text can be shown as passed.
    feed({ev(TestReport{2, 2, "", {}})});
    const auto& badges = doc().definitions.test_badges;
    ASSERT_EQ(badges.size(), 2u);
    for (const auto& b : badges) {
        EXPECT_EQ(b.message, "");
        EXPECT_FALSE(b.failed);
    }
}

// A failed check the report could not place might be any of the forms:
// none of them is shown as passed.
TEST_F(RunEventsTest, UnplacedFailuresLeaveNoFormPassed) {
    const std::string text = "(check-expect 1 2)\n(check-expect 2 2)\n(check-expect 3 3)";
    add(text);
    // 3 - 1 = 2 checks failed but one failure is listed. The other may belong to either remaining
    // form, so just the listed one gets a badge.
    TestReport report{1, 3, "", {{"Actual value 1 differs from 2, the expected value.", at(1)}}};
    feed({ev(report)});
    const auto& badges = doc().definitions.test_badges;
    ASSERT_EQ(badges.size(), 1u);
    EXPECT_TRUE(badges[0].failed);

    // Now 3 - 2 = 1 check failed and that one is listed, so the two other forms are accounted for
    // and get their badges too.
    report.passed = 2;
    feed({ev(report)});
    EXPECT_EQ(doc().definitions.test_badges.size(), 3u);
}

// A place where checks passed counts every check that passed there, so the
// badges count what the report counts: a check in a loop of 10,000 is one
// badge of 10,000 checks, and a check that also failed keeps both counts.
TEST_F(RunEventsTest, PassedPlacesCountTheirChecks) {
    const std::string text = "(check-equal? 1 1)\n(for ([i 10000]) (check-equal? i i))\n(check-true (f))\n";
    add(text);
    const std::uint64_t first = 0, loop = text.find("(check-equal? i"), last = text.find("(check-true");
    // The last check both passed once and failed once, as it may when its form runs more than
    // once, so it appears among the failures and again among the passes below.
    TestReport report{10002, 10003, "", {{"check-true", at(last + 1, 16)}}};
    report.passes = {{at(first + 1, 18), 1}, {at(loop + 1, 18), 10000}, {at(last + 1, 16), 1}};
    feed({ev(report)});
    std::uint64_t passed = 0, failed = 0;
    // The conditional picks which total to add to. The passed badges give 1 + 10,000 + 1 = 10,002
    // and the failed one gives 1, the same as the report.
    for (const TestAnnotation& b : doc().definitions.test_badges) (b.failed ? failed : passed) += b.checks;
    EXPECT_EQ(passed, report.passed);
    EXPECT_EQ(failed, report.failed());
    // Three places with passes and one with a failure: the last form carries two badges.
    EXPECT_EQ(doc().definitions.test_badges.size(), 4u);
}

// A form is shown as passed only when the report says it ran: its checks'
// places, or passes the report could not place while the tests ran to their
// end. A form after a raise or a Break, or in a module that never ran, gets
// no badge.
TEST_F(RunEventsTest, FormsThatMayNotHaveRunAreNotShownPassed) {
    const std::string text = "(check-equal? 1 1)\n(car 1)\n(check-equal? 2 2)\n";
    const std::uint64_t first = 0, raise = text.find("(car"), last = text.find("(check-equal? 2");
    // Adds a pass with a known place, the first form, so a form the report does not mention can be
    // told from one that ran.
    auto placed = [&](TestReport r) {
        r.passes = {{at(first, 18), 1}};
        return r;
    };
    TestReport raised = placed({1, 1, "", {{"car: contract violation", at(raise, 7)}}});
    raised.raised = true;
    TestReport never_ran{0, 0, "", {{"Q: unbound identifier", at(std::nullopt)}}};
    never_ran.raised = true;
    struct Case {
        const char* what;
        TestReport report;
        std::vector<std::pair<std::uint64_t, bool>> badges;  // start, failed
    };
    // In the Break row the counts agree, 1 of 1, and yet the last form gets no badge, because the
    // passes have places and none is there. In the final row the passes have no places and nothing
    // was raised, so both forms count as passed.
    const std::vector<Case> cases = {
        {"a raise after a check that passed", raised, {{raise, true}, {first, false}}},
        {"a Break after a check that passed", placed({1, 1, "", {}}), {{first, false}}},
        {"a module that never ran", never_ran, {}},
        {"tests that ran to their end", {2, 2, "", {}}, {{first, false}, {last, false}}},
    };
    for (const Case& c : cases) {
        // Each case starts with a new document, so badges from the case before cannot be mistaken
        // for its own.
        set.documents.clear();
        add(text);
        feed({ev(c.report)});
        std::vector<std::pair<std::uint64_t, bool>> badges;
        for (const TestAnnotation& b : doc().definitions.test_badges) badges.emplace_back(b.range.start.value, b.failed);
        EXPECT_EQ(badges, c.badges) << c.what;
    }
}

TEST_F(RunEventsTest, AFailurePastTheEndIsAnnotatedInsideTheText) {
    add("(f 1)");
    // The second position is the largest 64-bit value, where adding even 1 wraps to 0. The
    // position therefore has to be limited to the text's length before an end is worked out from
    // it.
    TestReport report{0, 1, "", {{"far", at(1'000'000)}, {"farther", at(~0ull)}}};
    feed({ev(report)});
    for (const auto& b : doc().definitions.test_badges) {
        // The text has 5 characters, so both badges become the empty range at its end. They are
        // kept rather than dropped, so the failures still show.
        EXPECT_EQ(b.range.start.value, 5u);
        EXPECT_EQ(b.range.end.value, 5u);
    }
    EXPECT_EQ(doc().definitions.test_badges.size(), 2u);
}

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

TEST_F(RunEventsTest, ErrorLocationChoice) {
    const std::string path = "/tmp/vandrel-error-doc.rkt";
    struct Case {
        const char* name;
        bool awaiting_ready;
        ErrorReport report;
        // Start and end of the text to be marked; empty when the error must leave the definitions
        // unmarked.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    };
    auto frame = [](Srcloc l) { return StackFrame{"f", std::move(l)}; };
    // The error's own locations come before the stack's, and frames in other files are passed
    // over. A location without a path belongs to the definitions while the run awaits ready; later
    // it may come from an evaluated expression, so it needs the file's path. A span of 0 is
    // widened to one character. The text has 20 characters, so 2 + (2^64 - 1) must end at 20 and
    // not wrap round to 1.
    const std::vector<Case> cases = {
        {"srclocs before the stack", true, {"e", ErrorKind::Runtime, {at(3, 2)}, {frame(at(10, 1))}}, std::pair{3u, 5u}},
        {"a frame in the document's file", true, {"e", ErrorKind::Runtime, {}, {frame(at(6, 3, path))}}, std::pair{6u, 9u}},
        {"a frame elsewhere skipped", true,
         {"e", ErrorKind::Runtime, {}, {frame(at(1, 1, "/elsewhere.rkt")), frame(at(7, 1))}}, std::pair{7u, 8u}},
        {"no pos", true, {"e", ErrorKind::Runtime, {at(std::nullopt)}, {}}, std::nullopt},
        {"evaluation without a path", false, {"e", ErrorKind::Runtime, {at(3, 2)}, {}}, std::nullopt},
        {"evaluation with the file's path", false, {"e", ErrorKind::Runtime, {at(3, 2, path)}, {}}, std::pair{3u, 5u}},
        {"span 0", true, {"e", ErrorKind::Syntax, {at(4, 0)}, {}}, std::pair{4u, 5u}},
        {"pos 10^12 clamped", true, {"e", ErrorKind::Runtime, {at(1'000'000'000'000ull, 5)}, {}}, std::pair{20u, 20u}},
        {"span to 2^64-1 clamped", true, {"e", ErrorKind::Runtime, {at(2, ~0ull)}, {}}, std::pair{2u, 20u}},
    };
    for (const Case& c : cases) {
        set.documents.clear();
        add("(define (f x) (g x))", std::filesystem::path(path));
        // Set before the event, since the handling reads it both to choose the location and to
        // fill in before_ready.
        tools.state_of(doc()).awaiting_ready = c.awaiting_ready;
        feed({ev(c.report)});
        const auto& ed = doc().definitions;
        ASSERT_EQ(tools.state_of(doc()).transcript.size(), 1u) << c.name;
        const auto& entry = std::get<TranscriptEntry::Error>(tools.state_of(doc()).transcript[0].entry);
        EXPECT_EQ(entry.before_ready, c.awaiting_ready) << c.name;
        if (!c.range) {
            // The error still has its transcript entry, but without a usable place there is
            // neither a mark nor a problem.
            EXPECT_TRUE(ed.marked_ranges.empty()) << c.name;
            EXPECT_TRUE(ed.problems.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(ed.marked_ranges.size(), 1u) << c.name;
        EXPECT_EQ(ed.marked_ranges[0], make_mark(c.range->first, c.range->second, MarkKind::RunError)) << c.name;
        ASSERT_EQ(ed.problems.size(), 1u) << c.name;
        // The same range is recorded twice: as a mark in the text and as a problem whose origin
        // tells it came from a run.
        EXPECT_EQ(ed.problems[0], (editor::Problem{std::nullopt, "e", cspan(c.range->first, c.range->second), editor::Severity::Error,
                                                     editor::ProblemOrigin::Run})) << c.name;
        // The caret goes to the start of the error with nothing selected, so typing there does not
        // replace the marked code.
        EXPECT_EQ(ed.buffer.selections[ed.buffer.primary].head.value, c.range->first) << c.name;
        EXPECT_TRUE(ed.buffer.selections[ed.buffer.primary].empty()) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Coverage, profile, memory, log
// ---------------------------------------------------------------------------

TEST_F(RunEventsTest, CoverageNoticesAndMarksReplaceEarlierOnes) {
    add("(define (f x) (if x 1 2))");
    struct Case {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> uncovered;
        const char* notice;
    };
    // The pairs are start and length. The last one runs far past the text and must end at its 25
    // characters without overflowing.
    const std::vector<Case> cases = {
        {{}, "All expressions were covered by tests."},
        {{{20, 1}}, "1 expression was not covered (highlighted)."},
        {{{1, 2}, {5, 2}, {5, ~0ull}}, "3 expressions were not covered (highlighted)."},
    };
    // Two marks from earlier: the uncovered one must go with the next coverage event, while the
    // stepper's belongs to another tool and must survive all three.
    doc().definitions.marked_ranges.push_back(make_mark(0, 1, MarkKind::Uncovered));
    doc().definitions.marked_ranges.push_back(make_mark(0, 1, MarkKind::StepperExpr));
    // The cases share one document, so marks left over from the case before would make the count
    // too high.
    for (const Case& c : cases) {
        feed({ev(Ev::Coverage{{}, c.uncovered})});
        EXPECT_EQ(notice_text(tools.state_of(doc()).transcript.back()), c.notice);
        std::size_t uncovered = 0;
        for (const auto& m : doc().definitions.marked_ranges) {
            EXPECT_LE(m.range.end.value, doc().definitions.buffer.len_chars().value);
            if (m.kind == MarkKind::Uncovered) ++uncovered;
        }
        EXPECT_EQ(uncovered, c.uncovered.size());
    }
    // New marks go after the ones kept, so the last is the clamped 5 to 25 and the first is still
    // the stepper's.
    EXPECT_EQ(doc().definitions.marked_ranges.back(), make_mark(5, 25, MarkKind::Uncovered));
    EXPECT_EQ(doc().definitions.marked_ranges.front(), make_mark(0, 1, MarkKind::StepperExpr));
}

// A file shown without some of its boxes runs as saved: the places its run
// reports are places of the file, not of the text shown, so coverage, a
// pause and the profile's rows mark nothing in that text.
TEST_F(RunEventsTest, AFileShownWithoutItsBoxesGetsNoMarksFromItsRun) {
    add("(define (f x) (if x 1 2))");
    doc().boxes_hidden = true;
    feed({ev(Ev::Coverage{{}, {{20, 1}, {1, 2}}})});
    // The count is still told, but without "(highlighted)", as nothing in the text is.
    EXPECT_EQ(notice_text(tools.state_of(doc()).transcript.back()), "2 expressions were not covered.");
    feed({ev(Ev::Coverage{{}, {{20, 1}}})});
    EXPECT_EQ(notice_text(tools.state_of(doc()).transcript.back()), "1 expression was not covered.");
    PausedState state;
    state.srcloc = at(3, 2);
    feed({ev(state)});
    // The pause itself is recorded, so the program still counts as paused; just its mark is left
    // out.
    EXPECT_TRUE(tools.state_of(doc()).paused);
    EXPECT_TRUE(doc().definitions.marked_ranges.empty());
    // Without a path this row points into the document, so its location is dropped. The other row
    // names a different file, where positions still hold, and keeps its own.
    ProfileNode here{"f", at(3, 2), 1.0, 2.0, {}, {}};
    ProfileNode elsewhere{"g", at(3, 2, "/nowhere/else.rkt"), 1.0, 1.0, {}, {}};
    feed({ev(ProfileReport{3.0, {here, elsewhere}})});
    ASSERT_TRUE(tools.state_of(doc()).profile);
    EXPECT_FALSE(tools.state_of(doc()).profile->nodes[0].srcloc);
    EXPECT_EQ(tools.state_of(doc()).profile->nodes[1].srcloc, elsewhere.srcloc);
}

TEST_F(RunEventsTest, ProfileMemoryLimitAndLog) {
    add("");
    feed({ev(ProfileReport{12.0, {}})});
    EXPECT_EQ(tools.state_of(doc()).profile, (ProfileReport{12.0, {}}));
    EXPECT_TRUE(shown(layout, PanelKind::Profiler));

    feed({ev(Ev::Memory{40})});
    EXPECT_EQ(tools.state_of(doc()).memory_mb, 40u);
    tools.state_of(doc()).transcript_dirty = false;
    // The reading of 20 that follows the limit must not replace the 128: the figure at which the
    // program was paused stays in view together with the limit.
    feed({ev(Ev::MemoryLimit{128, 100}), ev(Ev::Memory{20})});
    EXPECT_EQ(tools.state_of(doc()).memory_mb, 128u);
    EXPECT_EQ(tools.state_of(doc()).memory_limit_pause, (std::pair<std::uint64_t, std::uint64_t>{128, 100}));
    EXPECT_TRUE(tools.state_of(doc()).transcript_dirty);
    EXPECT_TRUE(shown(layout, PanelKind::Interactions));

    std::vector<RunEvent> logs;
    for (int i = 0; i < 5'002; ++i) logs.push_back(ev(Ev::Log{"warning", std::nullopt, std::to_string(i)}));
    feed(std::move(logs));
    // The log is limited the other way round from the transcript: it keeps the first 5,000
    // messages, so the last one held is "4999" and the two after it are dropped.
    ASSERT_EQ(tools.state_of(doc()).log.size(), 5'000u);
    EXPECT_EQ(tools.state_of(doc()).log.back().message, "4999");
}

TEST_F(RunEventsTest, StartedSetsTheVersionOnlyWhileThereIsNone) {
    add("");
    // The second event gives another version, which must not replace the one already known.
    feed({ev(Ev::Started{"8.7", "module"}), ev(Ev::Started{"9.0", "module"})});
    EXPECT_EQ(version, "8.7");
}

// ---------------------------------------------------------------------------
// Exit and termination
// ---------------------------------------------------------------------------

TEST(StderrTail, KeepsTheLastSixLinesWithoutCarriageReturns) {
    // Eight lines go in and the first two are dropped. The lone carriage return at the end goes as
    // well, without counting as a line.
    EXPECT_EQ(stderr_tail("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r"), "3\n4\n5\n6\n7\n8");
    EXPECT_EQ(stderr_tail("a\nb"), "a\nb");
}

TEST_F(RunEventsTest, ExitAndTerminationNotices) {
    add("");
    feed({ev(Ev::Exit{0}), ev(Ev::Terminated{std::nullopt, ""})});
    // The exit has already told how the program ended, so a termination after it with nothing on
    // stderr adds no second notice.
    ASSERT_EQ(tools.state_of(doc()).transcript.size(), 1u);
    EXPECT_EQ(notice_text(tools.state_of(doc()).transcript[0]), "Program exited with code 0.");

    // This termination has no exit event in front of it, so it gets its own notice, with the end
    // of the stderr text below. In the next feed that text is blank and adds no lines.
    feed({ev(Ev::Terminated{std::nullopt, "a\nb"})});
    EXPECT_EQ(notice_text(tools.state_of(doc()).transcript.back()), "The program has ended.\na\nb");
    feed({ev(Ev::Terminated{std::nullopt, " \n"})});
    EXPECT_EQ(notice_text(tools.state_of(doc()).transcript.back()), "The program has ended.");
    // A runner ended by a signal says so, with its last lines.
    feed({ev(Ev::Terminated{std::nullopt, "", SIGKILL})});
    EXPECT_EQ(notice_text(tools.state_of(doc()).transcript.back()), "The program was stopped by signal 9 (Killed).");
    feed({ev(Ev::Terminated{std::nullopt, "x", SIGSEGV})});
    EXPECT_EQ(notice_text(tools.state_of(doc()).transcript.back()), "The program was stopped by signal 11 (Segmentation fault).\nx");
}

TEST_F(RunEventsTest, TerminationEndsTheSessionAndClearsPauseMarksEverywhere) {
    test::FakeBackendFolder fake;
    // The fake runner's script holds shell commands. exec replaces the shell with sleep, so the
    // pid noted below is that of the process which has to end.
    test::write_all(fake.dir.path / "runner.rkt", "exec sleep 30\n");
    add("(+ 1 2)");
    add("(+ 3 4)");
    auto runner = spawn_runner(*fake.env);
    ASSERT_TRUE(runner);
    // Taken before the runner is moved into the session; the test needs it after the session is
    // gone.
    const pid_t pid = runner->backend.pid();
    tools.state_of(doc()).run_session.emplace(std::move(*runner));
    tools.state_of(doc()).running = true;
    tools.state_of(doc()).paused = PausedState{};
    tools.state_of(doc()).memory_mb = 3;
    // Its pause shown in the other file goes; the other file's own program's stays.
    Mark mine = make_mark(0, 1, MarkKind::PausePos), theirs = mine;
    // A pause mark carries the id of the document whose program paused, which may differ from the
    // document it is drawn in. That id decides which of the two equal ranges goes.
    mine.owner = doc().doc_id;
    theirs.owner = doc(1).doc_id;
    doc(1).definitions.marked_ranges = {mine, make_mark(0, 1, MarkKind::RunError), theirs};
    feed({ev(Ev::Terminated{std::nullopt, ""})});
    EXPECT_FALSE(tools.state_of(doc()).run_session);
    EXPECT_FALSE(tools.state_of(doc()).running);
    EXPECT_FALSE(tools.state_of(doc()).paused);
    EXPECT_FALSE(tools.state_of(doc()).memory_mb);
    EXPECT_EQ(doc(1).definitions.marked_ranges, (std::vector<Mark>{make_mark(0, 1, MarkKind::RunError), theirs}));
    // A process that has ended but has not been waited for still answers kill with signal 0, so
    // state Z counts as ended too. The sleep lasts 30 seconds, so an end within 5 means it was
    // stopped.
    EXPECT_TRUE(test::wait_until([&] { return ::kill(pid, 0) != 0 || test::process_state(pid) == 'Z'; },
                                 std::chrono::seconds(5)));
}

// ---------------------------------------------------------------------------
// Ready and queued evaluations, over a fake runner
// ---------------------------------------------------------------------------

TEST_F(RunEventsTest, ReadySendsQueuedEvaluationsWithConsecutiveIds) {
    test::FakeBackendFolder fake;
    const auto log = fake.dir.path / "stdin.log";
    // The fake runner copies its input to a file, so the test can compare the exact bytes the
    // session wrote.
    test::write_all(fake.dir.path / "runner.rkt", "exec cat > '" + log.string() + "'\n");
    add("");
    auto runner = spawn_runner(*fake.env);
    ASSERT_TRUE(runner);
    tools.state_of(doc()).run_session.emplace(std::move(*runner));
    // Starting at 4 shows that the ids continue from the session's counter and do not begin again
    // for the queue.
    tools.state_of(doc()).run_session->next_eval_id = 4;
    tools.state_of(doc()).awaiting_ready = true;
    tools.state_of(doc()).queued_evals = {"(+ 1 2)", "x", "(display \"q\")"};
    // One goes per ready.
    feed({ev(Ev::Ready{})});
    // Ready clears awaiting_ready, but sending a queued evaluation makes the document run again at
    // once, so running ends up true.
    EXPECT_TRUE(tools.state_of(doc()).running);
    EXPECT_FALSE(tools.state_of(doc()).awaiting_ready);
    EXPECT_EQ(tools.state_of(doc()).queued_evals.size(), 2u);
    EXPECT_EQ(tools.state_of(doc()).run_session->next_eval_id, 5u);
    feed({ev(Ev::Ready{})});
    feed({ev(Ev::Ready{})});
    EXPECT_TRUE(tools.state_of(doc()).queued_evals.empty());
    // Three evaluations took the ids 4, 5 and 6, which leaves 7 for the next.
    EXPECT_EQ(tools.state_of(doc()).run_session->next_eval_id, 7u);
    EXPECT_FALSE(tools.state_of(doc()).run_session->stdin_broken);
    // One JSON object on each line, in queue order, with the quotes inside the source escaped.
    const std::string expected = R"~({"cmd":"eval","id":4,"source":"(+ 1 2)"})~"
                                 "\n"
                                 R"~({"cmd":"eval","id":5,"source":"x"})~"
                                 "\n"
                                 R"~({"cmd":"eval","id":6,"source":"(display \"q\")"})~"
                                 "\n";
    // The file is written by another process, so its content is awaited rather than read once.
    EXPECT_TRUE(test::wait_until([&] { return test::read_all(log) == expected; }, std::chrono::seconds(5)))
        << test::read_all(log);
}

TEST_F(RunEventsTest, AClosedRunnerInputMarksTheSessionBroken) {
    test::FakeBackendFolder fake;
    // The first command closes the runner's standard input and the second keeps it alive, so a
    // write fails although the process still runs.
    test::write_all(fake.dir.path / "runner.rkt", "exec 0<&-\nexec sleep 30\n");
    add("");
    auto runner = spawn_runner(*fake.env);
    ASSERT_TRUE(runner);
    tools.state_of(doc()).run_session.emplace(std::move(*runner));
    // Wait until the runner has closed its end.
    const pid_t pid = tools.state_of(doc()).run_session->backend.pid();
    // Without this wait the write could reach the pipe before the shell closes it, and would then
    // succeed. The check reads /proc, so it needs Linux.
    ASSERT_TRUE(test::wait_until(
        [&] { return !std::filesystem::exists("/proc/" + std::to_string(pid) + "/fd/0"); }, std::chrono::seconds(5)));
    tools.state_of(doc()).queued_evals = {"1"};
    feed({ev(Ev::Ready{})});
    // A failed write sets the flag and leaves the session in place; it does not count as the end
    // of the program.
    ASSERT_TRUE(tools.state_of(doc()).run_session);
    EXPECT_TRUE(tools.state_of(doc()).run_session->stdin_broken);
    EXPECT_TRUE(tools.state_of(doc()).running);
}

// ---------------------------------------------------------------------------
// Debugger pause
// ---------------------------------------------------------------------------

TEST_F(RunEventsTest, APauseInAnotherOpenFileMarksAndActivatesIt) {
    test::TempDir dir;
    const auto other = dir.path / "other.rkt";
    test::write_all(other, "(define y 2)\n");
    add("(require \"other.rkt\")", dir.path / "main.rkt");
    add("(define y 2)\n", std::filesystem::canonical(other));
    set.active_document = 0;
    PausedState state;
    // The "." makes this path differ as text from the canonical one the tab was opened with, so
    // the two match only when paths are compared by the file they name.
    state.srcloc = at(10, 1, (dir.path / "." / "other.rkt").string());
    feed({ev(state)});
    EXPECT_EQ(set.active_document, 1u);
    // The owner is the first document, whose program paused, even when the mark is drawn in the
    // second.
    const auto pause = [this](std::uint64_t start, std::uint64_t end) {
        Mark m = make_mark(start, end, MarkKind::PausePos);
        m.owner = doc().doc_id;
        return m;
    };
    EXPECT_EQ(doc(1).definitions.marked_ranges, (std::vector<Mark>{pause(10, 11)}));
    EXPECT_EQ(doc(1).definitions.buffer.selections[0].head.value, 10u);
    // The pause belongs to the document that runs, and the one that merely shows the place stays
    // unpaused.
    EXPECT_EQ(tools.state_of(doc()).paused, state);
    EXPECT_FALSE(tools.state_of(doc(1)).paused);
    EXPECT_TRUE(shown(layout, PanelKind::Debugger));

    // Past the end: clamped.
    state.srcloc = at(500, 3);
    feed({ev(state)});
    // The new pause is in the first document, so the mark in the other file has to go: a program
    // is paused at one place at a time.
    EXPECT_EQ(kinds(doc(1).definitions), std::vector<MarkKind>{});
    const std::uint64_t n = doc().definitions.buffer.len_chars().value;
    // Position 500 is limited to the length n, which gives an empty mark at the end of the text.
    EXPECT_EQ(doc().definitions.marked_ranges, (std::vector<Mark>{pause(n, n)}));

    feed({ev(Ev::Resumed{})});
    EXPECT_FALSE(tools.state_of(doc()).paused);
    EXPECT_TRUE(doc().definitions.marked_ranges.empty());
}

// ---------------------------------------------------------------------------
// Visualizer events
// ---------------------------------------------------------------------------

TEST_F(RunEventsTest, VisualizerRecordingFollowsItsEvents) {
    add("(+ 1 2)");
    // A step without a start before it is ignored and must not create a recording.
    feed({ev(VizStep{})});
    EXPECT_FALSE(viz());
    // The start creates the state with its limit of steps, the step is added to it, and the end
    // sets finished and passes on whether the recording was cut short.
    feed({ev(Ev::VizStart{50}), ev(VizStep{}), ev(Ev::VizEnd{1, true})});
    ASSERT_TRUE(viz());
    EXPECT_EQ(viz()->max_steps, 50u);
    EXPECT_TRUE(viz()->finished);
    EXPECT_TRUE(viz()->truncated);
    // The recording holds the document's text, so its steps can be shown against the source they
    // came from.
    EXPECT_EQ(viz()->recording.source, U"(+ 1 2)");
    EXPECT_EQ(viz()->recording.steps.size(), 1u);
}

// ---------------------------------------------------------------------------
// Result images
// ---------------------------------------------------------------------------

ImageData png_2x2(std::uint32_t width = 20, std::uint32_t height = 10) {
    // 16 bytes are 2 × 2 pixels of 4 bytes each. The width and height in the result are given
    // separately and differ from the picture's own size on purpose, so a test can tell which of
    // them was used.
    auto png = encode_png_base64(std::vector<std::uint8_t>(16, 200), 2, 2);
    EXPECT_TRUE(png);
    return ImageData{*png->png_base64, width, height};
}

// Adds a texture cache to the scope, so images in values and outputs become textures that can be
// counted. It always feeds the first document.
class ResultImagesTest : public RunEventsTest {
protected:
    // Has to stand before the cache, which holds a pointer to it: members are destroyed in reverse
    // order, so the backend outlives the cache.
    test::FakeTextures backend;
    gui::TextureCache textures{&backend};
    void feed_images(std::vector<RunEvent> events) {
        RunEventScope scope{set.documents, set.active_document, tools, version, &layout, &textures};
        apply_run_event_list(scope, 0, std::move(events));
    }
};

TEST_F(ResultImagesTest, AValueImageBecomesAnImagePartOfThePayloadSize) {
    add("");
    feed_images({ev(Ev::Value{"#<image>", {Segment{png_2x2()}}})});
    ASSERT_EQ(tools.state_of(doc()).transcript.size(), 1u);
    const auto& rich = std::get<TranscriptEntry::Rich>(tools.state_of(doc()).transcript[0].entry);
    ASSERT_EQ(rich.parts.size(), 1u);
    const auto& image = std::get<ValuePart::Image>(rich.parts[0].part);
    // 20 by 10 is the size sent with the image; the picture itself has 2 by 2 pixels.
    EXPECT_EQ(image.width, 20.0f);
    EXPECT_EQ(image.height, 10.0f);
    const gui::TextureCache::Result* made = textures.find(image.texture_key);
    // Two things are checked: the key has an entry in the cache, and that entry is a texture that
    // was made, not a failure.
    ASSERT_TRUE(made && *made) << "the part's key names its picture in the texture cache";
    EXPECT_EQ(textures.size(), 1u);

    // Every image gets its own texture: two in one value, one in an output.
    feed_images({ev(Ev::Value{"", {Segment{png_2x2(4, 4)}, Segment{Segment::Text{" and "}}, Segment{png_2x2(8, 8)}}}),
                 ev(Ev::Output{OutputStream::Out, "", png_2x2()})});
    // The value with two images is one entry and the output's image another, next to the entry
    // from before.
    ASSERT_EQ(tools.state_of(doc()).transcript.size(), 3u);
    const auto& two = std::get<TranscriptEntry::Rich>(tools.state_of(doc()).transcript[1].entry);
    ASSERT_EQ(two.parts.size(), 3u);
    EXPECT_EQ(std::get<ValuePart::Text>(two.parts[1].part).text, " and ");
    EXPECT_NE(std::get<ValuePart::Image>(two.parts[0].part).texture_key,
              std::get<ValuePart::Image>(two.parts[2].part).texture_key);
    // 1 + 2 + 1 textures, although several of the images hold the same pixels: equal content is
    // not shared.
    EXPECT_EQ(textures.size(), 4u);
}

TEST_F(ResultImagesTest, RefusedImagesLeaveTheValuesText) {
    add("");
    // A header that claims 65535 × 65535 pixels.
    ImageData huge = png_2x2();
    auto bytes = *base64_decode(huge.png);
    // In a PNG the width is stored in bytes 16 to 19 and the height in bytes 20 to 23, highest
    // byte first, so 00 00 FF FF reads as 65535.
    for (int i : {16, 20}) {
        bytes[i] = 0;
        bytes[i + 1] = 0;
        bytes[i + 2] = 0xFF;
        bytes[i + 3] = 0xFF;
    }
    huge.png = base64_encode(bytes);
    // Base64 without its padding.
    ImageData unpadded = png_2x2();
    while (unpadded.png.ends_with('=')) unpadded.png.pop_back();
    // Makes sure the original did end in padding; otherwise this case would hold a valid image and
    // test nothing.
    ASSERT_NE(unpadded.png, png_2x2().png);

    for (const ImageData& bad : {huge, unpadded}) {
        tools.state_of(doc()).transcript.clear();
        feed_images({ev(Ev::Value{"#<image>", {Segment{bad}}}), ev(Ev::Output{OutputStream::Out, "", bad})});
        // The value falls back to its printed text. The output had no text besides its image, so
        // it leaves no entry.
        ASSERT_EQ(tools.state_of(doc()).transcript.size(), 1u);
        const auto& rich = std::get<TranscriptEntry::Rich>(tools.state_of(doc()).transcript[0].entry);
        ASSERT_EQ(rich.parts.size(), 1u);
        EXPECT_EQ(std::get<ValuePart::Text>(rich.parts[0].part).text, "#<image>");
    }
    EXPECT_EQ(textures.size(), 0u);
}

TEST_F(ResultImagesTest, TrimmingTheTranscriptForgetsItsTextures) {
    add("");
    std::vector<RunEvent> events;
    for (int i = 0; i < 500; ++i) events.push_back(ev(Ev::Value{"img", {Segment{png_2x2()}}}));
    feed_images(std::move(events));
    ASSERT_EQ(textures.size(), 500u);
    std::vector<RunEvent> notices;
    // Each exit adds one notice, and 500 + 2,501 = 3,001 entries is just enough to remove the
    // oldest 500, which are exactly the ones with images.
    for (int i = 0; i < 2'501; ++i) notices.push_back(ev(Ev::Exit{i}));
    feed_images(std::move(notices));
    EXPECT_EQ(tools.state_of(doc()).transcript.size(), 2'501u);
    // An entry that is removed has to give up its textures, or a long session would keep pictures
    // that nothing shows any more.
    EXPECT_EQ(textures.size(), 0u);

    feed_images({ev(Ev::Value{"img", {Segment{png_2x2()}}})});
    EXPECT_EQ(textures.size(), 1u);
    // Clearing takes the cache as well, because the keys of the textures to forget are held in the
    // entries being cleared.
    transcript_clear(tools.state_of(doc()).transcript, &textures);
    EXPECT_EQ(textures.size(), 0u);
}

// ---------------------------------------------------------------------------
// Closing a document
// ---------------------------------------------------------------------------

TEST_F(RunEventsTest, ClosingADocumentEndsItsRunner) {
    test::FakeBackendFolder fake;
    test::write_all(fake.dir.path / "runner.rkt", "exec sleep 30\n");
    add("");
    add("");
    auto runner = spawn_runner(*fake.env);
    ASSERT_TRUE(runner);
    const pid_t pid = runner->backend.pid();
    tools.state_of(doc()).run_session.emplace(std::move(*runner));
    // Signal 0 sends nothing and just asks whether the process exists. It has to be alive here for
    // its end below to mean anything.
    ASSERT_EQ(::kill(pid, 0), 0);
    const std::uint64_t id = doc().doc_id;
    close_document(set, id, true);
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_FALSE(set.find(id));
    // The program forgets the state of documents it no longer holds.
    tools.forget_closed([&](std::uint64_t doc_id) { return set.find(doc_id) != nullptr; });
    // Closing took the document from the set; its tool state is kept separately by id and goes
    // when forget_closed finds the id no longer held. The run session is part of that state, so
    // the runner ends with it.
    EXPECT_FALSE(tools.docs.contains(id));
    EXPECT_TRUE(test::wait_until([&] { return ::kill(pid, 0) != 0 || test::process_state(pid) == 'Z'; },
                                 std::chrono::seconds(5)));
    // Events handled for an index past the list change nothing.
    RunEventScope scope{set.documents, set.active_document, tools, version, &layout, nullptr};
    // One document is left, so index 5 is past the end and must be turned away before the list is
    // read.
    apply_run_events(scope, 5);
    EXPECT_TRUE(tools.state_of(doc()).transcript.empty());
}

// ---------------------------------------------------------------------------
// Trace
// ---------------------------------------------------------------------------

TEST_F(RunEventsTest, TraceWritesOneLinePerEventWhenSetEvenEmpty) {
    add("");
    ErrorReport boom{"boom", ErrorKind::Runtime, {}, {}};
    // An empty value has to switch the trace on just like "1": what counts is that the variable is
    // set.
    for (const char* value : {"", "1"}) {
        ScopedEnv env("VANDREL_TRACE", std::string(value));
        ::testing::internal::CaptureStderr();
        feed({ev(Ev::Resumed{}), ev(Ev::Exit{3}), out("a\"b\n", OutputStream::Err), ev(boom)});
        // One line for each event, in the order fed. Quotes and line breaks in the text are
        // escaped, so an output with a line break still takes a single line.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "run event: Resumed\n"
                  "run event: Exit { code: 3 }\n"
                  "run event: Output { stream: Err, text: \"a\\\"b\\n\", image: None }\n"
                  "run event: Error(ErrorReport { message: \"boom\", kind: Runtime, srclocs: [], stack: [], "
                  "stack_omitted: 0, stack_truncated: false })\n");
    }
    // Removes the variable for the rest of the test, so the result does not depend on the
    // environment the tests were started in.
    ScopedEnv unset("VANDREL_TRACE", std::nullopt);
    ::testing::internal::CaptureStderr();
    feed({ev(Ev::Resumed{})});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
// A pause in another tab is in the text of it the run read: an edit since
// moves it or, inside its code, drops it; a tab whose text the run did not
// read as shown gets no mark.
TEST_F(RunEventsTest, APauseInAnotherTabFollowsTheEditsSinceTheRunReadIt) {
    test::TempDir dir;
    const auto other = std::filesystem::canonical(dir.path) / "other.rkt";
    test::write_all(other, "(define (f x)\n  (+ x 1))\n");
    add("(require \"other.rkt\")", dir.path / "main.rkt");
    add("(define (f x)\n  (+ x 1))\n", other);
    editor::Buffer& b = doc(1).definitions.buffer;
    // Records which version of the other tab's text the run read. It must be taken before the edit
    // below, since the difference between the two is what moves the mark.
    tools.state_of(doc()).run_texts = {{doc(1).doc_id, b.version}};
    // Inserts 10 characters at the start, so the code the run knows at 16 to 23 is now at 26 to
    // 33.
    b.apply_edits({editor::Edit{";; a note\n", CharPos{0}, CharPos{0}}}, std::nullopt, editor::EditKind::NeverMerged);
    PausedState state;
    state.srcloc = at(16, 7, other.string());
    feed({ev(state)});
    ASSERT_EQ(kinds(doc(1).definitions), std::vector<MarkKind>{MarkKind::PausePos});
    const editor::CharSpan marked = doc(1).definitions.marked_ranges[0].range;
    EXPECT_EQ(b.slice(marked.start, marked.end), "(+ x 1)");

    // In the edited text the 1 of (+ x 1) is at 31, so this edit falls inside the paused code and
    // its place can no longer be trusted.
    b.apply_edits({editor::Edit{"2", CharPos{31}, CharPos{32}}}, std::nullopt, editor::EditKind::NeverMerged);
    // Resuming first removes the mark from the earlier pause, so an empty list shows that the
    // second pause added none.
    feed({ev(Ev::Resumed{}), ev(state)});
    EXPECT_EQ(kinds(doc(1).definitions), std::vector<MarkKind>{});

    // No version means the run did not read this tab's text as shown, so its positions cannot be
    // carried over to it.
    tools.state_of(doc()).run_texts = {{doc(1).doc_id, std::nullopt}};
    feed({ev(Ev::Resumed{}), ev(state)});
    EXPECT_EQ(kinds(doc(1).definitions), std::vector<MarkKind>{});
}

}  // namespace
}  // namespace vandrel
