// Timed repaints, the cross-thread wake-up without a window, and the keyboard
// focus of custom widgets.
#include "gui/repaint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "gui/focus.h"

namespace vandrel::gui {
namespace {

TEST(RepaintSchedule, EarliestDeadlineWinsAndIsClearedWhenDue) {
    RepaintSchedule s;
    EXPECT_EQ(s.wait_ms(0, 1000), 1000);
    s.after(10.0, 3.5);
    s.after(10.0, 5.0);
    ASSERT_TRUE(s.deadline());
    EXPECT_DOUBLE_EQ(*s.deadline(), 13.5);
    EXPECT_EQ(s.wait_ms(13.0, 1000), 500);
    EXPECT_EQ(s.wait_ms(10.0, 100), 100);
    EXPECT_FALSE(s.due(13.4));
    EXPECT_TRUE(s.due(13.5));
    EXPECT_FALSE(s.deadline());
}

TEST(RepaintSchedule, NanAndNegativeDelaysMeanNow) {
    for (double d : {std::nan(""), -1.0, 0.0, -std::numeric_limits<double>::infinity()}) {
        RepaintSchedule s;
        s.after(2.0, d);
        EXPECT_EQ(s.wait_ms(2.0, 1000), 0) << d;
        EXPECT_TRUE(s.due(2.0)) << d;
    }
    RepaintSchedule far;
    far.after(0, std::numeric_limits<double>::infinity());
    EXPECT_EQ(far.wait_ms(0, 250), 250);
}

TEST(RequestRepaint, AnyThreadWithoutAWindowOnlySetsTheFlag) {
    set_wake_event_type(0);
    take_repaint_request();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            for (int j = 0; j < 1000; ++j) request_repaint();
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(take_repaint_request());
    EXPECT_FALSE(take_repaint_request());
}

TEST(Focus, GoneWidgetLosesFocusAndRequestsTakeOver) {
    Focus f;
    f.request(1);
    EXPECT_TRUE(f.taken_this_frame());
    f.begin_frame();
    EXPECT_FALSE(f.taken_this_frame());
    f.interested(1);
    EXPECT_TRUE(f.has(1));
    f.begin_frame();
    EXPECT_TRUE(f.has(1)) << "shown last frame";
    f.begin_frame();  // widget 1 was not drawn in that frame
    EXPECT_FALSE(f.focused());
    f.request(2);
    f.surrender(3);
    EXPECT_TRUE(f.has(2));
    f.surrender(2);
    EXPECT_FALSE(f.focused());
    // A click in the widget that has the focus moves nothing.
    f.request(4);
    f.begin_frame();
    f.request(4);
    EXPECT_FALSE(f.taken_this_frame());
    f.request(5);
    EXPECT_TRUE(f.taken_this_frame());
}

// The keyboard going back to the editor when a dialog closes is an offer:
// it takes a free focus, but not one a widget drawn before it in that frame
// took, nor one a text field claimed for the next frame.
TEST(Focus, AnOfferYieldsToWhatThisFrameGaveAway) {
    Focus f;
    f.offer(1);
    EXPECT_TRUE(f.has(1)) << "a free focus is taken";
    f.clear();
    f.begin_frame();
    f.request(2);  // the new terminal, drawn first
    f.offer(1);
    EXPECT_TRUE(f.has(2));
    f.clear();
    f.begin_frame();
    f.hand_to_text_field();  // the Search field, active from the next frame
    f.offer(1);
    EXPECT_FALSE(f.focused());
    EXPECT_FALSE(f.taken_this_frame()) << "a field's claim ends no active field";
    f.begin_frame();
    f.offer(1);
    EXPECT_TRUE(f.has(1)) << "the claim was for its own frame";
}

}  // namespace
}  // namespace vandrel::gui
