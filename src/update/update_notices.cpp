/*
 * Chooses the wording and kind of toast for an updater state. A manual check gets an answer when
 * it ends, whatever the outcome, while an automatic one raises a toast only for a version that is
 * available or ready and not yet announced. The caller keeps last_notice between calls as that
 * memory.
 */
#include "update/update_notices.h"

#include "update/update_feed.h"
#include "platform/version.h"

namespace vandrel {

std::optional<std::pair<std::string, ToastKind>> update_notice_toast(const UpdateState& state, bool manual,
                                                                     std::optional<std::string>& last_notice) {
    using Kind = UpdateState::Kind;
    // A manual call skips the comparison but still records the version, so a later automatic check
    // stays quiet about it. Available and Ready share the memory: once 1.2.0 was announced as
    // available, an automatic ready notice for it is dropped.
    auto announce = [&](std::string text, ToastKind kind) -> std::optional<std::pair<std::string, ToastKind>> {
        if (!manual && last_notice == state.version) return std::nullopt;
        last_notice = state.version;
        return std::pair{std::move(text), kind};
    };
    switch (state.kind) {
    case Kind::UpToDate:
        if (!manual) return std::nullopt;
        return std::pair{"Vandrel is up to date (" + std::string(vandrel_version) + ").", ToastKind::Success};
    case Kind::Available:
        return announce("Vandrel " + state.version + " is available. " + state.text +
                            " Click Update in the status bar to download it.",
                        ToastKind::Info);
    case Kind::Ready:
        return announce("Vandrel " + state.version +
                            " is ready. It installs when you quit, or choose Restart to Update in the status bar.",
                        ToastKind::Success);
    case Kind::Failed:
        if (!manual) return std::nullopt;
        return std::pair{state.text, ToastKind::Failure};
    case Kind::Idle:
    case Kind::Checking:
    case Kind::Downloading: return std::nullopt;
    }
    return std::nullopt;
}

std::string update_failure_text(const std::string& version, const std::string& message) {
    return "Vandrel couldn't install " + version + ": " + message + ". Download it from " + std::string(download_site) +
           " instead.";
}

}  // namespace vandrel
