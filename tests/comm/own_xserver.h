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

#include <cstdlib>
#include <string>

#include "tests/comm/xvfb_util.h"
#include "tests/support/key_repeat.h"

namespace vt_test {

class OwnXServer : public testing::Environment {
public:
    void SetUp() override {
        pid_ = start_xvfb(&display_, false);
        ASSERT_GE(pid_, 0);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        setenv("DISPLAY", display_.c_str(), 1);
        // The tests type on it: no key they hold down may repeat itself.
        const std::string repeat = key_repeat_on(display_);
        ASSERT_EQ("", repeat) << "the display's key repeat is " << repeat
                              << ": a key held down would type itself again";
    }
    void TearDown() override {
        stop_xvfb(pid_);
    }
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

inline OwnXServer *const own_x = static_cast<OwnXServer *>(testing::AddGlobalTestEnvironment(new OwnXServer));

} // namespace vt_test
