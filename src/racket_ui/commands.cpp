/*
 * Carries out the Racket commands. A table ties each command's name to a function taking only the
 * shell, and run_racket_command looks the name up there and calls it. Small templates adapt
 * functions that also need the tools' state or the active document, so those functions can count
 * on having them. Work that waits for an answer, in a prompt or a file dialog, holds ids and
 * copies and looks the document up again afterwards.
 */
#include "racket_ui/commands.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "workbench/confirmations.h"
#include "workbench/shell.h"
#include "workbench/document.h"
#include "workbench/racket_start.h"
#include "gui/application.h"
#include "gui/repaint.h"
#include "platform/atomic_write.h"
#include "racket_ui/run.h"
#include "racket_ui/server_requests.h"
#include "racket_ui/stepper_start.h"
#include "racket_ui/submit.h"
#include "racket_ui/terminal_runs.h"
#include "racket_ui/transcript.h"
#include "visualizer/state.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace fs = std::filesystem;

// A namespace of their own for the rows' functions: the batched build
// compiles this file together with others that have short local names too.
namespace racket_rows {

// Null when there is no context yet or it has no textures; the transcript calls below are handed
// that null as it is.
gui::TextureCache* textures_of(Shell& shell) {
    Workbench& wb = shell.state();
    return wb.ctx && wb.ctx->has_textures() ? &wb.ctx->textures() : nullptr;
}

// Runs `Run` on the active document, or tells that there is none.
template <void (*Run)(Shell&, RacketTools&, Document&)>
void on_document(Shell& shell) {
    Workbench& wb = shell.state();
    Document* doc = wb.docs.active();
    if (!doc) {
        push_toast(wb.toasts, "Open a Racket file first", ToastKind::Info);
        return;
    }
    Run(shell, shell.racket_tools(), *doc);
}

// Runs `Run` with the Racket tools' state, with or without a document.
template <void (*Run)(Shell&, RacketTools&)>
void with_tools(Shell& shell) {
    Run(shell, shell.racket_tools());
}

// The instrument is a template argument, so each choice is a function of its own with the
// signature on_document expects, and the table needs no captured state.
template <Instrument How>
void run_with(Shell& shell, RacketTools& tools, Document&) {
    Workbench& wb = shell.state();
    run_program(wb, tools, wb.docs.active_document, How);
}

void break_program(Shell&, RacketTools& tools, Document& doc) {
    // Without a session there is nothing to interrupt, and the command does nothing.
    if (tools.state_of(doc).run_session) send_break(*tools.state_of(doc).run_session);
}

void kill_program(Shell& shell, RacketTools& tools, Document& doc) {
    Workbench& wb = shell.state();
    RacketDocState& doc_tools = tools.state_of(doc);
    // Read before end_program, so that it tells how things stood when the command was given.
    // Killing with no session adds no notice to the transcript.
    const bool had_session = doc_tools.run_session.has_value();
    end_program(wb, tools, doc);
    if (had_session) {
        transcript_push(doc_tools.transcript, doc_tools.transcript_dirty, TranscriptEntry::notice("Program killed."),
                        textures_of(shell));
    }
    // Done whether or not there was a session, so evaluations still queued do not outlive the
    // command.
    drop_queued_evals(doc_tools, textures_of(shell));
    // The stepper's process ends; the steps it gave stay on show.
    if (doc_tools.stepper) doc_tools.stepper->backend.reset();
}

void stepper(Shell& shell, RacketTools& tools, Document&) {
    start_stepper_for_document(shell.state(), tools, shell.state().docs.active_document);
}
void check_syntax(Shell& shell, RacketTools& tools, Document&) {
    Workbench& wb = shell.state();
    start_check_syntax(wb, tools, wb.docs.active_document, true);
}

// The old steps are cleared and the waiting flag set before the request goes out, so the panel
// shown at the end does not present steps of an earlier text as the answer to this one.
void macro_stepper(Shell& shell, RacketTools& tools, Document& doc) {
    Workbench& wb = shell.state();
    RacketDocState& doc_tools = tools.state_of(doc);
    // One snapshot serves the whole request: the offset is read from it here, before the pointer
    // is moved into the request, so position and text belong together.
    std::shared_ptr<const DocumentSnapshot> snapshot = document_snapshot(doc);
    ServerRequest::MacroSteps request;
    request.path = doc.file_path ? std::optional<std::string>(doc.file_path->string()) : std::nullopt;
    request.offset = snapshot->offset;
    request.width = 70;
    request.policy = "standard";
    doc_tools.macro_steps = std::vector<MacroStep>{};
    doc_tools.macro_step_index = 0;
    doc_tools.macro_steps_waiting = true;
    // Raised before it is used, so this request's number differs from the one the document's
    // previous request took. It travels with the document's id in the pending entry.
    const std::uint64_t number = ++doc_tools.request_counter;
    send_server_request(wb, tools, ServerRequest{std::move(request), std::move(snapshot)},
                        PendingRequest{PendingRequest::MacroSteps{doc.doc_id, number}});
    wb.layout.show_panel(PanelKind::Macros, DockSide::Right);
}

void choose_language(Shell& shell, RacketTools&, Document& doc) {
    Workbench& wb = shell.state();
    wb.modal = LanguageDialog::make(doc.language_level, doc.teaching_settings);
}

void clear_interactions(Shell& shell, RacketTools& tools, Document& doc) { transcript_clear(tools.state_of(doc).transcript, textures_of(shell)); }

void module_browser(Shell& shell, RacketTools& tools, Document& doc) {
    Workbench& wb = shell.state();
    // Opening the browser again keeps the choice about libraries made in the one already there; a
    // document without a browser starts with them left out.
    start_module_browser(wb, tools, wb.docs.active_document, tools.state_of(doc).module_browser && tools.state_of(doc).module_browser->include_libs);
    wb.layout.show_panel(PanelKind::Modules, DockSide::Right);
}

void show_log(Shell& shell, RacketTools&, Document&) { shell.state().layout.show_panel(PanelKind::Log, DockSide::Bottom); }

// Needs no document. With one, the symbol at the caret becomes the query; with no symbol there,
// the query from before stays as it was.
void search_docs(Shell& shell, RacketTools& tools) {
    Workbench& wb = shell.state();
    wb.layout.show_panel(PanelKind::Docs, DockSide::Right);
    tools.docs_panel.focus_requested = true;
    if (Document* doc = wb.docs.active()) {
        editor::Buffer& buffer = doc->definitions.buffer;
        if (std::optional<editor::SymbolAt> symbol = buffer.symbol_at(buffer.caret())) tools.docs_panel.query = symbol->text;
    }
}

// Only sets the modal and returns; on_ok runs later, when the prompt is answered. It therefore has
// to own what it captures and take the shell from its argument, as the three callers below do.
void package_prompt(Workbench& bench, std::string title, std::string hint,
                    std::function<void(Shell&, std::string_view)> on_ok) {
    // The package commands refuse no name: raco says what it makes of it.
    TextPrompt::Action action = [on_ok = std::move(on_ok)](Shell& shell, std::string_view name) {
        on_ok(shell, name);
        // An empty optional is the answer for a name that is accepted; this action gives it for
        // every name, the empty one included, so each caller decides what an empty name means.
        return std::optional<std::string>();
    };
    bench.modal = TextPrompt{std::move(title), std::move(hint), "", std::move(action), true};
}

void install_package(Shell& shell) {
    package_prompt(shell.state(), "Install Package", "Package name or URL, e.g. threading",
                   [](Shell& sh, std::string_view name) {
                       // The qualification is needed: inside this namespace the plain name finds
                       // the row function that opens the prompt, which hides the one taking a
                       // package name. An empty name installs nothing.
                       if (!name.empty()) vandrel::install_package(sh, std::string(name));
                   });
}

void update_package(Shell& shell) {
    package_prompt(shell.state(), "Update Package", "Package name, or leave empty to update all",
                   [](Shell& sh, std::string_view name) {
                       // Here an empty name has a meaning, as the hint says: it becomes "--all".
                       run_raco_pkg(sh, "update", {name.empty() ? std::string("--all") : std::string(name)});
                   });
}

void remove_package(Shell& shell) {
    package_prompt(shell.state(), "Remove Package", "Package name", [](Shell& sh, std::string_view name) {
        // Unlike updating, removing never widens to all packages: an empty name does nothing.
        if (!name.empty()) run_raco_pkg(sh, "remove", {std::string(name)});
    });
}

void show_packages(Shell& shell) { run_raco_pkg(shell, "show", {"--all"}); }

// raco writes the executable over whatever has its name: a file the user
// keeps beside the program is replaced only with their word, and the
// program built is the text on show, so edits not saved stop it as an
// untitled document does.
bool executable_source_ready(Workbench& wb, const Document& doc) {
    // A true result also promises that file_path is set; create_executable dereferences it on the
    // strength of this.
    if (doc.file_path && !doc.modified()) return true;
    push_toast(wb.toasts, "Save the file first", ToastKind::Info);
    return false;
}

// raco cannot put the executable where a folder is (it fails deleting it),
// and a folder is never replaced for it: said, and nothing is built.
bool executable_blocked_by_folder(Workbench& wb, const fs::path& output) {
    std::error_code ec;
    // The link itself is examined, not its target, so a link to a folder does not block: raco
    // would replace the link. A path with nothing there does not block either.
    if (!fs::is_directory(fs::symlink_status(output, ec))) return false;
    push_toast(wb.toasts,
               "Create Executable: a folder named " + curly_quoted(output.filename().string()) +
                   " is where the executable would go; move or rename the folder first",
               ToastKind::Failure);
    return true;
}

// Reached either directly, when nothing has the output's name, or from the answer to the replace
// question. Both ways have checked just before that the document is saved.
void build_executable(Shell& shell, const fs::path& source) {
    Workbench& wb = shell.state();
    // raco is looked for beside the racket found at start.
    ensure_racket(wb.racket, wb.settings, wb.toasts, [] { gui::request_repaint(); });
    run_in_terminal(shell, raco_program(wb), create_executable_args(source));
}

void create_executable(Shell& shell, RacketTools&, Document& doc) {
    Workbench& wb = shell.state();
    if (!executable_source_ready(wb, doc)) return;
    const fs::path source = *doc.file_path;
    // Index 2 is the path after "-o" in the list create_executable_args returns. Taking it from
    // there keeps the file asked about the same as the one raco is told to write; a change to that
    // list's order must change this index too.
    const fs::path output = create_executable_args(source)[2];
    std::error_code ec;
    const fs::file_status there = fs::symlink_status(output, ec);
    // Judged from the link's own status, so a link whose target is gone still counts as something
    // there and is asked about.
    if (!fs::exists(there)) {
        build_executable(shell, source);
        return;
    }
    // Checked before the question, so the user is not asked to agree to a replacement that is then
    // refused.
    if (executable_blocked_by_folder(wb, output)) return;
    const std::uint64_t doc_id = doc.doc_id;
    // The callback holds the id and copies of both paths, not the document reference, which may no
    // longer be valid when the answer comes.
    ReplaceFileModal asked{output, "Creating the executable replaces it.", [doc_id, source, output](Shell& sh) {
                               // The answer came later: the document may have changed or gone.
                               Workbench& bench = sh.state();
                               const Document* now = bench.docs.find(doc_id);
                               // A document closed or saved under another path meanwhile ends this
                               // without a word, since the question was about the old path. One
                               // that merely has new edits gets the message to save first.
                               if (!now || now->file_path != source || !executable_source_ready(bench, *now)) return;
                               // A folder may have taken the name while the question was open, so
                               // the earlier check does not cover this moment.
                               if (executable_blocked_by_folder(bench, output)) return;
                               build_executable(sh, source);
                           }};
    // raco replaces a link itself, not what it points to.
    if (fs::is_symlink(there)) asked.what = "link";
    wb.modal = std::move(asked);
}

void save_interactions(Shell& shell, RacketTools&, Document& doc) {
    Workbench& wb = shell.state();
    // Only the id is carried across the dialog; the reference passed in is not used again after it
    // returns.
    const std::uint64_t doc_id = doc.doc_id;
    SaveFileRequest request;
    request.title = "Save Interactions";
    request.filters = {FileFilter{"Text", {"txt"}}};
    request.file_name = interactions_file_name(doc.file_path);
    // A path that is a bare file name has no parent, and the request then names no folder.
    if (doc.file_path && doc.file_path->has_parent_path()) request.folder = doc.file_path->parent_path();
    const std::optional<fs::path> chosen = services(wb).dialogs.save_file(request);
    if (!chosen) return;
    // The dialog ran for a while: the document may be gone.
    const Document* now = wb.docs.find(doc_id);
    if (!now) return;
    // The transcript is read now, not before the dialog, so entries that arrived meanwhile are
    // saved too. Success is silent; only a failure is told.
    if (std::error_code ec = atomic_write(*chosen, interactions_text(doc_state(shell, *now).transcript)))
        push_toast(wb.toasts, "Could not save: " + ec.message(), ToastKind::Failure);
}

void visualize(Shell& shell, RacketTools& tools, Document& doc) {
    Workbench& wb = shell.state();
    // Replaced from the current definitions before the run starts, so the run does not begin with
    // the visualizer still holding an earlier text.
    replace_visualizer_state(tools.visualizers->of(doc.doc_id), doc.definitions);
    run_program(wb, tools, wb.docs.active_document, Instrument::Visualize);
    wb.layout.show_panel(PanelKind::Visualizer, DockSide::Right);
}

using gui::Key;
using namespace shortcuts;

// In menu order; the application's rows are merged in among them (app/commands_exec.cpp).
constexpr CommandSpec kRows[] = {
    {"Run", "Racket", "\uE037", "Run", cmd(Key::R), on_document<run_with<Instrument::Errortrace>>},
    {"Break", "Racket", "\uE034", "Break", cmd(Key::Period), on_document<break_program>},
    {"Kill Program", "Racket", "\uE047", "Kill", cmd(Key::K), on_document<kill_program>},
    {"Step Through Program (Stepper)", "Racket", "\uF6FE", "Stepper", cmd_shift(Key::E), on_document<stepper>},
    {"Visualize Program", "Racket", "\uE97A", "Visualize", cmd_shift(Key::V), on_document<visualize>},
    {"Debug", "Racket", "\uE868", "Debug", cmd_shift(Key::D), on_document<run_with<Instrument::Debug>>},
    {"Check Syntax", "Racket", "\uF0BE", "CheckSyntax", cmd_shift(Key::C), on_document<check_syntax>},
    {"Macro Stepper", "Racket", "\uE663", "MacroStepper", cmd_shift(Key::M), on_document<macro_stepper>},
    {"Run with Profiling", "Racket", "\uE9E4", "Profile", none, on_document<run_with<Instrument::Profile>>},
    {"Run with Test Coverage", "Racket", "\uF1C2", "RunWithCoverage", none,
     on_document<run_with<Instrument::Coverage>>},
    {"Run Tests", "Racket", "\uEA4B", "RunTests", none, on_document<run_with<Instrument::Errortrace>>},
    {"Choose Language\u2026", "Racket", "\uE80C", "ChooseLanguage", cmd(Key::L), on_document<choose_language>},
    {"Search Racket Documentation\u2026", "Racket", "\uEA19", "SearchDocs", cmd_shift(Key::H), with_tools<search_docs>},
    {"Clear Interactions", "Racket", "\uF0FF", "ClearInteractions", none, on_document<clear_interactions>},
    {"Module Browser", "Racket", "\uE97A", "ModuleBrowser", none, on_document<module_browser>},
    {"Create Executable\u2026", "Racket", "\uEB9B", "CreateExecutable", none, on_document<create_executable>},
    {"Install Package\u2026", "Racket", "\uF569", "InstallPackage", none, install_package},
    {"Update Package\u2026", "Racket", "\uF569", "UpdatePackage", none, update_package},
    {"Remove Package\u2026", "Racket", "\uF569", "RemovePackage", none, remove_package},
    {"Show Log", "Racket", "\uE26C", "ShowLog", none, on_document<show_log>},
    {"Show Installed Packages", "Racket", "\uF569", "ShowPackages", none, show_packages},
    {"Save Interactions As\u2026", "File", "\uE161", "SaveInteractions", none, on_document<save_interactions>},
};

}  // namespace racket_rows

// "/a/prog.rkt" gives the output "/a/prog", and "/a/prog" gives "/a/prog-exe": with no extension
// to drop, the output would otherwise be the source file itself. Only the last extension goes, so
// "a.b.rkt" gives "a.b".
std::vector<std::string> create_executable_args(const fs::path& source) {
    fs::path output = source;
    if (source.has_extension()) output.replace_extension();
    else output += "-exe";
    return {"exe", "-o", output.string(), source.string()};
}

// "prog.rkt" gives "prog-interactions.txt"; an untitled document, or a path without a file name,
// gives plain "interactions.txt".
std::string interactions_file_name(const std::optional<fs::path>& path) {
    if (path && path->has_filename() && !path->stem().empty()) return path->stem().string() + "-interactions.txt";
    return "interactions.txt";
}

// Turns the transcript into plain text in its own order, each entry followed by one newline. The
// branches are chosen by type when compiling, and the last one takes whatever is left, so a new
// kind of entry must either have a text member or get a branch of its own.
std::string interactions_text(const std::vector<TranscriptEntry>& transcript) {
    std::string out;
    for (const TranscriptEntry& e : transcript) {
        std::visit(
            [&]<typename T>(const T& v) {
                if constexpr (std::is_same_v<T, TranscriptEntry::Input>) {
                    out += "> " + v.text;
                } else if constexpr (std::is_same_v<T, TranscriptEntry::Output>) {
                    // Trailing newlines are dropped because one is added after the entry:
                    // "1\n2\n\n" is saved as "1\n2\n". Output made of newlines alone still leaves
                    // one blank line.
                    std::string_view text = v.text();
                    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
                    out += text;
                } else if constexpr (std::is_same_v<T, TranscriptEntry::Rich>) {
                    // Parts are joined without separators, and a part that is not text leaves a
                    // placeholder, so the reader can see that something stood there.
                    for (const ValuePart& part : v.parts) {
                        if (const auto* t = std::get_if<ValuePart::Text>(&part.part)) out += t->text;
                        else out += "[image]";
                    }
                } else if constexpr (std::is_same_v<T, TranscriptEntry::Error>) {
                    out += v.report.message;
                } else if constexpr (std::is_same_v<T, TranscriptEntry::TestSummary>) {
                    out += v.report.text;
                } else {
                    out += v.text;  // Banner, Notice
                }
            },
            e.entry);
        out += '\n';
    }
    return out;
}

// The span refers to a constant table with static storage, so callers may keep it for the life of
// the program.
std::span<const CommandSpec> racket_command_rows() { return racket_rows::kRows; }

void run_racket_command(Shell& shell, Command command) {
    // Matches the exact name, and a command that is not in this table is left alone without a
    // message.
    const auto row = std::ranges::find(racket_rows::kRows, command.name, &CommandSpec::name);
    if (row != std::end(racket_rows::kRows)) row->run(shell);
}

}  // namespace vandrel
