/*
 * Does the system work beneath an update check: fetching an address into a file, finding the
 * unpacked executable, trying it out, and testing whether the installed one can be replaced.
 * Downloads run curl, or wget when curl is missing, with the output capped and the tool's errors
 * kept in a memory file that supplies the message. Plain http is refused except for loopback
 * hosts, and wget's redirects are followed here one hop at a time, so that each target meets the
 * same test. Failures come back as text to show.
 */
#include "update/update_tools.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/version.h"
#include "update/update_feed.h"
#include "platform/paths.h"
#include "platform/subprocess.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// Enough for any tool's error text; more is a misbehaving program.
constexpr std::size_t kMaxToolOutput = 1 << 20;
// As many hops as curl's default allows a download.
constexpr int kMaxRedirects = 10;

std::string exit_text(int exit_code) {
    // A negative code is taken to mean that a signal ended the tool.
    if (exit_code < 0) return "a signal";
    return "exit status: " + std::to_string(exit_code);
}

std::string trimmed(std::string_view s) {
    return std::string(utf8::trim_white_space(s).value_or(s));
}

}  // namespace

std::string update_user_agent() {
    return "Vandrel/" + std::string(vandrel_version) + " (" + std::string(update_platform) + ")";
}

std::string update_os_error(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// Decodes lossily first, so broken bytes in a tool's message can't keep it from being shown. Blank
// lines are skipped: two newlines followed by "no host" give "no host". Text without any other
// line gives none, and the callers then fall back on the exit code.
std::optional<std::string> first_error_line(std::string_view bytes) {
    const std::string text = utf8::lossy(bytes);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trimmed(std::string_view(text).substr(start, end - start));
        if (!line.empty()) return line;
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

std::string size_text(std::size_t bytes) {
    // 1048576 gives "1 MiB", while 1048577 gives "1048577 bytes".
    if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// What a tool left in `fd` (a memory file), up to the output cap.
std::string tool_errors(int fd) {
    std::string text;
    char buf[4096];
    // pread takes its own offset, so reading starts at the beginning wherever the tool left the
    // file position. The cap is tested between reads, so the text can exceed it by less than one
    // buffer.
    for (off_t at = 0; text.size() < kMaxToolOutput;) {
        const ssize_t got = ::pread(fd, buf, sizeof buf, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buf, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

// The first error line a tool left in `fd`, if any.
std::optional<std::string> error_line_in(int fd) { return first_error_line(tool_errors(fd)); }

// The prefix must be in lower case already, as only the text is folded.
bool lower_starts_with(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

// Judges plain http alone. An address with any other scheme passes, so stage and the wget loop
// test for a web scheme themselves.
std::optional<std::string> address_refusal(std::string_view address) {
    if (!lower_starts_with(address, "http://")) return std::nullopt;
    // Cuts out the host in steps: the 7 characters of the scheme, then everything from the first
    // slash, question mark or hash, then user details up to the last @. What follows the scheme in
    // me@localhost:8080/x shrinks to localhost:8080, and the port goes below.
    std::string_view rest = address.substr(7);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host = rest;
    if (host.starts_with('[')) {
        // In [::1]:8080 the closing bracket is at index 4, so three characters are kept and ::1
        // remains. The colons inside are why the port search of the other branch can't serve here.
        host = host.substr(1, host.find(']') == std::string_view::npos ? host.size() : host.find(']') - 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    std::string lower(host);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool loopback = lower == "localhost" || lower == "::1";
    // A host name can begin with these characters too, so inet_pton must accept the whole text as
    // an IPv4 address before it counts as loopback.
    if (lower.starts_with("127.")) {
        in_addr a{};
        loopback = ::inet_pton(AF_INET, lower.c_str(), &a) == 1;
    }
    if (loopback) return std::nullopt;
    return std::string("plain http is refused; the address must begin with https://");
}

std::optional<std::string> redirect_location(std::string_view response_heads) {
    // wget -S indents each header line of every response by two spaces; only
    // the last response counts.
    std::optional<std::string> location;
    bool redirect = false;
    std::size_t start = 0;
    while (start < response_heads.size()) {
        std::size_t end = response_heads.find('\n', start);
        if (end == std::string_view::npos) end = response_heads.size();
        std::string_view line = response_heads.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with("  ")) continue;
        line.remove_prefix(2);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            const std::size_t sp = line.find(' ');
            // In "HTTP/1.1 302 Found" the three characters after the first space are 302. A status
            // line without a space gives an empty code, which is no redirect.
            const std::string_view code = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1, 3);
            redirect = code == "301" || code == "302" || code == "303" || code == "307" || code == "308";
            // A new status line starts a new response, so a location from an earlier one can't be
            // paired with this status.
            location.reset();
        } else if (lower_starts_with(line, "location:")) {
            location = trimmed(line.substr(9));
        }
    }
    if (!redirect || !location || location->empty()) return std::nullopt;
    return location;
}

// Resolves a redirect target against the address that sent it. For a base with the path /a/b, a
// target of //other/c keeps only the scheme, /c keeps the scheme and host, and plain c becomes
// /a/c on the same host.
std::string resolve_location(std::string_view base, std::string_view location) {
    // An absolute address starts with its scheme.
    const std::size_t colon = location.find(':');
    // A colon alone doesn't make a scheme: in /a:b the slash before it isn't a scheme character,
    // so the text is treated as a path.
    if (colon != std::string_view::npos && colon > 0 &&
        location.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") ==
            std::string_view::npos)
        return std::string(location);
    const std::size_t scheme_end = base.find("://");
    if (scheme_end == std::string_view::npos) return std::string(location);
    // The + 1 keeps the colon, since the target brings its own two slashes.
    if (location.starts_with("//")) return std::string(base.substr(0, scheme_end + 1)) + std::string(location);
    const std::size_t path_start = base.find('/', scheme_end + 3);
    const std::string_view origin = base.substr(0, path_start);
    if (location.starts_with('/')) return std::string(origin) + std::string(location);
    std::string_view path = path_start == std::string_view::npos ? std::string_view("/") : base.substr(path_start);
    // The query goes first, because a slash inside it would be taken for the last one of the path:
    // /a/b?p=x/y becomes /a/b and then /a/.
    path = path.substr(0, path.find_first_of("?#"));
    return std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
}

// Turns to wget only when curl isn't installed. None means that the body is in destination. After
// a failure a partial file may remain there, and the callers remove it.
std::optional<std::string> download_url(std::string_view address, const fs::path& destination,
                                        unsigned limit_seconds, std::size_t max_bytes) {
    // The bytes come through this process, so the cap holds however the
    // server sends them; the tools' errors go to a memory file.
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return update_os_error(errno);
    const int errors = ::memfd_create("update-tool-errors", MFD_CLOEXEC);
    if (errors < 0) {
        const int e = errno;
        ::close(out);
        return update_os_error(e);
    }
    // Each run empties both files and rewinds both offsets, so a second tool or a later hop starts
    // afresh. Truncation alone would leave the offset where it was, and the next write would
    // follow a gap of zero bytes.
    auto run = [&](const std::vector<std::string>& argv) {
        // (A second tool starts over; failures here show in its own result.)
        if (::ftruncate(out, 0) != 0 || ::ftruncate(errors, 0) != 0) {
        }
        ::lseek(out, 0, SEEK_SET);
        ::lseek(errors, 0, SEEK_SET);
        CaptureOptions opts;
        opts.spawn.stderr_fd = errors;
        opts.spawn.own_process_group = true;
        opts.write_to_fd = out;
        opts.max_bytes = max_bytes;
        // curl enforces the limit itself (per try); this only guards against a hung tool.
        opts.timeout = std::chrono::seconds(3ull * limit_seconds + 90);
        return run_capture(argv, opts);
    };
    // Every return after this point goes through here, so both descriptors are closed once. The
    // result is built before the call, so text read from errors is already in hand.
    auto finish = [&](std::optional<std::string> result) {
        ::close(out);
        ::close(errors);
        return result;
    };
    // Words the failures that either tool can meet. None means that the failure is of another kind
    // and is left to the caller.
    auto common_failure = [&](const RunError& err, const char* tool) -> std::optional<std::string> {
        if (err.failure == RunFailure::TooMuchOutput) return "the file is larger than " + size_text(max_bytes);
        if (err.failure == RunFailure::TimedOut) return std::string(tool) + " didn't finish in time";
        if (err.failure == RunFailure::Write) return update_os_error(err.code.value());
        return std::nullopt;
    };

    const std::string ua = update_user_agent();
    // A redirect may not lead to plain http.
    auto curl = run({"curl", "-fsSL", "--retry", "2", "--connect-timeout", "20", "--max-time",
                     std::to_string(limit_seconds), "--proto", "=http,https", "--proto-redir", "=https", "-A", ua,
                     "-o", "-", std::string(address)});
    if (curl) {
        if (curl->exit_code == 0) return finish(std::nullopt);
        if (auto line = error_line_in(errors)) return finish(line);
        return finish("curl exited with " + exit_text(curl->exit_code));
    }
    const RunError& err = curl.error();
    if (auto text = common_failure(err, "curl")) return finish(text);
    // Any other failure is reported as it is; only a missing curl leads on to wget.
    if (!(err.failure == RunFailure::Start && err.code == std::errc::no_such_file_or_directory))
        return finish(update_os_error(err.code.value()));

    // wget has no switch that keeps a redirect on https, so it follows none
    // itself: each hop's target is checked as the address was, and fetched
    // anew.
    std::string current(address);
    // Hop 0 fetches the address itself, so ten redirects allow eleven fetches, and a redirect from
    // the eleventh is an error.
    for (int hop = 0;; ++hop) {
        // -S prints the response heads to the error file, where redirect_location finds them. With
        // no redirects allowed, wget ends with a failing exit code on one, so a redirect is looked
        // for only after a failure.
        auto wget = run({"wget", "-q", "-S", "--max-redirect=0", "-T", "20", "-U", ua, "-O", "-", current});
        if (!wget) {
            if (wget.error().failure == RunFailure::Start) return finish("neither curl nor wget is installed");
            if (auto text = common_failure(wget.error(), "wget")) return finish(text);
            return finish("wget exited with a failure");
        }
        if (wget->exit_code == 0) return finish(std::nullopt);
        const auto location = redirect_location(tool_errors(errors));
        if (!location) return finish("wget exited with " + exit_text(wget->exit_code));
        if (hop >= kMaxRedirects) return finish(std::string("too many redirects"));
        const std::string next = resolve_location(current, *location);
        // A server can name any scheme, and address_refusal lets everything but plain http pass,
        // so the target must first be a web address.
        if (!lower_starts_with(next, "https://") && !lower_starts_with(next, "http://"))
            return finish("a redirect to " + next + " was refused");
        if (auto refused = address_refusal(next)) return finish("a redirect to " + next + " was refused: " + *refused);
        current = next;
    }
}

// Files directly in the folder are tried before its subfolders. Among subfolders, the order of the
// directory listing decides which match is returned.
std::optional<fs::path> find_new_executable(const fs::path& folder, unsigned depth) {
    std::error_code ec;
    std::vector<fs::path> entries;
    // Collected once for both passes below. An error midway keeps the entries read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec && entries.empty()) return std::nullopt;
    for (const fs::path& p : entries) {
        if (p.filename() != update_executable_name) continue;
        struct stat st {};
        // Symbolic links and special files are turned down, and a link count of one excludes a
        // file that also has a name elsewhere.
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) return p;
    }
    if (depth == 0) return std::nullopt;
    for (const fs::path& p : entries) {
        std::error_code sec;
        // symlink_status doesn't follow links, so a linked folder can't lead the search out of the
        // unpacked tree.
        const fs::file_status st = fs::symlink_status(p, sec);
        if (sec || !fs::is_directory(st)) continue;
        if (auto hit = find_new_executable(p, depth - 1)) return hit;
    }
    return std::nullopt;
}

// Runs the file with --version and returns what it printed, trimmed. The exit status plays no
// part; the text is the answer, and stage compares it with the feed.
std::expected<std::string, std::string> probe_new_version(const fs::path& exe, std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("the new version won't start (" + update_os_error(errno) + ")");
    SpawnOptions opts;
    opts.program = exe;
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
    auto drain = [&] {
        char buf[4096];
        for (;;) {
            const ssize_t got = ::read(fds[0], buf, sizeof buf);
            if (got > 0) {
                // Past the cap the bytes are still read but dropped, so the program can finish and
                // memory stays bounded.
                if (out.size() + static_cast<std::size_t>(got) > kMaxToolOutput) too_much = true;
                else out.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            // EAGAIN means that the pipe is empty for now, and a read of zero means its end; both
            // return without an error.
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) read_error = errno;
            return;
        }
    };
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        drain();
        int status = 0;
        const pid_t done = ::waitpid(*pid, &status, WNOHANG);
        // ECHILD means that there is no child left to wait for, which is taken as finished.
        if (done == *pid || (done < 0 && errno == ECHILD)) break;
        // At the limit the child is killed and then waited for, so it doesn't linger as a zombie.
        if (std::chrono::steady_clock::now() - started >= limit) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, &status, 0);
            ::close(fds[0]);
            return std::unexpected(std::string("the new version didn't answer"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Output written between the last drain and the exit is still in the pipe.
    drain();
    ::close(fds[0]);
    if (read_error != 0) return std::unexpected(update_os_error(read_error));
    if (too_much) return std::unexpected(std::string("the new version printed too much"));
    auto text = utf8::trim_white_space(out);
    if (!text) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return std::string(*text);
}

// Walks up from the path in search of a folder named target that holds CACHEDIR.TAG, as a Cargo
// build folder does. The tag keeps an ordinary folder of that name from counting.
bool is_development_path(const fs::path& path) {
    for (fs::path p = path;; p = p.parent_path()) {
        if (p.filename() == "target") {
            std::error_code ec;
            if (fs::is_regular_file(p / "CACHEDIR.TAG", ec)) return true;
        }
        // Ends at the root, or once a relative path is used up, where going to the parent would
        // repeat forever.
        if (!p.has_relative_path() || p.parent_path() == p) return false;
    }
}

// Resolves links first, so the folder tested is that of the real file, whose path is returned. The
// test creates and removes a small file, because mode bits alone don't reveal, for example, a
// read-only mount.
std::expected<fs::path, std::string> check_install_target(const std::optional<fs::path>& exe) {
    if (!exe) return std::unexpected("Couldn't find the app on disk (" + update_os_error(ENOENT) + ").");
    std::error_code ec;
    const fs::path canonical = fs::canonical(*exe, ec);
    if (ec) return std::unexpected("Couldn't find the app on disk (" + update_os_error(ec.value()) + ").");
    // Setting VANDREL_UPDATE_FEED, whatever its value, lets a development build pass this test.
    if (std::getenv("VANDREL_UPDATE_FEED") == nullptr && is_development_path(canonical))
        return std::unexpected(std::string("This is a development build."));
    const fs::path folder = canonical.parent_path();
    if (folder.empty() || !canonical.has_relative_path()) return std::unexpected(std::string("The app has no folder."));
    const fs::path probe = folder / (".vandrel-update-" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected("Vandrel can't write to " + path_text(folder) + ", so it can't replace itself.");
    ::close(fd);
    ::unlink(probe.c_str());
    return canonical;
}

std::expected<fs::path, std::string> check_install_target() { return check_install_target(own_executable()); }

// An executable that can't be found or resolved counts as no development build. Unlike
// check_install_target, this ignores VANDREL_UPDATE_FEED.
bool is_development_build() {
    const auto exe = own_executable();
    if (!exe) return false;
    std::error_code ec;
    const fs::path canonical = fs::canonical(*exe, ec);
    return !ec && is_development_path(canonical);
}

}  // namespace vandrel
