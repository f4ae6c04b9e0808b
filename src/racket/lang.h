// Language levels of a document and the three-line "#reader" header that
// DrRacket writes at the top of teaching-language files.
//
// [SECTION] Language levels        (lang.cpp)
// [SECTION] Datum reader           (lang_datum.cpp)
// [SECTION] The #lang line and the header (lang_header.cpp)
// [SECTION] Text sent to backends  (lang_header.cpp)
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text_units.h"
#include "racket/teaching_settings.h"

namespace vandrel {

struct Datum;

// ---------------------------------------------------------------------------
// [SECTION] Language levels
// ---------------------------------------------------------------------------

// How many characters of the definitions text the label and the completion
// language look at; they run every frame and must not read the whole buffer.
inline constexpr std::size_t kLangProbeChars = 400;

// The language of a document. A thin class around the enumeration so the
// per-level tables read as members (`level.id()`, `LanguageLevel::from_id`)
// while `switch` and `==` work on the plain values.
class LanguageLevel {
public:
    enum Value : std::uint8_t {
        Module = 0,  // a module program named by its own #lang line
        Beginner = 1,
        BeginnerAbbr = 2,
        Intermediate = 3,
        IntermediateLambda = 4,
        Advanced = 5,
        SdpBeginner = 6,
        SdpVanilla = 7,
        SdpAdvanced = 8,
        R5rs = 9,
        PrettyBig = 10,
    };
    static constexpr int kCount = 11;

    constexpr LanguageLevel(Value v = Module) : v_(v) {}
    constexpr operator Value() const { return v_; }

    // Levels 1-8, which carry the DrRacket header.
    constexpr bool is_teaching() const { return v_ >= Beginner && v_ <= SdpAdvanced; }
    // Levels 1-5 (How to Design Programs); 6-8 are DeinProgramm.
    constexpr bool is_htdp() const { return v_ >= Beginner && v_ <= Advanced; }
    constexpr bool is_deinprogramm() const { return v_ >= SdpBeginner && v_ <= SdpAdvanced; }

    // The name kept in settings.json, languages.json and automation scripts.
    std::string_view id() const;
    // Exact match of an id; none for anything else (other case, "sdp-vanilla").
    static std::optional<LanguageLevel> from_id(std::string_view id);
    // Title in the Choose Language dialog and the Interactions banner.
    std::string_view display_name() const;
    // One line under the title in the Choose Language dialog.
    std::string_view summary() const;
    // The printing styles the dialog offers for the level, in display order;
    // empty for levels without options (Module, R5RS, Pretty Big).
    std::span<const PrintingStyle> output_styles() const;
    // Short label of a level other than Module (Module: "Racket").
    std::string_view short_label() const;
    // The teaching level a whole #lang name denotes (exact, case-sensitive).
    static std::optional<LanguageLevel> from_lang_name(std::string_view name);
    // Module path: completion language and key of the shared completion words.
    // `text_start` is the start of the document (kLangProbeChars characters).
    std::string module_path(std::string_view text_start) const;
    // The stepper's name for the level, or none when the stepper refuses it.
    std::optional<std::string_view> stepper_id(std::string_view text) const;
    // The level named by the reader spec of a header, e.g. (lib "x.ss" "lang").
    static std::optional<LanguageLevel> from_reader_spec(const Datum& spec);

    friend constexpr bool operator==(LanguageLevel a, LanguageLevel b) { return a.v_ == b.v_; }
    friend constexpr bool operator==(LanguageLevel a, Value b) { return a.v_ == b; }

private:
    Value v_;
};

// Default teaching options of a level (lives here rather than on
// TeachingSettings: the settings layer does not know the levels).
TeachingSettings teaching_settings_for_level(LanguageLevel level);

// Short label of a document: for Module "#lang " + the #lang name of
// `text_start`, or "Racket" without one; else the level's label.
std::string language_short_name(LanguageLevel level, std::string_view text_start);

// ---------------------------------------------------------------------------
// [SECTION] Datum reader
// ---------------------------------------------------------------------------

// The small subset of Racket data a header holds.
struct Datum {
    enum class Kind : std::uint8_t { List, Vector, Str, Symbol, Bool };
    Kind kind = Kind::Symbol;
    std::string text;          // Str, Symbol
    bool boolean = false;      // Bool
    std::vector<Datum> items;  // List, Vector

    static Datum list(std::vector<Datum> items) { return {Kind::List, {}, false, std::move(items)}; }
    static Datum vector(std::vector<Datum> items) { return {Kind::Vector, {}, false, std::move(items)}; }
    static Datum str(std::string s) { return {Kind::Str, std::move(s), false, {}}; }
    static Datum symbol(std::string s) { return {Kind::Symbol, std::move(s), false, {}}; }
    static Datum boolean_of(bool b) { return {Kind::Bool, {}, b, {}}; }

    bool is_symbol(std::string_view s) const { return kind == Kind::Symbol && text == s; }

    Datum() = default;
    Datum(Kind k, std::string t, bool b, std::vector<Datum> i)
        : kind(k), text(std::move(t)), boolean(b), items(std::move(i)) {}
    Datum(const Datum&) = default;
    Datum(Datum&&) noexcept = default;
    Datum& operator=(const Datum&) = default;
    Datum& operator=(Datum&&) noexcept = default;
    // Deep nesting is released with a loop, not with recursion.
    ~Datum();

    friend bool operator==(const Datum&, const Datum&) = default;
};

// Deeper nesting than this is refused: headers come from user files.
inline constexpr std::size_t kMaxDatumDepth = 10000;

// Reads data from UTF-8 text; positions are byte offsets into it.
struct DatumReader {
    std::string_view text;
    std::size_t pos = 0;

    explicit DatumReader(std::string_view t, std::size_t start = 0) : text(t), pos(start) {}

    // Skips white space and reads one datum; none at the end of the text or
    // on anything malformed (pos is then unspecified).
    std::optional<Datum> read_datum();
    // Reads items up to `close` (the opener already consumed) and consumes it.
    std::optional<std::vector<Datum>> read_list(char close);

    void skip_white_space();
};

// The datum at the start of `text` and the bytes consumed: leading white
// space and the datum itself, not the white space after it.
std::optional<std::pair<Datum, std::size_t>> read_datum_prefix(std::string_view text);

// Racket text of a datum (symbols through racket_symbol_text).
std::string datum_display(const Datum& d);

// The value of the first (key value ...) list among `items`, or none.
const Datum* datum_assoc(const std::vector<Datum>& items, std::string_view key);

// ---------------------------------------------------------------------------
// [SECTION] The #lang line and the header
// ---------------------------------------------------------------------------

// The module name on the first #lang line after white space and comments,
// up to the first white space. "#!name" stands for "#lang name"; "#!"
// before a space or "/" starts a comment line, as Racket reads them. None
// without one.
std::optional<std::string> lang_line_name(std::string_view text);
// Whether "#!" before `c` stands for "#lang " (a letter or digit of ASCII,
// '+', '-' or '_').
bool shebang_alias_char(char c);

// The end (a byte offset) of the language the #lang line names, whose name
// starts after blanks at `at`, just past the "#lang" marker: the name, and
// for a language that chains to another (at-exp, errortrace, 2d, planet,
// reader, s-exp) what it reads as that language, as far as Racket reads it.
// `at` when no name follows on the line.
std::size_t lang_chain_end(std::string_view text, std::size_t at);

// The file stem of the path (lossy UTF-8), "unsaved" with no path or name.
std::string header_modname(const std::optional<std::filesystem::path>& path);

// Racket symbol syntax for a text ("|"-quoted or backslash-escaped when needed).
std::string racket_symbol_text(std::string_view text);

// The three header lines (each ending in a newline) for levels 1-8; none
// for Module, R5RS and Pretty Big. `modname` is plain text.
std::optional<std::string> write_lang_header(LanguageLevel level, std::string_view modname,
                                             const TeachingSettings& settings);

// A file's text split into its header and body.
struct LangHeader {
    TeachingSettings settings;
    // The text after the header (the whole text without one): a view into the
    // parsed text, so a big file is not copied; valid while that text lives.
    std::string_view body;
    std::string header;  // the three header lines as they stood; empty without one
    LanguageLevel level = LanguageLevel::Module;

    friend bool operator==(const LangHeader&, const LangHeader&) = default;
};

// Never fails: anything malformed is a text without a header (Module).
LangHeader parse_lang_header(std::string_view text);

// Applies a header's settings vector to `settings`; items of the wrong kind
// or missing leave their field alone.
void apply_settings_vector(LanguageLevel level, const std::vector<Datum>& items, TeachingSettings& settings);

// ---------------------------------------------------------------------------
// [SECTION] Text sent to backends
// ---------------------------------------------------------------------------

struct BackendSource {
    std::string text;
    CharCount offset;  // characters (what the backends count in) of hidden header in front of the visible text

    friend bool operator==(const BackendSource&, const BackendSource&) = default;
};

// Teaching levels: header (module name from `path`) + visible text, offset =
// header length in characters. Other levels: the visible text, offset 0.
BackendSource backend_source_text(LanguageLevel level, const TeachingSettings& settings,
                                  const std::optional<std::filesystem::path>& path, std::string_view visible);
// The same, taking the visible text over: without a header it is not copied.
BackendSource backend_source_owned(LanguageLevel level, const TeachingSettings& settings,
                                   const std::optional<std::filesystem::path>& path, std::string visible);

// The same text without the offset: what a save writes to disk.
std::string text_with_lang_header(LanguageLevel level, const TeachingSettings& settings,
                                  const std::optional<std::filesystem::path>& path, std::string_view visible);

}  // namespace vandrel
