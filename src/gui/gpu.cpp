/*
 * Picks and opens the device that draws ImGui's output into an SDL window, through Vulkan, OpenGL
 * or SDL's software renderer, and hands it out as a GpuDevice. The order matters: gpu_window_flags
 * and gpu_prepare shape the window, so they come before it is created, and gpu_create then takes
 * that window with the same kind. In a frame, new_frame readies the backend and its font texture,
 * then render clears, draws, optionally copies the pixels out and presents. Image textures travel
 * as opaque ImTextureID values that only the device that made them can interpret. Failures while
 * opening a device or creating a texture come back as text, while a failed capture yields an empty
 * image and the frame is still presented.
 */
#include "gui/gpu.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "gui/screenshot.h"
#include "gui/software_raster.h"
#include "gui/vulkan.h"
#include "platform/numeric.h"

namespace vandrel::gui {

namespace {

// The few GL entry points we call ourselves (ImGui's backend loads its own).
using GLenum = unsigned int;
using GLbitfield = unsigned int;
using GLint = int;
using GLsizei = int;
using GLubyte = unsigned char;
constexpr GLenum kGlVendor = 0x1F00;
constexpr GLenum kGlRenderer = 0x1F01;
constexpr GLenum kGlVersion = 0x1F02;
constexpr GLbitfield kGlColorBufferBit = 0x00004000;
constexpr GLenum kGlTexture2d = 0x0DE1;
constexpr GLenum kGlTextureBinding2d = 0x8069;
constexpr GLenum kGlTextureMagFilter = 0x2800;
constexpr GLenum kGlTextureMinFilter = 0x2801;
constexpr GLenum kGlTextureWrapS = 0x2802;
constexpr GLenum kGlTextureWrapT = 0x2803;
constexpr GLint kGlLinear = 0x2601;
constexpr GLint kGlClampToEdge = 0x812F;
constexpr GLenum kGlRgba = 0x1908;
constexpr GLenum kGlUnsignedByte = 0x1401;
constexpr GLenum kGlUnpackRowLength = 0x0CF2;
constexpr GLenum kGlUnpackAlignment = 0x0CF5;
constexpr GLenum kGlMaxTextureSize = 0x0D33;
constexpr GLenum kGlNoError = 0;
constexpr GLenum kGlBack = 0x0405;
constexpr GLenum kGlPackRowLength = 0x0D02;
constexpr GLenum kGlPackAlignment = 0x0D05;
constexpr GLenum kGlReadFramebufferBinding = 0x8CAA;
constexpr GLenum kGlPixelPackBufferBinding = 0x88ED;

// Pointers start null and are filled by gpu_create from SDL's loader. It insists on GetString,
// Viewport, ClearColor and Clear, which is why render calls the last three unchecked; the rest may
// stay null, and the method that needs one tests it first.
struct GlFns {
    const GLubyte* (*GetString)(GLenum) = nullptr;
    void (*Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void (*ClearColor)(float, float, float, float) = nullptr;
    void (*Clear)(GLbitfield) = nullptr;
    void (*Finish)() = nullptr;
    void (*GenTextures)(GLsizei, unsigned*) = nullptr;
    void (*DeleteTextures)(GLsizei, const unsigned*) = nullptr;
    void (*BindTexture)(GLenum, unsigned) = nullptr;
    void (*TexParameteri)(GLenum, GLenum, GLint) = nullptr;
    void (*PixelStorei)(GLenum, GLint) = nullptr;
    void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void (*GetIntegerv)(GLenum, GLint*) = nullptr;
    GLenum (*GetError)() = nullptr;
    void (*ReadBuffer)(GLenum) = nullptr;
    void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;

    // Names what create_texture calls, so one missing entry point refuses the image before any GL
    // state is touched. A new GL call in create_texture belongs in this list too.
    bool has_textures() const {
        return GenTextures && DeleteTextures && BindTexture && TexParameteri && PixelStorei && TexImage2D &&
               GetIntegerv && GetError;
    }
};

// A null result from glGetString, or no glGetString at all, becomes an empty string. gpu_create
// relies on that: an empty renderer name marks the context as unusable.
std::string gl_string(const GlFns& gl, GLenum name) {
    const GLubyte* s = gl.GetString ? gl.GetString(name) : nullptr;
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Looks for the names of known CPU rasterisers anywhere in the renderer string, with case
// respected. A string such as "llvmpipe (LLVM, 256 bits)" matches on the first word; a renderer
// not listed here counts as hardware.
bool is_software_gl(const std::string& renderer) {
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"})
        if (renderer.find(word) != std::string::npos) return true;
    return false;
}

class GlDevice final : public GpuDevice {
public:
    GlDevice(SDL_Window* window, SDL_GLContext context, GlFns gl, int latency)
        : window_(window), context_(context), gl_(gl), latency_(latency) {}

    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

    void render(ImDrawData* data, const std::array<float, 4>& c, RgbaImage* capture) override {
        int w = 0, h = 0;
        // The size is asked for each frame and in pixels, not window points: on a display with two
        // pixels per point, an 800×600 window gives a 1600×1200 viewport. The same numbers size
        // the capture.
        SDL_GL_GetDrawableSize(window_, &w, &h);
        gl_.Viewport(0, 0, w, h);
        gl_.ClearColor(c[0], c[1], c[2], c[3]);
        gl_.Clear(kGlColorBufferBit);
        ImGui_ImplOpenGL3_RenderDrawData(data);
        // The back buffer's contents are undefined once swapped: read first.
        if (capture) *capture = read_back(w, h);
        SDL_GL_SwapWindow(window_);
        // A latency of one frame: the next frame starts only once this one is on screen.
        if (latency_ <= 1 && gl_.Finish) gl_.Finish();
    }

    AdapterReport adapter() const override {
        AdapterReport r;
        r.name = gl_string(gl_, kGlRenderer);
        r.api = "OpenGL";
        // The GL strings carry no device class, so only the software case is told apart, by name;
        // anything else is "Other".
        r.device_type = is_software_gl(r.name) ? "Cpu" : "Other";
        r.driver = gl_string(gl_, kGlVendor);
        r.driver_info = gl_string(gl_, kGlVersion);
        // A fixed label, not a query of the framebuffer's real format.
        r.surface = "Rgba8Unorm";
        return r;
    }

    void drawable_size(int& w, int& h) const override { SDL_GL_GetDrawableSize(window_, &w, &h); }

    std::expected<ImTextureID, std::string> create_texture(const RgbaImage& img) override {
        if (!gl_.has_textures()) return std::unexpected(std::string("the OpenGL driver cannot hold images"));
        // GL keeps an error until it is read, so old ones are drained first; otherwise an earlier
        // call's failure would be blamed on this image.
        while (gl_.GetError() != kGlNoError) {}
        GLint previous = 0;
        // The texture bound now is remembered and bound again after the upload, on success and on
        // failure, so code that relies on the current binding does not notice the call.
        gl_.GetIntegerv(kGlTextureBinding2d, &previous);
        unsigned tex = 0;
        gl_.GenTextures(1, &tex);
        gl_.BindTexture(kGlTexture2d, tex);
        // GL's default minifying filter expects mipmaps. Only level 0 is uploaded, so without this
        // line the texture would be incomplete and would not sample as the image.
        gl_.TexParameteri(kGlTexture2d, kGlTextureMinFilter, kGlLinear);
        gl_.TexParameteri(kGlTexture2d, kGlTextureMagFilter, kGlLinear);
        gl_.TexParameteri(kGlTexture2d, kGlTextureWrapS, kGlClampToEdge);
        gl_.TexParameteri(kGlTexture2d, kGlTextureWrapT, kGlClampToEdge);
        // Other code may have left different unpack settings, so both are set. Row length 0 means
        // rows of exactly img.width pixels, and at 4 bytes a pixel a row is already a multiple of
        // 4: 3 pixels take 12 bytes, with no padding.
        gl_.PixelStorei(kGlUnpackRowLength, 0);
        gl_.PixelStorei(kGlUnpackAlignment, 4);
        gl_.TexImage2D(kGlTexture2d, 0, static_cast<GLint>(kGlRgba), img.width, img.height, 0, kGlRgba,
                       kGlUnsignedByte, img.pixels.data());
        const GLenum err = gl_.GetError();
        gl_.BindTexture(kGlTexture2d, static_cast<unsigned>(previous));
        // A name of 0 means that none was generated. A name whose upload failed is deleted here,
        // since the caller gets no id to free it with.
        if (tex == 0 || err != kGlNoError) {
            if (tex != 0) gl_.DeleteTextures(1, &tex);
            return std::unexpected("the OpenGL driver refused the image (error " + std::to_string(err) + ")");
        }
        // The GL name itself is stored in the pointer-sized id, and destroy_texture casts it back.
        // It is never dereferenced, and it is never null on success because 0 was refused above.
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex));
    }

    void destroy_texture(ImTextureID id) override {
        const unsigned tex = static_cast<unsigned>(reinterpret_cast<intptr_t>(id));
        if (gl_.DeleteTextures && tex != 0) gl_.DeleteTextures(1, &tex);
    }

    int max_texture_side() const override {
        GLint n = 0;
        if (gl_.GetIntegerv) gl_.GetIntegerv(kGlMaxTextureSize, &n);
        // A missing or failed query leaves n at 0 and gives the cautious 2048. Otherwise the
        // smaller of the driver's limit and kMaxImageSide holds.
        return n > 0 ? std::min<int>(n, kMaxImageSide) : 2048;
    }

private:
    // Must run after drawing and before the swap, with the context current. Every failure returns
    // an empty image, so render carries on and presents the frame.
    RgbaImage read_back(int w, int h) {
        if (!gl_.ReadPixels || !gl_.ReadBuffer || !gl_.PixelStorei || !gl_.GetIntegerv || !gl_.GetError) {
            std::fprintf(stderr, "vandrel: the OpenGL driver cannot read the window's pixels\n");
            return {};
        }
        if (w <= 0 || h <= 0) return {};
        // Our own framebuffer and no pack buffer: ImGui's backend binds neither.
        GLint fbo = 0, pack = 0;
        // Framebuffer 0 is the window's own, the one for which kGlBack is a valid read buffer.
        // With a pack buffer bound, glReadPixels would take the address of rows as an offset into
        // that buffer instead of writing to memory.
        gl_.GetIntegerv(kGlReadFramebufferBinding, &fbo);
        gl_.GetIntegerv(kGlPixelPackBufferBinding, &pack);
        if (fbo != 0 || pack != 0) return {};
        while (gl_.GetError() != kGlNoError) {}
        // Widened to size_t before multiplying, so a large window cannot overflow int. An 800×600
        // window needs 1,920,000 bytes.
        std::vector<uint8_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        gl_.ReadBuffer(kGlBack);
        gl_.PixelStorei(kGlPackRowLength, 0);
        gl_.PixelStorei(kGlPackAlignment, 4);
        gl_.ReadPixels(0, 0, w, h, kGlRgba, kGlUnsignedByte, rows.data());
        if (const GLenum err = gl_.GetError(); err != kGlNoError) {
            std::fprintf(stderr, "vandrel: the window's pixels could not be read (OpenGL error %u)\n", err);
            return {};
        }
        // glReadPixels delivers the bottom row first, SDL_RenderReadPixels the top row first; the
        // last value, true here and false in SoftwareDevice, is where the two calls differ.
        return opaque_image_from({rows.data(), w, h, static_cast<size_t>(w) * 4, ChannelOrder::Rgba, true});
    }

    SDL_Window* window_;
    SDL_GLContext context_;
    GlFns gl_;
    int latency_;
};

// Works in one of two modes. In direct mode our own rasteriser reads the atlas's coverage and no
// SDL font texture exists; otherwise ImGui's SDL backend owns such a texture. new_frame and
// reload_fonts must agree on the mode, so both go by direct_.
class SoftwareDevice final : public GpuDevice {
public:
    // The mode is settled once, from the window's surface. A renderer without a window has no such
    // surface and takes the SDL texture path.
    explicit SoftwareDevice(SDL_Renderer* renderer) : renderer_(renderer) {
        SDL_Window* window = SDL_RenderGetWindow(renderer);
        direct_ = window && can_draw_directly(SDL_GetWindowSurface(window));
    }

    void new_frame() override {
        if (!direct_) {
            ImGui_ImplSDLRenderer_NewFrame();
            return;
        }
        // The atlas is drawn from its one-byte coverage: SDL holds no copy.
        ImFontAtlas* fonts = ImGui::GetIO().Fonts;
        if (!fonts->TexPixelsAlpha8) {  // built here when no font system did
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        }
        // The id is compared each frame because rebuilding an atlas clears it. A set id is also
        // the sign, for release_uploaded_font_pixels, that the renderer holds the atlas.
        if (fonts->TexID != atlas_tag()) fonts->SetTexID(atlas_tag());
    }

    void reload_fonts() override {
        if (direct_) return;  // the next frame reads the new coverage
        // The old texture has to go first: creating a new one replaces the backend's only pointer
        // to it.
        ImGui_ImplSDLRenderer_DestroyFontsTexture();
        ImGui_ImplSDLRenderer_CreateFontsTexture();
    }

    void render(ImDrawData* data, const std::array<float, 4>& c, RgbaImage* capture) override {
        auto byte = [](float f) {
            // Written as a negated comparison so that NaN also gives 0. Within the range the value
            // is rounded: 0.5 becomes 127.5 and then 128.
            if (!(f > 0)) return Uint8{0};
            if (f >= 1) return Uint8{255};
            return float_to_int<Uint8>(std::round(f * 255.0f));
        };
        SDL_SetRenderDrawColor(renderer_, byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3]));
        SDL_RenderClear(renderer_);
        SDL_Window* window = SDL_RenderGetWindow(renderer_);
        // A window keeps its pixel format, so a direct device stays direct;
        // SDL refuses the tag as a texture should it ever be handed over.
        render_draw_data_software(renderer_, window ? SDL_GetWindowSurface(window) : nullptr, data);
        // Read before presenting, since SDL treats the back buffer's contents as invalid
        // afterwards.
        if (capture) *capture = read_back();
        SDL_RenderPresent(renderer_);
    }

    AdapterReport adapter() const override {
        // Zeroed first, so a failed query falls through to the "software" driver name and an empty
        // surface below.
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        AdapterReport r;
        r.name = "SDL software renderer";
        r.api = "";
        r.device_type = "Cpu";
        r.driver = info.name ? info.name : "software";
        r.driver_info = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        r.surface = info.num_texture_formats > 0 ? SDL_GetPixelFormatName(info.texture_formats[0]) : "";
        return r;
    }

    void drawable_size(int& w, int& h) const override { SDL_GetRendererOutputSize(renderer_, &w, &h); }

    std::expected<ImTextureID, std::string> create_texture(const RgbaImage& img) override {
        // SDL_PIXELFORMAT_RGBA32 means the bytes R, G, B, A in memory order on either endianness,
        // which matches the RGBA rows passed below with a pitch of width × 4.
        SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, img.width,
                                           img.height);
        if (!t) return std::unexpected(std::string("the software renderer refused the image: ") + SDL_GetError());
        if (SDL_UpdateTexture(t, nullptr, img.pixels.data(), img.width * 4) != 0) {
            // The text is copied before the texture is destroyed, because SDL keeps it in a buffer
            // that later SDL calls may overwrite.
            std::string err = SDL_GetError();
            SDL_DestroyTexture(t);
            return std::unexpected("the software renderer refused the image: " + err);
        }
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        // SDL scales with the nearest pixel by default; linear filtering matches what GlDevice
        // sets for its images.
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        return static_cast<ImTextureID>(t);
    }

    void destroy_texture(ImTextureID id) override { SDL_DestroyTexture(static_cast<SDL_Texture*>(id)); }

    int max_texture_side() const override {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        // The shorter side counts, so limits of 8192 and 4096 give at most 4096. A zero on either
        // side means no limit is reported, and kMaxImageSide alone applies, unlike the 2048 of
        // GlDevice.
        const int n = std::min(info.max_texture_width, info.max_texture_height);
        return n > 0 ? std::min(n, kMaxImageSide) : kMaxImageSide;
    }

private:
    // The atlas's texture id when no SDL texture backs it: zeroed storage,
    // which SDL's texture check rejects.
    static void* atlas_tag() {
        // Static, so the address stays the same for the whole run and new_frame can recognise the
        // id it set earlier.
        alignas(16) static std::uint64_t tag[16] = {};
        return tag;
    }

    RgbaImage read_back() {
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return {};
        // ImGui's backend leaves the whole-window viewport in place, which is
        // what a null rectangle reads.
        std::vector<uint8_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        // SDL converts from the renderer's own pixel format to RGBA here, so the rows have the
        // same channel order as those from GlDevice.
        const int r = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rows.data(), w * 4);
        if (r != 0) {
            std::fprintf(stderr, "vandrel: the window's pixels could not be read: %s\n", SDL_GetError());
            return {};
        }
        return opaque_image_from({rows.data(), w, h, static_cast<size_t>(w) * 4, ChannelOrder::Rgba, false});
    }

    SDL_Renderer* renderer_;
    bool direct_ = false;  // ImGui's atlas drawn by our own path, without an SDL texture
};

}  // namespace

// SDL needs the Vulkan or OpenGL flag when the window is created; the software renderer needs none
// and gets 0.
unsigned gpu_window_flags(GpuKind kind) {
    switch (kind) {
    case GpuKind::Vulkan: return SDL_WINDOW_VULKAN;
    case GpuKind::OpenGl: return SDL_WINDOW_OPENGL;
    default: return 0;
    }
}

// SDL reads these attributes when it creates the window and the context, so setting them later has
// no effect on an existing window. Other kinds need no preparation.
void gpu_prepare(GpuKind kind) {
    if (kind != GpuKind::OpenGl) return;
    // Desktop GL 3.2 core: ImGui's GL3 backend does not work on a GLES context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // ImGui paints in submission order and clips with scissor rectangles, so neither a depth nor a
    // stencil buffer is asked for.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

// The window must carry the flags of options.kind. A kind that is neither Vulkan nor OpenGl ends
// at the software renderer. Each failed step after the first frees the context or renderer made
// here before returning its message.
std::expected<std::unique_ptr<GpuDevice>, std::string> gpu_create(SDL_Window* window, const GpuOptions& options) {
    if (options.kind == GpuKind::Vulkan) return vulkan_create(window, options);
    if (options.kind == GpuKind::OpenGl) {
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context) return std::unexpected(std::string("could not create an OpenGL context: ") + SDL_GetError());
        if (SDL_GL_MakeCurrent(window, context) != 0) {
            std::string err = SDL_GetError();
            SDL_GL_DeleteContext(context);
            return std::unexpected("could not use the OpenGL context: " + err);
        }
        GlFns gl;
        // Looked up only once the context is current, because on some platforms the addresses
        // belong to the current context.
        gl.GetString = reinterpret_cast<decltype(gl.GetString)>(SDL_GL_GetProcAddress("glGetString"));
        gl.Viewport = reinterpret_cast<decltype(gl.Viewport)>(SDL_GL_GetProcAddress("glViewport"));
        gl.ClearColor = reinterpret_cast<decltype(gl.ClearColor)>(SDL_GL_GetProcAddress("glClearColor"));
        gl.Clear = reinterpret_cast<decltype(gl.Clear)>(SDL_GL_GetProcAddress("glClear"));
        gl.Finish = reinterpret_cast<decltype(gl.Finish)>(SDL_GL_GetProcAddress("glFinish"));
        gl.GenTextures = reinterpret_cast<decltype(gl.GenTextures)>(SDL_GL_GetProcAddress("glGenTextures"));
        gl.DeleteTextures = reinterpret_cast<decltype(gl.DeleteTextures)>(SDL_GL_GetProcAddress("glDeleteTextures"));
        gl.BindTexture = reinterpret_cast<decltype(gl.BindTexture)>(SDL_GL_GetProcAddress("glBindTexture"));
        gl.TexParameteri = reinterpret_cast<decltype(gl.TexParameteri)>(SDL_GL_GetProcAddress("glTexParameteri"));
        gl.PixelStorei = reinterpret_cast<decltype(gl.PixelStorei)>(SDL_GL_GetProcAddress("glPixelStorei"));
        gl.TexImage2D = reinterpret_cast<decltype(gl.TexImage2D)>(SDL_GL_GetProcAddress("glTexImage2D"));
        gl.GetIntegerv = reinterpret_cast<decltype(gl.GetIntegerv)>(SDL_GL_GetProcAddress("glGetIntegerv"));
        gl.GetError = reinterpret_cast<decltype(gl.GetError)>(SDL_GL_GetProcAddress("glGetError"));
        gl.ReadBuffer = reinterpret_cast<decltype(gl.ReadBuffer)>(SDL_GL_GetProcAddress("glReadBuffer"));
        gl.ReadPixels = reinterpret_cast<decltype(gl.ReadPixels)>(SDL_GL_GetProcAddress("glReadPixels"));
        if (!gl.GetString || !gl.Viewport || !gl.ClearColor || !gl.Clear || gl_string(gl, kGlRenderer).empty()) {
            SDL_GL_DeleteContext(context);
            return std::unexpected(std::string("the OpenGL driver gives no usable context"));
        }
        if (options.vsync) {
            // Interval -1 asks for adaptive sync, where a late frame is shown at once instead of
            // waiting for another refresh. Drivers without it refuse, and plain sync is used.
            if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
        } else {
            SDL_GL_SetSwapInterval(0);
        }
        // GLSL 1.50 is the shading language of OpenGL 3.2, the version that gpu_prepare asks for;
        // the two have to change together.
        if (!ImGui_ImplOpenGL3_Init("#version 150")) {
            SDL_GL_DeleteContext(context);
            return std::unexpected(std::string("the OpenGL renderer could not start"));
        }
        return std::make_unique<GlDevice>(window, context, gl, options.frame_latency);
    }
    // SDL would back the window surface with a hidden OpenGL renderer (and so
    // load the GPU driver and LLVM, about 100 MB) unless told to present
    // through the window system's own framebuffer (XShm on X11).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Uint32 flags = SDL_RENDERER_SOFTWARE;
    if (options.vsync) flags |= SDL_RENDERER_PRESENTVSYNC;
    // Index -1 takes the first render driver that supports the flags, and the software flag keeps
    // that from being a GPU one.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
    if (!renderer) return std::unexpected(std::string("could not create the software renderer: ") + SDL_GetError());
    if (!ImGui_ImplSDLRenderer_Init(renderer)) {
        SDL_DestroyRenderer(renderer);
        return std::unexpected(std::string("the software renderer could not start"));
    }
    return std::make_unique<SoftwareDevice>(renderer);
}

}  // namespace vandrel::gui
