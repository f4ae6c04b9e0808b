// The text buffer behind every code editor: the rope, multiple selections,
// edit application, and the undo and redo history.
//
// [SECTION] Selections
// [SECTION] Edits and history records
// [SECTION] Clipboard text
// [SECTION] Source query results
// [SECTION] Buffer
//
// All positions are character indices (Unicode scalar values); texts passed
// in and out are UTF-8. Indexes from callers are clamped, never trusted. The
// queries take and give typed units (platform/text_units.h): a line index
// where a char position belongs is a compile error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "editor/char_buffer.h"
#include "editor/images.h"
#include "editor/tokens.h"
#include "platform/rope.h"

namespace vandrel::editor {

// The text units, under the names the editor's callers use.
using vandrel::CharCount;
using vandrel::CharPos;
using vandrel::LineIndex;

struct OutlineItem;  // an entry of the outline
enum class Motion : std::uint8_t;  // a caret motion (editor/sexp.h)

// ---------------------------------------------------------------------------
// [SECTION] Selections
// ---------------------------------------------------------------------------

struct Selection {
    CharPos anchor;  // the end that stays when the selection is extended
    CharPos head;    // the moving end; the caret is drawn here

    // An empty selection: a caret at pos.
    static constexpr Selection caret_at(CharPos pos) { return Selection{pos, pos}; }
    constexpr CharPos start() const { return anchor < head ? anchor : head; }
    constexpr CharPos end() const { return anchor < head ? head : anchor; }
    constexpr CharCount length() const { return end() - start(); }
    constexpr bool empty() const { return anchor == head; }
    constexpr bool backward() const { return head < anchor; }
    bool operator==(const Selection&) const = default;
};

struct SelectionSet {
    std::vector<Selection> selections;
    std::size_t primary = 0;  // index into selections

    static SelectionSet single(CharPos anchor, CharPos head);
    // Sorts by (start, end), merges overlapping selections and carets that
    // touch a selection's start, and re-indexes primary.
    void normalize();
    bool operator==(const SelectionSet&) const = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Edits and history records
// ---------------------------------------------------------------------------

// Whether an edit may extend the newest undo entry.
enum class EditKind : std::uint8_t {
    Typing = 0,
    Deleting = 1,
    NeverMerged = 2,
};

// One requested replacement of start..end by text.
struct Edit {
    std::string text;
    CharPos start;
    CharPos end;
    bool operator==(const Edit&) const = default;
};

// One applied replacement. Within an entry, positions are valid in the text
// left by the changes before it.
struct Change {
    std::string removed;
    std::string inserted;
    CharPos start;
    CharPos end;  // start + characters of removed
    bool operator==(const Change&) const = default;
};

// The footprint of one applied change, in the text just before it.
struct EditSpan {
    CharPos start;
    CharPos old_end;
    CharCount new_len;
    bool operator==(const EditSpan&) const = default;
};

// Edits (positions in `from`, ascending, apart) that turn `from` into `to`
// line by line: lines alike in both stay untouched, so what is anchored on
// them (selections, breakpoints, marks) stays with them (editor/buffer_diff.cpp).
std::vector<Edit> line_changes(std::string_view from, std::string_view to);

// Where each line of `from` (its last one after a final line feed included)
// stands in `to`, as line_changes carries it: the line it is alike to, or
// the line that replaced it line for line; none for a line taken away or
// replaced among a different number of lines.
std::vector<std::optional<std::uint64_t>> line_map(std::string_view from, std::string_view to);

using UndoClock = std::chrono::steady_clock;

struct UndoEntry {
    std::vector<Change> changes;  // application order
    SelectionSet before;          // before the first edit of the step
    SelectionSet after;           // after the latest edit of the step
    UndoClock::time_point time;   // when the latest edit was applied
    EditKind kind = EditKind::NeverMerged;  // kind of the first edit
    std::uint64_t tag = 0;  // 0, or the mark `tag_last_step` gave the step
    std::uint64_t state = 0;  // the `text_state` the step leaves, renewed when an edit joins it
};

// A tagged step undone or redone, for the buffer's owner to follow.
struct TaggedStepMove {
    std::uint64_t tag = 0;
    bool undone = false;  // false: redone
    bool operator==(const TaggedStepMove&) const = default;
};

// Consecutive edits of one kind merge while they are closer than this.
inline constexpr auto kUndoMergeWindow = std::chrono::milliseconds(1200);
inline constexpr std::size_t kMaxUndoEntries = 10'000;

// ---------------------------------------------------------------------------
// [SECTION] Clipboard text
// ---------------------------------------------------------------------------

// What a copy or cut hands to the clipboard.
struct ClipboardText {
    std::string text;
    bool line_wise = false;  // copied from carets: whole lines, each with its break
    bool operator==(const ClipboardText&) const = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Source query results
// ---------------------------------------------------------------------------

// A `Symbol` token found at a position.
struct SymbolAt {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string text;
    bool operator==(const SymbolAt&) const = default;
};

// The head symbol of the call whose arguments a position is in.
struct CallHeadAt {
    std::string text;
    std::uint64_t start = 0;
    bool operator==(const CallHeadAt&) const = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Buffer
// ---------------------------------------------------------------------------

struct Buffer {
    static constexpr std::uint64_t kNeverLexed = ~std::uint64_t{0};

    std::vector<Selection> selections{Selection{}};  // never empty
    std::size_t primary = 0;
    std::deque<UndoEntry> undo_stack;  // newest last
    std::deque<UndoEntry> redo_stack;  // newest last
    // Tagged steps undone or redone since the owner last took them, in order.
    std::vector<TaggedStepMove> tagged_moves;
    std::uint64_t last_tag = 0;
    std::uint64_t last_state = 0;  // the latest `UndoEntry::state` given
    std::vector<EditSpan> pending_spans;  // applied since the last token refresh
    Rope content;
    std::uint64_t version = 0;
    std::uint64_t saved_version = 0;  // set through mark_saved
    // Where the last save or load left the undo history: undoing or redoing
    // back to it makes the text the saved one again. An edit made after
    // undoing past it (or merged into its step) makes it unreachable.
    struct SavePoint {
        std::size_t depth = 0;  // undo steps at the save
        bool reachable = true;
    } save_point;
    std::size_t group_depth = 0;
    bool break_merge = false;
    bool group_has_entry = false;
    CharBuffer chars;  // copy of the text, one element per char, kept by the token refresh
    std::vector<SelectionSet> expand_history;
    std::vector<EditSpan> edit_log;  // spans handed on by the token refresh
    // Set by the token refresh; readers may keep the list of an older version.
    std::shared_ptr<const TokenList> tokens;
    ImageMap images;
    std::uint64_t lexed_version = kNeverLexed;
    std::optional<std::pair<std::uint64_t, std::shared_ptr<const std::vector<OutlineItem>>>> outline_cache;
    // The last answer of `outline_item_before`: version, position, item.
    struct OutlineBefore {
        std::uint64_t version = 0;
        std::uint64_t pos = 0;
        std::shared_ptr<const OutlineItem> item;
    };
    std::optional<OutlineBefore> outline_before_cache;
    // The monotonic clock of the undo history; tests put a fake one here.
    std::function<UndoClock::time_point()> clock;

    // -- construction and whole-text queries
    static Buffer from_text(std::string_view utf8);
    CharCount len_chars() const { return content.len_chars(); }
    // The position after the last character.
    CharPos end_pos() const { return content.end_pos(); }
    std::uint64_t len_lines() const { return content.len_lines(); }
    std::string text() const { return content.to_utf8(); }
    std::string text_before(CharPos pos) const;
    std::string slice(CharPos start, CharPos end) const;
    std::optional<char32_t> char_at(CharPos pos) const;
    // The end of the char at `pos` with the combining marks that follow it (a
    // line break takes none): what a reader counts as one char.
    CharPos char_with_marks_end(CharPos pos) const;
    // The start of that char for a position on one of its marks (`pos`
    // itself otherwise), never before `floor`.
    CharPos char_with_marks_start(CharPos pos, CharPos floor) const;
    // `pos`, or the end of the whole character (editor/graphemes.h: a letter
    // with its marks, an emoji sequence, a flag) that `pos` lies inside.
    CharPos char_with_marks_ceil(CharPos pos) const;
    CharPos caret() const;

    // -- line queries
    CharPos line_to_char(LineIndex line) const;
    LineIndex char_to_line(CharPos pos) const;
    // Subtracts the line start from pos itself, not from the clamped position.
    CharCount column_of(CharPos pos) const;
    CharPos line_end(LineIndex line) const;
    CharCount line_len(LineIndex line) const;
    std::string line_text(LineIndex line) const;
    CharCount leading_whitespace(LineIndex line) const;

    // -- selections
    // The primary selection (index clamped into the list).
    const Selection& primary_selection() const;
    SelectionSet selection_set() const { return {selections, primary}; }
    void set_selections(const SelectionSet& set);
    void set_primary_selection(CharPos anchor, CharPos head);
    void collapse_selections();
    void collapse_to_selection_start();
    void select_all();
    void add_caret_vertical(bool down);

    // -- edits and history
    void apply_edits(std::vector<Edit> edits, std::optional<SelectionSet> after, EditKind kind);
    bool undo();
    // Names the text the undo history stands at: undo and redo back to a
    // step give its name again, and any other edit a new one. 0 before the
    // first step.
    std::uint64_t text_state() const { return undo_stack.empty() ? 0 : undo_stack.back().state; }
    bool redo();
    void set_text(std::string_view utf8);
    // Each range is (anchor = start, head = end).
    void replace_ranges(std::span<const Selection> ranges, std::string_view text);
    void insert_at_selections(std::string_view text, EditKind kind);
    void begin_undo_group();
    void end_undo_group();
    // An undo step that changes no text, for a change its owner makes beside
    // the text (tagged, `tag_last_step`): undo and redo pass it as one step.
    void add_empty_step();
    // Marks the newest undo step, so that its owner learns when it is undone
    // or redone (`tagged_moves`); gives the mark, 0 without a step.
    std::uint64_t tag_last_step();
    // The text of `saved` (the current version, or an older one a save took
    // away to write) is what the file holds now.
    void mark_saved(std::uint64_t saved);
    void mark_saved() { mark_saved(version); }

    // -- tokens (editor/lexer.h); every token query calls this first
    // Brings `chars` and `tokens` to `version`: re-lexes around up to 16
    // queued spans, lexes the whole text otherwise, and moves the spans to
    // `edit_log`. Cheap when nothing changed.
    void refresh_tokens();

    // -- caret motions and structural selection (editor/buffer_sexp.cpp, over editor/sexp.h)
    CharPos motion_target(CharPos pos, Motion motion);
    // Moves every selection (extend: only its head); starts a new undo step.
    void move_carets(Motion motion, bool extend);
    // Grows every selection one structural step, remembering the old ones.
    void expand_selection();
    // Restores the selections saved by the latest expand.
    void shrink_selection();

    // -- indentation (editor/buffer_indent.cpp, by the rules of editor/indent.h)
    // Re-indents the given lines; opens its own undo group unless `in_group`.
    void reindent_lines(std::vector<std::uint64_t> lines, bool in_group);
    // Re-indents every line a selection touches, then moves carets out of the indentation.
    void reindent_selection();
    void reindent_all();

    // -- editing commands (editor/buffer_commands.cpp)
    // Replaces every selection by a line break; with `reindent` the new lines
    // are indented too, all in one undo step.
    void insert_newline(bool reindent);
    // Opens an indented empty line below (or above) the primary caret's line.
    void open_line(bool above);
    // Backspace: a selection goes; a caret deletes back to the motion's target
    // (one char, or both chars of an empty pair; SmartLineStart: to the line
    // start, or the line break when already there).
    void delete_backward(Motion motion);
    // Forward delete: a selection goes; a caret deletes up to the motion's
    // target, nothing when that lies before it.
    void delete_to_motion(Motion motion);
    // Deletes the char under the primary caret with its combining marks,
    // never a line break.
    void delete_char_under_caret();
    // Deletes from every caret to the end of the s-expression after it.
    void kill_sexp_forward();
    // Swaps the s-expressions before and after the primary caret.
    bool transpose_sexps();
    // The lines the selections cover, sorted and distinct; a selection that
    // ends at a line start does not cover that line.
    std::vector<std::uint64_t> selected_line_blocks() const;
    // Moves the block from the first to the last selected line past its neighbour.
    void move_lines(bool down);
    // Copies that block below itself; with `down` the selections go with the copy.
    void duplicate_lines(bool down);
    // Deletes the selected lines with their line breaks.
    void delete_lines();

    // -- clipboard (editor/buffer_clipboard.cpp); the system clipboard is the caller's
    ClipboardText copy() const;
    ClipboardText cut();
    // Pastes one line per selection when the lines match the selections in
    // number (more than one), else the whole text at every selection.
    void paste(std::string_view utf8);

    // -- source queries (editor/buffer_source_queries.cpp); positions past the text are clamped
    // Strictly inside a comment, string or char literal, or at the end of a line comment.
    bool in_string_or_comment(CharPos pos);
    // The identifier-like token at or just before pos, else the run of word
    // chars around it; the range is (anchor = start, head = end).
    std::optional<Selection> word_at(CharPos pos);
    std::optional<SymbolAt> symbol_at(CharPos pos);
    std::optional<CallHeadAt> enclosing_call_head(CharPos pos);

    // -- comment toggles (editor/buffer_comments.cpp); each is one undo step of its own
    void toggle_line_comment();
    void toggle_block_comment();
    void toggle_datum_comment();

    // -- occurrences (editor/buffer_occurrences.cpp); they change only the selections
    // Selects every occurrence of the primary selection (or of the word at the caret).
    void select_all_occurrences();
    // Selects the word at a bare caret, else adds the next unselected
    // occurrence, wrapping to the top, as the new primary selection.
    void select_next_occurrence();

    // -- outline (editor/buffer_outline.cpp, items as editor/outline.h has them)
    // The definitions and tests of the text, cached per version.
    std::shared_ptr<const std::vector<OutlineItem>> outline();
    // Appends the item of the form opened by token `opener` and, for a
    // submodule, the items of its body forms.
    void collect_outline(std::size_t opener, std::vector<OutlineItem>& out, std::uint32_t depth,
                         bool with_body = true);
    // The last top-level outline item that starts at or before `pos` (what
    // the status bar shows the caret is in), null when none. Looks only at
    // the top-level forms before `pos`, nearest first, never the whole text
    // (unless the outline of this version is built already); kept for the
    // last version and position asked.
    std::shared_ptr<const OutlineItem> outline_item_before(std::uint64_t pos);

    // -- typing (editor/buffer_typing.cpp)
    // Types text at every selection. A single typed closer steps over the one
    // the list needs; with `auto_close` a single opener or double quote is
    // also paired, wraps a selection or steps over a closing quote. Inside
    // strings and comments openers and closers are plain text.
    void type_text(std::string_view utf8, bool auto_close);

private:
    UndoClock::time_point now() const { return clock ? clock() : UndoClock::now(); }
    std::uint64_t motion_target_at(std::uint64_t pos, Motion motion);
    void store_selections(SelectionSet set);
    // Appends a step, the oldest going past the history's limit.
    void push_undo_entry(UndoEntry entry);
};

}  // namespace vandrel::editor
