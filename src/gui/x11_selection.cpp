/*
 * Reads an X selection over a connection of its own, blocking the caller until the owner has
 * answered, an error comes up or a stop is seen. The reader asks the owner which targets it
 * offers, converts the selection to the first text form that is not refused, and turns to a
 * picture when no text form was delivered. A conversion sends a request, waits for the notify
 * event and collects the data from a property on a hidden window, whole or in pieces. Conversions
 * share that property, so they must run one after another.
 */
#include "gui/x11_selection.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "gui/clipboard_image.h"

namespace vandrel::gui {

namespace {

using Clock = std::chrono::steady_clock;

// xcb returns replies and events as malloc memory that the caller owns, so they need free rather
// than delete.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

// One read: the connection, a hidden window that receives the data, and the
// atoms it needs.
class Reader {
public:
    explicit Reader(const SelectionReadOptions& o) : o_(o) {}
    ~Reader() {
        if (!c_) return;
        if (window_) xcb_destroy_window(c_, window_);
        xcb_flush(c_);
        xcb_disconnect(c_);
    }

    std::expected<SelectionContent, std::string> run();

private:
    std::expected<void, std::string> open();
    xcb_atom_t atom(const char* name);
    std::string atom_name(xcb_atom_t a);
    // The owner's answer to a conversion of the selection to `target`: its
    // bytes and type; none when it refused.
    struct Data {
        std::string bytes;
        xcb_atom_t type = XCB_ATOM_NONE;
        int format = 8;
    };
    std::expected<std::optional<Data>, std::string> convert(xcb_atom_t target);
    // Waits for an event `want` accepts, dropping others; none when the owner
    // stayed silent for `silence` or the read was stopped.
    std::expected<Reply<xcb_generic_event_t>, std::string> wait_for(
        const std::function<bool(const xcb_generic_event_t&)>& want, std::string_view silent_error);
    std::expected<Data, std::string> read_property(bool remove);
    bool stopped() const { return o_.stop && o_.stop->load(); }

    // Held by reference: the options must outlive the reader, and the stop flag is read through
    // them again during waits.
    const SelectionReadOptions& o_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
};

// Waits for a round trip to the server. The 0 asks it to create a missing atom, so XCB_ATOM_NONE
// comes back here when the request itself failed.
xcb_atom_t Reader::atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string Reader::atom_name(xcb_atom_t a) {
    Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr));
    if (!r) return {};
    return std::string(xcb_get_atom_name_name(r.get()), static_cast<size_t>(xcb_get_atom_name_name_length(r.get())));
}

std::expected<void, std::string> Reader::open() {
    const char* name = o_.display.empty() ? nullptr : o_.display.c_str();
    int screen_nr = 0;
    c_ = xcb_connect(name, &screen_nr);
    // xcb reports a failed connect through the connection's error state, and such an object must
    // still be released. Clearing c_ keeps the destructor from releasing it a second time.
    if (!c_ || xcb_connection_has_error(c_)) {
        if (c_) xcb_disconnect(c_);
        c_ = nullptr;
        return std::unexpected(std::string("the X display could not be opened"));
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // Steps to the screen number that xcb_connect took from the display name; rem reaches 0 if the
    // list ends first.
    for (int i = 0; i < screen_nr && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return std::unexpected(std::string("the X display has no screen"));
    window_ = xcb_generate_id(c_);
    // The data arrives as a property of this window; its changes are the
    // steps of an incremental transfer.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is never mapped, so nothing appears on screen; it exists to own the property and
    // receive events.
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    selection_ = atom(o_.selection.c_str());
    property_ = atom("VANDREL_SELECTION");
    incr_ = atom("INCR");
    if (selection_ == XCB_ATOM_NONE || property_ == XCB_ATOM_NONE)
        return std::unexpected(std::string("the X display did not answer"));
    return {};
}

// The deadline is set once per call, so unrelated events do not extend it, while each piece of an
// incremental transfer gets the full silence time anew. With 250 ms of silence allowed, the polls
// last about 100, 100 and 50 ms.
std::expected<Reply<xcb_generic_event_t>, std::string> Reader::wait_for(
    const std::function<bool(const xcb_generic_event_t&)>& want, std::string_view silent_error) {
    const Clock::time_point deadline = Clock::now() + o_.silence;
    const int fd = xcb_get_file_descriptor(c_);
    for (;;) {
        // The queue is emptied before sleeping: xcb may have read events from the socket while it
        // waited for a reply, and poll would not report those.
        while (Reply<xcb_generic_event_t> ev{xcb_poll_for_event(c_)}) {
            if (want(*ev)) return ev;
        }
        if (xcb_connection_has_error(c_)) return std::unexpected(std::string("the X display closed the connection"));
        if (stopped()) return std::unexpected(std::string("the window closed"));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::unexpected(std::string(silent_error));
        // Short slices, so that a stop is seen soon.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
}

// Collects the property in chunks of up to 1 << 20 units, which is 4 MiB. A 5 MiB value takes two
// requests: the first returns 4 MiB and moves offset to 1048576, the second returns the last 1 MiB
// with bytes_after 0. A property that does not exist gives empty bytes, with format 0 turned into
// 8.
std::expected<Reader::Data, std::string> Reader::read_property(bool remove) {
    Data d;
    uint32_t offset = 0;  // in 32-bit units
    for (;;) {
        // A few MiB a request keeps every reply well within the server's limits.
        constexpr uint32_t kChunkUnits = 1u << 20;
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, kChunkUnits), nullptr));
        if (!r) return std::unexpected(std::string("the X display did not hand over the text"));
        d.type = r->type;
        d.format = r->format ? r->format : 8;
        const int len = xcb_get_property_value_length(r.get());
        // Tested before appending, so the buffer never grows past max_bytes.
        if (d.bytes.size() + static_cast<size_t>(len) > o_.max_bytes)
            return std::unexpected(std::string("the clipboard's content is too large"));
        d.bytes.append(static_cast<const char*>(xcb_get_property_value(r.get())), static_cast<size_t>(len));
        if (r->bytes_after == 0 || len == 0) break;
        offset += static_cast<uint32_t>(len) / 4;
    }
    // Deleted after the last chunk, since the later requests still need the value. The flush
    // matters because an incremental owner waits for this deletion before it sends more.
    if (remove) xcb_delete_property(c_, window_, property_);
    xcb_flush(c_);
    return d;
}

std::expected<std::optional<Reader::Data>, std::string> Reader::convert(xcb_atom_t target) {
    // Clears any leftover value, so that what is read later comes from this request.
    xcb_delete_property(c_, window_, property_);
    xcb_convert_selection(c_, window_, selection_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    auto notify = wait_for(
        [this](const xcb_generic_event_t& ev) {
            // The top bit marks events that a client sent with SendEvent, as selection owners do,
            // so it is masked off before comparing.
            if ((ev.response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
            const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(ev);
            return n.requestor == window_ && n.selection == selection_;
        },
        "the program holding the clipboard did not answer");
    if (!notify) return std::unexpected(notify.error());
    const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(**notify);
    // An owner refuses a target by naming no property. That is an empty result, not an error, and
    // lets run() try another form.
    if (n.property == XCB_ATOM_NONE) return std::optional<Data>();
    auto first = read_property(true);
    if (!first) return std::unexpected(first.error());
    // An INCR answer holds a size hint instead of data, so first is not added to whole. Without
    // the INCR atom any answer counts as complete.
    if (first->type != incr_ || incr_ == XCB_ATOM_NONE) return std::optional<Data>(std::move(*first));

    // Incremental: the deletion above asked for the first piece; each piece
    // is a new value of the property, read and deleted in turn, and an empty
    // one ends the text.
    Data whole;
    for (;;) {
        auto piece_ready = wait_for(
            [this](const xcb_generic_event_t& ev) {
                if ((ev.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
                // The reader's own deletions raise PropertyNotify too, with the deleted state;
                // accepting one would read an empty property and end the transfer too early.
                return p.window == window_ && p.atom == property_ && p.state == XCB_PROPERTY_NEW_VALUE;
            },
            "the program holding the clipboard stopped sending it");
        if (!piece_ready) return std::unexpected(piece_ready.error());
        auto piece = read_property(true);
        if (!piece) return std::unexpected(piece.error());
        if (piece->bytes.empty()) {
            if (whole.type == XCB_ATOM_NONE) whole.type = piece->type;
            return std::optional<Data>(std::move(whole));
        }
        // read_property limits a single piece; this limits the sum of them.
        if (whole.bytes.size() + piece->bytes.size() > o_.max_bytes)
            return std::unexpected(std::string("the clipboard's content is too large"));
        whole.type = piece->type;
        whole.format = piece->format;
        whole.bytes += piece->bytes;
    }
}

// The names of a TARGETS answer (a list of atoms).
std::vector<xcb_atom_t> atoms_of(const std::string& bytes) {
    // Leftover bytes are dropped: 10 bytes give 2 atoms. The copy avoids reading the string's
    // buffer as atoms in place, whatever its alignment.
    std::vector<xcb_atom_t> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::expected<SelectionContent, std::string> Reader::run() {
    if (auto opened = open(); !opened) return std::unexpected(opened.error());
    SelectionContent content;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr));
    if (!owner) return std::unexpected(std::string("the X display did not answer"));
    // A selection without an owner is an empty clipboard, so this returns empty content as a
    // success.
    if (owner->owner == XCB_WINDOW_NONE) return content;

    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t plain_utf8 = atom("text/plain;charset=utf-8");
    std::vector<xcb_atom_t> offered;
    auto targets = convert(atom("TARGETS"));
    if (!targets) return std::unexpected(targets.error());
    // Atom lists come as 32-bit items. A refusal or another format leaves offered empty, which
    // makes the code below try the text forms blindly and skip pictures.
    if (*targets && (*targets)->format == 32) offered = atoms_of((*targets)->bytes);
    for (xcb_atom_t a : offered) content.targets.push_back(atom_name(a));

    auto offers = [&](xcb_atom_t a) { return std::find(offered.begin(), offered.end(), a) != offered.end(); };
    // An owner that lists no targets is asked for the text forms in turn.
    std::vector<xcb_atom_t> text_forms;
    // The order is the preference: both UTF-8 forms come before STRING, which can carry Latin-1
    // characters alone.
    for (xcb_atom_t a : {utf8, plain_utf8, static_cast<xcb_atom_t>(XCB_ATOM_STRING)})
        if (a != XCB_ATOM_NONE && (offered.empty() || offers(a))) text_forms.push_back(a);
    for (xcb_atom_t form : text_forms) {
        auto data = convert(form);
        if (!data) return std::unexpected(data.error());
        // A refusal moves on to the next form, while an error above ends the whole read. An empty
        // text still counts as an answer and returns below.
        if (!*data) continue;
        std::string& bytes = (*data)->bytes;
        content.text = form == static_cast<xcb_atom_t>(XCB_ATOM_STRING) ? latin1_to_utf8(bytes) : std::move(bytes);
        return content;
    }
    if (!o_.want_picture || offered.empty()) return content;
    std::string listing;
    for (const std::string& t : content.targets) listing += t + "\n";
    const std::optional<std::string> type = picture_type_to_read(listing);
    if (!type) return content;
    auto picture = convert(atom(type->c_str()));
    if (!picture) return std::unexpected(picture.error());
    if (!*picture) return content;
    // Set after the conversion succeeded, so a type is not reported for a picture the owner
    // refused.
    content.picture_type = *type;
    content.picture = std::move((*picture)->bytes);
    return content;
}

}  // namespace

// Latin-1 bytes equal the first 256 Unicode code points, so a byte from 0x80 up becomes exactly
// two UTF-8 bytes. For 0xE9 the top two bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29
// = 0xA9.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // pass the ASCII test.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// The reader lives for this one call, and its destructor closes the connection on success and on
// error alike.
std::expected<SelectionContent, std::string> read_x11_selection(const SelectionReadOptions& options) {
    Reader reader(options);
    return reader.run();
}

}  // namespace vandrel::gui
