// Files dragged over the window: X11's drag-and-drop messages, as SDL hands
// them over before handling them, switch the hovering state on and off.
#include <gtest/gtest.h>

#include <string>

// Before Xlib's headers, whose macros (None, ...) would break our names.
#include "gui/sdl_input.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace vandrel::gui {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
TEST(DropHover, XdndMessagesAndDropCompleteSwitchTheState) {
    SdlTranslator t([] { return std::string(); });
    // Atoms are numbered by the display; the test names its own.
    t.atom_name = [](void*, unsigned long atom) -> std::string {
        switch (atom) {
            case 1: return "XdndEnter";
            case 2: return "XdndPosition";
            case 3: return "XdndLeave";
            case 4: return "XdndDrop";
            default: return "WM_PROTOCOLS";
        }
    };
    auto send = [&](int type, unsigned long atom) {
        SDL_SysWMmsg msg{};
        msg.subsystem = SDL_SYSWM_X11;
        msg.msg.x11.event.type = type;
        msg.msg.x11.event.xclient.message_type = atom;
        SDL_Event ev{};
        ev.type = SDL_SYSWMEVENT;
        ev.syswm.msg = &msg;
        std::vector<Event> out;
        t.translate(ev, out);
        EXPECT_TRUE(out.empty());
        return t.files_hovering();
    };
    struct Case {
        const char* name;
        int type;
        unsigned long atom;
        bool before, after;
    };
    const Case cases[] = {
        {"enter", ClientMessage, 1, false, true},
        {"leave", ClientMessage, 3, true, false},
        {"position alone", ClientMessage, 2, false, true},
        {"another message", ClientMessage, 9, true, true},
        {"not a client message", PropertyNotify, 3, true, true},
        {"drop", ClientMessage, 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.files_hovering(), c.before);
        EXPECT_EQ(send(c.type, c.atom), c.after);
    }
    send(ClientMessage, 1);
    SDL_Event done{};
    done.type = SDL_DROPCOMPLETE;
    std::vector<Event> out;
    t.translate(done, out);
    EXPECT_FALSE(t.files_hovering());
}
#endif

}  // namespace
}  // namespace vandrel::gui
