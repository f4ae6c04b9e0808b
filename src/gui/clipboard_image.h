// The picture on the system clipboard. SDL 2 reads only text, so the
// clipboard's picture forms are asked for through the desktop's own
// clipboard tools, started with an argument vector: `wl-paste` under
// Wayland, `xclip` under X11. PNG is taken when it is offered, else JPEG,
// GIF, BMP or WebP (converted to PNG later, off the interface thread). The
// bytes are checked with the limits of image_decode.h.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/image_decode.h"

namespace vandrel::gui {

// The PNG bytes a clipboard tool may hand over at most.
inline constexpr size_t kMaxClipboardImageBytes = size_t{256} << 20;

struct ClipboardSession {
    std::string wayland_display;  // WAYLAND_DISPLAY, empty when unset
    std::string x_display;        // DISPLAY, empty when unset
    std::string path;             // PATH, searched for the tools
};
ClipboardSession clipboard_session_from_process();

// The command that prints the clipboard's form `type` (image/png unless
// told): wl-paste when a Wayland display is set and wl-paste is on PATH, else
// xclip when an X display is set and xclip is on PATH; none otherwise.
// argv[0] is the program's full path.
std::optional<std::vector<std::string>> clipboard_image_command(const ClipboardSession& session,
                                                                const std::string& type = "image/png");
// The command of the same tool that lists the forms the clipboard offers,
// one a line.
std::optional<std::vector<std::string>> clipboard_types_command(const ClipboardSession& session);
// The picture form to ask for among the offered ones (a tool's listing):
// image/png first, then JPEG, GIF, BMP and WebP; none when none is offered.
std::optional<std::string> picture_type_to_read(std::string_view listing);

// Runs `argv` (no shell) with standard input and error on /dev/null and
// SIGPIPE at its default, and collects its standard output. Fails when it
// cannot start, exits unsuccessfully, writes more than `max_bytes`, or is
// still running after `timeout` (it is then killed).
std::expected<std::string, std::string> capture_output(const std::vector<std::string>& argv,
                                                       std::chrono::milliseconds timeout, size_t max_bytes);

// The bytes a clipboard handed over for a picture, checked by their header
// (and a PNG's chunk checksums) but not decoded. An empty error means they
// are no picture at all (an owner that answers every form with its text).
std::expected<EncodedImage, std::string> check_clipboard_picture(std::string_view bytes);

// The clipboard's picture as it is encoded, checked by its header (and a
// PNG's chunk checksums) but not decoded (that is left to a thread). An
// empty error means the clipboard simply holds no picture (or no tool is
// there to ask); a non-empty one says why a picture that is there was
// refused (damaged, too large).
std::expected<EncodedImage, std::string> read_clipboard_image(
    const ClipboardSession& session = clipboard_session_from_process(),
    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

}  // namespace vandrel::gui
