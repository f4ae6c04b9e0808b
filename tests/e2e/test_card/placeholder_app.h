// The test card application of the renderer tests' program: it shows the
// frame number on the window's background, a known four-colour card and the
// text demo, and does what the shell must do every frame (the starting
// marker, the frame statistics), so the window and its loop are tested
// without the real application.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/frame_stats.h"
#include "e2e/test_card/text_demo.h"
#include "gui/application.h"
#include "gui/clipboard_paste.h"

namespace vandrel {

// The placeholder's window background, 8-bit sRGB.
inline constexpr unsigned char placeholder_background[3] = {0x1e, 0x21, 0x27};

// The test card the placeholder draws as an image texture beside its text:
// 128 × 64 pixels at this offset from the window's top left, four 64 × 32
// quadrants (red, green / blue, white), so a screenshot shows that images
// reach the screen on every renderer.
inline constexpr int test_card_x = 400, test_card_y = 16;
inline constexpr int test_card_width = 128, test_card_height = 64;
inline constexpr unsigned char test_card_colors[4][3] = {
    {0xe0, 0x20, 0x20}, {0x20, 0xc0, 0x40}, {0x20, 0x40, 0xe0}, {0xf0, 0xf0, 0xf0}};

class PlaceholderApp final : public gui::Application {
public:
    PlaceholderApp(gui::Context& ctx, std::vector<std::filesystem::path> paths);

    void logic(gui::Context& ctx, gui::FrameInfo& frame) override;
    void ui(gui::Context& ctx, gui::FrameInfo& frame) override;
    void save() override { ++saves_; }
    void on_exit() override {}
    std::array<float, 4> clear_color() const override;

private:
    std::vector<std::filesystem::path> paths_;
    uint64_t frame_counter_ = 0;
    uint64_t saves_ = 0;
    std::optional<FrameStats> frame_stats_;
    std::string stats_mode_;  // the value of VANDREL_FRAME_STATS
    std::string pasted_;      // the last pasted picture, as "W×H"
    uint64_t pastes_ = 0;
    std::vector<std::shared_ptr<gui::PasteTicket>> paste_reads_;  // pastes whose clipboard read is under way
    text_demo::Demo text_demo_;
};

}  // namespace vandrel
