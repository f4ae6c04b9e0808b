/*
 * Turns the JSON text of an automation script into typed steps, stopping at the first error. The
 * text is checked as UTF-8, decoded as one object with its steps and optional window size, and
 * each step object is then read by looking up its key and decoding its payload. The key's index in
 * `step_keys` is the link between the parts: it selects the payload reader, which builds the
 * matching step type. Failures travel back as error values with a position in the text, and become
 * a plain message only at the outermost call. A small helper prints the driver's log lines to
 * stderr.
 */
#include "automation/automation_script.h"

#include <cstdio>

namespace vandrel {

namespace automation {

namespace {

// Leaves `out` untouched when the value is not a string. The path is only stored here; whether it
// exists is not checked.
json::Status read_path(const json::Value& v, std::filesystem::path& out) {
    if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
    out = std::filesystem::path(v.string_value);
    return {};
}

// A struct step of a "path" and one other required field.
template <class S, class Field>
json::Result<Step> path_and(const json::Value& v, std::string_view expected, std::string_view other, Field S::*field) {
    const std::string_view fields[] = {"path", other};
    json::RecordReader r(v, expected, fields);
    S step{};
    if (const json::Value* p = r.get("path")) {
        if (auto s = read_path(*p, step.path); !s) r.fail(s.error());
    }
    r.required(other, step.*field);
    // An absent path is reported only after the other field has been read, and only if nothing has
    // failed by then, so an earlier error is not followed by this one.
    if (r.ok() && !r.get("path")) r.fail(r.missing("path"));
    auto read = r.finish(std::move(step));
    if (!read) return std::unexpected(std::move(read.error()));
    return Step(std::move(*read));
}

// Decodes `payload` into the one payload field of the step type S.
template <class S, class Field>
json::Result<Step> payload_step(const json::Value& payload, Field S::*field) {
    S step{};
    // Paths go through read_path; every other field type is left to the JSON decoder. The choice
    // is made at compile time, so the decoder is never instantiated for a path here.
    if constexpr (std::is_same_v<Field, std::filesystem::path>) {
        if (auto s = read_path(payload, step.*field); !s) return std::unexpected(s.error());
    } else {
        if (auto s = json::decode_into(payload, step.*field); !s) return std::unexpected(s.error());
    }
    return Step(std::move(step));
}

// `kind` is an index into `step_keys`, and each case number must agree with that array and with
// the order of the Step variant. For {"click": [120, 40]}, "click" stands at index 7, so case 7
// stores (120, 40) in Click::at. The header's static_assert compares only the two sizes, so a
// swapped pair of entries would still compile.
json::Result<Step> read_payload(std::size_t kind, const json::Value& p) {
    switch (kind) {
    case 0: return payload_step(p, &Open::path);
    case 1: return payload_step(p, &OpenFolder::path);
    case 2: return payload_step(p, &NewFile::enabled);
    case 3: return payload_step(p, &TypeText::text);
    case 4: return payload_step(p, &PressKey::chord);
    case 5: return payload_step(p, &RunCommand::name);
    // Two fields cannot go through the single-field helper, so the payload is read as a pair, menu
    // first and item second.
    case 6: {
        std::pair<std::string, std::string> pair;
        if (auto s = json::decode_into(p, pair); !s) return std::unexpected(s.error());
        return Step(Menu{std::move(pair.first), std::move(pair.second)});
    }
    case 7: return payload_step(p, &Click::at);
    case 8: return payload_step(p, &DoubleClick::at);
    case 9: return payload_step(p, &RightClick::at);
    case 10: return payload_step(p, &Hover::at);
    case 11: return payload_step(p, &ShowVizStep::step);
    case 12: return payload_step(p, &VizPlay::playing);
    case 13: return payload_step(p, &RightPanelWidth::width);
    case 14: return payload_step(p, &MouseDown::at);
    case 15: return payload_step(p, &MouseUp::at);
    case 16: {
        // Two nested points: [[10, 20], [200, 20]] drags from (10, 20) to (200, 20).
        std::pair<Point, Point> pair;
        if (auto s = json::decode_into(p, pair); !s) return std::unexpected(s.error());
        return Step(Drag{pair.first, pair.second});
    }
    case 17: return payload_step(p, &Scroll::delta);
    case 18: return payload_step(p, &WaitMs::ms);
    case 19: return payload_step(p, &WaitFrames::frames);
    case 20: return payload_step(p, &WaitUntil::condition);
    case 21: return payload_step(p, &Screenshot::path);
    case 22: return path_and(p, "struct variant Step::Record", "seconds", &Record::seconds);
    case 23: return payload_step(p, &SwitchTheme::name);
    case 24: return payload_step(p, &SetLanguage::id);
    case 25: return payload_step(p, &LogDiagnostics::enabled);
    case 26: return payload_step(p, &Log::text);
    case 27: return payload_step(p, &Quit::enabled);
    case 28: return payload_step(p, &Hold::modifiers);
    case 29: return path_and(p, "struct variant Step::ScreenshotWhen", "when", &ScreenshotWhen::when);
    case 30: return payload_step(p, &LogPlaces::prefix);
    case 31: {
        std::pair<std::string, std::uint64_t> pair;
        if (auto s = json::decode_into(p, pair); !s) return std::unexpected(s.error());
        return Step(KeyHeld{std::move(pair.first), pair.second});
    }
    case 32: return payload_step(p, &ClickPlace::name);
    // Reached only by an index without a case, such as that of a key added to `step_keys` but not
    // here.
    default: break;
    }
    return std::unexpected(json::Error{"unknown step kind", p.pos});
}

}  // namespace

// The key is found by a linear scan, and an unknown one is reported at its own position, before
// its payload is looked at.
json::Result<Step> read_step(const json::Value& v) {
    auto kind_of = [](const std::string& key, json::Pos at) -> json::Result<std::size_t> {
        for (std::size_t i = 0; i < step_keys.size(); ++i)
            if (step_keys[i] == key) return i;
        return std::unexpected(json::unknown_variant(key, step_keys, at));
    };
    // A string in place of an object always fails: an unknown word as an unknown kind, a known one
    // because its payload is absent.
    if (v.is_string()) {
        // A bare key: every kind carries a payload.
        auto kind = kind_of(v.string_value, v.pos);
        if (!kind) return std::unexpected(std::move(kind.error()));
        // Kinds 22 and 29, "record" and "screenshot_when", are the two whose payload is an object
        // with named fields.
        return std::unexpected(json::Error{std::string("invalid type: unit variant, expected ") +
                                               (*kind == 22 || *kind == 29 ? "struct variant" : "newtype variant"),
                                           v.pos});
    }
    // Rejecting an empty object here is what makes the front() below valid.
    if (!v.is_object() || v.members.empty())
        return std::unexpected(json::invalid_type(v, "a step object with one member"));
    // Read in text order: the key, its payload, then anything after it.
    const json::Member& m = v.members.front();
    auto kind = kind_of(m.key, m.key_pos);
    if (!kind) return std::unexpected(std::move(kind.error()));
    auto step = read_payload(*kind, m.value);
    if (!step) return step;
    if (v.members.size() > 1)
        return std::unexpected(
            json::Error{"expected the end of the step object after its one member", v.members[1].key_pos});
    return step;
}

}  // namespace automation

// The first bad step ends the reading and its error is returned, so no partly filled script gets
// out. An empty "steps" list is accepted, while an absent one is an error. Without "window" the
// size stays unset.
json::Result<Script> Script::from_value(const json::Value& v) {
    static constexpr std::string_view kFields[] = {"steps", "window"};
    json::RecordReader r(v, "struct Script", kFields);
    Script script;
    r.with("steps", [&](const json::Value& list) -> json::Status {
        if (!list.is_array()) return std::unexpected(json::invalid_type(list, "a sequence"));
        script.steps.reserve(list.items.size());
        for (const json::Value& item : list.items) {
            auto step = automation::read_step(item);
            if (!step) return std::unexpected(std::move(step.error()));
            script.steps.push_back(std::move(*step));
        }
        return {};
    });
    r.field("window", script.window);
    if (r.ok() && !r.get("steps")) r.fail(r.missing("steps"));
    return r.finish(std::move(script));
}

std::expected<Script, std::string> parse_script(std::string_view bytes) {
    // Checked before any JSON is read, so this message carries no line or column.
    if (!json::is_valid_utf8(bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    auto script = json::decode_text<Script>(bytes);
    if (!script) return std::unexpected(script.error().to_string());
    return std::move(*script);
}

namespace automation {

// Parses the whole script, so an error in any step also discards a valid window size.
std::optional<std::pair<float, float>> script_window_size(std::string_view text) {
    auto script = parse_script(text);
    if (!script) return std::nullopt;
    return script->window;
}

void say(const std::string& line) {
    // The line is an argument and not the format, so percent signs in script text are printed as
    // they are.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace automation

}  // namespace vandrel
