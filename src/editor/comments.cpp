/*
 * Tells by a nesting count whether a block comment is closed by its very last two chars.
 */
#include "editor/comments.h"

#include <algorithm>

namespace vandrel::editor {

bool block_comment_closed(CharView chars, std::uint64_t start, std::uint64_t end) {
    end = std::min<std::uint64_t>(end, chars.size());
    // The shortest closed comment is `#||#`; the scan starts behind the opener, so in `#|#` the
    // bar cannot serve twice.
    if (end < start || end - start < 4) return false;
    std::uint64_t nesting = 1;
    for (std::uint64_t i = start + 2; i < end;) {
        if (i + 1 < end && chars[i] == U'#' && chars[i + 1] == U'|') {
            ++nesting;
            i += 2;
        } else if (i + 1 < end && chars[i] == U'|' && chars[i + 1] == U'#') {
            if (--nesting == 0) return i + 2 == end;
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

}  // namespace vandrel::editor
