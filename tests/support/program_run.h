// One run of the real program under test on an X display: a private folder
// (config/ with settings.json, home/), the program started in it and waited
// for until its window is up (or only launched, for runs that watch their own
// signs of life), xdotool on the same display, and a cleanup that never leaves
// the program running nor the folder behind.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/editor_window.h"
#include "support/xvfb_server.h"

namespace vandrel::test {

// An extra environment entry for ProgramRun::start or launch that hands the
// program the test process's own `key` ("KEY=value"), or removes `key` from
// the program's environment when the test process has none.
inline std::string inherited_env(const std::string& key) {
    const char* value = std::getenv(key.c_str());
    return value ? key + "=" + value : key;
}

// The state letter of process `pid` as /proc tells it ('R', 'S', 'T', 'Z' …);
// 0 when there is no such process.
inline char process_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

class ProgramRun {
public:
    ProgramRun() = default;
    ~ProgramRun() { cleanup(); }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Makes /tmp/`prefix`-XXXXXX with config/ and home/ in it, and
    // config/settings.json holding `settings_json` (none without it); the
    // program will run on `display`. Fails the test when the folder cannot be
    // made.
    void create(const std::string& prefix, const std::optional<std::string>& settings_json,
                const std::string& display = XvfbServer::shared().display()) {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << tmpl;
        dir_ = tmpl;
        display_ = display;
        std::filesystem::create_directories(dir_ / "config");
        std::filesystem::create_directories(dir_ / "home");
        if (settings_json) write("config/settings.json", *settings_json);
    }

    // Writes `text` to `name` (relative to the folder); its full path.
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }

    // Starts the program in `folder` (a user's `cd proj; vandrel .`); the
    // test's own working folder when empty.
    void set_working_dir(const std::filesystem::path& folder) { cwd_ = folder; }
    // Runs `exe` (a copy of the program, say) in place of the built one.
    void use_binary(const std::filesystem::path& exe) { binary_ = exe; }
    // Starts the program with `args` in the environment of program_env, with
    // `extra_env` ("KEY=value") added or replacing entries of the same key
    // (a bare "KEY" removes it); waits for its window past its third frame
    // (failing the test with the program's log when none comes up). Input
    // sent from then on is queued by the X server and read in order.
    void start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
        ASSERT_NO_FATAL_FAILURE(launch(args, extra_env));
        window_ = wait_for_window(display_, dir_);
        ASSERT_TRUE(window_) << "no window (" << x_display_state(display_) << "); the program's log:\n" << log();
    }

    // Starts the program as start does, without waiting for anything; fails
    // the test when it cannot be started.
    void launch(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
        ASSERT_LE(pid_, 0) << "the program is already running";
        std::vector<std::string> argv = {binary_.empty() ? std::string(VANDREL_BINARY) : binary_.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = program_env(dir_, display_);
        for (const std::string& extra : extra_env) {
            const auto eq = extra.find('=');
            const std::string key = eq == std::string::npos ? extra + "=" : extra.substr(0, eq + 1);
            std::erase_if(env, [&](const std::string& e) { return e.starts_with(key); });
            if (eq != std::string::npos) env.push_back(extra);
        }
        window_.reset();
        pid_ = spawn_logged(argv, env, log_path(), "/dev/null", cwd_);
        ASSERT_GT(pid_, 0) << "could not start " << VANDREL_BINARY;
    }

    // True once the program is past its third frame: the starting marker has
    // appeared in config/ within `appear` and gone again within `gone`. Needs
    // no window of a known title.
    bool wait_drawn(std::chrono::milliseconds appear, std::chrono::milliseconds gone) const {
        const std::filesystem::path marker = dir_ / "config" / "starting";
        return wait_until([&] { return std::filesystem::exists(marker); }, appear) &&
               wait_until([&] { return !std::filesystem::exists(marker); }, gone);
    }

    // Waits up to `limit` for the program to end by itself; its wait status,
    // none while it still runs (or when none was running).
    std::optional<int> wait(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return std::nullopt;
        auto status = wait_child(pid_, limit);
        if (status) pid_ = -1;
        return status;
    }

    // Sends `sig` and waits up to `limit` for the program to end; its wait
    // status when it ended by itself, none when it had to be killed (or was
    // not running, or could not be signalled).
    std::optional<int> stop(int sig = SIGTERM, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
        if (pid_ <= 0) return std::nullopt;
        if (kill(pid_, sig) != 0) {  // no such process: nothing to wait for
            pid_ = -1;
            return std::nullopt;
        }
        auto status = wait_child(pid_, limit);
        if (!status) {
            kill(pid_, SIGKILL);
            wait_child(pid_, std::chrono::milliseconds(5000));
        }
        pid_ = -1;
        return status;
    }

    // Runs xdotool with `args` on the display (its output in xdotool.log in
    // the folder); true when it exited with 0 within `limit`. Text to type
    // is read as UTF-8 (in the C locale xdotool refuses "é").
    bool xdotool(std::vector<std::string> args,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const {
        args.insert(args.begin(), "xdotool");
        return run_ok(args, {"DISPLAY=" + display_, "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"}, dir_ / "xdotool.log",
                      limit);
    }

    // Sends the program's window the close request a window manager sends
    // for its close button; true when it was sent.
    bool request_close() const {
        const std::filesystem::path out = dir_ / "window-id.txt";
        std::filesystem::remove(out);
        if (!run_ok({"xdotool", "search", "--name", "^Vandrel$"}, {"DISPLAY=" + display_, "PATH=/usr/bin:/bin"}, out,
                    std::chrono::milliseconds(10000)))
            return false;
        const unsigned long id = std::strtoul(read_file(out).c_str(), nullptr, 10);
        return id != 0 && send_close_request(display_, static_cast<std::uint32_t>(id));
    }

    // Ends a program still running (TERM, then KILL after `term_grace`) and
    // reaps it, then removes the folder. Safe to call more than once.
    void cleanup(std::chrono::milliseconds term_grace = std::chrono::milliseconds(10000)) {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!wait_child(pid_, term_grace)) {
                kill(pid_, SIGKILL);
                wait_child(pid_, std::chrono::milliseconds(5000));
            }
            pid_ = -1;
        }
        if (!dir_.empty()) {
            end_leftovers();
            keep_for_later_runs(dir_ / "home" / "cache");
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            dir_.clear();
        }
    }

    const std::filesystem::path& dir() const { return dir_; }
    const std::string& display() const { return display_; }
    // The running program's process id; -1 when none runs.
    pid_t pid() const { return pid_; }
    // Runs `send` with the program stopped (SIGSTOP), so that everything it
    // sends waits in the X server and reaches the window together, in the
    // one frame after it goes on: a slow frame, made at will.
    void while_stopped(const std::function<void()>& send) const {
        ASSERT_GT(pid_, 0);
        ASSERT_EQ(kill(pid_, SIGSTOP), 0);
        struct Resume {
            pid_t pid;
            ~Resume() { kill(pid, SIGCONT); }
        } resume{pid_};
        ASSERT_TRUE(wait_until([&] { return process_state(pid_) == 'T'; }, std::chrono::seconds(10)))
            << "the program did not stop";
        send();
    }
    // The window found when the program last started.
    const std::optional<Window>& window() const { return window_; }
    std::filesystem::path log_path() const { return dir_ / "vandrel.log"; }
    // All the program has written to its standard output and errors.
    std::string log() const { return read_file(log_path()); }

private:
    // Processes the program left behind (its backend compile goes on after
    // it quits) name files inside the folder; they end with the test.
    void end_leftovers() const {
        const std::string needle = dir_.string() + "/";
        std::vector<pid_t> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string cmdline = read_file(entry.path() / "cmdline");
            if (cmdline.find(needle) == std::string::npos) continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            if (pid != getpid() && kill(pid, SIGKILL) == 0) found.push_back(pid);
        }
        for (pid_t pid : found)
            wait_until([pid] {
                // A child of ours is reaped; others vanish once init reaps them.
                waitpid(pid, nullptr, WNOHANG);
                return kill(pid, 0) != 0;
            }, std::chrono::seconds(5));
    }

    std::filesystem::path dir_;
    std::filesystem::path binary_;  // empty: the built program
    std::filesystem::path cwd_;     // empty: the test's working folder
    std::string display_;
    pid_t pid_ = -1;
    std::optional<Window> window_;
};

}  // namespace vandrel::test
