// Reading the X11 clipboard (the CLIPBOARD selection) on a connection of its
// own, so that a worker thread can wait for the owner while the window keeps
// drawing. SDL 2's reader takes only texts the owner sends in one piece and
// waits on the interface thread; this one also takes the incremental
// transfer (INCR) owners use for large texts (xclip from 1 MiB, xsel from
// 4000 bytes), asks the owner's TARGETS first, and gives up after a silence
// of the owner instead of leaving it hanging. It never takes the selection.
//
// Written over XCB: every connection is its own, its errors come back as
// values, and nothing process-wide (Xlib's error handler, XInitThreads)
// is shared with SDL's connection.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::gui {

struct SelectionReadOptions {
    std::string display;                                  // the X display (":0"); DISPLAY when empty
    std::string selection = "CLIPBOARD";                  // the selection's atom name
    std::chrono::milliseconds silence{4000};              // the owner's longest silence before giving up
    std::size_t max_bytes = std::size_t{1} << 30;         // a larger transfer is refused
    const std::atomic<bool>* stop = nullptr;              // when it becomes true the read gives up at once
    bool want_picture = false;                            // read a picture when the owner offers no text
};

// What the clipboard held.
struct SelectionContent {
    std::optional<std::string> text;  // UTF-8 (a STRING owner's Latin-1 converted)
    std::string picture_type;         // "image/png", ... when a picture was read instead
    std::string picture;              // its bytes
    std::vector<std::string> targets; // the forms the owner offered (empty when it lists none)
};

// Reads the selection's text (UTF8_STRING, then text/plain;charset=utf-8,
// then STRING), or with `want_picture` its picture when it offers no text.
// An owner-less selection, or one that offers neither, gives an empty
// content. The error says why a read failed: the display cannot be opened,
// the owner did not answer or stopped sending within `silence`, the data
// exceeds `max_bytes`.
std::expected<SelectionContent, std::string> read_x11_selection(const SelectionReadOptions& options);

// The text of a STRING target (ISO Latin-1) as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace vandrel::gui
