// The real server.rkt, installed and compiled by the app's installer. The
// client's view goes through LanguageServer and decode_server_result; lines
// the client never writes (no id, null id, odd limits, bad image keys) go
// straight to a Backend running server.rkt. Each test case starts its own
// server, and dropping it ends the process, also when an assertion fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "racket/lang.h"
#include "racket/server.h"
#include "runner_support.h"
#include "support/scoped_env.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 120s;  // a cold server loads racket and the docs index

// A program whose check takes about three seconds (its compile-time code
// sleeps), long enough to overlap other requests.
constexpr const char* kSlow = "#lang racket/base\n(require (for-syntax racket/base))\n(begin-for-syntax (sleep 3))";

// The path defaults to null, so two checks sent without one compete for the same slot in the
// server. The offset is the length of the text in front of what the user sees; 0 means the whole
// source is visible.
ServerRequest check_req(std::string source, std::optional<std::string> path = std::nullopt,
                        std::uint64_t offset = 0) {
    return ServerRequest{ServerRequest::CheckSyntax{std::move(path), std::move(source), offset, {}}};
}

// Looks up by place: pos is set and the name stays null. The source goes along because the server
// may have to check it first when it has no entries for this path.
ServerRequest bluebox_by_pos(std::string source, std::optional<std::string> path, std::uint64_t pos) {
    return ServerRequest{ServerRequest::Bluebox{std::move(path), std::move(source), 0, pos, std::nullopt}};
}

// Looks up by name: the position stays null and the source is empty, so no program is involved.
ServerRequest bluebox_by_name(std::string name) {
    return ServerRequest{ServerRequest::Bluebox{std::nullopt, "", 0, std::nullopt, std::move(name)}};
}

// The default of 50 is also what the server falls back to for a limit it does not accept, as
// OddLimitsGiveTheDefault shows.
ServerRequest search_req(std::string query, std::uint64_t limit = 50) {
    return ServerRequest{ServerRequest::DocsSearch{std::move(query), limit}};
}

ServerRequest completions_req(std::string language) {
    return ServerRequest{ServerRequest::Completions{std::move(language)}};
}

std::string pair_text(const PosPair& p) {
    return "[" + std::to_string(p.first) + "," + std::to_string(p.second) + "]";
}

// Enough of a result to read a failure.
std::string describe(const CheckSyntaxResult& r) {
    std::string out = "arrows:";
    // The kind's integer value indexes the table of names, so that table has to list the names in
    // the order of the enumerators.
    for (const auto& a : r.arrows)
        out += " " + pair_text(a.from) + "->" + pair_text(a.to) + "/" +
               std::string(json::EnumNames<ArrowKind>::names[static_cast<int>(a.kind)]);
    out += "\ncolors:";
    for (const auto& c : r.colors) out += " " + pair_text({c.start, c.end}) + c.style;
    out += "\ndefinitions:";
    for (const auto& d : r.definitions) out += " " + d.name + pair_text({d.start, d.end});
    out += "\nerrors:";
    for (const auto& e : r.errors) out += " " + e.message;
    return out;
}

// The server answers requests by id, so the suite's tests share one; a test
// of the server's own life (its warm-up, a restart, requests cancelled
// mid-way) starts its own with own_server(). A test that fails, or leaves a
// request unanswered, drops the shared one.
class ServerProgram : public ::testing::Test {
protected:
    // Ends the shared process when the suite's last test is done, instead of leaving it to the
    // destruction of statics at program exit.
    static void TearDownTestSuite() { shared_.reset(); }

    // Runs before each test, including those that call own_server() later, so the shared server
    // exists in every test body. It is created on the first test and again after TearDown has
    // dropped it; otherwise the running one is reused, which saves a cold start.
    void SetUp() override {
        const auto& installed = installed_backend();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use the
        // server without checking for it.
        ASSERT_TRUE(installed.env) << installed.problem;
        if (!shared_) {
            auto made = LanguageServer::create(installed.env);
            ASSERT_TRUE(made) << made.error().text();
            shared_.emplace(std::move(*made));
        }
    }

    void TearDown() override {
        // A request still pending would go on running in the next test and could delay it or leave
        // its reply among that test's replies. After a failure the state of the server is unknown,
        // so it is replaced too.
        if (shared_ && (HasFailure() || !shared_->pending().empty())) shared_.reset();
    }

    // Starts a second process beside the shared one. From here on server() gives this one, so call
    // it before the first request of the test. It ends with the fixture object, which googletest
    // makes anew for each test.
    void own_server() {
        auto made = LanguageServer::create(installed_backend().env);
        ASSERT_TRUE(made) << made.error().text();
        own_.emplace(std::move(*made));
    }

    // The helpers below reach the process through this method, so the same ask() or check() works
    // on either server.
    LanguageServer& server() { return own_ ? *own_ : *shared_; }

    // Sends and blocks until the answer is in. Tests that need requests to overlap call send()
    // themselves and wait() afterwards.
    ServerResult ask(const ServerRequest& request) { return wait(server().send(request)); }

    // A wait that runs out becomes an error result, so callers handle a silent server and a failed
    // request in the same way. Replies may arrive in another order than the requests; the id picks
    // the right one.
    ServerResult wait(std::uint64_t id) {
        auto reply = server().wait_response(id, kWait);
        if (!reply) return std::unexpected("no reply within the wait");
        return *reply;
    }

    // For checks that must be answered. Errors in the checked program are part of the result and
    // do not fail here; only a failed request, such as a cancelled one, does. It then returns an
    // empty result, so the caller's later expectations still run.
    CheckSyntaxResult check(std::uint64_t id) {
        auto reply = wait(id);
        // The text after << is evaluated only when the expectation fails, so error() is not called
        // on a successful reply.
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return {};
        return std::get<ServerReply::CheckSyntax>(reply->value).result;
    }

    // An empty optional has two sources: a successful reply that found no box, and a failed
    // request. The second has already been recorded as a test failure, so a test may compare with
    // nullopt to mean that nothing was found.
    std::optional<Bluebox> bluebox(const ServerRequest& request) {
        auto reply = ask(request);
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return std::nullopt;
        return std::get<ServerReply::Bluebox>(reply->value).bluebox;
    }

    std::vector<DocsHit> search(const ServerRequest& request) {
        auto reply = ask(request);
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return {};
        return std::get<ServerReply::DocsSearch>(reply->value).hits;
    }

    std::vector<std::string> completions(const std::string& language) {
        auto reply = ask(completions_req(language));
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return {};
        return std::get<ServerReply::Completions>(reply->value).names;
    }

    // Made anew with each fixture, so paths differ from test to test and a check here cannot
    // cancel one that another test sent to the shared server.
    TempDir dir;
    // Only builds the name; nothing is written. Most checks carry their source in the request and
    // use the path just as the key of their slot.
    std::string file(const std::string& name) { return (dir.path / name).string(); }

private:
    std::optional<LanguageServer> own_;
    // Static because each test has its own fixture object, while the process must outlive them.
    static inline std::optional<LanguageServer> shared_;
};

// ---------------------------------------------------------------------------
// Check syntax
// ---------------------------------------------------------------------------

bool has_arrow(const CheckSyntaxResult& r, PosPair from, PosPair to, ArrowKind kind) {
    // Direction counts: from is the binding and to is the use. Both ranges must match exactly, an
    // overlap is not enough.
    return std::ranges::any_of(r.arrows, [&](const Arrow& a) { return a.from == from && a.to == to && a.kind == kind; });
}

// Matches the exact range and style, so a false result does not exclude a wider or narrower range
// of that style.
bool has_color(const CheckSyntaxResult& r, std::size_t start, std::size_t end, const std::string& style) {
    return std::ranges::any_of(r.colors,
                               [&](const ColorRange& c) { return c.start == start && c.end == end && c.style == style; });
}

bool any_style(const CheckSyntaxResult& r, const std::string& style) {
    return std::ranges::any_of(r.colors, [&](const ColorRange& c) { return c.style == style; });
}

TEST_F(ServerProgram, CheckSyntaxCases) {
    // The expectations are kept as functions because the loop below first sends every source and
    // only later looks at the results.
    struct Case {
        std::string name;
        std::string source;
        std::function<void(const CheckSyntaxResult&)> expect;
    };
    const std::vector<Case> cases = {
        {"empty", "",
         [](const CheckSyntaxResult& r) {
             // Compares the whole result, so an empty program must give this one error and no
             // arrows, colors or anything else.
             CheckSyntaxResult expected;
             expected.errors = {SyntaxError{"check-syntax: the program is empty", {}}};
             EXPECT_EQ(r, expected);
         }},
        {"arrows", "#lang racket/base\n(define (f x) x)\n(f 1)\n",
         [](const CheckSyntaxResult& r) {
             EXPECT_TRUE(r.errors.empty());
             // Positions count from 0 and the end is exclusive. The first line takes 18 characters
             // with its newline, so the definition opens at 18, "define" is 19 to 25, f is at 27,
             // the parameter x at 29 and its use at 32.
             EXPECT_TRUE(has_arrow(r, {29, 30}, {32, 33}, ArrowKind::Lexical));
             EXPECT_TRUE(has_arrow(r, {27, 28}, {36, 37}, ArrowKind::Lexical));
             // The source of an imported name is the language in the first line: "racket/base"
             // stands at 6 to 17, after "#lang ".
             EXPECT_TRUE(has_arrow(r, {6, 17}, {19, 25}, ArrowKind::Imported));
             for (const auto& a : r.arrows) {
                 // A range must cover at least one character; an empty one could not be drawn or
                 // pointed at.
                 EXPECT_LT(a.from.first, a.from.second) << pair_text(a.from);
                 EXPECT_LT(a.to.first, a.to.second) << pair_text(a.to);
             }
             EXPECT_TRUE(std::ranges::find(r.definitions, Definition{27, 28, "f"}) != r.definitions.end());
             EXPECT_TRUE(std::ranges::any_of(r.tooltips, [](const Tooltip& t) {
                 return t.start == 29 && t.end == 30 && t.text.find("bound occurrence") != std::string::npos;
             }));
             EXPECT_TRUE(any_style(r, "lexically-bound"));
             EXPECT_TRUE(any_style(r, "imported"));
             // Style names must reach the client without this prefix, since it compares them with
             // bare names such as "imported".
             for (const auto& c : r.colors) EXPECT_FALSE(c.style.starts_with("drracket:")) << c.style;
         }},
        {"jump into a library", "#lang racket/base\n(map add1 '(1))\n",
         [](const CheckSyntaxResult& r) {
             // The name map stands at 19 to 22, just after the parenthesis at 18. Only the end of
             // the path is compared, because the front depends on where Racket is installed.
             EXPECT_TRUE(std::ranges::any_of(r.jumps, [](const Jump& j) {
                 return j.start == 19 && j.end == 22 && j.path && j.path->ends_with("racket/private/map.rkt");
             }));
             EXPECT_TRUE(std::ranges::any_of(r.docs, [](const DocEntry& d) {
                 return d.start == 19 && d.end == 22 && d.path && d.path->ends_with("reference/pairs.html");
             }));
         }},
        {"unused require", "#lang racket/base\n(require racket/list)\n",
         [](const CheckSyntaxResult& r) {
             // "(require " takes 9 characters from 18, so the module name covers 27 to 38.
             // Comparing the whole vector also rules out a second report of the same require.
             EXPECT_EQ(r.unused_requires, (std::vector<PosPair>{{27, 38}}));
             EXPECT_TRUE(has_color(r, 27, 38, "unused-require"));
             // The same range must not be colored twice under two styles, one for requires and one
             // for identifiers.
             EXPECT_FALSE(has_color(r, 27, 38, "unused-identifier"));
             EXPECT_TRUE(std::ranges::any_of(r.require_opens, [](const RequireOpen& o) {
                 return o.start == 27 && o.end == 38 && o.path && o.path->ends_with("list.rkt");
             }));
         }},
        // Racket 8.7's check syntax reports no unused bindings at all; a
        // Racket that does will fail here and should be looked at.
        {"unused binder", "#lang racket/base\n(define (f x) 1)\n",
         [](const CheckSyntaxResult& r) {
             EXPECT_FALSE(any_style(r, "unused-identifier"));
             EXPECT_TRUE(std::ranges::find(r.definitions, Definition{27, 28, "f"}) != r.definitions.end());
         }},
        {"tail call", "#lang racket/base\n(define (loop n) (if (zero? n) 0 (loop (sub1 n))))\n",
         [](const CheckSyntaxResult& r) {
             std::size_t tails = 0;
             for (const auto& a : r.arrows) {
                 if (a.kind != ArrowKind::Tail) continue;
                 ++tails;
                 // Both ends of a tail arrow mark a single character rather than a whole
                 // expression, unlike the lexical arrows above.
                 EXPECT_EQ(a.from.second, a.from.first + 1);
                 EXPECT_EQ(a.to.second, a.to.first + 1);
             }
             // Without this count the loop would also pass on a result that has no tail arrows at
             // all.
             EXPECT_GE(tails, 1u);
         }},
        {"syntax error", "#lang racket/base\n(let ([y]) y)\n",
         [](const CheckSyntaxResult& r) {
             ASSERT_EQ(r.errors.size(), 1u);
             EXPECT_TRUE(r.errors[0].message.starts_with("let: bad syntax")) << r.errors[0].message;
             ASSERT_EQ(r.errors[0].srclocs.size(), 1u);
             // The position counts from 0 here too: "(let (" fills 18 to 23, so the clause [y]
             // starts at 24 and spans 3 characters. The line counts from 1.
             EXPECT_EQ(r.errors[0].srclocs[0].pos, 24u);
             EXPECT_EQ(r.errors[0].srclocs[0].span, 3u);
             EXPECT_EQ(r.errors[0].srclocs[0].line, 2u);
         }},
        {"unknown language", "#lang nosuchlang\n",
         [](const CheckSyntaxResult& r) { EXPECT_EQ(r.errors.size(), 1u); }},
    };
    // Every case has its own path, so none cancels another.
    std::vector<std::uint64_t> ids;
    // All requests go out before the first wait, so the cases also run beside each other in one
    // server. The index in the file name keeps their slots apart.
    for (std::size_t i = 0; i < cases.size(); ++i)
        ids.push_back(server().send(check_req(cases[i].source, file("case" + std::to_string(i) + ".rkt"))));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto r = check(ids[i]);
        // Added after the reply is in, so a failing case prints the result it was judged on along
        // with its name.
        SCOPED_TRACE(describe(r));
        cases[i].expect(r);
    }
}

TEST_F(ServerProgram, TeachingProgramsAreCheckedInVisiblePositions) {
    // Builds what the app would send for a Beginner program: the visible text with generated text
    // in front. The offset of the result says where the visible part begins.
    auto source_of = [](const std::string& visible) {
        return backend_source_text(LanguageLevel::Beginner, teaching_settings_for_level(LanguageLevel::Beginner),
                                   std::nullopt, visible);
    };
    const std::string good = "(define (f x) (+ x 1))\n(f 2)\n";
    auto good_src = source_of(good);
    // With an offset of 0 the full and the visible positions would be equal, and the test could
    // not tell whether the server subtracts it.
    ASSERT_GT(good_src.offset.value, 0u);
    // The faulty form sits on the third line: the first line has 16 characters, its newline is at
    // 16 and the empty line's at 17, so "(define)" starts at 18.
    const std::string bad = "(define (f x) x)\n\n(define)\n";
    auto bad_src = source_of(bad);
    auto good_id = server().send(check_req(good_src.text, file("good.rkt"), good_src.offset.value));
    auto bad_id = server().send(check_req(bad_src.text, file("bad.rkt"), bad_src.offset.value));

    auto r = check(good_id);
    SCOPED_TRACE(describe(r));
    EXPECT_TRUE(r.errors.empty());
    // Counted in the visible text: x is the parameter at 11 and its use is at 17. Were the offset
    // not taken off, both would be larger by the length of the generated text.
    EXPECT_TRUE(has_arrow(r, {11, 12}, {17, 18}, ArrowKind::Lexical));
    // The end may equal the size because it is exclusive. The values are unsigned, so a check
    // against zero would add nothing.
    auto within = [&](std::size_t start, std::size_t end) { return start <= end && end <= good.size(); };
    for (const auto& a : r.arrows) EXPECT_TRUE(within(a.from.first, a.from.second) && within(a.to.first, a.to.second));
    for (const auto& c : r.colors) EXPECT_TRUE(within(c.start, c.end)) << c.style;
    for (const auto& t : r.tooltips) EXPECT_TRUE(within(t.start, t.end)) << t.text;
    for (const auto& d : r.docs) EXPECT_TRUE(within(d.start, d.end)) << d.label;
    for (const auto& d : r.definitions) EXPECT_TRUE(within(d.start, d.end)) << d.name;

    auto e = check(bad_id);
    ASSERT_EQ(e.errors.size(), 1u) << describe(e);
    ASSERT_FALSE(e.errors[0].srclocs.empty()) << e.errors[0].message;
    // Line and position are both relative to the visible text, so the generated lines in front
    // must be taken off the line number as well.
    EXPECT_EQ(e.errors[0].srclocs[0].line, 3u) << e.errors[0].message;
    EXPECT_EQ(e.errors[0].srclocs[0].pos, 18u) << e.errors[0].message;
}

// A language module of the user's own, named by an absolute path, is read
// again for every check: keeping it in the server's shared namespace would
// hold on to its first version.
TEST_F(ServerProgram, AUserLanguageModuleIsNotKeptAcrossChecks) {
    const std::string lang = file("lang.rkt");
    write_all(lang, "#lang racket/base\n(provide (all-from-out racket/base) old-name)\n(define old-name 1)\n");
    const std::string program = "#lang s-exp (file \"" + lang + "\")\nnew-name\n";
    // new-name is not provided yet, so it is unbound and gives one error. The reply is awaited
    // before the module is rewritten, or the check might read the second version.
    auto first = check(server().send(check_req(program, file("user.rkt"))));
    ASSERT_EQ(first.errors.size(), 1u) << describe(first);
    EXPECT_NE(first.errors[0].message.find("new-name"), std::string::npos) << first.errors[0].message;

    write_all(lang, "#lang racket/base\n(provide (all-from-out racket/base) new-name)\n(define new-name 2)\n");
    // Path and program text are the same as before and only the module on disk has changed, so a
    // success here means that the module was read again.
    auto second = check(server().send(check_req(program, file("user.rkt"))));
    EXPECT_TRUE(second.errors.empty()) << describe(second);
}

// ---------------------------------------------------------------------------
// Dispatch and cancellation
// ---------------------------------------------------------------------------

TEST_F(ServerProgram, ACheckCancelsTheRunningCheckOfTheSamePath) {
    // A server of its own keeps six slow checks away from the other tests' requests.
    own_server();
    auto same1 = server().send(check_req(kSlow, file("same.rkt")));
    auto same2 = server().send(check_req(kSlow, file("same.rkt")));
    // Requests with a null path share one slot, so the second cancels the first just as with a
    // named path.
    auto null1 = server().send(check_req(kSlow));
    auto null2 = server().send(check_req(kSlow));
    // Two different paths are two slots: neither cancels the other, nor the checks above.
    auto other1 = server().send(check_req(kSlow, file("one.rkt")));
    auto other2 = server().send(check_req(kSlow, file("two.rkt")));
    EXPECT_EQ(wait(same1), ServerResult(std::unexpected("cancelled")));
    EXPECT_EQ(wait(null1), ServerResult(std::unexpected("cancelled")));
    for (auto id : {same2, null2, other1, other2}) {
        auto r = check(id);
        EXPECT_TRUE(r.errors.empty()) << describe(r);
    }
    // A cancelled request is answered as well, so none may be left waiting in the client.
    EXPECT_TRUE(server().pending().empty());
}

TEST_F(ServerProgram, QuickRequestsAreNotHeldUpByASlowCheck) {
    // Loading the index takes time of its own. Doing it here makes the search below quick, so its
    // delay can only come from the check.
    ASSERT_TRUE(ask(search_req("map", 3)));  // the index is loaded
    auto slow = server().send(check_req(kSlow, file("slow.rkt")));
    auto quick = server().send(search_req("map", 3));
    auto reply = wait(quick);
    EXPECT_TRUE(reply) << reply.error();
    // Takes in whatever has arrived by now. Without it, a reply of the slow check that is already
    // here could go unnoticed and the check would still count as pending.
    server().pump();
    EXPECT_TRUE(server().pending().contains(slow)) << "the check answered before the search";
    // Waited for to the end, so that TearDown finds nothing pending and keeps the shared server.
    EXPECT_TRUE(check(slow).errors.empty());
}

TEST_F(ServerProgram, RapidChecksOfOnePathEachGetOneAnswer) {
    own_server();
    std::vector<std::uint64_t> ids;
    // Short programs sent at full speed: some may finish before the next one arrives and others
    // are cancelled at varying points of their work.
    for (int i = 0; i < 30; ++i)
        ids.push_back(server().send(check_req("#lang racket/base\n(define v " + std::to_string(i) + ")\n", file("r.rkt"))));
    for (auto id : ids) {
        auto reply = wait(id);
        // The earlier checks may win or lose the race, so either outcome is accepted, but no other
        // error is. The last has no successor and must succeed.
        if (id == ids.back())
            EXPECT_TRUE(reply) << "nothing came after the last one to cancel it: " << reply.error();
        else
            EXPECT_TRUE(reply || reply.error() == "cancelled") << reply.error();
    }
    EXPECT_TRUE(server().pending().empty());
    // The server still serves after all the cancelling.
    EXPECT_TRUE(ask(check_req("#lang racket/base\n1\n", file("r.rkt"))));
}

TEST_F(ServerProgram, OfThreeChecksInARowOnlyTheLastExpands) {
    own_server();
    const fs::path log = dir.path / "expansions.log", go = dir.path / "go";
    const std::string program = logged_program(log, go);
    // As the tools send them: each check cancels the one before.
    auto a = server().send(check_req(program, file("p.rkt")));
    server().cancel(a);
    auto b = server().send(check_req(program, file("p.rkt")));
    server().cancel(b);
    auto c = server().send(check_req(program, file("p.rkt")));
    EXPECT_EQ(wait(a), ServerResult(std::unexpected("cancelled")));
    EXPECT_EQ(wait(b), ServerResult(std::unexpected("cancelled")));
    // The go file appears only now, after both cancelled replies are in, so neither a nor b can
    // have owed its end to this file.
    write_all(go, "");
    EXPECT_TRUE(check(c).errors.empty());
    // One entry in the log means that c ran through and that a and b did not go on in the
    // background after they had been answered as cancelled.
    EXPECT_EQ(occurrences(log, "end"), 1u);
}

TEST_F(ServerProgram, AServerStuckInCompileTimeCodeIsRestarted) {
    own_server();
    // The server answers once before the deadline is shortened, so the time of a cold start is not
    // mistaken for a hang.
    ASSERT_TRUE(ask(completions_req("racket/base")));
    // Only the second deadline changes, to 3 seconds; it is also the number that shows up in the
    // error text below.
    server().set_deadlines(kCancelDeadline, 3s);
    const pid_t first = server().server()->pid();
    auto stuck = server().send(check_req(kStuckProgram, file("stuck.rkt")));
    ASSERT_TRUE(wait_until(
        [&] {
            // Replies are taken in before the server is judged, so one that has already answered
            // is not counted as silent.
            server().pump();
            return server().restart_if_hung();
        },
        60s));
    // The stuck process cannot answer, so the client must close the request with an error of its
    // own when it replaces the process.
    EXPECT_EQ(wait(stuck), ServerResult(std::unexpected("the Racket server stopped:\nit did not answer for 3 s")));
    ASSERT_TRUE(server().server());
    // A different process id shows that the old process was replaced and did not merely recover.
    EXPECT_NE(server().server()->pid(), first);
    EXPECT_TRUE(ask(completions_req("racket/base")));
}

// A big program's check is cancelled as the next one goes out. The server
// reads the line of a big program on the thread that answers cancellations,
// so the cancel must come back well within the client's deadline, from the
// same process. Long runs of spaces (a file indented with them) once held
// that thread for minutes.
TEST_F(ServerProgram, ACancelOfABigCheckIsAnsweredWithoutARestart) {
    own_server();
    // Gets the cold start out of the way, so the client's deadline for the cancel is not spent on
    // loading.
    ASSERT_TRUE(ask(completions_req("racket/base")));
    const pid_t pid = server().server()->pid();
    std::string program = "#lang racket/base\n(require (for-syntax racket/base))\n";
    // Each comment line has 14003 characters, so the 32 of them make a source of about 448 KB.
    for (int i = 0; i < 32; ++i) program += ";" + std::string(14000, ' ') + "x\n";
    // Its check runs until it is cancelled.
    program += "(begin-for-syntax (let loop () (loop)))\n";
    const auto id = server().send(check_req(program, file("big.rkt")));
    // Once the line has left the client only the server can answer the cancel.
    ASSERT_TRUE(wait_until([&] { return server().server()->queued() == 0; }, kWait));
    server().cancel(id);
    bool restarted = false;
    ASSERT_TRUE(wait_until(
        [&] {
            server().pump();
            // Once true it stays true and restart_if_hung() is not called again, so a restart in
            // an early round is still known after the loop.
            restarted = restarted || server().restart_if_hung();
            // Ends on either outcome instead of waiting out the time limit after a restart.
            // Looking into replies() leaves the reply there for the wait() below.
            return restarted || server().replies().contains(id);
        },
        kWait));
    EXPECT_FALSE(restarted);
    EXPECT_EQ(wait(id), ServerResult(std::unexpected("cancelled")));
    ASSERT_TRUE(server().server());
    EXPECT_EQ(server().server()->pid(), pid);
    // The same path is used again to show that the cancelled check has given its slot back.
    EXPECT_TRUE(ask(check_req("#lang racket/base\n(define x 1)\n", file("big.rkt"))));
}

// A request over its memory limit (lowered here to 400 MB) is stopped with
// a reply that says so, whether it grows step by step or asks for it all in
// one allocation, and alone or beside another request that is left to
// finish; the same server answers the next request.
TEST_F(ServerProgram, ARequestOverItsMemoryLimitFailsAndTheServerGoesOn) {
    {
        // A child process gets its environment when it starts, so the variable must be set around
        // own_server(). The inner scope restores it right afterwards, and servers started later
        // have their usual limit.
        ScopedEnv lowered("VANDREL_SERVER_REQUEST_MEMORY_MB", "400");
        own_server();
    }
    // The documentation index is loaded first, so later growth is the checks'.
    auto warm = ask(search_req("map", 3));
    ASSERT_TRUE(warm) << warm.error();
    const pid_t pid = server().server()->pid();
    const std::string stopped = "out of memory: the request needed more than 400 MB and was stopped";
    // Keeps every vector it makes in a list, so nothing can be collected and memory grows in small
    // steps until the limit is hit.
    const std::string growing =
        "#lang racket/base\n(require (for-syntax racket/base))\n"
        "(define-syntax (m stx) (let loop ([acc '()]) (loop (cons (make-vector 1000 0) acc))))\n(m)\n";
    // Asks for 2 GB in a single call, five times the limit, so there is no gradual growth by which
    // it could be noticed earlier.
    const std::string at_once =
        "#lang racket/base\n(require (for-syntax racket/base))\n"
        "(define-syntax (m stx) (make-bytes 2000000000 1) #'1)\n(m)\n";

    EXPECT_EQ(ask(check_req(growing, file("grow.rkt"))), ServerResult(std::unexpected(stopped)));
    EXPECT_EQ(ask(check_req(at_once, file("once.rkt"))), ServerResult(std::unexpected(stopped)));
    // Sent first, so that it is still in its three seconds of sleep while the runaway grows beside
    // it. It must come through untouched when the other is stopped.
    auto slow = server().send(check_req(kSlow, file("slow.rkt")));
    auto runaway = server().send(check_req(growing, file("grow.rkt")));
    EXPECT_EQ(wait(runaway), ServerResult(std::unexpected(stopped)));
    auto r = check(slow);
    EXPECT_TRUE(r.errors.empty()) << describe(r);

    // The arrow from the definition of x to its use shows that the server still does real work
    // after three stopped requests, not just that it replies.
    r = check(server().send(check_req("#lang racket/base\n(define x 1)\nx\n", file("after.rkt"))));
    EXPECT_TRUE(r.errors.empty()) << describe(r);
    EXPECT_FALSE(r.arrows.empty()) << describe(r);
    ASSERT_TRUE(server().server());
    EXPECT_EQ(server().server()->pid(), pid);
}

// A module that calls `exit` as it is loaded, by any request that loads it
// (the names of a language, a check or the macro steps of a program that
// uses it as its language or calls it at compile time), fails that request;
// the server goes on, the same process.
TEST_F(ServerProgram, AModuleThatCallsExitFailsItsRequestAndTheServerGoesOn) {
    own_server();
    const std::string lang = file("exitlang.rkt");
    write_all(lang, "#lang racket/base\n(provide (all-from-out racket/base))\n(exit 0)\n");
    // A module path as Racket reads it. The same text serves as the language of a completions
    // request and after "#lang s-exp" in a program.
    const std::string as_language = "(file \"" + lang + "\")";
    const std::string compile_time = "#lang racket/base\n(require (for-syntax racket/base))\n(begin-for-syntax (exit 4))\n";
    ASSERT_TRUE(server().server());
    const pid_t pid = server().server()->pid();
    // Loading the language is all this request does, so the exit fails the request as a whole and
    // the text names the call.
    EXPECT_EQ(ask(completions_req(as_language)),
              ServerResult(std::unexpected(std::string("the program called (exit 0) while it was loaded"))));
    // Every kind of request that reads, expands or loads the program.
    for (const std::string& program : {"#lang s-exp " + as_language + "\n(define x 1)\n(+ x 2)\n", compile_time}) {
        const std::string path = file("p.rkt");
        // Written to disk as well, because the jump request carries only a path and no source.
        write_all(path, program);
        const ServerRequest requests[] = {
            check_req(program, path),
            ServerRequest{ServerRequest::MacroSteps{path, program, 0, 80, "standard", {}}},
            bluebox_by_pos(program, path, program.size() - 5),
            ServerRequest{ServerRequest::ModuleGraph{path, program, false}},
            ServerRequest{ServerRequest::JumpTarget{path, "x"}},
        };
        for (const ServerRequest& request : requests) {
            auto reply = ask(request);
            // Some of these requests may succeed and others fail with an error of their own. The
            // test rejects the one error with which the client reports a lost process.
            EXPECT_FALSE(!reply && reply.error().starts_with("the Racket server stopped"))
                << program << static_cast<int>(request.kind());
        }
    }
    // For a check, the exit is an error in the program: the request succeeds and the message is
    // inside its result. From here on the name hides the fixture's check().
    auto check = ask(check_req(compile_time, file("c.rkt")));
    ASSERT_TRUE(check) << check.error();
    const auto& errors = std::get<ServerReply::CheckSyntax>(check->value).result.errors;
    ASSERT_EQ(errors.size(), 1u) << describe(std::get<ServerReply::CheckSyntax>(check->value).result);
    EXPECT_NE(errors[0].message.find("(exit 4)"), std::string::npos) << errors[0].message;

    auto base = completions("racket/base");
    EXPECT_TRUE(std::ranges::binary_search(base, std::string("define")));
    ASSERT_TRUE(server().server());
    EXPECT_EQ(server().server()->pid(), pid);
}

// The server over a plain Backend, for lines the client never writes.
class RawServer : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& installed = installed_backend();
        ASSERT_TRUE(installed.env) << installed.problem;
        // The backend gets the sending end and delivers each reply, or the news that the process
        // stopped, as a message. The test keeps the receiving end and reads from it in next().
        auto [tx, rx] = make_channel<ServerMessage>();
        auto backend = spawn_backend<ServerMessage>(
            backend_command(installed.env->racket, installed.env->folder / "server.rkt", std::nullopt), std::move(tx),
            RedrawHandle{});
        ASSERT_TRUE(backend) << backend.error().text();
        server.emplace(std::move(*backend));
        receiver = std::move(rx);
    }

    // The protocol is one JSON object per line, and the newline added here ends it. The text is
    // passed on as it is, without any check.
    void send(const std::string& line) {
        auto written = server->write_all(line + "\n");
        ASSERT_TRUE(written) << written.error().text();
    }

    // The next reply line; fails the test when none comes.
    RawResponse next() {
        auto message = receiver.receive_for(kWait);
        if (!message) {
            ADD_FAILURE() << "no reply; stderr: " << server->stderr_text();
            return {};
        }
        if (auto* stopped = std::get_if<ServerStopped>(&*message)) {
            ADD_FAILURE() << "the server stopped: " << stopped->stderr_tail;
            return {};
        }
        return std::get<RawResponse>(std::move(*message));
    }

    static json::Value id_of(std::uint64_t n) { return json::Value::of_uint(n); }

    std::optional<Backend> server;
    Receiver<ServerMessage> receiver;
};

TEST_F(RawServer, LinesWithoutAnIdOrWithANullId) {
    send(R"({"cmd":"frob"})");
    send(R"({"id":false,"cmd":"frob"})");
    send(R"({"id":1,"cmd":"completions","language":"racket/base"})");
    // The two lines before have no usable id and must be passed over in silence. Had either been
    // answered, its reply would most likely be read here in place of that of request 1.
    auto first = next();
    EXPECT_EQ(first.id, id_of(1));
    EXPECT_TRUE(first.ok);

    // Null is an id that was given, unlike a missing one or false, so this line does get an
    // answer.
    send(R"({"id":null,"cmd":"frob"})");
    auto null_reply = next();
    EXPECT_FALSE(null_reply.id);  // JSON null
    EXPECT_FALSE(null_reply.ok);
    EXPECT_EQ(null_reply.error, "server: unknown command: frob");

    // A cancel of a request that has finished writes nothing.
    send(R"({"cmd":"cancel","id":1})");
    send(R"({"id":2,"cmd":"frob"})");
    // Reading id 2 here shows that the cancel before it has produced no line of its own.
    auto unknown = next();
    EXPECT_EQ(unknown.id, id_of(2));
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error, "server: unknown command: frob");
}

// A request without the `path` key has a slot of its own, apart from the
// slot of path null.
TEST_F(RawServer, AnAbsentPathIsASlotOfItsOwn) {
    // The delimiter j is needed because the text contains a parenthesis followed by a quote, which
    // would end a plain raw string. The \n stays as two characters, for the JSON reader to turn
    // into a newline.
    const std::string slow =
        R"j("source":"#lang racket/base\n(require (for-syntax racket/base))\n(begin-for-syntax (sleep 3))")j";
    send(R"({"id":1,"cmd":"check-syntax",)" + slow + "}");
    send(R"({"id":2,"cmd":"check-syntax","path":null,)" + slow + "}");
    // Cancels request 1, which has no path key either. Request 2 names null and so runs on in its
    // own slot.
    send(R"({"id":3,"cmd":"check-syntax",)" + slow + "}");
    // Keyed by id, because the order in which the three replies come is not fixed.
    std::map<std::uint64_t, RawResponse> replies;
    for (int i = 0; i < 3; ++i) {
        auto reply = next();
        auto id = reply.request_id();
        ASSERT_TRUE(id);
        replies[*id] = reply;
    }
    EXPECT_FALSE(replies[1].ok);
    EXPECT_EQ(replies[1].error, "cancelled");
    EXPECT_TRUE(replies[2].ok) << replies[2].error.value_or("");
    EXPECT_TRUE(replies[3].ok) << replies[3].error.value_or("");
}

TEST_F(RawServer, OddLimitsGiveTheDefault) {
    // A negative number, a fraction, zero and a string in place of a number. None may raise an
    // error or be taken literally; the string "3" does not count as 3.
    for (const char* limit : {"-1", "2.5", "0", "\"3\""}) {
        SCOPED_TRACE(limit);
        send(std::string(R"({"id":5,"cmd":"docs-search","query":"a","limit":)") + limit + "}");
        auto reply = next();
        ASSERT_TRUE(reply.ok) << reply.error.value_or("");
        auto hits = decode_server_result(ServerRequestKind::DocsSearch, reply.result);
        ASSERT_TRUE(hits) << hits.error();
        // Far more than 50 entries contain an "a", so 50 is the limit at work and not the number
        // of matches.
        EXPECT_EQ(std::get<ServerReply::DocsSearch>(hits->value).hits.size(), 50u);
    }
}

TEST_F(RawServer, ARaisingRequestGetsAnErrorReplyAndTheServerGoesOn) {
    // 55296 is a surrogate, not a character.
    send(R"j({"id":7,"cmd":"bluebox","path":null,"source":"(map)","offset":0,"pos":1,"name":null,)j"
         R"j("images":{"55296":"AAAA"}})j");
    auto failed = next();
    EXPECT_EQ(failed.id, id_of(7));
    EXPECT_FALSE(failed.ok);
    // Only some text is required, as its wording comes from the failure inside the server.
    EXPECT_TRUE(failed.error && !failed.error->empty());
    send(R"({"id":8,"cmd":"completions","language":"racket/base"})");
    auto after = next();
    EXPECT_EQ(after.id, id_of(8));
    EXPECT_TRUE(after.ok);
}

TEST_F(RawServer, EndOfInputEndsTheServerWithCodeZero) {
    send(R"({"id":1,"cmd":"frob"})");
    // One exchange first, so the server is known to be up and reading before its input is closed.
    EXPECT_EQ(next().id, id_of(1));
    server->close_stdin();
    EXPECT_EQ(wait_exit_status(*server, kWait), 0);
}

// ---------------------------------------------------------------------------
// Blue boxes
// ---------------------------------------------------------------------------

TEST_F(ServerProgram, BlueboxesByNameAndByPosition) {
    auto by_name = bluebox(bluebox_by_name("map"));
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->kind, "procedure");
    ASSERT_FALSE(by_name->lines.empty());
    EXPECT_TRUE(by_name->lines[0].starts_with("(map")) << by_name->lines[0];
    // No line may contain a non-breaking space; the client is to get ordinary ones.
    for (const auto& line : by_name->lines) EXPECT_EQ(line.find("\u00A0"), std::string::npos) << line;
    ASSERT_TRUE(by_name->doc);
    EXPECT_TRUE(by_name->doc->path.ends_with("reference/pairs.html")) << by_name->doc->path;

    const std::string program = "#lang racket/base\n(map add1 '(1))\n";
    const std::string checked = file("checked.rkt");
    // A check leaves its documentation entries behind under the path. The next two look-ups use
    // them.
    ASSERT_TRUE(ask(check_req(program, checked)));
    // Position 20 lies inside map, which covers 19 to 22. The whole box is compared, so both ways
    // of looking up must agree in kind, lines and link.
    EXPECT_EQ(bluebox(bluebox_by_pos(program, checked, 20)), by_name);
    // The entries of the last check stand, even for edited text.
    EXPECT_EQ(bluebox(bluebox_by_pos("#lang racket/base\n(   1    2)\n", checked, 20)), by_name);
    // A source never checked is checked for the look-up.
    EXPECT_EQ(bluebox(bluebox_by_pos(program, file("fresh.rkt"), 20)), by_name);

    const std::string spaced = "#lang racket/base\n   \n(map add1 '(1))\n";
    // The second line has three spaces at 18 to 20, so 19 touches no name. Finding nothing is a
    // successful reply without a box, not an error.
    EXPECT_EQ(bluebox(bluebox_by_pos(spaced, file("spaced.rkt"), 19)), std::nullopt);
    EXPECT_EQ(bluebox(bluebox_by_name("no-such-name-xyz")), std::nullopt);
}

// ---------------------------------------------------------------------------
// Documentation search
// ---------------------------------------------------------------------------

TEST_F(ServerProgram, DocsSearch) {
    // A high limit, so that the ordering below is tested on weak matches too and not only on the
    // best 50.
    auto hits = search(search_req("map", 1000));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].name, "map");
    EXPECT_TRUE(std::ranges::find(hits[0].libs, "racket/base") != hits[0].libs.end());
    EXPECT_EQ(hits[0].kind, "procedure");
    EXPECT_TRUE(hits[0].path);

    auto lower_of = [](std::string s) {
        // Goes through unsigned char because tolower is undefined for negative values, which bytes
        // outside ASCII can have as plain char.
        std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    // Lower is better. The kind of match weighs double and the library breaks ties: map from
    // racket/base gives 0, map from elsewhere 1, a name that starts with map 2 or 3, and one with
    // map further inside 4 or 5.
    auto rank = [&](const DocsHit& h) {
        std::string lower = lower_of(h.name);
        int score = lower == "map" ? 0 : lower.starts_with("map") ? 1 : 2;
        bool core = std::ranges::any_of(h.libs, [](const std::string& l) { return l == "racket/base" || l == "racket"; });
        return 2 * score + (core ? 0 : 1);
    };
    for (std::size_t i = 1; i < hits.size(); ++i) {
        SCOPED_TRACE(hits[i - 1].name + " then " + hits[i].name);
        EXPECT_LE(rank(hits[i - 1]), rank(hits[i]));
        // Within one rank shorter names come first. Between names of equal rank and length no
        // order is demanded.
        if (rank(hits[i - 1]) == rank(hits[i])) {
            EXPECT_LE(hits[i - 1].name.size(), hits[i].name.size());
        }
        EXPECT_NE(lower_of(hits[i].name).find("map"), std::string::npos);
    }

    // A query of nothing but spaces finds nothing, rather than matching every entry.
    EXPECT_TRUE(search(search_req("   ")).empty());
    EXPECT_EQ(search(search_req("a", 3)).size(), 3u);
    EXPECT_EQ(search(search_req("a", 0)).size(), 50u);
}

TEST_F(ServerProgram, SearchSentDuringTheWarmUpIsAnswered) {
    // A fresh process with no request before the search, so it can arrive while the index is still
    // loading. It must then be held and answered, not refused or given an empty list.
    own_server();
    auto hits = search(search_req("map", 5));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].name, "map");
}

// ---------------------------------------------------------------------------
// Completions
// ---------------------------------------------------------------------------

TEST_F(ServerProgram, CompletionsOfALanguage) {
    auto racket = completions("racket");
    EXPECT_TRUE(std::ranges::binary_search(racket, std::string("define")));
    EXPECT_TRUE(std::ranges::binary_search(racket, std::string("first")));
    // Looks for a neighbor that is equal to or greater than its successor. Finding none means
    // sorted and free of duplicates, which the binary searches in this test rely on.
    EXPECT_TRUE(std::ranges::adjacent_find(racket, std::greater_equal<>()) == racket.end()) << "not strictly ascending";

    auto base = completions("racket/base");
    EXPECT_TRUE(std::ranges::binary_search(base, std::string("define")));
    // racket provides first and racket/base does not, so the names really depend on the language
    // asked for.
    EXPECT_FALSE(std::ranges::binary_search(base, std::string("first")));

    // Text that cannot be read as a language gives the names of racket instead of an error.
    EXPECT_EQ(completions("((("), racket);
}

}  // namespace
}  // namespace vandrel::test
