// Start-up of the real program: it is started N times per renderer (and per
// file case) with an automation script that logs once the first frame has
// been presented (the script's steps run at the start of a frame: a wait of
// no frames in frame 1, the log in frame 2) and then quits. Prints min / median / max of the time from
// launch to that line and to the process's exit, the process's CPU time up
// to that line (its threads, not its children), and its own peak and current
// RSS at the first frame (VmHWM / VmRSS from /proc, so the backends it may
// start count nowhere).
//
// startup_bench [--runs N] [--renderers software,opengl,vulkan] [--files none,1,10] [--binary PATH] [--nice N]
//
// --files takes "none" or sizes in MB of a generated Racket file to open.
// --nice runs the program (and the bench's own Xvfb) at that niceness: on a
// machine busy with other work, a negative one (as root) shows the time an
// idle machine would give more closely than the default.
// Needs a DISPLAY; without one it starts its own Xvfb at 1600x1000.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, sep);)
        if (!item.empty()) out.push_back(item);
    return out;
}

// Racket-looking lines, about 51 bytes each, until `bytes`.
std::string racket_text(std::size_t bytes) {
    const char* words[] = {"(define", "(lambda", "(let", "([x", "1)", "(+", "x", "y)", "\"str\"", "λ",
                           "(cond", "[else", "#t]", "'sym", "(list", "42", "3.14", ";", "comment", "))"};
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> len(10, 92), word(0, std::size(words) - 1);
    std::string out = "#lang racket\n";
    out.reserve(bytes + 100);
    while (out.size() < bytes) {
        std::size_t target = static_cast<std::size_t>(len(rng)), start = out.size();
        out += "  ";
        while (out.size() - start < target) {
            out += words[word(rng)];
            out += ' ';
        }
        out += '\n';
    }
    return out;
}

// A kB figure ("VmHWM:   12345 kB") from /proc/<pid>/status; -1 when absent.
long status_kb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key) + 1, nullptr, 10);
    return -1;
}

// User plus system CPU seconds of the process so far (its threads
// included, its children not): robust to a loaded machine, unlike the wall time.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Sample {
    double first_frame_ms = -1;
    double exit_ms = -1;
    double cpu_ms = -1;  // the process's CPU time up to the first frame
    long peak_kb = -1;
    long rss_kb = -1;
    bool ok = false;
};

int g_nice = 0;  // --nice: 0 leaves the niceness alone

void apply_nice() {
    if (g_nice != 0) setpriority(PRIO_PROCESS, 0, g_nice);
}

Sample run_once(const std::string& binary, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Sample s;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return s;
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        apply_nice();
        dup2(fds[1], 2);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        std::vector<char*> argv, envp;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(binary.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return s;
    }
    std::string out;
    char buf[4096];
    const auto deadline = t0 + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.find("automation: first frame") != std::string::npos) {
            s.first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            s.peak_kb = status_kb(pid, "VmHWM:");
            s.rss_kb = status_kb(pid, "VmRSS:");
            s.cpu_ms = cpu_seconds(pid) * 1000;
            break;  // backends the program started may hold the pipe open after it ends
        }
    }
    close(fds[0]);
    if (Clock::now() >= deadline) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    s.exit_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    s.ok = s.first_frame_ms >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!s.ok) std::fprintf(stderr, "run failed (status %d):\n%s\n", status, out.c_str());
    return s;
}

template <class F>
void print_stat(const char* name, const std::vector<Sample>& samples, F&& get, const char* unit) {
    std::vector<double> v;
    // A figure /proc could not give (the process had already gone) is left out.
    for (const auto& s : samples)
        if (const double x = get(s); x >= 0) v.push_back(x);
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    std::printf("  %-16s min %8.1f  median %8.1f  max %8.1f %s", name, v.front(), v[v.size() / 2], v.back(), unit);
    if (v.size() < samples.size()) std::printf("  (%zu of %zu runs)", v.size(), samples.size());
    std::printf("\n");
}

// An Xvfb of our own when there is no display; stopped at exit.
pid_t g_xvfb = -1;
void stop_xvfb() {
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
    }
}

std::string ensure_display() {
    if (const char* d = std::getenv("DISPLAY"); d && *d) return d;
    for (int n = 140; n < 200; ++n) {
        if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
        const std::string display = ":" + std::to_string(n);
        g_xvfb = fork();
        if (g_xvfb == 0) {
            apply_nice();
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        std::atexit(stop_xvfb);
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
        for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fs::exists(socket)) return display;
        stop_xvfb();
        g_xvfb = -1;
    }
    std::fprintf(stderr, "no display and Xvfb did not start\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    std::string binary = VANDREL_BINARY;
    std::vector<std::string> renderers = {"software", "opengl", "vulkan"};
    std::vector<std::string> files = {"none", "1"};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--runs") runs = std::max(1, std::atoi(value.c_str()));
        else if (key == "--renderers") renderers = split(value, ',');
        else if (key == "--files") files = split(value, ',');
        else if (key == "--binary") binary = value;
        else if (key == "--nice") g_nice = std::atoi(value.c_str());
    }
    const std::string display = ensure_display();

    char tmpl[] = "/tmp/startup-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const fs::path script = dir / "first-frame.json";
    std::ofstream(script) << R"({"steps": [{"wait_frames": 0}, {"log": "first frame"}, {"quit": true}]})";

    std::printf("startup_bench: %s, %d runs per case, display %s, nice %d\n", binary.c_str(), runs, display.c_str(),
                g_nice);
    for (const std::string& file : files) {
        std::vector<std::string> args;
        if (file != "none") {
            const fs::path path = dir / ("big-" + file + "mb.rkt");
            const auto mb = static_cast<std::size_t>(std::atof(file.c_str()) * 1024 * 1024);
            std::ofstream(path, std::ios::binary) << racket_text(mb);
            args.push_back(path.string());
        }
        for (const std::string& renderer : renderers) {
            std::vector<Sample> samples;
            // One configuration and cache for the case, as a user's; the
            // first start (which writes them) is not counted.
            const fs::path run_dir = dir / ("run-" + renderer + "-" + file);
            fs::create_directories(run_dir / "config");
            fs::create_directories(run_dir / "home");
            const fs::path home = run_dir / "home";
            for (int r = -1; r < runs; ++r) {
                std::vector<std::string> env = {
                    "DISPLAY=" + display, "VANDREL_RENDERER=" + renderer,
                    "VANDREL_CONFIG_DIR=" + (run_dir / "config").string(), "HOME=" + home.string(),
                    "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                    "XDG_CACHE_HOME=" + (home / "cache").string(), "PATH=/usr/bin:/bin",
                    "VANDREL_AUTOMATION=" + script.string(), "VANDREL_UPDATE_FEED=http://127.0.0.1:9/version.json"};
                Sample s = run_once(binary, args, env);
                if (s.ok && r >= 0) samples.push_back(s);
            }
            std::error_code ec;
            fs::remove_all(run_dir, ec);
            std::printf("%s, file %s: %zu of %d runs ok\n", renderer.c_str(), file.c_str(), samples.size(), runs);
            if (samples.empty()) continue;
            print_stat("first frame", samples, [](const Sample& s) { return s.first_frame_ms; }, "ms");
            print_stat("CPU to 1st frame", samples, [](const Sample& s) { return s.cpu_ms; }, "ms");
            print_stat("exit", samples, [](const Sample& s) { return s.exit_ms; }, "ms");
            print_stat("peak RSS", samples, [](const Sample& s) { return s.peak_kb / 1024.0; }, "MB");
            print_stat("RSS", samples, [](const Sample& s) { return s.rss_kb / 1024.0; }, "MB");
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
