// The open documents of the current project tab and the operations that
// bring documents in and take them out: adding, new untitled texts, opening
// files (plain or WXME), saving (with the language-level header, images
// written back through the language server, atomic writes) and closing.
//
// [SECTION] State
// [SECTION] Adding documents
// [SECTION] Files and the language server
// [SECTION] Opening, saving, closing
//
// Documents are held by stable handle; code that keeps one across a call
// that can add or remove documents looks it up again by `doc_id`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbench/racket_start.h"
#include "workbench/toasts.h"
#include "settings/config.h"
#include "workbench/document.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "settings/recents.h"
#include "settings/teaching.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] State
// ---------------------------------------------------------------------------

// A WXME read or write the language server has not answered yet. Nothing
// waits for it: an opening tab shows "Opening…" read-only, a saved document
// stays modified, until take_wxme_reply applies the answer.
struct PendingWxme {
    enum class Kind : std::uint8_t {
        Open,    // fills the placeholder tab, or closes it with the error
        Save,    // marks the written version saved
        Reload,  // the file changed on disk: its text replaces the document's
        Revert,  // Revert to Saved: as Reload, as one undo step, failures shown
    };
    Kind kind = Kind::Open;
    std::uint64_t request = 0;  // the server's id for it
    std::uint64_t doc_id = 0;
    std::filesystem::path path;
    std::uint64_t version = 0;            // Save: the buffer version written
    std::optional<FileStamp> stamp;       // Open, Reload, Revert: the bytes this program read when it asked
    std::chrono::steady_clock::time_point deadline;  // past it, the request failed
    bool renamed = false;  // Save: the document took a new name for this write
};

// The workbench's fields these operations own or read.
struct DocumentSet {
    std::vector<std::unique_ptr<Document>> documents;
    std::size_t active_document = 0;
    std::uint64_t next_id = 1;  // also numbers terminal sessions
    std::vector<std::filesystem::path> closed_tabs;  // for Reopen Closed Tab, oldest first
    std::map<std::filesystem::path, float, PathLess> zooms;  // per-file zoom, from the session
    LangMemory lang_memory;  // loaded before the first document opens
    bool whats_new_centred = false;
    std::vector<PendingWxme> wxme_pending;  // in the order sent

    Document* find(std::uint64_t doc_id);
    std::optional<std::size_t> index_of(std::uint64_t doc_id) const;
    Document* active();
    const Document* active() const;
};

// Another project tab's documents, parked while it is not current.
struct ParkedDocuments {
    std::vector<std::unique_ptr<Document>>* documents = nullptr;
    std::size_t* active_document = nullptr;
};

// The other parts of the application the operations use.
struct DocumentServices {
    const Settings& settings;
    ToastList& toasts;
    Recents& recents;
    RacketSide& racket;
    FileDialogs& dialogs;
    RedrawHandle redraw;
    std::optional<std::filesystem::path> workspace_root;  // the open folder, when there is one
    std::function<void(const std::filesystem::path&)> reveal;  // expands the Files tree to a file
    // The other project tabs' documents: a language-server answer for one of
    // them is applied where it is parked.
    std::vector<ParkedDocuments> parked = {};
};

// ---------------------------------------------------------------------------
// [SECTION] Adding documents
// ---------------------------------------------------------------------------

// The language of a file's text (its header, its #lang line, else the
// memory's entry for the path) becomes the document's and its file's, with
// nothing unsaved; gives the text to show (a view into `text`). Every read of
// a file takes its language so: open, reload and revert.
std::string_view take_file_language(Document& doc, const LangMemory& memory,
                                    const std::optional<std::filesystem::path>& path, std::string_view text);

// Appends a document made from the text; the active document stays.
std::size_t add_document(DocumentSet& set, std::optional<std::filesystem::path> path, std::string_view text);

// The level and options of new untitled documents.
std::pair<LanguageLevel, TeachingSettings> default_language_choice(const Settings& settings);

// A fresh untitled document in the default language, made active.
std::size_t new_untitled_document(DocumentSet& set, const Settings& settings);

// ---------------------------------------------------------------------------
// [SECTION] Language and the undo history
// ---------------------------------------------------------------------------

// Makes the change of the document's language from `before` to the one it
// has now one undo step: the text's step since `version`, or a step of its
// own when the text did not change. Undoing it brings `before` back, redoing
// it the language of now. Nothing when the language did not change.
void note_language_switch(Document& doc, const LanguageChoice& before, std::uint64_t version);

// Follows the tied steps undone or redone since the last call: the
// document's language becomes the one its text had then, and is unsaved when
// it differs from the file's. True when the language changed.
bool follow_language_history(Document& doc);

// ---------------------------------------------------------------------------
// [SECTION] Files and the language server
// ---------------------------------------------------------------------------

std::expected<WxmeFile, std::string> read_wxme(DocumentServices& services, const std::filesystem::path& path);
std::expected<void, std::string> write_wxme(DocumentServices& services, const std::filesystem::path& path,
                                            std::string text, Images images);

// Whether a WXME request for the document is awaited (of `kind`, when given).
bool wxme_pending_for(const DocumentSet& set, std::uint64_t doc_id,
                      std::optional<PendingWxme::Kind> kind = std::nullopt);

// Applies the server's answer to a pending WXME request, to its document in
// the current tab or a parked one (a closed document drops it); false when
// `request` is none of them.
bool take_wxme_reply(DocumentSet& set, DocumentServices& services, std::uint64_t request, ServerResult result);

// Takes the answers that have come for pending WXME requests and fails the
// ones past their deadline; called every frame.
void poll_wxme_requests(DocumentSet& set, DocumentServices& services);

// How a file read again replaces a document's text: as after a change on
// disk (no undo step), or as Revert to Saved (one undo step).
enum class Refill : std::uint8_t { Reload, Revert };

// Reads the document's file again and puts its text in place, counting as
// saved, with the file's language (as opening takes it); undoing the reload
// or revert brings back the text and the language it replaced. A WXME file is asked of
// the language server and put in place when the answer comes. An error is
// returned when the file cannot be read or the request cannot be sent.
std::expected<void, std::string> reread_document(DocumentSet& set, DocumentServices& services, std::uint64_t doc_id,
                                                 Refill how);

// ---------------------------------------------------------------------------
// [SECTION] Opening, saving, closing
// ---------------------------------------------------------------------------

// Focuses the tab that shows the file, or reads it into a new active tab;
// failures become toasts.
void open_file(DocumentSet& set, DocumentServices& services, const std::filesystem::path& path);

// What the file's bytes say about writing the document back: its CR LF line
// ends, and read-only (with a toast when it becomes so) when the bytes are
// not UTF-8 text, which the replaced text would change.
void note_file_form(Document& doc, const FileContents& contents, ToastList& toasts);

// Whether another program changed the document's file since it was read or
// last written: the file is there, and another file, or changed (see
// file_differs_from), than the one noted then.
bool changed_by_another_program(const Document& doc);

// Writes the document (asking for a path when it has none or `save_as`);
// true when the file was written. A document with images is written by the
// language server: false then, and it counts as saved once the server says so.
// It writes over another program's change; the Shell's save_document asks first.
bool save_document(DocumentSet& set, DocumentServices& services, std::size_t index, bool save_as);

// Saves every modified document that has a file; untitled ones are skipped.
void save_all(DocumentSet& set, DocumentServices& services);

// The file dialogs' filter for Racket sources.
FileFilter racket_file_filter();

// The name a save dialog proposes: the tab name less trailing ".rkt", plus ".rkt".
std::string proposed_save_name(const Document& doc);

// Closes the document; true, closing nothing, when it has unsaved changes and
// `force` is false (the caller asks the user).
bool close_document(DocumentSet& set, std::uint64_t doc_id, bool force);

// Opens the most recently closed file again; nothing when there is none.
void reopen_closed_tab(DocumentSet& set, DocumentServices& services);

}  // namespace vandrel
