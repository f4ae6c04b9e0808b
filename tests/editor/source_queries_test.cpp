#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/source_queries.h"
#include "support/utf32.h"

namespace {

using namespace vandrel::editor;

TEST(InStringOrComment, Positions) {
    // 0         1         2
    // 0123456789012345678901234
    // (a "bc" #\x #;y ; hi
    Buffer b = Buffer::from_text("(a \"bc\" #\\x #;y ; hi\n#| z |#");
    struct Case {
        std::uint64_t pos;
        bool inside;
    };
    for (const Case& c : std::vector<Case>{
             {3, false},   // at the opening quote
             {4, true},    // right after it
             {6, true},    // before the closing quote
             {7, false},   // at the end of the string
             {9, true},    // inside the char literal
             {13, false},  // a datum comment is code
             {16, false},  // at the start of the line comment
             {18, true},
             {20, true},   // at the end of the comment line
             {21, false},  // next line, at the block comment's start
             {23, true},
             {100, false},
         }) {
        EXPECT_EQ(b.in_string_or_comment(CharPos(c.pos)), c.inside) << c.pos;
    }
}

TEST(InStringOrComment, EndOfTextAfterALineComment) {
    Buffer b = Buffer::from_text("; note");
    EXPECT_TRUE(b.in_string_or_comment(CharPos(6)));
    EXPECT_TRUE(b.in_string_or_comment(CharPos(60)));  // clamped to the end
}

TEST(WordAt, TokensThenWordChars) {
    Buffer b = Buffer::from_text("(foo #:key) \"ab-c_d e\" ; h\u00e9llo\u00b2 !");
    struct Case {
        std::uint64_t pos;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> word;
    };
    const std::vector<Case> cases{
        {1, std::pair{1, 4}},    // at the start of foo
        {4, std::pair{1, 4}},    // right after foo
        {6, std::pair{5, 10}},   // a keyword is one word
        {0, std::nullopt},       // an opener with nothing before it
        {15, std::pair{13, 19}},  // inside a string: hyphens and underscores count
        {13, std::pair{13, 19}},
        {21, std::pair{20, 21}},
        {27, std::pair{25, 31}},  // letters and numbers of any script
        {32, std::nullopt},      // "!" in a comment is no word char
        {33, std::nullopt},      // the end of the text
        {34, std::nullopt},      // past it
    };
    for (const Case& c : cases) {
        const std::optional<Selection> w = b.word_at(CharPos(c.pos));
        if (!c.word) {
            EXPECT_FALSE(w) << c.pos;
            continue;
        }
        ASSERT_TRUE(w) << c.pos;
        EXPECT_EQ(std::pair(w->start().value, w->end().value), *c.word) << c.pos;
    }
}

TEST(WordAt, AnyIdentifierLikeTokenIsOneWord) {
    Buffer b = Buffer::from_text("(foo) (+ 1.5 a->b) #t");
    for (const auto& [pos, word] : std::vector<std::pair<std::uint64_t, std::string>>{
             {4, "foo"}, {8, "+"}, {10, "1.5"}, {14, "a->b"}, {17, "a->b"}, {19, "#t"}, {21, "#t"}}) {
        const auto w = b.word_at(CharPos(pos));
        ASSERT_TRUE(w) << pos;
        EXPECT_EQ(b.slice(CharPos(w->start().value), CharPos(w->end().value)), word) << pos;
    }
}

TEST(SymbolAt, OnlySymbols) {
    Buffer b = Buffer::from_text("(foo 12 bar)");
    EXPECT_EQ(b.symbol_at(CharPos(2)), (SymbolAt{1, 4, "foo"}));
    EXPECT_EQ(b.symbol_at(CharPos(4)), (SymbolAt{1, 4, "foo"}));  // just after it
    EXPECT_EQ(b.symbol_at(CharPos(11)), (SymbolAt{8, 11, "bar"}));
    EXPECT_FALSE(b.symbol_at(CharPos(6)));  // a number
    EXPECT_FALSE(b.symbol_at(CharPos(0)));
    EXPECT_FALSE(b.symbol_at(CharPos(99)));
}

TEST(EnclosingCallHead, InnermostCallWhoseArgumentsHoldThePosition) {
    struct Case {
        const char* text;
        std::uint64_t pos;
        std::optional<CallHeadAt> head;
    };
    const std::vector<Case> cases{
        {"(map f (list 1 2))", 15, CallHeadAt{"list", 8}},
        {"(map f (list 1 2))", 10, CallHeadAt{"map", 1}},    // in the head itself
        {"(map f (list 1 2))", 8, CallHeadAt{"map", 1}},     // before the head
        {"(map f (list 1 2))", 5, CallHeadAt{"map", 1}},
        {"(f '(a b c))", 8, CallHeadAt{"f", 1}},             // quoted data has no calls
        {"'(a b c)", 5, std::nullopt},
        {"((lambda (x) x) 1)", 16, std::nullopt},           // the head is a list
        {"(g ((h) 1))", 8, CallHeadAt{"g", 1}},
        {"(#| c |# foo 1)", 13, CallHeadAt{"foo", 9}},      // comments before the head
        {"(foo 1", 6, CallHeadAt{"foo", 1}},                // unclosed
        {"x y", 2, std::nullopt},
        {"(\"s\" 1)", 5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.pos));
        Buffer b = Buffer::from_text(c.text);
        EXPECT_EQ(b.enclosing_call_head(CharPos(c.pos)), c.head);
    }
}

TEST(CharsToString, ClampsAndEncodes) {
    const std::u32string t = vandrel::test::utf32("a\u03bbb");
    EXPECT_EQ(chars_to_string(t, 1, 2), "\u03bb");
    EXPECT_EQ(chars_to_string(t, 0, 99), "a\u03bbb");
    EXPECT_EQ(chars_to_string(t, 5, 9), "");
}

}  // namespace
