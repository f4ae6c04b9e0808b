#include "racket_ui/run_events.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "gui/application.h"
#include "workbench/shell.h"
#include "workbench/document.h"
#include "editor/outline.h"
#include "editor/sexp.h"
#include "platform/numeric.h"
#include "platform/rope.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/submit.h"
#include "racket_ui/transcript.h"
#include "visualizer/state.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

using Ev = RunEvent;

// A range a run event gives, kept inside the buffer: start ≤ end ≤ length,
// and a non-empty range stays non-empty where the text allows it.
std::pair<std::uint64_t, std::uint64_t> clamp_range(std::uint64_t start, std::uint64_t end, std::uint64_t len) {
    start = std::min(start, len);
    end = std::clamp(end, start, len);
    return {start, end};
}

// [p, max(p + span, p + 1)) clamped to the buffer.
std::pair<std::uint64_t, std::uint64_t> location_range(std::uint64_t p, std::optional<std::uint64_t> span,
                                                       std::uint64_t len) {
    const std::uint64_t end = std::max(sat_add(p, span.value_or(0)), sat_add(p, 1));
    return clamp_range(p, end, len);
}

// Where [start, end) of the text the run read stands in the document's
// text now (the user may edit while the program runs), kept inside the
// buffer; none when an edit touched it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> run_text_place(Document& d, const RacketDocState& state,
                                                                      std::uint64_t start, std::uint64_t end) {
    editor_view::Editor& ed = d.definitions;
    const std::optional<editor::CharSpan> now = ed.follow_place(editor::CharSpan::from_raw(start, end), state.run_version);
    if (!now) return std::nullopt;
    return clamp_range(now->start.value, now->end.value, ed.buffer.len_chars().value);
}

void push(Document& d, RunEventScope& scope, TranscriptEntry e) {
    transcript_push(scope.tools.state_of(d).transcript, scope.tools.state_of(d).transcript_dirty, std::move(e), scope.textures);
}

// A picture of the program's as a transcript part, within the cap of the
// document's pictures (its text's, its transcript's and `added` more); a
// picture past the cap is told as a refusal.
std::optional<ValuePart::Image> result_image(RunEventScope& scope, Document& d, const ImageData& image,
                                             std::uint64_t added) {
    const std::uint64_t held =
        editor::image_map_pixels(d.definitions.buffer.images) + transcript_image_pixels(scope.tools.state_of(d).transcript) + added;
    auto made = result_image_texture(*scope.textures, image, d.doc_id, scope.tools.state_of(d).next_image_key++, held);
    if (made) return std::move(*made);
    if (!made.error().empty() && scope.refusals)
        scope.refusals->push_back("A picture of the program was not shown: " + made.error() + ".");
    return std::nullopt;
}

void show(RunEventScope& scope, PanelKind kind) {
    if (scope.layout) scope.layout->show_panel(kind, DockSide::Right);
}

std::optional<Srcloc> error_location(const Document& d, const RacketDocState& state, const ErrorReport& report) {
    auto fits = [&](const Srcloc& loc) {
        return srcloc_in_document(d, loc) && loc.pos && (state.awaiting_ready || loc.path);
    };
    for (const Srcloc& loc : report.srclocs)
        if (fits(loc)) return loc;
    for (const StackFrame& f : report.stack)
        if (fits(f.srcloc)) return f.srcloc;
    return std::nullopt;
}

// Matches the whole subject; the groups' texts on success.
std::optional<std::vector<std::string>> match_groups(const char* pattern, std::string_view subject) {
    int err = 0;
    PCRE2_SIZE err_at = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &err,
                                     &err_at, nullptr);
    if (!code) return std::nullopt;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    std::optional<std::vector<std::string>> out;
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, nullptr);
    if (rc > 0) {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        std::vector<std::string> groups;
        for (int i = 1; i < rc; ++i) groups.emplace_back(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
        out = std::move(groups);
    }
    pcre2_match_data_free(md);
    pcre2_code_free(code);
    return out;
}

void apply_tests(Document& d, RunEventScope& scope, TestReport report) {
    editor_view::Editor& ed = d.definitions;
    const RacketDocState& state = scope.tools.state_of(d);
    ed.test_badges.clear();
    const std::uint64_t len = ed.buffer.len_chars().value;
    auto ranges = test_form_ranges(ed.buffer);
    std::vector<bool> failed(ranges.size(), false);
    for (const TestFailure& f : report.failures) {
        if (f.interactions || !srcloc_in_document(d, f.srcloc) || !f.srcloc.pos) continue;
        const auto at = run_text_place(d, state, *f.srcloc.pos, sat_add(*f.srcloc.pos, 1));
        if (!at) continue;
        const std::uint64_t p = at->first;
        std::pair<std::uint64_t, std::uint64_t> range{p, sat_add(p, 1)};
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            if (ranges[i].first <= p && p < ranges[i].second) {
                range = ranges[i];
                failed[i] = true;
                break;
            }
        }
        range = clamp_range(range.first, range.second, len);
        ed.test_badges.push_back(TestAnnotation{test_failure_text(f.message), editor::CharSpan::from_raw(range.first, range.second), true, f.count});
    }
    // A failed check with no record could be any of the forms: none of them
    // is shown as passed then.
    const bool all_placed = report.failed() <= report.failures_counted();
    // Checks the engine placed when they passed (rackunit's) are shown where
    // they stand, whatever their form; a test form holding one is decided by
    // its checks. Other forms (a test case, the teaching languages' checks)
    // pass when none of their checks failed.
    std::vector<bool> placed(ranges.size(), false);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> passed;
    for (const TestPasses& passes : report.passes) {
        const Srcloc& loc = passes.srcloc;
        if (!all_placed || passes.count == 0 || !srcloc_in_document(d, loc) || !loc.pos) continue;
        const auto at = location_range(*loc.pos, loc.span, std::numeric_limits<std::uint64_t>::max());
        const auto now = run_text_place(d, state, at.first, at.second);
        if (!now) continue;
        const std::uint64_t p = now->first;
        std::pair<std::uint64_t, std::uint64_t> range = *now;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            if (ranges[i].first <= p && p < ranges[i].second) {
                placed[i] = true;
                if (ranges[i].first == p) range = ranges[i];
            }
        }
        range = clamp_range(range.first, range.second, len);
        const editor::CharSpan span = editor::CharSpan::from_raw(range.first, range.second);
        // One badge per check, counting every time it passed; one that also
        // failed shows its failure, its passes still counted.
        const auto same = std::ranges::find_if(ed.test_badges, [&](const TestAnnotation& b) { return b.range == span && !b.failed; });
        if (same != ed.test_badges.end()) same->checks += passes.count;
        else ed.test_badges.push_back(TestAnnotation{"", span, false, passes.count});
    }
    // The other forms passed only when some passes are not placed, and the
    // tests ran to their end: a form after a raise may never have run.
    std::uint64_t placed_passes = 0;
    for (const TestPasses& passes : report.passes) placed_passes = sat_add(placed_passes, passes.count);
    const bool others_passed = all_placed && !report.raised && report.passed > placed_passes;
    for (std::size_t i = 0; i < ranges.size() && others_passed; ++i)
        if (!failed[i] && !placed[i])
            ed.test_badges.push_back(TestAnnotation{"", editor::CharSpan::from_raw(ranges[i].first, ranges[i].second), false});
    push(d, scope, TranscriptEntry{TranscriptEntry::TestSummary{report}});
    scope.tools.state_of(d).test_report = std::move(report);
}

void apply_pause(RunEventScope& scope, std::size_t index, PausedState state) {
    Document& d = *scope.documents[index];
    std::optional<std::size_t> target;
    if (srcloc_in_document(d, state.srcloc)) {
        target = index;
    } else if (state.srcloc.path) {
        for (std::size_t i = 0; i < scope.documents.size(); ++i) {
            const Document& o = *scope.documents[i];
            if (o.file_path && same_path(o.file_path->string(), *state.srcloc.path)) {
                target = i;
                break;
            }
        }
    }
    // A file shown without some of its boxes has other places than its text.
    if (target && scope.documents[*target]->boxes_hidden) target.reset();
    if (target && state.srcloc.pos) {
        Document& shown = *scope.documents[*target];
        editor_view::Editor& ed = shown.definitions;
        // The place is in the text the run read, of this file or of another
        // tab; an edit since may have moved or touched it.
        const auto at = location_range(*state.srcloc.pos, state.srcloc.span, std::numeric_limits<std::uint64_t>::max());
        const std::optional<editor::CharSpan> now =
            follow_run_place(run_origin(d, scope.tools.state_of(d)), shown, editor::CharSpan::from_raw(at.first, at.second));
        if (now) {
            auto [p, end] = clamp_range(now->start.value, now->end.value, ed.buffer.len_chars().value);
            Mark mark = make_mark(p, end, MarkKind::PausePos);
            mark.owner = d.doc_id;
            ed.marked_ranges.push_back(mark);
            ed.select_range(p, p);
            scope.active_document = *target;
        }
    }
    scope.tools.state_of(d).paused = std::move(state);
    show(scope, PanelKind::Debugger);
}

void tell_ended(RunEventScope& scope, Document& d, const Ev::Terminated& t);

void apply_terminated(RunEventScope& scope, Document& d, const Ev::Terminated& t) {
    RacketDocState& doc_tools = scope.tools.state_of(d);
    tell_ended(scope, d, t);
    drop_queued_evals(doc_tools, scope.textures);
}

void tell_ended(RunEventScope& scope, Document& d, const Ev::Terminated& t) {
    RacketDocState& doc_tools = scope.tools.state_of(d);
    remove_pause_marks(scope.documents, d.doc_id);
    doc_tools.run_session.reset();
    doc_tools.running = false;
    doc_tools.input_wanted = false;
    doc_tools.paused.reset();
    doc_tools.memory_mb.reset();
    doc_tools.memory_limit_pause.reset();
    const std::string tail = stderr_tail(t.stderr);
    const bool blank = tail.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
    if (t.signal > 0) {
        const char* name = ::strsignal(t.signal);
        std::string text = "The program was stopped by signal " + std::to_string(t.signal);
        if (name) text += std::string(" (") + name + ")";
        text += '.';
        if (!blank) text += "\n" + tail;
        push(d, scope, TranscriptEntry::notice(std::move(text)));
        return;
    }
    if (!blank) {
        push(d, scope, TranscriptEntry::notice("The program has ended.\n" + tail));
        return;
    }
    if (!doc_tools.transcript.empty()) {
        const auto* n = std::get_if<TranscriptEntry::Notice>(&doc_tools.transcript.back().entry);
        if (n && n->text.starts_with("Program exited")) return;
    }
    push(d, scope, TranscriptEntry::notice("The program has ended."));
}

// Queued evaluations go one per ready. One typed during this run was echoed
// when typed; one whose echo a fresh run's cleared transcript lost is echoed
// as it is sent, after what the program printed.
void apply_ready(Document& d, RunEventScope& scope) {
    RacketDocState& doc_tools = scope.tools.state_of(d);
    doc_tools.running = false;
    doc_tools.awaiting_ready = false;
    doc_tools.input_wanted = false;
    doc_tools.paused.reset();
    // Ready after a Break that came while paused for memory: the card's question is moot.
    doc_tools.memory_limit_pause.reset();
    if (!doc_tools.run_session || doc_tools.queued_evals.empty()) return;
    std::string text = std::move(doc_tools.queued_evals.front());
    doc_tools.queued_evals.erase(doc_tools.queued_evals.begin());
    if (doc_tools.queued_unshown > 0) {
        --doc_tools.queued_unshown;
        push(d, scope, TranscriptEntry{TranscriptEntry::Input{interaction_echo(text)}});
    }
    RunSession& s = *doc_tools.run_session;
    const std::uint64_t id = s.next_eval_id;
    s.next_eval_id = sat_add(s.next_eval_id, 1);
    if (!write_runner_request(s.backend, RunnerCommand{RunnerCommand::Eval{id, std::move(text)}})) s.stdin_broken = true;
    doc_tools.running = true;
}

void apply_one(RunEventScope& scope, std::size_t index, RunEvent ev) {
    if (const char* trace = std::getenv("VANDREL_TRACE"); trace) {
        const std::string line = "run event: " + ev.fmt_debug() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (std::holds_alternative<PausedState>(ev.event) || std::holds_alternative<Ev::Resumed>(ev.event) ||
        std::holds_alternative<Ev::Ready>(ev.event) || std::holds_alternative<Ev::Terminated>(ev.event)) {
        remove_pause_marks(scope.documents, scope.documents[index]->doc_id);
    }
    Document& d = *scope.documents[index];
    RacketDocState& doc_tools = scope.tools.state_of(d);
    editor_view::Editor& ed = d.definitions;
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Ev::Started>) {
                if (!scope.racket_version) scope.racket_version = e.racket_version;
                if (doc_tools.run_session) doc_tools.run_session->started = true;
            } else if constexpr (std::is_same_v<T, Ev::Output>) {
                if (e.image && scope.textures) {
                    if (auto image = result_image(scope, d, *e.image, 0))
                        push(d, scope, TranscriptEntry{TranscriptEntry::Rich{{ValuePart{std::move(*image)}}}});
                }
                if (!e.text.empty()) push(d, scope, TranscriptEntry::output(std::move(e.text), e.stream));
            } else if constexpr (std::is_same_v<T, Ev::Value>) {
                std::vector<ValuePart> parts;
                std::uint64_t added = 0;  // pixels of this value's pictures so far
                for (std::size_t i = 0; i < e.segments.size(); ++i) {
                    if (auto* text = std::get_if<Segment::Text>(&e.segments[i].form)) {
                        parts.push_back(ValuePart{ValuePart::Text{text->text}});
                    } else if (scope.textures) {
                        const auto& image = std::get<ImageData>(e.segments[i].form);
                        if (auto made = result_image(scope, d, image, added)) {
                            added += made->pixels;
                            parts.push_back(ValuePart{std::move(*made)});
                        }
                    }
                }
                if (parts.empty()) parts.push_back(ValuePart{ValuePart::Text{e.text}});
                push(d, scope, TranscriptEntry{TranscriptEntry::Rich{std::move(parts)}});
            } else if constexpr (std::is_same_v<T, ErrorReport>) {
                const auto loc = error_location(d, doc_tools, e);
                const auto place = loc ? run_text_place(d, doc_tools, *loc->pos,
                                                        location_range(*loc->pos, loc->span,
                                                                       std::numeric_limits<std::uint64_t>::max()).second)
                                       : std::nullopt;
                if (place) {
                    auto [p, end] = *place;
                    ed.marked_ranges.push_back(make_mark(p, end, MarkKind::RunError));
                    ed.problems.push_back(editor::Problem{std::nullopt, e.message, editor::CharSpan::from_raw(p, end), editor::Severity::Error,
                                                          editor::ProblemOrigin::Run});
                    ed.select_range(p, p);
                    if (e.kind == ErrorKind::Read || e.kind == ErrorKind::Syntax)
                        doc_tools.run_text_error = RacketDocState::RunTextError{e.message, doc_tools.run_version};
                }
                const bool before_ready = doc_tools.awaiting_ready;
                push(d, scope, TranscriptEntry{TranscriptEntry::Error{std::move(e), before_ready}});
            } else if constexpr (std::is_same_v<T, TestReport>) {
                apply_tests(d, scope, std::move(e));
            } else if constexpr (std::is_same_v<T, Ev::Coverage>) {
                remove_marks(ed, MarkKind::Uncovered);
                const std::size_t count = e.uncovered.size();
                // A file run with boxes the text lacks: its places are not the text's.
                if (!d.boxes_hidden)
                    for (auto [pos, n] : e.uncovered)
                        if (auto place = run_text_place(d, doc_tools, pos, sat_add(pos, n)))
                            ed.marked_ranges.push_back(make_mark(place->first, place->second, MarkKind::Uncovered));
                const std::string shown = d.boxes_hidden ? "." : " (highlighted).";
                std::string text = count == 0   ? "All expressions were covered by tests."
                                   : count == 1 ? "1 expression was not covered" + shown
                                                : std::to_string(count) + " expressions were not covered" + shown;
                push(d, scope, TranscriptEntry::notice(std::move(text)));
            } else if constexpr (std::is_same_v<T, ProfileReport>) {
                // Places in a file shown without some of its boxes are not places in its text.
                if (d.boxes_hidden)
                    for (ProfileNode& node : e.nodes)
                        if (node.srcloc && srcloc_in_document(d, *node.srcloc)) node.srcloc.reset();
                doc_tools.profile = std::move(e);
                show(scope, PanelKind::Profiler);
            } else if constexpr (std::is_same_v<T, PausedState>) {
                apply_pause(scope, index, std::move(e));
            } else if constexpr (std::is_same_v<T, Ev::Resumed>) {
                doc_tools.paused.reset();
            } else if constexpr (std::is_same_v<T, Ev::InputWanted>) {
                doc_tools.input_wanted = true;
                // The keyboard is never taken from where the user is typing:
                // after a key typed since the program was started the prompt
                // takes it only when nothing holds it.
                if (scope.typed_at > doc_tools.started_at) d.interactions_input.focus_offer = true;
                else d.interactions_input.focus_request = true;
            } else if constexpr (std::is_same_v<T, Ev::Completions>) {
                // answered to the Interactions input's own requests elsewhere
            } else if constexpr (std::is_same_v<T, Ev::Ready>) {
                apply_ready(d, scope);
            } else if constexpr (std::is_same_v<T, Ev::Memory>) {
                if (!doc_tools.memory_limit_pause) doc_tools.memory_mb = e.mb;
            } else if constexpr (std::is_same_v<T, Ev::MemoryLimit>) {
                doc_tools.memory_mb = e.mb;
                doc_tools.memory_limit_pause = std::pair{e.mb, e.limit};
                doc_tools.transcript_dirty = true;
                show(scope, PanelKind::Interactions);
            } else if constexpr (std::is_same_v<T, Ev::Exit>) {
                push(d, scope, TranscriptEntry::notice("Program exited with code " + std::to_string(e.code) + "."));
                doc_tools.running = false;
            } else if constexpr (std::is_same_v<T, Ev::Log>) {
                if (doc_tools.log.size() < kLogLimit) doc_tools.log.push_back(LogEntry{e.level, e.topic, e.message});
            } else if constexpr (std::is_same_v<T, Ev::VizStart> || std::is_same_v<T, VizStep> ||
                                 std::is_same_v<T, Ev::VizEnd>) {
                if (scope.visualizers) apply_viz_event(scope.visualizers->of(d.doc_id), ed, ev.event);
            } else if constexpr (std::is_same_v<T, Ev::Terminated>) {
                apply_terminated(scope, d, e);
            }
        },
        ev.event);
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> test_form_ranges(editor::Buffer& buffer) {
    buffer.refresh_tokens();
    auto outline = buffer.outline();
    const auto& tokens = *buffer.tokens;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    if (!outline) return out;
    for (const editor::OutlineItem& item : *outline) {
        if (item.kind != editor::kOutlineTest) continue;
        auto pair = editor::bracket_pair_at(tokens, tokens.size(), item.start);
        if (pair) out.emplace_back(tokens[pair->first].start.value, tokens[pair->second].end.value);
        else out.emplace_back(item.start, item.start + 1);
    }
    return out;
}

std::string test_failure_text(std::string_view message) {
    std::string norm;
    std::size_t i = 0;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < message.size()) {
        while (i < message.size() && is_space(message[i])) ++i;
        const std::size_t start = i;
        while (i < message.size() && !is_space(message[i])) ++i;
        if (i > start) {
            if (!norm.empty()) norm += ' ';
            norm.append(message.substr(start, i - start));
        }
    }
    if (auto g = match_groups("^Actual value (.+?) differs from (.+?), the expected value\\.?$", norm))
        return "got " + (*g)[0] + ", expected " + (*g)[1];
    if (auto g = match_groups("^Actual value (.+?) is not within (.+?) of expected value (.+?)\\.?$", norm))
        return "got " + (*g)[0] + ", expected " + (*g)[2] + " ± " + (*g)[1];
    if (utf8_char_count(norm) > 70) return std::string(norm.substr(0, utf8_byte_of_char(norm, CharPos{69}).value)) + "…";
    return norm;
}

std::string stderr_tail(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    const std::size_t from = lines.size() > 6 ? lines.size() - 6 : 0;
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out.append(lines[i]);
    }
    return out;
}

void apply_run_event_list(RunEventScope& scope, std::size_t index, std::vector<RunEvent> events) {
    const std::uint64_t id = scope.documents[index]->doc_id;
    for (RunEvent& ev : events) {
        // An event may not remove documents, but look the document up again all the same.
        std::size_t i = 0;
        while (i < scope.documents.size() && scope.documents[i]->doc_id != id) ++i;
        if (i == scope.documents.size()) return;
        apply_one(scope, i, std::move(ev));
    }
}

void apply_run_events(RunEventScope& scope, std::size_t index) {
    if (index >= scope.documents.size()) return;
    Document& d = *scope.documents[index];
    if (!scope.tools.state_of(d).run_session) return;
    apply_run_event_list(scope, index, drain_run_events(*scope.tools.state_of(d).run_session));
}

void handle_run_events(Workbench& wb, RacketTools& tools, std::size_t index, gui::Context& ctx) {
    std::vector<std::string> refusals;
    RunEventScope scope{wb.docs.documents, wb.docs.active_document, tools, wb.racket.racket_version, &wb.layout,
                        ctx.has_textures() ? &ctx.textures() : nullptr, &refusals, tools.visualizers,
                        ctx.last_typed()};
    apply_run_events(scope, index);
    for (std::string& refused : refusals) ctx.report_refusal(std::move(refused));
    // A runner reads its requests on a thread of its own even while the
    // program computes; one that leaves them unread this long is stopped
    // (SIGSTOP, or stuck with every thread held), and is ended so that its
    // session ends like any other instead of showing "Running…" for good.
    if (index >= wb.docs.documents.size()) return;
    if (auto& session = tools.state_of(*wb.docs.documents[index]).run_session) {
        const auto stalled = session->backend.stalled_for();
        if (stalled >= kRunnerStallLimit) session->backend.give_up();
        else if (stalled.count() > 0) ctx.request_repaint_after(1.0);
    }
}

}  // namespace vandrel
