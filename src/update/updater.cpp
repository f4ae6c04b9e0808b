/*
 * Carries the program from one release to the next across runs. Start clears the last install's
 * leftovers, picks the newest staged version as the ready state, and hands a channel's receiver to
 * a detached "updates" thread that runs every check. That thread and the interface meet in the
 * shared UpdateShared, which the thread co-owns, so it outlives the Updater. At quit the staged
 * file takes the executable's place. If that goes wrong, the version and reason are left in a file
 * named "failed", which read_update_failure reports once.
 */
#include "update/updater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "update/update_tools.h"
#include "platform/version.h"
#include "platform/version_order.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/subprocess.h"
#include "platform/thread.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// While true, move_or_copy_file skips the rename and goes straight to the copy.
std::atomic<bool> g_rename_fails{false};

// Tries for about a minute (120 times, half a second apart), so it belongs on its own thread.
// fs::remove also gives false without an error when nothing was there, hence the second test,
// which ends the loop once the file is surely gone.
void remove_old_binary(const fs::path& path) {
    for (int attempt = 0; attempt < 120; ++attempt) {
        std::error_code ec;
        if (fs::remove(path, ec) && !ec) return;
        if (!fs::exists(path, ec) && !ec) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// The wait for a request doubles as the timer: a request means a manual check, a closed channel
// ends the thread, and a plain timeout means an automatic check if those are on. The manual flag
// is set before the check so that it already describes the state the check leaves.
void update_check_loop(Receiver<UpdateRequest> requests, std::shared_ptr<UpdateShared> shared,
                       std::chrono::milliseconds first_wait, std::chrono::milliseconds period) {
    auto wait = first_wait;
    for (;;) {
        if (auto request = requests.receive_for(wait)) {
            shared->manual = true;
            check_for_update(*shared);
        } else if (requests.closed()) {
            return;
        } else if (shared->auto_check) {
            shared->manual = false;
            check_for_update(*shared);
        } else if (std::getenv("VANDREL_TRACE")) {
            std::fputs("updates: automatic check off\n", stderr);
        }
        // The first wait counts once. Afterwards each round starts a whole period anew, so a
        // manual check also pushes back the next automatic one.
        wait = period;
    }
}

// Compares whole components: "a/../b" is caught, while a name such as "a..b" passes.
bool has_parent_component(const fs::path& p) {
    for (const auto& part : p)
        if (part == "..") return true;
    return false;
}

std::optional<std::string> read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    return text;
}

// The start-up scan: keeps the newest ready staged version, removes the rest.
std::optional<std::string> scan_update_dir(const fs::path& dir) {
    std::error_code ec;
    // Paths are gathered first because the loop below deletes entries, and a directory iterator
    // gives no promise about entries removed while it runs. A folder that can't be opened gives an
    // empty list, so nothing is deleted.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::optional<std::string> best;
    auto remove_entry = [](const fs::path& p) {
        std::error_code e;
        // Status follows links, so a dangling link fails here but is still found by symlink_status
        // and removed. For a link to a folder, remove_all takes away the link, not what it points
        // to.
        const auto st = fs::status(p, e);
        if (e) {
            const auto lst = fs::symlink_status(p, e);
            if (e) return;  // no metadata: leave it
            (void)lst;
            fs::remove(p, e);
            return;
        }
        if (fs::is_directory(st)) fs::remove_all(p, e);
        else fs::remove(p, e);
    };
    for (const fs::path& p : entries) {
        const std::string name = utf8::lossy(p.filename().string());
        // The message of a failed install has to survive the scan until read_update_failure
        // fetches it.
        if (name == "failed") continue;
        // Folder order doesn't matter. With 1.4.0 running, 1.5.0 is kept at first and deleted once
        // 1.6.0 turns up; met the other way round, 1.5.0 falls through to remove_entry, as 1.3.0
        // does in either case.
        if (version_newer(name, vandrel_version) && staged_binary(name)) {
            if (!best) {
                best = name;
                continue;
            }
            if (version_newer(name, *best)) {
                fs::remove_all(dir / *best, ec);
                best = name;
                continue;
            }
        }
        remove_entry(p);
    }
    return best;
}

}  // namespace

Updater Updater::start(bool check_for_updates, UpdaterOptions options) {
    auto executable = options.executable ? options.executable : own_executable;
    if (auto exe = executable()) {
        fs::path old = *exe;
        old += ".old";
        std::error_code ec;
        if (fs::exists(old, ec)) {
            try {
                spawn_thread("update-cleanup", [old] { remove_old_binary(old); }).detach();
            } catch (const std::system_error&) {
            }
        }
    }

    Updater u;
    u.shared = std::make_shared<UpdateShared>();
    u.shared->executable = executable;
    if (options.wake) u.shared->wake = options.wake;
    u.shared->probe_limit = options.probe_limit;
    u.shared->auto_check = check_for_updates;

    // Returning here leaves requests_ empty, so checks_on() and request_check() give false, while
    // shared is already set and can be read.
    if (std::getenv("VANDREL_AUTOMATION") && !std::getenv("VANDREL_UPDATE_FEED")) return u;
    const fs::path dir = update_dir();
    // A folder others can write to could hand us their program: no checks, no installs.
    if (!update_dir_trusted(dir)) return u;

    // Runs before the thread exists, so no check can be staging a version while the scan deletes.
    if (auto best = scan_update_dir(dir)) u.shared->set_state_quietly(UpdateState::ready(*best));

    auto [sender, receiver] = make_channel<UpdateRequest>();
    try {
        auto shared = u.shared;
        spawn_thread("updates", [rx = std::make_shared<Receiver<UpdateRequest>>(std::move(receiver)), shared,
                                 first = options.first_wait, period = options.period]() mutable {
            update_check_loop(std::move(*rx), shared, first, period);
        }).detach();
    } catch (const std::system_error&) {
    }
    u.requests_ = std::move(sender);
    return u;
}

// Only queues the check; the "updates" thread does the work.
bool Updater::request_check() {
    if (!requests_) return false;
    return requests_->send(UpdateRequest{});
}

std::optional<std::string> Updater::ready_version() const {
    if (!shared) return std::nullopt;
    UpdateState s = shared->state();
    if (s.kind != UpdateState::Kind::Ready) return std::nullopt;
    return s.version;
}

std::optional<std::pair<UpdateState, bool>> Updater::take_notice() {
    if (!shared) return std::nullopt;
    // An empty value means no news. The test below asks whether there is a notice, not whether the
    // check was manual.
    const auto manual = shared->take_notice_flag();
    if (!manual) return std::nullopt;
    return std::pair{shared->state(), *manual};
}

std::optional<std::pair<std::string, std::string>> read_update_failure() {
    const fs::path dir = update_dir();
    // Nothing from a folder another user could have made; and only a regular
    // file, opened without blocking: a FIFO there must not stall the start.
    if (!update_dir_trusted(dir)) return std::nullopt;
    const fs::path file = dir / "failed";
    auto text = read_whole_file(file);
    if (!text) return std::nullopt;
    std::error_code ec;
    // Deleted before parsing, so a malformed file is not met again at the next start.
    fs::remove(file, ec);
    if (text->empty()) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The first line is the version, the second the message. The final newline adds no empty line,
    // because start then equals the size and the loop ends.
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(utf8::lossy(line));
        start = end + 1;
    }
    if (lines.empty()) return std::nullopt;
    return std::pair{lines[0], lines.size() > 1 ? lines[1] : std::string("unknown error")};
}

std::expected<fs::path, std::string> staged_binary(const std::string& version) {
    const std::string missing = "The downloaded update is missing.";
    const fs::path staging = update_dir() / version;
    // The "ready" file holds the executable's path relative to the version's folder; without it
    // the version doesn't count as staged.
    auto text = read_text(staging / "ready");
    if (!text) return std::unexpected(missing);
    const fs::path rel(std::string(utf8::trim_white_space(*text).value_or(*text)));
    // Only a path inside the staging folder: another user must not point us at their file.
    if (rel.empty() || rel.is_absolute() || has_parent_component(rel)) return std::unexpected(missing);
    const fs::path exe = staging / rel;
    // The download's own file: never a link to another file.
    struct stat st {};
    // lstat judges the last component only. Links among the folders above it are caught by
    // comparing canonical paths below.
    if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return std::unexpected(missing);
    std::error_code ec;
    const fs::path real = fs::canonical(exe, ec);
    const fs::path real_staging = fs::canonical(staging, ec);
    // The added slash keeps siblings apart: "/u/1.5.0/x" starts with "/u/1.5" but not with
    // "/u/1.5/". If the first canonical call fails, the second may clear ec, but the empty path it
    // gave fails this test.
    if (ec || !real.string().starts_with(real_staging.string() + "/")) return std::unexpected(missing);
    return exe;
}

void set_move_rename_fails(bool fails) { g_rename_fails = fails; }

std::optional<std::string> move_or_copy_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // A rename can't cross file systems; then the copy below is used, and the source stays for the
    // caller to remove.
    if (!g_rename_fails) {
        fs::rename(from, to, ec);
        if (!ec) return std::nullopt;
    }
    // Never write over the target in place: a temporary beside it, then a rename.
    auto bytes = read_text(from);
    if (!bytes) return update_os_error(errno ? errno : EIO);
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return update_os_error(errno);
    if (auto e = atomic_write(to, *bytes)) return update_os_error(e.value());
    // The new file doesn't take over the source's mode by itself. The mask drops the file type
    // bits and keeps the permissions.
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return update_os_error(errno);
    return std::nullopt;
}

bool install_update_on_quit(Updater& updater, bool relaunch) {
    const auto version = updater.ready_version();
    if (!version) return false;
    const fs::path dir = update_dir();
    // The folder is emptied first and the message written afterwards, or it would be deleted too.
    // With the staged files gone, the same download is not tried again at the next quit.
    auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "update: install failed: %s\n", message.c_str());
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (!make_private_dirs(dir)) (void)atomic_write(dir / "failed", *version + "\n" + message + "\n");
        return false;
    };
    // Doesn't go through fail, which would delete and write inside this folder.
    if (!update_dir_trusted(dir)) return false;
    auto target = check_install_target(updater.shared->executable());
    if (!target) return fail(target.error());
    auto staged = staged_binary(*version);
    if (!staged) return fail(staged.error());

    fs::path old = *target;
    old += ".old";
    std::error_code ec;
    fs::remove(old, ec);
    // The old program is moved aside, not deleted, so that it can be renamed back if the new one
    // can't be put in place.
    fs::rename(*target, old, ec);
    if (ec) return fail("couldn't move the old version aside (" + update_os_error(ec.value()) + ")");
    if (auto err = move_or_copy_file(*staged, *target)) {
        fs::remove(*target, ec);
        fs::rename(old, *target, ec);
        return fail("couldn't put the new version in place (" + *err + ")");
    }
    // Never through a link: the installed program is a plain file by now.
    fs::permissions(*target, static_cast<fs::perms>(0755), fs::perm_options::replace | fs::perm_options::nofollow, ec);
    // Errors are ignored: the clean-up thread of the next start tries again.
    fs::remove(old, ec);
    fs::remove_all(dir, ec);
    // False doesn't mean failure: a successful install without a relaunch ends here too.
    if (!relaunch) return false;
    const std::vector<std::string> argv{target->string()};
    return spawn_detached(*target, argv, current_environment());
}

}  // namespace vandrel
