/*
 * Parses version texts and ranks them. version_newer parses both sides, compares the three numbers
 * in turn, and looks at the pre-release identifiers only when those are equal. The identifiers are
 * views into the caller's text, which must stay alive during the comparison.
 */
#include "platform/version_order.h"

#include <algorithm>
#include <compare>
#include <cstdint>

#include "platform/utf8_text.h"

namespace vandrel {

namespace {

// A non-empty run of ASCII digits that fits in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Tests before multiplying, so nothing wraps: after 1844674407370955161 a 5 still fits, a
        // 6 does not.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Gives at least one part and keeps empty ones: "1..0" gives "1", "" and "0", and parse_version
// then refuses the empty number.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// Precedence of two pre-release identifiers.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const auto na = parse_number(a);
    const auto nb = parse_number(b);
    if (na && nb) return *na <=> *nb;
    if (na) return std::strong_ordering::less;  // numeric identifiers rank below text ones
    if (nb) return std::strong_ordering::greater;
    return a.compare(b) <=> 0;                  // bytes; a prefix ranks below the longer text
}

}  // namespace

std::optional<ParsedVersion> parse_version(std::string_view text) {
    auto trimmed = utf8::trim_white_space(text);
    if (!trimmed) return std::nullopt;
    std::string_view s = *trimmed;
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    // Cut before the search for '-', so that "1.0.0+a-b" stays a release.
    if (const std::size_t plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);

    ParsedVersion v;
    std::string_view core = s;
    // Only the first dash separates: "1.0.0-a-b.1" has the identifiers "a-b" and "1".
    if (const std::size_t dash = s.find('-'); dash != std::string_view::npos) {
        core = s.substr(0, dash);
        v.pre = split(s.substr(dash + 1), '.');
    }
    const std::vector<std::string_view> numbers = split(core, '.');
    if (numbers.size() != 3) return std::nullopt;
    const auto major = parse_number(numbers[0]);
    const auto minor = parse_number(numbers[1]);
    const auto patch = parse_number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

bool version_newer(std::string_view a, std::string_view b) {
    const auto pa = parse_version(a);
    const auto pb = parse_version(b);
    // A bad text gives false in either order, so false does not mean that b is at least as new.
    if (!pa || !pb) return false;
    if (pa->major != pb->major) return pa->major > pb->major;
    if (pa->minor != pb->minor) return pa->minor > pb->minor;
    if (pa->patch != pb->patch) return pa->patch > pb->patch;
    // A release ranks above every pre-release of the same numbers.
    if (pa->pre.empty() || pb->pre.empty()) return pa->pre.empty() && !pb->pre.empty();
    const std::size_t n = std::min(pa->pre.size(), pb->pre.size());
    // beta.11 beats beta.2: "beta" ties, then 11 > 2 as numbers, where bytes would rank them the
    // other way.
    for (std::size_t i = 0; i < n; ++i) {
        const auto order = compare_identifier(pa->pre[i], pb->pre[i]);
        if (order != 0) return order > 0;
    }
    // All shared identifiers tie, so the longer list wins: beta.11.1 is above beta.11.
    return pa->pre.size() > pb->pre.size();
}

}  // namespace vandrel
