// The application's side of the definitions editor's requests: vim's Save,
// Close and named commands, and the breakpoint toggle; and every command
// name vim uses resolving to a row of the command table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "workbench/commands.h"
#include "editor/vim/ex.h"
#include "racket_ui/editor_requests.h"
#include "racket_ui/state.h"
#include "support/program_tables.h"
#include "support/config_dir.h"
#include "support/fake_dialogs.h"
#include "support/headless_imgui.h"
#include "support/xvfb_server.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using editor_view::EditorRequest;
using editor::VimEffect;
using test::read_file;

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// function returns. Binary mode keeps "\n" as one byte on every platform, and an existing file is
// replaced. A failed open is not reported here.
void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// The fixture fills the config folder before a test builds its App, and keeps the context and the
// fake dialogs that the App borrows. A test puts requests in a document's queue with vim() or
// push_request, then runs handle_editor_requests by hand; no frame is drawn.
class EditorRequests : public test::ConfigDirTest {
protected:
    // The base SetUp comes first, because config_ is used right after it.
    void SetUp() override {
        ConfigDirTest::SetUp();
        fs::create_directories(config_);
        write(config_ / "settings.json", "{}");
        write(config_ / "last-version", "1.0.0-beta.11");
        imgui_.bake({{gui::kMonospace, 16}});
    }

    // The hooks hold a plain pointer to dialogs_, so the App must not outlive the fixture; each
    // test keeps it in a local variable. The start_racket hook is an empty function, so calling it
    // starts no process.
    std::unique_ptr<App> make(std::vector<fs::path> paths) {
        AppHooks hooks;
        hooks.dialogs = &dialogs_;
        hooks.start_racket = [] {};
        return std::make_unique<App>(ctx_, std::move(paths), std::move(hooks));
    }

    // The file is written before fs::canonical, which throws for a path that does not exist.
    fs::path file(std::string_view name, std::string_view text) {
        const fs::path p = root_ / name;
        write(p, text);
        return fs::canonical(p);
    }

    // This only queues the effect. Nothing acts on it until handle_editor_requests is called for
    // the same document.
    static void vim(Document& doc, VimEffect effect) {
        doc.definitions.push_request(EditorRequest{EditorRequest::Vim{std::move(effect)}});
    }

    test::HeadlessImGui imgui_;
    gui::Context ctx_;
    test::FakeDialogs dialogs_;
};

TEST_F(EditorRequests, SaveCloseAndNamedCommands) {
    const fs::path a = file("a.rkt", "(a)\n"), b = file("b.rkt", "(b)\n");
    auto app = make({a, b});
    ASSERT_EQ(app->docs.documents.size(), 2u);
    Document* doc = app->active_document();
    ASSERT_TRUE(doc);
    // The test does not assume which of the two files is active: it takes the path from the active
    // document and checks that file on disk later.
    const fs::path active_path = *doc->file_path;
    doc->definitions.buffer.insert_at_selections("x", editor::EditKind::Typing);

    vim(*doc, VimEffect::save());
    handle_editor_requests(*app, app->racket_tools(), *doc);
    EXPECT_TRUE(doc->definitions.requests.empty());
    EXPECT_FALSE(doc->modified());
    // The "x" was typed with the caret at the start, so the file now reads "x(a)" or "x(b)".
    // Reading it back shows that the save reached the disk, not just the modified flag.
    EXPECT_EQ(read_file(active_path).front(), 'x');

    // NextTab switches; an unknown name and a label do nothing.
    const std::size_t before = app->docs.active_document;
    vim(*doc, VimEffect::run_command("NoSuchCommand"));
    // The label is the text shown to the user for the NextTab row. Passing it as a name must fail,
    // so commands are matched by name and not by label. Both bad requests are handled in one call.
    vim(*doc, VimEffect::run_command(std::string(command_spec(Command{"NextTab"}).label)));
    handle_editor_requests(*app, app->racket_tools(), *doc);
    EXPECT_EQ(app->docs.active_document, before);
    vim(*doc, VimEffect::run_command("NextTab"));
    handle_editor_requests(*app, app->racket_tools(), *doc);
    // With two documents open, the next tab is the other one, so a changed index is enough to show
    // the switch.
    EXPECT_NE(app->docs.active_document, before);

    // A forced Close closes the document even with unsaved changes.
    Document* other = app->active_document();
    other->definitions.buffer.insert_at_selections("y", editor::EditKind::Typing);
    // The id is copied now because the document leaves the list during the call below, and `other`
    // must not be used after that.
    const std::uint64_t id = other->doc_id;
    vim(*other, VimEffect::close(true));
    handle_editor_requests(*app, app->racket_tools(), *other);
    EXPECT_EQ(app->docs.documents.size(), 1u);
    EXPECT_FALSE(app->docs.find(id));
}

TEST_F(EditorRequests, BreakpointsStillToggle) {
    auto app = make({file("a.rkt", "(a)\n(b)\n")});
    app->racket.racket_started = true;  // the hover asks no real language server
    Document& doc = *app->active_document();
    doc.definitions.push_request(EditorRequest{EditorRequest::ToggleBreakpoint{1}});
    handle_editor_requests(*app, app->racket_tools(), doc);
    EXPECT_EQ(doc.definitions.breakpoints, (std::set<std::uint64_t>{1}));
    // The same line is sent again, so the set goes from {1} back to empty. The hover queued behind
    // it shows that one call works through requests of different kinds and leaves the queue empty.
    doc.definitions.push_request(EditorRequest{EditorRequest::ToggleBreakpoint{1}});
    doc.definitions.push_request(EditorRequest{EditorRequest::Hover{0}});
    handle_editor_requests(*app, app->racket_tools(), doc);
    EXPECT_TRUE(doc.definitions.breakpoints.empty());
    EXPECT_TRUE(doc.definitions.requests.empty());
}

// Every name the leader table and the ex commands run is a command row's
// name.
TEST(VimCommandNames, ResolveThroughTheCommandTable) {
    // A row must be found and must carry the very name asked for, so a lookup that accepted some
    // other spelling would still fail here. The null test comes first, which keeps an unknown name
    // from being dereferenced.
    auto resolves = [](std::string_view name) {
        const CommandSpec* spec = find_command_by_name(name);
        return spec && spec->name == name;
    };
    // Rows with another kind of action name no command to look up, so they are passed over.
    for (const editor::LeaderEntry& row : editor::leader_table())
        if (row.action.kind == editor::LeaderAction::Kind::RunCommand) {
            EXPECT_TRUE(resolves(row.action.command)) << row.action.command;
        }
    const char* ex_texts[] = {"wa", "wall", "e", "edit", "Files", "sp", "split", "vs", "vsplit", "h", "help", "Docs",
                              "docs", "Ex", "Lex", "Explorer", "explorer", "Neotree", "NvimTreeToggle", "bn", "bnext",
                              "bp", "bprev", "bprevious", "bd", "bdelete", "Run", "run", "Viz", "Visualize",
                              "visualize", "Step", "Stepper", "stepper", "Debug", "debug", "Test", "test", "Tests",
                              "term", "Terminal", "terminal", "Theme", "colo", "colorscheme", "Format", "format",
                              "Language", "language", "Settings", "settings"};
    // State, buffer and effects are new for each text, so an earlier command cannot influence a
    // later one and effects[0] belongs to the text being tried.
    for (const char* text : ex_texts) {
        editor::VimState state;
        editor::Buffer buffer;
        editor::VimEffects effects;
        editor::vim_run_ex(state, buffer, decode_utf8_lossy(text), effects);
        // This is an ASSERT because the next line reads effects[0], which does not exist when a
        // text produced no effect.
        ASSERT_EQ(effects.size(), 1u) << text;
        EXPECT_TRUE(resolves(effects[0].command)) << text << " -> " << effects[0].command;
    }
}

}  // namespace
}  // namespace vandrel
