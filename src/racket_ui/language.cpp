#include "racket_ui/language.h"

#include <algorithm>

#include "app/document.h"

namespace vandrel {

namespace {

std::string text_start(const Document& doc) {
    const editor::Buffer& b = doc.definitions.buffer;
    return b.text_before(std::min<std::uint64_t>(kLangProbeChars, b.len_chars()));
}

}  // namespace

std::string_view language_icon(const Document& doc) {
    if (doc.language_level.is_teaching()) return kGlyphTeachingLanguage;
    if (doc.language_level != LanguageLevel::Module) return kGlyphRacketLanguage;
    const std::optional<std::string> name = lang_line_name(text_start(doc));
    if (name && (name->starts_with("htdp/") || name->starts_with("deinprogramm/"))) return kGlyphTeachingLanguage;
    return kGlyphRacketLanguage;
}

std::string document_language_short_name(const Document& doc) {
    return language_short_name(doc.language_level, text_start(doc));
}

bool program_running(const Document& doc) { return doc.running; }

}  // namespace vandrel
