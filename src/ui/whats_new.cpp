#include "ui/whats_new.h"

#include <imgui.h>

#include <string>

#include "app/app.h"
#include "app/version.h"
#include "ui/widgets.h"

namespace vandrel {

void show_whats_new(App& app, float column_width) {
    const Theme& theme = app.themes.theme;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string line = "What's New in Vandrel " + std::string(vandrel_version);
    paint_text(line, gui::FontId{"semibold", 22}, theme.text, at.x, at.y + 40, column_width);
    ImGui::Dummy(ImVec2(column_width, 60));
}

}  // namespace vandrel
