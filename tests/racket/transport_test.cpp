#include "platform/utf8_text.h"
#include "racket/transport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "fake_backends.h"
#include "support/files.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;
using test::fake_fixture;
using test::FakeBackendFolder;
using test::ScopedEnv;
using test::TempDir;
using test::wait_until;
namespace fs = std::filesystem;

// Any JSON value per line; the channel ends with the stderr tail.
struct Line {
    std::string text;
    bool terminated = false;
    friend bool operator==(const Line&, const Line&) = default;
};
struct LineCodec {
    static json::Result<Line> decode(std::string_view line) {
        auto v = json::parse(line);
        if (!v) return std::unexpected(v.error());
        return Line{std::string(line), false};
    }
    static Line terminated(std::string tail) { return Line{std::move(tail), true}; }
};

// The next message; generous, as reading a line of 64 MiB takes a loaded
// machine well over ten seconds.
template <class Msg>
std::optional<Msg> next(Receiver<Msg>& rx, std::chrono::milliseconds timeout = 60s) {
    return rx.receive_for(timeout);
}

// Every message up to and including the final one.
std::vector<Line> collect(Receiver<Line>& rx) {
    std::vector<Line> out;
    while (auto m = next(rx)) {
        out.push_back(*m);
        if (m->terminated) break;
    }
    return out;
}

struct Spawned {
    Receiver<Line> rx;
    Backend backend;
};

Spawned spawn_script(const std::string& fixture, RedrawHandle redraw = {}) {
    auto [tx, rx] = make_channel<Line>();
    auto b = spawn_backend<Line, LineCodec>(backend_command("/bin/sh", fake_fixture(fixture), std::nullopt),
                                            std::move(tx), std::move(redraw));
    if (!b) throw std::runtime_error(b.error().text());
    return {std::move(rx), std::move(*b)};
}

TEST(Framing, CrLfBlankAndMalformedLines) {
    auto redraws = std::make_shared<std::atomic<int>>(0);
    testing::internal::CaptureStderr();
    auto s = spawn_script("lines.sh", [redraws] { ++*redraws; });
    auto lines = collect(s.rx);
    std::string diagnostics = testing::internal::GetCapturedStderr();

    // A line that is not UTF-8 is skipped like a malformed one: the reading
    // goes on, on both streams.
    std::vector<Line> expected{
        {R"({"n":1})"}, {R"({"n":2})"}, {R"({"n":4})"}, {R"({"n":5})"}, {"error after it", true}};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(diagnostics,
              "tolvane: ignoring malformed message from racket (trailing characters at line 1 column 9): "
              "{\"n\":3} word\n"
              "tolvane: ignoring malformed message from racket (expected ident at line 1 column 2): "
              "not json at all\n"
              "tolvane: ignoring malformed message from racket (not UTF-8 text): bad \xff line\n");
    // One per delivered message plus one for the end (asked for just after
    // the final message went out).
    EXPECT_TRUE(wait_until([&] { return redraws->load() == 5; }, 2s)) << redraws->load();
}

// Every report reaches the receiver, but one that reads as the report
// before it wakes nobody: an idle window stays asleep.
TEST(Framing, AMemoryReportThatReadsAsTheLastOneWakesNobody) {
    auto redraws = std::make_shared<std::atomic<int>>(0);
    auto [tx, rx] = make_channel<RunEvent>();
    auto b = spawn_backend(backend_command("/bin/sh", fake_fixture("memory_reports.sh"), std::nullopt), std::move(tx),
                           [redraws] { ++*redraws; });
    ASSERT_TRUE(b) << b.error().text();
    std::vector<std::uint64_t> reports;
    while (auto m = next(rx)) {
        if (const auto* memory = std::get_if<RunEvent::Memory>(&m->event)) reports.push_back(memory->mb);
        if (std::holds_alternative<RunEvent::Terminated>(m->event)) break;
    }
    EXPECT_EQ(reports, (std::vector<std::uint64_t>{13, 14, 1075, 1076, 1100}));
    // The reader thread held the only other copy of the counter.
    ASSERT_TRUE(wait_until([&] { return redraws.use_count() == 1; }, 10s)) << "the reader goes on";
    // 13, 14, "1 GB" and "1.1 GB", and the end.
    EXPECT_EQ(redraws->load(), 5);
}

TEST(Framing, ALineOverTheCapIsDroppedWithOneDiagnostic) {
    testing::internal::CaptureStderr();
    auto s = spawn_script("long_line.sh");
    auto lines = collect(s.rx);
    std::string diagnostics = testing::internal::GetCapturedStderr();
    std::vector<Line> expected{{R"({"n":1})"}, {R"({"n":2})"}, {"last words", true}};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(diagnostics, "tolvane: ignoring a line from racket longer than 67108864 bytes\n");
}

TEST(Framing, MalformedLineDiagnosticKeepsTwoHundredCharacters) {
    std::string line;
    for (int i = 0; i < 300; ++i) line += "é";
    std::string out = malformed_message_line("boom", line);
    std::string prefix = "tolvane: ignoring malformed message from racket (boom): ";
    ASSERT_TRUE(out.starts_with(prefix));
    EXPECT_EQ(out.substr(prefix.size()), line.substr(0, 400));  // 200 two-byte characters
}

TEST(Framing, TrailingWhiteSpaceIsUnicodeAware) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"{} \r", "{}"},
        {"{}\t\u00a0\u3000\u2009", "{}"},
        {"   ", ""},
        {"x\u00e9", "x\u00e9"},  // a non-space multibyte character stays
        {"a\u200b", "a\u200b"},  // zero-width space is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::trim_end(c.in), c.out) << c.in;
}

TEST(StderrTail, KeepsTheLastTwoHundredLines) {
    auto s = spawn_script("stderr250.sh");
    auto lines = collect(s.rx);
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(lines.back().terminated);
    std::string expected;
    for (int i = 51; i <= 250; ++i) expected += (i > 51 ? "\nline " : "line ") + std::to_string(i);
    EXPECT_EQ(lines.back().text, expected);
}

TEST(StderrTail, ChildWithoutStderrEndsWithEmptyText) {
    auto s = spawn_script("exit_now.sh");
    auto lines = collect(s.rx);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Line{"", true}));
}

TEST(Children, RunInTheirOwnProcessGroup) {
    auto s = spawn_script("grandchild.sh");
    EXPECT_EQ(::getpgid(s.backend.pid()), s.backend.pid());
}

TEST(Children, DroppingTheHandleKillsTheWholeGroup) {
    pid_t sleeper = -1;
    {
        auto s = spawn_script("grandchild.sh");
        auto first = next(s.rx);
        ASSERT_TRUE(first && !first->terminated);
        auto v = json::parse(first->text);
        ASSERT_TRUE(v);
        sleeper = static_cast<pid_t>(v->find("pid")->uint_value);
        ASSERT_EQ(::kill(sleeper, 0), 0) << "the sleep should be running";
    }
    // Orphaned and killed, the sleep is gone or at most a zombie left for init.
    EXPECT_TRUE(wait_until([&] { return ::kill(sleeper, 0) != 0 || test::process_state(sleeper) == 'Z'; }, 5s));
}

// The descriptors of this process that name the same pipe as `fd` of `pid`.
std::size_t own_descriptors_like(pid_t pid, int fd) {
    std::error_code ec;
    const fs::path theirs = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
    if (ec) return 0;
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec))
        if (fs::read_symlink(e.path(), ec) == theirs && !ec) ++n;
    return n;
}

// A process that left the group (and the runner's marker, as `env -i
// setsid` does) survives the kill and holds the pipes open; the readers end
// all the same, the channel gets its final message and their descriptors
// are closed.
TEST(Children, AKilledChildsReadersEndWhileAnEscapedProcessHoldsItsPipes) {
    auto s = spawn_script("escaped.sh");
    auto first = next(s.rx);
    ASSERT_TRUE(first && !first->terminated);
    auto v = json::parse(first->text);
    ASSERT_TRUE(v);
    const pid_t escaped = static_cast<pid_t>(v->find("pid")->uint_value);
    struct EndEscaped {
        pid_t pid;
        ~EndEscaped() { ::kill(pid, SIGKILL); }
    } end_escaped{escaped};
    ASSERT_EQ(own_descriptors_like(escaped, 1), 1u);
    ASSERT_EQ(own_descriptors_like(escaped, 2), 1u);

    s.backend.kill();
    auto last = next(s.rx, 30s);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->terminated);
    EXPECT_EQ(::kill(escaped, 0), 0) << "the escaped process should still run";
    EXPECT_TRUE(wait_until(
        [&] { return own_descriptors_like(escaped, 1) == 0 && own_descriptors_like(escaped, 2) == 0; }, 30s));
}

// A shell that left the runner's session and keeps replacing itself with a
// new shell spends part of its life between two programs, when its
// environment reads as empty. What a user relies on is that it is gone once
// the runner is killed, every time.
TEST(Children, KillEndsAMarkedProcessThatKeepsReplacingItself) {
    TempDir dir;
    const fs::path again = dir.path / "again.sh";
    test::write_file(again, "exec /bin/sh \"$0\"\n");
    const fs::path start = dir.path / "start.sh";
    // setsid: out of the runner's group, so only the marker names it.
    test::write_file(start, "setsid /bin/sh \"$1\" &\necho \"{\\\"pid\\\":$!}\"\nwait\n");
    for (int run = 0; run < 50; ++run) {
        auto [tx, rx] = make_channel<Line>();
        BackendCommand command = backend_command("/bin/sh", start, std::nullopt);
        command.args.push_back(again.string());
        command.marker = "VANDREL_TEST_MARK=" + std::to_string(::getpid()) + "." + std::to_string(run);
        command.env.push_back(command.marker);
        auto b = spawn_backend<Line, LineCodec>(command, std::move(tx), {});
        ASSERT_TRUE(b) << b.error().text();
        auto first = next(rx);
        ASSERT_TRUE(first && !first->terminated);
        auto v = json::parse(first->text);
        ASSERT_TRUE(v);
        const auto escaped = static_cast<pid_t>(v->find("pid")->uint_value);
        // Only once it has left the runner's session does the marker alone name it.
        ASSERT_TRUE(wait_until([&] { return ::getsid(escaped) == escaped; }, 10s));
        b->kill();
        // Orphaned and killed, it is gone or at most a zombie left for init;
        // a survivor would still be running long after this wait.
        const bool gone =
            wait_until([&] { return ::kill(escaped, 0) != 0 || test::process_state(escaped) == 'Z'; }, 10s);
        if (!gone) ::kill(escaped, SIGKILL);
        ASSERT_TRUE(gone) << "run " << run << ": the re-executing shell survived kill";
    }
}

TEST(Children, PollingDoesNotReapAndKillReapsOnce) {
    auto s = spawn_script("exit_now.sh");
    ASSERT_TRUE(wait_until([&] { return s.backend.has_exited(); }, 5s));
    pid_t pid = s.backend.pid();
    // Still a zombie: its id (and so its group id) cannot be reused yet.
    EXPECT_EQ(test::process_state(pid), 'Z');
    s.backend.kill();
    EXPECT_TRUE(s.backend.stopped());
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    s.backend.kill();  // a second call does nothing
    EXPECT_TRUE(s.backend.has_exited());
}

TEST(Children, WriteToAnExitedChildIsBrokenPipe) {
    auto s = spawn_script("exit_now.sh");
    ASSERT_TRUE(wait_until([&] { return s.backend.has_exited(); }, 5s));
    auto w = s.backend.write_all("{\"cmd\":\"break\"}\n");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().code, std::make_error_code(std::errc::broken_pipe));
    // The writer neither retries nor stops the child.
    EXPECT_FALSE(s.backend.stopped());

    s.backend.close_stdin();
    auto closed = write_runner_request(s.backend, RunnerCommand{RunnerCommand::Break{}});
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().text(), "stdin closed");
    EXPECT_EQ(closed.error().code, std::make_error_code(std::errc::broken_pipe));
}

TEST(Children, AChildThatStopsReadingNeverBlocksTheWriterAndIsTakenAsHung) {
    auto s = spawn_script("deaf.sh");
    // Lines bigger than the pipe: the writer thread is stuck on the first
    // while the rest wait in the queue; every call returns at once.
    const std::string line = std::string(70000, 'x') + "\n";
    std::optional<IoError> failure;
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < 2 * kMaxQueuedRequests && !failure; ++i) {
        if (auto w = s.backend.write_all(line, i + 1)) ++accepted;
        else failure = w.error();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text(), kNotReadingText);
    EXPECT_EQ(accepted, kMaxQueuedRequests);
    EXPECT_TRUE(s.backend.hung());
    // Its group was killed, so its channel ends with the usual final message.
    auto all = collect(s.rx);
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.back().terminated);
    EXPECT_EQ(s.backend.write_all("{}\n").error().text(), kNotReadingText);
}

// A server request whose document is encoded on the writer thread reaches
// the child as the same line the envelope serialises to; text that cannot
// be sent is refused at once, and nothing of it is written.
TEST(Children, ServerRequestsAreWrittenWholeAndBadTextIsRefusedAtOnce) {
    auto s = spawn_script("echo.sh");
    std::string big = "#lang racket\n(define s \"\\\"é\t\x01\")\n";
    while (big.size() < (std::size_t{3} << 20)) big += "(define (f x) \"long line of text\")\n";
    // A buffer's snapshot is written as the plain request with its text:
    // header in front, images from the whole text, and the rope's text as it
    // was when taken, whatever edits the buffer gets after.
    Rope rope = Rope::from_utf8(big);
    auto snapshot = [&](std::string header, bool images) {
        auto snap = std::make_shared<DocumentSnapshot>();
        snap->header = std::move(header);
        snap->text = rope;
        if (images) snap->images = [](std::string_view text) { return Images{{"n", std::to_string(text.size())}}; };
        return snap;
    };
    const std::string with_header = "(module m racket)\n" + big;
    struct Case {
        const char* name;
        ServerRequest request;
        std::optional<std::string> refused;  // the error text, when it is refused
        std::optional<ServerRequest> same_as = std::nullopt;  // when it is written as another request
    };
    const std::vector<Case> cases = {
        {"large source", ServerRequest{ServerRequest::CheckSyntax{"/tmp/a.rkt", big, 0, {}}}, std::nullopt},
        {"source not UTF-8", ServerRequest{ServerRequest::CheckSyntax{"/tmp/a.rkt", "(a \xff)", 0, {}}},
         "text is not valid UTF-8"},
        {"path not UTF-8", ServerRequest{ServerRequest::CheckSyntax{"/tmp/\xfe.rkt", "(a)", 0, {}}},
         "text is not valid UTF-8"},
        {"written text", ServerRequest{ServerRequest::WxmeWrite{"/tmp/b.rkt", "x\ny", {}}}, std::nullopt},
        {"no document", ServerRequest{ServerRequest::DocsSearch{"map", 5}}, std::nullopt},
        {"snapshot", ServerRequest{ServerRequest::CheckSyntax{"/tmp/a.rkt", "", 18, {}}, snapshot("(module m racket)\n", true)},
         std::nullopt,
         ServerRequest{ServerRequest::CheckSyntax{"/tmp/a.rkt", with_header, 18, {{"n", std::to_string(with_header.size())}}}}},
        {"snapshot without images", ServerRequest{ServerRequest::Bluebox{"/tmp/a.rkt", "", 0, 3, {}}, snapshot("", false)},
         std::nullopt, ServerRequest{ServerRequest::Bluebox{"/tmp/a.rkt", big, 0, 3, {}}}},
        {"snapshot header not UTF-8", ServerRequest{ServerRequest::CheckSyntax{"/tmp/a.rkt", "", 0, {}}, snapshot("\xff", false)},
         "text is not valid UTF-8"},
    };
    std::uint64_t id = 0;
    for (const Case& c : cases) {
        const ServerEnvelope envelope{++id, c.request};
        auto written = write_server_request(s.backend, envelope);
        if (c.refused) {
            ASSERT_FALSE(written) << c.name;
            EXPECT_EQ(written.error().text(), *c.refused) << c.name;
            continue;
        }
        ASSERT_TRUE(written) << c.name << ": " << written.error().text();
        rope.insert(CharPos{0}, U"(edited after sending)");
        std::string want;
        ASSERT_TRUE((ServerEnvelope{id, c.same_as.value_or(c.request)}.serialize(want)));
        auto echoed = next(s.rx);
        ASSERT_TRUE(echoed && !echoed->terminated) << c.name;
        EXPECT_EQ(echoed->text.size(), want.size()) << c.name;
        EXPECT_TRUE(echoed->text == want) << c.name;
    }
}

TEST(Children, AWaitingRequestCanBeWithdrawn) {
    auto s = spawn_script("deaf.sh");
    // More than the pipe holds, so the writer never gets past it.
    const std::string line = std::string(70000, 'x') + "\n";
    ASSERT_TRUE(s.backend.write_all(line));
    ASSERT_TRUE(s.backend.write_all("{\"id\":1}\n", 1));
    ASSERT_TRUE(s.backend.write_all("{\"id\":2}\n", 2));
    EXPECT_TRUE(s.backend.withdraw(1));
    EXPECT_FALSE(s.backend.withdraw(1));
    EXPECT_FALSE(s.backend.withdraw(3));
    EXPECT_EQ(s.backend.queued(), 2u);
}

TEST(Children, UnreadRequestsShowAsAStallUntilTheChildIsGivenUp) {
    auto s = spawn_script("deaf.sh");
    EXPECT_EQ(s.backend.stalled_for().count(), 0);
    ASSERT_TRUE(s.backend.write_all(std::string(70000, 'x') + "\n"));
    ASSERT_TRUE(wait_until([&] { return s.backend.stalled_for() >= 200ms; }, 5s));
    s.backend.give_up();
    EXPECT_TRUE(s.backend.hung());
    auto all = collect(s.rx);
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.back().terminated);
    // A child that reads everything is never stalled once it has.
    auto echo = spawn_script("echo_env.sh");
    ASSERT_TRUE(echo.backend.write_all("{}\n"));
    ASSERT_TRUE(wait_until([&] { return echo.backend.stalled_for().count() == 0; }, 5s));
}

TEST(Children, StartFailureIsReturned) {
    auto [tx, rx] = make_channel<Line>();
    auto b = spawn_backend<Line, LineCodec>(backend_command("/nonexistent/racket", "x.rkt", std::nullopt),
                                            std::move(tx), {});
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().code, std::make_error_code(std::errc::no_such_file_or_directory));
    // Nothing was started, so the channel is closed at once.
    EXPECT_TRUE(rx.closed());
}

TEST(Command, LangIsInheritedOnlyWhenUtf8) {
    struct Case {
        std::optional<std::string> lang;
        std::string expected;
    } cases[] = {
        {std::nullopt, "en_US.UTF-8"},
        {"C", "C"},
        {"de_DE.UTF-8", "de_DE.UTF-8"},
        {"x\xff", "en_US.UTF-8"},
    };
    for (const auto& c : cases) {
        ScopedEnv lang("LANG", c.lang);
        auto cmd = backend_command("/usr/bin/racket", "/p/server.rkt", std::nullopt);
        int count = 0;
        for (const auto& e : cmd.env) {
            if (e.starts_with("LANG=")) {
                ++count;
                EXPECT_EQ(e, "LANG=" + c.expected);
            }
        }
        EXPECT_EQ(count, 1);
        EXPECT_EQ(cmd.args, std::vector<std::string>{"/p/server.rkt"});
    }
}

TEST(Command, ChildSeesLangAndWorkingFolder) {
    TempDir dir;
    ScopedEnv lang("LANG", "x\xff");
    auto [tx, rx] = make_channel<Line>();
    auto b = spawn_backend<Line, LineCodec>(backend_command("/bin/sh", fake_fixture("echo_env.sh"), dir.path),
                                            std::move(tx), {});
    ASSERT_TRUE(b);
    auto first = next(rx);
    ASSERT_TRUE(first);
    auto v = json::parse(first->text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->find("lang")->string_value, "en_US.UTF-8");
    EXPECT_EQ(fs::path(v->find("cwd")->string_value), dir.path);

    // Requests go out one per line and come back through the reader.
    ASSERT_TRUE(write_server_cancel(*b, CancelRequest{"cancel", 42}));
    auto echoed = next(rx);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->text, R"({"cmd":"cancel","id":42})");
}

TEST(Command, MissingWorkingFolderIsInherited) {
    auto cmd = backend_command("/usr/bin/racket", "x.rkt", fs::path("/nonexistent/folder"));
    EXPECT_FALSE(cmd.cwd);
}

TEST(RunnerProcess, EventsThenTerminatedWithStderrTail) {
    FakeBackendFolder fake;
    fake.program("runner.rkt", "runner.sh");
    auto runner = spawn_runner(*fake.env);
    ASSERT_TRUE(runner) << runner.error().text();
    auto first = next(runner->receiver);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->event, RunEvent::Variant(RunEvent::Ready{7}));
    auto last = next(runner->receiver);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->event,
              RunEvent::Variant(RunEvent::Terminated{std::nullopt, "runner warning 1\nrunner warning 2"}));
    // Nothing after the final message.
    EXPECT_FALSE(next(runner->receiver, 100ms));
}

// A runner message too long to read is dropped, and told as an error of the
// run: it may have been the run's error, and the run must not read as clean.
TEST(RunnerProcess, AMessageOverTheCapBecomesAnErrorOfTheRun) {
    FakeBackendFolder fake;
    test::write_all(fake.dir.path / "runner.rkt",
              "head -c 67108865 /dev/zero | tr '\\0' x >&3\nprintf '\\n{\"ev\":\"ready\",\"id\":1}\\n' >&3\n");
    testing::internal::CaptureStderr();
    auto runner = spawn_runner(*fake.env);
    ASSERT_TRUE(runner) << runner.error().text();
    auto first = next(runner->receiver, 60s);
    auto second = next(runner->receiver, 60s);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first && second);
    const auto* cut = std::get_if<ErrorReport>(&first->event);
    ASSERT_TRUE(cut) << first->fmt_debug();
    EXPECT_EQ(cut->kind, ErrorKind::Runtime);
    EXPECT_EQ(cut->message, kDroppedMessageText);
    EXPECT_EQ(second->event, RunEvent::Variant(RunEvent::Ready{1}));
}

TEST(RunnerProcess, ARunnerKilledBySignalSaysWhich) {
    FakeBackendFolder fake;
    test::write_all(fake.dir.path / "runner.rkt", "exec sleep 30\n");
    auto runner = spawn_runner(*fake.env);
    ASSERT_TRUE(runner) << runner.error().text();
    ASSERT_EQ(::kill(runner->backend.pid(), SIGKILL), 0);
    auto last = next(runner->receiver);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->event, RunEvent::Variant(RunEvent::Terminated{std::nullopt, "", SIGKILL}));
}

TEST(StepperProcess, StartsInTheDocumentFolderAndSendsTheStepRequest) {
    FakeBackendFolder fake;
    fake.program("stepper.rkt", "stepper.sh");
    TempDir docs;
    StepperStart start;
    start.step.source = "(+ 1 2)";
    start.step.level = "beginner";
    start.document = docs.path / "prog.rkt";
    auto stepper = start_stepper(*fake.env, start);
    ASSERT_TRUE(stepper) << stepper.error().text();
    auto finished = next(stepper->receiver);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->event, decltype(finished->event)(StepperEvent::Finished{0}));
    auto end = next(stepper->receiver);
    ASSERT_TRUE(end);
    auto* terminated = std::get_if<StepperEvent::Terminated>(&end->event);
    ASSERT_TRUE(terminated);
    StepperRequest::Step sent = start.step;
    sent.path = wire_path(*start.document);
    std::string expected_request = "request ";
    ASSERT_TRUE(StepperRequest{sent}.serialize(expected_request));
    EXPECT_EQ(terminated->stderr, expected_request + "\ncwd " + docs.path.string());
}

TEST(StepperProcess, StartFailureIsReturned) {
    FakeBackendFolder fake;
    fake.env->racket = fake.dir.path / "no-racket-here";
    auto stepper = start_stepper(*fake.env, StepperStart{});
    ASSERT_FALSE(stepper);
    EXPECT_EQ(stepper.error().code, std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace vandrel

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void make_file(const fs::path& p, mode_t mode = 0755) {
    fs::create_directories(p.parent_path());
    test::write_all(p, "#!/bin/sh\n");
    ::chmod(p.c_str(), mode);
}

RacketSearch empty_search() { return RacketSearch{}; }

TEST(FindRacket, ConfiguredPath) {
    TempDir tmp;
    const fs::path home = tmp.path / "home";
    make_file(home / "racket/bin/racket");
    make_file(tmp.path / "usr/bin/racket");
    make_file(tmp.path / "named/my-racket");
    fs::create_directories(tmp.path / "empty");
    RacketSearch search = empty_search();
    search.home = home;
    search.path_entries = {tmp.path / "usr/bin"};

    struct Case {
        std::string configured;
        std::optional<fs::path> expected;
    } cases[] = {
        {"~/racket", home / "racket/bin/racket"},
        {"  " + (tmp.path / "usr/bin/racket").string() + " \t", tmp.path / "usr/bin/racket"},
        {(tmp.path / "named/my-racket").string(), tmp.path / "named/my-racket"},
        // A folder without racket is "not found", whatever PATH holds.
        {(tmp.path / "empty").string(), std::nullopt},
        {(tmp.path / "nothing-here").string(), std::nullopt},
        // Only spaces: no setting, so the search finds the one on PATH.
        {"   ", tmp.path / "usr/bin/racket"},
    };
    for (const auto& c : cases) EXPECT_EQ(find_racket_in(c.configured, search), c.expected) << c.configured;
    EXPECT_EQ(find_racket_in(std::nullopt, search), tmp.path / "usr/bin/racket");
}

TEST(FindRacket, SearchOrderAndDuplicates) {
    TempDir tmp;
    const fs::path a = tmp.path / "a", b = tmp.path / "b";
    fs::create_directories(a);
    make_file(b / "racket", 0644);  // no execute bit: still found
    RacketSearch search = empty_search();
    search.path_entries = {a, b, a.string() + "//"};
    EXPECT_EQ(find_racket_in(std::nullopt, search), b / "racket");

    // search_path_list wants an execute bit.
    std::vector<std::string> names{"racket"};
    EXPECT_EQ(search_path_list(a.string() + ":" + b.string(), names), std::nullopt);
    make_file(a / "racket", 0700);
    EXPECT_EQ(search_path_list(a.string() + ":" + b.string(), names), a / "racket");
    EXPECT_EQ(find_executable_in_dir(b, names), std::nullopt);
}

TEST(FindRacket, NewestInstallationFolderFirst) {
    TempDir tmp;
    const fs::path root = tmp.path / "opt";
    make_file(root / "racket-8.9/bin/racket");
    make_file(root / "racket-8.14/bin/racket");
    make_file(root / "racket/bin/racket");
    make_file(root / "RACKET-9.0/bin/racket");  // only "Racket" and "racket" count
    make_file(root / "Racket v8.15/racket");    // the folder itself is a candidate too
    RacketSearch search = empty_search();
    search.install_roots = {tmp.path / "missing-root", root};
    EXPECT_EQ(find_racket_in(std::nullopt, search), root / "Racket v8.15/racket");
    fs::remove_all(root / "Racket v8.15");
    EXPECT_EQ(find_racket_in(std::nullopt, search), root / "racket-8.14/bin/racket");
    fs::remove_all(root / "racket-8.14");
    fs::remove_all(root / "racket-8.9");
    // A folder without a version comes after the numbered ones.
    EXPECT_EQ(find_racket_in(std::nullopt, search), root / "racket/bin/racket");
}

TEST(FindRacket, VersionKeys) {
    struct Case {
        std::string path;
        std::vector<std::uint32_t> key;
    } cases[] = {
        {"/Applications/Racket 8.14.1", {8, 14, 1}},
        {"/opt/racket-8.9", {8, 9}},
        {"/opt/racket-8.9/", {8, 9}},
        {"/usr/local/racket", {}},
        {"/opt/racket-99999999999.2", {2}},
        {"/opt/racket-4294967295.4294967296", {4294967295u}},
        {"/opt/racket-\xff" "8", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(version_key(c.path), c.key) << c.path;
    EXPECT_GT(version_key("racket-8.14"), version_key("racket-8.9"));
    EXPECT_GT(version_key("racket-8.9"), version_key("racket"));
    EXPECT_GT(version_key("racket-8.9.1"), version_key("racket-8.9"));
}

TEST(FindRacket, RacoBesideRacket) {
    TempDir tmp;
    make_file(tmp.path / "bin/racket");
    EXPECT_EQ(find_raco_in(tmp.path / "bin/racket"), std::nullopt);
    make_file(tmp.path / "bin/raco", 0644);
    EXPECT_EQ(find_raco_in(tmp.path / "bin/racket"), tmp.path / "bin/raco");
}

TEST(FindRacket, DefaultSearchSplitsPath) {
    test::ScopedEnv path("PATH", "/a::/b");
    auto search = default_racket_search();
    EXPECT_EQ(search.path_entries, (std::vector<fs::path>{"/a", "", "/b"}));
    EXPECT_EQ(search.fixed, (std::vector<fs::path>{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/snap/bin"}));
}

}  // namespace
}  // namespace vandrel
