// What a switch to a teaching level deletes of the #lang line.
#include "racket_ui/language.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vandrel {
namespace {

// The text left after the deletion (the cases are ASCII: characters are
// bytes); none when nothing is deleted.
std::optional<std::string> after_deletion(const std::string& text) {
    const auto range = lang_line_deletion(text);
    if (!range) return std::nullopt;
    return text.substr(0, range->first) + text.substr(range->second);
}

// A language that chains to another goes whole, as far as Racket reads the
// chain; code after it on the same line stays.
TEST(LanguageLine, DeletionTakesTheWholeChainOfReaders) {
    struct Case {
        const char* text;
        std::optional<std::string> left;
    };
    const Case cases[] = {
        {"#lang racket\n\n(f)", "(f)"},
        {"#lang racket (define x 1)\n(f)", "(define x 1)\n(f)"},
        {"#lang at-exp racket\n(f)", "(f)"},
        {"#lang at-exp racket (define x 1)\n(f)", "(define x 1)\n(f)"},
        {"#lang at-exp s-exp racket/base\n\n(f)", "(f)"},
        {"#lang errortrace at-exp racket/base (f)", "(f)"},
        {"#lang 2d racket\n(f)", "(f)"},
        {"#lang planet a/b:1/lang (f)", "(f)"},
        {"#lang s-exp racket/base (define x 1)", "(define x 1)"},
        {"#lang s-exp racket/base(define x 1)", "(define x 1)"},
        {"#lang s-exp \"lang.rkt\"\n(f)", "(f)"},
        {"#lang reader (submod racket/base reader) (f)", "(f)"},
        // A datum runs on over lines; the code after it on its last line stays.
        {"#lang reader (lib \"x.rkt\"\n  \"y\") (f)\n(g)", "(f)\n(g)"},
        {"#lang at-exp   racket\t \r\n\r\n(f)", "(f)"},
        {";; c\n#lang at-exp racket\n(f)", ";; c\n(f)"},
        // Only the chaining languages read on: any other name ends the
        // chain, the rest is code.
        {"#lang racket at-exp (f)", "at-exp (f)"},
        {"#lang scribble/base @title{x}", "@title{x}"},
        // A chain with nothing after it on its line ends there.
        {"#lang at-exp\n(f)", "(f)"},
        {"#lang s-exp\n\n(f)", "(f)"},
        {"(f)", std::nullopt},
        // A script's command line before the #lang line is a comment: it stays.
        {"#!/usr/bin/env racket\n#lang racket\n(g 4)", "#!/usr/bin/env racket\n(g 4)"},
        {"#! /usr/bin/racket\n\n#lang racket\n\n(g 4)", "#! /usr/bin/racket\n\n(g 4)"},
        {"#!r6rs\n(f)", "(f)"},
        {"#!/usr/bin/racket\n(f)", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(after_deletion(c.text), c.left) << c.text;
}

}  // namespace
}  // namespace vandrel
