/*
 * Records a fixed number of frames to a video through an ffmpeg child process. The UI side steps
 * the frame clock and requests one capture per call; the capture callback queues the image in the
 * bounded channel, and the recorder thread fills the video's slots from it and writes raw pixels
 * to ffmpeg's pipe. Atomics in the shared state carry the rest: the thread's end, a stall, and the
 * pid to kill.
 */
#include "automation/video_recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "automation/automation_script.h"
#include "gui/repaint.h"
#include "platform/subprocess.h"
#include "platform/thread.h"

namespace vandrel {

namespace {

using automation::say;

std::uint64_t saturating_u64(double v) {
    if (!(v > 0)) return 0;  // negative and NaN
    // The bound is 2^64, which a double holds exactly; casting a value that large would be
    // undefined behaviour.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

void write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A pipe may take only part of an image at once, so the loop goes on from the bytes
        // already written.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EPIPE from an ended ffmpeg, and the like: this frame is lost
        done += static_cast<std::size_t>(n);
    }
}

// Closes ffmpeg's input, waits for it and says how the recording ended.
void finish_encoder(EncoderSlot& slot, const std::filesystem::path& path, std::uint64_t written) {
    // Without a pid no ffmpeg ran: either no frame arrived or the failed start was already
    // reported.
    if (!slot.pid) return;
    ::close(slot.input);
    slot.input = -1;
    // The input must be closed before this wait: ffmpeg reads until end of file, so with the pipe
    // still open both processes would wait for each other.
    const auto status = wait_process(*slot.pid);
    if (slot.shared) slot.shared->encoder.store(0);
    if (slot.shared && slot.shared->stalled.load()) return;  // already reported
    if (!status) return;  // not ours to wait for: nothing to report
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        say("automation: recorded " + path.string() + " (" + std::to_string(written) + " frames)");
    else if (WIFEXITED(*status))
        say("automation: recording failed: ffmpeg exited with " + std::to_string(WEXITSTATUS(*status)));
    else if (WIFSIGNALED(*status))
        say("automation: recording failed: ffmpeg was ended by signal " + std::to_string(WTERMSIG(*status)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Recording state
// ---------------------------------------------------------------------------

VideoRecorder::~VideoRecorder() {
    sender.close();
    // Destroying a joinable std::thread terminates the program. Detaching works because the
    // thread's lambda holds copies and shared pointers, never the recorder itself.
    if (thread.joinable()) thread.detach();
}

std::uint64_t recording_frame_total(double seconds) { return saturating_u64(std::round(seconds * kRecordFps)); }

std::uint64_t recorded_frame_index(double stamp) { return saturating_u64(std::trunc(stamp * kRecordFps)); }

std::unique_ptr<VideoRecorder> start_video_recording(const std::filesystem::path& path, double seconds, double now,
                                                     const RecorderOptions& options) {
    auto recorder = std::make_unique<VideoRecorder>();
    auto [tx, rx] = make_bounded_channel<RecordedFrame>(kFrameChannelRoom);
    recorder->sender = std::move(tx);
    recorder->shared = std::make_shared<RecorderShared>();
    recorder->start = now;
    recorder->total = recording_frame_total(seconds);
    recorder->room_wait = options.room_wait;
    recorder->thread = spawn_thread(
        "video recorder", [frames = std::make_shared<FrameReceiver>(std::move(rx)), shared = recorder->shared, path,
                           program = options.program] {
            EncoderSlot slot;
            slot.program = program;
            slot.shared = shared;
            const std::uint64_t written =
                run_video_recorder(*frames, [&](const gui::RgbaImage& image) { spawn_ffmpeg_recorder(path, slot, image); });
            finish_encoder(slot, path, written);
            // Set only after ffmpeg was waited for, so the UI side cannot report Done while the
            // file is still being written.
            shared->finished.store(true);
            gui::request_repaint();
        });
    return recorder;
}

// ---------------------------------------------------------------------------
// UI side
// ---------------------------------------------------------------------------

RecorderStep video_recorder_frame(VideoRecorder& r, gui::Context& ctx, gui::Input& raw) {
    const bool stalled = r.shared->stalled.load();
    if (r.sender.is_open() && r.requested < r.total && !stalled) {
        const double k = static_cast<double>(r.requested);
        // Computed from the frame number instead of added up, so rounding errors do not
        // accumulate.
        raw.time = r.start + k / kRecordFps;
        // The stamp lies half a frame in, away from the slot borders where rounding could pick the
        // neighbour: frame 3 gets 3/30 + 1/60 s, which times 30 is 3.5 and is cut to 3.
        const double stamp = k / kRecordFps + 1.0 / (2 * kRecordFps);
        r.requested += 1;
        // The callback carries its own sender, so a capture still pending when the recorder's
        // sender is closed can deliver its image.
        ctx.request_screenshot(SendRecordedFrame{r.sender, stamp, r.shared, r.room_wait});
        ctx.request_repaint();
        return RecorderStep::Busy;
    }
    r.sender.close();
    // A stalled ffmpeg holds its reader in a write: ending it lets the thread finish.
    if (stalled && !r.encoder_killed) {
        // A negative pid signals the whole process group. The check for zero matters, since kill
        // with 0 would hit this program's own group.
        if (const pid_t pid = r.shared->encoder.load(); pid > 0) ::kill(-pid, SIGKILL);
        r.encoder_killed = true;
    }
    if (!r.shared->finished.load()) {
        ctx.request_repaint_after(0.05);
        return RecorderStep::Busy;
    }
    // The thread has at most its repaint request left to do, so this join is short.
    if (r.thread.joinable()) r.thread.join();
    return RecorderStep::Done;
}

void SendRecordedFrame::operator()(const gui::RgbaImage& image) const {
    if (image.width <= 0 || image.height <= 0 || shared->stalled.load()) return;
    // The thread uses the pixels after this call returns, so it gets its own copy.
    RecordedFrame frame{std::make_shared<const gui::RgbaImage>(image), stamp};
    if (sender.send_for(std::move(frame), room_wait) != SendResult::TimedOut) return;
    // The exchange lets just the first timeout print the message; later captures see the flag and
    // return early.
    if (!shared->stalled.exchange(true))
        say("automation: recording failed: ffmpeg took no frame for " + std::to_string(room_wait.count() / 1000) +
            " s; the recording was stopped");
}

// ---------------------------------------------------------------------------
// Recorder thread
// ---------------------------------------------------------------------------

std::uint64_t run_video_recorder(FrameReceiver& frames, const std::function<void(const gui::RgbaImage&)>& write) {
    std::uint64_t written = 0;
    std::shared_ptr<const gui::RgbaImage> last;
    while (std::optional<RecordedFrame> frame = frames.receive()) {
        const std::uint64_t index = recorded_frame_index(frame->stamp);
        if (last) {
            // An image is held until the next stamp shows how many slots it fills. With indexes 0,
            // 1, 4, image 0 is written once, image 1 three times (slots 1 to 3) and image 4 once
            // after the loop, five in all.
            for (; written < index; ++written) write(*last);
        } else {
            written = index;
        }
        // When two frames share an index, nothing was written in between and the later image
        // replaces the earlier.
        last = std::move(frame->image);
    }
    if (last) {
        write(*last);
        ++written;
    }
    return written;
}

std::vector<std::string> ffmpeg_arguments(const std::string& program, int width, int height,
                                          const std::filesystem::path& path) {
    // Raw video has no header, so the options before "-i" must state pixel format, size and rate;
    // "30" has to match kRecordFps. Those after it describe the output. "-y" overwrites an
    // existing file without asking, as standard input carries the frames.
    return {program,    "-loglevel", "error",   "-y",    "-f",       "rawvideo",  "-pix_fmt",
            "rgba",     "-s",        std::to_string(width) + "x" + std::to_string(height),
            "-r",       "30",        "-i",      "-",     "-c:v",     "libx264",   "-preset",
            "slow",     "-crf",      "18",      "-pix_fmt", "yuv420p", "-movflags", "+faststart",
            path.string()};
}

void spawn_ffmpeg_recorder(const std::filesystem::path& path, EncoderSlot& slot, const gui::RgbaImage& image) {
    if (slot.failed) return;
    if (!slot.pid) {
        int fds[2];
        // Close-on-exec keeps the write end out of child processes; an ffmpeg holding a copy of it
        // would never see its input end.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            slot.failed = true;
            say("automation: recording failed: " + std::error_code(errno, std::generic_category()).message());
            return;
        }
        SpawnOptions options;
        options.stdin_fd = fds[0];
        options.stdout_fd = kInheritStream;
        options.stderr_fd = kInheritStream;
        options.own_process_group = true;  // a stalled one is ended with whatever it started
        // The parent's read end is closed right after, whether or not the start worked; otherwise
        // writing to an ended ffmpeg would block on a full pipe instead of failing.
        auto pid = spawn_process(ffmpeg_arguments(slot.program, image.width, image.height, path), options);
        ::close(fds[0]);
        if (!pid) {
            ::close(fds[1]);
            // The flag stays set, so the error is reported once while the thread goes on emptying
            // the channel.
            slot.failed = true;
            say("automation: recording failed: could not start " + slot.program + ": " + pid.error().message());
            return;
        }
        slot.pid = *pid;
        slot.input = fds[1];
        // Published so that the UI side can kill ffmpeg while this thread is stuck in a write.
        if (slot.shared) slot.shared->encoder.store(*pid);
    }
    write_all(slot.input, image.pixels);
}

}  // namespace vandrel
