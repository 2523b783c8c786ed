#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "util/rc_hold.h"
#include "util/rc_log.h"
#include "util/rc_thread.h"
#include "tests/gps/wait_util.h"
#include "tests/support/temp_path.h"

using Clock = std::chrono::steady_clock;

// The test's patience in whole seconds, for the waits counted in seconds.
static uint32_t patience_s() { return static_cast<uint32_t>(vt_test::patience_ms() / 1000); }

static long ms_since(Clock::time_point t0)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

TEST(ThrEvent, SetBeforeWaitIsConsumedThenWaitTimesOut)
{
    thr_event_st ev;
    ASSERT_EQ(0, thr_event_init(&ev));
    ASSERT_EQ(0, thr_event_set(&ev));
    ASSERT_EQ(0, thr_event_set(&ev)); // two sets count as one
    // Found set: no waiting toward the (long) time-out, which would take the
    // whole patience.
    auto t0 = Clock::now();
    EXPECT_EQ(0, thr_event_timedwait_ms(&ev, vt_test::patience_ms()));
    EXPECT_LT(ms_since(t0), vt_test::patience_ms());
    EXPECT_EQ(0u, ev.signalled);
    // Consumed: the next wait runs out, no sooner than asked and long before
    // the patience. The wait is a thousandth of the patience and a little
    // more: one that took its milliseconds for seconds would outlast it.
    const int ms = vt_test::patience_ms() / 1000 + 1;
    t0 = Clock::now();
    EXPECT_EQ(ETIMEDOUT, thr_event_timedwait_ms(&ev, ms));
    long el = ms_since(t0);
    EXPECT_GE(el, ms - 1);
    EXPECT_LT(el, vt_test::patience_ms());
    EXPECT_EQ(0, thr_event_destroy(&ev));
}

TEST(ThrEvent, NullEventGives22)
{
    EXPECT_EQ(22, thr_event_init(nullptr));
    EXPECT_EQ(22, thr_event_destroy(nullptr));
    EXPECT_EQ(22, thr_event_set(nullptr));
    EXPECT_EQ(22, thr_event_wait(nullptr));
    EXPECT_EQ(22, thr_event_timedwait(nullptr, 1));
    EXPECT_EQ(22, thr_event_timedwait_ms(nullptr, 1));
}

struct WakeArg {
    thr_event_st *ev;
    thr_event_st *done;
};

static void *waker(void *p)
{
    auto *a = static_cast<WakeArg *>(p);
    thr_event_set(a->ev);
    thr_event_set(a->done);
    return nullptr;
}

TEST(ThrEvent, AnotherThreadWakesWaiterAndIsJoined)
{
    thr_event_st ev, done;
    ASSERT_EQ(0, thr_event_init(&ev));
    ASSERT_EQ(0, thr_event_init(&done));
    WakeArg a{&ev, &done};
    pthread_t t;
    ASSERT_EQ(0, thr_create(&t, waker, &a));
    EXPECT_EQ(0, thr_event_timedwait(&ev, patience_s()));
    EXPECT_EQ(0, thr_event_timedwait(&done, patience_s()));
    EXPECT_EQ(0, thr_destroy(&t)); // joined: the thread's resources are reclaimed
    thr_event_destroy(&ev);
    thr_event_destroy(&done);
}

static std::string g_cb_text;
static void log_cb(const char *t) { g_cb_text = t; }

TEST(RcLog, MaskAndCallback)
{
    uint32_t old = rc_log_set_mask(0);
    EXPECT_EQ(0, rc_log_output(1, "nothing %d\n", 1));
    rc_log_set_mask(1);
    rc_log_set_fun(log_cb);
    std::string longmsg(300, 'x');
    EXPECT_EQ(0, rc_log_output(1, "%s", longmsg.c_str()));
    EXPECT_EQ(longmsg, g_cb_text);
    g_cb_text.clear();
    EXPECT_EQ(0, rc_log_output(4, "filtered"));
    EXPECT_TRUE(g_cb_text.empty());
    rc_log_set_fun(nullptr);
    rc_log_set_mask(old);
}

// ---- deadlines and the waits' clock ----------------------------------------

TEST(ThrEvent, DeadlineArithmetic)
{
    struct {
        time_t sec;
        long nsec;
        int ms;
        time_t dl_sec;
        long dl_nsec;
    } cases[] = {
        {100, 600000000, 1500, 102, 100000000},  // x.600000 + 1.5 s = (x+2).100000
        {100, 0, 0, 100, 0},
        {100, 999999999, 1, 101, 999000},        // microsecond resolution
        {100, 400000000, 600, 101, 0},           // exactly one second carried
        {100, 250000000, -5, 100, 250000000},    // a negative time-out counts as 0
        {100, 0, 2147483647, 2147583, 647000000},
    };
    for (auto &c : cases) {
        struct timespec now = {c.sec, c.nsec};
        struct timespec dl = thr_deadline_ms(&now, c.ms);
        EXPECT_EQ(c.dl_sec, dl.tv_sec) << c.ms;
        EXPECT_EQ(c.dl_nsec, dl.tv_nsec) << c.ms;
    }
    // Whole seconds: a wait of n seconds lasts between n-1 and n seconds.
    struct timespec now = {100, 700000000};
    struct timespec dl = thr_deadline_s(&now, 3);
    EXPECT_EQ(103, dl.tv_sec);
    EXPECT_EQ(0, dl.tv_nsec);
}

TEST(ThrEvent, WaitsRunOnTheMonotonicClock)
{
    // A deadline on the monotonic clock (seconds since boot) lies decades in
    // the past for a condition on the wall clock, which would return at once;
    // a condition on the monotonic clock waits the full 60 ms. A stepped wall
    // clock therefore neither cuts nor stretches the waits.
    thr_event_st ev;
    ASSERT_EQ(0, thr_event_init(&ev));
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec dl = thr_deadline_ms(&now, 60);
    auto t0 = Clock::now();
    pthread_mutex_lock(&ev.lock);
    int rc = 0;
    while (rc == 0) rc = pthread_cond_timedwait(&ev.cond, &ev.lock, &dl);
    pthread_mutex_unlock(&ev.lock);
    EXPECT_EQ(ETIMEDOUT, rc);
    EXPECT_GE(ms_since(t0), 55);

    // And the waits themselves last as long as asked.
    t0 = Clock::now();
    EXPECT_EQ(ETIMEDOUT, thr_event_timedwait(&ev, 1));  // between 0 and 1 s
    EXPECT_LT(ms_since(t0), vt_test::patience_ms());  // it ran out, however slow the machine
    thr_event_destroy(&ev);
}

// ---- threads are reclaimed -------------------------------------------------

struct EndArg {
    thr_event_st *go;
    thr_event_st *ended;
    std::atomic<int> *ran;
};

static void *ending_thread(void *p)
{
    auto *a = static_cast<EndArg *>(p);
    if (a->go) thr_event_wait(a->go);
    a->ran->fetch_add(1);
    thr_event_set(a->ended);
    return nullptr;
}

TEST(ThrCreate, EndedThreadsAreJoinedAndLateOnesDetached)
{
    // Many port threads come and go over a voyage: each is joined after its
    // end event, so none is left behind holding its stack.
    std::atomic<int> ran{0};
    thr_event_st ended;
    ASSERT_EQ(0, thr_event_init(&ended));
    for (int i = 0; i < 200; i++) {
        EndArg a{nullptr, &ended, &ran};
        pthread_t t;
        ASSERT_EQ(0, thr_create(&t, ending_thread, &a));
        ASSERT_EQ(0, thr_event_timedwait(&ended, patience_s()));
        ASSERT_EQ(0, thr_destroy(&t));
    }
    EXPECT_EQ(200, ran.load());

    thr_event_destroy(&ended);

    // A thread that did not end in time is detached; it still ends by itself.
    // Its events outlive it (a detached thread may still be leaving the set).
    static thr_event_st late_go, late_ended;
    ASSERT_EQ(0, thr_event_init(&late_go));
    ASSERT_EQ(0, thr_event_init(&late_ended));
    static EndArg a{&late_go, &late_ended, nullptr};
    a.ran = &ran;
    pthread_t t;
    ASSERT_EQ(0, thr_create(&t, ending_thread, &a));
    EXPECT_EQ(ETIMEDOUT, thr_event_timedwait_ms(&late_ended, 20));
    EXPECT_EQ(0, thr_detach(&t));
    thr_event_set(&late_go);
    EXPECT_EQ(0, thr_event_timedwait(&late_ended, patience_s()));
    EXPECT_EQ(201, ran.load());
    EXPECT_EQ(EINVAL, thr_destroy(nullptr));
    EXPECT_EQ(EINVAL, thr_detach(nullptr));
}

// ---- thread pool -----------------------------------------------------------

namespace {
struct Job {
    thr_event_st release;
    thr_event_st done;
    std::atomic<int> runs{0};
};

void blocking_job(void *p)
{
    auto *j = static_cast<Job *>(p);
    thr_event_wait(&j->release);
    j->runs.fetch_add(1);
    thr_event_set(&j->done);
}

void quick_job(void *p) { static_cast<std::atomic<int> *>(p)->fetch_add(1); }
} // namespace

TEST(ThrPool, BusySlotsRefuseAndFreedSlotsTakeNewJobs)
{
    EXPECT_EQ(0, thrpool_init(0));
    std::atomic<int> n{0};
    EXPECT_EQ(-2, thrpool_submit(quick_job, &n));  // a pool of size 0

    ASSERT_EQ(0, thrpool_init(2));
    Job a, b;
    for (Job *j : {&a, &b}) {
        ASSERT_EQ(0, thr_event_init(&j->release));
        ASSERT_EQ(0, thr_event_init(&j->done));
    }
    EXPECT_EQ(-1, thrpool_submit(nullptr, nullptr));
    EXPECT_EQ(0, thrpool_submit(blocking_job, &a));
    EXPECT_EQ(0, thrpool_submit(blocking_job, &b));
    EXPECT_EQ(-2, thrpool_submit(quick_job, &n));  // two busy slots
    EXPECT_EQ(-16, thrpool_init(3));               // a running pool is kept

    thr_event_set(&a.release);
    ASSERT_EQ(0, thr_event_timedwait(&a.done, patience_s()));
    // The slot clears its job right after the job returns.
    int rc = -2;
    for (auto end = vt_test::patience_end();
         rc == -2 && std::chrono::steady_clock::now() < end;) {
        rc = thrpool_submit(blocking_job, &a);
        if (rc == -2) {
            struct timespec ms1 = {0, 1000000};
            nanosleep(&ms1, nullptr);
        }
    }
    EXPECT_EQ(0, rc);
    thr_event_set(&a.release);
    thr_event_set(&b.release);
    ASSERT_EQ(0, thr_event_timedwait(&b.done, patience_s()));
    ASSERT_EQ(0, thr_event_timedwait(&a.done, patience_s()));
    EXPECT_EQ(0, thrpool_free());  // ends and reclaims every slot thread
    EXPECT_EQ(2, a.runs.load());
    EXPECT_EQ(1, b.runs.load());
    for (Job *j : {&a, &b}) {
        thr_event_destroy(&j->release);
        thr_event_destroy(&j->done);
    }
}

TEST(ThrPool, FreeRightAfterStartDoesNotHang)
{
    // A slot thread that has only just been started may not yet hold its read
    // lock when the pool is freed.
    std::atomic<int> n{0};
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(0, thrpool_init(2));
        ASSERT_EQ(0, thrpool_submit(quick_job, &n));
        ASSERT_EQ(0, thrpool_free());
    }
    EXPECT_LE(n.load(), 100);
}

// ---- scoped holds ----------------------------------------------------------

// A MutexHold holds its mutex from where it is made to the end of its scope,
// however the scope ends; a hold of no mutex holds nothing.
TEST(MutexHold, HoldsTheMutexForItsScope)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    // Whether another thread finds the mutex taken.
    auto taken = [&] {
        int rc = -1;
        std::thread other([&] {
            rc = pthread_mutex_trylock(&m);
            if (rc == 0) pthread_mutex_unlock(&m);
        });
        other.join();
        return rc == EBUSY;
    };
    EXPECT_FALSE(taken());
    {
        MutexHold hold(&m);
        EXPECT_TRUE(taken());
    }
    EXPECT_FALSE(taken());
    try {
        MutexHold hold(&m);
        EXPECT_TRUE(taken());
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(taken());
    {
        MutexHold none(nullptr);
        EXPECT_FALSE(taken());
    }
    pthread_mutex_destroy(&m);
}

// ---- logging ---------------------------------------------------------------

namespace {
struct TempDir {
    std::string path;
    TempDir()
    {
        path = vt_test::make_temp_dir("vt_log_");
    }
    ~TempDir()
    {
        if (!path.empty()) {
            std::string cmd = "rm -rf '" + path + "'";
            if (system(cmd.c_str())) {
            }
        }
    }
};

std::string slurp(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Sends standard error to a file while it lives.
struct StderrToFile {
    int saved;
    explicit StderrToFile(const std::string &p)
    {
        fflush(stderr);
        saved = dup(2);
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrToFile()
    {
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
};

std::vector<std::string> cb_texts;
void collect(const char *t) { cb_texts.push_back(t); }

struct LogReset {
    ~LogReset()
    {
        rc_log_set_mask(0);
        rc_log_set_flags(0);
        rc_log_set_fun(nullptr);
        rc_log_set_file(nullptr);
    }
};
} // namespace

TEST(RcLog, FileWithTimePrefixAppends)
{
    LogReset reset;
    TempDir d;
    ASSERT_FALSE(d.path.empty());
    std::string file = d.path + "/vt.log";
    EXPECT_EQ(0u, rc_log_set_mask(RC_LOG_ERR | RC_LOG_INFO));
    EXPECT_EQ(0u, rc_log_set_flags(1));
    ASSERT_EQ(0, rc_log_set_file(file.c_str()));
    EXPECT_EQ(19, rc_log_output(RC_LOG_INFO, "CPort: port %d open\n", 3));  // message characters
    EXPECT_EQ(0, rc_log_output(RC_LOG_WARN, "masked\n"));
    EXPECT_EQ(0, rc_log_set_file(file.c_str()));  // reopened: appends
    rc_log_set_flags(0);
    EXPECT_EQ(7, rc_log_output(RC_LOG_ERR, "plain%c\n", '!'));
    std::string text = slurp(file);
    std::regex want("[A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: CPort: port 3 open\nplain!\n");
    EXPECT_TRUE(std::regex_match(text, want)) << text;
}

TEST(RcLog, EmptyPathReturnsToStandardError)
{
    LogReset reset;
    TempDir d;
    ASSERT_FALSE(d.path.empty());
    std::string file = d.path + "/vt.log", err = d.path + "/stderr.txt";
    rc_log_set_mask(RC_LOG_ERR);
    ASSERT_EQ(0, rc_log_set_file(file.c_str()));
    rc_log_output(RC_LOG_ERR, "to file\n");
    {
        StderrToFile redirect(err);
        EXPECT_EQ(0, rc_log_set_file(""));
        rc_log_output(RC_LOG_ERR, "to stderr\n");
        // A file that cannot be opened leaves logging on standard error.
        EXPECT_EQ(-1, rc_log_set_file((d.path + "/no/such/dir/x.log").c_str()));
        rc_log_output(RC_LOG_ERR, "still stderr\n");
    }
    EXPECT_EQ("to file\n", slurp(file));
    EXPECT_EQ("to stderr\nstill stderr\n", slurp(err));
}

TEST(RcLog, CallbackGetsLongMessagesWhole)
{
    LogReset reset;
    TempDir d;
    ASSERT_FALSE(d.path.empty());
    std::string err = d.path + "/stderr.txt";
    rc_log_set_mask(RC_LOG_DETAIL);
    rc_log_set_fun(collect);
    cb_texts.clear();
    std::string a(150, 'a'), b(150, 'b');
    {
        StderrToFile redirect(err);
        rc_log_set_flags(1);
        // Longer than 255 characters: formatted a second time from a copy of
        // the arguments.
        EXPECT_EQ(0, rc_log_output(RC_LOG_DETAIL, "%s-%d-%s-%s", a.c_str(), 1234, b.c_str(), "end"));
        EXPECT_EQ(0, rc_log_output(RC_LOG_DETAIL, "short %s", "one"));
        EXPECT_EQ(0, rc_log_output(RC_LOG_ERR, "masked"));
    }
    ASSERT_EQ(2u, cb_texts.size());
    EXPECT_EQ(a + "-1234-" + b + "-end", cb_texts[0]);
    EXPECT_EQ("short one", cb_texts[1]);
    // The time prefix still goes to the stream, one per delivered message.
    std::regex stamp("([A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: ){2}");
    std::string s = slurp(err);
    EXPECT_TRUE(std::regex_match(s, stamp)) << s;
}
