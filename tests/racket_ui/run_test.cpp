// Starting a run against fake runner processes: the request as the runner
// reads it, the document's reset, and the failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "../racket/fake_backends.h"
#include "app/app.h"
#include "workbench/commands.h"
#include "platform/png.h"
#include "platform/utf8_text.h"
#include "racket_ui/run.h"
#include "racket_ui/submit.h"
#include "racket_ui/srcloc.h"
#include "support/app_frames.h"
#include "support/char_spans.h"
#include "racket_ui/state.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// The fake runners speak no protocol: they only copy their stdin to the log, so nothing ever
// reports ready and a test that needs a later state sets it by hand. A test calls start() once,
// runs the program, then reads what arrived through lines().
class Run : public test::AppFrames {
protected:
    void SetUp() override {
        AppFrames::SetUp();
        log_ = backends_.dir.path / "stdin.log";
        // Each runner appends what it reads to one log and stays alive until its stdin closes.
        test::write_all(backends_.dir.path / "runner.rkt", "cat >> '" + log_.string() + "'\n");
    }

    // Fills in by hand the Racket state that a run reads: the script folder and the version that
    // the banner prints. With no paths given there is an untitled document to run, so index 0 is
    // valid in either case.
    App& start(std::vector<std::filesystem::path> paths = {}) {
        app_ = make(std::move(paths));
        app_->racket.racket_started = true;
        app_->racket.scripts = backends_.env;
        app_->racket.racket_version = "8.7";
        if (app_->docs.documents.empty()) execute_command(*app_, Command{"NewFile"});
        return *app_;
    }

    // The run lines the runners have read, waiting for `count` of them.
    std::vector<std::string> lines(std::size_t count) {
        // The log grows over the whole test, so `count` is a running total and not the number
        // since the last call. After 10 seconds it returns what it has, which may be fewer lines,
        // so a caller's size check fails instead of hanging.
        std::vector<std::string> out;
        test::wait_until(
            [&] {
                // The predicate runs again on each poll and reads the log from its start; without
                // this, earlier lines would be added twice.
                out.clear();
                std::string all = test::read_all(log_);
                // Takes only lines that end in a newline. With "ab\ncd" in the log it returns
                // "ab", and "cd" waits for a later poll, so a half-written request is never
                // matched.
                for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
                    out.push_back(all.substr(at, nl - at));
                return out.size() >= count;
            },
            10s);
        return out;
    }

    // Declared before app_, so it is destroyed after it: the folder with the scripts and the log
    // outlives the app that uses them.
    test::FakeBackendFolder backends_;
    std::filesystem::path log_;
    std::unique_ptr<App> app_;
};

TEST_F(Run, WithoutADocumentNothingStarts) {
    App& app = start();
    // start() made an untitled document, so it has to be removed to reach the case without any.
    app.docs.documents.clear();
    execute_command(app, Command{"Run"});
    ASSERT_EQ(app.toasts.toasts.size(), 1u);
    EXPECT_EQ(app.toasts.toasts[0].text, "Open a Racket file first");
    EXPECT_FALSE(app.racket.spare_runner);
}

TEST_F(Run, RequestFieldsPerDocument) {
    struct Case {
        const char* name;
        std::function<void(Document&)> prepare;
        std::vector<std::string> expected;  // parts of the line
        std::vector<std::string> absent;
    };
    const std::string png = [] {
        std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                       0, 0, 0, 1, 0, 0, 0, 1};
        // Pads the 24 bytes above with zeros to 40. The images case dereferences the decoded image
        // without a check, so image_from_png has to accept these bytes.
        b.resize(40, 0);
        return base64_encode(b);
    }();
    // Each case changes a freshly reset document, then names parts that the request line must
    // contain and parts it must not. Matching parts keeps a case independent of the other fields.
    const Case cases[] = {
        {"untitled", [](Document&) {}, {"\"path\":null", "\"language\":{\"kind\":\"module\"}", "\"trace\":false"}, {}},
        {"r5rs", [](Document& d) { d.language_level = LanguageLevel::R5rs; },
         {"\"language\":{\"kind\":\"toplevel\",\"init\":\"r5rs\"}"}, {}},
        {"pretty big", [](Document& d) { d.language_level = LanguageLevel::PrettyBig; },
         {"\"init\":\"lang/plt-pretty-big\""}, {}},
        {"beginner",
         [](Document& d) {
             d.language_level = LanguageLevel::Beginner;
             d.teaching_settings.tracing = true;
         },
         {"\"source\":\";; The first three lines", "\"trace\":true"}, {"\"offset\":0,"}},
        {"breakpoints",
         [](Document& d) {
             d.definitions.buffer.set_text("(a)\n(b)\n(c)\n");
             d.definitions.breakpoints = {2, 0};
         },
         {"\"breakpoints\":[0,8]"}, {}},
        {"images",
         [&](Document& d) {
             // Images are keyed by the code point that stands for them in the text, sent in
             // decimal: 0xF0000 is 983040.
             d.definitions.buffer.images.insert_or_assign(0xF0000, *image_from_png(*base64_decode(png)));
             d.definitions.buffer.images.insert_or_assign(0xF0001, *image_from_png(*base64_decode(png)));
             // The four bytes are U+F0000 in UTF-8. U+F0001 has an image too but does not occur in
             // the text, so 983041 must be missing from the request.
             d.definitions.buffer.set_text("(list \xf3\xb0\x80\x80)");
         },
         {"\"images\":{\"983040\":"}, {"983041"}},
    };
    App& app = start();
    std::size_t count = 0;
    for (const Case& c : cases) {
        Document& doc = *app.docs.documents[app.docs.active_document];
        // All cases share one document, so what an earlier case set has to be undone before the
        // next one prepares it.
        doc.file_path.reset();
        doc.language_level = LanguageLevel::Module;
        doc.teaching_settings = {};
        doc.definitions.breakpoints.clear();
        doc.definitions.buffer.set_text("#lang racket\n(+ 1 2)\n");
        c.prepare(doc);
        run_program(app, app.racket_tools(), app.docs.active_document, Instrument::Errortrace);
        // Stops here if no run started; otherwise lines() would wait its full time for a request
        // that never comes.
        ASSERT_TRUE(doc_state(app, doc).run_session) << c.name;
        const std::string line = lines(++count).back();
        for (const std::string& part : c.expected) EXPECT_NE(line.find(part), std::string::npos) << c.name << ": " << line;
        for (const std::string& part : c.absent) EXPECT_EQ(line.find(part), std::string::npos) << c.name << ": " << line;
        if (doc.language_level == LanguageLevel::Beginner) {
            // A teaching language puts a header before the text, and the offset tells how far that
            // shifts positions. Asking for the header of an empty text gives the header alone, and
            // its decoded length, not its byte count, is the expected offset.
            const std::string header = text_with_lang_header(doc.language_level, doc.teaching_settings, std::nullopt, "");
            EXPECT_NE(line.find("\"offset\":" + std::to_string(utf8::decode_bytewise(header).size())), std::string::npos) << line;
        }
    }
}

TEST_F(Run, ADebugRunSendsTheOtherSavedDocumentOnly) {
    App& app = start({file("a.rkt", "#lang racket\n(a)\n"), file("b.rkt", "#lang racket\n(b)\n")});
    execute_command(app, Command{"NewFile"});
    // Makes a.rkt the active document for the run; the order is a.rkt, b.rkt, then the untitled
    // one.
    app.docs.active_document = 0;
    run_program(app, app.racket_tools(), 0, Instrument::Debug);
    const std::string line = lines(1).back();
    // The module expected is b.rkt at index 1. The search ends before the closing quote of the
    // path.
    EXPECT_NE(line.find("\"debug_modules\":[{\"path\":\"" + app.docs.documents[1]->file_path->string()), std::string::npos)
        << line;
    // One module: the untitled one and the running one are left out.
    const std::size_t modules = line.find("\"debug_modules\":[");
    // The key with its colon and bracket is 17 characters long, so adding 18 starts just past the
    // first module's opening brace. A hit would therefore be a second module.
    EXPECT_EQ(line.find("{\"path\"", modules + 18), std::string::npos) << line;
    auto place = app.layout.find_panel(PanelKind::Debugger);
    EXPECT_TRUE(place);
    auto inter = app.layout.find_panel(PanelKind::Interactions);
    ASSERT_TRUE(inter);
}

// A file shown without some of its boxes runs as saved: lines of the text
// shown are no places in it, so a debug run sends no breakpoints, and the
// tools that would mark the text say at the start that they can't.
TEST_F(Run, AFileShownWithoutItsBoxesTellsWhatItsToolsCantMark) {
    App& app = start({file("a.rkt", "#lang racket\n(a)\n(b)\n")});
    Document& doc = *app.docs.documents[0];
    doc.boxes_hidden = true;
    doc.definitions.breakpoints = {1};
    const std::pair<Instrument, const char*> cases[] = {
        {Instrument::Errortrace, nullptr},
        {Instrument::Debug, "Breakpoints can't be placed in this file"},
        {Instrument::Coverage, "Uncovered code can't be highlighted in this file"},
        {Instrument::Profile, "The profile can't lead to places in this file"},
    };
    std::size_t count = 0;
    for (const auto& [instrument, notice] : cases) {
        run_program(app, app.racket_tools(), 0, instrument);
        const std::string line = lines(++count).back();
        EXPECT_NE(line.find("\"breakpoints\":[]"), std::string::npos) << line;
        const auto& transcript = doc_state(app, doc).transcript;
        // Each run starts the transcript again with its banner, so a notice, where one is due, is
        // the second entry. Errortrace gives none.
        ASSERT_EQ(transcript.size(), notice ? 2u : 1u);
        if (notice) {
            // Compares just the start, so the notice may go on with further text.
            EXPECT_TRUE(std::get<TranscriptEntry::Notice>(transcript[1].entry).text.starts_with(notice));
        }
    }
    doc.boxes_hidden = false;
    run_program(app, app.racket_tools(), 0, Instrument::Debug);
    EXPECT_NE(lines(++count).back().find("\"breakpoints\":[13]"), std::string::npos);
}

TEST_F(Run, ARunResetsTheDocument) {
    App& app = start({file("a.rkt", "#lang racket\n(car 1)\n")});
    Document& doc = *app.docs.documents[0];
    editor_view::Editor& ed = doc.definitions;
    // The stale state is planted anew for each instrument, because the first run has already
    // cleared it. The two differ in the profile: after a Profile run the document still has one,
    // after an Errortrace run it has none.
    for (Instrument instrument : {Instrument::Profile, Instrument::Errortrace}) {
        doc_state(app, doc).profile = ProfileReport{};
        // One mark of each sort: those left by a run must go, while the stepper's mark belongs to
        // another tool and must stay.
        ed.marked_ranges = {make_mark(0, 1, MarkKind::RunError), make_mark(1, 2, MarkKind::StepperExpr),
                            make_mark(2, 3, MarkKind::Uncovered)};
        // Problems are told apart by origin: the one from the run is dropped, the one from the
        // syntax check is kept.
        ed.problems = {{std::nullopt, "run", cspan(0, 1), editor::Severity::Error, editor::ProblemOrigin::Run}, {std::nullopt, "check", cspan(1, 2), editor::Severity::Error, editor::ProblemOrigin::CheckSyntax}};
        ed.test_badges = {editor::TestBadge{}};
        ed.line_notes = {editor::LineNote{}};
        ed.edit_pos = 3;
        doc_state(app, doc).transcript = {TranscriptEntry::notice("old")};
        run_program(app, app.racket_tools(), 0, instrument);
        ASSERT_TRUE(doc_state(app, doc).run_session);
        EXPECT_EQ(doc_state(app, doc).profile.has_value(), instrument == Instrument::Profile);
        ASSERT_EQ(ed.marked_ranges.size(), 1u);
        EXPECT_EQ(ed.marked_ranges[0].kind, MarkKind::StepperExpr);
        ASSERT_EQ(ed.problems.size(), 1u);
        EXPECT_EQ(ed.problems[0].message, "check");
        EXPECT_TRUE(ed.test_badges.empty());
        EXPECT_TRUE(ed.line_notes.empty());
        EXPECT_FALSE(ed.edit_pos);
        // Holds right after the call, since both flags are set by starting the run and no runner
        // event has been handled yet.
        EXPECT_TRUE(doc_state(app, doc).running && doc_state(app, doc).awaiting_ready);
        ASSERT_EQ(doc_state(app, doc).transcript.size(), 1u);
        EXPECT_EQ(std::get<TranscriptEntry::Banner>(doc_state(app, doc).transcript[0].entry).text,
                  "Welcome to Racket 8.7\nLanguage: #lang racket");
    }
    // The text still begins with "#lang racket", yet the banner names the teaching language: the
    // document's chosen level decides.
    doc.language_level = LanguageLevel::Beginner;
    run_program(app, app.racket_tools(), 0, Instrument::Errortrace);
    EXPECT_EQ(std::get<TranscriptEntry::Banner>(doc_state(app, doc).transcript[0].entry).text,
              "Welcome to Racket 8.7\nLanguage: Beginning Student");
    EXPECT_TRUE(app.layout.find_panel(PanelKind::Interactions));
}

TEST_F(Run, Failures) {
    App& app = start();
    // Every spare start fails: each run starts its own runner.
    int calls = 0;
    // Odd calls start a real process and even calls fail. Each run asks first for its own runner
    // and then for a spare, so run 1 makes calls 1 and 2, run 2 makes 3 and 4, and the failure
    // always falls on the spare. A lost spare must neither stop the run nor show a toast.
    app.racket_tools().spawn_runner = [&](const BackendEnv& env) -> IoResult<SpawnedBackend<RunEvent>> {
        if (++calls % 2 == 0) return std::unexpected(IoError::with_text(std::errc::io_error, "no spare"));
        return spawn_runner(env);
    };
    for (int i = 0; i < 3; ++i) {
        run_program(app, app.racket_tools(), 0, Instrument::Errortrace);
        EXPECT_TRUE(doc_state(app, *app.docs.documents[0]).run_session);
        EXPECT_FALSE(app.racket.spare_runner);
        EXPECT_TRUE(app.toasts.toasts.empty());
        // The next run kills this runner: let it read its request first.
        EXPECT_EQ(lines(i + 1).size(), i + 1u);
    }

    // A runner that is gone before the request is written.
    app.racket_tools().spawn_runner = [&](const BackendEnv& env) -> IoResult<SpawnedBackend<RunEvent>> {
        backends_.program("runner.rkt", "exit_now.sh");
        auto runner = spawn_runner(env);
        // Waits for the exit so that writing the request meets a dead process each time, not just
        // when the timing allows. The spawn itself succeeds, so the error has to come from the
        // later step.
        if (runner) test::wait_until([&] { return runner->backend.has_exited(); }, 10s);
        return runner;
    };
    run_program(app, app.racket_tools(), 0, Instrument::Errortrace);
    EXPECT_FALSE(doc_state(app, *app.docs.documents[0]).run_session);
    ASSERT_FALSE(app.toasts.toasts.empty());
    // rfind with position 0 is a prefix test; the rest of the message depends on the error.
    EXPECT_EQ(app.toasts.toasts.back().text.rfind("Could not run: ", 0), 0u) << app.toasts.toasts.back().text;

    // Break to an exited runner marks its stdin broken.
    auto dead = spawn_runner(*backends_.env);
    ASSERT_TRUE(dead);
    ASSERT_TRUE(test::wait_until([&] { return dead->backend.has_exited(); }, 10s));
    RunSession session(std::move(*dead));
    send_break(session);
    EXPECT_TRUE(session.stdin_broken);

    // Without scripts there is nothing to start, and the toast must say that Racket is missing
    // instead of reporting a failed run. Old toasts are cleared so that the count is of this run
    // alone.
    app.racket.scripts.reset();
    app.toasts.toasts.clear();
    run_program(app, app.racket_tools(), 0, Instrument::Errortrace);
    ASSERT_EQ(app.toasts.toasts.size(), 1u);
    EXPECT_EQ(app.toasts.toasts[0].text, "Racket was not found. Install Racket or set its path in Settings.");
}

// kill -9 of the idle spare runner: the next run starts a fresh runner.
TEST_F(Run, ADeadSpareIsReplaced) {
    App& app = start();
    run_program(app, app.racket_tools(), 0, Instrument::Errortrace);
    ASSERT_EQ(lines(1).size(), 1u);
    ASSERT_TRUE(app.racket.spare_runner);
    // Kept as a number because the next run may replace the spare and its object.
    const pid_t spare = app.racket.spare_runner->backend.pid();
    ASSERT_EQ(::kill(spare, SIGKILL), 0);
    // The run must find the spare already dead; without the wait it could still take it for a
    // living one.
    ASSERT_TRUE(test::wait_until([&] { return app.racket.spare_runner->backend.has_exited(); }, 10s));
    run_program(app, app.racket_tools(), 0, Instrument::Errortrace);
    // The streamed text is evaluated only when the check fails, so back() is not called on an
    // empty list.
    EXPECT_TRUE(app.toasts.toasts.empty()) << app.toasts.toasts.back().text;
    ASSERT_TRUE(doc_state(app, *app.docs.documents[0]).run_session);
    EXPECT_NE(doc_state(app, *app.docs.documents[0]).run_session->backend.pid(), spare);
    EXPECT_EQ(lines(2).size(), 2u);
}

TEST_F(Run, SubmittingTheInteractionsInput) {
    App& app = start();
    Document& doc = *app.docs.documents[0];
    // Goes the way of typed input: fills the input editor, puts the caret at its end and submits,
    // so what stays in the editor can be checked afterwards.
    auto submit = [&](std::string_view text) {
        set_text_caret_end(doc.interactions_input, text);
        submit_interactions(app, app.racket_tools(), 0);
    };
    run_program(app, app.racket_tools(), 0, Instrument::Errortrace);
    ASSERT_EQ(lines(1).size(), 1u);
    doc_state(app, doc).running = false;  // as the run's ready would
    doc_state(app, doc).awaiting_ready = false;
    const std::size_t entries = doc_state(app, doc).transcript.size();

    // Blank input is ignored and not cleared: it stays in the editor and reaches neither the
    // transcript nor the history.
    submit(" \n\t ");
    EXPECT_EQ(doc.interactions_input.buffer.text(), " \n\t ");
    EXPECT_EQ(doc_state(app, doc).transcript.size(), entries);
    EXPECT_TRUE(doc_state(app, doc).history.empty());

    // The runner gets the text as typed, trailing spaces included, while the transcript shows it
    // trimmed.
    submit("(f 1)   ");
    EXPECT_EQ(lines(2).back(), R"({"cmd":"eval","id":1,"source":"(f 1)   "})");
    EXPECT_EQ(std::get<TranscriptEntry::Input>(doc_state(app, doc).transcript.back().entry).text, "(f 1)");
    EXPECT_EQ(doc.interactions_input.buffer.text(), "");
    EXPECT_TRUE(doc_state(app, doc).running);
    // The fake runner never answers, so the end of the evaluation is set by hand; otherwise the
    // next text would be queued.
    doc_state(app, doc).running = false;
    // The same text again is a new evaluation with the next id, but the history keeps a single
    // entry for it.
    submit("(f 1)   ");
    EXPECT_EQ(lines(3).back(), R"({"cmd":"eval","id":2,"source":"(f 1)   "})");
    EXPECT_EQ(doc_state(app, doc).history, std::vector<std::string>{"(f 1)   "});

    // Still running: the text waits, shown at once.
    submit("(g)");
    EXPECT_EQ(doc_state(app, doc).queued_evals, std::vector<std::string>{"(g)"});
    EXPECT_EQ(std::get<TranscriptEntry::Input>(doc_state(app, doc).transcript.back().entry).text, "(g)");

    // The program reads its input.
    doc_state(app, doc).input_wanted = true;
    submit("abc");
    EXPECT_EQ(lines(4).back(), R"({"cmd":"input","text":"abc\n"})");
    const auto& echo = std::get<TranscriptEntry::Output>(doc_state(app, doc).transcript.back().entry);
    EXPECT_EQ(echo.text(), "abc\n");
    EXPECT_EQ(echo.stream, OutputStream::Out);
    EXPECT_FALSE(doc_state(app, doc).input_wanted);
    // The two entries are "(f 1)   " and "(g)": queued text enters the history, text given to the
    // program does not.
    EXPECT_EQ(doc_state(app, doc).history.size(), 2u);

    // A runner that has exited is replaced by a new run; the text waits for its ready.
    doc_state(app, doc).queued_evals.clear();
    // The fake runner's `cat` ends when its stdin closes, so this makes the runner exit by itself.
    doc_state(app, doc).run_session->backend.close_stdin();
    ASSERT_TRUE(test::wait_until([&] { return doc_state(app, doc).run_session->backend.has_exited(); }, 10s));
    submit("(h)");
    EXPECT_EQ(doc_state(app, doc).queued_evals, std::vector<std::string>{"(h)"});
    // The fifth line is a run request, not an eval: "(h)" stays queued because the new runner has
    // not reported ready.
    EXPECT_NE(lines(5).back().find("\"cmd\":\"run\""), std::string::npos);
    EXPECT_TRUE(doc_state(app, doc).run_session && !doc_state(app, doc).run_session->backend.has_exited());
}

}  // namespace
}  // namespace vandrel
