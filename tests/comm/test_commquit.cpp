// The quit's last guard: its action runs once the interval has passed
// without a disarm, never after a disarm, and nothing is armed without an
// action.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "comm/commquit.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_fired_cv;
int g_fired = 0;

void record() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fired++;
    g_fired_cv.notify_all();
}

int fired() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_fired;
}

// True once the action has run n times (a generous ceiling, no speed test).
bool waitFired(int n) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_fired_cv.wait_for(lock, std::chrono::seconds(60), [n] { return g_fired >= n; });
}

class QuitGuard : public testing::Test {
protected:
    void SetUp() override {
        g_fired = 0;
        commQuitGuardSetAction(record);
    }
    void TearDown() override {
        commQuitGuardDisarm();
        commQuitGuardSetAction(nullptr);
        commQuitGuardSetInterval(COMM_QUIT_GUARD_MS);
    }
};

} // namespace

TEST_F(QuitGuard, ItsActionRunsOnceTheIntervalHasPassed) {
    commQuitGuardSetInterval(1);
    commQuitGuardArm();
    ASSERT_TRUE(waitFired(1));
    commQuitGuardDisarm();
    EXPECT_EQ(fired(), 1);
}

TEST_F(QuitGuard, ADisarmBeforeTheIntervalKeepsTheActionFromRunningAndItCanBeArmedAgain) {
    commQuitGuardSetInterval(600000);
    commQuitGuardArm();
    commQuitGuardArm();  // armed already: nothing more
    commQuitGuardDisarm();
    EXPECT_EQ(fired(), 0);
    commQuitGuardSetInterval(0);  // counts as 1 ms
    commQuitGuardArm();
    ASSERT_TRUE(waitFired(1));
    commQuitGuardDisarm();
    EXPECT_EQ(fired(), 1);
}

TEST_F(QuitGuard, WithoutAnActionNothingIsArmed) {
    commQuitGuardSetAction(nullptr);
    commQuitGuardSetInterval(1);
    commQuitGuardArm();
    // Had it armed, this arm would do nothing and the action never run.
    commQuitGuardSetAction(record);
    commQuitGuardArm();
    ASSERT_TRUE(waitFired(1));
    commQuitGuardDisarm();
    EXPECT_EQ(fired(), 1);
}
