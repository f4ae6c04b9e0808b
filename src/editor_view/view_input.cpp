// Keyboard, text, clipboard and input-method events of an editor pane, and
// the completion popup's model: which event calls which buffer command.
#include <algorithm>
#include <cmath>

#include "editor/clipboard.h"
#include "editor/sexp.h"
#include "editor_view/view.h"
#include "gui/events.h"
#include "platform/png.h"

namespace vandrel::editor {

namespace {

using gui::Key;

bool has_printable(std::string_view utf8) {
    for (char32_t c : decode_utf8_lossy(utf8))
        if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) return true;
    return false;
}

bool has_delimiter(std::string_view utf8) {
    for (char32_t c : decode_utf8_lossy(utf8))
        if (is_delimiter(c)) return true;
    return false;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                          s.back() == '\f' || s.back() == '\v'))
        s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    s = trim_end(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r' ||
                          s.front() == '\f' || s.front() == '\v'))
        s.remove_prefix(1);
    return s;
}

// An image from the event layer, size-checked in 64 bits before anything
// touches the pixels: a width × height × 4 that overflows is refused.
std::optional<InlineImage> pasted_image(const gui::RgbaImage& img) {
    if (img.width <= 0 || img.height <= 0) return std::nullopt;
    const auto bytes = rgba_byte_count(static_cast<std::uint64_t>(img.width), static_cast<std::uint64_t>(img.height));
    if (!bytes || img.pixels.size() < *bytes) return std::nullopt;
    std::vector<std::uint8_t> rgba(img.pixels.begin(), img.pixels.begin() + static_cast<std::ptrdiff_t>(*bytes));
    return encode_png_base64(std::move(rgba), static_cast<std::uint32_t>(img.width),
                             static_cast<std::uint32_t>(img.height));
}

}  // namespace

// ---------------------------------------------------------------------------
// Vertical moves and the Interactions input's tests
// ---------------------------------------------------------------------------

void Editor::move_carets_vertically(std::int64_t delta, bool extend) {
    if (!goal_column) goal_column = buffer.column_of(buffer.primary_selection().head);
    const std::uint64_t goal = *goal_column;
    const std::uint64_t last = buffer.len_lines() - 1;
    SelectionSet set = buffer.selection_set();
    for (Selection& s : set.selections) {
        const auto line = static_cast<std::int64_t>(buffer.char_to_line(s.head));
        std::uint64_t pos;
        if (delta < 0 && -delta > line) {
            pos = 0;
        } else if (delta > 0 && static_cast<std::uint64_t>(delta) > last - static_cast<std::uint64_t>(line)) {
            pos = buffer.len_chars();
        } else {
            const auto target = static_cast<std::uint64_t>(line + delta);
            pos = buffer.line_to_char(target) + std::min(buffer.line_len(target), goal);
        }
        s.head = pos;
        if (!extend) s.anchor = pos;
    }
    set.normalize();
    buffer.set_selections(set);
    buffer.break_merge = true;
}

bool Editor::caret_on_edge_line(bool down) const {
    const std::uint64_t line = buffer.char_to_line(buffer.primary_selection().head);
    return down ? line + 1 >= buffer.len_lines() : line == 0;
}

bool Editor::input_complete() {
    const std::string text = buffer.text();
    if (trim(text).empty()) return false;
    buffer.refresh_tokens();
    const auto toks = buffer.tokens;
    if (toks) {
        for (const Token& t : *toks)
            if (t.kind == TokenKind::Open && !t.partner) return false;
        const std::string_view trimmed = trim_end(text);
        if (!toks->empty()) {
            const TokenKind last = toks->back().kind;
            if (last == TokenKind::StringRun || last == TokenKind::StringEscape) {
                if (trimmed.empty() || trimmed.back() != '"') return false;
            } else if (last == TokenKind::BlockComment) {
                if (trimmed.size() < 2 || !trimmed.ends_with("|#")) return false;
            }
        }
    }
    const std::uint64_t trimmed_chars = utf8_char_count(trim_end(text));
    return buffer.primary_selection().head >= trimmed_chars;
}

std::int64_t Editor::page_lines() const {
    const double h = static_cast<double>(rect.max.y) - static_cast<double>(rect.min.y);
    const double rows = row_height > 0 ? std::trunc(h / row_height) : 0;
    const auto n = static_cast<std::int64_t>(to_count(rows, 1'000'000));
    return std::max<std::int64_t>(n - 2, 1);
}

// ---------------------------------------------------------------------------
// Completion
// ---------------------------------------------------------------------------

void Editor::update_completions(bool explicit_request) {
    std::optional<CompletionPrefix> prefix = completion_prefix(buffer);
    if (!prefix) {
        if (!explicit_request) {
            completion.reset();
            return;
        }
        prefix = CompletionPrefix{buffer.primary_selection().head, {}};
    }
    static const std::vector<std::string> no_words;
    const std::vector<std::string>& words = completion_words ? *completion_words : no_words;
    std::vector<CompletionItem> items = rank_completions(buffer, prefix->start, prefix->text, words);
    if (items.empty()) {
        completion.reset();
        return;
    }
    std::size_t selected = 0;
    if (completion && completion->start == prefix->start) selected = std::min(completion->selected, items.size() - 1);
    completion = CompletionPopup{std::move(items), prefix->start, selected};
}

void Editor::completion_after_typing(std::string_view typed, bool auto_complete) {
    if (has_delimiter(typed)) {
        completion.reset();
    } else if (completion) {
        update_completions(false);
    } else if (auto_complete) {
        if (auto p = completion_prefix(buffer); p && utf8_char_count(p->text) >= 2) update_completions(false);
    }
}

void Editor::accept_completion(std::size_t index) {
    if (!completion || completion->items.empty()) return;
    const CompletionPopup popup = std::move(*completion);
    completion.reset();
    const std::string name = popup.items[std::min(index, popup.items.size() - 1)].name;
    const std::uint64_t head = buffer.primary_selection().head;
    buffer.set_selections(SelectionSet::single(std::min(popup.start, buffer.len_chars()), head));
    buffer.paste(name);
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

InputOutcome Editor::handle_input_event(const gui::Event& ev, const EditorParams& params) {
    InputOutcome out;
    const Settings& settings = params.settings;
    const bool repl = params.repl;
    using gui::EventKind;

    if (read_only) {
        if (ev.kind == EventKind::Copy) {
            const ClipboardText copied = buffer.copy();
            publish_clipboard_images(buffer.images, copied.text);
            out.clipboard = copied.text;
            out.handled = true;
        } else if (ev.kind == EventKind::Key && ev.pressed && ev.key == Key::A && ev.mods.command) {
            buffer.select_all();
            out.handled = true;
        }
        return out;
    }

    switch (ev.kind) {
        case EventKind::Text:
            out.handled = true;
            if (!has_printable(ev.text)) return out;
            buffer.type_text(ev.text, settings.auto_close_brackets);
            goal_column.reset();
            completion_after_typing(ev.text, settings.auto_complete);
            return out;
        case EventKind::Copy:
        case EventKind::Cut: {
            const ClipboardText copied = buffer.copy();
            publish_clipboard_images(buffer.images, copied.text);
            out.clipboard = copied.text;
            if (ev.kind == EventKind::Cut) out.clipboard = buffer.cut().text;
            out.handled = true;
            return out;
        }
        case EventKind::Paste: {
            const std::string text = adopt_clipboard_images(buffer.images, ev.text);
            buffer.paste(text);
            completion.reset();
            out.handled = true;
            return out;
        }
        case EventKind::ImagePaste:
            out.handled = true;
            if (repl || !ev.image) return out;
            if (auto image = pasted_image(*ev.image)) {
                insert_image(std::move(*image));
                completion.reset();
            }
            return out;
        case EventKind::ImeCommit:
            buffer.type_text(ev.text, settings.auto_close_brackets);
            out.handled = true;
            return out;
        case EventKind::Key:
            break;
        default:
            return out;
    }
    if (!ev.pressed) return out;
    out.handled = true;
    const gui::Modifiers m = ev.mods;
    const Key key = ev.key;

    // The completion popup takes its keys first.
    if (completion) {
        if (key == Key::Escape) {
            completion.reset();
            return out;
        }
        const bool plain = !m.alt && !m.ctrl && !m.shift && !m.mac_cmd && !m.command;
        const std::size_t n = completion->items.size();
        if (plain && n > 0) {
            if (key == Key::ArrowDown) {
                completion->selected = (completion->selected + 1) % n;
                return out;
            }
            if (key == Key::ArrowUp) {
                completion->selected = (completion->selected + n - 1) % n;
                return out;
            }
            if (key == Key::Tab || key == Key::Enter) {
                accept_completion(completion->selected);
                return out;
            }
        }
    }

    const bool ctrl_only = m.ctrl && !m.mac_cmd;  // the Control key itself, never macOS Command
    const bool extend = m.shift;
    bool keep_goal = key == Key::ArrowDown || key == Key::ArrowUp || key == Key::PageUp || key == Key::PageDown;
    auto motion = [&](Motion mo) { buffer.move_carets(mo, extend); };
    auto at_caret = [&]() { return buffer.primary_selection().head; };
    auto queue = [&](auto request) { push_request(EditorRequest{request}); };

    switch (key) {
        case Key::ArrowDown:
        case Key::ArrowUp: {
            const bool down = key == Key::ArrowDown;
            const std::int64_t step = down ? 1 : -1;
            const Motion doc = down ? Motion::DocumentEnd : Motion::DocumentStart;
            const Motion list = down ? Motion::Down : Motion::Up;
            if (!repl) {
                if (m.command && m.alt) buffer.add_caret_vertical(down);
                else if (m.command) motion(doc);
                else if (m.alt && m.shift) buffer.duplicate_lines(down);
                else if (m.alt) buffer.move_lines(down);
                else if (ctrl_only) motion(list);
                else move_carets_vertically(step, extend);
                break;
            }
            auto history = [&] {
                if (down) queue(EditorRequest::HistoryNext{});
                else queue(EditorRequest::HistoryPrevious{});
            };
            if (!m.shift && !m.alt) {
                if (ctrl_only || m.command || caret_on_edge_line(down)) history();
                else move_carets_vertically(step, false);
            } else if (!m.shift) {
                if (m.command) buffer.add_caret_vertical(down);
                else buffer.move_lines(down);
            } else if (m.command) {
                if (m.alt) buffer.add_caret_vertical(down);
                else motion(doc);
            } else if (m.alt) {
                buffer.duplicate_lines(down);
            } else if (ctrl_only) {
                motion(list);
            } else {
                move_carets_vertically(step, true);
            }
            break;
        }
        case Key::ArrowLeft:
        case Key::ArrowRight: {
            const bool right = key == Key::ArrowRight;
            if (m.alt && m.shift && !m.ctrl) {
                keep_goal = true;
                if (right) buffer.expand_selection();
                else buffer.shrink_selection();
            } else if (m.ctrl && m.alt && !m.mac_cmd) {
                motion(right ? Motion::SexpForward : Motion::SexpBackward);
            } else if (m.ctrl && !m.alt) {
                motion(right ? Motion::WordRight : Motion::WordLeft);
            } else {
                motion(right ? Motion::CharRight : Motion::CharLeft);
            }
            break;
        }
        case Key::Home: motion(m.command ? Motion::DocumentStart : Motion::SmartLineStart); break;
        case Key::End: motion(m.command ? Motion::DocumentEnd : Motion::LineEnd); break;
        case Key::PageDown:
        case Key::PageUp: {
            const std::int64_t page = page_lines();
            const std::int64_t delta = key == Key::PageDown ? page : -page;
            move_carets_vertically(delta, extend);
            scroll.y += static_cast<float>(delta) * row_height;
            break;
        }
        case Key::Backspace:
            buffer.delete_backward(m.ctrl && m.alt && !m.mac_cmd ? Motion::SexpBackward
                                   : m.ctrl && !m.alt            ? Motion::WordLeft
                                                                 : Motion::CharLeft);
            if (completion) update_completions(false);
            break;
        case Key::Delete:
            buffer.delete_to_motion(m.ctrl && m.alt && !m.mac_cmd ? Motion::SexpForward
                                    : m.ctrl && !m.alt            ? Motion::WordRight
                                                                  : Motion::CharRight);
            break;
        case Key::Enter:
            if (repl && !m.shift && !m.alt && input_complete()) {
                queue(EditorRequest::Submit{});
                keep_goal = true;
            } else if (m.command) {
                buffer.open_line(m.shift);
            } else {
                buffer.insert_newline(true);
            }
            break;
        case Key::Tab:
            if (m.shift) keep_goal = true;
            else buffer.reindent_selection();
            break;
        case Key::Escape:
            if (find.open) {
                find.open = false;
            } else if (buffer.selections.size() > 1) {
                const Selection p = buffer.primary_selection();
                buffer.set_selections(SelectionSet{{p}, 0});
            } else {
                const std::uint64_t h = at_caret();
                buffer.set_selections(SelectionSet::single(h, h));
            }
            break;
        case Key::Space:
            if (ctrl_only) update_completions(true);
            else out.handled = false;
            break;
        case Key::A: if (m.command) buffer.select_all(); else out.handled = false; break;
        case Key::D: if (m.command) buffer.select_next_occurrence(); else out.handled = false; break;
        case Key::F: if (m.command) open_find(m.alt); else out.handled = false; break;
        case Key::G: if (m.command) find_next(!m.shift); else out.handled = false; break;
        case Key::F3: find_next(!m.shift); break;
        case Key::I: if (m.command && !m.shift) buffer.reindent_all(); else out.handled = false; break;
        case Key::K:
            if (m.command && m.shift) buffer.delete_lines();
            else if (m.ctrl && m.alt && !m.mac_cmd) buffer.kill_sexp_forward();
            else out.handled = false;
            break;
        case Key::L: if (m.command && m.shift) buffer.select_all_occurrences(); else out.handled = false; break;
        case Key::T: if (m.ctrl && m.alt && !m.mac_cmd) buffer.transpose_sexps(); else out.handled = false; break;
        case Key::Y: if (m.command) buffer.redo(); else out.handled = false; break;
        case Key::Z:
            if (!m.command) out.handled = false;
            else if (m.shift) buffer.redo();
            else buffer.undo();
            break;
        case Key::Slash:
            if (!m.command) out.handled = false;
            else if (m.alt) buffer.toggle_block_comment();
            else buffer.toggle_line_comment();
            break;
        case Key::Semicolon: if (m.command && m.alt) buffer.toggle_datum_comment(); else out.handled = false; break;
        case Key::Backslash:
            if (ctrl_only || m.command) buffer.type_text("\xce\xbb", false);
            else out.handled = false;
            break;
        case Key::F1: queue(EditorRequest::OpenDocumentation{at_caret()}); break;
        case Key::F2: queue(EditorRequest::RenameSymbol{at_caret()}); break;
        case Key::F12: queue(EditorRequest::GoToDefinition{at_caret()}); break;
        default: out.handled = false; break;
    }
    if (!keep_goal) goal_column.reset();
    return out;
}

}  // namespace vandrel::editor
