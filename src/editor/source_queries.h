// Questions about the source at a position, answered from the token list:
// is it inside a string or comment, which word or symbol is there, and which
// function's arguments is it among. The `Buffer` methods that answer them
// (editor/buffer.h) refresh the tokens first; the helpers here are pure.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "editor/lexer.h"

namespace vandrel::editor {

// Tokens that word and occurrence operations treat as one identifier: chars,
// numbers, booleans, keywords, symbols and the language name of `#lang`.
constexpr bool is_identifier_like(TokenKind k) {
    switch (k) {
        case TokenKind::Char: case TokenKind::Number: case TokenKind::Boolean:
        case TokenKind::Keyword: case TokenKind::Symbol: case TokenKind::LangName:
            return true;
        default:
            return false;
    }
}

// What a word is made of where no identifier token helps (inside strings and
// comments): letters and digits of any script, `-` and `_`.
bool is_word_query_char(char32_t c);

// The UTF-8 text of chars from .. to (both clamped to the array).
std::string chars_to_string(CharView chars, std::uint64_t from, std::uint64_t to);

}  // namespace vandrel::editor
