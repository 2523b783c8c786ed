#include "gps/cport_net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "util/netutil.h"
#include "util/rc_err.h"
#include "util/rc_log.h"

#include "gps/nmea_conf.h"

const uint8_t seasmart_query[4] = {0x00, 0x00, 0x00, 0xF6};

static std::atomic<uint64_t> g_udp_truncated{0};
static std::atomic<uint64_t> g_tcp_refused{0};
static std::atomic<uint64_t> g_tcp_missed{0};
static std::atomic<uint64_t> g_ss_rejected{0};

void portNetStats(port_net_stats_st *out)
{
    if (!out) return;
    out->udp_truncated = g_udp_truncated.load();
    out->tcp_clients_refused = g_tcp_refused.load();
    out->tcp_lines_missed = g_tcp_missed.load();
    out->seasmart_rejected = g_ss_rejected.load();
}

// ---------------------------------------------------------------------------
// Engine time

static int32_t default_now(const comm_port_st *port)
{
    if (port && port->conf) return __atomic_load_n(&port->conf->now, __ATOMIC_RELAXED);
    return 0; // no engine: no duration limit
}

static std::atomic<port_now_fn> g_now_fn{default_now};

void portNetSetNow(port_now_fn fn) { g_now_fn.store(fn ? fn : default_now); }

static int32_t engine_now(const comm_port_st *port) { return g_now_fn.load()(port); }

static std::atomic<port_send_fn> g_server_send{::send};

void portNetSetServerSend(port_send_fn fn) { g_server_send.store(fn ? fn : ::send); }

// ---------------------------------------------------------------------------
// Small helpers

static bool stop_requested(const comm_port_st *port) { return commPortStopRequested(port) != 0; }

static uint32_t port_flags(const comm_port_st *port) { return __atomic_load_n(&port->flags, __ATOMIC_ACQUIRE); }

// A wait of ms in the runners' time (shortened by the tests' time scale).
static int scaled_ms(int ms)
{
    if (ms <= 0) return 0;
    int s = portTimeScale();
    int r = ms / (s < 1 ? 1 : s);
    return r < 1 ? 1 : r;
}

// Sleeps ms of runner time; true when stop ended it.
static bool nap(comm_port_st *port, int ms) { return portWaitMs(port, ms) != 0; }

static void close_fd(int *fd)
{
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

static int set_nonblock(int fd)
{
    int fl = fcntl(fd, F_GETFL, 0);
    if (fl < 0) return -1;
    return fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

static bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

static void end_port(comm_port_st *port)
{
    commPortStateSet(port, PORT_STATE_OFF);
    commPortThreadEnd(port);
}

static sockaddr_in make_sin(uint32_t addr, int port)
{
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons((uint16_t)port);
    return sa;
}

// Frames received bytes into the central queue: Actisense frames or text
// lines by the port's flag; max as in the framers.
static int frame_rx(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max = -1)
{
    return portProcessEvents(port, rx, bytes, n, max);
}

// Receive wait of a TCP port: 2 s without an output bit; none for an output
// port without input (its output round waits); 500 ms for a port with both,
// none when its last output round was full.
static int tcp_wait_ms(uint32_t flags, bool busy)
{
    bool out = (flags & (CPORT_F_MUXOUT | CPORT_F_NMEAOUT)) != 0;
    bool in = (flags & CPORT_F_IN) != 0;
    if (!out) return portCheckMs(scaled_ms(2000));
    if (!in || busy) return 0;
    return portCheckMs(scaled_ms(500));
}

// The stored output-queue limit (200 when unset).
static int stored_limit(const comm_port_st *port) { return port->maxq > 0 ? port->maxq : 200; }

int portOutLimit(const comm_port_st *port)
{
    if (!port) return PORT_OUT_BURST;
    int q = stored_limit(port);
    return q > PORT_OUT_BURST ? q : PORT_OUT_BURST;
}

// Output-queue limit while a runner sends (see PORT_OUT_BURST); back to the
// stored maxq when it ends.
static void out_limit_apply(comm_port_st *port, bool running)
{
    if (!port->out_queue) return;
    evtQueueSetMaxEvents(port->out_queue, running ? portOutLimit(port) : stored_limit(port));
}

// Output-queue wake-up of a port that waits in poll(): an eventfd that an
// append makes readable when it finds the queue empty and the port's thread
// armed, that is, about to sleep. A busy thread costs its producers nothing.
struct queue_wake_st {
    int fd = -1;
    evt_queue_st *q = nullptr;
    std::atomic<int> armed{0};
};

enum { WAKE_PENDING_MAX = 64 };

// Wake-ups held back by this thread (only the queues: their wake-up is
// looked up again when they are sent, under the queue's lock).
static thread_local bool t_wake_defer = false;
static thread_local int t_wake_npending = 0;
static thread_local evt_queue_st *t_wake_pending[WAKE_PENDING_MAX];

static void wake_send(queue_wake_st *w)
{
    if (!w->armed.exchange(0, std::memory_order_seq_cst)) return; // it looks at its queue before it sleeps
    uint64_t one = 1;
    ssize_t r = write(w->fd, &one, sizeof one);
    (void)r;
}

// Called under the queue's lock when an append made it non-empty.
static void wake_fn(void *arg)
{
    auto *w = static_cast<queue_wake_st *>(arg);
    if (t_wake_defer) {
        for (int i = 0; i < t_wake_npending; i++)
            if (t_wake_pending[i] == w->q) return;
        if (t_wake_npending < WAKE_PENDING_MAX) {
            t_wake_pending[t_wake_npending++] = w->q;
            return;
        }
    }
    wake_send(w);
}

void portWakeDefer(int on) { t_wake_defer = on != 0; }

int portWakePending(void) { return t_wake_npending; }

void portWakeFlush(comm_port_st *const *ports, int n)
{
    bool defer = t_wake_defer;
    t_wake_defer = false;
    for (int i = 0; i < t_wake_npending; i++) {
        evt_queue_st *q = t_wake_pending[i];
        // only a queue of a port still there: one deleted meanwhile is freed
        bool alive = false;
        for (int k = 0; k < n && !alive; k++) alive = ports[k] && ports[k]->out_queue == q;
        if (!alive) continue;
        // the port may have ended (or started anew) since: its current wake-up
        pthread_mutex_lock(&q->lock);
        if (q->wake_fn && q->head) q->wake_fn(q->wake_arg);
        pthread_mutex_unlock(&q->lock);
    }
    t_wake_npending = 0;
    t_wake_defer = defer;
}

static void wake_open(queue_wake_st *w, comm_port_st *port, bool need_input)
{
    uint32_t f = port_flags(port);
    if ((need_input && !(f & CPORT_F_IN)) || !(f & (CPORT_F_MUXOUT | CPORT_F_NMEAOUT)) || !port->out_queue) return;
    w->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (w->fd < 0) return; // without it the port waits its 500 ms as before
    w->q = port->out_queue;
    w->armed.store(0);
    evtQueueSetWake(w->q, wake_fn, w);
}

// Before a wait: arms the wake-up and tells whether the thread may sleep,
// that is, whether its queue is still empty. An append after this finds the
// thread armed (the queue's lock orders the two).
static bool wake_arm(queue_wake_st *w)
{
    if (w->fd < 0) return true;
    w->armed.store(1, std::memory_order_seq_cst);
    pthread_mutex_lock(&w->q->lock);
    bool empty = w->q->head == nullptr;
    pthread_mutex_unlock(&w->q->lock);
    if (!empty) w->armed.store(0, std::memory_order_relaxed);
    return empty;
}

// After a wait: disarms, and takes a wake-up that came.
static void wake_done(queue_wake_st *w, bool readable)
{
    if (w->fd < 0) return;
    w->armed.store(0, std::memory_order_relaxed);
    if (!readable) return;
    uint64_t v;
    ssize_t r = read(w->fd, &v, sizeof v);
    (void)r;
}

static void wake_close(queue_wake_st *w)
{
    if (w->q) evtQueueSetWake(w->q, nullptr, nullptr); // never called again after this
    w->q = nullptr;
    close_fd(&w->fd);
}

// ---------------------------------------------------------------------------
// TCP server

namespace {

enum { SERVER_ROUND_MAX = 20 }; // events of one output round

struct tcp_client_st {
    int fd;
    data_buf_st rx;
    uint8_t *pend;  // rest of the lines the client has not taken yet
    int pend_len;
    int pend_off;
    int pend_ends[SERVER_ROUND_MAX]; // where each line of pend ends
    int pend_lines;
};

struct tcp_server_st {
    comm_port_st *port;
    tcp_client_st *clients;
    int cap;   // entries allocated
    int used;  // entries in use (free ones among them have fd -1)
    uint8_t *batch; // lines of one output round
    int batch_len;
    int batch_cap;
    int ends[SERVER_ROUND_MAX]; // where each line of the batch ends
    int lines;
};

} // namespace

// Counts lines a client of the server did not get, for the port and the process.
static void server_missed(tcp_server_st *s, int lines)
{
    if (lines <= 0) return;
    __atomic_fetch_add(&s->port->lines_missed, (uint64_t)lines, __ATOMIC_RELAXED);
    g_tcp_missed.fetch_add((uint64_t)lines, std::memory_order_relaxed);
}

// Lines of the kept rest that the client has not got whole.
static int pend_unsent(const tcp_client_st *c)
{
    int n = 0;
    for (int i = 0; i < c->pend_lines; i++)
        if (c->pend_ends[i] > c->pend_off) n++;
    return n;
}

static void pend_free(tcp_client_st *c)
{
    free(c->pend);
    c->pend = nullptr;
    c->pend_len = c->pend_off = c->pend_lines = 0;
}

// Closes a connection; what it still held unsent is missed.
static void client_close(tcp_server_st *s, tcp_client_st *c)
{
    if (c->fd >= 0) server_missed(s, pend_unsent(c));
    close_fd(&c->fd);
    portRxFree(&c->rx);
    pend_free(c);
}

// Sends what is left of a line; true when nothing is left.
static bool client_flush(tcp_server_st *s, tcp_client_st *c)
{
    while (c->pend_off < c->pend_len) {
        ssize_t w = g_server_send.load()(c->fd, c->pend + c->pend_off, (size_t)(c->pend_len - c->pend_off),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            c->pend_off += (int)w;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && !would_block(errno)) {
            RC_LOG(RC_LOG_WARN, "TCP Server: error sending - will close connection.\n");
            client_close(s, c);
        }
        return false;
    }
    pend_free(c);
    return true;
}

// Sends whole lines (ends[i]: where line i ends in bytes) to every connected
// client. A client still holding the rest of earlier lines misses these; a
// client that takes only part of them keeps the rest, so nobody ever gets
// half a line. Every line a client misses is counted.
static void server_write(tcp_server_st *s, const uint8_t *bytes, int n, const int *ends, int lines)
{
    for (int i = 0; i < s->used; i++) {
        tcp_client_st *c = &s->clients[i];
        if (c->fd < 0) continue;
        if (c->pend && !client_flush(s, c)) {
            server_missed(s, lines);
            continue;
        }
        ssize_t w;
        do {
            w = g_server_send.load()(c->fd, bytes, (size_t)n, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (w < 0 && errno == EINTR);
        if (w < 0) {
            if (!would_block(errno)) {
                RC_LOG(RC_LOG_WARN, "TCP Server: error sending - will close connection.\n");
                client_close(s, c);
            }
            server_missed(s, lines);
            continue;
        }
        if (w < n) {
            int rest = n - (int)w;
            c->pend = static_cast<uint8_t *>(malloc((size_t)rest));
            c->pend_len = rest;
            c->pend_off = 0;
            c->pend_lines = 0;
            for (int k = 0; k < lines; k++)
                if (ends[k] > w) c->pend_ends[c->pend_lines++] = ends[k] - (int)w;
            if (!c->pend) {
                // cannot keep the rest: the line would stay cut, so the client
                // goes (and misses the lines it did not get whole)
                RC_LOG(RC_LOG_WARN, "TCP Server: error sending - will close connection.\n");
                client_close(s, c);
                continue;
            }
            memcpy(c->pend, bytes + w, (size_t)rest);
        }
    }
}

// Sends the batch gathered so far.
static void server_flush_batch(tcp_server_st *s)
{
    if (s->batch_len > 0) server_write(s, s->batch, s->batch_len, s->ends, s->lines);
    s->batch_len = 0;
    s->lines = 0;
}

// Output round of the server: at most 20 events, gathered into one batch of
// whole lines (at most TCP_BATCH_MAX bytes unless a single event is longer)
// that every client gets with one send. A port without input whose events do
// not wake its poll waits up to 100 ms here for its first event.
static int server_round(comm_port_st *port, tcp_server_st *s, bool wait_first)
{
    evt_queue_st *q = port->out_queue;
    int taken = 0;
    s->batch_len = 0;
    s->lines = 0;
    while (taken < SERVER_ROUND_MAX) {
        comm_event_st *ev = evtPop(q);
        if (!ev && taken == 0 && wait_first) {
            thr_event_timedwait_ms(&q->signal, portCheckMs(100));
            wait_first = false;
            ev = evtPop(q);
        }
        if (!ev) break;
        int len = ev->data.data ? ev->data.len : 0;
        if (len == 0) {
            evtReleaseFree(ev);
            continue;
        }
        if (s->batch_len > 0 && s->batch_len + len > TCP_BATCH_MAX) server_flush_batch(s);
        if (s->batch_len + len > s->batch_cap) {
            auto *grown = static_cast<uint8_t *>(realloc(s->batch, (size_t)(s->batch_len + len)));
            if (!grown) {
                // short of memory: this event goes on its own, after those before it
                server_flush_batch(s);
                server_write(s, ev->data.data, len, &len, 1);
                evtReleaseFree(ev);
                taken++;
                continue;
            }
            s->batch = grown;
            s->batch_cap = s->batch_len + len;
        }
        memcpy(s->batch + s->batch_len, ev->data.data, (size_t)len);
        s->batch_len += len;
        s->ends[s->lines++] = s->batch_len;
        evtReleaseFree(ev);
        taken++;
    }
    server_flush_batch(s);
    return taken;
}

// Stores a new connection; false when the table is full or cannot grow.
static bool server_add(tcp_server_st *s, int fd)
{
    int slot = -1;
    for (int i = 0; i < s->used; i++)
        if (s->clients[i].fd < 0) {
            slot = i;
            break;
        }
    if (slot < 0) {
        if (s->used >= TCP_SERVER_MAX_CLIENTS) return false;
        if (s->used == s->cap) {
            int ncap = s->cap + 4;
            if (ncap > TCP_SERVER_MAX_CLIENTS) ncap = TCP_SERVER_MAX_CLIENTS;
            auto *grown = static_cast<tcp_client_st *>(realloc(s->clients, sizeof(tcp_client_st) * (size_t)ncap));
            if (!grown) return false;
            for (int i = s->cap; i < ncap; i++) grown[i] = tcp_client_st{-1, {}, nullptr, 0, 0, {}, 0};
            s->clients = grown;
            s->cap = ncap;
        }
        slot = s->used++;
    }
    s->clients[slot] = tcp_client_st{fd, {}, nullptr, 0, 0, {}, 0};
    return true;
}

// Takes one waiting connection; false when none was waiting or accept
// failed (then the listening socket rests for the back-off of acc).
static bool server_accept(tcp_server_st *s, int lsock, port_accept_st *acc)
{
    int fd = accept(lsock, nullptr, nullptr);
    int say = 0;
    port_accept_rc got = portAcceptResult(acc, fd, errno, &say);
    if (say) RC_LOG(RC_LOG_ERR, "TCP Server: failed while accepting connection.\n");
    if (got != PORT_ACCEPT_TAKEN) return got == PORT_ACCEPT_AGAIN;
    if (set_nonblock(fd) != 0) {
        close(fd);
        return true;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // lines leave as soon as they are sent, not after the peer's delayed ACK
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!server_add(s, fd)) {
        g_tcp_refused.fetch_add(1, std::memory_order_relaxed);
        RC_LOG(RC_LOG_WARN, "TCP Server: too many clients - connection refused.\n");
        close(fd);
        return true;
    }
    RC_LOG(RC_LOG_INFO, "TCP Server: new incoming connection.\n");
    return true;
}

int commPortRunTCPServer(comm_port_st *port)
{
    if (!port) return 0;
    queue_wake_st wake;
    tcp_server_st s{port, nullptr, 0, 0, nullptr, 0, 0, {}, 0};
    pollfd *pfd = nullptr;
    const int pfd_size = 3 + TCP_SERVER_MAX_CLIENTS;
    int lsock = -1;
    port_accept_st acc{};
    bool busy = false;
    char abuf[16];
    uint32_t flags = port_flags(port);
    uint32_t baddr = (flags & CPORT_F_ADDR) ? port->addr : htonl(INADDR_ANY);

    s.clients = static_cast<tcp_client_st *>(malloc(sizeof(tcp_client_st) * 10));
    // listening socket, wake-up, every possible client and the stop request
    pfd = static_cast<pollfd *>(malloc(sizeof(pollfd) * pfd_size));
    if (!s.clients || !pfd) {
        RC_LOG(RC_LOG_ERR, "TCP Server: no memory for the client table\n");
        commPortStateSet(port, PORT_STATE_FAILED);
        goto end;
    }
    s.cap = 10;
    for (int i = 0; i < s.cap; i++) s.clients[i] = tcp_client_st{-1, {}, nullptr, 0, 0, {}, 0};
    commPortStateSet(port, PORT_STATE_INITIALIZING);

    {
        // each step that fails is said with its own words and reason
        lsock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int one = 1;
        if (lsock < 0 || setsockopt(lsock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
            RC_LOG(RC_LOG_ERR, "TCP Server: error creating socket\n");
            commPortStateSet(port, PORT_STATE_FAILED);
            goto end;
        }
        sockaddr_in sa = make_sin(baddr, port->port);
        if (bind(lsock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            RC_LOG(RC_LOG_ERR, "TCP Server: error binding to %s:%d\n", net_ip_addr2str(baddr, abuf), port->port);
            commPortStateSet(port, PORT_STATE_FAILED);
            goto end;
        }
        if (listen(lsock, 10) != 0) {
            RC_LOG(RC_LOG_ERR, "TCP Server: error listening on %s:%d\n", net_ip_addr2str(baddr, abuf), port->port);
            commPortStateSet(port, PORT_STATE_FAILED);
            goto end;
        }
    }
    RC_LOG(RC_LOG_INFO, "TCP Server: listening on %s:%d\n", net_ip_addr2str(baddr, abuf), port->port);
    out_limit_apply(port, true);
    wake_open(&wake, port, false);
    commPortStateSet(port, PORT_STATE_RUNNING);

    while (!stop_requested(port)) {
        flags = port_flags(port);
        bool input = (flags & CPORT_F_IN) != 0;
        bool output = (flags & (CPORT_F_MUXOUT | CPORT_F_NMEAOUT)) != 0;
        int np = 0;
        pfd[np++] = pollfd{lsock, POLLIN, 0};
        int wake_at = -1;
        if (wake.fd >= 0) {
            wake_at = np;
            pfd[np++] = pollfd{wake.fd, POLLIN, 0};
        }
        int first = np;
        for (int i = 0; i < s.used; i++) {
            tcp_client_st *c = &s.clients[i];
            // A port without input reads too, and forgets what it reads: so a
            // peer that goes away frees its entry at once, and a talking one
            // cannot keep the wait busy.
            short ev = POLLIN;
            if (c->pend) ev |= POLLOUT;
            pfd[np++] = pollfd{c->fd, ev, 0}; // fd -1 is ignored by poll
        }
        // An output port without input waits for its next event here rather
        // than in the output round, so new connections are taken meanwhile.
        int wait = tcp_wait_ms(flags, busy);
        if (output && !input && !busy) wait = wake.fd >= 0 ? 100 : 0;
        // events that came while the thread was busy: no wake-up was sent
        if (output && wait > 0 && !wake_arm(&wake)) wait = 0;
        // after a failed accept the waiting connection is left alone a while
        if (!portAcceptWatch(&acc, &wait)) pfd[0].fd = -1;
        int rc = portPollStop(port, pfd, pfd_size, np, wait);
        wake_done(&wake, rc > 0 && wake_at >= 0 && pfd[wake_at].revents);
        if (rc < 0) {
            if (errno == EINTR) continue;
            RC_LOG(RC_LOG_ERR, "TCP Server: failed while waiting for data.\n");
            commPortStateSet(port, PORT_STATE_FAILED);
            break;
        }
        if (rc > 0) {
            int nclients = s.used; // the table may grow while accepting
            for (int i = 0; i < nclients; i++) {
                tcp_client_st *c = &s.clients[i];
                short re = pfd[first + i].revents;
                if (c->fd < 0 || !re) continue;
                if (re & POLLIN) {
                    uint8_t buf[TCP_RX_CHUNK];
                    ssize_t r = recv(c->fd, buf, sizeof buf, 0);
                    if (r > 0) {
                        if (input) frame_rx(port, &c->rx, buf, (int)r);
                    } else if (r == 0 || (!would_block(errno) && errno != EINTR)) {
                        RC_LOG(RC_LOG_WARN, "TCP Server: error receiving - will close connection.\n");
                        client_close(&s, c);
                        continue;
                    }
                } else if (re & (POLLERR | POLLHUP | POLLNVAL)) {
                    RC_LOG(RC_LOG_WARN, "TCP Server: error receiving - will close connection.\n");
                    client_close(&s, c);
                    continue;
                }
                if ((re & POLLOUT) && c->pend) client_flush(&s, c);
            }
            if (pfd[0].revents & POLLIN)
                for (int k = 0; k < 16 && server_accept(&s, lsock, &acc); k++) {
                }
        }
        if (output) {
            int done = server_round(port, &s, !input && wake.fd < 0);
            busy = done >= 20;
        } else {
            busy = false;
        }
    }
    RC_LOG(RC_LOG_INFO, "TCP Server: shutting down connections.\n");

end:
    wake_close(&wake);
    out_limit_apply(port, false);
    for (int i = 0; i < s.used; i++) client_close(&s, &s.clients[i]);
    free(s.clients);
    free(s.batch);
    free(pfd);
    close_fd(&lsock);
    end_port(port);
    return 0;
}

// ---------------------------------------------------------------------------
// TCP client

namespace {
struct tcp_conn_st {
    int fd;
};
} // namespace

static int client_write(void *ctx, const uint8_t *bytes, int n)
{
    int fd = static_cast<tcp_conn_st *>(ctx)->fd;
    for (;;) {
        ssize_t w = send(fd, bytes, (size_t)n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w >= 0) return (int)w;
        if (errno == EINTR) continue;
        if (would_block(errno)) return 0;
        return RC_ESOCKET;
    }
}

// One connection attempt on a non-blocking socket, waiting at most 1 s.
// 1 connected, 0 still in progress, -1 failed (socket closed).
static int connect_step(comm_port_st *port, int *sock)
{
    sockaddr_in sa = make_sin(port->addr, port->port);
    if (connect(*sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 || errno == EISCONN) return 1;
    if (errno != EINPROGRESS && errno != EALREADY && errno != EINTR) {
        close_fd(sock);
        return -1;
    }
    pollfd p[2] = {{*sock, POLLOUT, 0}, {}};
    int rc = portPollStop(port, p, pollSlots(p), 1, portCheckMs(scaled_ms(1000)));
    if (rc < 0) return errno == EINTR ? 0 : (close_fd(sock), -1);
    if (rc == 0) return 0;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(*sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        close_fd(sock);
        return -1;
    }
    return 1;
}

int commPortRunTCPClient(comm_port_st *port)
{
    if (!port) return 0;
    commPortStateSet(port, PORT_STATE_INITIALIZING);
    uint32_t flags = port_flags(port);
    bool autodetect = (flags & CPORT_F_AUTODETECT) != 0;
    if (!autodetect && !(flags & CPORT_F_ADDR) && port->addr == 0) {
        RC_LOG(RC_LOG_INFO, "TCP Client: shutting down.\n");
        end_port(port);
        return 0;
    }

    bool failed = false;
    data_buf_st rx{};
    port_out_st out{};
    queue_wake_st wake;
    tcp_conn_st conn{-1};
    port->sock = -1;
    out_limit_apply(port, true);

    while (!stop_requested(port)) {
        // connect loop
        bool connected = false;
        int waited = 0;
        while (!stop_requested(port)) {
            if (autodetect && conn.fd < 0) {
                int rc = commPortFindSeaSmart(port);
                if (rc != 0) {
                    failed = true;
                    goto end;
                }
                if (stop_requested(port)) goto end;
            }
            if (port->out_queue) evtQueueDrain(port->out_queue);
            if (conn.fd < 0) {
                commPortStateSet(port, PORT_STATE_CONNECTING);
                conn.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (conn.fd < 0) {
                    RC_LOG(RC_LOG_ERR, "TCP Client: error creating socket\n");
                    failed = true;
                    goto end;
                }
                int one = 1;
                setsockopt(conn.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                waited = 0;
            }
            int st = connect_step(port, &conn.fd);
            if (st > 0) {
                connected = true;
                break;
            }
            if (st == 0) {
                waited++;
                if (waited > port->connect_timeout) close_fd(&conn.fd);
            }
            if (conn.fd < 0) {
                commPortStateSet(port, PORT_STATE_WAITING);
                if (port->retry_delay >= 1 && portWaitSeconds(port, port->retry_delay)) goto end;
            }
        }
        if (!connected) break;

        port->sock = conn.fd;
        int64_t connected_at = portClockMs();
        portFrameReset(&rx);
        portOutputReset(&out); // a new peer never gets the tail of a line
        wake_open(&wake, port, true);
        commPortStateSet(port, PORT_STATE_RUNNING);
        bool busy = false;
        while (!stop_requested(port)) {
            flags = port_flags(port);
            bool output = (flags & (CPORT_F_MUXOUT | CPORT_F_NMEAOUT)) != 0;
            pollfd p[3];
            int np = 0;
            p[np++] = pollfd{conn.fd, (short)(POLLIN | (out.ev ? POLLOUT : 0)), 0};
            if (wake.fd >= 0) p[np++] = pollfd{wake.fd, POLLIN, 0};
            // with the rest of a line waiting, the wait ends when the socket takes more
            int wait = out.ev ? portCheckMs(scaled_ms(500)) : tcp_wait_ms(flags, busy);
            if (output && !out.ev && wait > 0 && !wake_arm(&wake)) wait = 0;
            int rc = portPollStop(port, p, pollSlots(p), np, wait);
            wake_done(&wake, rc > 0 && np > 1 && p[1].revents);
            if (rc < 0) {
                if (errno == EINTR) continue;
                RC_LOG(RC_LOG_ERR, "TCP Client: failed while waiting for data.\n");
                failed = true;
                goto end;
            }
            bool lost = false;
            short re = p[0].revents;
            if (re & POLLIN) {
                uint8_t buf[TCP_RX_CHUNK];
                ssize_t r = recv(conn.fd, buf, sizeof buf, 0);
                if (r > 0) {
                    // a port without the input bit reads and forgets, so a
                    // talking peer cannot keep the wait busy
                    if (flags & CPORT_F_IN) frame_rx(port, &rx, buf, (int)r);
                } else if (r == 0 || (!would_block(errno) && errno != EINTR)) {
                    RC_LOG(RC_LOG_WARN, "TCP Client: error receiving - will close connection.\n");
                    lost = true;
                }
            } else if (re & (POLLERR | POLLHUP | POLLNVAL)) {
                RC_LOG(RC_LOG_WARN, "TCP Client: error receiving - will close connection.\n");
                lost = true;
            }
            if (!lost && output) {
                int blocked = 0;
                int done = portOutputRound(port, &out, client_write, &conn, &blocked);
                if (done < 0) {
                    RC_LOG(RC_LOG_WARN, "TCP Client: error sending - will close connection.\n");
                    lost = true;
                } else {
                    busy = done >= 20;
                }
            }
            if (lost) break;
        }
        wake_close(&wake);
        port->sock = -1;
        close_fd(&conn.fd);
        portOutputReset(&out);
        // Lost or stopped. A connection that lived a while is tried again at
        // once; one lost within its first second counts as a failed attempt
        // and waits, so that a peer that accepts and closes at once is not
        // flooded with connections.
        if (!stop_requested(port) && portClockMs() - connected_at < TCP_SHORT_CONNECTION_MS) {
            commPortStateSet(port, PORT_STATE_WAITING);
            if (portWaitSeconds(port, port->retry_delay > 1 ? port->retry_delay : 1)) break;
        }
    }

end:
    RC_LOG(RC_LOG_INFO, "TCP Client: shutting down.\n");
    if (failed) commPortStateSet(port, PORT_STATE_FAILED);
    wake_close(&wake);
    port->sock = -1;
    close_fd(&conn.fd);
    portOutputReset(&out);
    portRxFree(&rx);
    out_limit_apply(port, false);
    end_port(port);
    return 0;
}

// ---------------------------------------------------------------------------
// UDP receiver

int portFrameDatagram(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int truncated,
                      port_frame_sink_t sink, port_frame_sink_t tail_sink, void *ctx)
{
    if (!port || !rx || !sink || n < 0 || (n > 0 && !bytes)) return RC_EINVAL;
    portFrameReset(rx);
    int posted;
    if (port_flags(port) & CPORT_F_ACTISENSE) {
        posted = portFrameActisense(port, rx, bytes, n, -1, sink, ctx);
    } else {
        posted = portFrameLines(port, rx, bytes, n, -1, sink, ctx);
        if (posted >= 0 && !truncated) {
            int more = portFrameTail(port, rx, tail_sink ? tail_sink : sink, ctx);
            posted = more < 0 ? more : posted + more;
        }
    }
    portFrameReset(rx);
    return posted;
}

int commPortRunUDPServer(comm_port_st *port)
{
    if (!port) return 0;
    commPortStateSet(port, PORT_STATE_INITIALIZING);
    uint32_t flags = port_flags(port);
    uint32_t baddr = (flags & CPORT_F_ADDR) ? port->addr : htonl(INADDR_ANY);
    data_buf_st rx{};
    uint8_t *buf = static_cast<uint8_t *>(malloc(UDP_RX_MAX));
    int sock = -1;
    int one = 1;
    char abuf[16];
    sockaddr_in sa = make_sin(baddr, port->port);

    if (!buf) {
        RC_LOG(RC_LOG_ERR, "CPort: UDP receiver has no memory for a datagram\n");
        goto failed;
    }
    // each step that fails is said with its own words and reason
    sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        RC_LOG(RC_LOG_ERR, "CPort: UDP receiver cannot create its socket\n");
        goto failed;
    }
    if (bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        RC_LOG(RC_LOG_ERR, "CPort: UDP receiver cannot bind to %s:%d\n", net_ip_addr2str(baddr, abuf), port->port);
        goto failed;
    }
    port->sock = sock;
    commPortStateSet(port, PORT_STATE_RUNNING);
    while (!stop_requested(port)) {
        pollfd p[2] = {{sock, POLLIN, 0}, {}};
        int rc = portPollStop(port, p, pollSlots(p), 1, portCheckMs(scaled_ms(2000)));
        if (rc < 0) {
            if (errno == EINTR) continue;
            RC_LOG(RC_LOG_ERR, "CPort: UDP receiver failed while waiting for data.\n");
            goto failed;
        }
        if (rc == 0) continue;
        iovec iov{buf, UDP_RX_MAX};
        msghdr mh;
        memset(&mh, 0, sizeof mh);
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        ssize_t r = recvmsg(sock, &mh, 0);
        if (r < 0) {
            if (would_block(errno) || errno == EINTR) continue;
            RC_LOG(RC_LOG_ERR, "CPort: UDP receiver failed while receiving.\n");
            goto failed;
        }
        if (r == 0) continue; // an empty datagram carries nothing
        int truncated = (mh.msg_flags & MSG_TRUNC) != 0;
        if (truncated) {
            g_udp_truncated.fetch_add(1, std::memory_order_relaxed);
            RC_LOG(RC_LOG_WARN, "CPort: UDP datagram longer than %d bytes - its last line is dropped.\n",
                   (int)UDP_RX_MAX);
        }
        port_batch_st batch;
        portBatchInit(&batch);
        portFrameDatagram(port, &rx, buf, (int)r, truncated, portPostSink, portPostCutSink, &batch);
        portBatchPost(&batch);
    }
    goto end;

failed:
    commPortStateSet(port, PORT_STATE_FAILED);
end:
    port->sock = -1;
    close_fd(&sock);
    free(buf);
    portRxFree(&rx);
    end_port(port);
    return 0;
}

// ---------------------------------------------------------------------------
// UDP sender

namespace {
struct udp_dest_st {
    int fd;
    sockaddr_in to;
};
} // namespace

static int udp_write(void *ctx, const uint8_t *bytes, int n)
{
    auto *d = static_cast<udp_dest_st *>(ctx);
    for (;;) {
        ssize_t w = sendto(d->fd, bytes, (size_t)n, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&d->to),
                           sizeof d->to);
        if (w >= 0) return n;
        if (errno == EINTR) continue;
        if (would_block(errno) || errno == EMSGSIZE) return n; // this datagram is lost, the socket stays
        return RC_ESOCKET;
    }
}

// Socket of the UDP sender: 1 ready, 0 stopped while waiting, -1 failed.
static int udp_setup(comm_port_st *port, int *sock)
{
    while (!stop_requested(port)) {
        *sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int one = 1;
        if (*sock < 0 || setsockopt(*sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            setsockopt(*sock, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
            RC_LOG(RC_LOG_ERR, "UDP Client: error creating socket\n");
            close_fd(sock);
            return -1;
        }
        sockaddr_in any = make_sin(htonl(INADDR_ANY), 0);
        if (bind(*sock, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
            RC_LOG(RC_LOG_WARN, "UDP Client: error binding to a local port, will retry\n");
            close_fd(sock);
            commPortStateSet(port, PORT_STATE_WAITING);
            if (portWaitSeconds(port, port->retry_delay)) return 0;
            continue;
        }
        return 1;
    }
    return 0;
}

int commPortRunUDPClient(comm_port_st *port)
{
    if (!port) return 0;
    commPortStateSet(port, PORT_STATE_INITIALIZING);
    port_out_st out{};
    udp_dest_st d{-1, {}};
    uint32_t flags = port_flags(port);
    d.to = make_sin((flags & CPORT_F_ADDR) ? port->addr : htonl(INADDR_ANY), port->port);
    out_limit_apply(port, true);

    int st = udp_setup(port, &d.fd);
    if (st < 0) commPortStateSet(port, PORT_STATE_FAILED);
    if (st > 0) {
        port->sock = d.fd;
        commPortStateSet(port, PORT_STATE_RUNNING);
    }
    while (st > 0 && !stop_requested(port)) {
        evt_queue_st *q = port->out_queue;
        // the round waits for its first event only on a port without input
        if ((port_flags(port) & CPORT_F_IN) && q && __atomic_load_n(&q->count, __ATOMIC_ACQUIRE) == 0)
            thr_event_timedwait_ms(&q->signal, portCheckMs(100));
        int done = portOutputRound(port, &out, udp_write, &d, nullptr);
        if (done < 0) {
            RC_LOG(RC_LOG_WARN, "UDP Client: error sending - will close connection.\n");
            port->sock = -1;
            close_fd(&d.fd);
            st = udp_setup(port, &d.fd);
            if (st < 0) commPortStateSet(port, PORT_STATE_FAILED);
            if (st > 0) {
                port->sock = d.fd;
                if (commPortGetState(port) != PORT_STATE_RUNNING) commPortStateSet(port, PORT_STATE_RUNNING);
            }
        }
    }
    port->sock = -1;
    close_fd(&d.fd);
    portOutputReset(&out);
    out_limit_apply(port, false);
    end_port(port);
    return 0;
}

// ---------------------------------------------------------------------------
// File reader
//
// Both file ports use descriptors opened without blocking and never a stdio
// stream: a named pipe with nobody on its other end must neither hold the
// open nor a read or write, so that a stop request ends the port within its
// usual time, and there is no stream buffer for the process's exit to flush.

enum { FILE_CHUNK = 512 };

// Waits up to ms of runner time until fd is ready for events (POLLIN or
// POLLOUT; a regular file always is). 1 ready (also an error or hang-up,
// which the next read or write reports), 0 when the time passed or a stop
// was requested.
static int wait_fd(comm_port_st *port, int fd, short events, int ms)
{
    return portWaitFd(port, fd, events, ms) > 0 ? 1 : 0;
}

// Reads the next bytes of the input file: their count, 0 at the end of the
// file (a pipe's writer has gone), -1 on an error, -2 when nothing came
// within a second (a pipe without a writer yet, or a quiet one).
static int file_read(comm_port_st *port, int fd, uint8_t *buf, int n)
{
    if (!wait_fd(port, fd, POLLIN, 1000)) return -2;
    for (;;) {
        ssize_t r = read(fd, buf, (size_t)n);
        if (r >= 0) return (int)r;
        if (errno == EINTR) continue;
        return would_block(errno) ? -2 : -1;
    }
}

// At the end of the file an unfinished last line is finished with an LF, so
// that it is neither lost nor joined to the first line after a rewind; it is
// posted as a line the framing ended. The rest of an Actisense frame is
// forgotten.
static int flush_tail(comm_port_st *port, data_buf_st *rx)
{
    int posted = 0;
    // lines (or frames) still complete in the buffer first
    int r = frame_rx(port, rx, nullptr, 0);
    if (r > 0) posted += r;
    if (!(port_flags(port) & CPORT_F_ACTISENSE)) {
        r = portFrameTail(port, rx, portPostCutSink, nullptr);
        if (r > 0) posted += r;
    }
    portFrameReset(rx);
    return posted;
}

int commPortRunFile(comm_port_st *port)
{
    if (!port) return 0;
    commPortStateSet(port, PORT_STATE_INITIALIZING);
    data_buf_st rx{};
    int fd = port->path ? open(port->path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        RC_LOG(RC_LOG_ERR, "CPort: cannot open %s\n", port->path ? port->path : "(none)");
        commPortStateSet(port, PORT_STATE_FAILED);
        end_port(port);
        return 0;
    }
    commPortStateSet(port, PORT_STATE_RUNNING);
    bool failed = false;
    int since_rewind = 0; // lines posted since the file was (re)opened
    uint8_t buf[FILE_CHUNK];

    int budget = 0;
    bool new_second = true;
    while (!stop_requested(port)) {
        int msg_sec = port->msg_sec;
        if (msg_sec < 1) {
            nap(port, 1000);
            continue;
        }
        if (new_second) budget = msg_sec;
        new_second = false;
        bool at_end = false;
        bool waited = false; // the second went by waiting for data
        while (budget > 0 && !stop_requested(port)) {
            int n = frame_rx(port, &rx, nullptr, 0, budget);
            if (n > 0) {
                budget -= n;
                since_rewind += n;
                continue;
            }
            int got = file_read(port, fd, buf, (int)sizeof buf);
            if (got == -2) {
                waited = true;
                break;
            }
            if (got < 0) {
                RC_LOG(RC_LOG_ERR, "CPort: error reading %s\n", port->path);
                failed = true;
                break;
            }
            if (got == 0) {
                int t = flush_tail(port, &rx);
                budget -= t;
                since_rewind += t;
                at_end = true;
                break;
            }
            n = frame_rx(port, &rx, buf, got, budget);
            if (n <= 0) break; // no complete line in this read: the second ends
            budget -= n;
            since_rewind += n;
        }
        if (failed) break;
        if (at_end) {
            if (stop_requested(port) || !(port_flags(port) & CPORT_F_LOOP)) break;
            // a file without a single line would be read again and again
            if (since_rewind == 0 && nap(port, 1000)) break;
            lseek(fd, 0, SEEK_SET); // a pipe cannot rewind: it waits for its next writer
            since_rewind = 0;
            if (budget > 0) continue; // the rest of this second's budget carries over
        }
        if (!waited && nap(port, 1000)) break;
        new_second = true;
    }

    if (failed) commPortStateSet(port, PORT_STATE_FAILED);
    close(fd);
    portRxFree(&rx);
    end_port(port);
    return 0;
}

// ---------------------------------------------------------------------------
// File writer

// Opens the output file without blocking; -1 with errno ENXIO while the
// path is a named pipe that nobody reads.
static int file_out_open(comm_port_st *port)
{
    if (!port->path) {
        errno = ENOENT;
        return -1;
    }
    bool over = (port_flags(port) & CPORT_F_OVERWRITE) != 0;
    int mode = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (over ? O_TRUNC : O_APPEND);
    int fd;
    do {
        fd = open(port->path, mode, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes n bytes, waiting while a pipe is full. 1 written; 0 when a stop
// request came first (the rest is dropped); -1 with errno on an error
// (EPIPE: the pipe's reader has gone).
static int file_out_write(comm_port_st *port, int fd, const uint8_t *bytes, int n)
{
    int off = 0;
    while (off < n) {
        ssize_t w = write(fd, bytes + off, (size_t)(n - off));
        if (w > 0) {
            off += (int)w;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && !would_block(errno)) {
            if (errno == EPIPE) {
                // the signal the write raised for this thread is blocked: take it
                sigset_t pipe_set;
                sigemptyset(&pipe_set);
                sigaddset(&pipe_set, SIGPIPE);
                struct timespec zero{0, 0};
                int e = errno;
                while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
                }
                errno = e;
            }
            return -1;
        }
        // full: wait for the reader (or the stop request) in short steps
        while (!wait_fd(port, fd, POLLOUT, 1000))
            if (stop_requested(port)) return 0;
    }
    return 1;
}

int commPortRunFileOut(comm_port_st *port)
{
    if (!port) return 0;
    commPortStateSet(port, PORT_STATE_INITIALIZING);
    // a pipe whose reader has gone makes write fail with EPIPE instead of
    // ending the process
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    // every start records afresh: limits count from this start
    port->out_start = 0;
    port->out_lines = 0;
    port->file = nullptr;
    bool failed = false;
    evt_queue_st *q = port->out_queue;
    int fd = -1;
    // a log takes a whole burst as the network ports do
    out_limit_apply(port, true);

    while (!stop_requested(port)) {
        if (fd < 0) {
            fd = file_out_open(port);
            if (fd < 0 && errno == ENXIO) {
                // a named pipe without a reader: wait for one
                if (commPortGetState(port) != PORT_STATE_WAITING) commPortStateSet(port, PORT_STATE_WAITING);
                if (portWaitSeconds(port, 1)) break;
                continue;
            }
            if (fd < 0) {
                RC_LOG(RC_LOG_ERR, "CPort: cannot create %s\n", port->path ? port->path : "(none)");
                failed = true;
                break;
            }
            commPortStateSet(port, PORT_STATE_RUNNING);
        }
        if (port->out_start == 0) port->out_start = engine_now(port);
        if (port->max_lines != 0 && port->out_lines >= port->max_lines) {
            commPortRequestStop(port, 1);
            break;
        }
        if (port->out_start != 0 && port->max_duration != 0) {
            int32_t now = engine_now(port);
            if ((int64_t)now - port->out_start > port->max_duration) {
                commPortRequestStop(port, 1);
                break;
            }
        }
        comm_event_st *ev = q ? evtPop(q) : nullptr;
        if (!ev) {
            if (q)
                thr_event_timedwait_ms(&q->signal, portCheckMs(scaled_ms(1000)));
            else
                nap(port, 1000);
            continue;
        }
        int len = ev->data.data ? ev->data.len : 0;
        if (len > 0 && ev->data.data[len - 1] == 0) len--;
        // every line goes to the file as it comes: the flush option is always met
        int rc = len > 0 ? file_out_write(port, fd, ev->data.data, len) : 1;
        evtReleaseFree(ev);
        if (rc < 0 && errno == EPIPE) {
            // the pipe's reader has gone: wait for the next one
            RC_LOG(RC_LOG_WARN, "CPort: nobody reads %s any more\n", port->path);
            close_fd(&fd);
            continue;
        }
        if (rc < 0) {
            RC_LOG(RC_LOG_ERR, "CPort: error writing %s\n", port->path);
            failed = true;
            break;
        }
        if (rc > 0 && len > 0) port->out_lines++;
    }

    if (failed) commPortStateSet(port, PORT_STATE_FAILED);
    if (fd >= 0 && close(fd) != 0 && !failed) {
        RC_LOG(RC_LOG_ERR, "CPort: error writing %s\n", port->path);
        commPortStateSet(port, PORT_STATE_FAILED);
    }
    out_limit_apply(port, false);
    end_port(port);
    return 0;
}

// ---------------------------------------------------------------------------
// SeaSmart locator

int portSeaSmartReply(const uint8_t *bytes, int n, uint32_t from, const net_if_st *ifs, int count)
{
    if (!bytes || n != SEASMART_REPLY_LEN || bytes[3] != 0xF7 || !ifs) return 0;
    for (int i = 0; i < count; i++) {
        const net_if_st *e = &ifs[i];
        if (!(e->flags & 1) || e->netmask == 0) continue;
        if ((from & e->netmask) == (e->addr & e->netmask) && from != e->broadcast) return 1;
    }
    return 0;
}

int portSeaSmartIfList(const struct ifaddrs *ifa, net_if_st **list, int *count)
{
    if (!list) return RC_EINVAL;
    // a shallow copy of the entries that can broadcast, relinked
    int n = 0;
    for (const struct ifaddrs *i = ifa; i; i = i->ifa_next) n++;
    struct ifaddrs *keep = n ? static_cast<struct ifaddrs *>(calloc((size_t)n, sizeof(struct ifaddrs))) : nullptr;
    if (n && !keep) {
        *list = nullptr;
        if (count) *count = 0;
        return RC_ENOMEM;
    }
    int k = 0;
    for (const struct ifaddrs *i = ifa; i; i = i->ifa_next) {
        if (!(i->ifa_flags & IFF_BROADCAST) || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const struct sockaddr *bc = i->ifa_ifu.ifu_broadaddr;
        if (!bc || bc->sa_family != AF_INET || reinterpret_cast<const sockaddr_in *>(bc)->sin_addr.s_addr == 0)
            continue;
        keep[k] = *i;
        keep[k].ifa_next = nullptr;
        if (k > 0) keep[k - 1].ifa_next = &keep[k];
        k++;
    }
    int rc = net_iflist_from(k ? keep : nullptr, list, count);
    free(keep);
    return rc;
}

static std::atomic<int (*)(struct ifaddrs **)> g_if_source{nullptr};
static std::atomic<void (*)(struct ifaddrs *)> g_if_release{nullptr};

void portSeaSmartSetIfSource(int (*source)(struct ifaddrs **ifa), void (*release)(struct ifaddrs *ifa))
{
    g_if_release.store(source ? release : nullptr);
    g_if_source.store(source);
}

static int locator_iflist(net_if_st **list, int *count)
{
    int (*source)(struct ifaddrs **) = g_if_source.load();
    void (*release)(struct ifaddrs *) = g_if_release.load();
    if (!source) {
        source = getifaddrs;
        release = freeifaddrs;
    }
    struct ifaddrs *ifa = nullptr;
    if (source(&ifa) != 0) {
        *list = nullptr;
        *count = 0;
        return RC_EINVAL;
    }
    int rc = portSeaSmartIfList(ifa, list, count);
    if (release) release(ifa);
    return rc;
}

int commPortFindSeaSmart(comm_port_st *port)
{
    if (!port) return RC_EINVAL;
    commPortStateSet(port, PORT_STATE_DETECTING);
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        RC_LOG(RC_LOG_ERR, "SeaSmart locator: error creating broadcast socket\n");
        close_fd(&sock);
        return RC_ESOCKET;
    }
    int rc = 0;
    net_if_st *ifs = nullptr;
    int count = 0;
    char abuf[16];
    for (int round = 0; !stop_requested(port); round++) {
        if (round > 0 && portWaitSeconds(port, port->detect_retry)) break;
        net_iflist_free(&ifs);
        rc = locator_iflist(&ifs, &count);
        if (rc != 0) {
            RC_LOG(RC_LOG_ERR, "SeaSmart locator: cannot list the network interfaces\n");
            break;
        }
        for (int i = 0; i < count; i++) {
            RC_LOG(RC_LOG_DETAIL, "SeaSmart locator: trying bcast addr. %s\n", net_ip_addr2str(ifs[i].broadcast, abuf));
            sockaddr_in to = make_sin(ifs[i].broadcast, SEASMART_QUERY_PORT);
            sendto(sock, seasmart_query, sizeof seasmart_query, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to),
                   sizeof to);
        }
        // wait out the window; datagrams that are no valid reply are skipped
        int64_t deadline = portClockMs() + (int64_t)port->detect_idle_window * 1000;
        for (;;) {
            if (stop_requested(port)) break;
            int64_t left = deadline - portClockMs();
            if (left <= 0) break;
            int scale = portTimeScale();
            int64_t real = left / (scale < 1 ? 1 : scale);
            int slice = portCheckMs(200);
            if (real > slice) real = slice; // the stop request is looked at in between
            pollfd p[2] = {{sock, POLLIN, 0}, {}};
            int prc = portPollStop(port, p, pollSlots(p), 1, real < 1 ? 1 : (int)real);
            if (prc < 0) {
                if (errno == EINTR) continue;
                RC_LOG(RC_LOG_ERR, "SeaSmart locator: failed while waiting for data.\n");
                rc = RC_ESOCKET;
                goto done;
            }
            if (prc == 0) continue;
            uint8_t reply[64];
            sockaddr_in from;
            socklen_t flen = sizeof from;
            ssize_t r = recvfrom(sock, reply, sizeof reply, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr *>(&from), &flen);
            if (r < 0) continue;
            if (from.sin_family != AF_INET ||
                !portSeaSmartReply(reply, r > (ssize_t)sizeof reply ? -1 : (int)r, from.sin_addr.s_addr, ifs, count)) {
                g_ss_rejected.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            pthread_mutex_lock(&port->lock);
            __atomic_store_n(&port->addr, from.sin_addr.s_addr, __ATOMIC_RELAXED);
            if (port->port == 0 || port->port == 10183)
                __atomic_store_n(&port->port, (int32_t)SEASMART_DEFAULT_PORT, __ATOMIC_RELAXED);
            __atomic_fetch_or(&port->flags, (uint32_t)CPORT_F_ADDR, __ATOMIC_RELEASE);
            pthread_mutex_unlock(&port->lock);
            RC_LOG(RC_LOG_DETAIL, "SeaSmart locator: detected device on %s\n",
                   net_ip_addr2str(from.sin_addr.s_addr, abuf));
            rc = 0;
            goto done;
        }
    }
done:
    net_iflist_free(&ifs);
    close(sock);
    return rc;
}
