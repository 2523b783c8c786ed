// The hidden event frame: UI-event codes, the engine's events on the GUI
// thread with the bound on lines in flight, the quit path and its race with
// posting threads, the about command and the GUI tick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include <wx/dialog.h>
#include <wx/toplevel.h>

#include "comm/commdialogs.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commterm.h"
#include "comm/commtest.h"
#include "gps/cport.h"
#include "gps/cportmgr.h"
#include "gps/nmead.h"
#include "tests/comm/engine_test_util.h"
#include "tests/comm/wx_test_env.h"

// The program's allocator, able to refuse: the allocations of the calling
// thread after the next `allow_news` fail with std::bad_alloc while
// `fail_news` is set. Everything else takes memory as usual.
namespace {
thread_local bool fail_news = false;
thread_local int allow_news = 0;
} // namespace

// The replacements pair malloc with free throughout, which the compiler
// cannot see when it looks at one of them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void *operator new(std::size_t n) {
    if (fail_news && allow_news-- <= 0) throw std::bad_alloc();
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    try {
        return operator new(n);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// Records the menu commands that reach the frame, before its own table.
class CommandRecorder : public wxEvtHandler {
public:
    CommandRecorder() { Bind(wxEVT_MENU, &CommandRecorder::OnMenu, this); }
    void OnMenu(wxCommandEvent &e) {
        ids.push_back(e.GetId());
        e.Skip();
    }
    std::vector<int> ids;
};

int saves = 0;
int countingSave() { return ++saves; }

// The clock that spaces the event frame's batches, moved by the tests.
int64_t fake_now = 0;
int64_t fakeClock() { return fake_now; }

class EventFrame : public testing::Test {
protected:
    void SetUp() override {
        comm_global_st &g = commGlobal;
        memset(static_cast<void *>(&g), 0, sizeof g);
        ASSERT_NO_FATAL_FAILURE(vt_test::engine_init());
        g.cycle_ticks = 25;
        g.save_config = countingSave;
        saves = 0;
        frame = new commEventFrame();
        g.event_frame = frame;
        frame->PushEventHandler(&recorder);
    }
    void TearDown() override {
        commEventFrame::clockMs = real_clock;
        if (commGlobal.event_frame) finish();
        vt_test::pump_until([] { return wxTopLevelWindows.empty(); });
        vt_test::engine_free(nullptr);
    }
    // Pops the recorder before the frame goes (the quit path destroys it).
    void finish() {
        if (frame->GetEventHandler() == &recorder) frame->PopEventHandler();
        frame->Finish();
    }
    commEventFrame *frame = nullptr;
    CommandRecorder recorder;
    int64_t (*const real_clock)() = commEventFrame::clockMs;
};

comm_event_st *lineEvent(uint32_t type, const char *text = "$GPGLL,1*00\r\n") {
    comm_event_st *e = evtAlloc();
    e->type = type;
    e->source = 1;
    evtBufSet(&e->data, text, (int)strlen(text));
    return e;
}

// Posts a received line as the dispatcher does: the callback takes a copy.
void postLine(const char *text) {
    comm_event_st *e = lineEvent(EVT_RX, text);
    EXPECT_EQ(commSendNMEAEvent(e), 0);
    evtFree(e);
}

comm_event_stats_st stats() {
    comm_event_stats_st s{};
    commEventStats(&s);
    return s;
}

TEST_F(EventFrame, UiEventCodesAsCommands) {
    // A real frame, parent of the shell's windows, that never shows.
    EXPECT_FALSE(frame->IsShown());
    EXPECT_TRUE(frame->HasFlag(wxFRAME_NO_TASKBAR));
    struct Case {
        int code;
        std::vector<int> commands;  // what reaches the frame after 5030 + code
    } cases[] = {
        {1, {5015}}, {2, {5016}}, {3, {5017}}, {0, {}}, {4, {}}, {34, {}}, {35, {}}, {36, {}},
    };
    for (auto &c : cases) {
        recorder.ids.clear();
        ASSERT_EQ(commSendUIEvent(c.code), 0);
        vt_test::pump();
        std::vector<int> want{5030 + c.code};
        want.insert(want.end(), c.commands.begin(), c.commands.end());
        EXPECT_EQ(recorder.ids, want) << "code " << c.code;
    }
    // Hot keys: 0..9 instrument windows (none exist), 10 alarms, 11 settings.
    recorder.ids.clear();
    for (int id : {3, 10, 11, 12, -1}) frame->OnHotKey(id);
    vt_test::pump();
    EXPECT_EQ(recorder.ids, (std::vector<int>{5016, 5015}));
}

TEST_F(EventFrame, LineEventsInFlightAreBoundedAndPortStatesAlwaysPass) {
    comm_event_stats_st before{}, after{};
    commEventStats(&before);
    ASSERT_EQ(before.lines_in_flight, 0);
    std::thread dispatcher([] {
        for (int i = 0; i < 2 * COMM_MAX_LINES_IN_FLIGHT; i++) {
            comm_event_st *e = lineEvent(i % 2 ? EVT_RX : EVT_GEN);
            commSendNMEAEvent(e);
            evtFree(e);
        }
        for (int i = 0; i < 10; i++) {
            comm_event_st *e = lineEvent(EVT_STATE);
            commSendNMEAEvent(e);
            evtFree(e);
        }
    });
    dispatcher.join();
    commEventStats(&after);
    EXPECT_EQ(after.posted - before.posted, (uint64_t)COMM_MAX_LINES_IN_FLIGHT + 10);
    EXPECT_EQ(after.dropped_lines - before.dropped_lines, (uint64_t)COMM_MAX_LINES_IN_FLIGHT);
    EXPECT_EQ(after.lines_in_flight, COMM_MAX_LINES_IN_FLIGHT);
    // The GUI thread takes them; the bound frees up again.
    ASSERT_TRUE(vt_test::pump_until([] {
        comm_event_stats_st s{};
        commEventStats(&s);
        return s.lines_in_flight == 0;
    }));
    commEventStats(&after);
    EXPECT_EQ(after.handled - before.handled, (uint64_t)COMM_MAX_LINES_IN_FLIGHT + 10);
    comm_event_st *e = lineEvent(EVT_RX);
    EXPECT_EQ(commSendNMEAEvent(e), 0);
    evtFree(e);
    EXPECT_EQ(commSendNMEAEvent(nullptr), -1);
}

TEST_F(EventFrame, EveryBatchReachesTheTerminalAndBatchesAreSpacedByTheClock) {
    fake_now = 1000000;
    commEventFrame::clockMs = fakeClock;
    commEventFrame::PostCommand(ID_COMM_CONSOLE);
    commTerm *term = nullptr;
    ASSERT_TRUE(vt_test::pump_until([&] {
        term = commTermFind(frame);
        return term && term->IsShownOnScreen();
    }));
    auto shows = [&](const char *text) { return term->text->GetValue().Find(text) != wxNOT_FOUND; };
    uint64_t drains = stats().drains;

    // The first batch goes at once.
    postLine("$IIMTW,1*00\r\n");
    ASSERT_TRUE(vt_test::pump_until([&] { return shows("$IIMTW,1"); }));
    EXPECT_EQ(stats().drains, drains + 1);

    // The next, posted after the first was handed on, waits for its turn by
    // the clock, however often the drain timer comes meanwhile.
    postLine("$IIMTW,2*00\r\n");
    for (int64_t step : {int64_t(0), int64_t(COMM_DRAIN_MS - 1)}) {
        fake_now = 1000000 + step;
        // not before the drain time (on the fake clock): none within a step
        EXPECT_FALSE(vt_test::pump_happens_within(3 * COMM_DRAIN_MS, [&] { return shows("$IIMTW,2"); })) << step;
        EXPECT_EQ(stats().lines_in_flight, 1) << step;
    }
    fake_now = 1000000 + COMM_DRAIN_MS;
    ASSERT_TRUE(vt_test::pump_until([&] { return shows("$IIMTW,2"); }));
    EXPECT_EQ(stats().drains, drains + 2);

    // A steady stream, one line every 5 ms for two seconds of the clock:
    // no more than ten batches a second, and every line arrives.
    drains = stats().drains;
    uint64_t handled = stats().handled;
    for (int i = 0; i < 400; i++) {
        fake_now += 5;
        postLine("$IIMTW,3*00\r\n");
        vt_test::pump();
    }
    fake_now += COMM_DRAIN_MS;
    ASSERT_TRUE(vt_test::pump_until([] { return stats().lines_in_flight == 0; }));
    EXPECT_EQ(stats().handled, handled + 400);
    EXPECT_GE(stats().drains, drains + 1);
    EXPECT_LE(stats().drains, drains + 2 * 1000 / COMM_DRAIN_MS + 1);
}

// The engine's callback runs on the dispatcher thread, where nothing may
// throw: a line that finds no memory for its place in the list is dropped and
// counted; one whose wake-up finds none waits for the next wake-up.
TEST_F(EventFrame, APostWithoutMemoryIsDroppedAndCountedNotThrown) {
    struct Case {
        const char *what;
        int allowed;       // allocations that succeed before the refusals
        bool dropped;      // the line itself is dropped
    } cases[] = {
        {"no room in the waiting list", 0, true},
        {"no wake-up", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(vt_test::pump_until([] { return stats().lines_in_flight == 0; }));
        comm_event_stats_st before = stats();
        comm_event_st *e = lineEvent(EVT_RX);
        fail_news = true;
        allow_news = c.allowed;
        int rc = -2;
        EXPECT_NO_THROW(rc = commSendNMEAEvent(e));
        fail_news = false;
        evtFree(e);
        EXPECT_EQ(rc, 0);
        comm_event_stats_st after = stats();
        EXPECT_EQ(after.dropped_lines - before.dropped_lines, c.dropped ? 1u : 0u);
        EXPECT_EQ(after.posted - before.posted, c.dropped ? 0u : 1u);
        // The next line goes through and wakes the GUI thread for both.
        postLine("$IIMTW,1*00\r\n");
        ASSERT_TRUE(vt_test::pump_until([] { return stats().lines_in_flight == 0; }));
        EXPECT_EQ(stats().handled - before.handled, c.dropped ? 1u : 2u);
    }
    // A command without memory is refused.
    fail_news = true;
    allow_news = 0;
    int rc = 0;
    EXPECT_NO_THROW(rc = commSendUIEvent(1));
    fail_news = false;
    EXPECT_EQ(rc, -1);
}

// Port-state changes take no memory on their way to the GUI thread, so none
// is lost when there is none, and the port list is refreshed once for all
// the changes of a batch, however many ports changed state.
TEST_F(EventFrame, PortStatesNeedNoMemoryAndRefreshThePortListOncePerBatch) {
    ASSERT_TRUE(vt_test::pump_until([] { return stats().lines_in_flight == 0; }));
    vt_test::pump();
    comm_event_stats_st before = stats();
    const int n = 1200;  // three changes each of 400 ports started at once
    std::thread engine([] {
        for (int i = 0; i < n; i++) {
            comm_event_st *e = lineEvent(EVT_STATE);
            fail_news = true;  // not even the wake-up finds memory
            allow_news = 0;
            EXPECT_EQ(commSendNMEAEvent(e), 0);
            fail_news = false;
            evtFree(e);
        }
        // The next one wakes the GUI thread for all.
        comm_event_st *e = lineEvent(EVT_STATE);
        EXPECT_EQ(commSendNMEAEvent(e), 0);
        evtFree(e);
    });
    engine.join();
    EXPECT_EQ(stats().posted - before.posted, (uint64_t)n + 1);
    EXPECT_EQ(stats().dropped_lines, before.dropped_lines);
    ASSERT_TRUE(vt_test::pump_until([&] { return stats().handled - before.handled == (uint64_t)n + 1; }))
        << stats().handled - before.handled;
    EXPECT_EQ(stats().state_batches - before.state_batches, 1u);
    EXPECT_EQ(stats().lines_in_flight, 0);
}

TEST_F(EventFrame, QuitSavesOnceClearsTheCallbacksAndRacingPostersSeeTheEnd) {
    frame->Init();
    ASSERT_NE(commGlobal.timer, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; t++)
        posters.emplace_back([&, t] {
            while (!stop.load()) {
                int rc;
                if (t == 0) {
                    comm_event_st *e = lineEvent(EVT_STATE);
                    rc = commSendNMEAEvent(e);
                    evtFree(e);
                } else {
                    // As the engine's tick does: the ship mutex before the post gate.
                    ShipLockGuard lock(&commGlobal.ship);
                    rc = commSendUIEvent(36);
                }
                if (rc == -1) refused++;
                // A pause between posts, as the engine's threads make between
                // their events: a poster that only spins keeps the ship mutex
                // and the post gate from the GUI thread on a busy machine.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    vt_test::pump();
    finish();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(commGlobal.save_config, nullptr);
    EXPECT_EQ(commGlobal.event_frame, nullptr);
    EXPECT_EQ(commGlobal.timer, nullptr);
    EXPECT_EQ(nmeaGetEventCb(&commGlobal.conf), nullptr);
    EXPECT_EQ(nmeaGetUiCb(&commGlobal.conf), nullptr);
    EXPECT_TRUE(nmeaExitRequested(&commGlobal.conf));
    ASSERT_TRUE(vt_test::pump_until([&] { return refused.load() > 10; }));
    stop = true;
    for (auto &t : posters) t.join();
    // A second quit (close after quit) changes nothing.
    EXPECT_TRUE(vt_test::pump_until([] { return wxTopLevelWindows.empty(); }));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(commSendUIEvent(1), -1);
}

TEST_F(EventFrame, TwoAboutCommandsGiveTwoAboutBoxesAndOkClosesItsOwn) {
    commEventFrame::PostCommand(ID_COMM_ABOUT);
    commEventFrame::PostCommand(ID_COMM_ABOUT);
    std::vector<aboutDialog *> boxes;
    ASSERT_TRUE(vt_test::pump_until([&] {
        boxes.clear();
        for (wxWindow *w : wxTopLevelWindows)
            if (auto *d = dynamic_cast<aboutDialog *>(w); d && d->IsShownOnScreen()) boxes.push_back(d);
        return boxes.size() == 2;
    }));
    for (auto *d : boxes) {
        EXPECT_EQ(d->GetTitle(), "About Vantrel");
        EXPECT_EQ(d->GetParent(), frame);
        EXPECT_TRUE(d->HasFlag(wxSTAY_ON_TOP));
    }
    wxCommandEvent ok(wxEVT_BUTTON, ID_ABOUT_OK);
    boxes[0]->GetEventHandler()->ProcessEvent(ok);
    aboutDialog *kept = boxes[1];
    EXPECT_TRUE(vt_test::pump_until([&] {
        int n = 0;
        for (wxWindow *w : wxTopLevelWindows) n += dynamic_cast<aboutDialog *>(w) != nullptr;
        return n == 1;
    }));
    bool still = false;
    for (wxWindow *w : wxTopLevelWindows) still |= w == kept;
    EXPECT_TRUE(still);
}

TEST_F(EventFrame, TheGuiTickRunsEvery200msWithTheEngineTick) {
    comm_event_stats_st before{};
    commEventStats(&before);
    frame->Init();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(vt_test::pump_until([&] {
        comm_event_stats_st s{};
        commEventStats(&s);
        return s.ticks >= before.ticks + 6;
    }));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(secs, 1.0);  // six ticks of 200 ms
    EXPECT_FALSE(shipLockHeld(&commGlobal.ship));
    // Cycling counts only while the option is on, and keeps its count.
    nmeaTimer *timer = commGlobal.timer;
    int count = timer->cycle_count;
    timer->Notify();
    EXPECT_EQ(timer->cycle_count, count);
    commGlobal.display_flags |= DF_CYCLE_WINDOWS;
    timer->Notify();
    EXPECT_EQ(timer->cycle_count, count + 1);
    commGlobal.display_flags &= ~DF_CYCLE_WINDOWS;
    timer->Notify();
    EXPECT_EQ(timer->cycle_count, count + 1);
    commGlobal.cycle_ticks = count + 2;
    commGlobal.display_flags |= DF_CYCLE_WINDOWS;
    timer->Notify();
    EXPECT_EQ(timer->cycle_count, 0);
}

// The GUI tick names a port that failed without a line of its own on
// standard error, once for each change into Failed.
TEST_F(EventFrame, ATickNamesAPortThatFailedSilentlyOncePerFailure) {
    frame->Init();
    auto *helm = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    helm->flags = CPORT_T_TCP | CPORT_F_IN;
    helm->name = strdup("Helm GPS");
    ASSERT_EQ(commMgrAddPort(&commGlobal.portmgr, helm), 0);
    nmeaTimer *timer = commGlobal.timer;
    testing::internal::CaptureStderr();
    for (uint32_t st : {PORT_STATE_FAILED, PORT_STATE_FAILED, PORT_STATE_OFF, PORT_STATE_FAILED}) {
        commPortStateSet(helm, st);
        timer->Notify();
        timer->Notify();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "vantrel: port " + std::to_string(helm->index) + " \"Helm GPS\": failed\n";
    EXPECT_EQ(err, line + line);
}

} // namespace
