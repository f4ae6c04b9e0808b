/*
 * Runs one update check from feed to staged executable, and holds the cell through which its
 * progress reaches the interface. The check passes through the update folder, the feed, the
 * version comparison and the install target in that order, and starts the large download only when
 * all of them agree. Once the checking state is published, every return sets a further state.
 * Staging writes its "ready" file last, after the checksum, the unpacking and the trial run, and a
 * failure on the way clears the whole update folder.
 */
#include "update/update_check.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "update/update_feed.h"
#include "update/update_tools.h"
#include "platform/version.h"
#include "platform/version_order.h"
#include "gui/repaint.h"
#include "platform/atomic_write.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "platform/subprocess.h"
#include "platform/utf8_text.h"
#include "platform/xdg.h"

namespace vandrel {

namespace fs = std::filesystem;

UpdateShared::UpdateShared() : wake(gui::request_repaint), executable(own_executable) {}

// The state goes in before the notice, so a reader that takes the notice finds this state or a
// newer one. Both locks are released before wake runs, which leaves it free to call back into this
// object. Two calls before a read leave a single notice with the later manual value.
void UpdateShared::set_state(UpdateState s) {
    {
        std::lock_guard lock(state_mutex_);
        state_ = std::move(s);
    }
    {
        std::lock_guard lock(notice_mutex_);
        notice_ = manual.load();
    }
    if (wake) wake();
}

void UpdateShared::set_state_quietly(UpdateState s) {
    std::lock_guard lock(state_mutex_);
    state_ = std::move(s);
}

UpdateState UpdateShared::state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

// Reads and clears under one lock, so each notice is handed out once. None and false are different
// answers: no notice at all, or a notice from an automatic check.
std::optional<bool> UpdateShared::take_notice_flag() {
    std::lock_guard lock(notice_mutex_);
    return std::exchange(notice_, std::nullopt);
}

fs::path update_dir() {
    // A value that isn't valid UTF-8 is passed over as if the variable were unset.
    if (const char* v = std::getenv("VANDREL_CONFIG_DIR"); v && json::is_valid_utf8(v)) return fs::path(v) / "update";
    if (auto cache = xdg::cache_home()) return *cache / "vandrel" / "update";
    // A shared temporary folder: a folder of our own, private to this user.
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. With the base at /tmp, user 1000 gets
    // /tmp/vandrel-1000/update.
    const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
    return base / ("vandrel-" + std::to_string(::getuid())) / "update";
}

// Recurses into the parent first, so folders are made from the top down. The mode is given to
// mkdir itself, so a new folder is not open to others even for a moment, while existing folders
// keep their mode. EEXIST is no error because another process may have made the folder since the
// test above it. At the root, whose parent is itself, the recursion ends.
std::error_code make_private_dirs(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir)
        if (auto e = make_private_dirs(parent)) return e;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    return {};
}

namespace {

// Ours, a folder, and closed to writes by others. A missing one will be made so.
bool private_folder(const fs::path& p) {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link in the folder's place fails the
    // directory test instead of being followed.
    if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT;
    // Reading by others is allowed: mode 0755 passes, while 0775 fails on the group's write bit.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool update_dir_trusted(const fs::path& dir) {
    if (!private_folder(dir)) return false;
    // The temporary fallback's own "vandrel-{uid}" folder must be private too.
    if (dir.parent_path().filename().string().starts_with("vandrel-")) return private_folder(dir.parent_path());
    return true;
}

// No slash can get through, so the text stays a single path component. Dots can, even "..", so
// check_for_update also needs parse_version to accept the text before it names a folder.
bool safe_version_text(std::string_view version) {
    if (version.empty()) return false;
    for (char c : version) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

std::expected<std::string, std::string> file_sha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(update_os_error(errno ? errno : ENOENT));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("SHA-256 is not available"));
    char buf[65536];
    // The last read usually comes up short and sets the end and fail bits together, so gcount
    // tells how much to hash. Testing bad() afterwards separates a real read error from the end of
    // the file.
    while (in) {
        in.read(buf, sizeof buf);
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return std::unexpected(update_os_error(EIO));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High half first: the byte 0x2f gives "2" and then "f", so the 32 bytes of a SHA-256
        // digest become 64 characters.
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

namespace {

// Folds ASCII letters because file_sha256 writes lower case while the feed may use either. A
// checksum of another length, an empty one included, is a mismatch.
bool same_hex(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Only the address is folded to lower case, so the prefixes must be written that way.
bool http_address(std::string_view url) {
    auto starts = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return starts("https://") || starts("http://");
}

// Returns nothing, which lets check_for_update log, publish the failure and leave in one return
// statement.
void feed_failed(UpdateShared& shared, const std::string& detail) {
    std::fprintf(stderr, "update: check failed: %s\n", detail.c_str());
    shared.set_state(UpdateState::failed("Couldn't reach " + std::string(update_host) + " (" + detail + ")."));
}

// The download phase: the staged executable's relative path written to
// "ready", or the detail of the first failure.
std::optional<std::string> stage(const fs::path& dir, const Feed& feed, const Asset& asset, UpdateShared& shared) {
    // The address goes to curl or wget as an argument: anything but a web address could be an option.
    if (!http_address(asset.url)) return std::string("bad download address");
    // The test above lets both web schemes through; this one narrows plain http to loopback hosts.
    if (auto refused = address_refusal(asset.url)) return refused;
    const fs::path staging = dir / feed.version;
    std::error_code ec;
    // Starts from an empty folder, so an old "ready" file or unpacked app can't mix with this
    // attempt.
    fs::remove_all(staging, ec);
    if (auto e = make_private_dirs(staging)) return update_os_error(e.value());
    const fs::path archive = staging / "update.tar.gz";
    if (auto err = download_url(asset.url, archive, 1800, kMaxDownloadBytes)) return err;

    auto sum = file_sha256(archive);
    if (!sum) return sum.error();
    const std::string_view expected = utf8::trim_white_space(asset.sha256).value_or(asset.sha256);
    // Compared before tar reads the archive, so bytes that don't match the feed are not unpacked.
    if (!same_hex(*sum, expected)) return std::string("the file didn't match its checksum");

    const fs::path app = staging / "app";
    if (auto e = make_private_dirs(app)) return update_os_error(e.value());
    CaptureOptions tar_opts;
    tar_opts.read_errors = true;
    tar_opts.timeout = std::chrono::minutes(10);
    tar_opts.max_bytes = 1 << 20;
    auto tar = run_capture({"tar", "-xf", archive.string(), "-C", app.string()}, tar_opts);
    if (!tar) {
        if (tar.error().failure == RunFailure::Start) return "tar: " + update_os_error(tar.error().code.value());
        return std::string("tar didn't finish");
    }
    if (tar->exit_code != 0) {
        // Text from tar says more than its exit code, which is reported only when the output has
        // no line to show.
        if (auto line = first_error_line(tar->out)) return line;
        return "tar exited with " +
               (tar->exit_code < 0 ? std::string("a signal") : "exit status: " + std::to_string(tar->exit_code));
    }
    // A depth of 3 covers app itself and three levels of folders below it.
    auto exe = find_new_executable(app, 3);
    if (!exe) return "no " + std::string(update_executable_name) + " in the download";
    fs::remove(archive, ec);
    // The file run and installed lies inside the staging folder, whatever
    // folders the archive made.
    const fs::path real_exe = fs::canonical(*exe, ec);
    const fs::path real_staging = fs::canonical(staging, ec);
    // The added slash keeps a sibling such as 1.2.0-old from passing as inside 1.2.0. The second
    // canonical call overwrites ec, but a failed first call leaves real_exe empty, which fails the
    // prefix test.
    if (ec || !real_exe.string().starts_with(real_staging.string() + "/"))
        return "no " + std::string(update_executable_name) + " in the download";

    // The trial run shows that the file starts on this system. What it prints must then equal the
    // feed's version character for character.
    auto printed = probe_new_version(*exe, shared.probe_limit);
    if (!printed) return printed.error();
    if (*printed != feed.version) return "the download is version " + *printed + ", not " + feed.version;

    const std::string exe_text = exe->string();
    // The search walked down from staging, so the found path begins with the same text. An
    // executable in app/bin is recorded as app/bin/ and its file name.
    const std::string prefix = staging.string() + "/";
    if (!exe_text.starts_with(prefix)) return std::string("prefix not found");
    if (auto e = atomic_write(staging / "ready", exe_text.substr(prefix.size()))) return update_os_error(e.value());
    return std::nullopt;
}

}  // namespace

void check_for_update(UpdateShared& shared) {
    const UpdateState now = shared.state();
    // A running download or a staged update is left alone. A manual check still sets the same
    // state again, because set_state records the notice that lets the interface respond.
    if (now.kind == UpdateState::Kind::Downloading || now.kind == UpdateState::Kind::Ready) {
        if (shared.manual.load()) shared.set_state(now);
        return;
    }
    shared.set_state(UpdateState::checking());

    const fs::path dir = update_dir();
    if (auto e = make_private_dirs(dir)) return feed_failed(shared, update_os_error(e.value()));
    if (!update_dir_trusted(dir))
        return feed_failed(shared, "the update folder " + path_text(dir) + " is open to other users");

    // The process id keeps two running copies from writing to each other's feed file.
    const fs::path feed_file = dir / ("feed-" + std::to_string(::getpid()) + ".json");
    std::string address = default_feed_url();
    if (const auto v = environment_value("VANDREL_UPDATE_FEED"); v && json::is_valid_utf8(*v)) address = *v;
    // The override meets the same test as the default, so a plain http feed works only on a
    // loopback host.
    if (auto refused = address_refusal(address)) return feed_failed(shared, *refused);
    const auto download_error = download_url(address, feed_file, 30, kMaxFeedBytes);

    std::optional<std::string> read_error;
    std::string text;
    if (!download_error) {
        std::ifstream in(feed_file, std::ios::binary);
        if (!in) read_error = update_os_error(errno ? errno : ENOENT);
        else text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::error_code ec;
    // Removed before any error is reported, so a failed download or read doesn't leave the file
    // behind. The errors wait in their variables until then.
    fs::remove(feed_file, ec);
    if (download_error) return feed_failed(shared, *download_error);
    if (read_error) return feed_failed(shared, *read_error);
    if (!json::is_valid_utf8(text)) return feed_failed(shared, "stream did not contain valid UTF-8");
    auto feed = parse_feed(text);
    if (!feed) return feed_failed(shared, "bad feed: " + feed.error().to_string());
    // The version names a folder below: only plain version characters, and a real version.
    if (!safe_version_text(feed->version) || !parse_version(feed->version))
        return feed_failed(shared, "bad feed: invalid version \u201c" + feed->version + "\u201d");

    // Only a strictly newer version goes on; an equal or older one ends as up to date.
    if (!version_newer(feed->version, vandrel_version)) return shared.set_state(UpdateState::up_to_date());
    const auto asset = feed->downloads.find(std::string(update_platform));
    if (asset == feed->downloads.end())
        return shared.set_state(UpdateState::available(
            feed->version, "The update for this system isn't ready to install automatically yet."));
    // Asked before the download, so that a folder that can't be written doesn't cost a large
    // transfer.
    if (auto target = check_install_target(shared.executable()); !target)
        return shared.set_state(UpdateState::available(feed->version, target.error()));

    shared.set_state(UpdateState::downloading(feed->version));
    if (auto detail = stage(dir, *feed, asset->second, shared)) {
        std::fprintf(stderr, "update: download failed: %s\n", detail->c_str());
        fs::remove_all(dir, ec);
        return shared.set_state(
            UpdateState::available(feed->version, "The download didn't finish (" + *detail + ")."));
    }
    shared.set_state(UpdateState::ready(feed->version));
}

}  // namespace vandrel
