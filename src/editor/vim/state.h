// The vim engine's state and its entry point: the modes, the per-editor
// `VimState`, the register store, what the editor hands in with every key
// (`VimContext`) and what vim asks back (`VimEffect`).
//
// [SECTION] Keys
// [SECTION] Modes, registers and effects
// [SECTION] State
// [SECTION] Entry points
// [SECTION] Registers and labels
//
// The engine draws nothing: `vim_key` changes a `Buffer` and the state and
// returns effects, which the editor carries out. Positions are chars.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "editor/buffer.h"

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Keys
// ---------------------------------------------------------------------------
// Every key is one char; control keys are ASCII control codes.

inline constexpr char32_t kVimBackspace = 8;
inline constexpr char32_t kVimTab = 9;
inline constexpr char32_t kVimEnter = 13;
inline constexpr char32_t kVimEscape = 27;
// Control plus a letter: the letter's code with only its low five bits.
constexpr char32_t vim_ctrl(char32_t letter) { return letter & 0x1F; }

// All replays started by one typed key together feed at most this many keys.
inline constexpr std::uint64_t kVimReplayKeyBudget = 1'000'000;
// Replays nest at most this deep (a macro that plays itself).
inline constexpr std::uint32_t kVimMaxReplayDepth = 20;
// `p` and `P` insert nothing when the repeated text would be longer (bytes).
inline constexpr std::uint64_t kVimMaxPutBytes = 16ull << 20;

// ---------------------------------------------------------------------------
// [SECTION] Modes, registers and effects
// ---------------------------------------------------------------------------

enum class VimMode : std::uint8_t {
    Normal = 0,
    Insert = 1,
    Replace = 2,
    Visual = 3,      // characterwise
    VisualLine = 4,
};

constexpr bool vim_is_visual(VimMode m) { return m == VimMode::Visual || m == VimMode::VisualLine; }

struct RegisterValue {
    std::string text;
    bool linewise = false;  // whole lines, ending with a line break
    friend bool operator==(const RegisterValue&, const RegisterValue&) = default;
};

// Where a vim scroll command puts the caret line, or a scroll by lines.
enum class VimScroll : std::uint8_t {
    Center = 0,  // zz, z.
    Top = 1,     // zt, z<CR>
    Bottom = 2,  // zb, z-
    Lines = 3,   // the page keys: by `amount` lines
};

// The size of the visual selection a change was made on; `.` repeats the
// change over a selection of the same size from the caret.
struct VimVisualExtent {
    VimMode mode = VimMode::Visual;  // Visual or VisualLine
    std::uint64_t lines = 1;
    // Visual on one line: how many chars; over several lines: the column of
    // the last char on the last line. A char holds its combining marks.
    std::uint64_t columns = 1;
    friend bool operator==(const VimVisualExtent&, const VimVisualExtent&) = default;
};

// What vim asks the editor (and through it the application) to do.
struct VimEffect {
    enum class Kind : std::uint8_t {
        Save,
        Close,               // force
        SetClipboard,        // text
        Scroll,              // scroll, amount
        RunCommand,          // command
        GoToDefinition,
        OpenDocumentation,
        RenameSymbol,
    };
    Kind kind = Kind::Save;
    bool force = false;            // Close: even with unsaved changes
    std::string text;              // SetClipboard: the text
    std::string command;           // RunCommand: the command name
    VimScroll scroll_to = VimScroll::Center;  // Scroll: where the caret line goes
    std::int64_t amount = 0;                  // VimScroll::Lines: lines, positive moves down the text

    static VimEffect save() { return {}; }
    static VimEffect close(bool force) { VimEffect e; e.kind = Kind::Close; e.force = force; return e; }
    static VimEffect set_clipboard(std::string text) {
        VimEffect e; e.kind = Kind::SetClipboard; e.text = std::move(text); return e;
    }
    static VimEffect scroll(VimScroll to, std::int64_t amount) {
        VimEffect e; e.kind = Kind::Scroll; e.scroll_to = to; e.amount = amount; return e;
    }
    static VimEffect run_command(std::string name) {
        VimEffect e; e.kind = Kind::RunCommand; e.command = std::move(name); return e;
    }
    static VimEffect of(Kind kind) { VimEffect e; e.kind = kind; return e; }
    friend bool operator==(const VimEffect&, const VimEffect&) = default;
};

using VimEffects = std::vector<VimEffect>;

// What the editor hands in with every key.
struct VimContext {
    // Reads the system clipboard as text; nothing when it cannot be read.
    std::function<std::optional<std::string>()> read_clipboard;
    std::uint64_t first_visible_line = 0;  // rows shown in the editor's view
    std::uint64_t last_visible_line = 0;
    bool auto_close_brackets = true;  // the setting, used when vim types text
};

// ---------------------------------------------------------------------------
// [SECTION] State
// ---------------------------------------------------------------------------

// An insert typed with a count (`3ix`, `5A!`, `3oZ`, `2R`): what the insert
// has typed so far, typed `times` more times when Escape ends it; `o` and `O`
// open a line below for each copy.
struct VimInsertRepeat {
    std::uint64_t times = 0;
    bool open_lines = false;
    std::u32string keys;
};

struct VimState {
    VimMode mode = VimMode::Normal;
    std::u32string pending_keys;                // keys of a normal or visual command typed so far
    std::optional<std::u32string> command_line; // text of the open command line
    char32_t prompt = U':';                     // ':' ex command, '/' forward and '?' backward search
    std::optional<std::size_t> ex_completion_index;  // highlighted row of the ex completion list
    std::optional<std::string> message;         // one line for the status bar; "E..." is an error
    std::map<char32_t, RegisterValue> registers;
    std::map<char32_t, std::uint64_t> marks;    // never moved by edits: clamp at every use
    std::u32string last_change;                 // keys replayed by `.`
    std::optional<VimVisualExtent> last_change_visual;  // when last_change was typed in a visual mode
    std::optional<std::u32string> change_record;  // a change still being typed in insert mode
    std::optional<VimVisualExtent> change_record_visual;
    char32_t macro_register = U'q';
    std::optional<std::u32string> macro_record;   // present only while recording
    std::optional<char32_t> last_macro;           // register of the last macro played (`@@`)
    std::uint32_t replay_depth = 0;             // 0: the keys come from the user
    std::uint64_t visual_anchor = 0;            // where the visual selection started
    std::uint64_t visual_head = 0;              // the visual cursor; the selection includes it
    std::optional<std::tuple<std::uint64_t, std::uint64_t, VimMode>> last_visual;  // for `gv`
    std::optional<std::pair<char32_t, char32_t>> last_find;  // (motion char, target char) for `;` `,`
    std::optional<std::u32string> last_search;
    bool last_search_forward = true;
    // The keys before a '/' or '?' that opened the search line as a motion
    // ("d", "2", "\"ay" ...; empty in a visual mode): Enter runs them with
    // the pattern found.
    std::optional<std::u32string> search_command;
    std::optional<std::uint64_t> sticky_column;  // kept across vertical motions
    std::optional<std::pair<std::uint64_t, std::uint64_t>> yank_flash;  // taken by the editor each frame
    bool insert_group_open = false;  // an undo group stays open until insert mode ends
    std::optional<VimInsertRepeat> insert_repeat;  // dropped when the caret is moved in the insert
    // The caret moved in the insert (an arrow key, a click) or a Ctrl-O
    // command ran: the next key typed there starts a new change, an insert at the caret.
    bool insert_record_restarts = false;
    bool one_command = false;        // Ctrl-O: one normal command, then back to insert
    bool ctrl_r_pending = false;     // Ctrl-R typed in insert mode: the next key names a register
    bool literal_pending = false;    // Ctrl-V in insert mode: the next key goes in as it is
    // Replace mode: what each char typed since `R` took the place of, in
    // order (none for a char added past a line's end or a line break), so
    // Backspace puts it back. Kept while the caret stays at `replace_caret`,
    // where the last Replace-mode key left it.
    std::vector<std::optional<std::string>> replaced;
    std::uint64_t replace_caret = 0;
    // Keys replayed (`.`, `@`) since the last key typed by the user; the
    // replays stop at kVimReplayKeyBudget.
    std::uint64_t replayed_keys = 0;
    // A command failed (a motion with nowhere to go, a search without a
    // match, a join on the last line ...): as in vim, the replays the typed
    // key started stop there.
    bool command_failed = false;
    // The text this typed key (with the replays it started) has handed to the
    // clipboard: the editor writes it only after the key, and a put later in
    // the same replay reads it as the clipboard.
    std::optional<std::string> clipboard_sent;
};

// ---------------------------------------------------------------------------
// [SECTION] Entry points
// ---------------------------------------------------------------------------

// Processes one key: the buffer and the state change, and the effects for the
// editor come back in order.
VimEffects vim_key(VimState& state, Buffer& buffer, const VimContext& ctx, char32_t key);

// Feeds `keys` to `vim_key` `times` times (dot repeat, macros); nothing past
// the replay depth limit or the shared key budget.
void vim_replay_keys(VimState& state, Buffer& buffer, const VimContext& ctx, std::u32string_view keys,
                     std::uint64_t times, VimEffects& effects);

// Types `key` in Replace mode: a char takes the place of the one under the
// caret, Enter breaks the line, Backspace puts back what the char before the
// caret replaced (or only moves left over a char that was there before).
void vim_replace_key(VimState& state, Buffer& buffer, char32_t key, bool auto_close_brackets);

// Records text the editor pasted in insert mode into the change and the
// macro being recorded, each char after a Ctrl-V, so a replay inserts it as
// it was pasted (no closing brackets added, no reindent, no new clipboard read).
void vim_record_text(VimState& state, std::string_view text);

// Records a key the editor handled itself in insert mode (typed chars, Tab,
// Backspace) into the change and the macro being recorded.
void vim_record_key(VimState& state, char32_t key);

// The editor moved the caret in insert mode (an arrow key, a click): as in
// vim, the insert's count is dropped, and what is typed from here on is a
// change of its own, an insert at the caret, for `.`.
void vim_insert_moved(VimState& state);

// Leaves a visual mode: remembers it for `gv`, back to Normal with one caret
// on the visual cursor.
void vim_leave_visual(VimState& state, Buffer& buffer);

// Where the Normal-mode caret may stand for `pos`: not on the row after a
// final line break, not on the break of a line that has chars, never on a
// combining mark (it belongs to the char before it).
std::uint64_t vim_normal_caret(const Buffer& buffer, std::uint64_t pos);
// Where an end of a visual selection may stand: as the caret, but on a line
// break too (not the final one).
std::uint64_t vim_visual_pos(const Buffer& buffer, std::uint64_t pos);

// ---------------------------------------------------------------------------
// [SECTION] Registers and labels
// ---------------------------------------------------------------------------

// Stores deleted, changed or yanked text by the register rules; `register_name`
// is the one named with `"`, if any.
void vim_write_register(VimState& state, std::optional<char32_t> register_name, std::string text, bool linewise,
                        bool yank, VimEffects& effects);

// A register's value; names other than digits and letters read the clipboard.
std::optional<RegisterValue> vim_get_register(const VimState& state, std::optional<char32_t> name,
                                              const VimContext& ctx);

// "<BS>", "<Tab>", "<CR>", "<Esc>", "␣", "^W" for Ctrl-W, else the char.
std::string vim_key_label(char32_t key);

// "^R" while a Ctrl-R register name is awaited, else the pending keys' labels.
std::string vim_pending_keys_text(const VimState& state);

// Keys in the notation of tests and recordings: "<Esc>", "<CR>", "<BS>",
// "<Tab>", "<Space>", "<lt>", "<C-x>"; other chars stand for themselves.
std::u32string vim_parse_key_notation(std::string_view notation);

// The colour roles of the status-bar label; the editor maps them to its theme.
enum class VimLabelColor : std::uint8_t { Focused, Created, Error, Keyword, Text, Muted };

struct VimLabelSegment {
    std::string text;
    VimLabelColor color = VimLabelColor::Text;
    friend bool operator==(const VimLabelSegment&, const VimLabelSegment&) = default;
};

// The mode text followed by the recording, pending-keys and message segments
// that apply.
std::vector<VimLabelSegment> vim_label_segments(const VimState& state);

}  // namespace vandrel::editor
