// The application's handle on the self-updater: start-up clean-up and scan,
// the "updates" thread, notices for the interface, and the install at quit.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "update/update_check.h"
#include "platform/channel.h"

namespace vandrel {

struct UpdateRequest {};

// Seams for tests; the defaults are the real program.
struct UpdaterOptions {
    std::function<std::optional<std::filesystem::path>()> executable;  // default: own_executable
    std::function<void()> wake;                                        // default: gui::request_repaint
    std::chrono::milliseconds first_wait{5000};
    std::chrono::milliseconds period{21600LL * 1000};
    std::chrono::milliseconds probe_limit{15000};
};

class Updater {
public:
    // Off (no checks, no scan): under automation without a feed override, or
    // when the update folder is open to other users.
    static Updater start(bool check_for_updates, UpdaterOptions options = {});
    Updater() = default;

    bool request_check();
    bool checks_on() const { return requests_.has_value(); }
    std::optional<std::string> ready_version() const;
    // The state and whether the check that changed it was the user's.
    std::optional<std::pair<UpdateState, bool>> take_notice();

    std::shared_ptr<UpdateShared> shared;

private:
    std::optional<Sender<UpdateRequest>> requests_;
};

// A failed install's version and message, reported once: the file is deleted.
std::optional<std::pair<std::string, std::string>> read_update_failure();

// The staged executable of `version`, or "The downloaded update is missing.".
std::expected<std::filesystem::path, std::string> staged_binary(const std::string& version);

// Renames, else copies through a temporary beside the destination. None on success.
std::optional<std::string> move_or_copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Test seam: make the rename step of move_or_copy_file fail.
void set_move_rename_fails(bool fails);

// Installs a ready update over the running executable; when `relaunch`,
// starts the new version. Whether a new version was started.
bool install_update_on_quit(Updater& updater, bool relaunch);

}  // namespace vandrel
