/*
 * Turns a small Markdown subset into painted text with clickable links. parse_note_blocks splits
 * the text into blocks line by line, show_note_blocks sends each block through note_layout_job and
 * paints it down the column, and activate_note_links compares the pointer with the laid-out blocks
 * that hold links. Link ranges count code points of the laid-out text, with the markers gone, so
 * the layout and the hit test must count the same way. The list of linked blocks belongs to the
 * caller and is only appended to here, so it has to start empty for each frame.
 */
#include "ui/release_notes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/utf8_text.h"

namespace vandrel {

namespace {

std::string_view trimmed(std::string_view s) { return utf8::trim_white_space(s).value_or(s); }

// "12" or "+12" up to 4294967295; none for anything else.
std::optional<std::uint32_t> item_number(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the value is at most 4294967295 before the next
        // multiplication and 64 bits cannot overflow, however long the digits run.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Code points rather than bytes: "é" is two bytes in UTF-8 but counts as one, as link ranges
// require.
std::uint32_t char_count(std::string_view s) { return static_cast<std::uint32_t>(utf8::decode_lossy(s).size()); }

}  // namespace

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------

std::vector<NoteBlock> parse_note_blocks(std::string_view markdown) {
    std::vector<NoteBlock> blocks;
    // True while a plain line may still join the block before it. Blank lines and headings end
    // that; list items and paragraphs start it.
    bool continuation = false;
    std::size_t at = 0;
    while (at < markdown.size()) {
        const std::size_t nl = markdown.find('\n', at);
        std::string_view raw = markdown.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        at = nl == std::string_view::npos ? markdown.size() : nl + 1;
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        const std::string_view line = trimmed(raw);
        if (line.empty()) {
            continuation = false;
            continue;
        }
        std::optional<std::uint32_t> number;
        std::string_view item_text;
        // For "12. Text" the dot is at 2, giving number 12 and item text "Text". In "Done. Next"
        // the part before the dot is not a number, so the line goes on as plain text.
        if (const std::size_t dot = line.find(". "); dot != std::string_view::npos && dot > 0) {
            number = item_number(line.substr(0, dot));
            item_text = line.substr(dot + 2);
        }
        if (line.starts_with("## ")) {
            blocks.emplace_back(NoteHeading{2, std::string(trimmed(line.substr(3)))});
            continuation = false;
        } else if (line.starts_with("### ")) {
            blocks.emplace_back(NoteHeading{2, std::string(trimmed(line.substr(4)))});
            continuation = false;
        } else if (line.starts_with("# ")) {
            blocks.emplace_back(NoteHeading{1, std::string(trimmed(line.substr(2)))});
            // The space is part of the marker, so a line opening with bold text, such as "**Vim
            // mode.**", is not taken for a bullet. Indentation is already trimmed, so nested items
            // come out at one level.
            continuation = false;
        } else if (line.starts_with("- ") || line.starts_with("* ")) {
            blocks.emplace_back(NoteListItem{std::nullopt, std::string(line.substr(2))});
            continuation = true;
        } else if (number) {
            blocks.emplace_back(NoteListItem{number, std::string(item_text)});
            // A wrapped line joins its block with a single space: "- one" followed by "  two"
            // gives one item, "one two". All three block types have a text member, which lets one
            // visitor serve them.
            continuation = true;
        } else if (continuation && !blocks.empty() && !std::holds_alternative<NoteHeading>(blocks.back())) {
            std::string& text = std::visit(
                [](auto& b) -> std::string& { return b.text; }, blocks.back());
            text += ' ';
            text += line;
        } else {
            blocks.emplace_back(NoteParagraph{std::string(line)});
            continuation = true;
        }
    }
    return blocks;
}

// ---------------------------------------------------------------------------
// Inline runs and styles
// ---------------------------------------------------------------------------

NoteJob note_layout_job(std::string_view text, const NoteStyle& style, float wrap_width) {
    NoteJob out;
    out.job.wrap.max_width = wrap_width;
    out.job.wrap.overflow_character = 0;
    bool bold = false;
    // Code points emitted so far. Only append advances it, so it is the position at which the next
    // run starts.
    std::uint32_t chars = 0;

    // Code keeps its own font even inside bold text; links follow the current weight.
    auto format = [&](bool code, bool link) {
        gui::TextFormat f;
        f.valign = gui::VAlign::Center;
        f.color = link ? style.link : style.text;
        if (code) {
            f.font = style.code;
            f.background = style.code_background;
        } else {
            f.font = bold ? style.bold : style.body;
            f.line_height = style.line_height;
        }
        if (link) f.underline = color_with_alpha(style.link, 140);
        return f;
    };
    auto append = [&](std::string_view run, bool code, bool link) {
        if (run.empty()) return;
        out.job.append(run, format(code, link));
        chars += char_count(run);
    };

    std::string_view rest = text;
    while (true) {
        const std::size_t stars = rest.find("**"), tick = rest.find('`'), open = rest.find('[');
        // npos is the largest possible value, so the minimum is the nearest marker found, and
        // equals npos only when none is left.
        const std::size_t first = std::min({stars, tick, open});
        if (first == std::string_view::npos) {
            append(rest, false, false);
            break;
        }
        // Emitted before a "**" is handled, so the text in front of it keeps the old weight.
        append(rest.substr(0, first), false, false);
        if (first == stars) {
            // An unmatched "**" makes the rest of the block bold; the flag is local, so the next
            // block starts plain again.
            bold = !bold;
            rest.remove_prefix(first + 2);
        } else if (first == tick) {
            const std::size_t close = rest.find('`', first + 1);
            if (close != std::string_view::npos) {
                // The contents go out as they are, so stars and brackets inside code are not read
                // as markers.
                append(rest.substr(first + 1, close - first - 1), true, false);
                rest.remove_prefix(close + 1);
            } else {
                // Without a closing tick this one is shown literally, and the text after it is
                // still scanned for other markers.
                append("`", false, false);
                rest.remove_prefix(first + 1);
            }
        } else {
            const std::size_t mid = rest.find("](", first + 1);
            const std::size_t end = mid == std::string_view::npos ? mid : rest.find(')', mid + 2);
            const std::string_view label =
                mid == std::string_view::npos ? std::string_view{} : rest.substr(first + 1, mid - first - 1);
            // In "[a] see [b](u)" the first bracket finds the "](" after b, so its label would be
            // "a] see [b". The inner bracket rejects that: the first "[" is shown as text and the
            // scan goes on to find the link b.
            if (end != std::string_view::npos && label.find('[') == std::string_view::npos) {
                // Taken before the label is appended. In "see [docs](u)" four characters come
                // first, so the link covers 4 to 8, end excluded.
                const std::uint32_t start = chars;
                append(label, false, true);
                out.links.push_back(NoteLink{start, start + char_count(label),
                                             std::string(rest.substr(mid + 2, end - mid - 2))});
                rest.remove_prefix(end + 1);
            } else {
                append("[", false, false);
                rest.remove_prefix(first + 1);
            }
        }
    }
    return out;
}

NoteStyle base_note_style(const Theme& theme) {
    NoteStyle s;
    s.body = gui::FontId{std::string(gui::kProportional), 14.5f};
    s.bold = gui::FontId{"semibold", 14.5f};
    s.code = gui::FontId{std::string(gui::kMonospace), 13};
    s.text = theme.text;
    s.link = theme.text_accent;
    s.code_background = UiColors::from_theme(theme).hover_fill;
    s.line_height = 23;
    return s;
}

NoteStyle heading_note_style(const NoteStyle& base, int level) {
    NoteStyle s = base;
    const float size = level == 1 ? 16.5f : 15.0f;
    s.body = gui::FontId{"semibold", size};
    // Both fonts are the same, so "**" has no visible effect in a heading. The code font is left
    // at the base size.
    s.bold = s.body;
    s.line_height = 1.5f * size;
    return s;
}

// ---------------------------------------------------------------------------
// Painting and links
// ---------------------------------------------------------------------------

float show_note_blocks(ImDrawList* list, const std::vector<NoteBlock>& blocks, const NoteStyle& base, float left,
                       float width, Color marker, float y, std::vector<LinkedText>& linked) {
    constexpr float kListIndent = 22;
    bool first = true;
    for (const NoteBlock& block : blocks) {
        float gap = 0, x = left, wrap = width;
        NoteStyle style = base;
        std::string_view text;
        const NoteListItem* item = nullptr;
        if (const auto* h = std::get_if<NoteHeading>(&block)) {
            gap = first ? 0 : 20;
            style = heading_note_style(base, h->level);
            text = h->text;
        } else if (const auto* p = std::get_if<NoteParagraph>(&block)) {
            gap = first ? 0 : 12;
            text = p->text;
        } else {
            item = &std::get<NoteListItem>(block);
            gap = 6;
            x = left + kListIndent;
            // Narrowed by the indent, so list text ends at the same right edge as paragraphs.
            wrap = width - kListIndent;
            text = item->text;
        }
        first = false;
        NoteJob job = note_layout_job(text, style, wrap);
        gui::Galley galley = gui::layout(job.job);
        y += gap;
        if (item) {
            // Middle of the item's first row, so the marker stays at the top of an item that
            // wraps.
            const float cy = y + base.line_height / 2;
            if (!item->number) {
                list->AddCircleFilled(ImVec2(left + 8, cy), 2.6f, to_straight_u32(marker), 12);
            } else {
                const gui::Galley g = gui::layout_text(std::to_string(*item->number) + ".",
                                                       gui::plain_format(base.body, marker));
                // Right-aligned to end at left + 14, so the dots of "9." and "10." line up, 8
                // short of the text.
                gui::paint_galley(list, ImVec2(left + 14 - g.width, cy - g.height / 2), g, marker);
            }
        }
        gui::paint_galley(list, ImVec2(x, y), galley, style.text);
        // Read before the next line may move the galley away.
        const float height = galley.height;
        if (!job.links.empty()) linked.push_back(LinkedText{std::move(galley), ImVec2(x, y), std::move(job.links)});
        y += height;
    }
    return y;
}

void activate_note_links(ImVec2 visible_min, ImVec2 visible_max, const std::vector<LinkedText>& linked,
                         const OpenUrl& open_url) {
    if (!ImGui::IsMousePosValid()) return;
    const ImVec2 p = ImGui::GetIO().MousePos;
    // Blocks scrolled out of view are painted and listed too; without this test a link hidden
    // beyond the visible area could still be clicked.
    if (p.x < visible_min.x || p.x > visible_max.x || p.y < visible_min.y || p.y > visible_max.y) return;
    for (const LinkedText& t : linked) {
        const float lx = p.x - t.pos.x, ly = p.y - t.pos.y;
        if (lx < 0 || ly < 0 || lx > t.galley.width || ly > t.galley.height) continue;
        const std::uint64_t cursor = t.galley.cursor_at(lx, ly).value;
        // The end is excluded: a link from 4 to 8 is hit at positions 4 to 7.
        const auto hit = std::find_if(t.links.begin(), t.links.end(),
                                      [&](const NoteLink& l) { return l.start <= cursor && cursor < l.end; });
        if (hit == t.links.end()) continue;
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // A completed click: released this frame without dragging away.
        const ImGuiIO& io = ImGui::GetIO();
        const float threshold = io.MouseDragThreshold;
        // ImGui keeps the squared largest distance from the press, hence the squared threshold.
        // Since it is the largest, dragging away and coming back does not count as a click. An
        // empty open_url is skipped, because calling it would throw.
        if (io.MouseReleased[0] && io.MouseDragMaxDistanceSqr[0] <= threshold * threshold && open_url)
            open_url(hit->url);
        return;
    }
}

}  // namespace vandrel
