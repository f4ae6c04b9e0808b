// The coloured text of a line: token styles, rainbow brackets, the error
// colour of mismatched brackets, the fade of unused bindings and the slots
// of inline images.
#include <algorithm>

#include "platform/utf8_text.h"
#include "editor_view/view.h"

namespace vandrel::editor_view {

namespace {

// Turns part of a buffer line into a LineJob, a list of text runs that each carry one colour and
// slant. The line is walked token by token: each token gets its style and possible fade, and the
// gaps between tokens get the plain foreground. Both go through append_run, which splits the text
// further wherever an inline image stands. Positions are char indices into the buffer, while the
// runs hold UTF-8, so every run also carries its own char count.
constexpr std::uint8_t kFadedAlpha = 120;


}  // namespace

std::string utf8_of(char32_t c) {
    std::string s;
    utf8::append(s, c);
    return s;
}

namespace {

bool faded(const Editor& e, const editor::Token& t) {
    if (t.kind != editor::TokenKind::Symbol) return false;
    if (t.cls != editor::HighlightClass::Call && t.cls != editor::HighlightClass::Symbol) return false;
    if (!e.check_overlay) return false;
    const auto& unused = e.check_overlay->unused;
    // Only the starts are compared, so an unused range has to begin exactly where the token does.
    return std::any_of(unused.begin(), unused.end(), [&t](const editor::OverlayRange& r) { return r.range.start == t.start; });
}

}  // namespace

SyntaxStyle token_style(const editor::Token& t, const Theme& theme, bool rainbow_brackets) {
    // Tested first, so a mismatched bracket shows the error colour even with rainbow brackets off.
    if (t.mismatch) return {theme.error, false};
    if (t.cls == editor::HighlightClass::Bracket && !rainbow_brackets) return theme.syntax_punctuation_bracket;
    return theme.syntax_color(t.cls, t.depth);
}

void append_run(LineJob& job, const Editor& e, std::uint64_t a, std::uint64_t b, SyntaxStyle style, bool fade) {
    const auto& chars = e.buffer.chars;
    b = std::min<std::uint64_t>(b, chars.size());
    if (a >= b) return;
    const Color color = fade ? color_with_alpha(style.color, kFadedAlpha) : style.color;
    TextRun run{.text = {}, .chars = 0, .color = color, .italic = style.italic, .extra_spacing = 0};
    // Colour and slant stay in the run after a flush, so the text behind an image continues in the
    // same style. Empty runs are dropped.
    auto flush = [&] {
        if (run.chars > 0) job.runs.push_back(run);
        run.text.clear();
        run.chars = 0;
        run.extra_spacing = 0;
    };
    for (std::uint64_t i = a; i < b; ++i) {
        const char32_t c = chars[i];
        if (editor::is_placeholder(c)) {
            // A placeholder char without an entry in the image map falls through and is appended
            // as ordinary text.
            if (auto it = e.buffer.images.find(c); it != e.buffer.images.end()) {
                flush();
                const float slot = editor::image_slot_width(e.row_height, e.char_width, it->second.width, it->second.height);
                run.text.assign(1, ' ');
                run.chars = 1;
                // The space already takes one cell, so only the rest is added: a slot of 50 with
                // cells of 8 gets 50 + 4 - 8 = 46.
                run.extra_spacing = std::max(slot + 4 - e.char_width, 0.0f);
                job.runs.push_back(run);
                run.text.clear();
                run.chars = 0;
                run.extra_spacing = 0;
                continue;
            }
        }
        utf8::append(run.text, c == U'\t' ? U' ' : c);
        ++run.chars;
    }
    flush();
}

LineJob line_layout_job(const Editor& e, std::uint64_t line, const EditorParams& params, editor::TokenView tokens,
                        std::uint64_t from, std::uint64_t to) {
    LineJob job;
    const editor::Buffer& buf = e.buffer;
    const std::uint64_t line_start = buf.line_to_char(LineIndex(line)).value;
    const std::uint64_t line_stop = buf.line_end(LineIndex(line)).value;
    const std::uint64_t length = line_stop - line_start;
    const std::uint64_t s = line_start + std::min(from, length);
    // Both columns are held to the line: with length 10, columns 4 to 99 give 4 to 10, and a start
    // of 20 gives an empty part.
    const std::uint64_t end = line_start + std::clamp(to, std::min(from, length), length);
    const SyntaxStyle plain{params.colors.editor_foreground, false};
    if (end <= s) {
        job.runs.push_back(TextRun{.text = {}, .chars = 0, .color = plain.color});
        return job;
    }
    const bool rainbow = params.settings.rainbow_brackets;
    // The binary search needs tokens sorted by position; it skips those that end at or before the
    // first wanted char.
    auto it = std::partition_point(tokens.begin(), tokens.end(), [s](const editor::Token& t) { return t.end.value <= s; });
    std::uint64_t p = s;
    for (; it != tokens.end() && it->start.value < end; ++it) {
        const std::uint64_t from = std::max(it->start.value, s);
        if (p < from) append_run(job, e, p, from, plain, false);
        const std::uint64_t to = std::min(it->end.value, end);
        // For chars 5 to 20 with tokens 3 to 8 and 10 to 14, the runs are 5 to 8 styled, 8 to 10
        // plain, 10 to 14 styled and 14 to 20 plain. Starting no earlier than p keeps overlapping
        // tokens from emitting a char twice.
        append_run(job, e, std::max(from, p), to, token_style(*it, params.colors, rainbow), faded(e, *it));
        p = std::max(p, to);
    }
    if (p < end) append_run(job, e, p, end, plain, false);
    return job;
}

}  // namespace vandrel::editor_view
