// Project search: the hits of a query in the searchable files of the open
// folder and in the open documents, and the Search panel's body.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "settings/theme.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

struct Workbench;

// One line that holds the query.
struct SearchHit {
    std::filesystem::path path;
    std::string text;          // the whole line, without its line ending
    std::uint64_t line = 0;    // from 0
    std::uint64_t column = 0;  // characters before the match in the lower-cased line
    std::uint64_t length = 0;  // characters of the lower-cased query
    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// An open document as the hits last saw it.
struct SearchedDocument {
    std::uint64_t doc_id = 0;
    std::filesystem::path path;
    std::uint64_t version = 0;  // the buffer's edit version
};

// The Search panel's state: the shown project's; each other project tab
// keeps its own parked until it is shown again.
struct ProjectSearchState {
    std::string query;
    std::vector<SearchHit> hits;
    std::string searched_query;  // the query `hits` belongs to
    bool focus_requested = false;  // ShowSearch puts the keyboard into the field
    // What `hits` were taken from, to tell which files to search again.
    std::vector<SearchedDocument> searched_documents;  // the open documents with a path
    std::shared_ptr<const std::vector<std::filesystem::path>> searched_index;  // the open folder's, as published
};

inline constexpr std::size_t kMaxSearchHits = 2000;
inline constexpr std::uintmax_t kMaxSearchFileBytes = 1'999'999;

// "rkt", "rktl", "rktd", "ss", "scm", "scrbl", "txt", "md", "json", "toml",
// after the name's last '.', compared exactly; ".rkt", "x" and ".." have none.
bool searchable_extension(const std::filesystem::path& path);

// Reads a file for the search: regular files of at most kMaxSearchFileBytes
// that are valid UTF-8 (checked with stat before opening); none otherwise.
std::optional<std::string> read_searchable_file(const std::filesystem::path& path);

// The search over `candidates` in order: `open_text` gives an open
// document's text for a path (none: not open), `read_file` reads the others.
std::vector<SearchHit> search_candidates(std::span<const std::filesystem::path> candidates, std::string_view query,
                                         const std::function<std::optional<std::string>(const std::filesystem::path&)>& open_text,
                                         const std::function<std::optional<std::string>(const std::filesystem::path&)>& read_file);

// Replaces the panel's hits by those of `query`: the open folder's index once
// folders are open, then the open documents' paths not listed yet.
void run_project_search(const Workbench& wb, ProjectSearchState& search, std::string_view query,
                        const std::function<std::optional<std::string>(const std::filesystem::path&)>& read_file =
                            read_searchable_file);

// Searches again the files among `changed` that a search would go through,
// and drops the hits of the others: the list becomes what a fresh search
// would give (index order, then the open documents) while the other files'
// hits are kept without reading them. At the hit cap, the files past the
// last one listed are searched only while the list has room. Nothing happens
// for a searched query under 2 characters.
void refresh_search_files(const Workbench& wb, ProjectSearchState& search,
                          std::span<const std::filesystem::path> changed,
                          const std::function<std::optional<std::string>(const std::filesystem::path&)>& read_file =
                              read_searchable_file);

// Searches again what changed since the hits were taken that no file watch
// reports: open documents edited, opened, closed or renamed, and files the
// folder's index gained or lost. Called as the panel is drawn, so a large
// document is searched again at most once a frame, and only while the
// panel shows.
void follow_search_sources(const Workbench& wb, ProjectSearchState& search,
                           const std::function<std::optional<std::string>(const std::filesystem::path&)>& read_file =
                               read_searchable_file);

// Lets go of the Search field when another project's state is shown: a field
// being edited keeps its own copy of the text and would write it back into
// the other project's query.
void release_search_field();

// "{} results in {} files", each word in the singular for a count of 1.
std::string search_count_label(std::span<const SearchHit> hits);

// One file's header inside its row (`min`, `max`): the file's icon, 15 by
// 15, then its name in the "medium" family at 13 px, left to right and
// centred on the row's middle.
void search_results_header(gui::Context& ctx, ImVec2 min, ImVec2 max, std::string_view name, Color text);

// The hit list, drawn at the cursor inside the Search panel's scroll area: a
// file header before each run of hits of one file, a row per hit with the
// line around the match. A primary click on a row stores a copy of its hit
// in `clicked`.
void show_search_results(gui::Context& ctx, std::span<const SearchHit> hits, Color text, Color muted,
                         Color match_background, Color hover, std::optional<SearchHit>& clicked);

// The Search dock body.
void search_body(Workbench& wb, ProjectSearchState& search, gui::Context& ctx);

// A click on a hit: the file opens, then the hit is selected in the active
// document when that document is the hit's file.
void open_search_hit(Workbench& wb, const SearchHit& hit);

}  // namespace vandrel
