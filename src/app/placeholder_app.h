// A stand-in for the application object: it shows the frame number on the
// window's background and does what the shell must do every frame (the
// starting marker, the frame statistics), so the window and its loop can be
// run and tested before the real application exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_stats.h"
#include "gui/app.h"

namespace vandrel {

// The placeholder's window background, 8-bit sRGB.
inline constexpr unsigned char placeholder_background[3] = {0x1e, 0x21, 0x27};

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
};

}  // namespace vandrel
