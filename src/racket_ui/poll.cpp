#include "racket_ui/poll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "gui/application.h"
#include "gui/repaint.h"
#include "platform/numeric.h"
#include "racket_ui/language.h"
#include "racket_ui/run_events.h"
#include "racket_ui/server_requests.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

std::string language_of(const Document& doc) {
    const editor::Buffer& buffer = doc.definitions.buffer;
    return doc.language_level.module_path(buffer.text_before(CharPos(std::min<std::uint64_t>(kLangProbeChars, buffer.len_chars().value))));
}

// The error of a request cancelled because a newer one replaced it.
constexpr std::string_view kCancelled = "cancelled";

// How a check that gave no results is told, with what went wrong after it.
constexpr std::string_view kCheckFailed = "Check Syntax failed: ";

void report_failure(const std::string& text) {
    if (text == kCancelled) return;
    std::fprintf(stderr, "vandrel: backend: %s\n", text.c_str());
}

// The reply of kind R in an answer; a failed answer is reported and gives none.
template <typename R>
R* reply_or_report(ServerResult& result) {
    if (!result) {
        report_failure(result.error());
        return nullptr;
    }
    return std::get_if<R>(&result->value);
}

void push_toast_until(ToastList& toasts, std::string text, ToastKind kind, double expires) {
    push_toast(toasts, std::move(text), kind);
    toasts.toasts.back().expires = expires;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool completion_suspect_out(const RacketTools& tools) {
    return std::ranges::any_of(tools.pending_requests, [&](const auto& entry) {
        const auto* c = std::get_if<PendingRequest::Completions>(&entry.second.value);
        return c && tools.completion_suspects.contains(c->module_path);
    });
}

void apply_completions(Workbench& wb, RacketTools& tools, const std::string& language, std::vector<std::string> names) {
    tools.completions_by_language[language] = std::make_shared<const std::vector<std::string>>(std::move(names));
    for (const auto& d : wb.docs.documents) take_completion_words(tools, *d, language_of(*d));
}

// What became of a check's answer, for VANDREL_TRACE: applied, stale (the
// text changed since it was asked), failed, or not a check result.
void trace_check_reply(Workbench& wb, const PendingRequest::CheckSyntax& p, const ServerResult& result) {
    const Document* doc = wb.docs.find(p.doc_id);
    std::string what;
    if (!result) what = "failed: " + result.error();
    else if (!std::holds_alternative<ServerReply::CheckSyntax>(result->value)) what = "failed: not a check result";
    else if (!doc) what = "dropped: the document is not in the current tab";
    else if (doc->definitions.buffer.version != p.version)
        what = "stale: asked at version " + std::to_string(p.version) + ", text now at " +
               std::to_string(doc->definitions.buffer.version);
    else what = "applied";
    std::fprintf(stderr, "check reply for document %llu (%s): %s\n", static_cast<unsigned long long>(p.doc_id),
                 p.explicit_request ? "explicit" : "automatic", what.c_str());
}

}  // namespace

void take_completion_words(const RacketTools& tools, Document& doc, const std::string& language) {
    auto it = tools.completions_by_language.find(language);
    if (it == tools.completions_by_language.end() || doc.definitions.completion_words == it->second) return;
    doc.definitions.completion_words = it->second;
    doc.interactions_input.completion_words = it->second;
}

void apply_server_reply(Workbench& wb, RacketTools& tools, const PendingRequest& pending, ServerResult result, double now) {
    std::visit(
        [&]<typename P>(const P& p) {
            if constexpr (std::is_same_v<P, PendingRequest::CheckSyntax>) {
                if (std::getenv("VANDREL_TRACE")) trace_check_reply(wb, p, result);
                if (!result) {
                    // A check the server did not finish (it stopped, or was
                    // restarted as stuck) is worth telling even when automatic;
                    // a check replaced by a newer one is no failure: the newer one answers.
                    const bool stopped = result.error().starts_with(server_stopped_text(""));
                    if ((p.explicit_request && result.error() != kCancelled) || stopped)
                        push_toast(wb.toasts, std::string(kCheckFailed) + result.error(), ToastKind::Failure);
                    else report_failure(result.error());
                    return;
                }
                auto* reply = std::get_if<ServerReply::CheckSyntax>(&result->value);
                Document* doc = wb.docs.find(p.doc_id);
                if (!reply || !doc || doc->definitions.buffer.version != p.version) return;
                apply_check_syntax(wb, tools, *doc, p, std::move(reply->result), now);
            } else if constexpr (std::is_same_v<P, PendingRequest::BlueboxAt>) {
                auto* reply = reply_or_report<ServerReply::Bluebox>(result);
                Document* doc = wb.docs.find(p.doc_id);
                // An answer for an older text would document whatever now stands there.
                if (!reply || !reply->bluebox || !doc || doc->definitions.buffer.version != p.version) return;
                editor::Buffer& buffer = doc->definitions.buffer;
                const std::optional<editor::SymbolAt> symbol = buffer.symbol_at(CharPos{p.pos});
                const std::uint64_t end = symbol && symbol->start <= p.pos ? std::max(symbol->end, p.pos + 1) : p.pos + 1;
                doc->definitions.hover_info = editor::HoverInfo{editor::CharSpan::from_raw(p.pos, end), reply->bluebox->lines};
                gui::request_repaint();
            } else if constexpr (std::is_same_v<P, PendingRequest::BlueboxByName>) {
                auto* reply = result ? std::get_if<ServerReply::Bluebox>(&result->value) : nullptr;
                if (result && !reply) return;
                auto lines = reply && reply->bluebox ? std::optional(reply->bluebox->lines) : std::nullopt;
                tools.bluebox_by_name[p.name] = lines;
                // The box shows the answer while the caret is still in the call that asked.
                Document* doc = wb.docs.find(p.doc_id);
                if (doc && lines && !p.call.empty() && doc->definitions.last_call_head == p.call)
                    tools.state_of(*doc).name_bluebox = RacketDocState::NameBluebox{p.call, std::move(*lines)};
            } else if constexpr (std::is_same_v<P, PendingRequest::DocsSearch>) {
                if (!result) {
                    // The latest query is answered, by a failure: nothing is searching any more.
                    if (p.query == tools.docs_panel.last_query) tools.docs_panel.searching = false;
                    report_failure(result.error());
                    return;
                }
                auto* reply = std::get_if<ServerReply::DocsSearch>(&result->value);
                // An answer to an older query would replace the hits of the newer one.
                if (!reply || p.query != tools.docs_panel.last_query) return;
                tools.docs_panel.results = std::move(reply->hits);
                tools.docs_panel.searching = false;
            } else if constexpr (std::is_same_v<P, PendingRequest::Completions>) {
                // A server that stopped before answering is asked again once
                // it is back, unless this request is what stopped it: asked
                // alone it would only stop the new server too, for as long as
                // the file is open. A language it could not load is not asked again.
                if (!result && result.error().starts_with(server_stopped_text(""))) {
                    if (tools.completion_suspects.erase(p.module_path) == 0) {
                        tools.completion_suspects.insert(p.module_path);
                        tools.completion_languages.erase(p.module_path);
                        return;
                    }
                } else {
                    tools.completion_suspects.erase(p.module_path);
                }
                auto* reply = reply_or_report<ServerReply::Completions>(result);
                if (reply) apply_completions(wb, tools, p.module_path, std::move(reply->names));
            } else if constexpr (std::is_same_v<P, PendingRequest::MacroSteps>) {
                Document* doc = wb.docs.find(p.doc_id);
                if (!result) {
                    if (doc && tools.state_of(*doc).request_counter == p.request) tools.state_of(*doc).macro_steps = std::nullopt;
                    push_toast(wb.toasts, "Macro stepper: " + result.error(), ToastKind::Failure);
                    return;
                }
                auto* reply = std::get_if<ServerReply::MacroSteps>(&result->value);
                if (!reply || !doc || tools.state_of(*doc).request_counter != p.request) return;
                tools.state_of(*doc).macro_steps = std::move(reply->steps);
                tools.state_of(*doc).macro_step_index = 0;
                tools.state_of(*doc).macro_steps_waiting = false;
            } else if constexpr (std::is_same_v<P, PendingRequest::ModuleGraph>) {
                Document* doc = wb.docs.find(p.doc_id);
                if (!result) {
                    if (doc && tools.state_of(*doc).module_browser && tools.state_of(*doc).request_counter == p.request) {
                        tools.state_of(*doc).module_browser->loading = false;
                        tools.state_of(*doc).module_browser->error = result.error();
                    }
                    return;
                }
                auto* reply = std::get_if<ServerReply::ModuleGraph>(&result->value);
                if (!reply || !doc || !tools.state_of(*doc).module_browser || tools.state_of(*doc).request_counter != p.request) return;
                tools.state_of(*doc).module_browser->loading = false;
                tools.state_of(*doc).module_browser->graph = std::move(reply->graph);
                tools.state_of(*doc).module_browser->layout = nullptr;
                tools.state_of(*doc).module_browser->error = std::nullopt;
            } else if constexpr (std::is_same_v<P, PendingRequest::JumpTarget>) {
                auto* reply = reply_or_report<ServerReply::JumpTarget>(result);
                Document* doc = wb.docs.find(p.doc_id);
                if (!reply || !reply->target || !doc) return;
                editor_view::Editor& ed = doc->definitions;
                // A caret or selection the user placed, or a text changed
                // since, is not taken away.
                const editor::Selection s = ed.buffer.primary_selection();
                if (ed.buffer.version != p.version || s.anchor != CharPos{p.anchor} || s.head != CharPos{p.head}) return;
                ed.select_range(reply->target->pos, reply->target->pos);
                gui::request_repaint();
            }
        },
        pending.value);
}

namespace {

std::shared_ptr<const editor::ImageMap> step_images(const Images& images) {
    auto map = std::make_shared<editor::ImageMap>();
    for (const auto& [key, value] : images)
        if (auto entry = decode_image_payload(key, value)) map->insert_or_assign(entry->first, std::move(entry->second));
    return map;
}

// A run's read or syntax error judges the whole text it read: a closer typed
// at the end, a comment taken back or a definition added elsewhere can mend
// it far from where it points. Once the text has changed it goes, with its
// mark; Check Syntax says what the new text has.
void drop_stale_run_text_error(RacketTools& tools, Document& doc) {
    RacketDocState& doc_tools = tools.state_of(doc);
    if (!doc_tools.run_text_error || doc_tools.run_text_error->version == doc.definitions.buffer.version) return;
    const std::string message = std::move(doc_tools.run_text_error->message);
    doc_tools.run_text_error = std::nullopt;
    editor_view::Editor& ed = doc.definitions;
    std::vector<editor::CharSpan> ranges;
    std::erase_if(ed.problems, [&](const editor::Problem& p) {
        if (p.origin != editor::ProblemOrigin::Run || p.message != message) return false;
        ranges.push_back(p.range);
        return true;
    });
    std::erase_if(ed.marked_ranges, [&](const Mark& m) {
        return m.kind == MarkKind::RunError && std::ranges::find(ranges, m.range) != ranges.end();
    });
    gui::request_repaint();
}

void schedule_check(Workbench& wb, RacketTools& tools, Document& doc, std::size_t index, gui::Context& ctx) {
    RacketDocState& doc_tools = tools.state_of(doc);
    const double now = ctx.time();
    const std::uint64_t version = doc.definitions.buffer.version;
    if (version != doc_tools.seen_version) {
        doc_tools.seen_version = version;
        if (version != doc_tools.checked_version && wb.settings.online_check_syntax) {
            doc_tools.check_pending = true;
            doc_tools.check_due = now + kCheckDelay;
            ctx.request_repaint_after(kCheckRepaintDelay);
        }
    }
    // A file whose checks take longer than the pause between keys would have
    // the server start (and drop) one expansion per pause: its next check
    // waits for the one in flight, then goes out with the newest text.
    if (doc_tools.check_pending && doc_tools.check_in_flight && doc_tools.last_check_seconds > kCheckDelay) return;
    if (doc_tools.check_pending && now >= doc_tools.check_due) {
        doc_tools.check_pending = false;
        start_check_syntax(wb, tools, index, false);
    }
}

}  // namespace

std::string_view strip_location_prefix(std::string_view message) {
    const std::size_t sep = message.find(": ");
    if (sep == std::string_view::npos) return message;
    const std::string_view head = message.substr(0, sep);
    const std::size_t c2 = head.rfind(':');
    if (c2 == std::string_view::npos) return message;
    const std::size_t c1 = head.substr(0, c2).rfind(':');
    if (c1 == std::string_view::npos || c1 == 0) return message;
    if (!all_digits(head.substr(c1 + 1, c2 - c1 - 1)) || !all_digits(head.substr(c2 + 1))) return message;
    return message.substr(sep + 2);
}

std::string check_error_text(const Document& doc, const SyntaxError& error) {
    const std::string message(strip_location_prefix(error.message));
    const auto located = std::ranges::find_if(error.srclocs, [](const Srcloc& l) { return l.line.has_value(); });
    if (located != error.srclocs.end())
        return location_label(located->path ? file_name_of(*located->path) : doc.display_name(), *located) + ": " + message;
    const auto in_file = std::ranges::find_if(error.srclocs, [](const Srcloc& l) { return l.path.has_value(); });
    return in_file == error.srclocs.end() ? message : file_name_of(*in_file->path) + ": " + message;
}

std::optional<std::string> failed_check_notice(const Document& doc, const CheckSyntaxResult& check) {
    // An error ends the checking: the bindings it leaves are none or a part,
    // and a rename or jump from them would miss or mislead.
    if (check.errors.empty()) return std::nullopt;
    return std::string(kCheckFailed) + check_error_text(doc, check.errors.front());
}

void apply_check_syntax(Workbench& wb, RacketTools& tools, Document& doc, const PendingRequest::CheckSyntax& pending,
                        CheckSyntaxResult result, double now) {
    tools.state_of(doc).check_in_flight = std::nullopt;
    tools.state_of(doc).checked_version = pending.version;
    editor_view::Editor& ed = doc.definitions;

    editor::CheckOverlay overlay;
    for (const Arrow& a : result.arrows) {
        if (!a.actual) continue;
        overlay.arrows.push_back({editor::CharSpan::from_raw(a.from.first, a.from.second), editor::CharSpan::from_raw(a.to.first, a.to.second),
                                  static_cast<editor::BindingArrow::Kind>(a.kind)});
    }
    for (const Tooltip& t : result.tooltips) overlay.tooltips.push_back({editor::CharSpan::from_raw(t.start, t.end), t.text});
    for (const ColorRange& c : result.colors)
        if (c.style == "unused-identifier") overlay.unused.push_back({editor::CharSpan::from_raw(c.start, c.end), {}});
    for (const DocEntry& d : result.docs)
        if (d.path) overlay.doc_links.push_back({editor::CharSpan::from_raw(d.start, d.end), file_url(*d.path, d.anchor)});
    ed.check_overlay = std::move(overlay);
    ++ed.check_overlay_version;

    std::vector<editor::Problem> removed;
    std::vector<editor::Problem> kept;
    for (editor::Problem& p : ed.problems) (p.origin == editor::ProblemOrigin::CheckSyntax ? removed : kept).push_back(std::move(p));
    ed.problems = std::move(kept);
    auto carried = [&](std::uint64_t start, std::uint64_t end, const std::string& message) {
        for (const editor::Problem& r : removed)
            if (r.range == editor::CharSpan::from_raw(start, end) && r.message == message) return r.shown_since;
        return std::optional<double>{};
    };

    std::optional<std::size_t> first_error;
    for (const SyntaxError& err : result.errors) {
        const std::string message(strip_location_prefix(err.message));
        bool added = false;
        for (const Srcloc& loc : err.srclocs) {
            if (!loc.pos || !srcloc_in_document(doc, loc)) continue;
            const std::uint64_t start = *loc.pos;
            const std::uint64_t end = std::max(sat_add(start, loc.span.value_or(0)), sat_add(start, 1));
            if (!first_error) first_error = ed.problems.size();
            ed.problems.push_back({carried(start, end, message), message, editor::CharSpan::from_raw(start, end), editor::Severity::Error,
                                   editor::ProblemOrigin::CheckSyntax});
            added = true;
        }
        // An error found elsewhere (a required module) would otherwise go
        // unseen; it is told with the file and place to look at.
        if (pending.explicit_request && !added)
            push_toast_until(wb.toasts, check_error_text(doc, err), ToastKind::Failure, now + 6.0);
    }
    for (const auto& [start, end] : result.unused_requires)
        ed.problems.push_back({carried(start, end, "Unused require"), "Unused require", editor::CharSpan::from_raw(start, end),
                               editor::Severity::Warning, editor::ProblemOrigin::CheckSyntax});

    if (pending.explicit_request) ed.edit_pos = std::nullopt;

    if (std::getenv("VANDREL_TRACE")) {
        const editor::Buffer& buffer = ed.buffer;
        for (const editor::Problem& p : ed.problems) {
            const std::uint64_t line = buffer.char_to_line(std::min(p.range.start, buffer.end_pos())).value + 1;
            std::fprintf(stderr, "diagnostic %s line %llu: %s\n", p.severity == editor::Severity::Error ? "Error" : "Warning",
                         static_cast<unsigned long long>(line), p.message.c_str());
        }
    }
    const bool has_errors = !result.errors.empty();
    tools.state_of(doc).check_syntax = std::move(result);

    if (!pending.explicit_request) return;
    // A user who typed or moved since asking keeps the caret where it is.
    const editor::Selection now_selected = ed.buffer.primary_selection();
    const bool unmoved = pending.asked && pending.asked->version == ed.buffer.version &&
                         pending.asked->anchor == now_selected.anchor.value && pending.asked->head == now_selected.head.value;
    if (first_error && unmoved) {
        const editor::Problem& p = ed.problems[*first_error];
        ed.select_range(p.range);
    } else if (!has_errors) {
        push_toast(wb.toasts, "Check Syntax: no errors", ToastKind::Success);
    }
}

namespace {

// A server that was serving and stopped with one request out stopped on that
// request: a language asked then is not asked again by itself. One that
// stopped before any answer did not start (its compiled files are rebuilt):
// what it was asked goes to the next.
void blame_lone_stopped_request(const LanguageServer& server, RacketTools& tools,
                                const std::map<std::uint64_t, ServerResult>& replies) {
    if (!server.answered()) return;
    const PendingRequest* lone = nullptr;
    std::size_t stopped = 0;
    for (const auto& [id, result] : replies) {
        auto it = tools.pending_requests.find(id);
        if (it == tools.pending_requests.end() || result || !result.error().starts_with(server_stopped_text(""))) continue;
        ++stopped;
        lone = &it->second;
    }
    if (stopped != 1) return;
    if (const auto* c = std::get_if<PendingRequest::Completions>(&lone->value)) tools.completion_suspects.insert(c->module_path);
}

}  // namespace

void apply_server_replies(Workbench& wb, RacketTools& tools) {
    if (!wb.racket.language_server) return;
    LanguageServer& server = *wb.racket.language_server;
    cancel_requests_of_closed_documents(wb, tools);
    server.pump();
    if (server.restart_if_hung()) {
        // A check that only waited behind the stuck request goes again to the
        // new server, or its document would show stale results until the
        // next edit.
        for (const std::uint64_t id : server.take_stuck_behind()) {
            auto it = tools.pending_requests.find(id);
            if (it == tools.pending_requests.end()) continue;
            if (auto* check = std::get_if<PendingRequest::CheckSyntax>(&it->second.value))
                if (Document* doc = wb.docs.find(check->doc_id)) {
                    tools.state_of(*doc).check_pending = true;
                    tools.state_of(*doc).check_due = 0;
                }
        }
    }
    if (auto failure = server.take_new_start_failure()) {
        const bool rebuilding = wb.racket.scripts && wb.racket.scripts->build_state().kind == BuildState::Kind::Running;
        push_toast(wb.toasts,
                   rebuilding ? "The Racket server stopped as it started; its compiled files are being rebuilt."
                              : "The Racket server could not start: " + *failure,
                   ToastKind::Failure);
    }
    const double now = wb.toasts.time();
    std::map<std::uint64_t, ServerResult> replies = server.take_replies();
    blame_lone_stopped_request(server, tools, replies);
    for (auto& [id, result] : replies) {
        auto it = tools.pending_requests.find(id);
        if (it == tools.pending_requests.end()) {
            // Document reads and writes keep their own list.
            DocumentServices services = vandrel::services(wb);
            take_wxme_reply(wb.docs, services, id, std::move(result));
            continue;
        }
        PendingRequest pending = std::move(it->second);
        tools.pending_requests.erase(it);
        // The check in flight has its answer, even one for an older text
        // that is not applied: the next check may go.
        if (auto* check = std::get_if<PendingRequest::CheckSyntax>(&pending.value))
            if (Document* doc = wb.docs.find(check->doc_id); doc && tools.state_of(*doc).check_in_flight == id) {
                tools.state_of(*doc).check_in_flight = std::nullopt;
                if (result) tools.state_of(*doc).last_check_seconds = std::max(0.0, now - tools.state_of(*doc).check_sent_at);
            }
        apply_server_reply(wb, tools, pending, std::move(result), now);
    }
}

void apply_stepper_event(StepperSession& session, StepperEvent event) {
    std::visit(
        [&]<typename E>(E& e) {
            if constexpr (std::is_same_v<E, StepperEvent::Step> || std::is_same_v<E, StepperEvent::StepError>) {
                session.images.push_back(step_images(e.images));
                session.steps.push_back(StepEntry{std::move(e)});
            } else if constexpr (std::is_same_v<E, StepperEvent::Error>) {
                session.error = std::move(e.message);
            } else if constexpr (std::is_same_v<E, StepperEvent::Paused>) {
                session.paused = true;
            } else if constexpr (std::is_same_v<E, StepperEvent::Finished>) {
                session.finished = true;
            } else if constexpr (std::is_same_v<E, StepperEvent::Terminated>) {
                if (!session.finished && !session.error && session.steps.empty()) {
                    const bool blank = std::all_of(e.stderr.begin(), e.stderr.end(),
                                                   [](unsigned char c) { return std::isspace(c) != 0; });
                    session.error = blank ? std::string("The stepper stopped.") : std::move(e.stderr);
                }
                session.finished = true;
            }
        },
        event.event);
}

void highlight_step(Document& doc, StepperSession& session) {
    session.highlighted = true;
    editor_view::Editor& ed = doc.definitions;
    remove_marks(ed, MarkKind::StepperExpr);
    if (session.index >= session.steps.size()) return;
    const std::optional<SrcSpan> src =
        std::visit([](const auto& s) { return s.before_src; }, session.steps[session.index]);
    if (!src) return;
    // The step's place in the text stepped, followed through the edits
    // since; code an edit touched is no longer the step's.
    const editor::CharSpan stepped = editor::CharSpan::from_raw(src->pos, sat_add(src->pos, src->span));
    std::optional<editor::CharSpan> place = ed.follow_place(stepped, session.version);
    // Undo back to the text stepped puts the steps on their code again.
    if (!place && ed.buffer.text() == session.text) place = stepped;
    if (!place) return;
    const std::uint64_t n = ed.buffer.len_chars().value;
    const std::uint64_t start = std::min(n, place->start.value);
    ed.marked_ranges.push_back(make_mark(start, std::min(n, place->end.value), MarkKind::StepperExpr));

    const float row = ed.row_height;
    if (!(row > 0)) return;
    const float view = std::isfinite(ed.rect.max.y - ed.rect.min.y) ? std::max(0.0f, ed.rect.max.y - ed.rect.min.y) : 0.0f;
    const auto line = static_cast<std::int64_t>(ed.buffer.char_to_line(CharPos(start)).value);
    const auto first = static_cast<std::int64_t>(std::floor(ed.scroll.y / row));
    const auto rows = static_cast<std::int64_t>(std::floor(view / row));
    if (line >= first && line <= first + std::max<std::int64_t>(rows - 2, 0)) return;
    ed.scroll.y = std::max(0.0f, row * static_cast<float>(line) - 0.35f * view);
}

void poll_backends(Workbench& wb, RacketTools& tools, gui::Context& ctx) {
    if (!tools.start_racket(wb)) return;
    take_racket_version(wb.racket);

    for (const auto& doc : wb.docs.documents) {
        std::string language = language_of(*doc);
        // The names come once per language, but a document opened, reloaded,
        // switched or brought back with its project tab after they came must
        // have them too: each document takes its language's list here.
        take_completion_words(tools, *doc, language);
        if (tools.completion_languages.contains(language)) continue;
        // Languages that were out when the server stopped go one at a time,
        // so the one that stops it is found.
        if (tools.completion_suspects.contains(language) && completion_suspect_out(tools)) continue;
        // Without a server nothing was asked: the next frame with one asks.
        if (send_server_request(wb, tools, ServerRequest{ServerRequest::Completions{language}},
                                PendingRequest{PendingRequest::Completions{language}})
                .sent)
            tools.completion_languages.insert(std::move(language));
    }

    apply_server_replies(wb, tools);
    // A server that stops answering a check is noticed even while nothing else happens.
    if (std::any_of(wb.docs.documents.begin(), wb.docs.documents.end(), [&](const auto& d) { return tools.state_of(*d).check_in_flight.has_value(); }))
        ctx.request_repaint_after(1.0);
    if (!wb.docs.wxme_pending.empty()) {
        DocumentServices services = vandrel::services(wb);
        poll_wxme_requests(wb.docs, services);
        ctx.request_repaint_after(1.0);  // a request past its time fails even while nothing else happens
    }

    for (std::size_t i = 0; i < wb.docs.documents.size(); ++i) {
        // A language set by any path takes effect before the old one's
        // program says more.
        serve_document_language(wb, tools, *wb.docs.documents[i]);
        handle_run_events(wb, tools, i, ctx);
        Document& doc = *wb.docs.documents[i];
        if (tools.state_of(doc).stepper && tools.state_of(doc).stepper->backend && tools.state_of(doc).stepper->events) {
            StepperSession& session = *tools.state_of(doc).stepper;
            const std::size_t before = session.steps.size();
            while (auto event = session.events->try_receive()) apply_stepper_event(session, std::move(*event));
            if (session.finished) session.backend.reset();
            if (before == 0 && !session.steps.empty()) highlight_step(doc, session);
        }
        drop_stale_run_text_error(tools, doc);
        schedule_check(wb, tools, doc, i, ctx);
    }
}

}  // namespace vandrel
