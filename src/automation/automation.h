// The automation driver: plays a script (automation_script.h) inside the
// running application, frame by frame, as a user at the window would. It is
// the application's raw-input hook: once per frame, before the GUI layer
// takes the frame's input, it may append synthetic events, call the shell's
// operations (workbench/shell.h), take screenshots, and end the process when
// the script says so (status 0) or when it runs too long (status 2).
//
// [SECTION] Driver state
// [SECTION] Start and per-frame tick
// [SECTION] Pieces of the steps
//
// Everything runs on the UI thread; a screenshot callback shares only its
// saved flag (atomic) with the driver; a recording's capture callbacks
// share its frame channel with the recorder thread (video_recorder.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/automation_script.h"
#include "automation/video_recorder.h"
#include "editor_view/view.h"
#include "gui/application.h"
#include "gui/events.h"

namespace vandrel {

class Shell;
struct Document;
struct Toast;

// ---------------------------------------------------------------------------
// [SECTION] Driver state
// ---------------------------------------------------------------------------

inline constexpr double kAutomationTimeout = 300.0;  // seconds from the first frame the driver saw
inline constexpr double kWaitUntilPoll = 0.1;        // seconds between looks at an unmet "wait_until"

// A "drag" step in progress: eight pointer moves, then the release.
struct DragInProgress {
    automation::Point from, to;
    std::uint32_t moves = 0;
    friend bool operator==(const DragInProgress&, const DragInProgress&) = default;
};

class Automation {
public:
    explicit Automation(Script s) : script(std::move(s)) {}

    Script script;
    std::size_t next_step = 0;          // the step that runs next
    std::uint64_t frames_to_wait = 3;   // frames to let pass before anything else happens
    std::optional<double> deadline;     // end of a running "wait_ms" (frame clock)
    std::optional<double> started_at;   // the first frame the driver saw; the time-out counts from it
    std::optional<DragInProgress> drag;
    bool release_modifiers = false;     // a chord was pressed: next frame reports only the held modifiers
    gui::Modifiers held_modifiers;      // set by a "hold" step, reported in every frame until let go
    std::shared_ptr<std::atomic<bool>> pending_screenshot;  // saved flag of the last screenshot
    double timeout = kAutomationTimeout;
    std::unique_ptr<VideoRecorder> recorder;  // a "record" step in progress
    RecorderOptions recorder_options;         // tests put their own encoder here

    // The texts of the toasts the log recorded since the last step that acts
    // (any step but a wait, a screenshot or a log line): "toast-has:" holds
    // for a toast shown since then even once it has gone.
    std::shared_ptr<std::vector<std::string>> toasts_logged = std::make_shared<std::vector<std::string>>();

    // The frame this tick asked for: none, 0 for at once, else a delay in
    // seconds. Kept for diagnostics and tests; the request itself went to
    // the GUI context.
    std::optional<double> frame_request;

    // Frames asked for by anyone (the driver included) when the driver's
    // last tick ended: "at-rest" compares the count with it.
    std::uint64_t repaint_asks_seen = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] Start and per-frame tick
// ---------------------------------------------------------------------------

// The automation VANDREL_AUTOMATION names; null when the variable is unset,
// not UTF-8, or the file cannot be read. A script that does not parse prints
// "automation script error: {}", removes the starting marker and ends the
// process with status 2.
std::unique_ptr<Automation> automation_from_env();

// What the toast list tells of each new toast while a script runs: the log line
// "automation: toast {text}", and the record "toast-has:" waits on.
std::function<void(const Toast&)> automation_toast_observer(const Automation& automation);

// One frame of the driver: `raw` is the frame's input before anything else
// has seen it; its `time` is the frame clock.
void automation_tick(Automation& automation, Shell& shell, gui::Context& ctx, gui::Input& raw);

// The application's raw-input hook body: ticks the automation `held` holds,
// if any. It is taken out of `held` while it runs, so steps may call any
// operation of the program, and put back afterwards unless a step put
// another there.
void run_automation_hook(std::unique_ptr<Automation>& held, Shell& shell, gui::Context& ctx, gui::Input& raw);

// Ends the process (stdio flushed, no static destructors, no on-exit work).
// Tests replace it so the process survives; the driver returns right after.
void set_automation_exit_for_tests(std::function<void(int)> exit_fn);

// ---------------------------------------------------------------------------
// [SECTION] Pieces of the steps
// ---------------------------------------------------------------------------

struct KeyChord {
    gui::Key key = gui::Key::None;
    gui::Modifiers mods;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// "ctrl+shift+p", "Shift+Ctrl+P", "f5", "esc", "cmd+s": parts split at "+",
// modifier words anywhere, the last other part names the key. None when no
// part names a key (an empty part names none). "ctrl" sets both the Ctrl
// flag and the primary (command) flag, as a real Ctrl key does on Linux;
// "cmd"/"command" set only the primary flag.
std::optional<KeyChord> parse_key_chord(std::string_view text);

// The modifiers of a "hold" step: modifier words joined by "+" as in a chord,
// "" for none; none when a part is not a modifier word.
std::optional<gui::Modifiers> parse_modifiers(std::string_view text);

// Whether a "wait_until" condition holds now; "!" before a word negates it. Words for tools this build
// does not have print "automation: wait_until {} is not available in this
// build" and hold; unknown words hold at once.
bool wait_condition_met(Shell& shell, std::string_view word);

// "{start}..{end} {held}{message}" per problem, in list order; the held mark
// "(held) " marks a Check Syntax problem whose range holds `held` (both ends
// included).
std::vector<std::string> diagnostic_lines(std::span<const editor::Problem> problems,
                                          std::optional<std::uint64_t> held);
// The lines of the document's definitions editor; empty without a document.
std::vector<std::string> diagnostic_lines(const Document* doc);
// ["a", "b\"c"]: double-quoted items, backslash escapes, \u{hex} for other
// control characters.
std::string quoted_list(std::span<const std::string> items);

// Premultiplied RGBA to straight alpha, in place: for 1 <= a <= 254 every
// colour channel becomes floor(min(255, max(0, c * 255 / a + 0.5))).
void unpremultiply(std::vector<std::uint8_t>& rgba);

// Writes the (premultiplied) frame image to `path` in the format its
// extension names (png), creating missing parent folders; the error text
// otherwise.
std::expected<void, std::string> write_screenshot(const gui::RgbaImage& image, const std::filesystem::path& path);

// The callback of a "screenshot" step: writes the image, prints
// "automation: saved {}" or "automation: screenshot failed: {}", sets the
// saved flag and asks for a frame.
struct SaveScreenshot {
    std::filesystem::path path;
    std::shared_ptr<std::atomic<bool>> saved;
    gui::Context* ctx = nullptr;
    void operator()(const gui::RgbaImage& image) const;
};

// How many frames after the appending one the GUI layer needs to hand
// `events` on to Dear ImGui: keyboard events go one frame late, and each
// further change of one key or button waits a frame.
std::uint64_t frames_to_deliver(std::span<const gui::Event> events);

}  // namespace vandrel
