// The status bar.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "workbench/shell.h"
#include "editor/decorations.h"
#include "editor/shortcut_text.h"
#include "editor_view/vim_label.h"
#include "gui/fonts.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/text_paint.h"
#include "racket/protocol_events.h"
#include "ui/chrome.h"
#include "workbench/update_status.h"
#include "ui/file_icons.h"
#include "widgets/widgets.h"
#include "workbench/commands.h"
#include "workbench/tool_hooks.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

// The left group's cursor: items placed from the left, 2 apart.
struct Row {
    // Screen x where the next item starts. It already includes the gap after the last item.
    float x;
    float cy;
    // Hands back the old x and moves on by width plus gap, so callers draw at the returned value
    // and not at `x`. From x = 10, next(26) returns 10 and leaves 38.
    float next(float width, float gap = 2) {
        const float at = x;
        x += width + gap;
        return at;
    }
};

bool icon_at(const Workbench& wb, Row& row, std::string_view glyph, std::string_view tip, std::optional<Color> color,
             bool active) {
    // 13 is half the 26 size, which centres the button on the bar's middle line.
    ImGui::SetCursorScreenPos(ImVec2(row.next(26), row.cy - 13));
    const std::string shown = editor::shortcut_text(tip);
    return gui::icon_button(wb.themes.theme, glyph, shown, 26, 17, color, active).clicked;
}

// Where the first dock holding `kind` shows it, if open and shown there.
std::optional<DockSide> shown_in_open_dock(const Layout& layout, PanelKind kind) {
    const auto place = layout.find_panel(kind);
    if (!place) return std::nullopt;
    const DockState& dock = layout.dock(place->side);
    // A closed dock, a dock with another panel in front and an `active` index past the items all
    // count as not shown. The place found must also be the dock's shown index.
    if (!dock.open || dock.shown_index() != place->index || dock.active >= dock.items.size()) return std::nullopt;
    return place->side;
}

// `limit`: where the right group begins; the breadcrumb is cut there.
void left_group(Shell& shell, gui::Context& ctx, Row& row, float limit) {
    Workbench& wb = shell.state();
    const Theme& theme = wb.themes.theme;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    Document* doc = wb.active_document();

    if (doc)
        if (const auto vim = editor_view::vim_mode_label(doc->definitions.vim, theme)) {
            // The 16 is 8 of padding on each side of the text, so a 40-wide label gives a 56-wide
            // pill with its text starting at x + 8.
            const float w = gui::text_width(vim->text, "semibold", 11) + 16;
            // No gap here, because each segment below adds its own 8 before it draws.
            const float x = row.next(w, 0);
            dl->AddRectFilled(ImVec2(x, row.cy - 9), ImVec2(x + w, row.cy + 9), u32(vim->color), 5);
            gui::paint_text_at(dl, vim->text, "semibold", 11, x + 8, row.cy,
                               theme.is_dark ? theme.editor_background : Color{255, 255, 255, 255});
            for (const auto& [text, color] : vim->segments) {
                row.x += 8;
                gui::paint_text_at(dl, text, gui::kProportional, 12,
                                   row.next(gui::text_width(text, gui::kProportional, 12), 0), row.cy, color);
            }
            row.x += 10;
        }

    // first_terminal() is an optional, so this tests whether a terminal exists, whatever its id
    // is.
    const bool terminal_active = shell.first_terminal() && wb.layout.bottom.open;
    if (icon_at(wb, row, "\uEB8E", "Terminal (⌃`)", std::nullopt, terminal_active)) status_terminal_click(shell);

    // Both stay 0 without a document, and the button is still drawn with those counts in its tip.
    std::uint64_t errors = 0, warnings = 0;
    if (doc)
        for (const editor::Problem& p : doc->definitions.problems) {
            // Problems held for the current edit position are left out, by the same test
            // problem_counter_badges uses.
            if (editor::problem_held(p, doc->definitions.edit_pos)) continue;
            ++(p.severity == editor::Severity::Error ? errors : warnings);
        }
    const std::string counts = std::to_string(errors) + " errors, " + std::to_string(warnings) + " warnings";
    // Errors alone change the glyph and the colour. With nothing but warnings the usual glyph
    // stays and icon_button is given no colour.
    if (icon_at(wb, row, errors > 0 ? "\uF8B6" : "\uF0BE", counts,
                errors > 0 ? std::optional<Color>(theme.error) : std::nullopt, false))
        wb.layout.show_panel(PanelKind::Problems, DockSide::Bottom);

    if (icon_at(wb, row, "\uE8DE", "Outline", std::nullopt,
                shown_in_open_dock(wb.layout, PanelKind::Outline).has_value()))
        shell.run_command(Command{"ShowOutline"});

    // Everything below describes the active document, so without one the group ends after its
    // three buttons.
    if (!doc) return;
    row.x += 14;
    const Color sep = theme.text_placeholder;
    // Each part is drawn while it fits before the right group; the part
    // that does not is cut with "…", and nothing follows it.
    bool full = false;
    // Once `full` is set it stays set, so a later, shorter part can't slip in after a cut one. An
    // exact fit passes: with limit 500 and x 480, a width of 20 fits and 21 does not.
    auto fits = [&](float w) {
        if (!full && row.x + w > limit) full = true;
        return !full;
    };
    // A glyph that leads a label (a separator, the file's icon, the
    // definition's sign) is drawn only with room after it for the label's
    // "…" at least; where there is none the part is cut to that "…" alone.
    const float ellipsis = gui::text_width("\u2026", gui::kProportional, 13.5f);
    // With limit 500 and a "…" 10 wide, a 16-wide glyph at x = 470 is drawn (496 fits). At 480 the
    // sum is 506, so the "…" alone is drawn, and at 495 nothing is. Both cut cases end the
    // breadcrumb.
    auto leads = [&](float w) {
        if (full) return false;
        if (row.x + w + ellipsis <= limit) return fits(w);
        if (row.x + ellipsis <= limit)
            gui::paint_text_at(dl, "\u2026", gui::kProportional, 13.5f, row.next(ellipsis), row.cy, theme.text_muted);
        full = true;
        return false;
    };
    auto separator = [&] {
        ImFont* f = gui::font_at("icons", 16);
        // Without the icon font the separator is skipped and `full` is left alone, so the labels
        // go on.
        if (!f) return;
        const float w = gui::text_width("\uE5CC", "icons", 16);
        if (leads(w)) gui::paint_text_at(dl, "\uE5CC", "icons", 16, row.next(w), row.cy, sep);
    };
    auto label = [&](std::string_view text, Color c, const char* place = nullptr) {
        if (full) return;
        const float w = gui::text_width(text, gui::kProportional, 13.5f);
        // Kept before row.next moves the row on, since the cut text and the noted place both need
        // the starting x.
        const float x = row.x;
        float drawn = w;
        // A label that fits moves the row on. One that doesn't is given the width left before
        // `limit`, and the result of paint_text becomes the width of the noted place. The row need
        // not move then, because `full` stops whatever follows.
        if (fits(w)) gui::paint_text_at(dl, text, gui::kProportional, 13.5f, row.next(w), row.cy, c);
        else drawn = paint_text(text, gui::FontId{std::string(gui::kProportional), 13.5f}, c, x, row.cy, limit - x);
        if (place && gui::noting_places()) gui::note_place(place, ImVec2(x, row.cy - 9), ImVec2(x + drawn, row.cy + 9));
    };
    // Folders need a valid project index and a file path. A document without a path starts at its
    // file icon.
    if (wb.current_project < wb.projects.size() && doc->file_path)
        for (const std::string& part : wb.projects[wb.current_project].breadcrumb_folders(*doc->file_path)) {
            label(part, theme.text_muted);
            separator();
        }
    const std::string display = doc->display_name();
    const IconAsset icon = icon_for_file(display);
    // If the icon has no room, leads() has set `full`, so the name's label below draws nothing
    // either.
    if (leads(15)) {
        const float ix = row.next(15);
        paint_svg(ctx, dl, icon_uri(icon), icon.svg, ImVec2(ix, row.cy - 7.5f), ImVec2(ix + 15, row.cy + 7.5f));
    }
    label(display, theme.text, "status-file");
    // Only the forms before the caret are looked at: the whole outline
    // would be built again after every keystroke.
    editor::Buffer& buffer = doc->definitions.buffer;
    // The separator is drawn inside the branch, so a caret with no form before it leaves the file
    // name as the last part.
    if (const auto def = buffer.outline_item_before(buffer.primary_selection().head.value)) {
        separator();
        // `w` is measured once and used for the room test, the row step and the noted place.
        if (const float w = gui::text_width("\uF866", "icons", 15); leads(w)) {
            const float x = row.next(w);
            gui::paint_text_at(dl, "\uF866", "icons", 15, x, row.cy, theme.syntax_function.color);
            if (gui::noting_places())
                gui::note_place("status-definition-sign", ImVec2(x, row.cy - 9), ImVec2(x + w, row.cy + 9));
        }
        label(def->name, theme.text_muted, "status-definition");
    }
}

// The right group, placed from the right end leftwards, 14 apart; returns
// where the left group must end.
float right_group(Shell& shell, float right, float cy) {
    Workbench& wb = shell.state();
    const Theme& theme = wb.themes.theme;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The right edge of the next item. Each item fills x − w to x, then x drops by w + 14: from
    // 1000, a 60-wide label covers 940 to 1000 and leaves 926. Items written first here therefore
    // stand furthest right.
    float x = right;

    const UpdateStatus update = shell.update_status();
    using Kind = UpdateState::Kind;
    if (update.state.kind == Kind::Available || update.state.kind == Kind::Ready) {
        const bool ready = update.state.kind == Kind::Ready;
        const std::string text = ready ? "Restart to Update" : "Update";
        // The 38 is 28 before the text, which holds the glyph, and 10 after it.
        const float w = gui::text_width(text, "medium", 12.5f) + 38;
        const ImVec2 min(x - w, cy - 10), max(x, cy + 10);
        // Asked before any drawing, because the fill depends on whether the pill is hovered or
        // pressed.
        const gui::Response r = gui::interact_rect(ImGui::GetID("update-pill"), min, max, gui::Sense::Click);
        const Color accent = accent_color(theme);
        // Pressed is tested before hovered, since the pointer is normally over the pill during a
        // press and the hover colour would hide the pressed one.
        const Color fill = r.pressed ? mix_colors(accent, Color{0, 0, 0, 255}, 0.2f)
                           : r.hovered ? mix_colors(accent, Color{255, 255, 255, 255}, 0.12f)
                                       : accent;
        dl->AddRectFilled(min, max, u32(fill), 6);
        const Color white{255, 255, 255, 255};
        gui::paint_text_centred(dl, ready ? "\uF053" : "\uF090", "icons", 15, ImVec2(min.x + 16, cy), white);
        gui::paint_text_at(dl, text, "medium", 12.5f, min.x + 28, cy, white);
        if (r.hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            gui::tooltip_below(r.min, r.max, ready ? "Vandrel " + update.state.version +
                                " is downloaded. Restart to start using it (it also installs when you quit)."
                          : "Vandrel " + update.state.version + " is available. " + update.state.text);
        }
        if (r.clicked) {
            if (update.ready_version) shell.run_command(Command{"RestartToUpdate"});
            else shell.open_url(update.download_page);
        }
        x -= w + 14;
    }

    // Draws a text ending at x and returns whether it was clicked. A null `id` makes it plain
    // text, with no hit area, tip or noted place. The place name is "status-" plus the id, so
    // "caret-label" is noted as "status-caret-label".
    auto label = [&](const std::string& text, Color c, const char* id, std::string_view tip) {
        const float w = gui::text_width(text, gui::kProportional, 12);
        gui::paint_text_at(dl, text, gui::kProportional, 12, x - w, cy, c);
        if (id && gui::noting_places()) gui::note_place(std::string("status-") + id, ImVec2(x - w, cy - 9), ImVec2(x, cy + 9));
        gui::Response r;
        if (id) {
            r = gui::interact_rect(ImGui::GetID(id), ImVec2(x - w, cy - 9), ImVec2(x, cy + 9), gui::Sense::Click);
            if (r.hovered && !tip.empty()) gui::tooltip_below(r.min, r.max, editor::shortcut_text(tip));
        }
        x -= w + 14;
        return r.clicked;
    };
    const ToolHooks& tools = tool_hooks();
    // The hook is optional. When it is unset the pair holds an empty string, and the next line
    // then draws no label.
    const auto [status, status_color] = tools.status ? tools.status(shell) : std::pair<std::string, Color>{};
    if (!status.empty()) label(status, status_color, nullptr, {});
    Document* doc = wb.active_document();
    // An unset hook and a hook without a figure both give nullopt, and the label and its gap are
    // left out.
    if (const std::optional<std::uint64_t> memory_mb =
            tools.running_memory_mb ? tools.running_memory_mb(shell) : std::nullopt) {
        const std::string limit = wb.settings.memory_limit_mb
                                      ? "limit " + memory_size_text(*wb.settings.memory_limit_mb)
                                      : std::string("no limit");
        label(memory_size_text(*memory_mb), theme.text_muted, "memory-label",
              "Memory the running program is using (" + limit + ", change it in Settings → Racket)");
    }
    // The label is drawn by the condition itself, so the test for a document must come first.
    if (doc && label(caret_label(doc->definitions), theme.text_muted, "caret-label", "Go to Line (⌃G)"))
        shell.run_command(Command{"GoToLine"});
    // Still includes the 14 gap after the leftmost item, which keeps the breadcrumb clear of it.
    // With no items this is `right` unchanged.
    return x;
}

}  // namespace

std::string caret_label(const editor_view::Editor& ed) {
    const editor::Buffer& b = ed.buffer;
    const editor::Selection& primary = b.primary_selection();
    CharPos caret = primary.head;
    if (ed.vim && editor::vim_is_visual(ed.vim->mode)) caret = CharPos{ed.vim->visual_head};
    // Brings a caret past the end of the text back to the end before its line and column are
    // looked up.
    caret = std::min(caret, b.end_pos());
    std::string out;
    if (b.selections.size() >= 2) out += std::to_string(b.selections.size()) + " cursors  ";
    // Line and column count from 0 in the buffer and from 1 on screen, so the start of the text
    // reads "Ln 1, Col 1".
    out += "Ln " + std::to_string(b.char_to_line(caret).value + 1) + ", Col " + std::to_string(b.column_of(caret).value + 1);
    // Counts the primary selection alone, even when there are several cursors.
    if (!primary.empty()) out += " (" + std::to_string(primary.length().value) + " selected)";
    return out;
}

void status_terminal_click(Shell& shell) {
    Workbench& wb = shell.state();
    const std::optional<std::uint64_t> terminal = shell.first_terminal();
    if (!terminal) {
        shell.run_command(Command{"NewTerminal"});
        return;
    }
    const PanelKind first = PanelKind::terminal(*terminal);
    // The dock is known to be open here, so toggling its side closes it. The bottom is the last
    // case of the chain.
    if (const std::optional<DockSide> side = shown_in_open_dock(wb.layout, first)) {
        shell.run_command(*side == DockSide::Left    ? Command{"ToggleLeftPanel"}
                             : *side == DockSide::Right ? Command{"ToggleRightPanel"}
                                                        : Command{"ToggleBottomPanel"});
        return;
    }
    // Reached when the terminal's dock is closed, when another panel is in front of it, or when
    // the terminal is in no dock.
    wb.layout.show_panel(first, DockSide::Bottom);
}

std::optional<std::size_t> breadcrumb_definition(std::span<const editor::OutlineItem> items, std::uint64_t caret) {
    // Searches from the end, so the first hit is the last match; this relies on items ordered by
    // start. With top-level starts 0, 40 and 90, caret 60 gives index 1. Nested items are passed
    // over, and an empty list or a caret before the first item gives nullopt. Testing `i-- > 0`
    // keeps the unsigned index from wrapping.
    for (std::size_t i = items.size(); i-- > 0;)
        if (items[i].depth == 0 && items[i].start <= caret) return i;
    return std::nullopt;
}

void show_status_bar(Shell& shell, gui::Context& ctx, editor::BoxF r) {
    const float cy = (r.y0 + r.y1) / 2;
    Row row{r.x0 + 10, cy};
    // Scopes ids such as "caret-label" and "update-pill" to the bar, and must be matched by the
    // PopID below.
    ImGui::PushID("status-bar");
    // The right group goes first because its left end is the limit at which the left group cuts
    // the breadcrumb.
    const float right_start = right_group(shell, r.x1 - 14, cy);
    left_group(shell, ctx, row, right_start);
    ImGui::PopID();
}

}  // namespace vandrel
