// The Racket menu's commands on the active document, with fake runner and
// stepper programs and terminals that are made but never started.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../racket/fake_backends.h"
#include "app/app.h"
#include "app/app_modals.h"
#include "workbench/commands.h"
#include "racket_ui/commands.h"
#include "racket_ui/language.h"
#include "racket_ui/state.h"
#include "racket_ui/status.h"
#include "racket_ui/stepper_start.h"
#include "racket_ui/terminal_runs.h"
#include "support/app_frames.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "workbench/confirmations.h"
#include "terminal/session.h"
#include "visualizer/state.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes the text first and then sets mode 0755, since a program without the execute bit is
// refused by the lookup these tests rely on. The default text is a bare shell line, so running the
// file would do nothing and succeed.
void make_executable(const fs::path& p, const std::string& text = "#!/bin/sh\n") {
    test::write_all(p, text);
    ::chmod(p.c_str(), 0755);
}

// Runs the commands against an App whose Racket scripts are small shell scripts in a temporary
// folder. A test writes its files, calls start() once, sends commands through execute_command and
// then reads the results from the toasts, the modal, the terminals and the document state.
// Requests to a stepper are checked through the log its script writes, because that script never
// answers.
class RacketCommands : public test::AppFrames {
protected:
    // The scripts are replaced after the base set-up and before start(), so each process a command
    // launches later already finds the text written here.
    void SetUp() override {
        AppFrames::SetUp();
        log_ = backends_.dir.path / "stdin.log";
        // Each stepper appends what it reads to one log and stays until its stdin closes.
        test::write_all(backends_.dir.path / "stepper.rkt", "cat >> '" + log_.string() + "'\n");
        // The fake runner swallows its input and prints nothing, so a run stays alive until its
        // stdin closes and adds no output of its own to the transcript.
        test::write_all(backends_.dir.path / "runner.rkt", "cat > /dev/null\n");
        fs::create_directories(backends_.dir.path / "bin");
        // Tests that need this raco set racket_path to "racket" in the same bin folder. What
        // counts for them is the folder of that path, from which raco is looked up.
        make_executable(backends_.dir.path / "bin" / "raco");
    }

    // Makes the App first and then sets its Racket state by hand: marked as started, the fake
    // scripts as its environment and a fixed version. racket_path is left alone, so a test that
    // needs raco beside racket has to set it itself. The returned reference is to app_ and holds
    // until the fixture goes or start() is called again.
    App& start(std::vector<fs::path> paths = {}) {
        app_ = make(std::move(paths));
        app_->racket.racket_started = true;
        app_->racket.scripts = backends_.env;
        app_->racket.racket_version = "8.7";
        return *app_;
    }

    // The lines the steppers have read, waiting for `count` of them.
    std::vector<std::string> lines(std::size_t count) {
        // Filled by the predicate below, which runs repeatedly; what is returned is the result of
        // its last run, so after the ten second limit it can hold fewer lines than asked for.
        std::vector<std::string> out;
        test::wait_until(
            [&] {
                // Each poll reads the whole log again, so the lines of the poll before must go
                // first or they would be counted twice.
                out.clear();
                std::string all = test::read_all(log_);
                // A line counts once its newline has arrived. With "a\nb" in the log the result is
                // just "a"; the half-written "b" is left for a later poll.
                for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
                    out.push_back(all.substr(at, nl - at));
                // At least, not exactly: the log is shared by all steppers of a test and may
                // already hold more lines than the caller waits for.
                return out.size() >= count;
            },
            10s);
        return out;
    }

    // Copies the texts of the current toasts into texts_ and returns that member, so the reference
    // shows the state at the latest call. The failure messages written as toasts().empty() ? "" :
    // texts_[0] depend on this: the call fills texts_ before the index reads it.
    const std::vector<std::string>& toasts() {
        texts_.clear();
        for (const Toast& t : app_->toasts.toasts) texts_.push_back(t.text);
        return texts_;
    }

    // Reads the options the newest terminal was made with, which tell the program, arguments and
    // folder without starting anything. At least one terminal must exist, so the tests assert the
    // size of the list first.
    static const terminal::PtyOptions& last_terminal(App& app) {
        return *app.terminals.back().session->pty_options;
    }

    // Declared before app_ on purpose: members are destroyed in reverse order, so the App and the
    // processes it holds go before the folder with their scripts and log.
    test::FakeBackendFolder backends_;
    fs::path log_;
    std::unique_ptr<App> app_;
    // Storage behind toasts(); it is stale until that method is called again.
    std::vector<std::string> texts_;
};

// Covers both sides: commands that work on a document must answer with one notice and change
// nothing else, while searching the docs and listing packages must work without one.
TEST_F(RacketCommands, WithoutADocument) {
    App& app = start();
    app.racket.racket_path = backends_.dir.path / "bin" / "racket";
    // Emptied by hand so that there is surely no active document, whatever the App opened by
    // itself.
    app.docs.documents.clear();
    const Command need_document[] = {Command{"Run"},          Command{"Break"},           Command{"Kill"},
                                     Command{"Stepper"},      Command{"Visualize"},       Command{"Debug"},
                                     Command{"CheckSyntax"},  Command{"MacroStepper"},    Command{"Profile"},
                                     Command{"RunWithCoverage"}, Command{"ChooseLanguage"}, Command{"ClearInteractions"},
                                     Command{"CreateExecutable"}, Command{"ShowLog"},     Command{"SaveInteractions"},
                                     Command{"ModuleBrowser"}, Command{"RunTests"}};
    // A copy taken before the loop. A command that opened its panel before noticing that there is
    // no document would make the layout differ from it.
    const Layout before = app.layout;
    for (Command c : need_document) {
        // Without this the toasts would pile up and the size check below could not tell that this
        // command added exactly one.
        app.toasts.toasts.clear();
        execute_command(app, c);
        ASSERT_EQ(app.toasts.toasts.size(), 1u) << c.name;
        EXPECT_EQ(app.toasts.toasts[0].text, "Open a Racket file first");
        EXPECT_EQ(app.toasts.toasts[0].kind, ToastKind::Info);
        EXPECT_FALSE(app.modal.is_open()) << c.name;
        EXPECT_TRUE(app.terminals.empty());
        EXPECT_TRUE(app.layout == before) << c.name;
    }
    // SaveInteractions is in the list, so this shows that it stopped before asking where to save.
    EXPECT_TRUE(dialogs_.save_requests.empty());

    app.toasts.toasts.clear();
    // With no caret to take a symbol from, the query stays empty, but the panel still opens and
    // asks for the keyboard.
    execute_command(app, Command{"SearchDocs"});
    EXPECT_TRUE(app.toasts.toasts.empty());
    EXPECT_TRUE(app.racket_tools().docs_panel.query.empty());
    EXPECT_TRUE(app.racket_tools().docs_panel.focus_requested);
    ASSERT_TRUE(app.layout.find_panel(PanelKind::Docs));

    execute_command(app, Command{"ShowPackages"});
    ASSERT_EQ(app.terminals.size(), 1u) << (toasts().empty() ? "" : texts_[0]);
    // Refers into the first terminal's session; the checks through it are finished before the
    // second terminal is made.
    const terminal::PtyOptions& run = last_terminal(app);
    // No workspace folder is set at this point, so the run falls back to the current directory,
    // given as ".".
    EXPECT_EQ(run.working_directory, fs::path("."));
    // Program and arguments are compared as separate items, which also shows that no shell command
    // line is put together from them.
    EXPECT_EQ(run.program, (terminal::PtyProgram{(backends_.dir.path / "bin" / "raco").string(), {"pkg", "show", "--all"}}));
    EXPECT_EQ(app.terminals.back().session->display_name, "raco pkg show --all");
    auto place = app.layout.find_panel(PanelKind::terminal(app.terminals.back().id));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->side, DockSide::Bottom);

    // With a workspace open, its root.
    app.projects[app.current_project].folder = backends_.dir.path;
    execute_command(app, Command{"ShowPackages"});
    ASSERT_EQ(app.terminals.size(), 2u);
    EXPECT_EQ(last_terminal(app).working_directory, backends_.dir.path);
    // Ids grow with each terminal. The dock finds a terminal's panel by its id, so two terminals
    // must not share one.
    EXPECT_GT(app.terminals[1].id, app.terminals[0].id);
}

// Each command replaces the prompt of the one before, as the loop does not close the modal in
// between. The pointer is therefore fetched again in each round.
TEST_F(RacketCommands, PackagePrompts) {
    struct Case {
        Command command;
        const char* title;
        const char* hint;
    };
    const Case cases[] = {
        {Command{"InstallPackage"}, "Install Package", "Package name or URL, e.g. threading"},
        {Command{"UpdatePackage"}, "Update Package", "Package name, or leave empty to update all"},
        {Command{"RemovePackage"}, "Remove Package", "Package name"},
    };
    App& app = start();
    app.docs.documents.clear();
    for (const Case& c : cases) {
        execute_command(app, c.command);
        const TextPrompt* prompt = app.modal.get<TextPrompt>();
        ASSERT_TRUE(prompt) << c.title;
        EXPECT_EQ(prompt->title, c.title);
        EXPECT_EQ(prompt->hint, c.hint);
        EXPECT_TRUE(prompt->text.empty());
        EXPECT_TRUE(prompt->focus_request);
        // A prompt without this callback could be shown but would have nothing to do once
        // confirmed; what the callbacks do is tested in PackagePromptAnswers.
        EXPECT_TRUE(prompt->on_ok);
    }
}

// The output is the source path without its last extension. Where there is none to drop, "-exe" is
// added so that the output differs from the source: "script" becomes "script-exe", and ".hidden"
// counts as a name without an extension. "a.b.rkt" loses just ".rkt" and gives "a.b".
TEST_F(RacketCommands, CreateExecutableArguments) {
    struct Case {
        const char* source;
        const char* output;
    };
    const Case cases[] = {
        {"/w/prog.rkt", "/w/prog"},
        {"/w/script", "/w/script-exe"},
        {"/w/.hidden", "/w/.hidden-exe"},
        {"/w/a.b.rkt", "/w/a.b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(create_executable_args(c.source), (std::vector<std::string>{"exe", "-o", c.output, c.source}))
            << c.source;
}

// The source name holds a quote, a semicolon and spaces. Passed on as one argument it is an
// ordinary name; pasted into a shell line it would split and run "touch x.rkt" or the like.
TEST_F(RacketCommands, CreateExecutableRunsRacoBesideRacketWithThePathAsOneArgument) {
    // A raco along PATH that must lose to the one beside racket.
    const fs::path other = backends_.dir.path / "other";
    fs::create_directories(other);
    make_executable(other / "raco");
    // PATH now leads to nothing but the other raco, so the expected program below can only come
    // from the folder of racket_path. The old value returns when the test ends.
    test::ScopedEnv path("PATH", other.string());
    const fs::path source = file("a'; touch x.rkt", "#lang racket\n");
    App& app = start({source});
    app.racket.racket_path = backends_.dir.path / "bin" / "racket";
    execute_command(app, Command{"CreateExecutable"});
    ASSERT_EQ(app.terminals.size(), 1u) << (toasts().empty() ? "" : texts_[0]);
    const terminal::PtyOptions& run = last_terminal(app);
    EXPECT_EQ(run.working_directory, source.parent_path());
    // Only ".rkt" is dropped; the quote, the semicolon and the spaces remain in the output name.
    const fs::path output = source.parent_path() / "a'; touch x";
    EXPECT_EQ(run.program, (terminal::PtyProgram{(backends_.dir.path / "bin" / "raco").string(),
                                                 {"exe", "-o", output.string(), source.string()}}));
    // Looks for a stray file both beside the source and in the test's own directory, the two
    // places where a split command could have left one.
    EXPECT_FALSE(fs::exists(source.parent_path() / "x"));
    EXPECT_FALSE(fs::exists("x"));

    // Without a raco beside racket, the plain name along PATH.
    app.racket.racket_path = backends_.dir.path / "racket";
    // The first terminal was not started, so no executable exists at the output yet and this
    // second command goes ahead without a question. The plain name passes the check before the
    // terminal opens because the other folder on PATH holds a raco.
    execute_command(app, Command{"CreateExecutable"});
    ASSERT_EQ(app.terminals.size(), 2u);
    EXPECT_EQ(last_terminal(app).program->program, "raco");

    // The new untitled document becomes the active one. It has no path to build from, so the
    // command ends in the notice and the number of terminals stays at two.
    execute_command(app, Command{"NewFile"});
    execute_command(app, Command{"CreateExecutable"});
    EXPECT_EQ(toasts().back(), "Save the file first");
    EXPECT_EQ(app.terminals.size(), 2u);
}

// An existing file at the output is replaced only when the user says so,
// and only the saved text is built: edits not saved are told as an
// untitled document is, also when they come while the question is open.
TEST_F(RacketCommands, CreateExecutableAsksBeforeReplacingAndBuildsOnlyASavedText) {
    const fs::path source = file("notes.rkt", "#lang racket\n");
    // "notes" is exactly the output path for "notes.rkt", so the command meets an existing file
    // that has nothing to do with Racket.
    test::write_all(source.parent_path() / "notes", "my notes: do not lose\n");
    App& app = start({source});
    app.racket.racket_path = backends_.dir.path / "bin" / "racket";
    execute_command(app, Command{"CreateExecutable"});
    const ReplaceFileModal* asked = app.modal.get<ReplaceFileModal>();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->path, source.parent_path() / "notes");
    // The texts are made from the modal's value and not stored in it, so the test asks for them as
    // the dialog would when it is drawn.
    const std::optional<ConfirmationTexts> texts = confirmation_texts(app, app.modal.value);
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->title, "Replace \u201cnotes\u201d?");
    EXPECT_EQ(texts->save, "Replace");
    EXPECT_TRUE(app.terminals.empty());
    // A copy, because the modal is cleared further down and the pointer would then refer to a
    // value that is gone. The callback is called on this copy twice, each time standing for a
    // press of Replace.
    const ReplaceFileModal kept = *asked;

    // Edited while asked: Replace then builds nothing.
    app.active_document()->definitions.buffer.insert_at_selections(";", editor::EditKind::Typing);
    // The document was saved when the question came up but is modified now. The callback looks at
    // the document again when it runs, so it gives the same notice as for an untitled document.
    kept.on_replace(app);
    EXPECT_TRUE(app.terminals.empty());
    EXPECT_EQ(toasts().back(), "Save the file first");
    // A second command on the edited text asks nothing.
    app.modal = {};
    // The unsaved edit is noticed before the existing output is, so no question appears although
    // "notes" is still there.
    execute_command(app, Command{"CreateExecutable"});
    EXPECT_FALSE(app.modal.is_open());
    EXPECT_TRUE(app.terminals.empty());

    // Undoing the one edit brings the buffer back to its saved text, so the document counts as
    // unmodified and the same callback now builds.
    app.active_document()->definitions.buffer.undo();
    ASSERT_FALSE(app.active_document()->modified());
    kept.on_replace(app);
    ASSERT_EQ(app.terminals.size(), 1u);
    EXPECT_EQ(last_terminal(app).program->args,
              (std::vector<std::string>{"exe", "-o", (source.parent_path() / "notes").string(), source.string()}));
    // The old file is still there after the answer: the app itself does not delete it, and the
    // raco that would replace it was not started.
    EXPECT_EQ(test::read_file(source.parent_path() / "notes"), "my notes: do not lose\n");
}

// A folder where the executable would go is not replaced (raco would fail
// deleting it): the command says so and builds nothing. A link there is
// named as one in the question.
TEST_F(RacketCommands, CreateExecutableBesideAFolderOfItsNameBuildsNothing) {
    const fs::path source = file("tool.rkt", "#lang racket\n");
    const fs::path output = source.parent_path() / "tool";
    // The inner folder gives the output folder some content, so the last check can show that
    // nothing in it was touched.
    fs::create_directories(output / "inside");
    App& app = start({source});
    app.racket.racket_path = backends_.dir.path / "bin" / "racket";
    execute_command(app, Command{"CreateExecutable"});
    // The refusal comes as a toast, not as a question, because there is no answer that would make
    // the build possible.
    EXPECT_FALSE(app.modal.is_open());
    EXPECT_TRUE(app.terminals.empty());
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(),
              "Create Executable: a folder named \u201ctool\u201d is where the executable would go; move or rename "
              "the folder first");
    EXPECT_TRUE(fs::is_directory(output / "inside"));

    // A folder that came while the question was open is not replaced either.
    fs::remove_all(output);
    // The link's target "elsewhere" does not exist. A check that followed the link would find
    // nothing and build at once, so the question appearing shows that the link itself is looked
    // at.
    fs::create_symlink(source.parent_path() / "elsewhere", output);
    execute_command(app, Command{"CreateExecutable"});
    const ReplaceFileModal* asked = app.modal.get<ReplaceFileModal>();
    ASSERT_TRUE(asked);
    const std::optional<ConfirmationTexts> texts = confirmation_texts(app, app.modal.value);
    ASSERT_TRUE(texts);
    ASSERT_FALSE(texts->lines.empty());
    EXPECT_TRUE(texts->lines[0].starts_with("A link named \u201ctool\u201d already exists")) << texts->lines[0];
    // Copied before the modal is cleared, so that the answer can still be given after the output
    // has changed.
    const ReplaceFileModal kept = *asked;
    app.modal = {};
    // Removes the link, not what it points to. A folder then takes its place, so the path holds
    // something different from what the question was about.
    fs::remove(output);
    fs::create_directories(output);
    // The callback checks the output again when it runs, and so gives the folder message a second
    // time instead of making a terminal.
    kept.on_replace(app);
    EXPECT_TRUE(app.terminals.empty());
    EXPECT_TRUE(toasts().back().starts_with("Create Executable: a folder named")) << toasts().back();
}

// The lookup goes through the list in order and takes the first regular program it can execute.
// Here "a" has a folder named "tool", "b" has a file without the execute bit and "c" has the real
// one, so the first two are passed over.
TEST_F(RacketCommands, ProgramsAreCheckedBeforeATerminalOpens) {
    const fs::path a = backends_.dir.path / "a", b = backends_.dir.path / "b", c = backends_.dir.path / "c";
    fs::create_directories(a / "tool");  // a folder of that name
    fs::create_directories(b);
    fs::create_directories(c);
    test::write_all(b / "tool", "not executable");
    make_executable(c / "tool");
    const std::string list = a.string() + ":" + b.string() + ":" + c.string();
    EXPECT_EQ(resolve_terminal_program("tool", list), c / "tool");
    // Without any list a plain name cannot be found, and the error carries the name as it was
    // given.
    EXPECT_EQ(resolve_terminal_program("tool", std::nullopt), std::unexpected(std::string("program not found: tool")));
    // A name with a path in it is tested as it stands and not searched for: "c" is on the list
    // with a good "tool", yet the path into "b" still fails.
    EXPECT_EQ(resolve_terminal_program((b / "tool").string(), list),
              std::unexpected("program not found: " + (b / "tool").string()));
    // For the same reason a full path needs no list at all.
    EXPECT_EQ(resolve_terminal_program((c / "tool").string(), std::nullopt), c / "tool");

    App& app = start();
    {
        // The inner block limits how long PATH is unset, so the variable is back before the checks
        // below run. As racket_path was not set in this test, raco is looked up by its plain name.
        test::ScopedEnv path("PATH", std::nullopt);
        run_raco_pkg(app, "show", {"--all"});
    }
    EXPECT_EQ(toasts().back(), "Could not run raco: program not found: raco");
    EXPECT_EQ(app.toasts.toasts.back().kind, ToastKind::Failure);
    // The lookup fails before a terminal is made, so the user gets a message instead of a panel
    // with a dead program.
    EXPECT_TRUE(app.terminals.empty());
}

// Spaces around the answer are dropped before it is judged: "  threading  " gives "threading", and
// three spaces count as empty. An empty answer means --all for an update but does nothing for
// install and remove. Spaces inside are kept, so "x y" stays one argument and is not read as two
// packages.
TEST_F(RacketCommands, PackagePromptAnswers) {
    App& app = start();
    app.racket.racket_path = backends_.dir.path / "bin" / "racket";
    const std::string raco = (backends_.dir.path / "bin" / "raco").string();
    struct Case {
        Command command;  // opens the prompt
        const char* text;
        std::vector<std::string> args;  // empty: no terminal
    };
    const Case cases[] = {
        {Command{"InstallPackage"}, "  threading  ", {"pkg", "install", "--auto", "threading"}},
        {Command{"InstallPackage"}, "   ", {}},
        {Command{"UpdatePackage"}, "", {"pkg", "update", "--all"}},
        {Command{"UpdatePackage"}, " x ", {"pkg", "update", "x"}},
        {Command{"RemovePackage"}, "", {}},
        {Command{"RemovePackage"}, "x y", {"pkg", "remove", "x y"}},
        {Command{"RemovePackage"}, "gui-lib", {"pkg", "remove", "gui-lib"}},
    };
    for (const Case& c : cases) {
        const std::size_t before = app.terminals.size();
        execute_command(app, c.command);
        ASSERT_TRUE(app.modal.is<TextPrompt>()) << c.text;
        // The prompt is copied out before the modal is cleared, then given the typed text and
        // confirmed, which follows the path of a user who types and presses OK.
        TextPrompt asked = *app.modal.get<TextPrompt>();
        app.modal = {};
        asked.text = c.text;
        confirm_prompt(app, asked);
        if (c.args.empty()) {
            // Terminals from earlier cases remain in the list, so the count is compared with the
            // one taken at the start of this round.
            EXPECT_EQ(app.terminals.size(), before) << c.text;
            continue;
        }
        ASSERT_EQ(app.terminals.size(), before + 1) << c.text;
        EXPECT_EQ(last_terminal(app).program, (terminal::PtyProgram{raco, c.args})) << c.text;
    }
}

}  // namespace
}  // namespace vandrel

namespace vandrel {
namespace {

TEST_F(RacketCommands, KillEndsTheProgramAndTheStepperProcess) {
    App& app = start({file("a.rkt", "(define (f x) x)\n(f 1)\n"), file("b.rkt", "#lang racket\n(b)\n")});
    // a.rkt's program paused in both files; b.rkt's own program paused in b.rkt.
    const auto pause_of = [](const Document& owner) {
        // Marks of a paused program carry the id of the document whose program it is. That owner,
        // and not the document the mark lies in, decides what Kill removes.
        Mark m = make_mark(0, 1, MarkKind::PausePos);
        m.owner = owner.doc_id;
        return m;
    };
    // Both documents get a pause mark owned by the first one and an error mark, since a program
    // can pause in a file other than its own.
    for (auto& d : app.docs.documents)
        d->definitions.marked_ranges = {pause_of(*app.docs.documents[0]), make_mark(1, 2, MarkKind::RunError)};
    app.docs.documents[1]->definitions.marked_ranges.push_back(pause_of(*app.docs.documents[1]));
    // Kill works on the active document, so the first one is chosen explicitly and not left to the
    // order of opening.
    app.docs.active_document = 0;
    Document& doc = *app.docs.documents[0];
    // The text has no language line, so the level is what lets the stepper start; a level it does
    // not support is refused.
    doc.language_level = LanguageLevel::Beginner;
    execute_command(app, Command{"Stepper"});
    ASSERT_TRUE(doc_state(app, doc).stepper && doc_state(app, doc).stepper->backend) << (toasts().empty() ? "" : texts_[0]);
    // Taken now because Kill drops the backend, and with it the way to ask for the process id.
    const pid_t stepper = doc_state(app, doc).stepper->backend->pid();
    // Put in by hand since the fake stepper sends nothing back. It shows that Kill ends the
    // process but leaves the steps already received.
    doc_state(app, doc).stepper->steps.emplace_back(StepperEvent::StepError{});

    // Without a run: its pause marks go everywhere and the stepper ends, its
    // steps stay; another program's pause stays.
    execute_command(app, Command{"Kill"});
    // The error mark stays because it describes a finished result and not a program that is still
    // waiting.
    EXPECT_EQ(app.docs.documents[0]->definitions.marked_ranges, (std::vector<Mark>{make_mark(1, 2, MarkKind::RunError)}));
    EXPECT_EQ(app.docs.documents[1]->definitions.marked_ranges,
              (std::vector<Mark>{make_mark(1, 2, MarkKind::RunError), pause_of(*app.docs.documents[1])}));
    EXPECT_FALSE(doc_state(app, doc).stepper->backend);
    EXPECT_EQ(doc_state(app, doc).stepper->steps.size(), 1u);
    // Signal 0 sends nothing and just tests whether the process exists. An ended child that has
    // not been waited for still counts as existing, so this also shows that the stepper was
    // reaped. Waiting is needed because the end does not have to be immediate.
    test::wait_until([&] { return ::kill(stepper, 0) != 0; }, 10s);
    EXPECT_NE(::kill(stepper, 0), 0);
    // Only the stepper was ended, so there is no "Program killed." line; that notice belongs to a
    // run, as the second half shows.
    EXPECT_TRUE(doc_state(app, doc).transcript.empty());

    execute_command(app, Command{"Run"});
    ASSERT_TRUE(doc_state(app, doc).run_session);
    execute_command(app, Command{"Kill"});
    EXPECT_FALSE(doc_state(app, doc).run_session);
    EXPECT_FALSE(doc_state(app, doc).running);
    ASSERT_FALSE(doc_state(app, doc).transcript.empty());
    // Gives null when the last entry is of another kind, so the assertion below must come before
    // the text is read.
    const auto* notice = std::get_if<TranscriptEntry::Notice>(&doc_state(app, doc).transcript.back().entry);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, "Program killed.");
}

// First a level the stepper refuses, then a start that is checked through the request the process
// read, then a second start over the first.
TEST_F(RacketCommands, StepperRequestsAndRefusals) {
    App& app = start({file("a.rkt", "(define (f x) (* x 2))\n(f 3)\n")});
    Document& doc = *app.docs.documents[0];

    doc.language_level = LanguageLevel::R5rs;
    execute_command(app, Command{"Stepper"});
    EXPECT_EQ(toasts().back(),
              "The stepper works with Beginning Student through Intermediate Student with lambda (Choose Language, "
              "Ctrl+L).");
    EXPECT_FALSE(doc_state(app, doc).stepper);

    doc.language_level = LanguageLevel::Beginner;
    // One mark from an earlier stepper and one from a run. Starting the stepper must clear the
    // first kind and leave the second.
    doc.definitions.marked_ranges = {make_mark(0, 1, MarkKind::StepperExpr), make_mark(1, 2, MarkKind::RunError)};
    execute_command(app, Command{"Stepper"});
    ASSERT_TRUE(doc_state(app, doc).stepper && doc_state(app, doc).stepper->backend);
    // Waits until the process has logged its first complete line, which is the start request. The
    // parts are searched for as JSON text, so the newlines of the source appear there as a
    // backslash and an n.
    std::string line = lines(1).back();
    for (const char* part : {"\"level\":\"beginner\"", "\"width\":60", "\"source\":\"(define (f x) (* x 2))\\n(f 3)\\n\""})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    EXPECT_EQ(line.find("The first three lines"), std::string::npos) << line;
    ASSERT_EQ(doc.definitions.marked_ranges.size(), 1u);
    EXPECT_EQ(doc.definitions.marked_ranges[0].kind, MarkKind::RunError);
    EXPECT_TRUE(app.layout.find_panel(PanelKind::Stepper));

    // A second start ends the first process and starts with no steps.
    const pid_t first = doc_state(app, doc).stepper->backend->pid();
    doc_state(app, doc).stepper->steps.emplace_back(StepperEvent::StepError{});
    // The Module level alone does not say whether stepping is possible. Here the language line in
    // the text names a teaching language, so the start is accepted and the request says "module".
    doc.language_level = LanguageLevel::Module;
    doc.definitions.buffer.set_text("#lang htdp/bsl\n(+ 1 2)\n");
    execute_command(app, Command{"Stepper"});
    ASSERT_TRUE(doc_state(app, doc).stepper && doc_state(app, doc).stepper->backend);
    // The step added by hand above belonged to the first process and must not be shown as one of
    // the second.
    EXPECT_TRUE(doc_state(app, doc).stepper->steps.empty());
    EXPECT_NE(doc_state(app, doc).stepper->backend->pid(), first);
    test::wait_until([&] { return ::kill(first, 0) != 0; }, 10s);
    EXPECT_NE(::kill(first, 0), 0);
    // Both processes append to the same log, so the second request is the second line; asking for
    // two lines makes sure that back() is not still the first one.
    line = lines(2).back();
    EXPECT_NE(line.find("\"level\":\"module\""), std::string::npos) << line;
}

TEST_F(RacketCommands, ModuleBrowserAndMacroSteps) {
    App& app = start();
    execute_command(app, Command{"NewFile"});
    // Browsing modules needs a file on disk. For an untitled document the function returns false
    // with a notice and leaves no browser state behind.
    EXPECT_FALSE(start_module_browser(app, app.racket_tools(), app.docs.active_document, false));
    EXPECT_EQ(toasts().back(), "Save the file to browse its modules");
    Document& untitled = *app.docs.active();
    EXPECT_FALSE(doc_state(app, untitled).module_browser);

    // An index left from an earlier expansion. It has to go back to 0, or it would point past the
    // end of the new and still empty list.
    doc_state(app, untitled).macro_step_index = 3;
    execute_command(app, Command{"MacroStepper"});
    // Present but empty, together with the waiting flag, is how a request without an answer
    // differs from no request at all.
    ASSERT_TRUE(doc_state(app, untitled).macro_steps);
    EXPECT_TRUE(doc_state(app, untitled).macro_steps->empty());
    EXPECT_TRUE(doc_state(app, untitled).macro_steps_waiting);
    EXPECT_EQ(doc_state(app, untitled).macro_step_index, 0u);
    EXPECT_TRUE(app.layout.find_panel(PanelKind::Macros));

    open_file(app, file("m.rkt", "(+ 1 2)\n"));
    Document& doc = *app.docs.active();
    doc.language_level = LanguageLevel::Beginner;
    // A browser left from before, holding the error "old". The new request must clear the error
    // and set the loading flag, while the choice to include libraries remains on.
    doc_state(app, doc).module_browser = ModuleBrowserState{std::nullopt, std::string("old"), true, false};
    // Each request raises the counter by one, and answers are matched against it, so an answer to
    // an earlier request can be told apart from the current one.
    const std::uint64_t before = doc_state(app, doc).request_counter;
    execute_command(app, Command{"ModuleBrowser"});
    ASSERT_TRUE(doc_state(app, doc).module_browser);
    EXPECT_TRUE(doc_state(app, doc).module_browser->loading);
    EXPECT_TRUE(doc_state(app, doc).module_browser->include_libs);
    EXPECT_FALSE(doc_state(app, doc).module_browser->error);
    EXPECT_EQ(doc_state(app, doc).request_counter, before + 1);
    EXPECT_TRUE(app.layout.find_panel(PanelKind::Modules));
}

// The same command as above, but with a language server process in place, so that the request
// really leaves the app and can be read from the server's log.
TEST_F(RacketCommands, MacroStepsRequestOnTheWire) {
    const fs::path server_log = backends_.dir.path / "server.log";
    // Written before the server is created, because that is when the script is started.
    test::write_all(backends_.dir.path / "server.rkt", "cat >> '" + server_log.string() + "'\n");
    App& app = start({file("m.rkt", "#lang racket\n(define-syntax-rule (m) 1)\n(m)\n")});
    auto server = LanguageServer::create(backends_.env);
    ASSERT_TRUE(server);
    app.racket.language_server.emplace(std::move(*server));
    Document& doc = *app.docs.active();
    // Sent twice without an answer in between, so two requests are pending at once.
    execute_command(app, Command{"MacroStepper"});
    execute_command(app, Command{"MacroStepper"});
    ASSERT_EQ(app.racket_tools().pending_requests.size(), 2u);
    // Only the latest request's answer counts.
    const auto& last = std::get<PendingRequest::MacroSteps>(app.racket_tools().pending_requests.rbegin()->second.value);
    EXPECT_EQ(last.request, doc_state(app, doc).request_counter);
    EXPECT_EQ(last.doc_id, doc.doc_id);
    std::string line;
    // One complete line is enough, since both requests carry the same width, policy and path
    // field. The predicate stores what it read in line, so the checks below see the text that
    // ended the wait.
    test::wait_until([&] { return (line = test::read_all(server_log)).find('\n') != std::string::npos; }, 10s);
    for (const char* part : {"\"width\":70", "\"policy\":\"standard\"", "\"path\":\""})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
}

TEST_F(RacketCommands, VisualizeStartsAFreshRecordingRun) {
    App& app = start({file("v.rkt", "#lang racket\n(+ 1 2)\n")});
    Document& doc = *app.docs.active();
    // A leftover recording with a changed max_steps. Finding 0 afterwards shows that the command
    // made a new state and did not go on with this one.
    app.visualizers.of(doc.doc_id).emplace().max_steps = 5;
    execute_command(app, Command{"Visualize"});
    ASSERT_TRUE(app.visualizers.find(doc.doc_id));
    EXPECT_EQ(app.visualizers.find(doc.doc_id)->max_steps, 0u);
    ASSERT_TRUE(doc_state(app, doc).run_session) << (toasts().empty() ? "" : texts_[0]);
    // The run has to be started with the recording instrument; an ordinary run would also set
    // run_session and pass the check before this one.
    EXPECT_EQ(doc_state(app, doc).last_instrument, Instrument::Visualize);
    EXPECT_TRUE(app.layout.find_panel(PanelKind::Visualizer));
}

TEST_F(RacketCommands, SearchDocsTakesTheSymbolBeforeTheCaret) {
    App& app = start();
    execute_command(app, Command{"NewFile"});
    editor::Buffer& b = app.docs.active()->definitions.buffer;
    b.set_text("(map f xs)");
    // In "(map f xs)" position 4 lies right after the "p". The symbol is read backwards from there
    // and stops at the parenthesis, which gives "map".
    b.set_selections(editor::SelectionSet::single(CharPos{4}, CharPos{4}));
    execute_command(app, Command{"SearchDocs"});
    EXPECT_EQ(app.racket_tools().docs_panel.query, "map");
    EXPECT_TRUE(app.racket_tools().docs_panel.focus_requested);
}

// Builds a transcript with one entry of each kind a user would save, compares the text made from
// it and then sends the same text through the save dialog.
TEST_F(RacketCommands, SaveInteractions) {
    App& app = start({file("a.rkt", "#lang racket\n")});
    Document& doc = *app.docs.active();
    auto push = [&](TranscriptEntry e) { doc_state(app, doc).transcript.push_back(std::move(e)); };
    push(TranscriptEntry{TranscriptEntry::Banner{"Welcome to Racket 8.7\nLanguage: racket"}});
    push(TranscriptEntry{TranscriptEntry::Input{"(+ 1 2)"}});
    // Ends in two newlines on purpose: the saved text has "3" followed by one, so an entry that
    // already ends its line does not leave a blank one.
    push(TranscriptEntry::output("3\n\n", OutputStream::Out));
    // Text parts are joined as they are and an image is written as "[image]", which gives "(list
    // [image])" on one line.
    push(TranscriptEntry{TranscriptEntry::Rich{{ValuePart{ValuePart::Text{"(list "}}, ValuePart{ValuePart::Image{}},
                                                ValuePart{ValuePart::Text{")"}}}}});
    ErrorReport report;
    report.message = "car: contract violation";
    push(TranscriptEntry{TranscriptEntry::Error{report, false}});
    TestReport tests;
    tests.text = "All 2 tests passed!";
    push(TranscriptEntry{TranscriptEntry::TestSummary{tests}});
    push(TranscriptEntry::notice("Program killed."));
    // The input line gets a "> " in front, as at the prompt, and each entry ends with a newline,
    // including the last.
    const std::string golden =
        "Welcome to Racket 8.7\nLanguage: racket\n> (+ 1 2)\n3\n(list [image])\ncar: contract violation\n"
        "All 2 tests passed!\nProgram killed.\n";
    EXPECT_EQ(interactions_text(doc_state(app, doc).transcript), golden);

    const fs::path target = root_ / "saved.txt";
    // Answers for the fake dialog are queued before the command that uses them. When the queue is
    // empty the dialog acts as if it had been cancelled.
    dialogs_.save_answers.push_back(target);
    execute_command(app, Command{"SaveInteractions"});
    ASSERT_EQ(dialogs_.save_requests.size(), 1u);
    // The suggested name is the document's without its extension, so "a.rkt" gives
    // "a-interactions.txt", in the folder of the document.
    EXPECT_EQ(dialogs_.save_requests[0].file_name, "a-interactions.txt");
    EXPECT_EQ(dialogs_.save_requests[0].folder, doc.file_path->parent_path());
    EXPECT_EQ(test::read_all(target), golden);
    EXPECT_TRUE(app.toasts.toasts.empty());

    // Cancelled: nothing; a folder that is not there: the failure.
    execute_command(app, Command{"SaveInteractions"});
    dialogs_.save_answers.push_back(root_ / "missing" / "x.txt");
    execute_command(app, Command{"SaveInteractions"});
    // One toast after two commands: the cancelled dialog added none and the failed write added
    // this one.
    ASSERT_EQ(app.toasts.toasts.size(), 1u);
    EXPECT_TRUE(app.toasts.toasts[0].text.starts_with("Could not save: ")) << app.toasts.toasts[0].text;
    EXPECT_EQ(app.toasts.toasts[0].kind, ToastKind::Failure);

    execute_command(app, Command{"NewFile"});
    execute_command(app, Command{"SaveInteractions"});
    // The request is recorded although no answer is queued, so the suggestion for an untitled
    // document can be read: a general name and no folder.
    EXPECT_EQ(dialogs_.save_requests.back().file_name, "interactions.txt");
    EXPECT_FALSE(dialogs_.save_requests.back().folder);
    // As with executables, a leading dot does not begin an extension, so the whole name is kept.
    EXPECT_EQ(interactions_file_name(fs::path("/w/.hidden")), ".hidden-interactions.txt");
}

}  // namespace
}  // namespace vandrel

namespace vandrel {
namespace {

// The language line put before the text moves every caret and selection
// on: a caret at the start selected the line, and the next key replaced it.
TEST_F(RacketCommands, ALanguageLinePutBeforeTheTextSelectsNothing) {
    App& app = start();
    execute_command(app, Command{"NewFile"});
    Document& doc = *app.docs.active();
    doc.language_level = LanguageLevel::Beginner;
    editor::Buffer& buffer = doc.definitions.buffer;
    buffer.set_text("(f)\n(g)");
    // A bare caret at the very start and a selection over "(g)", which covers positions 4 to 7.
    // The caret is the case at risk, because the insertion happens exactly where it stands.
    buffer.set_selections(editor::SelectionSet{{editor::Selection{CharPos{0}, CharPos{0}}, editor::Selection{CharPos{4}, CharPos{7}}}, 0});
    apply_language_choice(app, app.racket_tools(), LanguageLevel::Module, teaching_settings_for_level(LanguageLevel::Module));
    ASSERT_EQ(buffer.text(), "#lang racket\n\n(f)\n(g)");
    // "#lang racket" and two newlines are 14 characters, so the caret goes from 0 to 14 and the
    // selection from 4..7 to 18..21.
    EXPECT_EQ(buffer.selections, (std::vector<editor::Selection>{editor::Selection{CharPos{14}, CharPos{14}},
                                                                 editor::Selection{CharPos{18}, CharPos{21}}}));
    // Leaves just the caret, so the typed letter goes in at one place and the result shows plainly
    // that the language line was not replaced.
    buffer.set_selections(editor::SelectionSet::single(CharPos{14}, CharPos{14}));
    buffer.insert_at_selections("x", editor::EditKind::Typing);
    EXPECT_EQ(buffer.text(), "#lang racket\n\nx(f)\n(g)");
}

TEST_F(RacketCommands, LanguageChoiceText) {
    struct Case {
        const char* text;
        LanguageLevel from;
        LanguageLevel to;
        const char* expected;
    };
    // Leaving Module removes the language line and the blank lines after it, while comments before
    // it stay. Going to Module puts the line in front with one blank line, and a newline already
    // at the start serves as that blank line: "\n(f)" and "(f)" give the same result. Between two
    // teaching levels the text is not touched.
    const Case cases[] = {
        {"#lang racket\n\n\n(f)", LanguageLevel::Module, LanguageLevel::Beginner, "(f)"},
        {";; hi\n#lang racket\n\n(f)", LanguageLevel::Module, LanguageLevel::Beginner, ";; hi\n(f)"},
        {"#| a\n#lang x |#\n#lang racket\n(f)", LanguageLevel::Module, LanguageLevel::Beginner, "#| a\n#lang x |#\n(f)"},
        {"#lang racket\n  \n", LanguageLevel::Module, LanguageLevel::Intermediate, ""},
        // A script's "#!/" line is a comment and stays; "#!name" is a #lang line.
        {"#!/usr/bin/env racket\n(f)", LanguageLevel::Module, LanguageLevel::R5rs, "#!/usr/bin/env racket\n(f)"},
        {"#!r6rs\n(f)", LanguageLevel::Module, LanguageLevel::R5rs, "(f)"},
        // Code after the name stays; lone CR line ends end lines.
        {"#lang racket (define x 1)\n(f)", LanguageLevel::Module, LanguageLevel::Beginner, "(define x 1)\n(f)"},
        {"#lang racket\r\r(f)\r(g)\r", LanguageLevel::Module, LanguageLevel::Beginner, "(f)\r(g)\r"},
        {"#lang racket\r\n\r\n(f)", LanguageLevel::Module, LanguageLevel::Beginner, "(f)"},
        // A ; comment runs on past a lone CR, as Racket reads it: no language line there.
        {"; c\r#lang racket\r(f)", LanguageLevel::Module, LanguageLevel::Beginner, "; c\r#lang racket\r(f)"},
        {"; c\n#lang racket\r(f)", LanguageLevel::Module, LanguageLevel::Beginner, "; c\n(f)"},
        {"", LanguageLevel::Beginner, LanguageLevel::Module, "#lang racket\n\n"},
        {"\n(f)", LanguageLevel::Beginner, LanguageLevel::Module, "#lang racket\n\n(f)"},
        {"(f)", LanguageLevel::Beginner, LanguageLevel::Module, "#lang racket\n\n(f)"},
        {"#lang racket/base\n(f)", LanguageLevel::Module, LanguageLevel::Module, "#lang racket/base\n(f)"},
        {"(f)", LanguageLevel::Beginner, LanguageLevel::Advanced, "(f)"},
    };
    App& app = start();
    for (const Case& c : cases) {
        // A new document for each case, so the undo history holds nothing from the case before.
        execute_command(app, Command{"NewFile"});
        Document& doc = *app.docs.active();
        doc.language_level = c.from;
        doc.definitions.buffer.set_text(c.text);
        const CharPos end = doc.definitions.buffer.end_pos();
        // Types a ";" at the end, which gives the history an ordinary step before the switch. The
        // expected text therefore has the ";" added, and an undo that went too far would remove
        // it.
        doc.definitions.buffer.apply_edits({editor::Edit{";", end, end}}, std::nullopt, editor::EditKind::Typing);
        const std::string typed = doc.definitions.buffer.text();
        apply_language_choice(app, app.racket_tools(), c.to, teaching_settings_for_level(c.to));
        EXPECT_EQ(doc.definitions.buffer.text(), c.expected + std::string(";")) << c.text;
        EXPECT_EQ(doc.language_level, c.to);
        EXPECT_TRUE(doc.modified());
        // With the same level there is no step for the switch, so an undo here would take back the
        // typed ";" instead.
        if (c.from == c.to) continue;
        // Every switch is one undo step back to the level and the text as
        // they were, whether it edited the text or not: the typing stays.
        ASSERT_TRUE(doc.definitions.buffer.undo());
        (void)follow_language_history(doc);
        EXPECT_EQ(doc.definitions.buffer.text(), typed) << c.text;
        EXPECT_EQ(doc.language_level, c.from) << c.text;
        // Redo has to bring back the level together with the text, as otherwise a document could
        // end up with a language line and a teaching level at once.
        ASSERT_TRUE(doc.definitions.buffer.redo());
        (void)follow_language_history(doc);
        EXPECT_EQ(doc.definitions.buffer.text(), c.expected + std::string(";")) << c.text;
        EXPECT_EQ(doc.language_level, c.to) << c.text;
    }
}

TEST_F(RacketCommands, LanguageChoiceDropsTheRunAndAsksForACheck) {
    App& app = start({file("a.rkt", "#lang racket\n(+ 1 2)\n")});
    // Automatic checking is off, so the pending check found below comes from the switch itself and
    // not from the editor's own timer.
    app.settings.online_check_syntax = false;
    Document& doc = *app.docs.active();
    execute_command(app, Command{"Run"});
    ASSERT_TRUE(doc_state(app, doc).run_session);
    // Dropping the run must neither clear what it printed nor add a notice, so the number of
    // entries stays the same.
    const std::size_t entries = doc_state(app, doc).transcript.size();
    auto words = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"check-expect"});
    // The word lists are kept by the language's module path. Filling in the entry for Beginner
    // beforehand means the switch finds its list without asking a server.
    app.racket_tools().completions_by_language[LanguageLevel(LanguageLevel::Beginner).module_path("")] = words;
    apply_language_choice(app, app.racket_tools(), LanguageLevel::Beginner, teaching_settings_for_level(LanguageLevel::Beginner));
    EXPECT_FALSE(doc_state(app, doc).run_session);
    EXPECT_FALSE(doc_state(app, doc).running);
    EXPECT_EQ(doc_state(app, doc).transcript.size(), entries);
    EXPECT_TRUE(doc_state(app, doc).check_pending);
    // A due time of 0 lies before any later frame, so the check is not held back by the usual
    // delay after typing.
    EXPECT_EQ(doc_state(app, doc).check_due, 0);
    // The definitions and the interactions input must both get the new list, since each one offers
    // completions on its own.
    EXPECT_EQ(doc.definitions.completion_words, words);
    EXPECT_EQ(doc.interactions_input.completion_words, words);
}

// A level set by any path (undo or redo of a switch, Revert, a reload of a
// file another program changed) takes effect in the next frame as a switch
// does: the program of the other level is dropped and completion offers
// the level's names. (The check it asks for with automatic checking off
// needs a language server: the end-to-end script shows it.)
TEST_F(RacketCommands, ALevelSetByAnyPathTakesEffectInTheNextFrame) {
    const std::string header =
        test::read_all(fs::path(VANDREL_SOURCE_DIR) / "tests/racket/fixtures/lang/beginner_foo.header");
    // Without the fixture's text the file would open without the header that makes it a Beginner
    // document, and the later steps would test nothing.
    ASSERT_FALSE(header.empty());
    const fs::path path = file("foo.rkt", header + "(define x 1)\n");
    App& app = start({path});
    app.settings.online_check_syntax = false;
    Document& doc = *app.docs.active();
    ASSERT_EQ(doc.language_level, LanguageLevel::Beginner);
    const auto words = [](const char* name) {
        return std::make_shared<const std::vector<std::string>>(std::vector<std::string>{name});
    };
    RacketTools& tools = app.racket_tools();
    const auto bsl = words("check-expect");
    const auto racket = words("let-values");
    tools.completions_by_language[LanguageLevel(LanguageLevel::Beginner).module_path("")] = bsl;
    tools.completions_by_language["racket"] = racket;
    // The clock handed to each frame. It is raised by 0.1 every time so that frames do not run at
    // the same moment.
    double t = 0;
    frame(app, t += 0.1);
    // This switch away from the file's own level is the history step that the undo and redo below
    // go through.
    apply_language_choice(app, tools, LanguageLevel::Module, teaching_settings_for_level(LanguageLevel::Module));
    ASSERT_EQ(doc.definitions.completion_words, racket);

    struct Step {
        const char* what;
        std::function<void()> act;
        LanguageLevel level;
        editor_view::CompletionWords words;
    };
    // The order matters, because each step has to change the level the one before left. Undo leads
    // to Beginner and redo back to Module; Revert reads the file, which still has the Beginner
    // header; the reload first writes a "#lang racket" text to disk and so ends in Module.
    const Step steps[] = {
        {"undo", [&] { ASSERT_TRUE(doc.definitions.buffer.undo()); }, LanguageLevel::Beginner, bsl},
        {"redo", [&] { ASSERT_TRUE(doc.definitions.buffer.redo()); }, LanguageLevel::Module, racket},
        {"revert", [&] { execute_command(app, Command{"Revert"}); }, LanguageLevel::Beginner, bsl},
        {"reload",
         [&] {
             test::write_all(path, "#lang racket\n(define x 1)\n");
             DocumentServices services = vandrel::services(app);
             ASSERT_TRUE(reread_document(app.docs, services, doc.doc_id, Refill::Reload));
         },
         LanguageLevel::Module, racket},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A new run for each step, as the step before dropped the last one.
        execute_command(app, Command{"Run"});
        ASSERT_TRUE(doc_state(app, doc).run_session);
        // A frame in which the level has not changed. The run must survive it, which shows that
        // the loss below is due to the step and not to the frame.
        frame(app, t += 0.1);
        ASSERT_TRUE(doc_state(app, doc).run_session);
        // Stopped at a breakpoint and at the memory limit: nothing of that
        // program stays once its level is gone.
        doc_state(app, doc).paused = PausedState{Srcloc{std::nullopt, 1, 0, 0, 1}, {}, {}, std::nullopt};
        // The pause states are set by hand because the fake runner reports nothing.
        doc_state(app, doc).memory_limit_pause = std::pair<std::uint64_t, std::uint64_t>{70, 64};
        doc_state(app, doc).running = true;
        // The pause mark is owned by this document, as one from its own run would be, so it has to
        // disappear with the program.
        Mark pause = make_mark(0, 1, MarkKind::PausePos);
        pause.owner = doc.doc_id;
        doc.definitions.marked_ranges.push_back(pause);
        step.act();
        // The steps themselves change just the text and the level; the effects checked below are
        // applied when this frame notices the new level.
        frame(app, t += 0.1);
        EXPECT_EQ(doc.language_level, step.level);
        EXPECT_FALSE(doc_state(app, doc).run_session);
        EXPECT_FALSE(doc_state(app, doc).paused);
        EXPECT_FALSE(doc_state(app, doc).memory_limit_pause);
        EXPECT_FALSE(doc_state(app, doc).running);
        EXPECT_TRUE(std::ranges::none_of(doc.definitions.marked_ranges,
                                         [](const Mark& m) { return m.kind == MarkKind::PausePos; }));
        // The status line is worked out from the same state, so a pause left anywhere would still
        // show here.
        EXPECT_NE(racket_status_text(app.racket, app.racket_tools(), app.docs, app.themes.theme).text, "Paused");
        EXPECT_EQ(doc.definitions.completion_words, step.words);
        EXPECT_EQ(doc.interactions_input.completion_words, step.words);
    }
}

// Choosing the level and options the document has is no change: no undo
// step, nothing to save, and the program goes on.
TEST_F(RacketCommands, ChoosingTheSameLanguageChangesNothing) {
    App& app = start({file("a.rkt", "#lang racket\n(+ 1 2)\n")});
    for (const LanguageLevel level : {LanguageLevel::Module, LanguageLevel::Beginner}) {
        SCOPED_TRACE(std::string(level.id()));
        Document& doc = *app.docs.active();
        // The first round finds the document at Module already. The second switches to Beginner
        // and saves, so that both rounds start from an unmodified document.
        if (level != doc.language_level) {
            apply_language_choice(app, app.racket_tools(), level, teaching_settings_for_level(level));
            execute_command(app, Command{"Save"});
        }
        ASSERT_FALSE(doc.modified());
        execute_command(app, Command{"Run"});
        ASSERT_TRUE(doc_state(app, doc).run_session);
        // Taken after the switch and the save, so a single further step of any kind would show in
        // the size.
        const std::size_t steps = doc.definitions.buffer.undo_stack.size();
        const std::string text = doc.definitions.buffer.text();
        apply_language_choice(app, app.racket_tools(), doc.language_level, doc.teaching_settings);
        // Level changes take effect in the next frame, so one is run before checking that the
        // program is still there.
        frame(app, 0.1);
        EXPECT_FALSE(doc.modified());
        EXPECT_EQ(doc.definitions.buffer.undo_stack.size(), steps);
        EXPECT_EQ(doc.definitions.buffer.text(), text);
        EXPECT_TRUE(doc_state(app, doc).run_session);
    }
}

// The memory holds what the file on disk is: a choice reaches it when the
// document is saved, and a choice closed unsaved leaves the file's entry.
TEST_F(RacketCommands, LanguageChoiceIsRememberedWhenSaved) {
    // The text has no language line and no header, so the file itself does not tell its level;
    // that is why it has to be remembered elsewhere.
    const fs::path path = file("a.scm", "(display 1)\n");
    App& app = start({path});
    const fs::path memory = lang_memory_path();
    // Tells only that the file has an entry, not which level it holds. The level is checked at the
    // end by opening the file again.
    const auto remembered = [&] { return test::read_all(memory).find(path.string()) != std::string::npos; };
    apply_language_choice(app, app.racket_tools(), LanguageLevel::R5rs, teaching_settings_for_level(LanguageLevel::R5rs));
    EXPECT_FALSE(remembered());
    execute_command(app, Command{"Save"});
    EXPECT_TRUE(remembered());
    // A second choice that is not saved. The entry from the save must remain as it was, with R5rs
    // and not Beginner.
    apply_language_choice(app, app.racket_tools(), LanguageLevel::Beginner, teaching_settings_for_level(LanguageLevel::Beginner));
    EXPECT_TRUE(remembered());
    // Closed with Don't Save: the file opens again as what it is.
    close_document(app.docs, app.docs.active()->doc_id, true);
    EXPECT_TRUE(remembered());
    open_file(app, path);
    ASSERT_TRUE(app.docs.active());
    // R5rs is the saved choice. Beginner here would mean that the choice thrown away with the
    // document had reached the memory.
    EXPECT_EQ(app.docs.active()->language_level, LanguageLevel::R5rs);

    // Deleted so that its absence at the end shows that a choice in an untitled document, which
    // has no path to remember, writes nothing.
    fs::remove(memory);
    execute_command(app, Command{"NewFile"});
    apply_language_choice(app, app.racket_tools(), LanguageLevel::R5rs, teaching_settings_for_level(LanguageLevel::R5rs));
    EXPECT_FALSE(fs::exists(memory));
}

TEST_F(RacketCommands, ChooseLanguageOpensTheDialogWithTheDocumentsChoice) {
    App& app = start();
    execute_command(app, Command{"NewFile"});
    Document& doc = *app.docs.active();
    doc.language_level = LanguageLevel::Intermediate;
    // An option that differs from the default, so that a dialog filled with the level's standard
    // settings would be noticed.
    doc.teaching_settings.tracing = true;
    execute_command(app, Command{"ChooseLanguage"});
    const LanguageDialog* dialog = app.modal.get<LanguageDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->level, LanguageLevel::Intermediate);
    EXPECT_TRUE(dialog->settings.tracing);
    // The dialog keeps settings by level. At the start it knows those of the document's own level
    // and no others.
    ASSERT_EQ(dialog->remembered.size(), 1u);
    EXPECT_EQ(dialog->remembered[0].first, LanguageLevel::Intermediate);
}

TEST_F(RacketCommands, LanguageIcon) {
    struct Case {
        LanguageLevel level;
        const char* text;
        std::string_view glyph;
    };
    std::vector<Case> cases;
    // These levels are teaching languages whatever the text says, so the text is left empty.
    for (auto v : {LanguageLevel::Beginner, LanguageLevel::BeginnerAbbr, LanguageLevel::Intermediate,
                   LanguageLevel::IntermediateLambda, LanguageLevel::Advanced, LanguageLevel::SdpBeginner,
                   LanguageLevel::SdpVanilla, LanguageLevel::SdpAdvanced})
        cases.push_back({v, "", kGlyphTeachingLanguage});
    cases.push_back({LanguageLevel::R5rs, "", kGlyphRacketLanguage});
    cases.push_back({LanguageLevel::PrettyBig, "", kGlyphRacketLanguage});
    // At the Module level the icon follows the language line in the text, which is also found
    // after a comment. A text without such a line gets the Racket icon.
    cases.push_back({LanguageLevel::Module, "#lang htdp/bsl\n", kGlyphTeachingLanguage});
    cases.push_back({LanguageLevel::Module, ";; c\n#lang deinprogramm/sdp/beginner\n", kGlyphTeachingLanguage});
    cases.push_back({LanguageLevel::Module, "#lang racket\n", kGlyphRacketLanguage});
    cases.push_back({LanguageLevel::Module, "(f)\n", kGlyphRacketLanguage});
    App& app = start();
    execute_command(app, Command{"NewFile"});
    Document& doc = *app.docs.active();
    // One document is used for all cases, so the icon must be worked out from the present level
    // and text each time and not kept from the case before.
    for (const Case& c : cases) {
        doc.language_level = c.level;
        doc.definitions.buffer.set_text(c.text);
        EXPECT_EQ(language_icon(doc), c.glyph) << c.level.id() << " " << c.text;
    }
    // Fixes the two code points, since the comparisons above use the constants themselves and
    // would still pass if both values changed.
    EXPECT_EQ(kGlyphTeachingLanguage, "\uE80C");
    EXPECT_EQ(kGlyphRacketLanguage, "\uE86F");
}

}  // namespace
}  // namespace vandrel
