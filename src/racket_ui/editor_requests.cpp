#include "racket_ui/editor_requests.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include "workbench/shell.h"
#include "workbench/commands.h"
#include "workbench/document.h"
#include "workbench/racket_start.h"
#include "editor/lexer.h"
#include "editor/sexp.h"
#include "editor/shortcut_text.h"
#include "gui/repaint.h"
#include "platform/paths.h"
#include "platform/rope.h"
#include "platform/utf8_text.h"
#include "racket_ui/commands.h"
#include "racket_ui/poll.h"
#include "racket_ui/run.h"
#include "racket_ui/server_requests.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/submit.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;

bool within(std::uint64_t p, std::uint64_t start, std::uint64_t end) { return start <= p && p <= end; }

void notice(Workbench& wb, std::string_view text) {
    push_toast(wb.toasts, editor::shortcut_text(text), ToastKind::Info);
}

// A check that ended in an error leaves nothing to rename or jump from;
// saying so beats silence or "not defined here".
bool say_if_check_failed(Workbench& wb, const Document& doc, const CheckSyntaxResult& check) {
    std::optional<std::string> failed = failed_check_notice(doc, check);
    if (failed) push_toast(wb.toasts, std::move(*failed), ToastKind::Failure);
    return failed.has_value();
}

std::optional<std::size_t> index_of(const Workbench& wb, std::uint64_t doc_id) {
    for (std::size_t i = 0; i < wb.docs.documents.size(); ++i)
        if (wb.docs.documents[i]->doc_id == doc_id) return i;
    return std::nullopt;
}

void open_documentation(Shell& shell, const DocEntry& entry) {
    if (entry.path) shell.open_url(file_url(*entry.path, entry.anchor));
}

const DocEntry* doc_entry_at(const CheckSyntaxResult& check, std::uint64_t p) {
    for (const DocEntry& d : check.docs)
        if (within(p, d.start, d.end)) return &d;
    return nullptr;
}

// Whether `doc` holds the file at `path` (after a failed open the document
// that asked is still the active one).
bool holds_file(const Document& doc, const std::string& path) {
    if (!doc.file_path) return false;
    std::error_code ec;
    std::filesystem::path wanted = std::filesystem::canonical(path, ec);
    if (ec) wanted = path;
    return doc.file_path->native() == wanted.native() || paths_equal(*doc.file_path, wanted);
}

void go_to_definition(Shell& shell, RacketTools& tools, std::uint64_t doc_id, std::uint64_t p) {
    Workbench& wb = shell.state();
    Document* doc = wb.docs.find(doc_id);
    if (!doc) return;
    // Data from an older text would point at the wrong characters, and a
    // failure it tells may have been mended since.
    if (!tools.state_of(*doc).check_syntax || tools.state_of(*doc).checked_version != doc->definitions.buffer.version) {
        notice(wb, "Go to Definition needs Check Syntax information (⇧⌘C).");
        return;
    }
    const CheckSyntaxResult& check = *tools.state_of(*doc).check_syntax;
    if (say_if_check_failed(wb, *doc, check)) return;
    for (const Arrow& a : check.arrows) {
        if (a.kind == ArrowKind::Lexical && within(p, a.to.first, a.to.second)) {
            doc->definitions.select_range(a.from.first, a.from.second);
            return;
        }
    }
    for (const Jump& j : check.jumps) {
        if (!within(p, j.start, j.end)) continue;
        if (!j.path) break;  // on to the documentation
        const std::string path = *j.path;
        const std::string id = j.id;
        // The file opens at once (or, open already, becomes active); the
        // server finds the definition by checking the whole module, which
        // takes seconds for a library, and its answer moves the caret when it
        // comes (poll), unless the user moved or edited meanwhile. Opening may
        // add a document and move the others: `doc` is not used again.
        open_file(wb, path);
        Document* target = wb.docs.active();
        if (!target || !holds_file(*target, path)) return;
        const editor::Selection left = target->definitions.buffer.primary_selection();
        send_server_request(wb, tools, ServerRequest{ServerRequest::JumpTarget{path, id}},
                            PendingRequest{PendingRequest::JumpTarget{target->doc_id, target->definitions.buffer.version,
                                                                      left.anchor.value, left.head.value}});
        return;
    }
    if (const DocEntry* entry = doc_entry_at(check, p)) open_documentation(shell, *entry);
}

// A binding of this file that nothing uses has no arrow: its own range
// (a definition, or a binding shown as unused), ends excluded as for arrows.
std::vector<Range> unused_binding_at(const CheckSyntaxResult& check, std::uint64_t p) {
    auto at = [p](std::uint64_t start, std::uint64_t end) { return start <= p && p < end; };
    for (const Definition& d : check.definitions)
        if (at(d.start, d.end)) return {{d.start, d.end}};
    for (const ColorRange& c : check.colors)
        if (c.style == "unused-identifier" && at(c.start, c.end)) return {{c.start, c.end}};
    return {};
}

bool is_identifier(std::string_view name) {
    if (name.empty()) return false;
    std::size_t i = 0;
    while (i < name.size()) {
        const utf8::Sequence seq = utf8::sequence_at(name, i);
        if (seq.valid && editor::is_delimiter(seq.value)) return false;
        i += seq.length;
    }
    return true;
}

// The list whose opener is token `open`, to its closer (or the end of an
// unclosed text).
Range list_range(const editor::TokenList& tk, std::size_t open, std::uint64_t len) {
    const editor::Token opener = tk[open];
    return {opener.start.value, opener.partner ? tk[*opener.partner].end.value : len};
}

std::optional<std::size_t> parent_list(const editor::TokenList& tk, std::size_t open) {
    return editor::inside_list(tk, tk.size(), tk[open].start.value);
}

// Where the binding at ranges[0] is seen, as far as the text shows it. The
// form that binds it is the first list around it headed by another name
// (`define`, `let`, `lambda`, a header `(f x)`, a pattern `(list a b)`); the
// list around that form is taken, since an internal definition is seen by
// the forms beside it. That is wider than Racket's scope for a `let`, never
// narrower; a module-level definition is seen in the whole file. Widened to
// hold every occurrence.
Range rename_scope(editor::Buffer& buffer, const std::vector<Range>& ranges, bool module_level) {
    const std::uint64_t len = buffer.len_chars().value;
    const Range whole{0, len};
    if (module_level || ranges.empty()) return whole;
    buffer.refresh_tokens();
    const editor::TokenList& tk = *buffer.tokens;
    const Range binding = ranges[0];
    std::optional<std::size_t> form = editor::inside_list(tk, tk.size(), binding.first);
    while (form) {
        std::size_t head = *form + 1;
        while (head < tk.size() && editor::is_comment(tk[head].kind)) ++head;
        if (head < tk.size() && tk[head].kind == editor::TokenKind::Symbol &&
            Range{tk[head].start.value, tk[head].end.value} != binding)
            break;
        form = parent_list(tk, *form);
    }
    std::optional<std::size_t> scope = form ? parent_list(tk, *form) : std::nullopt;
    std::uint64_t lo = binding.first, hi = binding.second;
    for (const Range& r : ranges) lo = std::min(lo, r.first), hi = std::max(hi, r.second);
    while (scope && !(list_range(tk, *scope, len).first <= lo && hi <= list_range(tk, *scope, len).second))
        scope = parent_list(tk, *scope);
    return scope ? list_range(tk, *scope, len) : whole;
}

// The first identifier spelled `name` within `scope`: there the new name is
// already seen or bound, so giving it to the binding would change what some
// occurrence refers to (a use of the other binding taken by the renamed one,
// or a renamed use taken by the other).
std::optional<Range> rename_conflict(editor::Buffer& buffer, Range scope, std::string_view name) {
    buffer.refresh_tokens();
    const editor::TokenList& tk = *buffer.tokens;
    const std::uint64_t chars = utf8_char_count(name);
    for (std::size_t i = editor::tokens_before(tk, tk.size(), scope.first); i < tk.size(); ++i) {
        const editor::Token t = tk[i];
        if (t.end.value > scope.second) break;
        if (t.kind != editor::TokenKind::Symbol || t.end.value - t.start.value != chars) continue;
        if (buffer.slice(t.start, t.end) == name) return Range{t.start.value, t.end.value};
    }
    return std::nullopt;
}

// The Rename prompt's OK: every occurrence becomes `name` in one edit, unless
// the text changed since the ranges were taken, or the new name would make
// some occurrence refer to another binding. The reason when `name` is
// refused: not an identifier, or one already used where the binding is seen.
std::optional<std::string> rename_symbol_to(Workbench& wb, const std::vector<editor::Selection>& ranges,
                                            std::uint64_t doc_id, std::uint64_t version, Range scope,
                                            std::string_view name) {
    if (!is_identifier(name)) return std::string("Not a valid identifier");
    Document* doc = wb.docs.find(doc_id);
    if (!doc) return std::nullopt;
    editor::Buffer& buffer = doc->definitions.buffer;
    // Ranges from an older text would overwrite the wrong characters.
    if (buffer.version != version) {
        notice(wb, "Rename needs Check Syntax information; it runs automatically after edits (or ⇧⌘C).");
        return std::nullopt;
    }
    const std::string old_name = ranges.empty() ? std::string() : buffer.slice(ranges[0].start(), ranges[0].end());
    if (name != old_name) {
        scope.second = std::min(scope.second, buffer.len_chars().value);
        if (std::optional<Range> conflict = rename_conflict(buffer, scope, name)) {
            const CharPos at{conflict->first};
            const std::uint64_t line = buffer.char_to_line(at).value;
            const std::uint64_t column = at.value - buffer.line_to_char(LineIndex{line}).value;
            return "Not renamed: \u201C" + std::string(name) + "\u201D is already used at line " +
                   std::to_string(line + 1) + ", column " + std::to_string(column + 1) + ", where \u201C" + old_name +
                   "\u201D is seen.";
        }
    }
    buffer.replace_ranges(ranges, name);
    return std::nullopt;
}

void rename_symbol(Workbench& wb, RacketTools& tools, std::uint64_t doc_id, std::uint64_t p) {
    Document* doc = wb.docs.find(doc_id);
    if (!doc) return;
    RacketDocState& doc_tools = tools.state_of(*doc);
    const editor::Buffer& buffer = doc->definitions.buffer;
    // Data from an older text would point at the wrong characters.
    if (!doc_tools.check_syntax || doc_tools.checked_version != buffer.version) {
        notice(wb, "Rename needs Check Syntax information; it runs automatically after edits (or ⇧⌘C).");
        return;
    }
    if (say_if_check_failed(wb, *doc, *doc_tools.check_syntax)) return;
    const std::vector<Arrow>& arrows = doc_tools.check_syntax->arrows;
    std::vector<Range> ranges = rename_ranges(arrows, p);
    if (ranges.empty()) ranges = unused_binding_at(*doc_tools.check_syntax, p);
    if (ranges.empty()) {
        const bool imported = std::any_of(arrows.begin(), arrows.end(), [&](const Arrow& a) {
            return a.kind == ArrowKind::Imported && within(p, a.to.first, a.to.second);
        });
        notice(wb, imported ? "This identifier is imported from another module, so it can only be renamed where it "
                               "is defined."
                             : "Place the caret on an identifier defined in this file to rename it.");
        return;
    }
    const CheckSyntaxResult& check = *doc_tools.check_syntax;
    const bool module_level = std::ranges::any_of(
        check.definitions, [&](const Definition& d) { return Range{d.start, d.end} == ranges[0]; });
    const Range scope = rename_scope(doc->definitions.buffer, ranges, module_level);
    wb.modal = rename_symbol_prompt(doc_id, ranges, buffer.slice(CharPos(ranges[0].first), CharPos(ranges[0].second)),
                                     buffer.version, scope);
}

void open_documentation_at(Shell& shell, RacketTools& tools, std::uint64_t doc_id, std::uint64_t p) {
    Workbench& wb = shell.state();
    Document* doc = wb.docs.find(doc_id);
    if (!doc) return;
    // Entries of an older text would name what stood there then; the
    // editor's links followed the edits since.
    if (tools.state_of(*doc).check_syntax && tools.state_of(*doc).checked_version == doc->definitions.buffer.version) {
        if (const DocEntry* entry = doc_entry_at(*tools.state_of(*doc).check_syntax, p); entry && entry->path) {
            open_documentation(shell, *entry);
            return;
        }
    } else if (doc->definitions.check_overlay) {
        for (const editor::OverlayRange& link : doc->definitions.check_overlay->doc_links)
            if (within(p, link.range.start.value, link.range.end.value)) {
                shell.open_url(link.data);
                return;
            }
    }
    shell.run_command(kSearchDocs);
}

void toggle_breakpoint(Workbench& wb, RacketTools& tools, std::uint64_t doc_id, std::uint64_t line) {
    Document* doc = wb.docs.find(doc_id);
    if (!doc) return;
    editor_view::Editor& ed = doc->definitions;
    ed.toggle_breakpoint(line);
    // A file shown without some of its boxes runs as saved: lines of the text shown are no places there.
    if (doc->boxes_hidden) return;
    // A running program knows the text it read: the lines are sent as
    // places there, whatever was edited since.
    auto send = [](RunSession& session, RunnerCommand::Breakpoints command) {
        if (!write_runner_request(session.backend, RunnerCommand{std::move(command)})) session.stdin_broken = true;
    };
    if (tools.state_of(*doc).run_session) {
        send(*tools.state_of(*doc).run_session,
             RunnerCommand::Breakpoints{run_breakpoint_positions(run_origin(*doc, tools.state_of(*doc)), *doc), std::nullopt});
        return;
    }
    if (!doc->file_path) return;
    const std::string path = doc->file_path->string();
    for (auto& other : wb.docs.documents)
        if (tools.state_of(*other).last_instrument == Instrument::Debug && tools.state_of(*other).run_session)
            send(*tools.state_of(*other).run_session,
                 RunnerCommand::Breakpoints{run_breakpoint_positions(run_origin(*other, tools.state_of(*other)), *doc), path});
}

void bluebox_request(Workbench& wb, RacketTools& tools, Document& doc, std::optional<std::uint64_t> pos, std::optional<std::string> name,
                     PendingRequest pending) {
    std::shared_ptr<const DocumentSnapshot> snapshot = document_snapshot(doc);
    ServerRequest::Bluebox request;
    request.path = doc.file_path ? std::optional<std::string>(doc.file_path->string()) : std::nullopt;
    request.offset = snapshot->offset;
    request.pos = pos;
    request.name = std::move(name);
    send_server_request(wb, tools, ServerRequest{std::move(request), std::move(snapshot)}, std::move(pending));
}

void hover_at(Workbench& wb, RacketTools& tools, std::uint64_t doc_id, std::uint64_t p) {
    Document* doc = wb.docs.find(doc_id);
    if (!doc) return;
    if (doc->definitions.hover_info && doc->definitions.hover_info->range.start == CharPos{p}) return;
    const std::uint64_t version = doc->definitions.buffer.version;
    bluebox_request(wb, tools, *doc, p, std::nullopt, PendingRequest{PendingRequest::BlueboxAt{doc_id, version, p}});
}

void bluebox_for_name(Workbench& wb, RacketTools& tools, std::uint64_t doc_id, const std::string& name) {
    Document* doc = wb.docs.find(doc_id);
    if (!doc) return;
    // Until its own answer arrives, the box of the call left behind would be wrong.
    tools.state_of(*doc).name_bluebox = std::nullopt;
    if (name.empty()) return;
    const editor::Buffer& buffer = doc->definitions.buffer;
    const std::string language =
        doc->language_level.module_path(buffer.text_before(CharPos(std::min<std::uint64_t>(kLangProbeChars, buffer.len_chars().value))));
    std::string key = language;
    key += '\0';
    key += name;
    if (auto it = tools.bluebox_by_name.find(key); it != tools.bluebox_by_name.end()) {
        if (it->second) tools.state_of(*doc).name_bluebox = RacketDocState::NameBluebox{name, *it->second};
        return;
    }
    bluebox_request(wb, tools, *doc, std::nullopt, name, PendingRequest{PendingRequest::BlueboxByName{key, doc_id, name}});
}

void send_to_interactions(Workbench& wb, RacketTools& tools, std::uint64_t doc_id) {
    Document* doc = wb.docs.find(doc_id);
    if (!doc) return;
    const editor::Buffer& buffer = doc->definitions.buffer;
    const editor::Selection& s = buffer.primary_selection();
    const std::string text =
        s.empty() ? buffer.line_text(buffer.char_to_line(s.head)) : buffer.slice(s.start(), s.end());
    set_text_caret_end(doc->interactions_input, text);
    if (std::optional<std::size_t> index = index_of(wb, doc_id))
        submit_interactions(wb, tools, *index);
}

// Save, Close and a command named by its row's name; an unknown name
// runs nothing.
void run_vim_effect(Shell& shell, std::uint64_t doc_id, const editor::VimEffect& effect) {
    Workbench& wb = shell.state();
    using Kind = editor::VimEffect::Kind;
    switch (effect.kind) {
        case Kind::Save: shell.run_command(Command{"Save"}); break;
        case Kind::Close: close_document(wb, doc_id, effect.force); break;
        case Kind::RunCommand:
            if (const CommandSpec* spec = find_command_by_name(effect.command);
                spec && spec->name == effect.command)
                shell.run_command(spec->command());
            break;
        default: break;
    }
}

}  // namespace

std::vector<Range> rename_ranges(const std::vector<Arrow>& arrows, std::uint64_t pos) {
    auto inside = [pos](const PosPair& r) { return r.first <= pos && pos < r.second; };
    const auto hit = std::find_if(arrows.begin(), arrows.end(), [&](const Arrow& a) {
        return a.kind == ArrowKind::Lexical && (inside(a.from) || inside(a.to));
    });
    if (hit == arrows.end()) return {};
    const PosPair binding = hit->from;
    std::vector<Range> out{{binding.first, binding.second}};
    for (const Arrow& a : arrows) {
        if (a.kind != ArrowKind::Lexical || a.from != binding) continue;
        const Range r{a.to.first, a.to.second};
        if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    }
    return out;
}

TextPrompt rename_symbol_prompt(std::uint64_t doc_id, const std::vector<Range>& ranges, const std::string& old_name,
                                std::uint64_t version, Range scope) {
    std::vector<editor::Selection> selections;
    for (const Range& r : ranges) selections.push_back(editor::Selection{CharPos{r.first}, CharPos{r.second}});
    return TextPrompt{"Rename \u201C" + old_name + "\u201D (" + std::to_string(ranges.size()) + " occurrences)",
                      "New name", old_name,
                      [selections = std::move(selections), doc_id, version, scope](Shell& shell, std::string_view name) {
                          return rename_symbol_to(shell.state(), selections, doc_id, version, scope, name);
                      },
                      true};
}

void handle_editor_requests(Shell& shell, RacketTools& tools, Document& doc) {
    Workbench& wb = shell.state();
    // Taken first: a request may close the document or open another. The
    // document is looked up again by id for each one.
    std::vector<editor_view::EditorRequest> requests = std::exchange(doc.definitions.requests, {});
    const std::uint64_t doc_id = doc.doc_id;
    for (const editor_view::EditorRequest& r : requests) {
        std::visit(
            [&]<typename T>(const T& v) {
                using R = editor_view::EditorRequest;
                if constexpr (std::is_same_v<T, R::GoToDefinition>) go_to_definition(shell, tools, doc_id, v.pos);
                else if constexpr (std::is_same_v<T, R::RenameSymbol>) rename_symbol(wb, tools, doc_id, v.pos);
                else if constexpr (std::is_same_v<T, R::OpenDocumentation>) open_documentation_at(shell, tools, doc_id, v.pos);
                else if constexpr (std::is_same_v<T, R::ToggleBreakpoint>) toggle_breakpoint(wb, tools, doc_id, v.line);
                else if constexpr (std::is_same_v<T, R::Hover>) hover_at(wb, tools, doc_id, v.pos);
                else if constexpr (std::is_same_v<T, R::CallHead>) bluebox_for_name(wb, tools, doc_id, v.name);
                else if constexpr (std::is_same_v<T, R::RunSelection>) send_to_interactions(wb, tools, doc_id);
                else if constexpr (std::is_same_v<T, R::Vim>) run_vim_effect(shell, doc_id, v.effect);
                // Submit and the history steps belong to the Interactions input.
            },
            r.value);
    }
}

}  // namespace vandrel
