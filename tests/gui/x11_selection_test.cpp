// The X11 clipboard reader against owners on a real X server: a small owner
// of the test's own (whole, in pieces, Latin-1, silent, vanishing midway)
// and xclip, whose large texts come in pieces; and the paste worker on it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "gui/clipboard_paste.h"
#include "gui/x11_selection.h"
#include "support/xvfb_server.h"

namespace vandrel::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How the test's owner serves its text.
enum class Serve {
    // One ChangeProperty request carries the text, and the notice follows it.
    Whole,        // in one property
    InPieces,     // INCR, `piece` bytes a step
    // Offers STRING in place of UTF8_STRING, so the reader has to convert the bytes itself.
    Latin1,       // as STRING only
    Silent,       // never answers a request
    GoesMidway,   // INCR, then closes its connection after the first piece
};

// Owns the CLIPBOARD selection on its own connection and thread until dropped.
class TestOwner {
public:
    // Interns the atoms and takes the selection before the thread starts. From then on the thread
    // alone talks on c_ until the destructor has joined it.
    TestOwner(const std::string& display, std::string text, Serve serve, size_t piece = 65536)
        : text_(std::move(text)), serve_(serve), piece_(piece) {
        c_ = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        utf8_ = atom("UTF8_STRING");
        incr_ = atom("INCR");
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        thread_ = std::thread([this] { serve_requests(); });
    }
    // The join comes before the disconnect because the thread uses c_ until it sees stop_. Closing
    // the connection makes the server destroy the window, which leaves the selection without an
    // owner. c_ is already null if the thread closed it itself.
    ~TestOwner() {
        stop_ = true;
        thread_.join();
        if (c_) xcb_disconnect(c_);
    }
    // The selection's owner now, asked on another connection.
    static xcb_window_t owner_of_clipboard(const std::string& display) {
        // A connection of its own keeps this call away from the one the serving thread is polling,
        // and lets it work when no TestOwner exists.
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        const char* name = "CLIPBOARD";
        auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        auto* o = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a->atom), nullptr);
        const xcb_window_t w = o ? o->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
        std::free(a);
        std::free(o);
        xcb_disconnect(c);
        return w;
    }
    xcb_window_t window() const { return window_; }

private:
    // Waits for the server's answer. The 0 for only_if_exists has the server create an atom it
    // does not know yet.
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }
    void notify(const xcb_selection_request_event_t& req, xcb_atom_t property) {
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = req.time;
        n.requestor = req.requestor;
        n.selection = req.selection;
        n.target = req.target;
        // XCB_ATOM_NONE here tells the requestor that its request was refused; otherwise this
        // names the property that holds the answer.
        n.property = property;
        xcb_send_event(c_, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(c_);
    }
    // `units` counts items of `format` bits, not bytes: two atoms at format 32 are 2 units, while
    // text at format 8 has one unit a byte.
    void put(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint8_t format, const void* data, size_t units) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, type, format, static_cast<uint32_t>(units), data);
    }
    // Runs on thread_. Selection requests are answered on the spot, except that an INCR answer
    // only opens a transfer; the later property deletions then drive it, one piece for each
    // deletion.
    void serve_requests() {
        const xcb_atom_t text_type = serve_ == Serve::Latin1 ? static_cast<xcb_atom_t>(XCB_ATOM_STRING) : utf8_;
        while (!stop_) {
            xcb_generic_event_t* ev = xcb_poll_for_event(c_);
            if (!ev) {
                std::this_thread::sleep_for(2ms);  // the owner polls its connection
                continue;
            }
            // The top bit marks an event that came through SendEvent; masking it off leaves the
            // event's kind.
            const uint8_t kind = ev->response_type & 0x7f;
            if (kind == XCB_SELECTION_REQUEST && serve_ != Serve::Silent) {
                const auto req = *reinterpret_cast<xcb_selection_request_event_t*>(ev);
                if (req.target == targets_) {
                    // The reader learns from this list which text type to ask for. A request for a
                    // type other than these two is refused below.
                    const xcb_atom_t list[] = {targets_, text_type};
                    put(req.requestor, req.property, XCB_ATOM_ATOM, 32, list, 2);
                    notify(req, req.property);
                } else if (req.target != text_type) {
                    notify(req, XCB_ATOM_NONE);
                } else if (serve_ == Serve::Whole || serve_ == Serve::Latin1) {
                    // The property is written before the notice goes out, since the requestor
                    // reads it as soon as it is notified.
                    put(req.requestor, req.property, text_type, 8, text_.data(), text_.size());
                    notify(req, req.property);
                } else {
                    // The requestor's deletions of the property ask for each piece.
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    // Deletions are reported only to clients that asked for them, so this must
                    // precede the notice; a requestor that deleted the property earlier would wait
                    // for a piece that is not coming. Event masks are kept per client, so the
                    // requestor's own mask is unchanged.
                    xcb_change_window_attributes(c_, req.requestor, XCB_CW_EVENT_MASK, &mask);
                    // The INCR property holds the size of the text to come, as one 32-bit number,
                    // and none of the text.
                    const uint32_t size = static_cast<uint32_t>(text_.size());
                    put(req.requestor, req.property, incr_, 32, &size, 1);
                    notify(req, req.property);
                    // Nothing has been sent yet: the first piece waits for the deletion of the
                    // INCR property. That event is polled later on this same thread, so it cannot
                    // arrive before transfer_ is set.
                    transfer_ = Transfer{req.requestor, req.property, 0};
                }
            } else if (kind == XCB_PROPERTY_NOTIFY && transfer_) {
                const auto& p = *reinterpret_cast<xcb_property_notify_event_t*>(ev);
                // Our own put() calls also raise property events on this window, with the state
                // NEW_VALUE. Answering those would overwrite a piece before it was read.
                if (p.window == transfer_->requestor && p.atom == transfer_->property &&
                    p.state == XCB_PROPERTY_DELETE) {
                    // The deletion of the INCR property finds sent at 0 and gets the first piece.
                    // The next deletion ends here, so of 300000 bytes the reader receives 65536.
                    if (serve_ == Serve::GoesMidway && transfer_->sent > 0) {
                        std::free(ev);
                        xcb_disconnect(c_);  // as if killed: its pieces stop
                        // Keeps the destructor from disconnecting a second time.
                        c_ = nullptr;
                        return;
                    }
                    // "short" with a piece of 65536 gives n = 5 and then n = 0. 1100000 bytes in
                    // pieces of 4001 give 274 full ones, one of 3726, and then 0.
                    const size_t n = std::min(piece_, text_.size() - transfer_->sent);
                    put(transfer_->requestor, transfer_->property, utf8_, 8, text_.data() + transfer_->sent, n);
                    xcb_flush(c_);
                    transfer_->sent += n;
                    // An empty piece is how INCR marks the end, so it has to be sent before the
                    // transfer is forgotten. The deletion of that empty property then finds no
                    // transfer and is ignored.
                    if (n == 0) transfer_.reset();
                }
            }
            std::free(ev);
        }
    }

    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        // Bytes of text_ already handed over, which is also the offset of the next piece.
        size_t sent;
    };
    std::string text_;
    Serve serve_;
    size_t piece_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0, targets_ = 0, utf8_ = 0, incr_ = 0;
    // Holds one transfer at a time; a further INCR request replaces it.
    std::optional<Transfer> transfer_;
    // Atomic because the destructor sets it on the test's thread while the serving thread reads
    // it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A text of `n` bytes whose lines are numbered, so a lost or repeated piece shows.
std::string numbered_text(size_t n) {
    std::string out;
    for (int i = 0; out.size() < n; ++i) out += "(line " + std::to_string(i) + ")\n";
    out.resize(n);
    return out;
}

class X11Selection : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so the tests may count on a display.
        if (!test::XvfbServer::shared().ok()) GTEST_SKIP() << "Xvfb could not start";
        display_ = test::XvfbServer::shared().display();
    }
    // `silence` becomes the reader's limit for an owner that does not answer. Tests that expect a
    // failure shorten it so they end soon.
    SelectionReadOptions options(std::chrono::milliseconds silence = 4000ms) const {
        SelectionReadOptions o;
        o.display = display_;
        o.silence = silence;
        return o;
    }
    std::string display_;
};

TEST_F(X11Selection, TextsComeWholeWhetherSentAtOnceOrInPieces) {
    struct Case {
        const char* name;
        Serve serve;
        std::string text;
        size_t piece;
        std::string expected;
    };
    // Larger than 1 MiB (1048576 bytes), so pieces of 65536 make 16 full ones and a seventeenth of
    // 51424.
    const std::string large = numbered_text(1100 * 1000);
    // The Latin-1 row expects other bytes than it sends: the single byte E9 must arrive as the two
    // bytes C3 A9.
    const Case cases[] = {
        {"at once", Serve::Whole, "(define x \xce\xbb)", 65536, "(define x \xce\xbb)"},
        {"in pieces", Serve::InPieces, large, 65536, large},
        {"in uneven pieces", Serve::InPieces, large, 4001, large},
        {"one piece", Serve::InPieces, "short", 65536, "short"},
        {"Latin-1", Serve::Latin1, "caf\xe9", 65536, "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestOwner owner(display_, c.text, c.serve, c.piece);
        auto read = read_x11_selection(options());
        ASSERT_TRUE(read) << read.error();
        ASSERT_TRUE(read->text);
        EXPECT_EQ(read->text->size(), c.expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of over a
        // megabyte; the sizes above give the first hint.
        EXPECT_TRUE(*read->text == c.expected);
        // Reading never takes the selection.
        EXPECT_EQ(TestOwner::owner_of_clipboard(display_), owner.window());
    }
}

TEST_F(X11Selection, ASilentOwnerOrOneThatGoesMidwayIsAFailureWithItsReason) {
    {
        TestOwner owner(display_, "never sent", Serve::Silent);
        auto read = read_x11_selection(options(300ms));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "the program holding the clipboard did not answer");
        EXPECT_EQ(TestOwner::owner_of_clipboard(display_), owner.window());
    }
    {
        // This owner does answer the request and delivers a piece, so the error must differ from
        // that of an owner that says nothing.
        TestOwner owner(display_, numbered_text(300000), Serve::GoesMidway, 65536);
        auto read = read_x11_selection(options(500ms));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "the program holding the clipboard stopped sending it");
    }
}

TEST_F(X11Selection, ATransferLargerThanAllowedIsRefusedAndAStopEndsTheWait) {
    {
        TestOwner owner(display_, numbered_text(200000), Serve::InPieces, 65536);
        SelectionReadOptions o = options();
        // The announced 200000 bytes exceed this limit at once, and the pieces do so with the
        // second one: 65536, then 131072.
        o.max_bytes = 100000;
        auto read = read_x11_selection(o);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "the clipboard's content is too large");
    }
    {
        TestOwner owner(display_, "never sent", Serve::Silent);
        // Set before the read begins. With a silence limit of a minute, the error below can only
        // come from the stop.
        std::atomic<bool> stop{true};
        SelectionReadOptions o = options(60000ms);
        o.stop = &stop;
        auto read = read_x11_selection(o);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "the window closed");
    }
}

TEST_F(X11Selection, XclipsLargeTextComesWholeAndStaysOnTheClipboard) {
    if (access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
    // xclip sends a text of 1 MiB or more in pieces (INCR).
    const fs::path dir = fs::temp_directory_path() / ("vandrel-sel-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string text = numbered_text(1100 * 1000);
    // The unnamed stream closes at the end of this statement, so the file is complete before xclip
    // is given it.
    std::ofstream(dir / "big.txt", std::ios::binary) << text;
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "DISPLAY=" + display_};
    ASSERT_TRUE(test::offer_with_xclip(display_, dir / "big.txt", "", dir, 10s));
    auto read = read_x11_selection(options());
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read->text);
    EXPECT_EQ(read->text->size(), text.size());
    EXPECT_TRUE(*read->text == text);
    EXPECT_NE(std::find(read->targets.begin(), read->targets.end(), "UTF8_STRING"), read->targets.end());

    // The worker of a paste reads it the same way, and xclip still serves it after.
    std::atomic<bool> stop{false};
    const PasteResult pasted = read_x11_paste(display_, 4000ms, stop);
    EXPECT_EQ(pasted.error, "");
    EXPECT_EQ(pasted.text.size(), text.size());
    EXPECT_TRUE(test::run_ok({"xclip", "-o", "-selection", "clipboard"}, env, dir / "out.txt", 10s));
    std::ifstream in(dir / "out.txt", std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back.size(), text.size());
    fs::remove_all(dir);
}

TEST_F(X11Selection, ThePasteWorkerFillsTicketsInTheOrderAsked) {
    TestOwner owner(display_, numbered_text(150000), Serve::InPieces, 8192);
    // Declared before the paster, whose function refers to it, so it is destroyed after the
    // paster.
    std::atomic<int> reads{0};
    ClipboardPaster paster([&](const std::atomic<bool>& stop) {
        ++reads;
        return read_x11_paste(display_, 4000ms, stop);
    });
    auto first = paster.start();
    auto second = paster.start();
    // The owner serves both reads, each in 18 pieces of 8192, one of 2544 and an empty one.
    const bool both = test::wait_until([&] { return first->done() && second->done(); }, 20s);
    ASSERT_TRUE(both);
    EXPECT_EQ(first->result()->text.size(), 150000u);
    EXPECT_EQ(second->result()->text.size(), 150000u);
    // The second ticket must come from a read of its own, not from the first one's result.
    EXPECT_EQ(reads.load(), 2);
}

TEST_F(X11Selection, AnEmptyClipboardGivesNothingAndNoError) {
    // Our own owner, gone: the selection has no owner any more.
    { TestOwner owner(display_, "x", Serve::Whole); }
    // The server handles the closed connection in its own time, so the test waits until the
    // selection is seen without an owner.
    ASSERT_TRUE(test::wait_until([&] { return TestOwner::owner_of_clipboard(display_) == XCB_WINDOW_NONE; }, 5s));
    auto read = read_x11_selection(options());
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->text);
    EXPECT_TRUE(read->picture.empty());
}

TEST(Latin1, BytesAboveAsciiBecomeTwoByteUtf8) {
    // E9 becomes C3 A9 and FF, the highest Latin-1 byte, becomes C3 BF; "a" stays one byte.
    EXPECT_EQ(latin1_to_utf8("a\xe9\xff"), "a\xc3\xa9\xc3\xbf");
    EXPECT_EQ(latin1_to_utf8(""), "");
}

}  // namespace
}  // namespace vandrel::gui
