// The automation script: a JSON file of UI steps (open, type, key, click,
// wait, screenshot, quit, ...) that the automation driver plays frame by
// frame (automation.h), and its strict reading.
//
// [SECTION] Steps
// [SECTION] Script
//
// A step is an object with exactly one member: the kind's key and its
// payload, e.g. {"open": "demo.rkt"}, {"click": [120, 40]},
// {"record": {"path": "demo.mp4", "seconds": 2}}.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json.h"

namespace vandrel {

namespace automation {

// ---------------------------------------------------------------------------
// [SECTION] Steps
// ---------------------------------------------------------------------------

// A window point (or delta) in logical points from the inner area's top left.
using Point = std::pair<float, float>;

struct Open { std::filesystem::path path; friend bool operator==(const Open&, const Open&) = default; };
struct OpenFolder { std::filesystem::path path; friend bool operator==(const OpenFolder&, const OpenFolder&) = default; };
struct NewFile { bool enabled = false; friend bool operator==(const NewFile&, const NewFile&) = default; };
struct TypeText { std::string text; friend bool operator==(const TypeText&, const TypeText&) = default; };
struct PressKey { std::string chord; friend bool operator==(const PressKey&, const PressKey&) = default; };
struct RunCommand { std::string name; friend bool operator==(const RunCommand&, const RunCommand&) = default; };
struct Menu { std::string menu, item; friend bool operator==(const Menu&, const Menu&) = default; };
struct Click { Point at; friend bool operator==(const Click&, const Click&) = default; };
struct DoubleClick { Point at; friend bool operator==(const DoubleClick&, const DoubleClick&) = default; };
struct RightClick { Point at; friend bool operator==(const RightClick&, const RightClick&) = default; };
struct Hover { Point at; friend bool operator==(const Hover&, const Hover&) = default; };
struct ShowVizStep { std::uint64_t step = 0; friend bool operator==(const ShowVizStep&, const ShowVizStep&) = default; };
struct VizPlay { bool playing = false; friend bool operator==(const VizPlay&, const VizPlay&) = default; };
struct RightPanelWidth { float width = 0; friend bool operator==(const RightPanelWidth&, const RightPanelWidth&) = default; };
struct MouseDown { Point at; friend bool operator==(const MouseDown&, const MouseDown&) = default; };
struct MouseUp { Point at; friend bool operator==(const MouseUp&, const MouseUp&) = default; };
struct Drag { Point from, to; friend bool operator==(const Drag&, const Drag&) = default; };
struct Scroll { Point delta; friend bool operator==(const Scroll&, const Scroll&) = default; };
struct WaitMs { std::uint64_t ms = 0; friend bool operator==(const WaitMs&, const WaitMs&) = default; };
struct WaitFrames { std::uint64_t frames = 0; friend bool operator==(const WaitFrames&, const WaitFrames&) = default; };
struct WaitUntil { std::string condition; friend bool operator==(const WaitUntil&, const WaitUntil&) = default; };
struct Screenshot { std::filesystem::path path; friend bool operator==(const Screenshot&, const Screenshot&) = default; };
// A video of the window: seconds × 30 frames.
struct Record {
    std::filesystem::path path;
    double seconds = 0;
    friend bool operator==(const Record&, const Record&) = default;
};
struct SwitchTheme { std::string name; friend bool operator==(const SwitchTheme&, const SwitchTheme&) = default; };
struct SetLanguage { std::string id; friend bool operator==(const SetLanguage&, const SetLanguage&) = default; };
struct LogDiagnostics { bool enabled = false; friend bool operator==(const LogDiagnostics&, const LogDiagnostics&) = default; };
struct Log { std::string text; friend bool operator==(const Log&, const Log&) = default; };
struct Quit { bool enabled = false; friend bool operator==(const Quit&, const Quit&) = default; };
// Modifier keys held from this step on ("ctrl", "ctrl+shift"), "" to let go.
struct Hold { std::string modifiers; friend bool operator==(const Hold&, const Hold&) = default; };
// A screenshot of the first frame in which the wait word `when` holds for
// what that frame draws ("toast-has:X": a toast on show holds X), for a
// picture of a state that lasts a while and then goes.
struct ScreenshotWhen {
    std::filesystem::path path;
    std::string when;
    friend bool operator==(const ScreenshotWhen&, const ScreenshotWhen&) = default;
};
// One line "automation: place NAME X0 Y0 X1 Y1" per part the last frame drew
// whose name starts with the prefix (gui/places.h), in window points.
struct LogPlaces { std::string prefix; friend bool operator==(const LogPlaces&, const LogPlaces&) = default; };

// A key held down: its press, `repeats` auto-repeats as the window system
// sends them (Space's with the space each types), then its release.
struct KeyHeld {
    std::string chord;
    std::uint64_t repeats = 0;
    friend bool operator==(const KeyHeld&, const KeyHeld&) = default;
};

// A click at the centre of the place named `name` in the last frame that
// noted places (gui/places.h): a part whose position depends on the layout.
struct ClickPlace { std::string name; friend bool operator==(const ClickPlace&, const ClickPlace&) = default; };

// The 33 kinds; the variant's index is the kind's number and picks its key
// in `step_keys`.
using Step = std::variant<Open, OpenFolder, NewFile, TypeText, PressKey, RunCommand, Menu, Click, DoubleClick,
                          RightClick, Hover, ShowVizStep, VizPlay, RightPanelWidth, MouseDown, MouseUp, Drag, Scroll,
                          WaitMs, WaitFrames, WaitUntil, Screenshot, Record, SwitchTheme, SetLanguage, LogDiagnostics,
                          Log, Quit, Hold, ScreenshotWhen, LogPlaces, KeyHeld, ClickPlace>;

inline constexpr std::array<std::string_view, 33> step_keys = {
    "open",       "open_folder", "new_file",     "type",          "key",      "command",           "menu",
    "click",      "double_click", "right_click", "hover",         "show_viz_step", "viz_play", "right_panel_width",
    "mouse_down", "mouse_up",    "drag",         "scroll",        "wait_ms",  "wait_frames",       "wait_until",
    "screenshot", "record",      "theme",        "language",      "log_diagnostics", "log",   "quit",
    "hold",       "screenshot_when", "log_places", "key_held", "click_place",
};
static_assert(std::variant_size_v<Step> == step_keys.size());

// The JSON key of the step's kind ("wait_ms").
inline std::string_view step_key(const Step& step) { return step_keys[step.index()]; }

// One step from its JSON object.
json::Result<Step> read_step(const json::Value& v);

}  // namespace automation

// ---------------------------------------------------------------------------
// [SECTION] Script
// ---------------------------------------------------------------------------

struct Script {
    std::vector<automation::Step> steps;                 // played in order; required
    std::optional<std::pair<float, float>> window;       // inner size in points; none: the default
    static json::Result<Script> from_value(const json::Value& v);
    friend bool operator==(const Script&, const Script&) = default;
};

// The file's bytes as a script, or the reader's message with its line and
// column ("missing field `steps` at line 1 column 20").
std::expected<Script, std::string> parse_script(std::string_view bytes);

namespace automation {

// The `window` pair of a script text, for start-up before the window opens;
// none (silently) when the text is not a script or has no size.
std::optional<std::pair<float, float>> script_window_size(std::string_view text);

// One line of the driver's log on stderr, flushed at once: the tests wait for
// these lines while the program still runs.
void say(const std::string& line);

}  // namespace automation

}  // namespace vandrel
