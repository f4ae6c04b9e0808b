// Heap boxes, their rings and the reference arrows, read back from the
// recorded shapes; images from the runner through the texture cache.
#include "visualizer/heap_paint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "gui/textures.h"
#include "paint_harness.h"
#include "platform/png.h"
#include "viz_values.h"

namespace vandrel {
namespace {

using gui::ShapeKind;
using test::default_theme;

// Holds what paint_object_boxes reads and writes. The recording decides which borders count as
// created or changed, the layout which boxes are painted and where. arrows, painted and hovered
// are emptied before each paint; exchange, images and animations carry over, which the decode-once
// test relies on.
struct Heap {
    VizRecording recording;
    SnapshotLayout layout;
    AnimationMap animations;
    CanvasExchange exchange;
    VizImages images;
    std::vector<ArrowSource> arrows;
    std::map<std::uint64_t, ImVec4> painted;
    std::optional<std::uint64_t> hovered;

    // Sends the objects with a step of their own.
    void send(std::vector<VizObject> objects) {
        VizStep s = test::make_step("result");
        s.objects = std::move(objects);
        recording.push_step(std::move(s));
    }
    // Extends the paint order as well as the boxes, so tests can read shape 0 as the box placed
    // first. links are positions in the object's field list: {1} marks the second field as a tree
    // link.
    void place(const VizObject& o, VizRect rect, BoxPlacement::Kind kind = BoxPlacement::Kind::Plain,
               std::vector<std::size_t> links = {}) {
        layout.order.push_back(o.id);
        layout.boxes[o.id] = ObjectBox{o, BoxPlacement{kind, std::move(links)}, rect};
    }
    void paint(test::PaintHarness& h, StepIndex step, float z = 1, std::optional<ImVec2> hover = std::nullopt,
               gui::TextureCache* textures = nullptr) {
        arrows.clear();
        painted.clear();
        hovered.reset();
        h.paint(z, 1, [&](const PaintContext& base) {
            PaintContext ctx = base;
            ctx.layout = &layout;
            ctx.char_width = 8;
            const HeapFrame frame{&recording, step, &animations, 0, hover, &exchange, &images, textures};
            paint_object_boxes(ctx, frame, arrows, painted, hovered);
        });
    }
};

// The fill of a box with neither focus dimming nor creation tint. Tests derive the dimmed and
// tinted fills from it and compare exactly, so it has to stay equal to the painter's own mix.
Color card_fill_of() {
    return mix_colors(UiColors::from_theme(default_theme()).base_fill, default_theme().text, 0.035f);
}

// The kind of the rest decides what its half of the cell shows. The first cell refers to object 2
// and yields an arrow source; the second gets the slash although its rest, 3, is not the empty
// list.
TEST(HeapBoxes, ACellWithAPrimitiveRestShowsTheSlashAndAnObjectRestADot) {
    test::PaintHarness h;
    Heap heap;
    const VizObject a = test::cons(1, test::num(1), test::ref(2));
    const VizObject b = test::cons(2, test::num(2), test::num(3));  // an improper end
    // Sent with b first but placed with a first. Painting follows the placing, so slashes[0] below
    // is a's divider, at 0 + 30, while b's cell starts at 80.
    heap.send({b, a});
    heap.place(a, {0, 0, 56, 32}, BoxPlacement::Kind::Cell);
    heap.place(b, {80, 0, 136, 32}, BoxPlacement::Kind::Cell);
    heap.paint(h, 0);
    const auto slashes = h.shapes.of(ShapeKind::Line);
    std::vector<gui::ShapeRecord> slash;
    for (const auto& s : slashes)
        if (s.width == 1.2f) slash.push_back(s);
    ASSERT_EQ(slash.size(), 1u);
    EXPECT_EQ(slash[0].color, default_theme().text_placeholder);
    EXPECT_GT(slash[0].min.x, 80);  // in the second cell
    ASSERT_EQ(heap.arrows.size(), 1u);
    EXPECT_EQ(heap.arrows[0].target, 2u);
    EXPECT_FALSE(heap.arrows[0].emphasised);
    // The divider sits after the left part: "1" is one character, clamp(8 + 14, 30, 140).
    EXPECT_FLOAT_EQ(slashes[0].min.x, 30);
}

// An unset focus and an empty one are opposites: unset leaves both boxes at full opacity, while an
// empty set holds neither id and dims both. With {1}, object 2 alone drops to 0.45 of its opacity.
TEST(HeapBoxes, FocusDimsTheBoxesOutsideIt) {
    struct Case {
        const char* name;
        std::optional<std::set<std::uint64_t>> focus;
        bool dim1, dim2;
    };
    const Case cases[] = {{"no focus set", std::nullopt, false, false},
                          {"focus on 1", std::set<std::uint64_t>{1}, false, true},
                          {"present but empty", std::set<std::uint64_t>{}, true, true}};
    test::PaintHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heap heap;
        VizObject o1, o2;
        o1.id = 1;
        o1.k = o2.k = "other";
        o2.id = 2;
        heap.send({o1, o2});
        heap.place(o1, {0, 0, 60, 30});
        heap.place(o2, {100, 0, 160, 30});
        heap.layout.focus = c.focus;
        heap.paint(h, 5);  // a later step: no change marks
        const auto fills = h.shapes.of(ShapeKind::Fill);
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_EQ(fills[0].color, c.dim1 ? gui::scale_opacity(card_fill_of(), 0.45f) : card_fill_of());
        EXPECT_EQ(fills[1].color, c.dim2 ? gui::scale_opacity(card_fill_of(), 0.45f) : card_fill_of());
    }
}

// The first send of an id counts as its creation and a later one as a change, even with equal
// content. At step 1 the vector was not sent, so its border is the plain outline of width 1.
TEST(HeapBoxes, CreatedAndChangedBordersShowOnlyAtThatStep) {
    test::PaintHarness h;
    Heap heap;
    VizObject v;
    v.id = 3;
    v.k = "vector";
    // Items 7 to 9 cannot be mistaken for the index labels 0 to 2, so each text can be counted on
    // its own.
    v.items = {test::num(7), test::num(8), test::num(9)};
    heap.send({v});   // step 0: created
    heap.send({});    // step 1: nothing
    heap.send({v});   // step 2: sent again, changed
    heap.place(v, {0, 0, 120, 54});
    const Theme& th = default_theme();
    struct Case {
        StepIndex step;
        float width;
        Color colour;
    };
    const Color line = UiColors::from_theme(th).frame_outline;
    for (const Case& c : {Case{0, 1.5f, success_color(th)}, Case{1, 1.0f, line}, Case{2, 1.5f, th.warning}}) {
        SCOPED_TRACE(c.step);
        heap.paint(h, c.step);
        const auto strokes = h.shapes.of(ShapeKind::Stroke);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_FLOAT_EQ(strokes[0].width, c.width);
        EXPECT_EQ(strokes[0].color, c.colour);
    }
    // The index labels count from 0.
    for (const char* index : {"0", "1", "2"}) EXPECT_EQ(h.shapes.texts(index).size(), 1u) << index;
    EXPECT_TRUE(h.shapes.texts("3").empty());
    EXPECT_EQ(h.shapes.texts("9").size(), 1u);
}

TEST(HeapBoxes, ACreatedTreeNodeHasAWiderBorderAndATintedFill) {
    test::PaintHarness h;
    Heap heap;
    // Both nodes have their link in field 1, left. The root's holds a reference and the leaf's
    // holds false, which covers a link with a child and one without.
    const VizObject leaf = test::strukt(2, "node", {{"val", test::num(3)}, {"left", test::false_value()}});
    const VizObject root = test::strukt(1, "node", {{"val", test::num(67)}, {"left", test::ref(2)}});
    heap.send({leaf, root});
    heap.place(root, {0, 0, 60, 34}, BoxPlacement::Kind::TreeNode, {1});
    heap.place(leaf, {0, 86, 60, 120}, BoxPlacement::Kind::TreeNode, {1});
    heap.paint(h, 0);
    const auto strokes = h.shapes.of(ShapeKind::Stroke);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_FLOAT_EQ(strokes[0].width, 1.6f);
    // Creation shows twice on a tree node: in the border, 1.6 where a vector's is 1.5, and in the
    // success colour mixed into the fill.
    EXPECT_EQ(h.shapes.of(ShapeKind::Fill).at(0).color, mix_colors(card_fill_of(), success_color(default_theme()), 0.16f));
    // The root's link is an edge with the field's name; the leaf's is a stub and ∅.
    ASSERT_EQ(heap.arrows.size(), 1u);
    EXPECT_TRUE(heap.arrows[0].tree_edge);
    EXPECT_EQ(heap.arrows[0].label, "left");
    EXPECT_EQ(h.shapes.texts("\xE2\x88\x85").size(), 1u);
    // Numbers in the label: the number colour.
    EXPECT_EQ(h.shapes.texts("67").at(0).color, default_theme().syntax_number.color);

    // One step after the creation, with nothing sent in between, border and fill are back to the
    // plain ones.
    heap.paint(h, 1);
    EXPECT_FLOAT_EQ(h.shapes.of(ShapeKind::Stroke).at(0).width, 1.0f);
    EXPECT_EQ(h.shapes.of(ShapeKind::Fill).at(0).color, card_fill_of());
}

// A ring is a second stroke around the border, drawn for an object with a colour in the exchange.
// Pointing at the box or hovering its explanation makes it thicker and moves it outward.
TEST(HeapBoxes, RingsGrowForTheHoveredObject) {
    test::PaintHarness h;
    Heap heap;
    VizObject o;
    o.id = 9;
    o.k = "other";
    o.text = "#<thing>";
    heap.send({o});
    heap.place(o, {100, 100, 200, 130});
    const Color red = rgb(220, 40, 40);
    heap.exchange.object_colors[9] = red;
    struct Case {
        const char* name;
        std::optional<ImVec2> hover;
        std::optional<std::uint64_t> explain;
        float width, out;
    };
    // The pointer is in painted coordinates. At zoom 2 the box covers 200 to 400 across and 200 to
    // 260 down, so (300, 230) lies inside it.
    for (const Case& c : {Case{"plain", std::nullopt, std::nullopt, 1.6f, 3},
                          Case{"pointer", ImVec2(300, 230), std::nullopt, 2.5f, 4},
                          Case{"explanation", std::nullopt, 9, 2.5f, 4}}) {
        SCOPED_TRACE(c.name);
        // The exchange outlives a paint, so each case sets this anew; nullopt clears what an
        // earlier case left.
        heap.exchange.explain_hover = c.explain;
        heap.paint(h, 3, 2, c.hover);
        const auto strokes = h.shapes.of(ShapeKind::Stroke);
        ASSERT_EQ(strokes.size(), 2u);
        EXPECT_EQ(strokes[1].color, red);
        // The width is compared without the zoom, the gap with it: 3 units become 6, and 4 become
        // 8.
        EXPECT_FLOAT_EQ(strokes[1].width, c.width);
        EXPECT_FLOAT_EQ(strokes[0].min.x - strokes[1].min.x, c.out * 2);
        // A hovered explanation enlarges the ring but does not count as a hovered object; that
        // result comes from the pointer.
        EXPECT_EQ(heap.hovered.has_value(), c.hover.has_value());
    }
    heap.exchange.object_colors.clear();
    heap.paint(h, 3, 2, ImVec2(300, 230));
    EXPECT_EQ(h.shapes.of(ShapeKind::Stroke).size(), 1u);  // no colour, no ring
}

// An arrow ends at the middle of a side, with its direction pointing into the box, whose centre is
// (450, 320).
TEST(ReferenceArrows, TheEndSideFollowsWhereTheBoxLies) {
    const ImVec4 box(400, 300, 500, 340);
    struct Case {
        const char* name;
        ArrowSource source;
        ImVec2 end, direction;
    };
    // A source reads: label, start x and y, target id, opacity, emphasised, tree edge. A start at
    // x 430 is within 400 to 500 and ends at the top's middle, 450, not straight below itself. The
    // tree edge starts where the first case does, yet ends on top instead of at the left side.
    const Case cases[] = {
        {"far to the right", {std::nullopt, 100, 320, 1, 1, false, false}, ImVec2(400, 320), ImVec2(1, 0)},
        {"below within its width", {std::nullopt, 430, 100, 1, 1, false, false}, ImVec2(450, 300), ImVec2(0, 1)},
        {"to the left", {std::nullopt, 700, 320, 1, 1, false, false}, ImVec2(500, 320), ImVec2(-1, 0)},
        {"inside", {std::nullopt, 450, 320, 1, 1, false, false}, ImVec2(450, 300), ImVec2(0, 1)},
        {"tree edge", {std::string("left"), 100, 320, 1, 1, false, true}, ImVec2(450, 300), ImVec2(0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArrowEnd e = arrow_end(c.source, box);
        EXPECT_FLOAT_EQ(e.point.x, c.end.x);
        EXPECT_FLOAT_EQ(e.point.y, c.end.y);
        EXPECT_FLOAT_EQ(e.direction.x, c.direction.x);
        EXPECT_FLOAT_EQ(e.direction.y, c.direction.y);
    }
}

// Where an arrow ends is known once the boxes are painted, so arrows come last in time but have to
// lie lowest. A slot reserved before the cards and filled after them gives both.
TEST(ReferenceArrows, GoIntoTheReservedSlotWithTheirColourWidthAndHead) {
    test::PaintHarness h;
    const Theme& th = default_theme();
    std::vector<ArrowSource> arrows{{std::nullopt, 100, 100, 1, 1, true, false},
                                    {std::nullopt, 100, 100, 1, 0.5f, false, false},
                                    {std::string("left"), 100, 100, 1, 1, false, true},
                                    {std::nullopt, 100, 100, 99, 1, false, false}};  // never placed
    // Targets are looked up here. 99 has no entry, so four sources leave three curves and three
    // heads.
    std::map<std::uint64_t, ImVec4> painted{{1, ImVec4(400, 300, 500, 340)}};
    h.paint(2, 1, [&](const PaintContext& ctx) {
        ctx.painter->reserve_slot();
        ctx.painter->fill_rect(ImVec4(0, 0, 10, 10), rgb(1, 2, 3));  // a card painted before the arrows
        paint_reference_arrows(ctx, arrows, painted);
    });
    const auto curves = h.shapes.of(ShapeKind::Bezier);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0].color, visualizer_accent_color(th));
    EXPECT_FLOAT_EQ(curves[0].width, 1.6f);
    EXPECT_EQ(curves[1].color, gui::scale_opacity(color_with_alpha(visualizer_accent_color(th), 150), 0.5f));
    EXPECT_FLOAT_EQ(curves[1].width, 1.2f);
    EXPECT_EQ(curves[2].color, mix_colors(UiColors::from_theme(th).frame_outline, th.text, 0.3f));
    // A tree edge leaves downward: P1 straight below the start.
    EXPECT_FLOAT_EQ(curves[2].points[1].x, 100);
    // The head's tip at the end, 6z deep.
    const auto heads = h.shapes.of(ShapeKind::Triangle);
    ASSERT_EQ(heads.size(), 3u);
    // The tip touches the box's left side at 400. The arrow runs to the right, so the corner
    // behind it is 6 × 2 = 12 less, at 388.
    EXPECT_FLOAT_EQ(heads[0].points[0].x, 400);
    EXPECT_FLOAT_EQ(heads[0].points[1].x, 400 - 12);
    EXPECT_EQ(h.shapes.texts("left").size(), 1u);
    // Merged, every arrow shape lies beneath the card painted before it.
    const auto merged = h.shapes.log.merged();
    EXPECT_EQ(merged.back().kind, ShapeKind::Fill);
    for (std::size_t i = 0; i + 1 < merged.size(); ++i) EXPECT_EQ(merged[i].channel, 0);
}

// A failed decode is remembered as an entry with no bytes under the object's id; without it the
// same text would be decoded again at the second paint.
TEST(HeapImages, BadBase64IsDecodedOnceAndCachedEmpty) {
    test::PaintHarness h;
    Heap heap;
    VizObject img;
    img.id = 4;
    img.k = "image";
    img.png = "not base64!";
    img.width = img.height = 10;
    heap.send({img});
    heap.place(img, {0, 0, 22, 22});
    heap.paint(h, 0);
    heap.paint(h, 0);
    EXPECT_EQ(heap.images.decode_calls, 1u);
    // Checked before bytes[4] is read: operator[] would insert an empty entry by itself, and the
    // next check would pass for the wrong reason.
    ASSERT_EQ(heap.images.bytes.count(4), 1u);
    EXPECT_TRUE(heap.images.bytes[4].empty());
    EXPECT_TRUE(h.shapes.of(ShapeKind::Image).empty());
    EXPECT_EQ(h.shapes.of(ShapeKind::Fill).at(0).color, rgb(255, 255, 255));
}

// A renderer that only counts.
class CountingBackend final : public gui::TextureBackend {
public:
    std::expected<ImTextureID, std::string> create_texture(const gui::RgbaImage&) override {
        ++created;
        // The counter is raised first, so ids start at 1, differ for each texture and are not the
        // null id.
        return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(created));
    }
    void destroy_texture(ImTextureID) override { ++destroyed; }
    int max_texture_side() const override { return 4096; }
    int created = 0, destroyed = 0;
};

std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 200);
    auto image = encode_png_base64(std::move(rgba), w, h);
    return *image->png;
}

// Resident memory in KiB. The second number of Linux's statm counts pages: with pages of 4096
// bytes, 1000 of them are 4000 KiB. If the file cannot be opened, the result is 0.
long rss_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Textures live as long as the recording's images, not as long as the cache, which outlives both
// heaps here.
TEST(HeapImages, PicturesAreShownUnderTheirRecordingsKeyAndFreedWithIt) {
    test::PaintHarness h;
    CountingBackend backend;
    gui::TextureCache cache(&backend);
    VizObject img;
    img.id = 1;
    img.k = "image";
    img.png = base64_encode(png_of(4, 4));
    img.width = img.height = 4;
    std::string first_key;
    {
        Heap heap;
        heap.send({img});
        heap.place(img, {0, 0, 16, 16});
        heap.paint(h, 0, 1, std::nullopt, &cache);
        EXPECT_EQ(backend.created, 1);
        const auto images = h.shapes.of(ShapeKind::Image);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_FLOAT_EQ(images[0].min.x, 6);  // 6z inside the box
        first_key = heap.images.key(img);
        EXPECT_EQ(first_key.rfind("bytes://viz/", 0), 0u);
        // The key ends in the object's id and the length of its base64 text, so a text of another
        // length under the same id has another key.
        EXPECT_TRUE(first_key.ends_with("/1-" + std::to_string(img.png->size()) + ".png"));
        // A second recording with the same object id gets a key of its own.
        Heap other;
        EXPECT_NE(other.images.key(img), first_key);
    }
    // Both recordings are gone, and so are their textures.
    EXPECT_EQ(cache.find(first_key), nullptr);
    // One texture, not two: the second heap was asked for a key but painted nothing.
    EXPECT_EQ(backend.destroyed, 1);
}

TEST(HeapImages, AHeaderClaiming65535SquareIsRefusedWithoutALargeAllocation) {
    test::PaintHarness h;
    CountingBackend backend;
    gui::TextureCache cache(&backend);
    std::vector<std::uint8_t> png = png_of(2, 2);
    // IHDR width and height, big-endian, right after the chunk's length and type.
    for (std::size_t at : {16u, 20u}) {
        // The bytes 00 00 FF FF make 65535. Offset 16 is the 8-byte PNG signature plus 4 bytes of
        // length and 4 of type; the height follows at 20.
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = 0xFF;
        png[at + 3] = 0xFF;
    }
    Heap heap;
    VizObject img;
    img.id = 2;
    img.k = "image";
    img.png = base64_encode(png);
    img.width = img.height = 65535;
    heap.send({img});
    heap.place(img, {0, 0, 152, 152});
    // Measured after the picture is encoded and sent, so the difference covers the paint and not
    // the preparation.
    const long before = rss_kib();
    heap.paint(h, 0, 1, std::nullopt, &cache);
    const long grown = rss_kib() - before;
    EXPECT_EQ(backend.created, 0);
    const auto* result = cache.find(heap.images.key(img));
    // The refusal itself is cached: null would mean the key is unknown, while an entry without a
    // value means that loading failed.
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(h.shapes.of(ShapeKind::Image).empty());
    EXPECT_LT(grown, 64 * 1024) << "KiB";  // the pixels would be 16 GiB
}

// A hash row's label depends on its key: a reference gives a bullet, the empty list the word
// empty, a primitive its own text. Rows keep the order of the pairs.
TEST(HeapRows, BoxAndHashRowsAreLabelledAsShown) {
    const auto box = box_value_rows({test::num(1)});
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].label, "value");
    const auto hash = hash_pair_rows({{test::ref(3), test::num(1)},
                                      {test::empty_list(), test::num(2)},
                                      {test::prim("'k", "sym"), test::num(3)}});
    ASSERT_EQ(hash.size(), 3u);
    EXPECT_EQ(hash[0].label, "\xE2\x80\xA2");
    EXPECT_EQ(hash[1].label, "empty");
    EXPECT_EQ(hash[2].label, "'k");
    EXPECT_EQ(hash[2].value, test::num(3));
}

}  // namespace
}  // namespace vandrel
