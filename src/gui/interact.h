// What ImGui 1.86 lacks for our own widgets: a response with the pointer's
// buttons and drags over a rectangle, ids derived from another id, whether
// an id holds the keyboard, and a frameless one-line text edit.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

namespace vandrel::gui {

// How a widget reacts: to clicks only, or to clicks and drags.
enum class Sense : unsigned char { Click, ClickAndDrag };

struct Response {
    ImGuiID id = 0;
    ImVec2 min, max;                // the widget's rectangle, screen points
    bool hovered = false;           // the pointer is over it (and nothing above it)
    bool pressed = false;           // a pointer button is held down on it
    bool clicked = false;           // primary click (press and release on it)
    bool secondary_clicked = false;
    bool middle_clicked = false;
    bool drag_started = false;      // ClickAndDrag: the primary button moved past the drag threshold this frame
    bool dragged = false;           // ClickAndDrag: a drag is going on
    bool drag_stopped = false;      // ClickAndDrag: a drag ended this frame (the button came up)
    ImVec2 drag_delta;              // ClickAndDrag: the pointer's movement since the press
    bool visible() const { return ImGui::IsRectVisible(min, max); }
};

// Allocates `size` at the cursor with `id` and reports how the pointer acts on it.
Response interact(ImGuiID id, ImVec2 size, Sense sense);
// The same on a rectangle already laid out (nothing is allocated); it lies
// above the widgets created before it in this window.
Response interact_rect(ImGuiID id, ImVec2 min, ImVec2 max, Sense sense);

// A tooltip of `text` just below the rectangle [min, max] (above it where the
// window ends), not under the pointer, so it never covers what it describes.
void tooltip_below(ImVec2 min, ImVec2 max, std::string_view text);
// The same for a tooltip of any content: ImGui::BeginTooltip placed below
// [min, max]; the caller ends it with ImGui::EndTooltip.
void begin_tooltip_below(ImVec2 min, ImVec2 max);

class Context;

// ImGui::BeginPopup for a menu: Escape closes it, as keyboard navigation
// (which would) is off. The caller ends the popup when this gives true.
bool begin_menu_popup(Context& ctx, const char* id);
// ImGui::BeginMenu (a submenu) with a menu's inner margin, as every menu
// has, at least `min_width` wide. The caller ends it with ImGui::EndMenu
// when this gives true.
bool begin_menu(const char* label, float min_width = 0);
// One row of a menu: the label at its left, the shortcut (may be null) at
// its right, the hover fill over the whole row. Unlike ImGui::MenuItem it
// keeps no check-mark column, so the rows reach the menu's inner margin on
// every side. True when chosen; the caller closes the menu.
bool menu_item(const char* label, const char* shortcut = nullptr);
// ImGui::Button at least the style's minimum size of an interactive widget
// (ImGui sizes a button by its label alone). `size` as ImGui::Button takes it.
bool button(const char* label, ImVec2 size = ImVec2(0, 0));
// ImGui::BeginCombo with the list at most the style's combo height tall (it
// scrolls beyond) and a menu's inner margin around its options (ImGui's
// Selectable rows). The caller ends it with end_combo when this gives true.
bool begin_combo(const char* id, const char* preview);
void end_combo();

// Draws the window being built above every other window from this frame on
// (ImGui keeps a focused window on top otherwise).
void raise_current_window();
// Raises the open popups (a combo's list, a colour picker) above a window
// raised after them, as a dialog is each frame.
void raise_open_popups();
// True while any popup is open.
bool any_popup_open();
// Closes the innermost open popup (a combo's list inside a dialog), so that
// Escape closes it rather than the dialog; false when none was open.
bool close_innermost_popup();

// An id derived from `parent` and a name, the same in every frame.
ImGuiID derived_id(ImGuiID parent, std::string_view name);

// True while the widget `id` holds ImGui's keyboard focus (a text field
// being edited).
bool has_keyboard_focus(ImGuiID id);

class Input;

// Enter and Escape pressed this frame while the one-line text field `field`
// holds the keyboard, taken from `input` before ImGui sees them: ImGui would
// end the edit on either (Escape also undoing what was typed), and the keys
// typed next would reach no one. Enter leaves the field with the keyboard;
// Escape ends the edit with its text kept, and the caller gives the keyboard
// back to the editor.
struct FieldKeys {
    bool enter = false;
    bool escape = false;
};
FieldKeys take_field_keys(Input& input, ImGuiID field);

struct TextEditOutput {
    Response response;
    bool changed = false;  // the text changed this frame
    int cursor = 0;        // byte offset of the caret while focused
};

// A one-line text field with no frame of its own, over `text`, with `hint`
// shown in `hint_color` while it is empty; `width` wide and at least
// `min_height` high, the text centred in that height. `id` names the field
// (its ImGui id is ImGui::GetID(id)).
TextEditOutput text_edit_singleline(std::string_view id, std::string& text, std::string_view hint, ImU32 hint_color,
                                    float width, float min_height);

}  // namespace vandrel::gui
