/*
 * Creates and renames files and folders for the name prompts. Each prompt holds its target path
 * and a callback into create_file_in, create_folder_in or rename_entry, which return a refusal
 * text or none. Names for new entries pass name_refusal before the disk is touched; a rename makes
 * its own, narrower checks. After a change on disk the workspace is refreshed, and open documents
 * and remembered languages are brought in line with it.
 */
#include "ui/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/utf8_text.h"
#include "settings/teaching.h"
#include "ui/sidebar.h"
#include "workbench/confirmations.h"
#include "workbench/document.h"
#include "workbench/shell.h"
#include "workbench/tool_hooks.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

void failure(Workbench& wb, std::string text) { push_toast(wb.toasts, std::move(text), ToastKind::Failure); }

// Expects an errno value, which is what the generic category describes.
std::string error_text(int err) { return std::generic_category().message(err); }

// Why a typed name is not made in `folder`; none when it may be. Only a
// folder's name may hold "/" (the folders between are made too); nothing is
// made outside `folder`, by "..", a leading "/" or a link inside it.
std::optional<std::string> name_refusal(const fs::path& folder, std::string_view name, bool nested) {
    const std::string quoted = curly_quoted(name);
    // front() needs a non-empty name; both callers return on an empty one before they get here.
    if (name.front() == '/')
        return quoted + " is not made: a name starting with \u201c/\u201d would be outside " +
               curly_quoted(path_text(folder.filename()));
    // Walking the path compares whole components: "a/../b" gives "a", ".." and "b" and is refused,
    // while "a..b" is a single harmless component.
    const fs::path given{std::string(name)};
    for (const fs::path& part : given) {
        if (part == "..")
            return quoted + " is not made: \u201c..\u201d would lead outside " +
                   curly_quoted(path_text(folder.filename()));
        if (part == ".") return quoted + " is not made: \u201c.\u201d is not a name";
    }
    if (!nested && name.find('/') != std::string_view::npos)
        return quoted + " is not made: a file name cannot hold \u201c/\u201d; make its folder first with New Folder";
    // A link among the folders named may lead elsewhere.
    std::error_code ec;
    // weakly_canonical resolves links in the part that exists and appends the rest, so the target
    // need not exist yet. The folder is resolved too, since it may itself be reached through a
    // link. With "out" in /p linking to /tmp, "out/x" becomes /tmp/x, which is not within /p.
    const fs::path root = fs::weakly_canonical(folder, ec);
    const fs::path target = ec ? fs::path() : fs::weakly_canonical(folder / given, ec);
    if (!ec && !path_within(target, root))
        return quoted + " is not made: a link there leads outside " + curly_quoted(path_text(folder.filename()));
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> default_new_entry_folder(const Workbench& wb) {
    if (!wb.workspace) return std::nullopt;
    const fs::path& root = wb.workspace->root;
    // A document that was never saved has no path and leads to the root, as does a file from
    // outside the workspace.
    if (const Document* doc = wb.docs.active(); doc && doc->file_path) {
        const fs::path parent = doc->file_path->parent_path();
        if (path_within(parent, root)) return parent;
    }
    return root;
}

TextPrompt new_file_prompt(const fs::path& folder) {
    // The callback copies the folder, because it runs later, when the caller's reference may be
    // gone.
    return TextPrompt{"New File", "name.rkt", "",
                      [folder](Shell& shell, std::string_view name) { return create_file_in(shell, folder, name); }};
}

TextPrompt new_folder_prompt(const fs::path& folder) {
    return TextPrompt{"New Folder", "folder name", "",
                      [folder](Shell& shell, std::string_view name) { return create_folder_in(shell, folder, name); }};
}

TextPrompt rename_file_prompt(const fs::path& path) {
    const std::string name = entry_file_name(path);
    // Passes the current name where the other prompts pass empty text; confirming it unchanged is
    // a no-op in rename_entry.
    return TextPrompt{"Rename \u201C" + name + "\u201D", "new name", name,
                      [path](Shell& shell, std::string_view to) { return rename_entry(shell, path, to); }};
}

void ask_new_file_name(Workbench& wb) {
    if (const auto folder = default_new_entry_folder(wb)) wb.modal = new_file_prompt(*folder);
}

void ask_new_folder_name(Workbench& wb) {
    const auto folder = default_new_entry_folder(wb);
    if (!folder) {
        push_toast(wb.toasts, "Open a folder first, then make folders in it", ToastKind::Info);
        return;
    }
    wb.modal = new_folder_prompt(*folder);
}

std::optional<std::string> create_file_in(Shell& shell, const fs::path& folder, std::string_view name) {
    Workbench& wb = shell.state();
    // An empty name makes nothing and gives no reason.
    if (name.empty()) return std::nullopt;
    if (auto refusal = name_refusal(folder, name, false)) return refusal;
    const fs::path given{std::string(name)};
    // "notes" becomes "notes.rkt", while "notes.txt" keeps its extension and is then not treated
    // as a Racket file.
    const fs::path path = folder / (given.has_extension() ? given : fs::path(std::string(name) + ".rkt"));
    const std::string shown = path_text(path.filename());
    auto [level, options] = default_language_choice(wb.settings);
    const bool racket = path.extension() == ".rkt";
    const std::string content = racket && level == LanguageLevel::Module ? "#lang racket\n\n" : "";

    struct stat st{};
    // lstat does not follow links, so a dangling link also counts as existing.
    if (::lstat(path.c_str(), &st) == 0) return curly_quoted(shown) + " already exists here";
    // O_EXCL makes the creation itself fail if something appeared since the lstat, so an existing
    // file is never opened and overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Saved at once, because building the messages could change errno.
        const int err = errno;
        if (err == EEXIST) return curly_quoted(shown) + " already exists here";
        return "Could not create " + shown + ": " + error_text(err);
    }
    int write_error = write_fully(fd, content);
    // The first error is the one kept: a failing close counts only when the write succeeded. An
    // interrupted close is not taken as a lost write.
    if (::close(fd) != 0 && write_error == 0 && errno != EINTR) write_error = errno;
    // The file is made: another name would not mend this.
    if (write_error != 0) {
        failure(wb, "Could not create " + shown + ": " + error_text(write_error));
        return std::nullopt;
    }
    shell.refresh_workspace();
    open_file(wb, path);
    // Only the new file's own tab is touched: a refused open leaves whatever
    // document was active alone.
    Document* active = wb.active_document();
    if (!active || !active->file_path || !paths_equal(*active->file_path, path)) return std::nullopt;
    // A Module file already received its first line through `content`. For other levels the hook
    // does the work, and with no hook set the file stays empty.
    if (racket && level != LanguageLevel::Module)
        if (const auto apply = tool_hooks().apply_language_choice) apply(shell, level, options);
    // The keys typed next write the program, after its #lang line.
    editor::Buffer& buffer = active->definitions.buffer;
    // Read after the hook has run, so the caret lands behind whatever it put in the buffer.
    buffer.set_selections(editor::SelectionSet::single(buffer.end_pos(), buffer.end_pos()));
    return std::nullopt;
}

std::optional<std::string> create_folder_in(Shell& shell, const fs::path& folder, std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (auto refusal = name_refusal(folder, name, true)) return refusal;
    const fs::path path = folder / fs::path(std::string(name));
    std::error_code ec;
    // The link itself is examined, not its target. If the status cannot be read, the code goes on
    // and lets create_directories report the error.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec)
        return curly_quoted(name) + " already exists here";
    // Makes missing folders on the way: "a/b/c" may create three. It reports no error for a
    // directory that is already there, hence the test before it.
    fs::create_directories(path, ec);
    if (ec) return "Could not create " + curly_quoted(name) + ": " + ec.message();
    shell.refresh_workspace();
    shell.reveal(path);
    return std::nullopt;
}

std::optional<std::string> rename_entry(Shell& shell, const fs::path& from, std::string_view name) {
    Workbench& wb = shell.state();
    if (name.empty()) return std::nullopt;
    // A path without a parent, or a root, which is its own parent, cannot be renamed in place.
    if (!from.has_parent_path() || from.parent_path() == from) return std::nullopt;
    if (name.find('/') != std::string_view::npos)
        return curly_quoted(name) + " is not a new name: a name cannot hold \u201c/\u201d";
    if (name == "." || name == "..") return curly_quoted(name) + " is not a new name";
    // Enter on the name as it was renames nothing.
    if (fs::path(std::string(name)) == from.filename()) return std::nullopt;
    const fs::path to = from.parent_path() / fs::path(std::string(name));
    std::error_code ec;
    // Only the folder is resolved; the last component stays as given, so a link being renamed
    // stands for itself and not for its target. If /link leads to /real, renaming /link/a.rkt to
    // b.rkt also yields the pair /real/a.rkt and /real/b.rkt.
    const fs::path parent = fs::canonical(from.parent_path(), ec);
    const std::optional<fs::path> from_resolved =
        ec ? std::nullopt : std::optional<fs::path>(parent / from.filename());
    const fs::path to_resolved = ec ? to : parent / to.filename();
    // Documents and remembered languages are touched only after this succeeds, so a failed rename
    // leaves them as they were.
    if (const int err = rename_no_replace(from, to); err != 0) {
        if (err == EEXIST || err == ENOTEMPTY) return curly_quoted(name) + " already exists here";
        return "Rename failed: " + error_text(err);
    }
    // Every project tab's documents, the parked ones too, follow the move.
    auto follow = [&](std::vector<std::unique_ptr<Document>>& list) {
        // Renaming /p/old to /p/new turns an open /p/old/a.rkt into /p/new/a.rkt. Documents
        // elsewhere get no moved path and keep theirs.
        for (auto& d : list)
            if (d->file_path)
                if (auto moved = moved_path(*d->file_path, from, to)) d->file_path = std::move(*moved);
    };
    // The current project's documents are followed through wb.docs, so the loop below skips its
    // slot in `projects`.
    follow(wb.docs.documents);
    for (std::size_t i = 0; i < wb.projects.size(); ++i)
        if (i != wb.current_project) follow(wb.projects[i].documents);
    // The languages remembered for the files moved go with them: the
    // entries name the files as opened (links resolved), so both spellings
    // of `from` are followed.
    move_remembered_languages(wb.docs.lang_memory, from, to);
    // When both spellings agree, the call above has already moved the entries.
    if (from_resolved && !paths_equal(*from_resolved, from))
        move_remembered_languages(wb.docs.lang_memory, *from_resolved, to_resolved);
    shell.refresh_workspace();
    return std::nullopt;
}

}  // namespace vandrel
