/*
 * Provides the separate steps of replacing the running program with a newer one: fetching a file,
 * finding the executable in a folder, asking it for its version, and checking that the installed
 * copy can be replaced. The steps share no state; each takes what it needs as arguments or from
 * the process. Failures come back as texts rather than exceptions, and download_url returns only
 * the failure, so an empty result there means success.
 */
#include "app/update_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "app/renderer.h"
#include "app/version.h"
#include "app/update_feed.h"
#include "platform/paths.h"
#include "platform/subprocess.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// Enough for any tool's error text; more is a misbehaving program.
constexpr std::size_t kMaxToolOutput = 1 << 20;

std::string exit_text(int exit_code) {
    if (exit_code < 0) return "a signal";
    return "exit status: " + std::to_string(exit_code);
}

std::string trimmed(std::string_view s) {
    // Trimming gives nothing for invalid UTF-8; the text is then kept as it was.
    return std::string(utf8::trim_white_space(s).value_or(s));
}

}  // namespace

std::string update_user_agent() {
    return "Vandrel/" + std::string(vandrel_version) + " (" + std::string(update_platform) + ")";
}

std::string update_os_error(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::optional<std::string> first_error_line(std::string_view bytes) {
    // Made valid UTF-8 first, so that trimming works on whatever bytes a tool printed.
    const std::string text = utf8::lossy(bytes);
    std::size_t start = 0;
    // Blank lines are passed over: "\n\nfailed" gives "failed". A last line without a newline ends
    // at text.size(), and start then becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trimmed(std::string_view(text).substr(start, end - start));
        if (!line.empty()) return line;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> download_url(std::string_view address, const fs::path& destination,
                                        unsigned limit_seconds) {
    const std::string ua = update_user_agent();
    CaptureOptions curl_opts;
    curl_opts.read_errors = true;
    // curl enforces the limit itself (per try); this only guards against a hung tool.
    curl_opts.timeout = std::chrono::seconds(3ull * limit_seconds + 90);
    curl_opts.max_bytes = kMaxToolOutput;
    auto curl = run_capture({"curl", "-fsSL", "--retry", "2", "--connect-timeout", "20", "--max-time",
                             std::to_string(limit_seconds), "-A", ua, "-o", destination.string(),
                             std::string(address)},
                            curl_opts);
    if (curl) {
        if (curl->exit_code == 0) return std::nullopt;
        // With -f an HTTP error becomes a failing exit, and -sS leaves error messages as the only
        // chatter, so the first line that isn't blank is the reason to show.
        if (auto line = first_error_line(curl->out)) return line;
        return "curl exited with " + exit_text(curl->exit_code);
    }
    const RunError& err = curl.error();
    if (err.failure == RunFailure::TimedOut) return std::string("curl didn't finish in time");
    if (err.failure == RunFailure::TooMuchOutput) return std::string("curl wrote too much on its error stream");
    // Only a missing curl leads on to wget. A download that curl tried and failed is final, as is
    // any other error in running it.
    if (!(err.failure == RunFailure::Start && err.code == std::errc::no_such_file_or_directory))
        return update_os_error(err.code.value());

    CaptureOptions wget_opts;
    wget_opts.read_errors = true;  // captured and dropped
    wget_opts.max_bytes = kMaxToolOutput;
    wget_opts.timeout = std::chrono::seconds(3ull * limit_seconds + 90);
    auto wget = run_capture({"wget", "-q", "-T", "20", "-U", ua, "-O", destination.string(), std::string(address)},
                            wget_opts);
    if (!wget) {
        if (wget.error().failure == RunFailure::Start) return std::string("neither curl nor wget is installed");
        if (wget.error().failure == RunFailure::TimedOut) return std::string("wget didn't finish in time");
        return std::string("wget exited with a failure");
    }
    if (wget->exit_code != 0) return "wget exited with " + exit_text(wget->exit_code);
    return std::nullopt;
}

// Looks at the files of this folder before going into its subfolders, so the shallowest match on a
// branch wins. With depth 0 only `folder` itself is searched; with depth 1 its direct subfolders
// too.
std::optional<fs::path> find_new_executable(const fs::path& folder, unsigned depth) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    // An error partway through the listing still leaves the entries read so far to be searched.
    if (ec && entries.empty()) return std::nullopt;
    for (const fs::path& p : entries) {
        std::error_code sec;
        const fs::file_status st = fs::status(p, sec);
        if (sec) continue;
        if (fs::is_regular_file(st) && p.filename() == update_executable_name) return p;
    }
    if (depth == 0) return std::nullopt;
    for (const fs::path& p : entries) {
        std::error_code sec;
        // status follows symbolic links, so a link to a folder is entered too; the falling depth
        // is what ends a cycle of links.
        const fs::file_status st = fs::status(p, sec);
        if (sec || !fs::is_directory(st)) continue;
        if (auto hit = find_new_executable(p, depth - 1)) return hit;
    }
    return std::nullopt;
}

// Runs `exe --version` with its output on a pipe and returns the trimmed text. The loop alternates
// between emptying the pipe and asking whether the child has ended, until it ends or `limit`
// passes; a child that overruns is killed and reaped.
std::expected<std::string, std::string> probe_new_version(const fs::path& exe, std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("the new version won't start (" + update_os_error(errno) + ")");
    SpawnOptions opts;
    opts.program = exe;
    // The path is run as given, so a program of the same name on PATH can't answer instead.
    opts.search_path = false;
    opts.stdout_fd = fds[1];
    auto pid = spawn_process({exe.string(), "--version"}, opts);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return std::unexpected("the new version won't start (" + update_os_error(pid.error().value()) + ")");
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);

    // Read as it comes, so a chatty program never blocks on a full pipe.
    std::string out;
    bool too_much = false;
    int read_error = 0;
    // Depends on the read end being non-blocking: an empty pipe gives EAGAIN and returns to the
    // loop. A blocking read would wait on a silent child and the time limit would never be
    // checked.
    auto drain = [&] {
        char buf[4096];
        for (;;) {
            const ssize_t got = ::read(fds[0], buf, sizeof buf);
            if (got > 0) {
                // Past the cap the reading goes on, since a child stuck on a full pipe would never
                // exit; the flag turns the result into an error afterwards.
                if (out.size() + static_cast<std::size_t>(got) > kMaxToolOutput) too_much = true;
                else out.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) read_error = errno;
            return;
        }
    };
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        drain();
        int status = 0;
        const pid_t done = ::waitpid(*pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so it counts as ended too.
        if (done == *pid || (done < 0 && errno == ECHILD)) break;
        // Checked after waitpid, so a child that has already ended is accepted even when the limit
        // has just passed.
        if (std::chrono::steady_clock::now() - started >= limit) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, &status, 0);
            ::close(fds[0]);
            return std::unexpected(std::string("the new version didn't answer"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Picks up what the child wrote between the last drain and its exit.
    drain();
    ::close(fds[0]);
    if (read_error != 0) return std::unexpected(update_os_error(read_error));
    if (too_much) return std::unexpected(std::string("the new version printed too much"));
    auto text = utf8::trim_white_space(out);
    if (!text) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return std::string(*text);
}

bool is_development_path(const fs::path& path) {
    // Walks from the path up to the root. For /work/target/release/app it tries app, release, then
    // target, which counts only if it holds CACHEDIR.TAG; otherwise the walk goes on upward.
    for (fs::path p = path;; p = p.parent_path()) {
        if (p.filename() == "target") {
            std::error_code ec;
            if (fs::is_regular_file(p / "CACHEDIR.TAG", ec)) return true;
        }
        if (!p.has_relative_path() || p.parent_path() == p) return false;
    }
}

std::expected<fs::path, std::string> check_install_target(const std::optional<fs::path>& exe) {
    if (!exe) return std::unexpected("Couldn't find the app on disk (" + update_os_error(ENOENT) + ").");
    std::error_code ec;
    // Resolves links, so the folder tested below is the one holding the real file and not a link
    // to it.
    const fs::path canonical = fs::canonical(*exe, ec);
    if (ec) return std::unexpected("Couldn't find the app on disk (" + update_os_error(ec.value()) + ").");
    // Setting VANDREL_UPDATE_FEED, to whatever value, lifts the refusal for development builds.
    if (std::getenv("VANDREL_UPDATE_FEED") == nullptr && is_development_path(canonical))
        return std::unexpected(std::string("This is a development build."));
    const fs::path folder = canonical.parent_path();
    if (folder.empty() || !canonical.has_relative_path()) return std::unexpected(std::string("The app has no folder."));
    // Creating a file asks the file system itself, so a read-only mount is noticed as well as
    // missing permissions. The process id keeps two running copies from using the same name.
    const fs::path probe = folder / (".vandrel-update-" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected("Vandrel can't write to " + path_text(folder) + ", so it can't replace itself.");
    ::close(fd);
    ::unlink(probe.c_str());
    return canonical;
}

std::expected<fs::path, std::string> check_install_target() { return check_install_target(own_executable()); }

bool is_development_build() {
    const auto exe = own_executable();
    // A program file that can't be found or resolved counts as not a development build.
    // VANDREL_UPDATE_FEED plays no part here, unlike in check_install_target.
    if (!exe) return false;
    std::error_code ec;
    const fs::path canonical = fs::canonical(*exe, ec);
    return !ec && is_development_path(canonical);
}

}  // namespace vandrel
