// The desktop opener: the target reaches the opener program as one argument,
// whatever it holds, and a missing program is an error.
#include "platform/opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/scoped_env.h"
#include "support/wait.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

TEST(Opener, TheTargetIsOneArgument) {
    char tmpl[] = "/tmp/vandrel-opener-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const fs::path record = dir / "args";
    {
        std::ofstream script(dir / "fake-open");
        // The script writes the argument count and the first argument to args.tmp, then renames it
        // to args. The wait below looks only for existence, so writing args directly could let the
        // test read half a file.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << (dir / "args.tmp").string() << "\"\nmv \""
               << (dir / "args.tmp").string() << "\" \"" << record.string() << "\"\n";
    }
    ::chmod((dir / "fake-open").c_str(), 0755);
    const char* old_path = std::getenv("PATH");
    // The temporary directory comes first so that fake-open is found there; the old search path
    // stays because the script itself runs mv.
    test::ScopedEnv path("PATH", dir.string() + ":" + (old_path ? old_path : "/usr/bin:/bin"));

    // A shell would split this text at the ampersand and the semicolon, and touch would then
    // create the file checked for below.
    const std::string target = "https://example.invalid/download/linux?a=1&b='x'; touch " + (dir / "pwned").string();
    // An empty error_code means the program was started, not that it has finished, hence the
    // polling.
    ASSERT_FALSE(open_with_desktop(target, "fake-open"));
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(record); }, std::chrono::seconds(20)));
    std::ifstream in(record);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "1\n" + target + "\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    const std::error_code missing = open_with_desktop("x", "vandrel-no-such-opener-program");
    ASSERT_TRUE(missing);
    // The failure names the program, not the target, as what is missing.
    EXPECT_EQ(opener_failure_text("file:///doc/strings.html", missing, "vandrel-no-such-opener-program"),
              "Could not open file:///doc/strings.html: the opener vandrel-no-such-opener-program could not be "
              "started (No such file or directory)");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vandrel
