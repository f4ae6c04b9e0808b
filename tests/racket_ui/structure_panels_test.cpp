// The Macro Stepper and Modules panels: the macro counter and its clamping,
// the module graph's layering, sizes and edge colours, then whole windows
// on a headless ImGui context: the spinners, the library switch's request
// to a fake language server, and clicks on module nodes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../racket/fake_backends.h"
#include "racket/server.h"
#include "racket_ui/panels/macros.h"
#include "racket_ui/panels/modules.h"
#include "support/panel_frames.h"
#include "support/wait.h"
#include "widgets/spinner.h"
#include "widgets/widgets.h"
#include "racket_ui/state.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

MacroStep macro_step(std::string name) {
    return MacroStep{"macro", std::move(name), "(swap! x y)", "(let ([t x]) (set! x y) (set! y t))", {{0, 11}}, {}};
}

ModuleGraph graph_of(std::size_t n, std::vector<PosPair> edges) {
    ModuleGraph g;
    for (std::size_t i = 0; i < n; ++i) g.nodes.push_back(GraphNode{"/m/" + std::to_string(i) + ".rkt", "m" + std::to_string(i), false});
    g.edges = std::move(edges);
    return g;
}

// ---------------------------------------------------------------------------
// Pure tables
// ---------------------------------------------------------------------------

TEST(MacroCounter, NamesTheStep) {
    const std::vector<MacroStep> steps = {macro_step("Macro transformation"), macro_step("Macro transformation"),
                                          macro_step("Finish")};
    EXPECT_EQ(macro_counter(steps, 1), "Step 2 of 3  \u00B7  Macro transformation");
    EXPECT_EQ(macro_counter(steps, 9), "Step 3 of 3  \u00B7  Finish");
    EXPECT_EQ(macro_counter({}, 0), "");
    // A syntax error's message of three lines: its first line, and a sign of more.
    const std::vector<MacroStep> error = {macro_step("two: expected identifier\n  at: 5\n  in: (two 5 x)")};
    EXPECT_EQ(macro_counter(error, 0), "Step 1 of 1  \u00B7  two: expected identifier \u2026");
}

TEST(MacroStepMoved, Clamps) {
    EXPECT_EQ(macro_step_moved(0, 1, false), 0u);
    EXPECT_EQ(macro_step_moved(0, 1, true), 0u);
    EXPECT_EQ(macro_step_moved(0, 3, true), 1u);
    EXPECT_EQ(macro_step_moved(2, 3, true), 2u);
    EXPECT_EQ(macro_step_moved(2, 3, false), 1u);
    EXPECT_EQ(macro_step_moved(0, 0, true), 0u);
    EXPECT_EQ(macro_font_size(16), 13);
    EXPECT_EQ(macro_font_size(9), 7);  // no floor beyond the clamp
}

TEST(ModuleLayers, Table) {
    struct Case {
        const char* name;
        std::size_t n;
        std::vector<PosPair> edges;
        std::vector<std::uint32_t> layers;
    };
    const std::vector<Case> cases = {
        {"chain", 3, {{0, 1}, {1, 2}}, {0, 1, 2}},
        {"chain given backwards", 3, {{1, 2}, {0, 1}}, {0, 1, 2}},
        {"self-loop on node 0", 2, {{0, 0}}, {1, 0}},
        {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {0, 1, 1, 2}},
        {"edge out of range", 3, {{0, 7}, {7, 1}, {0, 1}}, {0, 1, 0}},
        {"no edges", 2, {}, {0, 0}},
        {"no nodes", 0, {{0, 1}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(module_layers(c.n, c.edges), c.layers) << c.name;

    // A cycle ends with every layer below n.
    const auto cycle = module_layers(2, {{0, 1}, {1, 0}});
    ASSERT_EQ(cycle.size(), 2u);
    for (std::uint32_t l : cycle) EXPECT_LT(l, 2u);
    const auto big_cycle = module_layers(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}});
    for (std::uint32_t l : big_cycle) EXPECT_LT(l, 5u);
}

TEST(ModuleLayout, WidthsAndCanvas) {
    // Labels measure 10 points a character.
    auto measure = [](std::string_view s) { return 10.0f * static_cast<float>(s.size()); };
    ModuleGraph g = graph_of(4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}});
    g.nodes[2].label = "longer";
    const ModuleLayout l = lay_out_modules(g, measure);
    EXPECT_EQ(l.node_width, (std::vector<float>{60, 60, 100, 60}));
    EXPECT_EQ(l.layer_width, (std::vector<float>{74, 74 + 114, 74}));
    EXPECT_EQ(l.members, (std::vector<std::vector<std::size_t>>{{0}, {1, 2}, {3}}));
    EXPECT_FLOAT_EQ(modules_canvas_width(l, 400), 370);
    EXPECT_FLOAT_EQ(modules_canvas_width(l, 100), 188);  // the widest layer wins
    EXPECT_FLOAT_EQ(modules_canvas_height(l), 3 * 86 + 20);
    // Layer 1 centred: node 1 starts at 10 + (370 − 188) / 2, node 2 14 points after it.
    const ImVec4 r1 = module_node_rect(l, 1, 370, ImVec2(0, 0));
    const ImVec4 r2 = module_node_rect(l, 2, 370, ImVec2(0, 0));
    EXPECT_FLOAT_EQ(r1.x, 10 + 91);
    EXPECT_FLOAT_EQ(r1.y, 14 + 86);
    EXPECT_FLOAT_EQ(r1.w - r1.y, 30);
    EXPECT_FLOAT_EQ(r2.x, r1.z + 14);
    // No nodes: one empty layer.
    const ModuleLayout none = lay_out_modules(ModuleGraph{}, measure);
    EXPECT_FLOAT_EQ(modules_canvas_height(none), 86 + 20);
}

// A require that skips layers crosses each layer between its ends through
// a pass of its own, beside that layer's nodes: no edge runs behind a node.
TEST(ModuleLayout, RequiresThatSkipLayersPassBesideTheNodes) {
    auto measure = [](std::string_view s) { return 10.0f * static_cast<float>(s.size()); };
    // 20 modules: each requires the next two and every fifth one requires node 0's neighbour.
    std::vector<PosPair> twenty;
    for (std::uint64_t i = 0; i < 20; ++i) {
        if (i + 1 < 20) twenty.push_back({i, i + 1});
        if (i + 2 < 20) twenty.push_back({i, i + 2});
        if (i % 5 == 0 && i + 7 < 20) twenty.push_back({i, i + 7});
    }
    struct Case {
        const char* name;
        ModuleGraph graph;
        std::size_t passes;  // in all
    };
    const Case cases[] = {
        {"a requires b and c, b requires c", graph_of(3, {{0, 1}, {0, 2}, {1, 2}}), 1},
        {"a chain", graph_of(3, {{0, 1}, {1, 2}}), 0},
        {"over two layers", graph_of(4, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}), 2},
        {"a cycle back up draws no pass", graph_of(3, {{0, 1}, {1, 2}, {2, 0}}), 0},
        {"twenty modules", graph_of(20, twenty), 0},
    };
    for (const Case& c : cases) {
        const ModuleLayout l = lay_out_modules(c.graph, measure);
        ASSERT_EQ(l.passes.size(), c.graph.edges.size()) << c.name;
        std::size_t passes = 0;
        for (std::size_t e = 0; e < c.graph.edges.size(); ++e) {
            const auto [from, to] = c.graph.edges[e];
            const std::uint32_t skipped = l.layer[to] > l.layer[from] ? l.layer[to] - l.layer[from] - 1 : 0;
            EXPECT_EQ(l.passes[e].size(), skipped) << c.name << ", edge " << e;
            passes += l.passes[e].size();
        }
        if (c.passes > 0) {
            EXPECT_EQ(passes, c.passes) << c.name;
        } else if (std::string_view(c.name) == "twenty modules") {
            EXPECT_GT(passes, 10u) << "the fixture skips layers";
        }
        // Within each layer, nothing overlaps: nodes and passes side by side,
        // all inside the canvas.
        for (float panel : {100.0f, 900.0f}) {
            const float w = modules_canvas_width(l, panel);
            std::vector<std::pair<std::uint32_t, ImVec4>> boxes;
            for (std::size_t i = 0; i < c.graph.nodes.size(); ++i)
                boxes.push_back({l.layer[i], module_node_rect(l, i, w, ImVec2(0, 0))});
            for (const auto& ps : l.passes)
                for (const ModulePass& p : ps) boxes.push_back({p.layer, module_pass_rect(l, p, w, ImVec2(0, 0))});
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                EXPECT_GE(boxes[i].second.x, kModuleMarginLeft - 0.01f) << c.name;
                EXPECT_LE(boxes[i].second.z, kModuleMarginLeft + w + 0.01f) << c.name;
                for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                    if (boxes[i].first != boxes[j].first) continue;
                    const ImVec4 a = boxes[i].second, b = boxes[j].second;
                    EXPECT_TRUE(a.z <= b.x || b.z <= a.x) << c.name << ": boxes " << i << " and " << j << " overlap";
                }
            }
        }
    }
    // a → b → c with a → c: one column of nodes, the pass beside b, the
    // layer as wide as both.
    const ModuleLayout abc = lay_out_modules(graph_of(3, {{0, 1}, {0, 2}, {1, 2}}), measure);
    EXPECT_EQ(abc.layer, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(abc.layer_width[1], 60 + 14 + kModulePassWidth + 14);
    ASSERT_EQ(abc.passes[1].size(), 1u);
    EXPECT_EQ(abc.passes[1][0].layer, 1u);
}

TEST(ModuleEdgeColor, LibraryTargetsAreFainter) {
    Theme theme;
    theme.text_muted = rgb(120, 130, 140);
    theme.text_accent = rgb(97, 175, 239);
    EXPECT_EQ(module_edge_color(theme, true), color_with_alpha(theme.text_muted, 70));
    EXPECT_EQ(module_edge_color(theme, false), color_with_alpha(accent_color(theme), 140));
}

// ---------------------------------------------------------------------------
// Whole windows
// ---------------------------------------------------------------------------

class StructurePanels : public test::PanelFrames {
protected:
    void start(PanelKind kind) {
        const fs::path a = file("a.rkt", "#lang racket\n(require \"b.rkt\")\n");
        b_ = file("b.rkt", "#lang racket\n");
        open_file(wb_, a);
        wb_.racket.racket_started = true;
        wb_.racket.scripts = backends_.env;
        wb_.racket.racket_version = "8.7";
        show(kind);
        settle();
    }
    Document& doc() { return *wb_.active_document(); }
    void settle() {
        for (int i = 0; i < 4; ++i) step();
    }
    std::optional<ImVec2> in_dock(std::u32string_view text) { return last_.centre_of(text, ImVec4(850, 0, 1400, 900)); }
    // Program text is drawn a token at a time: looked for in the frame's whole text.
    bool shown(std::u32string_view text) const { return last_.shows(text); }
    bool spinner_drawn() const {
        return !last_.shapes_of(test::packed(spinner_color(wb_.themes.theme))).empty();
    }

    test::FakeBackendFolder backends_;
    fs::path b_;
};

TEST_F(StructurePanels, MacrosSpinnerCounterAndButtons) {
    start(PanelKind::Macros);
    EXPECT_TRUE(in_dock(U"ExpandProgram"));
    doc_state(shell_, doc()).macro_steps = std::vector<MacroStep>{};
    doc_state(shell_, doc()).macro_steps_waiting = true;
    settle();
    EXPECT_TRUE(spinner_drawn());

    doc_state(shell_, doc()).macro_steps_waiting = false;
    settle();
    EXPECT_FALSE(spinner_drawn());
    EXPECT_TRUE(in_dock(U"Nomacrosteps"));

    doc_state(shell_, doc()).macro_steps = std::vector<MacroStep>{macro_step("Macro transformation"), macro_step("Finish")};
    settle();
    EXPECT_TRUE(in_dock(U"Step1of2\u00B7Macrotransformation"));
    EXPECT_TRUE(shown(U"(swap! x y)"));
    EXPECT_TRUE(in_dock(U"BEFORE") && in_dock(U"AFTER"));
    // The focus of BEFORE in the function colour at 55/255.
    EXPECT_FALSE(last_.shapes_of(test::packed(color_with_alpha(wb_.themes.theme.syntax_function.color, 55))).empty());
    const auto next = in_dock(U"\uE5CC");
    ASSERT_TRUE(next);
    click(*next);
    EXPECT_EQ(doc_state(shell_, doc()).macro_step_index, 1u);
    click(*next);
    EXPECT_EQ(doc_state(shell_, doc()).macro_step_index, 1u);
    EXPECT_TRUE(in_dock(U"Step2of2\u00B7Finish"));
}

// An error step's message of several lines is cut to its first in the
// toolbar's one row and shown whole in the step view, below the toolbar's
// line and above BEFORE.
TEST_F(StructurePanels, MacrosShowAnErrorsWholeMessage) {
    start(PanelKind::Macros);
    MacroStep step = macro_step("two: expected identifier\n  at: 5\n  in: (two 5 x)");
    step.type = "error";
    doc_state(shell_, doc()).macro_steps = std::vector<MacroStep>{step};
    settle();
    const auto counter = in_dock(U"Step1of1\u00B7two:expectedidentifier\u2026");
    const auto at = in_dock(U"at:5");
    const auto in = in_dock(U"in:(two5x)");
    const auto before = in_dock(U"BEFORE");
    ASSERT_TRUE(counter && at && in && before);
    EXPECT_LT(counter->y, at->y);
    EXPECT_LT(at->y, in->y);
    EXPECT_LT(in->y, before->y);
}

TEST_F(StructurePanels, LibrarySwitchAsksAgainWithLibraries) {
    const fs::path server_log = backends_.dir.path / "server.log";
    test::write_all(backends_.dir.path / "server.rkt", "cat >> '" + server_log.string() + "'\n");
    start(PanelKind::Modules);
    auto server = LanguageServer::create(backends_.env);
    ASSERT_TRUE(server);
    wb_.racket.language_server.emplace(std::move(*server));
    doc_state(shell_, doc()).module_browser = ModuleBrowserState{graph_of(1, {}), std::nullopt, false, false};
    settle();
    const auto label = in_dock(U"Showlibrarymodules");
    ASSERT_TRUE(label);
    // The switch sits 8 points left of its label.
    const float label_left = last_.texts_with(U"Showlibrarymodules").front().min.x;
    const std::uint64_t before = doc_state(shell_, doc()).request_counter;
    click(ImVec2(label_left - 8 - 10, label->y));
    ASSERT_TRUE(doc_state(shell_, doc()).module_browser);
    EXPECT_TRUE(doc_state(shell_, doc()).module_browser->include_libs);
    EXPECT_TRUE(doc_state(shell_, doc()).module_browser->loading);
    EXPECT_EQ(doc_state(shell_, doc()).request_counter, before + 1);
    EXPECT_TRUE(spinner_drawn());
    // The server also hears the document's completions request; the graph's
    // request is the one that names include_libs.
    std::string log;
    ASSERT_TRUE(test::wait_until(
        [&] { return (log = test::read_all(server_log)).find("include_libs") != std::string::npos; }, 10s))
        << log;
    EXPECT_NE(log.find("\"include_libs\":true"), std::string::npos) << log;
}

TEST_F(StructurePanels, ClickOnAUserModuleOpensItsFile) {
    start(PanelKind::Modules);
    ModuleGraph g;
    g.nodes = {GraphNode{doc().file_path->string(), "a.rkt", false}, GraphNode{b_.string(), "b.rkt", false},
               GraphNode{"/usr/share/racket/collects/racket/list.rkt", "racket/list", true}};
    g.edges = {{0, 1}, {0, 2}, {0, 9}};
    doc_state(shell_, doc()).module_browser = ModuleBrowserState{g, std::nullopt, true, false};
    settle();
    const auto lib = in_dock(U"racket/list");
    ASSERT_TRUE(lib);
    // The library label is muted and its edge faint.
    bool muted = false;
    for (const auto& t : last_.texts_with(U"racket/list")) muted |= t.colour == test::packed(wb_.themes.theme.text_muted);
    EXPECT_TRUE(muted);
    EXPECT_FALSE(last_.shapes_of(test::packed(module_edge_color(wb_.themes.theme, true))).empty());
    click(*lib);
    EXPECT_EQ(wb_.docs.documents.size(), 1u) << "a library module opens nothing";

    const auto user = in_dock(U"b.rkt");
    ASSERT_TRUE(user);
    click(*user);
    ASSERT_EQ(wb_.docs.documents.size(), 2u);
    EXPECT_EQ(wb_.active_document()->file_path, b_);
}

// A node's tooltip (its file's path) sits on a background of its own,
// beside the node and clear of the node's label.
TEST_F(StructurePanels, NodeTooltipHasABackgroundBesideTheNode) {
    start(PanelKind::Modules);
    ModuleGraph g;
    g.nodes = {GraphNode{doc().file_path->string(), "a.rkt", false}, GraphNode{b_.string(), "b.rkt", false}};
    g.edges = {{0, 1}};
    doc_state(shell_, doc()).module_browser = ModuleBrowserState{g, std::nullopt, false, false};
    settle();
    const auto at = in_dock(U"b.rkt");
    ASSERT_TRUE(at);
    const test::DrawnText label = last_.texts_with(U"b.rkt").back();
    move(*at);
    // Tooltips wait for the pointer to rest a while.
    for (int i = 0; i < 30; ++i) step();
    const std::string path = display_path(b_);
    const std::vector<test::DrawnText> tips = last_.texts_with(std::u32string(path.begin(), path.end()));
    ASSERT_FALSE(tips.empty()) << path;
    const test::DrawnText& tip = tips.front();
    EXPECT_TRUE(tip.min.y >= label.max.y || tip.max.y <= label.min.y) << "the tooltip covers the node's label";
    // An opaque fill around the text, not much larger than it: the tooltip's own.
    bool backed = false;
    for (const test::DrawnShape& s : last_.shapes)
        backed |= s.min.x <= tip.min.x && s.min.y <= tip.min.y && s.max.x >= tip.max.x && s.max.y >= tip.max.y &&
                  s.width() < (tip.max.x - tip.min.x) + 60 && (s.colour >> 24) >= 0xF0;
    EXPECT_TRUE(backed);
}

TEST_F(StructurePanels, LayoutIsWorkedOutOncePerGraph) {
    start(PanelKind::Modules);
    doc_state(shell_, doc()).module_browser = ModuleBrowserState{graph_of(3, {{0, 1}, {1, 2}}), std::nullopt, false, false};
    settle();
    ASSERT_TRUE(doc_state(shell_, doc()).module_browser->layout);
    const ModuleLayout* first = doc_state(shell_, doc()).module_browser->layout.get();
    settle();
    EXPECT_EQ(doc_state(shell_, doc()).module_browser->layout.get(), first);
    EXPECT_EQ(first->layer, (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace vandrel
