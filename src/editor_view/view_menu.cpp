// The right-click menu of an editor pane.
#include <imgui.h>

#include "editor/clipboard.h"
#include "editor_view/view.h"
#include "gui/application.h"

namespace vandrel::editor_view {

// Decides which entries an editor pane's right-click menu holds, labels them and carries out the
// one picked. The drawing function asks for the list again each time it runs, then passes the
// picked entry and the primary selection's head to the editor. Navigation and run entries only
// queue an EditorRequest, while the editing entries change the buffer at once. Text for the
// clipboard travels back as the return value, and the drawing function hands it to the context.
std::vector<MenuEntry> context_menu_entries(bool repl, bool read_only) {
    std::vector<MenuEntry> entries;
    // A REPL pane skips this group together with its separator, so its menu never opens with a
    // line; a read-only REPL is left with Copy alone.
    if (!repl)
        entries = {MenuEntry::GoToDefinition, MenuEntry::RenameSymbol, MenuEntry::OpenDocumentation,
                   MenuEntry::RunSelection, MenuEntry::Separator};
    if (!read_only) entries.push_back(MenuEntry::Cut);
    entries.push_back(MenuEntry::Copy);
    if (!read_only) {
        entries.push_back(MenuEntry::ToggleComment);
        entries.push_back(MenuEntry::Reindent);
    }
    return entries;
}

const char* menu_entry_label(MenuEntry entry) {
    switch (entry) {
        case MenuEntry::GoToDefinition: return "Go to Definition";
        case MenuEntry::RenameSymbol: return "Rename Symbol";
        case MenuEntry::OpenDocumentation: return "Open Documentation";
        case MenuEntry::RunSelection: return "Run Selection in REPL";
        case MenuEntry::Separator: return "";
        case MenuEntry::Cut: return "Cut";
        case MenuEntry::Copy: return "Copy";
        case MenuEntry::ToggleComment: return "Toggle Comment";
        case MenuEntry::Reindent: return "Reindent";
    }
    return "";
}

// Gives back text only for Cut and Copy. The editing entries test read_only again here, so a call
// that did not come from the filtered list still leaves the buffer unchanged.
std::optional<std::string> Editor::run_menu_entry(MenuEntry entry, std::uint64_t caret) {
    switch (entry) {
        case MenuEntry::GoToDefinition: push_request(EditorRequest{EditorRequest::GoToDefinition{caret}}); break;
        case MenuEntry::RenameSymbol: push_request(EditorRequest{EditorRequest::RenameSymbol{caret}}); break;
        case MenuEntry::OpenDocumentation: push_request(EditorRequest{EditorRequest::OpenDocumentation{caret}}); break;
        case MenuEntry::RunSelection: push_request(EditorRequest{EditorRequest::RunSelection{}}); break;
        case MenuEntry::Separator: break;
        case MenuEntry::Cut:
        case MenuEntry::Copy: {
            if (read_only && entry == MenuEntry::Cut) break;
            // Published like the keyboard's copy, so the table never keeps an
            // older copy's pictures under the same placeholders.
            const editor::ClipboardText copied = buffer.copy();
            editor::publish_clipboard_images(buffer.images, copied.text);
            if (entry == MenuEntry::Copy) return copied.text;
            // The cut comes last because copy() has to read the selection while its text is still
            // in the buffer.
            return buffer.cut().text;
        }
        case MenuEntry::ToggleComment: if (!read_only) buffer.toggle_line_comment(); break;
        case MenuEntry::Reindent: if (!read_only) buffer.reindent_selection(); break;
    }
    return std::nullopt;
}

void editor_context_menu(Editor& e, const EditorParams& params, gui::Context& ctx) {
    // An item without height that keeps the popup at least 220 wide, however short the labels are.
    ImGui::Dummy(ImVec2(220, 0));
    const std::uint64_t caret = e.buffer.primary_selection().head.value;
    for (MenuEntry entry : context_menu_entries(params.repl, e.read_only)) {
        if (entry == MenuEntry::Separator) {
            ImGui::Separator();
            continue;
        }
        if (ImGui::Selectable(menu_entry_label(entry))) {
            if (auto text = e.run_menu_entry(entry, caret)) ctx.copy_text(std::move(*text));
            ImGui::CloseCurrentPopup();
        }
    }
}

}  // namespace vandrel::editor_view
