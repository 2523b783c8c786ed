// Linked into every test program of the application: whether a test
// display's window manager answers, as its X server has it now.
#include "tests/support/manager_answers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vt_test {

void ask_for_frame_extents(Display *dpy, Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

bool manager_answers(const std::string &display) {
    Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    const Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    ask_for_frame_extents(dpy, probe);
    // The window manager's answer is a property of the probe's, looked for
    // over a few round trips to the X server; one not there by then is asked
    // for again at the next call.
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    bool answered = false;
    for (int i = 0; i < 20 && !answered; i++) {
        XSync(dpy, False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            type == XA_CARDINAL && count == 4)
            answered = true;
        if (data) XFree(data);
    }
    XDestroyWindow(dpy, probe);
    XCloseDisplay(dpy);
    return answered;
}

} // namespace vt_test
