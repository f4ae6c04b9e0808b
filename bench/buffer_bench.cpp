// Rope and buffer speed on a generated 10 MB, 200,000-line text: bulk load,
// a single-character insert + delete, and char <-> line lookups, at random
// places and near one place. Run by hand: `make bench`, then
// build-bench/bench/buffer_bench (medians over repetitions).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "editor/lexer.h"
#include "platform/rope.h"

namespace {

using vandrel::CharCount;
using vandrel::CharPos;
using vandrel::LineIndex;
using vandrel::Rope;
using vandrel::editor::Buffer;
using vandrel::editor::Edit;
using vandrel::editor::EditKind;

constexpr std::size_t kLines = 200'000;

// Racket-looking lines of 10 to 92 bytes, about 51 bytes a line on average
// with the break, a few with non-ASCII characters.
const std::string& sample_text() {
    static const std::string text = [] {
        const char* words[] = {"(define", "(lambda", "(let", "([x", "1)", "(+", "x", "y)", "\"str\"", "λ",
                               "(cond", "[else", "#t]", "'sym", "(list", "42", "3.14", ";", "comment", "))"};
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> len(10, 92), word(0, std::size(words) - 1);
        std::string out;
        out.reserve(kLines * 52);
        for (std::size_t i = 0; i < kLines; ++i) {
            std::size_t target = len(rng), start = out.size();
            out += "  ";
            while (out.size() - start < target) {
                out += words[word(rng)];
                out += ' ';
            }
            out += '\n';
        }
        return out;
    }();
    return text;
}

// Bytes in use on the heap, large (mapped) blocks included.
std::size_t heap_bytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::vector<std::size_t> random_positions(std::size_t n, std::size_t limit) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::size_t> pos(0, limit);
    std::vector<std::size_t> out(n);
    for (auto& p : out) p = pos(rng);
    return out;
}

void BM_RopeLoad(benchmark::State& state) {
    const std::string& text = sample_text();
    for (auto _ : state) {
        Rope rope = Rope::from_utf8(text);
        benchmark::DoNotOptimize(rope.len_lines());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    const std::size_t before = heap_bytes();
    Rope rope = Rope::from_utf8(text);
    state.counters["heap_MB"] = static_cast<double>(heap_bytes() - before) / 1e6;
    state.counters["lines"] = static_cast<double>(rope.len_lines());
}

// The whole buffer's heap (rope, character copy, tokens: room reserved but
// never written counts here, not in the RSS) and the shares of the tokens and
// of the character copy.
void BM_BufferFromText(benchmark::State& state) {
    for (auto _ : state) {
        Buffer b = Buffer::from_text(sample_text());
        benchmark::DoNotOptimize(b.len_chars().value);
    }
    const std::size_t before = heap_bytes();
    Buffer b = Buffer::from_text(sample_text());
    state.counters["heap_MB"] = static_cast<double>(heap_bytes() - before) / 1e6;
    state.counters["tokens_MB"] = b.tokens ? static_cast<double>(b.tokens->storage_bytes()) / 1e6 : 0;
    state.counters["chars_MB"] = static_cast<double>(b.chars.storage_bytes()) / 1e6;
    state.counters["tokens"] = b.tokens ? static_cast<double>(b.tokens->size()) : 0;
}

void BM_RopeInsertDelete(benchmark::State& state) {
    Rope rope = Rope::from_utf8(sample_text());
    auto positions = random_positions(1 << 16, rope.len_chars().value);
    std::size_t i = 0;
    for (auto _ : state) {
        const CharPos p{positions[i++ & 0xFFFF]};
        rope.insert(p, U"x");
        rope.remove(p, p + CharCount{1});
    }
}

void BM_BufferInsertDelete(benchmark::State& state) {
    Buffer b = Buffer::from_text(sample_text());
    auto positions = random_positions(1 << 16, b.len_chars().value);
    std::size_t i = 0;
    for (auto _ : state) {
        std::uint64_t p = positions[i++ & 0xFFFF];
        const CharPos at{p};
        b.apply_edits({Edit{"x", at, at}}, std::nullopt, EditKind::Typing);
        b.apply_edits({Edit{"", at, at + CharCount{1}}}, std::nullopt, EditKind::Deleting);
        b.pending_spans.clear();  // nothing drains them here
    }
}

void BM_CharToLine(benchmark::State& state) {
    Rope rope = Rope::from_utf8(sample_text());
    auto positions = random_positions(1 << 16, rope.len_chars().value);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(rope.char_to_line(CharPos(CharPos{positions[i++ & 0xFFFF]})).value);
}

void BM_LineToChar(benchmark::State& state) {
    Rope rope = Rope::from_utf8(sample_text());
    auto lines = random_positions(1 << 16, rope.len_lines());
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(rope.line_to_char(LineIndex(LineIndex{lines[i++ & 0xFFFF]})).value);
}

// The same lookups and edits near one place (a 64 KB window, as an editor
// frame asks about the lines on screen and typing stays at the cursor): the
// cost of the code once the nodes are in the cache. The random ones above
// miss the cache on nearly every node of a 10 MB text.
std::vector<std::size_t> near_positions(std::size_t n, std::size_t limit) {
    std::vector<std::size_t> out = random_positions(n, std::min<std::size_t>(limit, 65536));
    for (auto& p : out) p += limit / 2 - std::min<std::size_t>(limit, 65536) / 2;
    return out;
}

void BM_RopeInsertDeleteNear(benchmark::State& state) {
    Rope rope = Rope::from_utf8(sample_text());
    auto positions = near_positions(1 << 16, rope.len_chars().value);
    std::size_t i = 0;
    for (auto _ : state) {
        const CharPos p{positions[i++ & 0xFFFF]};
        rope.insert(p, U"x");
        rope.remove(p, p + CharCount{1});
    }
}

void BM_CharToLineNear(benchmark::State& state) {
    Rope rope = Rope::from_utf8(sample_text());
    auto positions = near_positions(1 << 16, rope.len_chars().value);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(rope.char_to_line(CharPos(CharPos{positions[i++ & 0xFFFF]})).value);
}

void BM_LineToCharNear(benchmark::State& state) {
    Rope rope = Rope::from_utf8(sample_text());
    auto lines = near_positions(1 << 16, rope.len_lines());
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(rope.line_to_char(LineIndex(LineIndex{lines[i++ & 0xFFFF] % 1300 + 100000})).value);
}

// The machine's memory latency: one step of a pointer chase through 64 MB
// in random order, one cache line a step. A random lookup in a 10 MB rope
// misses the cache on its leaf (and often on the node above), so this is
// the floor under BM_CharToLine and BM_LineToChar.
void BM_MemoryLatency(benchmark::State& state) {
    constexpr std::size_t kLines = (64u << 20) / 64;
    struct alignas(64) Line {
        std::size_t next;
    };
    std::vector<Line> lines(kLines);
    std::vector<std::size_t> order(kLines);
    for (std::size_t i = 0; i < kLines; ++i) order[i] = i;
    std::shuffle(order.begin() + 1, order.end(), std::mt19937_64(3));
    for (std::size_t i = 0; i < kLines; ++i) lines[order[i]].next = order[(i + 1) % kLines];
    std::size_t at = 0;
    for (auto _ : state) {
        at = lines[at].next;
        benchmark::DoNotOptimize(at);
    }
}

BENCHMARK(BM_MemoryLatency)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_RopeLoad)->Unit(benchmark::kMillisecond)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(BM_BufferFromText)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_RopeInsertDelete)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(BM_BufferInsertDelete)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(BM_CharToLine)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(BM_LineToChar)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(BM_RopeInsertDeleteNear)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(BM_CharToLineNear)->Repetitions(9)->DisplayAggregatesOnly(true);
BENCHMARK(BM_LineToCharNear)->Repetitions(9)->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
