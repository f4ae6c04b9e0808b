// Options of a teaching language: the record stored inside settings.json and
// sent with stepper requests. It lives with the language levels, which give
// each level its defaults; the settings layer stores it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace vandrel {

// Notation of printed values.
enum class PrintingStyle : std::uint8_t { Constructor, Quasiquote, Write, TradWrite, Print };
// How exact non-integer numbers are printed.
enum class FractionStyle : std::uint8_t { MixedFraction, MixedFractionE, RepeatingDecimal, RepeatingDecimalE };
// Value notation of the DeinProgramm languages.
enum class WritingStyle : std::uint8_t { Explicit, Datum };

// The defaults are what a key missing from stored JSON takes; the levels'
// own defaults belong to the Racket tools.
struct TeachingSettings {
    bool case_sensitive = true;
    PrintingStyle printing_style = PrintingStyle::Constructor;
    FractionStyle fraction_style = FractionStyle::RepeatingDecimal;
    bool show_sharing = false;
    bool insert_newlines = true;
    std::string annotations = "none";
    bool tracing = false;
    std::vector<std::string> teachpacks;
    bool true_false_empty_as_ids = false;
    WritingStyle writing_style = WritingStyle::Explicit;

    // Object (unknown keys skipped, missing keys defaulted) or array of the
    // ten values; null, a duplicate key or a wrong type is an error.
    static json::Result<TeachingSettings> from_value(const json::Value& v);
    // The ten keys in their fixed order.
    void write_json(json::Writer& w) const;
    // The options object of a stepper request: seven keys sorted by name
    // (annotations, tracing and teachpacks travel elsewhere or not at all).
    json::Value to_json() const;

    friend bool operator==(const TeachingSettings&, const TeachingSettings&) = default;
};

}  // namespace vandrel

template <>
struct vandrel::json::EnumNames<vandrel::PrintingStyle> {
    static constexpr std::array<std::string_view, 5> names{"constructor", "quasiquote", "write", "trad-write", "print"};
};
template <>
struct vandrel::json::EnumNames<vandrel::FractionStyle> {
    static constexpr std::array<std::string_view, 4> names{"mixed-fraction", "mixed-fraction-e", "repeating-decimal",
                                                           "repeating-decimal-e"};
};
template <>
struct vandrel::json::EnumNames<vandrel::WritingStyle> {
    static constexpr std::array<std::string_view, 2> names{"explicit", "datum"};
};
