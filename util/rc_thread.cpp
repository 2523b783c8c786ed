#include "util/rc_thread.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {
std::atomic<thr_create_fn> g_create{nullptr};
std::atomic<thr_destroy_fn> g_destroy{nullptr};
}

int thr_create(pthread_t *thr, thr_fun_t fun, void *arg)
{
    if (!thr || !fun) return EINVAL;
    thr_create_fn make = g_create.load();
    return make ? make(thr, fun, arg) : pthread_create(thr, nullptr, fun, arg);
}

thr_create_fn thr_set_create(thr_create_fn fn) { return g_create.exchange(fn); }

int thr_destroy(pthread_t *thr)
{
    if (!thr) return EINVAL;
    thr_destroy_fn join = g_destroy.load();
    return join ? join(thr) : pthread_join(*thr, nullptr);
}

thr_destroy_fn thr_set_destroy(thr_destroy_fn fn) { return g_destroy.exchange(fn); }

int thr_detach(pthread_t *thr)
{
    if (!thr) return EINVAL;
    return pthread_detach(*thr);
}

int thr_event_init(thr_event_st *ev)
{
    if (!ev) return EINVAL;
    int rc = pthread_mutex_init(&ev->lock, nullptr);
    if (rc) return rc;
    pthread_condattr_t ca;
    rc = pthread_condattr_init(&ca);
    if (!rc) {
        // A stepped wall clock (GPS or NTP) must not stretch or cut a wait.
        rc = pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
        if (!rc) rc = pthread_cond_init(&ev->cond, &ca);
        pthread_condattr_destroy(&ca);
    }
    if (rc) {
        pthread_mutex_destroy(&ev->lock);
        return rc;
    }
    ev->signalled = 0;
    return 0;
}

int thr_event_destroy(thr_event_st *ev)
{
    if (!ev) return EINVAL;
    pthread_cond_destroy(&ev->cond);
    return pthread_mutex_destroy(&ev->lock);
}

int thr_event_set(thr_event_st *ev)
{
    if (!ev) return EINVAL;
    // Already set and not yet consumed: a second set adds nothing (two sets
    // before a wait count as one, and the set that made it 1 has woken the
    // waiter). This keeps a busy producer off the consumer's lock. The fence
    // pairs with the one in the wait: whatever the caller published before
    // this set is seen by a waiter that cleared the flag after this load.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (__atomic_load_n(&ev->signalled, __ATOMIC_RELAXED)) return 0;
    int rc = pthread_mutex_lock(&ev->lock);
    if (rc) return rc;
    __atomic_store_n(&ev->signalled, 1u, __ATOMIC_RELAXED);
    pthread_cond_signal(&ev->cond);
    return pthread_mutex_unlock(&ev->lock);
}

// One wait, no loop: a set before the wait is consumed at once; any return
// clears the event and tells the caller to look at its own state again.
static int event_wait_until(thr_event_st *ev, const struct timespec *deadline)
{
    if (!ev) return EINVAL;
    int rc = pthread_mutex_lock(&ev->lock);
    if (rc) return rc;
    int wrc = 0;
    if (!__atomic_load_n(&ev->signalled, __ATOMIC_RELAXED)) {
        wrc = deadline ? pthread_cond_timedwait(&ev->cond, &ev->lock, deadline)
                       : pthread_cond_wait(&ev->cond, &ev->lock);
    }
    __atomic_store_n(&ev->signalled, 0u, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    rc = pthread_mutex_unlock(&ev->lock);
    return wrc ? wrc : rc;
}

int thr_event_wait(thr_event_st *ev) { return event_wait_until(ev, nullptr); }

struct timespec thr_deadline_s(const struct timespec *now, uint32_t seconds)
{
    struct timespec dl;
    dl.tv_sec = now->tv_sec + static_cast<time_t>(seconds);
    dl.tv_nsec = 0;
    return dl;
}

struct timespec thr_deadline_ms(const struct timespec *now, int ms)
{
    if (ms < 0) ms = 0;
    long usec = (ms % 1000) * 1000L + now->tv_nsec / 1000;
    time_t sec = now->tv_sec + ms / 1000;
    if (usec > 999999) {
        usec -= 1000000;
        sec += 1;
    }
    struct timespec dl;
    dl.tv_sec = sec;
    dl.tv_nsec = usec * 1000;
    return dl;
}

int thr_event_timedwait(thr_event_st *ev, uint32_t seconds)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec dl = thr_deadline_s(&now, seconds);
    return event_wait_until(ev, &dl);
}

int thr_event_timedwait_ms(thr_event_st *ev, int ms)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec dl = thr_deadline_ms(&now, ms);
    return event_wait_until(ev, &dl);
}

// ---- thread pool ----------------------------------------------------------

namespace {
struct pool_slot {
    pthread_t thr;
    thrpool_job_t fun;
    void *arg;
    int wake;
    pthread_cond_t cond;
    pthread_mutex_t lock;
    uint32_t started;
    uint32_t index;
};

pool_slot *g_slots = nullptr;
int g_size = 0;
pthread_mutex_t g_pool_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_rwlock_t g_done_lock = PTHREAD_RWLOCK_INITIALIZER;

void *slot_loop(void *p)
{
    pool_slot *s = static_cast<pool_slot *>(p);
    pthread_rwlock_rdlock(&g_done_lock);
    for (;;) {
        pthread_mutex_lock(&s->lock);
        // POSIX allows wake-ups without a signal; one of those would read an
        // empty job and end the slot's thread for good.
        while (!s->wake) pthread_cond_wait(&s->cond, &s->lock);
        s->wake = 0;
        pthread_mutex_unlock(&s->lock);

        pthread_mutex_lock(&g_pool_lock);
        thrpool_job_t fun = s->fun;
        void *arg = s->arg;
        pthread_mutex_unlock(&g_pool_lock);
        if (!fun) break;
        fun(arg);
        pthread_mutex_lock(&g_pool_lock);
        s->fun = nullptr;
        s->arg = nullptr;
        pthread_mutex_unlock(&g_pool_lock);
    }
    pthread_rwlock_unlock(&g_done_lock);
    return nullptr;
}
} // namespace

int thrpool_init(int slots)
{
    if (slots < 0) return -1;
    pool_slot *s = nullptr;
    if (slots > 0) {
        s = static_cast<pool_slot *>(calloc(static_cast<size_t>(slots), sizeof(pool_slot)));
        if (!s) return -9;
    }
    for (int i = 0; i < slots; i++) s[i].index = static_cast<uint32_t>(i);
    pthread_mutex_lock(&g_pool_lock);
    for (int i = 0; i < g_size; i++) {
        if (g_slots[i].started) {  // a pool still running is not replaced
            pthread_mutex_unlock(&g_pool_lock);
            free(s);
            return -16;
        }
    }
    free(g_slots);
    g_slots = s;
    g_size = slots;
    pthread_mutex_unlock(&g_pool_lock);
    return 0;
}

int thrpool_submit(thrpool_job_t fun, void *arg)
{
    if (!fun) return -1;  // an empty job is the slot's signal to end
    int rc = -2;
    pthread_mutex_lock(&g_pool_lock);
    for (int i = 0; i < g_size; i++) {
        pool_slot *s = &g_slots[i];
        if (!s->started) {
            pthread_mutex_init(&s->lock, nullptr);
            pthread_cond_init(&s->cond, nullptr);
            s->wake = 0;
            if (pthread_create(&s->thr, nullptr, slot_loop, s) != 0) {
                pthread_cond_destroy(&s->cond);
                pthread_mutex_destroy(&s->lock);
                pthread_mutex_unlock(&g_pool_lock);
                return -1;
            }
            s->started = 1;
        }
        if (!s->fun) {
            s->fun = fun;
            s->arg = arg;
            pthread_mutex_lock(&s->lock);
            s->wake = 1;
            pthread_cond_signal(&s->cond);
            pthread_mutex_unlock(&s->lock);
            rc = 0;
            break;
        }
    }
    pthread_mutex_unlock(&g_pool_lock);
    return rc;
}

int thrpool_free(void)
{
    pthread_mutex_lock(&g_pool_lock);
    for (int i = 0; i < g_size; i++) {
        pool_slot *s = &g_slots[i];
        if (!s->started) continue;
        s->fun = nullptr;
        s->arg = nullptr;
        pthread_mutex_lock(&s->lock);
        s->wake = 1;
        pthread_cond_signal(&s->cond);
        pthread_mutex_unlock(&s->lock);
    }
    pthread_mutex_unlock(&g_pool_lock);
    // Every slot thread holds the done lock for reading while it lives. A
    // thread started a moment ago may not hold it yet: the lock is released
    // again before the joins, which wait for such a thread as well (holding it
    // through the joins would block that thread's read lock for ever).
    pthread_rwlock_wrlock(&g_done_lock);
    pthread_rwlock_unlock(&g_done_lock);
    for (int i = 0; i < g_size; i++) {
        if (g_slots[i].started) {
            pthread_join(g_slots[i].thr, nullptr);
            pthread_cond_destroy(&g_slots[i].cond);
            pthread_mutex_destroy(&g_slots[i].lock);
            g_slots[i].started = 0;
        }
    }
    return 0;
}
