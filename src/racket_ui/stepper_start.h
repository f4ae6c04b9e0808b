// Starting the two tools that work on demand per document: the algebraic
// stepper in its own process, and the module browser's graph from the
// language server.
#pragma once

#include <cstddef>
#include <optional>

#include "racket_ui/server_requests.h"

namespace vandrel {

struct Workbench;
struct RacketTools;

// Starts a stepper for document `index`, replacing its previous session
// (whose process ends); levels the stepper refuses get a notice.
void start_stepper_for_document(Workbench& wb, RacketTools& tools, std::size_t index);

// Asks the language server for the document's module graph; none when the
// document is untitled (a notice says so).
std::optional<SentRequest> start_module_browser(Workbench& wb, RacketTools& tools, std::size_t index, bool include_libs);

}  // namespace vandrel
