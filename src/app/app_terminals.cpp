// The App's terminals: starting a shell in a new tab, the one way every
// started session joins the terminal list, and whether one has the keyboard.
#include <system_error>
#include <utility>

#include "app/app.h"
#include "platform/xdg.h"
#include "terminal/session.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// The open folder, else the active file's folder, else home, else "/".
fs::path new_terminal_folder(const App& app) {
    if (app.current_project < app.projects.size()) {
        const auto& folder = app.projects[app.current_project].folder;
        // An empty path counts as no folder, so the search goes on to the active file.
        if (folder && !folder->empty()) return *folder;
    }
    if (app.docs.active_document < app.docs.documents.size()) {
        const Document& doc = *app.docs.documents[app.docs.active_document];
        // An unsaved document has no path, and a bare file name has an empty parent; both fall
        // through to home.
        if (doc.file_path && !doc.file_path->parent_path().empty()) return doc.file_path->parent_path();
    }
    if (auto home = xdg::home_dir()) return *home;
    return "/";
}

}  // namespace

std::uint64_t App::open_terminal_tab(std::unique_ptr<terminal::TerminalSession> session, DockSide side) {
    // Taken from the counter in docs and never reused here, so the panel shown below names this
    // tab alone.
    const std::uint64_t id = docs.next_id++;
    terminals.push_back(terminal::TerminalTab{std::move(session), id, true});
    // The tab joins the list first, so the panel's id already has a terminal behind it when the
    // layout shows it.
    layout.show_panel(PanelKind::terminal(id), side);
    return id;
}

void App::new_terminal(DockSide side) {
    auto session = terminal::TerminalSession::spawn_shell(new_terminal_folder(*this), settings.shell);
    // A failed start leaves no tab or panel behind, only the toast with the reason.
    if (!session) {
        push_toast(toasts, "Could not start terminal: " + session.error(), ToastKind::Failure);
        return;
    }
    open_terminal_tab(std::move(*session), side);
}

void App::open_terminal_here(const fs::path& folder) {
    // Takes the caller's folder as given, without the fallbacks of new_terminal_folder.
    auto session = terminal::TerminalSession::spawn_shell(folder, settings.shell);
    if (!session) {
        push_toast(toasts, "Could not start terminal: " + session.error(), ToastKind::Failure);
        return;
    }
    open_terminal_tab(std::move(*session), DockSide::Bottom);
}

bool App::terminal_has_focus() const {
    // Without a context nothing can have the focus, so the answer is false.
    const std::optional<gui::WidgetId> focused = ctx ? ctx->focus().focused() : std::nullopt;
    if (!focused) return false;
    for (const terminal::TerminalTab& t : terminals)
        if (t.session && t.session->widget_id == *focused) return true;
    // Some other widget has the keys, such as an editor; switch_project then leaves the focus
    // alone.
    return false;
}

}  // namespace vandrel
