/*
 * Runs the same edits through a vandrel::Rope and a plain UTF-32 string, then compares text,
 * length and line mapping in both directions. Model holds the string and finds its lines by a full
 * scan, sharing no tree or chunk logic with the rope. The randomized tests edit both sides at the
 * same position before expect_matches sees them, under chunk limits small enough to force frequent
 * splits and merges. Fixed cases cover CR LF pairs, clamped positions, copies sharing nodes across
 * edits and threads, and the UTF-8 helpers. Seeds are constants, so a failing step can be
 * reproduced.
 */
#include "platform/rope.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using vandrel::CharPos;
using vandrel::LineIndex;
using vandrel::Rope;
using vandrel::RopeLimits;

// Positions and lines for the rope's typed boundary.
CharPos at(std::size_t v) { return CharPos{v}; }
LineIndex line_no(std::size_t v) { return LineIndex{v}; }

// The reference: line breaks counted the slow, obvious way.
struct Model {
    std::u32string text;

    // Needs i < text.size(). In a CR LF pair the CR answers false and the LF true, so the pair
    // counts once and the next line starts after the LF. A CR at the very end of the text counts
    // by itself.
    bool break_ends_at(std::size_t i) const {
        char32_t c = text[i];
        if (!vandrel::is_line_break(c)) return false;
        return !(c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n');
    }
    // Line index for every position 0..size, and line starts.
    void lines(std::vector<std::size_t>& line_of, std::vector<std::size_t>& starts) const {
        // One entry more than there are characters, because the end of the text is a valid
        // position too. Starting with a single 0 in starts gives empty text one line.
        line_of.assign(text.size() + 1, 0);
        starts.assign(1, 0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            line_of[i + 1] = line_of[i] + (break_ends_at(i) ? 1 : 0);
            if (break_ends_at(i)) starts.push_back(i + 1);
        }
    }
};

// Mostly the eight breaks, CR and LF in runs, plus characters of every UTF-8 width.
const char32_t kAlphabet[] = {U'a', U'b', U'\n', U'\r', U'\r', U'\n', U'\v', U'\f', 0x85, 0x2028, 0x2029,
                              U' ', 0x3BB, 0x4E2D, 0x1F600, U'(', U')'};

// Both distributions include their upper bound: the length can be 0, which makes some edits insert
// nothing, and the index has to stop at size - 1.
std::u32string random_text(std::mt19937& rng, std::size_t max_len) {
    std::uniform_int_distribution<std::size_t> len(0, max_len);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 1);
    std::u32string s(len(rng), U'x');
    for (auto& c : s) c = kAlphabet[pick(rng)];
    return s;
}

// A failed ASSERT returns from this helper but not from its caller, so callers that must stop
// check HasFatalFailure or wrap the call in ASSERT_NO_FATAL_FAILURE. The invariants come first
// because a broken tree would make the later mismatches hard to interpret.
void expect_matches(const Rope& rope, const Model& model, const char* where) {
    SCOPED_TRACE(where);
    std::string why;
    ASSERT_TRUE(rope.check_invariants(&why)) << why;
    ASSERT_EQ(rope.len_chars().value, model.text.size());
    ASSERT_EQ(rope.slice(at(0), rope.end_pos()), model.text);
    std::vector<std::size_t> line_of, starts;
    model.lines(line_of, starts);
    ASSERT_EQ(rope.len_lines(), starts.size());
    // Runs up to and including the text size, so the end position is compared as well.
    for (std::size_t pos = 0; pos <= model.text.size(); ++pos)
        ASSERT_EQ(rope.char_to_line(at(pos)).value, line_of[pos]) << "pos " << pos;
    for (std::size_t line = 0; line < starts.size(); ++line)
        ASSERT_EQ(rope.line_to_char(line_no(line)).value, starts[line]) << "line " << line;
    // The first line index past the last line maps to the end of the text, and so does one further
    // out. A position beyond the end reports the last line.
    ASSERT_EQ(rope.line_to_char(line_no(starts.size())).value, model.text.size());
    ASSERT_EQ(rope.line_to_char(line_no(starts.size() + 7)).value, model.text.size());
    ASSERT_EQ(rope.char_to_line(at(model.text.size() + 5)).value, line_of.back());
}

// Small chunks put seams everywhere, so CR LF pairs land across them often.
class RopeModel : public ::testing::TestWithParam<RopeLimits> {};

TEST_P(RopeModel, RandomEditsMatchAPlainString) {
    std::mt19937 rng(1234);
    Model model;
    Rope rope(GetParam());
    std::uniform_int_distribution<int> op(0, 9);
    for (int step = 0; step < 4000; ++step) {
        std::size_t n = model.text.size();
        std::uniform_int_distribution<std::size_t> any(0, n);
        int o = op(rng);
        // Draws 0 to 4 insert, 5 to 8 remove and 9 replaces, while empty text always gets an
        // insert. Draw 0 may paste up to 200 characters and draw 8 may remove up to 300, enough to
        // cross many small chunks; the others stay local.
        if (o < 5 || n == 0) {
            std::size_t pos = any(rng);
            std::u32string ins = random_text(rng, o == 0 ? 200 : 6);
            rope.insert(at(pos), ins);
            model.text.insert(pos, ins);
        } else if (o < 9) {
            // Clamping b to n keeps b - a equal to the number of characters the rope drops. With n
            // = 10, a = 8 and a draw of 5, b is 10 and both sides lose two.
            std::size_t a = any(rng), b = std::min(n, a + std::uniform_int_distribution<std::size_t>(0, o == 8 ? 300 : 5)(rng));
            rope.remove(at(a), at(b));
            model.text.erase(a, b - a);
        } else {
            std::size_t a = any(rng), b = std::min(n, a + 10);
            std::u32string ins = random_text(rng, 12);
            rope.replace(at(a), at(b), ins);
            model.text.replace(a, b - a, ins);
        }
        if (model.text.size() > 3000) {  // keep the full checks cheap
            rope.remove(at(0), at(1500));
            model.text.erase(0, 1500);
        }
        // Spot checks every step, the whole text every so often.
        std::size_t len = model.text.size();
        // The range includes len itself, where char_at has to give nullopt instead of a character.
        std::size_t pos = std::uniform_int_distribution<std::size_t>(0, len)(rng);
        ASSERT_EQ(rope.char_at(at(pos)), pos < len ? std::optional<char32_t>(model.text[pos]) : std::nullopt);
        if (step % 97 == 0) expect_matches(rope, model, "periodic");
        // Ends the run at the first periodic mismatch; otherwise the loop would go on editing and
        // report the same divergence again and again.
        if (::testing::Test::HasFatalFailure()) return;
    }
    expect_matches(rope, model, "final");
}

// Copies share their nodes until one of them is edited: copies taken along
// the way keep their own text through edits to the original and to each
// other, whatever nodes the edits split, merge or drop.
TEST_P(RopeModel, CopiesKeepTheirTextThroughEditsOnEitherSide) {
    std::mt19937 rng(99);
    Model model;
    Rope rope(GetParam());
    std::vector<std::pair<Rope, Model>> copies;
    // Takes rope and model as a pair so that the original and any stored copy go through the same
    // code. One replace covers pure insertion when a equals b and pure removal when the random
    // text is empty.
    auto edit = [&](Rope& r, Model& m) {
        std::size_t n = m.text.size();
        std::size_t a = std::uniform_int_distribution<std::size_t>(0, n)(rng);
        std::size_t b = std::min(n, a + std::uniform_int_distribution<std::size_t>(0, 40)(rng));
        std::u32string ins = random_text(rng, 60);
        r.replace(at(a), at(b), ins);
        m.text.replace(a, b - a, ins);
    };
    for (int step = 0; step < 600; ++step) {
        edit(rope, model);
        // Rope and model are copied at the same moment, which freezes the expected text next to
        // the sharing rope. Over 600 steps this gives 24 copies.
        if (step % 25 == 0) copies.emplace_back(rope, model);
        if (!copies.empty() && step % 3 == 0) {
            // Binds by reference, so the edit lands in the stored copy and its own model, not in
            // temporaries.
            auto& [r, m] = copies[std::uniform_int_distribution<std::size_t>(0, copies.size() - 1)(rng)];
            edit(r, m);
        }
        if (step % 50 == 0 && copies.size() > 1) {
            // Overwrites a rope that may already have diverged, so its old nodes are released
            // while other ropes may still hold some of them. The model must be assigned along with
            // it, or copies[0] would be compared with the wrong text.
            copies[0].first = copies.back().first;  // assignment shares too
            copies[0].second = copies.back().second;
        }
    }
    expect_matches(rope, model, "original");
    // Checked after the last edit, so a change that leaked through a shared node into any copy
    // shows up here.
    for (const auto& [r, m] : copies) {
        expect_matches(r, m, "copy");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, RopeModel,
                         ::testing::Values(RopeLimits{2, 6}, RopeLimits{3, 8}, RopeLimits{16, 64}, RopeLimits{}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them unique, hence forms such as min2max6.
                             return "min" + std::to_string(info.param.min_chunk) + "max" +
                                    std::to_string(info.param.max_chunk);
                         });

// Pastes and deletions that span many leaves and inner nodes: splits and
// merges at every level keep the counts right and the tree shallow.
TEST(Rope, LargeEditsAcrossManyNodesKeepTheTreeBalanced) {
    std::mt19937 rng(99);
    Model model{random_text(rng, 20000)};
    // Starts from a bulk-built tree of up to 20,000 characters, so the edits meet several levels
    // of nodes from the first step.
    Rope rope = Rope::from_chars(model.text, RopeLimits{2, 6});
    for (int step = 0; step < 120; ++step) {
        std::size_t n = model.text.size();
        std::size_t a = std::uniform_int_distribution<std::size_t>(0, n)(rng);
        // Even steps paste up to 6,000 characters and odd ones delete up to 8,000. Below 1,000
        // characters an odd step pastes too, which keeps the text from draining away.
        if (step % 2 == 0 || n < 1000) {
            std::u32string ins = random_text(rng, 6000);
            rope.insert(at(a), ins);
            model.text.insert(a, ins);
        } else {
            std::size_t b = std::min(n, a + std::uniform_int_distribution<std::size_t>(0, 8000)(rng));
            rope.remove(at(a), at(b));
            model.text.erase(a, b - a);
        }
        // The tree's structure is checked after every edit, but the costly position-by-position
        // comparison waits for every twentieth.
        std::string why;
        ASSERT_TRUE(rope.check_invariants(&why)) << why << " at step " << step;
        if (step % 20 == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_matches(rope, model, "periodic"));
        }
    }
    ASSERT_NO_FATAL_FAILURE(expect_matches(rope, model, "final"));
    // At most 6 bytes a leaf and at least a quarter of 32 children an inner
    // node where it can: 25,000-odd characters need far fewer than 12 levels.
    EXPECT_LE(rope.depth(), 12u);
    // Removing everything must collapse the tree to a single level, not leave a chain of empty
    // inner nodes, and empty text still has one line.
    rope.remove(at(0), rope.end_pos());
    EXPECT_EQ(rope.depth(), 1u);
    EXPECT_EQ(rope.len_lines(), 1u);
}

// The text is kept as UTF-8: what has no UTF-8 form is stored as U+FFFD.
TEST(Rope, CharactersWithoutUtf8FormBecomeReplacements) {
    Rope rope = Rope::from_utf8("ab");
    // A surrogate and a value past U+10FFFF go in beside a valid character. Each turns into one
    // U+FFFD and so keeps one position: 2 existing characters plus 3 inserted give 5.
    rope.insert(at(1), std::u32string{0xD800, 0x110000, 0x3BB});
    EXPECT_EQ(rope.slice(at(0), at(99)), (std::u32string{U'a', 0xFFFD, 0xFFFD, 0x3BB, U'b'}));
    EXPECT_EQ(rope.char_at(at(3)), std::optional<char32_t>(0x3BB));
    EXPECT_EQ(rope.len_chars().value, 5u);
}

// Each case: a text, built with chunks of at most 4 characters so that the
// named position is a seam, and the edit applied there.
struct SeamCase {
    const char32_t* name;
    std::u32string text;
    // Character positions with start <= end, since the test passes end - start to the model as an
    // unsigned length.
    std::size_t start, end;
    std::u32string insert;
};

TEST(Rope, CrLfAcrossSeamsAndEditsThatJoinOrSplitThePair) {
    // Joining lowers the line count and splitting raises it. Removing 3..6 from "ab\rxyz\ncd"
    // leaves "ab\r\ncd", so three lines become two; inserting x at 3 in "ab\r\ncd" turns two lines
    // into three.
    const SeamCase cases[] = {
        {U"pair split by a seam", U"abc\r\ndef", 0, 0, U""},
        {U"join: remove what separates CR and LF", U"ab\rxyz\ncd", 3, 6, U""},
        {U"split: insert between CR and LF", U"ab\r\ncd", 3, 3, U"x"},
        {U"LF inserted after a CR that ends a chunk", U"abc\rdefg", 4, 4, U"\n"},
        {U"CR inserted before an LF that starts a chunk", U"abcd\nefg", 4, 4, U"\r"},
        {U"join across several chunks", U"a\r0123456789abcdef\nb", 2, 18, U""},
        {U"remove the CR of a pair", U"ab\r\ncd", 2, 3, U""},
        {U"remove the LF of a pair", U"ab\r\ncd", 3, 4, U""},
        {U"many pairs", U"\r\n\r\n\r\r\n\n\r", 1, 1, U"\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vandrel::encode_utf8(c.name));
        Model model{c.text};
        Rope rope = Rope::from_chars(c.text, RopeLimits{1, 4});
        // Comparing before the edit separates a fault in building the rope from one in replacing
        // text.
        expect_matches(rope, model, "built");
        rope.replace(at(c.start), at(c.end), c.insert);
        model.text.replace(c.start, c.end - c.start, c.insert);
        expect_matches(rope, model, "edited");
    }
}

TEST(Rope, PositionBetweenCrAndLfBelongsToTheFirstLine) {
    Rope rope = Rope::from_utf8("a\r\nb");
    EXPECT_EQ(rope.len_lines(), 2u);
    EXPECT_EQ(rope.char_to_line(at(2)).value, 0u);
    EXPECT_EQ(rope.char_to_line(at(3)).value, 1u);
    EXPECT_EQ(rope.line_to_char(line_no(1)).value, 3u);
    Rope lone = Rope::from_utf8("a\r");
    EXPECT_EQ(lone.len_lines(), 2u);
    EXPECT_EQ(lone.char_to_line(at(2)).value, 1u);
}

TEST(Rope, EveryBreakKindCountsOnce) {
    // The casts give every list element the type char32_t; a plain 0x85 is an int and the list's
    // type could not be deduced.
    for (char32_t br : {U'\n', U'\v', U'\f', U'\r', char32_t{0x85}, char32_t{0x2028}, char32_t{0x2029}}) {
        std::u32string text = U"x";
        text += br;
        text += U"y";
        Rope rope = Rope::from_chars(text);
        EXPECT_EQ(rope.len_lines(), 2u) << static_cast<unsigned>(br);
        EXPECT_EQ(rope.line_to_char(line_no(1)).value, 2u);
    }
    EXPECT_EQ(Rope::from_chars(U"x\u2027y\u000Ez").len_lines(), 1u);  // neighbours of the break ranges
}

TEST(Rope, ClampsOutOfRangePositions) {
    Rope rope = Rope::from_utf8("hello");
    // A position past the end acts as the end, so this appends. The steps below build on one
    // another: "hello!" loses its characters from 3 onward and becomes "hel".
    rope.insert(at(99), U"!");
    EXPECT_EQ(rope.to_utf8(), "hello!");
    rope.remove(at(4), at(2));  // end before start: nothing removed
    rope.remove(at(3), at(99));
    EXPECT_EQ(rope.to_utf8(), "hel");
    EXPECT_EQ(rope.slice_utf8(at(2), at(99)), "l");
    EXPECT_EQ(rope.slice_utf8(at(5), at(1)), "");
    EXPECT_EQ(rope.char_at(at(3)), std::nullopt);
    rope.remove(at(0), at(3));
    EXPECT_EQ(rope.len_chars().value, 0u);
    EXPECT_EQ(rope.len_lines(), 1u);
    EXPECT_EQ(rope.line_to_char(line_no(1)).value, 0u);
    EXPECT_EQ(rope.char_to_line(at(4)).value, 0u);
}

TEST(Rope, BulkLoadKeepsChunksWithinLimitsAndTheTreeShallow) {
    std::string text;
    // Every row ends in CR LF, so 20,000 rows give 20,001 lines with an empty last one. The λ
    // makes byte and character counts differ.
    for (int i = 0; i < 20000; ++i) text += "(define (f" + std::to_string(i) + " x) (* x λ))\r\n";
    Rope rope = Rope::from_utf8(text);
    std::string why;
    EXPECT_TRUE(rope.check_invariants(&why)) << why;
    EXPECT_EQ(rope.len_lines(), 20001u);
    EXPECT_EQ(rope.to_utf8(), text);
    EXPECT_LE(rope.depth(), 40u);
    Rope copy = rope;
    copy.insert(at(5), U"zz");
    EXPECT_EQ(rope.to_utf8(), text);  // the edit did not reach the original
    EXPECT_EQ(copy.len_chars().value, rope.len_chars().value + 2);
}

// A copy handed to another thread is read there while the original is
// edited here: the reader sees the text as it was when copied.
TEST(Rope, ACopyReadOnAnotherThreadWhileTheOriginalIsEdited) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "(define x" + std::to_string(i) + " 1)\n";
    Rope rope = Rope::from_utf8(text);
    for (int round = 0; round < 20; ++round) {
        const std::string before = rope.to_utf8();
        Rope copy = rope;
        std::string seen;
        // The reader captures copy and seen by reference, so this thread leaves both alone until
        // the join.
        std::thread reader([&] {
            for (int k = 0; k < 5; ++k) seen = copy.to_utf8();
        });
        for (int k = 0; k < 200; ++k) {
            // Needs a non-empty rope for the modulo. Over six steps up to 6 characters are removed
            // and 6 inserted, so the length hardly moves from its start.
            const std::size_t pos = (static_cast<std::size_t>(round) * 7919 + k * 104729) % rope.len_chars().value;
            rope.replace(at(pos), at(pos + (k % 3)), k % 2 ? U"λ(" : U"");
        }
        // Joining before the ASSERT matters: a failed ASSERT returns, and destroying a thread that
        // is still joinable terminates the program.
        reader.join();
        ASSERT_EQ(seen, before) << "round " << round;
    }
    std::string why;
    EXPECT_TRUE(rope.check_invariants(&why)) << why;
}

TEST(Utf8, InvalidSequencesBecomeOneReplacementPerMaximalPrefix) {
    struct Case {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"a\xC3\xA9z", U"a\u00E9z"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},              // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},    // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xE2\x82", U"\uFFFD"},                     // truncated
        {"\xE2\x82x", U"\uFFFDx"},
        {"\xFF", U"\uFFFD"},
    };
    // Decoder, counter and rope loader must agree on where a bad sequence ends. E2 82 is the start
    // of a valid three-byte form and yields one U+FFFD, while in ED A0 80 the A0 cannot follow ED,
    // so each byte yields its own.
    for (const auto& c : cases) {
        EXPECT_EQ(vandrel::decode_utf8_lossy(c.in), c.out) << c.in;
        EXPECT_EQ(vandrel::utf8_char_count(c.in), c.out.size()) << c.in;
        EXPECT_EQ(Rope::from_utf8(c.in).slice(at(0), at(99)), c.out) << c.in;
    }
    EXPECT_EQ(vandrel::encode_utf8(std::u32string{0xD800, 0x110000, 0x3BB}), "\uFFFD\uFFFD\u03BB");
}

TEST(Utf8, ByteOffsetsAndCharacterPositions) {
    std::string s = "aλ😀b";  // 1 + 2 + 4 + 1 bytes
    EXPECT_EQ(vandrel::utf8_byte_of_char(s, at(0)).value, 0u);
    // Two characters precede position 2, taking 1 + 2 = 3 bytes; the emoji adds 4, which puts
    // position 3 at byte 7. Position 99 stops at the total of 8.
    EXPECT_EQ(vandrel::utf8_byte_of_char(s, at(2)).value, 3u);
    EXPECT_EQ(vandrel::utf8_byte_of_char(s, at(3)).value, 7u);
    EXPECT_EQ(vandrel::utf8_byte_of_char(s, at(99)).value, 8u);
    EXPECT_EQ(vandrel::utf8_char_of_byte(s, vandrel::ByteOffset{7}).value, 3u);
    // The emoji is character 2 and fills bytes 3 to 6. An offset inside it rounds up to the
    // position after it, not down to its start.
    EXPECT_EQ(vandrel::utf8_char_of_byte(s, vandrel::ByteOffset{4}).value, 3u);  // inside the emoji
    EXPECT_EQ(vandrel::utf8_char_of_byte(s, vandrel::ByteOffset{99}).value, 4u);
}

}  // namespace
