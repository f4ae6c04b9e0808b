// What a terminal's program asks of the application (title, clipboard,
// colour and size queries, replies) and what happens to it (output, exit),
// and the state the session, the grid and the reader thread share for it.
//
// [SECTION] Shared state
// [SECTION] Events
// [SECTION] Listener
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "terminal/loop_channel.h"
#include "terminal/types.h"

namespace vandrel::terminal {

// ---------------------------------------------------------------------------
// [SECTION] Shared state
// ---------------------------------------------------------------------------

// Colour-table indices beyond the 256-colour palette.
inline constexpr unsigned kForegroundIndex = 256;
inline constexpr unsigned kBackgroundIndex = 257;
inline constexpr unsigned kCursorIndex = 258;
// The answer to a query for a colour the table lacks.
inline constexpr Rgb kUnknownColor{160, 160, 160};

struct ClipboardStore {
    ClipboardKind kind = ClipboardKind::Clipboard;
    std::string text;
    friend bool operator==(const ClipboardStore&, const ClipboardStore&) = default;
};

// A value with a lock of its own.
template <class T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // Runs f on the value under the lock; f must take no other lock.
    template <class F>
    auto with(F&& f) {
        std::lock_guard lock(mutex_);
        return f(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// Redraw request; thread-safe and valid after the window is gone.
using Waker = std::function<void()>;

struct TerminalListenerState {
    Waker wake;                                     // set at creation; never changed
    Locked<std::optional<std::string>> title;       // the program's title, if it set one
    Locked<std::optional<LoopSender>> sender;       // the event loop's, once the PTY started
    Locked<std::map<unsigned, Rgb>> colors;         // palette 0-15 and 256-258, kept by the panel
    Locked<std::optional<std::int32_t>> exit_code;  // present once the program has exited
    Locked<TextAreaSize> text_area_size;            // kept by the panel on every resize
    // Clipboard stores waiting for the UI thread, which alone may touch the
    // clipboard.
    Locked<std::vector<ClipboardStore>> clipboard;

    void request_redraw() const {
        if (wake) wake();
    }
};

// ---------------------------------------------------------------------------
// [SECTION] Events
// ---------------------------------------------------------------------------

namespace event {
struct Wakeup {};
struct MouseCursorDirty {};
struct CursorBlinkingChange {};
struct Title {
    std::string text;
};
struct ResetTitle {};
struct ClipboardStore {
    ClipboardKind kind = ClipboardKind::Clipboard;
    std::string text;
};
struct ClipboardLoad {
    ClipboardKind kind = ClipboardKind::Clipboard;
};
struct ColorRequest {
    unsigned index = 0;
    std::function<std::string(Rgb)> format;
};
struct PtyWrite {
    std::string text;
};
struct TextAreaSizeRequest {
    std::function<std::string(TextAreaSize)> format;
};
struct Bell {};
struct Exit {};
struct ChildExit {
    int wait_status = 0;
};
}  // namespace event

using Event = std::variant<event::Wakeup, event::MouseCursorDirty, event::CursorBlinkingChange, event::Title,
                           event::ResetTitle, event::ClipboardStore, event::ClipboardLoad, event::ColorRequest,
                           event::PtyWrite, event::TextAreaSizeRequest, event::Bell, event::Exit,
                           event::ChildExit>;

// ---------------------------------------------------------------------------
// [SECTION] Listener
// ---------------------------------------------------------------------------

// The exit code of a wait status: the exit status, 128 + the signal that
// ended the child, or 1 for a stopped or continued status.
std::int32_t exit_code_from_status(int wait_status);

class TerminalListener {
public:
    TerminalListener() = default;
    explicit TerminalListener(std::shared_ptr<TerminalListenerState> state) : state_(std::move(state)) {}

    // Called on the reader thread (possibly under the grid lock) and on the
    // UI thread. Takes at most one state lock at a time.
    void send_event(Event e) const;
    // Sends bytes to the program through the stored sender; dropped without one.
    void write_to_pty(std::string bytes) const;

    const std::shared_ptr<TerminalListenerState>& state() const { return state_; }

private:
    std::shared_ptr<TerminalListenerState> state_;
};

}  // namespace vandrel::terminal
