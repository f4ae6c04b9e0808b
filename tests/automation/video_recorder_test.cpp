// The automation's video recorder: frame counts and indexes, the recorder
// thread's slot filling, and a whole "record" step on a headless App
// with a fake ffmpeg that saves its arguments and counts its input.
#include "automation/video_recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/app.h"
#include "automation/automation.h"
#include "platform/files.h"
#include "support/automation_app.h"
#include "support/wait.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(VideoRecorder, FrameTotalsAndIndexes) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::pair<double, std::uint64_t> totals[] = {
        {2, 60}, {0.01, 0}, {0.02, 1}, {0.05, 2}, {-1, 0}, {-0.01, 0}, {std::nan(""), 0}, {1e30, max}, {0, 0}};
    for (auto [seconds, want] : totals) EXPECT_EQ(recording_frame_total(seconds), want) << seconds;
    const std::pair<double, std::uint64_t> indexes[] = {
        {1.0 / 60, 0}, {1.0 / 30 + 1.0 / 60, 1}, {59.0 / 30 + 1.0 / 60, 59}, {-3, 0}, {std::nan(""), 0}, {1e300, max}};
    for (auto [stamp, want] : indexes) EXPECT_EQ(recorded_frame_index(stamp), want) << stamp;
}

std::shared_ptr<const gui::RgbaImage> image_of(std::uint8_t tag) {
    return std::make_shared<const gui::RgbaImage>(gui::RgbaImage{1, 1, {tag, tag, tag, 255}});
}

std::vector<int> written_tags(const std::vector<std::pair<std::uint8_t, double>>& frames, std::uint64_t* count = nullptr) {
    auto [tx, rx] = make_bounded_channel<RecordedFrame>(kFrameChannelRoom);
    std::vector<int> out;
    std::thread producer([tx = std::move(tx), &frames]() mutable {
        for (auto [tag, stamp] : frames) tx.send(RecordedFrame{image_of(tag), stamp});
    });
    const std::uint64_t n = run_video_recorder(rx, [&](const gui::RgbaImage& img) { out.push_back(img.pixels[0]); });
    producer.join();
    if (count) *count = n;
    return out;
}

TEST(VideoRecorder, GapsRepeatThePreviousImage) {
    auto stamp = [](int k) { return k / 30.0 + 1 / 60.0; };
    std::uint64_t n = 0;
    EXPECT_EQ(written_tags({{0, stamp(0)}, {1, stamp(2)}}, &n), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(written_tags({{0, stamp(0)}, {1, stamp(1)}, {2, stamp(2)}}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(written_tags({}), std::vector<int>{});
    EXPECT_EQ(written_tags({{7, stamp(0)}}), std::vector<int>{7});
    // A first frame that is not frame 0 starts the count there.
    EXPECT_EQ(written_tags({{0, stamp(3)}, {1, stamp(5)}}, &n), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(n, 6u);
}

TEST(VideoRecorder, FfmpegArguments) {
    EXPECT_EQ(ffmpeg_arguments("ffmpeg", 640, 400, "/out/demo.mp4"),
              (std::vector<std::string>{"ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                        "-s", "640x400", "-r", "30", "-i", "-", "-c:v", "libx264", "-preset", "slow",
                                        "-crf", "18", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                        "/out/demo.mp4"}));
}

// ---------------------------------------------------------------------------
// The "record" step on a headless App
// ---------------------------------------------------------------------------

class RecordStep : public test::AutomationApp {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);  // as the program does: a dead ffmpeg gives EPIPE
        AutomationApp::SetUp();
    }

    // A stand-in ffmpeg running `body` (a shell script).
    std::string fake_ffmpeg(const std::string& body) {
        const std::filesystem::path p = root_ / "ffmpeg";
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        chmod(p.c_str(), 0755);
        return p.string();
    }

    Automation make(const std::string& steps_json, const std::string& program) {
        Automation a = AutomationApp::make(steps_json);
        a.recorder_options.program = program;
        a.recorder_options.room_wait = 500ms;
        return a;
    }

    // Ticks one frame at clock `t`, then serves its captures with a w × h image.
    void frame(Automation& a, double t, int w = 4, int h = 3) {
        AutomationApp::frame(a, t);
        const double clock = ctx_.input().time;  // the recording's own clock while it runs
        times_.push_back(clock);
        auto shots = ctx_.take_screenshot_requests();
        captures_ += shots.size();
        for (auto& shot : shots) {
            capture_times_.push_back(clock);
            shot(gui::RgbaImage{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 7)});
        }
    }

    // Runs frames (1/60 s apart on the real clock) until `log` has printed or `limit` frames passed.
    std::string run_until_logged(Automation& a, int limit) {
        ::testing::internal::CaptureStderr();
        // Between frames the recorder thread gets its turn. A script ends
        // once its recording's thread has, which takes a loaded machine
        // thousands of these quick frames (6000 stay well within the
        // driver's time-out on the frame clock).
        int i = 0;
        test::wait_until(
            [&] {
                if (i >= limit || a.next_step >= a.script.steps.size() + 1) return true;
                frame(a, 10 + i++ / 60.0);
                return a.next_step == a.script.steps.size() && !a.recorder;
            },
            120s, 1ms);
        return ::testing::internal::GetCapturedStderr();
    }

    std::vector<double> times_, capture_times_;
    std::size_t captures_ = 0;
};

TEST_F(RecordStep, TwoSecondsAreSixtyFramesOnTheSyntheticClock) {
    const std::string program = fake_ffmpeg("printf '%s\\n' \"$@\" > \"" + (root_ / "args.txt").string() +
                                            "\"\nexec wc -c > \"" + (root_ / "bytes.txt").string() + "\"");
    const std::string out = (root_ / "demo.mp4").string();
    Automation a = make(R"([{"record": {"path": ")" + out + R"(", "seconds": 2}}, {"log": "after"}])", program);
    const std::string err = run_until_logged(a, 6000);
    EXPECT_THAT(err, HasSubstr("automation: recorded " + out + " (60 frames)\n"));
    EXPECT_THAT(err, HasSubstr("automation: after\n"));
    EXPECT_EQ(err.find("recording failed"), std::string::npos) << err;
    // The record step ran on the fourth frame (real clock 10 + 3/60); each
    // capture came from a frame whose clock was start + k/30.
    ASSERT_EQ(capture_times_.size(), 60u);
    const double start = 10 + 3 / 60.0;
    for (std::size_t k = 0; k < 60; ++k) EXPECT_DOUBLE_EQ(capture_times_[k], start + k / 30.0) << k;
    // ffmpeg got exactly its arguments and every pixel byte.
    std::vector<std::string> args = ffmpeg_arguments("ffmpeg", 4, 3, out);
    args.erase(args.begin());
    std::string want;
    for (const std::string& s : args) want += s + "\n";
    EXPECT_EQ(read_whole_file(root_ / "args.txt").value_or(""), want);
    EXPECT_EQ(std::stoul(read_whole_file(root_ / "bytes.txt").value_or("0")), 60u * 4 * 3 * 4);
    EXPECT_TRUE(exits_.empty());
}

TEST_F(RecordStep, TooShortOrNegativeRecordsNothing) {
    const std::string program = fake_ffmpeg("touch \"" + (root_ / "started").string() + "\"\ncat > /dev/null");
    for (const char* seconds : {"0.01", "-1"}) {
        captures_ = 0;
        Automation a = make(std::string(R"([{"record": {"path": "x.mp4", "seconds": )") + seconds +
                                R"(}}, {"log": "after"}])",
                            program);
        const std::string err = run_until_logged(a, 6000);
        EXPECT_EQ(err, "automation: after\n") << seconds;
        EXPECT_EQ(captures_, 0u);
        EXPECT_FALSE(std::filesystem::exists(root_ / "started"));
    }
    captures_ = 0;
    Automation one = make(R"([{"record": {"path": "one.mp4", "seconds": 0.02}}, {"log": "after"}])", program);
    const std::string err = run_until_logged(one, 6000);
    EXPECT_THAT(err, HasSubstr("automation: recorded one.mp4 (1 frames)\n"));
    EXPECT_EQ(captures_, 1u);
}

TEST_F(RecordStep, FailuresAreReportedAndTheScriptGoesOn) {
    struct Case {
        std::string program;
        std::string line;
    };
    const Case cases[] = {
        {fake_ffmpeg("exit 1"), "automation: recording failed: ffmpeg exited with 1\n"},
        {(root_ / "no-such-ffmpeg").string(), "automation: recording failed: could not start "},
    };
    for (const Case& c : cases) {
        Automation a = make(R"([{"record": {"path": "x.mp4", "seconds": 1}}, {"log": "after"}])", c.program);
        const std::string err = run_until_logged(a, 6000);
        EXPECT_THAT(err, HasSubstr(c.line)) << c.program;
        EXPECT_THAT(err, HasSubstr("automation: after\n")) << c.program;
        EXPECT_EQ(err.find("automation: recorded"), std::string::npos) << err;
    }
}

TEST_F(RecordStep, AnFfmpegThatStopsReadingEndsTheRecording) {
    // Bigger frames than the pipe holds, so the writer blocks at once.
    const std::string program = fake_ffmpeg("exec sleep 600");
    Automation a = make(R"([{"record": {"path": "x.mp4", "seconds": 100}}, {"log": "after"}])", program);
    ::testing::internal::CaptureStderr();
    int i = 0;
    test::wait_until(
        [&] {
            if (i >= 4000 || a.next_step >= 2) return true;
            frame(a, 10 + i++ / 60.0, 200, 200);
            return false;
        },
        120s, 1ms);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("automation: recording failed: ffmpeg took no frame for"));
    EXPECT_THAT(err, HasSubstr("automation: after\n"));
    EXPECT_LT(captures_, 20u);
}

TEST_F(RecordStep, TheTimeOutEndsAHugeRecording) {
    const std::string program = fake_ffmpeg("cat > /dev/null");
    Automation a = make(R"([{"record": {"path": "x.mp4", "seconds": 1e12}}, {"log": "not reached"}])", program);
    a.timeout = 1;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 200 && exits_.empty(); ++i) frame(a, 10 + i / 60.0);
    // The process would end here; the test lets the recorder finish first.
    ASSERT_TRUE(a.recorder);
    const auto shared = a.recorder->shared;
    a.recorder.reset();
    EXPECT_TRUE(test::wait_until([&] { return shared->finished.load(); }, 10s));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("automation: timeout\n"));
    EXPECT_EQ(exits_, std::vector<int>{2});
    EXPECT_EQ(err.find("not reached"), std::string::npos);
}

}  // namespace
}  // namespace vandrel
