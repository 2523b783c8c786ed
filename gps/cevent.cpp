#include "gps/cevent.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>

#include "util/rc_err.h"

evt_queue_st *oneQueue = nullptr;

namespace {

evt_queue_st freeQueue;
std::atomic<bool> free_ready{false};
std::atomic<uint64_t> alloc_count{0};

inline bool is_state(const comm_event_st *ev) { return (ev->type & EVT_STATE) != 0; }

// Records the limit counts: all but the port-state records. The caller
// holds q->lock.
inline int32_t limited(const evt_queue_st *q) { return q->count - q->states; }

// True when the limit refuses ev; the caller holds q->lock.
inline bool refuses(const evt_queue_st *q, const comm_event_st *ev)
{
    return q->max_events && !is_state(ev) && limited(q) >= q->max_events;
}

// Counts a record the limit refused; the caller holds q->lock.
inline void count_refused(evt_queue_st *q, const comm_event_st *ev)
{
    if (ev->type & EVT_RX) q->dropped++;
}

// Links ev behind the tail; the caller holds q->lock.
inline void link_tail(evt_queue_st *q, comm_event_st *ev)
{
    ev->next = nullptr;
    ev->prev_next = q->tail;
    *q->tail = ev;
    q->tail = &ev->next;
    q->count++;
    if (is_state(ev)) q->states++;
}

// Unlinks the head; the caller holds q->lock.
inline comm_event_st *unlink_head(evt_queue_st *q)
{
    comm_event_st *ev = q->head;
    if (!ev) return nullptr;
    q->head = ev->next;
    if (q->head)
        q->head->prev_next = &q->head;
    else
        q->tail = &q->head;
    q->count--;
    if (is_state(ev)) q->states--;
    ev->next = nullptr;
    ev->prev_next = nullptr;
    return ev;
}

void free_record(comm_event_st *ev)
{
    free(ev->data.data);
    free(ev);
}

// Hands a record to the free list (or frees it when there is none).
void to_free_list(comm_event_st *ev)
{
    if (!free_ready.load(std::memory_order_acquire)) {
        free_record(ev);
        return;
    }
    pthread_mutex_lock(&freeQueue.lock);
    link_tail(&freeQueue, ev);
    pthread_mutex_unlock(&freeQueue.lock);
}

} // namespace

int evtInit(void)
{
    if (free_ready.load(std::memory_order_acquire)) return 0;
    int rc = evtQueueInit(&freeQueue);
    if (rc) return rc;
    free_ready.store(true, std::memory_order_release);
    return 0;
}

int evtCleanup(void)
{
    if (!free_ready.exchange(false, std::memory_order_acq_rel)) return 0;
    return evtQueueFree(&freeQueue);
}

int evtQueueInit(evt_queue_st *q)
{
    if (!q) return RC_EINVAL;
    q->flags = 0;
    q->max_events = 0;
    q->count = 0;
    q->head = nullptr;
    q->tail = &q->head;
    q->wake_fn = nullptr;
    q->wake_arg = nullptr;
    q->room_waiters = 0;
    q->dropped = 0;
    q->states = 0;
    // The lock is held for a few pointer moves only: spinning briefly before
    // sleeping keeps producers and the consumer out of the kernel.
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_ADAPTIVE_NP);
    int rc = pthread_mutex_init(&q->lock, &ma);
    pthread_mutexattr_destroy(&ma);
    if (rc) return RC_EINVAL;
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    rc = pthread_cond_init(&q->room, &ca);
    pthread_condattr_destroy(&ca);
    if (rc) {
        pthread_mutex_destroy(&q->lock);
        return RC_EINVAL;
    }
    if (thr_event_init(&q->signal)) {
        pthread_cond_destroy(&q->room);
        pthread_mutex_destroy(&q->lock);
        return RC_EINVAL;
    }
    return 0;
}

int evtQueueFree(evt_queue_st *q)
{
    if (!q) return RC_EINVAL;
    pthread_mutex_lock(&q->lock);
    q->flags |= EVT_Q_CLOSED;
    comm_event_st *ev;
    while ((ev = unlink_head(q)) != nullptr) free_record(ev);
    pthread_cond_broadcast(&q->room);
    // A producer waiting for room leaves at the broadcast; the lock and the
    // condition it waits on are destroyed only once none is left in them.
    while (q->room_waiters > 0) pthread_cond_wait(&q->room, &q->lock);
    pthread_mutex_unlock(&q->lock);
    pthread_mutex_destroy(&q->lock);
    pthread_cond_destroy(&q->room);
    thr_event_destroy(&q->signal);
    memset(static_cast<void *>(q), 0, sizeof *q);
    return 0;
}

int evtQueueSetWake(evt_queue_st *q, void (*fn)(void *arg), void *arg)
{
    if (!q) return RC_EINVAL;
    pthread_mutex_lock(&q->lock);
    q->wake_fn = fn;
    q->wake_arg = fn ? arg : nullptr;
    pthread_mutex_unlock(&q->lock);
    return 0;
}

int evtQueueSetMaxEvents(evt_queue_st *q, int n)
{
    if (!q) return RC_EINVAL;
    pthread_mutex_lock(&q->lock);
    q->max_events = n < 0 ? 0 : n;
    pthread_mutex_unlock(&q->lock);
    return 0;
}

uint64_t evtQueueDropped(evt_queue_st *q)
{
    if (!q) return 0;
    pthread_mutex_lock(&q->lock);
    uint64_t n = q->dropped;
    pthread_mutex_unlock(&q->lock);
    return n;
}

comm_event_st *evtGetFree(void)
{
    if (free_ready.load(std::memory_order_acquire)) {
        pthread_mutex_lock(&freeQueue.lock);
        comm_event_st *ev = unlink_head(&freeQueue);
        pthread_mutex_unlock(&freeQueue.lock);
        if (ev) return ev;
    }
    return evtAlloc();
}

int evtReleaseFree(comm_event_st *ev)
{
    if (!ev) return RC_EINVAL;
    to_free_list(ev);
    return 0;
}

int evtFree(comm_event_st *ev)
{
    if (!ev) return RC_EINVAL;
    free_record(ev);
    return 0;
}

comm_event_st *evtAlloc(void)
{
    comm_event_st *ev = static_cast<comm_event_st *>(calloc(1, sizeof(comm_event_st)));
    if (ev) alloc_count.fetch_add(1, std::memory_order_relaxed);
    return ev;
}

int evtSendTo(evt_queue_st *q, comm_event_st *ev)
{
    if (!ev) return RC_EINVAL;
    if (!q) {
        to_free_list(ev);  // the record is given up whatever the result
        return RC_EINVAL;
    }
    pthread_mutex_lock(&q->lock);
    if (q->flags & EVT_Q_CLOSED) {
        pthread_mutex_unlock(&q->lock);
        to_free_list(ev);
        return RC_ENOTAVAIL;
    }
    if (refuses(q, ev)) {
        // The newest record is dropped; the queued ones stay.
        count_refused(q, ev);
        pthread_mutex_unlock(&q->lock);
        to_free_list(ev);
        return RC_EFULL;
    }
    link_tail(q, ev);
    if (q->wake_fn && q->count == 1) q->wake_fn(q->wake_arg); // it was empty
    pthread_mutex_unlock(&q->lock);
    thr_event_set(&q->signal);
    return 0;
}

comm_event_st *evtPop(evt_queue_st *q)
{
    if (!q) return nullptr;
    pthread_mutex_lock(&q->lock);
    comm_event_st *ev = unlink_head(q);
    if (ev && q->room_waiters) pthread_cond_broadcast(&q->room);
    pthread_mutex_unlock(&q->lock);
    return ev;
}

int evtSendList(evt_queue_st *q, comm_event_st *head)
{
    if (!q) {
        evtReleaseList(head);
        return RC_EINVAL;
    }
    if (!head) return 0;
    pthread_mutex_lock(&q->lock);
    if (q->flags & EVT_Q_CLOSED) {
        pthread_mutex_unlock(&q->lock);
        evtReleaseList(head);
        return RC_ENOTAVAIL;
    }
    const bool was_empty = q->count == 0;
    int appended = 0;
    // What does not fit is the newest part of the chain (but for port-state
    // records, which always fit).
    comm_event_st *rest = nullptr, **rest_tail = &rest;
    for (comm_event_st *ev = head; ev;) {
        comm_event_st *next = ev->next;
        if (refuses(q, ev)) {
            count_refused(q, ev);
            *rest_tail = ev;
            rest_tail = &ev->next;
        } else {
            link_tail(q, ev);
            appended++;
        }
        ev = next;
    }
    *rest_tail = nullptr;
    if (q->wake_fn && was_empty && appended) q->wake_fn(q->wake_arg);
    pthread_mutex_unlock(&q->lock);
    if (rest) evtReleaseList(rest);
    if (appended) thr_event_set(&q->signal);
    return appended;
}

comm_event_st *evtPopAll(evt_queue_st *q, int *n)
{
    if (n) *n = 0;
    if (!q) return nullptr;
    pthread_mutex_lock(&q->lock);
    comm_event_st *head = q->head;
    if (head) {
        if (n) *n = q->count;
        head->prev_next = nullptr;
        q->head = nullptr;
        q->tail = &q->head;
        q->count = 0;
        q->states = 0;
        if (q->room_waiters) pthread_cond_broadcast(&q->room);
    }
    pthread_mutex_unlock(&q->lock);
    return head;
}

int evtReleaseList(comm_event_st *head)
{
    if (!head) return 0;
    if (!free_ready.load(std::memory_order_acquire)) {
        while (head) {
            comm_event_st *next = head->next;
            free_record(head);
            head = next;
        }
        return 0;
    }
    pthread_mutex_lock(&freeQueue.lock);
    while (head) {
        comm_event_st *next = head->next;
        link_tail(&freeQueue, head);
        head = next;
    }
    pthread_mutex_unlock(&freeQueue.lock);
    return 0;
}

int evtTakeFree(int n, comm_event_st **head)
{
    if (!head) return 0;
    *head = nullptr;
    if (n <= 0 || !free_ready.load(std::memory_order_acquire)) return 0;
    comm_event_st **tail = head;
    int got = 0;
    pthread_mutex_lock(&freeQueue.lock);
    while (got < n) {
        comm_event_st *ev = unlink_head(&freeQueue);
        if (!ev) break;
        *tail = ev;
        tail = &ev->next;
        got++;
    }
    pthread_mutex_unlock(&freeQueue.lock);
    *tail = nullptr;
    return got;
}

int evtWaitRoom(evt_queue_st *q, int n, int ms)
{
    if (!q) return RC_EINVAL;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec deadline = thr_deadline_ms(&now, ms);
    int rc = 0;
    pthread_mutex_lock(&q->lock);
    for (;;) {
        if (q->flags & EVT_Q_CLOSED) {
            rc = RC_ENOTAVAIL;
            break;
        }
        if (!q->max_events || limited(q) == 0 || limited(q) + n <= q->max_events) break;
        q->room_waiters++;
        int w = pthread_cond_timedwait(&q->room, &q->lock, &deadline);
        q->room_waiters--;
        // The last producer to leave a queue being freed tells the freeing thread.
        if ((q->flags & EVT_Q_CLOSED) && q->room_waiters == 0) pthread_cond_broadcast(&q->room);
        if (w == ETIMEDOUT) {
            rc = (limited(q) + n <= q->max_events) ? 0 : RC_EFULL;
            break;
        }
    }
    pthread_mutex_unlock(&q->lock);
    return rc;
}

int evtQueueDrain(evt_queue_st *q)
{
    if (!q) return RC_EINVAL;
    pthread_mutex_lock(&q->lock);
    comm_event_st *ev;
    while ((ev = unlink_head(q)) != nullptr) to_free_list(ev);  // queue lock, then free-list lock
    pthread_mutex_unlock(&q->lock);
    return 0;
}

comm_event_st *evtCopy(const comm_event_st *src)
{
    if (!src) return nullptr;
    comm_event_st *c = evtGetFree();
    if (!c) return nullptr;
    c->data.len = 0;
    const data_buf_st &s = src->data;
    uint16_t len = 0;
    if (s.data && s.cap) {
        if (!c->data.data || c->data.cap < s.cap) {
            uint8_t *p = static_cast<uint8_t *>(realloc(c->data.data, s.cap));
            if (!p) {
                to_free_list(c);
                return nullptr;
            }
            alloc_count.fetch_add(1, std::memory_order_relaxed);
            c->data.data = p;
            c->data.cap = s.cap;
        }
        size_t n = s.cap;
        if (src->type & (EVT_RX | EVT_GEN)) {
            if (static_cast<size_t>(s.len) + 1 < n) n = static_cast<size_t>(s.len) + 1;
        }
        memcpy(c->data.data, s.data, n);
        len = s.len < s.cap ? s.len : s.cap;
    }
    c->data.len = len;
    c->data.pos = 0;
    c->source = src->source;
    c->ports_written = src->ports_written;
    c->type = src->type;
    return c;
}

int evtOneQueueInit(void)
{
    int rc = evtInit();
    if (rc) return rc;
    if (oneQueue) return 0;
    evt_queue_st *q = static_cast<evt_queue_st *>(calloc(1, sizeof(evt_queue_st)));
    if (!q) return RC_ENOMEM;
    if (evtQueueInit(q)) {
        free(q);
        return RC_ENOMEM;
    }
    oneQueue = q;
    return 0;
}

int evtOneQueueFree(void)
{
    if (oneQueue) {
        evtQueueFree(oneQueue);
        free(oneQueue);
        oneQueue = nullptr;
    }
    return evtCleanup();
}

// ---- payload buffers --------------------------------------------------------

int evtBufReserve(data_buf_st *b, size_t add)
{
    if (!b) return RC_EINVAL;
    size_t cap = b->data ? b->cap : 0;
    size_t need = static_cast<size_t>(b->len) + add + 1;
    if (add > 65535 || need > 65535) return RC_ENOMEM;  // beyond a 16-bit payload
    if (cap >= need) return 0;
    size_t ncap = cap ? cap * 2 : 4;
    while (ncap < need) ncap *= 2;
    if (ncap > 65535) ncap = 65535;  // never wrap the 16-bit capacity
    uint8_t *p = static_cast<uint8_t *>(realloc(b->data, ncap));
    if (!p) return RC_ENOMEM;
    alloc_count.fetch_add(1, std::memory_order_relaxed);
    b->data = p;
    b->cap = static_cast<uint16_t>(ncap);
    return 0;
}

int evtBufAppend(data_buf_st *b, const void *bytes, size_t n)
{
    if (!b || (!bytes && n)) return RC_EINVAL;
    int rc = evtBufReserve(b, n);
    if (rc) return rc;
    if (n) memcpy(b->data + b->len, bytes, n);
    b->len = static_cast<uint16_t>(b->len + n);
    b->data[b->len] = 0;
    return 0;
}

int evtBufSet(data_buf_st *b, const void *bytes, size_t n)
{
    if (!b) return RC_EINVAL;
    b->len = 0;
    return evtBufAppend(b, bytes, n);
}

int evtBufFree(data_buf_st *b)
{
    if (!b) return RC_EINVAL;
    free(b->data);
    memset(static_cast<void *>(b), 0, sizeof *b);
    return 0;
}

uint64_t evtAllocCount(void) { return alloc_count.load(std::memory_order_relaxed); }

int evtFreeCount(void)
{
    if (!free_ready.load(std::memory_order_acquire)) return 0;
    pthread_mutex_lock(&freeQueue.lock);
    int n = freeQueue.count;
    pthread_mutex_unlock(&freeQueue.lock);
    return n;
}
