#include "app/app_modals.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "app/app_palette.h"
#include "app/commands.h"
#include "update/update_feed.h"
#include "gui/events.h"
#include "gui/interact.h"
#include "gui/visuals.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "ui/language_dialog_view.h"
#include "ui/settings_view/window.h"
#include "widgets/widgets.h"
#include "workbench/tool_hooks.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// One handler per modal: true keeps it open (with what the body edited)
// ---------------------------------------------------------------------------

struct Frame {
    App& app;
    gui::Context& ctx;
    Theme theme;  // copied: an answer may change the theme
    UiColors ui;
    bool escape;
    bool enter;
};

std::optional<ConfirmAnswer> confirmation(Frame& f, const ConfirmationTexts& t) {
    const float width = t.width;
    draw_scrim("modal-scrim", modal_scrim_alpha(f.theme));
    begin_dialog("modal##" + t.title, ImVec2(width + 2 * kModalMargin, 0), kModalMargin, kModalRadius,
                 f.ui.popup_fill);
    auto answer = confirmation_body(f.ctx.input(), f.theme, width, t.title, t.lines, t.discard, t.save);
    end_dialog();
    return answer;
}

bool handle(Frame& f, QuitModal& m) {
    const std::optional<ConfirmationTexts> texts = confirmation_texts(f.app, m);
    // Everything was saved since the question was armed: nothing to ask.
    if (!texts) {
        answer_quit(f.app, ConfirmAnswer::Discard);
        return false;
    }
    auto answer = confirmation(f, *texts);
    if (!answer) return true;
    answer_quit(f.app, *answer);
    return false;
}

bool handle(Frame& f, CloseTabModal& m) {
    const std::optional<ConfirmationTexts> texts = confirmation_texts(f.app, m);
    if (!texts) return false;
    auto answer = confirmation(f, *texts);
    // Escape wins over a button clicked in the same frame.
    if (f.escape) return false;
    if (!answer) return true;
    answer_close_tab(f.app, m.doc_id, *answer);
    return false;
}

bool handle(Frame& f, OverwriteModal& m) {
    const std::optional<ConfirmationTexts> texts = confirmation_texts(f.app, m);
    if (!texts) return false;
    auto answer = confirmation(f, *texts);
    // Escape is Cancel: a Save All asking in turn goes on with the next file.
    if (f.escape) {
        answer_overwrite(f.app, m, false);
        return false;
    }
    if (!answer) return true;
    answer_overwrite(f.app, m, *answer == ConfirmAnswer::Save);
    return false;
}

bool handle(Frame& f, ReplaceFileModal& m) {
    const std::optional<ConfirmationTexts> texts = confirmation_texts(f.app, m);
    if (!texts) return false;
    auto answer = confirmation(f, *texts);
    if (f.escape) return false;
    if (!answer) return true;
    if (*answer == ConfirmAnswer::Save && m.on_replace) m.on_replace(f.app);
    return false;
}

bool handle(Frame& f, CloseProjectModal& m) {
    const std::size_t index = f.app.current_project;
    const std::optional<ConfirmationTexts> texts = confirmation_texts(f.app, m);
    if (!texts) {
        f.app.close_project(index, true);
        return false;
    }
    auto answer = confirmation(f, *texts);
    if (f.escape) return false;
    if (!answer) return true;
    answer_close_project(f.app, index, *answer);
    return false;
}

bool handle(Frame& f, SettingsModal& m) {
    // Escape closes even while a text field is being edited; taken from the
    // frame's input so that neither the pages nor ImGui (whose text field
    // would revert what was typed) see it.
    bool close = f.escape;
    for (gui::Event& e : f.ctx.input().events)
        if (e.kind == gui::EventKind::Key && e.key == gui::Key::Escape && e.pressed && !e.consumed)
            f.ctx.input().consume(e);
    // Escape closes the innermost thing open: a list the page opened first.
    if (close && gui::close_innermost_popup()) close = false;
    const Settings before = f.app.settings;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 size(std::min(vp->Size.x - 60, 860.0f), std::min(vp->Size.y - 80, 620.0f));
    if (draw_scrim("settings-scrim", modal_scrim_alpha(f.theme))) close = true;
    // The frame (shadow, fill, stroke) is painted under the body, not by ImGui.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    begin_dialog("settings", size, 0, kModalRadius, Color{});
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    paint_settings_frame(ImVec4(origin.x, origin.y, origin.x + size.x, origin.y + size.y), f.ui.popup_fill);
    const SettingsWindowColors colors{f.ui.separator, f.ui.hover_fill,    f.ui.open_fill, f.theme.text,
                                      accent_color(f.theme), f.theme.icon, f.ui.popup_fill};
    show_settings_window(size, colors, m.tab, f.app, close);
    end_dialog();
    ImGui::PopStyleVar();
    // The dialog was raised above everything this frame; the combo box's
    // list and the colour pickers it opened go back above it.
    gui::raise_open_popups();
    if (!(f.app.settings == before)) {
        (void)f.app.settings.save();  // a failure is dropped: the next change tries again
        if (f.app.settings.cursor_color != before.cursor_color || f.app.settings.rainbow_colors != before.rainbow_colors)
            apply_theme(f.app.themes, f.app.settings);
    }
    return !close;
}

bool handle(Frame& f, LanguageDialog& dialog) {
    DialogOutcome outcome = DialogOutcome::KeepOpen;
    // Escape closes the teachpack list when it is open, not the dialog.
    if (f.escape && gui::close_innermost_popup()) f.escape = false;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 size(std::min(vp->Size.x - 60, 880.0f), std::min(vp->Size.y - 70, 640.0f));
    if (draw_scrim("lang-scrim", modal_scrim_alpha(f.theme))) outcome = DialogOutcome::Cancel;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    begin_dialog("lang-dialog", size, 0, kModalRadius, Color{});
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    paint_settings_frame(ImVec4(origin.x, origin.y, origin.x + size.x, origin.y + size.y), f.ui.popup_fill);
    show_language_dialog(size, f.theme, f.ui, dialog, outcome, f.ctx.input().events);
    end_dialog();
    ImGui::PopStyleVar();
    // The teachpack list the dialog opened goes back above it.
    gui::raise_open_popups();
    // Either key overrides a button; Enter wins over Escape.
    if (f.escape) outcome = DialogOutcome::Cancel;
    if (f.enter) outcome = DialogOutcome::Accept;
    switch (outcome) {
        case DialogOutcome::KeepOpen: return true;
        case DialogOutcome::Cancel: return false;
        case DialogOutcome::Accept: break;
    }
    f.app.settings.default_language = std::string(dialog.level.id());
    f.app.settings.default_language_settings = dialog.settings;
    (void)f.app.settings.save();  // a failure is dropped: the level is applied all the same
    if (const auto apply = tool_hooks().apply_language_choice) apply(f.app, dialog.level, dialog.settings);
    return false;
}

bool handle(Frame& f, TextPrompt& prompt) {
    PromptAnswer answer = PromptAnswer::Undecided;
    draw_scrim("modal-scrim", modal_scrim_alpha(f.theme));
    begin_dialog("modal##" + prompt.title, ImVec2(420 + 2 * kModalMargin, 0), kModalMargin, kModalRadius,
                 f.ui.popup_fill);
    const std::string typed = prompt.text;
    prompt_body(f.theme, 420, prompt.title, prompt.hint, prompt.text, prompt.refusal, prompt.focus_request, answer);
    end_dialog();
    // The reason went with the text it was given for.
    if (prompt.text != typed) prompt.refusal.clear();
    if (f.escape) answer = PromptAnswer::Cancel;  // wins over OK in the same frame
    switch (answer) {
        case PromptAnswer::Undecided: return true;
        case PromptAnswer::Cancel: return false;
        case PromptAnswer::Ok: break;
    }
    // A refused text stays, with the reason beside it and the keys in its
    // field: what is typed next is another try, not text for the file.
    if (std::optional<std::string> refusal = confirm_prompt(f.app, prompt)) {
        prompt.refusal = std::move(*refusal);
        prompt.focus_request = true;
        return true;
    }
    return false;
}

bool handle(Frame& f, AboutModal&) {
    bool close = f.escape;
    draw_scrim("modal-scrim", modal_scrim_alpha(f.theme));
    begin_dialog("modal##About", ImVec2(380 + 2 * kModalMargin, 0), kModalMargin, kModalRadius, f.ui.popup_fill);
    bool updates = f.app.settings.check_for_updates;
    const AboutActions act = about_body(f.ctx, f.theme, 380, updates, f.app.update_status().state);
    end_dialog();
    if (act.updates_changed) {
        f.app.settings.check_for_updates = updates;
        (void)f.app.settings.save();
    }
    if (act.download) f.app.open_url(download_page_url());
    if (act.check) execute_command(f.app, kCheckForUpdates);
    close = close || act.close;
    if (act.restart) execute_command(f.app, kRestartToUpdate);
    return !close;
}

bool handle(Frame& f, PaletteState& state) { return show_palette_modal(f.app, f.ctx, state); }

bool handle(Frame&, std::monostate&) { return false; }

}  // namespace

std::string download_page_url() { return "https://" + std::string(update_host) + "/download/linux"; }

void show_modals(App& app, gui::Context& ctx) {
    // Out of the slot while it is handled: an answer may open the next modal.
    Modal modal = std::exchange(app.modal, Modal{});
    if (!modal.is_open()) return;
    Frame f{app,
            ctx,
            app.themes.theme,
            UiColors::from_theme(app.themes.theme),
            ctx.input().key_pressed(gui::Key::Escape),
            ctx.input().key_pressed(gui::Key::Enter)};
    const bool keep = std::visit([&](auto& payload) { return handle(f, payload); }, modal.value);
    // A modal the answer opened (Restart now's quit question) takes the slot.
    if (keep && !app.modal.is_open()) app.modal = std::move(modal);
}

}  // namespace vandrel
