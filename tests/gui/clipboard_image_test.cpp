// The clipboard's picture read through xclip on a real X server, the tool
// choice, the bounded child run, and how pastes and drops become events.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/clipboard_image.h"
#include "gui/sdl_input.h"
#include "support/xvfb_server.h"

namespace vandrel::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks how a picture on the clipboard and a dropped file reach the program as input. The command
// and listing tests work on plain values and stub files, while the capture_output tests run small
// real programs. The XClipboard fixture offers bytes on a test X server and reads them back
// through read_clipboard_image. The event tests hand SDL events to SdlTranslator, with lambdas in
// place of the clipboard. Files go into a TempDir, which deletes its folder when it goes out of
// scope.
class TempDir {
public:
    TempDir() {
        static int n = 0;
        // The process id keeps test programs running side by side apart, and the static counter
        // separates folders within one process, such as `both` and `only_xclip` alive in the same
        // test.
        path_ = fs::temp_directory_path() / ("vandrel-clip-" + std::to_string(getpid()) + "-" + std::to_string(n++));
        // Process ids come round again, so a folder left by a killed run could still hold old
        // files under this name.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write_file(const fs::path& p, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // caller uses them; opening it also truncates whatever an earlier call wrote.
    std::ofstream(p, std::ios::binary) << bytes;
}

void make_executable(const fs::path& p) {
    // The tests using this stub compare only the chosen path, so it needs the execute bit but no
    // real clipboard behaviour.
    write_file(p, "#!/bin/sh\nexit 0\n");
    chmod(p.c_str(), 0755);
}

TEST(ClipboardImageCommand, WaylandFirstThenX11OnlyWhenTheToolIsThere) {
    TempDir both, only_xclip;
    make_executable(both.path() / "wl-paste");
    make_executable(both.path() / "xclip");
    make_executable(only_xclip.path() / "xclip");
    // The right name without the execute bit must not count as a tool: with both displays set, the
    // choice has to fall through to xclip.
    write_file(only_xclip.path() / "wl-paste", "not executable");

    // The three values are the Wayland display, the X display and the search path. The missing
    // folder at the front of the path must be passed over, not end the search.
    auto cmd = clipboard_image_command({"wayland-0", ":0", "/nonexistent:" + both.path().string()});
    ASSERT_TRUE(cmd);
    EXPECT_EQ(*cmd, (std::vector<std::string>{(both.path() / "wl-paste").string(), "--no-newline", "--type",
                                              "image/png"}));
    cmd = clipboard_image_command({"wayland-0", ":0", only_xclip.path().string()});
    ASSERT_TRUE(cmd);
    EXPECT_EQ(*cmd, (std::vector<std::string>{(only_xclip.path() / "xclip").string(), "-selection", "clipboard",
                                              "-t", "image/png", "-o"}));
    // wl-paste is executable here, but without a Wayland display it must not be picked.
    cmd = clipboard_image_command({"", ":0", both.path().string()});
    ASSERT_TRUE(cmd);
    EXPECT_EQ((*cmd)[0], (both.path() / "xclip").string());
    // Two ways to get no command: tools but no display, then displays but an empty search path.
    EXPECT_FALSE(clipboard_image_command({"", "", both.path().string()}));
    EXPECT_FALSE(clipboard_image_command({"wayland-0", ":0", ""}));
}

TEST(ClipboardImageCommand, PngIsPreferredThenTheOtherPictureForms) {
    // The listing's own order must not matter: JPEG stands before PNG in the first case and PNG
    // still wins. The others cover CRLF line ends, a last line without a newline, and listings
    // with no usable picture type.
    const struct {
        std::string_view listing;
        std::optional<std::string> want;
    } cases[] = {
        {"TARGETS\nimage/jpeg\nimage/png\n", "image/png"},
        {"TIMESTAMP\r\nimage/bmp\r\nimage/jpeg\r\n", "image/jpeg"},
        {"image/webp\nimage/bmp", "image/bmp"},
        {"image/x-ms-bmp\n", "image/x-ms-bmp"},
        {"UTF8_STRING\ntext/plain\nimage/svg+xml\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(picture_type_to_read(c.listing), c.want) << c.listing;
}

TEST(CaptureOutput, CollectsOutputAndBoundsTimeSizeAndFailure) {
    auto out = capture_output({"/bin/echo", "-n", "it's a \"quoted\" $HOME; arg"}, 5s, 1000);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, "it's a \"quoted\" $HOME; arg") << "arguments pass untouched, no shell";

    const auto start = std::chrono::steady_clock::now();
    out = capture_output({"/bin/sleep", "20"}, 300ms, 1000);
    EXPECT_FALSE(out);
    // The 5 s bound leaves room for a slow machine yet stays far below the 20 s sleep, so only an
    // early kill passes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a hanging tool is killed at the deadline";

    // head would succeed by itself, so its 100000 bytes against a limit of 1000 make the size cap
    // the one cause of failure.
    out = capture_output({"/usr/bin/head", "-c", "100000", "/dev/zero"}, 5s, 1000);
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().find("too large"), std::string::npos);

    EXPECT_FALSE(capture_output({"/bin/false"}, 5s, 1000));
    EXPECT_FALSE(capture_output({"/nonexistent/tool"}, 5s, 1000));
}

std::string png_bytes(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0x80);
    std::string out;
    // stb may hand over its output in several pieces, so the callback appends instead of
    // assigning.
    stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
                           &out, w, h, 4, px.data(), w * 4);
    return out;
}

class XClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        if (access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
        // The empty Wayland display steers the tool choice to xclip, even when the tests run in a
        // Wayland session.
        session_ = {"", test::XvfbServer::shared().display(), "/usr/bin:/bin"};
        // The xclip command line names no display, so the child process finds the test server
        // through the environment.
        setenv("DISPLAY", session_.x_display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    // Puts `bytes` on the clipboard as `target` (xclip keeps serving it),
    // once the clipboard serves them.
    void offer(const std::string& bytes, const std::string& target) {
        const fs::path file = dir_.path() / "offer";
        write_file(file, bytes);
        ASSERT_TRUE(test::offer_with_xclip(session_.x_display, file, target, dir_.path(), 10s))
            << test::read_file(dir_.path() / "xclip.log");
    }
    TempDir dir_;
    ClipboardSession session_;
};

TEST_F(XClipboard, APngOnTheClipboardIsReadWithItsSize) {
    const std::string png = png_bytes(40, 30);
    offer(png, "image/png");
    auto img = read_clipboard_image(session_);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->header, (ImageHeader{ImageFormat::Png, 40, 30}));
    // Handed on as it came: the pixels are decoded later, off the interface thread.
    EXPECT_EQ(std::string(img->bytes.begin(), img->bytes.end()), png);
}

TEST_F(XClipboard, DamagedAndOversizedPicturesAreRefusedTextIsNoPicture) {
    std::string huge = png_bytes(4, 4);
    // A PNG's width starts at byte 16, after the 8-byte signature and the header chunk's 4-byte
    // length and 4-byte type, high byte first: 00 00 ff ff is 65535. The chunk's checksum is not
    // updated, so the size must be judged before the checksum for the error to say "too large".
    huge[16] = 0, huge[17] = 0, huge[18] = '\xff', huge[19] = '\xff';  // 65535 wide
    huge[20] = 0, huge[21] = 0, huge[22] = '\xff', huge[23] = '\xff';  // 65535 high
    offer(huge, "image/png");
    auto img = read_clipboard_image(session_);
    ASSERT_FALSE(img);
    EXPECT_NE(img.error().find("too large"), std::string::npos) << img.error();

    // Cut short, and one byte of the pixel data changed: the chunks' checksums tell.
    std::string damaged = png_bytes(16, 16);
    // The signature and header chunk take 33 bytes and the next chunk's length and type 8 more, so
    // pixel data starts at byte 41. Both the cut at 50 and the changed byte 45 therefore fall
    // inside it.
    damaged.resize(50);
    std::string flipped = png_bytes(16, 16);
    flipped[45] = static_cast<char>(flipped[45] ^ 0x10);
    for (const std::string& bad : {damaged, flipped}) {
        offer(bad, "image/png");
        img = read_clipboard_image(session_);
        ASSERT_FALSE(img);
        EXPECT_EQ(img.error(), "the PNG image is damaged");
    }

    // A picture offered only as a BMP is read as it is, for a thread to convert.
    std::string bmp;
    const std::vector<uint8_t> px(4 * 3 * 4, 0x80);
    stbi_write_bmp_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
                           &bmp, 4, 3, 4, px.data());
    offer(bmp, "image/bmp");
    img = read_clipboard_image(session_);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->header, (ImageHeader{ImageFormat::Bmp, 4, 3}));

    offer("just some text", "UTF8_STRING");
    img = read_clipboard_image(session_);
    ASSERT_FALSE(img);
    // The empty message is what separates "no picture here" from a picture that was refused.
    EXPECT_EQ(img.error(), "") << "text on the clipboard is simply no picture";
}

SDL_Event ctrl_v() {
    // Zeroing the event first leaves unset fields, such as the repeat count, at 0, so this reads
    // as a fresh press.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_v;
    e.key.keysym.scancode = SDL_SCANCODE_V;
    e.key.keysym.mod = KMOD_LCTRL;
    return e;
}

TEST(PasteEvents, ImagePasteOnlyWhenTheClipboardHasNoText) {
    int image_reads = 0;
    std::string clipboard_text;
    // Both lambdas capture by reference, so the test can change the clipboard between two
    // translate calls and count the picture reads.
    SdlTranslator t([&] { return clipboard_text; },
                    [&]() -> std::optional<EncodedImage> {
                        ++image_reads;
                        // The 24 filler bytes are no real PNG; the size expected below comes from
                        // the header alone.
                        return EncodedImage{std::vector<uint8_t>(24, 7), ImageHeader{ImageFormat::Png, 3, 2}};
                    });
    std::vector<Event> out;
    t.translate(ctrl_v(), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, EventKind::Key);
    ASSERT_EQ(out[1].kind, EventKind::ImagePaste);
    ASSERT_TRUE(out[1].image);
    EXPECT_EQ(out[1].image->header.width, 3);
    EXPECT_EQ(out[1].image->header.height, 2);
    EXPECT_TRUE(out[1].is_keyboard());

    out.clear();
    clipboard_text = "text wins";
    t.translate(ctrl_v(), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].kind, EventKind::Paste);
    EXPECT_EQ(out[1].text, "text wins");
    // Still 1 after the second paste: once text is found, the picture reader is not called.
    EXPECT_EQ(image_reads, 1);

    SdlTranslator nothing([] { return std::string(); }, [] { return std::optional<EncodedImage>(); });
    out.clear();
    nothing.translate(ctrl_v(), out);
    ASSERT_EQ(out.size(), 1u) << "an empty clipboard pastes nothing";
}

// A drop pushed through SDL's own queue arrives as a drop event with its
// path, as the run loop sees it.
TEST(DropEvents, ADroppedFileArrivesWithItsPath) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    const char* path = "/tmp/a folder/it's a file.rkt";
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // Whoever takes a drop event from SDL's queue frees its path with SDL_free, so the path has to
    // come from SDL's allocator.
    drop.drop.file = SDL_strdup(path);
    ASSERT_EQ(SDL_PushEvent(&drop), 1);
    SdlTranslator t([] { return std::string(); });
    std::vector<Event> out;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        t.translate(ev, out);
        // Freed only after translate has read it. The path is compared further down, after this
        // free, so the translated event must hold its own copy.
        if (ev.type == SDL_DROPFILE) SDL_free(ev.drop.file);
    }
    SDL_Quit();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, EventKind::DropFile);
    EXPECT_EQ(out[0].text, path);
    Input input;
    input.events = out;
    EXPECT_EQ(input.dropped_files(), std::vector<std::string>{path});
}

}  // namespace
}  // namespace vandrel::gui
