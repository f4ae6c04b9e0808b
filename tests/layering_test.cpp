// The folders of src/ are libraries stacked in one order (the levels below,
// lowest first). A file may include headers of its own folder and of the
// levels below it, never of its own level's other folders or of a level above,
// except for the few one-way edges between folders of one level listed here.
// The UI-free folders include no ImGui or SDL header. This test reads every
// include line to keep it so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Level {
    std::vector<std::string_view> folders;
    bool ui_free = false;  // no ImGui or SDL
};

// Lowest first.
const std::vector<Level> kLevels = {
    {{"platform"}, true},
    {{"editor"}, true},
    {{"racket"}, true},
    {{"settings"}, true},
    {{"projects"}, true},
    {{"gui"}},
    {{"editor_view"}},
    // The state the views read and change.
    {{"workbench"}, true},
    // The shared widgets know no view.
    {{"widgets"}},
    {{"ui", "racket_ui", "visualizer", "terminal"}},
    {{"update", "startup", "automation"}},
    // Only the assembly of the program.
    {{"app"}},
};

using Edge = std::pair<std::string_view, std::string_view>;  // (folder, the folder it may include)

// The edges allowed between folders of one level; their reverse stays forbidden.
const std::vector<Edge> kSideways = {
    // The Racket tools show what they record in the visualizer, and run programs in a terminal.
    {"racket_ui", "visualizer"},
    {"racket_ui", "terminal"},
    // An orderly exit of a script removes the starting marker.
    {"automation", "startup"},
};

// Include prefixes forbidden beyond the order.
const std::vector<Edge> kAlsoForbidden = {
    // The GUI layer knows nothing of Racket.
    {"gui", "racket"},
};

struct Layer {
    std::string folder;
    std::vector<std::string> forbidden;  // include prefixes this folder must not use
};

// One row per folder, built from the levels.
std::vector<Layer> layers() {
    auto contains = [](const std::vector<Edge>& edges, std::string_view from, std::string_view to) {
        return std::find(edges.begin(), edges.end(), Edge{from, to}) != edges.end();
    };
    std::vector<Layer> rows;
    for (std::size_t level = 0; level < kLevels.size(); ++level)
        for (std::string_view folder : kLevels[level].folders) {
            Layer row{std::string(folder), {}};
            for (std::size_t other = level; other < kLevels.size(); ++other)
                for (std::string_view target : kLevels[other].folders) {
                    if (target == folder || contains(kSideways, folder, target)) continue;
                    row.forbidden.push_back("\"" + std::string(target) + "/");
                }
            for (const auto& [from, to] : kAlsoForbidden)
                if (from == folder) row.forbidden.push_back("\"" + std::string(to) + "/");
            if (kLevels[level].ui_free)
                for (const char* ui : {"<imgui", "<SDL", "\"imgui", "\"SDL"}) row.forbidden.emplace_back(ui);
            rows.push_back(std::move(row));
        }
    return rows;
}

// The target of each `#include` line of one file.
std::vector<std::string> includes_of(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::string_view s = line;
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        if (!s.starts_with("#include")) continue;
        s.remove_prefix(8);
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        out.emplace_back(s);
    }
    return out;
}

bool is_source(const fs::path& p) { return p.extension() == ".h" || p.extension() == ".cpp"; }

}  // namespace

// The rows say what the order says: a few edges that must and must not be forbidden.
TEST(Layering, RowsForbidWhatLiesAboveAndBeside) {
    struct Case {
        std::string_view folder;
        std::string_view target;
        bool forbidden;
    };
    const Case cases[] = {
        {"platform", "\"editor/", true},     {"platform", "\"app/", true},         {"platform", "<imgui", true},
        {"settings", "\"projects/", true},   {"projects", "\"settings/", false},   {"gui", "\"racket/", true},
        {"gui", "\"settings/", false},       {"gui", "<imgui", false},             {"workbench", "\"widgets/", true},
        {"workbench", "<SDL", true},         {"workbench", "\"editor_view/", false},
        {"ui", "\"racket_ui/", true},        {"ui", "\"terminal/", true},          {"ui", "\"startup/", true},
        {"racket_ui", "\"visualizer/", false}, {"racket_ui", "\"terminal/", false}, {"racket_ui", "\"ui/", true},
        {"visualizer", "\"racket_ui/", true}, {"terminal", "\"racket_ui/", true},   {"update", "\"startup/", true},
        {"automation", "\"startup/", false}, {"startup", "\"automation/", true},   {"startup", "\"app/", true},
        {"app", "\"automation/", false},     {"app", "\"ui/", false},             {"automation", "\"app/", true},
    };
    const std::vector<Layer> rows = layers();
    for (const Case& c : cases) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const Layer& l) { return l.folder == c.folder; });
        ASSERT_NE(row, rows.end()) << c.folder;
        const auto& f = row->forbidden;
        EXPECT_EQ(std::find(f.begin(), f.end(), c.target) != f.end(), c.forbidden) << c.folder << " including " << c.target;
    }
}

TEST(Layering, NoFolderIncludesAFolderAboveIt) {
    const fs::path src = fs::path(VANDREL_SOURCE_DIR) / "src";
    std::vector<std::string> violations;
    std::size_t files = 0;
    for (const auto& layer : layers()) {
        const fs::path dir = src / layer.folder;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file() || !is_source(entry.path())) continue;
            ++files;
            for (const auto& target : includes_of(entry.path()))
                for (const auto& prefix : layer.forbidden)
                    if (target.starts_with(prefix))
                        violations.push_back(fs::relative(entry.path(), src).string() + " includes " + target);
        }
    }
    EXPECT_GT(files, 50u);  // the walk found the tree
    EXPECT_TRUE(violations.empty()) << [&] {
        std::string all;
        for (const auto& v : violations) all += v + "\n";
        return all;
    }();
}

// A new folder takes its place in the order before it holds code.
TEST(Layering, EveryFolderOfSrcHasARow) {
    const fs::path src = fs::path(VANDREL_SOURCE_DIR) / "src";
    std::vector<std::string> rows;
    for (const auto& layer : layers()) rows.push_back(layer.folder);
    std::string missing;
    for (const auto& entry : fs::directory_iterator(src))
        if (entry.is_directory() && std::find(rows.begin(), rows.end(), entry.path().filename()) == rows.end())
            missing += entry.path().filename().string() + " ";
    EXPECT_EQ(missing, "");
}

// Only main.cpp is loose in src/: everything else belongs to a folder's library.
TEST(Layering, OnlyTheEntryPointIsLooseInSrc) {
    const fs::path src = fs::path(VANDREL_SOURCE_DIR) / "src";
    std::vector<std::string> loose;
    for (const auto& entry : fs::directory_iterator(src))
        if (entry.is_regular_file() && is_source(entry.path()) && entry.path().filename() != "main.cpp")
            loose.push_back(entry.path().filename().string());
    EXPECT_TRUE(loose.empty()) << loose.front();
}

// The views reach the program through the Shell and the state their folder
// keeps: no file turns a Shell back into the application object.
TEST(Layering, NoFileCastsDownToTheApplication) {
    const fs::path src = fs::path(VANDREL_SOURCE_DIR) / "src";
    const std::regex cast(R"((static|dynamic|reinterpret)_cast\s*<\s*(const\s+)?App\s*[&*])");
    std::string found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || !is_source(entry.path())) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        if (all.find("_cast") != std::string::npos && std::regex_search(all, cast))
            found += fs::relative(entry.path(), src).string() + " ";
    }
    EXPECT_EQ(found, "");
}

// A source file is named after the header it implements: x.cpp beside x.h,
// or, for a header whose definitions are split by what they do, x_part.cpp
// beside x.h. A file named otherwise hides which header it serves.
TEST(Layering, EverySourceIsNamedAfterItsHeader) {
    const fs::path src = fs::path(VANDREL_SOURCE_DIR) / "src";
    std::vector<std::string> unnamed;
    std::size_t sources = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
        if (entry.path().parent_path() == src) continue;  // main.cpp
        ++sources;
        const std::string stem = entry.path().stem().string();
        bool named = false;
        for (const auto& other : fs::directory_iterator(entry.path().parent_path())) {
            if (other.path().extension() != ".h") continue;
            const std::string header = other.path().stem().string();
            if (stem == header || stem.starts_with(header + "_")) named = true;
        }
        if (!named) unnamed.push_back(fs::relative(entry.path(), src).string());
    }
    EXPECT_GT(sources, 50u);  // the walk found the tree
    std::string all;
    for (const auto& u : unnamed) all += u + "\n";
    EXPECT_EQ(all, "");
}
