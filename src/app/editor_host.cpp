/*
 * Runs one editor over the first of the given paths, with no tools behind it. The constructor
 * loads the text and keeps the path only if that text may be written back. Each frame `ui` draws
 * the editor over the whole work area and empties its request list, and `on_exit` saves a changed
 * buffer. Whether anything is written thus hangs on `path_` being set.
 */
#include "app/editor_host.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/renderer.h"
#include "editor/document.h"
#include "gui/fonts.h"
#include "gui/visuals.h"
#include "platform/atomic_write.h"

namespace vandrel {

namespace {

// `readable` becomes true only for plain text. An error message, or text taken from a file in the
// WXME format, is shown but must not later be saved over the file.
std::string initial_text(const std::vector<std::filesystem::path>& paths, bool& readable) {
    readable = false;
    if (paths.empty()) return {};
    auto contents = read_document_file(paths.front(), [](const std::filesystem::path&) {
        return std::expected<WxmeFile, std::string>(std::unexpected(std::string("boxes are not shown here")));
    });
    if (!contents) return ";; " + contents.error() + "\n";
    readable = !contents->wxme;
    return std::move(contents->text);
}

}  // namespace

EditorHostApp::EditorHostApp(gui::Context&, std::vector<std::filesystem::path> paths)
    : settings_(Settings::load()), editor_(editor::Editor::make({}, editor::widget_id("editor", 0))) {
    bool readable = false;
    editor_.buffer = editor::Buffer::from_text(initial_text(paths, readable));
    if (readable) path_ = paths.front();
    gui::install_fonts();
    themes_.theme_catalog = load_theme_catalog();
    apply_theme(themes_, settings_);
    editor_.focus_request = true;
}

std::array<float, 4> EditorHostApp::clear_color() const {
    const StraightRgba c = to_straight_rgba(themes_.theme.editor_background);
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
}

void EditorHostApp::logic(gui::Context& ctx, gui::FrameInfo&) { clear_starting_marker(ctx.frame_nr()); }

void EditorHostApp::ui(gui::Context& ctx, gui::FrameInfo&) {
    // The visuals are applied on the first frame, when there is no key yet, and again only when
    // the theme's name or the interface font size differs from the key.
    if (!visuals_key_ || visuals_key_->first != themes_.theme.name || !(visuals_key_->second == settings_.ui_font_size)) {
        gui::apply_theme_visuals(themes_.theme, settings_.ui_font_size);
        visuals_key_ = std::pair{themes_.theme.name, settings_.ui_font_size};
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(to_straight_u32(themes_.theme.editor_background)));
    ImGui::Begin("editor-host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float font_size = std::clamp(std::clamp(settings_.buffer_font_size, 8.0f, 48.0f), 6.0f, 60.0f);
    const editor::EditorParams params{themes_.theme, settings_, font_size, false};
    editor_.show(ctx, editor::Rect{{min.x, min.y}, {min.x + avail.x, min.y + avail.y}}, params);
    // No tools run here: requests are dropped, except that breakpoints toggle.
    for (const editor::EditorRequest& r : editor_.requests)
        if (const auto* b = std::get_if<editor::EditorRequest::ToggleBreakpoint>(&r.value))
            if (!editor_.breakpoints.erase(b->line)) editor_.breakpoints.insert(b->line);
    // Requests left in the list would be handled again on the next frame, and a breakpoint just
    // set would be removed.
    editor_.requests.clear();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

void EditorHostApp::on_exit() {
    const editor::Buffer& b = editor_.buffer;
    // Equal versions mean there is nothing new to save, so the file is not rewritten.
    if (!path_ || b.version == b.saved_version) return;
    if (std::error_code ec = atomic_write(*path_, b.text()))
        std::fprintf(stderr, "vandrel: could not save %s: %s\n", path_->c_str(), ec.message().c_str());
}

}  // namespace vandrel
