// The per-frame poll with the real racket: a run's error and Check Syntax's
// problems reach the definitions editor.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../racket/runner_support.h"
#include "racket_ui/state.h"
#include "real_backends.h"
#include "app/app.h"
#include "racket_ui/poll.h"
#include "racket_ui/run.h"
#include "racket_ui/server_requests.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/submit.h"
#include "support/app_frames.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// Drives the App's frames against the real racket and language server and checks what reaches the
// document: transcript entries, problems, marks and toasts. A test starts a run, a submission, an
// edit or a check, then lets `poll_until` draw frames until the state shows the outcome. Tests
// that send their own checks mostly turn the automatic one off first, so that it adds no requests
// of its own. Those that cancel checks mid-way or block the server ask for a new server, and
// compare request ids, log entries or process ids to tell what became of the work.
class RealPoll : public test::RealBackendsTest<test::AppFrames> {
protected:
    // The automatic check is left as the settings have it; a test that does not want it turns it
    // off before its first frame.
    App& start(std::string_view text, bool own_server = false) { return start_app({file("a.rkt", text)}, own_server); }

    // Frames with a clock that moves 50 ms a frame, until `done`.
    bool poll_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        return test::wait_until(
            [&] {
                // The clock moves 0.05 s a frame whatever the real time taken, so delays measured
                // on it depend on the number of frames, while `limit` bounds the wait.
                t_ += 0.05;
                frame(*app_, t_);
                return done();
            },
            limit);
    }

    // Belongs to the fixture, not the App, so it keeps rising when one test starts several Apps.
    double t_ = 0;
};

// The transcript as text: banners, inputs, outputs and text values, one a line.
std::string transcript_text(const RacketDocState& state) {
    // The prefixes keep a printed value apart from program output with the same characters.
    // Entries of other kinds, and parts of a value that are not text, leave no line.
    std::string out;
    for (const TranscriptEntry& e : state.transcript) {
        if (auto* b = std::get_if<TranscriptEntry::Banner>(&e.entry)) out += "banner:" + b->text + "\n";
        if (auto* o = std::get_if<TranscriptEntry::Output>(&e.entry)) out += "out:" + std::string(o->text()) + "\n";
        if (auto* r = std::get_if<TranscriptEntry::Rich>(&e.entry))
            for (const ValuePart& p : r->parts)
                if (auto* t = std::get_if<ValuePart::Text>(&p.part)) out += "value:" + t->text + "\n";
    }
    return out;
}

TEST_F(RealPoll, InteractionsEvaluateAndFeedTheProgram) {
    // The definitions print `hi` and give 42; the later submissions `(f 4)` and `(f 5)` give 8 and
    // 10, so each value in the transcript has one source.
    App& app = start("#lang racket\n(define (f x) (* x 2))\n(display \"hi\")\n(f 21)");
    app.settings.online_check_syntax = false;
    Document& doc = *app.docs.documents[0];
    // Goes the way of the interactions editor: the text is put in the input, then submitted. The
    // same call serves for expressions and for a line the running program reads.
    auto submit = [&](std::string_view text) {
        set_text_caret_end(doc.interactions_input, text);
        submit_interactions(app, app.racket_tools(), 0);
    };
    // Before any run: the submission starts one and is evaluated after its banner.
    submit("(f 4)");
    ASSERT_TRUE(poll_until([&] { return transcript_text(doc_state(app, doc)).find("value:8\n") != std::string::npos; }))
        << transcript_text(doc_state(app, doc));
    std::string shown = transcript_text(doc_state(app, doc));
    // `rfind` with position 0 can match only at the start, so this asks that the banner is the
    // first entry.
    EXPECT_EQ(shown.rfind("banner:Welcome to Racket ", 0), 0u) << shown;
    EXPECT_NE(shown.find("out:hi\n"), std::string::npos) << shown;
    // The definitions' own value comes before the submission's. A missing 42 fails here too, as
    // `npos` is larger than any position found.
    EXPECT_LT(shown.find("value:42\n"), shown.find("value:8\n")) << shown;
    // The second submission waits for the first to finish, so it meets an idle session in which
    // `f` is still defined.
    ASSERT_TRUE(poll_until([&] { return !doc_state(app, doc).running; }));
    submit("(f 5)");
    ASSERT_TRUE(poll_until([&] { return transcript_text(doc_state(app, doc)).find("value:10\n") != std::string::npos; }))
        << transcript_text(doc_state(app, doc));

    doc.definitions.buffer.set_text("#lang racket\n(read-line)");
    run_program(app, app.racket_tools(), 0, Instrument::Errortrace);
    // The program has to be waiting in `read-line` first, so that `abc` is taken as its input and
    // not as an expression to evaluate.
    ASSERT_TRUE(poll_until([&] { return doc_state(app, doc).input_wanted; })) << transcript_text(doc_state(app, doc));
    submit("abc");
    ASSERT_TRUE(poll_until([&] { return transcript_text(doc_state(app, doc)).find("value:\"abc\"\n") != std::string::npos; }))
        << transcript_text(doc_state(app, doc));
    // The line typed also shows as output, without quotes; the quoted form above is the string
    // `read-line` returned.
    EXPECT_NE(transcript_text(doc_state(app, doc)).find("out:abc\n"), std::string::npos);
}

TEST_F(RealPoll, ARunsErrorIsMarked) {
    const std::string text = "#lang racket\n(displayln \"hi\")\n(car '())";
    App& app = start(text);
    app.settings.online_check_syntax = false;
    run_program(app, app.racket_tools(), 0, Instrument::Errortrace);
    Document& doc = *app.docs.documents[0];
    // A session that ends also ends the wait, so a run that dies early fails in the assertions
    // below and not by running out of time.
    ASSERT_TRUE(poll_until([&] { return !doc_state(app, doc).awaiting_ready || !doc_state(app, doc).run_session; }));
    const editor_view::Editor& ed = doc.definitions;
    ASSERT_EQ(ed.problems.size(), 1u);
    EXPECT_NE(ed.problems[0].message.find("car: contract violation"), std::string::npos) << ed.problems[0].message;
    EXPECT_EQ(ed.problems[0].range.start.value, text.find("(car"));
    // The same error gives both a problem and a mark, and both start at the `(car` form, not at
    // the start of the text.
    ASSERT_EQ(ed.marked_ranges.size(), 1u);
    EXPECT_EQ(ed.marked_ranges[0].kind, editor::MarkKind::RunError);
    EXPECT_EQ(ed.marked_ranges[0].range.start.value, text.find("(car"));
}

TEST_F(RealPoll, ExplicitChecks) {
    struct Case {
        std::string text;
        std::size_t problems;
        // The start of the first problem's message; the rest of the wording is not compared.
        std::string first;
        editor::Severity severity;
        // Expected for the unused require as well: a warning is not an error, so the toast still
        // appears.
        bool no_errors_toast;
    };
    const Case cases[] = {
        {"#lang racket\n(require racket/list)\n(define x 1)", 1, "Unused require", editor::Severity::Warning, true},
        {"#lang racket\n(foo)", 1, "foo: unbound identifier", editor::Severity::Error, false},
    };
    // Each case gets a new App. `start_app` takes the server back from the one before, so the
    // cases can share one server process.
    for (const Case& c : cases) {
        App& app = start(c.text);
        app.settings.online_check_syntax = false;
        Document& doc = *app.docs.documents[0];
        ASSERT_TRUE(start_check_syntax(app, app.racket_tools(), 0, true).sent);
        ASSERT_TRUE(poll_until([&] { return !doc_state(app, doc).check_in_flight; }));
        const editor_view::Editor& ed = doc.definitions;
        ASSERT_EQ(ed.problems.size(), c.problems) << c.text;
        EXPECT_EQ(ed.problems[0].message.rfind(c.first, 0), 0u) << ed.problems[0].message;
        EXPECT_EQ(ed.problems[0].severity, c.severity);
        const bool toast = std::any_of(app.toasts.toasts.begin(), app.toasts.toasts.end(),
                                       [](const Toast& t) { return t.text == "Check Syntax: no errors"; });
        EXPECT_EQ(toast, c.no_errors_toast) << c.text;
        // An error also selects its place in the text: `foo` follows the 13 characters of the
        // first line and a parenthesis, so the selection runs from 14 to 17.
        if (c.severity == editor::Severity::Error) {
            const auto sel = ed.buffer.selection_set().selections.front();
            EXPECT_EQ(sel.start().value, c.text.find("foo"));
            EXPECT_EQ(sel.end().value, c.text.find("foo") + 3);
        }
    }
}

TEST_F(RealPoll, AnEditLeadsToOneAutomaticCheck) {
    App& app = start("#lang racket\n(define y 2)\n");
    Document& doc = *app.docs.documents[0];
    // Let the check of the opened text finish first.
    ASSERT_TRUE(poll_until([&] { return doc_state(app, doc).checked_version == doc.definitions.buffer.version; }));
    // Read only once the opening check is done, so that the difference below counts just the
    // requests made after the edit.
    const std::uint64_t next = app.racket.language_server->next_id();
    doc.definitions.buffer.set_text("#lang racket\n(bar)\n");
    ASSERT_TRUE(poll_until([&] { return doc_state(app, doc).checked_version == doc.definitions.buffer.version; }));
    // The completions request of the language was sent long ago: one id went to the check.
    EXPECT_EQ(app.racket.language_server->next_id(), next + 1);
    ASSERT_EQ(doc.definitions.problems.size(), 1u);
    // The first line takes 13 characters with its newline and the parenthesis is at 13, so `bar`
    // starts at 14.
    EXPECT_EQ(doc.definitions.problems[0].range.start.value, 14u);
    EXPECT_EQ(doc.definitions.problems[0].origin, editor::ProblemOrigin::CheckSyntax);
}

TEST_F(RealPoll, OnlyTheNewestCheckOfADocumentExpandsAndClosingItsTabCancelsIt) {
    // Expansions of the logged program write `start` and `end` here, and one that has begun is
    // held until the file `go` exists. That lets the test decide when a check may finish.
    const std::filesystem::path log = root_ / "expansions.log";
    const std::filesystem::path go = root_ / "go";
    App& app = start(test::logged_program(log, go), true);
    app.settings.online_check_syntax = false;
    LanguageServer& server = *app.racket.language_server;
    // Three checks of one document with no frame drawn between them, so each later one replaces a
    // check that has had no chance to finish.
    const SentRequest a = start_check_syntax(app, app.racket_tools(), 0, false);
    const SentRequest b = start_check_syntax(app, app.racket_tools(), 0, false);
    const SentRequest c = start_check_syntax(app, app.racket_tools(), 0, false);
    ASSERT_TRUE(a.sent && b.sent && c.sent);
    // The first two were taken back before being written, or the server
    // answered their cancellation; only the third waits for `go`.
    ASSERT_TRUE(poll_until([&] { return !server.pending().contains(a.id) && !server.pending().contains(b.id); }));
    // `go` does not exist yet, so the newest check cannot have been answered.
    EXPECT_TRUE(server.pending().contains(c.id));
    test::write_all(go, "");
    Document& doc = *app.docs.documents[0];
    ASSERT_TRUE(poll_until([&] { return doc_state(app, doc).check_syntax.has_value(); }));
    // One `end` for three requests: neither replaced check was expanded to its end.
    EXPECT_EQ(test::occurrences(log, "end"), 1u);

    // A check whose expansion is running when its tab closes is cancelled.
    std::filesystem::remove(go);
    // Counted before the new check is sent, so the wait below is for this check's own `start` and
    // not one logged earlier.
    const std::size_t starts = test::occurrences(log, "start");
    const SentRequest d = start_check_syntax(app, app.racket_tools(), 0, false);
    ASSERT_TRUE(d.sent);
    ASSERT_TRUE(poll_until([&] { return test::occurrences(log, "start") > starts; }));
    // `doc` refers to the document being closed and must not be used from here on; the cancelled
    // check is followed by its id.
    close_document(app, doc.doc_id, true);
    ASSERT_TRUE(poll_until([&] { return !server.pending().contains(d.id); }));
    ASSERT_TRUE(server.server());  // answered, not stopped
    // Its expansion was ended: the next file's check, let through at once,
    // leaves the only new "end".
    test::write_all(go, "");
    open_file(app, file("b.rkt", test::logged_program(log, go)));
    // The closed document is gone, so the new file is at index 0, which the next check relies on.
    ASSERT_EQ(app.docs.documents.size(), 1u);
    ASSERT_TRUE(start_check_syntax(app, app.racket_tools(), 0, false).sent);
    ASSERT_TRUE(poll_until([&] { return doc_state(app, *app.docs.documents[0]).check_syntax.has_value(); }));
    // One `end` from the third check and one from `b.rkt`; the check cancelled by closing the tab
    // adds none.
    EXPECT_EQ(test::occurrences(log, "end"), 2u);
}

TEST_F(RealPoll, AServerStuckInCompileTimeCodeIsRestartedAndTheUserIsTold) {
    const std::string program = test::kStuckProgram;
    App& app = start(program, true);
    LanguageServer& server = *app.racket.language_server;
    // Only the first deadline is shortened. Its 2 s is also the figure in the message that `told`
    // looks for, so the two must change together.
    server.set_deadlines(2s, kCheckDeadline);
    ASSERT_TRUE(server.server());
    // Kept to tell a restarted server from the first one, since a new process has another id.
    const pid_t first = server.server()->pid();
    Document& doc = *app.docs.documents[0];
    const std::uint64_t frames = app.frame_counter;
    auto told = [&] {
        return std::any_of(app.toasts.toasts.begin(), app.toasts.toasts.end(), [](const Toast& t) {
            return t.text == "Check Syntax failed: the Racket server stopped:\nit did not answer for 2 s";
        });
    };
    // Typing goes on, a key every half second of the frames' clock, each
    // edit's check replacing the one before, until the user is told.
    int tick = 0;
    std::string typed;
    ASSERT_TRUE(poll_until(
        [&] {
            // Every tenth frame is 10 × 50 ms, half a second on the clock. One more trailing space
            // each time makes a new text without changing what the program does.
            if (++tick % 10 == 0) doc.definitions.buffer.set_text(program + (typed += ' '));
            return told();
        },
        120s));
    // Frames went on being drawn while the server hung: waiting for its answer did not hold up the
    // interface.
    EXPECT_GT(app.frame_counter, frames + 20);
    ASSERT_TRUE(server.server());
    EXPECT_NE(server.server()->pid(), first);
}

// The text typed over compile-time code that holds the server for good is
// checked all the same: its check waits behind the stuck one, is failed
// with it when the server is restarted, and goes again to the new server.
TEST_F(RealPoll, TheCheckThatReplacedAStuckOneGoesAgainAfterTheRestart) {
    const std::filesystem::path stuck = root_ / "stuck";
    // `begin-for-syntax` runs its body during expansion. The file is written first, as a sign that
    // the code has been reached; `start-atomic` then turns off Racket's thread switching, so the
    // endless loop keeps the server's other threads from running and it cannot answer.
    App& app = start("#lang racket/base\n(require (for-syntax racket/base ffi/unsafe/atomic))\n"
                     "(begin-for-syntax (with-output-to-file \"" + stuck.string() + "\" void #:exists 'replace)\n"
                     "  (start-atomic) (let loop () (loop)))\n",
                     true);
    LanguageServer& server = *app.racket.language_server;
    server.set_deadlines(2s, kCheckDeadline);
    ASSERT_TRUE(server.server());
    const pid_t first = server.server()->pid();
    Document& doc = *app.docs.documents[0];
    ASSERT_TRUE(start_check_syntax(app, app.racket_tools(), 0, false).sent);
    // The edit has to come after the server is held. Made earlier, it could replace the first
    // check before that got stuck, and nothing would need a restart.
    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(stuck); }, 120s));
    // No check is sent by hand for this text; the automatic check has to notice the edit.
    doc.definitions.buffer.set_text("#lang racket/base\n(define y 2)\ny\n");
    // A result alone is not enough: nothing may be in flight or waiting to be sent, and the
    // version checked must be that of the text now in the editor.
    const auto checked = [&] {
        const RacketDocState& state = doc_state(app, doc);
        return state.check_syntax && !state.check_in_flight && !state.check_pending &&
               state.checked_version == doc.definitions.buffer.version;
    };
    ASSERT_TRUE(poll_until(checked, 120s));
    ASSERT_TRUE(server.server());
    // Another process id shows the answer came after a restart, not from the first server breaking
    // free.
    EXPECT_NE(server.server()->pid(), first);
    // The use of `y` on the last line is bound by its `define`, so a real result for the new text
    // has at least that arrow.
    EXPECT_FALSE(doc_state(app, doc).check_syntax->arrows.empty());
}

}  // namespace
}  // namespace vandrel
