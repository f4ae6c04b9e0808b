// The whole update path in the real program: a loopback feed offers a newer
// version, the program downloads and stages it, Restart to Update installs it
// over a copy of the program and starts the new one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "update/update_check.h"
#include "platform/subprocess.h"
#include "support/http_server.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vandrel::test::read_file;

TEST(UpdateE2e, RestartToUpdateInstallsAndStartsTheNewVersion) {
    if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    vandrel::test::ProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.create("vandrel-update-e2e", R"({"restore_session": false, "racket_path": "/nonexistent"})"));
    const fs::path dir = run.dir();

    // A copy of the program, so the install replaces only the copy.
    const fs::path app = dir / "app" / "vandrel";
    fs::create_directories(app.parent_path());
    fs::copy_file(VANDREL_BINARY, app);

    // The release: a script answering --version, leaving a marker when started plainly.
    const fs::path marker = dir / "new-version-ran";
    const std::string script = "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 1.0.0-beta.12; exit 0; fi\ntouch '" +
                               marker.string() + "'\n";
    fs::create_directories(dir / "release-src");
    run.write("release-src/vandrel", script);
    fs::permissions(dir / "release-src" / "vandrel", static_cast<fs::perms>(0755));
    auto tar = vandrel::run_capture(
        {"tar", "-czf", (dir / "release.tar.gz").string(), "-C", (dir / "release-src").string(), "vandrel"});
    ASSERT_TRUE(tar && tar->exit_code == 0);
    const std::string archive = read_file(dir / "release.tar.gz");
    const auto sum = vandrel::file_sha256(dir / "release.tar.gz");
    ASSERT_TRUE(sum);

    vandrel::test::HttpServer server;
    server.serve("/release.tar.gz", archive);
    server.serve("/version.json", R"({"version":"1.0.0-beta.12","downloads":{"linux":{"url":")" +
                                      server.url("/release.tar.gz") + R"(","sha256":")" + *sum + R"("}}})");

    const fs::path steps = run.write("script.json",
                                     R"({"steps":[{"wait_ms":15000},{"command":"RestartToUpdate"}]})");
    run.use_binary(app);
    ASSERT_NO_FATAL_FAILURE(run.launch({}, {"VANDREL_AUTOMATION=" + steps.string(),
                                            "VANDREL_UPDATE_FEED=" + server.url("/version.json")}));
    const auto status = run.wait(120s);
    ASSERT_TRUE(status) << "the program did not end; its log:\n" << run.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.log();

    EXPECT_TRUE(vandrel::test::wait_until([&] { return fs::exists(marker); }, 60s)) << run.log();
    EXPECT_EQ(read_file(app), script);
    EXPECT_EQ(fs::status(app).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_FALSE(fs::exists(app.string() + ".old"));
    EXPECT_FALSE(fs::exists(dir / "config" / "update"));
}

}  // namespace
