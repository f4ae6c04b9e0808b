/*
 * Draws a search field and the hits for its text as clickable rows. Each frame the panel edits the
 * query in tools.docs_panel, lets update_docs_query compare its trimmed form with the last one,
 * and asks the language server only when that changed. The functions here read and empty the
 * shared results; the poll fills them, so drawing never waits for an answer. A clicked row yields
 * a URL that is opened once the list has been drawn.
 */
#include "racket_ui/panels/docs.h"

#include <imgui.h>

#include <optional>
#include <vector>

#include "workbench/shell.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "gui/interact.h"
#include "platform/utf8_text.h"
#include "racket_ui/panel_kit.h"
#include "racket_ui/server_requests.h"
#include "racket_ui/srcloc.h"
#include "widgets/widgets.h"
#include "workbench/workbench.h"

namespace vandrel {

// An unlisted kind gets the last glyph, so a new kind from the server still draws a row.
std::string_view docs_kind_glyph(std::string_view kind) {
    if (kind == "procedure") return "\uF866";
    if (kind == "syntax" || kind == "form") return "\uE663";
    if (kind == "struct") return "\uE4FD";
    if (kind == "value") return "\uEAD3";
    return "\uE873";
}

// A "procedure" from racket/base and racket/list gives "procedure  racket/base, racket/list";
// without libraries the two spaces stay at the end.
std::string docs_detail_line(const DocsHit& hit) {
    std::string out = hit.kind + "  ";
    for (std::size_t i = 0; i < hit.libs.size(); ++i) {
        if (i > 0) out += ", ";
        out += hit.libs[i];
    }
    return out;
}

// Called each frame, so the comparison with last_query is what limits the requests. Typing a space
// after "map" trims back to "map" and sends nothing.
std::string update_docs_query(Workbench& wb, RacketTools& tools) {
    std::string q(utf8::trim(tools.docs_panel.query));
    if (q != tools.docs_panel.last_query) {
        // Recorded before the send and whatever its outcome: a request that could not be sent is
        // not tried again each frame, only once the text changes.
        tools.docs_panel.last_query = q;
        if (q.empty()) {
            // Only an empty query drops the hits here; going from "ma" to "map" leaves the old
            // rows standing meanwhile.
            tools.docs_panel.results.clear();
            tools.docs_panel.searching = false;  // an answer to the old query is dropped
        } else {
            // Older answers are not cancelled; the poll applies only the one for this query.
            // Without a language server nothing was sent, and nothing will answer.
            tools.docs_panel.searching =
                send_server_request(wb, tools, ServerRequest{ServerRequest::DocsSearch{q, kDocsSearchLimit}},
                                    PendingRequest{PendingRequest::DocsSearch{q}})
                    .sent;
        }
    }
    return q;
}

namespace {

// One hit: kind glyph, name and detail line; true when clicked.
bool docs_row(const DocsHit& hit, const Theme& theme, float width) {
    // The same ID string serves each row; the row index pushed by the caller keeps the IDs apart.
    const gui::Response r = gui::interact(ImGui::GetID("hit"), ImVec2(width, 44), gui::Sense::Click);
    // Leaves before any text is laid out, so rows out of view cost little.
    if (!r.visible()) return false;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x0 = r.min.x, y0 = r.min.y, w = r.max.x - r.min.x;
    if (r.hovered) {
        dl->AddRectFilled(r.min, r.max, to_straight_u32(UiColors::from_theme(theme).hover_fill), 6);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const Color glyph_color = theme.syntax_function.color;
    const gui::Galley glyph = lay_out_label(docs_kind_glyph(hit.kind), gui::FontId{"icons", 16}, glyph_color);
    // Centred on a point 16 right and 14 down: a glyph 16 wide spans 8 to 24, clear of the name at
    // 32.
    gui::paint_galley(dl, ImVec2(x0 + 16 - glyph.width / 2, y0 + 14 - glyph.height / 2), glyph, glyph_color);
    paint_text(hit.name, gui::FontId{std::string(gui::kMonospace), 13.5f}, theme.text, x0 + 32, y0 + 14, w - 40);
    paint_text(docs_detail_line(hit), gui::FontId{std::string(gui::kProportional), 12}, theme.text_placeholder,
               x0 + 32, y0 + 32, w - 40);
    return r.clicked;
}

}  // namespace

void show_docs_panel(Shell& shell, RacketTools& tools, gui::Context& ctx) {
    Workbench& wb = shell.state();
    const Theme theme = wb.themes.theme;
    if (tools.docs_panel.focus_requested) {
        // The field is the next item; the editor lets go of the keyboard.
        ImGui::SetKeyboardFocusHere(0);
        ctx.focus().hand_to_text_field();
        // One request moves the focus once; left set, it would pull the keyboard back each frame.
        tools.docs_panel.focus_requested = false;
    }
    const gui::TextEditOutput field = search_field(theme, tools.docs_panel.query, "Search Racket documentation",
                                                   ImGui::GetContentRegionAvail().x, "docs-search");
    // Enter keeps the keyboard here; Escape gives it back to the editor, the query and hits kept.
    if (gui::take_field_keys(ctx.input(), field.response.id).escape)
        if (Document* doc = wb.active_document()) doc->definitions.focus_request = true;
    // Runs before the test for an empty query, so that emptying the field also empties the hits in
    // the same frame.
    const std::string q = update_docs_query(wb, tools);
    ImGui::Dummy(ImVec2(0, 8));
    if (q.empty()) {
        empty_state(theme, "\uEA19", "Racket Documentation",
                    "Search all installed manuals. F1 looks up the identifier at the cursor.");
        return;
    }
    const std::vector<DocsHit>& hits = tools.docs_panel.results;
    std::optional<std::string> open;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // A child size of zero or less means "the space left" to ImGui, hence the test for a real
    // area.
    if (avail.x >= 1 && avail.y >= 1) {
        if (ImGui::BeginChild("docs", avail, false, ImGuiWindowFlags_NoBackground)) {
            const float width = ImGui::GetContentRegionAvail().x;
            for (std::size_t i = 0; i < hits.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                // A hit without a path is drawn but its click does nothing. The URL is only noted
                // here and opened after EndChild.
                if (docs_row(hits[i], theme, width) && hits[i].path) open = file_url(*hits[i].path, hits[i].anchor);
                ImGui::PopID();
            }
        }
        // ImGui wants EndChild whatever BeginChild returned, so it stands outside the if.
        ImGui::EndChild();
    }
    if (open) shell.open_url(*open);
}

}  // namespace vandrel
