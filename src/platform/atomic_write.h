// Whole-file replacement: the target is always the old version or the complete
// new one. Every state file and every saved document goes through here.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vandrel {

// Writes `bytes` to a fresh private temporary beside `target`, fsyncs it, gives
// it the target's mode and renames it over the target, which must be a regular
// file or none (a link is followed; anything else is an error). The folder must
// exist. Returns the error of the step that failed; the temporary never stays.
// The temporary, ".{name}.vandrel-tmp-{pid}-XXXXXX", is locked by its writer
// until the rename. Temporaries of this target left by a writer that is gone
// (killed mid-write) are removed first.
std::error_code atomic_write(const std::filesystem::path& target, std::span<const char> bytes);
inline std::error_code atomic_write(const std::filesystem::path& target, std::string_view text) {
    return atomic_write(target, std::span<const char>(text.data(), text.size()));
}
// Exact matches, so strings and literals don't find the two above ambiguous.
inline std::error_code atomic_write(const std::filesystem::path& target, const std::string& text) {
    return atomic_write(target, std::string_view(text));
}
inline std::error_code atomic_write(const std::filesystem::path& target, const char* text) {
    return atomic_write(target, std::string_view(text));
}

// As atomic_write, for the files this program owns (session, recents, language
// memory, caches): 0600, also over a file of another mode (looser permissions
// last only until the next write). A link (a dotfiles folder)
// is followed to the file it ends at, as atomic_write does; that file, made
// by the user, keeps its mode, and only one the write creates there is made
// private. Anything but a regular file there is an error.
std::error_code atomic_write_private(const std::filesystem::path& target, std::span<const char> bytes);
inline std::error_code atomic_write_private(const std::filesystem::path& target, std::string_view text) {
    return atomic_write_private(target, std::span<const char>(text.data(), text.size()));
}
inline std::error_code atomic_write_private(const std::filesystem::path& target, const std::string& text) {
    return atomic_write_private(target, std::string_view(text));
}

// Removes the temporaries beside `target` (following a link, as a write
// does) whose writer is gone; one still being written is never touched.
// Called when a file is opened, so a crash's leftovers don't wait for a save.
void remove_stale_temporaries(const std::filesystem::path& target);

// Test seam: called with "fsync" and "rename" as those steps happen.
void set_atomic_write_observer(std::function<void(std::string_view step)> observer);

}  // namespace vandrel
