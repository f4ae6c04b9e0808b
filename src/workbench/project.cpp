/*
 * Gives project tabs their ids, titles and breadcrumb folders, and picks the folder shown in the
 * file manager. Titles and breadcrumbs are worked out from the path text alone; only
 * folder_to_reveal asks the disk.
 */
#include "workbench/project.h"

#include <atomic>
#include <system_error>

#include "platform/opener.h"
#include "platform/utf8_text.h"

namespace vandrel {

std::uint64_t next_project_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1);
}

namespace {

// The path's last component when it is a normal name; trailing slashes and
// "." components do not count, a final ".." or the root has none.
std::optional<std::string> last_normal_name(const std::string& path) {
    std::size_t end = path.size();
    for (;;) {
        while (end > 0 && path[end - 1] == '/') --end;
        if (end == 0) return std::nullopt;  // the root
        const std::size_t start = path.rfind('/', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        const std::string_view name(path.data() + from, end - from);
        if (name == "." && from > 0) {
            // "/a/b/./" is trimmed to "/a/b/."; dropping the "." leaves "/a/b/", and the next
            // round returns "b".
            end = from;
            continue;
        }
        if (name.empty() || name == "." || name == "..") return std::nullopt;
        return std::string(name);
    }
}

}  // namespace

std::string Project::display_name() const {
    if (!folder) return "Untitled";
    const std::optional<std::string> last = last_normal_name(folder->native());
    return utf8::lossy(last ? *last : folder->native());
}

std::vector<std::string> Project::breadcrumb_folders(const std::filesystem::path& file) const {
    if (!folder) return {};
    std::vector<std::string> out{display_name()};
    const std::filesystem::path rel = file.parent_path().lexically_relative(*folder);
    // A file directly in the folder gives ".", which the loop skips; a leading ".." means outside,
    // and an empty result means no relative path exists.
    if (rel.empty() || *rel.begin() == "..") return out;
    for (const std::filesystem::path& part : rel)
        if (part != "." && !part.empty()) out.push_back(utf8::lossy(part.native()));
    return out;
}

std::filesystem::path folder_to_reveal(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload does not throw, so a path that is missing or cannot be examined
    // falls through to its parent.
    if (std::filesystem::is_directory(path, ec)) return path;
    return path.has_parent_path() ? path.parent_path() : path;
}

void reveal_in_file_manager(const std::filesystem::path& path) {
    (void)open_with_desktop(folder_to_reveal(path).native());
}

}  // namespace vandrel
