// Text layout: a job (a text plus formatted sections) becomes a galley of
// positioned glyphs, which answers position and hit-test queries and is
// painted onto an ImGui draw list.
//
// [SECTION] Formats and jobs
// [SECTION] Galleys (the laid-out result)
// [SECTION] Layout and painting
// [SECTION] Texts in one format
//
// Text is counted in characters (Unicode scalar values) everywhere here:
// section ranges, glyph indexes and the answers of the queries. Every
// character of the job gets exactly one glyph, in order, so glyph i is
// character i (up to where the rows were cut by `max_rows`).
//
// Characters the font atlas cannot draw — anything above U+FFFF (ImGui's
// characters are 16-bit), CJK and other scripts that were not baked, control
// characters — are laid out as one replacement box each. An image slot is a
// space widened by letter spacing; the caller draws the image into
// `Galley::char_rect` of that character.
//
// Cost: `layout` is one pass over the characters with O(1) glyph lookups; a
// galley that is laid out again reuses its buffers, so the editor can keep
// one galley per visible line and lay it out every frame without allocating.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/fonts.h"
#include "platform/text_units.h"
#include "settings/theme.h"

namespace vandrel::gui {

// ---------------------------------------------------------------------------
// [SECTION] Formats and jobs
// ---------------------------------------------------------------------------

struct FontId {
    std::string family{kProportional};  // a font family of gui/fonts.h
    float size = 14;                    // points
    friend bool operator==(const FontId&, const FontId&) = default;
};

// Where a glyph's box sits in a row that is taller than the box.
enum class VAlign : std::uint8_t { Top = 0, Center = 1, Bottom = 2 };

struct TextFormat {
    FontId font;
    std::optional<Color> color;         // none: the painter's fallback colour
    Color background{};                 // transparent: none
    bool italic = false;                // drawn as an oblique (sheared) variant of the font
    float letter_spacing = 0;           // extra advance after every character, points
    std::optional<float> line_height;   // height of the box of each glyph; none: the font size
    VAlign valign = VAlign::Bottom;
    Color underline{};                  // transparent: none; 1-point lines
    Color strikethrough{};
    friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

// Characters start..end of the job's text in one format.
struct LayoutSection {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    TextFormat format;
    friend bool operator==(const LayoutSection&, const LayoutSection&) = default;
};

struct TextWrapping {
    float max_width = std::numeric_limits<float>::infinity();  // points; rows wrap past it
    std::uint32_t max_rows = std::numeric_limits<std::uint32_t>::max();  // the rest is cut
    bool break_anywhere = false;       // wrap at any character, not only after blanks
    char32_t overflow_character = U'…';  // ends the last row when text was cut; 0: none
    friend bool operator==(const TextWrapping&, const TextWrapping&) = default;
};

// Sections are kept in text order, each starting where the previous one
// ended; `append` maintains this. (A hand-built job with gaps still lays out
// every character: a gap takes the format of the section after it, and text
// past the last section the last section's format.)
struct LayoutJob {
    std::u32string text;
    std::vector<LayoutSection> sections;
    TextWrapping wrap;
    bool break_on_newline = true;  // "\n" ends a row; off: it is laid out as a blank
    std::uint32_t tab_size = 4;    // a tab advances this many blanks of its font

    // Appends the characters in one format (a new section, even when empty,
    // so that an empty job can still carry a format and a row height).
    void append(std::u32string_view chars, const TextFormat& format);
    // The same from UTF-8; invalid bytes become U+FFFD.
    void append(std::string_view utf8, const TextFormat& format);
    // Empties the text and the sections, keeping their buffers and the settings.
    void clear();
    friend bool operator==(const LayoutJob&, const LayoutJob&) = default;
};

// ---------------------------------------------------------------------------
// [SECTION] Galleys
// ---------------------------------------------------------------------------

enum class GlyphKind : std::uint8_t {
    Normal = 0,     // a glyph of the atlas (blanks included)
    Box = 1,        // a character the atlas cannot draw: the replacement box
    Invisible = 2,  // tab, carriage return: advance only
    LineBreak = 3,  // "\n" ending its row, zero width
};

struct Glyph {
    float x = 0;              // left edge, from the galley's left
    float advance = 0;        // pen advance, letter spacing included
    char32_t ch = 0;
    std::uint32_t row = 0;
    std::uint32_t section = 0;  // index of its style in `Galley::styles`
    GlyphKind kind = GlyphKind::Normal;
};

struct Row {
    std::uint32_t begin = 0, end = 0;  // its glyphs (= characters), a line break included
    float top = 0;                     // from the galley's top
    float height = 0;
    float width = 0;                   // right edge of its last glyph
    bool ends_with_newline = false;
};

// A section's format as painting needs it, resolved against the fonts of
// this frame.
struct GlyphStyle {
    const ImFont* font = nullptr;  // null when no font could be found: boxes only
    float size = 14;               // points
    float box_height = 14;         // the line height of the section
    std::optional<Color> color;
    Color background{}, underline{}, strikethrough{};
    bool italic = false;
    VAlign valign = VAlign::Bottom;
    float scale = 1;           // points per font pixel: size / the font's own size
    float ascent = 11;         // baseline below the top of the font's line, points
    float space_advance = 0;   // advance of a blank, points
    float letter_spacing = 0;  // the section's, made finite
};

struct TextRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const TextRect&, const TextRect&) = default;
};

struct CharPosition {
    std::uint32_t row = 0;
    float x = 0;  // the boundary before the character
    friend bool operator==(const CharPosition&, const CharPosition&) = default;
};

struct Galley {
    std::vector<Glyph> glyphs;       // one per character (fewer when rows were cut)
    std::vector<Row> rows;           // at least one, even for an empty text
    std::vector<GlyphStyle> styles;  // one per section (one default when the job had none)
    std::optional<Glyph> overflow;   // the overflow character after the last row
    CharCount char_count;            // characters in the job's text
    float width = 0, height = 0;
    bool elided = false;             // rows were cut

    // Character indexes count in the job's text (CharPos: never bytes).
    // Where the boundary before character `i` is; an index past the text (or
    // past the cut) gives the end of the last row.
    CharPosition pos_of(CharPos i) const;
    // The x of that boundary; for one-row galleys the column→x conversion.
    float x_of(CharPos i) const { return pos_of(i).x; }
    // The box of character `i` (its advance by its row's height); past the
    // end a zero-width box at the end of the last row.
    TextRect char_rect(CharPos i) const;
    // The character whose box holds the point (galley coordinates), if any.
    std::optional<CharPos> char_at(float x, float y) const;
    // The character boundary nearest to the point: the row is taken by y
    // (clamped), the boundary by x (clamped to the row); for placing a caret.
    CharPos cursor_at(float x, float y) const;
    // Number of glyphs drawn as replacement boxes.
    std::size_t box_count() const;
};

// ---------------------------------------------------------------------------
// [SECTION] Layout and painting
// ---------------------------------------------------------------------------

// Lays the job out into `out`, reusing its buffers. Fonts come from the
// running font system (`current_fonts`), else ImGui's default font; a size
// not baked yet is measured with the nearest baked one, scaled.
void layout(const LayoutJob& job, Galley& out);
Galley layout(const LayoutJob& job);

// Continues `out` with the characters of `more` (one section, in the format
// and wrapping `out` was laid out with): only the last row of `out` and the
// new text are laid out, so a growing text costs what it grew by. False,
// with `out` untouched, when `out` cannot be continued (several sections,
// cut rows, another font); the caller then lays the whole text out.
bool layout_append(const LayoutJob& more, Galley& out);

// How far an italic glyph's top leans right, per point of height above the
// baseline.
inline constexpr float kItalicShear = 0.2f;

// Paints the galley with its top left at `pos`. Rows outside the draw list's
// clip rectangle are skipped. `fallback` colours sections without a colour.
void paint_galley(ImDrawList* list, ImVec2 pos, const Galley& galley, Color fallback);
// Paints the galley with its box centred on `centre`.
void paint_galley_centred(ImDrawList* list, const Galley& galley, ImVec2 centre, Color fallback);

// ---------------------------------------------------------------------------
// [SECTION] Texts in one format
// ---------------------------------------------------------------------------
// The labels, glyphs and one-line notes of the views: a text in a single
// format, with the job's wrapping and line-break settings.

// A format of `font` in `color` (none: the painter's fallback), the rest as a
// default format has it.
TextFormat plain_format(FontId font, std::optional<Color> color = std::nullopt);

// The job of `text` in `format`; `break_on_newline` off lays "\n" out as a blank.
LayoutJob one_format_job(std::string_view text, const TextFormat& format, const TextWrapping& wrap = {},
                         bool break_on_newline = true);
LayoutJob one_format_job(std::u32string_view text, const TextFormat& format, const TextWrapping& wrap = {},
                         bool break_on_newline = true);

// The same, laid out.
Galley layout_text(std::string_view text, const TextFormat& format, const TextWrapping& wrap = {},
                   bool break_on_newline = true);

// One row at most, cut with "…" past `max_width` (at any character).
TextWrapping one_row(float max_width);

}  // namespace vandrel::gui
