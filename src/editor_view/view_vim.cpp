// The bridge between an editor pane and the vim engine: which keys vim sees
// and as which chars, typing in insert mode, the effects vim hands back, and
// the hooks of the frame (presence, visual entry, yank flash, carets).
#include <algorithm>
#include <cmath>

#include "editor/clipboard.h"
#include "editor_view/key_bindings.h"
#include "editor_view/view.h"
#include "gui/events.h"

namespace vandrel::editor_view {

namespace {

using gui::Key;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool has_printable(const std::u32string& text) {
    return std::any_of(text.begin(), text.end(), [](char32_t c) { return !is_control(c); });
}

// Insert or Replace with no command line open and no register name awaited.
bool insert_typing(const editor::VimState& v) {
    return (v.mode == editor::VimMode::Insert || v.mode == editor::VimMode::Replace) && !v.command_line && !v.ctrl_r_pending;
}

// The letter of a letter key, or 0.
char32_t letter_of(Key key) {
    const auto k = static_cast<int>(key), a = static_cast<int>(Key::A), z = static_cast<int>(Key::Z);
    return k >= a && k <= z ? static_cast<char32_t>(U'a' + (k - a)) : 0;
}

// The char a plain key (no Ctrl) sends outside insert typing, or 0.
char32_t plain_key_char(Key key) {
    switch (key) {
        case Key::ArrowDown: return U'j';
        case Key::ArrowLeft: return U'h';
        case Key::ArrowRight: return U'l';
        case Key::ArrowUp: return U'k';
        case Key::Escape: return editor::kVimEscape;
        case Key::Tab: return editor::kVimTab;
        case Key::Backspace: return editor::kVimBackspace;
        case Key::Enter: return editor::kVimEnter;
        case Key::Delete: return U'x';
        case Key::Home: return U'0';
        case Key::End: return U'$';
        case Key::PageUp: return editor::vim_ctrl(U'b');
        case Key::PageDown: return editor::vim_ctrl(U'f');
        default: return 0;
    }
}

// The vim insert-mode key that does what this key does in the editor, or 0.
char32_t insert_key_recorded(const gui::Event& ev, bool popup) {
    std::optional<EditorAction> action;
    for_each_binding(ev.key, ev.mods, false, [&](EditorAction a) {
        action = a;
        return true;
    });
    if (!action) return 0;
    switch (*action) {
        case EditorAction::DeleteCharBackward: return editor::kVimBackspace;
        case EditorAction::DeleteWordBackward: return editor::vim_ctrl(U'w');
        case EditorAction::Reindent: return popup ? 0 : editor::kVimTab;
        case EditorAction::Newline: return popup ? 0 : editor::kVimEnter;
        default: return 0;
    }
}

// Whether the press moves the caret as the editor's own motion key (the
// arrows, Home, End, the page keys ...), not taken by the open completion list.
bool moves_caret(const gui::Event& ev, const std::optional<editor::CompletionPopup>& popup) {
    std::optional<EditorAction> action;
    for_each_binding(ev.key, ev.mods, false, [&](EditorAction a) {
        action = a;
        return true;
    });
    if (!action || *action > EditorAction::DocumentEnd) return false;
    const gui::Modifiers& m = ev.mods;
    const bool plain = !m.alt && !m.ctrl && !m.shift && !m.mac_cmd && !m.command;
    const bool popup_takes = popup && !popup->items.empty() && plain && (ev.key == Key::ArrowUp || ev.key == Key::ArrowDown);
    return !popup_takes;
}

}  // namespace

void Editor::sync_vim(const Settings& settings, bool repl) {
    if (repl || !settings.vim_mode || read_only) {
        vim.reset();
        return;
    }
    if (!vim) vim.emplace();
}

editor::VimContext Editor::vim_context(const EditorParams& params) const {
    editor::VimContext c;
    c.read_clipboard = params.read_clipboard;
    c.auto_close_brackets = params.settings.auto_close_brackets;
    const double row = std::max<double>(row_height, 1);
    const std::uint64_t last_line = buffer.len_lines() - 1;
    const std::uint64_t first = std::min(to_count(std::floor(static_cast<double>(scroll.y) / row), last_line), last_line);
    const double height = static_cast<double>(rect.max.y) - static_cast<double>(rect.min.y);
    const std::uint64_t rows = to_count(std::trunc(height / row), 1'000'000'000);
    c.first_visible_line = first;
    c.last_visible_line = rows >= 3 ? std::min(last_line, first + rows - 2) : first;
    return c;
}

namespace {

// A key that may replay other keys (`.`, a macro's register, an ex command
// line's Enter): what it edits before it reads the clipboard is only undone
// with a copy of the buffer.
bool may_replay(const editor::VimState& v, char32_t key) {
    if (v.command_line) return key == editor::kVimEnter;
    if (v.mode == editor::VimMode::Insert || v.mode == editor::VimMode::Replace) return false;
    return key == U'.' || (!v.pending_keys.empty() && v.pending_keys.back() == U'@');
}

}  // namespace

InputOutcome Editor::vim_key(char32_t key, const EditorParams& params) {
    InputOutcome out;
    out.handled = true;
    if (!vim) return out;
    editor::VimContext context = vim_context(params);
    // The answer of the read this key waited for is this key's alone.
    if (auto answer = std::exchange(vim_clipboard_answer, std::nullopt))
        context.read_clipboard = [text = std::move(*answer)] { return text; };
    else if (params.start_clipboard_read) {
        // The key runs on what it would leave behind if it turns out to read
        // the clipboard: then it is taken back and waits for the worker.
        editor::VimState vim_before = *vim;
        const editor::SelectionSet selections_before = buffer.selection_set();
        const std::size_t group_depth = buffer.group_depth;
        const bool group_has_entry = buffer.group_has_entry, break_merge = buffer.break_merge;
        std::optional<editor::Buffer> buffer_before;
        if (may_replay(*vim, key)) buffer_before = buffer;
        try {
            return vim_effects(editor::vim_key(*vim, buffer, context, key), out);
        } catch (const ClipboardReadNeeded&) {
            *vim = std::move(vim_before);
            if (buffer_before) {
                buffer = std::move(*buffer_before);
            } else {
                buffer.set_selections(selections_before);
                buffer.group_depth = group_depth;
                buffer.group_has_entry = group_has_entry;
                buffer.break_merge = break_merge;
            }
            vim_clipboard_wait = VimClipboardWait{params.start_clipboard_read(), {}};
            if (!vim_clipboard_wait->ticket) {
                // No worker after all: the key reads nothing.
                vim_clipboard_wait.reset();
                vim_clipboard_answer = std::optional<std::string>();
                return vim_key(key, params);
            }
            out.waits_for_clipboard = true;
            return out;
        }
    }
    return vim_effects(editor::vim_key(*vim, buffer, context, key), out);
}

InputOutcome Editor::vim_effects(const editor::VimEffects& effects, InputOutcome out) {
    goal_column.reset();
    if (vim->mode != editor::VimMode::Insert && vim->mode != editor::VimMode::Replace) completion.reset();
    const std::uint64_t caret = buffer.primary_selection().head.value;
    bool saved = false;
    for (const editor::VimEffect& effect : effects) {
        switch (effect.kind) {
            case editor::VimEffect::Kind::Save:
                push_request(EditorRequest{EditorRequest::Vim{effect}});
                saved = true;
                break;
            case editor::VimEffect::Kind::Close:
                if (effect.force || buffer.version == buffer.saved_version || saved)
                    push_request(EditorRequest{EditorRequest::Vim{effect}});
                else
                    vim->message = "E37: No write since last change (add ! to override)";
                break;
            case editor::VimEffect::Kind::SetClipboard:
                editor::publish_clipboard_images(buffer.images, effect.text);
                out.clipboard = effect.text;
                break;
            case editor::VimEffect::Kind::Scroll: vim_scroll = std::pair{effect.scroll_to, effect.amount}; break;
            case editor::VimEffect::Kind::RunCommand: push_request(EditorRequest{EditorRequest::Vim{effect}}); break;
            case editor::VimEffect::Kind::GoToDefinition: push_request(EditorRequest{EditorRequest::GoToDefinition{caret}}); break;
            case editor::VimEffect::Kind::OpenDocumentation:
                push_request(EditorRequest{EditorRequest::OpenDocumentation{caret}});
                break;
            case editor::VimEffect::Kind::RenameSymbol: push_request(EditorRequest{EditorRequest::RenameSymbol{caret}}); break;
        }
    }
    return out;
}

std::optional<InputOutcome> Editor::vim_key_event(const gui::Event& ev, const EditorParams& params) {
    std::optional<InputOutcome> out = vim_press(ev, params);
    // The press waits for the clipboard, first of what is held.
    if (out && out->waits_for_clipboard && vim_clipboard_wait) vim_clipboard_wait->held.push_back(ev);
    return out;
}

std::optional<InputOutcome> Editor::vim_press(const gui::Event& ev, const EditorParams& params) {
    const gui::Modifiers& m = ev.mods;
    if (!ev.pressed) return std::nullopt;
    if (m.command || m.mac_cmd) {
        // The editor's own chords; one that edits as a vim key does (Ctrl+Backspace) is recorded as that key.
        if (insert_typing(*vim)) {
            if (const char32_t as = insert_key_recorded(ev, completion.has_value())) editor::vim_record_key(*vim, as);
            else if (moves_caret(ev, completion)) editor::vim_insert_moved(*vim);
        }
        return std::nullopt;
    }
    if (insert_typing(*vim)) {
        if (ev.key == Key::Escape || (m.ctrl && (ev.key == Key::OpenBracket || ev.key == Key::C))) {
            completion.reset();
            return vim_key(editor::kVimEscape, params);
        }
        const char32_t letter = letter_of(ev.key);
        if (m.ctrl && !m.shift && letter && std::u32string_view(U"dehjortuwy").find(letter) != std::u32string_view::npos) {
            completion.reset();
            return vim_key(editor::vim_ctrl(letter), params);
        }
        // Keys the editor handles itself, recorded so `.` and macros replay
        // them: recorded as the vim key that does what the binding does
        // (Shift+Tab does nothing, so nothing is recorded). The open
        // completion list takes Tab and Enter.
        const char32_t as = insert_key_recorded(ev, completion.has_value());
        if (vim->mode == editor::VimMode::Replace && (as == editor::kVimBackspace || as == editor::kVimEnter)) {
            // Replace mode's own: Backspace puts back what the typing replaced.
            editor::vim_replace_key(*vim, buffer, as, params.settings.auto_close_brackets);
            editor::vim_record_key(*vim, as);
            goal_column.reset();
            if (as == editor::kVimBackspace && completion) update_completions(false);
            return InputOutcome{std::nullopt, true, std::nullopt};
        }
        if (as) editor::vim_record_key(*vim, as);
        else if (moves_caret(ev, completion)) editor::vim_insert_moved(*vim);
        return std::nullopt;
    }
    if (m.ctrl) {
        if (ev.key == Key::OpenBracket || ev.key == Key::C) return vim_key(editor::kVimEscape, params);
        if (const char32_t letter = letter_of(ev.key)) return vim_key(editor::vim_ctrl(letter), params);
        return InputOutcome{std::nullopt, true, std::nullopt};
    }
    const char32_t c = plain_key_char(ev.key);
    if (c == 0) return InputOutcome{std::nullopt, false, std::nullopt};
    return vim_key(c, params);
}

InputOutcome Editor::vim_text_event(const gui::Event& ev, const EditorParams& params) {
    InputOutcome out;
    out.handled = true;
    const std::u32string text = decode_utf8_lossy(ev.text);
    if (!has_printable(text)) return out;
    if (!insert_typing(*vim)) {
        // The system clipboard receives this text's copies only after the
        // text is handled, so a put among its chars reads the latest copy
        // made here ("yyjp" typed at once).
        EditorParams own = params;
        own.read_clipboard = [&out, &params]() -> std::optional<std::string> {
            if (out.clipboard) return out.clipboard;
            return params.read_clipboard ? params.read_clipboard() : std::nullopt;
        };
        for (std::size_t i = 0; i < text.size(); ++i) {
            InputOutcome o = vim_key(text[i], own);
            if (o.clipboard) out.clipboard = std::move(o.clipboard);
            if (o.waits_for_clipboard && vim_clipboard_wait) {
                // This char and the rest wait for the clipboard's read.
                gui::Event rest = gui::text_event(encode_utf8(std::u32string_view(text).substr(i)));
                rest.time = ev.time;
                vim_clipboard_wait->held.push_back(std::move(rest));
                out.waits_for_clipboard = true;
                break;
            }
            if (!vim) break;
        }
        return out;
    }
    for (char32_t c : text) {
        if (vim->mode == editor::VimMode::Replace)
            editor::vim_replace_key(*vim, buffer, c, params.settings.auto_close_brackets);
        else
            buffer.type_text(utf8_of(c), params.settings.auto_close_brackets);
        editor::vim_record_key(*vim, c);
    }
    goal_column.reset();
    completion_after_typing(ev.text, params.settings.auto_complete);
    return out;
}

std::optional<InputOutcome> Editor::vim_paste_event(const gui::Event& ev) {
    if (!insert_typing(*vim)) return std::nullopt;
    InputOutcome out;
    out.handled = true;
    if (ev.paste) {
        // The keys typed after the paste go in after its text, in the
        // record too, so they wait for the read.
        ev.paste->claimed = true;
        vim_clipboard_wait = VimClipboardWait{ev.paste, {}, true};
        return out;
    }
    vim_paste_text(ev.text);
    return out;
}

void Editor::vim_paste_text(std::string_view text) {
    const std::string adopted = editor::adopt_clipboard_images(buffer.images, text);
    buffer.paste(adopted);
    completion.reset();
    goal_column.reset();
    if (vim) editor::vim_record_text(*vim, adopted);
}

namespace {

// The visual selection of a selection made with the mouse: its head is the
// char before a forward selection's end.
void take_mouse_selection(editor::VimState& v, const editor::Selection& s) {
    v.visual_anchor = s.anchor.value;
    v.visual_head = (s.backward() ? s.head : s.head - CharCount{1}).value;
}

}  // namespace

void Editor::vim_visual_entry() {
    if (!vim || vim->mode != editor::VimMode::Normal || !editor::vim_pending_keys_text(*vim).empty()) return;
    if (buffer.selections.size() != 1) return;
    const editor::Selection s = buffer.selections.front();
    if (s.anchor == s.head) return;
    vim->mode = editor::VimMode::Visual;
    take_mouse_selection(*vim, s);
}

void Editor::vim_after_pointer(const editor::SelectionSet& before) {
    if (!vim || buffer.selection_set() == before) return;
    // A click in an insert moves its caret as an arrow key does.
    editor::vim_insert_moved(*vim);
    if (!editor::vim_is_visual(vim->mode)) return;
    const editor::Selection p = buffer.primary_selection();
    if (p.anchor == p.head) vim->mode = editor::VimMode::Normal;
    else if (buffer.selections.size() == 1) take_mouse_selection(*vim, p);  // a drag goes on: the visual selection follows it
}

void Editor::take_yank_flash(double now) {
    if (!vim || !vim->yank_flash) return;
    flash = std::tuple{vim->yank_flash->first, vim->yank_flash->second, now};
    vim->yank_flash.reset();
}

}  // namespace vandrel::editor_view
