// The embedded fonts, the font families built from them, and the fonts baked
// into ImGui's atlas at the sizes in use.
//
// [SECTION] Font definitions (what is registered, and the families)
// [SECTION] Nerd Font lookup
// [SECTION] Glyph coverage
// [SECTION] Fonts at the sizes in use (the atlas)
//
// A family is an ordered fallback list: its fonts are merged into one ImFont
// per size, and the first font that has a glyph wins. Sizes are rounded to
// half points and baked on first use; the atlas is rebuilt only between
// frames (`FontSystem::rebuild_if_needed`), so an ImFont* is good for the
// rest of the frame it was handed out in and no longer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImDrawList;
struct ImVec2;

namespace vandrel::gui {

// ---------------------------------------------------------------------------
// [SECTION] Font definitions
// ---------------------------------------------------------------------------

inline constexpr std::string_view kProportional = "proportional";  // the default family
inline constexpr std::string_view kMonospace = "monospace";

struct FontData {
    std::span<const unsigned char> bytes;                  // what the atlas reads; never copied
    std::shared_ptr<const std::vector<unsigned char>> owned;  // set when the bytes were read from disk
};

struct FontDefinitions {
    std::map<std::string, FontData, std::less<>> font_data;                  // name → data
    std::map<std::string, std::vector<std::string>, std::less<>> families;   // name → fallback list
};

// What the toolkit brings by itself: the two standard families. Dear ImGui's
// only built-in font is a 13 px ASCII bitmap face that every embedded font
// covers, so the lists start empty.
FontDefinitions toolkit_default_definitions();

// Registers one font under `name` by reference; an existing font of that
// name is replaced.
void add_font_data(FontDefinitions& defs, std::string name, std::span<const unsigned char> bytes);
void add_font_data(FontDefinitions& defs, std::string name, std::vector<unsigned char> owned_bytes);
// The list `name`, "fira", then the fallbacks (used for "medium" and "semibold").
std::vector<std::string> add_font_family(std::string_view name, std::span<const std::string> fallbacks);

struct NerdFontSearch {
    std::vector<std::filesystem::path> folders;  // in search order
    std::uintmax_t max_bytes = 64ull << 20;      // a bigger file counts as unreadable
};

// The folders a Nerd Font is looked for in: ~/Library/Fonts, /Library/Fonts,
// ~/.local/share/fonts (the home ones only with a home directory).
NerdFontSearch default_nerd_font_search();

// The definitions `install_fonts` hands to the atlas: the embedded fonts, the
// optional Nerd Font, and every family, built on top of `base`.
FontDefinitions build_font_definitions(FontDefinitions base, const NerdFontSearch& search);

// ---------------------------------------------------------------------------
// [SECTION] Nerd Font lookup
// ---------------------------------------------------------------------------

// Rank of a file name as a Nerd Font candidate: 0 for a monospaced regular
// Nerd Font ("...NerdFontMono...Regular.ttf"), 1 for another regular Nerd
// Font, none for anything else. Case is ignored.
std::optional<int> nerd_font_rank(std::string_view file_name);
// The first best-ranked candidate across the folders, in listing order.
std::optional<std::filesystem::path> find_nerd_font(std::span<const std::filesystem::path> folders);
// The whole file when it is at most `max_bytes` and FreeType can open it as
// a font; the reason otherwise.
std::expected<std::vector<unsigned char>, std::string> read_font_file(const std::filesystem::path& path,
                                                                      std::uintmax_t max_bytes);
// True when FreeType opens the bytes as a font face.
bool freetype_accepts(std::span<const unsigned char> bytes);

// ---------------------------------------------------------------------------
// [SECTION] Glyph coverage
// ---------------------------------------------------------------------------

// The code point ranges baked into the atlas, as ImGui's zero-terminated
// list of inclusive pairs. Text fonts get the text ranges (Latin, Greek,
// punctuation, arrows, mathematical operators, technical signs, box drawing,
// blocks, geometric shapes), never the private-use area, so the icon fonts
// and a Nerd Font own it; the icon fonts get only the private-use area; a
// Nerd Font gets both.
const std::uint16_t* text_glyph_ranges();
const std::uint16_t* icon_glyph_ranges();
const std::uint16_t* all_glyph_ranges();
// The ranges a registered font is baked with, by its name.
const std::uint16_t* glyph_ranges_for(std::string_view font_name);

// True when `font` has its own glyph for `c`. Everything else (including any
// code point above U+FFFF, which ImGui's 16-bit characters cannot hold) is
// drawn by our text code with `draw_replacement_box`.
bool can_draw(const ImFont* font, char32_t c);
// The replacement box for an undrawable character at `pos` (top-left of the
// line), `size` points high, in `color` (ImGui's packed colour).
void draw_replacement_box(ImDrawList* list, ImVec2 pos, float size, std::uint32_t color);
// How far the box advances the pen at `size` points.
float replacement_box_advance(float size);

// ---------------------------------------------------------------------------
// [SECTION] Fonts at the sizes in use
// ---------------------------------------------------------------------------

// A font size rounded to half points and kept within 4..256 (NaN gives 4):
// the key under which it is baked.
int half_points(float size);

class FontSystem {
public:
    struct Limits {
        int max_fonts = 48;                         // baked (family, size) pairs at most (the workbench with a document and a modal needs ~30)
        double max_texels = 4096.0 * 4096.0 * 0.6;  // estimated atlas area allowed
    };

    explicit FontSystem(ImFontAtlas* atlas);
    FontSystem(const FontSystem&) = delete;
    FontSystem& operator=(const FontSystem&) = delete;
    ~FontSystem();

    // Takes the definitions; every baked size is dropped and the default
    // family's default size is queued. The atlas follows at the next rebuild.
    void set_definitions(FontDefinitions defs);
    const FontDefinitions& definitions() const { return defs_; }
    void set_limits(Limits limits) { limits_ = limits; }

    // A file that keeps the atlas built in the first frames of a run. When it
    // matches these definitions, its sizes are queued at once and the first
    // rebuild that needs no other size takes its glyphs and pixels from it
    // instead of rasterising them again. Call after set_definitions; an empty
    // path turns it off. A missing, foreign or damaged file is ignored.
    void set_atlas_cache(std::filesystem::path file);
    // True when the atlas in use came from the cache file.
    bool atlas_from_cache() const { return from_cache_; }

    // The font ImGui uses when no other is pushed, e.g. (proportional, 14).
    void set_default(std::string_view family, float size);
    // Glyphs are rasterised at points × scale (the display's pixels per
    // point) and drawn back at their size in points. A change rebakes.
    void set_raster_scale(float pixels_per_point);

    // The font of `family` at `size` points. When that size is not baked yet
    // it is queued (and a repaint asked for); this frame gets the nearest
    // baked size of the family, else the default font. Null only before the
    // first rebuild, or for a family that does not exist.
    ImFont* font(std::string_view family, float size);
    // True when (family, size) is baked and can be drawn this frame.
    bool is_baked(std::string_view family, float size) const;

    // Between frames only: bakes the queued sizes, evicts old ones to stay
    // within the limits, rebuilds the atlas and points ImGui's default font at
    // it. True when the atlas changed (the renderer must upload it again).
    // The sizes the first two frames ask for are baked together before the
    // third. A build that replaces stand-ins asks for a frame (the
    // thread-safe request_repaint), so the real glyphs are drawn without
    // input. With VANDREL_TRACE set, each build is logged on stderr as
    // "fonts: atlas build {n} at frame {check} ({+added -dropped}): ...",
    // and such a request as "fonts: atlas ready after stand-ins, ...".
    bool rebuild_if_needed();
    bool needs_rebuild() const;

    // Bumped by every rebuild; renderers compare it with the generation of
    // the texture they hold.
    std::uint64_t generation() const { return generation_; }
    std::size_t baked_count() const { return baked_.size(); }
    ImFontAtlas* atlas() const { return atlas_; }

private:
    struct Key {
        std::string family;
        int half = 0;
        auto operator<=>(const Key&) const = default;
    };
    struct Baked {
        ImFont* font = nullptr;
        std::uint64_t last_used = 0;  // frame stamp of the last request
        double texels = 0;            // atlas area its glyphs took
    };

    struct CachedFont;
    struct CachedAtlas;

    double estimate_texels(const Key& key) const;
    void bake(const Key& key, Baked& into);
    void paint_replacement_glyphs();
    std::uint64_t fingerprint() const;
    std::string build_reason(const std::vector<Key>& keep) const;
    bool cache_covers(const std::vector<Key>& keep) const;
    void load_cached_atlas(std::uint64_t now);
    void write_atlas_cache();

    ImFontAtlas* atlas_;
    FontDefinitions defs_;
    std::vector<FontDefinitions> retired_;  // replaced definitions the atlas may still point into
    Limits limits_;
    std::map<Key, Baked> baked_;
    std::map<Key, std::uint64_t> pending_;  // requested, not baked yet → request stamp
    std::map<std::string, double, std::less<>> texels_per_px2_;  // measured per family
    std::vector<int> box_rects_;            // custom rects of the replacement glyphs
    Key default_{std::string(kProportional), 28};
    float raster_scale_ = 1.0f;
    float built_scale_ = 1.0f;
    std::uint64_t stamp_ = 1;  // advances once per rebuild check (once a frame)
    std::uint64_t generation_ = 0;
    bool dirty_ = true;
    // A size was asked for between frames (the application asking for its
    // settings' sizes before the first one): baked at the next check, so
    // the first frame draws with it and not with a stand-in.
    bool asked_between_frames_ = false;
    // A frame was handed a stand-in since the last build: the next build
    // asks for a frame (request_repaint) once the real glyphs are in.
    bool stand_ins_drawn_ = false;
    std::string dirty_reason_ = "first";  // why the next build must happen whatever is asked for
    std::filesystem::path cache_file_;
    std::shared_ptr<CachedAtlas> cached_;  // read at start, dropped by the first rebuild
    bool from_cache_ = false;
    std::thread cache_writer_;  // the last write of the cache file
};

// The font system of the running window (and of a headless test), created by
// `install_fonts` for ImGui's current context.
FontSystem* current_fonts();
// Its generation (which changes when glyphs move), 0 without one: what a
// cache of laid-out text keys on.
std::uint64_t current_font_generation();

// Builds the definitions (embedded fonts, the optional Nerd Font from the
// user's font folders) and hands them to a font system for ImGui's current
// context's atlas. Cannot fail: a missing or broken Nerd Font is left out.
// With `atlas_cache`, the atlas of the first frames is kept in that file
// (`FontSystem::set_atlas_cache`).
void install_fonts(const NerdFontSearch& search = default_nerd_font_search(),
                   const std::filesystem::path& atlas_cache = {});
// Where the program keeps its atlas between runs (in the cache folder).
std::filesystem::path default_atlas_cache();
// Drops the font system (before ImGui's context goes).
void uninstall_fonts();

// Called by the run loop before ImGui::NewFrame: rebuilds the atlas when
// sizes were asked for, then tells the renderer through the listener.
// True when the atlas changed.
bool prepare_fonts_for_frame();
// Called by the run loop after a frame is drawn: once the renderer holds the
// atlas (its texture id is set), the four-byte copy the upload was made from
// goes; the one-byte coverage stays for the software device and a rebuild.
// After a rebuild the heap's free pages also go back to the system.
void release_uploaded_font_pixels();
// The renderer's hook for a changed atlas: it must drop its font texture and
// upload the atlas again before it draws. One listener; a new one replaces it.
void set_font_atlas_listener(std::function<void()> on_changed);
bool has_font_atlas_listener();

// How much of the font atlas the glyphs cover, 0 to 1 (frame statistics).
float atlas_fill_ratio();

}  // namespace vandrel::gui
