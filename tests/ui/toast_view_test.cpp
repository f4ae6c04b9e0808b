// The toasts' frames, glyphs and colours, and the timed repaint that makes
// them vanish on time.
#include "ui/toast_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "settings/theme.h"

namespace vandrel {
namespace {

TEST(ToastLayout, NewestLowestOlderAboveWithGaps) {
    const std::vector<float> heights = {20, 40, 18};
    const std::vector<ToastBox> boxes = layout_toasts(heights, 1000, 800);
    ASSERT_EQ(boxes.size(), 3u);
    // The newest (last): bottom-right corner 16 from the right, 48 above the bottom.
    EXPECT_EQ(boxes[2], (ToastBox{1000 - 16 - 448, 800 - 48 - 38, 1000 - 16, 800 - 48}));
    EXPECT_EQ(boxes[1].y1, boxes[2].y0 - 8);
    EXPECT_EQ(boxes[1].y0, boxes[1].y1 - 60);
    EXPECT_EQ(boxes[0].y1, boxes[1].y0 - 8);
    EXPECT_EQ(boxes[0].x0, boxes[2].x0);
}

TEST(ToastLayout, RepaintDelayFlooredAndNeverForLastingToasts) {
    EXPECT_FALSE(toast_repaint_delay({}, 0));
    const std::vector<Toast> lasting = {Toast{"stays", kToastNever, ToastKind::Failure}};
    EXPECT_FALSE(toast_repaint_delay(lasting, 10));
    const std::vector<Toast> mixed = {Toast{"a", 12.0, ToastKind::Info, 0, true},
                                      Toast{"b", kToastNever, ToastKind::Info, 0, true},
                                      Toast{"c", 10.02, ToastKind::Info, 0, true}};
    EXPECT_DOUBLE_EQ(*toast_repaint_delay(mixed, 10.0), 0.05);
    EXPECT_DOUBLE_EQ(*toast_repaint_delay(mixed, 8.0), 2.02);
    // One not started yet starts in the next frame: that frame comes soon.
    const std::vector<Toast> fresh = {Toast{"a", 12.0, ToastKind::Info, 0, true},
                                      Toast{"d", 11.5, ToastKind::Info, 8.0, false}};
    EXPECT_DOUBLE_EQ(*toast_repaint_delay(fresh, 8.0), 0.05);
}

TEST(ToastLook, GlyphsAndColoursByKind) {
    Theme theme;
    theme.info = rgb(1, 2, 3);
    theme.success = rgb(4, 5, 6);
    theme.error = rgb(7, 8, 9);
    EXPECT_EQ(toast_color(theme, ToastKind::Info), theme.info);
    EXPECT_EQ(toast_color(theme, ToastKind::Success), theme.success);
    EXPECT_EQ(toast_color(theme, ToastKind::Failure), theme.error);
    EXPECT_EQ(toast_glyph(ToastKind::Info), "\ue88e");
    EXPECT_EQ(toast_glyph(ToastKind::Success), "\uf0be");
    EXPECT_EQ(toast_glyph(ToastKind::Failure), "\uf8b6");
}

}  // namespace
}  // namespace vandrel
