#include "gui/focus.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

namespace vandrel::gui {

namespace {

// The field the keys go back to when next drawn. ImGui has one context in
// the program, and one text field state.
std::optional<KeysHolder> field_return;

// ImGui's active item is a text field.
bool text_field_active(const ImGuiContext* g) { return g && g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID; }

}  // namespace

void Focus::begin_frame() {
    if (focused_ && !seen_) focused_.reset();
    seen_ = false;
    taken_this_frame_ = false;
    field_claimed_ = false;
    field_return.reset();
    drawn_.clear();
    areas_drawn_before_ = std::exchange(areas_drawn_, 0U);
}

void Focus::interested(WidgetId id) {
    drawn_.push_back(id);
    if (focused_ != id) return;
    seen_ = true;
    focused_area_ = area_;
}

void Focus::request(WidgetId id) {
    // Only a real hand-over takes the keyboard from ImGui's active item: a
    // click in the widget that already has the focus would otherwise end its
    // own drag.
    if (focused_ != id) taken_this_frame_ = true;
    focused_ = id;
    seen_ = true;
    focused_area_ = area_;
    field_return.reset();
}

void Focus::offer(WidgetId id) {
    if (!focused_ && !field_claimed_) request(id);
}

void Focus::surrender(WidgetId id) {
    if (focused_ == id) focused_.reset();
}

void Focus::hand_to_text_field() {
    focused_.reset();
    field_claimed_ = true;
    field_return.reset();
}

void Focus::enter_area(int area) {
    const ImGuiContext* g = GImGui;
    area_ = area;
    if (area > 0 && area < 32) areas_drawn_ |= 1U << area;
    field_alive_at_enter_ = g && g->ActiveId != 0 && g->ActiveIdIsAlive == g->ActiveId;
}

void Focus::leave_area() {
    const ImGuiContext* g = GImGui;
    // The active field was drawn in the area.
    if (text_field_active(g) && g->ActiveIdIsAlive == g->ActiveId && !field_alive_at_enter_) {
        field_ = g->ActiveId;
        field_area_ = area_;
    }
    area_ = 0;
}

KeysHolder Focus::holder() const {
    KeysHolder h;
    if (focused_) {
        h.widget = focused_;
        h.area = focused_area_;
        return h;
    }
    const ImGuiContext* g = GImGui;
    if (text_field_active(g)) {
        h.field = g->ActiveId;
        h.cursor = g->InputTextState.Stb.cursor;
        h.select_start = g->InputTextState.Stb.select_start;
        h.select_end = g->InputTextState.Stb.select_end;
        h.area = field_ == g->ActiveId ? field_area_ : 0;
    }
    return h;
}

void Focus::give_back(const KeysHolder& holder) {
    if (holder.widget) {
        offer(*holder.widget);
        return;
    }
    if (holder.field == 0 || focused_ || field_claimed_) return;
    hand_to_text_field();
    field_return = holder;
}

bool Focus::focused_drawn() const { return !focused_ || std::ranges::find(drawn_, *focused_) != drawn_.end(); }

bool Focus::field_return_waiting() const { return field_return.has_value(); }

void Focus::drop_field_return() { field_return.reset(); }

bool take_field_return(unsigned field) {
    if (!field_return || field_return->field != field) return false;
    const KeysHolder h = *field_return;
    field_return.reset();
    // ImGui keeps the caret of a field it activates when its one text state
    // still names that field; another field (the palette's) used it since.
    ImGuiInputTextState& state = GImGui->InputTextState;
    state.ID = field;
    state.Stb = ImStb::STB_TexteditState{};
    state.Stb.single_line = 1;
    state.Stb.initialized = 1;
    state.Stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    state.Stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
    state.Stb.cursor = h.cursor;
    state.Stb.select_start = h.select_start;
    state.Stb.select_end = h.select_end;
    return true;
}

}  // namespace vandrel::gui
