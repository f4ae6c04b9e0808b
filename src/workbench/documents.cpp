#include "workbench/documents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

#include "platform/atomic_write.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

Document* DocumentSet::find(std::uint64_t doc_id) {
    auto i = index_of(doc_id);
    return i ? documents[*i].get() : nullptr;
}

std::optional<std::size_t> DocumentSet::index_of(std::uint64_t doc_id) const {
    for (std::size_t i = 0; i < documents.size(); ++i)
        if (documents[i]->doc_id == doc_id) return i;
    return std::nullopt;
}

Document* DocumentSet::active() {
    return active_document < documents.size() ? documents[active_document].get() : nullptr;
}

const Document* DocumentSet::active() const { return const_cast<DocumentSet&>(*this).active(); }

// ---------------------------------------------------------------------------
// Adding documents
// ---------------------------------------------------------------------------

std::string_view take_file_language(Document& doc, const LangMemory& memory, const std::optional<fs::path>& path,
                                    std::string_view text) {
    DetectedLanguage lang = document_language(memory, path, text);
    doc.language_level = lang.language_level;
    doc.teaching_settings = std::move(lang.teaching_settings);
    doc.file_language = doc.language();
    doc.language_changed = false;
    return lang.text;
}

std::size_t add_document(DocumentSet& set, std::optional<fs::path> path, std::string_view text) {
    auto doc = std::make_unique<Document>();
    doc->doc_id = set.next_id++;
    if (!path) {
        std::uint64_t highest = 0;
        for (const auto& d : set.documents)
            if (!d->file_path) highest = std::max(highest, d->untitled_number);
        doc->untitled_number = highest + 1;
    }
    const std::string_view shown = take_file_language(*doc, set.lang_memory, path, text);
    doc->definitions = editor_view::Editor::make(shown, editor_view::widget_id("editor", doc->doc_id));
    doc->interactions_input = editor_view::Editor::make("", editor_view::widget_id("repl-input", doc->doc_id));

    if (path)
        if (auto it = set.zooms.find(*path); it != set.zooms.end()) doc->zoom = it->second;
    doc->file_path = std::move(path);
    set.documents.push_back(std::move(doc));
    return set.documents.size() - 1;
}

std::pair<LanguageLevel, TeachingSettings> default_language_choice(const Settings& settings) {
    LanguageLevel level = LanguageLevel::from_id(settings.default_language).value_or(LanguageLevel::Module);
    TeachingSettings options = settings.default_language_settings ? *settings.default_language_settings
                                                                  : teaching_settings_for_level(level);
    return {level, std::move(options)};
}

std::size_t new_untitled_document(DocumentSet& set, const Settings& settings) {
    set.whats_new_centred = false;
    auto [level, options] = default_language_choice(settings);
    std::string text = level == LanguageLevel::Module ? "#lang racket\n\n" : "";
    std::size_t index = add_document(set, std::nullopt, text);
    Document& doc = *set.documents[index];
    if (level != LanguageLevel::Module) {
        doc.language_level = level;
        doc.teaching_settings = std::move(options);
        doc.file_language = doc.language();
    }
    editor::Buffer& buffer = doc.definitions.buffer;
    const CharPos end = buffer.end_pos();
    buffer.set_selections(editor::SelectionSet::single(end, end));
    buffer.mark_saved();
    set.active_document = index;
    doc.definitions.focus_request = true;
    return index;
}

// ---------------------------------------------------------------------------
// Language and the undo history
// ---------------------------------------------------------------------------

void note_language_switch(Document& doc, const LanguageChoice& before, std::uint64_t version) {
    if (doc.language() == before) return;
    editor::Buffer& buffer = doc.definitions.buffer;
    // A switch that left the text alone is a step of its own all the same,
    // or undoing it would undo the typing before it.
    if (buffer.version == version) buffer.add_empty_step();
    const std::uint64_t tag = buffer.tag_last_step();
    if (tag == 0) return;
    // Switches whose steps left the history (dropped by an edit after an
    // undo, or by the history's limit) can never come back.
    const auto in_history = [&](std::uint64_t t) {
        const auto has = [t](const editor::UndoEntry& e) { return e.tag == t; };
        return std::ranges::any_of(buffer.undo_stack, has) || std::ranges::any_of(buffer.redo_stack, has);
    };
    std::erase_if(doc.language_switches, [&](const LanguageSwitch& s) { return !in_history(s.tag); });
    doc.language_switches.push_back(LanguageSwitch{tag, before, doc.language()});
}

bool follow_language_history(Document& doc) {
    std::vector<editor::TaggedStepMove> moves = std::exchange(doc.definitions.buffer.tagged_moves, {});
    if (moves.empty()) return false;
    const LanguageChoice was = doc.language();
    for (const editor::TaggedStepMove& move : moves) {
        const auto it = std::ranges::find(doc.language_switches, move.tag, &LanguageSwitch::tag);
        if (it == doc.language_switches.end()) continue;
        const LanguageChoice& now = move.undone ? it->before : it->after;
        doc.language_level = now.level;
        doc.teaching_settings = now.settings;
    }
    if (doc.language() == was) return false;
    // The file keeps its remembered language: only a save changes what it is.
    doc.language_changed = !(doc.language() == doc.file_language);
    return true;
}

// ---------------------------------------------------------------------------
// Files and the language server
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Opening, saving, closing
// ---------------------------------------------------------------------------

namespace {

void focus_active(DocumentSet& set) {
    if (Document* doc = set.active()) doc->definitions.focus_request = true;
}

// An existing file the user may not write (the mode says so even to root):
// the rename would replace it all the same, so Save refuses.
bool read_only_file(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 0222) == 0) return true;
    return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

std::string not_utf8_text(const Document& doc) { return doc.display_name() + " is not UTF-8 text; it is open read-only."; }

void remember_recent_file(DocumentServices& services, const fs::path& path) {
    (void)services.recents.remember(&Recents::files, path);  // a failure is told by the save, once
}

}  // namespace

namespace {

// How long a WXME request may take before it counts as failed: the server
// reads or writes a file in well under that.
constexpr std::chrono::seconds kWxmeWait{60};

// Sends a WXME request, starting the Racket side first when needed.
std::expected<std::uint64_t, std::string> send_wxme_request(DocumentServices& services, const ServerRequest& request) {
    ensure_racket(services.racket, services.settings, services.toasts, services.redraw);
    return post_server_request(services.racket, request);
}

void await_wxme(DocumentSet& set, PendingWxme pending) {
    pending.deadline = std::chrono::steady_clock::now() + kWxmeWait;
    set.wxme_pending.push_back(std::move(pending));
}

// Where a document is: in the current tab's list, or parked in another tab's.
struct DocumentPlace {
    std::vector<std::unique_ptr<Document>>* list = nullptr;
    std::size_t* active = nullptr;
    std::size_t index = 0;
    bool current = true;  // the current tab's
    Document& doc() const { return *(*list)[index]; }
};

std::optional<DocumentPlace> find_document_place(DocumentSet& set, const DocumentServices& services,
                                                 std::uint64_t doc_id) {
    if (auto i = set.index_of(doc_id)) return DocumentPlace{&set.documents, &set.active_document, *i, true};
    for (const ParkedDocuments& parked : services.parked) {
        if (!parked.documents || !parked.active_document) continue;
        for (std::size_t i = 0; i < parked.documents->size(); ++i)
            if ((*parked.documents)[i]->doc_id == doc_id)
                return DocumentPlace{parked.documents, parked.active_document, i, false};
    }
    return std::nullopt;
}

// Takes a parked tab away, as closing it would in its own project tab.
void remove_parked(const DocumentPlace& place) {
    std::vector<std::unique_ptr<Document>>& list = *place.list;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(place.index));
    std::size_t& active = *place.active;
    if (active != 0 && active >= place.index) --active;
    active = list.empty() ? 0 : std::min(active, list.size() - 1);
}

// A DrRacket file with boxes that cannot become text is shown read-only
// without them, and Run runs the file; the file as read now decides, so a
// reload or Revert keeps the state, or ends it when the boxes are gone.
void note_hidden_boxes(Document& doc, const FileContents& contents, ToastList& toasts) {
    const bool hidden = contents.wxme && !contents.wxme->unsupported.empty();
    const bool was = doc.boxes_hidden;
    doc.boxes_hidden = hidden;
    doc.definitions.read_only = hidden || doc.not_utf8;
    if (hidden && !was)
        push_toast(toasts,
                   "Opened read-only: this file has boxes Vandrel can't edit yet (" +
                       utf8::join(contents.wxme->unsupported, ", ") + "). Use DrRacket to change it.",
                   ToastKind::Info);
}

// Puts an opened file's contents in a tab: a new one, or in place of the
// tab at `placeholder` (which stays where it is, and active only if it was;
// it may be parked in another project tab).
void show_opened_file(DocumentSet& set, DocumentServices& services, const fs::path& path, const FileContents& contents,
                      std::optional<DocumentPlace> placeholder, std::optional<FileStamp> stamp) {
    std::size_t index = add_document(set, path, contents.text);
    std::vector<std::unique_ptr<Document>>* list = &set.documents;
    std::size_t* active = &set.active_document;
    const bool activate = !placeholder || *placeholder->active == placeholder->index;
    if (placeholder) {
        std::unique_ptr<Document> made = std::move(set.documents[index]);
        set.documents.pop_back();
        list = placeholder->list;
        active = placeholder->active;
        index = placeholder->index;
        (*list)[index] = std::move(made);
    }
    Document& doc = *(*list)[index];
    // The bytes shown, as read (a WXME file's by this program before the server read them).
    doc.file_stamp = contents.stamp ? contents.stamp : stamp;
    note_file_form(doc, contents, services.toasts);
    if (contents.wxme) {
        const WxmeContents& wxme = *contents.wxme;
        replace_images_from_payload(doc.definitions.buffer.images, wxme.images);
        if (!wxme.unsupported.empty()) {
            note_hidden_boxes(doc, contents, services.toasts);
        } else if (wxme.comments > 0) {
            push_toast(services.toasts,
                       "Comment boxes are shown as #| … |# comments (" + std::to_string(wxme.comments) + ").",
                       ToastKind::Info);
        }
    }
    if (activate) {
        *active = index;
        doc.definitions.focus_request = true;
    }
    remember_recent_file(services, path);
    // The Files tree shows the current tab's folder.
    if ((!placeholder || placeholder->current) && services.workspace_root && services.reveal) services.reveal(path);
}

// The lines of each selection's anchor and head.
std::vector<std::uint64_t> selection_lines(const editor::Buffer& buffer) {
    std::vector<std::uint64_t> out;
    for (const editor::Selection& sel : buffer.selection_set().selections) {
        out.push_back(buffer.char_to_line(sel.anchor).value);
        out.push_back(buffer.char_to_line(sel.head).value);
    }
    return out;
}

// Replaces the text of a clean document with `shown` (the file's, read
// again) by `changes`, placing the caret, the selections and the
// breakpoints from where the user left them (ReloadBase): a line the diff
// carries takes them along; one it took away keeps them at its line and
// column when the text still has that line.
void reload_in_place(Document& doc, const std::string& old_text, std::string_view shown,
                     std::vector<editor::Edit> changes) {
    editor_view::Editor& ed = doc.definitions;
    editor::Buffer& buffer = ed.buffer;
    ed.remap_decorations();  // the breakpoints as the text stands
    const bool left_alone = doc.reload_base && buffer.version == doc.reload_base->version &&
                            selection_lines(buffer) == doc.reload_base->left_lines &&
                            ed.breakpoints == doc.reload_base->left_breakpoints;
    if (!left_alone) {
        ReloadBase base;
        base.text = old_text;
        const auto place_of = [&buffer](CharPos p) {
            const LineIndex line = buffer.char_to_line(p);
            return ReloadBase::Place{line.value, (p - buffer.line_to_char(line)).value};
        };
        const editor::SelectionSet now = buffer.selection_set();
        for (const editor::Selection& sel : now.selections)
            base.selections.emplace_back(place_of(sel.anchor), place_of(sel.head));
        base.primary = now.primary;
        base.breakpoints = ed.breakpoints;
        doc.reload_base = std::move(base);
    }
    const ReloadBase& base = *doc.reload_base;
    buffer.apply_edits(std::move(changes), std::nullopt, editor::EditKind::NeverMerged);
    ed.remap_decorations();
    const std::vector<std::optional<std::uint64_t>> lines = editor::line_map(base.text, shown);
    const std::uint64_t count = buffer.len_lines();
    const auto line_of = [&](std::uint64_t line) -> std::optional<std::uint64_t> {
        if (line < lines.size() && lines[line] && *lines[line] < count) return lines[line];
        if (line < count) return line;
        return std::nullopt;
    };
    const auto position = [&](ReloadBase::Place p) {
        const std::optional<std::uint64_t> line = line_of(p.line);
        if (!line) return buffer.end_pos();
        const CharPos start = buffer.line_to_char(LineIndex{*line});
        return std::min(start + CharCount{p.column}, buffer.line_end(LineIndex{*line}));
    };
    editor::SelectionSet placed;
    if (base.selections.empty()) return;
    for (const auto& [anchor, head] : base.selections)
        placed.selections.push_back(editor::Selection{position(anchor), position(head)});
    placed.primary = std::min(base.primary, placed.selections.size() - 1);
    placed.normalize();
    buffer.set_selections(placed);
    std::set<std::uint64_t> breakpoints;
    for (const std::uint64_t line : base.breakpoints)
        if (const auto at = line_of(line)) breakpoints.insert(*at);
    ed.breakpoints = std::move(breakpoints);
    ed.follow_breakpoints({});
}

// Puts a file's text read again in place of the document's.
void refill_document(DocumentSet& set, DocumentServices& services, Document& doc, const fs::path& path,
                     const FileContents& contents, std::optional<FileStamp> stamp, Refill how) {
    editor::Buffer& buffer = doc.definitions.buffer;
    const std::string old_text = buffer.text();
    if (contents.wxme) replace_images_from_payload(buffer.images, contents.wxme->images);
    // The file's language comes with its text, as when it was opened (a
    // header another program changed included); undoing the step brings
    // back the text and the language it replaced.
    (void)follow_language_history(doc);
    const LanguageChoice before = doc.language();
    const std::uint64_t version = buffer.version;
    const std::string_view shown = take_file_language(doc, set.lang_memory, path, contents.text);
    // Only the lines that differ are replaced: breakpoints and the like on
    // the others stay with their text.
    std::vector<editor::Edit> changes = editor::line_changes(old_text, shown);
    if (how == Refill::Revert) {
        // Nothing is selected afterwards (a replaced line would be, and the
        // next key typed would replace it); each caret stays where its head
        // was, within the file's text.
        editor::SelectionSet carets = buffer.selection_set();
        for (editor::Selection& sel : carets.selections) sel = editor::Selection::caret_at(sel.head);
        carets.normalize();
        buffer.apply_edits(std::move(changes), std::move(carets), editor::EditKind::NeverMerged);
        // A caret on a replaced line lands at its start: shown, as after a jump.
        doc.definitions.reveal_caret = true;
    } else {
        reload_in_place(doc, old_text, shown, std::move(changes));
    }
    note_language_switch(doc, before, version);
    buffer.mark_saved();
    if (buffer.text() != old_text) {
        doc.definitions.forget_run_results();
        doc.definitions.forget_check_results();
    }
    doc.file_stamp = contents.stamp ? contents.stamp : stamp;
    doc.file_deleted = false;
    doc.file_trashed = false;
    note_file_form(doc, contents, services.toasts);
    note_hidden_boxes(doc, contents, services.toasts);
    if (how == Refill::Reload && doc.reload_base) {
        doc.reload_base->version = buffer.version;
        doc.reload_base->left_lines = selection_lines(buffer);
        doc.reload_base->left_breakpoints = doc.definitions.breakpoints;
    } else {
        doc.reload_base.reset();
    }
}

// A document whose file was never written under its name: unsaved, whatever
// its edits, until a save succeeds (closing it asks; the session keeps it).
void mark_never_saved(Document& doc) {
    doc.definitions.buffer.mark_saved(std::numeric_limits<std::uint64_t>::max());
}

void apply_wxme_reply(DocumentSet& set, DocumentServices& services, const PendingWxme& p, ServerResult result) {
    using Kind = PendingWxme::Kind;
    // The document may have been parked with its project tab meanwhile.
    const std::optional<DocumentPlace> place = find_document_place(set, services, p.doc_id);
    if (!place) return;  // closed while the server worked
    Document& doc = place->doc();
    if (p.kind == Kind::Save) {
        if (!result) {
            push_toast(services.toasts, "Save failed: " + path_text(p.path) + ": " + result.error(),
                       ToastKind::Failure);
            if (p.renamed) mark_never_saved(doc);
            return;
        }
        remember_language(set.lang_memory, p.path, doc.language_level);
        doc.definitions.buffer.mark_saved(p.version);
        doc.language_changed = false;
        doc.file_deleted = false;
        doc.file_trashed = false;
        doc.file_language = doc.language();
        ++doc.wxme_writes;
        // The file the server wrote, not whatever is there by now.
        const auto* written = result ? std::get_if<ServerReply::WxmeWrite>(&result->value) : nullptr;
        doc.file_stamp = written && written->file ? written_file_stamp(p.path, *written->file) : file_stamp_of(p.path);
        remember_recent_file(services, p.path);
        return;
    }
    std::expected<FileContents, std::string> contents = std::unexpected(std::string("unexpected answer from Racket"));
    if (!result) contents = std::unexpected(std::move(result.error()));
    else if (auto* read = std::get_if<ServerReply::WxmeRead>(&result->value)) contents = wxme_file_contents(std::move(read->file));
    // A file whose pictures together pass the cap opens no tab at all: one
    // opened without some of them would lose them at its next save.
    if (contents && contents->wxme)
        if (auto refusal = payload_image_refusal(contents->wxme->images)) contents = std::unexpected(std::move(*refusal));
    switch (p.kind) {
        case Kind::Open:
            if (contents) {
                show_opened_file(set, services, p.path, *contents, place, p.stamp);
            } else {
                if (place->current) {
                    close_document(set, p.doc_id, true);
                    // A tab that never opened is no tab to reopen.
                    if (!set.closed_tabs.empty() && paths_equal(set.closed_tabs.back(), p.path)) set.closed_tabs.pop_back();
                } else {
                    remove_parked(*place);
                }
                push_toast(services.toasts, "Could not open " + path_text(p.path) + ": " + contents.error(),
                           ToastKind::Failure);
            }
            break;
        case Kind::Reload:
            // Only an unchanged document takes the file's text.
            if (contents && !doc.modified()) refill_document(set, services, doc, p.path, *contents, p.stamp, Refill::Reload);
            break;
        case Kind::Revert:
            if (contents) refill_document(set, services, doc, p.path, *contents, p.stamp, Refill::Revert);
            else push_toast(services.toasts, "Could not read " + path_text(p.path) + ": " + contents.error(), ToastKind::Failure);
            break;
        case Kind::Save:
            break;
    }
}

}  // namespace

bool wxme_pending_for(const DocumentSet& set, std::uint64_t doc_id, std::optional<PendingWxme::Kind> kind) {
    return std::any_of(set.wxme_pending.begin(), set.wxme_pending.end(), [&](const PendingWxme& p) {
        return p.doc_id == doc_id && (!kind || p.kind == *kind);
    });
}

bool take_wxme_reply(DocumentSet& set, DocumentServices& services, std::uint64_t request, ServerResult result) {
    auto it = std::find_if(set.wxme_pending.begin(), set.wxme_pending.end(),
                           [&](const PendingWxme& p) { return p.request == request; });
    if (it == set.wxme_pending.end()) return false;
    const PendingWxme pending = std::move(*it);
    set.wxme_pending.erase(it);
    apply_wxme_reply(set, services, pending, std::move(result));
    return true;
}

void poll_wxme_requests(DocumentSet& set, DocumentServices& services) {
    if (set.wxme_pending.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    // A copy: applying an answer changes the list.
    const std::vector<PendingWxme> pending = set.wxme_pending;
    for (const PendingWxme& p : pending) {
        LanguageServer* server = services.racket.language_server ? &*services.racket.language_server : nullptr;
        if (server) {
            if (auto reply = server->wait_response(p.request, std::chrono::milliseconds(0))) {
                take_wxme_reply(set, services, p.request, std::move(*reply));
                continue;
            }
        }
        if (now < p.deadline) continue;
        if (server) server->cancel(p.request);
        take_wxme_reply(set, services, p.request, std::unexpected(std::string("Racket took too long to answer.")));
    }
}

std::expected<void, std::string> reread_document(DocumentSet& set, DocumentServices& services, std::uint64_t doc_id,
                                                 Refill how) {
    Document* doc = set.find(doc_id);
    if (!doc || !doc->file_path) return {};
    const fs::path path = *doc->file_path;
    // The server reads it later: the bytes as read now, so a write meanwhile shows as a change.
    std::optional<FileStamp> stamp;
    auto plain = read_plain_document_file(path, &stamp);
    if (!plain) return std::unexpected(std::move(plain.error()));
    if (*plain) {
        refill_document(set, services, *doc, path, **plain, std::nullopt, how);
        return {};
    }
    const auto kind = how == Refill::Revert ? PendingWxme::Kind::Revert : PendingWxme::Kind::Reload;
    if (wxme_pending_for(set, doc_id, kind)) return {};  // the answer on its way will do
    auto id = send_wxme_request(services, ServerRequest{ServerRequest::WxmeRead{path_text(path)}});
    if (!id) return std::unexpected(std::move(id.error()));
    await_wxme(set, PendingWxme{kind, *id, doc_id, path, 0, stamp, {}});
    return {};
}

void open_file(DocumentSet& set, DocumentServices& services, const fs::path& given) {
    set.whats_new_centred = false;
    std::error_code ec;
    fs::path path = fs::canonical(given, ec);
    if (ec) path = given;

    for (std::size_t i = 0; i < set.documents.size(); ++i) {
        const auto& fp = set.documents[i]->file_path;
        if (fp && (fp->native() == path.native() || paths_equal(*fp, path))) {
            set.active_document = i;
            focus_active(set);
            return;
        }
    }

    // The level another window remembered for the file since this one started.
    refresh_language_memory(set.lang_memory);
    std::optional<FileStamp> wxme_stamp;
    auto contents = read_plain_document_file(path, &wxme_stamp);
    // What a save killed part-way left beside the file goes now, not at the next save.
    if (contents) remove_stale_temporaries(path);
    std::optional<std::uint64_t> wxme_request;
    if (contents && !*contents) {
        // Only the language server reads a WXME file; its answer fills the tab.
        auto id = send_wxme_request(services, ServerRequest{ServerRequest::WxmeRead{path_text(path)}});
        if (!id) contents = std::unexpected(std::move(id.error()));
        else wxme_request = *id;
    }
    if (!contents) {
        push_toast(services.toasts, "Could not open " + path_text(path) + ": " + contents.error(), ToastKind::Failure);
        return;
    }

    // A fresh untitled tab gives way to the file.
    if (set.documents.size() == 1 && set.active_document == 0 && !set.documents[0]->file_path &&
        !set.documents[0]->modified())
        set.documents.clear();

    if (!wxme_request) return show_opened_file(set, services, path, **contents, std::nullopt, std::nullopt);

    const std::size_t index = add_document(set, path, "Opening…");
    Document& doc = *set.documents[index];
    doc.definitions.read_only = true;
    set.active_document = index;
    doc.definitions.focus_request = true;
    await_wxme(set, PendingWxme{PendingWxme::Kind::Open, *wxme_request, doc.doc_id, path, 0, wxme_stamp, {}});
}

FileFilter racket_file_filter() { return FileFilter{"Racket", {"rkt", "rktl", "rktd", "scrbl", "ss", "scm"}}; }

std::string proposed_save_name(const Document& doc) {
    std::string name = doc.display_name();
    while (name.size() >= 4 && name.ends_with(".rkt")) name.resize(name.size() - 4);
    return name + ".rkt";
}

void note_file_form(Document& doc, const FileContents& contents, ToastList& toasts) {
    doc.crlf = contents.crlf;
    // Its bytes would change on the way back (U+FFFD for each bad sequence).
    const bool not_utf8 = contents.not_utf8 && !contents.wxme;
    if (not_utf8 == doc.not_utf8) return;
    doc.not_utf8 = not_utf8;
    doc.definitions.read_only = not_utf8;
    if (not_utf8) push_toast(toasts, not_utf8_text(doc), ToastKind::Info);
}

bool changed_by_another_program(const Document& doc) {
    if (!doc.file_path || !doc.file_stamp) return false;
    // A file gone is no change to keep: Save writes it again.
    std::error_code ec;
    if (!fs::exists(*doc.file_path, ec)) return false;
    return file_differs_from(*doc.file_stamp, *doc.file_path);
}

bool save_document(DocumentSet& set, DocumentServices& services, std::size_t index, bool save_as) {
    if (index >= set.documents.size()) return false;
    Document* doc = set.documents[index].get();
    // The header written is that of the language the text has.
    (void)follow_language_history(*doc);
    // Only another file may take the replaced text.
    if (doc->not_utf8 && !save_as && doc->file_path) {
        push_toast(services.toasts, "Save failed: " + not_utf8_text(*doc), ToastKind::Failure);
        return false;
    }
    // The boxes that made it read-only are not in the text; writing it would destroy them.
    // A tab still opening holds no text of its file; a save under way is not sent twice.
    if (wxme_pending_for(set, doc->doc_id, PendingWxme::Kind::Open) ||
        wxme_pending_for(set, doc->doc_id, PendingWxme::Kind::Save))
        return false;
    if (doc->definitions.read_only && !doc->not_utf8) {
        push_toast(services.toasts, "Save failed: this file has boxes Vandrel can't edit; use DrRacket to change it",
                   ToastKind::Failure);
        return false;
    }

    bool renamed = false;  // the document takes a new name for this write
    if (save_as || !doc->file_path) {
        SaveFileRequest request;
        request.title = "Save As";
        request.filters = {racket_file_filter()};
        request.file_name = proposed_save_name(*doc);
        if (services.workspace_root && !services.workspace_root->empty()) request.folder = services.workspace_root;
        std::uint64_t doc_id = doc->doc_id;
        auto chosen = services.dialogs.save_file(request);
        // The dialog ran the user's desktop for a while; look the document up again.
        doc = set.find(doc_id);
        if (!chosen || !doc) return false;
        if (read_only_file(*chosen)) {
            push_toast(services.toasts, "Save failed: " + path_text(*chosen) + " is read-only", ToastKind::Failure);
            return false;
        }
        renamed = !doc->file_path || !paths_equal(*doc->file_path, *chosen);
        doc->file_path = std::move(*chosen);
    }
    const fs::path path = *doc->file_path;
    if (read_only_file(path)) {
        push_toast(services.toasts, "Save failed: " + path_text(path) + " is read-only", ToastKind::Failure);
        if (renamed) mark_never_saved(*doc);
        return false;
    }

    std::string text = text_with_lang_header(doc->language_level, doc->teaching_settings, doc->file_path,
                                             doc->definitions.buffer.text());
    std::optional<std::string> failure;
    Images images;
    if (!doc->definitions.buffer.images.empty()) images = collect_request_images(text, doc->definitions.buffer.images);
    if (!images.empty()) {
        // The language server writes it; the answer marks the document saved.
        const std::uint64_t doc_id = doc->doc_id;
        const std::uint64_t version = doc->definitions.buffer.version;
        auto id = send_wxme_request(services, ServerRequest{ServerRequest::WxmeWrite{path_text(path), std::move(text),
                                                                                     std::move(images)}});
        if (id) {
            PendingWxme pending{PendingWxme::Kind::Save, *id, doc_id, path, version, std::nullopt, {}};
            pending.renamed = renamed;
            await_wxme(set, std::move(pending));
            return false;
        }
        failure = std::move(id.error());
    } else {
        if (doc->crlf) text = crlf_newlines(text);
        if (auto ec = atomic_write(path, text)) failure = os_error_text(ec.value());
    }
    if (failure) {
        // Save All may fail for several files at once: each says which.
        push_toast(services.toasts, "Save failed: " + path_text(path) + ": " + *failure, ToastKind::Failure);
        if (renamed) mark_never_saved(*doc);
        return false;
    }

    remember_language(set.lang_memory, path, doc->language_level);
    doc->definitions.buffer.mark_saved();
    doc->language_changed = false;
    doc->file_deleted = false;
    doc->file_trashed = false;
    doc->file_language = doc->language();
    if (doc->not_utf8) {  // saved elsewhere as UTF-8: that file can be edited
        doc->not_utf8 = false;
        doc->definitions.read_only = false;
    }
    doc->file_stamp = file_stamp_of(path, text);
    remember_recent_file(services, path);
    return true;
}

void save_all(DocumentSet& set, DocumentServices& services) {
    // By id, since a save may raise notices or change the list under us.
    std::vector<std::uint64_t> ids;
    for (const auto& d : set.documents)
        if (d->file_path && d->modified()) ids.push_back(d->doc_id);
    for (std::uint64_t id : ids)
        if (auto i = set.index_of(id)) save_document(set, services, *i, false);
}

bool close_document(DocumentSet& set, std::uint64_t doc_id, bool force) {
    auto index = set.index_of(doc_id);
    if (!index) return false;
    if (!force && set.documents[*index]->modified()) return true;
    std::unique_ptr<Document> removed = std::move(set.documents[*index]);
    set.documents.erase(set.documents.begin() + static_cast<std::ptrdiff_t>(*index));
    if (removed->file_path) set.closed_tabs.push_back(*removed->file_path);
    if (set.active_document != 0 && set.active_document >= *index) --set.active_document;
    set.active_document = set.documents.empty() ? 0 : std::min(set.active_document, set.documents.size() - 1);
    focus_active(set);
    removed.reset();
    return false;
}

void reopen_closed_tab(DocumentSet& set, DocumentServices& services) {
    if (set.closed_tabs.empty()) return;
    fs::path path = std::move(set.closed_tabs.back());
    set.closed_tabs.pop_back();
    open_file(set, services, path);
}

}  // namespace vandrel
