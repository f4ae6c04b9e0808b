// Painting of the decorations other subsystems attach to an editor: marked
// ranges, inline images and their preview, problem underlines, line notes
// and failed test badges.
#include "editor_view/view_decorations.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "editor/overlays.h"
#include "gui/fonts.h"
#include "gui/im_color.h"
#include "gui/overlines.h"
#include "gui/places.h"
#include "gui/textures.h"

namespace vandrel::editor_view {

namespace {


// Column of position p clipped to the line s..e.
std::uint64_t clipped_column(std::uint64_t p, std::uint64_t s, std::uint64_t e) { return p < s ? 0 : std::min(p, e) - s; }

// Index 5 is magenta in the usual ANSI colour order. Visualizer work marks and line notes of a
// nonzero kind share this colour, so a change here moves both.
Color secondary_accent(const Theme& theme) { return theme.terminal_ansi[5]; }

// The visible chars: the first visible line's start to the last one's end.
std::pair<std::uint64_t, std::uint64_t> visible_chars(const Editor& e, const DecorationFrame& f) {
    // Callers treat both ends as inclusive, so a range that starts right at the end of the last
    // visible line still counts as visible.
    return {e.buffer.line_to_char(LineIndex(f.first)).value, e.buffer.line_end(LineIndex(f.last)).value};
}

}  // namespace

// ---------------------------------------------------------------------------
// Marked ranges
// ---------------------------------------------------------------------------

Color mark_color(editor::MarkKind kind, const Theme& theme) {
    // There is no default case, so a compiler can warn when a new kind is not handled. The return
    // after the switch only serves values outside the named kinds.
    switch (kind) {
    case editor::MarkKind::RunError: return theme.error;
    case editor::MarkKind::StepperExpr: return theme.syntax_function.color;
    case editor::MarkKind::Uncovered: return theme.warning;
    case editor::MarkKind::PausePos: return theme.success;
    case editor::MarkKind::VisualizerStep: return theme.text_accent;
    case editor::MarkKind::VisualizerWork: return secondary_accent(theme);
    }
    return theme.error;
}

// Opacity out of 255 for the fill behind the text; the line under the range uses a fixed 200
// instead. Uncovered code gets the strongest fill, 72 on dark themes and 90 on light ones.
std::uint8_t mark_fill_alpha(editor::MarkKind kind, const Theme& theme) {
    switch (kind) {
    case editor::MarkKind::RunError: return 46;
    case editor::MarkKind::StepperExpr: return 50;
    case editor::MarkKind::Uncovered: return theme.is_dark ? 72 : 90;
    case editor::MarkKind::PausePos: return 50;
    case editor::MarkKind::VisualizerStep: return 46;
    case editor::MarkKind::VisualizerWork: return 44;
    }
    return 46;
}

namespace {

// Lines where the current visualizer step starts: its work ranges leave them
// to the step's triangle.
std::set<std::uint64_t> step_start_lines(const Editor& e, std::uint64_t vs, std::uint64_t ve) {
    // A set, because several steps may start on the same line and the caller only asks whether a
    // line is in it.
    std::set<std::uint64_t> lines;
    for (const editor::MarkedRange& r : e.marked_ranges)
        if (r.kind == editor::MarkKind::VisualizerStep && r.range.start.value >= vs && r.range.start.value <= ve)
            lines.insert(e.buffer.char_to_line(r.range.start).value);
    return lines;
}

}  // namespace

// Each visible range gets a fill through paint_range and then a thin line under its part of every
// visible row. Ranges are painted in list order, so later ones lie over earlier ones.
void paint_marked_ranges(const Editor& e, const Theme& theme, const DecorationFrame& f, const RangePainter& paint_range) {
    if (e.marked_ranges.empty()) return;
    const editor::Buffer& buf = e.buffer;
    const auto [vs, ve] = visible_chars(e, f);
    const float rh = e.row_height;
    for (const editor::MarkedRange& r : e.marked_ranges) {
        const std::uint64_t rs = r.range.start.value, re = r.range.end.value;
        // The max makes a range whose end lies before its start count as reaching at least to its
        // start.
        if (rs > ve || std::max(rs, re) < vs) continue;
        const Color base = mark_color(r.kind, theme);
        paint_range(rs, re, u32(base, mark_fill_alpha(r.kind, theme)));
        const std::uint64_t ls = buf.char_to_line(r.range.start).value, le = buf.char_to_line(r.range.end).value;
        for (std::uint64_t k = std::max(f.first, ls); k <= std::min(f.last, le); ++k) {
            const std::uint64_t s = buf.line_to_char(LineIndex(k)).value, end = buf.line_end(LineIndex(k)).value;
            const float y = e.row_top(k) + rh - 2;
            // Clipping gives each row its own piece. For a row holding chars 100 to 120 and a
            // range of 90 to 110, the columns are 0 and 10; on a row wholly inside the range they
            // are 0 and the row's length.
            f.dl->AddLine(ImVec2(e.column_x(k, clipped_column(rs, s, end)), y),
                          ImVec2(e.column_x(k, clipped_column(re, s, end)), y), u32(base, 200), 1.5f);
        }
    }
}

// Draws the gutter signs for visualizer ranges; other kinds get none. The sign stands on the line
// where the range starts, so a range that began above the view shows no sign even if its fill is
// visible.
void paint_marked_range_marks(const Editor& e, const Theme& theme, const DecorationFrame& f) {
    if (e.marked_ranges.empty()) return;
    const editor::Buffer& buf = e.buffer;
    const auto [vs, ve] = visible_chars(e, f);
    const float gx = e.metrics.gutter_right;
    // Collected before the loop so that a work range listed ahead of the step on its line still
    // gives way to the triangle.
    const std::set<std::uint64_t> step_lines = step_start_lines(e, vs, ve);
    for (const editor::MarkedRange& r : e.marked_ranges) {
        const std::uint64_t rs = r.range.start.value, re = r.range.end.value;
        if (rs > ve || std::max(rs, re) < vs) continue;
        const std::uint64_t ls = buf.char_to_line(r.range.start).value;
        if (ls < f.first || ls > f.last) continue;
        const float ym = e.row_top(ls) + e.row_height / 2;
        if (r.kind == editor::MarkKind::VisualizerStep) {
            // The tip touches the gutter's right edge and points at the text; the body reaches 7
            // points to the left and 5 up and down from the row's middle.
            f.dl->AddTriangleFilled(ImVec2(gx, ym), ImVec2(gx - 7, ym - 5), ImVec2(gx - 7, ym + 5), u32(theme.text_accent));
        } else if (r.kind == editor::MarkKind::VisualizerWork && !step_lines.contains(ls)) {
            f.dl->AddCircleFilled(ImVec2(gx - 3.5f, ym), 2.5f, u32(secondary_accent(theme)), 10);
        }
    }
}

// ---------------------------------------------------------------------------
// Inline images
// ---------------------------------------------------------------------------

namespace {

// What an image shows: its texture, or none while it is decoded or when it
// cannot be shown (no renderer, a refused or broken picture).
struct ImageLook {
    // Not owned here: it points at the texture behind the cache's result, so it is fetched anew
    // for each drawing and not kept.
    const gui::Texture* texture = nullptr;
    bool decoding = false;
};

// Maps the cache's answer to three outcomes. No result yet means decoding, a result without a
// texture means the picture cannot be shown, and otherwise the texture is returned. Only the first
// case gets a placeholder from the callers.
ImageLook image_texture(const InlineImage& image, gui::TextureCache* textures) {
    if (!textures || !image.png) return {};
    const gui::TextureCache::Result* r =
        textures->from_shared(editor::embedded_image_key(image.png->data(), image.png->size()), image.png);
    if (!r) return {nullptr, true};
    return {*r ? &**r : nullptr, false};
}

// Stands in for a picture whose pixels are still being decoded.
void paint_image_placeholder(ImDrawList* dl, const editor::BoxF& box) {
    dl->AddRectFilled(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), ImGui::GetColorU32(ImGuiCol_FrameBg));
    dl->AddRect(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), ImGui::GetColorU32(ImGuiCol_Border));
}

}  // namespace

// Draws the pictures of the visible lines and returns a copy of the one under the pointer, if
// there is one. Where pictures overlap, the one drawn last wins, which is also the one on top.
std::optional<InlineImage> paint_inline_images(const Editor& e, const DecorationFrame& f, gui::TextureCache* textures) {
    const editor::Buffer& buf = e.buffer;
    if (buf.images.empty()) return std::nullopt;
    // Pictures deleted from every text give their bytes back.
    if (textures) textures->forget_unshared();
    std::optional<InlineImage> hovered;
    for (std::uint64_t k = f.first; k <= f.last; ++k) {
        const std::uint64_t s = buf.line_to_char(LineIndex(k)).value;
        // The end is also cut to the size of buf.chars, because the loop below indexes that array
        // directly.
        std::uint64_t from = s, end = std::min<std::uint64_t>(buf.line_end(LineIndex(k)).value, buf.chars.size());
        // A long line is laid out, and can show, only its span's pictures.
        if (auto row = e.row_cache.find(k); row != e.row_cache.end() && !row->second.xs.empty()) {
            // xs holds one more entry than the chars it spans, as it has both edges. With s 1000,
            // first 200 and 81 entries, chars 1200 up to but not including 1280 are searched. The
            // min calls keep the span inside the line.
            from = std::min(end, s + row->second.first);
            end = std::min(end, from + (row->second.xs.size() - 1));
        }
        for (std::uint64_t p = from; p < end; ++p) {
            const char32_t c = buf.chars[p];
            // A cheap test on the char comes first, so the map is searched only for placeholders.
            // A placeholder without an entry in the map is passed over.
            if (!editor::is_placeholder(c)) continue;
            const auto it = buf.images.find(c);
            if (it == buf.images.end()) continue;
            const InlineImage& image = it->second;
            // The box is worked out from the column just after the placeholder, hence the + 1.
            const editor::BoxF box = editor::inline_image_box(e.column_x(k, p - s + 1), e.row_top(k), e.row_height, e.char_width,
                                              image.width, image.height);
            // Tested before the texture is asked for, so pictures outside the clip area do not
            // start decoding.
            if (box.x1 < f.clip_min.x || box.x0 > f.clip_max.x || box.y1 < f.clip_min.y || box.y0 > f.clip_max.y)
                continue;
            const ImageLook look = image_texture(image, textures);
            if (look.decoding) paint_image_placeholder(f.dl, box);
            // A picture without a texture is also left out of the hover test, so no preview is
            // offered for it.
            if (!look.texture) continue;
            f.dl->AddImage(look.texture->id, ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1));
            if (f.pointer && box.contains(f.pointer->x, f.pointer->y)) hovered = image;
        }
    }
    return hovered;
}

// Draws the enlarged picture with its size label beneath, just below the pointer. It draws nothing
// while the picture is still decoding or when it cannot be shown.
void image_preview_popup(const InlineImage& image, Vec2 pointer, gui::TextureCache* textures) {
    const gui::Texture* tex = image_texture(image, textures).texture;
    if (!tex) return;
    const auto [w, h] = editor::image_preview_size(image.width, image.height);
    const std::string text = editor::image_size_label(image.width, image.height);
    ImFont* font = nullptr;
    if (gui::FontSystem* fonts = gui::current_fonts()) font = fonts->font(gui::kProportional, 11);
    if (!font) font = ImGui::GetFont();
    const ImVec2 label = font->CalcTextSizeA(11, FLT_MAX, 0, text.c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    // Drawn over every window, in the frame it is first asked for (a tooltip
    // window would stay hidden for its first frame while it measures itself).
    constexpr float kMargin = 6;
    const ImVec2 at(pointer.x, pointer.y + 6);
    // Fits the wider of picture and label, with the margin on all sides. A 200 by 100 picture with
    // a 60 by 11 label and a spacing of 4 gives 212 by 127.
    const ImVec2 size(std::max(w, label.x) + 2 * kMargin, h + style.ItemSpacing.y + label.y + 2 * kMargin);
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    dl->AddRectFilled(at, end, ImGui::GetColorU32(ImGuiCol_PopupBg), style.PopupRounding);
    if (style.PopupBorderSize > 0)
        dl->AddRect(at, end, ImGui::GetColorU32(ImGuiCol_Border), style.PopupRounding, 0, style.PopupBorderSize);
    const ImVec2 image_at(at.x + kMargin, at.y + kMargin);
    dl->AddImage(tex->id, image_at, ImVec2(image_at.x + w, image_at.y + h));
    dl->AddText(font, 11, ImVec2(image_at.x, image_at.y + h + style.ItemSpacing.y),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), text.c_str());
}

// The galley must be laid out from this same text, because the index of a char in text is used to
// look up its place in the galley. With a null dl nothing is painted into the strip, but the boxes
// are still reported and the hover preview still opens.
ImagePreviewShown show_image_preview(ImDrawList* dl, const gui::Galley& galley, std::u32string_view text,
                                     const editor::ImageMap& images, Vec2 origin, float h, gui::TextureCache* textures) {
    ImagePreviewShown shown;
    if (images.empty() || text.empty()) return shown;
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto it = images.find(text[i]);
        if (it == images.end()) continue;
        const InlineImage& image = it->second;
        const float w = editor::image_strip_width(image.width, image.height, h);
        const gui::TextRect r = galley.char_rect(CharPos{i});
        // The picture is hung from the right edge of its placeholder, less 2 points, and grows to
        // the left by its strip width.
        const float right = origin.x + galley.x_of(CharPos{i + 1}) - 2;
        const float mid = origin.y + (r.y0 + r.y1) / 2;
        const editor::BoxF box{right - w, mid - h / 2, right, mid + h / 2};
        // Stored before the texture is looked up, so the caller gets a box for each picture,
        // including those still decoding or not showable.
        shown.images.push_back(box);
        const ImageLook look = image_texture(image, textures);
        const gui::Texture* tex = look.texture;
        if (look.decoding && dl) paint_image_placeholder(dl, box);
        if (tex && dl) dl->AddImage(tex->id, ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1));
        if (!(pointer.x >= box.x0 && pointer.x <= box.x1 && pointer.y >= box.y0 && pointer.y <= box.y1)) continue;
        const auto [pw, ph] = editor::image_preview_size(image.width, image.height);
        // Where the picture inside the tooltip lands: the window opens 6 points below the box and
        // its padding adds 6 more each way. These numbers must change together with the position
        // and padding set below. It is filled in even when there is no texture to show yet.
        shown.preview = editor::BoxF{box.x0 + 6, box.y1 + 12, box.x0 + 6 + pw, box.y1 + 12 + ph};
        if (!tex) continue;
        ImGui::PushID("image-preview");
        ImGui::PushID(image.png.get());
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetNextWindowPos(ImVec2(box.x0, box.y1 + 6));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
        const ImGuiWindowFlags flags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration |
                                       ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
        char name[64];
        // ImGui does not mix the ID stack into window names, so the name itself carries the
        // picture's address and the char index. This keeps two uses of one picture apart.
        std::snprintf(name, sizeof name, "##image-preview-%p-%zu", static_cast<const void*>(image.png.get()), i);
        if (ImGui::Begin(name, nullptr, flags)) ImGui::Image(tex->id, ImVec2(pw, ph));
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
    }
    return shown;
}

// ---------------------------------------------------------------------------
// Problems
// ---------------------------------------------------------------------------

Color faded_color(Color c, float fade) {
    // A fade that is NaN or infinite counts as 0, which gives a fully transparent colour.
    const float t = std::isfinite(fade) ? std::clamp(fade, 0.0f, 1.0f) : 0.0f;
    // All four channels shrink together, as a premultiplied colour needs. At 0.5, the channels
    // 200, 80, 40 and 255 become 100, 40, 20 and 128.
    auto scale = [t](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(std::lround(static_cast<float>(v) * t), 255L));
    };
    return Color{scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

// Returns true while some problem is not yet at full strength, so the caller can ask for another
// frame. The editor is not const because the time stamps in its problems are updated here.
bool paint_problem_underlines(Editor& e, const Theme& theme, const DecorationFrame& f) {
    if (e.problems.empty()) return false;
    const editor::Buffer& buf = e.buffer;
    const std::uint64_t n = buf.len_chars().value;
    const auto [vs, ve] = visible_chars(e, f);
    const float rh = e.row_height, cw = e.char_width;
    bool fading = false;
    std::vector<ImVec2> path;
    for (editor::Problem& p : e.problems) {
        // A held problem is not drawn and loses its stamp, so its fade begins from an empty stamp
        // once it is no longer held.
        if (editor::problem_held(p, e.edit_pos)) {
            p.shown_since.reset();
            continue;
        }
        // Stamped before the visibility test, so problems outside the view fade in as well and
        // scrolling to them later does not start the fade over.
        const float fade = editor::stamp_problem_fade(p, f.now);
        fading |= fade < 1;
        // Only a problem reaching into the visible text is measured.
        if (p.range.start.value > ve || std::max(p.range.end.value, p.range.start.value + 1) < vs) continue;
        auto [a, b] = editor::problem_underline_range(buf, p.range.start.value, p.range.end.value);
        b = std::min(b, n);
        const Color c = faded_color(p.severity == editor::Severity::Error ? theme.error : theme.warning, fade);
        if (c.a == 0) continue;  // nothing to stroke yet
        const std::uint64_t la = buf.char_to_line(CharPos(a)).value, lb = buf.char_to_line(CharPos(b)).value;
        for (std::uint64_t k = std::max(f.first, la); k <= std::min(f.last, lb); ++k) {
            const std::uint64_t s = buf.line_to_char(LineIndex(k)).value, end = buf.line_end(LineIndex(k)).value;
            const std::uint64_t cs = clipped_column(a, s, end);
            std::uint64_t ce = clipped_column(b, s, end);
            // A row where the clipped range is empty, such as a blank line inside a longer range,
            // still gets a mark one column wide.
            if (cs == ce) ce = cs + 1;
            float x0 = e.column_x(k, cs);
            float x1 = std::max(e.column_x(k, ce), x0 + cw);
            // Only the visible part, cut on the zigzag's period (two steps
            // of 2.5 points) so that it does not shift while scrolling.
            const float left = f.clip_min.x - 10;
            // Moves the start right by whole periods only. With left at 100 and x0 at 33, 13
            // periods fit and x0 becomes 98, so the zigzag keeps its phase.
            if (x0 < left) x0 += std::floor((left - x0) / 5.0f) * 5.0f;
            x1 = std::min(x1, f.clip_max.x + 10);
            // Catches pieces wholly outside the clip area: to the left, x0 has been moved past x1;
            // to the right, x1 has been cut back before x0.
            if (x1 < x0) continue;
            // Measured from the row's middle and capped at 9 points, so the line stays near the
            // letters in tall rows. A row of 20 gives 7.2, while a row of 30 would give 10.8 and
            // is held at 9.
            const float yb = e.row_top(k) + rh / 2 + std::min(0.36f * rh, 9.0f);
            // The vector is reused for every row, so its memory is not allocated again each time.
            path.clear();
            for (const editor::PathPoint& q : editor::zigzag_points(x0, x1, yb)) path.emplace_back(q.x, q.y);
            f.dl->AddPolyline(path.data(), static_cast<int>(path.size()), u32(c), ImDrawFlags_None, 1.3f);
        }
    }
    return fading;
}

// ---------------------------------------------------------------------------
// Line notes
// ---------------------------------------------------------------------------

gui::LayoutJob line_notes_job(std::span<const editor::LineNote* const> notes, const Theme& theme, float font_size) {
    gui::LayoutJob job;
    // Keeps a note that contains line breaks on one row, since it has to fit beside its line of
    // code.
    job.break_on_newline = false;
    const float size = std::round(0.86f * font_size);
    bool first = true;
    for (const editor::LineNote* note : notes) {
        const Color c = note->kind == 0 ? theme.text_accent : secondary_accent(theme);
        gui::TextFormat fmt;
        fmt.font = gui::FontId{std::string(gui::kMonospace), size};
        fmt.color = c;
        // Three spaces go between notes, not before the first one, so the text starts exactly
        // where the caller places it.
        if (!first) job.append(std::string_view("   "), fmt);
        fmt.color = color_with_alpha(c, 225);
        job.append(std::string_view(note->text), fmt);
        first = false;
    }
    return job;
}

// Notes are grouped by line first, so that all notes of one line form a single row of text,
// starting two char widths after the code and centred on the row.
void paint_line_notes(const Editor& e, const Theme& theme, const DecorationFrame& f) {
    if (e.line_notes.empty()) return;
    for (const auto& [k, notes] : editor::notes_by_line(e.buffer, e.line_notes, f.first, f.last)) {
        const float x = e.column_x(k, e.buffer.line_len(LineIndex(k)).value) + 2 * e.char_width;
        const gui::Galley g = gui::layout(line_notes_job(notes, theme, f.font_size));
        const float ym = e.row_top(k) + e.row_height / 2;
        gui::paint_galley(f.dl, ImVec2(x, ym - g.height / 2), g, theme.text_accent);
        // Records how far right the drawing on this line reaches. The test badges add to the same
        // list, and neither function clears it.
        e.note_ends.emplace_back(k, x + g.width);
    }
}

// ---------------------------------------------------------------------------
// Test badges
// ---------------------------------------------------------------------------

void paint_test_badges(const Editor& e, const Theme& theme, const Settings& settings, const DecorationFrame& f) {
    if (!settings.test_results_in_editor || e.test_badges.empty()) return;
    const editor::Buffer& buf = e.buffer;
    const auto [vs, ve] = visible_chars(e, f);
    const float fs = f.font_size, rh = e.row_height;
    ImFont* icons = nullptr;
    if (gui::FontSystem* fonts = gui::current_fonts()) icons = fonts->font("icons", 0.8f * fs);
    for (const editor::TestBadge& badge : e.test_badges) {
        // Only failed tests get a badge, and only if the range starts in the visible text. That
        // test comes before the line lookup and the text layout, so other badges cost almost
        // nothing.
        if (!badge.failed || badge.range.start.value < vs || badge.range.start.value > ve) continue;
        const std::uint64_t k = buf.char_to_line(badge.range.start).value;
        const float x0 = e.column_x(k, buf.line_len(LineIndex(k)).value) + 2 * e.char_width;
        const float iw = 0.85f * fs;
        // The room left for the message after the icon, the inner padding of 14 and the margins at
        // the editor's right edge. With the edge at 1000, x0 at 600 and a font size of 14, that is
        // about 352 points, from which badge_show picks what to display.
        const float available = e.rect.max.x - 12 - 10 - x0 - iw - 14;
        const editor::BadgeShow show = editor::badge_show(available);
        if (show == editor::BadgeShow::Nothing) continue;

        // When the message is not to be shown, an empty string goes through the same steps. The
        // text width is then 0 and only the icon is drawn.
        const gui::OverlinedText message =
            gui::strip_overlines(show == editor::BadgeShow::Message ? std::string_view(badge.message) : std::string_view());
        const float text_size = std::round(0.78f * fs);
        // The width limit is held to at least 1, so the layout does not get a zero or negative one
        // when there is little room.
        const gui::Galley text = gui::layout_text(
            message.text, gui::plain_format(gui::FontId{std::string(gui::kMonospace), text_size}, theme.error),
            gui::one_row(std::max(available, 1.0f)), false);
        const float tw = text.width;

        // Follows the row height but is capped by the font size. At font size 14, a row of 20
        // gives 14.4, while a row of 40 would give 28.8 and is held at 18.9.
        const float h = std::min(0.72f * rh, 1.35f * fs);
        const float y0 = e.row_top(k) + (rh - h) / 2;
        // The 14 is split into 7 points on either side of the text, matching the offset where it
        // is painted below. Without text, 10 points are left around the icon.
        const float x1 = x0 + iw + (tw > 0.5f ? tw + 14 : 10);
        f.dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y0 + h), u32(theme.error, 30), 5);
        e.note_ends.emplace_back(k, x1);
        if (gui::noting_places()) gui::note_place("test-note", ImVec2(x0, y0), ImVec2(x1, y0 + h));
        if (icons) {
            const char* glyph = "\xee\x97\x8d";  // U+E5CD
            const float gs = 0.8f * fs;
            const ImVec2 ts = icons->CalcTextSizeA(gs, FLT_MAX, 0, glyph);
            f.dl->AddText(icons, gs, ImVec2(x0 + 6 + iw / 2 - ts.x / 2, y0 + h / 2 - ts.y / 2), u32(theme.error), glyph);
        }
        if (tw > 0.5f) {
            const ImVec2 at(x0 + 7 + iw, y0 + h / 2 - text.height / 2);
            gui::paint_galley(f.dl, at, text, theme.error);
            // Uses the same galley and origin as the text just painted, so the bars line up with
            // the letters they belong to.
            gui::paint_overlines(f.dl, text, at, message.overlined, text_size, theme.error);
        }
    }
}

}  // namespace vandrel::editor_view
