// The embedded fonts and families, the Nerd Font lookup, and the atlas baked
// at the sizes in use, on a headless ImGui context (an atlas, no renderer).
#include "gui/fonts.h"
#include "gui/repaint.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <functional>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/utf8_text.h"

namespace vandrel::gui {
namespace {

namespace fs = std::filesystem;

fs::path make_temp_dir() {
    char tmpl[] = "/tmp/vandrel-fonts-test-XXXXXX";
    const char* made = mkdtemp(tmpl);
    return made ? fs::path(made) : fs::path();
}

void write_file(const fs::path& p, std::span<const unsigned char> bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_garbage(const fs::path& p, size_t n) {
    std::vector<unsigned char> junk(n);
    for (size_t i = 0; i < n; ++i) junk[i] = static_cast<unsigned char>((i * 131 + 7) & 0xFF);
    write_file(p, junk);
}

std::span<const unsigned char> embedded(const char* name) {
    auto bytes = resources::find(std::string("resources/fonts/") + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

std::vector<std::string> family(const FontDefinitions& defs, std::string_view name) {
    auto it = defs.families.find(name);
    return it == defs.families.end() ? std::vector<std::string>{} : it->second;
}

// A headless ImGui context whose HOME is a fresh temporary folder.
class FontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp_dir();
        ASSERT_FALSE(root_.empty());
        const char* old = std::getenv("HOME");
        if (old) old_home_ = old;
        setenv("HOME", root_.c_str(), 1);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
    }
    void TearDown() override {
        uninstall_fonts();
        ImGui::DestroyContext();
        if (old_home_) setenv("HOME", old_home_->c_str(), 1);
        else unsetenv("HOME");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path user_fonts() const { return root_ / ".local/share/fonts"; }

    // One frame as the run loop draws it: the between-frames rebuild, then
    // the frame's own requests.
    template <class F>
    bool frame(F&& during) {
        const bool rebuilt = prepare_fonts_for_frame();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&px, &w, &h);
        ImGui::NewFrame();
        during();
        ImGui::EndFrame();
        return rebuilt;
    }

    FontSystem& fonts() {
        FontSystem* f = current_fonts();
        EXPECT_NE(f, nullptr);
        return *f;
    }

    // Requests the (family, size) pairs in one frame; after the next frame's
    // rebuild they are all baked (the third frame's, right after install).
    void bake(const std::vector<std::pair<std::string_view, float>>& wanted) {
        const auto ask = [&] {
            for (auto [fam, size] : wanted) fonts().font(fam, size);
        };
        frame(ask);
        for (int i = 0; i < 2 && !baked_all(wanted); ++i) frame(ask);
        for (auto [fam, size] : wanted) EXPECT_TRUE(fonts().is_baked(fam, size)) << fam << " " << size;
    }
    bool baked_all(const std::vector<std::pair<std::string_view, float>>& wanted) {
        return std::ranges::all_of(wanted, [&](auto w) { return fonts().is_baked(w.first, w.second); });
    }
    // A baked font; good until the next frame's rebuild.
    ImFont* get(std::string_view fam, float size) { return fonts().font(fam, size); }

    fs::path root_;
    std::optional<std::string> old_home_;
};

// ---------------------------------------------------------------------------
// Families
// ---------------------------------------------------------------------------

TEST_F(FontsTest, FamiliesWithoutANerdFont) {
    FontDefinitions base = toolkit_default_definitions();
    base.families["proportional"] = {"toolkit-a", "toolkit-b"};
    base.families["monospace"] = {"toolkit-mono"};
    const FontDefinitions defs = build_font_definitions(base, default_nerd_font_search());

    using V = std::vector<std::string>;
    EXPECT_EQ(family(defs, "proportional"), (V{"inter", "fira", "toolkit-a", "toolkit-b"}));
    EXPECT_EQ(family(defs, "monospace"), (V{"fira", "inter", "toolkit-mono"}));
    EXPECT_EQ(family(defs, "medium"), (V{"inter-medium", "fira", "toolkit-a", "toolkit-b"}));
    EXPECT_EQ(family(defs, "semibold"), (V{"inter-semibold", "fira", "toolkit-a", "toolkit-b"}));
    EXPECT_EQ(family(defs, "mono-medium"), (V{"fira-medium", "inter"}));
    EXPECT_EQ(family(defs, "monospace-bold"), (V{"fira-bold", "fira", "inter"}));
    EXPECT_EQ(family(defs, "icons"), (V{"symbols"}));
    EXPECT_EQ(family(defs, "icons-filled"), (V{"symbols-filled"}));
    EXPECT_FALSE(defs.font_data.contains("nerd"));

    // The embedded fonts are registered by reference to the program's own bytes.
    for (const char* name : {"inter", "inter-medium", "inter-semibold", "fira", "fira-medium", "fira-bold", "symbols",
                             "symbols-filled"}) {
        auto it = defs.font_data.find(name);
        ASSERT_NE(it, defs.font_data.end()) << name;
        EXPECT_EQ(it->second.owned, nullptr) << name;
        EXPECT_GT(it->second.bytes.size(), 10000u) << name;
    }
    EXPECT_EQ(defs.font_data.at("fira").bytes.data(), embedded("FiraCode-Regular.ttf").data());
}

TEST(NerdFontRank, FileNames) {
    struct Case {
        const char* name;
        std::optional<int> rank;
    };
    const Case cases[] = {
        {"FiraCodeNerdFontMono-Regular.ttf", 0},
        {"FiraCodeNerdFont-Regular.ttf", 1},
        {"JETBRAINSMONONERDFONTMONO-REGULAR.OTF", 0},
        {"HackNerdFontPropo-Regular.otf", 1},
        {"FiraCodeNerdFontMono-Bold.ttf", std::nullopt},
        {"FiraCodeNerdFontMono-Italic.ttf", std::nullopt},
        {"FiraCodeNerdFontMono-Light.ttf", std::nullopt},
        {"FiraCodeNerdFontMono-Regular.woff2", std::nullopt},
        {"FiraCode-Regular.ttf", std::nullopt},
        {"nerd-regular.ttf.bak", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(nerd_font_rank(c.name), c.rank) << c.name;
}

TEST_F(FontsTest, TheMonospacedRegularNerdFontWinsInEitherOrder) {
    const fs::path a = root_ / "a", b = root_ / "b";
    write_garbage(a / "HackNerdFont-Regular.ttf", 10);
    write_garbage(a / "HackNerdFontMono-Bold.ttf", 10);
    write_garbage(b / "HackNerdFontMono-Regular.ttf", 10);
    write_garbage(b / "HackNerdFontMono-Regular.woff2", 10);
    const std::vector<fs::path> ab{a, b}, ba{b, a};
    EXPECT_EQ(find_nerd_font(ab), b / "HackNerdFontMono-Regular.ttf");
    EXPECT_EQ(find_nerd_font(ba), b / "HackNerdFontMono-Regular.ttf");

    // Without a monospaced one, the first other regular file; missing folders are skipped.
    const std::vector<fs::path> only_a{root_ / "missing", a};
    EXPECT_EQ(find_nerd_font(only_a), a / "HackNerdFont-Regular.ttf");
    const std::vector<fs::path> none{root_ / "missing"};
    EXPECT_EQ(find_nerd_font(none), std::nullopt);
}

TEST_F(FontsTest, ANerdFontInTheUserFontFolderJoinsTheMonospaceFamilies) {
    // The icon subset stands in for a Nerd Font: a real font with private-use glyphs.
    const auto bytes = embedded("material-symbols-rounded.ttf");
    write_file(user_fonts() / "SymbolsNerdFontMono-Regular.ttf", bytes);
    write_garbage(user_fonts() / "SymbolsNerdFont-Bold.ttf", 100);

    install_fonts();
    const FontDefinitions& defs = fonts().definitions();
    using V = std::vector<std::string>;
    EXPECT_EQ(family(defs, "monospace"), (V{"fira", "inter", "nerd"}));
    EXPECT_EQ(family(defs, "monospace-bold"), (V{"fira-bold", "fira", "inter", "nerd"}));
    EXPECT_EQ(family(defs, "proportional"), (V{"inter", "fira"}));
    ASSERT_TRUE(defs.font_data.contains("nerd"));
    EXPECT_EQ(defs.font_data.at("nerd").bytes.size(), bytes.size());

    // Inter and Fira Code bring private-use glyphs of their own; they are
    // kept out, so the Nerd Font's glyph is the one the monospace font draws.
    bake({{"monospace", 14}, {"proportional", 14}});
    ImFont* mono = get("monospace", 14);
    ImFont* prop = get("proportional", 14);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(prop, nullptr);
    EXPECT_TRUE(can_draw(mono, 0xE5CD));
    EXPECT_FALSE(can_draw(prop, 0xE5CD));
    EXPECT_FALSE(can_draw(prop, 0xE000));  // Inter's own private-use glyph
}

TEST_F(FontsTest, AnUnreadableNerdFontIsLeftOut) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::uintmax_t cap;
    };
    const auto fira = embedded("FiraCode-Regular.ttf");
    const Case cases[] = {
        {"1 KB of garbage", [](const fs::path& p) { write_garbage(p, 1024); }, 64ull << 20},
        {"empty file", [](const fs::path& p) { write_garbage(p, 0); }, 64ull << 20},
        {"over the size cap", [&](const fs::path& p) { write_file(p, fira); }, 1000},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }, 64ull << 20},
        {"a FIFO", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }, 64ull << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(user_fonts());
        fs::create_directories(user_fonts());
        const fs::path file = user_fonts() / "XNerdFontMono-Regular.ttf";
        c.make(file);
        EXPECT_FALSE(read_font_file(file, c.cap).has_value());

        NerdFontSearch search = default_nerd_font_search();
        search.max_bytes = c.cap;
        const FontDefinitions defs = build_font_definitions(toolkit_default_definitions(), search);
        EXPECT_FALSE(defs.font_data.contains("nerd"));
        EXPECT_EQ(family(defs, "monospace"), (std::vector<std::string>{"fira", "inter"}));
        EXPECT_EQ(family(defs, "monospace-bold").size(), 3u);
    }

    // The same garbage through install_fonts: the atlas still builds.
    fs::remove_all(user_fonts());
    write_garbage(user_fonts() / "XNerdFontMono-Regular.ttf", 1024);
    install_fonts();
    bake({{"monospace", 15}});
    EXPECT_NE(get("monospace", 15), nullptr);
    EXPECT_TRUE(read_font_file(user_fonts() / "XNerdFontMono-Regular.ttf", 1).error().size() > 0);
}

// ---------------------------------------------------------------------------
// Glyph coverage
// ---------------------------------------------------------------------------

// Sum of the atlas coverage under one glyph.
long coverage(const ImFont* font, ImWchar c) {
    const ImFontGlyph* g = font->FindGlyphNoFallback(c);
    const ImFontAtlas* atlas = font->ContainerAtlas;
    if (!g || !atlas || !atlas->TexPixelsAlpha8) return -1;
    const int x0 = static_cast<int>(g->U0 * atlas->TexWidth + 0.5f), x1 = static_cast<int>(g->U1 * atlas->TexWidth + 0.5f);
    const int y0 = static_cast<int>(g->V0 * atlas->TexHeight + 0.5f), y1 = static_cast<int>(g->V1 * atlas->TexHeight + 0.5f);
    long sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += atlas->TexPixelsAlpha8[y * atlas->TexWidth + x];
    return sum;
}

TEST_F(FontsTest, IconFamiliesHoldOnlyTheIcons) {
    install_fonts();
    bake({{"icons", 24}, {"icons-filled", 24}});
    ImFont* icons = get("icons", 24);
    ImFont* filled = get("icons-filled", 24);
    ASSERT_NE(icons, nullptr);
    ASSERT_NE(filled, nullptr);
    EXPECT_TRUE(can_draw(icons, 0xE5CD));
    EXPECT_TRUE(can_draw(filled, 0xE5CD));
    EXPECT_FALSE(can_draw(icons, 'A'));
    EXPECT_FALSE(can_draw(icons, 0xE000));  // private use, but not one of our icons
    EXPECT_FALSE(can_draw(icons, 0xE5CA));
    // Both cuts hold exactly the interface's icons.
    for (ImFont* f : {icons, filled}) {
        int in_private_use = 0;
        for (const ImFontGlyph& g : f->Glyphs) in_private_use += g.Codepoint >= 0xE000 && g.Codepoint <= 0xF8FF;
        EXPECT_EQ(in_private_use, 183);
    }

    // The settings gear: the filled cut covers clearly more than the outline.
    const long outline = coverage(icons, 0xE8B8), solid = coverage(filled, 0xE8B8);
    ASSERT_GT(outline, 0);
    EXPECT_GT(solid, outline + outline / 5);
}

TEST_F(FontsTest, TextFamiliesAndTheirCoverage) {
    install_fonts();
    const FontDefinitions& defs = fonts().definitions();
    ASSERT_FALSE(family(defs, "proportional").empty());
    EXPECT_EQ(family(defs, "proportional").front(), "inter");
    EXPECT_EQ(family(defs, "monospace").front(), "fira");

    bake({{"proportional", 14}, {"monospace", 14}, {"icons", 16}});
    ImFont* prop = get("proportional", 14);
    ImFont* mono = get("monospace", 14);
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(mono, nullptr);
    struct Case {
        char32_t c;
        bool drawable;
    };
    const Case cases[] = {
        {'A', true},    {0xE9, true},   {0x3BB, true},   // Latin, Latin-1, Greek lambda
        {0x2014, true}, {0x2192, true}, {0x2200, true},  // em dash, arrow, for-all
        {0x2500, true}, {0x2588, true},                  // box drawing, full block
        {0x4E2D, false},                                 // CJK: not baked
        {0x1F600, false}, {0x10FFFF, false},             // above U+FFFF: 16-bit characters
    };
    for (const Case& c : cases) EXPECT_EQ(can_draw(mono, c.c), c.drawable) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_TRUE(can_draw(prop, 0x3BB));
    EXPECT_TRUE(can_draw(prop, 0x2500));  // from Fira Code, the second font of the family

    // What ImGui falls back to is our box, never "?".
    for (ImFont* f : {prop, mono, get("icons", 16)}) {
        ASSERT_NE(f->FallbackGlyph, nullptr);
        EXPECT_EQ(f->FallbackChar, 0xFFFD);
        EXPECT_EQ(f->FindGlyph(0x4E2D), f->FallbackGlyph);
        EXPECT_GT(coverage(f, 0xFFFD), 0);
    }
}

// The characters of the program's own string literals: those written as
// UTF-8 and those written as \u, \U or \x escapes. Comments are skipped.
std::set<char32_t> characters_in_literals(const std::string& text) {
    std::set<char32_t> out;
    std::size_t i = 0;
    const auto escaped = [&](std::size_t& j, std::string& bytes) {
        const char kind = text[j + 1];
        const auto hex = [&](std::size_t from, std::size_t n) {
            return static_cast<char32_t>(std::stoul(text.substr(from, n), nullptr, 16));
        };
        if (kind == 'u' || kind == 'U') {
            const std::size_t n = kind == 'u' ? 4 : 8;
            const char32_t c = hex(j + 2, n);
            if (c > 0x7F) out.insert(c);
            j += 2 + n;
        } else if (kind == 'x') {
            std::size_t k = j + 2;
            while (k < text.size() && std::isxdigit(static_cast<unsigned char>(text[k]))) ++k;
            bytes += static_cast<char>(hex(j + 2, k - j - 2));
            j = k;
        } else {
            j += 2;
        }
    };
    while (i < text.size()) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i);
            if (i == std::string::npos) break;
            i += 2;
            continue;
        }
        const char quote = text[i];
        if (quote != '"' && quote != '\'') {
            ++i;
            continue;
        }
        std::string bytes;  // what the literal holds, its escapes decoded
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != quote && text[j] != '\n') {
            if (text[j] == '\\' && j + 1 < text.size()) {
                escaped(j, bytes);
            } else {
                bytes += text[j++];
            }
        }
        for (char32_t c : utf8::decode_lossy(bytes))
            if (c > 0x7F) out.insert(c);
        i = j + 1;
    }
    return out;
}

TEST_F(FontsTest, EveryCharacterOfTheProgramsOwnTextIsDrawn) {
    install_fonts();
    bake({{"proportional", 14}, {"monospace", 14}, {"semibold", 14}});
    std::map<char32_t, std::string> used;  // a character and one file that uses it
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VANDREL_SOURCE_DIR) / "src")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (char32_t c : characters_in_literals(text)) used.emplace(c, entry.path().filename().string());
    }
    ASSERT_TRUE(used.contains(0x2423)) << "the space key's label was not found: is the reader right?";
    for (const auto& [c, file] : used) {
        // U+FFFD stands for what cannot be decoded and is drawn as our box;
        // the Private Use Area holds the icons, drawn from their own family.
        if (c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF)) continue;
        for (std::string_view fam : {"proportional", "monospace", "semibold"})
            EXPECT_TRUE(can_draw(get(fam, 14), c)) << "U+" << std::hex << static_cast<unsigned>(c) << " of " << file
                                                   << " in " << fam;
    }
}

// ---------------------------------------------------------------------------
// Sizes in use
// ---------------------------------------------------------------------------

TEST(HalfPoints, RoundsAndClamps) {
    EXPECT_EQ(half_points(14.0f), 28);
    EXPECT_EQ(half_points(14.2f), 28);
    EXPECT_EQ(half_points(14.3f), 29);
    EXPECT_EQ(half_points(0.0f), 8);
    EXPECT_EQ(half_points(-3.0f), 8);
    EXPECT_EQ(half_points(1e9f), 512);
    EXPECT_EQ(half_points(std::numeric_limits<float>::quiet_NaN()), 8);
    EXPECT_EQ(half_points(std::numeric_limits<float>::infinity()), 512);
}

TEST_F(FontsTest, ANewSizeIsBakedBetweenFramesNeverDuring) {
    install_fonts();
    bake({{"proportional", 14}});
    const auto gen = fonts().generation();
    frame([&] {
        ImFont* stand_in = fonts().font("proportional", 22);
        EXPECT_NE(stand_in, nullptr);  // the nearest baked size for now
        EXPECT_FALSE(fonts().is_baked("proportional", 22));
        // Mid-frame the atlas is locked: nothing is rebuilt.
        EXPECT_FALSE(fonts().rebuild_if_needed());
        EXPECT_EQ(fonts().generation(), gen);
    });
    int listener_calls = 0;
    set_font_atlas_listener([&] { ++listener_calls; });
    EXPECT_TRUE(frame([&] { EXPECT_TRUE(fonts().is_baked("proportional", 22)); }));
    EXPECT_EQ(listener_calls, 1);
    // Nothing new asked for: no rebuild.
    EXPECT_FALSE(frame([&] { fonts().font("proportional", 22.2f); }));
    EXPECT_EQ(listener_calls, 1);
    set_font_atlas_listener({});
}

// A frame handed a stand-in (an icon family with no size baked draws
// boxes) is not the last one drawn: the build that brings the real glyphs
// asks for a frame, through the wake-up any thread may use. Frames that
// find every size baked ask for nothing.
TEST_F(FontsTest, ABuildThatReplacesStandInsAsksForAFrame) {
    install_fonts();
    bake({{"proportional", 14}});
    frame([&] { fonts().font("icons", 21); });
    (void)take_repaint_request();  // asking for the size asked for the next frame: the loop takes it
    EXPECT_TRUE(frame([&] { EXPECT_TRUE(fonts().is_baked("icons", 21)); }));
    EXPECT_TRUE(take_repaint_request()) << "nothing asked for a frame once the real glyphs were in";
    frame([&] { fonts().font("icons", 21); });
    frame([&] { fonts().font("icons", 21); });
    EXPECT_FALSE(take_repaint_request());
}

// The atlas reads the registered bytes where they are: a copy per font and
// size would hold megabytes for as long as the atlas lives.
TEST_F(FontsTest, TheAtlasReadsTheFontBytesInPlace) {
    install_fonts();
    bake({{"proportional", 14}, {"proportional", 20}, {"monospace", 13}});
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_GE(atlas->ConfigData.Size, 3);
    for (const ImFontConfig& cfg : atlas->ConfigData) {
        SCOPED_TRACE(cfg.Name);
        bool registered = false;
        for (const auto& [name, data] : fonts().definitions().font_data)
            registered = registered || cfg.FontData == static_cast<const void*>(data.bytes.data());
        EXPECT_TRUE(registered);
        EXPECT_FALSE(cfg.FontDataOwnedByAtlas);  // so the atlas never frees them
    }
    // Once the font system and its bytes go, the atlas points at none of them.
    vandrel::gui::uninstall_fonts();
    EXPECT_EQ(atlas->ConfigData.Size, 0);
}

TEST_F(FontsTest, AZoomSweepKeepsTheAtlasBoundedAndTextScales) {
    install_fonts();
    bake({{"proportional", 14}});
    constexpr long kMaxTexels = 4096L * 4096L;
    float last_width = 0, reference = 0, small_width = 0;
    for (float size = 6.0f; size <= 60.0f; size += 1.5f) {
        SCOPED_TRACE(size);
        ImFont* f = nullptr;
        frame([&] {
            fonts().font("proportional", 14);
            fonts().font("monospace", size);
        });
        frame([&] {
            fonts().font("proportional", 14);
            f = fonts().font("monospace", size);
        });
        ASSERT_TRUE(fonts().is_baked("monospace", size));
        const ImFontAtlas* atlas = fonts().atlas();
        EXPECT_LE(static_cast<long>(atlas->TexWidth) * atlas->TexHeight, kMaxTexels);
        EXPECT_LE(fonts().baked_count(), static_cast<size_t>(FontSystem::Limits{}.max_fonts));

        // Monospaced text of 12 cells: its width grows in step with the size
        // (advances are whole pixels, so small sizes wobble a little).
        const float width = f->CalcTextSizeA(size, FLT_MAX, 0.0f, "(define x 1)").x;
        if (!(reference > 0)) reference = width / size;
        EXPECT_NEAR(width / size / reference, 1.0f, 0.15f);
        EXPECT_GE(width, last_width);
        if (size <= 10) small_width = width;
        last_width = width;
        EXPECT_FLOAT_EQ(f->FontSize * f->Scale, std::round(size * 2.0f) / 2.0f);
    }
    EXPECT_GT(last_width, 5.0f * small_width);
    // The small sizes of the sweep's start were evicted; the size in use stayed.
    EXPECT_FALSE(fonts().is_baked("monospace", 6));
    EXPECT_TRUE(fonts().is_baked("proportional", 14));
    std::printf("atlas after the sweep: %d x %d, %zu fonts\n", fonts().atlas()->TexWidth, fonts().atlas()->TexHeight,
                fonts().baked_count());
}

// ---------------------------------------------------------------------------
// The atlas kept between runs
// ---------------------------------------------------------------------------

// What an atlas draws with: every baked font's metrics and glyphs, and the
// coverage pixels.
struct AtlasPicture {
    std::vector<std::string> fonts;  // per font: size, ascent, descent, then each glyph
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    ImVec2 white;
    std::vector<float> lines;
};

AtlasPicture picture(FontSystem& fs_, const std::vector<std::pair<std::string_view, float>>& keys) {
    AtlasPicture p;
    for (auto [fam, size] : keys) {
        const ImFont* f = fs_.font(fam, size);
        std::string text = std::string(fam) + " " + std::to_string(f->FontSize) + " " + std::to_string(f->Ascent) +
                           " " + std::to_string(f->Descent) + " " + std::to_string(f->Scale) + ":";
        for (const ImFontGlyph& g : f->Glyphs) {
            char buf[160];
            std::snprintf(buf, sizeof buf, " %x/%d/%d %g %g,%g,%g,%g %g,%g,%g,%g", g.Codepoint, g.Visible, g.Colored,
                          g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1);
            text += buf;
        }
        // What layout reads: the lookup tables built from the glyphs.
        text += " fallback " + std::to_string(f->FallbackChar) + " " + std::to_string(f->FallbackAdvanceX);
        p.fonts.push_back(std::move(text));
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    p.width = atlas->TexWidth;
    p.height = atlas->TexHeight;
    p.pixels.assign(atlas->TexPixelsAlpha8, atlas->TexPixelsAlpha8 + static_cast<std::size_t>(p.width) * p.height);
    p.white = atlas->TexUvWhitePixel;
    for (const ImVec4& l : atlas->TexUvLines) p.lines.insert(p.lines.end(), {l.x, l.y, l.z, l.w});
    return p;
}

const std::vector<std::pair<std::string_view, float>> kStartSizes = {
    {"proportional", 14}, {"monospace", 13}, {"icons", 17}, {"semibold", 26}};

// The start's atlas is kept on disk, and the next start with the same fonts
// draws from exactly the same glyphs and pixels without rasterising them.
TEST_F(FontsTest, TheStartsAtlasIsKeptAndTheNextStartLoadsIt) {
    const fs::path cache = root_ / "cache/vandrel/font-atlas";
    install_fonts(NerdFontSearch{}, cache);
    bake(kStartSizes);
    EXPECT_FALSE(fonts().atlas_from_cache());
    const AtlasPicture built = picture(fonts(), kStartSizes);
    const float width = get("proportional", 14)->CalcTextSizeA(14, FLT_MAX, 0, "(define λ → x)").x;
    uninstall_fonts();  // waits for the file
    ASSERT_TRUE(fs::exists(cache));

    install_fonts(NerdFontSearch{}, cache);
    // Every size the last start used is made by the first rebuild, at once.
    EXPECT_TRUE(frame([] {}));
    for (auto [fam, size] : kStartSizes) EXPECT_TRUE(fonts().is_baked(fam, size)) << fam << " " << size;
    EXPECT_TRUE(fonts().atlas_from_cache());
    const AtlasPicture loaded = picture(fonts(), kStartSizes);
    EXPECT_EQ(loaded.fonts, built.fonts);
    EXPECT_EQ(loaded.width, built.width);
    EXPECT_EQ(loaded.height, built.height);
    EXPECT_TRUE(loaded.pixels == built.pixels);
    EXPECT_EQ(loaded.white.x, built.white.x);
    EXPECT_EQ(loaded.white.y, built.white.y);
    EXPECT_EQ(loaded.lines, built.lines);
    EXPECT_EQ(get("proportional", 14)->CalcTextSizeA(14, FLT_MAX, 0, "(define λ → x)").x, width);
    // A frame draws with it.
    frame([&] { ImGui::Text("(define λ → x)"); });

    // A size the file lacks is rasterised with all the others, as always.
    bake({{"proportional", 22}});
    EXPECT_FALSE(fonts().atlas_from_cache());
    for (auto [fam, size] : kStartSizes) EXPECT_TRUE(fonts().is_baked(fam, size)) << fam << " " << size;
}

// A start's windows ask for their sizes over its first frames (an auto-sized
// window a frame late), more of them than a lone modal: they are baked in one
// build after the first, stay baked while in use, and the next start draws
// them all from the kept atlas without rasterising anything.
TEST_F(FontsTest, AStartBuildsItsAtlasOnceAndAWarmStartNever) {
    std::vector<std::pair<std::string_view, float>> first, late;
    for (float s = 12; s <= 16; s += 0.5f) first.emplace_back("proportional", s);
    for (float s = 12.5f; s <= 15; s += 0.5f) first.emplace_back("medium", s);
    for (float s = 13; s <= 19; s += 1) late.emplace_back("icons", s);
    for (float s : {14.0f, 17.0f, 20.0f, 24.0f}) late.emplace_back("icons-filled", s);
    for (float s : {14.0f, 16.0f}) late.emplace_back("monospace", s);
    for (float s : {11.5f, 26.0f}) late.emplace_back("semibold", s);
    std::vector<std::pair<std::string_view, float>> all = first;
    all.insert(all.end(), late.begin(), late.end());
    ASSERT_GT(all.size(), 24u);

    const fs::path cache = root_ / "cache/vandrel/font-atlas";
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "warm start" : "first start");
        install_fonts(NerdFontSearch{}, cache);
        int builds = 0;
        set_font_atlas_listener([&] { ++builds; });
        frame([&] { for (auto [f, s] : first) fonts().font(f, s); });
        frame([&] { for (auto [f, s] : all) fonts().font(f, s); });
        for (int i = 0; i < 10; ++i) frame([&] { for (auto [f, s] : all) fonts().font(f, s); });
        EXPECT_TRUE(baked_all(all));
        EXPECT_EQ(builds, warm ? 1 : 2);
        EXPECT_EQ(fonts().atlas_from_cache(), warm);
        set_font_atlas_listener({});
        uninstall_fonts();  // waits for the file
    }
}

// A file that does not fit what would be built is never used: the atlas is
// rasterised again and the start goes on.
TEST_F(FontsTest, AForeignOrDamagedAtlasFileIsIgnored) {
    const fs::path cache = root_ / "cache/vandrel/font-atlas";
    install_fonts(NerdFontSearch{}, cache);
    bake({{"proportional", 14}});
    const AtlasPicture built = picture(fonts(), {{"proportional", 14}});
    uninstall_fonts();
    std::ifstream in(cache, std::ios::binary);
    const std::vector<unsigned char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 1000u);

    struct Case {
        const char* name;
        std::function<void()> prepare;  // makes the file or the start different
    };
    const Case cases[] = {
        {"a byte changed in the pixels", [&] {
             auto bad = good;
             bad[bad.size() - 100] ^= 0x5A;
             write_file(cache, bad);
         }},
        {"cut short", [&] { write_file(cache, std::span(good).first(good.size() / 2)); }},
        {"not an atlas file", [&] { write_garbage(cache, 4096); }},
        {"other fonts (a Nerd Font appeared)", [&] {
             write_file(cache, good);
             write_file(user_fonts() / "FiraCodeNerdFontMono-Regular.ttf", embedded("FiraCode-Regular.ttf"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        install_fonts(default_nerd_font_search(), cache);
        bake({{"proportional", 14}});
        EXPECT_FALSE(fonts().atlas_from_cache());
        // With a Nerd Font the glyphs differ, rightly.
        if (!fs::exists(user_fonts())) {
            EXPECT_EQ(picture(fonts(), {{"proportional", 14}}).fonts, built.fonts);
        }
        uninstall_fonts();
    }

    // Another display scale rasterises again too.
    fs::remove_all(user_fonts());
    write_file(cache, good);
    install_fonts(NerdFontSearch{}, cache);
    fonts().set_raster_scale(2.0f);
    bake({{"proportional", 14}});
    EXPECT_FALSE(fonts().atlas_from_cache());
    EXPECT_GT(ImGui::GetIO().Fonts->TexWidth * ImGui::GetIO().Fonts->TexHeight, built.width * built.height);
}

}  // namespace
}  // namespace vandrel::gui
