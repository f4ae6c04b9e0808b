/*
 * Checks the file helpers against things that are not plain files, mainly FIFOs, on which an
 * ordinary open or read could hang. The read tests expect a prompt error, and the record test
 * follows one failure from standard error to the queued notices and through recovery. Real files,
 * links and FIFOs in a temporary tree provide the failures.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "support/temp_tree.h"

namespace {

using namespace std::chrono_literals;
using vandrel::test::TempTree;

// Runs `read` on a thread; a reader stuck on a FIFO is released by opening
// the FIFO for writing once the wait is over, so a failing test still ends.
template <class F>
auto read_with_limit(const std::filesystem::path& fifo, F read) {
    auto result = std::async(std::launch::async, read);
    const bool in_time = result.wait_for(5s) == std::future_status::ready;
    if (!in_time) {
        // Opening the write end releases a reader blocked in open, and closing it gives that
        // reader end of file. O_NONBLOCK makes this open fail instead of hanging when nobody is
        // reading.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(in_time) << "the read blocked on a FIFO";
    return result.get();
}

TEST(ReadRegularFile, ReadsFilesAndRefusesEverythingElseWithoutBlocking) {
    TempTree tree;
    // The explicit length of 7 keeps the zero byte and the text after it, which a plain C string
    // would lose.
    const auto file = tree.file("a.txt", std::string("one\0two", 7));
    auto text = vandrel::read_regular_file(file);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, std::string("one\0two", 7));

    const auto fifo = tree / "settings.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto from_fifo = read_with_limit(fifo, [&] { return vandrel::read_regular_file(fifo); });
    ASSERT_FALSE(from_fifo);
    EXPECT_EQ(from_fifo.error().message, "not a regular file");
    EXPECT_FALSE(read_with_limit(fifo, [&] { return vandrel::read_whole_file(fifo); }));

    auto missing = vandrel::read_regular_file(tree / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error, ENOENT);
    auto folder = vandrel::read_regular_file(tree.root());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().error, EISDIR);
    // A device that never reaches end of file has to be refused before reading starts.
    EXPECT_FALSE(vandrel::read_regular_file("/dev/zero"));
}

TEST(ReadConfigFile, SaysWhyAFileWasIgnoredButNotThatItIsMissing) {
    TempTree tree;
    const auto fifo = tree / "session.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(read_with_limit(fifo, [&] { return vandrel::read_config_file(fifo); }));
    EXPECT_FALSE(vandrel::read_config_file(tree / "recent.json"));
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The exact match covers both reads: the FIFO gives one line and the missing file adds
    // nothing.
    EXPECT_EQ(said, "vandrel: ignoring invalid " + fifo.string() + ": not a regular file\n");
    EXPECT_EQ(vandrel::read_config_file(tree.file("languages.json", "{}")), "{}");
}

// A record that cannot be written is said once, on standard error and for
// the window, until a write of it succeeds again; one that can is written
// (through its link) and said nowhere.
TEST(WriteRecordFile, AFailureIsToldOnceUntilAWriteSucceeds) {
    // Notices are shared by the whole process, so any left by earlier tests are taken and dropped
    // first.
    TempTree tree;
    (void)vandrel::take_record_write_notices();
    const auto fifo = tree / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto session = tree / "config" / "session.json";
    std::filesystem::create_directories(session.parent_path());
    std::filesystem::create_symlink(fifo, session);
    const auto recent = tree.file("a-file", "") / "recent.json";  // its folder is a file

    ::testing::internal::CaptureStderr();
    // A true result is an error here. The second failure is still returned to the caller but adds
    // no further message.
    EXPECT_TRUE(vandrel::write_record_file(session, "one"));
    EXPECT_TRUE(vandrel::write_record_file(session, "two"));
    EXPECT_TRUE(vandrel::write_record_file(recent, "{}"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vandrel: could not save " + session.string() + ": Operation not supported\n"
              "vandrel: could not save " + recent.string() + ": Not a directory\n");
    // Notices carry just the file name, while standard error has the full path. Taking them
    // empties the list.
    EXPECT_EQ(vandrel::take_record_write_notices(),
              (std::vector<std::string>{"Could not save session.json: Operation not supported",
                                        "Could not save recent.json: Not a directory"}));
    EXPECT_TRUE(vandrel::take_record_write_notices().empty());

    // Mended: written through the link, said nowhere; a later failure is new.
    std::filesystem::remove(fifo);
    ::testing::internal::CaptureStderr();
    // Removing the FIFO leaves the link dangling; the write creates its target as a regular file
    // and must not replace the link itself.
    EXPECT_FALSE(vandrel::write_record_file(session, "three"));
    EXPECT_TRUE(std::filesystem::is_symlink(session));
    EXPECT_EQ(vandrel::read_whole_file(fifo), "three");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(vandrel::take_record_write_notices().empty());
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    // The success in between ended the silence for this path, so the same error is announced
    // again.
    EXPECT_TRUE(vandrel::write_record_file(session, "four"));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(vandrel::take_record_write_notices(),
              std::vector<std::string>{"Could not save session.json: Operation not supported"});
}

}  // namespace
