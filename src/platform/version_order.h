// Version texts and their order: "1.0.0-beta.11" and the like, compared by
// Semantic Versioning precedence with a few tolerances (leading "v"s,
// leading zeros).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel {

// A parsed version text. The identifiers point into the text it came from,
// so it lives only as long as that text.
struct ParsedVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string_view> pre;  // pre-release identifiers (may be empty texts); empty for a release
    friend bool operator==(const ParsedVersion&, const ParsedVersion&) = default;
};

// None when the text is not a version: after trimming white space and any
// leading lower-case "v"s, exactly three numbers, an optional "-" with
// dot-separated identifiers, and optional "+" build metadata (ignored).
std::optional<ParsedVersion> parse_version(std::string_view text);

// True exactly when both texts parse and `a` has the higher precedence.
bool version_newer(std::string_view a, std::string_view b);

}  // namespace vandrel
