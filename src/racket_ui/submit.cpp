#include "racket_ui/submit.h"

#include <algorithm>
#include <string>

#include "gui/application.h"
#include "platform/utf8_text.h"
#include "workbench/shell.h"
#include "racket_ui/run.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/transcript.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Asks the child's status without reaping it: the Backend reaps on kill.
bool usable(const std::optional<RunSession>& session) {
    return session && !session->stdin_broken && !session->backend.stopped() && !session->backend.has_exited();
}

}  // namespace

std::string interaction_echo(std::string text) {
    while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

std::string dropped_input_notice(const std::string& text) {
    // A long text is named by its start.
    constexpr std::size_t kShown = 200;
    std::string shown = interaction_echo(text);
    if (utf8_char_count(shown) > kShown) shown = shown.substr(0, utf8_byte_of_char(shown, CharPos{kShown - 1}).value) + "…";
    return "Not evaluated, the program ended before it was ready: " + shown;
}

void drop_queued_evals(RacketDocState& state, gui::TextureCache* textures) {
    std::vector<std::string> dropped = std::exchange(state.queued_evals, {});
    state.queued_unshown = 0;
    for (const std::string& text : dropped)
        transcript_push(state.transcript, state.transcript_dirty, TranscriptEntry::notice(dropped_input_notice(text)),
                        textures);
}

void submit_interactions(Workbench& wb, RacketTools& tools, std::size_t index) {
    if (index >= wb.docs.documents.size()) return;
    Document& doc = *wb.docs.documents[index];
    RacketDocState& doc_tools = tools.state_of(doc);
    const std::string text = doc.interactions_input.buffer.text();
    gui::TextureCache* textures = wb.ctx && wb.ctx->has_textures() ? &wb.ctx->textures() : nullptr;
    // What was typed up to this answer or expression was typed for it.
    doc_tools.started_at = wb.toasts.time();

    if (doc_tools.input_wanted) {
        if (doc_tools.run_session) {
            const std::string line = text + "\n";
            if (!write_runner_request(doc_tools.run_session->backend, RunnerCommand{RunnerCommand::Input{line}}))
                doc_tools.run_session->stdin_broken = true;
            transcript_push(doc_tools.transcript, doc_tools.transcript_dirty, TranscriptEntry::output(line, OutputStream::Out),
                            textures);
        }
        set_text_caret_end(doc.interactions_input, "");
        doc_tools.input_wanted = false;
        return;
    }

    const std::string shown = interaction_echo(text);
    if (std::all_of(shown.begin(), shown.end(), [](unsigned char c) { return is_space(c); })) return;
    if (doc_tools.history.empty() || doc_tools.history.back() != text) doc_tools.history.push_back(text);
    doc_tools.history_cursor = std::nullopt;
    set_text_caret_end(doc.interactions_input, "");
    // Shown at once, even while the program runs: its value follows when it
    // is evaluated.
    transcript_push(doc_tools.transcript, doc_tools.transcript_dirty, TranscriptEntry{TranscriptEntry::Input{shown}}, textures);

    // The fresh run empties the transcript, echo included: the text is echoed
    // again when it is sent, after the program's output.
    if (!usable(doc_tools.run_session)) {
        run_program(wb, tools, index, Instrument::Errortrace);
        // The text is for the run just started, which begins with nothing
        // queued; without one it is evaluated by none.
        RacketDocState& now = tools.state_of(*wb.docs.documents[index]);
        if (!now.run_session) {
            now.queued_evals.push_back(text);
            drop_queued_evals(now, textures);
            return;
        }
        now.queued_evals.push_back(text);
        now.queued_unshown = now.queued_evals.size();
        // The whole program runs again (a killed loop loops again): say so first.
        transcript_push(now.transcript, now.transcript_dirty, TranscriptEntry::notice(kRunAgainNotice), textures);
        return;
    }
    if (doc_tools.running) {
        doc_tools.queued_evals.push_back(text);
        return;
    }
    RunSession& session = *doc_tools.run_session;
    const std::uint64_t id = session.next_eval_id++;
    if (!write_runner_request(session.backend, RunnerCommand{RunnerCommand::Eval{id, text}})) session.stdin_broken = true;
    doc_tools.running = true;
}

}  // namespace vandrel
