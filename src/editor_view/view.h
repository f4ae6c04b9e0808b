// The code editor pane: one `Editor` record per pane (a document's
// definitions and its Interactions input), the requests it queues for the
// application, and the decorations other subsystems attach to it.
//
// [SECTION] Widget ids
// [SECTION] Requests
// [SECTION] Decorations
// [SECTION] Editor
// [SECTION] View metrics and scrolling   (view_layout.cpp)
// [SECTION] Line layout jobs             (view_paint.cpp)
// [SECTION] Carets                       (view_caret.cpp)
//
// `Editor::show` (view_show.cpp) is the one per-frame call that draws the
// pane and handles its input; everything else here is UI-free.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "settings/config.h"
#include "editor/buffer.h"
#include "editor/decorations.h"
#include "editor/overlays.h"
#include "editor/completion.h"
#include "editor/decorations.h"
#include "editor/find_bar.h"
#include "editor/lexer.h"
#include "editor/vim/state.h"
#include "gui/clipboard_paste.h"
#include "gui/events.h"
#include "settings/theme.h"

namespace vandrel::gui {
class Context;
struct Galley;
struct Event;
struct EncodedImage;
}

namespace vandrel::editor_view {

// ---------------------------------------------------------------------------
// [SECTION] Widget ids
// ---------------------------------------------------------------------------

// The GUI toolkit's 32-bit widget id.
using WidgetId = std::uint32_t;

// A stable id for the pair (text, n): equal pairs give equal ids, and 0 (the
// toolkit's "no id") is never returned.
WidgetId widget_id(std::string_view text, std::uint64_t n);

// ---------------------------------------------------------------------------
// [SECTION] Requests
// ---------------------------------------------------------------------------

// A request an editor queues for the application; the tag is the variant index.
struct EditorRequest {
    struct GoToDefinition { std::uint64_t pos = 0; friend bool operator==(const GoToDefinition&, const GoToDefinition&) = default; };
    struct RenameSymbol { std::uint64_t pos = 0; friend bool operator==(const RenameSymbol&, const RenameSymbol&) = default; };
    struct OpenDocumentation { std::uint64_t pos = 0; friend bool operator==(const OpenDocumentation&, const OpenDocumentation&) = default; };
    struct ToggleBreakpoint { std::uint64_t line = 0; friend bool operator==(const ToggleBreakpoint&, const ToggleBreakpoint&) = default; };
    struct Hover { std::uint64_t pos = 0; friend bool operator==(const Hover&, const Hover&) = default; };
    // The head of the call the caret entered; empty when it left every call.
    struct CallHead { std::string name; friend bool operator==(const CallHead&, const CallHead&) = default; };
    struct Submit { friend bool operator==(const Submit&, const Submit&) = default; };
    struct HistoryPrevious { friend bool operator==(const HistoryPrevious&, const HistoryPrevious&) = default; };
    struct HistoryNext { friend bool operator==(const HistoryNext&, const HistoryNext&) = default; };
    struct RunSelection { friend bool operator==(const RunSelection&, const RunSelection&) = default; };
    struct Vim { editor::VimEffect effect; friend bool operator==(const Vim&, const Vim&) = default; };

    std::variant<GoToDefinition, RenameSymbol, OpenDocumentation, ToggleBreakpoint, Hover, CallHead, Submit,
                 HistoryPrevious, HistoryNext, RunSelection, Vim>
        value;

    std::size_t tag() const { return value.index(); }
    friend bool operator==(const EditorRequest&, const EditorRequest&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Decorations
// ---------------------------------------------------------------------------
// Written by the Racket tools and the visualizer; the editor moves their
// positions through edits.

// The decoration records themselves are UI-free: editor/decorations.h.

struct Vec2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect {
    Vec2 min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    Vec2 max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The mapping rules that move decoration positions through one edit span.
// Start rule: a position inside the replaced text collapses onto its start
// and an insertion exactly at it stays behind it.
std::uint64_t map_start(std::uint64_t x, const editor::EditSpan& span);
// End rule: a position inside the replaced text moves behind the
// replacement, and so does an insertion exactly at it.
std::uint64_t map_end(std::uint64_t y, const editor::EditSpan& span);
// Start by the start rule, end by the end rule, end never before start.
editor::CharSpan map_range(editor::CharSpan r, const editor::EditSpan& span);
// Where a caret at the very place of an insertion goes: behind the
// inserted text, or before it.
enum class CaretRule : std::uint8_t { Behind, Before };
// Selections moved through one edit, as map_range moves a span.
editor::SelectionSet map_selections(editor::SelectionSet set, const editor::EditSpan& span, CaretRule rule);
// Whether the span touches a range; a pure insertion touches only ranges it
// falls strictly inside.
bool span_touches(const editor::EditSpan& span, editor::CharSpan r);

// ---------------------------------------------------------------------------
// [SECTION] Editor
// ---------------------------------------------------------------------------

// What the caller hands to every `Editor::show`.
struct EditorParams {
    const Theme& colors;
    const Settings& settings;
    float font_size = 16.0f;  // points, clamped by the caller
    bool repl = false;        // the Interactions input
    // Vim's register reader of the system clipboard; nothing without one.
    std::function<std::optional<std::string>()> read_clipboard = {};
    // The program waits for input: Enter sends the text as it stands, and
    // typing an opener adds no closer the user did not type.
    bool sends_as_typed = false;
    // Starts a read of the system clipboard on the window layer's worker
    // (set by the editor itself where there is one). With it,
    // `read_clipboard` throws `ClipboardReadNeeded` where it would have
    // to wait for the clipboard's owner.
    std::function<std::shared_ptr<gui::PasteTicket>()> start_clipboard_read = {};
};

// Thrown by a clipboard reader that cannot answer without waiting: the vim
// key that asked waits, with the input after it, for the worker's read.
struct ClipboardReadNeeded {};

// What `Editor::show` reports about the editor area this frame.
struct EditorResponse {
    bool hovered = false;
    bool clicked = false;        // a primary click
    bool focused = false;        // keyboard focus after this frame
    bool gained_focus = false;
};

// A line longer than this many chars is laid out only around the columns
// that can be visible (kLongLineMargin more on each side): laying out a line
// of megabytes whole costs seconds a frame.
inline constexpr std::uint64_t kLongLineChars = 4096;
inline constexpr std::uint64_t kLongLineMargin = 512;

// One laid-out line: the x of every char boundary (relative to the row's
// left), the text height and the toolkit's layout that paints it. A long
// line holds the span first..first + xs.size() - 1 only; outside it each
// char counts one cell, before the span from column 0 and after it from the
// span's end, so positions stay monotonic and agree at the span's edges.
struct LaidOutRow {
    std::vector<float> xs;  // one entry per char boundary of the span, relative to `x0`
    float height = 0;
    std::shared_ptr<const gui::Galley> galley;  // the span's chars, painted from `x0`
    std::uint64_t first = 0;   // the span's first char (column); 0 for a line laid out whole
    std::uint64_t length = 0;  // the line's chars
    // In doubles: 10 MB into a line a float is off by whole cells.
    double x0 = 0;    // x of `first`
    double cell = 0;  // width of a char outside the span
    double width() const { return x_of(length); }
    // The x of the boundary before column `column` (clamped to the line).
    double x_of(std::uint64_t column) const;
    // The char boundary nearest to x (points from the row's left, >= 0).
    std::uint64_t column_at(double x) const;
    // The char whose cell holds x (`length` right of the line's end).
    std::uint64_t column_under(double x) const;
    // Whether the span holds columns a..b (boundaries included).
    bool covers(std::uint64_t a, std::uint64_t b) const {
        return a >= first && b <= first + (xs.empty() ? 0 : xs.size() - 1);
    }
};

// The numbers of one view pass (all in points).
struct ViewMetrics {
    float char_width = 8;
    float row_height = 20;
    float top_padding = 0;
    float gutter_width = 0;
    float gutter_right = 0;  // gx
    Vec2 origin;             // line 0, column 0 at scroll 0
    float view_height = 0;
    float scroll_space = 0;  // room below the last line
    float rect_right = 0;
    float font_size = 16;
    std::uint64_t line_count = 1;
};

// What the laid-out rows of `Editor::row_cache` depend on besides their
// line: while it stays equal, a row laid out by an earlier frame is reused.
struct RowCacheKey {
    std::uint64_t version = 0;
    float font_size = 0;
    float char_width = 0;
    float row_height = 0;
    Theme colors;
    bool rainbow_brackets = false;
    std::uint64_t overlay_version = 0;  // of the check overlay, whose unused bindings are faded
    std::size_t images = 0;
    std::uint64_t lexed_version = 0;  // the version the tokens are of
    std::uint64_t font_generation = 0;
    bool operator==(const RowCacheKey&) const;
};

using CompletionWords = std::shared_ptr<const std::vector<std::string>>;

// What the toolkit reports about the pointer on the editor area this frame.
struct PointerFacts {
    bool clicked = false;            // a primary click on the area completed this frame
    bool drag_stopped = false;
    bool dragged = false;            // the area is being dragged
    bool held = false;               // a button is held down on the area
    bool press_event = false;        // a primary press arrived this frame
    bool press_owned = false;        // the primary press held (or released this frame) began on the area
    int release_click_count = 0;     // 1, 2, 3 when a primary release completed a click; else 0
    bool primary_down = false;
    std::optional<Vec2> pointer;     // none when the toolkit has no position
    bool alt = false, shift = false, command = false;
};

struct PointerOutcome {
    bool skip_menu = false;  // the context menu is not handled this frame
    bool repaint = false;    // auto-scroll wants another frame at once
};

// The entries of the right-click menu.
enum class MenuEntry : std::uint8_t {
    GoToDefinition, RenameSymbol, OpenDocumentation, RunSelection, Separator, Cut, Copy, ToggleComment, Reindent,
};
std::vector<MenuEntry> context_menu_entries(bool repl, bool read_only);
const char* menu_entry_label(MenuEntry entry);

// What one keyboard-side event leaves for the system clipboard and the frame.
struct InputOutcome {
    std::optional<std::string> clipboard;  // text to put on the system clipboard
    bool handled = false;
    std::optional<std::string> refusal;    // what was refused and why, for a toast (a picture over the cap)
    bool waits_for_clipboard = false;      // a vim key now waits for the clipboard's read
};

// The axis a run of wheel deltas is locked to, for a quarter second.
enum class WheelAxis : std::uint8_t {
    Vertical = 0,
    Horizontal = 1,
    None = 2,  // no run in progress: the next delta decides
};

// A picture's conversion to PNG off the interface thread: the thread fills
// `image` or `error` and then sets `done`, under the lock.
struct PictureConversion {
    std::mutex lock;
    bool done = false;
    std::optional<InlineImage> image;
    std::string error;  // why the decoder refused the picture
};

// Starts converting an encoded picture (JPEG, GIF, BMP, WebP) to PNG with
// the capped decoders, on a thread that wakes the window when it is done.
std::shared_ptr<PictureConversion> convert_picture_to_png(std::shared_ptr<const gui::EncodedImage> picture);

struct Editor {
    editor::Buffer buffer;
    editor::FindBar find;                 // find and replace state (find_bar.h)
    std::vector<EditorRequest> requests;  // emptied by the application every frame
    WidgetId id = 0;
    bool read_only = false;      // set for files the editor cannot change faithfully; never cleared here
    bool focus_request = false;  // take keyboard focus on the next frame
    // Take the keyboard when next drawn unless a widget drawn before it in
    // that frame took it (gui::Focus::offer); dropped after that frame.
    bool focus_offer = false;

    std::optional<std::uint64_t> goal_column;  // what vertical caret moves aim for
    std::optional<std::pair<CharPos, CharPos>> drag_origin;
    bool dragging = false;
    bool word_drag = false;
    std::optional<std::uint64_t> edit_pos;  // where the user last changed the text
    std::optional<std::uint64_t> scroll_to_line;
    bool center_on_scroll = false;
    bool reveal_caret = false;
    double caret_time = 0;
    std::optional<Vec2> caret_anim;
    Vec2 scroll;
    std::uint64_t widest_line = 0;
    double wheel_time = 0;
    WheelAxis wheel_axis = WheelAxis::None;
    Rect rect;
    Vec2 text_origin;
    float row_height = 20.0f;
    float char_width = 8.0f;
    CompletionWords completion_words = std::make_shared<const std::vector<std::string>>();
    std::optional<std::pair<Vec2, double>> hover_rest;
    std::optional<std::uint64_t> hover_requested;
    std::optional<std::uint64_t> sticky_jump;        // a header click's target, served next frame
    std::optional<std::uint64_t> sticky_line;        // the line the header shows this frame
    std::vector<editor::HoverText> hover_popup;      // the texts the hover popup lists this frame
    std::optional<std::pair<float, float>> definition_underline;  // its x span this frame
    std::size_t arrows_drawn = 0;                    // binding arrows drawn this frame
    std::optional<editor::BoxF> hover_box;           // the hover popup's frame this frame
    // What the hover popup showed when last laid out, and its size then.
    std::optional<std::pair<std::string, editor::PointF>> hover_measured;
    std::optional<std::string> last_call_head;
    std::optional<std::tuple<std::uint64_t, std::uint64_t, double>> flash;
    // Vim's scroll request: where the caret line goes, or VimScroll::Lines by the amount.
    std::optional<std::pair<editor::VimScroll, std::int64_t>> vim_scroll;
    // Present only with vim mode on, in a definitions editor that is not
    // read-only; dropping it drops its registers, marks and macros.
    std::optional<editor::VimState> vim;
    std::optional<editor::CompletionPopup> completion;
    std::map<std::uint64_t, LaidOutRow> row_cache;  // the visible rows, kept across frames while the key holds
    std::optional<RowCacheKey> row_cache_key;
    ViewMetrics metrics;                             // of the last view pass

    // decorations
    std::vector<editor::Problem> problems;
    std::vector<editor::TestBadge> test_badges;
    std::vector<editor::MarkedRange> marked_ranges;
    std::vector<editor::LineNote> line_notes;
    std::optional<editor::HoverInfo> hover_info;
    std::optional<editor::CheckOverlay> check_overlay;
    // Bumped by whoever replaces or changes `check_overlay` (edits move it
    // with the buffer version): the laid-out rows key on it.
    std::uint64_t check_overlay_version = 0;
    std::set<std::uint64_t> breakpoints;     // line indices, moved with their text by `remap_decorations`
    // Where each breakpoint's line stood when the decorations were last
    // moved: the line, its start, its first char that is not a space or tab
    // (its end when blank) and its end, by which edits carry it.
    struct BreakpointAnchor {
        std::uint64_t line = 0, start = 0, first = 0, end = 0;
    };
    std::vector<BreakpointAnchor> breakpoint_anchors;
    std::set<std::uint64_t> anchored_breakpoints;  // the lines of `breakpoint_anchors`
    // The marks that follow edits, as a text had them.
    struct FollowedMarks {
        std::vector<editor::Problem> problems;
        std::vector<editor::TestBadge> test_badges;
        std::vector<editor::MarkedRange> marked_ranges;
        std::vector<editor::LineNote> line_notes;
        std::vector<BreakpointAnchor> breakpoint_anchors;
    };
    // An edit that takes text from under marks (Select All and typing) runs
    // them together or drops them, and following the undo's edit cannot part
    // them again: so the marks of a text such an edit left are kept under its
    // `Buffer::text_state`, and an undo or redo back to that text puts them
    // back. Dropped once a run's marks or the breakpoints change otherwise.
    std::map<std::uint64_t, FollowedMarks> marks_by_state;
    FollowedMarks marks_left;        // as the latest followed edits left them
    std::uint64_t marks_state = 0;   // the text state they were left on
    // The edits places recorded for an older text follow (`follow_place`):
    // each span with the buffer version its batch brought the text to, the
    // oldest dropped first, whole batches at a time; `from` is the version
    // before the first kept span.
    struct EditJournal {
        std::uint64_t from = 0;
        std::deque<std::pair<std::uint64_t, editor::EditSpan>> spans;
    } journal;
    mutable editor::NoteExtent note_extent;  // the widest note line, followed through edits
    // Where the last frame's notes and failed-test badges after the text of
    // a line ended on screen (line, right edge): what is laid over the editor
    // keeps off them as off the code.
    mutable std::vector<std::pair<std::uint64_t, float>> note_ends;
    mutable editor::LineStarts strip_rows;   // first chars of the scrollbar's pixel rows, followed through edits

    // A pasted picture that is not a PNG, being converted to one on a
    // thread of its own; inserted at the carets by the frame that finds it done.
    std::shared_ptr<PictureConversion> picture_conversion;
    // Pastes whose clipboard read is still under way, in the order asked,
    // each with the selections it was asked at (moved through later edits):
    // the frame that finds one's text come lands it there.
    struct PendingPaste {
        std::shared_ptr<gui::PasteTicket> ticket;
        editor::SelectionSet selections;
    };
    std::vector<PendingPaste> pending_pastes;
    bool landing_paste = false;  // the edits being followed are a landed paste's
    // A vim key that reads the clipboard (a put) waits for the worker's
    // read; the input that came after it waits too, in order.
    struct VimClipboardWait {
        std::shared_ptr<gui::PasteTicket> ticket;
        std::vector<gui::Event> held;  // the key's own event (or the rest of its text) first
        bool paste = false;            // a paste in insert mode waits, not a key
    };
    std::optional<VimClipboardWait> vim_clipboard_wait;
    // The clipboard's text as read for the key that waited (none when it
    // held nothing or could not be read), for that key alone.
    std::optional<std::optional<std::string>> vim_clipboard_answer;

    // One caret at 0, empty histories, tokens lexed.
    static Editor make(std::string_view text, WidgetId id);

    void push_request(EditorRequest request) { requests.push_back(std::move(request)); }

    // Draws the editor into `area` and handles this frame's input; ImGui's
    // current window receives the drawing.
    EditorResponse show(gui::Context& ctx, Rect area, const EditorParams& params);

    // One selection over anchor..head (both clamped), scrolled into view centred.
    void select_range(std::uint64_t anchor, std::uint64_t head);
    void select_range(editor::CharSpan range) { select_range(range.start.value, range.end.value); }
    // Pastes one image placeholder at the selections.
    void insert_image(InlineImage image);
    // Pastes `text` at `at` (the selections a paste was asked at); the
    // selections made since the paste was asked stay, moved past it.
    void land_paste(const editor::SelectionSet& at, std::string_view text);
    // Refreshes the tokens and moves every decoration through the logged edits.
    void remap_decorations();
    // Moves the decorations through one span.
    void remap_through(const editor::EditSpan& span);
    // Sets or removes the breakpoint of a line of the text as it stands.
    void toggle_breakpoint(std::uint64_t line);
    // Carries the breakpoints through the spans (in order), then anchors
    // them in the text as it stands.
    void follow_breakpoints(std::span<const editor::EditSpan> spans);
    // The place `range` of the text at buffer version `version` has in the
    // current text, followed through the edits since, as the badges are;
    // none when an edit since touched it, or the edits since that version
    // are no longer known.
    std::optional<editor::CharSpan> follow_place(editor::CharSpan range, std::uint64_t version);
    // Where the character at `p` of the current text stood in the text at
    // buffer version `version`, the edits since undone; none when it was
    // typed or replaced since, or the edits since that version are no
    // longer known.
    std::optional<CharPos> place_at_version(CharPos p, std::uint64_t version);
    // Drops what Check Syntax said about the text (its arrows, underlines
    // and problems): once a reload or Revert put another text in place, they
    // describe a text that is gone.
    void forget_check_results();
    // Drops what a run said about the text (its errors with their marks, the
    // code it left uncovered, where it paused, its test badges): once a
    // reload or Revert put another text in place, they describe a text
    // that is gone.
    void forget_run_results();

    // -- view pass (view_layout.cpp)
    // Screen x of the boundary before `column` of `line`.
    float column_x(std::uint64_t line, std::uint64_t column) const;
    // Row top of line k on screen.
    float row_top(std::uint64_t line) const;
    // One wheel delta (points; dy > 0 scrolls up) with the axis lock.
    void apply_wheel(Vec2 delta, bool shift, double now);
    // The scrolling of the view pass: vim's scroll request, scroll_to_line,
    // following the caret, the clamps. Keeps both offsets finite.
    void scroll_pass(const ViewMetrics& m, bool follow_caret);
    // First and last visible line.
    std::pair<std::uint64_t, std::uint64_t> visible_lines(const ViewMetrics& m) const;
    // Lays out the rows of lines first..last not in `row_cache` yet and drops
    // the others; the whole cache goes when its key changes. A long line's
    // row is laid out again when the visible columns leave its span.
    void lay_out_rows(const EditorParams& params, float font_size, std::uint64_t first, std::uint64_t last);
    // The columns of a line that can be visible at the current scroll.
    std::pair<std::uint64_t, std::uint64_t> visible_columns() const;
    // Queues `CallHead` when the call around the caret changes.
    void report_call_head(bool focused);
    // The line under a screen y (may be past the last line).
    std::uint64_t line_at_y(float y) const;

    // -- pointer input (view_pointer.cpp)
    // The char position under a screen point, clamped into the text: the
    // boundary nearest to it, or with `on_char` the char it is on.
    std::uint64_t pointer_to_pos(Vec2 p, bool on_char = false) const;
    // Where a click puts the caret: between chars, or, while vim's block
    // caret stands on chars (Normal and the visual modes), on the char under
    // the pointer and on a line's last char right of its end.
    std::uint64_t click_pos(Vec2 p) const;
    bool vim_caret_on_chars() const;
    CharPos block_head(CharPos anchor, CharPos p) const;
    // Clicks, presses and drags of one frame.
    PointerOutcome pointer_step(const PointerFacts& facts, bool repl);

    // -- keyboard input (view_input.cpp)
    // Moves every caret by `delta` lines toward the goal column.
    void move_carets_vertically(std::int64_t delta, bool extend);
    // The primary caret is on the last line (down) or the first line.
    bool caret_on_edge_line(bool down) const;
    // The Interactions input holds a complete expression ready to submit.
    bool input_complete();
    // Handles one text, key, clipboard or input-method event (focus assumed).
    InputOutcome handle_input_event(const gui::Event& event, const EditorParams& params);
    // Lines of one PageUp / PageDown.
    std::int64_t page_lines() const;

    // -- vim bridge (view_vim.cpp)
    // Creates or drops `vim` for this frame's settings.
    void sync_vim(const Settings& settings, bool repl);
    // Feeds one char to vim and carries out its effects; a char that reads
    // the clipboard from the worker is taken back and waits for the read.
    InputOutcome vim_key(char32_t key, const EditorParams& params);
    // Carries out the effects vim handed back for a key.
    InputOutcome vim_effects(const editor::VimEffects& effects, InputOutcome out);
    // vim_key_event without the holding of a press that waits.
    std::optional<InputOutcome> vim_press(const gui::Event& ev, const EditorParams& params);
    // What vim is handed with every char: the visible lines, the setting and
    // the clipboard reader.
    editor::VimContext vim_context(const EditorParams& params) const;
    // A key while vim is present; none when it goes on to the binding table.
    std::optional<InputOutcome> vim_key_event(const gui::Event& ev, const EditorParams& params);
    // A text event while vim is present.
    InputOutcome vim_text_event(const gui::Event& ev, const EditorParams& params);
    // A paste while vim types text: what came after it waits for its text,
    // which goes into the insert's record; none when vim is not typing.
    std::optional<InputOutcome> vim_paste_event(const gui::Event& ev);
    // Pastes `text` at the carets and records it for `.` and macros.
    void vim_paste_text(std::string_view text);
    // A single non-empty selection made outside vim becomes Visual mode.
    void vim_visual_entry();
    // A click that emptied the selection leaves a visual mode.
    void vim_after_pointer(const editor::SelectionSet& before);
    // Starts `flash` from vim's yank.
    void take_yank_flash(double now);

    // -- completion (view_input.cpp)
    void update_completions(bool explicit_request);
    void completion_after_typing(std::string_view typed, bool auto_complete);
    // Replaces the prefix by item `index` and closes the popup.
    void accept_completion(std::size_t index);
    // Closes the popup once the primary caret has left the prefix it completes.
    void close_completion_off_prefix();

    // -- find bar (view_find.cpp)
    // Opens the bar (with the replacement row or not) and focuses its field.
    void open_find(bool with_replace);
    // Brings the matches up to date with the query, the options and the text.
    void update_find_matches();
    // Selects the next (or previous) match and scrolls to it.
    void find_next(bool forward);
    // "Replace": the current match, then on to the next one.
    void find_replace_one();
    // "All": every match in one undo step.
    void find_replace_all();

    // -- context menu (view_menu.cpp): carries out one entry; the text for
    // the system clipboard when it has one.
    std::optional<std::string> run_menu_entry(MenuEntry entry, std::uint64_t caret);
};

// The body of the open right-click menu (view_menu.cpp), drawn with ImGui
// inside the popup; a chosen entry acts and closes the menu.
void editor_context_menu(Editor& e, const EditorParams& params, gui::Context& ctx);
// The completion popup under the caret (view_completion.cpp): closed when
// the editor lost the focus, else drawn; a click on a row accepts it.
void completion_popup_ui(Editor& e, const EditorParams& params, bool focused);
// The find bar in the top right corner of the definitions editor
// (view_find.cpp), drawn while it is open.
void find_bar_ui(Editor& e, const EditorParams& params, gui::Context& ctx);

// ---------------------------------------------------------------------------
// [SECTION] View metrics and scrolling
// ---------------------------------------------------------------------------

// round(font_size × line_height), halves away from zero, kept within 1..4096.
float row_height_for(float font_size, float line_height);
// Width of the gutter of the definitions editor (0 for the Interactions input).
float gutter_width(std::uint64_t line_count, float char_width, bool show_line_numbers, bool repl);
ViewMetrics view_metrics(Rect rect, float font_size, float char_width, float row_height, bool show_line_numbers,
                         bool repl, std::uint64_t line_count);
// Widest content in columns: the widest line and the lines with notes.
double widest_columns(const Editor& e, float font_size);
// Float to a count: NaN and negatives give 0, values past `hi` give `hi`.
std::uint64_t to_count(double v, std::uint64_t hi);

// ---------------------------------------------------------------------------
// [SECTION] Line layout jobs
// ---------------------------------------------------------------------------

struct TextRun {
    std::string text;  // UTF-8; tabs already turned into spaces
    std::uint64_t chars = 0;
    Color color;
    bool italic = false;
    float extra_spacing = 0;  // added after the run's last char (image slots)
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct LineJob {
    std::vector<TextRun> runs;
    friend bool operator==(const LineJob&, const LineJob&) = default;
};

// One char as UTF-8 (U+FFFD for a value that is no scalar value).
std::string utf8_of(char32_t c);
// The style of a token: its class's syntax style, rainbow or not, the
// error colour for a mismatched bracket.
SyntaxStyle token_style(const editor::Token& t, const Theme& theme, bool rainbow_brackets);
// The coloured text of one line, or of its columns from..to.
LineJob line_layout_job(const Editor& e, std::uint64_t line, const EditorParams& params,
                        editor::TokenView tokens, std::uint64_t from = 0,
                        std::uint64_t to = ~std::uint64_t{0});
// Appends the chars a..b of the buffer in one colour (faded: alpha 120).
void append_run(LineJob& job, const Editor& e, std::uint64_t a, std::uint64_t b, SyntaxStyle style, bool faded);

// ---------------------------------------------------------------------------
// [SECTION] Carets
// ---------------------------------------------------------------------------

struct BlinkState {
    bool visible = true;
    std::optional<double> repaint_after;  // seconds from now
    friend bool operator==(const BlinkState&, const BlinkState&) = default;
};
// The blink phase at `now` for a caret last moved at `caret_time`.
BlinkState caret_blink(bool blink, double now, double caret_time);

struct CaretStep {
    Vec2 pos;
    bool moving = false;  // another frame is needed
};
// The smooth caret's next position toward `target`.
CaretStep smooth_caret_step(std::optional<Vec2> current, Vec2 target);

}  // namespace vandrel::editor_view
