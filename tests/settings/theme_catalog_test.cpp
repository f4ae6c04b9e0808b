// The theme catalogue: sources and their order, duplicates, lookups and the
// theme in force with the user's overrides.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "support/theme_env.h"
#include "settings/theme_catalog.h"

using namespace vandrel;
namespace fs = std::filesystem;

namespace {

// Kept in catalogue order, because the tests compare whole name lists and append folder themes to
// a copy of this one. With ten names here, index 10 is the first theme that comes from a folder.
const std::vector<std::string> kBuiltinNames = {
    "Velk One Dark",    "One Dark",         "One Light",        "DrRacket Classic", "DrRacket Dark",
    "Catppuccin Mocha", "Catppuccin Latte", "Gruvbox Dark",     "Tokyo Night",      "GitHub Light",
};

// A family file with one theme whose style is unique to `n`.
std::string family(std::string_view name, int n) {
    // Seven characters and the terminator fit for n up to 255: n = 10 gives #00000a. Two calls
    // with the same n give the same style, which is how a test makes a duplicate style under
    // another name.
    char buf[16];
    std::snprintf(buf, sizeof buf, "#0000%02x", n);
    return std::string(R"({"themes": [{"name": ")") + std::string(name) + R"(", "style": {"background": ")" +
           buf + R"("}}]})";
}

std::vector<std::string> names(const std::vector<ThemeEntry>& catalog) {
    std::vector<std::string> out;
    for (const ThemeEntry& e : catalog) out.push_back(e.theme.name);
    return out;
}

// Text that does not parse turns into a default Color and fails nothing here, so expected values
// have to be written as valid hex.
Color hex(std::string_view s) { return parse_hex_color(s).value_or(Color{}); }

class ThemeCatalogTest : public vandrel::testing::ThemeEnvTest {};

}  // namespace

TEST_F(ThemeCatalogTest, FreshCatalogHoldsTheTenBuiltInsInOrder) {
    auto catalog = load_theme_catalog();
    EXPECT_EQ(names(catalog), kBuiltinNames);
    for (const ThemeEntry& e : catalog) {
        EXPECT_EQ(e.source, ThemeSource::BuiltIn);
        EXPECT_EQ(e.style_json.front(), '{');
    }
    EXPECT_EQ(theme_source_label(ThemeSource::BuiltIn), "Built-in");
    EXPECT_EQ(theme_source_label(ThemeSource::Zed), "From Zed");
    EXPECT_EQ(theme_source_label(ThemeSource::User), "User");
}

// A theme is dropped when an earlier one has the same name or the same style, so the order
// built-in, Zed, user decides which copy survives.
TEST_F(ThemeCatalogTest, ReadsZedAndUserFoldersInOrderAndDropsDuplicates) {
    const fs::path installed_mac = home_ / "Library/Application Support/Zed/extensions/installed";
    const fs::path installed_xdg = data_ / "zed/extensions/installed";
    write_file(home_ / ".config/zed/themes/z.json", family("Zed config", 1));
    write_file(installed_mac / "ext-b/themes/t.json", family("Ext B", 2));
    write_file(installed_mac / "ext-a/themes/t.json", family("Ext A", 3));
    fs::create_directories(installed_mac / "ext-c");  // no themes folder
    // Here a theme file directly in the folder loads and an extension's themes folder is not
    // entered, while under installed_mac the themes come from the extensions' themes folders.
    write_file(installed_xdg / "x.json", family("Installed own file", 4));
    write_file(installed_xdg / "ext/themes/y.json", family("Not entered", 5));

    const fs::path user = config_ / "themes";
    // Created as c, b, a, B but expected as B, a, b, c: file names sort by byte value, where B
    // (0x42) comes before a (0x61).
    write_file(user / "c.json", family("User c", 6));
    write_file(user / "b.json", family("User b", 7));
    write_file(user / "a.json", family("User a", 8));
    write_file(user / "B.json", family("User B", 9));
    // From here to folder.json nothing may load: the extension has to be lower-case .json after a
    // non-empty stem, and the entry has to be a file.
    write_file(user / "x.JSON", family("Upper-case extension", 10));
    write_file(user / "notes.txt", family("Text file", 11));
    write_file(user / ".json", family("Dot file", 12));
    fs::create_directories(user / "folder.json");
    // The built-in One Dark is loaded earlier, so this one is dropped for its name although its
    // style is new. The next file loses to the Zed theme in the same way.
    write_file(user / "dup-name.json", family("One Dark", 13));
    write_file(user / "dup-zed.json", family("Zed config", 14));
    // The style of an earlier user theme under another name.
    write_file(user / "e-dup-style.json", family("Same style", 6));
    // Neither file adds a theme or keeps the others from loading. The second ends in a lone 0xe9
    // byte, which is not valid UTF-8.
    write_file(user / "invalid.json", "{ not json");
    write_file(user / "latin1.json", std::string("{\"themes\": []} \xe9"));

    auto catalog = load_theme_catalog();
    std::vector<std::string> want = kBuiltinNames;
    for (const char* n : {"Zed config", "Ext A", "Ext B", "Installed own file", "User B", "User a", "User b",
                          "User c"})
        want.push_back(n);
    EXPECT_EQ(names(catalog), want);
    EXPECT_EQ(catalog[10].source, ThemeSource::Zed);
    EXPECT_EQ(catalog[13].source, ThemeSource::Zed);
    EXPECT_EQ(catalog[14].source, ThemeSource::User);
    // The built-in "One Dark" stays the built-in one.
    EXPECT_EQ(theme_by_name(catalog, "One Dark").background, hex("#21252b"));
}

// A FIFO named like a theme is passed over without blocking; the themes
// around it still load. (A link to /dev/zero is the start test's: a reader
// that blocks here would also read it without end.)
TEST_F(ThemeCatalogTest, AFifoOrADeviceNamedLikeAThemeIsPassedOver) {
    const fs::path user = config_ / "themes";
    write_file(user / "a.json", family("User a", 1));
    // The name sorts between a.json and d.json, so finding User d shows that loading went on past
    // the FIFO. A plain open of a FIFO for reading waits for a writer, and none exists here.
    ASSERT_EQ(::mkfifo((user / "b-fifo.json").c_str(), 0600), 0);
    write_file(user / "d.json", family("User d", 2));
    // Runs on its own thread so that a blocked load can be timed out. A deferred task would not
    // start before get(), and wait_for would return at once.
    auto loading = std::async(std::launch::async, [] { return load_theme_catalog(); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Lets a reader stuck on the FIFO go, so the test ends.
        const int fd = ::open((user / "b-fifo.json").c_str(), O_WRONLY | O_NONBLOCK);
        // With no reader on the FIFO the non-blocking open fails and there is nothing to close.
        // With one, the close gives it end of file. That matters because FAIL leaves the test and
        // the future's destructor then waits for the loader thread.
        if (fd >= 0) ::close(fd);
        FAIL() << "loading the catalogue blocked on the FIFO";
    }
    std::vector<std::string> want = kBuiltinNames;
    want.push_back("User a");
    want.push_back("User d");
    EXPECT_EQ(names(loading.get()), want);
}

TEST_F(ThemeCatalogTest, CopyOfBuiltInStyleUnderNewNameIsDropped) {
    auto catalog = load_theme_catalog();
    // Same members in another order and with a duplicate key: still the same style.
    auto original = json::parse(std::string(resources::text("assets/themes/gruvbox.json")));
    ASSERT_TRUE(original);
    const json::Value& style = *original->find("themes")->items[0].find("style");
    std::vector<json::Member> reversed(style.members.rbegin(), style.members.rend());
    // This black background comes after the real one and before a repeat of the style's first
    // member. The key now has two different values, and the resulting style still has to equal the
    // built-in one.
    reversed.push_back(json::Member{"background", {}, json::Value::of_string("#000000")});
    reversed.push_back(style.members.front());
    json::Value theme = json::Value::of_object({json::Member{"name", {}, json::Value::of_string("Copy")},
                                                json::Member{"style", {}, json::Value::of_object(reversed)}});
    json::Value file =
        json::Value::of_object({json::Member{"themes", {}, json::Value::of_array({std::move(theme)})}});
    // No theme in the catalogue is called Copy, so an unchanged size means that the style alone
    // caused the drop.
    const std::size_t before = catalog.size();
    parse_theme_family(catalog, json::to_string(file), ThemeSource::User);
    EXPECT_EQ(catalog.size(), before);
}

TEST_F(ThemeCatalogTest, CommentsAndTrailingCommasLoadLikePlainJson) {
    std::vector<ThemeEntry> plain, commented;
    parse_theme_family(plain, R"({"themes": [{"name": "P", "appearance": "light",
        "style": {"background": "#102030", "syntax": {"comment": {"color": "#405060"}}}}]})",
                       ThemeSource::User);
    parse_theme_family(commented, R"({
        // a family
        "themes": [{"name": "P", "appearance": "light", /* light */
          "style": {"background": "#102030", "syntax": {"comment": {"color": "#405060",},},},},],
    })",
                       ThemeSource::User);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(commented.size(), 1u);
    EXPECT_EQ(plain[0].theme, commented[0].theme);
    EXPECT_EQ(plain[0].style_json, commented[0].style_json);
    // The stored text is rebuilt from the parsed style: blanks, comments and trailing commas are
    // gone. Name and appearance lie outside the style object and are not part of it.
    EXPECT_EQ(plain[0].style_json, R"({"background":"#102030","syntax":{"comment":{"color":"#405060"}}})");
}

TEST_F(ThemeCatalogTest, FamiliesWithoutThemesArrayOrInvalidElementsAddNothing) {
    std::vector<ThemeEntry> catalog;
    for (std::string_view text : {"", "[]", R"({"themes": {}})", R"({"name": "x"})", "{\"themes\": [1, {}]}"})
        parse_theme_family(catalog, text, ThemeSource::User);
    EXPECT_TRUE(catalog.empty());
    // An empty style is enough for a theme to be accepted, but two empty styles are equal, so the
    // first theme wins.
    parse_theme_family(catalog, R"({"themes": [{"name": "A", "style": {}}, {"name": "B", "style": {}}]})",
                       ThemeSource::User);
    EXPECT_EQ(names(catalog), std::vector<std::string>{"A"});  // B has A's style
}

TEST_F(ThemeCatalogTest, LookupFallsBackToTheDefault) {
    auto catalog = load_theme_catalog();
    EXPECT_EQ(theme_by_name(catalog, "Tokyo Night").name, "Tokyo Night");
    EXPECT_EQ(theme_by_name(catalog, "tokyo night").name, "Velk One Dark");
    // Without the default in the catalogue the compiled-in one is used.
    Theme recovered = theme_by_name({}, "anything");
    EXPECT_EQ(recovered, catalog[0].theme);
}

TEST_F(ThemeCatalogTest, SetThemeWithUnknownNamePersistsTheDefault) {
    ThemeState state;
    state.theme_catalog = load_theme_catalog();
    Settings settings;
    settings.theme = "One Light";
    set_theme(state, settings, "One Light", false);
    EXPECT_EQ(state.theme.name, "One Light");
    EXPECT_FALSE(fs::exists(config_ / "settings.json"));

    // Filled beforehand, so that finding it empty afterwards shows that set_theme cleared it.
    state.visuals_key = std::pair{std::string("One Light"), 14.0f};
    set_theme(state, settings, "nope", true);
    EXPECT_EQ(state.theme.name, "Velk One Dark");
    EXPECT_EQ(settings.theme, "Velk One Dark");
    EXPECT_FALSE(state.visuals_key.has_value());
    auto saved = Settings::deserialize(read_file(config_ / "settings.json"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->theme, "Velk One Dark");
}

TEST_F(ThemeCatalogTest, ApplyThemeLaysTheUserOverridesOverAFreshCopy) {
    ThemeState state;
    state.theme_catalog = load_theme_catalog();
    state.theme = theme_by_name(state.theme_catalog, "One Dark");
    const Theme original = state.theme;
    state.theme.background = hex("#ffffff");  // only the name counts

    Settings settings;
    settings.cursor_color = "not a colour";
    // Entries are judged one by one: #zzz is skipped and the blanks around #00ff00 are ignored, so
    // three texts give two colours.
    settings.rainbow_colors = {"#zzz", "#ff0000", " #00ff00 "};
    apply_theme(state, settings);
    EXPECT_EQ(state.theme.background, original.background);
    EXPECT_EQ(state.theme.cursor, original.cursor);
    EXPECT_EQ(state.theme.rainbow, (std::vector<Color>{hex("#ff0000"), hex("#00ff00")}));

    settings.cursor_color = "#00000080";
    // With no valid entry left, the theme's own rainbow returns. The red and green of the previous
    // call are gone too, because apply_theme starts again from the catalogue.
    settings.rainbow_colors = {"red", "#12"};
    apply_theme(state, settings);
    EXPECT_EQ(state.theme.cursor, (Color{0, 0, 0, 128}));
    EXPECT_EQ(state.theme.rainbow, original.rainbow);
}

TEST_F(ThemeCatalogTest, UiColorsOfTheDefaultAndOneLight) {
    auto catalog = load_theme_catalog();
    const UiColors velk = UiColors::from_theme(theme_by_name(catalog, "Velk One Dark"));
    // Values are matched by position. The first is the theme's vandrel.window.background, and the
    // ninth is black at alpha 140 of 255, about 55 percent; One Light below uses 45, about 18
    // percent.
    const UiColors want_velk{hex("#050507"), hex("#0f1015"), hex("#1a1b20"), hex("#1e1f24"), hex("#27282d"),
                             hex("#25262b"), hex("#232429"), hex("#18191e"), Color{0, 0, 0, 140},
                             rgb(95, 208, 106)};
    EXPECT_EQ(velk, want_velk);

    const UiColors light = UiColors::from_theme(theme_by_name(catalog, "One Light"));
    const UiColors want_light{hex("#dadadb"), hex("#fafafa"), hex("#e9e9e9"), hex("#eeeeef"), hex("#e3e3e4"),
                              hex("#e9e9e9"), hex("#dfdfe0"), hex("#ffffff"), Color{0, 0, 0, 45},
                              rgb(31, 157, 58)};
    EXPECT_EQ(light, want_light);
}
