// The three comment toggles of the editor, `Buffer::toggle_line_comment`,
// `Buffer::toggle_block_comment` and `Buffer::toggle_datum_comment`
// (declared in editor/buffer.h), and what they share.
#pragma once

#include <cstdint>
#include <span>

#include "editor/char_buffer.h"

namespace vandrel::editor {

// Whether the block comment token start .. end (its `#|` at start) ends with
// the `|#` that closes it; an unterminated one runs to the end of the text
// and may end in a `|#` that only closes a nested comment.
bool block_comment_closed(CharView chars, std::uint64_t start, std::uint64_t end);

}  // namespace vandrel::editor
