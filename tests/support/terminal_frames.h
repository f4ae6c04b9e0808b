// A terminal panel drawn headlessly with a real program behind it, fed
// synthetic pointer events that ImGui sees too (the pointer's position and
// primary button follow the events), on a fake clock.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/application.h"
#include "settings/theme.h"
#include "settings/theme_catalog.h"
#include "support/headless_imgui.h"
#include "terminal/session.h"
#include "support/wait.h"

namespace vandrel::test {

class TerminalFrames : public ::testing::Test {
protected:
    using Clock = terminal::TerminalSession::Clock;

    void SetUp() override {
        imgui_.bake({{gui::kMonospace, 15}});
        theme_ = theme_by_name(load_theme_catalog(), kDefaultThemeName);
        char tmpl[] = "/tmp/vandrel-terminal-frames-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        session_.reset();  // ends the child before its folder goes
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // A session running `script` under /bin/sh in the test's folder, on the fake clock.
    terminal::TerminalSession& run(const std::string& script) {
        auto s = terminal::TerminalSession::create(dir_, terminal::PtyProgram{"/bin/sh", {"-c", script}}, "test", [] {});
        EXPECT_TRUE(s);
        session_ = std::move(*s);
        session_->clock = [this] { return now_; };
        session_->last_input_at = now_;
        return *session_;
    }

    // One frame of the panel filling a `w_` × `h_` window. Timed repaints
    // asked for in earlier frames are forgotten, so each frame's show.
    void frame(std::vector<gui::Event> events = {}) {
        if (gui::FontSystem* fonts = gui::current_fonts()) fonts->rebuild_if_needed();
        for (const gui::Event& e : events) {
            if (e.kind == gui::EventKind::PointerMoved || e.kind == gui::EventKind::PointerButton) mouse_ = ImVec2(e.x, e.y);
            if (e.kind == gui::EventKind::PointerButton && e.button == gui::PointerButton::Primary) down_ = e.pressed;
        }
        gui::Focus focus = ctx_.focus();
        const double time = ctx_.input().time + 1.0 / 60.0;
        ctx_ = gui::Context();
        ctx_.focus() = focus;
        ctx_.input().time = time;
        ctx_.input().events = std::move(events);
        ctx_.input().modifiers = mods_;
        ctx_.focus().begin_frame();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w_, h_);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse_;
        io.MouseDown[0] = down_;
        io.KeyShift = mods_.shift;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(w_, h_));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (pad_top_ > 0) ImGui::Dummy(ImVec2(1, pad_top_));
        list_ = ImGui::GetWindowDrawList();
        first_vertex_ = static_cast<unsigned>(list_->VtxBuffer.Size);
        session_->show(ctx_, theme_, 15);
        ImGui::End();
        ImGui::PopStyleVar();
        cursor_icon_ = ImGui::GetMouseCursor();
        ImGui::Render();
    }

    void focus() {
        session_->request_focus(ctx_.focus());
        frame();
    }

    // Frames until `pred` holds (the program works in its own time).
    bool frames_until(const std::function<bool()>& pred, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        return wait_until([&] {
            frame();
            return pred();
        }, timeout, std::chrono::milliseconds(5));
    }
    bool screen_has(const std::string& text) {
        std::lock_guard lock(session_->term->lock());
        for (std::int32_t l = 0; l < session_->term->screen_lines(); ++l)
            if (session_->term->line_text(l).find(text) != std::string::npos) return true;
        return false;
    }
    // Bytes as if the program had printed them (mode switches, say).
    void feed(std::string_view bytes) {
        std::lock_guard lock(session_->term->lock());
        session_->parser.advance(*session_->term, bytes);
    }
    std::size_t offset() {
        std::lock_guard lock(session_->term->lock());
        return session_->term->display_offset();
    }
    std::size_t history() {
        std::lock_guard lock(session_->term->lock());
        return session_->term->history_size();
    }
    std::optional<terminal::Selection> selection() {
        std::lock_guard lock(session_->term->lock());
        return session_->term->selection();
    }
    std::string selection_text() {
        std::lock_guard lock(session_->term->lock());
        return session_->term->selection_range() ? session_->term->selection_text() : std::string();
    }

    // The middle of a cell's left (or right) half.
    ImVec2 at(unsigned column, unsigned line, bool right = false) const {
        return ImVec2(session_->origin_x + (static_cast<float>(column) + (right ? 0.75f : 0.25f)) * session_->cell_width,
                      session_->origin_y + (static_cast<float>(line) + 0.5f) * session_->cell_height);
    }
    static gui::Event press(ImVec2 p, gui::Modifiers m = {}) {
        return gui::pointer_button(gui::PointerButton::Primary, true, p.x, p.y, m);
    }
    static gui::Event release(ImVec2 p, gui::Modifiers m = {}) {
        return gui::pointer_button(gui::PointerButton::Primary, false, p.x, p.y, m);
    }
    static gui::Event move(ImVec2 p) { return gui::pointer_moved(p.x, p.y); }

    // A program that copies what it is sent into "in.bin", and the bytes it
    // got: everything up to the "\x01" written after them.
    void run_recorder() {
        run("stty raw -echo; printf 'ready\\n'; exec cat > in.bin");
        ASSERT_TRUE(frames_until([&] { return screen_has("ready"); }));
    }
    std::string recorded() {
        session_->write_input("\x01");
        std::string bytes;
        wait_until([&] {
            std::ifstream in(dir_ / "in.bin", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
            if (!bytes.empty() && bytes.back() == '\x01') return true;
            frame();
            return false;
        }, std::chrono::seconds(20), std::chrono::milliseconds(5));
        EXPECT_TRUE(!bytes.empty() && bytes.back() == '\x01') << "the program never got the end mark";
        if (!bytes.empty() && bytes.back() == '\x01') bytes.pop_back();
        return bytes;
    }

    HeadlessImGui imgui_;
    gui::Context ctx_;
    Theme theme_;
    std::filesystem::path dir_;
    std::unique_ptr<terminal::TerminalSession> session_;
    Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
    gui::Modifiers mods_;
    ImVec2 mouse_{-1000, -1000};
    bool down_ = false;
    float w_ = 640, h_ = 400;
    float pad_top_ = 0;  // space above the panel, to squeeze it
    ImDrawList* list_ = nullptr;
    unsigned first_vertex_ = 0;
    ImGuiMouseCursor cursor_icon_ = ImGuiMouseCursor_None;
};

}  // namespace vandrel::test
