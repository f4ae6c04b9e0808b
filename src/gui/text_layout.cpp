/*
 * Breaks styled text into rows of positioned glyphs, answers questions about positions in them,
 * and paints them into an ImGui draw list. A job holds the text and its formatted sections; the
 * layout resolves one style per section, then appends one glyph per character in a single pass, so
 * a glyph's index is its character's index. Rows are ranges over those glyphs, and the queries,
 * the painter and the appending of text all rely on this. Positions are relative to the galley's
 * top left corner, and painting adds a whole-pixel origin. Text can be laid out without a font or
 * an ImGui context, with boxes standing for the characters.
 */
#include "gui/text_layout.h"

#include <algorithm>
#include <cmath>

#include "editor/unicode_case.h"
#include "platform/utf8_text.h"

namespace vandrel::gui {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr float kWrapSlack = 1e-3f;  // float sums must not wrap a row that fits exactly

// A finite value within lo..hi; NaN and infinities give `otherwise`.
float finite_or(float v, float otherwise, float lo, float hi) {
    // The test comes first because std::clamp returns NaN unchanged: its comparisons with NaN are
    // false.
    if (!std::isfinite(v)) return otherwise;
    return std::clamp(v, lo, hi);
}

// Blanks a row may be wrapped after. (A no-break space is none.)
bool is_wrap_blank(char32_t c) {
    // U+2007, the figure space, sits inside the range of Unicode spaces but does not allow a
    // break.
    return c == U' ' || c == U'\t' || (c >= 0x2000 && c <= 0x200A && c != 0x2007) || c == 0x3000;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Null is a valid answer that resolve and measure can work with. The context is tested first
// because ImGui::GetIO needs one.
const ImFont* fallback_font() {
    if (!ImGui::GetCurrentContext()) return nullptr;
    ImGuiIO& io = ImGui::GetIO();
    if (io.FontDefault) return io.FontDefault;
    if (io.Fonts && io.Fonts->IsBuilt() && !io.Fonts->Fonts.empty()) return io.Fonts->Fonts[0];
    return nullptr;
}

const ImFont* find_font(std::string_view family, float size) {
    if (FontSystem* fonts = current_fonts())
        if (ImFont* f = fonts->font(family, size)) return f;
    return fallback_font();
}

// ImFont::FindGlyphNoFallback, inlined: this runs once per character.
inline const ImFontGlyph* atlas_glyph(const ImFont* font, char32_t c) {
    // The lookup table covers code points below its size, and an entry of -1 marks one without a
    // glyph. Null lets the caller show a box in place of the font's own fallback glyph.
    if (!font || c >= static_cast<char32_t>(font->IndexLookup.Size)) return nullptr;
    const ImWchar i = font->IndexLookup.Data[c];
    if (i == static_cast<ImWchar>(-1)) return nullptr;
    return &font->Glyphs.Data[i];
}

// Every number taken from the format is forced into a finite range here, so the sums in the layout
// start from finite values.
GlyphStyle resolve(const TextFormat& f, const ImFont* font) {
    GlyphStyle s;
    s.font = font;
    s.size = finite_or(f.font.size, 14.0f, 0.5f, 1024.0f);
    s.box_height = f.line_height ? finite_or(*f.line_height, s.size, 0.0f, 4096.0f) : s.size;
    s.color = f.color;
    s.background = f.background;
    s.underline = f.underline;
    s.strikethrough = f.strikethrough;
    s.italic = f.italic;
    s.valign = f.valign;
    s.letter_spacing = finite_or(f.letter_spacing, 0.0f, -1e6f, 1e6f);
    if (font && font->FontSize > 0) {
        // Glyph metrics are stored for the baked size: a font baked at 14 and drawn at 21 gets a
        // scale of 1.5, and an ascent of 11 becomes 16.5.
        s.scale = s.size / font->FontSize;
        s.ascent = font->Ascent * s.scale;
        const ImFontGlyph* space = font->FindGlyphNoFallback(U' ');
        s.space_advance = space ? space->AdvanceX * s.scale : replacement_box_advance(s.size);
    } else {
        // Without a usable font the metrics are estimated from the size, so rows still get
        // sensible heights and widths.
        s.scale = 1;
        s.ascent = 0.8f * s.size;
        s.space_advance = replacement_box_advance(s.size);
    }
    return s;
}

// The advance and kind of one character in one style, letter spacing not included.
void measure(char32_t c, const GlyphStyle& st, const LayoutJob& job, float& advance, GlyphKind& kind) {
    // When newlines do not break, one is kept as an invisible glyph as wide as a space, so the
    // words around it stay apart and the indexes still match the text.
    if (c == U'\n') {
        kind = job.break_on_newline ? GlyphKind::LineBreak : GlyphKind::Invisible;
        advance = job.break_on_newline ? 0.0f : st.space_advance;
        return;
    }
    if (c == U'\t') {
        kind = GlyphKind::Invisible;
        // A tab is a fixed width, not a jump to the next stop: with a tab size of 4 and a space of
        // 5 pixels it takes 20.
        advance = st.space_advance * static_cast<float>(std::min<std::uint32_t>(job.tab_size, 64));
        return;
    }
    if (c == U'\r') {
        // Takes no width but keeps its glyph, so "\r\n" still counts as two characters.
        kind = GlyphKind::Invisible;
        advance = 0;
        return;
    }
    // U+FFFD and the remaining control characters skip the font lookup and become boxes, as does a
    // character the font lacks.
    if (c != kReplacement && !is_control(c))
        if (const ImFontGlyph* g = atlas_glyph(st.font, c)) {
            kind = GlyphKind::Normal;
            advance = g->AdvanceX * st.scale;
            return;
        }
    kind = GlyphKind::Box;
    advance = replacement_box_advance(st.size);
}

// Whether glyph `i` (not yet appended) is a combining mark that sits on the
// char before it in its row: a drawn one, or another mark on one.
bool is_mark_on(const Glyph& gl, std::uint32_t i, std::uint32_t row_begin, const std::vector<Glyph>& glyphs) {
    // A mark at the start of a row has no base there and keeps its own advance. The size test
    // guards the access to glyph i - 1.
    if (gl.kind != GlyphKind::Normal || i <= row_begin || i > glyphs.size() || !editor::is_combining_mark(gl.ch))
        return false;
    // An earlier mark is itself of kind Normal, so several marks can stack on one base; after a
    // tab a mark stands alone.
    const GlyphKind before = glyphs[i - 1].kind;
    return before == GlyphKind::Normal || before == GlyphKind::Box;
}

float row_end_x(const std::vector<Glyph>& glyphs, const Row& r) {
    if (r.end <= r.begin) return 0;
    const Glyph& g = glyphs[r.end - 1];
    return g.x + g.advance;
}

}  // namespace

// ---------------------------------------------------------------------------
// Jobs
// ---------------------------------------------------------------------------

void LayoutJob::append(std::u32string_view chars, const TextFormat& format) {
    // Sections are half-open ranges that follow one another without gaps; layout walks them in
    // this order. Appending an empty text adds an empty section, which layout skips over.
    const auto start = static_cast<std::uint32_t>(text.size());
    text.append(chars);
    sections.push_back(LayoutSection{start, static_cast<std::uint32_t>(text.size()), format});
}

void LayoutJob::append(std::string_view utf8, const TextFormat& format) {
    const auto start = static_cast<std::uint32_t>(text.size());
    // One U+FFFD per invalid sequence, as the buffer counts: a layout and
    // the buffer it shows agree on where each character is.
    text += utf8::decode_lossy(utf8);
    sections.push_back(LayoutSection{start, static_cast<std::uint32_t>(text.size()), format});
}

// The wrapping, newline and tab settings stay as they are for the next text.
void LayoutJob::clear() {
    text.clear();
    sections.clear();
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

void layout(const LayoutJob& job, Galley& g) {
    // The galley may hold an earlier layout. Clearing keeps the vectors' capacity, so laying out
    // into the same one again saves allocations.
    g.glyphs.clear();
    g.rows.clear();
    g.styles.clear();
    g.overflow.reset();
    g.elided = false;
    g.width = g.height = 0;

    // Character indexes are 32-bit; a longer text is cut (nobody lays out 4 G chars).
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(job.text.size(), 0xFFFFFFF0u));
    g.char_count = CharCount{n};

    // Styles, with the font looked up once per run of equal fonts.
    static const TextFormat kDefaultFormat;
    const std::size_t nsec = job.sections.size();
    // A job without sections still gets one default style, so that index 0 is valid in everything
    // below.
    g.styles.reserve(std::max<std::size_t>(nsec, 1));
    const FontId* last_font = nullptr;
    const ImFont* last = nullptr;
    for (std::size_t k = 0; k < std::max<std::size_t>(nsec, 1); ++k) {
        const TextFormat& f = nsec ? job.sections[k].format : kDefaultFormat;
        if (!last_font || !(*last_font == f.font)) {
            // The size is cleaned exactly as in resolve, so the font asked for fits the size the
            // style will have.
            last = find_font(f.font.family, finite_or(f.font.size, 14.0f, 0.5f, 1024.0f));
            last_font = &f.font;
        }
        g.styles.push_back(resolve(f, last));
    }

    // NaN means no wrapping. A negative width counts as 0, where each row still takes at least one
    // glyph.
    const float max_width = std::isnan(job.wrap.max_width) ? std::numeric_limits<float>::infinity()
                                                            : std::max(job.wrap.max_width, 0.0f);
    const std::uint32_t max_rows = std::max<std::uint32_t>(job.wrap.max_rows, 1);
    g.glyphs.reserve(n);

    std::uint32_t row_begin = 0;
    std::uint32_t break_at = 0;  // first glyph after the last blank of the row; 0: none
    float x = 0;
    bool cut = false;

    // Closes the row at `end`; false when it was the last row allowed and
    // text remains.
    auto finish_row = [&](std::uint32_t end, bool newline) {
        // The glyphs up to `end` must already be appended, since the width is read from the last
        // of them. Top and height are filled in once all rows are known.
        Row r;
        r.begin = row_begin;
        r.end = end;
        r.ends_with_newline = newline;
        r.width = row_end_x(g.glyphs, r);
        g.rows.push_back(r);
        row_begin = end;
        break_at = 0;
        // With one row allowed, "a\nb" stops here after the newline: end is 2 and n is 3.
        return !(g.rows.size() >= max_rows && end < n);
    };

    std::size_t k = 0;
    // k moves forward only, so sections must be in ascending order. Characters past the last
    // section's end keep its style.
    std::uint32_t section_end = nsec ? job.sections[0].end : n;
    for (std::uint32_t i = 0; i < n; ++i) {
        while (i >= section_end && k + 1 < nsec) section_end = job.sections[++k].end;
        const GlyphStyle& st = g.styles[k];
        const char32_t c = job.text[i];
        Glyph gl;
        gl.ch = c;
        gl.section = static_cast<std::uint32_t>(k);
        measure(c, st, job, gl.advance, gl.kind);
        // The newline belongs to the row it ends, with no width. Its row number is taken before
        // finish_row adds that row.
        if (gl.kind == GlyphKind::LineBreak) {
            gl.x = x;
            gl.row = static_cast<std::uint32_t>(g.rows.size());
            g.glyphs.push_back(gl);
            x = 0;
            if (!finish_row(i + 1, true)) {
                cut = true;
                break;
            }
            continue;
        }
        if (is_mark_on(gl, i, row_begin, g.glyphs)) {
            // A combining mark takes no room: the painter puts it over its base.
            gl.advance = 0;
        } else {
            gl.advance += st.letter_spacing;
            // Strong negative letter spacing must not move the pen backwards: the binary searches
            // in the queries and the painter need x never to decrease within a row.
            gl.advance = std::max(gl.advance, 0.0f);
        }

        // The test against row_begin below lets a glyph wider than the limit stay at the start of
        // its row, so a narrow width cannot produce empty rows.
        const bool blank = is_wrap_blank(c);
        // A blank may hang past the edge; anything else wraps.
        if (!blank && i > row_begin && x + gl.advance > max_width + kWrapSlack) {
            // With advances of 10 and a limit of 40, "ab cd" overflows at d (40 + 10). break_at is
            // 3, so the row closes as [0, 3) and c, already placed at 30, moves to the next row.
            // Without a blank in the row the break falls right before glyph i.
            const std::uint32_t at = (!job.wrap.break_anywhere && break_at > row_begin) ? break_at : i;
            if (!finish_row(at, false)) {
                cut = true;
                break;
            }
            // In that example the shift is 30: c lands at 0 and the pen goes from 40 to 10, where
            // d follows. When nothing moves the shift is x itself, which puts the pen at 0.
            const float shift = at < i ? g.glyphs[at].x : x;
            const auto row = static_cast<std::uint32_t>(g.rows.size());
            for (std::uint32_t j = at; j < i; ++j) {
                g.glyphs[j].x -= shift;
                g.glyphs[j].row = row;
            }
            x -= shift;
        }
        gl.x = x;
        gl.row = static_cast<std::uint32_t>(g.rows.size());
        g.glyphs.push_back(gl);
        x += gl.advance;
        if (blank) break_at = i + 1;
    }

    if (cut) {
        Row& r = g.rows.back();
        // Glyphs that had been placed after the break point go too, so the glyphs end where the
        // last row ends, while char_count still counts the whole text.
        g.glyphs.resize(r.end);
        g.elided = true;
        const char32_t oc = job.wrap.overflow_character;
        if (oc != 0) {
            // The overflow character borrows the style of the last glyph kept at this point, even
            // if that glyph is removed below.
            std::uint32_t sec = r.end > 0 ? g.glyphs[r.end - 1].section : 0;
            Glyph o;
            o.ch = oc;
            o.section = sec;
            measure(oc, g.styles[sec], job, o.advance, o.kind);
            // An overflow character without a visible form, such as a tab, is shown as a box, so
            // the cut stays visible.
            if (o.kind != GlyphKind::Normal && o.kind != GlyphKind::Box) o.kind = GlyphKind::Box;
            // With a limit of 40, "abcde" at 10 each is cut after d; d is then dropped so that an
            // overflow character of width 10 fits at 30, and the row ends at 40. The loop stops at
            // the row's start, where the character is placed even if it is too wide.
            while (r.end > r.begin && row_end_x(g.glyphs, r) + o.advance > max_width + kWrapSlack) {
                g.glyphs.pop_back();
                --r.end;
                r.ends_with_newline = false;
            }
            r.width = row_end_x(g.glyphs, r);
            o.x = r.width;
            o.row = static_cast<std::uint32_t>(g.rows.size() - 1);
            r.width += o.advance;
            g.overflow = o;
        }
    } else {
        // The rest of the text is the last row. An empty text gets one empty row, and "a\n" gets
        // [0, 2) and [2, 2), so the cursor has a place after the newline.
        finish_row(n, false);
    }

    // Row heights: the tallest glyph box; an empty row takes the style of
    // the character before it (or the first section).
    float top = 0;
    for (Row& r : g.rows) {
        float h = 0;
        for (std::uint32_t j = r.begin; j < r.end; ++j) h = std::max(h, g.styles[g.glyphs[j].section].box_height);
        if (r.end == r.begin) {
            const std::uint32_t sec = r.begin > 0 && r.begin <= g.glyphs.size() ? g.glyphs[r.begin - 1].section : 0;
            h = g.styles[sec].box_height;
        }
        // The overflow character is not among the glyphs, so its height is added separately; the
        // row may have lost all others to make room for it.
        if (g.overflow && &r == &g.rows.back()) h = std::max(h, g.styles[g.overflow->section].box_height);
        r.top = top;
        r.height = h;
        // Tops build up from row to row, which is the ascending order that row_at searches.
        top += h;
        // Row widths include blanks hanging past the edge, so the galley can be wider than the
        // wrap width.
        g.width = std::max(g.width, r.width);
    }
    g.height = top;
}

Galley layout(const LayoutJob& job) {
    Galley g;
    layout(job, g);
    return g;
}

// Lays out the last row again together with the new text and splices the result in, leaving
// earlier rows alone. It handles one section in one style, without a row limit or a cut. False
// leaves `g` untouched, and the caller has to lay out the whole text. The wrap width, newline
// handling and tab size in `more` must be those `g` was laid out with, as they are not compared
// here.
bool layout_append(const LayoutJob& more, Galley& g) {
    // Rows before the last one are final: a row only ever breaks inside
    // itself, so appended text changes the last row and what follows.
    if (more.sections.size() != 1 || g.styles.size() != 1 || g.rows.empty() || g.elided || g.overflow ||
        more.wrap.max_rows != std::numeric_limits<std::uint32_t>::max() || g.glyphs.size() != g.char_count.value ||
        static_cast<std::size_t>(g.char_count.value) + more.text.size() > 0xFFFFFFF0u)
        return false;
    // A copy, because the row is removed from `g` before its begin and top are last used.
    const Row last = g.rows.back();
    LayoutJob tail;
    tail.wrap = more.wrap;
    tail.break_on_newline = more.break_on_newline;
    tail.tab_size = more.tab_size;
    tail.text.reserve(g.char_count.value - last.begin + more.text.size());
    // Each glyph keeps its source character, so the row's text can be rebuilt without the original
    // job.
    for (std::uint32_t i = last.begin; i < g.char_count.value; ++i) tail.text.push_back(g.glyphs[i].ch);
    tail.text += more.text;
    tail.sections.push_back(LayoutSection{0, static_cast<std::uint32_t>(tail.text.size()), more.sections[0].format});
    Galley t;
    layout(tail, t);
    // The comparison waits for the new layout, which looks the font up afresh. If it differs from
    // the one in `g`, the earlier rows would no longer match the new ones.
    const GlyphStyle &was = g.styles[0], &now = t.styles[0];
    if (now.font != was.font || now.size != was.size || now.box_height != was.box_height ||
        now.letter_spacing != was.letter_spacing || now.italic != was.italic || now.color != was.color)
        return false;

    // The tail counts from zero: if the old last row was the third and began at character 10, row
    // 0 of the tail becomes row 2 and its indexes grow by 10. The x positions need no change, as
    // each row starts at 0.
    const auto row_base = static_cast<std::uint32_t>(g.rows.size() - 1);
    g.glyphs.resize(last.begin);
    g.rows.pop_back();
    for (Glyph gl : t.glyphs) {
        gl.row += row_base;
        g.glyphs.push_back(gl);
    }
    for (Row r : t.rows) {
        r.begin += last.begin;
        r.end += last.begin;
        r.top += last.top;
        g.rows.push_back(r);
    }
    // The old last row is already counted in the tail: beginning at 10 with 5 characters, and with
    // 3 appended, it gives 10 + 8 = 18.
    g.char_count = CharCount{last.begin} + t.char_count;
    g.height = last.top + t.height;
    // Taken anew because the old last row may have been the widest and can get shorter when its
    // last word moves down.
    g.width = 0;
    for (const Row& r : g.rows) g.width = std::max(g.width, r.width);
    return true;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

CharPosition Galley::pos_of(CharPos at) const {
    // A position beyond the glyphs means the end of the last row, or the left edge of the overflow
    // character when the text was cut.
    if (at.value < glyphs.size()) return {glyphs[at.value].row, glyphs[at.value].x};
    if (rows.empty()) return {};
    const auto last = static_cast<std::uint32_t>(rows.size() - 1);
    if (overflow) return {last, overflow->x};
    return {last, rows.back().width};
}

TextRect Galley::char_rect(CharPos at) const {
    if (rows.empty()) return {};
    const CharPosition p = pos_of(at);
    const Row& r = rows[std::min<std::size_t>(p.row, rows.size() - 1)];
    // Past the last glyph the rectangle has no width but keeps the row's height, which suits a
    // caret.
    const float adv = at.value < glyphs.size() ? glyphs[at.value].advance : 0.0f;
    return {p.x, r.top, p.x + adv, r.top + r.height};
}

namespace {

// The row holding y, clamped to the first and the last.
std::size_t row_at(const std::vector<Row>& rows, float y) {
    // Finds the first row starting below y and steps back one: with tops 0, 20 and 40, y = 20
    // finds the third row and returns index 1. The rows must not be empty, which callers check
    // first.
    auto it = std::upper_bound(rows.begin(), rows.end(), y, [](float v, const Row& r) { return v < r.top; });
    return it == rows.begin() ? 0 : static_cast<std::size_t>(it - rows.begin()) - 1;
}

}  // namespace

std::optional<CharPos> Galley::char_at(float x, float y) const {
    // The negated comparisons also turn away NaN, which a plain y < 0 would let through.
    if (rows.empty() || !(y >= 0) || !(y < height) || !(x >= 0)) return std::nullopt;
    const Row& r = rows[row_at(rows, y)];
    const auto first = glyphs.begin() + r.begin, last = glyphs.begin() + std::min<std::size_t>(r.end, glyphs.size());
    // The last glyph starting at or before x; zero-width glyphs before a
    // visible one at the same x lose to it.
    auto it = std::upper_bound(first, last, x, [](float v, const Glyph& gl) { return v < gl.x; });
    if (it == first) return std::nullopt;
    --it;
    // A hit needs x inside the glyph's own width, so the space right of the row's end and the
    // newline itself give nothing.
    if (x < it->x + it->advance && it->kind != GlyphKind::LineBreak)
        return CharPos{static_cast<std::uint64_t>(it - glyphs.begin())};
    return std::nullopt;
}

CharPos Galley::cursor_at(float x, float y) const {
    if (rows.empty()) return CharPos{0};
    // Unlike char_at, any point gets an answer: a y outside the text goes to the first or last
    // row, and NaN to the first.
    const Row& r = rows[std::isnan(y) ? 0 : row_at(rows, y)];
    std::uint32_t end = std::min<std::uint32_t>(r.end, static_cast<std::uint32_t>(glyphs.size()));
    // The cursor stops before the newline, since the position after it belongs to the next row.
    if (end > r.begin && glyphs[end - 1].kind == GlyphKind::LineBreak) --end;
    if (std::isnan(x)) return CharPos{r.begin};
    const auto first = glyphs.begin() + r.begin, last = glyphs.begin() + end;
    // The middle of a glyph decides: for one at 20 with an advance of 10, x = 24 puts the cursor
    // before it and x = 25 after it. At the end of a wrapped row the result equals the next row's
    // first index, which pos_of places on that next row.
    auto it = std::partition_point(first, last, [x](const Glyph& gl) { return gl.x + gl.advance * 0.5f <= x; });
    return CharPos{static_cast<std::uint64_t>(it - glyphs.begin())};
}

// The overflow character is counted separately because it is not stored among the glyphs.
std::size_t Galley::box_count() const {
    std::size_t n = 0;
    for (const Glyph& gl : glyphs) n += gl.kind == GlyphKind::Box;
    if (overflow && overflow->kind == GlyphKind::Box) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

namespace {

// Holds a reference to the galley, so it is good for one paint call. row() layers its output as
// backgrounds, then glyphs, then lines; quad() counts on its caller having reserved space in the
// list.
struct GalleyPainter {
    ImDrawList* list;
    ImVec2 origin;
    const Galley& g;
    ImU32 fallback;

    ImU32 color_of(const GlyphStyle& st) const { return st.color ? to_straight_u32(*st.color) : fallback; }

    // Top of the font's line box for a glyph of `st` in `r`, on screen.
    float text_top(const GlyphStyle& st, const Row& r) const {
        float box_top = 0;
        if (st.valign == VAlign::Center) box_top = (r.height - st.box_height) * 0.5f;
        else if (st.valign == VAlign::Bottom) box_top = r.height - st.box_height;
        // In a row 30 high, a bottom-aligned box of 20 with text of size 14 starts at 10 + 3 = 13:
        // the font's line is centred in its box. The floor keeps text on whole pixels.
        return std::floor(origin.y + r.top + box_top + (st.box_height - st.size) * 0.5f);
    }

    const ImFontGlyph* glyph_of(const Glyph& gl, const GlyphStyle& st) const {
        if (gl.kind == GlyphKind::Normal) return atlas_glyph(st.font, gl.ch);
        // A box uses the font's own U+FFFD glyph where there is one. Null for a box is the sign
        // for loose_box to draw it.
        if (gl.kind == GlyphKind::Box) return atlas_glyph(st.font, kReplacement);
        return nullptr;
    }

    // How far right of its own x glyph `j` is drawn: a combining mark laid
    // on its base (no advance) is centred over the base's box, whatever
    // bearing the font gives it; anything else 0.
    float mark_shift(std::uint32_t j, const Row& r) const {
        const Glyph& gl = g.glyphs[j];
        // A mark that kept its advance in the layout stands by itself and is not moved.
        if (gl.advance != 0 || gl.kind != GlyphKind::Normal || j <= r.begin || !editor::is_combining_mark(gl.ch))
            return 0;
        // Steps back over stacked marks to the character that carries them, without leaving the
        // row.
        std::uint32_t b = j - 1;
        while (b > r.begin && g.glyphs[b].advance == 0 && g.glyphs[b].kind == GlyphKind::Normal &&
               editor::is_combining_mark(g.glyphs[b].ch))
            --b;
        const Glyph& base = g.glyphs[b];
        if (base.kind != GlyphKind::Normal && base.kind != GlyphKind::Box) return 0;
        const GlyphStyle& st = g.styles[gl.section];
        const ImFontGlyph* fg = glyph_of(gl, st);
        if (!fg) return 0;
        // With a base at 20 and an advance of 10 the target centre is 25. A mark at 30 whose glyph
        // spans -6 to -2 at scale 1 has its centre at 26, so the shift is -1.
        return base.x + base.advance * 0.5f - (gl.x + (fg->X0 + fg->X1) * 0.5f * st.scale);
    }

    // Writes one quad into reserved space; false when nothing was drawn.
    bool quad(const Glyph& gl, const Row& r, float shift = 0) const {
        const GlyphStyle& st = g.styles[gl.section];
        const ImFontGlyph* fg = glyph_of(gl, st);
        // Glyphs without ink, such as spaces, write nothing; the caller hands their reserved space
        // back.
        if (!fg || !fg->Visible) return false;
        const float top = text_top(st, r);
        const float x = origin.x + gl.x + shift;
        const float x0 = x + fg->X0 * st.scale, x1 = x + fg->X1 * st.scale;
        const float y0 = top + fg->Y0 * st.scale, y1 = top + fg->Y1 * st.scale;
        float lean0 = 0, lean1 = 0;
        // Each edge moves sideways in proportion to its height above the baseline, so a point on
        // the baseline stays put and parts below it lean the other way.
        if (st.italic) {
            const float baseline = top + st.ascent;
            lean0 = (baseline - y0) * kItalicShear;
            lean1 = (baseline - y1) * kItalicShear;
        }
        ImU32 col = color_of(st);
        // A coloured glyph brings its own colours, so the tint is set to white and just the text's
        // alpha is kept.
        if (fg->Colored) col |= ~IM_COL32_A_MASK;
        list->PrimQuadUV(ImVec2(x0 + lean0, y0), ImVec2(x1 + lean0, y0), ImVec2(x1 + lean1, y1),
                         ImVec2(x0 + lean1, y1), ImVec2(fg->U0, fg->V0), ImVec2(fg->U1, fg->V0),
                         ImVec2(fg->U1, fg->V1), ImVec2(fg->U0, fg->V1), col);
        return true;
    }

    // Boxes of fonts without a baked box glyph (or without any font).
    void loose_box(const Glyph& gl, const Row& r) const {
        const GlyphStyle& st = g.styles[gl.section];
        // The counterpart of quad(): it acts just on boxes for which glyph_of found nothing, so no
        // box is drawn twice.
        if (gl.kind != GlyphKind::Box || glyph_of(gl, st)) return;
        draw_replacement_box(list, ImVec2(origin.x + gl.x, text_top(st, r)), st.size, color_of(st));
    }

    void row(const Row& r, float clip_x0, float clip_x1) const {
        // Only glyphs near the clip rectangle are drawn. The binary search below depends on x not
        // decreasing along the row.
        const std::uint32_t end = std::min<std::uint32_t>(r.end, static_cast<std::uint32_t>(g.glyphs.size()));
        // First glyph that reaches into the clip rectangle.
        auto first_it = std::partition_point(g.glyphs.begin() + r.begin, g.glyphs.begin() + end, [&](const Glyph& gl) {
            return origin.x + gl.x + gl.advance < clip_x0;
        });
        // Italic glyphs lean a little past their cell: one glyph of slack on each side.
        std::uint32_t a = static_cast<std::uint32_t>(first_it - g.glyphs.begin());
        if (a > r.begin) --a;
        std::uint32_t b = a;
        while (b < end && origin.x + g.glyphs[b].x <= clip_x1) ++b;
        if (b < end) ++b;

        const float y0 = origin.y + r.top, y1 = y0 + r.height;
        // Backgrounds, one rectangle per run of a section.
        for (std::uint32_t j = a; j < b;) {
            const std::uint32_t sec = g.glyphs[j].section;
            std::uint32_t e = j + 1;
            while (e < b && g.glyphs[e].section == sec) ++e;
            const GlyphStyle& st = g.styles[sec];
            if (st.background.a > 0) {
                // The background spans the full row height, not the style's own box, so runs of
                // different sizes line up.
                const float x0 = origin.x + g.glyphs[j].x, x1 = origin.x + g.glyphs[e - 1].x + g.glyphs[e - 1].advance;
                if (x1 > x0) list->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), to_straight_u32(st.background));
            }
            j = e;
        }

        const int k = static_cast<int>(b - a);
        if (k > 0) {
            // Space is reserved for the largest possible number of quads, 6 indices and 4 vertices
            // each. Of 10 glyphs with 2 spaces, 8 are used and 12 indices and 8 vertices are given
            // back.
            list->PrimReserve(6 * k, 4 * k);
            int used = 0;
            for (std::uint32_t j = a; j < b; ++j) used += quad(g.glyphs[j], r, mark_shift(j, r)) ? 1 : 0;
            list->PrimUnreserve(6 * (k - used), 4 * (k - used));
            // These boxes draw through the list themselves, so they wait until the unused part of
            // the reservation has been returned.
            for (std::uint32_t j = a; j < b; ++j) loose_box(g.glyphs[j], r);
        }

        // Underlines and strike-through lines, one per run.
        for (std::uint32_t j = a; j < b;) {
            const std::uint32_t sec = g.glyphs[j].section;
            std::uint32_t e = j + 1;
            while (e < b && g.glyphs[e].section == sec) ++e;
            const GlyphStyle& st = g.styles[sec];
            if (st.underline.a > 0 || st.strikethrough.a > 0) {
                const float x0 = origin.x + g.glyphs[j].x, x1 = origin.x + g.glyphs[e - 1].x + g.glyphs[e - 1].advance;
                const float top = text_top(st, r);
                if (st.underline.a > 0) {
                    // With top 10 and size 14 the underline is passed as 23.5, at the foot of the
                    // font's line; the strike-through below comes to round(17.7) + 0.5 = 18.5.
                    const float y = std::round(top + st.size) - 0.5f;
                    list->AddLine(ImVec2(x0, y), ImVec2(x1, y), to_straight_u32(st.underline), 1.0f);
                }
                if (st.strikethrough.a > 0) {
                    const float y = std::round(top + st.size * 0.55f) + 0.5f;
                    list->AddLine(ImVec2(x0, y), ImVec2(x1, y), to_straight_u32(st.strikethrough), 1.0f);
                }
            }
            j = e;
        }
    }
};

}  // namespace

void paint_galley_centred(ImDrawList* list, const Galley& galley, ImVec2 centre, Color fallback) {
    // The corner may fall between pixels; paint_galley floors it, so the text can sit up to a
    // pixel left of and above the exact centre.
    paint_galley(list, ImVec2(centre.x - galley.width / 2, centre.y - galley.height / 2), galley, fallback);
}

void paint_galley(ImDrawList* list, ImVec2 pos, const Galley& galley, Color fallback) {
    if (!list || galley.rows.empty() || !std::isfinite(pos.x) || !std::isfinite(pos.y)) return;
    const ImVec2 origin(std::floor(pos.x), std::floor(pos.y));
    // The clip rectangle is the list's current one, so a caller has to push its own before
    // painting.
    const ImVec2 clip0 = list->GetClipRectMin(), clip1 = list->GetClipRectMax();

    // One texture is bound for the whole galley, taken from the first style that has a font, so
    // the fonts of all its sections must share one atlas.
    const ImFontAtlas* atlas = nullptr;
    for (const GlyphStyle& st : galley.styles)
        if (st.font && st.font->ContainerAtlas) {
            atlas = st.font->ContainerAtlas;
            break;
        }
    if (atlas) list->PushTextureID(atlas->TexID);

    const GalleyPainter p{list, origin, galley, to_straight_u32(fallback)};
    for (const Row& r : galley.rows) {
        const float y0 = origin.y + r.top;
        // Rows are in ascending order of their tops, so the first one below the clip rectangle
        // ends the loop.
        if (y0 > clip1.y) break;
        if (y0 + r.height < clip0.y) continue;
        p.row(r, clip0.x, clip1.x);
    }
    // row() walks the stored glyphs and so does not reach the overflow character, which gets its
    // own reservation, returned if nothing was written.
    if (galley.overflow) {
        const Row& r = galley.rows.back();
        list->PrimReserve(6, 4);
        if (!p.quad(*galley.overflow, r)) list->PrimUnreserve(6, 4);
        p.loose_box(*galley.overflow, r);
    }
    if (atlas) list->PopTextureID();
}

// ---------------------------------------------------------------------------
// Texts in one format
// ---------------------------------------------------------------------------

TextFormat plain_format(FontId font, std::optional<Color> color) {
    TextFormat format;
    format.font = std::move(font);
    format.color = color;
    return format;
}

LayoutJob one_format_job(std::string_view text, const TextFormat& format, const TextWrapping& wrap,
                         bool break_on_newline) {
    // The explicit view selects the UTF-32 overload. The decoded text lives until that call
    // returns, by which time append has copied it into the job.
    return one_format_job(std::u32string_view(utf8::decode_lossy(text)), format, wrap, break_on_newline);
}

LayoutJob one_format_job(std::u32string_view text, const TextFormat& format, const TextWrapping& wrap,
                         bool break_on_newline) {
    LayoutJob job;
    job.wrap = wrap;
    job.break_on_newline = break_on_newline;
    // A single section means a single style in the galley, as layout_append requires.
    job.append(text, format);
    return job;
}

Galley layout_text(std::string_view text, const TextFormat& format, const TextWrapping& wrap, bool break_on_newline) {
    return layout(one_format_job(text, format, wrap, break_on_newline));
}

TextWrapping one_row(float max_width) {
    TextWrapping wrap;
    wrap.max_width = max_width;
    wrap.max_rows = 1;
    // Cuts the row at the last character that fits. Without it the cut would fall back to the last
    // blank and lose a whole word.
    wrap.break_anywhere = true;
    return wrap;
}

}  // namespace vandrel::gui
