#include "gps/cport.h"
#include "gps/cport_test_seams.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "util/rc_err.h"
#include "util/rc_log.h"
#include "util/strutil.h"

static std::atomic<uint64_t> g_lines_dropped{0};
static std::atomic<uint64_t> g_frames_dropped{0};
static std::atomic<uint64_t> g_hex_dropped{0};
static std::atomic<int> g_time_scale{1};
static std::atomic<int> g_check_interval{0};
static std::atomic<int> g_accept_backoff_ms{1000};

enum { DLE = 0x10, STX = 0x02, ETX = 0x03 };

// ---------------------------------------------------------------------------
// Record

int commPortInit(comm_port_st *port, nmea_conf_st *conf)
{
    if (!port) return RC_EINVAL;
    uint32_t type = port->flags & CPORT_TYPE_MASK;
    bool autodetect = (port->flags & CPORT_F_AUTODETECT) != 0;
    auto dflt = [](int32_t &f, int32_t v) {
        if (f == 0) f = v;
    };

    switch (type) {
    case CPORT_T_SERIAL:
        if (!autodetect && (!port->path || !*port->path)) return RC_ENOTAVAIL;
        dflt(port->speed, 4800);
        dflt(port->retry_delay, 10);
        dflt(port->nodata_timeout, 60);
        dflt(port->detect_retry, 5);
        dflt(port->detect_idle_window, 2);
        dflt(port->detect_data_window, 8);
        break;
    case CPORT_T_TCP:
    case CPORT_T_UDP:
        dflt(port->port, 10183);
        break;
    case CPORT_T_FILE:
        if (!port->path || !*port->path) return RC_ENOTAVAIL;
        dflt(port->msg_sec, 20);
        break;
    case CPORT_T_SHCOM:
        dflt(port->port, 12344);
        if (!(port->flags & CPORT_F_ADDR)) {
            port->addr = htonl(INADDR_LOOPBACK);
            port->flags |= CPORT_F_ADDR;
        }
        break;
    case CPORT_T_TCPCLIENT:
    case CPORT_T_UDPCLIENT:
        if (!autodetect && !(port->flags & CPORT_F_ADDR) && port->addr == 0) return RC_ENOTAVAIL;
        // no default port for an autodetecting TCP client
        if (!autodetect || type == CPORT_T_UDPCLIENT) dflt(port->port, 10183);
        dflt(port->retry_delay, 10);
        dflt(port->connect_timeout, 10);
        dflt(port->detect_retry, 5);
        dflt(port->detect_idle_window, 2);
        break;
    default:
        return RC_EINVAL;
    }

    return commPortInitCommon(port, conf);
}

int commPortInitCommon(comm_port_st *port, nmea_conf_st *conf)
{
    if (!port) return RC_EINVAL;
    static std::atomic<uint64_t> serials{0};
    port->conf = conf;
    port->serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
    port->stop = 0;
    port->state = PORT_STATE_OFF;
    port->sock = -1;
    if (port->maxq == 0) port->maxq = 200;

    if (pthread_mutex_init(&port->lock, nullptr)) return RC_ENOMEM;
    if (thr_event_init(&port->end_event)) {
        pthread_mutex_destroy(&port->lock);
        return RC_ENOMEM;
    }
    port->stop_fd = -1; // made when a thread starts (commPortOpenStop)
    auto *q = static_cast<evt_queue_st *>(calloc(1, sizeof(evt_queue_st)));
    if (!q || evtQueueInit(q) != 0) {
        free(q);
        thr_event_destroy(&port->end_event);
        pthread_mutex_destroy(&port->lock);
        return RC_ENOMEM;
    }
    evtQueueSetMaxEvents(q, port->maxq);
    port->out_queue = q;
    return 0;
}

int commPortFree(comm_port_st *port)
{
    if (!port) return RC_EINVAL;
    free(port->path);
    free(port->name);
    misc_freestrlist(port->retired_paths);
    if (port->out_queue) {
        // the queue exists only once commPortInit completed: so do the lock and event
        evtQueueFree(port->out_queue);
        free(port->out_queue);
        thr_event_destroy(&port->end_event);
        pthread_mutex_destroy(&port->lock);
        if (port->stop_fd >= 0) close(port->stop_fd);
    }
    free(port);
    return 0;
}

const char *commPortState2Name(uint32_t state)
{
    switch (state) {
    case PORT_STATE_OFF: return "Off";
    case PORT_STATE_INITIALIZING: return "Initializing";
    case PORT_STATE_RUNNING: return "Running";
    case PORT_STATE_OVERRUN: return "Overrun";
    case PORT_STATE_FAILED: return "Failed";
    case PORT_STATE_CONNECTING: return "Connecting";
    case PORT_STATE_WAITING: return "Waiting";
    case PORT_STATE_DETECTING: return "Detecting";
    case PORT_STATE_BLOCKED: return "Blocked";
    default: return "unknown";
    }
}

uint32_t commPortGetState(const comm_port_st *port)
{
    if (!port) return 0;
    return __atomic_load_n(&port->state, __ATOMIC_ACQUIRE);
}

uint32_t commPortFailures(const comm_port_st *port)
{
    return port ? __atomic_load_n(&port->failures, __ATOMIC_ACQUIRE) : 0;
}

int commPortStateSet(comm_port_st *port, uint32_t state)
{
    if (!port) return RC_EINVAL;
    pthread_mutex_lock(&port->lock);
    if (state == PORT_STATE_FAILED && port->state != PORT_STATE_FAILED)
        __atomic_add_fetch(&port->failures, 1u, __ATOMIC_RELEASE);
    __atomic_store_n(&port->state, state, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&port->lock);
    RC_LOG(RC_LOG_INFO, "CPort: port %d is %s\n", port->index, commPortState2Name(state));

    comm_event_st *ev = evtGetFree();
    if (!ev) return RC_ENOMEM;
    ev->type = EVT_STATE;
    ev->source = port->index;
    ev->ports_written = 0;
    if (oneQueue)
        evtSendTo(oneQueue, ev);
    else
        evtReleaseFree(ev);
    return 0;
}

uint64_t commPortLinesMissed(const comm_port_st *port)
{
    return port ? __atomic_load_n(&port->lines_missed, __ATOMIC_RELAXED) : 0;
}

int commPortStateTestSet(comm_port_st *port, uint32_t new_state, uint32_t expected)
{
    if (!port) return RC_EINVAL;
    int rc = RC_ENOTAVAIL;
    pthread_mutex_lock(&port->lock);
    if (port->state == expected) {
        if (new_state == PORT_STATE_FAILED && expected != PORT_STATE_FAILED)
            __atomic_add_fetch(&port->failures, 1u, __ATOMIC_RELEASE);
        __atomic_store_n(&port->state, new_state, __ATOMIC_RELEASE);
        rc = 0;
    }
    pthread_mutex_unlock(&port->lock);
    return rc;
}

int commPortStopRequested(const comm_port_st *port)
{
    return port ? __atomic_load_n(&port->stop, __ATOMIC_ACQUIRE) : 1;
}

// Orders the stop word and the state of the stop descriptor: readable
// exactly while a stop is requested, whatever the order of two callers.
static pthread_mutex_t g_stop_lock = PTHREAD_MUTEX_INITIALIZER;

// Makes the stop descriptor match the stop word. The caller holds g_stop_lock.
static void stop_fd_sync(comm_port_st *port, int stop)
{
    if (port->stop_fd < 0) return;
    uint64_t v = 1;
    ssize_t r = stop ? write(port->stop_fd, &v, sizeof v) : read(port->stop_fd, &v, sizeof v);
    (void)r; // a counter at its limit stays readable; an empty one stays empty
}

void commPortRequestStop(comm_port_st *port, int stop)
{
    if (!port) return;
    evt_queue_st *q = port->out_queue;
    pthread_mutex_lock(&g_stop_lock);
    __atomic_store_n(&port->stop, stop, __ATOMIC_RELEASE);
    if (q) stop_fd_sync(port, stop);
    pthread_mutex_unlock(&g_stop_lock);
    if (!stop || !q) return;
    // A runner asleep on its output queue (an output round, the file writer)
    // or in poll() on the queue's wake-up sees the request at once rather
    // than when its wait runs out.
    thr_event_set(&q->signal);
    pthread_mutex_lock(&q->lock);
    if (q->wake_fn) q->wake_fn(q->wake_arg);
    pthread_mutex_unlock(&q->lock);
}

int commPortOpenStop(comm_port_st *port)
{
    if (!port || !port->out_queue) {
        errno = EINVAL;
        return -1;
    }
    int rc = 0;
    pthread_mutex_lock(&g_stop_lock);
    if (port->stop_fd < 0) {
        int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) rc = -1;
        else __atomic_store_n(&port->stop_fd, fd, __ATOMIC_RELEASE);
    }
    // a stop asked before this moment is seen by the thread's first wait
    if (rc == 0) stop_fd_sync(port, __atomic_load_n(&port->stop, __ATOMIC_ACQUIRE));
    int err = errno;
    pthread_mutex_unlock(&g_stop_lock);
    errno = err;
    return rc;
}

void commPortCloseStop(comm_port_st *port)
{
    if (!port) return;
    pthread_mutex_lock(&g_stop_lock);
    if (port->stop_fd >= 0) close(port->stop_fd);
    __atomic_store_n(&port->stop_fd, -1, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&g_stop_lock);
}

void commPortThreadEnd(comm_port_st *port)
{
    if (!port) return;
    commPortCloseStop(port);
    thr_event_set(&port->end_event);
}

int commPortStopFd(const comm_port_st *port)
{
    return port && port->out_queue ? __atomic_load_n(&port->stop_fd, __ATOMIC_ACQUIRE) : -1;
}

int portPollStop(comm_port_st *port, struct pollfd *fds, int size, int n, int ms)
{
    int sfd = commPortStopFd(port);
    if (n < 0 || (n > 0 && !fds) || (fds && size < n + 1)) {
        errno = EINVAL;
        return -1;
    }
    if (sfd < 0) return poll(fds, (nfds_t)n, ms);
    if (!fds) {
        struct pollfd one{sfd, POLLIN, 0};
        int rc = poll(&one, 1, ms);
        return rc < 0 ? rc : 0;
    }
    fds[n] = pollfd{sfd, POLLIN, 0};
    int rc = poll(fds, (nfds_t)n + 1, ms);
    if (rc > 0 && fds[n].revents) rc--;
    return rc;
}

int commPortGetSerial(comm_port_st *port, char **path_out, int *speed, int *fc, uint32_t *flags)
{
    if (!port) return RC_EINVAL;
    int rc = 0;
    pthread_mutex_lock(&port->lock);
    if (path_out) {
        *path_out = nullptr;
        if (port->path) {
            *path_out = strdup(port->path);
            if (!*path_out) rc = RC_ENOMEM;
        }
    }
    if (speed) *speed = port->speed;
    if (fc) *fc = port->fc;
    if (flags) *flags = port->flags;
    pthread_mutex_unlock(&port->lock);
    return rc;
}

// Once a port is in use its flags change only through atomic operations
// (the detected protocol, a found address): read without the lock.
uint32_t commPortGetFlags(comm_port_st *port)
{
    if (!port) return 0;
    return __atomic_load_n(&port->flags, __ATOMIC_ACQUIRE);
}

// Caller holds the lock. The old string stays allocated until the record is
// freed, since another thread may still be reading it.
static int replace_path_locked(comm_port_st *port, const char *path)
{
    if (port->path && path && strcmp(port->path, path) == 0) return 0;
    char *copy = nullptr;
    if (path) {
        copy = strdup(path);
        if (!copy) return RC_ENOMEM;
    }
    if (port->path) {
        int n = -1;  // counted by the helper; stays -1 when the list cannot grow
        port->retired_paths = misc_addstrlist(port->retired_paths, port->path, &n);
        if (n < 0) {
            free(copy);
            return RC_ENOMEM;
        }
    }
    __atomic_store_n(&port->path, copy, __ATOMIC_RELEASE);
    return 0;
}

int commPortSetPath(comm_port_st *port, const char *path)
{
    if (!port) return RC_EINVAL;
    pthread_mutex_lock(&port->lock);
    int rc = replace_path_locked(port, path);
    pthread_mutex_unlock(&port->lock);
    return rc;
}

int commPortSetDetected(comm_port_st *port, const char *path, int speed, int fc, int actisense)
{
    if (!port || !path) return RC_EINVAL;
    pthread_mutex_lock(&port->lock);
    int rc = replace_path_locked(port, path);
    if (rc == 0) {
        __atomic_store_n(&port->speed, speed, __ATOMIC_RELAXED);
        __atomic_store_n(&port->fc, fc, __ATOMIC_RELAXED);
        if (actisense)
            __atomic_fetch_or(&port->flags, (uint32_t)CPORT_F_ACTISENSE, __ATOMIC_RELEASE);
        else
            __atomic_fetch_and(&port->flags, ~(uint32_t)CPORT_F_ACTISENSE, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&port->lock);
    return rc;
}

// ---------------------------------------------------------------------------
// Receive buffers

void portFrameReset(data_buf_st *rx)
{
    if (!rx) return;
    rx->len = 0;
    rx->pos = 0;
}

void portRxFree(data_buf_st *rx)
{
    if (!rx) return;
    free(rx->data);
    *rx = data_buf_st{};
}

void portFrameStats(port_frame_stats_st *out)
{
    if (!out) return;
    out->lines_dropped = g_lines_dropped.load();
    out->frames_dropped = g_frames_dropped.load();
    out->hex_dropped = g_hex_dropped.load();
}

// ---------------------------------------------------------------------------
// Text lines

// Cuts complete lines from p[0..n), which begins at a line's first byte.
// Returns the offset of the unfinished rest.
static size_t scan_lines(comm_port_st *port, const uint8_t *p, size_t n, int max, int *posted, bool *stopped,
                         port_frame_sink_t sink, void *ctx)
{
    const size_t window = PORT_LINE_MAX + 1; // offsets 0..512 may hold the LF
    size_t pos = 0;
    while (pos < n) {
        if (max > 0 && *posted >= max) {
            *stopped = true;
            break;
        }
        size_t avail = n - pos;
        size_t lim = avail < window ? avail : window;
        auto *lf = static_cast<const uint8_t *>(memchr(p + pos, '\n', lim));
        if (lf) {
            size_t len = (size_t)(lf - (p + pos)) + 1;
            sink(ctx, port, p + pos, (int)len);
            (*posted)++;
            pos += len;
            continue;
        }
        if (avail >= window) {
            // no LF within 512 bytes: the byte at offset 512 opens a new line
            g_lines_dropped.fetch_add(1, std::memory_order_relaxed);
            pos += PORT_LINE_MAX;
            continue;
        }
        break;
    }
    return pos;
}

int portFrameLines(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max,
                   port_frame_sink_t sink, void *ctx)
{
    if (!port || !rx || !sink || n < 0 || (n > 0 && !bytes)) return RC_EINVAL;
    int posted = 0;
    bool stopped = false;
    size_t start = 0;
    size_t un = (size_t)n;

    if (rx->len > 0) {
        // What is buffered begins at a line's first byte.
        size_t off = scan_lines(port, rx->data, rx->len, max, &posted, &stopped, sink, ctx);
        if (off) {
            memmove(rx->data, rx->data + off, rx->len - off);
            rx->len = (uint16_t)(rx->len - off);
        }
        if (stopped) {
            int rc = evtBufAppend(rx, bytes, un);
            return rc ? rc : posted;
        }
        if (rx->len > 0 && un > 0) {
            // Finish the open line (at most 512 bytes long, no LF yet).
            size_t room = PORT_LINE_MAX + 1 - rx->len;
            size_t lim = un < room ? un : room;
            auto *lf = static_cast<const uint8_t *>(memchr(bytes, '\n', lim));
            if (lf) {
                size_t k = (size_t)(lf - bytes) + 1;
                int rc = evtBufAppend(rx, bytes, k);
                if (rc) return rc;
                sink(ctx, port, rx->data, rx->len);
                posted++;
                rx->len = 0;
                start = k;
            } else if (un >= room) {
                g_lines_dropped.fetch_add(1, std::memory_order_relaxed);
                rx->len = 0;
                start = room - 1;
            } else {
                int rc = evtBufAppend(rx, bytes, un);
                return rc ? rc : posted;
            }
        }
    }

    if (start < un) {
        size_t off = scan_lines(port, bytes + start, un - start, max, &posted, &stopped, sink, ctx);
        int rc = evtBufAppend(rx, bytes + start + off, un - start - off);
        if (rc) return rc;
    }
    return posted;
}

// ---------------------------------------------------------------------------
// Actisense frames: one byte-wise state machine kept in rx->pos across reads.
// Inside a frame DLE DLE stands for one 0x10, DLE ETX ends the frame and DLE
// STX starts it afresh; the unstuffed body is collected in rx.

enum { AS_OUT = 0, AS_OUT_DLE = 1, AS_IN = 2, AS_IN_DLE = 3, AS_PENDING = 4 };

static size_t act_run(comm_port_st *port, data_buf_st *rx, const uint8_t *p, size_t n, int max, int *posted,
                      port_frame_sink_t sink, void *ctx)
{
    unsigned st = rx->pos;
    uint8_t *body = rx->data;
    size_t blen = rx->len;
    size_t i = 0;
    for (; i < n; i++) {
        uint8_t b = p[i];
        switch (st) {
        case AS_OUT:
            if (b == DLE) {
                if (max > 0 && *posted >= max) goto stop; // kept with the rest
                st = AS_OUT_DLE;
            }
            break;
        case AS_OUT_DLE:
            if (b == STX) {
                st = AS_IN;
                blen = 0;
            } else if (b != DLE) {
                st = AS_OUT;
            }
            break;
        case AS_IN:
            if (b == DLE) {
                st = AS_IN_DLE;
                break;
            }
            goto put;
        case AS_IN_DLE:
            if (b == DLE) {
                st = AS_IN;
                goto put;
            }
            if (b == ETX) {
                if (blen > 0) {
                    sink(ctx, port, body, (int)blen);
                    (*posted)++;
                } else {
                    g_frames_dropped.fetch_add(1, std::memory_order_relaxed);
                }
                blen = 0;
                st = AS_OUT;
            } else if (b == STX) {
                g_frames_dropped.fetch_add(1, std::memory_order_relaxed);
                blen = 0;
                st = AS_IN;
            } else {
                g_frames_dropped.fetch_add(1, std::memory_order_relaxed);
                blen = 0;
                st = AS_OUT;
            }
            break;
        }
        continue;
    put:
        if (blen >= PORT_ACTISENSE_BODY) {
            g_frames_dropped.fetch_add(1, std::memory_order_relaxed);
            blen = 0;
            st = AS_OUT;
        } else {
            body[blen++] = b;
        }
    }
stop:
    rx->pos = (uint16_t)st;
    rx->len = (uint16_t)blen;
    return i;
}

int portFrameActisense(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max,
                       port_frame_sink_t sink, void *ctx)
{
    if (!port || !rx || !sink || n < 0 || (n > 0 && !bytes)) return RC_EINVAL;
    if (rx->pos > AS_PENDING) rx->pos = AS_OUT;
    // A body never outgrows 510 bytes: reserve once, then write in place.
    {
        uint16_t keep = rx->len;
        rx->len = 0;
        size_t room = keep > (size_t)PORT_ACTISENSE_BODY ? (size_t)keep : (size_t)PORT_ACTISENSE_BODY;
        int rc = evtBufReserve(rx, room);
        rx->len = keep;
        if (rc) return rc;
    }
    int posted = 0;
    size_t un = (size_t)n;

    if (rx->pos == AS_PENDING) {
        // Raw bytes kept after a call that reached its limit; no frame is
        // open, so the body is rebuilt in place behind the read position.
        size_t raw = rx->len;
        rx->len = 0;
        rx->pos = AS_OUT;
        size_t used = act_run(port, rx, rx->data, raw, max, &posted, sink, ctx);
        if (used < raw) {
            memmove(rx->data, rx->data + used, raw - used);
            rx->len = (uint16_t)(raw - used);
            rx->pos = AS_PENDING;
            int rc = evtBufAppend(rx, bytes, un);
            return rc ? rc : posted;
        }
    }

    size_t used = act_run(port, rx, bytes, un, max, &posted, sink, ctx);
    if (used < un) {
        rx->len = 0;
        int rc = evtBufAppend(rx, bytes + used, un - used);
        rx->pos = AS_PENDING;
        if (rc) return rc;
    }
    return posted;
}

int portFrameTail(comm_port_st *port, data_buf_st *rx, port_frame_sink_t sink, void *ctx)
{
    if (!port || !rx || !sink) return RC_EINVAL;
    if (rx->len == 0) return 0;
    // an open line holds at most 512 bytes: with its LF it is still a line
    int rc = evtBufAppend(rx, "\n", 1);
    if (rc) return rc;
    sink(ctx, port, rx->data, rx->len);
    portFrameReset(rx);
    return 1;
}

// ---------------------------------------------------------------------------
// Posting

// A record for a received line or frame: from the batch's spares when
// there is a batch, else from the free list.
static comm_event_st *rx_record(port_batch_st *b)
{
    if (!b) return evtGetFree();
    if (!b->spare) evtTakeFree(16, &b->spare);
    comm_event_st *ev = b->spare;
    if (!ev) return evtAlloc();
    b->spare = ev->next;
    ev->next = nullptr;
    return ev;
}

static void rx_release(port_batch_st *b, comm_event_st *ev)
{
    if (!b) {
        evtReleaseFree(ev);
        return;
    }
    ev->next = b->spare;
    b->spare = ev;
}

// Builds the event of a received line or frame and posts it (b NULL) or
// adds it to the batch.
static int post_rx(port_batch_st *b, comm_port_st *port, const uint8_t *bytes, int n, uint32_t extra);

void portBatchInit(port_batch_st *b)
{
    if (!b) return;
    b->head = nullptr;
    b->tail = &b->head;
    b->count = 0;
    b->spare = nullptr;
}

comm_event_st *portBatchTake(port_batch_st *b)
{
    if (!b) return nullptr;
    *b->tail = nullptr;
    comm_event_st *head = b->head;
    b->head = nullptr;
    b->tail = &b->head;
    b->count = 0;
    return head;
}

int portBatchPost(port_batch_st *b)
{
    if (!b) return RC_EINVAL;
    comm_event_st *chain = portBatchTake(b);
    int rc = 0;
    if (chain) {
        rc = oneQueue ? evtSendList(oneQueue, chain) : RC_ENOTAVAIL;
        if (!oneQueue) evtReleaseList(chain);
    }
    evtReleaseList(b->spare);
    portBatchInit(b);
    return rc;
}

int portPostSink(void *ctx, comm_port_st *port, const uint8_t *bytes, int n)
{
    return post_rx(static_cast<port_batch_st *>(ctx), port, bytes, n, 0);
}

int portPostCutSink(void *ctx, comm_port_st *port, const uint8_t *bytes, int n)
{
    return post_rx(static_cast<port_batch_st *>(ctx), port, bytes, n, EVT_CUT);
}

int portProcessNMEAData(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max)
{
    port_batch_st b;
    portBatchInit(&b);
    int rc = portFrameLines(port, rx, bytes, n, max, portPostSink, &b);
    portBatchPost(&b);
    return rc;
}

int portProcessActisenseData(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max)
{
    port_batch_st b;
    portBatchInit(&b);
    int rc = portFrameActisense(port, rx, bytes, n, max, portPostSink, &b);
    portBatchPost(&b);
    return rc;
}

int portProcessEvents(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max)
{
    if (!port) return RC_EINVAL;
    if (__atomic_load_n(&port->flags, __ATOMIC_ACQUIRE) & CPORT_F_ACTISENSE)
        return portProcessActisenseData(port, rx, bytes, n, max);
    return portProcessNMEAData(port, rx, bytes, n, max);
}

int auxSendNMEAEvent(comm_port_st *port, const uint8_t *bytes, int n)
{
    return auxSendNMEAEventType(port, bytes, n, 0);
}

int auxSendNMEAEventType(comm_port_st *port, const uint8_t *bytes, int n, uint32_t extra)
{
    return post_rx(nullptr, port, bytes, n, extra);
}

static int post_rx(port_batch_st *b, comm_port_st *port, const uint8_t *bytes, int n, uint32_t extra)
{
    if (!port || !bytes) return RC_EINVAL;
    if (n < 1) return RC_EEMPTY;
    evt_queue_st *q = oneQueue;
    if (!q) return RC_ENOTAVAIL;
    comm_event_st *ev = rx_record(b);
    if (!ev) return RC_ENOMEM;
    ev->data.len = 0;
    ev->data.pos = 0;
    ev->source = port->index;
    ev->type = EVT_RX;
    ev->ports_written = 0;

    uint32_t flags = __atomic_load_n(&port->flags, __ATOMIC_ACQUIRE);
    if (flags & CPORT_F_ACTISENSE) {
        if (evtBufAppend(&ev->data, bytes, (size_t)n)) {
            rx_release(b, ev);
            return RC_ENOMEM;
        }
        ev->type = EVT_RX | EVT_N2K;
    } else if (n > 3 && memcmp(bytes, "AS[", 3) == 0) {
        int close = n - 1;
        while (close >= 3 && bytes[close] != ']') close--;
        int tlen = close - 3;
        if (close < 3 || tlen < 2) {
            g_hex_dropped.fetch_add(1, std::memory_order_relaxed);
            rx_release(b, ev);
            return RC_EMALFORMED;
        }
        int size = tlen / 2 + 1;
        if (evtBufReserve(&ev->data, (size_t)size)) {
            rx_release(b, ev);
            return RC_ENOMEM;
        }
        if (!net_hex2bin(reinterpret_cast<const char *>(bytes) + 3, tlen, ev->data.data, &size)) {
            g_hex_dropped.fetch_add(1, std::memory_order_relaxed);
            rx_release(b, ev);
            return RC_EMALFORMED;
        }
        ev->data.len = (uint16_t)size;
        ev->data.data[size] = 0;
        ev->type = EVT_RX | EVT_N2K;
    } else {
        if (evtBufAppend(&ev->data, bytes, (size_t)n)) {
            rx_release(b, ev);
            return RC_ENOMEM;
        }
    }
    ev->type |= extra;
    if (!b) {
        evtSendTo(q, ev);
        return 0;
    }
    ev->next = nullptr;
    *b->tail = ev;
    b->tail = &ev->next;
    // A read of many short lines goes out in parts, so the dispatcher can
    // start on the first ones while the rest are framed.
    if (++b->count >= PORT_BATCH_MAX) evtSendList(q, portBatchTake(b));
    return 0;
}

// ---------------------------------------------------------------------------
// Output rounds

void portOutputReset(port_out_st *out)
{
    if (!out) return;
    if (out->ev) evtReleaseFree(out->ev);
    out->ev = nullptr;
    out->off = 0;
}

int portOutputRound(comm_port_st *port, port_out_st *out, port_write_fn fn, void *ctx, int *blocked)
{
    if (blocked) *blocked = 0;
    if (!port || !out || !fn || !port->out_queue) return RC_EINVAL;
    evt_queue_st *q = port->out_queue;
    bool input = (__atomic_load_n(&port->flags, __ATOMIC_ACQUIRE) & CPORT_F_IN) != 0;
    int done = 0;
    int taken = 0;

    if (out->ev) {
        comm_event_st *ev = out->ev;
        int w = fn(ctx, ev->data.data + out->off, ev->data.len - out->off);
        if (w < 0) {
            portOutputReset(out);
            return w;
        }
        out->off += w;
        if (out->off < ev->data.len) {
            if (blocked) *blocked = 1;
            return 0;
        }
        portOutputReset(out);
        done++;
        taken++;
    }

    while (taken < 20) {
        comm_event_st *ev = evtPop(q);
        if (!ev) {
            if (input) break;
            thr_event_timedwait_ms(&q->signal, portCheckMs(100));
            ev = evtPop(q);
            if (!ev) break;
        }
        if (ev->data.len == 0 || !ev->data.data) {
            evtReleaseFree(ev);
            continue;
        }
        taken++;
        int w = fn(ctx, ev->data.data, ev->data.len);
        if (w < 0) {
            evtReleaseFree(ev);
            return w;
        }
        if (w < ev->data.len) {
            out->ev = ev;
            out->off = w;
            if (blocked) *blocked = 1;
            return done;
        }
        evtReleaseFree(ev);
        done++;
    }
    return done;
}

// ---------------------------------------------------------------------------
// Time

static int64_t mono_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Where the runner clock reads its milliseconds; tests may move it by hand.
static std::atomic<port_clock_fn> g_clock_source{mono_ms};

void portSetClockSource(port_clock_fn fn) { g_clock_source.store(fn ? fn : mono_ms); }

int64_t portClockMs(void)
{
    return g_clock_source.load(std::memory_order_relaxed)() * g_time_scale.load(std::memory_order_relaxed);
}

void portSetTimeScale(int factor) { g_time_scale.store(factor < 1 ? 1 : factor); }

int portTimeScale(void) { return g_time_scale.load(); }

void portSetCheckInterval(int ms) { g_check_interval.store(ms > 0 ? ms : 0); }

int portCheckMs(int ms)
{
    int v = g_check_interval.load(std::memory_order_relaxed);
    return v > 0 ? v : ms;
}

int portOutOfDescriptors(int err) { return err == EMFILE || err == ENFILE; }

// ---------------------------------------------------------------------------
// Accepting connections

// The back-off is real time: it paces system calls, not the runner's windows.
void portSetAcceptBackoff(int ms) { g_accept_backoff_ms.store(ms > 0 ? ms : 1000); }

int portAcceptWatch(port_accept_st *a, int *wait_ms)
{
    if (a) a->took = 0;
    if (!a || a->resume_ms == 0) return 1;
    int64_t left = a->resume_ms - mono_ms();
    if (left <= 0) {
        a->resume_ms = 0;
        return 1;
    }
    if (wait_ms && (*wait_ms < 0 || *wait_ms > left)) *wait_ms = (int)left;
    return 0;
}

port_accept_rc portAcceptResult(port_accept_st *a, int fd, int err, int *say)
{
    if (say) *say = 0;
    if (fd >= 0 || err == EAGAIN || err == EWOULDBLOCK) {
        if (a) {
            a->failing = 0;
            a->took |= fd >= 0;
        }
        return fd >= 0 ? PORT_ACCEPT_TAKEN : PORT_ACCEPT_DONE;
    }
    if (err == EINTR || err == ECONNABORTED) return PORT_ACCEPT_AGAIN;
    // Without a free descriptor accept() fails before it looks for a waiting
    // connection: after one was taken, that is no failure yet. A connection
    // still waiting keeps the socket readable for the next wait.
    if (a && a->took) return PORT_ACCEPT_DONE;
    if (a) {
        if (!a->failing && say) *say = 1;
        a->failing = 1;
        a->resume_ms = mono_ms() + g_accept_backoff_ms.load(std::memory_order_relaxed);
    }
    return PORT_ACCEPT_FAILED;
}

int portWaitFd(comm_port_st *port, int fd, short events, int64_t ms)
{
    if (!port) return -1;
    int64_t deadline = portClockMs() + ms;
    for (;;) {
        if (commPortStopRequested(port)) return -1;
        int64_t left = deadline - portClockMs();
        if (left <= 0) return 0;
        int scale = portTimeScale();
        int64_t real = left / (scale < 1 ? 1 : scale);
        if (real < 1) real = 1;
        int slice = portCheckMs(1000);
        if (real > slice) real = slice; // a time scale changed meanwhile is seen
        struct pollfd p[2] = {{fd, events, 0}, {}};
        int rc = portPollStop(port, p, pollSlots(p), 1, (int)real); // poll skips a negative fd
        if (rc > 0 || (rc < 0 && errno != EINTR)) return 1;
    }
}

int portWaitMs(comm_port_st *port, int64_t ms) { return portWaitFd(port, -1, 0, ms) < 0 ? 1 : 0; }

int portWaitSeconds(comm_port_st *port, int seconds)
{
    if (!port) return 1;
    int64_t start = portClockMs();
    for (int s = 1; s <= seconds; s++) {
        int64_t left = start + (int64_t)s * 1000 - portClockMs();
        if (left > 0 && portWaitMs(port, left)) return 1;
        if (port->out_queue) evtQueueDrain(port->out_queue);
    }
    return commPortStopRequested(port) ? 1 : 0;
}
