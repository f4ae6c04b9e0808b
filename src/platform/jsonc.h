// JSON with comments and trailing commas (as people and the Zed editor write
// settings and themes) turned into plain JSON for the strict reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Drops // line comments (keeping their line feed) and /* block */ comments
// outside strings, then the comma of every ",<white space>}" or ",<white
// space>]" outside strings. Never fails and does not validate; the input is
// expected to be UTF-8 (callers read files as UTF-8 text first).
std::string strip_jsonc(std::string_view text);

// One member of the outermost object of a JSONC text, as byte offsets.
struct JsoncMember {
    std::string key;  // decoded
    std::size_t key_begin = 0;  // its opening quote
    std::size_t value_begin = 0, value_end = 0;
};

// The outermost object of a JSONC text: its braces and members in order.
struct JsoncObject {
    std::size_t open = 0, close = 0;
    std::vector<JsoncMember> members;
    bool trailing_comma = false;  // after the last member
};

// The text's top-level object, read past comments and trailing commas; none
// when the text does not start (after white space and comments) with an
// object that closes. What follows the object is not looked at.
std::optional<JsoncObject> jsonc_top_object(std::string_view text);

// The text with the top-level member `key` set to `value`, a JSON value laid
// out from column 0 (a pretty one's later lines are indented like the
// member's line). An existing member has its value replaced; a missing one
// is added after the last member. Every other byte stays: comments, other
// members, blank lines, the line ends (CR LF where the text uses them). None
// when the text has no top-level object.
std::optional<std::string> jsonc_set_member(std::string_view text, std::string_view key, std::string_view value);

}  // namespace vandrel
