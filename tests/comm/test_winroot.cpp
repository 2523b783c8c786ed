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

// Turns of the main loop, as many as have something to do.
void turnTheLoop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The watch, counting our changes (once in the program), and another
// client of the X server that makes them.
class RootWatch : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
        ASSERT_TRUE(winRootStart());
        static bool watching = false;
        if (!watching) winRootWatch(countChanges, nullptr);
        watching = true;
        other = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, other);
        g_name = XInternAtom(other, "VT_TEST_MARK", False);
        turnTheLoop();
        told = g_told;
    }
    void TearDown() override {
        if (other) XCloseDisplay(other);
    }
    // The other client changes a property of the root window; done by the
    // X server, its event sent to the watch's connection, once this returns.
    void mark(long value) {
        XChangeProperty(other, DefaultRootWindow(other), g_name, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&value), 1);
        XSync(other, False);
    }
    // Whether the watch has told n of our changes since the test began,
    // once the main loop has turned.
    static bool toldSince(int before, int n) {
        return vt_test::wait_for([&] {
            turnTheLoop();
            return g_told == before + n;
        });
    }
    Display *other = nullptr;
    int told = 0;
};

TEST_F(RootWatch, TellsAnEventThatARoundTripReadIn) {
    mark(1);
    // A round trip of the watch's connection outside its read: its answer
    // comes after the event, which is read in with it and no longer waits
    // on the socket.
    const std::vector<unsigned long> read = winRootProperty(DefaultRootWindow(other), g_name, XA_CARDINAL, 1);
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(told, g_told) << "told before the main loop turned";
    // The X server sends nothing more: the event is told all the same.
    EXPECT_TRUE(toldSince(told, 1)) << "the event read in by the round trip was never told";
}

bool ourMark(const XEvent &e) { return e.type == PropertyNotify && e.xproperty.atom == g_name; }
bool nothing(const XEvent &) { return false; }

TEST_F(RootWatch, SaysAChangeOrAPressSentButNotToldYet) {
    EXPECT_FALSE(winRootChangeWaiting(ourMark)) << "a change said waiting before any was made";
    // Sent by now, and not told while the main loop does not turn: it is
    // said waiting, and only where the look counts it.
    mark(2);
    EXPECT_TRUE(winRootChangeWaiting(ourMark)) << "the change sent by now is not said";
    EXPECT_FALSE(winRootChangeWaiting(nothing)) << "a change the look does not count is said";
    EXPECT_EQ(told, g_told) << "asking told the change";
    EXPECT_TRUE(toldSince(told, 1));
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
}

} // namespace
