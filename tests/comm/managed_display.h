// A virtual X server of its own (1280 x 800 unless told another size) with a
// window manager, for what only a window manager does: keep-above, stacking,
// focus, maximising, placing. Openbox unless told "mutter" (GNOME's window
// manager, in X11 mode) or "metacity", each on a session bus of the
// display's own: those two keep a window that asks for the keyboard without
// the time of the user's act from taking it (focus-stealing prevention).
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/comm/xvfb_util.h"
#include "tests/gps/child_status_util.h"
#include "tests/gps/port_test_util.h"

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
        if (wm_name == "mutter" || wm_name == "metacity") {
            // GNOME's window managers need a session bus: one of this
            // display's own.
            const std::string bus = startBus();
            if (bus.empty()) return false;
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
            args = wm_name == "mutter" ? std::vector<std::string>{"mutter", "--x11", "--replace", "--sm-disable"}
                                       : std::vector<std::string>{"metacity", "--replace", "--sm-disable"};
        } else {
            args = {"openbox", "--sm-disable"};
        }
        wm_ = spawn(args, env);
        // The window manager is up once it has announced itself on the root window.
        return wait_for([&] { return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; });
    }
    ~ManagedDisplay() {
        stop(wm_, true);
        stop(bus_, true);
        stop(xvfb_, false);
        if (!home_.empty()) rm_tree(home_);
    }
    ManagedDisplay(const ManagedDisplay &) = delete;
    ManagedDisplay &operator=(const ManagedDisplay &) = delete;
    // Output of a command run against this display.
    std::string run(const std::string &cmd) {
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
        int fds[2];
        if (pipe(fds) != 0) return "";
        bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}, fds[1]);
        close(fds[1]);
        const std::string address = bus_ > 0 ? first_line_of(fds[0]) : "";
        close(fds[0]);
        return address;
    }
    static void stop(pid_t &pid, bool group) {
        if (pid <= 0) return;
        kill(group ? -pid : pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        // What the group's leader left (the bus it started) goes too.
        if (group) kill(-pid, SIGKILL);
        pid = -1;
    }
    pid_t xvfb_ = -1, wm_ = -1, bus_ = -1;
    std::string home_;
};

} // namespace vt_test
