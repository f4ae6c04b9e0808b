/*
 * Runs short threads through vandrel::spawn_thread and checks the names they see and what becomes
 * of an exception that escapes one. Escaped exceptions go to record_failure, which HandlerGuard
 * installs for one test and which appends to g_failures under g_mutex. The threads are joined
 * before the locals they wrote are read, so those locals need no lock.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Failure {
    std::string thread;
    std::string description;
};

std::mutex g_mutex;
std::vector<Failure> g_failures;

void record_failure(std::string_view thread, std::string_view description) {
    std::lock_guard lock(g_mutex);
    // Both views are copied, because the entry is read after the reporting thread has ended.
    g_failures.push_back({std::string(thread), std::string(description)});
}

struct HandlerGuard {
    vandrel::ThreadFailureHandler previous;
    HandlerGuard() : previous(vandrel::set_thread_failure_handler(&record_failure)) {
        // The list is global to the process, so it starts empty here for the later count of two to
        // hold.
        std::lock_guard lock(g_mutex);
        g_failures.clear();
    }
    ~HandlerGuard() { vandrel::set_thread_failure_handler(previous); }
};

TEST(Thread, NamesOfMainNamedAndUnnamedThreads) {
    EXPECT_EQ(vandrel::current_thread_name(), "main");

    std::string unnamed;
    std::thread([&] { unnamed = vandrel::current_thread_name(); }).join();
    EXPECT_EQ(unnamed, "unnamed");

    std::string inside, os_name;
    vandrel::spawn_thread("racket-stdout reader", [&] {
        inside = vandrel::current_thread_name();
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        os_name = buf;
    }).join();
    EXPECT_EQ(inside, "racket-stdout reader");
    // The full name has 20 bytes; its first 15 end just after the "r" of "reader".
    EXPECT_EQ(os_name, "racket-stdout r");  // the kernel keeps 15 bytes
}

TEST(Thread, EscapingExceptionEndsOnlyThatThreadAndReachesTheHandler) {
    HandlerGuard guard;
    bool after_throw = false;
    vandrel::spawn_thread("updates", [&] {
        throw std::runtime_error("feed unreachable");
        after_throw = true;
    }).join();
    // An int carries no message, so the description is the type name alone.
    vandrel::spawn_thread("", [] { throw 42; }).join();

    // The process and other threads go on.
    bool later_ran = false;
    vandrel::spawn_thread("later", [&] { later_ran = true; }).join();

    EXPECT_FALSE(after_throw);
    EXPECT_TRUE(later_ran);
    std::lock_guard lock(g_mutex);
    ASSERT_EQ(g_failures.size(), 2u);
    EXPECT_EQ(g_failures[0].thread, "updates");
    EXPECT_EQ(g_failures[0].description, "std::runtime_error: feed unreachable");
    EXPECT_EQ(g_failures[1].thread, "unnamed");
    EXPECT_EQ(g_failures[1].description, "int");
}

TEST(Thread, SettingTheHandlerReturnsThePreviousOne) {
    vandrel::ThreadFailureHandler first = vandrel::set_thread_failure_handler(&record_failure);
    EXPECT_EQ(first, &vandrel::print_thread_failure);
    EXPECT_EQ(vandrel::set_thread_failure_handler(nullptr), &record_failure);
    // The nullptr of the line before put the default handler back, which is why that one comes out
    // here.
    EXPECT_EQ(vandrel::set_thread_failure_handler(first), &vandrel::print_thread_failure);
}

}  // namespace
