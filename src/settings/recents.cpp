#include "settings/recents.h"

#include <fcntl.h>
#include <unistd.h>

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
    set_aside_damaged(path, r.error().to_string());
    return {};
}

void Recents::touch(std::vector<RecentProject>& list, const fs::path& path, std::uint64_t now) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) canonical = path;  // gone or unreadable: kept as written
    std::erase_if(list, [&](const RecentProject& e) { return paths_equal(e.path, canonical); });
    list.insert(list.begin(), RecentProject{std::move(canonical), now});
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
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);  // a failure shows in the write
    const FolderLock lock(file.parent_path());
    // The lists as other windows left them; a file missing or that does not
    // read gives this window's.
    Recents base = *this;
    if (auto text = read_config_file(file)) {
        if (auto on_disk = from_json(*text)) {
            base = std::move(*on_disk);
            // What this window dropped at its start as gone stays dropped.
            for (auto* l : {&base.projects, &base.files})
                std::erase_if(*l, [](const RecentProject& e) {
                    std::error_code gone;
                    return !fs::exists(fs::symlink_status(e.path, gone));
                });
        } else {
            set_aside_damaged(file, on_disk.error().to_string());
        }
    }
    touch(base.*list, path);
    *this = std::move(base);
    return save();
}

std::uint64_t unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

std::string relative_time_text(std::uint64_t time, std::uint64_t now) {
    const std::uint64_t age = now > time ? now - time : 0;
    if (age < 60) return "just now";
    struct Unit {
        std::uint64_t seconds;
        const char* name;
    };
    static constexpr Unit kUnits[] = {{2'592'000, "month"}, {86'400, "day"}, {3'600, "hour"}, {60, "minute"}};
    for (const Unit& u : kUnits) {
        if (age < u.seconds) continue;
        const std::uint64_t n = age / u.seconds;
        if (n == 1) return std::string("1 ") + u.name + " ago";
        return std::to_string(n) + " " + u.name + "s ago";
    }
    return "just now";
}

std::string relative_time_text(std::uint64_t time) { return relative_time_text(time, unix_now()); }

}  // namespace vandrel
