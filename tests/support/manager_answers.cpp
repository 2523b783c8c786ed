// Linked into every test program of the application: whether a test
// display's window manager answers, as its X server has it now.
#include "tests/support/manager_answers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vt_test {

bool manager_answers(const std::string &display) {
    Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    const Window root = DefaultRootWindow(dpy);
    const Window probe = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(dpy, probe, PropertyChangeMask);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // The window manager's answer is a property of the probe's; the wait for
    // it is a few round trips through the window manager, each a request of
    // the probe's own that the window manager handles after the question.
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
