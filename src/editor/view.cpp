/*
 * Hashes a text and a number into a widget id, and builds an Editor whose buffer is filled and
 * lexed before it is returned.
 */
#include "editor/view.h"

namespace vandrel::editor {

WidgetId widget_id(std::string_view text, std::uint64_t n) {
    // FNV-1a over the text, a separator and the number's bytes.
    std::uint32_t h = 0x811c9dc5u;
    auto mix = [&h](unsigned char b) {
        h ^= b;
        h *= 0x01000193u;
    };
    for (unsigned char c : text) mix(c);
    // 0xff never occurs in UTF-8, so it marks where such a text ends.
    mix(0xff);
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>((n >> (8 * i)) & 0xff));
    return h == 0 ? 1 : h;
}

Editor Editor::make(std::string_view text, WidgetId id) {
    Editor e;
    e.buffer = Buffer::from_text(text);
    e.buffer.refresh_tokens();
    e.id = id;
    return e;
}

}  // namespace vandrel::editor
