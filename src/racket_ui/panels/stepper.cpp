/*
 * Shows a stepping session one entry at a time and moves through it by toolbar or arrow keys. In a
 * frame, show_stepper_panel settles the keyboard, applies a chosen move through navigate_stepper,
 * marks the step in the document, handles a restart, and then draws the entry at the session's
 * index through step_view, column and expression_frame. The index may stand one past the last
 * entry when the finish counts as a step of its own, and stepper_total is what decides that.
 * Reaching the end of a paused session asks its backend for more steps.
 * clear_undrawn_stepper_highlights takes the marks off documents other than the one the panel last
 * drew.
 */
#include "racket_ui/panels/stepper.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "workbench/shell.h"
#include "workbench/document.h"
#include "editor/shortcut_text.h"
#include "editor_view/snippet.h"
#include "editor_view/view_decorations.h"
#include "gui/im_color.h"
#include "platform/utf8_text.h"
#include "racket_ui/panel_kit.h"
#include "racket_ui/poll.h"
#include "racket_ui/stepper_start.h"
#include "widgets/spinner.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

// Shown in one of two places, depending on the count-finish setting: as a last step of its own, or
// as a note under the last real step.
constexpr std::string_view kFinishedSentence = "All of the definitions have been successfully evaluated.";


// The empty test must come first, since back() on an empty vector is undefined.
bool ends_with_step_error(const StepperSession& s) {
    return !s.steps.empty() && std::holds_alternative<StepperEvent::StepError>(s.steps.back());
}

// What one frame's step view needs besides the entry.
struct StepLook {
    const Theme* theme = nullptr;
    UiColors ui;
    gui::FontId font;
    // Worked out from the font's size, so it is filled in after the rest of the struct.
    float row = 0;
    gui::Context* ctx = nullptr;
    const editor::ImageMap* images = nullptr;  // the entry's pictures, if any
};

// The column header: a dot in the column's colour, then the word.
void column_header(const StepLook& look, std::string_view word, Color dot) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const gui::Galley text = lay_out_label(word, gui::FontId{"semibold", 11.5f}, look.theme->text_placeholder);
    // At least 8 high so that the dot, 8 across, fits even beside shorter text; both the dot and
    // its reserved space use this height.
    const float h = std::max(8.0f, text.height);
    ImGui::Dummy(ImVec2(8, h));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 4, at.y + h / 2), 4, u32(dot));
    ImGui::SameLine(0, 6);
    place_galley(text, look.theme->text_placeholder);
}

// One expression in its frame, `width` wide; highlighted ranges get
// `highlight` behind them, an expression without any is dimmed.
void expression_frame(const StepLook& look, const StepExpr& expr, float width, Color highlight) {
    const Theme& theme = *look.theme;
    std::vector<editor_view::CharRange> ranges;
    ranges.reserve(expr.highlights.size());
    for (const auto& [start, end] : expr.highlights) ranges.push_back({start, end});
    gui::LayoutJob job = editor_view::highlight_snippet(expr.text, theme, look.font, ranges, highlight);
    const bool has_images = look.images && !look.images->empty();
    // The picture sizes have to reach the job before the layout below, because the galley made
    // from it is what show_image_preview is later given to place the pictures.
    if (has_images) {
        editor_view::ImageSizes sizes;
        for (const auto& [key, image] : *look.images) sizes[key] = editor_view::ImageSize{image.width, image.height};
        editor_view::append_text_run(job, sizes, look.row);
    }
    // The 16 is the 8-point inset on both sides of the text. The floor of 1 keeps the wrap width
    // positive in a very narrow column.
    job.wrap.max_width = std::max(width - 16, 1.0f);
    const gui::Galley galley = gui::layout(job);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = galley.height + 10;
    // Draw list order is paint order, so this background has to be added before the galley.
    if (!ranges.empty())
        dl->AddRectFilled(at, ImVec2(at.x + width, at.y + height), u32(mix_colors(look.ui.base_fill, theme.text, 0.035f)),
                          6);
    const ImVec2 text_at(at.x + 8, at.y + 5);
    gui::paint_galley(dl, text_at, galley, theme.text);
    if (has_images)
        editor_view::show_image_preview(dl, galley, utf8::decode_lossy(expr.text), *look.images,
                                   editor_view::Vec2{text_at.x, text_at.y}, look.row,
                                   look.ctx ? look.ctx->texture_cache() : nullptr);
    // Dimming is a translucent layer of the background colour laid over the finished text and
    // pictures, so it must come after both.
    if (ranges.empty())
        dl->AddRectFilled(ImVec2(text_at.x - 2, text_at.y - 2),
                          ImVec2(text_at.x + galley.width + 2, text_at.y + galley.height + 2),
                          u32(color_with_alpha(look.ui.base_fill, 110)), 4);
    // Painting into the draw list doesn't move ImGui's cursor; this claims the frame's space so
    // that the next item lands below it.
    ImGui::Dummy(ImVec2(width, height));
}

// Draws a header and its expressions as one group, so that a SameLine after the call continues
// beside the whole column and not beside its last expression. Expression IDs are plain indices,
// which repeat between columns, so callers push "before" or "after" around the call.
void column(const StepLook& look, std::string_view word, const std::vector<StepExpr>& exprs, float width, Color colour) {
    ImGui::BeginGroup();
    column_header(look, word, colour);
    ImGui::Dummy(ImVec2(0, 2));
    const Color highlight = color_with_alpha(colour, 55);
    for (std::size_t i = 0; i < exprs.size(); ++i) {
        if (i > 0) ImGui::Dummy(ImVec2(0, 2));
        ImGui::PushID(static_cast<int>(i));
        expression_frame(look, exprs[i], width, highlight);
        ImGui::PopID();
    }
    ImGui::EndGroup();
}

void arrow_glyph(const StepLook& look, std::string_view glyph) {
    label(glyph, gui::FontId{"icons", 20}, look.theme->text_placeholder);
}

void step_view(const StepLook& look, const StepEntry& entry, bool wide, bool finished_note) {
    const Theme& theme = *look.theme;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Side by side, 36 points are kept for the arrow and its two gaps of 4: with 636 available,
    // both columns get 300. Stacked, a column takes the full width.
    const float c = wide ? std::max((avail - 36) / 2, 1.0f) : std::max(avail, 1.0f);
    const Color before_colour = theme.syntax_function.color;
    const Color after_colour = theme.syntax_string.color;
    // With the spacing at zero, the gaps here come from the Dummy items and SameLine arguments.
    // The push has to be popped on both ways out of the function.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // An entry that ended in an error has no result to show, so the message box stands where the
    // second column would be, and the function returns early.
    if (const auto* error = std::get_if<StepperEvent::StepError>(&entry)) {
        ImGui::PushID("before");
        column(look, "BEFORE", error->before, c, before_colour);
        ImGui::PopID();
        ImGui::Dummy(ImVec2(0, 6));
        // Wrapped 24 narrower than the box for the 12-point insets at the sides; the height below
        // adds 9 above and 9 beneath.
        const gui::Galley message = lay_out_label(error->message, look.font, theme.error, std::max(c - 24, 1.0f));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float h = message.height + 18;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(at, ImVec2(at.x + c, at.y + h), u32(theme.error_background), 8);
        gui::paint_galley(dl, ImVec2(at.x + 12, at.y + 9), message, theme.error);
        ImGui::Dummy(ImVec2(c, h));
        ImGui::PopStyleVar();
        return;
    }
    // The error case has returned by now; std::get would throw if the entry held anything but a
    // Step.
    const auto& step = std::get<StepperEvent::Step>(entry);
    label(step_kind_label(step.kind), gui::FontId{std::string(gui::kProportional), 12}, theme.text_placeholder);
    ImGui::Dummy(ImVec2(0, 4));
    if (wide) {
        ImGui::PushID("before");
        column(look, "BEFORE", step.before, c, before_colour);
        ImGui::PopID();
        ImGui::SameLine(0, 4);
        ImGui::BeginGroup();
        // Lowers the arrow by 26 points from the columns' top edge.
        ImGui::Dummy(ImVec2(0, 26));
        arrow_glyph(look, "\uE5C8");
        ImGui::EndGroup();
        ImGui::SameLine(0, 4);
        ImGui::PushID("after");
        column(look, "AFTER", step.after, c, after_colour);
        ImGui::PopID();
    } else {
        ImGui::PushID("before");
        column(look, "BEFORE", step.before, c, before_colour);
        ImGui::PopID();
        const gui::Galley arrow = lay_out_label("\uE5DB", gui::FontId{"icons", 20}, theme.text_placeholder);
        // Centres the arrow under the column; the floor of 0 stops it moving left when the column
        // is narrower than the glyph.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((c - arrow.width) / 2, 0.0f));
        place_galley(arrow, theme.text_placeholder);
        ImGui::PushID("after");
        column(look, "AFTER", step.after, c, after_colour);
        ImGui::PopID();
    }
    if (finished_note) {
        ImGui::Dummy(ImVec2(0, 14));
        label(kFinishedSentence, gui::FontId{std::string(gui::kProportional), 12.5f}, theme.text_placeholder, c, true);
    }
    ImGui::PopStyleVar();
}

// True when no widget holds the keyboard (the arrows then step).
bool keyboard_free(gui::Context& ctx) {
    // The active ID also covers a widget being held with the mouse, such as a pressed button or a
    // dragged scrollbar, which neither of the other tests would report.
    return !ctx.focus().focused() && !ImGui::GetIO().WantTextInput && ImGui::GetActiveID() == 0;
}

}  // namespace

std::size_t stepper_total(const StepperSession& session, bool count_finish) {
    const std::size_t n = session.steps.size();
    // The finish counts as an extra step just for a run that ended without any error: 5 entries
    // then give 6. With an error in the session or as the last entry, the total stays at 5.
    const bool pseudo = count_finish && session.finished && !session.error && !ends_with_step_error(session);
    return pseudo ? n + 1 : n;
}

std::string stepper_counter(const StepperSession& session, bool count_finish) {
    if (session.steps.empty()) return session.finished ? "No steps" : "Starting…";
    // The index counts from 0 and the label from 1. The plus marks a session still running: index
    // 2 of 5 entries so far reads "Step 3 of 5+".
    return "Step " + std::to_string(session.index + 1) + " of " + std::to_string(stepper_total(session, count_finish)) +
           (session.finished ? "" : "+");
}

// Moves the index within 0 to total - 1, where total should come from stepper_total so that the
// finish step can be reached. With a total of 0 the index stays put, but a paused session is still
// asked for more.
void navigate_stepper(StepperSession& session, StepNav nav, std::size_t total) {
    if (total > 0) {
        const std::uint64_t last = total - 1;
        // A stale index is pulled back into range before the move: with a total of 5, an index of
        // 9 counts as 4, so Previous lands on 3.
        const std::uint64_t i = std::min<std::uint64_t>(session.index, last);
        switch (nav) {
            case StepNav::First: session.index = 0; break;
            case StepNav::Previous: session.index = i > 0 ? i - 1 : 0; break;
            case StepNav::Next: session.index = std::min(i + 1, last); break;
            case StepNav::Last: session.index = last; break;
        }
    }
    // Adding 1 to the index instead of taking 1 from the total avoids unsigned wraparound at a
    // total of 0. Clearing the flag means the same pause sends one request, however often Next is
    // pressed at the end.
    if (session.index + 1 >= total && session.paused) {
        session.paused = false;
        // A finished or killed session has no process to ask.
        if (session.backend) send_stepper_more(*session.backend);
    }
}

std::string_view step_kind_label(std::string_view kind) {
    // Any kind other than this one, including an unknown one, reads as a reduction.
    return kind == "user-application" ? "function application" : "reduction";
}

float stepper_font_size(float buffer_font_size) { return std::max(reduced_mono_size(buffer_font_size), 11.0f); }

// Rounded to whole points: the smallest font, 11, gives 17.6 and so a row of 18.
float stepper_row_height(float font_size) { return std::round(font_size * 1.6f); }

void show_stepper_panel(Workbench& wb, RacketTools& tools, gui::Context& ctx, ImVec4 body) {
    const Theme theme = wb.themes.theme;
    Document* doc = wb.active_document();
    if (!doc) return;  // the panel's placeholder is drawn by show_racket_panel
    const std::size_t index = wb.docs.active_document;
    if (!tools.state_of(*doc).stepper) {
        empty_state(theme, "\uF6FE", "Algebraic Stepper",
                    editor::shortcut_text("Step through Beginning–Intermediate Student programs (⇧⌘E)"));
        if (start_button(theme, StartButton::Stepper, body)) start_stepper_for_document(wb, tools, index);
        return;
    }
    // Tells clear_undrawn_stepper_highlights which document to spare. That function also resets
    // the highlighted flag, so coming back to a document marks its current step again on the next
    // line.
    wb.stepper_highlight_doc = doc->doc_id;
    if (!tools.state_of(*doc).stepper->highlighted) highlight_step(*doc, *tools.state_of(*doc).stepper);

    const UiColors ui = UiColors::from_theme(theme);
    const bool count_finish = wb.settings.stepper_count_finish;
    const float width = body.z - body.x;
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // A click in the panel takes the keyboard from the editor, so that the
    // arrows step from then on.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        ImGui::IsMouseHoveringRect(ImVec2(body.x, body.y), ImVec2(body.z, body.w), false) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows))
        ctx.focus().clear();

    // The arrows step while no widget holds the keyboard, over any button.
    std::optional<StepNav> key_nav;
    // If both arrows arrive in one frame, the right one overwrites the left and a single step is
    // taken.
    if (keyboard_free(ctx)) {
        if (ctx.input().consume_key({}, gui::Key::ArrowLeft)) key_nav = StepNav::Previous;
        if (ctx.input().consume_key({}, gui::Key::ArrowRight)) key_nav = StepNav::Next;
    }

    // The toolbar; a step chosen there is taken before the counter shows.
    std::optional<StepNav> nav;
    bool restart = false;
    ImGui::SetCursorScreenPos(ImVec2(body.x + 6, body.y + 4));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 0));
    if (ImGui::BeginChild("stepper-toolbar", ImVec2(std::max(width - 12, 1.0f), 34), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
        struct Button {
            std::string_view glyph, tooltip;
            StepNav nav;
        };
        constexpr Button buttons[] = {{"\uE5DC", "First step", StepNav::First},
                                      {"\uE5CB", "Previous step", StepNav::Previous},
                                      {"\uE5CC", "Next step", StepNav::Next},
                                      {"\uE5DD", "Last step", StepNav::Last}};
        ImGui::SetCursorPos(ImVec2(0, 2));
        for (const Button& b : buttons) {
            if (icon_button(theme, b.glyph, b.tooltip, 30, 20, std::nullopt, false).clicked) nav = b.nav;
            ImGui::SameLine();
        }
        // An arrow key wins over a button clicked in the same frame.
        if (key_nav) nav = key_nav;
        if (nav) {
            navigate_stepper(*tools.state_of(*doc).stepper, *nav, stepper_total(*tools.state_of(*doc).stepper, count_finish));
            // The index may have moved, so the document's mark has to follow it.
            highlight_step(*doc, *tools.state_of(*doc).stepper);
        }
        const gui::Galley counter =
            lay_out_label(stepper_counter(*tools.state_of(*doc).stepper, count_finish), gui::FontId{"medium", 13}, theme.text_muted);
        ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 8, (34 - counter.height) / 2));
        place_galley(counter, theme.text_muted);
        ImGui::SetCursorPos(ImVec2(std::max(ImGui::GetWindowWidth() - 30, 0.0f), 2));
        // Noted here and acted on after the child window is closed and the styles popped, because
        // the early return below would otherwise leave ImGui's stacks unbalanced.
        restart = icon_button(theme, "\uF053", "Restart stepper", 30, 19, std::nullopt, false).clicked;
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);

    if (restart) {
        start_stepper_for_document(wb, tools, index);
        // A restart can leave the document without a session, and the next lines dereference it.
        if (!tools.state_of(*doc).stepper) return;
    }

    // Bound this late on purpose: a reference taken before the restart could refer to a session
    // that has since been replaced.
    StepperSession& session = *tools.state_of(*doc).stepper;
    dl->AddLine(ImVec2(body.x, body.y + 42), ImVec2(body.z, body.y + 42), u32(ui.separator), 1);

    // The body.
    const ImVec2 min(body.x + 12, body.y + 52), max(body.z - 12, body.w - 8);
    if (max.x - min.x < 1 || max.y - min.y < 1) return;
    StepLook look{&theme, ui, gui::FontId{std::string(gui::kMonospace), stepper_font_size(wb.settings.buffer_font_size)},
                  0, &ctx, nullptr};
    look.row = stepper_row_height(look.font.size);
    const std::size_t n = session.steps.size();
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::BeginChild("stepper-body", ImVec2(max.x - min.x, max.y - min.y), false, ImGuiWindowFlags_NoBackground)) {
        // The order of the cases matters. An error takes over the body just when there are no
        // entries; otherwise the steps received before it stay browsable.
        if (session.error && n == 0) {
            label(*session.error, look.font, theme.error, max.x - min.x);
        } else if (session.index < n) {
            if (ImGui::BeginChild("stepper-scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground)) {
                const std::size_t i = static_cast<std::size_t>(session.index);
                // The image list may be shorter than the steps and may hold null entries, so both
                // are tested before use.
                if (i < session.images.size() && session.images[i]) look.images = session.images[i].get();
                // Needed when the finish isn't a step of its own; otherwise the sentence would
                // appear both here and on the extra step.
                const bool note = !count_finish && session.finished && i + 1 == n;
                ImGui::PushID(static_cast<int>(i));
                step_view(look, session.steps[i], stepper_wide(width), note);
                ImGui::PopID();
            }
            // EndChild is due whatever BeginChild returned, so it stands outside the condition, as
            // it does for the other child windows here.
            ImGui::EndChild();
        } else if (stepper_total(session, count_finish) > n) {
            ImGui::Dummy(ImVec2(0, 6));
            label(kFinishedSentence, gui::FontId{"medium", 13.5f}, theme.text_muted, max.x - min.x);
        } else if (!session.finished) {
            spinner(ctx, theme);
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// Relies on stepper_highlight_doc as show_stepper_panel last set it, so that document keeps its
// marks.
void clear_undrawn_stepper_highlights(Workbench& wb, RacketTools& tools) {
    auto clear = [&](Document& doc) {
        if (doc.doc_id == wb.stepper_highlight_doc || !tools.state_of(doc).stepper || !tools.state_of(doc).stepper->highlighted) return;
        // The flag and the marks must be cleared together; with the flag left set, the panel would
        // not mark the step again on return.
        tools.state_of(doc).stepper->highlighted = false;
        remove_marks(doc.definitions, MarkKind::StepperExpr);
    };
    // Documents live in two places, the workbench's own list and the projects' lists, and both
    // have to be visited.
    for (auto& doc : wb.docs.documents) clear(*doc);
    for (Project& p : wb.projects)
        for (auto& doc : p.documents) clear(*doc);
}

}  // namespace vandrel
