/*
 * Paints a scrolling page of release notes in immediate mode, with a running y that starts below
 * the header and moves down past each heading and its blocks. Text is laid out first, so that its
 * measured size can place it, and then painted straight on the window's draw list, which does not
 * move the layout cursor. One empty item at the end therefore reserves the height. Links gathered
 * along the way are handled last, once every block has its place.
 */
#include "ui/whats_new.h"

#include <algorithm>
#include <vector>

#include "platform/version_order.h"
#include "gui/application.h"
#include "gui/text_layout.h"
#include "ui/file_icons.h"
#include "widgets/widgets.h"

namespace vandrel {

namespace {

constexpr float kLogoWidth = 33.8f;
constexpr float kLogoHeight = 52;
constexpr float kTextLeft = kLogoWidth + 16;  // title and subtitle, from the column's left edge
// Measured from the header's top, so 30 points stay free between the 52-point logo and the first
// heading.
constexpr float kFirstHeading = 82;
constexpr float kGapAboveRule = 14;
constexpr float kGapBelowRule = 26;
constexpr float kGapBelowHeading = 14;
constexpr float kBottomMargin = 48;

gui::Galley one_line(std::string_view text, const gui::FontId& font, Color color) {
    return gui::layout_text(text, gui::plain_format(font, color));
}

}  // namespace

// Eight percent of the height within fixed bounds: 500 gives 40, anything under 350 gives 28 and
// anything over 800 gives 64.
float whats_new_top_margin(float height) { return std::clamp(0.08f * height, 28.0f, 64.0f); }

// Splits at every dash and dot, then joins by position alone: a dot before the second and third
// piece, a space before each later one.
std::string display_version(std::string_view version) {
    std::string spaced(version);
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    std::replace(spaced.begin(), spaced.end(), '.', ' ');
    std::string out;
    std::size_t piece = 0, at = 0;
    while (true) {
        const std::size_t sp = spaced.find(' ', at);
        if (piece == 1 || piece == 2) out += '.';
        else if (piece > 2) out += ' ';
        out += spaced.substr(at, sp == std::string::npos ? std::string::npos : sp - at);
        if (sp == std::string::npos) break;
        at = sp + 1;
        ++piece;
    }
    return out;
}

std::array<ReleaseNote, kReleaseNoteCount> release_notes_newest_first() {
    std::array<ReleaseNote, kReleaseNoteCount> rows = RELEASE_NOTES;
    // Stable: a row moves left only past rows it is strictly newer than.
    for (std::size_t i = 1; i < rows.size(); ++i)
        for (std::size_t j = i; j > 0 && version_newer(rows[j].version, rows[j - 1].version); --j)
            std::swap(rows[j], rows[j - 1]);
    return rows;
}

WhatsNewLayout show_whats_new(gui::Context& ctx, const WhatsNewArgs& a) {
    WhatsNewLayout out;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Read before anything is drawn. The cursor moves with the scroll, so every y derived from it
    // does too.
    const float content_top = ImGui::GetCursorScreenPos().y;
    const float left = (a.visible_min.x + a.visible_max.x) / 2 - a.column_width / 2;
    const float right = left + a.column_width;
    const float top = content_top + whats_new_top_margin(a.visible_max.y - a.visible_min.y);
    out.top = top;

    // Header: logo, title, product and version.
    const std::string_view logo = a.dark ? kLogoUri : kLogoLightUri;
    paint_svg(ctx, dl, logo, embedded_image(logo), ImVec2(left, top), ImVec2(left + kLogoWidth, top + kLogoHeight));
    const gui::Galley title = one_line("What's New", gui::FontId{"semibold", 26}, a.text);
    // The title is centred 13 points below the top and the subtitle 39 below, the middles of the
    // logo's upper and lower halves.
    gui::paint_galley(dl, ImVec2(left + kTextLeft, top + 13 - title.height / 2), title, a.text);
    const gui::Galley subtitle = one_line("Vandrel " + std::string(a.running_version),
                                          gui::FontId{std::string(gui::kProportional), 14.5f}, a.muted);
    gui::paint_galley(dl, ImVec2(left + kTextLeft, top + 39 - subtitle.height / 2), subtitle, a.muted);

    const auto rows = release_notes_newest_first();
    // A named local, so that the reference bound to it stays valid for the whole call when no
    // theme is passed.
    const Theme fallback;
    const Theme& theme = a.theme ? *a.theme : fallback;
    std::vector<LinkedText> linked;
    float y = top + kFirstHeading;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            y += kGapAboveRule;
            dl->AddLine(ImVec2(left, y), ImVec2(right, y), to_straight_u32(a.rule), 1);
            out.rules.push_back(y);
            y += kGapBelowRule;
        }
        const gui::Galley heading =
            one_line(display_version(rows[i].version), gui::FontId{"semibold", i == 0 ? 19.0f : 16.0f}, a.text);
        gui::paint_galley(dl, ImVec2(left, y), heading, a.text);
        const float w = heading.width, h = heading.height;
        out.heading_tops.push_back(y);
        out.heading_heights.push_back(h);
        // Compares the exact text. If two entries held the running version, both would be painted
        // with a badge and out.badge would keep the later index.
        if (rows[i].version == a.running_version) {
            out.badge = i;
            const gui::Galley badge = one_line("Installed", gui::FontId{"semibold", 11.5f}, a.accent);
            // The pill is 20 high around the heading's middle, with 8 points on each side of its
            // text.
            const ImVec2 bmin(left + w + 10, y + h / 2 - 10), bmax(bmin.x + badge.width + 16, bmin.y + 20);
            dl->AddRectFilled(bmin, bmax, to_straight_u32(color_with_alpha(a.accent, 30)), 10);
            gui::paint_galley(dl,
                              ImVec2((bmin.x + bmax.x) / 2 - badge.width / 2, (bmin.y + bmax.y) / 2 - badge.height / 2),
                              badge, a.accent);
        }
        y += h + kGapBelowHeading;
        y = show_note_blocks(dl, parse_note_blocks(rows[i].notes), base_note_style(theme), left, a.column_width,
                             theme.text_muted, y, linked);
        out.notes_bottoms.push_back(y);
    }

    // The scroll area's content ends 48 below the last block.
    ImGui::SetCursorScreenPos(ImVec2(left, content_top));
    // Measured from content_top rather than from the header, so the top margin is part of the
    // scrollable height.
    ImGui::Dummy(ImVec2(a.column_width, std::max(y + kBottomMargin - content_top, 0.0f)));

    out.content_bottom = y + kBottomMargin;

    activate_note_links(a.visible_min, a.visible_max, linked, a.open_url);
    return out;
}

}  // namespace vandrel
