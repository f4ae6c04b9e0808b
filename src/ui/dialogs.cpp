/*
 * Draws the frames and bodies of modal dialogs, and the overlay for dropped files, in ImGui's
 * immediate mode: the functions run anew in a frame, draw, and report what the user chose in it,
 * leaving the caller to act. A dialog is opened by begin_dialog, filled by a body and closed by
 * end_dialog; the scrim has to be drawn before it, since each window is raised to the top in turn.
 * The confirmation and About bodies share ButtonKeys for their button rows, while the prompt
 * relies on its text field for Enter. What lasts between frames lives in ImGui's window storage or
 * in the caller's variables.
 */
#include "ui/dialogs.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "platform/version.h"
#include "gui/application.h"
#include "gui/events.h"
#include "gui/field_text.h"
#include "gui/fonts.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/visuals.h"
#include "ui/file_icons.h"
#include "widgets/widgets.h"

namespace vandrel {

namespace {


void title_line(std::string_view title, Color color) { wrapped_label(title, color, "semibold", 17); }

// Vertical space of `h` points between two items.
void space(float width, float h) { ImGui::Dummy(ImVec2(width, std::max(h - ImGui::GetStyle().ItemSpacing.y, 0.0f))); }

bool plain_button(std::string_view text) {
    // The copy supplies the terminating null that a string_view need not have.
    const std::string s(text);
    return gui::button(s.c_str());
}

// The keyboard for a dialog's row of buttons, ImGui's keyboard navigation
// being off: Tab and Shift+Tab (or the Left and Right arrows) move a visible
// focus between the buttons, Enter or Space presses the focused one. The
// focus starts on the primary button each time the dialog appears and is
// kept in the dialog window's memory.
class ButtonKeys {
public:
    // `count` buttons in Tab order, `first` focused at first. Takes this
    // frame's keys from `input`.
    ButtonKeys(gui::Input& input, int count, int first) {
        // The storage and the ID both belong to the current window, so this must run between the
        // dialog's Begin and End. The object itself lasts one frame; only this stored index
        // carries the focus over. ImGui may move the storage when another entry is added, so the
        // reference is not kept beyond the constructor.
        int& focused = *ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("##button-keys"), first);
        // The range test matters when the number of buttons drops while the dialog is open: About
        // goes from three buttons to two when Download disappears, and a stored 2 then falls back
        // to Close at 1.
        if (ImGui::IsWindowAppearing() || focused < 0 || focused >= count) focused = first;
        for (gui::Event& e : input.events) {
            // Shift is let through because Shift+Tab needs it; chords with Ctrl or Alt stay
            // unconsumed for other handlers.
            if (e.consumed || e.kind != gui::EventKind::Key || !e.pressed || e.mods.ctrl || e.mods.alt) continue;
            switch (e.key) {
                // Adding count - 1 steps back without going negative: with three buttons,
                // Shift+Tab on 0 gives (0 + 2) % 3 = 2, and Tab on 2 gives 0. The arrows stop at
                // the ends instead of wrapping.
                case gui::Key::Tab: focused = (focused + (e.mods.shift ? count - 1 : 1)) % count; break;
                case gui::Key::ArrowLeft: focused = std::max(focused - 1, 0); break;
                case gui::Key::ArrowRight: focused = std::min(focused + 1, count - 1); break;
                case gui::Key::Enter:
                // Events are taken in order, so a Tab followed by Enter within one frame presses
                // the button just moved to.
                case gui::Key::Space: pressed_ = focused; break;
                // This continues the event loop, not the switch, and so skips the consume below:
                // keys the row has no use for remain available.
                default: continue;
            }
            input.consume(e);
        }
        focused_ = focused;
    }
    // After button `index` was drawn (`clicked` by the pointer): rings it
    // when it has the focus; true when it was clicked or a key pressed it.
    bool after(int index, bool clicked, const Theme& theme) const {
        // A button without the focus answers to the pointer alone.
        if (index != focused_) return clicked;
        // These are the bounds of the last item submitted, so nothing may be drawn between the
        // button and this call.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        // The ring lies 3 points outside the button, and its radius grows by the same 3 to keep
        // the corners parallel.
        const float rounding = ImGui::GetStyle().FrameRounding + 3;
        ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 3, min.y - 3), ImVec2(max.x + 3, max.y + 3),
                                            u32(theme.border_focused), rounding, 0, 2);
        return clicked || pressed_ == index;
    }

private:
    int focused_ = 0;
    // -1 matches no button index, so no key press is reported until Enter or Space arrives.
    int pressed_ = -1;
};

}  // namespace

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------

bool draw_scrim(std::string_view id, std::uint8_t alpha) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // The 0 to 255 alpha becomes ImGui's 0 to 1 range: 51 gives 0.2.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, alpha / 255.0f));
    const std::string name(id);
    ImGui::Begin(name.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // Over the window every frame; the dialog is raised above it next.
    gui::raise_current_window();
    // Asked before End, while the scrim is still the current window. A click on a dialog lying
    // above does not count, because the scrim is not the hovered window there.
    const bool clicked = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return clicked;
}

// Leaves a window, one colour and two style variables open, so each call needs a matching
// end_dialog after the body.
void begin_dialog(std::string_view id, ImVec2 size, float margin, float radius, Color fill) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of one half makes the position name the window's centre, so a dialog whose height
    // changes stays centred.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size);
    // Focusing the dialog would close a list or colour picker it opened.
    if (!gui::any_popup_open()) ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(u32(fill)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, radius);
    const std::string name(id);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    // A height of zero or less lets the window follow its contents from frame to frame, as when a
    // refusal line appears in a prompt.
    if (size.y <= 0) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    ImGui::Begin(name.c_str(), nullptr, flags);
    gui::raise_current_window();
}

void end_dialog() {
    // The pops mirror the pushes in begin_dialog; a style pushed there has to be popped here too,
    // or it leaks into later windows.
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

void draw_drop_overlay(const Theme& theme) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // The window itself is invisible and takes no input; only the tinted panel and the text are
    // seen.
    ImGui::SetNextWindowBgAlpha(0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("drop-overlay", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    gui::raise_current_window();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Color accent = accent_color(theme);
    const Color fill = color_with_alpha(accent, 30), line = color_with_alpha(accent, 180);
    const ImVec2 p0(vp->Pos.x + 10, vp->Pos.y + 10), p1(vp->Pos.x + vp->Size.x - 10, vp->Pos.y + vp->Size.y - 10);
    dl->AddRectFilled(p0, p1, u32(fill), 14);
    dl->AddRect(p0, p1, u32(line), 14, 0, 2);
    gui::FontSystem* fonts = gui::current_fonts();
    // Without a font system, or without this font, ImGui's current font stands in. The text is
    // measured with the same font and size it is drawn with, so it stays centred either way.
    ImFont* font = fonts ? fonts->font("semibold", 22) : nullptr;
    if (!font) font = ImGui::GetFont();
    const float size = fonts ? 22.0f : ImGui::GetFontSize();
    const char* text = "Drop to open";
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, text);
    dl->AddText(font, size, ImVec2(vp->Pos.x + (vp->Size.x - ts.x) / 2, vp->Pos.y + (vp->Size.y - ts.y) / 2),
                u32(theme.text), text);
    ImGui::End();
    ImGui::PopStyleVar();
}

// ---------------------------------------------------------------------------
// Confirmations
// ---------------------------------------------------------------------------

std::optional<ConfirmAnswer> confirmation_body(gui::Input& input, const Theme& theme, float width,
                                               const std::string& title, std::span<const std::string> lines,
                                               std::string_view discard, std::string_view save) {
    // Stays empty in a frame without a choice, which tells the caller to keep the dialog open.
    std::optional<ConfirmAnswer> answer;
    ImGui::PushItemWidth(width);
    ImGui::Dummy(ImVec2(width, 0));  // fixes the content width
    title_line(title, theme.text);
    space(width, 8);
    for (const std::string& text : lines) wrapped_label(text, theme.text_muted);
    space(width, 14);
    // Tab order as laid out, left to right; the save button is focused first.
    const int has_discard = discard.empty() ? 0 : 1;
    // With a discard button the indices are discard 0, Cancel 1, save 2; without one, Cancel 0 and
    // save 1. Built before the buttons are drawn, so that a key press counts in the same frame.
    const ButtonKeys keys(input, has_discard + 2, has_discard + 1);
    const float row_x = ImGui::GetCursorPosX();
    if (has_discard && keys.after(0, plain_button(discard), theme)) answer = ConfirmAnswer::Discard;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float save_w = modal_button_width(save);
    // Placed from the right edge: with a width of 400, a save button of 80, spacing of 8 and
    // Cancel of 70, Cancel starts at 242 and save at 320.
    ImGui::SameLine(row_x + width - save_w - spacing - plain_button_width("Cancel"));
    if (keys.after(has_discard, plain_button("Cancel"), theme)) answer = ConfirmAnswer::Cancel;
    ImGui::SameLine(row_x + width - save_w);
    if (keys.after(has_discard + 1, modal_button(theme, save), theme)) answer = ConfirmAnswer::Save;
    ImGui::PopItemWidth();
    return answer;
}

// ---------------------------------------------------------------------------
// Text prompt
// ---------------------------------------------------------------------------

void prompt_body(const Theme& theme, float width, const std::string& title, std::string_view hint, std::string& text,
                 std::string_view refusal, bool& focus_request, PromptAnswer& answer) {
    ImGui::Dummy(ImVec2(width, 0));
    title_line(title, theme.text);
    space(width, 8);
    ImGui::SetNextItemWidth(width);
    // The request is cleared once served, otherwise the field would seize the focus each frame.
    // The call applies to the next item, so it has to come right before the field.
    if (focus_request) {
        ImGui::SetKeyboardFocusHere();
        focus_request = false;
    }
    const std::string hint_text(hint);
    // With EnterReturnsTrue the field reports exactly Enter ending the edit.
    if (gui::input_text("##prompt", hint_text.c_str(), text, ImGuiInputTextFlags_EnterReturnsTrue))
        answer = PromptAnswer::Ok;
    if (!refusal.empty()) {
        space(width, 6);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(u32(theme.error)));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        // Passing both ends avoids the need for a terminating null, and percent signs in the
        // message are shown as they are.
        ImGui::TextUnformatted(refusal.data(), refusal.data() + refusal.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        if (gui::noting_places()) gui::note_place("prompt-refusal", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    space(width, 14);
    const float row_x = ImGui::GetCursorPosX();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float ok_w = modal_button_width("OK");
    ImGui::SetCursorPosX(row_x + width - ok_w - spacing - plain_button_width("Cancel"));
    if (plain_button("Cancel")) answer = PromptAnswer::Cancel;
    ImGui::SameLine(row_x + width - ok_w);
    // Ok is reported whatever the text holds, even when empty or with a refusal showing, so
    // judging the text falls to the caller. With no choice made, `answer` keeps the value it came
    // in with.
    if (modal_button(theme, "OK")) answer = PromptAnswer::Ok;
}

// ---------------------------------------------------------------------------
// About
// ---------------------------------------------------------------------------

std::optional<std::pair<std::string, Color>> update_status_line(const Theme& theme, const UpdateState& state) {
    using K = UpdateState::Kind;
    // There is no default case, so compilers can warn when a new kind is left out; the return
    // after the switch covers values outside the enum.
    switch (state.kind) {
        case K::Idle: return std::nullopt;
        case K::Checking: return std::pair{std::string("Checking for updates\u2026"), theme.text_placeholder};
        case K::UpToDate: return std::pair{std::string("Vandrel is up to date."), theme.text_placeholder};
        case K::Available: return std::pair{state.version + " is available. " + state.text, theme.text_muted};
        case K::Downloading: return std::pair{"Downloading " + state.version + "\u2026", theme.text_placeholder};
        case K::Ready: return std::pair{state.version + " is ready. It installs when you quit.", theme.success};
        case K::Failed: return std::pair{state.text, theme.error};
    }
    return std::nullopt;
}

AboutActions about_body(gui::Context& ctx, const Theme& theme, float width, bool& check_for_updates,
                        const UpdateState& state) {
    // Only collects requests for the caller; no update work is started here.
    AboutActions out;
    ImGui::Dummy(ImVec2(width, 0));
    title_line("About", theme.text);
    space(width, 8);

    // The logo in a 36 × 52 slot, then name and version.
    const ImVec2 slot = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(36, 52));
    const std::string_view uri = theme.is_dark ? kLogoUri : kLogoLightUri;
    // 33.8 by 52 keeps the proportions of the 39 by 60 logo on the welcome screen, leaving 1.1
    // points on either side of the slot.
    const float logo_w = 33.8f;
    const ImVec2 lmin(slot.x + (36 - logo_w) / 2, slot.y);
    paint_svg(ctx, ImGui::GetWindowDrawList(), uri, embedded_image(uri), lmin, ImVec2(lmin.x + logo_w, slot.y + 52));
    ImGui::SameLine();
    ImGui::BeginGroup();
    wrapped_label("Vandrel", theme.text, "semibold", 18);
    wrapped_label("Version " + std::string(vandrel_version), theme.text_muted);
    ImGui::EndGroup();
    space(width, 10);
    wrapped_label(
        "A native Racket IDE, fast and focused on the code. Uses Racket's own stepper, check-syntax and debugger.",
        theme.text_muted);
    space(width, 14);
    ImGui::Separator();
    space(width, 6);

    // The automatic-updates row.
    const float row_x = ImGui::GetCursorPosX();
    ImGui::BeginGroup();
    // The switch starts 36 points from the right edge, so wrapping at 52 keeps 16 points clear
    // between it and the text.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 52);
    {
        gui::FontSystem* fonts = gui::current_fonts();
        ImFont* medium = fonts ? fonts->font("medium", 14) : nullptr;
        // The font may be missing, so push and pop hang on the same test to stay balanced.
        if (medium) ImGui::PushFont(medium);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(u32(theme.text)));
        ImGui::TextUnformatted("Automatic updates");
        ImGui::PopStyleColor();
        if (medium) ImGui::PopFont();
        ImFont* small = fonts ? fonts->font(gui::kProportional, 12.5f) : nullptr;
        if (small) ImGui::PushFont(small);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(u32(theme.text_placeholder)));
        ImGui::TextUnformatted("Download new versions in the background and install them when you quit.");
        ImGui::PopStyleColor();
        if (small) ImGui::PopFont();
    }
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGui::SameLine(row_x + width - 36);
    // The switch works on a copy; the caller's setting is written only together with
    // updates_changed.
    bool on = check_for_updates;
    if (toggle_switch(theme, on, "automatic-updates").changed) {
        check_for_updates = on;
        out.updates_changed = true;
    }
    space(width, 10);

    if (auto line = update_status_line(theme, state)) {
        wrapped_label(line->first, line->second, "proportional", 12.5f);
        space(width, 10);
    }

    // From the right: Close, Download while an update is available, then
    // Check for Updates or Restart to Update.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const bool available = state.kind == UpdateState::Kind::Available;
    const bool ready = state.kind == UpdateState::Kind::Ready;
    const char* third = ready ? "Restart to Update" : "Check for Updates";
    // x walks leftwards from the right edge. With a width of 400, spacing of 8, and buttons of 70,
    // 90 and 140, Close starts at 330, Download at 232 and the third at 84; without Download the
    // third starts at 182.
    float x = row_x + width - modal_button_width("Close");
    const float close_x = x;
    float download_x = 0;
    if (available) {
        x -= spacing + plain_button_width("Download");
        download_x = x;
    }
    x -= spacing + plain_button_width(third);
    // Tab order as laid out, left to right; Close is focused first.
    const int close_index = available ? 2 : 1;
    const ButtonKeys keys(ctx.input(), close_index + 1, close_index);
    ImGui::SetCursorPosX(x);
    // Restarting also closes the dialog, while a check leaves it open, so the status line can show
    // how the check goes.
    if (keys.after(0, plain_button(third), theme)) {
        if (ready) {
            out.restart = true;
            out.close = true;
        } else {
            out.check = true;
        }
    }
    if (available) {
        ImGui::SameLine(download_x);
        if (keys.after(1, plain_button("Download"), theme)) out.download = true;
    }
    ImGui::SameLine(close_x);
    if (keys.after(close_index, modal_button(theme, "Close"), theme)) out.close = true;
    return out;
}

}  // namespace vandrel
