/*
 * Fetches a picture from the desktop clipboard by running `wl-paste` or `xclip` and checking the
 * bytes they print. `read_clipboard_image` drives it: it lists the offered types, picks one, runs
 * the tool again for that type and validates the output. Errors are strings meant for the user,
 * and an empty one means there is simply no picture to paste. The session's display names and
 * search path are passed in as values, so the command builders do not read the environment
 * themselves.
 */
#include "gui/clipboard_image.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/subprocess.h"

namespace vandrel::gui {

namespace {

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Gives the full path of the first match in search order, or nothing.
std::optional<std::string> find_on_path(const std::string& path, const std::string& program) {
    size_t start = 0;
    // Each step moves past the colon; on the last entry `end` is the path's size, so `start`
    // exceeds it and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        start = end + 1;
        // An empty entry traditionally means the current directory; it is skipped, so a program
        // lying there is not picked up that way.
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            std::error_code ec;
            // Directories can pass the execute check too, so the candidate must also be a regular
            // file.
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

ClipboardSession clipboard_session_from_process() {
    return {env_or_empty("WAYLAND_DISPLAY"), env_or_empty("DISPLAY"), env_or_empty("PATH")};
}

// Wayland is tried first when its display is set. If `wl-paste` is not found, the X display is
// still tried, which serves sessions that have both.
std::optional<std::vector<std::string>> clipboard_image_command(const ClipboardSession& s, const std::string& type) {
    if (!s.wayland_display.empty())
        if (auto wl = find_on_path(s.path, "wl-paste"))
            return std::vector<std::string>{*wl, "--no-newline", "--type", type};
    if (!s.x_display.empty())
        if (auto xclip = find_on_path(s.path, "xclip"))
            return std::vector<std::string>{*xclip, "-selection", "clipboard", "-t", type, "-o"};
    return std::nullopt;
}

// Chooses the tool in the same order as `clipboard_image_command`, so the listing and the picture
// come from the same clipboard.
std::optional<std::vector<std::string>> clipboard_types_command(const ClipboardSession& s) {
    if (!s.wayland_display.empty())
        if (auto wl = find_on_path(s.path, "wl-paste")) return std::vector<std::string>{*wl, "--list-types"};
    if (!s.x_display.empty())
        if (auto xclip = find_on_path(s.path, "xclip"))
            return std::vector<std::string>{*xclip, "-selection", "clipboard", "-t", "TARGETS", "-o"};
    return std::nullopt;
}

std::optional<std::string> picture_type_to_read(std::string_view listing) {
    std::vector<std::string_view> offered;
    while (!listing.empty()) {
        // Without a final newline the search finds nothing, and the minimum turns that into the
        // rest of the listing.
        const size_t end = std::min(listing.find('\n'), listing.size());
        std::string_view line = listing.substr(0, end);
        listing.remove_prefix(std::min(end + 1, listing.size()));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        offered.push_back(line);
    }
    // The order here is the preference, whatever order the owner lists: an offer of image/webp and
    // then image/png yields image/png.
    for (std::string_view type : {"image/png", "image/jpeg", "image/jpg", "image/gif", "image/bmp", "image/x-bmp",
                                  "image/x-ms-bmp", "image/webp"})
        if (std::find(offered.begin(), offered.end(), type) != offered.end()) return std::string(type);
    return std::nullopt;
}

std::expected<std::string, std::string> capture_output(const std::vector<std::string>& argv,
                                                       std::chrono::milliseconds timeout, size_t max_bytes) {
    if (argv.empty()) return std::unexpected(std::string("nothing to run"));
    CaptureOptions options;
    // The command builders already resolved `argv[0]` to a full path, so no second search is
    // wanted.
    options.spawn.search_path = false;
    options.timeout = timeout;
    options.max_bytes = max_bytes;
    auto run = run_capture(argv, options);
    if (!run) {
        switch (run.error().failure) {
            case RunFailure::Pipe: return std::unexpected(std::string("could not make a pipe"));
            case RunFailure::Start: return std::unexpected("could not start " + argv[0]);
            case RunFailure::TimedOut: return std::unexpected(argv[0] + " did not answer in time");
            case RunFailure::TooMuchOutput: return std::unexpected(std::string("the clipboard's image is too large"));
            case RunFailure::Wait:
            case RunFailure::Write: break;
        }
        // `read_clipboard_image` recognises the ending " failed" and silences it. Rewording it
        // here or below would turn an absent picture into a visible complaint.
        return std::unexpected(argv[0] + " failed");
    }
    if (run->exit_code != 0) return std::unexpected(argv[0] + " failed");
    return std::move(run->out);
}

std::expected<EncodedImage, std::string> check_clipboard_picture(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::span<const uint8_t> span(data, bytes.size());
    // Some owners answer every target with their text: that is no picture.
    if (!sniff_image_format(span)) return std::unexpected(std::string());
    auto header = read_image_header(span);
    if (!header) return std::unexpected(header.error());
    // Other formats are checked by their decoder, on the converting thread.
    if (header->format == ImageFormat::Png && !png_chunks_intact(span))
        return std::unexpected(std::string("the PNG image is damaged"));
    // Copies the bytes, so the result does not depend on the caller's buffer.
    return EncodedImage{std::vector<uint8_t>(span.begin(), span.end()), *header};
}

std::expected<EncodedImage, std::string> read_clipboard_image(const ClipboardSession& session,
                                                             std::chrono::milliseconds timeout) {
    auto list = clipboard_types_command(session);
    if (!list) return std::unexpected(std::string());
    // A tool that cannot list the forms still gets asked for a PNG.
    std::string type = "image/png";
    // The listing is capped at 1 MiB. Any failure, including a timeout, keeps image/png, so a call
    // may wait for the timeout twice.
    if (auto listing = capture_output(*list, timeout, size_t{1} << 20)) {
        auto picture = picture_type_to_read(*listing);
        // A listing that worked but names no known picture type ends the read quietly, without
        // asking for the data.
        if (!picture) return std::unexpected(std::string());
        type = std::move(*picture);
    }
    auto cmd = clipboard_image_command(session, type);
    if (!cmd) return std::unexpected(std::string());
    auto bytes = capture_output(*cmd, timeout, kMaxClipboardImageBytes);
    // The tools fail when the clipboard offers no PNG: no picture, no complaint.
    if (!bytes) return std::unexpected(bytes.error().ends_with(" failed") ? std::string() : bytes.error());
    return check_clipboard_picture(*bytes);
}

}  // namespace vandrel::gui
