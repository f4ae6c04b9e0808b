/*
 * Turns recorded values into text. write_value_racket and write_cons call each other to print
 * nested objects, appending to one UTF-32 buffer whose size is checked against the limit as it
 * grows, and value_racket_text makes the final cut and encodes the result as UTF-8. The short
 * descriptions use the same text for a primitive, and a cons cell described there comes back to
 * the printed form with a limit of 22. Object references are looked up at the given step.
 */
#include "visualizer/value_text.h"

#include <algorithm>

#include "platform/rope.h"
#include "racket/lang_text.h"

namespace vandrel {

namespace {

// Objects nested this deep print as "…".
constexpr std::size_t kMaxValueDepth = 4;
// The longest chain of cons cells printed as one (list …) form.
constexpr std::size_t kMaxListCells = 51;

void append(std::u32string& out, std::string_view utf8) { out += decode_utf8_lossy(utf8); }

std::string_view prim_text(const VizRef::Prim& p) { return p.k == "empty" ? std::string_view("empty") : p.v; }

bool is_link(const std::optional<std::vector<std::size_t>>& links, std::size_t i) {
    return links && std::find(links->begin(), links->end(), i) != links->end();
}

// " …" and false once `out` is past the limit; otherwise a blank and the value.
bool append_item(const VizRecording& r, const VizRef& value, StepIndex step, std::size_t depth, std::u32string& out,
                 std::size_t limit) {
    if (out.size() > limit) {
        out += U" …";
        return false;
    }
    out += U' ';
    write_value_racket(r, value, step, depth, out, limit);
    return true;
}

// A chain of cells is printed flat only when it ends in empty within kMaxListCells cells. A
// missing rest, another primitive, an object that is not a cons, or a longer chain gives the pair
// form. With 52 cells the result is "(cons a (list …))", since the rest then has 51.
void write_cons(const VizRecording& r, const VizObject& head, StepIndex step, std::size_t depth, std::u32string& out,
                std::size_t limit) {
    // Collect the chain's items while `rest` leads to another cell.
    std::vector<const std::optional<VizRef>*> items;
    const VizObject* cell = &head;
    bool proper = false;
    for (;;) {
        items.push_back(&cell->first);
        if (!cell->rest) break;
        if (const VizRef::Prim* p = prim_of(*cell->rest)) {
            proper = p->k == "empty";
            break;
        }
        const VizObject* next = r.object_at(*object_id_of(*cell->rest), step);
        // The cell count also ends the walk when a chain leads back to itself.
        if (next == nullptr || next->k != "cons" || items.size() == kMaxListCells) break;
        cell = next;
    }
    if (proper) {
        out += U"(list";
        for (const auto* item : items) {
            if (!*item) continue;
            // The whole chain costs one level of depth, however many cells it has.
            if (!append_item(r, **item, step, depth + 1, out, limit)) break;
        }
        out += U')';
        return;
    }
    // Not a proper list (or too long): one pair, whose rest tries again.
    out += U"(cons ";
    if (head.first) write_value_racket(r, *head.first, step, depth + 1, out, limit);
    out += U' ';
    if (head.rest) write_value_racket(r, *head.rest, step, depth + 1, out, limit);
    out += U')';
}

}  // namespace

void write_value_racket(const VizRecording& recording, const VizRef& value, StepIndex step, std::size_t depth,
                        std::u32string& out, std::size_t limit) {
    // The size is checked only before a value is written, so a long primitive can run past the
    // limit; value_racket_text trims that.
    if (out.size() > limit) return;
    if (const VizRef::Prim* p = prim_of(value)) {
        append(out, prim_text(*p));
        return;
    }
    const VizObject* object = recording.object_at(*object_id_of(value), step);
    // Primitives were handled above and print at any depth. Vectors nested five deep from depth 0
    // give "(vector (vector (vector (vector …))))". The depth test also stops objects that contain
    // themselves.
    if (object == nullptr || depth >= kMaxValueDepth) {
        out += U'…';
        return;
    }
    const std::string& k = object->k;
    if (k == "cons") {
        write_cons(recording, *object, step, depth, out, limit);
    } else if (k == "struct") {
        out += U"(make-";
        append(out, object->name ? std::string_view(*object->name) : "struct");
        for (const auto& field : object->fields)
            if (!append_item(recording, field.second, step, depth + 1, out, limit)) break;
        out += U')';
    } else if (k == "vector") {
        out += U"(vector";
        for (const VizRef& item : object->items)
            if (!append_item(recording, item, step, depth + 1, out, limit)) break;
        out += U')';
    } else if (k == "box") {
        out += U"(box ";
        if (!object->items.empty()) write_value_racket(recording, object->items.front(), step, depth + 1, out, limit);
        out += U')';
    } else if (k == "hash") {
        append(out, "a hash table of " + std::to_string(object->pairs.size()) + " entries");
    } else if (k == "image") {
        out += U"an image";
    } else if (object->text) {
        append(out, *object->text);
    } else {
        out += U'…';
    }
}

std::string value_racket_text(const VizRecording& recording, const VizRef& value, StepIndex step, std::size_t max) {
    std::u32string out;
    write_value_racket(recording, value, step, 0, out, max);
    // With max 22, a text of 34 characters stays whole, while one of 35 becomes its first 22 and
    // "…".
    if (out.size() > max && out.size() - max > 12) {  // written so that a huge max cannot wrap
        out.resize(max);
        out += U'…';
    }
    return encode_utf8(out);
}

std::string describe_value_kind(const VizRecording& recording, const VizRef& value, StepIndex step) {
    if (const VizRef::Prim* p = prim_of(value)) return std::string(prim_text(*p));
    const VizObject* object = recording.object_at(*object_id_of(value), step);
    if (object == nullptr) return "…";
    const std::string& k = object->k;
    if (k == "cons") return value_racket_text(recording, value, step, 22);
    if (k == "hash") return "a hash table";
    if (k == "image") return "an image";
    if (k == "box") return "a box";
    if (k == "vector") return "a vector of " + std::to_string(object->items.size());
    if (k == "struct") {
        std::string text = object->name.value_or("struct");
        const auto links = recording.struct_link_fields(*object);
        std::size_t shown = 0;
        // At most two fields are added, and links, objects and empty are passed over without using
        // up a place.
        for (std::size_t i = 0; i < object->fields.size() && shown < 2; ++i) {
            const VizRef::Prim* p = prim_of(object->fields[i].second);
            if (is_link(links, i) || p == nullptr || p->k == "empty") continue;
            text += ' ';
            text += p->v;
            ++shown;
        }
        return text;
    }
    return object->text.value_or("…");
}

ExplainSegment value_display_text(const VizRecording& recording, StepIndex step, const VizRef& value) {
    if (const VizRef::Prim* p = prim_of(value)) return ExplainSegment::value(std::string(prim_text(*p)));
    return ExplainSegment::object(describe_value_kind(recording, value, step), *object_id_of(value));
}

std::string struct_node_label(const VizObject& object, const std::optional<std::vector<std::size_t>>& link_fields) {
    std::string label;
    // A flag, not a test for an empty label, because a field whose own text is empty still needs
    // the blank after it and keeps the name from being used.
    bool any = false;
    for (std::size_t i = 0; i < object.fields.size(); ++i) {
        if (is_link(link_fields, i)) continue;
        if (any) label += ' ';
        any = true;
        const VizRef::Prim* p = prim_of(object.fields[i].second);
        label += p == nullptr ? std::string_view("•") : prim_text(*p);
    }
    return any ? label : object.name.value_or("");
}

std::string ellipsize(std::string_view text, std::size_t max) {
    std::u32string chars = decode_utf8_lossy(text);
    if (chars.size() <= max) return std::string(text);
    // Without this, max - 1 would wrap round to a huge size.
    if (max == 0) return {};
    chars.resize(max - 1);
    chars += U'…';
    return encode_utf8(chars);
}

// Walks the text once and returns ranges that cover it in order without gaps: one per delimiter
// character, one per run between delimiters. For "(list 12)" these are 0 to 1 muted, 1 to 5
// function, 5 to 6 muted, 6 to 8 number and 8 to 9 muted. A token after an opening bracket takes
// the function colour without being tested as a number.
std::vector<ColoredRange> value_text_colors(std::u32string_view text, const Theme& theme) {
    auto is_delimiter = [](char32_t c) {
        return c == U' ' || c == U'(' || c == U')' || c == U'[' || c == U']' || c == U'{' || c == U'}';
    };
    std::vector<ColoredRange> ranges;
    bool head = false;  // the next token is the head of a form
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text[i];
        if (is_delimiter(c)) {
            ranges.push_back({i, i + 1, theme.text_muted});
            // Blanks leave the flag alone, so the head is still found after "( "; a closing
            // bracket clears it, as after "()".
            if (c == U'(' || c == U'[' || c == U'{') head = true;
            else if (c != U' ') head = false;
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && !is_delimiter(text[j])) ++j;
        Color color = theme.text;
        if (head) color = theme.syntax_function.color;
        else if (lang_text::parses_as_float(encode_utf8(text.substr(i, j - i)))) color = theme.syntax_number.color;
        ranges.push_back({i, j, color});
        head = false;
        i = j;
    }
    return ranges;
}

}  // namespace vandrel
