/*
 * Builds layout jobs for read-only code and makes room in them for pictures. The first step
 * decodes and lexes the text, cuts it wherever a token or highlight begins or ends, and appends
 * one formatted piece per gap between cuts. The second takes a finished job, splits its sections
 * at placeholder characters and appends everything again. They share no state; the job carries all
 * that passes between them.
 */
#include "editor_view/snippet.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "editor/lexer.h"
#include "platform/utf8_text.h"

namespace vandrel::editor_view {

gui::LayoutJob highlight_snippet(std::string_view text, const Theme& theme, const gui::FontId& font,
                            std::span<const CharRange> highlights, Color highlight_background) {
    const std::u32string chars = utf8::decode_lossy(text);
    const std::vector<editor::Token> tokens = editor::lex(chars);
    const std::uint64_t n = chars.size();

    gui::LayoutJob job;
    job.wrap = gui::TextWrapping{};  // unlimited width and rows, "…" as the overflow marker
    job.text.reserve(chars.size());

    std::vector<std::uint64_t> cuts;
    cuts.reserve(2 + 2 * tokens.size() + 2 * highlights.size());
    cuts.push_back(0);
    cuts.push_back(n);
    for (const editor::Token& t : tokens) {
        // Clamping to n keeps each later substr inside the text, even for a highlight that runs
        // past its end.
        cuts.push_back(std::min(t.start.value, n));
        cuts.push_back(std::min(t.end.value, n));
    }
    for (const CharRange& r : highlights) {
        cuts.push_back(std::min(r.start, n));
        cuts.push_back(std::min(r.end, n));
    }
    std::sort(cuts.begin(), cuts.end());
    // With 10 chars, a token 2..5 and a highlight 4..20, the cuts are 0, 2, 4, 5, 10. Duplicates
    // must go, or a piece would be empty; an empty text leaves the single cut 0 and so no piece.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const SyntaxStyle plain = theme.syntax_color(editor::HighlightClass::Plain, 0);
    gui::TextFormat format;
    format.font = font;
    auto tok = tokens.begin();
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::uint64_t h = cuts[i], m = cuts[i + 1];
        // Tokens are in position order and the boundaries ascend, so the
        // first token ending after h only moves forward.
        while (tok != tokens.end() && tok->end.value <= h) ++tok;
        SyntaxStyle style = plain;
        if (tok != tokens.end() && tok->start.value <= h && tok->end.value >= m) {
            style = tok->mismatch ? SyntaxStyle{theme.error, false} : theme.syntax_color(tok->cls, tok->depth);
        }
        // Testing h alone is enough: highlight ends are cuts too, so no piece is partly lit.
        const bool lit = std::any_of(highlights.begin(), highlights.end(),
                                     [h](const CharRange& r) { return r.start <= h && h < r.end; });
        format.color = style.color;
        format.italic = style.italic;
        format.background = lit ? highlight_background : Color{};
        job.append(std::u32string_view(chars).substr(h, m - h), format);
    }
    if (job.sections.empty()) {
        format.color = plain.color;
        format.italic = false;
        format.background = Color{};
        job.append(std::u32string_view(), format);
    }
    return job;
}

void append_text_run(gui::LayoutJob& job, const ImageSizes& sizes, float font_size) {
    if (sizes.empty()) return;
    if (std::none_of(job.text.begin(), job.text.end(), [&](char32_t c) { return sizes.contains(c); })) return;

    // Taken out first because the loop reads the old text and sections while append refills the
    // job.
    std::u32string text = std::move(job.text);
    std::vector<gui::LayoutSection> sections = std::move(job.sections);
    job.text.clear();
    job.sections.clear();
    job.text.reserve(text.size());
    job.sections.reserve(sections.size() + 4);

    const float fs = font_size;
    // Raising hi to at least lo keeps std::clamp defined when the font size is negative.
    const float lo = 0.4f * fs, hi = std::max(8.0f * fs, lo);
    const std::u32string_view all(text);
    for (const gui::LayoutSection& s : sections) {
        const std::size_t start = std::min<std::size_t>(s.start, all.size());
        const std::size_t end = std::clamp<std::size_t>(s.end, start, all.size());
        // Start of the chars not yet copied; they are flushed before each placeholder and at the
        // section's end.
        std::size_t run = start;
        for (std::size_t i = start; i < end; ++i) {
            auto it = sizes.find(all[i]);
            if (it == sizes.end()) continue;
            if (i > run) job.append(all.substr(run, i - run), s.format);
            const float w = static_cast<float>(it->second.width);
            // A height of 0 counts as 1 to avoid dividing by zero.
            const float h = static_cast<float>(std::max<std::uint32_t>(it->second.height, 1));
            float on_screen = w * fs / h;
            on_screen = std::isnan(on_screen) ? lo : std::clamp(on_screen, lo, hi);
            gui::TextFormat slot = s.format;
            // The blank's own advance is taken as 0.6 of its font size. A 200x100 picture at size
            // 16 is 32 wide, so the spacing is 32 + 4 - 9.6 = 26.4.
            slot.letter_spacing = std::max(0.0f, on_screen + 4.0f - 0.6f * s.format.font.size);
            slot.line_height = fs + 4.0f;
            slot.valign = gui::VAlign::Center;
            job.append(std::u32string_view(U" "), slot);
            run = i + 1;
        }
        if (end > run) job.append(all.substr(run, end - run), s.format);
    }
}

}  // namespace vandrel::editor_view
