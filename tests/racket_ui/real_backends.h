// An App wired to the installed backend programs, for the tests that run the
// real racket: scripts, a started Racket side and a live language server.
// The server answers requests by id, so the tests of a suite take turns with
// one: each test's App borrows it and gives it back, idle, at the test's end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "../racket/runner_support.h"
#include "app/app.h"

namespace vandrel::test {

// The suite's idle language server, when a test gave one back.
inline std::optional<LanguageServer>& suite_language_server() {
    static std::optional<LanguageServer> server;
    return server;
}

// `own_server`: a new server that ends with the App, for a test of the
// server's own life (a restart, a request cancelled mid-way).
inline void use_installed_backends(App& app, bool own_server = false) {
    const auto& installed = installed_backend();
    EXPECT_TRUE(installed.env) << installed.problem;
    app.racket.racket_started = true;
    app.racket.scripts = installed.env;
    auto& idle = suite_language_server();
    if (!own_server && idle) {
        app.racket.language_server.emplace(std::move(*idle));
        idle.reset();
        return;
    }
    auto server = LanguageServer::create(installed.env);
    EXPECT_TRUE(server);
    if (server) app.racket.language_server.emplace(std::move(*server));
}

// Takes the App's server back for the suite's next test once the App's last
// requests (an automatic check, say) are answered and their replies dropped.
// After a failure, or when they are not answered in time, the server ends
// with the App instead, and the next test starts a fresh one.
inline void give_back_language_server(App& app, bool failed) {
    auto& server = app.racket.language_server;
    if (failed || !server || !server->server() || suite_language_server()) return;
    std::vector<std::uint64_t> waiting;
    for (const auto& [id, kind] : server->pending()) waiting.push_back(id);
    for (std::uint64_t id : waiting)
        if (!server->wait_response(id, std::chrono::seconds(60))) return;
    server->take_replies();
    suite_language_server().emplace(std::move(*server));
    server.reset();
}

// A fixture base whose tests start Apps with the installed backends.
template <class Frames>
class RealBackendsTest : public Frames {
protected:
    static void TearDownTestSuite() { suite_language_server().reset(); }

    void TearDown() override {
        if (app_) give_back_language_server(*app_, this->HasFailure());
        Frames::TearDown();
    }

    // A new App for `paths`; the one before gives its server back first.
    App& start_app(std::vector<std::filesystem::path> paths, bool own_server = false) {
        if (app_) give_back_language_server(*app_, this->HasFailure());
        app_.reset();
        app_ = this->make(std::move(paths));
        use_installed_backends(*app_, own_server);
        return *app_;
    }

    std::unique_ptr<App> app_;
};

}  // namespace vandrel::test
