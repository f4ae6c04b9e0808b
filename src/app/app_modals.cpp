#include "app/app_modals.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "gui/fonts.h"
#include "gui/visuals.h"
#include "platform/utf8_text.h"
#include "ui/widgets.h"

namespace vandrel {

namespace {

constexpr float kModalMargin = 20;
constexpr float kModalRadius = 14;

ImU32 u32(Color c) { return to_straight_u32(c); }

// The full-window scrim: a window that takes every click aimed at what lies
// behind it and never rises above the dialog.
void draw_scrim(const Theme& theme) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, (theme.is_dark ? 110 : 50) / 255.0f));
    ImGui::Begin("modal-scrim", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // Over the window every frame; the dialog is raised above it next.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}

// Opens the dialog frame centred on the screen; the caller draws the body
// and calls end_dialog.
void begin_dialog(const std::string& title, float width) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width + 2 * kModalMargin, 0));
    ImGui::SetNextWindowFocus();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kModalMargin, kModalMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kModalRadius);
    // "modal" plus the title names the area, as the title is unique per dialog.
    const std::string id = "modal##" + title;
    ImGui::Begin(id.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

void end_dialog() {
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

void title_line(const std::string& title, Color text) {
    gui::FontSystem* fonts = gui::current_fonts();
    ImFont* font = fonts ? fonts->font("semibold", 17) : nullptr;
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(u32(text)));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
    ImGui::TextUnformatted(title.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

// The body of both confirmations: title, text, then the discard button at
// the left and, from the right edge leftwards, the save button and Cancel.
std::optional<ConfirmAnswer> confirmation_body(const Theme& theme, float width, const std::string& title,
                                               const std::string& text, const char* discard, const char* save) {
    std::optional<ConfirmAnswer> answer;
    ImGui::PushItemWidth(width);
    title_line(title, theme.text);
    ImGui::Dummy(ImVec2(width, 8 - ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(width, 14 - ImGui::GetStyle().ItemSpacing.y));
    const float row_x = ImGui::GetCursorPosX();
    if (ImGui::Button(discard)) answer = ConfirmAnswer::Discard;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float save_w = modal_button_width(save);
    const float cancel_w = ImGui::CalcTextSize("Cancel").x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SameLine(row_x + width - save_w - spacing - cancel_w);
    if (ImGui::Button("Cancel")) answer = ConfirmAnswer::Cancel;
    ImGui::SameLine(row_x + width - save_w);
    if (modal_button(theme, save)) answer = ConfirmAnswer::Save;
    ImGui::PopItemWidth();
    return answer;
}

std::optional<ConfirmAnswer> draw_confirmation(const App& app, const std::string& title, float width,
                                               const std::string& text, const char* discard, const char* save) {
    const Theme& theme = app.themes.theme;
    const UiColors ui = UiColors::from_theme(theme);
    draw_scrim(theme);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(u32(ui.popup_fill)));
    begin_dialog(title, width);
    auto answer = confirmation_body(theme, width, title, text, discard, save);
    end_dialog();
    return answer;
}

void close_window(App& app) {
    app.quit_confirmed = true;
    app.ctx->send_close();
}

}  // namespace

std::vector<std::string> unsaved_document_names(const App& app) {
    std::vector<std::string> names;
    for (const auto& d : app.docs.documents)
        if (d->modified()) names.push_back(d->display_name());
    for (std::size_t i = 0; i < app.projects.size(); ++i) {
        if (i == app.current_project) continue;
        for (const auto& d : app.projects[i].documents)
            if (d->modified()) names.push_back(d->display_name());
    }
    return names;
}

void answer_close_tab(App& app, std::uint64_t doc_id, ConfirmAnswer answer) {
    switch (answer) {
        case ConfirmAnswer::Discard: app.close_document(doc_id, true); break;
        case ConfirmAnswer::Cancel: break;
        case ConfirmAnswer::Save:
            if (auto index = app.docs.index_of(doc_id); index && app.save_document(*index, false))
                app.close_document(doc_id, true);
            break;
    }
}

void answer_quit(App& app, ConfirmAnswer answer) {
    switch (answer) {
        case ConfirmAnswer::Discard: close_window(app); break;
        case ConfirmAnswer::Cancel: app.restart_requested = false; break;
        case ConfirmAnswer::Save: {
            const std::size_t noted = app.current_project;
            for (std::size_t p = 0; p < app.projects.size(); ++p) {
                app.switch_project(p);
                // By id: a save may run a dialog, and the list is looked at anew after it.
                std::vector<std::uint64_t> ids;
                for (const auto& d : app.docs.documents)
                    if (d->modified()) ids.push_back(d->doc_id);
                for (std::uint64_t id : ids) {
                    auto index = app.docs.index_of(id);
                    if (!index) continue;
                    // The failed document's tab stays current; the program keeps running.
                    if (!app.save_document(*index, false)) return;
                }
            }
            app.switch_project(noted);
            close_window(app);
            break;
        }
    }
}

void show_modals(App& app, gui::Context& ctx) {
    const Modal modal = app.modal;
    app.modal = Modal{};
    switch (modal.kind) {
        case ModalKind::None: return;
        case ModalKind::CloseTab: {
            Document* doc = app.docs.find(modal.doc_id);
            if (!doc) return;
            const std::string title = "Save changes to \u201c" + doc->display_name() + "\u201d?";
            auto answer = draw_confirmation(app, title, 400, "Your changes will be lost if you don't save them.",
                                            "Don't Save", "Save");
            // Escape wins over a button clicked in the same frame.
            if (ctx.input().key_pressed(gui::Key::Escape)) return;
            if (!answer) {
                app.modal = modal;
                return;
            }
            answer_close_tab(app, modal.doc_id, *answer);
            return;
        }
        case ModalKind::Quit: {
            const std::vector<std::string> names = unsaved_document_names(app);
            // Everything was saved since the question was armed: nothing to ask.
            if (names.empty()) {
                close_window(app);
                return;
            }
            auto answer = draw_confirmation(app, "Quit with unsaved changes?", 420, "Unsaved: " + utf8::join(names, ", "),
                                            "Discard & Quit", "Save All & Quit");
            if (!answer) {
                app.modal = modal;
                return;
            }
            answer_quit(app, *answer);
            return;
        }
    }
}

}  // namespace vandrel
