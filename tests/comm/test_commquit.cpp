// The quit path's tracker with a real popup menu: a quit asked for while the
// menu is open closes it, and finishes only once the menu's loop has
// returned; no menu opens after the request. A save of the quit: made once,
// waited for a bounded time, never begun once given up, and no waiter sees
// its end while the thread that made it still uses the record. The quit's
// last guard: its action runs once the interval has passed without a
// disarm, never after a disarm, runs without the guard's lock, and nothing is
// armed without an action. A guard or a save's helper thread that cannot be
// made stops neither the quit nor the save. The end of the quit waits for
// the odometer's save that the guard began.
// A display of its own: a popup menu's grab meets no other test's there.
#include "own_xserver.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "comm/commquit.h"
#include "comm/commquit_test_seams.h"
#include "tests/comm/comm_test_util.h"
#include "tests/comm/event_frame_util.h"
#include "tests/gps/port_test_util.h"
#include "util/rc_thread.h"

namespace {

// Thread creation fails as at the user's thread limit while one lives.
class NoThreads {
public:
    NoThreads() : old_(thr_set_create([](pthread_t *, thr_fun_t, void *) { return EAGAIN; })) {}
    ~NoThreads() { thr_set_create(old_); }

private:
    thr_create_fn old_;
};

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

// True once the action has run n times (within the test's patience).
bool waitFired(int n) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_fired_cv.wait_for(lock, std::chrono::milliseconds(vt_test::patience_ms()), [n] { return g_fired >= n; });
}

class QuitGuard : public testing::Test {
protected:
    void SetUp() override {
        g_fired = 0;
        commQuitGuardSetAction(record);
    }
    void TearDown() override {
        commQuitSignalsStop();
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
    g_answer_seen = g_fired_cv.wait_for(lock, std::chrono::milliseconds(vt_test::patience_ms()), [] { return g_answered; });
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
    // A quit that does not close the menu: its loop would never end, so the
    // program fails once the patience has passed instead of hanging.
    wxTimer ceiling;
    ceiling.Bind(wxEVT_TIMER, [](wxTimerEvent &) {
        fprintf(stderr, "FAILED: the quit did not close the popup menu within the test's patience\n");
        _exit(1);
    });
    ceiling.StartOnce(vt_test::patience_ms());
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
        ASSERT_TRUE(g_fired_cv.wait_for(lock, std::chrono::milliseconds(vt_test::patience_ms()), [] { return g_started; }));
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
    EXPECT_EQ(save.Wait(vt_test::patience_ms()), commQuitSave::FAILED);
    saver.join();
    EXPECT_FALSE(save.Take());
    save.Reset();
    ASSERT_TRUE(save.Take());
    save.Done(true);
    EXPECT_EQ(save.Wait(vt_test::patience_ms()), commQuitSave::SAVED);
}

TEST(QuitSave, OneGivenUpIsNeverBegunAfterwards) {
    commQuitSave save;
    EXPECT_EQ(save.GiveUp(), commQuitSave::GIVEN_UP);
    EXPECT_FALSE(save.Take());
    EXPECT_EQ(save.Wait(vt_test::patience_ms()), commQuitSave::GIVEN_UP);
}

TEST_F(QuitGuard, WhenItsThreadCannotBeMadeThatIsSaidOnceAndTheQuitGoesOnWithoutIt) {
    commQuitGuardSetInterval(1);
    testing::internal::CaptureStderr();
    {
        NoThreads none;
        commQuitGuardArm();  // the quit request: nothing is thrown out of it
        commQuitGuardArm();  // a second one (a signal's, then the GUI thread's): not said again
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(vt_test::count_of(err, std::string("cannot start the quit's last guard (") + strerror(EAGAIN) +
                                         "): the quit goes on without it\n"),
              1u)
        << err;
    EXPECT_EQ(fired(), 0);
    // Nothing is left half armed: once threads can be made, a guard starts.
    commQuitGuardArm();
    ASSERT_TRUE(waitFired(1));
    commQuitGuardDisarm();
    EXPECT_EQ(fired(), 1);
}

// Of two requests the earliest start counts: a later one does not put the
// end off, an earlier one brings it forward and the waiting guard acts on it.
TEST_F(QuitGuard, OfTwoRequestsTheEarliestStartCounts) {
    commQuitGuardSetInterval(600000);
    const auto first = std::chrono::steady_clock::now();
    commQuitGuardArmFrom(first);
    commQuitGuardArm();  // the GUI thread's request, later
    std::chrono::steady_clock::time_point start;
    ASSERT_TRUE(commQuitGuardStart(&start));
    EXPECT_EQ(start, first);
    EXPECT_EQ(fired(), 0);
    // A start whose interval has passed already.
    const auto earlier = first - std::chrono::milliseconds(600000);
    commQuitGuardArmFrom(earlier);
    ASSERT_TRUE(commQuitGuardStart(&start));
    EXPECT_EQ(start, earlier);
    ASSERT_TRUE(waitFired(1));
    commQuitGuardDisarm();
    EXPECT_FALSE(commQuitGuardStart(&start)) << "the stand-down forgets the request";
    EXPECT_EQ(fired(), 1);
}

namespace {

// The quit asked for by the signals' watch: the signal, and whether the guard
// was armed by then.
int g_quit_sig = 0;
bool g_armed_first = false;

void recordQuit(int sig) {
    bool armed = commQuitGuardStart(nullptr);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_quit_sig = sig;
    g_armed_first = armed;
    g_fired_cv.notify_all();
}

} // namespace

// A stop signal: the guard is armed on the watch's own thread from the
// moment the signal came, before the quit is asked for; nothing of it waits
// for the thread the signal interrupted (which here goes on with the test,
// as a held GUI thread would not).
TEST_F(QuitGuard, AStopSignalArmsItFromItsArrivalOnAThreadOfItsOwnThenAsksForTheQuit) {
    commQuitGuardSetInterval(600000);
    g_quit_sig = 0;
    g_armed_first = false;
    const int sigs[] = {SIGHUP};
    ASSERT_EQ(commQuitSignalsStart(sigs, 1, recordQuit), 0);
    EXPECT_EQ(commQuitSignalsStart(sigs, 1, recordQuit), EBUSY) << "started once";
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(raise(SIGHUP), 0);  // handled before raise returns
    const auto after = std::chrono::steady_clock::now();
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        ASSERT_TRUE(g_fired_cv.wait_for(lock, std::chrono::milliseconds(vt_test::patience_ms()),
                                        [] { return g_quit_sig != 0; }));
        EXPECT_EQ(g_quit_sig, SIGHUP);
        EXPECT_TRUE(g_armed_first) << "the quit was asked for before the guard was armed";
    }
    std::chrono::steady_clock::time_point start;
    ASSERT_TRUE(commQuitGuardStart(&start));
    EXPECT_GE(start, before);
    EXPECT_LE(start, after) << "the guard counts from the watch's reading, not the signal's arrival";
    commQuitSignalsStop();
    EXPECT_EQ(fired(), 0);
}

namespace {

// A save that records where it ran.
std::atomic<int> g_saves{0};
std::thread::id g_saved_on;

bool recordedSave() {
    g_saved_on = std::this_thread::get_id();
    g_saves++;
    return true;
}

// A save held by the test, as a slow disk holds one.
bool g_held = false, g_released = false;

bool heldSave() {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_held = true;
    g_saves++;
    g_fired_cv.notify_all();
    g_fired_cv.wait(lock, [] { return g_released; });
    return true;
}

} // namespace

// The guard's save on a thread of its own, and without one: made on the
// guard's thread, said once; made once either way.
TEST(QuitSave, TheGuardMakesItOnAThreadOfItsOwnOrWithoutOneWhenNoneCanBeMade) {
    for (bool threads : {true, false}) {
        SCOPED_TRACE(threads ? "a thread can be made" : "no thread can be made");
        commQuitSave save("the test's file", recordedSave);
        g_saves = 0;
        g_saved_on = std::thread::id();
        testing::internal::CaptureStderr();
        commQuitSave::State state;
        {
            std::unique_ptr<NoThreads> none(threads ? nullptr : new NoThreads);
            state = save.MakeAside(vt_test::patience_ms());
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(state, commQuitSave::SAVED);
        EXPECT_EQ(save.Make(vt_test::patience_ms()), commQuitSave::SAVED) << "made once";
        EXPECT_EQ(g_saves.load(), 1);
        EXPECT_EQ(g_saved_on == std::this_thread::get_id(), !threads);
        EXPECT_EQ(vt_test::count_of(err, std::string("no thread for the save of the test's file (") +
                                             strerror(EAGAIN) + "): it is made without one\n"),
                  threads ? 0u : 1u)
            << err;
    }
}

namespace {

// The thread that ends a save, held at its last use of the record until the
// test has looked.
bool g_end_held = false, g_end_go = false;

void holdAtTheEnd(commQuitSave &) {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_end_held = true;
    g_fired_cv.notify_all();
    g_fired_cv.wait(lock, [] { return g_end_go; });
}

} // namespace

// While the thread that made a save still uses the record, no waiter can see
// its end: a waiter that saw it could return and free the record (as the
// test frees this one) under that thread. Made on a thread of its own (the
// guard's way) and on the caller's thread while another waits.
TEST(QuitSave, NoWaiterSeesItsEndWhileTheThreadThatMadeItStillUsesTheRecord) {
    for (bool aside : {true, false}) {
        SCOPED_TRACE(aside ? "made on a thread of its own" : "made by one caller while another waits");
        auto *save = new commQuitSave("the test's file", recordedSave);
        g_end_held = g_end_go = false;
        commQuitSaveSetEndHook(holdAtTheEnd);
        commQuitSave::State made = commQuitSave::PENDING, waited = commQuitSave::PENDING;
        std::thread maker([&] { made = aside ? save->MakeAside(-1) : save->Make(-1); });
        std::thread waiter;
        if (!aside) waiter = std::thread([&] { waited = save->Wait(-1); });
        bool held;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            held = g_fired_cv.wait_for(lock, std::chrono::milliseconds(vt_test::patience_ms()), [] { return g_end_held; });
        }
        EXPECT_TRUE(held);
        if (held) {
            EXPECT_FALSE(commQuitSaveEndSeen(*save)) << "a waiter could return while the record is still in use";
        }
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_end_go = true;
            g_fired_cv.notify_all();
        }
        maker.join();
        if (waiter.joinable()) waiter.join();
        commQuitSaveSetEndHook(nullptr);
        EXPECT_EQ(made, commQuitSave::SAVED);
        if (!aside) {
            EXPECT_EQ(waited, commQuitSave::SAVED);
        }
        EXPECT_TRUE(commQuitSaveEndSeen(*save));
        delete save;
    }
}

// The guard has begun the odometer's save and it is still under way (held
// here) when the end of the quit comes to it: the end waits for it, as it
// frees the ship record that save reads, and it is not made twice.
TEST(QuitSave, TheEndOfTheQuitWaitsForTheOdometerSaveTheGuardBegan) {
    commQuitSave &save = commQuitOdometerSave();
    commQuitSave::Saver old = save.SetSaver(heldSave);
    save.Reset();
    g_saves = 0;
    g_held = g_released = false;
    commQuitSave::State by_guard = commQuitSave::PENDING, at_end = commQuitSave::PENDING;
    std::thread guard([&] { by_guard = save.MakeAside(vt_test::patience_ms()); });
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        ASSERT_TRUE(g_fired_cv.wait_for(lock, std::chrono::milliseconds(vt_test::patience_ms()), [] { return g_held; }));
    }
    std::atomic<bool> ended{false};
    std::thread end([&] {
        at_end = commQuitEndSaveOdometer();
        ended = true;
    });
    // The end either waits beside the guard or has gone on.
    bool settled = vt_test::wait_for([&] { return ended || commQuitSaveWaiting(save) == 2; });
    EXPECT_TRUE(settled);
    EXPECT_FALSE(ended) << "the end of the quit went on while the guard's save was under way";
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_released = true;
        g_fired_cv.notify_all();
    }
    end.join();
    guard.join();
    EXPECT_EQ(at_end, commQuitSave::SAVED);
    EXPECT_EQ(by_guard, commQuitSave::SAVED);
    EXPECT_EQ(g_saves.load(), 1);
    save.SetSaver(old);
    save.Reset();
}
