// Short notices shown bottom right: the record and how one is raised. Drawing
// them belongs to the interface pass.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

enum class ToastKind : std::uint8_t { Info = 0, Success = 1, Failure = 2 };

// An expiry that never comes: the toast stays until the program ends.
inline constexpr double kToastNever = std::numeric_limits<double>::max();
inline constexpr double kToastSeconds = 3.5;

struct Toast {
    std::string text;  // shown as it is
    double expires = 0;  // frame time in seconds; kToastNever: never
    ToastKind kind = ToastKind::Info;
    // The frame time it was raised at, and whether its life has started: it
    // starts in the first frame after one drew it, so a toast raised as a
    // modal dialog closes (its frame's time taken before the dialog opened)
    // still shows for its whole time.
    double raised = 0;
    bool started = false;
    friend bool operator==(const Toast&, const Toast&) = default;
};

// The workbench's toasts, oldest first, with the two things raising one needs.
struct ToastList {
    std::vector<Toast> toasts;
    std::function<double()> now;      // the toolkit's input time; empty: 0
    std::function<void()> repaint;    // asks for a new frame; empty: none
    std::function<void(const Toast&)> observer;  // told of each new toast (automation logs them); empty: none

    double time() const { return now ? now() : 0.0; }
};

// Appends a toast expiring kToastSeconds from now and asks for a repaint.
void push_toast(ToastList& list, std::string text, ToastKind kind);
inline void push_toast_str(ToastList& list, std::string_view text, ToastKind kind) {
    push_toast(list, std::string(text), kind);
}

// Starts the life of every toast drawn in an earlier frame than `now`'s:
// its expiry moves on by the time that passed since it was raised.
void start_toast_lives(ToastList& list, double now);

// Removes every toast whose expiry is not later than `now`.
void drop_expired_toasts(ToastList& list, double now);

}  // namespace vandrel
