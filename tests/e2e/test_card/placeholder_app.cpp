/*
 * Draws a fixed, known picture each frame and reports on the loop that drives it. A frame runs in
 * order: the window is drawn from state left by earlier frames, then this frame's drops and pastes
 * are taken in, then statistics go to stderr if the environment asked for them. What arrives in
 * one frame is therefore shown from the next. Pastes whose clipboard read is unfinished wait in a
 * list that is polled every frame.
 */
#include "e2e/test_card/placeholder_app.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "startup/renderer.h"
#include "gui/fonts.h"
#include "gui/textures.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace {

// Only differences between two readings mean anything. The steady clock never goes back, so a
// change of system time cannot make a duration negative.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

gui::RgbaImage test_card() {
    gui::RgbaImage img;
    img.width = test_card_width;
    img.height = test_card_height;
    // Four bytes per pixel, so 128 × 64 × 4 = 32768 bytes. The cast comes first so that the
    // product is computed in size_t.
    img.pixels.resize(static_cast<size_t>(img.width) * img.height * 4);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Quadrants are numbered row by row: the lower half adds 2, the right half adds 1.
            // Pixel (100, 40) gives 2 + 1 = 3, the white one.
            const int q = (y < img.height / 2 ? 0 : 2) + (x < img.width / 2 ? 0 : 1);
            unsigned char* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
            p[0] = test_card_colors[q][0];
            p[1] = test_card_colors[q][1];
            p[2] = test_card_colors[q][2];
            p[3] = 0xff;
        }
    return img;
}

}  // namespace

PlaceholderApp::PlaceholderApp(gui::Context& ctx, std::vector<std::filesystem::path> paths)
    : paths_(std::move(paths)) {
    // The embedded fonts, for the text layout demo (the real application installs them itself).
    if (!gui::current_fonts()) gui::install_fonts();
    // Any valid UTF-8 value turns the statistics on. "causes" and "continuous" add behaviour in
    // ui(); other values give the plain statistics only.
    const char* stats = std::getenv("VANDREL_FRAME_STATS");
    if (stats && utf8::is_valid(stats)) {
        frame_stats_.emplace();
        stats_mode_ = stats;
        const gui::AdapterReport& a = ctx.adapter();
        std::fprintf(stderr, "\nrenderer: %s (%s, %s, driver %s %s), surface %s\n", a.name.c_str(),
                     a.api.empty() ? "none" : a.api.c_str(), a.device_type.c_str(), a.driver.c_str(),
                     a.driver_info.c_str(), a.surface.c_str());
    }
}

// Scales the 8-bit channels to 0..1, so 0x1e (30) becomes about 0.118. The window is drawn
// transparent, so this colour is the background that screenshots are compared with.
std::array<float, 4> PlaceholderApp::clear_color() const {
    return {placeholder_background[0] / 255.0f, placeholder_background[1] / 255.0f,
            placeholder_background[2] / 255.0f, 1.0f};
}

void PlaceholderApp::logic(gui::Context& ctx, gui::FrameInfo&) { clear_starting_marker(ctx.frame_nr()); }

void PlaceholderApp::ui(gui::Context& ctx, gui::FrameInfo& frame) {
    // Read before any drawing, so the measured time covers drawing and paste handling alike.
    const double started = steady_seconds();
    ++frame_counter_;

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    // A transparent window lets the clear colour show through. The style stays pushed until the
    // matching pop after End().
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("placeholder", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::SetWindowFontScale(2.0f);
    ImGui::TextUnformatted("Vandrel");
    ImGui::Text("Frame %llu", static_cast<unsigned long long>(ctx.frame_nr()));
    ImGui::SetWindowFontScale(1.0f);
    for (const auto& p : paths_) ImGui::TextUnformatted(p.string().c_str());

    // Built on the first call and kept, so later frames do not fill the pixels again.
    static const gui::RgbaImage card = test_card();
    if (const auto& tex = ctx.textures().from_rgba("placeholder/test-card", card); tex) {
        ImGui::SetCursorPos(ImVec2(static_cast<float>(test_card_x), static_cast<float>(test_card_y)));
        ImGui::Image(tex->id, ImVec2(static_cast<float>(test_card_width), static_cast<float>(test_card_height)));
        ImGui::SameLine();
        ImGui::TextUnformatted("Test image");
    }
    if (!pasted_.empty()) {
        // 8 pixels below the card: 16 + 64 + 8 = 88 from the window's top.
        ImGui::SetCursorPos(ImVec2(static_cast<float>(test_card_x), static_cast<float>(test_card_y + test_card_height + 8)));
        ImGui::Text("Pasted image %s", pasted_.c_str());
        // The name may have no entry, or an entry without a texture. In both cases the size text
        // above still shows, without a picture.
        if (const auto* tex = ctx.textures().find("placeholder/pasted"); tex && *tex) {
            ImGui::SetCursorPosX(static_cast<float>(test_card_x));
            ImGui::Image((*tex)->id, ImVec2(static_cast<float>((*tex)->width), static_cast<float>((*tex)->height)));
        }
    }
    text_demo_.draw(ImGui::GetWindowDrawList(), ImGui::GetWindowPos());
    text_demo_.draw_widgets(ctx, ImGui::GetWindowPos());
    ImGui::End();
    ImGui::PopStyleColor();

    // The list was already drawn above, so new paths appear from the next frame. Repeated drops
    // are listed again.
    for (const std::string& path : ctx.input().dropped_files()) paths_.emplace_back(path);
    // A picture comes in its event, or once the paste's clipboard read is done.
    std::vector<std::shared_ptr<const gui::EncodedImage>> pictures;
    for (gui::Event& e : ctx.input().events) {
        if (e.kind == gui::EventKind::ImagePaste && e.image) pictures.push_back(e.image);
        if (e.kind == gui::EventKind::Paste && e.paste) {
            // The shared ticket is kept in paste_reads_, so it outlives the event while the
            // clipboard is read.
            e.paste->claimed = true;
            paste_reads_.push_back(e.paste);
            ctx.input().consume(e);
        }
    }
    // The predicate also does the collecting: a finished ticket hands over its picture, if it has
    // one, and leaves the list. Unfinished tickets stay for the next frame.
    std::erase_if(paste_reads_, [&](const std::shared_ptr<gui::PasteTicket>& t) {
        if (!t->done()) return false;
        t->settled = true;
        if (const std::optional<gui::PasteResult> r = t->result(); r && r->image) pictures.push_back(r->image);
        return true;
    });
    // With several pictures in one frame each is counted, and the last one stays on show.
    for (const auto& image : pictures) {
        ++pastes_;
        pasted_ = std::to_string(image->header.width) + "x" + std::to_string(image->header.height);
        // Every pasted picture uses the same texture name, so the earlier one is dropped before
        // the new one is loaded.
        ctx.textures().forget("placeholder/pasted");
        (void)ctx.textures().from_encoded("placeholder/pasted", image->bytes);
        if (frame_stats_) std::fprintf(stderr, "image paste %d: %s\n", static_cast<int>(pastes_), pasted_.c_str());
        // This frame is already drawn; without another one the new picture would wait for some
        // other cause to repaint.
        ctx.request_repaint();
    }

    if (!frame_stats_) return;
    FrameSample sample;
    sample.start = started;
    sample.end = steady_seconds();
    sample.ui_seconds = sample.end - started;
    // A frame without a CPU figure counts as 0.
    sample.cpu_seconds = frame.cpu_usage.value_or(0.0f);
    sample.scroll_events = ctx.input().wheel_event_count();
    sample.atlas_fill = gui::atlas_fill_ratio();
    // A sample does not always yield a line; nothing is printed until add() returns one.
    if (auto line = frame_stats_->add(sample)) std::fprintf(stderr, "%s\n", line->c_str());
    if (stats_mode_ == "causes")
        for (const std::string& cause : ctx.repaint_causes()) std::fprintf(stderr, "repaint cause: %s\n", cause.c_str());
    // Each frame asks for the next, so samples keep coming without any input.
    if (stats_mode_ == "continuous") ctx.request_repaint();
}

}  // namespace vandrel
