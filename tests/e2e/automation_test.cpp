// The real program under Xvfb driven by automation scripts, with the
// software and the OpenGL renderer. Each case is a script under
// tests/e2e/scripts ("$DIR" stands for the case's temporary folder), the
// exit status, lines that must (or must not) appear on standard error, and
// checks of what the run left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/atomic_write.h"
#include "platform/version.h"
#include "platform/png.h"
#include "platform/subprocess.h"
#include "racket/lang.h"
#include "racket/transport.h"
#include "racket_ui/panel_kit.h"
#include "settings/color.h"
#include "settings/config.h"
#include "settings/teaching.h"
#include "settings/theme.h"
#include "settings/theme_catalog.h"
#include "gui/fonts.h"
#include "support/editor_window.h"
#include "support/files.h"
#include "support/racket_pipe.h"
#include "support/workbench_geometry.h"
#include "support/wxme_fixtures.h"
#include "support/xvfb_server.h"
#include "ui/docks.h"
#include "widgets/widgets.h"
#include "workbench/window_layout.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct RunOutcome {
    fs::path dir;
    int status = -1;  // exit status; -1 when killed or not ended
    std::vector<std::string> lines;  // standard error and output
    bool has_line(std::string_view l) const { return std::find(lines.begin(), lines.end(), l) != lines.end(); }
};

struct Case {
    std::string name;    // test name part
    std::string script;  // file in tests/e2e/scripts
    int status;
    std::vector<std::string> lines;         // "$DIR" replaced
    std::vector<std::string> absent_lines;  // "$DIR" replaced
    std::vector<std::string> env;           // extra NAME=value
    std::function<void(const RunOutcome&)> check;  // further checks, may be empty
    // Files and helper programs the script needs; helpers are ended with the case.
    std::function<void(const fs::path& dir, std::vector<pid_t>& helpers)> prepare = {};
    bool racket = false;  // the real Racket, not a missing one
    std::string settings = {};  // more settings.json members, e.g. `, "vim_mode": true`
    std::vector<std::pair<std::string, std::string>> config_files = {};  // more files in the configuration folder
    bool other_user = false;  // run by an ordinary user (nobody) when the test runs as root
};

std::string replace_all(std::string s, std::string_view from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Temporaries of a write of `name` in `dir`.
std::size_t leftover_temporaries(const fs::path& dir, const std::string& name) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += e.path().filename().string().starts_with("." + name + ".vandrel-tmp-");
    return n;
}

std::optional<vandrel::DecodedImage> load_png(const fs::path& p) {
    const std::string bytes = vandrel::test::read_file(p);
    auto img = vandrel::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!img) return std::nullopt;
    return std::move(*img);
}

// The one "automation: diagnostics [...]" line of the log.
std::string diagnostics_line(const RunOutcome& run) {
    for (const std::string& l : run.lines)
        if (l.starts_with("automation: diagnostics ")) return l;
    return {};
}

const char* const kRunError = "#lang racket\n(displayln \"hi\")\n(car '())";

void check_run_error(const RunOutcome& run) {
    const std::string diag = diagnostics_line(run);
    const std::string text = kRunError;
    const std::size_t car = text.find("(car");
    // One problem over (car '()).
    EXPECT_EQ(std::count(diag.begin(), diag.end(), '"'), 2) << diag;
    EXPECT_NE(diag.find("\"" + std::to_string(car) + ".." + std::to_string(text.size())), std::string::npos) << diag;
    EXPECT_NE(diag.find("car: contract violation"), std::string::npos) << diag;
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [](const std::string& l) {
        return l.starts_with("run event: ") && l.find("Output") != std::string::npos && l.find("hi\\n") != std::string::npos;
    })) << "no traced output event";

    auto before = load_png(run.dir / "shots" / "before.png");
    auto after = load_png(run.dir / "shots" / "after.png");
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->width, after->width);
    ASSERT_EQ(before->height, after->height);
    // The default theme's error colour is red: reddish pixels the first
    // screenshot lacks, on one text row of the editor (its left part: a
    // pane on the right may show the error text in red too).
    // Above the status bar, whose problem button turns red with the error too.
    const std::uint32_t w = after->width, h = after->height - 32;
    int lo = 1 << 30, hi = -1;
    for (std::uint32_t y = 0; y < h; ++y) {
        int count = 0;
        for (std::uint32_t x = 0; x < w / 3; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
            auto reddish = [&](const std::vector<std::uint8_t>& px) {
                return px[i] >= px[i + 1] + 60 && px[i] >= px[i + 2] + 60;
            };
            // Red text ("#lang") over a moved line highlight is no mark.
            if (reddish(after->rgba) && !reddish(before->rgba)) ++count;
        }
        // A lone pixel is a glyph's edge blended anew, not a mark.
        if (count < 3) continue;
        lo = std::min(lo, static_cast<int>(y));
        hi = std::max(hi, static_cast<int>(y));
    }
    ASSERT_GE(hi, 0) << "no error mark in the editor";
    EXPECT_LE(hi - lo, 30) << "the mark covers more than one row";
}

// The backend programs installed and compiled where the program will look
// for them, the compiled server then cut short: the server dies as it starts.
fs::path truncated_server_folder(const fs::path& dir) {
    return dir / "home" / "cache" / "vandrel" /
           vandrel::programs_folder_name(vandrel::backend_programs(), "/usr/bin/racket") / "compiled" / "server_rkt.zo";
}

void prepare_truncated_server(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream(dir / "foo.rkt") << "#lang racket\n(foo)\n";
    ::setenv("XDG_CACHE_HOME", (dir / "home" / "cache").c_str(), 1);
    auto env = vandrel::write_backend_scripts("/usr/bin/racket", {});
    ::unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(env) << env.error().text();
    ASSERT_TRUE(vandrel::test::wait_until([&] { return (*env)->build_state().kind != vandrel::BuildState::Kind::Running; },
                                          600s));
    ASSERT_EQ((*env)->build_state(), vandrel::BuildState::ready()) << (*env)->build_state().error;
    const fs::path zo = truncated_server_folder(dir);
    ASSERT_GT(fs::file_size(zo), 50'000u);
    fs::resize_file(zo, 50'000);
}

void check_rebuilt_server(const RunOutcome& run) {
    EXPECT_NE(diagnostics_line(run).find("foo: unbound identifier"), std::string::npos) << diagnostics_line(run);
    EXPECT_GT(fs::file_size(truncated_server_folder(run.dir)), 50'000u) << "compiled again";
}

// A file of one line of 10 MB: typing at its end and saving must fit in the
// script's time-out, which a layout of the whole line per frame never did.
std::string long_line_text() {
    std::string text;
    text.reserve(10'500'000);
    while (text.size() < 10'000'000) text += "(x 1) ";
    return text;
}

void prepare_long_line(const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "long.rkt") << long_line_text(); }

void check_long_line(const RunOutcome& run) {
    const std::string saved = vandrel::test::read_file(run.dir / "long.rkt");
    EXPECT_EQ(saved.size(), long_line_text().size() + 1);
    EXPECT_TRUE(saved == long_line_text() + "Z") << "the typed character is not at the end";
}

void prepare_wide_line_and_lone_cr(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream wide(dir / "wide.rkt");
    wide << "#lang racket ; " << std::string(400, 'w') << "\n";
    for (int i = 0; i < 30; ++i) wide << "(define w" << i << " \"" << std::string(400, 'm') << "\")\n";
    // A long form whose wide first line the sticky header shows from line 32 on.
    wide << "(define (wide) ; " << std::string(400, 'h') << "\n";
    for (int i = 0; i < 60; ++i) wide << "  \"" << std::string(400, 'n') << "\"\n";
    wide << "  0)\n";
    std::ofstream(dir / "cr.rkt") << "#lang racket\r(define a 1)\r(define b 2)\r";
}

std::optional<std::uint32_t> separator_row(const vandrel::DecodedImage& img, const vandrel::Box& ed);

void check_wide_line_and_lone_cr(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "cr.rkt"), "#lang racket\r(define a 1) 7\r(define b 2)\r");
    auto before = load_png(run.dir / "shots" / "unscrolled.png");
    auto after = load_png(run.dir / "shots" / "scrolled.png");
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->width, after->width);
    ASSERT_EQ(before->height, after->height);
    const vandrel::Box e = vandrel::test::editor_rect(vandrel::test::default_workbench(
        static_cast<float>(before->width), static_cast<float>(before->height)));
    // The gutter is at least 56 wide (two digits and its margins); the text
    // area right of it changed with the scroll.
    auto differing = [&](const vandrel::DecodedImage& a, const vandrel::DecodedImage& b, int x0, int x1) {
        int n = 0;
        for (int y = static_cast<int>(e.y0) + 2; y < static_cast<int>(e.y1) - 2; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * a.width + static_cast<std::size_t>(x)) * 4;
                for (int c = 0; c < 3; ++c)
                    if (a.rgba[i + c] != b.rgba[i + c]) {
                        ++n;
                        break;
                    }
            }
        return n;
    };
    EXPECT_EQ(differing(*before, *after, static_cast<int>(e.x0) + 1, static_cast<int>(e.x0) + 54), 0)
        << "text painted over the gutter";
    EXPECT_GT(differing(*before, *after, static_cast<int>(e.x0) + 80, static_cast<int>(e.x1) - 20), 1000)
        << "the view did not scroll";
    // The same with the sticky header showing a wide line above the view.
    auto header = load_png(run.dir / "shots" / "header.png");
    auto header_scrolled = load_png(run.dir / "shots" / "header_scrolled.png");
    ASSERT_TRUE(header && header_scrolled);
    ASSERT_TRUE(separator_row(*header, e)) << "no sticky header";
    EXPECT_EQ(differing(*header, *header_scrolled, static_cast<int>(e.x0) + 1, static_cast<int>(e.x0) + 54), 0)
        << "the sticky header painted code over the gutter";
    EXPECT_GT(differing(*header, *header_scrolled, static_cast<int>(e.x0) + 80, static_cast<int>(e.x1) - 20), 1000)
        << "the view with the header did not scroll";
}

// The menu's View entry turned rainbow brackets off; its App entry opened
// the Settings window, whose theme card, bracket preset, remove and add
// clicks and the hex typed into the first colour's picker each reached the
// settings file.
void check_menu_and_settings(const RunOutcome& run) {
    const auto s = nlohmann::json::parse(vandrel::test::read_file(run.dir / "config" / "settings.json"), nullptr, false);
    ASSERT_TRUE(s.is_object()) << "settings.json unreadable";
    EXPECT_EQ(s.value("rainbow_brackets", true), false);
    EXPECT_EQ(s.value("theme", std::string()), "Gruvbox Dark");
    // Pastel without its second colour, the accent of the theme in force
    // added, the first colour typed anew.
    const vandrel::Theme gruvbox = vandrel::theme_by_name(vandrel::load_theme_catalog(), "Gruvbox Dark");
    const std::vector<std::string> want = {"#123456", "#82AAFF", "#89DDFF", "#C3E88D",
                                           vandrel::color_to_rrggbb(vandrel::accent_color(gruvbox))};
    EXPECT_EQ(s.value("rainbow_colors", std::vector<std::string>{}), want);
}

// --- the cases --------------------------------------------------------------

// The window's background at a spot the editor's text never reaches.
std::array<int, 3> background_at(const vandrel::DecodedImage& img) {
    const std::size_t i = (static_cast<std::size_t>(img.height - 40) * img.width + (img.width - 60)) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]};
}

void check_palette(const RunOutcome& run) {
    auto before = load_png(run.dir / "shots" / "before.png");
    auto preview = load_png(run.dir / "shots" / "preview.png");
    auto restored = load_png(run.dir / "shots" / "restored.png");
    auto light = load_png(run.dir / "shots" / "light.png");
    ASSERT_TRUE(before && preview && restored && light) << "screenshots missing or unreadable";
    // Moving through the themes previews them; Escape brings the first back.
    EXPECT_NE(background_at(*preview), background_at(*before));
    EXPECT_EQ(background_at(*restored), background_at(*before));
    const auto bg = background_at(*light);
    EXPECT_GT(bg[0] + bg[1] + bg[2], 3 * 180) << "not a light background";
    EXPECT_NE(vandrel::test::read_file(run.dir / "config" / "settings.json").find("\"One Light\""), std::string::npos);
    // Go to File opened a.rkt again; Go to Line put the caret on its line 3.
    EXPECT_EQ(vandrel::test::read_file(run.dir / "a.rkt"), "Y#lang racket\n(define a 1)\nX(define b 2)\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "b.rkt"), "#lang racket\n(b)\n");
}

const char* const kDemo = "#lang racket\n(define (square x) (* x x))\n(square 7)\n";

void check_edit_and_save(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "demo.rkt"), std::string(kDemo) + "(define typed 42)");
    // Rasterising the fonts is most of a start's work. A first start builds
    // the atlas for its first frame, for what its first frames ask for
    // together, for the file the script opens, and for what the backends'
    // answers bring; a later one builds it once, from the kept atlas. No size
    // in use is dropped for another. The answers may come apart on a busy
    // machine, so the count leaves one build to spare.
    std::vector<std::string> builds;
    std::ranges::copy_if(run.lines, std::back_inserter(builds),
                         [](const std::string& l) { return l.starts_with("fonts: atlas build "); });
    std::string listed;
    for (const std::string& b : builds) listed += b + "\n";
    EXPECT_GE(builds.size(), 1u);
    EXPECT_LE(builds.size(), 5u) << listed;
    // The shared atlas is the largest any test kept; one already holding as
    // many fonts as an atlas may makes room for this run's sizes by dropping
    // sizes of other tests' that this run never asked for.
    const std::string full = ": " + std::to_string(vandrel::gui::FontSystem::Limits{}.max_fonts) + " fonts,";
    const bool kept_was_full = !builds.empty() && builds.front().find(full) != std::string::npos &&
                               builds.front().find("from the kept atlas") != std::string::npos;
    if (!kept_was_full) {
        EXPECT_TRUE(std::ranges::none_of(builds, [](const std::string& b) { return b.find(" -") != std::string::npos; }))
            << listed;
    }
    auto before = load_png(run.dir / "shots" / "before.png");
    auto after = load_png(run.dir / "shots" / "after.png");
    ASSERT_TRUE(before && after) << "screenshots missing or unreadable";
    for (const auto* img : {&*before, &*after}) {  // the script's window size, in pixels at 1 pixel per point
        EXPECT_EQ(img->width, 900u);
        EXPECT_EQ(img->height, 640u);
        // A frame of the window, not an empty or uniform buffer.
        EXPECT_NE(std::count(img->rgba.begin(), img->rgba.end(), img->rgba[0]),
                  static_cast<std::ptrdiff_t>(img->rgba.size()));
    }
    if (before->width != after->width || before->height != after->height) return;
    // Changed pixels per row, and the rows' contiguous bands.
    std::vector<int> per_row(before->height, 0);
    int left = 1 << 30, right = -1, total = 0;
    for (std::uint32_t y = 0; y < before->height; ++y)
        for (std::uint32_t x = 0; x < before->width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * before->width + x) * 4;
            if (std::equal(&before->rgba[i], &before->rgba[i] + 3, &after->rgba[i])) continue;
            ++per_row[y];
            ++total;
            left = std::min(left, static_cast<int>(x));
            right = std::max(right, static_cast<int>(x));
        }
    ASSERT_GT(total, 100) << "the typed text does not show";
    // The typed line is one band holding most of the change (a status text
    // or a tab's mark elsewhere may change a little too).
    int best = 0, best_rows = 0;
    for (std::uint32_t y = 0; y < before->height;) {
        if (per_row[y] == 0) {
            ++y;
            continue;
        }
        int sum = 0, rows = 0;
        for (; y < before->height && per_row[y] > 0; ++y, ++rows) sum += per_row[y];
        if (sum > best) {
            best = sum;
            best_rows = rows;
        }
    }
    EXPECT_GE(best * 2, total) << "the change is spread over the window";
    EXPECT_LE(best_rows, 48) << "the typed text's band is taller than a line or two";
    EXPECT_GT(right - left, 60) << "the changed area is narrower than the typed text";
}

// Pixels of exactly this colour.
std::size_t count_colour(const vandrel::DecodedImage& img, std::array<std::uint8_t, 3> c) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4)
        if (img.rgba[i] == c[0] && img.rgba[i + 1] == c[1] && img.rgba[i + 2] == c[2]) ++n;
    return n;
}

// Ctrl+Shift+K deleted the fourth line and Ctrl+Shift+L selected both x's in
// the editor; the find bar and Search in Project took their typing; Go to
// Line put the G on line 3, and Ctrl+Alt+T swapped it with the form after it.
// The Interactions input kept Ctrl+Alt+T, Ctrl+Alt+/ and Ctrl+Shift+K for
// itself (the script waits for its text), so no theme was chosen.
void check_editor_chords(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "chords.rkt"), "#lang racket\n(define z 1)\n(define y z)G\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "config" / "settings.json").find("\"One Light\""), std::string::npos);
}

void check_find_then_type(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "foo.rkt"), "foo bar X\n");
}

// The editor of the scripts that close both side docks first (window
// 900 × 640, the bottom dock closed too): the editor area fills the content
// area, below the 40-high tab strip. Their clicks are written for it.
vandrel::Box editor_without_docks() {
    vandrel::Layout l = vandrel::Layout::defaults();
    l.left.open = l.right.open = l.bottom.open = false;
    return vandrel::test::editor_rect(vandrel::test::default_workbench(900, 640, l));
}

void prepare_long_file(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream out(dir / "long.rkt");
    for (int i = 1; i <= 2000; ++i) out << (i == 1500 ? std::string("zzz") : "(x " + std::to_string(i) + ")") << "\n";
}

void check_scrollbar_marks(const RunOutcome& run) {
    auto plain = load_png(run.dir / "shots" / "plain.png");
    auto found = load_png(run.dir / "shots" / "found.png");
    ASSERT_TRUE(plain && found);
    ASSERT_EQ(plain->width, found->width);
    ASSERT_EQ(plain->height, found->height);
    // The editor's strip is its rightmost 12 pixels. The match on line 1500
    // of 2000 is marked in the accent colour (blue in the default theme)
    // about three quarters down.
    const vandrel::Box ed = editor_without_docks();
    const std::uint32_t w = found->width, top = static_cast<std::uint32_t>(ed.y0);
    const std::uint32_t right = static_cast<std::uint32_t>(ed.x1), bottom = static_cast<std::uint32_t>(ed.y1);
    const double h = ed.y1 - ed.y0;
    int marked_rows_lo = 1 << 30, marked_rows_hi = -1;
    for (std::uint32_t y = top; y < bottom; ++y)
        for (std::uint32_t x = right - 12; x < right; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
            if (std::equal(&plain->rgba[i], &plain->rgba[i] + 3, &found->rgba[i])) continue;
            const int r = found->rgba[i], b = found->rgba[i + 2];
            if (b <= r + 40 || y < top + h / 4) continue;  // the find bar at the top, or not accent
            marked_rows_lo = std::min(marked_rows_lo, static_cast<int>(y));
            marked_rows_hi = std::max(marked_rows_hi, static_cast<int>(y));
        }
    ASSERT_GE(marked_rows_hi, 0) << "no accent mark in the strip";
    EXPECT_LE(marked_rows_hi - marked_rows_lo, 4) << "one small mark";
    EXPECT_NEAR((marked_rows_lo - ed.y0) / h, 0.75, 0.05);

    const std::string text = vandrel::test::read_file(run.dir / "long.rkt");
    const std::size_t x = text.find('X');
    ASSERT_NE(x, std::string::npos) << "X was not typed";
    EXPECT_LT(std::count(text.begin() + static_cast<std::ptrdiff_t>(x), text.end(), '\n'), 40)
        << "X landed outside the last 40 lines: the strip click did not scroll to the end";
}

// A 300-line define starting on line 10.
void prepare_sticky_file(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream out(dir / "sticky.rkt");
    for (int i = 1; i <= 9; ++i) out << ";; line " << i << "\n";
    out << "(define (big x)\n";
    for (int i = 11; i < 310; ++i) out << "  (+ x " << i << ")\n";
    out << "  x)\n";
}

std::vector<std::string> file_lines(const fs::path& p) {
    std::istringstream in(vandrel::test::read_file(p));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The header band: a separator row across the editor near its top, one
// colour from the gutter to the strip, with the shadow darkening below it.
std::optional<std::uint32_t> separator_row(const vandrel::DecodedImage& img, const vandrel::Box& ed) {
    const std::uint32_t w = img.width;
    const std::uint32_t x0 = static_cast<std::uint32_t>(ed.x0), x1 = static_cast<std::uint32_t>(ed.x1);
    const std::uint32_t mid = (x0 + x1) / 2;
    const std::uint32_t y0 = static_cast<std::uint32_t>(ed.y0);
    auto px = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
        return std::array<std::uint8_t, 3>{img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]};
    };
    for (std::uint32_t y = y0 + 2; y + 10 < std::min<std::uint32_t>(img.height, y0 + 80); ++y) {
        const auto c = px(mid, y);
        bool uniform = true;
        for (std::uint32_t x = x0 + 80; x < x1 - 20 && uniform; x += 7) uniform = px(x, y) == c;
        if (!uniform || px(mid, y - 1) == c || px(mid, y + 10) == c) continue;
        // The shadow darkens the rows just below it.
        auto sum = [](const std::array<std::uint8_t, 3>& p) { return p[0] + p[1] + p[2]; };
        int darkest = 1 << 30;
        for (std::uint32_t d = 1; d <= 5; ++d) darkest = std::min(darkest, sum(px(mid, y + d)));
        if (darkest < sum(px(mid, y + 10))) return y;
    }
    return std::nullopt;
}

void check_sticky_header(const RunOutcome& run) {
    auto shot = load_png(run.dir / "shots" / "scrolled.png");
    ASSERT_TRUE(shot) << "screenshot missing";
    EXPECT_TRUE(separator_row(*shot, editor_without_docks())) << "no header separator near the editor's top";
    const auto lines = file_lines(run.dir / "sticky.rkt");
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[9], "X(define (big x)");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find('X') != l.npos; }), 1);
}

void check_no_sticky_header(const RunOutcome& run) {
    auto shot = load_png(run.dir / "shots" / "top.png");
    ASSERT_TRUE(shot) << "screenshot missing";
    EXPECT_FALSE(separator_row(*shot, editor_without_docks())) << "a header at scroll 0";
    const auto lines = file_lines(run.dir / "sticky.rkt");
    ASSERT_GE(lines.size(), 10u);
    EXPECT_NE(lines[0].find('X'), std::string::npos) << lines[0];
    EXPECT_EQ(lines[9], "(define (big x)");
}

constexpr std::array<std::uint8_t, 3> kPasteColour = {17, 203, 94};

// A 100 × 50 PNG of one colour on the display's clipboard, served by xclip.
void serve_clipboard_png(const fs::path& dir, std::vector<pid_t>& helpers, const std::string& type = "image/png");

void prepare_clipboard_image(const fs::path& dir, std::vector<pid_t>& helpers) {
    std::ofstream(dir / "empty.rkt");
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 100 * 50; ++i) px.insert(px.end(), {kPasteColour[0], kPasteColour[1], kPasteColour[2], 255});
    auto png = vandrel::encode_png_base64(std::move(px), 100, 50);
    ASSERT_TRUE(png);
    std::ofstream(dir / "paste.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->png->data()), static_cast<std::streamsize>(png->png->size()));
    serve_clipboard_png(dir, helpers);
}

// dir/paste.png on the display's clipboard, served by xclip as `type`.
void serve_clipboard_png(const fs::path& dir, std::vector<pid_t>& helpers, const std::string& type) {
    const std::vector<std::string> env = {"DISPLAY=" + vandrel::test::XvfbServer::shared().display(), "PATH=/usr/bin:/bin"};
    const pid_t xclip = vandrel::test::spawn_logged(
        {"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", (dir / "paste.png").string()}, env,
        dir / "xclip.log");
    ASSERT_GT(xclip, 0);
    helpers.push_back(xclip);
    // Its own bytes, not an earlier owner's picture of the same type.
    ASSERT_TRUE(vandrel::test::clipboard_serves(vandrel::test::XvfbServer::shared().display(), dir / "paste.png", type,
                                                dir, 10000ms))
        << "xclip does not offer the picture";
}

// A 24-bit BMP of `w` × `h` pixels of the paste colour whose header claims
// `claimed_w` × `claimed_h`.
std::string bmp_bytes(std::uint32_t w, std::uint32_t h, std::uint32_t claimed_w, std::uint32_t claimed_h) {
    const std::uint32_t row = (w * 3 + 3) / 4 * 4;
    std::string out;
    auto u16 = [&](std::uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>((v >> 8) & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    out += "BM";
    u32(54 + row * h), u32(0), u32(54);
    u32(40), u32(claimed_w), u32(claimed_h), u16(1), u16(24), u32(0), u32(row * h), u32(2835), u32(2835), u32(0), u32(0);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x)
            out += {static_cast<char>(kPasteColour[2]), static_cast<char>(kPasteColour[1]), static_cast<char>(kPasteColour[0])};
        out.append(row - w * 3, '\0');
    }
    return out;
}

// The completion popup's script: a name to complete, and a zenity in
// $DIR/bin that answers Insert Image with a PNG of the paste colour.
void prepare_completion(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream(dir / "c.rkt") << "(define (delay x) x)\n";
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 8 * 8; ++i) px.insert(px.end(), {kPasteColour[0], kPasteColour[1], kPasteColour[2], 255});
    auto png = vandrel::encode_png_base64(std::move(px), 8, 8);
    ASSERT_TRUE(png);
    std::ofstream(dir / "pic.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->png->data()), static_cast<std::streamsize>(png->png->size()));
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << (dir / "pic.png").string() << "'\n";
    fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
}

// The script's click at (22, 20) opens the menu: it lies on the ☰ button.
void check_completion(const RunOutcome&) {
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(900, 640);
    EXPECT_TRUE(22 > g.menu_button.x0 && 22 < g.menu_button.x1 && 20 > g.menu_button.y0 && 20 < g.menu_button.y1)
        << g.menu_button.x0 << ".." << g.menu_button.x1 << ", " << g.menu_button.y0 << ".." << g.menu_button.y1;
}

// A file of about 260 KB, its first and last lines marked: pasted at its
// own end, the marks meet.
void prepare_large_paste(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream out(dir / "big.rkt");
    out << ";start\n";
    for (int i = 0; i < 20000; ++i) out << "(define x 1)\n";
    out << ";end";
}

// A text of 1,100,000 bytes in numbered lines: xclip sends a text of
// 1 MiB or more in pieces (the incremental transfer).
constexpr std::size_t kLargeClipboardText = 1100000;

std::string large_clipboard_text() {
    std::string out;
    for (int i = 0; out.size() < kLargeClipboardText; ++i) out += "(line " + std::to_string(i) + ")\n";
    out.resize(kLargeClipboardText);
    out.back() = '\n';
    return out;
}

std::vector<std::string> xclip_env() {
    return {"DISPLAY=" + vandrel::test::XvfbServer::shared().display(), "PATH=/usr/bin:/bin"};
}

// dir/clip.txt on the clipboard (the large text unless told), served by xclip as text; its pid.
pid_t serve_clipboard_text(const fs::path& dir, std::vector<pid_t>& helpers,
                           const std::string& text = large_clipboard_text()) {
    std::ofstream(dir / "clip.txt", std::ios::binary) << text;
    const pid_t xclip = vandrel::test::spawn_logged(
        {"xclip", "-quiet", "-selection", "clipboard", "-i", (dir / "clip.txt").string()}, xclip_env(), dir / "xclip.log");
    EXPECT_GT(xclip, 0);
    if (xclip <= 0) return xclip;
    helpers.push_back(xclip);
    EXPECT_TRUE(vandrel::test::clipboard_serves(vandrel::test::XvfbServer::shared().display(), dir / "clip.txt", "",
                                                dir, 10000ms))
        << "xclip does not offer the text";
    return xclip;
}

void prepare_large_clipboard_text(const fs::path& dir, std::vector<pid_t>& helpers) {
    std::ofstream(dir / "empty.rkt");
    serve_clipboard_text(dir, helpers);
}

// The owner stopped: it holds the clipboard and never answers.
void prepare_silent_clipboard_owner(const fs::path& dir, std::vector<pid_t>& helpers) {
    std::ofstream(dir / "empty.rkt");
    const pid_t xclip = serve_clipboard_text(dir, helpers);
    if (xclip <= 0) return;
    kill(xclip, SIGSTOP);
    std::ofstream(dir / "xclip.pid") << xclip;
}

// The stopped owner goes on, so that it ends when the case does.
void resume_silent_clipboard_owner(const RunOutcome& run) {
    const pid_t xclip = std::stoi("0" + vandrel::test::read_file(run.dir / "xclip.pid"));
    if (xclip > 0) kill(xclip, SIGCONT);
}

// The clipboard still holds the whole text after the pastes.
void check_clipboard_kept(const RunOutcome& run) {
    ASSERT_TRUE(vandrel::test::run_ok({"xclip", "-o", "-selection", "clipboard"}, xclip_env(), run.dir / "back.txt",
                                      10000ms));
    EXPECT_EQ(vandrel::test::read_file(run.dir / "back.txt").size(), kLargeClipboardText);
}

const char* const kEmojiFile = "#lang racket\n(define (s x) x)\n(s \":)\")\n(s \"\U0001F600\")\n";

// A file with an emoji in it, and another emoji on the clipboard (as text).
void prepare_emoji_fields(const fs::path& dir, std::vector<pid_t>& helpers) {
    std::ofstream(dir / "e.rkt") << kEmojiFile;
    std::ofstream(dir / "paste.png") << "\U0001F642";
    serve_clipboard_png(dir, helpers, "UTF8_STRING");
}

// The 100 × 50 picture of the PNG case as a BMP, offered only as image/bmp.
void prepare_clipboard_bmp(const fs::path& dir, std::vector<pid_t>& helpers) {
    std::ofstream(dir / "empty.rkt");
    std::ofstream(dir / "paste.png", std::ios::binary) << bmp_bytes(100, 50, 100, 50);
    serve_clipboard_png(dir, helpers, "image/bmp");
}

// A BMP whose header claims 20,000 × 20,000 pixels, over the decoders' cap.
void prepare_huge_clipboard_bmp(const fs::path& dir, std::vector<pid_t>& helpers) {
    std::ofstream(dir / "empty.rkt");
    std::ofstream(dir / "paste.png", std::ios::binary) << bmp_bytes(4, 4, 20000, 20000);
    serve_clipboard_png(dir, helpers, "image/bmp");
}

// A PNG whose header (checksum and all) claims 11,500 × 11,500 pixels on the
// clipboard: 132 megapixels, over the cap of one picture.
void prepare_huge_clipboard_image(const fs::path& dir, std::vector<pid_t>& helpers) {
    std::ofstream(dir / "empty.rkt");
    auto png = vandrel::encode_png_base64(std::vector<std::uint8_t>(4 * 4 * 4, 200), 4, 4);
    ASSERT_TRUE(png);
    std::vector<std::uint8_t> bytes = *png->png;
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put(16, 11500);
    put(20, 11500);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    std::ofstream(dir / "paste.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    serve_clipboard_png(dir, helpers);
}

// A 7000 × 7000 PNG of one colour on the clipboard: 49 megapixels, within
// the cap of one picture, and slow enough to decode to watch frames go by.
// ImageMagick writes it with a palette, 48 KB, so that the clipboard hands
// it over at once.
void prepare_large_clipboard_image(const fs::path& dir, std::vector<pid_t>& helpers) {
    std::ofstream(dir / "empty.rkt");
    const std::string colour = "xc:rgb(" + std::to_string(kPasteColour[0]) + "," + std::to_string(kPasteColour[1]) +
                               "," + std::to_string(kPasteColour[2]) + ")";
    ASSERT_TRUE(vandrel::test::run_ok({"convert", "-size", "7000x7000", colour, "-define", "png:color-type=3", "-define",
                                       "png:bit-depth=8", (dir / "paste.png").string()},
                                      {"PATH=/usr/bin:/bin"}, dir / "convert.log", 120s))
        << vandrel::test::read_file(dir / "convert.log");
    serve_clipboard_png(dir, helpers);
}

// The pasted picture shows in the text, as a square one row high.
void check_large_paste(const RunOutcome& run) {
    auto pasted = load_png(run.dir / "shots" / "pasted.png");
    ASSERT_TRUE(pasted);
    EXPECT_NEAR(static_cast<double>(count_colour(*pasted, kPasteColour)), 22 * 22, 22 * 22 * 0.25);
}

void check_paste_image(const RunOutcome& run) {
    auto pasted = load_png(run.dir / "shots" / "pasted.png");
    auto hovered = load_png(run.dir / "shots" / "hovered.png");
    ASSERT_TRUE(pasted && hovered);
    // 100 × 50 pixels in a 26-point row: 44 × 22.
    const double inline_px = static_cast<double>(count_colour(*pasted, kPasteColour));
    EXPECT_NEAR(inline_px, 44 * 22, 44 * 22 * 0.2);
    // The preview adds the picture at twice its size.
    const double preview_px = static_cast<double>(count_colour(*hovered, kPasteColour)) - inline_px;
    EXPECT_NEAR(preview_px, 200 * 100, 200 * 100 * 0.1);
}

void check_bad_script(const RunOutcome& run) {
    EXPECT_FALSE(fs::exists(run.dir / "config" / "starting")) << "an orderly exit left the starting marker";
    EXPECT_FALSE(fs::exists(run.dir / "config" / "renderer")) << "the renderer choice moved";
}

// DrRacket files with boxes, made before the run.
void make_box_files(const fs::path& dir) {
    auto racket = vandrel::find_racket(std::nullopt);
    ASSERT_TRUE(racket) << "racket not found";
    ASSERT_TRUE(vandrel::test::make_wxme_fixtures(*racket, dir, vandrel::test::XvfbServer::shared().display()))
        << vandrel::test::read_file(dir / "fixtures.log");
    std::ofstream(dir / "xml.bytes", std::ios::binary) << vandrel::test::read_file(dir / "xml.rkt");
}

// A comment box is edited as a comment and saved as plain text; a file with
// an XML box stays as DrRacket wrote it.
void check_box_files(const RunOutcome& run) {
    const std::string comment = vandrel::test::read_file(run.dir / "comment.rkt");
    EXPECT_TRUE(comment.starts_with("X")) << comment;
    EXPECT_NE(comment.find("#| a | # b |#"), std::string::npos) << comment;
    EXPECT_EQ(comment.find("WXME"), std::string::npos) << comment;
    EXPECT_EQ(vandrel::test::read_file(run.dir / "xml.rkt"), vandrel::test::read_file(run.dir / "xml.bytes"));
}

// The changed pixels' bounding box between two screenshots (x0, y0, x1, y1);
// x1 < x0 when nothing changed.
// Only pixels inside `region` (x0, y0, x1, y1) count: a font size asked
// for the first time rebuilds the atlas, which can move a glyph's edge
// pixels elsewhere in the window.
std::array<int, 4> changed_box(const vandrel::DecodedImage& a, const vandrel::DecodedImage& b,
                               std::array<int, 4> region = {0, 0, 1 << 30, 1 << 30}) {
    std::array<int, 4> box{1 << 30, 1 << 30, -1, -1};
    if (a.width != b.width || a.height != b.height) return box;
    const std::uint32_t ys = static_cast<std::uint32_t>(std::max(region[1], 0));
    const std::uint32_t ye = std::min<std::uint32_t>(a.height, static_cast<std::uint32_t>(std::max(region[3], 0)));
    const std::uint32_t xs = static_cast<std::uint32_t>(std::max(region[0], 0));
    const std::uint32_t xe = std::min<std::uint32_t>(a.width, static_cast<std::uint32_t>(std::max(region[2], 0)));
    for (std::uint32_t y = ys; y < ye; ++y)
        for (std::uint32_t x = xs; x < xe; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 4;
            if (std::equal(&a.rgba[i], &a.rgba[i] + 3, &b.rgba[i])) continue;
            box = {std::min(box[0], int(x)), std::min(box[1], int(y)), std::max(box[2], int(x)), std::max(box[3], int(y))};
        }
    return box;
}

// Ctrl+click on the use of `square` selected its definition's name, which
// the typed text replaced; the use stayed.
void check_ctrl_click_jump(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "demo.rkt"), "#lang racket\n(define (sq x) (* x x))\n(square 7)\n");
    // A pointer moved by one point keeps the hover popup where it was.
    auto no_popup = load_png(run.dir / "shots" / "no_popup.png");
    auto popup = load_png(run.dir / "shots" / "popup.png");
    auto moved = load_png(run.dir / "shots" / "popup_moved.png");
    ASSERT_TRUE(no_popup && popup && moved) << "screenshots missing";
    const auto box = changed_box(*no_popup, *popup, {0, 140, 900, 640});  // below the hovered line
    ASSERT_GE(box[2] - box[0], 40) << "no hover popup below the line";
    const auto lost = changed_box(*popup, *moved, box);
    EXPECT_LT(lost[2], lost[0]) << "the popup changed after a one-point move";
}

// The tab's path tooltip was held back while the pointer had only just come
// to rest (the "held" line), and drawn once it had rested: a box of text
// near the pointer that the first screenshot lacks.
void check_tooltip_delay(const RunOutcome& run) {
    auto before = load_png(run.dir / "shots" / "before.png");
    auto held = load_png(run.dir / "shots" / "held.png");
    auto shown = load_png(run.dir / "shots" / "shown.png");
    ASSERT_TRUE(before && held && shown) << "screenshots missing or unreadable";
    // Below the tab strip, where the tooltip opens under the pointer.
    const std::array<int, 4> below = {200, 80, 900, 200};
    const auto box = changed_box(*before, *shown, below);
    ASSERT_GE(box[2], box[0]) << "no tooltip after the pointer rested";
    EXPECT_GE(box[2] - box[0], 40);
    EXPECT_GE(box[3] - box[1], 14);
    // Once shown, the tooltip stays while the pointer moves on the tab: the
    // frame right after the move still has it.
    auto moved = load_png(run.dir / "shots" / "moved.png");
    ASSERT_TRUE(moved) << "no screenshot after the move";
    const auto still = changed_box(*before, *moved, box);
    EXPECT_GE(still[2] - still[0], (box[2] - box[0]) / 2) << "the tooltip went when the pointer moved";
}

// The files of vim_lines_and_repeats.json, each with the keys typed on it.
struct VimFile {
    const char* name;
    const char* before;
    const char* after;  // what vim 9.0 writes
};
// The first four results were taken from `vim -u NONE -Nes` on the same
// bytes and keys (Gdd; ggyGGp; Vjd.; x on e and a combining acute), and are
// written here since vim may be missing where the tests run. The last file
// gets A, "ab", Shift+Tab and Alt+Shift+Tab (which do nothing in this editor,
// so `.` must not reindent), "b", Escape and `.`. The screen-line file,
// wholly on show, gets ggMdd, gg3Ldd and ggMdd (vim's rows with the window
// taller than the text).
constexpr VimFile kVimFiles[] = {
    {"last_line.rkt", "1\n2\n3\n4\n5\n6\n7\n", "1\n2\n3\n4\n5\n6\n"},
    {"copy.rkt", "1\n2\n3\n", "1\n2\n3\n1\n2\n3\n"},
    {"repeat.rkt", "1\n2\n3\n4\n5\n", "5\n"},
    {"accent.rkt", "e\u0301x\n", "x\n"},
    {"shift_tab.rkt", "  xyz\n", "  xyzabbabb\n"},
    {"screen_lines.rkt", "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\n", "l1\nl2\nl5\nl7\nl8\n"},
};

void prepare_vim_lines_and_repeats(const fs::path& dir, std::vector<pid_t>&) {
    for (const VimFile& f : kVimFiles) std::ofstream(dir / f.name, std::ios::binary) << f.before;
}

void check_vim_lines_and_repeats(const RunOutcome& run) {
    for (const VimFile& f : kVimFiles) EXPECT_EQ(vandrel::test::read_file(run.dir / f.name), f.after) << f.name;
}

// The files of vim_compound.json: `d/three` Enter, then `jc/and` Enter `X`
// Escape; `gg` `qajjddq` `100@a` (the macro stops where `j` fails). The
// results are what vim 9.0 writes after the same keys (`vim -u NONE -N -s`).
constexpr VimFile kVimCompoundFiles[] = {
    {"search.rkt", "alpha beta gamma delta\n  one two three four five\ncall(first, second) and (inner (deep) words)\n",
     "three four five\nXand (inner (deep) words)\n"},
    {"rows.rkt", "row1\nrow2\nrow3\nrow4\nrow5\nrow6\nrow7\nrow8\nrow9\nrow10\n",
     "row1\nrow2\nrow4\nrow5\nrow7\nrow8\nrow10\n"},
};

void prepare_vim_compound(const fs::path& dir, std::vector<pid_t>&) {
    for (const VimFile& f : kVimCompoundFiles) std::ofstream(dir / f.name, std::ios::binary) << f.before;
}

void check_vim_compound(const RunOutcome& run) {
    for (const VimFile& f : kVimCompoundFiles)
        EXPECT_EQ(vandrel::test::read_file(run.dir / f.name), f.after) << f.name;
}

// vim_click.json: a click right of "agh" puts the block caret on the h,
// so `iZ` Escape gives "agZh"; a click on the right half of the d of
// "(define" puts it on the d, which `x` deletes. The file is what vim 9.0
// writes after the same keys with the caret placed there.
void check_vim_click(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "click.rkt"), "agZh\n(efine x 1)\n");
}

// The files of vim_replace_and_paste.json: `0RXYZ`, two Backspaces and
// Escape put "de" back, and `j0.` does the same on the next line; `qq0i`,
// a paste of the clipboard's "XYZ" with Ctrl+V, `abc`, Escape, `jq`, then
// `"+yl` (the clipboard now holds "t") and `0.` and `j@q` insert the text as
// pasted. The results are what vim 9.0 writes after the same keys, with
// Ctrl-R and a register for the paste and 'backspace' at "indent,eol,start".
constexpr VimFile kVimReplacePasteFiles[] = {
    {"replace.rkt", "delta\nomega\n", "Xelta\nXmega\n"},
    {"paste.rkt", "one\ntwo\nthree\nfour\n", "XYZabcone\nXYZabctwo\nXYZabcthree\nfour\n"},
};

void prepare_vim_replace_and_paste(const fs::path& dir, std::vector<pid_t>& helpers) {
    for (const VimFile& f : kVimReplacePasteFiles) std::ofstream(dir / f.name, std::ios::binary) << f.before;
    serve_clipboard_text(dir, helpers, "XYZ");
}

void check_vim_replace_and_paste(const RunOutcome& run) {
    for (const VimFile& f : kVimReplacePasteFiles)
        EXPECT_EQ(vandrel::test::read_file(run.dir / f.name), f.after) << f.name;
}

// "(define x 1)\n(define y 2)\n" edited the vim way: "dd" and ":w" save the
// second line alone; "x" then ":q" is refused (the document stays and takes
// the ":wq"); with no document "iabc" and ":w" change nothing; reopened,
// "x" and Space f s save again.
void check_vim_edit(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "vim.rkt"), "efine y 2)\n");
    auto shot = [&](const char* name) { return load_png(run.dir / "shots" / name); };
    auto normal = shot("normal.png"), command_line = shot("command_line.png"), which_key = shot("which_key.png"),
         insert = shot("insert.png");
    ASSERT_TRUE(normal && command_line && which_key && insert) << "screenshots missing";
    ASSERT_EQ(normal->width, 900u);
    ASSERT_EQ(normal->height, 640u);
    // The editor: the content area less the tab strip (the docks closed).
    // The command-line panel: 560 wide, centred on the editor, its top at
    // 12% of the editor's height, 23 completions giving 8 rows (298 high);
    // its shadow reaches about 9 points further (and 6 lower).
    const vandrel::Box ed = editor_without_docks();
    const int cx = static_cast<int>((ed.x0 + ed.x1) / 2), top = static_cast<int>(ed.y0);
    const int eh = static_cast<int>(ed.y1 - ed.y0), bottom = static_cast<int>(ed.y1);
    auto near = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    // Right of the gutter and below the first text line, where the panels open.
    const std::array<int, 4> below_first_line = {static_cast<int>(ed.x0) + 50, top + 30, static_cast<int>(ed.x1),
                                                 bottom};  // the status bar shows the mode too
    const auto cl = changed_box(*normal, *command_line, below_first_line);
    EXPECT_TRUE(near(cl[0], cx - 292, cx - 279) && near(cl[2], cx + 279, cx + 292)) << cl[0] << " " << cl[2];
    const int cl_top = top + eh * 12 / 100;
    EXPECT_TRUE(near(cl[1], cl_top - 8, cl_top + 2) && near(cl[3], cl_top + 296, cl_top + 316)) << cl[1] << " " << cl[3];
    // The which-key panel: 760 wide, 16 rows in 3 columns of 6 (194 high),
    // its bottom 12 above the editor's.
    const auto wk = changed_box(*normal, *which_key, below_first_line);
    EXPECT_TRUE(near(wk[0], cx - 392, cx - 379) && near(wk[2], cx + 379, cx + 392)) << wk[0] << " " << wk[2];
    EXPECT_TRUE(near(wk[1], bottom - 215, bottom - 205) && near(wk[3], bottom - 14, bottom)) << wk[1] << " " << wk[3];
    // Normal mode's block caret against Insert's bar: they differ over one
    // cell at the start of the first line.
    const int left = static_cast<int>(ed.x0);
    // Only the first cell's neighbourhood: the status bar's mode chip asks for
    // new glyph sizes, and the atlas rebuilt may move the rest of the line's edges.
    const auto caret = changed_box(*normal, *insert, {left + 50, top, left + 80, top + 40});
    ASSERT_GE(caret[2], caret[0]) << "the caret did not change shape";
    EXPECT_TRUE(near(caret[2] - caret[0] + 1, 5, 18)) << caret[2] - caret[0];  // the cell, with the bracket match box
    EXPECT_TRUE(near(caret[3] - caret[1] + 1, 10, 30)) << caret[3] - caret[1];
    EXPECT_LT(caret[3], top + 60);
}

// --- modal dialogs -----------------------------------------------------------

struct Rgb {
    int r, g, b;
};

Rgb pixel(const vandrel::DecodedImage& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]};
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The scrim darkens the window's corners by alpha 110 (the default theme is
// dark), the dialog's fill shows at the centre, and Escape takes both away
// without touching the file.
void check_close_tab_dialog(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "demo.rkt"), kDemo);
    auto dialog = load_png(run.dir / "shots" / "dialog.png");
    auto after = load_png(run.dir / "shots" / "after.png");
    ASSERT_TRUE(dialog && after) << "screenshots missing or unreadable";
    ASSERT_EQ(dialog->width, after->width);
    const std::uint32_t w = after->width, h = after->height;
    for (auto [x, y] : {std::pair{2u, 2u}, std::pair{w - 3, 2u}, std::pair{2u, h - 3}, std::pair{w - 3, h - 3}}) {
        const Rgb plain = pixel(*after, x, y);
        const Rgb dark = pixel(*dialog, x, y);
        const auto dim = [](int c) { return static_cast<int>(c * (255 - 110) / 255.0 + 0.5); };
        EXPECT_TRUE(near(dark, {dim(plain.r), dim(plain.g), dim(plain.b)}, 3))
            << x << "," << y << ": " << dark.r << " " << dark.g << " " << dark.b;
    }
    const vandrel::Theme theme =
        vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const vandrel::StraightRgba fill = vandrel::to_straight_rgba(vandrel::UiColors::from_theme(theme).popup_fill);
    // A blank spot of the dialog: left of its centre, between the text and the buttons.
    int filled = 0;
    for (std::uint32_t y = h / 2 - 40; y < h / 2 + 40; ++y)
        for (std::uint32_t x = w / 2 - 200; x < w / 2 + 200; ++x)
            filled += near(pixel(*dialog, x, y), {fill.r, fill.g, fill.b}, 2);
    EXPECT_GT(filled, 4000) << "no dialog fill at the centre";
    int filled_after = 0;
    for (std::uint32_t y = h / 2 - 40; y < h / 2 + 40; ++y)
        for (std::uint32_t x = w / 2 - 200; x < w / 2 + 200; ++x)
            filled_after += near(pixel(*after, x, y), {fill.r, fill.g, fill.b}, 2);
    EXPECT_LT(filled_after, filled / 4) << "the dialog is still on screen";
}

// Pixels of the logo's light top (the dot above its body) in the dialog's header.
int logo_pixels(const vandrel::DecodedImage& img) {
    int n = 0;
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = img.width / 2 - 210; x < img.width / 2; ++x)
            n += near(pixel(img, x, y), {0xe8, 0xeb, 0xee}, 7);
    return n;
}

void check_about_dialog(const RunOutcome& run) {
    auto about = load_png(run.dir / "shots" / "about.png");
    auto after = load_png(run.dir / "shots" / "after.png");
    ASSERT_TRUE(about && after) << "screenshots missing or unreadable";
    EXPECT_GT(logo_pixels(*about), 20);
    EXPECT_EQ(logo_pixels(*after), 0);
}

// --- project tabs --------------------------------------------------------------

void prepare_project_tabs(const fs::path& dir, std::vector<pid_t>&) {
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    std::ofstream(dir / "one" / "a.rkt") << "(a)\n";
}

// Two folders opened by the script fill two tabs 200 wide from the Menu
// button + 6; the active fill sits in the second slot, then, after the click
// on the first slot, in the first. The recent projects list both, the one
// switched to first.
void check_project_tabs(const RunOutcome& run) {
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const vandrel::StraightRgba a = vandrel::to_straight_rgba(vandrel::mix_colors(
        vandrel::UiColors::from_theme(theme).window_fill, theme.text, theme.is_dark ? 0.085f : 0.07f));
    const Rgb active{a.r, a.g, a.b};
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(1280, 800);
    const float left = g.menu_button.x1 + 6;
    const auto m = static_cast<std::uint32_t>((g.title_bar.y0 + g.title_bar.y1) / 2);
    ASSERT_NEAR(left + 100, 160, 40) << "the script clicks at x 160";
    // Left of the centred title, right of the close button's place, above the middle.
    auto filled = [&](const vandrel::DecodedImage& img, int slot) {
        return near(pixel(img, static_cast<std::uint32_t>(left + 200 * slot + 45), m - 9), active, 3);
    };
    auto second = load_png(run.dir / "shots" / "second.png");
    auto first = load_png(run.dir / "shots" / "first.png");
    ASSERT_TRUE(second && first) << "screenshots missing or unreadable";
    EXPECT_FALSE(filled(*second, 0));
    EXPECT_TRUE(filled(*second, 1));
    EXPECT_TRUE(filled(*first, 0));
    EXPECT_FALSE(filled(*first, 1));

    const std::string recent = vandrel::test::read_file(run.dir / "config" / "recent.json");
    const std::size_t one = recent.find((run.dir / "one").string() + "\""),
                      two = recent.find((run.dir / "two").string() + "\"");
    ASSERT_NE(one, std::string::npos) << recent;
    ASSERT_NE(two, std::string::npos) << recent;
    EXPECT_LT(one, two) << recent;
}

// --- Files panel -------------------------------------------------------------

// Rows of the Files panel in the left dock of the default layout: the body
// inside the dock's 40-high header and 6 of padding, the tree under its
// 26-high header and 4 of spacing.
struct FilesRows {
    float left = 0, right = 0, top = 0;
    float cy(int row) const { return top + 26.0f * static_cast<float>(row) + 13; }
    float x0(int depth) const { return left + 8 + 14.0f * static_cast<float>(depth); }
};

FilesRows files_rows(float width, float height) {
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(width, height);
    const vandrel::Box dock = g.left->panel;
    return {dock.x0 + 6, dock.x1 - 6, dock.y0 + vandrel::kDockHeaderHeight + 6 + 30};
}

Rgb rgb_of(vandrel::Color c) {
    const vandrel::StraightRgba s = vandrel::to_straight_rgba(c);
    return {s.r, s.g, s.b};
}

// Pixels in the box near `colour`.
int count_near(const vandrel::DecodedImage& img, float x0, float y0, float x1, float y1, Rgb colour, int tolerance) {
    int n = 0;
    for (auto y = static_cast<std::uint32_t>(y0); y < static_cast<std::uint32_t>(y1); ++y)
        for (auto x = static_cast<std::uint32_t>(x0); x < static_cast<std::uint32_t>(x1); ++x)
            if (near(pixel(img, x, y), colour, tolerance)) ++n;
    return n;
}

void prepare_files_tree(const fs::path& dir, std::vector<pid_t>&) {
    fs::create_directories(dir / "proj" / "lib" / "deep");
    fs::create_directories(dir / "proj" / "zeta");
    std::ofstream(dir / "proj" / "lib" / "deep" / "d.rkt") << "#lang racket\n";
    std::ofstream(dir / "proj" / "lib" / "util.rkt") << "#lang racket\n";
    std::ofstream(dir / "proj" / "main.rkt") << "#lang racket\n";
}

// Rows: lib (open), deep (open, depth 1), d.rkt (depth 2), util.rkt
// (depth 1), zeta (closed), main.rkt (selected, modified by the script).
void check_files_tree(const RunOutcome& run) {
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    auto shot = load_png(run.dir / "shots" / "tree.png");
    ASSERT_TRUE(shot) << "screenshot missing or unreadable";
    const FilesRows rows = files_rows(1000, 700);
    struct Row {
        int depth;
        bool folder;
    };
    const Row table[] = {{0, true}, {1, true}, {2, false}, {1, false}, {0, true}, {0, false}};
    const Rgb chevron = rgb_of(theme.icon_muted);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const float cy = rows.cy(i), x0 = rows.x0(table[i].depth);
        // The chevron centred at x0 + 7, on folders only.
        const int chevron_px = count_near(*shot, x0 + 1, cy - 6, x0 + 13, cy + 6, chevron, 24);
        if (table[i].folder) EXPECT_GE(chevron_px, 3);
        else EXPECT_EQ(chevron_px, 0);
        // The icon in its 17-square at x0 + 16: drawn pixels unlike the row's fill.
        const Rgb fill = pixel(*shot, static_cast<std::uint32_t>(x0 + 14), static_cast<std::uint32_t>(cy));
        int inked = 0;
        for (float y = cy - 8; y < cy + 8; ++y)
            for (float x = x0 + 16; x < x0 + 33; ++x)
                if (!near(pixel(*shot, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), fill, 40)) ++inked;
        EXPECT_GE(inked, 20);
        // Guides at left + 15 + 14 i for each level under the depth: the
        // guide colour at alpha 160 over the row.
        for (int level = 0; level < table[i].depth; ++level) {
            const auto gx = static_cast<std::uint32_t>(rows.left + 15 + 14.0f * static_cast<float>(level));
            const Rgb bg = pixel(*shot, gx + 3, static_cast<std::uint32_t>(cy - 11));
            const Rgb guide = rgb_of(theme.editor_indent_guide);
            auto blend = [](int b, int g) { return b + (g - b) * 160 / 255; };
            const Rgb want{blend(bg.r, guide.r), blend(bg.g, guide.g), blend(bg.b, guide.b)};
            EXPECT_TRUE(near(pixel(*shot, gx, static_cast<std::uint32_t>(cy - 11)), want, 10)) << "level " << level;
        }
    }
    // No guide at depth 0.
    const auto g0 = static_cast<std::uint32_t>(rows.left + 15);
    EXPECT_TRUE(near(pixel(*shot, g0, static_cast<std::uint32_t>(rows.cy(5) - 11)),
                     pixel(*shot, g0 + 3, static_cast<std::uint32_t>(rows.cy(5) - 11)), 4));
    // The modified dot at 10 from the right edge on main.rkt's row only.
    const Rgb modified = rgb_of(theme.modified);
    EXPECT_GE(count_near(*shot, rows.right - 12, rows.cy(5) - 2, rows.right - 8, rows.cy(5) + 2, modified, 16), 4);
    EXPECT_EQ(count_near(*shot, rows.right - 14, rows.cy(3) - 4, rows.right - 6, rows.cy(3) + 4, modified, 16), 0);
}

void prepare_files_new_folder(const fs::path& dir, std::vector<pid_t>&) {
    fs::create_directories(dir / "proj");
    std::ofstream(dir / "proj" / "a.rkt") << "#lang racket\n";
}

// "New Folder…" from the file row's menu made `sub` beside the file, whose
// row (a folder's, with a chevron) then leads the tree; the command made
// both of lib/x.
void check_files_new_folder(const RunOutcome& run) {
    EXPECT_TRUE(fs::is_directory(run.dir / "proj" / "sub"));
    EXPECT_TRUE(fs::is_directory(run.dir / "proj" / "lib" / "x"));
    EXPECT_TRUE(fs::is_regular_file(run.dir / "proj" / "a.rkt"));
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    auto before = load_png(run.dir / "shots" / "before.png");
    auto after = load_png(run.dir / "shots" / "after.png");
    ASSERT_TRUE(before && after) << "screenshots missing or unreadable";
    const FilesRows rows = files_rows(1000, 700);
    const Rgb chevron = rgb_of(theme.icon_muted);
    auto chevron_in_first_row = [&](const vandrel::DecodedImage& img) {
        return count_near(img, rows.x0(0) + 1, rows.cy(0) - 6, rows.x0(0) + 13, rows.cy(0) + 6, chevron, 24);
    };
    EXPECT_EQ(chevron_in_first_row(*before), 0);
    EXPECT_GE(chevron_in_first_row(*after), 3);
}

// A folder lib holding inner.rkt, and four files beside it.
void prepare_files_rows(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "proj" / "lib" / "inner.rkt", "#lang racket\n(inner)\n");
    for (const char* n : {"a", "b", "c", "d"})
        vandrel::test::write_file(dir / "proj" / (std::string(n) + ".rkt"), "#lang racket\n(" + std::string(n) + ")\n");
}

// A click on inner.rkt's row opened it (its "I" saved); Ctrl+N made
// fresh.rkt in inner.rkt's folder and made it the active document ("N",
// typed after its #lang line);
// "Rename…" moved it to renamed.rkt and the open document followed (the "R"
// saved there, nothing written to the old name); "Move to Trash" put b.rkt
// and its .trashinfo into the trash under XDG_DATA_HOME; the row menu's "New
// File…" made made.rkt in the row's folder and the header's "New Folder…"
// made fold in the root. Before it Escape closed a row's menu: a menu still
// open would have taken the header's right-click to close itself.
void check_files_row_actions(const RunOutcome& run) {
    const fs::path proj = run.dir / "proj";
    EXPECT_EQ(vandrel::test::read_file(proj / "lib" / "inner.rkt"), "I#lang racket\n(inner)\n");
    EXPECT_EQ(vandrel::test::read_file(proj / "lib" / "renamed.rkt"), "#lang racket\n\nNR");
    for (const char* gone : {"lib/fresh.rkt", "fresh.rkt", "renamed.rkt", "b.rkt", "made.rkt", "lib/fold"})
        EXPECT_FALSE(fs::exists(proj / gone)) << gone;
    const fs::path trash = run.dir / "data" / "Trash";
    EXPECT_EQ(vandrel::test::read_file(trash / "files" / "b.rkt"), "#lang racket\n(b)\n");
    const std::string info = vandrel::test::read_file(trash / "info" / "b.rkt.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (proj / "b.rkt").string() + "\n")) << info;
    EXPECT_TRUE(fs::is_regular_file(proj / "lib" / "made.rkt"));
    EXPECT_TRUE(fs::is_directory(proj / "fold"));
    for (const char* kept : {"a.rkt", "c.rkt", "d.rkt"}) EXPECT_TRUE(fs::is_regular_file(proj / kept)) << kept;
}

// A file appears above m.rkt while m.rkt's row menu is open (another
// program writes it once the script says the menu is open): the rows move
// down, and the menu's "Rename…" still renames m.rkt, not the file that took
// its place.
void prepare_files_menu_follows_row(const fs::path& dir, std::vector<pid_t>& helpers) {
    vandrel::test::write_file(dir / "proj" / "m.rkt", "#lang racket\n(m)\n");
    const pid_t writer = vandrel::test::spawn_logged(
        {"/bin/sh", "-c", "until grep -q 'automation: menu open' \"$1\" 2>/dev/null; do sleep 0.05; done; "
                          "printf '(a0)' > \"$2\"",
         "sh", (dir / "vandrel.log").string(), (dir / "proj" / "a0.rkt").string()},
        {"PATH=/usr/bin:/bin"}, dir / "writer.log");
    ASSERT_GT(writer, 0);
    helpers.push_back(writer);
}

void check_files_menu_follows_row(const RunOutcome& run) {
    const fs::path proj = run.dir / "proj";
    EXPECT_EQ(vandrel::test::read_file(proj / "moved.rkt"), "#lang racket\n(m)\n");
    EXPECT_EQ(vandrel::test::read_file(proj / "a0.rkt"), "(a0)");
    EXPECT_FALSE(fs::exists(proj / "m.rkt"));
}

// The Files dock's New File and New Folder buttons made top.rkt (then the
// active document: its "T", typed after the #lang line) and box in the
// active file's folder, lib;
// Collapse All closed lib, so the second row was a.rkt's when clicked.
void check_files_dock_buttons(const RunOutcome& run) {
    const fs::path proj = run.dir / "proj";
    EXPECT_EQ(vandrel::test::read_file(proj / "lib" / "top.rkt"), "#lang racket\n\nT");
    EXPECT_TRUE(fs::is_directory(proj / "lib" / "box"));
    EXPECT_FALSE(fs::exists(proj / "top.rkt"));
    EXPECT_FALSE(fs::exists(proj / "box"));
    EXPECT_EQ(vandrel::test::read_file(proj / "a.rkt"), "C#lang racket\n(a)\n");
    EXPECT_EQ(vandrel::test::read_file(proj / "lib" / "inner.rkt"), "#lang racket\n(inner)\n");
}

// Folders one and two, each with x.rkt open; three only among the recent
// projects. No What's New tab takes a slot of the strip.
void prepare_project_tab_drag(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "config" / "last-version", std::string(vandrel::vandrel_version));
    for (const char* n : {"one", "two", "three"}) vandrel::test::write_file(dir / n / "x.rkt", "(" + std::string(n) + ")\n");
    std::ofstream(dir / "config" / "recent.json")
        << R"({"projects": [{"path": ")" << (dir / "three").string() << R"(", "opened_at": 1700000000}], "files": []})";
}

// Two's tab dragged before one's, three opened from the new-tab menu's
// recent projects (a tab after them), then Next Project Tab wrapped round to
// the first tab: two's file got the "Z". Without the drag the first tab is
// one; without three the next tab after two is one.
void check_project_tab_drag(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "two" / "x.rkt"), "Z(two)\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "one" / "x.rkt"), "(one)\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "three" / "x.rkt"), "(three)\n");
    const std::string recent = vandrel::test::read_file(run.dir / "config" / "recent.json");
    const std::size_t three = recent.find((run.dir / "three").string() + "\"");
    ASSERT_NE(three, std::string::npos) << recent;
    EXPECT_EQ(recent.find("\"opened_at\": 1700000000"), std::string::npos) << "three was opened again: " << recent;
}

// The sanitizers found nothing while a folder's scan thread outlived its
// project and the program's end.
void check_no_sanitizer_report(const RunOutcome& run) {
    for (const std::string& l : run.lines) {
        EXPECT_EQ(l.find("Sanitizer"), std::string::npos) << l;
        EXPECT_EQ(l.find("runtime error"), std::string::npos) << l;
    }
}

// --- data kept safe -----------------------------------------------------------

// Some line of the log starts with `prefix`.
bool has_line_starting(const RunOutcome& run, std::string_view prefix) {
    return std::any_of(run.lines.begin(), run.lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

const char* const kOutsideBefore = "#lang racket\n(define before 1)\n";
const char* const kOutsideAfter = "#lang racket\n(changed outside)\n";

// Two renames that would change what names mean (lines 4 and 6) and one
// that would not (line 7); it runs to "1", "x" and "42".
constexpr std::string_view kRenameCaptureFile =
    "#lang racket\n"
    "(require json)\n"
    "(define (load-config str)\n"
    "  (define h (string->jsexpr str))\n"
    "  h)\n"
    "(define (clean s) (string-trim s))\n"
    "(define (twice n) (* 2 n))\n"
    "(displayln (hash-ref (load-config \"{\\\"a\\\": 1}\") 'a))\n"
    "(displayln (clean \"  x  \"))\n"
    "(displayln (twice 21))\n";

// The file, opened with no folder, is replaced by another program (a rename
// over it, as editors and version control do) once the script's first
// screenshot shows the program has it open.
void prepare_outside_change(const fs::path& dir, std::vector<pid_t>& helpers) {
    std::ofstream(dir / "outside.rkt") << kOutsideBefore;
    const pid_t writer = vandrel::test::spawn_logged(
        {"/bin/sh", "-c", "while [ ! -s \"$1\" ]; do sleep 0.05; done; printf '%s' \"$3\" > \"$2.new\" && mv \"$2.new\" \"$2\"",
         "sh", (dir / "shots" / "opened.png").string(), (dir / "outside.rkt").string(), kOutsideAfter},
        {"PATH=/usr/bin:/bin"}, dir / "writer.log");
    ASSERT_GT(writer, 0);
    helpers.push_back(writer);
}

void check_outside_change(const RunOutcome& run) {
    EXPECT_TRUE(run.has_line("automation: reloaded"));
    EXPECT_EQ(vandrel::test::read_file(run.dir / "outside.rkt"), std::string(kOutsideAfter) + ";typed");
}

// Save with unsaved edits after another program's change asked first, and
// Cancel left that change on disk.
void check_outside_change_unsaved(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "outside.rkt"), kOutsideAfter);
}

const std::string kLatin1 = "#lang racket\n; caf\xE9 cr\xE8me\n(define x 1)\n";

void prepare_not_utf8(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "latin1.rkt", kLatin1);
    std::error_code ec;
    fs::copy_file("/bin/ls", dir / "ls-copy", ec);
    ASSERT_FALSE(ec) << ec.message();
}

void check_not_utf8(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "latin1.rkt"), kLatin1);
    EXPECT_EQ(vandrel::test::read_file(run.dir / "ls-copy"), vandrel::test::read_file("/bin/ls"));
    EXPECT_TRUE(run.has_line("automation: toast latin1.rkt is not UTF-8 text; it is open read-only."));
    EXPECT_TRUE(run.has_line("automation: toast ls-copy is not UTF-8 text; it is open read-only."));
}

// From the end of line 2 to the end of line 4 in the focused editor, then
// from the end of line 4 to the end of line 6 after the find field took the
// focus (the first press gives it back and starts the drag): each time two
// line breaks and the line between are replaced. Then a click and a double
// click past the end of line 5 are a triple click: the line with its break
// is typed over.
void check_drag_select(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "drag.rkt"),
              "line one\nline twoX\nline five\nline sixY\nZline ten\n");
}

// The terminal: the typed lines ran in the home folder, the dragged word
// went through the clipboard, the red line was painted, and the shell ended
// with the program.
void check_terminal(const RunOutcome& run) {
    const fs::path home = run.dir / "home";
    EXPECT_EQ(vandrel::test::read_file(home / "out.txt"), "hi\n");
    EXPECT_EQ(vandrel::test::read_file(home / "copied.txt"), "shown-42\n");
    // Ctrl+Shift+V and Ctrl+Shift+C paste and copy there, as in Linux terminals.
    EXPECT_EQ(vandrel::test::read_file(home / "viapaste.txt"), "shown-42\n");
    EXPECT_EQ(vandrel::test::read_file(home / "viacopy.txt"), "other-99\n");

    auto shot = load_png(run.dir / "shots" / "terminal.png");
    ASSERT_TRUE(shot);
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const vandrel::StraightRgba red = vandrel::to_straight_rgba(theme.terminal_ansi[1]);
    int longest = 0;
    for (std::uint32_t y = 0; y < shot->height; ++y) {
        int run_length = 0;
        for (std::uint32_t x = 0; x < shot->width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * shot->width + x) * 4;
            const bool is_red = std::abs(shot->rgba[i] - red.r) <= 2 && std::abs(shot->rgba[i + 1] - red.g) <= 2 &&
                                std::abs(shot->rgba[i + 2] - red.b) <= 2;
            run_length = is_red ? run_length + 1 : 0;
            longest = std::max(longest, run_length);
        }
    }
    EXPECT_GE(longest, 200) << "no red line in the terminal";

    const std::string pid_text = vandrel::test::read_file(home / "pid.txt");
    ASSERT_FALSE(pid_text.empty());
    const pid_t shell = static_cast<pid_t>(std::stol(pid_text));
    // Gone, or ended and waiting for its new parent to collect it.
    const auto ended = [&] {
        const std::string stat = vandrel::test::read_file("/proc/" + std::to_string(shell) + "/stat");
        const std::size_t paren = stat.rfind(')');
        return stat.empty() || (paren != std::string::npos && stat.compare(paren, 4, ") Z ") == 0);
    };
    EXPECT_TRUE(vandrel::test::wait_until(ended, 30000ms)) << "the shell outlived the program";
}

const std::string kTeachingHeader =
    ";; The first three lines of this file were inserted by DrRacket. They record metadata\n"
    ";; about the language level of this file in a form that our tools can easily process.\n"
    "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname hw) (read-case-sensitive #t) (teachpacks ()) "
    "(htdp-settings #(#t constructor repeating-decimal #f #t none #f () #t)))";

void check_header_code(const RunOutcome& run) {
    const std::string text = vandrel::test::read_file(run.dir / "hw.rkt");
    EXPECT_NE(text.find("(define important 42)"), std::string::npos) << text;
    EXPECT_NE(text.find("(+ 1 2)\n(+ 3 4)"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with(";; The first three lines")) << text;
}

const std::string kBrokenSettings = "{\"cursor_blink\": false\n \"restore_session\": false, \"theme\": \"One Light\"}";

void check_settings_kept(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "config" / "settings.json"), kBrokenSettings);
    EXPECT_TRUE(has_line_starting(run, "automation: toast settings.json has an error ("));
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [](const std::string& l) {
        return l.ends_with("); changes are kept until Vandrel quits. Fix the file to save them.");
    }));
}

// settings.json kept in a dotfiles folder through a relative link.
void prepare_linked_settings(const fs::path& dir, std::vector<pid_t>&) {
    fs::create_directories(dir / "dotfiles");
    fs::rename(dir / "config" / "settings.json", dir / "dotfiles" / "settings.json");
    fs::create_symlink("../dotfiles/settings.json", dir / "config" / "settings.json");
}

void check_linked_settings(const RunOutcome& run) {
    EXPECT_TRUE(fs::is_symlink(run.dir / "config" / "settings.json"));
    const std::string text = vandrel::test::read_file(run.dir / "dotfiles" / "settings.json");
    EXPECT_NE(text.find("\"rainbow_brackets\": false"), std::string::npos) << text;
}

// settings.json as a user keeps it: a comment, a key the program does not
// know, a blank line, and a font size reading puts into its range.
const std::string kUserSettings =
    "// mine: do not lose\n"
    "{\n"
    "  \"cursor_blink\": false, \"restore_session\": false,\n"
    "  \"font_family\": \"Iosevka Term\",\n"
    "\n"
    "  \"buffer_font_size\": 1e308,\n"
    "  \"rainbow_brackets\": true, // for now\n"
    "  \"racket_path\": \"RACKET\"\n"
    "}\n";
const std::string kSessionBytes("\x7f\x00\xfe\x13{\"files\": [\x81\x02", 14);

void prepare_user_settings(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "config" / "settings.json",
                              replace_all(kUserSettings, "RACKET", (dir / "no-racket").string()));
    vandrel::test::write_file(dir / "config" / "session.json", kSessionBytes);
}

// The toggle chosen with keys changed that one value; every other byte
// stayed. The clamped font size was reported and kept; the damaged session
// was reported and set aside with its bytes, and the program started.
void check_user_settings(const RunOutcome& run) {
    const std::string want = replace_all(replace_all(kUserSettings, "RACKET", (run.dir / "no-racket").string()),
                                         "\"rainbow_brackets\": true", "\"rainbow_brackets\": false");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "config" / "settings.json"), want);
    const std::string settings = (run.dir / "config" / "settings.json").string();
    EXPECT_TRUE(run.has_line("vandrel: " + settings + ": buffer_font_size 1e308 is outside 9 to 40; 40.0 is used"));
    EXPECT_TRUE(run.has_line("automation: toast settings.json: buffer_font_size 1e308 is outside 9 to 40; 40.0 is used"));
    EXPECT_TRUE(run.has_line("vandrel: ignoring invalid " + (run.dir / "config" / "session.json").string() +
                             ": stream did not contain valid UTF-8; kept as session.json.damaged"));
    EXPECT_EQ(vandrel::test::read_file(run.dir / "config" / "session.json.damaged"), kSessionBytes);
}

// Records that do not read at start: a cut-off language memory and random
// bytes for a session. Both are set aside with their bytes and told in the
// window, where a user who started from a menu looks.
const std::string kCutLanguages = "{\"files\": {\"/p/a.scm\": \"r5rs\", \"/p/b.scm\": \"pre";
const std::string kRandomSession("\x9c\x00\xd1\x7f{\"proj\x02\xff", 12);

void check_damaged_records(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "config" / "languages.json.damaged"), kCutLanguages);
    EXPECT_EQ(vandrel::test::read_file(run.dir / "config" / "session.json.damaged"), kRandomSession);
    EXPECT_TRUE(run.has_line("automation: toast session.json has an error (stream did not contain valid UTF-8); "
                             "it was set aside as session.json.damaged"));
    EXPECT_TRUE(has_line_starting(run, "automation: toast languages.json has an error (EOF while parsing"));
}

// settings.json one comma short at start (update checks off for the run),
// deleted while the program runs, then a setting changed with keys: the new
// file has the change, and update checks as the user never turned them off.
void prepare_deleted_settings(const fs::path& dir, std::vector<pid_t>& helpers) {
    vandrel::test::write_file(dir / "config" / "settings.json", kBrokenSettings);
    vandrel::test::write_file(dir / "note.rkt", "#lang racket\n");
    const pid_t remover = vandrel::test::spawn_logged(
        {"/bin/sh", "-c",
         "while [ ! -s \"$1\" ]; do sleep 0.05; done; rm \"$2\"; "
         "printf '#lang racket\n; settings deleted\n' > \"$3.new\" && mv \"$3.new\" \"$3\"",
         "sh", (dir / "shots" / "opened.png").string(), (dir / "config" / "settings.json").string(),
         (dir / "note.rkt").string()},
        {"PATH=/usr/bin:/bin"}, dir / "remover.log");
    ASSERT_GT(remover, 0);
    helpers.push_back(remover);
}

void check_deleted_settings(const RunOutcome& run) {
    const std::string text = vandrel::test::read_file(run.dir / "config" / "settings.json");
    auto written = vandrel::Settings::deserialize(text);
    ASSERT_TRUE(written) << text;
    EXPECT_FALSE(written->rainbow_brackets) << text;
    EXPECT_TRUE(written->check_for_updates) << text;
}

// settings.json as the user keeps it, broken by hand while the program runs
// (one comma gone) and mended again with a theme of the user's own choosing.
const std::string kMendSettings =
    "// mine\n"
    "{\n"
    "  \"cursor_blink\": false, \"restore_session\": false,\n"
    "  \"racket_path\": \"RACKET\" // none here\n"
    "}\n";

void prepare_mended_settings(const fs::path& dir, std::vector<pid_t>& helpers) {
    const std::string settings = replace_all(kMendSettings, "RACKET", (dir / "no-racket").string());
    const std::string broken = replace_all(settings, "false, \"restore", "false \"restore");
    const std::string mended = replace_all(settings, "{\n", "{\n  \"theme\": \"One Light\",\n");
    vandrel::test::write_file(dir / "config" / "settings.json", settings);
    vandrel::test::write_file(dir / "note.rkt", "#lang racket\n");
    // Each change of settings.json is followed by one of note.rkt, which the
    // script sees come in: the file is broken once the script has opened
    // note.rkt, and mended once a toggle was held.
    const pid_t editor = vandrel::test::spawn_logged(
        {"/bin/sh", "-c",
         "put() { printf '%s' \"$2\" > \"$1.new\" && mv \"$1.new\" \"$1\"; }; "
         "while [ ! -s \"$1\" ]; do sleep 0.05; done; put \"$3\" \"$4\"; put \"$5\" \"#lang racket\n; settings broken\n\"; "
         "while [ ! -s \"$2\" ]; do sleep 0.05; done; put \"$3\" \"$6\"; put \"$5\" \"#lang racket\n; settings mended\n\"",
         "sh", (dir / "shots" / "opened.png").string(), (dir / "shots" / "held.png").string(),
         (dir / "config" / "settings.json").string(), broken, (dir / "note.rkt").string(), mended},
        {"PATH=/usr/bin:/bin"}, dir / "editor.log");
    ASSERT_GT(editor, 0);
    helpers.push_back(editor);
}

// The toggle held while the file was broken and the one after the mend are
// both written, in place: the user's comment, layout and theme stay.
void check_mended_settings(const RunOutcome& run) {
    const std::string mended = replace_all(replace_all(kMendSettings, "RACKET", (run.dir / "no-racket").string()),
                                           "{\n", "{\n  \"theme\": \"One Light\",\n");
    const std::string want = replace_all(mended, "\" // none here\n}\n",
                                         "\", // none here\n  \"rainbow_brackets\": false,\n"
                                         "  \"show_binding_arrows\": true\n}\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "config" / "settings.json"), want);
}

// A save of k.rkt killed between writing its temporary and the rename, by
// another process of this program.
void prepare_killed_save(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "k.rkt", "#lang racket\n(define k 1)\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(ready[0]);
        vandrel::set_atomic_write_observer([&](std::string_view step) {
            char c = 'r';
            if (step == "fsync" && ::write(ready[1], &c, 1) == 1) ::pause();
        });
        (void)vandrel::atomic_write(dir / "k.rkt", std::string(5 << 20, 'x'));
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ASSERT_EQ(leftover_temporaries(dir, "k.rkt"), 1u);
}

const char* const kReadOnly = "#lang racket\n(define locked 1)\n";

void prepare_read_only_crlf(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "ro.rkt", kReadOnly,
                              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    vandrel::test::write_file(dir / "crlf.rkt", "#lang racket\r\n(define a 1)\r\n(define b 2)\r\n");
}

void check_read_only_crlf(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "ro.rkt"), kReadOnly);
    EXPECT_TRUE(run.has_line("automation: toast Save failed: " + (run.dir / "ro.rkt").string() + " is read-only"));
    const std::string crlf = vandrel::test::read_file(run.dir / "crlf.rkt");
    EXPECT_TRUE(crlf.starts_with("#lang racket\r\n(define a 1)\r\n(define b 2)\r\nX\r\n")) << crlf;
    EXPECT_NE(crlf.find("(c)"), std::string::npos) << crlf;
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 1))
        EXPECT_TRUE(at > 0 && crlf[at - 1] == '\r') << "a bare line feed at " << at << ": " << crlf;
}

// Create Executable beside a text file named as the program's output: a
// stand-in raco on PATH logs each call, writes "built" where -o says, then
// marks that it is done.
const char* const kUserNotes = "my notes: do not lose\n";

void prepare_create_executable(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream(dir / "notes.rkt") << "#lang racket\n(displayln \"hello\")\n";
    std::ofstream(dir / "notes") << kUserNotes;
    fs::create_directories(dir / "bin");
    vandrel::test::write_executable(dir / "bin" / "raco", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                                                              (dir / "raco.log").string() +
                                                              "'\nprintf 'built\\n' > \"$3\"\n: > \"$3.done\"\n");
}

// Cancel and the edited text built nothing; Replace built the saved text once.
void check_create_executable(const RunOutcome& run) {
    const std::string d = run.dir.string();
    EXPECT_EQ(vandrel::test::read_file(run.dir / "raco.log"), "exe -o " + d + "/notes " + d + "/notes.rkt\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "notes"), "built\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "notes.rkt"),
              "#lang racket\n(displayln \"hello\")\n(displayln \"SECOND LINE\")\n");
}

// Save As into a folder its user cannot write, chosen in a file dialog left
// open for 4 s: the failure raised as the dialog closes is on show after it.
void prepare_save_as_slow_dialog(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream(dir / "a.rkt") << "#lang racket\n(define a 1)\n";
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "bin");
    vandrel::test::write_executable(dir / "bin" / "zenity",
                                    "#!/bin/sh\nsleep 4\nprintf '%s\\n' '" + (dir / "locked" / "a.rkt").string() + "'\n");
}

void check_save_as_slow_dialog(const RunOutcome& run) {
    EXPECT_FALSE(fs::exists(run.dir / "locked" / "a.rkt"));
    EXPECT_TRUE(std::ranges::any_of(run.lines, [](const std::string& l) {
        return l.starts_with("automation: toast Save failed: ") && l.find("ermission denied") != std::string::npos;
    }));
}

// The Choose Language dialog on a 1200 × 800 window lies at (160, 80)–
// (1040, 720); its level list starts at (174, 154), rows 50 high and 380
// wide. The scripts double-click "Beginning Student" (centre y 302) and
// click "Intermediate Student" (centre y 410); this point at the right end of
// a row shows the selected row's fill and no text.
constexpr std::uint32_t kLangRowProbeX = 540;

bool lang_row_selected(const vandrel::DecodedImage& img, std::uint32_t centre_y) {
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const vandrel::UiColors ui = vandrel::UiColors::from_theme(theme);
    const vandrel::StraightRgba s = vandrel::to_straight_rgba(vandrel::mix_colors(ui.popup_fill, theme.text_accent, 0.12f));
    return near(pixel(img, kLangRowProbeX, centre_y), Rgb{s.r, s.g, s.b}, 3);
}

constexpr const char* kLangSource = "#lang racket\n(+ 1 2)\n";

void prepare_choose_language(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "a.rkt", kLangSource);
    fs::copy_file(dir / "config" / "settings.json", dir / "settings.before");
}

// A double click on "Beginning Student", which was not selected, then a
// save: the header for "a" with the level's defaults, then the program; the
// choice is the default language in settings.json.
void check_choose_language(const RunOutcome& run) {
    auto dialog = load_png(run.dir / "shots" / "dialog.png");
    auto accepted = load_png(run.dir / "shots" / "accepted.png");
    ASSERT_TRUE(dialog && accepted);
    EXPECT_TRUE(lang_row_selected(*dialog, 204));  // the document's own level, The Racket Language
    EXPECT_FALSE(lang_row_selected(*dialog, 302));
    EXPECT_FALSE(lang_row_selected(*accepted, 302));  // closed

    const vandrel::TeachingSettings defaults = vandrel::teaching_settings_for_level(vandrel::LanguageLevel::Beginner);
    const std::string saved = vandrel::test::read_file(run.dir / "a.rkt");
    const std::optional<std::string> header = vandrel::write_lang_header(vandrel::LanguageLevel::Beginner, "a", defaults);
    ASSERT_TRUE(header);
    ASSERT_TRUE(saved.starts_with(*header)) << saved;
    EXPECT_TRUE(saved.substr(header->size()).starts_with("(+ 1 2)")) << saved;
    EXPECT_EQ(saved, vandrel::text_with_lang_header(vandrel::LanguageLevel::Beginner, defaults, run.dir / "a.rkt",
                                                    "(+ 1 2)\n"));

    const std::string settings = vandrel::test::read_file(run.dir / "config" / "settings.json");
    EXPECT_NE(settings.find(R"("default_language": "beginner")"), std::string::npos) << settings;
    auto parsed = vandrel::Settings::deserialize(settings);
    ASSERT_TRUE(parsed) << settings;
    EXPECT_EQ(parsed->default_language, "beginner");
    ASSERT_TRUE(parsed->default_language_settings);
    EXPECT_EQ(*parsed->default_language_settings, defaults);
}

// "Intermediate Student" picked, then Escape: nothing written anywhere.
void check_choose_language_escape(const RunOutcome& run) {
    auto picked = load_png(run.dir / "shots" / "picked.png");
    auto escaped = load_png(run.dir / "shots" / "escaped.png");
    ASSERT_TRUE(picked && escaped);
    EXPECT_TRUE(lang_row_selected(*picked, 410));
    EXPECT_FALSE(lang_row_selected(*picked, 204));
    EXPECT_FALSE(lang_row_selected(*escaped, 410));
    EXPECT_EQ(vandrel::test::read_file(run.dir / "a.rkt"), kLangSource);
    EXPECT_EQ(vandrel::test::read_file(run.dir / "config" / "settings.json"),
              vandrel::test::read_file(run.dir / "settings.before"));
}

// Beginning Student picked, Tracing switched on and 2htdp/image added from
// the teachpack combo, then Revert: both undone; 2htdp/universe added from
// the combo, OK, save: the header holds the level's defaults with that one
// teachpack.
void check_teachpack_revert(const RunOutcome& run) {
    vandrel::TeachingSettings want = vandrel::teaching_settings_for_level(vandrel::LanguageLevel::Beginner);
    ASSERT_FALSE(want.tracing) << "the script switches Tracing on";
    want.teachpacks = {R"((lib "universe.rkt" "teachpack" "2htdp"))"};
    EXPECT_EQ(vandrel::test::read_file(run.dir / "a.rkt"),
              vandrel::text_with_lang_header(vandrel::LanguageLevel::Beginner, want, run.dir / "a.rkt", "(+ 1 2)\n"));
}

// What `racket FILE` prints, run as a user would run the saved file; it
// ends well unless `fails`.
std::string racket_output(const fs::path& file, bool fails = false) {
    auto racket = vandrel::find_racket(std::nullopt);
    EXPECT_TRUE(racket) << "racket not found";
    if (!racket) return {};
    const fs::path log = file.parent_path() / (file.filename().string() + ".out");
    EXPECT_EQ(vandrel::test::run_ok({racket->string(), file.string()},
                                    {"HOME=" + file.parent_path().string(), "PATH=/usr/bin:/bin"}, log, 120s),
              !fails)
        << vandrel::test::read_file(log);
    return vandrel::test::read_file(log);
}

constexpr const char* kLanguageBody = "(define x 41)\n(+ x 1)\n";

std::string level_file(vandrel::LanguageLevel level, const fs::path& p) {
    return vandrel::text_with_lang_header(level, vandrel::teaching_settings_for_level(level), p, kLanguageBody);
}

// An Intermediate Student file switched to The Racket Language, then
// Revert to Saved: the level, the tab's clean state and the run come back
// with the text; undoing the revert brings the switch back, redoing it the
// file's level, whose save writes the file as it was.
void check_revert_language(const RunOutcome& run) {
    const fs::path file = run.dir / "isl.rkt";
    EXPECT_EQ(vandrel::test::read_file(file), level_file(vandrel::LanguageLevel::Intermediate, file));
}

// Ctrl+Z after a switch to Advanced Student brings the `#lang htdp/isl+`
// line back with its level, and the file saved then runs under `racket`;
// in a `#lang racket` file, Ctrl+Z then Ctrl+Y keeps Advanced Student with
// its header, which `racket` runs too.
void check_undo_language_switch(const RunOutcome& run) {
    const std::string isl = "#lang htdp/isl+\n" + std::string(kLanguageBody);
    EXPECT_EQ(vandrel::test::read_file(run.dir / "isl.rkt"), isl);
    EXPECT_EQ(vandrel::test::read_file(run.dir / "r.rkt"), level_file(vandrel::LanguageLevel::Advanced, run.dir / "r.rkt"));
    EXPECT_EQ(racket_output(run.dir / "isl.rkt"), "42\n");
    EXPECT_EQ(racket_output(run.dir / "r.rkt"), "42\n");
}

constexpr const char* kStructBody = "(define-struct pt (x y))\n(first (map (lambda (n) (make-pt n n)) (list 8)))\n";
constexpr const char* kSdpBody = "(define f (lambda (x) (* 2 x)))\n(f 21)\n(list 1 2)\n";

// Three files open and unmodified whose language another program changes
// once the script has run each: an Intermediate Student with lambda header
// made Beginning Student's, a DeinProgramm header made Anfänger's (both with
// sed -i, as a user would), and a header replaced by `#lang racket`.
void prepare_outside_language_change(const fs::path& dir, std::vector<pid_t>& helpers) {
    using vandrel::LanguageLevel;
    vandrel::test::write_file(dir / "isl.rkt", vandrel::text_with_lang_header(
        LanguageLevel::IntermediateLambda, vandrel::teaching_settings_for_level(LanguageLevel::IntermediateLambda),
        dir / "isl.rkt", kStructBody));
    vandrel::test::write_file(dir / "lang.rkt", vandrel::text_with_lang_header(
        LanguageLevel::IntermediateLambda, vandrel::teaching_settings_for_level(LanguageLevel::IntermediateLambda),
        dir / "lang.rkt", kStructBody));
    vandrel::test::write_file(dir / "sdp.rkt", vandrel::text_with_lang_header(
        LanguageLevel::SdpVanilla, vandrel::teaching_settings_for_level(LanguageLevel::SdpVanilla), dir / "sdp.rkt",
        kSdpBody));
    for (const char* name : {"isl.rkt", "sdp.rkt", "lang.rkt"})
        vandrel::test::write_file(dir / (std::string(name) + ".before"), vandrel::test::read_file(dir / name));
    const pid_t changer = vandrel::test::spawn_logged(
        {"/bin/sh", "-c",
         "w() { until grep -q \"automation: $1\" \"$0\" 2>/dev/null; do sleep 0.05; done; }; "
         "w 'isl opened'; sed -i 's/htdp-intermediate-lambda-reader.ss/htdp-beginner-reader.ss/' \"$1\"; "
         "w 'sdp opened'; sed -i 's/vanilla-reader.rkt/beginner-reader.rkt/' \"$2\"; "
         "w 'lang opened'; sed -i '1,3c #lang racket' \"$3\"",
         (dir / "vandrel.log").string(), (dir / "isl.rkt").string(), (dir / "sdp.rkt").string(),
         (dir / "lang.rkt").string()},
        {"PATH=/usr/bin:/bin"}, dir / "changer.log");
    ASSERT_GT(changer, 0);
    helpers.push_back(changer);
}

// Another program deletes the folder of a file opened on its own and makes
// it again, then moves it away and makes it again: the tab follows each new
// file as it follows a change in place.
void prepare_outside_folder_made_again(const fs::path& dir, std::vector<pid_t>& helpers) {
    vandrel::test::write_file(dir / "ext" / "e.rkt", "#lang racket\n(define e 1)\n");
    const pid_t changer = vandrel::test::spawn_logged(
        {"/bin/sh", "-c",
         "w() { until grep -q \"automation: $1\" \"$0\" 2>/dev/null; do sleep 0.05; done; }; cd \"$1\"; "
         "w opened; rm -rf ext; mkdir ext; printf '#lang racket\\n(define e 22)\\n' > ext/e.rkt; "
         "w 'reloaded after rm'; printf '#lang racket\\n(define e 33)\\n' > ext/e.rkt; "
         "w 'reloaded again'; mv ext ext_old; mkdir ext; printf '#lang racket\\n(define e 44)\\n' > ext/e.rkt",
         (dir / "vandrel.log").string(), dir.string()},
        {"PATH=/usr/bin:/bin"}, dir / "changer.log");
    ASSERT_GT(changer, 0);
    helpers.push_back(changer);
}

// Another program deletes an open file, later writes it anew.
void prepare_outside_delete(const fs::path& dir, std::vector<pid_t>& helpers) {
    vandrel::test::write_file(dir / "d.rkt", "#lang racket\n(define d 1)\n");
    const pid_t changer = vandrel::test::spawn_logged(
        {"/bin/sh", "-c",
         "w() { until grep -q \"automation: $1\" \"$0\" 2>/dev/null; do sleep 0.05; done; }; "
         "w opened; rm \"$1\"; w 'close asked'; printf '#lang racket\\n(define d 2)\\n' > \"$1\"",
         (dir / "vandrel.log").string(), (dir / "d.rkt").string()},
        {"PATH=/usr/bin:/bin"}, dir / "changer.log");
    ASSERT_GT(changer, 0);
    helpers.push_back(changer);
}

// While the file was gone the tab counted as unsaved (Ctrl+W asked), said
// once; back, it took the new text and closed without a question, leaving
// the file as the other program wrote it.
void check_outside_delete(const RunOutcome& run) {
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [](const std::string& l) {
                                return l.starts_with("automation: toast d.rkt was deleted on disk");
                            }),
              1);
    EXPECT_EQ(vandrel::test::read_file(run.dir / "d.rkt"), "#lang racket\n(define d 2)\n");
}

// Another program rewrites an open file in place, as `cat new > file` does:
// it empties the file, waits until the program has seen that, then writes
// the new text and closes the file.
void prepare_outside_rewrite_in_place(const fs::path& dir, std::vector<pid_t>& helpers) {
    vandrel::test::write_file(dir / "w.rkt", "#lang racket\n(define a 1)\n(define b 2)\n(define c 3)");
    const pid_t changer = vandrel::test::spawn_logged(
        {"/bin/sh", "-c",
         "until grep -q 'automation: opened' \"$0\" 2>/dev/null; do sleep 0.05; done; exec 3>\"$1\"; "
         "until grep -q \"document watch: $1 is being written\" \"$0\" 2>/dev/null; do sleep 0.05; done; "
         "printf '#lang racket\\n(define a 1)\\n(define b 2)\\n(define c 30)' >&3; exec 3>&-",
         (dir / "vandrel.log").string(), (dir / "w.rkt").string()},
        {"PATH=/usr/bin:/bin"}, dir / "changer.log");
    ASSERT_GT(changer, 0);
    helpers.push_back(changer);
}

// Each reload took the file's new language: Run used it, and Save with no
// edit wrote the file back as the other program left it, which `racket`
// runs with the result Run showed.
void check_outside_language_change(const RunOutcome& run) {
    const auto before = [&](const char* name) {
        return vandrel::test::read_file(run.dir / (std::string(name) + ".before"));
    };
    const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    EXPECT_EQ(vandrel::test::read_file(run.dir / "isl.rkt"),
              replaced(before("isl.rkt"), "htdp-intermediate-lambda-reader.ss", "htdp-beginner-reader.ss"));
    EXPECT_NE(racket_output(run.dir / "isl.rkt", true).find("map: this function is not defined"), std::string::npos);
    EXPECT_EQ(vandrel::test::read_file(run.dir / "sdp.rkt"),
              replaced(before("sdp.rkt"), "vanilla-reader.rkt", "beginner-reader.rkt"));
    EXPECT_NE(racket_output(run.dir / "sdp.rkt", true).find("list: Variable ist nicht definiert"), std::string::npos);
    EXPECT_EQ(vandrel::test::read_file(run.dir / "lang.rkt"), "#lang racket\n" + std::string(kStructBody));
    EXPECT_EQ(racket_output(run.dir / "lang.rkt"), "#<pt>\n");
}

// Switches that change no text (between hidden headers, from R5RS) undone
// and redone: the level came back with the typing before the switch kept,
// and the files saved then hold what was on show, which `racket` runs.
void prepare_undo_textless_switch(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "isl.rkt", level_file(vandrel::LanguageLevel::IntermediateLambda, dir / "isl.rkt"));
    vandrel::test::write_file(dir / "r.rkt", "#lang racket\n" + std::string(kLanguageBody));
    vandrel::test::write_file(dir / "r5.rkt", "(define x 41)\n(display (+ x 1))\n");
    vandrel::LangMemory memory;
    memory.files = {{fs::canonical(dir / "r5.rkt"), "r5rs"}};
    vandrel::test::write_file(dir / "config" / "languages.json", memory.serialize());
}

void check_undo_textless_switch(const RunOutcome& run) {
    using vandrel::LanguageLevel;
    const fs::path isl = run.dir / "isl.rkt";
    EXPECT_EQ(vandrel::test::read_file(isl),
              vandrel::text_with_lang_header(LanguageLevel::IntermediateLambda,
                                             vandrel::teaching_settings_for_level(LanguageLevel::IntermediateLambda),
                                             isl, std::string(kLanguageBody) + " ;; hi"));
    EXPECT_EQ(racket_output(isl), "42\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "r.rkt"),
              level_file(LanguageLevel::IntermediateLambda, run.dir / "r.rkt"));
    EXPECT_EQ(racket_output(run.dir / "r.rkt"), "42\n");
    auto memory = vandrel::LangMemory::deserialize(vandrel::test::read_file(run.dir / "config" / "languages.json"));
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->files.at(fs::canonical(run.dir / "r5.rkt")), "r5rs");
}

// Two R5RS files remembered in languages.json, each switched to Beginning
// Student and closed with Don't Save (one renamed in the Files panel first):
// each opens again as R5RS, and the memory holds the files as they are.
void prepare_dont_save_keeps_language(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "proj" / "a.rkt", "(define (f x) (* x 2))\n(display (f 21))\n");
    vandrel::test::write_file(dir / "proj" / "b.rkt", "(define (g x) (* x 3))\n(display (g 21))\n");
    const fs::path proj = fs::canonical(dir / "proj");
    vandrel::LangMemory memory;
    memory.files = {{proj / "a.rkt", "r5rs"}, {proj / "b.rkt", "r5rs"}};
    vandrel::test::write_file(dir / "config" / "languages.json", memory.serialize());
}

void check_dont_save_keeps_language(const RunOutcome& run) {
    const fs::path proj = fs::canonical(run.dir / "proj");
    auto memory = vandrel::LangMemory::deserialize(vandrel::test::read_file(run.dir / "config" / "languages.json"));
    ASSERT_TRUE(memory);
    const std::map<fs::path, std::string> want = {{proj / "a.rkt", "r5rs"}, {proj / "c.rkt", "r5rs"}};
    EXPECT_EQ(memory->files, want);
    EXPECT_EQ(vandrel::test::read_file(proj / "a.rkt"), "(define (f x) (* x 2))\n(display (f 21))\n");
}

// An R5RS file remembered in languages.json and a Pretty Big file in a
// folder, both renamed in the Files panel: their entries name the new places.
void prepare_rename_keeps_language(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "proj" / "old.rkt", "(define (f x) (* x 2))\n(display (f 21))\n");
    vandrel::test::write_file(dir / "proj" / "sub" / "pb.rkt", "(+ 1 2)\n");
    const fs::path proj = fs::canonical(dir / "proj");
    vandrel::LangMemory memory;
    memory.files = {{proj / "old.rkt", "r5rs"}, {proj / "sub" / "pb.rkt", "pretty-big"}};
    vandrel::test::write_file(dir / "config" / "languages.json", memory.serialize());
}

void check_rename_keeps_language(const RunOutcome& run) {
    const fs::path proj = fs::canonical(run.dir / "proj");
    auto memory = vandrel::LangMemory::deserialize(vandrel::test::read_file(run.dir / "config" / "languages.json"));
    ASSERT_TRUE(memory);
    const std::map<fs::path, std::string> want = {{proj / "new.rkt", "r5rs"}, {proj / "sub2" / "pb.rkt", "pretty-big"}};
    EXPECT_EQ(memory->files, want);
}

// The Settings window on the default 1480 × 940 window lies at (310, 160)–
// (1170, 780): its edges, the page list's background and divider, the
// selected page's row; a click on "Editor" moves the selection there; Escape,
// the close button and the scrim each close it, and it reopens on Appearance.
void check_settings_window(const RunOutcome& run) {
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const vandrel::UiColors ui = vandrel::UiColors::from_theme(theme);
    auto rgb_of = [](vandrel::Color c) {
        const vandrel::StraightRgba s = vandrel::to_straight_rgba(c);
        return Rgb{s.r, s.g, s.b};
    };
    const Rgb fill = rgb_of(ui.popup_fill);
    const Rgb list = rgb_of(vandrel::flatten_onto(vandrel::color_with_alpha(ui.hover_fill, 120), ui.popup_fill));
    const Rgb selected = rgb_of(ui.open_fill);
    const Rgb divider = rgb_of(ui.separator);
    auto shot = [&](const char* name) {
        auto img = load_png(run.dir / "shots" / name);
        EXPECT_TRUE(img) << name;
        return img;
    };
    // The blank strip between the divider and the page area is the dialog's fill.
    auto open = [&](const vandrel::DecodedImage& img) {
        int n = 0;
        for (std::uint32_t y = 200; y < 760; ++y)
            for (std::uint32_t x = 512; x < 533; ++x) n += near(pixel(img, x, y), fill, 2);
        return n > 20 * 540;
    };
    auto row_is_selected = [&](const vandrel::DecodedImage& img, int row) {
        return near(pixel(img, 480, 236 + 36 * row), selected, 2);
    };

    auto appearance = shot("appearance.png");
    ASSERT_TRUE(appearance);
    ASSERT_EQ(appearance->width, 1480u);
    EXPECT_TRUE(open(*appearance));
    const vandrel::DecodedImage& a = *appearance;
    // Right, top and bottom edges: the fill inside, something else outside.
    EXPECT_TRUE(near(pixel(a, 1166, 470), fill, 2));
    EXPECT_FALSE(near(pixel(a, 1173, 470), fill, 2));
    EXPECT_TRUE(near(pixel(a, 900, 163), fill, 2));
    EXPECT_FALSE(near(pixel(a, 900, 156), fill, 2));
    EXPECT_TRUE(near(pixel(a, 900, 776), fill, 2));
    EXPECT_FALSE(near(pixel(a, 900, 783), fill, 2));
    // Left edge and the page list's background, then the divider at x0 + 200.
    EXPECT_TRUE(near(pixel(a, 314, 700), list, 2));
    EXPECT_FALSE(near(pixel(a, 306, 700), list, 2));
    EXPECT_TRUE(near(pixel(a, 400, 700), list, 2));
    EXPECT_TRUE(near(pixel(a, 510, 700), divider, 2));
    EXPECT_TRUE(row_is_selected(a, 0));
    EXPECT_FALSE(row_is_selected(a, 1));

    auto editor = shot("editor.png");
    ASSERT_TRUE(editor);
    EXPECT_TRUE(row_is_selected(*editor, 1));
    EXPECT_FALSE(row_is_selected(*editor, 0));

    for (const char* closed : {"escaped.png", "closed_by_button.png", "closed_by_scrim.png"}) {
        auto img = shot(closed);
        if (img) {
            EXPECT_FALSE(open(*img)) << closed;
        }
    }
    for (const char* opened : {"reopened.png", "open_again.png"}) {
        auto img = shot(opened);
        ASSERT_TRUE(img);
        EXPECT_TRUE(open(*img)) << opened;
        EXPECT_TRUE(row_is_selected(*img, 0)) << opened;
    }
}

// b's tab went to the end (a c d b), so Next Tab from d reached b; without
// the move it would have wrapped to a.
void check_tab_drag(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "a.rkt"), "(a)\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "b.rkt"), "Z(b)\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "d.rkt"), "(d)\n");
}

// Thirty files overflow the tab strip; Ctrl+Tab wrapped round to the
// first and Ctrl+Shift+Tab back to the last, which took the typed "Z". The
// strip was scrolled to show it: the active tab's fill is on screen.
void prepare_thirty_files(const fs::path& dir, std::vector<pid_t>&) {
    for (int i = 1; i <= 30; ++i) {
        const std::string n = (i < 10 ? "t0" : "t") + std::to_string(i);
        std::ofstream(dir / (n + ".rkt")) << "(" << n << ")\n";
    }
}

void check_tab_revealed_by_keys(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "t30.rkt"), "Z(t30)\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "t01.rkt"), "(t01)\n");
    auto shot = load_png(run.dir / "shots" / "tabs.png");
    ASSERT_TRUE(shot) << "screenshot missing or unreadable";
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const Rgb open = rgb_of(vandrel::UiColors::from_theme(theme).open_fill);
    // The editor's strip lies below the title bar, in the left half (the
    // right dock's tabs have the same fill); the active tab's fill is 32
    // points high and as wide as its name.
    EXPECT_GE(count_near(*shot, 0, 46, static_cast<float>(shot->width) / 2, 86, open, 2), 1500)
        << "the active tab is not in view";
}

void prepare_tab_files(const fs::path& dir, std::vector<pid_t>&) {
    for (const char* n : {"a", "b", "c", "d"}) std::ofstream(dir / (std::string(n) + ".rkt")) << "(" << n << ")\n";
}

const char* const kTwoDefinitions = "(define (f x) x)\n(define (g y) y)\n";

void prepare_two_definitions(const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "o.rkt") << kTwoDefinitions; }

// The status bar's Outline button showed the Outline; its second row put
// the caret on g.
void check_outline_click(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "o.rkt"), "(define (f x) x)\n(define (zzg y) y)\n");
}

// Search in Project found "(g" in the open document (no folder is open)
// and its hit selected it; the typed X replaced the match.
void check_search_click(const RunOutcome& run) {
    const auto lines = file_lines(run.dir / "o.rkt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "(define (f x) x)");
    EXPECT_TRUE(lines[1].starts_with("(define X y)")) << lines[1];
}

// Two project tabs: proj with app/trim.rkt (three lines that hold "tidy")
// and proj2 with other.rkt (one that holds "own", none "tidy").
void prepare_search_per_project(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "config" / "last-version", std::string(vandrel::vandrel_version));
    vandrel::test::write_file(dir / "proj" / "app" / "trim.rkt",
                              "#lang racket\n(define (tidy s) s)\n(tidy \"a\")\n(tidy \"b\")\n");
    vandrel::test::write_file(dir / "proj2" / "other.rkt", "#lang racket\n(define own 1)\n");
}

// proj's hit opened trim.rkt in proj, not in proj2; nothing was written.
void check_search_per_project(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "proj" / "app" / "trim.rkt"),
              "#lang racket\n(define (tidy s) s)\n(tidy \"a\")\n(tidy \"b\")\n");
}

// app/new_mod.rkt defines `triple` on lines 2 and 3; once the panel lists
// them, another program puts three lines after the first.
void prepare_search_outside_change(const fs::path& dir, std::vector<pid_t>& helpers) {
    vandrel::test::write_file(dir / "config" / "last-version", std::string(vandrel::vandrel_version));
    const fs::path file = dir / "proj" / "app" / "new_mod.rkt";
    vandrel::test::write_file(file, "#lang racket\n(define (triple x)\n  (* 3 x)) ; triple it\n");
    const pid_t writer = vandrel::test::spawn_logged(
        {"/bin/sh", "-c",
         "while [ ! -s \"$1\" ]; do sleep 0.05; done; sed -i '1a ;; one\\n;; two\\n;; three' \"$2\" && touch \"$3\"", "sh",
         (dir / "shots" / "searched.png").string(), file.string(), (dir / "edited").string()},
        {"PATH=/usr/bin:/bin"}, dir / "writer.log");
    ASSERT_GT(writer, 0);
    helpers.push_back(writer);
}

void check_search_outside_change(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "proj" / "app" / "new_mod.rkt"),
              "#lang racket\n;; one\n;; two\n;; three\n(define (triple x)\n  (* 3 x)) ; triple it\n");
}

// proj/one.rkt defines `zebra` on its second line; the script types two
// lines above it in the open document.
void prepare_search_follows_edits(const fs::path& dir, std::vector<pid_t>&) {
    vandrel::test::write_file(dir / "config" / "last-version", std::string(vandrel::vandrel_version));
    vandrel::test::write_file(dir / "proj" / "one.rkt", "#lang racket\n(define zebra 1)\n");
}

// proj holds one.rkt (one hit of "zebra") and two.rkt (none); once the panel
// lists the hit, another program appends one to two.rkt, creates three.rkt
// with another and removes one.rkt. The first hit is three.rkt's, in
// index order.
void prepare_search_gains_hits(const fs::path& dir, std::vector<pid_t>& helpers) {
    vandrel::test::write_file(dir / "config" / "last-version", std::string(vandrel::vandrel_version));
    const fs::path proj = dir / "proj";
    vandrel::test::write_file(proj / "one.rkt", "#lang racket\n(define zebra 1)\n");
    vandrel::test::write_file(proj / "two.rkt", "#lang racket\n");
    const pid_t writer = vandrel::test::spawn_logged(
        {"/bin/sh", "-c",
         "while [ ! -s \"$1\" ]; do sleep 0.05; done; cd \"$2\" && echo '(define zebra2 3)' >> two.rkt && "
         "echo zebra3 > three.rkt && rm one.rkt && touch \"$3\"",
         "sh", (dir / "shots" / "searched.png").string(), proj.string(), (dir / "written").string()},
        {"PATH=/usr/bin:/bin"}, dir / "writer.log");
    ASSERT_GT(writer, 0);
    helpers.push_back(writer);
}

// No hit was left to a file gone from disk.
void check_search_gains_hits(const RunOutcome& run) {
    for (const std::string& l : run.lines) EXPECT_FALSE(l.starts_with("automation: toast Could not open")) << l;
}

// --- What's New, the recorder and printing ----------------------------------

// Where the What's New page puts its first heading in a window w × h.
struct PageGeometry {
    vandrel::Box content;
    float left = 0, heading_top = 0;
};
PageGeometry whats_new_geometry(float w, float h) {
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(w, h);
    PageGeometry out;
    out.content = g.content;
    const float vy0 = g.content.y0 + 1, vy1 = g.content.y1 - 1;
    const float column = std::clamp(g.content.x1 - g.content.x0 - 64, 200.0f, 680.0f);
    out.left = (g.content.x0 + g.content.x1) / 2 - column / 2;
    out.heading_top = vy0 + std::clamp(0.08f * (vy1 - vy0), 28.0f, 64.0f) + 82;
    return out;
}

// Pixels of the theme's accent colour (the "Installed" badge's text) right of
// the first heading.
int badge_pixels(const vandrel::DecodedImage& img) {
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const vandrel::Color a = theme.text_accent;
    const PageGeometry p = whats_new_geometry(static_cast<float>(img.width), static_cast<float>(img.height));
    int n = 0;
    for (int y = static_cast<int>(p.heading_top); y < static_cast<int>(p.heading_top) + 24; ++y)
        for (int x = static_cast<int>(p.left) + 90; x < static_cast<int>(p.left) + 200; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
            if (std::abs(img.rgba[i] - a.r) + std::abs(img.rgba[i + 1] - a.g) + std::abs(img.rgba[i + 2] - a.b) < 60) ++n;
        }
    return n;
}

// The content area of two screenshots holds the same pixels.
bool same_page(const vandrel::DecodedImage& a, const vandrel::DecodedImage& b) {
    if (a.width != b.width || a.height != b.height) return false;
    const PageGeometry p = whats_new_geometry(static_cast<float>(a.width), static_cast<float>(a.height));
    for (int y = static_cast<int>(p.content.y0) + 2; y < static_cast<int>(p.content.y1) - 2; ++y)
        for (int x = static_cast<int>(p.content.x0) + 2; x < static_cast<int>(p.content.x1) - 2; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 4;
            if (!std::equal(&a.rgba[i], &a.rgba[i] + 3, &b.rgba[i])) return false;
        }
    return true;
}

void check_whats_new_first(const RunOutcome& run) {
    auto first = load_png(run.dir / "shots" / "first.png");
    ASSERT_TRUE(first);
    EXPECT_GE(badge_pixels(*first), 15) << "no badge beside the first heading";
    EXPECT_EQ(vandrel::test::read_file(run.dir / "config" / "last-version"), "1.0.0-beta.11");
}

void check_whats_new_again(const RunOutcome& run) {
    auto start = load_png(run.dir / "shots" / "start.png");
    auto shown = load_png(run.dir / "shots" / "shown.png");
    auto scrolled = load_png(run.dir / "shots" / "scrolled.png");
    auto again = load_png(run.dir / "shots" / "again.png");
    ASSERT_TRUE(start && shown && scrolled && again);
    EXPECT_EQ(badge_pixels(*start), 0) << "What's New shown on a start without an update";
    EXPECT_GE(badge_pixels(*shown), 15);
    EXPECT_FALSE(same_page(*shown, *scrolled)) << "the scroll moved nothing";
    EXPECT_TRUE(same_page(*shown, *again)) << "a second opening does not start at the top";
    EXPECT_EQ(vandrel::test::read_file(run.dir / "config" / "last-version"), "1.0.0-beta.11");
}

// A stand-in ffmpeg in $DIR/bin running `body`.
void fake_ffmpeg(const fs::path& dir, const std::string& body) {
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "ffmpeg") << "#!/bin/sh\n" << body << "\n";
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
}

void prepare_counting_ffmpeg(const fs::path& dir, std::vector<pid_t>&) {
    const std::string d = dir.string();
    fake_ffmpeg(dir, "echo started >> '" + d + "/ffmpeg-starts.txt'\nprintf '%s\\n' \"$@\" > '" + d +
                         "/ffmpeg-args.txt'\nexec wc -c > '" + d + "/ffmpeg-bytes.txt'");
}

std::size_t counted_bytes(const RunOutcome& run) {
    const std::string text = vandrel::test::read_file(run.dir / "ffmpeg-bytes.txt");
    return text.empty() ? 0 : std::stoul(text);
}

void check_counting_ffmpeg(const RunOutcome& run) {
    std::string want;
    for (const char* a : {"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "900x640", "-r", "30",
                          "-i", "-", "-c:v", "libx264", "-preset", "slow", "-crf", "18", "-pix_fmt", "yuv420p",
                          "-movflags", "+faststart"})
        want += std::string(a) + "\n";
    want += (run.dir / "fake.mp4").string() + "\n";
    EXPECT_EQ(vandrel::test::read_file(run.dir / "ffmpeg-args.txt"), want);
    EXPECT_EQ(counted_bytes(run), 60u * 900 * 640 * 4);
}

void check_short_recordings(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "ffmpeg-starts.txt"), "started\n") << "one ffmpeg, for one frame";
    EXPECT_EQ(counted_bytes(run), 900u * 640 * 4);
    for (const auto& l : run.lines) EXPECT_EQ(l.find("short.mp4"), std::string::npos) << l;
    for (const auto& l : run.lines) EXPECT_EQ(l.find("negative.mp4"), std::string::npos) << l;
}

// ffprobe's "key=value" lines about the video stream of `file`.
std::map<std::string, std::string> probe_video(const fs::path& file, const fs::path& dir) {
    const fs::path out = dir / "probe.txt";
    EXPECT_TRUE(vandrel::test::run_ok({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                       "-show_entries", "stream=nb_read_frames,width,height", "-of",
                                       "default=noprint_wrappers=1", file.string()},
                                      {"PATH=/usr/bin:/bin"}, out, 60s));
    std::map<std::string, std::string> fields;
    std::istringstream in(vandrel::test::read_file(out));
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    return fields;
}

void check_recorded_demo(const RunOutcome& run) {
    const fs::path video = run.dir / "demo.mp4";
    ASSERT_TRUE(fs::exists(video));
    auto fields = probe_video(video, run.dir);
    EXPECT_EQ(fields["nb_read_frames"], "60");
    // The window's smallest size.
    EXPECT_EQ(fields["width"], "760");
    EXPECT_EQ(fields["height"], "480");
    // The middle frame shows the typed line: ink on the editor's fourth row.
    ASSERT_TRUE(vandrel::test::run_ok({"ffmpeg", "-v", "error", "-i", video.string(), "-vf", "select=eq(n\\,30)",
                                       "-vframes", "1", "-y", (run.dir / "middle.png").string()},
                                      {"PATH=/usr/bin:/bin"}, run.dir / "extract.log", 60s));
    auto mid = load_png(run.dir / "middle.png");
    ASSERT_TRUE(mid);
    vandrel::Layout layout = vandrel::Layout::defaults();
    layout.left.open = false;
    layout.right.open = false;
    const vandrel::Box e = vandrel::test::editor_rect(
        vandrel::test::default_workbench(static_cast<float>(mid->width), static_cast<float>(mid->height), layout));
    const std::size_t bg_at = (static_cast<std::size_t>(e.y1 - 8) * mid->width + static_cast<std::size_t>(e.x1 - 20)) * 4;
    const int row_h = static_cast<int>(16 * 1.6f);
    int ink = 0;
    for (int y = static_cast<int>(e.y0) + 3 * row_h + 2; y < static_cast<int>(e.y0) + 4 * row_h; ++y)
        for (int x = static_cast<int>(e.x0) + 40; x < static_cast<int>((e.x0 + e.x1) / 2); ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * mid->width + x) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(mid->rgba[i + c] - mid->rgba[bg_at + c]);
            if (d > 90) ++ink;
        }
    EXPECT_GT(ink, 40) << "no typed text in the recorded frame";
}

const char* const kPrintFixture =
    "#lang racket\n(define greeting \"hello <world> & \\\"you\\\"\")\n; a line comment\n#| a block\ncomment over\nthree "
    "lines |#\n(displayln greeting)\n";

// A stand-in xdg-open in $DIR/bin that leaves its argument in $DIR/opened.txt.
void fake_xdg_open(const fs::path& dir) {
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir / "opened.new").string()
                                            << "'\nmv '" << (dir / "opened.new").string() << "' '"
                                            << (dir / "opened.txt").string() << "'\n";
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
}

void prepare_print(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream(dir / "a.rkt") << kPrintFixture;
    fake_xdg_open(dir);
}

void check_print(const RunOutcome& run) {
    ASSERT_TRUE(vandrel::test::wait_until([&] { return fs::exists(run.dir / "opened.txt"); }, 60s)) << "nothing opened";
    const fs::path page = vandrel::test::read_file(run.dir / "opened.txt");
    ASSERT_FALSE(page.empty());
    // A private folder of its own, not the temporary folder itself.
    EXPECT_EQ(page.filename(), "vandrel-print-1.html");
    EXPECT_NE(page.parent_path(), fs::path("/tmp"));
    EXPECT_EQ(fs::status(page.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    const fs::path json_out = run.dir / "page.json";
    ASSERT_TRUE(vandrel::test::run_ok({"python3", (fs::path(VANDREL_SOURCE_DIR) / "tests/e2e/html_rows.py").string(),
                                       page.string()},
                                      {"PATH=/usr/bin:/bin"}, json_out, 30s))
        << vandrel::test::read_file(json_out);
    const nlohmann::json parsed = nlohmann::json::parse(vandrel::test::read_file(json_out));
    EXPECT_EQ(parsed["title"], "a.rkt");
    EXPECT_EQ(parsed["h1"], "a.rkt");
    std::string joined;
    std::size_t number = 0;
    for (const auto& row : parsed["rows"]) {
        ASSERT_EQ(row.size(), 2u);
        EXPECT_EQ(row[0].get<std::string>(), std::to_string(++number));
        std::string cell = row[1].get<std::string>();
        if (cell == "\u00a0") cell.clear();
        if (number > 1) joined += "\n";
        joined += cell;
    }
    EXPECT_EQ(joined, kPrintFixture);
    // The comment's span: One Light's comment colour, italic.
    const vandrel::Theme one_light = vandrel::theme_by_name(vandrel::load_theme_catalog(), "One Light");
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", one_light.syntax_comment.color.r,
                  one_light.syntax_comment.color.g, one_light.syntax_comment.color.b);
    bool found = false;
    for (const auto& span : parsed["spans"])
        if (span[1].get<std::string>() == "; a line comment") {
            found = true;
            EXPECT_EQ(span[0].get<std::string>(),
                      std::string("color:") + colour + (one_light.syntax_comment.italic ? ";font-style:italic" : ""));
        }
    EXPECT_TRUE(found) << "no span around the line comment";
    EXPECT_TRUE(one_light.syntax_comment.italic);
    std::error_code ec;
    fs::remove_all(page.parent_path(), ec);
}

// --- the whole workbench -------------------------------------------------------

// Started without a file in a 1280 × 800 window with the first-start dock
// layout; every place below comes from the layout's geometry functions.
void prepare_workbench(const fs::path& dir, std::vector<pid_t>&) {
    // This version ran before: the welcome screen, not What's New, takes the centre.
    vandrel::test::write_file(dir / "config" / "last-version", std::string(vandrel::vandrel_version));
}

// Pixels of `img` inside `b` within `tolerance` of `c` in every channel.
int count_near(const vandrel::DecodedImage& img, vandrel::Box b, std::array<int, 3> c, int tolerance) {
    int n = 0;
    for (auto y = static_cast<std::uint32_t>(std::max(b.y0, 0.0f)); y < std::min<std::uint32_t>(b.y1, img.height); ++y)
        for (auto x = static_cast<std::uint32_t>(std::max(b.x0, 0.0f)); x < std::min<std::uint32_t>(b.x1, img.width); ++x)
            n += near(pixel(img, x, y), {c[0], c[1], c[2]}, tolerance);
    return n;
}

bool pixel_is(const vandrel::DecodedImage& img, float x, float y, std::array<int, 3> c, int tolerance = 2) {
    return near(pixel(img, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), {c[0], c[1], c[2]}, tolerance);
}

void check_workbench(const RunOutcome& run) {
    using vandrel::Box;
    using vandrel::test::on_screen;
    auto shot = load_png(run.dir / "shots" / "workbench.png");
    ASSERT_TRUE(shot) << "screenshot missing or unreadable";
    ASSERT_EQ(shot->width, 1280u);
    ASSERT_EQ(shot->height, 800u);
    const vandrel::DecodedImage& img = *shot;
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const vandrel::UiColors ui = vandrel::UiColors::from_theme(theme);
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(1280, 800);
    ASSERT_TRUE(g.left && g.right);
    ASSERT_FALSE(g.bottom) << "the first-start bottom dock is closed";
    const auto window_fill = on_screen(ui.window_fill, ui.window_fill);
    const auto accent_on_tab = on_screen(vandrel::accent_color(theme), ui.open_fill);
    const auto icon_on_dock = on_screen(theme.icon, ui.base_fill);
    // A glyph: at least a few pixels of its colour, where its strokes are solid.
    constexpr int kGlyphPixels = 6, kInk = 40;

    // Title bar: the window's fill between the Menu button and the right
    // group, and the Run glyph in the positive colour (no document runs).
    const Box& bar = g.title_bar;
    const vandrel::TitleRightGroup t = vandrel::title_right_group(g.title_inner, 0);
    EXPECT_TRUE(pixel_is(img, (g.menu_button.x1 + t.run.x0) / 2, (bar.y0 + bar.y1) / 2, window_fill));
    EXPECT_TRUE(pixel_is(img, bar.x0 + 2, bar.y0 + 2, window_fill));
    EXPECT_GE(count_near(img, t.run, on_screen(ui.positive, ui.window_fill), kInk), kGlyphPixels) << "Run glyph";

    // Centre: no document, so the welcome screen and nothing else, with no
    // tab strip line; its logo's light top and blue.
    const Box e = g.editor;
    const float strip_line = e.y0 + 39;
    int line_pixels = 0;
    for (float x = e.x0 + 20; x < e.x1 - 20; ++x)
        line_pixels += pixel_is(img, x, strip_line, on_screen(ui.separator, ui.base_fill), 6);
    EXPECT_EQ(line_pixels, 0) << "a tab strip line above the welcome screen";
    EXPECT_TRUE(pixel_is(img, (e.x0 + e.x1) / 2, strip_line, on_screen(ui.base_fill, ui.window_fill)));
    const float column = std::min(e.x1 - e.x0 - 48, 560.0f);
    const float lx = (e.x0 + e.x1) / 2 - column / 2, ly = e.y0 + std::max((e.y1 - e.y0) * 0.12f, 36.0f);
    const Box logo{lx, ly - 2, lx + 40, ly + 60};
    EXPECT_GT(count_near(img, logo, {0xe8, 0xeb, 0xee}, 7), 5) << "the logo's light top";
    EXPECT_GT(count_near(img, logo, {0x61, 0xaf, 0xef}, 40), 5) << "the logo's blue";

    // Left dock: three icon tabs (28 square, 2 apart, from 6 in and 6 down);
    // the shown one (Files) filled as open with its glyph in the accent colour.
    const Box& l = g.left->panel;
    for (int i = 0; i < 3; ++i) {
        const float x = l.x0 + 6 + 30.0f * static_cast<float>(i), y = l.y0 + 6;
        const Box tab{x, y, x + 28, y + 28};
        if (i == 0) {
            EXPECT_TRUE(pixel_is(img, x + 3, y + 14, on_screen(ui.open_fill, ui.base_fill))) << "shown tab's fill";
            EXPECT_GE(count_near(img, tab, accent_on_tab, kInk), kGlyphPixels) << "shown tab's glyph";
        } else {
            EXPECT_GE(count_near(img, tab, icon_on_dock, kInk), kGlyphPixels) << "icon tab " << i;
            EXPECT_EQ(count_near(img, tab, on_screen(vandrel::accent_color(theme), ui.base_fill), 20), 0) << i;
        }
    }
    EXPECT_TRUE(pixel_is(img, l.x0 + 6 + 90 + 14, l.y0 + 20, on_screen(ui.base_fill, ui.window_fill)))
        << "a fourth tab";

    // Right dock: crowded, so the shown Interactions tab is labelled (its
    // glyph in the accent colour, 10 in from the tab's left) and the other
    // four are icon tabs after it.
    const Box& r = g.right->panel;
    EXPECT_GE(count_near(img, Box{r.x0 + 14, r.y0 + 10, r.x0 + 34, r.y0 + 30}, accent_on_tab, kInk), kGlyphPixels)
        << "Interactions glyph";
    EXPECT_TRUE(pixel_is(img, r.x0 + 8, r.y0 + 20, on_screen(ui.open_fill, ui.base_fill))) << "shown tab's fill";
    // Past the labelled tab (its text is about 90 wide) and short of the
    // header's two action buttons.
    const Box others{r.x0 + 150, r.y0 + 6, r.x1 - 70, r.y0 + 34};
    EXPECT_GE(count_near(img, others, icon_on_dock, kInk), 3 * kGlyphPixels) << "the other tabs' glyphs";
    EXPECT_EQ(count_near(img, others, on_screen(vandrel::accent_color(theme), ui.base_fill), 20), 0);

    // Status bar: the window's fill, and the Outline button (the third 26-wide
    // button from 10 in, 2 apart) with its glyph in the icon colour.
    const Box& s = g.status_bar;
    const float cy = (s.y0 + s.y1) / 2;
    EXPECT_TRUE(pixel_is(img, (s.x0 + s.x1) / 2, cy, window_fill));
    EXPECT_TRUE(pixel_is(img, s.x0 + 4, cy, window_fill));
    const Box outline{s.x0 + 10 + 2 * 28, cy - 13, s.x0 + 10 + 2 * 28 + 26, cy + 13};
    EXPECT_GE(count_near(img, outline, on_screen(theme.icon, ui.window_fill), kInk), kGlyphPixels) << "Outline glyph";
    EXPECT_TRUE(pixel_is(img, outline.x0 + 2, cy, window_fill)) << "the Outline button is not shown as open";
}

// The status bar's problem counter (its second button) opened the bottom
// dock with Problems shown: the labelled tab's glyph in the accent colour
// where the opened dock's first tab sits, absent before the click.
void check_problems_click(const RunOutcome& run) {
    using vandrel::test::on_screen;
    auto before = load_png(run.dir / "shots" / "before.png");
    auto after = load_png(run.dir / "shots" / "after.png");
    ASSERT_TRUE(before && after) << "screenshots missing or unreadable";
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const vandrel::UiColors ui = vandrel::UiColors::from_theme(theme);
    vandrel::Layout opened = vandrel::Layout::defaults();
    ASSERT_FALSE(vandrel::test::default_workbench(1280, 800, opened).bottom);
    opened.bottom.open = true;
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(1280, 800, opened);
    ASSERT_TRUE(g.bottom);
    const vandrel::Box& b = g.bottom->panel;
    const vandrel::Box glyph{b.x0 + 14, b.y0 + 10, b.x0 + 34, b.y0 + 30};
    const auto accent = on_screen(vandrel::accent_color(theme), ui.open_fill);
    EXPECT_EQ(count_near(*before, glyph, accent, 40), 0);
    EXPECT_GE(count_near(*after, glyph, accent, 40), 6) << "no Problems tab in a bottom dock";
    EXPECT_TRUE(pixel_is(*after, b.x0 + 8, b.y0 + 20, on_screen(ui.open_fill, ui.base_fill))) << "shown tab's fill";
}

// Previous Tab made a.rkt (the first tab) active; a click on its close
// button closed it, so the typed Z went into b.rkt.
void check_tab_close_button(const RunOutcome& run) {
    EXPECT_EQ(vandrel::test::read_file(run.dir / "a.rkt"), "(a)\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "b.rkt"), "Z(b)\n");
}

// "Create Executable…" ran raco in a terminal shown in the bottom dock; the
// status bar's terminal button (its first) closed that dock and opened it
// again with the terminal shown. Open: the gap above the dock (its
// splitter) shows the window's fill, the first tab (Problems) is not the
// shown one, a later tab's glyph is in the accent colour, and the terminal
// button is filled as open.
void check_terminal_button(const RunOutcome& run) {
    using vandrel::test::on_screen;
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const vandrel::UiColors ui = vandrel::UiColors::from_theme(theme);
    vandrel::Layout opened = vandrel::Layout::defaults();
    opened.bottom.open = true;
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(1280, 800, opened);
    ASSERT_TRUE(g.bottom);
    const vandrel::Box& b = g.bottom->panel;
    const float gap_x = (b.x0 + b.x1) / 2, gap_y = (g.bottom->splitter.y0 + g.bottom->splitter.y1) / 2;
    const auto accent = on_screen(vandrel::accent_color(theme), ui.open_fill);
    const vandrel::Box first_glyph{b.x0 + 14, b.y0 + 10, b.x0 + 34, b.y0 + 30};
    const vandrel::Box later_tabs{b.x0 + 40, b.y0 + 10, b.x1 - 40, b.y0 + 30};
    const float button_y = (g.status_bar.y0 + g.status_bar.y1) / 2;
    const auto window_fill = on_screen(ui.window_fill, ui.window_fill);
    for (const char* name : {"opened.png", "closed.png", "reopened.png"}) {
        auto shot = load_png(run.dir / "shots" / name);
        ASSERT_TRUE(shot) << name;
        const bool open = std::string_view(name) != "closed.png";
        EXPECT_EQ(pixel_is(*shot, gap_x, gap_y, window_fill), open) << name;
        EXPECT_EQ(pixel_is(*shot, g.status_bar.x0 + 12, button_y, on_screen(ui.open_fill, ui.window_fill)), open)
            << name;
        if (!open) continue;
        EXPECT_EQ(count_near(*shot, first_glyph, accent, 40), 0) << name;
        EXPECT_GE(count_near(*shot, later_tabs, accent, 40), 6) << name << ": no shown terminal tab";
    }
}

// --- laid-out places ------------------------------------------------------------

// A rectangle of an "automation: place NAME X0 Y0 X1 Y1" line.
struct PlaceBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
using Places = std::map<std::string, PlaceBox>;

std::ostream& operator<<(std::ostream& out, const PlaceBox& b) {
    return out << "[" << b.x0 << ", " << b.y0 << " .. " << b.x1 << ", " << b.y1 << "]";
}

// The places of the last "log_places" step logged before the line `marker`
// (one step logs its lines one after another).
Places places_before(const RunOutcome& run, std::string_view marker) {
    constexpr std::string_view kPlace = "automation: place ";
    Places block, last;
    bool in_block = false;
    for (const std::string& l : run.lines) {
        if (l == marker) return in_block ? block : last;
        if (!l.starts_with(kPlace)) {
            if (in_block) last = block;
            in_block = false;
            continue;
        }
        if (!in_block) block.clear();
        in_block = true;
        std::istringstream in(l.substr(kPlace.size()));
        std::string name;
        PlaceBox b;
        if (in >> name >> b.x0 >> b.y0 >> b.x1 >> b.y1) block[name] = b;
    }
    return {};
}

// Half a point of play for rounding.
bool box_inside(const PlaceBox& in, const PlaceBox& out) {
    return in.x0 >= out.x0 - 0.5f && in.y0 >= out.y0 - 0.5f && in.x1 <= out.x1 + 0.5f && in.y1 <= out.y1 + 0.5f;
}
bool boxes_overlap(const PlaceBox& a, const PlaceBox& b) {
    return a.x0 < b.x1 - 0.5f && b.x0 < a.x1 - 0.5f && a.y0 < b.y1 - 0.5f && b.y0 < a.y1 - 0.5f;
}

// A dock's tab strip ends 6 short of its action buttons, and its shown tab
// lies wholly within the strip.
void expect_strip_clear(const Places& places, const std::string& side, const std::string& when) {
    const auto strip = places.find("dock-strip:" + side);
    const auto actions = places.find("dock-actions:" + side);
    const auto shown = places.find("dock-shown-tab:" + side);
    ASSERT_TRUE(strip != places.end() && actions != places.end() && shown != places.end())
        << when << ": the " << side << " dock's strip, buttons and shown tab were not all logged";
    EXPECT_LE(strip->second.x1, actions->second.x0 - 6 + 0.5f) << when << ": strip " << strip->second
                                                              << " runs under the buttons " << actions->second;
    EXPECT_TRUE(box_inside(shown->second, strip->second))
        << when << ": the shown tab " << shown->second << " is not in sight in the strip " << strip->second;
}

// Four terminals opened with the right dock's + leave the + where it was
// and the newest tab in sight; a fifth click on the + opens a fifth
// terminal, whose tab is in sight too; the same in the bottom dock.
void check_dock_terminal_tabs(const RunOutcome& run) {
    const Places four = places_before(run, "automation: four terminals on the right");
    expect_strip_clear(four, "right", "four terminals");
    const Places five = places_before(run, "automation: five terminals on the right");
    expect_strip_clear(five, "right", "five terminals");
    // The + the script clicks lies in the buttons' span.
    ASSERT_TRUE(five.contains("dock-actions:right"));
    EXPECT_TRUE(box_inside(PlaceBox{1073, 66, 1073, 66}, five.at("dock-actions:right")));
    // The wheel over the strip scrolls it back toward the first tabs: the
    // shown (newest) tab moves right, the strip and the buttons stay.
    const Places scrolled = places_before(run, "automation: strip scrolled by the wheel");
    ASSERT_TRUE(scrolled.contains("dock-strip:right") && scrolled.contains("dock-shown-tab:right"));
    EXPECT_TRUE(box_inside(PlaceBox{900, 66, 900, 66}, scrolled.at("dock-strip:right")))
        << "the wheel was not over the strip " << scrolled.at("dock-strip:right");
    const auto same = [](const PlaceBox& a, const PlaceBox& b) { return box_inside(a, b) && box_inside(b, a); };
    EXPECT_TRUE(same(scrolled.at("dock-strip:right"), five.at("dock-strip:right")));
    EXPECT_GT(scrolled.at("dock-shown-tab:right").x0, five.at("dock-shown-tab:right").x0 + 20)
        << "the strip did not scroll: " << scrolled.at("dock-shown-tab:right");
    EXPECT_TRUE(same(scrolled.at("dock-actions:right"), five.at("dock-actions:right")));
    const Places bottom = places_before(run, "automation: five terminals at the bottom");
    expect_strip_clear(bottom, "bottom", "bottom dock");
    ASSERT_TRUE(bottom.contains("dock-actions:bottom"));
    EXPECT_TRUE(box_inside(PlaceBox{577, 528, 577, 528}, bottom.at("dock-actions:bottom")));
}

void check_dock_terminal_long_title(const RunOutcome& run) {
    expect_strip_clear(places_before(run, "automation: long title set"), "right", "long title");
}

// Every tab of a dock lies wholly within its strip, clear of the buttons.
void expect_every_tab_in_sight(const Places& places, const std::string& side, std::size_t tabs,
                               const std::string& when) {
    expect_strip_clear(places, side, when);
    ASSERT_TRUE(places.contains("dock-strip:" + side)) << when;
    const PlaceBox strip = places.at("dock-strip:" + side);
    for (std::size_t i = 0; i < tabs; ++i) {
        const std::string name = "dock-tab:" + side + ":" + std::to_string(i);
        ASSERT_TRUE(places.contains(name)) << when << ": " << name << " was not drawn";
        EXPECT_TRUE(box_inside(places.at(name), strip))
            << when << ": " << name << " " << places.at(name) << " is out of sight of the strip " << strip;
    }
    EXPECT_FALSE(places.contains("dock-tab:" + side + ":" + std::to_string(tabs))) << when;
}

// The left dock dragged to its smallest width (180) with Files shown, then
// the right dock at its smallest (280): every tab in sight; the Search tab
// clicked at the strip's third place was shown.
void check_docks_at_smallest(const RunOutcome& run) {
    const Places left = places_before(run, "automation: left dock at its smallest");
    ASSERT_TRUE(left.contains("dock-strip:left"));
    expect_every_tab_in_sight(left, "left", 3, "left at 180");
    // The drag reached the smallest width: 180 less the strip's insets and the buttons.
    EXPECT_LT(left.at("dock-strip:left").x1, 6 + 180) << left.at("dock-strip:left");
    EXPECT_TRUE(left.contains("dock-more:left")) << "the Files buttons that do not fit are in a menu";
    const Places clicked = places_before(run, "automation: search tab clicked");
    ASSERT_TRUE(clicked.contains("dock-shown-tab:left") && clicked.contains("dock-tab:left:2"));
    const PlaceBox shown = clicked.at("dock-shown-tab:left"), search = clicked.at("dock-tab:left:2");
    EXPECT_TRUE(box_inside(shown, search) && box_inside(search, shown)) << "the click did not show Search: " << shown;
    EXPECT_TRUE(box_inside(PlaceBox{86, 66, 86, 66}, search)) << "the script's click missed the tab " << search;
    const Places right = places_before(run, "automation: right dock at its smallest");
    expect_every_tab_in_sight(right, "right", 5, "right at 280");
}

// a.rkt requires b.rkt and c.rkt, b.rkt requires c.rkt: the require a → c
// crosses b's layer through a pass beside b, and its accent-coloured line
// shows there; with the libraries the view opens on a.rkt's node.
void check_module_graph_skips(const RunOutcome& run) {
    const Places shown = places_before(run, "automation: modules shown");
    for (const char* n : {"module-node:0", "module-node:1", "module-node:2"})
        ASSERT_TRUE(shown.contains(n)) << n << " was not drawn";
    std::vector<std::pair<std::string, PlaceBox>> passes;
    for (const auto& [name, box] : shown)
        if (name.starts_with("module-pass:")) passes.emplace_back(name, box);
    ASSERT_EQ(passes.size(), 1u) << "one require skips a layer";
    const PlaceBox pass = passes[0].second, b = shown.at("module-node:1");
    for (const char* n : {"module-node:0", "module-node:1", "module-node:2"})
        EXPECT_FALSE(boxes_overlap(pass, shown.at(n))) << "the pass " << pass << " runs behind " << n;
    EXPECT_NEAR(pass.y0, b.y0, 0.5f) << "the pass crosses b's layer";
    auto img = load_png(run.dir / "shots" / "modules.png");
    ASSERT_TRUE(img);
    // The edge's stroke along the pass: pixels unlike the panel's background
    // in the gap between b and the pass.
    int stroke = 0;
    for (auto y = static_cast<std::uint32_t>(pass.y0 + 2); y < static_cast<std::uint32_t>(pass.y1 - 2); ++y) {
        const Rgb bg = pixel(*img, static_cast<std::uint32_t>(pass.x0 - 5), y);
        for (auto x = static_cast<std::uint32_t>(pass.x0); x < static_cast<std::uint32_t>(pass.x1); ++x)
            stroke += !near(pixel(*img, x, y), bg, 12);
    }
    EXPECT_GT(stroke, 15) << "no line drawn along the pass " << pass;
    ASSERT_TRUE(shown.contains("modules-libs-switch"));
    EXPECT_TRUE(box_inside(PlaceBox{528, 113, 528, 113}, shown.at("modules-libs-switch")))
        << "the script's click missed the switch " << shown.at("modules-libs-switch");

    const Places libs = places_before(run, "automation: libraries shown");
    ASSERT_TRUE(libs.contains("modules-view") && libs.contains("module-node:0"));
    EXPECT_TRUE(box_inside(libs.at("module-node:0"), libs.at("modules-view")))
        << "a.rkt's node " << libs.at("module-node:0") << " is out of the view " << libs.at("modules-view");
}

// The documentation box of `check-equal?` on the editor's last full line and
// on its third: both wholly within the 900 × 640 window.
void check_hover_near_bottom(const RunOutcome& run) {
    const PlaceBox window{0, 0, 900, 640};
    for (const char* when : {"automation: documented near the bottom", "automation: documented near the top"}) {
        const Places p = places_before(run, when);
        ASSERT_TRUE(p.contains("hover-box")) << when;
        EXPECT_TRUE(box_inside(p.at("hover-box"), window)) << when << ": " << p.at("hover-box");
        EXPECT_GT(p.at("hover-box").y1 - p.at("hover-box").y0, 200) << when << ": the whole documentation";
    }
}

// The editor, the Interactions below it and the bottom dock stack without
// overlapping inside the content, the editor keeping room for the tab strip
// and several text lines.
void check_move_interactions_below(const RunOutcome& run) {
    for (const char* when : {"automation: moved below", "automation: below dragged up", "automation: bottom dock again"}) {
        SCOPED_TRACE(when);
        const Places p = places_before(run, when);
        ASSERT_TRUE(p.contains("area:editor-area") && p.contains("area:dock-below") && p.contains("area:dock-bottom"))
            << "an area was not logged";
        const PlaceBox e = p.at("area:editor-area"), i = p.at("area:dock-below"), b = p.at("area:dock-bottom");
        EXPECT_GE(e.y1 - e.y0, vandrel::kEditorLeastHeight - 0.5f) << "editor " << e;
        EXPECT_LE(e.y1, i.y0 + 0.5f) << e << " over " << i;
        EXPECT_LE(i.y1, b.y0 + 0.5f) << i << " over " << b;
        EXPECT_LE(b.y1, 800 - vandrel::kStatusBarHeight + 0.5f) << b;
        EXPECT_GE(i.y1 - i.y0, vandrel::kStackedLeastHeight - 0.5f) << "Interactions " << i;
    }
    // The drag started on the "below" splitter.
    const Places first = places_before(run, "automation: moved below");
    EXPECT_GT(209, first.at("area:editor-area").y1);
    EXPECT_LT(209, first.at("area:dock-below").y0);
}

// --- combining marks --------------------------------------------------------

// A connected patch of ink (8 neighbours) of a screenshot.
struct InkBlob {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive
    std::size_t pixels = 0;
    double cx = 0;  // mean x of its pixels
};

std::vector<InkBlob> ink_blobs(const vandrel::DecodedImage& img, const PlaceBox& region,
                               const std::function<bool(const std::uint8_t*)>& ink) {
    const int x0 = std::max(0, static_cast<int>(region.x0)), y0 = std::max(0, static_cast<int>(region.y0));
    const int x1 = std::min(static_cast<int>(img.width), static_cast<int>(region.x1));
    const int y1 = std::min(static_cast<int>(img.height), static_cast<int>(region.y1));
    const auto at = [&](int x, int y) { return img.rgba.data() + (static_cast<std::size_t>(y) * img.width + x) * 4; };
    std::vector<char> seen(static_cast<std::size_t>(img.width) * img.height, 0);
    std::vector<InkBlob> blobs;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (seen[static_cast<std::size_t>(y) * img.width + x] || !ink(at(x, y))) continue;
            InkBlob b{x, y, x, y};
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[static_cast<std::size_t>(y) * img.width + x] = 1;
            double sum = 0;
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                ++b.pixels;
                sum += px;
                b.x0 = std::min(b.x0, px), b.x1 = std::max(b.x1, px), b.y0 = std::min(b.y0, py), b.y1 = std::max(b.y1, py);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < x0 || nx >= x1 || ny < y0 || ny >= y1) continue;
                        char& s = seen[static_cast<std::size_t>(ny) * img.width + nx];
                        if (s || !ink(at(nx, ny))) continue;
                        s = 1;
                        todo.push_back({nx, ny});
                    }
            }
            b.cx = sum / static_cast<double>(b.pixels);
            if (b.pixels >= 3) blobs.push_back(b);
        }
    return blobs;
}

// The text "xáyxa\u0301yxáy" (the first and last á precomposed, the middle
// one an a with a combining acute) in `region`: its three acutes, the
// patches that end well above the letters' baseline, are evenly spaced, as
// each sits on its a.
void expect_acutes_on_their_base(const vandrel::DecodedImage& img, const PlaceBox& region,
                                 const std::function<bool(const std::uint8_t*)>& ink, const std::string& where) {
    const std::vector<InkBlob> blobs = ink_blobs(img, region, ink);
    ASSERT_GE(blobs.size(), 9u) << where << ": the text was not found";
    std::vector<int> bottoms, heights;
    for (const InkBlob& b : blobs) bottoms.push_back(b.y1), heights.push_back(b.y1 - b.y0);
    std::nth_element(bottoms.begin(), bottoms.begin() + bottoms.size() / 2, bottoms.end());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const int baseline = bottoms[bottoms.size() / 2], letter = heights[heights.size() / 2];
    std::vector<double> acutes;
    for (const InkBlob& b : blobs)
        if (b.y1 < baseline - letter * 0.6) acutes.push_back(b.cx);
    std::sort(acutes.begin(), acutes.end());
    ASSERT_EQ(acutes.size(), 3u) << where << ": acutes drawn " << acutes.size() << " (baseline " << baseline << ")";
    const double first = acutes[1] - acutes[0], second = acutes[2] - acutes[1];
    EXPECT_GT(first, 10) << where;
    EXPECT_NEAR(first, second, 2.5) << where << ": acutes at " << acutes[0] << ", " << acutes[1] << ", " << acutes[2];
}

void check_combining_marks(const RunOutcome& run) {
    const auto editor = load_png(run.dir / "shots" / "editor.png");
    const auto terminal = load_png(run.dir / "shots" / "terminal.png");
    ASSERT_TRUE(editor && terminal);
    const Places e = places_before(run, "automation: editor shown");
    ASSERT_TRUE(e.contains("area:editor-area"));
    // The definitions editor, below its 40-high tab strip; ink: far from
    // its background, which shows at its bottom right.
    PlaceBox text = e.at("area:editor-area");
    text = PlaceBox{text.x0 + 2, text.y0 + 41, text.x1 - 2, text.y1 - 6};
    const std::uint8_t* bg = editor->rgba.data() +
                             (static_cast<std::size_t>(text.y1 - 4) * editor->width + static_cast<std::size_t>(text.x1 - 4)) * 4;
    const std::array<int, 3> back{bg[0], bg[1], bg[2]};
    expect_acutes_on_their_base(*editor, text, [&](const std::uint8_t* p) {
        return std::abs(p[0] - back[0]) + std::abs(p[1] - back[1]) + std::abs(p[2] - back[2]) > 150;
    }, "editor");
    const Places t = places_before(run, "automation: terminal shown");
    ASSERT_TRUE(t.contains("area:dock-bottom"));
    // The terminal wrote it in pure green.
    expect_acutes_on_their_base(*terminal, t.at("area:dock-bottom"), [](const std::uint8_t* p) {
        return p[1] > 100 && p[1] > p[0] + 70 && p[1] > p[2] + 70;
    }, "terminal");
}

// At 800x600 with the interface font at 20: the status bar's definition
// name ends before the caret's place; Choose Language's options stay in
// their column; its blue OK button is as high as Cancel beside it, on the
// same line.
void check_large_font_narrow(const RunOutcome& run) {
    const Places status = places_before(run, "automation: status measured");
    ASSERT_TRUE(status.contains("status-caret-label") && status.contains("status-file")) << "status bar not logged";
    const float caret = status.at("status-caret-label").x0;
    EXPECT_LE(status.at("status-file").x1, caret - 14 + 0.5f) << status.at("status-file");
    if (status.contains("status-definition")) {
        EXPECT_LE(status.at("status-definition").x1, caret - 14 + 0.5f) << status.at("status-definition");
    }

    const Places dialog = places_before(run, "automation: language measured");
    ASSERT_TRUE(dialog.contains("language-options")) << "no options logged";
    const PlaceBox column = dialog.at("language-options");
    int options = 0;
    for (const auto& [name, box] : dialog)
        if (name.starts_with("language-option:")) {
            ++options;
            EXPECT_LE(box.x1, column.x1 + 0.5f) << name << " " << box << " past " << column;
        }
    EXPECT_TRUE(dialog.contains("language-option:Print_true/false/empty_instead_of_#true/#false/'()"));
    EXPECT_GE(options, 4);
    ASSERT_TRUE(dialog.contains("button:OK") && dialog.contains("button:Cancel"));
    const PlaceBox ok = dialog.at("button:OK"), cancel = dialog.at("button:Cancel");
    EXPECT_NEAR(ok.y0, cancel.y0, 0.5f) << ok << " beside " << cancel;
    EXPECT_NEAR(ok.y1, cancel.y1, 0.5f) << ok << " beside " << cancel;
    EXPECT_FALSE(boxes_overlap(ok, cancel));
}

// The welcome screen's actions: each glyph, label and shortcut inside its
// own card, the cards apart, and nothing drawn over another thing; the
// recent rows' texts within the column and apart.
void check_welcome_fits(const RunOutcome& run) {
    const Places places = places_before(run, "automation: welcome measured");
    std::vector<std::pair<std::string, PlaceBox>> drawn;
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(places.contains("welcome-card:" + n)) << "card " << n << " not logged";
        const PlaceBox card = places.at("welcome-card:" + n);
        EXPECT_GT(card.x1 - card.x0, 30) << "card " << n;
        for (const char* part : {"glyph:", "label:", "keys:"}) {
            const auto it = places.find(std::string("welcome-") + part + n);
            if (it == places.end()) continue;
            EXPECT_TRUE(box_inside(it->second, card)) << part << n << " " << it->second << " outside its card " << card;
            drawn.emplace_back(it->first, it->second);
        }
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(boxes_overlap(card, places.at("welcome-card:" + std::to_string(j)))) << i << " " << j;
    }
    const float column_left = places.at("welcome-card:0").x0, column_right = places.at("welcome-card:1").x1;
    int rows = 0;
    for (const auto& [name, box] : places)
        if (name.starts_with("welcome-project-") || name.starts_with("welcome-file-")) {
            ++rows;
            EXPECT_GE(box.x0, column_left - 0.5f) << name << " " << box;
            EXPECT_LE(box.x1, column_right + 0.5f) << name << " " << box;
            drawn.emplace_back(name, box);
        }
    EXPECT_GT(rows, 0) << "no recent rows logged";
    // Nothing runs past the editor area (a short window shows fewer rows).
    ASSERT_TRUE(places.contains("welcome-area"));
    for (const auto& [name, box] : places)
        EXPECT_TRUE(box_inside(box, places.at("welcome-area"))) << name << " " << box << " outside the editor area";
    for (std::size_t i = 0; i < drawn.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(boxes_overlap(drawn[i].second, drawn[j].second))
                << drawn[i].first << " " << drawn[i].second << " over " << drawn[j].first << " " << drawn[j].second;
}

// Recent projects (`projects` of them, the first with a long name) and two
// files, one with a long name, for the welcome screen's rows (the program
// lists only those that exist).
void write_welcome_recents(const fs::path& dir, int projects) {
    const fs::path short_project = dir / "short";
    const fs::path long_file = short_project / "an-exceedingly-long-file-name-for-the-welcome-row.rkt";
    vandrel::test::write_file(long_file, "#lang racket\n");
    vandrel::test::write_file(short_project / "b.rkt", "#lang racket\n");
    auto entry = [](const fs::path& p) { return R"({"path": ")" + p.string() + R"(", "opened_at": 0})"; };
    std::string list = entry(dir / "a-project-folder-with-a-rather-long-name") + ", " + entry(short_project);
    fs::create_directories(dir / "a-project-folder-with-a-rather-long-name");
    for (int i = 2; i < projects; ++i) {
        fs::create_directories(dir / ("project" + std::to_string(i)));
        list += ", " + entry(dir / ("project" + std::to_string(i)));
    }
    vandrel::test::write_file(dir / "config" / "recent.json", R"({"projects": [)" + list + R"(], "files": [)" +
                                                                  entry(long_file) + ", " + entry(short_project / "b.rkt") +
                                                                  "]}");
}

// The Settings window's page scroll bar (drawn while the pointer is over
// the page) runs clear of the close button and inside the page area.
void check_settings_scroll_bar(const RunOutcome& run) {
    const Places places = places_before(run, "automation: settings measured");
    ASSERT_TRUE(places.contains("settings-close")) << "no close button logged";
    ASSERT_TRUE(places.contains("scroll-rail-y:settings-scroll")) << "no page scroll bar logged";
    const PlaceBox close = places.at("settings-close"), rail = places.at("scroll-rail-y:settings-scroll");
    EXPECT_FALSE(boxes_overlap(close, rail)) << "scroll bar " << rail << " through the close button " << close;
    // The window of an 800 × 600 screen is 740 × 520 at (30, 40); its page area ends 24 and 18 from its edges.
    EXPECT_TRUE(box_inside(rail, PlaceBox{30 + 224, 40 + 18, 30 + 740 - 24, 40 + 520 - 18})) << rail;
    EXPECT_GT(rail.y1 - rail.y0, 200) << rail;
}

// The Settings window's Editor page: its preview box keeps clear of the
// close button that lies over the page's top right corner.
void check_settings_preview_clear(const RunOutcome& run) {
    const Places places = places_before(run, "automation: settings measured");
    ASSERT_TRUE(places.contains("settings-close") && places.contains("settings-preview")) << "not logged";
    EXPECT_FALSE(boxes_overlap(places.at("settings-preview"), places.at("settings-close")))
        << "preview " << places.at("settings-preview") << " under the close button " << places.at("settings-close");
}

// Settings' Editor page scrolled five notches: the "Smooth caret" switch
// reaches under the close button, yet no part of it shows in the button's
// square (its corners included), where the button takes the click; a click
// on the switch flips it with the window left open.
void check_switch_beside_close(const RunOutcome& run) {
    const Places places = places_before(run, "automation: switch beside the close");
    ASSERT_TRUE(places.contains("settings-close") && places.contains("settings-switch:Smooth-caret")) << "not logged";
    const PlaceBox close = places.at("settings-close"), knob = places.at("settings-switch:Smooth-caret");
    ASSERT_TRUE(knob.y0 < close.y1 && knob.y1 > close.y0 && knob.x1 > close.x0)
        << "switch " << knob << " not under the close button " << close;
    const auto shot = load_png(run.dir / "shots" / "beside.png");
    ASSERT_TRUE(shot);
    // The switch is the accent with a white knob; the button its fill and a grey glyph.
    int shown = 0;
    for (auto y = static_cast<std::uint32_t>(close.y0); y < static_cast<std::uint32_t>(close.y1); ++y)
        for (auto x = static_cast<std::uint32_t>(close.x0); x < static_cast<std::uint32_t>(close.x1); ++x) {
            const Rgb p = pixel(*shot, x, y);
            shown += p.b - p.r > 30 || p.r > 200;
        }
    EXPECT_EQ(shown, 0) << "pixels of the switch inside the close button " << close;
    EXPECT_NE(vandrel::test::read_file(run.dir / "config" / "settings.json").find(R"("smooth_caret": false)"),
              std::string::npos)
        << "the click did not reach the switch";
}

// The status bar's definition sign is drawn only with its name after it,
// cut with "…" where the name does not fit.
// Files of names one letter longer each move the sign along the bar by
// less than the width of "…", so one of them leaves it just that little room.
constexpr int kStatusNameLengths = 40;

void check_status_sign_keeps_its_name(const RunOutcome& run) {
    for (int k = 0; k < kStatusNameLengths; ++k) {
        const Places status = places_before(run, "automation: status measured " + std::to_string(k));
        ASSERT_TRUE(status.contains("status-file")) << k << ": status bar not logged";
        if (status.contains("status-definition-sign")) {
            EXPECT_TRUE(status.contains("status-definition")) << k << ": a sign without its name";
        }
        if (!status.contains("status-definition")) continue;
        const PlaceBox name = status.at("status-definition");
        EXPECT_GT(name.x1 - name.x0, 1) << k << ": the sign's name drew nothing: " << name;
    }
}

// The rows of an error card's stack: one row each, cut with "…" within the
// card. Their names hold blanks, so they are read here, not by places_before.
void check_error_stack_rows_cut(const RunOutcome& run) {
    const Places places = places_before(run, "automation: stack measured");
    ASSERT_TRUE(places.contains("error-card")) << "no error card logged";
    const PlaceBox card = places.at("error-card");
    constexpr std::string_view kFrame = "automation: place stack-frame:";
    int rows = 0, cut = 0;
    for (const std::string& l : run.lines) {
        if (l == "automation: stack measured") break;
        if (!l.starts_with(kFrame)) continue;
        std::vector<std::string> words;
        std::istringstream in(l);
        for (std::string w; in >> w;) words.push_back(w);
        ASSERT_GE(words.size(), 4u) << l;
        const std::size_t n = words.size();
        const PlaceBox row{std::stof(words[n - 4]), std::stof(words[n - 3]), std::stof(words[n - 2]),
                           std::stof(words[n - 1])};
        ++rows;
        cut += l.find("\u2026 ") != std::string::npos;
        EXPECT_LE(row.x1, card.x1 - 12 + 0.5f) << l << " past the card " << card;
    }
    EXPECT_GE(rows, 3) << "the stack was not opened";
    EXPECT_GE(cut, 1) << "no row was cut";
}

// The Macro Stepper's toolbar: a long first line of an error step's
// message is cut with "…" within the toolbar.
void check_macro_error_header(const RunOutcome& run) {
    const Places places = places_before(run, "automation: macros measured");
    ASSERT_TRUE(places.contains("macros-toolbar")) << "no toolbar logged";
    ASSERT_TRUE(places.contains("macro-counter:cut")) << "the counter was not cut";
    EXPECT_TRUE(box_inside(places.at("macro-counter:cut"), places.at("macros-toolbar")))
        << places.at("macro-counter:cut") << " past " << places.at("macros-toolbar");
}

// The problem counter is not drawn over the code of a narrow editor; with
// room beside the code it is.
void check_problem_pill(const RunOutcome& run) {
    EXPECT_FALSE(places_before(run, "automation: narrow measured").contains("problem-counter"))
        << "the counter lies over the code";
    EXPECT_TRUE(places_before(run, "automation: wide measured").contains("problem-counter"));
}

// --- the Interactions pane and Run --------------------------------------------

const char* const kInteractionsProgram = "#lang racket\n(define (f x) (* x 2))\n(displayln \"hi\")";

// The default workbench of a 1280 × 800 window: the right dock holds the
// Interactions pane, whose transcript and input editor are placed from the
// dock's rectangle, the default 16-point font (14-point transcript) and the
// default line height of 1.6.
struct PaneBoxes {
    vandrel::Box transcript, input;
};
PaneBoxes interactions_boxes() {
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(1280, 800);
    const vandrel::Box p = g.right->panel;
    const float row = std::round(14 * 1.6f);
    const float box_top = p.y1 - 10 - (row + 16 + 40);
    return {vandrel::Box{p.x0 + 14, p.y0 + 40 + 6, p.x1 - 14, box_top - 10},
            vandrel::Box{p.x0 + 24, box_top + 10, p.x1 - 24, box_top + 10 + row}};
}

// The rows of `box` in which the two shots differ.
std::vector<std::uint32_t> changed_rows(const vandrel::DecodedImage& a, const vandrel::DecodedImage& b,
                                        const vandrel::Box& box) {
    std::vector<std::uint32_t> rows;
    for (auto y = static_cast<std::uint32_t>(box.y0); y < static_cast<std::uint32_t>(box.y1) && y < a.height; ++y)
        for (auto x = static_cast<std::uint32_t>(box.x0); x < static_cast<std::uint32_t>(box.x1) && x < a.width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 4;
            if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2]) {
                rows.push_back(y);
                break;
            }
        }
    return rows;
}

// Pixels that differ between two shots inside `box` (beyond rounding).
int changed_pixels(const vandrel::DecodedImage& a, const vandrel::DecodedImage& b, const vandrel::Box& box) {
    int n = 0;
    for (auto y = static_cast<std::uint32_t>(box.y0); y < static_cast<std::uint32_t>(box.y1) && y < a.height; ++y)
        for (auto x = static_cast<std::uint32_t>(box.x0); x < static_cast<std::uint32_t>(box.x1) && x < a.width; ++x)
            n += !near(pixel(a, x, y), pixel(b, x, y), 6);
    return n;
}

// Pixels of `box` within `tolerance` of the colour on every channel.
int pixels_near(const vandrel::DecodedImage& img, const vandrel::Box& box, vandrel::Color colour, int tolerance) {
    const vandrel::StraightRgba c = vandrel::to_straight_rgba(colour);
    int n = 0;
    for (auto y = static_cast<std::uint32_t>(box.y0); y < static_cast<std::uint32_t>(box.y1) && y < img.height; ++y)
        for (auto x = static_cast<std::uint32_t>(box.x0); x < static_cast<std::uint32_t>(box.x1) && x < img.width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
            if (std::abs(img.rgba[i] - c.r) <= tolerance && std::abs(img.rgba[i + 1] - c.g) <= tolerance &&
                std::abs(img.rgba[i + 2] - c.b) <= tolerance)
                ++n;
        }
    return n;
}

void check_interactions_run(const RunOutcome& run) {
    auto traced = [&](std::string_view kind, std::string_view needle) {
        return std::any_of(run.lines.begin(), run.lines.end(), [&](const std::string& l) {
            return l.starts_with("run event: ") && l.find(kind) != std::string::npos && l.find(needle) != std::string::npos;
        });
    };
    EXPECT_TRUE(traced("Output", "hi\\n")) << "no traced output";
    EXPECT_TRUE(traced("Value", "text: \"42\"")) << "no traced value";

    const PaneBoxes boxes = interactions_boxes();
    // The script's click lands in the input editor.
    EXPECT_TRUE(1000 >= boxes.input.x0 && 1000 < boxes.input.x1 && 700 >= boxes.input.y0 && 700 < boxes.input.y1);
    auto ready = load_png(run.dir / "shots" / "ready.png");
    auto ran = load_png(run.dir / "shots" / "ran.png");
    auto value = load_png(run.dir / "shots" / "value.png");
    auto error = load_png(run.dir / "shots" / "error.png");
    ASSERT_TRUE(ready && ran && value && error);
    ASSERT_EQ(ready->width, 1280u);
    ASSERT_EQ(ready->height, 800u);

    // Run brings the banner and "hi"; the evaluation only appends below them.
    const std::vector<std::uint32_t> run_rows = changed_rows(*ready, *ran, boxes.transcript);
    ASSERT_FALSE(run_rows.empty()) << "Run changed nothing in the transcript";
    const std::vector<std::uint32_t> eval_rows = changed_rows(*ran, *value, boxes.transcript);
    ASSERT_FALSE(eval_rows.empty()) << "the evaluation changed nothing in the transcript";
    EXPECT_GT(eval_rows.front(), run_rows.back());

    // The error card's fill, laid over the panel.
    const vandrel::Theme theme = vandrel::theme_by_name({}, vandrel::kDefaultThemeName);
    const vandrel::Color card = vandrel::flatten_onto(theme.error_background, vandrel::UiColors::from_theme(theme).base_fill);
    EXPECT_GT(pixels_near(*error, boxes.transcript, card, 2), 500);
    EXPECT_EQ(pixels_near(*value, boxes.transcript, card, 2), 0);

    // The definitions are left alone by the evaluations. The click into the
    // input takes the keyboard from them, so their caret and current-line
    // band (on the first text row) go; nothing else there changes. The error
    // card brings a new font size, and when the glyph atlas grows the software
    // renderer samples it a texel apart at a few glyph edges: a few dozen
    // pixels, where a changed character or a mark would be hundreds.
    const vandrel::Box editor = vandrel::test::editor_rect(vandrel::test::default_workbench(1280, 800));
    const vandrel::Box below_first_row{editor.x0, editor.y0 + 40, editor.x1, editor.y1};
    EXPECT_LT(changed_pixels(*ran, *error, below_first_row), 100);
    EXPECT_LT(changed_pixels(*value, *error, editor), 100);
}

const char* const kFactProgram =
    "#lang racket\n(define (fact n)\n  (if (= n 0)\n      1\n      (* n (fact (- n 1)))))\n(fact 3)\n";

// A program that waits before its first step, in a module it requires (whose
// code is not recorded); the script's "$VIZ_BUTTON"
// becomes the centre of the empty Visualizer panel's Visualize button (the
// right dock's body below its header, the button 64 below its centre).
void prepare_visualize_recording(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream(dir / "block.rkt") << "#lang racket/base\n(sleep 600)\n";
    std::ofstream(dir / "wait.rkt") << "#lang racket\n(require \"block.rkt\")\n(define (f x) (* 2 x))\n(f 2)\n";
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(1280, 800);
    ASSERT_TRUE(g.right);
    const vandrel::Box p = g.right->panel;
    const float x = (p.x0 + p.x1) / 2, y = (p.y0 + vandrel::kDockHeaderHeight + p.y1) / 2 + 64;
    const std::string at = "[" + std::to_string(static_cast<int>(x)) + ", " + std::to_string(static_cast<int>(y)) + "]";
    const std::string script = vandrel::test::read_file(dir / "script.json");
    std::ofstream(dir / "script.json") << replace_all(script, "\"$VIZ_BUTTON\"", at);
}

// Visualize records the program with the real Racket; the panel shows the
// recording, a chosen step marks its code in the editor, and playing moves on.
void check_visualize_fact(const RunOutcome& run) {
    const auto steps = std::count_if(run.lines.begin(), run.lines.end(),
                                     [](const std::string& l) { return l.starts_with("run event: VizStep"); });
    EXPECT_GT(steps, 5) << "too few recorded steps";
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(),
                            [](const std::string& l) { return l.starts_with("run event: VizEnd"); }));

    auto recorded = load_png(run.dir / "shots" / "recorded.png");
    auto step4 = load_png(run.dir / "shots" / "step4.png");
    auto played = load_png(run.dir / "shots" / "played.png");
    ASSERT_TRUE(recorded && step4 && played);
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(1280, 800);
    ASSERT_TRUE(g.right);
    const vandrel::Theme theme = vandrel::theme_by_name({}, vandrel::kDefaultThemeName);

    // The player with cards: accent-coloured controls and canvas drawing fill the panel.
    const vandrel::Box panel = g.right->panel;
    EXPECT_GT(pixels_near(*recorded, panel, theme.text_accent, 12), 20) << "no player in the panel";
    EXPECT_FALSE(changed_rows(*recorded, *step4, panel).empty()) << "the chosen step changed nothing in the panel";

    // The step's mark: its gutter triangle at full accent, and its fill over the text.
    const vandrel::Box editor = vandrel::test::editor_rect(g);
    const vandrel::Box gutter{editor.x0, editor.y0, editor.x0 + 70, editor.y1};
    EXPECT_GE(pixels_near(*step4, gutter, theme.text_accent, 12), 8) << "no step triangle in the gutter";
    const vandrel::Color fill = vandrel::flatten_onto(vandrel::color_with_alpha(theme.text_accent, 46), theme.editor_background);
    EXPECT_GT(pixels_near(*step4, editor, fill, 4), 50) << "no step highlight over the code";

    // Playing moved the canvas on from step 4.
    EXPECT_FALSE(changed_rows(*step4, *played, panel).empty()) << "playing changed nothing in the panel";

    // In a right dock 355 wide the toolbar's buttons, speed control and
    // counter lie apart, Step out among them.
    const Places narrow = places_before(run, "automation: visualizer narrow");
    ASSERT_TRUE(narrow.contains("viz-tool:viz-step-out")) << "toolbar not logged";
    std::vector<std::pair<std::string, PlaceBox>> parts(narrow.begin(), narrow.end());
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(boxes_overlap(parts[i].second, parts[j].second))
                << parts[i].first << " " << parts[i].second << " over " << parts[j].first << " " << parts[j].second;
}

// At 800 × 600 with the Interactions below the editor and the bottom dock
// open the Visualizer's area is short: its explanation, when there is room
// for it, lies clear of the toolbar's buttons and counter.
void check_visualize_short_area(const RunOutcome& run) {
    const Places places = places_before(run, "automation: visualizer short");
    ASSERT_TRUE(places.contains("viz-tool:viz-next")) << "toolbar not logged";
    if (!places.contains("viz-explain")) return;
    const PlaceBox& explain = places.at("viz-explain");
    for (const auto& [name, box] : places) {
        if (!name.starts_with("viz-tool:") && name != "viz-counter") continue;
        EXPECT_FALSE(boxes_overlap(explain, box)) << "the explanation " << explain << " over " << name << " " << box;
    }
}

// Reddish pixels of `box`: the error colour of the default theme and its
// anti-aliased edges.
int reddish_pixels(const vandrel::DecodedImage& img, const vandrel::Box& box) {
    int n = 0;
    for (auto y = static_cast<std::uint32_t>(box.y0); y < static_cast<std::uint32_t>(box.y1) && y < img.height; ++y)
        for (auto x = static_cast<std::uint32_t>(box.x0); x < static_cast<std::uint32_t>(box.x1) && x < img.width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
            if (img.rgba[i] >= img.rgba[i + 1] + 60 && img.rgba[i] >= img.rgba[i + 2] + 50) ++n;
        }
    return n;
}

void check_run_without_racket(const RunOutcome& run) {
    auto before = load_png(run.dir / "shots" / "before.png");
    auto after = load_png(run.dir / "shots" / "after.png");
    ASSERT_TRUE(before && after);
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(1280, 800);
    // "Racket not found" in the status bar's right group, in the error colour.
    const vandrel::Box right_group{g.status_bar.x0 + 1280 * 0.6f, g.status_bar.y0, g.status_bar.x1, g.status_bar.y1};
    EXPECT_GT(reddish_pixels(*before, right_group), 30);
    EXPECT_GT(reddish_pixels(*after, right_group), 30);
    // The failure toast with its glyph in the error colour, over the window's lower right.
    const vandrel::Box toast_area{640, 400, 1280, g.status_bar.y0};
    EXPECT_EQ(reddish_pixels(*before, toast_area), 0);
    EXPECT_GT(reddish_pixels(*after, toast_area), 30);
}

// The right dock's panel below its tab strip, in a 1280 × 800 window.
vandrel::Box right_panel_body() {
    const vandrel::Box p = vandrel::test::default_workbench(1280, 800).right->panel;
    return vandrel::Box{p.x0, p.y0 + 40, p.x1, p.y1};
}

void check_docs_search(const RunOutcome& run) {
    auto shot = load_png(run.dir / "shots" / "docs.png");
    ASSERT_TRUE(shot);
    // The kind glyphs stand in a column at the rows' left edge, in the
    // function syntax colour.
    const vandrel::Theme theme = vandrel::theme_by_name({}, vandrel::kDefaultThemeName);
    const vandrel::Box body = right_panel_body();
    const vandrel::Box glyphs{body.x0, body.y0, body.x0 + 40, body.y1};
    EXPECT_GT(pixels_near(*shot, glyphs, theme.syntax_function.color, 6), 40);
}

void check_profile_run(const RunOutcome& run) {
    auto shot = load_png(run.dir / "shots" / "profile.png");
    ASSERT_TRUE(shot);
    // The self-time bars: the accent at a sixth of its strength over the panel.
    const vandrel::Theme theme = vandrel::theme_by_name({}, vandrel::kDefaultThemeName);
    const vandrel::Color bar = vandrel::flatten_onto(vandrel::color_with_alpha(theme.text_accent, 40),
                                                     vandrel::UiColors::from_theme(theme).base_fill);
    EXPECT_GT(pixels_near(*shot, right_panel_body(), bar, 3), 5000);
}

// --- the Racket panels' controls ---------------------------------------------

// The run events traced under VANDREL_TRACE whose text starts with `kind`
// ("Value {"), in order, without the "run event: " prefix.
std::vector<std::string> traced_events(const RunOutcome& run, std::string_view kind) {
    constexpr std::string_view prefix = "run event: ";
    std::vector<std::string> out;
    for (const std::string& l : run.lines)
        if (l.starts_with(prefix) && std::string_view(l).substr(prefix.size()).starts_with(kind))
            out.push_back(l.substr(prefix.size()));
    return out;
}

// Where a line stands in the log; the log's length when it is missing.
std::size_t line_index(const RunOutcome& run, std::string_view line) {
    return static_cast<std::size_t>(std::find(run.lines.begin(), run.lines.end(), line) - run.lines.begin());
}

// A file in the Beginner language with the header the language dialog writes.
std::string beginner_file(const fs::path& p, std::string_view body) {
    return vandrel::text_with_lang_header(vandrel::LanguageLevel::Beginner,
                                          vandrel::teaching_settings_for_level(vandrel::LanguageLevel::Beginner), p,
                                          std::string(body));
}

// Exits before it is ready for the prompt; `mark!` leaves a file behind.
const char* const kStaleProgram =
    "#lang racket/base\n(define (mark!) (call-with-output-file \"stale-ran\" void #:exists 'replace) 'marked)\n"
    "(displayln \"start\")\n(exit 3)";

// `hog` keeps a megabyte more every few milliseconds until it is stopped.
const char* const kControlsProgram =
    "#lang racket/base\n(define (f x) (* x 2))\n(define (hog)\n  (let loop ([kept '()])\n    (sleep 0.002)\n"
    "    (loop (cons (make-bytes 1000000) kept))))\n";

// The Interactions pane of a 1200 × 800 window, driven by its own controls:
// the history keys, Break, the memory card's two buttons and the language chip.
void check_interactions_controls(const RunOutcome& run) {
    // The script clicks the input strip's controls where the pane puts them:
    // Break (28 square) centred 58 left of the box's right edge, the chip
    // from 10 into the box, both centred 21 above its bottom; the box is
    // inset 10 in the dock's panel.
    const vandrel::Box p = vandrel::test::default_workbench(1200, 800).right->panel;
    const float strip_y = p.y1 - 10 - 21;
    EXPECT_LT(std::abs(1125 - (p.x1 - 10 - 58)), 14) << p.x1;
    EXPECT_LT(std::abs(737 - strip_y), 12) << p.y1;
    EXPECT_TRUE(760 > p.x0 + 20 && 760 < p.x0 + 20 + 80) << p.x0;

    // Up, Up and Down recalled "(f 5)", which Return evaluated again.
    const std::vector<std::string> values = traced_events(run, "Value {");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_NE(values[0].find("text: \"42\""), std::string::npos) << values[0];
    EXPECT_NE(values[1].find("text: \"10\""), std::string::npos) << values[1];
    EXPECT_NE(values[2].find("text: \"10\""), std::string::npos) << values[2];

    // Break ended the looping evaluation, and only that one.
    const std::vector<std::string> errors = traced_events(run, "Error(");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("message: \"user break\", kind: Break"), std::string::npos) << errors[0];

    // Keep Going let the program go on up to 128 MB; Stop ended it at that
    // second pause (the script waited for the run to finish).
    const std::vector<std::string> pauses = traced_events(run, "MemoryLimit {");
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_TRUE(pauses[0].ends_with("limit: 64 }")) << pauses[0];
    EXPECT_TRUE(pauses[1].ends_with("limit: 128 }")) << pauses[1];

    // The chip opened the language dialog, whose Beginner row was chosen.
    const fs::path file = run.dir / "f.rkt";
    const std::string body(kControlsProgram + std::string_view(kControlsProgram).find('\n') + 1);
    EXPECT_EQ(vandrel::test::read_file(file), beginner_file(file, body));
}

// A recursion a million levels deep: its error reaches the transcript and
// Problems with the stack folded (the (+ 1 ...) frame once, with a count).
const char* const kDeepProgram =
    "#lang racket\n(define (deep n) (if (= n 0) (car '()) (+ 1 (deep (sub1 n)))))\n(displayln \"deep start\")\n"
    "(deep 1000000)\n";

// The kept frames a stack comes with at most (the runner's cap).
constexpr std::size_t kStackFrameCap = 200;

std::size_t count_of(std::string_view text, std::string_view word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

void check_deep_recursion_error(const RunOutcome& run) {
    const std::vector<std::string> errors = traced_events(run, "Error(");
    ASSERT_EQ(errors.size(), 1u);
    const std::string& e = errors[0];
    EXPECT_NE(e.find("message: \"car: contract violation"), std::string::npos) << e.substr(0, 2000);
    EXPECT_NE(e.find("repeats: 999999 }"), std::string::npos) << e.substr(0, 2000);
    EXPECT_LE(count_of(e, "StackFrame {"), kStackFrameCap) << e.substr(0, 2000);
    const std::string diag = diagnostics_line(run);
    EXPECT_NE(diag.find("car: contract violation"), std::string::npos) << diag;
}

// A Break pressed while the recursion is a million and a half levels deep.
const char* const kDeepBreakProgram =
    "#lang racket\n(define (deep n)\n  (when (= n 98500000) (displayln \"deep enough\"))\n"
    "  (if (= n 0) (car '()) (+ 1 (deep (sub1 n)))))\n(displayln \"deep start\")\n(deep 100000000)\n";

void check_deep_recursion_break(const RunOutcome& run) {
    const std::vector<std::string> errors = traced_events(run, "Error(");
    ASSERT_EQ(errors.size(), 1u);
    const std::string& e = errors[0];
    EXPECT_NE(e.find("message: \"user break\", kind: Break"), std::string::npos) << e.substr(0, 2000);
    EXPECT_LE(count_of(e, "StackFrame {"), kStackFrameCap) << e.substr(0, 2000);
    EXPECT_TRUE(traced_events(run, "MemoryLimit {").empty()) << "the Break came first";
}

// A recursion that passes any small memory limit long before its end.
const char* const kEndlessDeepProgram =
    "#lang racket\n(define (deep n) (if (= n 0) 0 (+ 1 (deep (sub1 n)))))\n(displayln \"deep start\")\n"
    "(deep 100000000)\n";

void check_memory_card_break(const RunOutcome& run) {
    const std::vector<std::string> pauses = traced_events(run, "MemoryLimit {");
    ASSERT_FALSE(pauses.empty());
    const std::vector<std::string> errors = traced_events(run, "Error(");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("message: \"user break\", kind: Break"), std::string::npos) << errors[0].substr(0, 2000);
    // The break came while the card was up: after the pause, with no Keep Going between.
    EXPECT_LT(line_index(run, "run event: " + pauses.front()), line_index(run, "run event: " + errors[0]));
    EXPECT_LT(line_index(run, "automation: paused for memory"), line_index(run, "run event: " + errors[0]));
}

// Two libraries whose macros make procedures, compiled: each procedure's
// place is kept only as ".../lang/prim.rkt", a name the collection
// htdp-lib/lang/prim.rkt shares. The program loads both and fails in one.
void write_ambiguous_library(const fs::path& dir) {
    const std::string macro =
        "#lang racket/base\n(provide define-boomer)\n(define-syntax-rule (define-boomer name)\n"
        "  (define name\n    (lambda (x)\n      (if (zero? x) (car x) (+ 1 (name (sub1 x)))))))\n";
    vandrel::test::write_file(dir / "a" / "lang" / "prim.rkt", macro);
    vandrel::test::write_file(dir / "b" / "lang" / "prim.rkt", macro);
    vandrel::test::write_file(dir / "lib" / "two.rkt",
                              "#lang racket/base\n(require \"../a/lang/prim.rkt\" (prefix-in b: \"../b/lang/prim.rkt\"))\n"
                              "(provide boom bang)\n(define-boomer boom)\n(b:define-boomer bang)\n");
    auto raco = vandrel::test::RacketPipe::start({"raco", "make", (dir / "lib" / "two.rkt").string()});
    ASSERT_TRUE(raco);
    ASSERT_EQ(raco->wait_exit(120s), 0) << raco->stderr_text();
    std::ofstream(dir / "prog.rkt") << "#lang racket/base\n(require \"lib/two.rkt\")\n(boom 3)\n";
}

// A breakpoint set from the gutter in `f`, called from `g`: the stack shows
// both calls and the top level.
const char* const kDebugProgram =
    "#lang racket/base\n(define (f x)\n  (* x 2))\n(define (g x)\n  (+ 1 (f x)))\n(displayln (g 3))\n";

void check_debugger_controls(const RunOutcome& run) {
    // The script's gutter click lands in the mark column, the editor's first 24 points.
    const vandrel::Box ed = vandrel::test::editor_rect(vandrel::test::default_workbench(1200, 800));
    EXPECT_TRUE(285 >= ed.x0 && 285 < ed.x0 + 24) << ed.x0;

    // The pause put the caret on (* x 2); the click on the (g 3) frame moved
    // it there, where the typed X went.
    std::string expected = kDebugProgram;
    expected.insert(expected.find("(g 3)"), "X");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "d.rkt"), expected);

    // Stopped at line 3; nothing was printed until Continue.
    const std::vector<std::string> paused = traced_events(run, "Paused(");
    ASSERT_EQ(paused.size(), 1u);
    EXPECT_NE(paused[0].find("line: Some(3)"), std::string::npos) << paused[0];
    const auto printed = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& l) {
        return l.starts_with("run event: Output") && l.find("text: \"7\\n\"") != std::string::npos;
    });
    ASSERT_NE(printed, run.lines.end()) << "the program did not go on to print";
    EXPECT_GT(static_cast<std::size_t>(printed - run.lines.begin()), line_index(run, "automation: paused"));
}

// `g` calls `f` twice; `f` has two steps, so that stepping over, into and
// out of its body each stop somewhere else. After the printing, a loop that
// only a pause stops.
const char* const kSteppingProgram =
    "#lang racket/base\n(define (g x)\n  (+ (f x) (f 1)))\n(define (f x)\n  (add1 x)\n  (* x 2))\n"
    "(displayln (g 3))\n(define (spin) (spin))\n(spin)\n";

// The debugger's toolbar in the right dock of a 1200 × 800 window: 30-point
// square buttons 2 apart from the panel body's corner (Continue, Pause, Step
// Over, Step Into, Step Out).
vandrel::Box debug_button(int i) {
    const vandrel::Box p = vandrel::test::default_workbench(1200, 800).right->panel;
    const float x = p.x0 + 6 + 32.0f * static_cast<float>(i), y = p.y0 + 40 + 6;
    return vandrel::Box{x, y, x + 30, y + 30};
}

// The script waited after each click for the stop it made; each click made
// exactly one, and the program printed after Continue.
void check_debugger_steps(const RunOutcome& run) {
    const std::pair<float, float> clicks[] = {{695, 107}, {727, 107}, {759, 107}, {791, 107}, {823, 107}};
    for (int i = 0; i < 5; ++i) {
        const vandrel::Box b = debug_button(i);
        const auto [x, y] = clicks[i];
        EXPECT_TRUE(x >= b.x0 + 4 && x < b.x1 - 4 && y >= b.y0 + 4 && y < b.y1 - 4) << "button " << i;
    }
    // The breakpoint, three steps in, one over, one out, the pause.
    EXPECT_EQ(traced_events(run, "Paused(").size(), 7u);
    const std::vector<std::string> printed = traced_events(run, "Output {");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("text: \"8\\n\""), std::string::npos) << printed[0];
    const auto output = std::find_if(run.lines.begin(), run.lines.end(),
                                     [](const std::string& l) { return l.starts_with("run event: Output"); });
    const auto at = static_cast<std::size_t>(output - run.lines.begin());
    EXPECT_GT(at, line_index(run, "automation: stepped out of it"));
    EXPECT_LT(at, line_index(run, "automation: paused the loop"));
}

// `b.rkt` calls `g` of `util.rkt`, whose (* x 2) on line 3 holds a
// breakpoint; `a.rkt` was debugged to its end before. `deep.rkt` stops a
// thousand calls deep, through two call sites in turn.
const char* const kUtilProgram = "#lang racket/base\n(define (g x)\n  (* x 2))\n(provide g)\n";
const char* const kUsesUtilProgram = "#lang racket/base\n(require \"util.rkt\")\n(displayln (g 21))\n";
const char* const kDeepPauseProgram =
    "#lang racket/base\n(define (f n) (if (zero? n)\n  (box n)\n"
    "  (if (even? n) (list (f (sub1 n))) (vector (f (sub1 n))))))\n(f 1000)\n";

// The script waited for the panel to show b.rkt's pause (the script's own
// words) and for Continue to end it; the deep pause's row counts what its
// record left out.
void check_debug_sessions(const RunOutcome& run) {
    const std::vector<std::string> paused = traced_events(run, "Paused(");
    ASSERT_EQ(paused.size(), 2u);
    const auto printed = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& l) {
        return l.starts_with("run event: Output") && l.find("text: \"42\\n\"") != std::string::npos;
    });
    ASSERT_NE(printed, run.lines.end()) << "b.rkt did not go on to print";
    EXPECT_GT(static_cast<std::size_t>(printed - run.lines.begin()), line_index(run, "automation: paused in util"));
    EXPECT_LT(static_cast<std::size_t>(printed - run.lines.begin()), line_index(run, "automation: continued"));
    const std::size_t at = paused[1].find("stack_omitted: ");
    ASSERT_NE(at, std::string::npos) << paused[1];
    EXPECT_GT(std::stoull(paused[1].substr(at + 15)), 800u) << paused[1];
    std::size_t frames = 0;
    for (std::size_t f = paused[1].find("DebugFrame {"); f != std::string::npos; f = paused[1].find("DebugFrame {", f + 1))
        ++frames;
    EXPECT_EQ(frames, 200u);
}

// `b.rkt` calls `f` of `util.rkt` twice; a breakpoint holds (+ x 1) on line 3.
const char* const kPausedUtil = "#lang racket/base\n(define (f x)\n  (+ x 1))\n(provide f)\n";
const char* const kCallsUtilTwice = "#lang racket/base\n(require \"util.rkt\")\n(displayln (f 1))\n(displayln (f 2))\n";

// The click on the top frame of the Debugger's call stack fell on its row.
void check_pause_in_another_tab(const RunOutcome& run) {
    const Places places = places_before(run, "automation: the frame's click follows the edit");
    ASSERT_TRUE(places.contains("debugger-frame:0")) << "no frame rows logged";
    const PlaceBox& row = places.at("debugger-frame:0");
    EXPECT_TRUE(box_inside(PlaceBox{1000, 234, 1000, 234}, row)) << row;
    EXPECT_EQ(traced_events(run, "Paused(").size(), 2u);
}

// A file whose last line names nothing: Check Syntax marks `hh`.
const char* const kUnboundAtEnd = "#lang racket\n(define (f x) (* x 2))\n(f 1)\nhh";

// The diagnostics logged right before each marker: hh marked whenever the
// text held it, nothing once it did not.
void check_after_undo(const RunOutcome& run) {
    const std::string text = kUnboundAtEnd;
    const std::string hh = "\"" + std::to_string(text.size() - 2) + ".." + std::to_string(text.size()) +
                           " hh: unbound identifier";
    const std::pair<const char*, bool> marked[] = {{"automation: checked", true},
                                                   {"automation: checked without hh", false},
                                                   {"automation: checked after undo", true},
                                                   {"automation: checked after redo", false},
                                                   {"automation: checked after undo again", true},
                                                   {"automation: checked after revert", true}};
    for (const auto& [marker, has] : marked) {
        const std::size_t at = line_index(run, marker);
        ASSERT_LT(at, run.lines.size()) << marker;
        ASSERT_GT(at, 0u) << marker;
        const std::string& diag = run.lines[at - 1];
        ASSERT_TRUE(diag.starts_with("automation: diagnostics ")) << marker << ": " << diag;
        EXPECT_EQ(diag.find(hh) != std::string::npos, has) << marker << ": " << diag;
    }
}

// A program body that is Beginning Student as well as Racket: (* x 2)
// stands on line 3 under `#lang racket`, on line 2 without it.
const char* const kLevelBody = "(define (f x)\n  (* x 2))\n(define (g x)\n  (+ 1 (f x)))\n(g 3)\n";

// After the script has ended a pause by Revert, another program writes the
// Beginning Student file in its place.
void prepare_level_change_while_paused(const fs::path& dir, std::vector<pid_t>& helpers) {
    vandrel::test::write_file(dir / "p.rkt", "#lang racket\n" + std::string(kLevelBody));
    vandrel::test::write_file(dir / "p.bsl", beginner_file(dir / "p.rkt", kLevelBody));
    const pid_t changer = vandrel::test::spawn_logged(
        {"/bin/sh", "-c",
         "until grep -q 'automation: revert ended the pause' \"$0\" 2>/dev/null; do sleep 0.05; done; "
         // Whole at once, as an editor saves: a file caught empty between
         // truncation and write (a loaded machine reloads it then) would
         // take the breakpoint's line away with it.
         "cat \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\"",
         (dir / "vandrel.log").string(), (dir / "p.bsl").string(), (dir / "p.rkt").string()},
        {"PATH=/usr/bin:/bin"}, dir / "changer.log");
    ASSERT_GT(changer, 0);
    helpers.push_back(changer);
}

// Every Debug stopped at (* x 2), on whichever line each level put it; the
// choice of the same level sent the program nothing, and the memory pause
// was not answered.
void check_level_change_while_paused(const RunOutcome& run) {
    const std::vector<std::string> paused = traced_events(run, "Paused(");
    ASSERT_EQ(paused.size(), 6u);
    for (std::size_t i = 0; i < paused.size(); ++i)
        EXPECT_NE(paused[i].find(i % 2 == 0 ? "line: Some(3), col: Some(2)" : "line: Some(2), col: Some(2)"),
                  std::string::npos)
            << i << ": " << paused[i];
    EXPECT_EQ(traced_events(run, "Resumed").size(), 0u);
    EXPECT_EQ(traced_events(run, "MemoryLimit {").size(), 1u);
    EXPECT_EQ(vandrel::test::read_file(run.dir / "p.rkt"), vandrel::test::read_file(run.dir / "p.bsl"));
}

// Two check-expects, one failing, in the Beginner language.
const char* const kTestsProgram = "(define (f x) (* x 2))\n(check-expect (f 2) 4)\n(check-expect (f 3) 7)\n";

// The switch turned the results in the editor off and saved it; Clear took
// the report away (the script waited for both the report and its removal).
void check_tests_panel(const RunOutcome& run) {
    const std::string text = vandrel::test::read_file(run.dir / "config" / "settings.json");
    const auto settings = vandrel::Settings::deserialize(text);
    ASSERT_TRUE(settings) << text;
    EXPECT_FALSE(settings->test_results_in_editor);
}

// --- structure panels ----------------------------------------------------------

// Two macros, one using the other.
const char* const kMacroProgram =
    "#lang racket\n(define-syntax-rule (twice e) (begin e e))\n(define-syntax-rule (say x) (twice (displayln x)))\n"
    "(say 1)\n";

// The script's clicks on the Stepper's and the Macro Stepper's toolbars and
// on the empty Stepper's Start button, in the right dock of a 1200 × 800
// window: 30-point square buttons 2 apart from 6 points into the panel body,
// Restart at the toolbar's right end, Start centred 64 below the body's
// middle. (The Stepper's tab was found on a screenshot.)
void check_stepper_toolbars(const RunOutcome&) {
    const vandrel::Box p = vandrel::test::default_workbench(1200, 800).right->panel;
    const vandrel::Box body{p.x0 + 6, p.y0 + 40 + 6, p.x1 - 6, p.y1 - 6};
    auto button = [&](int i) {
        const float x = body.x0 + 6 + 32.0f * static_cast<float>(i), y = body.y0 + 6;
        return vandrel::Box{x, y, x + 30, y + 30};
    };
    const float restart_x = body.x0 + 6 + (body.x1 - body.x0 - 12) - 30;
    const float cx = (body.x0 + body.x1) / 2, cy = (body.y0 + body.y1) / 2 + 64;
    struct Click {
        const char* what;
        float x, y;
        vandrel::Box on;
    };
    const Click clicks[] = {
        {"First", 701, 113, button(0)},
        {"Previous", 733, 113, button(1)},
        {"Next", 765, 113, button(2)},
        {"Last", 797, 113, button(3)},
        {"Restart", 1167, 113, vandrel::Box{restart_x, body.y0 + 6, restart_x + 30, body.y0 + 36}},
        {"Start", 934, 491, vandrel::Box{cx - 75, cy - 16, cx + 75, cy + 16}},
    };
    for (const Click& c : clicks)
        EXPECT_TRUE(c.x >= c.on.x0 + 4 && c.x < c.on.x1 - 4 && c.y >= c.on.y0 + 4 && c.y < c.on.y1 - 4) << c.what;
}

// The Stepper panel in the right dock of a 900 × 640 window: Next, then
// Right, change the counter and the step view; Left goes back to the view
// Next showed.
void check_stepper_navigation(const RunOutcome& run) {
    auto shot = [&](const char* name) {
        auto img = load_png(run.dir / "shots" / name);
        EXPECT_TRUE(img) << name;
        return img;
    };
    const auto first = shot("first.png"), next = shot("next.png"), right = shot("right.png"), left = shot("left.png");
    ASSERT_TRUE(first && next && right && left);
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(900, 640);
    ASSERT_TRUE(g.right);
    const vandrel::Box dock = g.right->panel;
    const vandrel::Box counter{dock.x0, dock.y0, dock.x1, dock.y0 + 100};
    const vandrel::Box view{dock.x0, dock.y0 + 100, dock.x1, dock.y1};
    EXPECT_GT(changed_pixels(*first, *next, counter), 20) << "Next changes the counter";
    EXPECT_GT(changed_pixels(*first, *next, view), 100) << "Next changes the step view";
    EXPECT_GT(changed_pixels(*next, *right, counter), 20) << "Right changes the counter";
    EXPECT_GT(changed_pixels(*next, *right, view), 100) << "Right changes the step view";
    EXPECT_LT(changed_pixels(*next, *left, dock), 20) << "Left goes back";
}

// The module graph of a.rkt requiring b.rkt in the right dock of a 900 × 640
// window: node 0 in the editor background mixed 22 % toward the accent, and
// one layer below it a box in the hover fill.
void check_module_graph(const RunOutcome& run) {
    auto img = load_png(run.dir / "shots" / "modules.png");
    ASSERT_TRUE(img);
    const vandrel::Theme theme = vandrel::theme_by_name(vandrel::load_theme_catalog(), vandrel::kDefaultThemeName);
    const vandrel::UiColors ui = vandrel::UiColors::from_theme(theme);
    auto rgb_of = [](vandrel::Color c) {
        const vandrel::StraightRgba s = vandrel::to_straight_rgba(c);
        return Rgb{s.r, s.g, s.b};
    };
    const Rgb node0 = rgb_of(vandrel::mix_colors(ui.base_fill, theme.text_accent, 0.22f));
    const Rgb hover = rgb_of(ui.hover_fill);
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(900, 640);
    ASSERT_TRUE(g.right);
    const vandrel::Box dock = g.right->panel;
    int node0_pixels = 0;
    std::uint32_t node0_bottom = 0;
    for (auto y = static_cast<std::uint32_t>(dock.y0); y < static_cast<std::uint32_t>(dock.y1); ++y)
        for (auto x = static_cast<std::uint32_t>(dock.x0); x < static_cast<std::uint32_t>(dock.x1); ++x)
            if (near(pixel(*img, x, y), node0, 4)) {
                ++node0_pixels;
                node0_bottom = std::max(node0_bottom, y);
            }
    EXPECT_GT(node0_pixels, 400) << "node 0's box";
    int below = 0;
    for (std::uint32_t y = node0_bottom + 20; y < node0_bottom + 120 && y < img->height; ++y)
        for (auto x = static_cast<std::uint32_t>(dock.x0); x < static_cast<std::uint32_t>(dock.x1); ++x)
            below += near(pixel(*img, x, y), hover, 4);
    EXPECT_GT(below, 400) << "b.rkt's box one layer below";
}

// --- the tools panels' own buttons and rows ------------------------------------

// Whether a script's click at (x, y) lands on a panel's start button in the
// right dock of a w × h window: the button is centred 64 below the middle of
// the dock's body (below the 40-high tab strip, padded 6), 32 high.
bool on_start_button(vandrel::StartButton which, float w, float h, float x, float y) {
    const vandrel::Box p = vandrel::test::default_workbench(w, h).right->panel;
    const float cx = (p.x0 + p.x1) / 2, cy = (p.y0 + 40 + 6 + p.y1 - 6) / 2 + 64;
    return std::abs(x - cx) < vandrel::start_button_look(which).width / 2 - 8 && std::abs(y - cy) < 12;
}

const char* const kProfiledProgram =
    "#lang racket\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n(log-warning \"fib is slow\")\n"
    "(fib 38)\n";

// The Profiler's start button profiled fib.rkt, whose top row (fib, where
// nearly all the time goes) selected fib's definition, which the typed X
// replaced. The Log's Clear was waited for by the script.
void check_profiler_and_log(const RunOutcome& run) {
    EXPECT_TRUE(on_start_button(vandrel::StartButton::Profile, 1280, 800, 1013, 491));
    // Clear stands at the right end of the Log's first row, below the
    // bottom dock's tab strip.
    vandrel::Layout opened = vandrel::Layout::defaults();
    opened.bottom.open = true;
    const auto bottom = vandrel::test::default_workbench(1280, 800, opened).bottom;
    ASSERT_TRUE(bottom);
    const vandrel::Box b = bottom->panel;
    EXPECT_TRUE(717 > b.x1 - 60 && 717 < b.x1 - 6 && 566 > b.y0 + 46 && 566 < b.y0 + 46 + 26) << b.x1 << " " << b.y0;

    std::string want = kProfiledProgram;
    const std::size_t define = want.find("(define (fib");
    want.replace(define, want.find('\n', define) - define, "X");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "fib.rkt"), want);
    EXPECT_LT(line_index(run, "automation: profiled and chosen"), line_index(run, "automation: log cleared"));
}

void prepare_modules_and_docs(const fs::path& dir, std::vector<pid_t>&) {
    std::ofstream(dir / "a.rkt") << "#lang racket\n(require \"b.rkt\")\n(f 1)\n";
    std::ofstream(dir / "b.rkt") << "#lang racket\n(provide f)\n(define (f x) x)\n";
    fake_xdg_open(dir);
}

// The Module Browser's start button drew a.rkt's graph, whose b.rkt node
// opened b.rkt (the typed comment line went there); the library switch
// brought library modules (waited for by the script). The first hit for
// "map" handed the opener its page in the installed manuals.
void check_modules_and_docs(const RunOutcome& run) {
    EXPECT_TRUE(on_start_button(vandrel::StartButton::Modules, 1200, 800, 933, 491));
    EXPECT_EQ(vandrel::test::read_file(run.dir / "b.rkt"), ";X\n#lang racket\n(provide f)\n(define (f x) x)\n");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "a.rkt"), "#lang racket\n(require \"b.rkt\")\n(f 1)\n");
    ASSERT_TRUE(vandrel::test::wait_until([&] { return fs::exists(run.dir / "opened.txt"); }, 60s)) << "nothing opened";
    const std::string url = vandrel::test::read_file(run.dir / "opened.txt");
    ASSERT_TRUE(url.starts_with("file:///")) << url;
    const std::size_t hash = url.find('#');
    ASSERT_NE(hash, std::string::npos) << url;
    const fs::path page = url.substr(std::string_view("file://").size(), hash - std::string_view("file://").size());
    EXPECT_EQ(page.extension(), ".html") << url;
    EXPECT_TRUE(fs::is_regular_file(page)) << url;
    EXPECT_TRUE(url.ends_with("._map))")) << "not the anchor of map: " << url;
}

// g's else branch is never taken by the tests.
const char* const kCoveredProgram =
    "(define (f x) (* x 2))\n(define (g x) (if (> x 0) x 0))\n(check-expect (f 2) 4)\n(check-expect (f 3) 7)\n"
    "(check-expect (g 1) 1)\n";

// The Tests panel's coverage button ran the program with coverage, which
// found g's else branch uncovered; the failure's line link selected the
// failing check, which the typed X replaced. The title bar's double clicks
// maximised and restored the window (waited for by the script).
void check_tests_coverage(const RunOutcome& run) {
    // The double clicks land in the title bar's room for project tabs, right
    // of the two tabs and their "+" (seen on a screenshot), left of the right
    // group even with a wide language chip.
    const vandrel::WindowGeometry g = vandrel::test::default_workbench(1200, 800);
    const auto tabs = vandrel::project_tabs_space(g, vandrel::title_right_group(g.title_inner, 200).left);
    ASSERT_TRUE(tabs);
    EXPECT_TRUE(600 > tabs->x0 && 600 < tabs->x1 && 23 > tabs->y0 && 23 < tabs->y1)
        << tabs->x0 << ".." << tabs->x1 << ", " << tabs->y0 << ".." << tabs->y1;

    const std::vector<std::string> coverage = traced_events(run, "Coverage {");
    ASSERT_EQ(coverage.size(), 1u);
    const std::string body = kCoveredProgram;
    const std::size_t zero = body.find("x 0))") + 2;
    EXPECT_TRUE(coverage[0].ends_with("uncovered: [(" + std::to_string(zero) + ", 1)] }")) << coverage[0];
    const auto traced_at = std::find_if(run.lines.begin(), run.lines.end(),
                                        [](const std::string& l) { return l.starts_with("run event: Coverage {"); });
    const auto at = static_cast<std::size_t>(traced_at - run.lines.begin());
    EXPECT_GT(at, line_index(run, "automation: reported"));
    EXPECT_LT(at, line_index(run, "automation: covered"));

    std::string edited = body;
    const std::size_t failing = edited.find("(check-expect (f 3) 7)");
    edited.replace(failing, std::string_view("(check-expect (f 3) 7)").size(), "X");
    EXPECT_EQ(vandrel::test::read_file(run.dir / "t.rkt"), beginner_file(run.dir / "t.rkt", edited));
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"WholeWorkbenchWithoutAFile", "workbench.json", 0,
         {"automation: workbench shown"},
         {},
         {},
         check_workbench,
         prepare_workbench},
        {"ProblemCounterOpensProblems", "problems_click.json", 0,
         {"automation: problems clicked"},
         {},
         {},
         check_problems_click,
         prepare_workbench},
        {"TabCloseButton", "tab_close_button.json", 0,
         {"automation: closed by the button"},
         {},
         {},
         check_tab_close_button,
         prepare_tab_files},
        {"StatusBarTerminalButton", "terminal_button.json", 0,
         {"automation: terminal button clicked"},
         {},
         {},
         check_terminal_button,
         prepare_tab_files},
        // The dock's + clicked four times and then a fifth, in the right
        // and then the bottom dock: the tabs never run over the buttons.
        {"DockTerminalTabsKeepTheButtons", "dock_terminal_tabs.json", 0,
         {"automation: five terminals on the right", "automation: five terminals at the bottom"},
         {"automation: timeout"},
         {"SHELL=/bin/sh"},
         check_dock_terminal_tabs,
         prepare_workbench},
        // A terminal whose shell sets a title of 400 characters.
        // The left dock dragged to its smallest width, then the right one.
        {"DocksAtTheirSmallestShowEveryTab", "left_dock_smallest.json", 0,
         {"automation: left dock at its smallest", "automation: search tab clicked",
          "automation: right dock at its smallest"},
         {"automation: timeout"},
         {},
         check_docks_at_smallest,
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "config" / "last-version", std::string(vandrel::vandrel_version));
             vandrel::test::write_file(dir / "proj" / "a.rkt", "#lang racket\n(a)\n");
         }},
        {"DockTerminalLongTitleStaysInTheStrip", "dock_terminal_long_title.json", 0,
         {"automation: long title set"},
         {"automation: timeout"},
         {"SHELL=/bin/bash"},
         check_dock_terminal_long_title,
         prepare_workbench},
        // A terminal with a long title in the narrow right dock at 800x600,
        // not the shown tab, behind the other panels' icons: its tab stays in
        // the strip, in the icon form where not even its glyph, "…" and close
        // button fit; never run on past the strip's end.
        {"DockInactiveTerminalTabStaysWithinTheStrip", "dock_terminal_tab_cut.json", 0,
         {"automation: terminal tab inactive"},
         {"automation: timeout"},
         {"SHELL=/bin/bash"},
         [](const RunOutcome& run) {
             expect_every_tab_in_sight(places_before(run, "automation: terminal tab inactive"), "right", 6,
                                       "terminal tab inactive");
         },
         prepare_workbench},
        // The same at 1000x600, where there is room for more: the tab is cut
        // with "…" at the strip's end, its close button within it.
        {"DockInactiveTerminalTabIsCutAtTheStripsEnd", "dock_terminal_tab_cut_wider.json", 0,
         {"automation: terminal tab inactive"},
         {"automation: timeout"},
         {"SHELL=/bin/bash"},
         [](const RunOutcome& run) {
             const Places places = places_before(run, "automation: terminal tab inactive");
             expect_every_tab_in_sight(places, "right", 6, "terminal tab inactive");
             ASSERT_TRUE(places.contains("dock-tab:right:5") && places.contains("dock-strip:right"));
             const PlaceBox tab = places.at("dock-tab:right:5"), strip = places.at("dock-strip:right");
             EXPECT_GT(tab.x1 - tab.x0, 60) << "labelled, " << tab;
             EXPECT_NEAR(tab.x1, strip.x1, 1.0f) << "cut at the strip's end: " << tab << " in " << strip;
         },
         prepare_workbench},
        // Move Interactions Below with the bottom dock open at 1280x800, the
        // "below" splitter dragged up, the bottom dock closed and opened again.
        {"MoveInteractionsBelowLeavesTheEditorItsRoom", "move_interactions_below.json", 0,
         {"automation: moved below", "automation: below dragged up", "automation: bottom dock again"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=90"},
         check_move_interactions_below,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "below.rkt") << "#lang racket\n(define (square x) (* x x))\n(square 4)\n";
         }},
        {"WelcomeFitsAt800By600", "welcome_narrow.json", 0,
         {"automation: welcome measured"},
         {},
         {},
         check_welcome_fits,
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             prepare_workbench(dir, helpers);
             write_welcome_recents(dir, 2);
         }},
        // Six recent projects in the shortest window.
        {"WelcomeFitsTheSmallestWindow", "welcome_smallest.json", 0,
         {"automation: welcome measured"},
         {},
         {},
         check_welcome_fits,
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             prepare_workbench(dir, helpers);
             write_welcome_recents(dir, 6);
         }},
        // The interface font at 20 in an 800x600 window: the status bar, the
        // Choose Language dialog's options and buttons.
        {"LargeFontAt800By600KeepsTextInItsPlace", "large_font_narrow.json", 0,
         {"automation: status measured", "automation: language measured"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=90"},
         check_large_font_narrow,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "t.rkt") << beginner_file(
                 dir / "t.rkt", "(define (a-function-with-a-long-and-descriptive-name-that-runs-on-and-on-past-the-place-where-the-status-bar-shows-the-caret x)\n"
                           "  (+ x\n     1))\n");
         },
         false,
         R"(, "ui_font_size": 20)"},
        {"OutlineFromTheStatusBar", "outline_click.json", 0,
         {"automation: outline clicked"},
         {},
         {},
         check_outline_click,
         prepare_two_definitions},
        // With a folder open and none of its files: Go to File lists a file
        // by its folder path as its name is typed a key at a time, and again
        // once a key that matched nothing is taken back; Search in Project
        // finds a word in a file that is not open, whose hit opens it with
        // the match selected.
        {"FolderFilesInGoToFileAndSearch", "folder_files.json", 0,
         {"automation: listed", "automation: listed after a miss", "automation: found"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=90"},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "proj" / "b.rkt"), "(b)\n(define X 2)\n");
             EXPECT_EQ(vandrel::test::read_file(run.dir / "proj" / "lib" / "zeta.rkt"), "(zeta)\n");
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "proj" / "a.rkt", "(a)\n");
             vandrel::test::write_file(dir / "proj" / "b.rkt", "(b)\n(define quokka 2)\n");
             vandrel::test::write_file(dir / "proj" / "lib" / "zeta.rkt", "(zeta)\n");
         }},
        {"SearchHitThenFocusDefinitions", "search_click.json", 0,
         {"automation: search clicked"},
         {},
         {},
         check_search_click,
         prepare_two_definitions},
        // Each project tab shows its own results, and a hit opens in its project.
        {"SearchResultsBelongToTheirProject", "search_per_project.json", 0,
         {"automation: the other project shows none", "automation: a hit opens in its own project",
          "automation: each project keeps its own"},
         {"automation: timeout"},
         {},
         check_search_per_project,
         prepare_search_per_project},
        // A file changed on disk is searched again: its hit selects its text.
        {"SearchHitsFollowAnOutsideChange", "search_outside_change.json", 0,
         {"automation: hits refreshed", "automation: the hit selects its text"},
         {"automation: timeout"},
         {},
         check_search_outside_change,
         prepare_search_outside_change},
        // Hits follow edits in an open document, and its line as it now stands.
        {"SearchHitsFollowEditsInAnOpenDocument", "search_follows_edits.json", 0,
         {"automation: the hit follows the edit", "automation: the hit selects its text",
          "automation: a line without the query is no hit"},
         {"automation: timeout"},
         {},
         {},
         prepare_search_follows_edits},
        // Files another program writes, creates or removes gain or lose their hits.
        {"SearchGainsHitsOfNewAndChangedFiles", "search_gains_hits.json", 0,
         {"automation: new hits listed, the removed file's gone", "automation: the first hit opens its file"},
         {"automation: timeout"},
         {},
         check_search_gains_hits,
         prepare_search_gains_hits},
        {"ProjectTabsSwitchByClick", "project_tabs.json", 0,
         {"automation: switched by the strip"},
         {},
         {},
         check_project_tabs,
         prepare_project_tabs},
        {"FilesTreeRows", "files_tree.json", 0,
         {"automation: tree shown"},
         {},
         {},
         check_files_tree,
         prepare_files_tree},
        {"FilesNewFolderFromMenuAndCommand", "files_new_folder.json", 0,
         {"automation: folders made"},
         {},
         {},
         check_files_new_folder,
         prepare_files_new_folder},
        // Names typed into the New File and New Folder prompts that the
        // prompt will not make (a file in a subfolder, ".." out of the open
        // folder) are refused with a toast saying why; nothing is made.
        {"NewEntryPromptsRefuseWithAReason", "new_entry_refusals.json", 0,
         {"automation: file in a subfolder refused", "automation: file outside refused",
          "automation: folder outside refused"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_FALSE(fs::exists(run.dir / "proj" / "sub" / "inner2.rkt"));
             EXPECT_FALSE(fs::exists(run.dir / "escape.rkt"));
             EXPECT_FALSE(fs::exists(run.dir / "outside-folder"));
             EXPECT_TRUE(fs::is_regular_file(run.dir / "proj" / "a.rkt"));
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             fs::create_directories(dir / "proj" / "sub");
             std::ofstream(dir / "proj" / "a.rkt") << "#lang racket\n";
         }},
        // A row that is not where the script expects it leaves a wait unmet.
        {"FilesRowClickCtrlNAndRowMenus", "files_row_actions.json", 0,
         {"automation: opened and made", "automation: renamed and trashed", "automation: made from menus"},
         {"automation: timeout"},
         {"XDG_DATA_HOME=$DIR/data"},
         check_files_row_actions,
         prepare_files_rows},
        {"FilesRowMenuFollowsItsEntry", "files_menu_follows_row.json", 0,
         {"automation: menu open", "automation: renamed"},
         {"automation: timeout"},
         {},
         check_files_menu_follows_row,
         prepare_files_menu_follows_row},
        {"FilesDockHeaderButtons", "files_dock_buttons.json", 0,
         {"automation: made from the header", "automation: collapsed"},
         {"automation: timeout"},
         {},
         check_files_dock_buttons,
         prepare_files_rows},
        {"ProjectTabDragAndNewTabMenu", "project_tab_drag.json", 0,
         {"automation: reordered and opened"},
         {"automation: timeout"},
         {},
         check_project_tab_drag,
         prepare_project_tab_drag},
        {"CloseAFolderWhileItIsScannedAndQuit", "close_scanning_folder.json", 0,
         {"automation: closed while scanning"},
         {},
         {},
         check_no_sanitizer_report},
        {"ActiveTabScrolledIntoViewByKeys", "tab_revealed_by_keys.json", 0,
         {"automation: last tab chosen by keys"},
         {},
         {},
         check_tab_revealed_by_keys,
         prepare_thirty_files},
        {"TabDragThenNextTab", "tab_drag.json", 0,
         {"automation: dragged and typed"},
         {},
         {},
         check_tab_drag,
         prepare_tab_files},
        {"EditAndSave", "edit_and_save.json", 0,
         {"automation: saved $DIR/shots/before.png", "automation: saved $DIR/shots/after.png", "automation: edited"},
         {},
         {"VANDREL_TRACE=1"},
         check_edit_and_save},
        {"LongWaitEndsAtTheTimeOut", "long_wait.json", 2,
         {"automation: saved $DIR/shots/early.png", "automation: timeout"},
         {"automation: not reached"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=15"},
         {}},
        // Waits and the time-out need no input to end: the driver asks for
        // the frames they need while the window is idle.
        {"TypeAndWaitStepsInAnIdleWindowFinish", "idle_type_and_wait.json", 0,
         {"automation: typed through the waits"},
         {"automation: timeout"},
         {},
         {}},
        {"AnIdleScriptEndsAtItsTimeOut", "idle_until_timeout.json", 2,
         {"automation: idle from here", "automation: timeout"},
         {},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=12"},
         {}},
        {"AWaitForWhatNeverComesEndsAtTheTimeOut", "wait_for_what_never_comes.json", 2,
         {"automation: timeout"},
         {"automation: not reached"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=12"},
         {}},
        {"BadScriptExitsWithTwo", "bad_script.json", 2,
         {"automation script error: missing field `steps` at line 1 column 22"},
         {},
         {},
         check_bad_script},
        {"FailingStepsGoOn", "messages.json", 0,
         {"automation: no menu item File / Save", "automation: unknown key ctrl+nosuchkey",
          "automation: unknown command run", "automation: still going"},
         {"automation: not reached"},
         {},
         {}},
        {"WxmeBoxesWithRealRacket", "wxme_boxes.json", 0,
         {"automation: boxes done"},
         {"automation: timeout"},
         {},
         check_box_files,
         [](const fs::path& dir, std::vector<pid_t>&) { make_box_files(dir); },
         true},
        {"TenMegabyteLineTakesAKeystrokeAndASave", "long_line.json", 0,
         {"automation: typed at the end of the long line"},
         {"automation: timeout"},
         {},
         check_long_line,
         prepare_long_line},
        // A view scrolled sideways leaves the gutter as it was, with and
        // without the sticky header; in a file with lone CR line ends, End
        // on line 2 stays on line 2 and Save keeps every other byte.
        {"WideLineKeepsTheGutterAndLoneCrLinesEnd", "wide_line_and_lone_cr.json", 0,
         {"automation: scrolled sideways", "automation: scrolled sideways under the header",
          "automation: typed at the end of line 2"},
         {"automation: timeout"},
         {},
         check_wide_line_and_lone_cr,
         prepare_wide_line_and_lone_cr},
        // A combining acute after an a, in the editor and in a terminal, is
        // drawn on the a as the precomposed á beside it is.
        {"CombiningMarksDrawnOnTheirBase", "combining_marks.json", 0,
         {"automation: editor shown", "automation: terminal shown"},
         {"automation: timeout"},
         {"SHELL=/bin/sh", "VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=90"},
         check_combining_marks,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "marks.rkt") << "x\u00e1yxa\u0301yx\u00e1y"; },
         false,
         R"(, "show_line_numbers": false, "buffer_font_size": 30, "terminal_font_size": 30)"},
        {"EditorChordsInTheDefinitionsAndTheInteractionsInput", "editor_chords.json", 0,
         {"automation: edited", "automation: input edited"},
         {"automation: timeout"},
         {},
         check_editor_chords,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "chords.rkt") << "#lang racket\n(define x 1)\n(define y x)\n(delete me)\n";
         }},
        // Comment Out with #; on a selected line that is a block comment, and
        // with a Box over a string holding "|#": neither reaches the lines
        // after the selection; #; on a selected form comments out that form.
        {"CommentOutChangesOnlyTheSelection", "comment_out_selection.json", 0,
         {"automation: commented out"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=60"},
         nullptr,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "comments.rkt")
                 << "#lang racket\n(define (square x) (* x x))\n#| (displayln (square 3)) |#\n"
                    "(displayln (square 4))\n(displayln \"a |# b\")\n(displayln (square 5))\n";
         }},
        {"TooltipWaitsForThePointerToRest", "tooltip_delay.json", 0,
         {"automation: held", "automation: shown", "automation: moved"},
         {"automation: timeout"},
         {},
         check_tooltip_delay,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "a.rkt") << "#lang racket\n(a)\n"; }},
        {"FindThenTypeOverTheMatch", "find_then_type.json", 0,
         {"automation: typed over the match"},
         {},
         {},
         check_find_then_type,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "foo.rkt") << "foo bar foo\n"; }},
        // F3 three times and Shift+F3 once, typed in the find field, select
        // the second of three matches; the field keeps the keys meanwhile.
        {"FindFieldStepsOnF3AndShiftF3", "find_f3_in_field.json", 0,
         {"automation: stepped in the field"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "lst.rkt"), "(lst a) (X b) (lst c)\n");
         },
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "lst.rkt") << "(lst a) (lst b) (lst c)\n"; }},
        // Match Whole Word and All, clicked in the find bar: every x that
        // stands alone is replaced, also one right after another.
        {"WholeWordReplaceAllTakesNeighbouringMatches", "find_whole_word.json", 0,
         {"automation: replaced whole words"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "w.rkt"), "(list z z z y z xs)\n");
         },
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "w.rkt") << "(list x x x y x xs)\n"; }},
        {"ScrollbarMarksAndClick", "scrollbar_marks.json", 0,
         {"automation: typed at the end"},
         {},
         {},
         check_scrollbar_marks,
         prepare_long_file},
        {"StickyHeaderClickJumpsToTheForm", "sticky_header.json", 0,
         {"automation: typed at the header's form"},
         {},
         {},
         check_sticky_header,
         prepare_sticky_file},
        {"NoStickyHeaderAtTheTop", "sticky_header_unscrolled.json", 0,
         {"automation: typed at the top"},
         {},
         {},
         check_no_sticky_header,
         prepare_sticky_file},
        {"PasteAndHoverAnImage", "paste_image.json", 0,
         {"automation: pasted"},
         {},
         {},
         check_paste_image,
         prepare_clipboard_image},
        // The picture decodes while frames are drawn (the old paste decoded
        // it inside the key's frame), and the sixth paste would take the
        // document's pictures past 256 megapixels.
        {"PastingALargeImageKeepsFramesComingUpToTheDocumentsCap", "paste_large_image.json", 0,
         {"automation: frames while decoding", "automation: refused"},
         {"automation: timeout"},
         {},
         check_large_paste,
         prepare_large_clipboard_image},
        // A picture the clipboard offers only as a BMP is converted, off the
        // interface thread, and shows as the PNG one does.
        {"PasteAndHoverABmpImage", "paste_image.json", 0,
         {"automation: pasted"},
         {},
         {},
         check_paste_image,
         prepare_clipboard_bmp},
        {"PastingAHugeBmpIsRefusedWithAToast", "paste_huge_bmp.json", 0,
         {"automation: refused"},
         {"automation: timeout"},
         {},
         {},
         prepare_huge_clipboard_bmp},
        {"PastingAHugeImageIsRefusedWithAToast", "paste_huge_image.json", 0,
         {"automation: refused"},
         {"automation: timeout"},
         {},
         {},
         prepare_huge_clipboard_image},
        {"VimEditSaveAndClose", "vim_edit.json", 0,
         {"automation: closed", "automation: vim done"},
         {},
         {},
         check_vim_edit,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "vim.rkt") << "(define x 1)\n(define y 2)\n"; },
         false,
         R"(, "vim_mode": true)"},
        // Typed vim keys: `dw` keeps the blank line after the word; a macro
        // that yanks and puts, a yank and a put typed at once, and `.` after
        // Alt+Backspace and Alt+Enter each do what typing the keys does.
        {"VimReplaysPutTheirOwnYank", "vim_replays.json", 0,
         {"automation: vim replays done"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "replays.rkt") << "foo bar\n   \nbaz\nA\nB\nC\nD\nxyz";
         },
         false,
         R"(, "vim_mode": true)"},
        // Typed vim keys saved with `:w`, each file as vim leaves the same bytes.
        {"VimLinesRepeatsAndMarksSaveAsVim", "vim_lines_and_repeats.json", 0,
         {"automation: vim lines done"},
         {"automation: timeout"},
         {},
         check_vim_lines_and_repeats,
         prepare_vim_lines_and_repeats,
         false,
         R"(, "vim_mode": true)"},
        // An operator whose search is typed on the command line, and a macro
        // played with a count that stops where vim's does.
        {"VimSearchOperatorsAndCountedMacrosSaveAsVim", "vim_compound.json", 0,
         {"automation: vim compound done"},
         {"automation: timeout"},
         {},
         check_vim_compound,
         prepare_vim_compound,
         false,
         R"(, "vim_mode": true)"},
        // Clicks in Normal mode put the block caret on the char under the
        // pointer: right of a line's end on its last char, on the right
        // half of a char on that char.
        {"VimClickPutsTheCaretOnTheCharUnderThePointer", "vim_click.json", 0,
         {"automation: vim clicks done"},
         {"automation: timeout"},
         {},
         check_vim_click,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "click.rkt") << "agh\n(define x 1)\n"; },
         false,
         R"(, "vim_mode": true)"},
        // Backspace in Replace mode puts the replaced chars back, and a
        // paste in insert mode is part of what `.` and a macro insert.
        {"VimReplaceBackspaceAndPastedInsertSaveAsVim", "vim_replace_and_paste.json", 0,
         {"automation: vim replace and paste done"},
         {"automation: timeout"},
         {},
         check_vim_replace_and_paste,
         prepare_vim_replace_and_paste,
         false,
         R"(, "vim_mode": true)"},
        {"PaletteThemesFilesAndLines", "palette.json", 0,
         {"automation: palette done"},
         {},
         {},
         check_palette,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "a.rkt") << "#lang racket\n(define a 1)\n(define b 2)\n";
             std::ofstream(dir / "b.rkt") << "#lang racket\n(b)\n";
         }},
        // "show files" typed in the palette runs Show Files, named exactly
        // so, not Show in File Manager, which scores higher.
        {"PaletteRunsTheCommandNamedExactly", "palette_exact_name.json", 0,
         {"automation: show files ran"},
         {"automation: timeout"},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         [](const RunOutcome& run) { EXPECT_FALSE(fs::exists(run.dir / "opened.txt")); },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "a.rkt") << "#lang racket\n(a)\n";
             fake_xdg_open(dir);
         }},
        {"CloseTabDialogAndEscape", "close_tab_dialog.json", 0, {"automation: asked"}, {}, {}, check_close_tab_dialog},
        // The questions answered by keys: Tab to "Don't Save" and Enter
        // closes the tab unsaved, Enter alone saves, Shift+Tab and Space
        // cancel; the quit question a window close asks (here SIGTERM from
        // the terminal's shell) stays on Escape and Tab and Enter discard.
        {"QuestionsAnsweredByKeys", "question_keys.json", 0,
         {"automation: tab and enter did not save", "automation: enter saved", "automation: space cancelled",
          "automation: quit asked"},
         {"automation: timeout", "automation: still running"},
         {"SHELL=/bin/sh"},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "one.rkt"), "(one)\n");
             EXPECT_EQ(vandrel::test::read_file(run.dir / "two.rkt"), "(two)\n(x)");
             EXPECT_EQ(vandrel::test::read_file(run.dir / "three.rkt"), "(three)\n");
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             for (const char* name : {"one", "two", "three"})
                 std::ofstream(dir / (std::string(name) + ".rkt")) << "(" << name << ")\n";
         }},
        // Keys typed at the prompt go back to it after Choose Language
        // (Escape or OK), a palette command and a file dialog it opened and
        // that was cancelled, and the palette's Escape; the editor's
        // selection takes none of them.
        {"KeysGoBackToThePromptAfterDialogsAndPaletteCommands", "keys_back_to_the_prompt.json", 0,
         {"automation: back after escape", "automation: back after ok", "automation: back after a palette command",
          "automation: back after a cancelled file dialog", "automation: the palette's escape gave the keys back to the prompt"},
         {"automation: timeout"},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "f.rkt") << "#lang racket\n(define (f n)\n  (car '()))\n";
             fs::create_directories(dir / "bin");
             vandrel::test::write_executable(dir / "bin" / "zenity", "#!/bin/sh\nexit 1\n");
         }},
        // The find field, the Search field and a terminal have the keys
        // back after the palette, whether it ran a command or Escape closed it.
        {"KeysGoBackToFieldsAndTerminalsAfterThePalette", "keys_back_after_the_palette.json", 0,
         {"automation: the find field had the keys back after a palette command",
          "automation: the find field had the keys back after the palette's escape",
          "automation: the search field had the keys back after the palette's escape",
          "automation: the search field had the keys back after a palette command",
          "automation: the terminal had the keys back after the palette's escape", "automation: nothing went into the file"},
         {"automation: timeout"},
         {"SHELL=/bin/sh"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "f.rkt") << "#lang racket\n(define a 1)\n"; }},
        // Hiding the dock whose prompt, Search field or terminal has the
        // keys sends them to the editor; shown again, it has them back.
        {"KeysFollowAHiddenDock", "keys_follow_a_hidden_dock.json", 0,
         {"automation: the editor took the keys while the prompt was hidden",
          "automation: the prompt had the keys back when shown", "automation: the search field had the keys back when shown",
          "automation: the search field hidden by a palette command had the keys back when shown",
          "automation: the terminal had the keys back when shown"},
         {"automation: timeout"},
         {"SHELL=/bin/sh"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "f.rkt") << "#lang racket\n(define a 1)\n"; }},
        // A name New File, Rename or New Folder refuses keeps its prompt open
        // with the reason beside the field, and what is typed next goes there.
        {"RefusedNamesKeepTheirPrompt", "refused_names_keep_their_prompt.json", 0,
         {"automation: new file refused", "automation: the keys stayed in the new file prompt",
          "automation: rename refused", "automation: the keys stayed in the rename prompt",
          "automation: new folder refused"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             // Each refusal's reason is logged right before its marker.
             for (const char* when : {"automation: new file refused", "automation: rename refused",
                                      "automation: new folder refused"}) {
                 const auto at = std::ranges::find(run.lines, when);
                 ASSERT_NE(at, run.lines.end()) << when;
                 EXPECT_TRUE(at != run.lines.begin() && (at - 1)->starts_with("automation: place prompt-refusal "))
                     << when << ": no reason shown";
             }
             EXPECT_EQ(vandrel::test::read_file(run.dir / "proj" / "main.rkt"), "#lang racket\n(main)\n");
             EXPECT_EQ(vandrel::test::read_file(run.dir / "proj" / "cfgfile.rkt"), "#lang racket\n(cfg)\n");
             EXPECT_TRUE(fs::exists(run.dir / "proj" / "second.rkt"));
             EXPECT_FALSE(fs::exists(run.dir / "proj" / "p"));
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             fs::create_directories(dir / "proj");
             std::ofstream(dir / "proj" / "main.rkt") << "#lang racket\n(main)\n";
             std::ofstream(dir / "proj" / "cfgfile.rkt") << "#lang racket\n(cfg)\n";
         }},
        // Enter held on the palette's Close Tab and Create Executable: its
        // repeats answer neither question. Space held while the question is
        // on show presses Save once; its repeats type nothing into the tab
        // that comes forward.
        {"HeldKeysAnswerNoQuestionTheyOpened", "held_enter_over_questions.json", 0,
         {"automation: held enter left the question open", "automation: a fresh space saved and its repeats typed nothing",
          "automation: held enter did not replace"},
         {"automation: timeout"},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "a.rkt"), "(a)\n(x)");
             EXPECT_EQ(vandrel::test::read_file(run.dir / "b.rkt"), "(b)\n");
             EXPECT_EQ(vandrel::test::read_file(run.dir / "notes"), kUserNotes);
             EXPECT_FALSE(fs::exists(run.dir / "raco.log"));
         },
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             prepare_create_executable(dir, helpers);
             std::ofstream(dir / "a.rkt") << "(a)\n";
             std::ofstream(dir / "b.rkt") << "(b)\n";
         }},
        {"AboutDialogAndEscape", "about_dialog.json", 0, {"automation: about shown"}, {}, {}, check_about_dialog},
        {"SettingsWindow", "settings_window.json", 0, {"automation: settings shown"}, {}, {}, check_settings_window},
        {"SettingsScrollBarClearsTheClose", "settings_scroll_bar.json", 0, {"automation: settings measured"}, {}, {},
         check_settings_scroll_bar, prepare_workbench},
        {"SettingsPreviewClearsTheClose", "settings_scroll_bar.json", 0, {"automation: settings measured"}, {}, {},
         check_settings_preview_clear, prepare_workbench},
        {"SettingsSwitchBesideTheCloseTakesItsClick", "settings_switch_beside_close.json", 0,
         {"automation: switch beside the close", "automation: settings still open after the click"},
         {"automation: timeout"}, {}, check_switch_beside_close},
        {"SettingsSwitchBesideTheCloseTakesItsClickOnASmallScreen", "settings_switch_beside_close_small.json", 0,
         {"automation: switch beside the close", "automation: settings still open after the click"},
         {"automation: timeout"}, {}, check_switch_beside_close},
        // Vim's mode label and a large interface font leave the status bar
        // just too little room for the definition's name.
        {"StatusBarSignKeepsItsName", "status_vim_narrow.json", 0,
         {"automation: status measured 0"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         check_status_sign_keeps_its_name,
         [](const fs::path& dir, std::vector<pid_t>&) {
             for (int k = 0; k < kStatusNameLengths; ++k)
                 std::ofstream(dir / ("status-" + std::string(static_cast<std::size_t>(k), 'w') + ".rkt"))
                     << "#lang racket\n(define (a-descriptive-name-of-some-length x)\n  (+ x\n     1))\n";
         },
         false,
         R"(, "ui_font_size": 20, "vim_mode": true)"},
        {"ErrorStackRowsAreCutWithinTheCard", "error_stack_rows_cut.json", 0,
         {"automation: header placed", "automation: stack measured"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         check_error_stack_rows_cut,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "long.rkt")
                 << "#lang racket\n(define (a-function-whose-name-runs-on-past-the-edge-of-the-card n)\n"
                    "  (if (= n 0) (car '()) (+ 1 (a-function-whose-name-runs-on-past-the-edge-of-the-card (- n 1)))))\n"
                    "(a-function-whose-name-runs-on-past-the-edge-of-the-card 3)\n";
         },
         true},
        {"MacroErrorHeaderIsCutWithinTheToolbar", "macro_error_header.json", 0,
         {"automation: macros measured"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         check_macro_error_header,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "m.rkt")
                 << "#lang racket\n(define-syntax (safe-div stx)\n  (syntax-case stx ()\n"
                    "    [(_ a 0) (raise-syntax-error 'safe-div \"the divisor must not be zero: a literal zero divisor "
                    "is refused when the program is expanded, long before it runs\" stx)]\n"
                    "    [(_ a b) #'(/ a b)]))\n(safe-div 1 0)\n";
         },
         true},
        {"ProblemCounterKeepsOffTheCode", "problem_pill_narrow.json", 0,
         {"automation: narrow measured", "automation: wide measured"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         check_problem_pill,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "p.rkt") << "#lang racket\n(define (f x) (+ x undefined-name))\n";
         },
         true},
        // A failed check's message runs to the editor's edge on the first
        // line: the pill with the counts keeps off it, as off code; with that
        // check's mark gone, the pill is drawn again, clear of the short
        // message of the check below.
        {"ProblemCounterKeepsOffATestsMessage", "test_pill_over_note.json", 0,
         {"automation: note on the first line", "automation: first note gone"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         [](const RunOutcome& run) {
             const Places first = places_before(run, "automation: note on the first line");
             ASSERT_TRUE(first.contains("test-note"));
             EXPECT_FALSE(first.contains("problem-counter")) << "the counter lies over the message";
             const Places moved = places_before(run, "automation: first note gone");
             ASSERT_TRUE(moved.contains("test-note") && moved.contains("problem-counter"));
             EXPECT_FALSE(boxes_overlap(moved.at("test-note"), moved.at("problem-counter")));
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "t.rkt") << "(check-expect (build-list 120 add1) (build-list 121 add1))\n"
                                             "(check-expect (+ 1 1) 3)\n(check-expect (+ 1 1) 2)\n";
         },
         true},
        {"RunMarksTheError", "run_error.json", 0,
         {"automation: ran"},
         {},
         {"VANDREL_TRACE=1"},
         check_run_error,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "err.rkt") << kRunError; },
         true},
        {"LanguageSwitchWritesTheHeader", "language_switch.json", 0,
         {"automation: switched"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             std::ifstream in(run.dir / "lang.rkt");
             std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             EXPECT_TRUE(saved.starts_with(";; The first three lines of this file were inserted by DrRacket."))
                 << saved;
             EXPECT_EQ(saved.find("#lang"), std::string::npos) << saved;
             EXPECT_NE(saved.find("(+ 1 2)"), std::string::npos) << saved;
         },
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "lang.rkt") << "#lang racket\n\n(+ 1 2)"; },
         true},
        {"ChooseLanguageByDoubleClick", "choose_language.json", 0,
         {"automation: chose"},
         {"automation: timeout"},
         {},
         check_choose_language,
         prepare_choose_language},
        // A language line that chains readers ("at-exp racket") goes whole
        // at the switch to Beginning Student; the code after it stays.
        {"ChooseLanguageRemovesAChainOfReaders", "choose_language_chain.json", 0,
         {"automation: chose"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             const vandrel::TeachingSettings defaults =
                 vandrel::teaching_settings_for_level(vandrel::LanguageLevel::Beginner);
             EXPECT_EQ(vandrel::test::read_file(run.dir / "a.rkt"),
                       vandrel::text_with_lang_header(vandrel::LanguageLevel::Beginner, defaults, run.dir / "a.rkt",
                                                      "(define x 1)\n(+ x 2)\n"));
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "a.rkt", "#lang at-exp racket (define x 1)\n(+ x 2)\n");
         }},
        // Escape with the teachpack list of Choose Language open, and with
        // the Memory limit list of Settings › Racket open, closes the list
        // alone; the next Escape closes the dialog.
        {"EscapeClosesTheInnermostList", "escape_closes_the_list.json", 0,
         {"automation: escape closed the teachpack list", "automation: escape closed the memory list",
          "automation: escape closed the dialogs"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) { EXPECT_EQ(vandrel::test::read_file(run.dir / "a.rkt"), kLangSource); },
         prepare_choose_language},
        {"ChooseLanguageEscapeChangesNothing", "choose_language_escape.json", 0,
         {"automation: escaped"},
         {"automation: timeout"},
         {},
         check_choose_language_escape,
         prepare_choose_language},
        {"RevertToSavedBringsTheFilesLanguageBack", "revert_language.json", 0,
         {"automation: reverted and ran", "automation: revert undone and redone"},
         {"automation: timeout"},
         {},
         check_revert_language,
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "isl.rkt", level_file(vandrel::LanguageLevel::Intermediate, dir / "isl.rkt"));
         },
         true},
        // Revert to Saved, with unsaved edits and a selection, then with none:
        // nothing is selected afterwards and the caret stays where it was, so
        // the key typed next goes in there (it replaced the whole text). The
        // same after a switch puts a language line before the caret.
        {"RevertToSavedSelectsNothing", "revert_keeps_the_caret.json", 0,
         {"automation: edits reverted, caret kept", "automation: saved text reverted, caret kept",
          "automation: a language line put before the caret is not selected"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { vandrel::test::write_file(dir / "r.rkt", "(a)\n(b)\n"); }},
        {"UndoOfALanguageSwitchBringsTheLevelBack", "undo_language_switch.json", 0,
         {"automation: switch undone", "automation: switch redone"},
         {"automation: timeout"},
         {},
         check_undo_language_switch,
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "isl.rkt", "#lang htdp/isl+\n" + std::string(kLanguageBody));
             vandrel::test::write_file(dir / "r.rkt", "#lang racket\n" + std::string(kLanguageBody));
         },
         true},
        {"AReloadTakesTheLanguageAnotherProgramWrote", "outside_language_change.json", 0,
         {"automation: isl saved", "automation: sdp saved", "automation: lang saved"},
         {"automation: timeout"},
         {},
         check_outside_language_change,
         prepare_outside_language_change,
         true},
        {"AFileOutsideTheFolderIsFollowedAfterItsFolderIsMadeAgain", "outside_folder_made_again.json", 0,
         {"automation: reloaded after rm", "automation: reloaded again", "automation: reloaded after mv"},
         {"automation: timeout"},
         {},
         {},
         prepare_outside_folder_made_again},
        {"AFileDeletedByAnotherProgramIsUnsavedUntilItIsBack", "outside_delete.json", 0,
         {"automation: close asked", "automation: closed once back"},
         {"automation: timeout"},
         {},
         check_outside_delete,
         prepare_outside_delete},
        // The tab took the finished text once: the caret stayed at the end of
        // the second line, where the Q was typed.
        {"AFileRewrittenInPlaceIsReloadedOnceWhole", "outside_rewrite_in_place.json", 0,
         {"automation: caret kept"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "w.rkt"),
                       "#lang racket\n(define a 1)\n(define b 2)\n(define c 30)");
         },
         prepare_outside_rewrite_in_place},
        // A writer empties the file, writes half of it, keeps it open until
        // the tab showed the half, then writes the rest: the caret, put on
        // line 30, was back there with the whole text (the Q typed there).
        {"ASlowWriterLeavesTheCaretOnItsLine", "outside_slow_writer.json", 0,
         {"automation: half shown", "automation: caret kept"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         {},
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             std::string text = "#lang racket\n", half = text, rest;
             for (int i = 2; i <= 40; ++i) {
                 const std::string n = std::to_string(i);
                 text += "(define v" + n + " " + n + ")\n";
                 if (i < 21) half += "(define v" + n + " " + n + ")\n";
                 else if (i == 21) half += "(define w", rest += " 21)\n";
                 else rest += "(define v" + n + " " + n + ")\n";
             }
             vandrel::test::write_file(dir / "s.rkt", text);
             vandrel::test::write_file(dir / "half", half);
             vandrel::test::write_file(dir / "rest", rest);
             const pid_t writer = vandrel::test::spawn_logged(
                 {"/bin/sh", "-c",
                  "w() { until grep -q \"automation: $1\" \"$0\" 2>/dev/null; do sleep 0.05; done; }; "
                  "w opened; exec 3>\"$1\"; cat \"$2\" >&3; w 'half shown'; cat \"$3\" >&3; exec 3>&-",
                  (dir / "vandrel.log").string(), (dir / "s.rkt").string(), (dir / "half").string(),
                  (dir / "rest").string()},
                 {"PATH=/usr/bin:/bin"}, dir / "writer.log");
             ASSERT_GT(writer, 0);
             helpers.push_back(writer);
         }},
        // Another program replaces an open file with a link, writes the
        // link's target twice, points the link elsewhere and writes that
        // target: the clean tab showed each; a save went through the link.
        {"AFileReplacedByALinkFollowsItsTargets", "outside_link.json", 0,
         {"automation: target written again", "automation: link moved", "automation: saved through the link"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         [](const RunOutcome& run) {
             EXPECT_TRUE(fs::is_symlink(run.dir / "proj" / "b.rkt"));
             EXPECT_EQ(vandrel::test::read_file(run.dir / "other" / "u.rkt"), "#lang racket\n(define u 2)\n;");
             EXPECT_EQ(vandrel::test::read_file(run.dir / "other" / "t.rkt"), "#lang racket\n(define t 3)\n");
         },
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             vandrel::test::write_file(dir / "proj" / "b.rkt", "#lang racket\n(define b 0)\n");
             vandrel::test::write_file(dir / "other" / "t.rkt", "#lang racket\n(define t 1)\n");
             vandrel::test::write_file(dir / "other" / "u.rkt", "#lang racket\n(define u 1)\n");
             const pid_t changer = vandrel::test::spawn_logged(
                 {"/bin/sh", "-c",
                  "w() { until grep -q \"automation: $1\" \"$0\" 2>/dev/null; do sleep 0.05; done; }; cd \"$1\"; "
                  "w opened; rm b.rkt; ln -s ../other/t.rkt b.rkt; "
                  "w linked; printf '#lang racket\\n(define t 2)\\n' > ../other/t.rkt; "
                  "w 'target written'; printf '#lang racket\\n(define t 3)\\n' > ../other/t.rkt; "
                  "w 'target written again'; ln -sfn ../other/u.rkt b.rkt; "
                  "w 'link moved'; printf '#lang racket\\n(define u 2)\\n' > ../other/u.rkt",
                  (dir / "vandrel.log").string(), (dir / "proj").string()},
                 {"PATH=/usr/bin:/bin"}, dir / "changer.log");
             ASSERT_GT(changer, 0);
             helpers.push_back(changer);
         }},
        // A writer that keeps the file open and appends a line every second,
        // closing it only once the tab showed its lines (the time-out ends a
        // tab that never does): the tab followed it while it wrote.
        {"AFileWrittenWithoutPauseIsFollowed", "outside_append.json", 0,
         {"automation: lines shown"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=90"},
         {},
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             vandrel::test::write_file(dir / "log.txt", "start\n");
             const pid_t writer = vandrel::test::spawn_logged(
                 {"/bin/sh", "-c",
                  "until grep -q 'automation: opened' \"$0\" 2>/dev/null; do sleep 0.05; done; exec 3>>\"$1\"; "
                  "i=0; until grep -q 'automation: lines shown' \"$0\" || [ $i -ge 150 ]; do "
                  "i=$((i+1)); echo line$i >&3; sleep 1; done; exec 3>&-",
                  (dir / "vandrel.log").string(), (dir / "log.txt").string()},
                 {"PATH=/usr/bin:/bin"}, dir / "writer.log");
             ASSERT_GT(writer, 0);
             helpers.push_back(writer);
         }},
        // An open, unedited file moved to the Trash from its row's menu: its
        // tab stayed as it was (closed without a question) once the watch had
        // seen the file go, and the trash's toast was the only one.
        {"ATrashedOpenFileKeepsItsTabUnchanged", "trash_open_file.json", 0,
         {"automation: trashed", "automation: closed without a question"},
         {"automation: timeout"},
         {"XDG_DATA_HOME=$DIR/data", "VANDREL_TRACE=1"},
         [](const RunOutcome& run) {
             std::vector<std::string> toasts;
             for (const std::string& l : run.lines)
                 if (l.starts_with("automation: toast")) toasts.push_back(l);
             EXPECT_EQ(toasts, std::vector<std::string>{"automation: toast Moved \u201Cm.rkt\u201D to the Trash"});
             EXPECT_FALSE(fs::exists(run.dir / "proj" / "m.rkt"));
             EXPECT_TRUE(fs::is_regular_file(run.dir / "data" / "Trash" / "files" / "m.rkt"));
         },
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             vandrel::test::write_file(dir / "proj" / "m.rkt", "#lang racket\n(m)\n");
             const pid_t watcher = vandrel::test::spawn_logged(
                 {"/bin/sh", "-c",
                  "until grep -q \"document watch: $1 is gone\" \"$0\" 2>/dev/null; do sleep 0.05; done; "
                  ": > \"$2\"",
                  (dir / "vandrel.log").string(), (dir / "proj" / "m.rkt").string(), (dir / "gone-seen").string()},
                 {"PATH=/usr/bin:/bin"}, dir / "watcher.log");
             ASSERT_GT(watcher, 0);
             helpers.push_back(watcher);
         }},
        // Enter on the name the entry has renames nothing and says nothing.
        {"RenameToTheSameNameDoesNothing", "rename_same_name.json", 0,
         {"automation: enter on the same name"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_TRUE(fs::is_regular_file(run.dir / "proj" / "m.rkt"));
             for (const std::string& l : run.lines) EXPECT_FALSE(l.starts_with("automation: toast")) << l;
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "proj" / "m.rkt", "#lang racket\n(m)\n");
         }},
        {"UndoOfASwitchThatChangedNoTextBringsTheLevelBack", "undo_textless_language_switch.json", 0,
         {"automation: header switch undone", "automation: textless switches undone", "automation: r5rs switch undone"},
         {"automation: timeout"},
         {},
         check_undo_textless_switch,
         prepare_undo_textless_switch,
         true},
        {"ALanguageChoiceClosedUnsavedLeavesTheFilesLanguage", "dont_save_keeps_language.json", 0,
         {"automation: reopened as R5RS", "automation: renamed and reopened as R5RS"},
         {"automation: timeout"},
         {},
         check_dont_save_keeps_language,
         prepare_dont_save_keeps_language,
         true},
        {"ALevelRestoredByUndoServesRunPromptCheckAndCompletion", "restored_level_serves.json", 0,
         {"automation: checked in the restored level", "automation: the prompt serves the restored level",
          "automation: completion offers the restored level's names"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "b.rkt", level_file(vandrel::LanguageLevel::Beginner, dir / "b.rkt"));
         },
         true,
         R"(, "online_check_syntax": false, "auto_complete": true)"},
        {"RenamedFilesKeepTheirRememberedLanguage", "rename_keeps_language.json", 0,
         {"automation: renamed", "automation: ran as R5RS"},
         {"automation: timeout"},
         {},
         check_rename_keeps_language,
         prepare_rename_keeps_language,
         true},
        // A Beginning Student file DrRacket saved with a 2htdp/image circle
        // (tests/fixtures/wxme/picture_ball.rkt, written by racket/gui's
        // text% with the circle inserted) opens read-only without the
        // picture; Run runs the file, as `racket` does: (* 1111 (image-width BALL)).
        {"RunOfAFileShownWithoutItsPictureRunsTheFile", "wxme_picture_run.json", 0,
         {"automation: ran the file"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             fs::copy_file(fs::path(VANDREL_SOURCE_DIR) / "tests/fixtures/wxme/picture_ball.rkt", dir / "ball.rkt");
         },
         true},
        // Revert to Saved and a reload from disk keep that file shown without
        // its picture: Run still runs the file, and Debug says it can't place
        // breakpoints in the text shown. Once the script has run it after the
        // Revert, another program makes the file plain text, then puts the
        // DrRacket file back.
        {"AFileShownWithoutItsPictureStaysSoAcrossRevertAndReload", "wxme_picture_reload.json", 0,
         {"automation: ran the file after Revert", "automation: ran the file after a reload", "automation: debug said so"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         {},
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             fs::copy_file(fs::path(VANDREL_SOURCE_DIR) / "tests/fixtures/wxme/picture_ball.rkt", dir / "ball.rkt");
             const pid_t writer = vandrel::test::spawn_logged(
                 {"/bin/sh", "-c",
                  "until grep -q 'automation: ran the file after Revert' \"$1\" 2>/dev/null; do sleep 0.05; done; "
                  "printf '(plain)\\n' > \"$2.new\" && mv \"$2.new\" \"$2\"; "
                  "until grep -q 'automation: another program made it plain' \"$1\" 2>/dev/null; do sleep 0.05; done; "
                  "cp \"$3\" \"$2.new\" && mv \"$2.new\" \"$2\"",
                  "sh", (dir / "vandrel.log").string(), (dir / "ball.rkt").string(),
                  (fs::path(VANDREL_SOURCE_DIR) / "tests/fixtures/wxme/picture_ball.rkt").string()},
                 {"PATH=/usr/bin:/bin"}, dir / "writer.log");
             ASSERT_GT(writer, 0);
             helpers.push_back(writer);
         },
         true},
        // A run's marks describe the text that ran. Revert to Saved that
        // leaves the text as it was keeps the error's mark on (car '()); one
        // that changes the text drops it, and Undo does not spread it.
        {"RevertDropsTheRunsErrorMarkOfAChangedText", "run_error_revert.json", 0,
         {"automation: error marked", "automation: kept on its unchanged text", "automation: diagnostics []",
          "automation: no error mark after the revert"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { vandrel::test::write_file(dir / "bad.rkt", kRunError); },
         true},
        // Select All and typing over a run's error, then Undo: the error's
        // box, underline and problem and the breakpoint come back to their
        // own line, not over the whole text; Redo and Undo again the same.
        {"RunErrorMarksComeBackWithTheirTextOnUndo", "run_marks_undo.json", 0,
         {"automation: error marked", "automation: marks back after the undo",
          "automation: marks back after a redo and an undo"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         [](const RunOutcome& run) {
             std::vector<std::string> diags;
             for (const std::string& l : run.lines)
                 if (l.starts_with("automation: diagnostics ")) diags.push_back(l);
             // The run's problem, and Check Syntax's telling the same.
             ASSERT_EQ(diags.size(), 3u);
             EXPECT_NE(diags[0].find("\"23..30 g: expects only 1 argument"), std::string::npos) << diags[0];
             EXPECT_EQ(diags[1], diags[0]);
             EXPECT_EQ(diags[2], diags[0]);
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "g.rkt", "(define (g x) (* x 2))\n(g 1 2)");
         },
         true},
        // The same in a Pretty Big file (its level remembered, no #lang line),
        // whose run reports places of a top-level program.
        {"RevertDropsTheRunsErrorMarkOfAChangedPrettyBigText", "run_error_revert.json", 0,
         {"automation: error marked", "automation: kept on its unchanged text", "automation: diagnostics []",
          "automation: no error mark after the revert"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             // (car '()) stands at 30..39, as in the #lang racket file.
             vandrel::test::write_file(dir / "bad.rkt", "(define x 1)\n(define y 22222)\n(car '())");
             vandrel::LangMemory memory;
             memory.files = {{fs::canonical(dir / "bad.rkt"), "pretty-big"}};
             vandrel::test::write_file(dir / "config" / "languages.json", memory.serialize());
         },
         true},
        // With the view scrolled right on a long line, every jump shows its
        // caret sideways too: a run's error, F8, Go to Line, a search hit
        // and Revert to Saved.
        {"JumpsRevealTheCaretSideways", "jumps_scrolled_right.json", 0,
         {"automation: run error shown", "automation: next problem shown", "automation: line shown",
          "automation: search hit shown", "automation: caret shown after the revert"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "wide.rkt", "#lang racket\n(define s \"" + std::string(200, 'a') +
                                                             "\")\n(define x 1)\n(car '())\n");
         },
         true},
        // Places recorded for an older text, with automatic checking off:
        // Revert to Saved drops the check's arrows; Go to Definition after
        // the error is mended asks for a check instead of telling the old
        // failure; a failed test's link after a line typed above selects the
        // check; a stack frame of code typed at the prompt is labelled
        // interactions and opens nothing.
        {"PlacesFollowTheirTextOrAreDropped", "places_follow_text.json", 0,
         {"automation: checked", "automation: the revert dropped the check",
          "automation: go to definition asked for a check of the mended text", "automation: went to the definition",
          "automation: the failure link selected the check", "automation: the prompt's frame opened nothing"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         [](const RunOutcome& run) {
             for (const char* frame : {"0:(car y)", "1:(+ 1 (car y))", "2:(list (bad 5))"})
                 EXPECT_TRUE(has_line_starting(run, std::string("automation: place stack-frame:") + frame +
                                                        "   interactions:1 "))
                     << frame;
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "a.rkt", "#lang racket\n(require racket/list)\n(define (area r) (* r r))\n"
                                                      "(define k 1)\n(area k)");
             vandrel::test::write_file(dir / "b.rkt",
                                       "#lang racket\n(define (triple x) (* 3 x))\n(define y 2)\n(+ y (tripple y))");
             vandrel::test::write_file(dir / "t.rkt", "#lang racket\n(require rackunit)\n(check-equal? 1 1)\n"
                                                      "(check-equal? (+ 1 1) 3)\n");
         },
         true,
         R"(, "online_check_syntax": false)"},
        // Another program appends to the file after a coverage run: the
        // reload drops the marks of code left uncovered, which no longer
        // describe the text.
        {"AnOutsideChangeDropsTheCoverageMarks", "coverage_outside_append.json", 0,
         {"automation: coverage marked", "automation: no uncovered mark after the outside change"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         {},
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             vandrel::test::write_file(dir / "cov.rkt",
                                       "#lang racket\n(define (f x)\n  (* x 2))\n(define (g y)\n  (+ y 1))\n(g 1)\n");
             const pid_t appender = vandrel::test::spawn_logged(
                 {"/bin/sh", "-c",
                  "until grep -q 'automation: coverage marked' \"$1\" 2>/dev/null; do sleep 0.05; done; "
                  "printf ';; x\\n' >> \"$2\"",
                  "sh", (dir / "vandrel.log").string(), (dir / "cov.rkt").string()},
                 {"PATH=/usr/bin:/bin"}, dir / "appender.log");
             ASSERT_GT(appender, 0);
             helpers.push_back(appender);
         },
         true},
        {"TeachpackComboAndRevert", "teachpack_revert.json", 0,
         {"automation: teachpack chosen"},
         {"automation: timeout"},
         {},
         check_teachpack_revert,
         prepare_choose_language},
        // A right-click on `sq` with the caret on `cube`: Rename in the menu
        // renames `sq`, the word clicked.
        // A package prompt opened from the palette runs its own action on
        // Enter: raco in a terminal, which answers for a package not there.
        {"PackagePromptRunsRacoInATerminal", "package_prompt.json", 0,
         {"automation: raco answered in the terminal"},
         {"automation: timeout"},
         {},
         {},
         {},
         true},
        // Left into "é" written as e + U+0301 stops before the whole letter;
        // Shift+Right and Delete take the letter with its accent.
        {"TheCaretMovesByWholeCharacters", "caret_whole_characters.json", 0,
         {"automation: typed before the accented letter", "automation: replaced the whole letter",
          "automation: deleted the whole letter"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "g.rkt") << "cafe\u0301 ok\ne\u0301x"; }},
        // Ctrl+Alt+; on a datum commented out already takes its `#;` away;
        // on a `#;` selected alone it changes nothing (the datum after it is
        // not selected).
        {"CommentingOutACommentedDatumBringsItBack", "comment_datum_commented.json", 0,
         {"automation: a lone #; stays", "automation: the selected datum came back"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "c.rkt") << "(list #;1 2 3)\n"; }},
        {"ContextMenuRenameActsOnClickedWord", "context_menu_rename.json", 0,
         {"automation: renamed"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "sq.rkt"),
                       "#lang racket\n(define (square x) (* x x))\n(define (cube y) (* y y y))\n(square (cube 3))");
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "sq.rkt")
                 << "#lang racket\n(define (sq x) (* x x))\n(define (cube y) (* y y y))\n(sq (cube 3))";
         },
         true},
        // Left past the prefix, Insert Image and the ☰ menu each close the
        // completion popup (waited for by the script); Tab and Enter after
        // them leave the text alone (the script waits for the text).
        {"CompletionPopupClosesOffItsPrefixForAPictureAndAMenu", "completion_popup.json", 0,
         {"automation: completed"},
         {"automation: timeout"},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         check_completion,
         prepare_completion,
         false,
         R"(, "auto_complete": true)"},
        // Racket's names reach every Racket file, its definitions and its
        // Interactions prompt, also when a text file was open first and
        // the names came while it was the only one, and in another project.
        {"CompletionOffersRacketsNamesAfterATextFile", "completion_after_text_file.json", 0,
         {"automation: the names came while only the text file was open", "automation: definitions offered string-append",
          "automation: interactions offered string-append", "automation: a third file offered string-append",
          "automation: another project's file offered string-append"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "proj" / "notes.txt", "some notes\n");
             vandrel::test::write_file(dir / "proj" / "comp.rkt", "#lang racket\n");
             vandrel::test::write_file(dir / "proj" / "more.rkt", "#lang racket\n(define n 1)\n");
             vandrel::test::write_file(dir / "other" / "x.rkt", "#lang racket\n");
         },
         true,
         R"(, "auto_complete": true)"},
        {"ALargePasteShowsItsCaret", "large_paste.json", 0,
         {"automation: revealed"},
         {"automation: timeout"},
         {},
         {},
         prepare_large_paste},
        // A text its owner sends in pieces pastes whole, twice, and stays on
        // the clipboard; an owner that never answers holds neither the window
        // nor the typing, and its paste is told failed; a terminal gets the
        // text the same way.
        {"ALargeTextFromAnotherProgramPastesWholeTwice", "paste_large_text.json", 0,
         {"automation: pasted once", "automation: pasted twice"},
         {"automation: timeout"},
         {},
         check_clipboard_kept,
         prepare_large_clipboard_text},
        // Vim's put of the same text, from the `+` register and then the
        // unnamed one (the clipboard too), reads it the way a paste does.
        {"VimPutsALargeTextFromAnotherProgramWholeTwice", "vim_put_large_text.json", 0,
         {"automation: put once", "automation: put twice"},
         {"automation: timeout"},
         {},
         check_clipboard_kept,
         prepare_large_clipboard_text,
         false,
         R"(, "vim_mode": true)"},
        {"APasteFromASilentOwnerIsToldFailedWhileFramesAndTypingGoOn", "paste_silent_owner.json", 0,
         {"automation: typed while pasting", "automation: refused"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             resume_silent_clipboard_owner(run);
             EXPECT_FALSE(std::ranges::any_of(run.lines, [](const std::string& l) {
                 return l.find("picture was not pasted") != std::string::npos;
             }));
         },
         prepare_silent_clipboard_owner},
        // A prompt's field takes the text too, before what is typed after it.
        {"APromptFieldTakesTheClipboardsTextBeforeTheTypingAfterIt", "paste_into_prompt.json", 0,
         {"automation: pasted into the prompt"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             std::ofstream(dir / "paste.png") << "from-another-program";
             serve_clipboard_png(dir, helpers, "UTF8_STRING");
         }},
        {"ALargeTextPastesWholeIntoATerminal", "terminal_paste_large_text.json", 0,
         {"automation: counted"},
         {"automation: timeout"},
         {"SHELL=/bin/sh"},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "home" / "count.txt").find(std::to_string(kLargeClipboardText)), 0u);
         },
         prepare_large_clipboard_text},
        // The emoji found in the text, the renamed name typed with U+1D706 and
        // the pasted replacement reach the file whole.
        {"CharactersPastThePlaneThroughTheFindBarAndTheRenamePrompt", "emoji_fields.json", 0,
         {"automation: replaced and renamed"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             // The click at x 318 lands in the replace field of the find bar
             // in the narrow editor between the two docks: the bar's right
             // edge lies 22 points inside the editor's, its fields start after
             // an 8-point margin (the rows' heights seen on a screenshot).
             const vandrel::Box e = vandrel::test::editor_rect(vandrel::test::default_workbench(900, 640));
             const float w = std::min(e.x1 - e.x0 - 40, 420.0f);
             const float left = e.x1 - w - 22;
             EXPECT_TRUE(318 > left + 8 && 318 < left + 8 + std::max(w - 224, 40.0f)) << left << " " << w;
             EXPECT_EQ(vandrel::test::read_file(run.dir / "e.rkt"),
                       "#lang racket\n(define (s\U0001D706 x) x)\n(s\U0001D706 \"\U0001F642\")\n(s\U0001D706 \"X\")\n");
         },
         prepare_emoji_fields,
         true},
        {"RenameSymbolThroughThePrompt", "rename_symbol.json", 0,
         {"automation: renamed"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             std::ifstream in(run.dir / "sq.rkt");
             std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             EXPECT_EQ(saved, "#lang racket\n(define (square x) (* x x))\n(square 3)");
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "sq.rkt") << "#lang racket\n(define (sq x) (* x x))\n(sq 3)";
         },
         true},
        // F2 renames that would make a name refer to another binding (a
        // local given its function's parameter's name, a parameter given the
        // name of the function it calls) are refused with the place; one that
        // captures nothing goes through, and the saved file runs as before.
        {"RenameThatChangesWhatNamesMeanIsRefused", "rename_capture.json", 0,
         {"automation: the local was not renamed to the parameter's name",
          "automation: the parameter was not renamed to the function it calls",
          "automation: a rename that captures nothing went through"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             std::string want(kRenameCaptureFile);
             want.replace(want.find("(twice n) (* 2 n)"), 17, "(twice k) (* 2 k)");
             EXPECT_EQ(vandrel::test::read_file(run.dir / "rn.rkt"), want);
             const auto racket = vandrel::find_racket(std::nullopt);
             ASSERT_TRUE(racket);
             const auto ran = vandrel::run_capture({racket->string(), (run.dir / "rn.rkt").string()});
             ASSERT_TRUE(ran);
             EXPECT_EQ(ran->exit_code, 0);
             EXPECT_EQ(ran->out, "1\nx\n42\n");
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "rn.rkt", std::string(kRenameCaptureFile));
         },
         true},
        {"KillStopsALoopingRun", "run_kill.json", 0,
         {"automation: killed"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             auto running = load_png(run.dir / "shots" / "running.png");
             auto killed = load_png(run.dir / "shots" / "killed.png");
             ASSERT_TRUE(running && killed);
             // The title bar's Run/Stop button of a 900 px window: the Stop glyph
             // in the error colour (red) while the loop runs, the Run glyph
             // (green) once it is killed.
             auto count = [](const vandrel::DecodedImage& img, bool red) {
                 int n = 0;
                 for (std::uint32_t y = 8; y < 40; ++y)
                     for (std::uint32_t x = img.width * 80 / 100; x < img.width * 88 / 100; ++x) {
                         const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
                         const int r = img.rgba[i], g = img.rgba[i + 1], b = img.rgba[i + 2];
                         if (red ? (r >= g + 60 && r >= b + 60) : (g >= r + 60 && g >= b + 40)) ++n;
                     }
                 return n;
             };
             EXPECT_GE(count(*running, true), 10);
             EXPECT_EQ(count(*running, false), 0);
             EXPECT_GE(count(*killed, false), 10);
             EXPECT_EQ(count(*killed, true), 0);
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "loop.rkt") << "#lang racket\n(let loop () (loop))";
         },
         true},
        // The title bar's Run/Stop square of a 900 px window (743..775 across,
        // centred in the 46-high bar), clicked to run and clicked again to stop.
        {"TitleBarRunAndStopButton", "run_buttons.json", 0,
         {"automation: started by the button", "automation: stopped by the button"},
         {"automation: timeout"},
         {},
         [](const RunOutcome&) {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "loop.rkt") << "#lang racket\n(let loop () (loop))";
         },
         true},
        {"StepperMarksItsFirstStep", "stepper_start.json", 0,
         {"automation: stepped"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             auto before = load_png(run.dir / "shots" / "before.png");
             auto after = load_png(run.dir / "shots" / "after.png");
             ASSERT_TRUE(before && after);
             ASSERT_EQ(before->width, after->width);
             ASSERT_EQ(before->height, after->height);
             // The step's tint: changed pixels in the editor's text (the middle
             // column between the default docks of a 900 px window, below the
             // title bar and tab strip), on at most two text rows.
             const std::uint32_t w = after->width, h = after->height;
             int lo = 1 << 30, hi = -1;
             for (std::uint32_t y = h / 10; y < h * 2 / 3; ++y) {
                 int count = 0;
                 for (std::uint32_t x = w * 36 / 100; x < w * 53 / 100; ++x) {
                     const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
                     int diff = 0;
                     for (int c = 0; c < 3; ++c) diff += std::abs(int(after->rgba[i + c]) - int(before->rgba[i + c]));
                     if (diff >= 12) ++count;
                 }
                 if (count < 10) continue;
                 lo = std::min(lo, static_cast<int>(y));
                 hi = std::max(hi, static_cast<int>(y));
             }
             ASSERT_GE(hi, 0) << "no stepper mark in the editor";
             EXPECT_LE(hi - lo, 60) << "the change covers more than the stepped expression";
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             const fs::path p = dir / "step.rkt";
             std::ofstream(p) << vandrel::text_with_lang_header(
                 vandrel::LanguageLevel::Beginner, vandrel::teaching_settings_for_level(vandrel::LanguageLevel::Beginner),
                 p, "(define (f x) (* x 2))\n(f 3)");
         },
         true},
        {"StepperNextAndArrows", "stepper_navigate.json", 0,
         {"automation: navigated"},
         {"automation: timeout"},
         {},
         check_stepper_navigation,
         [](const fs::path& dir, std::vector<pid_t>&) {
             const fs::path p = dir / "step.rkt";
             std::ofstream(p) << vandrel::text_with_lang_header(
                 vandrel::LanguageLevel::Beginner, vandrel::teaching_settings_for_level(vandrel::LanguageLevel::Beginner),
                 p, "(define (f x) (* x 2))\n(f 3)\n(f (f 1))");
         },
         true},
        // Ctrl+Shift+E and Last step: the error after a check-expect is the
        // last step; a structure steps as Run prints it; an error names the file.
        {"StepperErrorsAndStructures", "stepper_errors_and_structures.json", 0,
         {"automation: error step shown", "automation: structure shown", "automation: file named"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "err.rkt") << "#lang htdp/bsl\n(check-expect (* 1 1) 1)\n(+ 1 \"two\")\n";
             std::ofstream(dir / "pt.rkt") << beginner_file(dir / "pt.rkt",
                                                            "(define-struct pt (x y))\n(define p (make-pt 3 4))\n(pt-x p)\n");
             std::ofstream(dir / "bad.rkt") << "#lang htdp/bsl\n(define (f x) (g x))\n(f 1)\n";
         },
         true},
        {"StepperAndMacroStepperToolbars", "stepper_toolbars.json", 0,
         {"automation: started", "automation: went last, back and first", "automation: restarted",
          "automation: macro steps"},
         {"automation: timeout"},
         {},
         check_stepper_toolbars,
         [](const fs::path& dir, std::vector<pid_t>&) {
             const fs::path p = dir / "step.rkt";
             std::ofstream(p) << vandrel::text_with_lang_header(
                 vandrel::LanguageLevel::Beginner, vandrel::teaching_settings_for_level(vandrel::LanguageLevel::Beginner),
                 p, "(define (f x) (* x 2))\n(f 3)\n(f (f 1))");
             std::ofstream(dir / "mac.rkt") << kMacroProgram;
         },
         true},
        {"ModuleGraphNodes", "module_graph.json", 0,
         {"automation: modules shown"},
         {"automation: timeout"},
         {},
         check_module_graph,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "a.rkt") << "#lang racket\n(require \"b.rkt\")\n(f 1)\n";
             std::ofstream(dir / "b.rkt") << "#lang racket\n(provide f)\n(define (f x) x)\n";
         },
         true},
        // a → b, a → c, b → c: the require that skips b's layer passes beside
        // it; with the libraries shown the view opens on a.rkt.
        {"ModuleGraphShowsEveryRequire", "module_graph_skips.json", 0,
         {"automation: modules shown", "automation: libraries shown"},
         {"automation: timeout"},
         {},
         check_module_graph_skips,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "a.rkt") << "#lang racket\n(require \"b.rkt\" \"c.rkt\")\n(f 1)\n";
             std::ofstream(dir / "b.rkt") << "#lang racket\n(require \"c.rkt\")\n(provide f)\n(define (f x) (g x))\n";
             std::ofstream(dir / "c.rkt") << "#lang racket\n(provide g)\n(define (g x) x)\n";
         },
         true},
        // A file whose required module is broken: Check Syntax tells the
        // error with the other file's name and place, and Rename and Go to
        // Definition say that the check failed instead of nothing or "not
        // defined here".
        {"CheckErrorInARequiredFileIsToldWithItsPlace", "check_error_elsewhere.json", 0,
         {"automation: told where", "automation: rename told the check failed",
          "automation: go to definition told the check failed"},
         {"automation: timeout", "automation: toast undefined-thing: unbound identifier",
          "automation: toast Place the caret on an identifier defined in this file to rename it."},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "broken.rkt") << "#lang racket\n(provide helper)\n(define (helper x) (+ x undefined-thing))\n";
             std::ofstream(dir / "use.rkt")
                 << "#lang racket\n(require \"broken.rkt\")\n(define (twice y) (* 2 (helper y)))\n(twice 4)\n";
         },
         true},
        {"CheckAfterAnEdit", "check_on_edit.json", 0,
         {"automation: checked"},
         {},
         {"VANDREL_TRACE=1"},
         [](const RunOutcome& run) {
             const auto n = std::count_if(run.lines.begin(), run.lines.end(), [](const std::string& l) {
                 return l.starts_with("diagnostic Error line 2: ") && l.find("unbound identifier") != std::string::npos;
             });
             EXPECT_EQ(n, 1);
             const std::string diag = diagnostics_line(run);
             EXPECT_NE(diag.find("\"14..17 foo: unbound identifier"), std::string::npos) << diag;
             EXPECT_EQ(diag.find("(held)"), std::string::npos) << diag;
         },
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "foo.rkt") << "#lang racket\n(foo)\n"; },
         true},
        // Run before Racket is ready: the run waits for the runner started at launch.
        {"RunAtTheFirstFrameIsNotLost", "run_first_frame.json", 0,
         {"automation: ran at the first frame"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         [](const RunOutcome& run) {
             EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [](const std::string& l) {
                 return l.starts_with("run event: ") && l.find("Output") != std::string::npos &&
                        l.find("first output") != std::string::npos;
             })) << "no output event";
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "first.rkt") << "#lang racket/base\n(displayln \"first output\")\n";
         },
         true},
        {"TruncatedCompiledServerIsRebuilt", "rebuild_server.json", 0,
         {"automation: checked after the rebuild", "automation: the names came after the rebuild",
          "automation: toast The Racket server stopped as it started; its compiled files are being rebuilt."},
         {"automation: timeout"},
         {},
         check_rebuilt_server,
         prepare_truncated_server,
         true},
        // A language whose module ends the process when loaded (exitlang, a
        // collection of the test's own), open beside a Racket file: the
        // server is started at most twice, the Racket file is checked before
        // and after the language's own file, and completes Racket's names.
        {"ALanguageThatEndsTheProcessLeavesTheServerServing", "server_stopping_language.json", 0,
         {"automation: checked beside the language", "automation: the language's own file was checked",
          "automation: checked again beside the language", "automation: completed beside the language"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1", "PLTCOLLECTS=$DIR/collects:"},
         [](const RunOutcome& run) {
             const auto starts = std::ranges::count(run.lines, std::string("racket server started"));
             EXPECT_GE(starts, 1) << "a start is logged";
             EXPECT_LE(starts, 2);
             EXPECT_FALSE(std::ranges::any_of(run.lines, [](const std::string& l) {
                 return l.starts_with("automation: toast Check Syntax failed: the Racket server stopped");
             }));
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "collects" / "exitlang" / "main.rkt", "#lang racket/base\n(exit 0)\n");
             vandrel::test::write_file(dir / "collects" / "exitlang" / "lang" / "reader.rkt",
                                       "#lang s-exp syntax/module-reader\nexitlang\n");
             vandrel::test::write_file(dir / "e.rkt", "#lang exitlang\n(+ 1 2)\n");
             vandrel::test::write_file(dir / "r.rkt", "#lang racket\n(define (f x) (string-length x))\n(f \"ab\")\n");
         },
         true},
        // Close Folder with an edit unsaved asks with the three texts; Escape keeps it all.
        {"CloseProjectDialogTexts", "close_project_dialog.json", 0,
         {"automation: close project asked", "automation: close project cancelled"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=90"},
         [](const RunOutcome& run) { EXPECT_EQ(vandrel::test::read_file(run.dir / "proj" / "a.rkt"), "(a)\n"); },
         [](const fs::path& dir, std::vector<pid_t>&) { vandrel::test::write_file(dir / "proj" / "a.rkt", "(a)\n"); }},
        {"OutsideChangeIsReadAndKeptBySave", "outside_change.json", 0,
         {"automation: saved after the outside change"},
         {"automation: timeout"},
         {},
         check_outside_change,
         prepare_outside_change},
        {"OutsideChangeDuringUnsavedEditsAsksAndCancelKeepsIt", "outside_change_unsaved.json", 0,
         {"automation: asked", "automation: kept"},
         {"automation: timeout"},
         {},
         check_outside_change_unsaved,
         prepare_outside_change},
        // Save All with two files another program changed asks about each in
        // turn; Escape keeps each as the other program left it.
        {"SaveAllAsksAboutEachFileChangedOnDisk", "save_all_changed_on_disk.json", 0,
         {"automation: asked about first.rkt", "automation: asked about second.rkt", "automation: both kept"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "first.rkt"), "(first) ; changed\n");
             EXPECT_EQ(vandrel::test::read_file(run.dir / "second.rkt"), "(second) ; changed\n");
         },
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             std::ofstream(dir / "first.rkt") << "(first)\n";
             std::ofstream(dir / "second.rkt") << "(second)\n";
             // Both files change once the script has typed into both.
             const pid_t writer = vandrel::test::spawn_logged(
                 {"/bin/sh", "-c",
                  "while [ ! -s \"$1\" ]; do sleep 0.05; done; for f in \"$2\" \"$3\"; do "
                  "printf '(%s) ; changed\\n' \"$(basename \"$f\" .rkt)\" > \"$f.new\" && mv \"$f.new\" \"$f\"; done",
                  "sh", (dir / "shots" / "typed.png").string(), (dir / "first.rkt").string(),
                  (dir / "second.rkt").string()},
                 {"PATH=/usr/bin:/bin"}, dir / "writer.log");
             ASSERT_GT(writer, 0);
             helpers.push_back(writer);
         }},
        {"NotUtf8FilesOpenReadOnly", "not_utf8.json", 0,
         {"automation: saved the non-UTF-8 files"},
         {},
         {},
         check_not_utf8,
         prepare_not_utf8},
        {"DragSelectsAcrossLines", "drag_select.json", 0,
         {"automation: typed over the dragged range"},
         {},
         {},
         check_drag_select,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "drag.rkt") << "line one\nline two\nline three\nline four\nline five\nline six\n"
                                                 "line seven\nline eight\nline nine\nline ten\n";
         }},
        {"CodeAfterTheTeachingHeaderIsKept", "header_code.json", 0,
         {"automation: saved the teaching file"},
         {},
         {},
         check_header_code,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "hw.rkt") << kTeachingHeader << "(define important 42)\n(+ 1 2)\n";
         }},
        {"InvalidSettingsAreNotOverwritten", "settings_toggle.json", 0,
         {"automation: toggled"},
         {},
         {},
         check_settings_kept,
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "config" / "settings.json", kBrokenSettings);
         },
         true},  // the settings naming no Racket are not read: the real one may start
        {"TheRunsUpdateCautionIsNotWrittenToANewSettingsFile", "settings_deleted.json", 0,
         {"automation: toggled after the delete"},
         {"automation: timeout"},
         {},
         check_deleted_settings,
         prepare_deleted_settings,
         true},  // the settings naming no Racket are not read: the real one may start
        {"UserSettingsKeptAndDamagedSessionSetAside", "settings_in_place.json", 0,
         {"automation: toggled by keys"},
         {"automation: timeout"},
         {},
         check_user_settings,
         prepare_user_settings},
        {"DamagedRecordsAreSetAsideAndTold", "damaged_records.json", 0,
         {"automation: both told"},
         {"automation: timeout"},
         {},
         check_damaged_records,
         {},
         false,
         {},
         {{"languages.json", kCutLanguages}, {"session.json", kRandomSession}}},
        {"SettingsMendedWhileRunningTakeTheHeldChange", "settings_mended.json", 0,
         {"automation: held", "automation: toggled after the mend"},
         {"automation: timeout"},
         {},
         check_mended_settings,
         prepare_mended_settings},
        {"OpeningAfterAKilledSaveLeavesNoTemporary", "open_after_killed_save.json", 0,
         {"automation: opened"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) { EXPECT_EQ(leftover_temporaries(run.dir, "k.rkt"), 0u); },
         prepare_killed_save},
        {"LinkedSettingsStayALink", "settings_toggle.json", 0,
         {"automation: toggled"},
         {},
         {},
         check_linked_settings,
         prepare_linked_settings},
        {"TerminalTypesCopiesAndPaints", "terminal.json", 0,
         {"automation: typed into the terminal"},
         {"automation: timeout"},
         {"SHELL=/bin/sh"},
         check_terminal},
        // A project tab clicked while a terminal has the keyboard takes it
        // along: Ctrl+P opens Go to File there, and the name typed then
        // never reaches the shell.
        {"ProjectSwitchTakesTheKeyboardFromATerminal", "switch_from_terminal.json", 0,
         {"automation: terminal has the keyboard", "automation: opened from the palette"},
         {"automation: timeout"},
         {"SHELL=/bin/sh"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             fs::create_directories(dir / "one");
             fs::create_directories(dir / "two");
             std::ofstream(dir / "one" / "target.rkt") << "(target)\n";
         }},
        // New Terminal chosen in the palette over an editor with the caret
        // in it: what is typed next runs in the new terminal, and the file
        // keeps its text, unmodified. (The editor took the keyboard back in
        // the frame after the palette closed, after the dock had given it to
        // the terminal; the driver types two frames later, as a user does.)
        {"PaletteNewTerminalTakesTheTyping", "palette_new_terminal.json", 0,
         {"automation: the terminal took the typing"},
         {"automation: timeout"},
         {"SHELL=/bin/sh"},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "keep.rkt"), "#lang racket\n(define kept 1)\n");
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "keep.rkt") << "#lang racket\n(define kept 1)\n";
         }},
        // Enter on a query with no result (Go to Line "abc", the palette
        // "zzqq") leaves the field with the keyboard: Backspace mends the
        // query and Enter then lands on the line typed.
        {"EnterOnNoMatchKeepsTheField", "enter_on_no_match.json", 0,
         {"automation: go to line kept its keys", "automation: the palette kept its keys"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "lines.rkt") << "#lang racket\n(define a 1)\n(define b 2)\n(define c 3)\n";
         }},
        // Enter keeps the keyboard in a one-line field and Escape gives it
        // back to the editor, the field's text kept: the find bar's Replace
        // field, Search in Project with no results, the Docs search field;
        // the Settings window's Shell field takes what is typed after Enter.
        {"FieldsKeepTheirKeysAndEscapeReturnsThem", "field_keys.json", 0,
         {"automation: the find bar gave the keys back", "automation: search kept its keys",
          "automation: docs kept its keys"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_NE(vandrel::test::read_file(run.dir / "config" / "settings.json").find(R"("shell": "/bin/bash")"),
                       std::string::npos);
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "fields.rkt") << "#lang racket\n(define a 1)\n";
         }},
        // A program in the terminal puts "hello" on the clipboard (OSC 52).
        {"TerminalProgramStoresToTheClipboard", "terminal_clipboard.json", 0,
         {"automation: clipboard stored"},
         {"automation: timeout"},
         {"SHELL=/bin/sh", "VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=90"},
         [](const RunOutcome& run) { EXPECT_EQ(vandrel::test::read_file(run.dir / "home" / "clip.txt"), "hello"); }},
        {"ReadOnlyAndCrlfFilesAreKept", "read_only_crlf.json", 0,
         {"automation: saved the read-only and CR LF files"},
         {},
         {},
         check_read_only_crlf,
         prepare_read_only_crlf},
        // Create Executable asks before its output replaces a file of that
        // name, and builds only a saved text: Escape keeps the file, an
        // edited document is told to save first, Replace builds.
        {"CreateExecutableAsksBeforeReplacingAFile", "create_executable_replace.json", 0,
         {"automation: asked before replacing notes", "automation: cancelled", "automation: edited text refused",
          "automation: replaced"},
         {"automation: timeout"},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         check_create_executable,
         prepare_create_executable},
        // Run as another user than root, for whom the folder is read-only.
        {"SaveAsFailureAfterALongDialogIsShown", "save_as_slow_dialog.json", 0,
         {"automation: the failure was shown"},
         {"automation: timeout"},
         {"PATH=$DIR/bin:/usr/bin:/bin", "VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=60"},
         check_save_as_slow_dialog,
         prepare_save_as_slow_dialog,
         false,
         {},
         {},
         true},
        {"WhatsNewAfterAnUpdate", "whats_new_first.json", 0,
         {"automation: whats new seen"},
         {},
         {},
         check_whats_new_first,
         {},
         false,
         {},
         {{"last-version", "1.0.0-beta.9"}}},
        {"WhatsNewOnlyOnceThenOnCommandFromTheTop", "whats_new_again.json", 0,
         {"automation: whats new again"},
         {},
         {},
         check_whats_new_again,
         {},
         false,
         {},
         {{"last-version", "1.0.0-beta.11"}}},
        // A last-version that cannot be written (a folder has its name)
        // brings What's New at every start; the start says why, once.
        {"UnwritableLastVersionIsTold", "last_version_unwritable.json", 0,
         {"automation: the failed write was told",
          "vandrel: could not save $DIR/config/last-version: Is a directory"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_EQ(std::ranges::count(run.lines, "automation: toast Could not save last-version: Is a directory"), 1);
         },
         [](const fs::path& dir, std::vector<pid_t>&) { fs::create_directories(dir / "config" / "last-version"); }},
        {"RecordWithRealFfmpeg", "record_demo.json", 0,
         {"automation: recorded $DIR/demo.mp4 (60 frames)", "automation: recorded the demo"},
         {"automation: timeout"},
         {},
         check_recorded_demo},
        {"RecordFeedsFfmpegItsArgumentsAndEveryFrame", "record_fake.json", 0,
         {"automation: recorded $DIR/fake.mp4 (60 frames)", "automation: after the recording"},
         {},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         check_counting_ffmpeg,
         prepare_counting_ffmpeg},
        {"RecordTooShortAndNegative", "record_short.json", 0,
         {"automation: no frames asked", "automation: recorded $DIR/one.mp4 (1 frames)", "automation: one frame asked"},
         {},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         check_short_recordings,
         prepare_counting_ffmpeg},
        {"RecordFfmpegFailsAndTheScriptGoesOn", "record_fake.json", 0,
         {"automation: recording failed: ffmpeg exited with 1", "automation: after the recording"},
         {"automation: recorded $DIR/fake.mp4 (60 frames)"},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { fake_ffmpeg(dir, "exit 1"); }},
        {"RecordFfmpegStopsReading", "record_fake.json", 0,
         {"automation: recording failed: ffmpeg took no frame for 5 s; the recording was stopped",
          "automation: after the recording"},
         {},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { fake_ffmpeg(dir, "exec sleep 600"); }},
        {"RecordWithoutFfmpeg", "record_fake.json", 0,
         {"automation: recording failed: could not start ffmpeg: No such file or directory",
          "automation: after the recording"},
         {},
         {"PATH=$DIR/bin"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { fs::create_directories(dir / "bin"); }},
        {"RecordLongerThanTheTimeOut", "record_huge.json", 2,
         {"automation: timeout"},
         {"automation: not reached"},
         {"PATH=$DIR/bin:/usr/bin:/bin", "VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=10"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { fake_ffmpeg(dir, "exec cat > /dev/null"); }},
        {"PrintOpensTheColouredPage", "print_page.json", 0,
         {"automation: printed"},
         {},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         check_print,
         prepare_print},
        {"InteractionsShowRunAndEvaluations", "interactions_run.json", 0,
         {"automation: evaluated"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         check_interactions_run,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "f.rkt") << kInteractionsProgram; },
         true},
        // Byte strings and regexps typed key by key, in the editor and at
        // the prompt, close on their quote as strings do; Enter at the
        // prompt waits for the rest of any literal left open (an escaped
        // quote closes nothing), as `racket -i` does.
        {"StringLikeLiteralsTypeAndWaitAsStrings", "string_literals_typed.json", 0,
         {"automation: typed in the editor", "automation: ran", "automation: typed at the prompt",
          "automation: unfinished literals waited for their quote"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { vandrel::test::write_file(dir / "s.rkt", "#lang racket\n"); },
         true},
        // A last value of 8 MB shows, and the window then comes to rest: its
        // frames ask for no other (it drew without end, each frame laying the
        // value out again).
        {"ALargeValueShowsAndTheWindowRests", "large_value_rest.json", 0,
         {"automation: value shown", "automation: at rest"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=150"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "big.rkt") << "#lang racket/base\n(make-string 8000000 #\\A)\n";
         },
         true},
        // Enter while the program runs: the expression shows at once, before
        // the program's later output, and its value follows that output. After
        // Kill, an evaluation says that the program runs again first.
        {"InteractionsInOrderAndAfterKill", "interactions_order.json", 0,
         {"automation: entered while running", "automation: output, echo, value",
          "automation: ran again, then evaluated"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             // The first two runs sleep long enough for a busy machine to
             // type and send the expression, or press Kill, while they run;
             // the run after Kill finishes at once. Each run counts itself
             // in `runs`.
             std::ofstream(dir / "late.rkt")
                 << "#lang racket/base\n(define runs \"" << (dir / "runs").string() << "\")\n"
                 << "(define n (if (file-exists? runs) (call-with-input-file runs read) 0))\n"
                 << "(call-with-output-file runs (lambda (o) (write (add1 n) o)) #:exists 'truncate)\n"
                 << "(displayln \"first\")\n(sleep (if (< n 2) 20 0))\n(displayln \"second\")\n";
         },
         true},
        // Input typed for a run that ends before it is ready (the program
        // exits, is killed while it runs, is run again or its level is
        // switched) is dropped
        // with a notice naming it; the next Run, of the changed program,
        // evaluates none of it.
        // `mark!` leaves a file behind wherever it is evaluated.
        {"InputForARunThatEndedIsDroppedNotRunLater", "stale_input_dropped.json", 0,
         {"automation: dropped when the run exited", "automation: the later run evaluated none of it",
          "automation: nothing typed before Kill ran later", "automation: dropped by Run with a notice",
          "automation: dropped at the level switch"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_FALSE(fs::exists(run.dir / "stale-ran"));
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "q.rkt") << kStaleProgram;
             // Sleeps in its first run only, long enough to be killed in it.
             std::ofstream(dir / "slow.rkt")
                 << "#lang racket/base\n(define runs \"" << (dir / "slow-runs").string() << "\")\n"
                 << "(define n (if (file-exists? runs) (call-with-input-file runs read) 0))\n"
                 << "(call-with-output-file runs (lambda (o) (write (add1 n) o)) #:exists 'truncate)\n"
                 << "(define (mark!) (call-with-output-file \"stale-ran\" void #:exists 'replace) 'marked)\n"
                 << "(displayln \"slow\")\n(sleep (if (= n 0) 60 0))\n";
             std::ofstream(dir / "slow2.rkt") << "#lang racket/base\n(displayln \"slow2\")\n(sleep 60)\n";
         },
         true},
        // The program's reads: after a Break of one, a read typed at the
        // prompt says it waits for input and takes the typed line; Enter
        // sends an empty line, and an unbalanced one as typed, no closer
        // added, so the next read waits for the next line.
        {"ProgramInputAfterABreakAndAsTyped", "program_input.json", 0,
         {"automation: a read after a Break took the typed line", "automation: Enter on an empty input sent an empty line",
          "automation: an unbalanced line went out as typed"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "name.rkt") << "#lang racket\n(display \"name? \")\n(define l (read-line))\n(displayln l)\n";
         },
         true},
        // A thread's read that began waiting before the run was ready still
        // says it waits for input, and takes the typed line.
        {"ThreadReadWaitingAtReadyTakesInput", "thread_reads_input.json", 0,
         {"automation: the thread's read took the typed line"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             // The idle wait lets the thread's read begin before the module ends.
             std::ofstream(dir / "thr.rkt") << "#lang racket\n(define t (thread (lambda () (printf \"got ~s\\n\" (read-line)))))\n"
                                              "(sync (system-idle-evt))\n(displayln \"main done\")\n";
         },
         true},
        // Typing a long line, or more lines than the Interactions input's box
        // shows, keeps its caret in view.
        {"InteractionsInputKeepsItsCaretInView", "input_caret_in_view.json", 0,
         {"automation: the sixteenth line keeps its caret in view", "automation: a long line keeps its caret in view"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "f.rkt") << "#lang racket/base\n(displayln \"ran\")\n";
         },
         true},
        // Five documents run one after another, switched by keys: each keeps
        // its runner, so what the first one's Interactions defined before the
        // others ran is still there afterwards.
        {"EveryRunDocumentKeepsItsRunner", "runners_kept.json", 0,
         {"automation: defined in the first", "automation: five ran", "automation: the definition lived on"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             for (const char* name : {"a", "b", "c", "d", "e"})
                 std::ofstream(dir / (std::string(name) + ".rkt"))
                     << "#lang racket/base\n(displayln \"from-" << name << "\")\n";
         },
         true},
        // Typed at the Interactions prompt: a teaching level's decimal is read
        // exact, a check-expect is reported from the Interactions with no badge
        // in the file, and after an import that raised an expression still
        // evaluates.
        {"PromptReadsAndEvaluatesAsTheProgram", "prompt_language.json", 0,
         {"automation: read as the level reads", "automation: the prompt's check has no badge",
          "automation: evaluated after the failed import", "automation: the level without its failed teachpack"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "b.rkt") << "#lang htdp/bsl\n(define (sign x) (if (> x 0) \"pos\" \"neg\"))\n"
                                             "(check-expect (sign 1) \"pos\")\n";
             std::ofstream(dir / "errmod.rkt") << "#lang racket/base\n(error 'errmod \"boom\")\n";
             std::ofstream(dir / "e.rkt") << "#lang racket\n(require \"errmod.rkt\")\n";
             // A Beginning Student file whose teachpack is missing.
             vandrel::TeachingSettings settings = vandrel::teaching_settings_for_level(vandrel::LanguageLevel::Beginner);
             settings.teachpacks = {R"((lib "nosuch.rkt" "teachpack" "2htdp"))"};
             std::ofstream(dir / "t.rkt")
                 << *vandrel::write_lang_header(vandrel::LanguageLevel::Beginner, "t", settings) << "(define x 1)\n";
         },
         true},
        // A check whose expression names an undefined function fails, in
        // the file's report with a failed badge on its line, and typed at the
        // prompt in the report that follows it.
        {"CheckOfAnUndefinedFunctionFails", "check_undefined_function.json", 0,
         {"automation: the file's check failed", "automation: the prompt's check failed in its own report",
          "automation: the next check's report adds nothing of it"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "a.rkt") << "#lang htdp/bsl\n(define (total l)\n  (cond [(empty? l) 0]\n"
                                             "        [else (+ (first l) (total (rest l)))]))\n"
                                             "(check-expect (total (list 1)) 1)\n(check-expect (totl (list 1)) 1)\n";
         },
         true},
        // A module's failing rackunit check, at module level and in its test
        // submodule, reaches the Tests panel with its line.
        {"RackunitChecksInTestsPanel", "rackunit_tests.json", 0,
         {"automation: reported", "automation: reported the submodule"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "r.rkt") << "#lang racket\n(require rackunit)\n(check-equal? (* 2 2) 4)\n"
                                             "(check-equal? (* 2 3) 5)\n";
             std::ofstream(dir / "s.rkt") << "#lang racket\n(module+ test\n  (require rackunit)\n"
                                             "  (check-equal? 1 1)\n  (check-equal? 1 2))\n";
         },
         true},
        // A module that never compiled ran no check: the expressions the
        // prompt evaluates after it, one typed while the Run still went on,
        // bring no test report and no badge.
        {"APromptAfterAFailedCompileAddsNoTestResult", "compile_failure_no_tests.json", 0,
         {"automation: the prompt added no test result"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "q.rkt") << "#lang racket\n(require rackunit)\n(define (square x) (* x x))\n"
                                             "Q(define (total l) 0)\n(check-equal? (square 3) 9)\n";
         },
         true},
        // Ctrl+. stops a loop after a check that passed: the Break is told as
        // a break, the check keeps its pass and no failure is drawn.
        {"ABreakAfterAPassedCheckDrawsNoFailure", "break_after_passed_check.json", 0,
         {"automation: the break drew no failure"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "loop.rkt") << "#lang racket\n(require rackunit)\n(check-equal? 1 1)\n"
                                                "(displayln \"looping\")\n(let loop () (loop))\n";
         },
         true},
        // A rackunit check whose expression raises fails on its own line,
        // where the error was raised elsewhere; every form of check that
        // passes has its badge, one per check, as many as the report counts.
        {"RackunitChecksShownWhereTheyStand", "rackunit_check_places.json", 0,
         {"automation: the raising check failed on its own line", "automation: each check has its own badge"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "raise.rkt") << "#lang racket\n(require rackunit)\n(define (g x) (car x))\n"
                                                 "(module+ test\n  (check-equal? (g (list)) 1))\n";
             std::ofstream(dir / "forms.rkt")
                 << "#lang racket\n(require rackunit)\n(check-true #t)\n(check-false #f)\n(check-pred odd? 3)\n"
                    "(check-exn exn:fail? (lambda () (car '())))\n(check-not-false 1)\n(check = 1 1)\n"
                    "(check-equal? 1 1)\n(check-not-equal? 1 2)\n(check-pred car '())\n"
                    "(check-equal? ((lambda (x) (car x)) 1) 1)\n";
         },
         true},
        // The signature box follows the caret into a call, into another and
        // out of every call.
        {"SignatureBoxFollowsTheCaret", "signature_box.json", 0,
         {"automation: in range", "automation: in in-range", "automation: on a blank line",
          "automation: back in in-range"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "b.rkt") << "#lang racket\n(range 5)\n(in-range 5)\n\n";
         },
         true},
        // The Outline's floating scroll bar, dragged with the mouse, scrolls
        // the list; the rows under the bar take no click.
        {"OutlineScrolledByDraggingItsBar", "scroll_bar_drag.json", 0,
         {"automation: outline at its top", "automation: outline scrolled by its bar"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream out(dir / "many.rkt");
             out << "#lang racket\n";
             for (int i = 1; i <= 150; ++i) out << "(define item-" << i << " " << i << ")\n";
         }},
        // A file with boxes is read by the language server; its project tab
        // is left for another before the answer comes, and the answer still
        // fills the tab, which shows its text on the way back.
        {"BoxFileReadWhileItsProjectIsParked", "wxme_answer_after_switch.json", 0,
         {"automation: switched while the file is read", "automation: the answer filled the parked tab"},
         {"automation: timeout"},
         {"VANDREL_SERVER_WXME_READ_DELAY_MS=1500"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             fs::create_directories(dir / "one");
             fs::create_directories(dir / "two");
             make_box_files(dir / "one");
         },
         true},
        // A comment toggled over the closers makes the text unreadable and
        // the undo mends it, far from where the read error points: first the
        // automatic check's error, then a run's, goes; the checks that
        // follow, automatic and asked for, show none, and Rename works, on a
        // parameter with uses and on a function nothing calls. The
        // Interactions pane's chip names the language only.
        {"ReadErrorOfARunGoesWhenTheTextIsMended", "stale_read_error.json", 0,
         {"automation: chip shown", "automation: renamed"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             std::vector<std::string> diags;
             for (const std::string& l : run.lines)
                 if (l.starts_with("automation: diagnostics ")) diags.push_back(l);
             ASSERT_EQ(diags.size(), 5u);
             for (std::size_t i : {0u, 2u})
                 EXPECT_NE(diags[i].find("read-syntax: expected a `)`"), std::string::npos) << diags[i];
             for (std::size_t i : {1u, 3u, 4u}) EXPECT_EQ(diags[i], "automation: diagnostics []");
             EXPECT_EQ(vandrel::test::read_file(run.dir / "g.rkt"), "#lang racket (define x 1)\n(define (h y)\n  (+ y 1))");
         },
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "g.rkt") << "#lang racket (define x 1)\n"; },
         true},
        // Check Syntax right after typing, ten times: a check replaced by the
        // next is no failure, and the last one's result is shown, for the text
        // as saved at the end. (A result that comes before the next x selects
        // the error it found, and that x replaces it: how many x are left
        // depends on when the results came.)
        {"CheckSyntaxRightAfterTyping", "check_syntax_repeat.json", 0,
         {"automation: checked"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             for (const std::string& l : run.lines) EXPECT_FALSE(l.starts_with("automation: toast Check Syntax failed")) << l;
             const std::string text = vandrel::test::read_file(run.dir / "c.rkt");
             ASSERT_TRUE(text.starts_with("#lang racket\n")) << text;
             const std::string name = text.substr(13);
             ASSERT_FALSE(name.empty());
             ASSERT_EQ(name.find_first_not_of('x'), std::string::npos) << text;
             const std::string diag = diagnostics_line(run);
             EXPECT_NE(diag.find("13.." + std::to_string(13 + name.size()) + " " + name + ": unbound identifier"),
                       std::string::npos)
                 << diag << " for " << text;
         },
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "c.rkt") << "#lang racket\n"; },
         true},
        // A check the user asked for whose answer comes after more typing
        // shows its error and moves nothing, so the next key types on where
        // the caret is; asked for with nothing typed after, its answer
        // selects the error, and the next key replaces it.
        {"ALateCheckSyntaxResultLeavesTheCaretToTheTyping", "check_syntax_late.json", 0,
         {"automation: typed after the late result", "automation: typed over the error it selected"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "slow.rkt"),
                       "#lang racket\n(begin-for-syntax (sleep 1))\n(define (f) Q)\n;ab");
             const std::string diag = diagnostics_line(run);
             EXPECT_NE(diag.find("unbound-thing: unbound identifier"), std::string::npos) << diag;
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "slow.rkt") << "#lang racket\n(begin-for-syntax (sleep 1))\n(define (f) unbound-thing)\n";
         },
         true},
        // An error's link into a library file opens that file at the place:
        // the runner names the library's own file, not the ".../lang/prim.rkt"
        // its compiled code keeps.
        {"ALibraryErrorLinkOpensTheLibraryAtThePlace", "library_error_link.json", 0,
         {"automation: opened the library at the place"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=90"},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "lib.rkt"), "#lang htdp/bsl\n(require 2htdp/image)\n");
             for (const std::string& l : run.lines) EXPECT_FALSE(l.starts_with("automation: toast Could not open")) << l;
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "lib.rkt") << "#lang htdp/bsl\n(require 2htdp/image)\n";
         },
         true},
        // A library's place that two loaded files of its name share shows as
        // text: clicking it opens nothing (it used to open the collection's
        // lang/prim.rkt, a third file).
        {"AnAmbiguousLibraryPlaceIsTextThatOpensNothing", "library_place_as_text.json", 0,
         {"automation: clicked the place", "automation: nothing opened"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=90"},
         [](const RunOutcome& run) {
             for (const std::string& l : run.lines) EXPECT_FALSE(l.starts_with("automation: toast")) << l;
         },
         [](const fs::path& dir, std::vector<pid_t>&) { write_ambiguous_library(dir); },
         true},
        {"DocsSearchListsHits", "docs_search.json", 0,
         {"automation: searched"},
         {"automation: timeout"},
         {},
         check_docs_search,
         {},
         true},
        {"ProfileShowsBars", "profile_run.json", 0,
         {"automation: profiled"},
         {"automation: timeout"},
         {},
         check_profile_run,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "fib.rkt")
                 << "#lang racket\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n(fib 30)\n";
         },
         true},
        {"InteractionsHistoryBreakMemoryAndChip", "interactions_controls.json", 0,
         {"automation: recalled", "automation: broken", "automation: stopped", "automation: chose"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         check_interactions_controls,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "f.rkt") << kControlsProgram; },
         true,
         R"(, "memory_limit_mb": 64)",
         {}},
        // A million-level recursion's error, run with no memory limit so the
        // run does not pause on the way down.
        {"ADeepRecursionsErrorShowsWithItsStackFolded", "deep_recursion_error.json", 0,
         {"automation: deep error shown"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1", "VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         check_deep_recursion_error,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "deep.rkt") << kDeepProgram; },
         true,
         R"(, "memory_limit_mb": null)",
         {}},
        // The Break key during a deep recursion; a memory limit well above
        // where it is pressed stops the program should the Break be lost.
        {"BreakDuringADeepRecursionShowsUserBreak", "deep_recursion_break.json", 0,
         {"automation: deep break shown"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1", "VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         check_deep_recursion_break,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "deep.rkt") << kDeepBreakProgram; },
         true,
         R"(, "memory_limit_mb": 4000)",
         {}},
        // The Break key while the memory card asks whether to go on: the
        // program, paused for the limit, takes the break and says so.
        {"BreakWhileTheMemoryCardShowsIsAUserBreak", "memory_card_break.json", 0,
         {"automation: paused for memory", "automation: memory break shown"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1", "VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         check_memory_card_break,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "deep.rkt") << kEndlessDeepProgram; },
         true,
         R"(, "memory_limit_mb": 64)",
         {}},
        // A Break the program catches leaves the limit in force: it grows on
        // and the memory card shows. (It stops growing at 400 MB.)
        {"TheMemoryLimitHoldsAfterABreak", "memory_limit_after_break.json", 0,
         {"automation: break caught", "automation: paused after the break"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "grow.rkt")
                 << "#lang racket/base\n(define keep '())\n(define (grow)\n"
                    "  (with-handlers ([exn:break? (lambda (e) (displayln \"caught\") (grow))])\n"
                    "    (let loop ()\n      (when (< (length keep) 400)\n"
                    "        (set! keep (cons (make-bytes 1048576 1) keep))\n"
                    "        (when (= (length keep) 2) (displayln \"growing\"))\n"
                    "        (sleep 0.01)\n        (loop)))))\n(grow)\n(displayln (length keep))\n";
         },
         true,
         R"(, "memory_limit_mb": 64)",
         {}},
        // The buttons and timers of a racket/gui program work while the
        // prompt waits, as under `racket`: another program clicks the
        // frame's button twice once the body has ended.
        {"GuiProgramEventsAtAnIdlePrompt", "gui_program_events.json", 0,
         {"automation: body done", "automation: events handled at the prompt"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             std::ofstream(dir / "clicker.rkt")
                 << "#lang racket/gui\n(define clicks 0)\n"
                    "(define f (new frame% [label \"Vandrel clicker\"] [width 300] [height 200]))\n"
                    "(void (new button% [parent f] [label \"Click\"] [stretchable-width #t] [stretchable-height #t]\n"
                    "  [callback (lambda (b e) (set! clicks (add1 clicks)) (printf \"clicked ~a\\n\" clicks))]))\n"
                    "(send f show #t)\n(define ticks 0)\n"
                    "(define t (new timer% [interval 500]\n"
                    "  [notify-callback (lambda () (set! ticks (add1 ticks)) (when (<= ticks 2) (printf \"tick ~a\\n\" ticks)))]))\n"
                    "(displayln \"body done\")\n";
             const pid_t clicker = vandrel::test::spawn_logged(
                 {"/bin/sh", "-c",
                  "until grep -q 'automation: body done' \"$1\" 2>/dev/null; do sleep 0.05; done; "
                  "w=$(xdotool search --sync --onlyvisible --name 'Vandrel clicker' | head -n 1); "
                  "[ -n \"$w\" ] || exit 3; "
                  "xdotool mousemove --window \"$w\" 150 100 click --repeat 2 --delay 300 1",
                  "sh", (dir / "vandrel.log").string()},
                 {"DISPLAY=" + vandrel::test::XvfbServer::shared().display(), "PATH=/usr/bin:/bin"},
                 dir / "clicker.log");
             ASSERT_GT(clicker, 0);
             helpers.push_back(clicker);
         },
         true},
        // A program that keeps looking at its input without waiting
        // (char-ready?, sync/timeout 0) asks for none: text typed in the
        // editor meanwhile stays in the editor. It polls until another
        // program says the text was typed, then reads a line: the read does
        // not take the keyboard from the editor the user typed in since Run.
        {"PollingProgramLeavesTheKeyboardInTheEditor", "polling_keeps_keyboard.json", 0,
         {"automation: typed in the editor", "automation: the keyboard stayed in the editor at the read",
          "automation: the text stayed in the editor"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         {},
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             std::ofstream(dir / "poll.rkt")
                 << "#lang racket/base\n(displayln \"polling\")\n"
                    "(let loop ()\n"
                    "  (char-ready?)\n  (sync/timeout 0 (current-input-port))\n  (sleep 0.005)\n"
                    "  (unless (file-exists? \"stop\") (loop)))\n"
                    "(displayln \"polled\")\n(printf \"got ~s\\n\" (read-line))\n";
             const pid_t stopper = vandrel::test::spawn_logged(
                 {"/bin/sh", "-c",
                  "until grep -q 'automation: typed in the editor' \"$1\" 2>/dev/null; do sleep 0.05; done; "
                  ": > \"$2\"",
                  "sh", (dir / "vandrel.log").string(), (dir / "stop").string()},
                 {"PATH=/usr/bin:/bin"}, dir / "stopper.log");
             ASSERT_GT(stopper, 0);
             helpers.push_back(stopper);
         },
         true},
        // A racket/gui callback that loops while the prompt waits is stopped
        // by a Break, as SIGINT stops it under `racket`, and the prompt
        // evaluates again: a timer's, broken by Ctrl+. at the idle prompt,
        // then a button's (clicked by another program), broken by the
        // prompt's Break button while an expression waits for it.
        {"BreakStopsALoopingGuiCallback", "gui_callback_break.json", 0,
         {"automation: timer callback broken", "automation: button callback broken"},
         {"automation: timeout"},
         {"VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=120"},
         {},
         [](const fs::path& dir, std::vector<pid_t>& helpers) {
             std::ofstream(dir / "looper.rkt")
                 << "#lang racket/gui\n"
                    "(define f (new frame% [label \"Vandrel looper\"] [width 300] [height 200]))\n"
                    "(void (new button% [parent f] [label \"Loop\"] [stretchable-width #t] [stretchable-height #t]\n"
                    "  [callback (lambda (b e) (displayln \"button looping\") (let loop () (loop)))]))\n"
                    "(send f show #t)\n"
                    "(define t (new timer% [interval 500] [just-once? #t]\n"
                    "  [notify-callback (lambda () (displayln \"timer looping\") (let loop () (loop)))]))\n";
             const pid_t clicker = vandrel::test::spawn_logged(
                 {"/bin/sh", "-c",
                  "until grep -q 'automation: timer callback broken' \"$1\" 2>/dev/null; do sleep 0.05; done; "
                  "w=$(xdotool search --sync --onlyvisible --name 'Vandrel looper' | head -n 1); "
                  "[ -n \"$w\" ] || exit 3; "
                  "xdotool mousemove --window \"$w\" 150 100 click 1",
                  "sh", (dir / "vandrel.log").string()},
                 {"DISPLAY=" + vandrel::test::XvfbServer::shared().display(), "PATH=/usr/bin:/bin"},
                 dir / "clicker.log");
             ASSERT_GT(clicker, 0);
             helpers.push_back(clicker);
         },
         true},
        // A test submodule that raises after a passing check is drawn
        // failing, and says it raised.
        {"TestsThatRaisedAreDrawnFailing", "tests_that_raised.json", 0,
         {"automation: drawn as raised"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "raise.rkt") << "#lang racket\n(define (g x) (/ 10 x))\n"
                                                 "(module+ test (require rackunit) (check-equal? (g 5) 2) (g 0) "
                                                 "(displayln \"after\"))\n";
         },
         true},
        // What the program writes while it exits (a plumber's flush
        // callback) reaches the transcript.
        {"OutputWrittenAtExitIsShown", "output_at_exit.json", 0,
         {"automation: exit output shown"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "plumber.rkt")
                 << "#lang racket\n(void (plumber-add-flush! (current-plumber)\n"
                    "  (lambda (h)\n    (with-output-to-file \"" << (dir / "flushed").string()
                 << "\" #:exists 'replace (lambda () (displayln 'x)))\n"
                    "    (displayln \"plumber flush ran\"))))\n(exit 0)\n";
         },
         true},
        {"DebuggerFrameClickAndContinue", "debugger_controls.json", 0,
         {"automation: paused", "automation: continued"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         check_debugger_controls,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "d.rkt") << kDebugProgram; },
         true,
         {},
         {}},
        // Breakpoints set after an edit during a debug run stop at the lines
        // they were set on, and the one set before the edit stays where it was.
        {"DebuggerBreakpointsAfterAnEdit", "breakpoints_after_edit.json", 0,
         {"automation: paused at the line set after the edit", "automation: the breakpoint set before the edit stayed"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "dbg.rkt") << "#lang racket\n(define (g n)\n  (* n 10))\n(display \"name? \")\n"
                                              "(define s (read-line))\n(printf \"hi ~a\\n\" s)\n"
                                              "(for ([i 3]) (printf \"g=~a\\n\" (g i)))\n(displayln \"fin\")\n";
         },
         true},
        {"DebuggerStepButtonsAndPause", "debugger_steps.json", 0,
         {"automation: stepped over the first call", "automation: stepped into the second call",
          "automation: stepped out of it", "automation: paused the loop"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         check_debugger_steps,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "d.rkt") << kSteppingProgram; },
         true,
         {},
         {}},
        // The panel follows the paused program across files; a deep pause
        // tells its frames left out. A level changed by each path ends a
        // paused program with every sign of it, and breakpoints follow their
        // code into the new level; the same level chosen again changes nothing.
        {"DebuggerShowsThePausedProgramAndItsFramesLeftOut", "debug_sessions.json", 0,
         {"automation: a debugged", "automation: paused in util", "automation: continued",
          "automation: deep pause shown"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         check_debug_sessions,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "a.rkt") << "#lang racket/base\n(displayln 1)\n";
             std::ofstream(dir / "util.rkt") << kUtilProgram;
             std::ofstream(dir / "b.rkt") << kUsesUtilProgram;
             std::ofstream(dir / "deep.rkt") << kDeepPauseProgram;
         },
         true,
         {},
         {}},
        {"ALevelChangeEndsAPausedProgramAndBreakpointsFollowTheirCode", "level_change_while_paused.json", 0,
         {"automation: the same level kept the pause", "automation: the switch ended the pause",
          "automation: paused at the marked form in the new level", "automation: undo ended the pause",
          "automation: the switch ended the memory pause", "automation: revert ended the pause",
          "automation: the outside change ended the pause"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         check_level_change_while_paused,
         prepare_level_change_while_paused,
         true,
         // Above what a debug run of Beginning Student takes, below what the script's loop reaches.
         R"(, "memory_limit_mb": 300)",
         {}},
        // A level change in another tab leaves a pause alone; a pause in a
        // required file follows the edits made above it, at the next stop
        // too, and so does a click on its frame.
        {"APauseInAnotherTabFollowsItsText", "pause_in_another_tab.json", 0,
         {"automation: paused in util", "automation: a level change in another tab kept the pause",
          "automation: the pause moved with its text", "automation: the next stop follows the edit",
          "automation: the frame's click follows the edit"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         check_pause_in_another_tab,
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "util.rkt", kPausedUtil);
             vandrel::test::write_file(dir / "b.rkt", kCallsUtilTwice);
             vandrel::test::write_file(dir / "c.rkt", "#lang racket\n(+ 1 2)\n");
         },
         true},
        // Delete, Undo, Redo and Revert: the check always shows what the text is.
        {"CheckMatchesTheTextAfterUndoAndRedo", "check_after_undo.json", 0,
         {"automation: checked", "automation: checked after undo", "automation: checked after undo again",
          "automation: checked after revert"},
         {"automation: timeout"},
         {},
         check_after_undo,
         [](const fs::path& dir, std::vector<pid_t>&) { vandrel::test::write_file(dir / "hh.rkt", kUnboundAtEnd); },
         true},
        // The Racket Language chosen for a text without a #lang line, at the
        // module level already, puts the line in; chosen again it changes nothing.
        {"ChooseRacketLanguageAddsTheLangLine", "choose_language_adds_lang.json", 0,
         {"automation: the line was put in", "automation: chosen again, nothing changed"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_EQ(vandrel::test::read_file(run.dir / "plain.rkt"), "#lang racket\n\n(+ 1 2)\n");
         },
         [](const fs::path& dir, std::vector<pid_t>&) { vandrel::test::write_file(dir / "plain.rkt", "(+ 1 2)\n"); },
         true},
        // A script's "#!" line is a comment: the language is the #lang line's,
        // and a switch to Beginning Student removes that line and keeps the
        // script's, so the saved file still runs under racket.
        {"AScriptLineIsNoLanguage", "shebang_language.json", 0,
         {"automation: ran as racket", "automation: switched and ran"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             const fs::path file = run.dir / "s.rkt";
             EXPECT_EQ(vandrel::test::read_file(file),
                       beginner_file(file, "#!/usr/bin/env racket\n(define (g x) (* x 3))\n(g 4)\n"));
             EXPECT_EQ(racket_output(file), "12\n");
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             vandrel::test::write_file(dir / "s.rkt", "#!/usr/bin/env racket\n#lang racket\n(define (g x) (* x 3))\n(g 4)\n");
         },
         true},
        {"TestsPanelSwitchAndClear", "tests_panel.json", 0,
         {"automation: switched", "automation: cleared"},
         {"automation: timeout"},
         {},
         check_tests_panel,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "t.rkt") << beginner_file(dir / "t.rkt", kTestsProgram);
         },
         true,
         {},
         {}},
        {"VisualizeRecordsAndPlays", "visualize_fact.json", 0,
         {"automation: visualizer narrow", "automation: visualized"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         check_visualize_fact,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "fact.rkt") << kFactProgram; },
         true},
        // Ctrl+Shift+V's run marks its error where Run does: at the
        // division that raised, not at the loop around it.
        {"VisualizeMarksTheErrorWhereItWasRaised", "visualize_error_place.json", 0,
         {"automation: the error is marked where it was raised"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "div.rkt") << "#lang racket/base\n\n(define (f n) (/ 10 n))\n"
                                               "(for ([x (in-list (list 2 1 0))])\n  (displayln (f x)))\n";
         },
         true},
        // Visualize on a program that waits before its first step:
        // the panel says it is recording, and a click where the empty panel's
        // Visualize button sits starts no second run.
        {"VisualizeShowsRecordingAndStartsOneRun", "visualize_recording.json", 0,
         {"automation: recording shown", "automation: clicked while recording"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         [](const RunOutcome& run) {
             EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                                     [](const std::string& l) { return l.starts_with("run event: Started"); }),
                       1);
         },
         prepare_visualize_recording,
         true},
        // The Visualizer's buttons in a short area stay clear of its
        // explanation and step the player when clicked.
        {"VisualizerButtonsWorkInAShortArea", "visualize_short_area.json", 0,
         {"automation: visualizer short", "automation: stepped by the buttons"},
         {"automation: timeout"},
         {},
         check_visualize_short_area,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "g.rkt") << "#lang racket\n(define (g x) (* x 2))\n(g 3)\n";
         },
         true},
        // After a click on the Visualizer's Next or Previous button its
        // arrow keys step the player, not the editor's caret.
        {"VisualizerArrowsStepAfterAToolbarClick", "visualize_keys_after_toolbar.json", 0,
         {"automation: arrows stepped after toolbar clicks"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "fact.rkt") << kFactProgram; },
         true},
        // The keys the Visualizer had (no widget held them) are its own again
        // after the palette's Escape: → steps, the editor's caret stays.
        {"VisualizerArrowsStepAfterThePalette", "visualize_keys_after_the_palette.json", 0,
         {"automation: arrows stepped after the palette's escape"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "fact.rkt") << kFactProgram; },
         true},
        // A space typed into Search in Project with the pointer over the
        // player goes into the field and does not start playback.
        {"VisualizerKeysLeaveATextFieldAlone", "visualize_keys_in_field.json", 0,
         {"automation: typed in the field"},
         {"automation: timeout", "visualizer: playing"},
         {"VANDREL_TRACE=1"},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "fact.rkt") << kFactProgram; },
         true},
        {"MenuEntriesAndSettingsClicks", "menu_and_settings.json", 0,
         {"automation: menu and settings clicked"},
         {},
         {},
         check_menu_and_settings},
        // A move that never happens ends at the shorter time-out.
        {"DockTabMenuMovesPanels", "dock_tab_menu.json", 0,
         {"automation: panels moved"},
         {"automation: timeout"},
         {},
         {}},
        {"HoverPopupCtrlUnderlineAndJump", "hover_and_ctrl_click.json", 0,
         {"automation: hover popup shown", "automation: pointer moved a point", "automation: underline shown",
          "automation: jumped and saved"},
         {"automation: timeout"},
         {},
         check_ctrl_click_jump,
         {},
         true},
        // Ctrl+click on `first`, then the context menu's entry, each put the
        // caret on its definition in racket/list (line 68), and the release of
        // the click moves it nowhere else.
        {"GoToDefinitionIntoALibraryLandsOnTheDefinition", "definition_in_library.json", 0,
         {"automation: ctrl-click landed on line 68", "automation: menu entry landed on line 68"},
         {"automation: timeout"},
         {},
         [](const RunOutcome& run) {
             EXPECT_FALSE(std::ranges::any_of(run.lines, [](const std::string& l) {
                 return l.starts_with("automation: toast Go to Definition needs");
             }));
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "uses.rkt") << "#lang racket\n(require racket/list)\n(first '(1 2))\n";
         },
         true},
        // Ctrl+click on `helper`, defined in a file that is open already
        // with all its text selected: the tab comes up and the server's
        // answer puts the caret on the definition (line 4).
        {"GoToDefinitionIntoAnOpenFileWithASelection", "definition_into_open_file.json", 0,
         {"automation: switched to the open file", "automation: ctrl-click landed on line 4"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "lib.rkt") << "#lang racket\n(provide helper)\n;; doubles\n(define (helper x)\n"
                                               "  (* x 2))\n;; more\n;; lines\n";
             std::ofstream(dir / "uses.rkt") << "#lang racket\n(require \"lib.rkt\")\n(helper 1)\n";
         },
         true},
        // The pointer resting on `map` shows its documentation's signature.
        {"HoverShowsTheDocumentation", "hover_docs.json", 0,
         {"automation: map documented"},
         {"automation: timeout"},
         {},
         {},
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "m.rkt") << "#lang racket\n(map add1 '(1 2))\n"; },
         true},
        // `check-equal?`'s documentation on the editor's last full line opens
        // above it; on the third line below it: both within the window.
        {"HoverDocumentationStaysInTheWindow", "hover_near_bottom.json", 0,
         {"automation: documented near the bottom", "automation: documented near the top"},
         {"automation: timeout"},
         {},
         check_hover_near_bottom,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::string text = "#lang racket\n(require rackunit)\n";
             for (int i = 0; i < 40; ++i) text += "(check-equal? (+ 1 " + std::to_string(i) + ") " + std::to_string(i + 1) + ")\n";
             std::ofstream(dir / "t.rkt") << text;
         },
         true},
        {"RunWithoutRacketSaysSo", "run_without_racket.json", 0,
         {"automation: asked to run",
          "automation: toast Racket was not found. Install Racket or set its path in Settings."},
         {},
         {},
         check_run_without_racket},
        {"ProfilerStartAndRowThenLogClear", "profiler_and_log.json", 0,
         {"automation: profiled and chosen", "automation: log cleared"},
         {"automation: timeout"},
         {},
         check_profiler_and_log,
         [](const fs::path& dir, std::vector<pid_t>&) { std::ofstream(dir / "fib.rkt") << kProfiledProgram; },
         true},
        // With no opener on PATH (only racket there), a documentation hit
        // clicked says in a failure toast which address failed and why.
        {"DocsHitWithoutOpenerSaysWhy", "docs_hit_no_opener.json", 0,
         {"automation: failure told"},
         {"automation: timeout"},
         {"PATH=$DIR/bin"},
         [](const RunOutcome& run) {
             EXPECT_TRUE(std::ranges::any_of(run.lines, [](const std::string& l) {
                 return l.starts_with("automation: toast Could not open file:///") &&
                        l.ends_with(": the opener xdg-open could not be started (No such file or directory)");
             }));
         },
         [](const fs::path& dir, std::vector<pid_t>&) {
             const auto racket = vandrel::find_racket(std::nullopt);
             ASSERT_TRUE(racket) << "racket not found";
             fs::create_directories(dir / "bin");
             fs::create_symlink(*racket, dir / "bin" / "racket");
         },
         true},
        {"ModulesStartSwitchAndNodeThenDocsHit", "modules_and_docs.json", 0,
         {"automation: module opened", "automation: libraries shown", "automation: hit clicked"},
         {"automation: timeout"},
         {"PATH=$DIR/bin:/usr/bin:/bin"},
         check_modules_and_docs,
         prepare_modules_and_docs,
         true},
        {"TestsCoverageAndFailureThenTitleBarDoubleClick", "tests_coverage_and_title_bar.json", 0,
         {"automation: reported", "automation: covered", "automation: failure chosen", "automation: maximized",
          "automation: restored"},
         {"automation: timeout"},
         {"VANDREL_TRACE=1"},
         check_tests_coverage,
         [](const fs::path& dir, std::vector<pid_t>&) {
             std::ofstream(dir / "t.rkt") << beginner_file(dir / "t.rkt", kCoveredProgram);
         },
         true},
    };
    return all;
}

// --- the runner --------------------------------------------------------------

struct Param {
    std::string renderer;
    std::size_t index;
};

class AutomationE2e : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        if (!vandrel::test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        char tmpl[] = "/tmp/vandrel-automation-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        run_.dir = tmpl;
        fs::create_directories(run_.dir / "config");
        fs::create_directories(run_.dir / "home");
        // No Racket unless the case needs it: backends left by a "quit"
        // (which ends the process at once) are ended in TearDown.
        const Case& c = cases()[GetParam().index];
        std::ofstream settings(run_.dir / "config" / "settings.json");
        settings << R"({"cursor_blink": false, "restore_session": false)";
        if (!c.racket) settings << R"(, "racket_path": ")" << (run_.dir / "no-racket").string() << R"(")";
        settings << c.settings;
        settings << "}";
        settings.close();
        for (const auto& [name, text] : c.config_files) std::ofstream(run_.dir / "config" / name) << text;
        std::ofstream(run_.dir / "demo.rkt") << kDemo;
    }
    void TearDown() override {
        for (const pid_t helper : helpers_) {
            kill(helper, SIGTERM);
            if (!vandrel::test::wait_child(helper, 5000ms)) {
                kill(helper, SIGKILL);
                vandrel::test::wait_child(helper, 5000ms);
            }
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            vandrel::test::wait_child(pid_, 10000ms);
        }
        end_leftovers();
        vandrel::test::keep_for_later_runs(run_.dir / "home" / "cache");
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(run_.dir, ec);
        else std::fprintf(stderr, "kept %s for inspection\n", run_.dir.c_str());
    }

    // Runs the case's script to the end (at most 90 s).
    void play(const Case& c, const std::string& renderer) {
        const std::string dir = run_.dir.string();
        const std::string script = vandrel::test::read_file(fs::path(VANDREL_SOURCE_DIR) / "tests/e2e/scripts" / c.script);
        ASSERT_FALSE(script.empty()) << c.script;
        std::ofstream(run_.dir / "script.json") << replace_all(script, "$DIR", dir);
        fs::create_directories(run_.dir / "shots");
        if (c.prepare) {
            ASSERT_NO_FATAL_FAILURE(c.prepare(run_.dir, helpers_));
        }

        std::vector<std::string> env = vandrel::test::program_env(run_.dir, vandrel::test::XvfbServer::shared().display());
        for (std::string& e : env)
            if (e.starts_with("VANDREL_RENDERER=")) e = "VANDREL_RENDERER=" + renderer;
        env.push_back("VANDREL_AUTOMATION=" + (run_.dir / "script.json").string());
        // A stuck script says where it stopped before the wait below gives up;
        // generous, as a script of 15 s takes 80 on a machine loaded four times over.
        env.push_back("VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS=200");
        // A case's entry ("$DIR" replaced) takes the place of one of the same name.
        for (const std::string& extra : c.env) {
            const std::string e = replace_all(extra, "$DIR", dir);
            const std::string key = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& old) { return old.starts_with(key); });
            env.push_back(e);
        }

        std::vector<std::string> argv = {VANDREL_BINARY};
        if (c.other_user && ::geteuid() == 0) {
            ASSERT_NO_FATAL_FAILURE(as_nobody(argv));
        }
        pid_ = vandrel::test::spawn_logged(argv, env, run_.dir / "vandrel.log");
        ASSERT_GT(pid_, 0);
        const std::optional<int> ws = vandrel::test::wait_child(pid_, 240000ms);
        ASSERT_TRUE(ws) << "the program did not end";
        pid_ = -1;
        if (WIFEXITED(*ws)) run_.status = WEXITSTATUS(*ws);
        std::istringstream log(vandrel::test::read_file(run_.dir / "vandrel.log"));
        for (std::string line; std::getline(log, line);) run_.lines.push_back(line);
    }

    // Root writes into read-only folders: the program runs as nobody, from a
    // link to its binary in the case's folder (the build folder may lie
    // where nobody cannot reach), with the case's folder its own.
    void as_nobody(std::vector<std::string>& argv) {
        const fs::path binary = run_.dir / "vandrel";
        std::error_code ec;
        fs::create_hard_link(VANDREL_BINARY, binary, ec);
        if (ec) fs::copy_file(VANDREL_BINARY, binary, ec);
        ASSERT_FALSE(ec) << ec.message();
        for (const auto& entry : fs::recursive_directory_iterator(run_.dir))
            if (entry.path() != binary) {
                ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
            }
        ASSERT_EQ(::chown(run_.dir.c_str(), 65534, 65534), 0);
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", binary.string()};
    }

    // Backends the program left (their programs lie in the case's folder).
    void end_leftovers() const {
        const std::string needle = run_.dir.string() + "/";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (vandrel::test::read_file(entry.path() / "cmdline").find(needle) == std::string::npos) continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            if (pid == getpid() || kill(pid, SIGKILL) != 0) continue;
            vandrel::test::wait_until([&] { return kill(pid, 0) != 0; }, 5000ms);
        }
    }

    RunOutcome run_;
    pid_t pid_ = -1;
    std::vector<pid_t> helpers_;
};

TEST_P(AutomationE2e, Plays) {
    const Case& c = cases()[GetParam().index];
    ASSERT_NO_FATAL_FAILURE(play(c, GetParam().renderer));
    const std::string dir = run_.dir.string();
    std::string log;
    for (const auto& l : run_.lines) log += l + "\n";
    EXPECT_EQ(run_.status, c.status) << log;
    for (const std::string& l : c.lines) EXPECT_TRUE(run_.has_line(replace_all(l, "$DIR", dir))) << l << "\n" << log;
    for (const std::string& l : c.absent_lines)
        EXPECT_FALSE(run_.has_line(replace_all(l, "$DIR", dir))) << l << "\n" << log;
    if (c.check) c.check(run_);
}

// Every case runs under the software renderer. The OpenGL renderer draws the
// same draw lists, so it runs the cases whose pixels cover what it does in
// its own way: text and icons from the atlas, an image texture, the
// workbench's fills and lines, the terminal's cells, and the read-back of a
// recording. The panels' other pixel checks add nothing there.
bool runs_under_opengl(const Case& c) {
    static const std::vector<std::string> names = {"WholeWorkbenchWithoutAFile", "PasteAndHoverAnImage",
                                                   "TerminalTypesCopiesAndPaints", "FilesTreeRows", "EditAndSave",
                                                   "RecordWithRealFfmpeg"};
    return std::find(names.begin(), names.end(), c.name) != names.end();
}

std::vector<Param> all_params() {
    std::vector<Param> out;
    for (std::size_t i = 0; i < cases().size(); ++i) out.push_back({"software", i});
    for (std::size_t i = 0; i < cases().size(); ++i)
        if (runs_under_opengl(cases()[i])) out.push_back({"opengl", i});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Scripts, AutomationE2e, ::testing::ValuesIn(all_params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return cases()[info.param.index].name + "_" + info.param.renderer;
                         });

}  // namespace
