// ImGui's text fields keep 16-bit characters; every character, past U+FFFF
// too, goes through them whole: typed, edited and read back.
#include "gui/field_text.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "gui/events.h"
#include "gui/imgui_feed.h"
#include "platform/utf8_text.h"
#include "support/fed_imgui.h"

namespace vandrel::gui {
namespace {

TEST(FieldText, EveryTextComesBackWholeThroughBmpCharacters) {
    const char* const texts[] = {
        "",
        "plain ascii",
        "s\u03BB",                        // in the plane, no stand-in
        "\U0001F600",                     // an emoji
        "s\u03BB\U0001D706",              // 𝜆 after λ
        "\u3400 \u4DBF",                  // the stand-ins' own block, typed for real
        "\U0001F600\u3400\U0001F600x",    // repeats share their stand-in
        "\U0010FFFD\U000F0000",           // the last plane's characters
    };
    for (const char* text : texts) {
        const std::string field = to_field_text(text);
        for (char32_t c : utf8::decode_lossy(field)) {
            EXPECT_LE(c, 0xFFFFu) << text;
            EXPECT_NE(c, 0xFFFDu) << text;
        }
        EXPECT_EQ(from_field_text(field), text);
    }
    EXPECT_EQ(to_field_text("\U0001F600"), to_field_text("\U0001F600")) << "one stand-in per character";
    EXPECT_NE(to_field_text("\U0001F600"), to_field_text("\U0001F601"));
}

class FieldTyping : public test::FedImGui {
protected:
    // One frame of the run loop with the field in a window; the events go to
    // ImGui through the feed, as the program's own do.
    void frame(std::vector<Event> events = {}) {
        fed_frame(events, [&] {
            if (focus) ImGui::SetKeyboardFocusHere();
            focus = false;
            input_text("##field", "Find", text);
        });
    }
    void settle() {
        for (int i = 0; i < 10; ++i) frame();
    }

    std::string text;
    bool focus = true;
};

TEST_F(FieldTyping, TypedCharactersPastThePlaneAreKeptAndDeletedWhole) {
    frame();
    frame({text_event("s\u03BB\U0001D706\U0001F600")});
    settle();
    EXPECT_EQ(text, "s\u03BB\U0001D706\U0001F600");
    frame({key_event(Key::Backspace, true), key_event(Key::Backspace, false)});
    settle();
    EXPECT_EQ(text, "s\u03BB\U0001D706") << "one Backspace takes the whole emoji";
}

}  // namespace
}  // namespace vandrel::gui
