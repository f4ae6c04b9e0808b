// Keyboard, text, clipboard and input-method events of an editor pane, and
// the completion popup's model: which event calls which buffer command.
#include <algorithm>
#include <cmath>
#include <expected>

#include "editor/clipboard.h"
#include "editor/lexer.h"
#include "editor/sexp.h"
#include "editor_view/key_bindings.h"
#include "editor_view/view.h"
#include "gui/events.h"
#include "gui/image_decode.h"
#include "gui/repaint.h"
#include "platform/png.h"
#include "platform/thread.h"

namespace vandrel::editor_view {

namespace {

using gui::Key;

// C0 controls, DEL and the range up to 0x9F do not count, so a text event holding only a carriage
// return or a backspace character gives false, as does empty text. One printable character is
// enough for true, and the caller then inserts the whole text, controls included.
bool has_printable(std::string_view utf8) {
    for (char32_t c : decode_utf8_lossy(utf8))
        if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) return true;
    return false;
}

// One delimiter anywhere is enough: typed text may hold several characters, and "ab(" ends the
// word just as "(" does.
bool has_delimiter(std::string_view utf8) {
    for (char32_t c : decode_utf8_lossy(utf8))
        if (editor::is_delimiter(c)) return true;
    return false;
}

// The result points into the caller's storage, so the string must outlive it. Only the six ASCII
// white-space characters are stripped; a no-break space stays.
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

// A pasted PNG as it came from the event layer, kept as it is (it is not
// decoded here: that happens off the interface thread when it is drawn).
// Refused silently when it is no sane PNG, and with the reason when the
// document's pictures would grow past their cap.
std::expected<InlineImage, std::string> pasted_image(const gui::EncodedImage& img, const editor::ImageMap& images) {
    const auto& h = img.header;
    // The sign test has to come before the casts: a negative width cast to an unsigned type would
    // turn into a huge one. The empty error string is the silent refusal, since text_event only
    // shows a reason that is not empty.
    if (h.width <= 0 || h.height <= 0 ||
        !image_size_allowed(static_cast<std::uint64_t>(h.width), static_cast<std::uint64_t>(h.height)))
        return std::unexpected(std::string());
    // The cap is tested on the header's size before the bytes are handed on, so a picture over the
    // cap costs no further work.
    if (auto refusal = document_image_refusal(editor::image_map_pixels(images), static_cast<std::uint64_t>(h.width),
                                              static_cast<std::uint64_t>(h.height)))
        return std::unexpected("The picture was not pasted: " + *refusal + ".");
    auto image = image_from_png(img.bytes);
    // The cap was tested with the event's header, so the picture built from the bytes must have
    // exactly that size; otherwise the test would have passed a different picture from the one
    // stored.
    if (!image || image->width != static_cast<std::uint32_t>(h.width) || image->height != static_cast<std::uint32_t>(h.height))
        return std::unexpected(std::string());
    return std::move(*image);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pictures pasted in another format than PNG
// ---------------------------------------------------------------------------

std::shared_ptr<PictureConversion> convert_picture_to_png(std::shared_ptr<const gui::EncodedImage> picture) {
    // The job is shared between the caller and the thread. The thread holds its own references to
    // the job and to the encoded picture, so both stay alive until it ends, even when the editor
    // lets go of the job first; that is what allows it to be detached.
    auto job = std::make_shared<PictureConversion>();
    spawn_thread("picture-paste", [job, picture = std::move(picture)] {
        // Decoding and encoding work on locals without the lock, so a frame that looks at the job
        // in the meantime does not wait for them.
        std::optional<InlineImage> image;
        std::string error;
        if (auto rgba = gui::decode_image(picture->bytes)) {
            image = encode_png_base64(std::move(rgba->pixels), static_cast<std::uint32_t>(rgba->width),
                                      static_cast<std::uint32_t>(rgba->height));
            if (!image) error = "the picture could not be stored as PNG";
        } else {
            error = rgba.error();
        }
        {
            // The three fields change under one lock: whoever holds it and sees done set also sees
            // the final image and error, never half a result.
            std::lock_guard hold(job->lock);
            job->image = std::move(image);
            job->error = std::move(error);
            job->done = true;
        }
        // Asked for only after done is set and the lock is released, so that the frame it brings
        // about finds the result. Without it the picture could wait until something else caused a
        // repaint.
        gui::request_repaint();
    }).detach();
    return job;
}

// ---------------------------------------------------------------------------
// Vertical moves and the Interactions input's tests
// ---------------------------------------------------------------------------

void Editor::move_carets_vertically(std::int64_t delta, bool extend) {
    // The goal is the primary caret's column at the first vertical move and stays until another
    // action resets it; all carets share it. From column 30, a step onto a line of 5 characters
    // lands at 5, and the next step onto a line of 40 lands at 30 again.
    if (!goal_column) goal_column = buffer.column_of(buffer.primary_selection().head).value;
    const std::uint64_t goal = *goal_column;
    // Needs a buffer that counts at least one line, even when it has no text: with 0 the
    // subtraction would wrap around.
    const std::uint64_t last = buffer.len_lines() - 1;
    editor::SelectionSet set = buffer.selection_set();
    for (editor::Selection& s : set.selections) {
        const auto line = static_cast<std::int64_t>(buffer.char_to_line(s.head).value);
        std::uint64_t pos;
        if (delta < 0 && -delta > line) {
            pos = 0;
        } else if (delta > 0 && static_cast<std::uint64_t>(delta) > last - static_cast<std::uint64_t>(line)) {
            // The same at the other end: with fewer lines left below than the move asks for, the
            // caret goes to the end of the text. Comparing with the lines left means that target,
            // computed below, is always an existing line.
            pos = buffer.len_chars().value;
        } else {
            const auto target = static_cast<std::uint64_t>(line + delta);
            pos = buffer.line_to_char(LineIndex(target)).value + std::min(buffer.line_len(LineIndex(target)).value, goal);
            pos = buffer.char_with_marks_ceil(CharPos{pos}).value;  // never between a letter and its marks
        }
        s.head = CharPos{pos};
        // Without extending, the anchor follows the head and any selected range collapses to a
        // caret.
        if (!extend) s.anchor = s.head;
    }
    // Carets from different lines can land on one position, for example 0 when several pass the
    // top, so the set is normalized before the buffer takes it.
    set.normalize();
    buffer.set_selections(set);
    buffer.break_merge = true;
}

// Looks at the primary caret only. In a buffer of one line both directions answer true, so both
// the previous and the next history entry can be reached from there.
bool Editor::caret_on_edge_line(bool down) const {
    const std::uint64_t line = buffer.char_to_line(CharPos(buffer.primary_selection().head)).value;
    return down ? line + 1 >= buffer.len_lines() : line == 0;
}

// Decides whether Submit may send the input: it must not be blank, each opening bracket needs its
// partner, the last token must not be an open literal or comment, and the caret must stand at or
// behind the last character that is not white space. On false, Submit does not apply and the key
// goes on to its next binding.
bool Editor::input_complete() {
    const std::string text = buffer.text();
    if (trim(text).empty()) return false;
    buffer.refresh_tokens();
    // Fetched only after the refresh, so that the tokens match the text read above. If there are
    // none, the blank test and the caret test alone decide.
    const auto toks = buffer.tokens;
    if (toks) {
        // Only an opening bracket without a partner holds the input back: "(a" stops here, while a
        // stray closer as in "a)" passes this loop.
        for (const editor::Token& t : *toks)
            if (t.kind == editor::TokenKind::Open && !t.partner) return false;
        const std::string_view trimmed = trim_end(text);
        if (!toks->empty()) {
            // Only the last token is tested for being left open, because an unclosed string or
            // block comment swallows the text behind it.
            const editor::TokenKind last = toks->kind(toks->size() - 1);
            if (editor::is_string_piece(last)) {
                if (editor::literal_left_open(buffer.chars, toks->view(), toks->size() - 1)) return false;
            } else if (last == editor::TokenKind::BlockComment) {
                if (trimmed.size() < 2 || !trimmed.ends_with("|#")) return false;
            }
        }
    }
    // Counted in characters, not bytes, since the caret is a character position. For "(+ 1 2)"
    // followed by a newline the count is 7: a caret at 7 or 8 may submit, one at 3 may not.
    const std::uint64_t trimmed_chars = utf8_char_count(trim_end(text));
    return buffer.primary_selection().head >= CharPos{trimmed_chars};
}

// A page is the whole rows that fit, less two, so that some lines stay in view across the move. A
// height of 400 with rows of 20 gives 18. A pane with room for one row, or a row height of 0,
// still gives 1, so a page key moves the caret in any case.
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
    std::optional<editor::CompletionPrefix> prefix = editor::completion_prefix(buffer);
    // Noted before an empty prefix is filled in below. The popup keeps this flag, and
    // close_completion_off_prefix needs it to tell a list opened on no word from one whose word
    // has gone.
    const bool empty_prefix = !prefix;
    if (!prefix) {
        // Without a word at the caret, only an explicit request goes on, with an empty prefix at
        // the caret; an update after typing or deleting closes the popup.
        if (!explicit_request) {
            completion.reset();
            return;
        }
        prefix = editor::CompletionPrefix{buffer.primary_selection().head.value, {}};
    }
    // Static so that the reference below can bind to it when the editor has no word list; the real
    // list is not copied either.
    static const std::vector<std::string> no_words;
    const std::vector<std::string>& words = completion_words ? *completion_words : no_words;
    std::vector<editor::CompletionItem> items = editor::rank_completions(buffer, prefix->start, prefix->text, words);
    if (items.empty()) {
        completion.reset();
        return;
    }
    std::size_t selected = 0;
    // While the word starts at the same place, the highlighted row is kept by its index, not by
    // its name, and cut to the new list: row 5 becomes row 2 when three items remain. A word that
    // starts elsewhere begins at the first row.
    if (completion && completion->start == prefix->start) selected = std::min(completion->selected, items.size() - 1);
    completion = editor::CompletionPopup{std::move(items), prefix->start, selected, empty_prefix};
}

// Call this after the text is in the buffer, since the prefix is read from there. The
// auto_complete setting only governs opening: a popup that is already open is narrowed with each
// typed character even when the setting is off. It opens by itself from two characters on, so "d"
// shows nothing and "de" does.
void Editor::completion_after_typing(std::string_view typed, bool auto_complete) {
    if (has_delimiter(typed)) {
        completion.reset();
    } else if (completion) {
        update_completions(false);
    } else if (auto_complete) {
        if (auto p = editor::completion_prefix(buffer); p && utf8_char_count(p->text) >= 2) update_completions(false);
    }
}

// The caret may move within the word it was opened for, since the prefix still starts at the same
// place. A popup opened on no word stays only while the caret has not left its starting position.
void Editor::close_completion_off_prefix() {
    if (!completion) return;
    const std::optional<editor::CompletionPrefix> prefix = editor::completion_prefix(buffer);
    const bool kept = prefix ? prefix->start == completion->start
                             : completion->empty_prefix && buffer.primary_selection().head.value == completion->start;
    if (!kept) completion.reset();
}

void Editor::accept_completion(std::size_t index) {
    if (!completion || completion->items.empty()) return;
    // The popup is taken out of the editor before the buffer changes, so the steps below work on
    // their own copy and the list is already closed when the edit happens.
    const editor::CompletionPopup popup = std::move(*completion);
    completion.reset();
    // An index past the end picks the last item; the test above has made sure there is one.
    const std::string name = popup.items[std::min(index, popup.items.size() - 1)].name;
    const CharPos head = buffer.primary_selection().head;
    // Selects from the start of the word to the caret so that the paste replaces what was typed:
    // with start 10 and the caret at 13, "def" gives way to "define". The start is capped at the
    // end of the text in case the buffer has become shorter. Other carets are dropped here.
    buffer.set_selections(editor::SelectionSet::single(std::min(CharPos{popup.start}, buffer.end_pos()), head));
    buffer.paste(name);
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

namespace {

// A read-only editor takes only Copy and select-all.
InputOutcome read_only_event(Editor& e, const gui::Event& ev) {
    InputOutcome out;
    if (ev.kind == gui::EventKind::Copy) {
        const editor::ClipboardText copied = e.buffer.copy();
        editor::publish_clipboard_images(e.buffer.images, copied.text);
        out.clipboard = copied.text;
        out.handled = true;
    } else if (ev.kind == gui::EventKind::Key && ev.pressed && ev.key == Key::A && ev.mods.command) {
        e.buffer.select_all();
        out.handled = true;
    }
    return out;
}

// Typed text, the clipboard and the input method.
InputOutcome text_event(Editor& e, const gui::Event& ev, const EditorParams& params) {
    using gui::EventKind;
    InputOutcome out;
    const Settings& settings = params.settings;
    editor::Buffer& buffer = e.buffer;
    switch (ev.kind) {
        case EventKind::Text:
            out.handled = true;
            // The event still counts as handled, so control characters are swallowed here without
            // touching the buffer, the goal column or the popup.
            if (!has_printable(ev.text)) return out;
            // Text that is sent as typed gets no closing brackets added, whatever the setting
            // says.
            buffer.type_text(ev.text, settings.auto_close_brackets && !params.sends_as_typed);
            e.goal_column.reset();
            e.completion_after_typing(ev.text, settings.auto_complete);
            return out;
        case EventKind::Copy:
        case EventKind::Cut: {
            // Cut shares the copy step: the pictures are published while the text that refers to
            // them is still in the buffer, and only then is it removed.
            const editor::ClipboardText copied = buffer.copy();
            editor::publish_clipboard_images(buffer.images, copied.text);
            out.clipboard = copied.text;
            if (ev.kind == EventKind::Cut) out.clipboard = buffer.cut().text;
            out.handled = true;
            return out;
        }
        case EventKind::Paste: {
            out.handled = true;
            if (ev.paste) {
                // The text is still on its way: it lands here when it comes.
                ev.paste->claimed = true;
                // The selections are stored along with the paste because the carets may have moved
                // by the time the text arrives.
                e.pending_pastes.push_back({ev.paste, buffer.selection_set()});
                return out;
            }
            const std::string text = editor::adopt_clipboard_images(buffer.images, ev.text);
            buffer.paste(text);
            e.completion.reset();
            out.handled = true;
            return out;
        }
        case EventKind::ImagePaste:
            out.handled = true;
            // The Interactions input takes no pictures. The event is consumed all the same, so
            // nobody else acts on it.
            if (params.repl || !ev.image) return out;
            if (ev.image->header.format != gui::ImageFormat::Png) {
                // Another format is converted off the interface thread once
                // its size has passed the document's cap; the frame that
                // finds it done inserts it.
                const auto& h = ev.image->header;
                if (h.width > 0 && h.height > 0)
                    if (auto refusal = document_image_refusal(editor::image_map_pixels(buffer.images),
                                                              static_cast<std::uint64_t>(h.width),
                                                              static_cast<std::uint64_t>(h.height))) {
                        out.refusal = "The picture was not pasted: " + *refusal + ".";
                        return out;
                    }
                e.picture_conversion = convert_picture_to_png(ev.image);
                e.completion.reset();
                return out;
            }
            // A PNG goes in at once. Of the failures, only one with a reason reaches the user; an
            // empty error leaves no trace.
            if (auto image = pasted_image(*ev.image, buffer.images)) {
                e.insert_image(std::move(*image));
            } else if (!image.error().empty()) {
                out.refusal = std::move(image.error());
            }
            return out;
        case EventKind::ImeCommit:
            buffer.type_text(ev.text, settings.auto_close_brackets && !params.sends_as_typed);
            out.handled = true;
            return out;
        default:
            return out;
    }
}

// The completion popup takes Escape, and the plain arrows, Tab and Enter
// while it has items; true when it took the key.
bool completion_key(Editor& e, Key key, const gui::Modifiers& m) {
    if (!e.completion) return false;
    // Escape closes the popup with any modifiers held and even when the list is empty, which is
    // why it is tested before the two conditions below.
    if (key == Key::Escape) {
        e.completion.reset();
        return true;
    }
    const bool plain = !m.alt && !m.ctrl && !m.shift && !m.mac_cmd && !m.command;
    const std::size_t n = e.completion->items.size();
    // A modified key such as Shift+Enter is left to the binding table. The test for n also
    // protects the remainders below from a division by zero.
    if (!plain || n == 0) return false;
    if (key == Key::ArrowDown) {
        e.completion->selected = (e.completion->selected + 1) % n;
        return true;
    }
    if (key == Key::ArrowUp) {
        // Adding n first keeps the unsigned index from dropping below zero: with five items, row 0
        // goes to (0 + 4) % 5 = 4, the last one.
        e.completion->selected = (e.completion->selected + n - 1) % n;
        return true;
    }
    if (key == Key::Tab || key == Key::Enter) {
        e.accept_completion(e.completion->selected);
        return true;
    }
    return false;
}

// Keys whose moves aim for the goal column of the last vertical move.
bool keeps_goal_column(Key key, EditorAction action) {
    // These keys keep the column whatever they ran, so also when a modifier binds them to
    // something other than a caret move.
    if (key == Key::ArrowDown || key == Key::ArrowUp || key == Key::PageUp || key == Key::PageDown) return true;
    switch (action) {
        case EditorAction::ExpandSelection:
        case EditorAction::ShrinkSelection:
        case EditorAction::Submit:
        case EditorAction::Nothing:
            return true;
        default:
            return false;
    }
}

// Carries out one bound action; false when it does not apply here (the
// lookup then goes on to the next matching row).
bool run_action(Editor& e, EditorAction action, const gui::Modifiers& m, bool repl, bool as_typed) {
    using A = EditorAction;
    editor::Buffer& buffer = e.buffer;
    const bool extend = m.shift;
    // Read once before anything runs: the requests and CollapseSelection below use the primary
    // caret as it was when the key came.
    const CharPos caret = buffer.primary_selection().head;
    auto motion = [&](editor::Motion mo) { buffer.move_carets(mo, extend); };
    // Wraps one of the request types and queues it on the editor; the work itself is left to
    // whoever takes the requests from the queue.
    auto queue = [&](auto request) { e.push_request(EditorRequest{request}); };
    auto page = [&](std::int64_t sign) {
        const std::int64_t delta = sign * e.page_lines();
        e.move_carets_vertically(delta, extend);
        // The view moves by as many rows as were asked of the caret, so the caret keeps its place
        // in the pane: 18 lines of 20 pixels scroll by 360. This may overshoot the text;
        // scroll_pass brings it back into range.
        e.scroll.y += static_cast<float>(delta) * e.row_height;
    };
    switch (action) {
        case A::CharLeft: motion(editor::Motion::CharLeft); break;
        case A::CharRight: motion(editor::Motion::CharRight); break;
        case A::WordLeft: motion(editor::Motion::WordLeft); break;
        case A::WordRight: motion(editor::Motion::WordRight); break;
        case A::SexpBackward: motion(editor::Motion::SexpBackward); break;
        case A::SexpForward: motion(editor::Motion::SexpForward); break;
        case A::ListUp: motion(editor::Motion::Up); break;
        case A::ListDown: motion(editor::Motion::Down); break;
        case A::LineUp: e.move_carets_vertically(-1, extend); break;
        case A::LineDown: e.move_carets_vertically(1, extend); break;
        case A::PageUp: page(-1); break;
        case A::PageDown: page(1); break;
        case A::SmartLineStart: motion(editor::Motion::SmartLineStart); break;
        case A::LineEnd: motion(editor::Motion::LineEnd); break;
        case A::DocumentStart: motion(editor::Motion::DocumentStart); break;
        case A::DocumentEnd: motion(editor::Motion::DocumentEnd); break;
        case A::ExpandSelection: buffer.expand_selection(); break;
        case A::ShrinkSelection: buffer.shrink_selection(); break;
        case A::AddCaretAbove: buffer.add_caret_vertical(false); break;
        case A::AddCaretBelow: buffer.add_caret_vertical(true); break;
        case A::SelectAll: buffer.select_all(); break;
        case A::SelectNextOccurrence: buffer.select_next_occurrence(); break;
        case A::SelectAllOccurrences: buffer.select_all_occurrences(); break;
        case A::CloseFind:
            // With the find bar closed the key is not used up, so one key can close the bar first
            // and do something else the next time.
            if (!e.find.open) return false;
            e.find.open = false;
            break;
        case A::KeepPrimarySelection:
            // With a single selection there is nothing to drop, and the key stays free for its
            // next binding.
            if (buffer.selections.size() <= 1) return false;
            buffer.set_selections(editor::SelectionSet{{buffer.primary_selection()}, 0});
            break;
        case A::CollapseSelection: buffer.set_selections(editor::SelectionSet::single(caret, caret)); break;
        case A::MoveLinesUp: buffer.move_lines(false); break;
        case A::MoveLinesDown: buffer.move_lines(true); break;
        case A::DuplicateLinesUp: buffer.duplicate_lines(false); break;
        case A::DuplicateLinesDown: buffer.duplicate_lines(true); break;
        case A::DeleteCharBackward: buffer.delete_backward(editor::Motion::CharLeft); break;
        case A::DeleteWordBackward: buffer.delete_backward(editor::Motion::WordLeft); break;
        case A::DeleteSexpBackward: buffer.delete_backward(editor::Motion::SexpBackward); break;
        case A::DeleteCharForward: buffer.delete_to_motion(editor::Motion::CharRight); break;
        case A::DeleteWordForward: buffer.delete_to_motion(editor::Motion::WordRight); break;
        case A::DeleteSexpForward: buffer.delete_to_motion(editor::Motion::SexpForward); break;
        case A::DeleteLines: buffer.delete_lines(); break;
        case A::KillSexp: buffer.kill_sexp_forward(); break;
        case A::TransposeSexps: buffer.transpose_sexps(); break;
        case A::Newline: buffer.insert_newline(true); break;
        case A::OpenLineBelow: buffer.open_line(false); break;
        case A::OpenLineAbove: buffer.open_line(true); break;
        case A::Reindent: buffer.reindent_selection(); break;
        case A::ReindentAll: buffer.reindent_all(); break;
        case A::Undo: buffer.undo(); break;
        case A::Redo: buffer.redo(); break;
        case A::ToggleLineComment: buffer.toggle_line_comment(); break;
        case A::ToggleBlockComment: buffer.toggle_block_comment(); break;
        case A::ToggleDatumComment: buffer.toggle_datum_comment(); break;
        case A::InsertLambda: buffer.type_text("\xce\xbb", false); break;
        case A::OpenFind: e.open_find(false); break;
        case A::OpenFindReplace: e.open_find(true); break;
        case A::FindNext: e.find_next(true); break;
        case A::FindPrevious: e.find_next(false); break;
        case A::Complete: e.update_completions(true); break;
        case A::OpenDocumentation: queue(EditorRequest::OpenDocumentation{caret.value}); break;
        case A::RenameSymbol: queue(EditorRequest::RenameSymbol{caret.value}); break;
        case A::GoToDefinition: queue(EditorRequest::GoToDefinition{caret.value}); break;
        case A::HistoryPrevious: queue(EditorRequest::HistoryPrevious{}); break;
        case A::HistoryNext: queue(EditorRequest::HistoryNext{}); break;
        case A::HistoryPreviousAtEdge:
            // History is only reached from the first line. Further down this declines, and a later
            // binding of the same key can move the caret instead.
            if (!e.caret_on_edge_line(false)) return false;
            queue(EditorRequest::HistoryPrevious{});
            break;
        case A::HistoryNextAtEdge:
            if (!e.caret_on_edge_line(true)) return false;
            queue(EditorRequest::HistoryNext{});
            break;
        case A::Submit:
            // Applies only in the Interactions input. Input that is sent as typed skips the
            // completeness test; otherwise unfinished input declines, which lets a later binding
            // of the key act, such as one for a newline.
            if (!repl || !(as_typed || e.input_complete())) return false;
            queue(EditorRequest::Submit{});
            break;
        case A::Nothing: break;
    }
    // Deleting backward narrows the open completion list.
    if ((action == A::DeleteCharBackward || action == A::DeleteWordBackward || action == A::DeleteSexpBackward) &&
        e.completion)
        e.update_completions(false);
    return true;
}

// A pressed key: the completion popup first, then the binding table.
InputOutcome key_event(Editor& e, const gui::Event& ev, bool repl, bool as_typed) {
    InputOutcome out;
    if (!ev.pressed) return out;
    out.handled = true;
    if (completion_key(e, ev.key, ev.mods)) return out;
    std::optional<EditorAction> ran;
    // The rows that match are tried until one applies. ran remembers which, and handled stays
    // false when none did.
    out.handled = for_each_binding(ev.key, ev.mods, repl, [&](EditorAction action) {
        if (!run_action(e, action, ev.mods, repl, as_typed)) return false;
        ran = action;
        return true;
    });
    // When nothing ran, CharLeft stands in as an action that does not keep the column, so the key
    // itself decides: an arrow or page key keeps the goal, any other key clears it.
    if (!keeps_goal_column(ev.key, ran.value_or(EditorAction::CharLeft))) e.goal_column.reset();
    return out;
}

}  // namespace

// The order matters. Read-only comes first, so neither vim mode nor the bindings can change such a
// buffer. Vim may decline a key or a paste by returning nothing, and the ordinary handling then
// takes it; typed text in vim mode is always settled by vim. Copy, cut, pictures and input-method
// commits go to text_event in either mode.
InputOutcome Editor::handle_input_event(const gui::Event& ev, const EditorParams& params) {
    if (read_only) return read_only_event(*this, ev);
    if (vim && ev.kind == gui::EventKind::Key)
        if (auto out = vim_key_event(ev, params)) return *out;
    if (ev.kind == gui::EventKind::Key) return key_event(*this, ev, params.repl, params.sends_as_typed);
    if (vim && ev.kind == gui::EventKind::Text) return vim_text_event(ev, params);
    if (vim && ev.kind == gui::EventKind::Paste)
        if (auto out = vim_paste_event(ev)) return *out;
    return text_event(*this, ev, params);
}

}  // namespace vandrel::editor_view
