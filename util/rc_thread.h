// Worker threads, the auto-reset event every thread is woken and stopped with,
// and a small thread pool.
//
// Unlike the rest of the library these functions return POSIX error numbers:
// 0 success, EINVAL (22) for a NULL event, ETIMEDOUT for a wait that ran out.
#pragma once
#include <pthread.h>
#include <cstdint>
#include <ctime>

struct thr_event_st {
    uint32_t signalled;    // 1 after a set, 0 after any wait returns
    pthread_cond_t cond;   // waits run on the monotonic clock
    pthread_mutex_t lock;  // guards signalled
};

typedef void *(*thr_fun_t)(void *);

int thr_create(pthread_t *thr, thr_fun_t fun, void *arg);
// For tests: what thr_create calls to make the thread instead of
// pthread_create (NULL restores it), so that a failure can be had at will.
// Returns the one set before.
typedef int (*thr_create_fn)(pthread_t *thr, thr_fun_t fun, void *arg);
thr_create_fn thr_set_create(thr_create_fn fn);
// Reclaims a thread that has reported its end (joins it). Call it only after
// the thread's end event was seen; a thread that did not end in time is
// handed to thr_detach instead.
int thr_destroy(pthread_t *thr);
int thr_detach(pthread_t *thr);
// For tests: what thr_destroy calls to join the thread instead of
// pthread_join (NULL restores it), so that a test sees which threads are
// reclaimed. Returns the one set before.
typedef int (*thr_destroy_fn)(pthread_t *thr);
thr_destroy_fn thr_set_destroy(thr_destroy_fn fn);

int thr_event_init(thr_event_st *ev);
int thr_event_destroy(thr_event_st *ev);
// Sets the event and wakes one waiter; a set while the event is still set
// (not yet consumed by a wait) changes nothing.
int thr_event_set(thr_event_st *ev);
int thr_event_wait(thr_event_st *ev);
int thr_event_timedwait(thr_event_st *ev, uint32_t seconds);
int thr_event_timedwait_ms(thr_event_st *ev, int ms);

// Deadlines of the timed waits, from a reading `now` of the events' clock
// (CLOCK_MONOTONIC): whole seconds for thr_event_timedwait (a wait of n
// seconds lasts between n-1 and n seconds), microsecond resolution for
// thr_event_timedwait_ms (negative ms count as 0).
struct timespec thr_deadline_s(const struct timespec *now, uint32_t seconds);
struct timespec thr_deadline_ms(const struct timespec *now, int ms);

// Thread pool (idle in the application).
typedef void (*thrpool_job_t)(void *);
int thrpool_init(int slots);
int thrpool_submit(thrpool_job_t fun, void *arg);
int thrpool_free(void);
