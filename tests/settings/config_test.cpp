/*
 * Checks how the settings record and the language memory are read from disk, repaired, merged with
 * edits made by hand and written back. Fixture tests point the configuration and home variables at
 * a temporary folder, put exact bytes in a file, load it, and compare the returned record, the
 * text on standard error and the bytes left behind. Several tests then change a field and save,
 * and there the preceding load matters, since a save is judged against what was loaded and what
 * the file now holds. Messages for the user sit in process-wide queues that a take call empties,
 * so the order of loads, saves and takes is part of what is tested. The remaining tests work on
 * text in memory and need no folder.
 */
#include "settings/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "platform/files.h"
#include "platform/jsonc.h"
#include "settings/teaching.h"
#include "settings/value_ranges.h"
#include "support/files.h"

namespace fs = std::filesystem;
using vandrel::CursorShape;
using vandrel::IndentStyle;
using vandrel::LangMemory;
using vandrel::Settings;
using vandrel::TeachingSettings;

namespace {

using vandrel::test::read_file;

// Creates the parent first because SetUp leaves the configuration folder missing. Binary mode
// writes CR LF line ends and bytes that are not UTF-8 exactly as given, and an existing file is
// replaced whole.
void write_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// What a run uses while its settings file cannot be read: the defaults, with
// no update check the file may have turned off.
Settings unusable_file_settings() {
    Settings s;
    s.check_for_updates = false;
    return s;
}

// The path starts at the source folder fixed at build time, so the working directory of the test
// run does not matter.
std::string config_fixture(const char* name) {
    return read_file(fs::path(VANDREL_SOURCE_DIR) / "tests" / "fixtures" / "config" / name);
}

// Each test gets its own configuration folder and home.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vandrel-config-test-XXXXXX";
        root_ = mkdtemp(tmpl);
        config_ = root_ / "config";
        home_ = root_ / "home";
        // The home folder is made but the configuration folder is not, so a test that writes
        // nothing first sees a true first start.
        fs::create_directories(home_);
        save_env("VANDREL_CONFIG_DIR", config_.string());
        save_env("HOME", home_.string());
        // Unset so that a value from the developer's own session cannot take the place of the
        // fallback under HOME.
        save_env("XDG_CONFIG_HOME", std::nullopt);
    }
    void TearDown() override {
        // The error_code overloads do not throw. Some tests leave no settings.json to change, and
        // the environment below must be restored all the same.
        std::error_code ec;
        fs::permissions(config_ / "settings.json", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
        // An empty optional means the variable was unset before, which differs from set but empty,
        // so it is unset again. Entries go back in the order they were saved; a name saved twice
        // in one test would end with the value of its second entry, so save each name once.
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // Copies the old value into a string before changing the variable, because the pointer from
    // getenv may not outlive setenv. Tests may call setenv directly on the three names SetUp has
    // saved; another variable has to come through here first to be restored.
    void save_env(const std::string& name, std::optional<std::string> value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    fs::path settings_file() const { return config_ / "settings.json"; }

    // Loads and returns the settings together with what went to standard error.
    std::pair<Settings, std::string> load_capturing() {
        ::testing::internal::CaptureStderr();
        // GoogleTest allows one capture of standard error at a time, so a caller must end its own
        // capture before calling this.
        Settings s = Settings::load();
        return {s, ::testing::internal::GetCapturedStderr()};
    }

    fs::path root_, config_, home_;
    // Name and former value of each variable changed through save_env; no value means it was
    // unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ConfigTest, DefaultsSaveToTheGoldenFileAndLoadBack) {
    // save() returns an error code, which tests as false on success, hence the ASSERT_FALSE here
    // and below.
    ASSERT_FALSE(Settings{}.save());  // the folder does not exist yet: created
    EXPECT_EQ(read_file(settings_file()), config_fixture("default_settings.json"));
    auto [loaded, err] = load_capturing();
    EXPECT_EQ(loaded, Settings::defaults());
    EXPECT_EQ(err, "");
}

// The steps build on each other: each one changes one variable and leaves the rest, so the order
// of precedence shows. Moving a step changes what the later ones test.
TEST_F(ConfigTest, ConfigDirComesFromTheEnvironment) {
    EXPECT_EQ(vandrel::config_dir(), config_);
    // Set but empty still counts as set: the result is an empty path, not the fallback under HOME.
    setenv("VANDREL_CONFIG_DIR", "", 1);
    EXPECT_EQ(vandrel::config_dir(), fs::path());
    unsetenv("VANDREL_CONFIG_DIR");
    EXPECT_EQ(vandrel::config_dir(), home_ / ".config" / "vandrel");
    // XDG_CONFIG_HOME wins over HOME, and "vandrel" is added below it, while a folder named by
    // VANDREL_CONFIG_DIR is used as it stands.
    setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
    EXPECT_EQ(vandrel::config_dir(), root_ / "xdg" / "vandrel");
    setenv("VANDREL_CONFIG_DIR", "/x/\xE9", 1);  // not UTF-8: ignored
    EXPECT_EQ(vandrel::config_dir(), root_ / "xdg" / "vandrel");
}

TEST_F(ConfigTest, JsoncFileLoads) {
    // Covers both comment forms, before a key and after a value, and a trailing comma in a list as
    // well as in the object.
    write_file(settings_file(),
               "// my settings\n{\n  /* the look */ \"theme\": \"One Light\", // light\n"
               "  \"ui_font_family\": \"Inter\",\n  \"rainbow_colors\": [\"#f00\", \"#0f0\",],\n}\n");
    auto [s, err] = load_capturing();
    EXPECT_EQ(err, "");
    // ui_font_family is not set here, so the test holds only while "Inter" leaves the record equal
    // to the default one.
    Settings expected;
    expected.theme = "One Light";
    expected.rainbow_colors = {"#f00", "#0f0"};
    EXPECT_EQ(s, expected);
}

TEST_F(ConfigTest, CommaInsideAStringIsKept) {
    // The comma before the bracket lies inside a string and must stay, while the one before the
    // closing brace is a real trailing comma and must go. Dropping commas without tracking strings
    // would turn the theme into "a]".
    write_file(settings_file(), R"({"theme": "a,]", })");
    auto [s, err] = load_capturing();
    EXPECT_EQ(err, "");
    EXPECT_EQ(s.theme, "a,]");
}

TEST_F(ConfigTest, InvalidFilesAreReportedOnceAndLeftAlone) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The column is that of the last character of the offending token. In the first case the value
    // "hollow" fills columns 40 to 47 with its quotes, so 47 is reported; a repeated key is
    // reported at the closing quote of its second occurrence. For trailing text it is the first
    // extra character: the object ends at column 14, a space follows, and column 16 is named.
    const Case cases[] = {
        {R"({"theme": "One Light", "cursor_shape": "hollow"})",
         "unknown variant `hollow`, expected one of `bar`, `block`, `underline` at line 1 column 47"},
        {R"({"cursor_shape": 1})", "invalid type: integer `1`, expected variant identifier at line 1 column 18"},
        {R"({"memory_limit_mb": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 22"},
        {R"({"memory_limit_mb": 1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 23"},
        {R"({"vim_mode": "yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 18"},
        {R"({"theme": null})", "invalid type: null, expected a string at line 1 column 14"},
        {"{\"theme\": \"a\",\n \"theme\": \"b\"}", "duplicate field `theme` at line 2 column 8"},
        {R"("settings")", "invalid type: string \"settings\", expected struct Settings at line 1 column 10"},
        {R"({"default_language_settings": {"printing_style": null}})",
         "invalid type: null, expected variant identifier at line 1 column 53"},
        {R"({"default_language_settings": {"writing_style": "Datum"}})",
         "unknown variant `Datum`, expected `explicit` or `datum` at line 1 column 55"},
        {R"({"default_language_settings": 3})",
         "invalid type: integer `3`, expected struct TeachingSettings at line 1 column 31"},
        {R"({"default_language_settings": {"teachpacks": "x"}})",
         "invalid type: string \"x\", expected a sequence at line 1 column 48"},
        {"{\"theme\": \"x\"} trailing", "trailing characters at line 1 column 16"},
    };
    for (const Case& c : cases) {
        write_file(settings_file(), c.text);
        auto [s, err] = load_capturing();
        // Comparing the whole captured text, not searching in it, is what proves the message
        // appears once.
        EXPECT_EQ(err, "vandrel: ignoring invalid " + settings_file().string() + ": " + c.error + "\n")
            << "input: " << c.text;
        // One bad value discards the file as a whole: the valid theme "One Light" of the first
        // case must not show up in the result.
        EXPECT_EQ(s, unusable_file_settings()) << "input: " << c.text;
        EXPECT_EQ(read_file(settings_file()), c.text);
    }
}

TEST_F(ConfigTest, UnreadableFilesAreReportedOnceAndLeftAlone) {
    // A stray Latin-1 byte in a comment.
    const std::string latin1 = "// caf\xE9\n{\"theme\": \"One Light\"}";
    write_file(settings_file(), latin1);
    // A readable Zed file is put in place so that a wrongly started import would show as a font
    // size of 20.
    write_file(home_ / ".config" / "zed" / "settings.json", R"({"buffer_font_size": 20})");
    auto [s, err] = load_capturing();
    EXPECT_EQ(err, "vandrel: ignoring invalid " + settings_file().string() + ": stream did not contain valid UTF-8\n");
    EXPECT_EQ(s, unusable_file_settings());  // no import either
    EXPECT_EQ(read_file(settings_file()), latin1);

    // A folder of that name.
    fs::remove(settings_file());
    // The inner folder makes settings.json a folder with content, so the check at the end would
    // notice if loading had removed or replaced it.
    fs::create_directories(settings_file() / "inner");
    auto [s2, err2] = load_capturing();
    EXPECT_EQ(err2, "vandrel: ignoring invalid " + settings_file().string() + ": Is a directory (os error 21)\n");
    EXPECT_EQ(s2, unusable_file_settings());
    EXPECT_TRUE(fs::is_directory(settings_file() / "inner"));
}

// One missing comma: the changes of the run are not written over the file
// (the caller hears of it once), until a load finds the file usable again.
TEST_F(ConfigTest, SavesAfterAnInvalidLoadLeaveTheFileAlone) {
    const std::string broken = "{\"theme\": \"One Light\"\n \"vim_mode\": true}";
    write_file(settings_file(), broken);
    auto [s, err] = load_capturing();
    ASSERT_NE(err, "");
    // The load has printed its error by now, but this queue is filled by a refused save, not by
    // the load.
    EXPECT_FALSE(vandrel::take_held_settings_error()) << "nothing was refused yet";
    s.rainbow_brackets = !s.rainbow_brackets;
    // A refused save reports operation_canceled, so the caller can tell it from a failed write.
    EXPECT_EQ(s.save(), std::errc::operation_canceled);
    EXPECT_EQ(read_file(settings_file()), broken);
    const auto held = vandrel::take_held_settings_error();
    ASSERT_TRUE(held);
    // The held text is a part of the line the load printed, so it is searched for there and not
    // compared with the whole line.
    EXPECT_NE(err.find(*held), std::string::npos) << *held;
    // The second refusal still returns the error but queues no new message, since the user has
    // been told about this file.
    EXPECT_EQ(s.save(), std::errc::operation_canceled);
    EXPECT_FALSE(vandrel::take_held_settings_error()) << "told once";
    EXPECT_EQ(read_file(settings_file()), broken);

    write_file(settings_file(), R"({"theme": "One Light"})");
    // Loading a usable file lifts the refusal, and the save below goes through.
    auto [fixed, err2] = load_capturing();
    EXPECT_EQ(err2, "");
    fixed.vim_mode = true;
    EXPECT_FALSE(fixed.save());
    EXPECT_NE(read_file(settings_file()).find("\"vim_mode\": true"), std::string::npos);
}

// The file mended by hand while the program runs: the next save writes the
// changes refused meanwhile and the new one, in place, and keeps what the
// user wrote, whether it was broken at load or only later.
TEST_F(ConfigTest, AFileMendedWhileRunningTakesTheHeldChanges) {
    const std::string good = "// mine\n{\"theme\": \"One Light\", \"vim_mode\": false}\n";
    const std::string broken = "// mine\n{\"theme\": \"One Light\" \"vim_mode\": false}\n";
    struct Case {
        const char* name;
        bool broken_at_load;
    };
    for (const Case c : {Case{"broken by hand after the load", false}, Case{"broken at load", true}}) {
        SCOPED_TRACE(c.name);
        write_file(settings_file(), c.broken_at_load ? broken : good);
        auto [s, err] = load_capturing();
        EXPECT_EQ(err.empty(), !c.broken_at_load) << err;
        // In the first case this breaks a file that loaded well; in the second it writes the same
        // bytes again. From here on both cases must behave alike.
        write_file(settings_file(), broken);
        // Two changes are refused one after the other. Both must be remembered, not just the
        // latest, for the check of the written file to hold.
        s.rainbow_brackets = false;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(s.save(), std::errc::operation_canceled);
        s.cursor_blink = false;
        EXPECT_EQ(s.save(), std::errc::operation_canceled) << "still broken";
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(settings_file()), broken);

        // Mended, with a value of the user's own that the program does not know.
        const std::string mended = "// mine\n{\"theme\": \"One Dark\", \"vim_mode\": false,\n \"buffer_font_size\": 20}\n";
        // The mended theme, "One Dark", differs from what either load gave the program. As the
        // program never changed the theme, the file's value has to win over the one in memory.
        write_file(settings_file(), mended);
        s.vim_mode = true;
        EXPECT_FALSE(s.save());
        const std::string text = read_file(settings_file());
        // Compared only up to the font size, because the two held changes are keys the file lacks
        // and are added after it. The full record is checked below.
        EXPECT_TRUE(text.starts_with("// mine\n{\"theme\": \"One Dark\", \"vim_mode\": true,\n \"buffer_font_size\": 20"))
            << text;
        // The user's comment is still in the file, so it is stripped before the text is parsed as
        // JSON.
        auto back = Settings::deserialize(vandrel::strip_jsonc(text));
        ASSERT_TRUE(back) << text;
        Settings want;
        want.theme = "One Dark";
        want.buffer_font_size = 20;
        want.vim_mode = true;
        want.rainbow_brackets = false;
        want.cursor_blink = false;
        EXPECT_EQ(*back, want) << text;
        // The message from the refused saves was not taken above, so the successful save has to
        // withdraw it; otherwise the user would hear of an error that is already mended.
        EXPECT_FALSE(vandrel::take_unusable_settings_error()) << "nothing more to tell";
    }
}

// Update checks are off while the file cannot be used, as a caution of the
// run. The file deleted meanwhile, the next change writes a new one: it has
// the change and the default for update checks, never the caution; the run
// keeps the caution. A later change leaves that key alone; the user's own
// choice of update checks is written as any other.
TEST_F(ConfigTest, TheRunsCautionOnUpdatesNeverReachesTheFile) {
    write_file(settings_file(), "{\"vim_mode\": true,}}");
    auto [s, err] = load_capturing();
    ASSERT_NE(err, "");
    ASSERT_FALSE(s.check_for_updates);
    // With the file gone there is nothing of the user's to protect, so the save is no longer
    // refused.
    std::filesystem::remove(settings_file());
    s.rainbow_brackets = false;
    EXPECT_FALSE(s.save());
    EXPECT_FALSE(s.check_for_updates) << "the caution lasts the run";
    auto written = Settings::deserialize(read_file(settings_file()));
    ASSERT_TRUE(written) << read_file(settings_file());
    // Apart from the one change this is the default record. The vim_mode of the broken file is not
    // salvaged, and check_for_updates keeps its default although the run holds false.
    Settings want;
    want.rainbow_brackets = false;
    EXPECT_EQ(*written, want) << read_file(settings_file());

    // The run's false still differs from what the file says about update checks. That difference
    // must not count as a change when another setting is saved.
    s.vim_mode = true;
    EXPECT_FALSE(s.save());
    written = Settings::deserialize(read_file(settings_file()));
    ASSERT_TRUE(written);
    want.vim_mode = true;
    EXPECT_EQ(*written, want) << read_file(settings_file());

    // The user's own choice: on, then off again.
    for (bool on : {true, false}) {
        // Turning the check on is a real change from the run's false. Turning it off again gives
        // the same value as the caution, but now it is a change from true and has to be written.
        s.check_for_updates = on;
        EXPECT_FALSE(s.save());
        written = Settings::deserialize(read_file(settings_file()));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->check_for_updates, on) << read_file(settings_file());
    }
}

TEST_F(ConfigTest, UnreadableModeIsReportedAndKept) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads mode-000 files";
    write_file(settings_file(), R"({"theme": "One Light"})");
    fs::permissions(settings_file(), fs::perms::none);
    auto [s, err] = load_capturing();
    EXPECT_EQ(err, "vandrel: ignoring invalid " + settings_file().string() + ": Permission denied (os error 13)\n");
    EXPECT_EQ(s, unusable_file_settings());
    struct stat st{};
    // stat needs no read permission on the file itself, so it works on mode 000. The mask drops
    // the file type and keeps the permission bits.
    ASSERT_EQ(stat(settings_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
}

TEST_F(ConfigTest, FirstStartImportsZedSettingsAndWritesThem) {
    write_file(home_ / ".config" / "zed" / "settings.json", config_fixture("zed_settings.json"));
    auto [s, err] = load_capturing();
    EXPECT_EQ(err, "");
    Settings expected;
    expected.buffer_font_size = 13.0f;
    expected.ui_font_size = 15.0f;
    expected.cursor_shape = CursorShape::Block;
    expected.cursor_blink = false;
    expected.rainbow_brackets = false;
    expected.terminal_font_size = 12.5f;
    expected.autosave = true;
    expected.autosave_delay_ms = 100;
    expected.indent_style = IndentStyle::Off;
    EXPECT_EQ(s, expected);
    // No save is called here: the load itself has to write the imported settings.
    ASSERT_TRUE(fs::exists(settings_file()));
    auto written = Settings::deserialize(read_file(settings_file()));
    ASSERT_TRUE(written) << written.error().to_string();
    EXPECT_EQ(*written, expected);

    // The import never runs again while the file can be read.
    write_file(home_ / ".config" / "zed" / "settings.json", R"({"buffer_font_size": 30})");
    // A second import would give a buffer font size of 30. The file written by the first load now
    // exists and takes its place.
    EXPECT_EQ(load_capturing().first, expected);
}

TEST_F(ConfigTest, FirstStartWithoutZedWritesDefaults) {
    auto [s, err] = load_capturing();
    EXPECT_EQ(s, Settings::defaults());
    EXPECT_EQ(read_file(settings_file()), config_fixture("default_settings.json"));

    // Zed's own file invalid: the same.
    fs::remove(settings_file());
    // settings.json was removed just before, so this load counts as a first start again and does
    // try the import.
    write_file(home_ / ".config" / "zed" / "settings.json", "{ not json");
    EXPECT_EQ(load_capturing().first, Settings::defaults());
    EXPECT_EQ(read_file(settings_file()), config_fixture("default_settings.json"));
}

TEST(ZedImport, SizesDelaysAndSkippedValues) {
    struct Case {
        const char* zed;
        // Changes a default record into the expected one. An empty body means that the Zed value
        // is skipped without an error.
        void (*expect)(Settings&);
    };
    // The interface size becomes one less than Zed's, 16 to 15 and 20.5 to 19.5, but not below 11,
    // so 11 stays 11. The editor size is taken as it is. A delay of 50 is raised to 100, while
    // 500.0 and -5 are not accepted as delays and leave autosave itself at its default. A repeated
    // key takes its last value here, whereas in the program's own file it is an error.
    const Case cases[] = {
        {R"({"ui_font_size": 16})", [](Settings& s) { s.ui_font_size = 15.0f; }},
        {R"({"ui_font_size": 11})", [](Settings& s) { s.ui_font_size = 11.0f; }},
        {R"({"ui_font_size": 20.5})", [](Settings& s) { s.ui_font_size = 19.5f; }},
        {R"({"buffer_font_size": 14.5})", [](Settings& s) { s.buffer_font_size = 14.5f; }},
        {R"({"autosave": {"after_delay": {"milliseconds": 50}}})",
         [](Settings& s) { s.autosave = true, s.autosave_delay_ms = 100; }},
        {R"({"autosave": {"after_delay": {"milliseconds": 500}}})",
         [](Settings& s) { s.autosave = true, s.autosave_delay_ms = 500; }},
        {R"({"autosave": {"after_delay": {"milliseconds": 500.0}}})", [](Settings&) {}},
        {R"({"autosave": {"after_delay": {"milliseconds": -5}}})", [](Settings&) {}},
        {R"({"autosave": "on_focus_change"})", [](Settings&) {}},
        {R"({"indent_guides": {"enabled": true}})", [](Settings&) {}},
        {R"({"cursor_shape": "hollow", "cursor_blink": "no"})", [](Settings&) {}},
        {R"({"cursor_shape": "underline"})", [](Settings& s) { s.cursor_shape = CursorShape::Underline; }},
        {R"({"terminal": {"font_size": "12"}})", [](Settings&) {}},
        {R"([{"ui_font_size": 20}])", [](Settings&) {}},
        {R"({"buffer_font_size": 1, "buffer_font_size": 18})", [](Settings& s) { s.buffer_font_size = 18.0f; }},
    };
    for (const Case& c : cases) {
        auto zed = vandrel::json::parse(c.zed);
        ASSERT_TRUE(zed) << c.zed;
        Settings expected;
        c.expect(expected);
        EXPECT_EQ(Settings::import_from_zed(*zed), expected) << "zed: " << c.zed;
    }
}

TEST_F(ConfigTest, RecordRoundTripsThroughTheFile) {
    Settings s;
    s.theme = "Ünïcode \"quoted\"";
    // 13.7 has no exact binary form, so the text written must be precise enough to read back as
    // the same float.
    s.buffer_font_size = 13.7f;
    s.line_height = 1.35f;
    s.cursor_color = "#ff8800";
    s.rainbow_colors = {"#f00", "#00ff00aa"};
    // Written as null and not left out: a missing key would read back as the default, and the
    // user's choice of no value would be lost.
    s.wrap_guide_column = std::nullopt;
    s.memory_limit_mb = std::nullopt;
    s.racket_path = "/usr/bin/racket";
    s.indent_style = IndentStyle::Lines;
    TeachingSettings t;
    t.printing_style = vandrel::PrintingStyle::TradWrite;
    t.fraction_style = vandrel::FractionStyle::MixedFractionE;
    t.teachpacks = {"2htdp/image", "2htdp/universe"};
    t.writing_style = vandrel::WritingStyle::Datum;
    s.default_language_settings = t;
    ASSERT_FALSE(s.save());
    const std::string text = read_file(settings_file());
    EXPECT_NE(text.find("  \"rainbow_colors\": [\n    \"#f00\",\n    \"#00ff00aa\"\n  ],\n"), std::string::npos);
    EXPECT_NE(text.find("  \"default_language_settings\": {\n    \"case_sensitive\": true,\n"
                        "    \"printing_style\": \"trad-write\",\n"),
              std::string::npos);
    EXPECT_NE(text.find("    \"teachpacks\": [\n      \"2htdp/image\",\n      \"2htdp/universe\"\n    ],\n"),
              std::string::npos);
    // Fixes two things at once: writing_style ends the nested object, and no line end follows the
    // last brace.
    EXPECT_TRUE(text.ends_with("    \"writing_style\": \"datum\"\n  }\n}"));
    EXPECT_NE(text.find("\"wrap_guide_column\": null,"), std::string::npos);
    EXPECT_EQ(load_capturing().first, s);
}

// Values outside the ranges the Settings window allows are put inside them:
// a line height of 0 would stack every line on the first. Each one is
// reported with the value as written (the file is used, so not as ignored),
// and loading writes nothing.
TEST_F(ConfigTest, OutOfRangeValuesAreClampedAndReported) {
    struct Case {
        const char* text;
        void (*expect)(Settings&);
        // The text of each report without the program name and path, in the order expected.
        std::vector<std::string> reports;
    };
    // The value is quoted as spelled in the file, so 1e39 is not printed as infinity although it
    // exceeds the largest float, about 3.4e38. The bounds belong to the range: a delay of 100 and
    // a cursor width of 6 pass without a report.
    const Case cases[] = {
        {R"({"line_height": 0})", [](Settings& s) { s.line_height = 1.0f; }, {"line_height 0 is outside 1 to 2.4; 1.0 is used"}},
        {R"({"line_height": -5})", [](Settings& s) { s.line_height = 1.0f; }, {"line_height -5 is outside 1 to 2.4; 1.0 is used"}},
        {R"({"line_height": 7})", [](Settings& s) { s.line_height = 2.4f; }, {"line_height 7 is outside 1 to 2.4; 2.4 is used"}},
        {R"({"line_height": 1.3})", [](Settings& s) { s.line_height = 1.3f; }, {}},
        {R"({"buffer_font_size": 1e39})", [](Settings& s) { s.buffer_font_size = 40.0f; },
         {"buffer_font_size 1e39 is outside 9 to 40; 40.0 is used"}},
        {R"({"buffer_font_size": 1e308})", [](Settings& s) { s.buffer_font_size = 40.0f; },
         {"buffer_font_size 1e308 is outside 9 to 40; 40.0 is used"}},
        {R"({"buffer_font_size": 0})", [](Settings& s) { s.buffer_font_size = 9.0f; },
         {"buffer_font_size 0 is outside 9 to 40; 9.0 is used"}},
        {"{\"ui_font_size\": 100, // big\n \"terminal_font_size\": -1}",
         [](Settings& s) { s.ui_font_size = 20.0f, s.terminal_font_size = 9.0f; },
         {"ui_font_size 100 is outside 11 to 20; 20.0 is used", "terminal_font_size -1 is outside 9 to 32; 9.0 is used"}},
        {R"({"cursor_width": 0})", [](Settings& s) { s.cursor_width = 1.0f; }, {"cursor_width 0 is outside 1 to 6; 1.0 is used"}},
        {R"({"autosave_delay_ms": 0})", [](Settings& s) { s.autosave_delay_ms = 100; },
         {"autosave_delay_ms 0 is outside 100 to 10000; 100 is used"}},
        {R"({"autosave_delay_ms": 99999999})", [](Settings& s) { s.autosave_delay_ms = 10000; },
         {"autosave_delay_ms 99999999 is outside 100 to 10000; 10000 is used"}},
        {R"({"autosave_delay_ms": 100, "cursor_width": 6})", [](Settings& s) { s.autosave_delay_ms = 100, s.cursor_width = 6; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(settings_file(), c.text);
        auto [s, err] = load_capturing();
        std::string lines;
        // One line for each report, so an empty list demands that nothing at all is printed.
        for (const std::string& r : c.reports) lines += "vandrel: " + settings_file().string() + ": " + r + "\n";
        EXPECT_EQ(err, lines);
        // The same reports are queued for the window, without the path, and taking them empties
        // the queue.
        EXPECT_EQ(vandrel::take_settings_notices(), c.reports);
        EXPECT_TRUE(vandrel::take_settings_notices().empty()) << "told once";
        Settings expected;
        c.expect(expected);
        EXPECT_EQ(s, expected);
        EXPECT_EQ(read_file(settings_file()), c.text) << "loading wrote the file";
    }
}

// A clamped value stays in the file as the user wrote it while other
// settings change, and is written when that setting itself changes.
TEST_F(ConfigTest, AClampedValueIsWrittenOnlyWhenItsSettingChanges) {
    const std::string text = "{\n  \"buffer_font_size\": 1e308,\n  \"vim_mode\": false\n}";
    write_file(settings_file(), text);
    Settings s = load_capturing().first;
    ASSERT_EQ(s.buffer_font_size, 40.0f);
    // In memory the font size is now 40 while the file says 1e308. The save must compare with the
    // loaded record and not with the file, or it would write 40.0 over the user's text.
    s.vim_mode = true;
    ASSERT_FALSE(s.save());
    EXPECT_EQ(read_file(settings_file()), "{\n  \"buffer_font_size\": 1e308,\n  \"vim_mode\": true\n}");
    s.ui_font_size = 15.0f;  // a key the file lacks: added at the end
    ASSERT_FALSE(s.save());
    EXPECT_EQ(read_file(settings_file()),
              "{\n  \"buffer_font_size\": 1e308,\n  \"vim_mode\": true,\n  \"ui_font_size\": 15.0\n}");
    // Now the setting itself has changed, so its text is replaced. The load below then has nothing
    // left to clamp and prints nothing.
    s.buffer_font_size = 20.0f;
    ASSERT_FALSE(s.save());
    EXPECT_EQ(read_file(settings_file()),
              "{\n  \"buffer_font_size\": 20.0,\n  \"vim_mode\": true,\n  \"ui_font_size\": 15.0\n}");
    auto [back, err] = load_capturing();
    EXPECT_EQ(err, "");
    EXPECT_EQ(back, s);
}

// A change edits the user's file in place: the changed value is replaced or
// the missing key added; comments, blank lines, unknown keys, key order and
// layout stay byte for byte.
TEST_F(ConfigTest, ChangesEditTheFileInPlace) {
    struct Case {
        const char* name;
        std::string file;
        void (*change)(Settings&);
        std::string expected;
    };
    const std::string head = "// my settings\n{\n  \"font_family\": \"Iosevka\", /* not ours */\n\n";
    // Must match the record that the nested-object case builds, since the expected text is printed
    // from this one.
    TeachingSettings packs;
    packs.teachpacks = {"2htdp/image"};
    // The key stands after the brace, so the object's lines start at column 0.
    const std::string nested =
        "{\"default_language_settings\": " + vandrel::json::to_string_pretty(packs) + ",\n\"theme\": \"a\"}";
    // New text takes its layout from its surroundings. A list whose member stands at four spaces
    // gets its items at six and its closing bracket at four; a CR LF file gets CR LF in the added
    // lines; an empty object gets two spaces. A key added after a trailing comma uses that comma
    // and adds none of its own.
    const Case cases[] = {
        {"a flag, with comments, a blank line and an unknown key around it",
         head + "  \"vim_mode\": false, // modal keys\n  \"theme\": \"One Light\"\n}\n",
         [](Settings& s) { s.vim_mode = true; },
         head + "  \"vim_mode\": true, // modal keys\n  \"theme\": \"One Light\"\n}\n"},
        {"a key named only in a comment is added, the comment untouched",
         "{\n  // \"vim_mode\": false\n  \"theme\": \"One Light\",\n}",
         [](Settings& s) { s.vim_mode = true; },
         "{\n  // \"vim_mode\": false\n  \"theme\": \"One Light\",\n  \"vim_mode\": true\n}"},
        {"a string holding // and quotes replaced, one holding a key left",
         "{\n  \"shell\": \"/bin/sh // \\\"x\\\"\",\n  \"racket_path\": \"\\\"theme\\\": // x\",\n  \"theme\": \"a\"\n}",
         [](Settings& s) { s.shell = "/bin/b\"a//sh"; },
         "{\n  \"shell\": \"/bin/b\\\"a//sh\",\n  \"racket_path\": \"\\\"theme\\\": // x\",\n  \"theme\": \"a\"\n}"},
        {"a list replaced at its member's indent",
         "{\n    \"rainbow_colors\": [\"#f00\"], // mine\n    \"x\": [1,\n 2]\n}",
         [](Settings& s) { s.rainbow_colors = {"#0f0", "#00f"}; },
         "{\n    \"rainbow_colors\": [\n      \"#0f0\",\n      \"#00f\"\n    ], // mine\n    \"x\": [1,\n 2]\n}"},
        {"a nested object's value: the whole object replaced",
         "{\"default_language_settings\": null,\n\"theme\": \"a\"}",
         [](Settings& s) {
             // The file holds null, so the optional is empty and needs a record before its
             // teachpacks can be set.
             s.default_language_settings = TeachingSettings{};
             s.default_language_settings->teachpacks = {"2htdp/image"};
         },
         nested},
        {"CR LF line ends", "{\r\n  \"vim_mode\": false,\r\n  \"x\": 1\r\n}\r\n",
         [](Settings& s) { s.vim_mode = true, s.rainbow_colors = {"#123"}; },
         "{\r\n  \"vim_mode\": true,\r\n  \"x\": 1,\r\n  \"rainbow_colors\": [\r\n    \"#123\"\r\n  ]\r\n}\r\n"},
        {"an empty object", "{}", [](Settings& s) { s.autosave = true; }, "{\n  \"autosave\": true\n}"},
        {"nothing changed: nothing written", "{ \"vim_mode\" : false }", [](Settings&) {}, "{ \"vim_mode\" : false }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(settings_file(), c.file);
        auto [s, err] = load_capturing();
        ASSERT_EQ(err, "");
        c.change(s);
        // Having nothing to write counts as success, as the last case shows.
        ASSERT_FALSE(s.save());
        const std::string text = read_file(settings_file());
        EXPECT_EQ(text, c.expected);
        // A second check besides the exact text: the edited file must still parse and give the
        // whole record held in memory.
        auto back = Settings::deserialize(vandrel::strip_jsonc(text));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, s) << text;
    }
}

// A key changed by hand while the program runs is kept when the program
// writes another; a file broken by hand meanwhile is not written over, and
// the user is told as for a file broken at start.
TEST_F(ConfigTest, HandEditsMadeWhileRunningAreKept) {
    write_file(settings_file(), "{\"vim_mode\": false, \"theme\": \"a\"}");
    Settings s = load_capturing().first;
    // Written behind the program's back: the record in memory still has theme "a". Since that
    // field is as it was loaded, the save must write vim_mode and leave "b" alone.
    write_file(settings_file(), "{\"vim_mode\": false, \"theme\": \"b\" // by hand\n}");
    s.vim_mode = true;
    ASSERT_FALSE(s.save());
    EXPECT_EQ(read_file(settings_file()), "{\"vim_mode\": true, \"theme\": \"b\" // by hand\n}");

    const std::string broken = "{\"vim_mode\": true \"theme\": \"c\"}";
    write_file(settings_file(), broken);
    s.autosave = true;
    ::testing::internal::CaptureStderr();
    // The save reads the file again before writing, so it notices damage done after a good load.
    EXPECT_EQ(s.save(), std::make_error_code(std::errc::operation_canceled));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("vandrel: ignoring invalid " + settings_file().string() + ": ")) << err;
    EXPECT_EQ(read_file(settings_file()), broken);
    auto told = vandrel::take_unusable_settings_error();
    ASSERT_TRUE(told);
    EXPECT_NE(told->find("line 1"), std::string::npos) << *told;
}

TEST_F(ConfigTest, SaveIntoAFreshNestedFolder) {
    // Two levels are missing, so creating just the last folder would not be enough.
    fs::path dir = root_ / "a" / "b";
    setenv("VANDREL_CONFIG_DIR", dir.c_str(), 1);
    ASSERT_FALSE(Settings{}.save());
    EXPECT_TRUE(fs::is_regular_file(dir / "settings.json"));  // no "vandrel" below it
}

TEST(SettingsRecord, FormsAndDefaults) {
    EXPECT_EQ(Settings::deserialize("{}").value(), Settings::defaults());
    EXPECT_EQ(Settings::deserialize(R"({"wrap_guide_column": null})").value().wrap_guide_column, std::nullopt);
    // A variant may also be written as an object with the variant as its key and null as its
    // value.
    EXPECT_EQ(Settings::deserialize(R"({"cursor_shape": {"block": null}})").value().cursor_shape, CursorShape::Block);
    // In the list form values go by position: the first is the theme, the second the buffer font
    // size, and the rest keep their defaults. The order of fields is thus part of the format, and
    // moving one changes what such a file means.
    auto arr = Settings::deserialize(R"(["One Light", 12])");
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->theme, "One Light");
    EXPECT_EQ(arr->buffer_font_size, 12.0f);
    EXPECT_EQ(arr->ui_font_size, 14.0f);
    // An empty object gives a record of defaults, which is not the same as having no record.
    EXPECT_EQ(Settings::deserialize(R"({"default_language_settings": {}})").value().default_language_settings,
              TeachingSettings{});
    Settings a, b;
    b.show_tab_bar = false;
    EXPECT_NE(a, b);
}

TEST(TeachingRecord, ArrayFormAndDefaults) {
    // Three values fill case_sensitive, printing_style and fraction_style by position; the fields
    // after them keep their defaults.
    auto t = vandrel::json::decode_text<TeachingSettings>(R"([false, "print", "mixed-fraction"])");
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_FALSE(t->case_sensitive);
    EXPECT_EQ(t->printing_style, vandrel::PrintingStyle::Print);
    EXPECT_EQ(t->fraction_style, vandrel::FractionStyle::MixedFraction);
    EXPECT_TRUE(t->insert_newlines);
    EXPECT_EQ(t->annotations, "none");
}

// A memory that does not read is said, on standard error and to the window,
// and set aside with its bytes: the next choice writes the memory whole and
// would drop every other file's level.
TEST_F(ConfigTest, ADamagedLanguageMemoryIsReportedAndSetAside) {
    const fs::path file = config_ / "languages.json", aside = config_ / "languages.json.damaged";
    EXPECT_EQ(LangMemory::load(), LangMemory{});  // missing: nothing to say
    EXPECT_FALSE(fs::exists(aside));
    (void)vandrel::take_damaged_file_notices();
    // A comment is an error here, unlike in settings.json, and so is a missing `files` key. The
    // last text is cut off inside a string, as a partial write would leave it, and the error names
    // its last character, column 43.
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "missing field `files` at line 1 column 2"},
        {"// remembered\n{\"files\": {\"/a.rkt\": \"r5rs\"}}", "expected value at line 1 column 1"},
        {"{\"files\": {\"/a.rkt\": \"r5rs\", \"/b.scm\": \"pre", "EOF while parsing a string at line 1 column 43"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        write_file(file, text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(LangMemory::load(), LangMemory{});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "vandrel: ignoring invalid " + file.string() + ": " + reason + "; kept as languages.json.damaged\n");
        EXPECT_FALSE(fs::exists(file));
        // From the second case on, an older damaged copy is already there. It must be replaced by
        // the newest one.
        EXPECT_EQ(read_file(aside), text);
        EXPECT_EQ(vandrel::take_damaged_file_notices(),
                  std::vector<std::string>{"languages.json has an error (" + reason +
                                           "); it was set aside as languages.json.damaged"});
    }
}

TEST_F(ConfigTest, LanguageMemoryRecordRules) {
    // A repeated `files` key is an error, whereas a path repeated inside it is not, as the end of
    // this test shows.
    EXPECT_EQ(LangMemory::deserialize(R"({"files": {}, "files": {}})").error().message, "duplicate field `files`");
    EXPECT_EQ(LangMemory::deserialize(R"({"files": []})").error().message, "invalid type: sequence, expected a map");
    // A list is accepted as a form of the record, but its one element is required; the settings
    // record fills missing elements with defaults instead.
    EXPECT_EQ(LangMemory::deserialize("[]").error().message,
              "invalid length 0, expected struct LangMemory with 1 element");

    // The unknown key "v" is skipped without an error.
    auto m = LangMemory::deserialize(R"({"v": 1, "files": {"/a.rkt": "r5rs", "/a.rkt": "pretty-big"}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->files.at("/a.rkt"), "pretty-big");  // the later entry wins
}

TEST_F(ConfigTest, LanguageMemorySavesAndSkipsNonUtf8Paths) {
    LangMemory empty;
    // An empty memory is still written, with its `files` key, because a file without that key
    // would not load.
    empty.save();
    EXPECT_EQ(read_file(config_ / "languages.json"), "{\n  \"files\": {}\n}");

    LangMemory m;
    // The byte FF cannot occur in UTF-8, so this path has no form in the JSON file. It is left
    // out, and the other entry must still be saved.
    m.files[fs::path("/work/bad\xFF.rkt")] = "pretty-big";
    m.files[fs::path("/work/old.rkt")] = "r5rs";
    m.save();
    EXPECT_EQ(read_file(config_ / "languages.json"), "{\n  \"files\": {\n    \"/work/old.rkt\": \"r5rs\"\n  }\n}");
    LangMemory expected;
    expected.files[fs::path("/work/old.rkt")] = "r5rs";
    EXPECT_EQ(LangMemory::load(), expected);
}

}  // namespace
