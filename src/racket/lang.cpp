// The level tables and the per-file language memory.
#include "racket/lang.h"

#include <array>

#include "racket/lang_text.h"

namespace vandrel {

namespace {

// The views point at string literals, so what the accessors return stays valid for the whole run.
struct LevelRow {
    std::string_view id;
    std::string_view display_name;
    std::string_view short_label;
    std::string_view module_path;  // empty for Module: taken from the #lang line
    std::string_view stepper_id;   // empty: no stepper
};

// Indexed by the level's value.
constexpr std::array<LevelRow, LanguageLevel::kCount> kLevels{{
    {"module", "The Racket Language", "Racket", "", ""},
    {"beginner", "Beginning Student", "BSL", "lang/htdp-beginner", "beginner"},
    {"beginner-abbr", "Beginning Student with List Abbreviations", "BSL+", "lang/htdp-beginner-abbr",
     "beginner-abbr"},
    {"intermediate", "Intermediate Student", "ISL", "lang/htdp-intermediate", "intermediate"},
    {"intermediate-lambda", "Intermediate Student with lambda", "ISL+", "lang/htdp-intermediate-lambda",
     "intermediate-lambda"},
    {"advanced", "Advanced Student", "ASL", "lang/htdp-advanced", ""},
    {"sdp-beginner", "Schreibe Dein Programm! - Anfänger", "SDP Anfänger", "deinprogramm/sdp/beginner",
     "sdp-beginner"},
    // Settings store "sdp"; the stepper program's table knows it as "sdp-vanilla".
    {"sdp", "Schreibe Dein Programm!", "SDP", "deinprogramm/sdp/vanilla", "sdp-vanilla"},
    {"sdp-advanced", "Schreibe Dein Programm! - fortgeschritten", "SDP fortgeschritten",
     "deinprogramm/sdp/advanced", ""},
    {"r5rs", "R5RS", "R5RS", "r5rs", ""},
    {"pretty-big", "Pretty Big", "Pretty Big", "lang/plt-pretty-big", ""},
}};

// Indexed by the level's value, like kLevels.
constexpr std::array<std::string_view, LanguageLevel::kCount> kSummaries{{
    "Start your program with #lang to choose a dialect, for example #lang racket",
    "define, cond, structs, constants, and primitives",
    "Beginner, with list style printing in the REPL",
    "Beginner plus lexical scope",
    "Intermediate plus higher-order functions",
    "Intermediate plus lambda and mutation",
    "Definitions, conditionals, records, and signatures",
    "Anfänger plus higher-order functions and lists",
    "Plus quote, symbols, and mutation",
    "Scheme as described by the Revised5 Report",
    "Racket plus the HtDP teachpacks (legacy)",
}};

// "traditional write" is offered nowhere.
constexpr std::array<PrintingStyle, 3> kBeginnerStyles{PrintingStyle::Constructor, PrintingStyle::Write,
                                                       PrintingStyle::Print};
constexpr std::array<PrintingStyle, 4> kHtdpStyles{PrintingStyle::Constructor, PrintingStyle::Quasiquote,
                                                   PrintingStyle::Write, PrintingStyle::Print};
constexpr std::array<PrintingStyle, 3> kSdpStyles{PrintingStyle::Constructor, PrintingStyle::Quasiquote,
                                                  PrintingStyle::Write};

// A value outside the table falls back to row 0, the Module level, instead of reading past the
// end. A negative one becomes a huge index and ends there too.
const LevelRow& row(LanguageLevel level) {
    auto i = static_cast<std::size_t>(static_cast<LanguageLevel::Value>(level));
    return kLevels[i < kLevels.size() ? i : 0];
}

struct LangName {
    std::string_view name;
    LanguageLevel::Value level;
};

// Several names may share a level: "deinprogramm/sdp" and "deinprogramm/sdp/vanilla" both give
// SdpVanilla. The reverse mapping is therefore not unique, and module_path takes its answer from
// kLevels instead.
constexpr std::array<LangName, 9> kLangNames{{
    {"htdp/bsl", LanguageLevel::Beginner},
    {"htdp/bsl+", LanguageLevel::BeginnerAbbr},
    {"htdp/isl", LanguageLevel::Intermediate},
    {"htdp/isl+", LanguageLevel::IntermediateLambda},
    {"htdp/asl", LanguageLevel::Advanced},
    {"deinprogramm/sdp/beginner", LanguageLevel::SdpBeginner},
    {"deinprogramm/sdp", LanguageLevel::SdpVanilla},
    {"deinprogramm/sdp/vanilla", LanguageLevel::SdpVanilla},
    {"deinprogramm/sdp/advanced", LanguageLevel::SdpAdvanced},
}};

// The teaching level a document's #lang line names, if any.
std::optional<LanguageLevel> lang_line_level(std::string_view text) {
    // None covers two cases: no #lang line at all, and a line naming something other than a
    // teaching language, such as "racket".
    auto name = lang_line_name(text);
    if (!name) return std::nullopt;
    return LanguageLevel::from_lang_name(*name);
}

}  // namespace

std::string_view LanguageLevel::id() const { return row(*this).id; }

std::optional<LanguageLevel> LanguageLevel::from_id(std::string_view id) {
    // The row's position becomes the level's value, so "sdp" in row 7 gives value 7. Reordering
    // kLevels without the enum would make stored ids load as other levels.
    for (std::size_t i = 0; i < kLevels.size(); ++i)
        if (kLevels[i].id == id) return LanguageLevel(static_cast<Value>(i));
    return std::nullopt;
}

std::string_view LanguageLevel::display_name() const { return row(*this).display_name; }

std::string_view LanguageLevel::summary() const {
    auto i = static_cast<std::size_t>(v_);
    // kSummaries is a separate array, so it needs the same bounds fallback as row() and must be
    // changed together with kLevels.
    return kSummaries[i < kSummaries.size() ? i : 0];
}

std::span<const PrintingStyle> LanguageLevel::output_styles() const {
    // Tested before the families so that Beginner gets its own list, without Quasiquote, whatever
    // is_htdp says of it. Levels in neither family get an empty span, meaning there is no style to
    // choose.
    if (v_ == Beginner) return kBeginnerStyles;
    if (is_htdp()) return kHtdpStyles;
    if (is_deinprogramm()) return kSdpStyles;
    return {};
}

std::string_view LanguageLevel::short_label() const { return row(*this).short_label; }

std::optional<LanguageLevel> LanguageLevel::from_lang_name(std::string_view name) {
    // Whole names must match, case included: "htdp/bsl+" is not taken for "htdp/bsl", and
    // "HTDP/bsl" gives none.
    for (const auto& n : kLangNames)
        if (n.name == name) return LanguageLevel(n.level);
    return std::nullopt;
}

std::string LanguageLevel::module_path(std::string_view text_start) const {
    // Only the Module level reads the text; the others have a fixed path. With Module, "#lang
    // htdp/bsl" gives "lang/htdp-beginner", and text without a #lang line gives "racket".
    if (v_ != Module) return std::string(row(*this).module_path);
    auto name = lang_line_name(text_start);
    if (!name) return "racket";
    if (auto level = from_lang_name(*name)) return std::string(row(*level).module_path);
    // A comment after the name on the #lang line is not part of the path.
    std::string_view n = *name;
    // Stops at the first whitespace, so "racket/base ; main" gives "racket/base". A name without
    // any is used whole.
    std::size_t i = 0;
    while (i < n.size() && lang_text::space_run(n, i) == 0) ++i;
    return std::string(n.substr(0, i));
}

std::optional<std::string_view> LanguageLevel::stepper_id(std::string_view text) const {
    if (v_ == Module) {
        auto level = lang_line_level(text);
        // Only whether the named level has a stepper matters here, not which one: "#lang htdp/bsl"
        // gives "module", while "#lang htdp/asl" gives none because the Advanced row has an empty
        // stepper id.
        if (level && !row(*level).stepper_id.empty()) return std::string_view("module");
        return std::nullopt;
    }
    // This is the stepper's own name, which may differ from id(): the "sdp" row gives
    // "sdp-vanilla".
    std::string_view id = row(*this).stepper_id;
    if (id.empty()) return std::nullopt;
    return id;
}

TeachingSettings teaching_settings_for_level(LanguageLevel level) {
    TeachingSettings s;  // the values of levels 0-4, 9 and 10
    // These fields are set outright, so the result does not hang on the struct's own defaults. The
    // tests further down only override single values, and must stay after this block to take
    // effect.
    s.case_sensitive = true;
    s.printing_style = PrintingStyle::Constructor;
    s.fraction_style = FractionStyle::RepeatingDecimal;
    s.show_sharing = false;
    s.insert_newlines = true;
    s.annotations = "none";
    s.tracing = false;
    s.teachpacks.clear();
    s.true_false_empty_as_ids = false;
    s.writing_style = WritingStyle::Explicit;
    if (level == LanguageLevel::Advanced) s.show_sharing = true;
    if (level.is_deinprogramm()) {
        s.case_sensitive = false;
        s.printing_style = PrintingStyle::Write;
    }
    // Changes the writing style alone; the case and printing values chosen above stay as they are.
    if (level == LanguageLevel::SdpAdvanced) s.writing_style = WritingStyle::Datum;
    return s;
}

std::string language_short_name(LanguageLevel level, std::string_view text_start) {
    if (level != LanguageLevel::Module) return std::string(level.short_label());
    auto name = lang_line_name(text_start);
    if (!name) return "Racket";
    // The name is shown as written, not turned into a level's label: "#lang htdp/bsl" stays so
    // under Module, while the Beginner level itself gives "BSL".
    return "#lang " + *name;
}

}  // namespace vandrel
