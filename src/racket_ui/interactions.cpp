/*
 * Draws the Interactions pane of the active document and carries out what the user does there. The
 * transcript is painted first, each entry by the overload for its kind, and clicks in it are only
 * recorded. The pane acts on them after painting, then draws the input box and its bottom strip,
 * applies history steps, and submits last. Laid-out text is cached in the entries, while
 * selection, entry heights and open stacks sit in ImGui's storage, so the painter can be made anew
 * each frame. After a reveal or a command the pane finds its document again by id.
 */
#include "racket_ui/interactions.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "workbench/shell.h"
#include "editor/shortcut_text.h"
#include "editor_view/snippet.h"
#include "gui/application.h"
#include "gui/fonts.h"
#include "gui/im_color.h"
#include "gui/interact.h"
#include "gui/overlines.h"
#include "gui/places.h"
#include "gui/text_paint.h"
#include "gui/textures.h"
#include "platform/utf8_text.h"
#include "racket/protocol_events.h"
#include "racket_ui/commands.h"
#include "racket_ui/language.h"
#include "racket_ui/panel_kit.h"
#include "racket_ui/run.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/submit.h"
#include "racket_ui/test_report_card.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"
#include "workbench/workbench.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// Pure pieces
// ---------------------------------------------------------------------------

std::uint64_t next_memory_limit(std::uint64_t limit) {
    // Doubling wins above 64 and adding 64 wins below it, so a tiny or zero limit still grows by a
    // useful step: 0 gives 64, 32 gives 96, 128 gives 256. Both stop at the largest value rather
    // than wrap round to a smaller limit.
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t doubled = limit > max / 2 ? max : limit * 2;
    const std::uint64_t plus = limit > max - 64 ? max : limit + 64;
    return std::max(doubled, plus);
}

std::string output_display_text(std::string_view text, std::uint64_t cut_lines) {
    // Lines as a line split counts them: a final line feed ends the last
    // line rather than starting an empty one.
    std::size_t count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // An unended last line counts too: "a\nb" has one line feed but two lines, and "a\nb\n" also
    // has two.
    if (!text.empty() && text.back() != '\n') ++count;
    // Short text with nothing cut goes out as it is, less the line feeds at its end; text of line
    // feeds alone becomes empty. Dropping them also lets later output extend the shown text: "a\n"
    // shows as "a", and "a\nb" still begins with that.
    if (count <= kOutputShownLines && cut_lines == 0) {
        const std::size_t end = text.find_last_not_of('\n');
        return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
    }
    // A line the cut went through shows its rest when among the last 3,000:
    // its line feed was kept, so it is counted there and not among the cut.
    const std::size_t skip = count > kOutputShownLines ? count - kOutputShownLines : 0;
    std::size_t at = 0;
    // More than `skip` lines exist and only the last can lack a line feed, so each find here
    // succeeds and `at` lands on the first line to show.
    for (std::size_t skipped = 0; skipped < skip; ++skipped) at = text.find('\n', at) + 1;
    // The number joins the lines cut earlier and those skipped here: with 3,005 lines and 10 cut,
    // skip is 5 and the heading says 15. The heading brings its own line feed, so the first line
    // after it adds none.
    std::string out = "… " + std::to_string(cut_lines + skip) + " earlier lines hidden …\n";
    out.reserve(out.size() + text.size() - at);
    bool first = true;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!first) out += '\n';
        out += line;
        first = false;
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return out;
}

std::string repeats_text(std::uint64_t repeats) {
    return "[repeats " + std::to_string(repeats) + (repeats == 1 ? " more time]" : " more times]");
}

std::string omitted_frames_text(std::uint64_t omitted, bool truncated) {
    // The singular needs an exact count of one; after "more than" the plural is used.
    return std::string("… ") + (truncated ? "more than " : "") + std::to_string(omitted) +
           (omitted == 1 && !truncated ? " more frame" : " more frames") + " not shown";
}

std::string input_hint(bool memory_paused, bool input_wanted, bool running) {
    // The first state that holds wins. A program that is paused or waiting to read can be marked
    // as running too, and then the pause or the read is the more useful thing to tell.
    if (memory_paused) return "Paused at the memory limit";
    if (input_wanted) return "The program is waiting for input…";
    if (running) return editor::shortcut_text("Evaluating…  (⌘. to break)");
    return "Evaluate a Racket expression…";
}

// A count of 0 still gets one row, and the box stops growing at ten: 25 gives 10.
std::uint64_t input_box_lines(std::uint64_t line_count) { return std::clamp<std::uint64_t>(line_count, 1, 10); }

std::optional<std::string> history_step(const std::vector<std::string>& history, std::optional<std::uint64_t>& cursor,
                                        std::string& saved, std::string_view current, bool previous) {
    // With history a, b and x typed, Previous saves x and gives b, then a, and then stays on a.
    // Next gives b, and one more Next clears the cursor and gives x back. An empty history returns
    // nothing and leaves the cursor and the saved text as they were.
    const std::uint64_t n = history.size();
    if (n == 0) return std::nullopt;
    std::uint64_t i = 0;
    // A cursor at or past the end, as after the history became shorter, counts as no cursor, which
    // keeps the index below in range.
    if (cursor && *cursor < n) {
        if (previous) {
            i = *cursor > 0 ? *cursor - 1 : 0;
        } else {
            i = *cursor + 1;
            if (i >= n) {
                cursor.reset();
                return saved;
            }
        }
    } else {
        if (!previous) {
            cursor.reset();
            return saved;
        }
        // The typed text is saved just as browsing starts; saving it on later steps would put an
        // old entry in its place.
        saved = std::string(current);
        i = n - 1;
    }
    cursor = i;
    return history[i];
}

float transcript_font_size(float buffer_font_size) {
    // NaN would pass through the clamp unchanged, so a size that is not finite becomes 8 first.
    // The result is a whole number of at least 11: 14 gives 11.9 and so 12, 8 gives 7 and so 11,
    // 48 gives 41.
    const float base = std::isfinite(buffer_font_size) ? std::clamp(buffer_font_size, 8.0f, 48.0f) : 8.0f;
    return std::max(std::round(base * 0.85f), 11.0f);
}

// ---------------------------------------------------------------------------
// Drawing the transcript
// ---------------------------------------------------------------------------

// What the pane worked out of an Output entry, kept with it until its text
// or the look changes: the shown text and its layout.
struct OutputView {
    // Compared with the entry's own values to see whether its text changed; a difference in one of
    // the three is enough.
    std::uint64_t revision = 0;
    std::size_t size = 0, start = 0;  // the buffer's, with the revision
    float font_size = 0, wrap = 0;
    std::uint64_t font_generation = 0;
    Color color;
    std::size_t shown = 0;        // bytes of the shown text laid out
    std::size_t shown_hash = 0;   // and their hash, to tell when the new text only adds to them
    gui::Galley galley;
};

// What the pane worked out of a value's text, kept with it until the look
// changes: a value of megabytes is lexed and laid out once, not every frame.
struct ValueTextView {
    // The look the galley was made for; value_view makes a new one when a single field differs.
    // The text itself is not compared, so code that changes a part's text in place must also reset
    // its view.
    float font_size = 0, wrap = 0;
    std::uint64_t font_generation = 0;
    std::string family, theme;
    Color text_color, string_color;
    gui::Galley galley;
    // What strip_overlines marked, kept beside the galley because the lines are painted separately
    // over it.
    std::vector<std::uint32_t> overlined;
};

namespace {

// Value and output texts laid out anew in the transcript drawn last; the
// rest of a frame only paints what was laid out before.
std::uint64_t texts_laid_out = 0;
// Set when a transcript is finished, so a caller asking in the middle of a frame gets a whole
// count and not the running one.
std::uint64_t texts_laid_out_last = 0;

constexpr std::string_view kGlyphError = "\uF8B6";
constexpr std::string_view kGlyphMemory = "\uF083";
constexpr std::string_view kGlyphSend = "\uE5D8";
constexpr std::string_view kGlyphBreak = "\uEF71";

// False for NaN and infinities as well as for zero and negative numbers.
bool finite_positive(float v) { return std::isfinite(v) && v > 0; }

// The pointer selection of transcript text: one text item at a time, kept
// in the transcript window's memory as its owner id and two char indexes.
struct SelectionKeys {
    ImGuiID owner, anchor, head;
};

// Paints one transcript for one frame. It holds references to the context, theme, font and
// results, which must outlive it. Clicks go into the results because acting on them at once could
// change the transcript being walked.
class TranscriptPainter {
public:
    TranscriptPainter(gui::Context& ctx, const Theme& theme, const gui::FontId& font, TranscriptResults& results)
        : ctx_(ctx), theme_(theme), font_(font), results_(results) {
        // Ids are hashed with ImGui's current id stack, so the painter has to be made inside the
        // transcript's window before an entry pushes its id; otherwise the selection would be
        // looked for under other keys.
        keys_ = {ImGui::GetID("sel-owner"), ImGui::GetID("sel-anchor"), ImGui::GetID("sel-head")};
    }

    void entry(const TranscriptEntry& e) {
        // PushID takes an int, so the id goes in as two parts: the low 31 bits, then the bits
        // above them. Id 2147483653 gives 5 and 1 and so stays apart from id 5.
        ImGui::PushID(static_cast<int>(e.id & 0x7fffffff));
        ImGui::PushID(static_cast<int>(e.id >> 31));
        const float width = ImGui::GetContentRegionAvail().x;
        // An entry whose last height is known and lies outside the view is
        // only stepped over: thousands of entries cost nothing off screen.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        // Both keys are hashed under the entry's id, so each entry has its own stored height and
        // width.
        const ImGuiID height_key = ImGui::GetID("h"), width_key = ImGui::GetID("w");
        const float known = storage->GetFloat(height_key, -1);
        const bool output = std::holds_alternative<TranscriptEntry::Output>(e.entry);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Output is drawn every time because its text can grow under the same id, which would make
        // the stored height wrong. The other kinds must also have the same width as before, since
        // another width wraps the text to another height.
        if (!output && known >= 0 && storage->GetFloat(width_key, -1) == width &&
            !ImGui::IsRectVisible(at, ImVec2(at.x + std::max(width, 1.0f), at.y + known))) {
            // An empty item of the stored height keeps the scroll range and the places of later
            // entries as they were.
            ImGui::Dummy(ImVec2(std::max(width, 0.0f), known));
        } else {
            // The group joins the entry's items into one, so the size read after EndGroup is that
            // of the whole entry.
            ImGui::BeginGroup();
            draw(e, width);
            ImGui::EndGroup();
            storage->SetFloat(height_key, ImGui::GetItemRectSize().y);
            storage->SetFloat(width_key, width);
        }
        ImGui::PopID();
        ImGui::PopID();
    }

    void memory_card(std::uint64_t mb, std::uint64_t limit, float width) {
        // Worked out once, so the limit named on the button is the one the decision carries: at a
        // limit of 128 both are 256.
        const std::uint64_t next = next_memory_limit(limit);
        card(CardStyle{theme_.warning_background, theme_.warning_border, 12, 12, 10, 10}, width, [&](float inner) {
            label(kGlyphMemory, gui::FontId{"icons-filled", 17}, theme_.warning);
            ImGui::SameLine();
            // The glyph beside the text takes 25 points of the card; the floor of 1 keeps the wrap
            // width positive in a very narrow pane.
            const float text_width = std::max(inner - 25, 1.0f);
            ImGui::BeginGroup();
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
            label("Paused: the program is using " + memory_size_text(mb) + " of memory, over its " +
                      memory_size_text(limit) + " limit.",
                  gui::FontId{"medium", 13.5f}, theme_.text, text_width);
            label("Recursion that never reaches its base case keeps using more memory. If your program really "
                  "needs more, keep going.",
                  gui::FontId{std::string(gui::kProportional), 12.5f}, theme_.text_muted, text_width);
            ImGui::Dummy(ImVec2(0, 6));
            if (modal_button(theme_, "Keep Going (up to " + memory_size_text(next) + ")"))
                results_.memory = MemoryDecision{MemoryDecision::Kind::KeepGoing, next};
            ImGui::SameLine();
            if (gui::button("Stop")) results_.memory = MemoryDecision{MemoryDecision::Kind::Stop, 0};
            ImGui::PopStyleVar();
            ImGui::EndGroup();
        });
    }

private:
    void draw(const TranscriptEntry& e, float width) {
        // Overload resolution picks the painter for the alternative held, so a new kind of entry
        // needs its own draw_variant before this compiles.
        std::visit([&](const auto& v) { draw_variant(v, e, width); }, e.entry);
    }

    // A text item that can be selected with the pointer and copied.
    gui::Response selectable(const gui::Galley& galley, Color fallback, std::string_view name) {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        // The name is hashed under the ids already pushed, so two texts in one entry need
        // different names or an id pushed between them; otherwise they would share a selection.
        const ImGuiID id = ImGui::GetID(name.data(), name.data() + name.size());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const bool owned = static_cast<ImGuiID>(storage->GetInt(keys_.owner, 0)) == id;
        // The stored indices can outlive the layout they were made for, so they are brought back
        // into range when the text has become shorter.
        const auto clamp_index = [&](int v) {
            return static_cast<std::uint32_t>(std::clamp<int>(v, 0, static_cast<int>(galley.glyphs.size())));
        };
        std::uint32_t lo = 0, hi = 0;
        if (owned) {
            // A drag to the left puts the head before the anchor: anchor 9 and head 4 give the
            // range 4 to 9, end excluded.
            const std::uint32_t a = clamp_index(storage->GetInt(keys_.anchor, 0));
            const std::uint32_t b = clamp_index(storage->GetInt(keys_.head, 0));
            lo = std::min(a, b);
            hi = std::max(a, b);
            // Painted before the galley so that the text lies on top of the fill.
            paint_selection(galley, at, lo, hi);
        }
        const gui::Response r = place_galley(galley, fallback, id, gui::Sense::ClickAndDrag);
        const ImGuiIO& io = ImGui::GetIO();
        const auto index_at_pointer = [&] {
            return static_cast<int>(galley.cursor_at(io.MousePos.x - r.min.x, io.MousePos.y - r.min.y).value);
        };
        if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        if (r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            // Writing a new owner is what drops a selection held by another text. Anchor and head
            // start out equal, so a plain click selects nothing.
            storage->SetInt(keys_.owner, static_cast<int>(id));
            storage->SetInt(keys_.anchor, index_at_pointer());
            storage->SetInt(keys_.head, index_at_pointer());
            // The keyboard leaves the input, so Ctrl+C copies this text.
            ctx_.focus().clear();
        } else if (owned && r.pressed && io.MouseDown[0]) {
            // Only the head follows the pointer; the anchor stays where the press landed.
            storage->SetInt(keys_.head, index_at_pointer());
        }
        // Copy is taken only for a selection that is not empty and while nothing has the keyboard
        // focus, and the event is consumed so that it is handled once. The characters come from
        // the laid-out glyphs, so the copy is the text as shown, without the overline marks taken
        // out of a value.
        if (owned && hi > lo && !ctx_.focus().focused())
            for (gui::Event& ev : ctx_.input().events)
                if (ev.kind == gui::EventKind::Copy && !ev.consumed) {
                    std::u32string chars;
                    for (std::uint32_t i = lo; i < hi && i < galley.glyphs.size(); ++i) chars.push_back(galley.glyphs[i].ch);
                    ctx_.copy_text(utf8::encode(chars));
                    ctx_.input().consume(ev);
                }
        return r;
    }

    void paint_selection(const gui::Galley& galley, ImVec2 at, std::uint32_t lo, std::uint32_t hi) {
        if (hi <= lo) return;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 fill = u32(theme_.selection);
        for (std::uint32_t r = 0; r < galley.rows.size(); ++r) {
            const gui::Row& row = galley.rows[r];
            // The selection is cut to the row, and a row it does not reach leaves a at or after b.
            // With rows 0 to 5 and 5 to 9, a selection of 3 to 7 fills 3 to 5 and then 5 to 7.
            const std::uint32_t a = std::max(lo, row.begin), b = std::min(hi, row.end);
            if (a >= b) continue;
            const float x0 = galley.x_of(CharPos{a});
            // A selection that reaches the row's end is filled to the row's full width, and for at
            // least 4 points, so a row with nothing wide in it still shows as selected.
            const float x1 = b >= row.end ? std::max(row.width, x0 + 4) : galley.x_of(CharPos{b});
            dl->AddRectFilled(ImVec2(at.x + x0, at.y + row.top), ImVec2(at.x + x1, at.y + row.top + row.height), fill);
        }
    }

    void draw_variant(const TranscriptEntry::Banner& b, const TranscriptEntry&, float width) {
        const std::string_view text = b.text;
        const std::size_t nl = text.find('\n');
        // The first line is the heading. Without a line feed, substr takes the whole text and
        // nothing follows it.
        selectable(lay_out_label(text.substr(0, nl), gui::FontId{"medium", 13}, theme_.text_muted, width),
                   theme_.text_muted, "banner");
        if (nl == std::string_view::npos) return;
        std::size_t at = nl + 1, n = 0;
        while (true) {
            const std::size_t end = text.find('\n', at);
            std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            if (line.ends_with('\r')) line.remove_suffix(1);
            // The lines below the heading share the name "line", so the number pushed here is what
            // keeps their selections apart.
            ImGui::PushID(static_cast<int>(++n));
            selectable(lay_out_label(line, gui::FontId{std::string(gui::kProportional), 12.5f}, theme_.text_placeholder,
                                     width),
                       theme_.text_placeholder, "line");
            ImGui::PopID();
            if (end == std::string_view::npos) break;
            at = end + 1;
        }
    }

    void draw_variant(const TranscriptEntry::Input& in, const TranscriptEntry&, float width) {
        const Color accent = accent_color(theme_);
        const gui::Galley prompt = lay_out_label("›", font_, accent);
        place_galley(prompt, accent);
        ImGui::SameLine(0, 6);
        gui::LayoutJob job = editor_view::highlight_snippet(in.text, theme_, font_, {}, Color{});
        // The text wraps in what the prompt and the 6-point gap leave: a width of 400 with a
        // prompt of 9 gives 385.
        job.wrap.max_width = std::max(width - prompt.width - 6, 1.0f);
        selectable(gui::layout(job), theme_.text, "input");
    }

    void draw_variant(const TranscriptEntry::Output& out, const TranscriptEntry&, float width) {
        const bool trace = out.stream == OutputStream::Trace;
        // Trace text is set a little smaller: 10.56 where the font size is 12.
        const float size = trace ? font_.size * 0.88f : font_.size;
        const Color color = out.stream == OutputStream::Out   ? theme_.editor_foreground
                            : out.stream == OutputStream::Err ? theme_.error
                                                              : theme_.text_muted;
        // The cached layout lives in the entry and is shared with its copies through the pointer;
        // a null view counts as changed in both text and look.
        std::shared_ptr<OutputView>& view = out.view;
        const std::uint64_t generation = gui::current_font_generation();
        const bool text_changed =
            !view || view->revision != out.revision || view->size != out.buffer.size() || view->start != out.start;
        const bool look_changed = !view || view->font_size != size || view->wrap != width ||
                                  view->font_generation != generation || view->color != color;
        if (text_changed || look_changed) {
            // Output mostly grows at its end: when the shown text still
            // begins with what was laid out, only what came is laid out.
            const std::string shown = output_display_text(out.text(), out.cut_lines);
            const std::string_view shown_view(shown);
            const bool italic = out.stream == OutputStream::Err;
            // The next test looks at the first byte after the old text. In "é", bytes C3 A9, A9 is
            // a continuation byte, so an old text that ended in C3 is laid out whole.
            bool appended = false;
            // (A character cut in two by the last chunk is decoded whole again.)
            const bool cut_character = shown.size() > (view ? view->shown : 0) && view &&
                                       (static_cast<unsigned char>(shown[view->shown]) & 0xC0) == 0x80;
            // Adding at the end needs the same look and an unchanged beginning. A cache of "a"
            // grows to "a\nb" by laying out "\nb" alone. Once lines are hidden, the number in the
            // heading changes as more go, the hash differs and the whole text is laid out again.
            if (view && !look_changed && !cut_character && shown.size() >= view->shown &&
                std::hash<std::string_view>{}(shown_view.substr(0, view->shown)) == view->shown_hash) {
                gui::LayoutJob more = output_job(shown_view.substr(view->shown), size, color, italic);
                if (std::isfinite(width) && width > 0) more.wrap.max_width = width;
                // The append can report that it was not done; the galley is then made from the
                // whole text below.
                appended = gui::layout_append(more, view->galley);
            }
            ++texts_laid_out;
            if (!view) view = std::make_shared<OutputView>();
            if (!appended)
                view->galley = lay_out_label(shown, gui::FontId{font_.family, size}, color, width, italic);
            // The key is written in full on both paths; a field left stale would make the next
            // frame see a change that is not there, or miss one.
            view->revision = out.revision;
            view->size = out.buffer.size();
            view->start = out.start;
            view->font_size = size;
            view->wrap = width;
            view->font_generation = generation;
            view->color = color;
            view->shown = shown.size();
            view->shown_hash = std::hash<std::string_view>{}(shown_view);
        }
        selectable(view->galley, color, "output");
    }

    // The format lay_out_label gives an output's text.
    gui::LayoutJob output_job(std::string_view text, float size, Color color, bool italic) const {
        // Font, colour and slant have to agree with the lay_out_label call above, or appended
        // output would look different from the text before it.
        gui::TextFormat f;
        f.font = gui::FontId{font_.family, size};
        f.color = color;
        f.italic = italic;
        gui::LayoutJob job;
        job.append(text, f);
        return job;
    }

    void draw_variant(const TranscriptEntry::Rich& rich, const TranscriptEntry&, float width) {
        // The row's left edge is read before the first part, because the cursor moves as parts are
        // placed.
        const float left = ImGui::GetCursorScreenPos().x;
        bool first = true;
        std::size_t n = 0;
        for (const ValuePart& part : rich.parts) {
            ImGui::PushID(static_cast<int>(n++));
            if (const auto* text = std::get_if<ValuePart::Text>(&part.part)) {
                const ValueTextView& view = value_view(*text, width);
                next_in_row(first, left, view.galley.width, width);
                const gui::Response r = selectable(view.galley, theme_.text, "text");
                gui::paint_overlines(ImGui::GetWindowDrawList(), view.galley, r.min, view.overlined, font_.size,
                                     theme_.syntax_number.color);
            } else if (const auto* image = std::get_if<ValuePart::Image>(&part.part)) {
                // Sizes from outside: nothing is drawn for a size that is not
                // a sane positive number, or for a row with no room.
                if (finite_positive(image->width) && finite_positive(image->height) && image->width < 1e6f &&
                    image->height < 1e6f && finite_positive(width)) {
                    // Pictures shrink to the pane and are never enlarged: one of 800 by 300 in a
                    // width of 400 has s = 0.5 and is drawn 400 by 150.
                    const float s = std::min(width / image->width, 1.0f);
                    const ImVec2 size(image->width * s, image->height * s);
                    next_in_row(first, left, size.x, width);
                    const ImVec2 at = ImGui::GetCursorScreenPos();
                    // The room is taken whether or not the picture is ready, so the parts around
                    // it do not move when it arrives. The texture is looked up only while that
                    // room is in view.
                    ImGui::Dummy(size);
                    if (ImGui::IsRectVisible(at, ImVec2(at.x + size.x, at.y + size.y))) {
                        const ImVec2 end(at.x + size.x, at.y + size.y);
                        // The picture is found by its key; while it is decoded a frame
                        // stands in for it, and a failed one shows nothing.
                        ImTextureID texture = nullptr;
                        const gui::TextureCache::Result* made =
                            ctx_.has_textures() ? ctx_.textures().find(image->texture_key) : nullptr;
                        if (made && *made) texture = (*made)->id;
                        if (texture) {
                            ImGui::GetWindowDrawList()->AddImage(texture, at, end);
                        } else if (!made && ctx_.has_textures() && ctx_.textures().decoding()) {
                            ImGui::GetWindowDrawList()->AddRectFilled(at, end, ImGui::GetColorU32(ImGuiCol_FrameBg));
                            ImGui::GetWindowDrawList()->AddRect(at, end, ImGui::GetColorU32(ImGuiCol_Border));
                        }
                    }
                }
            }
            ImGui::PopID();
        }
        // `first` still being set means that no part was placed, as when the pictures all had
        // unusable sizes; an empty item then stands for the entry.
        if (first) ImGui::Dummy(ImVec2(0, 0));
    }

    // The value's text laid out for this width and look, from the last frame when they are the same.
    const ValueTextView& value_view(const ValuePart::Text& text, float width) const {
        const float wrap = std::max(width, 1.0f);
        const std::uint64_t generation = gui::current_font_generation();
        std::shared_ptr<ValueTextView>& view = text.view;
        if (view && view->wrap == wrap && view->font_size == font_.size && view->font_generation == generation &&
            view->family == font_.family && view->theme == theme_.name && view->text_color == theme_.text &&
            view->string_color == theme_.syntax_string.color)
            return *view;
        ++texts_laid_out;
        // The overline marks come out of the text before it is coloured and laid out, so they
        // neither take up room nor confuse the highlighter.
        gui::OverlinedText plain = gui::strip_overlines(text.text);
        gui::LayoutJob job = editor_view::highlight_snippet(plain.text, theme_, font_, {}, Color{});
        job.wrap.max_width = wrap;
        auto made = std::make_shared<ValueTextView>();
        made->font_size = font_.size;
        made->wrap = wrap;
        made->font_generation = generation;
        made->family = font_.family;
        made->theme = theme_.name;
        made->text_color = theme_.text;
        made->string_color = theme_.syntax_string.color;
        made->galley = gui::layout(job);
        made->overlined = std::move(plain.overlined);
        // The old view is replaced only once the new one is complete. The reference returned is
        // good until this part is laid out again.
        view = std::move(made);
        return *view;
    }

    // Items of a wrapping row: beside the last one while it fits.
    void next_in_row(bool& first, float left, float item_width, float width) {
        if (!first) {
            // This reads the last item placed, so call it right before placing the next one. With
            // left 0 and width 300, after an item ending at 200, one of 80 stays beside it (280)
            // and one of 120 starts a new line (320).
            const float x = ImGui::GetItemRectMax().x;
            if (x + item_width <= left + width) ImGui::SameLine(0, 0);
        }
        first = false;
    }

    void draw_variant(const TranscriptEntry::Error& err, const TranscriptEntry&, float width) {
        const ErrorReport& report = err.report;
        card(CardStyle{theme_.error_background, color_with_alpha(theme_.error, 70)}, width, [&](float inner) {
            label(kGlyphError, gui::FontId{"icons-filled", 17}, theme_.error);
            ImGui::SameLine();
            const Color message_colour = mix_colors(theme_.error, theme_.text, 0.35f);
            selectable(lay_out_label(report.message, font_, message_colour, std::max(inner - 25, 1.0f)), message_colour,
                       "message");
            error_link(report, err.before_ready);
            if (report.stack_frames() > 1) stack_section(report, err.before_ready, inner);
        });
        if (gui::noting_places()) gui::note_place("error-card", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }

    void error_link(const ErrorReport& report, bool from_definitions) {
        // The first source location with a line wins; the stack's frames are tried, in their
        // order, only when the report's own locations have none. With no line anywhere the card
        // gets no link.
        const Srcloc* loc = nullptr;
        for (const Srcloc& s : report.srclocs)
            if (!loc && s.line) loc = &s;
        for (const StackFrame& f : report.stack)
            if (!loc && f.srcloc.line) loc = &f.srcloc;
        if (!loc) return;
        const std::string name =
            loc->path ? place_name(*loc) : std::string(from_definitions ? "definitions" : "interactions");
        const std::string text = location_label(name, *loc);
        const gui::FontId mono{std::string(gui::kMonospace), 12};
        // A place typed at the prompt, or in a file that cannot be opened, is
        // told as text.
        if (loc->path ? srcloc_opens(*loc) : from_definitions) {
            const Color accent = accent_color(theme_);
            const gui::Response r =
                place_galley(lay_out_label(text, mono, accent, 0, false, accent), accent, ImGui::GetID("location"));
            if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // Recorded only; show_interactions_panel opens the place once the transcript is drawn.
            if (r.clicked) results_.reveal = *loc;
        } else {
            label(text, mono, theme_.text_muted);
        }
    }

    // A frame without a path is in the definitions only when the error came
    // from running them; else it is code typed at the prompt, which opens
    // nothing, as the card's own place.
    void stack_section(const ErrorReport& report, bool from_definitions, float width) {
        ImGuiStorage* storage = ImGui::GetStateStorage();
        ImGui::PushID("stack");
        // Under the entry's own id, which trimming older entries leaves alone.
        const ImGuiID open_key = ImGui::GetID("open");
        // Stacks start closed. Opening one changes the entry's height, which entry() measures
        // again because the header can be clicked only while the entry is being drawn.
        bool open = storage->GetBool(open_key, false);
        const gui::FontId small{std::string(gui::kProportional), 12};
        const std::string title = std::string("Stack (") + (report.stack_truncated ? "more than " : "") +
                                  std::to_string(report.stack_frames()) + " frames)";
        // The disclosure triangle is painted: the text fonts have no "▸"/"▾".
        constexpr float kMark = 12;
        // The title starts 12 points in to leave room for the triangle, which is painted after it
        // because its height on the line comes from the title's rectangle.
        const ImVec2 start = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(start.x + kMark, start.y));
        const gui::Response header =
            place_galley(lay_out_label(title, small, theme_.text_muted), theme_.text_muted, ImGui::GetID("header"));
        {
            const float cx = start.x + kMark / 2 - 1, cy = (header.min.y + header.max.y) / 2;
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const ImU32 fill = u32(theme_.text_muted);
            if (open)
                dl->AddTriangleFilled(ImVec2(cx - 4, cy - 2), ImVec2(cx + 4, cy - 2), ImVec2(cx, cy + 3), fill);
            else
                dl->AddTriangleFilled(ImVec2(cx - 2, cy - 4), ImVec2(cx + 3, cy), ImVec2(cx - 2, cy + 4), fill);
        }
        if (gui::noting_places()) gui::note_place("stack-header", header.min, header.max);
        if (header.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (header.clicked) {
            // The frames below follow the new state at once, while the triangle, already painted,
            // turns on the next frame.
            open = !open;
            storage->SetBool(open_key, open);
        }
        if (open) {
            const gui::FontId mono{std::string(gui::kMonospace), 12};
            for (std::size_t i = 0; i < report.stack.size(); ++i) {
                const StackFrame& f = report.stack[i];
                const std::string where =
                    f.srcloc.path ? place_name(f.srcloc) : std::string(from_definitions ? "definitions" : "interactions");
                // A frame without a name shows "?" and one without a line shows 0. A full row
                // reads like "f   main.rkt:12   [repeats 3 more times]".
                std::string text = f.name.value_or("?") + "   " + where + ":" +
                                   std::to_string(f.srcloc.line.value_or(0));
                if (f.repeats > 0) text += "   " + repeats_text(f.repeats);
                // The rows share the id name "frame", so the index is pushed to tell their clicks
                // apart.
                ImGui::PushID(static_cast<int>(i));
                // One row each, cut with "…" at the card's edge.
                const gui::Galley row = lay_out_text(text, mono, theme_.text_muted, gui::one_row(width));
                const gui::Response r = place_galley(row, theme_.text_muted, ImGui::GetID("frame"));
                if (gui::noting_places())
                    gui::note_place("stack-frame:" + std::to_string(i) + ":" + text + (row.elided ? "\u2026" : ""),
                                    r.min, r.max);
                if (f.srcloc.path ? srcloc_opens(f.srcloc) : from_definitions) {
                    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                    if (r.clicked) results_.reveal = f.srcloc;
                }
                ImGui::PopID();
            }
            if (report.stack_omitted > 0 || report.stack_truncated)
                label(omitted_frames_text(report.stack_omitted, report.stack_truncated), mono, theme_.text_muted);
        }
        ImGui::PopID();
    }

    // The card is handed the same reveal slot the error links write to, so a place chosen in it is
    // opened in the same way.
    void draw_variant(const TranscriptEntry::TestSummary& t, const TranscriptEntry&, float width) {
        show_test_report_card(t.report, theme_, font_, results_.reveal, width);
    }

    void draw_variant(const TranscriptEntry::Notice& n, const TranscriptEntry&, float width) {
        selectable(lay_out_label(n.text, gui::FontId{std::string(gui::kProportional), 12.5f}, theme_.text_placeholder,
                                 width, true),
                   theme_.text_placeholder, "notice");
    }

    // A file that opens is named by its name; a shortened library path,
    // which does not open, as it is.
    static std::string place_name(const Srcloc& loc) {
        // The callers above name a place without a path themselves, so the empty result is only a
        // guard.
        if (!loc.path) return {};
        return srcloc_opens(loc) ? file_name_of(*loc.path) : *loc.path;
    }

    gui::Context& ctx_;
    const Theme& theme_;
    const gui::FontId& font_;
    TranscriptResults& results_;
    SelectionKeys keys_{};
};

}  // namespace

void show_transcript(gui::Context& ctx, const std::vector<TranscriptEntry>& transcript,
                     const std::optional<std::pair<std::uint64_t, std::uint64_t>>& memory_limit_pause,
                     const Theme& theme, const gui::FontId& font, TranscriptResults& results) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
    ImGui::Dummy(ImVec2(0, 6));
    // Counted from zero for each transcript and copied to texts_laid_out_last at the end; a frame
    // that finds its layouts in the caches ends with 0.
    texts_laid_out = 0;
    TranscriptPainter painter(ctx, theme, font, results);
    if (transcript.empty()) {
        ImGui::Dummy(ImVec2(0, 8));
        label(editor::shortcut_text("Press ⌘R to run the definitions, then evaluate expressions below."),
              gui::FontId{std::string(gui::kProportional), body_size()}, theme.text_placeholder,
              ImGui::GetContentRegionAvail().x);
    }
    for (const TranscriptEntry& e : transcript) painter.entry(e);
    // The pause card comes after the last entry, so scrolling to the end brings it into view. The
    // pair holds the memory in use, then the limit.
    if (memory_limit_pause)
        painter.memory_card(memory_limit_pause->first, memory_limit_pause->second, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PopStyleVar();
    texts_laid_out_last = texts_laid_out;
}

std::uint64_t transcript_texts_laid_out() { return texts_laid_out_last; }

// ---------------------------------------------------------------------------
// The pane
// ---------------------------------------------------------------------------

namespace {

// Screen rectangles of the pane. In each ImVec4, x and y are the top left corner, z and w the
// bottom right.
struct PaneRects {
    ImVec4 box;         // the input box B
    ImVec4 transcript;  // the transcript's child area
    ImVec4 editor;      // the input editor's area E
    float row = 0;      // the input's row height
};

// Laid out from the bottom up: the box takes what its lines need and the transcript gets the rest.
// For an area of 0, 0, 400, 600 with one line, font size 12 and factor 1.6, the row is 19, the box
// spans 515 to 590 in height, the editor 525 to 544 and the transcript 6 to 505. In a low pane the
// transcript can come out without any height, which the caller checks.
PaneRects pane_rects(ImVec4 area, std::uint64_t input_lines, float font_size, float line_height) {
    PaneRects p;
    const float factor = std::isfinite(line_height) && line_height > 0 ? line_height : 1.6f;
    p.row = std::max(std::round(font_size * factor), 1.0f);
    const float lines = static_cast<float>(input_box_lines(input_lines));
    // 16 points pad the lines, and the 40 more added for the box hold the bottom strip.
    const float ih = lines * p.row + 16;
    p.box = ImVec4(area.x + 10, area.w - 10 - (ih + 40), area.z - 10, area.w - 10);
    p.transcript = ImVec4(area.x + 14, area.y + 6, area.z - 14, p.box.y - 10);
    p.editor = ImVec4(p.box.x + 14, p.box.y + 10, p.box.z - 14, p.box.y + 10 + lines * p.row);
    return p;
}

// What the input editor asked for this frame; history steps are applied here.
bool take_input_requests(Document& doc, RacketDocState& state) {
    bool submit = false;
    // The list is emptied before the loop, so a request is handled once; those that are neither
    // Submit nor a history step are dropped here.
    std::vector<editor_view::EditorRequest> requests = std::exchange(doc.interactions_input.requests, {});
    for (const editor_view::EditorRequest& r : requests) {
        if (std::holds_alternative<editor_view::EditorRequest::Submit>(r.value)) {
            submit = true;
            continue;
        }
        const bool previous = std::holds_alternative<editor_view::EditorRequest::HistoryPrevious>(r.value);
        const bool next = std::holds_alternative<editor_view::EditorRequest::HistoryNext>(r.value);
        if (!previous && !next) continue;
        std::string saved = state.history_saved_input.value_or("");
        const std::optional<std::string> text = history_step(state.history, state.history_cursor, saved,
                                                             doc.interactions_input.buffer.text(), previous);
        if (!state.history.empty()) state.history_saved_input = std::move(saved);
        // The buffer changes before the next request is read, so two history steps in one frame
        // count as two. A Submit in the same frame is only reported, and the caller sends the text
        // as these steps left it.
        if (text) set_text_caret_end(doc.interactions_input, *text);
    }
    return submit;
}

}  // namespace

void show_interactions_panel(Shell& shell, gui::Context& ctx, ImVec4 area) {
    Workbench& wb = shell.state();
    Document* doc = wb.active_document();
    // A copy, so the whole frame is drawn in one look even if a command called below changes the
    // themes.
    const Theme theme = wb.themes.theme;
    if (!doc) return;  // the panel's placeholder is drawn by show_racket_panel
    // Kept because `doc` may no longer be valid after a reveal or a command; the id is what finds
    // it again.
    const std::uint64_t doc_id = doc->doc_id;
    const UiColors ui = UiColors::from_theme(theme);
    const gui::FontId font{std::string(gui::kMonospace), transcript_font_size(wb.settings.buffer_font_size)};
    const PaneRects rects =
        pane_rects(area, doc->interactions_input.buffer.len_lines(), font.size, wb.settings.line_height);
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // The transcript, in a scroll area of its own per document.
    const bool scroll_to_end = std::exchange(doc_state(shell, *doc).transcript_dirty, false);
    TranscriptResults results;
    const ImVec2 t_size(rects.transcript.z - rects.transcript.x, rects.transcript.w - rects.transcript.y);
    // With less than a point of room there is no transcript to draw, and `results` stays as it was
    // made, so nothing is asked for.
    if (t_size.x >= 1 && t_size.y >= 1) {
        ImGui::SetCursorScreenPos(ImVec2(rects.transcript.x, rects.transcript.y));
        // The document's id in the child's name gives each document its own scroll position,
        // selection and stored heights.
        const std::string child = "transcript-" + std::to_string(doc_id);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        if (ImGui::BeginChild(child.c_str(), t_size, false, ImGuiWindowFlags_NoBackground)) {
            show_transcript(ctx, doc_state(shell, *doc).transcript, doc_state(shell, *doc).memory_limit_pause, theme, font, results);
            // Called after the last item, so 1.0 brings the transcript's end to the bottom of the
            // view.
            if (scroll_to_end) ImGui::SetScrollHereY(1.0f);
        }
        // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if.
        ImGui::EndChild();
        ImGui::PopStyleVar();
    }

    // What the transcript asked for; a reveal may open a file, so the
    // document is looked up again afterwards.
    if (results.reveal) {
        reveal_srcloc(wb, *results.reveal, run_origin(*doc, doc_state(shell, *doc)));
        doc = wb.docs.find(doc_id);
        if (!doc) return;
    }
    if (results.memory.kind == MemoryDecision::Kind::KeepGoing) {
        // The pause is cleared without waiting for an answer, so the card is gone on the next
        // frame. The session may have ended meanwhile, and then nothing is sent.
        doc_state(shell, *doc).memory_limit_pause.reset();
        if (doc_state(shell, *doc).run_session) send_memory_continue(*doc_state(shell, *doc).run_session, results.memory.limit);
    } else if (results.memory.kind == MemoryDecision::Kind::Stop) {
        run_racket_command(shell, kKill);
        doc = wb.docs.find(doc_id);
        if (!doc) return;
    }

    // The input box.
    editor_view::Editor& input = doc->interactions_input;
    const ImVec2 b_min(rects.box.x, rects.box.y), b_max(rects.box.z, rects.box.w);
    if (b_max.x - b_min.x < 1) return;
    const bool focused = ctx.focus().has(input.id);
    // A waiting program outranks focus in the border's colour, so the box calls for input even
    // while the keyboard is elsewhere.
    const Color stroke = doc_state(shell, *doc).input_wanted ? theme.info
                         : focused         ? color_with_alpha(theme.border_focused, 170)
                                           : ui.separator;
    dl->AddRectFilled(b_min, b_max, u32(mix_colors(ui.base_fill, theme.text, theme.is_dark ? 0.035f : 0.02f)), 12);
    dl->AddRect(b_min, b_max, u32(stroke), 12, 0, 1);

    // Text for the program's read goes out as typed (an empty line, an open
    // bracket), never completed or held back as an unfinished expression.
    const editor_view::EditorParams params{theme, wb.settings, font.size, true,
                                      [&ctx] { return ctx.read_clipboard_text(); },
                                      doc_state(shell, *doc).input_wanted};
    input.show(ctx,
               editor_view::Rect{{rects.editor.x - 2, rects.editor.y - 2}, {rects.editor.z + 2, rects.editor.w + 2}},
               params);
    // Read after the editor has handled this frame's keys, so the hint and the Send button follow
    // the first character at once.
    const bool input_empty = input.buffer.len_chars().value == 0;
    if (input_empty) {
        const gui::Galley hint =
            lay_out_label(input_hint(doc_state(shell, *doc).memory_limit_pause.has_value(), doc_state(shell, *doc).input_wanted, doc_state(shell, *doc).running),
                          gui::FontId{std::string(gui::kProportional), font.size}, theme.text_placeholder);
        gui::paint_galley(dl, ImVec2(rects.editor.x + 2, rects.editor.y + rects.row / 2 - hint.height / 2), hint,
                          theme.text_placeholder);
    }

    // The bottom strip: the language chip, the running dots, break and send.
    const float y = b_max.y - 21;
    std::string chip_name = language_chip_label(*doc);
    const gui::Galley chip_label = lay_out_label(chip_name, gui::FontId{"medium", 12.5f}, theme.text_muted);
    doc_state(shell, *doc).language_chip_drawn = std::move(chip_name);
    // The label gets 30 points around it, 23 before and 7 after, so a label 60 wide makes a chip
    // of 90.
    const ImVec2 chip_min(b_min.x + 10, y - 12), chip_max(b_min.x + 10 + chip_label.width + 30, y + 12);
    dl->AddRectFilled(chip_min, chip_max, u32(ui.hover_fill), 12);
    gui::paint_galley(dl, ImVec2(chip_min.x + 23, y - chip_label.height / 2), chip_label, theme.text_muted);
    // The glyph sits left of the name, centred 13 points in.
    gui::paint_galley_centred(
        dl, lay_out_label(language_icon(*doc), gui::FontId{"icons-filled", 14}, theme.syntax_keyword.color),
        ImVec2(chip_min.x + 13, y), theme.syntax_keyword.color);
    const gui::Response chip = gui::interact_rect(ImGui::GetID("repl-lang-chip"), chip_min, chip_max, gui::Sense::Click);
    if (chip.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        gui::tooltip_below(chip.min, chip.max, editor::shortcut_text("Choose Language (⌘L)"));
    }

    const Color accent = accent_color(theme);
    const bool can_send = send_enabled(input_empty, doc_state(shell, *doc).input_wanted);
    const ImVec2 send_c(b_max.x - 22, y);
    const gui::Response send = gui::interact_rect(ImGui::GetID("repl-send"), ImVec2(send_c.x - 14, y - 14),
                                                  ImVec2(send_c.x + 14, y + 14), gui::Sense::Click);
    dl->AddCircleFilled(send_c, 14,
                        u32(can_send ? (send.hovered ? mix_colors(accent, kWhite, 0.12f) : accent) : ui.active_fill), 32);
    gui::paint_galley_centred(
        dl, lay_out_label(kGlyphSend, gui::FontId{"icons", 18}, can_send ? kWhite : theme.text_placeholder), send_c,
        kWhite);
    if (send.hovered && can_send) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The button's area takes clicks even when it is greyed, so a click has to be checked against
    // can_send.
    bool submit = send.clicked && can_send;

    // Break and the dots are for a program that is computing. While it waits for input or is
    // paused at the limit, the box's hint tells its state instead.
    if (doc_state(shell, *doc).running && !doc_state(shell, *doc).input_wanted && !doc_state(shell, *doc).memory_limit_pause) {
        const ImVec2 break_c(b_max.x - 58, y);
        const ImVec2 br_min(break_c.x - 14, y - 14), br_max(break_c.x + 14, y + 14);
        const gui::Response brk = gui::interact_rect(ImGui::GetID("repl-break"), br_min, br_max, gui::Sense::Click);
        if (gui::noting_places()) gui::note_place("repl-break", br_min, br_max);
        if (brk.hovered) {
            dl->AddRectFilled(br_min, br_max, u32(ui.hover_fill), 6);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            gui::tooltip_below(br_min, br_max, editor::shortcut_text("Break (⌘.)"));
        }
        gui::paint_galley_centred(dl, lay_out_label(kGlyphBreak, gui::FontId{"icons", 19}, theme.error), break_c,
                                  theme.error);
        if (brk.clicked && doc_state(shell, *doc).run_session) send_break(*doc_state(shell, *doc).run_session);
        const double t = ctx.time();
        for (int i = 0; i < 3; ++i) {
            // The wave runs from 0 to 1, and each dot lags 0.6 radians behind the one to its left,
            // so the pulse travels to the right. Alpha goes from 40 to 240: a wave of 0.5 gives
            // 140.
            const double wave = std::sin(4 * t - 0.6 * i) * 0.5 + 0.5;
            const auto alpha = static_cast<std::uint8_t>(std::clamp(wave * 200 + 40, 0.0, 255.0));
            dl->AddCircleFilled(ImVec2(chip_max.x + 18 + 8.0f * static_cast<float>(i), y), 2.5f,
                                u32(color_with_alpha(accent, alpha)), 12);
        }
        // The dots move only when a frame is drawn, so another is asked for after 0.05 seconds,
        // about twenty a second.
        ctx.request_repaint_after(0.05);
    }

    // Called on every frame that gets here, even when Send was clicked, because it also applies
    // the history steps and empties the list.
    if (take_input_requests(*doc, doc_state(shell, *doc))) submit = true;
    // Left until the drawing is done, since the code above still uses `doc` and `input`, and the
    // command may change the documents.
    if (chip.clicked) {
        run_racket_command(shell, kChooseLanguage);
        doc = wb.docs.find(doc_id);
        if (!doc) return;
    }
    // Submitting comes last, with the history steps already in the buffer. The index is worked out
    // from the id only now, because one taken earlier could have shifted.
    if (submit)
        if (const std::optional<std::size_t> index = wb.docs.index_of(doc_id))
            submit_interactions(wb, shell.racket_tools(), *index);
}

}  // namespace vandrel
