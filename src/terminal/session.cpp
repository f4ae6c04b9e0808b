/*
 * Builds a terminal session in two steps and passes input to its program. `create` prepares the
 * grid, the listener state and the PTY options without a child; `start` uses up those options,
 * opens the PTY and launches the event loop. Input written in between collects in `pending_input`
 * and goes out first. The grid is shared with the loop, so it is touched under its lock here.
 */
#include "terminal/session.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "editor_view/view.h"
#include "gui/application.h"
#include "gui/repaint.h"
#include "platform/utf8_text.h"

namespace vandrel::terminal {

namespace fs = std::filesystem;

namespace {
// The grid's size until `show` fits it to the panel.
constexpr int kInitialLines = 24;
constexpr int kInitialColumns = 80;
}  // namespace

Waker TerminalSession::default_waker() {
    return [] { gui::request_repaint(); };
}

std::expected<std::unique_ptr<TerminalSession>, std::string> TerminalSession::create(
    const fs::path& working_directory, std::optional<PtyProgram> program, std::string display_name, Waker wake) {
    std::error_code ec;
    // With the `ec` overload a failed lookup doesn't throw: it gives false and is reported as not
    // a directory.
    if (!fs::is_directory(working_directory, ec))
        return std::unexpected("not a directory: " + working_directory.string());

    std::unique_ptr<TerminalSession> s(new TerminalSession());
    s->display_name = std::move(display_name);
    s->pty_options = PtyOptions{std::move(program),
                                working_directory,
                                {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "Vandrel"}},
                                true};
    s->listener_state = std::make_shared<TerminalListenerState>();
    s->listener_state->wake = std::move(wake);
    s->term = std::make_shared<Grid>(kInitialLines, kInitialColumns, TerminalListener(s->listener_state));
    // `fetch_add` returns the value before the increment, so the first session has number 0 and
    // concurrent calls get different numbers.
    const std::uint64_t number = next_session_number.fetch_add(1);
    s->window_id = number;
    s->widget_id = editor_view::widget_id(kWidgetSalt, number);
    if (s->widget_id == 0) s->widget_id = 1;
    s->last_input_at = s->now();
    return s;
}

// "/bin/zsh" gives "zsh"; "/bin/" has an empty last component, so the whole text is used.
std::string shell_display_name(std::string_view name_source) {
    const fs::path p{std::string(name_source)};
    const fs::path last = p.filename();
    const std::string text = last.string();
    if (text.empty() || text == "." || text == "..") return utf8::lossy(name_source);
    return utf8::lossy(text);
}

std::expected<std::unique_ptr<TerminalSession>, std::string> TerminalSession::spawn_shell(
    const fs::path& working_directory, const std::optional<std::string>& shell, Waker wake) {
    // Left empty when no shell is given, in which case `open_pty` runs `default_shell()` without
    // "-l".
    std::optional<PtyProgram> program;
    std::string name_source;
    if (shell) {
        program = PtyProgram{*shell, {"-l"}};
        name_source = *shell;
    } else {
        const char* env = std::getenv("SHELL");
        name_source = env && utf8::is_valid(env) ? env : "/bin/zsh";
    }
    return create(working_directory, std::move(program), shell_display_name(name_source), std::move(wake));
}

TerminalSession::~TerminalSession() {
    // The loop's teardown sends the shutdown message, closes the master and
    // reaps the child; the reader thread's references keep the grid alive
    // while it does.
    loop_.reset();
}

// A title made up of white space, or an empty one, would leave the tab without a readable name, so
// one visible character is required.
std::string TerminalSession::title() const {
    auto t = listener_state->title.get();
    if (t) {
        const std::u32string chars = utf8::decode_bytewise(*t);
        for (char32_t c : chars)
            if (!utf8::is_white_space(c)) return *t;
    }
    return display_name;
}

void TerminalSession::write_input(std::string_view bytes) {
    if (bytes.empty()) return;
    if (listener_state->exit_code.get()) return;
    // No sender exists before `start` succeeds, so bytes wait in the queue until then.
    if (!sender) {
        pending_input.append(bytes);
        return;
    }
    sender->send(msg::Input{std::string(bytes)});
}

void TerminalSession::scroll_to_bottom() {
    // Set even when the view is already at the bottom: `paint_cursor` counts its blink from this
    // time, so the cursor shows at once.
    last_input_at = now();
    std::lock_guard lock(term->lock());
    if (term->display_offset() > 0) term->scroll_to_bottom();
}

std::optional<std::string> TerminalSession::start() {
    if (!pty_options) return std::nullopt;
    const PtyOptions options = std::move(*pty_options);
    // Moving the value out leaves the optional engaged; the reset is what makes later calls return
    // at the check above.
    pty_options.reset();
    const TextAreaSize size = listener_state->text_area_size.get();

    std::error_code failure;
    auto pty = open_pty(options, size, window_id);
    if (pty) {
        auto loop = EventLoop::create(term, TerminalListener(listener_state), std::move(*pty), options.drain_on_exit);
        if (loop) loop_ = std::move(*loop);
        else failure = loop.error();
    } else {
        failure = pty.error();
    }
    if (!loop_) {
        const std::string text = failure.message();
        const std::string line = "\x1b[31mFailed to start " + display_name + ": " + text + "\x1b[0m\r\n";
        {
            std::lock_guard lock(term->lock());
            parser.advance(*term, line);
        }
        // From here `write_input` drops its bytes. `sender` stays unset, so `started()` remains
        // false after a failure.
        listener_state->exit_code.set(127);
        exit_notice_shown = true;
        return text;
    }
    const LoopSender loop_sender = loop_->sender();
    // Set before the loop is spawned, so the listener has its sender by the time output is
    // handled.
    listener_state->sender.set(loop_sender);
    loop_->spawn();
    // The queue is sent before `sender` is set, which keeps earlier input ahead of what
    // `write_input` sends directly. The clear below is needed because a moved-from string has
    // unspecified content.
    if (!pending_input.empty()) loop_sender.send(msg::Input{std::move(pending_input)});
    pending_input.clear();
    sender = loop_sender;
    return std::nullopt;
}

std::vector<ClipboardStore> TerminalSession::take_clipboard_stores() {
    // Exchanging with an empty list hands each waiting store over once.
    return listener_state->clipboard.with([](auto& v) { return std::exchange(v, {}); });
}

void TerminalSession::apply_clipboard_stores(gui::Context& ctx) {
    // Either kind goes to the one clipboard this window has.
    for (auto& store : take_clipboard_stores()) ctx.copy_text(std::move(store.text));
}

// Empty before `start` and after a failed one, since `loop_` is set on success.
std::optional<pid_t> TerminalSession::child_pid() const {
    if (!loop_) return std::nullopt;
    return loop_->child_pid();
}

}  // namespace vandrel::terminal
