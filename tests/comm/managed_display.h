// A virtual X server of its own (1280 x 800 unless told another size) with the openbox window manager,
// for what only a window manager does: keep-above, stacking, focus,
// maximising, placing.
#pragma once
#include <fcntl.h>
#include <signal.h>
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
    explicit ManagedDisplay(const std::string &size = "1280x800") {
        xvfb_ = start_xvfb(&name, true, size);
        if (name.empty()) return;
        wm_ = spawn({"openbox", "--sm-disable"}, name);
        // The window manager is up once it has announced itself on the root window.
        if (!wait_for([&] { return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                                          std::string::npos; }))
            name.clear();
    }
    ~ManagedDisplay() {
        stop(wm_);
        stop(xvfb_);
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
    std::string name;

private:
    static pid_t spawn(std::vector<std::string> args, const std::string &display) {
        std::vector<std::string> set;
        if (!display.empty()) set.push_back("DISPLAY=" + display);
        const vt_test::ChildCommand cmd(args, set);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            cmd.exec();
        }
        return pid;
    }
    static void stop(pid_t &pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    pid_t xvfb_ = -1, wm_ = -1;
};

} // namespace vt_test
