// The hand-written recordings under tests/visualizer/fixtures/: each
// program ({name}.rkt) with the runner events of its visualize run
// ({name}.jsonl), fed through the protocol decoder and the event rules.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "editor_view/view.h"
#include "platform/files.h"
#include "racket/protocol_events.h"
#include "visualizer/state.h"

namespace vandrel::test {

inline std::filesystem::path viz_fixture_path(std::string_view file) {
    return std::filesystem::path(VANDREL_SOURCE_DIR) / "tests/visualizer/fixtures" / file;
}

// The state a document holds after the whole run; an empty state (and a
// test failure) when a file is missing or a line does not decode.
inline VisualizerState load_viz_fixture(std::string_view name) {
    const auto program = read_whole_file(viz_fixture_path(std::string(name) + ".rkt"));
    const auto events = read_whole_file(viz_fixture_path(std::string(name) + ".jsonl"));
    if (!program || !events) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    editor_view::Editor definitions = editor_view::Editor::make(*program, editor_view::widget_id("viz-fixture", 1));
    std::optional<VisualizerState> state;
    std::istringstream lines(*events);
    for (std::string line; std::getline(lines, line);) {
        auto event = RunEvent::deserialize(line);
        if (!event) {
            ADD_FAILURE() << name << ": " << event.error().to_string() << "\n" << line;
            continue;
        }
        EXPECT_TRUE(apply_viz_event(state, definitions, event->event)) << line;
    }
    if (!state) {
        ADD_FAILURE() << name << ": no viz-start";
        return {};
    }
    return std::move(*state);
}

}  // namespace vandrel::test
