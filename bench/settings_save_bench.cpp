// settings_save_bench [SAVES] [FOLDER] [KEPT_BYTES]: `Settings::save` called
// SAVES times in a row (200 by default), as a font-size drag in the Settings
// window does once per frame: one atomic write with its fsync each. The
// configuration folder is a fresh one inside FOLDER (default: the current
// folder, so the disk under test is the one the program runs from rather than
// a tmpfs). With KEPT_BYTES, settings.json starts as the user's file holding a
// comment and a key the program does not know of that many bytes, read with
// `Settings::load`, so each save edits that text in place. Prints the median
// and the worst save. Run by hand.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/config.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const int saves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::current_path();
    std::string tmpl = (parent / "settings-save-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;
    setenv("VANDREL_CONFIG_DIR", dir.c_str(), 1);

    vandrel::Settings settings;
    if (argc > 3) {
        const std::size_t kept = static_cast<std::size_t>(std::max(0L, std::atol(argv[3])));
        std::FILE* f = std::fopen((dir / "settings.json").c_str(), "w");
        if (!f) return 1;
        std::fprintf(f, "// the user's own\n{\n  \"notes\": \"%s\",\n  \"buffer_font_size\": 16\n}\n",
                     std::string(kept, 'n').c_str());
        std::fclose(f);
        settings = vandrel::Settings::load();
    }
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(saves));
    int failed = 0;
    for (int i = 0; i < saves; ++i) {
        // Each frame of a drag leaves a slightly different size behind.
        settings.buffer_font_size = 12.0f + 0.25f * static_cast<float>(i % 100);
        const auto t0 = std::chrono::steady_clock::now();
        failed += static_cast<bool>(settings.save());
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);

    std::sort(ms.begin(), ms.end());
    const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    std::printf("Settings::save x%d in %s: median %.3f ms, worst %.3f ms, best %.3f ms (%d failed)\n", saves,
                parent.c_str(), median, ms.back(), ms.front(), failed);
    return failed ? 1 : 0;
}
