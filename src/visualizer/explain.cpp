/*
 * Turns one recorded step into a title, lines of explanation and a list of side work, all built
 * from typed segments. explain_step makes one ExplainContext and chooses a function by the step's
 * kind; the helpers for random picks, constructions and other work each pass over the step's evals
 * and take their own share. step_line_note reads a finished explanation back by the shape of its
 * title and lines, so a change to the wording or order of segments in the explain functions can
 * break it. step_work_highlights does not use the explanation: it derives its ranges and labels
 * from the evals and the source text.
 */
#include "visualizer/explain.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/rope.h"
#include "visualizer/continuation.h"
#include "visualizer/value_text.h"

namespace vandrel {

namespace {

using Seg = ExplainSegment;

// The comparison is made against the room left above a, so the test itself cannot overflow. Adding
// 5 to the maximum minus 2 gives the maximum.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The first datum of a text; its positions are relative to the text.
std::optional<Sexp> read_first(std::string_view text) {
    // Decoding first makes positions count characters rather than bytes: after a leading λ, two
    // bytes in UTF-8, the next position is 1.
    const std::u32string chars = decode_utf8_lossy(text);
    std::size_t pos = 0;
    return read_sexp(chars, pos);
}

std::optional<Sexp> read_at(const ExplainContext& c, std::uint64_t pos, std::uint64_t span) {
    return read_first(c.text_of(pos, span));
}

// A missing value gets a segment of its own, so callers may pass an optional without testing it.
Seg value_segment(const ExplainContext& c, const std::optional<VizRef>& value) {
    if (!value) return nothing_segment();
    return value_display_text(*c.recording, c.step->index, *value);
}

bool is_single(const ExplainLine& line, Seg::Kind kind) { return line.size() == 1 && line[0].kind == kind; }

void append(ExplainLine& to, const ExplainLine& from) { to.insert(to.end(), from.begin(), from.end()); }

// The struct name S of an atom "make-S" whose struct was recorded.
std::optional<std::string> constructed_struct(const VizRecording& r, const Sexp& e) {
    if (!e.is_list() || e.items.empty() || !e.items[0].is_atom()) return std::nullopt;
    const std::string& head = e.items[0].text;
    if (utf8_char_count(head) < 5 || !head.starts_with("make-")) return std::nullopt;
    const std::string name = head.substr(5);
    // The prefix alone is not enough. (make-posn 3 4) yields "posn" only if that struct is in
    // struct_fields; otherwise it is treated as a normal call.
    if (r.struct_fields.find(name) == r.struct_fields.end()) return std::nullopt;
    return name;
}

// Indices into step.frames of the frames not replaced by a tail call, in frame order. The callers
// take the last one as the running call and the one before it as the frame that gets its result.
std::vector<std::size_t> live_frames(const VizStep& step) {
    std::vector<std::size_t> live;
    for (std::size_t i = 0; i < step.frames.size(); ++i)
        if (!step.frames[i].replaced) live.push_back(i);
    return live;
}

// The frame the running call replaced by a tail call, if any.
std::optional<std::size_t> replaced_predecessor(const VizStep& step) {
    // Finds the innermost live frame and looks only at the frame directly before it. With main, f
    // (replaced) and g the result is index 1; if f is not replaced there is none.
    for (std::size_t i = step.frames.size(); i-- > 0;) {
        if (step.frames[i].replaced) continue;
        if (i > 0 && step.frames[i - 1].replaced) return i - 1;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string line_text(const ExplainLine& line) {
    std::string out;
    for (const Seg& s : line) out += segment_text(s);
    return out;
}

// Tells who made the call, what each parameter received and where it came from, and what happens
// once the call returns.
void explain_call(const ExplainContext& c, const VizStep& step, const std::string& name, StepExplanation& out) {
    const auto live = live_frames(step);
    const auto pred = replaced_predecessor(step);
    std::optional<std::size_t> caller;
    if (live.size() >= 2) caller = live[live.size() - 2];
    // The replaced frame made the tail call, so it goes before the live caller. With main, f
    // (replaced) and g the title says that f calls g, although main is the one that gets the
    // result.
    const std::optional<std::size_t> caller_side = pred ? pred : caller;
    const bool self = caller_side && step.frames[*caller_side].name == name;

    if (!caller_side)
        out.title = {Seg::plain("The program calls "), Seg::name(name)};
    else if (self)
        out.title = {Seg::name(name), Seg::plain(pred ? " calls itself again (a tail call)" : " calls itself")};
    else
        out.title = {Seg::name(step.frames[*caller_side].name), Seg::plain(" calls "), Seg::name(name)};

    out.lines = random_pick_lines(c);

    if (!live.empty()) {
        const VizFrame& running = step.frames[live.back()];
        std::optional<Sexp> site;
        if (running.pos) site = read_at(c, *running.pos, running.span);
        // Only the first nargs variables are treated as parameters, and the smaller count keeps
        // the index inside vars.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(running.nargs, running.vars.size()));
        for (std::size_t i = 0; i < n; ++i) {
            const auto& [param, value] = running.vars[i];
            ExplainLine line{Seg::name(param), Seg::plain(" is "), value_segment(c, value)};
            // Item 0 of the call is the operator, so argument i is item i + 1. If the call site
            // cannot be read or has too few items, the line ends after the value.
            if (site && site->is_list() && site->items.size() > i + 1) {
                const Sexp& arg = site->items[i + 1];
                ExplainLine ph = phrase_of(c, arg);
                // The origin is left out when its phrase is just a value or plain code, or when
                // the argument is the parameter's own name, which would read "x is 4, which is x".
                const bool adds_nothing = is_single(ph, Seg::Kind::Value) || is_single(ph, Seg::Kind::Code) ||
                                          (arg.is_atom() && arg.text == param);
                if (!adds_nothing) {
                    line.push_back(Seg::plain(self ? ", which was " : ", which is "));
                    append(line, ph);
                    if (self) line.push_back(Seg::plain(" in the previous call"));
                }
            }
            out.lines.push_back(std::move(line));
        }
    }

    // Without a replaced predecessor, the caller is the frame directly before the running one, or
    // the running one is frame 0. pending_continuation relies on this, as it takes the frame after
    // the waiting one as the call. After a tail call the old frame has nothing left to do, so the
    // other branches say that instead.
    if (!pred) {
        if (!caller) {
            if (auto pieces = pending_continuation(*c.recording, step, std::nullopt))
                out.lines.push_back({Seg::plain("When it returns, the top level goes on with "),
                                     Seg::code(continuation_text(*pieces))});
        } else if (auto pieces = pending_continuation(*c.recording, step, *caller)) {
            out.lines.push_back({Seg::plain("When it returns, "), Seg::name(step.frames[*caller].name),
                                 Seg::plain(" goes on with "), Seg::code(continuation_text(*pieces))});
        }
    } else if (self) {
        out.lines.push_back({Seg::plain(
            "A tail call: the new call takes the old one's place, since the old one would only pass its result on")});
    } else {
        out.lines.push_back({Seg::plain("A tail call: it takes over from "), Seg::name(step.frames[*pred].name),
                             Seg::plain(", which would only pass its result on")});
    }
    out.work = work_lines(c, std::nullopt);
}

void explain_return(const ExplainContext& c, const VizStep& step, const std::string& name,
                    std::optional<SourceRange> own, StepExplanation& out) {
    // The name has to stay the first segment, because step_line_note drops segment 0 and shows the
    // rest.
    out.title = {Seg::name(name), Seg::plain(" returns "), value_segment(c, step.value)};
    out.lines = random_pick_lines(c);
    // Only constructions that produced the returned value get a line. When no value was recorded
    // there is no filter, and all the step's constructions are listed.
    for (auto& line : constructor_lines(c, step.value)) out.lines.push_back(std::move(line));
    const auto live = live_frames(step);
    // The returning frame still counts as live here, so a single live frame means that the result
    // goes to the top level.
    if (live.size() < 2) {
        ExplainLine back{Seg::plain("Back to the top level")};
        if (auto pieces = pending_continuation(*c.recording, step, std::nullopt)) {
            back.push_back(Seg::plain(", to finish "));
            back.push_back(Seg::code(continuation_text(*pieces)));
        }
        out.lines.push_back(std::move(back));
    } else {
        const std::size_t caller = live[live.size() - 2];
        ExplainLine back{Seg::plain("Back to "), Seg::name(step.frames[caller].name),
                         Seg::plain(", which was waiting for this result")};
        // The continuation is taken around the call of the frame after the caller, even if that
        // frame was replaced. With main, f (replaced) and g, the result of g arrives where main
        // called f, so that call becomes the slot.
        if (auto pieces = pending_continuation(*c.recording, step, caller)) {
            back.push_back(Seg::plain(" to finish "));
            back.push_back(Seg::code(continuation_text(*pieces)));
        }
        out.lines.push_back(std::move(back));
    }
    out.work = work_lines(c, own);
}

void explain_question(const ExplainContext& c, const VizStep& step, std::optional<SourceRange> own,
                      StepExplanation& out) {
    std::optional<bool> answer;
    // Any primitive other than #true counts as no. Without a value, or with an object, the answer
    // stays empty, and both the yes or no and the So line are left out.
    if (step.value)
        if (const auto* p = prim_of(*step.value)) answer = p->v == "#true";
    std::optional<Sexp> expr;
    if (step.pos) expr = read_at(c, *step.pos, step.span);

    if (!expr) {
        out.title = {Seg::plain("A question")};
    } else {
        out.title = {Seg::plain("Is ")};
        const Sexp& e = *expr;
        const std::string head = e.is_list() && !e.items.empty() && e.items[0].is_atom() ? e.items[0].text : "";
        std::optional<std::string> word;
        std::optional<std::string> adjective;
        // The item count includes the operator. (< x 3) has three items and can be asked as a
        // comparison, whereas (< 1 x 10) has four and falls through to the "true?" form. The
        // adjective form takes exactly one operand.
        if (e.is_list() && e.items.size() == 3) word = comparison_phrase(head);
        if (e.is_list() && e.items.size() == 2) adjective = predicate_adjective(*c.recording, head);
        if (word) {
            append(out.title, phrase_of(c, e.items[1]));
            out.title.push_back(Seg::plain(" " + *word + " "));
            append(out.title, phrase_of(c, e.items[2]));
            out.title.push_back(Seg::plain("?"));
        } else if (adjective) {
            append(out.title, phrase_of(c, e.items[1]));
            out.title.push_back(Seg::plain(" " + *adjective + "?"));
        } else {
            append(out.title, phrase_of(c, e));
            out.title.push_back(Seg::plain(" true?"));
        }
        if (answer) {
            out.title.push_back(Seg::plain("  "));
            // step_line_note looks for this segment by its kind, so a title without it gives the
            // step no note.
            out.title.push_back(Seg::yes_no(*answer));
        }

        // The Here line: what the question's parts stand for at this step.
        std::vector<const Sexp*> parts;
        // A question that is a lone atom explains itself; for a list the operator is skipped and
        // each argument is a part.
        if (e.is_atom())
            parts.push_back(&e);
        else
            for (std::size_t i = 1; i < e.items.size(); ++i) parts.push_back(&e.items[i]);
        std::vector<ExplainLine> items;
        for (const Sexp* part : parts) {
            ExplainLine ph = phrase_of(c, *part);
            // A part already phrased as its value would only be repeated.
            if (is_single(ph, Seg::Kind::Value)) continue;
            std::optional<VizRef> value;
            // Part positions are relative to the question's text, so the question's own start is
            // added to match the recording. In (< x 3) at 40, x lies at 3 to 4 and is looked up as
            // position 43 with span 1.
            const SourceRange range{add_sat(*step.pos, part->start), part->end - std::min(part->end, part->start)};
            // A value recorded for this exact range is preferred, and a lookup by name is tried
            // only for atoms. Parts found by neither way are left out.
            if (auto it = c.evals_by_range.find(range); it != c.evals_by_range.end())
                value = it->second;
            else if (part->is_atom())
                if (auto n = c.names.find(part->text); n != c.names.end()) value = n->second;
            if (!value) continue;
            ph.push_back(Seg::plain(" is "));
            ph.push_back(value_segment(c, value));
            items.push_back(std::move(ph));
        }
        // This must remain the first line added, because step_line_note examines only lines[0] for
        // the word Here.
        if (!items.empty()) {
            ExplainLine here{Seg::plain("Here ")};
            append(here, join_with_and(std::move(items)));
            out.lines.push_back(std::move(here));
        }
    }

    // The So line: which way the enclosing if or cond goes.
    if (answer && step.pos) {
        const std::uint64_t pos = *step.pos;
        // Reads up to 12 characters before the question, fewer near the start: position 4 reads 0
        // to 4 and position 30 reads 18 to 30. Once trailing blanks are gone, "(if" means an if
        // and a bare bracket means a cond clause. Other endings such as "(and" give no line.
        std::u32string before = decode_utf8_lossy(c.text_of(pos >= 12 ? pos - 12 : 0, std::min<std::uint64_t>(12, pos)));
        while (!before.empty() && is_sexp_blank(before.back())) before.pop_back();
        std::string phrase;
        if (before.ends_with(U"(if"))
            phrase = *answer ? "so if takes its then-branch" : "so if takes its else-branch";
        else if (!before.empty() && (before.back() == U'(' || before.back() == U'['))
            phrase = *answer ? "so cond uses this clause's answer" : "so cond moves on to the next clause";
        if (!phrase.empty()) {
            phrase[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(phrase[0])));
            out.lines.push_back({Seg::plain(std::move(phrase))});
        }
    }
    out.work = work_lines(c, own);
}

// Splits at each comma and blank, so "a, b" gives a and b. The result has at least one entry even
// for an empty text, which lets explain_define use pieces[0] without a test.
std::vector<std::string> split_names(const std::string& names) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = names.find(", ", from);
        pieces.push_back(names.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 2;
    }
    return pieces;
}

void explain_define(const ExplainContext& c, const VizStep& step, const std::string& name, StepExplanation& out) {
    const auto pieces = split_names(name);
    const auto is_function = [&](const std::string& piece) {
        // A name counts as a function only if a global of that name holds a primitive of kind
        // "fn". One name that fails this sends the whole step to the form that lists values.
        return std::any_of(step.globals.begin(), step.globals.end(), [&](const auto& g) {
            const auto* p = prim_of(g.second);
            return g.first == piece && p && p->k == "fn";
        });
    };
    const bool all_functions = !step.globals.empty() && std::all_of(pieces.begin(), pieces.end(), is_function);
    if (all_functions) {
        out.title = {Seg::plain(pieces.size() == 1 ? "Defining the function " : "Defining the functions "),
                     Seg::name(pieces[0])};
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            // The last name is joined with "and" and earlier ones with commas, as in "a, b and c".
            out.title.push_back(Seg::plain(i + 1 == pieces.size() ? " and " : ", "));
            out.title.push_back(Seg::name(pieces[i]));
        }
        out.lines.push_back({Seg::plain("A function's body runs each time it's called")});
    } else {
        out.title = {Seg::plain("Defining "), Seg::name(name)};
        // The loop runs over the globals, so the lines follow their order and a defined name
        // without a global gets no line.
        for (const auto& [global, value] : step.globals)
            if (std::find(pieces.begin(), pieces.end(), global) != pieces.end())
                out.lines.push_back({Seg::name(global), Seg::plain(" is "), value_segment(c, value)});
        for (auto& line : constructor_lines(c, std::nullopt)) out.lines.push_back(std::move(line));
    }
    out.work = work_lines(c, std::nullopt);
}

void explain_end(const ExplainContext& c, const VizStep& step, StepExplanation& out) {
    // A step that does not record failure at all counts as finished.
    if (!step.failed.value_or(false)) {
        out.title = {Seg::plain("The program finished")};
        const auto& results = c.recording->results;
        // Searches backwards for the last listed result recorded at or before this step and stops
        // there. With results at steps 5 and 9 and the end at step 12, the one from step 9 is
        // shown.
        for (auto it = results.rbegin(); it != results.rend(); ++it)
            if (it->first <= step.index) {
                out.lines.push_back({Seg::plain("Its result is "), value_segment(c, it->second)});
                break;
            }
    } else {
        out.title = {Seg::plain("The program stopped with an error")};
        out.lines.push_back({Seg::plain("See the Interactions panel for the message")});
    }
    out.work = work_lines(c, std::nullopt);
}

}  // namespace

// A run of blanks is remembered and written as one space only when another character follows, so
// leading and trailing blanks vanish: "  (f\n   x) " becomes "(f x)". Blanks inside string
// literals are shortened in the same way.
std::string collapse_blanks(std::string_view text) {
    const std::u32string chars = decode_utf8_lossy(text);
    std::u32string out;
    bool blank = false;
    for (char32_t ch : chars) {
        if (is_sexp_blank(ch)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out.push_back(U' ');
        blank = false;
        out.push_back(ch);
    }
    return encode_utf8(out);
}

// Fills code with the step's source on one row and keeps its range as own, so that a return or a
// question does not list its own expression again as work.
StepExplanation explain_step(const VizRecording& recording, const VizStep& step, const TextOf& text_of) {
    const ExplainContext c = ExplainContext::make(recording, step, text_of);
    StepExplanation out;
    std::optional<SourceRange> own;
    if (step.pos) {
        own = SourceRange{*step.pos, step.span};
        out.code = collapse_blanks(text_of(*step.pos, step.span));
    }
    const std::string name = step.name.value_or("λ");
    if (step.kind == "call") {
        explain_call(c, step, name, out);
    } else if (step.kind == "return") {
        explain_return(c, step, name, own, out);
    } else if (step.kind == "question") {
        explain_question(c, step, own, out);
    } else if (step.kind == "define") {
        explain_define(c, step, name, out);
    } else if (step.kind == "result") {
        out.title = {Seg::plain("The program's result is "), value_segment(c, step.value)};
        out.lines.push_back({Seg::plain("It's what the Interactions panel shows")});
    } else if (step.kind == "set") {
        out.title = {Seg::name(name), Seg::plain(" changes")};
        out.lines.push_back({Seg::name(name), Seg::plain(" is now "), value_segment(c, step.value)});
        out.work = work_lines(c, std::nullopt);
    } else if (step.kind == "end") {
        explain_end(c, step, out);
    } else {
        // A kind not handled above is shown by its bare name, so the title is still filled in.
        out.title = {Seg::plain(step.kind)};
    }
    return out;
}

// One line for each evaluation that has a position, a value and readable source. The range in
// leave_out is skipped because the title already gives its result.
std::vector<ExplainLine> work_lines(const ExplainContext& c, std::optional<SourceRange> leave_out) {
    std::vector<ExplainLine> lines;
    for (const VizEval& e : c.step->evals) {
        if (!e.pos || !e.value) continue;
        if (leave_out && *leave_out == SourceRange{*e.pos, e.span}) continue;
        const auto expr = read_at(c, *e.pos, e.span);
        if (!expr) continue;
        // Constructions and random picks have lines of their own.
        if (constructed_struct(*c.recording, *expr)) continue;
        if (expr->is_list() && !expr->items.empty() && expr->items[0].is_atom() && expr->items[0].text == "random")
            continue;
        ExplainLine ph = phrase_of(c, *expr);
        // For example, (g x 2) evaluated with 4 and 2, if it has no phrase, is shown as (g 4 2)
        // and then its result. A lone atom keeps its code, since it received no arguments.
        if (is_single(ph, Seg::Kind::Code) && expr->is_list()) {
            // A call without a phrase is shown with the values it received.
            std::string shown = "(";
            if (!expr->items.empty() && expr->items[0].is_atom()) shown += expr->items[0].text;
            shown += " ";
            for (std::size_t i = 0; i < e.args.size(); ++i) {
                if (i > 0) shown += " ";
                shown += describe_value_kind(*c.recording, e.args[i], c.step->index);
            }
            shown += ")";
            ph = {Seg::code(std::move(shown))};
        }
        ph.push_back(Seg::plain(" is "));
        ph.push_back(value_segment(c, e.value));
        lines.push_back(std::move(ph));
    }
    return lines;
}

std::vector<ExplainLine> random_pick_lines(const ExplainContext& c) {
    std::vector<ExplainLine> lines;
    for (const VizEval& e : c.step->evals) {
        if (!e.pos) continue;
        const auto expr = read_at(c, *e.pos, e.span);
        if (!expr || !e.value || !expr->is_list() || expr->items.empty() || !expr->items[0].is_atom() ||
            expr->items[0].text != "random")
            continue;
        // Starts with a Work segment and not a Name, which keeps these lines out of the parameter
        // note that step_line_note builds for a call.
        lines.push_back({Seg::work(collapse_blanks(sexp_text(*expr))), Seg::plain(" picked "),
                         value_segment(c, e.value)});
    }
    return lines;
}

// A filter keeps only evaluations whose value equals it, and one without a value never matches. No
// filter means every recorded construction in the step.
std::vector<ExplainLine> constructor_lines(const ExplainContext& c, const std::optional<VizRef>& filter) {
    std::vector<ExplainLine> lines;
    for (const VizEval& e : c.step->evals) {
        if (!e.pos) continue;
        const auto expr = read_at(c, *e.pos, e.span);
        if (!expr) continue;
        const auto strukt = constructed_struct(*c.recording, *expr);
        if (!strukt) continue;
        if (filter && (!e.value || !(*e.value == *filter))) continue;
        // The lookup cannot miss, because constructed_struct returns only names that it found in
        // this same map.
        const auto& fields = c.recording->struct_fields.find(*strukt)->second;
        std::vector<ExplainLine> items;
        // Fields and arguments are paired up to the shorter list. For (make-posn 3 4) with fields
        // x and y the items are "x 3" and "y 4".
        for (std::size_t i = 0; i < std::min(fields.size(), e.args.size()); ++i)
            items.push_back({Seg::name(fields[i]), Seg::plain(" "), value_segment(c, e.args[i])});
        ExplainLine line{Seg::plain("It builds a new " + *strukt + " with ")};
        append(line, join_with_and(std::move(items)));
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<std::string> step_line_note(const VizStep& step, const StepExplanation& explanation) {
    if (step.kind == "call") {
        std::string note;
        for (const ExplainLine& line : explanation.lines) {
            // Recognises the parameter lines of explain_call by a Name followed by exactly " is ".
            // Only the value in segment 2 is used, so any "which is" tail is dropped; two
            // parameters give a note such as "n = 3, acc = 1".
            if (line.size() <= 2 || line[0].kind != Seg::Kind::Name || !(line[1] == Seg::plain(" is "))) continue;
            if (!note.empty()) note += ", ";
            note += line[0].text + " = " + segment_text(line[2]);
        }
        if (note.empty()) return std::nullopt;
        return note;
    }
    if (step.kind == "return") {
        if (explanation.title.empty()) return std::nullopt;
        std::string rest;
        // Skipping the name leaves " returns 24", which becomes "→ returns 24" after the leading
        // blank is cut.
        for (std::size_t i = 1; i < explanation.title.size(); ++i) rest += segment_text(explanation.title[i]);
        const std::size_t first = rest.find_first_not_of(" \t\n\r\f\v");
        return "→ " + (first == std::string::npos ? std::string() : rest.substr(first));
    }
    if (step.kind == "question") {
        auto answer = std::find_if(explanation.title.begin(), explanation.title.end(),
                                   [](const Seg& s) { return s.kind == Seg::Kind::Answer; });
        if (answer == explanation.title.end()) return std::nullopt;
        const std::string word = segment_text(*answer);
        if (!explanation.lines.empty()) {
            const std::string first = line_text(explanation.lines[0]);
            // The 5 characters of "Here " are cut off, so "Here x is 4" turns into "x is 4", two
            // blanks, the arrow and the answer. Without such a line the arrow and answer stand
            // alone.
            if (first.starts_with("Here ")) return first.substr(5) + "  → " + word;
        }
        return "→ " + word;
    }
    return std::nullopt;
}

std::vector<WorkHighlight> step_work_highlights(const VizRecording& recording, const VizStep& step,
                                                const TextOf& text_of) {
    using Range = std::pair<std::uint64_t, std::uint64_t>;  // [start, end)
    std::optional<Range> own;
    // A span of 0 is widened to 1 so that the range is not empty. Entries below are widened in the
    // same way, which keeps the comparison with own exact.
    if (step.pos) own = Range{*step.pos, add_sat(*step.pos, std::max<std::uint64_t>(step.span, 1))};
    std::vector<std::pair<Range, std::optional<VizRef>>> entries;
    for (const VizEval& e : step.evals) {
        if (!e.pos) continue;
        const Range range{*e.pos, add_sat(*e.pos, std::max<std::uint64_t>(e.span, 1))};
        if (own && range == *own) continue;
        // An expression evaluated more than once in the step keeps a single entry, with its latest
        // value, placed where that last evaluation occurs.
        std::erase_if(entries, [&](const auto& entry) { return entry.first == range; });
        entries.emplace_back(range, e.value);
    }
    std::vector<WorkHighlight> out;
    for (const auto& [range, value] : entries) {
        const auto [start, end] = range;
        WorkHighlight h{std::nullopt, start, end};
        const bool inside_own = own && own->first <= start && end <= own->second;
        // An entry never encloses itself, because a range with the same start must end later and
        // one with an earlier start must reach at least as far. If (+ (f 1) 2) and (f 1) are both
        // entries, only the outer one can have a label.
        const bool enclosed = std::any_of(entries.begin(), entries.end(), [&](const auto& other) {
            const auto [s, e] = other.first;
            return (s == start && e > end) || (s < start && e >= end);
        });
        if (!inside_own && !enclosed && value) {
            std::u32string text = decode_utf8_lossy(collapse_blanks(text_of(start, end - start)));
            // Counted in characters after decoding: a text of 40 is cut to 31 plus the ellipsis,
            // so the source part is at most 32 long.
            if (text.size() > 32) {
                text.resize(31);
                text += U'…';
            }
            h.label = encode_utf8(text) + " → " + describe_value_kind(recording, *value, step.index);
        }
        // Ranges without a label are returned too, so nested work and work inside the step's own
        // expression can still be highlighted.
        out.push_back(std::move(h));
    }
    return out;
}

}  // namespace vandrel
