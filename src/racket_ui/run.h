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

struct Workbench;
struct RacketTools;
struct Document;

// What every run starts from: the runner's own defaults.
RunOptions default_run_options();

// Starts a run of the document's definitions text, taking the spare runner
// (and starting the next one); failures become toasts.
void run_program(Workbench& wb, RacketTools& tools, std::size_t index, Instrument instrument);

// Ends the document's program with every sign of it: the session goes (its
// process group is killed), and with it the pause, its highlight in any
// tab, the memory card and the running state. Nothing is said in the transcript.
void end_program(Workbench& wb, RacketTools& tools, Document& doc);

// Writes the run request; on failure the backend is dropped (its process ends).
IoResult<RunSession> send_run(SpawnedBackend<RunEvent> runner, const RunnerCommand::Run& run);

// A failed write marks the session's stdin broken.
void send_break(RunSession& session);
void send_memory_continue(RunSession& session, std::optional<std::uint64_t> limit_mb);
IoResult<void> send_debug_action(RunSession& session, DebugAction action);

}  // namespace vandrel
