// The developer frame statistics: durations as a developer reads them and the
// line of each two-second period.
#include "automation/frame_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel {
namespace {

TEST(FormatDuration, UnitBySizeWithoutTrailingZeros) {
    EXPECT_EQ(format_duration(0), "0ns");
    EXPECT_EQ(format_duration(-1), "0ns");
    EXPECT_EQ(format_duration(850e-9), "850ns");
    EXPECT_EQ(format_duration(12.5e-6), "12.5µs");
    EXPECT_EQ(format_duration(1.2e-3), "1.2ms");
    EXPECT_EQ(format_duration(2.5), "2.5s");
    EXPECT_EQ(format_duration(1.0), "1s");
}

TEST(FrameStats, LineEveryTwoSecondsThenANewPeriod) {
    FrameStats stats;
    std::vector<std::string> lines;
    // 50 frames 0.05 s apart, each with a 1 ms ui pass and 2 ms of CPU; one
    // long pause between frames 20 and 21; the atlas shrinks once.
    double t = 0;
    for (int i = 0; i < 50; ++i) {
        FrameSample s;
        s.start = t;
        s.ui_seconds = 0.001;
        s.end = t + 0.001;
        s.cpu_seconds = i == 10 ? 0.004 : 0.002;
        s.scroll_events = i % 10 == 0 ? 1 : 0;
        s.atlas_fill = i < 30 ? 0.5f : 0.25f;
        if (auto line = stats.add(s)) {
            lines.push_back(*line);
            break;
        }
        t += i == 20 ? 0.5 : 0.05;
    }
    ASSERT_EQ(lines.size(), 1u);
    // The period starts at frame 0 and ends with the first frame ending after 2 s.
    EXPECT_NE(lines[0].find("frame stats: "), std::string::npos);
    EXPECT_NE(lines[0].find("ui avg 1ms max 1ms"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("frame cpu avg 2."), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("max 4.0ms"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("longest gap 499ms"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("font atlas 25% full, 1 resets"), std::string::npos) << lines[0];
    // The next period counts from zero.
    FrameSample late;
    late.start = 100;
    late.end = 102.5;
    late.atlas_fill = 0.25f;
    auto next = stats.add(late);
    ASSERT_TRUE(next);
    EXPECT_NE(next->find("0 scroll events"), std::string::npos) << *next;
    EXPECT_NE(next->find("0 resets"), std::string::npos) << *next;
}

}  // namespace
}  // namespace vandrel
