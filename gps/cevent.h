// Event records and the bounded, locked queues that carry them between the
// engine's threads, with one process-wide free list of spent records.
//
// Lock order: a queue's lock before the free list's lock.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "util/rc_thread.h"
#include "util/strutil.h"  // data_buf_st

// Type bits of comm_event_st.
enum {
    EVT_RX = 0x1,       // received line or frame
    EVT_NOMUX = 0x2,    // not to be multiplexed
    EVT_GEN = 0x4,      // generated sentence (source -1)
    EVT_N2K = 0x8,      // binary NMEA 2000 frame (with EVT_RX)
    EVT_STATE = 0x10,   // port-state change (no payload)
    EVT_CUT = 0x20,     // received line ended by the framing, not by an LF of its
                        // own (last line of a datagram or of a file): may be cut
    EVT_PUSH = 0x100    // push request for the chart-plotter link (no payload)
};

struct comm_event_st {
    uint32_t type;
    int32_t source;          // port slot, -1 for generated sentences
    uint32_t ports_written;  // bit i: copied to the output queue of port i
    uint32_t reserved;
    data_buf_st data;        // payload, NUL-terminated beyond len
    comm_event_st *next;
    comm_event_st **prev_next;
};

enum { EVT_Q_CLOSED = 0x1 };

struct evt_queue_st {
    uint32_t flags;      // EVT_Q_CLOSED while the queue is freed
    int32_t max_events;  // 0: no limit
    int32_t count;
    pthread_mutex_t lock;
    thr_event_st signal;  // set after every successful append
    comm_event_st *head;  // oldest record
    comm_event_st **tail; // last record's next, or &head when empty
    // Optional wake-up, called under lock when an append makes the queue
    // non-empty (a port thread that waits in poll() makes its descriptor
    // readable; it empties the queue, or looks again, before it waits).
    void (*wake_fn)(void *arg);
    void *wake_arg;
    // Producers waiting for room below the limit (evtWaitRoom), woken when
    // records are taken out.
    int32_t room_waiters;
    pthread_cond_t room;
    uint64_t dropped;  // received lines and frames (EVT_RX) refused at the
                       // limit since the queue was made
    // Port-state records queued. They have room of their own: the limit
    // counts the other records only, and a state record is never refused at
    // it, so that the last state of every port reaches the consumer however
    // many lines wait.
    int32_t states;
};

// The central queue, drained by the dispatcher.
extern evt_queue_st *oneQueue;

int evtInit(void);
int evtCleanup(void);
int evtQueueInit(evt_queue_st *q);
// Frees the queued records and the queue's lock. A producer waiting for
// room (evtWaitRoom) is told -12, and the free returns once none is left in
// the wait: the queue's memory may go at once.
int evtQueueFree(evt_queue_st *q);
int evtQueueSetMaxEvents(evt_queue_st *q, int n);
// Received lines and frames the queue refused at its limit since it was
// made (0 for NULL). Other records refused there (generated sentences, push
// requests) are not lines lost.
uint64_t evtQueueDropped(evt_queue_st *q);
// Installs (or with NULL removes) the wake-up of a queue. It runs under the
// queue's lock, so it must not block or touch the queue; once this call has
// removed it, it is never called again.
int evtQueueSetWake(evt_queue_st *q, void (*fn)(void *arg), void *arg);
comm_event_st *evtGetFree(void);
int evtReleaseFree(comm_event_st *ev);
int evtFree(comm_event_st *ev);
comm_event_st *evtAlloc(void);
// Appends; 0, -12 closed, -10 full, -1 NULL queue. The record is the queue's
// (or the free list's) afterwards, whatever the result. A port-state record
// (EVT_STATE) is never full: only a closed queue refuses it.
int evtSendTo(evt_queue_st *q, comm_event_st *ev);
comm_event_st *evtPop(evt_queue_st *q);
// Batches, each under one lock. A chain runs through next, oldest first, and
// ends with NULL.
// evtSendList appends the records of a chain as one evtSendTo each would:
// at the limit the newest ones are dropped (the received lines among them
// counted in dropped); the wake-up and the signal follow once. Returns the number appended, -12 closed
// or -1 NULL queue; the records are the queue's or the free list's afterwards.
int evtSendList(evt_queue_st *q, comm_event_st *head);
// Takes every queued record; *n (optional) gets their count.
comm_event_st *evtPopAll(evt_queue_st *q, int *n);
// Hands a chain to the free list.
int evtReleaseList(comm_event_st *head);
// Takes up to n records from the free list (allocating none); returns the
// count and the chain in *head.
int evtTakeFree(int n, comm_event_st **head);
// Waits up to ms until n more records fit below the limit (at once when the
// queue has none); port-state records take none of that room. 0 when they fit, -12 closed, -10 when the wait ran out,
// -1 NULL queue.
int evtWaitRoom(evt_queue_st *q, int n, int ms);
int evtQueueDrain(evt_queue_st *q);
comm_event_st *evtCopy(const comm_event_st *ev);

// Sets up the free list and an empty central queue without a limit, as the
// engine's start-up does (also usable on its own, before the dispatcher
// exists); 0, -9. A second call keeps the existing queue.
int evtOneQueueInit(void);
// Frees the central queue and its records, then the free list.
int evtOneQueueFree(void);

// Payload buffers. Growth doubles the capacity (from 4) until it holds
// len + add + 1 bytes, capped at 65535; -9 when more than 65535 bytes would be
// needed or memory is short (the buffer is then unchanged), -1 for NULL.
int evtBufReserve(data_buf_st *buf, size_t add);
// Appends n bytes and a NUL that len does not count.
int evtBufAppend(data_buf_st *buf, const void *bytes, size_t n);
// Replaces the payload with n bytes and a NUL.
int evtBufSet(data_buf_st *buf, const void *bytes, size_t n);
int evtBufFree(data_buf_st *buf);

// Records and payload buffers allocated by this module since start (for
// showing that the steady state allocates nothing), and the free list's length.
uint64_t evtAllocCount(void);
int evtFreeCount(void);
