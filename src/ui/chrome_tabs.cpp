// The editor tab strip and the editor area below it with its problem counter.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "workbench/shell.h"
#include "editor/decorations.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/text_paint.h"
#include "ui/chrome.h"
#include "ui/file_icons.h"
#include "widgets/widgets.h"
#include "workbench/commands.h"
#include "workbench/tool_hooks.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {


// The buttons and the editor's top edge follow this value. The tab height in tab_loop, the line in
// show_tab_strip and the counter's top are written as plain numbers and must be changed with it.
constexpr float kStripHeight = 40;
constexpr std::string_view kGlyphMoreVert = "\uE5D4";

// Takes the top left corner of the text, not its middle line. Draws nothing when the font is
// missing. The end pointer is passed because a string_view need not end in a null.
void paint_at(ImDrawList* dl, std::string_view text, const char* family, float size, ImVec2 top_left, Color c) {
    if (ImFont* font = gui::font_at(family, size))
        dl->AddText(font, size, top_left, u32(c), text.data(), text.data() + text.size());
}

// A glyph button that toggles the menu popup `popup`: the press that closes
// an open popup (ImGui closes it on any press outside) does not open it again.
void popup_button(gui::Context& ctx, const Theme& theme, std::string_view glyph, std::string_view tip,
                  const char* popup, float width, const std::function<void()>& body) {
    ImGuiStorage* st = ImGui::GetStateStorage();
    const ImGuiID pid = ImGui::GetID(popup);
    // Both keys derive from the popup's id, so the strip's two buttons keep separate state in the
    // same storage.
    const ImGuiID was_open_key = gui::derived_id(pid, "was-open");
    const ImGuiID press_key = gui::derived_id(pid, "pressed-open");
    // The state saved at the end of the last frame. Asking ImGui now would be too late, as the
    // press may already have closed the popup.
    const bool was_open = st->GetBool(was_open_key);
    const gui::Response r = gui::icon_button(theme, glyph, tip, 28, 18, std::nullopt, was_open);
    // Noted at the press and kept until the click, which can come some frames later. With the menu
    // open, a press stores true and its click opens nothing; the next press finds the menu closed,
    // stores false, and its click opens it.
    if (r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) st->SetBool(press_key, was_open);
    if (r.clicked && !st->GetBool(press_key)) ImGui::OpenPopup(popup);
    // The pivot (1, 0) puts the menu's top right corner at this point, so it hangs leftwards from
    // the button's right edge.
    ImGui::SetNextWindowPos(ImVec2(r.max.x, r.max.y + 2), ImGuiCond_Appearing, ImVec2(1, 0));
    // A height of 0 lets ImGui fit the menu to its items.
    ImGui::SetNextWindowSize(ImVec2(width, 0));
    if (gui::begin_menu_popup(ctx, popup)) {
        body();
        ImGui::EndPopup();
    }
    // Saved after the body has run, so a menu closed by one of its own items is recorded as
    // closed.
    st->SetBool(was_open_key, ImGui::IsPopupOpen(popup));
}

// ---------------------------------------------------------------------------
// The tabs
// ---------------------------------------------------------------------------

// What the tab loop saw this frame; the last tab reporting a thing wins.
struct TabLoop {
    // Holds one entry per document, in document order, so an index here is also a document index.
    std::vector<std::pair<float, float>> spans;  // each drawn tab's left and right
    std::optional<std::size_t> clicked;
    // A doc_id and not an index, because apply_tab_loop may reorder the documents before it closes
    // one.
    std::optional<std::uint64_t> close;
    // Used to draw the drop marker while the drag lasts. The move itself waits for `dropped`.
    std::optional<std::pair<std::size_t, float>> dragging;  // (tab, pointer x)
    std::optional<std::pair<std::size_t, float>> dropped;
};

TabLoop tab_loop(const Workbench& wb, gui::Context& ctx, const editor::BoxF& r) {
    const Theme& theme = wb.themes.theme;
    TabLoop loop;
    // The 70 at the right holds the two buttons: 6 + 28 + 2 + 28 is 64, which leaves 6 between
    // them and the tabs. The tabs get a height of 32, from 4 to 36.
    const float x0 = r.x0 + 6, y0 = r.y0 + 4, x1 = r.x1 - 70, y1 = r.y0 + 36;
    ImGui::SetCursorScreenPos(ImVec2(x0, y0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The two scrollbar flags together allow sideways scrolling without showing a bar. The width
    // is kept at 1 or more because ImGui reads zero and negative sizes as relative to the space
    // left.
    const bool shown = ImGui::BeginChild("tabs-scroll", ImVec2(std::max(x1 - x0, 1.0f), y1 - y0), false,
                                         ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar |
                                             ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    if (shown) {
        const std::size_t active = wb.docs.active_document;
        const float mouse_x = ImGui::GetIO().MousePos.x;
        // A tab that became active (opened, chosen from a menu, by a key) is
        // scrolled into view once; the strip's own scrolling stays the user's.
        ImGuiStorage* memory = ImGui::GetStateStorage();
        const ImGuiID shown_key = ImGui::GetID("active-tab-shown");
        // The mask keeps the id's low 31 bits, so a real document never yields −1, which stands
        // for no active document.
        const int active_key =
            active < wb.docs.documents.size() ? static_cast<int>(wb.docs.documents[active]->doc_id & 0x7fffffff) : -1;
        const bool reveal_active = memory->GetInt(shown_key, -1) != active_key;
        // Stored at once, so the next frame sees no change and leaves the scroll position alone.
        memory->SetInt(shown_key, active_key);
        for (std::size_t i = 0; i < wb.docs.documents.size(); ++i) {
            const Document& d = *wb.docs.documents[i];
            if (i > 0) ImGui::SameLine(0, 2);
            // The id comes from the document and not from its position, so a tab keeps its widget
            // state when it is moved.
            ImGui::PushID(static_cast<int>(d.doc_id));
            const std::string label = d.display_name();
            const IconAsset icon = icon_for_file(label);
            const ClosableTabResponse t = closable_tab(ctx, theme, TabSvg{icon_uri(icon), icon.svg}, label, i == active,
                                                       d.modified(), true, !d.file_path.has_value());
            // Must run for every document, as insertion_slot counts positions in this list.
            loop.spans.emplace_back(t.response.min.x, t.response.max.x);
            if (reveal_active && i == active) {
                // Scrolls by just the part that sticks out. In a window from 0 to 300, a tab from
                // 280 to 360 moves the scroll by 60.
                const float left = ImGui::GetWindowPos().x, right = left + ImGui::GetWindowWidth();
                if (t.response.min.x < left) ImGui::SetScrollX(ImGui::GetScrollX() - (left - t.response.min.x));
                else if (t.response.max.x > right) ImGui::SetScrollX(ImGui::GetScrollX() + (t.response.max.x - right));
            }
            if (t.clicked) loop.clicked = i;
            if (t.close_requested) loop.close = d.doc_id;
            if (t.response.dragged) loop.dragging = std::make_pair(i, mouse_x);
            if (t.response.drag_stopped) loop.dropped = std::make_pair(i, mouse_x);
            // Left out during a drag, where the path would cover the tabs being aimed at.
            if (d.file_path && t.response.hovered && !t.response.dragged)
                gui::tooltip_below(t.response.min, t.response.max, display_path(*d.file_path));
            ImGui::PopID();
        }
        if (loop.dragging) {
            // SDL has no "grabbing" cursor; the four-way move arrow is the nearest.
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
            const auto [from, x] = *loop.dragging;
            const std::size_t k = insertion_slot(loop.spans, x);
            if (!slot_is_noop(from, k)) {
                // Tabs stand 2 apart, so 1 left of tab k is the middle of the gap. Past the last
                // tab the marker goes 1 to its right. The list can't be empty here, since a tab in
                // it reported the drag.
                const float mx = k < loop.spans.size() ? loop.spans[k].first - 1 : loop.spans.back().second + 1;
                ImGui::GetWindowDrawList()->AddLine(ImVec2(mx, y0 + 8), ImVec2(mx, y1 - 8),
                                                    u32(accent_color(theme)), 2);
            }
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the `if`.
    ImGui::EndChild();
    return loop;
}

// Carries out what the loop recorded. Doing it here keeps the document list unchanged while
// tab_loop walks it.
void apply_tab_loop(Workbench& wb, const TabLoop& loop) {
    DocumentSet& docs = wb.docs;
    if (loop.dropped) {
        const auto [from, x] = *loop.dropped;
        // The result is not needed: a drop on the tab's own place leaves the list and the active
        // index as they were.
        move_document_to_slot(docs.documents, docs.active_document, from, insertion_slot(loop.spans, x));
    }
    if (loop.clicked && *loop.clicked < docs.documents.size()) {
        docs.active_document = *loop.clicked;
        // editor_area comes later in the same frame and passes the request to the editor, or holds
        // it while a modal is open.
        docs.documents[*loop.clicked]->definitions.focus_request = true;
    }
    if (loop.close) close_document(wb, *loop.close, false);
}

void strip_buttons(Shell& shell, gui::Context& ctx, const editor::BoxF& r) {
    Workbench& wb = shell.state();
    const Theme& theme = wb.themes.theme;
    const float cy = r.y0 + kStripHeight / 2;
    // The buttons are placed from the right edge. With r.x1 at 1000 this one starts at 966 and the
    // next at 936, 2 apart, while the tabs end at 930.
    ImGui::SetCursorScreenPos(ImVec2(r.x1 - 6 - 28, cy - 14));
    popup_button(ctx, theme, kGlyphMoreVert, "", "editor-tab-menu", 220, [&] { editor_tab_menu(shell); });
    ImGui::SetCursorScreenPos(ImVec2(r.x1 - 6 - 28 - 2 - 28, cy - 14));
    popup_button(ctx, theme, kGlyphExpandMore, "Open Tabs", "open-tabs-menu", 260,
                 [&] { open_tabs_menu(wb, ctx); });
}

// ---------------------------------------------------------------------------
// The editor area
// ---------------------------------------------------------------------------

// Whether the box would lie over text of the rows it crosses (in a narrow
// editor, or under a long line), or over a note or failed test's message
// after it, where it would hide them.
bool covers_text(const editor_view::Editor& ed, ImVec2 min, ImVec2 max) {
    const editor::Buffer& buf = ed.buffer;
    const std::uint64_t lines = buf.len_lines();
    // The row count bounds the loop as well, so a box reaching below the last line asks for no
    // line past the end.
    for (std::uint64_t k = ed.line_at_y(min.y); k <= ed.line_at_y(max.y) && k < lines; ++k) {
        // Rows that just touch the box are passed over: a row from 100 to 120 does not count
        // against a box starting at 120.
        if (ed.row_top(k) + ed.row_height <= min.y || ed.row_top(k) >= max.y) continue;
        // column_x of the line's length is where its text ends. Comparing that with the left edge
        // is enough, because the box sits near the editor's right edge.
        if (ed.column_x(k, buf.line_len(LineIndex(k)).value) > min.x) return true;
        // Each entry pairs a line with the x where the note after it ends.
        for (const auto& [line, right] : ed.note_ends)
            if (line == k && right > min.x) return true;
    }
    return false;
}

void problem_counter(Shell& shell, const editor_view::Editor& ed, const editor::BoxF& r) {
    Workbench& wb = shell.state();
    // Hidden while the find bar is open.
    if (ed.find.open) return;
    const Theme& theme = wb.themes.theme;
    const std::vector<CounterBadge> badges = problem_counter_badges(ed, theme);
    if (badges.empty()) return;
    std::vector<std::string> counts;
    // Badges start 8 in, and each takes 18 for its glyph, the number's width and 10 after it,
    // which is the 28 added below. The 10 here is that 8 plus 2 to spare. Keep these sums in step
    // with the drawing loop.
    float width = 10;
    for (const CounterBadge& b : badges) {
        counts.push_back(std::to_string(b.count));
        width += gui::text_width(counts.back(), "medium", 13) + 28;
    }
    // The top is 8 below the 40-high strip.
    const float left = (r.x1 - 1) - 22 - width, top = r.y0 + 48;
    const ImVec2 min(left, top), max(left + width, top + 26);
    if (covers_text(ed, min, max)) return;  // the status bar still counts them
    // Its own small window over the editor, so the pointer finds it there.
    ImGui::SetCursorScreenPos(min);
    // Applies to the child window being opened, and is popped right after so its contents don't
    // inherit it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool shown = ImGui::BeginChild("diag-counter-pill", ImVec2(width, 26), false,
                                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                             ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    if (shown) {
        const UiColors ui = UiColors::from_theme(theme);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(min, max, u32(color_with_alpha(ui.popup_fill, 235)), 7);
        dl->AddRect(min, max, u32(ui.separator), 7, 0, 1);
        const float cy = top + 13;
        float x = left + 8;
        for (std::size_t i = 0; i < badges.size(); ++i) {
            gui::paint_text_centred(dl, badges[i].glyph, "icons-filled", 16, ImVec2(x + 8, cy), badges[i].color);
            x += 18;
            paint_at(dl, counts[i], "medium", 13, ImVec2(x, cy - 13.0f / 2 - 1), badges[i].color);
            x += gui::text_width(counts[i], "medium", 13) + 10;
        }
        // One hit area covers the whole pill, so a click on any badge does the same thing.
        const gui::Response pill = gui::interact_rect(ImGui::GetID("diag-counter"), min, max, gui::Sense::Click);
        if (gui::noting_places()) gui::note_place("problem-counter", min, max);
        if (pill.hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            gui::tooltip_below(pill.min, pill.max, "Next problem (F8)");
        }
        if (pill.clicked) shell.run_command(Command{"NextProblem"});
    }
    ImGui::EndChild();
}

void editor_area(Shell& shell, gui::Context& ctx, const editor::BoxF& r) {
    Workbench& wb = shell.state();
    DocumentSet& docs = wb.docs;
    // An active index outside the list draws no editor, but the hook at the end is still reached.
    const bool valid = docs.active_document < docs.documents.size();
    if (valid) {
        Document& doc = *docs.documents[docs.active_document];
        const ImVec2 min(r.x0 + 1, r.y0 + kStripHeight), max(r.x1 - 1, r.y1 - 5);
        const float size = editor_font_size(doc.zoom, wb.settings.buffer_font_size);
        ImGui::SetCursorScreenPos(min);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // Sizes are kept at 1 or more, since a small window can make the difference zero or
        // negative.
        if (ImGui::BeginChild("editor", ImVec2(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)), false,
                              ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                  ImGuiWindowFlags_NoScrollWithMouse)) {
            // The clipboard callback holds `ctx` by reference, so `params` must not be kept beyond
            // this call. The clipboard is read when the callback runs, not here.
            const editor_view::EditorParams params{wb.themes.theme, wb.settings, size, false,
                                              [&ctx] { return ctx.read_clipboard_text(); }};
            // A focus request waits until the modal is gone.
            const bool hold_focus = wb.modal.is_open() && doc.definitions.focus_request;
            // Taken away for the length of show(), so the editor can't act on it behind the modal,
            // then put back for the next frame to try again.
            if (hold_focus) doc.definitions.focus_request = false;
            doc.definitions.show(ctx, editor_view::Rect{{min.x, min.y}, {max.x, max.y}}, params);
            if (hold_focus) doc.definitions.focus_request = true;
            // Over the editor, in its own layer.
            problem_counter(shell, doc.definitions, r);
            // Runs after the counter and gets the editor's own rectangle, without the strip.
            if (const auto draw = tool_hooks().draw_over_editor)
                draw(shell, ctx, editor::BoxF{min.x, min.y, max.x, max.y});
        }
        ImGui::EndChild();
        ImGui::PopStyleVar();
    }
    // The requests go every frame, so the queue never grows.
    if (Document* doc = wb.active_document(); doc && tool_hooks().take_editor_requests)
        tool_hooks().take_editor_requests(shell, *doc);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public
// ---------------------------------------------------------------------------

std::size_t insertion_slot(std::span<const std::pair<float, float>> spans, float x) {
    // With tabs at 0–100 and 102–202 the centres are 50 and 152, so x = 60 gives slot 1 and x =
    // 160 gives slot 2. A pointer exactly on a centre counts as past it. No tabs give slot 0.
    for (std::size_t i = 0; i < spans.size(); ++i)
        if ((spans[i].first + spans[i].second) / 2 > x) return i;
    return spans.size();
}

bool move_document_to_slot(std::vector<std::unique_ptr<Document>>& docs, std::size_t& active, std::size_t from,
                           std::size_t slot) {
    // `slot` may equal the size, which means after the last tab; `from` may not.
    if (from >= docs.size() || slot > docs.size() || slot_is_noop(from, slot)) return false;
    // Remembered by id, because the erase and insert below shift the indexes.
    const std::optional<std::uint64_t> active_id =
        active < docs.size() ? std::optional<std::uint64_t>(docs[active]->doc_id) : std::nullopt;
    // Taken out before the erase, which would otherwise destroy the document along with its slot.
    std::unique_ptr<Document> moved = std::move(docs[from]);
    docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(from));
    // Slots are counted before the removal, which shifts all that follows `from` down by one.
    // Moving A in [A, B, C] to slot 2 leaves [B, C] and inserts at 1, giving [B, A, C].
    const std::size_t at = from < slot ? slot - 1 : slot;
    docs.insert(docs.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
    if (active_id) {
        active = 0;
        for (std::size_t i = 0; i < docs.size(); ++i)
            if (docs[i]->doc_id == *active_id) active = i;
    }
    return true;
}

float editor_font_size(float zoom, float buffer_font_size) {
    // Checked for finite values first, because std::clamp lets a NaN through. Size 16 and zoom 1
    // stand in for such values.
    const float base = std::clamp(std::isfinite(buffer_font_size) ? buffer_font_size : 16.0f, 8.0f, 48.0f);
    const float z = std::isfinite(zoom) ? zoom : 1.0f;
    // The product is clamped again: size 50 at zoom 2 becomes 48 × 2 = 96 and ends at 60, and size
    // 4 at zoom 0.5 becomes 8 × 0.5 = 4 and ends at 6.
    return std::clamp(z * base, 6.0f, 60.0f);
}

std::vector<CounterBadge> problem_counter_badges(const editor_view::Editor& ed, const Theme& theme) {
    std::uint64_t errors = 0, warnings = 0, failed = 0, passed = 0;
    for (const editor::Problem& p : ed.problems) {
        if (editor::problem_held(p, ed.edit_pos)) continue;
        // A problem that is neither an error nor a warning is not counted.
        if (p.severity == editor::Severity::Error) ++errors;
        else if (p.severity == editor::Severity::Warning) ++warnings;
    }
    // Adds the number of checks in each badge, not one per badge: a passed badge with 3 checks
    // raises `passed` by 3.
    for (const editor::TestBadge& t : ed.test_badges) (t.failed ? failed : passed) += t.checks;
    std::vector<CounterBadge> out;
    // The badge keeps a view of the glyph, so the text passed must outlive it; the literals below
    // do.
    auto add = [&out](std::string_view glyph, Color c, std::uint64_t n) {
        if (n > 0) out.push_back({glyph, c, n});
    };
    add("\uF8B6", theme.error, errors);
    add("\uF083", theme.warning, warnings);
    add("\uE888", theme.error, failed);
    add("\uE877", theme.success, passed);
    return out;
}

void show_tab_strip(Shell& shell, gui::Context& ctx, editor::BoxF r) {
    Workbench& wb = shell.state();
    if (wb.docs.documents.empty()) {
        show_welcome(shell, ctx, r);
        return;
    }
    const UiColors ui = UiColors::from_theme(wb.themes.theme);
    // The half offset centres the 1-thick line on the strip's last pixel row, from 39 to 40.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.x0 + 1, r.y0 + 39.5f), ImVec2(r.x1 - 1, r.y0 + 39.5f),
                                        u32(ui.separator), 1);
    // The order matters: the loop records, the next call changes the documents, and the buttons
    // and editor then work with the new active document in the same frame.
    const TabLoop loop = tab_loop(wb, ctx, r);
    apply_tab_loop(wb, loop);
    strip_buttons(shell, ctx, r);
    if (wb.docs.documents.empty()) return;  // the last tab closed: the welcome screen from the next frame
    editor_area(shell, ctx, r);
}

void editor_tab_menu(Shell& shell) {
    static constexpr std::pair<const char*, Command> kItems[] = {
        {"New File", Command{"NewFile"}},   {"Save", Command{"Save"}},
        {"Save All", Command{"SaveAll"}},   {"Close Tab", Command{"CloseTab"}},
        {"Show in File Manager", Command{"RevealInFinder"}},
    };
    for (const auto& [label, command] : kItems)
        if (ImGui::MenuItem(label)) {
            // The menu is closed before the command runs, so whatever the command opens does not
            // meet it.
            ImGui::CloseCurrentPopup();
            shell.run_command(command);
        }
}

void open_tabs_menu(Workbench& wb, gui::Context& ctx) {
    // Applied after the loop, so the highlighted row stays the same for the whole frame.
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < wb.docs.documents.size(); ++i) {
        const Document& d = *wb.docs.documents[i];
        const std::string label = d.display_name();
        // Two documents can share a display name, and the doc_id keeps their rows apart for ImGui.
        ImGui::PushID(static_cast<int>(d.doc_id));
        // Read before Selectable, which moves the cursor to the next row.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The spaces leave room for the icon, which is painted over the row from 2 to 18 once the
        // row is laid out.
        const std::string text = "      " + label;
        if (ImGui::Selectable(text.c_str(), i == wb.docs.active_document)) chosen = i;
        const IconAsset icon = icon_for_file(label);
        // Uses the rectangle of the last item, so no other widget may come between this and the
        // Selectable.
        const float cy = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2;
        paint_svg(ctx, ImGui::GetWindowDrawList(), icon_uri(icon), icon.svg, ImVec2(at.x + 2, cy - 8),
                  ImVec2(at.x + 18, cy + 8));
        ImGui::PopID();
    }
    if (chosen) {
        wb.docs.active_document = *chosen;
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace vandrel
