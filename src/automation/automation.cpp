#include "automation/automation.h"

#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>

#include "gui/fonts.h"
#include "gui/interact.h"
#include "gui/places.h"
#include "gui/repaint.h"
#include "gui/textures.h"
#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "platform/png.h"
#include "platform/subprocess.h"
#include "platform/utf8_text.h"
#include "racket_ui/commands.h"
#include "racket_ui/interactions.h"
#include "racket_ui/language.h"
#include "racket_ui/panels/macros.h"
#include "racket_ui/panels/stepper.h"
#include "racket_ui/state.h"
#include "racket_ui/status.h"
#include "racket_ui/wait_words.h"
#include "startup/renderer.h"
#include "terminal/session.h"
#include "ui/docks.h"
#include "ui/palette_sources.h"
#include "ui/project_search.h"
#include "visualizer/player.h"
#include "visualizer/state.h"
#include "workbench/commands.h"
#include "workbench/confirmations.h"
#include "workbench/shell.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

namespace fs = std::filesystem;
using gui::Event;

// The visualizer's states, which the Racket tools hold a pointer to.
VisualizerStates& visualizers_of(Shell& shell) { return *shell.racket_tools().visualizers; }

// The active document's visualizer state; none without one.
VisualizerState* active_viz(Shell& shell) {
    Workbench& wb = shell.state();
    const Document* doc = wb.active_document();
    return doc ? visualizers_of(shell).find(doc->doc_id) : nullptr;
}
using gui::EventKind;
using gui::PointerButton;

std::function<void(int)>& exit_override() {
    static std::function<void(int)> fn;
    return fn;
}

using automation::say;

// Every exit the driver takes is an orderly one, also before the third
// frame, so the starting marker must not survive it.
void end_process(int status) {
    remove_starting_marker();
    std::fflush(stdout);
    std::fflush(stderr);
    if (exit_override()) {
        exit_override()(status);
        return;
    }
    end_captured_children();
    // The atlas the start built is on its way to the cache file: the next
    // start loads it instead of rasterising the fonts again.
    gui::uninstall_fonts();
    _exit(status);
}

void request_now(Automation& a, gui::Context& ctx) {
    ctx.request_repaint();
    a.frame_request = 0.0;
}

void request_after(Automation& a, gui::Context& ctx, double seconds) {
    seconds = std::max(seconds, 0.0);
    ctx.request_repaint_after(seconds);
    if (!a.frame_request || seconds < *a.frame_request) a.frame_request = seconds;
}

// A window that lost the focus must not stop the script: ImGui would drop
// its held keys and buttons.
void mark_focused(gui::Input& raw) {
    for (Event& e : raw.events)
        if (e.kind == EventKind::Focus) e.focused = true;
}

Event modifiers_changed(gui::Modifiers mods) {
    Event e = gui::make_event(EventKind::ModifiersChanged);
    e.mods = mods;
    return e;
}

void push_click(std::vector<Event>& out, PointerButton button, automation::Point p, int presses) {
    out.push_back(gui::pointer_moved(p.first, p.second));
    for (int i = 0; i < presses; ++i) {
        out.push_back(gui::pointer_button(button, true, p.first, p.second));
        out.push_back(gui::pointer_button(button, false, p.first, p.second));
    }
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Names our key lookup knows besides the exact key names: any key name in
// any case ("pageup"), the characters of the digit and punctuation keys.
gui::Key extra_key_name(std::string_view part) {
    for (std::size_t i = 1; i < static_cast<std::size_t>(gui::Key::Count); ++i) {
        const auto key = static_cast<gui::Key>(i);
        if (lower_ascii(gui::key_name(key)) == part) return key;
    }
    if (part.size() == 1 && part[0] >= '0' && part[0] <= '9')
        return static_cast<gui::Key>(static_cast<int>(gui::Key::Num0) + (part[0] - '0'));
    static const std::map<std::string_view, gui::Key> chars = {
        {"-", gui::Key::Minus},       {"=", gui::Key::Equals},        {",", gui::Key::Comma},
        {";", gui::Key::Semicolon},   {"'", gui::Key::Quote},         {"[", gui::Key::OpenBracket},
        {"]", gui::Key::CloseBracket}, {"space", gui::Key::Space},
    };
    if (auto it = chars.find(part); it != chars.end()) return it->second;
    return gui::Key::None;
}

gui::Key key_of_part(const std::string& part) {
    if (part.empty()) return gui::Key::None;
    if (gui::Key k = gui::key_from_name(part); k != gui::Key::None) return k;
    std::string capital = part;
    if (capital[0] >= 'a' && capital[0] <= 'z') capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    if (gui::Key k = gui::key_from_name(capital); k != gui::Key::None) return k;
    static const std::map<std::string_view, gui::Key> aliases = {
        {".", gui::Key::Period},     {"/", gui::Key::Slash},        {"\\", gui::Key::Backslash},
        {"`", gui::Key::Backtick},   {"up", gui::Key::ArrowUp},     {"down", gui::Key::ArrowDown},
        {"left", gui::Key::ArrowLeft}, {"right", gui::Key::ArrowRight}, {"esc", gui::Key::Escape},
        {"enter", gui::Key::Enter},  {"return", gui::Key::Enter},
    };
    if (auto it = aliases.find(part); it != aliases.end()) return it->second;
    return extra_key_name(part);
}

void push_typed_text(std::vector<Event>& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8::sequence_at(text, i).length;
        if (text[i] == '\n') out.push_back(gui::key_event(gui::Key::Enter, true));
        else out.push_back(gui::text_event(std::string(text.substr(i, n))));
        i += n;
    }
}

// "toast-has:X" (or "!toast-has:X") against the toasts logged since the
// last step that acts as well as those on show: a toast that came and went
// between two frames of a busy machine still counts. None for other words.
std::optional<bool> toast_logged(const Automation& a, std::string_view word) {
    const bool negated = word.starts_with('!');
    constexpr std::string_view has = "toast-has:";
    if (!word.substr(negated ? 1 : 0).starts_with(has)) return std::nullopt;
    const std::string_view needle = word.substr((negated ? 1 : 0) + has.size());
    const bool logged = std::ranges::any_of(
        *a.toasts_logged, [&](const std::string& text) { return text.find(needle) != std::string::npos; });
    if (logged) return !negated;
    return std::nullopt;
}

// Whether a step does something to the program (the toasts it raises are
// new), as against waiting, a screenshot or a log line.
bool step_acts(const automation::Step& step) {
    return !std::holds_alternative<automation::WaitUntil>(step) && !std::holds_alternative<automation::WaitMs>(step) &&
           !std::holds_alternative<automation::WaitFrames>(step) &&
           !std::holds_alternative<automation::Screenshot>(step) &&
           !std::holds_alternative<automation::ScreenshotWhen>(step) && !std::holds_alternative<automation::Log>(step) &&
           !std::holds_alternative<automation::LogDiagnostics>(step) &&
           !std::holds_alternative<automation::LogPlaces>(step);
}

// Whether a scroll area named `name` (a child area, as ImGui names it inside
// its parent: "PARENT/NAME_ID") was drawn in the last frame scrolled down
// from its top.
bool area_scrolled(std::string_view name) {
    if (!GImGui) return false;
    const std::string part = "/" + std::string(name) + "_";
    return std::ranges::any_of(GImGui->Windows, [&](const ImGuiWindow* w) {
        return w->WasActive && !w->Hidden && std::string_view(w->Name).find(part) != std::string_view::npos &&
               w->Scroll.y > 0;
    });
}

// Runs one step; false while a "wait_until" condition does not hold yet.
struct StepRunner {
    Automation& a;
    Shell& shell;
    gui::Context& ctx;
    gui::Input& raw;
    double now;

    bool operator()(const automation::Open& s) {
        open_file(shell.state(), s.path);
        return true;
    }
    bool operator()(const automation::OpenFolder& s) {
        shell.open_folder(s.path);
        return true;
    }
    bool operator()(const automation::NewFile& s) {
        if (s.enabled) new_untitled_document(shell.state());
        return true;
    }
    bool operator()(const automation::TypeText& s) {
        push_typed_text(raw.events, s.text);
        return true;
    }
    bool operator()(const automation::PressKey& s) {
        auto chord = parse_key_chord(s.chord);
        if (!chord) {
            say("automation: unknown key " + s.chord);
            return true;
        }
        // Held modifiers stay down under the chord's own.
        const gui::Modifiers& held = a.held_modifiers;
        chord->mods.alt |= held.alt;
        chord->mods.ctrl |= held.ctrl;
        chord->mods.shift |= held.shift;
        chord->mods.mac_cmd |= held.mac_cmd;
        chord->mods.command |= held.command;
        raw.events.push_back(modifiers_changed(chord->mods));
        raw.events.push_back(gui::key_event(chord->key, true, chord->mods));
        ctx.push_key_requests(chord->key, chord->mods, raw.events);
        raw.events.push_back(gui::key_event(chord->key, false, chord->mods));
        raw.modifiers = chord->mods;
        a.release_modifiers = true;
        return true;
    }
    bool operator()(const automation::KeyHeld& s) {
        auto chord = parse_key_chord(s.chord);
        if (!chord) {
            say("automation: unknown key " + s.chord);
            return true;
        }
        const bool types_space = chord->key == gui::Key::Space && !chord->mods.ctrl && !chord->mods.alt;
        raw.events.push_back(modifiers_changed(chord->mods));
        for (std::uint64_t i = 0; i <= s.repeats; ++i) {
            raw.events.push_back(gui::key_event(chord->key, true, chord->mods, i > 0));
            if (types_space) raw.events.push_back(gui::text_event(" "));
        }
        raw.events.push_back(gui::key_event(chord->key, false, chord->mods));
        raw.modifiers = chord->mods;
        a.release_modifiers = true;
        return true;
    }
    bool operator()(const automation::RunCommand& s) {
        if (const CommandSpec* row = find_command_by_name(s.name)) shell.run_command(row->command());
        else say("automation: unknown command " + s.name);
        return true;
    }
    bool operator()(const automation::Menu& s) {
        say("automation: no menu item " + s.menu + " / " + s.item);
        return true;
    }
    bool operator()(const automation::Click& s) {
        push_click(raw.events, PointerButton::Primary, s.at, 1);
        return true;
    }
    bool operator()(const automation::DoubleClick& s) {
        push_click(raw.events, PointerButton::Primary, s.at, 2);
        return true;
    }
    bool operator()(const automation::RightClick& s) {
        push_click(raw.events, PointerButton::Secondary, s.at, 1);
        return true;
    }
    bool operator()(const automation::Hover& s) {
        raw.events.push_back(gui::pointer_moved(s.at.first, s.at.second));
        return true;
    }
    bool operator()(const automation::ShowVizStep& s) {
        if (VisualizerState* viz = active_viz(shell)) show_viz_step(*viz, s.step);
        return true;
    }
    bool operator()(const automation::VizPlay& s) {
        if (VisualizerState* viz = active_viz(shell)) viz->playing = s.playing;
        return true;
    }
    bool operator()(const automation::RightPanelWidth& s) {
        // The next frame's clamp keeps it within the dock's bounds.
        shell.state().layout.right.size = s.width;
        return true;
    }
    bool operator()(const automation::MouseDown& s) {
        raw.events.push_back(gui::pointer_moved(s.at.first, s.at.second));
        raw.events.push_back(gui::pointer_button(PointerButton::Primary, true, s.at.first, s.at.second));
        return true;
    }
    bool operator()(const automation::MouseUp& s) {
        raw.events.push_back(gui::pointer_moved(s.at.first, s.at.second));
        raw.events.push_back(gui::pointer_button(PointerButton::Primary, false, s.at.first, s.at.second));
        return true;
    }
    bool operator()(const automation::Drag& s) {
        raw.events.push_back(gui::pointer_moved(s.from.first, s.from.second));
        raw.events.push_back(gui::pointer_button(PointerButton::Primary, true, s.from.first, s.from.second));
        a.drag = DragInProgress{s.from, s.to, 0};
        return true;
    }
    bool operator()(const automation::Scroll& s) {
        raw.events.push_back(gui::wheel_event(s.delta.first, s.delta.second));
        return true;
    }
    bool operator()(const automation::WaitMs& s) {
        a.deadline = now + static_cast<double>(s.ms) / 1000.0;
        return true;
    }
    bool operator()(const automation::WaitFrames&) { return true; }  // the count is set by the caller
    bool operator()(const automation::WaitUntil& s) {
        if (auto met = toast_logged(a, s.condition)) return *met;
        return holds_now(s.condition);
    }
    // Whether a wait word holds for what this frame draws: a toast counts
    // only while it is on show.
    bool holds_now(const std::string& word) {
        const automation::WaitUntil s{word};
        // "animations-still": every animated dock or switch has reached its target.
        if (s.condition == "animations-still") return ctx.animations_still();
        // "at-rest": since the driver's last look nothing else asked for a
        // frame (the window, its animations and threads): the last frame drawn
        // asked for no other, and the loop would sleep but for the driver.
        if (s.condition == "at-rest") return ctx.repaint_asks() + gui::repaint_asks() == a.repaint_asks_seen;
        // "transcript-still": the Interactions transcript drawn last laid out
        // no value or output text anew.
        if (s.condition == "transcript-still") return transcript_texts_laid_out() == 0;
        // "window-maximized": the window layer reports the window maximised ("!" for restored).
        if (s.condition == "window-maximized") return ctx.window_maximized();
        if (s.condition == "!window-maximized") return !ctx.window_maximized();
        // "decoding-frames:N": N frames were drawn while a picture was being decoded.
        if (constexpr std::string_view frames = "decoding-frames:"; s.condition.starts_with(frames)) {
            const std::string_view n = std::string_view(s.condition).substr(frames.size());
            std::uint64_t want = 0;
            const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), want);
            return ec == std::errc() && end == n.data() + n.size() && ctx.has_textures() &&
                   ctx.textures().frames_while_decoding() >= want;
        }
        // "area-scrolled:NAME": the scroll area NAME is scrolled down ("!" for at its top or not drawn).
        if (constexpr std::string_view scrolled = "area-scrolled:"; s.condition.starts_with(scrolled))
            return area_scrolled(std::string_view(s.condition).substr(scrolled.size()));
        if (constexpr std::string_view scrolled = "!area-scrolled:"; s.condition.starts_with(scrolled))
            return !area_scrolled(std::string_view(s.condition).substr(scrolled.size()));
        // "paste-frames:N": N frames were drawn while a paste waited for the clipboard.
        if (constexpr std::string_view frames = "paste-frames:"; s.condition.starts_with(frames)) {
            const std::string_view n = std::string_view(s.condition).substr(frames.size());
            std::uint64_t want = 0;
            const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), want);
            return ec == std::errc() && end == n.data() + n.size() && ctx.frames_while_pasting() >= want;
        }
        // "pastes-landed": every paste asked for has landed or been told failed.
        if (s.condition == "pastes-landed") return ctx.pastes_under_way() == 0;
        // "pictures-decoded": no picture is being decoded.
        if (s.condition == "pictures-decoded") return !ctx.has_textures() || !ctx.textures().decoding();
        return wait_condition_met(shell, s.condition);
    }
    bool operator()(const automation::Screenshot& s) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        ctx.request_screenshot(SaveScreenshot{s.path, flag, &ctx});
        a.pending_screenshot = std::move(flag);
        return true;
    }
    // The picture is of the frame drawn right after this look, from the
    // state the look saw.
    bool operator()(const automation::ScreenshotWhen& s) {
        if (!holds_now(s.when)) return false;
        return (*this)(automation::Screenshot{s.path});
    }
    bool operator()(const automation::Record& s) {
        a.recorder.reset();
        a.recorder = start_video_recording(s.path, s.seconds, now, a.recorder_options);
        return true;
    }
    bool operator()(const automation::SwitchTheme& s) {
        set_theme(shell.state().themes, shell.state().settings, s.name, false);
        return true;
    }
    bool operator()(const automation::SetLanguage& s) {
        if (std::optional<LanguageLevel> level = LanguageLevel::from_id(s.id))
            apply_language_choice(shell.state(), shell.racket_tools(), *level, teaching_settings_for_level(*level));
        else say("automation: unknown language " + s.id);
        return true;
    }
    bool operator()(const automation::LogDiagnostics& s) {
        if (s.enabled) say("automation: diagnostics " + quoted_list(diagnostic_lines(shell.state().active_document())));
        return true;
    }
    bool operator()(const automation::Log& s) {
        say("automation: " + s.text);
        return true;
    }
    bool operator()(const automation::LogPlaces& s) {
        const ImVec2 origin = ImGui::GetCurrentContext() ? ImGui::GetMainViewport()->Pos : ImVec2(0, 0);
        for (const gui::Place& p : gui::last_frame_places(s.prefix)) {
            char line[160];
            std::snprintf(line, sizeof line, " %.1f %.1f %.1f %.1f", p.min.x - origin.x, p.min.y - origin.y,
                          p.max.x - origin.x, p.max.y - origin.y);
            say("automation: place " + p.name + line);
        }
        return true;
    }
    bool operator()(const automation::ClickPlace& s) {
        const ImVec2 origin = ImGui::GetCurrentContext() ? ImGui::GetMainViewport()->Pos : ImVec2(0, 0);
        for (const gui::Place& p : gui::last_frame_places(s.name)) {
            if (p.name != s.name) continue;
            push_click(raw.events, PointerButton::Primary,
                       automation::Point{(p.min.x + p.max.x) / 2 - origin.x, (p.min.y + p.max.y) / 2 - origin.y}, 1);
            return true;
        }
        say("automation: no place " + s.name);
        return true;
    }
    bool operator()(const automation::Quit& s) {
        if (s.enabled) end_process(0);
        return true;
    }
    bool operator()(const automation::Hold& s) {
        auto mods = parse_modifiers(s.modifiers);
        if (!mods) {
            say("automation: unknown modifiers " + s.modifiers);
            return true;
        }
        a.held_modifiers = *mods;
        raw.events.push_back(modifiers_changed(*mods));
        raw.modifiers = *mods;
        return true;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Start and per-frame tick
// ---------------------------------------------------------------------------

void set_automation_exit_for_tests(std::function<void(int)> exit_fn) { exit_override() = std::move(exit_fn); }

std::unique_ptr<Automation> automation_from_env() {
    const char* var = std::getenv("VANDREL_AUTOMATION");
    if (!var || !json::is_valid_utf8(var)) return nullptr;
    const auto text = read_whole_file(fs::path(var));
    if (!text) return nullptr;
    auto script = parse_script(*text);
    if (!script) {
        say("automation script error: " + script.error());
        end_process(2);
        return nullptr;
    }
    auto automation = std::make_unique<Automation>(std::move(*script));
    // Only a script that asks for the window's places has them noted.
    gui::note_places(std::ranges::any_of(automation->script.steps, [](const automation::Step& step) {
        return std::holds_alternative<automation::LogPlaces>(step) || std::holds_alternative<automation::ClickPlace>(step);
    }));
    // Test hook: a shorter time-out (seconds) so the time-out path can be run.
    if (const char* t = std::getenv("VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS")) {
        char* end = nullptr;
        const double seconds = std::strtod(t, &end);
        if (end != t && std::isfinite(seconds) && seconds >= 0) automation->timeout = seconds;
    }
    return automation;
}

void automation_tick(Automation& a, Shell& shell, gui::Context& ctx, gui::Input& raw) {
    a.frame_request.reset();

    // The window counts as focused; the clock; the time-out comes first so
    // that no wait (a screenshot never delivered, a huge wait_ms) outlives it.
    mark_focused(raw);
    // Held modifiers stay down in every frame until a "hold" lets them go.
    if (a.held_modifiers.any()) raw.modifiers = a.held_modifiers;
    const double now = raw.time;
    if (!a.started_at) a.started_at = now;
    if (now - *a.started_at > a.timeout) {
        say("automation: timeout");
        end_process(2);
        return;
    }
    const double timeout_at = *a.started_at + a.timeout;

    // A drag takes whole frames: eight moves, then the release.
    if (a.drag) {
        if (a.drag->moves < 8) {
            const std::uint32_t n = a.drag->moves + 1;
            const float f = static_cast<float>(n) / 8.0f;
            const auto [fx, fy] = a.drag->from;
            const auto [tx, ty] = a.drag->to;
            raw.events.push_back(gui::pointer_moved(fx + (tx - fx) * f, fy + (ty - fy) * f));
            a.drag->moves = n;
        } else {
            raw.events.push_back(gui::pointer_button(PointerButton::Primary, false, a.drag->to.first,
                                                     a.drag->to.second));
            a.drag.reset();
            a.frames_to_wait = 2;
        }
        // Appended events alone wake nothing: ask for the next frame.
        request_now(a, ctx);
        return;
    }

    // The chord of the last frame is let go, back to the held modifiers.
    if (a.release_modifiers) {
        raw.events.push_back(modifiers_changed(a.held_modifiers));
        raw.modifiers = a.held_modifiers;
        a.release_modifiers = false;
    }

    // A recording takes whole frames until its thread has ended.
    if (a.recorder) {
        if (video_recorder_frame(*a.recorder, ctx, raw) == RecorderStep::Busy) {
            a.frame_request = 0.0;
            return;
        }
        a.recorder.reset();
    }

    // Frames to let pass.
    if (a.frames_to_wait > 0) {
        --a.frames_to_wait;
        request_now(a, ctx);
        return;
    }

    // A running "wait_ms".
    if (a.deadline) {
        if (*a.deadline > now) {
            request_after(a, ctx, std::min(*a.deadline, timeout_at) - now);
            return;
        }
        a.deadline.reset();
    }

    // After the last step only the time-out needs a frame, and it gets one
    // even while nothing else draws.
    const std::size_t count = a.script.steps.size();
    if (a.next_step >= count) request_after(a, ctx, timeout_at - now);

    // The last screenshot must be on disk before anything goes on.
    if (a.pending_screenshot) {
        if (!a.pending_screenshot->load(std::memory_order_acquire)) {
            request_after(a, ctx, timeout_at - now);  // an image that never comes ends at the time-out
            return;
        }
        a.pending_screenshot.reset();
    }

    // The next step.
    if (a.next_step >= count) return;
    const automation::Step& step = a.script.steps[a.next_step];
    const std::size_t before = raw.events.size();
    if (step_acts(step)) a.toasts_logged->clear();
    StepRunner runner{a, shell, ctx, raw, now};
    if (!std::visit(runner, step)) {
        // What a condition waits for wakes the window itself (a backend's
        // message, a file event, a timer); a look now and then is the
        // fallback, and the time-out comes whatever happens.
        request_after(a, ctx, std::min(kWaitUntilPoll, timeout_at - now));
        return;
    }
    request_now(a, ctx);  // the frames after the step
    a.next_step += 1;
    if (const auto* w = std::get_if<automation::WaitFrames>(&step)) {
        a.frames_to_wait = w->frames;
    } else {
        // Two quiet frames once the GUI layer has handed on all we appended.
        const std::span<const Event> appended(raw.events.data() + before, raw.events.size() - before);
        a.frames_to_wait = 2 + frames_to_deliver(appended);
    }
}

std::function<void(const Toast&)> automation_toast_observer(const Automation& automation) {
    return [logged = automation.toasts_logged](const Toast& t) {
        std::fprintf(stderr, "automation: toast %s\n", t.text.c_str());
        logged->push_back(t.text);
    };
}

void run_automation_hook(std::unique_ptr<Automation>& held, Shell& shell, gui::Context& ctx, gui::Input& raw) {
    if (!held) return;
    std::unique_ptr<Automation> automation = std::move(held);
    automation_tick(*automation, shell, ctx, raw);
    automation->repaint_asks_seen = ctx.repaint_asks() + gui::repaint_asks();
    if (!held) held = std::move(automation);
}

// ---------------------------------------------------------------------------
// Pieces of the steps
// ---------------------------------------------------------------------------

namespace {

// Sets the modifier `part` names (lower case); false when it names none.
bool add_modifier(std::string_view part, gui::Modifiers& mods) {
    if (part == "ctrl" || part == "control") {
        mods.ctrl = true;
        mods.command = true;  // a real Ctrl key on Linux sets both
    } else if (part == "shift") {
        mods.shift = true;
    } else if (part == "alt" || part == "opt" || part == "option") {
        mods.alt = true;
    } else if (part == "cmd" || part == "command") {
        mods.command = true;
    } else {
        return false;
    }
    return true;
}

// The "+"-separated parts of `text`, lower-cased.
std::vector<std::string> chord_parts(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        parts.push_back(lower_ascii(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return parts;
}

}  // namespace

std::optional<KeyChord> parse_key_chord(std::string_view text) {
    KeyChord chord;
    for (const std::string& part : chord_parts(text))
        if (!add_modifier(part, chord.mods)) chord.key = key_of_part(part);  // the last key part wins, a bad one included
    if (chord.key == gui::Key::None) return std::nullopt;
    return chord;
}

std::optional<gui::Modifiers> parse_modifiers(std::string_view text) {
    gui::Modifiers mods;
    if (text.empty()) return mods;
    for (const std::string& part : chord_parts(text))
        if (!add_modifier(part, mods)) return std::nullopt;
    return mods;
}

bool wait_condition_met(Shell& shell, std::string_view word) {
    Workbench& wb = shell.state();
    // "!WORD": WORD does not hold (an unknown WORD always holds, so never).
    if (word.starts_with('!')) return !wait_condition_met(shell, word.substr(1));
    if (word == "racket-ready") {
        const auto& scripts = wb.racket.scripts;
        return scripts && scripts->build_state().kind != BuildState::Kind::Running &&
               wb.racket.language_server.has_value();
    }
    // "text-has:X": the active document's text holds X (a reload from disk, say).
    if (constexpr std::string_view has = "text-has:"; word.starts_with(has)) {
        const Document* doc = wb.active_document();
        return doc && doc->definitions.buffer.text().find(word.substr(has.size())) != std::string::npos;
    }
    // "text-is:X": the active document's text is X, the whole of it.
    if (constexpr std::string_view is = "text-is:"; word.starts_with(is)) {
        const Document* doc = wb.active_document();
        return doc && doc->definitions.buffer.text() == word.substr(is.size());
    }
    // "text-bytes:N": the active document's text is N bytes long (UTF-8).
    if (constexpr std::string_view bytes = "text-bytes:"; word.starts_with(bytes)) {
        const std::string_view n = word.substr(bytes.size());
        std::uint64_t want = 0;
        const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), want);
        const Document* doc = wb.active_document();
        return ec == std::errc() && end == n.data() + n.size() && doc && doc->definitions.buffer.text().size() == want;
    }
    // "find-query:X", "find-replacement:X": the active document's find bar
    // (open or closed) holds X in its Find or Replace field.
    if (constexpr std::string_view query = "find-query:"; word.starts_with(query)) {
        const Document* doc = wb.active_document();
        return doc && doc->definitions.find.query == word.substr(query.size());
    }
    if (constexpr std::string_view repl = "find-replacement:"; word.starts_with(repl)) {
        const Document* doc = wb.active_document();
        return doc && doc->definitions.find.replacement == word.substr(repl.size());
    }
    // "search-query:X": the Search panel's query is X.
    if (constexpr std::string_view query = "search-query:"; word.starts_with(query))
        return shell.project_search().query == word.substr(query.size());
    // "search-hits:N": the Search panel holds N hits.
    if (constexpr std::string_view hits = "search-hits:"; word.starts_with(hits))
        return std::to_string(shell.project_search().hits.size()) == word.substr(hits.size());
    // "search-hit:LINE:X": the Search panel has a hit on line LINE (from 1) holding X.
    if (constexpr std::string_view hit = "search-hit:"; word.starts_with(hit)) {
        const std::string_view rest = word.substr(hit.size());
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return false;
        return std::ranges::any_of(shell.project_search().hits, [&](const SearchHit& h) {
            return std::to_string(h.line + 1) == rest.substr(0, colon) &&
                   h.text.find(rest.substr(colon + 1)) != std::string::npos;
        });
    }
    // "docs-query-has:X": the Docs panel's query holds X.
    if (constexpr std::string_view has = "docs-query-has:"; word.starts_with(has))
        return shell.racket_tools().docs_panel.query.find(word.substr(has.size())) != std::string::npos;
    // "input-has:X": the active document's Interactions input holds X.
    if (constexpr std::string_view has = "input-has:"; word.starts_with(has)) {
        const Document* doc = wb.active_document();
        return doc && doc->interactions_input.buffer.text().find(word.substr(has.size())) != std::string::npos;
    }
    // "terminal-has:X": a line on some terminal's screen holds X.
    if (constexpr std::string_view has = "terminal-has:"; word.starts_with(has)) {
        const std::string_view needle = word.substr(has.size());
        for (const terminal::TerminalTab& t : shell.terminal_tabs()) {
            if (!t.session) continue;
            std::lock_guard lock(t.session->term->lock());
            // The history too: a small panel may have scrolled the line off its screen.
            const auto history = static_cast<std::int32_t>(
                std::min<std::size_t>(t.session->term->history_size(), std::numeric_limits<std::int32_t>::max()));
            for (std::int32_t l = -history; l < t.session->term->screen_lines(); ++l)
                if (t.session->term->line_text(l).find(needle) != std::string::npos) return true;
        }
        return false;
    }
    // "toast-has:X": a toast on show holds X (one past its time goes in
    // the coming frame).
    if (constexpr std::string_view has = "toast-has:"; word.starts_with(has))
        return std::ranges::any_of(wb.toasts.toasts, [&](const Toast& t) {
            return (!wb.ctx || t.expires > wb.ctx->time()) && t.text.find(word.substr(has.size())) != std::string::npos;
        });
    // "dialog-has:X": the confirmation on show has a title or line holding X.
    if (constexpr std::string_view has = "dialog-has:"; word.starts_with(has)) {
        const std::optional<ConfirmationTexts> texts = confirmation_texts(wb, wb.modal.value);
        if (!texts) return false;
        const std::string_view needle = word.substr(has.size());
        return texts->title.find(needle) != std::string::npos ||
               std::ranges::any_of(texts->lines, [&](const std::string& l) { return l.find(needle) != std::string::npos; });
    }
    // "prompt-has:X": the text prompt on show has a title, field or
    // reason of a refusal holding X.
    if (constexpr std::string_view has = "prompt-has:"; word.starts_with(has)) {
        const auto* prompt = std::get_if<TextPrompt>(&wb.modal.value);
        const std::string_view needle = word.substr(has.size());
        return prompt && (prompt->title.find(needle) != std::string::npos || prompt->text.find(needle) != std::string::npos ||
                          prompt->refusal.find(needle) != std::string::npos);
    }
    // "palette-has:PATH": the palette lists the file PATH, relative to the open folder.
    if (constexpr std::string_view has = "palette-has:"; word.starts_with(has)) {
        auto* state = std::get_if<PaletteState>(&wb.modal.value);
        if (!state || !wb.workspace) return false;
        const std::vector<PaletteItem> items = palette_results_for(wb, *state, parse_palette_query(*state));
        return std::ranges::any_of(items, [&](const PaletteItem& item) {
            const auto* f = std::get_if<PaletteItem::File>(&item.value);
            return f && path_text(f->path.lexically_relative(wb.workspace->root)) == word.substr(has.size());
        });
    }
    // The Visualizer panel says it is recording (its program runs, no step yet).
    if (word == "viz-recording") return visualizers_of(shell).panel_showed_recording;
    // Every file asked of the language server (WXME) is open, saved or failed.
    if (word == "files-settled") return wb.docs.wxme_pending.empty();
    // "disk-changed": another program changed the active document's file since it was read or written.
    if (word == "disk-changed") {
        const Document* doc = wb.docs.active();
        return doc && changed_by_another_program(*doc);
    }
    // "doc-modified": the active document has unsaved changes (its tab says so).
    if (word == "doc-modified") {
        const Document* doc = wb.docs.active();
        return doc && doc->modified();
    }
    // "overwrite-asked": the question whether to write over such a change is open.
    if (word == "overwrite-asked") return wb.modal.is<OverwriteModal>();
    // "replace-asked": a command asks before writing over an existing file.
    if (word == "replace-asked") return wb.modal.is<ReplaceFileModal>();
    // "file-exists:PATH": a program the script started (in a terminal, say) has made PATH.
    if (constexpr std::string_view has = "file-exists:"; word.starts_with(has)) {
        std::error_code ec;
        return fs::exists(fs::path(std::string(word.substr(has.size()))), ec);
    }
    // "tooltip-held": the last frame hid a tooltip until the pointer rests;
    // "tooltip-shown": it drew one.
    if (word == "tooltip-held") return wb.tooltip_rest.held;
    if (word == "tooltip-shown") return wb.tooltip_drawn;
    // "tabs:N": the current project shows N document tabs.
    if (constexpr std::string_view tabs = "tabs:"; word.starts_with(tabs))
        return std::to_string(wb.docs.documents.size()) == word.substr(tabs.size());
    // "terminals:N": N terminals are open.
    if (constexpr std::string_view terminals = "terminals:"; word.starts_with(terminals))
        return std::to_string(shell.terminal_tabs().size()) == word.substr(terminals.size());
    // "breadcrumb:X": the status bar's breadcrumb for the active document
    // reads X, its parts joined by " › ".
    if (constexpr std::string_view crumb = "breadcrumb:"; word.starts_with(crumb)) {
        const Document* doc = wb.active_document();
        if (!doc || !doc->file_path || wb.current_project >= wb.projects.size()) return false;
        std::vector<std::string> parts = wb.projects[wb.current_project].breadcrumb_folders(*doc->file_path);
        parts.push_back(doc->display_name());
        return utf8::join(parts, " › ") == word.substr(crumb.size());
    }
    // "project-tab:NAME": a project tab is titled NAME.
    if (constexpr std::string_view tab = "project-tab:"; word.starts_with(tab))
        return std::ranges::any_of(project_tab_infos(wb),
                                   [&](const ProjectTabInfo& t) { return t.title == word.substr(tab.size()); });
    // "files-row:NAME": the Files panel lists an entry named NAME.
    if (constexpr std::string_view row = "files-row:"; word.starts_with(row))
        return wb.workspace && std::ranges::any_of(wb.workspace->visible_rows(), [&](const TreeRow& r) {
                   return r.entry.path.filename().native() == word.substr(row.size());
               });
    // "hover-has:X": the definitions editor's hover popup lists a text, or a
    // documentation line, holding X.
    if (constexpr std::string_view has = "hover-has:"; word.starts_with(has)) {
        const Document* doc = wb.active_document();
        if (!doc || !doc->definitions.hover_box) return false;
        const auto holds = [&](const std::string& text) { return text.find(word.substr(has.size())) != std::string::npos; };
        if (std::ranges::any_of(doc->definitions.hover_popup, [&](const editor::HoverText& t) { return holds(t.text); }))
            return true;
        // The documentation shows for the symbol hovered last.
        const editor_view::Editor& ed = doc->definitions;
        return ed.hover_info && ed.hover_requested && ed.hover_info->range.start == CharPos{*ed.hover_requested} &&
               std::ranges::any_of(ed.hover_info->lines, holds);
    }
    // "completion-open": the definitions editor shows its completion popup.
    if (word == "completion-open") {
        const Document* doc = wb.active_document();
        return doc && doc->definitions.completion.has_value();
    }
    // "completion-names-ready": the active document has its language's names
    // to complete from (the language server's answer is in).
    if (word == "completion-names-ready") {
        const Document* doc = wb.active_document();
        return doc && doc->definitions.completion_words && !doc->definitions.completion_words->empty();
    }
    // "completion-has:NAME" and "input-completion-has:NAME": the completion
    // popup of the definitions editor, or of the Interactions input, offers NAME.
    for (const bool input : {false, true}) {
        const std::string_view has = input ? "input-completion-has:" : "completion-has:";
        if (!word.starts_with(has)) continue;
        const Document* doc = wb.active_document();
        const editor_view::Editor* ed = doc ? (input ? &doc->interactions_input : &doc->definitions) : nullptr;
        return ed && ed->completion && std::ranges::any_of(ed->completion->items, [&](const editor::CompletionItem& item) {
                   return item.name == word.substr(has.size());
               });
    }
    // "caret-in-view": the definitions editor's last frame showed its caret,
    // its line and its column.
    if (word == "caret-in-view") {
        const Document* doc = wb.active_document();
        if (!doc) return false;
        const editor_view::Editor& ed = doc->definitions;
        const CharPos head = ed.buffer.primary_selection().head;
        const std::uint64_t line = ed.buffer.char_to_line(head).value;
        const double rh = ed.metrics.row_height;
        const double top = static_cast<double>(line) * rh;
        const float x = ed.column_x(line, ed.buffer.column_of(head).value);
        return top >= ed.scroll.y && top + rh <= ed.scroll.y + ed.metrics.view_height && x >= ed.text_origin.x &&
               x <= ed.metrics.rect_right;
    }
    // "check-results-none": the definitions show nothing of a Check Syntax
    // (no arrows, links or tooltips, no problem it found).
    if (word == "check-results-none") {
        const Document* doc = wb.active_document();
        return doc && !doc->definitions.check_overlay &&
               std::ranges::none_of(doc->definitions.problems, [](const editor::Problem& p) {
                   return p.origin == editor::ProblemOrigin::CheckSyntax;
               });
    }
    // "selected:X": the definitions' selection holds exactly the text X.
    if (constexpr std::string_view selected = "selected:"; word.starts_with(selected)) {
        const Document* doc = wb.active_document();
        if (!doc) return false;
        const editor::Selection s = doc->definitions.buffer.primary_selection();
        return doc->definitions.buffer.slice(std::min(s.anchor, s.head), std::max(s.anchor, s.head)) ==
               word.substr(selected.size());
    }
    // "breakpoints:L1,L2": the definitions' breakpoints are on exactly these lines (from 1).
    if (constexpr std::string_view lines = "breakpoints:"; word.starts_with(lines)) {
        const Document* doc = wb.active_document();
        if (!doc) return false;
        std::string shown;
        for (std::uint64_t line : doc->definitions.breakpoints)
            shown += (shown.empty() ? "" : ",") + std::to_string(line + 1);
        return shown == word.substr(lines.size());
    }
    // "underline-shown": the Ctrl-held underline is drawn under a name.
    if (word == "underline-shown") {
        const Document* doc = wb.active_document();
        return doc && doc->definitions.definition_underline.has_value();
    }
    // "SIDE:TITLE" of the panel words: a dock (left, right, bottom) and a panel's title.
    const auto dock_and_title = [&](std::string_view rest) -> std::optional<std::pair<DockSide, std::string_view>> {
        static const std::map<std::string_view, DockSide> sides = {
            {"left", DockSide::Left}, {"right", DockSide::Right}, {"bottom", DockSide::Bottom}};
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const auto side = sides.find(rest.substr(0, colon));
        if (side == sides.end()) return std::nullopt;
        return std::pair{side->second, rest.substr(colon + 1)};
    };
    // "panel-in:SIDE:TITLE": the dock on SIDE lists the panel titled TITLE.
    if (constexpr std::string_view in = "panel-in:"; word.starts_with(in)) {
        const auto want = dock_and_title(word.substr(in.size()));
        return want && std::ranges::any_of(wb.layout.dock(want->first).items, [&](const PanelKind& k) {
                   return panel_title(shell, k) == want->second;
               });
    }
    // "panel-shown:SIDE:TITLE": the dock on SIDE is open and shows the panel titled TITLE.
    if (constexpr std::string_view in = "panel-shown:"; word.starts_with(in)) {
        const auto want = dock_and_title(word.substr(in.size()));
        if (!want) return false;
        const DockState& dock = wb.layout.dock(want->first);
        return dock.open && dock.shown_index() < dock.items.size() &&
               panel_title(shell, dock.items[dock.shown_index()]) == want->second;
    }
    // "modal-open": a dialog, a question or the palette is on show.
    if (word == "modal-open") return wb.modal.is_open();
    // "popup-open": a list, a menu or a colour picker is open.
    if (word == "popup-open") return GImGui && gui::any_popup_open();
    // "stepper-shows:X" and "macros-shows:X": the Stepper's or the Macro
    // Stepper's counter reads X, as drawn for the active document.
    if (constexpr std::string_view shows = "stepper-shows:"; word.starts_with(shows)) {
        const Document* doc = wb.active_document();
        const RacketDocState* state = doc ? &std::as_const(shell.racket_tools()).state_of(*doc) : nullptr;
        return state && state->stepper &&
               stepper_counter(*state->stepper, wb.settings.stepper_count_finish) == word.substr(shows.size());
    }
    if (constexpr std::string_view shows = "macros-shows:"; word.starts_with(shows)) {
        const Document* doc = wb.active_document();
        const RacketDocState* state = doc ? &std::as_const(shell.racket_tools()).state_of(*doc) : nullptr;
        return state && state->macro_steps && !state->macro_steps_waiting &&
               macro_counter(*state->macro_steps, state->macro_step_index) == word.substr(shows.size());
    }
    // "debugger-shows:X": a line of what the Debugger panel drew when last
    // drawn holds X ("document b.rkt", "start", "status Paused", "enabled
    // Continue,Step Over,…", a stack row).
    if (constexpr std::string_view shows = "debugger-shows:"; word.starts_with(shows))
        return std::ranges::any_of(shell.racket_tools().debugger_drawn, [&](const std::string& line) {
            return line.find(word.substr(shows.size())) != std::string::npos;
        });
    // "racket-status:X": the status bar's Racket state reads X ("Paused").
    if (constexpr std::string_view status = "racket-status:"; word.starts_with(status))
        return racket_status_text(wb.racket, shell.racket_tools(), wb.docs, wb.themes.theme).text == word.substr(status.size());
    const Document* active = wb.active_document();
    const RacketDocState* state = active ? &std::as_const(shell.racket_tools()).state_of(*active) : nullptr;
    if (auto met = tools_wait_condition(word, active, state, active_viz(shell), shell.racket_tools().docs_panel.searching)) return *met;
    return true;
}

std::vector<std::string> diagnostic_lines(std::span<const editor::Problem> problems,
                                          std::optional<std::uint64_t> held) {
    std::vector<std::string> lines;
    lines.reserve(problems.size());
    for (const editor::Problem& p : problems) {
        const bool is_held = editor::problem_held(p, held);
        lines.push_back(std::to_string(p.range.start.value) + ".." + std::to_string(p.range.end.value) + " " + (is_held ? "(held) " : "") +
                        p.message);
    }
    return lines;
}

std::vector<std::string> diagnostic_lines(const Document* doc) {
    if (!doc) return {};
    return diagnostic_lines(doc->definitions.problems, doc->definitions.edit_pos);
}

std::string quoted_list(std::span<const std::string> items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += json::debug_quote(items[i]);
    }
    out += "]";
    return out;
}

void unpremultiply(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const std::uint8_t a = rgba[i + 3];
        if (a == 0 || a == 255) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            const float v = static_cast<float>(rgba[i + c]) * 255.0f / static_cast<float>(a) + 0.5f;
            rgba[i + c] = static_cast<std::uint8_t>(std::min(255.0f, std::max(0.0f, v)));
        }
    }
}

std::expected<void, std::string> write_screenshot(const gui::RgbaImage& image, const fs::path& path) {
    std::vector<std::uint8_t> pixels = image.pixels;
    unpremultiply(pixels);
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);  // a failure shows in the write
    const std::string ext = lower_ascii(path.extension().string());
    if (ext != ".png")
        return std::unexpected("unsupported image format" +
                               (ext.empty() ? std::string(" (no file extension)") : " \"" + ext.substr(1) + "\""));
    if (image.width <= 0 || image.height <= 0) return std::unexpected(std::string("the image is empty"));
    const auto png = encode_screen_png(pixels, static_cast<std::uint32_t>(image.width),
                                       static_cast<std::uint32_t>(image.height));
    if (!png) return std::unexpected(std::string("could not encode the image as PNG"));
    const auto& bytes = *png;
    if (auto err = atomic_write(path, std::span<const char>(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return std::unexpected(err.message());
    return {};
}

void SaveScreenshot::operator()(const gui::RgbaImage& image) const {
    if (auto written = write_screenshot(image, path); written) say("automation: saved " + path.string());
    else say("automation: screenshot failed: " + written.error());
    if (saved) saved->store(true, std::memory_order_release);
    if (ctx) ctx->request_repaint();
    gui::request_repaint();
}

std::uint64_t frames_to_deliver(std::span<const Event> events) {
    std::map<int, std::uint64_t> key_changes, button_changes;
    bool keyboard = false;
    for (const Event& e : events) {
        if (e.is_keyboard()) keyboard = true;
        // A held key's repeats are presses of their own; an acting press
        // waits for ImGui to take the one before it, so count two frames.
        if (e.kind == EventKind::Key) key_changes[static_cast<int>(e.key)] += e.repeat ? 2 : 1;
        if (e.kind == EventKind::PointerButton) ++button_changes[static_cast<int>(e.button)];
    }
    std::uint64_t frames = 0;
    for (const auto& [button, n] : button_changes) frames = std::max(frames, n - 1);  // first change this frame
    if (keyboard) {
        std::uint64_t k = 1;  // keyboard input reaches ImGui a frame late
        for (const auto& [key, n] : key_changes) k = std::max(k, n);
        frames = std::max(frames, k);
    }
    return frames;
}

}  // namespace vandrel
