// The App operations the dialogs and panels call on their neighbours: the
// name prompts, the workspace, the desktop opener and the updater. One with a
// hook in `AppHooks` calls it when a test has set it, else does the plain
// thing written beside it.
#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_modals.h"
#include "platform/opener.h"
#include "ui/file_ops.h"

namespace vandrel {

namespace fs = std::filesystem;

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
