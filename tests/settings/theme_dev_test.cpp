// Development mode: built-in theme files read from VANDREL_DEV and reloaded
// when they change on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>

#include "platform/resources.h"
#include "support/theme_env.h"
#include "support/wait.h"
#include "settings/theme_catalog.h"

using namespace vandrel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ThemeDevTest : public vandrel::testing::ThemeEnvTest {
protected:
    void SetUp() override {
        ThemeEnvTest::SetUp();
        dev_ = root_ / "checkout";
        themes_ = dev_ / "assets/themes";
        fs::create_directories(themes_);
        for (const auto& r : resources::with_prefix("assets/themes/"))
            write_file(dev_ / std::string(r.name), r.text());
        set_env("VANDREL_DEV", dev_.string());
    }

    // Waits for a message; true when one came.
    static bool message_arrives(ReloadSignal& s) {
        return test::wait_until([&] { return s.pending.load() > 0; }, 10s, 5ms);
    }

    // Starts the watcher afresh: events of earlier changes die with the old
    // one, so what arrives next comes from what the test does next.
    static ReloadSignal& restart_watcher(ThemeState& state, const std::function<void()>& wake) {
        state.dev_theme_watcher.reset();
        state.dev_theme_watcher = watch_dev_themes(wake);
        EXPECT_TRUE(state.dev_theme_watcher.has_value());
        return *state.dev_theme_watcher->messages;
    }

    fs::path dev_, themes_;
};

std::string renamed_one_dark(std::string_view new_name) {
    std::string text(resources::text("assets/themes/one-dark.json"));
    const std::string from = "\"name\": \"One Dark\"";
    std::size_t at;
    while ((at = text.find(from)) != std::string::npos) text.replace(at, from.size(), "\"name\": \"" + std::string(new_name) + "\"");
    return text;
}

}  // namespace

TEST_F(ThemeDevTest, BuiltInFilesComeFromTheCheckout) {
    ASSERT_EQ(dev_assets_dir(), dev_);
    write_file(themes_ / "one-dark.json", renamed_one_dark("One Dark (dev)"));
    auto catalog = load_theme_catalog();
    ASSERT_GE(catalog.size(), 2u);
    EXPECT_EQ(catalog[1].theme.name, "One Dark (dev)");

    // A broken copy of the default file drops the default; lookups still find it.
    write_file(themes_ / "velk-one-dark.json", "{ broken");
    catalog = load_theme_catalog();
    EXPECT_EQ(catalog.front().theme.name, "One Dark (dev)");
    EXPECT_EQ(theme_by_name(catalog, "missing").name, "Velk One Dark");
    ThemeState state{catalog, {}, {}, {}};
    Settings settings;
    set_theme(state, settings, "nope", false);
    EXPECT_EQ(state.theme.name, "Velk One Dark");

    // A missing file in the checkout falls back to the compiled-in text.
    fs::remove(themes_ / "gruvbox.json");
    catalog = load_theme_catalog();
    EXPECT_EQ(theme_by_name(catalog, "Gruvbox Dark").name, "Gruvbox Dark");
}

TEST_F(ThemeDevTest, NoThemesFolderMeansCompiledInTextsAndNoWatcher) {
    set_env("VANDREL_DEV", (root_ / "home").string());
    EXPECT_FALSE(dev_assets_dir().has_value());
    EXPECT_FALSE(read_dev_theme("one-dark.json").has_value());
    EXPECT_FALSE(watch_dev_themes([] {}).has_value());
    set_env("VANDREL_DEV", std::nullopt);
    EXPECT_FALSE(watch_dev_themes([] {}).has_value());
}

TEST_F(ThemeDevTest, WritesNewFilesAndRenamesReloadTheCatalogue) {
    std::atomic<int> wakes{0};
    ThemeState state;
    state.theme_catalog = load_theme_catalog();
    const std::function<void()> wake = [&wakes] { wakes.fetch_add(1); };
    state.dev_theme_watcher = watch_dev_themes(wake);
    ASSERT_TRUE(state.dev_theme_watcher.has_value());
    ReloadSignal& messages = *state.dev_theme_watcher->messages;
    Settings settings;
    settings.theme = "One Dark";
    set_theme(state, settings, "One Dark", false);
    EXPECT_FALSE(reload_dev_themes(state, settings));  // nothing yet

    // An edit in place.
    write_file(themes_ / "one-dark.json", renamed_one_dark("One Dark Edited"));
    ASSERT_TRUE(message_arrives(messages));
    EXPECT_GT(wakes.load(), 0);
    EXPECT_TRUE(reload_dev_themes(state, settings));
    EXPECT_EQ(state.theme_catalog[1].theme.name, "One Dark Edited");
    EXPECT_EQ(state.theme.name, "Velk One Dark");  // "One Dark" is gone
    EXPECT_FALSE(state.visuals_key.has_value());
    // Every waiting message is taken at once.
    ReloadSignal& fresh = restart_watcher(state, wake);
    fresh.send();
    fresh.send();
    EXPECT_TRUE(reload_dev_themes(state, settings));
    EXPECT_FALSE(reload_dev_themes(state, settings));

    // A new file.
    ReloadSignal& after_new = restart_watcher(state, wake);
    write_file(themes_ / "extra.json", R"({"themes": []})");
    EXPECT_TRUE(message_arrives(after_new));

    // A save that writes a temporary file and renames it into place.
    write_file(themes_ / ".one-dark.json.tmp", renamed_one_dark("One Dark Renamed"));
    write_file(themes_ / ".sentinel.tmp", "");
    ReloadSignal& after_rename = restart_watcher(state, wake);
    fs::rename(themes_ / ".one-dark.json.tmp", themes_ / "one-dark.json");
    ASSERT_TRUE(message_arrives(after_rename));
    EXPECT_TRUE(reload_dev_themes(state, settings));
    EXPECT_EQ(state.theme_catalog[1].theme.name, "One Dark Renamed");

    // Removing a file alone causes no message: the rename after it sends
    // one, and the watcher reports events in the order they happened.
    ReloadSignal& after_remove = restart_watcher(state, wake);
    fs::remove(themes_ / "extra.json");
    fs::rename(themes_ / ".sentinel.tmp", themes_ / ".sentinel");
    ASSERT_TRUE(message_arrives(after_remove));
    EXPECT_EQ(after_remove.pending.load(), 1u);
}

TEST(DevReloadWatch, OnlyCreateModifyAndRenameSendAMessage) {
    struct Case {
        WatchResult event;
        bool sends;
    };
    const Case cases[] = {
        {WatchEvent{WatchEventKind::Create, {"/a"}, false, false}, true},
        {WatchEvent{WatchEventKind::Modify, {"/a"}, false, true}, true},
        {WatchEvent{WatchEventKind::Rename, {"/a", "/b"}, false, false}, true},
        {WatchEvent{WatchEventKind::Remove, {"/a"}, false, false}, false},
        {WatchEvent{WatchEventKind::Rescan, {}, true, false}, false},
        {std::unexpected(WatchError{"read: failure", {}}), false},
    };
    for (const Case& c : cases) {
        ReloadSignal s;
        int wakes = 0;
        dev_reload_watch(c.event, s, [&wakes] { ++wakes; });
        EXPECT_EQ(s.drain(), c.sends ? 1u : 0u);
        EXPECT_EQ(wakes, c.sends ? 1 : 0);
    }
}
