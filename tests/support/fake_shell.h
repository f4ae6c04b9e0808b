// A Shell for tests of the views without the application: the state is a
// Workbench the test builds, the Racket tools' state lives here, and what
// the views ask of the program beyond the state is recorded, not done.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "racket_ui/state.h"
#include "terminal/session.h"
#include "ui/project_search.h"
#include "visualizer/state.h"
#include "workbench/commands.h"
#include "workbench/shell.h"
#include "workbench/workbench.h"

namespace vandrel::test {

// Views get live state to work on: the caller's Workbench, held by reference, and the tools,
// terminals and search kept as public members. Terminal tabs really are added and removed, with
// ids taken from the workbench's counter. Commands, prompts, and requests to open paths or switch
// projects only append to a list or raise a count, so the state does not change in answer to them.
// The Workbench has to outlive the shell.
class FakeShell final : public Shell {
public:
    // The tools point at this object's own visualizers, so the pointer holds only while the shell
    // stays where it was built.
    explicit FakeShell(Workbench& wb) : wb_(wb) { tools.visualizers = &visualizers; }

    Workbench& state() override { return wb_; }
    const Workbench& state() const override { return wb_; }

    void run_command(Command command) override { commands.emplace_back(command.name); }
    void request_quit() override { ++quit_requests; }

    RacketTools& racket_tools() override { return tools; }
    const RacketTools& racket_tools() const override { return tools; }

    void close_terminal(std::uint64_t id) override {
        // An id that no tab has removes nothing. Erasing shifts the later tabs, so references into
        // the list do not survive it.
        std::erase_if(terminals, [id](const terminal::TerminalTab& t) { return t.id == id; });
    }
    // No tab appears for this request; a test that needs one calls open_terminal_tab or fills the
    // list itself.
    void new_terminal(DockSide side) override { new_terminals.push_back(side); }
    void open_terminal_here(const std::filesystem::path& folder) override { terminals_here.push_back(folder); }
    std::uint64_t open_terminal_tab(std::unique_ptr<terminal::TerminalSession> session, DockSide) override {
        // Drawing from the counter in docs keeps tab ids apart from other ids taken there: with
        // next_id at 7 the tab gets 7 and the counter moves to 8. The dock side is ignored.
        const std::uint64_t id = wb_.docs.next_id++;
        terminals.push_back(terminal::TerminalTab{std::move(session), id});
        return id;
    }
    bool terminal_has_focus() const override { return false; }
    std::optional<std::uint64_t> first_terminal() const override {
        // front() needs a tab to exist. The result is the tab at the head of the list, whichever
        // was used last.
        if (terminals.empty()) return std::nullopt;
        return terminals.front().id;
    }
    std::vector<terminal::TerminalTab>& terminal_tabs() override { return terminals; }
    const std::vector<terminal::TerminalTab>& terminal_tabs() const override { return terminals; }
    ProjectSearchState& project_search() override { return search; }

    void open_file_or_folder(const std::filesystem::path& path) override { opened_paths.push_back(path); }
    void open_folder(const std::filesystem::path& folder) override { opened_folders.push_back(folder); }
    void switch_project(std::size_t index) override { switched_to.push_back(index); }
    // The project stays in the workbench, so indexes do not shift and closing index 1 twice
    // records 1 twice.
    void close_project(std::size_t index, bool force) override { closed_projects.emplace_back(index, force); }

    void prompt_new_file() override { ++new_file_prompts; }
    void prompt_new_folder() override { ++new_folder_prompts; }
    void refresh_workspace() override { ++refreshes; }
    void reveal(const std::filesystem::path& path) override { revealed.push_back(path); }
    void open_url(const std::string& url) override { urls.push_back(url); }

    UpdateStatus update_status() const override { return {}; }
    bool request_update_check() override { return false; }

    RacketTools tools;
    VisualizerStates visualizers;
    std::vector<terminal::TerminalTab> terminals;
    ProjectSearchState search;

    // What the views asked for, in order.
    std::vector<std::string> commands;
    int quit_requests = 0;
    std::vector<DockSide> new_terminals;
    std::vector<std::filesystem::path> terminals_here;
    std::vector<std::filesystem::path> opened_paths, opened_folders;
    std::vector<std::size_t> switched_to;
    std::vector<std::pair<std::size_t, bool>> closed_projects;
    int new_file_prompts = 0, new_folder_prompts = 0, refreshes = 0;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::string> urls;

private:
    Workbench& wb_;
};

}  // namespace vandrel::test
