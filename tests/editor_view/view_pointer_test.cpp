// Pointer input through `Editor::show`: clicks, double and triple clicks,
// modifier clicks, gutter presses, drags with auto-scroll, and the
// right-click menu's entries.
#include <gtest/gtest.h>

#include "editor/clipboard.h"
#include "support/editor_frames.h"

namespace vandrel::editor_view {
namespace {

using test::EditorFrames;

void double_click(EditorFrames& f, Vec2 p) {
    f.click(p);
    f.click(p);
}

TEST(EditorPointer, ClickPlacesTheCaretAndClampsPastLineEnds) {
    EditorFrames f("|(define x 1)\nab\n");
    f.click(f.at(0, 3));
    EXPECT_EQ(f.marked(), "(de|fine x 1)\nab\n");
    f.click({f.at(1, 0).x + 500, f.at(1, 0).y});  // far right of a short line
    EXPECT_EQ(f.marked(), "(define x 1)\nab|\n");
    f.click({f.at(0, 2).x, f.at(0, 0).y + 300});  // below the last line
    EXPECT_EQ(f.marked(), "(define x 1)\nab\n|");
}

TEST(EditorPointer, DoubleClickSelectsAWordOrABracketsForm) {
    EditorFrames f("(define (f x) x)\n");
    double_click(f, f.at(0, 3));
    EXPECT_EQ(f.marked(), "(«define» (f x) x)\n");
    double_click(f, f.at(0, 8));  // on the opening bracket of (f x)
    EXPECT_EQ(f.marked(), "(define «(f x)» x)\n");
}

TEST(EditorPointer, TripleClickSelectsTheLineWithItsBreakOrToTheEnd) {
    EditorFrames f("ab\ncd");
    f.click(f.at(0, 1));
    double_click(f, f.at(0, 1));
    EXPECT_EQ(f.marked(), "«ab\n»cd");
    for (int i = 0; i < 30; ++i) f.frame();  // past the double-click time: a new run of clicks
    f.click(f.at(1, 1));
    double_click(f, f.at(1, 1));
    EXPECT_EQ(f.marked(), "ab\n«cd»");
}

// Presses count by their own times: clicks that came together stay a double
// or triple click however slow the frames that hand them over, and clicks
// that came apart stay single however fast.
TEST(EditorPointer, ClicksCountByThePressTimesNotTheFrameClock) {
    struct Case {
        int presses;
        double gap;    // seconds between the presses
        double frame;  // seconds each frame takes
        const char* want;
    };
    const Case cases[] = {
        {2, 0.05, 0.5, "(«define» (f x) x)\n"},
        {3, 0.05, 0.5, "«(define (f x) x)\n»"},
        {2, 0.5, 1.0 / 60.0, "(de|fine (f x) x)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.presses << " presses " << c.gap << " s apart");
        EditorFrames f("(define (f x) x)\n");
        f.frame_seconds = c.frame;
        f.move_to(f.at(0, 3));
        f.frame();
        // All of them arrive during one frame, stamped as they came.
        std::vector<gui::Event> batch;
        for (int i = 0; i < c.presses; ++i) {
            const double at = f.ctx.input().time + 0.001 + c.gap * i;
            for (bool down : {true, false}) {
                batch.push_back(gui::pointer_button(gui::PointerButton::Primary, down, f.mouse.x, f.mouse.y));
                batch.back().time = at;
            }
        }
        f.frame(std::move(batch));
        for (int i = 0; i < 10 && f.feed.has_pending(); ++i) f.frame();
        EXPECT_FALSE(f.feed.has_pending());
        EXPECT_EQ(f.marked(), c.want);
    }
}

// A release counts as a click only when its press was on this editor too:
// an editor shown under a press that began elsewhere (Go to Definition
// opened its file on a Ctrl+click) takes nothing from the release, and its
// next own click works.
TEST(EditorPointer, AReleaseWhosePressWasElsewhereIsNoClick) {
    for (const gui::Modifiers mods : {gui::Modifiers{}, test::ctrl()}) {
        EditorFrames f("|(first x)\nsecond\n");
        const editor_view::Vec2 p = f.at(1, 3);
        const editor_view::Rect full = f.area;
        f.area = editor_view::Rect{{0, 400}, {800, 600}};  // the editor away from the pointer
        f.frame();
        f.move_to(p);
        f.press(mods);
        f.area = full;  // shown under the held press
        f.frame({}, mods);
        f.release(mods);
        f.frame();
        EXPECT_EQ(f.marked(), "|(first x)\nsecond\n");
        EXPECT_TRUE(f.editor.requests.empty());
        f.click(f.at(0, 2));
        EXPECT_EQ(f.marked(), "(f|irst x)\nsecond\n");
    }
}

TEST(EditorPointer, ModifierClicks) {
    EditorFrames f("abc def|");
    f.click(f.at(0, 1), test::ctrl());
    EXPECT_EQ(f.marked(), "a|bc def");
    ASSERT_EQ(f.editor.requests.size(), 1u);
    EXPECT_EQ(f.editor.requests[0], EditorRequest{EditorRequest::GoToDefinition{1}});

    f.click(f.at(0, 5), test::alt());
    EXPECT_EQ(f.marked(), "a|bc d|ef");
    f.click(f.at(0, 5), test::alt());  // at an existing caret: merged
    EXPECT_EQ(f.editor.buffer.selections.size(), 2u);

    f.editor.buffer = test::marked_buffer("ab«cd»ef");
    f.click(f.at(0, 6), test::shift());  // from the primary's anchor
    EXPECT_EQ(f.marked(), "ab«cdef»");
}

TEST(EditorPointer, GutterPressPlacesNothingAndTheMarkerStripTogglesABreakpoint) {
    EditorFrames f("a\nb|\nc");
    const Vec2 line1 = f.at(1, 0);
    f.click({f.editor.text_origin.x - 20, line1.y});
    EXPECT_EQ(f.marked(), "a\nb|\nc");
    f.editor.requests.clear();
    f.click({f.area.min.x + 12, line1.y});  // the marker strip
    ASSERT_EQ(f.editor.requests.size(), 1u);
    EXPECT_EQ(f.editor.requests[0], EditorRequest{EditorRequest::ToggleBreakpoint{1}});
}

TEST(EditorPointer, DragExtendsTheSelectionFromThePress) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
    EditorFrames f("|" + text);
    f.move_to(f.at(2, 2));
    f.press();
    f.move_to(f.at(4, 3));
    f.frame();
    f.frame();
    const editor::Buffer& b = f.editor.buffer;
    EXPECT_EQ(b.primary_selection(), (editor::Selection{b.line_to_char(LineIndex(2)) + CharCount{2}, b.line_to_char(LineIndex(4)) + CharCount{3}}));
    // Held below the editor, the view keeps scrolling frame after frame.
    f.move_to({f.at(4, 3).x, f.area.max.y + 200});
    float last = f.editor.scroll.y;
    for (int i = 0; i < 3; ++i) {
        f.frame();
        EXPECT_GT(f.editor.scroll.y, last);
        last = f.editor.scroll.y;
    }
    f.release();
    EXPECT_FALSE(f.editor.drag_origin);
}

// The pointer step alone, without the view pass that follows the caret.
struct StepFixture {
    Editor e = Editor::make("alpha beta gamma\nsecond line\nthird", widget_id("editor", 9));
    StepFixture() {
        e.rect = Rect{{0, 100}, {800, 500}};
        e.text_origin = {50, 106};
        e.row_height = 20;
        e.char_width = 10;
    }
    Vec2 at(std::uint64_t line, std::uint64_t column) const {
        return {e.text_origin.x + 10.0f * static_cast<float>(column), e.text_origin.y + 20.0f * line + 10};
    }
    PointerFacts drag_to(Vec2 p) {
        PointerFacts f;
        f.dragged = true;
        f.held = true;
        f.primary_down = true;
        f.pointer = p;
        return f;
    }
};

TEST(PointerStep, AutoScrollIsHalfTheDistanceCappedAtSixty) {
    struct Case {
        float pointer_y;
        float delta;
        bool repaint;
    };
    const Case cases[] = {{-100, -30, true}, {90, -5, true}, {300, 0, false}, {510, 5, true}, {900, 30, true}};
    for (const Case& c : cases) {
        StepFixture s;
        s.e.scroll = {0, 500};
        s.e.drag_origin = std::pair{CharPos{}, CharPos{}};
        const PointerOutcome out = s.e.pointer_step(s.drag_to({100, c.pointer_y}), false);
        EXPECT_FLOAT_EQ(s.e.scroll.y - 500, c.delta) << c.pointer_y;
        EXPECT_EQ(out.repaint, c.repaint) << c.pointer_y;
    }
}

TEST(PointerStep, WordDragExtendsByWholeWordsBothWays) {
    StepFixture s;
    PointerFacts dbl;
    dbl.clicked = true;
    dbl.release_click_count = 2;
    dbl.pointer = s.at(0, 7);
    s.e.pointer_step(dbl, false);
    EXPECT_EQ(s.e.buffer.primary_selection(), (editor::Selection{CharPos{6}, CharPos{10}}));
    ASSERT_TRUE(s.e.word_drag);
    s.e.pointer_step(s.drag_to(s.at(0, 13)), false);
    EXPECT_EQ(s.e.buffer.primary_selection(), (editor::Selection{CharPos{6}, CharPos{16}}));
    s.e.pointer_step(s.drag_to(s.at(0, 2)), false);
    EXPECT_EQ(s.e.buffer.primary_selection(), (editor::Selection{CharPos{10}, CharPos{0}}));
}

TEST(PointerStep, PointerToPosClampsAndRounds) {
    StepFixture s;
    EXPECT_EQ(s.e.pointer_to_pos({0, 0}), 0u);                     // above and left
    EXPECT_EQ(s.e.pointer_to_pos({s.at(1, 3).x + 4, s.at(1, 0).y}), 17u + 3);
    EXPECT_EQ(s.e.pointer_to_pos({s.at(1, 3).x + 5, s.at(1, 0).y}), 17u + 4);  // halves round up
    EXPECT_EQ(s.e.pointer_to_pos({5000, 5000}), s.e.buffer.len_chars().value);
}

TEST(PointerStep, NoPointerPositionDoesNothing) {
    StepFixture s;
    PointerFacts f;
    f.clicked = true;
    f.release_click_count = 3;
    f.held = true;
    f.press_event = true;
    s.e.pointer_step(f, false);
    EXPECT_EQ(s.e.buffer.primary_selection(), (editor::Selection{CharPos{0}, CharPos{0}}));
}

// ---------------------------------------------------------------------------
// Context menu
// ---------------------------------------------------------------------------

TEST(ContextMenu, SecondaryClickOpensTheMenu) {
    EditorFrames f("(car x)");
    auto right_click = [&](Vec2 p) {
        f.move_to(p);
        f.secondary_down = true;
        f.frame();
        f.secondary_down = false;
        f.frame();
    };
    right_click(f.at(0, 2));
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
}

TEST(ContextMenu, EntryListsPerEditorKind) {
    using M = MenuEntry;
    EXPECT_EQ(context_menu_entries(false, false),
              (std::vector<M>{M::GoToDefinition, M::RenameSymbol, M::OpenDocumentation, M::RunSelection, M::Separator,
                              M::Cut, M::Copy, M::ToggleComment, M::Reindent}));
    EXPECT_EQ(context_menu_entries(true, false), (std::vector<M>{M::Cut, M::Copy, M::ToggleComment, M::Reindent}));
    EXPECT_EQ(context_menu_entries(false, true),
              (std::vector<M>{M::GoToDefinition, M::RenameSymbol, M::OpenDocumentation, M::RunSelection, M::Separator,
                              M::Copy}));
    EXPECT_STREQ(menu_entry_label(M::RunSelection), "Run Selection in REPL");
    EXPECT_STREQ(menu_entry_label(M::GoToDefinition), "Go to Definition");
}

TEST(ContextMenu, RequestsUseTheCaretAndCopyCarriesItsImages) {
    Editor a = Editor::make("", widget_id("editor", 1));
    Editor b = Editor::make("", widget_id("editor", 2));
    auto png_of = [](std::uint8_t v) {
        return *encode_png_base64(std::vector<std::uint8_t>{v, v, v, 255}, 1, 1);
    };
    a.insert_image(png_of(10));
    b.insert_image(png_of(200));
    // Keyboard-style copy of A's picture first, then the menu's Copy of B's.
    a.buffer.select_all();
    editor::publish_clipboard_images(a.buffer.images, a.buffer.copy().text);
    b.buffer.select_all();
    const auto text = b.run_menu_entry(MenuEntry::Copy, 0);
    ASSERT_TRUE(text);
    Editor c = Editor::make("", widget_id("editor", 3));
    c.buffer.paste(editor::adopt_clipboard_images(c.buffer.images, *text));
    ASSERT_EQ(c.buffer.images.size(), 1u);
    EXPECT_TRUE(editor::same_image(c.buffer.images.begin()->second, b.buffer.images.begin()->second));

    Editor d = Editor::make("(car x)", widget_id("editor", 4));
    d.buffer.set_selections(editor::SelectionSet::single(CharPos{2}, CharPos{2}));
    d.run_menu_entry(MenuEntry::GoToDefinition, d.buffer.primary_selection().head.value);
    d.run_menu_entry(MenuEntry::RunSelection, 2);
    ASSERT_EQ(d.requests.size(), 2u);
    EXPECT_EQ(d.requests[0], EditorRequest{EditorRequest::GoToDefinition{2}});
    EXPECT_EQ(d.requests[1], EditorRequest{EditorRequest::RunSelection{}});
    d.read_only = true;
    d.run_menu_entry(MenuEntry::Cut, 2);
    EXPECT_EQ(d.buffer.text(), "(car x)");
}

}  // namespace
}  // namespace vandrel::editor_view
