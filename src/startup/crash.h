// Crash reports: a plain-text file per failure in config_dir()/crash-reports,
// offered back to the user later. Nothing is ever sent anywhere.
//
// [SECTION] Report texts (pure)
// [SECTION] Writing reports and the crash hook
// [SECTION] Finding reports and the seen marker
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Report texts (pure)
// ---------------------------------------------------------------------------

// "Vandrel {version} on linux x86_64 (Racket {racket or "not found"})\n
//  Graphics: {adapter or "not started"} [{renderer display name or "Automatic"}]"
std::string crash_report_header(std::optional<std::string_view> racket_version);

std::string panic_report_text(std::string_view header, uint64_t seconds, std::string_view thread_name,
                              std::string_view description, std::string_view backtrace);
std::string start_failure_report_text(std::string_view header, uint64_t seconds, std::string_view error);

// Whole seconds since the Unix epoch; 0 when the clock lies before it.
uint64_t unix_seconds_now();

// ---------------------------------------------------------------------------
// [SECTION] Writing reports and the crash hook
// ---------------------------------------------------------------------------

// config_dir()/crash-reports
std::filesystem::path crash_reports_dir();
// crash_reports_dir()/crash-{seconds}.txt
std::filesystem::path crash_report_path(uint64_t seconds);

// The calling thread's stack, one numbered frame a line, `skip` innermost
// frames left out.
std::string capture_backtrace(int skip = 0);

// Installs the process-wide hooks: std::set_terminate (an exception escaping
// the main thread or a noexcept function: report, the previous handler, then
// the program ends), the thread failure handler of platform/thread.h
// (report, the previous handler, only that thread ends) and the panic
// reporter of platform/panic.h (the panic report).
void install_crash_hook();

// Writes the panic report for a failure on the calling thread, with a
// backtrace captured now; returns the report's path. Errors are ignored.
std::filesystem::path write_panic_report(std::string_view thread_name, std::string_view description);

// Shows an error message box and waits for it.
using MessageBoxFn = void (*)(std::string_view title, std::string_view text);
// Replaces the message box used by write_crash_report; returns the previous one.
// The default runs zenity (when there is a display) and otherwise shows nothing.
MessageBoxFn set_crash_message_box(MessageBoxFn fn);

// The window could not start: writes the start-failure report, prints
// "Vandrel could not start: {error}" on stderr and shows the message box,
// naming the report's path even if it could not be written. Returns the path.
std::filesystem::path write_crash_report(std::string_view start_error);

// The text Report a Problem copies: the header with `racket_version`, room for
// the user's words, and the newest crash report (seen or not).
std::string problem_report_text(std::optional<std::string_view> racket_version);

// ---------------------------------------------------------------------------
// [SECTION] Finding reports and the seen marker
// ---------------------------------------------------------------------------

// A modification time; compares by seconds, then nanoseconds.
struct ReportTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    friend auto operator<=>(const ReportTime&, const ReportTime&) = default;
};

struct CrashReportEntry {
    ReportTime modified;
    std::filesystem::path path;
    friend bool operator==(const CrashReportEntry&, const CrashReportEntry&) = default;
};

// Longer than 5 bytes and beginning with "crash-" (so ".seen" never counts).
bool is_crash_report_name(std::string_view file_name);
// (modification time, folder/name) of a crash-report entry; none for other
// names and for entries whose metadata can't be read.
std::optional<CrashReportEntry> crash_report_entry(const std::filesystem::path& folder, std::string_view file_name);
// The newest report in `folder` by (modification time, path); none when the
// folder can't be listed or holds no report.
std::optional<CrashReportEntry> latest_crash_report(const std::filesystem::path& folder);
// Writes the empty ".seen" marker (its time is "now"); errors are ignored.
void mark_crash_reports_seen();
// Reports modified strictly after ".seen" (all of them without it), oldest first.
std::vector<std::filesystem::path> unseen_crash_reports();

}  // namespace vandrel
