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
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../gps/port_test_util.h"

namespace {

class App {
public:
    App(const std::string &home, const std::string &script) {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            setenv("HOME", home.c_str(), 1);
            setenv("VANTREL_TEST_DIALOG", "accept", 1);
            setenv("VANTREL_TEST_SCRIPT", script.c_str(), 1);
            std::string exe = std::string(VT_APP_DIR) + "/vantrel";
            execl(exe.c_str(), exe.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(out[1]);
        fd = out[0];
    }
    ~App() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
    }
    // Reads the output until it holds text; false after ms.
    bool waitFor(const std::string &text, int ms = 60000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (output.find(text) == std::string::npos) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                           .count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return false;
            char buf[512];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, (size_t)n);
        }
        return true;
    }
    // The exit status, -1 when it did not end within ms.
    int wait(int ms = 60000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return -1;
            poll(nullptr, 0, 10);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid = -1;
    int fd = -1;
    std::string output;
};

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
        App app(home, "windows;cmd:5017;windows");
        ASSERT_TRUE(app.waitFor("vantrel-test: ready")) << app.output;
        ASSERT_TRUE(app.waitFor("windows 2 ")) << app.output;
        // The control window is the shell's own and not listed.
        EXPECT_NE(app.output.find("windows 1 Vantrel - Default [0]\n"), std::string::npos) << app.output;
        EXPECT_NE(app.output.find("windows 2 Vantrel - Default [0]|Vantrel - NMEA Terminal\n"), std::string::npos)
            << app.output;
        EXPECT_NE(run("xdotool search --onlyvisible --name '^Vantrel$'"), "");
        EXPECT_NE(run("xdotool search --onlyvisible --name '^Vantrel - NMEA Terminal$'"), "");
        // Shift+Option+0 hides and shows the instrument window "Default".
        auto defaultVisible = [] { return run("xdotool search --onlyvisible --name '^Vantrel - Default'") != ""; };
        auto waitVisible = [&](bool want) {
            for (int i = 0; i < 500; i++) {
                if (defaultVisible() == want) return true;
                poll(nullptr, 0, 10);
            }
            return false;
        };
        ASSERT_TRUE(waitVisible(true));
        run("xdotool key shift+alt+0");
        EXPECT_TRUE(waitVisible(false));
        run("xdotool key shift+alt+0");
        EXPECT_TRUE(waitVisible(true));
        // The application holds its hot keys (Shift+Option by default).
        EXPECT_FALSE(grabFree(dpy, XK_1, ShiftMask | Mod1Mask));
        EXPECT_FALSE(grabFree(dpy, XK_c, ShiftMask | Mod1Mask | LockMask));
        EXPECT_TRUE(grabFree(dpy, XK_1, ControlMask | Mod1Mask));
        kill(app.pid, SIGTERM);
        EXPECT_EQ(app.wait(), 0);
    }
    EXPECT_TRUE(grabFree(dpy, XK_1, ShiftMask | Mod1Mask));
    XCloseDisplay(dpy);
    // The quit saved the configuration with the hot-key pair.
    FILE *f = fopen((home + "/.Orrelby/vantrel.xml").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string xml;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) xml.append(buf, n);
    fclose(f);
    EXPECT_NE(xml.find("<HM value=\"0\""), std::string::npos);
    vt_test::rm_tree(home);
}
