/*
 * Checks the two ways a file dialog is shown: as a zenity command line and as a desktop portal
 * call over D-Bus. The first tests compare the builders and parsers with exact values. The
 * fixtures then run the system dialogs against fakes, a shell script named zenity and a Python
 * portal on a private bus. Each fake leaves a log in the test's temporary directory, which shows
 * who was asked and with what. Environment and processes must be ready before make_system_dialogs
 * is called.
 */
#include "support/scoped_env.h"
#include "platform/dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/fake_dialogs.h"
#include "support/wait.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// The filter without patterns tells the two back ends apart: the zenity arguments leave it out,
// while the portal options keep it with an empty list.
const std::vector<FileFilter> kRacket = {FileFilter{"Racket", {"rkt", "scm"}}, FileFilter{"Empty", {}}};

TEST(ZenityArgv, EachDialogKind) {
    OpenFilesRequest open{"Open File", kRacket, fs::path("/home/u/proj"), true};
    // The folder gains a trailing slash, so /home/u/proj becomes /home/u/proj/ and is taken as the
    // place to start in rather than as a file to select.
    EXPECT_EQ(zenity_open_argv(open),
              (Argv{"zenity", "--file-selection", "--title=Open File", "--multiple", "--separator=\n",
                    "--filename=/home/u/proj/", "--file-filter=Racket | *.rkt *.scm"}));
    open.multiple = false;
    open.folder.reset();
    EXPECT_EQ(zenity_open_argv(open),
              (Argv{"zenity", "--file-selection", "--title=Open File", "--file-filter=Racket | *.rkt *.scm"}));

    // "*" is every file, not only files with an extension.
    open.filters = {FileFilter{"All files", {"*"}}};
    EXPECT_EQ(zenity_open_argv(open).back(), "--file-filter=All files | *");

    // A folder that already ends in a slash does not get a second one.
    EXPECT_EQ(zenity_folder_argv(PickFolderRequest{"Open Folder", fs::path("/srv/")}),
              (Argv{"zenity", "--file-selection", "--directory", "--title=Open Folder", "--filename=/srv/"}));

    SaveFileRequest save{"Save As", kRacket, fs::path("/p"), "a.rkt"};
    EXPECT_EQ(zenity_save_argv(save),
              (Argv{"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Save As",
                    "--filename=/p/a.rkt", "--file-filter=Racket | *.rkt *.scm"}));
    save.folder.reset();
    // Without a folder the bare name is passed on. Index 5 follows the program name, three
    // switches and the title.
    EXPECT_EQ(zenity_save_argv(save)[5], "--filename=a.rkt");

    // The message is passed with markup turned off, so tags and ampersands reach the user
    // literally and need no escaping.
    EXPECT_EQ(zenity_message_argv("Oops", "<b>x</b> & y"),
              (Argv{"zenity", "--error", "--no-markup", "--title=Oops", "--text=<b>x</b> & y"}));
}

TEST(ZenityArgv, UserTextStaysOneArgument) {
    SaveFileRequest save{"t", {}, fs::path("/tmp/it's; touch x"), "$(rm -rf ~) a.rkt"};
    Argv argv = zenity_save_argv(save);
    // Quotes, semicolons and $( ) stay as they are because the whole name is one argv element; no
    // quoting is added that would end up in the file name.
    EXPECT_EQ(argv.back(), "--filename=/tmp/it's; touch x/$(rm -rf ~) a.rkt");
}

TEST(ZenityOutput, OnePathPerLine) {
    EXPECT_EQ(parse_zenity_paths("/a/b.rkt\n"), std::vector<fs::path>{"/a/b.rkt"});
    // Only a newline separates paths, so spaces and bars belong to the name, and a last line
    // without a newline still counts.
    EXPECT_EQ(parse_zenity_paths("/a b/c|d.rkt\n/e.rkt"), (std::vector<fs::path>{"/a b/c|d.rkt", "/e.rkt"}));
    EXPECT_EQ(parse_zenity_paths("\n\n/x\n\n"), std::vector<fs::path>{"/x"});
    EXPECT_TRUE(parse_zenity_paths("").empty());
}

TEST(PortalCalls, OptionsAsTheFileChooserWantsThem) {
    PortalCall open = portal_open_call(OpenFilesRequest{"Open File", kRacket, fs::path("/home/u"), true}, "t1");
    EXPECT_EQ(open.method, "OpenFile");
    EXPECT_EQ(open.title, "Open File");
    PortalValue::Filters filters{{{"Racket", {{0u, "*.rkt"}, {0u, "*.scm"}}}, {"Empty", {}}}};
    // The folder travels as raw bytes with a closing zero, not as a string, so a path need not be
    // valid UTF-8.
    std::vector<std::uint8_t> folder{'/', 'h', 'o', 'm', 'e', '/', 'u', 0};
    EXPECT_EQ(open.options, (std::vector<std::pair<std::string, PortalValue>>{
                                {"handle_token", {std::string("t1")}},
                                {"modal", {true}},
                                {"multiple", {true}},
                                {"filters", {filters}},
                                {"current_folder", {folder}},
                            }));

    PortalCall dir = portal_folder_call(PickFolderRequest{"Open Folder", std::nullopt}, "t2");
    EXPECT_EQ(dir.method, "OpenFile");
    // A missing folder leaves its option out altogether, and an empty filter list does the same in
    // the save call below.
    EXPECT_EQ(dir.options, (std::vector<std::pair<std::string, PortalValue>>{
                               {"handle_token", {std::string("t2")}}, {"modal", {true}}, {"directory", {true}}}));

    PortalCall save = portal_save_call(SaveFileRequest{"Save As", {}, std::nullopt, "a.rkt"}, "t3");
    EXPECT_EQ(save.method, "SaveFile");
    EXPECT_EQ(save.options, (std::vector<std::pair<std::string, PortalValue>>{
                                {"handle_token", {std::string("t3")}},
                                {"modal", {true}},
                                {"current_name", {std::string("a.rkt")}}}));
}

TEST(PortalCalls, RequestPathAndUris) {
    // The caller's bus name becomes a path element: the leading colon goes and the dot turns into
    // an underscore, so :1.42 gives 1_42.
    EXPECT_EQ(portal_request_path(":1.42", "vandrel7_1"), "/org/freedesktop/portal/desktop/request/1_42/vandrel7_1");
    struct Case {
        const char* uri;
        std::optional<fs::path> path;
    } cases[] = {
        {"file:///home/u/a.rkt", fs::path("/home/u/a.rkt")},
        {"file:///home/u/a%20b%C3%A9.rkt", fs::path("/home/u/a b\xC3\xA9.rkt")},
        {"file://localhost/x", fs::path("/x")},
        {"file:///x%2", std::nullopt},
        {"file:///x%zz", std::nullopt},
        {"file:///x%00y", std::nullopt},
        {"file://otherhost/x", std::nullopt},
        {"https://example.org/x", std::nullopt},
        {"", std::nullopt},
    };
    // Escapes decode byte by byte: %20 is a space, and %C3%A9 gives the two UTF-8 bytes of one
    // letter. A cut-off or non-hex escape, an encoded zero byte, a foreign host or another scheme
    // rejects the whole URI instead of giving a partial path.
    for (const auto& c : cases) EXPECT_EQ(path_from_file_uri(c.uri), c.path) << c.uri;
}

// ---------------------------------------------------------------------------
// The system service with no session bus: zenity (a fake one here)
// ---------------------------------------------------------------------------

class SystemDialogsTest : public ::testing::Test {
protected:
    fs::path dir;
    // Optional so that SetUp can fill them once the directory exists and a derived fixture can
    // replace the bus address later.
    std::optional<test::ScopedEnv> path_env, bus_env, runtime_env;

    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vandrel-h18-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        // With the temporary directory as the whole PATH, an installed zenity cannot be found.
        // Other programs the tests start therefore need absolute paths.
        path_env.emplace("PATH", dir.c_str());
        bus_env.emplace("DBUS_SESSION_BUS_ADDRESS", nullptr);
        // Cleared along with the address because D-Bus clients may also look for a bus socket in
        // the runtime directory.
        runtime_env.emplace("XDG_RUNTIME_DIR", nullptr);
    }
    void TearDown() override {
        runtime_env.reset();
        bus_env.reset();
        path_env.reset();
        fs::remove_all(dir);
    }

    // A zenity that logs its arguments one per line and answers `reply`.
    void fake_zenity(const std::string& reply, int status) {
        fs::path script = dir / "zenity";
        // The reply becomes the format string of the shell's printf, so callers write \\n in C++
        // and the script turns it into a newline. Arguments are appended, so the log grows over
        // several runs, and it does not exist at all until the script has run.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (dir / "args").string()
                              << "'; done\nprintf '" << reply << "'\nexit " << status << "\n";
        ::chmod(script.c_str(), 0755);
    }
    std::string logged() {
        std::ifstream in(dir / "args");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(SystemDialogsTest, FallsBackToZenity) {
    fake_zenity("/chosen/a.rkt\\n/chosen/b.rkt\\n", 0);
    auto dialogs = make_system_dialogs();
    EXPECT_EQ(dialogs->open_files(OpenFilesRequest{"Open", kRacket, std::nullopt, true}),
              (std::vector<fs::path>{"/chosen/a.rkt", "/chosen/b.rkt"}));
    // The script still prints two paths; a request for a single file keeps just the first.
    EXPECT_EQ(dialogs->open_files(OpenFilesRequest{"Open", kRacket, std::nullopt, false}),
              std::vector<fs::path>{"/chosen/a.rkt"});
    EXPECT_EQ(dialogs->save_file(SaveFileRequest{"Save As", kRacket, fs::path("/w"), "x'y.rkt"}),
              fs::path("/chosen/a.rkt"));
    // The log holds the arguments of all three runs, so the test searches for the save run's
    // consecutive lines instead of comparing the whole text.
    EXPECT_NE(logged().find("--save\n--confirm-overwrite\n--title=Save As\n--filename=/w/x'y.rkt\n"),
              std::string::npos)
        << logged();
}

TEST_F(SystemDialogsTest, CancelledOrMissingZenityChoosesNothing) {
    // The script prints a path but exits with 1, so a result here would mean that the exit status
    // was overlooked.
    fake_zenity("/ignored\\n", 1);
    auto dialogs = make_system_dialogs();
    EXPECT_TRUE(dialogs->open_files(OpenFilesRequest{"Open", {}, std::nullopt, false}).empty());
    EXPECT_EQ(dialogs->pick_folder(PickFolderRequest{"Folder", std::nullopt}), std::nullopt);
    fs::remove(dir / "zenity");
    // With the script gone, starting zenity fails, and that gives the same empty result as a
    // cancel.
    EXPECT_EQ(dialogs->save_file(SaveFileRequest{"Save", {}, std::nullopt, "a.rkt"}), std::nullopt);
    dialogs->message_box("Title", "goes to standard error");
}

// ---------------------------------------------------------------------------
// The portal on a private session bus, answered by a small fake
// ---------------------------------------------------------------------------

pid_t start(const Argv& argv) {
    pid_t pid = ::fork();
    // The child leaves through execvp or _exit(127) and so never runs on into the test code.
    // SIGPIPE is reset because an ignored signal stays ignored across exec.
    if (pid == 0) {
        std::vector<char*> c;
        for (const auto& a : argv) c.push_back(const_cast<char*>(a.c_str()));
        c.push_back(nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execvp(c[0], c.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    // Skips processes that were never started or failed to fork. Passing -1 or 0 to kill would
    // signal many processes instead of one.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Waiting reaps the child, so it has really ended when this returns.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

bool wait_for_file(const fs::path& p) {
    return test::wait_until([&] { return fs::exists(p); }, std::chrono::seconds(5));
}

class PortalTest : public SystemDialogsTest {
protected:
    pid_t daemon = -1, portal = -1;

    void start_portal(const std::string& answer) {
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0 ||
            std::system("/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null") != 0)
            GTEST_SKIP() << "needs dbus-daemon and python3-gi";
        std::string address = "unix:path=" + (dir / "bus").string();
        daemon = start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
        // The daemon creates its socket some time after the fork, and the portal needs it to
        // connect.
        ASSERT_TRUE(wait_for_file(dir / "bus"));
        // Set before the portal is forked, because the child inherits this address, and before the
        // dialogs are made.
        bus_env.emplace("DBUS_SESSION_BUS_ADDRESS", address.c_str());
        portal = start({"/usr/bin/python3", std::string(VANDREL_SOURCE_DIR) + "/tests/platform/fixtures/fake_portal.py",
                        (dir / "portal.log").string(), (dir / "ready").string(), answer});
        ASSERT_TRUE(wait_for_file(dir / "ready"));
    }
    void TearDown() override {
        // The portal goes before the bus it uses, and both go before the base class deletes the
        // directory with the socket and logs.
        stop(portal);
        stop(daemon);
        SystemDialogsTest::TearDown();
    }
    std::string portal_log() {
        std::ifstream in(dir / "portal.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(PortalTest, ChosenFilesComeBackAsPaths) {
    // A working zenity is provided on purpose: a wrong fallback would return its path and leave an
    // args file.
    fake_zenity("/from/zenity\\n", 0);
    start_portal("file:///picked/a%20b.rkt,file:///picked/c.rkt");
    auto dialogs = make_system_dialogs();
    EXPECT_EQ(dialogs->open_files(OpenFilesRequest{"Open File", kRacket, fs::path("/home"), true}),
              (std::vector<fs::path>{"/picked/a b.rkt", "/picked/c.rkt"}));
    // The fake gives the same two URIs to every call, so dialogs with a single result take the
    // first.
    EXPECT_EQ(dialogs->save_file(SaveFileRequest{"Save As", kRacket, std::nullopt, "a.rkt"}), fs::path("/picked/a b.rkt"));
    EXPECT_EQ(dialogs->pick_folder(PickFolderRequest{"Open Folder", std::nullopt}), fs::path("/picked/a b.rkt"));
    EXPECT_FALSE(fs::exists(dir / "args")) << "zenity was started";
    std::string log = portal_log();
    EXPECT_NE(log.find("OpenFile 'Open File' [('current_folder', "), std::string::npos) << log;
    EXPECT_NE(log.find("('filters', [('Racket', [(0, '*.rkt'), (0, '*.scm')]), ('Empty', [])])"), std::string::npos) << log;
    EXPECT_NE(log.find("('multiple', True)"), std::string::npos) << log;
    EXPECT_NE(log.find("SaveFile 'Save As' [('current_name', 'a.rkt')"), std::string::npos) << log;
    EXPECT_NE(log.find("('directory', True)"), std::string::npos) << log;
}

TEST_F(PortalTest, CancelInThePortalIsFinal) {
    fake_zenity("/from/zenity\\n", 0);
    start_portal("cancel");
    auto dialogs = make_system_dialogs();
    EXPECT_EQ(dialogs->save_file(SaveFileRequest{"Save As", {}, std::nullopt, "a.rkt"}), std::nullopt);
    // A cancel is the user's answer, not a portal failure, so no second dialog may follow.
    EXPECT_FALSE(fs::exists(dir / "args")) << "zenity was started";
    EXPECT_NE(portal_log().find("SaveFile 'Save As'"), std::string::npos) << portal_log();
}

TEST_F(PortalTest, BusWithoutPortalFallsBackToZenity) {
    fake_zenity("/from/zenity\\n", 0);
    // Were the portal still answering, its cancel would give an empty result, so zenity's path
    // below proves the fallback.
    start_portal("cancel");
    stop(portal);
    // TearDown would otherwise signal a process id that is already reaped and may belong to
    // another process.
    portal = -1;
    auto dialogs = make_system_dialogs();
    EXPECT_EQ(dialogs->save_file(SaveFileRequest{"Save As", kRacket, std::nullopt, "a.rkt"}), fs::path("/from/zenity"));
}

TEST(FakeDialogsTest, RecordsRequestsAndAnswersInOrder) {
    test::FakeDialogs fake;
    fake.save_answers.push_back(fs::path("/a.rkt"));
    FileDialogs& dialogs = fake;
    EXPECT_EQ(dialogs.save_file(SaveFileRequest{"S", {}, std::nullopt, "n.rkt"}), fs::path("/a.rkt"));
    // The one prepared answer is used up, so this call acts like a cancel, yet its request is
    // still recorded.
    EXPECT_EQ(dialogs.save_file(SaveFileRequest{"S", {}, std::nullopt, "m.rkt"}), std::nullopt);
    ASSERT_EQ(fake.save_requests.size(), 2u);
    EXPECT_EQ(fake.save_requests[1].file_name, "m.rkt");
}

}  // namespace
}  // namespace vandrel
