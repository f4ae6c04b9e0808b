// The real server.rkt's macro steps, module graphs, jump targets and WXME
// files, through LanguageServer. The server answers requests by id, so a
// suite's tests share one; a test that fails or leaves a request unanswered
// drops it. Every server runs without DISPLAY except the ones that write
// WXME files, which get the display of an Xvfb of the suite's own; dropping
// a server or an Xvfb ends its process.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/png.h"
#include "support/utf32.h"
#include "racket/server.h"
#include "runner_support.h"
#include "support/scoped_env.h"
#include "support/wxme_fixtures.h"
#include "support/xvfb_server.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kColdServerWait = 300s;  // a cold server loads racket and the macro stepper, on a loaded machine

const std::string kPlaceholder0 = "\xF3\xB0\x80\x80";  // U+F0000
const std::string kPlaceholder1 = "\xF3\xB0\x80\x81";  // U+F0001
const std::string kPlaceholder2 = "\xF3\xB0\x80\x82";  // U+F0002

ServerRequest macro_req(std::string source, std::string policy = "standard", std::uint64_t width = 80) {
    ServerRequest::MacroSteps r;
    r.source = std::move(source);
    r.policy = std::move(policy);
    r.width = width;
    return ServerRequest{std::move(r)};
}

ServerRequest graph_req(std::string path, std::string source, bool include_libs = false) {
    return ServerRequest{ServerRequest::ModuleGraph{std::move(path), std::move(source), include_libs}};
}

ServerRequest jump_req(std::string path, std::string name) {
    return ServerRequest{ServerRequest::JumpTarget{std::move(path), std::move(name)}};
}

ServerRequest read_req(std::string path) { return ServerRequest{ServerRequest::WxmeRead{std::move(path)}}; }

ServerRequest write_req(std::string path, std::string text, Images images = {}) {
    return ServerRequest{ServerRequest::WxmeWrite{std::move(path), std::move(text), std::move(images)}};
}

// A red PNG of the given size, in base64.
std::string png_of_size(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 0xFF);
    auto img = encode_png_base64(std::move(rgba), w, h);
    return img ? *img->png_base64 : std::string();
}

std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& base64) {
    auto bytes = base64_decode(base64);
    if (!bytes) return {0, 0};
    auto img = image_from_png(std::move(*bytes));
    return img ? std::pair{img->width, img->height} : std::pair<std::uint32_t, std::uint32_t>{0, 0};
}

// The characters of `s` in [range.first, range.second).
std::string slice(const std::string& s, const PosPair& range) {
    std::u32string u = utf32(s);
    if (range.first > range.second || range.second > u.size()) return "<bad range>";
    return utf8(u.substr(range.first, range.second - range.first));
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto nl = s.find('\n', start);
        out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) return out;
        start = nl + 1;
    }
}

// The CRC-32 of PNG chunks.
std::uint32_t crc32_of(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Makes the PNG that starts at `png` in `bytes` declare `side` × `side`
// pixels, with its header's CRC to match; the pixel data stays as it was.
void set_png_side(std::string& bytes, std::size_t png, std::uint32_t side) {
    const std::size_t ihdr = png + 12;  // "IHDR", then width and height
    for (int i = 0; i < 4; ++i)
        bytes[ihdr + 4 + i] = bytes[ihdr + 8 + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xFF);
    const std::uint32_t crc = crc32_of(std::string_view(bytes).substr(ihdr, 17));
    for (int i = 0; i < 4; ++i) bytes[ihdr + 17 + i] = static_cast<char>(crc >> (24 - 8 * i));
}

// The most resident memory the process ever had (VmHWM), in KiB; 0 when unknown.
std::size_t peak_memory_kib(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("VmHWM:");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoull(status.c_str() + at + 6, nullptr, 10));
}

class ServerCommands : public ::testing::Test {
protected:
    static void TearDownTestSuite() { drop_servers(); }

    void SetUp() override {
        const auto& installed = installed_backend();
        ASSERT_TRUE(installed.env) << installed.problem;
        if (!client_) {
            // Only WXME writing may need a display; nothing else gets one.
            ScopedEnv no_display("DISPLAY", nullptr);
            auto made = LanguageServer::create(installed.env);
            ASSERT_TRUE(made) << made.error().text();
            client_.emplace(std::move(*made));
        }
        client = &*client_;
    }

    void TearDown() override {
        const bool idle = (!client_ || client_->pending().empty()) && (!writer_ || writer_->pending().empty());
        if (HasFailure() || !idle) drop_servers();
    }

    ServerResult ask(const ServerRequest& request) { return ask(*client, request); }

    static ServerResult ask(LanguageServer& server, const ServerRequest& request) {
        auto reply = server.wait_response(server.send(request), kColdServerWait);
        if (!reply) return std::unexpected("no reply within the wait");
        return *reply;
    }

    std::vector<MacroStep> steps(const ServerRequest& request) {
        auto reply = ask(request);
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return {};
        return std::get<ServerReply::MacroSteps>(reply->value).steps;
    }

    ModuleGraph graph(const ServerRequest& request) {
        auto reply = ask(request);
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return {};
        return std::get<ServerReply::ModuleGraph>(reply->value).graph;
    }

    WxmeFile wxme_read(const std::string& path) {
        auto reply = ask(read_req(path));
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return {};
        return std::get<ServerReply::WxmeRead>(reply->value).file;
    }

    // A second server that has the display of the suite's own Xvfb.
    LanguageServer& writer() {
        if (!writer_) {
            xvfb_ = XvfbServer::start();
            EXPECT_TRUE(xvfb_ && xvfb_->ok()) << "Xvfb did not start";
            ScopedEnv display("DISPLAY", xvfb_ ? xvfb_->display() : std::string(":0"));
            auto made = LanguageServer::create(installed_backend().env);
            EXPECT_TRUE(made) << made.error().text();
            if (made) writer_.emplace(std::move(*made));
        }
        return *writer_;
    }
    static const XvfbServer* writer_display() { return xvfb_.get(); }

    TempDir dir;
    std::string file(const std::string& name) { return (dir.path / name).string(); }

    LanguageServer* client = nullptr;  // the suite's server without a display

private:
    static void drop_servers() {
        client_.reset();
        writer_.reset();  // before its X server goes away
        xvfb_.reset();
    }

    static inline std::optional<LanguageServer> client_;
    static inline std::unique_ptr<XvfbServer> xvfb_;
    static inline std::optional<LanguageServer> writer_;
};

// ---------------------------------------------------------------------------
// Macro steps
// ---------------------------------------------------------------------------

constexpr const char* kTwice = "#lang racket/base\n(define-syntax-rule (twice e) (begin e e))\n";

TEST_F(ServerCommands, AMacroUseIsOneStepWithItsFoci) {
    auto got = steps(macro_req(std::string(kTwice) + "(twice 1)\n"));
    auto it = std::ranges::find_if(got, [](const MacroStep& s) { return s.type == "macro"; });
    ASSERT_NE(it, got.end());
    EXPECT_EQ(it->name, "Macro transformation");
    EXPECT_NE(it->before.find("(twice 1)"), std::string::npos) << it->before;
    ASSERT_EQ(it->foci_before.size(), 1u);
    EXPECT_EQ(slice(it->before, it->foci_before[0]), "(twice 1)");
    ASSERT_EQ(it->foci_after.size(), 1u);
    EXPECT_EQ(slice(it->after, it->foci_after[0]), "(begin 1 1)");
}

TEST_F(ServerCommands, TheStandardPolicyHidesRacketsOwnMacros) {
    const std::string program = "#lang racket/base\n(and 1 2)\n";
    EXPECT_TRUE(steps(macro_req(program, "standard")).empty());
    // Any policy but "all" is the standard one.
    EXPECT_TRUE(steps(macro_req(program, "something")).empty());
    auto all = steps(macro_req(program, "all"));
    EXPECT_FALSE(all.empty());
    EXPECT_TRUE(std::ranges::none_of(all, [](const MacroStep& s) { return s.type == "resolve-variable"; }));
}

TEST_F(ServerCommands, StepsStopAtFourHundred) {
    std::string program = kTwice;
    for (int i = 0; i < 500; ++i) program += "(twice " + std::to_string(i) + ")\n";
    // Under the standard policy the macro stepper's own hiding takes minutes
    // for this many forms (about 9 s for 200), so the cap is tested with all
    // steps shown.
    EXPECT_EQ(steps(macro_req(program, "all")).size(), 400u);
}

TEST_F(ServerCommands, WidthZeroPrintsAtEighty) {
    std::string long_call = "(twice (list";
    for (int i = 0; i < 30; ++i) long_call += " " + std::to_string(1000 + i);
    long_call += "))\n";
    auto got = steps(macro_req(std::string(kTwice) + long_call, "standard", 0));
    ASSERT_FALSE(got.empty());
    for (const auto& s : got) {
        for (const auto* text : {&s.before, &s.after})
            for (const auto& line : lines_of(*text)) EXPECT_LE(utf32(line).size(), 80u) << line;
        // The focus alone is longer than 80 characters, so it is broken.
        ASSERT_FALSE(s.foci_before.empty());
        EXPECT_NE(slice(s.before, s.foci_before[0]).find('\n'), std::string::npos);
    }
}

TEST_F(ServerCommands, AnExpansionErrorIsAnErrorStepInItsPlace) {
    auto got = steps(macro_req("#lang racket/base\n(define-syntax-rule (m) (car))\n(let () (m) (if))"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, "macro");
    EXPECT_EQ(got[1].type, "error");
    EXPECT_NE(got[1].name.find("if: bad syntax"), std::string::npos) << got[1].name;
    EXPECT_EQ(got[1].after, "");
    EXPECT_TRUE(got[1].foci_after.empty());
    EXPECT_FALSE(got[1].before.empty());
}

// A macro that raises the error itself leaves the step no term of its own
// (a syntax #f): the step shows the use the error names, never "#f".
TEST_F(ServerCommands, AnErrorRaisedByAMacroShowsTheFailingUse) {
    auto got = steps(macro_req("#lang racket/base\n(require (for-syntax racket/base))\n"
                               "(define-syntax (safe-div stx)\n"
                               "  (syntax-case stx ()\n"
                               "    [(_ a 0) (raise-syntax-error 'safe-div \"the divisor must not be zero\" stx)]\n"
                               "    [(_ a b) #'(/ a b)]))\n"
                               "(safe-div 1 0)\n"));
    auto error = std::ranges::find_if(got, [](const MacroStep& s) { return s.type == "error"; });
    ASSERT_NE(error, got.end());
    EXPECT_NE(error->name.find("the divisor must not be zero"), std::string::npos) << error->name;
    EXPECT_EQ(error->before, "(safe-div 1 0)");
    EXPECT_TRUE(error->foci_before.empty());
}

// ---------------------------------------------------------------------------
// Module graphs
// ---------------------------------------------------------------------------

class ModuleGraphs : public ServerCommands {
protected:
    void SetUp() override {
        ServerCommands::SetUp();
        write_all(dir.path / "a.rkt", "#lang racket/base\n(require \"b.rkt\" racket/list)\n");
        write_all(dir.path / "b.rkt", "#lang racket/base\n(require \"c.rkt\")\n");
        write_all(dir.path / "c.rkt", "#lang racket/base\n(provide x)\n(define x 1)\n");
    }
    std::vector<std::string> labels(const ModuleGraph& g) {
        std::vector<std::string> out;
        for (const auto& n : g.nodes) out.push_back(n.label);
        return out;
    }
};

TEST_F(ModuleGraphs, TheSavedFileWithoutLibraries) {
    auto g = graph(graph_req(file("a.rkt"), ""));
    EXPECT_EQ(labels(g), (std::vector<std::string>{"a.rkt", "b.rkt", "c.rkt"}));
    ASSERT_EQ(g.nodes.size(), 3u);
    EXPECT_EQ(g.nodes[0].path, file("a.rkt"));
    EXPECT_TRUE(std::ranges::none_of(g.nodes, [](const GraphNode& n) { return n.lib; }));
    EXPECT_EQ(g.edges, (std::vector<PosPair>{{0, 1}, {1, 2}}));
}

TEST_F(ModuleGraphs, LibrariesAreIncludedWhenAsked) {
    auto g = graph(graph_req(file("a.rkt"), "", true));
    ASSERT_GT(g.nodes.size(), 3u);
    EXPECT_LE(g.nodes.size(), 2300u);
    auto libs = std::ranges::count_if(g.nodes, [](const GraphNode& n) { return n.lib; });
    EXPECT_EQ(static_cast<std::size_t>(libs), g.nodes.size() - 3);
    // racket/list is an edge from a.rkt, and a library file.
    auto list = std::ranges::find_if(g.nodes, [](const GraphNode& n) {
        return n.path && n.path->ends_with("/collects/racket/list.rkt");
    });
    ASSERT_NE(list, g.nodes.end());
    EXPECT_TRUE(list->lib);
    EXPECT_NE(std::ranges::find(g.edges, PosPair{0, static_cast<std::size_t>(list - g.nodes.begin())}), g.edges.end());
    // A library's own relative requires resolve beside it, not in our folder.
    for (const auto& n : g.nodes)
        if (n.path && n.path->starts_with(dir.path.string())) {
            EXPECT_FALSE(n.lib) << *n.path;
        }
    // Every edge is there once.
    auto edges = g.edges;
    std::ranges::sort(edges);
    EXPECT_EQ(std::ranges::adjacent_find(edges), edges.end());
}

TEST_F(ModuleGraphs, AnUnsavedTextIsDeclaredNotRun) {
    auto g = graph(graph_req(file("a.rkt"), "#lang racket/base\n(require \"c.rkt\")\n(error 'boom)\n"));
    EXPECT_EQ(labels(g), (std::vector<std::string>{"a.rkt", "c.rkt"}));
    EXPECT_EQ(g.edges, (std::vector<PosPair>{{0, 1}}));
}

TEST_F(ModuleGraphs, TheNodeLimitIsTestedBeforeEachModulesImports) {
    // root requires m0 … m1199; each m{i} requires x{i}. Walking depth first,
    // m{i} is walked while fewer than 2000 nodes are known (up to m998), and
    // every import of the root is still added.
    std::string requires_;
    for (int i = 0; i < 1200; ++i) {
        const std::string n = std::to_string(i);
        requires_ += " \"m" + n + ".rkt\"";
        write_all(dir.path / ("m" + n + ".rkt"), "(module m '#%kernel (#%require \"x" + n + ".rkt\"))\n");
        write_all(dir.path / ("x" + n + ".rkt"), "(module x '#%kernel)\n");
    }
    write_all(dir.path / "root.rkt", "(module root '#%kernel (#%require" + requires_ + "))\n");
    auto g = graph(graph_req(file("root.rkt"), ""));
    auto l = labels(g);
    EXPECT_EQ(g.nodes.size(), 1u + 1200u + 999u);
    EXPECT_EQ(g.edges.size(), g.nodes.size() - 1);
    EXPECT_NE(std::ranges::find(l, "x998.rkt"), l.end());
    EXPECT_EQ(std::ranges::find(l, "x999.rkt"), l.end());
    EXPECT_NE(std::ranges::find(l, "m1199.rkt"), l.end());
}

TEST_F(ModuleGraphs, NoFileFails) {
    auto reply = ask(graph_req("", ""));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "module-graph: no file");
}

// ---------------------------------------------------------------------------
// Jump targets
// ---------------------------------------------------------------------------

TEST_F(ServerCommands, JumpTargetsCountFromTheVisibleText) {
    const std::string header =
        ";; The first three lines of this file were inserted by DrRacket. They record metadata\n"
        ";; about the language level of this file in a form that our tools can easily process.\n"
        "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname j) (read-case-sensitive #t) (teachpacks ()) "
        "(htdp-settings #(#t constructor repeating-decimal #f #t none #f () #t)))\n";
    const std::string visible = "(define x 1)\n(define (f y) y)\n";
    write_all(dir.path / "j.rkt", header + visible);

    auto reply = ask(jump_req(file("j.rkt"), "f"));
    ASSERT_TRUE(reply) << reply.error();
    auto target = std::get<ServerReply::JumpTarget>(reply->value).target;
    ASSERT_TRUE(target);
    EXPECT_EQ(target->header_length, utf32(header).size());
    EXPECT_EQ(target->line, 2u);
    EXPECT_EQ(target->pos, visible.find("f y"));

    reply = ask(jump_req(file("j.rkt"), "g"));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_FALSE(std::get<ServerReply::JumpTarget>(reply->value).target);

    // Without a header the whole file is visible.
    write_all(dir.path / "plain.rkt", "#lang racket/base\n(define (h) 1)\n");
    reply = ask(jump_req(file("plain.rkt"), "h"));
    ASSERT_TRUE(reply) << reply.error();
    target = std::get<ServerReply::JumpTarget>(reply->value).target;
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, (JumpTarget{27, 0, 2}));

    reply = ask(jump_req("/no/such.rkt", "g"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "jump-target: no such file: /no/such.rkt");
}

// ---------------------------------------------------------------------------
// WXME files
// ---------------------------------------------------------------------------

TEST_F(ServerCommands, ImagesGoThroughAWxmeFileAndBack) {
    const std::string text = "a" + kPlaceholder0 + "b" + kPlaceholder1 + "c" + kPlaceholder2 + "d";
    Images images{{"983040", png_of_size(3, 4)}, {"983041", png_of_size(5, 2)}};
    // An old file of the user's, readable only by them: replaced, mode kept.
    write_all(dir.path / "two.rkt", "old");
    fs::permissions(dir.path / "two.rkt", fs::perms::owner_read | fs::perms::owner_write);
    auto written = ask(writer(), write_req(file("two.rkt"), text, images));
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(std::holds_alternative<ServerReply::WxmeWrite>(written->value));
    EXPECT_TRUE(read_file(dir.path / "two.rkt").starts_with("#reader(lib\"read.ss\"\"wxme\")WXME"));
    EXPECT_EQ(fs::status(dir.path / "two.rkt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Read back by the server without a display.
    auto got = wxme_read(file("two.rkt"));
    // The placeholder without an image stays the same ordinary character.
    EXPECT_EQ(got.text, text);
    ASSERT_EQ(got.images.size(), 2u);
    EXPECT_EQ(png_size(got.images["983040"]), (std::pair<std::uint32_t, std::uint32_t>{3, 4}));
    EXPECT_EQ(png_size(got.images["983041"]), (std::pair<std::uint32_t, std::uint32_t>{5, 2}));
    EXPECT_EQ(got.comments, 0u);
    EXPECT_TRUE(got.unsupported.empty());

    // No temporary file is left beside it.
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find("vandrel-tmp"), std::string::npos) << e.path();

    // The same file made to declare what it does not hold: a byte block of
    // 2 GB, or an image of 46341 × 46341 pixels (8 GB decoded). Each is an
    // error, and the server never grows for it.
    const std::string bytes = read_file(dir.path / "two.rkt");
    const std::size_t png = bytes.find("\x89PNG\r\n\x1a\n");
    const std::size_t open = bytes.rfind('(', png);
    ASSERT_NE(png, std::string::npos);
    ASSERT_NE(open, std::string::npos);
    const std::size_t digits = bytes.rfind(' ', png) + 1;
    std::string long_block = bytes;
    long_block.replace(digits, png - 1 - digits, "2000000000");
    std::string huge_image = bytes;
    set_png_side(huge_image, png, 46341);
    struct Case {
        const char* name;
        std::string bytes;
        std::string error_start;
    } cases[] = {
        {"long.rkt", long_block, "wxme-read: the file declares a block of 2000000000 bytes"},
        {"huge.rkt", huge_image, "wxme-read: an image of 46341 × 46341 pixels is too large"},
    };
    ASSERT_TRUE(client->server());
    const std::size_t peak_before = peak_memory_kib(client->server()->pid());
    for (const auto& c : cases) {
        write_all(dir.path / c.name, c.bytes);
        auto reply = ask(read_req(file(c.name)));
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error().rfind(c.error_start, 0), 0u) << reply.error();
    }
    // Believed, either would take gigabytes; the server's own start (its
    // documentation index warming up meanwhile) stays well under the margin.
    EXPECT_LT(peak_memory_kib(client->server()->pid()), peak_before + 200u * 1024u);
}

// Five pictures that each pass the cap of one picture (8000 × 8000 is under
// 64 megapixels) but together pass the document's 256: the file is refused
// from the pictures' headers. Their data is still that of a picture of a few
// pixels, so a refusal after decoding would have another message, or none.
// Equal pictures are stored once and each use refers to it; every use counts.
TEST_F(ServerCommands, PicturesOverTheDocumentCapAreRefusedBeforeDecoding) {
    const std::string placeholders[] = {kPlaceholder0, kPlaceholder1, kPlaceholder2, "\xF3\xB0\x80\x83",
                                        "\xF3\xB0\x80\x84"};
    struct Case {
        const char* name;
        bool same;
        std::size_t stored;
    } cases[] = {{"five.rkt", false, 5}, {"same.rkt", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "(list";
        Images images;
        for (std::uint32_t i = 0; i < 5; ++i) {
            text += " " + placeholders[i];
            images[std::to_string(983040 + i)] = png_of_size(2, c.same ? 2 : 2 + i);
        }
        text += ")\n";
        auto written = ask(writer(), write_req(file(c.name), text, images));
        ASSERT_TRUE(written) << written.error();
        ASSERT_EQ(wxme_read(file(c.name)).images.size(), 5u);

        std::string bytes = read_file(dir.path / c.name);
        std::size_t count = 0;
        for (std::size_t png = bytes.find("\x89PNG\r\n\x1a\n"); png != std::string::npos;
             png = bytes.find("\x89PNG\r\n\x1a\n", png + 1), ++count)
            set_png_side(bytes, png, 8000);
        ASSERT_EQ(count, c.stored);
        write_all(dir.path / "big.rkt", bytes);
        ASSERT_TRUE(client->server());
        const std::size_t peak_before = peak_memory_kib(client->server()->pid());
        auto reply = ask(read_req(file("big.rkt")));
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(),
                  "wxme-read: the document's pictures would hold more than 256 megapixels with this one (8000×8000)");
        // Four decoded pictures alone would be a gigabyte.
        EXPECT_LT(peak_memory_kib(client->server()->pid()), peak_before + 200u * 1024u);
    }
    EXPECT_EQ(wxme_read(file("five.rkt")).images.size(), 5u) << "the server goes on";
}

TEST_F(ServerCommands, CommentBoxesBecomeCommentsFractionsNumbersAndOtherBoxesAreUnsupported) {
    auto x = XvfbServer::start();
    ASSERT_TRUE(x && x->ok()) << "Xvfb did not start";
    ASSERT_TRUE(make_wxme_fixtures(installed_backend().env->racket, dir.path, x->display()))
        << read_file(dir.path / "fixtures.log");
    x.reset();

    auto comment = wxme_read(file("comment.rkt"));
    EXPECT_EQ(comment.text, "(define a 1)\n#| a | # b |#\n(define b 2)\n");
    EXPECT_EQ(comment.comments, 1u);
    EXPECT_TRUE(comment.unsupported.empty());

    auto xml = wxme_read(file("xml.rkt"));
    EXPECT_EQ(xml.comments, 1u);
    EXPECT_NE(xml.text.find("#| a | # b |#"), std::string::npos) << xml.text;
    ASSERT_EQ(xml.unsupported.size(), 1u);
    EXPECT_EQ(xml.unsupported[0], "XML box");
    // The XML box is not commented out as text either.
    EXPECT_EQ(xml.text.find("xmlcontent"), std::string::npos) << xml.text;

    auto number = wxme_read(file("number.rkt"));
    EXPECT_EQ(number.text, "(define a 7/3)\n");
    EXPECT_TRUE(number.unsupported.empty());

    auto missing = ask(read_req(file("none.rkt")));
    EXPECT_FALSE(missing);
}

TEST_F(ServerCommands, WritingWithoutAPathFailsAtOnceAndTheServerGoesOn) {
    auto empty = ask(writer(), write_req("", "x"));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "wxme-write: could not save ");
    EXPECT_TRUE(ask(writer(), read_req(file("none.rkt"))).error().find("none.rkt") != std::string::npos);

    // The client always writes a string; a null path goes on a raw line.
    auto [tx, rx] = make_channel<ServerMessage>();
    std::optional<Backend> raw;
    {
        ScopedEnv display("DISPLAY", writer_display() ? writer_display()->display() : std::string(":0"));
        const auto& env = *installed_backend().env;
        auto spawned = spawn_backend<ServerMessage>(backend_command(env.racket, env.folder / "server.rkt", std::nullopt),
                                                    std::move(tx), RedrawHandle{});
        ASSERT_TRUE(spawned) << spawned.error().text();
        raw.emplace(std::move(*spawned));
    }
    ASSERT_TRUE(raw->write_all("{\"id\":1,\"cmd\":\"wxme-write\",\"path\":null,\"text\":\"x\"}\n"));
    ASSERT_TRUE(raw->write_all("{\"id\":2,\"cmd\":\"wxme-write\",\"text\":\"x\"}\n"));
    ASSERT_TRUE(raw->write_all("{\"id\":3,\"cmd\":\"completions\",\"language\":\"racket/base\"}\n"));
    std::map<std::uint64_t, bool> ok_of;
    while (ok_of.size() < 3) {
        auto message = rx.receive_for(kColdServerWait);
        ASSERT_TRUE(message) << "no reply; stderr: " << raw->stderr_text();
        auto* r = std::get_if<RawResponse>(&*message);
        ASSERT_TRUE(r) << "the server stopped";
        ok_of[r->request_id().value_or(0)] = r->ok;
    }
    EXPECT_EQ(ok_of, (std::map<std::uint64_t, bool>{{1, false}, {2, false}, {3, true}}));
}

TEST_F(ServerCommands, WritingWithoutADisplayFailsAndTheServerGoesOn) {
    auto reply = ask(write_req(file("w.rkt"), "(+ 1 2)"));
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().find("Gtk"), std::string::npos) << reply.error();
    EXPECT_FALSE(fs::exists(dir.path / "w.rkt"));
    EXPECT_TRUE(ask(macro_req("#lang racket/base\n1\n")));
}

// A tmpfs mounted for one test, unmounted at its end.
struct SmallTmpfs {
    fs::path at;
    bool mounted = false;
    explicit SmallTmpfs(fs::path where) : at(std::move(where)) {
        fs::create_directories(at);
        mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallTmpfs() {
        if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
};

TEST_F(ServerCommands, AFailedWriteLeavesTheOldFileAsItWas) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a full tmpfs needs root";
    SmallTmpfs fs_(dir.path / "full");
    if (!fs_.mounted) GTEST_SKIP() << "tmpfs could not be mounted here";
    const fs::path target = fs_.at / "old.rkt";
    const std::string old = "#lang racket/base\n(define old 1)\n";
    write_all(target, old);
    // Fill what is left.
    {
        std::ofstream fill(fs_.at / "filler", std::ios::binary);
        std::string block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    std::string text = "(list " + kPlaceholder0 + ")";
    for (int i = 0; i < 2000; ++i) text += "\n(define v" + std::to_string(i) + " \"some text to fill the disk\")";
    auto reply = ask(writer(), write_req(target.string(), text, {{"983040", png_of_size(64, 64)}}));
    ASSERT_FALSE(reply);
    // The disk filled up, nothing else went wrong.
    EXPECT_NE(reply.error().find("space"), std::string::npos) << reply.error();
    EXPECT_EQ(read_file(target), old);
    for (const auto& e : fs::directory_iterator(fs_.at))
        EXPECT_EQ(e.path().filename().string().find("vandrel-tmp"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace vandrel::test
