// The icon lookups on a small fixture theme and on the embedded one, the
// reading rules of the theme document, and checks of the embedded data:
// every named path is embedded, the table is sorted, and every SVG renders.
#include "ui/file_icons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/panic.h"
#include "startup/crash.h"
#include "gui/svg.h"
#include "platform/resources.h"
#include "support/config_dir.h"
#include "support/xvfb_server.h"  // read_file

namespace vandrel {
namespace {

// Checks how a file or folder name leads to an embedded SVG, first on a made-up theme and then on
// the built-in one. The fixture tests pass a theme and an asset list to the lookups, so a rule can
// be tried without depending on the real icons. The embedded tests call the shorter overloads,
// which work on shared data that is parsed once. The reading tests feed small documents to
// parse_icon_theme and compare its error text, and the last test lets such an error end a child
// process and looks for the report it leaves.
const unsigned char kBytes[] = "<svg/>";

std::vector<IconAsset> fixture_files(std::initializer_list<std::string_view> names) {
    std::vector<IconAsset> files;
    // The length 6 covers "<svg/>" without the terminating zero that the array also holds.
    for (std::string_view n : names) files.push_back({n, std::span<const unsigned char>(kBytes, 6)});
    // Sorted by name like the embedded table, so callers may list names in any order. It also
    // fixes which row is first, and the last fallback of the lookups returns that row.
    std::sort(files.begin(), files.end(), [](const IconAsset& a, const IconAsset& b) { return a.name < b.name; });
    return files;
}

// Some entries are broken on purpose: "gone" names an SVG that the asset list lacks, "nokey" is no
// key of file_icons, and the open icon of "Odd" is absent too. "Makefile" and "makefile" lead to
// different icons, so the exact and the lower-cased step can be told apart. The second theme must
// be ignored: its rule for "rkt" names a key that would spoil the expected short.svg.
const char* const kFixture = R"({
  "name": "fixture", "$schema": "ignored",
  "themes": [{
    "name": "first", "appearance": "dark",
    "file_icons": {
      "exact": {"path": "./icons/exact.svg"}, "lower": {"path": "./icons/lower.svg"},
      "long": {"path": "./icons/long.svg"}, "short": {"path": "./icons/short.svg"},
      "stem": {"path": "./icons/stem.svg"}, "racket": {"path": "./icons/racket.svg"},
      "scheme": {"path": "scheme.svg"}, "gone": {"path": "./icons/not-embedded.svg"}
    },
    "directory_icons": {"collapsed": "./icons/folder.svg", "expanded": "./icons/folder-open.svg"},
    "named_directory_icons": {"src": {"collapsed": "./icons/src.svg", "expanded": "./icons/src-open.svg"},
                              "Odd": {"collapsed": "./icons/odd.svg", "expanded": "./icons/missing.svg"}},
    "file_suffixes": {"test.rkt": "long", "rkt": "short", "ss": "scheme", "lock": "gone", "cfg": "nokey"},
    "file_stems": {"Makefile": "exact", "makefile": "lower", "notes": "stem", "Notes.md": "exact"}
  }, {"file_icons": {}, "directory_icons": {"collapsed": "x", "expanded": "y"}, "named_directory_icons": {},
      "file_suffixes": {"rkt": "other"}, "file_stems": {}}]
})";

class IconFixture : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs on a theme that was not
    // read.
    void SetUp() override {
        auto t = parse_icon_theme(kFixture);
        ASSERT_TRUE(t) << t.error();
        theme = std::move(*t);
    }
    ThemeJson theme;
    // Holds a.svg, which no theme entry names, so that the first row after sorting is recognisable
    // as the last fallback. Adding a name that sorts before it changes what FallbacksAndFolders
    // expects.
    std::vector<IconAsset> files = fixture_files({"exact.svg", "lower.svg", "long.svg", "short.svg", "stem.svg",
                                                  "racket.svg", "scheme.svg", "file.svg", "folder.svg",
                                                  "folder-open.svg", "src.svg", "src-open.svg", "odd.svg", "a.svg"});
};

TEST_F(IconFixture, FileStepsInOrder) {
    struct Case {
        const char* name;
        const char* icon;
    };
    // The first step with a match wins. For "foo.bar.rkt" the suffix "bar.rkt" has no rule, so
    // "rkt" is tried next and gives the key "short" and with it short.svg. "NOTES.a.b" has no
    // suffix rule either, and its part before the first dot matches "notes" once lower-cased. A
    // match whose key or SVG is missing ends at file.svg.
    const Case cases[] = {
        {"Makefile", "exact.svg"},          // step 1: exactly as spelled
        {"MakeFile", "lower.svg"},          // step 2: lower-cased
        {"Notes.md", "exact.svg"},          // a whole-name rule wins over the suffix
        {"foo.test.rkt", "long.svg"},       // step 3: the longest suffix first
        {"foo.bar.rkt", "short.svg"},
        {"FOO.RKT", "short.svg"},
        {"notes.txt", "stem.svg"},          // step 4: the part before the first dot
        {"NOTES.a.b", "stem.svg"},
        {"old.ss", "scheme.svg"},           // a suffix rule before the Racket kinds
        {"doc.scrbl", "short.svg"},         // step 5: the Racket kinds take "rkt"'s key
        {"lib.sls", "short.svg"},
        {"x.rktl", "short.svg"},
        {"d.RKTD", "short.svg"},
        {"scrbl", "short.svg"},
        {"a.lock", "file.svg"},             // the key's SVG is not embedded
        {"a.cfg", "file.svg"},              // the key is not in file_icons
        {"unknown.xyz", "file.svg"},
        {"noext", "file.svg"},
        {"trailing.", "file.svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(icon_for_file(theme, files, c.name).name, c.icon);
    }
}

TEST_F(IconFixture, FallbacksAndFolders) {
    // "default" first, then "file.svg", then the first row.
    ThemeJson with_default = theme;
    // Set on a copy, so the lookups below still see a theme without a "default" key. The asset
    // list does hold file.svg, which shows that "default" is tried before it.
    with_default.file_icons["default"] = IconPath{"./icons/stem.svg"};
    EXPECT_EQ(icon_for_file(with_default, files, "unknown.xyz").name, "stem.svg");
    // With neither a "default" key nor a file.svg row, the lookup still returns an icon instead of
    // failing.
    const auto no_file = fixture_files({"b.svg", "c.svg"});
    EXPECT_EQ(icon_for_file(theme, no_file, "unknown.xyz").name, "b.svg");

    EXPECT_EQ(icon_for_folder(theme, files, "src", false).name, "src.svg");
    // Folder names are matched without regard to case: "SRC" finds the rule for "src".
    EXPECT_EQ(icon_for_folder(theme, files, "SRC", true).name, "src-open.svg");
    EXPECT_EQ(icon_for_folder(theme, files, "other", false).name, "folder.svg");
    EXPECT_EQ(icon_for_folder(theme, files, "other", true).name, "folder-open.svg");
    // The rule's own name has a capital, so it is found only if the given spelling is tried as
    // well as the lower-cased one.
    EXPECT_EQ(icon_for_folder(theme, files, "Odd", false).name, "odd.svg");
    EXPECT_EQ(icon_for_folder(theme, files, "Odd", true).name, "a.svg");  // missing SVG: the first row

    EXPECT_EQ(svg_for_icon(files, "racket.svg")->name, "racket.svg");
    // Only the part after the last slash counts when a theme path is matched to a row.
    EXPECT_EQ(svg_for_icon(files, "./icons/deep/racket.svg")->name, "racket.svg");
    EXPECT_FALSE(svg_for_icon(files, "racket"));  // a prefix of a row is no match
    EXPECT_FALSE(svg_for_icon(files, "zzz.svg"));
    // Unlike icon_for_file, this lookup reports a missing key and does not fall back.
    EXPECT_FALSE(icon_by_key(theme, files, "absent"));
}

TEST(IconThemeReading, RequiredFieldsDuplicatesAndTrailingCharacters) {
    const std::string good_dir = R"("directory_icons": {"collapsed": "a", "expanded": "b"})";
    const std::string rest = R"("named_directory_icons": {}, "file_suffixes": {}, "file_stems": {})";
    // Builds a document with one theme. An empty dir stands for the valid directory icons, so a
    // case spells out just the part it breaks.
    auto doc = [&](std::string icons, std::string dir = "") {
        return "{\"themes\": [{\"file_icons\": " + icons + ", " + (dir.empty() ? good_dir : dir) + ", " + rest + "}]}";
    };
    // Unknown members are skipped: "extra" does no harm beside a valid path.
    EXPECT_TRUE(parse_icon_theme(doc(R"({"k": {"path": "a.svg", "extra": 1}})")));
    struct Case {
        const char* name;
        std::string text;
        // A part of the expected message, not the whole of it. The "missing file_stems" document
        // lacks several fields, so its row does not say which one is reported.
        const char* error;
    };
    const Case cases[] = {
        {"missing path", doc(R"({"k": {}})"), "missing field `path`"},
        {"duplicate path", doc(R"({"k": {"path": "a", "path": "b"}})"), "duplicate field `path`"},
        {"missing expanded", doc("{}", R"("directory_icons": {"collapsed": "a"})"), "missing field `expanded`"},
        {"missing file_stems", R"({"themes": [{"file_icons": {}}]})", "missing field"},
        {"trailing characters", doc("{}") + " x", "trailing characters"},
        {"no themes", R"({"themes": []})", "one icon theme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse_icon_theme(c.text);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        // Errors from reading the JSON carry the prefix. A wrong number of themes is found in a
        // document that was read without error, and its message has none.
        if (std::string_view(c.error) != "one icon theme") {
            EXPECT_TRUE(r.error().starts_with("icon theme json: "));
        }
    }
    // JSON whitespace after the document is allowed, in contrast to the " x" case above.
    EXPECT_TRUE(parse_icon_theme(doc("{}") + " \n\t\r"));
}

// ---------------------------------------------------------------------------
// The embedded theme
// ---------------------------------------------------------------------------

TEST(EmbeddedIcons, LookupsOfTheBuiltInTheme) {
    struct Case {
        const char* name;
        const char* icon;
    };
    const Case files[] = {
        {"main.rkt", "racket.svg"}, {"MAIN.RKT", "racket.svg"}, {"foo.test.rkt", "racket.svg"},
        {"notes.scrbl", "racket.svg"}, {"lib.sls", "racket.svg"}, {"data.rktd", "racket.svg"},
        {"x.rktl", "racket.svg"}, {"scrbl", "racket.svg"}, {"old.ss", "scheme.svg"}, {"old.scm", "scheme.svg"},
        {"unknown.xyz", "file.svg"}, {"noext", "file.svg"}, {"trailing.", "file.svg"},
        {"Makefile", "make.svg"}, {"MakeFile", "make.svg"}, {"README.md", "readme.svg"},
        {"info.json", "json.svg"}, {"a.tar.gz", "archive.svg"}, {".gitignore", "git.svg"},
    };
    for (const Case& c : files) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(icon_for_file(c.name).name, c.icon);
    }
    const IconAsset src = icon_for_folder("src", false), src_open = icon_for_folder("src", true);
    // Only shows that "src" has an icon of its own; the exact name of the open one is checked in
    // EightThreadsParseOnce.
    EXPECT_NE(src.name, "folder.svg");
    EXPECT_TRUE(src_open.name.ends_with("-open.svg"));
    for (const char* spelling : {"SRC", "Src"}) {
        EXPECT_EQ(icon_for_folder(spelling, false), src);
        EXPECT_EQ(icon_for_folder(spelling, true), src_open);
    }
    EXPECT_EQ(icon_for_folder("unknown-folder", false).name, "folder.svg");
    EXPECT_EQ(icon_for_folder("unknown-folder", true).name, "folder-open.svg");
    // Without this key, unknown files reach file.svg through the second fallback, which the table
    // above depends on.
    EXPECT_FALSE(icon_theme().file_icons.contains("default"));
}

TEST(EmbeddedIcons, TheDataHoldsTogether) {
    const ThemeJson& theme = icon_theme();
    const std::span<const IconAsset> files = icon_files();
    ASSERT_FALSE(files.empty());
    // One theme in the document.
    auto family = json::decode_text<IconFamily>(resources::text(kIconThemeResource));
    // icon_theme() gives a single theme, so the number of themes can be seen only by decoding the
    // document as a whole family.
    ASSERT_TRUE(family);
    EXPECT_EQ(family->themes.size(), 1u);

    // Sorted in byte order, unique, all ".svg".
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(files[i].name.ends_with(".svg")) << files[i].name;
        // Row 0 has no predecessor, and i - 1 would wrap round. Strictly less rules out duplicates
        // as well as wrong order.
        if (i) {
            EXPECT_LT(files[i - 1].name, files[i].name);
        }
    }
    // Every path the theme names is embedded.
    std::vector<std::string> paths;
    for (const auto& [key, p] : theme.file_icons) paths.push_back(p.path);
    for (const auto& [name, d] : theme.named_directory_icons) {
        paths.push_back(d.collapsed);
        paths.push_back(d.expanded);
    }
    paths.push_back(theme.directory_icons.collapsed);
    paths.push_back(theme.directory_icons.expanded);
    // Checked directly because icon_for_file and icon_for_folder hide a missing SVG behind a
    // fallback icon.
    for (const std::string& p : paths) EXPECT_TRUE(svg_for_icon(p)) << p;
    // Every rule names a key that exists, and no rule catches the Racket kinds of step 5.
    for (const auto& [suffix, key] : theme.file_suffixes) EXPECT_TRUE(theme.file_icons.contains(key)) << suffix;
    for (const auto& [stem, key] : theme.file_stems) EXPECT_TRUE(theme.file_icons.contains(key)) << stem;
    // A suffix or stem rule is tried before step 5, so a rule for "sls" would take those files
    // away from the icon of "rkt". "test.rkt" is listed because the longer suffix is tried before
    // "rkt".
    for (const char* kind : {"scrbl", "sls", "rktl", "rktd", "test.rkt"}) {
        EXPECT_FALSE(theme.file_suffixes.contains(kind)) << kind;
        EXPECT_FALSE(theme.file_stems.contains(kind)) << kind;
    }
    // No SVG relies on text (and so on system fonts).
    for (const IconAsset& a : files) {
        // The bytes are viewed with their size, so no terminating zero is needed.
        const std::string_view svg(reinterpret_cast<const char*>(a.svg.data()), a.svg.size());
        EXPECT_EQ(svg.find("<text"), std::string_view::npos) << a.name;
    }
}

TEST(EmbeddedIcons, EverySvgRendersAtSixteenPixels) {
    std::vector<std::pair<std::string, std::span<const unsigned char>>> all;
    for (const IconAsset& a : icon_files()) all.emplace_back(std::string(a.name), a.svg);
    // The logos are reached by address rather than through the icon table, so they are added by
    // hand.
    for (std::string_view uri : {kLogoUri, kLogoLightUri}) all.emplace_back(std::string(uri), embedded_image(uri));
    for (const auto& [name, svg] : all) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(svg.empty());
        auto img = gui::rasterize_svg(svg, 16, 16);
        ASSERT_TRUE(img) << img.error();
        // Four bytes per pixel: 16 * 16 * 4 = 1024.
        ASSERT_EQ(img->pixels.size(), 16u * 16u * 4u);
        int opaque = 0;
        // Starts at the fourth byte and steps by four, so it reads just the alpha values. More
        // than 10 of the 256 pixels must be mostly opaque, which catches an SVG that is read
        // without error but draws nothing.
        for (std::size_t i = 3; i < img->pixels.size(); i += 4) opaque += img->pixels[i] > 128;
        EXPECT_GT(opaque, 10);
    }
    // The addresses resolve to the embedded bytes.
    EXPECT_EQ(embedded_image("bytes://material/racket.svg").data(), svg_for_icon("racket.svg")->svg.data());
    EXPECT_TRUE(embedded_image("bytes://material/nope.svg").empty());
    // Unlike svg_for_icon, an address is not cut down to its last part, so the extra folders make
    // it unknown.
    EXPECT_TRUE(embedded_image("bytes://material/./icons/racket.svg").empty());
    EXPECT_TRUE(embedded_image("https://example.invalid/racket.svg").empty());
}

TEST(EmbeddedIcons, EightThreadsParseOnce) {
    std::atomic<int> ready{0};
    std::vector<std::string> answers(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Each thread waits until all eight have started, so that their lookups overlap as
            // much as possible.
            ready.fetch_add(1);
            while (ready.load() < 8) std::this_thread::yield();
            // Each thread writes its own element and the vector keeps its size, so no lock is
            // needed. The strings are read after the joins.
            answers[static_cast<std::size_t>(i)] = std::string(icon_for_file("main.rkt").name) + "|" +
                                                   std::string(icon_for_folder("src", true).name);
        });
    for (std::thread& t : threads) t.join();
    // An earlier test in this process may have parsed the theme already; the lookups must share
    // that result too, so the count is 1 in both cases.
    EXPECT_EQ(icon_theme_parse_count(), 1u);
    for (const std::string& a : answers) EXPECT_EQ(a, answers[0]);
    EXPECT_EQ(answers[0], "racket.svg|folder-src-open.svg");
}

class IconThemePanic : public test::ConfigDirTest {};

TEST_F(IconThemePanic, AFailedParseEndsTheProcessThroughTheCrashReport) {
    // "fast": the forked child shares this test's configuration folder, where its report goes.
    GTEST_FLAG_SET(death_test_style, "fast");
    auto load = [](std::string_view text) {
        install_crash_hook();  // in the dying child only
        auto t = parse_icon_theme(text);
        // If the text were accepted, load would return normally and EXPECT_DEATH would fail.
        if (!t) panic(t.error());
    };
    EXPECT_DEATH(load("{} x"), "vandrel: panic: icon theme json: .*trailing characters");
    EXPECT_DEATH(load(R"({"themes": []})"), "vandrel: panic: one icon theme");
    // The dying child left its crash report.
    bool reported = false;
    // With an error code, a folder that does not exist gives an empty range instead of an
    // exception, and the check below then fails with a plain message.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(crash_reports_dir(), ec))
        reported |= test::read_file(e.path()).find("one icon theme") != std::string::npos;
    // The first death may have left a report in the same folder, so one file with the second
    // message is enough.
    EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace vandrel
