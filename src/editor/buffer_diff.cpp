// The edits that turn one text into another, line by line.
#include "editor/buffer.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/rope.h"

namespace vandrel::editor {

namespace {

// Each line with its line feed; a last line without one when the text does
// not end in one.
std::vector<std::u32string_view> split_lines(std::u32string_view text) {
    std::vector<std::u32string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == U'\n') {
            out.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// Past this many line pairs the changed middle goes as one edit.
constexpr std::size_t kMaxMatchedCells = 4'000'000;

}  // namespace

namespace {

// Calls `replace(i0, i1, j0, j1)`, in order, for each run of old lines
// [i0, i1) that became new lines [j0, j1); the lines between the runs are
// alike in both.
template <class Replace>
void changed_runs(const std::vector<std::u32string_view>& a, const std::vector<std::u32string_view>& b,
                  Replace&& replace) {
    std::size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
    std::size_t q = 0;
    while (q < a.size() - p && q < b.size() - p && a[a.size() - 1 - q] == b[b.size() - 1 - q]) ++q;
    const std::size_t n = a.size() - q - p, m = b.size() - q - p;
    if (n == 0 && m == 0) return;
    if (n == 0 || m == 0 || (n + 1) * (m + 1) > kMaxMatchedCells) {
        replace(p, p + n, p, p + m);
        return;
    }
    // The longest common run of lines in the middle, by the classic table.
    std::vector<std::uint32_t> len((n + 1) * (m + 1), 0);
    const auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return len[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            cell(i, j) = a[p + i] == b[p + j] ? cell(i + 1, j + 1) + 1 : std::max(cell(i + 1, j), cell(i, j + 1));
    std::size_t i = 0, j = 0, gi = 0, gj = 0;
    while (i < n && j < m) {
        if (a[p + i] == b[p + j]) {
            if (gi < i || gj < j) replace(p + gi, p + i, p + gj, p + j);
            gi = ++i;
            gj = ++j;
        } else if (cell(i + 1, j) >= cell(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    if (gi < n || gj < m) replace(p + gi, p + n, p + gj, p + m);
}

}  // namespace

std::vector<Edit> line_changes(std::string_view from, std::string_view to) {
    const std::u32string old_text = decode_utf8_lossy(from), new_text = decode_utf8_lossy(to);
    const std::vector<std::u32string_view> a = split_lines(old_text), b = split_lines(new_text);
    // Where each old line starts, in chars.
    std::vector<std::uint64_t> at(a.size() + 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i) at[i + 1] = at[i] + a[i].size();

    std::vector<Edit> edits;
    // Old lines [i0, i1) became new lines [j0, j1). Line for line, a line
    // keeps its line feed: what else stood on it (a breakpoint) stays.
    changed_runs(a, b, [&](std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1) {
        if (i1 - i0 == j1 - j0) {
            for (std::size_t k = 0; k < i1 - i0; ++k) {
                std::u32string_view x = a[i0 + k], y = b[j0 + k];
                std::size_t pre = 0;
                while (pre < x.size() && pre < y.size() && x[pre] == y[pre]) ++pre;
                std::size_t post = 0;
                while (post < x.size() - pre && post < y.size() - pre && x[x.size() - 1 - post] == y[y.size() - 1 - post])
                    ++post;
                edits.push_back(Edit{encode_utf8(y.substr(pre, y.size() - pre - post)), CharPos{at[i0 + k] + pre},
                                     CharPos{at[i0 + k] + x.size() - post}});
            }
            return;
        }
        std::u32string text;
        for (std::size_t j = j0; j < j1; ++j) text += b[j];
        edits.push_back(Edit{encode_utf8(text), CharPos{at[i0]}, CharPos{at[i1]}});
    });
    return edits;
}

std::vector<std::optional<std::uint64_t>> line_map(std::string_view from, std::string_view to) {
    const std::u32string old_text = decode_utf8_lossy(from), new_text = decode_utf8_lossy(to);
    const std::vector<std::u32string_view> a = split_lines(old_text), b = split_lines(new_text);
    // A text ending in a line feed has an empty last line after it.
    std::vector<std::optional<std::uint64_t>> out(a.size() + 1);
    std::size_t i = 0, j = 0;  // the first lines after the last run
    const auto alike_until = [&](std::size_t i_end) {
        for (; i < i_end; ++i, ++j) out[i] = j;
    };
    changed_runs(a, b, [&](std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1) {
        alike_until(i0);
        // Replaced line for line: each line stays a line of its own.
        if (i1 - i0 == j1 - j0)
            for (std::size_t k = 0; k < i1 - i0; ++k) out[i0 + k] = j0 + k;
        i = i1;
        j = j1;
    });
    alike_until(a.size());
    out[a.size()] = b.size();
    return out;
}

}  // namespace vandrel::editor
