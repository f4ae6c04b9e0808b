// An Xvfb of the test process's own, on a free display number, stopped when
// the process ends; and small helpers for tests that start programs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/wait.h"

namespace vandrel::test {

class XvfbServer {
public:
    // The process's server, started on first use (1600 × 1000, 24 bits).
    static XvfbServer& shared();
    // A server of the caller's own with `screen` ("WxHxD"), stopped when it is
    // dropped; none when Xvfb could not start.
    static std::unique_ptr<XvfbServer> start(const std::string& screen = "640x480x24");
    bool ok() const { return pid_ > 0; }
    std::string display() const { return ":" + std::to_string(number_); }
    void stop();
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

private:
    explicit XvfbServer(const std::string& screen);
    pid_t pid_ = -1;
    int number_ = 0;
    std::filesystem::path log_;  // the server's output, removed when it stops
};

// What a failed connection to `display` (":N") needs to be told apart: its
// socket there or not, and the server named in its lock file alive or not.
std::string x_display_state(const std::string& display);

// Starts `argv` (looked up on PATH) with `env` as its whole environment,
// standard input from /dev/null (or `stdin_file`), output and errors
// appended to `log`, in the folder `cwd` (the test's own when empty). -1
// when it could not start.
pid_t spawn_logged(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::filesystem::path& log, const std::filesystem::path& stdin_file = "/dev/null",
                   const std::filesystem::path& cwd = {});
// Waits for a child; its wait status, or none on timeout.
std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit);
// Runs to the end (killed after `limit`); true when it exited with 0.
bool run_ok(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& log, std::chrono::milliseconds limit,
            const std::filesystem::path& stdin_file = "/dev/null");

// Puts `file` on the clipboard of X `display` as `target` (none: as text) with `xclip -i`
// (which goes on serving it in the background), and waits until the
// clipboard gives back exactly those bytes: xclip takes the selection only
// after it forked, so a read made at once may find the earlier owner, or
// none. Logs and the read-back copy go in `work_dir`. False when xclip
// failed or the clipboard did not serve the file within `limit`.
bool offer_with_xclip(const std::string& display, const std::filesystem::path& file, const std::string& target,
                      const std::filesystem::path& work_dir, std::chrono::milliseconds limit);
// Waits until the clipboard of `display` gives back exactly the bytes of
// `file` as `target` (none: as text), read with `xclip -o`: the helper that
// offers them owns the clipboard, not an earlier one offering the same kind.
bool clipboard_serves(const std::string& display, const std::filesystem::path& file, const std::string& target,
                      const std::filesystem::path& work_dir, std::chrono::milliseconds limit);

// Asks `window` on X `display` to close as a window manager does for its
// close button: the WM_DELETE_WINDOW message of WM_PROTOCOLS. False when the
// display could not be reached or the message not sent.
bool send_close_request(const std::string& display, std::uint32_t window);

// An 8-bit RGB screenshot.
struct Screenshot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};
// The whole screen of `display` through ImageMagick's import.
std::optional<Screenshot> take_screenshot(const std::string& display, const std::filesystem::path& work_dir);
// Screenshots of `display` until one shows what `ready` looks for, within
// `limit`: that one, else the last one taken (none when none could be taken).
template <class F>
std::optional<Screenshot> screenshot_when(const std::string& display, const std::filesystem::path& work_dir,
                                          F&& ready, std::chrono::milliseconds limit) {
    std::optional<Screenshot> shot;
    wait_until([&] {
        if (auto next = take_screenshot(display, work_dir)) shot = std::move(next);
        return shot && ready(*shot);
    }, limit, std::chrono::milliseconds(50));
    return shot;
}

}  // namespace vandrel::test
