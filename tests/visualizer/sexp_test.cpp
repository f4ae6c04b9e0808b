// The visualizer's s-expression reader: forms, ranges in characters, the
// forgiving cases, deep input, and the path down to a range.
#include "visualizer/sexp.h"

#include <gtest/gtest.h>

#include <string>

#include "support/utf32.h"

namespace vandrel {
namespace {

using test::utf32;

// "text@start-end" for an atom, "[items]@start-end" for a list.
std::string show(const Sexp& s) {
    const std::string range = "@" + std::to_string(s.start) + "-" + std::to_string(s.end);
    if (s.is_atom()) return s.text + range;
    std::string out = "[";
    for (std::size_t i = 0; i < s.items.size(); ++i) out += (i ? " " : "") + show(s.items[i]);
    return out + "]" + range;
}

std::string show(const std::vector<Sexp>& forms) {
    std::string out;
    for (const Sexp& f : forms) out += (out.empty() ? "" : " | ") + show(f);
    return out;
}

std::string read_all(std::string_view text) { return show(parse_sexps(utf32(text))); }

struct ReaderCase {
    const char* text;
    const char* forms;
};

TEST(SexpReader, FormsOfTheForgivingCases) {
    const ReaderCase cases[] = {
        // mixed brackets, and a closer that does not match its opener
        {"(a [b] {c})", "[a@1-2 [b@4-5]@3-6 [c@8-9]@7-10]@0-11"},
        {"(a b]", "[a@1-2 b@3-4]@0-5"},
        // two unclosed lists reach to the end
        {"(a (b c", "[a@1-2 [b@4-5 c@6-7]@3-7]@0-7"},
        // a stray closer at top level is stepped over
        {") x", "x@2-3"},
        // strings: an escaped quote inside; unterminated to the end
        {R"("a\"b" c)", R"("a\"b"@0-6 | c@7-8)"},
        {R"(x "abc)", R"(x@0-1 | "abc@2-6)"},
        {R"("ab\)", R"("ab\@0-4)"},
        // comments: nested block, unterminated block, datum, line
        {"#| a #| b |# c |# x", "x@18-19"},
        {"x #| never closed", "x@0-1"},
        {"#;(a b) c", "c@8-9"},
        {"(a #;b)", "[a@1-2]@0-7"},
        {"#; #; a b c", "c@10-11"},
        {"a ; rest of line\nb", "a@0-1 | b@17-18"},
        // character literals: a closer inside a list is one atom
        {R"((f #\) x))", R"([f@1-2 #\)@3-6 x@7-8]@0-9)"},
        {R"(#\space #\()", R"(#\space@0-7 | #\(@8-11)"},
        // a character literal cut short by the end of the text
        {R"(#\)", R"(#\@0-2)"},
        // vertical bars are ordinary: two atoms
        {"|a b|", "|a@0-2 | b|@3-5"},
        // quote prefixes make one atom with the datum
        {"'x `(a ,b) ,@c", "'x@0-2 | `(a ,b)@3-10 | ,@c@11-14"},
        {"(f ')", "[f@1-2 '@3-4]@0-5"},
        {"x '", "x@0-1 | '@2-3"},
        {"' ; c\n", "' ; c\n@0-6"},
        // hash forms
        {"#t #true #'f #(1)", "#t@0-2 | #true@3-8 | #'f@9-12 | #@13-14 | [1@15-16]@14-17"},
        {"#", "#@0-1"},
        // only blanks and comments
        {" \t\n ; c\n #| b |# #;x ", ""},
        {"", ""},
        // U+3000 is a blank; positions count characters after a λ
        {"a\u3000b", "a@0-1 | b@2-3"},
        {"(λ (x) x)", "[λ@1-2 [x@4-5]@3-6 x@7-8]@0-9"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.text), c.forms) << c.text;
}

TEST(SexpReader, ReadSexpLeavesThePositionOnACloser) {
    const std::u32string text = utf32("  ) a");
    std::size_t pos = 0;
    EXPECT_FALSE(read_sexp(text, pos));
    EXPECT_EQ(pos, 2u);
    pos = 4;
    auto a = read_sexp(text, pos);
    ASSERT_TRUE(a);
    EXPECT_EQ(show(*a), "a@4-5");
    EXPECT_EQ(pos, 5u);
    EXPECT_FALSE(read_sexp(text, pos));
    EXPECT_EQ(pos, 5u);
}

// The reader as a plain recursive definition, for comparison on small input.
namespace reference {

std::optional<Sexp> read(std::u32string_view t, std::size_t& pos);

void skip(std::u32string_view t, std::size_t& pos) {
    while (pos < t.size()) {
        char32_t c = t[pos];
        if (is_sexp_blank(c)) {
            ++pos;
        } else if (c == U';') {
            while (pos < t.size() && t[pos] != U'\n') ++pos;
        } else if (c == U'#' && pos + 1 < t.size() && t[pos + 1] == U';') {
            pos += 2;
            (void)read(t, pos);
        } else if (c == U'#' && pos + 1 < t.size() && t[pos + 1] == U'|') {
            pos += 2;
            int depth = 1;
            while (pos < t.size() && depth > 0) {
                if (t.substr(pos, 2) == U"#|") pos += 2, ++depth;
                else if (t.substr(pos, 2) == U"|#") pos += 2, --depth;
                else ++pos;
            }
        } else {
            return;
        }
    }
}

Sexp atom(std::u32string_view t, std::size_t s, std::size_t e) {
    return Sexp::atom(test::utf8(t.substr(s, e - s)), s, e);
}

std::size_t to_delimiter(std::u32string_view t, std::size_t i) {
    while (i < t.size() && !is_sexp_delimiter(t[i])) ++i;
    return i;
}

std::optional<Sexp> read(std::u32string_view t, std::size_t& pos) {
    skip(t, pos);
    if (pos >= t.size()) return std::nullopt;
    const std::size_t s = pos;
    const char32_t c = t[s];
    if (c == U'"') {
        std::size_t i = s + 1;
        while (i < t.size() && t[i] != U'"') i += t[i] == U'\\' ? 2 : 1;
        pos = std::min(i + 1, t.size());
        return atom(t, s, pos);
    }
    if (c == U'#' && s + 1 < t.size() && t[s + 1] == U'\\') {
        pos = to_delimiter(t, std::min(s + 3, t.size()));
        return atom(t, s, pos);
    }
    if (c == U'\'' || c == U',' || c == U'`') {
        pos = s + 1;
        if (pos < t.size() && t[pos] == U'@') ++pos;
        (void)read(t, pos);
        return atom(t, s, pos);
    }
    if (c == U'(' || c == U'[' || c == U'{') {
        pos = s + 1;
        std::vector<Sexp> items;
        for (;;) {
            skip(t, pos);
            if (pos >= t.size()) return Sexp::list(std::move(items), s, t.size());
            if (t[pos] == U')' || t[pos] == U']' || t[pos] == U'}') {
                ++pos;
                return Sexp::list(std::move(items), s, pos);
            }
            if (auto item = read(t, pos)) items.push_back(std::move(*item));
        }
    }
    if (c == U')' || c == U']' || c == U'}') return std::nullopt;
    pos = to_delimiter(t, s);
    return atom(t, s, pos);
}

std::vector<Sexp> parse(std::u32string_view t) {
    std::vector<Sexp> forms;
    std::size_t pos = 0;
    for (;;) {
        skip(t, pos);
        if (pos >= t.size()) return forms;
        if (auto f = read(t, pos)) forms.push_back(std::move(*f));
        else ++pos;
    }
}

}  // namespace reference

TEST(SexpReader, ExplicitStackMatchesTheRecursiveDefinition) {
    const char* texts[] = {
        "(define (f x) (+ x 1))",
        "'(a . b) `(1 ,@(list 2 3)) #;#;a b c",
        "(a #; #| c |# (b ')) 'x) ]",
        "(cond [(> x 0) 'pos] {else #\\a})",
        "''' x , ,@",
        "(#;)",
        "#;",
        "(' #; a)",
        "(a \"b\\\" c\" #\\\" d) ; e",
        "((((a)) b",
        "#|#|a|#b|#c|#d",
        "x;y\n#;\n(z) w",
        "{[( ]})",
        "'#;a b",
    };
    for (const char* t : texts) {
        const std::u32string chars = utf32(t);
        EXPECT_EQ(show(parse_sexps(chars)), show(reference::parse(chars))) << t;
    }
    // Every prefix of a mixed text too: cut points land inside every construct.
    const std::u32string mixed = utf32("(f '(a #;b) [#\\) \"s\\\"t\"] #|c|# ,@`{x}) ; z\n#;(q) y");
    for (std::size_t n = 0; n <= mixed.size(); ++n) {
        const std::u32string_view cut(mixed.data(), n);
        EXPECT_EQ(show(parse_sexps(cut)), show(reference::parse(cut))) << n;
    }
}

TEST(SexpReader, DeepInputDoesNotExhaustTheStack) {
    const std::size_t n = 200'000;
    {
        std::vector<Sexp> forms = parse_sexps(std::u32string(n, U'('));
        ASSERT_EQ(forms.size(), 1u);
        const Sexp* s = &forms[0];
        std::size_t depth = 1;
        while (!s->items.empty()) s = &s->items[0], ++depth;
        EXPECT_EQ(depth, n);
        EXPECT_EQ(s->start, n - 1);
        EXPECT_EQ(s->end, n);
        // Copies and comparisons walk the tree without native recursion too.
        std::vector<Sexp> copy = forms;
        EXPECT_TRUE(copy == forms);
        copy[0].items[0].items[0].start = 7;
        EXPECT_FALSE(copy == forms);
    }
    {
        std::u32string quotes(n, U'\'');
        quotes += U"x";
        auto forms = parse_sexps(quotes);
        ASSERT_EQ(forms.size(), 1u);
        EXPECT_EQ(forms[0].end, n + 1);
        EXPECT_TRUE(forms[0].is_atom());
    }
    {
        std::u32string comments;
        for (std::size_t i = 0; i < n; ++i) comments += U"#;";
        // Each comment drops one datum: a and all but one b.
        comments += U"a";
        for (std::size_t i = 0; i < n - 1; ++i) comments += U" b";
        comments += U" c";
        auto forms = parse_sexps(comments);
        ASSERT_EQ(forms.size(), 1u);
        EXPECT_EQ(forms[0].text, "c");
    }
}

TEST(SexpPath, ChainDownToTheExactRange) {
    const auto forms = parse_sexps(utf32("(x) (f (g b))"));
    auto path = sexp_path_to_span(forms, 10, 11);
    ASSERT_TRUE(path);
    ASSERT_EQ(path->size(), 3u);
    EXPECT_EQ(show(*(*path)[0]), "[f@5-6 [g@8-9 b@10-11]@7-12]@4-13");
    EXPECT_EQ(show(*(*path)[1]), "[g@8-9 b@10-11]@7-12");
    EXPECT_EQ(show(*(*path)[2]), "b@10-11");
    // The whole form alone.
    auto whole = sexp_path_to_span(forms, 4, 13);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 1u);
    // A range that starts inside a token, or covers no node exactly.
    EXPECT_FALSE(sexp_path_to_span(forms, 9, 12));
    EXPECT_FALSE(sexp_path_to_span(forms, 5, 9));
    EXPECT_FALSE(sexp_path_to_span(forms, 20, 21));
    EXPECT_FALSE(sexp_path_to_span({}, 0, 0));
}

}  // namespace
}  // namespace vandrel
