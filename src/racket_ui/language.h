// What the title bar and the Interactions chip show of a document's
// language: its glyph and its short name, and whether its program runs.
#pragma once

#include <string>
#include <string_view>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "racket/lang.h"

namespace vandrel {

struct Workbench;
struct RacketTools;
struct Document;

// Switches the active document to `level` with `options`: the #lang line
// goes (or "#lang racket" comes), and the switch is one undo step with it;
// the document counts as modified so the next save writes the header, and
// the tools serve the new language. Without an active document nothing happens.
void apply_language_choice(Workbench& wb, RacketTools& tools, LanguageLevel level, const TeachingSettings& options);

// The one place a document's language takes effect in the tools, whatever
// set it (a switch, undo or redo of one, a reload or revert of the file):
// when it differs from the language they last served the document, the
// program is ended with every sign of it (`end_program`), a Check Syntax is due at once and the
// completion words become the language's. A document seen first is only
// noted. Called for every document each frame, and by whatever starts a
// program of the document.
void serve_document_language(Workbench& wb, RacketTools& tools, Document& doc);

// The character range the switch to a teaching level deletes: from the start
// of the line holding the #lang (or "#!name") line up to the next non-blank
// line or the end of the text; none without a #lang line. A script's "#!/..."
// line is a comment and stays. Code after the language's
// name (a chain of readers such as "at-exp racket" whole) on its
// line stays: then the range ends at that code.
std::optional<std::pair<std::uint64_t, std::uint64_t>> lang_line_deletion(std::string_view text);

inline constexpr std::string_view kGlyphTeachingLanguage = "\uE80C";
inline constexpr std::string_view kGlyphRacketLanguage = "\uE86F";

// The teaching glyph for levels 1 to 8 and for a module language whose
// #lang name begins with "htdp/" or "deinprogramm/"; the Racket glyph
// otherwise (R5RS, Pretty Big, any other or no #lang line).
std::string_view language_icon(const Document& doc);

// `language_short_name` of the document's level and the start of its text.
std::string document_language_short_name(const Document& doc);

// The most characters a language chip shows: a longer name is cut to one
// less and "…", so that the chip leaves room to its neighbours.
inline constexpr std::size_t kLanguageChipChars = 28;

// `document_language_short_name` as the language chips show it, cut to
// kLanguageChipChars.
std::string language_chip_label(const Document& doc);
std::string language_chip_label(std::string_view name);

// The one reading of "the document's program is running" for the Run/Stop
// button and the Visualizer's recording state: the document's run flag,
// which a run sets and its end clears.
bool program_running(const RacketTools& tools, const Document& doc);

}  // namespace vandrel
