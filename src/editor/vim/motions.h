// Vim motions and text objects: what the parse of pending keys as one yields
// (`vim_parse_motion`, editor/vim/commands.h), and what each computes. Words
// follow Racket's lexical rules (`is_delimiter`), bracket pairs come from the
// buffer's tokens only.
//
// [SECTION] Kinds and parse results
// [SECTION] Line helpers
// [SECTION] Motions
// [SECTION] Text objects
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "editor/vim/state.h"

namespace vandrel::editor {

// ---------------------------------------------------------------------------
// [SECTION] Kinds and parse results
// ---------------------------------------------------------------------------

enum class MotionKind : std::uint8_t {
    Exclusive = 0,  // the end char is not included
    Inclusive = 1,
    Linewise = 2,   // whole lines
};

struct MotionTarget {
    std::uint64_t pos = 0;
    MotionKind kind = MotionKind::Exclusive;
    friend bool operator==(const MotionTarget&, const MotionTarget&) = default;
};

// A parsed motion: `f` with `x` is {'f', 'x'}; `gg` is {'g', 'g'}.
struct VimMotion {
    char32_t key = 0;
    std::optional<char32_t> arg;
    friend bool operator==(const VimMotion&, const VimMotion&) = default;
};

struct VimTextObject {
    char32_t object = 0;  // w W p b B ( ) [ ] { } < > " ' `
    bool inner = false;
    friend bool operator==(const VimTextObject&, const VimTextObject&) = default;
};

struct MotionParse {
    enum class Status : std::uint8_t { Complete, Incomplete, Invalid };
    Status status = Status::Invalid;
    std::optional<VimMotion> motion;          // when complete: a motion
    std::optional<VimTextObject> text_object; // or a text object
};

// ---------------------------------------------------------------------------
// [SECTION] Line helpers
// ---------------------------------------------------------------------------

// The line start plus its leading spaces and tabs (at most the line length).
std::uint64_t vim_first_nonblank(const Buffer& buffer, std::uint64_t line);
// A line of white space only (or empty).
bool vim_line_is_blank(const Buffer& buffer, std::uint64_t line);
// The index of the last line as vim counts lines: a final line break ends
// the last line, so the empty row after it is no line of its own (the
// editor outside vim still shows and counts that row).
std::uint64_t vim_last_line(const Buffer& buffer);
// The end of that last line: the final line break's position, or the text
// end when the text ends without one.
std::uint64_t vim_text_end(const Buffer& buffer);

// ---------------------------------------------------------------------------
// [SECTION] Motions
// ---------------------------------------------------------------------------

// The target of a motion from `start`; none when it has no target.
std::optional<MotionTarget> vim_search(VimState& state, Buffer& buffer, const VimContext& ctx, std::uint64_t start,
                                       char32_t key, std::optional<char32_t> arg, std::optional<std::uint64_t> count,
                                       bool operator_pending, VimEffects& effects);

// Position on `line` at the kept column (which the first vertical motion
// stores); an operator may stand on the line break.
std::uint64_t vim_vertical_target(std::uint64_t line, bool operator_pending, VimState& state, const Buffer& buffer,
                                  std::uint64_t start);

// `f` `F` `t` `T` on one line: the column found, or none. `start` is a column.
std::optional<std::uint64_t> vim_find_char(std::u32string_view line, std::uint64_t start, char32_t motion,
                                           char32_t target, std::uint64_t count, bool repeating);

// The partner of the first bracket token at or after `pos` on its line.
std::optional<std::uint64_t> vim_match_bracket(Buffer& buffer, std::uint64_t pos);

// ---------------------------------------------------------------------------
// [SECTION] Text objects
// ---------------------------------------------------------------------------

struct TextObjectRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive
    bool linewise = false;
    // Where a visual selection's head goes when not on the range's last char
    // (words: a range that ends before a line's start).
    std::optional<std::uint64_t> head;
    friend bool operator==(const TextObjectRange&, const TextObjectRange&) = default;
};

// `count` words (with `iw` the white space between counts as words too),
// paragraphs or enclosing bracket pairs; none when the text has fewer.
std::optional<TextObjectRange> vim_text_object(Buffer& buffer, std::uint64_t caret, bool inner, char32_t object,
                                               std::uint64_t count);

// A visual selection that already runs forward from its anchor and takes
// `iw` `aw` again: the head moves over `count` more words; none when the
// text has fewer.
std::optional<std::uint64_t> vim_extend_words(Buffer& buffer, std::uint64_t head, bool inner, bool big,
                                              std::uint64_t count);

}  // namespace vandrel::editor
