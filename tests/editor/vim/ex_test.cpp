// The command line (completion keys, ex commands, ranges, substitute), the
// search motions with their messages and counts, and the leader keys with
// their which-key hints.
#include <gtest/gtest.h>

#include "editor/vim/ex.h"
#include "support/vim_keys.h"

namespace vandrel::editor {
namespace {

using test::VimKeys;
using Kind = VimEffect::Kind;

// The steps share one VimKeys, so each expects the command line to be closed or left as the step
// before put it. With no text typed, all 23 table rows are offered, and the first Tab highlights
// row 0 rather than moving past it.
TEST(VimCommandLine, CompletionKeys) {
    VimKeys v("|abc");
    v.type(":");
    ASSERT_EQ(ex_completions(v.state).size(), 23u);
    v.type("<Tab>");
    EXPECT_EQ(v.state.ex_completion_index, 0u);
    v.type("<Tab>");
    EXPECT_EQ(v.state.ex_completion_index, 1u);
    v.type("<BS>");  // the text is empty: closes
    EXPECT_FALSE(v.state.command_line);

    // With no row highlighted yet, stepping backward starts at the last row, so 23 rows give index
    // 22.
    v.type(":<C-p>");
    EXPECT_EQ(v.state.ex_completion_index, 22u);
    EXPECT_EQ(ex_completions(v.state)[22].command, "Docs");
    v.type("<Esc>");

    // "%s" is only a prefix of "%s/": Enter on it leaves "%s/" open.
    v.type(":%s<Tab>");
    ASSERT_EQ(ex_completions(v.state).size(), 1u);
    EXPECT_EQ(v.state.ex_completion_index, 0u);
    // Accepting this row replaces the typed text with the row's command and keeps the line open,
    // because a pattern must still follow the slash.
    v.type("<CR>");
    EXPECT_EQ(v.state.command_line, U"%s/");
    v.type(std::string(1, '\x01'));  // control chars are ignored
    EXPECT_EQ(v.state.command_line, U"%s/");
    v.type("<Esc>");

    // Enter on a highlighted row runs it at once.
    v.type(":<Tab><CR>");
    EXPECT_FALSE(v.state.command_line);
    // Comparing the whole effect list also shows that the earlier steps, which closed or edited
    // the line, produced no effects.
    EXPECT_EQ(v.effects, (VimEffects{VimEffect::save()}));
}

// The filter text is " W": the space is dropped and the capital matches lower-case commands. The
// rows found keep their table order, so wq comes before wa.
TEST(VimCommandLine, CompletionFilterIsTrimmedAndCaseBlind) {
    VimKeys v("|");
    v.type(": W");
    std::vector<std::string_view> got;
    for (const ExCompletion& c : ex_completions(v.state)) got.push_back(c.command);
    EXPECT_EQ(got, (std::vector<std::string_view>{"wq", "wa"}));
    v.type("<Esc>/");
    EXPECT_TRUE(ex_completions(v.state).empty()) << "only ':' completes";
}

TEST(VimEx, CommandsAndTheirEffects) {
    struct Case {
        const char* text;
        VimEffects effects;
    };
    const auto run = VimEffect::run_command;
    // Effects are compared in order, so xit and exit must save before they close. The flag of
    // close is true only for the form with "!". The noh row has no effects, yet it must not be
    // reported as unknown either.
    const Case cases[] = {
        {"w", {VimEffect::save()}},
        {"write", {VimEffect::save()}},
        {"q", {VimEffect::close(false)}},
        {"close", {VimEffect::close(false)}},
        {"quit!", {VimEffect::close(true)}},
        {"xit", {VimEffect::save(), VimEffect::close(false)}},
        {"exit", {VimEffect::save(), VimEffect::close(false)}},
        {"noh", {}},
        {"wall", {run("SaveAll")}},
        {"vsplit", {run("QuickOpen")}},
        {"help", {run("SearchDocs")}},
        {"NvimTreeToggle", {run("ToggleLeftPanel")}},
        {"bnext", {run("NextTab")}},
        {"bprevious", {run("PrevTab")}},
        {"bdelete", {run("CloseTab")}},
        {"run", {run("Run")}},
        {"Viz", {run("Visualize")}},
        {"Step", {run("Stepper")}},
        {"debug", {run("Debug")}},
        {"Tests", {run("RunTests")}},
        {"term", {run("NewTerminal")}},
        {"colorscheme", {run("SelectTheme")}},
        {"format", {run("ReindentAll")}},
        {"language", {run("ChooseLanguage")}},
        {"settings", {run("Settings")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VimKeys v("|abc");
        // The two spaces before the command and the one after it make every row check trimming as
        // well. A fresh VimKeys per row keeps effects from adding up.
        v.type(std::string(":  ") + c.text + " <CR>");
        EXPECT_EQ(v.effects, c.effects);
        EXPECT_FALSE(v.state.message);
        EXPECT_FALSE(v.state.command_line);
    }
    // Unlike the completion filter, running a command respects case, so "W" and "RUN" are unknown.
    // The message quotes the typed text whole, including an argument or a trailing "!".
    for (const char* text : {"e foo", "W", "RUN", "wq!"}) {
        VimKeys v("|abc");
        v.type(std::string(":") + text + "<CR>");
        EXPECT_TRUE(v.effects.empty());
        EXPECT_EQ(v.state.message, std::string("E492: Not an editor command: ") + text);
    }
}

TEST(VimEx, LineNumbers) {
    const char* text = "a\n  b\nc\n";
    struct Case {
        const char* keys;
        std::uint64_t caret;
    };
    for (const Case& c : {Case{":2<CR>", 4}, Case{":0<CR>", 0}, Case{"G:99999999999999999999<CR>", 0},
                          Case{":99<CR>", 6}, Case{":$<CR>", 6}}) {  // the final break ends line 3
        SCOPED_TRACE(c.keys);
        VimKeys v(std::string("|") + text);
        v.type(c.keys);
        EXPECT_EQ(v.caret(), c.caret);
    }
}

TEST(VimEx, Substitute) {
    {
        VimKeys v("|foo foo\nfoo x foo\nfoofoo\n");
        const std::string before = v.text();
        v.type(":%s/foo/bar/g<CR>");
        EXPECT_EQ(v.text(), "bar bar\nbar x bar\nbarbar\n");
        // The count is of matches, not lines: two on each of the three lines, with "foofoo" giving
        // two.
        EXPECT_EQ(v.state.message, "6 substitutions");
        v.type("u");
        EXPECT_EQ(v.text(), before) << "one undo restores all";
    }
    {
        VimKeys v("x\n|a a a\n");
        // Without a range only the caret's line is searched, and without the g flag only its first
        // match changes. The closing delimiter may be left out.
        v.type(":s/a/b<CR>");
        EXPECT_EQ(v.marked(), "x\n|b a a\n");
        EXPECT_EQ(v.state.message, "1 substitution");
    }
    {
        VimKeys v("|a/b A/B\n");
        // The char after s becomes the delimiter, so "#" lets the pattern hold a plain slash.
        v.type(":s#a/b#c#g<CR>");
        EXPECT_EQ(v.text(), "c A/B\n") << "literal and case-sensitive";
    }
    {
        VimKeys v("|abc\n");
        v.type(":s/zz/y/<CR>");
        EXPECT_EQ(v.state.message, "E486: Pattern not found: zz");
        // With no second delimiter there is no replacement part, and the message then names no
        // pattern.
        v.type(":s/abc<CR>");
        EXPECT_EQ(v.state.message, "E486: Pattern not found");
        // Cleared so that the next check cannot be confused by the error above: an empty pattern
        // changes nothing and reports nothing.
        v.state.message.reset();
        v.type(":s//y<CR>");
        EXPECT_FALSE(v.state.message);
        EXPECT_EQ(v.text(), "abc\n");
    }
}

TEST(VimEx, VisualRangeWithMarksPastTheText) {
    VimKeys v("x1\nx2\nx3\n|x4\nx5\n");
    v.type("Vj:");
    EXPECT_EQ(v.state.command_line, U"'<,'>");
    v.type("<Esc>");
    // Delete the marked lines and more: the marks now lie past the text.
    v.type("ggdG");
    // The buffer is now the single line "x x", while the marks were set on the fourth and fifth
    // lines. The range has to be clamped onto the one line left, where only the first x changes.
    v.type("ix x<Esc>");
    v.type(":'<,'>s/x/y/<CR>");
    EXPECT_EQ(v.text(), "y x");

    VimKeys w("|x\nx\nx\n");
    w.type(":'<,'>s/x/y/<CR>");  // no marks: line 0 only
    EXPECT_EQ(w.text(), "y\nx\nx\n");
}

// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------

TEST(VimSearch, SmartcaseAndUnicode) {
    {
        // The words start at 2, 6 and 10. A capital in the pattern makes the search
        // case-sensitive, so only 6 matches and n wraps around to the same place.
        VimKeys v("|x foo Foo foo");
        v.type("/Foo<CR>");
        EXPECT_EQ(v.caret(), 6u);
        v.type("n");
        EXPECT_EQ(v.caret(), 6u) << "the only match";
        EXPECT_EQ(v.state.message, "search hit BOTTOM, continuing at TOP");
        // An all-lower-case pattern ignores case, so from column 0 the search finds 2 and n then
        // stops at "Foo" on 6.
        v.type("0/foo<CR>");
        EXPECT_EQ(v.caret(), 2u);
        v.type("n");
        EXPECT_EQ(v.caret(), 6u);
    }
    {
        // Case folding covers letters outside ASCII, and the caret counts chars, not bytes.
        VimKeys v("|x Ω");
        v.type("/ω<CR>");
        EXPECT_EQ(v.caret(), 2u);
    }
    {
        VimKeys v("|abc");
        v.type("/zz<CR>");
        EXPECT_EQ(v.state.message, "Pattern not found: zz");
        EXPECT_EQ(v.caret(), 0u);
    }
}

TEST(VimSearch, StarMatchesWholeWords) {
    VimKeys v("(|define x (redefine define-y) define)");
    v.type("*");
    // From 1 the search passes "redefine" at 11 and "define-y" at 20, since "-" counts as part of
    // a word here, and reaches the lone word at 30.
    EXPECT_EQ(v.caret(), 30u);
    EXPECT_EQ(v.state.last_search, U"\\<define\\>");
    v.type("n");
    EXPECT_EQ(v.caret(), 1u);
    EXPECT_EQ(v.state.message, "search hit BOTTOM, continuing at TOP");
    // The search direction is now backward; from the first match at 1 it wraps to the last one at
    // 30.
    v.type("#");
    EXPECT_EQ(v.caret(), 30u);
    EXPECT_EQ(v.state.message, "search hit TOP, continuing at BOTTOM");
    v.type("N");
    EXPECT_EQ(v.caret(), 1u) << "N goes against #, so forward";
}

TEST(VimSearch, BackwardAndHugeCounts) {
    // Matches at 0, 4, 8.
    const char* text = "ab  ab  ab";
    for (std::uint64_t count : {1ull, 2ull, 3ull, 4ull, 7ull, 99999999999ull}) {
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::to_string(count) + (forward ? " n" : " N"));
            // The two leading spaces shift the matches to 2, 6 and 10 and put the caret before the
            // first, so the search below lands on 2 without wrapping.
            VimKeys v(std::string("|  ") + text);
            v.type("/ab<CR>");
            ASSERT_EQ(v.caret(), 2u);
            v.state.message.reset();
            // From the match at 2, step k forward lands on match k mod 3 and
            // wraps from the third step on; backward wraps at once.
            const std::uint64_t m[] = {2, 6, 10};
            // Going backward, a count of 4 gives (3 - 1) % 3 = 2, offset 10. The outer modulo
            // matters when the count is a multiple of 3: 3 - 0 would index past the array, but
            // becomes 0.
            const std::uint64_t i = forward ? count % 3 : (3 - count % 3) % 3;
            // Two steps forward reach the third match without wrapping; the third step is the
            // first to pass the end.
            const bool wrapped = forward ? count >= 3 : true;
            v.type(std::to_string(count) + (forward ? "n" : "N"));
            EXPECT_EQ(v.caret(), m[i]);
            if (wrapped)
                EXPECT_EQ(v.state.message, forward ? "search hit BOTTOM, continuing at TOP"
                                                   : "search hit TOP, continuing at BOTTOM");
            else
                EXPECT_FALSE(v.state.message);
        }
    }
}

// ---------------------------------------------------------------------------
// Leader keys
// ---------------------------------------------------------------------------

TEST(VimLeader, RunsWaitsAndDrops) {
    VimKeys v("|(a)\n(b)\n(c)\n(d)\n");
    // Space is the leader key. It stays in the pending keys, while the prefix returned with the
    // hints leaves it out.
    v.type(" r");
    EXPECT_EQ(v.state.pending_keys, U" r");
    const auto hints = vim_leader_hints(v.state);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->first, U"r");
    ASSERT_EQ(hints->second.size(), 12u);
    EXPECT_EQ(hints->second.front(), (LeaderHint{U"rr", "Run", false}));
    EXPECT_EQ(hints->second.back(), (LeaderHint{U"rx", "Clear interactions", false}));
    v.type("r");
    EXPECT_EQ(v.effects, (VimEffects{VimEffect::run_command("Run")}));
    EXPECT_TRUE(v.state.pending_keys.empty());
    EXPECT_FALSE(vim_leader_hints(v.state));

    v.type(" z");
    EXPECT_TRUE(v.state.pending_keys.empty());
    // An unknown sequence is dropped whole: nothing stays pending, and the only effect is still
    // the earlier Run.
    EXPECT_EQ(v.effects.size(), 1u);

    v.type(" ");
    const auto top = vim_leader_hints(v.state);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->second.size(), 16u) << "seven single keys and nine groups";
    EXPECT_EQ(top->second[2], (LeaderHint{U" ", "Find files", false}));
    // The groups follow the seven single keys, so index 7 is the first group, marked by its "+"
    // label and the true flag.
    EXPECT_EQ(top->second[7], (LeaderHint{U"f", "+file", true}));
    // This completes the space typed above, which is still pending after the hints were read.
    v.type("cr");
    EXPECT_EQ(v.effects.back(), VimEffect::of(Kind::RenameSymbol));

    // A count typed before the leader carries through to the command, so three lines are commented
    // and the fourth is untouched.
    v.type("3 cc");
    EXPECT_EQ(v.text(), "; (a)\n; (b)\n; (c)\n(d)\n");
}

TEST(VimLeader, TablesRowForRow) {
    // The checks pin rows by index, so adding, removing or moving a row shifts them, along with
    // the hint counts and positions expected in the test above.
    const auto& leader = leader_table();
    ASSERT_EQ(leader.size(), 62u);
    EXPECT_EQ(leader[0].keys, U"e");
    EXPECT_EQ(leader[0].action.command, "ToggleLeftPanel");
    EXPECT_EQ(leader[25].keys, U"cc");
    EXPECT_EQ(leader[25].action.kind, LeaderAction::Kind::ToggleComment);
    EXPECT_EQ(leader[61].description, "Close file");
    std::size_t groups = 0;
    for (const LeaderEntry& row : leader) {
        groups += row.action.kind == LeaderAction::Kind::Group;
        EXPECT_EQ(row.keys.size(), row.action.kind == LeaderAction::Kind::Group ? 1u : row.keys.size());
    }
    EXPECT_EQ(groups, 9u);
    const auto& ex = ex_completion_table();
    // The same table size is expected in the first completion test, which also relies on the "%s/"
    // row and on "Docs" being last.
    ASSERT_EQ(ex.size(), 23u);
    EXPECT_EQ(ex[7], (ExCompletion{"%s/", "Replace in the whole file"}));
    EXPECT_EQ(ex[22], (ExCompletion{"Docs", "Search the documentation"}));
}

}  // namespace
}  // namespace vandrel::editor
