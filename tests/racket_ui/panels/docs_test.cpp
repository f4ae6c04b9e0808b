// The Docs panel: kind glyphs, detail lines, one request per trimmed query
// and hits opened in the browser.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "racket_ui/panels/docs.h"
#include "racket_ui/srcloc.h"
#include "racket_ui/panels/panel_frames.h"
#include "racket_ui/state.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrawnScene;
using test::ToolPanels;

// Kinds are matched exactly: "Procedure" gets the same fallback glyph as an empty kind, and so
// does "macro".
TEST(DocsPanel, GlyphsAndDetail) {
    const std::vector<std::pair<std::string, std::string_view>> glyphs = {
        {"procedure", "\uF866"}, {"syntax", "\uE663"}, {"form", "\uE663"},  {"struct", "\uE4FD"},
        {"value", "\uEAD3"},     {"macro", "\uE873"},  {"Procedure", "\uE873"}, {"", "\uE873"},
    };
    for (const auto& [kind, glyph] : glyphs) EXPECT_EQ(docs_kind_glyph(kind), glyph) << kind;
    EXPECT_EQ(docs_detail_line(DocsHit{"map", {"racket/base", "racket"}, "procedure", {}, {}}),
              "procedure  racket/base, racket");
    // The two spaces after the kind stay even when no library follows.
    EXPECT_EQ(docs_detail_line(DocsHit{"map", {}, "procedure", {}, {}}), "procedure  ");
}

// Starts with no document open, a language server from the test backends and the Docs panel in
// view. The base SetUp has to run first, as the steps after it use what it prepares. Should the
// server fail to start, the ASSERT ends SetUp and gtest skips the test body.
class DocsPanelFrames : public ToolPanels {
protected:
    void SetUp() override {
        ToolPanels::SetUp();
        start({});
        auto server = LanguageServer::create(backends_.env);
        ASSERT_TRUE(server);
        wb_.racket.language_server.emplace(std::move(*server));
        show(PanelKind::Docs);
    }
    // The docs-search lines the server read so far.
    std::vector<std::string> searches() {
        std::vector<std::string> out;
        for (const std::string& l : read_lines(server_log_))
            if (l.find("\"docs-search\"") != std::string::npos) out.push_back(l);
        return out;
    }
    // Puts the text straight into the panel's state in place of keystrokes; settle() then lets the
    // panel react to it.
    void type(std::string text) {
        shell_.racket_tools().docs_panel.query = std::move(text);
        settle();
    }
    // The server logs what it reads in its own time, so this polls for up to 10 seconds. On a
    // timeout it returns what has arrived, so callers must check the size themselves.
    std::vector<std::string> wait_searches(std::size_t count) {
        std::vector<std::string> out;
        test::wait_until([&] { return (out = searches()).size() >= count; }, 10s);
        return out;
    }
};

TEST_F(DocsPanelFrames, OneRequestPerTrimmedQuery) {
    EXPECT_TRUE(in_pane(U"RacketDocumentation"));
    type("   ");
    EXPECT_TRUE(in_pane(U"RacketDocumentation"));
    EXPECT_FALSE(shell_.racket_tools().docs_panel.searching);
    type("map");
    std::vector<std::string> sent = wait_searches(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"(,"cmd":"docs-search","query":"map","limit":80})"), std::string::npos) << sent[0];
    // Searching backwards from position 0 can match only there, which makes this a test for a
    // prefix: the id comes first in the request.
    EXPECT_EQ(sent[0].rfind(R"({"id":)", 0), 0u);
    EXPECT_TRUE(shell_.racket_tools().docs_panel.searching);
    EXPECT_FALSE(in_pane(U"RacketDocumentation"));
    // Both this and the next query trim to "map", the query already sent, so neither sends a
    // request. The second is padded with ideographic spaces, which trimming has to know as well.
    type("  map ");
    type("\u3000map\u3000");
    type("");
    EXPECT_TRUE(in_pane(U"RacketDocumentation"));
    EXPECT_FALSE(shell_.racket_tools().docs_panel.searching) << "an emptied query searches nothing";
    // Emptying the query in between made the panel forget the earlier one, so the same word is
    // sent again as the second request.
    type("map");
    sent = wait_searches(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].find(R"("query":"map")"), std::string::npos);
    // Nothing else came meanwhile.
    settle();
    EXPECT_EQ(searches().size(), 2u);
}

// With no language server nothing answers: the panel does not wait for it.
TEST_F(ToolPanels, DocsSearchWithoutAServerIsNotSearching) {
    start({});
    ASSERT_FALSE(wb_.racket.language_server);
    show(PanelKind::Docs);
    shell_.racket_tools().docs_panel.query = "map";
    settle();
    // The query is recorded as handled although no request went out.
    EXPECT_EQ(shell_.racket_tools().docs_panel.last_query, "map");
    EXPECT_FALSE(shell_.racket_tools().docs_panel.searching);
}

TEST_F(DocsPanelFrames, HitsShowAndOpen) {
    type("map");
    // The hits are set by hand, so the test does not depend on an answer from the server. The
    // second has neither a page nor an anchor.
    shell_.racket_tools().docs_panel.results = {DocsHit{"map", {"racket/base", "racket"}, "procedure", "/doc/reference/pairs.html", "(def map)"},
                          DocsHit{"mapping", {}, "macro", std::nullopt, std::nullopt}};
    shell_.racket_tools().docs_panel.searching = false;
    settle();
    EXPECT_TRUE(in_pane(U"procedureracket/base,racket"));
    const std::vector<test::DrawnText> glyph = last_.texts_with(U"\uF866");
    ASSERT_FALSE(glyph.empty());
    EXPECT_EQ(glyph[0].colour, test::packed(wb_.themes.theme.syntax_function.color));
    EXPECT_TRUE(in_pane(U"\uE873"));
    // A hit without a page is still listed, but a click on it opens nothing.
    click_text(U"mapping");
    EXPECT_TRUE(opened_.empty());
    const auto first = in_pane(U"procedureracket/base,racket");
    ASSERT_TRUE(first);
    click(*first);
    ASSERT_EQ(opened_.size(), 1u);
    // The anchor holds a space and parentheses, so the expected address is built with file_url
    // rather than spelled out.
    EXPECT_EQ(opened_[0], file_url("/doc/reference/pairs.html", std::string("(def map)")));
}

}  // namespace
}  // namespace vandrel
