// What tests put in place of the program's contact with the outside: set
// when the program starts (or by a test right after), read where the contact
// is made. An empty member takes the real behaviour.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "racket/lang.h"
#include "racket/protocol_runner.h"
#include "racket/transport.h"
#include "settings/teaching.h"

namespace vandrel {

struct TestSeams {
    // The file dialogs; null means the desktop's (portal, then zenity).
    FileDialogs* dialogs = nullptr;
    // Replaces the Racket side's one-time start (tests run without racket).
    std::function<void()> start_racket;
    // Replaces `spawn_runner` for the runs (tests make it fail); empty: the real one.
    std::function<IoResult<SpawnedBackend<RunEvent>>(const BackendEnv&)> spawn_runner;
    // The desktop opener for web addresses; empty function: xdg-open.
    std::function<void(const std::string&)> open_url;

    // Neighbours the dialogs call; empty functions take the plain behaviour
    // described at each Shell operation.
    std::function<void(std::size_t index, bool force)> close_project;
    std::function<void(LanguageLevel, const TeachingSettings&)> apply_language_choice;
    std::function<void(const std::string& name)> install_package;
    std::function<void(const std::string& subcommand, const std::vector<std::string>& args)> run_raco_pkg;
    std::function<void()> refresh_workspace;
    std::function<void(const std::filesystem::path&)> reveal;
};

}  // namespace vandrel
