// What the application does with the requests the active document's
// definitions editor queued this frame.
#pragma once

namespace vandrel {

class App;
struct Document;

// Takes the definitions editor's requests in order and leaves the list
// empty: breakpoint toggles and vim's Save, Close and named commands are
// carried out; the others wait for the Racket tools and are dropped.
void handle_editor_requests(App& app, Document& doc);

}  // namespace vandrel
