// Project search on fixture folders: the extension table, case folding, CR
// LF, open documents before files, the hit cap, the size limit, files that
// are no regular files, a hit whose file turned into a folder, hits that
// follow changed files and open documents, and the panel's states, context
// and file headers.
#include <gtest/gtest.h>

#include "support/wait.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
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

// A folder "proj" with these files, opened as a project once its index lists them all.
class FolderSearch : public ProjectSearch {
protected:
    std::unique_ptr<App> open_project(const std::vector<std::pair<std::string, std::string>>& files) {
        fs::create_directories(root_ / "proj");
        for (const auto& [name, text] : files) put(name, text);
        proj_ = fs::canonical(root_ / "proj");
        auto app = make();
        app->open_folder(proj_);
        wait_for_index(*app, files.size());
        return app;
    }
    fs::path put(const std::string& name, std::string_view text) {
        std::ofstream(root_ / "proj" / name, std::ios::binary) << text;
        return root_ / "proj" / name;
    }
    // Scans the folder again (as a file created or removed makes it do) and
    // waits for the index to list `files` files.
    static void rescan(App& app, std::size_t files) {
        app.workspace->start_index_scan();
        wait_for_index(app, files);
    }
    static void wait_for_index(App& app, std::size_t files) {
        vandrel::test::wait_until([&] { return app.workspace->index_shared()->size() == files; }, std::chrono::seconds(20));
        ASSERT_EQ(app.workspace->index_shared()->size(), files);
    }
    // The hits a search started now would give.
    static std::vector<SearchHit> fresh(const App& app, std::string_view query) {
        ProjectSearchState s;
        run_project_search(app, s, query);
        return s.hits;
    }
    std::function<std::optional<std::string>(const fs::path&)> counted() {
        return [this](const fs::path& p) {
            read_.push_back(p.filename().string());
            return read_searchable_file(p);
        };
    }
    // Replaces the characters from `from` to `to` as typing over a selection would.
    static void type_over(Document& doc, std::uint64_t from, std::uint64_t to, std::string_view text) {
        editor::Buffer& b = doc.definitions.buffer;
        b.set_selections(editor::SelectionSet::single(CharPos{from}, CharPos{to}));
        b.insert_at_selections(text, editor::EditKind::Typing);
    }
    static std::vector<std::string> lines(const ProjectSearchState& s) {
        std::vector<std::string> out;
        for (const SearchHit& h : s.hits)
            out.push_back(h.path.filename().string() + ":" + std::to_string(h.line) + ":" + h.text);
        return out;
    }
    fs::path proj_;
    std::vector<std::string> read_;  // the files read, by name
};

using Lines = std::vector<std::string>;

// The files named as changed that a search goes through are searched again,
// hits gained or lost alike, in the order a fresh search gives; other files
// are kept without being read.
TEST_F(FolderSearch, ChangedFilesAreSearchedAgainInTheirPlace) {
    auto app = open_project({{"a.rkt", "#lang racket\n(define (triple x)\n  (* 3 x)) ; triple\n"},
                             {"b.rkt", "(none)\n"},
                             {"c.txt", "triple\n"},
                             {"d.png", "triple\n"}});
    ProjectSearchState& s = app->search;
    s.query = s.searched_query = "triple";
    run_project_search(*app, s, s.query);
    ASSERT_EQ(lines(s), (Lines{"a.rkt:1:(define (triple x)", "a.rkt:2:  (* 3 x)) ; triple", "c.txt:0:triple"}));

    // A changed file without hits that a search does not go through: nothing is read.
    put("d.png", "triple triple\n");
    refresh_search_files(*app, s, std::vector<fs::path>{proj_ / "d.png"}, counted());
    EXPECT_TRUE(read_.empty());
    // A file gains its first hit, between the others.
    put("b.rkt", "(none)\n(triple 2)\n");
    put("c.txt", "changed, not named\n");
    refresh_search_files(*app, s, std::vector<fs::path>{proj_ / "b.rkt"}, counted());
    EXPECT_EQ(read_, (std::vector<std::string>{"b.rkt"}));
    EXPECT_EQ(lines(s), (Lines{"a.rkt:1:(define (triple x)", "a.rkt:2:  (* 3 x)) ; triple", "b.rkt:1:(triple 2)",
                               "c.txt:0:triple"}));
    // Lines moved, one hit lost; c.txt, named now, loses its hit.
    put("a.rkt", "#lang racket\n;; one\n;; two\n(define (triple x)\n  (* 3 x))\n");
    refresh_search_files(*app, s, std::vector<fs::path>{proj_ / "a.rkt", proj_ / "c.txt"}, counted());
    EXPECT_EQ(lines(s), (Lines{"a.rkt:3:(define (triple x)", "b.rkt:1:(triple 2)"}));
    EXPECT_EQ(s.hits, fresh(*app, "triple"));
    // A file removed on disk loses its hits, the index not rescanned yet.
    fs::remove(proj_ / "a.rkt");
    refresh_search_files(*app, s, std::vector<fs::path>{proj_ / "a.rkt"}, counted());
    EXPECT_EQ(lines(s), (Lines{"b.rkt:1:(triple 2)"}));
    // An open document's hits come from its text, unsaved edits included.
    open_file(*app, proj_ / "b.rkt");
    test::type_at_end(*app->docs.documents[0], "(triple 4)");
    read_.clear();
    refresh_search_files(*app, s, std::vector<fs::path>{proj_ / "b.rkt"}, counted());
    EXPECT_TRUE(read_.empty());
    EXPECT_EQ(lines(s), (Lines{"b.rkt:1:(triple 2)", "b.rkt:2:(triple 4)"}));
}

// An empty list gains hits; a searched query under two characters keeps none.
TEST_F(FolderSearch, AnEmptyListGainsHitsUnlessTheQueryIsShort) {
    auto app = open_project({{"a.rkt", "(a)\n"}});
    ProjectSearchState& s = app->search;
    s.query = s.searched_query = "zebra";
    run_project_search(*app, s, s.query);
    ASSERT_TRUE(s.hits.empty());
    put("a.rkt", "(a)\n(define zebra2 3)\n");
    const std::vector<fs::path> a = {proj_ / "a.rkt"};
    refresh_search_files(*app, s, a, counted());
    EXPECT_EQ(lines(s), (Lines{"a.rkt:1:(define zebra2 3)"}));
    ProjectSearchState short_query;
    short_query.query = short_query.searched_query = "z";
    refresh_search_files(*app, short_query, a, counted());
    EXPECT_TRUE(short_query.hits.empty());
    EXPECT_EQ(read_.size(), 1u);
}

// At the cap, a file that loses hits makes room for the files after the last
// one listed; one that only adds hits leaves the later files unread.
TEST_F(FolderSearch, AtTheCapTheFilesPastTheListAreSearchedWhileThereIsRoom) {
    const auto hits = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "hit " + std::to_string(i) + "\n";
        return text;
    };
    auto app = open_project({{"a.txt", hits(1999)}, {"b.txt", hits(5)}, {"c.txt", hits(1)}});
    ProjectSearchState& s = app->search;
    s.query = s.searched_query = "hit";
    run_project_search(*app, s, s.query);
    ASSERT_EQ(s.hits.size(), kMaxSearchHits);
    put("a.txt", hits(1990));
    refresh_search_files(*app, s, std::vector<fs::path>{proj_ / "a.txt"}, counted());
    EXPECT_EQ(s.hits.size(), 1996u);
    EXPECT_EQ(s.hits, fresh(*app, "hit"));
    put("a.txt", hits(2100));
    read_.clear();
    refresh_search_files(*app, s, std::vector<fs::path>{proj_ / "a.txt"}, counted());
    EXPECT_EQ(s.hits, fresh(*app, "hit"));
    EXPECT_EQ(read_, (std::vector<std::string>{"a.txt"}));
}

// What no file watch reports is followed as the panel is drawn: open
// documents edited, opened and closed, and files the index gained or lost.
TEST_F(FolderSearch, OpenDocumentsAndTheIndexAreFollowed) {
    auto app = open_project({{"one.rkt", "#lang racket\n(define zebra 1)\n"}, {"two.rkt", "(two)\n"}});
    ProjectSearchState& s = app->search;
    open_file(*app, proj_ / "one.rkt");
    Document& one = *app->docs.documents[0];
    s.query = s.searched_query = "zebra";
    run_project_search(*app, s, s.query);
    ASSERT_EQ(lines(s), (Lines{"one.rkt:1:(define zebra 1)"}));
    // Nothing changed: nothing is read.
    follow_search_sources(*app, s, counted());
    EXPECT_TRUE(read_.empty());
    // Two lines typed above the hit: it moves with its text.
    type_over(one, 13, 13, ";; new line one\n;; new line two\n");
    follow_search_sources(*app, s, counted());
    EXPECT_EQ(lines(s), (Lines{"one.rkt:3:(define zebra 1)"}));
    EXPECT_TRUE(read_.empty()) << "the open document is searched from its text";
    open_search_hit(*app, s.hits[0]);
    EXPECT_EQ(one.definitions.buffer.primary_selection().start().value, 13u + 32 + 8);
    // The line no longer holds the query.
    type_over(one, 13 + 32 + 8, 13 + 32 + 13, "horse");
    follow_search_sources(*app, s, counted());
    EXPECT_TRUE(s.hits.empty());
    // A file opened and edited to hold the query.
    open_file(*app, proj_ / "two.rkt");
    test::type_at_end(*app->docs.active(), "(zebra 2)");
    follow_search_sources(*app, s, counted());
    EXPECT_EQ(lines(s), (Lines{"two.rkt:1:(zebra 2)"}));
    // A file created on disk is searched once the index lists it.
    put("three.rkt", "zebra3\n");
    rescan(*app, 3);
    follow_search_sources(*app, s, counted());
    EXPECT_EQ(lines(s), (Lines{"three.rkt:0:zebra3", "two.rkt:1:(zebra 2)"}));
    // two.rkt removed on disk keeps its hits while its tab is open, loses them when it closes.
    fs::remove(proj_ / "two.rkt");
    rescan(*app, 2);
    follow_search_sources(*app, s, counted());
    EXPECT_EQ(lines(s), (Lines{"three.rkt:0:zebra3", "two.rkt:1:(zebra 2)"}));
    close_document(*app, app->docs.documents.back()->doc_id, true);
    follow_search_sources(*app, s, counted());
    EXPECT_EQ(lines(s), (Lines{"three.rkt:0:zebra3"}));
    EXPECT_EQ(s.hits, fresh(*app, "zebra"));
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
