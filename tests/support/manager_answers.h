// Whether a test display's window manager has begun handling requests, read
// from its X server. On its own: included before any header of Xlib's or the
// toolkit's.
#pragma once
#include <string>

struct _XDisplay;

namespace vt_test {

// Asks the window manager of the display for the decorations it would give
// the window (_NET_REQUEST_FRAME_EXTENTS, sent to the root window as the
// specification of window managers says); the answer comes as the window's
// _NET_FRAME_EXTENTS, once the window manager has handled all before.
void ask_for_frame_extents(_XDisplay *dpy, unsigned long window);

// Asks the display's window manager for the decorations it would give a
// window never mapped (_NET_REQUEST_FRAME_EXTENTS) and tells whether the
// answer is there after a round trip. A window manager answers only from
// its event loop: one that has announced itself may still be starting, and
// a window mapped then can be left unmapped for good (openbox). Asked again
// at each call, as a request sent before the loop began may be lost.
bool manager_answers(const std::string &display);

} // namespace vt_test
