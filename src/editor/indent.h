// Racket indentation in the manner of Lisp editors: body forms indent by two
// from their opening bracket, distinguished arguments of special forms by
// four, ordinary calls align with their first argument and data with its
// first element. The `Buffer` commands that apply it are declared in
// editor/buffer.h. Indentation is made of spaces; a tab counts one column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "editor/lexer.h"

namespace vandrel::editor {

struct Buffer;

// How the arguments of a list head indent.
enum class IndentRule : std::uint8_t {
    Call,        // ordinary call: align with the first argument, else with the head
    Body,        // every argument is body: two past the bracket
    Distinct1,   // one distinguished argument, then body
    Distinct2,   // two distinguished arguments, then body
    Let,         // two when the first argument is a symbol (named let), else one
};

// The rule of a head symbol (UTF-8 text, exact and case-sensitive): the
// table of known forms, then the name prefixes, else an ordinary call.
IndentRule indent_rule(std::string_view head);

// The column the line starting at `line_start` should start at, or none when
// the line starts inside a string, here string or block comment and must be
// left as it is. `tokens` and `chars` must describe the buffer's text.
std::optional<std::uint64_t> indent_for_line(TokenView tokens, std::size_t count, CharView chars,
                                             const Buffer& buffer, std::uint64_t line_start);

}  // namespace vandrel::editor
