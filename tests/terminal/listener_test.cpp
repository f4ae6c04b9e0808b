/*
 * Checks how a wait status becomes an exit code and how a TerminalListener turns events into
 * changes of its shared state. Titles and exit codes land in state_, redraw requests call wake,
 * and replies go through the sender to a LoopChannel. The fixture creates the channel but installs
 * no sender, so that a test can first see replies being dropped.
 */
#include "terminal/listener.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace vandrel::terminal {
namespace {

TEST(ExitCodeTest, FromWaitStatus) {
    // A child killed by a signal gives 128 plus the signal's number: SIGKILL is 9, hence 137. A
    // stopped or continued child has not exited and gives 1.
    const std::pair<int, std::int32_t> cases[] = {
        {W_EXITCODE(0, 0), 0},       {W_EXITCODE(3, 0), 3},         {W_EXITCODE(255, 0), 255},
        {W_EXITCODE(0, SIGKILL), 137}, {W_EXITCODE(0, SIGHUP), 129}, {W_STOPCODE(SIGSTOP), 1},
        {0xffff, 1},  // continued
    };
    for (const auto& [status, code] : cases) EXPECT_EQ(exit_code_from_status(status), code) << std::hex << status;
}

class ListenerTest : public ::testing::Test {
protected:
    ListenerTest() {
        state_ = std::make_shared<TerminalListenerState>();
        state_->wake = [this] { ++redraws_; };
        listener_ = TerminalListener(state_);
    }
    std::string sent() {
        std::string out;
        for (auto& m : channel_->take())
            if (auto* in = std::get_if<msg::Input>(&m)) out += in->bytes;
        return out;
    }
    std::shared_ptr<TerminalListenerState> state_;
    TerminalListener listener_;
    std::shared_ptr<LoopChannel> channel_ = *LoopChannel::create();
    int redraws_ = 0;
};

TEST_F(ListenerTest, ExitEventsAndTheirOrder) {
    listener_.send_event(event::Exit{});
    EXPECT_EQ(state_->exit_code.get(), 0);
    // A known child status wins whichever event comes first.
    listener_.send_event(event::ChildExit{W_EXITCODE(4, 0)});
    EXPECT_EQ(state_->exit_code.get(), 4);
    // Exit carries no status and stands for 0 only while no child status is known, so the 4 stays.
    listener_.send_event(event::Exit{});
    EXPECT_EQ(state_->exit_code.get(), 4);
    EXPECT_EQ(redraws_, 3);
}

TEST_F(ListenerTest, TitleSetRedrawsAndResetDoesNot) {
    listener_.send_event(event::Title{"t"});
    EXPECT_EQ(state_->title.get(), std::optional<std::string>("t"));
    EXPECT_EQ(redraws_, 1);
    listener_.send_event(event::ResetTitle{});
    EXPECT_EQ(state_->title.get(), std::nullopt);
    EXPECT_EQ(redraws_, 1);
    listener_.send_event(event::Bell{});
    listener_.send_event(event::ClipboardLoad{});
    EXPECT_EQ(redraws_, 1);
}

TEST_F(ListenerTest, RepliesGoThroughTheSenderAndAreDroppedWithoutOne) {
    auto fmt = [](Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); };
    listener_.send_event(event::ColorRequest{1, fmt});
    listener_.send_event(event::PtyWrite{"lost"});
    EXPECT_EQ(sent(), "");
    state_->sender.set(LoopSender(channel_));
    state_->colors.set({{1, {1, 2, 3}}});
    listener_.send_event(event::ColorRequest{1, fmt});
    listener_.send_event(event::ColorRequest{300, fmt});
    listener_.send_event(event::PtyWrite{";w"});
    listener_.send_event(event::TextAreaSizeRequest{[](TextAreaSize s) { return ";" + std::to_string(s.lines); }});
    // Slot 300 isn't in the table and falls back to 160,160,160, which follows 1,2,3 without a
    // separator. "lost" was dropped and not kept for later, and 24 is the line count of a text
    // area size that this test never set.
    EXPECT_EQ(sent(), "1,2,3160,160,160;w;24");
    // A loop that has ended takes nothing.
    channel_->close();
    listener_.write_to_pty("x");
    EXPECT_EQ(sent(), "");
}

}  // namespace
}  // namespace vandrel::terminal
