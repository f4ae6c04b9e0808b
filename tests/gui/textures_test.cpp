// Picture decoding with its size limits, shrinking to the renderer's largest
// texture, the texture cache over a counting backend, and the Vulkan
// renderer's device-free choices.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <webp/encode.h>

#include <dlfcn.h>

#include <cstring>
#include <map>

#include "gui/image_decode.h"
#include "gui/textures.h"
#include "gui/vulkan.h"

namespace vandrel::gui {
namespace {

using Bytes = std::vector<uint8_t>;

// Repeats one colour over w × h pixels in RGBA byte order, opaque unless an alpha is given. A
// uniform picture lets a test check a single pixel after a lossy or scaling step.
RgbaImage solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    RgbaImage img{w, h, {}};
    for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, a});
    return img;
}

// Writer callback for stb, which may hand over a file in several pieces. Each piece goes on the
// end, so `ctx` must be a Bytes that starts empty.
void append(void* ctx, void* data, int size) {
    auto* out = static_cast<Bytes*>(ctx);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Gives the bytes of a file in the asked format. The Gif case ignores `img` and yields a fixed 2 ×
// 1 picture, so its caller can pass an empty image.
Bytes encode(ImageFormat f, const RgbaImage& img) {
    Bytes out;
    switch (f) {
    case ImageFormat::Png: stbi_write_png_to_func(append, &out, img.width, img.height, 4, img.pixels.data(), img.width * 4); break;
    case ImageFormat::Bmp: stbi_write_bmp_to_func(append, &out, img.width, img.height, 4, img.pixels.data()); break;
    case ImageFormat::Jpeg: stbi_write_jpg_to_func(append, &out, img.width, img.height, 4, img.pixels.data(), 95); break;
    case ImageFormat::Webp: {
        uint8_t* data = nullptr;
        // The encoder allocates `data` itself and returns 0 on failure, which leaves `out` empty.
        // The bytes are copied out before WebPFree releases them.
        const size_t n = WebPEncodeLosslessRGBA(img.pixels.data(), img.width, img.height, img.width * 4, &data);
        out.assign(data, data + n);
        WebPFree(data);
        break;
    }
    case ImageFormat::Gif: {
        // 2 × 1: a red pixel and a blue one (two-colour table, LZW by hand).
        out = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,
               0xff, 0, 0, 0, 0, 0xff,
               ',', 0, 0, 0, 0, 2, 0, 1, 0, 0,
               2, 2, 0x44, 0x0a, 0, ';'};
        break;
    }
    }
    return out;
}

// The checksum PNG puts after each chunk, worked out bit by bit without a table.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // `0u - (c & 1u)` is a mask: all ones when the low bit is set, so the polynomial is mixed
        // in, and zero when it is clear, so only the shift remains.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// PNG stores its integers with the highest byte first: 16385 (0x4001) becomes 0, 0, 0x40, 0x01.
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A real PNG whose header (with a correct checksum) claims another size.
Bytes png_claiming(uint32_t w, uint32_t h) {
    // The 8-byte signature, the 4-byte chunk length and the 4-byte chunk type come first, so the
    // width is at 16 and the height at 20. The checksum at 29 covers the type and 13 data bytes,
    // 17 from offset 12, and has to be computed after both sizes are written. The pixel data stays
    // that of a 4 × 4 picture.
    Bytes png = encode(ImageFormat::Png, solid(4, 4, 1, 2, 3));
    put_be32(&png[16], w);
    put_be32(&png[20], h);
    put_be32(&png[29], crc32(&png[12], 17));
    return png;
}

TEST(DecodeImage, EveryFormatGivesItsSizeAndPixels) {
    // The sides differ, so a decoder that swapped width and height would be noticed.
    const RgbaImage src = solid(7, 5, 200, 40, 90);
    for (ImageFormat f : {ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Jpeg, ImageFormat::Webp}) {
        SCOPED_TRACE(static_cast<int>(f));
        const Bytes bytes = encode(f, src);
        ASSERT_EQ(sniff_image_format(bytes), f);
        auto img = decode_image(bytes);
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(img->width, 7);
        EXPECT_EQ(img->height, 5);
        ASSERT_EQ(img->pixels.size(), 7u * 5 * 4);
        // JPEG is lossy, so its colours may drift a little; the other three must come back
        // exactly. The pixel looked at is number 12, which is row 1, column 5 of a picture 7 wide
        // (1 × 7 + 5).
        const int tolerance = f == ImageFormat::Jpeg ? 12 : 0;
        EXPECT_NEAR(img->pixels[4 * 12 + 0], 200, tolerance);
        EXPECT_NEAR(img->pixels[4 * 12 + 1], 40, tolerance);
        EXPECT_NEAR(img->pixels[4 * 12 + 2], 90, tolerance);
        EXPECT_EQ(img->pixels[4 * 12 + 3], 255);
    }
    auto gif = decode_image(encode(ImageFormat::Gif, {}));
    ASSERT_TRUE(gif) << gif.error();
    EXPECT_EQ(gif->width, 2);
    EXPECT_EQ(gif->height, 1);
    EXPECT_EQ(gif->pixels, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(DecodeImage, DamagedUnknownAndOversizedPicturesAreRefused) {
    const Bytes png = encode(ImageFormat::Png, solid(16, 16, 9, 9, 9));
    // The signature takes 8 bytes and the header chunk 25, so 40 bytes keep a whole header and
    // stop inside the start of the next chunk. The size check passes and the failure comes from
    // the missing pixel data.
    Bytes truncated(png.begin(), png.begin() + 40);
    Bytes garbled = png;
    // Bytes 33 to 40 are the length and type of the data chunk. Garbling from 41 on leaves the
    // chunk recognisable and spoils its contents.
    for (size_t i = 41; i < garbled.size(); ++i) garbled[i] ^= 0x5a;
    Bytes webp_truncated = encode(ImageFormat::Webp, solid(16, 16, 9, 9, 9));
    webp_truncated.resize(webp_truncated.size() / 2);
    // An extended WebP header whose canvas is 16383 × 16383 (1 GiB of RGBA).
    Bytes webp_huge = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,
                       0, 0, 0, 0, 0xfe, 0x3f, 0, 0xfe, 0x3f, 0};
    // This has to be turned down with the same message as plain text, so formats outside the
    // accepted set count as unknown.
    const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0, 1, 2, 3, 4};

    struct Case {
        const char* name;
        Bytes bytes;
        const char* error_part;
    };
    // The size cases hit two separate limits. 16385 × 1 needs little memory and fails on its side
    // alone. 16384 × 4097 has allowed sides but needs 65,536 bytes, one row, more than 256 MiB.
    const Case cases[] = {
        {"empty", {}, "not a PNG"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a PNG"},
        {"tga", tga, "not a PNG"},
        {"png cut after the header", truncated, "damaged"},
        {"png with garbled data", garbled, "damaged"},
        {"png claiming 65535 x 65535", png_claiming(65535, 65535), "too large"},
        {"png 16385 wide", png_claiming(16385, 1), "too large"},
        {"png 16384 x 4097 (over 256 MiB)", png_claiming(16384, 4097), "too large"},
        {"png 0 high", png_claiming(5, 0), ""},
        {"webp cut in half", webp_truncated, "damaged"},
        {"webp canvas 16383 x 16383", webp_huge, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = decode_image(c.bytes);
        // An assertion and not an expectation, because the next line reads error(), which is only
        // valid when there is no picture.
        ASSERT_FALSE(img);
        EXPECT_NE(img.error().find(c.error_part), std::string::npos) << img.error();
    }
    // The limit itself still passes the header check.
    auto edge = read_image_header(png_claiming(16384, 4096));
    // 16384 × 4096 × 4 bytes is exactly 256 MiB. The file really holds 4 × 4 pixels, so this also
    // shows that reading the header does not touch the pixel data.
    ASSERT_TRUE(edge) << edge.error();
    EXPECT_EQ(edge->width, 16384);
    EXPECT_EQ(image_size_refusal(16384, 4096), std::nullopt);
    // 11,500 × 11,500 (132 megapixels) is over the cap of one picture, and says its size.
    EXPECT_EQ(image_size_refusal(11500, 11500), "the image is too large (11500×11500)");
    // Four bytes for each of these pixels comes to nearly 2^64, beyond a signed 64-bit integer, so
    // a byte count that wrapped could slip under the limit.
    EXPECT_NE(image_size_refusal(INT32_MAX, INT32_MAX), std::nullopt);
}

TEST(ScaleToFit, ShrinksByAveragingAndKeepsTheAspect) {
    RgbaImage img = solid(100, 50, 0, 0, 0);
    for (int y = 0; y < 50; ++y)  // right half white
        for (int x = 50; x < 100; ++x) std::memset(&img.pixels[(y * 100 + x) * 4], 255, 4);
    // The longer side goes from 100 to 40, a factor of 0.4, so 50 rows become 20. Output column 0
    // averages source columns 0 to 2.5, all black, and column 39 averages 97.5 to 100, all white.
    const RgbaImage s = scale_to_fit(img, 40);
    EXPECT_EQ(s.width, 40);
    EXPECT_EQ(s.height, 20);
    EXPECT_EQ(s.pixels[0], 0);
    EXPECT_EQ(s.pixels[(5 * 40 + 39) * 4], 255);
    // A picture that already fits comes back unchanged, and so does one given a limit of 0.
    EXPECT_EQ(scale_to_fit(img, 100), img);
    EXPECT_EQ(scale_to_fit(img, 0), img);
    // One row scaled by 100 / 3000 would round to nothing; the height is held at 1.
    const RgbaImage line = scale_to_fit(solid(3000, 1, 7, 7, 7), 100);
    EXPECT_EQ(line.width, 100);
    EXPECT_EQ(line.height, 1);
}

// Stands in for a renderer: it hands out numbered ids, and keeps the ones not yet destroyed in
// `live`, so tests can count uploads and spot leaks. Ids are not reused, so a second destroy
// cannot be hidden by a newer texture.
class CountingBackend : public TextureBackend {
public:
    std::expected<ImTextureID, std::string> create_texture(const RgbaImage& image) override {
        ++created;
        last_size = {image.width, image.height};
        const auto id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(next++));
        live[id] = image.width;
        return id;
    }
    void destroy_texture(ImTextureID id) override {
        EXPECT_EQ(live.erase(id), 1u) << "destroyed twice or never made";
    }
    int max_texture_side() const override { return max_side; }

    int created = 0;
    // Starts at 1 so that no texture gets a null id.
    intptr_t next = 1;
    int max_side = 4096;
    std::pair<int, int> last_size;
    std::map<ImTextureID, int> live;
};

TEST(TextureCache, DecodesOnceRemembersRefusalsAndFreesWhatItForgets) {
    CountingBackend backend;
    {
        // The inner scope ends the cache's life while the backend still exists, since its
        // destructor calls destroy_texture; `live` is checked after that.
        TextureCache cache(&backend);
        const Bytes png = encode(ImageFormat::Png, solid(6, 3, 1, 2, 3));
        // The result is a pointer, null while a picture is still being decoded. One this small is
        // decoded within the call, so it can be dereferenced at once.
        const auto& a = *cache.from_encoded("inline/1", png);
        ASSERT_TRUE(a) << a.error();
        EXPECT_EQ(a->width, 6);
        // Empty bytes would be refused if they were decoded, so getting the same id shows that the
        // key is looked up first and the bytes are not compared.
        EXPECT_EQ(cache.from_encoded("inline/1", Bytes{})->value().id, a->id) << "the key's texture is reused";
        EXPECT_EQ(backend.created, 1);

        const auto& bad = *cache.from_encoded("inline/2", png_claiming(65535, 65535));
        ASSERT_FALSE(bad);
        EXPECT_NE(bad.error().find("too large"), std::string::npos);
        EXPECT_FALSE(*cache.from_encoded("inline/2", png)) << "a refusal stays until forgotten";
        EXPECT_EQ(backend.created, 1);
        cache.forget("inline/2");
        EXPECT_TRUE(*cache.from_encoded("inline/2", png));

        // 4 × 4 pixels need 64 bytes and only 10 are given. The refusal makes no texture, which is
        // why three are live below: both inline ones and raw/ok.
        EXPECT_FALSE(cache.from_rgba("raw/short", RgbaImage{4, 4, Bytes(10)}));
        EXPECT_TRUE(cache.from_rgba("raw/ok", solid(2, 2, 0, 0, 0)));
        EXPECT_EQ(backend.live.size(), 3u);
        cache.forget_prefix("inline/");
        EXPECT_EQ(backend.live.size(), 1u);
        EXPECT_EQ(cache.find("inline/1"), nullptr);
        EXPECT_NE(cache.find("raw/ok"), nullptr);
    }
    EXPECT_TRUE(backend.live.empty()) << "the cache frees its textures when it goes";
}

TEST(TextureCache, SharedBytesAreHeldUntilNobodyElseHoldsThem) {
    CountingBackend backend;
    TextureCache cache(&backend);
    auto bytes = std::make_shared<const Bytes>(encode(ImageFormat::Png, solid(4, 2, 9, 8, 7)));
    // A weak pointer sees whether the bytes are alive without counting as a holder, which would
    // change what forget_unshared does.
    const std::weak_ptr<const Bytes> watch = bytes;
    ASSERT_TRUE(*cache.from_shared("bytes://a", bytes));
    EXPECT_TRUE(*cache.from_shared("bytes://a", bytes));
    EXPECT_EQ(backend.created, 1);
    cache.forget_unshared();
    EXPECT_EQ(cache.size(), 1u) << "the text still holds the picture";
    // From here the cache is the only holder, so the next forget_unshared drops the entry, its
    // texture and the bytes together.
    bytes.reset();
    EXPECT_FALSE(watch.expired()) << "the entry keeps the bytes (and their address) alive";
    cache.forget_unshared();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_TRUE(watch.expired()) << "forgetting the entry released the bytes";
    EXPECT_TRUE(backend.live.empty());

    ASSERT_FALSE(*cache.from_shared("bytes://none", nullptr)) << "no bytes: a refusal, no crash";
    cache.forget_unshared();
    EXPECT_EQ(cache.size(), 0u);
}

TEST(TextureCache, PicturesLargerThanTheRendererTakesAreShrunk) {
    CountingBackend backend;
    backend.max_side = 64;
    TextureCache cache(&backend);
    const auto& t = cache.from_rgba("big", solid(256, 128, 5, 5, 5));
    ASSERT_TRUE(t) << t.error();
    // 256 × 128 shrinks by 4 to fit a side of 64. The source size keeps the original numbers next
    // to those of the texture.
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->height, 32);
    EXPECT_EQ(t->source_width, 256);
    EXPECT_EQ(t->source_height, 128);
    EXPECT_EQ(backend.last_size, (std::pair{64, 32}));

    TextureCache without_renderer;
    EXPECT_FALSE(without_renderer.from_rgba("x", solid(1, 1, 0, 0, 0)));
}

// A picture over a megapixel is decoded on the cache's thread: nothing to
// draw until a poll uploads it, shrunk there to the renderer's side.
TEST(TextureCache, LargePicturesAreDecodedOffTheCallersThread) {
    CountingBackend backend;
    backend.max_side = 512;
    TextureCache cache(&backend);
    const Bytes png = encode(ImageFormat::Png, solid(1100, 1000, 40, 50, 60));
    // Null means not ready yet, as opposed to a pointer to a refusal. 1100 × 1000 is 1.1 million
    // pixels, just over the threshold.
    EXPECT_EQ(cache.from_encoded("big", png), nullptr);
    EXPECT_TRUE(cache.decoding());
    EXPECT_EQ(cache.from_encoded("big", png), nullptr) << "asked again while it decodes";
    EXPECT_EQ(backend.created, 0);
    cache.finish_decoding();
    EXPECT_FALSE(cache.decoding());
    const auto* made = cache.from_encoded("big", png);
    ASSERT_TRUE(made && *made);
    EXPECT_EQ((*made)->width, 512);
    EXPECT_EQ((*made)->source_width, 1100);
    EXPECT_EQ((*made)->source_height, 1000);
    EXPECT_EQ(backend.created, 1) << "decoded once";

    // A picture damaged past its header fails there, and is remembered.
    Bytes damaged = png;
    // Half the file still has a readable header, so the picture is accepted for decoding and the
    // failure only turns up on the thread.
    damaged.resize(damaged.size() / 2);
    EXPECT_EQ(cache.from_encoded("damaged", damaged), nullptr);
    cache.finish_decoding();
    const auto* failed = cache.find("damaged");
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(*failed);

    // Forgotten while it decodes: whatever the thread makes of it is dropped.
    EXPECT_EQ(cache.from_encoded("gone", png), nullptr);
    cache.forget("gone");
    // Forgetting ends the wait at once, without finish_decoding. The counts below stay at 1, the
    // texture of "big", so the dropped picture was never uploaded.
    EXPECT_FALSE(cache.decoding());
    cache.finish_decoding();
    EXPECT_EQ(cache.find("gone"), nullptr);
    EXPECT_EQ(backend.created, 1);
    EXPECT_EQ(backend.live.size(), 1u);
}

TEST(VulkanChoices, PresentModeLatencyAndAdapter) {
    using P = PresentMode;
    const std::vector<P> all = {P::Immediate, P::Mailbox, P::Fifo, P::FifoRelaxed};
    const std::vector<P> no_mailbox = {P::Immediate, P::Fifo};
    const std::vector<P> fifo_only = {P::Fifo};
    // With true, Fifo wins even when every mode is offered. With false the order is Mailbox,
    // Immediate, then Fifo, the one mode Vulkan guarantees.
    EXPECT_EQ(choose_present_mode(true, all), P::Fifo);
    EXPECT_EQ(choose_present_mode(false, all), P::Mailbox);
    EXPECT_EQ(choose_present_mode(false, no_mailbox), P::Immediate);
    EXPECT_EQ(choose_present_mode(false, fifo_only), P::Fifo);
    // Mailbox asks for one image more than the number given (2 gives 3, 1 gives 2), while Fifo
    // takes the number as it is.
    EXPECT_EQ(swapchain_min_images(P::Mailbox, 2), 3u);
    EXPECT_EQ(swapchain_min_images(P::Mailbox, 1), 2u);
    EXPECT_EQ(swapchain_min_images(P::Fifo, 2), 2u);

    auto adapter = [](std::string type) {
        AdapterReport r;
        r.device_type = std::move(type);
        return r;
    };
    const std::vector<AdapterReport> cpu_first = {adapter("Cpu"), adapter("IntegratedGpu"), adapter("DiscreteGpu"),
                                                  adapter("DiscreteGpu")};
    // The first of the two discrete adapters wins, so ties go to the earlier one. A CPU adapter is
    // chosen only when nothing else is listed.
    EXPECT_EQ(preferred_adapter(cpu_first), 2u);
    const std::vector<AdapterReport> cpu_and_other = {adapter("Cpu"), adapter("Other")};
    EXPECT_EQ(preferred_adapter(cpu_and_other), 1u);
    const std::vector<AdapterReport> only_cpu = {adapter("Cpu")};
    EXPECT_EQ(preferred_adapter(only_cpu), 0u);
}

// The Vulkan loader unloads the drivers and layers when the instance goes;
// a driver's own process-long allocation then shows up at exit under an
// unknown module, which no leak suppression can name. Keep them mapped.
void keep_vulkan_drivers_mapped() {
    // The handles are dropped on purpose: RTLD_NODELETE keeps a library mapped whatever is closed
    // later. One that is not installed just makes dlopen return null.
    for (const char* lib : {"libvulkan_lvp.so", "libvulkan_intel.so", "libvulkan_intel_hasvk.so",
                            "libvulkan_radeon.so", "libVkLayer_MESA_device_select.so"})
        ::dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
}

// Mesa's lavapipe is installed for the tests: it must be listed as a CPU
// adapter through Vulkan.
TEST(VulkanAdapters, ListsTheMachinesDevicesWithTypeAndApi) {
    // Has to come before the adapters are listed, because the drivers could already be unloaded by
    // the time that call returns.
    keep_vulkan_drivers_mapped();
    auto list = vulkan_adapters();
    // A machine where Vulkan cannot be queried skips the test, but a list that does come back must
    // not be empty.
    if (!list) GTEST_SKIP() << list.error();
    ASSERT_FALSE(list->empty());
    bool cpu = false;
    for (const AdapterReport& a : *list) {
        EXPECT_EQ(a.api, "Vulkan");
        EXPECT_FALSE(a.name.empty());
        cpu = cpu || a.device_type == "Cpu";
    }
    EXPECT_TRUE(cpu) << "lavapipe not found";
}

}  // namespace
}  // namespace vandrel::gui
