// What the application does with the requests the active document's
// definitions editor queued this frame: Go to Definition, Rename,
// documentation, breakpoints, blueboxes, Send to Interactions and vim's
// window actions.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "racket/server_records.h"

namespace vandrel {

class Shell;
struct RacketTools;
struct Document;
struct TextPrompt;

// Takes the definitions editor's requests in order and leaves the list
// empty; they are carried out for this document even when one of them makes
// another tab active. The Interactions input's own requests are dropped.
void handle_editor_requests(Shell& shell, RacketTools& tools, Document& doc);

// Every occurrence of the locally bound identifier at `pos` (ends
// excluded), binding first; empty when there is none.
std::vector<std::pair<std::uint64_t, std::uint64_t>> rename_ranges(const std::vector<Arrow>& arrows,
                                                                   std::uint64_t pos);

// The Rename prompt for those ranges of the document, at this buffer version.
// A new name already used within `scope` (where the binding is seen) is
// refused with its place; by default the whole text is looked at.
TextPrompt rename_symbol_prompt(std::uint64_t doc_id,
                                const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                                const std::string& old_name, std::uint64_t version,
                                std::pair<std::uint64_t, std::uint64_t> scope = {0, std::numeric_limits<std::uint64_t>::max()});

}  // namespace vandrel
