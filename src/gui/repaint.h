// Waking the window from any thread, and timed repaints on the UI thread.
//
// The run loop sleeps in SDL_WaitEventTimeout while nothing changes; other
// threads (backend readers, file watchers, the updater) call
// `request_repaint()` when they have handed something over. It posts an SDL
// event under a lock and does nothing once the window is gone, so a thread
// that outlives the window can still call it.
#pragma once

#include <cstdint>
#include <optional>

namespace vandrel::gui {

// Thread-safe: the next frame is drawn as soon as the loop wakes.
void request_repaint();

// Used by the run loop: enables waking with the SDL event type registered for
// it, or disables it (0) before SDL shuts down.
void set_wake_event_type(uint32_t sdl_event_type);
// Takes (and clears) the flag `request_repaint` set.
bool take_repaint_request();
// Calls of `request_repaint` so far, from any thread.
uint64_t repaint_asks();

// A UI-thread schedule of timed repaints: the earliest deadline wins.
class RepaintSchedule {
public:
    // Asks for a frame at `now + seconds` (negative or NaN means now).
    void after(double now, double seconds);
    // The pending deadline, if any.
    std::optional<double> deadline() const { return deadline_; }
    // True (and clears the deadline) once `now` reached it.
    bool due(double now);
    // Milliseconds to wait from `now` until the deadline, capped at `cap_ms`;
    // `cap_ms` when there is none.
    int wait_ms(double now, int cap_ms) const;

private:
    std::optional<double> deadline_;
};

}  // namespace vandrel::gui
