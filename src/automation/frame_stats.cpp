/*
 * Turns per-frame timings into one readable line of statistics. Each sample updates running sums,
 * maxima and counters; once the period is long enough, the line is built from them and they are
 * cleared. The previous frame's end and atlas fill outlive a period, so the comparison of
 * neighbouring frames has no break there.
 */
#include "automation/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vandrel {

std::string format_duration(double seconds) {
    if (!(seconds > 0)) return "0ns";
    // Rounding comes before the choice of unit, so 0.9999999996 s becomes 1e9 ns and prints as
    // "1s", not "1000ms".
    const double ns = std::round(seconds * 1e9);
    const char* unit;
    double value;
    if (ns >= 1e9) { unit = "s"; value = ns / 1e9; }
    else if (ns >= 1e6) { unit = "ms"; value = ns / 1e6; }
    else if (ns >= 1e3) { unit = "µs"; value = ns / 1e3; }
    else { unit = "ns"; value = ns; }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", value);
    std::string text = buf;
    while (!text.empty() && text.back() == '0') text.pop_back();
    // The dot ends the loop above, so "850.000000" becomes "850." and keeps the zero of 850.
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text + unit;
}

std::optional<std::string> FrameStats::add(const FrameSample& s) {
    // A fall of more than 0.05 counts as a reset: 0.80 to 0.70 does, 0.80 to 0.77 does not.
    if (last_fill_ && *last_fill_ - s.atlas_fill > 0.05f) ++atlas_resets_;
    last_fill_ = s.atlas_fill;

    ui_sum_ += s.ui_seconds;
    ui_max_ = std::max(ui_max_, s.ui_seconds);
    if (last_end_) longest_gap_ = std::max(longest_gap_, s.start - *last_end_);
    last_end_ = s.end;
    if (!period_start_) period_start_ = s.start;
    ++frames_;
    cpu_sum_ += s.cpu_seconds;
    cpu_max_ = std::max(cpu_max_, s.cpu_seconds);
    scrolls_ += static_cast<uint64_t>(std::max(0, s.scroll_events));

    const double elapsed = s.end - *period_start_;
    if (!(elapsed >= 2.0)) return std::nullopt;
    const double n = static_cast<double>(frames_);
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "frame stats: %.0f fps | ui avg %s max %s | frame cpu avg %.1fms max %.1fms | longest gap %s | "
                  "%llu scroll events | font atlas %.0f%% full, %llu resets",
                  n / elapsed, format_duration(ui_sum_ / n).c_str(), format_duration(ui_max_).c_str(),
                  cpu_sum_ / n * 1000.0, cpu_max_ * 1000.0, format_duration(longest_gap_).c_str(),
                  static_cast<unsigned long long>(scrolls_), static_cast<double>(s.atlas_fill) * 100.0,
                  static_cast<unsigned long long>(atlas_resets_));
    ui_sum_ = ui_max_ = cpu_sum_ = cpu_max_ = longest_gap_ = 0;
    period_start_.reset();
    frames_ = 0;
    scrolls_ = 0;
    atlas_resets_ = 0;
    return std::string(buf);
}

}  // namespace vandrel
