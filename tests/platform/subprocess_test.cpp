#include "platform/subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vandrel {
namespace {

// A child started on a terminal leads its own session, has the terminal as
// its controlling terminal and as its three standard streams.
TEST(SpawnProcessTest, ControllingTerminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);

    SpawnOptions options;
    options.controlling_terminal = name;
    const std::string script =
        "read -r _ _ _ _ _ sid _ < /proc/$$/stat; "
        "[ \"$sid\" = \"$$\" ] && echo leader; "
        "( : < /dev/tty ) 2>/dev/null && echo ctty; "
        "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo streams; "
        "[ \"$(tty)\" = \"$1\" ] && echo same";
    auto pid = spawn_process({"/bin/sh", "-c", script, "sh", name}, options);
    ::close(slave);
    ASSERT_TRUE(pid) << pid.error().message();

    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        const ssize_t got = ::read(master, buf, sizeof buf);
        if (got <= 0) break;  // EIO once the child has closed the terminal
        out.append(buf, static_cast<std::size_t>(got));
    }
    ::close(master);
    auto status = wait_process(*pid);
    ASSERT_TRUE(status);
    EXPECT_EQ(out, "leader\r\nctty\r\nstreams\r\nsame\r\n");
}

TEST(SpawnProcessTest, MissingProgramGivesTheSystemsError) {
    auto pid = spawn_process({"/nonexistent/program"});
    ASSERT_FALSE(pid);
    EXPECT_EQ(pid.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace vandrel
