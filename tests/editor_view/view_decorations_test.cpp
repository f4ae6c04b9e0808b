// Decorations and the scrollbar as `Editor::show` draws them, headless:
// the frame's draw list is read back and searched by colour and texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "editor_view/view_decorations.h"
#include "gui/textures.h"
#include "support/editor_frames.h"
#include "support/ui_frames.h"
#include "support/char_spans.h"

namespace vandrel::editor_view {
namespace {

using test::EditorFrames;

// ---------------------------------------------------------------------------
// Reading the frame back
// ---------------------------------------------------------------------------

struct Vert {
    float x = 0, y = 0;
    ImU32 col = 0;
    ImTextureID tex = nullptr;
    int list = 0;  // which draw list (window) drew it
};

// Every vertex the last frame drew, once per index that uses it.
std::vector<Vert> drawn() {
    // Rebuilt from the draw data on each call, so a caller that wants values from before a frame
    // has to keep them itself.
    std::vector<Vert> out;
    const ImDrawData* dd = ImGui::GetDrawData();
    // Dear ImGui hands out null until something has been rendered; the searches below then find
    // nothing instead of reading through null.
    if (!dd) return out;
    for (int l = 0; l < dd->CmdListsCount; ++l) {
        const ImDrawList* dl = dd->CmdLists[l];
        for (const ImDrawCmd& cmd : dl->CmdBuffer) {
            // A callback command carries a function, not triangles, so there are no indices of its
            // own to follow.
            if (cmd.UserCallback) continue;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // Indices count from the command's own vertex offset: index 5 in a command with
                // VtxOffset 1000 means vertex 1005. Leaving the offset out would read other
                // shapes' colours in a long draw list.
                const ImDrawVert& v = dl->VtxBuffer[dl->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset];
                out.push_back({v.pos.x, v.pos.y, v.col, cmd.TextureId, l});
            }
        }
    }
    return out;
}

// Packs a theme colour the way the draw list stores it, so that a search can compare with `==` on
// the vertex colour.
ImU32 u32(Color c) { return to_straight_u32(c); }
ImU32 u32(Color c, std::uint8_t a) { return to_straight_u32(color_with_alpha(c, a)); }

struct Box {
    // The bounds start inside out, so the first vertex added sets both ends. With nothing added,
    // `w()` is -2e9, which is why tests look at `count` before they trust a size or an edge.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    int count = 0;
    void add(const Vert& v) {
        x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
        // Counts uses of vertices, not shapes: a plain quad made of two triangles adds 6. Tests
        // therefore compare it with 0 only.
        ++count;
    }
    float w() const { return x1 - x0; }
    float h() const { return y1 - y0; }
};

template <class Pred>
Box box_where(Pred pred) {
    Box b;
    for (const Vert& v : drawn())
        if (pred(v)) b.add(v);
    return b;
}

// The x limits are inclusive and are tested per vertex, not per shape, so a shape that crosses a
// limit is measured only by its vertices inside. The colour must match exactly, alpha included,
// which lets one base colour at two alphas stand for two different shapes.
Box box_of(ImU32 colour, float xmin = -1e9f, float xmax = 1e9f) {
    return box_where([&](const Vert& v) { return v.col == colour && v.x >= xmin && v.x <= xmax; });
}

// Vertices of about this colour at any opacity above 0 (a faded colour's
// straight channels are rounded).
int count_rgb(Color c, float xmin = -1e9f, float xmax = 1e9f) {
    const StraightRgba want = to_straight_rgba(c);
    // Up to 16 steps off per channel still matches: against a red of 250, 236 is near and 233 is
    // not.
    auto near = [](int a, int b) { return std::abs(a - b) <= 16; };
    int n = 0;
    for (const Vert& v : drawn()) {
        // The packed colour holds red in the lowest byte, then green, blue and alpha.
        const int r = v.col & 0xFF, g = (v.col >> 8) & 0xFF, b = (v.col >> 16) & 0xFF, a = v.col >> 24;
        if (a > 0 && near(r, want.r) && near(g, want.g) && near(b, want.b) && v.x >= xmin && v.x <= xmax) ++n;
    }
    return n;
}

// Distinct rows (clusters of y further apart than 4 points) drawn in a colour.
int rows_of(ImU32 colour) {
    // Works on sorted heights and looks only at the gap to the previous one: 20, 21, 46, 47 has
    // one gap above 4 and gives 2 rows. A thin line's upper and lower edge thus fall into one row.
    std::vector<float> ys;
    for (const Vert& v : drawn())
        if (v.col == colour) ys.push_back(v.y);
    std::sort(ys.begin(), ys.end());
    int rows = 0;
    for (std::size_t i = 0; i < ys.size(); ++i)
        if (i == 0 || ys[i] - ys[i - 1] > 4) ++rows;
    return rows;
}

void distinct_colours(Theme& t) {
    // Tests tell shapes apart by colour alone, so two slots with the same value would make a
    // search find the wrong shape. Give a newly tested slot a value that no other slot here has.
    t.error = rgb(250, 11, 12);
    t.warning = rgb(240, 201, 3);
    t.success = rgb(13, 231, 21);
    t.text_accent = rgb(22, 121, 251);
    t.terminal_ansi[5] = rgb(211, 23, 212);
    t.syntax_function.color = rgb(91, 249, 248);
    t.text = rgb(201, 202, 203);
    // The two thumb colours are only 10 apart per channel. The exact match of `box_of` separates
    // them; `count_rgb`, with its tolerance of 16, would not.
    t.scrollbar_thumb = rgb(61, 62, 63);
    t.scrollbar_thumb_hover = rgb(71, 72, 73);
}

struct Frames : EditorFrames {
    explicit Frames(std::string_view marked, bool repl = false) : EditorFrames(marked, repl) {
        // The colours are replaced after the base is built, so the frame that follows is what
        // brings them into the draw data before a test reads it.
        distinct_colours(theme);
        frame();
    }
    // Frames until a problem has faded in completely.
    void settle() {
        // Twelve frames are the one in which a new problem is still invisible plus eleven more,
        // the same number after which the fade test below finds it opaque.
        for (int i = 0; i < 12; ++i) frame();
    }
    // The end of the gutter, read from the current metrics at each call. Searches left of it find
    // dots and triangles, searches right of it find fills and underlines.
    float gx() const { return editor.metrics.gutter_right; }
    // Follows `area`, so it moves when a test resizes the editor.
    float right() const { return area.max.x; }
};

std::string lines(int n, std::string_view line = "(x)") {
    // Each line ends in a newline, the last one too. With the default text a line takes 4
    // characters, so line i starts at character 4 × i, which the test with 20000 marks relies on.
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += line;
        s += '\n';
    }
    return s;
}

// ---------------------------------------------------------------------------
// Marked ranges
// ---------------------------------------------------------------------------

TEST(MarkedRanges, EachKindHasItsColourAndAlpha) {
    // Fill and underline share a base colour and differ in alpha: the underline has 200 for these
    // kinds, the fill has the alpha of its row here. Only Uncovered is listed for both themes,
    // with 72 in dark and 90 in light.
    struct Case {
        editor::MarkKind kind;
        bool dark;
        // A pointer to the member, not a colour, so the value is taken from the theme of the frame
        // under test, after `distinct_colours` has changed it.
        Color Theme::*base;
        std::uint8_t alpha;
    } cases[] = {
        {editor::MarkKind::RunError, true, &Theme::error, 46},      {editor::MarkKind::Uncovered, true, &Theme::warning, 72},
        {editor::MarkKind::Uncovered, false, &Theme::warning, 90},  {editor::MarkKind::PausePos, true, &Theme::success, 50},
        {editor::MarkKind::VisualizerStep, true, &Theme::text_accent, 46},
    };
    for (const Case& c : cases) {
        Frames f("abc def\nxyz");
        // Set after the constructor has already drawn, so the `frame()` below is needed before the
        // new flag can show in the draw data.
        f.theme.is_dark = c.dark;
        f.editor.marked_ranges = {{cspan(0, 3), c.kind}};
        f.frame();
        const Color base = f.theme.*c.base;
        EXPECT_GT(box_of(u32(base, c.alpha)).count, 0) << "fill of kind " << int(c.kind);
        EXPECT_GT(box_of(u32(base, 200)).count, 0) << "underline of kind " << int(c.kind);
    }
    // Kinds whose colour is no plain slot.
    Frames f("abc def\nxyz");
    // Two separate words, "abc" and "def", so each kind has a fill of its own to find.
    f.editor.marked_ranges = {{cspan(0, 3), editor::MarkKind::StepperExpr}, {cspan(4, 7), editor::MarkKind::VisualizerWork}};
    f.frame();
    EXPECT_GT(box_of(u32(f.theme.syntax_function.color, 50)).count, 0);
    EXPECT_GT(box_of(u32(f.theme.terminal_ansi[5], 44)).count, 0);
}

TEST(MarkedRanges, ARangeOverSeveralLinesIsUnderlinedOnEachVisibleLine) {
    Frames f("aaaa\nbbbb\ncccc\ndddd\neeee\n");
    // Lines are 5 characters long with their newline and start at 0, 5, 10 and 15, so 17 lies
    // inside "dddd". The range begins and ends in mid-line and still touches four lines; "eeee"
    // must stay bare.
    f.editor.marked_ranges = {{cspan(1, 17), editor::MarkKind::PausePos}};  // lines 0 to 3
    f.frame();
    // Alpha 200 selects the underlines. The fill has the same base colour at alpha 50 and would
    // otherwise blur the row count.
    EXPECT_EQ(rows_of(u32(f.theme.success, 200)), 4);
}

TEST(MarkedRanges, StepAndWorkRangesOnOneLineShowOnlyTheTriangle) {
    Frames f("(a b c)\n\n(d e)\n");
    f.editor.marked_ranges = {
        {cspan(1, 2), editor::MarkKind::VisualizerStep}, {cspan(3, 4), editor::MarkKind::VisualizerWork}, {cspan(10, 11), editor::MarkKind::VisualizerWork}};
    f.frame();
    const float ym0 = f.editor.row_top(0) + f.editor.row_height / 2;
    const float ym2 = f.editor.row_top(2) + f.editor.row_height / 2;
    // Gutter marks are opaque, while fills and underlines are not, so the plain colour finds the
    // triangle alone.
    const Box triangle = box_of(u32(f.theme.text_accent), f.gx() - 8, f.gx());
    ASSERT_GT(triangle.count, 0);
    EXPECT_NEAR((triangle.y0 + triangle.y1) / 2, ym0, 1);
    const Box dots = box_of(u32(f.theme.terminal_ansi[5]), f.gx() - 7, f.gx());
    ASSERT_GT(dots.count, 0) << "the work range alone on line 2 has its dot";
    EXPECT_NEAR(dots.y0, ym2 - 2.5f, 1) << "no dot on the step's line";
}

// ---------------------------------------------------------------------------
// Problems
// ---------------------------------------------------------------------------

TEST(Problems, FadeInFromInvisibleAndRepaintOnlyWhileFading) {
    Frames f("(foo bar)\n");
    // `shown_since` starts empty, so the fade has not begun before the first frame below.
    f.editor.problems = {editor::Problem{.shown_since = {}, .message = "m", .range = cspan(1, 4), .severity = editor::Severity::Error, .origin = editor::ProblemOrigin::Run}};
    // Requests left from the set-up frame are dropped, so the one found below comes from the fade.
    f.ctx.clear_repaint_request();
    f.frame();
    // Only the text side is searched, because the gutter dot does not fade; the held-back test
    // below finds it in the very frame where the underline is still invisible.
    EXPECT_EQ(count_rgb(f.theme.error, f.gx() + 1), 0) << "invisible in its first frame";
    EXPECT_TRUE(f.ctx.repaint_requested());
    f.frame();
    EXPECT_GT(count_rgb(f.theme.error, f.gx() + 1), 0) << "fading in";
    // `count_rgb` accepts partial opacity and `box_of` does not, so the two together pin the state
    // between invisible and opaque.
    EXPECT_EQ(box_of(u32(f.theme.error), f.gx() + 1).count, 0) << "not opaque yet";
    for (int i = 0; i < 10; ++i) f.frame();  // 0.18 s after the first frame
    EXPECT_GT(box_of(u32(f.theme.error), f.gx() + 1).count, 0) << "opaque at 0.18 s";
    // Cleared again, or a request from an earlier frame of the fade would be taken for a new one.
    f.ctx.clear_repaint_request();
    f.frame();
    EXPECT_FALSE(f.ctx.repaint_requested()) << "no frames once the fade is done";
}

TEST(Problems, CheckSyntaxProblemAroundTheEditPositionIsHeldBackRunErrorsStay) {
    for (const editor::ProblemOrigin origin : {editor::ProblemOrigin::CheckSyntax, editor::ProblemOrigin::Run}) {
        const bool held = origin == editor::ProblemOrigin::CheckSyntax;
        // The form is 22 characters long, so the range covers just the first line and position 10
        // lies inside it. Eighty lines make the document long enough for the strip, which a short
        // one does not get.
        Frames f(lines(80, "(define (f x) (+ x 1))"));
        f.editor.problems = {editor::Problem{.shown_since = {}, .message = "m", .range = cspan(0, 22), .severity = editor::Severity::Error, .origin = origin}};
        f.editor.edit_pos = 10;
        f.settle();
        // If the frames had dropped the edit position, nothing would be held back and the checks
        // below would be about another state.
        ASSERT_EQ(f.editor.edit_pos, std::optional<std::uint64_t>(10));
        // Splits the right side into text and strip, so that an underline and a strip mark of the
        // same colour are counted apart.
        const float strip = f.right() - 6.5f;
        EXPECT_EQ(count_rgb(f.theme.error, f.gx() + 1, strip - 1) > 0, !held) << "underline, origin " << int(origin);
        EXPECT_EQ(count_rgb(f.theme.error, 0, f.gx()) > 0, !held) << "gutter dot, origin " << int(origin);
        EXPECT_EQ(count_rgb(f.theme.error, strip, f.right()) > 0, !held) << "strip mark, origin " << int(origin);
        if (!held) continue;
        // A held problem gets no start time. Otherwise the fade would run out unseen and the
        // underline would appear at full strength on release.
        EXPECT_FALSE(f.editor.problems[0].shown_since);

        f.editor.edit_pos.reset();
        f.frame();
        // Releasing the problem starts its fade at zero for the underline only; the gutter dot and
        // the strip mark are there at once.
        EXPECT_EQ(count_rgb(f.theme.error, f.gx() + 1, strip - 1), 0) << "fades in again from nothing";
        EXPECT_GT(count_rgb(f.theme.error, 0, f.gx()), 0);
        EXPECT_GT(count_rgb(f.theme.error, strip, f.right()), 0);
        f.settle();
        EXPECT_GT(box_of(u32(f.theme.error), f.gx() + 1, strip - 1).count, 0);
    }
}

TEST(Problems, TypingInsideACheckSyntaxProblemHidesItUntilTheCaretLeavesTheForm) {
    Frames f("(define (f x)\n  (+ x| 1))\n\n(g)\n");
    f.editor.problems = {editor::Problem{.shown_since = {}, .message = "m", .range = cspan(15, 25), .severity = editor::Severity::Error, .origin = editor::ProblemOrigin::CheckSyntax}};
    f.settle();
    // The caret is inside the range here already and the problem shows, so it is the edit that
    // hides it, not the caret's place.
    ASSERT_GT(count_rgb(f.theme.error, f.gx() + 1), 0);
    f.type("y");
    f.settle();
    // Searched over the full width, so the gutter dot has to be gone as well.
    EXPECT_EQ(count_rgb(f.theme.error), 0) << "held while the caret edits inside";
    f.click(f.at(3, 1));
    EXPECT_FALSE(f.editor.edit_pos);
    f.settle();
    EXPECT_GT(box_of(u32(f.theme.error), f.gx() + 1).count, 0);
}

// ---------------------------------------------------------------------------
// Line notes and test badges
// ---------------------------------------------------------------------------

TEST(LineNotes, NotesOfOneLineAreOneJobSeparatedByThreeSpaces) {
    Theme theme;
    distinct_colours(theme);
    const editor::LineNote a{"= 3", 4, 0}, b{"= 7", 4, 1};
    const editor::LineNote* notes[] = {&a, &b};
    const gui::LayoutJob job = line_notes_job(notes, theme, 16);
    EXPECT_EQ(job.text, U"= 3   = 7");
    // Note, separator, note. The separator is a section of its own and has the second note's base
    // colour without the alpha of 225.
    ASSERT_EQ(job.sections.size(), 3u);
    EXPECT_EQ(job.sections[0].format.color, color_with_alpha(theme.text_accent, 225));
    EXPECT_EQ(job.sections[1].format.color, theme.terminal_ansi[5]);
    EXPECT_EQ(job.sections[2].format.color, color_with_alpha(theme.terminal_ansi[5], 225));
    EXPECT_EQ(job.sections[0].format.font.size, 14);  // round(0.86 × 16)

    Frames f("(+ 1 2)\n(* 3 4)\n");
    f.editor.line_notes = {a, b};
    f.frame();
    // The second note is the one searched for, since its colour at this alpha belongs to nothing
    // else in the frame.
    const Box drawn_notes = box_of(u32(color_with_alpha(theme.terminal_ansi[5], 225)));
    ASSERT_GT(drawn_notes.count, 0);
    // "(+ 1 2)" is 7 characters wide; the notes must leave more than two cells free after it and
    // stay above row 1.
    EXPECT_GT(drawn_notes.x0, f.editor.column_x(0, 7) + 2 * f.editor.char_width);
    EXPECT_LT(drawn_notes.y1, f.editor.row_top(1));
}

TEST(TestBadges, RoomLeftDecidesMessageIconOrNothing) {
    struct Case {
        float available;
        const char* want;  // "message", "icon", "nothing"
    } cases[] = {{80, "message"}, {40, "message"}, {20, "icon"}, {0.5f, "icon"}, {-5, "nothing"}};
    for (const Case& c : cases) {
        Frames f("(check-equal? 1 2)\nnext\n");
        f.settings.test_results_in_editor = true;
        f.editor.test_badges = {editor::TestBadge{"expected 2 but got 1, and more words here", cspan(0, 18), true}};
        // The width of the icon at a font size of 16, which is 13.6 points.
        const float iw = 0.85f * 16;
        const float x0 = f.editor.column_x(0, 18) + 2 * f.editor.char_width;
        // The badge starts two cells after the line's text. The right edge is placed so that
        // exactly `available` points remain after that start, 36 points of fixed space and the
        // icon; -5 therefore means that even the icon lacks room.
        f.area.max.x = x0 + 36 + iw + c.available;
        f.frame();
        const Box badge = box_of(u32(f.theme.error, 30));
        // An icon alone gives a badge of iw + 10 = 23.6 points, so a width above iw + 12 = 25.6
        // can only come from a message.
        const std::string got = badge.count == 0 ? "nothing" : badge.w() > iw + 12 ? "message" : "icon";
        EXPECT_EQ(got, c.want) << "available " << c.available;
        if (got == "icon") {
            EXPECT_NEAR(badge.w(), iw + 10, 1.5f);
        } else if (got == "message") {
            // A message that is too long for the room is kept 12 points clear of the right edge.
            EXPECT_LE(badge.x1, f.area.max.x - 12);
        }
    }
}

// The badge's message shows a repeating decimal with its bar over the
// repeating digit, not over the space after it.
TEST(TestBadges, RepeatingDigitCarriesItsBar) {
    Frames f("(check-within (/ 1 3) 0.3 0.01)\n");
    f.settings.test_results_in_editor = true;
    f.editor.test_badges = {
        editor::TestBadge{"Actual value 0.3\u0305 is not within 0.01 of 0.3.", cspan(0, 31), true}};
    f.frame();
    const test::DrawnScene s = test::read_scene(ImGui::GetDrawData());
    // The combining bar must not reach the screen as a character of its own; it is drawn as a line
    // over the digit.
    EXPECT_FALSE(s.shows(U"\u0305"));
    // The expected text is written without spaces, and index 7 in it is the "3": five letters of
    // "value", then "0" and ".".
    test::expect_overline_over(s, U"value0.3is", 7, u32(f.theme.error));
}

TEST(TestBadges, PassedBadgesAndTheSettingOffPaintNothing) {
    for (const bool setting : {true, false}) {
        Frames f("(check-equal? 1 1)\n(check-equal? 1 2)\n");
        f.settings.test_results_in_editor = setting;
        // With the setting on, both badges have passed. With it off, the second one has failed, so
        // only the setting can keep it from being painted.
        f.editor.test_badges = {editor::TestBadge{"", cspan(0, 18), false}, editor::TestBadge{"boom", cspan(19, 37), !setting}};
        f.frame();
        EXPECT_EQ(box_of(u32(f.theme.error, 30)).count, 0) << "setting " << setting;
    }
}

// ---------------------------------------------------------------------------
// Inline images
// ---------------------------------------------------------------------------

// A renderer that records what it was asked to hold.
class RecordingBackend : public gui::TextureBackend {
public:
    std::expected<ImTextureID, std::string> create_texture(const gui::RgbaImage& image) override {
        // Ids count up from 1 and are not used again, so none equals the null texture and a new
        // texture cannot be mistaken for a destroyed one.
        const auto id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(next++));
        // One pixel is enough to tell the one-coloured test pictures apart. An image of under 4
        // bytes is recorded as black.
        first_pixel[id] = image.pixels.size() >= 4 ? std::array<uint8_t, 3>{image.pixels[0], image.pixels[1], image.pixels[2]}
                                                   : std::array<uint8_t, 3>{};
        ++created;
        return id;
    }
    // Forgetting the id makes `image_quads` skip it, so a quad still drawn with a destroyed
    // texture is not counted. `created` stays as it is and counts creations over the whole test.
    void destroy_texture(ImTextureID id) override { first_pixel.erase(id); }
    int max_texture_side() const override { return 4096; }

    int created = 0;
    intptr_t next = 1;
    std::map<ImTextureID, std::array<uint8_t, 3>> first_pixel;
};

InlineImage solid_image(std::uint32_t w, std::uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<std::uint8_t> px;
    px.reserve(std::size_t{w} * h * 4);
    // Four bytes per pixel at full opacity. The width is widened to `size_t` first, so the product
    // is not computed in 32 bits.
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) px.insert(px.end(), {r, g, b, 255});
    std::optional<InlineImage> img = encode_png_base64(std::move(px), w, h);
    EXPECT_TRUE(img);
    return *img;
}

struct ImageFrames : Frames {
    ImageFrames() : Frames("") {
        ctx.set_textures(&cache);
        settings.line_height = 1.625f;  // 26-point rows at 16 points
        frame();
    }
    // `ctx` comes from the base and outlives `cache`, so its pointer is cleared before the cache
    // goes.
    ~ImageFrames() { ctx.set_textures(nullptr); }
    // Boxes of the textured quads, per texture.
    std::vector<std::pair<ImTextureID, Box>> image_quads() const {
        // Keyed by draw list as well as texture, because an inline image and its preview share one
        // texture but lie in different lists. Two uses of a texture in one list would merge into a
        // single box.
        std::map<std::pair<int, ImTextureID>, Box> boxes;
        for (const Vert& v : drawn())
            if (backend.first_pixel.contains(v.tex)) boxes[{v.list, v.tex}].add(v);
        std::vector<std::pair<ImTextureID, Box>> out;
        for (const auto& [key, b] : boxes) out.emplace_back(key.second, b);
        return out;
    }
    RecordingBackend backend;
    // Declared after `backend`, so it is destroyed first, while the backend it points to still
    // exists.
    gui::TextureCache cache{&backend};
};

TEST(InlineImages, WideAndTallPicturesKeepTheirSlotBounds) {
    // Both extremes get a quad 22 points high in a 26-point row. The wide picture stops at 16
    // cells, and the tall one is still 8.8 points wide, 0.4 of the height, where its true ratio
    // would leave 0.22 points.
    struct Case {
        std::uint32_t w, h;
        float cells;  // width in cells, or 0 to use `points`
        float points;
    } cases[] = {{1000, 10, 16, 0}, {10, 1000, 0, 8.8f}};
    for (const Case& c : cases) {
        ImageFrames f;
        ASSERT_EQ(f.editor.row_height, 26);
        f.editor.insert_image(solid_image(c.w, c.h, 200, 10, 10));
        f.frame();
        const auto quads = f.image_quads();
        ASSERT_EQ(quads.size(), 1u) << c.w << "x" << c.h;
        const float want = c.cells > 0 ? c.cells * f.editor.char_width : c.points;
        EXPECT_NEAR(quads[0].second.w(), want, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(quads[0].second.h(), 22, 0.01) << c.w << "x" << c.h;
    }
}

TEST(InlineImages, HoverShowsAPreviewAtItsScale) {
    // The small picture is shown at twice its size, the large one at a fifth of it, 320 points
    // wide; both keep their 2 to 1 ratio.
    struct Case {
        std::uint32_t w, h;
        float pw, ph;
    } cases[] = {{100, 50, 200, 100}, {1600, 800, 320, 160}};
    for (const Case& c : cases) {
        ImageFrames f;
        f.editor.insert_image(solid_image(c.w, c.h, 10, 200, 10));
        f.frame();
        // The larger picture is decoded off this thread, the smaller at once.
        EXPECT_EQ(f.cache.decoding(), c.w * c.h > 1u << 20) << c.w << "x" << c.h;
        // 1600 × 800 is 1,280,000 pixels, above the limit of 1,048,576, so that picture is still
        // being decoded. It is waited for here, and only the next frame can draw it.
        f.cache.finish_decoding();
        f.frame();
        auto quads = f.image_quads();
        ASSERT_EQ(quads.size(), 1u);
        const Box inline_box = quads[0].second;
        f.move_to({(inline_box.x0 + inline_box.x1) / 2, (inline_box.y0 + inline_box.y1) / 2});
        f.frame();
        quads = f.image_quads();
        ASSERT_EQ(quads.size(), 2u) << "the inline image and its preview";
        // Both quads use one texture and their order depends on the lists, so the preview is
        // recognised as the wider one.
        const Box preview = quads[0].second.w() > quads[1].second.w() ? quads[0].second : quads[1].second;
        EXPECT_NEAR(preview.w(), c.pw, 0.01);
        EXPECT_NEAR(preview.h(), c.ph, 0.01);
        EXPECT_NEAR(preview.y0, f.mouse.y + 6 + 6, 0.01) << "below the pointer, inside a 6-point margin";
        EXPECT_EQ(f.backend.created, 1) << "decoded once for both";
    }
}

TEST(InlineImages, UnknownPlaceholdersDrawNothing) {
    ImageFrames f;
    f.editor.insert_image(solid_image(100, 50, 10, 10, 200));
    f.frame();
    ASSERT_EQ(f.image_quads().size(), 1u);
    // A placeholder char that the map does not know.
    f.type(encode_utf8(std::u32string(1, char32_t{0xF0042})));
    f.frame();
    EXPECT_EQ(f.image_quads().size(), 1u);
}

TEST(InlineImages, APictureClaimingAHugeSizeDrawsNothingAndAllocatesNothing) {
    ImageFrames g;
    InlineImage small = solid_image(2, 2, 1, 2, 3);
    std::vector<std::uint8_t> bytes = *small.png;
    // In a PNG, bytes 16 to 19 hold the width and 20 to 23 the height, high byte first, so 00 00
    // FF FF claims 65535. The pixel data stays that of a 2 × 2 picture; decoding at the claimed
    // size would need about 17 GB.
    for (int i : {16, 20}) bytes[i] = 0, bytes[i + 1] = 0, bytes[i + 2] = 0xFF, bytes[i + 3] = 0xFF;
    std::optional<InlineImage> huge = image_from_png(std::move(bytes));
    ASSERT_TRUE(huge);
    ASSERT_EQ(huge->width, 65535u);
    g.editor.insert_image(*huge);
    g.frame();
    EXPECT_TRUE(g.image_quads().empty());
    // Over the placeholder itself: 5 points left of where column 1 begins and half of the 26-point
    // row down.
    g.move_to({g.editor.column_x(0, 1) - 5, g.editor.row_top(0) + 13});
    g.frame();
    EXPECT_TRUE(g.image_quads().empty()) << "no preview either";
    EXPECT_EQ(g.backend.created, 0);
    ASSERT_EQ(g.cache.size(), 1u);
    EXPECT_FALSE(*g.cache.find(editor::embedded_image_key(huge->png->data(), huge->png->size()))) << "the refusal is kept";
}

// `show_image_preview` over a text of its own, in one frame of its own.
ImagePreviewShown preview_frame(ImageFrames& f, const gui::Galley& galley, std::u32string_view text,
                                const editor::ImageMap& images, Vec2 pointer) {
    // The pointer has to be set before `NewFrame`, which is where the toolkit takes in the mouse
    // position.
    ImGui::GetIO().MousePos = ImVec2(pointer.x, pointer.y);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImagePreviewShown shown =
        show_image_preview(ImGui::GetWindowDrawList(), galley, text, images, {10, 100}, 20, &f.cache);
    ImGui::End();
    // Produces the draw data that `image_quads` reads, so after this call the search sees this
    // frame and no longer the editor's.
    ImGui::Render();
    return shown;
}

TEST(ImagePreview, StripWidthAndPreviewScale) {
    struct Case {
        std::uint32_t w, h;
        float strip, pw, ph;
    } cases[] = {{1000, 500, 40, 320, 160}, {50, 50, 20, 100, 100}};
    for (const Case& c : cases) {
        ImageFrames f;
        const char32_t key = editor::kFirstPlaceholder;
        editor::ImageMap images{{key, solid_image(c.w, c.h, 10, 200, 10)}};
        // The placeholder is character 2, so its slot ends where character 3 begins; the strip
        // stops 2 points before that.
        const std::u32string text = U"ab" + std::u32string(1, key) + U"c";
        gui::LayoutJob job;
        job.append(std::u32string_view(text), gui::TextFormat{});
        const gui::Galley galley = gui::layout(job);
        // A pointer far outside the window gives the strip without a preview, and the box it
        // returns says where to point next.
        ImagePreviewShown shown = preview_frame(f, galley, text, images, {-100, -100});
        ASSERT_EQ(shown.images.size(), 1u);
        const editor::BoxF box = shown.images[0];
        EXPECT_FLOAT_EQ(box.x1 - box.x0, c.strip);
        EXPECT_FLOAT_EQ(box.y1 - box.y0, 20);
        EXPECT_FLOAT_EQ(box.x1, 10 + galley.x_of(CharPos{3}) - 2);
        EXPECT_FALSE(shown.preview);
        // The toolkit floors the pointer; the edges count as inside.
        const Vec2 edge{std::ceil(box.x0), std::floor(box.y1)};
        shown = preview_frame(f, galley, text, images, edge);
        ASSERT_TRUE(shown.preview);
        EXPECT_FLOAT_EQ(shown.preview->x1 - shown.preview->x0, c.pw);
        EXPECT_FLOAT_EQ(shown.preview->y1 - shown.preview->y0, c.ph);
        // The same texture entries as the editor's inline images: decoded once.
        preview_frame(f, galley, text, images, edge);
        EXPECT_EQ(f.backend.created, 1);
    }
}

TEST(ImagePreview, AHugeClaimedSizeDrawsNothingLarge) {
    ImageFrames f;
    InlineImage small = solid_image(2, 2, 1, 2, 3);
    std::vector<std::uint8_t> bytes = *small.png;
    for (int i : {16, 20}) bytes[i] = 0, bytes[i + 1] = 0, bytes[i + 2] = 0xFF, bytes[i + 3] = 0xFF;
    std::optional<InlineImage> huge = image_from_png(std::move(bytes));
    ASSERT_TRUE(huge);
    const char32_t key = editor::kFirstPlaceholder;
    editor::ImageMap images{{key, *huge}};
    const std::u32string text(1, key);
    gui::LayoutJob job;
    job.append(std::u32string_view(text), gui::TextFormat{});
    const gui::Galley galley = gui::layout(job);
    const ImagePreviewShown shown = preview_frame(f, galley, text, images, {-100, -100});
    // The slot is still reported for a picture that cannot be drawn, which is what gives the hover
    // below a place to aim at.
    ASSERT_EQ(shown.images.size(), 1u);
    preview_frame(f, galley, text, images, {shown.images[0].x0 + 1, shown.images[0].y0 + 1});
    EXPECT_EQ(f.backend.created, 0);
    EXPECT_TRUE(f.image_quads().empty());
    EXPECT_FALSE(*f.cache.find(editor::embedded_image_key(huge->png->data(), huge->png->size())));
}

TEST(InlineImages, ANewPictureOfTheSameLengthNeverShowsAnOldOnesPixels) {
    ImageFrames f;
    InlineImage a = solid_image(20, 10, 255, 0, 0);
    InlineImage b = solid_image(20, 10, 0, 0, 255);
    // The same length, so that b could take a's place in memory.
    std::vector<std::uint8_t> pa = *a.png, pb = *b.png;
    // Zero bytes are added after the end of the shorter PNG. The picture decodes as before, but
    // length no longer tells the two apart.
    pa.resize(std::max(pa.size(), pb.size()));
    pb.resize(pa.size());
    a = *image_from_png(std::move(pa));
    b = *image_from_png(std::move(pb));
    // A copy of the bytes, so that `b` itself can be dropped below and the picture built again
    // later in new memory.
    const std::vector<std::uint8_t> b_bytes = *b.png;

    f.editor.insert_image(std::move(a));
    f.frame();
    auto quads = f.image_quads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(f.backend.first_pixel[quads[0].first], (std::array<uint8_t, 3>{255, 0, 0}));

    // Delete it and drop every reference: a new buffer has no history.
    f.editor.buffer = test::marked_buffer("");
    b = InlineImage{};
    // A frame without the picture lets the cache release its entry before the new picture arrives.
    f.frame();
    f.editor.insert_image(*image_from_png(std::vector<std::uint8_t>(b_bytes)));
    f.frame();
    quads = f.image_quads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(f.backend.first_pixel[quads[0].first], (std::array<uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(f.cache.size(), 1u) << "the old picture's entry was released";
}

// ---------------------------------------------------------------------------
// Scrollbar
// ---------------------------------------------------------------------------

editor::StripGeometry strip_of(const Frames& f) {
    // Computes the geometry from the metrics of the last frame, so call it after a frame that has
    // seen the current area and text. The content height is the lines times the row height plus
    // the extra scroll space.
    const ViewMetrics& m = f.editor.metrics;
    return editor::strip_geometry(f.area.min.y, f.area.max.y, f.area.max.x, m.view_height,
                          static_cast<float>(m.line_count) * m.row_height + m.scroll_space);
}

TEST(Scrollbar, ADocumentThatFitsShowsNoStripEvenWithMatchesAndProblems) {
    Frames f("(foo foo)\n(foo)\n");
    f.editor.problems = {editor::Problem{.shown_since = {}, .message = "m", .range = cspan(1, 4), .severity = editor::Severity::Error, .origin = editor::ProblemOrigin::Run}};
    f.editor.open_find(false);
    f.editor.find.query = "foo";
    f.frame();
    // Confirms that there are matches to mark; without them the missing marks would prove nothing.
    ASSERT_EQ(f.editor.find.matches.size(), 3u);
    EXPECT_FALSE(strip_of(f).shown);
    EXPECT_EQ(box_of(u32(f.theme.text_accent, 180)).count, 0);
    EXPECT_EQ(box_of(u32(f.theme.scrollbar_thumb)).count, 0);
    EXPECT_EQ(count_rgb(f.theme.error, f.right() - 6.5f, f.right()), 0);
}

TEST(Scrollbar, ALongFileHasAShortThumbAndAClickAtTheBottomScrollsToTheEnd) {
    Frames f(lines(10000));
    const editor::StripGeometry g = strip_of(f);
    ASSERT_TRUE(g.shown);
    const Box thumb = box_of(u32(f.theme.scrollbar_thumb));
    ASSERT_GT(thumb.count, 0);
    // 28 points is the thumb's length for this long file, and the drawn box has to agree with the
    // computed one.
    EXPECT_FLOAT_EQ(g.thumb, 28);
    EXPECT_NEAR(thumb.h(), 28, 1.5);
    f.click({f.right() - 6, f.area.max.y - 2});
    EXPECT_FLOAT_EQ(f.editor.scroll.y, g.max_scroll);
    EXPECT_EQ(f.marked(), "|" + lines(10000)) << "the click placed no caret";
}

TEST(Scrollbar, DraggingHalfOfFreeScrollsHalfTheRangeEitherWayClamped) {
    Frames f(lines(10000));
    const editor::StripGeometry g = strip_of(f);
    const std::string before = f.marked();
    auto drag = [&f](float dy) {
        f.move_to({f.right() - 6, 300});
        f.press();
        // Moves in four equal steps with a frame after each: a `dy` of 100 visits 325, 350, 375
        // and 400. The full distance has been seen by a frame before the button is released.
        for (int i = 1; i <= 4; ++i) {
            f.move_to({f.right() - 6, 300 + dy * static_cast<float>(i) / 4});
            f.frame();
        }
        f.release();
    };
    drag(g.free / 2);
    EXPECT_NEAR(f.editor.scroll.y, g.max_scroll / 2, 2);
    drag(-g.free / 2);
    EXPECT_NEAR(f.editor.scroll.y, 0, 2);
    drag(-g.free / 2);
    EXPECT_EQ(f.editor.scroll.y, 0) << "clamped at the start";
    // The first drag covers the whole range from the start, and the quarter after it has nowhere
    // left to go.
    drag(g.free);
    drag(g.free / 4);
    EXPECT_FLOAT_EQ(f.editor.scroll.y, g.max_scroll) << "clamped at the end";
    EXPECT_EQ(f.marked(), before) << "a drag on the strip leaves the selections alone";
    EXPECT_FALSE(f.editor.dragging);
}

TEST(Scrollbar, TheCaretMarkOnTheLastLineStaysInsideTheTrack) {
    // The text ends in a newline, so the caret sits on an empty line after the last "(x)", the
    // lowest place a mark can have.
    Frames f(lines(10000) + "|");
    const Box caret = box_of(u32(f.theme.text, 70));
    ASSERT_GT(caret.count, 0);
    EXPECT_LE(caret.y1, f.area.max.y);
    EXPECT_GT(caret.y0, f.area.max.y - 10);
}

TEST(Scrollbar, AtMostTwoThousandMatchMarksAndNoneOnceTheBarCloses) {
    Frames f(lines(3000, "zz"));
    f.editor.open_find(false);
    f.editor.find.query = "zz";
    f.frame();
    ASSERT_EQ(f.editor.find.matches.size(), 3000u);
    // The marks of the first 2000 matches reach down to the 2000th line only.
    const editor::StripGeometry g = strip_of(f);
    const Box marks = box_of(u32(f.theme.text_accent, 180));
    ASSERT_GT(marks.count, 0);
    const std::uint64_t n = f.editor.metrics.line_count;
    EXPECT_NEAR(marks.y0, g.line_y(0, f.editor.row_height, n), 1.01);
    EXPECT_NEAR(marks.y1, g.line_y(1999, f.editor.row_height, n) + 2, 1.01);
    EXPECT_LT(marks.y1, g.line_y(2010, f.editor.row_height, n));
    EXPECT_GE(marks.x0, g.left + 2);
    EXPECT_LE(marks.x1, g.left + 6);
    // Only the bar is closed and the query stays, so the marks must depend on the bar being open.
    f.editor.find.open = false;
    f.frame();
    EXPECT_EQ(box_of(u32(f.theme.text_accent, 180)).count, 0);
}

TEST(Scrollbar, TensOfThousandsOfMarksStayWithinOneDrawList) {
    // Each mark drawn on its own overflowed the draw list's 16-bit indices
    // (an abort inside the toolkit).
    Frames f(lines(20000));
    for (std::uint64_t i = 0; i < 20000; ++i) {
        const std::uint64_t at = i * 4;
        f.editor.problems.push_back({.shown_since = {}, .message = "m", .range = cspan(at, at + 3),
                                     .severity = i % 2 ? editor::Severity::Warning : editor::Severity::Error,
                                     .origin = editor::ProblemOrigin::CheckSyntax});
        f.editor.marked_ranges.push_back({cspan(at, at + 2), i % 2 ? editor::MarkKind::VisualizerWork : editor::MarkKind::VisualizerStep});
    }
    f.frame();
    const editor::StripGeometry g = strip_of(f);
    const Box errors = box_of(u32(f.theme.error), g.right - 6, g.right);
    ASSERT_GT(errors.count, 0);
    EXPECT_NEAR(errors.y0, g.track_top, 1.01);
    // Errors sit on even lines, so the last one is on 19998. Squeezed into the track, neighbouring
    // lines lie far less than a point apart, and the tolerance covers the difference; the 3 is the
    // height of a mark.
    EXPECT_NEAR(errors.y1, g.line_y(19999, f.editor.row_height, f.editor.metrics.line_count) + 3, 1.01);
    EXPECT_GT(box_of(u32(f.theme.warning), g.right - 6, g.right).count, 0);
    EXPECT_GT(box_of(u32(f.theme.terminal_ansi[5]), g.left, g.left + 7).count, 0);
}

TEST(Scrollbar, AnEditorShorterThanAThumbKeepsItsOffset) {
    Frames f("(a)\n(b)\n(c)\n(d)\n(e)", true);
    // Only 24 points high, less than the 28 of the shortest thumb seen above, so `free` is not
    // positive and a drag has no range to be a fraction of.
    f.area = {{0, 100}, {400, 124}};
    f.editor.scroll.y = 20;
    f.frame();
    const editor::StripGeometry g = strip_of(f);
    ASSERT_TRUE(g.shown);
    ASSERT_LE(g.free, 0);
    // Read after the frame, so the comparison starts from the offset the editor has settled on,
    // not from the 20 set by hand.
    const float before = f.editor.scroll.y;
    f.click({394, 110});
    EXPECT_EQ(f.editor.scroll.y, before);
    // Nearly the full height of the strip, pressed near its top and released near its bottom, in
    // contrast to the plain click above.
    f.move_to({394, 102});
    f.press();
    f.move_to({394, 123});
    f.frame();
    f.release();
    EXPECT_EQ(f.editor.scroll.y, before);
    EXPECT_TRUE(std::isfinite(f.editor.scroll.y));
}

}  // namespace
}  // namespace vandrel::editor_view
