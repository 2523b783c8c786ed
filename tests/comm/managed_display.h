// A virtual X server of its own (1280 x 800 unless told another size) with a
// window manager, for what only a window manager does: keep-above, stacking,
// focus, maximising, placing, desktops. Openbox unless told "mutter" (GNOME's
// window manager, in X11 mode), "metacity" or "xfwm4" (Xfce's), the last
// three each on a session bus of the display's own: mutter and metacity keep
// a window that asks for the keyboard without the time of the user's act
// from taking it (focus-stealing prevention). Every one of them has four
// desktops, as common desktops do. A task bar with a system tray (tint2, as
// LXDE-like desktops have) comes with startPanel().
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/comm/comm_test_util.h"
#include "tests/comm/xvfb_util.h"
#include "tests/gps/child_status_util.h"
#include "tests/gps/port_test_util.h"
#include "tests/support/key_repeat.h"
#include "tests/support/manager_answers.h"

// The few calls of Xlib's that this needs, as Xlib declares them: Xlib's own
// header defines macros (None, Bool, Status) that would clash with headers
// included after this one.
extern "C" {
struct _XDisplay;
_XDisplay *XOpenDisplay(const char *);
int XCloseDisplay(_XDisplay *);
unsigned long XInternAtom(_XDisplay *, const char *, int);
unsigned long XGetSelectionOwner(_XDisplay *, unsigned long);
}

namespace vt_test {

class ManagedDisplay {
public:
    // manager_now false: the display comes up without its window manager,
    // which startManager() starts later, as a desktop whose window manager
    // starts after the applications (or starts again) does.
    explicit ManagedDisplay(const std::string &size = "1280x800", const std::string &wm = "openbox",
                            bool manager_now = true)
        : wm_name(wm) {
        xvfb_ = start_xvfb(&name, true, size);
        if (name.empty()) return;
        // The window manager's own files (settings, caches) in a folder of
        // this display's, gone with it.
        home_ = mkdtemp_dir();
        if (manager_now && !startManager()) name.clear();
    }
    // Starts the window manager; true once it has announced itself on the
    // root window.
    bool startManager() {
        std::vector<std::string> args;
        std::vector<std::string> env = {"DISPLAY=" + name,
                                        "HOME=" + home_,
                                        "XDG_CONFIG_HOME=" + home_ + "/config",
                                        "XDG_CACHE_HOME=" + home_ + "/cache",
                                        "XDG_DATA_HOME=" + home_ + "/data",
                                        "XDG_RUNTIME_DIR=" + home_,
                                        "GSETTINGS_BACKEND=memory",
                                        "NO_AT_BRIDGE=1"};
        if (wm_name == "mutter" || wm_name == "metacity" || wm_name == "xfwm4") {
            // GNOME's and Xfce's window managers need a session bus (Xfce's
            // settings store starts on it): one of this display's own.
            const std::string bus = startBus();
            if (bus.empty()) return false;
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
            if (wm_name == "mutter")
                args = {"mutter", "--x11", "--replace", "--sm-disable"};
            else if (wm_name == "metacity")
                args = {"metacity", "--replace", "--sm-disable"};
            else
                args = {"xfwm4", "--replace", "--compositor=off", "--sm-client-disable"};
            if (wm_name != "xfwm4") {
                // Four fixed desktops: mutter would otherwise make them as
                // windows need them. GNOME's settings from a file of the
                // display's own, read by the window manager only.
                const std::string dir = home_ + "/config/glib-2.0/settings";
                run("mkdir -p '" + dir + "'");
                // Keys that do not repeat themselves, as the display had
                // them: mutter would otherwise turn the server's key repeat
                // on (GNOME's keyboard setting), and a key whose release
                // comes late on a busy machine would type itself again.
                if (!write_file(dir + "/keyfile", "[org/gnome/mutter]\ndynamic-workspaces=false\n"
                                                  "[org/gnome/desktop/wm/preferences]\nnum-workspaces=4\n"
                                                  "[org/gnome/desktop/peripherals/keyboard]\nrepeat=false\n"))
                    return false;
                for (std::string &e : env)
                    if (e == "GSETTINGS_BACKEND=memory") e = "GSETTINGS_BACKEND=keyfile";
            }
        } else {
            args = {"openbox", "--sm-disable"};
        }
        wm_ = spawn(args, env);
        // The window manager is up once it has announced itself on the root
        // window, with its desktops, and answers: it announces itself before
        // its event loop runs, and a window mapped in between may never be
        // shown (openbox).
        return wait_for([&] {
            return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos &&
                   run("xprop -root _NET_NUMBER_OF_DESKTOPS").find("= 4") != std::string::npos &&
                   manager_answers(name);
        });
    }
    // The window manager ends at once, as one that crashes or is killed
    // does; true once its selection has gone with its windows, the
    // programs' windows left on the screen without a window manager.
    bool stopManager() {
        stop(wm_);
        return wait_for([&] { return !managerSelectionOwned(); });
    }
    // The window manager ends at once (stopManager) and starts again on the
    // display (with the same session bus); true once the new one owns the
    // screen's window manager selection and has announced itself.
    bool restartManager() {
        return stopManager() && startManager() && wait_for([&] { return managerSelectionOwned(); });
    }
    // Starts a task bar 30 pixels high along the screen's top or bottom edge,
    // with the windows' buttons and a system tray (where the application
    // shows its tray icon); true once the tray is there and the window
    // manager has taken the panel's room from the work area.
    bool startPanel(bool top = false) {
        const std::string dir = home_ + "/config/tint2";
        run("mkdir -p '" + dir + "'");
        const std::string rc = dir + "/tint2rc";
        if (!write_file(rc, std::string("panel_items = TS\npanel_size = 100% 30\npanel_position = ") +
                                (top ? "top" : "bottom") +
                                " center horizontal\npanel_layer = top\nstrut_policy = follow_size\n"
                                "panel_monitor = all\ntaskbar_mode = single_desktop\n"
                                "task_icon = 1\ntask_text = 1\ntask_maximum_size = 150 30\n"
                                "systray_padding = 0 4 2\nsystray_icon_size = 24\n"))
            return false;
        panel_ = spawn({"tint2", "-c", rc}, {"DISPLAY=" + name, "HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/config",
                                             "XDG_CACHE_HOME=" + home_ + "/cache", "NO_AT_BRIDGE=1"});
        return wait_for([&] { return workAreaLessThanScreen() && trayOwned(); });
    }
    // The task bar's process (a test holds it up with SIGSTOP).
    pid_t panelPid() const { return panel_; }
    ~ManagedDisplay() {
        stop(panel_);
        stop(wm_);
        stop(bus_);
        stop_xvfb(xvfb_);
        if (!home_.empty()) rm_tree(home_);
    }
    ManagedDisplay(const ManagedDisplay &) = delete;
    ManagedDisplay &operator=(const ManagedDisplay &) = delete;
    // Output of a command run against this display. A command that types
    // (xdotool's key, keydown, type) is run only on a display whose keys do
    // not repeat themselves: a key whose release comes late on a busy
    // machine would type itself again. On one whose keys repeat, the test
    // fails at once, saying so (on the test's own thread: the exception
    // ends it; on another: the failure is recorded and nothing typed).
    std::string run(const std::string &cmd) {
        if (types(cmd)) {
            const std::string repeat = key_repeat_on(name);
            if (!repeat.empty()) {
                const std::string why = "the display's key repeat is " + repeat + " under " + wm_name +
                                        ": a key held down would type itself again (" + cmd + ")";
                if (std::this_thread::get_id() == test_thread_) throw std::runtime_error(why);
                ADD_FAILURE() << why;
                return "";
            }
        }
        std::string out;
        FILE *p = popen(("DISPLAY=" + name + " " + cmd + " 2>&1").c_str(), "r");
        if (!p) return out;
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
        return out;
    }
    // The window manager's process (a test holds it up with SIGSTOP).
    pid_t managerPid() const { return wm_; }
    std::string name;
    const std::string wm_name;

private:
    // Whether the command types on the display.
    static bool types(const std::string &cmd) {
        if (cmd.rfind("xdotool ", 0) != 0) return false;
        for (const char *word : {" key ", " keydown ", " type "})
            if ((cmd + " ").find(word) != std::string::npos) return true;
        return false;
    }
    // In a process group of its own, ended with the test program however
    // that ends; `out`: the descriptor its standard output goes to (else
    // nowhere).
    static pid_t spawn(std::vector<std::string> args, std::vector<std::string> set, int out = -1) {
        const vt_test::ChildCommand cmd(args, set);
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            int null = open("/dev/null", O_RDWR);
            dup2(out >= 0 ? out : null, 1);
            dup2(null, 2);
            cmd.exec();
        }
        if (pid > 0) setpgid(pid, pid);
        return pid;
    }
    // A session bus of the display's own; its address, empty when it did
    // not say one within the test's patience.
    std::string startBus() {
        if (bus_ > 0 && !bus_address_.empty()) return bus_address_;
        int fds[2];
        if (pipe(fds) != 0) return "";
        bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}, fds[1]);
        close(fds[1]);
        const std::string address = bus_ > 0 ? first_line_of(fds[0]) : "";
        close(fds[0]);
        bus_address_ = address;
        return address;
    }
    // A process group (a window manager, a panel, a bus, with what they
    // started) is killed outright: xfwm4 quits its main loop from within
    // its SIGTERM handler and may deadlock there, and a test would then
    // wait for it for ever. The X server is asked to end (stop_xvfb).
    static void stop(pid_t &pid) {
        if (pid <= 0) return;
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // Whether the work area of the first desktop is lower than the screen.
    bool workAreaLessThanScreen() {
        const std::string area = run("xprop -root _NET_WORKAREA");
        const std::string screen = run("xdpyinfo | grep dimensions");
        int x, y, w, h, sw, sh;
        size_t a = area.find("= "), d = screen.find("dimensions:");
        if (a == std::string::npos || d == std::string::npos) return false;
        return sscanf(area.c_str() + a + 2, "%d, %d, %d, %d", &x, &y, &w, &h) == 4 &&
               sscanf(screen.c_str() + d + 11, " %dx%d", &sw, &sh) == 2 && h < sh;
    }
    // Whether a client owns the screen's system tray selection.
    bool trayOwned() { return selectionOwned("_NET_SYSTEM_TRAY_S0"); }
    // Whether a window manager owns the screen's selection for it.
    bool managerSelectionOwned() { return selectionOwned("WM_S0"); }
    bool selectionOwned(const char *selection) {
        _XDisplay *dpy = XOpenDisplay(name.c_str());
        if (!dpy) return false;
        const bool owned = XGetSelectionOwner(dpy, XInternAtom(dpy, selection, 0)) != 0;
        XCloseDisplay(dpy);
        return owned;
    }
    pid_t xvfb_ = -1, wm_ = -1, bus_ = -1, panel_ = -1;
    std::string home_, bus_address_;
    const std::thread::id test_thread_ = std::this_thread::get_id();
};

} // namespace vt_test
