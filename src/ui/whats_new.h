// The What's New page: the release notes of every version compiled into the
// program, newest first, under a header with the logo, the title and the
// running version; the running version's entry carries an "Installed"
// badge. It keeps no state: every frame it sorts, parses, lays out and
// paints everything at positions it computes itself, inside the scroll area
// the frame gives it.
#pragma once

#include <imgui.h>

#include <array>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "settings/theme.h"
#include "ui/release_notes.h"

namespace vandrel {

namespace gui {
class Context;
}

// What the frame hands the page each frame.
struct WhatsNewArgs {
    ImVec2 visible_min, visible_max;  // the page's visible area, screen points
    float column_width = 680;         // clamp(visible width - 64, 200, 680)
    bool dark = true;
    Color text, muted, accent;
    std::string_view running_version;
    Color rule;                       // the lines between versions
    const Theme* theme = nullptr;     // the note styles and list markers
    OpenUrl open_url;                 // for the notes' links
};

// Where the page put its parts this frame (screen y), for checks.
struct WhatsNewLayout {
    float top = 0;                       // the header's top
    std::vector<float> heading_tops;     // per shown version, newest first
    std::vector<float> heading_heights;
    std::vector<float> rules;            // the line above every version but the first
    std::vector<float> notes_bottoms;    // below each version's last block
    std::optional<std::size_t> badge;    // the version with the "Installed" badge
    float content_bottom = 0;            // the end of the reserved content
};

// Paints the page into the current window (the scroll area's content, whose
// cursor sits at the top of the scrolled content) and reserves its height.
WhatsNewLayout show_whats_new(gui::Context& ctx, const WhatsNewArgs& args);

// The heading of a version: "1.0.0-beta.11" shows as "1.0.0 beta 11".
std::string display_version(std::string_view version);

// The top margin of the page for a visible area `height` tall.
float whats_new_top_margin(float height);

// The notes in the order the page shows them: newest first, equal versions
// in stored order.
std::array<ReleaseNote, kReleaseNoteCount> release_notes_newest_first();

}  // namespace vandrel
