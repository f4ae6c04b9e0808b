// The window's image as the run loop hands it to request_screenshot: the
// read-back pixels turned into top-down RGBA, and a real window under Xvfb
// with each renderer, whose frame 3 must come back as frame 3 drew it.
#include "gui/screenshot.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <imgui.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gui/run.h"
#include "gui/textures.h"
#include "support/window_child.h"
#include "support/xvfb_server.h"

namespace vandrel::gui {
namespace {

// ---------------------------------------------------------------------------
// Read-back pixels to the window's image
// ---------------------------------------------------------------------------

struct ConvertCase {
    const char* name;
    ChannelOrder order;
    bool bottom_up;
    size_t padding;  // bytes after each row
};

// A 2 × 2 block whose pixels are told apart by every channel; each row may
// carry padding bytes that must not leak into the image.
std::vector<uint8_t> block_of(const ConvertCase& c, const uint8_t (&rgb)[4][3]) {
    const size_t bpp = bytes_per_pixel(c.order);
    std::vector<uint8_t> out;
    for (int row = 0; row < 2; ++row) {
        const int y = c.bottom_up ? 1 - row : row;
        for (int x = 0; x < 2; ++x) {
            const uint8_t* p = rgb[y * 2 + x];
            const bool bgr = c.order == ChannelOrder::Bgra || c.order == ChannelOrder::Bgr;
            out.push_back(bgr ? p[2] : p[0]);
            out.push_back(p[1]);
            out.push_back(bgr ? p[0] : p[2]);
            if (bpp == 4) out.push_back(17);  // a partial alpha the screen never shows
        }
        out.insert(out.end(), c.padding, 0xEE);
    }
    return out;
}

TEST(OpaqueImageFrom, ChannelOrderRowOrderAndPaddingGiveTopDownOpaqueRgba) {
    const uint8_t rgb[4][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    const std::vector<uint8_t> want = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    for (const ConvertCase& c : {ConvertCase{"rgba", ChannelOrder::Rgba, false, 0},
                                 ConvertCase{"bgra swapchain", ChannelOrder::Bgra, false, 0},
                                 ConvertCase{"opengl bottom-up", ChannelOrder::Rgba, true, 0},
                                 ConvertCase{"bgra bottom-up padded", ChannelOrder::Bgra, true, 8},
                                 ConvertCase{"rgb padded", ChannelOrder::Rgb, false, 2},
                                 ConvertCase{"bgr", ChannelOrder::Bgr, false, 0}}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> rows = block_of(c, rgb);
        const size_t stride = 2 * bytes_per_pixel(c.order) + c.padding;
        const RgbaImage img = opaque_image_from({rows.data(), 2, 2, stride, c.order, c.bottom_up});
        EXPECT_EQ(img.width, 2);
        EXPECT_EQ(img.height, 2);
        EXPECT_EQ(img.pixels, want);
    }
}

TEST(OpaqueImageFrom, NoPixelsOrRowsShorterThanTheWidthGiveAnEmptyImage) {
    const std::vector<uint8_t> rows(64, 1);
    struct Bad {
        const char* name;
        PixelRows rows;
    };
    for (const Bad& b : {Bad{"no data", {nullptr, 2, 2, 8, ChannelOrder::Rgba, false}},
                         Bad{"zero width", {rows.data(), 0, 2, 8, ChannelOrder::Rgba, false}},
                         Bad{"negative height", {rows.data(), 2, -1, 8, ChannelOrder::Rgba, false}},
                         Bad{"stride below width", {rows.data(), 2, 2, 7, ChannelOrder::Rgba, false}},
                         Bad{"rgb stride below width", {rows.data(), 3, 2, 8, ChannelOrder::Bgr, false}}}) {
        SCOPED_TRACE(b.name);
        const RgbaImage img = opaque_image_from(b.rows);
        EXPECT_EQ(img.width, 0);
        EXPECT_TRUE(img.pixels.empty());
    }
}

// ---------------------------------------------------------------------------
// A real window on each renderer
// ---------------------------------------------------------------------------
// The loop keeps process-wide state (SDL, one loop object), so each window
// runs in a forked child that reports what it saw, line by line, on a pipe.

constexpr int kWidth = 320, kHeight = 200;
constexpr uint8_t kClear[3] = {32, 64, 160};
// The rectangle's colour tells the frames apart: a stale image shows another.
constexpr uint8_t kFrame3[3] = {20, 200, 60};
constexpr uint8_t kFrame5[3] = {200, 120, 20};
constexpr uint8_t kOther[3] = {250, 20, 30};
constexpr float kRectMin[2] = {40, 30}, kRectMax[2] = {140, 90};
// An image texture as well: Vulkan binds those in a draw callback of its own.
constexpr uint8_t kImage[3] = {90, 30, 200};
constexpr float kImageMin[2] = {200, 120}, kImageMax[2] = {260, 160};

enum class Where { Rect, Image, Clear };
struct Probe {
    int x, y;
    Where where;
};
constexpr Probe kProbes[] = {{41, 31, Where::Rect},    {138, 88, Where::Rect},   {90, 60, Where::Rect},
                             {38, 60, Where::Clear},   {142, 60, Where::Clear},  {90, 28, Where::Clear},
                             {90, 92, Where::Clear},   {0, 0, Where::Clear},     {319, 199, Where::Clear},
                             {201, 121, Where::Image}, {258, 158, Where::Image}, {198, 140, Where::Clear}};

class ShotApp final : public Application {
public:
    ShotApp(Context& ctx, int out) : ctx_(ctx), out_(out) {
        say("api " + (ctx.adapter().api.empty() ? std::string("none") : ctx.adapter().api));
    }

    void logic(Context& ctx, FrameInfo&) override {
        // Up to frame 3 by asking; frame 4 only because a screenshot was served.
        if (ctx.frame_nr() < 3) ctx.request_repaint();
        if (ctx.frame_nr() == 3) {
            // Two waiting in the same frame.
            for (int i = 0; i < 2; ++i) ctx.request_screenshot([this](const RgbaImage& img) { report(img); });
        }
        if (ctx.frame_nr() == 4) say("logic4 delivered " + std::to_string(delivered_));
        if (ctx.frame_nr() > 20) ctx.send_close();  // never: the frame-5 shot closes it
    }

    // After frame 4, between frames: only this request asks for frame 5.
    void frame_done(uint64_t frames_drawn) {
        if (frames_drawn != 5) return;
        ctx_.request_screenshot([this](const RgbaImage& img) {
            report(img);
            ctx_.send_close();
        });
    }

    void ui(Context& ctx, FrameInfo&) override {
        const uint64_t n = ctx.frame_nr();
        const uint8_t* c = n == 3 ? kFrame3 : n == 5 ? kFrame5 : kOther;
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(kRectMin[0], kRectMin[1]), ImVec2(kRectMax[0], kRectMax[1]),
                                                      IM_COL32(c[0], c[1], c[2], 255));
        RgbaImage solid{4, 4, {}};
        for (int i = 0; i < 16; ++i) solid.pixels.insert(solid.pixels.end(), {kImage[0], kImage[1], kImage[2], 255});
        const auto& tex = ctx.textures().from_rgba("screenshot-test", solid);
        if (tex) {
            ImGui::GetBackgroundDrawList()->AddImage(tex->id, ImVec2(kImageMin[0], kImageMin[1]),
                                                     ImVec2(kImageMax[0], kImageMax[1]));
        } else if (!texture_error_said_) {
            texture_error_said_ = true;
            say("texture-error " + tex.error());
        }
        const Vec2 size = ctx.input().screen_size;
        drawable_w_ = static_cast<int>(size.x * ctx.input().pixels_per_point + 0.5f);
        drawable_h_ = static_cast<int>(size.y * ctx.input().pixels_per_point + 0.5f);
    }

    // Only the save at the end: no frame is left to serve this one.
    void save() override {
        ctx_.request_screenshot([this](const RgbaImage& img) { say("late " + std::to_string(img.width)); });
    }
    double auto_save_interval() const override { return 1e9; }
    std::array<float, 4> clear_color() const override {
        return {kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, 1.0f};
    }
    bool persist_ui_memory() const override { return false; }

private:
    void say(const std::string& line) {
        const std::string s = line + "\n";
        test::tell_parent(out_, s);
    }
    // "shot FRAME W H DRAWABLE_W DRAWABLE_H" then R G B A at every probe.
    void report(const RgbaImage& img) {
        ++delivered_;
        std::ostringstream line;
        line << "shot " << ctx_.frame_nr() << ' ' << img.width << ' ' << img.height << ' ' << drawable_w_ << ' '
             << drawable_h_;
        for (const Probe& p : kProbes) {
            const size_t at = (static_cast<size_t>(p.y) * static_cast<size_t>(img.width) + static_cast<size_t>(p.x)) * 4;
            for (int k = 0; k < 4; ++k)
                line << ' ' << (p.x < img.width && p.y < img.height && at + 3 < img.pixels.size() ? int(img.pixels[at + k]) : -1);
        }
        say(line.str());
    }

    Context& ctx_;
    int out_;
    int delivered_ = 0;
    bool texture_error_said_ = false;
    int drawable_w_ = 0, drawable_h_ = 0;
};

using test::ChildRun;

ChildRun run_window(GpuKind kind) {
    return test::run_window_child(
        [kind](int out) {
            WindowOptions wo;
            wo.title = "screenshot test";
            wo.width = kWidth;
            wo.height = kHeight;
            wo.min_width = 100;
            wo.min_height = 80;
            wo.persist_window = false;
            GpuOptions go;
            go.kind = kind;
            go.vsync = false;
            ShotApp* app = nullptr;
            auto r = run_native(
                wo, go,
                [out, &app](Context& ctx) {
                    auto made = std::make_unique<ShotApp>(ctx, out);
                    app = made.get();
                    return made;
                },
                [&app](uint64_t frames_drawn) {
                    if (app) app->frame_done(frames_drawn);
                });
            test::tell_parent(out, r ? "end " + std::to_string(r->frames) + "\n" : "error " + r.error() + "\n");
        },
        std::chrono::seconds(60));
}

std::vector<std::vector<std::string>> lines_starting(const std::string& text, const std::string& word) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (!w.empty() && w[0] == word) out.push_back(w);
    }
    return out;
}

// Checks one "shot" line: the window's size, and at each probe the colour of
// what is drawn there, opaque.
void expect_shot(const std::vector<std::string>& w, const char* frame, const uint8_t* rect) {
    ASSERT_EQ(w.size(), 6u + 4u * std::size(kProbes));
    EXPECT_EQ(w[1], frame);
    EXPECT_EQ(w[2], std::to_string(kWidth)) << "width";
    EXPECT_EQ(w[3], std::to_string(kHeight)) << "height";
    EXPECT_EQ(w[2], w[4]) << "the drawable's width";
    EXPECT_EQ(w[3], w[5]) << "the drawable's height";
    for (size_t i = 0; i < std::size(kProbes); ++i) {
        const Probe& p = kProbes[i];
        SCOPED_TRACE("probe " + std::to_string(p.x) + "," + std::to_string(p.y));
        const uint8_t* want = p.where == Where::Rect ? rect : p.where == Where::Image ? kImage : kClear;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::stoi(w[6 + 4 * i + k]), want[k], 1) << "channel " << k;
        EXPECT_EQ(std::stoi(w[6 + 4 * i + 3]), 255);
    }
}

struct RendererCase {
    const char* name;
    GpuKind kind;
    const char* api;  // the adapter's API when this renderer really drew
};
void PrintTo(const RendererCase& c, std::ostream* os) { *os << c.name; }

class WindowScreenshot : public ::testing::TestWithParam<RendererCase> {
protected:
    void SetUp() override {
        if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    }
};

TEST_P(WindowScreenshot, FrameThreeComesBackAsDrawnAndTheLoopGoesOn) {
    const ChildRun run = run_window(GetParam().kind);
    ASSERT_FALSE(run.timed_out) << "a screenshot never came back or the loop stalled:\n" << run.output;
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    const auto api = lines_starting(run.output, "api");
    ASSERT_EQ(api.size(), 1u) << run.output;
    if (GetParam().kind == GpuKind::Vulkan && api[0][1] != "Vulkan")
        GTEST_SKIP() << "no Vulkan device here: the window fell back to " << api[0][1];
    EXPECT_EQ(api[0][1], GetParam().api) << run.output;

    EXPECT_TRUE(lines_starting(run.output, "texture-error").empty()) << run.output;
    const auto shots = lines_starting(run.output, "shot");
    ASSERT_EQ(shots.size(), 3u) << run.output;
    // Both requests of frame 3 get frame 3's image before frame 4's logic.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("frame 3, request " + std::to_string(i));
        expect_shot(shots[i], "3", kFrame3);
    }
    EXPECT_EQ(lines_starting(run.output, "logic4"), (std::vector<std::vector<std::string>>{{"logic4", "delivered", "2"}}));
    // Frame 4 came only because frame 3's images were served (the logic line
    // above); asked for after it, between frames: frame 5, drawn though
    // nothing else asked for it.
    {
        SCOPED_TRACE("frame 5");
        expect_shot(shots[2], "5", kFrame5);
    }
    EXPECT_EQ(lines_starting(run.output, "end"), (std::vector<std::vector<std::string>>{{"end", "6"}})) << run.output;
    // Asked for when no frame is left: an empty image, not silence.
    EXPECT_EQ(lines_starting(run.output, "late"), (std::vector<std::vector<std::string>>{{"late", "0"}})) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowScreenshot,
                         ::testing::Values(RendererCase{"software", GpuKind::Software, "none"},
                                           RendererCase{"opengl", GpuKind::OpenGl, "OpenGL"},
                                           RendererCase{"vulkan", GpuKind::Vulkan, "Vulkan"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel::gui
