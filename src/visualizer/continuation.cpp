/*
 * Works out which code still waits for a call and renders it as pieces. pending_continuation takes
 * the call's range from the frame that was called, finds the path of forms leading down to it, and
 * climbs while the enclosing forms are ordinary applications. The outermost form reached goes to
 * render_continuation, which walks it with the waiting frame's finished evaluations and variables
 * at hand. Neighbouring text pieces are then merged. Positions index the characters of
 * recording.source, and ranges exclude their end.
 */
#include "visualizer/continuation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/rope.h"
#include "visualizer/phrases.h"
#include "visualizer/value_text.h"

namespace vandrel {

namespace {

// Forms whose parts are not plain arguments: a call directly inside one of
// them has no continuation worth showing.
constexpr std::array<std::string_view, 31> kSpecialForms{
    "define",       "define-struct", "define-values",   "cond",        "if",          "else",
    "and",          "or",            "when",            "unless",      "local",       "let",
    "let*",         "letrec",        "lambda",          "λ",           "begin",       "begin0",
    "set!",         "case",          "match",           "quote",       "quasiquote",  "check-expect",
    "check-within", "check-error",   "check-random",    "check-satisfied", "check-member-of", "check-range",
    "time"};

bool is_special_form(std::string_view name) {
    return std::find(kSpecialForms.begin(), kSpecialForms.end(), name) != kSpecialForms.end();
}

// An ordinary application written with a parenthesis.
bool is_plain_application(const VizRecording& r, const Sexp& node) {
    // The bounds test must come before the source is indexed. A bracketed list such as the cond
    // clause [(f x) 1] does not count, nor does one whose head is itself a list, as in ((g 1) 2).
    return node.is_list() && node.start < r.source.size() && r.source[node.start] == U'(' && !node.items.empty() &&
           node.items[0].is_atom() && !is_special_form(node.items[0].text);
}

}  // namespace

// Walks depth first and left to right on its own stack, so deep nesting does not use up the call
// stack. For (+ (g 2) (f 4)) with (f 4) as the call and (g 2) in the done list, it appends "(",
// "+", " ", the value of (g 2), " ", the slot and ")".
void render_continuation(const VizRecording& recording, StepIndex step, const Sexp& node,
                         std::pair<std::uint64_t, std::uint64_t> call_range, const std::vector<VizEval>& done,
                         const std::vector<std::pair<std::string, VizRef>>& variables, bool head,
                         std::vector<ContinuationPiece>& pieces) {
    // A node with its head flag and depth, or (node null) a literal piece.
    struct Work {
        const Sexp* node;
        bool head;
        std::size_t depth;
        std::string literal;
    };
    std::vector<Work> stack;
    stack.push_back({&node, head, 0, {}});
    while (!stack.empty()) {
        Work w = std::move(stack.back());
        stack.pop_back();
        if (w.node == nullptr) {
            pieces.push_back(ContinuationPiece::source(std::move(w.literal)));
            continue;
        }
        const Sexp& n = *w.node;
        if (w.depth >= kMaxWalkDepth) {
            pieces.push_back(ContinuationPiece::source("…"));
            continue;
        }
        // Both ends must match. A form that merely contains the call is opened up further down
        // until the call itself is reached.
        if (n.start == call_range.first && n.end == call_range.second) {
            pieces.push_back(ContinuationPiece::slot());
            continue;
        }
        // The operator is exempt, so it keeps its written name even when a variable or a finished
        // evaluation matches it. Forms after the call are not looked up either, since they have
        // not run yet.
        if (n.end <= call_range.first && !w.head) {
            // Evaluated before the call: its value when it is known.
            auto entry = std::find_if(done.rbegin(), done.rend(), [&](const VizEval& e) {
                return e.pos == n.start && e.span == n.end - n.start;
            });
            // The search runs from the back, so the latest entry for a range wins. If that entry
            // has no value, an atom is tried as a variable and a list is rendered part by part.
            if (entry != done.rend() && entry->value) {
                pieces.push_back(ContinuationPiece::value(describe_value_kind(recording, *entry->value, step)));
                continue;
            }
            if (n.is_atom()) {
                auto var = std::find_if(variables.rbegin(), variables.rend(),
                                        [&](const auto& v) { return v.first == n.text; });
                if (var != variables.rend()) {
                    pieces.push_back(ContinuationPiece::value(describe_value_kind(recording, var->second, step)));
                    continue;
                }
            }
        }
        if (n.is_atom()) {
            pieces.push_back(ContinuationPiece::source(n.text));
            continue;
        }
        const char32_t opener = n.start < recording.source.size() ? recording.source[n.start] : U'(';
        const std::string closer = opener == U'[' ? "]" : opener == U'{' ? "}" : ")";
        pieces.push_back(ContinuationPiece::source(encode_utf8(std::u32string(1, opener))));
        // The stack returns the last push first, so the closer goes in before the items and the
        // items go in from last to first. For (a b) the pushes are ")", b, " ", a, which come out
        // as a, " ", b, ")".
        stack.push_back({nullptr, false, 0, closer});
        for (std::size_t i = n.items.size(); i-- > 0;) {
            stack.push_back({&n.items[i], i == 0, w.depth + 1, {}});
            if (i > 0) stack.push_back({nullptr, false, 0, " "});
        }
    }
}

std::optional<std::vector<ContinuationPiece>> pending_continuation(const VizRecording& recording, const VizStep& step,
                                                                   std::optional<std::size_t> waiting_frame) {
    // The call being waited for belongs to the next frame: frame 0 when the top level waits, frame
    // 2 when frame 1 does. There is no result when that frame does not exist or has no recorded
    // call site.
    const std::size_t k = waiting_frame ? *waiting_frame + 1 : 0;
    if (k >= step.frames.size() || !step.frames[k].pos) return std::nullopt;
    const std::uint64_t call_start = *step.frames[k].pos;
    const std::uint64_t span = step.frames[k].span;
    // The end is capped at the largest value, so a huge span cannot wrap round to an end before
    // the start.
    const std::uint64_t call_end = span > UINT64_MAX - call_start ? UINT64_MAX : call_start + span;

    static const std::vector<std::pair<std::string, VizRef>> kNoVariables;
    const std::vector<VizEval>& done = waiting_frame ? step.frames[*waiting_frame].done : step.top_done;
    const auto& variables = waiting_frame ? step.frames[*waiting_frame].vars : kNoVariables;

    auto path = sexp_path_to_span(recording.forms, call_start, call_end);
    // The path runs from the outermost form to the call, which is last. With fewer than two
    // entries no form encloses the call, so nothing waits for it.
    if (!path || path->size() < 2) return std::nullopt;
    // Climb from the call while the enclosing form is an ordinary application.
    std::size_t at = path->size() - 1;
    while (at > 0 && is_plain_application(recording, *(*path)[at - 1])) --at;
    // No step was climbed, as for (f x) in (if (f x) 1 2): the parent is not an ordinary
    // application, so there is nothing to show.
    if (at == path->size() - 1) return std::nullopt;

    std::vector<ContinuationPiece> rendered;
    render_continuation(recording, step.index, *(*path)[at], {call_start, call_end}, done, variables, false,
                        rendered);
    // Brackets, blanks and atoms arrive as single pieces and are joined into runs, while values
    // and the slot stay separate. If 1 is not known as a value, (+ 1 (f 4)) becomes "(+ 1 ", the
    // slot and ")".
    std::vector<ContinuationPiece> merged;
    for (ContinuationPiece& piece : rendered) {
        if (piece.kind == ContinuationPiece::Kind::Text && !merged.empty() &&
            merged.back().kind == ContinuationPiece::Kind::Text)
            merged.back().text += piece.text;
        else
            merged.push_back(std::move(piece));
    }
    return merged;
}

std::string continuation_text(const std::vector<ContinuationPiece>& pieces) {
    std::string out;
    for (const ContinuationPiece& p : pieces) out += p.kind == ContinuationPiece::Kind::Slot ? "•••" : p.text;
    return out;
}

}  // namespace vandrel
