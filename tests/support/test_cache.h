// The cache folder all test processes of a build share: the backend programs
// installed and compiled once per test run (the test_cache fixture), and the
// seeding of a test's own cache folder from it, so that a started program
// finds its backends compiled instead of paying for raco make again, and its
// font atlas and pictures rasterised, as on any start but a user's first.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vandrel::test {

// $VANDREL_TEST_CACHE (ctest sets it to the build's test-cache folder), else
// a folder of the user's under TMPDIR for a test binary run by hand; made
// when missing.
inline std::filesystem::path shared_test_cache() {
    namespace fs = std::filesystem;
    fs::path dir;
    if (const char* set = std::getenv("VANDREL_TEST_CACHE"); set && *set) {
        dir = set;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("vandrel-test-cache-" + std::to_string(::geteuid()));
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// The shared cache's counterpart of the program's $XDG_CACHE_HOME/vandrel.
inline std::filesystem::path shared_vandrel_cache() { return shared_test_cache() / "vandrel"; }

// What the program keeps in its cache folder between runs besides the
// backends: the start's font atlas and the rasterised pictures. A program
// that finds an atlas made for other fonts or sizes builds its own.
inline constexpr const char* kKeptBetweenRuns[] = {"font-atlas", "pictures"};

// Gives `cache_home` (a test program's XDG_CACHE_HOME) hard links to the
// compiled backend folders of the shared cache; what is there already stays.
// The program and raco make replace a file by renaming a new one over it, so
// a test never changes the shared copy. Nothing happens before the fixture
// has filled the shared cache.
inline void seed_test_cache(const std::filesystem::path& cache_home) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path from = shared_vandrel_cache();
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        // Only finished compiles: a folder whose stamp the installer wrote.
        const fs::path folder = entry.path();
        if (!entry.is_directory(ec) || !fs::exists(from / (folder.filename().string() + ".compiled"), ec)) continue;
        const fs::path to = cache_home / "vandrel" / folder.filename();
        if (fs::exists(to, ec)) continue;
        fs::create_directories(to.parent_path(), ec);
        fs::copy(folder, to, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
    }
    for (const char* kept : kKeptBetweenRuns) {
        const fs::path source = from / kept;
        const fs::path to = cache_home / "vandrel" / kept;
        if (!fs::exists(source, ec) || fs::exists(to, ec)) continue;
        fs::create_directories(to.parent_path(), ec);
        fs::copy(source, to, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
    }
}

// Whether a program's kept atlas should replace the shared one. A program
// starts from the shared atlas and adds the sizes it asked for, so a bigger
// file covers more of the tests; one older than the program under test may
// have been made for other fonts or another layout.
inline bool replaces_shared_atlas(const std::filesystem::path& ours, const std::filesystem::path& shared) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto shared_size = fs::file_size(shared, ec);
    if (ec) return true;
    const auto our_size = fs::file_size(ours, ec);
    if (ec) return false;
    if (our_size > shared_size) return true;
#ifdef VANDREL_BINARY
    const auto built = fs::last_write_time(VANDREL_BINARY, ec);
    if (ec) return false;
    const auto made = fs::last_write_time(shared, ec);
    return !ec && made < built && our_size != shared_size;
#else
    return false;
#endif
}

// Gives the shared cache what a finished program of the run kept in
// `cache_home` and the shared cache has not got yet (kKeptBetweenRuns), for
// the programs started after it: the pictures once each, the atlas whenever
// this program's covers more (replaces_shared_atlas). Each file arrives
// whole, by a rename.
inline void keep_for_later_runs(const std::filesystem::path& cache_home) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path into = shared_vandrel_cache();
    const std::string suffix = ".part-" + std::to_string(::getpid());
    for (const char* kept : kKeptBetweenRuns) {
        const fs::path source = cache_home / "vandrel" / kept;
        std::vector<fs::path> files;
        if (fs::is_regular_file(source, ec)) files.push_back(source);
        else if (fs::is_directory(source, ec))
            for (const auto& entry : fs::recursive_directory_iterator(source, ec))
                if (entry.is_regular_file(ec)) files.push_back(entry.path());
        for (const fs::path& file : files) {
            const fs::path to = into / file.lexically_relative(cache_home / "vandrel");
            const bool atlas = std::string_view(kept) == "font-atlas";
            if (atlas ? !replaces_shared_atlas(file, to) : fs::exists(to, ec)) continue;
            fs::create_directories(to.parent_path(), ec);
            const fs::path part = to.string() + suffix;
            if (fs::copy_file(file, part, fs::copy_options::overwrite_existing, ec)) fs::rename(part, to, ec);
            if (ec) fs::remove(part, ec);
        }
    }
}

}  // namespace vandrel::test
