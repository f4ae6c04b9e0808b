// The Racket side's share of every frame: start-up, the language server's
// answers, each document's runner and stepper events and the automatic
// Check Syntax. Nothing here waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "racket/protocol_stepper.h"
#include "racket/server.h"
#include "racket/server_records.h"
#include "racket_ui/state.h"

namespace vandrel {

struct RacketTools;
struct Workbench;
struct Document;

namespace gui {
class Context;
}

// Seconds without an edit before the automatic check starts.
inline constexpr double kCheckDelay = 0.45;
inline constexpr double kCheckRepaintDelay = 0.46;

void poll_backends(Workbench& wb, RacketTools& tools, gui::Context& ctx);

// Both editors of a document share its language's names, once they are in.
void take_completion_words(const RacketTools& tools, Document& doc, const std::string& language);

// Files every waiting server message and applies the replies of this frame.
void apply_server_replies(Workbench& wb, RacketTools& tools);

// One reply by what its request was for; a reply of another kind is dropped.
void apply_server_reply(Workbench& wb, RacketTools& tools, const PendingRequest& pending, ServerResult result, double now);

// Applies one check-syntax result to the document, as the request
// `pending` asked for it. `now` is the UI time for the 6 s toasts.
void apply_check_syntax(Workbench& wb, RacketTools& tools, Document& doc, const PendingRequest::CheckSyntax& pending,
                        CheckSyntaxResult result, double now);

// The message without a leading "source:line:column: ".
std::string_view strip_location_prefix(std::string_view message);

// A check's error as Racket tells it: "FILE:LINE:COL: message" at its first
// place with a line (the document's own name for a place without a file),
// else "FILE: message" for a place with only a file, else the message.
std::string check_error_text(const Document& doc, const SyntaxError& error);

// What a command that works from the check says when the document's last
// check failed ("Check Syntax failed: ..."); none when it has data to use.
std::optional<std::string> failed_check_notice(const Document& doc, const CheckSyntaxResult& check);

// One stepper event applied to the session.
void apply_stepper_event(StepperSession& session, StepperEvent event);

// Marks the current step's source in the editor and scrolls it into view
// when it lies outside the visible rows.
void highlight_step(Document& doc, StepperSession& session);

}  // namespace vandrel
