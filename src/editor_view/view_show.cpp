// `Editor::show`: the per-frame order of work of an editor pane. Input
// first (pointer, then keyboard), then the view pass, the rows, the frame's
// view model and the painters back to front (painters.h), then the find bar,
// the completion popup and vim's panels over everything else.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/sexp.h"
#include "editor_view/painters.h"
#include "editor_view/view.h"
#include "editor_view/view_decorations.h"
#include "editor_view/vim_overlay.h"
#include "gui/application.h"
#include "gui/interact.h"
#include "gui/key_text.h"
#include "gui/fonts.h"
#include "gui/text_layout.h"
#include "platform/png.h"

namespace vandrel::editor_view {

namespace {

bool tracing() { return std::getenv("VANDREL_TRACE") != nullptr; }

// Font, cell and row size, decorations brought up to date, and the
// geometry of the pane.
ViewMetrics measure(Editor& e, Rect area, const EditorParams& params, float font_size) {
    e.char_width = editor_char_width(font_size);
    e.row_height = row_height_for(font_size, params.settings.line_height);
    e.remap_decorations();
    const ViewMetrics m = view_metrics(area, font_size, e.char_width, e.row_height, params.settings.show_line_numbers,
                                       params.repl, e.buffer.len_lines());
    e.rect = area;
    e.text_origin = m.origin;
    e.row_height = m.row_height;
    e.char_width = m.char_width;
    return m;
}

// The pane as one toolkit item, and what the pointer does on it this frame.
PointerFacts register_area(gui::Context& ctx, Rect area, const StripState& strip, EditorResponse& response,
                           bool& drag_started) {
    ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
    const ImVec2 size(std::max(area.max.x - area.min.x, 1.0f), std::max(area.max.y - area.min.y, 1.0f));
    ImGui::InvisibleButton("area", size, ImGuiButtonFlags_MouseButtonLeft);
    response.hovered = ImGui::IsItemHovered();
    response.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    if (strip.took_pointer) response.hovered = response.clicked = false;  // the scrollbar has the pointer
    drag_started = ImGui::IsItemActivated();

    PointerFacts pointer;
    const ImGuiIO& io = ImGui::GetIO();
    const bool active = ImGui::IsItemActive();
    // The area was pressed and the press ends this frame: a release counts as
    // a click only when its press was on this editor too, not when it began
    // on a menu, another widget or an editor that a press just replaced.
    const bool released_here = ImGui::IsItemDeactivated();
    const float threshold = io.MouseDragThreshold;
    pointer.press_event = io.MouseClicked[0];
    pointer.held = active || (response.hovered && io.MouseDown[0]);
    pointer.press_owned = active || released_here;
    if (io.MouseReleased[0] && response.hovered && released_here && io.MouseDragMaxDistanceSqr[0] < threshold * threshold) {
        pointer.clicked = true;
        pointer.release_click_count = std::clamp<int>(io.MouseClickedLastCount[0], 1, 3);
    }
    // A drag begins once the pointer moved past the threshold, so the press
    // itself never overrides a shift- or alt-placed selection.
    pointer.dragged = active && io.MouseDown[0] && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    pointer.drag_stopped = ImGui::IsItemDeactivated();
    pointer.primary_down = io.MouseDown[0];
    if (ImGui::IsMousePosValid(&io.MousePos)) pointer.pointer = Vec2{io.MousePos.x, io.MousePos.y};
    const gui::Modifiers mods = ctx.input().modifiers;
    pointer.alt = mods.alt;
    pointer.shift = mods.shift;
    pointer.command = mods.command;
    return pointer;
}

// Keyboard focus: a click or a request takes it; reports a change.
bool take_focus(Editor& e, gui::Context& ctx, EditorResponse& response, bool drag_started, bool repl) {
    const bool trace = tracing();
    gui::Focus& focus = ctx.focus();
    focus.interested(e.id);
    if (response.clicked || drag_started) focus.request(e.id);
    if (e.focus_request) {
        if (trace) std::fprintf(stderr, "focus requested: %u\n", e.id);
        focus.request(e.id);
        e.focus_request = false;
    }
    if (e.focus_offer) {
        focus.offer(e.id);
        e.focus_offer = false;
    }
    const bool focused = focus.has(e.id);
    bool& was_focused = *ImGui::GetStateStorage()->GetBoolRef(ImGui::GetID("was-focused"), false);
    if (focused != was_focused) {
        if (trace) std::fprintf(stderr, "focus %u -> %s\n", e.id, focused ? "true" : "false");
        response.gained_focus = focused;
        was_focused = focused;
    }
    if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    if (trace)
        for (const gui::Event& ev : ctx.input().events)
            if (ev.kind == gui::EventKind::Text) {
                std::fprintf(stderr, "text event: editor %u focused=%s focus_request=%s mode=%s\n", e.id,
                             focused ? "true" : "false", e.focus_request ? "true" : "false", repl ? "Repl" : "Code");
                break;
            }
    return focused;
}

// Clicks, drags and the right-click menu.
void handle_pointer(Editor& e, gui::Context& ctx, const EditorParams& params, const PointerFacts& pointer,
                    const EditorResponse& response) {
    const PointerOutcome po = e.pointer_step(pointer, params.repl);
    if (po.repaint) ctx.request_repaint();
    if (!po.skip_menu && response.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        // The menu acts on what was clicked: outside the selection, the caret moves there first.
        if (pointer.pointer) {
            const CharPos p{e.click_pos(*pointer.pointer)};
            const auto& sels = e.buffer.selections;
            if (std::none_of(sels.begin(), sels.end(), [&](const editor::Selection& s) { return !s.empty() && s.start() <= p && p <= s.end(); }))
                e.buffer.set_selections(editor::SelectionSet::single(p, p));
        }
        ImGui::OpenPopup("context");
    }
    if (gui::begin_menu_popup(ctx, "context")) {
        editor_context_menu(e, params, ctx);
        ImGui::EndPopup();
    }
}

// A pasted picture whose conversion to PNG has finished goes in at the
// carets; one its decoder refused is reported.
void finish_picture_conversion(Editor& e, gui::Context& ctx) {
    if (!e.picture_conversion) return;
    std::optional<InlineImage> image;
    std::string error;
    {
        std::lock_guard hold(e.picture_conversion->lock);
        if (!e.picture_conversion->done) return;
        image = std::move(e.picture_conversion->image);
        error = std::move(e.picture_conversion->error);
    }
    e.picture_conversion.reset();
    if (!image) {
        ctx.report_refusal("The picture was not pasted: " + error + ".");
        return;
    }
    // Pictures pasted meanwhile count against the document's cap too.
    if (auto refusal = document_image_refusal(editor::image_map_pixels(e.buffer.images), image->width, image->height)) {
        ctx.report_refusal("The picture was not pasted: " + *refusal + ".");
        return;
    }
    if (!e.read_only) e.insert_image(std::move(*image));
}

// Pastes whose clipboard read has come land in the order they were asked,
// each where it was asked; a failed read is told by the window layer.
void land_pastes(Editor& e, gui::Context& ctx, const EditorParams& params) {
    while (!e.pending_pastes.empty() && e.pending_pastes.front().ticket->done()) {
        Editor::PendingPaste paste = std::move(e.pending_pastes.front());
        e.pending_pastes.erase(e.pending_pastes.begin());
        paste.ticket->settled = true;
        const std::optional<gui::PasteResult> r = paste.ticket->result();
        if (!r || !r->error.empty() || e.read_only) continue;
        if (r->image) {
            gui::Event picture = gui::make_event(gui::EventKind::ImagePaste);
            picture.image = r->image;
            e.buffer.set_selections(paste.selections);
            InputOutcome io = e.handle_input_event(picture, params);
            if (io.refusal) ctx.report_refusal(std::move(*io.refusal));
            continue;
        }
        if (!r->text.empty()) e.land_paste(paste.selections, r->text);
    }
}

// The params the keyboard is handled with: vim reads the clipboard through
// the window layer's worker where there is one (never waiting for the
// clipboard's owner here), else afresh whenever it asks.
EditorParams keyboard_params(gui::Context& ctx, const EditorParams& caller_params) {
    EditorParams params = caller_params;
    if (!params.read_clipboard) params.read_clipboard = [&ctx] { return ctx.read_clipboard_text(); };
    if (ctx.reads_clipboard_on_worker()) {
        params.read_clipboard = [&ctx]() -> std::optional<std::string> {
            // Text copied this frame is not on the system clipboard yet.
            if (ctx.copied_text()) return ctx.copied_text();
            throw ClipboardReadNeeded{};
        };
        params.start_clipboard_read = [&ctx] { return ctx.start_paste(); };
    }
    return params;
}

// One keyboard, text or clipboard event; false when the editor left it.
bool handle_event(Editor& e, gui::Context& ctx, const EditorParams& params, const gui::Event& ev) {
    InputOutcome io = e.handle_input_event(ev, params);
    if (io.clipboard) ctx.copy_text(std::move(*io.clipboard));
    if (io.refusal) ctx.report_refusal(std::move(*io.refusal));
    if (!io.handled) return false;
    // Each event's move may take the caret off the popup's prefix,
    // before a Tab in the same frame would accept it.
    e.close_completion_off_prefix();
    return true;
}

// Keyboard, text and clipboard events, in arrival order. Behind a vim key
// that waits for the clipboard the rest of the frame's input waits too.
void handle_keyboard(Editor& e, gui::Context& ctx, const EditorParams& caller_params) {
    const EditorParams params = keyboard_params(ctx, caller_params);
    for (gui::Event& ev : ctx.input().events) {
        if (ev.consumed) continue;
        if (e.vim_clipboard_wait) {
            if (ev.kind == gui::EventKind::Key && !ev.pressed) continue;  // releases act on nothing
            e.vim_clipboard_wait->held.push_back(ev);
            ctx.input().consume(ev);
            continue;
        }
        if (!handle_event(e, ctx, params, ev)) continue;
        ctx.input().consume(ev);
        // A press a binding took types nothing (Ctrl+Alt+; would add its ";").
        if (ev.kind == gui::EventKind::Key && ev.pressed) gui::consume_text_of(ctx.input(), ev);
    }
}

// A vim key that waited for the clipboard goes on once the read has come,
// with the input held behind it (which may wait again).
void resume_vim_clipboard_wait(Editor& e, gui::Context& ctx, const EditorParams& caller_params) {
    if (!e.vim_clipboard_wait || !e.vim_clipboard_wait->ticket->done()) return;
    Editor::VimClipboardWait wait = std::move(*e.vim_clipboard_wait);
    e.vim_clipboard_wait.reset();
    wait.ticket->settled = true;
    const std::optional<gui::PasteResult> r = wait.ticket->result();
    const EditorParams params = keyboard_params(ctx, caller_params);
    if (wait.paste) {
        // A paste in vim's insert mode: its text goes in (and into the
        // insert's record) before the keys typed after it.
        if (r && r->error.empty() && !e.read_only) {
            if (r->image) {
                gui::Event picture = gui::make_event(gui::EventKind::ImagePaste);
                picture.image = r->image;
                InputOutcome io = e.handle_input_event(picture, params);
                if (io.refusal) ctx.report_refusal(std::move(*io.refusal));
            } else if (!r->text.empty()) {
                e.vim_paste_text(r->text);
            }
        }
    } else {
        // A failed read is told by the window layer; the key reads no clipboard.
        std::optional<std::string> text;
        if (r && r->error.empty() && !r->text.empty()) text = r->text;
        e.vim_clipboard_answer = std::move(text);
    }
    for (gui::Event& ev : wait.held) {
        if (e.vim_clipboard_wait) {
            e.vim_clipboard_wait->held.push_back(std::move(ev));
            continue;
        }
        handle_event(e, ctx, params, ev);
    }
    // A key that did not read after all leaves no answer for a later one.
    e.vim_clipboard_answer.reset();
}

struct InputSnapshot {
    editor::SelectionSet selections;
    std::uint64_t version = 0;
    std::size_t undo_depth = 0, redo_depth = 0;
    // When the oldest step Redo can bring back was made.
    std::optional<editor::UndoClock::time_point> redo_oldest;

    static InputSnapshot of(const editor::Buffer& b) {
        return InputSnapshot{b.selection_set(), b.version, b.undo_stack.size(), b.redo_stack.size(),
                             b.redo_stack.empty() ? std::nullopt : std::optional(b.redo_stack.front().time)};
    }
};

// The text changed only by steps through the history (Undo, Redo, vim's
// too): steps moved from one stack to the other. An edit clears the redo
// stack, so steps left there, or the last one redone on top, tell a redo.
bool history_steps_only(const editor::Buffer& b, const InputSnapshot& before) {
    const std::size_t undo = b.undo_stack.size(), redo = b.redo_stack.size();
    if (undo < before.undo_depth) return redo == before.redo_depth + (before.undo_depth - undo);
    if (undo == before.undo_depth || redo >= before.redo_depth || before.redo_depth - redo != undo - before.undo_depth)
        return false;
    return redo > 0 || (before.redo_oldest && b.undo_stack.back().time == *before.redo_oldest);
}

// After the input: decorations follow the edits, the held edit position
// follows the caret, and the caret restarts its blink and is revealed.
void after_input(Editor& e, const InputSnapshot& before, bool focused, double now) {
    editor::Buffer& buffer = e.buffer;
    e.remap_decorations();
    const bool text_changed = buffer.version != before.version;
    const bool selection_changed = !(buffer.selection_set() == before.selections);
    const std::uint64_t caret = buffer.primary_selection().head.value;
    if (text_changed) {
        // A text the user had before is not being typed: what a check finds
        // in it is shown at once.
        if (history_steps_only(buffer, before)) e.edit_pos.reset();
        else e.edit_pos = caret;
    } else if (e.edit_pos) {
        if (!focused) {
            e.edit_pos.reset();
        } else if (caret != *e.edit_pos && selection_changed) {
            const auto& toks = *buffer.tokens;
            auto form = editor::outermost_enclosing_list(toks, toks.size(), *e.edit_pos);
            if (!form || !(form->first < caret && caret < form->second)) e.edit_pos.reset();
        }
    }
    if (text_changed || selection_changed) {
        e.caret_time = now;
        e.reveal_caret = true;
        if (text_changed) e.hover_rest.reset();
    }
}

// The part of the pane inside the window's clip rectangle.
struct VisibleArea {
    ImVec2 min, max;
    bool contains(ImVec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
};

VisibleArea visible_area(Rect area) {
    const ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec4 clip = dl->GetClipRectMax().x > 0
                            ? ImVec4(dl->GetClipRectMin().x, dl->GetClipRectMin().y, dl->GetClipRectMax().x,
                                     dl->GetClipRectMax().y)
                            : ImVec4(area.min.x, area.min.y, area.max.x, area.max.y);
    return {ImVec2(std::max(area.min.x, clip.x), std::max(area.min.y, clip.y)),
            ImVec2(std::min(area.max.x, clip.z), std::min(area.max.y, clip.w))};
}

// The view pass: wheel, scroll requests and clamps, the visible lines and
// the call-head report.
editor::LineRange view_pass(Editor& e, gui::Context& ctx, const ViewMetrics& m, const VisibleArea& visible,
                    const StripState& strip, bool focused, double now) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (visible.contains(mouse) && !strip.dragged && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        for (gui::Event& ev : ctx.input().events)
            if (ev.kind == gui::EventKind::Wheel && !ev.consumed) {
                e.apply_wheel({ev.dx, ev.dy}, ev.mods.shift, now);
                ctx.input().consume(ev);
            }
    // Every editor follows its caret, the Interactions input too: a long
    // line or more lines than its box shows are never typed out of view.
    e.scroll_pass(m, true);
    e.metrics = m;
    const auto [first, last] = e.visible_lines(m);
    e.report_call_head(focused);
    return {first, last};
}

// What the frame's view model reads of the editor and the settings.
editor::FrameInputs frame_inputs(const Editor& e, const EditorParams& params, editor::LineRange lines, bool hovered) {
    const Settings& settings = params.settings;
    editor::FrameInputs in;
    in.visible = lines;
    const auto [left, right] = e.visible_columns();
    in.columns = {left > kLongLineMargin ? left - kLongLineMargin : 0, right + kLongLineMargin};
    in.repl = params.repl;
    in.highlight_active_line = settings.highlight_active_line;
    in.guides = settings.indent_style == IndentStyle::Off          ? editor::GuideStyle::Off
                : settings.indent_style == IndentStyle::Highlights ? editor::GuideStyle::Highlights
                                                                   : editor::GuideStyle::Lines;
    in.test_results = settings.test_results_in_editor;
    in.check_overlay = e.check_overlay ? &*e.check_overlay : nullptr;
    in.problems = e.problems;
    in.test_badges = e.test_badges;
    in.breakpoints = &e.breakpoints;
    in.edit_pos = e.edit_pos;
    if (e.vim && editor::vim_is_visual(e.vim->mode)) in.vim_cursor = std::min(e.vim->visual_head, e.buffer.len_chars().value);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (hovered && mouse.x <= e.metrics.gutter_right) in.pointer_line = e.line_at_y(mouse.y);
    return in;
}

// A click in the gutter's mark column toggles the line's breakpoint.
void handle_gutter_click(Editor& e, Rect area, const EditorResponse& response) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (!response.clicked || mouse.x >= area.min.x + 24) return;
    const std::uint64_t k = e.line_at_y(mouse.y);
    if (k < e.metrics.line_count) e.push_request(EditorRequest{EditorRequest::ToggleBreakpoint{k}});
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> Editor::visible_columns() const {
    const double cell = char_width > 0 ? char_width : 1.0;
    const double width = std::max(0.0, static_cast<double>(metrics.rect_right) - text_origin.x);
    const double left = std::max(0.0, static_cast<double>(scroll.x));
    return {to_count(std::floor(left / cell), ~std::uint64_t{0} >> 2),
            to_count(std::ceil((left + width) / cell), ~std::uint64_t{0} >> 2)};
}

bool RowCacheKey::operator==(const RowCacheKey&) const = default;

void Editor::lay_out_rows(const EditorParams& params, float font_size, std::uint64_t first, std::uint64_t last) {
    RowCacheKey key{buffer.version, font_size, char_width, row_height, params.colors, params.settings.rainbow_brackets,
                    check_overlay_version, buffer.images.size(),
                    buffer.lexed_version};
    if (gui::FontSystem* fonts = gui::current_fonts()) key.font_generation = fonts->generation();
    if (!row_cache_key || !(*row_cache_key == key)) {
        row_cache.clear();
        row_cache_key = std::move(key);
    }
    std::erase_if(row_cache, [first, last](const auto& entry) { return entry.first < first || entry.first > last; });
    const auto tokens_ptr = buffer.tokens;
    const editor::TokenView tokens = tokens_ptr ? editor::TokenView(*tokens_ptr) : editor::TokenView();
    const auto [left, right] = visible_columns();
    for (std::uint64_t k = first; k <= last; ++k) {
        const std::uint64_t length = buffer.line_len(LineIndex(k)).value;
        widest_line = std::max(widest_line, length);
        auto it = row_cache.find(k);
        if (length <= kLongLineChars) {
            if (it == row_cache.end()) row_cache.emplace(k, lay_out_row(line_layout_job(*this, k, params, tokens), font_size));
            continue;
        }
        // A long line: the visible columns and a margin, its ends on
        // multiples of the margin so that small scrolls reuse the row.
        const std::uint64_t a = std::min(left, length), b = std::min(right, length);
        if (it != row_cache.end() && it->second.covers(a, b)) continue;
        const std::uint64_t from = (a / kLongLineMargin > 0 ? a / kLongLineMargin - 1 : 0) * kLongLineMargin;
        const std::uint64_t to = std::min(length, (b / kLongLineMargin + 2) * kLongLineMargin);
        LaidOutRow row = lay_out_row(line_layout_job(*this, k, params, tokens, from, to), font_size);
        row.first = from;
        row.length = length;
        row.cell = char_width;
        row.x0 = static_cast<double>(from) * char_width;
        row_cache.insert_or_assign(k, std::move(row));
    }
}

EditorResponse Editor::show(gui::Context& ctx, Rect area, const EditorParams& params) {
    EditorResponse response;
    const double now = ctx.time();
    const float font_size = std::isfinite(params.font_size) ? std::clamp(params.font_size, 1.0f, 256.0f) : 16.0f;

    const ViewMetrics m = measure(*this, area, params, font_size);
    sync_vim(params.settings, params.repl);
    ImGui::PushID(static_cast<int>(id));
    serve_sticky_jump(*this);
    StripState strip = scrollbar_input(*this, area, m);
    const bool header_took_pointer = sticky_header_input(*this, area);
    StripState text_strip = strip;
    text_strip.took_pointer = strip.took_pointer || header_took_pointer;
    bool drag_started = false;
    const PointerFacts pointer = register_area(ctx, area, text_strip, response, drag_started);
    const bool focused = take_focus(*this, ctx, response, drag_started, params.repl);

    // Input.
    const InputSnapshot before = InputSnapshot::of(buffer);
    handle_pointer(*this, ctx, params, pointer, response);
    vim_after_pointer(before.selections);
    finish_picture_conversion(*this, ctx);
    land_pastes(*this, ctx, params);
    resume_vim_clipboard_wait(*this, ctx, params);
    if (focused) handle_keyboard(*this, ctx, params);
    vim_visual_entry();
    after_input(*this, before, focused, now);

    // View pass, rows and the frame's view model, measured again: an edit
    // of this frame (a large paste) changed the line count, which bounds
    // the scroll and the gutter's width.
    const ViewMetrics edited = buffer.version == before.version ? m : measure(*this, area, params, font_size);
    const VisibleArea visible = visible_area(area);
    const editor::LineRange lines = view_pass(*this, ctx, edited, visible, strip, focused, now);
    lay_out_rows(params, font_size, lines.first, lines.last);
    const auto tokens_ptr = buffer.tokens;
    const editor::TokenView tokens = tokens_ptr ? editor::TokenView(*tokens_ptr) : editor::TokenView();
    const editor::FrameModel model = editor::frame_model(buffer, tokens, frame_inputs(*this, params, lines, response.hovered));

    // Painting, back to front.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(visible.min, ImVec2(std::max(visible.min.x, visible.max.x), std::max(visible.min.y, visible.max.y)),
                     true);
    // The text's layers stop at the gutter's right edge: a view scrolled
    // sideways never paints code over the line numbers.
    const float right = std::max(visible.min.x, visible.max.x);
    const float text_left = params.repl ? visible.min.x : std::clamp(metrics.gutter_right, visible.min.x, right);
    const PaintFrame frame{ctx, dl, params, model, area, font_size, focused, now, text_left};
    const DecorationFrame deco{dl, lines.first, lines.last, now, pointer.pointer, visible.min, visible.max, font_size};
    take_yank_flash(now);
    paint_active_line(*this, frame);
    dl->PushClipRect(ImVec2(text_left, visible.min.y), ImVec2(right, std::max(visible.min.y, visible.max.y)), true);
    paint_bracket_pair(*this, frame);
    paint_marked_ranges(
        *this, params.colors, deco,
        [&](std::uint64_t start, std::uint64_t end, ImU32 colour) { paint_range(*this, frame, start, end, colour); });
    paint_occurrences(*this, frame);
    paint_find_matches(*this, frame);
    paint_flash(*this, frame);
    paint_selections(*this, frame);
    paint_indent_guides(*this, frame);
    paint_text_rows(*this, frame);
    const std::optional<InlineImage> hovered_image = paint_inline_images(*this, deco, ctx.texture_cache());
    if (hovered_image && pointer.pointer) image_preview_popup(*hovered_image, *pointer.pointer, ctx.texture_cache());
    if (paint_problem_underlines(*this, params.colors, deco)) ctx.request_repaint();
    note_ends.clear();
    paint_line_notes(*this, params.colors, deco);
    paint_test_badges(*this, params.colors, params.settings, deco);
    paint_carets(*this, frame);
    paint_hover(*this, frame, pointer, response.hovered, strip);
    dl->PopClipRect();
    if (!params.repl) paint_marked_range_marks(*this, params.colors, deco);
    paint_gutter(*this, frame);
    paint_sticky_header(*this, frame);
    dl->PopClipRect();

    handle_gutter_click(*this, area, response);
    paint_scrollbar(*this, params.colors, strip, m, ImGui::GetWindowDrawList());

    // The find bar, then the completion popup over everything else.
    find_bar_ui(*this, params, ctx);
    completion_popup_ui(*this, params, focused);
    paint_vim_overlays(*this, params, ImGui::GetWindowDrawList());
    report_ime_area(*this, ctx, focused);

    ImGui::PopID();
    response.focused = focused;
    return response;
}

}  // namespace vandrel::editor_view
