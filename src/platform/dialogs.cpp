/*
 * Turns each dialog request into a desktop portal call or a zenity command line, runs it and hands
 * back local paths. The builders and parsers work on plain data and start nothing; SystemDialogs
 * at the end joins them. For file and folder dialogs it asks the portal first and starts zenity
 * only when run_portal_call returns no value, so an empty list from the portal, such as a cancel,
 * is final. message_box goes straight to zenity, with standard error as the last resort.
 */
#include "platform/dialogs.h"

#include <cstdio>

#include "platform/subprocess.h"

namespace vandrel {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// zenity
// ---------------------------------------------------------------------------

namespace {

// "rkt" is offered as "*.rkt"; "*" stands for every file, extension or not.
std::string extension_pattern(const std::string& ext) { return ext == "*" ? ext : "*." + ext; }

constexpr std::string_view kZenity = "zenity";

// Each filter becomes one argument, the name and the patterns parted by "|": "Racket" with "rkt"
// and "scm" gives "--file-filter=Racket | *.rkt *.scm".
void add_filters(std::vector<std::string>& argv, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        // Without extensions the argument would end at the "|" and carry no pattern.
        if (f.extensions.empty()) continue;
        std::string arg = "--file-filter=" + f.name + " |";
        for (const auto& ext : f.extensions) arg += " " + extension_pattern(ext);
        argv.push_back(std::move(arg));
    }
}

// zenity starts in the folder of --filename; a trailing "/" names the folder itself.
std::string folder_argument(const fs::path& folder) {
    std::string s = folder.string();
    // "/home/a" becomes "/home/a/", while "/" stays as it is. An empty path would become "/", the
    // root, so callers test for empty first.
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

}  // namespace

std::vector<std::string> zenity_open_argv(const OpenFilesRequest& request) {
    std::vector<std::string> argv{std::string(kZenity), "--file-selection", "--title=" + request.title};
    if (request.multiple) {
        argv.push_back("--multiple");
        // parse_zenity_paths splits at line ends, so the two must change together. zenity's own
        // default separator is "|", which turns up in file names more readily than a line end.
        argv.push_back("--separator=\n");
    }
    if (request.folder && !request.folder->empty()) argv.push_back("--filename=" + folder_argument(*request.folder));
    add_filters(argv, request.filters);
    return argv;
}

std::vector<std::string> zenity_folder_argv(const PickFolderRequest& request) {
    std::vector<std::string> argv{std::string(kZenity), "--file-selection", "--directory",
                                  "--title=" + request.title};
    if (request.folder && !request.folder->empty()) argv.push_back("--filename=" + folder_argument(*request.folder));
    return argv;
}

std::vector<std::string> zenity_save_argv(const SaveFileRequest& request) {
    std::vector<std::string> argv{std::string(kZenity), "--file-selection", "--save", "--confirm-overwrite",
                                  "--title=" + request.title};
    // zenity takes folder and proposed name in a single --filename: "/home/a" and "x.rkt" give
    // "/home/a/x.rkt". A name without a folder is passed bare, and with neither the option is left
    // out.
    std::string name = request.folder && !request.folder->empty() ? folder_argument(*request.folder) : std::string();
    name += request.file_name;
    if (!name.empty()) argv.push_back("--filename=" + name);
    add_filters(argv, request.filters);
    return argv;
}

std::vector<std::string> zenity_message_argv(std::string_view title, std::string_view text) {
    // --no-markup has the text shown literally, so a "<" or "&" in an error message is not read as
    // Pango markup.
    return {std::string(kZenity), "--error", "--no-markup", "--title=" + std::string(title),
            "--text=" + std::string(text)};
}

// Cuts one line off the front per round. "/a\n/b\n" gives "/a" and "/b", after which the view is
// empty and the loop ends; a last line without a line end is kept too.
std::vector<fs::path> parse_zenity_paths(std::string_view output) {
    std::vector<fs::path> paths;
    while (!output.empty()) {
        auto nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        if (!line.empty()) paths.emplace_back(std::string(line));
        // This must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would not end.
        if (nl == std::string_view::npos) break;
        output.remove_prefix(nl + 1);
    }
    return paths;
}

// ---------------------------------------------------------------------------
// Desktop portal: the calls as data
// ---------------------------------------------------------------------------

namespace {

// "Racket" with "rkt" becomes ("Racket", [(0, "*.rkt")]). Order is kept for both filters and
// patterns.
PortalValue filters_value(const std::vector<FileFilter>& filters) {
    PortalValue::Filters out;
    for (const auto& f : filters) {
        std::vector<std::pair<std::uint32_t, std::string>> patterns;
        for (const auto& ext : f.extensions) patterns.emplace_back(0u, extension_pattern(ext));
        out.list.emplace_back(f.name, std::move(patterns));
    }
    return PortalValue{std::move(out)};
}

// The portal wants the folder as a NUL-terminated byte string.
PortalValue folder_value(const fs::path& folder) {
    const std::string& s = folder.native();
    // Sent as bytes because a D-Bus string must be valid UTF-8, which a Linux path need not be.
    // "/a" becomes the three bytes 2F 61 00.
    std::vector<std::uint8_t> bytes(s.begin(), s.end());
    bytes.push_back(0);
    return PortalValue{std::move(bytes)};
}

}  // namespace

PortalCall portal_open_call(const OpenFilesRequest& request, std::string_view token) {
    PortalCall call{"OpenFile", request.title, {}};
    // The portal uses this token as the last part of the request's object path. run_portal_call
    // reads it back from the options to work out that path, so the key must stay "handle_token".
    call.options.emplace_back("handle_token", PortalValue{std::string(token)});
    call.options.emplace_back("modal", PortalValue{true});
    call.options.emplace_back("multiple", PortalValue{request.multiple});
    if (!request.filters.empty()) call.options.emplace_back("filters", filters_value(request.filters));
    if (request.folder && !request.folder->empty()) call.options.emplace_back("current_folder", folder_value(*request.folder));
    return call;
}

PortalCall portal_folder_call(const PickFolderRequest& request, std::string_view token) {
    // Folders are picked through OpenFile as well; the "directory" option below is what turns the
    // file chooser into a folder chooser.
    PortalCall call{"OpenFile", request.title, {}};
    call.options.emplace_back("handle_token", PortalValue{std::string(token)});
    call.options.emplace_back("modal", PortalValue{true});
    call.options.emplace_back("directory", PortalValue{true});
    if (request.folder && !request.folder->empty()) call.options.emplace_back("current_folder", folder_value(*request.folder));
    return call;
}

PortalCall portal_save_call(const SaveFileRequest& request, std::string_view token) {
    PortalCall call{"SaveFile", request.title, {}};
    call.options.emplace_back("handle_token", PortalValue{std::string(token)});
    call.options.emplace_back("modal", PortalValue{true});
    if (!request.filters.empty()) call.options.emplace_back("filters", filters_value(request.filters));
    if (!request.file_name.empty()) call.options.emplace_back("current_name", PortalValue{request.file_name});
    if (request.folder && !request.folder->empty()) call.options.emplace_back("current_folder", folder_value(*request.folder));
    return call;
}

// ":1.42" and "t1" give "/org/freedesktop/portal/desktop/request/1_42/t1". The result must equal
// the path the portal builds by the same rule, because run_portal_call subscribes to it before the
// portal has answered.
std::string portal_request_path(std::string_view unique_name, std::string_view token) {
    std::string sender;
    for (char c : unique_name) {
        if (c == ':') continue;
        sender += c == '.' ? '_' : c;
    }
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + std::string(token);
}

std::optional<fs::path> path_from_file_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    uri.remove_prefix(scheme.size());
    // "file:///p" has an empty host; "file://localhost/p" names this machine.
    if (uri.substr(0, 9) == "localhost") uri.remove_prefix(9);
    if (uri.empty() || uri.front() != '/') return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            out += uri[i];
            continue;
        }
        // Both digits must lie inside the view. In "/a%20" the "%" is at 2 and the size is 5, so 4
        // is still a valid index; "/a%2" is refused.
        if (i + 2 >= uri.size()) return std::nullopt;
        int hi = hex(uri[i + 1]), lo = hex(uri[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%C3" gives 12 * 16 + 3 = 195, one raw byte. A UTF-8 letter of several bytes is thus
        // rebuilt escape by escape.
        char c = static_cast<char>(hi * 16 + lo);
        // A NUL would end the path early once it is passed on as a C string.
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return fs::path(out);
}

// ---------------------------------------------------------------------------
// The system service
// ---------------------------------------------------------------------------

// Implemented over libdbus (dialogs_portal.cpp): the chosen paths, or none
// when the portal could not be asked (then zenity is tried).
std::optional<std::vector<fs::path>> run_portal_call(const PortalCall& call);
// A fresh token for the next portal request.
std::string next_portal_token();

namespace {

// Keeps two cases apart: no value when run_capture gave no result, and an empty list for any
// nonzero exit code.
std::optional<std::vector<fs::path>> run_zenity(const std::vector<std::string>& argv) {
    auto out = run_capture(argv);
    if (!out) return std::nullopt;
    if (out->exit_code != 0) return std::vector<fs::path>{};  // cancelled
    return parse_zenity_paths(out->out);
}

class SystemDialogs final : public FileDialogs {
public:
    std::vector<fs::path> open_files(const OpenFilesRequest& request) override {
        // The test is whether the portal answered, not whether it returned paths. A cancelled
        // portal dialog therefore returns here and does not bring up a second one from zenity.
        if (auto r = run_portal_call(portal_open_call(request, next_portal_token()))) return keep(std::move(*r), request.multiple);
        // value_or folds "zenity gave no result" into the empty list, so the caller sees the same
        // as after a cancel.
        return keep(run_zenity(zenity_open_argv(request)).value_or(std::vector<fs::path>{}), request.multiple);
    }
    std::optional<fs::path> pick_folder(const PickFolderRequest& request) override {
        if (auto r = run_portal_call(portal_folder_call(request, next_portal_token()))) return first(*r);
        return first(run_zenity(zenity_folder_argv(request)).value_or(std::vector<fs::path>{}));
    }
    std::optional<fs::path> save_file(const SaveFileRequest& request) override {
        if (auto r = run_portal_call(portal_save_call(request, next_portal_token()))) return first(*r);
        return first(run_zenity(zenity_save_argv(request)).value_or(std::vector<fs::path>{}));
    }
    void message_box(std::string_view title, std::string_view text) override {
        auto out = run_capture(zenity_message_argv(title, text));
        // Views carry no terminating NUL, so the lengths are passed through "%.*s", which expects
        // them as int.
        if (!out) std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                               static_cast<int>(text.size()), text.data());
    }

private:
    // Holds open_files to its promise of at most one path without `multiple`, whichever service
    // answered.
    static std::vector<fs::path> keep(std::vector<fs::path> paths, bool multiple) {
        if (!multiple && paths.size() > 1) paths.resize(1);
        return paths;
    }
    static std::optional<fs::path> first(const std::vector<fs::path>& paths) {
        if (paths.empty()) return std::nullopt;
        return paths.front();
    }
};

}  // namespace

std::unique_ptr<FileDialogs> make_system_dialogs() { return std::make_unique<SystemDialogs>(); }

}  // namespace vandrel
