/*
 * Converts the teaching-language options between the in-memory record and JSON in two separate
 * ways. Reading and writing the stored record share one field table, while the stepper's options
 * object is built by hand from a subset, so a new option has to be considered in both places.
 */
#include "racket/teaching_settings.h"

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {
using json::field;
using T = TeachingSettings;
// Both from_value and write_json take their fields from this table, so a member left out here is
// neither read nor written.
constexpr auto kFields = json::fields(
    field("case_sensitive", &T::case_sensitive), field("printing_style", &T::printing_style),
    field("fraction_style", &T::fraction_style), field("show_sharing", &T::show_sharing),
    field("insert_newlines", &T::insert_newlines), field("annotations", &T::annotations), field("tracing", &T::tracing),
    field("teachpacks", &T::teachpacks), field("true_false_empty_as_ids", &T::true_false_empty_as_ids),
    field("writing_style", &T::writing_style));
}  // namespace

json::Result<TeachingSettings> TeachingSettings::from_value(const json::Value& v) {
    return json::read_record<TeachingSettings>(v, "struct TeachingSettings", kFields);
}

void TeachingSettings::write_json(json::Writer& w) const { json::write_record(w, *this, kFields); }

json::Value TeachingSettings::to_json() const {
    auto name_of = [](auto e) {
        const auto& names = json::EnumNames<decltype(e)>::names;
        // The enumerator's number indexes the names array, so both must keep the same order:
        // FractionStyle::RepeatingDecimal is 2 and yields "repeating-decimal".
        auto i = static_cast<std::size_t>(e);
        // A number past the table becomes null instead of reading out of bounds.
        return i < names.size() ? json::Value::of_string(std::string(names[i])) : json::Value::of_null();
    };
    // Listing order is free here, since the sort below moves fraction_style ahead of
    // printing_style.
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
