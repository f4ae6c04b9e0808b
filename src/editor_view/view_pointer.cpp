// Pointer input of an editor pane: clicks place carets, double clicks pick a
// word or a whole form, triple clicks a line, drags extend the selection and
// scroll the view when the pointer leaves it.
#include <algorithm>
#include <cmath>

#include "editor/sexp.h"
#include "editor/vim/state.h"
#include "editor_view/view.h"

namespace vandrel::editor_view {

std::uint64_t Editor::pointer_to_pos(Vec2 p, bool on_char) const {
    const std::uint64_t last = buffer.len_lines() - 1;
    const double y = static_cast<double>(p.y) - text_origin.y + scroll.y;
    std::uint64_t line = 0;
    if (y >= 0 && row_height > 0) line = std::min(to_count(std::trunc(y / row_height), last), last);
    const double x = static_cast<double>(p.x) - text_origin.x + scroll.x;
    std::uint64_t column;
    if (auto it = row_cache.find(line); it != row_cache.end() && !it->second.xs.empty()) {
        column = on_char ? it->second.column_under(x) : it->second.column_at(x);
    } else {
        const double cells = char_width > 0 ? x / char_width : 0;
        column = to_count(on_char ? std::floor(cells) : std::round(cells), ~std::uint64_t{0} >> 1);
    }
    const std::uint64_t pos = buffer.line_to_char(LineIndex(line)).value + std::min(column, buffer.line_len(LineIndex(line)).value);
    // The char a mark is drawn over, or past the end the line's last one.
    if (on_char) return editor::vim_normal_caret(buffer, pos);
    // A mark drawn over its letter adds no width: a click there lands after both.
    return buffer.char_with_marks_ceil(CharPos(pos)).value;
}

bool Editor::vim_caret_on_chars() const {
    // Insert and Replace, and a Ctrl-O command out of them, place the caret between chars.
    return vim && !vim->one_command && vim->mode != editor::VimMode::Insert && vim->mode != editor::VimMode::Replace;
}

std::uint64_t Editor::click_pos(Vec2 p) const { return pointer_to_pos(p, vim_caret_on_chars()); }

// The head of a selection from `anchor` to the char `p` the pointer is on:
// with vim's block caret the selection holds both chars (visual mode takes
// the char before a forward head), else `p` itself.
CharPos Editor::block_head(CharPos anchor, CharPos p) const {
    if (!vim_caret_on_chars() || p <= anchor) return p;
    return buffer.char_with_marks_end(p);
}

PointerOutcome Editor::pointer_step(const PointerFacts& f, bool repl) {
    PointerOutcome out;
    auto in_gutter = [&](Vec2 p) { return !repl && p.x < text_origin.x - 4; };

    // Triple click: the whole line with its break.
    if (f.clicked && f.release_click_count == 3 && f.pointer) {
        const LineIndex line = buffer.char_to_line(CharPos(pointer_to_pos(*f.pointer)));
        const CharPos start = buffer.line_to_char(line);
        const CharPos end = line.value + 1 < buffer.len_lines() ? buffer.line_to_char(line + 1) : buffer.end_pos();
        editor::SelectionSet set = buffer.selection_set();
        set.selections[std::min(set.primary, set.selections.size() - 1)] = {start, end};
        set.normalize();
        buffer.set_selections(set);
        out.skip_menu = true;
        return out;
    }
    // Double click: a bracket selects its form, else the word.
    if (f.clicked && f.release_click_count == 2 && f.pointer && !in_gutter(*f.pointer)) {
        buffer.refresh_tokens();
        const std::uint64_t p = pointer_to_pos(*f.pointer);
        const auto toks = buffer.tokens;
        if (toks && !toks->empty())
            if (auto pair = editor::bracket_pair_at(toks->view(), toks->size(), p)) {
                editor::SelectionSet set = buffer.selection_set();
                set.selections[std::min(set.primary, set.selections.size() - 1)] = {(*toks)[pair->first].start,
                                                                                     (*toks)[pair->second].end};
                set.normalize();
                buffer.set_selections(set);
                out.skip_menu = true;
                return out;
            }
        if (auto w = buffer.word_at(CharPos(p))) {
            buffer.set_primary_selection(w->anchor, w->head);
            drag_origin = std::pair{w->start(), w->end()};
            word_drag = true;
        }
        out.skip_menu = true;
        return out;
    }

    // Press and click.
    const bool pressed = f.held && f.press_event;
    const bool click = f.clicked && f.release_click_count > 0 && !dragging;
    // A drag lasts while this editor's own press does: a press that made the
    // editor hide (Go to Definition opened another file) ends without its
    // release, and must not swallow the next click.
    if (!pressed && (!f.primary_down || !f.press_owned)) dragging = false;
    if ((pressed || click) && f.pointer) {
        dragging = pressed;
        if (in_gutter(*f.pointer)) {
            out.skip_menu = true;
            return out;
        }
        const CharPos p{click_pos(*f.pointer)};
        completion.reset();
        caret_anim.reset();
        if (f.command) {
            buffer.set_selections(editor::SelectionSet::single(p, p));
            push_request(EditorRequest{EditorRequest::GoToDefinition{p.value}});
        } else if (f.alt) {
            editor::SelectionSet set = buffer.selection_set();
            set.selections.push_back(editor::Selection::caret_at(p));
            set.primary = set.selections.size() - 1;
            set.normalize();
            buffer.set_selections(set);
        } else if (f.shift) {
            const CharPos anchor = buffer.primary_selection().anchor;
            buffer.set_selections(editor::SelectionSet::single(anchor, block_head(anchor, p)));
        } else {
            buffer.set_selections(editor::SelectionSet::single(p, p));
        }
        drag_origin = std::pair{p, p};
        word_drag = false;
        goal_column.reset();
        buffer.break_merge = true;
    }

    // Dragging extends from the origin and scrolls when outside.
    if (f.dragged && f.primary_down && f.pointer && drag_origin) {
        const CharPos p{click_pos(*f.pointer)};
        auto [os, oe] = *drag_origin;
        CharPos anchor = os, head = block_head(os, p);
        if (word_drag) {
            const editor::Selection w = buffer.word_at(p).value_or(editor::Selection::caret_at(p));
            if (p < os) anchor = oe, head = w.start();
            else anchor = os, head = w.end();
        }
        editor::SelectionSet set = buffer.selection_set();
        set.selections[std::min(set.primary, set.selections.size() - 1)] = {anchor, head};
        set.normalize();
        buffer.set_selections(set);
        caret_anim.reset();
        const float py = f.pointer->y;
        if (std::isfinite(rect.min.y) && py < rect.min.y) {
            scroll.y -= 0.5f * std::min(rect.min.y - py, 60.0f);
            out.repaint = true;
        } else if (std::isfinite(rect.max.y) && py > rect.max.y) {
            scroll.y += 0.5f * std::min(py - rect.max.y, 60.0f);
            out.repaint = true;
        }
    }
    if (f.drag_stopped) drag_origin.reset();
    return out;
}

}  // namespace vandrel::editor_view
