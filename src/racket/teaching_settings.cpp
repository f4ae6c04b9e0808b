#include "racket/teaching_settings.h"

#include <algorithm>
#include <utility>

namespace vandrel {

json::Result<TeachingSettings> TeachingSettings::deserialize(const json::Value& v) {
    static constexpr std::string_view kFields[] = {
        "case_sensitive", "printing_style", "fraction_style", "show_sharing",         "insert_newlines",
        "annotations",    "tracing",        "teachpacks",     "true_false_empty_as_ids", "writing_style"};
    json::RecordReader r(v, "struct TeachingSettings", kFields);
    TeachingSettings t;
    r.field("case_sensitive", t.case_sensitive)
        .field("printing_style", t.printing_style)
        .field("fraction_style", t.fraction_style)
        .field("show_sharing", t.show_sharing)
        .field("insert_newlines", t.insert_newlines)
        .field("annotations", t.annotations)
        .field("tracing", t.tracing)
        .field("teachpacks", t.teachpacks)
        .field("true_false_empty_as_ids", t.true_false_empty_as_ids)
        .field("writing_style", t.writing_style);
    return r.finish(std::move(t));
}

void TeachingSettings::serialize(json::Writer& w) const {
    w.begin_object();
    w.field("case_sensitive", case_sensitive)
        .field("printing_style", printing_style)
        .field("fraction_style", fraction_style)
        .field("show_sharing", show_sharing)
        .field("insert_newlines", insert_newlines)
        .field("annotations", annotations)
        .field("tracing", tracing)
        .field("teachpacks", teachpacks)
        .field("true_false_empty_as_ids", true_false_empty_as_ids)
        .field("writing_style", writing_style);
    w.end_object();
}

json::Value TeachingSettings::to_json() const {
    auto name_of = [](auto e) {
        const auto& names = json::EnumNames<decltype(e)>::names;
        auto i = static_cast<std::size_t>(e);
        return i < names.size() ? json::Value::of_string(std::string(names[i])) : json::Value::of_null();
    };
    std::vector<json::Member> members{
        {"case_sensitive", {}, json::Value::of_bool(case_sensitive)},
        {"printing_style", {}, name_of(printing_style)},
        {"fraction_style", {}, name_of(fraction_style)},
        {"show_sharing", {}, json::Value::of_bool(show_sharing)},
        {"insert_newlines", {}, json::Value::of_bool(insert_newlines)},
        {"true_false_empty_as_ids", {}, json::Value::of_bool(true_false_empty_as_ids)},
        {"writing_style", {}, name_of(writing_style)},
    };
    // The stepper's object is a map keyed by name, so it is written sorted.
    std::sort(members.begin(), members.end(), [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
    return json::Value::of_object(std::move(members));
}

}  // namespace vandrel
