// The token refresh against a fresh lex: Racket's own sources edited at
// random (single carets, up to 16 and more than 16 places at once, undo and
// redo, undo groups), with every refresh checked field by field against `lex`
// of a model text, and the edit log checked against spans derived from the
// model's own edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "editor/buffer.h"
#include "editor/lexer.h"
#include "platform/rope.h"
#include "support/utf32.h"

namespace vandrel::editor {
namespace {

namespace fs = std::filesystem;
using test::utf32;

std::string describe(const Token& t) {
    std::ostringstream o;
    o << "{kind " << int(t.kind) << " " << t.start.value << ".." << t.end.value << " partner "
      << (t.partner ? std::to_string(*t.partner) : "-") << " depth " << t.depth << " mismatch " << t.mismatch
      << " class " << int(t.cls) << "}";
    return o.str();
}

// Empty when equal, else where and how the lists first differ.
std::string token_diff(TokenView got, const std::vector<Token>& want) {
    const std::size_t n = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(got[i] == want[i])) return "token " + std::to_string(i) + ": got " + describe(got[i]) + " want " + describe(want[i]);
    if (got.size() != want.size())
        return "count: got " + std::to_string(got.size()) + " want " + std::to_string(want.size());
    return {};
}

// ---------------------------------------------------------------------------
// Named cases
// ---------------------------------------------------------------------------

struct Case {
    const char* name;
    const char* before;
    std::uint64_t start, end;  // replaced range, in chars
    const char* text;
};

TEST(RelexTest, EditsThatChangeLexingMatchAFreshLex) {
    const Case cases[] = {
        {"char inside a symbol", "(define (foo x) (bar x))\n(baz)", 10, 10, "o"},
        {"quote before a symbol opens a string", "(a b c)\n(d \"e\" f)\n(g h)", 3, 3, "\""},
        {"delete opener of a top-level form", "(a (b))\n(c d)\n(e)", 8, 9, ""},
        {"delete closer", "(a (b))\n(c d)\n(e)", 12, 13, ""},
        {"inside a string with escapes", "(x \"a\\nb\\tc\" y)", 9, 9, "Z"},
        {"escape inside a string", "(x \"a\\nb\\tc\" y)", 6, 6, "\\"},
        {"language name", "#lang racket/base\n(a)", 14, 14, "x"},
        {"break the #lang marker", "#lang racket\n(a)", 3, 4, ""},
        {"block comment opened", "(a b)\n(c d)\n(e |# f)", 6, 6, "#|"},
        {"here string opened", "(a)\n(b)\nEOF\n(c)", 4, 4, "#<<EOF\n"},
        {"datum comment added", "(a b) (c d) (e)", 6, 6, "#;"},
        {"datum comment removed", "#; #; (a) (b) (c)", 0, 2, ""},
        {"quote glued to a list", "(x) (a b) (y)", 4, 4, "'"},
        {"unclosed list before the edit", "(a (b c)\n(d e)\n(f)", 12, 12, "z"},
        {"insert at the very start", "(a) b", 0, 0, "("},
        {"append at the end", "(a) b", 5, 5, "\""},
        {"delete everything", "(a) b", 0, 5, ""},
        {"into empty text", "", 0, 0, "(a \"b\")"},
        {"comma becomes unquote-splicing", "`(a ,b)", 5, 5, "@"},
        {"character literal grows", "(x #\\a b)", 6, 6, "bc"},
        {"vertical bar quoting", "(a b) (c d)", 3, 3, "|"},
        {"regexp prefix", "(f rx\"a\" b)", 3, 3, "#"},
        {"hash opener", "(a #has(b))", 7, 7, "h"},
        // A comment runs past a lone CR onto the next editor line.
        {"comment on a lone CR line", "(a)\r(b)\r(c)\n(d)", 0, 0, ";"},
        {"inside a comment's second editor line", "; a\r(b c)\n(d)", 6, 6, "x"},
        {"lone CR in a comment becomes a line feed", "; a\r(b)\n(c)", 3, 4, "\n"},
        {"line feed after a comment becomes a lone CR", "; a\n(b)\r(c)\n(d)", 3, 4, "\r"},
        {"line feed after a CR removed", "; a\r\n(b)\n(c)", 4, 5, ""},
        {"line feed typed after a CR", "; a\r(b)\n(c)", 4, 4, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b = Buffer::from_text(c.before);
        const void* list_before = b.tokens.get();
        b.apply_edits({Edit{c.text, CharPos{c.start}, CharPos{c.end}}}, std::nullopt, EditKind::NeverMerged);
        b.refresh_tokens();
        const std::u32string now = utf32(b.text());
        ASSERT_EQ(std::u32string(b.chars.begin(), b.chars.end()), now);
        EXPECT_EQ(token_diff(*b.tokens, lex(now)), "");
        // One span into a list nobody else holds is patched in place.
        EXPECT_EQ(b.tokens.get(), list_before);
    }
}

TEST(RelexTest, EditsHoppingAroundTheTokenGapMatchAFreshLex) {
    // The token list keeps a gap where the last edit was; each edit here lands
    // somewhere else relative to it (at it, just before or after it, far
    // away, across it) and one inserts more tokens than its spare room.
    std::string text;
    for (int i = 0; i < 400; ++i) text += "(define (f" + std::to_string(i) + " x) \"s\" [g x] 'q)\n";
    std::string paste;
    for (int i = 0; i < 600; ++i) paste += "(a b) ";
    Buffer b = Buffer::from_text(text);
    const std::uint64_t mid = b.line_to_char(LineIndex(200)).value + 3;
    enum class From : std::uint8_t { Middle, Start, End };
    struct Step {
        const char* name;
        From from;
        std::int64_t offset;  // chars from `from`
        std::uint64_t removed;
        std::string text;
    };
    const Step steps[] = {
        {"type in the middle", From::Middle, 0, 0, "y"},
        {"type right after it", From::Middle, 1, 0, "z"},
        {"delete just before it", From::Middle, -1, 1, ""},
        {"far before", From::Middle, -4000, 0, "("},
        {"far after", From::Middle, 4000, 0, ")"},
        {"open a string at the very start", From::Start, 0, 0, "\""},
        {"close it again", From::Start, 0, 1, ""},
        {"append at the very end", From::End, 0, 0, " (tail"},
        {"paste more tokens than the spare room", From::Middle, 10, 0, paste},
        {"delete across the pasted tokens", From::Middle, 5, 3000, ""},
        {"break a list open in the middle", From::Middle, -3, 1, ""},
        {"mend it", From::Middle, -3, 0, "("},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const std::int64_t len = static_cast<std::int64_t>(b.len_chars().value);
        const std::int64_t base = s.from == From::Start ? 0 : s.from == From::End ? len : static_cast<std::int64_t>(mid);
        const std::uint64_t at = static_cast<std::uint64_t>(std::clamp<std::int64_t>(base + s.offset, 0, len));
        const std::uint64_t end = std::min(at + s.removed, b.len_chars().value);
        b.apply_edits({Edit{s.text, CharPos{at}, CharPos{end}}}, std::nullopt, EditKind::NeverMerged);
        b.refresh_tokens();
        const std::u32string now = utf32(b.text());
        ASSERT_EQ(std::u32string(b.chars.begin(), b.chars.end()), now);
        ASSERT_EQ(token_diff(*b.tokens, lex(now)), "");
    }
}

// Nesting past what a 16-bit depth holds: a list 65,536 levels down must not
// look like a top-level one to the incremental re-pairing, whose partners
// would then point at deleted or re-paired brackets.
TEST(RelexTest, EditsThatChangeNestingByMoreThanSixteenBitsMatchAFreshLex) {
    constexpr std::size_t levels = 65536;
    const std::string opens(levels, '('), closes(levels, ')');
    struct Deep {
        const char* name;
        std::string before;
        std::uint64_t start, end;
        std::string text;
    } cases[] = {
        {"close every level before an inner list", opens + "(b)(c)(d)" + closes, levels, levels, closes},
        {"delete every outer opener", opens + "(b)(c)(d)" + closes, 0, levels, ""},
        {"open every level at the start", "(b)(c)(d)", 0, 0, opens},
    };
    for (const Deep& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b = Buffer::from_text(c.before);
        b.apply_edits({Edit{c.text, CharPos{c.start}, CharPos{c.end}}}, std::nullopt, EditKind::NeverMerged);
        b.refresh_tokens();
        const std::u32string now = utf32(b.text());
        const std::vector<Token> fresh = lex(now);
        EXPECT_EQ(token_diff(*b.tokens, fresh), "");
        for (const Token& t : fresh) ASSERT_LT(t.partner.value_or(0), fresh.size());
    }
    // Depth saturates: the deepest brackets never read as top level.
    const std::vector<Token> deep = lex(utf32(opens + "(x)" + closes));
    EXPECT_EQ(deep[levels].depth, 65535);
}

TEST(RelexTest, FromTextEndsLexedWithNothingPending) {
    Buffer b = Buffer::from_text("(a \"b\") ; c");
    EXPECT_EQ(b.lexed_version, b.version);
    EXPECT_TRUE(b.pending_spans.empty());
    EXPECT_TRUE(b.edit_log.empty());
    ASSERT_TRUE(b.tokens);
    EXPECT_EQ(*b.tokens, lex(utf32("(a \"b\") ; c")));
    EXPECT_EQ(b.chars.size(), 11u);
}

TEST(RelexTest, FirstInsertionsAfterALexKeepTheCharCopyInPlace) {
    // The whole-text copy leaves room to grow: the first chars typed after a
    // load patch it where it lies instead of moving every char to a new block.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "(define (f x) \"s\" x)\n";
    Buffer b = Buffer::from_text(text);
    const void* copy = b.chars.storage();
    std::uint64_t at = 1000;
    for (const char* typed : {"y", "zz", "(", "\"more text\""}) {
        b.apply_edits({Edit{typed, CharPos{at}, CharPos{at}}}, std::nullopt, EditKind::NeverMerged);
        b.refresh_tokens();
        at += std::string_view(typed).size();
        EXPECT_EQ(b.chars.storage(), copy) << "after typing " << typed;
        const std::u32string now = utf32(b.text());
        ASSERT_EQ(std::u32string(b.chars.begin(), b.chars.end()), now);
        EXPECT_EQ(token_diff(*b.tokens, lex(now)), "");
    }
}

TEST(RelexTest, ReadersKeepTheirSnapshotAndRefreshIsCheapWhenCurrent) {
    Buffer b = Buffer::from_text("(define x 1)\n(define y 2)");
    const std::shared_ptr<const TokenList> held = b.tokens;
    const std::vector<Token> copy = held->to_vector();
    b.apply_edits({Edit{"\"", CharPos{8}, CharPos{8}}}, std::nullopt, EditKind::NeverMerged);
    b.refresh_tokens();
    EXPECT_EQ(*held, copy);
    EXPECT_NE(b.tokens.get(), held.get());
    EXPECT_EQ(*b.tokens, lex(utf32(b.text())));

    const void* current = b.tokens.get();
    b.refresh_tokens();
    EXPECT_EQ(b.tokens.get(), current);
    EXPECT_EQ(b.edit_log, (std::vector<EditSpan>{EditSpan{CharPos{8}, CharPos{8}, CharCount{1}}}));
}

TEST(RelexTest, SeventeenSpansLexTheWholeText) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "(a b)\n";
    Buffer b = Buffer::from_text(text);
    std::vector<Edit> edits;
    for (std::uint64_t i = 0; i < 17; ++i) edits.push_back(Edit{"x", CharPos{i * 6 + 2}, CharPos{i * 6 + 2}});
    const void* before = b.tokens.get();
    b.apply_edits(std::move(edits), std::nullopt, EditKind::NeverMerged);
    b.refresh_tokens();
    EXPECT_NE(b.tokens.get(), before);  // a new list: the whole text was lexed
    EXPECT_EQ(*b.tokens, lex(utf32(b.text())));
    EXPECT_EQ(b.edit_log.size(), 17u);
}

// ---------------------------------------------------------------------------
// Differential test on Racket's own sources
// ---------------------------------------------------------------------------

// Texts that change how the text around them lexes, and some that do not.
const char* const kInserts[] = {
    "\"", "\\", "|", "#", ";", "(", ")", "[", "]", "'", ",", "@", "#<<EOF\n", "#|", "|#", "#lang ", "#;",
    "\n", " ", "\"", "(", ")", "#\\", "#\"", "#rx\"", "EOF\n", "#hash(", "`", ",@", "a", "x1", "λ", ".",
    "\\n", "{", "}", "#:kw", "1/2", "#t", "\r\n", "\"\\", ";(", "#| |#", "\r", "; c\r", "#! \r",
};

struct Model {
    std::u32string text;
    std::vector<EditSpan> spans;  // expected, since the last refresh
    // Per undo entry, the text before it and its forward spans.
    struct Entry {
        std::u32string before;
        std::vector<EditSpan> spans;
    };
    std::vector<Entry> undo, redo;
};

class Editor {
public:
    Editor(std::u32string text, std::uint32_t seed)
        : buffer_(Buffer::from_text(encode_utf8(text))), rng_(seed) {
        model_.text = std::move(text);
    }

    // One random step; returns a description for failure messages.
    std::string step() {
        const int roll = pick(100);
        if (roll < 8 && !model_.undo.empty()) return undo();
        if (roll < 12 && !model_.redo.empty()) return redo();
        if (roll < 16) return grouped();
        Model::Entry entry{model_.text, {}};
        std::string what = edit(entry.spans);
        if (!entry.spans.empty()) {
            model_.undo.push_back(std::move(entry));
            model_.redo.clear();
        }
        return what;
    }

    // Refreshes and compares; empty when everything agrees.
    std::string refresh_and_check() {
        buffer_.edit_log.clear();
        // Now and then a reader holds the list across the refresh: it must not change under it.
        std::shared_ptr<const TokenList> held;
        std::vector<Token> held_copy;
        if (pick(8) == 0) {
            held = buffer_.tokens;
            held_copy = held->to_vector();
        }
        buffer_.refresh_tokens();
        if (held && *held != held_copy) return "a held token list changed";
        if (std::u32string(buffer_.chars.begin(), buffer_.chars.end()) != model_.text) return "chars differ from the model";
        if (utf32(buffer_.text()) != model_.text) return "text differs from the model";
        if (buffer_.edit_log != model_.spans) return "edit log differs from the applied spans";
        model_.spans.clear();
        if (!buffer_.pending_spans.empty() || buffer_.lexed_version != buffer_.version) return "refresh left work pending";
        return token_diff(*buffer_.tokens, lex(model_.text));
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    std::uint64_t pos() {
        return std::uniform_int_distribution<std::uint64_t>(0, model_.text.size())(rng_);
    }

    std::string random_insert() {
        if (pick(6) == 0) return {};
        return kInserts[pick(static_cast<int>(std::size(kInserts)))];
    }

    // Disjoint ranges, ascending, each with its replacement text.
    std::string edit(std::vector<EditSpan>& entry_spans) {
        std::vector<EditSpan> spans;
        const int shape = pick(10);
        std::size_t places = 1;
        if (shape >= 6) places = 2 + pick(15);         // up to 16
        if (shape == 9) places = 17 + pick(24);        // more than 16
        std::vector<std::uint64_t> cuts;
        for (std::size_t i = 0; i < places * 2; ++i) cuts.push_back(pos());
        std::sort(cuts.begin(), cuts.end());
        std::vector<Edit> edits;
        for (std::size_t i = 0; i < places; ++i) {
            std::uint64_t s = cuts[2 * i], e = cuts[2 * i + 1];
            const std::uint64_t limit = pick(20) == 0 ? 200 : 6;  // mostly short deletions
            e = std::min(e, s + pick(static_cast<int>(limit) + 1));
            if (i > 0 && CharPos{s} <= edits.back().start) continue;  // keep starts distinct
            edits.push_back(Edit{random_insert(), CharPos{s}, CharPos{e}});
        }
        // The model applies them in order, tracking the sequential spans.
        std::int64_t offset = 0;
        std::u32string next = model_.text;
        for (const Edit& e : edits) {
            if (e.start == e.end && e.text.empty()) continue;
            const std::u32string ins = utf32(e.text);
            const CharCount removed = e.end - e.start;
            const CharPos s{static_cast<std::uint64_t>(static_cast<std::int64_t>(e.start.value) + offset)};
            // The log leaves out the chars a replacement keeps at either end.
            const std::u32string gone = next.substr(s.value, removed.value);
            std::size_t head = 0, tail = 0;
            while (head < gone.size() && head < ins.size() && gone[head] == ins[head]) ++head;
            while (tail < gone.size() - head && tail < ins.size() - head &&
                   gone[gone.size() - 1 - tail] == ins[ins.size() - 1 - tail])
                ++tail;
            next.replace(s.value, removed.value, ins);
            spans.push_back(EditSpan{s + CharCount{head}, s + CharCount{gone.size() - tail},
                                     CharCount{ins.size() - head - tail}});
            offset += static_cast<std::int64_t>(ins.size()) - static_cast<std::int64_t>(removed.value);
        }
        std::vector<Edit> shuffled = edits;
        std::shuffle(shuffled.begin(), shuffled.end(), rng_);  // apply_edits sorts them itself
        buffer_.apply_edits(std::move(shuffled), std::nullopt, EditKind::NeverMerged);
        model_.text = std::move(next);
        model_.spans.insert(model_.spans.end(), spans.begin(), spans.end());
        entry_spans.insert(entry_spans.end(), spans.begin(), spans.end());
        return "edit at " + std::to_string(edits.size()) + " places";
    }

    std::string grouped() {
        Model::Entry entry{model_.text, {}};
        buffer_.begin_undo_group();
        const int n = 2 + pick(3);
        for (int i = 0; i < n; ++i) edit(entry.spans);
        buffer_.end_undo_group();
        if (!entry.spans.empty()) {
            model_.undo.push_back(std::move(entry));
            model_.redo.clear();
        }
        return "undo group of " + std::to_string(n) + " edits";
    }

    std::string undo() {
        Model::Entry entry = std::move(model_.undo.back());
        model_.undo.pop_back();
        if (!buffer_.undo()) return "undo refused";
        for (auto it = entry.spans.rbegin(); it != entry.spans.rend(); ++it)
            model_.spans.push_back(EditSpan{it->start, it->start + it->new_len, it->old_end - it->start});
        std::swap(entry.before, model_.text);  // entry.before now holds the text after the entry
        model_.redo.push_back(std::move(entry));
        return "undo";
    }

    std::string redo() {
        Model::Entry entry = std::move(model_.redo.back());
        model_.redo.pop_back();
        if (!buffer_.redo()) return "redo refused";
        model_.spans.insert(model_.spans.end(), entry.spans.begin(), entry.spans.end());
        std::swap(entry.before, model_.text);
        model_.undo.push_back(std::move(entry));
        return "redo";
    }

    Buffer buffer_;
    Model model_;
    std::mt19937 rng_;
};

// A spread of the installed collection's sources, small enough for the
// sanitizer build: every file of 1 to 24 KB, then every n-th of them.
std::vector<fs::path> corpus(std::size_t wanted) {
    std::vector<fs::path> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/share/racket/collects", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != ".rkt") continue;
        const auto size = it->file_size();
        if (size >= 1024 && size <= 24 * 1024) all.push_back(it->path());
    }
    std::sort(all.begin(), all.end());
    std::vector<fs::path> out;
    const std::size_t stride = std::max<std::size_t>(1, all.size() / wanted);
    for (std::size_t i = 0; i < all.size() && out.size() < wanted; i += stride) out.push_back(all[i]);
    return out;
}

TEST(RelexTest, RandomEditsOnRacketSourcesMatchAFreshLex) {
    const std::vector<fs::path> files = corpus(36);
    ASSERT_GE(files.size(), 24u) << "Racket's collection sources are missing";
    std::size_t steps = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::ifstream in(files[f], std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Editor ed(utf32(raw), static_cast<std::uint32_t>(1000 + f));
        for (int i = 0; i < 110; ++i) {
            std::string what = ed.step();
            // Sometimes several edits queue up before the next refresh.
            if (ed.pick(4) == 0) what += ", then " + ed.step();
            ++steps;
            const std::string diff = ed.refresh_and_check();
            ASSERT_EQ(diff, "") << files[f] << " step " << i << " (" << what << ")";
        }
    }
    EXPECT_GT(steps, 3000u);
}

}  // namespace
}  // namespace vandrel::editor
