// Development mode: built-in theme files read from VANDREL_DEV and reloaded
// when they change on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/resources.h"
#include "support/theme_env.h"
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

    // Waits up to a second for a message; true when one came.
    static bool message_within_a_second(ReloadSignal& s) {
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (s.pending.load() > 0) return true;
            std::this_thread::sleep_for(5ms);
        }
        return s.pending.load() > 0;
    }

    // Lets the events of earlier changes arrive, then forgets them.
    static void settle(ThemeState& state) {
        std::this_thread::sleep_for(150ms);
        state.dev_theme_watcher->messages->drain();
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
    state.dev_theme_watcher = watch_dev_themes([&wakes] { wakes.fetch_add(1); });
    ASSERT_TRUE(state.dev_theme_watcher.has_value());
    ReloadSignal& messages = *state.dev_theme_watcher->messages;
    Settings settings;
    settings.theme = "One Dark";
    set_theme(state, settings, "One Dark", false);
    EXPECT_FALSE(reload_dev_themes(state, settings));  // nothing yet

    // An edit in place.
    write_file(themes_ / "one-dark.json", renamed_one_dark("One Dark Edited"));
    ASSERT_TRUE(message_within_a_second(messages));
    EXPECT_GT(wakes.load(), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(reload_dev_themes(state, settings));
    EXPECT_EQ(state.theme_catalog[1].theme.name, "One Dark Edited");
    EXPECT_EQ(state.theme.name, "Velk One Dark");  // "One Dark" is gone
    EXPECT_FALSE(state.visuals_key.has_value());
    EXPECT_FALSE(reload_dev_themes(state, settings));  // every message taken at once

    // A new file.
    settle(state);
    write_file(themes_ / "extra.json", R"({"themes": []})");
    EXPECT_TRUE(message_within_a_second(messages));

    // A save that writes a temporary file and renames it into place.
    write_file(themes_ / ".one-dark.json.tmp", renamed_one_dark("One Dark Renamed"));
    settle(state);
    fs::rename(themes_ / ".one-dark.json.tmp", themes_ / "one-dark.json");
    ASSERT_TRUE(message_within_a_second(messages));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(reload_dev_themes(state, settings));
    EXPECT_EQ(state.theme_catalog[1].theme.name, "One Dark Renamed");

    // Removing a file alone causes no reload.
    settle(state);
    fs::remove(themes_ / "extra.json");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(messages.pending.load(), 0u);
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
