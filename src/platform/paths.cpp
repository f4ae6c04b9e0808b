/*
 * Compares, hashes and relocates paths by their components instead of their raw text.
 * PathComponents splits a path lazily, one component per next() call, and the comparison,
 * containment, move and hash functions all consume that same sequence. The shared walk is what
 * keeps equality, order and hash in agreement, so a change to next() changes them all.
 */
#include "platform/paths.h"

#include <string>

#include "platform/utf8_text.h"

namespace vandrel {

std::optional<PathComponent> PathComponents::next() {
    if (front_) {
        front_ = false;
        if (path_.starts_with('/')) {
            at_ = 1;
            return PathComponent{PathComponentKind::Root, path_.substr(0, 1)};
        }
        // The cursor stops before the separator, if there is one, and the loop below drops the
        // empty part: "./a" gives CurDir, then "a".
        if (path_ == "." || path_.starts_with("./")) {
            at_ = 1;
            return PathComponent{PathComponentKind::CurDir, path_.substr(0, 1)};
        }
    }
    while (at_ < path_.size()) {
        std::size_t end = path_.find('/', at_);
        if (end == std::string_view::npos) end = path_.size();
        std::string_view part = path_.substr(at_, end - at_);
        at_ = end < path_.size() ? end + 1 : end;
        // "/p//./a/" therefore yields the root, "p" and "a".
        if (part.empty() || part == ".") continue;
        return PathComponent{part == ".." ? PathComponentKind::ParentDir : PathComponentKind::Normal, part};
    }
    return std::nullopt;
}

namespace {

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
    // Unsigned, so names with bytes above 0x7F sort after ASCII ones.
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x <=> y;
    }
    return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string& sa = a.native();
    const std::string& sb = b.native();
    if (sa == sb) return std::strong_ordering::equal;
    PathComponents ia(sa), ib(sb);
    for (;;) {
        auto ca = ia.next();
        auto cb = ib.next();
        if (!ca || !cb) {
            if (ca) return std::strong_ordering::greater;
            if (cb) return std::strong_ordering::less;
            return std::strong_ordering::equal;
        }
        // Kind decides before bytes, so ".." sorts ahead of "!a" although '!' is the smaller byte.
        if (ca->kind != cb->kind) return ca->kind <=> cb->kind;
        if (auto c = compare_bytes(ca->text, cb->text); c != 0) return c;
    }
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    return compare_paths(a, b) == 0;
}

bool path_within(const std::filesystem::path& path, const std::filesystem::path& root) {
    PathComponents pc(path.native()), rc(root.native());
    // Whole components must match, so "/a/bc" is not within "/a/b". An empty root has no
    // components and contains every path.
    while (auto r = rc.next()) {
        auto c = pc.next();
        if (!c || !(*c == *r)) return false;
    }
    return true;
}

std::optional<std::filesystem::path> moved_path(const std::filesystem::path& path, const std::filesystem::path& from,
                                                const std::filesystem::path& to) {
    PathComponents p(path.native()), f(from.native());
    // Each step takes one component from both walks, so when `from` runs out, `p` stands at the
    // part below it: moving "/p/a/x" from "/p/a" to "/q" leaves "x" and returns "/q/x".
    while (auto fc = f.next()) {
        auto pc = p.next();
        if (!pc || !(*pc == *fc)) return std::nullopt;
    }
    std::filesystem::path out = to;
    while (auto pc = p.next()) out /= std::filesystem::path(std::string(pc->text));
    return out;
}

std::size_t path_hash(const std::filesystem::path& p) {
    // FNV-1a over each component's kind and bytes, with a terminator so
    // "ab" and "a/b" differ.
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](unsigned char byte) {
        h ^= byte;
        h *= 0x100000001b3ull;
    };
    PathComponents it(p.native());
    // Hashing components rather than the native string gives "/p//a/" and "/p/a" one value.
    while (auto c = it.next()) {
        mix(static_cast<unsigned char>(c->kind));
        for (char ch : c->text) mix(static_cast<unsigned char>(ch));
        mix(0xFF);
    }
    return static_cast<std::size_t>(h);
}

std::string path_text(const std::filesystem::path& p) { return utf8::lossy(p.native()); }

}  // namespace vandrel
