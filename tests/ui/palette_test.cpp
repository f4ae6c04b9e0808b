// The palette without a window: the query syntax, the results of each mode
// and their ranking; then the body and the rows in headless frames.
#include "ui/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "projects/workspace.h"
#include "support/program_tables.h"
#include "settings/theme_catalog.h"
#include "support/ui_frames.h"
#include "support/utf32.h"
#include "settings/color.h"
#include "widgets/widgets.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::DrawnScene;
using test::packed;

// The prefix in the query can override the mode passed in, because the results come from the
// parsed query: Files with ":42" gives a Line item, not files.
std::vector<PaletteItem> results_for(PaletteMode mode, std::string query, const PaletteSources& src) {
    PaletteState state = PaletteState::open(mode, std::move(query));
    return palette_results(state, parse_palette_query(state), src);
}

// The sources with nothing but the command table set: no folder, file index, recents, outline or
// themes. A test adds the one source it is about, so what it finds can come from nowhere else.
PaletteSources commands_only() {
    PaletteSources src;
    src.commands = command_table();
    return src;
}

// ---------------------------------------------------------------------------
// Query syntax and Line results
// ---------------------------------------------------------------------------

TEST(PaletteQueryTest, PrefixesSwitchModeOnlyFromCommandsAndFiles) {
    // Each case gives the mode the palette was opened in, the raw query, then the mode and text
    // expected from the parser. A prefix counts only as the very first character: " :12" stays in
    // Files mode, and its text is merely trimmed to ":12". Theme and Line modes keep a leading "@"
    // or ">" as plain text.
    struct Case {
        PaletteMode opened;
        const char* query;
        PaletteMode mode;
        const char* text;
    } cases[] = {
        {PaletteMode::Files, ":42", PaletteMode::Line, "42"},
        {PaletteMode::Files, ">run", PaletteMode::Commands, "run"},
        {PaletteMode::Commands, ">run", PaletteMode::Commands, "run"},
        {PaletteMode::Commands, "@ foo ", PaletteMode::Symbol, "foo"},
        {PaletteMode::Theme, "@dark", PaletteMode::Theme, "@dark"},
        {PaletteMode::Line, ">3", PaletteMode::Line, ">3"},
        {PaletteMode::Files, " :12", PaletteMode::Files, ":12"},
        {PaletteMode::Files, "", PaletteMode::Files, ""},
    };
    for (const Case& c : cases) {
        const PaletteQuery q = parse_palette_query(PaletteState::open(c.opened, c.query));
        EXPECT_EQ(q.mode, c.mode) << c.query;
        EXPECT_EQ(q.text, c.text) << c.query;
    }
    // The placeholder is compared in full, spacing included, so any rewording of it has to be made
    // here too.
    EXPECT_EQ(palette_placeholder(PaletteMode::Files), "Search files by name  ( > commands   : line   @ definitions )");
}

TEST(PaletteQueryTest, LineResultsFromFilesMode) {
    const PaletteSources src = commands_only();
    // Gives the line of the single Line item, or nothing when there are no results or the item is
    // of another kind. Opening in Files mode means the ":" prefix is parsed on the way, as it
    // would be for a typed query.
    auto line_of = [&](const char* q) -> std::optional<std::uint64_t> {
        const auto r = results_for(PaletteMode::Files, q, src);
        if (r.empty()) return std::nullopt;
        EXPECT_EQ(r.size(), 1u);
        const auto* l = std::get_if<PaletteItem::Line>(&r[0].value);
        return l ? std::optional(l->line) : std::nullopt;
    };
    // People type lines counted from one and the item holds them counted from zero, so 42 becomes
    // 41. One leading plus and surrounding spaces are accepted.
    EXPECT_EQ(line_of(":42"), 41u);
    EXPECT_EQ(line_of(":+12"), 11u);
    EXPECT_EQ(line_of(": 7 "), 6u);
    // The largest 64-bit value still parses and is stored less one. The next number up, in the
    // list below, no longer fits and must give no result rather than wrap round to a small line.
    EXPECT_EQ(line_of(":18446744073709551615"), 18446744073709551614u);
    // Zero is refused because it has no line before the first to map to. The others check that the
    // whole text has to be one number: a sign too many, trailing letters or a second number void
    // it all instead of using the leading digits.
    for (const char* none : {":0", ":-3", ":abc", ":12a", ":", ":18446744073709551616", ":++1", ":1 2"})
        EXPECT_EQ(line_of(none), std::nullopt) << none;
}

// ---------------------------------------------------------------------------
// Results and ranking
// ---------------------------------------------------------------------------

TEST(PaletteResultsTest, EmptyCommandsQueryListsTheTableInOrder) {
    const auto r = results_for(PaletteMode::Commands, "", commands_only());
    // The count is fixed, so a command added to or removed from the listing needs a new number
    // here.
    ASSERT_EQ(r.size(), 73u);
    // With no query there is nothing to rank by, so result i has to be table row i.
    for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(std::get<PaletteItem::Command>(r[i].value).row, i);
}

TEST(PaletteResultsTest, EveryWordMustMatchAndTheBestComesFirst) {
    const auto table = command_table();
    const auto r = results_for(PaletteMode::Commands, "racket run", commands_only());
    ASSERT_FALSE(r.empty());
    // A Command item holds only its row, an index into the command table, so the menu and label
    // are looked up there.
    const CommandSpec& first = table[std::get<PaletteItem::Command>(r[0].value).row];
    EXPECT_EQ(first.menu, "Racket");
    EXPECT_EQ(first.label, "Run");
    for (const PaletteItem& item : r) {
        const CommandSpec& c = table[std::get<PaletteItem::Command>(item.value).row];
        // The text is rebuilt as "Menu: Label", for example "Racket: Run", so that a word of the
        // query may match in either part.
        const std::string text = std::string(c.menu) + ": " + std::string(c.label);
        // Each word matches on its own.
        for (const char* word : {"racket", "run"}) {
            PaletteSources one = commands_only();
            PaletteState s = PaletteState::open(PaletteMode::Commands);
            // A ranking over one candidate serves as a plain match test: the callback ignores its
            // index, and a size of 1 means the word matched this text.
            auto m = rank_candidates(s, word, 1, [&](std::size_t) { return std::string_view(text); });
            EXPECT_EQ(m.size(), 1u) << text << " / " << word;
        }
    }
}

// A command named exactly what was typed comes first, in either case, with
// or without its menu, though another scores higher ("show files" scores
// "Show in File Manager" above "Show Files").
TEST(PaletteResultsTest, AnExactNameComesFirst) {
    const auto table = command_table();
    // The cases pull both ways: "show files" must beat the longer label that outscores it, while
    // "show in file manager" typed in full must still find its own command.
    const struct {
        const char* query;
        const char* label;
    } cases[] = {
        {"show files", "Show Files"},
        {"Show Files", "Show Files"},
        {"view: show files", "Show Files"},
        {"show in file manager", "Show in File Manager"},
        {"run", "Run"},
    };
    for (const auto& c : cases) {
        const auto r = results_for(PaletteMode::Commands, c.query, commands_only());
        ASSERT_FALSE(r.empty()) << c.query;
        EXPECT_EQ(table[std::get<PaletteItem::Command>(r[0].value).row].label, c.label) << c.query;
    }
}

TEST(PaletteResultsTest, EqualScoresKeepCandidateOrderOnBothSidesOfTheSortThreshold) {
    // An unstable sort can keep ties in order for a short list by luck and lose them in a longer
    // one, so several lengths are tried, 20 and 21 among them.
    for (std::size_t n : {5u, 20u, 21u, 60u}) {
        std::vector<std::string> texts;
        // Every third text cannot match "main", which leaves gaps in the matching indices (1, 2,
        // 4, 5 and so on). The matching texts are identical, so their scores must tie and only the
        // candidate order can separate them.
        for (std::size_t i = 0; i < n; ++i) texts.push_back(i % 3 == 0 ? "zz/other" : "src/main.rkt");
        PaletteState s = PaletteState::open(PaletteMode::Commands);
        // The callback hands out views into texts, so the vector must not change while the ranking
        // runs.
        const auto m = rank_candidates(s, "main", n, [&](std::size_t i) { return std::string_view(texts[i]); });
        ASSERT_FALSE(m.empty());
        for (std::size_t i = 1; i < m.size(); ++i) {
            EXPECT_EQ(m[i].score, m[0].score);
            EXPECT_LT(m[i - 1].index, m[i].index) << n;
        }
    }
    // Mixed scores: highest first, ties in candidate order.
    std::vector<std::string> texts = {"domain/x.rkt", "src/main.rkt", "domain/x.rkt", "a/main.rkt"};
    PaletteState s = PaletteState::open(PaletteMode::Commands);
    const auto m = rank_candidates(s, "main", texts.size(), [&](std::size_t i) { return std::string_view(texts[i]); });
    ASSERT_EQ(m.size(), 4u);
    // Both "domain/x.rkt" texts, at 0 and 2, have "main" in the middle of a word and rank below
    // the two files called main.rkt. They tie with each other, so 0 comes before 2. The order of
    // the first two results is left unchecked.
    EXPECT_EQ(m[2].index, 0u);
    EXPECT_EQ(m[3].index, 2u);
}

// Keeping only the rows shown gives exactly the head of the full ranking:
// the same candidates, scores, order (ties in candidate order) and positions.
TEST(PaletteResultsTest, ALimitedRankingIsTheHeadOfTheFullOne) {
    std::vector<std::string> texts;
    const char* shapes[] = {"src/main.rkt", "lib/domain/x.rkt", "m/a/i/n.rkt", "main.rkt", "tests/main-test.rkt",
                            "zz/other.txt", "a/main.rkt"};
    // Stepping by 5 modulo 7 visits all seven shapes, in the order 0, 5, 3, 1, 6, 4, 2. Together
    // with the suffix 0 to 3 that makes 28 different texts, so among 200 each one occurs at least
    // seven times and a cut is likely to fall inside a run of ties.
    for (std::size_t i = 0; i < 200; ++i) texts.push_back(std::string(shapes[(i * 5) % 7]) + std::to_string(i % 4));
    auto text = [&](std::size_t i) { return std::string_view(texts[i]); };
    for (const char* query : {"main", "m a", "rkt"}) {
        PaletteState s = PaletteState::open(PaletteMode::Files);
        const auto full = rank_candidates(s, query, texts.size(), text);
        // More than 10 matches are needed for the limits below to mean something: 7 then really
        // cuts the list, and the size less one cannot wrap below zero.
        ASSERT_GT(full.size(), 10u) << query;
        // The limits cover both ends: nothing kept, one row, a cut in the middle, one row short of
        // everything, exactly everything, and more than there is, which must simply return the
        // full list.
        for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{7}, full.size() - 1, full.size(),
                                  full.size() + 5}) {
            const auto head = rank_candidates(s, query, texts.size(), text, limit);
            ASSERT_EQ(head.size(), std::min(limit, full.size())) << query << " limit " << limit;
            for (std::size_t i = 0; i < head.size(); ++i) {
                // Texts repeat, so the index is compared and not the text: a ranking that picked
                // another copy of an equal text would otherwise go unnoticed.
                EXPECT_EQ(head[i].index, full[i].index) << query << " limit " << limit << " row " << i;
                EXPECT_EQ(head[i].score, full[i].score);
                EXPECT_EQ(head[i].positions, full[i].positions);
            }
        }
    }
}

// Generated relative paths with upper case, diacritics and near misses of
// the queries below.
std::vector<fs::path> mixed_index(std::size_t n) {
    // Words that differ only in case or in a diacritic, one with a space and one with a line break
    // inside, so that the generated paths hold the awkward input for matching and for packing.
    const char* words[] = {"src", "Main", "mail", "domain", "util", "Util", "caf\u00e9", "cafe", "lib", "a b",
                           "test", "ma", "x", "main", "MAIN", "mAin", "utils", "pict", "\u00fcber", "Scrbl", "m\r\nx"};
    std::vector<fs::path> out;
    // A fixed seed gives the same paths on every run, so a failure can be repeated.
    std::uint32_t r = 12345;
    // The multiplication wraps at 32 bits, which is well defined for unsigned values. The upper
    // bits are used because the low bits of such a generator repeat after few steps. The 21 is the
    // number of words above: a larger value would read past the array, a smaller one would leave
    // words unused.
    auto next = [&] { return r = r * 1103515245u + 12345u, (r >> 16) % 21; };
    for (std::size_t i = 0; i < n; ++i) {
        std::string p;
        // The depth is drawn once, in the loop's initialiser, and gives one to four folders.
        // Drawing it in the condition would change the bound at each step.
        for (std::uint32_t d = 0, depth = 1 + next() % 4; d < depth; ++d) p += std::string(words[next()]) + "/";
        p += std::string(words[next()]) + std::to_string(i % 7) + ".rkt";
        out.emplace_back(p);
    }
    return out;
}

// Reduces the items to path and matched positions, which can be compared as a whole with ==. An
// item that is not a File makes std::get throw, which fails the test.
std::vector<std::pair<fs::path, std::vector<std::uint32_t>>> file_rows(const std::vector<PaletteItem>& items) {
    std::vector<std::pair<fs::path, std::vector<std::uint32_t>>> out;
    for (const PaletteItem& item : items) {
        const auto& f = std::get<PaletteItem::File>(item.value);
        out.emplace_back(f.path, f.positions);
    }
    return out;
}

// Each key of a query typed, deleted or changed searches only the last
// key's hits when it narrows that query; the rows must be those of a fresh
// search every time.
TEST(PaletteResultsTest, EachKeyGivesTheRowsOfAFreshSearch) {
    const std::vector<fs::path> index = mixed_index(3000);
    // Each sequence is the query after successive keys. Together they cover typing and deleting, a
    // change of case, swapped words, doubled and trailing spaces, letters with diacritics, and a
    // carriage return. Steps that do not narrow the query, such as "a b" to "b a", matter as much
    // as those that do, since old hits may lack files the new query matches.
    const std::vector<std::vector<const char*>> sequences = {
        {"m", "ma", "mai", "main", "mai", "ma", "m"},
        {"u", "ut", "util", "util ", "util m", "util ma", "util main"},
        {"m", "mA", "mAi", "MAi", "ma"},
        {"c", "ca", "caf", "caf\u00e9", "cafe", "caf"},
        {"a", "a ", "a b", "b a", "x", "p"},
        {"src", "src  m", "src ma", "src mai"},
        {"s", "sc", "scr", "scrb", "scrbl", "scrbl ", "scrbl p", "scrbl pi", "scrbl pict"},
        {"\u00fc", "\u00fcb", "u", "U", "Ub"},
        {"m", "m\r", "mx"},
    };
    // Typed over the index packed as the scan publishes it; the fresh
    // searches pack it themselves, or rank the texts without packing.
    const FuzzyTexts texts = index_texts(index);
    PaletteSources src = commands_only();
    src.root = "/proj";
    src.file_index = index;
    for (const auto& sequence : sequences) {
        // The hits recorded by the last key. Each sequence starts without any, so its first query
        // gets a null pointer and has to search the whole index.
        PaletteFileHits previous;
        bool have_previous = false;
        for (const char* query : sequence) {
            // A new record for each key, so that this search writes its hits apart from the
            // previous ones it may be reading.
            PaletteFileHits hits;
            src.previous_hits = have_previous ? &previous : nullptr;
            src.hits = &hits;
            src.file_texts = &texts;
            PaletteState typed = PaletteState::open(PaletteMode::Files, query);
            const auto rows = file_rows(palette_results(typed, parse_palette_query(typed), src));
            // The same sources serve the fresh search, so all three pointers are cleared first.
            // Left set, it would start from the same earlier hits and could repeat the very
            // mistake this test looks for.
            src.previous_hits = nullptr;
            src.hits = nullptr;
            src.file_texts = nullptr;
            PaletteState fresh = PaletteState::open(PaletteMode::Files, query);
            EXPECT_EQ(rows, file_rows(palette_results(fresh, parse_palette_query(fresh), src)))
                << sequence.front() << " ... " << query;
            auto text = [&](std::size_t i) { return std::string_view(index[i].native()); };
            // A third way to the same rows, straight through the ranking with no palette sources
            // involved. It would show an error shared by the two searches above. The cap has to be
            // the palette's own for the row counts to agree.
            const auto every =
                rank_candidates(fresh, parse_palette_query(fresh).text, index.size(), text, kPaletteMaxFiles);
            ASSERT_EQ(rows.size(), every.size()) << query;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // The index holds paths relative to the folder while a row carries the path joined
                // to the root. The positions still count from the start of the relative text.
                EXPECT_EQ(rows[i].first, fs::path("/proj") / index[every[i].index]) << query << " row " << i;
                EXPECT_EQ(rows[i].second, every[i].positions) << query << " row " << i;
            }
            // Two empty lists would compare equal and prove nothing, so every query must find
            // something.
            EXPECT_FALSE(rows.empty()) << query;
            // The hits go out of scope at the end of this step, so they are moved into the
            // variable that outlives it, ready for the next key.
            previous = std::move(hits);
            have_previous = true;
        }
    }
}

// A long list is ranked in shares on several threads; the rows are those of
// ranking short pieces of it one after the other.
TEST(PaletteResultsTest, ALongListRankedInSharesGivesTheSameRows) {
    const std::vector<fs::path> index = mixed_index(40000);
    auto text = [&](std::size_t i) { return std::string_view(index[i].native()); };
    // No generated path contains a "z", so "zzz" covers the case in which no share finds anything.
    for (const char* query : {"m", "util m", "Ui", "zzz", "scrbl pict", "\u00fcb"}) {
        PaletteState s = PaletteState::open(PaletteMode::Files);
        std::vector<PaletteMatch> expected;
        constexpr std::size_t piece = 5000;  // short enough for one thread
        for (std::size_t from = 0; from < index.size(); from += piece) {
            const std::size_t n = std::min(piece, index.size() - from);
            // A piece numbers its candidates from zero. The callback adds the piece's start to
            // read the right text, and the same start is added to each result: candidate 3 of the
            // second piece is 5003 in the whole list.
            for (PaletteMatch& m : rank_candidates(s, query, n, [&](std::size_t i) { return text(from + i); })) {
                m.index += static_cast<std::uint32_t>(from);
                expected.push_back(std::move(m));
            }
        }
        // The pieces are sorted only within themselves, so the joined list is sorted again.
        // Indices are unique, which makes this a total order and leaves nothing to the instability
        // of std::sort.
        std::sort(expected.begin(), expected.end(), [](const PaletteMatch& a, const PaletteMatch& b) {
            return a.score != b.score ? a.score > b.score : a.index < b.index;
        });
        std::vector<std::uint32_t> kept;
        const FuzzyTexts texts = index_texts(index);
        // Both forms of input, the callback and the packed texts, are run with 80 rows and without
        // a limit. In this loop "packed" is the flag and hides the colour helper of that name.
        for (auto [limit, packed] : {std::pair{std::size_t{80}, false}, std::pair{SIZE_MAX, false},
                                     std::pair{std::size_t{80}, true}, std::pair{SIZE_MAX, true}}) {
            // The limit applies to the rows returned but not to the kept candidates: with 80 rows
            // asked for, the check below still looks for every match of the full list in kept.
            // That is what lets a later, narrower query search only those.
            const auto got = packed ? rank_candidates(s, query, texts, limit, nullptr, &kept)
                                    : rank_candidates(s, query, index.size(), text, limit, nullptr, &kept);
            ASSERT_EQ(got.size(), std::min(limit, expected.size())) << query;
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].index, expected[i].index) << query << " row " << i;
                EXPECT_EQ(got[i].score, expected[i].score);
                EXPECT_EQ(got[i].positions, expected[i].positions);
            }
            // The kept candidates are ascending and hold every match.
            EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
            for (const PaletteMatch& m : expected)
                ASSERT_TRUE(std::binary_search(kept.begin(), kept.end(), m.index)) << query;
        }
    }
}

TEST(PaletteResultsTest, FilesWithAFolderAreCappedAndEmptyQueriesListRecents) {
    std::vector<fs::path> index, recent;
    // All 300 files match "main", far more than are shown, so the result size below is the cap and
    // not the number of matches.
    for (int i = 0; i < 300; ++i) index.push_back("src/mod" + std::to_string(i) + "/main.rkt");
    for (int i = 0; i < 20; ++i) recent.push_back("/r/f" + std::to_string(i) + ".rkt");
    PaletteSources src = commands_only();
    src.root = "/proj";
    src.file_index = index;
    src.recent_files = recent;
    const auto found = results_for(PaletteMode::Files, "main", src);
    EXPECT_EQ(found.size(), 80u);
    const auto& f = std::get<PaletteItem::File>(found[0].value);
    EXPECT_EQ(f.path, fs::path("/proj/src/mod0/main.rkt"));
    // One position for each letter of "main".
    EXPECT_EQ(f.positions.size(), 4u);
    // Recents are listed for an empty query whether or not a folder is open: the first 12 of the
    // 20, in the order given and with no characters marked.
    for (bool folder : {true, false}) {
        if (!folder) src.root.reset();
        const auto empty = results_for(PaletteMode::Files, "", src);
        ASSERT_EQ(empty.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(std::get<PaletteItem::File>(empty[i].value).path, recent[i]);
            EXPECT_TRUE(std::get<PaletteItem::File>(empty[i].value).positions.empty());
        }
    }
}

TEST(PaletteResultsTest, WithoutAFolderTheRecentsAreSearchedAsShown) {
    const std::vector<fs::path> recent = {"/home/u/proj/hello.rkt", "/opt/hello.rkt", "/home/u/other.rkt"};
    PaletteSources src = commands_only();
    src.recent_files = recent;
    src.home = fs::path("/home/u");
    // "~" is in the shown text only.
    const auto r = results_for(PaletteMode::Files, "~hello", src);
    // Only the first path can match. The second lies outside the home folder and is shown without
    // "~", and the third is shown with "~" but has no "hello" in it.
    ASSERT_EQ(r.size(), 1u);
    const auto& f = std::get<PaletteItem::File>(r[0].value);
    EXPECT_EQ(f.path, recent[0]);
    const std::u32string shown = U"~/proj/hello.rkt";
    // One position for "~" and five for "hello". They count characters of the shown text, so
    // "hello" starts at 7, after "~/proj/", and not at its place in the full path.
    ASSERT_EQ(f.positions.size(), 6u);
    EXPECT_EQ(f.positions[0], 0u);
    EXPECT_EQ(shown.substr(f.positions[1], 5), U"hello");
    // The row shows the same text, so the positions point at its characters.
    const FileLabel label = file_label(recent[0], std::nullopt, src.home);
    EXPECT_EQ(label.chars, shown);
}

TEST(PaletteResultsTest, SymbolsAndThemes) {
    std::vector<editor::OutlineItem> outline(3);
    outline[0].name = "helper";
    outline[0].start = 10;
    outline[1].name = "main-loop";
    outline[1].start = 40;
    outline[1].kind = editor::kOutlineFunction;
    outline[2].name = "other";
    PaletteSources src = commands_only();
    src.outline = outline;
    EXPECT_EQ(results_for(PaletteMode::Symbol, "", src).size(), 3u);
    // Opened in Files mode, the "@" leads to the outline. The name, start and kind are then
    // checked against the entry, since they are carried over into the result.
    const auto r = results_for(PaletteMode::Files, "@main", src);
    ASSERT_EQ(r.size(), 1u);
    const auto& s = std::get<PaletteItem::Symbol>(r[0].value);
    EXPECT_EQ(s.name, "main-loop");
    EXPECT_EQ(s.position, 40u);
    EXPECT_EQ(s.kind, editor::kOutlineFunction);
    // Without an outline the symbol list is just empty.
    EXPECT_TRUE(results_for(PaletteMode::Symbol, "", commands_only()).empty());

    const std::vector<ThemeEntry> themes = load_theme_catalog();
    src.themes = themes;
    const auto all = results_for(PaletteMode::Theme, "", src);
    ASSERT_EQ(all.size(), themes.size());
    // An empty query keeps the catalogue's order, so its first theme is also the first row.
    EXPECT_EQ(std::get<PaletteItem::Theme>(all[0].value).name, themes[0].theme.name);
    EXPECT_EQ(std::get<PaletteItem::Theme>(all[0].value).source, "Built-in");
    const auto light = results_for(PaletteMode::Theme, "One Light", src);
    // Other themes may match the words too, so only the first row is checked.
    ASSERT_FALSE(light.empty());
    EXPECT_EQ(std::get<PaletteItem::Theme>(light[0].value).name, "One Light");
}

TEST(PaletteResultsTest, SelectionClampAndVisibleWindow) {
    // A selection past the end falls back to the last row. With no rows it becomes 0, which is
    // then not a valid index, so a caller must still check for an empty list.
    EXPECT_EQ(clamp_selection(7, 3), 2u);
    EXPECT_EQ(clamp_selection(7, 0), 0u);
    EXPECT_EQ(clamp_selection(1, 3), 1u);
    // Twelve rows are visible, and the window moves just far enough to put the selection on its
    // bottom row: selection 12 starts at 12 - 11 = 1, and 40 starts at 29. Up to selection 11 the
    // window stays at the top.
    EXPECT_EQ(palette_first_visible(12, 13), 1u);
    EXPECT_EQ(palette_first_visible(11, 13), 0u);
    EXPECT_EQ(palette_first_visible(0, 13), 0u);
    EXPECT_EQ(palette_first_visible(5, 5), 0u);
    EXPECT_EQ(palette_first_visible(40, 50), 29u);
}

// ---------------------------------------------------------------------------
// Body
// ---------------------------------------------------------------------------

const char* const kNames[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
                              "hotel", "india", "juliett", "kilo", "lima", "mike"};

// Draws the palette body in headless frames. The closure from draw() and the test share state,
// items and out: a test sets state, runs a frame with some input, then reads state and out. There
// are 13 items because 12 rows are visible, so one is always out of view.
class PaletteBody : public ::testing::Test {
protected:
    PaletteBody() : theme(theme_by_name({}, kDefaultThemeName)) {
        // Font styles and sizes for the body and its rows, among them the pairs the label tests
        // expect: 14 for a file's name and 12.5 for its folder, each in regular and semibold.
        ui.imgui.bake({{"medium", 12.5f}, {"icons", 18}, {gui::kProportional, 12.5f}, {gui::kProportional, 13.5f},
                       {"semibold", 14}, {"semibold", 12.5f}, {gui::kMonospace, 14}});
        ui.frame([] {});
        for (std::size_t i = 0; i < 13; ++i) items.push_back({PaletteItem::Theme{kNames[i], "User"}});
    }

    // The closure holds the fixture by pointer and the count by value. Changes to state take
    // effect on the next frame with the same closure, but another number of rows needs a new call.
    // The count may not exceed the 13 items, since it is taken as a prefix of them.
    std::function<void()> draw(std::size_t count) {
        return [this, count] {
            const PaletteRowContext rows{theme, {}, command_table(), std::nullopt, std::nullopt, nullptr};
            // The fixed origin gives the pointer test known row positions to aim at.
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            out = show_palette(ui.ctx.input(), 500, state.mode, state, std::span(items).first(count), rows,
                               rgb(10, 20, 30), rgb(40, 50, 60));
        };
    }

    test::UiFrames ui{ImVec2(800, 700)};
    Theme theme;
    PaletteState state = PaletteState::open(PaletteMode::Theme);
    std::vector<PaletteItem> items;
    // Overwritten whenever the body is drawn, so a test has to read it before running another
    // frame.
    PaletteBodyOutput out;
};

TEST_F(PaletteBody, ArrowsWrapAndCountOncePerFrame) {
    const auto d = draw(13);
    // Starting on the last row, down must wrap to the first, and up from there must wrap back to
    // the last.
    state.selected = 12;
    ui.key(gui::Key::ArrowDown, d);
    EXPECT_EQ(state.selected, 0u);
    ui.key(gui::Key::ArrowUp, d);
    EXPECT_EQ(state.selected, 12u);
    state.selected = 3;
    // Two presses of the same arrow arrive in one frame and still move the selection by one row,
    // from 3 to 4.
    ui.frame(d, {gui::key_event(gui::Key::ArrowDown, true), gui::key_event(gui::Key::ArrowDown, true, {}, true)});
    EXPECT_EQ(state.selected, 4u);
    // Read, not consumed.
    EXPECT_FALSE(ui.ctx.input().events[0].consumed);
}

TEST_F(PaletteBody, TheVisibleWindowFollowsTheSelection) {
    const auto d = draw(13);
    state.selected = 12;
    DrawnScene s = ui.frame(d);
    EXPECT_FALSE(s.has_text(U"alpha"));
    // The names are plain ASCII, so copying them byte by byte into 32-bit characters gives the
    // right text. Rows 1 to 12 must all be drawn, which leaves only "alpha" out.
    for (std::size_t i = 1; i < 13; ++i) EXPECT_TRUE(s.has_text(std::u32string(kNames[i], kNames[i] + std::strlen(kNames[i])))) << i;
    state.selected = 0;
    s = ui.frame(d);
    EXPECT_TRUE(s.has_text(U"alpha"));
    // Back at the top the window covers rows 0 to 11, so now the last name is the one left out.
    EXPECT_FALSE(s.has_text(U"mike"));
}

TEST_F(PaletteBody, EditingTheQueryResetsTheSelection) {
    const auto d = draw(13);
    ui.frame(d);  // the input takes the keyboard
    EXPECT_FALSE(state.focus_input);
    ui.frame(d);
    // Set away from the top, as otherwise the reset to 0 could not be told from no change at all.
    state.selected = 5;
    // The character goes straight into the toolkit's input queue, where the text field picks it up
    // in the next frame.
    ImGui::GetIO().AddInputCharacter('x');
    ui.frame(d);
    EXPECT_EQ(state.query, "x");
    EXPECT_EQ(state.selected, 0u);
}

TEST_F(PaletteBody, OnlyAMovingPointerTakesTheSelection) {
    const auto d = draw(13);
    state.selected = 0;
    // Row 3 (index 2): the rows start below the 30-point input and a 6-point space.
    ui.frame(d);
    const float row_y = 20 + 30 + 6 + 2 * kPaletteRowHeight + kPaletteRowHeight / 2;
    ui.move_to(ImVec2(200, row_y), d);
    EXPECT_EQ(state.selected, 2u);
    ui.key(gui::Key::ArrowDown, d);  // the pointer rests over row 3
    // Index 2 is under the pointer and the key moves on to 3. The frame after it has no pointer
    // movement, so the selection must stay at 3 and not jump back to the row the pointer rests on.
    EXPECT_EQ(state.selected, 3u);
    ui.frame(d);
    EXPECT_EQ(state.selected, 3u);
    // A click chooses the row under the pointer.
    ui.press(test::Button::Primary, d);
    ui.release(test::Button::Primary, d);
    ASSERT_TRUE(out.chosen);
    // The pointer is over index 2 while the selection was at 3 before the press, so this tells a
    // choice by pointer from a choice by selection.
    EXPECT_EQ(*out.chosen, 2u);
}

// Enter on no result leaves the field its keys (the window's path is the
// script enter_on_no_match.json).
TEST_F(PaletteBody, EnterChoosesTheSelectionAndNothingWithoutResults) {
    auto d = draw(13);
    state.selected = 4;
    ui.key(gui::Key::Enter, d);
    ASSERT_TRUE(out.chosen);
    EXPECT_EQ(*out.chosen, 4u);
    // With a result to choose, the key is only read and stays unconsumed for others, in contrast
    // to the empty list below.
    EXPECT_FALSE(ui.ctx.input().events[0].consumed);
    // The earlier closure has its 13 rows fixed, so an empty list needs a new one.
    d = draw(0);
    ui.key(gui::Key::Enter, d);
    EXPECT_FALSE(out.chosen);
    EXPECT_TRUE(ui.last.has_text(U"No matches"));
    // Taken from the toolkit, whose field would end its edit on it.
    EXPECT_TRUE(ui.ctx.input().events[0].consumed);
    // Escape has to close the palette even when there is nothing to choose.
    ui.key(gui::Key::Escape, d);
    EXPECT_TRUE(out.closed);
}

TEST_F(PaletteBody, EmptyTexts) {
    const auto d = draw(0);
    state.focus_input = false;  // an active field would keep its own copy of the query
    // The body is given its mode from state, so setting it here is enough to switch which empty
    // text is drawn.
    state.mode = PaletteMode::Line;
    EXPECT_TRUE(ui.frame(d).has_text(U"Type a line number"));
    state.mode = PaletteMode::Files;
    // The row context has no folder, and with a query typed the text points that out. Once the
    // query is cleared, the same mode falls back to the plain "No matches".
    state.query = "zzz";
    const DrawnScene s = ui.frame(d);
    EXPECT_TRUE(s.has_text(U"No recent file matches. Open a folder to search all its files.")) << test::utf8(s.all_text());
    state.query.clear();
    EXPECT_TRUE(ui.frame(d).has_text(U"No matches"));
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

// Every character 10 points wide.
float fake_width(const gui::LayoutJob& job) { return 10.0f * static_cast<float>(job.text.size()); }

TEST_F(PaletteBody, FileLabelsAndTheirFolderPart) {
    const FileLabel root_file = file_label("/p/main.rkt", fs::path("/p"), std::nullopt);
    EXPECT_EQ(root_file.chars, U"main.rkt");
    EXPECT_EQ(root_file.folder_end, 0u);
    const gui::LayoutJob plain = palette_match_label(root_file, {}, theme.text, theme, 0);
    EXPECT_EQ(plain.text, U"main.rkt");
    // The label is far wider than the 10 points offered, but a file directly in the root has no
    // folder part to shorten, so nothing is dropped.
    EXPECT_EQ(palette_label_drop(root_file, {}, theme.text, theme, 10, fake_width), 0u);

    const FileLabel deep = file_label("/p/aa/bb/cc/dd/x.rkt", fs::path("/p"), std::nullopt);
    EXPECT_EQ(deep.chars, U"aa/bb/cc/dd/x.rkt");
    // In "aa/bb/cc/dd/x.rkt" the folder is the first 11 characters, the slash is at 11 and the
    // name starts at 12. The slash belongs to neither part, and the label puts two spaces between
    // name and folder instead.
    EXPECT_EQ(deep.name_start, 12u);
    EXPECT_EQ(deep.folder_end, 11u);
    EXPECT_EQ(palette_match_label(deep, {}, theme.text, theme, 0).text, U"x.rkt  aa/bb/cc/dd");
    // 5 + 2 + 1 ("…") + the kept folder characters must fit 13 characters.
    const std::uint32_t drop = palette_label_drop(deep, {}, theme.text, theme, 130, fake_width);
    // The 130 points hold 13 characters. The name, gap and ellipsis take 8, so 5 of the 11 folder
    // characters stay and 6 go from the front, leaving "cc/dd", the end nearest the file.
    EXPECT_EQ(drop, 6u);
    EXPECT_EQ(palette_match_label(deep, {}, theme.text, theme, drop).text, U"x.rkt  \u2026cc/dd");
    // Even the name alone does not fit: the whole folder goes.
    const std::uint32_t all = palette_label_drop(deep, {}, theme.text, theme, 40, fake_width);
    // Only 4 characters fit and the name needs 5. The drop stops at the folder's length, so the
    // name is never cut by it and the ellipsis remains as a sign of the folder.
    EXPECT_EQ(all, 11u);
    EXPECT_EQ(palette_match_label(deep, {}, theme.text, theme, all).text, U"x.rkt  \u2026");
}

TEST_F(PaletteBody, MatchedCharactersAreSemiboldInTheAccent) {
    const FileLabel label = file_label("/p/src/main.rkt", fs::path("/p"), std::nullopt);
    const std::vector<std::uint32_t> positions = {0, 4};  // "s" of the folder, "m" of the name
    const gui::LayoutJob job = palette_match_label(label, positions, theme.text, theme, 0);
    ASSERT_EQ(job.text, U"main.rkt  src");
    // Finds the section that covers a character, with the end exclusive. A character no section
    // covers gets a default format, which then fails the comparisons.
    auto format_at = [&](std::uint32_t ch) {
        for (const gui::LayoutSection& s : job.sections)
            if (s.start <= ch && ch < s.end) return s.format;
        return gui::TextFormat{};
    };
    EXPECT_EQ(format_at(0).font, (gui::FontId{"semibold", 14}));
    EXPECT_EQ(format_at(0).color, accent_color(theme));
    EXPECT_EQ(format_at(1).font, (gui::FontId{std::string(gui::kProportional), 14}));
    EXPECT_EQ(format_at(1).color, theme.text);
    // Positions refer to "src/main.rkt" but the label puts the name first, so they have to be
    // moved along: the "m" at 4 is drawn at 0, and the "s" at 0 is drawn at 10, after eight
    // characters of name and two spaces.
    EXPECT_EQ(format_at(10).font, (gui::FontId{"semibold", 12.5f}));  // the folder's "s"
    EXPECT_EQ(format_at(10).color, accent_color(theme));
    EXPECT_EQ(format_at(11).font, (gui::FontId{std::string(gui::kProportional), 12.5f}));
    EXPECT_EQ(format_at(11).color, theme.text_placeholder);
}

TEST_F(PaletteBody, CommandRowsDimUnselectedLabelsButNotTheirMenuOrShortcut) {
    const auto table = command_table();
    // The row is looked up by command name, so reordering the table does not disturb this test.
    std::size_t row = 0;
    while (table[row].name != "Palette") ++row;
    const PaletteItem item{PaletteItem::Command{row}};
    for (bool selected : {true, false}) {
        const DrawnScene s = ui.frame([&] {
            const PaletteRowContext rows{theme, {}, table, std::nullopt, std::nullopt, nullptr};
            paint_palette_row(rows, ImVec2(100, 100), ImVec2(600, 134), item, selected);
        });
        const auto label = s.texts_with(U"Command Palette");
        ASSERT_EQ(label.size(), 1u);
        // Only the label depends on the selection: unselected, it is mixed 0.3 of the way towards
        // the muted colour. The menu and shortcut colours below are the same in both rounds.
        EXPECT_EQ(label[0].colour, packed(selected ? theme.text : mix_colors(theme.text, theme.text_muted, 0.3f)));
        const auto menu = s.texts_with(U"Go");
        ASSERT_FALSE(menu.empty());
        EXPECT_EQ(menu[0].colour, packed(theme.text_placeholder));
        const auto shortcut = s.texts_with(U"Ctrl+Shift+P");
        ASSERT_EQ(shortcut.size(), 1u);
        EXPECT_EQ(shortcut[0].colour, packed(theme.text_muted));
        // The row spans 100 to 600, so the right end is expected at 600 - 12 = 588.
        EXPECT_NEAR(shortcut[0].max.x, 588, 2);  // right end at r - 12
    }
}

TEST_F(PaletteBody, ThemeRowsHaveASwatchOnlyWhileInTheCatalogue) {
    const std::vector<ThemeEntry> themes = load_theme_catalog();
    const PaletteItem known{PaletteItem::Theme{themes[0].theme.name, "Built-in"}};
    const PaletteItem gone{PaletteItem::Theme{"Gone Theme", "User"}};
    // The swatch is recognised by its colour, the editor background of the theme it stands for,
    // and then by its place and width.
    const ImU32 swatch = packed(themes[0].theme.editor_background);
    for (const PaletteItem* item : {&known, &gone}) {
        const DrawnScene s = ui.frame([&] {
            const PaletteRowContext rows{theme, themes, command_table(), std::nullopt, std::nullopt, nullptr};
            paint_palette_row(rows, ImVec2(100, 100), ImVec2(600, 134), *item, false);
        });
        const auto name = std::get<PaletteItem::Theme>(item->value).name;
        std::u32string first(1, static_cast<char32_t>(name[0]));
        ASSERT_TRUE(s.has_text(first));
        // The name starts 46 points from the row's left edge with or without a swatch, so rows
        // stay aligned when a theme has left the catalogue.
        EXPECT_NEAR(s.texts_with(first)[0].min.x, 146, 2);
        bool has_swatch = false;
        // The swatch is 28 wide around 122, so it runs from 108 to 136 and ends 10 points before
        // the name. Other shapes may share its colour, which is why the place and width are
        // checked as well.
        for (const test::DrawnShape& sh : s.shapes_of(swatch))
            if (std::abs(sh.centre().x - 122) < 2 && std::abs(sh.width() - 28) < 2) has_swatch = true;
        // Comparing addresses tells which of the two items this round is about: the swatch must be
        // there for the known theme and absent for the other.
        EXPECT_EQ(has_swatch, item == &known) << name;
    }
}

}  // namespace
}  // namespace vandrel
