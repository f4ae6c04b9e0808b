// What the Interactions input's text is for: the waiting program's standard
// input, an evaluation now, one queued until the program is ready, or one
// after a fresh run.
#pragma once

#include <cstddef>
#include <string>

namespace vandrel {

struct Workbench;
struct RacketTools;
struct RacketDocState;
namespace gui {
class TextureCache;
}

void submit_interactions(Workbench& wb, RacketTools& tools, std::size_t index);

// The notice of an evaluation that needs the program run again first.
inline constexpr const char* kRunAgainNotice =
    "The program is not running: it runs again before the input is evaluated.";

// The transcript's echo of an evaluation's text: without trailing whitespace.
std::string interaction_echo(std::string text);

// The notice of a text queued for a run that ended before it was ready for it.
std::string dropped_input_notice(const std::string& text);

// Texts queued for a run belong to it: when it ends before it takes them,
// each is dropped with its notice, so that no later run evaluates it.
void drop_queued_evals(RacketDocState& state, gui::TextureCache* textures);

}  // namespace vandrel
