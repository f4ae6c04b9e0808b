/*
 * Checks the list of definitions, types, submodules and tests that a buffer derives from its
 * source text, with their names, kinds and nesting depths. The larger tests build a buffer with
 * from_text, call outline() and compare the result with items whose positions item() looks up in
 * the same text. Others cover the shortening of test names, the snapshot that outline() caches and
 * hands out, and outline_item_before, which must agree with the full list at each position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/outline.h"
#include "support/utf32.h"

namespace {

using namespace vandrel::editor;

// The item of a text, with its positions found by searching the text.
OutlineItem item(const std::string& text, std::string name, std::string_view form, std::string_view name_token,
                 std::uint32_t depth, std::uint8_t kind) {
    // The form is found first and the name after its opener, so name_token needs enough text to be
    // unique from there: a bare "f" would hit the f of define, "f x" does not.
    const std::size_t form_at = text.find(form);
    const std::size_t name_at = text.find(name_token, form_at + 1);
    EXPECT_NE(form_at, std::string::npos) << form;
    EXPECT_NE(name_at, std::string::npos) << name_token;
    // find gives byte offsets, which equal char positions only while the test text is ASCII.
    return OutlineItem{std::move(name), form_at, name_at, depth, kind};
}

TEST(Outline, NamesKindsAndDepths) {
    const std::string text =
        "#lang racket\n"
        "(define (f x) (+ x 1))\n"
        "(define x 1)\n"
        "(define ((g ctc) val) val)\n"
        "(define (((h)) #| c |# k) k)\n"
        "(define (()) 1)\n"
        "(define-values (a b) (values 1 2))\n"
        "(struct point (px py))\n"
        "(define-syntax-rule (swap p q) (void))\n"
        "(define-runtime-path here \".\")\n"
        "(displayln (define-not-top 1))\n"
        "(module+ test\n"
        "  (require rackunit)\n"
        "  (define y 2)\n"
        "  (test-case \"a test case whose name goes on and on and on\"\n"
        "    (check-equal? (f 1) 2)))\n"
        "(check-expect (f 1) 2)\n";
    // Several forms must yield nothing: (define (()) 1) has no name, define-not-top is nested in
    // another call, and check-equal? sits inside a test-case. define-values is listed once, under
    // its first name. Depth counts enclosing submodules, so y is at 1.
    Buffer b = Buffer::from_text(text);
    const std::vector<OutlineItem> want{
        item(text, "f", "(define (f", "f x", 0, kOutlineFunction),
        item(text, "x", "(define x", "x 1", 0, kOutlineDefinition),
        // Curried heads are named by their first name; an empty one names nothing.
        item(text, "g", "(define ((g", "g ctc", 0, kOutlineFunction),
        item(text, "h", "(define (((h", "h))", 0, kOutlineFunction),
        item(text, "a", "(define-values", "a b", 0, kOutlineDefinition),
        item(text, "point", "(struct", "point", 0, kOutlineType),
        item(text, "swap", "(define-syntax-rule", "swap", 0, kOutlineSyntax),
        item(text, "here", "(define-runtime-path", "here", 0, kOutlineDefinition),
        item(text, "test", "(module+", "test", 0, kOutlineSubmodule),
        item(text, "y", "(define y", "y 2", 1, kOutlineDefinition),
        // 47 chars of the form, white space collapsed, then the ellipsis.
        item(text, "(test-case \"a test case whose name goes on and \u2026", "(test-case", "\"a test", 1,
             kOutlineTest),
        item(text, "(check-expect (f 1) 2)", "(check-expect", "f 1", 0, kOutlineTest),
    };
    const auto got = b.outline();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want);
}

TEST(Outline, NestedSubmodulesAndComments) {
    const std::string text =
        "(module m racket\n"
        "  ; helper\n"
        "  (module* inner #f (define #| note |# z 1))\n"
        "  (define ((curried a) b) a))\n"
        "(#;x define w 2)\n"
        "((f) 1)\n"
        "(define ())\n";
    Buffer b = Buffer::from_text(text);
    const auto got = b.outline();
    // Only four: a form that opens with a datum comment, one whose head is a list and a define
    // with an empty head are left out.
    ASSERT_EQ(got->size(), 4u);
    EXPECT_EQ((*got)[0], item(text, "m", "(module m", "m racket", 0, kOutlineSubmodule));
    EXPECT_EQ((*got)[1], item(text, "inner", "(module* inner", "inner", 1, kOutlineSubmodule));
    // Depth 2 because both m and inner enclose it; the block comment before z is passed over.
    EXPECT_EQ((*got)[2], item(text, "z", "(define #|", "z 1", 2, kOutlineDefinition));
    // A curried head is named by its first name.
    EXPECT_EQ((*got)[3], item(text, "curried", "(define ((", "curried", 1, kOutlineFunction));
}

TEST(Outline, TestNamesCollapseWhiteSpace) {
    EXPECT_EQ(outline_test_name(U"  (check-expect\n\t (f   1)\n 2)  "), "(check-expect (f 1) 2)");
    const std::u32string exactly48(48, U'a');
    EXPECT_EQ(outline_test_name(exactly48), std::string(48, 'a'));
    const std::u32string longer(49, U'a');
    // One char over the limit of 48: 47 are kept so that the ellipsis makes 48 again.
    EXPECT_EQ(outline_test_name(longer), std::string(47, 'a') + "\u2026");
    // Counted in chars, not bytes.
    const std::u32string greek(48, U'\u03bb');
    // Each lambda takes two bytes in UTF-8, so a limit on bytes would have cut this 96-byte name.
    EXPECT_EQ(vandrel::test::utf32(outline_test_name(greek)).size(), 48u);
}

TEST(Outline, UnclosedTestFormIsNamedByItsOpener) {
    Buffer b = Buffer::from_text("(check-expect (f 1) 2");
    const auto got = b.outline();
    ASSERT_EQ(got->size(), 1u);
    // Without a closer the form has no end, so the name stops at the opening bracket instead of
    // taking in the rest of the text.
    EXPECT_EQ((*got)[0].name, "(");
    EXPECT_EQ((*got)[0].kind, kOutlineTest);
}

TEST(Outline, CachedPerVersionAndSharedAsASnapshot) {
    Buffer b = Buffer::from_text("(define a 1)");
    const auto first = b.outline();
    EXPECT_EQ(b.outline().get(), first.get());
    b.set_selections(SelectionSet::single(CharPos{12}, CharPos{12}));
    b.insert_at_selections("\n(define (g) 2)", EditKind::NeverMerged);
    const auto second = b.outline();
    EXPECT_NE(second.get(), first.get());
    ASSERT_EQ(first->size(), 1u);  // the old snapshot is untouched
    ASSERT_EQ(second->size(), 2u);
    EXPECT_EQ((*second)[1].name, "g");
    EXPECT_EQ((*second)[1].kind, kOutlineFunction);
}

TEST(Outline, DeeplyNestedSubmodulesDoNotExhaustTheStack) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "(module+ m ";
    text += std::string(5000, ')');
    Buffer b = Buffer::from_text(text);
    const auto got = b.outline();
    // Each level adds one item, so a full walk would give 5000; the bounds pin a cutoff near 1000
    // levels.
    EXPECT_GE(got->size(), 1000u);
    EXPECT_LE(got->size(), 1001u);
}

// The item the status bar shows for a caret, found from the forms before it,
// is at every position the last top-level item of the whole outline that
// starts at or before it; edits are followed.
TEST(Outline, ItemBeforeAPositionMatchesTheWholeOutline) {
    const std::string text =
        "#lang racket\n"
        "; (define commented 1)\n"
        "(displayln \"hi\")\n"
        "(define (f x)\n  (let ([y 1]) (+ x y)))\n"
        "(#| c |# define-syntax-rule (m) 1)\n"
        "(module+ test\n  (check-equal? (f 1) 2)\n  (define inner 3))\n"
        "[struct point (x y)]\n"
        "(+ 1 2)\n"
        "(define unclosed (list 1 2\n";
    auto expect_all = [](Buffer& b, const std::string& where) {
        // A second buffer made from the same text has no edit history, so stale state in b after
        // the edit can't appear on both sides.
        Buffer whole = Buffer::from_text(b.text());
        const auto items = whole.outline();
        for (std::uint64_t pos = 0; pos <= b.len_chars().value; ++pos) {
            const OutlineItem* want = nullptr;
            for (const OutlineItem& it : *items) {
                // Items come in text order, so the last one that passes wins; nested ones, such as
                // inner, never count.
                if (it.depth == 0 && it.start <= pos) want = &it;
            }
            const auto got = b.outline_item_before(pos);
            ASSERT_EQ(got == nullptr, want == nullptr) << where << " at " << pos;
            if (want) {
                EXPECT_EQ(*got, *want) << where << " at " << pos;
            }
        }
    };
    Buffer b = Buffer::from_text(text);
    expect_all(b, "as loaded");
    b.set_selections(SelectionSet::single(CharPos{13}, CharPos{13}));
    b.insert_at_selections("(define-values (a b) (values 1 2))\n", EditKind::NeverMerged);
    expect_all(b, "after an edit");
    // A define inside another call is not a top-level item, so no position has an answer.
    Buffer none = Buffer::from_text("(+ 1 2) (list (define x 1))");
    for (std::uint64_t pos = 0; pos <= none.len_chars().value; ++pos) EXPECT_EQ(none.outline_item_before(pos), nullptr);
}

TEST(OutlineKind, Table) {
    EXPECT_EQ(outline_kind("define/contract", true), kOutlineFunction);
    EXPECT_EQ(outline_kind("define/public", false), kOutlineDefinition);
    EXPECT_EQ(outline_kind("define-syntax-parser", true), kOutlineSyntax);
    EXPECT_EQ(outline_kind("define-record-procedures", false), kOutlineType);
    EXPECT_EQ(outline_kind("module*", false), kOutlineSubmodule);
    EXPECT_EQ(outline_kind("check-member-of", true), kOutlineTest);
    // An unknown name starting with define- still counts as a plain definition, while a check-
    // name has to be a known one: check-true gives nothing.
    EXPECT_EQ(outline_kind("define-anything", true), kOutlineDefinition);
    EXPECT_EQ(outline_kind("check-true", true), std::nullopt);
    EXPECT_EQ(outline_kind("Define", false), std::nullopt);
}

}  // namespace
