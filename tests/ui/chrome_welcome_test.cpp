// The welcome screen drawn by the App on a headless ImGui context: rows of
// recent projects and files and their fit rules, the home folder, the logo
// by theme, and what its clicks do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "workbench/window_layout.h"
#include "support/app_frames.h"
#include "support/fake_textures.h"
#include "support/scoped_env.h"
#include "support/workbench_geometry.h"
#include "ui/chrome.h"
#include "ui/file_icons.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::DrawnScene;

using test::FakeTextures;

class Welcome : public test::AppFrames {
protected:
    void size(float w, float h) { ImGui::GetIO().DisplaySize = ImVec2(w, h); }
    void SetUp() override {
        AppFrames::SetUp();
        size(1400, 900);
    }
    DrawnScene step(App& app) { return last_ = frame(app, t_ += 1.0 / 60); }
    DrawnScene settle(App& app) {
        step(app);
        return step(app);
    }
    void click(App& app, ImVec2 p) {
        mouse_ = p;
        step(app);
        down_[0] = true;
        step(app);
        down_[0] = false;
        step(app);
    }
    // The editor area and the welcome column's top for the current window.
    struct Column {
        Box area;
        float x0 = 0, y0 = 0;
    };
    Column column(const App& app) const {
        const ImVec2 d = ImGui::GetIO().DisplaySize;
        const WindowGeometry g = test::default_workbench(d.x, d.y, app.layout);
        Column c;
        c.area = g.editor;
        const float W = std::min(c.area.x1 - c.area.x0 - 48, 560.0f);
        c.x0 = (c.area.x0 + c.area.x1) / 2 - W / 2;
        c.y0 = c.area.y0 + std::max((c.area.y1 - c.area.y0) * 0.12f, 36.0f);
        return c;
    }
    static std::size_t count_prefix(const DrawnScene& s, std::u32string_view prefix) {
        std::size_t n = 0;
        for (const test::DrawnText& t : s.texts)
            for (std::size_t at = t.text.find(prefix); at != std::u32string::npos; at = t.text.find(prefix, at + 1)) ++n;
        return n;
    }

    double t_ = 1;
    DrawnScene last_;
};

TEST_F(Welcome, AtMostSixRecentProjects) {
    auto app = make();
    for (int i = 0; i < 10; ++i) app->recents.projects.push_back({root_ / ("proj" + std::to_string(i)), 0});
    settle(*app);
    EXPECT_TRUE(last_.has_text(U"RECENT PROJECTS"));
    EXPECT_TRUE(last_.has_text(U"proj5"));
    EXPECT_FALSE(last_.has_text(U"proj6"));
    EXPECT_FALSE(last_.has_text(U"Recent projects will show up here."));
}

TEST_F(Welcome, FileRowsFitAboveTheBottom) {
    auto app = make();
    app->layout.bottom.open = false;
    app->recents.projects.push_back({root_ / "projx", 0});
    for (int i = 0; i < 7; ++i) app->recents.files.push_back({root_ / ("file" + std::to_string(i) + ".rkt"), 0});
    // Tall: all six file rows.
    settle(*app);
    EXPECT_TRUE(last_.has_text(U"file5.rkt"));
    EXPECT_FALSE(last_.has_text(U"file6.rkt"));
    // Short: the rows stop 10 above the area's bottom.
    size(1400, 560);
    settle(*app);
    const Column c = column(*app);
    ASSERT_TRUE(last_.has_text(U"RECENT FILES"));
    std::size_t rows = 0;
    for (int i = 0; i < 6; ++i) {
        const std::string n = "file" + std::to_string(i) + ".rkt";
        const auto found = last_.texts_with(std::u32string(n.begin(), n.end()));
        if (found.empty()) continue;
        ++rows;
        EXPECT_LE(found.front().max.y, c.area.y1 - 10) << n;
    }
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, 6u);
    // Shorter still: less than 60 below the projects, no section at all.
    size(1400, 470);
    settle(*app);
    EXPECT_FALSE(last_.has_text(U"RECENT FILES"));
    EXPECT_FALSE(last_.has_text(U"file0.rkt"));
    EXPECT_TRUE(last_.has_text(U"projx"));
}

TEST_F(Welcome, HomeFolderShowsAsTilde) {
    test::ScopedEnv home("HOME", root_.string());
    auto app = make();
    app->recents.projects.push_back({root_, 0});
    settle(*app);
    EXPECT_TRUE(last_.has_text(U"~/"));
}

TEST_F(Welcome, LogoFollowsTheTheme) {
    EXPECT_EQ(welcome_logo_uri(Theme{}), kLogoUri);
    FakeTextures backend;
    gui::TextureCache textures(&backend);
    ctx_.set_textures(&textures);
    auto app = make();
    set_theme(app->themes, app->settings, "One Light", false);
    ASSERT_FALSE(app->themes.theme.is_dark);
    settle(*app);
    EXPECT_NE(textures.find(std::string(kLogoLightUri) + "@39x60"), nullptr);
    EXPECT_EQ(textures.find(std::string(kLogoUri) + "@39x60"), nullptr);
    ctx_.set_textures(nullptr);
}

TEST_F(Welcome, RecentFilesHeadingTakesTheProjectsPlace) {
    auto app = make();
    app->recents.files.push_back({root_ / "only.rkt", 0});
    settle(*app);
    const Column c = column(*app);
    const auto heading = last_.centre_of(U"RECENT FILES");
    ASSERT_TRUE(heading);
    EXPECT_NEAR(heading->y, c.y0 + 238, 2);
    EXPECT_FALSE(last_.has_text(U"Recent projects will show up here."));
    app->recents.files.clear();
    settle(*app);
    EXPECT_TRUE(last_.has_text(U"Recent projects will show up here."));
}

// Each action's label lies within its own button, cut with "…" where the
// column is narrow (or left out where not even that fits), and a shortcut
// is drawn only where it clears the label: in a wide column all four have
// theirs, in a narrow one none runs into its label.
TEST_F(Welcome, LabelsStayInTheirButtonsAndShortcutsClearThem) {
    auto app = make();
    // The ink box (x0, y0, x1, y1) of `label` as drawn, whole or cut to a
    // prefix and "…", starting at `x` (its first glyph's ink within 3 points
    // of it) on the row around `cy`; its blanks draw nothing.
    const auto label_box = [&](std::u32string_view label, float x, float cy) -> std::optional<ImVec4> {
        const std::u32string whole = test::ink_of(label);
        for (std::size_t keep = whole.size(); keep > 0; --keep) {
            const std::u32string ink = keep == whole.size() ? whole : whole.substr(0, keep) + U"…";
            for (const test::DrawnText& t : last_.texts)
                for (std::size_t at = t.text.find(ink); at != std::u32string::npos && at + ink.size() <= t.glyph_boxes.size();
                     at = t.text.find(ink, at + 1)) {
                    const ImVec4 first = t.glyph_boxes[at], last = t.glyph_boxes[at + ink.size() - 1];
                    if (std::abs(first.x - x) > 3 || first.y > cy || first.w < cy) continue;
                    return ImVec4(first.x, std::min(first.y, last.y), last.z, std::max(first.w, last.w));
                }
        }
        return std::nullopt;
    };
    const std::u32string labels[] = {U"New File", U"Open File", U"Open Folder", U"Command Palette"};
    for (const float width : {1480.0f, 1150.0f, 1050.0f, 900.0f, 800.0f}) {
        size(width, 900);
        settle(*app);
        const Column c = column(*app);
        const float W = std::min(c.area.x1 - c.area.x0 - 48, 560.0f), bw = (W - 10) / 2;
        std::size_t shortcuts = 0, shown = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const float card_x = c.x0 + static_cast<float>(i % 2) * (bw + 10);
            const float card_cy = c.y0 + 92 + static_cast<float>(i / 2) * 62 + 26;
            const std::optional<ImVec4> l = label_box(labels[i], card_x + 44, card_cy);
            if (!l) continue;
            ++shown;
            EXPECT_GE(l->x, card_x) << width << " " << i;
            EXPECT_LE(l->z, card_x + bw) << width << ": label " << i << " runs out of its button";
            // Shortcuts by their first glyph: a run of text may go on into
            // other text of the same colour.
            for (const test::DrawnText& t : last_.texts)
                for (std::size_t at = t.text.find(U"Ctrl"); at != std::u32string::npos && at < t.glyph_boxes.size();
                     at = t.text.find(U"Ctrl", at + 1)) {
                    const ImVec4 g = t.glyph_boxes[at];
                    const float cy = (g.y + g.w) / 2;
                    if (cy < l->y || cy > l->w || g.x < l->x || g.x >= card_x + bw) continue;
                    ++shortcuts;
                    EXPECT_GE(g.x, l->z + 8) << width;
                }
        }
        if (width >= 1050.0f) {
            EXPECT_EQ(shown, 4u) << width;
        }
        if (width == 1480.0f) {
            EXPECT_EQ(shortcuts, 4u);
        }
    }
}

TEST_F(Welcome, NewFileActionOpensAnUntitledTab) {
    auto app = make();
    settle(*app);
    const Column c = column(*app);
    click(*app, ImVec2(c.x0 + 60, c.y0 + 92 + 26));
    ASSERT_EQ(app->docs.documents.size(), 1u);
    EXPECT_FALSE(app->docs.documents[0]->file_path);
}

TEST_F(Welcome, ARecentProjectOpensAsAProject) {
    auto app = make();
    const fs::path folder = root_ / "projdir";
    fs::create_directories(folder);
    app->recents.projects.push_back({folder, 0});
    settle(*app);
    const Column c = column(*app);
    click(*app, ImVec2(c.x0 + 100, c.y0 + 238 + 16 + 17));
    EXPECT_TRUE(app->docs.documents.empty());
    EXPECT_TRUE(app->toasts.toasts.empty());
    ASSERT_TRUE(app->workspace);
    EXPECT_EQ(app->projects[app->current_project].folder, folder);
}

}  // namespace
}  // namespace vandrel
