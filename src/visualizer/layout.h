// One recorded step laid out for the visualizer canvas: a column of cards
// (the top level, then each live call frame, outermost first) and, right of
// it, the heap objects those cards reach. Geometry only, in canvas units;
// nothing is painted here.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "visualizer/continuation.h"
#include "visualizer/placement.h"
#include "visualizer/recording.h"

namespace vandrel {

enum class QuestionAnswer : std::uint8_t { Unanswered, Yes, No };

struct FrameCard {
    std::string name;                                  // "Top level" for the top-level card
    std::vector<std::string> arg_texts;                // short texts of the arguments
    std::vector<VizRef> arg_values;
    std::vector<std::pair<std::string, VizRef>> vars;  // the card's rows
    std::optional<std::vector<ContinuationPiece>> continuation;
    std::optional<std::string> question;  // active card only
    QuestionAnswer answer = QuestionAnswer::Unanswered;
    std::optional<VizRef> returns;     // "return" steps: the active frame's value
    std::optional<VizRef> slot_value;  // "return" steps: the card right above the active one
    std::uint64_t key = 0;             // 0 top level, else the frame's index + 1
    VizRect rect;
    bool active = false;
    bool top_level = false;
    bool tail_call = false;
};

struct SnapshotLayout {
    std::vector<FrameCard> cards;
    std::vector<std::uint64_t> order;
    std::map<std::uint64_t, ObjectBox> boxes;
    std::optional<std::set<std::uint64_t>> focus;  // absent when no frame is live
};

// Where the heap objects start when the widest card is `column_width` wide.
float object_area_x(float column_width);

// A step number past the recording gives the empty layout.
SnapshotLayout layout_snapshot(const VizRecording& recording, StepIndex step, float char_width);

// Sizes the card, places it at the running y, advances y and appends it.
void measure_frame_card(const VizRecording& recording, StepIndex step, float char_width, FrameCard card, float& y,
                        std::vector<FrameCard>& cards);

std::vector<VizRef> clone_arg_values(const std::vector<std::pair<std::string, VizRef>>& vars, std::size_t count);

// The answer a question's value gives.
QuestionAnswer answer_of(const std::optional<VizRef>& value);

}  // namespace vandrel
