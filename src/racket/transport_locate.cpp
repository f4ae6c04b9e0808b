// Finding the racket executable, raco beside it, and programs on PATH.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/utf8_text.h"
#include "platform/xdg.h"
#include "racket/transport.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {


// Links are followed, so a racket that is a link to a regular file counts. A path that cannot be
// examined, missing or not, gives false. The execute bits are not looked at here.
bool regular_file_at(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folder_at(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One execute bit for owner, group or others is enough; whether this user may run the file is not
// asked.
bool is_executable_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Paths equal component by component: doubled and trailing slashes ignored.
std::vector<std::string> components_of(const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : p) {
        const std::string& s = c.native();
        // Iterating "/usr/bin/" ends with an empty component, and dropping it makes the list equal
        // to that of "/usr/bin". Links and ".." are compared as written.
        if (s.empty()) continue;
        out.push_back(s);
    }
    return out;
}

bool is_installation_folder_name(std::string_view name) {
    return utf8::is_valid(name) && name.size() >= 6 && (name.starts_with("Racket") || name.starts_with("racket"));
}

// Empty entries are kept, since the caller may give them a meaning: "a::b" gives "a", "" and "b",
// and an empty list gives one empty path.
std::vector<fs::path> split_path_list(std::string_view list) {
    std::vector<fs::path> out;
    std::size_t start = 0;
    while (true) {
        auto colon = list.find(':', start);
        out.emplace_back(std::string(list.substr(start, colon == std::string_view::npos ? colon : colon - start)));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return out;
}

}  // namespace


RacketSearch default_racket_search() {
    RacketSearch search;
    if (const char* path = std::getenv("PATH")) search.path_entries = split_path_list(path);
    search.fixed = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/snap/bin"};
    search.home = xdg::home_dir();
    search.install_roots = {"/Applications", "/usr/local", "/opt", "C:\\Program Files"};
    return search;
}

std::optional<fs::path> find_racket(const std::optional<std::string>& configured) {
    return find_racket_in(configured, default_racket_search());
}

// A setting that is not blank is final: when it names nothing usable the result is empty, and the
// search below does not run. Only a missing or blank setting reaches the candidates, where the
// first folder holding a regular file named "racket" wins.
std::optional<fs::path> find_racket_in(const std::optional<std::string>& configured, const RacketSearch& search) {
    if (configured) {
        std::string_view t = utf8::trim(*configured);
        if (!t.empty()) {
            fs::path p;
            // Only a leading "~/" is expanded, and only when the home folder is known; otherwise
            // the tilde stays an ordinary character of the path.
            if (t.starts_with("~/") && search.home)
                p = *search.home / std::string(t.substr(2));
            else
                p = std::string(t);
            if (folder_at(p)) {
                if (regular_file_at(p / "racket")) return p / "racket";
                if (regular_file_at(p / "bin" / "racket")) return p / "bin" / "racket";
                return std::nullopt;
            }
            if (regular_file_at(p)) return p;
            return std::nullopt;
        }
    }

    // The order is the precedence: PATH, the fixed folders, the two under home, then the
    // installations found by listing the roots.
    std::vector<fs::path> candidates = search.path_entries;
    candidates.insert(candidates.end(), search.fixed.begin(), search.fixed.end());
    if (search.home) {
        candidates.push_back(*search.home / ".local/bin");
        candidates.push_back(*search.home / "racket/bin");
    }
    std::vector<fs::path> installs;
    for (const auto& root : search.install_roots) {
        std::error_code ec;
        fs::directory_iterator it(root, ec), end;
        // A root that cannot be opened adds nothing, and an error while listing ends that root but
        // keeps what it gave so far.
        for (; !ec && it != end; it.increment(ec)) {
            if (is_installation_folder_name(it->path().filename().native())) installs.push_back(it->path());
        }
    }
    std::vector<std::pair<std::vector<std::uint32_t>, fs::path>> keyed;
    // std::move is only a cast, and the path is taken when the pair is built, after version_key
    // has read it.
    for (auto& p : installs) keyed.emplace_back(version_key(p), std::move(p));
    // Newest first, compared number by number: {8, 10} comes before {8, 9}, which a comparison of
    // the names as text would reverse. A name without numbers has an empty key and goes last;
    // equal keys keep the listing order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [key, folder] : keyed) {
        candidates.push_back(folder / "bin");
        candidates.push_back(folder);
    }

    std::vector<std::vector<std::string>> seen;
    for (const auto& folder : candidates) {
        auto key = components_of(folder);
        // A folder reached twice, say from PATH and from the fixed list, is looked into once, at
        // its earlier place.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        if (regular_file_at(folder / "racket")) return folder / "racket";
    }
    return std::nullopt;
}

// The folder is taken from the path as given: when racket is a link, raco is looked for beside the
// link, not beside its target.
std::optional<fs::path> find_raco_in(const fs::path& racket) {
    fs::path raco = racket.parent_path() / "raco";
    if (regular_file_at(raco)) return raco;
    return std::nullopt;
}

std::optional<fs::path> find_executable_in_dir(const fs::path& folder, std::span<const std::string> names) {
    for (const auto& name : names) {
        fs::path p = folder / name;
        if (is_executable_file(p)) return p;
    }
    return std::nullopt;
}

// Folder order outranks name order: with names x and y, a y in the first folder is found before an
// x in the second.
std::optional<fs::path> search_path_list(std::string_view list, std::span<const std::string> names) {
    for (auto& folder : split_path_list(list)) {
        // An empty entry is the working directory; "./name" keeps the result
        // from being looked up on PATH again when it is executed.
        if (folder.empty()) folder = ".";
        if (auto found = find_executable_in_dir(folder, names)) return found;
    }
    return std::nullopt;
}

// Each run of digits in the last component becomes one number: "racket-8.10" gives {8, 10}.
// Without digits, or for a name that is not valid UTF-8, the key is empty.
std::vector<std::uint32_t> version_key(const fs::path& p) {
    std::vector<std::uint32_t> key;
    // "/opt/racket-8.9/" names the same folder as "/opt/racket-8.9".
    const fs::path last = p.has_filename() || !p.has_relative_path() ? p.filename() : p.parent_path().filename();
    const std::string& name = last.native();
    if (name.empty() || name == "." || name == ".." || !utf8::is_valid(name)) return key;
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] < '0' || name[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t value = 0;
        bool too_big = false;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
            if (!too_big) {
                value = value * 10 + static_cast<std::uint64_t>(name[i] - '0');
                // A run above 4294967295 is left out whole, not cut short. Adding stops here, so
                // the 64-bit value cannot overflow however long the run is, while the loop still
                // steps over its remaining digits.
                if (value > 0xFFFFFFFFULL) too_big = true;
            }
            ++i;
        }
        if (!too_big) key.push_back(static_cast<std::uint32_t>(value));
    }
    return key;
}

}  // namespace vandrel
