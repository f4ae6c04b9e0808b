// A click into an ImGui text field takes the keyboard from our own focused
// widget in the same frame, so what is typed next lands in the field.
#include <gtest/gtest.h>
#include <imgui.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "gui/run.h"
#include "support/xvfb_server.h"

namespace vandrel::gui {
namespace {

constexpr WidgetId kOurWidget = 7;
constexpr float kFieldX = 60, kFieldY = 40;  // inside the text field

// Holds our widget's focus, shows a text field, clicks into it in frame 4,
// types "x" in frame 8 and reports in frame 10.
class HandoffApp final : public Application {
public:
    explicit HandoffApp(int out) : out_(out) {}

    void logic(Context& ctx, FrameInfo&) override {
        if (ctx.frame_nr() < 12) ctx.request_repaint();
        if (ctx.frame_nr() == 0) ctx.focus().request(kOurWidget);
    }
    void raw_input_hook(Context& ctx, Input& raw) override {
        if (ctx.frame_nr() == 4) {
            raw.events.push_back(pointer_moved(kFieldX, kFieldY));
            raw.events.push_back(pointer_button(PointerButton::Primary, true, kFieldX, kFieldY));
            raw.events.push_back(pointer_button(PointerButton::Primary, false, kFieldX, kFieldY));
        }
        if (ctx.frame_nr() == 8) raw.events.push_back(text_event("x"));
    }
    void ui(Context& ctx, FrameInfo&) override {
        // Our widget reads text only while it has the focus.
        ctx.focus().interested(kOurWidget);
        if (ctx.focus().has(kOurWidget))
            for (Event& e : ctx.input().events)
                if (e.kind == EventKind::Text && !e.consumed) {
                    ours_ += e.text;
                    ctx.input().consume(e);
                }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 120));
        ImGui::Begin("handoff", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::SetCursorScreenPos(ImVec2(20, 30));
        ImGui::SetNextItemWidth(200);
        ImGui::InputText("##field", field_, sizeof field_);
        ImGui::End();
        if (ctx.frame_nr() == 10) {
            const std::string line = std::string("field=") + field_ + " ours=" + ours_ +
                                     " focused=" + (ctx.focus().focused() ? "yes" : "no") + "\n";
            const ssize_t n = write(out_, line.data(), line.size());
            (void)n;
            ctx.send_close();
        }
    }
    bool persist_ui_memory() const override { return false; }

private:
    int out_;
    char field_[32] = "";
    std::string ours_;
};

TEST(FocusHandoff, AClickedTextFieldTakesTheKeyboard) {
    if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The run loop keeps process-wide state, so the window lives in a child.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("DISPLAY", test::XvfbServer::shared().display().c_str(), 1);
        WindowOptions wo;
        wo.title = "focus handoff test";
        wo.width = 320;
        wo.height = 200;
        wo.min_width = 100;
        wo.min_height = 80;
        wo.persist_window = false;
        GpuOptions go;
        go.kind = GpuKind::Software;
        const int out = fds[1];
        auto r = run_native(wo, go, [out](Context&) { return std::make_unique<HandoffApp>(out); }, nullptr);
        if (!r) {
            const std::string err = "error " + r.error() + "\n";
            const ssize_t n = write(out, err.data(), err.size());
            (void)n;
        }
        _exit(0);
    }
    close(fds[1]);
    ASSERT_GT(pid, 0);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[512];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(output, "field=x ours= focused=no\n");
}

}  // namespace
}  // namespace vandrel::gui
