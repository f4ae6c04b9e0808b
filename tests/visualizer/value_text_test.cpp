// Value texts: the printed form and its limits, descriptions, segments,
// struct-tree labels, the ellipsis cut and the popup colouring.
#include "visualizer/value_text.h"

#include <gtest/gtest.h>

#include "support/utf32.h"
#include "visualizer/fixture_recording.h"
#include "visualizer/viz_values.h"

namespace vandrel {
namespace {

using namespace test;

// A recording with one step carrying the objects.
VizRecording with_objects(std::vector<VizObject> objects) {
    // Objects become known through the step that carries them. All of them arrive with step 0
    // here, which is why the tests below ask for values at step 0.
    VizRecording r;
    VizStep s = make_step("define");
    s.objects = std::move(objects);
    r.push_step(std::move(s));
    return r;
}

// Cells ids first..first+n-1 holding 1..n, the last one's rest `end`.
std::vector<VizObject> chain(std::uint64_t first, std::size_t n, VizRef end) {
    // The cells are stored last first, so chain(1, 3, ...) yields ids 3, 2, 1. Lookups go by id
    // and don't mind, but code that indexes the vector must.
    std::vector<VizObject> cells;
    // Testing before the decrement lets the unsigned index reach 0 without wrapping, and n = 0
    // gives no cells.
    for (std::size_t i = n; i-- > 0;)
        cells.push_back(cons(first + i, num(static_cast<long long>(i + 1)), i + 1 == n ? end : ref(first + i + 1)));
    return cells;
}

// Only the id and the kind are set. Used as it is, this also stands for an object that arrived
// without contents, such as the box 56 below.
VizObject object(std::uint64_t id, std::string k) {
    VizObject o;
    o.id = id;
    o.k = std::move(k);
    return o;
}

TEST(ValueText, PrintedForms) {
    std::vector<VizObject> objects = chain(1, 3, empty_list());                   // (list 1 2 3)
    objects.push_back(cons(10, num(1), num(2)));                                   // (cons 1 2)
    for (auto& c : chain(20, 2, num(3))) objects.push_back(c);                     // (cons 1 (cons 2 3))
    // The missing first element is left out of the text, so this prints as "(list)".
    objects.push_back(cons(30, std::nullopt, empty_list()));                       // a gap only
    // Both fields point to the same list, and it is printed in full both times: sharing alone is
    // not treated as a cycle.
    objects.push_back(strukt(40, "pair", {{"a", ref(1)}, {"b", ref(1)}}));         // shared structure
    objects.push_back(strukt(41, std::nullopt, {{"field0", num(1)}, {"field1", num(2)}}));
    objects.push_back(strukt(42, "node", {}));
    VizObject vec = object(50, "vector");
    vec.items = {num(1), prim("\"a\"", "str")};
    // The length exceeds the two items present, and the printed form shows just those items.
    vec.len = 100;
    VizObject box = object(51, "box");
    box.items = {ref(10)};
    VizObject hash = object(52, "hash");
    hash.pairs = {{prim("'a", "sym"), num(1)}};
    VizObject other = object(53, "other");
    other.text = "#<procedure:f>";
    for (VizObject o : {vec, box, hash, object(54, "image"), other, object(55, "other"), object(56, "box")})
        objects.push_back(o);
    // Five levels of lists, each holding the next.
    objects.push_back(cons(64, num(5), empty_list()));
    // Id 60 holds 61 and so on down to 64. The printed form opens four lists and puts "…" in place
    // of the fifth.
    for (std::uint64_t id = 63; id >= 60; --id) objects.push_back(cons(id, ref(id + 1), empty_list()));
    const VizRecording r = with_objects(objects);

    const struct {
        VizRef value;
        const char* text;
    } cases[] = {
        {ref(1), "(list 1 2 3)"},
        {ref(10), "(cons 1 2)"},
        {ref(20), "(cons 1 (cons 2 3))"},
        {ref(30), "(list)"},
        {ref(40), "(make-pair (list 1 2 3) (list 1 2 3))"},
        {ref(41), "(make-struct 1 2)"},
        {ref(42), "(make-node)"},
        {ref(50), "(vector 1 \"a\")"},
        {ref(51), "(box (cons 1 2))"},
        {ref(52), "a hash table of 1 entries"},
        {ref(54), "an image"},
        {ref(53), "#<procedure:f>"},
        {ref(55), "…"},
        {ref(56), "(box )"},
        {ref(60), "(list (list (list (list …))))"},
        {ref(99), "…"},
        {empty_list(), "empty"},
        {num(-5), "-5"},
        {prim("λ", "fn"), "λ"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_racket_text(r, c.value, 0, 90), c.text) << c.text;
}

TEST(ValueText, CyclesAndLongListsEndInCutForms) {
    const VizRecording cyclic = load_viz_fixture("cyclic").recording;
    // A cycle never reaches the empty list, so it cannot take the list form. It prints as nested
    // pairs, and the depth limit ends it after four of them.
    EXPECT_EQ(value_racket_text(cyclic, ref(1), 1, 90), "(cons 1 (cons 2 (cons 1 (cons 2 …))))");

    const VizRecording r = with_objects(chain(1, 60, empty_list()));
    // Sixty elements are too many for the list form, and after four pairs the depth limit cuts the
    // text, far below the 1000 characters allowed.
    EXPECT_EQ(value_racket_text(r, ref(1), 0, 1000), "(cons 1 (cons 2 (cons 3 (cons 4 …))))");
    // 51 elements are still one list form; of 52 the first cell is a pair
    // whose rest, 51 long, is a list again.
    const VizRecording r51 = with_objects(chain(1, 51, empty_list()));
    EXPECT_TRUE(value_racket_text(r51, ref(1), 0, 1000).starts_with("(list 1 2 3"));
    const VizRecording r52 = with_objects(chain(1, 52, empty_list()));
    EXPECT_TRUE(value_racket_text(r52, ref(1), 0, 1000).starts_with("(cons 1 (list 2 3"));
}

TEST(ValueText, CharacterLimit) {
    const VizRecording r = with_objects(chain(1, 20, empty_list()));
    // Eight elements make 21 characters, still under 22, so the ninth is added and the text stops
    // at 23 before the mark. The finished 26 characters are over the limit but within the 12 to
    // spare.
    EXPECT_EQ(value_racket_text(r, ref(1), 0, 22), "(list 1 2 3 4 5 6 7 8 9 …)");
    // A text more than 12 characters over the limit is cut to the limit.
    const std::string thirty = "\"" + std::string(28, 'x') + "\"";
    // Thirty characters are more than 10 + 12, so the quote and nine x's are kept and the mark
    // comes on top of the ten. With a limit of 18, the next check, 18 + 12 = 30 is just enough and
    // nothing is cut.
    EXPECT_EQ(value_racket_text(r, prim(thirty, "str"), 0, 10), "\"xxxxxxxxx…");
    EXPECT_EQ(value_racket_text(r, prim(thirty, "str"), 0, 18), thirty);
    // Limits count characters, not bytes.
    std::string greek = "\"";
    for (int i = 0; i < 28; ++i) greek += "λ";
    greek += "\"";
    EXPECT_EQ(value_racket_text(r, prim(greek, "str"), 0, 3), "\"λλ…");
    // This text has 30 characters but 58 bytes, so counting bytes would cut it here.
    EXPECT_EQ(value_racket_text(r, prim(greek, "str"), 0, 18), greek);
    // Adding 12 to this limit would wrap round to 11 in size_t, and the text would then be cut.
    EXPECT_EQ(value_racket_text(r, ref(1), 0, SIZE_MAX), "(list 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20)");
    std::u32string out = U"abc";
    // The text is appended to what the buffer already holds, and that counts towards the limit:
    // three characters are past 2, so nothing is added.
    write_value_racket(r, num(1), 0, 0, out, 2);
    EXPECT_EQ(out, U"abc");
}

TEST(ValueText, Descriptions) {
    const VizRecording tree = load_viz_fixture("tree").recording;
    EXPECT_EQ(describe_value_kind(tree, ref(1), 1), "node 67");
    EXPECT_EQ(describe_value_kind(tree, ref(1), 0), "…");  // not sent yet
    // The empty and #false fields are skipped here, while struct_node_label prints them for the
    // same object further down.
    EXPECT_EQ(describe_value_kind(tree, ref(3), 1), "node 8");

    VizObject vec = object(5, "vector");
    vec.items = {num(1), num(2), num(3)};
    // The description counts the three items present, not this length.
    vec.len = 1000;
    VizObject box = object(6, "box");
    box.items = {num(1)};
    // The chain's element 0 is the cell with id 2 and element 1 the cell with id 1, so both are
    // needed for ref(1) to read as a whole list.
    const VizRecording r = with_objects({chain(1, 2, empty_list())[0], chain(1, 2, empty_list())[1], vec, box,
                                         object(7, "hash"), object(8, "image"),
                                         strukt(9, std::nullopt, {{"a", num(1)}}),
                                         strukt(10, "point", {{"x", empty_list()}, {"y", num(2)}, {"z", ref(5)},
                                                              {"w", num(4)}, {"v", num(5)}}),
                                         strukt(11, "wrap", {{"inner", ref(5)}})});
    const struct {
        VizRef value;
        const char* text;
    } cases[] = {
        {ref(1), "(list 1 2)"},
        {ref(5), "a vector of 3"},
        {ref(6), "a box"},
        {ref(7), "a hash table"},
        {ref(8), "an image"},
        {ref(9), "struct 1"},
        {ref(10), "point 2 4"},
        {ref(11), "wrap"},
        {empty_list(), "empty"},
        {prim("#true", "bool"), "#true"},
    };
    // For the point, x is empty and z an object, so both are passed over; y and w give "2 4", and
    // v no longer appears. The wrap has only an object inside, which leaves its bare name.
    for (const auto& c : cases) EXPECT_EQ(describe_value_kind(r, c.value, 0), c.text) << c.text;

    // An object's segment keeps the id next to the text; empty and plain values become value
    // segments without one.
    EXPECT_EQ(value_display_text(r, 0, ref(5)), ExplainSegment::object("a vector of 3", 5));
    EXPECT_EQ(value_display_text(r, 0, empty_list()), ExplainSegment::value("empty"));
    EXPECT_EQ(value_display_text(r, 0, num(7)), ExplainSegment::value("7"));
}

TEST(ValueText, StructNodeLabels) {
    const VizRecording tree = load_viz_fixture("tree").recording;
    const VizObject& root = *tree.object_at(1, 1);
    EXPECT_EQ(struct_node_label(root, tree.struct_link_fields(root)), "67");
    // Without link fields, every field is shown and each object becomes a bullet. With them, as
    // just above, the linked children are left out and 67 remains.
    EXPECT_EQ(struct_node_label(root, std::nullopt), "67 • •");
    EXPECT_EQ(struct_node_label(*tree.object_at(3, 1), std::nullopt), "8 empty #false");
    // The only field is the link at index 0, so the label falls back to the struct's name. With
    // neither fields nor a name, it is empty.
    EXPECT_EQ(struct_node_label(strukt(4, "link", {{"next", ref(1)}}), std::vector<std::size_t>{0}), "link");
    EXPECT_EQ(struct_node_label(strukt(4, std::nullopt, {}), std::nullopt), "");
}

TEST(ValueText, Ellipsize) {
    const std::string fourteen = "abcdefghijklmn";
    EXPECT_EQ(ellipsize(fourteen, 14), fourteen);
    // The mark counts towards the limit: thirteen letters and "…" make fourteen. A limit of 1
    // therefore leaves the mark alone, and 0 leaves nothing.
    EXPECT_EQ(ellipsize(fourteen + "o", 14), "abcdefghijklm…");
    EXPECT_EQ(ellipsize(fourteen, 1), "…");
    EXPECT_EQ(ellipsize(fourteen, 0), "");
    EXPECT_EQ(ellipsize("", 0), "");
    EXPECT_EQ(ellipsize("λλλλ", 4), "λλλλ");
    EXPECT_EQ(ellipsize("λλλλλ", 4), "λλλ…");
}

TEST(ValueText, PopupColouring) {
    Theme theme;
    // Each role gets a colour of its own, so that a range coloured for the wrong role cannot
    // compare equal by chance.
    theme.text = rgb(1, 1, 1);
    theme.text_muted = rgb(2, 2, 2);
    theme.syntax_function.color = rgb(3, 3, 3);
    theme.syntax_number.color = rgb(4, 4, 4);
    const Color T = theme.text, M = theme.text_muted, F = theme.syntax_function.color, N = theme.syntax_number.color;
    using R = std::vector<ColoredRange>;
    // Ranges are half-open character positions that cover the text without gaps. The first word
    // after an opener takes the function colour, while brackets and blanks are muted.
    EXPECT_EQ(value_text_colors(U"(+ 1 2)", theme), (R{{0, 1, M}, {1, 2, F}, {2, 3, M}, {3, 4, N}, {4, 5, M},
                                                      {5, 6, N}, {6, 7, M}}));
    EXPECT_EQ(value_text_colors(U"foo", theme), (R{{0, 3, T}}));
    // Blanks keep the head mark; a closer clears it; strings are not special.
    EXPECT_EQ(value_text_colors(U"( list) x \"a b\" -1e3 NaN", theme),
              (R{{0, 1, M}, {1, 2, M}, {2, 6, F}, {6, 7, M}, {7, 8, M}, {8, 9, T}, {9, 10, M}, {10, 12, T},
                 {12, 13, M}, {13, 15, T}, {15, 16, M}, {16, 20, N}, {20, 21, M}, {21, 24, N}}));
    EXPECT_EQ(value_text_colors(U"[λ]", theme), (R{{0, 1, M}, {1, 2, F}, {2, 3, M}}));
    EXPECT_TRUE(value_text_colors(U"", theme).empty());
}

}  // namespace
}  // namespace vandrel
