// The folders of src/ are libraries stacked in one order:
// platform → editor → racket → settings → gui → editor_view → workbench →
// app (and the folders beside app). A file may include headers of its own
// folder and of the folders below it, never of one above; the UI-free folders
// include no ImGui or SDL header. Of the folders beside app, update and
// startup use none of the others, automation only start-up (an orderly exit
// removes the starting marker), and neither update nor start-up uses app:
// start-up is handed the application it runs. This test reads every include line to keep it so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    std::string_view folder;
    std::vector<std::string_view> forbidden;  // include prefixes this folder must not use
};

const std::vector<Layer>& layers() {
    static const std::vector<std::string_view> ui = {"<imgui", "<SDL", "\"imgui", "\"SDL"};
    static const std::vector<Layer> table = [] {
        auto with_ui = [](std::vector<std::string_view> v) {
            v.insert(v.end(), ui.begin(), ui.end());
            return v;
        };
        return std::vector<Layer>{
            {"platform", with_ui({"\"editor/", "\"racket/", "\"settings/", "\"gui/", "\"editor_view/", "\"workbench/",
                                  "\"app/", "\"update/", "\"startup/", "\"automation/"})},
            {"editor", with_ui({"\"racket/", "\"settings/", "\"gui/", "\"editor_view/", "\"workbench/", "\"app/",
                                "\"update/", "\"startup/", "\"automation/"})},
            {"racket", with_ui({"\"settings/", "\"gui/", "\"editor_view/", "\"workbench/", "\"app/", "\"update/",
                                "\"startup/", "\"automation/"})},
            {"settings", with_ui({"\"gui/", "\"editor_view/", "\"workbench/", "\"app/", "\"update/", "\"startup/",
                                  "\"automation/"})},
            // The GUI layer knows nothing of Racket.
            {"gui", {"\"racket/", "\"editor_view/", "\"workbench/", "\"app/", "\"update/", "\"startup/", "\"automation/"}},
            {"editor_view", {"\"workbench/", "\"app/", "\"update/", "\"startup/", "\"automation/"}},
            // The state the views read and change knows none of them.
            {"workbench", with_ui({"\"widgets/", "\"ui/", "\"racket_ui/", "\"visualizer/", "\"terminal/", "\"update/",
                                   "\"startup/", "\"automation/", "\"app/"})},
            // The shared widgets know no view.
            {"widgets", {"\"ui/", "\"racket_ui/", "\"visualizer/", "\"terminal/", "\"update/", "\"startup/",
                         "\"automation/", "\"app/"}},
            {"update", {"\"startup/", "\"automation/", "\"app/"}},
            {"startup", {"\"app/", "\"update/", "\"automation/"}},
            {"automation", {"\"update/"}},
        };
    }();
    return table;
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
                for (auto prefix : layer.forbidden)
                    if (std::string_view(target).starts_with(prefix))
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

// Only main.cpp is loose in src/: everything else belongs to a folder's library.
TEST(Layering, OnlyTheEntryPointIsLooseInSrc) {
    const fs::path src = fs::path(VANDREL_SOURCE_DIR) / "src";
    std::vector<std::string> loose;
    for (const auto& entry : fs::directory_iterator(src))
        if (entry.is_regular_file() && is_source(entry.path()) && entry.path().filename() != "main.cpp")
            loose.push_back(entry.path().filename().string());
    EXPECT_TRUE(loose.empty()) << loose.front();
}
