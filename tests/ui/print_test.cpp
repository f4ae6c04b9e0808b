// HTML export for printing: exact rows, escapes and spans of small buffers,
// one golden page, and the Print command writing into a private folder and
// handing the page to the desktop's opener (a fake xdg-open on PATH).
#include "ui/print.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/images.h"
#include "platform/files.h"
#include "platform/png.h"
#include "platform/utf8_text.h"
#include "settings/theme_catalog.h"
#include "support/app_frames.h"
#include "support/wait.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds an opaque colour, alpha being fixed at 255; the page writes colours as six hex digits
// without alpha, so rgb8(0xaa, 0, 0) is looked for as #aa0000.
constexpr Color rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color{r, g, b, 255}; }

// Gives each token class a colour of its own, so that a colour found in the page tells which class
// the exporter chose. Only the comment entry sets its flag, which is what the tests see as
// font-style:italic. The two rainbow colours are enough to tell nesting depths 0 and 1 apart.
Theme test_theme() {
    Theme t;
    t.editor_foreground = rgb8(0x11, 0x11, 0x11);
    t.syntax_comment = {rgb8(0xaa, 0, 0), true};
    t.syntax_string = {rgb8(0, 0xbb, 0), false};
    t.syntax_keyword = {rgb8(0, 0, 0xcc), false};
    t.syntax_variable = {rgb8(0x22, 0x22, 0x22), false};
    t.syntax_number = {rgb8(0x33, 0x33, 0x33), false};
    t.rainbow = {rgb8(0xff, 0, 0), rgb8(0, 0xff, 0)};
    return t;
}

std::string page_of(std::string_view text, std::string_view title = "t") {
    editor::Buffer b = editor::Buffer::from_text(text);
    return export_html(title, b, test_theme());
}

// The search resumes one character after each match, not after its end, so overlapping matches
// count too: "aa" occurs twice in "aaa".
std::size_t count(std::string_view hay, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

TEST(HtmlExport, EscapesAndRows) {
    EXPECT_EQ(html_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;\"c'");
    // An ampersand is escaped even where it already begins an entity, and exactly once: the text
    // "&lt;" must appear on paper as those four characters, not as "<".
    EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
    const std::vector<std::string> lines = {"x", "", "y\r"};
    // Numbering starts at 1, an empty line gets a blank that keeps its cell from being empty, and
    // a carriage return stays in the row's text.
    EXPECT_EQ(html_line_rows(lines), "<tr><td class=n>1</td><td>x</td></tr><tr><td class=n>2</td><td>&nbsp;</td></tr>"
                                     "<tr><td class=n>3</td><td>y\r</td></tr>");
}

TEST(HtmlExport, EmptyAndTrailingLines) {
    const std::string empty = page_of("");
    // Even a buffer without text has one line, so the table is never without a row.
    EXPECT_EQ(count(empty, "<tr>"), 1u);
    EXPECT_NE(empty.find("<table><tr><td class=n>1</td><td>&nbsp;</td></tr></table>"), std::string::npos);
    // The final newline opens a third, empty line: "a", "b" and a row holding only the blank.
    const std::string ab = page_of("a\nb\n");
    EXPECT_EQ(count(ab, "<tr>"), 3u);
    EXPECT_NE(ab.find("<tr><td class=n>3</td><td>&nbsp;</td></tr></table>"), std::string::npos);
}

TEST(HtmlExport, TitleQuotesAndSpans) {
    const std::string page = page_of("\"q\" ; c\n", "<&");
    EXPECT_NE(page.find("<title>&lt;&amp;</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>&lt;&amp;</h1>"), std::string::npos);
    // The string keeps its quotes in a colour-only span; the comment is italic;
    // the blank between them (no token) is plain.
    EXPECT_NE(page.find("<td><span style=\"color:#00bb00\">\"q\"</span> <span style=\"color:#aa0000;font-style:italic\">; "
                        "c</span></td>"),
              std::string::npos)
        << page;
    // The body colour is the plain-text colour.
    EXPECT_NE(page.find("monospace;color:#111111;background:#fff"), std::string::npos);
}

TEST(HtmlExport, BracketsTakeTheirDepthColour) {
    // The outer pair is at depth 0 and the inner at depth 1, so the colours run red, green, green,
    // red: a closing bracket takes the colour of its opener.
    const std::string page = page_of("(())");
    EXPECT_NE(page.find("<td><span style=\"color:#ff0000\">(</span><span style=\"color:#00ff00\">(</span>"
                        "<span style=\"color:#00ff00\">)</span><span style=\"color:#ff0000\">)</span></td>"),
              std::string::npos)
        << page;
}

TEST(HtmlExport, ABlockCommentSpansItsRows) {
    // The three lines are a single comment token, so one span opens in row 1 and closes in row 3,
    // and row 2 carries no style of its own.
    const std::string page = page_of("#|a\nb\nc|#");
    EXPECT_NE(page.find("<tr><td class=n>1</td><td><span style=\"color:#aa0000;font-style:italic\">#|a</td></tr>"
                        "<tr><td class=n>2</td><td>b</td></tr>"
                        "<tr><td class=n>3</td><td>c|#</span></td></tr>"),
              std::string::npos)
        << page;
}

TEST(HtmlExport, PlaceholdersWithAndWithoutImages) {
    // A 2 by 2 picture at four bytes a pixel, hence 16 bytes, all of them 200.
    auto image = encode_png_base64(std::vector<std::uint8_t>(2 * 2 * 4, 200), 2, 2);
    ASSERT_TRUE(image && image->png_base64);
    // The buffer starts empty because the placeholder character has to be obtained from its image
    // table before a text containing it can be composed; set_text then puts that text in.
    editor::Buffer b = editor::Buffer::from_text("");
    const char32_t with = editor::next_image_placeholder(b.images, *image);
    // Just one image was handed to the table, so a character five further on has no picture behind
    // it.
    const char32_t without = with + 5;
    std::string text = "x ";
    utf8::append(text, with);
    text += " ";
    utf8::append(text, without);
    b.set_text(text);
    const std::string page = export_html("t", b, test_theme());
    EXPECT_NE(page.find("<img src=\"data:image/png;base64," + *image->png_base64 +
                        "\" style=\"vertical-align:middle;max-height:8em\">"),
              std::string::npos);
    // The character without an image must reach the page as its own UTF-8 bytes, and the count
    // below shows that no second picture was made for it.
    std::string raw;
    utf8::append(raw, without);
    EXPECT_NE(page.find(raw), std::string::npos);
    EXPECT_EQ(count(page, "<img"), 1u);
}

TEST(HtmlExport, GoldenPageInOneLight) {
    const Theme one_light = theme_by_name(load_theme_catalog(), "One Light");
    // Stops here if the lookup yields some other theme, instead of failing below with a long
    // mismatch of colours.
    ASSERT_EQ(one_light.name, "One Light");
    editor::Buffer b = editor::Buffer::from_text("#lang racket\n; hi\n(define (f x) \"s\")\n");
    const std::string page = export_html("f.rkt", b, one_light);
    // The comparison covers the whole page, style and script included, so a change to the
    // exporter's markup has to be repeated here. The outer brackets have the first rainbow colour,
    // #b07d00, and the inner ones the second, #a626a4, which is also the keyword colour. The
    // newline at the end of the source accounts for row 4.
    const std::string want = R"html(<!doctype html><html><head><meta charset="utf-8"><title>f.rkt</title><style>body{font:11pt 'Fira Code',Menlo,monospace;color:#383a42;background:#fff;margin:2em}h1{font:600 12pt -apple-system,sans-serif;margin:0 0 1em}table{border-collapse:collapse} td{white-space:pre;vertical-align:top;padding:0}td.n{color:#aaa;text-align:right;padding-right:1.2em;user-select:none}</style></head><body><h1>f.rkt</h1><table><tr><td class=n>1</td><td><span style="color:#a626a4">#lang</span> <span style="color:#c18401">racket</span></td></tr><tr><td class=n>2</td><td><span style="color:#a0a1a7;font-style:italic">; hi</span></td></tr><tr><td class=n>3</td><td><span style="color:#b07d00">(</span><span style="color:#a626a4">define</span> <span style="color:#a626a4">(</span><span style="color:#4078f2">f</span> <span style="color:#e45649">x</span><span style="color:#a626a4">)</span> <span style="color:#50a14f">"s"</span><span style="color:#b07d00">)</span></td></tr><tr><td class=n>4</td><td>&nbsp;</td></tr></table><script>window.onload=()=>window.print()</script></body></html>)html";
    EXPECT_EQ(page, want);
}

// ---------------------------------------------------------------------------
// The Print command
// ---------------------------------------------------------------------------

class PrintCommand : public test::WorkbenchFrames {
protected:
    void SetUp() override {
        WorkbenchFrames::SetUp();
        if (const char* p = std::getenv("PATH")) old_path_ = p;
        // The desktop's opener: a stand-in that records its argument.
        fs::create_directories(root_ / "bin");
        // The script writes to opened.new and then renames it, so opened(), which polls for
        // opened.txt, cannot read a half-written path. The temporary stream closes at the end of
        // this statement, leaving the script complete before it can be run.
        std::ofstream(root_ / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (root_ / "opened.new").string()
                                                 << "'\nmv '" << (root_ / "opened.new").string() << "' '"
                                                 << (root_ / "opened.txt").string() << "'\n";
        chmod((root_ / "bin" / "xdg-open").c_str(), 0755);
        // The fake's folder comes first so that it hides an installed xdg-open; the system folders
        // stay on the path because the script needs mv.
        setenv("PATH", ((root_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
        fs::create_directories(root_ / "run");
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }
    // Environment variables belong to the whole process, so they are put back here to keep later
    // tests from finding the fake opener.
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        WorkbenchFrames::TearDown();
    }
    // The opener runs as a process of its own, so its record is waited for, up to ten seconds. No
    // value means that it never appeared.
    std::optional<fs::path> opened() {
        if (!test::wait_until([&] { return fs::exists(root_ / "opened.txt"); }, 10s)) return std::nullopt;
        return fs::path(read_whole_file(root_ / "opened.txt").value_or(""));
    }
    std::string old_path_;
};

TEST_F(PrintCommand, WritesThePageIntoAPrivateFolderAndOpensIt) {
    auto app = make({file("p.rkt", "#lang racket\n(define x \"<b>\")\n")});
    Document* doc = app->active_document();
    ASSERT_TRUE(doc);
    execute_command(*app, Command{"Print"});
    const auto path = opened();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "vandrel-print-" + std::to_string(doc->doc_id) + ".html");
    // Going up two levels reaches the runtime folder, so exactly one folder lies between it and
    // the page.
    EXPECT_EQ(path->parent_path().parent_path(), root_ / "run");
    struct stat st{};
    ASSERT_EQ(stat(path->parent_path().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; 0700 leaves access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const Theme one_light = theme_by_name(app->themes.theme_catalog, "One Light");
    EXPECT_EQ(read_whole_file(*path).value_or(""), export_html("p.rkt", doc->definitions.buffer, one_light));
    EXPECT_TRUE(app->toasts.toasts.empty());
}

TEST_F(PrintCommand, APlantedLinkInTheTemporaryFolderIsLeftAlone) {
    unsetenv("XDG_RUNTIME_DIR");
    // The value is copied into a string before unsetenv, since the pointer from getenv may not
    // outlive the change. With both variables gone, the page is expected under /tmp.
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string old_tmpdir = tmpdir ? tmpdir : "";
    unsetenv("TMPDIR");
    auto app = make({file("p.rkt", "(display 1)\n")});
    Document* doc = app->active_document();
    ASSERT_TRUE(doc);
    const fs::path victim = root_ / "victim.txt";
    std::ofstream(victim) << "precious";
    const fs::path link = fs::path("/tmp") / ("vandrel-print-" + std::to_string(doc->doc_id) + ".html");
    std::error_code ec;
    // A link left by an earlier run would make create_symlink throw; with the error code, a
    // missing one is no problem.
    fs::remove(link, ec);
    fs::create_symlink(victim, link);
    execute_command(*app, Command{"Print"});
    const auto path = opened();
    // Removed before the first assertion that could end the test, so that a failure leaves no link
    // behind in /tmp.
    fs::remove(link, ec);
    if (!old_tmpdir.empty()) setenv("TMPDIR", old_tmpdir.c_str(), 1);
    ASSERT_TRUE(path);
    // Had the page been written through the link, this text would have been replaced.
    EXPECT_EQ(read_whole_file(victim).value_or(""), "precious");
    EXPECT_NE(*path, link);
    EXPECT_EQ(path->parent_path().parent_path(), fs::path("/tmp"));
    EXPECT_NE(read_whole_file(*path).value_or("").find("display"), std::string::npos);
    // This folder lies outside root_, so the test deletes it itself.
    fs::remove_all(path->parent_path(), ec);
}

TEST_F(PrintCommand, AFolderThatCannotBeMadeIsAFailureToast) {
    // Running as root, only the structure can refuse: the runtime folder is a file.
    std::ofstream(root_ / "not-a-folder") << "x";
    // Creating a folder beneath a regular file fails with ENOTDIR, whose message is the "Not a
    // directory" looked for in the toast.
    setenv("XDG_RUNTIME_DIR", (root_ / "not-a-folder").c_str(), 1);
    auto app = make({file("p.rkt", "(display 1)\n")});
    execute_command(*app, Command{"Print"});
    // Fatal on purpose, because the checks below index the first toast.
    ASSERT_EQ(app->toasts.toasts.size(), 1u);
    EXPECT_TRUE(app->toasts.toasts[0].text.starts_with("Could not prepare printing: ")) << app->toasts.toasts[0].text;
    EXPECT_NE(app->toasts.toasts[0].text.find("Not a directory"), std::string::npos) << app->toasts.toasts[0].text;
    EXPECT_FALSE(fs::exists(root_ / "opened.txt"));
}

}  // namespace
}  // namespace vandrel
