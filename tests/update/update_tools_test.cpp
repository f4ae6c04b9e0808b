/*
 * Exercises the steps an update goes through outside the program itself: fetching a URL with curl
 * or wget, finding the executable in an unpacked folder, asking it for its version, and deciding
 * whether the running program may be replaced. Downloads run the real tools against a local HTTP
 * server, and a narrowed PATH picks which tool is found. The parsing of redirects, addresses and
 * error output is checked apart from any process. Most helpers return an error text or an empty
 * optional instead of throwing, so the expectations compare whole messages.
 */
#include "support/scoped_env.h"
#include "update/update_tools.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "support/config_dir.h"
#include "support/files.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using namespace vandrel;
using vandrel::test::read_file;
using vandrel::test::write_executable;

class UpdateTools : public test::ConfigDirTest {};

TEST_F(UpdateTools, CurlDownloadsAndReportsItsOwnErrors) {
    test::HttpServer server;
    server.serve("/a.bin", "archive bytes");
    const fs::path dest = root_ / "a.bin";
    EXPECT_EQ(download_url(server.url("/a.bin"), dest, 30, kMaxFeedBytes), std::nullopt);
    EXPECT_EQ(read_file(dest), "archive bytes");
    ASSERT_FALSE(server.requests().empty());
    EXPECT_NE(server.requests().back().find("User-Agent: Vandrel/1.0.0-beta.11 (linux)"), std::string::npos);

    auto missing = download_url(server.url("/none"), root_ / "b.bin", 30, kMaxFeedBytes);
    ASSERT_TRUE(missing);
    // Exit code 22 is curl's own for an HTTP error status. Only the start is compared, because the
    // rest of the line is curl's wording and may differ between its releases.
    EXPECT_EQ(missing->rfind("curl: (22)", 0), 0u) << *missing;
}

TEST_F(UpdateTools, SilentCurlFailureAndWgetFallback) {
    test::HttpServer server;
    server.serve("/a.bin", "through wget");
    const fs::path bin = root_ / "bin";
    // This curl fails without printing anything, so the message has to be built from the exit
    // status. The script names its shell by absolute path and therefore still runs when PATH holds
    // nothing but this folder.
    write_executable(bin / "curl", "#!/bin/sh\nexit 1\n");
    {
        test::ScopedEnv path("PATH", bin.string());
        EXPECT_EQ(download_url(server.url("/a.bin"), root_ / "x", 30, kMaxFeedBytes), "curl exited with exit status: 1");
    }
    const fs::path only_wget = root_ / "wget-only";
    fs::create_directories(only_wget);
    // A folder with a single link hides curl while keeping the real wget reachable; putting
    // /usr/bin on PATH could bring curl back. It is the absence of curl, not its failure, that
    // leads to wget.
    fs::create_symlink("/usr/bin/wget", only_wget / "wget");
    {
        test::ScopedEnv path("PATH", only_wget.string());
        EXPECT_EQ(download_url(server.url("/a.bin"), root_ / "w.bin", 30, kMaxFeedBytes), std::nullopt);
        // Wget exits with 8 when the server answers with an error status, here for a path that was
        // not served.
        EXPECT_EQ(download_url(server.url("/none"), root_ / "n.bin", 30, kMaxFeedBytes), "wget exited with exit status: 8");
    }
    EXPECT_EQ(read_file(root_ / "w.bin"), "through wget");
    ASSERT_FALSE(server.requests().empty());
    // The fake curl sent nothing, so the first request the server saw is wget's. Both tools must
    // identify the program with the same header.
    EXPECT_NE(server.requests().front().find("User-Agent: Vandrel/1.0.0-beta.11 (linux)"), std::string::npos);
    {
        test::ScopedEnv path("PATH", "");
        EXPECT_EQ(download_url(server.url("/a.bin"), root_ / "y", 30, kMaxFeedBytes), "neither curl nor wget is installed");
    }
}

// The cap holds while the bytes come, through either tool: the file never
// grows past it.
TEST_F(UpdateTools, DownloadsStopAtTheCap) {
    test::HttpServer server;
    server.serve("/big", std::string(5000, 'b'));
    server.serve("/fits", std::string(1000, 'f'));
    EXPECT_EQ(download_url(server.url("/big"), root_ / "big", 30, 1000), "the file is larger than 1000 bytes");
    // The refused download leaves its partial file behind, since file_size would throw on a
    // missing one. What is bounded is its size: of 5000 bytes at most 1000 reach the disk.
    EXPECT_LE(fs::file_size(root_ / "big"), 1000u);
    // The cap is inclusive: a file of exactly 1000 bytes passes a limit of 1000.
    EXPECT_EQ(download_url(server.url("/fits"), root_ / "fits", 30, 1000), std::nullopt);
    EXPECT_EQ(read_file(root_ / "fits"), std::string(1000, 'f'));
    const fs::path only_wget = root_ / "wget-only";
    fs::create_directories(only_wget);
    fs::create_symlink("/usr/bin/wget", only_wget / "wget");
    test::ScopedEnv path("PATH", only_wget.string());
    EXPECT_EQ(download_url(server.url("/big"), root_ / "big2", 30, 1000), "the file is larger than 1000 bytes");
    EXPECT_LE(fs::file_size(root_ / "big2"), 1000u);
}

// A redirect may lead on over https, or over plain http to this machine
// only. 0.0.0.0 reaches this machine's own server too, but counts as any
// other host: had a tool followed it, the server would see /secret.
TEST_F(UpdateTools, RedirectsNeverLeadToPlainHttpElsewhere) {
    test::HttpServer server;
    server.serve("/secret", "followed");
    server.serve("/ok", "fine");
    server.redirect("/away", "http://0.0.0.0:" + std::to_string(server.port()) + "/secret");
    server.redirect("/near", "/ok");
    server.redirect("/loop-a", "/loop-b");
    server.redirect("/loop-b", "/loop-a");
    // The server's request log is the evidence: an error text alone would not show whether the
    // target had been contacted before the refusal. The space after the path makes the match cover
    // the whole path of the request line.
    const auto asked_for_secret = [&] {
        for (const std::string& head : server.requests())
            if (head.starts_with("GET /secret ")) return true;
        return false;
    };
    const auto curl = download_url(server.url("/away"), root_ / "c.bin", 30, kMaxFeedBytes);
    // Only a failure is required here, without a fixed wording; the text is printed if the next
    // expectation breaks.
    ASSERT_TRUE(curl);
    EXPECT_FALSE(asked_for_secret()) << *curl;

    const fs::path only_wget = root_ / "wget-only";
    fs::create_directories(only_wget);
    fs::create_symlink("/usr/bin/wget", only_wget / "wget");
    test::ScopedEnv path("PATH", only_wget.string());
    // Through wget the refusal carries a message that names the target and gives the same reason
    // as address_refusal, so the target is judged before it is requested.
    EXPECT_EQ(download_url(server.url("/away"), root_ / "w.bin", 30, kMaxFeedBytes),
              "a redirect to http://0.0.0.0:" + std::to_string(server.port()) +
                  "/secret was refused: plain http is refused; the address must begin with https://");
    EXPECT_FALSE(asked_for_secret());
    EXPECT_EQ(download_url(server.url("/near"), root_ / "n.bin", 30, kMaxFeedBytes), std::nullopt);
    EXPECT_EQ(read_file(root_ / "n.bin"), "fine");
    // The two addresses point at each other, so only a limit on the number of hops can end this;
    // each hop by itself is permitted.
    EXPECT_EQ(download_url(server.url("/loop-a"), root_ / "l.bin", 30, kMaxFeedBytes), "too many redirects");
}

TEST(RedirectLocation, TheLastResponsesTargetTakenAgainstItsAddress) {
    const std::string heads = "  HTTP/1.1 302 Found\r\n  Location: https://a.example/x\r\n  HTTP/1.1 301 Moved\r\n"
                              "  location:  /next?q=1 \r\n0 redirections exceeded.\n";
    // Two responses are in the text and the later one counts. The header name matches in lower
    // case too, and the blanks around its value are dropped, while the closing line of the tool's
    // own output is ignored.
    EXPECT_EQ(redirect_location(heads), "/next?q=1");
    // A Location header means a redirect only together with a 3xx status, and a 3xx status without
    // the header gives no target either.
    EXPECT_EQ(redirect_location("  HTTP/1.1 404 Not Found\n  Location: /x\n"), std::nullopt);
    EXPECT_EQ(redirect_location("  HTTP/1.1 302 Found\n"), std::nullopt);
    EXPECT_EQ(redirect_location(""), std::nullopt);

    struct Case {
        const char* base;
        const char* location;
        const char* want;
    } cases[] = {
        {"https://a.example/d/f.tar?x=1", "https://b.example/g", "https://b.example/g"},
        {"https://a.example/d/f.tar", "HTTP://c.example/", "HTTP://c.example/"},
        {"https://a.example/d/f.tar", "//c.example/h", "https://c.example/h"},
        {"https://a.example:8443/d/f.tar", "/e/g", "https://a.example:8443/e/g"},
        {"https://a.example/d/f.tar?x=/y", "g.tar", "https://a.example/d/g.tar"},
        {"https://a.example", "g", "https://a.example/g"},
    };
    // The rows go from most to least complete target. A full address replaces the base, "//" keeps
    // only the scheme, "/" keeps scheme, host and port, and a bare name replaces what follows the
    // last slash of the path. The query must be cut off first: with "?x=/y" the last slash would
    // otherwise lie inside it and give "/d/f.tar?x=/g.tar".
    for (const Case& c : cases) EXPECT_EQ(resolve_location(c.base, c.location), c.want) << c.base << " + " << c.location;
}

TEST(AddressRefusal, PlainHttpOnlyToThisMachine) {
    const std::string refused = "plain http is refused; the address must begin with https://";
    struct Case {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://example.org/v.json", true},
        {"HTTPS://example.org/v.json", true},
        {"http://127.0.0.1:8080/v.json", true},
        {"http://127.1.2.3/v.json", true},
        {"http://localhost/v.json", true},
        {"HTTP://LOCALHOST:99", true},
        {"http://[::1]:8080/v.json", true},
        {"http://example.org/v.json", false},
        {"http://127.0.0.1.example.org/v.json", false},
        {"http://127.0.0.1@example.org/v.json", false},
        {"http://example.org@127.0.0.1/v.json", true},
        {"http://[::2]/", false},
        {"http://10.0.0.1/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(address_refusal(c.address), c.allowed ? std::nullopt : std::optional<std::string>(refused))
            << c.address;
}

TEST(FirstErrorLine, SkipsBlankLinesAndTrims) {
    EXPECT_EQ(first_error_line("\n  \r\n  curl: (22) bad  \r\nmore"), "curl: (22) bad");
    // The byte 0xFF cannot occur in UTF-8 and comes out as the replacement character U+FFFD, so
    // the line can be shown as text.
    EXPECT_EQ(first_error_line("\xff oops"), "\xEF\xBF\xBD oops");
    EXPECT_EQ(first_error_line(" \n\t\n"), std::nullopt);
    EXPECT_EQ(first_error_line(""), std::nullopt);
}

TEST_F(UpdateTools, FindsTheExecutableWithinThreeLevels) {
    const fs::path top = root_ / "top";
    write_executable(top / "vandrel", "x");
    EXPECT_EQ(find_new_executable(top, 3), top / "vandrel");

    const fs::path deep = root_ / "deep";
    write_executable(deep / "a" / "b" / "c" / "vandrel", "x");
    // The limit counts folders below the start: a, b and c make three, and a fourth is not
    // entered.
    EXPECT_EQ(find_new_executable(deep, 3), deep / "a" / "b" / "c" / "vandrel");

    const fs::path too_deep = root_ / "too-deep";
    write_executable(too_deep / "a" / "b" / "c" / "d" / "vandrel", "x");
    EXPECT_EQ(find_new_executable(too_deep, 3), std::nullopt);

    const fs::path folder = root_ / "folder";
    // The name alone is not enough; a folder called vandrel is no program.
    fs::create_directories(folder / "vandrel");
    EXPECT_EQ(find_new_executable(folder, 3), std::nullopt);

    // A file one level down wins over a folder level that would be searched first.
    const fs::path prefer = root_ / "prefer";
    write_executable(prefer / "a" / "zz" / "vandrel", "deeper");
    write_executable(prefer / "a" / "vandrel", "file");
    EXPECT_EQ(find_new_executable(prefer, 3), prefer / "a" / "vandrel");

    // Links are not followed, and a file with a second name is passed over:
    // the program found must be the download's own file.
    const fs::path linked = root_ / "linked";
    fs::create_directories(linked);
    // Followed, this link would give l/b/c/vandrel, which is within three levels, so an empty
    // result can only come from leaving the link alone.
    fs::create_directory_symlink(deep / "a", linked / "l");
    EXPECT_EQ(find_new_executable(linked, 3), std::nullopt);
    const fs::path file_link = root_ / "file-link";
    fs::create_directories(file_link);
    fs::create_symlink(top / "vandrel", file_link / "vandrel");
    EXPECT_EQ(find_new_executable(file_link, 3), std::nullopt);
    const fs::path hard = root_ / "hard";
    fs::create_directories(hard);
    // A hard link raises the link count of both names. From here on top/vandrel would be passed
    // over as well, which is why the search in top comes earlier.
    fs::create_hard_link(top / "vandrel", hard / "vandrel");
    EXPECT_EQ(find_new_executable(hard, 3), std::nullopt);
    EXPECT_EQ(find_new_executable(root_ / "absent", 3), std::nullopt);
}

TEST_F(UpdateTools, ProbesTheNewVersion) {
    // The script answers only when its first argument is --version. The blank before the version
    // and the line break after it must be trimmed from the result.
    write_executable(root_ / "good", "#!/bin/sh\n[ \"$1\" = --version ] && printf ' 1.0.0-beta.12\\n'\n");
    EXPECT_EQ(probe_new_version(root_ / "good"), "1.0.0-beta.12");

    write_executable(root_ / "binary", "#!/bin/sh\nprintf '\\377\\376'\n");
    EXPECT_EQ(probe_new_version(root_ / "binary").error(), "stream did not contain valid UTF-8");

    // With exec, sleep takes over the shell's process. Ending the child then ends the sleep too,
    // and no grandchild is left holding the output open.
    write_executable(root_ / "sleepy", "#!/bin/sh\nexec sleep 60\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_new_version(root_ / "sleepy", std::chrono::milliseconds(300)).error(),
              "the new version didn't answer");
    // The 10 seconds leave room for a slow machine but lie far below the 60 of the sleep, so
    // waiting for the child to finish would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    auto missing = probe_new_version(root_ / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("the new version won't start (", 0), 0u) << missing.error();
}

TEST_F(UpdateTools, DevelopmentPaths) {
    write_executable(root_ / "target" / "CACHEDIR.TAG", "tag");
    write_executable(root_ / "target" / "release" / "vandrel", "x");
    EXPECT_TRUE(is_development_path(root_ / "target" / "release" / "vandrel"));

    // Here the tag is a folder instead of a file, which does not mark a build tree even though the
    // rest of the path looks the same.
    fs::create_directories(root_ / "other" / "target" / "CACHEDIR.TAG");
    write_executable(root_ / "other" / "target" / "release" / "vandrel", "x");
    EXPECT_FALSE(is_development_path(root_ / "other" / "target" / "release" / "vandrel"));
    EXPECT_FALSE(is_development_path("/"));

    // The feed override decides the outcome: while it is unset a program inside a build tree is
    // refused, and once it is set the same path is accepted.
    test::ScopedEnv feed("VANDREL_UPDATE_FEED", std::nullopt);
    EXPECT_EQ(check_install_target(root_ / "target" / "release" / "vandrel").error(), "This is a development build.");
    test::ScopedEnv feed_set("VANDREL_UPDATE_FEED", "");
    auto target = check_install_target(root_ / "target" / "release" / "vandrel");
    ASSERT_TRUE(target) << target.error();
    // The returned path has its links resolved, so the replacement acts on the real file; the
    // expectation resolves its side too, in case the temporary folder is itself reached through a
    // link.
    EXPECT_EQ(*target, fs::canonical(root_ / "target" / "release" / "vandrel"));
}

TEST_F(UpdateTools, InstallTargetNeedsAWritableFolder) {
    test::ScopedEnv feed("VANDREL_UPDATE_FEED", "http://127.0.0.1:9/");
    // The /proc tree refuses new files even to root.
    const fs::path proc_exe = "/proc/self/status";
    auto refused = check_install_target(proc_exe);
    ASSERT_FALSE(refused);
    // /proc/self is a link to the folder named after the process id, and the message shows the
    // resolved folder.
    EXPECT_EQ(refused.error(), "Vandrel can't write to /proc/" + fs::canonical("/proc/self").filename().string() +
                                   ", so it can't replace itself.");
    EXPECT_FALSE(fs::exists("/proc/self/.vandrel-update-" + std::to_string(getpid())));

    auto gone = check_install_target(root_ / "absent");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().rfind("Couldn't find the app on disk (", 0), 0u);

    write_executable(root_ / "app" / "vandrel", "x");
    auto ok = check_install_target(root_ / "app" / "vandrel");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(fs::directory_iterator(root_ / "app")->path().filename(), "vandrel");
}

}  // namespace
