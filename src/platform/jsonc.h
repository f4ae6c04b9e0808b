// JSON with comments and trailing commas (as people and the Zed editor write
// settings and themes) turned into plain JSON for the strict reader.
#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// Drops // line comments (keeping their line feed) and /* block */ comments
// outside strings, then the comma of every ",<white space>}" or ",<white
// space>]" outside strings. Never fails and does not validate; the input is
// expected to be UTF-8 (callers read files as UTF-8 text first).
std::string strip_jsonc(std::string_view text);

}  // namespace vandrel
