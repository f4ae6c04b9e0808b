// Racket's own sources as a corpus: the top-level bracketed forms found with
// the lexer and `datum_end_index` must span exactly what Racket's `read-syntax`
// reads for them (tests/editor/forms.rkt prints those spans, one racket
// process for all files). A few small texts check where comments end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "editor/lexer.h"
#include "platform/subprocess.h"
#include "support/utf32.h"

namespace vandrel::editor {
namespace {

namespace fs = std::filesystem;

const char* const kCollects = "/usr/share/racket/collects";

// Files whose spans may legitimately differ from Racket's, with the reason.
// None of the installed collection needs one today; an entry that stops
// differing is reported so the list stays short and true.
const std::map<std::string, std::string> kAllowList = {};

using Span = std::pair<std::uint64_t, std::uint64_t>;

struct Reference {
    bool error = false;
    std::string message;
    std::vector<Span> spans;
};

// Runs racket with an argument vector and returns its standard output; its
// errors show in the test's log.
std::string run_racket(const std::vector<std::string>& args, int& exit_code) {
    CaptureOptions options;
    options.spawn.stdin_fd = kInheritStream;
    options.spawn.stderr_fd = kInheritStream;
    auto run = run_capture(args, options);
    exit_code = run ? run->exit_code : -1;
    return run ? std::move(run->out) : std::string();
}

std::map<std::string, Reference> parse_reference(const std::string& output) {
    std::map<std::string, Reference> refs;
    Reference* cur = nullptr;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        const std::string tag = line.substr(0, tab);
        const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (tag == "file") {
            cur = &refs[rest];
        } else if (cur && tag == "error") {
            cur->error = true;
            cur->message = rest;
        } else if (cur && tag == "form") {
            std::istringstream nums(rest);
            Span s;
            nums >> s.first >> s.second;
            cur->spans.push_back(s);
        }
    }
    return refs;
}

// Top-level datums that start with an open bracket character, as char spans.
std::vector<Span> lexer_spans(const std::u32string& text) {
    const std::vector<Token> tokens = lex(text);
    const std::size_t count = tokens.size();
    std::vector<Span> spans;
    std::size_t i = 0;
    while (i < count) {
        std::size_t t = i;
        while (t < count && (tokens[t].kind == TokenKind::LineComment || tokens[t].kind == TokenKind::BlockComment))
            ++t;
        if (t >= count) break;
        const DatumEnd d = datum_end_index(tokens.data(), count, t);
        if (!d.found) {
            i = t + 1;
            continue;
        }
        const char32_t first = text[tokens[t].start.value];
        if (first == U'(' || first == U'[' || first == U'{') spans.emplace_back(tokens[t].start.value, tokens[d.index - 1].end.value);
        i = d.index;
    }
    return spans;
}

TEST(LexerCorpus, TopLevelFormsMatchRacketsReader) {
    ASSERT_TRUE(fs::is_directory(kCollects)) << kCollects;
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(kCollects))
        if (e.is_regular_file() && e.path().extension() == ".rkt") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 500u);

    std::vector<std::string> args = {"racket", std::string(VANDREL_SOURCE_DIR) + "/tests/editor/forms.rkt"};
    args.insert(args.end(), files.begin(), files.end());
    int exit_code = -1;
    const std::map<std::string, Reference> refs = parse_reference(run_racket(args, exit_code));
    ASSERT_EQ(exit_code, 0) << "racket failed";
    ASSERT_EQ(refs.size(), files.size());

    std::size_t compared = 0, forms = 0;
    for (const std::string& path : files) {
        const std::string rel = fs::relative(path, kCollects).string();
        const auto allowed = kAllowList.find(rel);
        const Reference& ref = refs.at(path);

        std::ifstream in(path, std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<Span> ours = lexer_spans(test::utf32(raw));
        const bool same = !ref.error && ours == ref.spans;

        if (allowed != kAllowList.end()) {
            EXPECT_FALSE(same) << rel << " is allow-listed (" << allowed->second << ") but now matches";
            continue;
        }
        EXPECT_FALSE(ref.error) << rel << ": racket could not read it: " << ref.message;
        if (ref.error) continue;
        ++compared;
        forms += ref.spans.size();
        if (ours != ref.spans) {
            std::size_t k = 0;
            while (k < ours.size() && k < ref.spans.size() && ours[k] == ref.spans[k]) ++k;
            ADD_FAILURE() << rel << ": " << ours.size() << " forms from the lexer, " << ref.spans.size()
                          << " from racket; first difference at form " << k << ": lexer "
                          << (k < ours.size() ? std::to_string(ours[k].first) + ".." + std::to_string(ours[k].second)
                                              : "none")
                          << ", racket "
                          << (k < ref.spans.size()
                                  ? std::to_string(ref.spans[k].first) + ".." + std::to_string(ref.spans[k].second)
                                  : "none");
        }
    }
    EXPECT_GE(compared, 500u);
    EXPECT_GE(forms, 5000u);
}

// Where comments end, against Racket's reader: for each text, the atoms and
// brackets outside comments, as the lexer sees them and as `read` reads
// them. A lone CR, a form feed, NEL and LS are editor line breaks that end
// no comment for Racket; only a line feed does.
TEST(LexerCorpus, CommentsEndWhereRacketsReaderEndsThem) {
    const std::u32string texts[] = {
        U"; a\r5\n6",
        U"; a\r\n5",
        U"; a\n5",
        U";\r\r\n7 8",
        U"x ; y\r z\n w",
        U"(a ; b\r c)\nd)",
        U"#| a\r |# b ; c\r d\n e",
        U"#! a\r5\n6",
        U"#!/usr/bin/env racket\r5\n6",
        U"; a\u2028b\nc",
        U"; a\u0085b\nc",
        U"; a\fb\nc",
    };
    // Racket gets each text as its code points, so no locale stands between.
    const char* const program = R"rkt(
(define (flat v)
  (cond [(pair? v) (append '("(") (apply append (map flat v)) '(")"))]
        [(null? v) '("(" ")")]
        [else (list (format "~s" v))]))
(for ([arg (current-command-line-arguments)])
  (define in (open-input-string
              (list->string (map (lambda (s) (integer->char (string->number s))) (regexp-split #rx"," arg)))))
  (define parts (let loop () (define v (read in)) (if (eof-object? v) '() (append (flat v) (loop)))))
  (displayln (string-join parts " ")))
)rkt";
    std::vector<std::string> args = {"racket", "-l", "racket/base", "-l", "racket/string", "-e", program, "--"};
    for (const std::u32string& t : texts) {
        std::string codes;
        for (char32_t c : t) codes += (codes.empty() ? "" : ",") + std::to_string(static_cast<std::uint32_t>(c));
        args.push_back(codes);
    }
    int exit_code = -1;
    std::istringstream racket(run_racket(args, exit_code));
    ASSERT_EQ(exit_code, 0) << "racket failed";
    for (const std::u32string& t : texts) {
        std::string ours;
        for (const Token& tok : lex(t)) {
            if (is_comment(tok.kind) || tok.kind == TokenKind::LangMarker) continue;
            const std::string text = tok.kind == TokenKind::Open    ? "("
                                     : tok.kind == TokenKind::Close ? ")"
                                                                    : encode_utf8(t.substr(tok.start.value, tok.end.value - tok.start.value));
            ours += (ours.empty() ? "" : " ") + text;
        }
        std::string theirs;
        ASSERT_TRUE(std::getline(racket, theirs));
        EXPECT_EQ(ours, theirs) << "text: " << ::testing::PrintToString(encode_utf8(t));
    }
}

// The batched lexing into a token list gives what the plain lexer gives
// (tokens, pairs across batches, classes) on the largest files of the collection.
TEST(LexerCorpus, LexingIntoAListMatchesThePlainLexer) {
    std::vector<std::pair<std::uintmax_t, fs::path>> files;
    for (const auto& entry : fs::recursive_directory_iterator(kCollects))
        if (entry.is_regular_file() && entry.path().extension() == ".rkt") files.emplace_back(entry.file_size(), entry.path());
    std::sort(files.rbegin(), files.rend());
    files.resize(std::min<std::size_t>(files.size(), 4));
    ASSERT_FALSE(files.empty());
    for (const auto& [size, path] : files) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        const std::u32string text = test::utf32(std::string(std::istreambuf_iterator<char>(in), {}));
        const std::vector<Token> plain = lex(CharView(text));
        EXPECT_GT(plain.size(), 8192u);
        EXPECT_TRUE(lex_to_list(CharView(text)) == plain);
    }
}

}  // namespace
}  // namespace vandrel::editor
