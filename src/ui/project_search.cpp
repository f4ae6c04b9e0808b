#include "ui/project_search.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "workbench/shell.h"
#include "editor/unicode_case.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/shapes.h"
#include "gui/visuals.h"
#include "gui/text_layout.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/rope.h"
#include "platform/utf8_text.h"
#include "ui/file_icons.h"
#include "widgets/widgets.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 10> kSearchable = {"rkt", "rktl", "rktd", "ss",   "scm",
                                                         "scrbl", "txt", "md",   "json", "toml"};

// Finds the lower-cased query in lines, lower-casing each line as the full
// Unicode mapping would. Lines of ASCII (nearly all source lines) are
// compared byte by byte with no copy; only other lines are decoded and
// lower-cased, since a few of their characters lower-case into ASCII (the
// Kelvin sign into "k") or into more than one character ("İ").
class LineMatcher {
public:
    explicit LineMatcher(std::string_view query) : needle_(editor::full_lowercase(utf8::decode_lossy(query))) {
        ascii_needle_ = std::all_of(needle_.begin(), needle_.end(), [](char32_t c) { return c < 0x80; });
        if (ascii_needle_)
            for (char32_t c : needle_) bytes_.push_back(static_cast<char>(c));
    }
    bool empty() const { return needle_.empty(); }
    std::uint64_t length() const { return needle_.size(); }

    // Characters before the first match in the lower-cased line.
    std::optional<std::uint64_t> find(std::string_view line) {
        if (is_ascii(line)) {
            // An ASCII line lower-cases to ASCII: a query with other characters is not in it.
            if (!ascii_needle_) return std::nullopt;
            return find_ascii(line);
        }
        lowered_ = editor::full_lowercase(utf8::decode_lossy(line));
        const std::size_t at = lowered_.find(needle_);
        if (at == std::u32string::npos) return std::nullopt;
        return at;
    }

private:
    static bool is_ascii(std::string_view s) {
        unsigned char any = 0;
        for (const char c : s) any |= static_cast<unsigned char>(c);
        return any < 0x80;
    }
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
    std::optional<std::uint64_t> find_ascii(std::string_view line) const {
        const std::size_t m = bytes_.size();
        if (line.size() < m) return std::nullopt;
        const char first = bytes_[0];
        for (std::size_t i = 0, last = line.size() - m; i <= last; ++i) {
            if (lower(line[i]) != first) continue;
            std::size_t k = 1;
            while (k < m && lower(line[i + k]) == bytes_[k]) ++k;
            if (k == m) return i;
        }
        return std::nullopt;
    }

    std::u32string needle_;
    bool ascii_needle_ = false;
    std::string bytes_;       // the needle's bytes when it is ASCII
    std::u32string lowered_;  // the last non-ASCII line, lower-cased
};

bool same_file(const fs::path& a, const fs::path& b) { return a.native() == b.native() || paths_equal(a, b); }

// An open document's text for its path; none for a path no tab shows.
std::function<std::optional<std::string>(const fs::path&)> open_text_of(const Workbench& wb) {
    return [&wb](const fs::path& p) -> std::optional<std::string> {
        for (const auto& d : wb.docs.documents)
            if (d->file_path && same_file(*d->file_path, p)) return d->definitions.buffer.text();
        return std::nullopt;
    };
}

}  // namespace

bool searchable_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return false;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    return std::find(kSearchable.begin(), kSearchable.end(), ext) != kSearchable.end();
}

std::optional<std::string> read_searchable_file(const fs::path& path) {
    // Checked before opening: a FIFO would block and a huge file would be read whole.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxSearchFileBytes) return std::nullopt;
    auto text = read_regular_file(path);
    if (!text || text->size() > kMaxSearchFileBytes || !utf8::is_valid(*text)) return std::nullopt;
    return std::move(*text);
}

std::vector<SearchHit> search_candidates(std::span<const fs::path> candidates, std::string_view query,
                                         const std::function<std::optional<std::string>(const fs::path&)>& open_text,
                                         const std::function<std::optional<std::string>(const fs::path&)>& read_file) {
    std::vector<SearchHit> hits;
    LineMatcher matcher(query);
    if (matcher.empty()) return hits;
    for (const fs::path& path : candidates) {
        if (!searchable_extension(path)) continue;
        std::optional<std::string> text = open_text(path);
        if (!text) text = read_file(path);
        if (!text) continue;
        std::string_view rest = *text;
        for (std::uint64_t line = 0; !rest.empty(); ++line) {
            const std::size_t nl = rest.find('\n');
            std::string_view l = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            if (nl != std::string_view::npos && l.ends_with('\r')) l.remove_suffix(1);
            const std::optional<std::uint64_t> at = matcher.find(l);
            if (!at) continue;
            hits.push_back({path, std::string(l), line, *at, matcher.length()});
            if (hits.size() >= kMaxSearchHits) return hits;
        }
    }
    return hits;
}

namespace {

using PathSet = std::unordered_set<fs::path, PathHash, PathEqual>;

std::shared_ptr<const std::vector<fs::path>> current_index(const Workbench& wb) {
    return wb.workspace ? wb.workspace->index_shared() : nullptr;
}

// The files a search goes through, in order: the open folder's index (kept
// relative to its root, sorted), then the open documents' paths it does not
// list, each once. Paths are joined only when asked for: a refresh while
// typing must not build the whole list of a large folder every frame.
class SearchOrder {
public:
    SearchOrder(const Workbench& wb, std::shared_ptr<const std::vector<fs::path>> index)
        : wb_(wb), index_(std::move(index)) {
        for (const auto& d : wb.docs.documents)
            if (d->file_path && !rank(*d->file_path)) extra_.push_back(*d->file_path);
    }
    std::size_t size() const { return indexed() + extra_.size(); }
    fs::path at(std::size_t r) const {
        return r < indexed() ? wb_.workspace->root / (*index_)[r] : extra_[r - indexed()];
    }
    // Where `p` stands in the order; none for a file a search does not go through.
    std::optional<std::size_t> rank(const fs::path& p) const {
        if (auto i = index_position(p)) return i;
        for (std::size_t j = 0; j < extra_.size(); ++j)
            if (paths_equal(extra_[j], p)) return indexed() + j;
        return std::nullopt;
    }

private:
    std::size_t indexed() const { return index_ ? index_->size() : 0; }
    std::optional<std::size_t> index_position(const fs::path& p) const {
        if (!index_ || !wb_.workspace || !path_within(p, wb_.workspace->root)) return std::nullopt;
        const fs::path rel = p.lexically_relative(wb_.workspace->root);
        const auto it = std::lower_bound(index_->begin(), index_->end(), rel, PathLess{});
        if (it == index_->end() || !paths_equal(*it, rel)) return std::nullopt;
        return static_cast<std::size_t>(it - index_->begin());
    }

    const Workbench& wb_;
    std::shared_ptr<const std::vector<fs::path>> index_;
    std::vector<fs::path> extra_;  // open documents' paths outside the index, in tab order
};

std::vector<SearchedDocument> searched_documents(const Workbench& wb) {
    std::vector<SearchedDocument> out;
    for (const auto& d : wb.docs.documents)
        if (d->file_path) out.push_back({d->doc_id, *d->file_path, d->definitions.buffer.version});
    return out;
}

bool long_enough(std::string_view query) { return utf8::decode_lossy(query).size() >= 2; }

}  // namespace

void run_project_search(const Workbench& wb, ProjectSearchState& search, std::string_view query,
                        const std::function<std::optional<std::string>(const fs::path&)>& read_file) {
    search.searched_index = current_index(wb);
    search.searched_documents = searched_documents(wb);
    const SearchOrder order(wb, search.searched_index);
    std::vector<fs::path> candidates;
    candidates.reserve(order.size());
    for (std::size_t r = 0; r < order.size(); ++r) candidates.push_back(order.at(r));
    search.hits = search_candidates(candidates, query, open_text_of(wb), read_file);
}

void refresh_search_files(const Workbench& wb, ProjectSearchState& search, std::span<const fs::path> changed,
                          const std::function<std::optional<std::string>(const fs::path&)>& read_file) {
    if (changed.empty() || !long_enough(search.searched_query)) return;
    const PathSet changed_set(changed.begin(), changed.end());
    const SearchOrder order(wb, current_index(wb));
    // The files whose hits may change or move: the changed ones a search goes
    // through and those that hold hits, by their place in the order.
    std::vector<std::size_t> ranks;
    bool touched = false;
    for (const fs::path& c : changed_set) {
        if (!searchable_extension(c)) continue;
        if (auto r = order.rank(c)) {
            ranks.push_back(*r);
            touched = true;
        }
    }
    std::unordered_map<fs::path, std::vector<SearchHit>, PathHash, PathEqual> old;
    for (const SearchHit& h : search.hits) {
        touched = touched || changed_set.contains(h.path);
        old[h.path].push_back(h);
    }
    if (!touched) return;
    // At the cap the files after the last one listed were never searched, and
    // the last one may have been cut short.
    const bool capped = search.hits.size() >= kMaxSearchHits;
    std::size_t unknown_from = 0;
    for (const auto& [path, hits] : old)
        if (auto r = order.rank(path)) {
            ranks.push_back(*r);
            unknown_from = std::max(unknown_from, *r);
        }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());

    const auto open_text = open_text_of(wb);
    std::vector<SearchHit> fresh;
    auto search_again = [&](const fs::path& p) {
        const fs::path one[] = {p};
        for (SearchHit& n : search_candidates(one, search.searched_query, open_text, read_file))
            fresh.push_back(std::move(n));
    };
    for (std::size_t r : ranks) {
        if (fresh.size() >= kMaxSearchHits || (capped && r >= unknown_from)) break;
        const fs::path p = order.at(r);
        if (changed_set.contains(p)) search_again(p);
        else if (auto it = old.find(p); it != old.end())
            for (SearchHit& h : it->second) fresh.push_back(std::move(h));
    }
    if (capped)
        for (std::size_t r = unknown_from; r < order.size() && fresh.size() < kMaxSearchHits; ++r)
            search_again(order.at(r));
    if (fresh.size() > kMaxSearchHits) fresh.resize(kMaxSearchHits);
    search.hits = std::move(fresh);
}

void follow_search_sources(const Workbench& wb, ProjectSearchState& search,
                           const std::function<std::optional<std::string>(const fs::path&)>& read_file) {
    if (!long_enough(search.searched_query)) return;
    std::vector<fs::path> changed;
    std::vector<SearchedDocument> now = searched_documents(wb);
    for (const SearchedDocument& d : now) {
        const auto was = std::find_if(search.searched_documents.begin(), search.searched_documents.end(),
                                      [&](const SearchedDocument& w) { return w.doc_id == d.doc_id; });
        if (was == search.searched_documents.end() || was->version != d.version || !same_file(was->path, d.path))
            changed.push_back(d.path);
    }
    // A closed or renamed document's old path is read from disk again, or dropped.
    for (const SearchedDocument& w : search.searched_documents)
        if (std::none_of(now.begin(), now.end(),
                         [&](const SearchedDocument& d) { return d.doc_id == w.doc_id && same_file(d.path, w.path); }))
            changed.push_back(w.path);
    auto index = current_index(wb);
    if (index != search.searched_index) {
        // The watch reports a new file's writes before the index lists it:
        // the files an index gained or lost are searched once it is published.
        static const std::vector<fs::path> none;
        const std::vector<fs::path>& before = search.searched_index ? *search.searched_index : none;
        const std::vector<fs::path>& after = index ? *index : none;
        const PathSet before_set(before.begin(), before.end()), after_set(after.begin(), after.end());
        const fs::path root = wb.workspace ? wb.workspace->root : fs::path();
        for (const fs::path& p : after)
            if (!before_set.contains(p)) changed.push_back(root / p);
        for (const fs::path& p : before)
            if (!after_set.contains(p)) changed.push_back(root / p);
    }
    search.searched_documents = std::move(now);
    search.searched_index = std::move(index);
    refresh_search_files(wb, search, changed, read_file);
}

void release_search_field() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g && g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID) ImGui::ClearActiveID();
}

std::string search_count_label(std::span<const SearchHit> hits) {
    std::set<fs::path> files;
    for (const SearchHit& h : hits) files.insert(h.path);
    return std::to_string(hits.size()) + (hits.size() == 1 ? " result in " : " results in ") +
           std::to_string(files.size()) + (files.size() == 1 ? " file" : " files");
}

void search_results_header(gui::Context& ctx, ImVec2 min, ImVec2 max, std::string_view name, Color text) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float cy = (min.y + max.y) / 2;
    const IconAsset icon = icon_for_file(name);
    paint_svg(ctx, list, icon_uri(icon), icon.svg, ImVec2(min.x, cy - 7.5f), ImVec2(min.x + 15, cy + 7.5f));
    // The name follows the icon as the next item of a row would.
    const float x = min.x + 15 + ImGui::GetStyle().ItemSpacing.x;
    gui::TextWrapping wrap;
    wrap.max_width = std::max(max.x - x, 0.0f);
    wrap.max_rows = 1;
    wrap.break_anywhere = true;
    const gui::Galley g = lay_out_text(name, gui::FontId{"medium", 13}, text, wrap);
    gui::Painter p(list, list->_ClipRectStack.back());
    p.text(ImVec2(x, cy - g.height / 2), g, text, "medium");
}

namespace {

// The three parts of a hit's line: up to 24 characters before the match
// (without leading white space), the match, and the rest; a column or length
// past the line's end is cut to it.
gui::LayoutJob hit_line_job(const SearchHit& hit, Color text, Color muted, Color match_background) {
    const std::u32string line = utf8::decode_lossy(hit.text);
    const std::size_t n = line.size();
    const std::size_t col = static_cast<std::size_t>(std::min<std::uint64_t>(hit.column, n));
    const std::size_t end = col + static_cast<std::size_t>(std::min<std::uint64_t>(hit.length, n - col));
    std::size_t from = col > 24 ? col - 24 : 0;
    while (from < col && utf8::is_white_space(line[from])) ++from;
    const std::u32string_view v(line);
    gui::LayoutJob job;
    gui::TextFormat f;
    f.font = gui::FontId{std::string(gui::kMonospace), 12.5f};
    f.color = muted;
    job.append(v.substr(from, col - from), f);
    gui::TextFormat m = f;
    m.color = text;
    m.background = match_background;
    job.append(v.substr(col, end - col), m);
    job.append(v.substr(end), f);
    return job;
}

}  // namespace

void show_search_results(gui::Context& ctx, std::span<const SearchHit> hits, Color text, Color muted,
                         Color match_background, Color hover, std::optional<SearchHit>& clicked) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float header_height = gui::widget_style().interact_size[1];
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const SearchHit& hit = hits[i];
        ImGui::PushID(static_cast<int>(i));
        if (i == 0 || !same_file(hits[i - 1].path, hit.path)) {
            // A header only shows: nothing happens when it is hovered or clicked.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
            ImGui::Dummy(ImVec2(width, header_height));
            if (ImGui::IsItemVisible())
                search_results_header(ctx, at, ImVec2(at.x + width, at.y + header_height),
                                      path_text(hit.path.filename()), text);
        }
        const gui::Response r =
            gui::interact(ImGui::GetID("hit"), ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 24), gui::Sense::Click);
        if (r.visible()) {
            gui::Painter p(list, list->_ClipRectStack.back());
            if (r.hovered) p.fill_rect(ImVec4(r.min.x, r.min.y, r.max.x, r.max.y), hover, 5);
            gui::LayoutJob job = hit_line_job(hit, text, muted, match_background);
            job.wrap.max_width = std::max(r.max.x - r.min.x - 24, 1.0f);
            job.wrap.max_rows = 1;
            job.wrap.break_anywhere = true;
            const gui::Galley g = gui::layout(job);
            p.text(ImVec2(r.min.x + 20, (r.min.y + r.max.y) / 2 - g.height / 2), g, muted, gui::kMonospace);
        }
        if (gui::noting_places()) gui::note_place("search-hit:" + std::to_string(i), r.min, r.max);
        if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (r.clicked) clicked = hit;
        ImGui::PopID();
    }
}

void open_search_hit(Workbench& wb, const SearchHit& hit) {
    open_file(wb, hit.path);
    // Looked up again after the open; a refused open changes no other document.
    Document* doc = wb.active_document();
    if (!doc || !doc->file_path || !paths_equal(*doc->file_path, hit.path)) return;
    editor::Buffer& b = doc->definitions.buffer;
    const std::uint64_t line = std::min<std::uint64_t>(hit.line, b.len_lines() > 0 ? b.len_lines() - 1 : 0);
    const std::uint64_t p = std::min(b.line_to_char(LineIndex(line)).value + hit.column, b.len_chars().value);
    doc->definitions.select_range(p, std::min(p + hit.length, b.len_chars().value));
}

void search_body(Workbench& wb, ProjectSearchState& s, gui::Context& ctx) {
    const Theme& theme = wb.themes.theme;
    if (s.focus_requested) {
        // The field is the next item; the editor lets go of the keyboard.
        ImGui::SetKeyboardFocusHere(0);
        ctx.focus().hand_to_text_field();
        s.focus_requested = false;
    }
    const gui::TextEditOutput field = search_field(theme, s.query, "Search in project",
                                                   std::max(ImGui::GetContentRegionAvail().x, 40.0f), "project-search");
    // Enter keeps the keyboard here; Escape gives it back to the editor, the query and hits kept.
    if (gui::take_field_keys(ctx.input(), field.response.id).escape)
        if (Document* doc = wb.active_document()) doc->definitions.focus_request = true;
    ImGui::Dummy(ImVec2(1, 8));
    if (s.query != s.searched_query) {
        s.searched_query = s.query;
        if (long_enough(s.query)) run_project_search(wb, s, s.query);
        else s.hits.clear();
    }
    // Before the rows are drawn: a click acts on the text the file holds now.
    follow_search_sources(wb, s);
    const bool long_query = long_enough(s.query);
    if (s.hits.empty()) {
        if (long_query) paint_text("No results", gui::FontId{std::string(gui::kProportional), body_size()},
                                   theme.text_muted, ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + 9,
                                   ImGui::GetContentRegionAvail().x);
        return;
    }
    const std::string count = search_count_label(s.hits);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    paint_text(count, gui::FontId{std::string(gui::kProportional), 12}, theme.text_placeholder, at.x, at.y + 8,
               ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(1, 16 + 4));
    const std::vector<SearchHit> hits = s.hits;
    const UiColors ui = UiColors::from_theme(theme);
    std::optional<SearchHit> clicked;
    if (ImGui::BeginChild("search-results", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground))
        show_search_results(ctx, hits, theme.text, theme.text_muted, theme.search_match_background, ui.hover_fill,
                            clicked);
    ImGui::EndChild();
    if (clicked) open_search_hit(wb, *clicked);
}

}  // namespace vandrel
