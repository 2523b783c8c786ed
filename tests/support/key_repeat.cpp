// Linked into every test program of the application: the key repeat of a
// test's X display, as its X server has it now.
#include "tests/support/key_repeat.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vt_test {

std::string key_repeat_on(const std::string &display) {
    Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return "not known: the display " + display + " could not be opened";
    // A key repeats itself only while the server's keys repeat (the core
    // protocol's word, which a window manager may set) and its keyboard's
    // repeat control is on.
    XKeyboardState core;
    XGetKeyboardControl(dpy, &core);
    bool control = true;
    unsigned delay = 0, interval = 0;
    if (XkbDescPtr xkb = XkbAllocKeyboard()) {
        if (XkbGetControls(dpy, XkbRepeatKeysMask | XkbControlsEnabledMask, xkb) == Success && xkb->ctrls) {
            control = (xkb->ctrls->enabled_ctrls & XkbRepeatKeysMask) != 0;
            delay = xkb->ctrls->repeat_delay;
            interval = xkb->ctrls->repeat_interval;
        }
        XkbFreeKeyboard(xkb, 0, True);
    }
    XCloseDisplay(dpy);
    if (core.global_auto_repeat == AutoRepeatModeOff || !control) return "";
    return "on, " + std::to_string(delay) + " ms delay, " + std::to_string(interval) + " ms interval";
}

bool key_repeat_off(const std::string &display) {
    Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    // The core request turns the keyboard's repeat control off too. Off
    // only in the core protocol's word (the X server's -r), the control
    // stays on, and a window manager that changes any other control of the
    // keyboard (metacity: its bell) turns repeat back on with it.
    XAutoRepeatOff(dpy);
    XkbChangeEnabledControls(dpy, XkbUseCoreKbd, XkbRepeatKeysMask, 0);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

bool first_key_typed(const std::string &display) {
    Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    const bool typed = XTestQueryExtension(dpy, &event, &error, &major, &minor) && shift &&
                       XTestFakeKeyEvent(dpy, shift, True, CurrentTime) &&
                       XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return typed;
}

} // namespace vt_test
