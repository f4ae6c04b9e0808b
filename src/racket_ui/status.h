// The one-line state of the Racket tools that the status bar shows.
#pragma once

#include <string>

#include "settings/color.h"
#include "settings/theme.h"

namespace vandrel {

struct RacketSide;
struct DocumentSet;
struct RacketTools;

struct RacketStatus {
    std::string text;
    Color color;
};

// First match wins: not found; preparing the tools; paused in the debug
// document; paused at the memory limit; waiting for input; running; the
// version; nothing.
RacketStatus racket_status_text(const RacketSide& racket, const RacketTools& tools, const DocumentSet& docs,
                                const Theme& theme);

}  // namespace vandrel
