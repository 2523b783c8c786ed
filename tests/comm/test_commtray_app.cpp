// The application as a person starts it, on a private X server without a
// system tray: the control window offers the menu, the hot keys are held
// while it runs and Shift+Option+0 hides and shows the "Default" instrument
// window, the terminal command opens the terminal, and a stop signal quits in
// order.
#include "own_xserver.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "tests/comm/app_test_util.h"
#include "tests/gps/wait_util.h"

namespace {

int g_errors;

// Whether another client can grab key+mods on the root window now.
bool grabFree(Display *dpy, KeySym key, unsigned mods) {
    g_errors = 0;
    XErrorHandler old = XSetErrorHandler([](Display *, XErrorEvent *) {
        g_errors++;
        return 0;
    });
    Window root = DefaultRootWindow(dpy);
    KeyCode code = XKeysymToKeycode(dpy, key);
    XGrabKey(dpy, code, mods, root, False, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    XUngrabKey(dpy, code, mods, root);
    XSync(dpy, False);
    XSetErrorHandler(old);
    return g_errors == 0;
}

std::string run(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

} // namespace

TEST(AppShell, ControlWindowHotKeysAndTerminalWithoutASystemTray) {
    std::string home = vt_test::mkdtemp_dir();
    ASSERT_FALSE(home.empty());
    Display *dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    ASSERT_TRUE(grabFree(dpy, XK_1, ShiftMask | Mod1Mask));
    {
        vt_test::App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=windows;cmd:5017;windows"});
        ASSERT_TRUE(app.waitOutput("vantrel-test: ready")) << app.out();
        ASSERT_TRUE(app.waitOutput("windows 2 ")) << app.out();
        // The control window is the shell's own and not listed.
        std::string output = app.out();
        EXPECT_NE(output.find("windows 1 Vantrel - Default [0]\n"), std::string::npos) << output;
        EXPECT_NE(output.find("windows 2 Vantrel - Default [0]|Vantrel - NMEA Terminal\n"), std::string::npos)
            << output;
        // Listed by the application before the window manager shows them (and
        // a search that meets a window going away ends with nothing): waited for.
        EXPECT_TRUE(vt_test::wait_for([] { return run("xdotool search --onlyvisible --name '^Vantrel$'") != ""; }));
        EXPECT_TRUE(vt_test::wait_for(
            [] { return run("xdotool search --onlyvisible --name '^Vantrel - NMEA Terminal$'") != ""; }));
        // Shift+Option+0 hides and shows the instrument window "Default".
        auto defaultVisible = [] { return run("xdotool search --onlyvisible --name '^Vantrel - Default'") != ""; };
        auto waitVisible = [&](bool want) { return vt_test::wait_for([&] { return defaultVisible() == want; }); };
        ASSERT_TRUE(waitVisible(true));
        run("xdotool key shift+alt+0");
        EXPECT_TRUE(waitVisible(false));
        run("xdotool key shift+alt+0");
        EXPECT_TRUE(waitVisible(true));
        // The application holds its hot keys (Shift+Option by default).
        EXPECT_FALSE(grabFree(dpy, XK_1, ShiftMask | Mod1Mask));
        EXPECT_FALSE(grabFree(dpy, XK_c, ShiftMask | Mod1Mask | LockMask));
        EXPECT_TRUE(grabFree(dpy, XK_1, ControlMask | Mod1Mask));
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait(), 0);
    }
    EXPECT_TRUE(grabFree(dpy, XK_1, ShiftMask | Mod1Mask));
    XCloseDisplay(dpy);
    // The quit saved the configuration with the hot-key pair.
    std::string file = home + "/.Orrelby/vantrel.xml";
    ASSERT_TRUE(vt_test::file_exists(file));
    std::string xml = vt_test::read_file(file);
    EXPECT_NE(xml.find("<HM value=\"0\""), std::string::npos);
    vt_test::rm_tree(home);
}

// The control window's menu shows Quit with Ctrl+Q: the key quits in order
// from the control window.
TEST(AppShell, CtrlQInTheControlWindowQuitsAndSaves) {
    std::string home = vt_test::mkdtemp_dir();
    ASSERT_FALSE(home.empty());
    {
        vt_test::App app(home, {"VANTREL_TEST_DIALOG=accept", "VANTREL_TEST_SCRIPT=windows"});
        ASSERT_TRUE(app.waitOutput("vantrel-test: windows")) << app.out();
        // A search that meets a window going away (the licence dialog just
        // closed) ends with nothing: waited for.
        std::string id;
        ASSERT_TRUE(vt_test::wait_for(
            [&] { return !(id = run("xdotool search --onlyvisible --name '^Vantrel$' | head -1")).empty(); }));
        id.erase(id.find_last_not_of("\n") + 1);
        // No window manager here: the window gets the focus directly.
        run("xdotool windowfocus --sync " + id);
        run("xdotool key ctrl+q");
        EXPECT_EQ(app.wait(), 0) << app.err();
    }
    std::string conf = home + "/.Orrelby";
    EXPECT_TRUE(vt_test::file_exists(conf + "/vantrel.xml"));
    EXPECT_TRUE(vt_test::file_exists(conf + "/vantrel.odo"));
    vt_test::rm_tree(home);
}
