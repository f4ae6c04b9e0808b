// What the Racket tools keep per document: the run and stepper sessions, the
// Interactions transcript's entries, the log, the reports, Check Syntax and
// the module browser. The editor's own decorations (marks, problems, test
// annotations) live in editor_view/view.h; the names here only say how the
// tools use them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "editor/images.h"
#include "editor_view/view.h"
#include "platform/channel.h"
#include "racket/protocol_events.h"
#include "racket/protocol_runner.h"
#include "racket/protocol_stepper.h"
#include "racket/server_records.h"
#include "racket/transport.h"
#include "racket_ui/srcloc.h"
#include "workbench/document.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// Editor decorations as the tools write them
// ---------------------------------------------------------------------------

using MarkKind = editor::MarkKind;
using Mark = editor::MarkedRange;
using TestAnnotation = editor::TestBadge;

inline Mark make_mark(std::uint64_t start, std::uint64_t end, MarkKind kind) {
    return Mark{editor::CharSpan::from_raw(start, end), kind};
}
// Removes every mark of `kind` from the editor.
void remove_marks(editor_view::Editor& editor, MarkKind kind);
// Removes the pause marks the program of the document `owner` made, in
// `documents`: another program's pause stays shown.
void remove_pause_marks(const std::vector<std::unique_ptr<Document>>& documents, std::uint64_t owner);

// ---------------------------------------------------------------------------
// Sessions
// ---------------------------------------------------------------------------

// One runner process serving one document. Dropping it kills the runner's
// process group (the Backend's destructor).
struct RunSession {
    Receiver<RunEvent> events;
    Backend backend;
    std::uint64_t next_eval_id = 1;
    bool stdin_broken = false;  // a write failed; never used for evaluations again
    bool started = false;       // the runner has said Started for this run

    explicit RunSession(SpawnedBackend<RunEvent> spawned)
        : events(std::move(spawned.receiver)), backend(std::move(spawned.backend)) {}
};

// Every event waiting on the session's channel, without blocking.
std::vector<RunEvent> drain_run_events(RunSession& session);

using StepEntry = std::variant<StepperEvent::Step, StepperEvent::StepError>;

struct StepperSession {
    std::optional<Backend> backend;  // none once finished or killed
    std::optional<Receiver<StepperEvent>> events;
    std::vector<StepEntry> steps;
    std::vector<std::shared_ptr<const editor::ImageMap>> images;  // parallel to steps
    std::optional<std::string> error;
    std::uint64_t index = 0;
    // The definitions text stepped, and its version: the steps' places are in it.
    std::string text;
    std::uint64_t version = 0;
    bool finished = false;
    bool paused = false;       // waits for "more" after a batch
    bool highlighted = false;  // the current step's source is marked in the editor
};

struct ModuleLayout;  // racket_ui/panels/modules.h

struct ModuleBrowserState {
    std::optional<ModuleGraph> graph;
    std::optional<std::string> error;
    bool include_libs = false;
    bool loading = false;
    // The panel's layering of `graph`, worked out once per graph; a new graph clears it.
    std::shared_ptr<const ModuleLayout> layout = nullptr;
};

// ---------------------------------------------------------------------------
// Transcript and log
// ---------------------------------------------------------------------------

// What the Interactions pane worked out of an Output entry (interactions.cpp).
struct OutputView;

// What the Interactions pane laid out of a value's text (interactions.cpp).
struct ValueTextView;

// One piece of a Rich entry.
struct ValuePart {
    struct Text {
        std::string text;
        mutable std::shared_ptr<ValueTextView> view = nullptr;  // the pane's, for the width and look it was made at
    };
    struct Image {
        std::string texture_key;  // in the GUI's texture cache, where the pane finds its picture; forgotten when the entry leaves
        float width = 0, height = 0;  // display size in points
        std::uint64_t pixels = 0;     // the PNG's own, counted against the document's cap
    };
    std::variant<Text, Image> part;
};

struct TranscriptEntry {
    struct Banner {
        std::string text;
    };
    struct Input {
        std::string text;
    };
    // Merged output keeps a start offset into its buffer, so cutting its
    // front to the byte limit does not move the whole text on every append.
    struct Output {
        std::string buffer;
        std::size_t start = 0;
        OutputStream stream = OutputStream::Out;
        std::uint64_t revision = 0;  // bumped by every append, so what is drawn of it is worked out once
        mutable std::shared_ptr<OutputView> view = nullptr;  // the pane's, for the revision it was made at
        // Line feeds in the bytes the limit cut from the front: those lines
        // are hidden as much as the ones above the last that are shown.
        std::uint64_t cut_lines = 0;
        std::string_view text() const { return std::string_view(buffer).substr(start); }
    };
    struct Rich {
        std::vector<ValuePart> parts;
    };
    struct Error {
        ErrorReport report;
        bool before_ready = false;
    };
    struct TestSummary {
        TestReport report;
    };
    struct Notice {
        std::string text;
    };
    std::variant<Banner, Input, Output, Rich, Error, TestSummary, Notice> entry;
    // Numbered when pushed; the pane keys what it remembers of an entry (an
    // open stack section) on it, so trimming older entries moves nothing.
    std::uint64_t id = 0;

    static TranscriptEntry output(std::string text, OutputStream stream) {
        return TranscriptEntry{Output{std::move(text), 0, stream}};
    }
    static TranscriptEntry notice(std::string text) { return TranscriptEntry{Notice{std::move(text)}}; }
    std::size_t tag() const { return entry.index(); }
};

// What the Log panel laid out of an entry (panels/log.cpp).
struct LogRowView;

struct LogEntry {
    std::string level;
    std::optional<std::string> topic;
    std::string message;
    mutable std::shared_ptr<LogRowView> view = nullptr;  // the panel's, for the width and look it was made at
};

inline constexpr std::size_t kOutputByteLimit = 400'000;
inline constexpr std::size_t kTranscriptLimit = 3'000;
inline constexpr std::size_t kTranscriptTrim = 500;
inline constexpr std::size_t kLogLimit = 5'000;

// ---------------------------------------------------------------------------
// One document's state
// ---------------------------------------------------------------------------

// What the Racket tools keep for one open document, held by `RacketTools`
// under the document's id and dropped with the document's tab.
struct RacketDocState {
    // Runs, their transcript and reports
    std::optional<RunSession> run_session;  // the runner of the current run; dropping it ends the runner
    std::optional<StepperSession> stepper;
    std::vector<TranscriptEntry> transcript;  // only through transcript_push
    bool transcript_dirty = false;            // changed since the Interactions pane scrolled to its end
    // Numbers the result images' textures: a key made of the time and the
    // transcript length could name two images alike and show the wrong one.
    std::uint64_t next_image_key = 0;
    std::vector<std::string> history;         // submitted inputs
    std::optional<std::uint64_t> history_cursor;  // the history entry the input shows
    std::optional<std::string> history_saved_input;  // the input before history browsing began
    std::vector<std::string> queued_evals;   // typed before the runner was ready
    // The first queued evaluations, whose echo went with the transcript a
    // fresh run cleared: they are echoed when sent, the others when typed.
    std::size_t queued_unshown = 0;
    std::vector<LogEntry> log;               // at most kLogLimit
    std::optional<PausedState> paused;
    std::optional<std::uint64_t> memory_mb;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> memory_limit_pause;  // (MB in use, limit)
    std::optional<TestReport> test_report;
    std::optional<ProfileReport> profile;
    bool running = false;         // a run or an evaluation is in progress
    bool awaiting_ready = false;  // the run's first ready has not come yet
    bool input_wanted = false;    // the program reads standard input
    double started_at = 0;        // frame clock when the user last ran the program or sent it an expression
    Instrument last_instrument = Instrument::None;
    // The version of the definitions text the current run read, and the
    // texts of the other tabs it read.
    std::uint64_t run_version = 0;
    RunTexts run_texts;
    // The current run's read or syntax error in these definitions: a verdict
    // on the whole text of `version`, which an edit anywhere may mend.
    struct RunTextError {
        std::string message;
        std::uint64_t version = 0;
    };
    std::optional<RunTextError> run_text_error;
    // Check Syntax
    std::optional<CheckSyntaxResult> check_syntax;
    bool check_pending = false;  // an automatic check is scheduled
    double check_due = 0;        // UI time it starts
    std::optional<std::uint64_t> check_in_flight;  // request id
    double check_sent_at = 0;                       // UI time the check in flight was sent
    double last_check_seconds = 0;                  // how long the last answered check took
    std::uint64_t checked_version = 0;
    std::uint64_t seen_version = 0;
    struct NameBluebox {
        std::string name;
        std::vector<std::string> lines;
    };
    std::optional<NameBluebox> name_bluebox;
    // Macro stepper and module browser
    std::optional<std::vector<MacroStep>> macro_steps;  // empty while the answer is awaited
    std::uint64_t macro_step_index = 0;
    bool macro_steps_waiting = false;
    std::optional<ModuleBrowserState> module_browser;
    std::uint64_t request_counter = 0;  // numbers macro-step and module-graph requests; the latest wins
    // The language the tools last served the document (its run, check and
    // completions); none before they first saw it.
    std::optional<LanguageChoice> served_language;
    // The name the Interactions pane's language chip showed when it last drew this document.
    std::string language_chip_drawn;

};

// Where the places of `doc`'s current run were recorded: its text and the
// other tabs' texts that run read.
inline PlaceOrigin run_origin(const Document& doc, const RacketDocState& state) {
    return PlaceOrigin{doc.doc_id, state.run_version, state.run_texts};
}

// The document's program runs under the debugger.
inline bool in_debug_run(const RacketDocState& state) {
    return state.run_session && state.last_instrument == Instrument::Debug;
}

}  // namespace vandrel
