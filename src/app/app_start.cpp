#include "app/app_start.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "app/crash.h"
#include "app/version_order.h"
#include "platform/atomic_write.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// ASCII white space is what a hand-edited or older file can carry around
// the version; any other character makes the text no version anyway.
std::string_view trim_ascii(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

bool decide_whats_new(const fs::path& dir, std::string_view running) {
    const std::optional<std::string> raw = read_text(dir / "last-version");
    std::optional<std::string_view> stored;
    if (raw) stored = trim_ascii(*raw);
    std::error_code ec;
    const bool settings_existed = fs::exists(dir / "settings.json", ec);
    if (!stored || *stored != running) {
        fs::create_directories(dir, ec);
        (void)atomic_write(dir / "last-version", running);
    }
    if (stored) return version_newer(running, *stored);
    return settings_existed;
}

std::vector<RestoredProject> projects_to_restore(const Session& session) {
    std::vector<ProjectSession> entries = session.projects;
    if (entries.empty()) entries.push_back(ProjectSession{session.project, session.files, session.active});
    std::vector<RestoredProject> out;
    for (const ProjectSession& entry : entries) {
        RestoredProject p;
        if (entry.project && is_dir(*entry.project)) p.folder = entry.project;
        for (const fs::path& f : entry.files)
            if (is_regular(f)) p.files.push_back(f);
        p.active = entry.active;
        if (!p.folder && p.files.empty()) continue;
        out.push_back(std::move(p));
    }
    return out;
}

bool has_unseen_crash_reports() { return !unseen_crash_reports().empty(); }

}  // namespace vandrel
