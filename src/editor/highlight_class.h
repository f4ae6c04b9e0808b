// The colour classes of tokens: the vocabulary the lexer's passes assign and
// the theme maps to colours.
#pragma once

#include <cstdint>

namespace vandrel::editor {

// The colour class of a token; the theme maps each to a colour.
enum class HighlightClass : std::uint8_t {
    Plain = 0,         // never assigned: a token no pass has reached
    Comment = 1,       // comments, `#;` and the datum it comments out
    String = 2,        // StringRun, ByteString, HereString
    Escape = 3,        // StringEscape
    Regex = 4,         // Regexp
    Number = 5,
    Constant = 6,      // Char, Boolean
    Keyword = 7,
    QuotedSymbol = 8,  // a symbol inside quoted data
    CoreForm = 9,      // a list head in the core-form table
    Call = 10,         // any other list head that is not an operator
    Operator = 11,     // `*` `+` `-` `/` `<` `=` `>` `<=` `>=`
    Symbol = 12,
    Bracket = 13,      // a well-paired bracket, coloured by depth
    Quote = 14,        // Prefix, Dot
    Directive = 15,    // LangMarker, Reader
    Language = 16,     // LangName
    Error = 17,        // a mismatched bracket, HashOther
};
inline constexpr int kHighlightClassCount = 18;

}  // namespace vandrel::editor
