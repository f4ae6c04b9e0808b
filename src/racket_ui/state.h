// What the Racket tools keep for the whole window: the language-server
// requests still waiting for their replies, the completions and blue boxes
// asked for, and the Documentation panel's state. What they keep per
// document is in racket_ui/doc_state.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "editor_view/view.h"
#include "racket/server_records.h"
#include "racket/transport.h"
#include "visualizer/state.h"
#include "workbench/document.h"
#include "racket_ui/doc_state.h"

namespace vandrel {

struct Workbench;

// The real start of the Racket side, called by every logic pass until Racket
// is started: it waits for the first frame to be on screen (false: the
// pass polls nothing more), then finds Racket, writes the backend programs
// and starts the server and a spare runner, and watches that runner.
bool start_racket_after_first_frame(Workbench& wb);

// What a language-server request id was for.
struct PendingRequest {
    struct CheckSyntax {
        std::uint64_t doc_id = 0;
        std::uint64_t version = 0;
        bool explicit_request = false;
        // The text's version and primary selection when the user asked for
        // the check (carried by a check that answers for it): its result
        // moves the selection only while both are still so.
        struct Asked {
            std::uint64_t version = 0;
            std::uint64_t anchor = 0;
            std::uint64_t head = 0;
        };
        std::optional<Asked> asked = {};
    };
    struct BlueboxAt {
        std::uint64_t doc_id = 0;
        std::uint64_t version = 0;
        std::uint64_t pos = 0;
    };
    // The cache key (language and name); the document and the name it asked
    // for, so the answer reaches its box when the caret is still in that call.
    struct BlueboxByName {
        std::string name;
        std::uint64_t doc_id = 0;
        std::string call = {};
    };
    // The query goes along so an answer to an older query is not applied.
    struct DocsSearch {
        std::string query;
    };
    struct Completions {
        std::string module_path;
    };
    // `request` is the document's request counter when it was sent; only the
    // latest answer is applied.
    struct MacroSteps {
        std::uint64_t doc_id = 0;
        std::uint64_t request = 0;
    };
    struct ModuleGraph {
        std::uint64_t doc_id = 0;
        std::uint64_t request = 0;
    };
    // Go to Definition into another module: the document opened (or only
    // made active) for it, and its text version and selection as the opening
    // left them; the answer moves the caret only while the user has not.
    struct JumpTarget {
        std::uint64_t doc_id = 0;
        std::uint64_t version = 0;
        std::uint64_t anchor = 0;
        std::uint64_t head = 0;
    };
    std::variant<CheckSyntax, BlueboxAt, BlueboxByName, DocsSearch, Completions, MacroSteps, ModuleGraph, JumpTarget> value;
    std::size_t tag() const { return value.index(); }
};

// ---------------------------------------------------------------------------
// Window-wide state
// ---------------------------------------------------------------------------

// The Documentation panel's own state.
struct DocsPanelState {
    std::string query;       // the search field
    std::string last_query;  // the query last sent
    std::vector<DocsHit> results;
    bool searching = false;        // an answer is awaited
    bool focus_requested = false;  // SearchDocs puts the keyboard into the field
};

// What the Racket tools keep for the whole window, owned by the application
// and handed to the tools' functions.
struct RacketTools {
    std::map<std::uint64_t, PendingRequest> pending_requests;  // server request id → what it was for
    std::set<std::string> completion_languages;                // module paths whose completions were asked for
    // Languages whose names were being asked when the server stopped: each is
    // asked again alone, and one that stops the server then is not asked again.
    std::set<std::string> completion_suspects;
    std::map<std::string, std::optional<std::vector<std::string>>> bluebox_by_name;
    std::map<std::string, editor_view::CompletionWords> completions_by_language;  // module path → the shared names
    DocsPanelState docs_panel;
    // What the Debugger panel drew when last drawn, a line each: "document
    // NAME", then "start" (the placeholder) or "status LABEL", "enabled
    // TIPS" (comma-separated), and the stop's stack rows as shown.
    std::vector<std::string> debugger_drawn;
    // The visualizer's states, which the runs' viz events fill; owned beside
    // this by the application.
    VisualizerStates* visualizers = nullptr;
    // Each open document's state by document id; a closed document's goes
    // with it (`forget_closed`), ending its runner and stepper.
    std::map<std::uint64_t, RacketDocState> docs;
    // How the Racket side starts and how a run gets its runner: the real ones
    // unless the program's start puts others (tests run without racket).
    std::function<bool(Workbench&)> start_racket = start_racket_after_first_frame;
    std::function<IoResult<SpawnedBackend<RunEvent>>(const BackendEnv&)> spawn_runner = ::vandrel::spawn_runner;

    // The document's state, made on first use.
    RacketDocState& state_of(std::uint64_t doc_id) { return docs[doc_id]; }
    RacketDocState& state_of(const Document& doc) { return state_of(doc.doc_id); }
    // For reading: the document's state, or an empty one while it has none.
    const RacketDocState& state_of(std::uint64_t doc_id) const;
    const RacketDocState& state_of(const Document& doc) const { return state_of(doc.doc_id); }
    // Drops the state of every document `open` no longer names.
    void forget_closed(const std::function<bool(std::uint64_t doc_id)>& open);
};

class Shell;

// The document's state in the tools of the program behind `shell`.
RacketDocState& doc_state(Shell& shell, const Document& doc);
const RacketDocState& doc_state(const Shell& shell, const Document& doc);

}  // namespace vandrel
