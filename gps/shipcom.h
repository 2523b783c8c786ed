// The ship record: everything the engine knows about its own vessel, one
// source slot per data kind (freshness and source priority), the satellite
// list, and the ship mutex with its held flag.
//
// Units: positions in decimal degrees (North/East positive), distances and
// depths in metres, speeds in km/h, angles in degrees, rate of turn in
// degrees per minute, temperatures in Celsius, times in seconds since 1970
// UTC. Variation and deviation are West positive. -1000.0 marks a coordinate
// or remembered value without a value; SHIP_NO_TIME marks no time yet.
#pragma once
#include <pthread.h>
#include <atomic>
#include <cstdint>

#include "gps/nmea_conf.h"
#include "util/objset.h"

struct keyval_st;
struct ship_odo_writer_st;

#define SHIP_NO_VALUE (-1000.0)
#define SHIP_NO_TIME INT32_MIN
#define SHIP_LIFETIME 10

// Source slots (index into ship_st::sources).
enum {
    SRC_POSFIX = 0,        // a position sentence arrived
    SRC_POS = 1,           // lat, lon
    SRC_SOG = 2,
    SRC_COG_TRUE = 3,
    SRC_COG_MAG = 4,
    SRC_RMC_VARIATION = 5,
    SRC_GPS_ALTITUDE = 6,
    SRC_HEADING_TRUE = 7,
    SRC_HEADING_MAG = 8,
    SRC_HDG_VARIATION = 9,
    SRC_HDG_DEVIATION = 10,
    SRC_STW = 11,
    SRC_ROT = 12,
    SRC_RUDDER_STBD = 13,
    SRC_RUDDER_PORT = 14,
    SRC_DRIFT = 15,
    SRC_SET = 16,
    SRC_DEPTH_KEEL = 17,
    SRC_DEPTH_TRANSDUCER = 18,
    SRC_DEPTH_SURFACE = 19,
    SRC_AWS = 20,
    SRC_AWA = 21,
    SRC_TWS = 22,
    SRC_TWA = 23,
    SRC_TWD_TRUE = 24,
    SRC_TWD_MAG = 25,
    SRC_WATER_TEMP = 26,
    SRC_TIME = 27,
    SRC_SATS = 28,
    SRC_BTN = 29,
    SRC_VMG = 30,
    SRC_XTE = 31,
    SRC_DTN = 32,
    SRC_ETE_NEXT = 33,
    SRC_DTD = 34,
    SRC_ETE_DEST = 35,
    SRC_ANCHOR_DISTANCE = 36,
    SRC_ANCHOR_BEARING = 37,
    SRC_SHIP_INFO = 38,
    SRC_COUNT = 39
};

// NMEA 0183 sentence ids are below this; ids from here on are PGNs.
#define NMEA_ID_COUNT 24
// Talker words of NMEA 2000 sources carry these bits (plus the address).
#define TALKER_N2K 0x70000000u

// Change bits of ship_st::flags.
enum {
    SHIP_F_ACTIVE_CHANGED = 0x1,
    SHIP_F_LEG_CHANGED = 0x2,
    SHIP_F_ROUTE_REPLACED = 0x4,
    SHIP_F_ADVANCE = 0x8,
    SHIP_F_OUTPUT_NOW = 0x10,
    SHIP_F_ARRIVED = 0x20,
    SHIP_F_ANCHOR_CONF = 0x100,
    SHIP_F_CPA_CONF = 0x200,
    SHIP_F_ARRIVAL_CONF = 0x400,
    SHIP_F_NAV_STATE = 0x800
};

struct data_src_st {
    int32_t time;      // ship `now` of the last update, 0 = never or invalidated
    int32_t port;      // source port index, -1 computed
    uint32_t id;       // sentence id, PGN, or 0 for a computed value
    uint32_t talker;   // talker class code, TALKER_N2K + address, 0 computed
    uint32_t updates;
    uint32_t item_seq; // item_counter at the last computed update
};

// Satellite groups: group 0 is the shared cycle (sat_cycle) used by
// shipSatUpdate/shipSatReset; the GSV handler keeps one group per talker and
// signal so that a multi-constellation receiver shows the union of its
// constellations.
#define SHIP_SAT_GROUPS 16

struct sat_st {
    int32_t prn;
    int32_t azimuth;
    int32_t elevation;
    int32_t snr;
    uint32_t cycle;    // cycle of its group when last reported
    uint32_t group;    // reporting group, 0 shared
};

struct gsv_group_st {
    char talker[2];    // talker letters, NUL padding when unused
    int16_t signal;    // NMEA 4.1 signal id, -1 none
    uint32_t cycle;
    uint32_t expected; // bit mask of the messages of the current cycle
    uint32_t received;
    int32_t used;      // ship `now` of the last report, 0 = group free
};

struct ship_alarm_st {
    uint32_t flags;     // 0x1 no data, 0x2 raised, 0x4 ack request, 0x8 acknowledged
    uint32_t event_seq;
    uint32_t text_seq;
    uint32_t state;
    char text[32];
};

struct route_point_st {
    double lon;
    double lat;
    double lon_rad;
    double merc_y;
    int32_t number;
    uint32_t kind;
    char *name;         // owned, may be NULL
    char out_name[12];
};

struct dampen_st {
    double value;
    int32_t time;       // 0 = empty
};

// Parse record of one received sentence or NMEA 2000 message.
struct nmea_items_st {
    uint32_t flags;     // 0x1 the item reported other vessels (AIS)
    int32_t port;
    uint32_t id;        // sentence id or PGN
    uint32_t talker;
    char sentence[8];
    char line[512];
    char *fields[32];
    int32_t nfields;
    uint8_t payload[512];
    uint32_t payload_len;
};

struct ship_st {
    uint32_t flags;
    uint32_t status;
    uint32_t nav_options;
    double lat;
    double lon;
    double sog;
    double cog_true;
    double cog_mag;
    double gps_altitude;
    double rmc_variation;
    double depth_keel;
    double depth_surface;
    double depth_transducer;
    double heading_true;
    double heading_mag;
    double hdg_variation;
    double hdg_deviation;
    double stw;
    double rot;
    double rudder_stbd;
    double rudder_port;
    double drift;
    double set;
    double aws;
    double awa;
    double tws;
    double twa;
    double twd_true;
    double twd_mag;
    double water_temp;
    int32_t time;
    int32_t day_start;
    int32_t day_seconds;
    uint32_t time_ms;
    sat_st *sats;
    int32_t nsats;
    uint32_t sat_cycle;
    uint32_t gsv_expected;
    uint32_t gsv_received;
    double pdop, hdop, vdop;
    char fix_mode;
    uint8_t gga_quality;
    uint8_t gsa_fix;
    double variation;
    double var_lon, var_lat;
    int32_t var_time;
    double prev_fix_lon, prev_fix_lat;
    int32_t prev_fix_time;
    uint32_t prev_fix_ms;
    double prev_hdg_true, prev_hdg_mag;
    int32_t prev_hdg_time;
    uint32_t prev_hdg_ms;
    double stat_lon, stat_lat;
    int32_t stat_time;
    int32_t stat_check_time;
    double stat_radius;
    double btn;
    double vmg;
    double xte;
    double dtn;
    int32_t ete_next;
    double route_rest;
    double dtd;
    int32_t ete_dest;
    route_point_st *route;
    int32_t route_count;
    int32_t route_active;
    int32_t route_serial;
    int32_t seen_active, seen_serial;
    int32_t route_prev;
    double leg_bearing;
    double leg_length;
    double leg_perp;
    // Where the boat was when an active point without a previous point
    // became active: the start of its leg; -1000 none.
    double leg_start_lon, leg_start_lat;
    int32_t out_period;
    int32_t out_counter;
    int32_t wpl_index;
    int32_t rte_serial;
    obj_set_st rte_list;   // data_buf_st elements
    obj_set_st wpl_queue;  // route_point_st elements
    double odometer;
    double odo_lon, odo_lat;
    int32_t odo_step;
    int32_t odo_counter;
    int32_t odo_save_period;
    int32_t odo_save_counter;
    int32_t odo_save_failed;  // the last periodic save failed (said once)
    char *odo_path;
    keyval_st *odo_store;
    ship_odo_writer_st *odo_writer;  // the background save (gps/shipnav.cpp)
    ship_alarm_st alarm_arrival;
    ship_alarm_st alarm_depth;
    ship_alarm_st alarm_anchor;
    ship_alarm_st alarm_xte;
    ship_alarm_st alarm_cpa;
    ship_alarm_st alarm_data;
    double anchor_bearing;
    double anchor_distance;
    double sogdamp_lon, sogdamp_lat;
    int32_t sogdamp_time;
    dampen_st damp[10];
    pthread_mutex_t lock;
    std::atomic<int32_t> lock_held;
    int32_t now;
    int32_t lifetime;
    data_src_st *sources;
    uint32_t last_id;
    uint32_t item_counter;
    bm_st fresh_map;
    nmea_conf_st *conf;
    // Beyond the shared fields: the holder of the ship mutex, and the GSV
    // reporting cycles per talker and signal.
    std::atomic<pthread_t> lock_owner;
    gsv_group_st gsv_groups[SHIP_SAT_GROUPS];
};

// A copy of the ship record for readers that work on it after the ship
// mutex is released (the GUI tick draws the instruments and the alarm window
// from it). `ship` holds every value, the counters and the alarm records;
// its source table, satellite list and route points are the view's own
// copies, route point names are not carried (NULL), and the record's other
// owned parts (odometer store and path, RTE list, WPL queue, fresh map) are
// left out. The view's ship has a mutex of its own that nothing shares.
// `alarm_flags` is the engine configuration's alarm_flags at the copy (the
// chart-plotter link changes them under the ship mutex).
struct ship_view_st {
    ship_st ship;
    uint32_t alarm_flags;
    data_src_st sources[SRC_COUNT];
    int32_t sats_cap;   // entries allocated at ship.sats
    int32_t route_cap;  // entries allocated at ship.route
};

int shipViewInit(ship_view_st *view);
// Copies `ship` into the view; the caller holds the ship mutex. 0; -1 for a
// NULL argument; -9 when the satellite list or the route cannot be copied
// (the view then keeps its previous content).
int shipViewTake(ship_view_st *view, const ship_st *ship);
int shipViewFree(ship_view_st *view);

// Set-up and release.
int shipInit(ship_st *ship, nmea_conf_st *conf);
int shipFree(ship_st *ship);
int shipSetTime00(ship_st *ship);

// Satellites of the shared group 0.
int shipSatUpdate(ship_st *ship, int prn, int azimuth, int elevation, int snr);
int shipSatReset(ship_st *ship);
// The same for one reporting group (0 the shared group, 1.. GSV groups).
// Closing a group's cycle also drops the satellites of every other group that
// has reported nothing for longer than the data lifetime (a constellation or
// a source that fell silent), and frees that group.
int shipSatUpdateGroup(ship_st *ship, uint32_t group, int prn, int azimuth, int elevation, int snr);
int shipSatResetGroup(ship_st *ship, uint32_t group);
// Drops every satellite of a group and frees the group.
int shipSatDropGroup(ship_st *ship, uint32_t group);

// Time of day without a date: stores `day_seconds` = s (0..86399),
// `time_ms` = ms and `time` = `day_start` + s. The day start is recomputed
// from the engine clock when no time of day is known yet or s went backwards;
// once a time has been stored it never moves back, and a new day (s went
// backwards by more than half a day) moves it on by at least one day.
// 0, or -1 (nothing stored) for a bad argument or a time beyond 32 bits.
// The caller ranks and stamps slot 27.
int shipTimeOfDay(ship_st *ship, int32_t s, uint32_t ms);

// Source priority.
extern int nmeaCmdPrio[NMEA_ID_COUNT];
void nmeaCmdPrioInit(void);
int nmeaCmdPrioCmp(const ship_st *ship, const nmea_items_st *items, int slot);
int n2kCmdPrioCmp(const ship_st *ship, const nmea_items_st *items, int slot);

// Freshness: 1 when the slot was updated and its time + lifetime >= now.
int shipSrcFresh(const ship_st *ship, int slot);
// 1 when the item may store a value for the slot: it ranks at least as high
// as the stored source, or the slot is stale.
int shipSrcMayStore(const ship_st *ship, const nmea_items_st *items, int slot);
// Stamps a measured value that won the ranking: time, port, talker, id,
// updates, and the record's last_id.
void shipSrcAccept(ship_st *ship, const nmea_items_st *items, int slot);
// Ranks the item for the slot and, when it may store, writes v to *dst and
// stamps the slot as shipSrcAccept. 1 when stored, 0 when not.
int shipSrcStore(ship_st *ship, const nmea_items_st *items, int slot, double *dst, double v);
// Stamps a value stored without ranking (slot 0 on arrival, RMC and HDG
// variation and deviation, GGA altitude): as shipSrcAccept but last_id is
// left alone, since it names items that stored a ranked value.
void shipSrcStamp(ship_st *ship, const nmea_items_st *items, int slot);
// Stamps a computed value.
void shipSrcComputed(ship_st *ship, int slot);
// Makes a slot stale (time 0).
void shipSrcInvalidate(ship_st *ship, int slot);

// The ship mutex. shipLock locks the mutex and sets the held flag; shipUnlock
// clears the flag and unlocks, only when the flag is set and the calling
// thread is the one that took the lock (0), else -1 and nothing changes.
int shipLock(ship_st *ship);
int shipUnlock(ship_st *ship);
// 1 when the calling thread holds the ship mutex.
int shipLockHeld(const ship_st *ship);

// Takes the ship mutex for a scope; unlock() may end the hold early.
class ShipLockGuard {
public:
    explicit ShipLockGuard(ship_st *ship) : ship_(ship) { if (ship_ && shipLock(ship_) != 0) ship_ = nullptr; }
    ~ShipLockGuard() { unlock(); }
    void unlock() { if (ship_) { shipUnlock(ship_); ship_ = nullptr; } }
    ShipLockGuard(const ShipLockGuard &) = delete;
    ShipLockGuard &operator=(const ShipLockGuard &) = delete;
private:
    ship_st *ship_;
};
