#include "settings/config.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/jsonc.h"
#include "platform/xdg.h"
#include "settings/value_ranges.h"

namespace vandrel {

std::filesystem::path config_dir() {
    if (const char* v = std::getenv("VANDREL_CONFIG_DIR"); v && json::is_valid_utf8(v))
        return std::filesystem::path(v);
    if (auto base = xdg::config_home()) return *base / "vandrel";
    return std::filesystem::path(".") / "vandrel";
}

std::filesystem::path settings_path() { return config_dir() / "settings.json"; }

namespace {

// A whole file as UTF-8 text, or why it could not be read: an errno value,
// or 0 with a message for a file that is not regular or not UTF-8.
using ReadFailure = FileReadError;

std::expected<std::string, ReadFailure> read_text_file(const std::filesystem::path& path) {
    auto text = read_regular_file(path);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!json::is_valid_utf8(*text)) return std::unexpected(ReadFailure{0, "stream did not contain valid UTF-8"});
    return std::move(*text);
}

using json::field;
using S = Settings;
// Every field with its key, in file order; a missing key keeps the default.
constexpr auto kSettingsFields = json::fields(
    field("theme", &S::theme),
    field("buffer_font_size", &S::buffer_font_size),
    field("ui_font_size", &S::ui_font_size),
    field("terminal_font_size", &S::terminal_font_size),
    field("line_height", &S::line_height),
    field("cursor_shape", &S::cursor_shape),
    field("cursor_blink", &S::cursor_blink),
    field("smooth_caret", &S::smooth_caret),
    field("test_results_in_editor", &S::test_results_in_editor),
    field("vim_mode", &S::vim_mode),
    field("relative_line_numbers", &S::relative_line_numbers),
    field("cursor_width", &S::cursor_width),
    field("cursor_color", &S::cursor_color),
    field("rainbow_brackets", &S::rainbow_brackets),
    field("rainbow_colors", &S::rainbow_colors),
    field("bracket_pair_highlight", &S::bracket_pair_highlight),
    field("indent_style", &S::indent_style),
    field("rainbow_indent_guides", &S::rainbow_indent_guides),
    field("show_line_numbers", &S::show_line_numbers),
    field("highlight_active_line", &S::highlight_active_line),
    field("wrap_guide_column", &S::wrap_guide_column),
    field("autosave", &S::autosave),
    field("autosave_delay_ms", &S::autosave_delay_ms),
    field("show_tab_bar", &S::show_tab_bar),
    field("auto_close_brackets", &S::auto_close_brackets),
    field("online_check_syntax", &S::online_check_syntax),
    field("show_binding_arrows", &S::show_binding_arrows),
    field("auto_complete", &S::auto_complete),
    field("stepper_count_finish", &S::stepper_count_finish),
    field("racket_path", &S::racket_path),
    field("memory_limit_mb", &S::memory_limit_mb),
    field("shell", &S::shell),
    field("restore_session", &S::restore_session),
    field("check_for_updates", &S::check_for_updates),
    field("default_language", &S::default_language),
    field("default_language_settings", &S::default_language_settings));
static_assert(kSettingsFields.names.size() == 36);

float to_f32(double d) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(d > kMax ? kMax : d < -kMax ? -kMax : d);
}

// Why the settings file read at start could not be used; while set, saves
// write nothing (the user's file, one comma short, is worth more than this
// run's toggles). `held`: a save was refused; `told`: the caller was told.
std::mutex g_unusable_mutex;
std::optional<std::string> g_unusable;
bool g_held = false;
bool g_told = false;

std::filesystem::path g_unusable_path;  // the file it is about

void set_unusable(std::optional<std::string> error, std::filesystem::path path = {}) {
    std::lock_guard lock(g_unusable_mutex);
    g_unusable = std::move(error);
    g_unusable_path = std::move(path);
    g_held = false;
    g_told = false;
}

void print_ignoring_invalid(const std::filesystem::path& path, const std::string& error) {
    std::string line = "vandrel: ignoring invalid " + path.string() + ": " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void warn_invalid(const std::filesystem::path& path, const std::string& error) {
    set_unusable(error, path);
    print_ignoring_invalid(path, error);
}

// A save refused because the file no longer reads: the change is held
// until the user mends it.
std::error_code hold_changes(const std::filesystem::path& path, const std::string& error) {
    warn_invalid(path, error);
    std::lock_guard lock(g_unusable_mutex);
    g_held = true;
    return std::make_error_code(std::errc::operation_canceled);
}

// What the program knows to be in the settings file: the record it read or
// last wrote there and that text. A save writes only the keys whose values
// differ from it, so a value the user wrote that was clamped on reading, or
// a key changed by hand meanwhile, stays as the user wrote it.
struct KnownFile {
    std::filesystem::path path;
    Settings record;   // as the program took it (clamped)
    Settings as_read;  // what the text reads as, before clamping
    std::string text;  // as read or written
    // `record` holds update checks off only as this run's caution (the file
    // could not be used), never as the user's choice.
    bool updates_off_for_run = false;
};
std::optional<KnownFile> g_known;  // guarded by g_unusable_mutex

// Values put into their ranges on reading, said once as toasts.
std::vector<std::string> g_notices;  // guarded by g_unusable_mutex

}  // namespace

json::Result<Settings> Settings::from_value(const json::Value& v) {
    return json::read_record<Settings>(v, "struct Settings", kSettingsFields);
}

json::Result<Settings> Settings::deserialize(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected(std::move(v.error()));
    return from_value(*v);
}

void Settings::write_json(json::Writer& w) const {
    json::write_record(w, *this, kSettingsFields);
}

std::string Settings::serialize() const { return json::to_string_pretty(*this); }

Settings Settings::import_from_zed(const json::Value& zed) {
    Settings s;
    if (zed.is_object()) {
        if (auto n = zed.find("buffer_font_size") ? zed.find("buffer_font_size")->as_number() : std::nullopt)
            s.buffer_font_size = to_f32(*n);
        if (auto n = zed.find("ui_font_size") ? zed.find("ui_font_size")->as_number() : std::nullopt)
            s.ui_font_size = std::max(to_f32(*n) - 1.0f, 11.0f);
        if (const json::Value* c = zed.find("cursor_shape"); c && c->is_string()) {
            const auto& names = json::EnumNames<CursorShape>::names;
            for (std::size_t i = 0; i < names.size(); ++i)
                if (c->string_value == names[i]) s.cursor_shape = static_cast<CursorShape>(i);
        }
        if (const json::Value* b = zed.find("cursor_blink"); b && b->is_bool()) s.cursor_blink = b->bool_value;
        if (const json::Value* b = zed.find("colorize_brackets"); b && b->is_bool()) s.rainbow_brackets = b->bool_value;
    }
    if (const json::Value* n = zed.pointer("/terminal/font_size"); n && n->is_number())
        s.terminal_font_size = to_f32(*n->as_number());
    // Only an integer literal counts: 500.0 is skipped, as is a negative number.
    if (const json::Value* ms = zed.pointer("/autosave/after_delay/milliseconds");
        ms && ms->kind == json::Kind::Unsigned) {
        s.autosave = true;
        s.autosave_delay_ms = std::max<std::uint64_t>(ms->uint_value, 100);
    }
    if (const json::Value* g = zed.pointer("/indent_guides/enabled"); g && g->is_bool() && !g->bool_value)
        s.indent_style = IndentStyle::Off;
    return s;
}

namespace {

// The defaults in force while the file cannot be read. The user may have
// turned update checks off in it: nothing is asked of the update site.
Settings unusable_file_defaults() {
    Settings s;
    s.check_for_updates = false;
    return s;
}

// The program's settings while the file cannot be used are these defaults:
// once the user mends the file, a save writes only what was changed since,
// not the defaults over the user's values.
void know_unusable_file(const std::filesystem::path& path, std::string text) {
    std::lock_guard lock(g_unusable_mutex);
    g_known = KnownFile{path, unusable_file_defaults(), unusable_file_defaults(), std::move(text), true};
}

}  // namespace

namespace {

// Each top-level member's value text in the writer's layout, by key order.
std::vector<std::string_view> member_values(const std::string& written) {
    std::vector<std::string_view> out;
    if (auto obj = jsonc_top_object(written))
        for (const JsoncMember& m : obj->members)
            out.push_back(std::string_view(written).substr(m.value_begin, m.value_end - m.value_begin));
    return out;
}

// A value of the writer's layout at depth 1 moved back to column 0.
std::string unindented(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        out += value[i];
        if (value[i] == '\n' && value.substr(i + 1, 2) == "  ") i += 2;
    }
    return out;
}

// `current`, the settings file as it is now and known to read as `on_disk`,
// with the keys whose values differ between `known` and `wanted` set to
// `wanted`'s values; the rest of the text stays. Checked by reading the
// result back: the changed keys must hold the new values, every other key
// its old one.
struct EditedFile {
    std::string text;
    Settings as_read;
};

std::expected<EditedFile, std::string> edit_in_place(const std::string& current, const Settings& on_disk,
                                                     const Settings& known, const Settings& wanted) {
    const std::string known_text = known.serialize(), wanted_text = wanted.serialize();
    const std::vector<std::string_view> before = member_values(known_text), after = member_values(wanted_text);
    if (before.size() != kSettingsFields.names.size() || after.size() != before.size())
        return std::unexpected("the settings could not be laid out");
    std::string text = current;
    std::vector<bool> changed(before.size(), false);
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        changed[i] = true;
        auto edited = jsonc_set_member(text, kSettingsFields.names[i], unindented(after[i]));
        if (!edited) return std::unexpected("its object could not be found");
        text = std::move(*edited);
    }
    auto back = Settings::deserialize(strip_jsonc(text));
    if (!back) return std::unexpected("the edited text does not read back: " + back.error().to_string());
    const std::string back_text = back->serialize(), disk_text = on_disk.serialize();
    const std::vector<std::string_view> got = member_values(back_text), kept = member_values(disk_text);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string_view want = changed[i] ? after[i] : kept[i];
        if (got.size() != before.size() || kept.size() != before.size() || got[i] != want)
            return std::unexpected("the edited text reads back differently at " + std::string(kSettingsFields.names[i]));
    }
    return EditedFile{std::move(text), std::move(*back)};
}

std::string range_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// One report per value that reading put into its range: "{key} {as written}
// is outside {lo} to {hi}; {used} is used".
std::vector<std::string> clamp_reports(const Settings& read, const Settings& used, std::string_view text) {
    struct Range {
        std::string_view key;
        ValueRange range;
        std::string (*value)(const Settings&);
    };
    static const Range kRanges[] = {
        {"buffer_font_size", kBufferFontSizeLimits, [](const Settings& s) { return json::format_f32(s.buffer_font_size); }},
        {"ui_font_size", kUiFontSizeLimits, [](const Settings& s) { return json::format_f32(s.ui_font_size); }},
        {"terminal_font_size", kTerminalFontSizeLimits,
         [](const Settings& s) { return json::format_f32(s.terminal_font_size); }},
        {"line_height", kLineHeightLimits, [](const Settings& s) { return json::format_f32(s.line_height); }},
        {"cursor_width", kCursorWidthLimits, [](const Settings& s) { return json::format_f32(s.cursor_width); }},
        {"autosave_delay_ms", kAutosaveDelayLimits,
         [](const Settings& s) { return std::to_string(s.autosave_delay_ms); }},
    };
    std::optional<JsoncObject> obj;
    bool looked = false;
    std::vector<std::string> out;
    for (const Range& r : kRanges) {
        const std::string was = r.value(read), now = r.value(used);
        if (was == now) continue;
        if (!looked) obj = jsonc_top_object(text), looked = true;
        std::string written = was;
        if (obj)
            for (const JsoncMember& m : obj->members)
                if (m.key == r.key) written = std::string(text.substr(m.value_begin, m.value_end - m.value_begin));
        out.push_back(std::string(r.key) + " " + written + " is outside " + range_text(r.range.lo) + " to " +
                      range_text(r.range.hi) + "; " + now + " is used");
    }
    return out;
}

}  // namespace

Settings Settings::load() {
    set_unusable(std::nullopt);
    {
        std::lock_guard lock(g_unusable_mutex);
        g_known.reset();
        g_notices.clear();
    }
    const std::filesystem::path path = settings_path();
    auto text = read_text_file(path);
    if (text) {
        auto s = deserialize(strip_jsonc(*text));
        if (s) {
            const Settings read = *s;
            clamp_to_ranges(*s);
            std::vector<std::string> reports = clamp_reports(read, *s, *text);
            // The file is used: only the clamped values are said.
            for (const std::string& r : reports) {
                const std::string line = "vandrel: " + path.string() + ": " + r + "\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
            }
            std::lock_guard lock(g_unusable_mutex);
            g_known = KnownFile{path, *s, read, std::move(*text)};
            g_notices = std::move(reports);
            return std::move(*s);
        }
        warn_invalid(path, s.error().to_string());
        know_unusable_file(path, std::move(*text));
        return unusable_file_defaults();
    }
    // Only a file that is not there means a first start. A file that exists
    // but cannot be read is the user's and must not be replaced.
    if (text.error().error != ENOENT) {
        warn_invalid(path, text.error().message);
        know_unusable_file(path, {});
        return unusable_file_defaults();
    }
    Settings s;
    if (auto home = xdg::home_dir()) {
        if (auto zed_text = read_text_file(*home / ".config" / "zed" / "settings.json")) {
            if (auto zed = json::parse(strip_jsonc(*zed_text))) s = import_from_zed(*zed);
        }
    }
    clamp_to_ranges(s);
    (void)s.save();
    return s;
}


std::error_code Settings::save() const {
    const std::filesystem::path path = settings_path();
    bool unusable = false;
    {
        std::lock_guard lock(g_unusable_mutex);
        unusable = g_unusable && g_unusable_path == path;
    }
    // The user may have mended the file since: once it reads again, the
    // changes held meanwhile are written with this one, in place.
    // A file deleted meanwhile is mended too: the save writes a new one.
    if (unusable) {
        auto again = read_text_file(path);
        const bool gone = !again && again.error().error == ENOENT;
        if (!gone && (!again || !deserialize(strip_jsonc(*again)))) {
            std::lock_guard lock(g_unusable_mutex);
            g_held = true;
            return std::make_error_code(std::errc::operation_canceled);
        }
        set_unusable(std::nullopt);
    }
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return ec;
    }
    // Another window sharing the folder may be writing the file: its keys
    // and this save's are merged one write after the other.
    const FolderLock folder_lock(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    std::optional<KnownFile> known;
    {
        std::lock_guard lock(g_unusable_mutex);
        if (g_known && g_known->path == path) known = g_known;
    }
    // Update checks still off only as the run's caution, not by the user's hand.
    const bool caution = known && known->updates_off_for_run && check_for_updates == known->record.check_for_updates;
    auto current = read_text_file(path);
    std::string text;
    Settings as_read = *this;
    if (!current && current.error().error == ENOENT) {
        // Nothing of the user's to keep. Update checks the run turned off
        // as a caution, and the user did not change since, are no choice
        // of the user's: the new file has the default.
        if (caution) as_read.check_for_updates = Settings{}.check_for_updates;
        text = as_read.serialize();
    } else if (!current) {
        // It was read at start and no longer can be: not this program's to replace.
        return hold_changes(path, current.error().message);
    } else {
        // The file as it is now; the text last read or written is known to read.
        Settings on_disk;
        if (known && known->text == *current) {
            on_disk = known->as_read;
        } else {
            auto parsed = deserialize(strip_jsonc(*current));
            if (!parsed) {
                // Broken by hand since: kept, and the user told, as at start.
                return hold_changes(path, parsed.error().to_string());
            }
            on_disk = *parsed;
        }
        Settings base = on_disk;
        if (known) base = known->record;
        else clamp_to_ranges(base);
        if (!jsonc_top_object(*current)) {
            text = serialize();  // the array form has no members to edit
        } else if (auto edited = edit_in_place(*current, on_disk, base, *this)) {
            if (edited->text == *current) {
                // Nothing to write, but the record now agrees with the file.
                std::lock_guard lock(g_unusable_mutex);
                g_known = KnownFile{path, *this, std::move(edited->as_read), std::move(*current), caution};
                return {};
            }
            text = std::move(edited->text);
            as_read = std::move(edited->as_read);
        } else {
            const std::string line = "vandrel: settings.json left as it is: " + edited.error() + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            return std::make_error_code(std::errc::invalid_argument);
        }
    }
    if (std::error_code written = atomic_write(path, text)) return written;
    std::lock_guard lock(g_unusable_mutex);
    // The caution lasts the run: the record keeps it, so it is not a change
    // the next save writes, while the file reads as written.
    g_known = KnownFile{path, *this, std::move(as_read), std::move(text), caution};
    return {};
}

std::vector<std::string> take_settings_notices() {
    std::lock_guard lock(g_unusable_mutex);
    std::vector<std::string> out = std::move(g_notices);
    g_notices.clear();
    return out;
}

bool settings_changes_held() {
    std::lock_guard lock(g_unusable_mutex);
    return g_held && g_unusable;
}

std::optional<std::string> take_held_settings_error() {
    std::lock_guard lock(g_unusable_mutex);
    if (!g_held || g_told || !g_unusable) return std::nullopt;
    g_told = true;
    return g_unusable;
}

std::optional<std::string> take_unusable_settings_error() {
    std::lock_guard lock(g_unusable_mutex);
    if (g_told || !g_unusable) return std::nullopt;
    g_told = true;
    return g_unusable;
}

std::string settings_error_notice(const std::string& error) {
    return "settings.json has an error (" + error + "); changes are kept until Vandrel quits. Fix the file to save them.";
}

}  // namespace vandrel
