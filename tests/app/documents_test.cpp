#include "workbench/documents.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "racket/fake_backends.h"
#include "racket/runner_support.h"
#include "support/char_spans.h"
#include "support/fake_dialogs.h"
#include "support/wxme_fixtures.h"
#include "support/xvfb_server.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::FakeDialogs;
using test::read_all;
using test::ScopedEnv;
using test::TempDir;

const std::string kPng1x1 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

class DocumentsTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv config{"VANDREL_CONFIG_DIR", (dir.path / "config").string()};
    Settings settings;
    ToastList toasts;
    Recents recents;
    RacketSide racket;
    FakeDialogs dialogs;
    DocumentSet set;
    DocumentServices services{settings, toasts, recents, racket, dialogs, {}, std::nullopt, {}};

    DocumentsTest() {
        // No Racket unless a test brings its fake server.
        racket.racket_started = true;
        racket.racket_missing = true;
    }

    fs::path write(const std::string& name, const std::string& bytes) {
        fs::path p = dir.path / name;
        fs::create_directories(p.parent_path());
        test::write_all(p, bytes);
        return p;
    }

    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const auto& t : toasts.toasts) out.push_back(t.text);
        return out;
    }

    Document& doc(std::size_t i) { return *set.documents.at(i); }
    std::string text(std::size_t i) { return doc(i).definitions.buffer.text(); }

    void type(std::size_t i, std::string_view s) {
        doc(i).definitions.buffer.insert_at_selections(s, editor::EditKind::Typing);
    }
};

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

TEST_F(DocumentsTest, ReadingTurnsBytesIntoText) {
    const std::string prefix(kWxmePrefix);
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;  // expected when read as plain text
        bool wxme;
    } cases[] = {
        {"crlf", "(a)\r\n(b)\r\n", "(a)\n(b)\n", false},
        {"lone-cr", "a\rb\r\r\n", "a\rb\r\n", false},
        {"invalid-utf8", "x\xff y\xc3(", "x\xEF\xBF\xBD y\xEF\xBF\xBD(", false},
        {"bom-kept", "\xEF\xBB\xBFz", "\xEF\xBB\xBFz", false},
        {"prefix-30", prefix.substr(0, 30), prefix.substr(0, 30), false},
        {"prefix-31", prefix, "", true},
        {"prefix-31-more", prefix + " 01 ## junk", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = write(c.name, c.bytes);
        int calls = 0;
        auto reader = [&](const fs::path& asked) -> std::expected<WxmeFile, std::string> {
            ++calls;
            EXPECT_EQ(asked, p);
            return WxmeFile{"decoded\r\n", {}, 1, {}};
        };
        auto got = read_document_file(p, reader);
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(calls, c.wxme ? 1 : 0);
        if (c.wxme) {
            EXPECT_EQ(got->text, "decoded\n");
            ASSERT_TRUE(got->wxme.has_value());
            EXPECT_EQ(got->wxme->comments, 1u);
        } else {
            EXPECT_EQ(got->text, c.text);
            EXPECT_FALSE(got->wxme.has_value());
        }
    }
}

// Shown with LF; written back with CR LF when every line of the file had
// it, with LF when the ends were mixed.
TEST_F(DocumentsTest, CrLfFileOpensWithLfAndSavesCrLf) {
    const struct {
        std::string bytes, shown, saved;
    } cases[] = {
        {"#lang racket\r\n(define x \"a\r\nb\")\r\n", "#lang racket\n(define x \"a\nb\")\n",
         ";#lang racket\r\n(define x \"a\r\nb\")\r\n"},
        {"#lang racket\r\n(define x 1)\n", "#lang racket\n(define x 1)\n", ";#lang racket\n(define x 1)\n"},
        {"#lang racket", "#lang racket", ";#lang racket"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].bytes);
        fs::path p = write("crlf" + std::to_string(i) + ".rkt", cases[i].bytes);
        open_file(set, services, p);
        const std::size_t index = set.active_document;
        EXPECT_EQ(text(index), cases[i].shown);
        type(index, ";");
        ASSERT_TRUE(save_document(set, services, index, false));
        EXPECT_EQ(read_all(p), cases[i].saved);
        EXPECT_FALSE(doc(index).modified());
    }
}

// Bytes that are not UTF-8 would be written back replaced: the document is
// read-only and Save leaves the file alone; Save As writes the shown text
// elsewhere, and that file can be edited.
TEST_F(DocumentsTest, NotUtf8FileOpensReadOnlyAndSaveLeavesItsBytes) {
    const std::string bytes = "#lang racket\n(define x \"caf\xe9\")\n";
    fs::path p = write("latin1.rkt", bytes);
    open_file(set, services, p);
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_TRUE(doc(0).definitions.read_only);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"latin1.rkt is not UTF-8 text; it is open read-only."});
    EXPECT_FALSE(save_document(set, services, 0, false));
    EXPECT_EQ(toast_texts().back(), "Save failed: latin1.rkt is not UTF-8 text; it is open read-only.");
    EXPECT_EQ(read_all(p), bytes);

    const fs::path copy = dir.path / "copy.rkt";
    dialogs.save_answers.push_back(copy);
    ASSERT_TRUE(save_document(set, services, 0, true));
    EXPECT_EQ(read_all(copy), "#lang racket\n(define x \"caf\xEF\xBF\xBD\")\n");
    EXPECT_FALSE(doc(0).definitions.read_only);
    EXPECT_EQ(read_all(p), bytes);
}

// A file the user made read-only is not replaced (the rename would do it
// even so); the document stays modified.
TEST_F(DocumentsTest, SaveOverAReadOnlyFileFails) {
    fs::path p = write("ro.rkt", "(x)\n");
    ::chmod(p.c_str(), 0444);
    open_file(set, services, p);
    type(0, ";");
    EXPECT_FALSE(save_document(set, services, 0, false));
    EXPECT_EQ(toast_texts().back(), "Save failed: " + p.string() + " is read-only");
    EXPECT_EQ(read_all(p), "(x)\n");
    EXPECT_TRUE(doc(0).modified());
    ::chmod(p.c_str(), 0644);
    EXPECT_TRUE(save_document(set, services, 0, false));
    EXPECT_EQ(read_all(p), ";(x)\n");
}

TEST_F(DocumentsTest, MissingFileIsAToastAndKeepsTheUntitledTab) {
    new_untitled_document(set, settings);
    fs::path p = dir.path / "gone.rkt";
    open_file(set, services, p);
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_FALSE(doc(0).file_path.has_value());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Could not open " + p.string() +
                                                      ": No such file or directory (os error 2)"});
    EXPECT_EQ(toasts.toasts[0].kind, ToastKind::Failure);
}

// A FIFO without a writer and /dev/zero would block or never end if read.
TEST_F(DocumentsTest, NonRegularFilesAreRefusedAtOnce) {
    fs::path fifo = dir.path / "pipe.rkt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& p : {fifo, fs::path("/dev/zero"), dir.path}) {
        SCOPED_TRACE(p.string());
        toasts.toasts.clear();
        auto done = std::async(std::launch::async, [&] { open_file(set, services, p); });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            std::fprintf(stderr, "open_file hung on %s\n", p.c_str());
            std::_Exit(1);
        }
        EXPECT_TRUE(set.documents.empty());
        EXPECT_EQ(toast_texts(), std::vector<std::string>{"Could not open " + fs::canonical(p).string() +
                                                          ": not a regular file"});
    }
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

TEST_F(DocumentsTest, ReachingAnOpenFileAnotherWayFocusesItsTab) {
    fs::path a = write("src/a.rkt", "#lang racket\n(a)\n");
    fs::path b = write("src/b.rkt", "#lang racket\n(b)\n");
    fs::create_symlink(a, dir.path / "link.rkt");
    open_file(set, services, a);
    open_file(set, services, b);
    ASSERT_EQ(set.active_document, 1u);
    test::write_all(a, "changed on disk");  // must not be read again

    for (const fs::path& other : {dir.path / "link.rkt", dir.path / "src/../src/a.rkt", dir.path / "src/./a.rkt"}) {
        SCOPED_TRACE(other.string());
        set.active_document = 1;
        doc(0).definitions.focus_request = false;
        open_file(set, services, other);
        EXPECT_EQ(set.documents.size(), 2u);
        EXPECT_EQ(set.active_document, 0u);
        EXPECT_TRUE(doc(0).definitions.focus_request);
        EXPECT_EQ(text(0), "#lang racket\n(a)\n");
    }
    EXPECT_TRUE(toasts.toasts.empty());
}

TEST_F(DocumentsTest, FreshUntitledTabIsReplacedOnlyWhenAloneAndUnchanged) {
    fs::path a = write("a.rkt", "(a)");
    fs::path b = write("b.rkt", "(b)");

    new_untitled_document(set, settings);
    open_file(set, services, a);
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_EQ(doc(0).file_path, fs::canonical(a));

    DocumentSet edited;
    new_untitled_document(edited, settings);
    edited.documents[0]->definitions.buffer.insert_at_selections("x", editor::EditKind::Typing);
    open_file(edited, services, b);
    EXPECT_EQ(edited.documents.size(), 2u);
    EXPECT_EQ(edited.active_document, 1u);

    DocumentSet two;
    new_untitled_document(two, settings);
    new_untitled_document(two, settings);
    two.active_document = 0;
    open_file(two, services, b);
    EXPECT_EQ(two.documents.size(), 3u);
}

TEST_F(DocumentsTest, OpeningRecordsTheRecentFile) {
    fs::path a = write("a.rkt", "(a)");
    std::vector<fs::path> revealed;
    services.workspace_root = dir.path;
    services.reveal = [&](const fs::path& p) { revealed.push_back(p); };
    open_file(set, services, a);
    ASSERT_EQ(recents.files.size(), 1u);
    EXPECT_EQ(recents.files[0].path, fs::canonical(a));
    EXPECT_TRUE(fs::exists(dir.path / "config/recent.json"));
    EXPECT_EQ(revealed, std::vector<fs::path>{fs::canonical(a)});
}

// ---------------------------------------------------------------------------
// Untitled documents and the language
// ---------------------------------------------------------------------------

TEST_F(DocumentsTest, UntitledNumbersRestartWhenNoneIsLeft) {
    auto id_of = [&](std::size_t i) { return doc(i).doc_id; };
    new_untitled_document(set, settings);
    new_untitled_document(set, settings);
    EXPECT_EQ(doc(0).untitled_number, 1u);
    EXPECT_EQ(doc(1).untitled_number, 2u);
    EXPECT_EQ(doc(0).display_name(), "Untitled");
    EXPECT_EQ(doc(1).display_name(), "Untitled 2");

    close_document(set, id_of(0), false);
    new_untitled_document(set, settings);
    EXPECT_EQ(doc(1).untitled_number, 3u);
    EXPECT_EQ(doc(1).display_name(), "Untitled 3");

    close_document(set, id_of(0), false);
    close_document(set, id_of(0), false);
    ASSERT_TRUE(set.documents.empty());
    new_untitled_document(set, settings);
    EXPECT_EQ(doc(0).untitled_number, 1u);
    EXPECT_EQ(doc(0).doc_id, 4u);  // ids are never reused
}

TEST_F(DocumentsTest, NewUntitledDocumentFollowsTheDefaultLanguage) {
    new_untitled_document(set, settings);
    EXPECT_EQ(text(0), "#lang racket\n\n");
    EXPECT_EQ(doc(0).definitions.buffer.primary_selection(), (editor::Selection{CharPos{14}, CharPos{14}}));
    EXPECT_EQ(doc(0).definitions.buffer.char_to_line(CharPos(14)).value, 2u);
    EXPECT_EQ(doc(0).language_level, LanguageLevel::Module);
    EXPECT_FALSE(doc(0).modified());
    EXPECT_TRUE(doc(0).definitions.focus_request);

    settings.default_language = "beginner";
    new_untitled_document(set, settings);
    EXPECT_EQ(text(1), "");
    EXPECT_EQ(doc(1).language_level, LanguageLevel::Beginner);
    EXPECT_EQ(doc(1).teaching_settings, teaching_settings_for_level(LanguageLevel::Beginner));
    EXPECT_EQ(set.active_document, 1u);

    settings.default_language = "no-such-level";
    EXPECT_EQ(default_language_choice(settings).first, LanguageLevel::Module);
}

TEST_F(DocumentsTest, LanguageComesFromHeaderLangLineOrMemory) {
    std::string header = read_all(fs::path(VANDREL_SOURCE_DIR) / "tests/racket/fixtures/lang/beginner_foo.header");
    fs::path teaching = write("foo.rkt", header + "(define x 1)\n");
    fs::path remembered = write("old.scm", "(display 1)");
    fs::path lang_line = write("new.scm", "#lang racket\n");
    set.lang_memory.files[dir.path / "." / "old.scm"] = "r5rs";  // matched by components
    set.lang_memory.files[fs::canonical(lang_line)] = "pretty-big";

    open_file(set, services, teaching);
    open_file(set, services, remembered);
    open_file(set, services, lang_line);
    EXPECT_EQ(doc(0).language_level, LanguageLevel::Beginner);
    EXPECT_EQ(text(0), "(define x 1)\n");
    EXPECT_EQ(doc(1).language_level, LanguageLevel::R5rs);
    EXPECT_EQ(doc(2).language_level, LanguageLevel::Module);  // its #lang line wins
}

// An R5RS file (remembered in languages.json) switched to the module
// level, as the Choose Language dialog does it: "#lang racket" put in as one
// undo step tied to the switch. Revert brings back the level and the clean
// tab; its undo the switch, its redo the file's level again. An edit made
// after undoing the revert drops the switch for good. Nothing is saved, so
// the memory keeps the file's entry throughout.
TEST_F(DocumentsTest, RevertAndItsUndoTakeTheLanguageAlong) {
    const fs::path file = write("old.scm", "(display 1)\n");
    const fs::path key = fs::canonical(file);
    set.lang_memory.files[key] = "r5rs";
    open_file(set, services, file);
    Document& d = doc(0);
    ASSERT_EQ(d.language_level, LanguageLevel::R5rs);

    const LanguageChoice before = d.language();
    const std::uint64_t version = d.definitions.buffer.version;
    d.definitions.buffer.apply_edits({editor::Edit{"#lang racket\n\n", CharPos{}, CharPos{}}}, std::nullopt,
                                     editor::EditKind::NeverMerged);
    d.language_level = LanguageLevel::Module;
    d.teaching_settings = teaching_settings_for_level(LanguageLevel::Module);
    d.language_changed = true;
    note_language_switch(d, before, version);

    struct Expect {
        LanguageLevel level;
        bool modified;
        std::string text;
    };
    const Expect file_state{LanguageLevel::R5rs, false, "(display 1)\n"};
    const Expect switched{LanguageLevel::Module, true, "#lang racket\n\n(display 1)\n"};
    const auto expect = [&](const Expect& e, const char* when) {
        follow_language_history(d);
        EXPECT_EQ(d.language_level, e.level) << when;
        EXPECT_EQ(d.modified(), e.modified) << when;
        EXPECT_EQ(set.lang_memory.files.at(key), "r5rs") << when;
        EXPECT_EQ(text(0), e.text) << when;
    };
    expect(switched, "switched");

    ASSERT_TRUE(reread_document(set, services, d.doc_id, Refill::Revert));
    expect(file_state, "reverted");
    ASSERT_TRUE(d.definitions.buffer.undo());
    expect(switched, "revert undone");
    ASSERT_TRUE(d.definitions.buffer.redo());
    expect(file_state, "revert redone");
    ASSERT_TRUE(d.definitions.buffer.undo());
    ASSERT_TRUE(d.definitions.buffer.undo());
    // The file's text and level, before the revert's save point.
    expect(Expect{LanguageLevel::R5rs, true, "(display 1)\n"}, "switch undone");
    ASSERT_TRUE(d.definitions.buffer.redo());
    expect(switched, "switch redone");

    // Typing after an undo drops the revert's step: undoing the typing
    // changes the text alone.
    ASSERT_TRUE(reread_document(set, services, d.doc_id, Refill::Revert));
    ASSERT_TRUE(d.definitions.buffer.undo());
    follow_language_history(d);
    d.definitions.buffer.apply_edits({editor::Edit{"x", CharPos{}, CharPos{}}}, std::nullopt,
                                     editor::EditKind::NeverMerged);
    ASSERT_TRUE(d.definitions.buffer.undo());
    expect(switched, "typing undone");
    ASSERT_TRUE(d.definitions.buffer.redo());
    EXPECT_FALSE(follow_language_history(d));
    EXPECT_EQ(d.language_level, LanguageLevel::Module);
}

// Another program changes the file's language under an unmodified tab (a
// header rewritten, or put in place of another language): the reload takes
// the file's language as opening it does, with its options; a save with no
// edit writes the file back as it is; undoing the reload brings the old
// text and language back, unsaved.
TEST_F(DocumentsTest, ReloadTakesTheFilesLanguage) {
    const std::string body = "(define x 1)\n";
    const auto header = [&](LanguageLevel level, const fs::path& p, TeachingSettings options) {
        return text_with_lang_header(level, options, p, body);
    };
    TeachingSettings traced = teaching_settings_for_level(LanguageLevel::SdpVanilla);
    traced.tracing = true;
    struct Case {
        const char* name;
        LanguageLevel from;
        LanguageLevel to;                  // Module: the new file is "#lang racket" and the body
        TeachingSettings to_options = {};  // for a teaching `to`
        bool remembered = false;           // the file is an R5RS file in the memory, no header
    };
    const Case cases[] = {
        {"isl.rkt", LanguageLevel::IntermediateLambda, LanguageLevel::Beginner,
         teaching_settings_for_level(LanguageLevel::IntermediateLambda)},
        {"lang.rkt", LanguageLevel::IntermediateLambda, LanguageLevel::Module},
        {"dmv.rkt", LanguageLevel::SdpBeginner, LanguageLevel::SdpVanilla, traced},
        {"old.scm", LanguageLevel::R5rs, LanguageLevel::Module, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = fs::canonical(write(c.name, "")).lexically_normal();
        if (c.remembered) {
            set.lang_memory.files[p] = std::string(c.from.id());
            write(c.name, body);
        } else {
            write(c.name, header(c.from, p, teaching_settings_for_level(c.from)));
        }
        open_file(set, services, p);
        Document& d = *set.documents.back();
        ASSERT_EQ(d.language_level, c.from);
        const std::string changed =
            c.to == LanguageLevel::Module ? "#lang racket\n" + body : header(c.to, p, c.to_options);
        write(c.name, changed);
        ASSERT_TRUE(reread_document(set, services, d.doc_id, Refill::Reload));
        EXPECT_EQ(d.language_level, c.to);
        if (c.to != LanguageLevel::Module) {
            EXPECT_EQ(d.teaching_settings, c.to_options);
        }
        EXPECT_EQ(d.definitions.buffer.text(), c.to == LanguageLevel::Module ? "#lang racket\n" + body : body);
        EXPECT_FALSE(d.modified());
        ASSERT_TRUE(save_document(set, services, set.documents.size() - 1, false));
        EXPECT_EQ(read_all(p), changed);

        ASSERT_TRUE(d.definitions.buffer.undo());
        EXPECT_TRUE(follow_language_history(d));
        EXPECT_EQ(d.language_level, c.from);
        EXPECT_EQ(d.definitions.buffer.text(), body);
        EXPECT_TRUE(d.modified());
        ASSERT_TRUE(d.definitions.buffer.redo());
        EXPECT_TRUE(follow_language_history(d));
        EXPECT_EQ(d.language_level, c.to);
        EXPECT_FALSE(d.modified());
    }
}

// A run's and a check's results describe the text they read: a Revert that
// leaves the text as it was keeps them; a reload or Revert that changes it
// drops them (with automatic checking off no check would replace the
// check's, whose arrows would point at the new text).
TEST_F(DocumentsTest, ReloadAndRevertDropTheRunsAndChecksResultsOfAChangedText) {
    const std::string body = "#lang racket\n(car '())";  // (car '()) is 13..22
    const fs::path file = write("bad.rkt", body);
    open_file(set, services, file);
    Document& d = doc(0);
    editor_view::Editor& ed = d.definitions;
    const auto give_run_results = [&] {
        ed.problems = {editor::Problem{std::nullopt, "car: contract violation", cspan(13, 22), editor::Severity::Error,
                                       editor::ProblemOrigin::Run},
                       editor::Problem{std::nullopt, "check", cspan(1, 5), editor::Severity::Warning,
                                       editor::ProblemOrigin::CheckSyntax}};
        ed.marked_ranges = {{cspan(13, 22), editor::MarkKind::RunError}, {cspan(14, 17), editor::MarkKind::Uncovered}};
        ed.test_badges = {{"", cspan(13, 22), false}};
        ed.check_overlay = editor::CheckOverlay{};
        ed.check_overlay->arrows.push_back({cspan(14, 17), cspan(1, 5), editor::BindingArrow::Kind::Imported});
    };
    give_run_results();
    ASSERT_TRUE(reread_document(set, services, d.doc_id, Refill::Revert));
    ed.remap_decorations();
    EXPECT_EQ(ed.problems.size(), 2u);
    EXPECT_EQ(ed.marked_ranges, (std::vector<editor::MarkedRange>{{cspan(13, 22), editor::MarkKind::RunError},
                                                                  {cspan(14, 17), editor::MarkKind::Uncovered}}));
    EXPECT_EQ(ed.test_badges.size(), 1u);
    EXPECT_TRUE(ed.check_overlay);

    for (const Refill how : {Refill::Reload, Refill::Revert}) {
        give_run_results();
        write("bad.rkt", how == Refill::Reload ? body + "\n;; x\n" : ";; y\n" + body);
        ASSERT_TRUE(reread_document(set, services, d.doc_id, how));
        ed.remap_decorations();
        const bool reload = how == Refill::Reload;
        EXPECT_TRUE(ed.problems.empty()) << reload;
        EXPECT_FALSE(ed.check_overlay) << reload;
        EXPECT_TRUE(ed.marked_ranges.empty()) << reload;
        EXPECT_TRUE(ed.test_badges.empty()) << reload;
        write("bad.rkt", body);
        ASSERT_TRUE(reread_document(set, services, d.doc_id, Refill::Revert));
    }
}

// Breakpoints stay with their code when another program changes the file
// (its language included, the #lang line giving way to a header) and when
// Revert brings the saved text back: only the lines that differ are replaced.
TEST_F(DocumentsTest, ReloadAndRevertKeepBreakpointsOnTheirCode) {
    const std::string body = "(define (f x)\n  (* x 2))\n(f 1)\n";
    const fs::path file = write("b.rkt", "#lang racket\n\n" + body);
    open_file(set, services, file);
    Document& d = doc(0);
    editor_view::Editor& ed = d.definitions;
    ed.toggle_breakpoint(3);  // (* x 2)
    ed.toggle_breakpoint(4);  // (f 1)

    write("b.rkt", text_with_lang_header(LanguageLevel::Beginner, teaching_settings_for_level(LanguageLevel::Beginner),
                                         file, body));
    ASSERT_TRUE(reread_document(set, services, d.doc_id, Refill::Reload));
    ed.remap_decorations();
    ASSERT_EQ(d.language_level, LanguageLevel::Beginner);
    ASSERT_EQ(ed.buffer.text(), body);
    EXPECT_EQ(ed.breakpoints, (std::set<std::uint64_t>{1, 2}));

    // Lines typed above, then Revert to the file.
    ed.buffer.apply_edits({editor::Edit{"(define y 1)\n(define z 2)\n", CharPos{0}, CharPos{0}}}, std::nullopt,
                          editor::EditKind::NeverMerged);
    ed.remap_decorations();
    EXPECT_EQ(ed.breakpoints, (std::set<std::uint64_t>{3, 4}));
    ASSERT_TRUE(reread_document(set, services, d.doc_id, Refill::Revert));
    ed.remap_decorations();
    ASSERT_EQ(ed.buffer.text(), body);
    EXPECT_EQ(ed.breakpoints, (std::set<std::uint64_t>{1, 2}));
}

// A file written in steps is reloaded half written, then whole: the caret,
// the selection and the breakpoints come back to the lines the half text
// lacked; a line changed in between keeps them at its line and column. Once
// the user moves the caret, that place is the one kept.
TEST_F(DocumentsTest, ReloadsOfAFileWrittenInStepsKeepTheCaretAndMarksOnTheirLines) {
    std::string whole = "#lang racket\n", half = whole;
    for (int i = 2; i <= 40; ++i) {
        const std::string n = std::to_string(i);
        whole += "(define v" + n + " " + n + ")\n";
        if (i < 21) half += "(define v" + n + " " + n + ")\n";
    }
    half += "(define w";
    const fs::path file = write("s.rkt", whole);
    open_file(set, services, file);
    Document& d = doc(0);
    editor_view::Editor& ed = d.definitions;
    editor::Buffer& b = ed.buffer;
    const auto at = [&](std::uint64_t line, std::uint64_t column) {
        return b.line_to_char(LineIndex{line}) + CharCount{column};
    };
    b.set_selections(editor::SelectionSet::single(at(29, 2), at(29, 7)));
    ed.toggle_breakpoint(5);
    ed.toggle_breakpoint(20);
    ed.toggle_breakpoint(34);

    const auto reload = [&](const std::string& text) {
        write("s.rkt", text);
        ASSERT_TRUE(reread_document(set, services, d.doc_id, Refill::Reload));
        ed.remap_decorations();
        ASSERT_EQ(b.text(), text);
        ASSERT_FALSE(d.modified());
    };
    reload(half);
    EXPECT_EQ(b.selection_set(), editor::SelectionSet::single(b.end_pos(), b.end_pos()));
    EXPECT_EQ(ed.breakpoints, (std::set<std::uint64_t>{5, 20}));  // line 20 is the half's last
    // The whole text, its line 20 changed meanwhile.
    std::string changed = whole;
    changed.replace(changed.find("(define v21 21)"), 15, "(define w 21)");
    reload(changed);
    EXPECT_EQ(b.selection_set(), editor::SelectionSet::single(at(29, 2), at(29, 7)));
    EXPECT_EQ(ed.breakpoints, (std::set<std::uint64_t>{5, 20, 34}));

    // Moved by the user, the caret is kept where it was put.
    b.set_selections(editor::SelectionSet::single(at(35, 4), at(35, 4)));
    reload(half);
    reload(whole);
    EXPECT_EQ(b.selection_set(), editor::SelectionSet::single(at(35, 4), at(35, 4)));
    EXPECT_EQ(ed.breakpoints, (std::set<std::uint64_t>{5, 20, 34}));
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

TEST_F(DocumentsTest, TeachingLevelSaveWritesTheThreeLineHeader) {
    std::string header = read_all(fs::path(VANDREL_SOURCE_DIR) / "tests/racket/fixtures/lang/beginner_foo.header");
    settings.default_language = "beginner";
    new_untitled_document(set, settings);
    type(0, "(define x 1)");
    dialogs.save_answers.push_back(dir.path / "foo.rkt");
    ASSERT_TRUE(save_document(set, services, 0, false));
    EXPECT_EQ(read_all(dir.path / "foo.rkt"), header + "(define x 1)");
    EXPECT_EQ(text(0), "(define x 1)");
    EXPECT_FALSE(doc(0).modified());
    EXPECT_EQ(doc(0).file_path, dir.path / "foo.rkt");
    EXPECT_TRUE(doc(0).file_stamp.has_value());

    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    const SaveFileRequest& r = dialogs.save_requests[0];
    EXPECT_EQ(r.file_name, "Untitled.rkt");
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0], (FileFilter{"Racket", {"rkt", "rktl", "rktd", "scrbl", "ss", "scm"}}));
    EXPECT_FALSE(r.folder.has_value());
}

TEST_F(DocumentsTest, SaveAsProposesTheFileNameAndCancelChangesNothing) {
    fs::path a = write("a.rkt", "(a)");
    fs::path b = write("b.rkt.rkt", "(b)");
    open_file(set, services, a);
    open_file(set, services, b);
    new_untitled_document(set, settings);
    new_untitled_document(set, settings);
    services.workspace_root = dir.path;
    type(0, "x");

    EXPECT_FALSE(save_document(set, services, 0, true));  // the fake cancels
    EXPECT_FALSE(save_document(set, services, 1, true));
    EXPECT_FALSE(save_document(set, services, 3, false));
    EXPECT_FALSE(save_document(set, services, 9, false));  // no such index
    ASSERT_EQ(dialogs.save_requests.size(), 3u);
    EXPECT_EQ(dialogs.save_requests[0].file_name, "a.rkt");
    EXPECT_EQ(dialogs.save_requests[1].file_name, "b.rkt");
    EXPECT_EQ(dialogs.save_requests[2].file_name, "Untitled 2.rkt");
    EXPECT_EQ(dialogs.save_requests[0].folder, dir.path);
    EXPECT_EQ(doc(0).file_path, fs::canonical(a));
    EXPECT_TRUE(doc(0).modified());
    EXPECT_EQ(read_all(a), "(a)");
    EXPECT_TRUE(toasts.toasts.empty());
}

TEST_F(DocumentsTest, FailedWriteKeepsTheDocumentModifiedAndTheChosenPath) {
    new_untitled_document(set, settings);
    type(0, "(x)");
    fs::path target = dir.path / "missing-folder" / "x.rkt";
    dialogs.save_answers.push_back(target);
    EXPECT_FALSE(save_document(set, services, 0, false));
    EXPECT_TRUE(doc(0).modified());
    EXPECT_EQ(doc(0).file_path, target);
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"Save failed: " + target.string() + ": No such file or directory (os error 2)"});
    EXPECT_TRUE(recents.files.empty());
}

// Save All with two edited files whose folder went away: each failure
// names its file.
TEST_F(DocumentsTest, FailedSavesSayWhichFile) {
    const fs::path a = write("sub/a.rkt", "(a)");
    const fs::path b = write("sub/b.rkt", "(b)");
    open_file(set, services, a);
    open_file(set, services, b);
    type(0, "x");
    type(1, "y");
    fs::rename(dir.path / "sub", dir.path / "moved");
    save_all(set, services);
    const std::string missing = ": No such file or directory (os error 2)";
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Save failed: " + doc(0).file_path->string() + missing,
                                                       "Save failed: " + doc(1).file_path->string() + missing}));
    EXPECT_TRUE(doc(0).modified());
    EXPECT_TRUE(doc(1).modified());
}

// Save As of a document without edits to a place that cannot be written
// (under a regular file: refused for root too): the tab takes the name but
// counts as unsaved, so closing asks, until a save succeeds.
TEST_F(DocumentsTest, FailedSaveAsOfAnUneditedDocumentLeavesItUnsaved) {
    const fs::path a = write("a.rkt", "#lang racket\n(a)");
    write("file.txt", "not a folder");
    open_file(set, services, a);
    ASSERT_FALSE(doc(0).modified());
    const fs::path target = dir.path / "file.txt" / "x.rkt";
    dialogs.save_answers.push_back(target);
    EXPECT_FALSE(save_document(set, services, 0, true));
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"Save failed: " + target.string() + ": Not a directory (os error 20)"});
    EXPECT_EQ(doc(0).file_path, target);
    EXPECT_TRUE(doc(0).modified());
    EXPECT_TRUE(close_document(set, doc(0).doc_id, false)) << "closed without a question";
    // Undo and redo do not bring back a saved state that never was.
    type(0, "y");
    (void)doc(0).definitions.buffer.undo();
    EXPECT_TRUE(doc(0).modified());
    EXPECT_EQ(read_all(a), "#lang racket\n(a)");

    dialogs.save_answers.push_back(dir.path / "b.rkt");
    EXPECT_TRUE(save_document(set, services, 0, true));
    EXPECT_FALSE(doc(0).modified());
    EXPECT_EQ(read_all(dir.path / "b.rkt"), "#lang racket\n(a)");
}

TEST_F(DocumentsTest, SaveAllSkipsUntitledAndUnchangedDocuments) {
    fs::path a = write("a.rkt", "(a)");
    fs::path b = write("b.rkt", "(b)");
    open_file(set, services, a);
    open_file(set, services, b);
    new_untitled_document(set, settings);
    type(0, "1");
    type(2, "2");
    save_all(set, services);
    EXPECT_EQ(read_all(a), "1(a)");
    EXPECT_EQ(read_all(b), "(b)");
    EXPECT_TRUE(dialogs.save_requests.empty());
    EXPECT_FALSE(doc(0).modified());
    EXPECT_TRUE(doc(2).modified());
}

TEST_F(DocumentsTest, SavingRemembersAndForgetsTheLanguage) {
    fs::path a = write("a.scm", "(display 1)");
    set.lang_memory.files[fs::canonical(a)] = "r5rs";
    open_file(set, services, a);
    ASSERT_EQ(doc(0).language_level, LanguageLevel::R5rs);
    ASSERT_TRUE(save_document(set, services, 0, false));
    EXPECT_EQ(set.lang_memory.files.at(fs::canonical(a)), "r5rs");
    doc(0).language_level = LanguageLevel::Module;
    doc(0).language_changed = true;
    ASSERT_TRUE(doc(0).modified());
    ASSERT_TRUE(save_document(set, services, 0, false));
    EXPECT_TRUE(set.lang_memory.files.empty());
    EXPECT_FALSE(doc(0).modified());
}

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

TEST_F(DocumentsTest, ActiveIndexAfterClosingEachPosition) {
    struct Case {
        std::size_t active, closed, expected;
    } cases[] = {
        {2, 2, 1},  // the last, active: the one before it
        {2, 0, 1},  // the first while the third is active: the same document
        {1, 1, 0},  // the active middle: its left neighbour
        {0, 2, 0},  // right of the active one: unchanged
        {0, 0, 0},  // the active first: the next one moves into place
        {1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " closed " << c.closed);
        DocumentSet s;
        for (int i = 0; i < 3; ++i) add_document(s, dir.path / ("f" + std::to_string(i)), "");
        s.active_document = c.active;
        std::uint64_t closed_id = s.documents[c.closed]->doc_id;
        std::uint64_t before_id = s.documents[c.active]->doc_id;
        close_document(s, closed_id, false);
        ASSERT_EQ(s.documents.size(), 2u);
        EXPECT_EQ(s.active_document, c.expected);
        EXPECT_TRUE(s.documents[s.active_document]->definitions.focus_request);
        if (c.closed != c.active) {
            EXPECT_EQ(s.documents[s.active_document]->doc_id, before_id);
        }
        EXPECT_EQ(s.closed_tabs, std::vector<fs::path>{dir.path / ("f" + std::to_string(c.closed))});
    }
    DocumentSet one;
    add_document(one, std::nullopt, "");
    close_document(one, one.documents[0]->doc_id, false);
    EXPECT_TRUE(one.documents.empty());
    EXPECT_EQ(one.active_document, 0u);
    EXPECT_TRUE(one.closed_tabs.empty());
    EXPECT_FALSE(close_document(one, 12345, false));  // unknown id: nothing
}

TEST_F(DocumentsTest, ClosingUnsavedChangesAsksFirst) {
    add_document(set, dir.path / "a.rkt", "(a)");
    add_document(set, dir.path / "b.rkt", "(b)");
    type(0, "x");
    doc(1).language_changed = true;  // a level change alone counts
    for (std::size_t i = 0; i < 2; ++i) {
        std::uint64_t id = doc(i).doc_id;
        EXPECT_TRUE(close_document(set, id, false));
        EXPECT_EQ(set.documents.size(), 2u);
    }
    EXPECT_FALSE(close_document(set, doc(0).doc_id, true));
    EXPECT_EQ(set.documents.size(), 1u);
}

TEST_F(DocumentsTest, ReopenClosedTabTakesTheNewestFirst) {
    fs::path a = write("a.rkt", "(a)");
    fs::path b = write("b.rkt", "(b)");
    open_file(set, services, a);
    open_file(set, services, b);
    close_document(set, doc(0).doc_id, false);
    close_document(set, doc(0).doc_id, false);
    reopen_closed_tab(set, services);
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_EQ(doc(0).file_path, fs::canonical(b));
    reopen_closed_tab(set, services);
    reopen_closed_tab(set, services);  // nothing left
    EXPECT_EQ(set.documents.size(), 2u);
    EXPECT_EQ(doc(1).file_path, fs::canonical(a));
}

TEST_F(DocumentsTest, DocumentsKeepTheirAddressWhileOthersComeAndGo) {
    add_document(set, dir.path / "a.rkt", "");
    Document* first = set.documents[0].get();
    for (int i = 0; i < 40; ++i) add_document(set, dir.path / ("n" + std::to_string(i)), "");
    EXPECT_EQ(set.find(first->doc_id), first);
    close_document(set, set.documents[5]->doc_id, true);
    EXPECT_EQ(set.find(first->doc_id), first);
    EXPECT_EQ(set.find(999), nullptr);
}

TEST_F(DocumentsTest, EditorIdsDifferPerDocumentAndAreNeverZero) {
    add_document(set, std::nullopt, "");
    add_document(set, std::nullopt, "");
    EXPECT_NE(doc(0).definitions.id, doc(1).definitions.id);
    EXPECT_NE(doc(0).definitions.id, doc(0).interactions_input.id);
    EXPECT_EQ(doc(0).definitions.id, editor_view::widget_id("editor", doc(0).doc_id));
    for (std::uint64_t n = 0; n < 5000; ++n) ASSERT_NE(editor_view::widget_id("editor", n), 0u);
}

TEST_F(DocumentsTest, AddingTakesZoom) {
    set.zooms[dir.path / "z.rkt"] = 1.5f;
    add_document(set, dir.path / "." / "z.rkt", "#lang racket/base\n");
    EXPECT_EQ(doc(0).zoom, 1.5f);
    add_document(set, dir.path / "y.rkt", "#lang racket\n");
    EXPECT_EQ(doc(1).zoom, 1.0f);
}

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

TEST(DocumentImages, PayloadKeysAndValues) {
    std::string not_png = base64_encode(std::vector<std::uint8_t>(30, 'x'));
    struct Case {
        std::string key, value;
        std::optional<char32_t> added;
    } cases[] = {
        {"983040", kPng1x1, U'\U000F0000'},
        {"12", kPng1x1, U'\x0C'},
        {"+13", kPng1x1, U'\x0D'},
        {"0", kPng1x1, U'\0'},
        {"1114111", kPng1x1, U'\U0010FFFF'},
        {"55296", kPng1x1, std::nullopt},       // a surrogate
        {"1114112", kPng1x1, std::nullopt},     // above U+10FFFF
        {"4294967296", kPng1x1, std::nullopt},  // above 32 bits
        {"+", kPng1x1, std::nullopt},
        {"-", kPng1x1, std::nullopt},
        {"-5", kPng1x1, std::nullopt},
        {"++5", kPng1x1, std::nullopt},
        {" 5", kPng1x1, std::nullopt},
        {"", kPng1x1, std::nullopt},
        {"6", "not base64!", std::nullopt},
        {"7", kPng1x1.substr(0, kPng1x1.size() - 2), std::nullopt},  // padding required
        {"8", not_png, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key \"" + c.key + "\"");
        editor::ImageMap table;
        table.emplace(U'\U000F0005', *image_from_png(*base64_decode(kPng1x1)));  // emptied first
        replace_images_from_payload(table, Images{{c.key, c.value}});
        if (c.added) {
            ASSERT_EQ(table.size(), 1u);
            ASSERT_TRUE(table.contains(*c.added));
            const InlineImage& img = table.at(*c.added);
            EXPECT_EQ(img.width, 1u);
            EXPECT_EQ(img.height, 1u);
            EXPECT_EQ(*img.png_base64, kPng1x1);
        } else {
            EXPECT_TRUE(table.empty());
        }
    }
}

// A DrRacket file's pictures make one document: past 256 megapixels
// together, the file is refused whole, naming the picture that passes.
TEST(DocumentImages, APayloadPastTheDocumentsCapIsRefused) {
    auto claiming = [](std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> png = *base64_decode(kPng1x1);
        for (int i = 0; i < 4; ++i) {
            png[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
            png[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
        }
        return base64_encode(png);
    };
    Images images;
    for (int i = 0; i < 4; ++i) images.emplace(std::to_string(983040 + i), claiming(8192, 8192));
    EXPECT_EQ(payload_image_refusal(images), std::nullopt) << "exactly 256 megapixels";
    images.emplace("983044", claiming(3, 2));
    EXPECT_EQ(payload_image_refusal(images),
              "the document's pictures would hold more than 256 megapixels with this one (3×2)");
    EXPECT_EQ(payload_image_refusal({}), std::nullopt);
}

TEST(DocumentImages, CollectTakesEachPlaceholderOnce) {
    editor::ImageMap table;
    auto img = *image_from_png(*base64_decode(kPng1x1));
    table.emplace(U'\U000F0000', img);
    table.emplace(U'\U000F0002', img);
    table.emplace(U'\x0C', img);  // outside the range: never collected
    std::string text = "(a \U000F0000 \U000F0000 \U000F0001 \x0C \xff)";
    EXPECT_EQ(collect_request_images(text, table), (Images{{"983040", kPng1x1}}));
    EXPECT_TRUE(collect_request_images("plain", table).empty());
}

TEST(DocumentImages, ImageFromBytesKeepsPngAndReencodesOthers) {
    auto png = *base64_decode(kPng1x1);
    auto kept = image_from_bytes(png);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept->png, png);
    // A 2x1 BMP, 24 bits per pixel.
    std::vector<std::uint8_t> bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                                     0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    auto converted = image_from_bytes(bmp);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->width, 2u);
    EXPECT_EQ(converted->height, 1u);
    EXPECT_EQ((*converted->png)[1], 'P');
    EXPECT_FALSE(image_from_bytes(std::vector<std::uint8_t>{1, 2, 3}));
}

// ---------------------------------------------------------------------------
// WXME files through a fake language server
// ---------------------------------------------------------------------------

class WxmeDocumentsTest : public DocumentsTest {
protected:
    test::FakeBackendFolder backend;
    fs::path write_log = dir.path / "writes.log";
    ScopedEnv log_env{"WXME_WRITE_LOG", write_log.string()};
    std::string wxme_bytes = std::string(kWxmePrefix) + " 01 ## rest of a DrRacket file\n";

    WxmeDocumentsTest() {
        fs::copy_file(fs::path(VANDREL_SOURCE_DIR) / "tests/app/fixtures/wxme_server.sh", backend.dir.path / "server.rkt");
        auto server = LanguageServer::create(backend.env);
        EXPECT_TRUE(server.has_value());
        if (server) racket.language_server.emplace(std::move(*server));
        racket.racket_missing = false;
    }
};

// Applies the server's answers as the frames would, until none is awaited.
void settle(DocumentSet& set, DocumentServices& services) {
    EXPECT_TRUE(test::wait_until(
        [&] {
            poll_wxme_requests(set, services);
            return set.wxme_pending.empty();
        },
        std::chrono::seconds(120)));
}

TEST_F(WxmeDocumentsTest, UnsupportedBoxesOpenReadOnlyAndAreNeverSaved) {
    fs::path p = write("unsupported.rkt", wxme_bytes);
    open_file(set, services, p);
    settle(set, services);
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_TRUE(doc(0).definitions.read_only);
    EXPECT_EQ(text(0), "(define x 1)\n");
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Opened read-only: this file has boxes Vandrel can't edit yet "
                                                      "(XML box, text box). Use DrRacket to change it."});
    EXPECT_EQ(toasts.toasts[0].kind, ToastKind::Info);

    type(0, "(changed)");  // as the commands that ignore read_only would
    toasts.toasts.clear();
    EXPECT_FALSE(save_document(set, services, 0, false));
    EXPECT_FALSE(save_document(set, services, 0, true));
    save_all(set, services);
    EXPECT_EQ(read_all(p), wxme_bytes);
    EXPECT_FALSE(fs::exists(write_log));
    EXPECT_TRUE(dialogs.save_requests.empty());
    EXPECT_TRUE(doc(0).modified());
    ASSERT_EQ(toasts.toasts.size(), 3u);
    for (const auto& t : toasts.toasts)
        EXPECT_EQ(t.text, "Save failed: this file has boxes Vandrel can't edit; use DrRacket to change it");
}

// Whether a file is shown without some of its boxes (read-only, Run runs
// the file) follows the file through a reload or Revert: another program
// that gives it such boxes makes it so, and one that takes them away ends it.
TEST_F(WxmeDocumentsTest, AReloadOrRevertTakesTheFilesBoxesState) {
    fs::path p = write("unsupported.rkt", "(define x 1)\n");
    open_file(set, services, p);
    settle(set, services);
    ASSERT_EQ(set.documents.size(), 1u);
    ASSERT_FALSE(doc(0).boxes_hidden);
    for (const Refill how : {Refill::Reload, Refill::Revert}) {
        write("unsupported.rkt", wxme_bytes);
        ASSERT_TRUE(reread_document(set, services, doc(0).doc_id, how));
        settle(set, services);
        EXPECT_TRUE(doc(0).boxes_hidden);
        EXPECT_TRUE(doc(0).definitions.read_only);
        ASSERT_FALSE(toasts.toasts.empty());
        EXPECT_TRUE(toasts.toasts.back().text.starts_with("Opened read-only")) << toasts.toasts.back().text;
        toasts.toasts.clear();
        ASSERT_TRUE(reread_document(set, services, doc(0).doc_id, how));  // the same boxes again
        settle(set, services);
        EXPECT_TRUE(doc(0).boxes_hidden);
        EXPECT_TRUE(toasts.toasts.empty());

        write("unsupported.rkt", "(define x 2)\n");
        ASSERT_TRUE(reread_document(set, services, doc(0).doc_id, how));
        EXPECT_FALSE(doc(0).boxes_hidden);
        EXPECT_FALSE(doc(0).definitions.read_only);
    }
}

TEST_F(WxmeDocumentsTest, CommentBoxesOpenEditableWithANotice) {
    fs::path p = write("comments.rkt", wxme_bytes);
    open_file(set, services, p);
    settle(set, services);
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_FALSE(doc(0).definitions.read_only);
    EXPECT_EQ(text(0), "#| note |#\n(+ 1 2)");
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Comment boxes are shown as #| … |# comments (2)."});
}

TEST_F(WxmeDocumentsTest, ImagesGoBackThroughTheServerUntilTheyAreGone) {
    fs::path p = write("images.rkt", wxme_bytes);
    open_file(set, services, p);
    settle(set, services);
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_TRUE(toasts.toasts.empty());
    EXPECT_EQ(text(0), "(list \U000F0000)");
    ASSERT_TRUE(doc(0).definitions.buffer.images.contains(U'\U000F0000'));

    type(0, ";");
    // The server writes the file: the document counts as saved once it answered.
    EXPECT_FALSE(save_document(set, services, 0, false));
    EXPECT_TRUE(doc(0).modified());
    EXPECT_FALSE(save_document(set, services, 0, false));  // not sent twice
    settle(set, services);
    EXPECT_FALSE(doc(0).modified());
    EXPECT_TRUE(toasts.toasts.empty());
    std::string log = read_all(write_log);
    EXPECT_NE(log.find("\"cmd\":\"wxme-write\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"983040\":\"" + kPng1x1 + "\""), std::string::npos) << log;
    EXPECT_EQ(read_all(p), wxme_bytes);  // the fake server leaves the file alone

    // Without its placeholder the text is written as plain text.
    doc(0).definitions.buffer.set_text("(list)");
    ASSERT_TRUE(save_document(set, services, 0, false));
    EXPECT_EQ(read_all(p), "(list)");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// The stamp describes the bytes the program read or the server wrote: a
// write by another program before the answer is handled is no write of ours
// (a later save asks, autosave leaves it), at an open as after a save.
TEST_F(WxmeDocumentsTest, AWriteBeforeTheAnswerIsAnotherPrograms) {
    const fs::path p = write("images-stamped.rkt", wxme_bytes);
    open_file(set, services, p);
    test::write_all(p, std::string(kWxmePrefix) + " another program's version\n");
    settle(set, services);
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_TRUE(changed_by_another_program(doc(0)));

    // Saved through the server, with nobody writing after it: ours.
    type(0, ";");
    EXPECT_FALSE(save_document(set, services, 0, false));
    settle(set, services);
    ASSERT_EQ(read_all(p), "written by the server");
    EXPECT_FALSE(doc(0).modified());
    EXPECT_FALSE(changed_by_another_program(doc(0)));

    // Another program writes after the server, before the answer is taken.
    type(0, ";");
    const auto before = fs::last_write_time(p);
    EXPECT_FALSE(save_document(set, services, 0, false));
    ASSERT_TRUE(test::wait_until([&] { return fs::last_write_time(p) != before; }, std::chrono::seconds(60)));
    test::write_all(p, "another program's text");
    settle(set, services);
    EXPECT_FALSE(doc(0).modified());
    EXPECT_TRUE(changed_by_another_program(doc(0)));
}

// A look whose file's times cannot tell a later write reads the bytes; once
// they are old enough to tell, one read that finds them alike is the last.
TEST_F(DocumentsTest, ALookReadsTheFileOnlyWhileItsTimesCannotTell) {
    const std::string bytes = "(define x 1)\n";
    const fs::path p = write("looked.rkt", bytes);
    const std::optional<FileStamp> stamp = file_stamp_of(p, bytes);
    ASSERT_TRUE(stamp);
    // Noted just after the write: within the coarsest time step of its times.
    ASSERT_TRUE(test::wait_until(
        [&] {
            struct stat st {};
            return ::stat(p.c_str(), &st) == 0 && ::time(nullptr) - st.st_ctim.tv_sec >= 4;
        },
        std::chrono::seconds(30)));
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::inotify_add_watch(fd, p.c_str(), IN_OPEN), 0);
    // Looks that opened the file (taken after each: the kernel merges alike events in a row).
    int opens = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(file_differs_from(*stamp, p));
        bool opened = false;
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            for (char* at = buf; at < buf + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                opened = opened || (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
        opens += opened ? 1 : 0;
    }
    ::close(fd);
    EXPECT_LE(opens, 1);
    // Another program's bytes are still seen.
    test::write_all(p, "(define x 2)\n");
    EXPECT_TRUE(file_differs_from(*stamp, p));
}

// The tab is there at once, read-only, while the server works; an answer that
// never comes closes it with the error once its time is up.
TEST_F(WxmeDocumentsTest, OpeningNeverWaitsForTheServer) {
    write("plain.rkt", "(plain)");
    open_file(set, services, dir.path / "plain.rkt");
    fs::path p = write("silent.rkt", wxme_bytes);
    const auto started = std::chrono::steady_clock::now();
    open_file(set, services, p);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_EQ(set.documents.size(), 2u);
    EXPECT_EQ(set.active_document, 1u);
    EXPECT_EQ(text(1), "Opening…");
    EXPECT_TRUE(doc(1).definitions.read_only);
    EXPECT_FALSE(doc(1).modified());
    EXPECT_FALSE(save_document(set, services, 1, false));  // nothing of the file to write
    EXPECT_EQ(read_all(p), wxme_bytes);

    poll_wxme_requests(set, services);
    ASSERT_EQ(set.wxme_pending.size(), 1u);
    set.wxme_pending[0].deadline = std::chrono::steady_clock::now();
    poll_wxme_requests(set, services);
    EXPECT_TRUE(set.wxme_pending.empty());
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_EQ(text(0), "(plain)");
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Could not open " + fs::canonical(p).string() +
                                                      ": Racket took too long to answer."});
}

// The answer fills the tab where it is, without taking the focus from the
// tab the user went to meanwhile.
TEST_F(WxmeDocumentsTest, TheAnswerFillsTheTabInPlace) {
    fs::path p = write("comments.rkt", wxme_bytes);
    open_file(set, services, p);
    write("other.rkt", "(other)");
    open_file(set, services, dir.path / "other.rkt");
    ASSERT_EQ(set.active_document, 1u);
    settle(set, services);
    ASSERT_EQ(set.documents.size(), 2u);
    EXPECT_EQ(text(0), "#| note |#\n(+ 1 2)");
    EXPECT_EQ(doc(0).file_path, fs::canonical(p));
    EXPECT_FALSE(doc(0).definitions.read_only);
    EXPECT_EQ(set.active_document, 1u);
}

// Answers for documents parked with their project tab reach them there: the
// opening tab fills, and a write marks the document saved, also when only
// its language changed (its saved version then stays as it was).
TEST_F(WxmeDocumentsTest, AnswersReachDocumentsParkedInAnotherProjectTab) {
    fs::path p = write("images.rkt", wxme_bytes);
    open_file(set, services, p);
    std::vector<std::unique_ptr<Document>> parked;
    std::size_t parked_active = 0;
    const auto park = [&] {
        parked = std::move(set.documents);
        set.documents.clear();
        parked_active = std::exchange(set.active_document, 0);
        services.parked = {ParkedDocuments{&parked, &parked_active}};
    };
    const auto unpark = [&] {
        set.documents = std::move(parked);
        parked.clear();
        set.active_document = parked_active;
        services.parked.clear();
    };
    park();
    settle(set, services);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_TRUE(set.documents.empty());
    EXPECT_EQ(parked[0]->definitions.buffer.text(), "(list \U000F0000)");
    EXPECT_FALSE(parked[0]->definitions.read_only);
    EXPECT_TRUE(parked[0]->definitions.buffer.images.contains(U'\U000F0000'));

    unpark();
    doc(0).language_changed = true;
    const std::uint64_t saved = doc(0).definitions.buffer.saved_version;
    EXPECT_FALSE(save_document(set, services, 0, false));  // the server writes it
    park();
    settle(set, services);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_FALSE(parked[0]->modified());
    EXPECT_EQ(parked[0]->definitions.buffer.saved_version, saved);
    EXPECT_EQ(parked[0]->wxme_writes, 1u);
    EXPECT_TRUE(toasts.toasts.empty());

    // A tab that cannot open goes from where it is parked, with its toast.
    fs::path bad = write("wrongkind.rkt", wxme_bytes);
    unpark();
    open_file(set, services, bad);
    ASSERT_EQ(set.documents.size(), 2u);
    park();
    settle(set, services);
    EXPECT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked_active, 0u);
    EXPECT_EQ(toast_texts().size(), 1u);
}

TEST_F(WxmeDocumentsTest, ServerFailuresAreOpenFailures) {
    fs::path p = write("wrongkind.rkt", wxme_bytes);
    open_file(set, services, p);
    settle(set, services);
    EXPECT_TRUE(set.documents.empty());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Could not open " + fs::canonical(p).string() +
                                                      ": wxme: cannot read this file"});
}

// ---------------------------------------------------------------------------
// WXME files through the real language server, with files DrRacket's own
// libraries wrote. The server gets the display of an Xvfb of the suite's
// own, because saving a file with images goes through racket/gui/base.
// The Xvfb and the server serve the whole suite: each test borrows the
// server for its RacketSide, and a test that fails drops both, since it may
// have left a request running.
// ---------------------------------------------------------------------------

class RealWxmeDocumentsTest : public DocumentsTest {
protected:
    struct Shared {
        std::unique_ptr<test::XvfbServer> xvfb;
        std::optional<LanguageServer> server;  // ends before its X server
    };
    static inline std::unique_ptr<Shared> shared_;

    static void TearDownTestSuite() { shared_.reset(); }

    void SetUp() override {
        const auto& installed = test::installed_backend();
        ASSERT_TRUE(installed.env) << installed.problem;
        if (!shared_) {
            auto fresh = std::make_unique<Shared>();
            fresh->xvfb = test::XvfbServer::start();
            ASSERT_TRUE(fresh->xvfb && fresh->xvfb->ok()) << "Xvfb did not start";
            ScopedEnv display("DISPLAY", fresh->xvfb->display());
            auto server = LanguageServer::create(installed.env);
            ASSERT_TRUE(server.has_value()) << server.error().text();
            // A cold server on a loaded machine may take longer than an open
            // waits; what the tests open goes to a server that has answered.
            const fs::path none = dir.path / "none.rkt";
            auto warm = server->wait_response(server->send(ServerRequest{ServerRequest::WxmeRead{none.string()}}),
                                              std::chrono::seconds(300));
            ASSERT_TRUE(warm) << "the server did not answer";
            fresh->server.emplace(std::move(*server));
            shared_ = std::move(fresh);
        }
        ASSERT_TRUE(shared_->server);
        racket.language_server.emplace(std::move(*shared_->server));
        shared_->server.reset();
        racket.racket_missing = false;
    }

    void TearDown() override {
        const bool give_back =
            shared_ && !HasFailure() && racket.language_server && racket.language_server->pending().empty();
        if (give_back) shared_->server.emplace(std::move(*racket.language_server));
        racket.language_server.reset();  // before its X server goes away
        if (!give_back) shared_.reset();
    }

    fs::path fixture(const std::string& name) {
        if (!fs::exists(dir.path / "comment.rkt")) {
            EXPECT_TRUE(
                test::make_wxme_fixtures(test::installed_backend().env->racket, dir.path, shared_->xvfb->display()))
                << read_all(dir.path / "fixtures.log");
        }
        return dir.path / name;
    }
};

TEST_F(RealWxmeDocumentsTest, ACommentBoxOpensEditableWithItsNotice) {
    open_file(set, services, fixture("comment.rkt"));
    settle(set, services);
    ASSERT_EQ(set.documents.size(), 1u) << ::testing::PrintToString(toast_texts());
    EXPECT_FALSE(doc(0).definitions.read_only);
    EXPECT_EQ(text(0), "(define a 1)\n#| a | # b |#\n(define b 2)\n");
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Comment boxes are shown as #| … |# comments (1)."});
}

TEST_F(RealWxmeDocumentsTest, AnXmlBoxOpensReadOnlyAndIsNeverSaved) {
    fs::path p = fixture("xml.rkt");
    const std::string bytes = read_all(p);
    open_file(set, services, p);
    settle(set, services);
    ASSERT_EQ(set.documents.size(), 1u) << ::testing::PrintToString(toast_texts());
    EXPECT_TRUE(doc(0).definitions.read_only);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Opened read-only: this file has boxes Vandrel can't edit yet "
                                                      "(XML box). Use DrRacket to change it."});
    type(0, "X");
    EXPECT_FALSE(save_document(set, services, 0, false));
    save_all(set, services);
    EXPECT_EQ(read_all(p), bytes);
}

TEST_F(RealWxmeDocumentsTest, ImagesOpenAndSaveBackThroughTheServer) {
    const std::string red = *encode_png_base64(std::vector<std::uint8_t>(3 * 4 * 4, 0xFF), 3, 4)->png_base64;
    const std::string blue = *encode_png_base64(std::vector<std::uint8_t>(5 * 2 * 4, 0x80), 5, 2)->png_base64;
    fs::path p = dir.path / "two.rkt";
    auto& server = *racket.language_server;
    auto written = server.wait_response(
        server.send(ServerRequest{ServerRequest::WxmeWrite{p.string(), "(list \U000F0000 \U000F0001)",
                                                           {{"983040", red}, {"983041", blue}}}}),
        std::chrono::seconds(120));
    ASSERT_TRUE(written && *written) << (written ? written->error() : "no reply");
    // It tells the file it wrote.
    const auto* told = std::get_if<ServerReply::WxmeWrite>(&(*written)->value);
    ASSERT_TRUE(told && told->file);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(told->file->inode, static_cast<std::uint64_t>(st.st_ino));
    EXPECT_EQ(told->file->size, static_cast<std::int64_t>(st.st_size));
    EXPECT_EQ(told->file->mtime_ns,
              static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec));

    open_file(set, services, p);
    settle(set, services);
    ASSERT_EQ(set.documents.size(), 1u) << ::testing::PrintToString(toast_texts());
    EXPECT_FALSE(doc(0).definitions.read_only);
    EXPECT_EQ(text(0), "(list \U000F0000 \U000F0001)");
    const auto& images = doc(0).definitions.buffer.images;
    ASSERT_TRUE(images.contains(U'\U000F0000') && images.contains(U'\U000F0001'));
    EXPECT_EQ(images.at(U'\U000F0000').width, 3u);
    EXPECT_EQ(images.at(U'\U000F0001').width, 5u);

    type(0, ";");
    EXPECT_FALSE(save_document(set, services, 0, false));
    settle(set, services);
    EXPECT_FALSE(doc(0).modified()) << ::testing::PrintToString(toast_texts());
    EXPECT_TRUE(read_all(p).starts_with(kWxmePrefix));
    EXPECT_FALSE(changed_by_another_program(doc(0)));  // the server's write is the program's own
    set.documents.clear();
    open_file(set, services, p);
    settle(set, services);
    ASSERT_EQ(set.documents.size(), 1u);
    EXPECT_EQ(utf8::decode_bytewise(text(0)).size(), utf8::decode_bytewise("(list \U000F0000 \U000F0001)").size() + 1);
    EXPECT_EQ(doc(0).definitions.buffer.images.size(), 2u);
}

TEST_F(RealWxmeDocumentsTest, AServerErrorIsAnOpenFailure) {
    fs::path p = write("broken.rkt", std::string(kWxmePrefix) + "0108 ## not really");
    open_file(set, services, p);
    settle(set, services);
    EXPECT_TRUE(set.documents.empty());
    ASSERT_EQ(toasts.toasts.size(), 1u);
    EXPECT_TRUE(toasts.toasts[0].text.starts_with("Could not open " + fs::canonical(p).string() + ": "))
        << toasts.toasts[0].text;
}

TEST_F(DocumentsTest, WxmeWithoutRacketSaysWhy) {
    fs::path p = write("boxes.rkt", std::string(kWxmePrefix) + "x");
    open_file(set, services, p);
    EXPECT_TRUE(set.documents.empty());
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"Could not open " + fs::canonical(p).string() +
                                       ": Racket was not found, and it is needed for files saved by DrRacket with "
                                       "images or boxes."});
    racket.racket_missing = false;  // found, but the server could not start
    toasts.toasts.clear();
    open_file(set, services, p);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Could not open " + fs::canonical(p).string() +
                                                      ": The Racket server is not running."});
}

}  // namespace
}  // namespace vandrel
