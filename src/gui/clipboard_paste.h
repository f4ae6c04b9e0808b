// A paste whose clipboard read is under way: the key's Paste event carries a
// ticket, the widget that takes the event keeps it, and a worker fills it
// while frames go on; the widget lands the result once it is there (an X11
// owner may send a large text in pieces for seconds).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "gui/image_decode.h"

namespace vandrel::gui {

// What a paste's clipboard read brought.
struct PasteResult {
    std::string text;                           // the clipboard's text (may be empty)
    std::shared_ptr<const EncodedImage> image;  // its picture, when it held one and no text
    std::string error;                          // why nothing came; "" when it came or the clipboard held nothing
    bool picture_error = false;                 // the error is about a picture the clipboard offered
};

class PasteTicket {
public:
    // The worker hands the result over (any thread).
    void fulfil(PasteResult result);
    // The result once it has come (UI thread).
    std::optional<PasteResult> result() const;
    bool done() const;

    // A widget took the paste and will land it (UI thread only).
    bool claimed = false;
    // Handed over: the widget landed or dropped it, or the window layer gave
    // it to a field or told its failure (UI thread only).
    bool settled = false;

private:
    mutable std::mutex lock_;
    std::optional<PasteResult> result_;
};

// The clipboard reads of pastes, one after another on a worker thread of
// its own; `read` does one (it may take long and must return once `stop`
// becomes true). Every finished read wakes the window.
class ClipboardPaster {
public:
    using Read = std::function<PasteResult(const std::atomic<bool>& stop)>;
    explicit ClipboardPaster(Read read);
    // Gives up the read under way and waits for the worker.
    ~ClipboardPaster();
    ClipboardPaster(const ClipboardPaster&) = delete;
    ClipboardPaster& operator=(const ClipboardPaster&) = delete;

    std::shared_ptr<PasteTicket> start();

private:
    void work();

    Read read_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<PasteTicket>> queue_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The clipboard read of a paste on an X11 display: its text, else its
// picture (checked as read_clipboard_image checks it); `silence` is the
// owner's longest pause.
PasteResult read_x11_paste(const std::string& display, std::chrono::milliseconds silence,
                           const std::atomic<bool>& stop);

}  // namespace vandrel::gui
