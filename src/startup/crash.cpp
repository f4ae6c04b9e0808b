/*
 * Turns a failure into a plain-text report on disk and later finds those reports again. The
 * terminate, thread-failure and panic hooks all end in write_panic_report, which captures the
 * stack, builds the text, creates the folder and writes the file. A failed start goes through
 * write_crash_report instead, which also prints to stderr and shows a message box. Finding reports
 * works from directory entries alone: names select them, modification times order them, and the
 * time of the .seen file splits old from new.
 */
#include "startup/crash.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "startup/renderer.h"
#include "platform/version.h"
#include "settings/config.h"
#include "platform/files.h"
#include "platform/panic.h"
#include "platform/subprocess.h"
#include "platform/thread.h"
#include "platform/utf8_text.h"


namespace vandrel {

namespace {

namespace fs = std::filesystem;

#if defined(__linux__)
constexpr std::string_view build_os = "linux";
#else
constexpr std::string_view build_os = "unknown";
#endif
#if defined(__x86_64__)
constexpr std::string_view build_arch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view build_arch = "aarch64";
#else
constexpr std::string_view build_arch = "unknown";
#endif

// Both are filled by install_crash_hook and may be null when there was no earlier handler, so the
// hooks test them before chaining.
std::terminate_handler g_previous_terminate = nullptr;
ThreadFailureHandler g_previous_thread_handler = nullptr;

// A plain write (created or truncated); failures are ignored.
void write_text(const fs::path& path, std::string_view text) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

void create_reports_dir() {
    // The error_code overload keeps a failure from throwing; the write that follows then finds no
    // folder and gives up quietly in fopen.
    std::error_code ec;
    fs::create_directories(crash_reports_dir(), ec);
}

// "binary(mangled+0x1f) [0x...]" → "binary(demangled+0x1f) [0x...]"
std::string demangle_frame(const char* symbol) {
    std::string line(symbol);
    size_t open = line.find('(');
    // The search for '+' starts at the parenthesis, so a plus sign in the binary's path is not
    // taken for the offset. In "app(_Z3foov+0x1f)" open is 3 and plus is 11, so the 7 characters
    // between them are demangled; "app(+0x1f)" has none and comes back unchanged.
    size_t plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return line;
    std::string mangled = line.substr(open + 1, plus - open - 1);
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence std::free as the deleter. A name it rejects
    // leaves the line as it was.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                std::free);
    if (status != 0 || !name) return line;
    return line.substr(0, open + 1) + name.get() + line.substr(plus);
}

void on_terminate() {
    // A second failure while reporting the first must not loop.
    static std::atomic<bool> reporting{false};
    // exchange gives back the old value, so exactly one call gets in here, even when two threads
    // terminate at once.
    if (!reporting.exchange(true)) {
        try {
            // std::terminate is also reached with no exception in flight, for example when a
            // joinable std::thread is destroyed; there is nothing to describe then, hence the
            // fixed text.
            std::string description = std::current_exception() ? describe_current_exception()
                                                                : std::string("terminate called without an active exception");
            write_panic_report(current_thread_name(), description);
        } catch (...) {
        }
    }
    // The previous handler prints the usual message and aborts.
    if (g_previous_terminate) g_previous_terminate();
    // A terminate handler must not return, so this ends the process when there is no previous
    // handler or when it comes back.
    std::abort();
}

void on_panic(std::string_view thread_name, std::string_view message) {
    // An exception thrown while reporting, such as bad_alloc, is swallowed so that it can't
    // replace the failure being reported.
    try {
        write_panic_report(thread_name, message);
    } catch (...) {
    }
}

void on_thread_failure(std::string_view thread_name, std::string_view description) {
    try {
        write_panic_report(thread_name, description);
    } catch (...) {
    }
    // Runs after the report attempt, whatever its outcome, and gets the same name and description.
    if (g_previous_thread_handler) g_previous_thread_handler(thread_name, description);
}

bool has_display() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        // A variable set to an empty string counts as unset.
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// zenity with an argument vector; the text is plain, not markup.
void zenity_message_box(std::string_view title, std::string_view text) {
    if (!has_display()) return;
    SpawnOptions options;
    options.stdin_fd = options.stdout_fd = options.stderr_fd = kInheritStream;
    auto pid = spawn_process({"zenity", "--error", "--no-markup", "--title", std::string(title), "--text",
                              std::string(text)},
                             options);
    if (!pid) return;  // no zenity: the stderr line has to do
    (void)wait_process(*pid);
}

// Atomic so that set_crash_message_box can swap it while another thread reports. It never holds
// null, because a null argument is replaced by the zenity default.
std::atomic<MessageBoxFn> g_message_box{&zenity_message_box};

// The entry's own time (a link is not followed), or the target's with `follow`.
std::optional<ReportTime> modified_time(const fs::path& path, bool follow = false) {
    struct stat st{};
    // With lstat, a dangling link among the reports still has a time and counts as an entry. The
    // .seen lookup follows links instead, matching mark_crash_reports_seen, which touches the
    // target.
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return ReportTime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

bool entry_less(const CrashReportEntry& a, const CrashReportEntry& b) {
    // The path breaks ties between equal times, so the newest report does not depend on the order
    // in which the folder is listed.
    if (a.modified != b.modified) return a.modified < b.modified;
    return a.path.compare(b.path) < 0;  // element by element
}

// Every crash-report entry of `folder`, in listing order; empty when it can't be listed.
std::vector<CrashReportEntry> report_entries(const fs::path& folder) {
    std::vector<CrashReportEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    // increment(ec) reports a failed read through ec instead of throwing; the entries found up to
    // then are kept.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (auto e = crash_report_entry(folder, it->path().filename().native())) out.push_back(std::move(*e));
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Report texts
// ---------------------------------------------------------------------------

std::string crash_report_header(std::optional<std::string_view> racket_version) {
    std::string out = "Vandrel ";
    out += vandrel_version;
    out += " on ";
    out += build_os;
    out += " ";
    out += build_arch;
    out += " (Racket ";
    out += racket_version ? *racket_version : std::string_view("not found");
    out += ")\nGraphics: ";
    // A report can be written before graphics are up, so the adapter and the renderer each have a
    // fallback text.
    out += adapter_description().value_or("not started");
    out += " [";
    out += renderer_display_name(renderer_of_this_run().value_or(Renderer::Default));
    out += "]";
    return out;
}

std::string panic_report_text(std::string_view header, uint64_t seconds, std::string_view thread_name,
                              std::string_view description, std::string_view backtrace) {
    std::string out(header);
    out += "\nTime: " + std::to_string(seconds) + " (Unix)\nThread: ";
    out += thread_name;
    out += "\n\n";
    out += description;
    out += "\n\nBacktrace:\n";
    out += backtrace;
    out += "\n";
    return out;
}

std::string start_failure_report_text(std::string_view header, uint64_t seconds, std::string_view error) {
    std::string out(header);
    out += "\nTime: " + std::to_string(seconds) + " (Unix)\n\nCould not start: ";
    out += error;
    out += "\n";
    return out;
}

uint64_t unix_seconds_now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a
    // huge number.
    return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

// ---------------------------------------------------------------------------
// Writing reports and the crash hook
// ---------------------------------------------------------------------------

fs::path crash_reports_dir() { return config_dir() / "crash-reports"; }

fs::path crash_report_path(uint64_t seconds) {
    // 1700000000 seconds gives crash-1700000000.txt, a name is_crash_report_name accepts, so the
    // report can be found again.
    return crash_reports_dir() / ("crash-" + std::to_string(seconds) + ".txt");
}

std::string capture_backtrace(int skip) {
    // A stack deeper than 128 frames loses its outermost ones, the callers furthest from the
    // failure.
    void* frames[128];
    int n = ::backtrace(frames, 128);
    char** symbols = ::backtrace_symbols(frames, n);
    std::string out;
    int number = 0;
    // With skip 1, as write_panic_report passes, frames 0 and 1 are dropped and frame 2 is printed
    // as "0: ", because number counts printed lines rather than following i.
    for (int i = skip + 1; i < n; ++i) {  // +1: this function itself
        if (number > 0) out += "\n";
        out += std::to_string(number++) + ": ";
        // backtrace_symbols returns null when it can't allocate; the frames are then still
        // numbered, each as "?".
        out += symbols ? demangle_frame(symbols[i]) : std::string("?");
    }
    // One free covers the strings too, since they share a block with the pointer array.
    std::free(symbols);
    return out;
}

void install_crash_hook() {
    static std::atomic<bool> installed{false};
    // A second installation would save on_terminate as its own previous handler, and terminating
    // would then call itself without end.
    if (installed.exchange(true)) return;
    g_previous_terminate = std::set_terminate(&on_terminate);
    g_previous_thread_handler = set_thread_failure_handler(&on_thread_failure);
    set_panic_reporter(&on_panic);
}

fs::path write_panic_report(std::string_view thread_name, std::string_view description) {
    // The stack is taken first, before anything else runs on this thread.
    std::string trace = capture_backtrace(1);
    // Taken once, so the time in the text and the one in the file name agree.
    uint64_t seconds = unix_seconds_now();
    fs::path path = crash_report_path(seconds);
    // With nullopt the header says Racket "not found"; no version is looked up while a failure is
    // being handled.
    std::string text = panic_report_text(crash_report_header(std::nullopt), seconds, thread_name, description, trace);
    create_reports_dir();
    write_text(path, text);
    return path;
}

MessageBoxFn set_crash_message_box(MessageBoxFn fn) {
    return g_message_box.exchange(fn ? fn : &zenity_message_box);
}

fs::path write_crash_report(std::string_view start_error) {
    uint64_t seconds = unix_seconds_now();
    fs::path path = crash_report_path(seconds);
    create_reports_dir();
    write_text(path, start_failure_report_text(crash_report_header(std::nullopt), seconds, start_error));
    // The length is passed along because a string_view need not end in a null byte.
    std::fprintf(stderr, "Vandrel could not start: %.*s\n", static_cast<int>(start_error.size()), start_error.data());
    std::string text(start_error);
    text += "\n\nThis was saved to " + path.string() + ". Please send it to us.";
    // Comes last because the box waits for the user; by then the file has been attempted and the
    // stderr line printed.
    g_message_box.load()("Vandrel could not start", text);
    return path;
}

std::string problem_report_text(std::optional<std::string_view> racket_version) {
    std::optional<CrashReportEntry> latest = latest_crash_report(crash_reports_dir());
    std::string out = crash_report_header(racket_version);
    out += "\n\nWhat happened (please describe):\n\n\n";
    if (latest) {
        out += "Latest crash report (" + latest->path.string() + "):\n";
        // A report that can't be read or is not valid UTF-8 adds only the line with its path,
        // which still tells the user where to look.
        if (auto body = read_whole_file(latest->path); body && utf8::is_valid(*body)) out += *body;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Finding reports and the seen marker
// ---------------------------------------------------------------------------

bool is_crash_report_name(std::string_view file_name) {
    // Invalid bytes after the prefix can't change the answer, so the raw
    // name serves as well as its lossy text.
    return file_name.size() > 5 && file_name.starts_with("crash-");
}

std::optional<CrashReportEntry> crash_report_entry(const fs::path& folder, std::string_view file_name) {
    if (!is_crash_report_name(file_name)) return std::nullopt;
    fs::path path = folder / fs::path(std::string(file_name));
    // An entry deleted between the listing and this call has no time any more and is dropped.
    auto time = modified_time(path);
    if (!time) return std::nullopt;
    return CrashReportEntry{*time, path};
}

std::optional<CrashReportEntry> latest_crash_report(const fs::path& folder) {
    std::optional<CrashReportEntry> best;
    for (CrashReportEntry& e : report_entries(folder))
        if (!best || entry_less(*best, e)) best = std::move(e);
    return best;
}

void mark_crash_reports_seen() {
    create_reports_dir();
    const fs::path seen = crash_reports_dir() / ".seen";
    // The marker carries nothing but its modification time, which unseen_crash_reports compares
    // the reports against.
    write_text(seen, "");
    // Truncating an already empty file need not touch its time; set it.
    ::utimensat(AT_FDCWD, seen.c_str(), nullptr, 0);
}

std::vector<fs::path> unseen_crash_reports() {
    const fs::path folder = crash_reports_dir();
    std::optional<ReportTime> seen = modified_time(folder / ".seen", true);
    std::vector<CrashReportEntry> kept;
    // With .seen at 100 s 500 ns, a report of exactly that time counts as seen, while one at 100 s
    // 501 ns is kept.
    for (CrashReportEntry& e : report_entries(folder))
        if (!seen || e.modified > *seen) kept.push_back(std::move(e));
    std::sort(kept.begin(), kept.end(), entry_less);
    // The times are dropped only now, because the sort needed them.
    std::vector<fs::path> out;
    for (CrashReportEntry& e : kept) out.push_back(std::move(e.path));
    return out;
}

}  // namespace vandrel
