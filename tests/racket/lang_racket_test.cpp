// The headers written for the teaching levels, run by the real `racket`:
// every level's file must load through Racket's own reader and print what
// its body computes. All programs run at once to keep the test short.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/resources.h"
#include "racket/lang.h"
#include "support/racket_pipe.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using vandrel::LanguageLevel;
using vandrel::TeachingSettings;
using L = LanguageLevel;

struct Program {
    const char* name;  // file name; its stem becomes the module name
    L::Value level;
    const char* body;
    std::vector<std::string> stdout_lines;  // expected output
    void (*tweak)(TeachingSettings&) = nullptr;
    bool with_common = false;  // load the backends' common library first
};

const Program kPrograms[] = {
    {"bsl.rkt", L::Beginner, "(define (sq x) (* x x))\n(sq 7)\n\"hi\"\n(check-expect (sq 3) 9)\n", {"49", "\"hi\""}},
    // The header's read-case-sensitive #f reaches Racket's reader: X and x are one name.
    {"bsl_nocase.rkt", L::Beginner, "(define X 5)\nx\n", {"5"},
     [](TeachingSettings& s) { s.case_sensitive = false; }},
    // A module name that needs "|" quoting and has non-ASCII characters.
    {"Listen für λ.rkt", L::BeginnerAbbr, "(list 1 2)\n'(a b)\n(cons 1 empty)\n",
     {"(list 1 2)", "(list 'a 'b)", "(list 1)"}},
    // A teachpack written into the header is required by the reader.
    {"isl.rkt", L::Intermediate,
     "(image-width (rectangle 12 3 \"solid\" \"red\"))\n(local [(define y 2)] (* y 21))\n(map add1 (list 1 2))\n",
     {"12", "42", "(list 2 3)"},
     [](TeachingSettings& s) { s.teachpacks = {"(lib \"image.rkt\" \"teachpack\" \"2htdp\")"}; }},
    {"isl_lambda.rkt", L::IntermediateLambda, "((lambda (x) (+ x 1)) 41)\n", {"42"}},
    {"asl.rkt", L::Advanced, "(define v (vector 1 2))\n(vector-set! v 0 9)\nv\n(begin (set! v 3) v)\n",
     {"(vector 9 2)", "3"}},
    {"sdp_beginner.rkt", L::SdpBeginner, "(define sq (lambda (x) (* x x)))\n(sq 7)\n\"hi\"\n", {"49", "\"hi\""}},
    // DeinProgramm defaults to case-insensitive reading.
    {"sdp.rkt", L::SdpVanilla, "(list 1 2)\n(define X 5)\nx\n", {"#<list 1 2>", "5"}},
    {"sdp_advanced_common.rkt", L::SdpAdvanced, "(list 1 2)\n'(a b)\n", {"'(1 2)", "'(a b)"}, nullptr, true},
};

// The level-8 header names "advanced-reader.rkt"; Racket 8.7 ships that
// reader misspelled, so plain `racket` cannot load it. When this starts to
// pass, the installed Racket has the file under its right name.
const Program kSdpAdvancedPlain{"sdp_advanced.rkt", L::SdpAdvanced, "(list 1 2)\n", {}};

struct Result {
    std::vector<std::string> lines;
    std::optional<int> status;
    std::string stderr_text;
};

class LangRacket : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = vandrel::test::make_temp_dir("vandrel-lang-racket");
        ASSERT_FALSE(dir_.empty());
        common_ = dir_ + "/common.rkt";
        std::ofstream(common_, std::ios::binary) << vandrel::resources::text("resources/racket/common.rkt");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::unique_ptr<vandrel::test::RacketPipe> start(const Program& p) {
        fs::path path = fs::path(dir_) / p.name;
        TeachingSettings s = vandrel::teaching_settings_for_level(p.level);
        if (p.tweak) p.tweak(s);
        std::ofstream(path, std::ios::binary) << vandrel::text_with_lang_header(p.level, s, path, p.body);
        std::vector<std::string> argv{"racket"};
        if (p.with_common) argv.insert(argv.end(), {"-t", common_});
        argv.insert(argv.end(), {"-t", path.string()});
        // Racket reads its arguments in the locale's encoding; a run without
        // one (an empty environment) would turn "für λ" into "f??r ??".
        auto pipe = vandrel::test::RacketPipe::start(argv, {"LC_ALL=C.UTF-8"});
        if (pipe) pipe->close_stdin();
        return pipe;
    }

    // Reads everything until the program ends; the pipe kills it when dropped.
    static Result finish(vandrel::test::RacketPipe& pipe, std::chrono::steady_clock::time_point deadline) {
        Result r;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            auto line = pipe.read_line(left);
            if (!line) break;
            r.lines.push_back(*line);
        }
        r.status = pipe.wait_exit(2s);
        r.stderr_text = pipe.stderr_text();
        return r;
    }

    std::string dir_, common_;
};

TEST_F(LangRacket, EveryTeachingLevelRunsWithItsHeader) {
    std::vector<const Program*> all;
    for (const auto& p : kPrograms) all.push_back(&p);
    all.push_back(&kSdpAdvancedPlain);

    std::vector<std::unique_ptr<vandrel::test::RacketPipe>> pipes;
    for (const Program* p : all) {
        pipes.push_back(start(*p));
        ASSERT_TRUE(pipes.back()) << "cannot start racket for " << p->name;
    }
    auto deadline = std::chrono::steady_clock::now() + 100s;
    bool levels_seen[LanguageLevel::kCount] = {};
    for (size_t i = 0; i < all.size(); ++i) {
        const Program& p = *all[i];
        SCOPED_TRACE(p.name);
        Result r = finish(*pipes[i], deadline);
        pipes[i].reset();
        ASSERT_TRUE(r.status) << "racket did not end in time";
        if (&p == &kSdpAdvancedPlain) {
            EXPECT_NE(*r.status, 0);
            EXPECT_NE(r.stderr_text.find("cannot open module file"), std::string::npos) << r.stderr_text;
            EXPECT_NE(r.stderr_text.find("advanced-reader.rkt"), std::string::npos) << r.stderr_text;
            continue;
        }
        EXPECT_EQ(*r.status, 0) << r.stderr_text;
        EXPECT_EQ(r.lines, p.stdout_lines) << r.stderr_text;
        levels_seen[p.level] = true;
    }
    for (int l = 1; l <= 8; ++l) EXPECT_TRUE(levels_seen[l]) << "level " << l << " was not run successfully";
}

}  // namespace
