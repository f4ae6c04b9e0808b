/*
 * Drives a buffer's copy, cut and paste through marked strings, in which | stands for a caret and
 * «» encloses a selection: marked_buffer builds the buffer and marked_text renders the result for
 * comparison. The image tests add a second channel, because the text carries only placeholder
 * characters while the pictures travel in a clipboard table shared by the whole process. Copying
 * publishes to that table and pasting adopts from it, so a test that pastes pictures has to
 * publish its own first. The last test has several threads replace the table while it is being
 * read.
 */
#include "editor/clipboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "editor/buffer.h"
#include "editor/sexp.h"
#include "platform/rope.h"
#include "support/marked_buffer.h"

namespace {

using namespace vandrel::editor;
using vandrel::test::marked_buffer;
using vandrel::test::marked_text;

// ---------------------------------------------------------------------------
// Copy and cut

TEST(Copy, SelectionsOrWholeLines) {
    // The flag in the expected value is line_wise: true when nothing was selected and whole lines
    // were taken, each ending in \n even if the buffer's last line has no break.
    struct Case {
        const char* buffer;
        ClipboardText copied;
    } cases[] = {
        {"x\nab|c\ny", {"abc\n", true}},
        {"«one» t|wo «three»", {"one\nthree", false}},  // carets add nothing when something is selected
        {"a|b|c\nd", {"abc\nabc\n", true}},             // two carets on one line: the line twice
        {"a|\nb|", {"a\nb\n", true}},
        {"|", {"\n", true}},
        {"ab|\r\ncd", {"ab\n", true}},  // without the line's own break
    };
    for (const auto& c : cases) {
        Buffer b = marked_buffer(c.buffer);
        EXPECT_EQ(b.copy(), c.copied) << c.buffer;
    }
}

TEST(Cut, DeletesSelectionsOrWholeLines) {
    // The cut text and the deleted range can differ: for "x\nab|c" the clipboard gets "abc\n",
    // though the break removed from the buffer is the one before the line.
    struct Case {
        const char* before;
        const char* after;
        ClipboardText cut;
    } cases[] = {
        {"x\nab|c\ny", "x\n|y", {"abc\n", true}},
        {"x\nab|c", "x|", {"abc\n", true}},  // the last line goes with the break before it
        {"ab|c", "|", {"abc\n", true}},
        {"a«bc»d «e»f", "a|d |f", {"bc\ne", false}},
        {"«ab»| c", "| c", {"ab", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Buffer b = marked_buffer(c.before);
        EXPECT_EQ(b.cut(), c.cut);
        EXPECT_EQ(marked_text(b), c.after);
        // A single undo has to bring back everything the cut removed, however many selections it
        // had; only the text is compared, not the carets.
        b.undo();
        EXPECT_EQ(b.text(), marked_buffer(c.before).text());
    }
}

// ---------------------------------------------------------------------------
// Paste

TEST(Paste, OneLinePerCaretOnlyWhenTheCountsMatch) {
    // The text is dealt out one line per selection only if both counts agree. "a\nb\nc\n" counts
    // as three lines and fits three carets, whereas "a\nb" at three carets goes in whole at each.
    // CR LF becomes LF on the way in.
    struct Case {
        const char* before;
        const char* pasted;
        const char* after;
    } cases[] = {
        {"|\n|\n|", "a\nb\nc", "a|\nb|\nc|"},
        {"|\n|\n|", "a\nb\nc\n", "a|\nb|\nc|"},  // a final break starts no further line
        {"|\n|\n|", "a\nb", "a\nb|\na\nb|\na\nb|"},
        {"|\n|", "a\nb\nc", "a\nb\nc|\na\nb\nc|"},
        {"«xx» «yy»", "1\n2", "1| 2|"},  // selections are replaced by their line
        {"|", "one", "one|"},            // one selection takes the text whole
        {"|x", "one\n", "one\n|x"},     // a copied line lands above the caret's line
        {"|", "a\r\nb\r\n", "a\nb\n|"},
        {"|\n|", "a\r\nb\r\n", "a|\nb|"},
        {"|", "a\rb", "a\rb|"},  // a lone CR stays
        {"«ab»", "", "|"},
        {"|x", "λ\n😀", "λ\n😀|x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + std::string(" <- ") + c.pasted);
        Buffer b = marked_buffer(c.before);
        b.paste(c.pasted);
        EXPECT_EQ(marked_text(b), c.after);
        b.undo();
        EXPECT_EQ(b.text(), marked_buffer(c.before).text());
    }
}

TEST(Paste, CaretsCopyIntoAsManyCarets) {
    Buffer from = marked_buffer("(a|)\n(b|)\n(c|)");
    // Three carets on three lines copy as "(a)\n(b)\n(c)\n". The final break adds no fourth line,
    // so the paste below still matches its three carets.
    const ClipboardText copied = from.copy();
    EXPECT_TRUE(copied.line_wise);
    Buffer to = marked_buffer("1 |\n2 |\n3 |");
    to.paste(copied.text);
    EXPECT_EQ(marked_text(to), "1 (a)|\n2 (b)|\n3 (c)|");
}

TEST(Paste, TypingAfterAPasteIsItsOwnStep) {
    Buffer b = marked_buffer("|");
    b.insert_at_selections("a", EditKind::Typing);
    b.paste("b");
    // Typing on both sides of the paste must not merge with it or with each other, so the undos go
    // from "abc" to "ab" and then to "a".
    b.insert_at_selections("c", EditKind::Typing);
    EXPECT_EQ(b.text(), "abc");
    b.undo();
    EXPECT_EQ(b.text(), "ab");
    b.undo();
    EXPECT_EQ(b.text(), "a");
}

// ---------------------------------------------------------------------------
// Images through the clipboard

InlineImage image_of(std::string tag) {
    InlineImage image;
    // The tag follows a fixed prefix, so different tags give different bytes, while two calls with
    // one tag give equal bytes in separate allocations.
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G'};
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    image.png = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    // Holds the bare tag rather than an encoding of the bytes, which lets a test read back which
    // call made the image.
    image.png_base64 = std::make_shared<const std::string>(tag);
    image.width = 1;
    image.height = 1;
    return image;
}

std::string utf8(char32_t c) {
    std::string s;
    vandrel::append_utf8(s, c);
    return s;
}

// Inserts a picture at every caret the way the editor does.
char32_t insert_image(Buffer& b, InlineImage image) {
    // The picture is registered once, before the paste, so all carets receive the same character.
    const char32_t c = next_image_placeholder(b.images, std::move(image));
    b.paste(utf8(c));
    return c;
}

// The editor's copy and paste events.
std::string copy_event(Buffer& b) {
    std::string text = b.copy().text;
    // Publishing needs the copied text as well as the images: text without placeholders leaves the
    // table as it was.
    publish_clipboard_images(b.images, text);
    return text;
}
// Adoption finishes before the paste starts: it adds the pictures to b.images and returns the text
// with any clashing placeholders replaced, and that text is what gets inserted.
void paste_event(Buffer& b, std::string_view text) { b.paste(adopt_clipboard_images(b.images, text)); }

const char32_t P0 = kFirstPlaceholder, P1 = kFirstPlaceholder + 1, P2 = kFirstPlaceholder + 2;

TEST(ClipboardImages, PastedIntoAnEmptyBufferKeepCharactersAndPictures) {
    Buffer a = marked_buffer("|");
    const InlineImage x = image_of("x"), y = image_of("y");
    EXPECT_EQ(insert_image(a, x), P0);
    a.paste(" ");
    EXPECT_EQ(insert_image(a, y), P1);
    a.select_all();
    const std::string copied = copy_event(a);

    Buffer b = marked_buffer("|");
    paste_event(b, copied);
    EXPECT_EQ(b.text(), utf8(P0) + " " + utf8(P1));
    ASSERT_EQ(b.images.size(), 2u);
    // Compares shared pointers, so the pasted entry must share the original's bytes rather than
    // hold an equal copy.
    EXPECT_EQ(b.images.at(P0).png, x.png);
    EXPECT_EQ(b.images.at(P1).png, y.png);

    // Again into the same buffer: the same pictures, so the same characters.
    paste_event(b, copied);
    EXPECT_EQ(b.text(), utf8(P0) + " " + utf8(P1) + utf8(P0) + " " + utf8(P1));
    EXPECT_EQ(b.images.size(), 2u);
}

TEST(ClipboardImages, ACharacterTakenByAnotherPictureGetsAFreshOne) {
    Buffer a = marked_buffer("|");
    const InlineImage x = image_of("x");
    insert_image(a, x);
    // Pastes the bare character, giving the text a second occurrence of P0 without registering
    // another picture.
    a.paste(" twice " + utf8(P0));
    a.select_all();
    const std::string copied = copy_event(a);

    Buffer b = marked_buffer("|");
    const InlineImage z = image_of("z");
    insert_image(b, z);
    paste_event(b, copied);
    // Every occurrence of the pasted U+F0000 became the lowest free placeholder.
    EXPECT_EQ(b.text(), utf8(P0) + utf8(P1) + " twice " + utf8(P1));
    EXPECT_EQ(b.images.at(P0).png, z.png);
    EXPECT_EQ(b.images.at(P1).png, x.png);
}

TEST(ClipboardImages, EqualBytesCountAsTheSamePicture) {
    Buffer a = marked_buffer("|");
    insert_image(a, image_of("x"));
    a.select_all();
    const std::string copied = copy_event(a);
    Buffer b = marked_buffer("|");
    insert_image(b, image_of("x"));  // same bytes, separate copy
    paste_event(b, copied);
    // The pointers differ here, so only a comparison of the bytes can find that P0 already stands
    // for this picture and reuse it.
    EXPECT_EQ(b.text(), utf8(P0) + utf8(P0));
    EXPECT_EQ(b.images.size(), 1u);
}

TEST(ClipboardImages, APlainCopyLeavesTheTableForAnEarlierImageText) {
    Buffer a = marked_buffer("|");
    const InlineImage x = image_of("x");
    insert_image(a, x);
    a.select_all();
    const std::string with_image = copy_event(a);
    Buffer plain = marked_buffer("«plain text»");
    copy_event(plain);  // no placeholders: the table stays

    Buffer b = marked_buffer("|");
    paste_event(b, with_image);
    ASSERT_TRUE(b.images.contains(P0));
    EXPECT_EQ(b.images.at(P0).png, x.png);
}

TEST(ClipboardImages, UnknownPlaceholdersArePastedUnchanged) {
    Buffer a = marked_buffer("|");
    insert_image(a, image_of("x"));
    a.select_all();
    copy_event(a);  // the table now knows only U+F0000

    Buffer b = marked_buffer("|");
    // P2 is a placeholder the table has no entry for, and 0xF8FF lies below the first placeholder;
    // neither may be changed or add an image.
    paste_event(b, utf8(P2) + "-" + utf8(0xF8FF));
    EXPECT_EQ(b.text(), utf8(P2) + "-" + utf8(0xF8FF));
    EXPECT_TRUE(b.images.empty());
}

TEST(ClipboardImages, ImageInsertedAtThreeCaretsUsesOnePlaceholder) {
    Buffer b = marked_buffer("a|\nb|\nc|");
    const char32_t c = insert_image(b, image_of("x"));
    EXPECT_EQ(b.text(), "a" + utf8(c) + "\nb" + utf8(c) + "\nc" + utf8(c));
    EXPECT_EQ(b.images.size(), 1u);
    // The three insertions are one step, so one undo clears them all.
    b.undo();
    EXPECT_EQ(b.text(), "a\nb\nc");
}

TEST(ClipboardImages, DeletingAPlaceholderAndUndoingBringsThePictureBack) {
    Buffer b = marked_buffer("(f |)");
    const InlineImage x = image_of("x");
    const char32_t c = insert_image(b, x);
    b.delete_backward(Motion::CharLeft);
    EXPECT_EQ(b.text(), "(f )");
    b.undo();
    EXPECT_EQ(b.text(), "(f " + utf8(c) + ")");
    // Getting the character back is not enough: without its entry in images it would no longer
    // refer to a picture.
    ASSERT_TRUE(b.images.contains(c));
    EXPECT_EQ(b.images.at(c).png, x.png);
}

TEST(ClipboardImages, ReadersSeeOneWholePublishedTableAtATime) {
    // Each writer publishes a table whose two entries carry the writer's tag;
    // a reader must never see entries from two writers mixed.
    {
        // Seeds the table with two entries, so a read that comes before any writer has published
        // does not see what an earlier test left.
        ImageMap first;
        first.emplace(P0, image_of("start"));
        first.emplace(P1, image_of("start"));
        publish_clipboard_images(first, utf8(P0) + utf8(P1));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        // w is captured by value because the loop goes on changing it; stop is captured by
        // reference and outlives the threads, which are joined before the test returns.
        writers.emplace_back([w, &stop] {
            ImageMap map;
            map.emplace(P0, image_of("w" + std::to_string(w)));
            map.emplace(P1, image_of("w" + std::to_string(w)));
            const std::string text = utf8(P0) + utf8(P1);
            while (!stop) publish_clipboard_images(map, text);
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // Both entries are read from this one snapshot; separate calls could straddle a
        // publication and differ legitimately.
        const ImageMap seen = clipboard_images();
        // Records the failure and breaks instead of using ASSERT, which would return with the
        // writers still joinable, and destroying a joinable std::thread terminates the program.
        if (seen.size() != 2u) {
            ADD_FAILURE() << "a table of " << seen.size() << " entries";
            break;
        }
        // A mixed table would show up as two different tags, such as "w0" beside "w2".
        EXPECT_EQ(*seen.at(P0).png_base64, *seen.at(P1).png_base64);
    }
    // Must come before the joins, since the writers loop until they see it.
    stop = true;
    for (auto& t : writers) t.join();
}

}  // namespace
