// The canvas in a real window: a small test host paints one step of a
// fixture recording with the software renderer under Xvfb, takes the
// window's image and checks pixels at places taken from what it painted
// (card interiors, points on the arrows, the slot's dots). The host runs in
// a forked child (the run loop keeps process-wide state) and reports on a
// pipe, one line per check.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_recording.h"
#include "gui/fonts.h"
#include "gui/run.h"
#include "gui/shapes.h"
#include "platform/png.h"
#include "settings/theme_catalog.h"
#include "support/window_child.h"
#include "support/xvfb_server.h"
#include "visualizer/canvas.h"

namespace vandrel {
namespace {

// The window, the canvas rectangle in ui() and the PNG size expected by shoot() all take these
// values, so they change together. A screenshot at any other scale would fail the size check.
constexpr int kWidth = 1100, kHeight = 820;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Sums the three channel differences, so it runs from 0 to 765 and the tolerances given to probe()
// are sums too: 6 allows two levels off in each channel.
int distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// A premultiplied colour laid over the opaque background.
Rgb over(Color c, Color background) {
    // The colour already carries its alpha, so it is added whole and only the background is
    // scaled. With c.r = 64, c.a = 128 and background.r = 200, keep is about 0.498 and the result
    // is 64 + 99.6 + 0.5, cut to 164.
    const float keep = 1.0f - c.a / 255.0f;
    return {static_cast<int>(c.r + background.r * keep + 0.5f), static_cast<int>(c.g + background.g * keep + 0.5f),
            static_cast<int>(c.b + background.b * keep + 0.5f)};
}

// Paints the same step every frame until the canvas has settled, then asks for one screenshot. The
// callback compares that image with the shapes logged for the settled frame and closes the window,
// which ends the child's run loop.
class CanvasHost final : public gui::Application {
public:
    CanvasHost(gui::Context& ctx, int out, std::string fixture, StepIndex step)
        : ctx_(ctx), out_(out), theme_(theme_by_name({}, kDefaultThemeName)) {
        if (!gui::current_fonts()) gui::install_fonts(gui::NerdFontSearch{});
        state_ = test::load_viz_fixture(fixture);
        state_.current_step = step;
        // With no fit pending the view stays where it started. report() places cards by adding the
        // pan alone, which matches the painted positions only at zoom 1.
        state_.fit_pending = false;
        gui::set_shape_log(&log_);
    }

    void logic(gui::Context&, gui::FrameInfo&) override {}

    void ui(gui::Context& ctx, gui::FrameInfo&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
        // The log gathers shapes as they are painted. Without clearing it here, every earlier
        // frame's arrows would be counted again in report().
        log_.shapes.clear();
        paint_viz_canvas(state_, ctx, VizRect{0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)}, theme_,
                         exchange_);
        ImGui::End();
        // A running animation or a pending font rebuild means the next frame may look different,
        // so either one sets the count of still frames back to zero.
        const bool still = !exchange_.animating && !gui::current_fonts()->needs_rebuild();
        quiet_ = still ? quiet_ + 1 : 0;
        // Three still frames in a row are needed. asked_ keeps it to one request even if the
        // canvas stirs and settles again, since shoot() expects exactly one "shot" line.
        if (quiet_ == 3 && !asked_) {
            asked_ = true;
            // Copied because painting goes on until the callback runs, and each further frame
            // empties log_.
            shapes_ = log_.shapes;
            ctx.request_screenshot([this](const gui::RgbaImage& img) {
                report(img);
                ctx_.send_close();
            });
        }
        // A canvas that never settles would otherwise paint until the 90-second limit. Closing
        // without a screenshot leaves out the "shot" line, so the test still fails.
        if (ctx.frame_nr() > 600) ctx.send_close();
        // No input arrives in this window, so each frame has to ask for the next one or the still
        // frames would not add up.
        ctx.request_repaint();
    }

    double auto_save_interval() const override { return 1e9; }
    bool persist_ui_memory() const override { return false; }
    // The host window has no background of its own, so this colour shows around the cards. It must
    // equal the background that over() blends with, or the expected colours would be off.
    std::array<float, 4> clear_color() const override {
        const Color b = theme_.background;
        return {b.r / 255.0f, b.g / 255.0f, b.b / 255.0f, 1.0f};
    }

private:
    void say(const std::string& line) {
        const std::string s = line + "\n";
        test::tell_parent(out_, s);
    }

    // Points outside the image read the nearest edge pixel. Pixels are four bytes each, row by
    // row: at width 1100, x = 2 and y = 1 start at byte (1100 + 2) × 4 = 4408.
    Rgb pixel(const gui::RgbaImage& img, int x, int y) const {
        x = std::clamp(x, 0, img.width - 1);
        y = std::clamp(y, 0, img.height - 1);
        const std::size_t at = (static_cast<std::size_t>(y) * img.width + x) * 4;
        return {img.pixels[at], img.pixels[at + 1], img.pixels[at + 2]};
    }

    // "probe LABEL OK DETAIL": the pixel nearest in colour within a 3 × 3
    // block is closer to `want` than to the background, and within `tolerance`.
    void probe(const gui::RgbaImage& img, const std::string& label, ImVec2 at, Rgb want, int tolerance) {
        const Rgb back = over(theme_.background, theme_.background);
        Rgb best = pixel(img, static_cast<int>(at.x), static_cast<int>(at.y));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const Rgb p = pixel(img, static_cast<int>(std::floor(at.x)) + dx, static_cast<int>(std::floor(at.y)) + dy);
                if (distance(p, want) < distance(best, want)) best = p;
            }
        // The second condition matters for the loose tolerances. If `want` is 150 from the
        // background and the tolerance is 200, a bare background pixel would pass the first test,
        // but its distance to the background is 0, so the probe is bad.
        const bool ok = distance(best, want) <= tolerance && distance(best, want) < distance(best, back);
        std::ostringstream line;
        line << "probe " << label << ' ' << (ok ? "ok" : "bad") << " at " << at.x << ',' << at.y << " got " << best.r
             << ',' << best.g << ',' << best.b << " want " << want.r << ',' << want.g << ',' << want.b;
        say(line.str());
    }

    void report(const gui::RgbaImage& img) {
        say("shot " + std::to_string(img.width) + " " + std::to_string(img.height));
        // The process id keeps hosts running at the same time from writing to one file. The parent
        // deletes it in shoot() after reading its size.
        const std::filesystem::path out = std::filesystem::temp_directory_path() / ("vandrel-canvas-host-" + std::to_string(::getpid()) + ".png");
        if (auto png = encode_png_base64(img.pixels, img.width, img.height)) {
            std::ofstream file(out, std::ios::binary);
            file.write(reinterpret_cast<const char*>(png->png->data()), static_cast<std::streamsize>(png->png->size()));
            if (file) say("png " + out.string());
        }
        const SnapshotLayout& layout = *state_.layout_cache;
        const UiColors ui = UiColors::from_theme(theme_);
        // This has to come out exactly as the canvas's own fill, because cells are recognised
        // below by comparing colours for equality.
        const Color fill = mix_colors(ui.base_fill, theme_.text, 0.035f);
        const Color background = theme_.background;
        say("cards " + std::to_string(layout.cards.size()));
        for (const FrameCard& card : layout.cards) {
            const ImVec4 R(card.rect.min_x + state_.pan.x, card.rect.min_y + state_.pan.y, card.rect.max_x + state_.pan.x,
                           card.rect.max_y + state_.pan.y);
            const Color f = card.top_level ? mix_colors(fill, background, 0.3f) : fill;
            const float o = card.active || card.top_level ? 1.0f : 0.75f;
            // Shadows beneath a faded card shine through: a looser check.
            probe(img, "card-" + std::to_string(card.key), ImVec2(R.x + 8, (R.y + R.w) / 2),
                  over(gui::scale_opacity(f, o), background), o < 1 ? 30 : 6);
        }
        int arrows = 0, references = 0;
        for (const gui::ShapeRecord& s : shapes_) {
            // A call arrow has 25 points once fully drawn and fewer while it is drawing in, so the
            // count also shows that the arrow is complete. Index 12 is its middle point, away from
            // both ends.
            if ((s.kind == gui::ShapeKind::Polyline || s.kind == gui::ShapeKind::Dashed) && s.width == 1.3f &&
                s.points.size() == 25) {
                probe(img, "call-arrow-" + std::to_string(arrows++), s.points[12], over(s.color, background), 160);
            }
            if (s.kind == gui::ShapeKind::Bezier) {
                const ImVec2 mid = gui::bezier_point(s.points[0], s.points[1], s.points[2], s.points[3], 0.5f);
                probe(img, "reference-arrow-" + std::to_string(references++), mid, over(s.color, background), 200);
            }
            // Colour and corner radius together pick out the list cells. The probe sits 3 pixels
            // inside the left edge at mid-height, and all cells share one label so that the test
            // can count them.
            if (s.kind == gui::ShapeKind::Fill && s.color == fill && s.radius == 6)
                probe(img, "cell", ImVec2(s.min.x + 3, (s.min.y + s.max.y) / 2), over(fill, background), 6);
        }
        say("call-arrows " + std::to_string(arrows));
        say("reference-arrows " + std::to_string(references));
        // The strip text of every card, left to right, the slot's dots as "•••".
        for (const FrameCard& card : layout.cards) {
            if (!card.continuation) continue;
            const float bottom = card.rect.max_y + state_.pan.y;
            std::vector<std::pair<float, std::string>> pieces;
            for (const gui::ShapeRecord& s : shapes_) {
                const float cy = (s.min.y + s.max.y) / 2;
                // Keeps shapes whose centre lies in the card's lowest 36 pixels: for a bottom at
                // 300, from 264 to 300. Only the height is compared, so strips of different cards
                // must not share a height.
                if (cy < bottom - 36 || cy > bottom) continue;
                if (s.kind == gui::ShapeKind::Text) pieces.emplace_back(s.min.x, s.text);
                if (s.kind == gui::ShapeKind::Circle && s.radius == 1.5f) {
                    pieces.emplace_back(s.min.x, "\xE2\x80\xA2");
                    probe(img, "slot-dot", ImVec2((s.min.x + s.max.x) / 2, cy), over(s.color, background), 200);
                }
            }
            // Shapes are logged in painting order, so the pieces are sorted by left edge to read
            // as text.
            std::sort(pieces.begin(), pieces.end());
            std::string text;
            for (const auto& [x, t] : pieces) text += t;
            say("strip " + std::to_string(card.key) + " " + text);
        }
    }

    gui::Context& ctx_;
    int out_;
    Theme theme_;
    VisualizerState state_;
    CanvasExchange exchange_;
    gui::ShapeLog log_;
    std::vector<gui::ShapeRecord> shapes_;
    int quiet_ = 0;
    bool asked_ = false;
};

using HostRun = test::ChildRun;

HostRun run_host(const std::string& fixture, StepIndex step) {
    return test::run_window_child(
        [&](int out) {
            gui::WindowOptions wo;
            wo.title = "canvas host";
            wo.width = kWidth;
            wo.height = kHeight;
            wo.persist_window = false;
            gui::GpuOptions go;
            go.kind = gui::GpuKind::Software;
            go.vsync = false;
            auto r = gui::run_native(
                wo, go, [&](gui::Context& ctx) { return std::make_unique<CanvasHost>(ctx, out, fixture, step); },
                {});
            // A failed start is sent as text, which then appears in the output printed by the
            // failing expectations in shoot().
            test::tell_parent(out, r ? "end\n" : "error " + r.error() + "\n");
        },
        std::chrono::seconds(90));
}

// Returns the rest of each matching line, in order. The space is part of the match, so "card" does
// not pick up "cards 4", while "cards" gives "4".
std::vector<std::string> lines_starting(const std::string& text, const std::string& word) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(word + " ", 0) == 0) out.push_back(line.substr(word.size() + 1));
    return out;
}

class CanvasScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    }
    // Uses EXPECT throughout, because the ASSERT macros need a function returning void. All
    // failures are thus reported and the caller still gets the run for its own checks.
    HostRun shoot(const std::string& fixture, StepIndex step) {
        HostRun run = run_host(fixture, step);
        EXPECT_FALSE(run.timed_out) << run.output;
        // The exit code means something only after a normal exit, so WIFEXITED comes first; a
        // child killed by a signal fails here.
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
        EXPECT_EQ(lines_starting(run.output, "shot").size(), 1u) << run.output;
        for (const std::string& p : lines_starting(run.output, "probe"))
            EXPECT_NE(p.find(" ok "), std::string::npos) << p;
        // The host's PNG is the window's image.
        const auto png = lines_starting(run.output, "png");
        EXPECT_EQ(png.size(), 1u) << run.output;
        for (const std::string& path : png) {
            std::ifstream file(path, std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration.
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(image_info(bytes), (ImageInfo{kWidth, kHeight}));
            std::filesystem::remove(path);
        }
        return run;
    }
};

// Four cards give three call arrows because the top level gets none. Two waiting slots with three
// dots each add six probes, 13 in all, so a stray or absent shape changes the total.
TEST_F(CanvasScreenshot, MidRecursionShowsFourCardsTheCallArrowsAndTheThenStrip) {
    const HostRun run = shoot("fact", 5);
    EXPECT_EQ(lines_starting(run.output, "cards"), std::vector<std::string>{"4"}) << run.output;
    EXPECT_EQ(lines_starting(run.output, "call-arrows"), std::vector<std::string>{"3"}) << run.output;
    EXPECT_EQ(lines_starting(run.output, "probe").size(), 4u + 3u + 6u) << run.output;  // cards, arrows, two slots' dots
    const auto strips = lines_starting(run.output, "strip");
    ASSERT_EQ(strips.size(), 2u) << run.output;
    EXPECT_EQ(strips[0], "1 THEN(* 3 \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2)");
    EXPECT_EQ(strips[1], "2 THEN(* 2 \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2)");
}

TEST_F(CanvasScreenshot, AListStepShowsTheConsChainWithItsArrows) {
    const HostRun run = shoot("list5", 0);
    EXPECT_EQ(lines_starting(run.output, "reference-arrows"), std::vector<std::string>{"5"}) << run.output;
    std::size_t cells = 0;
    // Adds a bool, so each line labelled "cell" counts one. Five arrows go with five cells: one
    // from the top-level card and four from cell to cell.
    for (const std::string& p : lines_starting(run.output, "probe")) cells += p.rfind("cell ", 0) == 0;
    EXPECT_EQ(cells, 5u) << run.output;
}

}  // namespace
}  // namespace vandrel
