// The replay model of a visualize run: the recorded steps, every version of
// every heap object, the call depth of each step, the results of top-level
// expressions, the program text with its forms, and the per-struct tables
// that tell which fields link one node to the next.
//
// [SECTION] Recording
// [SECTION] Queries
//
// Step numbers are positions in `steps`; text positions count characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "racket/protocol_viz.h"
#include "visualizer/sexp.h"

namespace vandrel {

using StepIndex = std::size_t;

// ---------------------------------------------------------------------------
// [SECTION] Recording
// ---------------------------------------------------------------------------

// One version of an object and the step it arrived with.
struct ObjectVersion {
    StepIndex step = 0;
    VizObject object;
};

using FieldIndexSets = std::map<std::string, std::set<std::size_t>, std::less<>>;

struct VizRecording {
    std::vector<VizStep> steps;  // a stored step's index is its position; its objects live in `history`
    std::vector<std::pair<StepIndex, VizRef>> results;  // "result" steps that carry a value
    std::vector<std::uint64_t> depths;                  // per step: frames not replaced by a tail call
    std::u32string source;                              // the text the positions refer to
    std::vector<Sexp> forms;                            // top-level forms of `source`
    std::map<std::uint64_t, std::vector<ObjectVersion>> history;  // by id; in arrival order, never empty
    FieldIndexSets same_struct_fields;  // fields that held a struct of the same name
    FieldIndexSets empty_fields;        // fields that held #false or the empty list
    FieldIndexSets value_fields;        // fields that held any other primitive
    std::map<std::string, std::vector<std::string>, std::less<>> struct_fields;  // of the first struct of a name

    // Stores the text as characters and reads its forms.
    void set_source(std::string_view text);
    void set_source(std::u32string text);

    // Appends one step: consecutive function definitions fold into one,
    // objects move into `history`, the struct tables, results and depths grow.
    void push_step(VizStep step);

    // -----------------------------------------------------------------------
    // [SECTION] Queries
    // -----------------------------------------------------------------------

    // The version of object `id` current at `step` (the latest one sent at or
    // before it); null when it was first sent later, or never.
    const VizObject* object_at(std::uint64_t id, StepIndex step) const;

    // The fields of a struct object that lead to the next node of its kind,
    // ascending; none when no field of its struct ever held the same struct.
    std::optional<std::vector<std::size_t>> struct_link_fields(const VizObject& object) const;

    // Targets of Step Over, Step Out and Step Back.
    StepIndex step_over_target(StepIndex s) const;
    StepIndex step_out_target(StepIndex s) const;
    StepIndex step_back_target(StepIndex s) const;
};

// A "define" step that binds only functions: its names, split on ", ", all
// name globals whose value is a primitive of kind "fn".
bool defines_functions_only(const VizStep& step);

// The text between pos and pos + span of the recorded program, both ends
// clamped to its length. Positions refer to the text recorded at the start
// of the run, so narration quotes it rather than the live (edited) buffer.
using TextOf = std::function<std::string(std::uint64_t pos, std::uint64_t span)>;
TextOf recording_text_of(const VizRecording& recording);

// The primitive of a value reference, or null for an object reference.
inline const VizRef::Prim* prim_of(const VizRef& ref) { return std::get_if<VizRef::Prim>(&ref.form); }
inline std::optional<std::uint64_t> object_id_of(const VizRef& ref) {
    if (const auto* o = std::get_if<VizRef::Object>(&ref.form)) return o->id;
    return std::nullopt;
}

}  // namespace vandrel
