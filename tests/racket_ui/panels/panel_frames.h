// The Racket tool panels over a Workbench and a fake Shell on a headless
// ImGui context, with fake runners and a fake language server that log the
// request lines they read; the Shell records the addresses opened.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../racket/fake_backends.h"
#include "support/panel_frames.h"
#include "support/wait.h"
#include "racket_ui/state.h"

namespace vandrel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ToolPanels : public PanelFrames {
protected:
    void SetUp() override {
        PanelFrames::SetUp();
        runner_log_ = backends_.dir.path / "runner.log";
        server_log_ = backends_.dir.path / "server.log";
        // The fake backends append every request line they read to a log.
        write_all(backends_.dir.path / "runner.rkt", "cat >> '" + runner_log_.string() + "'\n");
        write_all(backends_.dir.path / "server.rkt", "cat >> '" + server_log_.string() + "'\n");
    }

    void start(const std::vector<fs::path>& paths) {
        for (const fs::path& p : paths) open_file(wb_, p);
        wb_.racket.racket_started = true;
        wb_.racket.scripts = backends_.env;
        wb_.racket.racket_version = "8.7";
    }
    void show(PanelKind kind) {
        PanelFrames::show(kind);
        settle();
    }
    Document& doc() { return *wb_.active_document(); }
    RacketDocState& state_of(const Document& d) { return shell_.racket_tools().state_of(d); }
    void settle() {
        for (int i = 0; i < 4; ++i) step();
    }

    // A runner whose standard input the log receives.
    void give_session(Document& d) {
        auto spawned = spawn_runner(*backends_.env);
        ASSERT_TRUE(spawned);
        state_of(d).run_session.emplace(std::move(*spawned));
    }
    static std::vector<std::string> read_lines(const fs::path& log) {
        std::vector<std::string> out;
        const std::string all = read_all(log);
        for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(all.substr(at, nl - at));
        return out;
    }
    // The runner's lines, once there are `count`.
    std::vector<std::string> runner_lines(std::size_t count) {
        std::vector<std::string> out;
        wait_until([&] { return (out = read_lines(runner_log_)).size() >= count; }, 10s);
        return out;
    }

    std::optional<ImVec2> in_pane(std::u32string_view text) { return last_.centre_of(text, ImVec4(850, 0, 1400, 900)); }
    // The colour of the first run holding `text` inside the right dock,
    // within a row's height of `y` when given (the window's toolbar has glyphs too).
    std::optional<ImU32> colour_in_pane(std::u32string_view text, std::optional<float> y = std::nullopt) {
        for (const DrawnText& t : last_.texts_with(text))
            if (t.min.x >= 850 && (!y || std::abs(t.centre().y - *y) < 20)) return t.colour;
        return std::nullopt;
    }
    void click_text(std::u32string_view text) {
        const auto at = in_pane(text);
        ASSERT_TRUE(at) << std::string(text.begin(), text.end());
        click(*at);
    }

    FakeBackendFolder backends_;
    fs::path runner_log_, server_log_;
    // The addresses the panels asked the program to open.
    const std::vector<std::string>& opened_ = shell_.urls;
};

}  // namespace vandrel::test
