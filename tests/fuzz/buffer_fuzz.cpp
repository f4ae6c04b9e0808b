// The buffer's edits, undo groups, undo and redo against a model: the text as
// a string and the two stacks of texts. After every operation the buffer
// holds the model's text and its selections lie within it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "fuzz_bytes.h"
#include "platform/rope.h"

namespace {

using namespace vandrel;
using namespace vandrel::editor;

struct Model {
    std::u32string text;
    std::vector<std::u32string> undo, redo;
};

[[noreturn]] void fail(const char* what, int step) {
    std::fprintf(stderr, "buffer and model differ (%s) after step %d\n", what, step);
    std::abort();
}

// Valid UTF-8 from the fuzz bytes, as the buffer would decode them.
std::string clean_text(fuzz::FuzzBytes& in) { return encode_utf8(decode_utf8_lossy(in.take(in.byte() % 12))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzBytes in(data, size);
    const std::string initial = clean_text(in);
    Buffer b = Buffer::from_text(initial);
    Model m{decode_utf8_lossy(initial), {}, {}};
    for (int step = 0; step < 128 && !in.empty(); ++step) {
        const std::uint8_t op = in.byte() % 6;
        if (op <= 2) {
            // One or two disjoint replacements in one call, or two calls in one undo group.
            const std::uint64_t n = m.text.size();
            std::vector<std::uint64_t> cuts = {in.u16() % (n + 1), in.u16() % (n + 1), in.u16() % (n + 1),
                                               in.u16() % (n + 1)};
            std::sort(cuts.begin(), cuts.end());
            std::vector<Edit> edits = {Edit{clean_text(in), CharPos{cuts[0]}, CharPos{cuts[1]}}};
            if (op >= 1) edits.push_back(Edit{clean_text(in), CharPos{cuts[2]}, CharPos{cuts[3]}});
            const bool any = std::any_of(edits.begin(), edits.end(),
                                         [](const Edit& e) { return e.start < e.end || !e.text.empty(); });
            std::u32string next = m.text;
            for (auto it = edits.rbegin(); it != edits.rend(); ++it)
                next.replace(it->start.value, (it->end - it->start).value, decode_utf8_lossy(it->text));
            if (op == 2) {
                b.begin_undo_group();
                b.apply_edits({edits[1]}, std::nullopt, EditKind::NeverMerged);
                b.apply_edits({edits[0]}, std::nullopt, EditKind::NeverMerged);
                b.end_undo_group();
            } else {
                b.apply_edits(edits, std::nullopt, EditKind::NeverMerged);
            }
            if (any) {
                m.undo.push_back(m.text);
                m.redo.clear();
                m.text = std::move(next);
            }
        } else if (op == 3) {
            const bool did = b.undo();
            if (did != !m.undo.empty()) fail("undo", step);
            if (did) {
                m.redo.push_back(m.text);
                m.text = m.undo.back();
                m.undo.pop_back();
            }
        } else if (op == 4) {
            const bool did = b.redo();
            if (did != !m.redo.empty()) fail("redo", step);
            if (did) {
                m.undo.push_back(m.text);
                m.text = m.redo.back();
                m.redo.pop_back();
            }
        } else {
            // A selection from outside, as a stale position would be.
            const std::uint64_t a = in.u16(), h = in.u16();
            b.set_selections(SelectionSet::single(CharPos{a}, CharPos{h}));
        }
        if (b.len_chars().value != m.text.size() || b.text() != encode_utf8(m.text)) fail("text", step);
        for (const Selection& s : b.selections)
            if (s.anchor > b.end_pos() || s.head > b.end_pos()) fail("selection past the end", step);
    }
    return 0;
}
