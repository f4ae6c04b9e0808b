#include "app/app_start.h"

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/version_order.h"
#include "platform/files.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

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
    const std::optional<std::string> raw = read_whole_file(dir / "last-version");
    std::optional<std::string_view> stored;
    if (raw) stored = utf8::trim_white_space(*raw).value_or(*raw);
    std::error_code ec;
    const bool settings_existed = fs::exists(dir / "settings.json", ec);
    // A file that cannot be written brings What's New back at every start:
    // the failure is told (write_record_file), not dropped.
    if (!stored || *stored != running) (void)write_record_file(dir / "last-version", running);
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
        // The active index follows its file past the ones that are gone; an
        // index past the files (or a gone active file) stays past them: none.
        p.active = UINT64_MAX;
        for (std::size_t k = 0; k < entry.files.size(); ++k) {
            if (!is_regular(entry.files[k])) continue;
            if (k == entry.active) p.active = p.files.size();
            p.files.push_back(entry.files[k]);
        }
        if (p.active == UINT64_MAX) p.active = p.files.size();
        if (!p.folder && p.files.empty()) continue;
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace vandrel
