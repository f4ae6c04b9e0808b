// The per-frame poll without a real Racket: the automatic check's schedule,
// what a Check Syntax result does to the editor, and the stepper's events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "workbench/commands.h"
#include "platform/png.h"
#include "../racket/fake_backends.h"
#include "racket_ui/poll.h"
#include "racket_ui/run_events.h"
#include "racket_ui/server_requests.h"
#include "racket_ui/state.h"
#include "support/app_frames.h"
#include "support/scoped_env.h"
#include "support/char_spans.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;
constexpr auto kError = editor::Severity::Error;
constexpr auto kCheck = editor::ProblemOrigin::CheckSyntax;

class Poll : public test::AppFrames {
protected:
    Document& open(std::string_view text) {
        app_ = make({file("a.rkt", text)});
        Document* doc = app_->active_document();
        EXPECT_TRUE(doc);
        return *doc;
    }
    std::unique_ptr<App> app_;
};

TEST(PollText, LocationPrefixIsDropped) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a.rkt:3:4: x: unbound identifier", "x: unbound identifier"},
        {"/tmp/a b.rkt:10:0: bad", "bad"},
        {"a: b", "a: b"},
        {"a.rkt:3:: x", "a.rkt:3:: x"},
        {"a.rkt:x:4: y", "a.rkt:x:4: y"},
        {":3:4: y", ":3:4: y"},
        {"no separator", "no separator"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(strip_location_prefix(in), out) << in;
}

TEST_F(Poll, EditsDelayTheAutomaticCheckUntilTheyStop) {
    Document& doc = open("#lang racket\n");
    frame(*app_, 0.0);
    double t = 0.0;
    for (int i = 0; i < 15; ++i) {
        t += 0.2;
        doc.definitions.buffer.insert_at_selections("x", editor::EditKind::Typing);
        frame(*app_, t);
        ASSERT_TRUE(doc_state(*app_, doc).check_pending) << t;
        EXPECT_DOUBLE_EQ(doc_state(*app_, doc).check_due, t + kCheckDelay);
    }
    frame(*app_, t + 0.44);
    EXPECT_TRUE(doc_state(*app_, doc).check_pending);
    frame(*app_, t + 0.45);
    EXPECT_FALSE(doc_state(*app_, doc).check_pending);
    // No language server: nothing is in flight.
    EXPECT_FALSE(doc_state(*app_, doc).check_in_flight);
    EXPECT_TRUE(app_->racket_tools().pending_requests.empty());
}

TEST_F(Poll, TurningOnlineCheckingOnWaitsForTheNextEdit) {
    app_ = make({file("a.rkt", "#lang racket\n")});
    app_->settings.online_check_syntax = false;
    Document& doc = *app_->active_document();
    doc.definitions.buffer.insert_at_selections("x", editor::EditKind::Typing);
    frame(*app_, 1.0);
    EXPECT_FALSE(doc_state(*app_, doc).check_pending);
    app_->settings.online_check_syntax = true;
    frame(*app_, 2.0);
    EXPECT_FALSE(doc_state(*app_, doc).check_pending);
    doc.definitions.buffer.insert_at_selections("y", editor::EditKind::Typing);
    frame(*app_, 3.0);
    EXPECT_TRUE(doc_state(*app_, doc).check_pending);
}

// A run's read or syntax error judges the whole text it read: an edit far
// from where it points (here, after the end) can mend it, so once the text
// changes it goes with its mark. A run-time error stays until an edit
// reaches it.
TEST_F(Poll, RunErrorsAboutTheWholeTextGoWithAnyEdit) {
    struct Case {
        ErrorKind kind;
        bool edit;
        bool kept;
    };
    const Case cases[] = {
        {ErrorKind::Read, false, true},
        {ErrorKind::Read, true, false},
        {ErrorKind::Syntax, true, false},
        {ErrorKind::Runtime, true, true},
    };
    for (const Case& c : cases) {
        Document& doc = open("#lang racket\n(define (g x)\n  ; (+ x 1))\n");
        frame(*app_, 0.0);
        RacketDocState& state = doc_state(*app_, doc);
        state.run_version = doc.definitions.buffer.version;  // as a run of this text sets it
        state.awaiting_ready = true;
        Srcloc at;
        at.path = doc.file_path->string();
        at.pos = 13;
        at.span = 1;
        RunEventScope scope{app_->docs.documents, app_->docs.active_document, app_->racket_tools(),
                            app_->racket.racket_version};
        apply_run_event_list(scope, 0, {RunEvent{ErrorReport{"read-syntax: expected a `)`", c.kind, {at}, {}}}});
        frame(*app_, 1.0);
        editor_view::Editor& ed = doc.definitions;
        if (c.edit) ed.buffer.apply_edits({editor::Edit{")", ed.buffer.end_pos(), ed.buffer.end_pos()}}, std::nullopt,
                                          editor::EditKind::Typing);
        frame(*app_, 2.0);
        const auto problems = std::ranges::count_if(ed.problems, [](const editor::Problem& p) {
            return p.origin == editor::ProblemOrigin::Run && p.range == cspan(13, 14);
        });
        const auto marks = std::ranges::count_if(ed.marked_ranges, [](const Mark& m) { return m.kind == MarkKind::RunError; });
        EXPECT_EQ(problems, c.kept ? 1 : 0) << debug_name(c.kind) << (c.edit ? " edited" : "");
        EXPECT_EQ(marks, c.kept ? 1 : 0) << debug_name(c.kind) << (c.edit ? " edited" : "");
    }
}

CheckSyntaxResult sample_result() {
    CheckSyntaxResult r;
    r.arrows = {{{0, 1}, {5, 6}, ArrowKind::Imported, true}, {{2, 3}, {7, 8}, ArrowKind::Lexical, false}};
    r.tooltips = {{1, 2, "tip"}};
    r.colors = {{3, 4, "unused-identifier"}, {4, 5, "lexically-bound"}};
    r.docs = {{6, 7, "car", "/doc/a b.html", "(def car)"}, {8, 9, "x", std::nullopt, std::nullopt}};
    return r;
}

TEST_F(Poll, CheckSyntaxResultReplacesItsOwnProblemsOnly) {
    Document& doc = open("#lang racket\n(foo)\n(bar)\n");
    editor_view::Editor& ed = doc.definitions;
    ed.problems = {{std::nullopt, "run 1", cspan(0, 1), editor::Severity::Error, editor::ProblemOrigin::Run},
                   {5.0, "x: unbound identifier", cspan(14, 17), editor::Severity::Error, editor::ProblemOrigin::CheckSyntax},
                   {std::nullopt, "run 2", cspan(2, 3), editor::Severity::Error, editor::ProblemOrigin::Run},
                   {std::nullopt, "old check", cspan(1, 2), editor::Severity::Warning, editor::ProblemOrigin::CheckSyntax}};
    ed.edit_pos = 3;
    CheckSyntaxResult r = sample_result();
    Srcloc here;
    here.pos = 14;
    here.span = 3;
    Srcloc empty_span;
    empty_span.pos = 20;
    Srcloc elsewhere;
    elsewhere.path = "/somewhere/else.rkt";
    elsewhere.pos = 2;
    r.errors = {{"a.rkt:2:1: x: unbound identifier", {here, empty_span, elsewhere}}};
    r.unused_requires = {{13, 15}};
    test::ScopedEnv trace("VANDREL_TRACE", "1");
    testing::internal::CaptureStderr();
    const std::uint64_t v = doc.definitions.buffer.version;
    const editor::Selection asked_at = doc.definitions.buffer.primary_selection();
    apply_check_syntax(*app_, app_->racket_tools(), doc, {doc.doc_id, v, true, {{v, asked_at.anchor.value, asked_at.head.value}}},
                       r, 10.0);
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(ed.check_overlay);
    ASSERT_EQ(ed.check_overlay->arrows.size(), 1u);
    EXPECT_EQ(ed.check_overlay->arrows[0].kind, editor::BindingArrow::Kind::Imported);
    ASSERT_EQ(ed.check_overlay->unused.size(), 1u);
    EXPECT_EQ(ed.check_overlay->unused[0].range, cspan(3, 4));
    ASSERT_EQ(ed.check_overlay->doc_links.size(), 1u);
    EXPECT_EQ(ed.check_overlay->doc_links[0].data.rfind("file:///doc/a%20b.html#", 0), 0u);
    ASSERT_EQ(ed.check_overlay->tooltips.size(), 1u);

    ASSERT_EQ(ed.problems.size(), 5u);
    EXPECT_EQ(ed.problems[0].message, "run 1");
    EXPECT_EQ(ed.problems[1].message, "run 2");
    EXPECT_EQ(ed.problems[2], (editor::Problem{5.0, "x: unbound identifier", cspan(14, 17), kError, kCheck}));
    EXPECT_EQ(ed.problems[3], (editor::Problem{std::nullopt, "x: unbound identifier", cspan(20, 21), kError, kCheck}));
    EXPECT_EQ(ed.problems[4], (editor::Problem{std::nullopt, "Unused require", cspan(13, 15), editor::Severity::Warning, kCheck}));
    EXPECT_FALSE(ed.edit_pos);
    EXPECT_EQ(ed.buffer.selection_set().selections.front().anchor.value, 14u);
    EXPECT_EQ(ed.buffer.selection_set().selections.front().head.value, 17u);
    EXPECT_TRUE(app_->toasts.toasts.empty());
    EXPECT_NE(err.find("diagnostic Error line 2: x: unbound identifier\n"), std::string::npos) << err;
    EXPECT_NE(err.find("diagnostic Warning line 2: Unused require\n"), std::string::npos) << err;
    EXPECT_EQ(doc_state(*app_, doc).checked_version, doc.definitions.buffer.version);
    EXPECT_TRUE(doc_state(*app_, doc).check_syntax);
}

// The result of a check the user asked for selects its first error only
// while the text and the selection are as they were when asked; otherwise it
// shows its problems and moves nothing.
TEST_F(Poll, AnExplicitResultMovesTheSelectionOnlyIfTheUserHasNotTypedOrMoved) {
    Document& doc = open("#lang racket\n(foo)\n;; end\n");
    editor_view::Editor& ed = doc.definitions;
    Srcloc here;
    here.pos = 14;
    here.span = 3;
    CheckSyntaxResult r;
    r.errors = {{"foo: unbound identifier", {here}}};
    using Asked = PendingRequest::CheckSyntax::Asked;
    struct Case {
        const char* name;
        std::optional<Asked> asked;  // relative to the caret at 20, version v
        bool moves;
    };
    const std::uint64_t v = ed.buffer.version;
    const Case cases[] = {
        {"nothing changed since asking", Asked{v, 20, 20}, true},
        {"typed since asking", Asked{v - 1, 20, 20}, false},
        {"moved the caret since asking", Asked{v, 19, 19}, false},
        {"selected since asking", Asked{v, 19, 20}, false},
        {"no record of the asking", std::nullopt, false},
    };
    for (const Case& c : cases) {
        ed.select_range(20, 20);
        ed.problems.clear();
        ed.edit_pos = 15;
        apply_check_syntax(*app_, app_->racket_tools(), doc, {doc.doc_id, v, true, c.asked}, r, 10.0);
        const editor::Selection s = ed.buffer.primary_selection();
        using Span = std::pair<std::uint64_t, std::uint64_t>;
        const Span want = c.moves ? Span{14, 17} : Span{20, 20};
        EXPECT_EQ(Span(s.anchor.value, s.head.value), want) << c.name;
        // The problem shows either way.
        ASSERT_EQ(ed.problems.size(), 1u) << c.name;
        EXPECT_EQ(ed.problems[0].range, cspan(14, 17)) << c.name;
        EXPECT_FALSE(ed.edit_pos) << c.name;
    }
}

// An explicit check replaced by a newer one before it answered hands the
// newer one the moment the user asked, not the moment it was replaced.
TEST_F(Poll, ACheckThatReplacesAnExplicitOneKeepsWhenItWasAskedFor) {
    test::FakeBackendFolder backends;
    test::write_all(backends.dir.path / "server.rkt", "cat > /dev/null\n");
    Document& doc = open("#lang racket\n(foo)\n;; end\n");
    RacketTools& tools = app_->racket_tools();
    app_->racket.racket_started = true;
    auto server = LanguageServer::create(backends.env);
    ASSERT_TRUE(server);
    app_->racket.language_server.emplace(std::move(*server));
    editor_view::Editor& ed = doc.definitions;
    ed.select_range(20, 20);
    const std::uint64_t asked_version = ed.buffer.version;
    const auto pending_check = [&](std::uint64_t id) {
        return std::get<PendingRequest::CheckSyntax>(tools.pending_requests.at(id).value);
    };
    const SentRequest first = start_check_syntax(*app_, tools, 0, true);
    ASSERT_TRUE(first.sent);
    ed.buffer.insert_at_selections(";", editor::EditKind::Typing);
    const SentRequest second = start_check_syntax(*app_, tools, 0, false);
    ASSERT_TRUE(second.sent);
    const PendingRequest::CheckSyntax check = pending_check(second.id);
    EXPECT_TRUE(check.explicit_request);
    EXPECT_EQ(check.version, ed.buffer.version);
    ASSERT_TRUE(check.asked);
    EXPECT_EQ(check.asked->version, asked_version);
    EXPECT_EQ(check.asked->anchor, 20u);
    EXPECT_EQ(check.asked->head, 20u);
    // Asking again starts from now.
    const SentRequest third = start_check_syntax(*app_, tools, 0, true);
    ASSERT_TRUE(third.sent);
    ASSERT_TRUE(pending_check(third.id).asked);
    EXPECT_EQ(pending_check(third.id).asked->version, ed.buffer.version);
    EXPECT_EQ(pending_check(third.id).asked->anchor, 21u);
}

TEST_F(Poll, ExplicitCheckToasts) {
    Document& doc = open("#lang racket\n(foo)\n");
    struct Case {
        std::vector<SyntaxError> errors;
        std::vector<PosPair> unused;
        std::vector<std::pair<std::string, ToastKind>> toasts;
        double expires;
    };
    // An error in a required module names the file and place to look at,
    // as Racket does; a place with only a file names the file.
    Srcloc other;
    other.path = "/x/required.rkt";
    other.pos = 1;
    Srcloc placed = other;
    placed.line = 3;
    placed.col = 24;
    const Case cases[] = {
        {{}, {{1, 2}}, {{"Check Syntax: no errors", ToastKind::Success}}, 10.0 + kToastSeconds},
        {{{"no place", {}}}, {}, {{"no place", ToastKind::Failure}}, 16.0},
        {{{"in a required module", {other}}}, {}, {{"required.rkt: in a required module", ToastKind::Failure}}, 16.0},
        {{{"/x/required.rkt:3:24: x: unbound identifier", {other, placed}}}, {},
         {{"required.rkt:3:24: x: unbound identifier", ToastKind::Failure}}, 16.0},
    };
    app_->toasts.now = [] { return 10.0; };
    for (const Case& c : cases) {
        app_->toasts.toasts.clear();
        CheckSyntaxResult r;
        r.errors = c.errors;
        r.unused_requires = c.unused;
        apply_check_syntax(*app_, app_->racket_tools(), doc, {doc.doc_id, 0, true}, r, 10.0);
        ASSERT_EQ(app_->toasts.toasts.size(), c.toasts.size());
        EXPECT_EQ(app_->toasts.toasts[0].text, c.toasts[0].first);
        EXPECT_EQ(app_->toasts.toasts[0].kind, c.toasts[0].second);
        EXPECT_DOUBLE_EQ(app_->toasts.toasts[0].expires, c.expires);
        // The same results of an automatic check raise nothing.
        app_->toasts.toasts.clear();
        apply_check_syntax(*app_, app_->racket_tools(), doc, {doc.doc_id, 0, false}, r, 10.0);
        EXPECT_TRUE(app_->toasts.toasts.empty());
    }
}

std::string png_base64(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
    bytes.resize(40, 0);
    return base64_encode(bytes);
}

TEST(PollStepper, EventsAndImageTables) {
    StepperSession s;
    StepperEvent::Step step;
    step.images = {{"983040", png_base64(2, 3)}, {"abc", png_base64(2, 3)}, {"983041", png_base64(65535, 65535)}};
    apply_stepper_event(s, StepperEvent{step});
    ASSERT_EQ(s.images.size(), 1u);
    ASSERT_EQ(s.images[0]->size(), 1u);
    EXPECT_EQ(s.images[0]->at(0xF0000).height, 3u);
    // A file's images go through the same check.
    editor::ImageMap table;
    replace_images_from_payload(table, step.images);
    EXPECT_EQ(table.size(), 1u);
    StepperEvent::StepError serr;
    serr.message = "bad";
    apply_stepper_event(s, StepperEvent{serr});
    EXPECT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.images.size(), 2u);
    apply_stepper_event(s, StepperEvent{StepperEvent::Paused{2}});
    EXPECT_TRUE(s.paused);
    apply_stepper_event(s, StepperEvent{StepperEvent::Error{"oops"}});
    EXPECT_EQ(s.error, "oops");
    apply_stepper_event(s, StepperEvent{StepperEvent::Terminated{"later lines"}});
    EXPECT_EQ(s.error, "oops");
    EXPECT_TRUE(s.finished);

    for (auto [tail, expected] : {std::pair{"  \n\t", "The stepper stopped."}, {"line 1\nline 2", "line 1\nline 2"}}) {
        StepperSession fresh;
        apply_stepper_event(fresh, StepperEvent{StepperEvent::Terminated{tail}});
        EXPECT_EQ(fresh.error, expected);
        EXPECT_TRUE(fresh.finished);
    }
    StepperSession done;
    apply_stepper_event(done, StepperEvent{StepperEvent::Finished{0}});
    apply_stepper_event(done, StepperEvent{StepperEvent::Terminated{"x"}});
    EXPECT_FALSE(done.error);
}

TEST_F(Poll, StepHighlightMarksAndScrollsOnlyWhenOutOfView) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "(line)\n";
    Document& doc = open(text);
    editor_view::Editor& ed = doc.definitions;
    ed.row_height = 20;
    ed.rect.min = {0, 0};
    ed.rect.max = {400, 200};  // 10 rows
    auto run = [&](std::uint64_t pos, std::uint64_t span, float scroll) {
        doc_state(*app_, doc).stepper.emplace();
        doc_state(*app_, doc).stepper->version = ed.buffer.version;
        StepperEvent::Step step;
        step.before_src = SrcSpan{pos, span};
        doc_state(*app_, doc).stepper->steps.push_back(step);
        ed.scroll.y = scroll;
        ed.marked_ranges = {make_mark(0, 1, MarkKind::StepperExpr), make_mark(0, 1, MarkKind::RunError)};
        highlight_step(doc, *doc_state(*app_, doc).stepper);
        EXPECT_TRUE(doc_state(*app_, doc).stepper->highlighted);
    };
    run(7 * 8, 3, 0);
    EXPECT_EQ(ed.scroll.y, 0);
    ASSERT_EQ(ed.marked_ranges.size(), 2u);
    EXPECT_EQ(ed.marked_ranges[1], make_mark(56, 59, MarkKind::StepperExpr));
    run(7 * 9, 3, 0);
    EXPECT_FLOAT_EQ(ed.scroll.y, 20 * 9 - 0.35f * 200);
    run(7 * 30, 3, 400);
    EXPECT_FLOAT_EQ(ed.scroll.y, 20 * 30 - 70);
    run(7 * 2, 1, 400);
    EXPECT_EQ(ed.scroll.y, 0);
    run(100000, 5, 0);
    EXPECT_EQ(ed.marked_ranges[1], make_mark(700, 700, MarkKind::StepperExpr));
    // A span that would wrap past the largest position reaches the end.
    run(10, std::numeric_limits<std::uint64_t>::max(), 0);
    EXPECT_EQ(ed.marked_ranges[1], make_mark(10, 700, MarkKind::StepperExpr));
}

// The steps' places are in the text stepped: a line typed above moves the
// highlight with the code, an edit of the stepped code leaves it unmarked,
// and Undo back to the text stepped puts each step on its own code again.
TEST_F(Poll, StepHighlightFollowsTheTextStepped) {
    Document& doc = open("(define (f x) x)\n(f 1)\n");  // (f 1) at 17..22
    editor_view::Editor& ed = doc.definitions;
    ed.remap_decorations();
    StepperSession& session = doc_state(*app_, doc).stepper.emplace();
    session.version = ed.buffer.version;
    session.text = ed.buffer.text();
    for (SrcSpan src : {SrcSpan{17, 5}, SrcSpan{20, 1}}) {
        StepperEvent::Step step;
        step.before_src = src;
        session.steps.push_back(step);
    }
    auto marked = [&] {
        std::vector<std::string> texts;
        for (const Mark& m : ed.marked_ranges)
            if (m.kind == MarkKind::StepperExpr) texts.push_back(ed.buffer.slice(m.range.start, m.range.end));
        return texts;
    };
    ed.buffer.set_text(";; typed\n(define (f x) x)\n(f 1)\n");
    highlight_step(doc, session);
    EXPECT_EQ(marked(), std::vector<std::string>{"(f 1)"});
    session.index = 1;
    highlight_step(doc, session);
    EXPECT_EQ(marked(), std::vector<std::string>{"1"});

    ed.buffer.set_text(";; typed\n(define (f x) x)\n(f 22)\n");
    highlight_step(doc, session);
    EXPECT_TRUE(marked().empty());
    ASSERT_TRUE(ed.buffer.undo());
    highlight_step(doc, session);
    EXPECT_TRUE(marked().empty()) << "the code was edited on the way";
    ASSERT_TRUE(ed.buffer.undo());  // the text stepped again
    highlight_step(doc, session);
    EXPECT_EQ(marked(), std::vector<std::string>{"1"});
    session.index = 0;
    highlight_step(doc, session);
    EXPECT_EQ(marked(), std::vector<std::string>{"(f 1)"});
}

// A place whose end would wrap past the largest position ends there instead.
TEST_F(Poll, CheckSyntaxPlacesNearTheLargestPositionDoNotWrap) {
    Document& doc = open("#lang racket\n(foo)\n");
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::pair<std::uint64_t, std::uint64_t> places[] = {{kMax, 1}, {kMax - 1, 5}, {14, kMax}};
    for (auto [pos, span] : places) {
        Srcloc loc;
        loc.pos = pos;
        loc.span = span;
        CheckSyntaxResult r;
        r.errors = {{"x: unbound identifier", {loc}}};
        apply_check_syntax(*app_, app_->racket_tools(), doc, {doc.doc_id, 0, false}, r, 10.0);
        ASSERT_EQ(doc.definitions.problems.size(), 1u) << pos << " " << span;
        EXPECT_EQ(doc.definitions.problems[0].range, cspan(pos, kMax)) << pos << " " << span;
    }
}

TEST_F(Poll, RepliesByWhatTheyWereFor) {
    Document& doc = open("#lang racket\n(map f l)\n");
    App& app = *app_;
    const auto fail = [](std::string text) { return ServerResult(std::unexpected(std::move(text))); };
    const auto stderr_of = [&](const std::function<void()>& act) {
        testing::internal::CaptureStderr();
        act();
        return testing::internal::GetCapturedStderr();
    };
    using P = PendingRequest;

    // Failures: "cancelled" is silent, others printed; an explicit check's becomes a toast.
    EXPECT_EQ(stderr_of([&] { apply_server_reply(app, app.racket_tools(), P{P::CheckSyntax{doc.doc_id, 0, false}}, fail("cancelled"), 0); }), "");
    EXPECT_EQ(stderr_of([&] { apply_server_reply(app, app.racket_tools(), P{P::CheckSyntax{doc.doc_id, 0, false}}, fail("boom"), 0); }),
              "vandrel: backend: boom\n");
    apply_server_reply(app, app.racket_tools(), P{P::CheckSyntax{doc.doc_id, 0, true}}, fail("boom"), 0);
    ASSERT_EQ(app.toasts.toasts.size(), 1u);
    EXPECT_EQ(app.toasts.toasts[0].text, "Check Syntax failed: boom");

    // A stale result (the buffer moved on) is dropped and the request stays in flight.
    doc_state(app, doc).check_in_flight = 9;
    apply_server_reply(app, app.racket_tools(), P{P::CheckSyntax{doc.doc_id, doc.definitions.buffer.version + 1, false}},
                       ServerReply{ServerReply::CheckSyntax{}}, 0);
    EXPECT_EQ(doc_state(app, doc).check_in_flight, 9u);
    EXPECT_FALSE(doc_state(app, doc).check_syntax);
    // For a closed document nothing changes.
    apply_server_reply(app, app.racket_tools(), P{P::CheckSyntax{9999, 0, false}}, ServerReply{ServerReply::CheckSyntax{}}, 0);
    EXPECT_EQ(doc_state(app, doc).check_in_flight, 9u);

    // A failed look-up by name is not asked again.
    apply_server_reply(app, app.racket_tools(), P{P::BlueboxByName{"car"}}, fail("x"), 0);
    ASSERT_TRUE(app.racket_tools().bluebox_by_name.contains("car"));
    EXPECT_FALSE(app.racket_tools().bluebox_by_name["car"]);

    // Macro steps: a failure toasts, also for a closed document.
    app.toasts.toasts.clear();
    doc_state(app, doc).macro_steps = std::vector<MacroStep>{};
    doc_state(app, doc).request_counter = 3;
    apply_server_reply(app, app.racket_tools(), P{P::MacroSteps{doc.doc_id, 3}}, fail("bad"), 0);
    EXPECT_FALSE(doc_state(app, doc).macro_steps);
    apply_server_reply(app, app.racket_tools(), P{P::MacroSteps{9999, 1}}, fail("gone"), 0);
    ASSERT_EQ(app.toasts.toasts.size(), 2u);
    EXPECT_EQ(app.toasts.toasts[0].text, "Macro stepper: bad");
    EXPECT_EQ(app.toasts.toasts[1].text, "Macro stepper: gone");

    // Module graph: an error keeps the graph; an older request's answer is ignored.
    doc_state(app, doc).module_browser.emplace();
    doc_state(app, doc).module_browser->graph = ModuleGraph{{GraphNode{std::nullopt, "old", false}}, {}};
    apply_server_reply(app, app.racket_tools(), P{P::ModuleGraph{doc.doc_id, 3}}, fail("no graph"), 0);
    EXPECT_EQ(doc_state(app, doc).module_browser->error, "no graph");
    ASSERT_TRUE(doc_state(app, doc).module_browser->graph);
    apply_server_reply(app, app.racket_tools(), P{P::ModuleGraph{doc.doc_id, 2}},
                       ServerReply{ServerReply::ModuleGraph{ModuleGraph{{GraphNode{std::nullopt, "older", false}}, {}}}}, 0);
    EXPECT_EQ(doc_state(app, doc).module_browser->graph->nodes[0].label, "old");
    apply_server_reply(app, app.racket_tools(), P{P::ModuleGraph{doc.doc_id, 3}},
                       ServerReply{ServerReply::ModuleGraph{ModuleGraph{{GraphNode{std::nullopt, "new", false}}, {}}}}, 0);
    EXPECT_EQ(doc_state(app, doc).module_browser->graph->nodes[0].label, "new");
    EXPECT_FALSE(doc_state(app, doc).module_browser->error);

    // Documentation search: only the answer to the latest query counts.
    app.racket_tools().docs_panel.last_query = "map";
    app.racket_tools().docs_panel.searching = true;
    apply_server_reply(app, app.racket_tools(), P{P::DocsSearch{"map"}}, ServerReply{ServerReply::DocsSearch{{DocsHit{"map", {}, "", {}, {}}}}}, 0);
    apply_server_reply(app, app.racket_tools(), P{P::DocsSearch{"ma"}}, ServerReply{ServerReply::DocsSearch{{DocsHit{"max", {}, "", {}, {}}}}}, 0);
    ASSERT_EQ(app.racket_tools().docs_panel.results.size(), 1u);
    EXPECT_EQ(app.racket_tools().docs_panel.results[0].name, "map");
    EXPECT_FALSE(app.racket_tools().docs_panel.searching);
    // A failed search ends the search only when it answers the latest query.
    app.racket_tools().docs_panel.searching = true;
    apply_server_reply(app, app.racket_tools(), P{P::DocsSearch{"ma"}}, fail("old"), 0);
    EXPECT_TRUE(app.racket_tools().docs_panel.searching);
    apply_server_reply(app, app.racket_tools(), P{P::DocsSearch{"map"}}, fail("down"), 0);
    EXPECT_FALSE(app.racket_tools().docs_panel.searching);
    EXPECT_EQ(app.racket_tools().docs_panel.results[0].name, "map") << "the last hits stay";

    // Completions: one shared list for every document of the language.
    execute_command(app, Command{"NewFile"});
    Document& other = *app.docs.documents.back();
    other.definitions.buffer.set_text("#lang racket\n");
    apply_server_reply(app, app.racket_tools(), P{P::Completions{"racket"}}, ServerReply{ServerReply::Completions{{"a", "b"}}}, 0);
    EXPECT_EQ(*doc.definitions.completion_words, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(doc.definitions.completion_words, other.definitions.completion_words);
    EXPECT_EQ(doc.definitions.completion_words, other.interactions_input.completion_words);

    // A reply of another kind than the request's is dropped.
    apply_server_reply(app, app.racket_tools(), P{P::DocsSearch{"map"}}, ServerReply{ServerReply::Completions{{"z"}}}, 0);
    EXPECT_EQ(app.racket_tools().docs_panel.results[0].name, "map");
}

TEST_F(Poll, CheckRequestsOnTheWire) {
    test::FakeBackendFolder backends;
    const auto log = backends.dir.path / "server.log";
    test::write_all(backends.dir.path / "server.rkt", "cat >> '" + log.string() + "'\n");
    Document& first = open("#lang racket\n(x)\n");
    (void)first;
    App& app = *app_;
    app.racket.racket_started = true;

    // No server: nothing sent, nothing in flight.
    EXPECT_FALSE(start_check_syntax(app, app.racket_tools(), 0, true).sent);
    EXPECT_FALSE(doc_state(app, *app.docs.documents[0]).check_in_flight);

    auto server = LanguageServer::create(backends.env);
    ASSERT_TRUE(server);
    app.racket.language_server.emplace(std::move(*server));
    execute_command(app, Command{"NewFile"});
    const std::size_t untitled = app.docs.documents.size() - 1;
    const SentRequest a = start_check_syntax(app, app.racket_tools(), 0, true);
    const SentRequest b = start_check_syntax(app, app.racket_tools(), 0, true);
    const SentRequest c = start_check_syntax(app, app.racket_tools(), untitled, false);
    ASSERT_TRUE(a.sent && b.sent && c.sent);
    EXPECT_EQ(doc_state(app, *app.docs.documents[0]).check_in_flight, b.id);
    // The superseded check is forgotten by the tools; the others wait.
    EXPECT_EQ(app.racket_tools().pending_requests.size(), 2u);
    EXPECT_FALSE(app.racket_tools().pending_requests.contains(a.id));
    auto wire = [&](std::size_t count) { return test::lines_when(log, count); };
    auto check_line = [](const SentRequest& r) { return "{\"id\":" + std::to_string(r.id) + ",\"cmd\":\"check-syntax\""; };
    // The first check was either taken back before the writer reached it, or
    // written and then cancelled in the server.
    std::vector<std::string> lines = wire(2);
    ASSERT_GE(lines.size(), 2u);
    if (lines[0].starts_with(check_line(a))) {
        lines = wire(4);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], "{\"cmd\":\"cancel\",\"id\":" + std::to_string(a.id) + "}");
        lines.erase(lines.begin(), lines.begin() + 2);
    }
    EXPECT_EQ(lines[0].rfind(check_line(b), 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(check_line(c), 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("\"path\":null"), std::string::npos) << lines[1];
}

// A language's names are asked for once, but every document of that
// language gets them, whenever it comes: a Racket file opened after a text
// file whose language (no #lang line) was answered first. A language asked
// while no server was there, or lost with a server that stopped, is asked
// again.
TEST_F(Poll, EveryDocumentGetsItsLanguagesNamesWhateverCameFirst) {
    test::FakeBackendFolder backends;
    const auto log = backends.dir.path / "server.log";
    test::write_all(backends.dir.path / "server.rkt", "cat >> '" + log.string() + "'\n");
    app_ = make({file("notes.txt", "some words\n")});
    App& app = *app_;
    app.racket.racket_started = true;
    frame(app, 0.0);
    EXPECT_TRUE(app.racket_tools().completion_languages.empty()) << "nothing was asked without a server";

    auto server = LanguageServer::create(backends.env);
    ASSERT_TRUE(server);
    app.racket.language_server.emplace(std::move(*server));
    const auto asked = [&] {
        std::vector<std::pair<std::uint64_t, std::string>> out;
        for (const auto& [id, pending] : app.racket_tools().pending_requests)
            if (const auto* c = std::get_if<PendingRequest::Completions>(&pending.value)) out.emplace_back(id, c->module_path);
        return out;
    };
    frame(app, 0.1);
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0].second, "racket");
    const std::uint64_t first_id = asked()[0].first;
    // The server stops before it answers: the language is asked again.
    app.racket_tools().pending_requests.erase(first_id);
    apply_server_reply(app, app.racket_tools(), PendingRequest{PendingRequest::Completions{"racket"}},
                       ServerResult(std::unexpected(server_stopped_text(""))), 0);
    frame(app, 0.2);
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_NE(asked()[0].first, first_id);
    app.racket_tools().pending_requests.clear();
    apply_server_reply(app, app.racket_tools(), PendingRequest{PendingRequest::Completions{"racket"}},
                       ServerReply{ServerReply::Completions{{"string-append", "string-length"}}}, 0);

    open_file(app, file("comp.rkt", "#lang racket\n"));
    open_file(app, file("more.rkt", "#lang racket\n(define x 1)\n"));
    frame(app, 0.3);
    ASSERT_EQ(app.docs.documents.size(), 3u);
    for (const auto& d : app.docs.documents) {
        ASSERT_TRUE(d->definitions.completion_words) << d->display_name();
        EXPECT_EQ(*d->definitions.completion_words, (std::vector<std::string>{"string-append", "string-length"}))
            << d->display_name();
        EXPECT_EQ(d->interactions_input.completion_words, d->definitions.completion_words) << d->display_name();
    }
    EXPECT_TRUE(asked().empty()) << "the language is not asked again";
}

// A language whose names stop the server (a fake server that ends on
// reading a request for an "exitlang", and answers the others): alone when
// it stops the server, it is not asked again; stopped beside another
// language, the two are asked again one at a time, the one that stops the
// server again is not asked any more, and the other gets its names from the
// next server.
TEST_F(Poll, ALanguageThatStopsTheServerIsNotAskedAgainByItself) {
    test::FakeBackendFolder backends;
    const auto log = backends.dir.path / "server.log";
    // It answers a request nobody made first: a server that stopped before
    // any answer is taken for one that cannot start. Ending, it leaves the
    // requests written meanwhile unread.
    test::write_all(backends.dir.path / "server.rkt",
                    "printf '{\"id\":0,\"ok\":true,\"result\":null}\\n'\n"
                    "while IFS= read -r line; do printf '%s\\n' \"$line\" >> '" + log.string() + "'\n"
                    "  case \"$line\" in *'\"language\":\"exitlang'*) sleep 0.2; exit 3;; esac\n"
                    "  id=$(printf '%s' \"$line\" | sed -n 's/.*\"id\":\\([0-9]*\\).*/\\1/p')\n"
                    "  printf '{\"id\":%s,\"ok\":true,\"result\":[\"string-append\"]}\\n' \"$id\"\n"
                    "done\n");
    app_ = make({file("e.rkt", "#lang exitlang\n")});
    App& app = *app_;
    app.settings.online_check_syntax = false;  // only the names are asked
    app.racket.racket_started = true;
    auto server = LanguageServer::create(backends.env);
    ASSERT_TRUE(server);
    app.racket.language_server.emplace(std::move(*server));
    const auto asked = [&](const std::string& language) {
        return std::ranges::count_if(test::lines_when(log, 0), [&](const std::string& l) {
            return l.find("\"language\":\"" + language + "\"") != std::string::npos;
        });
    };
    const auto out = [&](const std::string& language) {
        return std::ranges::any_of(app.racket_tools().pending_requests, [&](const auto& entry) {
            const auto* c = std::get_if<PendingRequest::Completions>(&entry.second.value);
            return c && c->module_path == language;
        });
    };
    double t = 0;
    // Frames until `done` holds, or a generous limit (never a measured time).
    const auto frames_until = [&](auto done) {
        return test::wait_until([&] {
            frame(app, t += 0.05);
            return done();
        }, 20s);
    };
    ASSERT_TRUE(frames_until([&] { return asked("exitlang") == 1 && !out("exitlang"); }));
    for (int i = 0; i < 20; ++i) frame(app, t += 0.05);
    EXPECT_EQ(asked("exitlang"), 1) << "asked alone, it stopped the server: not asked again";

    open_file(app, file("e2.rkt", "#lang exitlang2\n"));
    open_file(app, file("r.rkt", "#lang racket\n"));
    const auto racket_names = [&] {
        const Document& r = *app.docs.documents.back();
        return r.definitions.completion_words && *r.definitions.completion_words == std::vector<std::string>{"string-append"};
    };
    ASSERT_TRUE(frames_until([&] { return asked("exitlang2") == 2 && !out("exitlang2") && racket_names(); }))
        << asked("exitlang2") << " " << asked("racket");
    for (int i = 0; i < 20; ++i) frame(app, t += 0.05);
    EXPECT_EQ(asked("exitlang"), 1);
    EXPECT_EQ(asked("exitlang2"), 2) << "asked again alone once, then not again";
    // Lost unread with the server that stopped, it was asked again: the
    // names came from the next server, which read it once.
    EXPECT_EQ(asked("racket"), 1);
}

// After a check that took longer than the pause between keys, the next
// automatic check waits for the one in flight and then carries the newest
// text; after a quick check, a due check replaces the one in flight.
TEST_F(Poll, AfterASlowCheckTheNextAutomaticCheckWaitsForTheOneInFlight) {
    test::FakeBackendFolder backends;
    const auto log = backends.dir.path / "server.log";
    const auto gate = backends.dir.path / "gate";
    // Logs every request; answers a check once the test opens the gate.
    test::write_all(backends.dir.path / "server.rkt",
                    "while IFS= read -r line; do\n"
                    "  printf '%s\\n' \"$line\" >> '" + log.string() + "'\n"
                    "  id=$(printf '%s\\n' \"$line\" | sed -n 's/^{\"id\":\\([0-9]*\\),.*/\\1/p')\n"
                    "  case \"$line\" in\n"
                    "    *'\"cmd\":\"check-syntax\"'*)\n"
                    "      while [ ! -e '" + gate.string() + "' ]; do sleep 0.01; done\n"
                    "      rm -f '" + gate.string() + "'\n"
                    "      printf '{\"id\":%s,\"ok\":true,\"result\":{\"arrows\":[],\"tooltips\":[],\"colors\":[],"
                    "\"unused_requires\":[],\"docs\":[],\"jumps\":[],\"definitions\":[],\"require_opens\":[],"
                    "\"errors\":[]}}\\n' \"$id\" ;;\n"
                    "    *'\"cmd\":\"cancel\"'*) : ;;\n"
                    "    *) printf '{\"id\":%s,\"ok\":false,\"error\":\"no\"}\\n' \"$id\" ;;\n"
                    "  esac\n"
                    "done\n");
    Document& doc = open("#lang racket\n");
    App& app = *app_;
    app.racket.racket_started = true;
    auto server = LanguageServer::create(backends.env);
    ASSERT_TRUE(server);
    app.racket.language_server.emplace(std::move(*server));
    editor::Buffer& buffer = doc.definitions.buffer;
    buffer.set_primary_selection(buffer.end_pos(), buffer.end_pos());

    const auto type = [&](std::string_view text, double t) {
        buffer.insert_at_selections(text, editor::EditKind::Typing);
        frame(app, t);
    };
    // Opens the gate and draws frames at `t` until the check in flight has its answer.
    const auto answer = [&](double t) {
        test::write_all(gate, "");
        const auto id = doc_state(app, doc).check_in_flight;
        return test::wait_until(
            [&] {
                frame(app, t);
                return doc_state(app, doc).check_in_flight != id;
            },
            std::chrono::seconds(10));
    };
    // The check requests the server has read, once there are `count` of them.
    const auto wire = [&](std::size_t count) {
        std::vector<std::string> checks;
        test::wait_until(
            [&] {
                checks.clear();
                for (const std::string& l : test::lines_when(log, 0, std::chrono::milliseconds(0)))
                    if (l.find("\"cmd\":\"check-syntax\"") != std::string::npos) checks.push_back(l);
                return checks.size() >= count;
            },
            std::chrono::seconds(10));
        return checks;
    };

    // The first check takes 1.4 s, longer than the pause between keys.
    frame(app, 0.0);
    type(" a1", 0.1);
    frame(app, 0.6);
    ASSERT_TRUE(doc_state(app, doc).check_in_flight);
    ASSERT_TRUE(answer(2.0));
    EXPECT_NEAR(doc_state(app, doc).last_check_seconds, 1.4, 1e-9);

    type(" b2", 2.1);
    frame(app, 2.6);
    const std::optional<std::uint64_t> second = doc_state(app, doc).check_in_flight;
    ASSERT_TRUE(second);
    // Two more keys while it runs: their check is due, and held back.
    type(" c3", 2.7);
    type(" d4", 2.8);
    frame(app, 3.3);
    frame(app, 5.0);
    EXPECT_EQ(doc_state(app, doc).check_in_flight, second);
    EXPECT_TRUE(doc_state(app, doc).check_pending);
    EXPECT_TRUE(app.racket_tools().pending_requests.contains(*second));

    // Its answer (for an older text) lets the held check go, with all four keys.
    ASSERT_TRUE(answer(6.0));
    const std::optional<std::uint64_t> third = doc_state(app, doc).check_in_flight;
    ASSERT_TRUE(third);
    EXPECT_FALSE(doc_state(app, doc).check_pending);
    std::vector<std::string> lines = wire(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].find("c3"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("a1 b2 c3 d4"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[2].rfind("{\"id\":" + std::to_string(*third) + ",", 0), 0u) << lines[2];
    EXPECT_EQ(test::read_all(log).find("\"cmd\":\"cancel\""), std::string::npos);

    // That one is answered at once: the file is quick again, and a due
    // check now replaces the one in flight.
    ASSERT_TRUE(answer(6.1));
    EXPECT_LT(doc_state(app, doc).last_check_seconds, kCheckDelay);
    type(" e5", 7.0);
    frame(app, 7.5);
    const std::optional<std::uint64_t> fourth = doc_state(app, doc).check_in_flight;
    ASSERT_TRUE(fourth);
    type(" f6", 7.6);
    frame(app, 8.1);
    ASSERT_TRUE(doc_state(app, doc).check_in_flight);
    EXPECT_NE(doc_state(app, doc).check_in_flight, fourth);
    EXPECT_FALSE(app.racket_tools().pending_requests.contains(*fourth));
}

TEST_F(Poll, AServerThatStopsReadingNeverHoldsUpAFrameAndIsReportedOnceItsQueueIsFull) {
    test::FakeBackendFolder backends;
    // Keeps its standard input open and never reads it.
    test::write_all(backends.dir.path / "server.rkt", "exec sleep 600\n");
    open("#lang racket\n(x)\n");
    App& app = *app_;
    app.racket.racket_started = true;
    auto server = LanguageServer::create(backends.env);
    ASSERT_TRUE(server);
    app.racket.language_server.emplace(std::move(*server));
    ASSERT_TRUE(start_check_syntax(app, app.racket_tools(), 0, false).sent);
    auto told = [&] {
        return std::any_of(app.toasts.toasts.begin(), app.toasts.toasts.end(), [](const Toast& t) {
            return t.text == "Check Syntax failed: the Racket server stopped:\nit stopped reading its requests";
        });
    };
    // Searches pile up, a few a frame, each bigger than a tenth of the pipe.
    const std::uint64_t frames = app.frame_counter;
    std::size_t sent = 0;
    double t = 0;
    while (!told() && sent < 4 * kMaxQueuedRequests) {
        for (int i = 0; i < 8; ++i, ++sent) {
            const std::string query = std::to_string(sent) + std::string(8000, 'q');
            send_server_request(app, app.racket_tools(), ServerRequest{ServerRequest::DocsSearch{query, 50}},
                                PendingRequest{PendingRequest::DocsSearch{query}});
        }
        frame(app, t += 0.05);
    }
    EXPECT_TRUE(told());
    EXPECT_GE(sent, kMaxQueuedRequests);
    EXPECT_GT(app.frame_counter, frames + kMaxQueuedRequests / 8);
}

}  // namespace
}  // namespace vandrel
