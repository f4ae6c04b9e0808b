#include "racket_ui/run.h"

#include <algorithm>

#include "gui/application.h"
#include "workbench/shell.h"
#include "gui/repaint.h"
#include "platform/files.h"
#include "platform/utf8_text.h"
#include "racket_ui/language.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/submit.h"
#include "racket_ui/transcript.h"
#include "racket_ui/state.h"
#include "workbench/documents.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {


RunLanguage run_language(LanguageLevel level) {
    if (level == LanguageLevel::R5rs) return RunLanguage::toplevel("r5rs");
    if (level == LanguageLevel::PrettyBig) return RunLanguage::toplevel("lang/plt-pretty-big");
    return RunLanguage::module();
}

void write_or_break(RunSession& session, const RunnerCommand& command) {
    if (!write_runner_request(session.backend, command)) session.stdin_broken = true;
}

// What a tool can't show when the file runs as saved, its boxes included:
// places in the file are not places in the text shown without them.
std::optional<std::string> hidden_boxes_notice(Instrument instrument) {
    switch (instrument) {
        case Instrument::Debug:
            return "Breakpoints can't be placed in this file: it has boxes Vandrel can't show, so the file runs as "
                   "saved and stops at none of them.";
        case Instrument::Coverage:
            return "Uncovered code can't be highlighted in this file: it has boxes Vandrel can't show, so the file "
                   "runs as saved.";
        case Instrument::Profile:
            return "The profile can't lead to places in this file: it has boxes Vandrel can't show, so the file runs "
                   "as saved.";
        default:
            return std::nullopt;
    }
}

}  // namespace

RunOptions default_run_options() { return RunOptions{}; }

IoResult<RunSession> send_run(SpawnedBackend<RunEvent> runner, const RunnerCommand::Run& run) {
    RunSession session(std::move(runner));
    if (auto written = write_runner_request(session.backend, RunnerCommand{run}); !written)
        return std::unexpected(written.error());
    return session;
}

void send_break(RunSession& session) { write_or_break(session, RunnerCommand{RunnerCommand::Break{}}); }

void send_memory_continue(RunSession& session, std::optional<std::uint64_t> limit_mb) {
    write_or_break(session, RunnerCommand{RunnerCommand::MemoryContinue{limit_mb}});
}

IoResult<void> send_debug_action(RunSession& session, DebugAction action) {
    auto written = write_runner_request(session.backend, RunnerCommand{RunnerCommand::Debug{action}});
    if (!written) session.stdin_broken = true;
    return written;
}

void end_program(Workbench& wb, RacketTools& tools, Document& doc) {
    // The pause may be marked in another file than the program's; another
    // program's pause stays.
    remove_pause_marks(wb.docs.documents, doc.doc_id);
    for (Project& p : wb.projects) remove_pause_marks(p.documents, doc.doc_id);
    RacketDocState& doc_tools = tools.state_of(doc);
    doc_tools.run_session.reset();
    doc_tools.running = false;
    doc_tools.awaiting_ready = false;
    doc_tools.input_wanted = false;
    doc_tools.paused.reset();
    doc_tools.memory_mb.reset();
    doc_tools.memory_limit_pause.reset();
    gui::request_repaint();
}

void run_program(Workbench& wb, RacketTools& tools, std::size_t index, Instrument instrument) {
    ensure_racket(wb.racket, wb.settings, wb.toasts, [] { gui::request_repaint(); });
    if (!wb.racket.scripts) {
        push_toast(wb.toasts, "Racket was not found. Install Racket or set its path in Settings.", ToastKind::Failure);
        return;
    }
    if (index >= wb.docs.documents.size()) return;
    Document& doc = *wb.docs.documents[index];
    (void)follow_language_history(doc);
    // The run is of the language the document has now.
    serve_document_language(wb, tools, doc);
    RacketDocState& doc_tools = tools.state_of(doc);
    // Breakpoints go where their text is now, in tabs not drawn since their last edit too.
    for (const auto& d : wb.docs.documents) d->definitions.remap_decorations();
    std::vector<DebugModule> debug_modules;
    std::vector<std::uint64_t> sent;
    if (instrument == Instrument::Debug) debug_modules = collect_debug_modules(wb.docs.documents, index, &sent);
    RunTexts texts = run_texts(wb.docs.documents, index, sent);
    doc_tools.run_session.reset();
    // The pause of the run this one replaces, wherever it is shown.
    remove_pause_marks(wb.docs.documents, doc.doc_id);
    // What was typed for the run this one replaces is not for this one: it
    // is dropped with a notice, after the new banner when the run starts.
    gui::TextureCache* textures = wb.ctx && wb.ctx->has_textures() ? &wb.ctx->textures() : nullptr;
    std::vector<std::string> dropped = std::exchange(doc_tools.queued_evals, {});
    doc_tools.queued_unshown = 0;
    const auto tell_dropped = [&] {
        doc_tools.queued_evals = std::exchange(dropped, {});
        drop_queued_evals(doc_tools, textures);
    };

    const editor::Buffer& buffer = doc.definitions.buffer;
    const std::string text = buffer.text();
    BackendSource source = backend_source_text(doc.language_level, doc.teaching_settings, doc.file_path, text);
    const bool from_file = doc.boxes_hidden && doc.file_path;
    if (from_file) {
        // The shown text lacks boxes the file has: the file runs, as `racket`
        // runs it, DrRacket's reader of the format decoding them.
        auto bytes = read_regular_file(*doc.file_path);
        if (!bytes) {
            push_toast(wb.toasts, "Could not run: " + bytes.error().message, ToastKind::Failure);
            tell_dropped();
            return;
        }
        source = BackendSource{utf8::lossy(*bytes), CharCount{}};
    }
    RunnerCommand::Run run;
    run.path = doc.file_path ? std::optional<std::string>(doc.file_path->string()) : std::nullopt;
    run.offset = source.offset.value;
    run.language = run_language(doc.language_level);
    run.options = default_run_options();
    run.options.instrument = instrument;
    run.options.memory_limit_mb = wb.settings.memory_limit_mb;
    // Lines of the shown text name no place in the file's bytes.
    if (!from_file) run.options.breakpoints = breakpoint_positions(doc.definitions);
    std::sort(run.options.breakpoints.begin(), run.options.breakpoints.end());
    run.options.debug_modules = std::move(debug_modules);
    if (!from_file) run.options.images = collect_request_images(source.text, buffer.images);
    run.options.print_width = 80;
    run.options.trace = doc.language_level.is_teaching() && doc.teaching_settings.tracing;
    run.source = std::move(source.text);

    const BackendEnv& env = *wb.racket.scripts;
    IoResult<RunSession> session = std::unexpected(IoError::with_text(std::errc::no_such_process, "no runner"));
    // A spare that died while it waited (or dies as the request goes out) is
    // replaced by a fresh runner.
    if (auto spare = std::exchange(wb.racket.spare_runner, std::nullopt); spare && !spare->backend.has_exited())
        session = send_run(std::move(*spare), run);
    if (!session) {
        if (auto runner = tools.spawn_runner(env)) {
            session = send_run(std::move(*runner), run);
        } else {
            session = std::unexpected(runner.error());
        }
    }
    // The next run should not wait for Racket to start, whatever became of this one.
    if (auto next = tools.spawn_runner(env)) wb.racket.spare_runner.emplace(std::move(*next));

    if (!session) {
        push_toast(wb.toasts, "Could not run: " + session.error().text(), ToastKind::Failure);
        tell_dropped();
        return;
    }
    doc_tools.run_session.emplace(std::move(*session));
    doc_tools.running = true;
    doc_tools.awaiting_ready = true;
    doc_tools.input_wanted = false;
    doc_tools.started_at = wb.toasts.time();
    doc_tools.paused = std::nullopt;
    doc_tools.memory_mb = std::nullopt;
    doc_tools.memory_limit_pause = std::nullopt;
    doc_tools.test_report = std::nullopt;
    doc_tools.last_instrument = instrument;
    doc_tools.run_version = buffer.version;
    doc_tools.run_texts = std::move(texts);
    doc_tools.run_text_error = std::nullopt;
    if (instrument != Instrument::Profile) doc_tools.profile = std::nullopt;

    transcript_clear(doc_tools.transcript, textures);
    doc_tools.log.clear();
    const std::string language =
        doc.language_level == LanguageLevel::Module
            ? language_short_name(doc.language_level, buffer.text_before(CharPos(std::min<std::uint64_t>(kLangProbeChars, buffer.len_chars().value))))
            : std::string(doc.language_level.display_name());
    transcript_push(doc_tools.transcript, doc_tools.transcript_dirty,
                    TranscriptEntry{TranscriptEntry::Banner{"Welcome to Racket " + wb.racket.racket_version.value_or("") +
                                                            "\nLanguage: " + language}},
                    textures);
    if (std::optional<std::string> notice = from_file ? hidden_boxes_notice(instrument) : std::nullopt)
        transcript_push(doc_tools.transcript, doc_tools.transcript_dirty, TranscriptEntry::notice(std::move(*notice)),
                        textures);
    tell_dropped();

    editor_view::Editor& ed = doc.definitions;
    // Another program's pause shown here stays.
    std::erase_if(ed.marked_ranges, [&doc](const Mark& m) {
        return m.kind != MarkKind::StepperExpr && (m.kind != MarkKind::PausePos || m.owner == doc.doc_id);
    });
    ed.test_badges.clear();
    ed.line_notes.clear();
    std::erase_if(ed.problems, [](const editor::Problem& p) { return p.origin != editor::ProblemOrigin::CheckSyntax; });
    ed.edit_pos = std::nullopt;

    wb.layout.show_panel(PanelKind::Interactions, DockSide::Right);
    if (instrument == Instrument::Debug) {
        wb.layout.show_panel(PanelKind::Debugger, DockSide::Right);
        wb.layout.show_panel(PanelKind::Interactions, DockSide::Right);
    }
}

}  // namespace vandrel
