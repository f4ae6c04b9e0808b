#include "app/app_projects.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "gui/repaint.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/utf8_text.h"
#include "racket_ui/state.h"
#include "ui/project_search.h"
#include "ui/project_tabs.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

bool any_modified(const std::vector<std::unique_ptr<Document>>& documents) {
    return std::any_of(documents.begin(), documents.end(), [](const auto& d) { return d->modified(); });
}

// The folder tab `i` shows: the live workspace's root for the current tab.
std::optional<fs::path> shown_folder(const App& app, std::size_t i) {
    if (i == app.current_project) {
        if (app.workspace) return app.workspace->root;
        return std::nullopt;
    }
    return app.projects[i].folder;
}

// The folder's canonical path; one that is gone keeps the absolute,
// normalised spelling without a final separator.
fs::path real_folder(const fs::path& given) {
    std::error_code ec;
    fs::path real = fs::canonical(given, ec);
    if (!ec) return real;
    fs::path absolute = fs::absolute(given, ec);
    if (ec) absolute = given;
    fs::path normal = absolute.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

void show_files_panel(Layout& layout) { layout.show_panel(PanelKind::Files, DockSide::Left); }

void remember_project(App& app, const fs::path& folder) {
    (void)app.recents.remember(&Recents::projects, folder);  // a failure is told by the save, once
}

}  // namespace

void App::open_folder(const fs::path& given) {
    docs.whats_new_centred = false;
    // One spelling for a project wherever it is shown or stored: ".", "proj/"
    // or a link name would show as its name nowhere, break the breadcrumb
    // (documents are kept by their real paths) and mean another folder to a
    // start from elsewhere.
    const fs::path folder = real_folder(given);
    for (std::size_t i = 0; i < projects.size(); ++i) {
        const std::optional<fs::path> shown = shown_folder(*this, i);
        if (shown && paths_equal(*shown, folder)) {
            switch_project(i);
            show_files_panel(layout);
            return;
        }
    }
    if (workspace || !docs.documents.empty()) {
        projects.push_back(Project{next_project_id(), std::nullopt, {}, 0, nullptr});
        switch_project(projects.size() - 1);
    }
    projects[current_project].folder = folder;
    workspace = Workspace::open(folder, [] { gui::request_repaint(); });
    remember_project(*this, folder);
    show_files_panel(layout);
}

void App::switch_project(std::size_t index) {
    docs.whats_new_centred = false;
    if (index == current_project || index >= projects.size()) return;
    // The keyboard goes with the switch: a terminal that had it would take the
    // next shortcuts (Ctrl+P and the like) meant for the project now shown. Its
    // active editor asks for it below; a tab without documents leaves it free.
    if (ctx && terminal_has_focus()) ctx->focus().clear();
    if (current_project < projects.size()) swap_project_search(projects[current_project].id, projects[index].id);
    if (current_project < projects.size()) {
        Project& parked = projects[current_project];
        parked.parked_workspace = std::move(workspace);
        parked.documents = std::move(docs.documents);
        parked.active_document = docs.active_document;
    }
    workspace.reset();
    docs.documents.clear();
    current_project = index;
    Project& target = projects[index];
    workspace = std::move(target.parked_workspace);
    docs.documents = std::move(target.documents);
    target.documents.clear();
    const std::size_t n = docs.documents.size();
    docs.active_document = n == 0 ? 0 : std::min(target.active_document, n - 1);
    if (target.folder) remember_project(*this, *target.folder);
    if (docs.active_document < n) docs.documents[docs.active_document]->definitions.focus_request = true;
    // Nothing watched these files while the tab was parked outside its folder.
    for (const auto& d : docs.documents)
        if (d->file_path) recheck_on_disk.push_back(*d->file_path);
    refresh_checks_after_switch(*this);
}

void refresh_checks_after_switch(App& app) {
    for (const auto& d : app.docs.documents) {
        RacketDocState& state = app.racket_tools().state_of(*d);
        state.check_in_flight.reset();
        if (app.settings.online_check_syntax && d->definitions.buffer.version != state.checked_version) {
            state.check_pending = true;
            state.check_due = 0;
        }
    }
}

void App::close_project(std::size_t index, bool force) {
    if (seams.close_project) {
        seams.close_project(index, force);
        return;
    }
    if (index >= projects.size()) return;
    const bool modified =
        index == current_project ? any_modified(docs.documents) : any_modified(projects[index].documents);
    if (!force && modified) {
        switch_project(index);
        modal = CloseProjectModal{};
        return;
    }
    if (projects.size() == 1) {
        workspace.reset();
        docs.documents.clear();
        docs.active_document = 0;
        projects[0] = Project{next_project_id(), std::nullopt, {}, 0, nullptr};
        search = ProjectSearchState{};
        return;
    }
    if (index == current_project) switch_project(index + 1 < projects.size() ? index + 1 : index - 1);
    forget_project_search(projects[index].id);
    projects.erase(projects.begin() + static_cast<std::ptrdiff_t>(index));
    if (index < current_project) --current_project;
}

void apply_project_strip(App& app, const ProjectStripResult& q) {
    if (q.switch_to) app.switch_project(*q.switch_to);
    if (q.whats_new_close) {
        app.whats_new_open = false;
        app.docs.whats_new_centred = false;
    } else if (q.whats_new_select) {
        app.docs.whats_new_centred = true;
    }
    if (q.move) {
        const auto [from, to] = *q.move;
        if (from != to && from < app.projects.size() && to < app.projects.size()) {
            const std::uint64_t current_id = app.projects[app.current_project].id;
            Project moved = std::move(app.projects[from]);
            app.projects.erase(app.projects.begin() + static_cast<std::ptrdiff_t>(from));
            app.projects.insert(app.projects.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
            // Only the order changes: the live workspace and documents stay where they are.
            app.current_project = 0;
            for (std::size_t i = 0; i < app.projects.size(); ++i)
                if (app.projects[i].id == current_id) app.current_project = i;
        }
    }
    if (q.close) app.close_project(*q.close, false);
    if (q.reveal) reveal_in_file_manager(*q.reveal);
    if (q.open_folder) app.open_folder(*q.open_folder);
    if (q.choose_folder) app.run_command(Command{"OpenFolder"});
}

}  // namespace vandrel
