// The Docs panel: a search over every installed Racket manual through the
// language server; a click on a hit opens its page in the browser.
#pragma once

#include <string>
#include <string_view>

#include "racket/server_records.h"

namespace vandrel::gui {
class Context;
}

namespace vandrel {

class Shell;
struct RacketTools;
struct Workbench;

inline constexpr std::uint64_t kDocsSearchLimit = 80;

// The glyph of a hit's kind ("procedure", "syntax", ...).
std::string_view docs_kind_glyph(std::string_view kind);

// The kind, two spaces, then the libraries joined with ", ".
std::string docs_detail_line(const DocsHit& hit);

// Acts on the field's text: one request per distinct trimmed query, the
// results emptied when it becomes empty. Returns the trimmed query.
std::string update_docs_query(Workbench& wb, RacketTools& tools);

void show_docs_panel(Shell& shell, RacketTools& tools, gui::Context& ctx);

}  // namespace vandrel
