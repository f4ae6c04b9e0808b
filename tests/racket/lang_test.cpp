// Language levels, the #lang line, DrRacket's #reader header and the text
// sent to backends, as pure functions over text.
#include "racket/lang.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace vandrel {
// Readable failures for the level wrapper.
void PrintTo(LanguageLevel l, std::ostream* os) { *os << "LanguageLevel(" << l.id() << ")"; }
}  // namespace vandrel

namespace {

using vandrel::CharCount;
using vandrel::Datum;
using vandrel::FractionStyle;
using vandrel::LanguageLevel;
using vandrel::PrintingStyle;
using vandrel::TeachingSettings;
using vandrel::WritingStyle;
using L = LanguageLevel;

// Binary mode keeps "\r\n" as two bytes, which the CRLF fixture depends on. A file that cannot be
// opened gives an empty string and no error, so a missing fixture shows up as a failed comparison
// in the test that asked for it.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path starts at VANDREL_SOURCE_DIR, a string literal the build has to define, so fixtures are
// read from the source tree and need no copying next to the test binary.
std::string fixture(const char* name) {
    return read_file(fs::path(VANDREL_SOURCE_DIR) / "tests" / "racket" / "fixtures" / "lang" / name);
}

// Casts 0 to kCount - 1 straight to Value, so the enumerators must stay contiguous from zero. A
// gap would put a level that does not exist into every loop built on this list.
std::vector<LanguageLevel> all_levels() {
    std::vector<LanguageLevel> out;
    for (int i = 0; i < LanguageLevel::kCount; ++i) out.emplace_back(static_cast<LanguageLevel::Value>(i));
    return out;
}

// Filters by is_teaching(), which the table test below pins to the values 1 to 8. The result keeps
// enum order, from Beginner to SdpAdvanced.
std::vector<LanguageLevel> teaching_levels() {
    std::vector<LanguageLevel> out;
    for (auto l : all_levels())
        if (l.is_teaching()) out.push_back(l);
    return out;
}

// ---------------------------------------------------------------------------
// Level tables
// ---------------------------------------------------------------------------

struct LevelRow {
    // The plain enum value, not the wrapper class, so that the table can be compared with integers
    // such as 1 and 8.
    L::Value level;
    // Serves both ways: the level must report this id, and from_id must turn it back into the
    // level.
    const char* id;
    const char* display;
    const char* label;
    const char* module_path;  // for Module: with no #lang line
    const char* stepper;      // nullptr: none
};

// A new level needs a row here, because the number of rows is checked against kCount. The id and
// the stepper column are separate names: SdpVanilla has the id "sdp" but the stepper id
// "sdp-vanilla".
const LevelRow kRows[] = {
    {L::Module, "module", "The Racket Language", "Racket", "racket", nullptr},
    {L::Beginner, "beginner", "Beginning Student", "BSL", "lang/htdp-beginner", "beginner"},
    {L::BeginnerAbbr, "beginner-abbr", "Beginning Student with List Abbreviations", "BSL+",
     "lang/htdp-beginner-abbr", "beginner-abbr"},
    {L::Intermediate, "intermediate", "Intermediate Student", "ISL", "lang/htdp-intermediate", "intermediate"},
    {L::IntermediateLambda, "intermediate-lambda", "Intermediate Student with lambda", "ISL+",
     "lang/htdp-intermediate-lambda", "intermediate-lambda"},
    {L::Advanced, "advanced", "Advanced Student", "ASL", "lang/htdp-advanced", nullptr},
    {L::SdpBeginner, "sdp-beginner", "Schreibe Dein Programm! - Anfänger", "SDP Anfänger",
     "deinprogramm/sdp/beginner", "sdp-beginner"},
    {L::SdpVanilla, "sdp", "Schreibe Dein Programm!", "SDP", "deinprogramm/sdp/vanilla", "sdp-vanilla"},
    {L::SdpAdvanced, "sdp-advanced", "Schreibe Dein Programm! - fortgeschritten", "SDP fortgeschritten",
     "deinprogramm/sdp/advanced", nullptr},
    {L::R5rs, "r5rs", "R5RS", "R5RS", "r5rs", nullptr},
    {L::PrettyBig, "pretty-big", "Pretty Big", "Pretty Big", "lang/plt-pretty-big", nullptr},
};

TEST(LanguageLevelTable, EveryLevelHasItsRow) {
    // Only the count is compared, so a row entered twice in place of another would pass here. Keep
    // one row per level when editing the table.
    ASSERT_EQ(std::size(kRows), static_cast<size_t>(LanguageLevel::kCount));
    for (const auto& r : kRows) {
        LanguageLevel l = r.level;
        SCOPED_TRACE(r.id);
        EXPECT_EQ(l.id(), r.id);
        EXPECT_EQ(LanguageLevel::from_id(r.id), l);
        EXPECT_EQ(l.display_name(), r.display);
        EXPECT_EQ(vandrel::language_short_name(l, ""), r.label);
        // The empty text matters for Module alone, which looks for a #lang line and falls back to
        // "racket" when there is none.
        EXPECT_EQ(l.module_path(""), r.module_path);
        // Levels other than Module ignore the text, even a #lang line.
        if (l != L::Module) {
            EXPECT_EQ(l.module_path("#lang htdp/bsl\n"), r.module_path);
        }
        // The result is optional. Comparing an empty one with a string below counts as unequal, so
        // a level that lost its stepper fails the test without being dereferenced.
        auto step = l.stepper_id("");
        if (r.stepper) {
            EXPECT_EQ(step, r.stepper);
        } else {
            EXPECT_FALSE(step);
        }
        // Values 1 to 5 are the htdp levels and 6 to 8 the DeinProgramm ones. Module is 0, and
        // R5rs and PrettyBig come after 8, so a level inserted in the middle would shift this
        // range and the tables indexed by value.
        EXPECT_EQ(l.is_teaching(), r.level >= 1 && r.level <= 8);
    }
}

// The lookup neither trims blanks nor folds case, and it takes no other kind of name:
// "sdp-vanilla" is a stepper id, "SDP" a label and "htdp/bsl" a #lang name.
TEST(LanguageLevelTable, FromIdIsExact) {
    for (const char* bad : {"sdp-vanilla", "", "Beginner", "SDP", "module ", " r5rs", "pretty big", "htdp/bsl"})
        EXPECT_FALSE(LanguageLevel::from_id(bad)) << bad;
    EXPECT_EQ(LanguageLevel::from_id("sdp"), L::SdpVanilla);
    EXPECT_EQ(*L(L::SdpVanilla).stepper_id(""), "sdp-vanilla");
}

// The whole string has to match, so "htdp/bsl ; comment" finds nothing and the caller must cut the
// name out of the line first. Two names lead to SdpVanilla, with and without "/vanilla", so the
// mapping cannot be reversed from the level alone.
TEST(LanguageLevelTable, FromLangName) {
    struct Case {
        const char* name;
        // Empty when the name belongs to no teaching level. This includes "r5rs", which is a level
        // id but is not recognised as a #lang name.
        std::optional<L::Value> level;
    } cases[] = {
        {"htdp/bsl", L::Beginner},
        {"htdp/bsl+", L::BeginnerAbbr},
        {"htdp/isl", L::Intermediate},
        {"htdp/isl+", L::IntermediateLambda},
        {"htdp/asl", L::Advanced},
        {"deinprogramm/sdp/beginner", L::SdpBeginner},
        {"deinprogramm/sdp", L::SdpVanilla},
        {"deinprogramm/sdp/vanilla", L::SdpVanilla},
        {"deinprogramm/sdp/advanced", L::SdpAdvanced},
        {"HTDP/BSL", std::nullopt},
        {"htdp/bsl ; comment", std::nullopt},
        {"htdp", std::nullopt},
        {"racket", std::nullopt},
        {"r5rs", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = LanguageLevel::from_lang_name(c.name);
        if (c.level) {
            EXPECT_EQ(got, *c.level) << c.name;
        } else {
            EXPECT_FALSE(got) << c.name;
        }
    }
}

// For a Module program the path comes from the text. A teaching language's name is translated, as
// "htdp/isl+" becomes "lang/htdp-intermediate-lambda", any other name in these cases is passed
// through as it stands, and a text without a #lang line gives "racket".
TEST(LanguageLevelTable, ModulePathOfModuleProgram) {
    struct Case {
        const char* text;
        const char* path;
    } cases[] = {
        {"#lang htdp/isl+\n(define x 1)", "lang/htdp-intermediate-lambda"},
        {"#lang deinprogramm/sdp\n", "deinprogramm/sdp/vanilla"},
        {"(define x 1)\n", "racket"},
        {"", "racket"},
        {"#lang racket/base ; the usual\n", "racket/base"},
        {"#lang typed/racket\t#:no-check\n", "typed/racket"},
        {";; c\n#| a #| b |# |#\n#lang scribble/manual\n", "scribble/manual"},
        {"#lang htdp/bsl ; a comment\n", "lang/htdp-beginner"},  // the name ends at the blank
    };
    for (const auto& c : cases) EXPECT_EQ(L(L::Module).module_path(c.text), c.path) << c.text;
}

// A Module program can be stepped only when its #lang line names a teaching level that has a
// stepper itself. The answer is then the single id "module", not the level's own: "#lang htdp/bsl"
// gives "module", while "#lang htdp/asl" gives nothing because Advanced has no stepper.
TEST(LanguageLevelTable, StepperIdOfModuleProgram) {
    struct Case {
        const char* text;
        std::optional<std::string> id;
    } cases[] = {
        {"#lang htdp/bsl\n", "module"},
        {"#lang htdp/isl+\n", "module"},
        {"#lang deinprogramm/sdp\n", "module"},
        {"#| note |#\n#lang deinprogramm/sdp/beginner\n", "module"},
        {"#lang htdp/asl\n", std::nullopt},
        {"#lang deinprogramm/sdp/advanced\n", std::nullopt},
        {"#lang racket\n", std::nullopt},
        {"(+ 1 2)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = L(L::Module).stepper_id(c.text);
        // Converting the result gives both sides the same type, so one comparison covers a
        // matching id as well as two empty values.
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.id) << c.text;
    }
    // Advanced never steps, whatever the text says.
    EXPECT_FALSE(L(L::Advanced).stepper_id("#lang htdp/bsl\n"));
    // For a level other than Module the chosen level decides, even when the text names a language
    // without a stepper.
    EXPECT_EQ(L(L::Beginner).stepper_id("#lang racket\n"), "beginner");
}

// Runs over the non-teaching levels too. They are not DeinProgramm levels, so they get the same
// values as Beginner: case-sensitive reading and constructor printing. Callers may therefore ask
// for settings at any level.
TEST(LanguageLevelTable, DefaultTeachingSettings) {
    for (auto l : all_levels()) {
        SCOPED_TRACE(std::string(l.id()));
        TeachingSettings s = vandrel::teaching_settings_for_level(l);
        bool sdp = l.is_deinprogramm();
        EXPECT_EQ(s.case_sensitive, !sdp);
        EXPECT_EQ(s.printing_style, sdp ? PrintingStyle::Write : PrintingStyle::Constructor);
        EXPECT_EQ(s.fraction_style, FractionStyle::RepeatingDecimal);
        // Advanced is the one level that shows sharing by default; the DeinProgramm advanced level
        // does not.
        EXPECT_EQ(s.show_sharing, l == L::Advanced);
        EXPECT_TRUE(s.insert_newlines);
        EXPECT_EQ(s.annotations, "none");
        EXPECT_FALSE(s.tracing);
        EXPECT_TRUE(s.teachpacks.empty());
        EXPECT_FALSE(s.true_false_empty_as_ids);
        EXPECT_EQ(s.writing_style, l == L::SdpAdvanced ? WritingStyle::Datum : WritingStyle::Explicit);
    }
}

// The label is rebuilt from the language name and not copied from the line. That is why a trailing
// comment or code disappears, and why "#!r6rs" is shown as "#lang r6rs".
TEST(LanguageLevelTable, ShortNameOfModuleProgram) {
    struct Case {
        const char* text;
        const char* label;
    } cases[] = {
        {"#lang racket ; my program  \n(define x 1)", "#lang racket"},
        {"#lang racket (define x 1)", "#lang racket"},
        {"#lang htdp/bsl\n", "#lang htdp/bsl"},
        {"#!r6rs\n", "#lang r6rs"},
        {"(define x 1)", "Racket"},
        {"", "Racket"},
    };
    for (const auto& c : cases) EXPECT_EQ(vandrel::language_short_name(L::Module, c.text), c.label) << c.text;
    // A level other than Module keeps its fixed label, whatever language the text names.
    EXPECT_EQ(vandrel::language_short_name(L::SdpBeginner, "#lang racket\n"), "SDP Anfänger");
}

// ---------------------------------------------------------------------------
// The #lang line
// ---------------------------------------------------------------------------

TEST(LangLineName, Cases) {
    // Before the name the scanner may skip white space, line comments, nested block comments and
    // script lines, but no datum. Block comments are counted: "#| a #| b |#" opens two and closes
    // one, so the rest of the text is still comment and no name is found. A script line ending in
    // a backslash continues on the next line, so in the "/bin/sh \" case "#lang racket" is
    // swallowed and "htdp/bsl" is the answer.
    struct Case {
        const char* text;
        // Empty means that no language was found. The scanner never reports an empty string as a
        // name, not even for "#lang" followed only by blanks.
        std::optional<std::string> name;
    } cases[] = {
        {"#lang racket", "racket"},
        {"#lang racket/base\n(define x 1)", "racket/base"},
        {"\n\n   \t#lang racket\n", "racket"},
        {";; one\n; two\n#lang htdp/bsl\n", "htdp/bsl"},
        {"\n;; c\n#| outer #| inner |# still outer |#\n  #lang htdp/isl\n", "htdp/isl"},
        {"#|#|x|#|##lang racket", "racket"},
        {"#| never closed\n#lang racket\n", std::nullopt},
        {"#| a #| b |#\n#lang racket\n", std::nullopt},
        {"; comment without end", std::nullopt},
        {"#lang\nracket", std::nullopt},
        {"#lang", std::nullopt},
        {"#langracket", std::nullopt},
        {"#lang-racket", std::nullopt},
        {"#lang\tracket", "racket"},
        {"#lang   \n", std::nullopt},
        {"#!r6rs\n(display 1)", "r6rs"},
        {"#!+x\n", "+x"},
        // "#!" before a space or "/" is a script's command line, a comment;
        // before anything else but a name it is no language.
        {"#!/usr/bin/racket", std::nullopt},
        {"#!/usr/bin/env racket\n#lang racket\n(g 4)", "racket"},
        {"#! /usr/bin/racket\n#lang htdp/bsl\n", "htdp/bsl"},
        {";; c\n#!/bin/sh\n#!r6rs\n", "r6rs"},
        {"#! /bin/sh \\\n#lang racket\n#lang htdp/bsl\n", "htdp/bsl"},
        {"#! /bin/sh\r#lang racket\n", std::nullopt},
        {"#!\n#lang racket", std::nullopt},
        {"#!(x)\n#lang racket", std::nullopt},
        // The name ends at the first white space, as Racket reads it.
        {"#lang racket ; comment\r\n", "racket"},
        {"#lang racket (define x 1)", "racket"},
        {"#lang at-exp racket\n", "at-exp"},
        {"#lang racket\xC2\xA0(x)", "racket"},
        {"#!r6rs (display 1)", "r6rs"},
        // A lone CR ends the name, but a comment runs on to the line feed.
        {"#lang racket\r(define x 1)\r", "racket"},
        {"; c\r#lang racket\r", std::nullopt},
        {"; c\r#lang racket\n", std::nullopt},
        {"; c\r(x)\n#lang racket\r", "racket"},
        {"; c\r\n#lang racket", "racket"},
        {"#| c\r|#\r#lang racket\r", "racket"},
        {"\xC2\xA0\xE3\x80\x80#lang racket\xE3\x80\x80\n", "racket"},  // Unicode spaces
        {"(module m racket)\n#lang racket", std::nullopt},
        {"#;(x)\n#lang racket", std::nullopt},
        {"", std::nullopt},
        {"  \n  ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vandrel::lang_line_name(c.text), c.name) << c.text;
}

// ---------------------------------------------------------------------------
// Module names and symbols
// ---------------------------------------------------------------------------

TEST(HeaderModname, Cases) {
    // The name is the last path component without its last extension, so "archive.tar.gz" keeps
    // ".tar". A leading dot does not start an extension, and a trailing slash is ignored. When no
    // usable component is left, as for "/" or "/a/..", the name is "unsaved". A byte that is not
    // valid UTF-8 becomes U+FFFD, so the header stays valid text.
    struct Case {
        // Empty for a program that has no file yet.
        std::optional<fs::path> path;
        const char* name;
    } cases[] = {
        {std::nullopt, "unsaved"},
        {fs::path("/home/u/foo.rkt"), "foo"},
        {fs::path("foo.rkt"), "foo"},
        {fs::path("/a/archive.tar.gz"), "archive.tar"},
        {fs::path("/a/.hidden"), ".hidden"},
        {fs::path("/a/.hidden.rkt"), ".hidden"},
        {fs::path("/a/noext"), "noext"},
        {fs::path("/a/dir/"), "dir"},
        {fs::path("/"), "unsaved"},
        {fs::path(""), "unsaved"},
        {fs::path("/a/.."), "unsaved"},
        {fs::path("/a/b\xFF.rkt"), "b\xEF\xBF\xBD"},
        {fs::path("/a/grüße.rkt"), "grüße"},
    };
    for (const auto& c : cases) EXPECT_EQ(vandrel::header_modname(c.path), c.name) << (c.path ? *c.path : "none");
}

TEST(RacketSymbolText, Cases) {
    struct Case {
        const char* text;
        // The expected spelling. Decimal numbers and words such as "inf" or "NaN" need bars to
        // remain symbols, while "1e", "e5" and "1/2" are left bare. A "#" needs quoting at the
        // start but not inside "a#b".
        const char* symbol;
    } cases[] = {
        {"foo", "foo"},
        {"foo-bar?", "foo-bar?"},
        {"grüße", "grüße"},
        {"a#b", "a#b"},
        {"1/2", "1/2"},
        {"+", "+"},
        {"1e", "1e"},
        {"e5", "e5"},
        {"my file", "|my file|"},
        {"", "||"},
        {"123", "|123|"},
        {"-7", "|-7|"},
        {"1.", "|1.|"},
        {".5", "|.5|"},
        {"1.5e-3", "|1.5e-3|"},
        {"2E10", "|2E10|"},
        {"inf", "|inf|"},
        {"-Infinity", "|-Infinity|"},
        {"NaN", "|NaN|"},
        {".", "|.|"},
        {"#x", "|#x|"},
        {"a(b)", "|a(b)|"},
        {"semi;colon", "|semi;colon|"},
        {"tab\there", "|tab\there|"},
        {"nbsp\xC2\xA0x", "|nbsp\xC2\xA0x|"},
        {"a|b", "a\\|b"},
        {"back\\slash", "back\\\\slash"},
        {"a b|#c", "a\\ b\\|\\#c"},
        {"#|x", "\\#\\|x"},
        {"nb\xC2\xA0|", "nb\\\xC2\xA0\\|"},
    };
    for (const auto& c : cases) EXPECT_EQ(vandrel::racket_symbol_text(c.text), c.symbol) << c.text;
}

// ---------------------------------------------------------------------------
// Datum reader
// ---------------------------------------------------------------------------

TEST(DatumReader, PrefixCases) {
    // The reader takes one datum and ignores what follows it. Brackets must close with their own
    // kind, so "(a ]" is refused, yet a list in square brackets is written back with round ones. A
    // bar quotes only at the start of a symbol: "a|b c" yields the symbol a|b and stops at the
    // blank.
    struct Case {
        const char* text;
        std::optional<std::string> display;  // datum_display of the result
        // A count of bytes from the start of the text, with leading blanks included: two blanks
        // and the five bytes of "(a b)" make 7. The string "é" takes 4, two quotes and two bytes
        // for the letter. The zeros in the failing rows are not compared.
        size_t consumed;
    } cases[] = {
        {"  (a b)  rest", "(a b)", 7},
        {"[a (b #t)]", "(a (b #t))", 10},
        // Numbers are read as symbols and so written back "|"-quoted.
        {"#(1 x)", "#(|1| x)", 6},
        {"#t", "#t", 2},
        {"#true", "#t", 5},
        {"#false)", "#f", 6},
        {"#truthy", "|#truthy|", 7},
        {"\"a\\nb\\t\\\"c\\q\"", "\"a\\nb\t\\\"cq\"", 13},
        {"|a b|", "|a b|", 5},
        {"|(|", "|(|", 3},
        {"a\\ b", "|a b|", 4},
        {"a|b c", "a\\|b", 3},
        {"abc\"def\"", "abc", 3},
        {"\"é\"", "\"é\"", 4},
        {"(lib \"image.rkt\" \"teachpack\" \"2htdp\")", "(lib \"image.rkt\" \"teachpack\" \"2htdp\")", 37},
        {"(a\r\n b)", "(a b)", 7},
        {"(a ]", std::nullopt, 0},
        {"[a )", std::nullopt, 0},
        {"(a b", std::nullopt, 0},
        {")", std::nullopt, 0},
        {"\"abc", std::nullopt, 0},
        {"|abc", std::nullopt, 0},
        {"abc\\", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"  \n ", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto got = vandrel::read_datum_prefix(c.text);
        // Ends the test on a mismatch, because the lines below dereference both optionals and rely
        // on them being filled together.
        ASSERT_EQ(got.has_value(), c.display.has_value()) << c.text;
        if (!got) continue;
        EXPECT_EQ(vandrel::datum_display(got->first), *c.display) << c.text;
        EXPECT_EQ(got->second, c.consumed) << c.text;
    }
}

TEST(DatumReader, KindsAndDisplay) {
    auto d = vandrel::read_datum_prefix("(x \"s\" #f #(y) |z w|)");
    ASSERT_TRUE(d);
    // Built by hand so that the kinds are compared and not just the printed form. In text a
    // boolean, a symbol and a string could be confused more easily.
    Datum want = Datum::list({Datum::symbol("x"), Datum::str("s"), Datum::boolean_of(false),
                              Datum::vector({Datum::symbol("y")}), Datum::symbol("z w")});
    EXPECT_EQ(d->first, want);
    // Holds a backslash followed by the letter n and also a real line feed. The two must stay
    // apart: the first is written as two backslashes and n, the second as one backslash and n. The
    // tab is written as it is.
    Datum s = Datum::str("q\"b\\n\nt\t");
    EXPECT_EQ(vandrel::datum_display(s), "\"q\\\"b\\\\n\\nt\t\"");
    // Reading the written form must give back an equal datum, which ties the escapes of the writer
    // to those of the reader.
    auto back = vandrel::read_datum_prefix(vandrel::datum_display(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, s);
}

// The lookup wants a list whose first item is the symbol b and which has a second item, and it
// returns that second item. The bare x is passed over, ("b" 1) has a string as its key, and (b 2
// 3) comes before (b 4), so the result is 2. The third item is ignored.
TEST(DatumReader, Assoc) {
    auto d = vandrel::read_datum_prefix("(x (a) (\"b\" 1) (b 2 3) (b 4))");
    ASSERT_TRUE(d);
    const Datum* v = vandrel::datum_assoc(d->first.items, "b");
    ASSERT_TRUE(v);
    // Digits are read as a symbol, so the expected value is the symbol "2" and not a number.
    EXPECT_EQ(*v, Datum::symbol("2"));
    EXPECT_FALSE(vandrel::datum_assoc(d->first.items, "a"));  // one element only
    EXPECT_FALSE(vandrel::datum_assoc(d->first.items, "c"));
}

// Exactly kMaxDatumDepth nested lists are accepted and one more is refused. Without a limit, a
// reader that calls itself for each opening bracket could run out of stack on the long inputs
// below.
TEST(DatumReader, DepthIsLimited) {
    const size_t max = vandrel::kMaxDatumDepth;
    std::string ok = std::string(max, '(') + std::string(max, ')');
    auto d = vandrel::read_datum_prefix(ok);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->second, ok.size());
    EXPECT_EQ(vandrel::datum_display(d->first), ok);

    std::string deep = std::string(max + 1, '(') + std::string(max + 1, ')');
    EXPECT_FALSE(vandrel::read_datum_prefix(deep));
    // This input is unbalanced and would be refused in any case. The point is that the call
    // returns at all; the same holds for the vectors that follow, whose "#(" must count towards
    // the depth like a plain bracket.
    EXPECT_FALSE(vandrel::read_datum_prefix(std::string(200000, '[')));
    std::string vectors;
    for (int i = 0; i < 200000; ++i) vectors += "#(";
    EXPECT_FALSE(vandrel::read_datum_prefix(vectors));
}

// ---------------------------------------------------------------------------
// Writing the header
// ---------------------------------------------------------------------------

TEST(WriteLangHeader, GoldenBeginningStudentFoo) {
    // Takes the module name through header_modname, so the golden file also covers the step from
    // "/x/foo.rkt" to "foo". The comparison is byte for byte, comment lines included.
    auto h = vandrel::write_lang_header(L::Beginner, vandrel::header_modname(fs::path("/x/foo.rkt")),
                                        vandrel::teaching_settings_for_level(L::Beginner));
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, fixture("beginner_foo.header"));
}

TEST(WriteLangHeader, GoldenSdpAdvancedFoo) {
    // Names the correctly spelled reader file, whatever the installed Racket ships.
    auto h = vandrel::write_lang_header(L::SdpAdvanced, "foo", vandrel::teaching_settings_for_level(L::SdpAdvanced));
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, fixture("sdp_advanced_foo.header"));
}

TEST(WriteLangHeader, NoHeaderOutsideTeachingLevels) {
    // The settings passed are complete, so it is the level alone that leads to an empty result.
    // Callers must check for it before dereferencing.
    for (LanguageLevel l : {L::Module, L::R5rs, L::PrettyBig})
        EXPECT_FALSE(vandrel::write_lang_header(l, "foo", vandrel::teaching_settings_for_level(l))) << l.id();
}

TEST(WriteLangHeader, ShapeOfEveryTeachingLevel) {
    // Indexed by the level's value minus one, so the order has to follow the enum: Beginner is 1
    // and uses entry 0, SdpAdvanced is 8 and uses entry 7.
    const char* specs[] = {
        "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname ",
        "#reader(lib \"htdp-beginner-abbr-reader.ss\" \"lang\")((modname ",
        "#reader(lib \"htdp-intermediate-reader.ss\" \"lang\")((modname ",
        "#reader(lib \"htdp-intermediate-lambda-reader.ss\" \"lang\")((modname ",
        "#reader(lib \"htdp-advanced-reader.ss\" \"lang\")((modname ",
        "#reader(lib \"beginner-reader.rkt\" \"deinprogramm\" \"sdp\")((modname ",
        "#reader(lib \"vanilla-reader.rkt\" \"deinprogramm\" \"sdp\")((modname ",
        "#reader(lib \"advanced-reader.rkt\" \"deinprogramm\" \"sdp\")((modname ",
    };
    for (auto l : teaching_levels()) {
        SCOPED_TRACE(std::string(l.id()));
        auto h = vandrel::write_lang_header(l, "m", vandrel::teaching_settings_for_level(l));
        ASSERT_TRUE(h);
        // Two comment lines and one line of data, the last ending in a line feed too. The parser
        // counts on this layout, so the settings may never be wrapped onto a fourth line.
        EXPECT_EQ(std::count(h->begin(), h->end(), '\n'), 3);
        // The three brackets close the settings vector, the entry around it and the list of
        // options.
        EXPECT_TRUE(h->ends_with(")))\n"));
        auto nl2 = h->find('\n', h->find('\n') + 1);
        std::string line3 = h->substr(nl2 + 1);
        EXPECT_TRUE(line3.starts_with(specs[static_cast<int>(l) - 1])) << line3;
        EXPECT_TRUE(h->starts_with(l.is_htdp() ? ";; The first three lines" : ";; Die ersten drei Zeilen"));
        EXPECT_NE(line3.find(l.is_htdp() ? ") (htdp-settings #(" : ") (deinprogramm-settings #("),
                  std::string::npos);
    }
}

// The two vectors have nine items each and agree in the first six. The htdp one goes on with
// tracing, teachpacks and the true/false/empty flag, the DeinProgramm one with writing style,
// tracing and teachpacks. The items are told apart by position, so moving one would make other
// settings be read wrongly.
TEST(WriteLangHeader, VectorOrderPerFamily) {
    TeachingSettings s;
    s.case_sensitive = false;
    s.printing_style = PrintingStyle::TradWrite;
    s.fraction_style = FractionStyle::MixedFractionE;
    s.show_sharing = true;
    s.insert_newlines = false;
    s.annotations = "none";
    s.tracing = true;
    s.teachpacks = {"(lib \"a.rkt\" \"t\")", "(lib \"b.rkt\" \"t\")"};
    s.true_false_empty_as_ids = true;
    s.writing_style = WritingStyle::Datum;
    // The name "my mod" contains a blank and so appears between bars. The writing style is set to
    // Datum above, but an htdp vector has no place for it and the word "datum" must not turn up.
    auto htdp = vandrel::write_lang_header(L::Intermediate, "my mod", s);
    ASSERT_TRUE(htdp);
    EXPECT_TRUE(htdp->ends_with(
        "((modname |my mod|) (read-case-sensitive #f) (teachpacks ((lib \"a.rkt\" \"t\") (lib \"b.rkt\" \"t\"))) "
        "(htdp-settings #(#f trad-write mixed-fraction-e #t #f none #t ((lib \"a.rkt\" \"t\") (lib \"b.rkt\" "
        "\"t\")) #t)))\n"))
        << *htdp;
    // The same settings for the other family. Here "datum" stands in seventh place, and
    // true_false_empty_as_ids, though set, is not written. The teachpacks appear twice, in their
    // own entry and in the vector.
    auto sdp = vandrel::write_lang_header(L::SdpVanilla, "a|b", s);
    ASSERT_TRUE(sdp);
    EXPECT_TRUE(sdp->ends_with(
        "((modname a\\|b) (read-case-sensitive #f) (teachpacks ((lib \"a.rkt\" \"t\") (lib \"b.rkt\" \"t\"))) "
        "(deinprogramm-settings #(#f trad-write mixed-fraction-e #t #f none datum #t ((lib \"a.rkt\" \"t\") "
        "(lib \"b.rkt\" \"t\")))))\n"))
        << *sdp;
}

// ---------------------------------------------------------------------------
// Reading the header
// ---------------------------------------------------------------------------

TeachingSettings odd_settings() {
    // Values chosen mostly away from the defaults, so that an item dropped or swapped between
    // writing and reading changes the result. For some levels a value is the default all the same,
    // such as case-insensitive reading for the DeinProgramm ones.
    TeachingSettings s;
    s.case_sensitive = false;
    s.printing_style = PrintingStyle::Quasiquote;
    s.fraction_style = FractionStyle::MixedFraction;
    s.show_sharing = true;
    s.insert_newlines = false;
    s.annotations = "none";
    s.tracing = true;
    s.teachpacks = {"(lib \"image.rkt\" \"teachpack\" \"2htdp\")", "(lib \"universe.rkt\" \"teachpack\" \"2htdp\")"};
    s.true_false_empty_as_ids = true;
    s.writing_style = WritingStyle::Datum;
    return s;
}

// Runs each level with its defaults and with the odd settings, since defaults alone would also
// come back if the parser ignored the vector.
TEST(ParseLangHeader, RoundTripEveryTeachingLevel) {
    const std::string body = "(define x 1)\n\nx ; ünïcode\n";
    for (auto l : teaching_levels()) {
        for (const TeachingSettings& s : {vandrel::teaching_settings_for_level(l), odd_settings()}) {
            SCOPED_TRACE(std::string(l.id()));
            auto text = vandrel::text_with_lang_header(l, s, fs::path("/w/my file.rkt"), body);
            auto h = vandrel::parse_lang_header(text);
            EXPECT_EQ(h.level, l);
            EXPECT_EQ(h.body, body);
            // The header and the body together must be the whole text, so no byte is lost or
            // doubled at the cut between them.
            EXPECT_EQ(h.header + std::string(h.body), text);
            // The field the level's vector does not carry takes the level's default.
            TeachingSettings want = s;
            auto defaults = vandrel::teaching_settings_for_level(l);
            // For example, Beginner with the odd settings writes no writing style, so Datum goes
            // in and Explicit comes back.
            if (l.is_htdp()) want.writing_style = defaults.writing_style;
            else want.true_false_empty_as_ids = defaults.true_false_empty_as_ids;
            EXPECT_EQ(h.settings, want);
        }
    }
}

TEST(ParseLangHeader, ReadsTheGoldenFiles) {
    const std::string text = fixture("beginner_foo.header") + "(+ 1 2)\n";
    auto h = vandrel::parse_lang_header(text);
    EXPECT_EQ(h.level, L::Beginner);
    EXPECT_EQ(h.settings, vandrel::teaching_settings_for_level(L::Beginner));
    EXPECT_EQ(h.body, "(+ 1 2)\n");
    EXPECT_EQ(h.header, fixture("beginner_foo.header"));
    const std::string sdp = fixture("sdp_advanced_foo.header");
    auto s = vandrel::parse_lang_header(sdp);
    EXPECT_EQ(s.level, L::SdpAdvanced);
    EXPECT_EQ(s.settings, vandrel::teaching_settings_for_level(L::SdpAdvanced));
    EXPECT_EQ(s.body, "");
}

TEST(ParseLangHeader, CrlfFile) {
    std::string text = fixture("crlf_intermediate.rkt");
    auto h = vandrel::parse_lang_header(text);
    ASSERT_EQ(h.level, L::Intermediate);
    EXPECT_EQ(h.body, "(define x 1)\r\nx\r\n");
    EXPECT_EQ(h.settings.printing_style, PrintingStyle::Quasiquote);
    EXPECT_EQ(h.settings.fraction_style, FractionStyle::MixedFraction);
    EXPECT_TRUE(h.settings.tracing);
    EXPECT_EQ(h.settings.teachpacks, std::vector<std::string>{"(lib \"image.rkt\" \"teachpack\" \"2htdp\")"});
}

// Stand for the two comment lines. The parser asks only that they begin with ";;" and does not
// compare their wording, so headers in English and German pass alike.
const std::string kL1 = ";; first\n";
const std::string kL2 = ";; second\n";
const std::string kSpec = "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")";
const std::string kSdpSpec = "#reader(lib \"vanilla-reader.rkt\" \"deinprogramm\" \"sdp\")";

// Texts that are not a header: they open as module programs, unchanged.
TEST(ParseLangHeader, MalformedIsNoHeader) {
    // Taken together, a header needs two lines that start with ";;", then a line starting with
    // "#reader", a known reader file in the right collection, and a balanced list of options on
    // that same line. The file name alone is not enough: "beginner-reader.rkt" is refused with
    // "lang", since it belongs to "deinprogramm" "sdp".
    const std::string cases[] = {
        "",
        "#lang racket\n(define x 1)\n",
        kL1 + kSpec + "((modname a))\n",                            // one comment line
        kL1 + kL2 + "\n" + kSpec + "((modname a))\n",               // empty line 3
        kL1 + kL2,                                                  // empty line 3 at the end
        "; one\n" + kL2 + kSpec + "((modname a))\n",                // line 1 not ";;"
        kL1 + " ;; x\n" + kSpec + "((modname a))\n",                // line 2 not ";;"
        kL1 + kL2 + " " + kSpec + "((modname a))\n",                // line 3 not "#reader"
        kL1 + kL2 + kSpec + "\n(define x 1)\n",                     // no options list
        kL1 + kL2 + kSpec + "   \n((modname a))\n",                 // options on the next line
        kL1 + kL2 + kSpec + "modname\n",                            // options not a list
        kL1 + kL2 + "#reader(lib \"foo-reader.ss\" \"lang\")((modname a))\n",
        kL1 + kL2 + "#reader(lib \"beginner-reader.rkt\" \"lang\")((modname a))\n",
        kL1 + kL2 + "#reader(lib)((modname a))\n",
        kL1 + kL2 + "#reader(file \"htdp-beginner-reader.ss\" \"lang\")((modname a))\n",
        kL1 + kL2 + "#reader\"htdp-beginner-reader.ss\"((modname a))\n",
        kL1 + kL2 + kSpec + "((modname a) (teachpacks ((lib \"x.rkt\")))\n",  // unbalanced
        kL1 + kL2 + kSpec + std::string(100000, '(') + "\n",
    };
    for (const auto& text : cases) {
        auto h = vandrel::parse_lang_header(text);
        // The message is cut to 200 bytes because one case holds 100000 brackets.
        EXPECT_EQ(h.level, L::Module) << text.substr(0, 200);
        EXPECT_EQ(h.body, text) << text.substr(0, 200);
        EXPECT_EQ(h.header, "");
        // Nothing of a half-read header may leak through: the settings are those of the Module
        // level, even when the options before the mistake were well formed.
        EXPECT_EQ(h.settings, vandrel::teaching_settings_for_level(L::Module));
    }
}

// Code after the header's data on line 3 belongs to the program: it is in
// the body, so a save (a fresh header plus the body) keeps it.
TEST(ParseLangHeader, CodeAfterTheDataOnLineThreeIsVisible) {
    // Ends right at the closing bracket with no line feed, so that a case decides what follows on
    // the same line.
    const std::string head = kL1 + kL2 + kSpec + "((modname hw) (read-case-sensitive #t))";
    const struct {
        // The expected body starts at the first character after the blanks. Those blanks go to the
        // header, and so does the line end when nothing else stands on the line: from "   \n(+ 1
        // 2)\n" the header takes four bytes.
        std::string rest, body;
    } cases[] = {
        {"(define important 42)\n(+ 1 2)\n", "(define important 42)\n(+ 1 2)\n"},
        {"  (define important 42)", "(define important 42)"},
        {" ; a note\n", "; a note\n"},
        {"   \n(+ 1 2)\n", "(+ 1 2)\n"},  // only spaces: the header as before
        {"\r\n(+ 1 2)\r\n", "(+ 1 2)\r\n"},
    };
    for (const auto& c : cases) {
        const std::string text = head + c.rest;
        auto h = vandrel::parse_lang_header(text);
        EXPECT_EQ(h.level, L::Beginner) << text;
        EXPECT_EQ(h.body, c.body) << text;
        EXPECT_EQ(h.header + std::string(h.body), text);
        // A fresh header ends with a line feed, so code that stood behind the data moves to a line
        // of its own when saved.
        const std::string saved = vandrel::text_with_lang_header(h.level, h.settings, fs::path("/w/hw.rkt"), h.body);
        EXPECT_NE(saved.find(c.body), std::string::npos) << saved;
    }
}

TEST(ParseLangHeader, UnbalancedTeachpackKeepsHeaderLinesInBody) {
    auto s = vandrel::teaching_settings_for_level(L::Beginner);
    s.teachpacks = {"(lib \"image.rkt\" \"teachpack\" \"2htdp\""};
    std::string text = vandrel::text_with_lang_header(L::Beginner, s, fs::path("/a/b.rkt"), "(+ 1 2)\n");
    auto h = vandrel::parse_lang_header(text);
    EXPECT_EQ(h.level, L::Module);
    EXPECT_EQ(h.body, text);
    EXPECT_TRUE(h.body.starts_with(";; The first three lines"));
}

TEST(ParseLangHeader, HeaderWithoutFinalNewline) {
    // A file may end directly after the data; the header is then the entire text and the body is
    // empty.
    std::string text = kL1 + kL2 + kSpec + "((modname a))";
    auto h = vandrel::parse_lang_header(text);
    EXPECT_EQ(h.level, L::Beginner);
    EXPECT_EQ(h.header, text);
    EXPECT_EQ(h.body, "");
}

TEST(ParseLangHeader, MissingOrWrongEntriesTakeDefaults) {
    struct Case {
        std::string line3;
        L::Value level;
        // Applied to the defaults of the row's level to build the expected settings, so a row
        // lists only what its header really changes. An empty function means that the entries were
        // ignored or equal the defaults.
        std::function<void(TeachingSettings&)> change;  // from the level's defaults
    };
    // Entries are judged one by one, and a bad one costs only its own setting. In the first
    // malformed row, 42 is no concern because the module name is dropped anyway, "no" is not a
    // boolean, x is not a list, and (1 2) is a list where a vector is wanted.
    const Case cases[] = {
        {kSpec + "()", L::Beginner, [](TeachingSettings&) {}},
        {kSpec + "((modname 42) (read-case-sensitive \"no\") (teachpacks x) (htdp-settings (1 2)))", L::Beginner,
         [](TeachingSettings&) {}},
        {kSpec + "((read-case-sensitive #f))", L::Beginner, [](TeachingSettings& s) { s.case_sensitive = false; }},
        // The vector comes after read-case-sensitive and decides.
        {kSpec + "((read-case-sensitive #f) (htdp-settings #(#t)))", L::Beginner, [](TeachingSettings&) {}},
        // Only the first entry of a key counts.
        {kSpec + "((read-case-sensitive #f) (read-case-sensitive #t))", L::Beginner,
         [](TeachingSettings& s) { s.case_sensitive = false; }},
        {kSpec + "((htdp-settings #(\"x\" bogus mixed-fraction 1 #f annot #t (x) #t)))", L::Beginner,
         [](TeachingSettings& s) {
             // Items count by position. The string in first place, the unknown word bogus and the
             // 1 for sharing are skipped and leave the defaults, while the good items between them
             // still apply. The (x) in eighth place has no effect on the teachpacks.
             s.fraction_style = FractionStyle::MixedFraction;
             s.insert_newlines = false;
             s.annotations = "annot";
             s.tracing = true;
             s.true_false_empty_as_ids = true;
         }},
        // An htdp vector of eight items leaves the last flag alone.
        {kSpec + "((htdp-settings #(#t write repeating-decimal #f #t none #t ())))", L::Beginner,
         [](TeachingSettings& s) {
             // The other six items repeat the Beginner defaults, so just these two fields move.
             s.printing_style = PrintingStyle::Write;
             s.tracing = true;
         }},
        // The other family's key is ignored.
        {kSpec + "((deinprogramm-settings #(#f write)))", L::Beginner, [](TeachingSettings&) {}},
        // A DeinProgramm vector of eight items still sets writing style and tracing.
        {kSdpSpec + "((deinprogramm-settings #(#t print repeating-decimal-e #t #f none datum #t)))", L::SdpVanilla,
         [](TeachingSettings& s) {
             s.case_sensitive = true;
             s.printing_style = PrintingStyle::Print;
             s.fraction_style = FractionStyle::RepeatingDecimalE;
             s.show_sharing = true;
             s.insert_newlines = false;
             // Seventh in the vector, with tracing in eighth place. In the row after this one both
             // places hold values of the wrong kind, an unknown word and a 7, and the defaults
             // remain.
             s.writing_style = WritingStyle::Datum;
             s.tracing = true;
         }},
        {kSdpSpec + "((deinprogramm-settings #(#f write repeating-decimal #f #t none implicit 7 () #t)))",
         L::SdpVanilla, [](TeachingSettings&) {}},
        {kSdpSpec + "((htdp-settings #(#t)))", L::SdpVanilla, [](TeachingSettings&) {}},
        {kSpec + "((teachpacks ((lib \"a b.rkt\" \"t\") |x y| #t [q])))", L::Beginner,
         [](TeachingSettings& s) { s.teachpacks = {"(lib \"a b.rkt\" \"t\")", "|x y|", "#t", "(q)"}; }},
        // Reader spec variants: .rkt for .ss, repeated suffixes, non-strings skipped.
        {"#reader(lib \"htdp-advanced-reader.rkt\" \"lang\")()", L::Advanced, [](TeachingSettings&) {}},
        {"#reader(lib \"htdp-advanced-reader.rkt.ss.ss\" \"lang\")()", L::Advanced, [](TeachingSettings&) {}},
        {"#reader[lib 7 \"beginner-reader.rkt\" x \"deinprogramm\" \"sdp\"]()", L::SdpBeginner,
         [](TeachingSettings&) {}},
        {"#reader  (lib \"advanced-reader.rkt\" \"deinprogramm\" \"sdp\")   ()  trailing", L::SdpAdvanced,
         [](TeachingSettings&) {}},
    };
    for (const auto& c : cases) {
        // No line feed after "body", so the end of the text is tested without one as well.
        const std::string text = kL1 + kL2 + c.line3 + "\nbody";
        auto h = vandrel::parse_lang_header(text);
        EXPECT_EQ(h.level, c.level) << c.line3;
        auto want = vandrel::teaching_settings_for_level(c.level);
        c.change(want);
        EXPECT_EQ(h.settings, want) << c.line3;
        // Text after the data on line 3 is the program's.
        EXPECT_EQ(h.body, c.line3.ends_with("trailing") ? "trailing\nbody" : "body") << c.line3;
    }
}

// The name is worked out again from the current path on each write, so renaming a file cannot
// leave an old name in its header.
TEST(ParseLangHeader, ModnameIsNeverKept) {
    const std::string text = fixture("beginner_foo.header") + "1\n";
    auto h = vandrel::parse_lang_header(text);
    ASSERT_EQ(h.level, L::Beginner);
    auto saved = vandrel::text_with_lang_header(h.level, h.settings, fs::path("/d/renamed.rkt"), h.body);
    EXPECT_NE(saved.find("((modname renamed)"), std::string::npos);
    // Searches the whole text, so "foo" may not survive in any part of the new header.
    EXPECT_EQ(saved.find("foo"), std::string::npos);
    auto unsaved = vandrel::backend_source_text(h.level, h.settings, std::nullopt, h.body);
    EXPECT_NE(unsaved.text.find("((modname unsaved)"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Text sent to backends
// ---------------------------------------------------------------------------

TEST(BackendSourceText, NonTeachingLevelsSendTheTextAlone) {
    // Deliberately passes the settings of Beginner and a path, to show that neither has an effect
    // when the level writes no header.
    for (LanguageLevel l : {L::Module, L::R5rs, L::PrettyBig}) {
        auto s = vandrel::backend_source_text(l, vandrel::teaching_settings_for_level(L::Beginner),
                                              fs::path("/a/b.rkt"), "#lang racket\n1");
        EXPECT_EQ(s.text, "#lang racket\n1");
        // With no header in front, positions a backend reports need no shift.
        EXPECT_EQ(s.offset, CharCount{0});
        EXPECT_EQ(vandrel::text_with_lang_header(l, {}, std::nullopt, "x"), "x");
    }
}

// The offset is the length of the header in characters, for turning a position in the sent text
// into one in the visible text. Counting bytes would go wrong as soon as the module name or a
// comment line has an umlaut.
TEST(BackendSourceText, OffsetCountsCharacters) {
    for (auto l : teaching_levels()) {
        SCOPED_TRACE(std::string(l.id()));
        auto settings = vandrel::teaching_settings_for_level(l);
        // Has multibyte letters of its own. They come after the header and must not be counted in
        // the offset.
        const std::string visible = "(ünï)";
        auto s = vandrel::backend_source_text(l, settings, fs::path("/w/Größe λ.rkt"), visible);
        auto header = *vandrel::write_lang_header(l, "Größe λ", settings);
        EXPECT_EQ(s.text, header + visible);
        // Two bytes per ö, ß, λ, and for the German comment lines ü.
        size_t multibyte = 0;
        // Counts UTF-8 continuation bytes, those of the form 10xxxxxx. For ö, the bytes C3 B6, the
        // mask leaves C0 and 80, so one of the two is counted, and size minus this sum is the
        // number of characters.
        for (unsigned char c : header) multibyte += (c & 0xC0) == 0x80;
        EXPECT_GT(multibyte, 0u);
        EXPECT_EQ(s.offset.value, header.size() - multibyte);
        // Makes sure that the byte and character counts really differ here, since otherwise the
        // check above could not tell them apart.
        EXPECT_LT(s.offset.value, header.size());
        // The text saved to a file and the text sent to a backend must be the same, or positions
        // would not fit the file.
        EXPECT_EQ(vandrel::text_with_lang_header(l, settings, fs::path("/w/Größe λ.rkt"), visible), s.text);
        EXPECT_NE(header.find("(modname |Größe λ|)"), std::string::npos);
    }
}

}  // namespace
