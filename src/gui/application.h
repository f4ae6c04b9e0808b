// The application interface the run loop drives, and the per-frame context
// it hands to the application.
//
// [SECTION] Context
// [SECTION] Application
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/events.h"
#include "gui/focus.h"
#include "gui/repaint.h"

namespace vandrel::gui {

class TextureCache;

// ---------------------------------------------------------------------------
// [SECTION] Context
// ---------------------------------------------------------------------------

// What the graphics device is, as the window reports it once it is open.
struct AdapterReport {
    std::string name;         // e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
    std::string api;          // "OpenGL", or "" when the device has no known API
    std::string device_type;  // "Cpu", "IntegratedGpu", "DiscreteGpu" or "Other"
    std::string driver;       // driver name (GL vendor)
    std::string driver_info;  // driver details (GL version)
    std::string surface;      // the window surface's pixel format
};

// The run loop's state for one frame, shared with the application. Only the
// UI thread touches it.
class Context {
public:
    // Frames drawn before this one: 0 in the first frame.
    uint64_t frame_nr() const { return frame_nr_; }
    // The frame's clock: seconds since the window opened.
    double time() const { return input_.time; }
    Input& input() { return input_; }
    const Input& input() const { return input_; }
    Focus& focus() { return focus_; }
    // The clock of the last frame that brought a key press or typed text;
    // negative before the first.
    double last_typed() const { return last_typed_; }

    // Draw another frame as soon as this one is done.
    void request_repaint() {
        repaint_now_ = true;
        ++repaint_asks_;
    }
    // Whether this frame asked for another one at once (headless frames
    // clear it themselves; the run loop does between frames).
    bool repaint_requested() const { return repaint_now_; }
    void clear_repaint_request() { repaint_now_ = false; }
    // Draw a frame `seconds` from now unless one comes earlier.
    void request_repaint_after(double seconds) {
        schedule_.after(input_.time, seconds);
        ++repaint_asks_;
    }
    // Frames asked for through this context so far, at once or timed.
    uint64_t repaint_asks() const { return repaint_asks_; }
    // When the timed repaint asked for so far is due (the frame clock).
    std::optional<double> repaint_deadline() const { return schedule_.deadline(); }

    // Where the focused text widget's caret is (screen points), so that an
    // input method opens its composition window there; cleared every frame.
    struct ImeArea {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        friend bool operator==(const ImeArea&, const ImeArea&) = default;
    };
    void set_ime_area(ImeArea area) { ime_area_ = area; }
    const std::optional<ImeArea>& ime_area() const { return ime_area_; }

    // The user asked to close the window (close button, SIGTERM) and nobody
    // cancelled it yet this frame: the loop ends after this frame.
    bool close_requested() const { return close_requested_ && !close_cancelled_; }
    // Keeps the window open this time (unsaved work: ask first).
    void cancel_close() { close_cancelled_ = true; }
    // Closes the window after this frame, without asking again.
    void send_close() { close_forced_ = true; }

    // Captures the window's image once this frame is drawn and hands it to
    // `done` (width x height RGBA, premultiplied alpha) on the UI thread,
    // before a later frame's logic pass.
    using ScreenshotDone = std::function<void(const RgbaImage& image)>;
    void request_screenshot(ScreenshotDone done) { screenshot_requests_.push_back(std::move(done)); }
    // The requests not served yet, handed over (headless tests deliver them).
    std::vector<ScreenshotDone> take_screenshot_requests() { return std::exchange(screenshot_requests_, {}); }

    // Puts text on the clipboard at the end of the frame.
    void copy_text(std::string text) { copied_text_ = std::move(text); }
    // The text put on the clipboard this frame, if any.
    const std::optional<std::string>& copied_text() const { return copied_text_; }
    // Reads the system clipboard's text afresh on every call; nothing when it
    // cannot be read or holds no text (always, without a window). Text put on
    // the clipboard this frame is what it holds, though the system gets it
    // only at the frame's end: a put typed right after a copy takes the copy.
    std::optional<std::string> read_clipboard_text() const {
        if (copied_text_) return copied_text_;
        return clipboard_reader_ ? clipboard_reader_() : std::nullopt;
    }
    // Something the window layer refused on the user's behalf (a pasted
    // picture too large), for the application to tell the user.
    void report_refusal(std::string text) { refusals_.push_back(std::move(text)); }
    std::vector<std::string> take_refusals() { return std::exchange(refusals_, {}); }
    // Starts a paste's clipboard read on the window layer's worker: the
    // caller keeps the ticket (claimed) and lands its result when it has
    // come; a failed read is told by the window layer. Null where the
    // clipboard is read at once (read_clipboard_text then).
    std::shared_ptr<PasteTicket> start_paste() { return paste_starter_ ? paste_starter_() : nullptr; }
    // The clipboard is read by the window layer's worker (start_paste);
    // read_clipboard_text would wait for the clipboard's owner.
    bool reads_clipboard_on_worker() const { return static_cast<bool>(paste_starter_); }
    void set_paste_starter(std::function<std::shared_ptr<PasteTicket>()> start) { paste_starter_ = std::move(start); }
    // Frames drawn while a paste waited for the clipboard.
    uint64_t frames_while_pasting() const { return frames_while_pasting_; }
    // Pastes asked for whose text has not landed (or been told failed) yet.
    std::size_t pastes_under_way() const { return pastes_under_way_; }
    // Installed by the run loop; tests put their own clipboard here.
    void set_clipboard_reader(std::function<std::optional<std::string>()> reader) {
        clipboard_reader_ = std::move(reader);
    }

    // Why this frame was drawn ("startup", "input", "request_repaint", ...).
    const std::vector<std::string>& repaint_causes() const { return causes_; }
    // CPU time the previous frame took on the UI thread (seconds).
    std::optional<float> previous_frame_cpu() const { return previous_cpu_; }
    const AdapterReport& adapter() const { return adapter_; }
    // While a terminal has the keyboard, Ctrl+Shift+C and Ctrl+Shift+V bring
    // a copy and a paste request, as in Linux terminals; elsewhere they are
    // the program's own chords. Set by the application each frame, for the
    // keys that come before the next one.
    void set_terminal_clipboard_chords(bool on) { terminal_clipboard_chords_ = on; }
    bool terminal_clipboard_chords() const { return terminal_clipboard_chords_; }
    // Adds the clipboard request a pressed key brings, as a real key press
    // does (for keys a script presses); nothing outside the run loop.
    void push_key_requests(Key key, Modifiers mods, std::vector<Event>& out) const {
        if (key_requests_) key_requests_(key, mods, out);
    }

    // An animated boolean under `id`: 0..1, moving linearly toward `target`
    // (1 for true) over `seconds` of the frame clock, asking for frames while
    // it moves. The first call takes the target at once.
    float animate_bool(std::uint32_t id, bool target, double seconds);
    // No animated boolean is between its old value and its target.
    bool animations_still() const;

    // Requests to the window layer, carried out after the frame by the run
    // loop (where the system offers them), and its state as of this frame.
    enum class WindowRequest : std::uint8_t { StartMove, Maximize, Restore };
    void request_window(WindowRequest r) { window_requests_.push_back(r); }
    std::vector<WindowRequest> take_window_requests() { return std::exchange(window_requests_, {}); }
    const std::vector<WindowRequest>& window_requests() const { return window_requests_; }
    bool window_maximized() const { return window_maximized_; }
    bool window_fullscreen() const { return window_fullscreen_; }
    // Set by the run loop every frame; tests set their own.
    void set_window_state(bool maximized, bool fullscreen) {
        window_maximized_ = maximized;
        window_fullscreen_ = fullscreen;
    }

    // The window's image textures (textures.h); valid while the loop runs.
    TextureCache& textures() { return *textures_; }
    // The same, or null outside the run loop (headless frames).
    TextureCache* texture_cache() const { return textures_; }
    bool has_textures() const { return textures_ != nullptr; }
    // A window-less test hands its own cache (the run loop sets the window's).
    void set_textures(TextureCache* cache) { textures_ = cache; }

private:
    friend class RunLoop;
    Input input_;
    Focus focus_;
    RepaintSchedule schedule_;
    uint64_t frame_nr_ = 0;
    double last_typed_ = -1;
    bool repaint_now_ = false;
    uint64_t repaint_asks_ = 0;
    bool close_requested_ = false;
    bool close_cancelled_ = false;
    bool close_forced_ = false;
    bool terminal_clipboard_chords_ = false;
    std::optional<std::string> copied_text_;
    std::vector<std::string> refusals_;
    std::function<std::optional<std::string>()> clipboard_reader_;
    std::function<std::shared_ptr<PasteTicket>()> paste_starter_;
    uint64_t frames_while_pasting_ = 0;
    std::size_t pastes_under_way_ = 0;
    std::vector<ScreenshotDone> screenshot_requests_;
    std::vector<std::string> causes_;
    std::optional<float> previous_cpu_;
    AdapterReport adapter_;
    TextureCache* textures_ = nullptr;
    std::optional<ImeArea> ime_area_;
    std::function<void(Key, Modifiers, std::vector<Event>&)> key_requests_;
    struct Animation {
        float value = 0;  // 0..1
        double time = 0;  // frame clock of the last step
        float goal = 0;   // where it is moving, as of its last step
    };
    std::unordered_map<std::uint32_t, Animation> animations_;
    std::vector<WindowRequest> window_requests_;
    bool window_maximized_ = false;
    bool window_fullscreen_ = false;
};

// ---------------------------------------------------------------------------
// [SECTION] Application
// ---------------------------------------------------------------------------

// What the application gets besides the context each frame.
struct FrameInfo {
    std::optional<float> cpu_usage;  // the previous frame's CPU seconds
};

class Application {
public:
    virtual ~Application() = default;
    // First per-frame call: state updates, no drawing.
    virtual void logic(Context& ctx, FrameInfo& frame) = 0;
    // Second per-frame call: everything the window shows.
    virtual void ui(Context& ctx, FrameInfo& frame) = 0;
    // Called every `auto_save_interval` seconds (in a frame) and before exit.
    virtual void save() {}
    // Called once when the loop ends, after the last save.
    virtual void on_exit() {}
    virtual double auto_save_interval() const { return 30.0; }
    // The window background, four floats from 0 to 1.
    virtual std::array<float, 4> clear_color() const { return {0.1f, 0.1f, 0.1f, 1.0f}; }
    // Keep ImGui's own window memory (imgui.ini) between runs.
    virtual bool persist_ui_memory() const { return true; }
    // Sees (and may change) the frame's raw input before anything else does:
    // add synthetic events, replace the clock.
    virtual void raw_input_hook(Context& ctx, Input& raw) { (void)ctx; (void)raw; }
};

}  // namespace vandrel::gui
