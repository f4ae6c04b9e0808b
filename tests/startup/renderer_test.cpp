/*
 * Checks how a start picks its renderer and what happens when that start fails. The choice comes
 * from the VANDREL_RENDERER variable, the saved "renderer" file and two marker files. The decision
 * is first tested as a pure function from those inputs to a renderer and a list of file actions,
 * then on disk through choose_in_child, where one child per start leaves its files for the next.
 * Relaunching, the command line, adapter selection and the presentation switches follow. The
 * renderer of the run is recorded once per process, so tests that record it do so in a forked
 * child.
 */
#include "startup/renderer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "startup/crash.h"
#include "startup/window_start.h"
#include "platform/subprocess.h"
#include "support/wait.h"

namespace fs = std::filesystem;
using vandrel::MarkerAction;
using vandrel::MarkerActionKind;
using vandrel::Renderer;

// Named: the batched build compiles the start-up tests together, and
// their helpers share names.
namespace renderer_cases {

// Everything after the first line of a saved renderer file. The tests compare whole files, so a
// change to the written text must be made here too.
const std::string kComment =
    "# Vandrel's renderer on this machine (the default failed). Delete this file to try the default again.\n";

// Takes over both variables for the length of a test. VANDREL_RENDERER is cleared because a value
// from the surrounding shell would outrank the files the tests write.
struct TempConfig {
    fs::path path;
    std::optional<std::string> old_dir, old_renderer;
    TempConfig() {
        // mkdtemp replaces the X's in this very string, which therefore cannot be a constant.
        std::string tmpl = (fs::temp_directory_path() / "vandrel-rd-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
        if (const char* v = std::getenv("VANDREL_CONFIG_DIR")) old_dir = v;
        if (const char* v = std::getenv("VANDREL_RENDERER")) old_renderer = v;
        ::setenv("VANDREL_CONFIG_DIR", path.c_str(), 1);
        ::unsetenv("VANDREL_RENDERER");
    }
    ~TempConfig() {
        // Each variable goes back to its old value, or to being unset if it was unset before.
        // Tests may therefore change them freely while this object lives.
        old_dir ? ::setenv("VANDREL_CONFIG_DIR", old_dir->c_str(), 1) : ::unsetenv("VANDREL_CONFIG_DIR");
        old_renderer ? ::setenv("VANDREL_RENDERER", old_renderer->c_str(), 1) : ::unsetenv("VANDREL_RENDERER");
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Gives no value for a file that cannot be opened, which keeps an absent file distinct from an
// empty one in the comparisons below.
std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TEST(RendererNames, ParseTrimsUnicodeSpaceAndIsExact) {
    struct Case {
        std::string text;
        std::optional<Renderer> want;
    };
    // Names match exactly, in lower case, after Unicode white space is trimmed from both ends. The
    // literal before "dx12" is split in two because d is a hex digit and would otherwise be read
    // as part of the \xA8 escape.
    const Case cases[] = {
        {"default", Renderer::Default},
        {"dx12", Renderer::Dx12},
        {"opengl", Renderer::Opengl},
        {"software", Renderer::Software},
        {"  opengl \n", Renderer::Opengl},
        {"\topengl\r\n", Renderer::Opengl},
        {"\xC2\xA0software\xE3\x80\x80", Renderer::Software},     // no-break space, ideographic space
        {"\xE2\x80\xA8" "dx12\xC2\x85", Renderer::Dx12},          // line separator, NEL
        {"OpenGL", std::nullopt},
        {"Software", std::nullopt},
        {"open gl", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\xE2\x80\x8Bopengl", std::nullopt},  // zero-width space is not white space
        {"opengl\xFF", std::nullopt},
        {"\xC0\xA0opengl", std::nullopt},      // overlong space is no space
    };
    for (const Case& c : cases) EXPECT_EQ(vandrel::parse_renderer_name(c.text), c.want) << c.text;
}

TEST(RendererNames, DisplayNamesAndFallbackChain) {
    EXPECT_EQ(vandrel::renderer_display_name(Renderer::Default), "Automatic");
    EXPECT_EQ(vandrel::renderer_display_name(Renderer::Dx12), "DirectX 12");
    EXPECT_EQ(vandrel::renderer_display_name(Renderer::Opengl), "OpenGL");
    EXPECT_EQ(vandrel::renderer_display_name(Renderer::Software), "Software (CPU)");
    // Following the chain from any renderer ends after at most two steps: default or dx12, then
    // opengl, then software, then nothing.
    EXPECT_EQ(vandrel::next_renderer(Renderer::Default), Renderer::Opengl);
    EXPECT_EQ(vandrel::next_renderer(Renderer::Dx12), Renderer::Opengl);
    EXPECT_EQ(vandrel::next_renderer(Renderer::Opengl), Renderer::Software);
    EXPECT_EQ(vandrel::next_renderer(Renderer::Software), std::nullopt);
}

TEST(RendererFile, FormatAndFirstLineParsing) {
    EXPECT_EQ(vandrel::renderer_file_text(Renderer::Opengl), "opengl\n" + kComment);
    struct Case {
        std::string text;
        Renderer want;
    };
    // The first line decides, once trimmed, and an unknown name there means the default rather
    // than an error. The last case shows that the whole file must be valid UTF-8: its first line
    // is a good "opengl", yet the bad byte further down discards it.
    const Case cases[] = {
        {"software\r\n", Renderer::Software},
        {"software\r\n" + kComment, Renderer::Software},
        {"opengl", Renderer::Opengl},
        {"  dx12  \r\n# anything", Renderer::Dx12},
        {vandrel::renderer_file_text(Renderer::Software), Renderer::Software},
        {"", Renderer::Default},
        {"\nopengl\n", Renderer::Default},  // only the first line counts
        {"Software\n", Renderer::Default},
        {"vulkan\n", Renderer::Default},
        {"opengl\n\xFF\n", Renderer::Default},  // not text at all
    };
    for (const Case& c : cases) EXPECT_EQ(vandrel::parse_renderer_file(c.text), c.want) << c.text;
}

// ---------------------------------------------------------------------------
// The start-up decision
// ---------------------------------------------------------------------------

TEST(StartupDecision, EnvironmentFilesMarkerAndLegacyTable) {
    // Shorthands for the expected action lists. The lists are compared with ==, so the order of
    // the actions is checked as well as their presence.
    const MarkerAction starting{MarkerActionKind::WriteStarting};
    const MarkerAction legacy{MarkerActionKind::RemoveLegacyMarker};
    auto write = [](Renderer r) { return MarkerAction{MarkerActionKind::WriteRenderer, r}; };
    using Env = std::optional<std::string>;
    using File = std::optional<std::string>;  // none: no renderer file
    struct Case {
        const char* what;
        Env env;
        File file;
        bool starting, legacy;
        Renderer want;
        std::vector<MarkerAction> actions;
    };
    // The legacy marker is handled first, then the start marker, and WriteStarting comes last. For
    // "legacy and marker → software", the legacy marker with no file saves opengl; the start
    // marker then means that opengl failed, so the next step, software, is written too. A valid
    // variable skips the start marker's step but not the legacy migration; an invalid one counts
    // as unset. Software has no successor, so a marker then writes nothing.
    const Case cases[] = {
        {"clean start", {}, {}, false, false, Renderer::Default, {starting}},
        {"saved opengl", {}, "opengl\n" + kComment, false, false, Renderer::Opengl, {starting}},
        {"saved software with CR LF", {}, "software\r\n", false, false, Renderer::Software, {starting}},
        {"saved with spaces", {}, "  opengl  \r\n", false, false, Renderer::Opengl, {starting}},
        {"saved in capitals is unknown", {}, "OPENGL\n", false, false, Renderer::Default, {starting}},
        {"marker, no file → opengl written", {}, {}, true, false, Renderer::Opengl, {write(Renderer::Opengl), starting}},
        {"marker, saved dx12 → opengl", {}, "dx12\n", true, false, Renderer::Opengl, {write(Renderer::Opengl), starting}},
        {"marker, saved opengl → software", {}, "opengl\n", true, false, Renderer::Software,
         {write(Renderer::Software), starting}},
        {"marker, saved software stays", {}, "software\r\n", true, false, Renderer::Software, {starting}},
        {"env opengl trimmed", " opengl\n", {}, false, false, Renderer::Opengl, {starting}},
        {"env ignores file and marker", "default", "software\n", true, false, Renderer::Default, {starting}},
        {"env in capitals counts as unset", "OpenGL", "software\n", false, false, Renderer::Software, {starting}},
        {"unknown env, marker applies", "vulkan", {}, true, false, Renderer::Opengl,
         {write(Renderer::Opengl), starting}},
        {"non-UTF-8 env is unset", "opengl\xFF", {}, false, false, Renderer::Default, {starting}},
        {"legacy, no file → opengl", {}, {}, false, true, Renderer::Opengl, {legacy, write(Renderer::Opengl), starting}},
        {"legacy keeps a saved file", {}, "software\n", false, true, Renderer::Software, {legacy, starting}},
        {"legacy and marker → software", {}, {}, true, true, Renderer::Software,
         {legacy, write(Renderer::Opengl), write(Renderer::Software), starting}},
        {"legacy with env still migrates", "dx12", {}, true, true, Renderer::Dx12,
         {legacy, write(Renderer::Opengl), starting}},
    };
    for (const Case& c : cases) {
        vandrel::StartupFiles files;
        files.renderer_exists = c.file.has_value();
        files.renderer_text = c.file;
        files.starting_exists = c.starting;
        files.legacy_exists = c.legacy;
        // Stays without a value when the case gives none, as an unset variable would. Otherwise it
        // is a view into the case's own string, which outlives the call.
        std::optional<std::string_view> env;
        if (c.env) env = *c.env;
        vandrel::StartupDecision d = vandrel::decide_startup_renderer(env, files);
        EXPECT_EQ(d.renderer, c.want) << c.what;
        EXPECT_EQ(d.actions, c.actions) << c.what;
    }
}

TEST(StartupDecision, UnreadableRendererFileCountsAsExistingButDefault) {
    vandrel::StartupFiles files;
    // The file exists but renderer_text stays unset. Existing is enough to stop the legacy
    // migration from writing opengl, while the lack of readable text leaves the default renderer.
    files.renderer_exists = true;  // e.g. a folder in its place
    files.legacy_exists = true;
    vandrel::StartupDecision d = vandrel::decide_startup_renderer(std::nullopt, files);
    EXPECT_EQ(d.renderer, Renderer::Default);
    EXPECT_EQ(d.actions, (std::vector<MarkerAction>{{MarkerActionKind::RemoveLegacyMarker}, {MarkerActionKind::WriteStarting}}));
}

TEST(StartupDecision, ReadingTheFilesOfAFolder) {
    TempConfig cfg;
    vandrel::StartupFiles none = vandrel::read_startup_files(cfg.path);
    EXPECT_FALSE(none.renderer_exists || none.starting_exists || none.legacy_exists || none.renderer_text);

    write_file(cfg.path / "renderer", "software\r\n");
    // The markers count by being there; their content is empty.
    write_file(cfg.path / "starting", "");
    write_file(cfg.path / "software-rendering", "");
    vandrel::StartupFiles all = vandrel::read_startup_files(cfg.path);
    EXPECT_TRUE(all.renderer_exists && all.starting_exists && all.legacy_exists);
    // The text arrives raw, with its CR LF; trimming and parsing are left to the decision.
    EXPECT_EQ(all.renderer_text, "software\r\n");
}

// The real thing, run in a child because it records the renderer of the run
// once per process. Returns the renderer's name as the exit status index.
int choose_in_child(const fs::path& dir, const char* env) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VANDREL_CONFIG_DIR", dir.c_str(), 1);
        // Set in the child, so the parent's environment is untouched and the next call starts from
        // its own argument. A null env means that the variable is unset.
        env ? ::setenv("VANDREL_RENDERER", env, 1) : ::unsetenv("VANDREL_RENDERER");
        Renderer r = vandrel::choose_startup_renderer();
        // The choice must also have been recorded for this run. Success is 10 plus the enum value,
        // which keeps it apart from status 1 for a choice that was not recorded and from -1 for a
        // child that did not exit normally.
        bool recorded = vandrel::renderer_of_this_run() == r;
        ::_exit(recorded ? 10 + static_cast<int>(r) : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StartupOnDisk, CreatesTheFolderMigratesAndFallsBackAcrossStarts) {
    TempConfig cfg;
    // Two levels that do not exist yet, so the start has to create parent folders as well.
    fs::path dir = cfg.path / "deep" / "vandrel";

    // First start: the folder is made, nothing but the marker is written.
    EXPECT_EQ(choose_in_child(dir, nullptr), 10 + static_cast<int>(Renderer::Default));
    // The child exits without drawing a frame, so its marker stays behind. To the next call that
    // looks like a start that failed, and this is what drives the steps below.
    EXPECT_TRUE(fs::exists(dir / "starting"));
    EXPECT_FALSE(fs::exists(dir / "renderer"));

    // It died before frame 3: the next start steps down to opengl, for good.
    EXPECT_EQ(choose_in_child(dir, nullptr), 10 + static_cast<int>(Renderer::Opengl));
    EXPECT_EQ(read_file(dir / "renderer"), "opengl\n" + kComment);

    // And again: software.
    EXPECT_EQ(choose_in_child(dir, nullptr), 10 + static_cast<int>(Renderer::Software));
    EXPECT_EQ(read_file(dir / "renderer"), "software\n" + kComment);

    // A forced renderer leaves the saved one alone.
    EXPECT_EQ(choose_in_child(dir, " dx12 "), 10 + static_cast<int>(Renderer::Dx12));
    EXPECT_EQ(read_file(dir / "renderer"), "software\n" + kComment);
}

TEST(StartupOnDisk, LegacyMarkerIsRemovedAndSavesOpenglOnlyWithoutARendererFile) {
    TempConfig cfg;
    write_file(cfg.path / "software-rendering", "");
    EXPECT_EQ(choose_in_child(cfg.path, nullptr), 10 + static_cast<int>(Renderer::Opengl));
    EXPECT_FALSE(fs::exists(cfg.path / "software-rendering"));
    EXPECT_EQ(read_file(cfg.path / "renderer"), "opengl\n" + kComment);

    // The child above left its start marker. Unless it is removed, the saved dx12 would count as
    // failed and the next start would step down to opengl.
    fs::remove(cfg.path / "starting");
    write_file(cfg.path / "renderer", "dx12\n");
    write_file(cfg.path / "software-rendering", "");
    EXPECT_EQ(choose_in_child(cfg.path, nullptr), 10 + static_cast<int>(Renderer::Dx12));
    EXPECT_EQ(read_file(cfg.path / "renderer"), "dx12\n");
}

TEST(StartupOnDisk, SavedRendererSettingAndRendererInForce) {
    TempConfig cfg;
    // No file yet, which reads as the default.
    EXPECT_EQ(vandrel::read_saved_renderer(), Renderer::Default);
    vandrel::set_saved_renderer(Renderer::Software);
    EXPECT_EQ(read_file(cfg.path / "renderer"), "software\n" + kComment);
    EXPECT_EQ(vandrel::read_saved_renderer(), Renderer::Software);

    write_file(cfg.path / "starting", "");  // the marker is not consulted
    EXPECT_EQ(vandrel::renderer_in_force(), Renderer::Software);
    ::setenv("VANDREL_RENDERER", "opengl", 1);
    // A valid variable outranks the saved file. "GL" below is not a known name, so the saved
    // software applies again. TempConfig restores the variable at the end.
    EXPECT_EQ(vandrel::renderer_in_force(), Renderer::Opengl);
    ::setenv("VANDREL_RENDERER", "GL", 1);
    EXPECT_EQ(vandrel::renderer_in_force(), Renderer::Software);

    vandrel::set_saved_renderer(Renderer::Default);
    // Choosing the default removes the file instead of writing "default" into it.
    EXPECT_FALSE(fs::exists(cfg.path / "renderer"));
    vandrel::set_saved_renderer(Renderer::Default);  // removing nothing is fine
}

TEST(StartupOnDisk, StartingMarkerIsClearedOnceFromTheThirdFrame) {
    TempConfig cfg;
    write_file(cfg.path / "starting", "");
    // Frames 0 to 2 leave the marker alone, so a process that dies this early is still seen as a
    // failed start by the next one.
    for (uint64_t frame : {0u, 1u, 2u}) {
        vandrel::clear_starting_marker(frame);
        EXPECT_TRUE(fs::exists(cfg.path / "starting")) << frame;
    }
    vandrel::clear_starting_marker(3);
    EXPECT_FALSE(fs::exists(cfg.path / "starting"));
    // Made again to show that a later frame does not touch it. That the marker was cleared is
    // remembered for the whole process, so an earlier test here that calls this with frame 3 or
    // more would make the check above fail.
    write_file(cfg.path / "starting", "");
    vandrel::clear_starting_marker(4);  // once per process
    EXPECT_TRUE(fs::exists(cfg.path / "starting"));
}

// ---------------------------------------------------------------------------
// Command line and relaunch
// ---------------------------------------------------------------------------

TEST(CommandLine, VersionOnlyFirstEverythingElseIsAPath) {
    using V = std::vector<std::string>;
    using P = std::vector<fs::path>;
    struct Case {
        V args;
        bool version;
        P paths;
    };
    // "--version" counts only as the very first argument and only when spelled exactly, without a
    // leading space or a capital; what follows it is then ignored. Anything else is kept as a path
    // in its given order, including texts that look like options and an empty one.
    const Case cases[] = {
        {{}, false, {}},
        {{"--version"}, true, {}},
        {{"--version", "a.rkt"}, true, {}},
        {{"a", "--version"}, false, {"a", "--version"}},
        {{"-x", "--help", "b c.rkt"}, false, {"-x", "--help", "b c.rkt"}},
        {{"--Version"}, false, {"--Version"}},
        {{" --version"}, false, {" --version"}},
        {{"caf\xE9.rkt", ""}, false, {"caf\xE9.rkt", ""}},  // not UTF-8: still a path
    };
    for (const Case& c : cases) {
        vandrel::CommandLine cl = vandrel::parse_command_line(c.args);
        EXPECT_EQ(cl.print_version, c.version);
        EXPECT_EQ(cl.paths, c.paths);
    }
}

TEST(Relaunch, ArgumentsKeepThePathsInOrderAndEnvironmentForcesTheNextRenderer) {
    // "--version" is a path here and survives the relaunch as one, since "a.rkt" stands before it
    // and the new process checks just its first argument.
    std::vector<fs::path> paths{"a.rkt", "-x", "--version", "dir/b c.rkt"};
    EXPECT_EQ(vandrel::relaunch_arguments("/opt/vandrel/vandrel", paths),
              (std::vector<std::string>{"/opt/vandrel/vandrel", "a.rkt", "-x", "--version", "dir/b c.rkt"}));

    // Both VANDREL_RENDERER entries go, even the empty one, and a single new one is added at the
    // end. The match includes the equals sign, so VANDREL_RENDERER_X is a different variable and
    // stays.
    std::vector<std::string> env{"HOME=/root", "VANDREL_RENDERER=default", "VANDREL_RENDERER_X=1", "PATH=/bin",
                                 "VANDREL_RENDERER="};
    EXPECT_EQ(vandrel::relaunch_environment(env, Renderer::Opengl),
              (std::vector<std::string>{"HOME=/root", "VANDREL_RENDERER_X=1", "PATH=/bin", "VANDREL_RENDERER=opengl"}));
    EXPECT_EQ(vandrel::relaunch_environment({}, Renderer::Software),
              (std::vector<std::string>{"VANDREL_RENDERER=software"}));
}

TEST(Relaunch, ChildStartsWithSigpipeAtItsDefaultAndGetsArgvAndEnv) {
    TempConfig cfg;
    // An ignored signal stays ignored across exec, so without a reset in spawn_detached the new
    // program would inherit this. Setting it here makes the mask check below meaningful.
    std::signal(SIGPIPE, SIG_IGN);
    fs::path out = cfg.path / "out";
    // With sh -c, the argument after the script becomes $0, here the output file. The first
    // command creates the file and the second appends to it.
    std::vector<std::string> argv{"/bin/sh", "-c", "grep ^SigIgn /proc/self/status > \"$0\"; echo \"$VANDREL_RENDERER\" >> \"$0\"",
                                  out.string()};
    std::vector<std::string> env = vandrel::relaunch_environment(std::vector<std::string>{"PATH=/usr/bin:/bin"}, Renderer::Software);
    ASSERT_TRUE(vandrel::spawn_detached("/bin/sh", argv, env));
    // "software" is written last, so once it shows up the signal line is in the file as well.
    vandrel::test::wait_until([&] { return read_file(out).value_or("").find("software") != std::string::npos; },
                              std::chrono::seconds(5));
    // Collects children that have already ended, without blocking if others are still running.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::string text = read_file(out).value_or("");
    ASSERT_TRUE(text.starts_with("SigIgn:")) << text;
    // Drops the seven characters of "SigIgn:"; stoull skips the tab and reads the rest of the line
    // as hex. Signal n is bit n - 1 of the mask, so for SIGPIPE, 13 on Linux, it is bit 12, or
    // 0x1000.
    unsigned long long ignored = std::stoull(text.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << text;
    EXPECT_NE(text.find("\nsoftware\n"), std::string::npos) << text;

    // A program that cannot be started must be reported to the caller, not just fail inside the
    // child.
    EXPECT_FALSE(vandrel::spawn_detached("/no/such/program", std::vector<std::string>{"x"}, env));
}

TEST(Relaunch, OwnExecutableIsThisProgram) {
    auto exe = vandrel::own_executable();
    ASSERT_TRUE(exe);
    // Tied to the name of the test binary; renaming that target means changing this line.
    EXPECT_EQ(exe->filename(), "startup_tests");
}

// The fallback at the end of the chain: no relaunch, a start-failure report, status 1.
std::string g_box_title, g_box_text;
// Stands in for the real message box and keeps copies, since the views need not outlive the call.
void record_box(std::string_view title, std::string_view text) {
    g_box_title = title;
    g_box_text = text;
}

TEST(Relaunch, SoftwareStartFailureWritesTheReportAndGivesStatusOne) {
    TempConfig cfg;
    pid_t pid = ::fork();
    // Runs in a child because it sets the renderer of the run and replaces the message box, both
    // of which last for the whole process.
    if (pid == 0) {
        vandrel::set_crash_message_box(&record_box);
        vandrel::set_renderer_of_this_run(Renderer::Software);
        write_file(cfg.path / "starting", "");
        // Software is the end of the chain, so nothing is relaunched and the call returns with
        // status 1. The check below also makes sure that no renderer file was written.
        int status = vandrel::recover_from_start_error("no graphics adapter found", {});
        bool ok = status == 1 && g_box_title == "Vandrel could not start" && !fs::exists(cfg.path / "renderer");
        ::_exit(ok ? 0 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<fs::path> reports;
    // The report is read in the parent, after the child has ended. Its header must name the
    // renderer that failed, set through set_renderer_of_this_run.
    for (const auto& e : fs::directory_iterator(cfg.path / "crash-reports")) reports.push_back(e.path());
    ASSERT_EQ(reports.size(), 1u);
    std::string text = read_file(reports[0]).value_or("");
    EXPECT_NE(text.find("[Software (CPU)]\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n\nCould not start: no graphics adapter found\n")) << text;
}

// ---------------------------------------------------------------------------
// Adapters and presentation
// ---------------------------------------------------------------------------

TEST(Adapters, DescriptionAndSelection) {
    using vandrel::AdapterInfo;
    using vandrel::DeviceKind;
    using vandrel::GraphicsApi;
    EXPECT_EQ(vandrel::describe_adapter({"llvmpipe", GraphicsApi::OpenGl, DeviceKind::Cpu}),
              "llvmpipe through OpenGL (CPU)");
    EXPECT_EQ(vandrel::describe_adapter({"Intel UHD", GraphicsApi::Vulkan, DeviceKind::IntegratedGpu}),
              "Intel UHD through Vulkan (integrated GPU)");
    EXPECT_EQ(vandrel::describe_adapter({"X", GraphicsApi::Other, DeviceKind::VirtualGpu}), "X through an unknown API (GPU)");

    const AdapterInfo cpu_vk{"lavapipe", GraphicsApi::Vulkan, DeviceKind::Cpu};
    const AdapterInfo cpu_gl{"llvmpipe", GraphicsApi::OpenGl, DeviceKind::Cpu};
    const AdapterInfo gpu{"radeon", GraphicsApi::Vulkan, DeviceKind::DiscreteGpu};
    // For opengl a real GPU comes before a matching API: the Vulkan GPU at index 2 wins over the
    // OpenGL CPU adapter at index 1. Software takes the first CPU adapter, index 0.
    std::vector<AdapterInfo> mixed{cpu_vk, cpu_gl, gpu};
    EXPECT_EQ(vandrel::select_adapter(mixed, Renderer::Opengl), 2u);
    EXPECT_EQ(vandrel::select_adapter(mixed, Renderer::Software), 0u);
    std::vector<AdapterInfo> cpus{cpu_vk, cpu_gl};
    EXPECT_EQ(vandrel::select_adapter(cpus, Renderer::Opengl), 1u);  // no GPU: the OpenGL one
    std::vector<AdapterInfo> one{cpu_vk};
    // A lone adapter is taken even though it is a CPU one offering another API. Only an empty list
    // is an error.
    EXPECT_EQ(vandrel::select_adapter(one, Renderer::Dx12), 0u);
    auto none = vandrel::select_adapter({}, Renderer::Software);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no graphics adapter found");

    vandrel::record_adapter_description(cpu_gl);
    vandrel::record_adapter_description(gpu);  // write-once
    // The first description stays. It is kept for the whole process, so a test recording another
    // adapter earlier in the same process would change this result.
    EXPECT_EQ(vandrel::adapter_description(), "llvmpipe through OpenGL (CPU)");
}

TEST(Presentation, SwitchesFromTheEnvironment) {
    struct Case {
        Renderer r;
        const char *no_vsync, *latency, *dither;
        vandrel::PresentSwitches want;
    };
    // The wanted values are vsync, frame latency and dithering, in that order. Vsync goes off as
    // soon as its variable is set, even to an empty text. The latency is 2 unless the variable is
    // exactly "1", and software uses 1 even when "2" is asked for. Dithering goes off for exactly
    // "0", so "false" and " 0" leave it on.
    const Case cases[] = {
        {Renderer::Default, nullptr, nullptr, nullptr, {true, 2, true}},
        {Renderer::Default, "", nullptr, nullptr, {false, 2, true}},
        {Renderer::Opengl, nullptr, "1", "0", {true, 1, false}},
        {Renderer::Opengl, nullptr, "2", "false", {true, 2, true}},
        {Renderer::Opengl, nullptr, "01", " 0", {true, 2, true}},
        {Renderer::Software, nullptr, "2", nullptr, {true, 1, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vandrel::present_switches(c.r, c.no_vsync, c.latency, c.dither), c.want)
            << vandrel::renderer_name(c.r) << " " << (c.latency ? c.latency : "-");
}

}  // namespace renderer_cases
