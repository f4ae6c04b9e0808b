// An App wired to the installed backend programs, for the tests that run the
// real racket: scripts, a started Racket side and a live language server.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "../racket/runner_support.h"
#include "app/app.h"

namespace vandrel::test {

inline void use_installed_backends(App& app) {
    const auto& installed = installed_backend();
    EXPECT_TRUE(installed.env) << installed.problem;
    app.racket.racket_started = true;
    app.racket.scripts = installed.env;
    auto server = LanguageServer::create(installed.env);
    EXPECT_TRUE(server);
    if (server) app.racket.language_server.emplace(std::move(*server));
}

}  // namespace vandrel::test
