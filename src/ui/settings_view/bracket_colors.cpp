/*
 * Draws two wrapping rows that both edit the same list of colour texts. The first replaces the
 * whole list with a preset or clears it; the second parses the list into a BracketList, shows one
 * colour button per entry and writes texts back if something changed. Nothing is kept between
 * frames: each call starts again from the texts, so what one row writes is what the next one
 * reads. An empty list means the theme's own colours throughout.
 */
#include "ui/settings_view/bracket_colors.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "gui/interact.h"
#include "platform/numeric.h"
#include "gui/shapes.h"
#include "gui/text_layout.h"
#include "ui/settings_view/controls.h"
#include "ui/settings_view/rows.h"
#include "widgets/widgets.h"

namespace vandrel {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Must come first: the loop indexes `b` with the length of `a`.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// One preset's chip: swatches and name, (9n + 26 + name width) × 28.
bool preset_chip(const Theme& theme, const UiColors& ui, const BracketPreset& preset, bool selected) {
    const gui::Galley name = gui::layout_text(
        preset.name, gui::plain_format(gui::FontId{std::string(gui::kProportional), 13}, theme.text));
    const float n = static_cast<float>(preset.colors.size());
    // The text starts at 14 + 9n, so 12 px stay free to its right: with three colours the name
    // begins at 41 and the chip is 53 plus the name wide. bracket_color_presets reserves the same
    // sum, so the two must change together.
    const ImVec2 size(9 * n + 18 + name.width + 8, 28);
    const gui::Response r =
        gui::interact(ImGui::GetID(preset.name.data(), preset.name.data() + preset.name.size()), size, gui::Sense::Click);
    if (r.visible()) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        gui::Painter p(list, list->_ClipRectStack.back());
        const ImVec4 rect(r.min.x, r.min.y, r.max.x, r.max.y);
        if (selected) p.fill_rect(rect, ui.open_fill, 7);
        else if (r.hovered) p.fill_rect(rect, ui.hover_fill, 7);
        p.stroke_rect_inside(rect, selected ? accent_color(theme) : ui.separator, 7, 1);
        const float mid = (r.min.y + r.max.y) / 2;
        // Circles of radius 5 stand 9 apart and so overlap by 1 px. A text that doesn't parse
        // leaves its slot empty, and the name stays where it is.
        for (std::size_t i = 0; i < preset.colors.size(); ++i)
            if (auto c = parse_hex_color(preset.colors[i]))
                p.fill_circle(ImVec2(r.min.x + 12 + 9 * static_cast<float>(i), mid), 5, *c);
        p.text(ImVec2(r.min.x + 14 + 9 * n, mid - name.height / 2), name, theme.text);
    }
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r.clicked;
}

// The "✕" under a colour: none of the bundled fonts has U+2715, so the cross
// is two strokes inside the button.
bool remove_button(const Theme& theme, std::size_t i, ImVec2 size) {
    const std::string id = "##remove-" + std::to_string(i);
    const bool clicked = ImGui::Button(id.c_str(), size);
    // The rectangle and the hover test below belong to the last submitted item, so no other widget
    // may come between the button and them.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
    // Half the cross's extent, taken from the shorter side: a 23 × 18 button gives 18 × 0.22 =
    // 3.96.
    const float h = std::min(size.x, size.y) * 0.22f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 ink = to_straight_u32(theme.text_muted);
    list->AddLine(ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), ink, 1.5f);
    list->AddLine(ImVec2(c.x - h, c.y + h), ImVec2(c.x + h, c.y - h), ink, 1.5f);
    if (ImGui::IsItemHovered()) gui::tooltip_below(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), "Remove");
    return clicked;
}

}  // namespace

const std::vector<BracketPreset>& bracket_presets() {
    // Built on the first call and kept until the program ends, so references to it stay valid.
    static const std::vector<BracketPreset> presets = {
        {"Classic", {"#FFD700", "#DA70D6", "#179FFF"}},
        {"Pastel", {"#F2C14E", "#C792EA", "#82AAFF", "#89DDFF", "#C3E88D"}},
        {"Neon", {"#FF6AC1", "#00F5D4", "#FEE440", "#9B5DE5", "#00BBF9"}},
        {"Sunset", {"#FF8A65", "#FFB74D", "#F06292", "#BA68C8", "#7986CB"}},
        {"Forest", {"#A3BE8C", "#EBCB8B", "#88C0D0", "#B48EAD", "#D08770"}},
        {"Mono", {"#9DA5B4", "#7F848E", "#5C6370"}},
    };
    return presets;
}

bool preset_selected(const BracketPreset& preset, const std::vector<std::string>& rainbow_colors) {
    // A list that merely begins with a preset's colours doesn't match. Nor does an empty one, as
    // no preset is empty, so "Theme" and a chip are never both selected.
    if (rainbow_colors.size() != preset.colors.size()) return false;
    for (std::size_t i = 0; i < rainbow_colors.size(); ++i)
        if (!equal_ignoring_ascii_case(rainbow_colors[i], preset.colors[i])) return false;
    return true;
}

std::vector<std::string> colors_to_hex_texts(std::span<const Color> colors) {
    std::vector<std::string> out;
    out.reserve(colors.size());
    for (Color c : colors) out.push_back(color_to_rrggbb(c));
    return out;
}

// ---------------------------------------------------------------------------
// BracketList
// ---------------------------------------------------------------------------

BracketList BracketList::start(const Theme& theme, const std::vector<std::string>& rainbow_colors) {
    BracketList list;
    // The theme's colours are copied, so changing one of them turns the whole set into an explicit
    // list.
    if (rainbow_colors.empty()) {
        list.working = theme.rainbow;
        list.removable = theme.rainbow.size() > 1;
    } else {
        // Texts that don't parse are skipped. They stay in the setting until a change, when
        // write_back stores the parsed colours alone.
        for (const std::string& text : rainbow_colors)
            if (auto c = parse_hex_color(text)) list.working.push_back(*c);
        list.removable = rainbow_colors.size() != 1;
    }
    return list;
}

void BracketList::edit(std::size_t i, Color c) {
    if (i >= working.size()) return;
    working[i] = c;
    changed = true;
}

void BracketList::apply_removal() {
    // An index past the end changes nothing and doesn't set `changed`.
    if (!remove || *remove >= working.size()) return;
    working.erase(working.begin() + static_cast<std::ptrdiff_t>(*remove));
    remove.reset();
    changed = true;
}

void BracketList::add(const Theme& theme) {
    // The limit isn't checked here: the caller asks can_add() first.
    working.push_back(accent_color(theme));
    changed = true;
}

void BracketList::write_back(std::vector<std::string>& rainbow_colors) const {
    // Without this test, merely showing the page would store the theme's colours as an explicit
    // list, and a later theme switch would no longer change them.
    if (changed) rainbow_colors = colors_to_hex_texts(working);
}

// ---------------------------------------------------------------------------
// The two rows
// ---------------------------------------------------------------------------

void bracket_color_presets(const Theme& theme, std::vector<std::string>& rainbow_colors) {
    const UiColors ui = UiColors::from_theme(theme);
    FlowRow row(28, ImGui::GetStyle().ItemSpacing.x);
    const float fh = ImGui::GetFrameHeight();
    row.next(ImVec2(plain_button_width("Theme"), fh));
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    // The click takes effect before the chips are drawn, so they already compare against the empty
    // list.
    if (ImGui::Selectable("Theme", rainbow_colors.empty(), 0, ImVec2(plain_button_width("Theme"), fh)))
        rainbow_colors.clear();
    ImGui::PopStyleVar();
    for (const BracketPreset& preset : bracket_presets()) {
        // Measured with the same font and size as in preset_chip, so the reserved place fits the
        // chip.
        const float name_width =
            gui::layout_text(preset.name, gui::plain_format(gui::FontId{std::string(gui::kProportional), 13})).width;
        const float width = 9 * static_cast<float>(preset.colors.size()) + 26 + name_width;
        row.next(ImVec2(width, 28));
        if (preset_chip(theme, ui, preset, preset_selected(preset, rainbow_colors)))
            rainbow_colors.assign(preset.colors.begin(), preset.colors.end());
    }
    row.end();
}

void bracket_color_list(const Theme& theme, std::vector<std::string>& rainbow_colors) {
    BracketList list = BracketList::start(theme, rainbow_colors);
    const float fh = ImGui::GetFrameHeight();
    const ImVec2 remove_size(fh, 18);
    const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
    // The button, the gap and the remove button stacked: 23 + 4 + 18 = 45 with a frame height of
    // 23 and a spacing of 4.
    const float group_h = fh + (list.removable ? spacing_y + remove_size.y : 0);
    FlowRow row(std::max(group_h, fh), ImGui::GetStyle().ItemSpacing.x);
    for (std::size_t i = 0; i < list.working.size(); ++i) {
        row.next(ImVec2(fh, group_h));
        // Every colour button has the same label, so the index is what keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginGroup();
        // The toolkit edits straight colour channels from 0 to 1, so the premultiplied colour is
        // converted here and back after an edit.
        const StraightRgba s = to_straight_rgba(list.working[i]);
        float rgba[4] = {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f};
        if (ImGui::ColorEdit4("##bracket-color", rgba,
                              ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                  ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf)) {
            auto channel = [](float v) { return float_to_int<std::uint8_t>(static_cast<double>(v) * 255.0 + 0.5); };
            list.edit(i, premultiplied(channel(rgba[0]), channel(rgba[1]), channel(rgba[2]), channel(rgba[3])));
        }
        // Only noted: erasing inside the loop would shift the entries still to be drawn.
        if (list.removable && remove_button(theme, i, remove_size)) list.remove = i;
        ImGui::EndGroup();
        ImGui::PopID();
    }
    // Comes before can_add(), so removing one of eight colours brings "+ Add" back in the same
    // frame.
    list.apply_removal();
    if (list.can_add()) {
        row.next(ImVec2(plain_button_width("+ Add"), fh));
        if (ImGui::Button("+ Add")) list.add(theme);
    }
    row.end();
    list.write_back(rainbow_colors);
}

}  // namespace vandrel
