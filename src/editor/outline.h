// The outline of a text: its definitions, submodules and tests, as the
// outline panel, the status bar and the test results read them. Built by
// `Buffer::outline` (editor/buffer.h) from the top-level forms and the bodies
// of submodules, never from the insides of definitions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::editor {

// What kind of form an outline entry stands for.
inline constexpr std::uint8_t kOutlineFunction = 0;   // (define (f x) ...)
inline constexpr std::uint8_t kOutlineDefinition = 1;  // (define x ...), define-values, other define...
inline constexpr std::uint8_t kOutlineSyntax = 2;     // define-syntax and friends
inline constexpr std::uint8_t kOutlineType = 3;       // struct, define-struct, ...
inline constexpr std::uint8_t kOutlineSubmodule = 4;  // module, module+, module*
inline constexpr std::uint8_t kOutlineTest = 5;       // test-case, check-expect, ...

struct OutlineItem {
    std::string name;             // the defined name; for tests the form's text, shortened
    std::uint64_t start = 0;      // the form's opening bracket
    std::uint64_t name_start = 0; // the name token (for tests: the first token after the head, looked into)
    std::uint32_t depth = 0;      // 0 at top level, +1 per enclosing submodule
    std::uint8_t kind = kOutlineDefinition;
    bool operator==(const OutlineItem&) const = default;
};

// The kind of form a head symbol opens; none when it is no outline form.
// `name_is_list` tells a function definition from a plain one.
std::optional<std::uint8_t> outline_kind(std::string_view head, bool name_is_list);

// A test form's text as the outline shows it: white space runs become one
// space, the ends are trimmed, and more than 48 chars become 47 and "…".
std::string outline_test_name(std::u32string_view form);

}  // namespace vandrel::editor
