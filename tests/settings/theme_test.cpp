// Colour texts and arithmetic, the theme record's key fallbacks, token
// colours and the derived widget colours.
#include "settings/theme_catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace vandrel;
using editor::HighlightClass;

namespace {

// A text that does not parse fails the test without stopping it: EXPECT_TRUE is non-fatal, and the
// default Color stands in so the caller can go on. The result is premultiplied, so a text with an
// alpha pair does not give back its own channels.
Color hex(std::string_view s) {
    auto c = parse_hex_color(s);
    EXPECT_TRUE(c.has_value()) << s;
    return c.value_or(Color{});
}

json::Value parse_json(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(json::Value{});
}

// A theme object with the given "style" members (JSON text without braces).
Theme theme_with(std::string_view style, std::string_view appearance = "") {
    // The text is assembled so that the final "}}" closes both "style" and the root object. A name
    // is supplied because theme_from_json refuses an object without one. With no appearance the
    // key is left out altogether, which gives the dark defaults.
    std::string text = "{\"name\": \"T\", ";
    if (!appearance.empty()) text += "\"appearance\": \"" + std::string(appearance) + "\", ";
    text += "\"style\": {" + std::string(style) + "}}";
    auto t = theme_from_json(parse_json(text));
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(Theme{});
}

}  // namespace

TEST(ColorText, ParsesTheAcceptedFormsAndRejectsTheRest) {
    struct Case {
        std::string text;
        std::optional<Color> want;
    };
    // Colours are stored premultiplied, so the wanted channels are scaled by alpha: in "#aabbcc80"
    // red is 170 * 128 / 255 = 85.3, kept as 85. Short forms double each digit, so a becomes aa =
    // 170. A pair may begin with a plus sign, "+f" being 15, but not with a minus; with four such
    // pairs a channel is 15 * 15 / 255 = 0.88, rounded to 1. White space is trimmed at the ends
    // but not accepted between digits.
    const Case cases[] = {
        {"#fff", Color{255, 255, 255, 255}},
        {"#FFF", Color{255, 255, 255, 255}},
        {"#abc", Color{170, 187, 204, 255}},
        {" #123456\t\n", Color{18, 52, 86, 255}},
        {"\xc2\xa0#123456\xe3\x80\x80", Color{18, 52, 86, 255}},  // no-break and ideographic spaces
        {"#aabbcc80", Color{85, 94, 102, 128}},
        {"#aabbcc00", Color{0, 0, 0, 0}},
        {"#ffffff7f", Color{127, 127, 127, 127}},
        {"#+f+f+f", Color{15, 15, 15, 255}},
        {"#+f+f+f+f", Color{1, 1, 1, 15}},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"123456", std::nullopt},
        {"#ggg", std::nullopt},
        {"#12 456", std::nullopt},
        {"#-f0000", std::nullopt},
        {"#+00", std::nullopt},
        {"#++0000", std::nullopt},
        {"#\xc3\xa9x", std::nullopt},          // four bytes, one of them a two-byte character
        {"#\xc3\xa9\xc3\xa9\xc3\xa9", std::nullopt},  // seven bytes
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#fff\x01", std::nullopt},  // a control character that is not white space
        {"\xC0\xA0#123456", std::nullopt},  // an overlong space is no white space
        {"#123456\xE0\x80\xA0", std::nullopt},
        {"#123456\xED\xA0\x80", std::nullopt},  // a surrogate half
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.want) << '"' << c.text << '"';
}

TEST(ColorArithmetic, MixAlphaFlattenAndStraightOutput) {
    const Color black = rgb(0, 0, 0), white = rgb(255, 255, 255), blue = rgb(0, 0, 255);
    // Already premultiplied: this is straight red 255 at alpha 128. Mixing it halfway with opaque
    // blue gives straight channels of 127.5 and an alpha of 191.5, rounded to 128 and 192;
    // premultiplying again gives 128 * 192 / 255 = 96.
    const Color red_half{128, 0, 0, 128};
    // 127.5 rounds away from zero.
    EXPECT_EQ(mix_colors(black, white, 0.5f), (Color{128, 128, 128, 255}));
    // Straight (128, 0, 128) at alpha 192, premultiplied.
    EXPECT_EQ(mix_colors(red_half, blue, 0.5f), (Color{96, 0, 96, 192}));
    EXPECT_EQ(mix_colors(black, white, 0.0f), black);
    EXPECT_EQ(mix_colors(black, white, 1.0f), white);
    EXPECT_EQ(mix_colors(black, white, 2.0f), white);  // clamped
    // Clamping cannot put a NaN into range, so the mix has a result of its own for it: fully
    // transparent black, not either of the two inputs.
    EXPECT_EQ(mix_colors(black, white, std::numeric_limits<float>::quiet_NaN()), (Color{0, 0, 0, 0}));

    // The given alpha replaces the old one, so the colour is first unmultiplied and then scaled
    // anew: 96 at alpha 192 is straight 128, which stays 128 at alpha 255. A colour with alpha 0
    // has no channels to recover and counts as black. For #61afef at 70, red is 97 * 70 / 255 =
    // 26.6, hence 27.
    EXPECT_EQ(color_with_alpha(Color{0, 0, 0, 0}, 90), (Color{0, 0, 0, 90}));
    EXPECT_EQ(color_with_alpha(hex("#61afef"), 70), (Color{27, 48, 66, 70}));
    EXPECT_EQ(color_with_alpha(Color{96, 0, 96, 192}, 255), (Color{128, 0, 128, 255}));
    EXPECT_EQ(color_with_alpha(white, 0), (Color{0, 0, 0, 0}));

    const Color translucent = hex("#c0604080");
    // The blend works on the rounded straight channels. Green is stored as 48, which unmultiplies
    // to 96; 96 * 128 / 255 + 33 * 127 / 255 = 48.19 + 16.43 = 64.62, rounded to 65 (0x41). Adding
    // the background's share to the stored 48 would give 64 instead.
    EXPECT_EQ(flatten_onto(translucent, hex("#1e2127")), hex("#6f4134"));
    EXPECT_EQ(flatten_onto(translucent, hex("#405060")), rgb(128, 88, 80));
    EXPECT_EQ(flatten_onto(hex("#123456"), white), hex("#123456"));
    EXPECT_EQ(flatten_onto(Color{0, 0, 0, 0}, hex("#405060")), hex("#405060"));

    EXPECT_EQ(to_straight_rgba(Color{96, 0, 96, 192}), (StraightRgba{128, 0, 128, 192}));
    EXPECT_EQ(to_straight_rgba(hex("#123456")), (StraightRgba{18, 52, 86, 255}));
    // Red sits in the lowest byte and alpha in the highest, so the hex number reads as the colour
    // text backwards: 12 34 56 with alpha ff becomes ff563412.
    EXPECT_EQ(to_straight_u32(hex("#123456")), 0xff563412u);
    EXPECT_EQ(color_to_hex(hex("#aabbcc80")), "#a9bbcb80");  // premultiplying loses a little
    EXPECT_EQ(color_to_hex(hex("#0F1015")), "#0f1015");
}

TEST(ColorText, SettingsFileFormUnmultipliesDropsAlphaInUpperCase) {
    struct Case {
        Color premultiplied;
        const char* text;
    };
    // Channels are divided by alpha before alpha is dropped: 64 at alpha 128 is 127.5, rounded to
    // 128 (80), and 128 becomes 255 (FF). With alpha 0 there is nothing to divide by, and the
    // stored channels are written as they stand.
    for (const Case& c : {Case{{64, 0, 128, 128}, "#8000FF"}, Case{{255, 215, 0, 255}, "#FFD700"},
                          Case{{10, 20, 30, 0}, "#0A141E"}, Case{{1, 1, 1, 1}, "#FFFFFF"},
                          Case{{0xab, 0xcd, 0xef, 255}, "#ABCDEF"}})
        EXPECT_EQ(color_to_rrggbb(c.premultiplied), c.text) << c.text;
}

TEST(ThemeRecord, EmptyStyleGivesTheDarkDefaults) {
    Theme t = theme_with("");
    EXPECT_TRUE(t.is_dark);
    EXPECT_EQ(t.background, hex("#1e2127"));
    EXPECT_EQ(t.text, hex("#abb2bf"));
    EXPECT_EQ(t.text_muted, hex("#7a7f8a"));
    EXPECT_EQ(t.border, hex("#2f3239"));
    EXPECT_EQ(t.element_hover, hex("#292d33"));
    EXPECT_EQ(t.editor_active_line_background, hex("#25282f"));
    EXPECT_EQ(t.syntax_comment, (SyntaxStyle{hex("#6c717b"), true}));
    EXPECT_EQ(t.cursor, hex("#61afef"));
    // With no players and no selection key, the selection is the default cursor colour at alpha
    // 70; the channels are those worked out for #61afef in the arithmetic test.
    EXPECT_EQ(t.selection, (Color{27, 48, 66, 70}));
    EXPECT_EQ(t.terminal_dim[0], hex("#323640"));
    EXPECT_EQ(t.terminal_ansi[1], hex("#e05561"));
    EXPECT_EQ(t.terminal_bright[7], hex("#ffffff"));
    EXPECT_EQ(t.rainbow, (std::vector<Color>{hex("#e5c07b"), hex("#d55fde"), hex("#52adf2")}));
    // The record leaves an absent window background unset instead of filling in a default.
    // UiColors::from_theme then supplies the fill, so the choice is made in the derived colours.
    EXPECT_FALSE(t.window_background.has_value());
    EXPECT_EQ(UiColors::from_theme(t).window_fill, hex("#131418"));
    // Status backgrounds are the colour faded onto the editor and opaque.
    EXPECT_EQ(t.error_background.a, 255);
    EXPECT_EQ(t.error_background, flatten_onto(color_with_alpha(t.error, 32), t.editor_background));
}

TEST(ThemeRecord, EmptyStyleGivesTheLightDefaults) {
    Theme t = theme_with("", "light");
    EXPECT_FALSE(t.is_dark);
    EXPECT_EQ(t.background, hex("#fafafa"));
    EXPECT_EQ(t.text, hex("#383a42"));
    EXPECT_EQ(t.text_muted, hex("#7c7d82"));
    EXPECT_EQ(t.text_placeholder, hex("#a3a4a7"));
    EXPECT_EQ(t.border, hex("#e3e3e4"));
    EXPECT_EQ(t.syntax_keyword, (SyntaxStyle{hex("#a626a4"), false}));
    EXPECT_EQ(t.rainbow, (std::vector<Color>{hex("#b07d00"), hex("#a626a4"), hex("#4078f2")}));
    // The appearance is matched exactly: "Light" with a capital is not "light", and the theme
    // stays dark.
    EXPECT_TRUE(theme_with("", "Light").is_dark);
}

TEST(ThemeRecord, RejectsObjectsWithoutTextNameOrObjectStyle) {
    for (std::string_view text : {R"({"style": {}})", R"({"name": 3, "style": {}})", R"({"name": "x"})",
                                  R"({"name": "x", "style": []})", R"([])", R"("x")"})
        EXPECT_FALSE(theme_from_json(parse_json(text)).has_value()) << text;
    // The name has to be text but may be empty. ASSERT is needed here because the next line
    // dereferences the optional.
    auto empty_name = theme_from_json(parse_json(R"({"name": "", "style": {}})"));
    ASSERT_TRUE(empty_name.has_value());
    EXPECT_EQ(empty_name->name, "");
}

TEST(ThemeRecord, TranslucentBackgroundsAreFlattened) {
    // The ground is the dark default background #1e2127, giving the same #6f4134 as in the
    // arithmetic test. For editor_background the same translucent text is then laid over #6f4134:
    // red is 191 * 128 / 255 + 111 * 127 / 255 = 95.9 + 55.3, which rounds to 151.
    Theme t = theme_with(R"("background": "#c0604080")");
    EXPECT_EQ(t.background, hex("#6f4134"));
    // "background" is editor_background's second key: flattened again, onto the result.
    EXPECT_EQ(t.editor_background, rgb(151, 81, 58));

    // The terminal's ground is the panel background given here, not the theme background:
    // #c0604080 over #405060 is (128, 88, 80), while over the default background it would be
    // #6f4134.
    Theme term = theme_with(R"("terminal.background": "#c0604080", "panel.background": "#405060")");
    EXPECT_EQ(term.terminal_background, rgb(128, 88, 80));

    Theme win = theme_with(R"("vandrel.window.background": "#c0604080")");
    ASSERT_TRUE(win.window_background.has_value());
    EXPECT_EQ(*win.window_background, hex("#6f4134"));
    // Where the table keeps translucency, it stays.
    EXPECT_EQ(theme_with(R"("border": "#ff000080")").border.a, 128);
}

TEST(ThemeRecord, KeyOrderAndFallbackChains) {
    Theme only_border = theme_with(R"("border": "#102030")");
    EXPECT_EQ(only_border.border_variant, hex("#102030"));

    // A key of its own beats a fallback: the ghost selection takes #222222, while element_active
    // and border_selected, which have no key here, borrow "element.selected".
    Theme sel = theme_with(R"("element.selected": "#111111", "ghost_element.selected": "#222222")");
    EXPECT_EQ(sel.element_selected, hex("#111111"));
    EXPECT_EQ(sel.ghost_element_selected, hex("#222222"));
    EXPECT_EQ(sel.element_active, hex("#111111"));
    EXPECT_EQ(sel.border_selected, hex("#111111"));

    Theme focus = theme_with(R"("border.focused": "#123456")");
    EXPECT_EQ(focus.text_accent, hex("#123456"));
    EXPECT_EQ(focus.icon_accent, hex("#123456"));
    EXPECT_EQ(focus.border_focused, hex("#123456"));

    // Wrong types and invalid texts count as absent.
    Theme bad = theme_with(R"("text": 5, "editor.foreground": "#zzzzzz", "background": "#000")");
    // Both candidate keys are unusable, one a number and the other not hex, so the text colour
    // ends at the dark default. The valid "background" beside them does not affect that.
    EXPECT_EQ(bad.text, hex("#abb2bf"));

    Theme created = theme_with(R"("created": "#00aa00")");
    EXPECT_EQ(created.success, hex("#00aa00"));
    EXPECT_EQ(created.created, hex("#00aa00"));
}

TEST(ThemeRecord, PlayersGiveCaretAndSelection) {
    // The first player has no cursor, so the second one supplies the caret, and the first one's
    // selection is not borrowed. The selection is then made from the caret colour, at alpha 60
    // here rather than the 70 used when no player gives a cursor.
    Theme t = theme_with(R"("players": [{"selection": "#ff0000"}, {"cursor": "#00ff00"}])");
    EXPECT_EQ(t.cursor, hex("#00ff00"));
    EXPECT_EQ(t.selection, color_with_alpha(hex("#00ff00"), 60));

    // "element.selection_background" outranks the selection of the player that gives the caret.
    Theme both = theme_with(
        R"("players": [{"cursor": "#00ff00", "selection": "#0000ff"}], "element.selection_background": "#123456")");
    EXPECT_EQ(both.cursor, hex("#00ff00"));
    EXPECT_EQ(both.selection, hex("#123456"));

    // A "players" value that is not an array is ignored, and the caret falls back to the accent
    // colour.
    Theme not_array = theme_with(R"("players": {"cursor": "#00ff00"}, "text.accent": "#010203")");
    EXPECT_EQ(not_array.cursor, hex("#010203"));
}

TEST(ThemeRecord, SyntaxStylesPickTheFirstValidCandidate) {
    // A candidate without a colour is passed over as a whole: its italic does not carry over to
    // the style taken from "function.method".
    Theme f = theme_with(R"("syntax": {"function": {"font_style": "italic"},
                                       "function.method": {"color": "#112233"}})");
    EXPECT_EQ(f.syntax_function, (SyntaxStyle{hex("#112233"), false}));

    Theme c = theme_with(R"("syntax": {"constant": {"color": "#445566", "font_style": "italic"}})");
    const SyntaxStyle want{hex("#445566"), true};
    EXPECT_EQ(c.syntax_number, want);
    EXPECT_EQ(c.syntax_constant_builtin, want);
    EXPECT_EQ(c.syntax_symbol, want);
    EXPECT_EQ(c.syntax_constant, want);

    // A style from the theme replaces the default completely. The default comment is italic, yet
    // this one is upright because it names no font_style.
    Theme comment = theme_with(R"("syntax": {"comment": {"color": "#778899"}})");
    EXPECT_EQ(comment.syntax_comment, (SyntaxStyle{hex("#778899"), false}));

    // The constant base style comes in whole when nothing closer matches.
    Theme boolean = theme_with(R"("syntax": {"boolean": {"color": "#abcdef", "font_style": "oblique"},
                                             "attribute": "#ffffff"})");
    // "boolean" serves as a candidate for the constant style, "oblique" does not count as italic,
    // and a bare colour text such as the "attribute" value is no style object. The number style
    // does not look at "boolean" and keeps its default.
    EXPECT_EQ(boolean.syntax_constant, (SyntaxStyle{hex("#abcdef"), false}));
    EXPECT_EQ(boolean.syntax_number, (SyntaxStyle{hex("#d19a66"), false}));

    Theme not_object = theme_with(R"("syntax": [1, 2])");
    EXPECT_EQ(not_object.syntax_keyword, (SyntaxStyle{hex("#c678dd"), false}));
}

TEST(ThemeRecord, SyntaxColorMapsEveryClass) {
    // Every syntax key gets its own small blue value, so a class wired to the wrong key shows up
    // as a wrong number. The pairings are not all by name: Keyword takes "constant" (14), Constant
    // takes "constant.builtin" (8), and CoreForm and Directive share "keyword" (1).
    Theme t = theme_with(R"("error": "#ee0000", "editor.foreground": "#010101", "syntax": {
        "keyword": {"color": "#000001"}, "function": {"color": "#000002"}, "variable": {"color": "#000003"},
        "string": {"color": "#000004"}, "string.escape": {"color": "#000005"}, "string.regex": {"color": "#000006"},
        "number": {"color": "#000007"}, "constant.builtin": {"color": "#000008"},
        "string.special.symbol": {"color": "#000009"}, "comment": {"color": "#00000a"},
        "punctuation.bracket": {"color": "#00000b"}, "operator": {"color": "#00000c"},
        "variable.special": {"color": "#00000d"}, "constant": {"color": "#00000e"}})");
    auto blue = [](int n) { return SyntaxStyle{rgb(0, 0, static_cast<std::uint8_t>(n)), false}; };
    struct Case {
        HighlightClass cls;
        SyntaxStyle want;
    };
    const Case cases[] = {
        {HighlightClass::Plain, {hex("#010101"), false}},
        {HighlightClass::Comment, blue(10)},
        {HighlightClass::String, blue(4)},
        {HighlightClass::Escape, blue(5)},
        {HighlightClass::Regex, blue(6)},
        {HighlightClass::Number, blue(7)},
        {HighlightClass::Constant, blue(8)},
        {HighlightClass::Keyword, blue(14)},
        {HighlightClass::QuotedSymbol, blue(9)},
        {HighlightClass::CoreForm, blue(1)},
        {HighlightClass::Call, blue(2)},
        {HighlightClass::Operator, blue(12)},
        {HighlightClass::Symbol, blue(3)},
        {HighlightClass::Quote, blue(11)},
        {HighlightClass::Directive, blue(1)},
        {HighlightClass::Language, blue(13)},
        {HighlightClass::Error, {hex("#ee0000"), false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.syntax_color(c.cls, 0), c.want) << static_cast<int>(c.cls);
    // Brackets take their colour from the rainbow by depth modulo its length. With the three
    // default colours depth 4 gives index 1, and 65535 = 3 * 21845 gives index 0; with a single
    // colour any depth gives index 0.
    EXPECT_EQ(t.syntax_color(HighlightClass::Bracket, 4), (SyntaxStyle{t.rainbow[1], false}));
    EXPECT_EQ(t.syntax_color(HighlightClass::Bracket, 65535), (SyntaxStyle{t.rainbow[0], false}));
    t.rainbow = {hex("#123456")};
    EXPECT_EQ(t.syntax_color(HighlightClass::Bracket, 7), (SyntaxStyle{hex("#123456"), false}));
}
