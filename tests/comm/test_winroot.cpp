// The root window's watch tells its watches every event the X server sends
// it, also one that a round trip of its connection made outside its read (a
// property read from a watch's look) has read in from the socket.
#include "own_xserver.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "comm/winroot.h"
#include "tests/gps/wait_util.h"

namespace {

Atom g_name = None;
int g_told = 0;

void countChanges(const win_root_event_st *e, void *) {
    if (e && e->event->type == PropertyNotify && e->event->xproperty.atom == g_name) g_told++;
}

// Turns of the main loop, as many as have something to do.
void turnTheLoop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(RootWatch, TellsAnEventThatARoundTripReadIn) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    ASSERT_TRUE(winRootStart());
    winRootWatch(countChanges, nullptr);
    // Another client changes a property of the root window.
    Display *other = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, other);
    g_name = XInternAtom(other, "VT_TEST_MARK", False);
    turnTheLoop();
    const long value = 1;
    XChangeProperty(other, DefaultRootWindow(other), g_name, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&value), 1);
    // Done by the X server, its event sent to the watch's connection, before
    // the server answers the round trip below.
    XSync(other, False);
    // A round trip of the watch's connection outside its read: its answer
    // comes after the event, which is read in with it and no longer waits
    // on the socket.
    const std::vector<unsigned long> read = winRootProperty(DefaultRootWindow(other), g_name, XA_CARDINAL, 1);
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(0, g_told) << "told before the main loop turned";
    // The X server sends nothing more: the event is told all the same.
    EXPECT_TRUE(vt_test::wait_for([] {
        turnTheLoop();
        return g_told == 1;
    })) << "the event read in by the round trip was never told";
    XCloseDisplay(other);
}

} // namespace
