// A private virtual X server for one test program, for tests that take
// global resources of the server (key grabs, the system-tray selection) and
// must not meet other test programs running on the shared one. Include it
// before wx_test_env.h: its environment then starts the server (and sets
// DISPLAY) before the toolkit starts, and stops it after the toolkit ended.
#pragma once
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/comm/xvfb_util.h"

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
    bool start() { return start_xvfb("1280x800x24", &pid_, &display_); }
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
