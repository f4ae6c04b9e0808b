// The #lang line, DrRacket's three-line "#reader" header (writing and
// reading it back) and the text handed to the backends.
#include <array>

#include "racket/lang.h"
#include "racket/lang_text.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// The #lang line
// ---------------------------------------------------------------------------

bool shebang_alias_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '_';
}

// Each round of the loop strips white space and one comment, then starts again, because comments
// of different kinds may follow one another before the #lang line. The first text that is no
// comment decides the result; later lines are not searched.
std::optional<std::string> lang_line_name(std::string_view text) {
    std::string_view rest = text;
    for (;;) {
        rest = lang_text::trim_start(rest);
        if (rest.empty()) return std::nullopt;
        if (rest.starts_with(';')) {
            std::size_t nl = rest.find('\n');  // as Racket reads it, a lone CR does not end the comment
            if (nl == std::string_view::npos) return std::nullopt;
            rest.remove_prefix(nl + 1);
            continue;
        }
        // "#!" before a space or a slash starts a script's command line, a
        // comment that a backslash at a line's end carries on to the next.
        if (rest.starts_with("#! ") || rest.starts_with("#!/")) {
            for (;;) {
                std::size_t nl = rest.find('\n');
                if (nl == std::string_view::npos) return std::nullopt;
                // `nl` can be 0 after a continued line, when `rest` starts with an empty line.
                // Without the check the index would wrap around.
                const bool continued = nl > 0 && rest[nl - 1] == '\\';
                rest.remove_prefix(nl + 1);
                if (!continued) break;
            }
            continue;
        }
        if (rest.starts_with("#|")) {
            // Block comments nest, so `#| a #| b |# c |#` closes only at the second `|#`. The text
            // starts with an opener, so `depth` is 1 before a closer can lower it and cannot wrap
            // below zero. Stepping by two keeps a bar from serving twice: in `#|#` it belongs to
            // the opener and closes nothing.
            std::size_t depth = 0, i = 0;
            bool closed = false;
            while (i + 1 < rest.size()) {
                if (rest[i] == '#' && rest[i + 1] == '|') {
                    ++depth;
                    i += 2;
                } else if (rest[i] == '|' && rest[i + 1] == '#') {
                    --depth;
                    i += 2;
                    if (depth == 0) {
                        closed = true;
                        break;
                    }
                } else {
                    ++i;
                }
            }
            if (!closed) return std::nullopt;
            rest.remove_prefix(i);
            continue;
        }
        break;
    }
    std::string_view candidate;
    if (rest.starts_with("#lang")) {
        // The marker is five characters long and must be followed by a space or tab, so
        // `#language` is no language line.
        if (rest.size() == 5 || (rest[5] != ' ' && rest[5] != '\t')) return std::nullopt;
        candidate = rest.substr(5);
    } else if (rest.starts_with("#!")) {
        // Only before a letter, a digit, '+', '-' or '_' is "#!" an alias of "#lang ".
        if (rest.size() == 2 || !shebang_alias_char(rest[2])) return std::nullopt;
        // Drops just the two marker characters: `#!r6rs` gives "r6rs".
        candidate = rest.substr(2);
    } else {
        return std::nullopt;
    }
    // The name ends at the first white space, as Racket reads it: the rest
    // of the line is code or a comment, never part of the name.
    candidate = lang_text::trim_start(candidate);
    std::size_t end = 0;
    while (end < candidate.size() && lang_text::space_run(candidate, end) == 0) {
        const std::size_t from = end;
        // A failed decode counts as one byte, so a malformed name still ends and is returned with
        // its bytes unchanged.
        if (!utf8::decode(candidate, end)) end = from + 1;
    }
    candidate = candidate.substr(0, end);
    if (candidate.empty()) return std::nullopt;
    return std::string(candidate);
}

namespace {

// Racket's languages that read the language they chain to from the text
// after their own name: a language name, which may chain again (at-exp,
// errortrace, 2d) or is final (planet), or one datum (reader, s-exp).
enum class Chain : std::uint8_t { None, Name, FinalName, Datum };

// Compares whole names: "at-exp" chains, while a longer name that merely begins with it does not.
Chain chain_of(std::string_view name) {
    if (name == "at-exp" || name == "errortrace" || name == "2d") return Chain::Name;
    if (name == "planet") return Chain::FinalName;
    if (name == "reader" || name == "s-exp") return Chain::Datum;
    return Chain::None;
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

// The end of the run of non-white-space characters at `at`.
std::size_t word_end(std::string_view text, std::size_t at) {
    // White space is tested at character starts only, as each step moves over one complete UTF-8
    // sequence, or over one byte where decoding fails.
    while (at < text.size() && lang_text::space_run(text, at) == 0) {
        const std::size_t from = at;
        if (!utf8::decode(text, at)) at = from + 1;
    }
    return at;
}

}  // namespace

std::size_t lang_chain_end(std::string_view text, std::size_t at) {
    // The marker is treated as if it chained to a name, so the first name needs no code of its
    // own. With `#lang at-exp racket/base` and `at` = 5, the first round ends at 12 and finds a
    // chaining language. The second ends at 24 with one that does not chain, and 24 is returned.
    Chain chain = Chain::Name;
    while (chain != Chain::None) {
        // What a language chains to starts on its line, after blanks, as
        // Racket's chaining readers want it; with none there the chain ends.
        const std::size_t start = skip_blanks(text, at);
        // Returns `at` rather than `start`, so blanks after the last name are left out of the
        // range. In the first round this gives back the caller's own position.
        if (start >= text.size() || lang_text::space_run(text, start) > 0) return at;
        if (chain == Chain::Datum) {
            // A datum may run on over lines; one this reader cannot take is
            // taken as far as its first white space.
            if (auto datum = read_datum_prefix(text.substr(start))) return start + datum->second;
            return word_end(text, start);
        }
        const std::size_t end = word_end(text, start);
        // After a final name the chain stops without asking `chain_of`, so a name that would chain
        // elsewhere does not do so here.
        chain = chain == Chain::FinalName ? Chain::None : chain_of(text.substr(start, end - start));
        at = end;
    }
    return at;
}

// ---------------------------------------------------------------------------
// Module names and symbols
// ---------------------------------------------------------------------------

std::string header_modname(const std::optional<std::filesystem::path>& path) {
    if (!path) return "unsaved";
    // A view into the caller's path, which outlives it. The trimming below works on this view and
    // leaves the path as it was.
    std::string_view s = path->native();
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    std::size_t slash = s.rfind('/');
    std::string_view name = slash == std::string_view::npos ? s : s.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "unsaved";
    // Only the last extension is dropped, so "a.b.rkt" becomes "a.b". A dot in front is part of
    // the name: ".rc" stays ".rc" instead of becoming empty.
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    // File names need not be valid UTF-8, but the header text they are written into has to be.
    return utf8::lossy(name);
}

namespace {

constexpr std::string_view kSymbolSpecials = "()[]{}\",'`;|\\";

}  // namespace

std::string racket_symbol_text(std::string_view text) {
    // The two flags choose between three spellings: the text as it is, the text between bars, or
    // single characters behind backslashes. Bars cannot enclose a text that contains a bar, so the
    // scan notes that case separately.
    bool has_special = false, has_bar_or_backslash = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = lang_text::space_run(text, i);
        if (n > 0) {
            has_special = true;
            i += n;
            continue;
        }
        if (kSymbolSpecials.find(text[i]) != std::string_view::npos) has_special = true;
        if (text[i] == '|' || text[i] == '\\') has_bar_or_backslash = true;
        ++i;
    }
    // These texts would not read back as the same symbol if written bare: an empty one would
    // vanish, `12` would be a number, a lone dot is list syntax and a leading `#` starts other
    // kinds of data.
    bool plain = !text.empty() && text[0] != '#' && !lang_text::parses_as_float(text) && text != "." && !has_special;
    if (plain) return std::string(text);
    // Between bars every character stands for itself, so `my file` becomes `|my file|` and an
    // empty text becomes `||`.
    if (!has_bar_or_backslash) return "|" + std::string(text) + "|";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = lang_text::space_run(text, i);
        if (n == 0 && kSymbolSpecials.find(text[i]) == std::string_view::npos && text[i] != '#') {
            out += text[i++];
            continue;
        }
        // Each white-space character (or special) gets its own backslash.
        std::size_t j = i;
        // The specials and `#` are single bytes, so only white space is decoded; it can take
        // several bytes, and a backslash must precede the character as a whole.
        if (n == 0 || !utf8::decode(text, j)) j = i + 1;
        out += '\\';
        out.append(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Writing the header
// ---------------------------------------------------------------------------

namespace {

// `parse_lang_header` checks only that the first two lines start with `;;`, so their wording can
// differ without a file losing its header. Each constant must end in exactly one newline, or the
// header would no longer have three lines.
constexpr std::string_view kHtdpLine1 =
    ";; The first three lines of this file were inserted by DrRacket. They record metadata\n";
constexpr std::string_view kHtdpLine2 =
    ";; about the language level of this file in a form that our tools can easily process.\n";
constexpr std::string_view kSdpLine1 =
    ";; Die ersten drei Zeilen dieser Datei wurden von DrRacket eingefügt. Sie enthalten Metadaten\n";
constexpr std::string_view kSdpLine2 =
    ";; über die Sprachebene dieser Datei in einer Form, die DrRacket verarbeiten kann.\n";

// Reader specs of levels 1-8. Level 8 names "advanced-reader.rkt" even where
// the installed Racket misspells the file: DrRacket reads and writes this.
constexpr std::array<std::string_view, 8> kReaderSpecs{
    R"((lib "htdp-beginner-reader.ss" "lang"))",
    R"((lib "htdp-beginner-abbr-reader.ss" "lang"))",
    R"((lib "htdp-intermediate-reader.ss" "lang"))",
    R"((lib "htdp-intermediate-lambda-reader.ss" "lang"))",
    R"((lib "htdp-advanced-reader.ss" "lang"))",
    R"((lib "beginner-reader.rkt" "deinprogramm" "sdp"))",
    R"((lib "vanilla-reader.rkt" "deinprogramm" "sdp"))",
    R"((lib "advanced-reader.rkt" "deinprogramm" "sdp"))",
};

std::string_view flag(bool b) { return b ? "#t" : "#f"; }

// Gives `()` for no teachpacks. The entries are pasted in without quoting, so each must already be
// readable; `parse_lang_header` stores them that way through `datum_display`.
std::string teachpack_list(const std::vector<std::string>& teachpacks) {
    std::string out = "(";
    for (std::size_t i = 0; i < teachpacks.size(); ++i) {
        if (i > 0) out += ' ';
        out += teachpacks[i];  // stored as Racket datum text already
    }
    out += ')';
    return out;
}

}  // namespace

std::optional<std::string> write_lang_header(LanguageLevel level, std::string_view modname,
                                             const TeachingSettings& s) {
    // Besides deciding which levels have a header, this keeps the table index below within 0 to 7.
    if (!level.is_teaching()) return std::nullopt;
    bool htdp = level.is_htdp();
    std::string tp = teachpack_list(s.teachpacks);
    std::string out;
    out += htdp ? kHtdpLine1 : kSdpLine1;
    out += htdp ? kHtdpLine2 : kSdpLine2;
    out += "#reader";
    // The table starts with level 1, hence the minus one: `Beginner` (1) takes entry 0 and
    // `SdpAdvanced` (8) takes entry 7. Reordering either the enumeration or the table would write
    // another level's reader.
    out += kReaderSpecs[static_cast<std::size_t>(static_cast<LanguageLevel::Value>(level)) - 1];
    out += "((modname ";
    out += racket_symbol_text(modname);
    out += ") (read-case-sensitive ";
    out += flag(s.case_sensitive);
    out += ") (teachpacks ";
    out += tp;
    // Opens the settings entry and its vector. Together with the outer option list three
    // parentheses are now open, and the `)))` at the end closes them.
    out += htdp ? ") (htdp-settings #(" : ") (deinprogramm-settings #(";
    // The first six slots are the same for both families, and the last three stay empty until the
    // branch below fills them. The style names are looked up by enumerator value, so each name
    // table must keep the order of its enumeration.
    std::array<std::string, 9> v{
        std::string(flag(s.case_sensitive)),
        std::string(json::EnumNames<PrintingStyle>::names[static_cast<std::size_t>(s.printing_style)]),
        std::string(json::EnumNames<FractionStyle>::names[static_cast<std::size_t>(s.fraction_style)]),
        std::string(flag(s.show_sharing)),
        std::string(flag(s.insert_newlines)),
        s.annotations,
    };
    // The families order the last slots differently: tracing is slot 6 for one and slot 7 for the
    // other. `apply_settings_vector` reads by the same positions, so a change here needs the same
    // change there.
    if (htdp) {
        v[6] = flag(s.tracing);
        v[7] = tp;
        v[8] = flag(s.true_false_empty_as_ids);
    } else {
        v[6] = json::EnumNames<WritingStyle>::names[static_cast<std::size_t>(s.writing_style)];
        v[7] = flag(s.tracing);
        v[8] = tp;
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ' ';
        out += v[i];
    }
    out += ")))\n";
    return out;
}

// ---------------------------------------------------------------------------
// Reading the header
// ---------------------------------------------------------------------------

std::optional<LanguageLevel> LanguageLevel::from_reader_spec(const Datum& spec) {
    // Only a `(lib ...)` form can name a level; a plain string or symbol as the reader gives none.
    if (spec.kind != Datum::Kind::List || spec.items.empty() || !spec.items[0].is_symbol("lib"))
        return std::nullopt;
    std::vector<std::string_view> strings;
    for (std::size_t i = 1; i < spec.items.size(); ++i)
        if (spec.items[i].kind == Datum::Kind::Str) strings.push_back(spec.items[i].text);
    if (strings.empty()) return std::nullopt;
    // File suffixes are removed before comparing, so "htdp-beginner-reader.ss" and
    // "htdp-beginner-reader.rkt" name the same level.
    std::string_view file = strings[0];
    while (file.ends_with(".ss")) file.remove_suffix(3);
    while (file.ends_with(".rkt")) file.remove_suffix(4);
    std::string collection;
    // The remaining strings form the collection path. `"deinprogramm" "sdp"` and a single
    // `"deinprogramm/sdp"` both end up as "deinprogramm/sdp" and match the same entry.
    for (std::size_t i = 1; i < strings.size(); ++i) {
        if (i > 1) collection += '/';
        collection += strings[i];
    }
    struct Entry {
        std::string_view collection, file;
        Value level;
    };
    // The reading side of `kReaderSpecs`, without suffixes. A spec changed there but not here
    // would make files written by this program open as texts without a header.
    static constexpr std::array<Entry, 8> kEntries{{
        {"lang", "htdp-beginner-reader", Beginner},
        {"lang", "htdp-beginner-abbr-reader", BeginnerAbbr},
        {"lang", "htdp-intermediate-reader", Intermediate},
        {"lang", "htdp-intermediate-lambda-reader", IntermediateLambda},
        {"lang", "htdp-advanced-reader", Advanced},
        {"deinprogramm/sdp", "beginner-reader", SdpBeginner},
        {"deinprogramm/sdp", "vanilla-reader", SdpVanilla},
        {"deinprogramm/sdp", "advanced-reader", SdpAdvanced},
    }};
    for (const Entry& e : kEntries)
        if (e.collection == collection && e.file == file) return LanguageLevel(e.level);
    return std::nullopt;
}

namespace {

template <typename E>
std::optional<E> enum_named(const Datum& d) {
    // The reverse of the lookup in `write_lang_header`: the position of the name is the
    // enumerator's value. An unknown name or another kind of datum gives none, and the caller then
    // keeps its setting.
    if (d.kind != Datum::Kind::Symbol) return std::nullopt;
    const auto& names = json::EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == d.text) return static_cast<E>(i);
    return std::nullopt;
}

// The bounds check lets a vector that is too short set the fields it does reach.
void set_flag(const std::vector<Datum>& items, std::size_t i, bool& field) {
    if (i < items.size() && items[i].kind == Datum::Kind::Bool) field = items[i].boolean;
}

}  // namespace

// Slots 0 to 5 are read for any level, the later ones by family. The teachpacks slot is skipped in
// both branches, since `parse_lang_header` takes them from the option list's own entry.
void apply_settings_vector(LanguageLevel level, const std::vector<Datum>& items, TeachingSettings& s) {
    set_flag(items, 0, s.case_sensitive);
    if (items.size() > 1)
        if (auto p = enum_named<PrintingStyle>(items[1])) s.printing_style = *p;
    if (items.size() > 2)
        if (auto f = enum_named<FractionStyle>(items[2])) s.fraction_style = *f;
    set_flag(items, 3, s.show_sharing);
    set_flag(items, 4, s.insert_newlines);
    if (items.size() > 5 && items[5].kind == Datum::Kind::Symbol) s.annotations = items[5].text;
    if (level.is_htdp()) {
        set_flag(items, 6, s.tracing);
        set_flag(items, 8, s.true_false_empty_as_ids);
    } else if (level.is_deinprogramm()) {
        if (items.size() > 6)
            if (auto w = enum_named<WritingStyle>(items[6])) s.writing_style = *w;
        set_flag(items, 7, s.tracing);
    }
}

LangHeader parse_lang_header(std::string_view text) {
    // The result of every early return below: the module settings, the whole text as the body and
    // an empty header, so nothing of a rejected header is hidden from the user.
    LangHeader none{teaching_settings_for_level(LanguageLevel::Module), text, {}, LanguageLevel::Module};

    std::size_t nl1 = text.find('\n');
    if (nl1 == std::string_view::npos) return none;
    std::size_t nl2 = text.find('\n', nl1 + 1);
    if (nl2 == std::string_view::npos) return none;
    std::size_t nl3 = text.find('\n', nl2 + 1);
    // The third line may be the last of the text and lack a newline, whereas the first two must
    // have theirs.
    std::size_t end3 = nl3 == std::string_view::npos ? text.size() : nl3;
    std::string_view line1 = text.substr(0, nl1);
    std::string_view line2 = text.substr(nl1 + 1, nl2 - nl1 - 1);
    std::string_view line3 = text.substr(nl2 + 1, end3 - nl2 - 1);
    if (line3.empty()) return none;
    if (!line1.starts_with(";;") || !line2.starts_with(";;") || !line3.starts_with("#reader")) return none;

    // Both data are read from line 3 alone: a header never spills into the body.
    DatumReader reader(line3, 7);
    // The two reads depend on their order: the first takes the reader spec and leaves the position
    // behind it, where the second picks up the option list.
    auto spec = reader.read_datum();
    if (!spec) return none;
    auto options = reader.read_datum();
    if (!options) return none;
    auto level = LanguageLevel::from_reader_spec(*spec);
    if (!level) return none;
    if (options->kind != Datum::Kind::List) return none;

    // Starts from the level's defaults, so an entry that is absent or of the wrong kind leaves the
    // default in place.
    TeachingSettings settings = teaching_settings_for_level(*level);
    if (const Datum* cs = datum_assoc(options->items, "read-case-sensitive"); cs && cs->kind == Datum::Kind::Bool)
        settings.case_sensitive = cs->boolean;
    if (const Datum* tp = datum_assoc(options->items, "teachpacks"); tp && tp->kind == Datum::Kind::List) {
        // A teachpacks entry replaces the default list even when it is `()`; without the clearing,
        // its items would be added to the defaults.
        settings.teachpacks.clear();
        for (const Datum& item : tp->items) settings.teachpacks.push_back(datum_display(item));
    }
    // Only the vector of the level's own family is looked up. One under the other key is ignored,
    // because its last slots mean something else.
    const char* vector_key = level->is_htdp() ? "htdp-settings" : "deinprogramm-settings";
    // Applied after `read-case-sensitive`, so when the two disagree slot 0 of the vector decides.
    if (const Datum* v = datum_assoc(options->items, vector_key); v && v->kind == Datum::Kind::Vector)
        apply_settings_vector(*level, v->items, settings);

    std::size_t header_end = nl3 == std::string_view::npos ? text.size() : nl3 + 1;
    // Code after the data on line 3 is the program's, as Racket's reader
    // takes it: it stays visible (and so is saved) rather than hidden in the header.
    reader.skip_white_space();
    if (reader.pos < line3.size()) header_end = nl2 + 1 + reader.pos;
    // `header` is a copy, but `body` still points into the caller's text.
    return LangHeader{std::move(settings), text.substr(header_end), std::string(text.substr(0, header_end)), *level};
}

// ---------------------------------------------------------------------------
// Text sent to backends
// ---------------------------------------------------------------------------

BackendSource backend_source_text(LanguageLevel level, const TeachingSettings& settings,
                                  const std::optional<std::filesystem::path>& path, std::string_view visible) {
    auto header = write_lang_header(level, header_modname(path), settings);
    if (!header) return {std::string(visible), CharCount{0}};
    // Counted before the header is moved from. Bytes would be too many: the "ü" in the German
    // lines takes two bytes in UTF-8 but is one character, and positions would then be shifted by
    // the difference.
    CharCount offset{lang_text::char_count(*header)};
    std::string text = std::move(*header);
    text += visible;
    return {std::move(text), offset};
}

BackendSource backend_source_owned(LanguageLevel level, const TeachingSettings& settings,
                                   const std::optional<std::filesystem::path>& path, std::string visible) {
    auto header = write_lang_header(level, header_modname(path), settings);
    // Hands the caller's string on without copying its characters, which is what sets this version
    // apart from `backend_source_text`.
    if (!header) return {std::move(visible), CharCount{0}};
    CharCount offset{lang_text::char_count(*header)};
    std::string text;
    // Both sizes are known, so the text is allocated once instead of growing while the parts are
    // appended.
    text.reserve(header->size() + visible.size());
    text += *header;
    text += visible;
    return {std::move(text), offset};
}

std::string text_with_lang_header(LanguageLevel level, const TeachingSettings& settings,
                                  const std::optional<std::filesystem::path>& path, std::string_view visible) {
    // Going through the backend text keeps the two alike: what is saved is exactly what a backend
    // would be given for the same arguments.
    return backend_source_text(level, settings, path, visible).text;
}

}  // namespace vandrel
