/*
 * Pins down when a change of update state becomes a toast and in what words. The decision takes
 * three inputs: the state, whether the user asked for the check, and the last version announced.
 * The caller owns that version and passes the same variable to successive calls, so an
 * announcement made by one call silences later automatic ones.
 */
#include "update/update_notices.h"

#include <gtest/gtest.h>

#include "update/update_feed.h"

#include <optional>
#include <string>

namespace {

using namespace vandrel;
using Toast = std::optional<std::pair<std::string, ToastKind>>;

TEST(UpdateNotices, ToastsByStateAndOrigin) {
    std::optional<std::string> last;
    EXPECT_EQ(update_notice_toast(UpdateState::up_to_date(), true, last),
              Toast({"Vandrel is up to date (1.0.0-beta.11).", ToastKind::Success}));
    EXPECT_EQ(update_notice_toast(UpdateState::up_to_date(), false, last), std::nullopt);
    EXPECT_EQ(update_notice_toast(UpdateState::failed("Couldn't reach x (y)."), true, last),
              Toast({"Couldn't reach x (y).", ToastKind::Failure}));
    EXPECT_EQ(update_notice_toast(UpdateState::failed("Couldn't reach x (y)."), false, last), std::nullopt);
    for (const UpdateState& quiet : {UpdateState::idle(), UpdateState::checking(), UpdateState::downloading("1.0.0")})
        EXPECT_EQ(update_notice_toast(quiet, true, last), std::nullopt);
    // Quiet states and check results leave the memory empty; had one written to it, a later
    // announcement could be held back.
    EXPECT_EQ(last, std::nullopt);
}

TEST(UpdateNotices, AutomaticAnnouncementsOncePerVersion) {
    std::optional<std::string> last;
    const UpdateState available = UpdateState::available("1.0.0-beta.12", "This is a development build.");
    EXPECT_EQ(update_notice_toast(available, false, last),
              Toast({"Vandrel 1.0.0-beta.12 is available. This is a development build. Click Update in the status "
                     "bar to download it.",
                     ToastKind::Info}));
    // The call stores the version it announced, and this is what makes the next automatic call
    // return nothing.
    EXPECT_EQ(last, "1.0.0-beta.12");
    EXPECT_EQ(update_notice_toast(available, false, last), std::nullopt);
    // A ready of the same version after an automatic available: no second toast.
    EXPECT_EQ(update_notice_toast(UpdateState::ready("1.0.0-beta.12"), false, last), std::nullopt);
    // The user asked: always told.
    EXPECT_EQ(update_notice_toast(UpdateState::ready("1.0.0-beta.12"), true, last),
              Toast({"Vandrel 1.0.0-beta.12 is ready. It installs when you quit, or choose Restart to Update in the "
                     "status bar.",
                     ToastKind::Success}));
    // A newer version is news again.
    EXPECT_TRUE(update_notice_toast(UpdateState::ready("1.0.0-beta.13"), false, last));
    // The memory holds one version: beta.13 replaces beta.12 rather than joining it.
    EXPECT_EQ(last, "1.0.0-beta.13");
}

TEST(UpdateNotices, FailedInstallText) {
    // The site comes from the constant, so a changed address needs no edit here; the version and
    // the reason go in as given.
    EXPECT_EQ(update_failure_text("1.0.0-beta.12", "couldn't move"),
              "Vandrel couldn't install 1.0.0-beta.12: couldn't move. Download it from " +
                  std::string(vandrel::download_site) + " instead.");
}

}  // namespace
