// Keys, mouse reports and pastes turned into the bytes a terminal program reads.
#include "terminal/input_encoding.h"

#include <gtest/gtest.h>

#include "terminal/grid.h"

namespace vandrel::terminal {
namespace {

using gui::Key;

// One key press and the bytes it must give. std::nullopt means that encode_key yields nothing, as
// for a plain or shifted letter, which is not the same as an empty string.
struct KeyCase {
    const char* name;
    Key key;
    bool shift, alt, ctrl, app_cursor;
    std::optional<std::string> bytes;
};

TEST(InputEncodingTest, KeysWithModifiers) {
    // A string of its own, because "\x1b" followed by a, A or another hex digit in one literal
    // would be read as a longer escape.
    const std::string esc = "\x1b";
    // With modifiers the second parameter is 1 plus Shift 1, Alt 2 and Ctrl 4: Ctrl+Shift gives 6
    // and all three give 8. Application cursor mode turns a bare arrow from ESC [ A into ESC O A,
    // but Shift+Up keeps the form with parameters. The NUL of Ctrl+2 is built with std::string(1,
    // '\0') because a "\0" literal would make an empty string.
    const KeyCase cases[] = {
        {"Ctrl+C", Key::C, false, false, true, false, std::string("\x03")},
        {"Ctrl+Alt+C", Key::C, false, true, true, false, esc + "\x03"},
        {"Ctrl+2", Key::Num2, false, false, true, false, std::string(1, '\0')},
        {"Ctrl+8", Key::Num8, false, false, true, false, std::string("\x7f")},
        {"Ctrl+1", Key::Num1, false, false, true, false, std::nullopt},
        {"Ctrl+[", Key::OpenBracket, false, false, true, false, esc},
        {"Ctrl+Space", Key::Space, false, false, true, false, std::string(1, '\0')},
        {"Alt+Shift+1", Key::Num1, true, true, false, false, esc + "!"},
        {"Alt+A", Key::A, false, true, false, false, esc + "a"},
        {"Alt+Shift+A", Key::A, true, true, false, false, esc + "A"},
        {"Alt+Shift+Quote", Key::Quote, true, true, false, false, esc + "\""},
        {"Alt+Plus (no US key)", Key::Plus, false, true, false, false, std::nullopt},
        {"Shift+A", Key::A, true, false, false, false, std::nullopt},
        {"A", Key::A, false, false, false, false, std::nullopt},
        {"Up", Key::ArrowUp, false, false, false, false, esc + "[A"},
        {"Shift+Up", Key::ArrowUp, true, false, false, false, esc + "[1;2A"},
        {"Ctrl+Shift+Right", Key::ArrowRight, true, false, true, false, esc + "[1;6C"},
        {"Ctrl+Alt+Shift+Home", Key::Home, true, true, true, false, esc + "[1;8H"},
        {"Alt+F5", Key::F5, false, true, false, false, esc + "[15;3~"},
        {"F12", Key::F12, false, false, false, false, esc + "[24~"},
        {"Shift+F1", Key::F1, true, false, false, false, esc + "[1;2P"},
        {"F1", Key::F1, false, false, false, false, esc + "OP"},
        {"F1 app", Key::F1, false, false, false, true, esc + "OP"},
        {"Up app", Key::ArrowUp, false, false, false, true, esc + "OA"},
        {"End app", Key::End, false, false, false, true, esc + "OF"},
        {"Shift+Up app", Key::ArrowUp, true, false, false, true, esc + "[1;2A"},
        {"PageDown app", Key::PageDown, false, false, false, true, esc + "[6~"},
        {"Shift+Tab", Key::Tab, true, false, false, false, esc + "[Z"},
        {"Ctrl+Alt+Shift+Tab", Key::Tab, true, true, true, false, esc + "[Z"},
        {"Ctrl+Tab", Key::Tab, false, false, true, false, std::string("\t")},
        {"Alt+Tab", Key::Tab, false, true, false, false, esc + "\t"},
        {"Ctrl+Backspace", Key::Backspace, false, false, true, false, std::string("\x08")},
        {"Alt+Backspace", Key::Backspace, false, true, false, false, esc + "\x7f"},
        {"Backspace", Key::Backspace, false, false, false, false, std::string("\x7f")},
        {"Alt+Enter", Key::Enter, false, true, false, false, esc + "\r"},
        {"Ctrl+Alt+Shift+Escape", Key::Escape, true, true, true, false, esc},
        {"Escape", Key::Escape, false, false, false, false, esc},
        {"F13", Key::F13, false, false, false, false, std::nullopt},
        {"Ctrl+Alt+F13", Key::F13, false, true, true, false, std::nullopt},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(encode_key(c.key, c.shift, c.alt, c.ctrl, c.app_cursor), c.bytes) << c.name;
    }
}

TEST(InputEncodingTest, MouseReportsInBothForms) {
    const gui::Modifiers none;
    const gui::Modifiers ctrl = gui::Modifiers::ctrl_only();
    struct Case {
        const char* name;
        std::uint32_t modes;
        std::uint8_t button;
        std::uint32_t column, line;
        bool pressed;
        gui::Modifiers mods;
        std::optional<std::string> bytes;
    };
    // SGR coordinates count from 1 and a final m marks a release. Without kModeSgrMouse each value
    // is one byte, 32 plus the number: column 222 gives 32 + 223 = 255, while 223 no longer fits
    // and there is no report. A release in that form has button 3, which is '#'. The button also
    // carries the modifiers, so wheel up 64 plus Ctrl 16 is 80, and middle 1 plus Shift 4 plus Alt
    // 8 is 13.
    const Case cases[] = {
        {"SGR press", kModeSgrMouse, kMousePrimary, 0, 0, true, none, std::string("\x1b[<0;1;1M")},
        {"SGR release", kModeSgrMouse, kMousePrimary, 0, 0, false, none, std::string("\x1b[<0;1;1m")},
        {"SGR far cell", kModeSgrMouse, kMouseSecondary, 499, 300, true, none, std::string("\x1b[<2;500;301M")},
        {"X10 press", 0, kMousePrimary, 0, 0, true, none, std::string("\x1b[M !!")},
        {"X10 release", 0, kMousePrimary, 0, 0, false, none, std::string("\x1b[M#!!")},
        {"X10 column 222", 0, kMousePrimary, 222, 0, true, none, std::string("\x1b[M \xff!")},
        {"X10 column 223", 0, kMousePrimary, 223, 0, true, none, std::nullopt},
        {"X10 line 223", 0, kMousePrimary, 0, 223, true, none, std::nullopt},
        {"wheel up with Ctrl", kModeSgrMouse, kMouseWheelUp, 0, 0, true, ctrl, std::string("\x1b[<80;1;1M")},
        {"Shift+Alt middle", kModeSgrMouse, kMouseMiddle, 1, 2, true, {.alt = true, .shift = true},
         std::string("\x1b[<13;2;3M")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_mouse_report(c.modes, c.button, c.column, c.line, c.pressed, c.mods), c.bytes) << c.name;
    }
}

TEST(InputEncodingTest, PastesAndOtherSequences) {
    struct Case {
        const char* name;
        std::string text;
        bool bracketed;
        std::string bytes;
    };
    // A CR LF pair becomes one CR, and so does a bare LF. End markers inside the text are removed
    // until none is left, or pasted text could close the bracket early. Taking the inner one out
    // of "\x1b[20\x1b[201~1~z" joins the rest to "\x1b[201~z", a new marker that must go too, even
    // in a plain paste. An empty bracketed paste still sends both markers.
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", false, "a\rb\r"},
        {"bare LF", "a\nb", false, "a\rb"},
        {"bracketed", "a\r\nb", true, "\x1b[200~a\rb\x1b[201~"},
        {"embedded end marker", "x\x1b[201~y", true, "\x1b[200~xy\x1b[201~"},
        {"end marker rejoined after removal", "\x1b[20\x1b[201~1~z", false, "z"},
        {"empty, bracketed", "", true, "\x1b[200~\x1b[201~"},
        {"empty, plain", "", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_paste(c.text, c.bracketed), c.bytes) << c.name;

    // The first argument picks up or down, the second the application cursor form.
    EXPECT_EQ(wheel_arrow(true, false), "\x1b[A");
    EXPECT_EQ(wheel_arrow(false, true), "\x1bOB");
    // The character follows ESC as UTF-8, here two bytes.
    EXPECT_EQ(alt_char_bytes(U'é'), "\x1b\xc3\xa9");
}

}  // namespace
}  // namespace vandrel::terminal
