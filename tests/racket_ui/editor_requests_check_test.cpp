// The definitions editor's Racket requests against a hand-made Check Syntax
// result, with a fake language server and runner that log what they read
// and an opener that records its addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../racket/fake_backends.h"
#include "app/app.h"
#include "app/app_modals.h"
#include "workbench/commands.h"
#include "racket_ui/editor_requests.h"
#include "racket_ui/poll.h"
#include "racket_ui/run.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/state.h"
#include "support/app_frames.h"
#include "support/char_spans.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using editor_view::EditorRequest;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// "(define x 1)\n(+ x x)\n(map car l)\n": x is bound at 8..9 and used at
// 16..17 and 18..19; map (22..25) is imported.
constexpr std::string_view kText = "(define x 1)\n(+ x x)\n(map car l)\n";

CheckSyntaxResult fixture_check() {
    CheckSyntaxResult r;
    r.arrows = {Arrow{{8, 9}, {16, 17}, ArrowKind::Lexical, true},
                Arrow{{8, 9}, {18, 19}, ArrowKind::Lexical, true},
                Arrow{{8, 9}, {16, 17}, ArrowKind::Lexical, true},  // repeated: one range
                Arrow{{0, 0}, {22, 25}, ArrowKind::Imported, true},
                Arrow{{14, 15}, {14, 15}, ArrowKind::Tail, false}};
    r.jumps = {Jump{8, 9, std::nullopt, "x"}};
    r.docs = {DocEntry{8, 9, "x", std::string("/doc/x.html"), std::string("def-x")},
              DocEntry{22, 25, "map", std::nullopt, std::nullopt}};
    return r;
}

class EditorRequestsCheck : public test::AppFrames {
protected:
    void SetUp() override {
        AppFrames::SetUp();
        server_log_ = backends_.dir.path / "server.log";
        runner_log_ = backends_.dir.path / "runner.log";
        test::write_all(backends_.dir.path / "server.rkt", "cat >> '" + server_log_.string() + "'\n");
        test::write_all(backends_.dir.path / "runner.rkt", "cat >> '" + runner_log_.string() + "'\n");
    }

    Document& start(bool server = false) {
        path_ = file("a.rkt", kText);
        app_ = make({path_});
        app_->racket.racket_started = true;
        app_->racket.scripts = backends_.env;
        app_->seams.open_url = [this](const std::string& url) { opened_.push_back(url); };
        if (server) {
            auto s = LanguageServer::create(backends_.env);
            EXPECT_TRUE(s);
            if (s) app_->racket.language_server.emplace(std::move(*s));
        }
        Document& doc = *app_->active_document();
        doc_state(*app_, doc).check_syntax = fixture_check();
        doc_state(*app_, doc).checked_version = doc.definitions.buffer.version;
        return doc;
    }

    void request(Document& doc, EditorRequest r) {
        doc.definitions.push_request(std::move(r));
        handle_editor_requests(*app_, app_->racket_tools(), doc);
    }

    std::string last_toast() const { return app_->toasts.toasts.empty() ? "" : app_->toasts.toasts.back().text; }
    // The text the prompt on show makes of the document's when answered
    // `name`, as its OK button does; the edit is undone.
    std::string renamed_text(Document& doc, const std::string& name) {
        TextPrompt asked = *app_->modal.get<TextPrompt>();
        asked.text = name;
        const std::string before = doc.definitions.buffer.text();
        confirm_prompt(*app_, asked);
        const std::string after = doc.definitions.buffer.text();
        if (after != before) {
            EXPECT_TRUE(doc.definitions.buffer.undo());
            // Back to the checked text: the check holds for it again.
            doc_state(*app_, doc).checked_version = doc.definitions.buffer.version;
        }
        return after;
    }

    static std::vector<std::string> log_lines(const fs::path& log, std::size_t at_least) {
        return test::lines_when(log, at_least);
    }

    test::FakeBackendFolder backends_;
    fs::path server_log_, runner_log_, path_;
    std::unique_ptr<App> app_;
    std::vector<std::string> opened_;
};

TEST_F(EditorRequestsCheck, GoToDefinition) {
    Document& doc = start();
    // A use, at either end, selects the binding.
    for (std::uint64_t p : {16u, 17u, 18u}) {
        doc.definitions.buffer.set_selections(editor::SelectionSet::single(CharPos{0}, CharPos{0}));
        request(doc, EditorRequest{EditorRequest::GoToDefinition{p}});
        const editor::Selection& s = doc.definitions.buffer.primary_selection();
        EXPECT_EQ(s.anchor.value, 8u) << p;
        EXPECT_EQ(s.head.value, 9u) << p;
    }
    // On the binding: the jump has no file, so its documentation page opens.
    request(doc, EditorRequest{EditorRequest::GoToDefinition{9}});
    EXPECT_EQ(opened_, (std::vector<std::string>{file_url("/doc/x.html", std::string("def-x"))}));
    // A documentation entry without a page: nothing.
    request(doc, EditorRequest{EditorRequest::GoToDefinition{23}});
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(app_->toasts.toasts.empty());

    doc_state(*app_, doc).check_syntax.reset();
    request(doc, EditorRequest{EditorRequest::GoToDefinition{16}});
    EXPECT_EQ(last_toast(), "Go to Definition needs Check Syntax information (Ctrl+Shift+C).");
}

// The jump target's answer comes after the file opened: it moves the caret
// only while the text and the selection are as the opening left them (a
// selection in a file that was open already included).
TEST_F(EditorRequestsCheck, JumpTargetAnswerMovesOnlyAnUntouchedCaret) {
    struct Case {
        const char* name;
        std::uint64_t anchor;  // the selection as the opening left it, up to 5
        bool move_caret, edit, null_target, failed;
        bool moved;  // to the target at 14
    };
    const Case cases[] = {
        {"untouched", 5, false, false, false, false, true},
        {"selection untouched", 2, false, false, false, false, true},
        {"caret moved", 5, true, false, false, false, false},
        {"selection moved", 2, true, false, false, false, false},
        {"text edited", 5, false, true, false, false, false},
        {"no definition", 5, false, false, true, false, false},
        {"failed", 5, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document& doc = start();
        editor::Buffer& b = doc.definitions.buffer;
        b.set_selections(editor::SelectionSet::single(CharPos{c.anchor}, CharPos{5}));
        const PendingRequest pending{PendingRequest::JumpTarget{doc.doc_id, b.version, c.anchor, 5}};
        if (c.move_caret) b.set_selections(editor::SelectionSet::single(CharPos{3}, CharPos{3}));
        if (c.edit) b.apply_edits({editor::Edit{"x", CharPos{0}, CharPos{0}}}, std::nullopt, editor::EditKind::NeverMerged);
        ServerResult result = c.failed ? ServerResult(std::unexpected(std::string("boom")))
                                       : ServerResult(ServerReply{ServerReply::JumpTarget{
                                             c.null_target ? std::nullopt : std::optional(JumpTarget{14, 0, 2})}});
        const editor::Selection before = b.primary_selection();
        apply_server_reply(*app_, app_->racket_tools(), pending, std::move(result), 0);
        EXPECT_EQ(b.primary_selection(), c.moved ? editor::Selection::caret_at(CharPos{14}) : before);
    }
}

TEST_F(EditorRequestsCheck, OpenDocumentationFallsBackToTheSearch) {
    Document& doc = start();
    request(doc, EditorRequest{EditorRequest::OpenDocumentation{8}});
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_FALSE(app_->layout.find_panel(PanelKind::Docs) && app_->racket_tools().docs_panel.focus_requested);
    doc.definitions.buffer.set_selections(editor::SelectionSet::single(CharPos{25}, CharPos{25}));
    request(doc, EditorRequest{EditorRequest::OpenDocumentation{23}});
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(app_->racket_tools().docs_panel.focus_requested);
    EXPECT_EQ(app_->racket_tools().docs_panel.query, "map");
}

TEST_F(EditorRequestsCheck, RenameRangesAndPrompt) {
    const std::vector<Arrow> arrows = fixture_check().arrows;
    const Ranges all{{8, 9}, {16, 17}, {18, 19}};
    EXPECT_EQ(rename_ranges(arrows, 8), all);
    EXPECT_EQ(rename_ranges(arrows, 16), all);
    EXPECT_EQ(rename_ranges(arrows, 18), all);
    EXPECT_TRUE(rename_ranges(arrows, 9).empty());   // ends are outside
    EXPECT_TRUE(rename_ranges(arrows, 17).empty());
    EXPECT_TRUE(rename_ranges(arrows, 23).empty());  // imported

    Document& doc = start();
    request(doc, EditorRequest{EditorRequest::RenameSymbol{16}});
    const TextPrompt* prompt = app_->modal.get<TextPrompt>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, "Rename \u201Cx\u201D (3 occurrences)");
    EXPECT_EQ(prompt->hint, "New name");
    EXPECT_EQ(prompt->text, "x");
    // Its OK renames the three occurrences at this version.
    const std::string renamed = "(define x2 1)\n(+ x2 x2)\n(map car l)\n";
    EXPECT_EQ(renamed_text(doc, "x2"), renamed);
    const TextPrompt from_use = *prompt;
    app_->modal = {};
    request(doc, EditorRequest{EditorRequest::RenameSymbol{8}});
    ASSERT_TRUE(app_->modal.get<TextPrompt>());
    EXPECT_EQ(app_->modal.get<TextPrompt>()->title, from_use.title);
    EXPECT_EQ(renamed_text(doc, "x2"), renamed);
    app_->modal = {};

    request(doc, EditorRequest{EditorRequest::RenameSymbol{23}});
    EXPECT_EQ(last_toast(),
              "This identifier is imported from another module, so it can only be renamed where it is defined.");
    request(doc, EditorRequest{EditorRequest::RenameSymbol{12}});
    EXPECT_EQ(last_toast(), "Place the caret on an identifier defined in this file to rename it.");
    EXPECT_FALSE(app_->modal.is_open());

    doc_state(*app_, doc).check_syntax.reset();
    request(doc, EditorRequest{EditorRequest::RenameSymbol{16}});
    EXPECT_EQ(last_toast(),
              "Rename needs Check Syntax information; it runs automatically after edits (or Ctrl+Shift+C).");
    EXPECT_FALSE(app_->modal.is_open());
}

// A binding of this file that nothing uses has no arrow; Rename takes its
// own range, from a definition or from a binding shown as unused.
TEST_F(EditorRequestsCheck, RenameABindingWithoutUses) {
    Document& doc = start();
    CheckSyntaxResult& check = *doc_state(*app_, doc).check_syntax;
    check.definitions = {Definition{26, 29, "car"}};
    check.colors = {ColorRange{30, 31, "unused-identifier"}, ColorRange{22, 25, "lexically-bound"}};
    const std::pair<std::uint64_t, std::string> cases[] = {{26, "car"}, {28, "car"}, {30, "l"}};
    for (const auto& [p, name] : cases) {
        app_->modal = {};
        request(doc, EditorRequest{EditorRequest::RenameSymbol{p}});
        const TextPrompt* prompt = app_->modal.get<TextPrompt>();
        ASSERT_TRUE(prompt) << p;
        EXPECT_EQ(prompt->title, "Rename \u201C" + name + "\u201D (1 occurrences)");
        // Its OK renames that one range.
        std::string want(kText);
        want.replace(p == 30 ? 30 : 26, p == 30 ? 1 : 3, "q");
        EXPECT_EQ(renamed_text(doc, "q"), want) << p;
    }
    // Ends are outside; a range of another style is no binding.
    for (std::uint64_t p : {29u, 31u, 23u}) {
        app_->modal = {};
        request(doc, EditorRequest{EditorRequest::RenameSymbol{p}});
        EXPECT_FALSE(app_->modal.is_open()) << p;
    }
}

// A new name already used where the renamed binding is seen would make an
// occurrence refer to another binding: the rename is refused with the place;
// one that changes nothing else goes through. Each case: the text, the
// binding and its uses, whether the binding is a module-level definition,
// the new name, and the text after or the refusal.
TEST_F(EditorRequestsCheck, RenameThatWouldChangeWhatNamesMeanIsRefused) {
    struct Case {
        std::string text;
        std::pair<std::uint64_t, std::uint64_t> binding;
        Ranges uses;
        bool module_level;
        std::string name;
        std::string result;  // the renamed text, or the reason of the refusal
    };
    const std::string taken = "Not renamed: \u201C";
    const Case cases[] = {
        // A use of another binding (a parameter) under the renamed local.
        {"(define (load-config str) (define h (string->jsexpr str)) h)", {34, 35}, {{58, 59}}, false, "str",
         taken + "str\u201D is already used at line 1, column 22, where \u201Ch\u201D is seen."},
        // An imported name used where the parameter is seen.
        {"(define (clean s) (string-trim s))", {15, 16}, {{31, 32}}, false, "string-trim",
         taken + "string-trim\u201D is already used at line 1, column 20, where \u201Cs\u201D is seen."},
        // A `let` binding nothing uses reaches its body.
        {"(define (f) (let ([h 1]) (bar str)))", {19, 20}, {}, false, "str",
         taken + "str\u201D is already used at line 1, column 31, where \u201Ch\u201D is seen."},
        // A renamed use would fall under an inner binding of the new name.
        {"(define (f x) (let ([y 1]) x))", {11, 12}, {{27, 28}}, false, "y",
         taken + "y\u201D is already used at line 1, column 22, where \u201Cx\u201D is seen."},
        // A module-level definition is seen in the whole file.
        {"(define x 1)\n(define (g) (list x y))\n(define (h y) y)", {8, 9}, {{31, 32}}, true, "y",
         taken + "y\u201D is already used at line 2, column 21, where \u201Cx\u201D is seen."},
        // The new name used only outside: renamed.
        {"(define (twice n) (* 2 n))\n(define k 1)", {15, 16}, {{23, 24}}, false, "k",
         "(define (twice k) (* 2 k))\n(define k 1)"},
        // An outer binding of the new name is shadowed, nothing of it is seen here: renamed.
        {"(define str 5)\n(define (f h) h)", {26, 27}, {{29, 30}}, false, "str",
         "(define str 5)\n(define (f str) str)"},
        // A local beside others of the same new name in other functions: renamed.
        {"(define (a p) p)\n(define (b q) (+ q 1))\n(define (c p) p)", {28, 29}, {{34, 35}}, false, "p",
         "(define (a p) p)\n(define (b p) (+ p 1))\n(define (c p) p)"},
    };
    for (const Case& c : cases) {
        app_ = make({file("c.rkt", c.text)});
        Document& doc = *app_->active_document();
        CheckSyntaxResult check;
        for (const auto& use : c.uses) check.arrows.push_back(Arrow{c.binding, use, ArrowKind::Lexical, true});
        if (c.uses.empty()) check.colors = {ColorRange{c.binding.first, c.binding.second, "unused-identifier"}};
        if (c.module_level) check.definitions = {Definition{c.binding.first, c.binding.second, "x"}};
        doc_state(*app_, doc).check_syntax = check;
        doc_state(*app_, doc).checked_version = doc.definitions.buffer.version;
        request(doc, EditorRequest{EditorRequest::RenameSymbol{c.binding.first}});
        ASSERT_TRUE(app_->modal.get<TextPrompt>()) << c.text;
        TextPrompt prompt = *app_->modal.get<TextPrompt>();
        prompt.text = c.name;
        app_->toasts.toasts.clear();
        const std::optional<std::string> refusal = confirm_prompt(*app_, prompt);
        EXPECT_TRUE(app_->toasts.toasts.empty()) << last_toast();
        if (c.result.starts_with(taken)) {
            EXPECT_EQ(doc.definitions.buffer.text(), c.text);
            EXPECT_EQ(refusal, c.result) << c.text;
        } else {
            EXPECT_EQ(doc.definitions.buffer.text(), c.result);
            EXPECT_EQ(refusal, std::nullopt);
        }
    }
}

TEST_F(EditorRequestsCheck, RenameRefusesStaleCheckData) {
    Document& doc = start();
    editor::Buffer& b = doc.definitions.buffer;
    // An edit before the binding after the check: the ranges would hit the wrong text.
    b.set_selections(editor::SelectionSet::single(CharPos{0}, CharPos{0}));
    b.insert_at_selections(" ", editor::EditKind::Typing);
    request(doc, EditorRequest{EditorRequest::RenameSymbol{17}});
    EXPECT_EQ(last_toast(),
              "Rename needs Check Syntax information; it runs automatically after edits (or Ctrl+Shift+C).");
    EXPECT_FALSE(app_->modal.is_open());
    EXPECT_EQ(b.text(), " " + std::string(kText));

    // The prompt taken before an edit applies nothing either.
    CheckSyntaxResult shifted = fixture_check();
    for (Arrow& a : shifted.arrows) {
        a.from = {a.from.first + 1, a.from.second + 1};
        a.to = {a.to.first + 1, a.to.second + 1};
    }
    doc_state(*app_, doc).check_syntax = shifted;
    doc_state(*app_, doc).checked_version = b.version;
    request(doc, EditorRequest{EditorRequest::RenameSymbol{17}});
    ASSERT_TRUE(app_->modal.get<TextPrompt>());
    TextPrompt prompt = *app_->modal.get<TextPrompt>();
    prompt.text = "y";
    confirm_prompt(*app_, prompt);
    EXPECT_EQ(b.text(), " (define y 1)\n(+ y y)\n(map car l)\n");

    app_->modal = {};
    doc_state(*app_, doc).checked_version = b.version;  // stale ranges again, but a check at this version
    request(doc, EditorRequest{EditorRequest::RenameSymbol{17}});
    ASSERT_TRUE(app_->modal.get<TextPrompt>());
    prompt = *app_->modal.get<TextPrompt>();
    b.set_selections(editor::SelectionSet::single(CharPos{0}, CharPos{0}));
    b.insert_at_selections("z", editor::EditKind::Typing);
    prompt.text = "w";
    confirm_prompt(*app_, prompt);
    EXPECT_EQ(b.text(), "z (define y 1)\n(+ y y)\n(map car l)\n");
}

// A check that ended in an error (here in a required file, as a broken
// module a file requires gives it) leaves nothing to work from: Rename and
// Go to Definition say that the check failed and where, and change nothing.
TEST_F(EditorRequestsCheck, AFailedCheckIsSaidByTheCommandsThatNeedIt) {
    Document& doc = start();
    Srcloc elsewhere;
    elsewhere.path = (path_.parent_path() / "broken.rkt").string();
    elsewhere.line = 3;
    elsewhere.col = 24;
    elsewhere.pos = 70;
    Srcloc here;
    here.path = path_.string();
    here.line = 2;
    here.col = 3;
    here.pos = 16;
    const std::pair<Srcloc, std::string> cases[] = {
        {elsewhere, "Check Syntax failed: broken.rkt:3:24: undefined-thing: unbound identifier"},
        {here, "Check Syntax failed: a.rkt:2:3: undefined-thing: unbound identifier"},
    };
    for (const auto& [at, said] : cases) {
        CheckSyntaxResult failed;
        failed.errors = {SyntaxError{"undefined-thing: unbound identifier", {at}}};
        doc_state(*app_, doc).check_syntax = failed;
        doc.definitions.buffer.set_selections(editor::SelectionSet::single(CharPos{16}, CharPos{16}));
        for (EditorRequest r : {EditorRequest{EditorRequest::RenameSymbol{8}}, EditorRequest{EditorRequest::GoToDefinition{16}}}) {
            app_->toasts.toasts.clear();
            request(doc, r);
            ASSERT_EQ(app_->toasts.toasts.size(), 1u) << said;
            EXPECT_EQ(last_toast(), said);
            EXPECT_EQ(app_->toasts.toasts.back().kind, ToastKind::Failure);
            EXPECT_FALSE(app_->modal.is_open());
            EXPECT_EQ(doc.definitions.buffer.primary_selection().head.value, 16u);
        }
    }
}

TEST_F(EditorRequestsCheck, BreakpointsReachTheRunningPrograms) {
    Document& doc = start();
    run_program(*app_, app_->racket_tools(), app_->docs.active_document, Instrument::Errortrace);
    ASSERT_TRUE(doc_state(*app_, doc).run_session);
    request(doc, EditorRequest{EditorRequest::ToggleBreakpoint{1}});
    request(doc, EditorRequest{EditorRequest::ToggleBreakpoint{1}});
    EXPECT_TRUE(doc.definitions.breakpoints.empty());
    std::vector<std::string> lines = log_lines(runner_log_, 3);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find("\"positions\":[13]"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"positions\":[]"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[2].find("\"path\""), std::string::npos) << lines[2];

    // Without its own run, a debug run of another file gets the positions with the path.
    doc_state(*app_, doc).run_session.reset();
    open_file(*app_, file("main.rkt", "#lang racket\n(require \"a.rkt\")\n"));
    run_program(*app_, app_->racket_tools(), app_->docs.active_document, Instrument::Debug);
    Document& main = *app_->active_document();
    ASSERT_TRUE(doc_state(*app_, main).run_session);
    Document& a = *app_->docs.documents[0];
    request(a, EditorRequest{EditorRequest::ToggleBreakpoint{2}});
    lines = log_lines(runner_log_, 5);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_NE(lines[4].find("\"positions\":[21]"), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find("\"path\":\"" + path_.string() + "\""), std::string::npos) << lines[4];

    // A file shown without some of its boxes runs as saved: its gutter's
    // lines name no place there, so they are not sent.
    a.boxes_hidden = true;
    request(a, EditorRequest{EditorRequest::ToggleBreakpoint{1}});
    a.boxes_hidden = false;
    request(a, EditorRequest{EditorRequest::ToggleBreakpoint{2}});
    lines = log_lines(runner_log_, 6);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_NE(lines[5].find("\"positions\":[13]"), std::string::npos) << lines[5];
}

// The program runs the text it read: breakpoints toggled after an edit go
// to the same lines of that text, and one on a line typed since is none of
// its places. A debug run of another file gets the other tab's lines the
// same way, as places in the text it sent along.
TEST_F(EditorRequestsCheck, BreakpointsSentToARunArePlacesInTheTextItRead) {
    Document& doc = start();
    auto insert_line_at_top = [](Document& d) {
        d.definitions.buffer.set_selections(editor::SelectionSet::single(CharPos{0}, CharPos{0}));
        d.definitions.buffer.paste("; c\n");
    };
    request(doc, EditorRequest{EditorRequest::ToggleBreakpoint{2}});  // (map car l), at 21
    run_program(*app_, app_->racket_tools(), app_->docs.active_document, Instrument::Debug);
    ASSERT_TRUE(doc_state(*app_, doc).run_session);
    insert_line_at_top(doc);
    request(doc, EditorRequest{EditorRequest::ToggleBreakpoint{2}});  // (+ x x), at 13 in the run's text
    request(doc, EditorRequest{EditorRequest::ToggleBreakpoint{0}});  // the comment typed since
    EXPECT_EQ(doc.definitions.breakpoints, (std::set<std::uint64_t>{0, 2, 3}));
    std::vector<std::string> lines = log_lines(runner_log_, 3);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find("\"positions\":[13,21]"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"positions\":[13,21]"), std::string::npos) << lines[2];

    doc_state(*app_, doc).run_session.reset();
    open_file(*app_, file("main.rkt", "#lang racket\n(require \"a.rkt\")\n"));
    run_program(*app_, app_->racket_tools(), app_->docs.active_document, Instrument::Debug);
    Document& main = *app_->active_document();
    ASSERT_TRUE(doc_state(*app_, main).run_session);
    Document& a = *app_->docs.documents[0];
    insert_line_at_top(a);
    request(a, EditorRequest{EditorRequest::ToggleBreakpoint{0}});
    lines = log_lines(runner_log_, 5);
    ASSERT_GE(lines.size(), 5u);
    // The run read a with one comment line: its lines were at 0, 17 and 25
    // there; the comment typed since is left out.
    EXPECT_NE(lines[4].find("\"positions\":[0,17,25]"), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find("\"path\""), std::string::npos) << lines[4];
}

TEST_F(EditorRequestsCheck, BlueboxesAndHover) {
    Document& doc = start(true);
    doc.definitions.hover_info = editor::HoverInfo{cspan(16, 17), {"x"}};
    request(doc, EditorRequest{EditorRequest::Hover{16}});
    EXPECT_TRUE(app_->racket_tools().pending_requests.empty());
    request(doc, EditorRequest{EditorRequest::Hover{18}});
    ASSERT_EQ(app_->racket_tools().pending_requests.size(), 1u);
    EXPECT_EQ(app_->racket_tools().pending_requests.begin()->second.tag(), 1u);  // BlueboxAt

    const std::string key = std::string("racket") + '\0' + "map";
    app_->racket_tools().bluebox_by_name[key] = std::nullopt;
    doc.language_level = LanguageLevel::Module;
    doc.definitions.buffer.set_text("#lang racket\n(map f l)\n");
    doc_state(*app_, doc).name_bluebox = RacketDocState::NameBluebox{"old", {"old"}};
    request(doc, EditorRequest{EditorRequest::CallHead{"map"}});
    EXPECT_FALSE(doc_state(*app_, doc).name_bluebox);
    EXPECT_EQ(app_->racket_tools().pending_requests.size(), 1u);
    app_->racket_tools().bluebox_by_name[key] = std::vector<std::string>{"(map proc lst ...+) -> list?"};
    request(doc, EditorRequest{EditorRequest::CallHead{"map"}});
    ASSERT_TRUE(doc_state(*app_, doc).name_bluebox);
    EXPECT_EQ(doc_state(*app_, doc).name_bluebox->lines.size(), 1u);
    request(doc, EditorRequest{EditorRequest::CallHead{"filter"}});
    EXPECT_EQ(app_->racket_tools().pending_requests.size(), 2u);
    const std::vector<std::string> lines = log_lines(server_log_, 2);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\"name\":\"filter\""), std::string::npos) << lines[1];
}

TEST_F(EditorRequestsCheck, SendToInteractionsSubmitsTheCaretLine) {
    Document& doc = start();
    doc.definitions.buffer.set_selections(editor::SelectionSet::single(CharPos{16}, CharPos{16}));
    request(doc, EditorRequest{EditorRequest::RunSelection{}});
    // No program ran yet: the line waits for the run that submitting starts.
    ASSERT_FALSE(doc_state(*app_, doc).queued_evals.empty());
    EXPECT_TRUE(doc_state(*app_, doc).queued_evals.back() == "(+ x x)" || doc_state(*app_, doc).queued_evals.back() == "(+ x x)\n")
        << doc_state(*app_, doc).queued_evals.back();
    EXPECT_TRUE(doc_state(*app_, doc).run_session);
}

}  // namespace
}  // namespace vandrel
