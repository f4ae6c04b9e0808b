// Source locations of run errors, test failures, pauses and profiles: whether
// one belongs to a document, revealing one in the editor, documentation file
// addresses, replacing an editor's text, breakpoint positions and the other
// files a debug run sends along.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor_view/view.h"
#include "racket/protocol_base.h"
#include "racket/protocol_runner.h"

namespace vandrel {

struct Document;
struct Workbench;
struct RacketTools;

// Equal as byte strings or as paths component by component ("a//b/./c" is
// "a/b/c"); nothing is read from the file system.
bool paths_equal_lexically(std::string_view a, std::string_view b);

// Equal lexically, else after both are canonicalised (both must exist).
bool same_path(std::string_view a, std::string_view b);

// A location without a path is in the asking document; a path is compared
// with the document's, also after canonicalisation.
bool srcloc_in_document(const Document& doc, const Srcloc& loc);

// The last component of a path text: how error links and messages name a file.
std::string file_name_of(std::string_view path);

// "NAME:LINE:COL" of a location with a line (a missing column is 0), as
// error and test reports name a place: the file's name, "definitions" or
// "interactions".
std::string location_label(std::string_view name, const Srcloc& loc);

// Whether a location names a place that can be opened: one without a path is
// in the asking document; a path must be absolute. A library's place that
// the runner could not tell from other loaded files keeps the shortened form
// compiled code gives it (".../dir/file.rkt"), which names no file.
bool srcloc_opens(const Srcloc& loc);

// The texts of other tabs a run read, by document id: the buffer version
// of each, none where the run read other text than the tab held (a file
// with unsaved edits that it loaded as saved).
using RunTexts = std::map<std::uint64_t, std::optional<std::uint64_t>>;

// The text a location was recorded for: the document's definitions at a
// buffer version (the text a run read), and the other tabs' texts it read.
struct PlaceOrigin {
    std::uint64_t doc_id = 0;
    std::uint64_t version = 0;
    RunTexts others;
};

// Where `place`, recorded by the run of `origin`, stands in `target`'s text
// now, followed through the edits since the run read it; none when an edit
// touched it or the text the run read is not known. A tab opened since the
// run started holds the file as the run read it.
std::optional<editor::CharSpan> follow_run_place(const PlaceOrigin& origin, Document& target, editor::CharSpan place);

// The texts of the tabs other than `documents[run_index]` a run reads: the
// ones sent along (`sent`, by id) and those that hold their file as saved.
RunTexts run_texts(const std::vector<std::unique_ptr<Document>>& documents, std::size_t run_index,
                   const std::vector<std::uint64_t>& sent);

// Opens the location's file when it names another existing regular file,
// then selects the location (clamped) in the active document and asks its
// editor for the keyboard focus. A location in another file that does not
// open is told in a toast and moves nothing. A location in a text the run
// of `origin` read is followed through the edits since; one an edit
// touched, or one given by line only in a text changed since, selects nothing.
void reveal_srcloc(Workbench& wb, const Srcloc& loc, std::optional<PlaceOrigin> origin = std::nullopt);

// The character where Racket's 1-based `line` (0 counts as 1) and 0-based
// `col` point: lines end only at LF, CR and CR LF, a tab moves the column to
// the next multiple of 8. A line past the last is the last; never past the
// end of the text.
std::uint64_t racket_line_col_to_char(const editor::Buffer& b, std::uint64_t line, std::uint64_t col);

// "file://" + the path with space, "#", "%" and "?" escaped, then "#" and the
// anchor with space, '"', "#", "%", "<", ">" and "`" escaped.
std::string file_url(std::string_view path, const std::optional<std::string>& anchor);

// Replaces the whole text as one undo step and puts the caret at its end.
void set_text_caret_end(editor_view::Editor& editor, std::string_view text);

// The first non-blank character of each breakpoint line, ascending.
std::vector<std::uint64_t> breakpoint_positions(const editor_view::Editor& editor);

// The breakpoint positions of `doc` as places in the text the run of
// `origin` read, the edits since undone: a breakpoint on text typed since
// has no place there and is left out, and so is every one when the run read
// other text than the tab held.
std::vector<std::uint64_t> run_breakpoint_positions(const PlaceOrigin& origin, Document& doc);

// Every other document with a path, in tab order, as a debug module; the
// ids of the documents sent go to `sent` when given.
std::vector<DebugModule> collect_debug_modules(const std::vector<std::unique_ptr<Document>>& documents,
                                               std::size_t run_index, std::vector<std::uint64_t>* sent = nullptr);

}  // namespace vandrel
