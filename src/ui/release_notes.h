// The release notes compiled into the program and the small Markdown reader
// that shows them on the What's New page: a line-based block parser
// (headings, paragraphs, bullet and numbered items), inline runs (bold,
// code, links), the text styles built from the theme, the painting of the
// blocks and the links' hit-testing after everything is painted.
//
// [SECTION] The notes
// [SECTION] Blocks
// [SECTION] Inline runs and styles
// [SECTION] Painting and links
//
// Anything outside the subset shows as plain text; nothing here fails.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/text_layout.h"
#include "settings/theme.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] The notes
// ---------------------------------------------------------------------------

struct ReleaseNote {
    std::string_view version;  // "1.0.0-beta.11"
    std::string_view notes;    // Markdown, lines separated by "\n"
};

// Every version's notes, in plain string order of the versions (the page
// sorts them newest first).
inline constexpr std::size_t kReleaseNoteCount = 11;
extern const std::array<ReleaseNote, kReleaseNoteCount> RELEASE_NOTES;

// ---------------------------------------------------------------------------
// [SECTION] Blocks
// ---------------------------------------------------------------------------

struct NoteHeading {
    int level = 2;  // 1 or 2 ("### " counts as 2)
    std::string text;
    friend bool operator==(const NoteHeading&, const NoteHeading&) = default;
};
struct NoteParagraph {
    std::string text;
    friend bool operator==(const NoteParagraph&, const NoteParagraph&) = default;
};
struct NoteListItem {
    std::optional<std::uint32_t> number;  // none: a bullet
    std::string text;
    friend bool operator==(const NoteListItem&, const NoteListItem&) = default;
};
using NoteBlock = std::variant<NoteHeading, NoteParagraph, NoteListItem>;

// The blocks of a Markdown text, in text order.
std::vector<NoteBlock> parse_note_blocks(std::string_view markdown);

// ---------------------------------------------------------------------------
// [SECTION] Inline runs and styles
// ---------------------------------------------------------------------------

struct NoteStyle {
    gui::FontId body, bold, code;
    Color text, link, code_background;
    float line_height = 23;  // row height of body, bold and link runs
};

// Characters start..end (code points of the laid-out text) are a link to url.
struct NoteLink {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string url;
    friend bool operator==(const NoteLink&, const NoteLink&) = default;
};

struct NoteJob {
    gui::LayoutJob job;
    std::vector<NoteLink> links;
};

// The block text's runs ("**" toggles bold, `code`, [label](url)) laid out
// for `wrap_width`.
NoteJob note_layout_job(std::string_view text, const NoteStyle& style, float wrap_width);

// The body style of the notes, from the theme.
NoteStyle base_note_style(const Theme& theme);
// A heading's style: the base with both fonts "semibold" at 16.5 (level 1)
// or 15 (level 2) and rows 1.5 times that.
NoteStyle heading_note_style(const NoteStyle& base, int level);

// ---------------------------------------------------------------------------
// [SECTION] Painting and links
// ---------------------------------------------------------------------------

// A painted block that holds links, kept until the frame's link activation.
struct LinkedText {
    gui::Galley galley;
    ImVec2 pos;  // top-left corner where it was painted
    std::vector<NoteLink> links;
};

// Paints the blocks from `y` down in the column (left, width); list markers
// in `marker`. Returns the y below the last block and appends a LinkedText
// for every block with links.
float show_note_blocks(ImDrawList* list, const std::vector<NoteBlock>& blocks, const NoteStyle& base, float left,
                       float width, Color marker, float y, std::vector<LinkedText>& linked);

// Opens a web address (the desktop's browser).
using OpenUrl = std::function<void(const std::string& url)>;

// Over a link inside `visible` (min, max): the hand cursor, and a click
// opens its url. Run once per frame after all painting.
void activate_note_links(ImVec2 visible_min, ImVec2 visible_max, const std::vector<LinkedText>& linked,
                         const OpenUrl& open_url);

}  // namespace vandrel
