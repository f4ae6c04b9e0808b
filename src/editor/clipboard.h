// Pictures on their way through the clipboard. The system clipboard carries
// text only, so the images of copied text go into one process-wide table
// keyed by the placeholders of the buffer they were copied from, and a paste
// maps those characters onto the target buffer before inserting the text.
// The text side (`Buffer::copy`, `Buffer::cut`, `Buffer::paste`) is declared
// in editor/buffer.h.
//
// The table is the one piece of editor state shared between threads: its
// lock is held only while the map is copied or swapped.
#pragma once

#include <string>
#include <string_view>

#include "editor/images.h"

namespace vandrel::editor {

// Replaces the whole table by the images of the copied text. A text without
// such images leaves the table as an earlier copy filled it.
void publish_clipboard_images(const ImageMap& map, std::string_view text);

// The pasted text with its placeholders mapped onto this map (see
// `remap_placeholders`); an unchanged copy when it holds none.
std::string adopt_clipboard_images(ImageMap& map, std::string_view text);

// A copy of the table.
ImageMap clipboard_images();

}  // namespace vandrel::editor
