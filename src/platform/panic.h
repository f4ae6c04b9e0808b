// Unrecoverable faults: a report, a line on standard error, then abort.
//
// The crash reports install the reporter (startup/crash.h); this layer knows
// nothing about them, so the lowest folders can end the program the same way.
#pragma once

#include <string_view>

namespace vandrel {

// Writes the report of a panic on the calling thread. Must not throw.
using PanicReporter = void (*)(std::string_view thread_name, std::string_view message);

// Replaces the process-wide reporter and returns the previous one (none at first).
PanicReporter set_panic_reporter(PanicReporter reporter);

// An unrecoverable fault on the calling thread: the reporter (when one is
// installed) writes its report with `message`, then "vandrel: panic: {message}"
// goes to stderr and the program aborts.
[[noreturn]] void panic(std::string_view message);

}  // namespace vandrel
