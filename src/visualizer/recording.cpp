/*
 * Builds up a recording step by step and answers questions about any moment in it. push_step moves
 * the objects out of each arriving step into a history of versions per id, notes which struct
 * fields hold links, and keeps one depth per step. object_at and struct_link_fields read those
 * tables, while the step over, out and back targets scan the depths. Steps must therefore be added
 * through push_step, in order, or steps, depths and history stop agreeing on their indices.
 */
#include "visualizer/recording.h"

#include <algorithm>

#include "platform/rope.h"

namespace vandrel {

namespace {

bool is_false_or_empty(const VizRef::Prim& p) { return (p.k == "bool" && p.v == "#false") || p.k == "empty"; }

// The number of frames still waiting for an answer.
std::uint64_t depth_of(const VizStep& step) {
    // A replaced frame no longer waits for an answer: three frames with one replaced give depth 2.
    return static_cast<std::uint64_t>(
        std::count_if(step.frames.begin(), step.frames.end(), [](const VizFrame& f) { return !f.replaced; }));
}

}  // namespace

// The name may be a list that push_step joined, such as "f, g"; each piece must be a global of
// this step bound to a function. One piece with another value, or missing from the globals, makes
// the answer false.
bool defines_functions_only(const VizStep& step) {
    if (step.kind != "define" || !step.name || step.globals.empty()) return false;
    std::string_view rest = *step.name;
    for (;;) {
        const std::size_t comma = rest.find(", ");
        const std::string_view piece = rest.substr(0, comma);
        const bool is_function = std::any_of(step.globals.begin(), step.globals.end(), [&](const auto& g) {
            const VizRef::Prim* p = prim_of(g.second);
            return g.first == piece && p != nullptr && p->k == "fn";
        });
        if (!is_function) return false;
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 2);
    }
}

void VizRecording::set_source(std::string_view text) { set_source(decode_utf8_lossy(text)); }

void VizRecording::set_source(std::u32string text) {
    // The forms are parsed from the stored text, so both are replaced together.
    source = std::move(text);
    forms = parse_sexps(source);
}

void VizRecording::push_step(VizStep step) {
    // Neighbouring steps that define only functions become one: "f" followed by "g" is kept as a
    // single step "f, g". Evals and output are joined with the earlier ones first; everything
    // else, such as the globals, comes from the newer step.
    if (defines_functions_only(step) && !steps.empty() && defines_functions_only(steps.back())) {
        VizStep earlier = std::move(steps.back());
        steps.pop_back();
        step.name = *earlier.name + ", " + *step.name;
        earlier.evals.insert(earlier.evals.end(), std::make_move_iterator(step.evals.begin()),
                             std::make_move_iterator(step.evals.end()));
        step.evals = std::move(earlier.evals);
        step.output = earlier.output + step.output;
    }
    // Taken after the merge, so a merged step reuses the index of the one it replaces and the
    // objects recorded under that index still fit.
    const StepIndex n = steps.size();
    step.index = n;

    std::vector<VizObject> objects = std::move(step.objects);
    step.objects.clear();
    for (VizObject& arrived : objects) {
        auto& versions = history[arrived.id];
        // Appending keeps versions in ascending step order, which the binary search in object_at
        // needs.
        versions.push_back({n, std::move(arrived)});
        const VizObject& object = versions.back().object;
        if (object.k != "struct" || !object.name) continue;
        const std::string& name = *object.name;
        // The field names are taken from the first object seen of each struct name.
        if (!struct_fields.contains(name)) {
            std::vector<std::string> names;
            for (const auto& field : object.fields) names.push_back(field.first);
            struct_fields.emplace(name, std::move(names));
        }
        for (std::size_t i = 0; i < object.fields.size(); ++i) {
            const VizRef& value = object.fields[i].second;
            if (const VizRef::Prim* p = prim_of(value)) {
                (is_false_or_empty(*p) ? empty_fields : value_fields)[name].insert(i);
                continue;
            }
            // Objects earlier in this step's list are already in the history.
            const VizObject* target = object_at(*object_id_of(value), n);
            if (target != nullptr && target->k == "struct" && target->name == name) same_struct_fields[name].insert(i);
        }
    }

    if (step.kind == "result" && step.value) results.emplace_back(n, *step.value);
    // After a merge the depths still hold the entry of the removed step; cutting back to n drops
    // it, or every later depth would be off by one.
    depths.resize(std::min<std::size_t>(depths.size(), n));
    depths.push_back(depth_of(step));
    steps.push_back(std::move(step));
}

// Finds the newest version not later than the step: with versions from steps 2 and 5, step 4 gives
// the one from 2 and step 1 gives null. Of several from the same step, the last added wins.
const VizObject* VizRecording::object_at(std::uint64_t id, StepIndex step) const {
    auto it = history.find(id);
    if (it == history.end()) return nullptr;
    const auto& versions = it->second;
    auto after = std::upper_bound(versions.begin(), versions.end(), step,
                                  [](StepIndex s, const ObjectVersion& v) { return s < v.step; });
    if (after == versions.begin()) return nullptr;
    return &std::prev(after)->object;
}

// A struct has link fields only once some field was seen holding a struct of the same name. Fields
// that held nothing but #false or empty then count too: if field 0 held 5, field 1 #false and
// field 2 a node, the links are 1 and 2. Should field 1 later hold 7, it drops out.
std::optional<std::vector<std::size_t>> VizRecording::struct_link_fields(const VizObject& object) const {
    if (object.k != "struct" || !object.name) return std::nullopt;
    auto same = same_struct_fields.find(*object.name);
    if (same == same_struct_fields.end() || same->second.empty()) return std::nullopt;
    std::set<std::size_t> links = same->second;
    if (auto empty = empty_fields.find(*object.name); empty != empty_fields.end()) {
        auto values = value_fields.find(*object.name);
        for (std::size_t i : empty->second)
            if (values == value_fields.end() || !values->second.contains(i)) links.insert(i);
    }
    return std::vector<std::size_t>(links.begin(), links.end());
}

namespace {

// The first step after s that leaves depth d, or returns at it.
std::optional<StepIndex> leaving_step(const VizRecording& r, StepIndex s, std::uint64_t d) {
    // From depth 2 at step 3, followed by depths 3, 3 and a "return" at 2, the answer is step 6.
    // Other kinds of step at depth 2 are passed over.
    for (StepIndex i = s + 1; i < r.steps.size() && i < r.depths.size(); ++i)
        if (r.depths[i] < d || (r.depths[i] == d && r.steps[i].kind == "return")) return i;
    return std::nullopt;
}

StepIndex last_step(const VizRecording& r) { return r.steps.empty() ? 0 : r.steps.size() - 1; }

}  // namespace

StepIndex VizRecording::step_over_target(StepIndex s) const {
    const StepIndex last = last_step(*this);
    if (s >= steps.size()) return last;
    // Only a call has something to step over; any other step just moves on by one.
    if (steps[s].kind != "call") return std::min(s + 1, last);
    return leaving_step(*this, s, depths[s]).value_or(last);
}

StepIndex VizRecording::step_out_target(StepIndex s) const {
    const StepIndex last = last_step(*this);
    // At depth 0 there is no call to leave, so the target is the end.
    if (s >= depths.size() || depths[s] == 0) return last;
    return leaving_step(*this, s, depths[s]).value_or(last);
}

StepIndex VizRecording::step_back_target(StepIndex s) const {
    // The scan starts just before s and skips deeper steps, so a finished inner call is crossed in
    // one go: with depths 1, 2, 2, 1, going back from step 3 lands on step 0.
    const std::uint64_t d = s < depths.size() ? depths[s] : 0;
    // Positions past the end scan from the last step.
    for (StepIndex i = std::min(s, depths.size()); i-- > 0;)
        if (depths[i] <= d) return i;
    return 0;
}

// The returned function holds a reference, so the recording must outlive it. Positions and spans
// count characters, not UTF-8 bytes.
TextOf recording_text_of(const VizRecording& recording) {
    return [&recording](std::uint64_t pos, std::uint64_t span) {
        const std::uint64_t len = recording.source.size();
        const std::uint64_t start = std::min(pos, len);
        // Comparing with the remaining length avoids overflow in start + span: length 10, position
        // 8 and span 5 give 8 to 10.
        const std::uint64_t end = span > len - start ? len : start + span;
        return encode_utf8(std::u32string_view(recording.source).substr(start, end - start));
    };
}

}  // namespace vandrel
