// Two processes of the program sharing one configuration folder, writing its
// records at the same moment: neither loses what the other wrote.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "racket/lang.h"
#include "settings/config.h"
#include "settings/recents.h"
#include "settings/teaching.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

using vandrel::LangMemory;
using vandrel::Recents;
using vandrel::Settings;

constexpr int kLevels = 40;  // languages.json entries written by each process
constexpr int kRecents = 10;  // two of these stay within the recent list's size
constexpr int kSaves = 30;   // settings saves by each process

// Runs `work` in a child that starts when the parent closes `go`'s writing
// end; its exit status says whether every write succeeded.
pid_t start_writer(const int (&go)[2], const std::function<bool()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        char c;
        while (::read(go[0], &c, 1) > 0) {
        }
        ::_exit(work() ? 0 : 1);
    }
    return pid;
}

bool writes(char who, const fs::path& files) {
    LangMemory memory = LangMemory::load();
    Recents recents = Recents::load();
    Settings settings = Settings::load();
    bool ok = true;
    for (int i = 0; i < kLevels; ++i)
        ok &= vandrel::remember_language(memory, files / (std::string(1, who) + std::to_string(i) + ".rkt"),
                                         vandrel::LanguageLevel::R5rs);
    for (int i = 0; i < kRecents; ++i)
        ok &= !recents.remember(&Recents::files, files / (std::string(1, who) + std::to_string(i) + ".rkt"));
    for (int i = 0; i < kSaves; ++i) {
        // Each process changes its own setting; the other's stays as it wrote it.
        if (who == 'a') settings.buffer_font_size = 10.0f + static_cast<float>(i % 20);
        else settings.theme = "theme " + std::to_string(i);
        ok &= !settings.save();
    }
    return ok;
}

TEST(SharedConfigFolder, TwoProcessesWritingAtOnceKeepEachOthersEntries) {
    char tmpl[] = "/tmp/vandrel-shared-config-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    const fs::path files = root / "files";
    fs::create_directories(files);
    vandrel::test::ScopedEnv config("VANDREL_CONFIG_DIR", (root / "config").string());
    vandrel::test::ScopedEnv home("HOME", root.string());
    vandrel::test::ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    for (char who : {'a', 'b'})
        for (int i = 0; i < kRecents; ++i) std::ofstream(files / (std::string(1, who) + std::to_string(i) + ".rkt"));
    ASSERT_FALSE(Settings{}.save());

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t a = start_writer(go, [&] { return writes('a', files); });
    const pid_t b = start_writer(go, [&] { return writes('b', files); });
    ::close(go[0]);
    ::close(go[1]);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (pid_t pid : {a, b}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed in " << pid;
    }

    const LangMemory levels = LangMemory::load();
    EXPECT_EQ(levels.files.size(), 2u * kLevels);
    for (char who : {'a', 'b'})
        for (int i = 0; i < kLevels; ++i)
            EXPECT_TRUE(levels.files.contains(files / (std::string(1, who) + std::to_string(i) + ".rkt")))
                << who << i << " lost";
    EXPECT_EQ(Recents::load().files.size(), 2u * kRecents);
    const Settings settings = Settings::load();
    EXPECT_EQ(settings.buffer_font_size, 10.0f + static_cast<float>((kSaves - 1) % 20));
    EXPECT_EQ(settings.theme, "theme " + std::to_string(kSaves - 1));
    fs::remove_all(root);
}

}  // namespace
