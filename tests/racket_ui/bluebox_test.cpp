// The signature box over the editor: its font and width limit, where it
// sits, how many lines it shows, and that it shows only while the
// definitions editor has the keyboard.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app.h"
#include "racket_ui/bluebox.h"
#include "support/app_frames.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"

namespace vandrel {
namespace {

TEST(Bluebox, FontAndWidth) {
    EXPECT_EQ(bluebox_font_size(14), 11);  // 10.08 → 10, raised to 11
    EXPECT_EQ(bluebox_font_size(20), 14);  // 14.4
    EXPECT_EQ(bluebox_font_size(8), 11);
    EXPECT_EQ(bluebox_font_size(100), 35);  // 48 × 0.72 = 34.56
    EXPECT_EQ(bluebox_font_size(std::nanf("")), 11);
    EXPECT_FLOAT_EQ(bluebox_width_limit(500), 300);
    EXPECT_FLOAT_EQ(bluebox_text_width(500), 276);
    EXPECT_FLOAT_EQ(bluebox_width_limit(2000), 560);
    EXPECT_FLOAT_EQ(bluebox_width_limit(-5), 0);
}

class BlueboxPopup : public test::WorkbenchFrames {
protected:
    void SetUp() override {
        WorkbenchFrames::SetUp();
        app_ = make({file("b.rkt", "#lang racket\n(map f xs)\n")});
        for (int i = 0; i < 4; ++i) step(*app_);
    }
    Document& doc() { return *app_->active_document(); }
    Color fill() const {
        const Theme& t = app_->themes.theme;
        return mix_colors(UiColors::from_theme(t).popup_fill, accent_color(t), t.is_dark ? 0.07f : 0.05f);
    }
    std::vector<test::DrawnShape> boxes() const { return last_.shapes_of(test::packed(fill())); }
    std::unique_ptr<App> app_;
};

TEST_F(BlueboxPopup, SitsInTheCornerWhileTheDefinitionsHaveTheKeyboard) {
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i) lines.push_back("zz" + std::to_string(i));
    doc_state(*app_, doc()).name_bluebox = RacketDocState::NameBluebox{"map", lines};
    doc().definitions.focus_request = true;
    step(*app_);
    step(*app_);
    ASSERT_TRUE(ctx_.focus().has(doc().definitions.id));
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    const editor_view::Rect& r = doc().definitions.rect;
    EXPECT_NEAR(shown[0].max.x, r.max.x - 22, 1.0);
    EXPECT_NEAR(shown[0].max.y, r.max.y - 12, 1.0);
    // Six lines of ten.
    EXPECT_TRUE(last_.has_text(U"zz5"));
    EXPECT_FALSE(last_.has_text(U"zz6"));

    // A long line is cut at the width limit.
    doc_state(*app_, doc()).name_bluebox = RacketDocState::NameBluebox{"map", {std::string(400, 'w')}};
    step(*app_);
    const auto cut = boxes();
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_LE(cut[0].width(), bluebox_width_limit(r.max.x - r.min.x) + 1);
    EXPECT_TRUE(last_.has_text(U"…"));

    // The focus in the Interactions input: no box.
    doc().interactions_input.focus_request = true;
    step(*app_);
    step(*app_);
    ASSERT_TRUE(ctx_.focus().has(doc().interactions_input.id));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(BlueboxPopup, NothingWithoutABluebox) {
    doc().definitions.focus_request = true;
    step(*app_);
    step(*app_);
    EXPECT_TRUE(boxes().empty());
}

}  // namespace
}  // namespace vandrel
