// The chart-plotter link: a TCP server on a loopback address that exchanges
// bv socket records (record type 7, first field the int32 record kind) with
// chart-plotter clients. It pushes ship data, route progress, settings, the
// instrument-window list and AIS targets, and takes routes, waypoints for WPL
// output, anchor commands and window requests.
//
// The link is an unauthenticated control channel (it sets the route behind
// the autopilot output and moves the anchor), so it listens on loopback only
// and accepts loopback peers only.
#pragma once
#include <cstdint>

#include "gps/cport.h"
#include "gps/nmea_conf.h"
#include "gps/shipcom.h"
#include "util/bv.h"

struct link_client_st {
    uint32_t flags;    // LINK_C_*
    bv_st read_ctx;    // BV_READ|BV_SOCKET|BV_PARTIAL
    bv_st write_ctx;   // BV_WRITE|BV_SOCKET|BV_PARTIAL, rec_type 7; never waits (backlog)
    // Kept by the link's thread, on its clock (ms):
    int64_t opened_ms;      // the connection was accepted
    int64_t record_ms;      // the record being received began; 0 when none is
    int64_t moved_ms;       // the backlog last began or shrank
    uint32_t backlog_seen;  // backlog bytes at the last look
    uint32_t records;       // complete records received
};

// link_client_st::flags
enum : uint32_t {
    LINK_C_ROUTE_SENT = 0x1,
    LINK_C_AIS_SENT = 0x2,
    LINK_C_INFO_SENT = 0x4,
    LINK_C_WNDLIST_SENT = 0x8,
    LINK_C_AIS_WANTED = 0x100,
    LINK_C_SHIP_WANTED = 0x200,
    // Records a client was skipped for while its socket could not take
    // them; each is sent, with what is current then, once it can.
    LINK_C_OWE_SHIP = 0x10000,
    LINK_C_OWE_INFO = 0x20000,
    LINK_C_OWE_WNDLIST = 0x40000
};

// Record kinds (first field of every record).
enum {
    LINK_REC_SHIP = 1,
    LINK_REC_ROUTE = 2,
    LINK_REC_ROUTE_CLEAR = 3,
    LINK_REC_ROUTE_BACK = 4,
    LINK_REC_AIS = 5,
    LINK_REC_AIS_SUB = 6,
    LINK_REC_SHIP_SUB = 7,
    LINK_REC_INFO = 8,
    LINK_REC_WPL = 9,
    LINK_REC_WNDLIST = 10,
    LINK_REC_WND_SHOW = 11,
    LINK_REC_ANCHOR = 12
};

enum {
    LINK_REC_TYPE = 7,          // bv record type of every link record
    LINK_MAX_CLIENTS = 32,      // one AIS client bit each
    LINK_MAX_POINTS = 10000,    // points of a route or waypoint list
    LINK_WPL_QUEUE_MAX = 10000, // waypoints waiting for WPL output
    LINK_RECORDS_PER_PASS = 32, // records taken from one client per pass
    // Bytes a client's backlog may hold: what one pass sends beyond what its
    // socket takes at once (the whole AIS table at most).
    LINK_BACKLOG_MAX = 64 << 20
};

// Time limits of the link's clients (ms). A connection must complete a
// record within first_record_ms of connecting, and every record within
// record_ms of its first byte; a client whose backlog has not moved for
// stall_ms is dropped. While a client's socket cannot take a record, pushes
// skip it (it gets what is current once it can take records again).
struct link_limits_st {
    int64_t first_record_ms;  // 10000
    int64_t record_ms;        // 10000
    int64_t stall_ms;         // 10000
};
// NULL restores the defaults; tests shorten them.
void linkSetLimits(const link_limits_st *limits);
// The clock of these limits (monotonic ms); NULL restores the system's.
typedef int64_t (*link_clock_fn)(void);
void linkSetClock(link_clock_fn now_ms);

// Counters over the whole process.
struct link_stats_st {
    uint64_t peers_refused;    // not loopback, or beyond LINK_MAX_CLIENTS
    uint64_t clients_dropped;  // malformed input, a failed send, a time limit passed
    uint64_t wpl_refused;      // waypoint lists that did not fit the WPL queue
    uint64_t records_skipped;  // records 1, 8, 10 a client was skipped for while its socket was full
};
void linkStats(link_stats_st *out);

int commPortRunShip(comm_port_st *port);
int commPortSHCOMSend(void);

int shipWrite(ship_st *ship, bv_st *bv);
int shipWriteInfo(ship_st *ship, bv_st *bv);
int shipNavBackWrite(ship_st *ship, bv_st *bv);
int shipNavRead(ship_st *ship, bv_st *bv);
int shipNavFree(ship_st *ship);
int shipWplRead(ship_st *ship, bv_st *bv);
int wndReadSet(nmea_conf_st *conf, bv_st *bv);
int anchorReadSet(ship_st *ship, bv_st *bv);
int shipAnchorSet(ship_st *ship, int mode);
int shipUpdateConf(ship_st *ship, nmea_conf_st *conf);
int wndListSet(nmea_conf_st *conf, const char *const *names);
int wndListReset(nmea_conf_st *conf);
int wndListWrite(nmea_conf_st *conf, bv_st *bv);
int auxCommClose(link_client_st *client);

// Handles the complete record in the client's read context (the link's
// thread calls it for every record a client sends). *handled (optional) is
// set for the kinds whose failure counts (2, 3, 9, 11, 12). 0, or the error
// for which the client is dropped: -17 for a record of another type, without
// its kind, or refused by its handler.
int linkHandleRecord(nmea_conf_st *conf, link_client_st *client, int *handled);

// The record checks shared by the readers: a longitude within -180..180 and a
// latitude strictly within -90..90, both finite.
int linkPosValid(double lon, double lat);
