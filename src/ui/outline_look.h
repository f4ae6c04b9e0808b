// How an outline entry's kind is shown, in the Outline panel and in the
// palette's symbol list alike: its glyph and colour.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/outline.h"
#include "settings/theme.h"

namespace vandrel {

struct OutlineLook {
    std::string_view glyph;  // of the icon font
    Color color;
};

inline OutlineLook outline_look(const Theme& theme, std::uint8_t kind) {
    switch (kind) {
    case editor::kOutlineFunction: return {"\uF866", theme.syntax_function.color};
    case editor::kOutlineSyntax: return {"\uE663", theme.syntax_keyword.color};
    case editor::kOutlineType: return {"\uE4FD", theme.syntax_constant.color};  // the theme has no type colour of its own
    case editor::kOutlineSubmodule: return {"\uF720", theme.syntax_variable_special.color};
    case editor::kOutlineTest: return {"\uEA4B", theme.success};
    default: return {"\uEAD3", theme.syntax_variable.color};
    }
}

}  // namespace vandrel
