#include "gui/clipboard_image.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/subprocess.h"

namespace vandrel::gui {

namespace {

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::optional<std::string> find_on_path(const std::string& path, const std::string& program) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

ClipboardSession clipboard_session_from_process() {
    return {env_or_empty("WAYLAND_DISPLAY"), env_or_empty("DISPLAY"), env_or_empty("PATH")};
}

std::optional<std::vector<std::string>> clipboard_image_command(const ClipboardSession& s) {
    if (!s.wayland_display.empty())
        if (auto wl = find_on_path(s.path, "wl-paste"))
            return std::vector<std::string>{*wl, "--no-newline", "--type", "image/png"};
    if (!s.x_display.empty())
        if (auto xclip = find_on_path(s.path, "xclip"))
            return std::vector<std::string>{*xclip, "-selection", "clipboard", "-t", "image/png", "-o"};
    return std::nullopt;
}

std::expected<std::string, std::string> capture_output(const std::vector<std::string>& argv,
                                                       std::chrono::milliseconds timeout, size_t max_bytes) {
    if (argv.empty()) return std::unexpected(std::string("nothing to run"));
    CaptureOptions options;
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
        return std::unexpected(argv[0] + " failed");
    }
    if (run->exit_code != 0) return std::unexpected(argv[0] + " failed");
    return std::move(run->out);
}

std::expected<EncodedImage, std::string> read_clipboard_image(const ClipboardSession& session,
                                                             std::chrono::milliseconds timeout) {
    auto cmd = clipboard_image_command(session);
    if (!cmd) return std::unexpected(std::string());
    auto bytes = capture_output(*cmd, timeout, kMaxClipboardImageBytes);
    // The tools fail when the clipboard offers no PNG: no picture, no complaint.
    if (!bytes) return std::unexpected(bytes.error().ends_with(" failed") ? std::string() : bytes.error());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    const std::span<const uint8_t> span(data, bytes->size());
    // Some owners answer every target with their text: that is no picture.
    if (!sniff_image_format(span)) return std::unexpected(std::string());
    auto header = read_image_header(span);
    if (!header) return std::unexpected(header.error());
    // Only the image/png form is asked for; a document keeps its pictures as PNG.
    if (header->format != ImageFormat::Png) return std::unexpected(std::string("the clipboard's picture is not a PNG"));
    if (!png_chunks_intact(span)) return std::unexpected(std::string("the PNG image is damaged"));
    return EncodedImage{std::vector<uint8_t>(span.begin(), span.end()), *header};
}

}  // namespace vandrel::gui
