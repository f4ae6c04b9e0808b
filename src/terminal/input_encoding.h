// The bytes a program on an "xterm-256color" terminal expects for keys,
// control chords, Alt prefixes, mouse reports, focus reports, wheel arrows
// and pastes. Pure functions; the panel decides when each is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/events.h"

namespace vandrel::terminal {

class TerminalSession;

inline constexpr std::string_view kFocusGained = "\x1b[I";
inline constexpr std::string_view kFocusLost = "\x1b[O";
inline constexpr std::string_view kClearRequest = "\x0c";
inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";

// Bytes for a key press, or nothing when the typed-text event carries it.
std::optional<std::string> encode_key(gui::Key key, bool shift, bool alt, bool ctrl, bool app_cursor);
// The control byte Ctrl+key sends, if any.
std::optional<std::uint8_t> ctrl_key_byte(gui::Key key);
// The character a key gives on a US layout.
std::optional<char32_t> key_char(gui::Key key, bool shift);
std::string alt_prefixed_byte(bool alt, std::uint8_t byte);
// ESC followed by the character's UTF-8 bytes.
std::string alt_char_bytes(char32_t ch);

// Button codes of mouse reports.
inline constexpr std::uint8_t kMousePrimary = 0, kMouseMiddle = 1, kMouseSecondary = 2;
inline constexpr std::uint8_t kMouseWheelUp = 64, kMouseWheelDown = 65;
inline constexpr std::uint8_t kMouseMotionFlag = 32, kMouseMotionNoButton = 35;

// One mouse report for `modes` (grid mode flags), or nothing when the
// normal form cannot carry the cell.
std::optional<std::string> encode_mouse_report(std::uint32_t modes, std::uint8_t button, std::uint32_t column,
                                               std::uint32_t line, bool pressed, const gui::Modifiers& mods);
// Encodes and sends one report to the session's program.
void mouse_report(TerminalSession& session, std::uint32_t modes, std::uint8_t button, std::uint32_t column,
                  std::uint32_t line, bool pressed, const gui::Modifiers& mods);

// The arrow a wheel line sends in the alternate screen with alternate scroll.
std::string wheel_arrow(bool away_from_user, bool app_cursor);

// A pasted text as the program should receive it.
std::string encode_paste(std::string_view text, bool bracketed);

}  // namespace vandrel::terminal
