// The file-tree operations behind the Files panel's name prompts: where a new
// file or folder goes, making it, and renaming an entry with the open
// documents following it. A name not taken is refused with the reason, which
// the prompt shows beside its field; nothing is ever replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

class Shell;
struct TextPrompt;
struct Workbench;

// The active file's folder when it lies inside the open folder, else the open
// folder itself; none without an open folder.
std::optional<std::filesystem::path> default_new_entry_folder(const Workbench& wb);

// The three name prompts, ready for the workbench's modal slot; their OK
// makes the file or folder in `folder`, or renames `path`.
TextPrompt new_file_prompt(const std::filesystem::path& folder);
TextPrompt new_folder_prompt(const std::filesystem::path& folder);
TextPrompt rename_file_prompt(const std::filesystem::path& path);

// The name prompt for a new file, or folder, in the default folder. Without
// an open folder: nothing for a file, an information toast for a folder.
void ask_new_file_name(Workbench& wb);
void ask_new_folder_name(Workbench& wb);

// Makes file `name` in `folder` (".rkt" added without an extension; a
// Racket file of a module language starts with "#lang racket") and opens
// it; a teaching language becomes its header. A name with "/", "." or "..",
// or of something that exists, is refused: the reason is returned, and
// nothing is made. A file made whose text could not be written is a toast.
std::optional<std::string> create_file_in(Shell& shell, const std::filesystem::path& folder, std::string_view name);
// Makes folder `name` (with any folders between) and shows it in the tree;
// a name that would lead outside `folder` ("..", a leading "/", a link) or
// of something that exists is refused, the reason returned.
std::optional<std::string> create_folder_in(Shell& shell, const std::filesystem::path& folder, std::string_view name);
// Renames `from` to `name` in its own folder (a name with "/", or "." or
// "..", or of something there, is refused, the reason returned), never
// replacing what is there; every project tab's documents at or below `from`
// follow the move.
std::optional<std::string> rename_entry(Shell& shell, const std::filesystem::path& from, std::string_view name);

}  // namespace vandrel
