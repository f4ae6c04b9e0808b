// The App operations the dialogs call on neighbours that are not part of the
// shell yet: each takes its hook when a test (or a later part of the
// program) sets one, else does the plain thing written beside it.
#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_modals.h"
#include "platform/opener.h"
#include "racket_ui/language.h"
#include "racket_ui/state.h"
#include "racket_ui/terminal_runs.h"
#include "ui/file_ops.h"

namespace vandrel {

namespace fs = std::filesystem;

void App::apply_language_choice(LanguageLevel level, const TeachingSettings& options) {
    if (seams.apply_language_choice) {
        seams.apply_language_choice(level, options);
        return;
    }
    vandrel::apply_language_choice(*this, racket_tools(), level, options);
}

void App::install_package(const std::string& name) {
    if (seams.install_package) {
        seams.install_package(name);
        return;
    }
    vandrel::install_package(*this, name);
}

void App::run_raco_pkg(const std::string& subcommand, const std::vector<std::string>& args) {
    if (seams.run_raco_pkg) {
        seams.run_raco_pkg(subcommand, args);
        return;
    }
    vandrel::run_raco_pkg(*this, subcommand, args);
}

void App::prompt_new_file() { ask_new_file_name(*this); }

void App::prompt_new_folder() { ask_new_folder_name(*this); }

void App::refresh_workspace() {
    if (seams.refresh_workspace) seams.refresh_workspace();
    else if (workspace) workspace->refresh();
}

void App::reveal(const fs::path& path) {
    if (seams.reveal) seams.reveal(path);
    else if (workspace) workspace->reveal(path);
}

void App::open_url(const std::string& url) {
    if (seams.open_url) {
        seams.open_url(url);
        return;
    }
    // Only Print leaves a failed opener unsaid; a click that opens nothing is told why.
    if (const std::error_code ec = open_with_desktop(url))
        push_toast(toasts, opener_failure_text(url, ec), ToastKind::Failure);
}

bool App::request_update_check() { return updater.request_check(); }

UpdateStatus App::update_status() const {
    UpdateStatus out;
    out.download_page = download_page_url();
    if (!updater.shared) return out;
    out.state = updater.shared->state();  // one copy under the updater's lock
    if (out.state.kind == UpdateState::Kind::Ready) out.ready_version = out.state.version;
    return out;
}

}  // namespace vandrel
