// A terminal session filling a real window under Xvfb (software renderer):
// the screenshot shows the program's red background and its box where the
// cell metrics put them.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include "gui/run.h"
#include "settings/theme.h"
#include "settings/theme_catalog.h"
#include "support/window_child.h"
#include "support/xvfb_server.h"
#include "terminal/session.h"

namespace vandrel::terminal {
namespace {

constexpr float kFontSize = 15;

// The test host: one session filling the window.
class HostApp final : public gui::Application {
public:
    HostApp(gui::Context& ctx, int out) : ctx_(ctx), out_(out) {
        theme_ = theme_by_name(load_theme_catalog(), kDefaultThemeName);
        auto s = TerminalSession::create(
            "/tmp", PtyProgram{"/bin/sh", {"-c", "printf '\\033[41m%40s\\033[0m\\n\\342\\224\\214\\342\\224\\200\\342\\224\\200\\342\\224\\220\\n' ''; sleep 30"}},
            "sh", [] {});
        if (s) session_ = std::move(*s);
    }
    void logic(gui::Context& ctx, gui::FrameInfo&) override {
        ctx.request_repaint();
        if (!session_ || asked_) return;
        bool ready;
        {
            std::lock_guard lock(session_->term->lock());
            ready = session_->term->line_text(1).starts_with("┌──┐");
        }
        if (!ready) return;
        asked_ = true;
        // One frame more so the painted grid holds the box.
        ctx.request_screenshot([this](const gui::RgbaImage& img) {
            report(img);
            ctx_.send_close();
        });
    }
    void ui(gui::Context& ctx, gui::FrameInfo&) override {
        if (!session_) return;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("terminal", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        session_->show(ctx, theme_, kFontSize);
        ImGui::End();
        ImGui::PopStyleVar();
    }
    bool persist_ui_memory() const override { return false; }
    double auto_save_interval() const override { return 1e9; }

private:
    // "red N" (cells of row 0 whose centre shows the theme's red), then
    // "box C R G B" for the centres of the four box cells of row 1 and
    // "gap R G B" for a point of the box's corner cell off its lines.
    void report(const gui::RgbaImage& img) {
        const float ppp = session_->metrics_pixels_per_point;
        auto pixel = [&](float x, float y) {
            const int px = static_cast<int>(x * ppp), py = static_cast<int>(y * ppp);
            std::array<int, 3> c{-1, -1, -1};
            if (px < 0 || py < 0 || px >= img.width || py >= img.height) return c;
            const std::size_t at = (static_cast<std::size_t>(py) * static_cast<std::size_t>(img.width) + px) * 4;
            for (int k = 0; k < 3; ++k) c[k] = img.pixels[at + k];
            return c;
        };
        auto near = [](std::array<int, 3> a, Color b) {
            return std::abs(a[0] - b.r) <= 2 && std::abs(a[1] - b.g) <= 2 && std::abs(a[2] - b.b) <= 2;
        };
        const float cw = session_->cell_width, ch = session_->cell_height;
        const float ox = session_->origin_x, oy = session_->origin_y;
        int red = 0;
        while (near(pixel(ox + (red + 0.5f) * cw, oy + 0.5f * ch), theme_.terminal_ansi[1])) ++red;
        std::ostringstream out;
        out << "red " << red << "\n";
        for (int c = 0; c < 4; ++c) {
            // Lines one pixel wide: any pixel next to the centre will do.
            bool fg = false;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    fg |= near(pixel(ox + (c + 0.5f) * cw + dx / ppp, oy + 1.5f * ch + dy / ppp), theme_.terminal_foreground);
            out << "box " << c << ' ' << (fg ? "fg" : "other") << "\n";
        }
        // The corner's upper left quarter is empty: background there.
        const auto gap = pixel(ox + 0.15f * cw, oy + 1.15f * ch);
        out << "gap " << (near(gap, theme_.terminal_background) ? "bg" : "other") << "\n";
        const std::string s = out.str();
        test::tell_parent(out_, s);
    }

    gui::Context& ctx_;
    int out_;
    Theme theme_;
    std::unique_ptr<TerminalSession> session_;
    bool asked_ = false;
};

std::string run_host() {
    return test::run_window_child(
               [](int out) {
                   gui::WindowOptions wo;
                   wo.title = "terminal window test";
                   wo.width = 640;
                   wo.height = 400;
                   wo.min_width = 100;
                   wo.min_height = 80;
                   wo.persist_window = false;
                   gui::GpuOptions go;
                   go.kind = gui::GpuKind::Software;
                   go.vsync = false;
                   auto r = gui::run_native(
                       wo, go, [out](gui::Context& ctx) { return std::make_unique<HostApp>(ctx, out); }, {});
                   test::tell_parent(out, r ? "end\n" : "error " + r.error() + "\n");
               },
               std::chrono::seconds(60),
               [](const std::string& output) {
                   return output.find("end\n") != std::string::npos || output.find("error ") != std::string::npos;
               })
        .output;
}

TEST(PanelWindowTest, ScreenshotShowsTheRedRunAndTheBox) {
    const std::string out = run_host();
    ASSERT_NE(out.find("end"), std::string::npos) << out;
    std::istringstream in(out);
    int red = -1;
    std::string box_results, gap;
    for (std::string word; in >> word;) {
        if (word == "red") in >> red;
        if (word == "box") {
            std::string c, what;
            in >> c >> what;
            box_results += what + " ";
        }
        if (word == "gap") in >> gap;
    }
    EXPECT_GE(red, 40) << out;
    EXPECT_EQ(box_results, "fg fg fg fg ") << out;
    EXPECT_EQ(gap, "bg") << out;
}

}  // namespace
}  // namespace vandrel::terminal
