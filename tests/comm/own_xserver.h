// A private virtual X server for one test program, for tests that take
// global resources of the server (key grabs, the system-tray selection) and
// must not meet other test programs running on the shared one. Include it
// before wx_test_env.h: its environment then starts the server (and sets
// DISPLAY) before the toolkit starts, and stops it after the toolkit ended.
#pragma once
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// From Xlib, declared here so that its macros do not meet the headers that
// follow.
extern "C" {
struct _XDisplay;
_XDisplay *XOpenDisplay(const char *name);
int XCloseDisplay(_XDisplay *display);
}

namespace vt_test {

class OwnXServer : public testing::Environment {
public:
    // A busy machine, with other runs starting servers of their own, can
    // leave a new server silent: it is replaced, up to three times.
    void SetUp() override {
        for (int attempt = 0; attempt < 3; attempt++) {
            if (start() && answers()) {
                setenv("DISPLAY", display_.c_str(), 1);
                return;
            }
            stop();
        }
        FAIL() << "no private X server answered in three tries";
    }
    void TearDown() override { stop(); }
    const std::string &display() const { return display_; }

private:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid_ == 0) {
            // The server ends with the test program, however that ends: one
            // left running would keep the test runner's output open.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            // No reset when the last client leaves: a program's first
            // connection may come just then.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                   "-noreset", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
            char buf[16];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, (size_t)n);
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) return false;
        display_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    // True once a client gets through to the new server.
    bool answers() const {
        for (int tries = 0; tries < 100; tries++) {
            if (_XDisplay *d = XOpenDisplay(display_.c_str())) {
                XCloseDisplay(d);
                return true;
            }
            usleep(100 * 1000);
        }
        fprintf(stderr, "private X server %s does not answer\n", display_.c_str());
        return false;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

inline OwnXServer *const own_x = static_cast<OwnXServer *>(testing::AddGlobalTestEnvironment(new OwnXServer));

} // namespace vt_test
