#include "editor_view/view.h"

#include <algorithm>
#include <ranges>

#include "editor/clipboard.h"

namespace vandrel::editor_view {

WidgetId widget_id(std::string_view text, std::uint64_t n) {
    // FNV-1a over the text, a separator and the number's bytes.
    std::uint32_t h = 0x811c9dc5u;
    auto mix = [&h](unsigned char b) {
        h ^= b;
        h *= 0x01000193u;
    };
    for (unsigned char c : text) mix(c);
    mix(0xff);
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>((n >> (8 * i)) & 0xff));
    return h == 0 ? 1 : h;
}

Editor Editor::make(std::string_view text, WidgetId id) {
    Editor e;
    e.buffer = editor::Buffer::from_text(text);
    e.buffer.refresh_tokens();
    e.id = id;
    return e;
}

// ---------------------------------------------------------------------------
// Moving decorations through edits
// ---------------------------------------------------------------------------

namespace {

// x + new_len − (old_end − start), saturating at both ends.
std::uint64_t shifted(std::uint64_t x, const editor::EditSpan& s) {
    const std::uint64_t removed = (s.old_end - s.start).value;
    const std::uint64_t grown = x > std::numeric_limits<std::uint64_t>::max() - s.new_len.value
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : x + s.new_len.value;
    return grown < removed ? 0 : grown - removed;
}

editor::EditSpan sane(editor::EditSpan s) {
    if (s.old_end < s.start) s.old_end = s.start;
    return s;
}

}  // namespace

std::uint64_t map_start(std::uint64_t x, const editor::EditSpan& span) {
    const editor::EditSpan s = sane(span);
    if (x < s.start.value) return x;
    if (x < s.old_end.value) return s.start.value;
    if (x == s.old_end.value && s.old_end == s.start) return s.start.value;
    return shifted(x, s);
}

std::uint64_t map_end(std::uint64_t y, const editor::EditSpan& span) {
    const editor::EditSpan s = sane(span);
    if (y < s.start.value) return y;
    if (y < s.old_end.value) {
        const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        return s.start.value > max - s.new_len.value ? max : (s.start + s.new_len).value;
    }
    return shifted(y, s);
}

editor::CharSpan map_range(editor::CharSpan r, const editor::EditSpan& span) {
    editor::CharSpan out{CharPos{map_start(r.start.value, span)}, CharPos{map_end(r.end.value, span)}};
    if (out.end < out.start) out.end = out.start;
    return out;
}

editor::SelectionSet map_selections(editor::SelectionSet set, const editor::EditSpan& span, CaretRule rule) {
    for (editor::Selection& sel : set.selections) {
        if (sel.anchor == sel.head) {
            const std::uint64_t at = sel.head.value;
            const std::uint64_t moved = rule == CaretRule::Behind ? map_end(at, span) : map_start(at, span);
            sel = editor::Selection::caret_at(CharPos{moved});
            continue;
        }
        const editor::CharSpan moved = map_range(editor::CharSpan{sel.start(), sel.end()}, span);
        sel = sel.anchor <= sel.head ? editor::Selection{moved.start, moved.end}
                                     : editor::Selection{moved.end, moved.start};
    }
    return set;
}

bool span_touches(const editor::EditSpan& span, editor::CharSpan r) {
    const editor::EditSpan s = sane(span);
    return s.start < r.end && r.start < s.old_end;
}

void Editor::remap_through(const editor::EditSpan& span) {
    auto move = [&span](editor::CharSpan& r) { r = map_range(r, span); };
    // Text typed at a waiting paste's caret came after the paste was asked:
    // the paste goes in before it (behind an earlier paste's text).
    const CaretRule waiting = landing_paste ? CaretRule::Behind : CaretRule::Before;
    for (PendingPaste& p : pending_pastes) p.selections = map_selections(p.selections, span, waiting);
    // A run's error no longer describes text the user changed; Check Syntax
    // problems stay until the next check replaces them.
    std::erase_if(problems, [&span](const editor::Problem& p) { return p.origin == editor::ProblemOrigin::Run && span_touches(span, p.range); });
    for (editor::Problem& p : problems) move(p.range);
    std::erase_if(test_badges, [&span](const editor::TestBadge& b) { return span_touches(span, b.range); });
    for (editor::TestBadge& b : test_badges) move(b.range);
    for (editor::MarkedRange& r : marked_ranges) move(r.range);
    if (check_overlay) {
        for (editor::BindingArrow& a : check_overlay->arrows) {
            move(a.from);
            move(a.to);
        }
        for (auto* list : {&check_overlay->unused, &check_overlay->tooltips, &check_overlay->doc_links})
            for (editor::OverlayRange& r : *list) move(r.range);
    }
    if (hover_info) move(hover_info->range);
    for (editor::LineNote& n : line_notes) n.pos = map_start(n.pos, span);
    if (edit_pos) edit_pos = map_end(*edit_pos, span);
}

namespace {

// A breakpoint goes with its line: when a span takes the line's whole text
// and a line break beside it, the line is gone. Otherwise its first char is
// followed (text inserted just before it pushes it on, as when a line is
// opened above), and the line it lands on keeps the breakpoint.
bool move_anchor(Editor::BreakpointAnchor& a, const editor::EditSpan& span) {
    const editor::EditSpan s = sane(span);
    const std::uint64_t start = s.start.value, old_end = s.old_end.value;
    if (old_end > start && ((start <= a.start && old_end > a.end) || (start < a.start && old_end >= a.end)))
        return false;
    const bool insertion_at_first = old_end == start && start == a.first;
    a.first = insertion_at_first ? map_end(a.first, span) : map_start(a.first, span);
    a.start = std::min(map_start(a.start, span), a.first);
    a.end = std::max(map_end(a.end, span), a.first);
    return true;
}

Editor::BreakpointAnchor anchor_of_line(const editor::Buffer& b, std::uint64_t line) {
    const LineIndex l{line};
    const std::uint64_t start = b.line_to_char(l).value, end = b.line_end(l).value;
    return {line, start, std::min(start + b.leading_whitespace(l).value, end), end};
}

}  // namespace

void Editor::toggle_breakpoint(std::uint64_t line) {
    // The line is one of the text as it stands: edits not yet followed go first.
    remap_decorations();
    if (!breakpoints.erase(line)) breakpoints.insert(line);
    follow_breakpoints({});
}

void Editor::follow_breakpoints(std::span<const editor::EditSpan> spans) {
    if (spans.empty() && breakpoints == anchored_breakpoints) return;
    // Lines taken away or set directly since the last edits were followed
    // are lines of the text as it stands now.
    std::vector<BreakpointAnchor> kept;
    for (const BreakpointAnchor& a : breakpoint_anchors)
        if (breakpoints.contains(a.line)) kept.push_back(a);
    std::set<std::uint64_t> added;
    for (std::uint64_t line : breakpoints)
        if (!anchored_breakpoints.contains(line)) added.insert(line);
    for (const editor::EditSpan& span : spans)
        std::erase_if(kept, [&span](BreakpointAnchor& a) { return !move_anchor(a, span); });
    // A followed breakpoint keeps its own char (a line joined to the one
    // above and split again gives it back); one per line.
    std::map<std::uint64_t, BreakpointAnchor> by_line;
    const std::uint64_t len = buffer.len_chars().value;
    for (BreakpointAnchor a : kept) {
        a.first = std::min(a.first, len);
        const LineIndex line = buffer.char_to_line(CharPos{a.first});
        by_line.try_emplace(line.value, BreakpointAnchor{line.value, buffer.line_to_char(line).value, a.first,
                                                         buffer.line_end(line).value});
    }
    for (std::uint64_t line : added)
        if (line < buffer.len_lines()) by_line.try_emplace(line, anchor_of_line(buffer, line));
    breakpoints.clear();
    breakpoint_anchors.clear();
    for (const auto& [line, a] : by_line) {
        breakpoints.insert(line);
        breakpoint_anchors.push_back(a);
    }
    anchored_breakpoints = breakpoints;
}

void Editor::forget_run_results() {
    std::erase_if(problems, [](const editor::Problem& p) { return p.origin == editor::ProblemOrigin::Run; });
    test_badges.clear();
    std::erase_if(marked_ranges, [](const editor::MarkedRange& m) {
        using editor::MarkKind;
        return m.kind == MarkKind::RunError || m.kind == MarkKind::Uncovered || m.kind == MarkKind::PausePos;
    });
}

void Editor::forget_check_results() {
    std::erase_if(problems, [](const editor::Problem& p) { return p.origin == editor::ProblemOrigin::CheckSyntax; });
    // The file's text is no text being typed: the next check's problems show at once.
    edit_pos.reset();
    if (check_overlay) {
        check_overlay.reset();
        ++check_overlay_version;
    }
}

namespace {
constexpr std::size_t kJournalSpans = 20000;
}

namespace {

constexpr std::size_t kKeptMarkStates = 64;

bool from_run(const editor::Problem& p) { return p.origin == editor::ProblemOrigin::Run; }

Editor::FollowedMarks followed_marks(const Editor& e) {
    return {e.problems, e.test_badges, e.marked_ranges, e.line_notes, e.breakpoint_anchors};
}

// The same marks of the runs and the user in the same places (the painter's
// fade-in stamps aside). Check Syntax's problems do not count: a check tells
// what a text is, so a kept text's problems stay true of it whatever was
// checked since.
bool same_marks(const Editor& e, const Editor::FollowedMarks& m) {
    const auto same_problem = [](const editor::Problem& a, const editor::Problem& b) {
        return a.message == b.message && a.range == b.range && a.severity == b.severity;
    };
    if (!std::ranges::equal(e.problems | std::views::filter(from_run), m.problems | std::views::filter(from_run),
                            same_problem) ||
        e.test_badges != m.test_badges ||
        e.marked_ranges != m.marked_ranges || e.line_notes != m.line_notes ||
        e.breakpoints.size() != m.breakpoint_anchors.size())
        return false;
    return std::ranges::all_of(m.breakpoint_anchors,
                               [&e](const Editor::BreakpointAnchor& a) { return e.breakpoints.contains(a.line); });
}

// Whether a span takes away text under a mark (or the line of a breakpoint).
bool takes_from_marks(const editor::EditSpan& span, const Editor::FollowedMarks& m) {
    const editor::EditSpan s = sane(span);
    if (s.old_end == s.start) return false;
    const auto under = [&s](editor::CharSpan r) { return s.start <= r.end && r.start < s.old_end; };
    return std::ranges::any_of(m.problems, [&](const editor::Problem& p) { return under(p.range); }) ||
           std::ranges::any_of(m.test_badges, [&](const editor::TestBadge& b) { return under(b.range); }) ||
           std::ranges::any_of(m.marked_ranges, [&](const editor::MarkedRange& r) { return under(r.range); }) ||
           std::ranges::any_of(m.line_notes,
                               [&](const editor::LineNote& n) { return under(editor::CharSpan::from_raw(n.pos, n.pos)); }) ||
           std::ranges::any_of(m.breakpoint_anchors, [&](const Editor::BreakpointAnchor& a) {
               return under(editor::CharSpan::from_raw(a.start, a.end));
           });
}

}  // namespace

void Editor::remap_decorations() {
    buffer.refresh_tokens();
    std::vector<editor::EditSpan> spans = std::move(buffer.edit_log);
    buffer.edit_log.clear();
    const bool edited = !spans.empty();
    if (edited) {
        // Marks set since the last edits are another run's: what was kept is of older ones.
        if (!same_marks(*this, marks_left)) marks_by_state.clear();
        FollowedMarks before = followed_marks(*this);
        if (std::ranges::any_of(spans, [&before](const editor::EditSpan& s) { return takes_from_marks(s, before); })) {
            marks_by_state.insert_or_assign(marks_state, std::move(before));
            if (marks_by_state.size() > kKeptMarkStates) marks_by_state.erase(marks_by_state.begin());
        }
    }
    for (const editor::EditSpan& s : spans) remap_through(s);
    follow_breakpoints(spans);
    // A step that changed no text (a language switch) names the same text anew.
    marks_state = buffer.text_state();
    if (edited) {
        if (const auto kept = marks_by_state.find(marks_state); kept != marks_by_state.end()) {
            problems = kept->second.problems;
            test_badges = kept->second.test_badges;
            marked_ranges = kept->second.marked_ranges;
            line_notes = kept->second.line_notes;
            breakpoint_anchors = kept->second.breakpoint_anchors;
            breakpoints.clear();
            for (const BreakpointAnchor& a : breakpoint_anchors) breakpoints.insert(a.line);
            anchored_breakpoints = breakpoints;
        }
        marks_left = followed_marks(*this);
    }
    // A buffer put in place whole (its versions counted anew) starts the journal again.
    if (!journal.spans.empty() && journal.spans.back().first > buffer.version) journal = {buffer.version, {}};
    if (journal.spans.empty() && spans.empty()) journal.from = buffer.version;
    for (const editor::EditSpan& s : spans) journal.spans.emplace_back(buffer.version, s);
    while (journal.spans.size() > kJournalSpans) {
        const std::uint64_t to = journal.spans.front().first;
        while (!journal.spans.empty() && journal.spans.front().first == to) journal.spans.pop_front();
        journal.from = to;
    }
    note_extent.follow(spans, buffer);
    strip_rows.follow(spans, buffer);
}

std::optional<editor::CharSpan> Editor::follow_place(editor::CharSpan range, std::uint64_t version) {
    remap_decorations();
    if (version == buffer.version) return range;
    if (version < journal.from || version > buffer.version) return std::nullopt;
    // A place of an empty range is touched by what replaces its character.
    auto touched = [&range](const editor::EditSpan& s) {
        return span_touches(s, range.end > range.start ? range : editor::CharSpan{range.start, range.start + CharCount{1}});
    };
    bool reached = version == journal.from;  // the text the place was recorded for
    for (const auto& [to, span] : journal.spans) {
        if (to <= version) {
            reached = to == version;
            continue;
        }
        // A version in the middle of a batch has no known text.
        if (!reached || touched(span)) return std::nullopt;
        // Text typed right before the place is not the place's.
        if (span.old_end == span.start && span.start == range.start)
            range = {range.start + span.new_len, range.end + span.new_len};
        else
            range = map_range(range, span);
    }
    return reached ? std::optional(range) : std::nullopt;
}

std::optional<CharPos> Editor::place_at_version(CharPos p, std::uint64_t version) {
    remap_decorations();
    if (version == buffer.version) return p;
    if (version < journal.from || version > buffer.version) return std::nullopt;
    // Only a version a batch ended at (or the journal's start) has a known text.
    bool known = version == journal.from;
    for (const auto& [to, span] : journal.spans) known = known || to == version;
    if (!known) return std::nullopt;
    for (auto it = journal.spans.rbegin(); it != journal.spans.rend() && it->first > version; ++it) {
        const editor::EditSpan s = sane(it->second);
        if (p < s.start) continue;
        const CharPos new_end = s.start + s.new_len;
        if (p < new_end) return std::nullopt;
        p = s.old_end + (p - new_end);
    }
    return p;
}

// ---------------------------------------------------------------------------
// Requests from the application
// ---------------------------------------------------------------------------

void Editor::select_range(std::uint64_t anchor, std::uint64_t head) {
    const std::uint64_t len = buffer.len_chars().value;
    anchor = std::min(anchor, len);
    head = std::min(head, len);
    buffer.set_selections(editor::SelectionSet::single(CharPos{anchor}, CharPos{head}));
    center_on_scroll = true;
    scroll_to_line = buffer.char_to_line(CharPos(anchor)).value;
}

void Editor::land_paste(const editor::SelectionSet& at, std::string_view text) {
    // Earlier edits move the decorations and the waiting pastes first.
    remap_decorations();
    editor::SelectionSet user = buffer.selection_set();
    const bool moved = !(user == at);
    editor::SelectionSet target = at;
    const CharPos end = buffer.end_pos();
    for (editor::Selection& sel : target.selections)
        sel = editor::Selection{std::min(sel.anchor, end), std::min(sel.head, end)};
    buffer.set_selections(target);
    buffer.paste(editor::adopt_clipboard_images(buffer.images, text));
    completion.reset();
    buffer.refresh_tokens();
    const std::vector<editor::EditSpan> spans = buffer.edit_log;
    // Pastes asked after this one go in behind its text.
    landing_paste = true;
    remap_decorations();
    landing_paste = false;
    if (!moved) return;
    for (const editor::EditSpan& span : spans) user = map_selections(user, span, CaretRule::Behind);
    buffer.set_selections(user);
}

void Editor::insert_image(InlineImage image) {
    const char32_t c = editor::next_image_placeholder(buffer.images, std::move(image));
    std::string utf8;
    append_utf8(utf8, c);
    buffer.paste(utf8);
    // A completion accepted now would replace the picture with a name.
    completion.reset();
}

}  // namespace vandrel::editor_view
