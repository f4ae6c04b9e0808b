/*
 * Draws the Files panel and carries out what the user asked of it. Each frame `show_files_panel`
 * takes a snapshot of the workspace, lets `row_window` pick the rows near the visible part, and
 * draws just those. Rows and menus write their wishes into one FileTreeRequests, and
 * `files_dock_body` applies them through the shell after drawing ends. The snapshot's rows are a
 * view into the workspace, so nothing may change the tree between taking the snapshot and drawing
 * the last row. The requests hold their own copies of the paths and therefore outlive those rows.
 */
#include "ui/sidebar.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <utility>

#include "workbench/commands.h"
#include "workbench/shell.h"
#include "workbench/project.h"
#include "editor/unicode_case.h"
#include "gui/application.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/text_layout.h"
#include "gui/text_paint.h"
#include "gui/visuals.h"
#include "platform/numeric.h"
#include "platform/paths.h"
#include "platform/trash.h"
#include "platform/utf8_text.h"
#include "settings/theme.h"
#include "ui/file_icons.h"
#include "ui/file_ops.h"
#include "widgets/widgets.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {


// The menus keep the application's margins and spacing, which the tree
// (no spacing) and the dock body (no padding) set aside while they draw.
struct MenuStyle {
    // Two variables are pushed here and the destructor pops exactly two; a further push needs the
    // count there raised as well.
    MenuStyle() {
        const gui::WidgetStyle& w = gui::widget_style();
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(w.window_margin, w.window_margin));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(w.item_spacing[0], w.item_spacing[1]));
    }
    ~MenuStyle() { ImGui::PopStyleVar(2); }
    MenuStyle(const MenuStyle&) = delete;
    MenuStyle& operator=(const MenuStyle&) = delete;
};

// Opens the popup `id` when `open`, and draws `body` in it while it is open,
// at least the menus' width wide.
template <class Body>
void context_menu(gui::Context& ctx, const char* id, bool open, Body&& body) {
    // The popup's id is hashed with the ID stack of the moment, so opening and beginning must
    // happen at the same stack depth. That is also why one name can serve all rows: each row has
    // pushed its own path.
    if (open) ImGui::OpenPopup(id);
    // Must exist before the popup begins, because ImGui reads the window padding at that point,
    // and it lasts until after EndPopup.
    const MenuStyle style;
    ImGui::SetNextWindowSizeConstraints(ImVec2(kFileMenuMinWidth, 0), ImVec2(FLT_MAX, FLT_MAX));
    // EndPopup belongs only to a begin that returned true, so it stays inside the branch.
    if (gui::begin_menu_popup(ctx, id)) {
        body();
        ImGui::EndPopup();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// File actions and prompts
// ---------------------------------------------------------------------------

std::string entry_file_name(const fs::path& path) { return path_text(path.filename()); }

// With root /p and path /p/src/a.cpp the result is src/a.cpp. The relative form is worked out from
// the names alone; no link is resolved for it.
std::string relative_path_text(const fs::path& path, const std::optional<fs::path>& root) {
    if (root && path_within(path, *root)) return path_text(path.lexically_relative(*root));
    return path_text(path);
}

// The first three kinds only place a prompt in the modal slot, replacing what it held; the other
// kinds act at once. This may refresh the workspace, so it must run after the tree is drawn.
void apply_file_action(Shell& shell, gui::Context& ctx, const FileAction& action) {
    Workbench& wb = shell.state();
    switch (action.kind) {
        case FileActionKind::NewFileIn: wb.modal = new_file_prompt(action.path); return;
        case FileActionKind::NewFolderIn: wb.modal = new_folder_prompt(action.path); return;
        case FileActionKind::Rename: wb.modal = rename_file_prompt(action.path); return;
        case FileActionKind::MoveToTrash: {
            // The documents name their files with links resolved.
            std::error_code ec;
            // Has to come before the move: afterwards the entry is gone and a link in its path
            // could no longer be followed. On failure `ec` is set and the resolved path is left
            // out of the comparison below.
            const fs::path resolved = fs::weakly_canonical(action.path, ec);
            const auto moved = move_to_trash(action.path);
            if (!moved) {
                push_toast(wb.toasts, "Could not move to Trash: " + moved.error(), ToastKind::Failure);
                return;
            }
            // Open documents of what moved keep their tabs and paths, as they
            // are: the file's going is no other program's delete.
            const auto note_trashed = [&](std::vector<std::unique_ptr<Document>>& list) {
                // Trashing a folder marks each open document beneath it, not just an exact match.
                // Both spellings are tried: if /link leads to /data and /link/src is trashed, a
                // document named /data/src/a.cpp matches only through the resolved path.
                for (auto& d : list)
                    if (d->file_path && (path_within(*d->file_path, action.path) ||
                                         (!ec && path_within(*d->file_path, resolved))))
                        d->file_trashed = true;
            };
            // The current project's documents are taken from `wb.docs`, so its own slot in
            // `wb.projects` is skipped in the loop.
            note_trashed(wb.docs.documents);
            for (std::size_t i = 0; i < wb.projects.size(); ++i)
                if (i != wb.current_project) note_trashed(wb.projects[i].documents);
            push_toast(wb.toasts, "Moved \u201C" + entry_file_name(action.path) + "\u201D to the Trash",
                       ToastKind::Info);
            // Reached only after a successful move, so that the tree is brought up to date with
            // the disk.
            if (wb.workspace) shell.refresh_workspace();
            return;
        }
        case FileActionKind::CopyRelativePath: {
            // Stays empty without a workspace, in which case the whole path is copied.
            std::optional<fs::path> root;
            if (wb.workspace) root = wb.workspace->root;
            ctx.copy_text(relative_path_text(action.path, root));
            return;
        }
        case FileActionKind::OpenTerminalIn: shell.open_terminal_here(action.path); return;
    }
}

// ---------------------------------------------------------------------------
// Tree rows
// ---------------------------------------------------------------------------

RowWindow row_window(float top, float bottom, float pitch, std::size_t count) {
    // Written as a negation so that a NaN pitch is turned away too, along with zero and negative
    // ones. The empty window {0, 0} draws nothing.
    if (!(pitch > 0) || count == 0) return {};
    // In doubles, so that the shift at the end keeps the span for any offset.
    const double n = static_cast<double>(count);
    // With top 100, bottom 400, pitch 26 and 100 rows, first is floor(3.85) = 3 and last is
    // ceil(15.38) + 1 = 17, so rows 3 to 16 are laid out. The added 1 is a spare row below the
    // visible part.
    double first = std::floor(static_cast<double>(top) / pitch);
    double last = std::ceil(static_cast<double>(bottom) / pitch) + 1;
    // Comparisons with NaN are false, so a NaN would pass the end check below unnoticed; it is
    // replaced by 0 first.
    if (std::isnan(first)) first = 0;
    if (std::isnan(last)) last = 0;
    // Near the end the window moves up as a whole instead of being cut. With 20 rows, top 260 and
    // bottom 520, it goes from 10..21 to 9..20 and still spans 11 rows. In a short list first may
    // turn negative here; the conversion below bounds it at 0.
    if (last > n) {
        first -= last - n;
        last = n;
    }
    // Last is converted first because it serves as the upper bound for first, which keeps first <=
    // last <= count.
    const std::size_t l = float_to_int<std::size_t>(last, 0, count);
    return {float_to_int<std::size_t>(first, 0, l), l};
}

namespace {

// Where the parts of a row go, from its rectangle.
struct RowGeometry {
    // `x0` is where the row's own content starts, 14 points further right per level. At left 0 and
    // depth 2 it is 36, and the name starts at 74.
    float left, right, top, bottom, cy, x0;
    explicit RowGeometry(ImVec2 min, ImVec2 max, unsigned depth)
        : left(min.x), right(max.x), top(min.y), bottom(max.y), cy((min.y + max.y) / 2),
          x0(min.x + 8 + 14 * static_cast<float>(depth)) {}
    // Equals `x0` + 7 of a row at that level, which is the centre of its chevron, so a guide hangs
    // below the chevron of the folder it belongs to.
    float guide_x(unsigned level) const { return left + 15 + 14 * static_cast<float>(level); }
    float name_x() const { return x0 + 38; }
};

void paint_glyph_centred(ImDrawList* dl, std::string_view glyph, const gui::FontId& font, Color color, ImVec2 centre) {
    gui::paint_galley_centred(dl, lay_out_text(glyph, font, color), centre, color);
}

// Paints back to front: fill, guides, chevron, icon, name, dot. The row's rectangle comes from the
// response, so the painted area and the clickable area are the same.
void paint_row(gui::Context& ctx, const TreeRow& row, const gui::Response& r, bool selected, bool modified,
               const FileTreeColors& colors) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const RowGeometry g(r.min, r.max, row.depth);
    if (selected) dl->AddRectFilled(r.min, r.max, u32(colors.selected), 6);
    else if (r.hovered) dl->AddRectFilled(r.min, r.max, u32(colors.hover), 6);
    const ImU32 guide = u32(color_with_alpha(colors.guide, 160));
    // One guide per ancestor level, none at depth 0. Each spans the full row height, and since
    // rows touch, the pieces join into unbroken lines.
    for (unsigned i = 0; i < row.depth; ++i)
        dl->AddRectFilled(ImVec2(g.guide_x(i), g.top), ImVec2(g.guide_x(i) + 1, g.bottom), guide);
    const IconAsset icon = row.entry.is_dir ? icon_for_folder(row.entry.name, row.expanded) : icon_for_file(row.entry.name);
    // Files get no chevron but keep its space, so names of files and folders at one depth line up.
    if (row.entry.is_dir)
        paint_glyph_centred(dl, row.expanded ? "\uE5CF" : "\uE5CC", gui::FontId{"icons", 16}, colors.chevron,
                            ImVec2(g.x0 + 7, g.cy));
    paint_svg(ctx, dl, icon_uri(icon), icon.svg, ImVec2(g.x0 + 16, g.cy - 8.5f), ImVec2(g.x0 + 33, g.cy + 8.5f));
    // Selection wins over the modified colour for the name; a selected file with unsaved changes
    // is then told apart by its dot alone. The name's width ends 14 points before the right edge,
    // clear of the dot, which reaches 13 points in.
    Color name = selected ? colors.text : mix_colors(colors.text, colors.muted, 0.35f);
    if (modified && !selected) name = colors.modified;
    paint_text(row.entry.name, gui::FontId{std::string(gui::kProportional), 13.5f}, name, g.name_x(), g.cy,
               g.right - g.name_x() - 14);
    if (modified) dl->AddCircleFilled(ImVec2(g.right - 10, g.cy), 3, u32(colors.modified));
}

}  // namespace

void show_file_tree(gui::Context& ctx, RowWindow range, float width, const FileTreeSnapshot& snapshot,
                    const FileTreeColors& colors, FileTreeRequests& requests) {
    // Guards the indexing below should the range reach past the rows of this snapshot.
    const std::size_t last = std::min(range.last, snapshot.rows.size());
    for (std::size_t i = range.first; i < last; ++i) {
        const TreeRow& row = snapshot.rows[i];
        // The row's path is its id: it keeps it while scrolling, and an open
        // menu or a press stays with its entry when a change on disk moves
        // the rows (an id by place would rename or trash the wrong file).
        const std::string& key = row.entry.path.native();
        ImGui::PushID(key.data(), key.data() + key.size());
        const gui::Response r = gui::interact(ImGui::GetID("row"), ImVec2(std::max(width, 1.0f), kFileRowHeight),
                                              gui::Sense::Click);
        const bool selected = snapshot.selected && paths_equal(*snapshot.selected, row.entry.path);
        const bool modified = snapshot.modified.contains(row.entry.path);
        paint_row(ctx, row, r, selected, modified, colors);
        // A folder click only asks for the toggle. Expanding it here would change the rows this
        // loop is still reading.
        if (r.clicked) {
            if (row.entry.is_dir) requests.toggle = row.entry.path;
            else requests.open = row.entry.path;
        }
        // Called for every drawn row, not just on the click, since an open popup must be submitted
        // again each frame. It has to stay before PopID, or its id would no longer carry the path.
        context_menu(ctx, "file-menu", r.secondary_clicked,
                     [&] { file_tree_menu(ctx, row.entry.path, row.entry.is_dir, requests.action); });
        ImGui::PopID();
    }
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

void file_tree_menu(gui::Context& ctx, const fs::path& path, bool is_dir, std::optional<FileAction>& action) {
    // New entries and the terminal go to the folder itself or, for a file, to the one beside it:
    // /p/src/a.cpp gives /p/src. Rename and trash keep the entry's own path.
    const fs::path folder = is_dir ? path : path.parent_path();
    if (ImGui::MenuItem("New File\u2026")) action = FileAction{FileActionKind::NewFileIn, folder};
    if (ImGui::MenuItem("New Folder\u2026")) action = FileAction{FileActionKind::NewFolderIn, folder};
    ImGui::Separator();
    if (ImGui::MenuItem("Rename\u2026")) action = FileAction{FileActionKind::Rename, path};
    if (ImGui::MenuItem("Move to Trash")) action = FileAction{FileActionKind::MoveToTrash, path};
    ImGui::Separator();
    if (ImGui::MenuItem("Copy Path")) ctx.copy_text(path_text(path));
    // Sent as a request because the relative form needs the workspace root, which this menu is not
    // given.
    if (ImGui::MenuItem("Copy Relative Path")) action = FileAction{FileActionKind::CopyRelativePath, path};
    if (ImGui::MenuItem("Show in File Manager")) reveal_in_file_manager(path);
    if (ImGui::MenuItem("Open Terminal Here")) action = FileAction{FileActionKind::OpenTerminalIn, folder};
}

// Offers neither rename nor trash, because the folder passed in is the project's root.
void folder_menu(const fs::path& folder, std::optional<FileAction>& action) {
    if (ImGui::MenuItem("New File\u2026")) action = FileAction{FileActionKind::NewFileIn, folder};
    if (ImGui::MenuItem("New Folder\u2026")) action = FileAction{FileActionKind::NewFolderIn, folder};
    ImGui::Separator();
    if (ImGui::MenuItem("Show in File Manager")) reveal_in_file_manager(folder);
    if (ImGui::MenuItem("Open Terminal Here")) action = FileAction{FileActionKind::OpenTerminalIn, folder};
}

// ---------------------------------------------------------------------------
// The panel
// ---------------------------------------------------------------------------

std::string files_header_text(std::string_view name) {
    // Works on decoded code points rather than bytes, and the full mapping can lengthen the text:
    // "straße" becomes "STRASSE".
    return utf8::encode(editor::full_uppercase(utf8::decode_lossy(name)));
}

namespace {

// The folder menu in a popup named `id`, opened by `open`.
void folder_popup(gui::Context& ctx, const char* id, bool open, const fs::path& root,
                  std::optional<FileAction>& action) {
    context_menu(ctx, id, open, [&] { folder_menu(root, action); });
}

// The empty panel; true when its "Open Folder…" button was clicked.
bool no_folder(const Theme& theme, const UiColors& ui) {
    // Measured before `empty_state` draws, so the button's place depends on the whole free area
    // and not on where the cursor ends up. In an area of 300 × 400 at 0, 0 the button covers
    // 75..225 by 224..256.
    const ImVec2 at = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    empty_state(theme, "\uE2C8", "No folder open", "");
    const ImVec2 c(at.x + avail.x / 2, at.y + avail.y / 2 + 40);
    const gui::Response r =
        gui::interact_rect(ImGui::GetID("open-folder-btn"), ImVec2(c.x - 75, c.y - 16), ImVec2(c.x + 75, c.y + 16),
                           gui::Sense::Click);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.min, r.max, u32(r.hovered ? ui.active_fill : ui.hover_fill), 8);
    const gui::Galley label = lay_out_text("Open Folder\u2026", gui::FontId{"medium", 13.5f}, theme.text);
    gui::paint_galley(dl, ImVec2(c.x - label.width / 2, c.y - label.height / 2), label, theme.text);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r.clicked;
}

// Requires an open workspace, which it dereferences unchecked; the panel returns early without
// one. Documents that have no file yet are neither selected nor modified here, as no row could
// stand for them.
FileTreeSnapshot take_snapshot(const Workbench& wb) {
    FileTreeSnapshot s;
    s.rows = wb.workspace->visible_rows();
    s.root = wb.workspace->root;
    if (const Document* active = wb.docs.active(); active && active->file_path) s.selected = *active->file_path;
    for (const auto& doc : wb.docs.documents)
        if (doc->file_path && doc->modified()) s.modified.insert(*doc->file_path);
    return s;
}

}  // namespace

// Takes the workbench as const and reports wishes only. Without a workspace it returns early, so
// `open_folder` never comes together with another request.
FileTreeRequests show_files_panel(const Workbench& wb, gui::Context& ctx) {
    const Theme& theme = wb.themes.theme;
    const UiColors ui = UiColors::from_theme(theme);
    FileTreeRequests req;
    if (!wb.workspace) {
        req.open_folder = no_folder(theme, ui);
        return req;
    }

    // Header with the folder's name; its menu is the root's.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const gui::Response header = gui::interact(ImGui::GetID("files-header"), ImVec2(width, 26), gui::Sense::Click);
    paint_text(files_header_text(wb.workspace->name), gui::FontId{"semibold", 11.5f}, theme.text_placeholder,
               header.min.x + 8, (header.min.y + header.max.y) / 2, width - 16);
    folder_popup(ctx, "files-header-menu", header.secondary_clicked, wb.workspace->root, req.action);

    const FileTreeSnapshot snapshot = take_snapshot(wb);
    // Filled by position, so the order must follow the fields of FileTreeColors. All seven are
    // colours, and a swapped pair would still compile.
    const FileTreeColors colors{ui.hover_fill, ui.open_fill,  theme.text, theme.text_muted,
                                theme.icon_muted, theme.editor_indent_guide, theme.modified};

    // Rows touch: no spacing inside the tree, the style's own again after it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const float tree_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    if (ImGui::BeginChild("files", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground)) {
        const std::size_t n = snapshot.rows.size();
        const float content = kFileRowHeight * static_cast<float>(n);
        const float top = ImGui::GetScrollY();
        const float inner = ImGui::GetWindowHeight();
        const RowWindow range = row_window(top, top + inner, kFileRowHeight, n);
        const ImVec2 origin = ImGui::GetCursorScreenPos();  // the content's top, scrolled
        // Skips the height of the rows left out above: with first = 3 the drawing starts 78 points
        // below the content's top, exactly where row 3 belongs.
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + kFileRowHeight * static_cast<float>(range.first)));
        // Measured again inside the child, where a scroll bar may have taken some of the width.
        const float row_width = std::min(tree_width, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
        show_file_tree(ctx, range, row_width, snapshot, colors, req);
        // The content's full height, so the scroll range covers every row.
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + content));
        // Moving the cursor alone does not extend the content; ImGui needs an item at the new
        // place, even one without size.
        ImGui::Dummy(ImVec2(0, 0));

        // Free area under the last row, down to the area's bottom edge.
        const float rows_bottom = origin.y + content;
        const ImVec2 wmin = ImGui::GetWindowPos();
        const float outer_bottom = wmin.y + ImGui::GetWindowHeight();
        // A strip of 4 points or less gets no click area. With 10 rows from y = 100 the rows end
        // at 360, and a child ending at 500 leaves 140 points for the folder menu.
        if (outer_bottom - 4 > rows_bottom) {
            const gui::Response free =
                gui::interact_rect(ImGui::GetID("files-empty"), ImVec2(wmin.x, rows_bottom),
                                   ImVec2(wmin.x + ImGui::GetWindowWidth(), outer_bottom), gui::Sense::Click);
            folder_popup(ctx, "files-empty-menu", free.secondary_clicked, snapshot.root, req.action);
        }
    }
    // ImGui wants EndChild whatever BeginChild returned, hence its place outside the branch. The
    // spacing is popped after it, in reverse order of the push.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    return req;
}

// By now the panel has finished reading the rows, so toggling folders and refreshing the workspace
// can no longer disturb the drawing.
void files_dock_body(Shell& shell, gui::Context& ctx) {
    Workbench& wb = shell.state();
    const FileTreeRequests req = show_files_panel(wb, ctx);
    if (req.open_folder) shell.run_command(Command{"OpenFolder"});
    if (req.toggle && wb.workspace) wb.workspace->toggle_expanded(*req.toggle);
    if (req.open) open_file(wb, *req.open);
    if (req.action) apply_file_action(shell, ctx, *req.action);
}

}  // namespace vandrel
