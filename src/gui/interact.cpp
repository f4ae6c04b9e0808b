#include "gui/interact.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "gui/application.h"
#include "gui/field_text.h"
#include "gui/places.h"
#include "gui/visuals.h"

namespace vandrel::gui {

namespace {

constexpr ImGuiButtonFlags kAllButtons =
    ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle;

Response behave(ImGuiID id, const ImRect& bb, Sense sense) {
    Response r;
    r.id = id;
    r.min = bb.Min;
    r.max = bb.Max;
    bool hovered = false, held = false;
    // Overlap allowed: a widget drawn over this one after it in the frame
    // (a tab's close area) takes the pointer where it lies. ImGui then
    // refuses the hover while another widget was hovered in the previous
    // frame, which would drop a press that comes with the pointer's arrival
    // (a scripted click): only a pointer that was already over this widget
    // can be over an overlay on it.
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 before(io.MousePos.x - io.MouseDelta.x, io.MousePos.y - io.MouseDelta.y);
    const bool was_over = bb.Contains(before);
    ImGuiButtonFlags flags = kAllButtons | ImGuiButtonFlags_PressedOnClickRelease;
    if (was_over) flags |= ImGuiButtonFlags_AllowItemOverlap;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, flags);
    ImGui::SetItemAllowOverlap();
    r.hovered = hovered;
    r.pressed = held;
    if (pressed) {
        // The button released on the widget this frame; a keyboard activation counts as primary.
        if (io.MouseReleased[2]) r.middle_clicked = true;
        else if (io.MouseReleased[1]) r.secondary_clicked = true;
        else r.clicked = true;
    }
    if (sense == Sense::ClickAndDrag) {
        // The drag flag of the previous frame, so a drag starts once.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID key = derived_id(id, "drag");
        const bool was_dragging = storage->GetBool(key, false);
        if (held && ImGui::IsMouseDown(0)) {
            r.drag_delta = ImGui::GetMouseDragDelta(0);
            r.dragged = ImGui::IsMouseDragging(0);
            r.drag_started = r.dragged && !was_dragging;
        }
        r.drag_stopped = was_dragging && !r.dragged;
        if (r.dragged != was_dragging) storage->SetBool(key, r.dragged);
        // Releasing at the end of a drag is no click.
        if (was_dragging && !held) r.clicked = false;
    }
    return r;
}

}  // namespace

Response interact(ImGuiID id, ImVec2 size, Sense sense) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + std::max(size.x, 0.0f), pos.y + std::max(size.y, 0.0f)));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id)) {
        Response r;
        r.id = id;
        r.min = bb.Min;
        r.max = bb.Max;
        return r;
    }
    return behave(id, bb, sense);
}

namespace {

// Where a tooltip of `size` goes: just below [min, max], or above it where
// the window ends; never over the rectangle, and inside the window.
ImVec2 tooltip_position(ImVec2 min, ImVec2 max, ImVec2 size) {
    const ImGuiViewport* view = ImGui::GetMainViewport();
    constexpr float gap = 4;
    const float right = view->Pos.x + view->Size.x, bottom = view->Pos.y + view->Size.y;
    const float x = std::max(view->Pos.x, std::min(min.x, right - size.x));
    const float y = max.y + gap + size.y <= bottom ? max.y + gap : std::max(view->Pos.y, min.y - gap - size.y);
    return ImVec2(x, y);
}

// A tooltip window at `pos` with a window's margin, whatever padding the
// panel that asks for it uses (a canvas or a dock body has none).
void begin_tooltip_at(ImVec2 pos) {
    const float margin = widget_style().window_margin;
    ImGui::SetNextWindowPos(pos);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    ImGui::BeginTooltip();
    ImGui::PopStyleVar();
}

}  // namespace

void tooltip_below(ImVec2 min, ImVec2 max, std::string_view text) {
    const float margin = widget_style().window_margin;
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    begin_tooltip_at(tooltip_position(min, max, ImVec2(size.x + 2 * margin, size.y + 2 * margin)));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

void begin_tooltip_below(ImVec2 min, ImVec2 max) {
    // The content is not known yet: the tooltip's size of the last frame
    // (ImGui's one tooltip window) places it.
    const ImGuiWindow* last = ImGui::FindWindowByName("##Tooltip_00");
    begin_tooltip_at(tooltip_position(min, max, last ? last->Size : ImVec2(0, 0)));
}

Response interact_rect(ImGuiID id, ImVec2 min, ImVec2 max, Sense sense) {
    const ImRect bb(min, max);
    // Registered as an item without moving the cursor, so hovering and
    // ids work as for any widget.
    if (!ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_None)) {
        Response r;
        r.id = id;
        r.min = min;
        r.max = max;
        return r;
    }
    return behave(id, bb, sense);
}

namespace {

// What ImGui's own rows (Selectable, MenuItem, BeginMenu) add around their
// item: their fill reaches half the item spacing past it on each side.
ImVec2 row_pad() {
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    return ImVec2(IM_FLOOR(spacing.x * 0.5f), IM_FLOOR(spacing.y * 0.5f));
}

}  // namespace

bool begin_menu_popup(Context& ctx, const char* id) {
    // Menus have an inner margin of their own, narrower than a window's,
    // from the border to the rows' fills: the window's padding holds the
    // margin and what the rows' fills add around them.
    const float margin = widget_style().menu_margin;
    const ImVec2 pad = row_pad();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin + pad.x, margin + pad.y));
    const bool open = ImGui::BeginPopup(id);
    ImGui::PopStyleVar();
    if (!open) return false;
    if (ctx.input().consume_key(Modifiers{}, Key::Escape)) ImGui::CloseCurrentPopup();
    return true;
}

bool begin_menu(const char* label, float min_width) {
    const float margin = widget_style().menu_margin;
    // The floor goes to the submenu's window (BeginMenu drops it while
    // closed): an empty item for it would add a spacing above the first row.
    if (min_width > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    const bool open = ImGui::BeginMenu(label);  // the submenu's window takes the padding as it begins
    ImGui::PopStyleVar();
    return open;
}

bool menu_item(const char* label, const char* shortcut) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float inset = IM_FLOOR(style.ItemSpacing.x * 0.5f);  // the text from the row's ends
    const float line = ImGui::GetTextLineHeight();
    const float row_h = line + style.ItemSpacing.y;  // the pitch of ImGui's own menu rows
    const float label_w = ImGui::CalcTextSize(label, nullptr, true).x;
    const bool has_keys = shortcut && *shortcut;
    const float keys_w = has_keys ? ImGui::CalcTextSize(shortcut).x : 0;
    const float gap = has_keys ? style.ItemSpacing.x * 4 : 0;
    ImGui::PushID(label);
    // Rows touch (no spacing, no half-spacing pad), so the hover fill is the
    // row and the first and last rows lie on the menu's margin.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0));
    constexpr ImGuiSelectableFlags kRowFlags =
        ImGuiSelectableFlags(ImGuiSelectableFlags_SelectOnRelease) | ImGuiSelectableFlags(ImGuiSelectableFlags_SetNavIdOnHover) |
        ImGuiSelectableFlags(ImGuiSelectableFlags_SpanAvailWidth) | ImGuiSelectableFlags(ImGuiSelectableFlags_NoPadWithHalfSpacing);
    const bool pressed =
        ImGui::Selectable("##menu-row", false, kRowFlags, ImVec2(inset * 2 + label_w + gap + keys_w, row_h));
    ImGui::PopStyleVar();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float y = min.y + (row_h - line) / 2;
    ImGui::RenderText(ImVec2(min.x + inset, y), label);
    if (has_keys) {
        ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
        ImGui::RenderText(ImVec2(max.x - inset - keys_w, y), shortcut, nullptr, false);
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
    return pressed;
}

bool button(const char* label, ImVec2 size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 fit = ImGui::CalcItemSize(size, text.x + style.FramePadding.x * 2, text.y + style.FramePadding.y * 2);
    const auto& least = widget_style().interact_size;
    const bool clicked = ImGui::Button(label, ImVec2(std::max(fit.x, least[0]), std::max(fit.y, least[1])));
    if (noting_places()) {
        std::string name = "button:" + std::string(label, ImGui::FindRenderedTextEnd(label));
        std::ranges::replace(name, ' ', '_');
        note_place(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    return clicked;
}

bool begin_combo(const char* id, const char* preview) {
    const float margin = widget_style().menu_margin;
    // With a size constraint of its own, BeginCombo keeps it (widening to the box).
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, widget_style().combo_height));
    // The list takes its padding above and below from the padding in force
    // (a dialog drawn without one left the first option on the border and
    // the last one cut by it); the options' fills reach half the item
    // spacing past them.
    const ImVec2 pad = row_pad();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin + pad.y));
    const bool open = ImGui::BeginCombo(id, preview);
    ImGui::PopStyleVar();
    if (!open) return false;
    // Its sides follow the box's text (the frame padding): the options' fills
    // reach from there to the margin, half of a wider item spacing on each side.
    const float side = std::max(ImGui::GetStyle().FramePadding.x - margin, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * side, ImGui::GetStyle().ItemSpacing.y));
    return true;
}

void end_combo() {
    ImGui::PopStyleVar();
    ImGui::EndCombo();
}

void raise_current_window() { ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow()); }

void raise_open_popups() {
    for (const ImGuiPopupData& popup : GImGui->OpenPopupStack)
        if (popup.Window) ImGui::BringWindowToDisplayFront(popup.Window);
}

bool any_popup_open() { return !GImGui->OpenPopupStack.empty(); }

bool close_innermost_popup() {
    const int open = GImGui->OpenPopupStack.Size;
    if (open == 0) return false;
    ImGui::ClosePopupToLevel(open - 1, true);
    return true;
}

ImGuiID derived_id(ImGuiID parent, std::string_view name) {
    return ImHashStr(name.data(), name.size(), parent);
}

bool has_keyboard_focus(ImGuiID id) { return id != 0 && GImGui->ActiveId == id; }

FieldKeys take_field_keys(Input& input, ImGuiID field) {
    FieldKeys keys;
    if (!has_keyboard_focus(field)) return keys;
    for (Event& e : input.events) {
        if (e.consumed || e.kind != EventKind::Key || !e.pressed) continue;
        if (e.key == Key::Enter) keys.enter = true;
        else if (e.key == Key::Escape) keys.escape = true;
        else continue;
        input.consume(e);
    }
    if (keys.escape) ImGui::ClearActiveID();
    return keys;
}

TextEditOutput text_edit_singleline(std::string_view id, std::string& text, std::string_view hint, ImU32 hint_color,
                                    float width, float min_height) {
    TextEditOutput out;
    const std::string label = "##" + std::string(id);
    const float font = ImGui::GetFontSize();
    const float pad_y = std::max((min_height - font) / 2, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, pad_y));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, hint_color);  // ImGui draws the hint in this colour
    ImGui::SetNextItemWidth(width);
    const std::string hint_text(hint);
    out.changed = input_text(label.c_str(), hint_text.c_str(), text);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
    out.response.id = ImGui::GetItemID();
    out.response.min = ImGui::GetItemRectMin();
    out.response.max = ImGui::GetItemRectMax();
    out.response.hovered = ImGui::IsItemHovered();
    out.response.pressed = ImGui::IsItemActive() && ImGui::IsMouseDown(0);
    out.response.clicked = ImGui::IsItemClicked(0);
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(out.response.id))
        out.cursor = state->Stb.cursor;
    return out;
}

}  // namespace vandrel::gui
