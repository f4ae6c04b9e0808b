/*
 * Each frame builds the rows for the query as it stands, draws them over the scrim, and only then
 * acts on a click or a chosen row, so a row index is read against the list just drawn. A previewed
 * theme is applied without touching the settings, while theme_preview_over keeps the name to go
 * back to. It is filled at the first preview and emptied by end_theme_preview, so ending a preview
 * twice does nothing. A chosen theme first gives way to the old one, then is set again and stored.
 */
#include "app/app_palette.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "gui/events.h"
#include "gui/interact.h"
#include "gui/visuals.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

bool in_catalogue(const App& app, std::string_view name) {
    return std::any_of(app.themes.theme_catalog.begin(), app.themes.theme_catalog.end(),
                       [&](const ThemeEntry& e) { return e.theme.name == name; });
}

// The dimmed backdrop: a click on it cancels.
bool draw_palette_scrim(const Theme& theme) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // Black at 90/255, about 35%, over a dark theme and 40/255, about 16%, over a light one.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, (theme.is_dark ? 90 : 40) / 255.0f));
    ImGui::Begin("palette-scrim", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // Raised before the panel raises itself, which leaves the panel on top of the scrim.
    gui::raise_current_window();
    const bool clicked = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0);
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return clicked;
}

}  // namespace

// A running theme preview is not ended here: App::ui calls end_theme_preview_unless_shown early in
// its frame, which keeps the preview only if the new palette is a theme one too.
void open_palette(Workbench& bench, PaletteState state) {
    bench.modal = std::move(state);
}

void end_theme_preview(App& app) {
    const std::optional<std::string> over = std::exchange(app.theme_preview_over, std::nullopt);
    if (!over) return;
    // The remembered theme may have left the catalogue while the preview ran; the default theme
    // then takes its place.
    set_theme(app.themes, app.settings, in_catalogue(app, *over) ? std::string_view(*over) : kDefaultThemeName, false);
}

void end_theme_preview_unless_shown(App& app) {
    const PaletteState* palette = app.modal.get<PaletteState>();
    if (!palette || palette->mode != PaletteMode::Theme) end_theme_preview(app);
}

void act_on_palette_item(App& app, const PaletteItem& item) {
    if (const auto* c = std::get_if<PaletteItem::Command>(&item.value)) {
        const auto table = command_table();
        if (c->row < table.size()) execute_command(app, table[c->row].command());
    } else if (const auto* f = std::get_if<PaletteItem::File>(&item.value)) {
        open_file(app, f->path);
    } else if (const auto* t = std::get_if<PaletteItem::Theme>(&item.value)) {
        set_theme(app.themes, app.settings, t->name, true);
    } else {
        Document* doc = app.active_document();
        if (!doc) return;
        editor_view::Editor& e = doc->definitions;
        std::uint64_t pos = 0;
        if (const auto* s = std::get_if<PaletteItem::Symbol>(&item.value)) pos = s->position;
        else if (const auto* l = std::get_if<PaletteItem::Line>(&item.value))
            // A line past the end goes to the start of the last one.
            pos = e.buffer.line_to_char(LineIndex(std::min<std::uint64_t>(l->line, std::max<std::uint64_t>(e.buffer.len_lines(), 1) - 1))).value;
        pos = std::min<std::uint64_t>(pos, e.buffer.len_chars().value);
        e.select_range(pos, pos);
        // hand_keys_back sees this request and does not return the keys to a search field that had
        // them before the palette opened.
        e.focus_request = true;
    }
}

bool show_palette_modal(App& app, gui::Context& ctx, PaletteState& state) {
    const Theme theme = app.themes.theme;
    const UiColors ui = UiColors::from_theme(theme);

    const PaletteQuery query = parse_palette_query(state);
    const std::vector<PaletteItem> results = palette_results_for(app, state, query);
    // The list may be shorter than at the last frame, so the stored selection is brought into
    // range before it is drawn or previewed.
    state.selected = clamp_selection(state.selected, results.size());

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // At most 620 wide, with 20 left free on each side of a narrow window: 600 gives 560.
    const float width = std::min(vp->Size.x - 40, 620.0f);
    bool closed = draw_palette_scrim(theme);

    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2 - width / 2, vp->Pos.y + 70));
    // Sized from this frame's results, not fitted to the last frame's
    // content: a list that narrowed left a band of the old height under
    // its rows until something else drew a frame.
    constexpr float kMargin = 8;
    const std::size_t shown = std::min(results.size(), kPaletteVisibleRows);
    ImGui::SetNextWindowSize(ImVec2(width, palette_body_height(shown) + 2 * kMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(to_straight_u32(ui.popup_fill)));
    ImGui::Begin("palette", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav);
    gui::raise_current_window();
    gui::cast_popup_shadow();
    const std::optional<fs::path> root = app.workspace ? std::optional(app.workspace->root) : std::nullopt;
    const PaletteRowContext rows{theme, app.themes.theme_catalog, command_table(), root, home_for_display(), &ctx};
    const PaletteBodyOutput out =
        show_palette(ctx.input(), width, query.mode, state, results, rows, ui.hover_fill, ui.open_fill);
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    closed = closed || out.closed;
    // The results of the edited query are built at the next frame.
    if (out.query_changed) ctx.request_repaint();

    // Live preview of the selected theme; the settings keep theirs.
    if (query.mode == PaletteMode::Theme && state.selected < results.size())
        if (const auto* t = std::get_if<PaletteItem::Theme>(&results[state.selected].value);
            t && t->name != app.themes.theme.name) {
            // Set once per preview: going from theme A over B to C still returns to A, since at C
            // the name is already there.
            if (!app.theme_preview_over) app.theme_preview_over = state.previous_theme.value_or(app.themes.theme.name);
            set_theme(app.themes, app.settings, t->name, false);
        }

    // A close wins over a row chosen in the same frame.
    if (closed) {
        end_theme_preview(app);
        return false;
    }
    if (out.chosen && *out.chosen < results.size()) {
        // Closed before acting: the command may open another modal. A
        // chosen theme is stored over the preview.
        end_theme_preview(app);
        // The item lives in the local results, not in the palette's state, so it stays valid if
        // the command replaces the modal.
        act_on_palette_item(app, results[*out.chosen]);
        return false;
    }
    return true;
}

}  // namespace vandrel
