// The updater's state as the window shows it: what the update check is
// doing, and the copy the dialogs and the status bar read.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vandrel {

struct UpdateState {
    enum class Kind { Idle, Checking, UpToDate, Available, Downloading, Ready, Failed };
    Kind kind = Kind::Idle;
    std::string version;  // Available, Downloading, Ready
    std::string text;     // Available: the reason; Failed: the message

    static UpdateState idle() { return {}; }
    static UpdateState checking() { return {Kind::Checking, {}, {}}; }
    static UpdateState up_to_date() { return {Kind::UpToDate, {}, {}}; }
    static UpdateState available(std::string v, std::string reason) {
        return {Kind::Available, std::move(v), std::move(reason)};
    }
    static UpdateState downloading(std::string v) { return {Kind::Downloading, std::move(v), {}}; }
    static UpdateState ready(std::string v) { return {Kind::Ready, std::move(v), {}}; }
    static UpdateState failed(std::string message) { return {Kind::Failed, {}, std::move(message)}; }
    friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

// The updater's state as the dialogs read it, copied at one moment.
struct UpdateStatus {
    UpdateState state;
    std::optional<std::string> ready_version;
    std::string download_page;  // the web page a newer version is downloaded from
};

}  // namespace vandrel
