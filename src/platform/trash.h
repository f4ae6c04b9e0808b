// The freedesktop trash: a path moves, by one rename, into the "files" folder
// of the trash on its own file system, beside a ".trashinfo" record in "info"
// that says where it came from and when. Nothing is ever copied across file
// systems; when no trash on the path's file system can be used, nothing moves.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <expected>
#include <filesystem>
#include <string>

namespace vandrel {

// Moves `path` (a file, a folder with everything in it, or a link itself) to
// the trash. On failure the text says why and the path stays where it was.
std::expected<void, std::string> move_to_trash(const std::filesystem::path& path);

namespace trash {

// The trash folder (holding "files" and "info") of a mount whose top folder
// is `topdir`: "$topdir/.Trash/$uid" when "$topdir/.Trash" is a sticky
// folder and not a link, else "$topdir/.Trash-$uid". The chosen folder and
// its two sub-folders are made with mode 0700 when missing; a folder that is
// a link or belongs to another user is refused (a shared disk could plant
// one), and a refused ".Trash/$uid" falls back to ".Trash-$uid".
std::expected<std::filesystem::path, std::string> topdir_trash(const std::filesystem::path& topdir, uid_t uid);

// The top folder of the mount holding `dir`: its highest ancestor (itself
// included) on the same device. `dir` should be absolute with no links.
std::filesystem::path mount_top(const std::filesystem::path& dir);

// The "Path=" value: the absolute path with every byte but letters, digits,
// "-_.!~*'()" and "/" written as %XX.
std::string encode_path(const std::string& absolute_path);

// The "DeletionDate=" value: local time as YYYY-MM-DDThh:mm:ss.
std::string deletion_date(std::time_t when);

// Moves `original` (absolute, as it is recorded) into the trash folder
// `trash_dir`, whose "files" and "info" are made when missing. Both must be
// on one file system, else nothing moves.
std::expected<void, std::string> move_into(const std::filesystem::path& original,
                                           const std::filesystem::path& trash_dir);

}  // namespace trash

}  // namespace vandrel
