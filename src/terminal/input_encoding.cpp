/*
 * Turns key presses, mouse events and pasted text into the bytes a terminal program reads. Keys go
 * through encode_key, which tries the two escape sequence tables, then the special keys, then Ctrl
 * bytes and Alt characters, and the first match wins. A nullopt result means there is nothing to
 * send from here, as for a plain letter without Ctrl or Alt. No state is kept between calls, so
 * the caller passes in the current modes each time; only mouse_report writes to the session
 * itself.
 */
#include "terminal/input_encoding.h"

#include "platform/rope.h"
#include "terminal/grid.h"
#include "terminal/session.h"

namespace vandrel::terminal {

namespace {

using gui::Key;

constexpr char kEsc = '\x1b';

// Keys with a CSI/SS3 final letter (cursor keys and F1 to F4).
struct LetterKey {
    Key key;
    char letter;
    bool cursor;  // follows application cursor mode when unmodified
};
constexpr LetterKey kLetterKeys[] = {
    {Key::ArrowUp, 'A', true}, {Key::ArrowDown, 'B', true}, {Key::ArrowRight, 'C', true},
    {Key::ArrowLeft, 'D', true}, {Key::Home, 'H', true}, {Key::End, 'F', true},
    {Key::F1, 'P', false}, {Key::F2, 'Q', false}, {Key::F3, 'R', false}, {Key::F4, 'S', false},
};

// Keys sent as ESC [ n ~.
struct TildeKey {
    Key key;
    int number;
};
constexpr TildeKey kTildeKeys[] = {
    {Key::Insert, 2}, {Key::Delete, 3}, {Key::PageUp, 5}, {Key::PageDown, 6}, {Key::F5, 15},
    {Key::F6, 17}, {Key::F7, 18}, {Key::F8, 19}, {Key::F9, 20}, {Key::F10, 21}, {Key::F11, 23},
    {Key::F12, 24},
};

// US layout punctuation and digits: without and with Shift.
struct CharKey {
    Key key;
    char plain, shifted;
};
constexpr CharKey kCharKeys[] = {
    {Key::Comma, ',', '<'}, {Key::Backslash, '\\', '|'}, {Key::Slash, '/', '?'},
    {Key::OpenBracket, '[', '{'}, {Key::CloseBracket, ']', '}'}, {Key::Backtick, '`', '~'},
    {Key::Minus, '-', '_'}, {Key::Period, '.', '>'}, {Key::Equals, '=', '+'},
    {Key::Semicolon, ';', ':'}, {Key::Quote, '\'', '"'}, {Key::Num0, '0', ')'},
    {Key::Num1, '1', '!'}, {Key::Num2, '2', '@'}, {Key::Num3, '3', '#'}, {Key::Num4, '4', '$'},
    {Key::Num5, '5', '%'}, {Key::Num6, '6', '^'}, {Key::Num7, '7', '&'}, {Key::Num8, '8', '*'},
    {Key::Num9, '9', '('},
};

// Relies on A to Z being contiguous and in order in the Key enum, as does letter_index.
bool is_letter(Key key) { return key >= Key::A && key <= Key::Z; }
int letter_index(Key key) { return static_cast<int>(key) - static_cast<int>(Key::A); }

// Makes one pass from left to right and never rescans its own output, so a match formed by a
// replacement stays. `from` must not be empty: the search would then hit at the same position
// forever.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s = std::move(out);
}

}  // namespace

// Letters map to 1 to 26, so C gives 0x03. Num2 gives a real zero byte, so callers must test
// whether the optional is set, not its value.
std::optional<std::uint8_t> ctrl_key_byte(Key key) {
    if (is_letter(key)) return static_cast<std::uint8_t>(1 + letter_index(key));
    switch (key) {
    case Key::Num2: return 0x00;
    case Key::Num3: case Key::OpenBracket: return 0x1B;
    case Key::Num4: case Key::Backslash: return 0x1C;
    case Key::Num5: case Key::CloseBracket: return 0x1D;
    case Key::Num6: return 0x1E;
    case Key::Num7: case Key::Slash: case Key::Minus: return 0x1F;
    case Key::Num8: return 0x7F;
    default: return std::nullopt;
    }
}

std::optional<char32_t> key_char(Key key, bool shift) {
    if (is_letter(key)) return static_cast<char32_t>((shift ? 'A' : 'a') + letter_index(key));
    for (const CharKey& k : kCharKeys)
        if (k.key == key) return static_cast<char32_t>(shift ? k.shifted : k.plain);
    return std::nullopt;
}

// The byte may be NUL, so the result has to be handled by its size, not as a C string.
std::string alt_prefixed_byte(bool alt, std::uint8_t byte) {
    std::string out;
    if (alt) out.push_back(kEsc);
    out.push_back(static_cast<char>(byte));
    return out;
}

std::string alt_char_bytes(char32_t ch) {
    std::string out(1, kEsc);
    append_utf8(out, ch);
    return out;
}

std::optional<std::string> encode_key(Key key, bool shift, bool alt, bool ctrl, bool app_cursor) {
    const bool modified = shift || alt || ctrl;
    // The modifier parameter is one plus a bit sum: Ctrl+Shift+ArrowUp gives 1 + 1 + 4 = 6, sent
    // as ESC [ 1 ; 6 A.
    const int m = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
    for (const LetterKey& k : kLetterKeys) {
        if (k.key != key) continue;
        if (modified) return "\x1b[1;" + std::to_string(m) + k.letter;
        // F1 to F4 skip this branch and use the ESC O form in either cursor mode.
        if (k.cursor && !app_cursor) return std::string("\x1b[") + k.letter;
        return std::string("\x1bO") + k.letter;
    }
    for (const TildeKey& k : kTildeKeys) {
        if (k.key != key) continue;
        if (modified) return "\x1b[" + std::to_string(k.number) + ";" + std::to_string(m) + "~";
        return "\x1b[" + std::to_string(k.number) + "~";
    }
    switch (key) {
    case Key::Enter: return alt_prefixed_byte(alt, 0x0D);
    case Key::Tab:
        // Back-tab has one fixed sequence, so Alt and Ctrl are dropped when Shift is held.
        if (shift) return std::string("\x1b[Z");
        return alt_prefixed_byte(alt, 0x09);
    case Key::Backspace: return alt_prefixed_byte(alt, ctrl ? 0x08 : 0x7F);
    case Key::Escape: return std::string(1, kEsc);
    case Key::Space:
        if (ctrl) return alt_prefixed_byte(alt, 0x00);
        return std::nullopt;
    default: break;
    }
    // Ctrl is checked before Alt so that both can combine: Ctrl+Alt+C becomes ESC 0x03. Shift
    // makes no difference here.
    if (ctrl) {
        const auto byte = ctrl_key_byte(key);
        if (!byte) return std::nullopt;
        return alt_prefixed_byte(alt, *byte);
    }
    if (alt) {
        const auto ch = key_char(key, shift);
        if (!ch) return std::nullopt;
        return alt_char_bytes(*ch);
    }
    return std::nullopt;
}

std::optional<std::string> encode_mouse_report(std::uint32_t modes, std::uint8_t button, std::uint32_t column,
                                               std::uint32_t line, bool pressed, const gui::Modifiers& mods) {
    unsigned code = button;
    if (mods.shift) code += 4;
    if (mods.alt) code += 8;
    if (mods.ctrl) code += 16;
    // The SGR form writes decimal numbers, so it has no coordinate limit, and it keeps the button
    // on release, marked by the final m.
    if (modes & kModeSgrMouse) {
        return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column + 1) + ";" + std::to_string(line + 1) +
               (pressed ? "M" : "m");
    }
    // Each coordinate must fit in one byte after adding 33, and 222 + 33 = 255 is the last that
    // does.
    if (column > 222 || line > 222) return std::nullopt;
    std::string out = "\x1b[M";
    // This form can't say which button was released: the low two bits are set to 3, so button 0
    // with Ctrl goes out as 32 + 19 = 51.
    out.push_back(static_cast<char>(32 + (pressed ? code : (code | 3u))));
    out.push_back(static_cast<char>(33 + column));
    out.push_back(static_cast<char>(33 + line));
    return out;
}

void mouse_report(TerminalSession& session, std::uint32_t modes, std::uint8_t button, std::uint32_t column,
                  std::uint32_t line, bool pressed, const gui::Modifiers& mods) {
    if (auto bytes = encode_mouse_report(modes, button, column, line, pressed, mods)) session.write_input(*bytes);
}

std::string wheel_arrow(bool away_from_user, bool app_cursor) {
    std::string out = app_cursor ? "\x1bO" : "\x1b[";
    out.push_back(away_from_user ? 'A' : 'B');
    return out;
}

std::string encode_paste(std::string_view text, bool bracketed) {
    // An end marker left in the text would close the bracketed paste early, and the rest would be
    // read as typed input. The loop ends because each pass shortens the body.
    std::string body(text);
    // Removing one end marker can join the bytes around it into another.
    while (body.find(kPasteEnd) != std::string::npos) replace_all(body, kPasteEnd, "");
    // CRLF must go first: replacing LF alone would turn one CRLF into two carriage returns, which
    // a program reads as Enter twice.
    replace_all(body, "\r\n", "\r");
    replace_all(body, "\n", "\r");
    if (!bracketed) return body;
    return std::string(kPasteStart) + body + std::string(kPasteEnd);
}

}  // namespace vandrel::terminal
