// The file-dialog service: open one or several files, pick a folder, save a
// file and show an error message, through the XDG desktop portal over D-Bus,
// with zenity as the fallback.
//
// [SECTION] Requests
// [SECTION] The service
// [SECTION] zenity
// [SECTION] Desktop portal
//
// Every call blocks until the user answers; an empty or absent result means
// the dialog was cancelled or could not be shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Requests
// ---------------------------------------------------------------------------

struct FileFilter {
    std::string name;                     // "Racket"
    std::vector<std::string> extensions;  // without the dot: "rkt", "scm"
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct OpenFilesRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> folder;  // where to start; none: the service's default
    bool multiple = false;
    friend bool operator==(const OpenFilesRequest&, const OpenFilesRequest&) = default;
};

struct PickFolderRequest {
    std::string title;
    std::optional<std::filesystem::path> folder;
    friend bool operator==(const PickFolderRequest&, const PickFolderRequest&) = default;
};

struct SaveFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> folder;
    std::string file_name;  // proposed name
    friend bool operator==(const SaveFileRequest&, const SaveFileRequest&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] The service
// ---------------------------------------------------------------------------

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen files (at most one unless `multiple`); empty when cancelled.
    virtual std::vector<std::filesystem::path> open_files(const OpenFilesRequest& request) = 0;
    virtual std::optional<std::filesystem::path> pick_folder(const PickFolderRequest& request) = 0;
    virtual std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) = 0;
    // An error-level message with one OK button.
    virtual void message_box(std::string_view title, std::string_view text) = 0;
};

// The desktop's dialogs: the portal when the session bus offers it, else
// zenity; a message box with neither goes to standard error.
std::unique_ptr<FileDialogs> make_system_dialogs();

// ---------------------------------------------------------------------------
// [SECTION] zenity
// ---------------------------------------------------------------------------

// The argument vectors (program first) for each kind of dialog.
std::vector<std::string> zenity_open_argv(const OpenFilesRequest& request);
std::vector<std::string> zenity_folder_argv(const PickFolderRequest& request);
std::vector<std::string> zenity_save_argv(const SaveFileRequest& request);
std::vector<std::string> zenity_message_argv(std::string_view title, std::string_view text);

// zenity's answer: one path per line (the separator the argv asks for); a
// trailing line end and empty lines are dropped.
std::vector<std::filesystem::path> parse_zenity_paths(std::string_view output);

// ---------------------------------------------------------------------------
// [SECTION] Desktop portal
// ---------------------------------------------------------------------------
// A portal call is built as plain data first, so its contents can be checked
// without a bus; the D-Bus layer only marshals it.

// A D-Bus value of the shapes the file chooser uses.
struct PortalValue {
    struct Filters {  // a(sa(us)): (name, [(0 = glob, pattern)])
        std::vector<std::pair<std::string, std::vector<std::pair<std::uint32_t, std::string>>>> list;
        friend bool operator==(const Filters&, const Filters&) = default;
    };
    std::variant<bool, std::string, std::vector<std::uint8_t>, Filters> value;
    friend bool operator==(const PortalValue&, const PortalValue&) = default;
};

struct PortalCall {
    std::string method;  // "OpenFile" or "SaveFile" of org.freedesktop.portal.FileChooser
    std::string title;
    std::vector<std::pair<std::string, PortalValue>> options;  // the a{sv} argument, in order
    friend bool operator==(const PortalCall&, const PortalCall&) = default;
};

PortalCall portal_open_call(const OpenFilesRequest& request, std::string_view token);
PortalCall portal_folder_call(const PickFolderRequest& request, std::string_view token);
PortalCall portal_save_call(const SaveFileRequest& request, std::string_view token);

// The object path the portal will give the request made with `token` by the
// connection named `unique_name` (":1.42" → "1_42").
std::string portal_request_path(std::string_view unique_name, std::string_view token);

// A local path from a "file://" URI with %XX escapes decoded; none for any
// other scheme, a remote host or a bad escape.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

}  // namespace vandrel
