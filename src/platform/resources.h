// Files embedded in the executable at build time (backend programs, themes,
// icons, fonts, logos), looked up by their path under resources/ or assets/,
// e.g. "resources/racket/common.rkt" or "assets/themes/one.json".
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace vandrel::resources {

namespace detail {
struct Entry {
    const char* name;              // path relative to the source root
    const unsigned char* begin;    // first byte
    const unsigned char* end;      // one past the last byte
};
extern const Entry kEntries[];     // ends with a null name
}  // namespace detail

struct Resource {
    std::string_view name;               // path relative to the source root
    std::span<const unsigned char> bytes;
    std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

// The resource of that name, or an empty span when there is none.
std::span<const unsigned char> find(std::string_view name);
// Text view of a resource (empty when missing).
std::string_view text(std::string_view name);
// Every resource whose name starts with the prefix, in name order.
std::vector<Resource> with_prefix(std::string_view prefix);

}  // namespace vandrel::resources
