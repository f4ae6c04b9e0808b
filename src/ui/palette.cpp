#include "ui/palette.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>

#include <sched.h>

#include "editor/shortcut_text.h"
#include "gui/events.h"
#include "gui/im_color.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "platform/utf8_text.h"
#include "settings/color.h"
#include "ui/file_icons.h"
#include "ui/outline_look.h"
#include "widgets/widgets.h"

namespace vandrel {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// [SECTION] Modes, state and results
// ---------------------------------------------------------------------------

std::string_view palette_placeholder(PaletteMode mode) {
    switch (mode) {
        case PaletteMode::Commands: return "Type a command\u2026";
        case PaletteMode::Files: return "Search files by name  ( > commands   : line   @ definitions )";
        case PaletteMode::Line: return "Go to line\u2026";
        case PaletteMode::Symbol: return "Go to definition\u2026";
        case PaletteMode::Theme: return "Select a theme\u2026";
    }
    return {};
}

// ---------------------------------------------------------------------------
// [SECTION] Query and results
// ---------------------------------------------------------------------------

PaletteQuery parse_palette_query(const PaletteState& state) {
    PaletteQuery q{state.mode, {}};
    std::string_view rest = state.query;
    if ((state.mode == PaletteMode::Commands || state.mode == PaletteMode::Files) && !rest.empty()) {
        switch (rest.front()) {
            case ':': q.mode = PaletteMode::Line, rest.remove_prefix(1); break;
            case '@': q.mode = PaletteMode::Symbol, rest.remove_prefix(1); break;
            case '>': q.mode = PaletteMode::Commands, rest.remove_prefix(1); break;
            default: break;
        }
    }
    q.text = std::string(utf8::trim_white_space(rest).value_or(rest));
    return q;
}

std::optional<std::uint64_t> parse_palette_line(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n == 0) return std::nullopt;
    return n - 1;
}

namespace {

bool ranks_before(const PaletteMatch& a, const PaletteMatch& b) {
    return a.score != b.score ? a.score > b.score : a.index < b.index;
}

// Short lists by insertion, as the matches arrive nearly in order.
template <typename T, typename Less>
void sort_small_first(std::vector<T>& v, Less less) {
    if (v.size() < 21) {
        for (std::size_t i = 1; i < v.size(); ++i)
            for (std::size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
    } else {
        std::sort(v.begin(), v.end(), less);
    }
}


}  // namespace

namespace {

// One worker's share of a ranking: its own scratch space, and the best
// `limit` of its candidates in a heap whose top is the worst of them.
struct alignas(64) RankShare {  // apart, so shares on other threads share no cache line
    FuzzyChars chars;
    FuzzyMatcher matcher;
    std::vector<std::uint32_t> positions;
    std::vector<PaletteMatch> matches;
    std::uint32_t* kept = nullptr;  // where the candidates that pass the cheap tests go, when wanted
    std::size_t kept_count = 0;
};

// What a ranking reads: the pattern, each atom's mask and the bound of a
// score over any candidate.
struct RankPlan {
    FuzzyPattern pattern;
    std::vector<std::uint64_t> masks;
    std::uint32_t bound = 0;
    std::vector<FuzzyAsciiAtom> ascii;  // each atom's, when all are usable
};

RankPlan plan_ranking(std::string_view text) {
    RankPlan plan{FuzzyPattern::parse(text), {}, 0, {}};
    bool usable = true;
    for (const FuzzyAtom& a : plan.pattern.atoms) {
        plan.masks.push_back(fuzzy_atom_mask(a));
        plan.bound += fuzzy_score_bound(a);
        plan.ascii.push_back(FuzzyAsciiAtom::of(a));
        usable = usable && plan.ascii.back().usable;
    }
    if (!usable) plan.ascii.clear();
    return plan;
}

// A text the bytewise bound reads as the matcher would: ASCII, and no
// carriage return to join the line feed after it.
bool plain_ascii(std::string_view text, const std::uint64_t* mask) {
    constexpr std::uint64_t beyond_ascii = std::uint64_t{1} << 63;
    if (mask ? (*mask & beyond_ascii) != 0
             : std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return false;
    // The mask tells most texts without a carriage return from its bit.
    if (mask && (*mask & fuzzy_text_mask("\r")) == 0) return true;
    return text.find('\r') == std::string_view::npos;
}

// Ranks the candidates at positions [begin, end) of the work: `among[k]`, or
// k itself without such a list. `text_masks`, when given, holds each
// candidate's fuzzy_text_mask.
template <typename Text>
void rank_share(const RankPlan& plan, std::size_t begin, std::size_t end, const std::vector<std::uint32_t>* among,
                const Text& candidate, const std::uint64_t* text_masks, std::size_t limit, RankShare& share) {
    const FuzzyPattern& pattern = plan.pattern;
    for (std::size_t k = begin; k < end; ++k) {
        const std::size_t i = among ? (*among)[k] : k;
        if (text_masks) {
            const std::uint64_t mask = text_masks[i];
            if (!std::all_of(plan.masks.begin(), plan.masks.end(),
                             [&](std::uint64_t atom) { return fuzzy_mask_may_match(atom, mask); }))
                continue;
        }
        const std::string_view text = candidate(i);
        // Candidates come in ascending order, so one that can at best tie
        // with the worst kept cannot enter: that skips the matcher for most
        // of a large folder once the rows are full.
        const bool full = limit != 0 && share.matches.size() == limit;
        const std::uint32_t floor = full ? share.matches.front().score : 0;
        const bool bytes = full && plan.bound > floor && !plan.ascii.empty() &&
                           plain_ascii(text, text_masks ? &text_masks[i] : nullptr);
        bool converted = false;
        if (bytes) {
            // The candidate's own bound, read on its bytes, far cheaper than
            // aligning: most of a large folder matches, but few can pass the
            // rows kept. It fails exactly where the cheap test below would.
            std::uint32_t bound = 0;
            bool all = true;
            for (std::size_t a = 0; a < plan.ascii.size() && all; ++a) {
                const auto b = fuzzy_ascii_score_bound(plan.ascii[a], text);
                if (b) bound += *b;
                else all = false;
            }
            if (!all) continue;
            if (share.kept) share.kept[share.kept_count++] = static_cast<std::uint32_t>(i);
            if (bound <= floor) continue;
        } else {
            constexpr std::uint64_t beyond_ascii = std::uint64_t{1} << 63;
            const bool ascii = !plan.ascii.empty() && text_masks && (text_masks[i] & beyond_ascii) == 0;
            if (ascii ? !std::all_of(plan.ascii.begin(), plan.ascii.end(),
                                     [&](const FuzzyAsciiAtom& a) { return fuzzy_ascii_may_match(a, text); })
                      : !std::all_of(pattern.atoms.begin(), pattern.atoms.end(),
                                     [&](const FuzzyAtom& a) { return fuzzy_may_match(a, text); }))
                continue;
            if (share.kept) share.kept[share.kept_count++] = static_cast<std::uint32_t>(i);
            if (limit == 0 || (full && plan.bound <= floor)) continue;
            if (full) {
                // The same bound on the converted text.
                to_fuzzy_chars(text, share.chars);
                converted = true;
                std::uint32_t bound = 0;
                bool all = true;
                for (const FuzzyAtom& atom : pattern.atoms) {
                    const auto b = share.matcher.score_bound(atom, share.chars);
                    if (b) bound += *b;
                    else all = false;
                    if (!all) break;
                }
                if (!all || bound <= floor) continue;
            }
        }
        if (!converted) to_fuzzy_chars(text, share.chars);
        share.positions.clear();
        std::uint32_t score = 0;
        bool all = true;
        for (const FuzzyAtom& atom : pattern.atoms) {
            const auto s = share.matcher.match(atom, share.chars, share.positions);
            if (!s) {
                all = false;
                break;
            }
            score += *s;
        }
        if (!all) continue;
        if (share.positions.size() >= 2) {
            sort_small_first(share.positions, std::less<>());
            share.positions.erase(std::unique(share.positions.begin(), share.positions.end()), share.positions.end());
        }
        PaletteMatch m{static_cast<std::uint32_t>(i), score, {}};
        if (limit == SIZE_MAX) {
            m.positions = share.positions;
            share.matches.push_back(std::move(m));
            continue;
        }
        // Only the best `limit` are kept: a large folder matches thousands,
        // and only the rows shown are ranked.
        if (share.matches.size() == limit) {
            if (!ranks_before(m, share.matches.front())) continue;
            std::pop_heap(share.matches.begin(), share.matches.end(), ranks_before);
            share.matches.pop_back();
        }
        m.positions = share.positions;
        share.matches.push_back(std::move(m));
        std::push_heap(share.matches.begin(), share.matches.end(), ranks_before);
    }
}

// The processors this process may run on: more threads than those only
// wait for each other.
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Below this many candidates one thread ranks them all; above it, shares of
// at least this size go to threads of their own.
constexpr std::size_t kRankShareSize = 16384;
constexpr unsigned kRankThreads = 8;
constexpr std::size_t kRankPiece = 4096;  // candidates a thread takes at a time

}  // namespace

namespace {

template <typename Text>
std::vector<PaletteMatch> rank(PaletteState& state, std::string_view text, std::size_t count, const Text& candidate,
                               const std::uint64_t* text_masks, std::size_t limit,
                               const std::vector<std::uint32_t>* among, std::vector<std::uint32_t>* kept) {
    const RankPlan plan = plan_ranking(text);
    const std::size_t work = among ? among->size() : count;
    const unsigned cores = usable_cores();
    const std::size_t shares = std::min<std::size_t>({work / kRankShareSize + 1, cores, kRankThreads});

    std::vector<PaletteMatch> matches;
    // Room for every candidate looked at, written in place by each share
    // and closed up afterwards: no growing, no copies per share.
    if (kept) kept->resize(work);
    if (shares <= 1) {
        // The state's scratch space, reused from key to key.
        RankShare share;
        std::swap(share.chars, state.char_buffer);
        std::swap(share.matcher, state.matcher);
        if (kept) share.kept = kept->data();
        rank_share(plan, 0, work, among, candidate, text_masks, limit, share);
        std::swap(share.chars, state.char_buffer);
        std::swap(share.matcher, state.matcher);
        if (kept) kept->resize(share.kept_count);
        matches = std::move(share.matches);
    } else {
        std::vector<RankShare> parts(shares);
        std::vector<std::thread> threads;
        threads.reserve(shares - 1);
        // The work goes in pieces to whichever thread is free, so one that
        // the system holds up delays only the piece it has. Each thread
        // takes its pieces in ascending order, as the ranking of a share
        // needs.
        const std::size_t pieces = (work + kRankPiece - 1) / kRankPiece;
        std::vector<std::size_t> piece_kept(pieces, 0);
        std::atomic<std::size_t> next{0};
        auto run = [&](std::size_t p) {
            RankShare& part = parts[p];
            for (std::size_t c; (c = next.fetch_add(1)) < pieces;) {
                const std::size_t from = c * kRankPiece, to = std::min(work, from + kRankPiece);
                if (kept) part.kept = kept->data() + from, part.kept_count = 0;
                rank_share(plan, from, to, among, candidate, text_masks, limit, part);
                piece_kept[c] = part.kept_count;
            }
        };
        std::vector<std::size_t> here = {0};  // the shares this thread ranks
        for (std::size_t p = 1; p < shares; ++p) {
            try {
                threads.push_back(spawn_thread("palette rank", [&run, p] { run(p); }));
            } catch (const std::system_error&) {
                here.push_back(p);  // no thread to be had: ranked here instead
            }
        }
        for (std::size_t p : here) run(p);
        for (std::thread& t : threads) t.join();
        // Each share holds every candidate of the overall best `limit` that
        // lies in it, so their union ranked and cut is the whole ranking.
        for (RankShare& part : parts)
            matches.insert(matches.end(), std::make_move_iterator(part.matches.begin()),
                           std::make_move_iterator(part.matches.end()));
        std::size_t kept_count = 0;
        if (kept)
            for (std::size_t c = 0; c < pieces; ++c) {
                std::copy_n(kept->data() + c * kRankPiece, piece_kept[c], kept->data() + kept_count);
                kept_count += piece_kept[c];
            }
        if (kept) kept->resize(kept_count);
        std::sort(matches.begin(), matches.end(), ranks_before);
        if (matches.size() > limit) matches.resize(limit);
        return matches;
    }
    sort_small_first(matches, ranks_before);
    return matches;
}

}  // namespace

std::vector<PaletteMatch> rank_candidates(PaletteState& state, std::string_view text, std::size_t count,
                                          const std::function<std::string_view(std::size_t)>& candidate,
                                          std::size_t limit, const std::vector<std::uint32_t>* among,
                                          std::vector<std::uint32_t>* kept) {
    return rank(state, text, count, candidate, nullptr, limit, among, kept);
}

std::vector<PaletteMatch> rank_candidates(PaletteState& state, std::string_view text, const FuzzyTexts& texts,
                                          std::size_t limit, const std::vector<std::uint32_t>* among,
                                          std::vector<std::uint32_t>* kept) {
    return rank(state, text, texts.size(), [&](std::size_t i) { return texts.text(i); }, texts.masks.data(), limit,
                among, kept);
}

namespace {

// Equal texts but for the case of ASCII letters.
bool same_letters(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::vector<PaletteItem> palette_results(PaletteState& state, const PaletteQuery& query, const PaletteSources& src) {
    std::vector<PaletteItem> out;
    const bool search = !query.text.empty();
    auto ranked = [&](std::size_t count, const std::function<std::string_view(std::size_t)>& candidate) {
        return rank_candidates(state, query.text, count, candidate);
    };
    switch (query.mode) {
        case PaletteMode::Commands: {
            // The rows of no menu (panels' header buttons) are not offered.
            std::vector<std::string> texts;
            std::vector<std::size_t> rows;
            for (std::size_t i = 0; i < src.commands.size(); ++i) {
                const CommandSpec& c = src.commands[i];
                if (c.menu.empty()) continue;
                texts.push_back(std::string(c.menu) + ": " + std::string(c.label));
                rows.push_back(i);
            }
            if (!search) {
                for (std::size_t row : rows) out.push_back({PaletteItem::Command{row}});
                break;
            }
            for (const PaletteMatch& m : ranked(texts.size(), [&](std::size_t i) { return std::string_view(texts[i]); }))
                out.push_back({PaletteItem::Command{rows[m.index]}});
            // A command named exactly what was typed ("show files") comes
            // before the fuzzy matches that score higher.
            std::stable_partition(out.begin(), out.end(), [&](const PaletteItem& item) {
                const CommandSpec& c = src.commands[std::get<PaletteItem::Command>(item.value).row];
                return same_letters(c.label, query.text) ||
                       same_letters(std::string(c.menu) + ": " + std::string(c.label), query.text);
            });
            break;
        }
        case PaletteMode::Files: {
            if (!search) {
                for (std::size_t i = 0; i < src.recent_files.size() && i < kPaletteRecentFiles; ++i)
                    out.push_back({PaletteItem::File{src.recent_files[i], {}}});
                break;
            }
            // The candidate texts are the labels the rows show, so the
            // positions point at the characters painted. A folder's index
            // comes packed with its snapshot; else it is packed here.
            std::span<const fs::path> paths = src.root ? src.file_index : src.recent_files;
            FuzzyTexts packed;
            const FuzzyTexts* texts = src.root ? src.file_texts : nullptr;
            if (!texts || texts->size() != paths.size()) {
                for (const fs::path& p : paths) packed.push_back(src.root ? p.native() : display_path(p, src.home));
                texts = &packed;
            }
            // The next key usually adds a letter: its matches are among this
            // key's, and only those need looking at.
            const std::vector<std::uint32_t>* among = nullptr;
            if (src.root && src.previous_hits &&
                fuzzy_narrows(FuzzyPattern::parse(src.previous_hits->text), FuzzyPattern::parse(query.text)))
                among = &src.previous_hits->indices;
            if (among && !among->empty() && among->back() >= paths.size()) among = nullptr;  // another index
            std::vector<std::uint32_t>* kept = nullptr;
            if (src.root && src.hits) {
                src.hits->text = query.text;
                kept = &src.hits->indices;
            }
            for (const PaletteMatch& m :
                 rank_candidates(state, query.text, *texts, kPaletteMaxFiles, among, kept)) {
                fs::path full = src.root ? *src.root / paths[m.index] : paths[m.index];
                out.push_back({PaletteItem::File{std::move(full), m.positions}});
            }
            break;
        }
        case PaletteMode::Line:
            if (auto line = parse_palette_line(query.text)) out.push_back({PaletteItem::Line{*line}});
            break;
        case PaletteMode::Symbol: {
            auto item = [&](std::size_t i) {
                const editor::OutlineItem& o = src.outline[i];
                return PaletteItem{PaletteItem::Symbol{o.name, o.start, o.kind}};
            };
            if (!search) {
                for (std::size_t i = 0; i < src.outline.size(); ++i) out.push_back(item(i));
                break;
            }
            for (const PaletteMatch& m :
                 ranked(src.outline.size(), [&](std::size_t i) { return std::string_view(src.outline[i].name); }))
                out.push_back(item(m.index));
            break;
        }
        case PaletteMode::Theme: {
            auto item = [&](std::size_t i) {
                const ThemeEntry& t = src.themes[i];
                return PaletteItem{PaletteItem::Theme{t.theme.name, theme_source_label(t.source)}};
            };
            if (!search) {
                for (std::size_t i = 0; i < src.themes.size(); ++i) out.push_back(item(i));
                break;
            }
            for (const PaletteMatch& m :
                 ranked(src.themes.size(), [&](std::size_t i) { return std::string_view(src.themes[i].theme.name); }))
                out.push_back(item(m.index));
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Body
// ---------------------------------------------------------------------------

std::size_t palette_first_visible(std::size_t selected, std::size_t count) {
    if (count <= kPaletteVisibleRows) return 0;
    const std::size_t first = selected > kPaletteVisibleRows - 1 ? selected - (kPaletteVisibleRows - 1) : 0;
    return std::min(first, count - kPaletteVisibleRows);
}

namespace {


// Each key counts once per frame, however often it was pressed.
bool pressed_this_frame(const gui::Input& input, gui::Key key) {
    for (const gui::Event& e : input.events)
        if (e.kind == gui::EventKind::Key && e.pressed && e.key == key) return true;
    return false;
}

std::string_view empty_text(PaletteMode mode, const PaletteState& state, const PaletteRowContext& rows) {
    if (mode == PaletteMode::Line) return "Type a line number";
    if (mode == PaletteMode::Files && !rows.root && !state.query.empty())
        return "No recent file matches. Open a folder to search all its files.";
    return "No matches";
}

}  // namespace

namespace {

constexpr float kPaletteGap = 6;  // under the field, and under the rows or the empty text

}  // namespace

float palette_body_height(std::size_t result_count) {
    const float list = result_count == 0
                           ? ImGui::GetTextLineHeight()
                           : kPaletteRowHeight * static_cast<float>(std::min(result_count, kPaletteVisibleRows));
    return kSearchFieldHeight + kPaletteGap + list + kPaletteGap;
}

PaletteBodyOutput show_palette(gui::Input& input, float width, PaletteMode mode, PaletteState& state,
                               std::span<const PaletteItem> results, const PaletteRowContext& rows, Color hover_fill,
                               Color selected_fill) {
    PaletteBodyOutput out;
    const Theme& theme = rows.theme;
    const float body_w = std::max(width - 16, 40.0f);

    // The input.
    if (state.focus_input) {
        // A palette opened in the frame another one closed must not inherit
        // the field's text from the toolkit's memory of the active field.
        ImGui::ClearActiveID();
        ImGui::SetKeyboardFocusHere();
        state.focus_input = false;
    }
    // The parts stack without the style's spacing: the gaps are the body's
    // own, and palette_body_height adds up the same parts.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const gui::TextEditOutput edit = search_field(theme, state.query, palette_placeholder(mode), body_w, "palette-input");
    if (edit.changed) state.selected = 0;
    out.query_changed = edit.changed;

    // Keys of this frame, read and left for others.
    const std::size_t n = results.size();
    if (n > 0 && pressed_this_frame(input, gui::Key::ArrowDown)) state.selected = state.selected + 1 >= n ? 0 : state.selected + 1;
    if (n > 0 && pressed_this_frame(input, gui::Key::ArrowUp)) state.selected = state.selected == 0 ? n - 1 : state.selected - 1;
    if (pressed_this_frame(input, gui::Key::Escape)) out.closed = true;
    if (n > 0 && pressed_this_frame(input, gui::Key::Enter)) out.chosen = clamp_selection(state.selected, n);
    // Enter with nothing to choose stays here: the toolkit's field would end
    // its edit on it, and the keys typed next would reach no one.
    if (n == 0)
        for (gui::Event& e : input.events)
            if (e.kind == gui::EventKind::Key && e.pressed && e.key == gui::Key::Enter) input.consume(e);

    ImGui::Dummy(ImVec2(body_w, kPaletteGap));

    if (n == 0) {
        const std::string_view empty = empty_text(mode, state, rows);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(u32(theme.text_muted)));
        ImGui::TextUnformatted(empty.data(), empty.data() + empty.size());
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(body_w, kPaletteGap));
        ImGui::PopStyleVar();
        return out;
    }

    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    const bool pointer_moved = delta.x != 0 || delta.y != 0;
    const std::size_t first = palette_first_visible(state.selected, n);
    const std::size_t last = std::min(n, first + kPaletteVisibleRows);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::size_t i = first; i < last; ++i) {
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + body_w, min.y + kPaletteRowHeight);
        const bool clicked = ImGui::InvisibleButton("row", ImVec2(body_w, kPaletteRowHeight));
        const bool hovered = ImGui::IsItemHovered();
        if (clicked) out.chosen = i;
        if (hovered && pointer_moved) state.selected = i;
        const bool is_selected = i == state.selected;
        if (is_selected) dl->AddRectFilled(min, max, u32(selected_fill), 7);
        else if (hovered) dl->AddRectFilled(min, max, u32(hover_fill), 7);
        paint_palette_row(rows, min, max, results[i], is_selected);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(body_w, kPaletteGap));
    ImGui::PopStyleVar();
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Rows
// ---------------------------------------------------------------------------

FileLabel file_label(const fs::path& path, const std::optional<fs::path>& root, const std::optional<fs::path>& home) {
    std::string label;
    if (root) {
        const fs::path rel = path.lexically_relative(*root);
        const bool inside = !rel.empty() && *rel.begin() != "..";
        label = utf8::lossy(inside ? rel.native() : path.native());
    } else {
        label = display_path(path, home);
    }
    FileLabel out;
    out.chars = utf8::decode_bytewise(label);
    const std::u32string name = path.has_filename() ? utf8::decode_bytewise(utf8::lossy(path.filename().native()))
                                                    : std::u32string();
    const std::size_t len = out.chars.size();
    out.name_start = name.size() >= len ? 0 : static_cast<std::uint32_t>(len - name.size());
    out.folder_end = 0;
    for (std::size_t i = out.name_start; i-- > 1;)
        if (out.chars[i] == U'/' || out.chars[i] == U'\\') {
            out.folder_end = static_cast<std::uint32_t>(i);
            break;
        }
    return out;
}

gui::LayoutJob palette_match_label(const FileLabel& label, std::span<const std::uint32_t> positions, Color text,
                                   const Theme& theme, std::uint32_t drop) {
    const Color accent = accent_color(theme);
    auto matched = [&](std::uint32_t i) { return std::binary_search(positions.begin(), positions.end(), i); };
    gui::LayoutJob job;
    const std::u32string_view chars = label.chars;
    for (std::uint32_t i = label.name_start; i < chars.size(); ++i) {
        gui::TextFormat f;
        f.font = matched(i) ? gui::FontId{"semibold", 14} : gui::FontId{std::string(gui::kProportional), 14};
        f.color = matched(i) ? accent : text;
        job.append(chars.substr(i, 1), f);
    }
    if (label.folder_end > 0) {
        gui::TextFormat plain;
        plain.font = gui::FontId{std::string(gui::kProportional), 12.5f};
        plain.color = theme.text_placeholder;
        job.append(std::u32string_view(U"  "), plain);
        drop = std::min(drop, label.folder_end);
        if (drop > 0) job.append(std::u32string_view(U"\u2026"), plain);
        for (std::uint32_t i = drop; i < label.folder_end; ++i) {
            gui::TextFormat f = plain;
            if (matched(i)) {
                f.font = gui::FontId{"semibold", 12.5f};
                f.color = accent;
            }
            job.append(chars.substr(i, 1), f);
        }
    }
    return job;
}

std::uint32_t palette_label_drop(const FileLabel& label, std::span<const std::uint32_t> positions, Color text,
                                 const Theme& theme, float available,
                                 const std::function<float(const gui::LayoutJob&)>& width_of) {
    auto fits = [&](std::uint32_t drop) {
        return width_of(palette_match_label(label, positions, text, theme, drop)) <= available;
    };
    if (label.folder_end == 0 || fits(0)) return 0;
    // The least number in 1..folder_end that fits; the whole folder when none does.
    std::uint32_t lo = 1, hi = label.folder_end;
    if (!fits(hi)) return hi;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (fits(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

namespace {

void paint_glyph(ImDrawList* dl, std::string_view glyph, float size, Color color, ImVec2 centre) {
    const gui::Galley g = gui::layout_text(glyph, gui::plain_format(gui::FontId{"icons", size}, color));
    gui::paint_galley(dl, ImVec2(centre.x - g.width / 2, centre.y - g.height / 2), g, color);
}

// Left end at x, centred on cy; `right` places its right end at x instead.
float paint_line(ImDrawList* dl, std::string_view text, const gui::FontId& font, Color color, float x, float cy,
                 bool right = false) {
    const gui::Galley g = gui::layout_text(text, gui::plain_format(font, color));
    gui::paint_galley(dl, ImVec2(right ? x - g.width : x, cy - g.height / 2), g, color);
    return g.width;
}

float text_width(std::string_view text, const gui::FontId& font) {
    return gui::layout_text(text, gui::plain_format(font)).width;
}

const ThemeEntry* find_theme(std::span<const ThemeEntry> themes, std::string_view name) {
    for (const ThemeEntry& e : themes)
        if (e.theme.name == name) return &e;
    return nullptr;
}

}  // namespace

void paint_palette_row(const PaletteRowContext& ctx, ImVec2 min, ImVec2 max, const PaletteItem& item, bool selected) {
    const Theme& theme = ctx.theme;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x = min.x, r = max.x, cy = (min.y + max.y) / 2;
    const Color row_text = selected ? theme.text : mix_colors(theme.text, theme.text_muted, 0.3f);
    const gui::FontId body{std::string(gui::kProportional), 14};

    if (const auto* c = std::get_if<PaletteItem::Command>(&item.value)) {
        if (c->row >= ctx.commands.size()) return;
        const CommandSpec& spec = ctx.commands[c->row];
        paint_glyph(dl, spec.glyph, 18, theme.icon, ImVec2(x + 18, cy));
        const gui::FontId menu_font{std::string(gui::kProportional), 13.5f};
        paint_line(dl, spec.menu, menu_font, theme.text_placeholder, x + 38, cy);
        paint_line(dl, spec.label, body, row_text, x + 38 + text_width(spec.menu, menu_font) + 8, cy);
        if (spec.shortcut)
            paint_line(dl, shortcut_label(*spec.shortcut), gui::FontId{"medium", 12.5f}, theme.text_muted, r - 12, cy, true);
    } else if (const auto* f = std::get_if<PaletteItem::File>(&item.value)) {
        const FileLabel label = file_label(f->path, ctx.root, ctx.home);
        if (ctx.gui) {
            const std::string name = utf8::lossy(f->path.filename().native());
            const IconAsset icon = icon_for_file(name);
            paint_svg(*ctx.gui, dl, icon_uri(icon), icon.svg, ImVec2(x + 10, cy - 8), ImVec2(x + 26, cy + 8));
        }
        const float available = std::max(r - 12 - (x + 36), 40.0f);
        const std::uint32_t drop = palette_label_drop(label, f->positions, row_text, theme, available,
                                                      [](const gui::LayoutJob& j) { return gui::layout(j).width; });
        gui::LayoutJob job = palette_match_label(label, f->positions, row_text, theme, drop);
        job.wrap.max_width = available;
        job.wrap.max_rows = 1;
        job.wrap.break_anywhere = true;
        const gui::Galley g = gui::layout(job);
        gui::paint_galley(dl, ImVec2(x + 36, cy - g.height / 2), g, row_text);
    } else if (const auto* s = std::get_if<PaletteItem::Symbol>(&item.value)) {
        const OutlineLook mark = outline_look(theme, s->kind);
        paint_glyph(dl, mark.glyph, 17, mark.color, ImVec2(x + 18, cy));
        paint_line(dl, s->name, gui::FontId{std::string(gui::kMonospace), 14}, row_text, x + 36, cy);
    } else if (const auto* t = std::get_if<PaletteItem::Theme>(&item.value)) {
        if (const ThemeEntry* e = find_theme(ctx.themes, t->name)) {
            const ImVec2 smin(x + 22 - 14, cy - 9), smax(x + 22 + 14, cy + 9);
            dl->AddRectFilled(smin, smax, u32(e->theme.editor_background), 4);
            const Color dots[3] = {e->theme.syntax_keyword.color, e->theme.syntax_function.color,
                                   e->theme.syntax_string.color};
            for (int k = 0; k < 3; ++k) dl->AddCircleFilled(ImVec2(smin.x + 7.0f * (k + 1), cy), 2.6f, u32(dots[k]));
            dl->AddRect(smin, smax, u32(color_with_alpha(theme.text, 30)), 4, 0, 1);
        }
        paint_line(dl, t->name, body, row_text, x + 46, cy);
        paint_line(dl, t->source, gui::FontId{std::string(gui::kProportional), 12.5f}, theme.text_placeholder, r - 12, cy,
                   true);
    } else if (const auto* l = std::get_if<PaletteItem::Line>(&item.value)) {
        paint_glyph(dl, "\uE242", 17, theme.icon, ImVec2(x + 18, cy));
        paint_line(dl, "Go to line " + std::to_string(l->line + 1), body, row_text, x + 36, cy);
    }
}

}  // namespace vandrel
