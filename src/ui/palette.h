// The command palette: its state while open, the query syntax, the ranked
// results of each mode, the body (search field, keys, rows) and the
// painting of one row.
//
// [SECTION] Modes, state and results
// [SECTION] Query and results (no window needed)
// [SECTION] Body
// [SECTION] Rows
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "workbench/commands.h"
#include "editor/outline.h"
#include "gui/text_layout.h"
#include "projects/fuzzy.h"
#include "workbench/modal.h"
#include "settings/theme.h"
#include "settings/theme_catalog.h"

namespace vandrel::gui {
class Context;
class Input;
}

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Modes, state and results
// ---------------------------------------------------------------------------

// The hint shown in the empty input.
std::string_view palette_placeholder(PaletteMode mode);

struct PaletteItem {
    struct Command {
        std::size_t row = 0;  // of command_table()
    };
    struct File {
        std::filesystem::path path;
        std::vector<std::uint32_t> positions;  // matched characters of the row's label, ascending
    };
    struct Symbol {
        std::string name;
        std::uint64_t position = 0;  // character index in the definitions buffer
        std::uint8_t kind = editor::kOutlineDefinition;
    };
    struct Theme {
        std::string name;
        std::string_view source;  // "Built-in", "From Zed" or "User"
    };
    struct Line {
        std::uint64_t line = 0;  // 0-based
    };
    std::variant<Command, File, Symbol, Theme, Line> value;
};

// ---------------------------------------------------------------------------
// [SECTION] Query and results (no window needed)
// ---------------------------------------------------------------------------

struct PaletteQuery {
    PaletteMode mode = PaletteMode::Commands;  // effective mode
    std::string text;                          // the search text, trimmed
};
PaletteQuery parse_palette_query(const PaletteState& state);

// "42" or "+42" → 41; none for 0, other text, or a number past 64 bits.
std::optional<std::uint64_t> parse_palette_line(std::string_view text);

// The candidates a Files query over a folder's index kept (rank_candidates),
// for the keys after it.
struct PaletteFileHits {
    std::string text;                    // the search text they were kept for
    std::vector<std::uint32_t> indices;  // into the index, ascending
};

// What the results are built from.
struct PaletteSources {
    std::span<const CommandSpec> commands;
    std::optional<std::filesystem::path> root;          // the open folder
    std::span<const std::filesystem::path> file_index;  // its files, a snapshot taken under its lock
    // The same files packed for searching (index_texts), taken with them;
    // without it each query packs them anew.
    const FuzzyTexts* file_texts = nullptr;
    std::span<const std::filesystem::path> recent_files;  // most recent first
    std::optional<std::filesystem::path> home;          // for display_path without a folder
    std::span<const editor::OutlineItem> outline;               // the active document's; empty without one
    std::span<const ThemeEntry> themes;
    // Files with a folder: the hits of an earlier query over this same
    // index, searched alone when this query narrows that one; and where this
    // query's hits are left, when wanted.
    const PaletteFileHits* previous_hits = nullptr;
    PaletteFileHits* hits = nullptr;
};

inline constexpr std::size_t kPaletteMaxFiles = 80;
inline constexpr std::size_t kPaletteRecentFiles = 12;

// The ranked results of one frame; nothing is kept between frames but the
// matcher's scratch space in `state`.
std::vector<PaletteItem> palette_results(PaletteState& state, const PaletteQuery& query, const PaletteSources& sources);

// One candidate that matched.
struct PaletteMatch {
    std::uint32_t index = 0;  // in the candidate list
    std::uint32_t score = 0;
    std::vector<std::uint32_t> positions;
};
// Every candidate that all atoms of `text` match, best first, candidate
// order on ties. `candidate(i)` gives the text of candidate i < count; a
// long list is ranked in shares on several threads, which call it at the
// same time. With a `limit`, only the first `limit` of that order are kept
// (and sorted). With `among` (ascending indices), only those candidates are
// looked at. `kept`, when given, is set to the candidates (ascending) that
// passed the cheap test before the matcher: every match is among them, and
// so is every match of a query this one narrows (fuzzy_narrows).
std::vector<PaletteMatch> rank_candidates(PaletteState& state, std::string_view text, std::size_t count,
                                          const std::function<std::string_view(std::size_t)>& candidate,
                                          std::size_t limit = SIZE_MAX,
                                          const std::vector<std::uint32_t>* among = nullptr,
                                          std::vector<std::uint32_t>* kept = nullptr);

// The same over packed texts, whose masks pass over most candidates
// without reading them.
std::vector<PaletteMatch> rank_candidates(PaletteState& state, std::string_view text, const FuzzyTexts& texts,
                                          std::size_t limit = SIZE_MAX,
                                          const std::vector<std::uint32_t>* among = nullptr,
                                          std::vector<std::uint32_t>* kept = nullptr);

// The selection kept inside a list of `count` rows.
inline std::size_t clamp_selection(std::size_t selected, std::size_t count) {
    return count == 0 ? 0 : std::min(selected, count - 1);
}

// ---------------------------------------------------------------------------
// [SECTION] Body
// ---------------------------------------------------------------------------

inline constexpr std::size_t kPaletteVisibleRows = 12;
inline constexpr float kPaletteRowHeight = 34;

// The first row shown so that `selected` is visible in the window of 12.
std::size_t palette_first_visible(std::size_t selected, std::size_t count);

// What the row painter needs of the App.
struct PaletteRowContext {
    const Theme& theme;
    std::span<const ThemeEntry> themes;
    std::span<const CommandSpec> commands;
    std::optional<std::filesystem::path> root;
    std::optional<std::filesystem::path> home;
    gui::Context* gui = nullptr;  // the textures of the file icons; none: no icons
};

struct PaletteBodyOutput {
    bool closed = false;
    std::optional<std::size_t> chosen;
    bool query_changed = false;  // the results shown were built from the query before this frame's edit
};

// The body's height for `result_count` results (the shown rows, at most 12,
// or the empty text): what `show_palette` lays out, known before it draws,
// so the panel is sized in the frame that shows the rows.
float palette_body_height(std::size_t result_count);

// The body inside the panel: the input, the keys of this frame's events
// (read, not consumed, but for an Enter with no result to choose, which the
// field must not see), the rows or the empty text.
PaletteBodyOutput show_palette(gui::Input& input, float width, PaletteMode mode, PaletteState& state,
                               std::span<const PaletteItem> results, const PaletteRowContext& rows, Color hover_fill,
                               Color selected_fill);

// ---------------------------------------------------------------------------
// [SECTION] Rows
// ---------------------------------------------------------------------------

// A row's label split for painting: its characters, where the file name
// starts and where the folder part ends (no folder part when 0).
struct FileLabel {
    std::u32string chars;
    std::uint32_t name_start = 0;
    std::uint32_t folder_end = 0;
};
FileLabel file_label(const std::filesystem::path& path, const std::optional<std::filesystem::path>& root,
                     const std::optional<std::filesystem::path>& home);

// The label's layout: the name, then "  ", "…" when `drop` > 0 and the
// folder without its first `drop` characters and its closing separator.
gui::LayoutJob palette_match_label(const FileLabel& label, std::span<const std::uint32_t> positions, Color text,
                                   const Theme& theme, std::uint32_t drop);

// How many leading folder characters to drop so the label fits `available`
// points, measured by `width_of`: 0 when it fits as it is, else the least
// that fits, else the whole folder part.
std::uint32_t palette_label_drop(const FileLabel& label, std::span<const std::uint32_t> positions, Color text,
                                 const Theme& theme, float available,
                                 const std::function<float(const gui::LayoutJob&)>& width_of);

// Paints one row's content into the current window's draw list.
void paint_palette_row(const PaletteRowContext& ctx, ImVec2 min, ImVec2 max, const PaletteItem& item, bool selected);

}  // namespace vandrel
