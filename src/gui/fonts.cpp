#include "gui/fonts.h"

#include <fcntl.h>
#include <malloc.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <type_traits>
#include <utility>

#include "gui/repaint.h"
#include "platform/hash.h"
#include "platform/kept_file.h"
#include "platform/thread.h"
#include "platform/resources.h"
#include "platform/xdg.h"
#include "platform/numeric.h"

namespace vandrel::gui {

static_assert(sizeof(ImWchar) == sizeof(std::uint16_t), "glyph ranges are built for 16-bit ImWchar");

// ---------------------------------------------------------------------------
// Font definitions
// ---------------------------------------------------------------------------

namespace {

struct EmbeddedFont {
    const char* name;
    const char* resource;
};

// Registered in this order; every one of them is a TrueType/OpenType file
// compiled into the program.
constexpr EmbeddedFont kEmbedded[] = {
    {"inter", "resources/fonts/Inter-Regular.otf"},
    {"inter-medium", "resources/fonts/Inter-Medium.otf"},
    {"inter-semibold", "resources/fonts/Inter-SemiBold.otf"},
    {"fira", "resources/fonts/FiraCode-Regular.ttf"},
    {"fira-medium", "resources/fonts/FiraCode-Medium.ttf"},
    {"fira-bold", "resources/fonts/FiraCode-Bold.ttf"},
    {"symbols", "resources/fonts/material-symbols-rounded.ttf"},
    {"symbols-filled", "resources/fonts/material-symbols-rounded-filled.ttf"},
};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Number of UTF-8 characters, an invalid byte counting as one (replaced).
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void insert_at(std::vector<std::string>& list, std::size_t pos, std::string name) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(pos, list.size())), std::move(name));
}

}  // namespace

FontDefinitions toolkit_default_definitions() {
    FontDefinitions defs;
    defs.families[std::string(kProportional)] = {};
    defs.families[std::string(kMonospace)] = {};
    return defs;
}

void add_font_data(FontDefinitions& defs, std::string name, std::span<const unsigned char> bytes) {
    defs.font_data[std::move(name)] = FontData{bytes, nullptr};
}

void add_font_data(FontDefinitions& defs, std::string name, std::vector<unsigned char> owned_bytes) {
    auto owned = std::make_shared<const std::vector<unsigned char>>(std::move(owned_bytes));
    defs.font_data[std::move(name)] = FontData{std::span<const unsigned char>(*owned), owned};
}

std::vector<std::string> add_font_family(std::string_view name, std::span<const std::string> fallbacks) {
    std::vector<std::string> list{std::string(name), "fira"};
    list.insert(list.end(), fallbacks.begin(), fallbacks.end());
    return list;
}

NerdFontSearch default_nerd_font_search() {
    NerdFontSearch s;
    const auto home = xdg::home_dir();
    if (home) s.folders.push_back(*home / "Library/Fonts");
    s.folders.push_back("/Library/Fonts");
    if (home) s.folders.push_back(*home / ".local/share/fonts");
    return s;
}

FontDefinitions build_font_definitions(FontDefinitions defs, const NerdFontSearch& search) {
    for (const EmbeddedFont& f : kEmbedded) {
        const auto bytes = resources::find(f.resource);
        if (!bytes.empty()) add_font_data(defs, f.name, bytes);
    }

    bool nerd = false;
    if (auto choice = find_nerd_font(search.folders)) {
        if (auto bytes = read_font_file(*choice, search.max_bytes)) {
            add_font_data(defs, "nerd", std::move(*bytes));
            nerd = true;
        }
    }

    auto& prop = defs.families[std::string(kProportional)];
    insert_at(prop, 0, "inter");
    insert_at(prop, 1, "fira");
    auto& mono = defs.families[std::string(kMonospace)];
    insert_at(mono, 0, "fira");
    insert_at(mono, 1, "inter");
    if (nerd) insert_at(mono, 2, "nerd");

    const std::vector<std::string> defaults(prop.begin() + 2, prop.end());
    defs.families["medium"] = add_font_family("inter-medium", defaults);
    defs.families["semibold"] = add_font_family("inter-semibold", defaults);
    defs.families["mono-medium"] = {"fira-medium", "inter"};
    std::vector<std::string> bold{"fira-bold", "fira", "inter"};
    if (nerd) bold.push_back("nerd");
    defs.families["monospace-bold"] = std::move(bold);
    defs.families["icons"] = {"symbols"};
    defs.families["icons-filled"] = {"symbols-filled"};
    return defs;
}

// ---------------------------------------------------------------------------
// Nerd Font lookup
// ---------------------------------------------------------------------------

std::optional<int> nerd_font_rank(std::string_view file_name) {
    const std::string n = ascii_lower(file_name);
    if (n.find("nerd") == std::string::npos || char_count(n) < 4) return std::nullopt;
    if (!ends_with(n, ".ttf") && !ends_with(n, ".otf")) return std::nullopt;
    if (n.find("regular") == std::string::npos) return std::nullopt;
    return n.find("nerdfontmono") != std::string::npos ? 0 : 1;
}

std::optional<std::filesystem::path> find_nerd_font(std::span<const std::filesystem::path> folders) {
    std::optional<std::filesystem::path> choice;
    int best = 2;
    for (const auto& folder : folders) {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec), end;
        if (ec) continue;
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            const auto rank = nerd_font_rank(it->path().filename().string());
            if (rank && *rank < best) {
                best = *rank;
                choice = it->path();
            }
        }
    }
    return choice;
}

bool freetype_accepts(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return false;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return false;
    FT_Face face = nullptr;
    bool ok = FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0;
    // The atlas builder needs a Unicode character map as well; without one
    // the whole atlas build would fail.
    if (ok) ok = FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0 && face->num_glyphs > 0;
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
}

std::expected<std::vector<unsigned char>, std::string> read_font_file(const std::filesystem::path& path,
                                                                      std::uintmax_t max_bytes) {
    // Non-blocking open: a FIFO under a font's name must not stall the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(std::generic_category().message(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(std::generic_category().message(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes)
        return std::unexpected(std::string("file too large for a font"));
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::unexpected(std::generic_category().message(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    if (!freetype_accepts(bytes)) return std::unexpected(std::string("not a font FreeType can read"));
    return bytes;
}

// ---------------------------------------------------------------------------
// Glyph coverage
// ---------------------------------------------------------------------------

namespace {

// U+FFFD is left out on purpose: every baked font gets our replacement box
// there, which ImGui then also uses for characters it has no glyph for.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x03FF,  // Basic Latin, Latin-1, Latin Extended A/B, IPA, modifiers, diacritics, Greek
    0x1E00, 0x1EFF,  // Latin Extended Additional
    0x2000, 0x23FF,  // punctuation, super/subscripts, currency, letterlike, number forms,
                     // arrows, mathematical operators, technical signs
    0x2423, 0x2423,  // the open box, the space key's label
    0x2500, 0x25FF,  // box drawing, block elements, geometric shapes
    0x2630, 0x2630,  // the trigram that stands for the menu button in messages
    0,
};
constexpr ImWchar kIconRanges[] = {
    0xE000, 0xF8FF,  // private use: the icon fonts, a Nerd Font's extra glyphs
    0,
};
constexpr ImWchar kAllRanges[] = {
    0x0020, 0x03FF, 0x1E00, 0x1EFF, 0x2000, 0x23FF, 0x2423, 0x2423, 0x2500, 0x25FF, 0x2630, 0x2630, 0xE000, 0xF8FF, 0,
};

constexpr ImWchar kReplacementChar = 0xFFFD;

// The box, in fractions of the font size: its left and top edge, width,
// height, and the pen advance.
constexpr float kBoxLeft = 0.08f, kBoxTop = 0.22f, kBoxWidth = 0.44f, kBoxHeight = 0.72f, kBoxAdvance = 0.6f;

float box_stroke(float size_px) { return std::max(1.0f, std::round(size_px / 14.0f)); }

}  // namespace

const std::uint16_t* text_glyph_ranges() { return kTextRanges; }
const std::uint16_t* icon_glyph_ranges() { return kIconRanges; }
const std::uint16_t* all_glyph_ranges() { return kAllRanges; }

const std::uint16_t* glyph_ranges_for(std::string_view font_name) {
    if (font_name.starts_with("symbols")) return kIconRanges;
    if (font_name == "nerd") return kAllRanges;
    return kTextRanges;
}

bool can_draw(const ImFont* font, char32_t c) {
    if (!font || c > 0xFFFF) return false;
    return font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

void draw_replacement_box(ImDrawList* list, ImVec2 pos, float size, std::uint32_t color) {
    if (!list || !(size > 0)) return;
    const ImVec2 a(pos.x + kBoxLeft * size, pos.y + kBoxTop * size);
    const ImVec2 b(a.x + kBoxWidth * size, a.y + kBoxHeight * size);
    list->AddRect(a, b, color, 0.0f, 0, box_stroke(size));
}

float replacement_box_advance(float size) { return size > 0 ? kBoxAdvance * size : 0.0f; }

// ---------------------------------------------------------------------------
// Fonts at the sizes in use
// ---------------------------------------------------------------------------

namespace {

// Builds up to this many rebuild checks (frames) into a run are the start's
// own and are kept in the atlas cache: the panels a start shows once its
// backends answer ask for their sizes well after the first frames.
constexpr std::uint64_t kCachedBuildChecks = 120;

// The first frames ask for their sizes one window at a time (ImGui shows an
// auto-sized window's content a frame late): sizes those frames ask for
// before this check are drawn with stand-ins and baked together, not a
// build each. Sizes asked for between frames are baked at the next check.
constexpr std::uint64_t kStartChecks = 3;

// VANDREL_TRACE: every atlas build is logged with what it added and dropped.
bool trace_builds() {
    static const bool on = std::getenv("VANDREL_TRACE") != nullptr;
    return on;
}

}  // namespace

int half_points(float size) {
    if (!(size == size)) return 8;
    const float s = std::clamp(size, 4.0f, 256.0f);
    return float_to_int<int>(std::round(s * 2.0f));
}

FontSystem::FontSystem(ImFontAtlas* atlas) : atlas_(atlas) {}

FontSystem::~FontSystem() {
    if (cache_writer_.joinable()) cache_writer_.join();
}

void FontSystem::set_definitions(FontDefinitions defs) {
    // The atlas still points into the old bytes until it is cleared.
    retired_.push_back(std::exchange(defs_, std::move(defs)));
    cached_.reset();  // made for other fonts
    baked_.clear();
    pending_.clear();
    pending_[default_] = stamp_;
    dirty_ = true;
    dirty_reason_ = "fonts";
}

void FontSystem::set_default(std::string_view family, float size) {
    Key k{std::string(family), half_points(size)};
    if (k == default_) return;
    default_ = std::move(k);
    auto it = baked_.find(default_);
    if (it != baked_.end()) {
        ImGui::GetIO().FontDefault = it->second.font;
        it->second.last_used = stamp_;
    } else {
        pending_.emplace(default_, stamp_);
    }
}

void FontSystem::set_raster_scale(float pixels_per_point) {
    const float s = (pixels_per_point == pixels_per_point) ? std::clamp(pixels_per_point, 0.5f, 4.0f) : 1.0f;
    if (std::fabs(s - raster_scale_) < 1e-3f) return;
    raster_scale_ = s;
    dirty_ = true;
    dirty_reason_ = "display scale";
}

ImFont* FontSystem::font(std::string_view family, float size) {
    Key k{std::string(family), half_points(size)};
    if (auto it = baked_.find(k); it != baked_.end()) {
        it->second.last_used = stamp_;
        return it->second.font;
    }
    if (!defs_.families.contains(family)) return nullptr;
    const ImGuiContext* g = ImGui::GetCurrentContext();
    const bool in_frame = g && g->WithinFrameScope;
    if (pending_.emplace(k, stamp_).second) {
        if (!in_frame) asked_between_frames_ = true;
        request_repaint();
    }
    if (in_frame) stand_ins_drawn_ = true;
    // Stand-in for this frame: the nearest baked size of the family.
    ImFont* nearest = nullptr;
    int best = 1 << 30;
    for (auto& [key, b] : baked_) {
        if (key.family != family) continue;
        const int d = std::abs(key.half - k.half);
        if (d < best) {
            best = d;
            nearest = b.font;
        }
    }
    if (nearest) return nearest;
    auto def = baked_.find(default_);
    return def != baked_.end() ? def->second.font : nullptr;
}

bool FontSystem::is_baked(std::string_view family, float size) const {
    return baked_.contains(Key{std::string(family), half_points(size)});
}

bool FontSystem::needs_rebuild() const { return dirty_ || !pending_.empty(); }

double FontSystem::estimate_texels(const Key& key) const {
    const double px = key.half * 0.5 * raster_scale_ + 2.0;  // padding around each glyph
    auto it = texels_per_px2_.find(key.family);
    // Before the first measurement: a generous guess for a text family.
    const double per = it != texels_per_px2_.end() ? it->second : 900.0;
    return per * px * px;
}

void FontSystem::bake(const Key& key, Baked& into) {
    into.font = nullptr;
    auto fam = defs_.families.find(key.family);
    if (fam == defs_.families.end()) return;
    const float px = static_cast<float>(key.half) * 0.5f * raster_scale_;
    ImFont* font = nullptr;
    for (const std::string& name : fam->second) {
        auto data = defs_.font_data.find(name);
        if (data == defs_.font_data.end() || data->second.bytes.empty()) continue;
        ImFontConfig cfg;
        cfg.FontData = const_cast<unsigned char*>(data->second.bytes.data());  // only read
        cfg.FontDataSize = static_cast<int>(data->second.bytes.size());
        // Handed over as owned, since the atlas copies data it does not own
        // (megabytes per font and size); taken back right after, so the
        // atlas never frees it: the bytes stay ours, alive until the next Clear.
        cfg.FontDataOwnedByAtlas = true;
        cfg.SizePixels = px;
        cfg.GlyphRanges = glyph_ranges_for(name);
        cfg.MergeMode = font != nullptr;
        cfg.OversampleH = cfg.OversampleV = 1;
        std::snprintf(cfg.Name, sizeof(cfg.Name), "%s %s %.1f", key.family.c_str(), name.c_str(), key.half * 0.5);
        ImFont* f = atlas_->AddFont(&cfg);
        atlas_->ConfigData.back().FontDataOwnedByAtlas = false;
        if (!font) font = f;
    }
    if (!font) return;
    // Our replacement box at U+FFFD, which is also ImGui's fallback glyph.
    const int w = std::max(2, float_to_int<int>(std::round(kBoxWidth * px)));
    const int h = std::max(2, float_to_int<int>(std::round(kBoxHeight * px)));
    box_rects_.push_back(atlas_->AddCustomRectFontGlyph(font, kReplacementChar, w, h, kBoxAdvance * px,
                                                       ImVec2(std::round(kBoxLeft * px), std::round(kBoxTop * px))));
    into.font = font;
}

void FontSystem::paint_replacement_glyphs() {
    for (int index : box_rects_) {
        const ImFontAtlasCustomRect* r = atlas_->GetCustomRectByIndex(index);
        if (!r || !r->IsPacked()) continue;
        const int stroke = float_to_int<int>(box_stroke(static_cast<float>(r->Height) / kBoxHeight));
        for (int y = 0; y < r->Height; ++y) {
            for (int x = 0; x < r->Width; ++x) {
                const bool edge = x < stroke || y < stroke || x >= r->Width - stroke || y >= r->Height - stroke;
                const std::size_t at = static_cast<std::size_t>(r->Y + y) * static_cast<std::size_t>(atlas_->TexWidth) +
                                       static_cast<std::size_t>(r->X + x);
                if (atlas_->TexPixelsAlpha8) atlas_->TexPixelsAlpha8[at] = edge ? 0xFF : 0x00;
                if (atlas_->TexPixelsRGBA32) atlas_->TexPixelsRGBA32[at] = edge ? IM_COL32_WHITE : 0u;
            }
        }
    }
}

bool FontSystem::rebuild_if_needed() {
    const std::uint64_t now = stamp_++;
    if (!needs_rebuild() || atlas_->Locked) return false;
    if (!dirty_ && !asked_between_frames_ && !baked_.empty() && now < kStartChecks) return false;

    // Priority: the default font, fonts drawn this frame, new requests, then
    // the rest by how recently they were used.
    std::vector<Key> order;
    order.push_back(default_);
    for (auto& [k, b] : baked_)
        if (b.last_used == now && k != default_) order.push_back(k);
    std::vector<std::pair<std::uint64_t, Key>> requested;
    for (auto& [k, t] : pending_) requested.emplace_back(t, k);
    std::stable_sort(requested.begin(), requested.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [t, k] : requested)
        if (k != default_ && !baked_.contains(k)) order.push_back(k);
    std::vector<std::pair<std::uint64_t, Key>> older;
    for (auto& [k, b] : baked_)
        if (b.last_used != now && k != default_) older.emplace_back(b.last_used, k);
    std::stable_sort(older.begin(), older.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [t, k] : older) order.push_back(k);

    std::vector<Key> keep;
    double texels = 0;
    for (const Key& k : order) {
        if (!defs_.families.contains(k.family)) continue;
        if (std::find(keep.begin(), keep.end(), k) != keep.end()) continue;
        const double cost = estimate_texels(k);
        if (!keep.empty() && (static_cast<int>(keep.size()) >= limits_.max_fonts || texels + cost > limits_.max_texels))
            continue;
        keep.push_back(k);
        texels += cost;
    }
    pending_.clear();

    bool same = !dirty_ && keep.size() == baked_.size();
    if (same)
        for (const Key& k : keep) same = same && baked_.contains(k);
    if (same) return false;
    const std::string why = trace_builds() ? build_reason(keep) : std::string();

    std::map<Key, std::uint64_t> last_used;
    for (auto& [k, b] : baked_) last_used[k] = b.last_used;
    atlas_->Clear();
    retired_.clear();
    atlas_->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas_->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    atlas_->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    box_rects_.clear();
    baked_.clear();
    from_cache_ = cache_covers(keep);
    if (from_cache_) {
        load_cached_atlas(now);
    } else {
        for (const Key& k : keep) {
            Baked b;
            bake(k, b);
            if (!b.font) continue;
            auto lu = last_used.find(k);
            b.last_used = lu != last_used.end() ? lu->second : now;
            baked_.emplace(k, b);
        }
        if (!baked_.empty()) {
            atlas_->Build();
            paint_replacement_glyphs();
        }
    }
    // Only the start's own atlas is worth keeping: later sizes come from zooms
    // and dialogs.
    const bool keep_in_cache = !from_cache_ && !baked_.empty() && now <= kCachedBuildChecks;
    cached_.reset();
    built_scale_ = raster_scale_;
    dirty_ = false;
    asked_between_frames_ = false;
    dirty_reason_.clear();
    ++generation_;

    // Measure what each family's glyphs take, for the next estimates.
    const float inv_scale = 1.0f / raster_scale_;
    for (auto& [k, b] : baked_) {
        b.font->Scale = inv_scale;  // laid out in points, rasterised in pixels
        double area = 0;
        for (const ImFontGlyph& g : b.font->Glyphs)
            area += (static_cast<double>(g.X1 - g.X0) + 2.0) * (static_cast<double>(g.Y1 - g.Y0) + 2.0);
        b.texels = area;
        const double px = k.half * 0.5 * raster_scale_ + 2.0;
        texels_per_px2_[k.family] = std::max(area / (px * px), 1.0);
    }
    auto def = baked_.find(default_);
    ImGui::GetIO().FontDefault = def != baked_.end() ? def->second.font : nullptr;
    if (keep_in_cache) write_atlas_cache();
    if (trace_builds())
        std::fprintf(stderr, "fonts: atlas build %llu at frame %llu (%s): %zu fonts, %d x %d, %s\n",
                     static_cast<unsigned long long>(generation_), static_cast<unsigned long long>(now), why.c_str(),
                     baked_.size(), atlas_->TexWidth, atlas_->TexHeight,
                     from_cache_ ? "from the kept atlas" : "rasterised");
    // Frames drew stand-ins (boxes where a family had no size yet) and
    // ImGui sized its windows by them: the real glyphs get a frame of their
    // own after this one, whatever else asks for frames.
    if (std::exchange(stand_ins_drawn_, false)) {
        request_repaint();
        if (trace_builds()) std::fprintf(stderr, "fonts: atlas ready after stand-ins, a frame asked for\n");
    }
    return true;
}

std::string FontSystem::build_reason(const std::vector<Key>& keep) const {
    std::string why = dirty_reason_;
    const auto add = [&](char sign, const Key& k) {
        if (!why.empty()) why += ' ';
        why += sign + k.family + ' ' + std::to_string(k.half / 2) + (k.half % 2 ? ".5" : "");
    };
    for (const Key& k : keep)
        if (!baked_.contains(k)) add('+', k);
    for (const auto& [k, b] : baked_)
        if (std::find(keep.begin(), keep.end(), k) == keep.end()) add('-', k);
    return why;
}

// ---------------------------------------------------------------------------
// The atlas kept between runs
// ---------------------------------------------------------------------------
// Rasterising the start's fonts is most of the work before the first frame.
// The file holds what a build produced (glyphs, metrics, the coverage
// pixels) under a fingerprint of everything that shapes it: the font bytes,
// families, glyph ranges, builder settings and this code's own layout.

namespace {

constexpr std::string_view kCacheMagic = "VNDATLS2";
constexpr std::uint32_t kMaxCachedFonts = 64;
constexpr std::uint32_t kMaxCachedGlyphs = 1u << 16;
constexpr int kMaxCachedSide = 16384;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return fnv1a64_value(v, h); }

std::uint64_t mix_bytes(std::uint64_t h, std::span<const unsigned char> bytes) {
    return mix(fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), h), bytes.size());
}

std::uint64_t mix_text(std::uint64_t h, std::string_view text) { return mix(fnv1a64(text, h), text.size()); }

class Writer {
public:
    template <class T>
    void put(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        const char* p = reinterpret_cast<const char*>(&v);
        out.insert(out.end(), p, p + sizeof(T));
    }
    void put_bytes(const void* data, std::size_t n) {
        const char* p = static_cast<const char*>(data);
        out.insert(out.end(), p, p + n);
    }
    std::vector<char> out;
};

class Reader {
public:
    explicit Reader(std::span<const char> in) : in_(in) {}
    template <class T>
    bool get(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (in_.size() - at_ < sizeof(T)) return false;
        std::memcpy(&v, in_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool get_bytes(void* data, std::size_t n) {
        if (in_.size() - at_ < n) return false;
        std::memcpy(data, in_.data() + at_, n);
        at_ += n;
        return true;
    }
    bool at_end() const { return at_ == in_.size(); }

private:
    std::span<const char> in_;
    std::size_t at_ = 0;
};

}  // namespace

struct FontSystem::CachedFont {
    Key key;
    float font_size = 0, ascent = 0, descent = 0;
    int metrics_surface = 0;
    std::vector<ImFontGlyph> glyphs;
};

struct FontSystem::CachedAtlas {
    float scale = 1.0f;
    std::vector<CachedFont> fonts;
    int width = 0, height = 0;
    ImVec2 uv_scale, uv_white;
    ImVec4 uv_lines[IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1];
    std::vector<unsigned char> pixels;  // one byte of coverage per texel
};

std::uint64_t FontSystem::fingerprint() const {
    // This file's own time stamp stands for the way it bakes (oversampling,
    // the replacement box): a changed build does not read an older file.
    std::uint64_t h = mix_text(kFnvOffset, __TIMESTAMP__);
    h = mix(h, IMGUI_VERSION_NUM);
    h = mix(h, sizeof(ImFontGlyph));
    h = mix(h, ImGuiFreeTypeBuilderFlags_LightHinting);
    h = mix(h, ImFontAtlasFlags_NoPowerOfTwoHeight);
    h = mix(h, std::bit_cast<std::uint32_t>(kBoxLeft + kBoxTop * 3 + kBoxWidth * 7 + kBoxHeight * 11 + kBoxAdvance * 13));
    for (const auto& [name, data] : defs_.font_data) {
        h = mix_text(h, name);
        // A font file's table directory (with every table's checksum) is at
        // its start: the head and the tail tell files apart without reading
        // megabytes, and without paging in fonts a cached start never reads.
        const auto bytes = data.bytes;
        const std::size_t edge = std::min<std::size_t>(bytes.size(), 4096);
        h = mix_bytes(h, bytes.first(edge));
        h = mix_bytes(h, bytes.last(edge));
        h = mix(h, bytes.size());
        for (const std::uint16_t* r = glyph_ranges_for(name); *r; ++r) h = mix(h, *r);
    }
    for (const auto& [name, list] : defs_.families) {
        h = mix_text(h, name);
        for (const std::string& font : list) h = mix_text(h, font);
        h = mix(h, list.size());
    }
    return h;
}

void FontSystem::set_atlas_cache(std::filesystem::path file) {
    cache_file_ = std::move(file);
    cached_.reset();
    if (cache_file_.empty()) return;
    const std::optional<std::string> body = read_kept_file(cache_file_, kCacheMagic);
    if (!body) return;

    Reader r(*body);
    auto atlas = std::make_shared<CachedAtlas>();
    std::uint64_t print = 0;
    std::uint32_t font_count = 0;
    if (!r.get(print) || print != fingerprint() || !r.get(atlas->scale) || !r.get(font_count) ||
        font_count == 0 || font_count > kMaxCachedFonts)
        return;
    for (std::uint32_t i = 0; i < font_count; ++i) {
        CachedFont f;
        std::uint32_t name_size = 0, glyph_count = 0;
        if (!r.get(name_size) || name_size > 256) return;
        f.key.family.resize(name_size);
        if (!r.get_bytes(f.key.family.data(), name_size) || !r.get(f.key.half) || !r.get(f.font_size) ||
            !r.get(f.ascent) || !r.get(f.descent) || !r.get(f.metrics_surface) || !r.get(glyph_count) ||
            glyph_count > kMaxCachedGlyphs)
            return;
        if (!defs_.families.contains(f.key.family)) return;
        f.glyphs.resize(glyph_count);
        if (!r.get_bytes(f.glyphs.data(), glyph_count * sizeof(ImFontGlyph))) return;
        // The lookup tables are sized by the largest code point: only what
        // 16-bit characters can name is taken.
        for (const ImFontGlyph& g : f.glyphs)
            if (g.Codepoint > 0xFFFF) return;
        atlas->fonts.push_back(std::move(f));
    }
    if (!r.get(atlas->width) || !r.get(atlas->height) || atlas->width <= 0 || atlas->height <= 0 ||
        atlas->width > kMaxCachedSide || atlas->height > kMaxCachedSide || !r.get(atlas->uv_scale) ||
        !r.get(atlas->uv_white) || !r.get_bytes(atlas->uv_lines, sizeof(atlas->uv_lines)))
        return;
    atlas->pixels.resize(static_cast<std::size_t>(atlas->width) * static_cast<std::size_t>(atlas->height));
    if (!r.get_bytes(atlas->pixels.data(), atlas->pixels.size()) || !r.at_end()) return;

    // The kept atlas's sizes count as asked for: the first rebuild wants no more.
    for (const CachedFont& f : atlas->fonts) pending_.emplace(f.key, stamp_);
    cached_ = std::move(atlas);
}

bool FontSystem::cache_covers(const std::vector<Key>& keep) const {
    if (!cached_ || std::fabs(cached_->scale - raster_scale_) > 1e-6f || keep.empty()) return false;
    for (const Key& k : keep) {
        const bool there = std::any_of(cached_->fonts.begin(), cached_->fonts.end(),
                                       [&](const CachedFont& f) { return f.key == k; });
        if (!there) return false;
    }
    return true;
}

void FontSystem::load_cached_atlas(std::uint64_t now) {
    const CachedAtlas& c = *cached_;
    for (const CachedFont& cf : c.fonts) {
        ImFont* font = IM_NEW(ImFont);
        atlas_->Fonts.push_back(font);
        font->ContainerAtlas = atlas_;
        font->FontSize = cf.font_size;
        font->Ascent = cf.ascent;
        font->Descent = cf.descent;
        font->MetricsTotalSurface = cf.metrics_surface;
        font->Glyphs.resize(static_cast<int>(cf.glyphs.size()));
        if (!cf.glyphs.empty()) std::memcpy(font->Glyphs.Data, cf.glyphs.data(), cf.glyphs.size() * sizeof(ImFontGlyph));
        font->BuildLookupTable();
        baked_.emplace(cf.key, Baked{font, now, 0});
    }
    atlas_->TexWidth = c.width;
    atlas_->TexHeight = c.height;
    atlas_->TexUvScale = c.uv_scale;
    atlas_->TexUvWhitePixel = c.uv_white;
    std::memcpy(atlas_->TexUvLines, c.uv_lines, sizeof(c.uv_lines));
    atlas_->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(c.pixels.size()));
    std::memcpy(atlas_->TexPixelsAlpha8, c.pixels.data(), c.pixels.size());
    atlas_->TexReady = true;
}

void FontSystem::write_atlas_cache() {
    if (cache_file_.empty() || !atlas_->TexPixelsAlpha8) return;
    Writer w;
    w.put(fingerprint());
    w.put(raster_scale_);
    w.put(static_cast<std::uint32_t>(baked_.size()));
    for (const auto& [key, b] : baked_) {
        w.put(static_cast<std::uint32_t>(key.family.size()));
        w.put_bytes(key.family.data(), key.family.size());
        w.put(key.half);
        w.put(b.font->FontSize);
        w.put(b.font->Ascent);
        w.put(b.font->Descent);
        w.put(b.font->MetricsTotalSurface);
        w.put(static_cast<std::uint32_t>(b.font->Glyphs.Size));
        w.put_bytes(b.font->Glyphs.Data, static_cast<std::size_t>(b.font->Glyphs.Size) * sizeof(ImFontGlyph));
    }
    w.put(atlas_->TexWidth);
    w.put(atlas_->TexHeight);
    w.put(atlas_->TexUvScale);
    w.put(atlas_->TexUvWhitePixel);
    w.put_bytes(atlas_->TexUvLines, sizeof(atlas_->TexUvLines));
    w.put_bytes(atlas_->TexPixelsAlpha8,
                static_cast<std::size_t>(atlas_->TexWidth) * static_cast<std::size_t>(atlas_->TexHeight));

    // Written off the interface thread: the frame need not wait for the disk.
    if (cache_writer_.joinable()) cache_writer_.join();
    cache_writer_ = spawn_thread("font cache", [file = cache_file_, bytes = std::move(w.out)] {
        write_kept_file(file, kCacheMagic, std::string_view(bytes.data(), bytes.size()));
    });
}

// ---------------------------------------------------------------------------
// The window's font system
// ---------------------------------------------------------------------------

namespace {

struct Installed {
    ImGuiContext* context = nullptr;
    std::unique_ptr<FontSystem> fonts;
    std::function<void()> listener;
    bool rebuilt = false;  // since the last release_uploaded_font_pixels
};

Installed& installed() {
    static Installed* i = new Installed();  // lives until the process ends
    return *i;
}

}  // namespace

FontSystem* current_fonts() {
    Installed& i = installed();
    if (!i.fonts || i.context != ImGui::GetCurrentContext()) return nullptr;
    return i.fonts.get();
}

std::uint64_t current_font_generation() {
    FontSystem* fonts = current_fonts();
    return fonts ? fonts->generation() : 0;
}

namespace {

// The atlas reads the font bytes in place, so it forgets them before the
// font system that holds them goes (a later build would read freed memory).
void drop_fonts(Installed& i) {
    if (i.fonts && i.context && ImGui::GetCurrentContext() == i.context) ImGui::GetIO().Fonts->ClearInputData();
    i.fonts.reset();
}

}  // namespace

void install_fonts(const NerdFontSearch& search, const std::filesystem::path& atlas_cache) {
    Installed& i = installed();
    drop_fonts(i);
    i.context = ImGui::GetCurrentContext();
    i.fonts = std::make_unique<FontSystem>(ImGui::GetIO().Fonts);
    i.fonts->set_definitions(build_font_definitions(toolkit_default_definitions(), search));
    i.fonts->set_atlas_cache(atlas_cache);
}

std::filesystem::path default_atlas_cache() {
    auto cache = xdg::cache_home();
    return cache ? *cache / "vandrel" / "font-atlas" : std::filesystem::path();
}

void uninstall_fonts() {
    Installed& i = installed();
    drop_fonts(i);
    i.context = nullptr;
}

bool prepare_fonts_for_frame() {
    FontSystem* fonts = current_fonts();
    if (!fonts || !fonts->rebuild_if_needed()) return false;
    installed().rebuilt = true;
    if (installed().listener) installed().listener();
    return true;
}

void release_uploaded_font_pixels() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!atlas || !atlas->TexID) return;
    if (atlas->TexPixelsRGBA32) {
        IM_FREE(atlas->TexPixelsRGBA32);
        atlas->TexPixelsRGBA32 = nullptr;
    }
    // A rebuild leaves FreeType's and the packer's scratch free in the
    // middle of the heap, where the allocator keeps it unless asked.
    if (std::exchange(installed().rebuilt, false)) {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }
}

void set_font_atlas_listener(std::function<void()> on_changed) { installed().listener = std::move(on_changed); }

bool has_font_atlas_listener() { return static_cast<bool>(installed().listener); }

float atlas_fill_ratio() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!atlas || atlas->TexWidth <= 0 || atlas->TexHeight <= 0) return 0;
    double used = 0;
    for (ImFont* font : atlas->Fonts)
        for (const ImFontGlyph& g : font->Glyphs) used += static_cast<double>(g.U1 - g.U0) * (g.V1 - g.V0);
    return static_cast<float>(std::clamp(used, 0.0, 1.0));
}

}  // namespace vandrel::gui
