// Huge counts and random keys: each case ends with a valid buffer and the
// stated result, under the sanitizers, without hanging.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "editor/vim/state.h"
#include "support/vim_keys.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::VimKeys;

constexpr const char* kHuge = "99999999999";

void expect_valid(const Buffer& b) {
    for (const Selection& s : b.selections) {
        EXPECT_LE(s.anchor.value, b.len_chars().value);
        EXPECT_LE(s.head.value, b.len_chars().value);
    }
}

TEST(VimHugeCounts, PutInsertsNothingPastTheLimit) {
    VimKeys v("|abc");
    v.type("yl").type(std::string(kHuge) + "p");
    EXPECT_EQ(v.text(), "abc");
    v.type("3p");
    EXPECT_EQ(v.text(), "aaaabc");
    // Counts on both sides of a register name multiply, saturating.
    v.type("\"ayl" + std::string(kHuge) + "\"a" + kHuge + "p");
    EXPECT_EQ(v.text(), "aaaabc");
    expect_valid(v.buffer);
}

TEST(VimHugeCounts, DotRepeatStopsAtTheReplayBudget) {
    VimKeys v("|abc\ndef");
    v.type("x").type(std::string(kHuge) + ".");
    EXPECT_EQ(v.state.replayed_keys, kVimReplayKeyBudget);
    EXPECT_EQ(v.text(), "\ndef");
    EXPECT_EQ(v.state.replay_depth, 0u);
    v.type("j");  // a typed key starts a new budget
    EXPECT_EQ(v.state.replayed_keys, 0u);
    expect_valid(v.buffer);
}

TEST(VimHugeCounts, MacroPlayingItselfStopsAtTheReplayBudget) {
    VimKeys v("|abc");
    v.type("qa@a@aq@a");
    EXPECT_EQ(v.reg(U'a')->text, "@a@a");
    EXPECT_EQ(v.state.replayed_keys, kVimReplayKeyBudget);
    EXPECT_EQ(v.state.replay_depth, 0u);
    EXPECT_TRUE(v.state.pending_keys.empty() || v.state.pending_keys == U"@");
    v.type("<Esc>x");
    EXPECT_EQ(v.text(), "bc");
}

TEST(VimHugeCounts, MotionsAndDeletionsSaturate) {
    {
        VimKeys v("|a b\nc d");
        v.type(std::string(kHuge) + "w");
        EXPECT_EQ(v.marked(), "a b\nc |d");  // the text end, clamped onto the last char
    }
    {
        VimKeys v("a|bcd\nef");
        v.type(std::string(kHuge) + "x");
        EXPECT_EQ(v.marked(), "|a\nef");  // to the line end, never past it
    }
    {
        VimKeys v("|a b\nc d");
        v.type(std::string(kHuge) + "d" + kHuge + "w");
        EXPECT_EQ(v.marked(), "|");
        VimKeys n("|a b\nc d\n");
        n.type(std::string(kHuge) + "d" + kHuge + "w");
        EXPECT_EQ(n.marked(), "|");  // from the first char to the last: whole lines, as in vim
    }
    {
        VimKeys v("|a\nb");
        v.type(std::string(kHuge) + "dd");
        EXPECT_EQ(v.marked(), "|");
    }
    {
        VimKeys v("|a\nb");
        v.type(std::string(kHuge) + "J" + kHuge + "~" + kHuge + "rx" + kHuge + "X");
        EXPECT_EQ(v.text(), "B");  // joined, toggled to the line end, r refused, X to the line start
    }
}

// An insert typed with a huge count, and `.` with one, stop at the replay
// budget: one key typed again per copy, one more for each line `o` opens.
TEST(VimHugeCounts, InsertCopiesStopAtTheReplayBudget) {
    VimKeys v("|abc");
    v.type(std::string(kHuge) + "ix<Esc>");
    EXPECT_EQ(v.text(), std::string(kVimReplayKeyBudget + 1, 'x') + "abc");
    EXPECT_EQ(v.state.mode, VimMode::Normal);
    EXPECT_EQ(v.state.replay_depth, 0u);
    v.type("u");
    EXPECT_EQ(v.text(), "abc");
    v.type(std::string(kHuge) + ".");
    EXPECT_EQ(v.state.mode, VimMode::Normal);
    // The 14 keys `.` types again ("99999999999ix" and Escape) count first.
    EXPECT_EQ(v.text(), std::string(kVimReplayKeyBudget - 14 + 1, 'x') + "abc");
    VimKeys o("|abc");
    o.type(std::string(kHuge) + "oZ<Esc>");
    EXPECT_EQ(o.buffer.len_lines(), kVimReplayKeyBudget / 2 + 2);
    expect_valid(o.buffer);
}

TEST(VimHugeCounts, NumberChangeOverflowChangesNothing) {
    VimKeys a("|9223372036854775807");
    a.type("<C-a>");
    EXPECT_EQ(a.text(), "9223372036854775807");
    VimKeys x("|-9223372036854775808");
    x.type("<C-x>");
    EXPECT_EQ(x.text(), "-9223372036854775808");
    VimKeys h("|5");
    h.type(std::string(kHuge) + "<C-a>");
    EXPECT_EQ(h.text(), "100000000004");
}

TEST(VimHugeCounts, PageKeysLandOnTheLastLine) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "line\n";
    text += "end";
    VimKeys v("|" + text, 0, 20);
    v.type(std::string(kHuge) + "<C-f>");
    EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value, 50u);
    ASSERT_FALSE(v.effects.empty());
    EXPECT_EQ(v.effects.back().kind, VimEffect::Kind::Scroll);
    EXPECT_EQ(v.effects.back().amount, 18 * 99999999999);  // (rows - 2) x count
    v.type("<C-f>");  // on the last line already
    EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value, 50u);
    v.type("999999999999999999<C-f>");  // lines past 64 bits of scroll: the amount saturates
    EXPECT_EQ(v.effects.back().amount, std::numeric_limits<std::int64_t>::max());
    v.type(std::string(kHuge) + "<C-b>");
    EXPECT_EQ(v.buffer.char_to_line(CharPos(v.caret())).value, 0u);
}

TEST(VimHugeCounts, MarksPastTheTextStayValid) {
    VimKeys v("abc\nde|f");
    v.type("ma");
    v.type("ggdG");
    EXPECT_EQ(v.text(), "");
    v.type("'a");
    EXPECT_EQ(v.caret(), 0u);
    v.type("`a");
    EXPECT_EQ(v.caret(), 0u);
    v.type("d'a").type("d`a").type("y`a");
    EXPECT_EQ(v.text(), "");
    v.type("e").type("ge").type("b");  // word motions on an empty text
    expect_valid(v.buffer);
    VimKeys g("abc\ndef|");
    g.state.marks[U'^'] = 100;
    g.type("ggdjgix<Esc>");
    EXPECT_EQ(g.text(), "x");
}

// Random keys over random Racket text: no crash, and every selection stays
// inside the text.
TEST(VimFuzz, RandomKeysKeepSelectionsInsideTheText) {
    const std::vector<std::string> pieces = {"(define (f x)", " (+ x 1))", "\n", "  ", "\"s\\\"t\"", "; c\n",
                                             "[a b]", "{c}", "#(1 2)", "λ", "'q", "#|b|#", "\n\n", "x-y?", "42"};
    const std::string keyset =
        "hjklwWbBeE0^$GHLM%{};,|+-_nN*#fFtTgG'`iaIAoOxXDCYsSJpPuvV~.:/?rzmq@\"dcy><=123 ()[]\"'\tZK";
    std::mt19937 rng(1234);
    for (int round = 0; round < 30; ++round) {
        std::string text;
        for (int i = 0; i < 12; ++i) text += pieces[rng() % pieces.size()];
        VimKeys v("|" + text, 0, 10);
        for (int k = 0; k < 400; ++k) {
            char32_t key;
            if (rng() % 5 == 0) key = static_cast<char32_t>(1 + rng() % 31);
            else key = static_cast<unsigned char>(keyset[rng() % keyset.size()]);
            vim_key(v.state, v.buffer, v.ctx, key);
            const std::uint64_t len = v.buffer.len_chars().value;
            for (const Selection& s : v.buffer.selections) {
                ASSERT_LE(s.anchor.value, len) << "round " << round << " key " << k;
                ASSERT_LE(s.head.value, len) << "round " << round << " key " << k;
            }
        }
        EXPECT_EQ(v.state.replay_depth, 0u);
    }
}

}  // namespace
