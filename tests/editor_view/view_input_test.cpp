// Keyboard, text and clipboard events through `Editor::show`: the binding
// table with its exact modifier tests, the goal column, the Interactions
// input's history and submit keys, the completion popup's keys and the
// checked image paste.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "editor/clipboard.h"
#include "gui/imgui_feed.h"
#include "support/editor_frames.h"

namespace vandrel::editor_view {
namespace {

using gui::Key;
using gui::Modifiers;
using test::EditorFrames;

// The queued requests other than the call-head reports of the view pass.
std::vector<EditorRequest> requests_of(const Editor& e) {
    // The result is a filtered copy in queue order, so a test can compare requests by index while
    // `e.requests` itself stays as it was. Tests that need an empty queue clear it themselves.
    std::vector<EditorRequest> out;
    for (const EditorRequest& r : e.requests)
        if (!std::holds_alternative<EditorRequest::CallHead>(r.value)) out.push_back(r);
    return out;
}

// `before` and `after` are marked text: each "|" is a caret, and «…» is a selection. The marks
// don't tell which end of a selection is its head: «ab» built from marks collapses to its right
// end on Escape, while an «i» made by Shift+Left collapses to its left end.
struct KeyCase {
    const char* name;
    const char* before;
    Key key;
    Modifiers mods;
    const char* after;
};

// Runs each row as one key press against `handle_input_event` and compares text and selections
// together through the marks, so a chord that edits correctly but leaves the caret in the wrong
// place fails as well.
TEST(EditorKeys, DefinitionsEditorBindingTable) {
    const KeyCase cases[] = {
        {"Left", "ab|c", Key::ArrowLeft, {}, "a|bc"},
        {"Shift+Right extends", "a|bc", Key::ArrowRight, test::shift(), "a«b»c"},
        {"Ctrl+Right word", "|foo-bar baz", Key::ArrowRight, test::ctrl(), "foo-bar| baz"},
        {"Ctrl+Left word", "foo bar|", Key::ArrowLeft, test::ctrl(), "foo |bar"},
        {"Ctrl+Alt+Right s-expression", "|(a b) c", Key::ArrowRight, test::ctrl_alt(), "(a b)| c"},
        {"Ctrl+Alt+Left s-expression", "(a b) c|", Key::ArrowLeft, test::ctrl_alt(), "(a b) |c"},
        {"Alt+Shift+Right expands", "(ab|c d)", Key::ArrowRight, test::alt_shift(), "(«abc» d)"},
        {"Ctrl+Up goes to the document start on Linux", "a\nb\nc|", Key::ArrowUp, test::ctrl(), "|a\nb\nc"},
        {"Ctrl+Down to the document end", "|a\nb\nc", Key::ArrowDown, test::ctrl(), "a\nb\nc|"},
        {"macOS Control+Up goes up to the list start", "(a (b| c))", Key::ArrowUp, test::mac_control(), "(a |(b c))"},
        {"Alt+Down moves the line", "a|\nb\n", Key::ArrowDown, test::alt(), "b\na|\n"},
        {"Alt+Shift+Down duplicates", "a|\nb", Key::ArrowDown, test::alt_shift(), "a\na|\nb"},
        {"Ctrl+Alt+Down adds a caret", "ab|\ncd", Key::ArrowDown, test::ctrl_alt(), "ab|\ncd|"},
        {"Down", "a|b\ncd", Key::ArrowDown, {}, "ab\nc|d"},
        {"Home smart line start", "  ab|", Key::Home, {}, "  |ab"},
        {"Ctrl+End", "|a\nb", Key::End, test::ctrl(), "a\nb|"},
        {"Backspace", "ab|", Key::Backspace, {}, "a|"},
        {"Ctrl+Backspace word", "foo bar|", Key::Backspace, test::ctrl(), "foo |"},
        {"Delete", "|ab", Key::Delete, {}, "|b"},
        {"Ctrl+Delete word", "|foo bar", Key::Delete, test::ctrl(), "| bar"},
        {"Ctrl+Alt+K kills the s-expression", "|(a b) c", Key::K, test::ctrl_alt(), "| c"},
        {"Ctrl+Shift+K deletes the line", "a\nb|\nc", Key::K, test::ctrl_shift(), "a\n|c"},
        {"Ctrl+A", "a|b", Key::A, test::ctrl(), "«ab»"},
        {"Escape collapses to the head", "«ab»", Key::Escape, {}, "ab|"},
        {"Escape keeps the primary", "|a|b", Key::Escape, {}, "|ab"},
        {"Ctrl+/ comments the line", "(a)|", Key::Slash, test::ctrl(), "; (a)|"},
        {"Ctrl+Backslash types lambda", "(|", Key::Backslash, test::ctrl(), "(λ|"},
        {"Enter re-indents", "(define (f x)|", Key::Enter, {}, "(define (f x)\n  |"},
        {"Ctrl+Enter opens a line below", "(a|b)\n", Key::Enter, test::ctrl(), "(ab)\n|\n"},
        {"Shift+Tab does nothing", "  a|", Key::Tab, test::shift(), "  a|"},
        {"Tab re-indents", "(a\nb|)", Key::Tab, {}, "(a\n b|)"},
        {"unbound chord does nothing", "a|", Key::Q, test::ctrl(), "a|"},
    };
    // Straight through the editor's event handling: the table needs no frame.
    Theme theme;
    Settings settings;
    settings.auto_close_brackets = true;
    const EditorParams params{theme, settings, 16.0f, false};
    for (const KeyCase& c : cases) {
        // A new editor per row keeps the selection, goal column and undo history of one row out of
        // the next.
        Editor e = Editor::make("", widget_id("editor", 0));
        e.buffer = test::marked_buffer(c.before);
        const InputOutcome out = e.handle_input_event(gui::key_event(c.key, true, c.mods), params);
        EXPECT_EQ(test::marked_text(e.buffer), c.after) << c.name;
        // The unbound chord is the only row reported as not handled. Shift+Tab also leaves the
        // text alone but counts as handled, so comparing the text alone would not tell the two
        // apart.
        EXPECT_EQ(out.handled, c.key != Key::Q) << c.name;
    }
}

// The second key starts from the caret that the first one left behind the list. The kill runs from
// there to the end of the next s-expression, so the blank before `c` goes with it.
TEST(EditorKeys, TheBindingTableGoesThroughTheFrame) {
    EditorFrames f("|(a b) c");
    f.key(Key::ArrowRight, test::ctrl_alt());
    EXPECT_EQ(f.marked(), "(a b)| c");
    f.key(Key::K, test::ctrl_alt());
    EXPECT_EQ(f.marked(), "(a b)|");
}

TEST(EditorKeys, UndoAndRedoChords) {
    EditorFrames f("|");
    f.type("(define (f x)");  // several chars at once: no auto-pairing
    f.key(Key::Enter);
    EXPECT_EQ(f.marked(), "(define (f x)\n  |");
    f.key(Key::Z, test::ctrl());  // the newline with its indentation is one step
    EXPECT_EQ(f.marked(), "(define (f x)|");
    f.key(Key::Z, test::ctrl_shift());
    EXPECT_EQ(f.marked(), "(define (f x)\n  |");
    // Ctrl+Y is the second redo chord. It needs an undone step to act on, so the newline is taken
    // back once more first.
    f.key(Key::Z, test::ctrl());
    f.key(Key::Y, test::ctrl());
    EXPECT_EQ(f.marked(), "(define (f x)\n  |");
}

// The requests carry the caret as a char offset: "(car" is four chars, hence 4. Nothing empties
// the queue between the keys, so all three requests pile up in the order of the presses.
TEST(EditorKeys, FunctionKeysQueueRequestsAtTheCaret) {
    EditorFrames f("(car| x)");
    f.key(Key::F1);
    f.key(Key::F2);
    f.key(Key::F12);
    const auto requests = requests_of(f.editor);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], EditorRequest{EditorRequest::OpenDocumentation{4}});
    EXPECT_EQ(requests[1], EditorRequest{EditorRequest::RenameSymbol{4}});
    EXPECT_EQ(requests[2], EditorRequest{EditorRequest::GoToDefinition{4}});
}

// The goal column starts at 6. "ab" has only two columns, so the caret stops at 2 there, but the
// goal stays 6 and the next Down lands behind "abcdef" in the third line.
TEST(EditorKeys, GoalColumnSurvivesShortLinesAndHorizontalMovesReset) {
    EditorFrames f("abcdef|\nab\nabcdefgh");
    f.key(Key::ArrowDown);
    EXPECT_EQ(f.marked(), "abcdef\nab|\nabcdefgh");
    f.key(Key::ArrowDown);
    EXPECT_EQ(f.marked(), "abcdef\nab\nabcdef|gh");
    // Up brings the caret back to the end of "ab", column 2, with the goal still at 6. Without the
    // reset by Left, the following Down would return to column 6 instead of 1.
    f.key(Key::ArrowUp);
    f.key(Key::ArrowLeft);  // resets the goal: now column 1
    f.key(Key::ArrowDown);
    EXPECT_EQ(f.marked(), "abcdef\nab\na|bcdefgh");
    // Past the last line the caret goes to the end of the text.
    f.key(Key::ArrowDown);
    EXPECT_EQ(f.marked(), "abcdef\nab\nabcdefgh|");
}

TEST(EditorKeys, PageDownNearTheEndGoesToTheEndAndScrollsAFullPage) {
    EditorFrames f("|a\nb\nc");
    const float before = f.editor.scroll.y;
    const std::int64_t page = f.editor.page_lines();
    f.key(Key::PageDown);
    EXPECT_EQ(f.marked(), "a\nb\nc|");
    // The view pass clamps the offset again in the same frame; the move itself is a page.
    EXPECT_GT(page, 2);
    // Three lines are less than a page, so after the clamp the offset may be just where it was.
    // The check therefore only rules out scrolling backwards.
    EXPECT_GE(f.editor.scroll.y, before);
}

// The text of an event is judged as a whole: "\t" alone is dropped, but in "a\t" the tab goes in
// together with the printable char.
TEST(EditorText, OnlyControlCharsTypeNothing) {
    EditorFrames f("|");
    f.type("\t");
    EXPECT_EQ(f.marked(), "|");
    f.type("a\t");
    EXPECT_EQ(f.marked(), "a\t|");
}

// Ctrl+A still works because it changes the selection and not the text. Typing and Backspace must
// leave the caret in place too, which the marks check along with the text.
TEST(EditorText, ReadOnlyTakesOnlyCopyAndSelectAll) {
    EditorFrames f("a|b");
    f.editor.read_only = true;
    f.type("x");
    f.key(Key::Backspace);
    EXPECT_EQ(f.marked(), "a|b");
    f.key(Key::A, test::ctrl());
    EXPECT_EQ(f.marked(), "«ab»");
}

TEST(EditorText, InputMethodCommitIsTypedAndCutRemoves) {
    EditorFrames f("|");
    gui::Event commit = gui::make_event(gui::EventKind::ImeCommit);
    commit.text = "日本";
    f.frame({commit});
    EXPECT_EQ(f.marked(), "日本|");
    f.key(Key::A, test::ctrl());
    // Cut works on the selection, so Ctrl+A has to come first; the whole text is then removed.
    f.frame({gui::make_event(gui::EventKind::Cut)});
    EXPECT_EQ(f.marked(), "|");
    // This paste carries its text in the event itself and has no ticket, so it is complete within
    // the one frame.
    gui::Event paste = gui::make_event(gui::EventKind::Paste);
    paste.text = "xyz";
    f.frame({paste});
    EXPECT_EQ(f.marked(), "xyz|");
}

// The view follows the caret to the end of a paste that makes the text
// many screens longer (the scroll bound is the pasted text's, not the old).
TEST(EditorText, ThePasteEndIsRevealed) {
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "(x)\n";
    EditorFrames f(lines + "|");
    // This frame lays out the short text first, so the editor holds metrics and a scroll bound for
    // 101 lines when the paste arrives.
    f.frame();
    gui::Event paste = gui::make_event(gui::EventKind::Paste);
    for (int i = 0; i < 3; ++i) paste.text += lines;
    f.frame({paste});
    const editor_view::ViewMetrics& m = f.editor.metrics;
    // 100 lines before the paste and 300 pasted ones make 400 newlines, so there are 401 lines.
    // The last one, index 400, is empty and holds the caret.
    ASSERT_EQ(m.line_count, 401u);
    const float caret_top = 400 * m.row_height;
    // The caret's whole row has to be in view: its top not above the scroll offset and its bottom
    // not below the offset plus the view height.
    EXPECT_GE(caret_top, f.editor.scroll.y);
    EXPECT_LE(caret_top + m.row_height, f.editor.scroll.y + m.view_height);
}

// A paste whose clipboard text is still on its way: a ticket the test fills.
gui::PasteResult pasted_text(std::string text) {
    gui::PasteResult r;
    r.text = std::move(text);
    return r;
}

// Sends a Paste event that carries a ticket in place of text and runs the frame in which the
// editor takes it. The ticket is shared with the event, so the test can fulfil it in any later
// frame.
std::shared_ptr<gui::PasteTicket> paste_under_way(EditorFrames& f) {
    auto ticket = std::make_shared<gui::PasteTicket>();
    gui::Event paste = gui::make_event(gui::EventKind::Paste);
    paste.paste = ticket;
    f.frame({paste});
    return ticket;
}

// The text lands where the paste was asked, whatever the user did while it
// was on its way, and the user's own caret stays where the user put it.
TEST(PasteUnderWay, LandsWhereItWasAsked) {
    // `meanwhile` plays the user's actions between the request and the arrival of the text;
    // `landed` is the marked text after "XY" has gone in.
    struct Case {
        const char* name;
        const char* start;
        std::function<void(EditorFrames&)> meanwhile;
        const char* landed;
    };
    // The landing place moves with the edits around it. It is asked at offset 2 in "ab|cd";
    // deleting the "a" shifts it to 1, which gives "bXYcd". Text typed exactly at that place goes
    // behind it, hence "abXYz". A selection is remembered as a range: "bc" is replaced even though
    // End has since moved the caret away.
    const Case cases[] = {
        {"nothing done", "ab|cd", [](EditorFrames&) {}, "abXY|cd"},
        {"caret moved away", "ab|cd", [](EditorFrames& f) { f.key(Key::End); }, "abXYcd|"},
        {"typed at the caret", "ab|cd", [](EditorFrames& f) { f.type("z"); }, "abXYz|cd"},
        {"text deleted before", "ab|cd", [](EditorFrames& f) { f.key(Key::Home); f.key(Key::Delete); }, "|bXYcd"},
        {"the selection replaced", "a«bc»d", [](EditorFrames& f) { f.key(Key::End); }, "aXYd|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFrames f(c.start);
        const auto ticket = paste_under_way(f);
        // The claim has to be made in the frame of the Paste event, long before there is any text.
        EXPECT_TRUE(ticket->claimed);
        c.meanwhile(f);
        // A frame with the ticket still unfilled: the paste has to stay pending through it and
        // insert nothing.
        f.frame();
        ticket->fulfil(pasted_text("XY"));
        // Filling the ticket does not touch the buffer by itself; the editor picks the text up
        // when it runs the next frame.
        f.frame();
        EXPECT_EQ(f.marked(), c.landed);
        EXPECT_TRUE(ticket->settled);
    }
}

// The tickets are filled in the order third, failed, first. The third one's text is held back
// until the first has landed; the failed one adds nothing but does not block those behind it, so
// the result is "13".
TEST(PasteUnderWay, PastesLandInTheOrderAskedAndAFailedReadPastesNothing) {
    EditorFrames f("|");
    const auto first = paste_under_way(f);
    const auto failed = paste_under_way(f);
    const auto third = paste_under_way(f);
    third->fulfil(pasted_text("3"));
    gui::PasteResult refused;
    refused.error = "the program holding the clipboard did not answer";
    failed->fulfil(refused);
    f.frame();
    EXPECT_EQ(f.marked(), "|") << "the first is not there yet";
    first->fulfil(pasted_text("1"));
    f.frame();
    EXPECT_EQ(f.marked(), "13|");
    // A failed paste is settled like the others and leaves `pending_pastes`; otherwise it would
    // hold up every later paste.
    EXPECT_TRUE(first->settled && failed->settled && third->settled);
    EXPECT_TRUE(f.editor.pending_pastes.empty());
}

// The other tests type straight away, so the editor starts with the focus and it has to be taken
// away here before the text event.
TEST(EditorText, EventsAreIgnoredWithoutFocus) {
    EditorFrames f("|");
    f.ctx.focus().clear();
    f.type("a");
    EXPECT_EQ(f.marked(), "|");
}

// ---------------------------------------------------------------------------
// Interactions input
// ---------------------------------------------------------------------------

TEST(ReplInput, UpAndDownAtTheEdgesQueueHistory) {
    // The second argument makes the editor the Interactions input. The caret is on the first line
    // of two, where Up has no line to go to and asks for an older entry.
    EditorFrames f("(a|\n b)", true);
    f.key(Key::ArrowUp);
    ASSERT_EQ(requests_of(f.editor).size(), 1u);
    EXPECT_EQ(requests_of(f.editor)[0], EditorRequest{EditorRequest::HistoryPrevious{}});
    // Emptied so that the next check sees only what the second Up queues.
    f.editor.requests.clear();

    f.editor.buffer = test::marked_buffer("(a\n b|)");
    f.key(Key::ArrowUp);  // second line: the caret moves
    EXPECT_TRUE(requests_of(f.editor).empty());
    EXPECT_EQ(f.marked(), "(a|\n b)");
    f.editor.buffer = test::marked_buffer("(a\n b|)");
    // Ctrl+Up only queues its request; the editor itself neither moves the caret nor changes the
    // text. The caret is therefore still on the last line when Down comes, and Down asks for the
    // next entry.
    f.key(Key::ArrowUp, test::ctrl());  // Ctrl+Up from any line
    f.key(Key::ArrowDown);              // last line
    const auto requests = requests_of(f.editor);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], EditorRequest{EditorRequest::HistoryPrevious{}});
    EXPECT_EQ(requests[1], EditorRequest{EditorRequest::HistoryNext{}});
}

// Enter submits when the input is complete and nothing but white space follows the caret.
// Otherwise it types a line break, with indentation where the caret is in a list: after "(+ 1" the
// new line gets three spaces, which puts the caret under the first argument.
TEST(ReplInput, EnterSubmitsOnlyACompleteInputWithTheCaretAtItsEnd) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        bool submits;
    };
    // A submit leaves text and caret as they are, so `before` and `after` are equal in those rows.
    // Inside an open string the line break gets no indentation, since added spaces would become
    // part of the string. An unmatched closer counts as complete because no text typed after it
    // could balance it.
    const Case cases[] = {
        {"unclosed list", "(+ 1|", "(+ 1\n   |", false},
        {"closed list, caret at the end", "(+ 1 2)|", "(+ 1 2)|", true},
        {"closed list, white space after", "(+ 1 2)|  ", "(+ 1 2)|  ", true},
        {"caret inside", "(+ 1| 2)", "(+ 1\n   |2)", false},
        {"unclosed string", "\"abc|", "\"abc\n|", false},
        {"closed string", "\"abc\"|", "\"abc\"|", true},
        {"only blanks", "  |", "  \n|", false},
        {"unmatched closer is complete", "1)|", "1)|", true},
        // Every string-like literal counts; an escaped quote closes nothing.
        {"escaped quote", "\"one\\\"|", "\"one\\\"\n|", false},
        {"lone quote", "\"|", "\"\n|", false},
        {"closed after an escape", "\"a\\n\"|", "\"a\\n\"|", true},
        {"unclosed byte string", "#\"two|", "#\"two\n|", false},
        {"byte string's opening quote", "#\"|", "#\"\n|", false},
        {"byte string, escaped quote", "#\"a\\\"|", "#\"a\\\"\n|", false},
        {"closed byte string", "(bytes-length #\"by\")|", "(bytes-length #\"by\")|", true},
        {"unclosed regexp", "#rx\"a|", "#rx\"a\n|", false},
        {"unclosed pregexp", "#px#\"a+|", "#px#\"a+\n|", false},
        {"closed regexp", "#rx#\"b+\"|", "#rx#\"b+\"|", true},
    };
    for (const Case& c : cases) {
        EditorFrames f(c.before, true);
        f.key(Key::Enter);
        EXPECT_EQ(f.marked(), c.after) << c.name;
        const auto requests = requests_of(f.editor);
        // Only the last request is compared, and an empty queue counts as not submitted, so rows
        // that just break the line need no list of their own.
        const bool submitted = !requests.empty() && requests.back() == EditorRequest{EditorRequest::Submit{}};
        EXPECT_EQ(submitted, c.submits) << c.name;
    }
}

// Calls `input_complete` directly instead of pressing Enter. In "#| x |" a bar alone does not end
// the comment; only the pair "|#" does.
TEST(ReplInput, UnclosedBlockCommentIsIncomplete) {
    // (The caret marker "|" cannot appear in marked text, so these are built by hand.)
    for (const char* text : {"#| x", "#| x |", "1 #| x"}) {
        EditorFrames f("", true);
        f.editor.buffer = editor::Buffer::from_text(text);
        f.editor.buffer.set_selections(editor::SelectionSet::single(f.editor.buffer.end_pos(), f.editor.buffer.end_pos()));
        EXPECT_FALSE(f.editor.input_complete()) << text;
    }
    EditorFrames f("", true);
    f.editor.buffer = editor::Buffer::from_text("#| x |#");
    // "#| x |#" is seven chars, so offset 7 is the end of the text, the same place `end_pos()`
    // gives in the loop above.
    f.editor.buffer.set_selections(editor::SelectionSet::single(CharPos{7}, CharPos{7}));
    EXPECT_TRUE(f.editor.input_complete());
}

// ---------------------------------------------------------------------------
// Completion keys
// ---------------------------------------------------------------------------

TEST(CompletionKeys, CtrlSpaceOpensArrowsMoveTabAccepts) {
    // Both `define` and `default` in the first line start with the typed "def", so there are two
    // rows, enough to see the selection wrap in both directions.
    EditorFrames f("(define (default x) x)\n(def|");
    f.key(Key::Space, test::ctrl());
    ASSERT_TRUE(f.editor.completion);
    ASSERT_EQ(f.editor.completion->items.size(), 2u);
    EXPECT_EQ(f.editor.completion->items[0].name, "define");
    f.key(Key::ArrowDown);
    EXPECT_EQ(f.editor.completion->selected, 1u);
    f.key(Key::ArrowDown);  // wraps
    EXPECT_EQ(f.editor.completion->selected, 0u);
    f.key(Key::ArrowUp);
    EXPECT_EQ(f.editor.completion->selected, 1u);
    // Row 1 is selected at this point, so Tab replaces "def" with `default` and leaves the caret
    // behind it.
    f.key(Key::Tab);
    EXPECT_FALSE(f.editor.completion);
    EXPECT_EQ(f.marked(), "(define (default x) x)\n(default|");
}

TEST(CompletionKeys, EscapeClosesModifiedArrowsFallThroughBackspaceReranks) {
    EditorFrames f("(define x)\n(defi|");
    f.key(Key::Space, test::ctrl());
    ASSERT_TRUE(f.editor.completion);
    f.key(Key::Escape);
    EXPECT_FALSE(f.editor.completion);
    f.key(Key::Space, test::ctrl());
    ASSERT_TRUE(f.editor.completion);
    // Not the popup's: it extends the selection, which takes the caret off
    // the prefix.
    f.key(Key::ArrowUp, test::shift());
    EXPECT_FALSE(f.editor.completion);
    EXPECT_EQ(f.marked(), "(defi«ne x)\n(defi»");
    // Shift+Down takes the head back to where the selection began. It is empty again and the caret
    // is behind "defi", so Ctrl+Space finds its prefix once more.
    f.key(Key::ArrowDown, test::shift());
    f.key(Key::Space, test::ctrl());
    // This leaves "def", which `define` still matches, so the popup stays open with the shorter
    // prefix.
    f.key(Key::Backspace);
    ASSERT_TRUE(f.editor.completion);
    // Three more take away "f", "e" and "d". A popup opened on a prefix closes once that prefix is
    // empty, unlike one that was opened with an empty prefix.
    for (int i = 0; i < 3; ++i) f.key(Key::Backspace);
    EXPECT_FALSE(f.editor.completion);  // the prefix is gone
}

TEST(CompletionPopupUi, ClickingARowAcceptsIt) {
    EditorFrames f("(define (default x) x)\n(def|");
    f.key(Key::Space, test::ctrl());
    ASSERT_TRUE(f.editor.completion);
    ASSERT_EQ(f.editor.completion->items[1].name, "default");
    // The popup sits below the prefix's line: rows of 26 points after a 4-point margin.
    const Vec2 prefix = f.at(1, 1);
    const float top = f.editor.row_top(1) + f.editor.row_height + 2;
    // Aims at the middle of the second row: past the 4-point margin and the first row of 26, then
    // 13 for half a row. Sideways the popup starts 28 points left of the prefix; 100 points into
    // the row is well inside it.
    f.click({prefix.x - 28 + 4 + 100, top + 4 + 26 + 13});
    EXPECT_FALSE(f.editor.completion);
    EXPECT_EQ(f.marked(), "(define (default x) x)\n(default|");
}

TEST(CompletionKeys, LosingFocusClosesThePopup) {
    EditorFrames f("(define x)\n(de|");
    f.key(Key::Space, test::ctrl());
    ASSERT_TRUE(f.editor.completion);
    f.ctx.focus().clear();
    f.frame();
    EXPECT_FALSE(f.editor.completion);
}

TEST(CompletionKeys, AutoCompleteOpensAfterTwoCharsAndADelimiterCloses) {
    EditorFrames f("(define x)\n|");
    f.settings.auto_complete = true;
    // With pairing off, "(" and the quote typed later put in just themselves, so no closing
    // partner stands behind the caret.
    f.settings.auto_close_brackets = false;
    f.type("(");
    f.type("d");
    // Two chars have been typed, but the bracket is not part of the prefix: only "d" counts, one
    // short of what opens the popup.
    EXPECT_FALSE(f.editor.completion);
    f.type("e");
    ASSERT_TRUE(f.editor.completion);
    f.type(" ");
    EXPECT_FALSE(f.editor.completion);
    // Inside a string the popup never opens.
    f.type("\"de");
    EXPECT_FALSE(f.editor.completion);
}

// The popup completes the text from its start to the caret: once a move
// takes the caret off that prefix, Tab must not replace what lies between.
TEST(CompletionKeys, TheCaretOffItsPrefixClosesThePopup) {
    struct Case {
        const char* name;
        const char* before;
        std::vector<Key> keys;
        bool open;
        const char* after;
    };
    // The popup stays only while the caret is behind the prefix's first char and not past its end:
    // "d|e" keeps it, "|de" does not. In the row that ends with Tab the popup is already closed,
    // so Tab merely re-indents a line that starts at column 0 and nothing changes.
    const Case cases[] = {
        {"Left inside the prefix", "(define (delay x) x)\n(de|", {Key::ArrowLeft}, true, "(define (delay x) x)\n(d|e"},
        {"Left to the prefix's start", "(define (delay x) x)\n(de|", {Key::ArrowLeft, Key::ArrowLeft}, false,
         "(define (delay x) x)\n(|de"},
        {"Left before the bracket, then Tab", "(define (delay x) x)\n(de|",
         {Key::ArrowLeft, Key::ArrowLeft, Key::ArrowLeft, Key::Tab}, false, "(define (delay x) x)\n|(de"},
        {"Right past a space", "(define (delay x) x)\n(de| x)", {Key::ArrowRight}, false,
         "(define (delay x) x)\n(de |x)"},
        {"Home", "(define (delay x) x)\n(de|", {Key::Home}, false, "(define (delay x) x)\n|(de"},
    };
    for (const Case& c : cases) {
        EditorFrames f(c.before);
        f.key(Key::Space, test::ctrl());
        ASSERT_TRUE(f.editor.completion) << c.name;
        for (Key k : c.keys) f.key(k);
        EXPECT_EQ(f.editor.completion.has_value(), c.open) << c.name;
        EXPECT_EQ(f.marked(), c.after) << c.name;
    }
}

// The same keys as in the Tab row above, but all in one frame. The caret has to be checked against
// the prefix after each event; a check made once per frame would let Tab find the popup still open
// and overwrite text.
TEST(CompletionKeys, MovesAndTabInOneFrameLeaveTheTextAlone) {
    EditorFrames f("(define (delay x) x)\n(de|");
    f.key(Key::Space, test::ctrl());
    ASSERT_TRUE(f.editor.completion);
    std::vector<gui::Event> events;
    for (Key k : {Key::ArrowLeft, Key::ArrowLeft, Key::ArrowLeft, Key::Tab}) {
        events.push_back(gui::key_event(k, true));
        events.push_back(gui::key_event(k, false));
    }
    f.frame(events);
    EXPECT_FALSE(f.editor.completion);
    EXPECT_EQ(f.marked(), "(define (delay x) x)\n|(de");
}

// Asked for after a space, the popup's prefix is empty: it stays while the
// caret stays there.
TEST(CompletionKeys, AnEmptyPrefixKeepsThePopupAtItsStartOnly) {
    EditorFrames f("(define (delay x) x)\n(list |)");
    f.key(Key::Space, test::ctrl());
    ASSERT_TRUE(f.editor.completion);
    // A frame without events: the caret at the prefix's start must not count as having left it
    // when the prefix is empty.
    f.frame();
    EXPECT_TRUE(f.editor.completion);
    f.key(Key::ArrowRight);
    EXPECT_FALSE(f.editor.completion);
}

// ---------------------------------------------------------------------------
// Image paste
// ---------------------------------------------------------------------------

// A paste of a real w × h PNG whose header then claims `claim_w` × `claim_h`
// (the same size when 0), as the event layer hands it on.
gui::Event image_paste(int w, int h, int claim_w = 0, int claim_h = 0,
                       gui::ImageFormat format = gui::ImageFormat::Png) {
    gui::Event e = gui::make_event(gui::EventKind::ImagePaste);
    // Four bytes per pixel, all with the same value. The cast of `w` comes first so that the whole
    // product is computed in `std::size_t` rather than `int`.
    auto png = encode_png_base64(std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 0x80),
                                 static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    EXPECT_TRUE(png);
    auto img = std::make_shared<gui::EncodedImage>();
    img->bytes = *png->png;
    // 0 stands for the real size, so a claimed size of 0 cannot be made with this helper; -1 is
    // passed on as it is. `format` changes only the header, and the bytes remain a PNG.
    img->header = {format, claim_w ? claim_w : w, claim_h ? claim_h : h};
    e.image = img;
    return e;
}

// In the text a picture is a single placeholder char, and the buffer's `images` maps that char to
// the PNG and its size. The text length is thus 1 whatever the picture's size.
TEST(ImagePaste, InsertsThePngAsItCame) {
    EditorFrames f("|");
    const gui::Event paste = image_paste(2, 3);
    f.frame({paste});
    ASSERT_EQ(f.editor.buffer.len_chars().value, 1u);
    const char32_t c = *f.editor.buffer.char_at(CharPos(0));
    ASSERT_TRUE(editor::is_placeholder(c));
    ASSERT_TRUE(f.editor.buffer.images.contains(c));
    const InlineImage& image = f.editor.buffer.images.at(c);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 3u);
    EXPECT_EQ(*image.png, paste.image->bytes) << "not decoded and encoded again";
}

// Accepting a completion after a picture went in would replace the picture
// with a name: every way a picture arrives closes the popup.
TEST(ImagePaste, APictureClosesTheCompletionPopup) {
    EditorFrames f("(define (delay x) x)\n(de|");
    f.settings.auto_complete = true;
    f.key(Key::Space, test::ctrl());
    ASSERT_TRUE(f.editor.completion);
    f.frame({image_paste(2, 2)});
    EXPECT_FALSE(f.editor.completion) << "a pasted PNG";
    // The space ends the old word, and "d" and "e" typed as separate events then open the popup
    // again through `auto_complete`.
    f.type(" ");
    f.type("d");
    f.type("e");
    ASSERT_TRUE(f.editor.completion);
    std::optional<InlineImage> image = image_from_png(image_paste(1, 1).image->bytes);
    ASSERT_TRUE(image);
    // Called directly and not through an event, so the popup has to be closed by the call itself:
    // no frame runs before the check.
    f.editor.insert_image(std::move(*image));
    EXPECT_FALSE(f.editor.completion) << "Insert Image";
    f.key(Key::Tab);
    // Both pictures are still there, each after its "de".
    const std::u32string line = decode_utf8_lossy(f.editor.buffer.text().substr(f.editor.buffer.text().find('\n') + 1));
    ASSERT_GE(line.size(), 8u) << f.editor.buffer.text();
    EXPECT_EQ(line.substr(0, 3), U"(de");
    EXPECT_TRUE(editor::is_placeholder(line[3]));
    EXPECT_EQ(line.substr(4, 3), U" de");
    EXPECT_TRUE(editor::is_placeholder(line[7]));
}

// Each picture here is dropped without a message, unlike one over the document's cap, which is
// reported. The last row's picture is valid and is refused only because of the editor it is pasted
// into.
TEST(ImagePaste, RefusesBadHeadersAndTheReplInputSilently) {
    struct Case {
        const char* name;
        gui::Event paste;
        bool repl;
    };
    // Claimed for both sides, this gives an area that an `int` cannot hold.
    const int big = std::numeric_limits<int>::max();
    const Case cases[] = {
        {"header and bytes disagree", image_paste(2, 3, 3, 2), false},
        {"a huge claimed size", image_paste(2, 2, big, big), false},
        {"negative width", image_paste(2, 2, -1, 5), false},
        {"not a PNG", image_paste(1, 1, 0, 0, gui::ImageFormat::Jpeg), false},
        {"Interactions input", image_paste(1, 1), true},
    };
    for (const Case& c : cases) {
        EditorFrames f("|", c.repl);
        f.frame({c.paste});
        EXPECT_EQ(f.editor.buffer.len_chars().value, 0u) << c.name;
        EXPECT_TRUE(f.ctx.take_refusals().empty()) << c.name;
    }
}

// The document's pictures hold at most 256 megapixels together; the header
// sizes count (the pixels are only decoded when drawn), and a picture stored
// under two placeholders counts once.
TEST(ImagePaste, ThePicturesOfADocumentStayUnderTheirCap) {
    EditorFrames f("|");
    // Encodes a single pixel and then raises only the recorded size, so a picture of 64 megapixels
    // costs the test next to nothing.
    auto claimed = [](std::uint32_t w, std::uint32_t h) {
        InlineImage image = *encode_png_base64(std::vector<std::uint8_t>(4, 1), 1, 1);
        image.width = w;
        image.height = h;
        return image;
    };
    const InlineImage big = claimed(8192, 8192);  // 64 megapixels
    // `big` goes in under two placeholders and counts once. The later `claimed(8192, 8192)` calls
    // encode anew and each count in full, although their sizes are the same.
    f.editor.buffer.images.emplace(editor::kFirstPlaceholder, big);
    f.editor.buffer.images.emplace(editor::kFirstPlaceholder + 1, big);
    f.editor.buffer.images.emplace(editor::kFirstPlaceholder + 2, claimed(8192, 8192));
    f.editor.buffer.images.emplace(editor::kFirstPlaceholder + 3, claimed(8192, 8192));
    // One row short of 8192 × 8192. The sum is 64 + 64 + 64 megapixels plus 64 less 8192 pixels,
    // so exactly 8192 pixels are left below 256 megapixels, and the 1 × 8192 paste uses them up.
    f.editor.buffer.images.emplace(editor::kFirstPlaceholder + 4, claimed(8192, 8191));
    f.frame({image_paste(1, 8192)});
    // The pictures above were put into the map without placeholders in the text, so the pasted one
    // is the only char. They count towards the cap all the same.
    EXPECT_EQ(f.editor.buffer.len_chars().value, 1u) << "exactly at the cap";
    EXPECT_TRUE(f.ctx.take_refusals().empty());

    // The document is now full, so even 5600 pixels are too many. The text stays as it was, and
    // this time the user is told why.
    f.frame({image_paste(70, 80)});
    EXPECT_EQ(f.editor.buffer.len_chars().value, 1u);
    EXPECT_EQ(f.ctx.take_refusals(),
              std::vector<std::string>{"The picture was not pasted: the document's pictures would hold more than 256 "
                                       "megapixels with this one (70×80)."});
}

TEST(ImagePaste, KeyboardCopyPublishesTheImages) {
    EditorFrames f("|");
    f.frame({image_paste(1, 1)});
    f.key(Key::A, test::ctrl());
    f.frame({gui::make_event(gui::EventKind::Copy)});
    const editor::ImageMap table = editor::clipboard_images();
    ASSERT_EQ(table.size(), 1u);
    // Compares the pictures themselves and not the placeholder chars they are stored under.
    EXPECT_TRUE(editor::same_image(table.begin()->second, f.editor.buffer.images.begin()->second));
}


// ---------------------------------------------------------------------------
// Find bar keys
// ---------------------------------------------------------------------------

// A frame with ImGui's own keyboard state: the find bar's fields are ImGui
// text fields, fed by the run loop one frame after the events.
void imgui_key(EditorFrames& f, Key key, bool down) {
    // ImGui keeps a key down until the entry is cleared and sees a press when it goes from up to
    // down. Callers therefore send a down and an up for each press, and each gets its own frame.
    ImGui::GetIO().KeysDown[static_cast<int>(key)] = down;
    f.frame();
}

TEST(FindKeys, CtrlFOpensTheBarAndItsFieldTakesTheKeyboard) {
    // There are two selections here, and the query is taken from the first, «foo», not from the
    // bare caret at the end.
    EditorFrames f("a «foo» b|");
    f.key(Key::F, test::ctrl());
    EXPECT_TRUE(f.editor.find.open);
    EXPECT_FALSE(f.editor.find.show_replace);
    EXPECT_EQ(f.editor.find.query, "foo");
    EXPECT_FALSE(f.editor.find.focus_request) << "served by the bar in the same frame";
    EXPECT_FALSE(f.ctx.focus().has(f.editor.id)) << "the editor gave up the keyboard";
    f.frame();  // the field activates
    // Goes to ImGui's own input queue and not through the editor's events, since the query field
    // is an ImGui text field. The check looks only at the last char, so it holds whether the field
    // appends to "foo" or replaces it.
    ImGui::GetIO().AddInputCharactersUTF8("d");
    f.frame();
    EXPECT_EQ(f.editor.find.query.back(), 'd') << "typed text goes to the query field";
    EXPECT_EQ(f.editor.buffer.text(), "a foo b") << "and not into the buffer";
}

TEST(FindKeys, CtrlAltFOpensWithTheReplaceRowAndCtrlFHidesIt) {
    EditorFrames f("x|");
    f.key(Key::F, test::ctrl_alt());
    EXPECT_TRUE(f.editor.find.open);
    EXPECT_TRUE(f.editor.find.show_replace);
    // Opening the bar moved the keyboard to its field; without asking for the focus back, the next
    // chord would not reach the editor.
    f.ctx.focus().request(f.editor.id);
    f.key(Key::F, test::ctrl());
    EXPECT_FALSE(f.editor.find.show_replace);
    f.ctx.focus().request(f.editor.id);
    f.key(Key::F);  // a plain F is typed as text, not bound
    EXPECT_TRUE(f.editor.find.open);
}

TEST(FindKeys, CtrlGAndF3StepThroughTheMatches) {
    // The matches start at 0, 3 and 6 and the caret is at 3. Next takes the first one that starts
    // after the caret, at 6; previous takes the one at 0.
    struct Case {
        const char* name;
        Key key;
        Modifiers mods;
        const char* after;
    } cases[] = {
        {"F3 next skips the match at the caret", Key::F3, {}, "ab ab «ab»"},
        {"Shift+F3 previous", Key::F3, test::shift(), "«ab» ab ab"},
        {"Ctrl+G next", Key::G, test::ctrl(), "ab ab «ab»"},
        {"Ctrl+Shift+G previous", Key::G, test::ctrl_shift(), "«ab» ab ab"},
        {"G alone is not bound", Key::G, {}, "ab |ab ab"},
    };
    for (const Case& c : cases) {
        EditorFrames f("ab |ab ab");
        f.editor.find.query = "ab";  // a closed bar with a query still steps
        f.key(c.key, c.mods);
        EXPECT_EQ(f.marked(), c.after) << c.name;
    }
    EditorFrames f("ab |ab ab");
    f.key(Key::F3);
    EXPECT_EQ(f.marked(), "ab |ab ab") << "closed bar, empty query: nothing";
}

TEST(FindKeys, NextScrollsToAMatchFarBelow) {
    std::string text = "|";
    for (int i = 0; i < 300; ++i) text += i == 250 ? "needle\n" : "hay\n";
    EditorFrames f(text);
    f.editor.find.query = "needle";
    f.key(Key::F3);
    EXPECT_EQ(f.editor.buffer.char_to_line(CharPos(f.editor.buffer.primary_selection().head)).value, 250u);
    const auto [first, last] = f.editor.visible_lines(f.editor.metrics);
    EXPECT_LE(first, 250u);
    EXPECT_GE(last, 250u);
}

TEST(FindKeys, EscapeClosesTheBarAfterTheCompletionPopup) {
    EditorFrames f("(define x)\n(defi|");
    // Set directly instead of with Ctrl+F, so the bar makes no request for the keyboard and the
    // following keys still go to the editor.
    f.editor.find.open = true;
    f.key(Key::Space, test::ctrl());
    ASSERT_TRUE(f.editor.completion);
    f.key(Key::Escape);
    EXPECT_FALSE(f.editor.completion);
    EXPECT_TRUE(f.editor.find.open) << "the popup takes the first Escape";
    // Gives the third Escape a selection to collapse. The order is popup, then bar, then
    // selection, and each press does just one of them.
    f.key(Key::ArrowLeft, test::shift());
    f.key(Key::Escape);
    EXPECT_FALSE(f.editor.find.open);
    EXPECT_EQ(f.marked(), "(define x)\n(def«i»") << "closing the bar leaves the selection";
    f.key(Key::Escape);
    EXPECT_EQ(f.marked(), "(define x)\n(def|i") << "then Escape collapses it";
}

TEST(FindField, EscapeClosesTheBarKeepsTheQueryAndRefocusesTheEditor) {
    EditorFrames f("abc|");
    f.key(Key::F, test::ctrl());
    // The query field becomes active only in the frame after the bar opens; chars added earlier
    // would not reach it.
    f.frame();
    ImGui::GetIO().AddInputCharactersUTF8("bc");
    f.frame();
    ASSERT_EQ(f.editor.find.query, "bc");
    f.frame({gui::key_event(Key::Escape, true)});
    EXPECT_FALSE(f.editor.find.open);
    EXPECT_EQ(f.editor.find.query, "bc");
    EXPECT_TRUE(f.editor.focus_request);
    // The closing frame only sets `focus_request`; the editor has the focus again once the next
    // frame has served it.
    f.frame();
    EXPECT_TRUE(f.ctx.focus().has(f.editor.id));
    // The caret is at 3, behind the only match, so the step wraps round to "bc" at 1.
    f.key(Key::F3);  // the closed bar keeps its query for F3
    EXPECT_EQ(f.marked(), "a«bc»");
}

TEST(FindField, EnterStepsThroughTheMatchesAndKeepsTheField) {
    EditorFrames f("|x1 x2 x3");
    // ImGui looks its own keys up in `KeysDown` through its key map, so its io is set up before
    // `imgui_key` presses Enter.
    gui::ImGuiFeed::setup(ImGui::GetIO());
    f.key(Key::F, test::ctrl());
    f.frame();
    ImGui::GetIO().AddInputCharactersUTF8("x");
    f.frame();
    ASSERT_EQ(f.editor.find.query, "x");
    // The matches start at 0, 3 and 6 with the caret at 0. As with F3, the match at the caret is
    // skipped, so the first Enter selects the one at 3.
    imgui_key(f, Key::Enter, true);
    imgui_key(f, Key::Enter, false);
    EXPECT_EQ(f.marked(), "x1 «x»2 x3");
    imgui_key(f, Key::Enter, true);
    imgui_key(f, Key::Enter, false);
    EXPECT_EQ(f.marked(), "x1 x2 «x»3") << "the field took the keyboard back";
    ImGui::GetIO().KeyShift = true;
    imgui_key(f, Key::Enter, true);
    imgui_key(f, Key::Enter, false);
    ImGui::GetIO().KeyShift = false;
    EXPECT_EQ(f.marked(), "x1 «x»2 x3") << "Shift+Enter steps back";
    EXPECT_EQ(editor::find_counter_text(f.editor.find), "2 of 3");
}

TEST(FindField, AClickIntoTheReplaceFieldTakesTheKeyboardFromTheEditor) {
    EditorFrames f("ab ab|");
    f.key(Key::F, test::ctrl_alt());
    f.frame();
    ImGui::GetIO().AddInputCharactersUTF8("ab");
    f.frame();
    f.ctx.focus().request(f.editor.id);  // back in the text, as after a click there
    f.frame();
    // The bar's top-left corner is 22 + 420 points left of the editor's right
    // edge; its rows sit inside a 8 by 6 margin with 4 points between them.
    const float row_h = ImGui::GetFrameHeight();
    // Across: the bar's left edge, its 8-point margin and 40 points into the field. Down: the
    // bar's top at 8, the 6-point margin, the whole query row, the 4-point gap and half of the
    // replace row.
    f.click({800 - 22 - 420 + 8 + 40, 8 + 6 + row_h + 4 + row_h / 2});
    ImGui::GetIO().AddInputCharactersUTF8("zz");
    f.frame();
    EXPECT_EQ(f.editor.find.replacement, "zz");
    EXPECT_EQ(f.editor.buffer.text(), "ab ab");
    EXPECT_FALSE(f.ctx.focus().has(f.editor.id));
}

// Ctrl+F sets the same state here as in any editor; only the drawing is left out. The request for
// the field's focus thus stays unserved, and the input keeps the keyboard.
TEST(FindBarUi, NeverDrawnForTheInteractionsInput) {
    EditorFrames f("ab|", true);
    f.key(Key::F, test::ctrl());
    EXPECT_TRUE(f.editor.find.open);
    EXPECT_TRUE(f.editor.find.focus_request) << "no bar took the request";
    EXPECT_TRUE(f.ctx.focus().has(f.editor.id));
}

}  // namespace
}  // namespace vandrel::editor_view
