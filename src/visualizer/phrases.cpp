/*
 * Turns parsed program text into the styled segments of an explanation line. A context is first
 * filled from one step and its recording; phrase_of then walks an expression, taking the pieces of
 * each list from list_parts and the wording of each leaf from atom_phrase. The rules in list_parts
 * are tried in a fixed order, and a list that fits none is printed back as code by sexp_text. Both
 * walks keep their own stack instead of recursing, so deep nesting does not use up the call stack.
 */
#include "visualizer/phrases.h"

#include <algorithm>
#include <array>

#include "racket/lang_text.h"

namespace vandrel {

std::string segment_text(const ExplainSegment& segment) {
    if (segment.kind == ExplainSegment::Kind::Answer) return segment.answer ? "Yes" : "No";
    return segment.text;
}

ExplainSegment nothing_segment() { return ExplainSegment::plain("nothing"); }

// The context keeps plain pointers to the recording and the step, so both must outlive it.
ExplainContext ExplainContext::make(const VizRecording& recording, const VizStep& step, TextOf text_of) {
    ExplainContext c;
    c.recording = &recording;
    c.step = &step;
    c.text_of = std::move(text_of);
    // Evals are taken in stored order, so a range evaluated twice in the step keeps its last
    // value. Entries without a position or a value are skipped.
    for (const VizEval& e : step.evals)
        if (e.pos && e.value) c.evals_by_range.insert_or_assign({*e.pos, e.span}, *e.value);
    for (const auto& [name, value] : step.globals) c.names.insert_or_assign(name, value);
    // The search runs from the back, so the last frame that is not replaced supplies the locals,
    // which overwrite globals of the same name. With no such frame only the globals stay.
    auto running =
        std::find_if(step.frames.rbegin(), step.frames.rend(), [](const VizFrame& f) { return !f.replaced; });
    if (running != step.frames.rend())
        for (const auto& [name, value] : running->vars) c.names.insert_or_assign(name, value);
    // A struct posn with fields x and y gives the keys posn-x and posn-y. The pair is stored
    // because the joined key cannot be split reliably once a name itself contains a hyphen.
    for (const auto& [strukt, fields] : recording.struct_fields)
        for (const std::string& field : fields)
            c.accessors.insert_or_assign(strukt + "-" + field, std::pair{strukt, field});
    return c;
}

// ---------------------------------------------------------------------------
// Word tables
// ---------------------------------------------------------------------------

std::optional<std::string> comparison_phrase(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kWords{{
        {"<", "less than"},
        {"=", "equal to"},
        {">", "greater than"},
        {"<=", "at most"},
        {">=", "at least"},
        {"eq?", "equal to"},
        {"eqv?", "equal to"},
        {"equal?", "equal to"},
        {"char=?", "equal to"},
        {"string=?", "equal to"},
        {"symbol=?", "equal to"},
        {"string<?", "alphabetically before"},
        {"string>?", "alphabetically after"},
    }};
    for (auto [n, words] : kWords)
        if (n == name) return std::string(words);
    return std::nullopt;
}

// Recorded structs are looked up before the fixed table, so they win when both know a name. For
// posn? the question mark is cut off and posn is looked up, which gives "a posn".
std::optional<std::string> predicate_adjective(const VizRecording& recording, std::string_view name) {
    if (name.ends_with('?') && !recording.struct_fields.empty()) {
        const std::string_view strukt = name.substr(0, name.size() - 1);
        if (recording.struct_fields.contains(strukt)) return "a " + std::string(strukt);
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kAdjectives{{
        {"odd?", "odd"},
        {"even?", "even"},
        {"zero?", "zero"},
        {"negative?", "negative"},
        {"null?", "empty"},
        {"empty?", "empty"},
        {"cons?", "a non-empty list"},
        {"pair?", "a non-empty list"},
        {"list?", "a list"},
        {"image?", "an image"},
        {"false?", "false"},
        {"number?", "a number"},
        {"integer?", "an integer"},
        {"string?", "a string"},
        {"symbol?", "a symbol"},
        {"boolean?", "a boolean"},
    }};
    for (auto [n, adjective] : kAdjectives)
        if (n == name) return std::string(adjective);
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Printing back and joining
// ---------------------------------------------------------------------------

std::string sexp_text(const Sexp& sexp) {
    // A node to print at a depth, or (node null) a literal piece.
    struct Work {
        const Sexp* node;
        std::size_t depth;
        std::string_view literal;
    };
    std::string out;
    // The last piece pushed is the first one printed, so everything is pushed in reverse. For (+ n
    // 1) the closing parenthesis goes in first, then 1, a space, n, a space and +.
    std::vector<Work> stack{{&sexp, 0, {}}};
    while (!stack.empty()) {
        const Work w = stack.back();
        stack.pop_back();
        if (w.node == nullptr) {
            out += w.literal;
        } else if (w.depth >= kMaxWalkDepth) {
            out += "…";
        } else if (w.node->is_atom()) {
            out += w.node->text;
        } else {
            out += '(';
            stack.push_back({nullptr, 0, ")"});
            const auto& items = w.node->items;
            for (std::size_t i = items.size(); i-- > 0;) {
                stack.push_back({&items[i], w.depth + 1, {}});
                if (i > 0) stack.push_back({nullptr, 0, " "});
            }
        }
    }
    return out;
}

// Three lines read "a, b and c", two read "a and b", a single one comes back unchanged, and no
// lines give an empty line.
ExplainLine join_with_and(std::vector<ExplainLine> lines) {
    ExplainLine out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back(ExplainSegment::plain(i + 1 == lines.size() ? " and " : ", "));
        for (ExplainSegment& s : lines[i]) out.push_back(std::move(s));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Phrases
// ---------------------------------------------------------------------------

namespace {

// The spellings of true, false and the empty list are brought to one form first; the
// first-character test further down would otherwise keep #t or '() as written.
ExplainSegment atom_phrase(const std::string& text) {
    if (text == "#t" || text == "true" || text == "#true") return ExplainSegment::value("#true");
    if (text == "#f" || text == "false" || text == "#false") return ExplainSegment::value("#false");
    if (text == "'()" || text == "null" || text == "empty") return ExplainSegment::value("empty");
    if (!text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '"' || text[0] == '#' || text[0] == '\''))
        return ExplainSegment::value(text);
    if (lang_text::parses_as_float(text)) return ExplainSegment::value(text);
    return ExplainSegment::name(text);
}

// One piece of a phrase under construction: a finished segment, or (node
// set) the phrase of a sub-expression still to be built.
struct Part {
    // Points into the caller's tree, which must stay alive until the phrase is finished.
    const Sexp* node = nullptr;
    ExplainSegment segment;
};

Part text_part(std::string t) { return {nullptr, ExplainSegment::plain(std::move(t))}; }
Part sub_part(const Sexp& s) { return {&s, {}}; }

// Comparisons belong here because they too are written between their operands: (< a b) reads "a <
// b", not "a less than b".
bool is_arithmetic(std::string_view head) {
    static constexpr std::array<std::string_view, 9> kOps{"+", "-", "*", "/", "<", "=", ">", "<=", ">="};
    return std::find(kOps.begin(), kOps.end(), head) != kOps.end();
}

// The pieces of one list's phrase, in order, by the first rule that applies.
std::vector<Part> list_parts(const ExplainContext& c, const Sexp& list) {
    const auto& items = list.items;
    // A list that starts with another list gets an empty head, which matches no rule and so ends
    // as code.
    const std::string head = !items.empty() && items[0].is_atom() ? items[0].text : std::string();
    // Counts the arguments without the head; for an empty list size() - 1 would wrap around.
    const std::size_t n = items.empty() ? 0 : items.size() - 1;
    const VizRecording& recording = *c.recording;

    // (posn-x p) reads "p's x". The struct rules come ahead of the built-in words, so the
    // program's own struct operations are recognised first.
    if (auto acc = c.accessors.find(head); acc != c.accessors.end() && n == 1)
        return {sub_part(items[1]), text_part("'s " + acc->second.second)};
    if (head.size() >= 5 && head.starts_with("make-") && !recording.struct_fields.empty() &&
        recording.struct_fields.contains(std::string_view(head).substr(5)))
        return {text_part("a new " + head.substr(5))};
    if (n == 1)
        if (auto adjective = predicate_adjective(recording, head))
            return {sub_part(items[1]), text_part(" is " + *adjective)};
    // The operator is repeated between neighbours, so (+ a b c) reads "a + b + c". A single
    // argument is left to the rules below.
    if (is_arithmetic(head) && n >= 2) {
        std::vector<Part> parts{sub_part(items[1])};
        for (std::size_t i = 2; i < items.size(); ++i) {
            parts.push_back(text_part(" " + head + " "));
            parts.push_back(sub_part(items[i]));
        }
        return parts;
    }
    if (head == "-" && n == 1) return {text_part("minus "), sub_part(items[1])};
    if (n == 1) {
        if (head == "add1") return {sub_part(items[1]), text_part(" + 1")};
        if (head == "sub1") return {sub_part(items[1]), text_part(" - 1")};
        if (head == "car" || head == "first") return {text_part("the first item of "), sub_part(items[1])};
        if (head == "cdr" || head == "rest") return {text_part("the rest of "), sub_part(items[1])};
        if (head == "not") return {text_part("not ("), sub_part(items[1]), text_part(")")};
        if (head == "length") return {text_part("the length of "), sub_part(items[1])};
        if (head == "random") return {text_part("a random number below "), sub_part(items[1])};
    }
    if (head == "cons" && n == 2) return {sub_part(items[1]), text_part(" in front of "), sub_part(items[2])};
    // The symbols such as < have already returned above when they have two arguments, so this adds
    // words only for names like string<?.
    if (n == 2)
        if (auto words = comparison_phrase(head))
            return {sub_part(items[1]), text_part(" " + *words + " "), sub_part(items[2])};
    return {{nullptr, ExplainSegment::code(sexp_text(list))}};
}

}  // namespace

ExplainLine phrase_of(const ExplainContext& context, const Sexp& sexp) {
    struct Work {
        Part part;
        std::size_t depth = 0;
    };
    ExplainLine out;
    std::vector<Work> stack{{sub_part(sexp), 0}};
    while (!stack.empty()) {
        Work w = std::move(stack.back());
        stack.pop_back();
        if (w.part.node == nullptr) {
            // Finished segments are tested before the depth, so words already chosen are written
            // even at the limit and only sub-expressions are cut.
            out.push_back(std::move(w.part.segment));
        } else if (w.depth >= kMaxWalkDepth) {
            out.push_back(ExplainSegment::plain("…"));
        } else if (w.part.node->is_atom()) {
            out.push_back(atom_phrase(w.part.node->text));
        } else {
            std::vector<Part> parts = list_parts(context, *w.part.node);
            // Pushed last to first, so the first piece is written out in full before its right
            // neighbour: for (add1 n), n comes before " + 1".
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back({std::move(*it), w.depth + 1});
        }
    }
    return out;
}

}  // namespace vandrel
