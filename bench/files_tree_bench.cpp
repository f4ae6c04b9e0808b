// files_tree_bench [--frames N]: CPU time of one frame of the Files panel
// over an expanded tree of 10,000 rows (100 folders of 99 files), on a
// headless ImGui context with the App's own theme and fonts.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "headless_frame.h"
#include "ui/sidebar.h"

namespace fs = std::filesystem;

// Builds a throw-away folder with a small configuration and a tree of empty files, opens the tree
// in an App whose racket hook does nothing, and expands the top folders. It then times repeated
// paints of the files panel. The inner block matters: it destroys the App and its Context before
// the fonts and the ImGui context are torn down.
int main(int argc, char** argv) {
    const int frames = vandrel::bench::frames_arg(argc, argv, 500);
    char tmpl[] = "/tmp/files-tree-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    const char* made = mkdtemp(tmpl);
    if (!made) return 1;
    const fs::path dir = made;
    const fs::path config = dir / "config", tree = dir / "tree";
    fs::create_directories(config);
    std::ofstream(config / "settings.json") << "{}";
    std::ofstream(config / "last-version") << "1.0.0-beta.11";
    setenv("VANDREL_CONFIG_DIR", config.c_str(), 1);
    // The 100 folder rows and 100 * 99 = 9,900 file rows make 10,000; d = 7, f = 3 gives
    // folder007/file03.rkt.
    for (int d = 0; d < 100; ++d)
        for (int f = 0; f < 99; ++f) {
            char name[64];
            std::snprintf(name, sizeof name, "folder%03d/file%02d.rkt", d, f);
            fs::create_directories((tree / name).parent_path());
            std::ofstream(tree / name) << "";
        }

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    vandrel::gui::install_fonts(vandrel::gui::NerdFontSearch{});
    {
        vandrel::gui::Context ctx;
        vandrel::AppHooks hooks;
        hooks.start_racket = [] {};
        vandrel::App app(ctx, {}, std::move(hooks));
        app.open_folder(tree);
        for (const auto& e : fs::directory_iterator(tree)) app.workspace->toggle_expanded(fs::canonical(e.path()));
        std::printf("rows: %zu\n", app.workspace->visible_rows().size());

        const ImVec2 size(260, 800);
        auto frame = [&] {
            vandrel::bench::headless_frame(size, [&] { vandrel::show_files_panel(app, ctx); }, true);
        };
        for (int i = 0; i < 10; ++i) frame();  // fonts baked, icons loaded
        std::vector<double> ms;
        ms.reserve(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            // Taken around the whole frame, in seconds of this thread's CPU time, hence the factor
            // 1000 below.
            const double start = vandrel::bench::thread_cpu_now();
            frame();
            ms.push_back((vandrel::bench::thread_cpu_now() - start) * 1000);
        }
        // frames_arg gives at least 1, so the list is never empty here, as its front and back are
        // read.
        vandrel::bench::print_frame_spread("files panel frame", ms);
    }
    vandrel::gui::uninstall_fonts();
    ImGui::DestroyContext();
    fs::remove_all(dir);
    return 0;
}
