#include "racket_ui/commands.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "workbench/shell.h"
#include "workbench/document.h"
#include "workbench/racket_start.h"
#include "gui/repaint.h"
#include "platform/atomic_write.h"
#include "racket_ui/run.h"
#include "racket_ui/server_requests.h"
#include "racket_ui/stepper_start.h"
#include "racket_ui/terminal_runs.h"
#include "racket_ui/transcript.h"
#include "visualizer/state.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

gui::TextureCache* textures_of(Shell& app) {
    return app.ctx && app.ctx->has_textures() ? &app.ctx->textures() : nullptr;
}

// Commands that act without an open document.
bool works_without_document(Command c) {
    switch (c) {
    case Command::SearchDocs:
    case Command::InstallPackage:
    case Command::UpdatePackage:
    case Command::RemovePackage:
    case Command::ShowPackages: return true;
    default: return false;
    }
}

void kill_program(Shell& app) {
    auto unmark = [](Document& d) { remove_marks(d.definitions, MarkKind::PausePos); };
    for (auto& d : app.docs.documents) unmark(*d);
    for (Project& p : app.projects)
        for (auto& d : p.documents) unmark(*d);
    Document* doc = app.docs.active();
    if (!doc) return;
    if (doc->run_session) {
        doc->run_session.reset();  // kills the program's process group
        doc->running = false;
        doc->input_wanted = false;
        doc->paused = std::nullopt;
        doc->memory_mb = std::nullopt;
        doc->memory_limit_pause = std::nullopt;
        transcript_push(doc->transcript, doc->transcript_dirty, TranscriptEntry::notice("Program killed."),
                        textures_of(app));
    }
    // The stepper's process ends; the steps it gave stay on show.
    if (doc->stepper) doc->stepper->backend.reset();
}

void macro_steps_request(Shell& app, RacketTools& tools) {
    Document& doc = *app.docs.active();
    const editor::Buffer& buffer = doc.definitions.buffer;
    BackendSource source = backend_source_text(doc.language_level, doc.teaching_settings, doc.file_path, buffer.text());
    ServerRequest::MacroSteps request;
    request.path = doc.file_path ? std::optional<std::string>(doc.file_path->string()) : std::nullopt;
    request.images = collect_request_images(source.text, buffer.images);
    request.source = std::move(source.text);
    request.offset = source.offset.value;
    request.width = 70;
    request.policy = "standard";
    doc.macro_steps = std::vector<MacroStep>{};
    doc.macro_step_index = 0;
    doc.macro_steps_waiting = true;
    const std::uint64_t number = ++doc.request_counter;
    send_server_request(app, tools, ServerRequest{std::move(request)},
                        PendingRequest{PendingRequest::MacroSteps{doc.doc_id, number}});
}

void search_docs(Shell& app, RacketTools& tools) {
    app.layout.show_panel(PanelKind::Docs, DockSide::Right);
    tools.docs_panel.focus_requested = true;
    if (Document* doc = app.docs.active()) {
        editor::Buffer& buffer = doc->definitions.buffer;
        if (std::optional<editor::SymbolAt> symbol = buffer.symbol_at(buffer.caret())) tools.docs_panel.query = symbol->text;
    }
}

void package_prompt(Shell& app, std::string title, std::string hint, PromptKind kind) {
    app.modal = TextPrompt{std::move(title), std::move(hint), "", std::move(kind), true};
}

void create_executable(Shell& app) {
    const Document& doc = *app.docs.active();
    if (!doc.file_path) {
        push_toast(app.toasts, "Save the file first", ToastKind::Info);
        return;
    }
    // raco is looked for beside the racket found at start.
    ensure_racket(app.racket, app.settings, app.toasts, [] { gui::request_repaint(); });
    run_in_terminal(app, raco_program(app), create_executable_args(*doc.file_path));
}

void save_interactions(Shell& app) {
    const Document& doc = *app.docs.active();
    const std::uint64_t doc_id = doc.doc_id;
    SaveFileRequest request;
    request.title = "Save Interactions";
    request.filters = {FileFilter{"Text", {"txt"}}};
    request.file_name = interactions_file_name(doc.file_path);
    if (doc.file_path && doc.file_path->has_parent_path()) request.folder = doc.file_path->parent_path();
    const std::optional<fs::path> chosen = app.services().dialogs.save_file(request);
    if (!chosen) return;
    // The dialog ran for a while: the document may be gone.
    const Document* now = app.docs.find(doc_id);
    if (!now) return;
    if (std::error_code ec = atomic_write(*chosen, interactions_text(now->transcript)))
        push_toast(app.toasts, "Could not save: " + ec.message(), ToastKind::Failure);
}

void visualize(Shell& app, RacketTools& tools) {
    Document& doc = *app.docs.active();
    replace_visualizer_state(tools.visualizers->of(doc.doc_id), doc.definitions);
    run_program(app, app.docs.active_document, Instrument::Visualize);
    app.layout.show_panel(PanelKind::Visualizer, DockSide::Right);
}

}  // namespace

std::vector<std::string> create_executable_args(const fs::path& source) {
    fs::path output = source;
    if (source.has_extension()) output.replace_extension();
    else output += "-exe";
    return {"exe", "-o", output.string(), source.string()};
}

std::string interactions_file_name(const std::optional<fs::path>& path) {
    if (path && path->has_filename() && !path->stem().empty()) return path->stem().string() + "-interactions.txt";
    return "interactions.txt";
}

std::string interactions_text(const std::vector<TranscriptEntry>& transcript) {
    std::string out;
    for (const TranscriptEntry& e : transcript) {
        std::visit(
            [&]<typename T>(const T& v) {
                if constexpr (std::is_same_v<T, TranscriptEntry::Input>) {
                    out += "> " + v.text;
                } else if constexpr (std::is_same_v<T, TranscriptEntry::Output>) {
                    std::string_view text = v.text();
                    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
                    out += text;
                } else if constexpr (std::is_same_v<T, TranscriptEntry::Rich>) {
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

void run_racket_command(Shell& app, RacketTools& tools, Command command) {
    const auto id = static_cast<std::uint8_t>(command);
    if (id < static_cast<std::uint8_t>(Command::Run) || id > static_cast<std::uint8_t>(Command::RunTests)) return;
    if (command == Command::ReportProblem || command == Command::Revert || command == Command::Print) return;
    Document* doc = app.docs.active();
    if (!doc && !works_without_document(command)) {
        push_toast(app.toasts, "Open a Racket file first", ToastKind::Info);
        return;
    }
    const std::size_t index = app.docs.active_document;
    switch (command) {
    case Command::Run:
    case Command::RunTests: run_program(app, index, Instrument::Errortrace); break;
    case Command::Break:
        if (doc->run_session) send_break(*doc->run_session);
        break;
    case Command::Kill: kill_program(app); break;
    case Command::Stepper: start_stepper_for_document(app, index); break;
    case Command::Visualize: visualize(app, tools); break;
    case Command::Debug: run_program(app, index, Instrument::Debug); break;
    case Command::CheckSyntax: start_check_syntax(app, tools, index, true); break;
    case Command::MacroStepper:
        macro_steps_request(app, tools);
        app.layout.show_panel(PanelKind::Macros, DockSide::Right);
        break;
    case Command::Profile: run_program(app, index, Instrument::Profile); break;
    case Command::RunWithCoverage: run_program(app, index, Instrument::Coverage); break;
    case Command::ChooseLanguage:
        app.modal = LanguageDialog::make(doc->language_level, doc->teaching_settings);
        break;
    case Command::SearchDocs: search_docs(app, tools); break;
    case Command::ClearInteractions: transcript_clear(doc->transcript, textures_of(app)); break;
    case Command::CreateExecutable: create_executable(app); break;
    case Command::InstallPackage:
        package_prompt(app, "Install Package", "Package name or URL, e.g. threading", InstallPackagePrompt{});
        break;
    case Command::UpdatePackage:
        package_prompt(app, "Update Package", "Package name, or leave empty to update all", UpdatePackagePrompt{});
        break;
    case Command::RemovePackage:
        package_prompt(app, "Remove Package", "Package name", RemovePackagePrompt{});
        break;
    case Command::ShowPackages: run_raco_pkg(app, "show", {"--all"}); break;
    case Command::ShowLog: app.layout.show_panel(PanelKind::Log, DockSide::Bottom); break;
    case Command::SaveInteractions: save_interactions(app); break;
    case Command::ModuleBrowser:
        start_module_browser(app, tools, index, doc->module_browser && doc->module_browser->include_libs);
        app.layout.show_panel(PanelKind::Modules, DockSide::Right);
        break;
    default: break;
    }
}

}  // namespace vandrel
