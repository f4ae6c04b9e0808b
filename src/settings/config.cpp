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

void set_unusable(std::optional<std::string> error) {
    std::lock_guard lock(g_unusable_mutex);
    g_unusable = std::move(error);
    g_held = false;
    g_told = false;
}

void warn_invalid(const std::filesystem::path& path, const std::string& error) {
    set_unusable(error);
    std::string line = "vandrel: ignoring invalid " + path.string() + ": " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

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

float clamped(float v, ValueRange r, float fallback) {
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, static_cast<float>(r.lo), static_cast<float>(r.hi));
}

}  // namespace

void clamp_to_ranges(Settings& s) {
    const Settings d;
    s.buffer_font_size = clamped(s.buffer_font_size, kBufferFontSizeLimits, d.buffer_font_size);
    s.ui_font_size = clamped(s.ui_font_size, kUiFontSizeLimits, d.ui_font_size);
    s.terminal_font_size = clamped(s.terminal_font_size, kTerminalFontSizeLimits, d.terminal_font_size);
    s.line_height = clamped(s.line_height, kLineHeightLimits, d.line_height);
    s.cursor_width = clamped(s.cursor_width, kCursorWidthLimits, d.cursor_width);
    s.autosave_delay_ms = std::clamp<std::uint64_t>(s.autosave_delay_ms, static_cast<std::uint64_t>(kAutosaveDelayLimits.lo),
                                                    static_cast<std::uint64_t>(kAutosaveDelayLimits.hi));
}

Settings Settings::load() {
    set_unusable(std::nullopt);
    const std::filesystem::path path = settings_path();
    auto text = read_text_file(path);
    if (text) {
        auto s = deserialize(strip_jsonc(*text));
        if (s) {
            clamp_to_ranges(*s);
            return std::move(*s);
        }
        warn_invalid(path, s.error().to_string());
        return unusable_file_defaults();
    }
    // Only a file that is not there means a first start. A file that exists
    // but cannot be read is the user's and must not be replaced.
    if (text.error().error != ENOENT) {
        warn_invalid(path, text.error().message);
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
    {
        std::lock_guard lock(g_unusable_mutex);
        if (g_unusable) {
            g_held = true;
            return std::make_error_code(std::errc::operation_canceled);
        }
    }
    const std::filesystem::path path = settings_path();
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return ec;
    }
    return atomic_write(path, serialize());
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
