// The Interactions pane: its pure tables (megabytes, the new memory limit,
// the shown output, overlines, history, hints, the box's rows), then whole
// windows on a headless ImGui context with a fake runner that logs what it
// is sent: typing and Enter, the send button, the language chip, the memory
// card's buttons, an error's location link, every entry variant, and the
// panels without a document.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "../racket/fake_backends.h"
#include "app/app.h"
#include "racket_ui/interactions.h"
#include "racket_ui/language.h"
#include "racket_ui/panel_kit.h"
#include "racket_ui/panels.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/state.h"
#include "racket_ui/transcript.h"
#include "support/app_frames.h"
#include "platform/utf8_text.h"
#include "support/wait.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Pure tables
// ---------------------------------------------------------------------------

TEST(NextMemoryLimit, DoublesOrAddsAndSaturates) {
    // The expected values follow limit + max(limit, 64), held at the largest value: 40 gives 40 +
    // 64 = 104, while 256 doubles to 512. The case max / 2 + 1 is 2^63, the smallest limit whose
    // double no longer fits in 64 bits; unchecked, it would wrap to 0.
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
        {256, 512}, {40, 104}, {0, 64}, {64, 128}, {max, max}, {max - 10, max}, {max / 2 + 1, max},
    };
    for (const auto& [limit, next] : cases) EXPECT_EQ(next_memory_limit(limit), next) << limit;
}

TEST(LanguageChipLabel, CutsLongNamesToTheLimit) {
    // "#lang " takes 6 characters, so `exact` fills the limit and must stay whole, while `over` is
    // one character too long. Its last two characters give way to the ellipsis, which brings the
    // label back to exactly the limit.
    const std::string exact = "#lang " + std::string(kLanguageChipChars - 6, 'x');
    const std::string over = exact + "y";
    // Length counts characters, not bytes. Each lambda takes two bytes, so the 29 characters are
    // 32 bytes; the label keeps 27 characters and adds the ellipsis, and no lambda is split.
    const std::string greek = "#lang " + std::string(20, 'a') + "\u03BB\u03BB\u03BB";  // 29 characters
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"BSL", "BSL"},
        {"#lang racket", "#lang racket"},
        {exact, exact},
        {over, exact.substr(0, exact.size() - 1) + "\u2026"},
        {greek, "#lang " + std::string(20, 'a') + "\u03BB\u2026"},
        {"", ""},
    };
    for (const auto& [name, label] : cases) EXPECT_EQ(language_chip_label(name), label) << name;
}

std::string numbered_lines(int count, bool final_newline) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "line " + std::to_string(i);
        if (i < count || final_newline) text += "\n";
    }
    return text;
}

TEST(OutputDisplayText, CutsAtThreeThousandLines) {
    // (EXPECT_TRUE: a failure would print megabytes.)
    // Exactly 3,000 lines: whole, without the trailing line feed.
    const std::string whole = numbered_lines(3000, true);
    EXPECT_TRUE(output_display_text(whole) == whole.substr(0, whole.size() - 1));
    // One more: the first is hidden and said so.
    const std::string shown = output_display_text(numbered_lines(3001, true));
    const std::string last = numbered_lines(3001, false).substr(std::string("line 1\n").size());
    EXPECT_TRUE(shown == "… 1 earlier lines hidden …\n" + last) << shown.substr(0, 60);
    // Blank lines at the end count as lines.
    EXPECT_TRUE(output_display_text(whole + "\n").starts_with("… 1 earlier lines hidden …\nline 2\n"));
    // Carriage returns of the kept lines go; short texts lose their final line feeds only.
    std::string crlf;
    // 3,002 lines against a limit of 3,000 leave two hidden, and the kept lines must come out
    // without their carriage returns.
    for (int i = 0; i < 3002; ++i) crlf += "x\r\n";
    EXPECT_TRUE(output_display_text(crlf).starts_with("… 2 earlier lines hidden …\nx\nx\n"));
    // A text under the line limit keeps the carriage return inside it; both final line feeds are
    // dropped, not just one.
    EXPECT_EQ(output_display_text("a\r\nb\n\n"), "a\r\nb");
    EXPECT_EQ(output_display_text("\n\n"), "");
    EXPECT_EQ(output_display_text(""), "");
}

// 100,000 printed lines in chunks, as a program's output arrives: the entry
// keeps its newest bytes, and the pane shows one notice, whose count is every
// printed line above the last 3,000 shown, those the byte limit cut included.
TEST(OutputDisplayText, AHugeOutputShowsOneNoticeCountingEveryLineCut) {
    std::vector<TranscriptEntry> transcript;
    bool dirty = false;
    std::string chunk;
    for (int i = 1; i <= 100000; ++i) {
        // "line 1" … "line 100000", some cut by the limit in their middle.
        chunk += "line " + std::to_string(i) + "\n";
        // A chunk goes out once it passes 60,000 bytes, and the last line sends whatever is left.
        // std::exchange hands the text over and leaves `chunk` empty for the next round.
        if (chunk.size() > 60000 || i == 100000) {
            transcript_push(transcript, dirty, TranscriptEntry::output(std::exchange(chunk, {}), OutputStream::Out));
        }
    }
    // Pushes of the same stream that follow one another join into one entry, which is why many
    // chunks leave a single element.
    ASSERT_EQ(transcript.size(), 1u);
    const auto& out = std::get<TranscriptEntry::Output>(transcript[0].entry);
    const std::string_view kept = out.text();
    // The entry is filled to the byte, so its first line may be the tail of a cut one. The display
    // does not show that tail, because far more than 3,000 lines are still kept.
    EXPECT_EQ(kept.size(), kOutputByteLimit);
    EXPECT_TRUE(kept.ends_with("line 100000\n"));
    // The text alone no longer knows how many lines were cut from it, so the entry's own count is
    // passed along. 100,000 printed less 3,000 shown gives 97,000 hidden, and the first line shown
    // is 97001.
    const std::string shown = output_display_text(kept, out.cut_lines);
    EXPECT_TRUE(shown.starts_with("… 97000 earlier lines hidden …\nline 97001\n")) << shown.substr(0, 160);
    // One notice, and nothing else says what was hidden.
    EXPECT_EQ(shown.find("earlier", 1), shown.find("earlier")) << shown.substr(0, 160);
    EXPECT_EQ(shown.find("bytes"), std::string::npos) << shown.substr(0, 160);
    EXPECT_TRUE(shown.ends_with("\nline 100000"));

    // Lines too long for 3,000 of them to fit the limit: fewer than 3,000
    // are kept, all shown, and the notice counts the lines cut whole.
    std::vector<TranscriptEntry> wide_lines;
    for (int i = 1; i <= 50; ++i)
        transcript_push(wide_lines, dirty, TranscriptEntry::output(std::string(99'999, 'w') + "\n", OutputStream::Out));
    const auto& few = std::get<TranscriptEntry::Output>(wide_lines[0].entry);
    // Each push is 100,000 bytes, a line of 99,999 letters and its line feed. Of the 50 lines, 46
    // are cut whole and 4 remain to be shown.
    EXPECT_EQ(few.cut_lines, 46u);
    const std::string few_shown = output_display_text(few.text(), few.cut_lines);
    EXPECT_TRUE(few_shown.starts_with("… 46 earlier lines hidden …\nwwww")) << few_shown.substr(0, 60);
    // One line feed ends the notice and three stand between the four lines shown; the final one is
    // dropped, as for any output.
    EXPECT_EQ(std::count(few_shown.begin(), few_shown.end(), '\n'), 4);

    // An output arriving whole over the limit is cut the same way, on a
    // character boundary: the rest of a character cut in two goes as well.
    std::string wide = "\u00e9" + std::string(kOutputByteLimit - 1, 'e');  // 2 + limit - 1 bytes
    // The text is one byte over the limit, so the cut falls between the two bytes of the accented
    // letter. The byte left over would be invalid UTF-8 on its own and is dropped too, leaving
    // limit - 1 bytes. The Err stream differs from the Out entry before it, so this text becomes
    // an entry of its own at the back.
    transcript_push(transcript, dirty, TranscriptEntry::output(std::move(wide), OutputStream::Err));
    const std::string_view err = std::get<TranscriptEntry::Output>(transcript.back().entry).text();
    EXPECT_EQ(err, std::string(kOutputByteLimit - 1, 'e'));
    EXPECT_EQ(output_display_text(err), std::string(kOutputByteLimit - 1, 'e'));
}

// An empty cursor means that no browsing is going on; otherwise it is an index into the history,
// with 0 the oldest. The calls share `cursor` and `saved`, so their order matters: each one starts
// from what the previous one left.
TEST(HistoryStep, BrowsesAndRestores) {
    const std::vector<std::string> history = {"(a)", "(b)", "(c)"};
    std::optional<std::uint64_t> cursor;
    std::string saved;
    // Next without browsing restores the saved (empty) input.
    EXPECT_EQ(history_step(history, cursor, saved, "typed", false), "");
    EXPECT_FALSE(cursor);
    // Previous starts at the newest and saves the input.
    EXPECT_EQ(history_step(history, cursor, saved, "typed", true), "(c)");
    // The input is saved only when browsing starts. The later steps pass recalled texts as the
    // current input, yet "typed" comes back at the end, so they must not overwrite it.
    EXPECT_EQ(saved, "typed");
    EXPECT_EQ(history_step(history, cursor, saved, "(c)", true), "(b)");
    EXPECT_EQ(history_step(history, cursor, saved, "(b)", true), "(a)");
    // At the oldest, previous stays.
    EXPECT_EQ(history_step(history, cursor, saved, "(a)", true), "(a)");
    // The cursor stays at 0 instead of wrapping round or going below zero, which for an unsigned
    // index would be a huge number.
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(history_step(history, cursor, saved, "(a)", false), "(b)");
    EXPECT_EQ(history_step(history, cursor, saved, "(b)", false), "(c)");
    // Past the newest: browsing stops and the saved input comes back.
    EXPECT_EQ(history_step(history, cursor, saved, "(c)", false), "typed");
    EXPECT_FALSE(cursor);
    // Nothing happens with an empty history.
    std::string untouched = "kept";
    // No value means "leave the box alone", which differs from the empty string returned above:
    // that one is a text to put into the box. Neither direction may touch the saved input or start
    // browsing.
    EXPECT_FALSE(history_step({}, cursor, untouched, "now", true));
    EXPECT_FALSE(history_step({}, cursor, untouched, "now", false));
    EXPECT_EQ(untouched, "kept");
    EXPECT_FALSE(cursor);
}

// The flags are lowered one at a time from the left, so each row shows that its hint wins over the
// ones below it: the memory pause over waiting for input, and that over evaluating.
TEST(InputHint, FirstThatApplies) {
    EXPECT_EQ(input_hint(true, true, true), "Paused at the memory limit");
    EXPECT_EQ(input_hint(false, true, true), "The program is waiting for input…");
    EXPECT_EQ(input_hint(false, false, true), "Evaluating…  (Ctrl+. to break)");
    EXPECT_EQ(input_hint(false, false, false), "Evaluate a Racket expression…");
}

TEST(InputBox, RowsAndSend) {
    // An empty text counts zero lines but still needs a row to type in, so the result never falls
    // below one here.
    EXPECT_EQ(input_box_lines(0), 1u);
    EXPECT_EQ(input_box_lines(1), 1u);
    EXPECT_EQ(input_box_lines(10), 10u);
    // Both sides come from the function, so the check is that twelve lines need no more rows than
    // ten; past that the box stops growing.
    EXPECT_EQ(input_box_lines(12), input_box_lines(10));
    EXPECT_TRUE(send_enabled(true, true));
    EXPECT_FALSE(send_enabled(true, false));
    EXPECT_TRUE(send_enabled(false, false));
}

// Both sizes are a scaled editor size, 0.85 for the transcript and 0.8 for the reduced one,
// rounded to a whole number. The editor size is capped at 48 first, so 100 gives 40.8 and then 41.
// For the transcript, 8 would give 6.8 and is raised to the floor of 11. A NaN must end at the
// smallest size, since it would otherwise spread through the layout.
TEST(PanelFonts, Sizes) {
    EXPECT_EQ(transcript_font_size(16), 14);  // 13.6
    EXPECT_EQ(transcript_font_size(8), 11);
    EXPECT_EQ(transcript_font_size(100), 41);  // 48 × 0.85 = 40.8
    EXPECT_EQ(transcript_font_size(std::nanf("")), 11);
    EXPECT_EQ(reduced_mono_size(16), 13);  // 12.8
    EXPECT_EQ(reduced_mono_size(2), 6);    // 8 × 0.8 = 6.4
    EXPECT_EQ(reduced_mono_size(std::nanf("")), 6);
}

TEST(StartButtons, Table) {
    EXPECT_EQ(start_button_look(StartButton::Debug).label, "Start Debugging");
    EXPECT_EQ(start_button_look(StartButton::Debug).width, 150);
    EXPECT_EQ(start_button_look(StartButton::Profile).id, "start-profile");
    EXPECT_EQ(start_button_look(StartButton::Modules).width, 160);
    EXPECT_EQ(start_button_look(StartButton::Stepper).id, "start-stepper");
    EXPECT_EQ(start_button_look(StartButton::Macros).label, "Expand Program");
}

// ---------------------------------------------------------------------------
// The pane in a whole window
// ---------------------------------------------------------------------------

using test::DrawnScene;

// Each test builds an App on one file with start(), changes the document's state or sends events,
// lets frames run, and reads the drawn scene from last_. Where a request to the runner matters,
// give_session() attaches the fake one and lines() reads back what it received.
class InteractionsPane : public test::WorkbenchFrames {
protected:
    void SetUp() override {
        WorkbenchFrames::SetUp();
        // The path is set before the script is written, because the script's text contains it.
        log_ = backends_.dir.path / "stdin.log";
        // The fake runner appends every request line it reads to the log.
        test::write_all(backends_.dir.path / "runner.rkt", "cat >> '" + log_.string() + "'\n");
    }

    // The Racket fields are filled in before the first frame, since settle() already runs the App:
    // racket_started is set so that it counts as started, and the scripts point to the fake
    // backends. The file is rewritten under the same name on each call.
    App& start(std::string_view text = "#lang racket\n(define x 1)\n(car '())\n") {
        const fs::path p = file("a.rkt", text);
        app_ = make({p});
        app_->racket.racket_started = true;
        app_->racket.scripts = backends_.env;
        app_->racket.racket_version = "8.7";
        settle();
        return *app_;
    }
    Document& doc() { return *app_->active_document(); }

    // One frame is not enough after a change: an immediate-mode layout may use sizes measured in
    // the frame before, and a click may take effect a frame later. Four frames let the picture
    // come to rest before a test looks for positions.
    void settle() {
        for (int i = 0; i < 4; ++i) step(*app_);
    }
    // Runs exactly one frame with these events, a sixtieth of a second after the last, and keeps
    // its scene. A key's press and release go in separate calls, so they arrive in different
    // frames.
    DrawnScene events(std::vector<gui::Event> evs) { return last_ = frame(*app_, t_ += 1.0 / 60, std::move(evs)); }

    // A runner whose standard input the log receives.
    void give_session() {
        auto spawned = spawn_runner(*backends_.env);
        // An ASSERT in a helper returns from the helper only. The test itself goes on without a
        // session, and its later checks then fail.
        ASSERT_TRUE(spawned);
        doc_state(*app_, doc()).run_session.emplace(std::move(*spawned));
    }
    // The lines the runner got, once there are `count`.
    std::vector<std::string> lines(std::size_t count) {
        std::vector<std::string> out;
        // The runner is another process, so its log fills at its own pace and is polled for up to
        // ten seconds. On a timeout the lines read so far are returned, and the caller's
        // comparison shows what is missing.
        test::wait_until(
            [&] {
                // The whole log is read again on each try, so the list must start empty or earlier
                // lines would appear twice.
                out.clear();
                const std::string all = test::read_all(log_);
                // Only text that ends in a line feed counts. A request still being written is left
                // out and picked up whole on a later try.
                for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
                    out.push_back(all.substr(at, nl - at));
                return out.size() >= count;
            },
            10s);
        return out;
    }

    // The centre of a drawn text inside the right dock.
    std::optional<ImVec2> in_pane(std::u32string_view text) { return last_.centre_of(text, ImVec4(850, 0, 1400, 2400)); }

    test::FakeBackendFolder backends_;
    fs::path log_;
    // Declared last, so it is destroyed first, while the backend folder and the base class's
    // context still exist.
    std::unique_ptr<App> app_;
};

TEST_F(InteractionsPane, EveryEntryVariantDraws) {
    // The height matches the 2400 that in_pane() searches. Entries scrolled out of view might not
    // be drawn, and then could not be found.
    ImGui::GetIO().DisplaySize = ImVec2(1400, 2400);  // every entry in view
    start();
    Document& d = doc();
    auto push = [&](TranscriptEntry e) { transcript_push(doc_state(*app_, d).transcript, doc_state(*app_, d).transcript_dirty, std::move(e)); };
    push(TranscriptEntry{TranscriptEntry::Banner{"Welcome to Racket v8.7\r\nLanguage: racket\nmore"}});
    push(TranscriptEntry{TranscriptEntry::Input{"(define (f x) x)"}});
    push(TranscriptEntry::output("hi\n", OutputStream::Out));
    push(TranscriptEntry::output("warn\n", OutputStream::Err));
    push(TranscriptEntry::output("trace\n", OutputStream::Trace));
    // The text part carries a combining overline after the 3, which must be drawn as a bar and not
    // as a character. The images after it have a zero width, a NaN width and a huge height;
    // drawing must get through them without upsetting the entries that follow.
    push(TranscriptEntry{TranscriptEntry::Rich{{ValuePart{ValuePart::Text{"0.3\u0305"}},
                                                ValuePart{ValuePart::Image{"k", 300, 200}},
                                                ValuePart{ValuePart::Image{"bad", 0, 10}},
                                                ValuePart{ValuePart::Image{"nan", std::nanf(""), 1e30f}}}}});
    // A place without a file name means the document's own definitions, so it reads
    // "definitions:2:0". With one frame the card has no Stack section and the place itself is
    // shown.
    ErrorReport one{"one frame", ErrorKind::Runtime, {}, {StackFrame{"g", Srcloc{std::nullopt, 2, 0, 13, 3}}}};
    // The error's place has a full path, but the card shows just the file name, "x.rkt:4:2". The
    // frames cover a missing name and missing places.
    ErrorReport three{"three frames", ErrorKind::Runtime, {Srcloc{"/tmp/x.rkt", 4, 2, 30, 3}},
                      {StackFrame{"a", {}}, StackFrame{std::nullopt, {}}, StackFrame{"c", {}}}};
    push(TranscriptEntry{TranscriptEntry::Error{one, true}});
    push(TranscriptEntry{TranscriptEntry::Error{three, false}});
    push(TranscriptEntry{TranscriptEntry::TestSummary{TestReport{1, 2, "", {TestFailure{"bad", Srcloc{}}}}}});
    push(TranscriptEntry::notice("Program killed."));
    // The pair is the memory in use and the limit, in megabytes. The card shows the 300 in use,
    // and its button offers the next limit, 256 doubled to 512.
    doc_state(*app_, d).memory_limit_pause = std::make_pair(300, 256);
    settle();
    const DrawnScene& s = last_;
    for (std::u32string_view text : {U"WelcometoRacketv8.7", U"Language:racket", U"hi", U"warn", U"trace", U"0.3",
                                     U"definitions:2:0", U"x.rkt:4:2", U"Stack(3frames)", U"1of2testsfailed",
                                     U"Programkilled.", U"KeepGoing(upto512MB)", U"300MB"})
        EXPECT_TRUE(s.has_text(text)) << std::string(text.begin(), text.end());
    // No Stack section for one frame.
    EXPECT_FALSE(s.has_text(U"Stack(1frames)"));
    // The overline: a short line in the number colour over the "3".
    const auto three_at = in_pane(U"0.3");
    ASSERT_TRUE(three_at);
    // The bar is recognised by shape: the number colour, less than 3 pixels high, wider than 2,
    // and within 12 pixels of the middle of the "0.3" text.
    bool overline = false;
    for (const test::DrawnShape& sh : s.shapes_of(test::packed(app_->themes.theme.syntax_number.color)))
        if (std::abs(sh.centre().y - three_at->y) < 12 && sh.height() < 3 && sh.width() > 2) overline = true;
    EXPECT_TRUE(overline);
}

// An output that grows frame after frame is laid out only where it grew; what
// shows is what a layout of the whole text shows, a character split between
// two chunks included, and a narrower pane wraps it all again.
TEST_F(InteractionsPane, GrowingOutputShowsWhatAWholeLayoutShows) {
    start();
    Document& d = doc();
    // The third piece ends with the first byte of an accented letter and the fourth starts with
    // the second byte. A layout that treats each chunk alone would show two broken characters
    // there. The pieces also end in the middle of a line, at a line feed and at a blank line.
    const std::vector<std::string> pieces = {"alpha beta ", "gamma\n", "caf\xC3", "\xA9 ol\xC3\xA9\n\n",
                                             "last words of a row long enough to wrap in the pane and then zebra"};
    for (const std::string& p : pieces) {
        transcript_push(doc_state(*app_, d).transcript, doc_state(*app_, d).transcript_dirty, TranscriptEntry::output(p, OutputStream::Out));
        // Frames run after each piece, so the pane has laid out the text so far before more
        // arrives. Pushing all pieces first would test a single layout of the whole.
        settle();
    }
    // Joins the text whose left edge is at 850 or further right, the same left bound that
    // in_pane() uses, so the definitions editor does not mix in.
    auto shown = [&] {
        std::u32string out;
        for (const test::DrawnText& t : last_.texts)
            if (t.min.x >= 850) out += t.text;
        return out;
    };
    // Resetting `view` throws away the entry's stored layout, so the next frames must lay out the
    // whole text again. The result is the reference for what the step-by-step layout showed.
    auto relaid = [&] {
        for (const TranscriptEntry& e : doc_state(*app_, d).transcript)
            if (const auto* o = std::get_if<TranscriptEntry::Output>(&e.entry)) o->view.reset();
        settle();
        return shown();
    };
    // Taken before relaid() runs, since that draws new frames and replaces last_.
    const std::u32string grown = shown();
    EXPECT_NE(grown.find(U"café"), std::u32string::npos);
    // U+FFFD is the replacement character for invalid UTF-8; finding one would mean that the split
    // letter was decoded in halves.
    EXPECT_EQ(grown.find(U'\uFFFD'), std::u32string::npos);
    EXPECT_EQ(grown, relaid());
    const auto end_wide = in_pane(U"zebra");
    ASSERT_TRUE(end_wide);

    app_->layout.right.size -= 150;
    settle();
    const std::u32string narrow = shown();
    const auto end_narrow = in_pane(U"zebra");
    ASSERT_TRUE(end_narrow);
    // "zebra" is the last word, so more wrapped rows above it push it down. An unchanged height
    // would mean that the layout made for the old width was still in use.
    EXPECT_GT(end_narrow->y, end_wide->y) << "wrapped again at the new width";
    EXPECT_EQ(narrow, relaid());
}

TEST_F(InteractionsPane, ErrorCardKeepsItsStackOpenWhenOlderEntriesGo) {
    start();
    Document& d = doc();
    ErrorReport three{"three frames", ErrorKind::Runtime, {},
                      {StackFrame{"alpha", {}}, StackFrame{"beta", {}}, StackFrame{"gamma", {}}}};
    transcript_push(doc_state(*app_, d).transcript, doc_state(*app_, d).transcript_dirty, TranscriptEntry::notice("older"));
    transcript_push(doc_state(*app_, d).transcript, doc_state(*app_, d).transcript_dirty, TranscriptEntry{TranscriptEntry::Error{three, true}});
    settle();
    const auto header = in_pane(U"Stack(3frames)");
    ASSERT_TRUE(header);
    click(*app_, *header);
    settle();
    EXPECT_TRUE(last_.has_text(U"beta"));
    // The card moves from index 1 to index 0. If its open state were tied to the position in the
    // list, the stack would fold here, so the state has to belong to the entry itself.
    doc_state(*app_, d).transcript.erase(doc_state(*app_, d).transcript.begin());  // the older entry is trimmed
    settle();
    EXPECT_TRUE(last_.has_text(U"beta"));
}

// A deep stack comes folded and cut: the card counts every frame and tells
// the folded and the left-out ones. A library's place the runner could not
// tell from another loaded file of its name (".../lang/prim.rkt") is shown
// whole, as text: neither the error's place nor its frame is a link.
TEST_F(InteractionsPane, AFoldedStackAndAShortenedLibraryPlaceShowAsText) {
    start();
    Document& d = doc();
    const Srcloc library{".../lang/prim.rkt", 5, 4, 101, 63};
    ErrorReport report{"car: contract violation", ErrorKind::Runtime, {library},
                       {StackFrame{"boom", library, 999'999}, StackFrame{"main", Srcloc{std::nullopt, 3, 0, 20, 8}}}};
    // The report has two frames of its own; the first one also stands for 999,999 folded repeats,
    // and 7 more frames were left out when the report was made.
    report.stack_omitted = 7;
    transcript_push(doc_state(*app_, d).transcript, doc_state(*app_, d).transcript_dirty,
                    TranscriptEntry{TranscriptEntry::Error{report, true}});
    settle();
    const auto place = last_.texts_with(U".../lang/prim.rkt:5:4");
    // The stack is still closed, so this finds the error's own place and not the one in the frame.
    ASSERT_EQ(place.size(), 1u);
    EXPECT_NE(place[0].colour, test::packed(accent_color(app_->themes.theme))) << "no link colour";
    // Counted before the first click, so that a document opened by either click shows up in the
    // comparison at the end.
    const std::size_t tabs = app_->docs.documents.size();
    click(*app_, place[0].centre());
    settle();

    // The header counts the folded and left-out frames as well: 2 + 999,999 + 7 = 1,000,008.
    const auto header = in_pane(U"Stack(1000008frames)");
    ASSERT_TRUE(header);
    click(*app_, *header);
    settle();
    EXPECT_TRUE(last_.has_text(U"[repeats999999moretimes]"));
    EXPECT_TRUE(last_.has_text(U"…7moreframesnotshown"));
    const auto frame = in_pane(U"boom.../lang/prim.rkt:5");
    ASSERT_TRUE(frame);
    click(*app_, *frame);
    settle();
    EXPECT_EQ(app_->docs.documents.size(), tabs);
    // A click that tried to open the place and failed could leave a toast without adding a tab.
    // Any toast therefore fails the test and prints its own text.
    for (const Toast& t : app_->toasts.toasts) ADD_FAILURE() << t.text;
}

TEST(StackTexts, RepeatsAndLeftOutFrames) {
    EXPECT_EQ(repeats_text(1), "[repeats 1 more time]");
    EXPECT_EQ(repeats_text(65530), "[repeats 65530 more times]");
    EXPECT_EQ(omitted_frames_text(1, false), "… 1 more frame not shown");
    EXPECT_EQ(omitted_frames_text(12, false), "… 12 more frames not shown");
    // With the flag set the number is only a lower bound, so the wording says "more than" and
    // stays plural even for 1.
    EXPECT_EQ(omitted_frames_text(1, true), "… more than 1 more frames not shown");
}

TEST_F(InteractionsPane, EnterSendsAnEvaluation) {
    start();
    give_session();
    // The focus request is granted while frames run, so settle() must come before the typed text;
    // otherwise the box would not yet receive it.
    doc().interactions_input.focus_request = true;
    settle();
    events({gui::text_event("(+ 1 2)")});
    events({gui::key_event(gui::Key::Enter, true)});
    events({gui::key_event(gui::Key::Enter, false)});
    // The raw string needs its own delimiter, j, because the source ends in `)"`, which would
    // close a plain raw string early. The id is 1 for the document's first evaluation.
    EXPECT_EQ(lines(1), std::vector<std::string>{R"j({"cmd":"eval","id":1,"source":"(+ 1 2)"})j"});
    // Sending also empties the box, adds the text to the history and marks the document as
    // running, so these checks come after the request has arrived.
    EXPECT_EQ(doc().interactions_input.buffer.text(), "");
    EXPECT_EQ(doc_state(*app_, doc()).history, std::vector<std::string>{"(+ 1 2)"});
    EXPECT_TRUE(doc_state(*app_, doc()).running);
}

TEST_F(InteractionsPane, HistoryKeysRecallEarlierInputs) {
    start();
    // The history is filled in directly, oldest first, so this test needs no runner: recalling a
    // text sends nothing.
    doc_state(*app_, doc()).history = {"(first)", "(second)"};
    doc().interactions_input.focus_request = true;
    settle();
    events({gui::key_event(gui::Key::ArrowUp, true)});
    events({gui::key_event(gui::Key::ArrowUp, false)});
    EXPECT_EQ(doc().interactions_input.buffer.text(), "(second)");
    events({gui::key_event(gui::Key::ArrowUp, true)});
    events({gui::key_event(gui::Key::ArrowUp, false)});
    EXPECT_EQ(doc().interactions_input.buffer.text(), "(first)");
    events({gui::key_event(gui::Key::ArrowDown, true)});
    events({gui::key_event(gui::Key::ArrowDown, false)});
    // The first arrow down goes from "(first)" to "(second)"; this one goes past the newest, ends
    // the browsing and brings back the input saved at the start, which was empty.
    events({gui::key_event(gui::Key::ArrowDown, true)});
    events({gui::key_event(gui::Key::ArrowDown, false)});
    EXPECT_EQ(doc().interactions_input.buffer.text(), "");
    EXPECT_FALSE(doc_state(*app_, doc()).history_cursor);
}

TEST_F(InteractionsPane, SendWithAnEmptyInputAnswersAWaitingProgram) {
    start();
    give_session();
    // The flag is set by hand in place of a program that asks for input. It changes both the hint
    // and the meaning of the send button.
    doc_state(*app_, doc()).input_wanted = true;
    settle();
    EXPECT_TRUE(in_pane(U"Theprogramiswaitingforinput…"));
    const auto send = in_pane(U"\uE5D8");
    ASSERT_TRUE(send);
    click(*app_, *send);
    // The request is "input" and not "eval", and the empty text goes out as a single line feed, so
    // the waiting program gets an empty line.
    EXPECT_EQ(lines(1), std::vector<std::string>{R"({"cmd":"input","text":"\n"})"});
    EXPECT_FALSE(doc_state(*app_, doc()).input_wanted);
}

TEST_F(InteractionsPane, InputBoxGrowsUpToTenLines) {
    start();
    const Theme& theme = app_->themes.theme;
    // The box has no name in the drawn scene, so it is found by its background colour, mixed here
    // from the theme in the same way as in the pane. If the two mixes differ, no shape matches and
    // the height stays 0.
    const Color fill = mix_colors(UiColors::from_theme(theme).base_fill, theme.text, theme.is_dark ? 0.035f : 0.02f);
    auto box_height = [&](int lines) {
        std::string text = "(x)";
        for (int i = 1; i < lines; ++i) text += "\n(x)";
        set_text_caret_end(doc().interactions_input, text);
        settle();
        float tallest = 0;
        // Other shapes may share the colour, so the tallest one is taken as the box.
        for (const test::DrawnShape& s : last_.shapes_of(test::packed(fill))) tallest = std::max(tallest, s.height());
        return tallest;
    };
    const float one = box_height(1), ten = box_height(10), twelve = box_height(12);
    EXPECT_GT(one, 40);
    // Nine more lines add nine rows of round(14 × 1.6) = round(22.4) = 22 pixels, 198 in all. The
    // 14 is the transcript size for an editor size of 16.
    EXPECT_NEAR(ten - one, 9 * std::round(14 * 1.6f), 1.0);
    EXPECT_FLOAT_EQ(twelve, ten);
}

TEST_F(InteractionsPane, ChipOpensChooseLanguage) {
    start();
    const std::string name = document_language_short_name(doc());
    // The expected text comes from the document instead of being written out. Its spaces are left
    // out for the search, and each byte becomes one character, which holds for an ASCII name.
    std::u32string ink;
    for (char c : name)
        if (c != ' ') ink.push_back(static_cast<unsigned char>(c));
    const auto chip = in_pane(ink);
    ASSERT_TRUE(chip) << name;
    click(*app_, *chip);
    EXPECT_TRUE(app_->modal.is<LanguageDialog>());
}

// Both language chips, the Interactions pane's and the title bar's, name the
// language up to the first white space, and cut a long name short.
TEST_F(InteractionsPane, LanguageChipsShowTheNameOnly) {
    // The strip covers the top 60 pixels over the full width. Both chips show the same text, so
    // each is looked up in its own area.
    const ImVec4 title_bar(0, 0, 1400, 60);
    start("#lang racket (define x 1)\n");
    events({});
    EXPECT_TRUE(in_pane(U"#lang racket"));
    EXPECT_FALSE(in_pane(U"#lang racket (define"));
    EXPECT_TRUE(last_.centre_of(U"#lang racket", title_bar));
    EXPECT_FALSE(last_.centre_of(U"#lang racket (define", title_bar));

    // The first App is destroyed before the second is built. A plain assignment in start() would
    // build the new one while the old one still used the same context.
    app_.reset();
    start("#lang a/very/long/language/name/that/goes/on\n");
    events({});
    // "#lang " and 21 characters of the name, then the ellipsis: 28 in all.
    EXPECT_TRUE(in_pane(U"#lang a/very/long/language/\u2026"));
    EXPECT_TRUE(last_.centre_of(U"#lang a/very/long/language/\u2026", title_bar));
    EXPECT_FALSE(last_.centre_of(U"name/that", title_bar));
}

TEST_F(InteractionsPane, KeepGoingRaisesTheLimitAndStopKills) {
    start();
    give_session();
    doc_state(*app_, doc()).running = true;
    // Set by hand as if the runner had reported 300 MB in use against a limit of 256.
    doc_state(*app_, doc()).memory_limit_pause = std::make_pair(300, 256);
    settle();
    EXPECT_TRUE(in_pane(U"Pausedatthememorylimit"));
    EXPECT_FALSE(in_pane(U"\uEF71")) << "no break button while paused";
    const auto keep = in_pane(U"KeepGoing(upto512MB)");
    ASSERT_TRUE(keep);
    click(*app_, *keep);
    // The request carries the raised limit of 512, the same number that the button showed, and the
    // pause is cleared at once without waiting for an answer.
    EXPECT_EQ(lines(1), std::vector<std::string>{R"({"cmd":"memory-continue","limit_mb":512})"});
    EXPECT_FALSE(doc_state(*app_, doc()).memory_limit_pause);

    // A second pause, now against the raised limit, tests the other button of the card.
    doc_state(*app_, doc()).memory_limit_pause = std::make_pair(300, 512);
    settle();
    const auto stop = in_pane(U"Stop");
    ASSERT_TRUE(stop);
    click(*app_, *stop);
    // Stop drops the session and does not send a request, so the check is on the document's state
    // and on the notice at the end of the transcript, not on the log.
    EXPECT_FALSE(doc_state(*app_, doc()).run_session);
    ASSERT_FALSE(doc_state(*app_, doc()).transcript.empty());
    const auto* notice = std::get_if<TranscriptEntry::Notice>(&doc_state(*app_, doc()).transcript.back().entry);
    // get_if gives null when the last entry is of another kind, so this must hold before the text
    // is read.
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, "Program killed.");
}

TEST_F(InteractionsPane, BreakButtonWhileRunning) {
    start();
    give_session();
    doc_state(*app_, doc()).running = true;
    settle();
    EXPECT_TRUE(in_pane(U"Evaluating…(Ctrl+.tobreak)"));
    // The button shows only an icon, so it is found by its glyph. The memory pause test looks for
    // the same glyph to show that it is gone.
    const auto brk = in_pane(U"\uEF71");
    ASSERT_TRUE(brk);
    click(*app_, *brk);
    EXPECT_EQ(lines(1), std::vector<std::string>{R"({"cmd":"break"})"});
}

TEST_F(InteractionsPane, LocationLinkRevealsTheError) {
    const std::string text = "#lang racket\n(define x 1)\n(car '())\n";
    start(text);
    // The place holds a zero-based offset, like the result of find(). Two lines of 13 bytes each
    // come before "(car", so it is 26.
    const std::uint64_t pos = text.find("(car");
    // The missing file name makes this a place in the document itself, and the span of 9 is the
    // length of "(car '())". The click must select from 26 to 35.
    ErrorReport report{"car: contract violation", ErrorKind::Runtime, {Srcloc{std::nullopt, 3, 0, pos, 9}}, {}};
    transcript_push(doc_state(*app_, doc()).transcript, doc_state(*app_, doc()).transcript_dirty, TranscriptEntry{TranscriptEntry::Error{report, true}});
    settle();
    const auto link = in_pane(U"definitions:3:0");
    ASSERT_TRUE(link);
    click(*app_, *link);
    const editor::Selection& sel = doc().definitions.buffer.primary_selection();
    EXPECT_EQ(sel.start().value, pos);
    EXPECT_EQ(sel.end().value, pos + 9);
}

TEST_F(InteractionsPane, TranscriptTextCanBeSelectedAndCopied) {
    start();
    transcript_push(doc_state(*app_, doc()).transcript, doc_state(*app_, doc()).transcript_dirty, TranscriptEntry::output("hello world\n", OutputStream::Out));
    settle();
    const std::vector<test::DrawnText> runs = last_.texts_with(U"helloworld");
    // The drag below takes its coordinates from this run, so the text must have been drawn once
    // and in one piece.
    ASSERT_EQ(runs.size(), 1u);
    const test::DrawnText& word = runs[0];
    const float y = (word.min.y + word.max.y) / 2;
    // A drag from the first letter's left edge across the whole text and beyond.
    move(*app_, ImVec2(word.min.x + 1, y));
    // Each change of the mouse gets a frame of its own: the press has to be seen at the first
    // letter before the pointer moves, and the release only after the move.
    down_[0] = true;
    step(*app_);
    // The drag ends 200 pixels past the text, which must select up to the end of the line and not
    // lose the selection.
    move(*app_, ImVec2(word.max.x + 200, y));
    step(*app_);
    down_[0] = false;
    step(*app_);
    gui::Event copy;
    copy.kind = gui::EventKind::Copy;
    events({copy});
    ASSERT_TRUE(ctx_.copied_text());
    // The copied text has its space but not the line feed that the program printed.
    EXPECT_EQ(*ctx_.copied_text(), "hello world");
}

TEST_F(InteractionsPane, PlaceholdersWithoutADocument) {
    // No paths are given, so the App has no active document.
    app_ = make();
    // Draws one panel alone in a plain host window, without the rest of the App. Each call is a
    // complete ImGui frame, and the scene is read after Render(), when the draw data is ready.
    auto draw = [&](PanelKind kind) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 600));
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
        show_racket_panel(*app_, app_->racket_tools(), ctx_, ImVec4(0, 0, 400, 600), kind);
        ImGui::End();
        ImGui::Render();
        return test::read_scene(ImGui::GetDrawData());
    };
    const std::vector<std::pair<PanelKind, std::u32string>> titled = {
        {PanelKind::Interactions, U"Interactions"}, {PanelKind::Stepper, U"Stepper"},
        {PanelKind::Tests, U"Tests"},               {PanelKind::Macros, U"MacroStepper"},
        {PanelKind::Debugger, U"Debugger"},         {PanelKind::Profiler, U"Profiler"},
        {PanelKind::Modules, U"ModuleBrowser"},     {PanelKind::Log, U"Log"},
    };
    for (const auto& [kind, title] : titled) EXPECT_TRUE(draw(kind).has_text(title)) << kind.stored_name();
    EXPECT_TRUE(draw(PanelKind::Interactions).has_text(U"OpenafileandpressCtrl+R"));
    EXPECT_TRUE(draw(PanelKind::Stepper).has_text(U"Openateaching-languagefile"));
    // For these kinds show_racket_panel must draw nothing, neither text nor shapes, not even a
    // title. The host window has no background or decoration, so it adds no shapes of its own.
    for (PanelKind kind : {PanelKind::Problems, PanelKind::Terminal, PanelKind::Files}) {
        const DrawnScene s = draw(kind);
        EXPECT_TRUE(s.texts.empty() && s.shapes.empty()) << kind.stored_name();
    }
    // Docs keeps its own body without a document.
    EXPECT_FALSE(draw(PanelKind::Docs).has_text(U"Openafile"));
}

TEST_F(InteractionsPane, ClosingTheLastDocumentFlipsThePanelInTheSameFrame) {
    start();
    EXPECT_FALSE(last_.has_text(U"OpenafileandpressCtrl+R"));
    gui::Modifiers ctrl;
    // Both modifiers are set, so the shortcut is recognised whether it is matched by ctrl or by
    // command.
    ctrl.ctrl = true;
    ctrl.command = true;
    // A single frame handles the key and gives the scene checked below. Calling settle() here
    // would hide a panel that changes one frame late.
    events({gui::key_event(gui::Key::W, true, ctrl)});
    ASSERT_TRUE(app_->docs.documents.empty());
    EXPECT_TRUE(last_.has_text(U"OpenafileandpressCtrl+R"));
}

}  // namespace
}  // namespace vandrel
