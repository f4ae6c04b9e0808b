#include "racket_ui/editor_requests.h"

#include <utility>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/document.h"

namespace vandrel {

namespace {

// Save, Close and a command named by its variant name; an unknown name
// runs nothing.
void run_vim_effect(App& app, std::uint64_t doc_id, const editor::VimEffect& effect) {
    using Kind = editor::VimEffect::Kind;
    switch (effect.kind) {
        case Kind::Save: execute_command(app, Command::Save); break;
        case Kind::Close: app.close_document(doc_id, effect.force); break;
        case Kind::RunCommand:
            if (const CommandSpec* spec = find_command_by_name(effect.command);
                spec && command_name(spec->command) == effect.command)
                execute_command(app, spec->command);
            break;
        default: break;
    }
}

}  // namespace

void handle_editor_requests(App& app, Document& doc) {
    // Taken first: a request may close the document or open another.
    std::vector<editor::EditorRequest> requests = std::exchange(doc.definitions.requests, {});
    const std::uint64_t doc_id = doc.doc_id;
    for (const editor::EditorRequest& r : requests) {
        if (const auto* b = std::get_if<editor::EditorRequest::ToggleBreakpoint>(&r.value)) {
            // The document may be gone after an earlier Close in this list.
            if (Document* d = app.docs.find(doc_id))
                if (!d->definitions.breakpoints.erase(b->line)) d->definitions.breakpoints.insert(b->line);
        } else if (const auto* v = std::get_if<editor::EditorRequest::Vim>(&r.value)) {
            run_vim_effect(app, doc_id, v->effect);
        }
    }
}

}  // namespace vandrel
