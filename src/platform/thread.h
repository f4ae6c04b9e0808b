// Named threads whose escaping exceptions are reported, not fatal.
//
// Every thread the program starts goes through `spawn_thread`, so that a
// failure inside one ends that thread only and still leaves a trace (the
// crash reports install the handler; this layer knows nothing about them).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace vandrel {

// Called on the failing thread, inside the catch, with the thread's name and a
// description of the exception. Must not throw.
using ThreadFailureHandler = void (*)(std::string_view thread_name, std::string_view description);

// Starts `body` on a new thread named `name` (the OS name is cut to 15 bytes;
// `current_thread_name` gives the full one). An exception escaping `body` goes
// to the failure handler and ends this thread only.
std::thread spawn_thread(std::string name, std::function<void()> body);

// Replaces the process-wide failure handler and returns the previous one.
// The initial handler prints "thread '{name}' failed: {description}" on stderr.
ThreadFailureHandler set_thread_failure_handler(ThreadFailureHandler handler);

// The handler that prints on standard error; the initial one.
void print_thread_failure(std::string_view thread_name, std::string_view description);

// Names the calling thread (for threads not started by `spawn_thread`).
void name_current_thread(std::string name);

// The calling thread's name: the one it was given, else "main" on the
// process's main thread, else "unnamed".
std::string current_thread_name();

// "{type}: {what()}" of the exception being handled (call inside a catch or a
// terminate handler), or "unknown exception" when there is none or it is not a
// std::exception. C++ exceptions carry no source location, so the type and
// message are all there is to describe.
std::string describe_current_exception();

}  // namespace vandrel
