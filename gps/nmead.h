// The engine core: start-up of the shared machinery, the dispatcher thread
// that drains the central queue (parsers, derived data, multiplexer, push
// routing, GUI callback), the 200 ms periodic tick and the shut-down.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "gps/cevent.h"
#include "gps/nmea_conf.h"

struct comm_mgr_st;
struct nmea_items_st;

// Runs once before the configuration is loaded: 0, -1 for a NULL argument,
// -9 when the central queue cannot be allocated.
int nmeaInit(comm_mgr_st *mgr, nmea_conf_st *conf);
// Body of the dispatcher thread; arg points at a variable that holds the
// context pointer. -1 for a NULL argument, else 0 once it has stopped.
int nmeaLoop(void *arg);
// Thread entry for thr_create.
void *nmeaLoopThread(void *arg);
// Starts the dispatcher thread for the context held in *self. The engine
// counts as running from this call on, so that an nmeaCleanup right after it
// waits for the thread rather than freeing what it is about to use. 0, -1
// for a NULL argument, or the thread error.
int nmeaStart(pthread_t *thread, nmea_conf_st **self);
// One event as the dispatcher handles it: parse (received lines and frames)
// with derived data under the ship mutex, multiplex to the context's port
// manager when there is one, route push requests, tell the GUI. The caller
// keeps the event. 0, -1 for a NULL argument.
int nmeaDispatchEvent(nmea_conf_st *conf, nmea_items_st *items, comm_event_st *ev);
// The 200 ms tick (GUI thread): 0, -1 when the context or its ship record is
// missing. Lines lost at the full central queue, copies the full queue of
// an output port refused, and lines clients of TCP servers did not take
// (with the ports by name) are said on standard error (error level) when
// they begin and then at most once a minute while it goes on.
int nmeaOnTimer(nmea_conf_st *conf);
// Waits for the dispatcher to end, as long as nmeaCleanup does: 1 when it
// has ended (or never ran), 0 when it still runs after the wait.
int nmeaWaitEnded(void);
// Waits for the dispatcher to end (nmeaWaitEnded), says the losses the tick
// has not said yet, and releases the port records, the free list and the
// window names. When the dispatcher is still running after the wait,
// nothing is released (its records stay until the process ends) and
// nmeaDispatcherEnded() stays 0: the ship record and AIS manager must then
// be kept as well. 0.
int nmeaCleanup(comm_mgr_st *mgr, nmea_conf_st *conf);
// The losses since start in one text, for the summary of a run:
//   "<n> line(s) lost at the engine's full queue, <n> not multiplexed for a
//   full output queue, <n> not sent to a client of a TCP server that did
//   not take them (port <i> "<name>": <n>, ...)"
// The ports are those of mgr (NULL: none named); read it while they are
// still there, before nmeaCleanup. *any (optional): whether anything was lost.
std::string nmeaLossSummary(comm_mgr_st *mgr, bool *any);

// 1 when no dispatcher runs (never started, or ended); 0 while one runs.
int nmeaDispatcherEnded(void);

// The exit request and the callbacks are shared between the GUI thread and
// the dispatcher: they are written and read only through these.
void nmeaRequestExit(nmea_conf_st *conf, int32_t request);
int32_t nmeaExitRequested(const nmea_conf_st *conf);
void nmeaSetCallbacks(nmea_conf_st *conf, nmea_event_cb_t event_cb, ui_event_cb_t ui_cb);
nmea_event_cb_t nmeaGetEventCb(const nmea_conf_st *conf);
ui_event_cb_t nmeaGetUiCb(const nmea_conf_st *conf);
// The option and runtime bits of flags, set or cleared atomically.
void nmeaFlagsSet(nmea_conf_st *conf, uint32_t bits, int on);
uint32_t nmeaFlagsGet(const nmea_conf_st *conf);

// Clock of the tick (seconds since 1970); NULL restores the system clock.
typedef time_t (*nmea_clock_fn)(void);
void nmeaSetClock(nmea_clock_fn fn);
// Longest idle wait of the dispatcher in milliseconds (250 by default).
void nmeaSetIdleWait(int ms);
// Longest wait of nmeaCleanup for the dispatcher, in milliseconds; 0 or
// below restores the default.
void nmeaSetCleanupWait(int ms);

// An NMEA 2000 frame body (Actisense command, length, data, checksum) for a
// Mux Out port: with DLE STX, DLE stuffing and DLE ETX (actisense != 0), or
// as an "AS[" hexadecimal text line ending in CR LF. 0, -1, -9.
int nmeaN2kMuxFormat(const uint8_t *body, int n, int actisense, data_buf_st *out);

// Counters of the dispatcher since start-up.
struct nmea_disp_stats_st {
    uint64_t taken;        // events taken from the central queue
    uint64_t events;       // events handled (nmeaDispatchEvent)
    uint64_t parsed;       // received events that passed nmeaProcessEvent
    uint64_t parse_failed; // received events it refused (cut_refused among them)
    uint64_t cut_refused;  // lines the framing ended that carried no valid checksum
    uint64_t mux_copies;   // copies queued for output ports
    uint64_t mux_refused;  // copies an output port refused (full queue, no memory)
    uint64_t lost;         // received lines and frames the full central queue refused
};
void nmeaDispStats(nmea_disp_stats_st *out);
