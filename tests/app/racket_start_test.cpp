/*
 * Exercises starting the Racket side against a fake backend folder, then the timing of the toasts
 * that report its failures. ensure_racket fills a RacketSide from settings.racket_path on its
 * first call only, and server_request_blocking then answers from whatever state that start left.
 * The early path has a fixed order: start_racket_before_window, then take_early_racket, then
 * adopt_early_racket, which moves the result into the application's side and turns an install
 * failure into a toast. The toast tests supply their own clock, so their 3.5 s lives pass without
 * waiting.
 */
#include "workbench/racket_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>

#include "workbench/toasts.h"
#include "racket/fake_backends.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Member order matters. The cache variable is built from dir's path, so dir comes first;
// destruction runs in reverse, so racket goes before the environment is restored and the folder is
// removed.
class RacketSideTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv cache{"XDG_CACHE_HOME", (dir.path / "cache").string()};
    Settings settings;
    ToastList toasts;
    RacketSide racket;
    // Reader threads outlive the test; they may call this after it ends.
    std::shared_ptr<std::atomic<int>> redraws = std::make_shared<std::atomic<int>>(0);
    // Captures a copy of the shared pointer rather than the fixture, so a late call still finds a
    // live counter. The counter is atomic because those calls come from other threads.
    RedrawHandle redraw = [r = redraws] { ++*r; };
};

TEST_F(RacketSideTest, MissingRacketIsRememberedAndNothingStarts) {
    settings.racket_path = (dir.path / "nowhere" / "racket").string();
    ensure_racket(racket, settings, toasts, redraw);
    // Started means the start was attempted, not that it succeeded; a missing Racket sets it too.
    EXPECT_TRUE(racket.racket_started);
    EXPECT_TRUE(racket.racket_missing);
    EXPECT_FALSE(racket.racket_path);
    EXPECT_FALSE(racket.version_probe);
    EXPECT_FALSE(racket.language_server);
    EXPECT_TRUE(toasts.toasts.empty());

    // Only the first call does anything.
    test::FakeBackendFolder backend;
    // This path is valid, so a second real attempt would clear racket_missing and fill scripts.
    settings.racket_path = backend.env->racket.string();
    ensure_racket(racket, settings, toasts, redraw);
    EXPECT_TRUE(racket.racket_missing);
    EXPECT_FALSE(racket.scripts);

    auto reply = server_request_blocking(racket, settings, toasts, redraw,
                                         ServerRequest{ServerRequest::WxmeRead{"/x.rkt"}});
    EXPECT_EQ(reply.error(), "Racket was not found, and it is needed for files saved by DrRacket with images or boxes.");
}

TEST_F(RacketSideTest, FoundRacketStartsServerRunnerAndProbe) {
    test::FakeBackendFolder backend;
    settings.racket_path = backend.env->racket.string();
    ensure_racket(racket, settings, toasts, redraw);
    EXPECT_FALSE(racket.racket_missing);
    EXPECT_EQ(racket.racket_path, backend.env->racket);
    ASSERT_TRUE(racket.scripts);
    EXPECT_TRUE(fs::exists(racket.scripts->folder / "server.rkt"));
    // The scripts are installed below XDG_CACHE_HOME, which the fixture points into its temporary
    // folder, so the user's own cache is left alone.
    EXPECT_TRUE(racket.scripts->folder.string().starts_with((dir.path / "cache").string()));
    EXPECT_TRUE(racket.language_server.has_value());
    EXPECT_TRUE(racket.spare_runner.has_value());
    EXPECT_TRUE(toasts.toasts.empty());

    // The version is the one the compile check read from the fake's banner, answered once.
    ASSERT_TRUE(racket.version_probe.has_value());
    // The condition also does the work: each take_racket_version call looks for the answer, and
    // the probe is emptied once it has been taken.
    ASSERT_TRUE(test::wait_until(
        [&] {
            take_racket_version(racket);
            return !racket.version_probe.has_value();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(racket.racket_version, std::optional<std::string>("8.7"));
}

TEST_F(RacketSideTest, InstallFailureIsAToastThatNeverExpires) {
    // A plain file in place of the cache folder makes creating anything below it fail, even for a
    // user whom permissions would not stop.
    test::write_all(dir.path / "cache", "a file where the cache folder should be");
    test::FakeBackendFolder backend;
    settings.racket_path = backend.env->racket.string();
    ensure_racket(racket, settings, toasts, redraw);
    ASSERT_EQ(toasts.toasts.size(), 1u);
    EXPECT_TRUE(toasts.toasts[0].text.starts_with("Could not start Racket: ")) << toasts.toasts[0].text;
    EXPECT_EQ(toasts.toasts[0].expires, kToastNever);
    EXPECT_EQ(toasts.toasts[0].kind, ToastKind::Failure);
    EXPECT_FALSE(racket.scripts);
    EXPECT_FALSE(racket.language_server);
    EXPECT_FALSE(racket.spare_runner);
    // Finding Racket and installing the scripts are separate steps: the path is kept although the
    // install failed, so later requests report a server that isn't running rather than a missing
    // Racket.
    EXPECT_EQ(racket.racket_path, backend.env->racket);

    drop_expired_toasts(toasts, 1e300);
    EXPECT_EQ(toasts.toasts.size(), 1u);

    auto reply = server_request_blocking(racket, settings, toasts, redraw,
                                         ServerRequest{ServerRequest::WxmeRead{"/x.rkt"}});
    EXPECT_EQ(reply.error(), "The Racket server is not running.");
}

TEST_F(RacketSideTest, ASilentServerTimesOut) {
    test::FakeBackendFolder backend;
    // The loop reads every request and prints nothing, so the server stays alive and the wait can
    // end only by its time limit. It must be written before create launches the server.
    test::write_all(backend.dir.path / "server.rkt", "while IFS= read -r line; do :; done\n");
    auto server = LanguageServer::create(backend.env);
    ASSERT_TRUE(server.has_value());
    // With this set, ensure_racket leaves the side alone, so the silent server placed by hand is
    // not replaced.
    racket.racket_started = true;
    racket.language_server.emplace(std::move(*server));
    auto start = std::chrono::steady_clock::now();
    auto reply = server_request_blocking(racket, settings, toasts, redraw,
                                         ServerRequest{ServerRequest::WxmeRead{"/x.rkt"}},
                                         std::chrono::milliseconds(300));
    EXPECT_EQ(reply.error(), "Racket took too long to answer.");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(RacketVersionProbe, RealRacketReportsItsVersion) {
    if (!fs::exists("/usr/bin/racket")) GTEST_SKIP() << "racket is not installed";
    auto version = racket_version_probe("/usr/bin/racket");
    ASSERT_TRUE(version.has_value());
    // Accepts a bare version such as 8.7 and rejects a whole banner, which would contain spaces.
    // The cast is needed because isdigit is undefined for negative char values.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version->front())) && version->find('.') != std::string::npos &&
                version->find_first_of(" \n") == std::string::npos)
        << *version;
    EXPECT_FALSE(racket_version_probe("/nonexistent/racket").has_value());
}

TEST(Toasts, PushGivesThreeAndAHalfSecondsAndRepaints) {
    double now = 10.0;
    int repaints = 0;
    ToastList list{{}, [&] { return now; }, [&] { ++repaints; }, {}};
    push_toast(list, "one", ToastKind::Info);
    now = 11.0;
    push_toast_str(list, "two", ToastKind::Success);
    ASSERT_EQ(list.toasts.size(), 2u);
    // The last value is the time of the push, and the expiry is that time plus 3.5: 10.0 gives
    // 13.5, and 11.0 gives 14.5.
    EXPECT_EQ(list.toasts[0], (Toast{"one", 13.5, ToastKind::Info, 10.0}));
    EXPECT_EQ(list.toasts[1], (Toast{"two", 14.5, ToastKind::Success, 11.0}));
    EXPECT_EQ(repaints, 2);
    drop_expired_toasts(list, 13.5);  // an expiry equal to now is gone
    ASSERT_EQ(list.toasts.size(), 1u);
    EXPECT_EQ(list.toasts[0].text, "two");
}

// A toast's time counts from the frame after the one that drew it: raised
// in a frame whose time was taken before a file dialog held the window for
// 5 s, it still shows for its 3.5 s once the window draws again. A toast
// that never expires stays so.
TEST(Toasts, LifeStartsInTheFrameAfterTheOneThatDrewIt) {
    double now = 10.0;
    ToastList list{{}, [&] { return now; }, {}, {}};
    push_toast(list, "Save failed: Permission denied", ToastKind::Failure);
    push_toast(list, "Racket is missing", ToastKind::Failure);
    list.toasts[1].expires = kToastNever;
    start_toast_lives(list, 10.0);  // the frame that raised them draws them
    EXPECT_FALSE(list.toasts[0].started);
    // 15.0 is later than the push at 10.0, so the life starts here and ends at 15.0 + 3.5 = 18.5.
    // Under the expiry set by the push, 13.5, the toast would already be gone.
    start_toast_lives(list, 15.0);  // the next frame, after the dialog
    EXPECT_TRUE(list.toasts[0].started);
    EXPECT_DOUBLE_EQ(list.toasts[0].expires, 18.5);
    EXPECT_EQ(list.toasts[1].expires, kToastNever);
    drop_expired_toasts(list, 18.4);
    EXPECT_EQ(list.toasts.size(), 2u);
    // A second start would move the expiry to 22.0, and the drop below would then keep both
    // toasts.
    start_toast_lives(list, 18.5);  // a started toast does not move again
    drop_expired_toasts(list, 18.5);
    ASSERT_EQ(list.toasts.size(), 1u);
    EXPECT_EQ(list.toasts[0].text, "Racket is missing");
}

// Started by the program before its window, from the settings file; the
// application adopts the side, and an install failure becomes its toast.
TEST_F(RacketSideTest, TheSideStartedBeforeTheWindowIsAdoptedOnce) {
    test::FakeBackendFolder backend;
    ScopedEnv config{"VANDREL_CONFIG_DIR", (dir.path / "config").string()};
    fs::create_directories(dir.path / "config");
    test::write_all(dir.path / "config" / "settings.json",
                    "{\n  // the user's own path\n  \"racket_path\": \"" + backend.env->racket.string() + "\"}");
    for (bool install_fails : {false, true}) {
        SCOPED_TRACE(install_fails ? "install fails" : "installed");
        // Overrides the fixture's cache variable for this pass only. It uses a separate file
        // because the first pass has already made the cache path a folder.
        std::optional<ScopedEnv> blocked;
        if (install_fails) {
            test::write_all(dir.path / "blocked", "a file where the cache folder should be");
            blocked.emplace("XDG_CACHE_HOME", (dir.path / "blocked").string());
        }
        start_racket_before_window();
        auto early = take_early_racket();
        ASSERT_TRUE(early);
        // Taking empties the slot, so the second pass cannot pick up the side left by the first.
        EXPECT_FALSE(take_early_racket());

        RacketSide adopted;
        ToastList shown;
        adopt_early_racket(std::move(*early), adopted, shown);
        EXPECT_TRUE(adopted.racket_started);
        EXPECT_EQ(adopted.racket_path, backend.env->racket);
        EXPECT_EQ(adopted.language_server.has_value(), !install_fails);
        EXPECT_EQ(adopted.spare_runner.has_value(), !install_fails);
        ASSERT_EQ(shown.toasts.size(), install_fails ? 1u : 0u);
        if (install_fails) {
            EXPECT_TRUE(shown.toasts[0].text.starts_with("Could not start Racket: ")) << shown.toasts[0].text;
            EXPECT_EQ(shown.toasts[0].expires, kToastNever);
        }

        // Adopted, the side is started: the first poll's start does nothing more.
        Settings elsewhere;
        // No program exists here, so a start that really ran would set racket_missing.
        elsewhere.racket_path = (dir.path / "nowhere" / "racket").string();
        ensure_racket(adopted, elsewhere, shown, redraw);
        EXPECT_FALSE(adopted.racket_missing);
    }
}

}  // namespace
}  // namespace vandrel
