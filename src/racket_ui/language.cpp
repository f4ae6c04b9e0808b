#include "racket_ui/language.h"

#include <algorithm>

#include "workbench/shell.h"
#include "workbench/document.h"
#include "workbench/documents.h"
#include "settings/teaching.h"
#include "gui/repaint.h"
#include "racket_ui/poll.h"
#include "racket_ui/run.h"
#include "racket_ui/state.h"
#include "racket_ui/submit.h"
#include "platform/utf8_text.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

std::string text_start(const Document& doc) {
    const editor::Buffer& b = doc.definitions.buffer;
    return b.text_before(CharPos(std::min<std::uint64_t>(kLangProbeChars, b.len_chars().value)));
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

std::string language_chip_label(std::string_view name) {
    std::size_t at = 0, chars = 0;
    while (at < name.size() && chars + 1 < kLanguageChipChars) {
        const std::size_t from = at;
        if (!utf8::decode(name, at)) at = from + 1;
        ++chars;
    }
    if (at >= name.size()) return std::string(name);
    // One more character fits when it is the last.
    std::size_t next = at;
    if (!utf8::decode(name, next)) next = at + 1;
    if (next >= name.size()) return std::string(name);
    return std::string(name.substr(0, at)) + "\u2026";
}

std::string language_chip_label(const Document& doc) { return language_chip_label(document_language_short_name(doc)); }

bool program_running(const RacketTools& tools, const Document& doc) { return tools.state_of(doc).running; }

}  // namespace vandrel

namespace vandrel {

namespace {

std::uint64_t char_count(std::string_view bytes) {
    return static_cast<std::uint64_t>(
        std::count_if(bytes.begin(), bytes.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool blank(std::string_view line) {
    return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

// Only white space and comments come before `at`: a #lang line placed there
// is the one lang_line_name reads.
bool only_comments_before(std::string_view text, std::size_t at) {
    const std::string probe = std::string(text.substr(0, at)) + "#lang probe\n";
    const std::optional<std::string> name = lang_line_name(probe);
    return name && *name == "probe";
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> lang_line_deletion(std::string_view text) {
    if (!lang_line_name(text)) return std::nullopt;
    // Lines end at a line feed or a lone carriage return (a CR LF pair is one
    // break), as the editor shows them.
    const auto line_end = [&](std::size_t from) {
        const std::size_t at = text.find_first_of("\n\r", from);
        return at == std::string_view::npos ? text.size() : at;
    };
    const auto next_line = [&](std::size_t end) {
        if (end >= text.size()) return text.size();
        return text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    };
    for (std::size_t start = 0;;) {
        std::size_t end = line_end(start);
        const std::string_view line = text.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(" \t");
        const std::string_view trimmed = first == std::string_view::npos ? std::string_view() : line.substr(first);
        // A script's "#!/..." line before it is a comment, and stays.
        const bool alias = trimmed.size() > 2 && trimmed.starts_with("#!") && shebang_alias_char(trimmed[2]);
        if ((trimmed.starts_with("#lang") || alias) && only_comments_before(text, start)) {
            // Code after the language's name on the same line stays: only
            // the name (a chain of readers whole) and the blanks after it go
            // with the marker. (A "#!name" line is taken whole.)
            if (trimmed.starts_with("#lang")) {
                std::size_t at = lang_chain_end(text, start + first + 5);
                // A datum of the chain may end on a later line.
                if (at > end) end = line_end(at);
                while (at < end && (text[at] == ' ' || text[at] == '\t')) ++at;
                if (at < end) return std::pair{char_count(text.substr(0, start)), char_count(text.substr(0, at))};
            }
            // Up to the next line that is not blank, or the end of the text.
            std::size_t cut = text.size();
            for (std::size_t next = next_line(end); next < text.size();) {
                const std::size_t e2 = line_end(next);
                if (!blank(text.substr(next, e2 - next))) {
                    cut = next;
                    break;
                }
                next = next_line(e2);
            }
            return std::pair{char_count(text.substr(0, start)), char_count(text.substr(0, cut))};
        }
        if (end >= text.size()) break;
        start = next_line(end);
    }
    return std::nullopt;
}

void serve_document_language(Workbench& wb, RacketTools& tools, Document& doc) {
    RacketDocState& doc_tools = tools.state_of(doc);
    const LanguageChoice now = doc.language();
    // A document the tools see first has been served nothing yet.
    const bool changed = doc_tools.served_language && !(*doc_tools.served_language == now);
    doc_tools.served_language = now;
    if (!changed) return;
    // The prompt is not served by a program of another language, and nothing
    // of that program (a pause, a memory card, text queued for it) waits on
    // an answer it cannot get. A switch says nothing more in the transcript.
    end_program(wb, tools, doc);
    drop_queued_evals(doc_tools, nullptr);
    // A check in the new language, even with automatic checking off.
    doc_tools.check_pending = true;
    doc_tools.check_due = 0;
    // The new language's names, when they are known; else the poll asks the
    // server for them and its answer fills them in.
    take_completion_words(tools, doc, doc.language_level.module_path(text_start(doc)));
    gui::request_repaint();
}

void apply_language_choice(Workbench& wb, RacketTools& tools, LanguageLevel level, const TeachingSettings& options) {
    Document* doc = wb.docs.active();
    if (!doc) return;
    editor::Buffer& buffer = doc->definitions.buffer;
    // Undo and redo since the last frame settle first: `before` is the
    // language the text has now, and the tools serve it.
    (void)follow_language_history(*doc);
    serve_document_language(wb, tools, *doc);
    const LanguageChoice before = doc->language();
    const std::uint64_t version = buffer.version;
    const std::string text = buffer.text();
    const bool has_lang = lang_line_name(text).has_value();
    // The language the document has already, its text agreeing (a #lang
    // line at the module level only): nothing to switch, nothing to save,
    // and its program runs on.
    if (before == LanguageChoice{level, options} && has_lang == (level == LanguageLevel::Module)) return;
    if (has_lang && level != LanguageLevel::Module) {
        if (auto range = lang_line_deletion(text))
            buffer.apply_edits({editor::Edit{"", CharPos{range->first}, CharPos{range->second}}}, std::nullopt,
                               editor::EditKind::NeverMerged);
    } else if (!has_lang && level == LanguageLevel::Module) {
        const std::string line = text.starts_with('\n') ? "#lang racket\n" : "#lang racket\n\n";
        // Every caret and selection moves on past the line put before them:
        // mapped, a caret at the start would select the line, and the next
        // key typed would replace it.
        editor::SelectionSet after = buffer.selection_set();
        for (editor::Selection& sel : after.selections) {
            sel.anchor = CharPos{sel.anchor.value + line.size()};
            sel.head = CharPos{sel.head.value + line.size()};
        }
        buffer.apply_edits({editor::Edit{line, CharPos{}, CharPos{}}}, std::move(after), editor::EditKind::NeverMerged);
    }
    doc->language_level = level;
    doc->teaching_settings = options;
    doc->language_changed = true;
    // One undo step, whether or not the text changed, brings the earlier
    // language back.
    note_language_switch(*doc, before, version);
    // The language memory is left alone: it holds what the file on disk is,
    // and the save writes the choice there.
    serve_document_language(wb, tools, *doc);
}

}  // namespace vandrel
