// One update check: read the feed, compare versions, download, verify, unpack
// and try the new executable, and stage it for the install at quit. Every step
// is published in the shared cell the interface reads.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "workbench/update_status.h"

namespace vandrel {

// Shared between the UI thread and the updater's threads. The state and the
// notice have a lock each, never held together.
class UpdateShared {
public:
    UpdateShared();

    // Replaces the state, records a notice (the current `manual`), wakes the window.
    void set_state(UpdateState s);
    // Replaces the state silently (the start-up scan).
    void set_state_quietly(UpdateState s);
    UpdateState state() const;
    // The pending notice's `manual` value, cleared; none when nothing changed.
    std::optional<bool> take_notice_flag();

    std::atomic<bool> manual{false};
    std::atomic<bool> auto_check{true};

    // Seams, fixed before any thread starts: how the window is woken, the
    // running executable, the probe's patience.
    std::function<void()> wake;
    std::function<std::optional<std::filesystem::path>()> executable;
    std::chrono::milliseconds probe_limit{15000};

private:
    mutable std::mutex state_mutex_;
    UpdateState state_;
    std::mutex notice_mutex_;
    std::optional<bool> notice_;
};

// The update folder: $VANDREL_CONFIG_DIR/update, else {cache}/vandrel/update,
// else vandrel-{uid}/update under the temporary folder.
std::filesystem::path update_dir();

// Creates `dir` and missing parents with mode 0700. The error of the first
// folder that could not be made.
std::error_code make_private_dirs(const std::filesystem::path& dir);

// The update folder may be used: it is ours and nobody else can write to it.
// A missing folder is fine (it will be made private).
bool update_dir_trusted(const std::filesystem::path& dir);

// Feed versions become folder names: only ASCII letters, digits, ".", "-", "+".
bool safe_version_text(std::string_view version);

// Lower-case hexadecimal SHA-256 of a file, or the system's error text.
std::expected<std::string, std::string> file_sha256(const std::filesystem::path& file);

// One whole check (runs on the "updates" thread).
void check_for_update(UpdateShared& shared);

}  // namespace vandrel
