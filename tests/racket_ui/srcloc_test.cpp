// Matching source locations to documents, revealing them, documentation
// addresses, breakpoint positions and the debug run's other files.
#include "racket_ui/srcloc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "../racket/fake_backends.h"
#include "workbench/documents.h"
#include "support/app_frames.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

Srcloc loc(std::optional<std::string> path, std::optional<std::uint64_t> pos, std::optional<std::uint64_t> span = {},
           std::optional<std::uint32_t> line = {}, std::optional<std::uint32_t> col = {}) {
    Srcloc l;
    l.path = std::move(path);
    l.pos = pos;
    l.span = span;
    l.line = line;
    l.col = col;
    return l;
}

TEST(Srcloc, PathsMatchAsBytesAsPathsOrThroughLinks) {
    test::TempDir dir;
    const fs::path real = dir.path / "real.rkt";
    test::write_all(real, "1");
    fs::create_symlink(real, dir.path / "link.rkt");
    DocumentSet set;
    add_document(set, fs::canonical(real), "1");
    add_document(set, std::nullopt, "1");
    const Document& d = *set.documents[0];
    const Document& untitled = *set.documents[1];

    EXPECT_TRUE(srcloc_in_document(d, loc(std::nullopt, 0)));
    EXPECT_TRUE(srcloc_in_document(untitled, loc(std::nullopt, 0)));
    EXPECT_FALSE(srcloc_in_document(untitled, loc(real.string(), 0)));
    EXPECT_TRUE(srcloc_in_document(d, loc((dir.path / "link.rkt").string(), 0)));
    EXPECT_TRUE(srcloc_in_document(d, loc(fs::canonical(real).string() + "/", 0)));
    EXPECT_FALSE(srcloc_in_document(d, loc((dir.path / "other.rkt").string(), 0)));

    EXPECT_TRUE(same_path("/no/such//a/./b", "/no/such/a/b"));
    EXPECT_TRUE(same_path("/no/such/a", "/no/such/a"));
    EXPECT_FALSE(same_path("/no/such/a/../b", "/no/such/b"));  // needs the files to exist
    EXPECT_TRUE(same_path((dir.path / "link.rkt").string(), real.string()));
    fs::create_directory(dir.path / "sub");
    EXPECT_TRUE(same_path((dir.path / "sub" / ".." / "real.rkt").string(), real.string()));
}

TEST(Srcloc, FileUrlEscapes) {
    struct Case {
        std::string path;
        std::optional<std::string> anchor;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"/usr/share/doc/x y.html", "a b", "file:///usr/share/doc/x%20y.html#a%20b"},
        {"/d/a#b%c?d.html", std::nullopt, "file:///d/a%23b%25c%3Fd.html"},
        {"/d/é.html", "\"<x>`#%é", "file:///d/é.html#%22%3Cx%3E%60%23%25é"},
        {"/d/a.html", "", "file:///d/a.html#"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_url(c.path, c.anchor), c.url);
}

TEST(Srcloc, BreakpointsStandAtTheFirstNonBlankCharacter) {
    auto ed = editor_view::Editor::make("    (a)\n\t(b)\n(c)\n", 1);
    ed.breakpoints = {2, 1, 0};
    EXPECT_EQ(breakpoint_positions(ed), (std::vector<std::uint64_t>{4, 9, 13}));
}

TEST(Srcloc, DebugModulesAreTheOtherFilesWithPaths) {
    DocumentSet set;
    add_document(set, fs::path("/tmp/run.rkt"), "(a)");
    add_document(set, std::nullopt, "(b)");
    add_document(set, fs::path("/tmp/lib\xff.rkt"), "  (c)");
    add_document(set, fs::path("/tmp/plain.rkt"), "(d)");
    set.documents[2]->definitions.breakpoints = {0};
    auto modules = collect_debug_modules(set.documents, 0);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].path, "/tmp/lib\xEF\xBF\xBD.rkt");
    EXPECT_EQ(modules[0].breakpoints, std::vector<std::uint64_t>{2});
    EXPECT_EQ(modules[1].path, "/tmp/plain.rkt");
    EXPECT_TRUE(modules[1].breakpoints.empty());
    EXPECT_NE(modules[1].source.find("(d)"), std::string::npos);
}

TEST(Srcloc, SetTextCaretEndIsOneUndoStepWithTheCaretAtTheEnd) {
    auto ed = editor_view::Editor::make("old", 1);
    set_text_caret_end(ed, "néw text");
    EXPECT_EQ(ed.buffer.text(), "néw text");
    ASSERT_EQ(ed.buffer.selections.size(), 1u);
    EXPECT_EQ(ed.buffer.selections[0].head.value, 8u);
    EXPECT_TRUE(ed.buffer.selections[0].empty());
}

class RevealTest : public test::AppFrames {};

TEST_F(RevealTest, RevealOpensOrSwitchesAndSelectsClamped) {
    auto app = make();
    const fs::path a = file("a.rkt", "(define a 1)\n(define b 2)\n");
    const fs::path b = file("b.rkt", "line one\nline two\nend");
    open_file(*app, a);
    open_file(*app, b);
    ASSERT_EQ(app->docs.documents.size(), 2u);
    ASSERT_EQ(app->docs.active_document, 1u);

    // A file open in another tab becomes active with the range selected.
    reveal_srcloc(*app, loc(a.string(), 3, 4));
    ASSERT_EQ(app->docs.active_document, 0u);
    auto sel = [&] { return app->active_document()->definitions.buffer.selections[0]; };
    EXPECT_EQ(sel().anchor.value, 3u);
    EXPECT_EQ(sel().head.value, 7u);
    EXPECT_TRUE(app->active_document()->definitions.focus_request);

    // A place in a file that does not open (gone, or a library's source as
    // compiled code shortens it) moves nothing in this one, and says so.
    for (const std::string& missing : {(root_ / "gone.rkt").string(), std::string(".../lang/prim.rkt")}) {
        app->toasts.toasts.clear();
        const editor::Selection before = sel();
        reveal_srcloc(*app, loc(missing, 20, 5));
        EXPECT_EQ(app->docs.documents.size(), 2u) << missing;
        EXPECT_EQ(app->docs.active_document, 0u) << missing;
        EXPECT_EQ(sel(), before) << missing;
        ASSERT_EQ(app->toasts.toasts.size(), 1u) << missing;
        EXPECT_EQ(app->toasts.toasts[0].text, "Could not open " + missing + ": no such file");
    }

    // Line and column: a column past the line's end runs on, never past the text.
    app->docs.active_document = 1;
    reveal_srcloc(*app, loc(std::nullopt, std::nullopt, std::nullopt, 1, 12));
    EXPECT_EQ(sel().head.value, 12u);
    EXPECT_TRUE(sel().empty());
    reveal_srcloc(*app, loc(std::nullopt, std::nullopt, std::nullopt, 9, 400));
    EXPECT_EQ(sel().head.value, 21u);

    // Pos without span: a caret.
    reveal_srcloc(*app, loc(std::nullopt, 5));
    EXPECT_EQ(sel().anchor.value, 5u);
    EXPECT_EQ(sel().head.value, 5u);

    // A file not yet open is opened.
    const fs::path c = file("c.rkt", "(c)");
    reveal_srcloc(*app, loc(c.string(), 1, 1));
    ASSERT_EQ(app->docs.documents.size(), 3u);
    EXPECT_EQ(app->active_document()->file_path, c);
    EXPECT_EQ(sel().head.value, 2u);

    // A folder opens nothing.
    reveal_srcloc(*app, loc(root_.string(), 0));
    EXPECT_EQ(app->docs.documents.size(), 3u);
}

// A line and column without a position count lines as Racket does: only LF,
// CR and CR LF end one (not FF, VT, NEL, LS or PS, which the editor breaks
// at), and a tab moves the column to the next multiple of 8. Each line and
// column is what racket's read-syntax gives `target` in the text.
TEST_F(RevealTest, LineAndColumnCountAsRacketDoes) {
    auto app = make();
    open_file(*app, file("t.rkt", "x"));
    editor::Buffer& b = app->active_document()->definitions.buffer;
    struct Case {
        const char* text;
        std::uint32_t line, col;
        std::uint64_t at;  // the character where `target` starts
    };
    const Case cases[] = {
        {"a\fb\ntarget", 2, 0, 4},
        {"a\vb\ntarget", 2, 0, 4},
        {"x\u2028y z\n  target", 2, 2, 8},
        {"(p)\u2029(q)\r\n\ttarget", 2, 8, 10},
        {"a\r\nb\r\n target", 3, 1, 7},
        {"a\rb\r target", 3, 1, 5},
        {"\u0085(n)\n\u00e9 target", 2, 2, 7},
        {"(a)\f\n\f target", 2, 2, 7},
        // A line past the last is Racket's last line.
        {"a\fb target", 5, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        b.set_text(c.text);
        reveal_srcloc(*app, loc(std::nullopt, std::nullopt, std::nullopt, c.line, c.col));
        const editor::Selection s = b.selections[0];
        EXPECT_EQ(s.head.value, c.at);
        EXPECT_TRUE(s.empty());
    }
}

}  // namespace
}  // namespace vandrel
