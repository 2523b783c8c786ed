// The quit path's tracker with a real popup menu: a quit asked for while the
// menu is open closes it, and finishes only once the menu's loop has
// returned; no menu opens after the request. A save of the quit: made once,
// waited for a bounded time, never begun once given up. The quit's last
// guard: its action runs once the interval has passed without a disarm,
// never after a disarm, runs without the guard's lock, and nothing is armed
// without an action.
// A display of its own: a popup menu's grab meets no other test's there.
#include "own_xserver.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "comm/commquit.h"
#include "tests/comm/event_frame_util.h"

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

class QuitTracker : public vt_test::EventFrameTest {};

// The guard's action that waits for an answer of the GUI thread (a generous
// ceiling, no speed test).
bool g_started = false, g_answered = false, g_answer_seen = false;

void waitForTheGui() {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_started = true;
    g_fired_cv.notify_all();
    g_answer_seen = g_fired_cv.wait_for(lock, std::chrono::seconds(60), [] { return g_answered; });
    g_fired++;
    g_fired_cv.notify_all();
}

} // namespace

TEST_F(QuitTracker, AQuitWhileAPopupMenuIsOpenClosesItAndFinishesAfterItsLoop) {
    commModalTrackerStart();
    auto *owner = new wxFrame(frame, wxID_ANY, "Popup owner", wxPoint(100, 100), wxSize(200, 100));
    owner->Show();
    ASSERT_TRUE(vt_test::pump_until([&] { return owner->IsShownOnScreen(); }));
    wxMenu menu;
    menu.Append(wxID_HIGHEST + 1, "One");
    bool opened = false, finished_in_menu = false;
    // Once the menu is on screen, the quit is asked for from inside its loop.
    owner->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent &e) {
        opened = true;
        wxTheApp->CallAfter([&] {
            frame->RequestQuit();
            finished_in_menu = commGlobal.event_frame == nullptr;
        });
        e.Skip();
    });
    // A generous ceiling for a quit that does not close the menu: its loop
    // would never end, so the program fails at once instead of hanging.
    wxTimer ceiling;
    ceiling.Bind(wxEVT_TIMER, [](wxTimerEvent &) {
        fprintf(stderr, "FAILED: the quit did not close the popup menu within 30 s\n");
        _exit(1);
    });
    ceiling.StartOnce(30000);
    EXPECT_TRUE(commPopupMenu(&menu, [&] { return owner->PopupMenu(&menu); }));
    ceiling.Stop();
    ASSERT_TRUE(opened);
    EXPECT_FALSE(finished_in_menu) << "the quit ran inside the menu's loop";
    EXPECT_NE(commGlobal.event_frame, nullptr) << "the quit goes on from the loop the menu returned to";
    // No menu opens once the quit has been asked for.
    bool shown_again = false;
    EXPECT_FALSE(commPopupMenu(&menu, [&] { return shown_again = true; }));
    EXPECT_FALSE(shown_again);
    EXPECT_TRUE(vt_test::pump_until([] { return commGlobal.event_frame == nullptr; }));
}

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

// The GUI thread sets the guard up under its lock while the action may be
// waiting for that thread: the action must not hold the lock.
TEST_F(QuitGuard, ItsActionRunsWithoutItsLockSoTheGuiThreadCanAnswerIt) {
    g_started = g_answered = g_answer_seen = false;
    commQuitGuardSetAction(waitForTheGui);
    commQuitGuardSetInterval(1);
    commQuitGuardArm();
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        ASSERT_TRUE(g_fired_cv.wait_for(lock, std::chrono::seconds(60), [] { return g_started; }));
    }
    commQuitGuardSetInterval(1000);
    commQuitGuardArm();  // running already: nothing more
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_answered = true;
        g_fired_cv.notify_all();
    }
    ASSERT_TRUE(waitFired(1));
    commQuitGuardDisarm();
    EXPECT_TRUE(g_answer_seen);
    EXPECT_EQ(fired(), 1);
}

TEST(QuitSave, ItIsMadeOnceAndWaitedForABoundedTime) {
    commQuitSave save;
    EXPECT_EQ(save.Get(), commQuitSave::PENDING);
    EXPECT_EQ(save.Wait(1), commQuitSave::PENDING);
    ASSERT_TRUE(save.Take());
    EXPECT_FALSE(save.Take()) << "taken twice";
    // A save that does not end keeps nobody beyond the wait's bound.
    EXPECT_EQ(save.Wait(1), commQuitSave::RUNNING);
    EXPECT_EQ(save.GiveUp(), commQuitSave::RUNNING) << "a running save is not given up";
    std::thread saver([&] { save.Done(false); });
    EXPECT_EQ(save.Wait(-1), commQuitSave::FAILED);
    saver.join();
    EXPECT_FALSE(save.Take());
    save.Reset();
    ASSERT_TRUE(save.Take());
    save.Done(true);
    EXPECT_EQ(save.Wait(-1), commQuitSave::SAVED);
}

TEST(QuitSave, OneGivenUpIsNeverBegunAfterwards) {
    commQuitSave save;
    EXPECT_EQ(save.GiveUp(), commQuitSave::GIVEN_UP);
    EXPECT_FALSE(save.Take());
    EXPECT_EQ(save.Wait(-1), commQuitSave::GIVEN_UP);
}
