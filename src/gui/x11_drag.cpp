/*
 * Tells from an SDL window-manager event whether a drag is over the window. The X message carries
 * its type as an atom, a number the server assigns at run time, so the code looks up the atom's
 * name and compares that.
 */
#include "gui/x11_drag.h"

#include <dlfcn.h>

#include <SDL.h>
#include <SDL_syswm.h>

namespace vandrel::gui {

namespace {

// XGetAtomName through the Xlib SDL already loaded (empty when it is not).
std::string xlib_atom_name(void* display, unsigned long atom) {
    // RTLD_NOLOAD gives null for a library that is not loaded yet; a handle it does give counts as
    // a reference, which dlclose drops.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return {};
    using GetAtomName = char* (*)(void*, unsigned long);
    using Free = int (*)(void*);
    auto get = reinterpret_cast<GetAtomName>(dlsym(x11, "XGetAtomName"));
    auto release = reinterpret_cast<Free>(dlsym(x11, "XFree"));
    std::string out;
    if (get) {
        if (char* name = get(display, atom)) {
            out = name;
            if (release) release(name);
        }
    }
    dlclose(x11);
    return out;
}

}  // namespace

std::optional<bool> xdnd_hovering(const SDL_Event& ev, const AtomNamer& namer) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (ev.type != SDL_SYSWMEVENT) return std::nullopt;
    const SDL_SysWMmsg* msg = ev.syswm.msg;
    // Checked from outer to inner because these are unions: x11 is valid for that subsystem alone,
    // xclient for a ClientMessage.
    if (!msg || msg->subsystem != SDL_SYSWM_X11 || msg->msg.x11.event.type != ClientMessage) return std::nullopt;
    const XClientMessageEvent& cm = msg->msg.x11.event.xclient;
    const std::string name = namer ? namer(cm.display, cm.message_type) : xlib_atom_name(cm.display, cm.message_type);
    if (name == "XdndEnter" || name == "XdndPosition") return true;
    if (name == "XdndLeave" || name == "XdndDrop") return false;
#else
    (void)ev;
    (void)namer;
#endif
    return std::nullopt;
}

}  // namespace vandrel::gui
