// Running a document's program in a fresh runner, and the small requests
// written to a running session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "racket/protocol_runner.h"
#include "racket/transport.h"
#include "racket_ui/state.h"

namespace vandrel {

class Shell;
struct RacketTools;

// What every run starts from: the runner's own defaults.
RunOptions default_run_options();

// Starts a run of the document's definitions text, taking the spare runner
// (and starting the next one); failures become toasts.
void run_program(Shell& app, std::size_t index, Instrument instrument);

// Runners at rest (program finished, nothing evaluating, queued, paused or
// reading input) kept beyond the active document's: each holds a Racket of
// its own, so ten documents run once would hold ten.
inline constexpr std::size_t kRestingRunnerLimit = 3;

// The notice of a runner ended at rest; the next evaluation runs the program again.
inline constexpr const char* kRunnerEndedNotice = "The program was ended to free memory. Run to start it again.";

// Ends the runners at rest beyond `keep`, least recently busy first; the
// active document's is kept while it can be. Each ended one leaves its
// notice in its Interactions.
void end_resting_runners(Shell& app, std::size_t keep = kRestingRunnerLimit);

// Writes the run request; on failure the backend is dropped (its process ends).
IoResult<RunSession> send_run(SpawnedBackend<RunEvent> runner, const RunnerCommand::Run& run);

// A failed write marks the session's stdin broken.
void send_break(RunSession& session);
void send_memory_continue(RunSession& session, std::optional<std::uint64_t> limit_mb);
IoResult<void> send_debug_action(RunSession& session, DebugAction action);

}  // namespace vandrel
