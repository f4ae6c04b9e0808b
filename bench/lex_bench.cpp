// lex_bench [--forms] FILE...
// lex_bench --edit FILE
//
// Lexes each file (decoded from UTF-8 before the clock starts, invalid bytes
// as U+FFFD) and prints `path<TAB>tokens<TAB>mismatched-brackets`. With
// --forms, each file's line is followed by one `start<TAB>end` line (char
// offsets, end exclusive) per top-level datum that starts with an open bracket
// character. The last line is `total<TAB>bytes<TAB>seconds<TAB>MB/s`, timing
// the lexing and bracket matching alone.
//
// With --edit, FILE goes into a Buffer (lexed once), then a one-char insert
// is made at the middle of the text and only the token refresh that follows
// is timed; the char is removed again (untimed) before the next round. Prints
// `edit<TAB>path<TAB>chars<TAB>tokens<TAB>median-ms<TAB>p90-ms<TAB>rounds`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/lexer.h"
#include "platform/utf8_text.h"

using namespace vandrel::editor;

namespace {

bool is_open_char(char32_t c) { return c == U'(' || c == U'[' || c == U'{'; }

void print_forms(const std::u32string& text, const std::vector<Token>& tokens) {
    const std::size_t count = tokens.size();
    std::size_t i = 0;
    while (i < count) {
        std::size_t t = i;
        while (t < count && (tokens[t].kind == TokenKind::LineComment || tokens[t].kind == TokenKind::BlockComment))
            ++t;
        if (t >= count) break;
        const DatumEnd d = datum_end_index(tokens.data(), count, t);
        if (!d.found || d.index <= t) {
            i = t + 1;
            continue;
        }
        if (tokens[t].start.value < text.size() && is_open_char(text[tokens[t].start.value]))
            std::printf("%llu\t%llu\n", static_cast<unsigned long long>(tokens[t].start.value),
                        static_cast<unsigned long long>(tokens[d.index - 1].end.value));
        i = d.index;
    }
}

int edit_bench(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lex_bench: cannot read %s\n", path.c_str());
        return 1;
    }
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Buffer b = Buffer::from_text(raw);
    const CharPos mid{b.len_chars().value / 2};
    constexpr int kRounds = 2001;
    std::vector<double> ms;
    ms.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        b.apply_edits({Edit{"x", mid, mid}}, SelectionSet::single(CharPos{}, CharPos{}), EditKind::NeverMerged);
        const auto t0 = std::chrono::steady_clock::now();
        b.refresh_tokens();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        b.apply_edits({Edit{"", mid, mid + CharCount{1}}}, SelectionSet::single(CharPos{}, CharPos{}), EditKind::NeverMerged);
        b.refresh_tokens();
        b.edit_log.clear();
        if (b.undo_stack.size() > 1000) b.undo_stack.clear();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("edit\t%s\t%llu\t%zu\t%.4f\t%.4f\t%d\n", path.c_str(),
                static_cast<unsigned long long>(b.len_chars().value), b.tokens->size(), ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], kRounds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool forms = false;
    std::vector<std::string> paths;
    std::string edit_path;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--forms") forms = true;
        else if (arg == "--edit" && a + 1 < argc) edit_path = argv[++a];
        else paths.push_back(arg);
    }
    if (!edit_path.empty()) return edit_bench(edit_path);
    if (paths.empty()) {
        std::fprintf(stderr, "usage: lex_bench [--forms] FILE... | lex_bench --edit FILE\n");
        return 2;
    }

    struct Input {
        std::string path;
        std::u32string text;
    };
    std::vector<Input> inputs;
    std::uint64_t bytes = 0;
    int status = 0;
    for (const std::string& p : paths) {
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "lex_bench: cannot read %s\n", p.c_str());
            status = 1;
            continue;
        }
        const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes += raw.size();
        inputs.push_back({p, vandrel::utf8::decode_bytewise(raw)});
    }

    double seconds = 0;
    for (const Input& in : inputs) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<Token> tokens = lex(in.text);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::size_t mismatched = 0;
        for (const Token& t : tokens)
            if ((t.kind == TokenKind::Open || t.kind == TokenKind::Close) && t.mismatch) ++mismatched;
        std::printf("%s\t%zu\t%zu\n", in.path.c_str(), tokens.size(), mismatched);
        if (forms) print_forms(in.text, tokens);
    }
    const double mbps = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
    std::printf("total\t%llu\t%.6f\t%.1f\n", static_cast<unsigned long long>(bytes), seconds, mbps);
    return status;
}
