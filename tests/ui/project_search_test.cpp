// Project search on fixture folders: the extension table, case folding, CR
// LF, open documents before files, the hit cap, the size limit, files that
// are no regular files, a hit whose file turned into a folder, and the
// panel's states, context and file headers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/app_frames.h"
#include "support/fake_textures.h"
#include "support/headless_imgui.h"
#include "support/ui_frames.h"
#include "support/utf32.h"
#include "support/workbench_geometry.h"
#include "ui/file_icons.h"
#include "ui/project_search.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

class ProjectSearch : public test::AppFrames {
protected:
    // The search over these files with no open documents, counting reads.
    std::vector<SearchHit> search(const std::vector<fs::path>& files, std::string_view query) {
        return search_candidates(
            files, query, [](const fs::path&) { return std::optional<std::string>(); },
            [this](const fs::path& p) {
                ++reads_;
                return read_searchable_file(p);
            });
    }
    int reads_ = 0;
};

TEST_F(ProjectSearch, ExtensionsComparedExactly) {
    const std::pair<const char*, bool> cases[] = {
        {"a.rkt", true},  {"b.scrbl", true}, {"c.toml", true}, {".rkt", false}, {"noext", false},
        {"UP.TXT", false}, {"x.Rkt", false},  {"..", false},    {"d.tar.md", true}, {"e.rkt~", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(searchable_extension(root_ / name), ok) << name;
}

TEST_F(ProjectSearch, CaseFoldingFirstOccurrenceAndCrLf) {
    const fs::path a = file("a.rkt", "one Foo foo FOO\r\nnone\r\n  (foo)");
    const auto hits = search({a}, "FOO");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].text, "one Foo foo FOO") << "no trailing CR";
    EXPECT_EQ(hits[0].line, 0u);
    EXPECT_EQ(hits[0].column, 4u);
    EXPECT_EQ(hits[0].length, 3u);
    EXPECT_EQ(hits[1].line, 2u);
    EXPECT_EQ(hits[1].column, 3u);
    // Skipped: names that are not searchable.
    EXPECT_TRUE(search({file(".rkt", "foo"), file("plain", "foo"), file("X.TXT", "foo")}, "foo").empty());
}

// Columns and matches as the full Unicode lower-casing gives them, for lines
// of ASCII and of other characters alike: a Kelvin sign lower-cases to "k",
// "İ" to "i" and a combining dot, "ẞ" to "ß".
TEST_F(ProjectSearch, FullLowerCasingOnEveryKindOfLine) {
    struct Case {
        const char* line;
        const char* query;
        std::optional<std::uint64_t> column;  // none: no hit
    };
    const Case cases[] = {
        {"(define Foo)", "FOO", 8},
        {"(define Foo)", "oo)", 9},
        {"(define Foo)", "fooo", std::nullopt},
        {"short", "longer than the line", std::nullopt},
        {"aaab", "AAB", 1},
        {"\u212A = 1", "k", 0},  // Kelvin sign
        {"x \u212Aelvin", "KELVIN", 2},
        {"caf\u00E9 Foo", "foo", 5},
        {"CAF\u00C9", "caf\u00E9", 0},
        {"\u0130stanbul", "i\u0307s", 0},
        {"\u0130stanbul x", "STANBUL", 2},  // İ is two characters once lower-cased
        {"plain ascii", "\u00E9", std::nullopt},
        {"plain ascii", "\u212A", std::nullopt},  // the query lower-cases to "k": no k here
        {"ask", "\u212A", 2},
        {"STRASSE \u1E9E", "\u00DF", 8},
    };
    for (const Case& c : cases) {
        const fs::path p = root_ / "x.rkt";
        const auto hits = search_candidates(
            std::vector<fs::path>{p}, c.query,
            [&](const fs::path&) { return std::optional<std::string>(std::string(c.line) + "\n"); },
            [](const fs::path&) { return std::optional<std::string>(); });
        ASSERT_EQ(hits.size(), c.column ? 1u : 0u) << c.line << " / " << c.query;
        if (!c.column) continue;
        EXPECT_EQ(hits[0].column, *c.column) << c.line << " / " << c.query;
        EXPECT_EQ(hits[0].text, c.line);
    }
}

TEST_F(ProjectSearch, OpenDocumentsAreSearchedFromTheirBuffers) {
    const fs::path inside = file("in.rkt", "(define saved 1)\n");
    auto app = make({inside});
    test::type_at_end(*app->docs.documents[0], "(unsaved-edit)");
    const fs::path outside_dir = root_ / "elsewhere";
    fs::create_directories(outside_dir);
    std::ofstream(outside_dir / "out.rkt") << "(unsaved-edit 2)\n";
    open_file(*app, outside_dir / "out.rkt");
    new_untitled_document(*app);
    test::type_at_end(*app->docs.documents.back(), "(unsaved-edit 3)");
    int reads = 0;
    run_project_search(*app, app->search, "UNSAVED-edit", [&](const fs::path& p) {
        ++reads;
        return read_searchable_file(p);
    });
    ASSERT_EQ(app->search.hits.size(), 2u) << "the untitled document is not searched";
    EXPECT_EQ(app->search.hits[0].path, inside);
    EXPECT_EQ(app->search.hits[0].line, 1u);
    EXPECT_EQ(app->search.hits[1].path.filename(), "out.rkt");
    EXPECT_EQ(reads, 0) << "open documents are not read from disk";
}

// A file changed on disk is searched again, its hits put where its old ones
// stood; other files are neither read nor changed.
TEST_F(ProjectSearch, AChangedFilesHitsAreSearchedAgainInPlace) {
    const fs::path a = file("a.rkt", "#lang racket\n(define (triple x)\n  (* 3 x)) ; triple\n");
    const fs::path b = file("b.rkt", "(triple 2)\n");
    const fs::path c = file("c.rkt", "(other)\n");
    auto app = make();
    ProjectSearchState s;
    s.query = s.searched_query = "triple";
    s.hits = search({a, b}, "triple");
    ASSERT_EQ(s.hits.size(), 3u);
    file("a.rkt", "#lang racket\n;; one\n;; two\n;; three\n(define (triple x)\n  (* 3 x))\n");
    file("b.rkt", "(triple 3)\n");
    int reads = 0;
    const auto counted = [&](const fs::path& p) {
        ++reads;
        return read_searchable_file(p);
    };
    // A changed file without hits: nothing is read.
    refresh_search_files(*app, s, std::vector<fs::path>{c}, counted);
    EXPECT_EQ(reads, 0);
    refresh_search_files(*app, s, std::vector<fs::path>{a}, counted);
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(s.hits.size(), 2u);
    EXPECT_EQ(s.hits[0].path, a);
    EXPECT_EQ(s.hits[0].line, 4u);
    EXPECT_EQ(s.hits[0].text, "(define (triple x)");
    EXPECT_EQ(s.hits[1].path, b);
    EXPECT_EQ(s.hits[1].text, "(triple 2)") << "b.rkt was not named as changed";
    // An open document's hits come from its text.
    open_file(*app, b);
    test::type_at_end(*app->docs.documents[0], "(triple 4)");
    refresh_search_files(*app, s, std::vector<fs::path>{b}, counted);
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(s.hits.size(), 3u);
    EXPECT_EQ(s.hits[1].text, "(triple 3)");
    EXPECT_EQ(s.hits[2].text, "(triple 4)");
}

TEST_F(ProjectSearch, AtMost2000Hits) {
    std::string many;
    for (int i = 0; i < 2100; ++i) many += "hit " + std::to_string(i) + "\n";
    const auto hits = search({file("many.txt", many), file("more.txt", "hit\n")}, "hit");
    EXPECT_EQ(hits.size(), kMaxSearchHits);
    EXPECT_TRUE(search_count_label(hits).starts_with("2000 results in"));
    EXPECT_EQ(search_count_label(search({file("one.md", "x hit")}, "hit")), "1 result in 1 file");
    EXPECT_EQ(search_count_label(search({file("two.md", "hit\nhit")}, "hit")), "2 results in 1 file");
    EXPECT_EQ(search_count_label(search({file("c.md", "hit"), file("d.md", "hit")}, "hit")), "2 results in 2 files");
}

TEST_F(ProjectSearch, SizeLimitAndFilesThatAreNoRegularFiles) {
    const fs::path under = file("under.txt", std::string(kMaxSearchFileBytes - 4, 'a') + "\nzq\n");
    ASSERT_EQ(fs::file_size(under), kMaxSearchFileBytes);
    const fs::path over = file("over.txt", std::string(kMaxSearchFileBytes - 3, 'a') + "\nzq\n");
    ASSERT_EQ(fs::file_size(over), kMaxSearchFileBytes + 1);
    // A sparse 3 GB file and a FIFO: skipped without being opened (the FIFO would block).
    const fs::path big = root_ / "big.json";
    { std::ofstream(big) << ""; }
    ASSERT_EQ(::truncate(big.c_str(), 3LL * 1024 * 1024 * 1024), 0);
    const fs::path pipe = root_ / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto hits = search({big, pipe, under, over}, "zq");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, under);
    EXPECT_EQ(read_searchable_file(pipe), std::nullopt);
    EXPECT_EQ(read_searchable_file(big), std::nullopt);
}

TEST_F(ProjectSearch, AHitWhoseFileBecameAFolderChangesNothingElse) {
    const fs::path a = file("a.rkt", "(define a 1)\n");
    const fs::path b = file("b.rkt", "(define target 1)\n");
    auto app = make({a});
    const auto hits = search({b}, "target");
    ASSERT_EQ(hits.size(), 1u);
    fs::remove(b);
    fs::create_directories(b);
    Document& doc = *app->docs.documents[0];
    doc.definitions.buffer.set_selections(editor::SelectionSet::single(CharPos{2}, CharPos{4}));
    open_search_hit(*app, hits[0]);
    EXPECT_EQ(app->docs.documents.size(), 1u);
    EXPECT_EQ(doc.definitions.buffer.primary_selection().start().value, 2u);
    EXPECT_EQ(doc.definitions.buffer.primary_selection().end().value, 4u);
    EXPECT_FALSE(app->toasts.toasts.empty()) << "the open failure";
}

TEST_F(ProjectSearch, OpeningAHitSelectsIt) {
    const fs::path a = file("a.rkt", "(define a 1)\n  (target)\n");
    auto app = make();
    const auto hits = search({a}, "TARGET");
    ASSERT_EQ(hits.size(), 1u);
    open_search_hit(*app, hits[0]);
    ASSERT_EQ(app->docs.documents.size(), 1u);
    const auto sel = app->docs.documents[0]->definitions.buffer.primary_selection();
    EXPECT_EQ(sel.start().value, 13u + 3);
    EXPECT_EQ(sel.end().value, 13u + 3 + 6);
}

TEST_F(ProjectSearch, PanelStatesAndTheContextBeforeAMatch) {
    ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
    const std::string line = "    " + std::string(36, 'c') + "needle after";
    auto app = make({file("s.rkt", line + "\n")});
    app->layout.left.active = 2;  // Search
    double t = 1;
    auto settle = [&] {
        frame(*app, t += 0.02);
        return frame(*app, t += 0.02);
    };
    app->search.query = "n";
    test::DrawnScene scene = settle();
    EXPECT_FALSE(scene.has_text(U"No results"));
    EXPECT_FALSE(scene.has_text(U"results in"));
    app->search.query = "zzz";
    scene = settle();
    EXPECT_TRUE(scene.has_text(U"No results"));
    app->search.query = "NEEDLE";
    scene = settle();
    EXPECT_TRUE(scene.has_text(U"1 result in 1 file"));
    // 40 characters into the line: at most 24 before the match, no blanks in front.
    const auto match = scene.centre_of(U"needle");
    ASSERT_TRUE(match);
    std::size_t before = 0;
    for (const test::DrawnText& t : scene.texts)
        if (t.colour == test::packed(app->themes.theme.text_muted) && t.max.x <= match->x && std::abs(t.centre().y - match->y) < 4)
            before += std::count(t.text.begin(), t.text.end(), U'c');
    EXPECT_EQ(before, 24u);
}

// Each file's header shows that file's icon, 15 by 15, left of its name and
// centred on it; a file whose hits are split by another file's gets a second
// header.
TEST_F(ProjectSearch, FileHeadersCarryTheFilesIcons) {
    ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
    test::FakeTextures backend;
    gui::TextureCache textures(&backend);
    ctx_.set_textures(&textures);
    auto app = make({file("code.rkt", "(needle)\n"), file("notes.md", "a needle\n")});
    app->layout.left.active = 2;  // Search
    const WindowGeometry g = test::default_workbench(1400, 900, app->layout);
    ASSERT_TRUE(g.left);
    // The images drawn in the left dock with the 15-by-15 texture of `name`'s icon.
    auto header_icons = [&](const test::DrawnScene& scene, const char* name) {
        std::vector<test::DrawnImage> out;
        const auto* tex = textures.find(icon_uri(icon_for_file(name)) + "@15x15");
        if (!tex || !*tex) return out;
        for (const test::DrawnImage& i : scene.images)
            if (i.texture == (*tex)->id && i.min.x >= g.left->panel.x0 && i.max.x <= g.left->panel.x1 &&
                i.min.y >= g.left->panel.y0 && i.max.y <= g.left->panel.y1)
                out.push_back(i);
        return out;
    };
    double t = 1;
    auto settle = [&] {
        frame(*app, t += 0.02);
        return frame(*app, t += 0.02);
    };
    app->search.query = "needle";
    test::DrawnScene scene = settle();
    ASSERT_TRUE(scene.has_text(U"2 results in 2 files"));
    ASSERT_NE(icon_for_file("code.rkt"), icon_for_file("notes.md")) << "the fixture needs two kinds of icon";
    for (const char* name : {"code.rkt", "notes.md"}) {
        const auto icons = header_icons(scene, name);
        const auto label = scene.centre_of(test::utf32(name), ImVec4(g.left->panel.x0, g.left->panel.y0,
                                                                        g.left->panel.x1, g.left->panel.y1));
        ASSERT_EQ(icons.size(), 1u) << name;
        ASSERT_TRUE(label) << name;
        EXPECT_FLOAT_EQ(icons[0].max.x - icons[0].min.x, 15) << name;
        EXPECT_FLOAT_EQ(icons[0].max.y - icons[0].min.y, 15) << name;
        EXPECT_LT(icons[0].max.x, label->x) << name;
        EXPECT_NEAR((icons[0].min.y + icons[0].max.y) / 2, label->y, 2) << name;
    }

    // Hits of code.rkt, notes.md, code.rkt: two headers for code.rkt.
    app->search.hits.push_back(app->search.hits.front());
    app->search.hits.back().line = 5;
    scene = settle();
    EXPECT_EQ(header_icons(scene, "code.rkt").size(), 2u);
    EXPECT_EQ(header_icons(scene, "notes.md").size(), 1u);
    ctx_.set_textures(nullptr);
}


// ---------------------------------------------------------------------------
// The hit list on its own, in a 600-wide window at the top left
// ---------------------------------------------------------------------------

class SearchList : public ::testing::Test {
protected:
    static constexpr Color kText{200, 40, 40, 255};
    static constexpr Color kMuted{40, 200, 40, 255};
    static constexpr Color kMatchBackground{40, 40, 200, 255};
    static constexpr Color kHover{90, 90, 90, 255};

    // What one frame painted, once the fonts it asked for are baked.
    test::DrawnScene settle() {
        ui.frame(draw);
        shapes.clear();
        return ui.frame(draw);
    }
    // The hit rows' text sections (monospace) and the headers' names ("medium"), in painting order.
    std::vector<gui::ShapeRecord> texts(std::string_view family) const {
        std::vector<gui::ShapeRecord> out;
        for (const gui::ShapeRecord& r : shapes.of(gui::ShapeKind::Text))
            if (r.family == family) out.push_back(r);
        return out;
    }
    std::vector<gui::ShapeRecord> hover_fills() const {
        std::vector<gui::ShapeRecord> out;
        for (const gui::ShapeRecord& r : shapes.of(gui::ShapeKind::Fill))
            if (r.color == kHover) out.push_back(r);
        return out;
    }

    test::UiFrames ui{ImVec2(600, 400)};
    test::ShapeRecording shapes;
    std::vector<SearchHit> hits;
    std::optional<SearchHit> clicked;
    std::function<void()> draw = [this] {
        show_search_results(ui.ctx, hits, kText, kMuted, kMatchBackground, kHover, clicked);
    };
};

// A row shows up to 24 characters before the match without leading white
// space, the match in the text colour on its background, then the rest;
// columns and lengths past the end are cut to the line.
TEST_F(SearchList, ContextMatchAndRestOfEachLine) {
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::string line;
        std::uint64_t column, length;
        std::string before, match, after;
    } const cases[] = {
        {"(define needle 1)", 8, 6, "(define ", "needle", " 1)"},
        {"needle here", 0, 6, "", "needle", " here"},
        {"    " + std::string(36, 'c') + "needle after", 40, 6, std::string(24, 'c'), "needle", " after"},
        // The cut lands in blanks (a tab and an ideographic space among them): they go.
        {"0123456789\t  \u3000 " + std::string(19, 'b') + "needle", 34, 6, std::string(19, 'b'), "needle", ""},
        {"\u00e9t\u00e9 needle \u00e9", 4, 6, "\u00e9t\u00e9 ", "needle", " \u00e9"},
        {"short", 99, 3, "short", "", ""},
        {"abc needle", 4, 99, "abc ", "needle", ""},
        {"abc needle", 4, huge, "abc ", "needle", ""},
        {"abc", 3, 0, "abc", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " @" + std::to_string(c.column));
        hits = {{"/p/x.rkt", c.line, 3, c.column, c.length}};
        const test::DrawnScene scene = settle();
        std::vector<std::pair<std::string, Color>> want;
        if (!c.before.empty()) want.emplace_back(c.before, kMuted);
        if (!c.match.empty()) want.emplace_back(c.match, kText);
        if (!c.after.empty()) want.emplace_back(c.after, kMuted);
        std::vector<std::pair<std::string, Color>> got;
        for (const gui::ShapeRecord& r : texts(gui::kMonospace)) {
            got.emplace_back(r.text, r.color);
            EXPECT_FLOAT_EQ(r.size, 12.5f);
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(scene.shapes_of(test::packed(kMatchBackground)).size(), c.match.empty() ? 0u : 1u);
    }
}

TEST_F(SearchList, RowsAndHeadersWhereTheyBelong) {
    // Two hits of one file (one path written with a doubled slash), another
    // file, then the first again: three headers. A name that is not UTF-8
    // shows U+FFFD.
    hits = {{"/p/a.rkt", "(a)", 0, 1, 1},
            {"/p//a.rkt", "(a 2)", 1, 1, 1},
            {"/p/b.rkt", "(b)", 0, 1, 1},
            {"/p/a.rkt", "(a 3)", 2, 1, 1},
            {"/p/bad\xE9.rkt", "x needle " + std::string(200, 'y'), 0, 2, 6}};
    settle();
    const auto names = texts("medium");
    ASSERT_EQ(names.size(), 4u);
    const char* want[] = {"a.rkt", "b.rkt", "a.rkt", "bad\uFFFD.rkt"};
    // Header 26 high, hit rows 24, 4 apart: header, 2 hits, header, hit, header, hit, header, hit.
    const float header_top[] = {0, 86, 144, 202};
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(names[i].text, want[i]);
        EXPECT_FLOAT_EQ(names[i].size, 13);
        EXPECT_FLOAT_EQ(names[i].min.x, 15 + ImGui::GetStyle().ItemSpacing.x) << "after the 15 px icon";
        EXPECT_NEAR((names[i].min.y + names[i].max.y) / 2, header_top[i] + 13, 1);
        EXPECT_EQ(names[i].color, kText);
    }
    // Each row's text starts 20 px in, centred on the row.
    const float row_top[] = {30, 58, 116, 174, 232};
    // Each row's first section: the one that starts left of the last.
    std::vector<gui::ShapeRecord> rows;
    for (const gui::ShapeRecord& r : texts(gui::kMonospace))
        if (rows.empty() || r.min.x <= rows.back().min.x) rows.push_back(r);
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(rows[i].min.x, 20);
        EXPECT_NEAR((rows[i].min.y + rows[i].max.y) / 2, row_top[i] + 12, 1);
    }
    // The long line: its rest cut with "…" within the row's width less 24.
    const gui::ShapeRecord rest = texts(gui::kMonospace).back();
    EXPECT_TRUE(rest.text.ends_with("y\u2026")) << rest.text;
    EXPECT_LE(rest.max.x, 20 + 600 - 24 + 0.5f);
    EXPECT_GT(rest.max.x, 600 - 24 - 20) << "the row's width is used";
}

TEST_F(SearchList, AClickHandsBackTheWholeHitAndHeadersDoNothing) {
    hits = {{"/p/a.rkt", "(first)", 4, 1, 5}, {"/p/a.rkt", "  (second)", 9, 3, 6}, {"/p/b.rkt", "(third)", 2, 1, 5}};
    settle();
    // Hovering the second row fills it, 24 high across the width, radius 5.
    ui.move_to(ImVec2(300, 70), draw);
    shapes.clear();
    ui.frame(draw);
    auto fills = hover_fills();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_FLOAT_EQ(fills[0].min.y, 58);
    EXPECT_FLOAT_EQ(fills[0].max.y, 82);
    EXPECT_FLOAT_EQ(fills[0].max.x - fills[0].min.x, 600);
    EXPECT_FLOAT_EQ(fills[0].radius, 5);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);

    ui.click(ImVec2(300, 70), test::Button::Primary, draw);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(*clicked, hits[1]);

    // The headers of a.rkt and b.rkt: no fill, no hand, and a click changes nothing.
    for (const float y : {13.0f, 99.0f}) {
        SCOPED_TRACE(y);
        clicked.reset();
        ui.move_to(ImVec2(300, y), draw);
        shapes.clear();
        ui.frame(draw);
        EXPECT_TRUE(hover_fills().empty());
        EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
        ui.click(ImVec2(300, y), test::Button::Primary, draw);
        EXPECT_FALSE(clicked);
    }
    // A secondary click on a row hands back nothing.
    ui.click(ImVec2(300, 40), test::Button::Secondary, draw);
    EXPECT_FALSE(clicked);
}

}  // namespace
}  // namespace vandrel
