#include "racket_ui/srcloc.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "workbench/shell.h"
#include "workbench/document.h"
#include "platform/numeric.h"
#include "platform/utf8_text.h"
#include "racket/lang.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// The components of a path without empty and "." ones; the root stays.
std::vector<std::string> components(std::string_view p) {
    std::vector<std::string> out;
    if (!p.empty() && p.front() == '/') out.emplace_back("/");
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view part = p.substr(i, j - i);
        if (!part.empty() && part != ".") out.emplace_back(part);
        i = j + 1;
    }
    return out;
}

std::optional<std::string> canonical_text(std::string_view p) {
    std::error_code ec;
    fs::path c = fs::canonical(fs::path(std::string(p)), ec);
    if (ec) return std::nullopt;
    return c.string();
}

// Racket ends a line only at LF, CR and CR LF; the editor also at VT, FF,
// NEL, LS and PS. The start of Racket's 0-based line `line`: the last one
// when the text has fewer.
std::uint64_t racket_line_start(const editor::Buffer& b, std::uint64_t line) {
    std::uint64_t start = 0;
    const std::uint64_t editor_lines = b.len_lines();
    for (std::uint64_t i = 0, seen = 0; seen < line && i + 1 < editor_lines; ++i) {
        const CharPos next = b.line_to_char(LineIndex(i + 1));
        const std::optional<char32_t> brk = b.char_at(CharPos(next.value - 1));
        if (brk == U'\n' || brk == U'\r') {
            start = next.value;
            ++seen;
        }
    }
    return start;
}

}  // namespace

std::uint64_t racket_line_col_to_char(const editor::Buffer& b, std::uint64_t line, std::uint64_t col) {
    const std::uint64_t n = b.len_chars().value;
    std::uint64_t p = racket_line_start(b, line == 0 ? 0 : line - 1);
    // Racket's column counts characters, a tab up to the next multiple of 8;
    // one past the line's end goes on into the next lines, one per character.
    for (std::uint64_t c = 0; c < col && p < n; ++p)
        c = b.char_at(CharPos(p)) == U'\t' ? (c / 8 + 1) * 8 : c + 1;
    return p;
}

bool paths_equal_lexically(std::string_view a, std::string_view b) {
    return a == b || components(a) == components(b);
}

bool same_path(std::string_view a, std::string_view b) {
    if (paths_equal_lexically(a, b)) return true;
    auto ca = canonical_text(a);
    if (!ca) return false;
    auto cb = canonical_text(b);
    return cb && paths_equal_lexically(*ca, *cb);
}

bool srcloc_in_document(const Document& doc, const Srcloc& loc) {
    if (!loc.path) return true;
    if (!doc.file_path) return false;
    const std::string mine = doc.file_path->string();
    if (paths_equal_lexically(*loc.path, mine)) return true;
    auto c = canonical_text(*loc.path);
    return c && paths_equal_lexically(*c, mine);
}

std::string file_name_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string location_label(std::string_view name, const Srcloc& loc) {
    return std::string(name) + ":" + std::to_string(loc.line.value_or(0)) + ":" + std::to_string(loc.col.value_or(0));
}

bool srcloc_opens(const Srcloc& loc) { return !loc.path || fs::path(*loc.path).is_absolute(); }

namespace {

// The version of `target`'s text the run of `origin` read: none for a tab
// the run did not see (opened since), an empty one where the run read
// other text than the tab held.
std::optional<std::optional<std::uint64_t>> read_version(const PlaceOrigin& origin, const Document& target) {
    if (target.doc_id == origin.doc_id) return std::optional(origin.version);
    if (auto it = origin.others.find(target.doc_id); it != origin.others.end()) return it->second;
    return std::nullopt;
}

}  // namespace

std::optional<editor::CharSpan> follow_run_place(const PlaceOrigin& origin, Document& target, editor::CharSpan place) {
    const auto version = read_version(origin, target);
    if (!version) return place;
    if (!*version) return std::nullopt;
    return target.definitions.follow_place(place, **version);
}

RunTexts run_texts(const std::vector<std::unique_ptr<Document>>& documents, std::size_t run_index,
                   const std::vector<std::uint64_t>& sent) {
    RunTexts out;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const Document& d = *documents[i];
        if (i == run_index || !d.file_path) continue;
        // A file shown without some of its boxes has other places than its text.
        const bool read_as_shown =
            std::ranges::find(sent, d.doc_id) != sent.end() || (!d.modified() && !d.boxes_hidden);
        out.emplace(d.doc_id, read_as_shown ? std::optional(d.definitions.buffer.version) : std::nullopt);
    }
    return out;
}

void reveal_srcloc(Workbench& wb, const Srcloc& loc, std::optional<PlaceOrigin> origin) {
    if (loc.path) {
        const Document* active = wb.active_document();
        const bool shown = active && active->file_path && paths_equal_lexically(active->file_path->string(), *loc.path);
        std::error_code ec;
        if (!shown && fs::is_regular_file(fs::path(*loc.path), ec)) open_file(wb, fs::path(*loc.path));
        else if (!shown) push_toast(wb.toasts, "Could not open " + *loc.path + ": no such file", ToastKind::Failure);
    }
    // Looked up again: opening may have added a document.
    Document* doc = wb.active_document();
    if (!doc) return;
    // A place in a file that could not be opened is no place in this one.
    if (loc.path && !srcloc_in_document(*doc, loc)) return;
    editor_view::Editor& ed = doc->definitions;
    if (origin && !loc.pos) {
        // A line of a text changed since the run read it is some other line.
        const auto version = read_version(*origin, *doc);
        if (version && (!*version || **version != ed.buffer.version)) return;
    }
    if (loc.pos) {
        editor::CharSpan place = editor::CharSpan::from_raw(*loc.pos, sat_add(*loc.pos, loc.span.value_or(0)));
        if (origin) {
            const std::optional<editor::CharSpan> now = follow_run_place(*origin, *doc, place);
            if (!now) return;
            place = *now;
        }
        const std::uint64_t n = ed.buffer.len_chars().value;
        ed.select_range(std::min(place.start.value, n), std::min(place.end.value, n));
    } else if (loc.line) {
        const std::uint64_t p = racket_line_col_to_char(ed.buffer, *loc.line, loc.col.value_or(0));
        ed.select_range(p, p);
    } else {
        return;
    }
    ed.focus_request = true;
}

std::string file_url(std::string_view path, const std::optional<std::string>& anchor) {
    std::string out = "file://";
    for (char c : path) {
        switch (c) {
            case ' ': out += "%20"; break;
            case '#': out += "%23"; break;
            case '%': out += "%25"; break;
            case '?': out += "%3F"; break;
            default: out += c;
        }
    }
    if (anchor) {
        out += '#';
        for (char c : *anchor) {
            switch (c) {
                case ' ': out += "%20"; break;
                case '"': out += "%22"; break;
                case '#': out += "%23"; break;
                case '%': out += "%25"; break;
                case '<': out += "%3C"; break;
                case '>': out += "%3E"; break;
                case '`': out += "%60"; break;
                default: out += c;
            }
        }
    }
    return out;
}

void set_text_caret_end(editor_view::Editor& editor, std::string_view text) {
    editor.buffer.set_text(text);
    editor.buffer.selections = {editor::Selection::caret_at(editor.buffer.end_pos())};
    editor.buffer.primary = 0;
    editor.reveal_caret = true;
}

std::vector<std::uint64_t> breakpoint_positions(const editor_view::Editor& editor) {
    std::vector<std::uint64_t> out;
    out.reserve(editor.breakpoints.size());
    for (std::uint64_t line : editor.breakpoints)
        out.push_back(editor.buffer.line_to_char(LineIndex(line)).value + editor.buffer.leading_whitespace(LineIndex(line)).value);
    return out;
}

std::vector<std::uint64_t> run_breakpoint_positions(const PlaceOrigin& origin, Document& doc) {
    const std::vector<std::uint64_t> now = breakpoint_positions(doc.definitions);
    const auto version = read_version(origin, doc);
    if (!version) return now;
    std::vector<std::uint64_t> out;
    if (!*version) return out;
    for (std::uint64_t p : now)
        if (const auto then = doc.definitions.place_at_version(CharPos{p}, **version)) out.push_back(then->value);
    return out;
}

std::vector<DebugModule> collect_debug_modules(const std::vector<std::unique_ptr<Document>>& documents,
                                               std::size_t run_index, std::vector<std::uint64_t>* sent) {
    std::vector<DebugModule> out;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const Document& d = *documents[i];
        // A file shown without some of its boxes loads as saved, boxes included.
        if (i == run_index || !d.file_path || d.boxes_hidden) continue;
        BackendSource src =
            backend_source_text(d.language_level, d.teaching_settings, d.file_path, d.definitions.buffer.text());
        out.push_back(DebugModule{utf8::lossy(d.file_path->string()), std::move(src.text), src.offset.value,
                                  breakpoint_positions(d.definitions)});
        if (sent) sent->push_back(d.doc_id);
    }
    return out;
}

}  // namespace vandrel
