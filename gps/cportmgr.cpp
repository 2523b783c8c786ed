#include "gps/cportmgr.h"

#include <arpa/inet.h>
#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "gps/cevent.h"
#include "gps/comls.h"
#include "gps/cport_net.h"
#include "gps/cport_test_seams.h"
#include "gps/uictl.h"
#include "util/netutil.h"
#include "util/rc_err.h"
#include "util/rc_log.h"
#include "util/xmlutil.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VT_SLOTS_POISON 1
#endif

static std::atomic<int> g_stop_wait{COMM_PORT_STOP_WAIT};

void commMgrSetStopWait(int seconds)
{
    g_stop_wait.store(seconds < 1 ? int(COMM_PORT_STOP_WAIT) : seconds);
}

// ---------------------------------------------------------------------------
// The manager's lock

static std::atomic<bool> g_lock_checks{false};

void commMgrSetLockChecks(int on) { g_lock_checks.store(on != 0); }

static bool checks_on() { return g_lock_checks.load(std::memory_order_relaxed); }

// While no one holds the lock, the slot array is out of bounds to the
// address sanitizer (checks on): a read of it past the lock is reported.
static void slots_poison(const comm_mgr_st *mgr, bool on)
{
#ifdef VT_SLOTS_POISON
    if (!mgr->ports || mgr->nslots <= 0) return;
    size_t size = sizeof(comm_port_st *) * size_t(mgr->nslots);
    if (on && checks_on())
        ASAN_POISON_MEMORY_REGION(mgr->ports, size);
    else if (!on)
        ASAN_UNPOISON_MEMORY_REGION(mgr->ports, size);
#else
    (void)mgr;
    (void)on;
#endif
}

void commMgrLock(comm_mgr_st *mgr)
{
    pthread_mutex_lock(&mgr->lock);
    __atomic_store_n(&mgr->holder, pthread_self(), __ATOMIC_RELAXED);
    slots_poison(mgr, false);
}

void commMgrUnlock(comm_mgr_st *mgr)
{
    slots_poison(mgr, true);
    __atomic_store_n(&mgr->holder, pthread_t(0), __ATOMIC_RELAXED);
    pthread_mutex_unlock(&mgr->lock);
}

// Only the holder itself stores its own id, and clears it before it lets
// go: a thread that reads its own id holds the lock.
int commMgrLockHeld(const comm_mgr_st *mgr)
{
    return mgr && pthread_equal(__atomic_load_n(&mgr->holder, __ATOMIC_RELAXED), pthread_self()) ? 1 : 0;
}

int commMgrLive(const comm_mgr_st *mgr) { return mgr && mgr->live ? 1 : 0; }

static bool is_owner(const comm_mgr_st *mgr) { return pthread_equal(mgr->owner, pthread_self()) != 0; }

[[noreturn]] static void lock_breach(const char *what)
{
    fprintf(stderr, "CPort manager: %s without the manager's lock\n", what);
    fflush(stderr);
    abort();
}

// The manager's own walks: the caller holds the lock, whichever thread it is.
static void need_lock(const comm_mgr_st *mgr, const char *what)
{
    if (checks_on() && !commMgrLockHeld(mgr)) lock_breach(what);
}

// The accessors: a caller that holds the lock reads as it is; the owner,
// the only thread that changes the slots, has them read under the lock.
// Anyone else breaks the rule. A manager not set up (or freed) has no
// slots to read, nor a lock. The manager whose lock the accessor is to take
// for the read (CommMgrLock), or NULL.
static comm_mgr_st *accessor_lock(comm_mgr_st *mgr, const char *what)
{
    if (!mgr->live || commMgrLockHeld(mgr)) return nullptr;
    if (!is_owner(mgr) && checks_on()) lock_breach(what);
    return mgr;
}

// ---------------------------------------------------------------------------
// Runtime bits

static uint32_t run_get(const comm_port_st *port)
{
    return __atomic_load_n(&port->run_flags, __ATOMIC_ACQUIRE);
}

static void run_set(comm_port_st *port, uint32_t bits)
{
    __atomic_fetch_or(&port->run_flags, bits, __ATOMIC_ACQ_REL);
}

static void run_clr(comm_port_st *port, uint32_t bits)
{
    __atomic_fetch_and(&port->run_flags, ~bits, __ATOMIC_ACQ_REL);
}

int commPortThreadStarted(const comm_port_st *port)
{
    return port && (run_get(port) & CPORT_RUN_STARTED) ? 1 : 0;
}

// 1 when the port's thread has set its end event (its last act) and no one
// has consumed it yet.
static bool end_signalled(comm_port_st *port)
{
    MutexHold h(&port->end_event.lock);
    return port->end_event.signalled != 0;
}

// Only one thread at a time collects a port's thread. The claim is made
// under the manager's lock: a port whose thread is started and claimed is
// not deleted, so the claimer may use the record once it lets the lock go.
static bool claim_collect(comm_mgr_st *mgr, comm_port_st *port)
{
    need_lock(mgr, "a claim of a port's thread");
    return !(__atomic_fetch_or(&port->run_flags, CPORT_RUN_COLLECTING, __ATOMIC_ACQ_REL) & CPORT_RUN_COLLECTING);
}

// Collects the port's thread once it has reported its end; the caller has
// claimed the collection. Waits up to ms for the end event, joins the thread
// (or, when an earlier wait gave up on it, only notes its end) and clears the
// started bits. 0 when no thread is left, -13 when the thread did not end in
// time (it is then detached and stays marked as started).
static int collect_thread(comm_port_st *port, int ms)
{
    uint32_t rf = run_get(port);
    if (!(rf & CPORT_RUN_STARTED)) {
        run_clr(port, CPORT_RUN_COLLECTING);
        return 0;
    }
    int r = thr_event_timedwait_ms(&port->end_event, ms);
    if (r == ETIMEDOUT) {
        if (!(rf & CPORT_RUN_DETACHED)) {
            thr_detach(&port->thread);
            run_set(port, CPORT_RUN_DETACHED);
        }
        run_clr(port, CPORT_RUN_COLLECTING);
        return RC_ESTOPTIME;
    }
    // The end event is the thread's last touch of the record.
    if (!(rf & CPORT_RUN_DETACHED)) thr_destroy(&port->thread);
    run_clr(port, CPORT_RUN_STARTED | CPORT_RUN_DETACHED | CPORT_RUN_COLLECTING);
    return 0;
}

// Collects a thread that has already ended (or is about to): 0, or -23 when
// it still runs or someone else is collecting it. The caller holds the
// manager's lock.
static int collect_ended(comm_mgr_st *mgr, comm_port_st *port, int ms)
{
    if (!(run_get(port) & CPORT_RUN_STARTED)) return 0;
    if (!end_signalled(port) || !claim_collect(mgr, port)) return RC_EBUSY;
    return collect_thread(port, ms) == 0 ? 0 : RC_EBUSY;
}

// ---------------------------------------------------------------------------
// Slots

static void kept_free(comm_port_kept_st *k)
{
    free(k->element);
    free(k->addr_text);
    free(k->port_text);
    *k = comm_port_kept_st{};
}

static int grow_slots(comm_mgr_st *mgr, int n)
{
    if (n <= mgr->nslots) return 0;
    auto *ports = static_cast<comm_port_st **>(realloc(mgr->ports, sizeof(comm_port_st *) * size_t(n)));
    if (!ports) return RC_ENOMEM;
    mgr->ports = ports;
    auto *kept = static_cast<comm_port_kept_st *>(realloc(mgr->kept, sizeof(comm_port_kept_st) * size_t(n)));
    if (!kept) return RC_ENOMEM;  // ports grew; nslots tells what is in use
    mgr->kept = kept;
    for (int i = mgr->nslots; i < n; i++) {
        mgr->ports[i] = nullptr;
        mgr->kept[i] = comm_port_kept_st{};
    }
    mgr->nslots = n;
    return 0;
}

static bool bad_index(const comm_mgr_st *mgr, int i) { return !mgr || i < 0 || i >= mgr->nslots; }

// Slot i (NULL when empty or out of range) for a caller that holds the lock.
static comm_port_st *slot_locked(comm_mgr_st *mgr, int i, const char *what)
{
    need_lock(mgr, what);
    return bad_index(mgr, i) ? nullptr : mgr->ports[i];
}

int commMgrInit(comm_mgr_st *mgr, nmea_conf_st *conf)
{
    if (!mgr) return RC_EINVAL;
    memset(static_cast<void *>(mgr), 0, sizeof *mgr);
    mgr->conf = conf;
    if (pthread_mutex_init(&mgr->lock, nullptr)) return RC_EINVAL;
    mgr->owner = pthread_self();
    mgr->live = true;
    return 0;
}

int commMgrFree(comm_mgr_st *mgr)
{
    if (!mgr) return RC_EINVAL;
    if (!mgr->live) return 0;  // never set up, or freed already
    {
        CommMgrLock g(mgr);
        for (int i = 0; i < mgr->nslots; i++) {
            comm_port_st *p = mgr->ports[i];
            if (mgr->kept) kept_free(&mgr->kept[i]);
            if (!p) continue;
            mgr->ports[i] = nullptr;
            if (collect_ended(mgr, p, 0) != 0) {
                // A thread that never ended still uses the record: leave it.
                RC_LOG(RC_LOG_ERR, "CPort: port %d still running at exit, record kept\n", i);
                continue;
            }
            commPortFree(p);
        }
        free(mgr->ports);
        mgr->ports = nullptr;
        mgr->nslots = 0;
    }
    free(mgr->kept);
    for (int i = 0; i < mgr->norphans; i++) free(mgr->orphans[i].element);
    free(mgr->orphans);
    pthread_mutex_destroy(&mgr->lock);
    memset(static_cast<void *>(mgr), 0, sizeof *mgr);
    return 0;
}

int commMgrGetNumPorts(comm_mgr_st *mgr)
{
    if (!mgr) return 0;
    CommMgrLock g(accessor_lock(mgr, "commMgrGetNumPorts"));
    return mgr->nslots;
}

comm_port_st *commMgrGetPort(comm_mgr_st *mgr, int i)
{
    if (!mgr) return nullptr;
    CommMgrLock g(accessor_lock(mgr, "commMgrGetPort"));
    return bad_index(mgr, i) ? nullptr : mgr->ports[i];
}

int commMgrGetState(comm_mgr_st *mgr, int i)
{
    if (!mgr) return RC_EINVAL;
    CommMgrLock g(accessor_lock(mgr, "commMgrGetState"));
    if (bad_index(mgr, i)) return RC_EINVAL;
    comm_port_st *p = mgr->ports[i];
    return p ? int(commPortGetState(p)) : 0;
}

int commMgrAddPort(comm_mgr_st *mgr, comm_port_st *port)
{
    if (!mgr || !port) return RC_EINVAL;
    CommMgrLock g(mgr);
    int rc = commPortInit(port, mgr->conf);
    if (rc != 0) return rc;
    if (mgr->nslots < 2 && grow_slots(mgr, 2) != 0) return RC_ENOMEM;
    int slot = -1;
    for (int i = 1; i < mgr->nslots; i++)
        if (!mgr->ports[i]) {
            slot = i;
            break;
        }
    if (slot < 0) {
        // Slot ids beyond the limit could not be loaded again.
        if (mgr->nslots > COMM_MGR_MAX_ID || grow_slots(mgr, mgr->nslots + 1) != 0) return RC_ENOMEM;
        slot = mgr->nslots - 1;
    }
    port->index = slot;
    mgr->ports[slot] = port;
    kept_free(&mgr->kept[slot]);
    return 0;
}

// Takes port i out of its slot when nothing runs on it: 0, or the refusal.
// The caller holds the lock.
static int take_out_locked(comm_mgr_st *mgr, int i, comm_port_st **out)
{
    if (bad_index(mgr, i)) return RC_EINVAL;
    comm_port_st *p = slot_locked(mgr, i, "a delete");
    if (!p) return RC_ENOTAVAIL;
    if (i == 0 && (p->flags & CPORT_TYPE_MASK) == CPORT_T_SHCOM) return RC_EREFUSED;
    uint32_t st = commPortGetState(p);
    // Off, or Failed without a thread (refused at start): nothing runs; a
    // thread that ended by itself is collected first.
    bool idle = st == PORT_STATE_OFF || (st == PORT_STATE_FAILED && !(run_get(p) & CPORT_RUN_STARTED));
    if (!idle || collect_ended(mgr, p, 1000) != 0) return RC_EBUSY;
    mgr->ports[i] = nullptr;
    kept_free(&mgr->kept[i]);
    *out = p;
    return 0;
}

int commMgrDeletePort(comm_mgr_st *mgr, int i)
{
    if (!mgr) return RC_EINVAL;
    comm_port_st *p = nullptr;
    int rc;
    {
        CommMgrLock g(mgr);
        rc = take_out_locked(mgr, i, &p);
    }
    // Out of its slot, the record is no one's but ours.
    if (rc == 0) commPortFree(p);
    return rc;
}

// ---------------------------------------------------------------------------
// Threads

static bool known_type(uint32_t type)
{
    switch (type) {
    case CPORT_T_SERIAL:
    case CPORT_T_TCP:
    case CPORT_T_UDP:
    case CPORT_T_FILE:
    case CPORT_T_SHCOM:
    case CPORT_T_TCPCLIENT:
    case CPORT_T_UDPCLIENT: return true;
    default: return false;
    }
}

static bool network_type(uint32_t type)
{
    return type == CPORT_T_TCP || type == CPORT_T_UDP || type == CPORT_T_SHCOM || type == CPORT_T_TCPCLIENT ||
           type == CPORT_T_UDPCLIENT;
}

static thread_local comm_port_st *t_current_port = nullptr;

comm_port_st *commPortCurrent(void) { return t_current_port; }

static void *port_thread(void *arg)
{
    t_current_port = static_cast<comm_port_st *>(arg);
    errno = 0;  // a failure's reason is the errno of its own call
    commPortRun(t_current_port);
    t_current_port = nullptr;
    return nullptr;
}

int commPortRun(comm_port_st *port)
{
    if (!port) return RC_EINVAL;
    uint32_t flags = commPortGetFlags(port);
    switch (flags & CPORT_TYPE_MASK) {
    case CPORT_T_SERIAL: return commPortRunSIO(port);
    case CPORT_T_TCP: return commPortRunTCPServer(port);
    case CPORT_T_UDP: return commPortRunUDPServer(port);
    case CPORT_T_TCPCLIENT: return commPortRunTCPClient(port);
    case CPORT_T_UDPCLIENT: return commPortRunUDPClient(port);
    case CPORT_T_SHCOM: return commPortRunShip(port);
    case CPORT_T_FILE:
        if (flags & CPORT_F_IN) return commPortRunFile(port);
        if (flags & (CPORT_F_MUXOUT | CPORT_F_NMEAOUT)) return commPortRunFileOut(port);
        break;
    default: break;
    }
    // Every runner sets the end event as its last act; without one the
    // thread does it here.
    RC_LOG(RC_LOG_ERR, "CPort: unsupported port type\n");
    commPortThreadEnd(port);
    return RC_EINVAL;
}

// Why a port cannot run, or NULL when it can. The caller holds the manager's
// lock and the port's.
static const char *refusal(comm_mgr_st *mgr, int i, comm_port_st *p)
{
    uint32_t flags = p->flags;
    uint32_t type = flags & CPORT_TYPE_MASK;
    if (mgr->kept && mgr->kept[i].element) return "port type unknown";
    if (!known_type(type)) return "port type unknown";
    if (network_type(type) && (flags & CPORT_F_ADDR) && p->addr == INADDR_NONE && mgr->kept &&
        mgr->kept[i].addr_text)
        return "address invalid";
    return nullptr;
}

enum launch_rc {
    LAUNCH_DONE,       // a thread was created, or the port runs already
    LAUNCH_BUSY,       // an ended thread could not be collected
    LAUNCH_REFUSED,    // the port cannot run (why)
    LAUNCH_NO_STOP_FD, // no stop descriptor (errno in err)
    LAUNCH_NO_THREAD   // no thread could be created
};

// The start itself; the caller holds the manager's lock and the port's.
static launch_rc launch(comm_mgr_st *mgr, int i, comm_port_st *p, const char **why, int *err)
{
    if (run_get(p) & CPORT_RUN_STARTED) {
        // A live thread keeps running; one that ended by itself (file
        // played, limit reached, set-up failed) is collected first.
        if (!end_signalled(p)) return LAUNCH_DONE;
        if (collect_ended(mgr, p, 2000) != 0) return LAUNCH_BUSY;
    }
    uint32_t st = p->state;
    if (st != PORT_STATE_OFF && st != PORT_STATE_FAILED) return LAUNCH_DONE;
    *why = refusal(mgr, i, p);
    if (*why) return LAUNCH_REFUSED;
    commPortRequestStop(p, 0);
    // The stop descriptor lives as long as the thread; a stop asked from
    // here on reaches the thread's first wait.
    if (commPortOpenStop(p) != 0) {
        *err = errno;
        return LAUNCH_NO_STOP_FD;
    }
    thr_event_timedwait_ms(&p->end_event, 0);  // forget a stale end
    run_set(p, CPORT_RUN_STARTED);
    if (thr_create(&p->thread, port_thread, p) != 0) {
        run_clr(p, CPORT_RUN_STARTED);
        commPortCloseStop(p);
        return LAUNCH_NO_THREAD;
    }
    return LAUNCH_DONE;
}

// Starts the port in slot i. The caller holds mgr->lock: the port cannot be
// deleted meanwhile, and a start is quick (a thread that has already ended
// is joined, a new one created), so the lock is never held long. What went
// wrong is said once the port's lock is let go.
static int start_locked(comm_mgr_st *mgr, int i)
{
    if (bad_index(mgr, i)) return RC_EINVAL;
    comm_port_st *p = slot_locked(mgr, i, "a start");
    if (!p) return RC_ENOTAVAIL;
    if (!p->out_queue) return RC_EINVAL;  // never completed

    const char *why = nullptr;
    int err = 0;
    launch_rc rc;
    {
        MutexHold h(&p->lock);
        rc = launch(mgr, i, p, &why, &err);
    }
    const char *name = p->name ? p->name : "";
    switch (rc) {
    case LAUNCH_DONE: return 0;
    case LAUNCH_BUSY: return RC_EBUSY;
    case LAUNCH_REFUSED:
        RC_LOG(RC_LOG_ERR, "CPort: port %d \"%s\" not started: %s\n", i, name, why);
        commPortStateSet(p, PORT_STATE_FAILED);
        return RC_EREFUSED;
    case LAUNCH_NO_STOP_FD:
        RC_LOG(RC_LOG_ERR, "CPort: port %d \"%s\" not started: cannot make its stop descriptor: %s\n", i, name,
               strerror(err));
        commPortStateSet(p, PORT_STATE_FAILED);
        return RC_EREFUSED;
    case LAUNCH_NO_THREAD:
        RC_LOG(RC_LOG_ERR, "CPort: port %d: cannot create its thread\n", i);
        return RC_EREFUSED;
    }
    return RC_EREFUSED;
}

int commMgrPortStart(comm_mgr_st *mgr, int i)
{
    if (!mgr) return RC_EINVAL;
    CommMgrLock g(mgr);
    return start_locked(mgr, i);
}

int commMgrStartPorts(comm_mgr_st *mgr)
{
    if (!mgr) return RC_EINVAL;
    for (int i = 0;; i++) {
        // One slot at a time: the GUI thread adds and deletes in between.
        CommMgrLock g(mgr);
        if (i >= mgr->nslots) break;
        comm_port_st *p = slot_locked(mgr, i, "the start of every port");
        if (p && !(commPortGetFlags(p) & CPORT_F_STARTOFF)) start_locked(mgr, i);
    }
    return 0;
}

// What a stop found in the slot under the lock.
enum stop_claim {
    STOP_NOTHING,  // no thread to wait for
    STOP_MINE,     // the caller claimed the thread: it collects it
    STOP_OTHERS    // another caller is collecting it
};

struct stop_st {
    int slot;
    comm_port_st *port;
    stop_claim claim;
};

// Asks the port in slot i to stop and, when it has a thread, claims the
// thread's collection. The caller holds the lock: once claimed, the record
// is not deleted before the claimer has collected the thread.
static int stop_begin_locked(comm_mgr_st *mgr, int i, stop_st *st)
{
    if (bad_index(mgr, i)) return RC_EINVAL;
    comm_port_st *p = slot_locked(mgr, i, "a stop");
    if (!p) return RC_ENOTAVAIL;
    commPortRequestStop(p, 1);
    stop_claim c = STOP_NOTHING;
    if (run_get(p) & CPORT_RUN_STARTED) c = claim_collect(mgr, p) ? STOP_MINE : STOP_OTHERS;
    *st = stop_st{i, p, c};
    return 0;
}

// 1 while slot i still holds port p with its thread not yet collected.
static bool still_started(comm_mgr_st *mgr, int i, comm_port_st *p)
{
    CommMgrLock g(mgr);
    return slot_locked(mgr, i, "a look at a stopping port") == p && (run_get(p) & CPORT_RUN_STARTED);
}

// The rest of a stop, without the lock: 0 once the thread is collected, -13
// when it did not end within ms.
static int stop_end(comm_mgr_st *mgr, const stop_st &st, int ms)
{
    if (st.claim == STOP_NOTHING) return 0;
    if (st.claim == STOP_MINE) return collect_thread(st.port, ms);
    // Another caller is collecting this thread: wait for its result, looking
    // at the record only under the lock (once collected it may be deleted).
    for (int waited = 0; waited < ms; waited += 10) {
        if (!still_started(mgr, st.slot, st.port)) return 0;
        struct timespec ts{0, 10 * 1000000L};
        nanosleep(&ts, nullptr);
    }
    return still_started(mgr, st.slot, st.port) ? RC_ESTOPTIME : 0;
}

int commMgrPortStop(comm_mgr_st *mgr, int i)
{
    if (!mgr) return RC_EINVAL;
    stop_st st{};
    {
        CommMgrLock g(mgr);
        int rc = stop_begin_locked(mgr, i, &st);
        if (rc != 0) return rc;
    }
    return stop_end(mgr, st, g_stop_wait.load() * 1000);
}

int commMgrStopPorts(comm_mgr_st *mgr)
{
    if (!mgr) return RC_EINVAL;
    // Every stop is asked for first, so that the ports end side by side.
    std::vector<stop_st> stops;
    {
        CommMgrLock g(mgr);
        stops.reserve(size_t(mgr->nslots));
        for (int i = 0; i < mgr->nslots; i++) {
            stop_st st{};
            if (stop_begin_locked(mgr, i, &st) == 0 && st.claim != STOP_NOTHING) stops.push_back(st);
        }
    }
    const int ms = g_stop_wait.load() * 1000;
    int late = 0;
    for (const stop_st &st : stops)
        if (stop_end(mgr, st, ms) == RC_ESTOPTIME) {
            RC_LOG(RC_LOG_ERR, "CPort: port %d did not stop in time\n", st.slot);
            late++;
        }
    return late;
}

int commMgrPortWrite(comm_mgr_st *mgr, int i, comm_event_st *event)
{
    if (!mgr || !event) return RC_EINVAL;
    CommMgrLock g(accessor_lock(mgr, "commMgrPortWrite"));
    if (bad_index(mgr, i)) return RC_EINVAL;
    comm_port_st *p = mgr->ports[i];
    if (!p || !p->out_queue) return RC_ENOTAVAIL;
    if (!(commPortGetFlags(p) & (CPORT_F_MUXOUT | CPORT_F_NMEAOUT | CPORT_T_SHCOM))) return RC_ENOTAVAIL;
    comm_event_st *copy = evtCopy(event);
    if (!copy) return RC_ENOMEM;
    return evtSendTo(p->out_queue, copy);
}

// A chart-plotter link in any slot, or one the loader kept without loading
// it; the caller holds mgr->lock.
static bool holds_link(const comm_mgr_st *mgr)
{
    for (int i = 0; i < mgr->nslots; i++)
        if (mgr->ports[i] && (mgr->ports[i]->flags & CPORT_TYPE_MASK) == CPORT_T_SHCOM) return true;
    for (int i = 0; i < mgr->norphans; i++)
        if (mgr->orphans[i].link) return true;
    return false;
}

int commMgrSHCOMDefault(comm_mgr_st *mgr, nmea_conf_st *conf)
{
    if (!mgr) return RC_EINVAL;
    CommMgrLock g(mgr);
    if (mgr->nslots < 2 && grow_slots(mgr, 2) != 0) return RC_ENOMEM;
    // The file's link, whatever its id, is the only one: a second server
    // would be started and saved beside it.
    if (mgr->ports[0] || holds_link(mgr)) return 0;
    auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    char *name = strdup("Skerrow");
    if (!p || !name) {
        free(p);
        free(name);
        return RC_ENOMEM;
    }
    p->index = 0;
    p->name = name;
    p->flags = CPORT_T_SHCOM;
    if (commPortInit(p, conf) != 0) {
        commPortFree(p);
        return RC_EINVAL;
    }
    mgr->ports[0] = p;
    kept_free(&mgr->kept[0]);
    return 0;
}

// ---------------------------------------------------------------------------
// Loading

// A whole decimal number within lo..hi; fallback for anything else (garbage,
// out of range, missing).
static int32_t parse_num(const char *text, int64_t lo, int64_t hi, int32_t fallback)
{
    if (!text) return fallback;
    while (*text == ' ' || *text == '\t') text++;
    const char *end = text + strlen(text);
    while (end > text && (end[-1] == ' ' || end[-1] == '\t')) end--;
    if (*text == '+') text++;
    int64_t v = 0;
    auto r = std::from_chars(text, end, v);
    if (r.ec != std::errc() || r.ptr != end || text == end) return fallback;
    if (v < lo || v > hi) return fallback;
    return int32_t(v);
}

static bool yes(const char *v) { return v && strcasecmp(v, "yes") == 0; }

static mxml_node_t *child(mxml_node_t *el, const char *name)
{
    return mxmlFindElement(el, el, name, nullptr, nullptr, MXML_DESCEND);
}

static const char *pattr(mxml_node_t *params, const char *name)
{
    return params ? mxmlElementGetAttr(params, name) : nullptr;
}

// The "port" of a network port's parameters: a number from 1 to 65535, else
// 0 (none given, or none that can be used: the port then gets its default).
static int32_t port_number(mxml_node_t *params)
{
    return parse_num(pattr(params, "port"), 1, 65535, 0);
}

enum { LOAD_UNKNOWN_TYPE = 1 };

// Fills a zeroed record from one CPort. *status gets LOAD_UNKNOWN_TYPE for
// a type outside the known ones; *bad_addr a copy of an "addr" that is no
// address.
static int load_port(mxml_node_t *el, comm_port_st *port, nmea_conf_st *conf, int *status, char **bad_addr,
                     const char **why)
{
    const char *unused;
    if (!why) why = &unused;
    *why = nullptr;
    if (!el || !port) return RC_EINVAL;
    if (mxmlGetType(el) != MXML_ELEMENT) return RC_EINVAL;
    uint32_t flags = 0;

    const char *start = mxmlElementGetAttr(el, "start");
    if (start && strcasecmp(start, "off") == 0) flags |= CPORT_F_STARTOFF;

    const char *dir = mxmlElementGetAttr(el, "dir");
    if (dir) {
        bool outmux = strcasestr(dir, "outmux") != nullptr;
        bool outgen = strcasestr(dir, "outgen") != nullptr;
        if (outmux) flags |= CPORT_F_MUXOUT;
        if (outgen) flags |= CPORT_F_NMEAOUT;
        if (!outmux && !outgen && strcasestr(dir, "out")) flags |= CPORT_F_MUXOUT;
        if (strcasestr(dir, "in")) flags |= CPORT_F_IN;
    } else {
        flags |= CPORT_F_IN;
    }

    mxml_node_t *name = child(el, "name");
    if (name) {
        char *text = vt::mxmlGetNodeText(name);
        if (text) {
            free(port->name);
            port->name = text;
        }
    }

    const char *type = mxmlElementGetAttr(el, "type");
    if (!type) {
        *why = "it has no type";
        return RC_EMALFORMED;
    }
    static const struct {
        const char *word;
        uint32_t flags;
    } types[] = {{"shcom", CPORT_T_SHCOM}, {"serial", CPORT_T_SERIAL},       {"tcp", CPORT_T_TCP},
                 {"tcpclient", CPORT_T_TCPCLIENT}, {"udp", CPORT_T_UDP}, {"udpclient", CPORT_T_UDPCLIENT},
                 {"file", CPORT_T_FILE}};
    uint32_t tflags = 0;
    for (const auto &t : types)
        if (strcasecmp(type, t.word) == 0) tflags = t.flags;
    port->flags = flags;  // start and direction, also for a port that is only kept
    if (!tflags) {
        if (*type && status) *status = LOAD_UNKNOWN_TYPE;
        *why = "its type is unknown";
        return RC_EMALFORMED;
    }
    flags |= tflags;

    mxml_node_t *params = child(el, "parameters");
    const bool out = flags & (CPORT_F_MUXOUT | CPORT_F_NMEAOUT);
    auto num = [&](const char *attr, int64_t lo, int64_t hi) { return parse_num(pattr(params, attr), lo, hi, 0); };
    auto addr = [&]() -> int {
        const char *a = pattr(params, "addr");
        if (!a) return 0;
        uint32_t v = 0;
        if (net_ip_str2addr(a, &v) != 0) {
            v = INADDR_NONE;
            if (bad_addr) {
                free(*bad_addr);
                *bad_addr = strdup(a);
                if (!*bad_addr) return RC_ENOMEM;
            }
        }
        port->addr = v;
        flags |= CPORT_F_ADDR;
        return 0;
    };
    auto path = [&](bool empty_is_error) -> int {
        mxml_node_t *p = child(el, "path");
        if (!p) {
            *why = "it has no path element";
            return RC_EMALFORMED;
        }
        char *text = vt::mxmlGetNodeText(p);
        if (!text || !*text) {
            free(text);
            if (empty_is_error) *why = "its path is empty";
            return empty_is_error ? RC_ENOMEM : 0;
        }
        free(port->path);
        port->path = text;
        return 0;
    };
    int rc = 0;
    switch (tflags) {
    case CPORT_T_SERIAL: {
        if ((rc = path(false)) != 0) return rc;
        if (!params) {
            *why = "it has no parameters element";
            return RC_EMALFORMED;
        }
        const char *dp = pattr(params, "dproto");
        if (dp && strcasecmp(dp, "actisense") == 0) flags |= CPORT_F_ACTISENSE;
        if (yes(pattr(params, "autodetect"))) flags |= CPORT_F_AUTODETECT;
        if (yes(pattr(params, "loopback"))) flags |= CPORT_F_LOOPBACK;
        port->speed = num("speed", 1, INT32_MAX);
        port->retry_delay = num("retry_delay", 0, INT32_MAX);
        port->nodata_timeout = num("nodata_timeout", 0, INT32_MAX);
        port->maxq = num("maxq", 0, INT32_MAX);
        const char *fc = pattr(params, "fc");
        port->fc = fc && strcasecmp(fc, "dtr") == 0 ? 2 : fc && strcasecmp(fc, "rts") == 0 ? 1 : 0;
        break;
    }
    case CPORT_T_TCP:
    case CPORT_T_UDP:
    case CPORT_T_SHCOM:
        if ((rc = addr()) != 0) return rc;
        port->port = port_number(params);
        break;
    case CPORT_T_TCPCLIENT:
        if (yes(pattr(params, "autodetect"))) flags |= CPORT_F_AUTODETECT;
        if ((rc = addr()) != 0) return rc;
        port->port = port_number(params);
        port->retry_delay = num("retry_delay", 0, INT32_MAX);
        port->connect_timeout = num("connect_timeout", 0, INT32_MAX);
        break;
    case CPORT_T_UDPCLIENT:
        if ((rc = addr()) != 0) return rc;
        port->port = port_number(params);
        port->retry_delay = num("retry_delay", 0, INT32_MAX);
        break;
    case CPORT_T_FILE: {
        if ((flags & CPORT_F_IN) && out) {
            *why = "a file port cannot both read and write";
            return RC_EMALFORMED;
        }
        if ((rc = path(true)) != 0) return rc;
        const char *loop = pattr(params, "loop");
        if (loop && (loop[0] == 'y' || loop[0] == 'Y')) flags |= CPORT_F_LOOP;
        port->msg_sec = num("msg_sec", 0, INT32_MAX);
        port->max_lines = num("max_lines", 0, INT32_MAX);
        port->max_duration = num("max_duration", 0, INT32_MAX);
        if (yes(pattr(params, "over"))) flags |= CPORT_F_OVERWRITE;
        if (yes(pattr(params, "flush"))) flags |= CPORT_F_FLUSH;
        port->maxq = num("maxq", 0, INT32_MAX);
        const char *dp = pattr(params, "dproto");
        if (dp && strcasecmp(dp, "actisense") == 0) flags |= CPORT_F_ACTISENSE;
        break;
    }
    default: break;
    }
    port->flags = flags;
    port->conf = conf;
    return 0;
}

int commPortLoad(mxml_node_t *element, comm_port_st *port, nmea_conf_st *conf)
{
    return load_port(element, port, conf, nullptr, nullptr, nullptr);
}

// Completes a record whose type is unknown, so that it can sit in a slot,
// show its state and be refused at start.
static int init_kept(comm_port_st *p, nmea_conf_st *conf)
{
    p->flags &= ~CPORT_TYPE_MASK;
    return commPortInitCommon(p, conf);
}

static mxml_node_t *next_cport(mxml_node_t *from, mxml_node_t *top)
{
    return mxmlFindElement(from, top, "CPort", nullptr, nullptr, from == top ? MXML_DESCEND_FIRST : MXML_NO_DESCEND);
}

// A CPort of the chart-plotter link.
static bool is_link(mxml_node_t *el)
{
    const char *type = mxmlElementGetAttr(el, "type");
    return type && strcasecmp(type, "shcom") == 0;
}

// The slot id of a CPort: 0 and *has = false without "id"; -1 for an id
// that cannot be used (not a number, negative, above the limit).
static int cport_id(mxml_node_t *el, bool *has)
{
    const char *id = mxmlElementGetAttr(el, "id");
    *has = id != nullptr;
    if (!id) return 0;
    return parse_num(id, 0, COMM_MGR_MAX_ID, -1);
}

// The "port" of a network port's CPort when it is there but is no port
// number the loader takes (port_number), or NULL.
static const char *bad_port_number(mxml_node_t *el, const comm_port_st *p)
{
    if (!network_type(p->flags & CPORT_TYPE_MASK)) return nullptr;
    mxml_node_t *params = child(el, "parameters");
    const char *text = pattr(params, "port");
    return text && port_number(params) == 0 ? text : nullptr;
}

// Why commPortInit refused a loaded record.
static const char *init_refusal(const comm_port_st *p, int rc)
{
    if (rc == RC_ENOMEM) return "no memory";
    switch (p->flags & CPORT_TYPE_MASK) {
    case CPORT_T_SERIAL: return "a serial port needs a path or autodetection";
    case CPORT_T_FILE: return "a file port needs a path";
    case CPORT_T_TCPCLIENT:
    case CPORT_T_UDPCLIENT: return "it has no address and no autodetection";
    default: return "the port cannot be set up";
    }
}

namespace {

struct cport_loader {
    comm_mgr_st *mgr;
    int created = 0;
    int rc = 0;

    // Keeps an element that cannot be loaded, to be written back as it came.
    void orphan(mxml_node_t *n, int ordinal, int slot, const char *why)
    {
        const char *id = mxmlElementGetAttr(n, "id");
        const char *type = mxmlElementGetAttr(n, "type");
        char *name = nullptr;
        if (mxml_node_t *e = child(n, "name")) name = vt::mxmlGetNodeText(e);
        RC_LOG(RC_LOG_ERR, "CPort: port %d (id %s%s%s, type %s, name \"%s\") not loaded: %s; kept in the "
               "configuration as it is\n", ordinal, id ? "\"" : "", id ? id : "none", id ? "\"" : "",
               type ? type : "none", name ? name : "", why);
        free(name);
        char *text = mxmlSaveAllocString(n, MXML_NO_CALLBACK);
        auto *o = static_cast<comm_port_orphan_st *>(
            realloc(mgr->orphans, sizeof(comm_port_orphan_st) * size_t(mgr->norphans + 1)));
        if (!text || !o) {
            free(text);
            if (o) mgr->orphans = o;
            rc = RC_ENOMEM;
            return;
        }
        mgr->orphans = o;
        o[mgr->norphans++] = comm_port_orphan_st{text, slot, is_link(n)};
    }

    // Loads one CPort into a free slot.
    void place(mxml_node_t *n, int ordinal, int slot)
    {
        auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        if (!p) {
            rc = RC_ENOMEM;
            return;
        }
        p->index = slot;
        int status = 0;
        char *bad_addr = nullptr;
        const char *why = nullptr;
        int r = load_port(n, p, mgr->conf, &status, &bad_addr, &why);
        if (r != 0 && status == LOAD_UNKNOWN_TYPE) {
            char *text = mxmlSaveAllocString(n, MXML_NO_CALLBACK);
            if (text && init_kept(p, mgr->conf) == 0) {
                RC_LOG(RC_LOG_WARN, "CPort: port %d of unknown type \"%s\" kept but not run\n", slot,
                       mxmlElementGetAttr(n, "type"));
                mgr->ports[slot] = p;
                mgr->kept[slot].element = text;
                created++;
                return;
            }
            free(text);
        }
        if (r == 0 && (r = commPortInit(p, mgr->conf)) != 0) why = init_refusal(p, r);
        // A port number that is none: the port runs with the one it got
        // instead, and the file's text is kept for the save.
        const char *port_text = r == 0 ? bad_port_number(n, p) : nullptr;
        char *bad_port = port_text ? strdup(port_text) : nullptr;
        if (r == 0 && port_text && !bad_port) r = RC_ENOMEM;
        if (r != 0) {
            free(bad_addr);
            commPortFree(p);
            orphan(n, ordinal, slot, why ? why : r == RC_ENOMEM ? "no memory" : "it is malformed");
            return;
        }
        if (bad_addr)
            RC_LOG(RC_LOG_WARN, "CPort: port %d has no valid address \"%s\"; it will not be started\n", slot,
                   bad_addr);
        if (bad_port && p->port)
            RC_LOG(RC_LOG_ERR, "CPort: port %d has no valid port number \"%s\"; it uses %d\n", slot, bad_port,
                   p->port);
        else if (bad_port)
            RC_LOG(RC_LOG_ERR, "CPort: port %d has no valid port number \"%s\"; autodetection looks for one\n",
                   slot, bad_port);
        mgr->ports[slot] = p;
        mgr->kept[slot].addr_text = bad_addr;
        mgr->kept[slot].port_text = bad_port;
        mgr->kept[slot].port_used = p->port;
        created++;
    }

    // The first free slot from 1, growing the array within the id limit; -1 when none.
    int free_slot()
    {
        for (int i = 1; i < mgr->nslots; i++)
            if (!mgr->ports[i]) return i;
        if (mgr->nslots > COMM_MGR_MAX_ID || grow_slots(mgr, mgr->nslots < 2 ? 2 : mgr->nslots + 1) != 0)
            return -1;
        return mgr->nslots - 1;
    }
};

}  // namespace

int commMgrLoad(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf)
{
    if (!element || !mgr) return RC_EINVAL;
    const char *ver = mxmlElementGetAttr(element, "ver");
    if (!ver) return RC_EMALFORMED;
    mgr->version = parse_num(ver, INT32_MIN, INT32_MAX, 0);
    if (conf) mgr->conf = conf;

    int largest = -1;
    int shift = 0;
    for (mxml_node_t *n = next_cport(element, element); n; n = next_cport(n, element)) {
        bool has;
        int id = cport_id(n, &has);
        if (id < 0) continue;
        if (id > largest) largest = id;
        // only a port that names id 0 for itself makes room for the link
        if (has && id == 0 && !is_link(n)) shift = 1;
    }
    // Room for the largest id and one more, but no slot above the last id
    // the loader accepts: a port placed there would be saved with an id
    // that the next load refuses.
    int want = largest < 0 ? 2 : largest + 2;
    if (want > COMM_MGR_MAX_ID + 1) want = COMM_MGR_MAX_ID + 1;
    CommMgrLock g(mgr);
    if (grow_slots(mgr, want) != 0) return RC_ENOMEM;

    cport_loader L{mgr};
    // Ports without an id get a free slot once every port with an id has
    // its own; a link without an id takes slot 0 when that is free.
    struct deferred {
        mxml_node_t *n;
        int ordinal;
    };
    std::vector<deferred> later;
    int ordinal = 0;
    for (mxml_node_t *n = next_cport(element, element); n && L.rc == 0; n = next_cport(n, element)) {
        ordinal++;
        bool has;
        int id = cport_id(n, &has);
        if (id < 0) {
            L.orphan(n, ordinal, -1, "its id is not a number from 0 to 1023");
            continue;
        }
        if (!has) {
            later.push_back({n, ordinal});
            continue;
        }
        // the link that names slot 0 keeps it, also when the others move up
        int slot = id == 0 && is_link(n) ? 0 : id + shift;
        if (slot > COMM_MGR_MAX_ID) {
            L.orphan(n, ordinal, -1, "the ids move up by one for a port with id 0 that is not the "
                                     "chart-plotter link, and its own would pass 1023");
            continue;
        }
        if (slot >= mgr->nslots || mgr->ports[slot]) {
            L.orphan(n, ordinal, -1, "its id is taken by an earlier port");
            continue;
        }
        L.place(n, ordinal, slot);
    }
    for (const auto &d : later) {
        if (L.rc != 0) break;
        int slot = mgr->nslots > 0 && !mgr->ports[0] && is_link(d.n) ? 0 : L.free_slot();
        if (slot < 0)
            L.orphan(d.n, d.ordinal, -1, "no free port id is left");
        else
            L.place(d.n, d.ordinal, slot);
    }
    return L.rc;
}

// ---------------------------------------------------------------------------
// Saving

static int set_attr(mxml_node_t *el, const char *name, const char *value)
{
    mxmlElementSetAttr(el, name, value);
    const char *got = mxmlElementGetAttr(el, name);
    return got && strcmp(got, value) == 0 ? 0 : RC_ENOMEM;
}

static int set_attr_int(mxml_node_t *el, const char *name, int v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%d", v);
    return set_attr(el, name, buf);
}

static int text_child(mxml_node_t *el, const char *name, const char *text)
{
    mxml_node_t *c = mxmlNewElement(el, name);
    if (!c) return RC_ENOMEM;
    if (text && *text && vt::mxmlSetNodeText(c, 0, text) != 0) return RC_ENOMEM;
    return 0;
}

// kept (or NULL): what the loader kept of the port's CPort.
static int save_port(mxml_node_t *el, comm_port_st *port, const comm_port_kept_st *kept)
{
    const char *kept_addr = kept ? kept->addr_text : nullptr;
    if (!el || !port) return RC_EINVAL;
    char *path = nullptr;
    int speed = 0, fc = 0;
    uint32_t flags = 0;
    if (commPortGetSerial(port, &path, &speed, &fc, &flags) != 0) {
        free(path);
        return RC_ENOMEM;
    }
    const uint32_t type = flags & CPORT_TYPE_MASK;
    const bool in = flags & CPORT_F_IN;
    const bool out = flags & (CPORT_F_MUXOUT | CPORT_F_NMEAOUT);
    if (!known_type(type)) {
        free(path);
        return RC_EINVAL;
    }
    int rc = set_attr(el, "start", (flags & CPORT_F_STARTOFF) ? "off" : "on");
    char dir[32] = "";
    if (in) strcat(dir, "in");
    if (flags & CPORT_F_MUXOUT) strcat(strcat(dir, *dir ? "," : ""), "outmux");
    if (flags & CPORT_F_NMEAOUT) strcat(strcat(dir, *dir ? "," : ""), "outgen");
    if (!rc && *dir) rc = set_attr(el, "dir", dir);

    static const struct {
        uint32_t type;
        const char *word;
    } words[] = {{CPORT_T_SERIAL, "serial"}, {CPORT_T_TCP, "tcp"},           {CPORT_T_UDP, "udp"},
                 {CPORT_T_FILE, "file"},     {CPORT_T_SHCOM, "shcom"},       {CPORT_T_TCPCLIENT, "tcpclient"},
                 {CPORT_T_UDPCLIENT, "udpclient"}};
    const char *word = "";
    for (const auto &w : words)
        if (w.type == type) word = w.word;
    if (!rc) rc = set_attr(el, "type", word);
    if (!rc && port->name) rc = text_child(el, "name", port->name);

    mxml_node_t *params = nullptr;
    if (!rc && (type == CPORT_T_SERIAL || type == CPORT_T_FILE)) rc = text_child(el, "path", path);
    if (!rc) {
        params = mxmlNewElement(el, "parameters");
        if (!params) rc = RC_ENOMEM;
    }
    free(path);
    if (rc) return rc;

    auto yn = [](bool b) { return b ? "yes" : "no"; };
    auto addr = [&]() {
        char buf[16];
        if (kept_addr && port->addr == INADDR_NONE) return set_attr(params, "addr", kept_addr);
        net_ip_addr2str((flags & CPORT_F_ADDR) ? port->addr : 0, buf);
        return set_attr(params, "addr", buf);
    };
    auto portNumber = [&]() {
        if (kept && kept->port_text && port->port == kept->port_used) return set_attr(params, "port", kept->port_text);
        return set_attr_int(params, "port", port->port);
    };
    const bool maxq = out && port->maxq != 200;
    switch (type) {
    case CPORT_T_SERIAL:
        if (flags & CPORT_F_ACTISENSE) rc = rc ? rc : set_attr(params, "dproto", "actisense");
        rc = rc ? rc : set_attr(params, "autodetect", yn(flags & CPORT_F_AUTODETECT));
        rc = rc ? rc : set_attr(params, "loopback", yn(flags & CPORT_F_LOOPBACK));
        rc = rc ? rc : set_attr_int(params, "speed", speed);
        rc = rc ? rc : set_attr_int(params, "retry_delay", port->retry_delay);
        rc = rc ? rc : set_attr_int(params, "nodata_timeout", port->nodata_timeout);
        if (maxq) rc = rc ? rc : set_attr_int(params, "maxq", port->maxq);
        rc = rc ? rc : set_attr(params, "fc", fc == 1 ? "rts" : fc == 2 ? "dtr" : "none");
        break;
    case CPORT_T_TCP:
    case CPORT_T_UDP:
    case CPORT_T_SHCOM:
        rc = addr();
        rc = rc ? rc : portNumber();
        break;
    case CPORT_T_FILE:
        if (in) {
            if (flags & CPORT_F_ACTISENSE) rc = rc ? rc : set_attr(params, "dproto", "actisense");
            rc = rc ? rc : set_attr(params, "loop", yn(flags & CPORT_F_LOOP));
            rc = rc ? rc : set_attr_int(params, "msg_sec", port->msg_sec);
        } else {
            rc = rc ? rc : set_attr_int(params, "max_lines", port->max_lines);
            rc = rc ? rc : set_attr_int(params, "max_duration", port->max_duration);
            rc = rc ? rc : set_attr(params, "over", yn(flags & CPORT_F_OVERWRITE));
            rc = rc ? rc : set_attr(params, "flush", yn(flags & CPORT_F_FLUSH));
            if (maxq) rc = rc ? rc : set_attr_int(params, "maxq", port->maxq);
        }
        break;
    case CPORT_T_TCPCLIENT:
        rc = set_attr(params, "autodetect", yn(flags & CPORT_F_AUTODETECT));
        rc = rc ? rc : addr();
        rc = rc ? rc : portNumber();
        rc = rc ? rc : set_attr_int(params, "retry_delay", port->retry_delay);
        rc = rc ? rc : set_attr_int(params, "connect_timeout", port->connect_timeout);
        break;
    case CPORT_T_UDPCLIENT:
        rc = addr();
        rc = rc ? rc : portNumber();
        rc = rc ? rc : set_attr_int(params, "retry_delay", port->retry_delay);
        break;
    default: break;
    }
    return rc;
}

int commPortSave(mxml_node_t *element, comm_port_st *port) { return save_port(element, port, nullptr); }

// Appends a CPort kept as text as the last child; its "id" becomes id unless
// id is negative.
static int append_verbatim(mxml_node_t *element, const char *text, int id)
{
    mxml_node_t *last = mxmlGetLastChild(element);
    if (!mxmlLoadString(element, text, vt::mxmlLoadTypeCB)) return RC_ENOMEM;
    mxml_node_t *c = mxmlGetLastChild(element);
    if (!c || c == last || mxmlGetType(c) != MXML_ELEMENT) return RC_ENOMEM;
    return id >= 0 ? set_attr_int(c, "id", id) : 0;
}

int commMgrSave(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf)
{
    (void)conf;
    if (!element || !mgr) return RC_EINVAL;
    // Only the owner changes the slots; the lock keeps the dispatcher's
    // passes out of the array meanwhile.
    CommMgrLock g(mgr);
    int first = set_attr_int(element, "ver", mgr->version);
    for (int i = 0; i < mgr->nslots; i++) {
        comm_port_st *p = mgr->ports[i];
        if (!p) continue;
        int rc = 0;
        const comm_port_kept_st *k = mgr->kept ? &mgr->kept[i] : nullptr;
        if (k && k->element) {
            // A port of a type this build does not know goes back as it came.
            rc = append_verbatim(element, k->element, i);
        } else {
            mxml_node_t *c = mxmlNewElement(element, "CPort");
            if (!c) {
                rc = RC_ENOMEM;
            } else {
                rc = set_attr_int(c, "id", i);
                if (!rc) rc = save_port(c, p, k);
                if (rc) mxmlDelete(c);
            }
        }
        if (rc) {
            RC_LOG(RC_LOG_ERR, "CPort: port %d could not be saved (%d)\n", i, rc);
            if (!first) first = rc;
        }
    }
    // What could not be loaded goes back as it came; with the id it asked
    // for when no port has taken that since.
    for (int k = 0; k < mgr->norphans; k++) {
        const comm_port_orphan_st &o = mgr->orphans[k];
        int slot = o.slot;
        if (slot >= 0 && slot < mgr->nslots && mgr->ports[slot]) slot = -1;
        int rc = append_verbatim(element, o.element, slot);
        if (rc) {
            RC_LOG(RC_LOG_ERR, "CPort: a port that was not loaded could not be saved (%d)\n", rc);
            if (!first) first = rc;
        }
    }
    return first;
}
