// The watch of the open documents' files, with real files and a real
// inotify watcher: what it hands on, and when.
#include "workbench/document_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/wait.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DocumentWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vandrel-document-watch-XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        root_ = made;
        file_ = root_ / "ext" / "e.rkt";
        test::write_file(file_, "(define e 1)\n");
        watch_.follow({file_});
        ASSERT_TRUE(watch_.live());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Follows the file frame by frame, as the window does, until the watch
    // hands it on with the file as `text` (none: gone).
    bool handed_on(const std::optional<std::string>& text) {
        return test::wait_until([&] {
            watch_.follow({file_});
            const std::vector<fs::path> changed = watch_.take_changed();
            if (std::ranges::find(changed, file_) == changed.end()) return false;
            std::error_code ec;
            if (!text) return !fs::exists(file_, ec);
            return fs::exists(file_, ec) && test::read_file(file_) == *text;
        }, 5000ms);
    }
    // Writes the file as a shell's `>` does: one open, write and close.
    void put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }

    fs::path root_, file_;
    DocumentWatch watch_;
};

// Its folder deleted or moved away and made again: the new file is seen,
// and so are its later changes.
TEST_F(DocumentWatchTest, AFolderMadeAgainIsWatchedAgain) {
    fs::remove_all(root_ / "ext");
    ASSERT_TRUE(handed_on(std::nullopt));
    fs::create_directories(root_ / "ext");
    put("(define e 22)\n");
    ASSERT_TRUE(handed_on("(define e 22)\n"));
    put("(define e 33)\n");
    ASSERT_TRUE(handed_on("(define e 33)\n"));

    fs::rename(root_ / "ext", root_ / "ext_old");
    ASSERT_TRUE(handed_on(std::nullopt));
    fs::create_directories(root_ / "ext");
    put("(define e 44)\n");
    ASSERT_TRUE(handed_on("(define e 44)\n"));
    put("(define e 55)\n");
    EXPECT_TRUE(handed_on("(define e 55)\n"));
}

// A writer that empties the file and writes it again while keeping it open
// is heard of once it closes the file, not at the emptying.
TEST_F(DocumentWatchTest, AWriteInPlaceIsHandedOnWhenItsWriterCloses) {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Seen and held: it waits for its writer (or for its quiet time).
    ASSERT_TRUE(test::wait_until([&] {
        watch_.follow({file_});
        const auto wait = watch_.look_again_in();
        return wait && *wait > 0.5;
    }, 5000ms));
    watch_.follow({file_});
    EXPECT_TRUE(watch_.take_changed().empty());
    const std::string text = "(define e 2)\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    ASSERT_TRUE(handed_on(text));
    EXPECT_FALSE(watch_.look_again_in());
}

// A file removed and made again at once (an editor's save) is handed on as
// the new file; one removed for good, after a short quiet time; a writer
// that never closes, after its quiet time.
TEST_F(DocumentWatchTest, RemovalsAndOpenWritersSettleByTime) {
    fs::remove(file_);
    put("(define e 2)\n");
    ASSERT_TRUE(handed_on("(define e 2)\n"));

    fs::remove(file_);
    const auto removed = std::chrono::steady_clock::now();
    ASSERT_TRUE(handed_on(std::nullopt));
    EXPECT_GE(std::chrono::steady_clock::now() - removed, 100ms);

    put("(define e 3)\n");
    ASSERT_TRUE(handed_on("(define e 3)\n"));
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, ";\n", 2), 2);
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(handed_on("(define e 3)\n;\n"));
    EXPECT_GE(std::chrono::steady_clock::now() - written, 1500ms);
    ::close(fd);
}

}  // namespace
}  // namespace vandrel
