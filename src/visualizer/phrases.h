// The vocabulary of the step narration: the styled segment every
// explanation line is made of, the context phrases are built in, and the
// phrases of the program's primitive operations ("the first item of lst",
// "n - 1", "p's x"), with the word tables behind questions.
//
// The tree walks here stop at nesting depth 10,000 and write "…" there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "visualizer/recording.h"
#include "visualizer/sexp.h"

namespace vandrel {

struct ExplainSegment {
    enum class Kind : std::uint8_t {
        Text,    // plain words of the narration
        Name,    // a function, variable or field name the user wrote
        Code,    // program text, a continuation with its slot, a call with its values
        Work,    // the program text of an evaluated primitive call
        Value,   // a literal or the printed text of a primitive value
        Object,  // a heap object: its short description and its id
        Answer,  // the Yes/No answer of a question
    };
    Kind kind = Kind::Text;
    std::string text;             // every kind but Answer
    std::uint64_t object_id = 0;  // Object
    bool answer = false;          // Answer

    static ExplainSegment plain(std::string t) { return {Kind::Text, std::move(t)}; }
    static ExplainSegment name(std::string t) { return {Kind::Name, std::move(t)}; }
    static ExplainSegment code(std::string t) { return {Kind::Code, std::move(t)}; }
    static ExplainSegment work(std::string t) { return {Kind::Work, std::move(t)}; }
    static ExplainSegment value(std::string t) { return {Kind::Value, std::move(t)}; }
    static ExplainSegment object(std::string t, std::uint64_t id) { return {Kind::Object, std::move(t), id}; }
    static ExplainSegment yes_no(bool yes) { return {Kind::Answer, {}, 0, yes}; }

    friend bool operator==(const ExplainSegment&, const ExplainSegment&) = default;
};

using ExplainLine = std::vector<ExplainSegment>;

// The payload text; "Yes" or "No" for an answer.
std::string segment_text(const ExplainSegment& segment);
// The Text "nothing", for a step without a value.
ExplainSegment nothing_segment();

// What every phrase builder of one explained step works in.
struct ExplainContext {
    const VizRecording* recording = nullptr;
    const VizStep* step = nullptr;
    TextOf text_of;  // the program text between two character positions, clamped
    std::map<std::pair<std::uint64_t, std::uint64_t>, VizRef> evals_by_range;  // (pos, span) → latest value
    std::map<std::string, VizRef, std::less<>> names;  // globals, overridden by the running frame's vars
    std::map<std::string, std::pair<std::string, std::string>, std::less<>> accessors;  // "s-f" → (s, f)

    // The maps filled from the step and the recording's struct tables.
    static ExplainContext make(const VizRecording& recording, const VizStep& step, TextOf text_of);
};

// The English phrase of a piece of program; never empty.
ExplainLine phrase_of(const ExplainContext& context, const Sexp& sexp);

// "less than", "alphabetically before", …; none for other names.
std::optional<std::string> comparison_phrase(std::string_view name);
// "empty", "a non-empty list", "a posn" (for a recorded struct), …
std::optional<std::string> predicate_adjective(const VizRecording& recording, std::string_view name);

// The node printed back as code; lists always with parentheses.
std::string sexp_text(const Sexp& sexp);

// The lines with ", " between them and " and " before the last.
ExplainLine join_with_and(std::vector<ExplainLine> lines);

}  // namespace vandrel
