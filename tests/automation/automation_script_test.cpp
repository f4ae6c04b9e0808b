// Reading automation scripts: what is accepted, what is refused and with
// which message (the reader's text with line and column).
#include "automation/automation_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using namespace vandrel;
using namespace vandrel::automation;
using ::testing::HasSubstr;

// The steps stand in the order of step_keys, one of each kind, because the check by index at the
// end relies on it. Unknown members of the script and of "record" are passed over.
TEST(AutomationScript, EveryKindReadsItsPayload) {
    const std::string text = R"({"steps": [
        {"open": "a.rkt"}, {"open_folder": "/p"}, {"new_file": true}, {"type": "x\ny"},
        {"key": "ctrl+s"}, {"command": "Run"}, {"menu": ["File", "Save"]}, {"click": [1, 2.5]},
        {"double_click": [3, 4]}, {"right_click": [5, 6]}, {"hover": [7, 8]}, {"show_viz_step": 4},
        {"viz_play": false}, {"right_panel_width": 320}, {"mouse_down": [9, 10]}, {"mouse_up": [11, 12]},
        {"drag": [[100, 100], [300, 100]]}, {"scroll": [0, -40]}, {"wait_ms": 250}, {"wait_frames": 0},
        {"wait_until": "racket-ready"}, {"screenshot": "out/a.png"},
        {"record": {"seconds": 1.5, "path": "v.mp4", "extra": [1]}},
        {"theme": "One Light"}, {"language": "beginner"}, {"log_diagnostics": true}, {"log": "hi"},
        {"quit": false}, {"hold": "ctrl"},
        {"screenshot_when": {"when": "toast-has:Saved", "path": "out/b.png"}}, {"log_places": "dock-"},
        {"key_held": ["return", 20]}, {"click_place": "viz-tool:viz-next"}
    ], "window": [1280, 800], "comment": {"anything": [1, 2]}})";
    auto s = parse_script(text);
    ASSERT_TRUE(s) << s.error();
    // Payloads in their struct order, which need not be that of the text: "record" gives seconds
    // first, Record holds the path first, and ScreenshotWhen likewise.
    const std::vector<Step> want = {
        Open{"a.rkt"}, OpenFolder{"/p"}, NewFile{true}, TypeText{"x\ny"}, PressKey{"ctrl+s"}, RunCommand{"Run"},
        Menu{"File", "Save"}, Click{{1, 2.5f}}, DoubleClick{{3, 4}}, RightClick{{5, 6}}, Hover{{7, 8}},
        ShowVizStep{4}, VizPlay{false}, RightPanelWidth{320}, MouseDown{{9, 10}}, MouseUp{{11, 12}},
        Drag{{100, 100}, {300, 100}}, Scroll{{0, -40}}, WaitMs{250}, WaitFrames{0}, WaitUntil{"racket-ready"},
        Screenshot{"out/a.png"}, Record{"v.mp4", 1.5}, SwitchTheme{"One Light"}, SetLanguage{"beginner"},
        LogDiagnostics{true}, Log{"hi"}, Quit{false}, Hold{"ctrl"}, ScreenshotWhen{"out/b.png", "toast-has:Saved"},
        LogPlaces{"dock-"}, KeyHeld{"return", 20}, ClickPlace{"viz-tool:viz-next"},
    };
    EXPECT_EQ(s->steps, want);
    // A new kind of step has to take the same place in step_keys and in this list, or the names
    // shift against the steps.
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(step_key(s->steps[i]), step_keys[i]);
    EXPECT_EQ(s->window, (std::pair<float, float>{1280, 800}));
}

TEST(AutomationScript, AcceptedScripts) {
    struct Case {
        const char* text;
        std::size_t steps;
        std::optional<std::pair<float, float>> window;
    };
    // Leading and trailing blanks, line breaks and tabs are allowed, a null window equals an
    // absent one, and whole numbers serve where a float is stored.
    const Case cases[] = {
        {R"({"steps": []})", 0, std::nullopt},
        {R"( {"window": null, "steps": []} )", 0, std::nullopt},
        {"{\"steps\":[{\"quit\":false}],\r\n\t\"window\":[900.5,600]}\n", 1, std::pair{900.5f, 600.0f}},
        {R"({"steps": [{"record": {"seconds": 2, "path": "x.mp4"}}]})", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        auto s = parse_script(c.text);
        // s.error() is only evaluated when the assertion fails, so it is not asked for on a
        // successful parse.
        ASSERT_TRUE(s) << c.text << ": " << s.error();
        EXPECT_EQ(s->steps.size(), c.steps) << c.text;
        EXPECT_EQ(s->window, c.window) << c.text;
    }
}

TEST(AutomationScript, RefusedScriptsNameTheFaultAndWhere) {
    struct Case {
        const char* text;
        const char* message;  // the whole message, position included
    };
    // The position is that of the character at which the reader stopped, counted from 1. A missing
    // field shows up at the closing brace, column 22 in the first case; a refused number at its
    // last character, as the 5 of -5 in column 25.
    const Case cases[] = {
        {R"({"window": [800, 600]})", "missing field `steps` at line 1 column 22"},
        {R"({"steps": [{"wait_ms": -5}]})", "invalid value: integer `-5`, expected u64 at line 1 column 25"},
        {R"({"steps": [{"wait_frames": 2.5}]})",
         "invalid type: floating point `2.5`, expected u64 at line 1 column 30"},
        {R"({"steps": ["quit"]})", "invalid type: unit variant, expected newtype variant at line 1 column 17"},
        {R"({"steps": ["record"]})", "invalid type: unit variant, expected struct variant at line 1 column 19"},
        {R"({"steps": [{"click": [1, 2, 3]}]})", "invalid length 3, expected a tuple of size 2 at line 1 column 30"},
        {R"({"steps": [], "steps": []})", "duplicate field `steps` at line 1 column 21"},
        {R"({"steps": [{"log": "a", "quit": true}]})",
         "expected the end of the step object after its one member at line 1 column 30"},
        {R"({"steps": [{"new_file": 1}]})", "invalid type: integer `1`, expected a boolean at line 1 column 25"},
        {R"({"steps": [{"open": 5}]})", "invalid type: integer `5`, expected a string at line 1 column 21"},
        {R"({"steps": [{"record": {"path": "v.mp4"}}]})", "missing field `seconds` at line 1 column 39"},
        {R"({"steps": [{"record": {"seconds": 1}}]})", "missing field `path` at line 1 column 36"},
        {R"({"steps": [{"screenshot_when": {"path": "a.png"}}]})", "missing field `when` at line 1 column 48"},
        {R"({"steps": [{"record": 3}]})",
         "invalid type: integer `3`, expected struct variant Step::Record at line 1 column 23"},
        {R"([])", "invalid length 0, expected struct Script with 2 elements at line 1 column 2"},
        {R"("steps")", "invalid type: string \"steps\", expected struct Script at line 1 column 7"},
        {R"({"steps": {}})", "invalid type: map, expected a sequence at line 1 column 11"},
        {R"({"steps": [{}]})", "invalid type: map, expected a step object with one member at line 1 column 12"},
        {R"({"steps": []} x)", "trailing characters at line 1 column 15"},
    };
    for (const Case& c : cases) {
        auto s = parse_script(c.text);
        ASSERT_FALSE(s) << c.text;
        // Compared as a whole, so a change of wording or of position in the reader shows up here.
        EXPECT_EQ(s.error(), c.message) << c.text;
    }
}

TEST(AutomationScript, MisspeltKeyIsNamedWithAllKeysListed) {
    auto s = parse_script("{\"steps\": [\n  {\"clik\": [1, 2]}\n]}");
    ASSERT_FALSE(s);
    EXPECT_THAT(s.error(), HasSubstr("unknown variant `clik`, expected one of `open`, `open_folder`"));
    // Backticks around the key keep a name that is part of another, such as open in open_folder,
    // from matching by accident.
    for (std::string_view key : step_keys) EXPECT_THAT(s.error(), HasSubstr("`" + std::string(key) + "`"));
    EXPECT_THAT(s.error(), HasSubstr("at line 2 column 9"));
}

TEST(AutomationScript, TextThatIsNotUtf8IsRefused) {
    // The byte 0xff is not valid anywhere in UTF-8, here inside a string value that is otherwise
    // well formed; only the refusal is checked, not its message.
    auto s = parse_script("{\"steps\": [{\"log\": \"\xff\"}]}");
    ASSERT_FALSE(s);
}

// Judges these texts as parse_script does but gives back only an optional size, so a caller at
// start-up cannot tell a broken script from one without a window.
TEST(AutomationScript, WindowSizeForStartUpIsSilentOnEveryFault) {
    using Size = std::pair<float, float>;
    struct Case {
        const char* text;
        std::optional<Size> want;
    };
    const Case cases[] = {
        {R"({"steps": [], "window": [1280, 800]})", Size{1280, 800}},
        {R"({"window": [1280.5, 800], "steps": [{"quit": true}], "other": 1})", Size{1280.5f, 800}},
        {R"({"steps": []})", std::nullopt},
        {R"({"steps": [], "window": null})", std::nullopt},
        {R"({"window": [1280, 800]})", std::nullopt},  // no steps: the script does not parse
        {R"({"steps": [], "window": [1280]})", std::nullopt},
        {R"({"steps": [], "window": [1280, 800, 1]})", std::nullopt},
        {R"({"steps": [], "window": ["1280", 800]})", std::nullopt},
        {R"({"steps": {}, "window": [1280, 800]})", std::nullopt},
        {R"([1280, 800])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    // The pair must hold exactly two numbers: one, three or a quoted 1280 give nothing, and so
    // does a good pair in a script whose steps are absent or no list.
    for (const Case& c : cases) EXPECT_EQ(script_window_size(c.text), c.want) << c.text;
}

}  // namespace
