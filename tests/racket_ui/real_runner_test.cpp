// The run-event handling and the status line with the real racket: a runner
// started from the installed programs, its events drained through the
// document's run session.
#include <gtest/gtest.h>

#include "../racket/runner_support.h"
#include "workbench/documents.h"
#include "platform/subprocess.h"
#include "racket/racket_side.h"
#include "racket_ui/run_events.h"
#include "racket_ui/status.h"
#include "racket_ui/state.h"

namespace vandrel {
namespace {

// The expected version comes from running the installed racket itself, so the test holds for
// whichever racket is installed. The two texts are compared whole: display prints no newline, so
// the probe must not return one either.
TEST(RealRacket, StatusReadsTheProbedVersion) {
    const auto& installed = test::installed_backend();
    ASSERT_TRUE(installed.env) << installed.problem;
    auto printed = run_capture({installed.env->racket.string(), "-e", "(display (version))"});
    ASSERT_TRUE(printed);

    RacketSide racket;
    racket.scripts = installed.env;
    racket.racket_version = racket_version_probe(installed.env->racket);
    ASSERT_TRUE(racket.racket_version);
    EXPECT_EQ(*racket.racket_version, printed->out);
    DocumentSet docs;
    RacketTools tools;
    Theme theme{};
    EXPECT_EQ(racket_status_text(racket, tools, docs, theme).text, "Racket " + printed->out);
}

// Drives the event handling without the app: the session is put into the document's state by hand,
// one run request is written, and apply_run_events turns the answers into transcript entries and
// marks.
TEST(RealRacket, ARunGivesOutputValueAndAnErrorMarkedInTheDefinitions) {
    const auto& installed = test::installed_backend();
    ASSERT_TRUE(installed.env) << installed.problem;
    const std::string text = "#lang racket\n(display \"hi\")\n(+ 1 2)\n(car '())";
    DocumentSet set;
    RacketTools tools;
    add_document(set, std::nullopt, text);
    Document& d = *set.documents[0];
    auto runner = spawn_runner(*installed.env);
    ASSERT_TRUE(runner) << runner.error().text();
    tools.state_of(d).run_session.emplace(std::move(*runner));
    tools.state_of(d).running = true;
    // The wait below ends when this flag goes false, so it has to be true before the first event
    // is handled.
    tools.state_of(d).awaiting_ready = true;
    ASSERT_TRUE(write_runner_request(tools.state_of(d).run_session->backend, test::run_cmd(text)));

    std::optional<std::string> version;
    Layout layout;
    RunEventScope scope{set.documents, set.active_document, tools, version, &layout, nullptr};
    // Each try drains what has arrived. A lost session also ends the wait, so a runner that dies
    // early fails at the next assertion instead of using up the 60 seconds.
    ASSERT_TRUE(test::wait_until(
        [&] {
            apply_run_events(scope, 0);
            return !tools.state_of(*set.documents[0]).awaiting_ready || !tools.state_of(*set.documents[0]).run_session;
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(tools.state_of(d).run_session);
    EXPECT_FALSE(tools.state_of(d).running);
    EXPECT_TRUE(version);

    ASSERT_GE(tools.state_of(d).transcript.size(), 3u);
    const auto* out = std::get_if<TranscriptEntry::Output>(&tools.state_of(d).transcript[0].entry);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text(), "hi");
    const auto* rich = std::get_if<TranscriptEntry::Rich>(&tools.state_of(d).transcript[1].entry);
    ASSERT_TRUE(rich);
    ASSERT_EQ(rich->parts.size(), 1u);
    EXPECT_EQ(std::get<ValuePart::Text>(rich->parts[0].part).text, "3");
    const auto* error = std::get_if<TranscriptEntry::Error>(&tools.state_of(d).transcript[2].entry);
    ASSERT_TRUE(error);
    // The error came from the definitions, while awaiting_ready was still set.
    EXPECT_TRUE(error->before_ready);
    ASSERT_EQ(d.definitions.marked_ranges.size(), 1u);
    EXPECT_EQ(d.definitions.marked_ranges[0].kind, editor::MarkKind::RunError);
    // The text is ASCII, so the byte offset from find equals the character position in the buffer:
    // 13 + 15 + 8 characters come before the last line, which gives 36.
    EXPECT_EQ(d.definitions.marked_ranges[0].range.start.value, text.find("(car"));
}

}  // namespace
}  // namespace vandrel
