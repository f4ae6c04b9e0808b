/*
 * Keeps one process-wide hook that a setter replaces and a getter copies under the mutex, so
 * callers run it after the lock is released.
 */
#include "projects/scan_seam.h"

#include <mutex>
#include <utility>

namespace vandrel {

namespace {

std::mutex g_scan_ending_mutex;
std::function<void()> g_scan_ending;  // guarded by g_scan_ending_mutex

}  // namespace

void set_scan_ending_hook(std::function<void()> hook) {
    std::lock_guard lock(g_scan_ending_mutex);
    g_scan_ending = std::move(hook);
}

std::function<void()> scan_ending_hook() {
    std::lock_guard lock(g_scan_ending_mutex);
    return g_scan_ending;
}

}  // namespace vandrel
