// Reading whole files without exceptions.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vandrel {

// Why a file could not be read: an errno value (0 when the path names
// something that is not a regular file) and the text to show for it.
struct FileReadError {
    int error = 0;
    std::string message;
};

// The whole of a regular file. A FIFO, a device or a folder is refused
// without blocking: opening a FIFO with no writer would wait forever.
std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path);

// The whole file, or none when it cannot be opened or read (a folder, a
// FIFO, say).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// A configuration file the program owns: its bytes, or none. Any failure but
// a missing file prints "vandrel: ignoring invalid {path}: {error}" on
// standard error, as for settings.json, so a user sees why it was skipped.
std::optional<std::string> read_config_file(const std::filesystem::path& path);

// A configuration file that was read but could not be used, said and set
// aside: "vandrel: ignoring invalid {path}: {error}" on standard error, and
// the file moved to "{path}.damaged" (in place of an older one there), so
// the program's next write does not replace what the user may want back.
void set_aside_damaged(const std::filesystem::path& path, const std::string& error);
// What set_aside_damaged reported since the last call, oldest first, as the
// window tells it: "{name} has an error ({error}); it was set aside as
// {name}.damaged" (or "...; it is not used" when it could not be moved). A
// user who starts the program from a menu never sees standard error.
std::vector<std::string> take_damaged_file_notices();

// Writes one of the program's own records (session, recents, language
// memory, last-version, the renderer choice) with atomic_write_private,
// making its folder first. A failure is said once, until a write of that
// file succeeds again: on standard error,
// "vandrel: could not save {path}: {error}", and for the window, "Could not
// save {name}: {error}", so a record is never lost in silence.
std::error_code write_record_file(const std::filesystem::path& path, std::string_view text);
// What write_record_file reported since the last call, oldest first.
std::vector<std::string> take_record_write_notices();

// An exclusive lock on a folder for as long as it lives, between the
// program's processes (flock on the folder itself): the windows that share
// the configuration folder take it around reading, merging and writing a
// record they all write, so one window's write never drops another's.
// A folder that cannot be locked (missing, a file system without locks), or
// a holder that keeps it for seconds, leaves the write unguarded rather
// than stopped.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Writes all of `data` to `fd`, going on after interruptions: 0, or the
// errno of the write that failed (EIO for one that wrote nothing).
int write_fully(int fd, std::string_view data);

// Renames `from` to `to` unless something is already at `to`: 0, or an
// errno (EEXIST when the name is taken). A file system that cannot refuse
// by itself is asked first, which leaves a small race.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vandrel
