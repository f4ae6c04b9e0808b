/*
 * Turns one recorded step into card rectangles and object boxes. The top-level card is built
 * first, then a card for each live frame, and each is handed to a measuring step that sizes it and
 * moves a shared y down past it. The column can be centred only after that, once the widest card
 * is known. The values in the cards then become the roots from which the heap objects are placed
 * to the right of the column.
 */
#include "visualizer/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/rope.h"
#include "visualizer/value_text.h"

namespace vandrel {

namespace {

constexpr float kMinCardWidth = 240;
constexpr float kMaxCardWidth = 440;
constexpr float kCardGap = 52;
constexpr std::size_t kMaxRowValueChars = 18;


bool is_function(const VizRef& value) {
    const auto* p = prim_of(value);
    return p != nullptr && p->k == "fn";
}

// The question's source text, blanks collapsed; none when it runs past the text.
std::optional<std::string> question_text(const VizRecording& r, const VizStep& s) {
    if (s.kind != "question" || !s.pos) return std::nullopt;
    // Subtracting from the maximum tests for overflow without causing it. A wrapped sum could pass
    // the size test and give an empty question instead of none.
    if (s.span > std::numeric_limits<std::uint64_t>::max() - *s.pos || *s.pos + s.span > r.source.size())
        return std::nullopt;
    std::u32string out;
    bool blank = false;
    for (std::uint64_t i = *s.pos; i < *s.pos + s.span; ++i) {
        const char32_t c = r.source[i];
        if (is_sexp_blank(c)) {
            blank = true;
            continue;
        }
        // A run of blanks is written as one space, and only when a visible character follows, so
        // blanks at either end vanish: with spaces as blanks, " (< x   3) " gives "(< x 3)".
        if (blank && !out.empty()) out.push_back(U' ');
        blank = false;
        out.push_back(c);
    }
    return encode_utf8(out);
}

}  // namespace

QuestionAnswer answer_of(const std::optional<VizRef>& value) {
    if (!value) return QuestionAnswer::Unanswered;
    const auto* p = prim_of(*value);
    if (p == nullptr) return QuestionAnswer::Unanswered;
    // Any primitive whose text is not #false counts as yes, 0 included.
    return p->v == "#false" ? QuestionAnswer::No : QuestionAnswer::Yes;
}

// A column narrower than 240 is treated as 240 wide, so objects start at 320 or further right; a
// 400 wide column puts them at 480.
float object_area_x(float column_width) { return std::max(column_width, kMinCardWidth) + 80; }

std::vector<VizRef> clone_arg_values(const std::vector<std::pair<std::string, VizRef>>& vars, std::size_t count) {
    std::vector<VizRef> out;
    for (std::size_t i = 0; i < std::min(count, vars.size()); ++i) out.push_back(vars[i].second);
    return out;
}

void measure_frame_card(const VizRecording& recording, StepIndex step, float cw, FrameCard card, float& y,
                        std::vector<FrameCard>& cards) {
    float width = 0;
    float height = 0;
    // A top-level card with nothing to list skips the width clamp below: with cw 8, the nine
    // characters of "Top level" give 202, less than the 240 a full card gets.
    if (card.top_level && card.vars.empty() && !card.continuation && !card.question) {
        width = chars(card.name) * cw + 130;  // the capsule
        height = 32;
    } else {
        std::string header = "(" + card.name + " ";
        for (std::size_t i = 0; i < card.arg_texts.size(); ++i) header += (i > 0 ? " " : "") + card.arg_texts[i];
        header += ")";
        width = chars(header) * cw + 120;
        for (const auto& [name, value] : card.vars) {
            // A value counts for at most 18 characters here, so one long text cannot widen the
            // card by itself.
            const float value_chars = std::min(chars(describe_value_kind(recording, value, step)),
                                               static_cast<float>(kMaxRowValueChars));
            width = std::max(width, value_chars * cw + chars(name) * cw + 80);
        }
        if (card.question) width = std::max(width, chars(*card.question) * cw + 106);
        if (card.continuation) {
            float n = 0;
            for (const ContinuationPiece& p : *card.continuation)
                n += p.kind == ContinuationPiece::Kind::Slot ? 3.0f : chars(p.text);
            // A slot already counted as 3 characters; a returned value shown in it adds its own
            // length less 1.5, so a 6-character text adds 4.5.
            const float a =
                card.slot_value ? chars(describe_value_kind(recording, *card.slot_value, step)) - 1.5f : 0.0f;
            width = std::max(width, (n + a) * cw + 100);
        }
        width = std::clamp(width, kMinCardWidth, kMaxCardWidth);

        std::size_t rows = card.vars.size() + (card.returns ? 1 : 0);
        // A frame without variables still gets the height of one row. Two variables and a question
        // make 38 + 2 * 24 + 10 + 32 = 128.
        if (!card.top_level) rows = std::max<std::size_t>(rows, 1);
        height = 38;
        if (rows > 0) height += static_cast<float>(rows) * 24 + 10;
        if (card.question) height += 32;
        if (card.continuation) height += 36;
        height = std::max(height, 48.0f);
    }
    // Every card starts at x 0, and layout_snapshot shifts it later. Afterwards y is the next
    // card's top: a card 96 high placed at 0 leaves y at 148.
    card.rect = VizRect{0, y, width, y + height};
    y += height + kCardGap;
    cards.push_back(std::move(card));
}

SnapshotLayout layout_snapshot(const VizRecording& recording, StepIndex step_index, float cw) {
    SnapshotLayout layout;
    if (step_index >= recording.steps.size()) return layout;
    const VizStep& step = recording.steps[step_index];
    // Replaced frames get no card, but the list keeps positions in step.frames, which the key and
    // the tail call test below depend on.
    std::vector<std::size_t> live;
    for (std::size_t i = 0; i < step.frames.size(); ++i)
        if (!step.frames[i].replaced) live.push_back(i);
    const bool returning = step.kind == "return";
    const auto question = question_text(recording, step);
    const QuestionAnswer answer = answer_of(step.value);

    float y = 0;
    FrameCard top;
    top.name = "Top level";
    for (const auto& global : step.globals)
        if (!is_function(global.second)) top.vars.push_back(global);
    // Walking from the back finds the last listed result that is not later than this step, so
    // stepping backwards shows the earlier result again.
    for (auto it = recording.results.rbegin(); it != recording.results.rend(); ++it)
        if (it->first <= step_index) {
            top.vars.emplace_back("result", it->second);
            break;
        }
    top.continuation = pending_continuation(recording, step, std::nullopt);
    if (live.empty()) top.question = question;
    top.answer = answer;
    // With a single live frame the value returns to the top level; with more, the loop below gives
    // it to the card before the last.
    if (returning && live.size() == 1) top.slot_value = step.value;
    top.active = live.empty();
    top.top_level = true;
    measure_frame_card(recording, step_index, cw, std::move(top), y, layout.cards);

    for (std::size_t number = 1; number <= live.size(); ++number) {
        // The card number and the frame index part ways once a frame was replaced: with frames 0
        // and 2 live and 1 replaced, the second card has index 2, key 3 and tail_call set.
        const std::size_t index = live[number - 1];
        const VizFrame& frame = step.frames[index];
        FrameCard card;
        card.name = frame.name;
        const std::size_t nargs = static_cast<std::size_t>(std::min<std::uint64_t>(frame.nargs, frame.vars.size()));
        card.arg_values = clone_arg_values(frame.vars, nargs);
        for (const VizRef& arg : card.arg_values) card.arg_texts.push_back(describe_value_kind(recording, arg, step_index));
        card.vars = frame.vars;
        card.tail_call = index > 0 && step.frames[index - 1].replaced;
        card.key = index + 1;
        card.answer = answer;
        if (number == live.size()) {
            card.active = true;
            if (returning) card.returns = step.value;
            card.question = question;
        } else {
            card.continuation = pending_continuation(recording, step, index);
            if (returning && number + 1 == live.size()) card.slot_value = step.value;
        }
        measure_frame_card(recording, step_index, cw, std::move(card), y, layout.cards);
    }

    // Centre the column on its widest card.
    float column = 0;
    for (const FrameCard& c : layout.cards) column = std::max(column, c.rect.width());
    for (FrameCard& c : layout.cards) {
        // Rounding keeps the shift to whole units: a 240 wide card in a 401 wide column moves by
        // 81, not 80.5.
        const float shift = std::round((column - c.rect.width()) * 0.5f);
        c.rect.min_x += shift;
        c.rect.max_x += shift;
    }

    std::vector<VizRef> roots;
    for (const FrameCard& c : layout.cards) {
        for (const auto& row : c.vars) roots.push_back(row.second);
        if (c.returns) roots.push_back(*c.returns);
    }
    const bool kind_with_value = step.kind == "set" || step.kind == "question";
    if (step.value && (kind_with_value || step.kind == "result")) roots.push_back(*step.value);
    // Stays absent, rather than empty, when the top-level card is the active one. The value of a
    // "result" step is a root above but is not added to the focus.
    std::optional<std::vector<VizRef>> focus_roots;
    auto active = std::find_if(layout.cards.begin(), layout.cards.end(),
                               [](const FrameCard& c) { return c.active && !c.top_level; });
    if (active != layout.cards.end()) {
        focus_roots.emplace();
        for (const auto& row : active->vars) focus_roots->push_back(row.second);
        if (active->returns) focus_roots->push_back(*active->returns);
        if (step.value && kind_with_value) focus_roots->push_back(*step.value);
    }
    PlacedObjects placed =
        place_heap_objects(recording, step_index, roots, focus_roots, object_area_x(column), cw);
    layout.order = std::move(placed.order);
    layout.boxes = std::move(placed.boxes);
    layout.focus = std::move(placed.focus);
    return layout;
}

}  // namespace vandrel
