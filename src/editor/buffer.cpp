#include "editor/buffer.h"

#include <algorithm>
#include <limits>

#include "editor/graphemes.h"
#include "editor/lexer.h"
#include "editor/unicode_case.h"

// [SECTION] Selections
// [SECTION] Queries
// [SECTION] Selection operations
// [SECTION] Edit application
// [SECTION] Undo and redo
// [SECTION] Wrappers and groups
// [SECTION] Token refresh

namespace vandrel::editor {

namespace {

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// A stored set is never empty and its primary index is in range, whatever
// the caller handed over.
SelectionSet sanitized(SelectionSet set) {
    if (set.selections.empty()) return SelectionSet::single(CharPos{}, CharPos{});
    set.primary = std::min(set.primary, set.selections.size() - 1);
    return set;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Selections
// ---------------------------------------------------------------------------

SelectionSet SelectionSet::single(CharPos anchor, CharPos head) {
    return SelectionSet{{Selection{anchor, head}}, 0};
}

void SelectionSet::normalize() {
    if (selections.empty()) {
        primary = 0;
        return;
    }
    Selection remembered = selections[std::min(primary, selections.size() - 1)];
    std::stable_sort(selections.begin(), selections.end(), [](const Selection& a, const Selection& b) {
        return a.start() != b.start() ? a.start() < b.start() : a.end() < b.end();
    });
    std::vector<Selection> out;
    out.reserve(selections.size());
    std::size_t new_primary = 0;
    for (const Selection& cur : selections) {
        bool merges = false;
        if (!out.empty()) {
            const Selection& last = out.back();
            merges = cur.start() < last.end() || (cur.start() == last.end() && last.empty());
        }
        if (merges) {
            Selection& last = out.back();
            const CharPos s = std::min(last.start(), cur.start()), e = std::max(last.end(), cur.end());
            last = last.backward() ? Selection{e, s} : Selection{s, e};
        } else {
            out.push_back(cur);
        }
        if (cur == remembered) new_primary = out.size() - 1;
    }
    selections = std::move(out);
    primary = std::min(new_primary, selections.size() - 1);
}

namespace {

// The span of a change less the chars it leaves as they were at either end,
// so that a text put in place of the whole (a reload, Revert, the undo of
// either) moves the decorations only where the texts differ.
EditSpan changed_span(CharPos start, std::string_view removed, std::string_view inserted) {
    if (removed.empty() || inserted.empty())
        return EditSpan{start, start + CharCount{utf8_char_count(removed)}, CharCount{utf8_char_count(inserted)}};
    const std::u32string old_chars = decode_utf8_lossy(removed), new_chars = decode_utf8_lossy(inserted);
    const std::size_t most = std::min(old_chars.size(), new_chars.size());
    std::size_t head = 0;
    while (head < most && old_chars[head] == new_chars[head]) ++head;
    std::size_t tail = 0;
    while (tail < most - head && old_chars[old_chars.size() - 1 - tail] == new_chars[new_chars.size() - 1 - tail]) ++tail;
    return EditSpan{start + CharCount{head}, start + CharCount{old_chars.size() - tail},
                    CharCount{new_chars.size() - head - tail}};
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Queries
// ---------------------------------------------------------------------------

Buffer Buffer::from_text(std::string_view utf8) {
    Buffer b;
    b.content = Rope::from_utf8(utf8);
    b.refresh_tokens();
    b.pending_spans.clear();
    return b;
}

std::string Buffer::text_before(CharPos pos) const { return content.slice_utf8(CharPos{0}, pos); }

std::string Buffer::slice(CharPos start, CharPos end) const { return content.slice_utf8(start, end); }

std::optional<char32_t> Buffer::char_at(CharPos pos) const { return content.char_at(pos); }

CharPos Buffer::char_with_marks_end(CharPos pos) const {
    const auto c = char_at(pos);
    if (!c) return std::min(pos, end_pos());
    CharPos end = pos + CharCount{1};
    if (is_line_break(*c)) return end;
    while (true) {
        const auto m = char_at(end);
        if (!m || !is_combining_mark(*m)) return end;
        end += CharCount{1};
    }
}

CharPos Buffer::char_with_marks_start(CharPos pos, CharPos floor) const {
    while (pos > floor) {
        const auto c = char_at(pos);
        if (!c || !is_combining_mark(*c)) break;
        pos -= CharCount{1};
    }
    return pos;
}

CharPos Buffer::char_with_marks_ceil(CharPos pos) const {
    const auto at = [this](std::uint64_t i) { return char_at(CharPos{i}); };
    const std::uint64_t start = grapheme_start(at, pos.value);
    return CharPos{start == pos.value ? pos.value : grapheme_end(at, start)};
}

const Selection& Buffer::primary_selection() const {
    static const Selection kCaretAtStart{};
    if (selections.empty()) return kCaretAtStart;
    return selections[std::min(primary, selections.size() - 1)];
}

CharPos Buffer::caret() const { return CharPos{primary_selection().head}; }

CharPos Buffer::line_to_char(LineIndex line) const { return content.line_to_char(line); }

LineIndex Buffer::char_to_line(CharPos pos) const { return content.char_to_line(pos); }

CharCount Buffer::column_of(CharPos pos) const {
    // The line start never exceeds min(pos, length), so this cannot wrap.
    return pos - line_to_char(char_to_line(pos));
}

CharPos Buffer::line_end(LineIndex line) const {
    const LineIndex last{len_lines() - 1};
    if (line >= last) return end_pos();
    const CharPos n = line_to_char(line + 1);  // just after the line's break
    const CharCount one{1}, two{2};
    // CR LF is one break of two chars; every other break (LF, a lone CR,
    // VT, FF, NEL, LS, PS) is one char, never part of the line's content,
    // so End and typing there stay on the line.
    if (char_at(n - one) == U'\n' && n.value >= 2 && char_at(n - two) == U'\r') return n - two;
    return n - one;
}

CharCount Buffer::line_len(LineIndex line) const {
    line = std::min(line, LineIndex{len_lines() - 1});
    return line_end(line) - line_to_char(line);
}

std::string Buffer::line_text(LineIndex line) const {
    line = std::min(line, LineIndex{len_lines() - 1});
    return slice(line_to_char(line), line_end(line));
}

CharCount Buffer::leading_whitespace(LineIndex line) const {
    if (line.value >= len_lines()) return CharCount{0};
    std::uint64_t count = 0;
    content.for_each_chunk(line_to_char(line), line_end(line), [&](std::u32string_view piece) {
        for (char32_t c : piece) {
            if (c != U' ' && c != U'\t') return false;
            ++count;
        }
        return true;
    });
    return CharCount{count};
}

// ---------------------------------------------------------------------------
// [SECTION] Selection operations
// ---------------------------------------------------------------------------

void Buffer::store_selections(SelectionSet set) {
    set = sanitized(std::move(set));
    // A selection computed before an edit (or saved by an expand) may reach
    // past the text that is now there; every stored one lies within it.
    const CharPos length = end_pos();
    bool clamped = false;
    for (Selection& sel : set.selections) {
        if (sel.anchor <= length && sel.head <= length) continue;
        sel = Selection{std::min(sel.anchor, length), std::min(sel.head, length)};
        clamped = true;
    }
    if (clamped) set.normalize();
    selections = std::move(set.selections);
    primary = set.primary;
}

void Buffer::set_selections(const SelectionSet& set) {
    SelectionSet clean = sanitized(set);
    if (!undo_stack.empty()) undo_stack.back().after = clean;
    store_selections(std::move(clean));
}

void Buffer::set_primary_selection(CharPos anchor, CharPos head) {
    SelectionSet set = sanitized(selection_set());
    set.selections[set.primary] = Selection{anchor, head};
    set.normalize();
    store_selections(std::move(set));
}

void Buffer::collapse_selections() {
    SelectionSet set = sanitized(selection_set());
    for (Selection& s : set.selections) s.anchor = s.head;
    set.normalize();
    set_selections(set);
}

void Buffer::collapse_to_selection_start() {
    const CharPos start = primary_selection().start();
    store_selections(SelectionSet::single(start, start));
}

void Buffer::select_all() { store_selections(SelectionSet::single(CharPos{}, end_pos())); }

void Buffer::add_caret_vertical(bool down) {
    std::uint64_t head = caret().value;
    std::uint64_t line = char_to_line(CharPos(head)).value, column = column_of(CharPos(head)).value;
    if (down ? line + 1 >= len_lines() : line == 0) return;
    std::uint64_t target = down ? line + 1 : line - 1;
    std::uint64_t pos = line_to_char(LineIndex(target)).value + std::min(column, line_len(LineIndex(target)).value);
    pos = char_with_marks_ceil(CharPos{pos}).value;
    SelectionSet set = sanitized(selection_set());
    set.selections.push_back(Selection::caret_at(CharPos{pos}));
    set.primary = set.selections.size() - 1;
    set.normalize();
    store_selections(std::move(set));
}

// ---------------------------------------------------------------------------
// [SECTION] Edit application
// ---------------------------------------------------------------------------

namespace {

// Where a selection end lands after the change g..h that inserted n
// characters: an anchor inside the range goes to its start (and stays put at
// a pure insertion point), a head goes past the inserted text.
CharPos map_anchor(CharPos a, CharPos g, CharPos h, CharCount n) {
    if (a < g) return a;
    if (a < h) return g;
    if (a == g && g == h) return g;
    return CharPos{sat_add((a - (h - g)).value, n.value)};
}

CharPos map_head(CharPos m, CharPos g, CharPos h, CharCount n) {
    if (m < g) return m;
    if (m < h) return g + n;
    return CharPos{sat_add((m - (h - g)).value, n.value)};
}

}  // namespace

void Buffer::apply_edits(std::vector<Edit> edits, std::optional<SelectionSet> after, EditKind kind) {
    std::erase_if(edits, [](const Edit& e) { return e.start >= e.end && e.text.empty(); });
    if (edits.empty()) {
        if (after) store_selections(std::move(*after));
        return;
    }
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    SelectionSet before = sanitized(selection_set());

    // Last edit first, so the positions of the earlier ones stay valid.
    std::vector<Change> changes;
    changes.reserve(edits.size());
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        const CharPos length = end_pos();
        const CharPos s = std::min(it->start, length);
        const CharPos e = std::clamp(it->end, s, length);  // a start past the end removes nothing
        std::u32string inserted = decode_utf8_lossy(it->text);
        Change change;
        change.removed = content.slice_utf8(s, e);
        // Re-encoded so that the recorded text has exactly the characters the rope got.
        change.inserted = encode_utf8(inserted);
        change.start = s;
        change.end = e;
        content.replace(s, e, inserted);
        changes.push_back(std::move(change));
    }
    // Each change's positions must be valid in the text left by the changes
    // listed before it. In ascending order that holds after shifting by the
    // earlier changes, as long as no edit reached into the range of the one
    // applied before it; edits that overlapped keep the order they were
    // applied in, which is exact, so undo and redo restore the same texts.
    bool disjoint = true;
    for (std::size_t i = 1; i < changes.size(); ++i)
        if (changes[i].end > changes[i - 1].start) disjoint = false;
    std::vector<CharCount> inserted_chars(changes.size());
    if (disjoint) {
        std::reverse(changes.begin(), changes.end());
        std::int64_t offset = 0;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            Change& c = changes[i];
            const CharCount removed = c.end - c.start;
            c.start = CharPos{static_cast<std::uint64_t>(static_cast<std::int64_t>(c.start.value) + offset)};
            c.end = c.start + removed;
            inserted_chars[i] = CharCount{utf8_char_count(c.inserted)};
            offset += static_cast<std::int64_t>(inserted_chars[i].value) - static_cast<std::int64_t>(removed.value);
        }
    } else {
        for (std::size_t i = 0; i < changes.size(); ++i) inserted_chars[i] = CharCount{utf8_char_count(changes[i].inserted)};
    }

    SelectionSet next;
    if (after) {
        next = sanitized(std::move(*after));
    } else {
        next = before;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const Change& c = changes[i];
            for (Selection& sel : next.selections) {
                sel.anchor = map_anchor(sel.anchor, c.start, c.end, inserted_chars[i]);
                sel.head = map_head(sel.head, c.start, c.end, inserted_chars[i]);
            }
        }
        next.normalize();
    }

    for (const Change& c : changes) pending_spans.push_back(changed_span(c.start, c.removed, c.inserted));

    store_selections(next);
    ++version;
    redo_stack.clear();
    expand_history.clear();  // its ranges belong to the text before this edit

    UndoClock::time_point t = now();
    bool merge = false;
    if (group_depth > 0 && group_has_entry && !undo_stack.empty()) {
        merge = true;
    } else if (kind != EditKind::NeverMerged && !break_merge && !undo_stack.empty()) {
        const UndoEntry& top = undo_stack.back();
        auto elapsed = t > top.time ? t - top.time : UndoClock::duration::zero();
        merge = top.kind == kind && elapsed < kUndoMergeWindow && before == top.after;
    }
    // The saved text was in a step this edit grows, or in the redo steps it drops.
    if (merge ? undo_stack.size() == save_point.depth : undo_stack.size() < save_point.depth)
        save_point.reachable = false;
    if (merge) {
        UndoEntry& top = undo_stack.back();
        top.changes.insert(top.changes.end(), std::make_move_iterator(changes.begin()),
                           std::make_move_iterator(changes.end()));
        top.after = selection_set();
        top.time = t;
        top.state = ++last_state;
    } else {
        push_undo_entry(UndoEntry{std::move(changes), std::move(before), selection_set(), t, kind});
    }
    break_merge = false;
    if (group_depth > 0) group_has_entry = true;
}

void Buffer::push_undo_entry(UndoEntry entry) {
    while (undo_stack.size() >= kMaxUndoEntries) {
        undo_stack.pop_front();
        if (save_point.depth == 0) save_point.reachable = false;
        else --save_point.depth;
    }
    entry.state = ++last_state;
    undo_stack.push_back(std::move(entry));
}

void Buffer::add_empty_step() {
    // As an edit would, it drops the redo steps, and the saved text with them
    // when that lay among them.
    if (undo_stack.size() < save_point.depth) save_point.reachable = false;
    redo_stack.clear();
    push_undo_entry(UndoEntry{{}, selection_set(), selection_set(), now(), EditKind::NeverMerged});
    break_merge = true;
}

// ---------------------------------------------------------------------------
// [SECTION] Undo and redo
// ---------------------------------------------------------------------------

bool Buffer::undo() {
    if (undo_stack.empty()) return false;
    UndoEntry entry = std::move(undo_stack.back());
    undo_stack.pop_back();
    // Redo returns to the selections being undone from, not to those of the
    // step's last edit: a caret moved since (a typed closer stepped over, an
    // arrow key) would otherwise land back inside the text.
    entry.after = selection_set();
    for (auto it = entry.changes.rbegin(); it != entry.changes.rend(); ++it) {
        const CharCount inserted{utf8_char_count(it->inserted)};
        std::u32string removed = decode_utf8_lossy(it->removed);
        content.replace(it->start, it->start + inserted, removed);
        pending_spans.push_back(changed_span(it->start, it->inserted, it->removed));
    }
    store_selections(entry.before);
    ++version;
    expand_history.clear();
    if (entry.tag != 0) tagged_moves.push_back(TaggedStepMove{entry.tag, true});
    redo_stack.push_back(std::move(entry));
    break_merge = true;
    if (save_point.reachable && undo_stack.size() == save_point.depth) saved_version = version;
    return true;
}

bool Buffer::redo() {
    if (redo_stack.empty()) return false;
    UndoEntry entry = std::move(redo_stack.back());
    redo_stack.pop_back();
    for (const Change& c : entry.changes) {
        const CharCount removed{utf8_char_count(c.removed)};
        std::u32string inserted = decode_utf8_lossy(c.inserted);
        content.replace(c.start, c.start + removed, inserted);
        pending_spans.push_back(changed_span(c.start, c.removed, c.inserted));
    }
    store_selections(entry.after);
    ++version;
    expand_history.clear();
    if (entry.tag != 0) tagged_moves.push_back(TaggedStepMove{entry.tag, false});
    undo_stack.push_back(std::move(entry));
    break_merge = true;
    if (save_point.reachable && undo_stack.size() == save_point.depth) saved_version = version;
    return true;
}

std::uint64_t Buffer::tag_last_step() {
    if (undo_stack.empty()) return 0;
    undo_stack.back().tag = ++last_tag;
    // A tagged step takes no later edit into it.
    break_merge = true;
    return last_tag;
}

// ---------------------------------------------------------------------------
// [SECTION] Wrappers and groups
// ---------------------------------------------------------------------------

void Buffer::set_text(std::string_view utf8) {
    std::vector<Edit> edits;
    edits.push_back(Edit{std::string(utf8), CharPos{}, end_pos()});
    apply_edits(std::move(edits), SelectionSet::single(CharPos{}, CharPos{}), EditKind::NeverMerged);
}

void Buffer::replace_ranges(std::span<const Selection> ranges, std::string_view text) {
    break_merge = true;
    std::vector<Edit> edits;
    edits.reserve(ranges.size());
    for (const Selection& r : ranges) edits.push_back(Edit{std::string(text), r.anchor, r.head});
    apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
    break_merge = true;
}

void Buffer::insert_at_selections(std::string_view text, EditKind kind) {
    std::vector<Edit> edits;
    edits.reserve(selections.size());
    for (const Selection& s : selections) edits.push_back(Edit{std::string(text), s.start(), s.end()});
    apply_edits(std::move(edits), std::nullopt, kind);
    SelectionSet set = selection_set();
    for (Selection& s : set.selections) s.anchor = s.head;
    set_selections(set);
}

void Buffer::mark_saved(std::uint64_t saved) {
    saved_version = saved;
    // An older version's place in the history is not known.
    save_point = {undo_stack.size(), saved == version};
}

void Buffer::begin_undo_group() {
    if (group_depth == 0) {
        break_merge = true;
        group_has_entry = false;
    }
    ++group_depth;
}

void Buffer::end_undo_group() {
    std::size_t was = group_depth;
    if (group_depth > 0) --group_depth;
    if (was <= 1) break_merge = true;
}

// ---------------------------------------------------------------------------
// [SECTION] Token refresh
// ---------------------------------------------------------------------------

namespace {

// More spans than this share no work worth the bookkeeping: a full lex wins.
constexpr std::size_t kMaxIncrementalSpans = 16;

// The gap a whole-text copy leaves for typing. Small on purpose: the first
// edit moves the gap from the end to the caret, and a gap of fresh memory
// would fault in page by page as the text slides over it.
constexpr std::uint64_t kCharsSlack = 65536;

// Fills `chars` with the whole text, leaving room to grow: a copy filled to
// its capacity would be moved whole to a new block by the first insertion.
void copy_all(CharBuffer& chars, const Rope& content) {
    const std::uint64_t n = content.len_chars().value;
    chars.reset(n + kCharsSlack);
    content.for_each_chunk(CharPos{0}, CharPos{n}, [&](std::u32string_view piece) {
        chars.append(std::span<const char32_t>(piece.data(), piece.size()));
        return true;
    });
}

// Replaces chars[start, old_end) by the rope's chars [start, start + new_len);
// the gap buffer moves only what lies between its gap and the edit. False
// when the span does not fit the two texts.
bool patch_chars(CharBuffer& chars, const Rope& content, const EditSpan& span) {
    const std::uint64_t old_len = chars.size();
    if (span.start > span.old_end || span.old_end.value > old_len) return false;
    const std::uint64_t removed = (span.old_end - span.start).value;
    if (old_len - removed + span.new_len.value != content.len_chars().value) return false;
    std::u32string inserted;
    inserted.reserve(static_cast<std::size_t>(span.new_len.value));
    content.for_each_chunk(span.start, span.start + span.new_len, [&](std::u32string_view piece) {
        inserted.append(piece);
        return true;
    });
    if (inserted.size() != span.new_len.value) return false;
    chars.replace(span.start.value, span.old_end.value, std::span<const char32_t>(inserted.data(), inserted.size()));
    return true;
}

// The range of the new text that holds every char changed by the spans,
// which are sequential (each valid in the text its predecessors left).
std::pair<std::int64_t, std::int64_t> fold_spans(const std::vector<EditSpan>& spans) {
    auto i64 = [](auto v) { return static_cast<std::int64_t>(v.value); };
    std::int64_t from = i64(spans[0].start), to = i64(spans[0].start + spans[0].new_len);
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const EditSpan& sp = spans[i];
        const std::int64_t shift = i64(sp.new_len) - i64(sp.old_end - sp.start);
        if (from >= i64(sp.old_end)) from += shift;
        from = std::min(from, i64(sp.start));
        if (to >= i64(sp.old_end)) to = std::max(to + shift, i64(sp.start + sp.new_len));
        else to = i64(sp.start + sp.new_len);
    }
    return {from, to};
}

}  // namespace

void Buffer::refresh_tokens() {
    if (lexed_version == version && tokens) return;
    std::vector<EditSpan> spans = std::move(pending_spans);
    pending_spans.clear();
    edit_log.insert(edit_log.end(), spans.begin(), spans.end());

    auto full = [&] {
        copy_all(chars, content);
        // Created non-const so that a later refresh that owns it alone may patch it.
        tokens = std::make_shared<TokenList>(lex_to_list(chars.view()));
        lexed_version = version;
    };
    if (lexed_version == kNeverLexed || !tokens || spans.empty() || spans.size() > kMaxIncrementalSpans) return full();

    const std::uint64_t old_len = chars.size();
    std::int64_t edit_start = 0, edit_end = 0;
    if (spans.size() == 1) {
        if (!patch_chars(chars, content, spans[0])) return full();
        edit_start = static_cast<std::int64_t>(spans[0].start.value);
        edit_end = static_cast<std::int64_t>((spans[0].start + spans[0].new_len).value);
    } else {
        std::tie(edit_start, edit_end) = fold_spans(spans);
        copy_all(chars, content);
    }
    const std::int64_t n = static_cast<std::int64_t>(chars.size());
    edit_start = std::clamp<std::int64_t>(edit_start, 0, n);
    edit_end = std::clamp<std::int64_t>(edit_end, edit_start, n);
    const std::int64_t delta = n - static_cast<std::int64_t>(old_len);

    // Readers holding the list keep their snapshot; patch a private copy then.
    std::shared_ptr<TokenList> own;
    if (tokens.use_count() == 1) own = std::const_pointer_cast<TokenList>(tokens);
    else own = std::make_shared<TokenList>(*tokens);
    tokens.reset();
    relex_range(*own, chars.view(), static_cast<std::uint64_t>(edit_start),
                static_cast<std::uint64_t>(edit_end), delta);
    tokens = std::move(own);
    lexed_version = version;
}

}  // namespace vandrel::editor
