// One integrated terminal: a program on a pseudo-terminal whose output the
// grid interprets, started at the panel's first drawing; and the entry in
// the application's list of terminals.
//
// [SECTION] Session
// [SECTION] Tab
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/clipboard_paste.h"
#include "gui/focus.h"
#include "terminal/event_loop.h"
#include "terminal/grid.h"
#include "terminal/listener.h"
#include "terminal/paint.h"
#include "terminal/pty.h"

namespace vandrel {
struct Theme;
}

namespace vandrel::gui {
class Context;
}

namespace vandrel::terminal {

// ---------------------------------------------------------------------------
// [SECTION] Session
// ---------------------------------------------------------------------------

// Numbers of the sessions created so far in this process.
inline std::atomic<std::uint64_t> next_session_number{0};

inline constexpr const char* kWidgetSalt = "vandrel-terminal";

// What the panel widget did this frame.
struct TerminalResponse {
    bool hovered = false;
    bool clicked = false;
    bool focused = false;
};

// The text area's inset inside the panel, points.
inline constexpr float kTextInsetX = 10, kTextInsetY = 6;

class TerminalSession {
public:
    using Clock = std::chrono::steady_clock;

    // The clock of clicks, blinking and scrolling; tests put a fake one here.
    std::function<Clock::time_point()> clock;
    Clock::time_point now() const { return clock ? clock() : Clock::now(); }

    // Prepares a session (no child yet) running `program`, or the default
    // shell; "not a directory: {}" when `working_directory` is none.
    static std::expected<std::unique_ptr<TerminalSession>, std::string> create(
        const std::filesystem::path& working_directory, std::optional<PtyProgram> program, std::string display_name,
        Waker wake = default_waker());
    // The user's shell: `shell` (present, even empty) with "-l", else the
    // default shell; named after the shell's file name.
    static std::expected<std::unique_ptr<TerminalSession>, std::string> spawn_shell(
        const std::filesystem::path& working_directory, const std::optional<std::string>& shell,
        Waker wake = default_waker());
    static Waker default_waker();

    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The tab's title: the program's title unless blank, else the display name.
    std::string title() const;
    // Bytes for the program: queued before start, dropped after exit.
    void write_input(std::string_view bytes);
    // Brings a view scrolled back into history to the bottom.
    void scroll_to_bottom();
    // Pastes the text `ticket`'s clipboard read brings, once it has come (in
    // the order asked; a failed read is told by the window layer).
    void paste_when_read(std::shared_ptr<gui::PasteTicket> ticket);
    void request_focus(gui::Focus& focus) const { focus.request(widget_id); }

    // Opens the PTY at the text area's size and starts the program (the
    // panel's first drawing calls this). On failure the reason is written
    // into the grid in red, the session counts as exited (127) and the
    // error's text is returned. Later calls do nothing.
    std::optional<std::string> start();
    bool started() const { return sender.has_value(); }
    // Draws the session into the space left in the current window: fits the
    // grid to it, starts the program on the first call, turns keyboard input
    // into bytes for the program and paints the grid. `font_size` is the
    // terminal font's size in points.
    TerminalResponse show(gui::Context& ctx, const Theme& theme, float font_size);
    // Puts the programs' clipboard stores on the clipboard (UI thread).
    void apply_clipboard_stores(gui::Context& ctx);
    // The stores waiting for the UI thread, taken.
    std::vector<ClipboardStore> take_clipboard_stores();
    // The running child's process id, if started.
    std::optional<pid_t> child_pid() const;

    // Process and engine side.
    std::string display_name;
    std::optional<PtyOptions> pty_options;  // taken by `start`
    std::uint64_t window_id = 0;            // the session number
    std::shared_ptr<Grid> term;
    std::shared_ptr<TerminalListenerState> listener_state;
    Processor parser;  // feeds the UI thread's own text into `term`
    std::optional<LoopSender> sender;
    std::string pending_input;

    // Panel side.
    gui::WidgetId widget_id = 0;
    Clock::time_point last_input_at;
    struct Click {
        Clock::time_point at;
        std::uint32_t column = 0;
        std::int32_t line = 0;
        std::uint8_t count = 1;
    };
    std::optional<Click> last_click;
    std::optional<Clock::time_point> last_scroll_at;
    std::optional<std::pair<std::uint32_t, std::int32_t>> last_report_cell;
    struct ScrollbarDrag {
        float start_y = 0;              // pointer y when the drag began
        std::size_t start_offset = 0;   // display offset then
    };
    std::optional<ScrollbarDrag> scrollbar_drag;
    unsigned grid_cols = 0, grid_lines = 0;
    float cell_width = 9, cell_height = 18;
    float metrics_font_size = 0, metrics_pixels_per_point = 0;
    float text_offset_y = 0;
    bool has_bold_face = false;
    std::uint64_t frame_counter = 0;
    float atlas_fill = 0;
    float wheel_remainder = 0;
    bool report_button_held = false;
    std::uint8_t report_button_code = 0;
    bool selecting = false;
    bool had_focus = false;
    bool skip_next_text = false;
    // A paste whose clipboard read is under way, and the input given after
    // it, which waits behind it: the program gets them in the order given.
    struct InputBehindPaste {
        std::shared_ptr<gui::PasteTicket> paste;  // a paste, or null for `bytes`
        std::string bytes;
    };
    std::deque<InputBehindPaste> behind_paste;
    bool exit_notice_shown = false;
    RowCache row_cache;                 // laid-out rows by row key
    std::uint64_t font_generation = 0;  // the font atlas rebuild the cached rows were laid out against
    std::uint64_t rows_built = 0;       // cache misses so far
    float origin_x = 0, origin_y = 0;   // top-left of cell (0, 0) on the last frame

private:
    void measure_cells(float font_size, float pixels_per_point);
    void sync_color_table(const Theme& theme);
    void fit_to(float width, float height);
    void write_exit_notice();
    void handle_focus(gui::Context& ctx, bool focused);
    void handle_keyboard(gui::Context& ctx);
    void land_pastes();
    // Writes typed input now, or behind a paste still waiting for its text.
    void send_input(std::string bytes);
    // Buttons, motion and the wheel over the widget `min`..`max` (session_pointer.cpp).
    void handle_pointer(gui::Context& ctx, ImVec2 min, ImVec2 max, bool hovered, bool dragged);
    void paint(gui::Context& ctx, ImDrawList& list, ImVec2 min, ImVec2 max, const Theme& theme, float font_size,
               bool focused, bool hovered);
    // The cursor, the input-method area, the scrollbar and the pointer icon
    // over the painted rows (overlay.cpp).
    void paint_cursor(gui::Context& ctx, ImDrawList& list, const Snapshot& snap, const Theme& theme, float font_size,
                      bool focused);
    void paint_scrollbar(gui::Context& ctx, ImDrawList& list, ImVec2 min, ImVec2 max, const Snapshot& snap,
                         const Theme& theme);

    TerminalSession() = default;
    std::unique_ptr<EventLoop> loop_;
};

// The name a shell's tab gets: the last component of the path when it is
// an ordinary name, else the text itself.
std::string shell_display_name(std::string_view name_source);

// ---------------------------------------------------------------------------
// [SECTION] Tab
// ---------------------------------------------------------------------------

struct TerminalTab {
    std::unique_ptr<TerminalSession> session;
    std::uint64_t id = 0;       // the application's terminal counter; the dock panel carries it
    bool focus_pending = true;  // focus the session before its next drawing
};

}  // namespace vandrel::terminal
