#include "gui/settle.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

namespace vandrel::gui {

namespace {

// A state that changes frame after frame (a widget that flips between two
// looks) gets this many frames, then waits for input like everything else.
constexpr int kMaxChangesInARow = 12;
// Pending work that does not resolve (a scroll set again every frame) gets
// this many frames after the last change.
constexpr int kMaxPendingInARow = 4;

bool modal_fading_in(const ImGuiContext& g) {
    if (g.DimBgRatio >= 1.0f) return false;
    for (const ImGuiPopupData& p : g.OpenPopupStack)
        if (p.Window && (p.Window->Flags & ImGuiWindowFlags_Modal) && p.Window->Active) return true;
    return false;
}

}  // namespace

LayoutSettle::State LayoutSettle::state_of(const ImGuiContext& g, uint64_t own_focus) {
    State s;
    for (const ImGuiPopupData& p : g.OpenPopupStack) s.popups.push_back(p.PopupId);
    // A window measured while hidden and then shown counts as a change both
    // times: the frame that shows it comes without input.
    for (const ImGuiWindow* w : g.Windows)
        if (w->Active) s.windows.push_back(w->ID ^ (w->Hidden ? 0x80000000u : 0u));
    s.focused_window = g.NavWindow ? g.NavWindow->ID : 0;
    s.hovered_window = g.HoveredWindow ? g.HoveredWindow->ID : 0;
    s.active_id = g.ActiveId;
    s.hovered_id = g.HoveredId;
    s.own_focus = own_focus;
    return s;
}

bool LayoutSettle::work_pending(const ImGuiContext& g) {
    if (g.NavNextActivateId != 0 || g.NavMoveSubmitted || g.NavMoveForwardToNextFrame || g.NavInitRequest) return true;
    if (g.WantTextInputNextFrame == 1 && !g.IO.WantTextInput) return true;
    for (const ImGuiWindow* w : g.Windows) {
        if (!w->Active) continue;
        if (w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesForRenderOnly > 0)
            return true;
        if (w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) return true;
        if (w->ScrollTarget.x != FLT_MAX || w->ScrollTarget.y != FLT_MAX) return true;
    }
    return false;
}

bool LayoutSettle::after_frame(const ImGuiContext& g, uint64_t own_focus) {
    State now = state_of(g, own_focus);
    const bool changed = now != last_;
    last_ = std::move(now);
    if (changed) {
        ++changes_in_a_row_;
        pending_in_a_row_ = 0;
        if (changes_in_a_row_ <= kMaxChangesInARow) return true;
    } else {
        changes_in_a_row_ = 0;
    }
    // The dimming fades by the frame clock: it ends whatever the frame rate.
    if (modal_fading_in(g)) return true;
    if (!work_pending(g)) {
        pending_in_a_row_ = 0;
        return false;
    }
    return ++pending_in_a_row_ <= kMaxPendingInARow;
}

}  // namespace vandrel::gui
