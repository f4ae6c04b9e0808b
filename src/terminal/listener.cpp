/*
 * Turns what a terminal reports into changes of the shared state, replies to its program, or
 * nothing at all. send_event picks the action by the event's type: titles, clipboard stores and
 * exit codes go into locked slots for the UI side, while colour, size and text replies go through
 * write_to_pty to the event loop's queue. Without a shared state both methods do nothing.
 */
#include "terminal/listener.h"

#include <type_traits>

namespace vandrel::terminal {

std::int32_t exit_code_from_status(int wait_status) {
    // The mask drops the core-dump bit 0x80, so 0x0b and 0x8b both give 128 + 11 = 139. An exit
    // status sits one byte higher: 0x0300 gives 3.
    const int low = wait_status & 0x7f;
    if (low == 0) return (wait_status >> 8) & 0xff;
    if (low != 0x7f) return 128 + low;
    return 1;
}

void TerminalListener::send_event(Event e) const {
    if (!state_) return;
    TerminalListenerState& st = *state_;
    std::visit(
        [&](auto& ev) {
            using T = std::decay_t<decltype(ev)>;
            if constexpr (std::is_same_v<T, event::Wakeup> || std::is_same_v<T, event::MouseCursorDirty> ||
                          std::is_same_v<T, event::CursorBlinkingChange>) {
                st.request_redraw();
            } else if constexpr (std::is_same_v<T, event::Title>) {
                st.title.set(std::move(ev.text));
                st.request_redraw();
            } else if constexpr (std::is_same_v<T, event::ResetTitle>) {
                st.title.set(std::nullopt);
            } else if constexpr (std::is_same_v<T, event::ClipboardStore>) {
                // Only the UI thread may touch the clipboard: queue it there.
                st.clipboard.with([&](auto& v) { v.push_back({ev.kind, std::move(ev.text)}); });
                st.request_redraw();
            } else if constexpr (std::is_same_v<T, event::ClipboardLoad> || std::is_same_v<T, event::Bell>) {
                // Programs never read our clipboard; the bell is silent.
            } else if constexpr (std::is_same_v<T, event::ColorRequest>) {
                // The colour is copied out first, so the table's lock is released before
                // write_to_pty takes the sender's.
                const Rgb rgb = st.colors.with([&](const auto& table) {
                    auto it = table.find(ev.index);
                    return it == table.end() ? kUnknownColor : it->second;
                });
                write_to_pty(ev.format(rgb));
            } else if constexpr (std::is_same_v<T, event::PtyWrite>) {
                write_to_pty(std::move(ev.text));
            } else if constexpr (std::is_same_v<T, event::TextAreaSizeRequest>) {
                write_to_pty(ev.format(st.text_area_size.get()));
            } else if constexpr (std::is_same_v<T, event::Exit>) {
                // Fills in 0 only when no code is stored, while a child's exit overwrites it, so
                // the child's real code wins in either order.
                st.exit_code.with([](auto& code) {
                    if (!code) code = 0;
                });
                st.request_redraw();
            } else if constexpr (std::is_same_v<T, event::ChildExit>) {
                st.exit_code.set(exit_code_from_status(ev.wait_status));
                st.request_redraw();
            }
        },
        e);
}

void TerminalListener::write_to_pty(std::string bytes) const {
    if (!state_) return;
    state_->sender.with([&](const auto& sender) {
        if (sender) sender->send(msg::Input{std::move(bytes)});
    });
}

}  // namespace vandrel::terminal
