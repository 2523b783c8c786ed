// The engine core: start-up, the dispatcher thread, the periodic tick and the
// shut-down.
//
// Locks: the dispatcher holds the ship mutex around parsing plus derived data
// and the port manager's mutex around each multiplexing pass and whenever it
// reads the slots (starting and stopping the ports); never both.
// The GUI callback is called with no lock held.
#include "gps/nmead.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gps/ais.h"
#include "gps/calc.h"
#include "gps/cport.h"
#include "gps/cport_net.h"
#include "gps/cportmgr.h"
#include "gps/n2k_parse.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaout.h"
#include "gps/shipcom.h"
#include "gps/shipnav.h"
#include "gps/uictl.h"
#include "s57/geomag.h"
#include "util/objset.h"
#include "util/rc_err.h"
#include "util/rc_log.h"
#include "util/rc_thread.h"
#include "util/strutil.h"

namespace {

enum { LOOP_IDLE = 0, LOOP_RUNNING = 1, LOOP_ENDED = 2 };

thr_event_st exit_evt;
std::atomic<bool> exit_evt_ready{false};
std::atomic<int> loop_state{LOOP_IDLE};
std::atomic<nmea_clock_fn> clock_fn{nullptr};
std::atomic<int> idle_wait_ms{250};
std::atomic<int> cleanup_wait_ms{-1};

std::atomic<uint64_t> st_taken{0}, st_events{0}, st_parsed{0}, st_parse_failed{0}, st_mux{0}, st_mux_refused{0},
    st_cut_refused{0};

time_t nowSeconds() {
    nmea_clock_fn fn = clock_fn.load(std::memory_order_acquire);
    return fn ? fn() : time(nullptr);
}

const uint8_t DLE = 0x10, STX = 0x02, ETX = 0x03;

// f(slot, port) for every port in the manager's slots, under its lock.
template <class F>
void forEachPort(comm_mgr_st *mgr, F f) {
    CommMgrLock g(mgr);
    const int n = commMgrGetNumPorts(mgr);
    for (int i = 0; i < n; i++)
        if (comm_port_st *p = commMgrGetPort(mgr, i)) f(i, p);
}

// Copies for the multiplexer's NMEA 2000 formats, built on first need.
struct MuxCopies {
    comm_event_st *actisense = nullptr;
    comm_event_st *hex = nullptr;
    bool act_failed = false, hex_failed = false;

    comm_event_st *get(const comm_event_st *ev, bool act) {
        comm_event_st *&slot = act ? actisense : hex;
        bool &failed = act ? act_failed : hex_failed;
        if (slot || failed) return slot;
        comm_event_st *c = evtGetFree();
        if (!c || nmeaN2kMuxFormat(ev->data.data, (int)ev->data.len, act ? 1 : 0, &c->data) != 0) {
            if (c) evtReleaseFree(c);
            failed = true;
            return nullptr;
        }
        c->type = EVT_RX;  // a text line or a byte stream to the port: no longer a parsed frame
        c->source = ev->source;
        c->ports_written = 0;
        slot = c;
        return c;
    }
    ~MuxCopies() {
        if (actisense) evtReleaseFree(actisense);
        if (hex) evtReleaseFree(hex);
    }
};

void multiplex(comm_mgr_st *mgr, comm_event_st *ev) {
    const bool rx = ev->type & EVT_RX;
    const bool n2k = rx && (ev->type & EVT_N2K);
    MuxCopies copies;
    portWakeDefer(1);  // sent by muxWakeFlush
    ev->ports_written = 0;
    forEachPort(mgr, [&](int i, comm_port_st *p) {
        if (commPortGetState(p) != PORT_STATE_RUNNING) return;
        uint32_t f = commPortGetFlags(p);
        if (!(f & (CPORT_F_MUXOUT | CPORT_F_NMEAOUT)) || (f & CPORT_T_SHCOM)) return;
        if (i == ev->source && !(f & CPORT_F_LOOPBACK)) return;
        bool want = (rx && (f & CPORT_F_MUXOUT)) || ((ev->type & EVT_GEN) && (f & CPORT_F_NMEAOUT));
        if (!want) return;
        comm_event_st *out = ev;
        if (n2k) out = copies.get(ev, (f & CPORT_F_ACTISENSE) != 0);
        if (out) {
            int rc = commMgrPortWrite(mgr, i, out);
            if (rc == 0) st_mux.fetch_add(1, std::memory_order_relaxed);
            else st_mux_refused.fetch_add(1, std::memory_order_relaxed);
        }
        if (i < 32) ev->ports_written |= 1u << i;
    });
    portWakeDefer(0);
}

// The output ports' wake-ups that the multiplexer held back go out once the
// dispatcher has nothing more to hand on (its batch is done and the central
// queue is empty: it is about to wait), or after MUX_WAKE_BATCH events: a run
// of lines wakes each sleeping port once, not for every line. Called after
// every event, so none is held longer than that.
enum { MUX_WAKE_BATCH = 32 };
thread_local int mux_wake_held = 0;
thread_local bool disp_batch_more = false;  // the dispatcher's batch has more events

void muxWakeFlush(comm_mgr_st *mgr) {
    if (!portWakePending()) {
        mux_wake_held = 0;
        return;
    }
    // Only the dispatcher takes from the central queue: a count it reads as
    // non-zero is an event it will take next.
    if (++mux_wake_held < MUX_WAKE_BATCH &&
        (disp_batch_more || (oneQueue && __atomic_load_n(&oneQueue->count, __ATOMIC_ACQUIRE) > 0)))
        return;
    mux_wake_held = 0;
    CommMgrLock g(mgr);  // keeps the ports' queues alive
    portWakeFlush(mgr->ports, commMgrGetNumPorts(mgr));
}

void routePush(comm_mgr_st *mgr, comm_event_st *ev) {
    forEachPort(mgr, [&](int i, comm_port_st *p) {
        if (commPortGetFlags(p) & CPORT_T_SHCOM) commMgrPortWrite(mgr, i, ev);
    });
}

// A text line that the framing ended (EVT_CUT) may be the first part of a
// cut sentence: it is parsed only when it ends in a checksum that holds.
// Frames carry their own checksum, which the frame decoder checks.
bool cutLineRefused(comm_event_st *ev) {
    if (!(ev->type & EVT_CUT) || (ev->type & EVT_N2K)) return false;
    char *text = reinterpret_cast<char *>(ev->data.data);
    size_t n = text ? ev->data.len : 0;
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) n--;
    if (n < 3 || text[n - 3] != '*') return true;
    return nmeaCheckSum(text, (int)ev->data.len, 0) != RC_OK;
}

} // namespace

int nmeaDispatchEvent(nmea_conf_st *conf, nmea_items_st *items, comm_event_st *ev) {
    if (!conf || !items || !ev) return RC_EINVAL;
    comm_mgr_st *mgr = conf->portmgr;
    st_events.fetch_add(1, std::memory_order_relaxed);
    nmeaItemsClear(items);
    const uint32_t type = ev->type;
    if (type & EVT_RX) {
        bool refused = cutLineRefused(ev);
        if (refused) st_cut_refused.fetch_add(1, std::memory_order_relaxed);
        if (!refused && nmeaProcessEvent(ev, items) == 0) {
            st_parsed.fetch_add(1, std::memory_order_relaxed);
            ship_st *ship = conf->ship;
            if (ship && shipLock(ship) == 0) {
                if (items->talker & TALKER_N2K) n2kParse(conf, ship, items);
                else nmeaParse(conf, ship, items);
                if (!(items->flags & ITEM_F_AIS_OTHER)) nmeaCalc(conf);
                if (shipLockHeld(ship)) shipUnlock(ship);
            }
        } else {
            st_parse_failed.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // The parser may have marked the event (a PCDIN sentence is not copied).
    if ((ev->type & (EVT_RX | EVT_GEN)) && !(ev->type & EVT_NOMUX) && mgr) multiplex(mgr, ev);
    if ((ev->type & EVT_PUSH) && mgr) routePush(mgr, ev);
    if (mgr) muxWakeFlush(mgr);
    nmea_event_cb_t cb = nmeaGetEventCb(conf);
    if (cb) {
        bool line = (ev->type & (EVT_RX | EVT_GEN)) && (nmeaFlagsGet(conf) & NMEA_CONF_FORWARD_LINES);
        if (line || (ev->type & EVT_STATE)) cb(ev);
    }
    return 0;
}

namespace {

// "1 line", "2 lines".
std::string lineCount(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " line" : " lines");
}

// Ports whose clients missed lines, with their counts since start: at most
// kListedPorts of them by name. The caller holds no port manager's lock.
enum { kListedPorts = 8 };
std::string missedByPort(comm_mgr_st *mgr) {
    std::string out;
    if (!mgr) return out;
    int listed = 0, more = 0;
    forEachPort(mgr, [&](int i, comm_port_st *p) {
        uint64_t n = commPortLinesMissed(p);
        if (!n) return;
        if (listed == kListedPorts) {
            more++;
            return;
        }
        out += std::string(listed ? ", " : "") + "port " + std::to_string(i) + " \"" + (p->name ? p->name : "") +
               "\": " + std::to_string(n);
        listed++;
    });
    if (more) out += ", " + std::to_string(more) + (more == 1 ? " more port" : " more ports");
    return out;
}

// Losses said on standard error: when they begin, then at most once a
// minute while they go on; when the engine stops, what is left unsaid. Only
// the GUI thread calls it (the tick and the shut-down).
enum { LOSS_REPORT_SECONDS = 60 };

struct LossReport {
    const char *what;  // the loss and its cause, after the count of lines
    bool by_port;      // the ports' own counts follow the total
    uint64_t said = 0; // the total at the last report
    time_t said_at = 0;
    bool ever = false;

    void tick(uint64_t total, time_t now, comm_mgr_st *mgr, bool at_stop) {
        if (total < said) said = 0;  // the queue was made anew
        if (total == said) return;
        if (!at_stop && ever && now >= said_at && now - said_at < LOSS_REPORT_SECONDS) return;
        std::string ports = by_port ? missedByPort(mgr) : std::string();
        RC_LOG(RC_LOG_ERR, "NMEA: %s %s (%llu since start%s%s)\n", lineCount(total - said).c_str(), what,
               (unsigned long long)total, ports.empty() ? "" : "; ", ports.c_str());
        said = total;
        said_at = now;
        ever = true;
    }
};

LossReport lost_central{"lost: the engine's queue was full, it fell behind the input", false};
LossReport lost_mux{"not multiplexed: the output queue of a port was full", false};
LossReport lost_client{"not sent to a client of a TCP server that did not take them", true};

uint64_t clientLinesMissed() {
    port_net_stats_st ns{};
    portNetStats(&ns);
    return ns.tcp_lines_missed;
}

void sayLosses(comm_mgr_st *mgr, time_t now, bool at_stop) {
    lost_central.tick(evtQueueDropped(oneQueue), now, mgr, at_stop);
    lost_mux.tick(st_mux_refused.load(std::memory_order_relaxed), now, mgr, at_stop);
    lost_client.tick(clientLinesMissed(), now, mgr, at_stop);
}

} // namespace

// ---- shared fields ----------------------------------------------------------

void nmeaRequestExit(nmea_conf_st *conf, int32_t request) {
    if (!conf) return;
    __atomic_store_n(&conf->exit_request, request, __ATOMIC_RELEASE);
    // An idle dispatcher sees the request at once, not at the end of its wait.
    if (request && oneQueue && loop_state.load(std::memory_order_acquire) == LOOP_RUNNING)
        thr_event_set(&oneQueue->signal);
}
int32_t nmeaExitRequested(const nmea_conf_st *conf) {
    return conf ? __atomic_load_n(&conf->exit_request, __ATOMIC_ACQUIRE) : 1;
}
void nmeaSetCallbacks(nmea_conf_st *conf, nmea_event_cb_t event_cb, ui_event_cb_t ui_cb) {
    if (!conf) return;
    __atomic_store_n(&conf->nmea_event_cb, event_cb, __ATOMIC_RELEASE);
    __atomic_store_n(&conf->ui_event_cb, ui_cb, __ATOMIC_RELEASE);
}
nmea_event_cb_t nmeaGetEventCb(const nmea_conf_st *conf) {
    return conf ? __atomic_load_n(&conf->nmea_event_cb, __ATOMIC_ACQUIRE) : nullptr;
}
ui_event_cb_t nmeaGetUiCb(const nmea_conf_st *conf) {
    return conf ? __atomic_load_n(&conf->ui_event_cb, __ATOMIC_ACQUIRE) : nullptr;
}
void nmeaFlagsSet(nmea_conf_st *conf, uint32_t bits, int on) {
    if (!conf) return;
    if (on) __atomic_fetch_or(&conf->flags, bits, __ATOMIC_ACQ_REL);
    else __atomic_fetch_and(&conf->flags, ~bits, __ATOMIC_ACQ_REL);
}
uint32_t nmeaFlagsGet(const nmea_conf_st *conf) {
    return conf ? __atomic_load_n(&conf->flags, __ATOMIC_ACQUIRE) : 0;
}

void nmeaSetClock(nmea_clock_fn fn) { clock_fn.store(fn, std::memory_order_release); }
void nmeaSetIdleWait(int ms) { idle_wait_ms.store(ms > 0 ? ms : 250); }
void nmeaSetCleanupWait(int ms) { cleanup_wait_ms.store(ms > 0 ? ms : -1); }
int nmeaDispatcherEnded(void) { return loop_state.load(std::memory_order_acquire) != LOOP_RUNNING; }

void nmeaDispStats(nmea_disp_stats_st *out) {
    if (!out) return;
    out->taken = st_taken.load();
    out->events = st_events.load();
    out->parsed = st_parsed.load();
    out->parse_failed = st_parse_failed.load();
    out->mux_copies = st_mux.load();
    out->mux_refused = st_mux_refused.load();
    out->cut_refused = st_cut_refused.load();
    out->lost = evtQueueDropped(oneQueue);
}

int nmeaN2kMuxFormat(const uint8_t *body, int n, int actisense, data_buf_st *out) {
    if ((!body && n > 0) || n < 0 || !out) return RC_EINVAL;
    out->len = 0;
    if (actisense) {
        if (evtBufReserve(out, (size_t)n * 2 + 4)) return RC_ENOMEM;
        uint8_t *d = out->data;
        size_t k = 0;
        d[k++] = DLE;
        d[k++] = STX;
        for (int i = 0; i < n; i++) {
            if (body[i] == DLE) d[k++] = DLE;
            d[k++] = body[i];
        }
        d[k++] = DLE;
        d[k++] = ETX;
        d[k] = 0;
        out->len = (uint32_t)k;
        return 0;
    }
    static const char hexd[] = "0123456789ABCDEF";
    if (evtBufReserve(out, (size_t)n * 2 + 6)) return RC_ENOMEM;
    char *d = reinterpret_cast<char *>(out->data);
    size_t k = 0;
    d[k++] = 'A';
    d[k++] = 'S';
    d[k++] = '[';
    for (int i = 0; i < n; i++) {
        d[k++] = hexd[body[i] >> 4];
        d[k++] = hexd[body[i] & 0xF];
    }
    d[k++] = ']';
    d[k++] = '\r';
    d[k++] = '\n';
    d[k] = 0;
    out->len = (uint32_t)k;
    return 0;
}

// ---- start-up ---------------------------------------------------------------

int nmeaInit(comm_mgr_st *mgr, nmea_conf_st *conf) {
    tzset();
    if (!mgr || !conf) return RC_EINVAL;
    geomag_init();
    nmeaCmdPrioInit();
    if (evtInit() != 0) return RC_ENOMEM;
    if (evtOneQueueInit() != 0) return RC_ENOMEM;
    if (!exit_evt_ready.load()) {
        thr_event_init(&exit_evt);
        exit_evt_ready.store(true);
    }
    pthread_mutex_init(&conf->lock, nullptr);
    commMgrInit(mgr, conf);
    conf->portmgr = mgr;
    conf->cpa_ignore_mmsi = 0xFFFFFFFFu;
    // No anchor position until the configuration or the anchor watch sets one.
    conf->anchor_lon = SHIP_NO_VALUE;
    conf->anchor_lat = SHIP_NO_VALUE;
    return 0;
}

// ---- dispatcher -------------------------------------------------------------

int nmeaLoop(void *arg) {
    if (!arg) return RC_EINVAL;
    nmea_conf_st *conf = *static_cast<nmea_conf_st **>(arg);
    if (!conf || !oneQueue) return RC_EINVAL;
    loop_state.store(LOOP_RUNNING, std::memory_order_release);
    comm_mgr_st *mgr = conf->portmgr;
    evtQueueSetMaxEvents(oneQueue, 1000);

    if (mgr) commMgrStartPorts(mgr);

    auto *items = static_cast<nmea_items_st *>(calloc(1, sizeof(nmea_items_st)));
    while (items && !nmeaExitRequested(conf)) {
        // Everything waiting is taken under one lock; the records go back
        // to the free list together once handled.
        bool stop = false;
        int taken = 0;
        comm_event_st *batch = evtPopAll(oneQueue, &taken);
        if (taken) st_taken.fetch_add((uint64_t)taken, std::memory_order_relaxed);
        for (comm_event_st *ev = batch; ev; ev = ev->next) {
            disp_batch_more = ev->next != nullptr;
            nmeaDispatchEvent(conf, items, ev);
            if (nmeaExitRequested(conf)) {
                stop = true;
                break;
            }
        }
        disp_batch_more = false;
        evtReleaseList(batch);
        if (stop) break;
        if (!batch) thr_event_timedwait_ms(&oneQueue->signal, idle_wait_ms.load(std::memory_order_relaxed));
    }
    if (!items) RC_LOG(RC_LOG_ERR, "NMEA: no memory for the parse record\n");
    free(items);

    // The ports end side by side; the slots are walked once, under the
    // manager's lock, while the GUI thread may add and delete ports.
    if (mgr) commMgrStopPorts(mgr);
    loop_state.store(LOOP_ENDED, std::memory_order_release);
    if (exit_evt_ready.load()) thr_event_set(&exit_evt);
    return 0;
}

void *nmeaLoopThread(void *arg) {
    if (nmeaLoop(arg) != 0) loop_state.store(LOOP_ENDED, std::memory_order_release);
    return nullptr;
}

int nmeaStart(pthread_t *thread, nmea_conf_st **self) {
    if (!thread || !self || !*self) return RC_EINVAL;
    loop_state.store(LOOP_RUNNING, std::memory_order_release);
    int rc = thr_create(thread, nmeaLoopThread, self);
    if (rc != 0) loop_state.store(LOOP_IDLE, std::memory_order_release);
    return rc;
}

// ---- periodic tick ----------------------------------------------------------

int nmeaOnTimer(nmea_conf_st *conf) {
    if (!conf || !conf->ship) return RC_EINVAL;
    ship_st *ship = conf->ship;
    int32_t t = (int32_t)nowSeconds();
    if (shipLock(ship) != 0) return RC_EINVAL;
    ship->now = t;
    __atomic_store_n(&conf->now, t, __ATOMIC_RELEASE);
    nmeaCalcOnTimer(conf);
    shipOdoCalc(ship);
    shipNavCalc(ship);
    shipAlarmCheck(ship);
    nmeaCalcStatus(conf);
    nmeaOut(conf);
    const uint32_t conf_bits = SHIP_F_ANCHOR_CONF | SHIP_F_CPA_CONF | SHIP_F_ARRIVAL_CONF | SHIP_F_NAV_STATE;
    if ((ship->flags & conf_bits) && ship->sources) {
        data_src_st *s = &ship->sources[SRC_SHIP_INFO];
        s->time = ship->now;
        s->port = -1;
        s->id = 0;
        s->talker = 0;
        s->updates++;
        s->item_seq = ship->item_counter;
        ship->flags &= ~conf_bits;
    }
    if (ship->odo_save_counter++ == ship->odo_save_period) {
        shipOdoSaveInBackground(ship);
        ship->odo_save_counter = 0;
    }
    if (shipLockHeld(ship)) shipUnlock(ship);
    commPortSHCOMSend();
    sayLosses(conf->portmgr, t, false);
    return 0;
}

// ---- shut-down --------------------------------------------------------------

int nmeaWaitEnded(void) {
    if (loop_state.load() == LOOP_RUNNING && exit_evt_ready.load()) {
        // 2 s as the shell expects; then, as long as the dispatcher may need
        // to stop its ports (side by side, each up to the port stop wait).
        int total = cleanup_wait_ms.load();
        if (total <= 0) total = (COMM_PORT_STOP_WAIT + 2) * 1000;
        int first = total < 2000 ? total : 2000;
        thr_event_timedwait_ms(&exit_evt, first);
        for (int waited = first; loop_state.load() == LOOP_RUNNING && waited < total; waited += 50)
            thr_event_timedwait_ms(&exit_evt, 50);
    }
    return loop_state.load() != LOOP_RUNNING ? 1 : 0;
}

std::string nmeaLossSummary(comm_mgr_st *mgr, bool *any) {
    const uint64_t lost = evtQueueDropped(oneQueue), mux = st_mux_refused.load(), client = clientLinesMissed();
    if (any) *any = lost || mux || client;
    std::string out = lineCount(lost) + " lost at the engine's full queue, " + std::to_string(mux) +
                      " not multiplexed for a full output queue, " + std::to_string(client) +
                      " not sent to a client of a TCP server that did not take them";
    std::string ports = client ? missedByPort(mgr) : std::string();
    if (!ports.empty()) out += " (" + ports + ")";
    return out;
}

int nmeaCleanup(comm_mgr_st *mgr, nmea_conf_st *conf) {
    nmeaWaitEnded();
    // What the tick has not said yet: the losses up to the end, stop
    // included (the ports are named while the manager still holds them).
    const bool live = commMgrLive(mgr);
    sayLosses(live ? mgr : nullptr, nowSeconds(), true);
    if (loop_state.load() == LOOP_RUNNING) {
        RC_LOG(RC_LOG_ERR, "NMEA: the dispatcher did not end; its records are kept\n");
        return 0;
    }
    bool stuck = false;
    if (live) {
        forEachPort(mgr, [&](int, comm_port_st *p) {
            if (commPortThreadStarted(p)) stuck = true;
        });
        commMgrFree(mgr);
    }
    // A port thread that never ended may still take records from the free list.
    if (!stuck) evtCleanup();
    if (conf) {
        pthread_mutex_lock(&conf->lock);
        for (uint32_t i = 0; i < conf->window_names.count; i++) {
            auto *b = static_cast<data_buf_st *>(obj_set_get(&conf->window_names, sizeof(data_buf_st), i));
            if (b) free(b->data);
        }
        obj_set_free(&conf->window_names);
        pthread_mutex_unlock(&conf->lock);
        pthread_mutex_destroy(&conf->lock);
        if (conf->portmgr == mgr) conf->portmgr = nullptr;
    }
    loop_state.store(LOOP_IDLE);
    return 0;
}
