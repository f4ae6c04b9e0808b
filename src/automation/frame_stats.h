// Developer frame statistics (VANDREL_FRAME_STATS): an accumulator fed once
// per frame that yields the statistics line every two seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vandrel {

// A duration written the way a developer reads it: "850ns", "12.5µs",
// "1.234ms", "2.5s" (unit by size, trailing zeros dropped).
std::string format_duration(double seconds);

// One frame's measurements.
struct FrameSample {
    double start = 0;           // the frame's start (seconds, any steady clock)
    double end = 0;             // when the frame's ui pass ended
    double ui_seconds = 0;      // duration of the ui pass
    double cpu_seconds = 0;     // the frame CPU time the window reported (0 if none)
    int scroll_events = 0;      // wheel events this frame
    float atlas_fill = 0;       // font atlas fill ratio 0..1
};

class FrameStats {
public:
    // Adds a frame; returns the statistics line (without line feed) when the
    // period has lasted two seconds, and starts a new period.
    std::optional<std::string> add(const FrameSample& s);

private:
    double ui_sum_ = 0, ui_max_ = 0;
    std::optional<double> period_start_;
    std::optional<double> last_end_;
    double longest_gap_ = 0;
    uint64_t frames_ = 0;
    double cpu_sum_ = 0, cpu_max_ = 0;
    uint64_t scrolls_ = 0;
    std::optional<float> last_fill_;
    uint64_t atlas_resets_ = 0;
};

}  // namespace vandrel
