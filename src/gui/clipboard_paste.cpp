/*
 * Queues clipboard reads for one worker thread and passes each result back through a ticket shared
 * with the caller. start() returns before the read begins; work() takes tickets in order, runs the
 * read with no lock held, fulfils the ticket and asks for a repaint so its holder looks again. The
 * paster's lock guards the queue, while each ticket has its own lock for its result.
 */
#include "gui/clipboard_paste.h"

#include "gui/clipboard_image.h"
#include "gui/repaint.h"
#include "gui/x11_selection.h"
#include "platform/thread.h"

namespace vandrel::gui {

void PasteTicket::fulfil(PasteResult result) {
    std::lock_guard hold(lock_);
    result_ = std::move(result);
}

std::optional<PasteResult> PasteTicket::result() const {
    std::lock_guard hold(lock_);
    return result_;
}

bool PasteTicket::done() const {
    std::lock_guard hold(lock_);
    return result_.has_value();
}

ClipboardPaster::ClipboardPaster(Read read) : read_(std::move(read)) {
    thread_ = spawn_thread("clipboard", [this] { work(); });
}

ClipboardPaster::~ClipboardPaster() {
    {
        std::lock_guard hold(lock_);
        // Set under the lock: otherwise the worker could test the flag, miss the notify and sleep
        // on, and join() would hang.
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<PasteTicket> ClipboardPaster::start() {
    auto ticket = std::make_shared<PasteTicket>();
    {
        std::lock_guard hold(lock_);
        queue_.push_back(ticket);
    }
    wake_.notify_all();
    return ticket;
}

void ClipboardPaster::work() {
    for (;;) {
        std::shared_ptr<PasteTicket> ticket;
        {
            std::unique_lock hold(lock_);
            wake_.wait(hold, [this] { return stop_.load() || !queue_.empty(); });
            // Stopping wins over queued work, so tickets still waiting then get no result.
            if (stop_) return;
            ticket = std::move(queue_.front());
            queue_.pop_front();
        }
        ticket->fulfil(read_(stop_));
        request_repaint();
    }
}

PasteResult read_x11_paste(const std::string& display, std::chrono::milliseconds silence,
                           const std::atomic<bool>& stop) {
    SelectionReadOptions o;
    o.display = display;
    o.silence = silence;
    o.stop = &stop;
    o.want_picture = true;
    o.max_bytes = kMaxClipboardImageBytes;
    PasteResult out;
    auto read = read_x11_selection(o);
    if (!read) {
        out.error = read.error();
        return out;
    }
    if (read->text) {
        out.text = std::move(*read->text);
        return out;
    }
    if (read->picture.empty()) return out;
    auto picture = check_clipboard_picture(read->picture);
    if (picture) out.image = std::make_shared<const EncodedImage>(std::move(*picture));
    else if (!picture.error().empty()) {
        // An empty error means the bytes were no picture, and the result stays blank as for an
        // empty clipboard.
        out.error = picture.error();
        out.picture_error = true;
    }
    return out;
}

}  // namespace vandrel::gui
