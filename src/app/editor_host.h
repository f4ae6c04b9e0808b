// A window with one focused editor over a file, started when the program is
// given a path, until the full application object takes over that role.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "editor/view.h"
#include "gui/app.h"
#include "theme.h"

namespace vandrel {

class EditorHostApp final : public gui::Application {
public:
    // Opens the first path (an unreadable one shows its error as the text).
    EditorHostApp(gui::Context& ctx, std::vector<std::filesystem::path> paths);

    void logic(gui::Context& ctx, gui::FrameInfo& frame) override;
    void ui(gui::Context& ctx, gui::FrameInfo& frame) override;
    std::array<float, 4> clear_color() const override;
    bool persist_ui_memory() const override { return false; }
    // Writes the edited text back to its file, so no edit is lost on close.
    void on_exit() override;

    const editor::Editor& editor() const { return editor_; }

private:
    Settings settings_;
    ThemeState themes_;
    std::optional<std::filesystem::path> path_;  // the file shown; none when it could not be read
    editor::Editor editor_;
    std::optional<std::pair<std::string, float>> visuals_key_;
};

}  // namespace vandrel
