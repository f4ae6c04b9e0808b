// The application object's construction and the operations other parts of
// the shell call on it. The per-frame passes live in app_logic.cpp and
// app_ui.cpp, the modal dialogs in app_modals.cpp.
#include "app/app.h"

#include "update/update_notices.h"
#include "update/update_tools.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>

#include "app/app_start.h"
#include "app/commands.h"
#include "automation/automation.h"
#include "startup/crash.h"
#include "startup/renderer.h"
#include "platform/version.h"
#include "startup/window_start.h"
#include "editor/shortcut_text.h"
#include "gui/fonts.h"
#include "gui/repaint.h"
#include "gui/sdl_input.h"
#include "gui/svg.h"
#include "platform/thread.h"
#include "platform/utf8_text.h"
#include "platform/xdg.h"
#include "racket_ui/bluebox.h"
#include "racket_ui/commands.h"
#include "racket_ui/state.h"
#include "racket_ui/status.h"
#include "terminal/session.h"
#include "ui/project_search.h"
#include "visualizer/state.h"
#include "racket_ui/editor_requests.h"
#include "settings/session.h"
#include "ui/chrome.h"
#include "workbench/racket_start.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// The dialogs with the input that queued while one held the interface
// thread dropped on its return: keys typed at a slow dialog (a queued Ctrl+A
// and text, a second Ctrl+O) must not reach the document afterwards.
class InputSafeDialogs final : public FileDialogs {
public:
    explicit InputSafeDialogs(FileDialogs& inner) : inner_(inner) {}
    std::vector<fs::path> open_files(const OpenFilesRequest& request) override {
        auto chosen = inner_.open_files(request);
        gui::drop_queued_presses();
        return chosen;
    }
    std::optional<fs::path> pick_folder(const PickFolderRequest& request) override {
        auto chosen = inner_.pick_folder(request);
        gui::drop_queued_presses();
        return chosen;
    }
    std::optional<fs::path> save_file(const SaveFileRequest& request) override {
        auto chosen = inner_.save_file(request);
        gui::drop_queued_presses();
        return chosen;
    }
    void message_box(std::string_view title, std::string_view text) override {
        inner_.message_box(title, text);
        gui::drop_queued_presses();
    }

private:
    FileDialogs& inner_;
};

constexpr std::string_view kCrashNotice =
    "Vandrel quit unexpectedly last time. A report was saved: choose Report a Problem\u2026 "
    "(\u2630 menu or \u21e7\u2318P) to copy it and send it to us.";

}  // namespace

// The views' own states, made with the App and handed out by reference.
struct ViewStates {
    RacketTools racket_tools;
    VisualizerStates visualizers;
    std::vector<terminal::TerminalTab> terminals;
    ProjectSearchState search;
    std::map<std::uint64_t, ProjectSearchState> parked_searches;  // by project id
};

App::App(gui::Context& context, std::vector<fs::path> paths, AppHooks app_hooks)
    : views_(std::make_unique<ViewStates>()),
      visualizers(views_->visualizers),
      terminals(views_->terminals),
      search(views_->search) {
    install_program_tables();
    racket_tools().visualizers = &visualizers;
    ctx = &context;
    seams = std::move(app_hooks);
    toasts.now = [this] { return ctx->time(); };
    toasts.repaint = [this] { ctx->request_repaint(); };
    if (!seams.dialogs) own_dialogs_ = make_system_dialogs();
    safe_dialogs_ = std::make_unique<InputSafeDialogs>(seams.dialogs ? *seams.dialogs : *own_dialogs_);
    dialogs = safe_dialogs_.get();
    // A test's fake Racket side starts once, with the first logic pass.
    if (seams.start_racket)
        racket_tools().start_racket = [start = seams.start_racket](Workbench& wb) {
            if (!wb.racket.racket_started) {
                wb.racket.racket_started = true;
                start();
            }
            return true;
        };

    // 1-2. The device, for crash reports and the developer statistics.
    if (!context.adapter().name.empty()) record_adapter_description(adapter_info(context.adapter()));
    const char* stats = std::getenv("VANDREL_FRAME_STATS");
    if (stats) {
        const gui::AdapterReport& a = context.adapter();
        std::fprintf(stderr, "\nrenderer: %s (%s, %s, driver %s %s), surface %s\n", a.name.c_str(),
                     a.api.empty() ? "none" : a.api.c_str(), a.device_type.c_str(), a.driver.c_str(),
                     a.driver_info.c_str(), a.surface.c_str());
    }

    // Fonts (a test's headless context may have them already), and the
    // pictures drawn before: both kept in the cache folder between runs.
    if (!gui::current_fonts()) gui::install_fonts(gui::default_nerd_font_search(), gui::default_atlas_cache());
    if (auto cache = xdg::cache_home()) gui::set_svg_cache_dir(*cache / "vandrel" / "pictures");

    // What's New; a development build leaves the real configuration alone.
    const bool show_whats_new = (is_development_build() && !std::getenv("VANDREL_CONFIG_DIR"))
                                    ? false
                                    : decide_whats_new(config_dir(), vandrel_version);

    // Settings (a first run imports the outside editor's).
    settings = Settings::load();
    // The Racket side, when the program started it before the window.
    if (auto early = take_early_racket()) adopt_early_racket(std::move(*early), racket, toasts);
    // A size first asked for in a frame is baked for the next one: the
    // editor's and the window's text sizes are queued now, so that the first
    // frame draws the first file in its own font and not a stand-in.
    // One size of each icon family too (a few hundred glyphs, cheap): until
    // its own size is baked an icon is drawn at the nearest baked size of
    // its family, where without any it would be a replacement box.
    if (gui::FontSystem* fonts = gui::current_fonts()) {
        fonts->font(gui::kMonospace, editor_font_size(1.0f, settings.buffer_font_size));
        fonts->font(gui::kProportional, settings.ui_font_size);
        fonts->font("icons", 18);
        fonts->font("icons-filled", 17);
    }

    // The updater.
    updater = seams.start_updater ? seams.start_updater(settings.check_for_updates)
                                  : Updater::start(settings.check_for_updates);

    // Themes: the default theme is embedded, so it is always there.
    themes.theme_catalog = load_theme_catalog();
    const bool has_default = std::any_of(themes.theme_catalog.begin(), themes.theme_catalog.end(),
                                         [](const ThemeEntry& e) { return e.theme.name == kDefaultThemeName; });
    if (!has_default) {
        std::fputs("bundled default theme must parse\n", stderr);
        std::abort();
    }
    // The saved theme (the default when the catalogue no longer has it).
    themes.theme = theme_by_name(themes.theme_catalog, settings.theme);

    // Recent folders and files; those gone are left out once a worker has
    // looked (a path on a hung mount would hold the window at its start).
    recents = Recents::load();
    {
        auto [found, gone] = make_channel<std::vector<fs::path>>();
        recents_gone = std::move(gone);
        spawn_thread("recents-check", [paths = recents.all_paths(), found = std::move(found)]() mutable {
            (void)found.send(Recents::find_gone(std::move(paths)));
            gui::request_repaint();
        }).detach();
    }

    // Developer theme reload (VANDREL_DEV).
    themes.dev_theme_watcher = watch_dev_themes([] { gui::request_repaint(); });

    // 10-12. One empty project tab, the default layout, the session's zooms.
    projects.push_back(Project{next_project_id(), std::nullopt, {}, 0, nullptr});
    current_project = 0;
    layout = Layout::defaults();
    docs.zooms = load_session().zooms;
    // The remembered languages must be known before the first document opens.
    docs.lang_memory = LangMemory::load();

    // The automation script (a bad one ends the program here).
    automation = automation_from_env();
    // Scripts check what the user was told.
    if (automation)
        toasts.observer = automation_toast_observer(*automation);

    // Frame statistics.
    if (stats && utf8::is_valid(stats)) {
        frame_stats.emplace();
        frame_stats_mode_ = stats;
    }

    // The theme in force.
    apply_theme(themes, settings);

    // Notices.
    if (!automation && !unseen_crash_reports().empty())
        push_toast(toasts, editor::shortcut_text(kCrashNotice), ToastKind::Failure);
    if (auto failure = read_update_failure())
        push_toast(toasts, update_failure_text(failure->first, failure->second), ToastKind::Failure);

    // Session restore.
    if (settings.restore_session && paths.empty() && !automation) restore_session();

    // Command-line paths: folders open as projects.
    for (const fs::path& p : paths) open_file_or_folder(p);

    // What's New.
    if (show_whats_new) {
        ++whats_new_requests;
        whats_new_open = true;
        if (paths.empty()) docs.whats_new_centred = true;
    }
}

App::~App() = default;

void App::restore_session() {
    Session session = load_session();
    layout = session.layout;
    layout.fix_up_restored();
    const std::vector<RestoredProject> entries = projects_to_restore(session);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RestoredProject& entry = entries[i];
        if (i > 0) {
            projects.push_back(Project{next_project_id(), std::nullopt, {}, 0, nullptr});
            switch_project(projects.size() - 1);
        }
        if (entry.folder) open_folder(*entry.folder);
        for (const fs::path& f : entry.files) open_file(*this, f);
        // The active index counts the saved files; one past them means none
        // (the last opened stays active). Files that failed to open shift
        // the tabs, so the file is found by its path.
        if (entry.active < entry.files.size()) {
            std::error_code ec;
            fs::path wanted = fs::canonical(entry.files[entry.active], ec);
            if (ec) wanted = entry.files[entry.active];
            for (std::size_t k = 0; k < docs.documents.size(); ++k)
                if (docs.documents[k]->file_path && paths_equal(*docs.documents[k]->file_path, wanted))
                    docs.active_document = k;
        }
        docs.active_document = docs.documents.empty() ? 0 : std::min(docs.active_document, docs.documents.size() - 1);
    }
    if (!projects.empty())
        switch_project(std::min<std::uint64_t>(session.current, projects.size() - 1));
}

void App::open_file_or_folder(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) open_folder(path);
    else open_file(*this, path);
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

void App::request_quit() {
    if (any_unsaved(*this)) {
        modal = QuitModal{};
        return;
    }
    quit_confirmed = true;
    ctx->send_close();
}

void App::run_command(Command command) { execute_command(*this, command); }

RacketTools& App::racket_tools() { return views_->racket_tools; }
const RacketTools& App::racket_tools() const { return views_->racket_tools; }

void App::forget_closed_documents() {
    auto open = [&](std::uint64_t doc_id) { return holds_document(doc_id); };
    visualizers.forget_closed(open);
    racket_tools().forget_closed(open);
}

void App::swap_project_search(std::uint64_t from, std::uint64_t to) {
    release_search_field();
    auto& parked = views_->parked_searches;
    // The focus request is the window's, not the project's: it stays.
    const bool focus = search.focus_requested;
    search.focus_requested = false;
    parked[from] = std::move(search);
    auto it = parked.find(to);
    search = it != parked.end() ? std::move(it->second) : ProjectSearchState{};
    if (it != parked.end()) parked.erase(it);
    search.focus_requested = focus;
}

void App::forget_project_search(std::uint64_t project) { views_->parked_searches.erase(project); }

std::optional<std::uint64_t> App::first_terminal() const {
    if (terminals.empty()) return std::nullopt;
    return terminals.front().id;
}

void App::close_terminal(std::uint64_t id) {
    // Dropping a tab ends its session.
    std::erase_if(terminals, [id](const terminal::TerminalTab& t) { return t.id == id; });
    layout.remove_panel(PanelKind::terminal(id));
}

Session App::session_snapshot() const {
    Session s;
    s.projects.reserve(projects.size());
    for (std::size_t i = 0; i < projects.size(); ++i) {
        const bool live = i == current_project;
        const auto& list = live ? docs.documents : projects[i].documents;
        ProjectSession p;
        p.project = projects[i].folder;
        // The live tab's folder is where its workspace really is.
        if (live) p.project = workspace ? std::optional<fs::path>(workspace->root) : std::nullopt;
        const std::size_t active = live ? docs.active_document : projects[i].active_document;
        // The index among the saved files; an untitled active document (or a
        // path the file can't hold) gives an index past them, read as none.
        std::optional<std::size_t> active_file;
        for (std::size_t k = 0; k < list.size(); ++k) {
            const auto& d = list[k];
            if (!d->file_path || !utf8::is_valid(d->file_path->native())) continue;
            if (k == active) active_file = p.files.size();
            p.files.push_back(*d->file_path);
        }
        p.active = active_file.value_or(p.files.size());
        if (live) {
            s.project = p.project;
            s.files = p.files;
            s.active = p.active;
        }
        s.projects.push_back(std::move(p));
    }
    s.layout = layout.session_copy();
    s.current = current_project;
    s.zooms = docs.zooms;
    return s;
}

}  // namespace vandrel
