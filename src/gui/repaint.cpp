/*
 * Any thread can ask for a frame: an atomic flag records the request and an SDL event ends the
 * loop's sleep. Requests made before the flag is taken merge into one. Timed frames share a single
 * deadline.
 */
#include "gui/repaint.h"
#include "platform/numeric.h"

#include <SDL.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace vandrel::gui {

namespace {
std::mutex wake_mutex;
uint32_t wake_type = 0;  // 0: no window to wake
std::atomic<bool> repaint_flag{false};
std::atomic<uint64_t> repaint_calls{0};
}  // namespace

void request_repaint() {
    repaint_calls.fetch_add(1, std::memory_order_relaxed);
    // Set before the event is pushed, so the loop it wakes finds the flag.
    repaint_flag.store(true, std::memory_order_release);
    // Held through the push: once set_wake_event_type(0) returns, no further event is pushed.
    std::lock_guard lock(wake_mutex);
    if (wake_type == 0) return;
    SDL_Event ev{};
    ev.type = wake_type;
    SDL_PushEvent(&ev);
}

void set_wake_event_type(uint32_t sdl_event_type) {
    std::lock_guard lock(wake_mutex);
    wake_type = sdl_event_type;
}

bool take_repaint_request() { return repaint_flag.exchange(false, std::memory_order_acq_rel); }

uint64_t repaint_asks() { return repaint_calls.load(std::memory_order_relaxed); }

void RepaintSchedule::after(double now, double seconds) {
    if (!(seconds > 0)) seconds = 0;  // NaN and negatives: now
    const double at = now + seconds;
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

bool RepaintSchedule::due(double now) {
    if (deadline_ && now >= *deadline_) {
        deadline_.reset();
        return true;
    }
    return false;
}

int RepaintSchedule::wait_ms(double now, int cap_ms) const {
    if (!deadline_) return cap_ms;
    // Rounded up so the wait does not end short of the deadline: 16.2 ms left gives 17.
    const double ms = std::ceil((*deadline_ - now) * 1000.0);
    if (!(ms > 0)) return 0;
    return std::min(float_to_int<int>(ms), cap_ms);
}

}  // namespace vandrel::gui
