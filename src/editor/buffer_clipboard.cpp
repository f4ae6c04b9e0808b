// Copy, cut and paste of the selections' text.
#include "editor/buffer.h"

#include "platform/rope.h"

namespace vandrel::editor {

// Turns the selections into clipboard text and applies such text back to them. Copying joins the
// non-empty selections with line feeds, or takes whole lines when there are only carets. Cutting
// builds on copying, and pasting splits on the same line feeds, so pieces copied from several
// one-line selections can return to as many selections, one each.
ClipboardText Buffer::copy() const {
    ClipboardText out;
    bool first = true;
    for (const Selection& s : selections) {
        if (s.empty()) continue;
        if (!first) out.text += '\n';
        out.text += slice(s.start(), s.end());
        first = false;
    }
    // `first` is still true only if no selection held text.
    if (!first) return out;
    // Only carets: their whole lines, each with a break, so that a paste puts
    // them above the line it lands on.
    out.line_wise = true;
    for (const Selection& s : selections) {
        out.text += line_text(char_to_line(s.head));
        out.text += '\n';
    }
    return out;
}

// Copies before deleting, while the selections still cover the text. A line-wise copy removes
// whole lines; otherwise each selection is replaced by nothing and bare carets delete nothing.
ClipboardText Buffer::cut() {
    ClipboardText copied = copy();
    if (copied.line_wise) {
        delete_lines();
        return copied;
    }
    break_merge = true;
    std::vector<Edit> edits;
    edits.reserve(selections.size());
    for (const Selection& s : selections) edits.push_back(Edit{std::string(), s.start(), s.end()});
    apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
    collapse_selections();
    return copied;
}

void Buffer::paste(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;  // CR LF → LF; a lone CR stays
        text += utf8[i];
    }

    std::vector<std::string_view> lines;
    // A final line feed adds no empty piece: "a\nb\n" gives 2 lines, "a\n\nb" gives 3.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        const std::size_t stop = nl == std::string::npos ? text.size() : nl;
        // These views point into `text`, which must stay unchanged while they are used.
        lines.emplace_back(text.data() + at, stop - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
    }

    if (selections.size() > 1 && lines.size() == selections.size()) {
        std::vector<Edit> edits;
        edits.reserve(selections.size());
        for (std::size_t i = 0; i < selections.size(); ++i)
            edits.push_back(Edit{std::string(lines[i]), selections[i].start(), selections[i].end()});
        apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
        SelectionSet set = selection_set();
        for (Selection& s : set.selections) {
            s = Selection::caret_at(s.end());
        }
        set_selections(set);
    } else {
        insert_at_selections(text, EditKind::NeverMerged);
    }
    break_merge = true;
}

}  // namespace vandrel::editor
