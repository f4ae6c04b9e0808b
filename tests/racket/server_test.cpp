/*
 * Tests a client that sends typed requests to a helper server process, here played by shell
 * scripts, and files the answers by request id. A send returns an id and leaves it pending;
 * pumping, or waiting for one id, moves what the process has written into the filed replies, from
 * where they are taken. When the process ends, whatever is pending gets an error with the tail of
 * its stderr, and the next send starts a new process. The rebuild tests also cover a server that
 * dies as it starts, with a log file recording the compiles. Each test builds its own folder and
 * client, so ids start at 1 in each.
 */
#include "racket/server.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "fake_backends.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;
using test::FakeBackendFolder;
using test::wait_until;

// The scripts choose their behaviour by the query: "silent" is never answered, "crash" ends the
// process, "fail", "bad-result" and "twice" shape the reply.
ServerRequest docs_search(std::string query) { return ServerRequest{ServerRequest::DocsSearch{std::move(query), 5}}; }
ServerRequest completions() { return ServerRequest{ServerRequest::Completions{"racket"}}; }

ServerReply completion_reply(std::vector<std::string> names) {
    return ServerReply{ServerReply::Completions{std::move(names)}};
}

// The folder is declared before the client, so it is destroyed after it: the programs and
// environment outlive the client that uses them.
struct FakeServer {
    FakeBackendFolder folder;
    std::optional<LanguageServer> client;

    // Throws because gtest's ASSERT macros return from the function, which a constructor does not
    // allow; gtest reports the exception as a failure of the test.
    explicit FakeServer(const std::string& fixture = "server.sh") {
        // The program has to be in place before create, which already starts the server.
        folder.program("server.rkt", fixture);
        auto made = LanguageServer::create(folder.env);
        if (!made) throw std::runtime_error(made.error().text());
        client.emplace(std::move(*made));
    }
    // With these two operators `s->` reaches the client, while `s.` reaches the folder and the
    // helper below.
    LanguageServer& operator*() { return *client; }
    LanguageServer* operator->() { return &*client; }

    // Polls like a frame does until `id` has a reply.
    bool wait_filed(std::uint64_t id) {
        // Leaves the reply filed, unlike wait_response, so a test can wait for several ids and
        // then take them together. An id whose reply was already taken would run into the timeout
        // and give false.
        return wait_until(
            [&] {
                client->pump();
                return client->replies().contains(id);
            },
            10s);
    }
};

TEST(LanguageServer, RepliesAreFiledByIdAndTyped) {
    FakeServer s;
    auto id = s->send(completions());
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(s->next_id(), 2u);
    EXPECT_EQ(s->pending().at(id), ServerRequestKind::Completions);
    // The result has two layers: the outer one is empty when the deadline passed, the inner one
    // holds either the typed reply or an error text. Hence the two asserts before `**reply`.
    auto reply = s->wait_response(id, 10s);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(*reply);
    EXPECT_EQ(**reply, completion_reply({"a", "b"}));
    EXPECT_TRUE(s->pending().empty());
    EXPECT_TRUE(s->replies().empty());  // taken by the wait
}

TEST(LanguageServer, ErrorRepliesAndUndecodableResults) {
    FakeServer s;
    auto failed = s->send(docs_search("fail"));        // ok false, no error text
    auto unknown = s->send(ServerRequest{ServerRequest::WxmeRead{"/x"}});
    auto bad = s->send(docs_search("bad-result"));     // a map where hits are expected
    ASSERT_TRUE(s.wait_filed(failed) && s.wait_filed(unknown) && s.wait_filed(bad));
    auto replies = s->take_replies();
    EXPECT_TRUE(s->replies().empty());
    // The server sent no text of its own here, so the client supplies this one; the unknown
    // command below keeps the server's words.
    EXPECT_EQ(replies.at(failed), ServerResult(std::unexpected("request failed")));
    EXPECT_EQ(replies.at(unknown), ServerResult(std::unexpected("server: unknown command")));
    ASSERT_FALSE(replies.at(bad));
    // The message names the kind of request the id was sent as. Only the beginning is compared,
    // since the rest describes the decoding problem.
    EXPECT_TRUE(replies.at(bad).error().starts_with("malformed DocsSearch response: ")) << replies.at(bad).error();
}

TEST(LanguageServer, FirstReplyForAnIdWins) {
    FakeServer s;
    auto id = s->send(docs_search("twice"));
    auto after = s->send(completions());  // answered after both lines of "twice"
    ASSERT_TRUE(s.wait_filed(after));
    auto replies = s->take_replies();
    ASSERT_TRUE(replies.at(id));
    EXPECT_EQ(*replies.at(id), ServerReply{ServerReply::DocsSearch{}});
}

TEST(LanguageServer, RepliesWithIdsThatAreNotRequestIdsAreDropped) {
    FakeServer s;
    // Never answered by the script, so id 1 stays pending and a filed reply can only come from the
    // lines dispatched below.
    auto id = s->send(docs_search("silent"));
    ASSERT_EQ(id, 1u);
    // In turn: a fractional number, a negative one, a string, no id, and a well-formed id that was
    // never sent. The first and third look like the pending id 1 but must not match it.
    for (const char* line : {R"({"id":1.0,"ok":true,"result":[]})", R"({"id":-1,"ok":true,"result":[]})",
                             R"({"id":"1","ok":true,"result":[]})", R"({"ok":true,"result":[]})",
                             R"({"id":2,"ok":true,"result":[]})"}) {
        // These lines do parse; it is dispatch that turns them away, so the assert keeps a parse
        // failure from passing as a drop.
        auto raw = RawResponse::deserialize(line);
        ASSERT_TRUE(raw) << line;
        s->dispatch(std::move(*raw));
        EXPECT_TRUE(s->replies().empty()) << line;
        EXPECT_TRUE(s->pending().contains(id)) << line;
    }
    // The same reply with the integer 1 is accepted, which shows that the id alone caused the
    // drops and that they left the request open. The changed key order makes no difference.
    auto good = RawResponse::deserialize(R"({"result":[],"ok":true,"id":1})");
    ASSERT_TRUE(good);
    s->dispatch(std::move(*good));
    EXPECT_TRUE(s->replies().contains(id));
}

TEST(LanguageServer, CancelWritesOnlyForPendingIds) {
    FakeServer s;
    auto id = s->send(docs_search("silent"));
    s->cancel(99);  // never sent
    // Once written, the request is cancelled in the server (before, it would
    // be taken back from the queue).
    ASSERT_TRUE(wait_until([&] { return s->server()->queued() == 0; }, 5s));
    s->cancel(id);
    auto probe = s->send(completions());  // the server reads lines in order
    // Once the probe is answered, the cancel line before it has been read as well.
    ASSERT_TRUE(s.wait_filed(probe));
    // The stderr reader runs on its own thread; give it a moment to catch up.
    wait_until([&] { return s->server()->stderr_text().find("got") != std::string::npos; }, 2s);
    // Compared whole: a line written for id 99 would show up as a second "got", and a restart as a
    // second "server started".
    EXPECT_EQ(s->server()->stderr_text(), "server started\ngot {\"cmd\":\"cancel\",\"id\":1}");
    EXPECT_TRUE(s->pending().contains(id));  // the answer to a cancel is still awaited
}

TEST(LanguageServer, WaitResponseReturnsSoonAfterItsDeadline) {
    FakeServer s;
    auto id = s->send(docs_search("silent"));
    auto start = std::chrono::steady_clock::now();
    auto reply = s->wait_response(id, 250ms);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(reply);
    // Holds exactly because the clock is read before the call and steady_clock never goes back.
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 2s);  // generous: the slices are at most 100 ms
    // Giving up the wait does not give up the request; a later reply would still be filed under
    // this id.
    EXPECT_TRUE(s->pending().contains(id));
}

TEST(LanguageServer, CrashAnswersPendingWithStderrTailAndRestartsOnNextSend) {
    FakeServer s;
    auto waiting = s->send(docs_search("silent"));
    auto crash = s->send(docs_search("crash"));
    ASSERT_TRUE(s.wait_filed(crash));
    // The script's last stderr line is number 12 and eight lines are kept, so the text begins at
    // 12 - 8 + 1 = 5.
    std::string expected = "the Racket server stopped:\ncrash line 5";
    for (int i = 6; i <= 12; ++i) expected += "\ncrash line " + std::to_string(i);
    auto replies = s->take_replies();
    // A crash ends every open request, not just the one that caused it, and with the same text.
    EXPECT_EQ(replies.at(waiting), ServerResult(std::unexpected(expected)));
    EXPECT_EQ(replies.at(crash), ServerResult(std::unexpected(expected)));
    EXPECT_EQ(s->server(), nullptr);

    auto next = s->send(completions());
    // Ids run on across a restart, so an id from the old server is not given out again.
    EXPECT_EQ(next, crash + 1);
    ASSERT_NE(s->server(), nullptr);
    auto reply = s->wait_response(next, 10s);
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(**reply, completion_reply({"a", "b"}));
}

TEST(LanguageServer, ServerExitingWithoutStderrGivesThePlainStopText) {
    FakeServer s("quiet_server.sh");
    auto id = s->send(docs_search("anything"));
    ASSERT_TRUE(s.wait_filed(id));
    EXPECT_EQ(s->take_replies().at(id), ServerResult(std::unexpected("the Racket server stopped")));
}

TEST(LanguageServer, RestartBeforeThePollAnswersWhatTheOldServerLeftPending) {
    FakeServer s;
    auto waiting = s->send(docs_search("silent"));
    // Read before the kill, because send replaces the server object's process further down.
    pid_t old_pid = s->server()->pid();
    // SIGKILL cannot be caught, so the process has no chance to answer or to write a last message.
    ASSERT_EQ(::kill(old_pid, SIGKILL), 0);
    // has_exited looks at the process without pumping the client, which therefore has not yet
    // dealt with the death when send runs.
    ASSERT_TRUE(wait_until([&] { return s->server()->has_exited(); }, 5s));

    // No poll in between: send itself finds the server gone.
    auto next = s->send(completions());
    ASSERT_NE(s->server(), nullptr);
    EXPECT_NE(s->server()->pid(), old_pid);
    // By the time send returns, the old request has moved from pending to the filed replies, so
    // the wait below finds it there.
    EXPECT_FALSE(s->pending().contains(waiting));
    auto old_reply = s->wait_response(waiting, 1s);
    ASSERT_TRUE(old_reply);
    ASSERT_FALSE(*old_reply);
    EXPECT_TRUE(old_reply->error().starts_with("the Racket server stopped")) << old_reply->error();
    auto reply = s->wait_response(next, 10s);
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(**reply, completion_reply({"a", "b"}));
}

TEST(LanguageServer, SendWhenRacketCannotStartFilesTheError) {
    // This script exits after the first request, which forces the next send to start a new
    // process.
    FakeServer s("quiet_server.sh");
    auto first = s->send(docs_search("anything"));
    ASSERT_TRUE(s.wait_filed(first));
    // The client shares this environment, so the changed path takes effect at its next start
    // although create has long returned.
    s.folder.env->racket = s.folder.dir.path / "removed-racket";
    // A failed start still yields an id, and the error is filed under it like any other reply.
    auto id = s->send(completions());
    // The reply is there at once, without waiting for a deadline.
    auto start = std::chrono::steady_clock::now();
    auto reply = s->wait_response(id, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, ServerResult(std::unexpected("could not start the Racket server: No such file or directory")));
    EXPECT_FALSE(s->pending().contains(id));
}

// With no client yet to file an error in, a failed first start comes back from create itself.
TEST(LanguageServer, CreateFailsWithoutRacket) {
    FakeBackendFolder folder;
    folder.env->racket = folder.dir.path / "missing";
    auto made = LanguageServer::create(folder.env);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, std::make_error_code(std::errc::no_such_file_or_directory));
}

// A server whose compiled code is damaged dies as it starts; its code is
// compiled again once, the requests sent meanwhile wait for the rebuild and
// the server started after it answers them.
TEST(LanguageServerRebuild, ServerDyingAsItStartsIsRebuiltOnceAndAnswers) {
    // The first case recovers through the compile; the second never does, and so shows that the
    // rebuild is not repeated for ever.
    struct Case {
        std::string what;
        bool fixed_by_compile;
    } cases[] = {{"damaged compiled code", true}, {"a server that dies whatever is compiled", false}};
    for (const auto& c : cases) {
        FakeBackendFolder folder;
        // Both die at their first request, so the first is written to a
        // live process whenever the test gets to send it.
        folder.program("server.rkt", c.fixed_by_compile ? "needs_compiled.sh" : "quiet_server.sh");
        folder.program("answering.sh", "server.sh");
        const auto raco_log = folder.dir.path / "raco.log";
        // Set before create, since a child process receives its environment when it is started.
        test::ScopedEnv log("FAKE_RACO_LOG", raco_log.string());
        test::ScopedEnv at_request("FAKE_DIE_AT_REQUEST", "1");
        std::filesystem::create_directories(folder.dir.path / "compiled");
        test::write_all(folder.dir.path / "compiled" / "server_rkt.zo", "trunc");
        folder.env->set_build_state(BuildState::ready());
        auto made = LanguageServer::create(folder.env);
        ASSERT_TRUE(made) << c.what;
        LanguageServer& s = *made;

        auto first = s.wait_response(s.send(completions()), 20s);
        // The request that was sent to the dying process gets an error; it is not kept for the
        // rebuilt server.
        ASSERT_TRUE(first && !*first) << c.what;
        // Its stop notice may come after the failed write's reply.
        ASSERT_TRUE(wait_until(
            [&] {
                s.pump();
                return s.start_failure().has_value();
            },
            20s))
            << c.what;
        // Taking the new failure hands it out once for reporting, while start_failure keeps it as
        // the current state.
        EXPECT_EQ(s.take_new_start_failure(), s.start_failure()) << c.what;
        EXPECT_FALSE(s.take_new_start_failure()) << c.what << ": reported once";

        // Sent while the code is being rebuilt or after, so the wait covers the compile and the
        // new start.
        auto second = s.wait_response(s.send(completions()), 20s);
        ASSERT_TRUE(second) << c.what;
        EXPECT_EQ(folder.env->build_state(), BuildState::ready()) << c.what;
        // Read with the next check: no "--" rules out a second compile, and the existence of the
        // log shows that there was a first.
        EXPECT_EQ(test::read_all(raco_log).find("--"), std::string::npos) << c.what << ": compiled once";
        EXPECT_TRUE(std::filesystem::exists(raco_log)) << c.what;
        if (c.fixed_by_compile) {
            ASSERT_TRUE(*second) << c.what << ": " << second->error();
            EXPECT_EQ(**second, completion_reply({"a", "b"}));
            // A server that answers clears the failure state.
            EXPECT_FALSE(s.start_failure()) << c.what;
        } else {
            EXPECT_FALSE(*second) << c.what;
            EXPECT_TRUE(s.start_failure()) << c.what << ": still reported";
            ASSERT_TRUE(wait_until(
                [&] {
                    s.pump();
                    return s.take_new_start_failure().has_value();
                },
                20s))
                << c.what << ": said again after the rebuild";
            // No second rebuild for the third death.
            auto third = s.wait_response(s.send(completions()), 20s);
            ASSERT_TRUE(third && !*third) << c.what;
            // Pumps until the client has let go of the dead process; only then does the absence of
            // a new failure below mean anything.
            ASSERT_TRUE(wait_until(
                [&] {
                    s.pump();
                    return s.server() == nullptr;
                },
                20s))
                << c.what;
            EXPECT_FALSE(s.take_new_start_failure()) << c.what << ": not said at every start";
            EXPECT_EQ(folder.env->build_state(), BuildState::ready()) << c.what;
            EXPECT_EQ(test::read_all(raco_log).find("--"), std::string::npos) << c.what;
        }
    }
}

// A server already dead when the first request is sent: the request waits
// for the rebuild its death starts and the server started after it answers,
// also when the death's notice comes a moment after the process ended.
TEST(LanguageServerRebuild, ServerFoundDeadAtSendHoldsTheRequestForTheRebuild) {
    for (const char* linger : {"", "0.5"}) {
        FakeBackendFolder folder;
        folder.program("server.rkt", "needs_compiled.sh");
        folder.program("answering.sh", "server.sh");
        const auto raco_log = folder.dir.path / "raco.log";
        test::ScopedEnv log("FAKE_RACO_LOG", raco_log.string());
        test::ScopedEnv lingering("FAKE_LINGER", linger);
        std::filesystem::create_directories(folder.dir.path / "compiled");
        test::write_all(folder.dir.path / "compiled" / "server_rkt.zo", "trunc");
        folder.env->set_build_state(BuildState::ready());
        auto made = LanguageServer::create(folder.env);
        ASSERT_TRUE(made) << linger;
        LanguageServer& s = *made;
        // Waits without pumping, so the client still holds the dead server when the first request
        // is sent.
        ASSERT_TRUE(wait_until([&] { return s.server()->has_exited(); }, 20s)) << linger;

        auto first = s.wait_response(s.send(completions()), 20s);
        ASSERT_TRUE(first) << linger;
        // Unlike in the test above, the very first request succeeds, because its server was gone
        // before it could be written.
        ASSERT_TRUE(*first) << linger << ": " << first->error();
        EXPECT_EQ(**first, completion_reply({"a", "b"}));
        // The report of the death outlasts the recovery, while the state checked next is already
        // clear.
        EXPECT_TRUE(s.take_new_start_failure()) << linger << ": the death is said";
        EXPECT_FALSE(s.start_failure()) << linger;
        EXPECT_EQ(folder.env->build_state(), BuildState::ready()) << linger;
        EXPECT_TRUE(std::filesystem::exists(raco_log)) << linger;
        EXPECT_EQ(test::read_all(raco_log).find("--"), std::string::npos) << linger << ": compiled once";
    }
}

// An empty tail gives the heading without its colon, carriage returns and the final newline leave
// no trace, and of ten lines the first two are dropped, so 3 to 10 remain.
TEST(LanguageServer, StopTextKeepsTheLastEightLines) {
    struct Case {
        std::string tail, text;
    } cases[] = {
        {"", "the Racket server stopped"},
        {"one\r\ntwo\n", "the Racket server stopped:\none\ntwo"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10", "the Racket server stopped:\n3\n4\n5\n6\n7\n8\n9\n10"},
    };
    for (const auto& c : cases) EXPECT_EQ(server_stopped_text(c.tail), c.text) << c.tail;
}

}  // namespace
}  // namespace vandrel
