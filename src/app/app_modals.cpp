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

void close_window(Shell& shell) {
    Workbench& wb = shell.state();
    wb.quit_confirmed = true;
    wb.ctx->send_close();
}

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
    auto answer = confirmation_body(f.theme, width, t.title, t.lines, t.discard, t.save);
    end_dialog();
    return answer;
}

bool handle(Frame& f, QuitModal& m) {
    const std::optional<ConfirmationTexts> texts = confirmation_texts(f.app, m);
    // Everything was saved since the question was armed: nothing to ask.
    if (!texts) {
        close_window(f.app);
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
    const Settings before = f.app.settings;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 size(std::min(vp->Size.x - 60, 860.0f), std::min(vp->Size.y - 80, 620.0f));
    if (draw_scrim("settings-scrim", modal_scrim_alpha(f.theme))) close = true;
    // The frame (shadow, fill, stroke) is painted under the body, not by ImGui.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    begin_dialog("settings", size, 0, kModalRadius, Color{});
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    paint_settings_frame(ImVec4(origin.x, origin.y, origin.x + size.x, origin.y + size.y), f.ui.popup_fill);
    const SettingsWindowColors colors{f.ui.separator, f.ui.hover_fill, f.ui.open_fill,
                                      f.theme.text,   accent_color(f.theme), f.theme.icon};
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
    prompt_body(f.theme, 420, prompt.title, prompt.hint, prompt.text, prompt.focus_request, answer);
    end_dialog();
    if (f.escape) answer = PromptAnswer::Cancel;  // wins over OK in the same frame
    switch (answer) {
        case PromptAnswer::Undecided: return true;
        case PromptAnswer::Cancel: return false;
        case PromptAnswer::Ok: break;
    }
    confirm_prompt(f.app, prompt);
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

namespace {

// A save that did not finish at once: the language server writes the
// document (it holds images), or the question about an outside change is
// open. The answer then waits for the write, or for the question's answer;
// false when neither is under way (the save failed).
bool wait_for_write(Shell& shell, std::uint64_t doc_id, AfterSave::Then then, std::size_t project = 0) {
    Workbench& wb = shell.state();
    const Document* doc = wb.docs.find(doc_id);
    if (!doc) return false;
    const AfterSave after{then, doc_id, doc->wxme_writes, project};
    if (OverwriteModal* asked = wb.modal.get<OverwriteModal>(); asked && asked->doc_id == doc_id) {
        asked->after = after;
        return true;
    }
    if (!wxme_pending_for(wb.docs, doc_id, PendingWxme::Kind::Save)) return false;
    wb.after_save = after;
    return true;
}

// The rest of a dialog answer once its document is written.
void carry_out(Shell& shell, const AfterSave& after) {
    Workbench& wb = shell.state();
    switch (after.then) {
        case AfterSave::Then::CloseTab:
            if (const Document* doc = wb.docs.find(after.doc_id); doc && !doc->modified())
                close_document(wb, after.doc_id, true);
            else if (doc) answer_close_tab(shell, after.doc_id, ConfirmAnswer::Save);  // typed into meanwhile
            break;
        case AfterSave::Then::Quit: answer_quit(shell, ConfirmAnswer::Save); break;
        case AfterSave::Then::CloseProject: answer_close_project(shell, after.project, ConfirmAnswer::Save); break;
        case AfterSave::Then::SaveAll: save_in_turn(shell, after.rest, AfterSave::Then::SaveAll); break;
    }
}

// The modified documents of the current project tab, by id.
std::vector<std::uint64_t> modified_ids(const Shell& shell) {
    const Workbench& wb = shell.state();
    std::vector<std::uint64_t> ids;
    for (const auto& d : wb.docs.documents)
        if (d->modified()) ids.push_back(d->doc_id);
    return ids;
}

}  // namespace

bool save_in_turn(Shell& shell, std::vector<std::uint64_t> ids, AfterSave::Then then, std::size_t project) {
    Workbench& wb = shell.state();
    // By id: a save may run a dialog or change the list, and the list is
    // looked at anew after it.
    while (!ids.empty()) {
        const std::uint64_t id = ids.front();
        ids.erase(ids.begin());
        const auto index = wb.docs.index_of(id);
        if (!index || !wb.docs.documents[*index]->modified()) continue;
        if (save_document(wb, *index, false)) continue;
        if (then == AfterSave::Then::SaveAll) {
            // Only the question about another program's change holds the
            // rest, whatever its answer; a failed save goes on with the next.
            if (OverwriteModal* asked = wb.modal.get<OverwriteModal>(); asked && asked->doc_id == id) {
                asked->after = AfterSave{AfterSave::Then::SaveAll, id, 0, 0, std::move(ids)};
                return false;
            }
            continue;
        }
        // The failed document's tab stays current on quitting; the program
        // keeps running. One the language server is writing waits for its answer.
        if (then == AfterSave::Then::Quit)
            if (auto again = wb.docs.index_of(id)) wb.docs.active_document = *again;
        wait_for_write(shell, id, then, project);
        return false;
    }
    return true;
}

void answer_close_tab(Shell& shell, std::uint64_t doc_id, ConfirmAnswer answer) {
    Workbench& wb = shell.state();
    switch (answer) {
        case ConfirmAnswer::Discard: close_document(wb, doc_id, true); break;
        case ConfirmAnswer::Cancel: break;
        case ConfirmAnswer::Save:
            if (auto index = wb.docs.index_of(doc_id); index && save_document(wb, *index, false))
                close_document(wb, doc_id, true);
            else wait_for_write(shell, doc_id, AfterSave::Then::CloseTab);
            break;
    }
}

void answer_quit(Shell& shell, ConfirmAnswer answer) {
    Workbench& wb = shell.state();
    switch (answer) {
        case ConfirmAnswer::Discard: close_window(shell); break;
        case ConfirmAnswer::Cancel: wb.restart_requested = false; break;
        case ConfirmAnswer::Save: {
            const std::size_t noted = wb.current_project;
            for (std::size_t p = 0; p < wb.projects.size(); ++p) {
                shell.switch_project(p);
                if (!save_in_turn(shell, modified_ids(shell), AfterSave::Then::Quit)) return;
            }
            shell.switch_project(noted);
            close_window(shell);
            break;
        }
    }
}

void answer_close_project(Shell& shell, std::size_t index, ConfirmAnswer answer) {
    switch (answer) {
        case ConfirmAnswer::Discard: shell.close_project(index, true); break;
        case ConfirmAnswer::Cancel: break;
        case ConfirmAnswer::Save:
            // The project stays open while a save failed or waits for its write.
            if (save_in_turn(shell, modified_ids(shell), AfterSave::Then::CloseProject, index))
                shell.close_project(index, true);
            break;
    }
}

void resume_after_save(Shell& shell) {
    Workbench& wb = shell.state();
    if (!wb.after_save || wxme_pending_for(wb.docs, wb.after_save->doc_id, PendingWxme::Kind::Save)) return;
    const AfterSave after = *std::exchange(wb.after_save, std::nullopt);
    // The write's own answer decides (a text unchanged but for its language
    // keeps its saved version): a failed write showed its toast, and
    // everything stays open.
    const Document* doc = wb.document_anywhere(after.doc_id);
    if (doc && doc->wxme_writes == after.writes) return;
    carry_out(shell, after);
}

void answer_overwrite(Shell& shell, const OverwriteModal& asked, bool overwrite) {
    Workbench& wb = shell.state();
    auto index = wb.docs.index_of(asked.doc_id);
    // Save All asks about each changed file in turn, whatever the answer.
    const bool save_all = asked.after && asked.after->then == AfterSave::Then::SaveAll;
    if (!overwrite || !index) {  // Cancel: the file and the editor's text both stay
        if (save_all) carry_out(shell, *asked.after);
        return;
    }
    Document& doc = *wb.docs.documents[*index];
    // The change on disk is the one the user chose to write over.
    if (doc.file_path) doc.file_mtime = file_mtime_of(*doc.file_path);
    if (save_document(wb, *index, false) || save_all) {
        if (asked.after) carry_out(shell, *asked.after);
    } else if (asked.after) {
        wait_for_write(shell, asked.doc_id, asked.after->then, asked.after->project);
    }
}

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
