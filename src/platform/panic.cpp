/*
 * Ends the process on an unrecoverable fault, first telling whichever reporter the atomic slot
 * holds.
 */
#include "platform/panic.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/thread.h"

namespace vandrel {

namespace {

std::atomic<PanicReporter> g_panic_reporter{nullptr};

}  // namespace

PanicReporter set_panic_reporter(PanicReporter reporter) { return g_panic_reporter.exchange(reporter); }

void panic(std::string_view message) {
    if (PanicReporter report = g_panic_reporter.load()) report(current_thread_name(), message);
    // The view need not end in a null byte, so its length bounds the print.
    std::fprintf(stderr, "vandrel: panic: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace vandrel
