// The texts of values at a step: the Racket-like printed form and its cut,
// the short description used in tight places, the explanation segment, the
// label of a struct-tree node, the ellipsis cut, and the colouring of the
// hover popups' printed form.
//
// Lengths and limits count characters; a cut text ends in "…".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/theme.h"
#include "visualizer/phrases.h"
#include "visualizer/recording.h"

namespace vandrel {

// Appends the printed form of `value` at `step` to `out`. Objects nested 4
// deep print as "…"; lists, vectors and structs stop with " …" once `out`
// holds more than `limit` characters.
void write_value_racket(const VizRecording& recording, const VizRef& value, StepIndex step, std::size_t depth,
                        std::u32string& out, std::size_t limit);

// The printed form, cut to `max` characters and "…" when it came out more
// than 12 characters longer.
std::string value_racket_text(const VizRecording& recording, const VizRef& value, StepIndex step, std::size_t max);

// A short description: a primitive's text, "a vector of 3", "node 67", a
// short list's printed form, …
std::string describe_value_kind(const VizRecording& recording, const VizRef& value, StepIndex step);

// The value as an explanation segment: an Object for a heap object (tied to
// it by id), a Value for a primitive.
ExplainSegment value_display_text(const VizRecording& recording, StepIndex step, const VizRef& value);

// The text inside a struct-tree node: its fields that are not links.
std::string struct_node_label(const VizObject& object, const std::optional<std::vector<std::size_t>>& link_fields);

// The text itself when it has at most `max` characters, else its first
// `max` − 1 characters and "…" (the empty text for `max` 0).
std::string ellipsize(std::string_view text, std::size_t max);

// One coloured run of a hover popup's text, in characters.
struct ColoredRange {
    std::size_t start = 0;
    std::size_t end = 0;
    Color color;
    friend bool operator==(const ColoredRange&, const ColoredRange&) = default;
};

// The printed form coloured token by token: brackets and blanks muted, the
// head of a form in the function colour, numbers in the number colour, the
// rest in the text colour.
std::vector<ColoredRange> value_text_colors(std::u32string_view text, const Theme& theme);

}  // namespace vandrel
