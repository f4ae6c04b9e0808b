// The video recorder of the automation's "record" step: for `seconds` × 30
// frames the driver sets each frame's clock exactly 1/30 s further and asks
// for a capture of it; a recorder thread receives the images over a bounded
// channel and pipes them as raw RGBA into ffmpeg, which encodes the file.
// The next step runs only once the recorder thread has ended, so a "quit"
// after a "record" finds the file complete.
//
// [SECTION] Recording state
// [SECTION] UI side
// [SECTION] Recorder thread
//
// Lines on standard error: "automation: recorded {path} ({n} frames)" when
// ffmpeg ended well, else "automation: recording failed: {why}". A failed
// recording never stops the script.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/application.h"
#include "platform/bounded_channel.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Recording state
// ---------------------------------------------------------------------------

inline constexpr double kRecordFps = 30;
inline constexpr std::size_t kFrameChannelRoom = 4;
// How long a capture waits for room in the channel before the recording is
// given up (an encoder that stopped reading must not freeze the window).
inline constexpr std::chrono::milliseconds kFrameRoomWait{5000};

// A captured frame and its stamp (seconds of recorded time).
struct RecordedFrame {
    std::shared_ptr<const gui::RgbaImage> image;
    double stamp = 0;
};
using FrameSender = BoundedSender<RecordedFrame>;
using FrameReceiver = BoundedReceiver<RecordedFrame>;

// What the UI side and the recorder thread share.
struct RecorderShared {
    std::atomic<bool> finished{false};  // the recorder thread has ended
    std::atomic<bool> stalled{false};   // a capture found no room in time: the recording was given up
    std::atomic<pid_t> encoder{0};      // ffmpeg while it runs and is not reaped (it leads its own group)
};

struct RecorderOptions {
    std::string program = "ffmpeg";  // looked up in PATH
    std::chrono::milliseconds room_wait = kFrameRoomWait;
};

struct VideoRecorder {
    FrameSender sender;  // closed once every frame has been asked for
    std::thread thread;
    std::shared_ptr<RecorderShared> shared;
    double start = 0;             // frame clock when the step ran
    std::uint64_t requested = 0;  // captures asked for so far
    std::uint64_t total = 0;      // captures to ask for
    std::chrono::milliseconds room_wait = kFrameRoomWait;
    bool encoder_killed = false;

    VideoRecorder() = default;
    VideoRecorder(VideoRecorder&&) = default;
    VideoRecorder& operator=(VideoRecorder&&) = delete;
    // A recorder dropped early lets its thread finish on its own.
    ~VideoRecorder();
};

// round(seconds × 30), halves away from zero; 0 for a negative or NaN
// product, the largest value past the range.
std::uint64_t recording_frame_total(double seconds);

// The frame a stamp belongs to: stamp × 30 cut toward zero, 0 for a
// negative or NaN one, the largest value past the range.
std::uint64_t recorded_frame_index(double stamp);

// Starts the recorder thread writing to `path`; `now` is the frame clock.
std::unique_ptr<VideoRecorder> start_video_recording(const std::filesystem::path& path, double seconds, double now,
                                                     const RecorderOptions& options = {});

// ---------------------------------------------------------------------------
// [SECTION] UI side
// ---------------------------------------------------------------------------

enum class RecorderStep { Busy, Done };

// One frame of a recording: sets the frame's clock and asks for its capture
// while frames remain; then closes the channel and waits (without blocking)
// for the thread. Done once the thread has ended.
RecorderStep video_recorder_frame(VideoRecorder& recorder, gui::Context& ctx, gui::Input& raw);

// The capture callback: hands the image and its stamp to the recorder
// thread, waiting for room at most `room_wait`; past it the recording is
// given up. An image for an ended thread is dropped.
struct SendRecordedFrame {
    FrameSender sender;
    double stamp = 0;
    std::shared_ptr<RecorderShared> shared;
    std::chrono::milliseconds room_wait = kFrameRoomWait;
    void operator()(const gui::RgbaImage& image) const;
};

// ---------------------------------------------------------------------------
// [SECTION] Recorder thread
// ---------------------------------------------------------------------------

// Receives frames until every sender is gone and passes each slot of the
// video to `write` once: a gap in the frame indexes repeats the previous
// image, the last image is written at the end. Returns the frames written.
std::uint64_t run_video_recorder(FrameReceiver& frames, const std::function<void(const gui::RgbaImage&)>& write);

// ffmpeg's arguments for a video of width × height frames at `path`.
std::vector<std::string> ffmpeg_arguments(const std::string& program, int width, int height,
                                          const std::filesystem::path& path);

// The ffmpeg child of one recording.
struct EncoderSlot {
    std::string program = "ffmpeg";
    std::optional<pid_t> pid;
    int input = -1;       // the pipe to its standard input
    bool failed = false;  // it could not be started: frames are dropped
    std::shared_ptr<RecorderShared> shared;
};

// Writes one frame's pixels to ffmpeg, starting it first when the slot is
// empty; a write error ends this frame's write only.
void spawn_ffmpeg_recorder(const std::filesystem::path& path, EncoderSlot& slot, const gui::RgbaImage& image);

}  // namespace vandrel
