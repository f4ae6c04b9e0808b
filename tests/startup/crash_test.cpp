/*
 * Checks the crash reports from writing to reading: their text, the hook that writes one when an
 * exception escapes, the report of a failed start, and the search for reports not yet seen. Each
 * test that touches the disk first makes a TempConfig, which points VANDREL_CONFIG_DIR at a fresh
 * folder, so reports land under its "crash-reports". What changes process-wide state or ends the
 * process runs in a forked child through run_child; the parent then judges the wait status, the
 * captured stderr and the files left behind. The start-failure tests run in the test process
 * itself, with the message box replaced by record_box.
 */
#include "startup/crash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "startup/renderer.h"
#include "platform/thread.h"

namespace fs = std::filesystem;

// Named: the batched build compiles the start-up tests together, and
// their helpers share names.
namespace crash_cases {

// Holds the environment variable for the length of a test and puts it back afterwards. It must be
// created before run_child, since the child inherits the environment at the fork. The variable
// belongs to the whole process, so two of these must be destroyed in reverse order of creation.
struct TempConfig {
    fs::path path;
    std::optional<std::string> old;
    TempConfig() {
        // mkdtemp writes the chosen name over the X's in place, so it needs a modifiable buffer.
        std::string tmpl = (fs::temp_directory_path() / "vandrel-cr-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
        // Copied into a string, because the pointer from getenv may no longer be valid after the
        // setenv below.
        if (const char* v = std::getenv("VANDREL_CONFIG_DIR")) old = v;
        ::setenv("VANDREL_CONFIG_DIR", path.c_str(), 1);
    }
    ~TempConfig() {
        // A variable that was unset before is unset again, not set to an empty text.
        old ? ::setenv("VANDREL_CONFIG_DIR", old->c_str(), 1) : ::unsetenv("VANDREL_CONFIG_DIR");
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // The folder is only named here, not created; several tests depend on starting without it.
    fs::path reports() const { return path / "crash-reports"; }
};

// A file that cannot be opened reads as empty text, so a failed read shows up in the caller's
// comparison of the contents.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Call it after the file is written, since writing sets the time anew. A failing ASSERT returns
// from this helper only; the calling test is marked as failed but continues.
void set_mtime(const fs::path& p, int64_t seconds, long nanos = 0) {
    struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// A folder that does not exist gives an empty list, because the error_code constructor then yields
// the end iterator. The order of the entries is unspecified, so callers check the size before they
// take the first one.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    return out;
}

// The status is the raw value from waitpid and must be read through WIFEXITED, WEXITSTATUS and the
// like.
struct ChildResult {
    int status = 0;
    std::string stderr_text;
};

// Runs `body` in a forked child with its stderr captured in a file.
template <class F>
ChildResult run_child(const fs::path& scratch, F body) {
    fs::path err = scratch / "child-stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        // The body may end the child with a status of its own. If it returns, _exit ends the child
        // without running destructors, so the child neither removes the parent's TempConfig folder
        // nor goes on with the remaining tests.
        body();
        ::_exit(0);
    }
    ChildResult r;
    ::waitpid(pid, &r.status, 0);
    // Read after waitpid, when the child can write no more. The file is then removed, leaving the
    // scratch folder with just what the child's body produced.
    r.stderr_text = read_file(err);
    fs::remove(err);
    return r;
}

// The expected header as long as neither a renderer nor an adapter has been recorded. Forked
// children start with the same state, so their reports open with it too.
const std::string kHeaderNothingRecorded =
    "Vandrel 1.0.0-beta.11 on linux x86_64 (Racket not found)\nGraphics: not started [Automatic]";

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

TEST(CrashReportText, HeaderLines) {
    // Nothing is recorded in this process.
    EXPECT_EQ(vandrel::crash_report_header(std::nullopt), kHeaderNothingRecorded);
    EXPECT_EQ(vandrel::crash_report_header("8.7"),
              "Vandrel 1.0.0-beta.11 on linux x86_64 (Racket 8.7)\nGraphics: not started [Automatic]");

    TempConfig cfg;
    // Recording happens in the child so that this process stays unrecorded, as the tests comparing
    // with kHeaderNothingRecorded require. A failed EXPECT in the child would not reach the
    // parent's result, so the comparison travels back as the exit status.
    ChildResult r = run_child(cfg.path, [] {
        vandrel::set_renderer_of_this_run(vandrel::Renderer::Opengl);
        vandrel::record_adapter_description({"llvmpipe (LLVM 15.0.6, 256 bits)", vandrel::GraphicsApi::OpenGl,
                                             vandrel::DeviceKind::Cpu});
        bool ok = vandrel::crash_report_header(std::nullopt) ==
                  "Vandrel 1.0.0-beta.11 on linux x86_64 (Racket not found)\n"
                  "Graphics: llvmpipe (LLVM 15.0.6, 256 bits) through OpenGL (CPU) [OpenGL]";
        ::_exit(ok ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
}

TEST(CrashReportText, PanicAndStartFailureLayouts) {
    // The two layouts differ in more than the message: a start failure has no thread line and no
    // backtrace.
    EXPECT_EQ(vandrel::panic_report_text("H1\nH2", 1700000000, "updates", "std::runtime_error: x", "0: a\n1: b"),
              "H1\nH2\nTime: 1700000000 (Unix)\nThread: updates\n\nstd::runtime_error: x\n\nBacktrace:\n0: a\n1: b\n");
    EXPECT_EQ(vandrel::start_failure_report_text("H1\nH2", 42, "no graphics adapter found"),
              "H1\nH2\nTime: 42 (Unix)\n\nCould not start: no graphics adapter found\n");
}

// ---------------------------------------------------------------------------
// The hook, in child processes
// ---------------------------------------------------------------------------

TEST(CrashHook, ThrowInTheUpdatesThreadWritesAReportAndTheProcessGoesOn) {
    TempConfig cfg;
    ChildResult r = run_child(cfg.path, [&] {
        vandrel::install_crash_hook();
        // The exception ends just this thread: join returns, and the marker file and status 7
        // prove that the process went on. Status 7 also tells this path from the 0 that run_child
        // gives when a body returns.
        vandrel::spawn_thread("updates", [] { throw std::runtime_error("feed unreachable"); }).join();
        write_file(cfg.path / "still-running", "yes");
        ::_exit(7);
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 7);
    EXPECT_TRUE(fs::exists(cfg.path / "still-running"));

    std::vector<fs::path> reports = files_in(cfg.reports());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(vandrel::is_crash_report_name(reports[0].filename().string()));
    std::string text = read_file(reports[0]);
    EXPECT_TRUE(text.starts_with(kHeaderNothingRecorded + "\nTime: ")) << text;
    EXPECT_NE(text.find(" (Unix)\nThread: updates\n\nstd::runtime_error: feed unreachable\n\nBacktrace:\n0: "),
              std::string::npos)
        << text;
    // Cuts the time out of the file name: "crash-1700000000.txt" loses its first six and last four
    // characters and leaves "1700000000", which must equal the time written in the report.
    std::string stamp = reports[0].filename().string().substr(6);
    stamp.resize(stamp.size() - 4);  // "crash-{t}.txt"
    EXPECT_NE(text.find("Time: " + stamp + " (Unix)"), std::string::npos);
    // The previous handler still prints the failure.
    EXPECT_NE(r.stderr_text.find("feed unreachable"), std::string::npos) << r.stderr_text;
}

// Kept out of line so that the throw happens in a stack frame of its own and not inside the
// calling lambda.
[[gnu::noinline]] void fail_in_frame() { throw std::logic_error("bad state in frame"); }

TEST(CrashHook, ThrowOnTheMainThreadWritesAReportAndEndsTheProcess) {
    TempConfig cfg;
    ChildResult r = run_child(cfg.path, [&] {
        vandrel::install_crash_hook();
        // No handler anywhere above: the exception ends the program, as one
        // escaping main() would.
        []() noexcept { fail_in_frame(); }();
        // Reached only if the process outlived the exception. Leaving a noexcept function by an
        // exception calls std::terminate, so the file must not exist afterwards.
        write_file(cfg.path / "still-running", "yes");
    });
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(WTERMSIG(r.status), SIGABRT);
    EXPECT_FALSE(fs::exists(cfg.path / "still-running"));
    std::vector<fs::path> reports = files_in(cfg.reports());
    ASSERT_EQ(reports.size(), 1u);
    std::string text = read_file(reports[0]);
    EXPECT_NE(text.find("\nThread: main\n\nstd::logic_error: bad state in frame\n\nBacktrace:\n0: "), std::string::npos)
        << text;
    // These words come from the standard library's own terminate handler, so the hook must pass
    // control on to it after writing its report.
    EXPECT_NE(r.stderr_text.find("terminate called"), std::string::npos) << r.stderr_text;
}

TEST(CrashHook, UnnamedThreadEndingTheProgramIsNamedUnnamed) {
    TempConfig cfg;
    ChildResult r = run_child(cfg.path, [] {
        vandrel::install_crash_hook();
        // A plain std::thread has nothing that catches the exception, unlike spawn_thread above,
        // so std::terminate ends the whole process and join does not return. The thread was given
        // no name, and the report says "unnamed".
        std::thread([] { throw std::runtime_error("outside spawn_thread"); }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(r.status));
    std::vector<fs::path> reports = files_in(cfg.reports());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(read_file(reports[0]).find("\nThread: unnamed\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Start-failure report
// ---------------------------------------------------------------------------

std::string g_title, g_text;
// The message box hook is given a function's address, so the record lives in globals. They outlast
// a test, and each user sets the counter back to 0 first.
int g_boxes = 0;
void record_box(std::string_view title, std::string_view text) {
    g_title = title;
    g_text = text;
    ++g_boxes;
}

TEST(StartFailure, ReportStderrLineAndMessageBox) {
    TempConfig cfg;
    vandrel::MessageBoxFn previous = vandrel::set_crash_message_box(&record_box);
    g_boxes = 0;
    testing::internal::CaptureStderr();
    fs::path path = vandrel::write_crash_report("no graphics adapter found");
    std::string err = testing::internal::GetCapturedStderr();
    // Put back before the checks, so that a failing one cannot leave record_box installed for
    // later tests.
    vandrel::set_crash_message_box(previous);

    EXPECT_EQ(path.parent_path(), cfg.reports());
    std::string text = read_file(path);
    EXPECT_TRUE(text.starts_with(kHeaderNothingRecorded + "\nTime: ")) << text;
    EXPECT_TRUE(text.ends_with(" (Unix)\n\nCould not start: no graphics adapter found\n")) << text;
    EXPECT_EQ(err, "Vandrel could not start: no graphics adapter found\n");
    EXPECT_EQ(g_boxes, 1);
    EXPECT_EQ(g_title, "Vandrel could not start");
    EXPECT_EQ(g_text, "no graphics adapter found\n\nThis was saved to " + path.string() + ". Please send it to us.");
}

TEST(StartFailure, UnwritableFolderStillNamesThePath) {
    TempConfig cfg;
    // A plain file of that name keeps the folder from being created whatever rights the user has;
    // taking away write permission would not stop root.
    write_file(cfg.reports(), "a file where the folder should be");
    vandrel::MessageBoxFn previous = vandrel::set_crash_message_box(&record_box);
    g_boxes = 0;
    testing::internal::CaptureStderr();
    fs::path path = vandrel::write_crash_report("boom");
    // Ends the capture; the text itself is not of interest here.
    testing::internal::GetCapturedStderr();
    vandrel::set_crash_message_box(previous);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(g_boxes, 1);
    EXPECT_NE(g_text.find("This was saved to " + path.string()), std::string::npos);
}

// ---------------------------------------------------------------------------
// Finding reports, seen and unseen
// ---------------------------------------------------------------------------

TEST(CrashReports, WhichNamesCount) {
    struct Case {
        const char* name;
        bool report;
    };
    // What counts is the exact, case-sensitive prefix "crash-". Neither a time nor ".txt" has to
    // follow, so "crash-" alone is a report while "crash" is not.
    const Case cases[] = {{"crash-1700000000.txt", true}, {"crash-", true},     {"crash-x", true},
                          {"crash", false},               {"crashx.txt", false}, {".seen", false},
                          {"Crash-1.txt", false},         {"", false},           {"my-crash-1.txt", false}};
    for (const Case& c : cases) EXPECT_EQ(vandrel::is_crash_report_name(c.name), c.report) << c.name;
}

TEST(CrashReports, LatestIsTheNewestByTimeThenPath) {
    TempConfig cfg;
    EXPECT_FALSE(vandrel::latest_crash_report(cfg.reports()));  // no folder
    fs::create_directories(cfg.reports());
    EXPECT_FALSE(vandrel::latest_crash_report(cfg.reports()));  // empty folder

    // Each entry tests one rule. "crash-100.txt" loses by two nanoseconds, "crash-300.txt" has the
    // greatest name but is older, and "crashx" is the newest of these yet no report.
    // "crash-200.txt" and "crash-" tie at 1000 s and 7 ns.
    for (auto [name, secs, ns] : {std::tuple{"crash-100.txt", 1000, 5}, std::tuple{"crash-200.txt", 1000, 7},
                                  std::tuple{"crash-300.txt", 900, 0}, std::tuple{"crashx", 5000, 0},
                                  std::tuple{"crash-", 1000, 7}}) {
        write_file(cfg.reports() / name, name);
        set_mtime(cfg.reports() / name, secs, ns);
    }
    write_file(cfg.reports() / ".seen", "");
    set_mtime(cfg.reports() / ".seen", 9000);
    auto latest = vandrel::latest_crash_report(cfg.reports());
    ASSERT_TRUE(latest);
    // Same time as "crash-": the greater path wins.
    EXPECT_EQ(latest->path, cfg.reports() / "crash-200.txt");
    EXPECT_EQ(latest->modified, (vandrel::ReportTime{1000, 7}));
}

TEST(CrashReports, UnseenAcrossStartsUntilMarkedAndNewerIsUnseenAgain) {
    TempConfig cfg;
    EXPECT_TRUE(vandrel::unseen_crash_reports().empty());

    fs::create_directories(cfg.reports());
    // The times are set relative to the clock because marking stamps ".seen" with the current
    // time. Gaps of 50 seconds and more keep the outcome independent of how long the test takes.
    int64_t now = static_cast<int64_t>(vandrel::unix_seconds_now());
    write_file(cfg.reports() / "crash-2.txt", "newer");
    set_mtime(cfg.reports() / "crash-2.txt", now - 50);
    write_file(cfg.reports() / "crash-1.txt", "older");
    set_mtime(cfg.reports() / "crash-1.txt", now - 100);

    // Older first, although crash-2 was written before crash-1. Asking for the list does not mark
    // anything, so the second call gives the same answer.
    const std::vector<fs::path> both{cfg.reports() / "crash-1.txt", cfg.reports() / "crash-2.txt"};
    EXPECT_EQ(vandrel::unseen_crash_reports(), both);  // first start
    EXPECT_EQ(vandrel::unseen_crash_reports(), both);  // second start: still unseen

    vandrel::mark_crash_reports_seen();
    EXPECT_TRUE(fs::exists(cfg.reports() / ".seen"));
    EXPECT_TRUE(vandrel::unseen_crash_reports().empty());
    // Report a Problem again without a new failure copies the same report.
    EXPECT_NE(vandrel::problem_report_text(std::nullopt).find("newer"), std::string::npos);

    write_file(cfg.reports() / "crash-3.txt", "newest");
    set_mtime(cfg.reports() / "crash-3.txt", now + 100);
    EXPECT_EQ(vandrel::unseen_crash_reports(), std::vector<fs::path>{cfg.reports() / "crash-3.txt"});

    // Marking again moves the seen time forward even though ".seen" was already empty.
    set_mtime(cfg.reports() / ".seen", now - 75);
    // With ".seen" at now - 75, crash-1 (now - 100) is older and stays seen, while crash-2 (now -
    // 50) and crash-3 (now + 100) are newer. Marking moves the time to about now, which covers
    // crash-2 but not crash-3.
    EXPECT_EQ(vandrel::unseen_crash_reports().size(), 2u);  // crash-2 and crash-3
    vandrel::mark_crash_reports_seen();
    EXPECT_EQ(vandrel::unseen_crash_reports(), std::vector<fs::path>{cfg.reports() / "crash-3.txt"});
}

TEST(CrashReports, ProblemReportText) {
    TempConfig cfg;
    const std::string head = "Vandrel 1.0.0-beta.11 on linux x86_64 (Racket 8.7)\nGraphics: not started [Automatic]";
    EXPECT_EQ(vandrel::problem_report_text("8.7"), head + "\n\nWhat happened (please describe):\n\n\n");
    EXPECT_EQ(vandrel::problem_report_text(std::nullopt),
              kHeaderNothingRecorded + "\n\nWhat happened (please describe):\n\n\n");

    fs::create_directories(cfg.reports());
    write_file(cfg.reports() / "crash-5.txt", "report body\n");
    fs::path p = cfg.reports() / "crash-5.txt";
    EXPECT_EQ(vandrel::problem_report_text("8.7"), head + "\n\nWhat happened (please describe):\n\n\nLatest crash report (" +
                                                       p.string() + "):\nreport body\n");

    // The byte FF cannot occur in UTF-8, so the body is left out, but the line with the path still
    // tells the reader where the report is.
    write_file(p, "bad \xFF bytes");  // not UTF-8: only the heading
    EXPECT_EQ(vandrel::problem_report_text("8.7"),
              head + "\n\nWhat happened (please describe):\n\n\nLatest crash report (" + p.string() + "):\n");
}

}  // namespace crash_cases
