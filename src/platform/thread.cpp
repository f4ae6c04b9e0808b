/*
 * Runs thread bodies inside a catch-all that turns an escaping exception into text and hands it to
 * one process-wide handler. The handler is an atomic pointer shared by all threads, while the name
 * is thread-local. spawn_thread sets the name before the body runs, so a report can carry it.
 */
#include "platform/thread.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace vandrel {

namespace {

// Never null: the setter swaps null for the default, so the call in spawn_thread needs no check.
std::atomic<ThreadFailureHandler> g_handler{&print_thread_failure};

// Empty for a thread that was never named.
thread_local std::string t_name;

std::string demangle(const char* mangled) {
    int status = 0;
    // The demangler returns a malloc buffer, hence std::free.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

void set_os_name(const std::string& name) {
    // The kernel keeps 15 bytes plus the terminator; longer names are refused.
    std::string shortened = name.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

}  // namespace

void print_thread_failure(std::string_view thread_name, std::string_view description) {
    std::fprintf(stderr, "thread '%.*s' failed: %.*s\n", static_cast<int>(thread_name.size()), thread_name.data(),
                 static_cast<int>(description.size()), description.data());
}

ThreadFailureHandler set_thread_failure_handler(ThreadFailureHandler handler) {
    return g_handler.exchange(handler ? handler : &print_thread_failure);
}

void name_current_thread(std::string name) {
    // An empty name clears ours but leaves the OS name alone.
    if (!name.empty()) set_os_name(name);
    t_name = std::move(name);
}

std::string current_thread_name() {
    if (!t_name.empty()) return t_name;
    // On Linux the main thread's id equals the process id.
    if (::syscall(SYS_gettid) == ::getpid()) return "main";
    return "unnamed";
}

std::string describe_current_exception() {
    std::exception_ptr current = std::current_exception();
    if (!current) return "unknown exception";
    try {
        // Rethrown to recover the type: std::runtime_error("disk full") gives "std::runtime_error:
        // disk full", and a thrown 42 gives "int".
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        if (const std::type_info* t = abi::__cxa_current_exception_type()) return demangle(t->name());
    }
    return "unknown exception";
}

std::thread spawn_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
        name_current_thread(name);
        try {
            body();
        } catch (...) {
            // Reported from inside the catch so the handler can still look at
            // the exception; the thread then simply returns.
            std::string description = describe_current_exception();
            // Loaded at failure time, so a handler installed after the thread started still
            // applies.
            g_handler.load()(current_thread_name(), description);
        }
    });
}

}  // namespace vandrel
