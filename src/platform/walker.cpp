/*
 * Walks a folder tree depth first and hands each entry or error to a callback, leaving out what
 * ignore files rule out. Ignore files are parsed into glob rules tied to a base folder, and a path
 * is tested by its text relative to that base. During a walk, Walker holds the rule files in
 * force: a folder's own files are pushed before its entries are tested and popped after it. The
 * callback ends the whole walk by returning false.
 */
#include "platform/walker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/xdg.h"

namespace vandrel {

namespace fs = std::filesystem;

// [SECTION] Ignore patterns ---------------------------------------------------

namespace {

// Matches one bracket expression starting at g[pi] == '['; sets `next` past
// its ']'. None when the bracket is never closed (then '[' is literal).
std::optional<bool> match_class(std::string_view g, std::size_t pi, char c, std::size_t& next) {
    std::size_t i = pi + 1;
    bool negate = false;
    if (i < g.size() && (g[i] == '!' || g[i] == '^')) negate = true, ++i;
    bool matched = false;
    bool first = true;
    // A ']' right after the opening (and the negation) is a member, not the end: "[]a]" matches
    // ']' or 'a'.
    while (i < g.size() && (g[i] != ']' || first)) {
        first = false;
        char lo = g[i];
        if (lo == '\\' && i + 1 < g.size()) lo = g[++i];
        ++i;
        char hi = lo;
        // A '-' just before the ']' is no range; the next turn takes it as a plain member, so
        // "[a-]" matches 'a' or '-'.
        if (i + 1 < g.size() && g[i] == '-' && g[i + 1] != ']') {
            hi = g[i + 1];
            if (hi == '\\' && i + 2 < g.size()) hi = g[++i + 1];
            i += 2;
        }
        // Compared as unsigned bytes, since where char is signed, bytes from 0x80 up would sort
        // below ASCII and break ranges.
        const auto uc = static_cast<unsigned char>(c);
        if (uc >= static_cast<unsigned char>(lo) && uc <= static_cast<unsigned char>(hi)) matched = true;
    }
    if (i >= g.size()) return std::nullopt;
    next = i + 1;
    return matched != negate;
}

// Matches a glob against a text by backtracking at stars. The memo keeps the answer for each pair
// of glob and text positions, so a glob with many stars costs a bounded number of steps instead of
// growing exponentially. The creator must size it (g.size() + 1) * (t.size() + 1) and fill it with
// -1.
struct GlobMatcher {
    std::string_view g, t;
    std::vector<std::int8_t> memo;  // (pi, ti) → -1 unknown, 0 no, 1 yes

    bool run(std::size_t pi, std::size_t ti) {
        // Both positions may equal their size, hence the + 1. The reference stays good through the
        // recursion because memo is not resized, and step only asks for larger pi, so a pair never
        // waits on itself.
        std::int8_t& m = memo[pi * (t.size() + 1) + ti];
        if (m < 0) m = step(pi, ti) ? 1 : 0;
        return m == 1;
    }

    // Goes through literals, '?' and classes in the loop and calls run only at a star, where
    // several continuations are possible.
    bool step(std::size_t pi, std::size_t ti) {
        while (pi < g.size()) {
            const char c = g[pi];
            if (c == '*') {
                const bool component = pi + 1 < g.size() && g[pi + 1] == '*' && (pi == 0 || g[pi - 1] == '/') &&
                                       (pi + 2 == g.size() || g[pi + 2] == '/');
                if (component) {
                    if (pi + 2 == g.size()) return true;  // trailing "**": everything below
                    const std::size_t np = pi + 3;        // "**/": zero or more folders
                    if (run(np, ti)) return true;
                    for (std::size_t k = ti; k < t.size(); ++k)
                        if (t[k] == '/' && run(np, k + 1)) return true;
                    return false;
                }
                while (pi < g.size() && g[pi] == '*') ++pi;
                // The star may take nothing and grows up to the next '/', but not over it: "*.o"
                // matches "b.o" and not "a/b.o".
                for (std::size_t k = ti;; ++k) {
                    if (run(pi, k)) return true;
                    if (k == t.size() || t[k] == '/') return false;
                }
            }
            // Must come after the star case, since a star can still match at the end of the text.
            if (ti == t.size()) return false;
            if (c == '?') {
                if (t[ti] == '/') return false;
                ++pi, ++ti;
            } else if (c == '[') {
                std::size_t next = 0;
                if (auto r = match_class(g, pi, t[ti], next)) {
                    // Even a negated class does not match '/', so "[!a]" stays inside one
                    // component.
                    if (!*r || t[ti] == '/') return false;
                    pi = next, ++ti;
                } else {
                    // An unclosed '[' stands for itself.
                    if (t[ti] != '[') return false;
                    ++pi, ++ti;
                }
            } else if (c == '\\' && pi + 1 < g.size()) {
                if (t[ti] != g[pi + 1]) return false;
                pi += 2, ++ti;
            } else {
                if (t[ti] != c) return false;
                ++pi, ++ti;
            }
        }
        return ti == t.size();
    }
};

// The absolute, lexically normal form of `p` without a trailing separator.
fs::path normal_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) a = p;
    a = a.lexically_normal();
    // "/a/b/" has an empty file name, and its parent path is "/a/b". Rule bases and tested paths
    // are compared as text, so both need this one form.
    if (!a.has_filename() && a != a.root_path()) a = a.parent_path();
    return a;
}

// `path` relative to `base` as text, when it lies strictly below it.
std::optional<std::string_view> relative_below(const std::string& path, const std::string& base) {
    // The root already ends in the separator, so the general test below, which looks for a '/'
    // after the base, would not fit it.
    if (base == "/") {
        if (path.size() > 1 && path[0] == '/') return std::string_view(path).substr(1);
        return std::nullopt;
    }
    // The separator test keeps "/a/bc" from counting as below "/a/b". The result is a view into
    // `path`, which must outlive it.
    if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/')
        return std::nullopt;
    return std::string_view(path).substr(base.size() + 1);
}

// None means that the file could not be opened; an empty file gives an empty text.
std::optional<std::string> read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

std::string trim(std::string_view s) {
    // The casts matter: isspace is undefined for negative values other than EOF, which non-ASCII
    // bytes can be as plain char.
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// core.excludesFile of one git configuration file, when it sets it.
std::optional<std::string> excludes_file_setting(const fs::path& config) {
    auto text = read_text(config);
    if (!text) return std::nullopt;
    std::optional<std::string> found;
    bool in_core = false;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        std::string l = trim(line);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        if (l[0] == '[') {
            const auto close = l.find(']');
            // The whole bracket text must be "core" in any case; a section with a subsection, such
            // as [core "x"], does not count.
            in_core = close != std::string::npos && lower(trim(std::string_view(l).substr(1, close - 1))) == "core";
            continue;
        }
        if (!in_core) continue;
        const auto eq = l.find('=');
        if (eq == std::string::npos || lower(trim(std::string_view(l).substr(0, eq))) != "excludesfile") continue;
        std::string value = trim(std::string_view(l).substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"') {
            // Between quotes '#' and ';' are part of the value: "a#b" gives a#b. Without quotes
            // they start a comment, so ~/ig # mine gives ~/ig.
            const auto end = value.find('"', 1);
            value = value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        } else if (const auto hash = value.find_first_of("#;"); hash != std::string::npos) {
            value = trim(std::string_view(value).substr(0, hash));
        }
        // No early return: a later line in the same file overrides an earlier one.
        found = value;
    }
    return found;
}

}  // namespace

bool glob_match(std::string_view glob, std::string_view text) {
    // One memo cell per pair of positions, all unknown, so memory grows with the product of the
    // two lengths.
    GlobMatcher m{glob, text, std::vector<std::int8_t>((glob.size() + 1) * (text.size() + 1), -1)};
    return m.run(0, 0);
}

IgnoreFile IgnoreFile::parse(fs::path base, std::string_view text) {
    IgnoreFile out;
    out.base = normal_absolute(base);
    std::size_t at = 0;
    // `at` ends up one past the size after the last line, which ends the loop. A final newline
    // only adds an empty line, which is skipped.
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        std::string line(text.substr(at, nl - at));
        at = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line that starts with "\#" gets past this test, and the matcher later reads the escape
        // as a plain '#'.
        if (line.empty() || line[0] == '#') continue;
        // Trailing blanks go unless a backslash escapes them.
        while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\'))
            line.pop_back();
        IgnoreRule rule;
        // A line of blanks is empty by now; line[0] is then the null character, and the emptiness
        // check further down drops the line. Markers come off from the outside in: "!build/"
        // becomes a negated, folder-only rule with the glob "build".
        if (line[0] == '!') rule.negate = true, line.erase(0, 1);
        if (!line.empty() && line.back() == '/' && !(line.size() >= 2 && line[line.size() - 2] == '\\'))
            rule.dir_only = true, line.pop_back();
        if (line.empty()) continue;
        // Taken after the trailing slash is gone and before the leading one goes: "build/" matches
        // at any depth, while "/build" and "a/b" match from the base only.
        rule.anchored = line.find('/') != std::string::npos;
        if (line[0] == '/') line.erase(0, 1);
        if (line.empty()) continue;
        rule.glob = std::move(line);
        out.rules.push_back(std::move(rule));
    }
    return out;
}

// The base is given apart from the file, because info/exclude and the global excludes file hold
// rules for the repository's top and not for their own folders.
std::optional<IgnoreFile> IgnoreFile::read(const fs::path& file, fs::path base) {
    auto text = read_text(file);
    if (!text) return std::nullopt;
    return parse(std::move(base), *text);
}

IgnoreVerdict IgnoreFile::match(const fs::path& path, bool is_dir) const {
    if (rules.empty()) return IgnoreVerdict::None;
    // Must stay alive to the end of the method, as rel and name are views into it. `path` must be
    // in the normal absolute form that parse gives the base.
    const std::string full = path.native();
    auto rel = relative_below(full, base.native());
    if (!rel) return IgnoreVerdict::None;
    const auto slash = rel->rfind('/');
    const std::string_view name = slash == std::string_view::npos ? *rel : rel->substr(slash + 1);
    // Backwards, because the last matching rule decides: with "*.log" and then "!keep.log",
    // keep.log gets Keep and other.log gets Ignore. Keep also overrules files asked later, while
    // None passes the question on to them.
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        if (it->dir_only && !is_dir) continue;
        if (glob_match(it->glob, it->anchored ? *rel : name))
            return it->negate ? IgnoreVerdict::Keep : IgnoreVerdict::Ignore;
    }
    return IgnoreVerdict::None;
}

std::optional<fs::path> global_git_excludes_file() {
    const auto home = xdg::home_dir();
    std::optional<std::string> setting;
    // Read first, so that a setting in ~/.gitconfig replaces one from here.
    if (auto config = xdg::config_home())
        if (auto s = excludes_file_setting(*config / "git/config")) setting = s;
    if (home)
        if (auto s = excludes_file_setting(*home / ".gitconfig")) setting = s;
    // An empty setting counts as not set and leads to the default file.
    if (setting && !setting->empty()) {
        if (setting->starts_with("~/") && home) return *home / setting->substr(2);
        return fs::path(*setting);
    }
    if (auto config = xdg::config_home()) return *config / "git/ignore";
    return std::nullopt;
}

// [SECTION] The walk ----------------------------------------------------------

namespace {

// Guards g_walk_observer, which one thread may replace while another starts a walk.
std::mutex g_walk_observer_mutex;
WalkObserver g_walk_observer;

using Shared = std::shared_ptr<const IgnoreFile>;

bool has_git_entry(const fs::path& dir) {
    struct stat st;
    // lstat accepts an entry of any kind: a folder, the file of a worktree, or a link whose target
    // is missing.
    return ::lstat((dir / ".git").c_str(), &st) == 0;
}

// The "info/exclude" of the repository whose top folder is `top`.
fs::path exclude_file_of(const fs::path& top) {
    const fs::path dotgit = top / ".git";
    std::error_code ec;
    if (fs::is_regular_file(dotgit, ec)) {
        // A worktree or submodule: ".git" names the real folder.
        if (auto text = read_text(dotgit); text && text->starts_with("gitdir:")) {
            fs::path dir = trim(std::string_view(*text).substr(7));
            // A relative folder counts from the one that holds ".git", not from the process's
            // current folder.
            if (dir.is_relative()) dir = top / dir;
            return dir / "info/exclude";
        }
    }
    return dotgit / "info/exclude";
}

fs::file_type type_of_dirent(unsigned char d_type) {
    switch (d_type) {
        case DT_DIR: return fs::file_type::directory;
        case DT_REG: return fs::file_type::regular;
        case DT_LNK: return fs::file_type::symlink;
        case DT_FIFO: return fs::file_type::fifo;
        case DT_SOCK: return fs::file_type::socket;
        case DT_CHR: return fs::file_type::character;
        case DT_BLK: return fs::file_type::block;
        // Some file systems do not tell the type in the listing; walk_dir then asks lstat.
        default: return fs::file_type::unknown;
    }
}

fs::file_type type_of_mode(mode_t m) {
    if (S_ISDIR(m)) return fs::file_type::directory;
    if (S_ISREG(m)) return fs::file_type::regular;
    if (S_ISLNK(m)) return fs::file_type::symlink;
    if (S_ISFIFO(m)) return fs::file_type::fifo;
    if (S_ISSOCK(m)) return fs::file_type::socket;
    if (S_ISCHR(m)) return fs::file_type::character;
    if (S_ISBLK(m)) return fs::file_type::block;
    return fs::file_type::unknown;
}

// The state of one walk. It refers to the options and the callback without copying them, so it
// must not outlive the call to walk. Both vectors run from shallow to deep, which lets ignored ask
// the nearest file first.
struct Walker {
    const WalkOptions& o;
    const std::function<bool(const WalkResult&)>& visit;
    std::vector<Shared> dot;  // ".ignore" files, shallow to deep
    std::vector<Shared> git;  // ".gitignore" files of the repository, shallow to deep
    Shared exclude;           // the repository's info/exclude
    Shared global;            // the global excludes file, relative to the repository's top
    std::optional<fs::path> global_file;
    bool in_repo = false;
    bool stopped = false;

    bool emit(const WalkResult& r) {
        // Once the callback has returned false it is not called again, and the flag unwinds the
        // recursion.
        if (!stopped && !visit(r)) stopped = true;
        return !stopped;
    }

    // Drops the rules of an outer repository even when the new one has no such files. Both files
    // are read with `top` as base, so a rule like "/out" is anchored at the repository's top.
    void enter_repo(const fs::path& top) {
        in_repo = true;
        exclude.reset();
        global.reset();
        if (o.git_ignore)
            if (auto f = IgnoreFile::read(exclude_file_of(top), top)) exclude = std::make_shared<IgnoreFile>(*f);
        if (o.global_git_ignore && global_file)
            if (auto f = IgnoreFile::read(*global_file, top)) global = std::make_shared<IgnoreFile>(*f);
    }

    // Pushes the ignore files of `dir`; returns how many of each were pushed.
    std::pair<int, int> push_files(const fs::path& dir) {
        // The counts let descend pop exactly what was pushed, as a folder may have either file,
        // both or none. in_repo must already be right for `dir`, so enter_repo comes first.
        std::pair<int, int> pushed{0, 0};
        if (o.dot_ignore)
            if (auto f = IgnoreFile::read(dir / ".ignore", dir)) dot.push_back(std::make_shared<IgnoreFile>(*f)), pushed.first = 1;
        if (o.git_ignore && in_repo)
            if (auto f = IgnoreFile::read(dir / ".gitignore", dir)) git.push_back(std::make_shared<IgnoreFile>(*f)), pushed.second = 1;
        return pushed;
    }

    bool ignored(const fs::path& abs, bool is_dir) const {
        // The first file with an opinion decides: ".ignore" files from the deepest up, then
        // ".gitignore" files likewise, then info/exclude, then the global file. A Keep in a deep
        // file thus beats an Ignore in a shallow one of the same kind.
        for (auto it = dot.rbegin(); it != dot.rend(); ++it)
            if (auto v = (*it)->match(abs, is_dir); v != IgnoreVerdict::None) return v == IgnoreVerdict::Ignore;
        for (auto it = git.rbegin(); it != git.rend(); ++it)
            if (auto v = (*it)->match(abs, is_dir); v != IgnoreVerdict::None) return v == IgnoreVerdict::Ignore;
        for (const Shared& f : {exclude, global})
            if (f)
                if (auto v = f->match(abs, is_dir); v != IgnoreVerdict::None) return v == IgnoreVerdict::Ignore;
        return false;
    }

    // Lists `dir` (already visited) and walks what it holds. `abs` is its
    // normal absolute form, used for ignore matching.
    void walk_dir(const fs::path& dir, const fs::path& abs, std::size_t depth) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) {
            // An unreadable folder is reported as an error, and its siblings are still walked
            // unless the callback says stop.
            emit(std::unexpected(WalkError{dir, std::error_code(errno, std::generic_category())}));
            return;
        }
        // The listing is read whole and closed before any entry is visited, so a deep tree does
        // not hold one open handle per level, and the callback may change the folder without
        // disturbing readdir.
        std::vector<std::pair<std::string, fs::file_type>> names;
        while (dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            if (n == "." || n == "..") continue;
            // The name is copied because the next readdir may overwrite the entry.
            names.emplace_back(std::string(n), type_of_dirent(e->d_type));
        }
        ::closedir(d);

        for (auto& [name, type] : names) {
            // descend returns nothing, so a stop from deeper down is noticed here.
            if (stopped) return;
            if (!o.hidden && name[0] == '.') continue;
            // The reported path is built on the root as the caller wrote it; child_abs below is
            // its twin for matching rules.
            WalkItem item{dir / name, depth + 1, type};
            if (type == fs::file_type::unknown) {
                struct stat st;
                // lstat, so that a link is typed as a link and not as its target.
                if (::lstat(item.path.c_str(), &st) != 0) {
                    emit(std::unexpected(WalkError{item.path, std::error_code(errno, std::generic_category())}));
                    continue;
                }
                item.type = type_of_mode(st.st_mode);
            }
            const fs::path child_abs = abs / name;
            // An ignored folder is not entered either, so a "!" rule for something inside it has
            // no effect. The same holds for a folder the filter refuses.
            if (ignored(child_abs, item.is_dir())) continue;
            if (o.filter && !o.filter(item)) continue;
            if (!emit(item)) return;
            // With max_depth 1 the entries of the root are reported, at depth 1, but their folders
            // are not opened.
            if (item.is_dir() && (!o.max_depth || item.depth < *o.max_depth)) descend(item.path, child_abs, item.depth);
        }
    }

    void descend(const fs::path& dir, const fs::path& abs, std::size_t depth) {
        // A folder holding ".git" starts a repository of its own.
        const bool was_in_repo = in_repo;
        Shared saved_exclude = exclude, saved_global = global;
        // The file system is asked only when some git rule could apply.
        const bool new_repo = (o.git_ignore || o.global_git_ignore) && has_git_entry(dir);
        if (new_repo) enter_repo(abs);
        auto [d, g] = push_files(abs);
        walk_dir(dir, abs, depth);
        if (d) dot.pop_back();
        if (g) git.pop_back();
        // Restored for the siblings of `dir`, which belong to the outer repository or to none. A
        // stopped walk comes through here as well.
        if (new_repo) in_repo = was_in_repo, exclude = saved_exclude, global = saved_global;
    }
};

}  // namespace

void set_walk_observer(WalkObserver observer) {
    std::lock_guard lock(g_walk_observer_mutex);
    g_walk_observer = std::move(observer);
}

void walk(const fs::path& root, const WalkOptions& options, const std::function<bool(const WalkResult&)>& visit) {
    {
        WalkObserver observer;
        {
            std::lock_guard lock(g_walk_observer_mutex);
            // Copied under the lock and called outside it, so an observer may itself start a walk
            // or call set_walk_observer without a deadlock.
            observer = g_walk_observer;
        }
        if (observer) observer(root, options);
    }
    Walker w{options, visit, {}, {}, nullptr, nullptr, std::nullopt};
    struct stat st;
    // stat, unlike the lstat used for entries, so a root that is a link to a folder is walked.
    if (::stat(root.c_str(), &st) != 0) {
        w.emit(std::unexpected(WalkError{root, std::error_code(errno, std::generic_category())}));
        return;
    }
    // The root is reported at depth 0 without being tested against ignore rules or the filter.
    if (!w.emit(WalkItem{root, 0, type_of_mode(st.st_mode)})) return;
    if (!S_ISDIR(st.st_mode) || (options.max_depth && *options.max_depth == 0)) return;

    const fs::path abs = normal_absolute(root);
    // Looked up once per walk, as each repository entered later reads the same file against its
    // own top.
    if (options.global_git_ignore) w.global_file = global_git_excludes_file();
    // The folders from the top of the file system down to the start folder.
    std::vector<fs::path> chain;
    for (fs::path p = abs;; p = p.parent_path()) {
        chain.push_back(p);
        if (p == p.parent_path()) break;
    }
    std::reverse(chain.begin(), chain.end());
    if (options.git_ignore || options.global_git_ignore) {
        // From the start folder upwards, so the nearest repository wins.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            // With ".git" in /a/r and the walk starting in /a/r/src, the chain shrinks to /a/r and
            // /a/r/src. Without a repository it stays whole, but in_repo is then false and no
            // ".gitignore" is read from it.
            if (has_git_entry(*it)) {
                w.enter_repo(*it);
                // Only the repository's own folders contribute ".gitignore" files.
                chain.erase(chain.begin(), std::prev(it.base()));
                break;
            }
        }
    }
    if (options.parent_ignores) {
        // ".ignore" files apply from every folder above; ".gitignore" ones from the repository's.
        std::vector<fs::path> all;
        // Begins at the parent: the start folder's own files are pushed below, and reading them
        // here would add them twice.
        for (fs::path p = abs; p != p.parent_path();) {
            p = p.parent_path();
            all.push_back(p);
        }
        std::reverse(all.begin(), all.end());
        for (const fs::path& p : all) {
            const bool in_git = w.in_repo && std::find(chain.begin(), chain.end(), p) != chain.end();
            if (options.dot_ignore)
                if (auto f = IgnoreFile::read(p / ".ignore", p)) w.dot.push_back(std::make_shared<IgnoreFile>(*f));
            if (options.git_ignore && in_git)
                if (auto f = IgnoreFile::read(p / ".gitignore", p)) w.git.push_back(std::make_shared<IgnoreFile>(*f));
        }
    }
    // Last, so that the start folder's rules are the deepest so far. Nothing is popped, since w
    // ends with this call.
    w.push_files(abs);
    w.walk_dir(root, abs, 0);
}

}  // namespace vandrel
