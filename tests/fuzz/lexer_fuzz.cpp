// The lexer's incremental refresh against a full lex: a text, then edits,
// each followed by a refresh whose tokens (kinds, spans, pairs, depths,
// classes) must equal those of lexing the whole new text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/buffer.h"
#include "editor/lexer.h"
#include "fuzz_bytes.h"
#include "platform/rope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vandrel;
    using namespace vandrel::editor;
    fuzz::FuzzBytes in(data, size);
    editor::Buffer b = editor::Buffer::from_text(in.take(in.u16() % 4096));
    b.refresh_tokens();
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const std::uint64_t n = b.len_chars().value;
        const std::uint64_t start = in.u16() % (n + 1);
        const std::uint64_t end = start + in.u16() % (n - start + 1);
        const std::string text(in.take(in.byte() % 16));
        b.apply_edits({Edit{text, CharPos{start}, CharPos{end}}}, std::nullopt, EditKind::NeverMerged);
        // Sometimes several edits pile up before one refresh.
        if (in.byte() % 4 == 0) continue;
        b.refresh_tokens();
        const std::vector<Token> full = lex(decode_utf8_lossy(b.text()));
        if (*b.tokens != full) {
            std::fprintf(stderr, "incremental tokens differ from a full lex after step %d\n", step);
            std::abort();
        }
    }
    return 0;
}
