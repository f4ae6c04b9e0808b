// Path equality by components, with a hash and an order that agree with it,
// so path-keyed maps and sets treat "/p/a", "/p//a/" and "/p/./a" as one key.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vandrel {

// Kinds in the order they sort: a rooted path before a relative one, "." and
// ".." before names.
enum class PathComponentKind : std::uint8_t { Root, CurDir, ParentDir, Normal };

struct PathComponent {
    PathComponentKind kind = PathComponentKind::Normal;
    std::string_view text;  // the bytes as written ("/" for the root)
    friend bool operator==(const PathComponent&, const PathComponent&) = default;
};

// Walks a path's components the way the comparison sees them: repeated and
// trailing separators vanish, "." counts only as the first component of a
// relative path, ".." stays as written, nothing touches the file system.
class PathComponents {
public:
    explicit PathComponents(std::string_view path) : path_(path) {}
    std::optional<PathComponent> next();

private:
    std::string_view path_;
    std::size_t at_ = 0;
    bool front_ = true;
};

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// `path` is `root` or lies below it, component by component (no file-system access).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);
// Where `path` is after `from` moved to `to`: `path` itself when it is `from`,
// or the same place below `to` when it lies below `from` (compared component
// by component); none when it lies elsewhere.
std::optional<std::filesystem::path> moved_path(const std::filesystem::path& path, const std::filesystem::path& from,
                                                const std::filesystem::path& to);
// The path as text for messages: its bytes as UTF-8, invalid ones replaced.
std::string path_text(const std::filesystem::path& p);
// Component by component; a component's bytes compare as unsigned bytes.
std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);
// Equal under paths_equal means equal hashes.
std::size_t path_hash(const std::filesystem::path& p);

struct PathHash {
    std::size_t operator()(const std::filesystem::path& p) const { return path_hash(p); }
};
struct PathEqual {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const { return paths_equal(a, b); }
};
struct PathLess {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
        return compare_paths(a, b) < 0;
    }
};

}  // namespace vandrel
