// What the title bar and the Interactions chip show of a document's
// language: its glyph and its short name, and whether its program runs.
#pragma once

#include <string>
#include <string_view>

namespace vandrel {

struct Document;

inline constexpr std::string_view kGlyphTeachingLanguage = "\uE80C";
inline constexpr std::string_view kGlyphRacketLanguage = "\uE86F";

// The teaching glyph for levels 1 to 8 and for a module language whose
// #lang name begins with "htdp/" or "deinprogramm/"; the Racket glyph
// otherwise (R5RS, Pretty Big, any other or no #lang line).
std::string_view language_icon(const Document& doc);

// `language_short_name` of the document's level and the start of its text.
std::string document_language_short_name(const Document& doc);

// The one reading of "the document's program is running" for the Run/Stop
// button. For now the document's run flag, which a run sets and its end
// clears.
bool program_running(const Document& doc);

}  // namespace vandrel
