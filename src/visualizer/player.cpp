/*
 * Moves the player through a recorded run and derives from the current step what the toolbar,
 * timeline and definitions editor show. Arrow keys only queue a jump or a move in PlayerMoves,
 * which apply_player_moves later clamps and carries out, while the play toggles and the playback
 * clock write to the state directly. The shared centre is current_step, an index from 0 that the
 * texts show counted from 1. sync_editor compares it with editor_synced_step, so it may be called
 * repeatedly and does its work only after a change.
 */
#include "visualizer/player.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "editor_view/view.h"
#include "platform/numeric.h"

namespace vandrel {

namespace {

std::size_t step_count(const VisualizerState& s) { return s.recording.steps.size(); }

// An index without a recorded depth reads as 0, which lets timeline_geometry ask for the current
// step even when the recording is empty.
std::uint64_t depth_at(const VisualizerState& s, StepIndex i) {
    return i < s.recording.depths.size() ? s.recording.depths[i] : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Toolbar
// ---------------------------------------------------------------------------

std::string speed_label(float speed) {
    if (speed < 1.5f) return "1\xC3\x97";
    if (speed < 3.0f) return "2\xC3\x97";
    if (speed < 6.0f) return "4\xC3\x97";
    return "8\xC3\x97";
}

// The thresholds must match those of speed_label, or a click would skip or repeat a label: 1 leads
// to 2.5 (shown as 2×), then 5 (4×), 10 (8×) and back to 1.
float next_speed(float speed) {
    if (speed < 1.5f) return 2.5f;
    if (speed < 3.0f) return 5.0f;
    if (speed < 6.0f) return 10.0f;
    return 1.0f;
}

std::string step_counter_long(const VisualizerState& s) {
    return "Step " + std::to_string(s.current_step + 1) + " of " + std::to_string(step_count(s)) +
           (s.finished ? "" : "+");
}

std::string step_counter_short(const VisualizerState& s) {
    return std::to_string(s.current_step + 1) + "/" + std::to_string(step_count(s)) + (s.finished ? "" : "+");
}

// ---------------------------------------------------------------------------
// Moves
// ---------------------------------------------------------------------------

void apply_player_keys(VisualizerState& s, const PlayerKeys& keys, PlayerMoves& moves) {
    const StepIndex cur = s.current_step;
    // Each setter clears the other kind of request, so the last key handled wins: Right and Left
    // together leave a delta of -1, not 0.
    auto set_move = [&](int delta) {
        moves.jump.reset();
        moves.move = PlayerMoves::PendingMove{PlayerMoves::Move::Delta, delta};
    };
    auto set_jump = [&](StepIndex target) {
        moves.move.reset();
        moves.jump = target;
    };
    if (keys.right) keys.shift ? set_jump(s.recording.step_over_target(cur)) : set_move(+1);
    if (keys.left) keys.shift ? set_jump(s.recording.step_back_target(cur)) : set_move(-1);
    // Up without Shift does nothing.
    if (keys.up && keys.shift) set_jump(s.recording.step_out_target(cur));
    // Unlike toggle_play_button, this does not rewind when the last step is showing.
    if (keys.space) s.playing = !s.playing;
}

void toggle_play_button(VisualizerState& s) {
    s.playing = !s.playing;
    if (s.playing && s.current_step + 1 >= step_count(s)) s.current_step = 0;
}

void advance_playback(VisualizerState& s, double now) {
    if (!s.playing) return;
    const double interval = 1.0 / static_cast<double>(s.speed);
    if (!(now - s.last_advance >= interval)) return;
    // Counting anew from now, instead of adding the interval, forgets the time lost in a slow
    // frame, so playback does not race to catch up.
    s.last_advance = now;
    // At the end of an unfinished recording neither branch runs: playback stays on and continues
    // once further steps arrive.
    if (s.current_step + 1 < step_count(s)) ++s.current_step;
    else if (s.finished) s.playing = false;
}

void apply_player_moves(VisualizerState& s, const PlayerMoves& moves) {
    const std::size_t n = step_count(s);
    const StepIndex last = n > 0 ? n - 1 : 0;
    if (moves.jump) {
        s.playing = false;
        s.current_step = std::min(*moves.jump, last);
    }
    if (moves.move) {
        s.playing = false;
        switch (moves.move->move) {
            case PlayerMoves::Move::First: s.current_step = 0; break;
            case PlayerMoves::Move::Last: s.current_step = last; break;
            case PlayerMoves::Move::Delta: {
                // Signed arithmetic lets a delta of -1 at step 0 reach -1 and be clamped to 0;
                // unsigned, it would wrap round to a huge index and land on the last step.
                const long long target = static_cast<long long>(s.current_step) + moves.move->delta;
                s.current_step = static_cast<StepIndex>(std::clamp<long long>(target, 0, static_cast<long long>(last)));
                break;
            }
        }
    }
}

void jump_to_line(VisualizerState& s, std::uint64_t line,
                  const std::function<std::uint64_t(std::uint64_t)>& line_of) {
    const std::size_t n = step_count(s);
    // With 5 steps and step 3 current, the order is 4, 0, 1, 2, 3. Without steps the loop body
    // never runs, so the modulo never divides by zero.
    for (std::size_t k = 1; k <= n; ++k) {
        const StepIndex i = (s.current_step + k) % n;
        const auto& pos = s.recording.steps[i].pos;
        if (pos && line_of(*pos) == line) {
            s.current_step = i;
            s.playing = false;
            return;
        }
    }
}

void show_viz_step(VisualizerState& s, std::uint64_t step) {
    const std::size_t n = step_count(s);
    s.playing = false;
    // The minimum is taken in 64 bits before the cast, so a large request cannot be cut down to
    // some unrelated small index.
    s.current_step = n == 0 ? 0 : static_cast<StepIndex>(std::min<std::uint64_t>(step, n - 1));
}

// ---------------------------------------------------------------------------
// Timeline
// ---------------------------------------------------------------------------

TimelineGeometry timeline_geometry(const VisualizerState& s, float x0, float x1, float y0) {
    TimelineGeometry g;
    g.x0 = x0;
    g.x1 = x1;
    g.y0 = y0;
    g.y1 = y0 + 22;
    const float w = x1 - x0;
    const std::size_t n = step_count(s);
    // Starting at 1 keeps the divisions by maxd defined when no depth is above 0.
    std::uint64_t maxd = 1;
    for (std::uint64_t d : s.recording.depths) maxd = std::max(maxd, d);
    const float span = g.y1 - g.y0 - 4;
    // The first step sits at x0 and the last at x1: of 5 steps on a track from 0 to 100, step 2 is
    // at 50. Below two steps n - 1 cannot serve as a divisor, and the cursor rests at x1.
    g.cursor_x = n >= 2 ? x0 + w * (static_cast<float>(s.current_step) / static_cast<float>(n - 1)) : x1;
    g.dot_y = g.y1 - 2 - span * static_cast<float>(depth_at(s, s.current_step)) / static_cast<float>(maxd);
    if (n < 2) return g;
    // One bucket per point of track; no screen is wider than the cap.
    const std::size_t buckets = std::max<std::size_t>(float_to_int<std::size_t>(w, 0, 1 << 16), 2);
    const float bw = w / static_cast<float>(buckets);
    for (std::size_t b = 0; b < buckets; ++b) {
        // Bucket b covers steps lo up to but not including hi. With 1000 steps in 300 buckets the
        // first covers 0 to 2, and the deepest of them sets the bar, so a brief deep call still
        // shows. With 3 steps in 6 buckets, bucket 0 computes 0..0, and lo + 1 widens it to step
        // 0; neighbouring buckets then repeat a step.
        std::size_t lo = n * b / buckets;
        std::size_t hi = n * (b + 1) / buckets;
        hi = std::min(std::max(hi, lo + 1), n);
        lo = std::min(lo, n - 1);
        std::uint64_t d = 0;
        for (std::size_t i = lo; i < hi; ++i) d = std::max(d, depth_at(s, i));
        if (d == 0) continue;
        const float left = x0 + static_cast<float>(b) * bw;
        // The extra half unit makes a bar overlap the next bucket, so rounding leaves no gap
        // between neighbours.
        g.bars.push_back(TimelineBar{left, left + bw + 0.5f,
                                     g.y1 - 2 - static_cast<float>(d) * span / static_cast<float>(maxd), d,
                                     g.cursor_x >= left + bw / 2});
    }
    return g;
}

StepIndex timeline_step_at(const VisualizerState& s, float x, float x0, float x1) {
    const float w = x1 - x0;
    // Reverses the cursor_x formula, rounding to the nearest step: 60 on a track from 0 to 100
    // with 5 steps gives 2.4, hence step 2. Positions off the track clamp to its ends, and a track
    // without width gives step 0.
    const double t = w > 0 ? std::clamp(static_cast<double>(x - x0) / w, 0.0, 1.0) : 0.0;
    const std::size_t n = step_count(s);
    return float_to_int<StepIndex>(std::round(t * static_cast<double>(n > 0 ? n - 1 : 0)));
}

std::string timeline_tooltip(const VisualizerState& s, StepIndex step) {
    const std::uint64_t d = depth_at(s, step);
    return "Step " + std::to_string(step + 1) + ": " + std::to_string(d) + " call" + (d == 1 ? "" : "s") + " deep";
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

float clamp_explain_height(float height, float panel_height) {
    // A panel of 500 allows up to 300; one of 250 would allow 50, so the limit rises to 90 and the
    // range shrinks to that one height. This keeps the upper bound from falling below the lower
    // one, which std::clamp requires. A NaN panel height passes through std::max and is caught
    // below.
    const float hi = std::max(panel_height - 200, 90.0f);
    if (std::isnan(height)) return 90;
    return std::clamp(height, 90.0f, std::isnan(hi) ? 90.0f : hi);
}

void zoom_canvas(VisualizerState& s, float factor, float canvas_width, float canvas_height) {
    const float z = s.zoom;
    const float next = std::clamp(z * factor, kMinZoom, kMaxZoom);
    // The pan shifts by the relative growth of the distance to the centre. At width 800, pan 100
    // and zoom 1, the centre shows canvas x 300; doubling the zoom makes the pan -200, and (400 +
    // 200) / 2 is 300 again. Using the clamped zoom means that at a limit grow is 0 and the canvas
    // stays still.
    const float grow = next / z - 1;
    s.pan.x -= (canvas_width / 2 - s.pan.x) * grow;
    s.pan.y -= (canvas_height / 2 - s.pan.y) * grow;
    s.zoom = next;
    s.fit_pending = false;
}

std::string zoom_percent_text(float zoom) {
    return std::to_string(float_to_int<int>(std::round(static_cast<double>(zoom) * 100))) + "%";
}

// ---------------------------------------------------------------------------
// Explanation
// ---------------------------------------------------------------------------

std::vector<std::uint64_t> explanation_object_ids(const StepExplanation& e) {
    // Ids keep the order of first mention, title first, then lines, then work. That order matters
    // because assign_object_colors picks colours by position; the set only filters repeats.
    std::vector<std::uint64_t> ids;
    std::set<std::uint64_t> seen;
    auto visit = [&](const ExplainLine& line) {
        for (const ExplainSegment& s : line)
            if (s.kind == ExplainSegment::Kind::Object && seen.insert(s.object_id).second) ids.push_back(s.object_id);
    };
    visit(e.title);
    for (const ExplainLine& l : e.lines) visit(l);
    for (const ExplainLine& l : e.work) visit(l);
    return ids;
}

void assign_object_colors(std::map<std::uint64_t, Color>& colors, const std::vector<std::uint64_t>& ids,
                          std::size_t start) {
    // Colours go round the palette: with start 4, the first three ids get entries 4, 5 and 0. An
    // id already in the map is recoloured, and ids six places apart share a colour.
    for (std::size_t i = 0; i < ids.size(); ++i) colors[ids[i]] = kObjectPalette[(start + i) % 6];
}

bool has_output(const VizRecording& recording, StepIndex step) {
    const std::size_t n = recording.steps.size();
    for (std::size_t i = 0; i < n && i <= step; ++i)
        if (!recording.steps[i].output.empty()) return true;
    return false;
}

std::string output_tail(const VizRecording& recording, StepIndex step, std::size_t lines) {
    const std::size_t n = recording.steps.size();
    if (n == 0 || lines == 0) return {};
    // Backward from the step until the joined suffix, without its trailing
    // newlines, holds more than `lines` lines: the rest cannot show.
    std::string suffix;
    // For two lines and the outputs "a\n", "b\n", "c\n", the scan stops only after taking "a\n":
    // "a\nb\nc" then holds two inner newlines, thus three lines. A step past the end starts from
    // the last one.
    for (std::size_t i = std::min(step, n - 1) + 1; i-- > 0;) {
        suffix.insert(0, recording.steps[i].output);
        const std::size_t end = suffix.find_last_not_of('\n');
        if (end != std::string::npos &&
            static_cast<std::size_t>(std::count(suffix.begin(), suffix.begin() + static_cast<std::ptrdiff_t>(end), '\n')) >=
                lines)
            break;
    }
    const std::size_t end = suffix.find_last_not_of('\n');
    // Output made up of newlines alone counts as no output.
    if (end == std::string::npos) return {};
    suffix.resize(end + 1);
    std::size_t from = suffix.size();
    for (std::size_t k = 0; k < lines; ++k) {
        const std::size_t nl = suffix.rfind('\n', from == 0 ? 0 : from - 1);
        if (nl == std::string::npos || from == 0) {
            from = 0;
            break;
        }
        from = nl;
    }
    return from == 0 ? suffix : suffix.substr(from + 1);
}

// ---------------------------------------------------------------------------
// Editor synchronisation
// ---------------------------------------------------------------------------

void clear_editor_sync(VisualizerState& s, editor_view::Editor& definitions) {
    // Forgetting the synced step makes the next sync_editor call put everything back, even if the
    // step has not changed. Marks of other kinds survive, but line notes are removed whatever
    // their source.
    s.editor_synced_step.reset();
    std::erase_if(definitions.marked_ranges,
                  [](const editor::MarkedRange& m) { return m.kind == kVizMarkWork || m.kind == kVizMarkStep; });
    definitions.line_notes.clear();
}

void sync_editor(VisualizerState& s, editor_view::Editor& definitions, const TextOf& text_of) {
    if (s.editor_synced_step == s.current_step) return;
    clear_editor_sync(s, definitions);
    // Set after clear_editor_sync, which resets it, and before the early returns, so a step with
    // nothing to show is not processed again on each call.
    s.editor_synced_step = s.current_step;
    if (s.current_step >= step_count(s)) return;
    const VizStep& step = s.recording.steps[s.current_step];
    const std::uint64_t len = definitions.buffer.len_chars().value;
    // A place of the recorded text where it stands now: an edit since may
    // have moved it, or touched it (then it is not shown).
    const auto now = [&](std::uint64_t start, std::uint64_t end) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        // Recorded positions belong to source_version of the text; the editor carries them over
        // the edits made since.
        const std::optional<editor::CharSpan> at =
            definitions.follow_place(editor::CharSpan::from_raw(start, end), s.source_version);
        if (!at) return std::nullopt;
        return std::pair{std::min(at->start.value, len), std::min(at->end.value, len)};
    };
    std::optional<std::uint64_t> target;
    if (step.pos) {
        // A step with a span of 0 still marks one character.
        const std::uint64_t span = std::max<std::uint64_t>(step.span, 1);
        if (const auto at = now(*step.pos, sat_add(*step.pos, span))) {
            const auto [start, end] = *at;
            definitions.marked_ranges.push_back({editor::CharSpan::from_raw(start, end), kVizMarkStep});
            const StepExplanation explanation = explain_step(s.recording, step, text_of);
            if (auto note = step_line_note(step, explanation)) definitions.line_notes.push_back({*note, start, 0});
            target = start;
        }
    }
    for (const WorkHighlight& w : step_work_highlights(s.recording, step, text_of)) {
        // An end before the start is raised to the start, giving an empty range instead of a
        // reversed one.
        const auto at = now(w.start, std::max(w.start, w.end));
        if (!at) continue;
        const auto [start, end] = *at;
        definitions.marked_ranges.push_back({editor::CharSpan::from_raw(start, end), kVizMarkWork});
        if (w.label) definitions.line_notes.push_back({*w.label, start, 1});
        // Work decides the scroll position only when the step's own place is absent or was touched
        // by an edit; the first piece still found is used.
        if (!target) target = start;
    }
    if (!target) return;
    const float row = definitions.row_height;
    if (!(row > 0)) return;
    const double line = static_cast<double>(definitions.buffer.char_to_line(CharPos(*target)).value);
    const float height = definitions.rect.max.y - definitions.rect.min.y;
    const double first = std::max(0.0, std::floor(static_cast<double>(definitions.scroll.y) / row));
    const double rows = std::max(0.0, std::floor(std::isfinite(height) ? height / row : 0.0) - 2);
    if (line < first || line > first + rows)
        definitions.scroll.y = std::max(static_cast<float>(line * row - 0.35 * (std::isfinite(height) ? height : 0)), 0.0f);
}

}  // namespace vandrel
