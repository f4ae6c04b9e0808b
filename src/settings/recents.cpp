/*
 * Keeps the lists of recently opened folders and files and carries them between memory and a JSON
 * file that several windows share. Loading parses strictly and falls back to empty lists.
 * Recording an entry takes the folder's lock, rereads the file, leaves out what this window knows
 * is gone, puts the entry in front and writes the result back. Looking for vanished entries is
 * kept apart from that: find_gone works on a plain list of paths, such as all_paths returns, and
 * drop_gone takes its answer back in.
 */
#include "settings/recents.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "settings/config.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace vandrel {

namespace fs = std::filesystem;

json::Result<RecentProject> RecentProject::from_value(const json::Value& v) {
    static constexpr std::string_view kFields[] = {"path", "opened_at"};
    json::RecordReader r(v, "struct RecentProject", kFields);
    RecentProject e;
    r.with("path", [&](const json::Value& x) -> json::Status {
        if (!x.is_string()) return std::unexpected(json::invalid_type(x, "path string"));
        e.path = fs::path(x.string_value);
        return {};
    });
    // A missing path is reported only while nothing else has failed, so it does not hide an
    // earlier error such as a path of the wrong type.
    if (r.ok() && !r.get("path")) r.fail(r.missing("path"));
    r.required("opened_at", e.opened_at);
    return r.finish(std::move(e));
}

void RecentProject::write_json(json::Writer& w) const {
    w.begin_object();
    w.field("path", path.native()).field("opened_at", opened_at);
    w.end_object();
}

json::Result<Recents> Recents::from_value(const json::Value& v) {
    static constexpr std::string_view kFields[] = {"projects", "files"};
    json::RecordReader r(v, "struct Recents", kFields);
    Recents out;
    r.field("projects", out.projects).field("files", out.files);
    return r.finish(std::move(out));
}

json::Result<Recents> Recents::from_json(std::string_view text) {
    if (!json::is_valid_utf8(text)) return std::unexpected(json::Error{"stream did not contain valid UTF-8", {}});
    return json::decode_text<Recents>(text);
}

fs::path recents_path() { return config_dir() / "recent.json"; }

Recents Recents::load() {
    const fs::path path = recents_path();
    const auto text = read_config_file(path);
    if (!text) return {};
    auto r = from_json(*text);
    if (r) return std::move(*r);
    // The damaged file is moved away before the empty lists are returned, so a later save does not
    // write over it.
    set_aside_damaged(path, r.error().to_string());
    return {};
}

namespace {

// Resolves symbolic links and dot parts, so one folder reached by two routes gives one entry. This
// looks at the file system and can block on a slow mount.
fs::path recorded_path(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) canonical = path;  // gone or unreadable: kept as written
    return canonical;
}

}  // namespace

// The path is copied before the list changes, so `path` may refer to an entry of `list` itself.
// The old entry has to go before the insert, which moves `canonical` away.
void Recents::touch(std::vector<RecentProject>& list, const fs::path& path, std::uint64_t now, bool canonical_given) {
    fs::path canonical = canonical_given ? path : recorded_path(path);
    std::erase_if(list, [&](const RecentProject& e) { return paths_equal(e.path, canonical); });
    list.insert(list.begin(), RecentProject{std::move(canonical), now});
    // With 24 entries a new path makes 25 and the last, the oldest, is cut; a path already listed
    // leaves 23 after the erase, so nothing is lost.
    if (list.size() > kMaxEntries) list.resize(kMaxEntries);
}

void Recents::touch(std::vector<RecentProject>& list, const fs::path& path) { touch(list, path, unix_now()); }

std::string Recents::to_json() const {
    auto write_list = [](json::Writer& w, const std::vector<RecentProject>& list) {
        w.begin_array();
        for (const RecentProject& e : list)
            if (json::is_valid_utf8(e.path.native())) w.write(e);
        w.end_array();
    };
    json::Writer w(json::Layout::Pretty);
    w.begin_object();
    w.key("projects");
    write_list(w, projects);
    w.key("files");
    write_list(w, files);
    w.end_object();
    return w.take();
}

std::error_code Recents::save() const {
    return write_record_file(recents_path(), to_json());
}

std::error_code Recents::remember(std::vector<RecentProject> Recents::*list, const fs::path& path) {
    const fs::path file = recents_path();
    // The file just opened or saved, looked at before the lock is taken.
    const fs::path recorded = recorded_path(path);
    // A path opened again is no longer gone. Left in `gone`, it would survive this call, since
    // touch runs after drop_gone, but the next remember would drop it from the lists.
    std::erase_if(gone, [&recorded](const fs::path& g) { return paths_equal(g, recorded); });
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);  // a failure shows in the write
    // Held until the function returns, over both the read and the save. Otherwise two windows
    // could read the same lists and the later write would lose the other's entry.
    const FolderLock lock(file.parent_path());
    // The lists as other windows left them; a file missing or that does not
    // read gives this window's.
    Recents base = *this;
    if (auto text = read_config_file(file)) {
        if (auto on_disk = from_json(*text)) {
            base = std::move(*on_disk);
            base.gone = gone;
            // What this window found gone stays dropped.
            base.drop_gone(gone);
        } else {
            // `base` still holds this window's lists here, and the save below writes them as the
            // new file.
            set_aside_damaged(file, on_disk.error().to_string());
        }
    }
    // The path was already resolved above, so touch is told not to do it again while the lock is
    // held.
    touch(base.*list, recorded, unix_now(), true);
    *this = std::move(base);
    // The lists in memory are replaced before the write, so the new entry stays in this window
    // even when the save fails and returns an error.
    return save();
}

std::vector<fs::path> Recents::find_gone(std::vector<fs::path> paths) {
    std::erase_if(paths, [](const fs::path& p) {
        std::error_code ec;
        return fs::exists(p, ec) || ec;  // one that cannot be looked at is not known gone
    });
    return paths;
}

std::vector<fs::path> Recents::all_paths() const {
    std::vector<fs::path> out;
    for (const auto* l : {&projects, &files})
        for (const RecentProject& e : *l) out.push_back(e.path);
    return out;
}

// Paths are remembered in `gone` even when no list holds them, because another window may still
// write them to the file. Each is added once, so repeated calls do not make it grow.
void Recents::drop_gone(const std::vector<fs::path>& paths) {
    const auto listed = [&paths](const fs::path& p) {
        return std::ranges::any_of(paths, [&p](const fs::path& g) { return paths_equal(g, p); });
    };
    for (auto* l : {&projects, &files}) std::erase_if(*l, [&](const RecentProject& e) { return listed(e.path); });
    for (const fs::path& p : paths)
        if (!std::ranges::any_of(gone, [&p](const fs::path& g) { return paths_equal(g, p); })) gone.push_back(p);
}

std::uint64_t unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge time.
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

// A `time` later than `now` counts as age 0, which keeps the unsigned subtraction from wrapping.
std::string relative_time_text(std::uint64_t time, std::uint64_t now) {
    const std::uint64_t age = now > time ? now - time : 0;
    if (age < 60) return "just now";
    struct Unit {
        std::uint64_t seconds;
        const char* name;
    };
    // Largest unit first, as the first one that fits is taken. A month is 30 days and there is no
    // year: 400 days are 34,560,000 seconds, which gives 13 months.
    static constexpr Unit kUnits[] = {{2'592'000, "month"}, {86'400, "day"}, {3'600, "hour"}, {60, "minute"}};
    for (const Unit& u : kUnits) {
        if (age < u.seconds) continue;
        // Rounds down: 7,199 seconds are still 1 hour, 7,200 are 2.
        const std::uint64_t n = age / u.seconds;
        if (n == 1) return std::string("1 ") + u.name + " ago";
        return std::to_string(n) + " " + u.name + "s ago";
    }
    return "just now";
}

std::string relative_time_text(std::uint64_t time) { return relative_time_text(time, unix_now()); }

}  // namespace vandrel
