#include "settings/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/jsonc.h"
#include "platform/xdg.h"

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

constexpr std::string_view kSettingsFields[] = {
    "theme",
    "buffer_font_size",
    "ui_font_size",
    "terminal_font_size",
    "line_height",
    "cursor_shape",
    "cursor_blink",
    "smooth_caret",
    "test_results_in_editor",
    "vim_mode",
    "relative_line_numbers",
    "cursor_width",
    "cursor_color",
    "rainbow_brackets",
    "rainbow_colors",
    "bracket_pair_highlight",
    "indent_style",
    "rainbow_indent_guides",
    "show_line_numbers",
    "highlight_active_line",
    "wrap_guide_column",
    "autosave",
    "autosave_delay_ms",
    "show_tab_bar",
    "auto_close_brackets",
    "online_check_syntax",
    "show_binding_arrows",
    "auto_complete",
    "stepper_count_finish",
    "racket_path",
    "memory_limit_mb",
    "shell",
    "restore_session",
    "check_for_updates",
    "default_language",
    "default_language_settings",
};
static_assert(std::size(kSettingsFields) == 36);

// Every field with its key, in file order; `f` is called as f(key, member).
template <class S, class F>
void each_field(S& s, F&& f) {
    f("theme", s.theme);
    f("buffer_font_size", s.buffer_font_size);
    f("ui_font_size", s.ui_font_size);
    f("terminal_font_size", s.terminal_font_size);
    f("line_height", s.line_height);
    f("cursor_shape", s.cursor_shape);
    f("cursor_blink", s.cursor_blink);
    f("smooth_caret", s.smooth_caret);
    f("test_results_in_editor", s.test_results_in_editor);
    f("vim_mode", s.vim_mode);
    f("relative_line_numbers", s.relative_line_numbers);
    f("cursor_width", s.cursor_width);
    f("cursor_color", s.cursor_color);
    f("rainbow_brackets", s.rainbow_brackets);
    f("rainbow_colors", s.rainbow_colors);
    f("bracket_pair_highlight", s.bracket_pair_highlight);
    f("indent_style", s.indent_style);
    f("rainbow_indent_guides", s.rainbow_indent_guides);
    f("show_line_numbers", s.show_line_numbers);
    f("highlight_active_line", s.highlight_active_line);
    f("wrap_guide_column", s.wrap_guide_column);
    f("autosave", s.autosave);
    f("autosave_delay_ms", s.autosave_delay_ms);
    f("show_tab_bar", s.show_tab_bar);
    f("auto_close_brackets", s.auto_close_brackets);
    f("online_check_syntax", s.online_check_syntax);
    f("show_binding_arrows", s.show_binding_arrows);
    f("auto_complete", s.auto_complete);
    f("stepper_count_finish", s.stepper_count_finish);
    f("racket_path", s.racket_path);
    f("memory_limit_mb", s.memory_limit_mb);
    f("shell", s.shell);
    f("restore_session", s.restore_session);
    f("check_for_updates", s.check_for_updates);
    f("default_language", s.default_language);
    f("default_language_settings", s.default_language_settings);
}

float to_f32(double d) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(d > kMax ? kMax : d < -kMax ? -kMax : d);
}

void warn_invalid(const std::filesystem::path& path, const std::string& error) {
    std::string line = "vandrel: ignoring invalid " + path.string() + ": " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

json::Result<Settings> Settings::from_value(const json::Value& v) {
    json::RecordReader r(v, "struct Settings", kSettingsFields);
    Settings s;
    each_field(s, [&](std::string_view key, auto& member) { r.field(key, member); });
    return r.finish(std::move(s));
}

json::Result<Settings> Settings::deserialize(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected(std::move(v.error()));
    return from_value(*v);
}

void Settings::write_json(json::Writer& w) const {
    w.begin_object();
    each_field(*this, [&](std::string_view key, const auto& member) { w.field(key, member); });
    w.end_object();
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

Settings Settings::load() {
    const std::filesystem::path path = settings_path();
    auto text = read_text_file(path);
    if (text) {
        auto s = deserialize(strip_jsonc(*text));
        if (s) return std::move(*s);
        warn_invalid(path, s.error().to_string());
        return Settings{};
    }
    // Only a file that is not there means a first start. A file that exists
    // but cannot be read is the user's and must not be replaced.
    if (text.error().error != ENOENT) {
        warn_invalid(path, text.error().message);
        return Settings{};
    }
    Settings s;
    if (auto home = xdg::home_dir()) {
        if (auto zed_text = read_text_file(*home / ".config" / "zed" / "settings.json")) {
            if (auto zed = json::parse(strip_jsonc(*zed_text))) s = import_from_zed(*zed);
        }
    }
    (void)s.save();
    return s;
}

std::error_code Settings::save() const {
    const std::filesystem::path path = settings_path();
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return ec;
    }
    return atomic_write(path, serialize());
}

}  // namespace vandrel
