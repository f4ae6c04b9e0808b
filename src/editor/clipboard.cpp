#include "editor/clipboard.h"

#include <algorithm>
#include <mutex>

#include "platform/rope.h"

namespace vandrel::editor {

namespace {

struct ClipboardTable {
    std::mutex lock;  // held only to copy or swap `images`
    ImageMap images;
};

ClipboardTable& clipboard_table() {
    static ClipboardTable table;  // initialised once, race-free, on first use
    return table;
}

bool has_placeholder(std::string_view text) { return std::ranges::any_of(decode_utf8_lossy(text), is_placeholder); }

}  // namespace

void publish_clipboard_images(const ImageMap& map, std::string_view text) {
    ImageMap fresh = collect_placeholder_images(text, map);
    if (fresh.empty()) return;
    ClipboardTable& table = clipboard_table();
    {
        std::lock_guard guard(table.lock);
        table.images.swap(fresh);
    }
    // `fresh` now holds the previous content and is released here, unlocked.
}

std::string adopt_clipboard_images(ImageMap& map, std::string_view text) {
    if (!has_placeholder(text)) return std::string(text);
    const ImageMap table = clipboard_images();
    PlaceholderTranslation translation;
    return remap_placeholders(text, translation, table, map);
}

ImageMap clipboard_images() {
    ClipboardTable& table = clipboard_table();
    std::lock_guard guard(table.lock);
    return table.images;
}

}  // namespace vandrel::editor
