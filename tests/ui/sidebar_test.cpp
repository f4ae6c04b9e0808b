// The Files panel on a headless ImGui context over a Workbench, a fake Shell
// and a real temporary folder: the empty state, the header, row geometry and
// colours, the visible window of a long tree, the context menus driven by
// synthesized right clicks, the file actions and the name prompts. What the
// panel asks of the program (a refresh, a terminal, a command) is checked in
// the fake Shell's record; the one check of the application's own answer, a
// terminal that cannot start, runs on a test App.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/app_frames.h"
#include "support/fake_textures.h"
#include "support/files.h"
#include "support/panel_frames.h"
#include "support/program_tables.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "gui/visuals.h"
#include "platform/utf8_text.h"
#include "terminal/session.h"
#include "ui/docks.h"
#include "ui/file_ops.h"
#include "ui/sidebar.h"
#include "workbench/commands.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrawnScene;
using test::packed;

constexpr float kHostX = 10, kHostY = 10;
// The tree's first row: under the 26-high header and the style's 4 of spacing.
constexpr float kTreeTop = kHostY + 26 + 4;

class FilesPanel : public test::PanelFrames {
protected:
    void SetUp() override {
        PanelFrames::SetUp();
        project_ = root_ / "proj";
        fs::create_directories(project_);
        project_ = fs::canonical(project_);
        ctx_.set_textures(&textures_);
    }
    void TearDown() override {
        wb_.workspace.reset();
        ctx_.set_textures(nullptr);
        PanelFrames::TearDown();
    }

    fs::path put(const std::string& rel, std::string_view text = "") {
        const fs::path p = project_ / rel;
        fs::create_directories(p.parent_path());
        write(p, text);
        return p;
    }
    static void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
    // The project folder opened in the current project tab, as the program opens one.
    void open_project() {
        wb_.projects[wb_.current_project].folder = project_;
        wb_.workspace = Workspace::open(project_, [] {});
    }
    // Every document closed and no modal: the state of a fresh start.
    void close_all() {
        while (!wb_.docs.documents.empty()) close_document(wb_, wb_.docs.documents.back()->doc_id, true);
        wb_.modal = Modal{};
    }
    // The panel's state at a start, with the project folder open or none.
    Workbench& start(bool with_folder = true) {
        close_all();
        if (with_folder) open_project();
        return wb_;
    }
    // Carries a command out on the fake Shell as the program would (the
    // Shell itself only records the commands the views ask for).
    void carry_out(Command command) {
        const CommandSpec& row = command_spec(command);
        if (!row.enabled || row.enabled(shell_)) row.run(shell_);
    }

    // One frame drawing only the Files row's body in a width × height host at (10, 10).
    DrawnScene panel() {
        ImGui::GetIO().MouseWheel = wheel_;
        wheel_ = 0;
        const auto row = std::ranges::find(ui_panel_rows(), PanelKind::Files, &PanelRow::kind);
        EXPECT_NE(row, ui_panel_rows().end());
        return step_hosted(ImVec2(kHostX, kHostY), ImVec2(width_, height_),
                           [&] { row->draw(shell_, ctx_, PanelKind::Files); });
    }
    DrawnScene settle() {
        panel();
        return panel();
    }
    void click(ImVec2 p, int button = 0) {
        mouse_ = p;
        panel();
        panel();
        down_[button] = true;
        panel();
        down_[button] = false;
        panel();
        panel();
    }
    // The middle of the row whose name is drawn as `name`.
    ImVec2 row_at(std::u32string_view name) {
        const auto c = last_.centre_of(name, ImVec4(kHostX, kTreeTop, kHostX + width_, kHostY + height_));
        EXPECT_TRUE(c.has_value()) << "no row " << utf8::encode(name);
        return ImVec2(kHostX + width_ / 2, c ? c->y : -1000);
    }
    // A right click at `p`, then a click on the menu entry `entry`.
    void menu(ImVec2 p, std::u32string_view entry) {
        click(p, 1);
        const auto at = last_.centre_of(entry);
        ASSERT_TRUE(at.has_value()) << "no menu entry " << utf8::encode(entry);
        click(*at);
    }
    const TextPrompt* prompt() const { return wb_.modal.get<TextPrompt>(); }
    // Answers the prompt on show with `text` as its OK button does; the prompt closes.
    void answer(std::string text) {
        TextPrompt asked = *prompt();
        wb_.modal = Modal{};
        asked.text = std::move(text);
        confirm_prompt(shell_, asked);
    }

    test::FakeTextures backend_;
    gui::TextureCache textures_{&backend_};
    fs::path project_;
    float width_ = 300, height_ = 400, wheel_ = 0;
};

// ---------------------------------------------------------------------------
// Empty state and header
// ---------------------------------------------------------------------------

TEST_F(FilesPanel, WithoutAFolderOnlyTheEmptyStateAndTheButtonShowAndTheButtonOpensOne) {
    start(false);
    settle();
    EXPECT_TRUE(last_.has_text(U"No folder open"));
    const auto button = last_.centre_of(U"Open Folder\u2026");
    ASSERT_TRUE(button);
    // The label sits 40 under the middle of the area.
    EXPECT_NEAR(button->y, kHostY + height_ / 2 + 40, 2);
    EXPECT_EQ(last_.texts.size(), 3u) << "glyph, title and label only";
    EXPECT_TRUE(last_.images.empty());

    click(*button);
    ASSERT_EQ(shell_.commands, std::vector<std::string>{"OpenFolder"});
    // That command asks for a folder and opens the one chosen.
    dialogs_.folder_answers.push_back(project_);
    carry_out(Command{"OpenFolder"});
    EXPECT_EQ(dialogs_.folder_requests.size(), 1u);
    EXPECT_EQ(shell_.opened_folders, std::vector<fs::path>{project_});
}

TEST_F(FilesPanel, TheHeaderIsTheFolderNameUpperCasedByTheFullMapping) {
    const fs::path street = root_ / "stra\u00DFe";
    fs::create_directories(street / "sub");
    project_ = fs::canonical(street);
    put("lower.rkt");
    start();
    settle();
    const auto header = last_.centre_of(U"STRASSE");
    ASSERT_TRUE(header);
    EXPECT_NEAR(header->y, kHostY + 13, 2);
    // The rows keep the names as listed.
    EXPECT_TRUE(last_.has_text(U"lower.rkt"));
    EXPECT_FALSE(last_.has_text(U"LOWER"));
    EXPECT_EQ(files_header_text("a\u00DFb"), "ASSB");
    EXPECT_EQ(files_header_text("\xE9t\xE9"), "\uFFFDT\uFFFD");
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

TEST_F(FilesPanel, RowGeometryGuidesChevronsAndSharedColumns) {
    put("dir/inner.rkt");
    put("shut/x.rkt");
    put("top.rkt");
    Workbench& wb = start();
    wb.workspace->toggle_expanded(project_ / "dir");
    settle();
    const Theme& theme = wb.themes.theme;
    // Rows: dir (open), inner.rkt (depth 1), shut (closed), top.rkt.
    auto name_x = [&](std::u32string_view n) { return last_.texts_with(n).at(0).min.x; };
    auto row_top = [&](int i) { return kTreeTop + 26.0f * static_cast<float>(i); };
    // Names start 38 after the content start, which is 8 + 14 × depth in.
    EXPECT_NEAR(name_x(U"top.rkt"), kHostX + 8 + 38, 1.5);
    EXPECT_NEAR(name_x(U"dir"), kHostX + 8 + 38, 1.5);
    EXPECT_NEAR(name_x(U"inner.rkt"), kHostX + 8 + 14 + 38, 1.5);

    // Icons: 17 square at x0 + 16, a folder's where a file's is.
    std::vector<test::DrawnImage> icons = last_.images;
    std::sort(icons.begin(), icons.end(), [](auto& a, auto& b) { return a.min.y < b.min.y; });
    ASSERT_EQ(icons.size(), 4u);
    for (int i : {0, 2, 3}) {
        EXPECT_NEAR(icons[i].min.x, kHostX + 8 + 16, 0.5) << i;
        EXPECT_NEAR(icons[i].max.x - icons[i].min.x, 17, 0.5);
        EXPECT_NEAR((icons[i].min.y + icons[i].max.y) / 2, row_top(i) + 13, 0.5);
    }
    EXPECT_NEAR(icons[1].min.x, kHostX + 8 + 14 + 16, 0.5);

    // Chevrons follow `expanded`: down on the open folder, right on the closed one.
    const auto down = last_.centre_of(U"\uE5CF"), right = last_.centre_of(U"\uE5CC");
    ASSERT_TRUE(down && right);
    EXPECT_NEAR(down->y, row_top(0) + 13, 2);
    EXPECT_NEAR(right->y, row_top(2) + 13, 2);
    EXPECT_NEAR(down->x, kHostX + 8 + 7, 2);
    EXPECT_EQ(last_.texts_with(U"\uE5CF").size() + last_.texts_with(U"\uE5CC").size(), 2u) << "files have none";

    // One guide, on the depth-1 row only, at left + 15.
    const std::vector<test::DrawnShape> guides =
        last_.shapes_of(packed(color_with_alpha(theme.editor_indent_guide, 160)));
    ASSERT_EQ(guides.size(), 1u);
    EXPECT_NEAR(guides[0].min.x, kHostX + 15, 0.5);
    EXPECT_NEAR(guides[0].width(), 1, 0.5);
    EXPECT_NEAR(guides[0].min.y, row_top(1), 0.5);
    EXPECT_NEAR(guides[0].max.y, row_top(2), 0.5);
}

TEST_F(FilesPanel, RowColours) {
    struct Case {
        const char* what;
        bool selected, hovered, modified;
        enum { Text, Mix, Modified } name;
        bool dot;
        enum { None, Hover, Selected } fill;
    };
    const Case cases[] = {
        {"selected", true, false, false, Case::Text, false, Case::Selected},
        {"selected and hovered", true, true, false, Case::Text, false, Case::Selected},
        {"hovered", false, true, false, Case::Mix, false, Case::Hover},
        {"modified and selected", true, false, true, Case::Text, true, Case::Selected},
        {"modified", false, false, true, Case::Modified, true, Case::None},
        {"plain", false, false, false, Case::Mix, false, Case::None},
    };
    const fs::path target = put("target.rkt", "#lang racket\n");
    const fs::path other = put("other.rkt", "#lang racket\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workbench& wb = start();
        if (c.modified) {
            open_file(wb, target);
            test::type_at_end(*wb.active_document(), "x");
        }
        open_file(wb, c.selected ? target : other);
        mouse_ = ImVec2(-100, -100);
        settle();
        const ImVec2 row = row_at(U"target.rkt");
        if (c.hovered) {
            mouse_ = row;
            settle();
        }
        const Theme& theme = wb.themes.theme;
        const UiColors ui = UiColors::from_theme(theme);
        const Color want_name = c.name == Case::Text ? theme.text
                                : c.name == Case::Mix ? mix_colors(theme.text, theme.text_muted, 0.35f)
                                                      : theme.modified;
        EXPECT_EQ(last_.texts_with(U"target.rkt").at(0).colour, packed(want_name));
        auto in_row = [&](const test::DrawnShape& s) { return s.centre().y > row.y - 13 && s.centre().y < row.y + 13; };
        // The dot: radius 3 at 10 from the right edge.
        bool dot = false;
        for (const test::DrawnShape& s : last_.shapes_of(packed(theme.modified)))
            if (in_row(s) && std::abs(s.centre().x - (kHostX + width_ - 10)) < 1 && s.width() < 7.5f) dot = true;
        EXPECT_EQ(dot, c.dot);
        auto filled = [&](Color colour) {
            for (const test::DrawnShape& s : last_.shapes_of(packed(colour)))
                if (in_row(s) && s.width() > width_ - 2 && s.height() > 24) return true;
            return false;
        };
        EXPECT_EQ(filled(ui.open_fill), c.fill == Case::Selected);
        EXPECT_EQ(filled(ui.hover_fill), c.fill == Case::Hover);
    }
}

TEST_F(FilesPanel, ClicksToggleFoldersAndOpenFiles) {
    const fs::path file = put("a.rkt", "#lang racket\n");
    put("dir/b.rkt");
    Workbench& wb = start();
    settle();
    click(row_at(U"dir"));
    EXPECT_TRUE(wb.workspace->expanded.contains(project_ / "dir"));
    EXPECT_TRUE(wb.docs.documents.empty()) << "a folder row only toggles";
    EXPECT_TRUE(last_.has_text(U"b.rkt"));
    click(row_at(U"a.rkt"));
    ASSERT_NE(wb.active_document(), nullptr);
    EXPECT_EQ(wb.active_document()->file_path, file);
    EXPECT_EQ(last_.texts_with(U"a.rkt").at(0).colour, packed(wb.themes.theme.text)) << "selected from then on";
}

TEST_F(FilesPanel, TenThousandRowsDrawOnlyTheVisibleWindowAndEndFlush) {
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.rkt", i);
        write(project_ / name, "");
    }
    start();
    settle();
    // Each laid-out row paints its icon (text outside the area is culled).
    auto drawn_rows = [&] { return last_.images.size(); };
    // 370 of tree: 15 rows touch it, and the window lays out one more.
    EXPECT_EQ(drawn_rows(), 16u);
    EXPECT_TRUE(last_.has_text(U"f00000.rkt"));

    mouse_ = ImVec2(kHostX + 100, kHostY + 200);
    wheel_ = -1e6f;
    settle();
    EXPECT_EQ(drawn_rows(), 16u);
    // The last row's hover fill ends at the bottom of the area.
    mouse_ = ImVec2(kHostX + 100, kHostY + height_ - 5);
    settle();
    const auto last_row = last_.centre_of(U"f09999.rkt");
    ASSERT_TRUE(last_row);
    EXPECT_NEAR(last_row->y, kHostY + height_ - 13, 2);
    const UiColors ui = UiColors::from_theme(wb_.themes.theme);
    bool flush = false;
    for (const test::DrawnShape& s : last_.shapes_of(packed(ui.hover_fill)))
        if (std::abs(s.max.y - (kHostY + height_)) < 1 && s.height() > 24) flush = true;
    EXPECT_TRUE(flush);
}

TEST(RowWindow, Formula) {
    struct Case {
        float top, bottom;
        std::size_t count;
        RowWindow want;
    };
    const Case cases[] = {
        {0, 260, 100, {0, 11}},           // ceil(10) + 1
        {13, 273, 100, {0, 12}},          // a row cut at each end
        {26, 286, 100, {1, 12}},
        {2340, 2600, 100, {89, 100}},     // the last rows: 100 + 1 clamped, the first moved up one
        {2340, 2610, 100, {88, 100}},     // 102 clamped to 100: first moves up two
        {0, 260, 5, {0, 5}},              // fewer rows than fit: from 0, never below
        {0, 260, 0, {0, 0}},
        {0, 0, 3, {0, 1}},                // an area of no height still takes a row
        {-50, 100, 10, {0, 5}},           // negative offsets count as 0
        {std::nanf(""), 100, 10, {0, 5}},
        {1e30f, 1e31f, 10, {0, 10}},      // huge offsets stay in range
    };
    for (const Case& c : cases)
        EXPECT_EQ(row_window(c.top, c.bottom, 26, c.count), c.want) << c.top << ".." << c.bottom << " of " << c.count;
    EXPECT_EQ(row_window(0, 100, 0, 10), RowWindow{});
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

TEST_F(FilesPanel, NewFileTargetsTheFolderOfWhatWasRightClicked) {
    put("dir/in.rkt");
    put("file.rkt");
    start();
    struct Case {
        const char* what;
        std::function<ImVec2()> where;
        fs::path folder;
    };
    const Case cases[] = {
        {"a file at the top", [&] { return row_at(U"file.rkt"); }, project_},
        {"a file in a folder", [&] { return row_at(U"in.rkt"); }, project_ / "dir"},
        {"a folder", [&] { return row_at(U"dir"); }, project_ / "dir"},
        {"the header", [&] { return ImVec2(kHostX + 100, kHostY + 13); }, project_},
        {"the free area", [&] { return ImVec2(kHostX + 100, kHostY + height_ - 20); }, project_},
    };
    wb_.workspace->toggle_expanded(project_ / "dir");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wb_.modal = Modal{};
        settle();
        ASSERT_NO_FATAL_FAILURE(menu(c.where(), U"New File\u2026"));
        ASSERT_NE(prompt(), nullptr);
        EXPECT_EQ(prompt()->title, "New File");
        EXPECT_EQ(prompt()->hint, "name.rkt");
        EXPECT_EQ(prompt()->text, "");
        // Its OK makes the file in that folder.
        const std::string name = "probe-" + std::to_string(&c - cases) + ".txt";
        answer(name);
        EXPECT_TRUE(fs::is_regular_file(c.folder / name));
    }
    // The menus are at least 220 wide: one entry's highlight spans them.
    wb_.modal = Modal{};
    settle();
    click(row_at(U"file.rkt"), 1);
    const auto entry = last_.texts_with(U"Show in File Manager");
    ASSERT_FALSE(entry.empty());
    EXPECT_TRUE(last_.has_text(U"Move to Trash"));
    EXPECT_TRUE(last_.has_text(U"Copy Relative Path"));
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ASSERT_NE(g.OpenPopupStack.back().Window, nullptr);
    EXPECT_GE(g.OpenPopupStack.back().Window->Size.x, kFileMenuMinWidth);
}

// A row's menu keeps the menus' inner margin from its border to the hover
// fills of its first and last entries, on every side.
TEST_F(FilesPanel, ARowMenuKeepsItsInnerMarginOnEverySide) {
    put("file.rkt");
    start();
    settle();
    click(row_at(U"file.rkt"), 1);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    const ImGuiWindow* menu = g.OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    const ImRect box = menu->Rect();
    const auto fill_under = [&](std::u32string_view entry) -> std::optional<ImRect> {
        const auto at = last_.centre_of(entry, ImVec4(box.Min.x, box.Min.y, box.Max.x, box.Max.y));
        if (!at) return std::nullopt;
        mouse_ = *at;
        panel();
        panel();
        const ImU32 hover = ImGui::GetColorU32(ImGuiCol_HeaderHovered);
        for (const test::DrawnShape& s : last_.shapes_of(hover))
            if (s.min.x >= box.Min.x - 1 && s.max.x <= box.Max.x + 1 && s.min.y <= at->y && s.max.y >= at->y)
                return ImRect(s.min, s.max);
        return std::nullopt;
    };
    const auto first = fill_under(U"New File\u2026");
    const auto last = fill_under(U"Open Terminal Here");
    ASSERT_TRUE(first && last);
    const float margin = gui::widget_style().menu_margin;
    EXPECT_NEAR(first->Min.y - box.Min.y, margin, 0.5f);
    EXPECT_NEAR(box.Max.y - last->Max.y, margin, 0.5f);
    for (const ImRect& row : {*first, *last}) {
        EXPECT_NEAR(row.Min.x - box.Min.x, margin, 0.5f);
        EXPECT_NEAR(box.Max.x - row.Max.x, margin, 0.5f);
    }
}

TEST_F(FilesPanel, RenameStoresTitleHintAndTextWithReplacementCharacters) {
    put("caf\xE9.rkt");
    start();
    settle();
    ASSERT_NO_FATAL_FAILURE(menu(row_at(U"caf\uFFFD.rkt"), U"Rename\u2026"));
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->title, "Rename \u201Ccaf\uFFFD.rkt\u201D");
    EXPECT_EQ(prompt()->hint, "new name");
    EXPECT_EQ(prompt()->text, "caf\uFFFD.rkt");
    EXPECT_TRUE(prompt()->focus_request);
    // Its OK renames the file of the row, whose name is not valid UTF-8.
    answer("cafe.rkt");
    EXPECT_FALSE(fs::exists(project_ / "caf\xE9.rkt"));
    EXPECT_TRUE(fs::is_regular_file(project_ / "cafe.rkt"));
}

// An open row menu belongs to its entry: when a file appears above it while
// the menu is open, the entry chosen still acts on the right-clicked file.
TEST_F(FilesPanel, AnOpenRowMenuStaysWithItsEntryWhenTheRowsMove) {
    put("m.rkt");
    start();
    settle();
    click(row_at(U"m.rkt"), 1);
    ASSERT_TRUE(last_.centre_of(U"Rename\u2026"));
    put("a.rkt");  // sorts above m.rkt: the rows move down by one
    wb_.workspace->refresh();
    settle();
    const auto entry = last_.centre_of(U"Rename\u2026");
    ASSERT_TRUE(entry) << "the menu closed when the rows moved";
    click(*entry);
    ASSERT_NE(prompt(), nullptr);
    answer("n.rkt");
    EXPECT_FALSE(fs::exists(project_ / "m.rkt"));
    EXPECT_TRUE(fs::exists(project_ / "a.rkt"));
    EXPECT_TRUE(fs::is_regular_file(project_ / "n.rkt"));
}

TEST_F(FilesPanel, CopyPathAndCopyRelativePath) {
    const fs::path deep = put("dir/deep.rkt");
    Workbench& wb = start();
    wb.workspace->toggle_expanded(project_ / "dir");
    settle();
    ASSERT_NO_FATAL_FAILURE(menu(row_at(U"deep.rkt"), U"Copy Path"));
    EXPECT_EQ(ctx_.copied_text(), deep.string());
    ASSERT_NO_FATAL_FAILURE(menu(row_at(U"deep.rkt"), U"Copy Relative Path"));
    EXPECT_EQ(ctx_.copied_text(), "dir/deep.rkt");
    // A path outside the root, applied directly: the whole path.
    apply_file_action(shell_, ctx_, FileAction{FileActionKind::CopyRelativePath, root_ / "elsewhere.rkt"});
    EXPECT_EQ(ctx_.copied_text(), (root_ / "elsewhere.rkt").string());
    EXPECT_EQ(relative_path_text(project_ / "a", project_.string() + "/"), "a");
    EXPECT_EQ(relative_path_text(project_.string() + "x/a", project_), project_.string() + "x/a") << "a name prefix is not inside";
}

TEST_F(FilesPanel, ShowInFileManagerStartsTheOpenerWithTheFolder) {
    const fs::path bin = root_ / "bin", log = root_ / "opener.log";
    test::write_executable(bin / "xdg-open", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" >> '" + log.string() + "'\n");
    test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    put("dir/x.rkt");
    put("file.rkt");
    start();
    settle();
    ASSERT_NO_FATAL_FAILURE(menu(row_at(U"file.rkt"), U"Show in File Manager"));
    std::string want = "[" + project_.string() + "]\n";
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(log) == want; }, 5s)) << test::read_file(log);
    ASSERT_NO_FATAL_FAILURE(menu(row_at(U"dir"), U"Show in File Manager"));
    want += "[" + (project_ / "dir").string() + "]\n";
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(log) == want; }, 5s)) << test::read_file(log);
    EXPECT_FALSE(wb_.modal.is_open());
}

TEST_F(FilesPanel, TheFreeAreaReactsOnlyWhenMoreThanFourPixelsAreLeft) {
    put("a.rkt");
    put("b.rkt");
    start();
    // Two rows end 52 under the tree's top.
    for (const float left : {3.0f, 4.0f, 6.0f}) {
        SCOPED_TRACE(left);
        wb_.modal = Modal{};
        height_ = 26 + 4 + 52 + left;
        settle();
        // Just under the last row.
        click(ImVec2(kHostX + 100, kTreeTop + 52 + 1.5f), 1);
        const bool menu_open = last_.has_text(U"New Folder");
        EXPECT_EQ(menu_open, left > 4);
        click(ImVec2(kHostX + 100, kHostY + height_ + 200));  // closes it
    }
}

// ---------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------

TEST_F(FilesPanel, OpenTerminalHereAsksForTheRowsFolderAndLeavesTheDocksAlone) {
    put("dir/x.rkt");
    Workbench& wb = start();
    wb.workspace->toggle_expanded(project_ / "dir");
    settle();
    const Layout before = wb.layout;
    auto same_docks = [&] {
        return wb.layout.left == before.left && wb.layout.right == before.right && wb.layout.bottom == before.bottom;
    };
    fs::remove_all(project_ / "dir");  // the row is still drawn, its folder is gone
    ASSERT_NO_FATAL_FAILURE(menu(row_at(U"x.rkt"), U"Open Terminal Here"));
    // A file's entry asks for its folder, gone or not; the terminal is the program's to start.
    EXPECT_EQ(shell_.terminals_here, std::vector<fs::path>{project_ / "dir"});
    EXPECT_TRUE(same_docks());
    EXPECT_TRUE(wb.toasts.toasts.empty());
}

// The application's answer to that request when the folder is gone: this
// needs the App itself, which starts the terminal and reports the failure.
class FilesPanelOnApp : public test::AppFrames {};

TEST_F(FilesPanelOnApp, OpenTerminalHereThatCannotStartLeavesTheDocksAlone) {
    fs::create_directories(root_ / "proj" / "dir");
    const fs::path project = fs::canonical(root_ / "proj"), gone = project / "dir";
    const std::unique_ptr<App> app = make();
    app->open_folder(project);
    const Layout before = app->layout;
    fs::remove_all(gone);
    app->open_terminal_here(gone);
    EXPECT_TRUE(app->terminals.empty());
    EXPECT_TRUE(app->layout.left == before.left && app->layout.right == before.right &&
                app->layout.bottom == before.bottom);
    ASSERT_FALSE(app->toasts.toasts.empty());
    EXPECT_EQ(app->toasts.toasts.back().text, "Could not start terminal: not a directory: " + gone.string());
    EXPECT_EQ(app->toasts.toasts.back().kind, ToastKind::Failure);
}

class FilesTrash : public FilesPanel {
protected:
    void SetUp() override {
        FilesPanel::SetUp();
        data_ = root_ / "data";
        fs::create_directories(data_);
        env_.emplace("XDG_DATA_HOME", data_.string());
    }
    void TearDown() override {
        env_.reset();
        FilesPanel::TearDown();
    }
    fs::path data_;
    std::optional<test::ScopedEnv> env_;
};

TEST_F(FilesTrash, MoveToTrashFromTheMenu) {
    const fs::path x = put("x.rkt", "first");
    Workbench& wb = start();
    settle();
    ASSERT_NO_FATAL_FAILURE(menu(row_at(U"x.rkt"), U"Move to Trash"));
    EXPECT_FALSE(fs::exists(x));
    EXPECT_EQ(test::read_file(data_ / "Trash" / "files" / "x.rkt"), "first");
    const std::string info = test::read_file(data_ / "Trash" / "info" / "x.rkt.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
    EXPECT_NE(info.find("\nPath=" + x.string() + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
    ASSERT_FALSE(wb.toasts.toasts.empty());
    EXPECT_EQ(wb.toasts.toasts.back().text, "Moved \u201Cx.rkt\u201D to the Trash");
    EXPECT_EQ(wb.toasts.toasts.back().kind, ToastKind::Info);
    // The tree is to be read again.
    EXPECT_EQ(shell_.refreshes, 1);

    // A second x.rkt gets a name of its own.
    put("x.rkt", "second");
    apply_file_action(shell_, ctx_, FileAction{FileActionKind::MoveToTrash, x});
    EXPECT_EQ(test::read_file(data_ / "Trash" / "files" / "x.rkt"), "first");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(data_ / "Trash" / "files")) {
        ++files;
        if (e.path().filename() != "x.rkt") {
            EXPECT_EQ(test::read_file(e.path()), "second");
            EXPECT_TRUE(fs::exists(data_ / "Trash" / "info" / (e.path().filename().string() + ".trashinfo")));
        }
    }
    EXPECT_EQ(files, 2u);
}

TEST_F(FilesTrash, AMissingPathIsReportedAndNothingIsRefreshed) {
    start();
    apply_file_action(shell_, ctx_, FileAction{FileActionKind::MoveToTrash, project_ / "missing.rkt"});
    ASSERT_FALSE(wb_.toasts.toasts.empty());
    EXPECT_TRUE(wb_.toasts.toasts.back().text.starts_with("Could not move to Trash: ")) << wb_.toasts.toasts.back().text;
    EXPECT_GT(wb_.toasts.toasts.back().text.size(), std::string("Could not move to Trash: ").size());
    EXPECT_EQ(wb_.toasts.toasts.back().kind, ToastKind::Failure);
    EXPECT_EQ(shell_.refreshes, 0);
    // A path that does move refreshes once.
    put("y.rkt");
    apply_file_action(shell_, ctx_, FileAction{FileActionKind::MoveToTrash, project_ / "y.rkt"});
    EXPECT_EQ(shell_.refreshes, 1);
}

TEST_F(FilesTrash, AFoldersOpenDocumentsStayOpen) {
    const fs::path inner = put("lib/inner.rkt", "#lang racket\n");
    Workbench& wb = start();
    open_file(wb, inner);
    test::type_at_end(*wb.active_document(), "(edit)");
    settle();
    ASSERT_NO_FATAL_FAILURE(menu(row_at(U"lib"), U"Move to Trash"));
    EXPECT_TRUE(fs::exists(data_ / "Trash" / "files" / "lib" / "inner.rkt"));
    ASSERT_EQ(wb.docs.documents.size(), 1u);
    EXPECT_EQ(wb.docs.documents[0]->file_path, inner);
    EXPECT_TRUE(wb.docs.documents[0]->modified());
    EXPECT_EQ(wb.docs.documents[0]->definitions.buffer.text(), "#lang racket\n(edit)");
}

// ---------------------------------------------------------------------------
// The name prompts without a folder pointed at
// ---------------------------------------------------------------------------

TEST_F(FilesPanel, PromptsOfferTheActiveFilesFolderInsideTheRootElseTheRoot) {
    const fs::path inside = put("sub/in.rkt", "#lang racket\n");
    write(root_ / "outside.rkt", "#lang racket\n");
    struct Case {
        const char* what;
        std::function<void(Workbench&)> setup;
        fs::path folder;
    };
    const Case cases[] = {
        {"no document", [](Workbench&) {}, project_},
        {"untitled", [](Workbench& w) { new_untitled_document(w); }, project_},
        {"outside the root", [&](Workbench& w) { open_file(w, root_ / "outside.rkt"); }, project_},
        {"inside the root", [&](Workbench& w) { open_file(w, inside); }, project_ / "sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workbench& wb = start();
        c.setup(wb);
        ask_new_file_name(wb);
        ASSERT_NE(prompt(), nullptr);
        const std::string name = "probe-" + std::to_string(&c - cases);
        const TextPrompt file_prompt = *prompt();
        // New Folder asks the program for its prompt, which is this one.
        const int folder_prompts = shell_.new_folder_prompts;
        carry_out(Command{"NewFolder"});
        EXPECT_EQ(shell_.new_folder_prompts, folder_prompts + 1);
        ask_new_folder_name(wb);
        ASSERT_NE(prompt(), nullptr);
        EXPECT_EQ(prompt()->title, "New Folder");
        EXPECT_EQ(prompt()->hint, "folder name");
        // Each OK makes its entry in that folder.
        answer(name + "-folder");
        EXPECT_TRUE(fs::is_directory(c.folder / (name + "-folder")));
        wb.modal = file_prompt;
        answer(name + ".txt");
        EXPECT_TRUE(fs::is_regular_file(c.folder / (name + ".txt")));
        const std::size_t docs = wb.docs.documents.size();
        const int file_prompts = shell_.new_file_prompts;
        carry_out(Command{"NewFile"});
        EXPECT_EQ(shell_.new_file_prompts, file_prompts + 1) << "a folder is open: the prompt, not a new tab";
        EXPECT_EQ(wb.docs.documents.size(), docs);
    }
}

TEST_F(FilesPanel, WithoutAFolderNewFileAddsAnUntitledTabAndNewFolderExplains) {
    Workbench& wb = start(false);
    ask_new_file_name(wb);
    EXPECT_FALSE(wb.modal.is_open());
    EXPECT_TRUE(wb.toasts.toasts.empty());
    const std::size_t docs = wb.docs.documents.size();
    carry_out(Command{"NewFile"});
    EXPECT_EQ(wb.docs.documents.size(), docs + 1);
    EXPECT_EQ(shell_.new_file_prompts, 0) << "no folder: a tab, no prompt";
    EXPECT_FALSE(wb.modal.is_open());
    // New Folder asks the program for its prompt, which without a folder explains instead.
    carry_out(Command{"NewFolder"});
    EXPECT_EQ(shell_.new_folder_prompts, 1);
    ask_new_folder_name(wb);
    EXPECT_FALSE(wb.modal.is_open());
    ASSERT_FALSE(wb.toasts.toasts.empty());
    EXPECT_EQ(wb.toasts.toasts.back().text, "Open a folder first, then make folders in it");
    EXPECT_EQ(wb.toasts.toasts.back().kind, ToastKind::Info);
}

}  // namespace
}  // namespace vandrel
