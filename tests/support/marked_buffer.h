// Test helpers: buffers written with their selections marked in the text.
// "|" is a caret; "«" and "»" are a forward selection's anchor and head. The
// markers are not part of the text, so the text itself must not hold them.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/buffer.h"
#include "editor/lexer.h"
#include "platform/rope.h"

namespace vandrel::test {

inline editor::Buffer marked_buffer(std::string_view marked) {
    std::u32string text;
    std::vector<editor::Selection> sels;
    CharPos open;
    for (const char32_t c : decode_utf8_lossy(marked)) {
        const CharPos here{text.size()};
        if (c == U'|') {
            sels.push_back(editor::Selection::caret_at(here));
        } else if (c == U'«') {
            open = here;
        } else if (c == U'»') {
            sels.push_back({open, here});
        } else {
            text.push_back(c);
        }
    }
    editor::Buffer b = editor::Buffer::from_text(encode_utf8(text));
    if (sels.empty()) sels.push_back({});
    editor::SelectionSet set{sels, 0};
    set.normalize();
    b.set_selections(set);
    return b;
}

// The buffer's text with its selections marked the same way (a backward
// selection is shown like a forward one).
inline std::string marked_text(const editor::Buffer& b) {
    const std::u32string text = decode_utf8_lossy(b.text());
    std::vector<std::pair<std::uint64_t, char32_t>> marks;
    for (const editor::Selection& s : b.selections) {
        if (s.empty()) {
            marks.emplace_back(s.head.value, U'|');
        } else {
            marks.emplace_back(s.start().value, U'«');
            marks.emplace_back(s.end().value, U'»');
        }
    }
    std::stable_sort(marks.begin(), marks.end(), [](const auto& x, const auto& y) {
        if (x.first != y.first) return x.first < y.first;
        return x.second == U'»' && y.second != U'»';  // a selection's end before the next one's start
    });
    std::u32string out;
    std::size_t m = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        while (m < marks.size() && marks[m].first == i) out.push_back(marks[m++].second);
        if (i < text.size()) out.push_back(text[i]);
    }
    return encode_utf8(out);
}

// The buffer's tokens, brought up to date with its text.
inline editor::TokenView tokens_of(editor::Buffer& b) {
    b.refresh_tokens();
    return *b.tokens;
}

}  // namespace vandrel::test
