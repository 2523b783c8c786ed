// The root window's watch tells its watches every event the X server sends
// it, also one that a round trip of its connection made outside its read (a
// property read from a watch's look) has read in from the socket; and says
// whether a change or a press the X server has sent by now is not told yet.
#include "own_xserver.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "comm/winroot.h"
#include "tests/gps/wait_util.h"

namespace {

Atom g_name = None;
int g_told = 0;

void countChanges(const win_root_event_st *e, void *) {
    if (e && e->event->type == PropertyNotify && e->event->xproperty.atom == g_name) g_told++;
}

// The watch counts our changes, once in the program.
void watchOnce() {
    static bool watching = false;
    if (!watching) winRootWatch(countChanges, nullptr);
    watching = true;
}

// Turns of the main loop, as many as have something to do.
void turnTheLoop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(RootWatch, TellsAnEventThatARoundTripReadIn) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    ASSERT_TRUE(winRootStart());
    watchOnce();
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

bool ourMark(const XEvent &e) { return e.type == PropertyNotify && e.xproperty.atom == g_name; }
bool nothing(const XEvent &) { return false; }

TEST(RootWatch, SaysAChangeOrAPressSentButNotToldYet) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    ASSERT_TRUE(winRootStart());
    watchOnce();
    Display *other = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, other);
    g_name = XInternAtom(other, "VT_TEST_MARK", False);
    turnTheLoop();
    EXPECT_FALSE(winRootChangeWaiting(ourMark)) << "a change said waiting before any was made";
    const int told = g_told;
    // Made and sent before the question, which the main loop does not turn
    // for: it is waiting, untold, and only what the look counts says so.
    const long value = 2;
    XChangeProperty(other, DefaultRootWindow(other), g_name, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&value), 1);
    XSync(other, False);
    EXPECT_TRUE(winRootChangeWaiting(ourMark)) << "the change sent by now is not said";
    EXPECT_FALSE(winRootChangeWaiting(nothing)) << "a change the look does not count is said";
    EXPECT_EQ(told, g_told) << "asking told the change";
    EXPECT_TRUE(vt_test::wait_for([&] {
        turnTheLoop();
        return g_told == told + 1;
    }));
    EXPECT_FALSE(winRootChangeWaiting(ourMark)) << "a change told is still said waiting";
    // A key pressed and let go: the press is waiting whatever the look
    // counts; once told, nothing is.
    int major = 0, minor = 0, event = 0, error = 0;
    ASSERT_TRUE(XTestQueryExtension(other, &event, &error, &major, &minor));
    const KeyCode shift = XKeysymToKeycode(other, XK_Shift_L);
    XTestFakeKeyEvent(other, shift, True, CurrentTime);
    XTestFakeKeyEvent(other, shift, False, CurrentTime);
    XSync(other, False);
    EXPECT_TRUE(winRootChangeWaiting(nothing)) << "the key's press sent by now is not said";
    EXPECT_TRUE(vt_test::wait_for([] {
        turnTheLoop();
        return !winRootChangeWaiting(nothing);
    })) << "a press told is still said waiting";
    XCloseDisplay(other);
}

} // namespace
