// Ship record: set-up and release, satellite list, source priority and the
// ship mutex.
#include "gps/shipcom.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <type_traits>

#include "gps/cevent.h"
#include "gps/shipnav.h"
#include "util/keyval.h"
#include "util/rc_err.h"

// Priorities of the NMEA 0183 sentences by sentence id. The table is usable
// before nmeaCmdPrioInit runs; the init only restores it.
static const int kCmdPrio[NMEA_ID_COUNT] = {
    0,   // 0 computed or none
    22,  // 1 GLL
    25,  // 2 VTG
    23,  // 3 RMC
    20,  // 4 GGA
    5,   // 5 GSA
    6,   // 6 GSV
    40,  // 7 DBK
    41,  // 8 DBS
    43,  // 9 DBT
    42,  // 10 DPT
    51,  // 11 HDG
    53,  // 12 HDT
    52,  // 13 HDM
    50,  // 14 VHW
    75,  // 15 VWR
    70,  // 16 VWT
    71,  // 17 MWV
    72,  // 18 MWD
    105, // 19 MTW
    95,  // 20 ROT
    100, // 21 RSA
    19,  // 22 VDO
    0,   // 23 VDM
};

int nmeaCmdPrio[NMEA_ID_COUNT];

void nmeaCmdPrioInit(void) { memcpy(nmeaCmdPrio, kCmdPrio, sizeof(nmeaCmdPrio)); }

// Filled at load time as well, so parsing is ranked correctly even before
// the engine start-up calls nmeaCmdPrioInit.
[[maybe_unused]] static const bool kCmdPrioFilled = (nmeaCmdPrioInit(), true);

// The ranking rules shared by the NMEA 0183 and NMEA 2000 handlers.
// >= 0: the new item ranks at least as high as the stored source.
static int prioCmp(const ship_st *ship, const nmea_items_st *items, int slot) {
    if (!ship || !items || !ship->sources || slot < 0 || slot >= SRC_COUNT) return -1;
    const data_src_st &src = ship->sources[slot];
    const uint32_t n = items->id, s = src.id;
    if (s < NMEA_ID_COUNT && n >= NMEA_ID_COUNT) return 1;   // NMEA 2000 beats 0183
    if (s >= NMEA_ID_COUNT && n < NMEA_ID_COUNT) return -1;  // 0183 never beats 2000
    if (s < NMEA_ID_COUNT) {
        int d = nmeaCmdPrio[n] - nmeaCmdPrio[s];
        if (d != 0) return d;
        return items->port >= src.port ? 1 : -1;
    }
    if (n != s) return n < s ? 1 : -1;                        // smaller PGN wins
    return items->talker >= src.talker ? 1 : -1;             // higher address wins
}

int nmeaCmdPrioCmp(const ship_st *ship, const nmea_items_st *items, int slot) {
    return prioCmp(ship, items, slot);
}

int n2kCmdPrioCmp(const ship_st *ship, const nmea_items_st *items, int slot) {
    return prioCmp(ship, items, slot);
}

int shipSrcFresh(const ship_st *ship, int slot) {
    if (!ship || !ship->sources || slot < 0 || slot >= SRC_COUNT) return 0;
    const data_src_st &src = ship->sources[slot];
    if (src.time == 0) return 0;
    return (int64_t)src.time + ship->lifetime >= (int64_t)ship->now ? 1 : 0;
}

int shipSrcMayStore(const ship_st *ship, const nmea_items_st *items, int slot) {
    if (!ship || !items || !ship->sources || slot < 0 || slot >= SRC_COUNT) return 0;
    if (prioCmp(ship, items, slot) >= 0) return 1;
    return shipSrcFresh(ship, slot) ? 0 : 1;
}

void shipSrcStamp(ship_st *ship, const nmea_items_st *items, int slot) {
    if (!ship || !items || !ship->sources || slot < 0 || slot >= SRC_COUNT) return;
    data_src_st &src = ship->sources[slot];
    src.time = ship->now;
    src.port = items->port;
    src.talker = items->talker;
    src.id = items->id;
    src.updates++;
}

void shipSrcAccept(ship_st *ship, const nmea_items_st *items, int slot) {
    if (!ship || !items || !ship->sources || slot < 0 || slot >= SRC_COUNT) return;
    shipSrcStamp(ship, items, slot);
    ship->last_id = items->id;
}

int shipSrcStore(ship_st *ship, const nmea_items_st *items, int slot, double *dst, double v) {
    if (!shipSrcMayStore(ship, items, slot)) return 0;
    *dst = v;
    shipSrcAccept(ship, items, slot);
    return 1;
}

void shipSrcComputed(ship_st *ship, int slot) {
    if (!ship || !ship->sources || slot < 0 || slot >= SRC_COUNT) return;
    data_src_st &src = ship->sources[slot];
    src.time = ship->now;
    src.port = -1;
    src.talker = 0;
    src.id = 0;
    src.updates++;
    src.item_seq = ship->item_counter;
}

void shipSrcInvalidate(ship_st *ship, int slot) {
    if (!ship || !ship->sources || slot < 0 || slot >= SRC_COUNT) return;
    ship->sources[slot].time = 0;
}

int shipSetTime00(ship_st *ship) {
    if (!ship) return RC_EINVAL;
    // Midnight UTC of the engine's clock (system seconds, set every tick).
    int64_t t = ship->now;
    int64_t d = t - ((t % 86400) + 86400) % 86400;
    if (d < INT32_MIN + 1 || d > INT32_MAX) return RC_EINVAL;
    ship->day_start = (int32_t)d;
    return RC_OK;
}

int shipTimeOfDay(ship_st *ship, int32_t s, uint32_t ms) {
    if (!ship || s < 0 || s >= 86400 || ms > 999) return RC_EINVAL;
    int64_t start = ship->day_start;
    const bool newDay = s < ship->day_seconds && ship->day_seconds - s > 43200;
    if (s < ship->day_seconds || ship->day_seconds == 0) {
        // The midnight that puts this time of day nearest to the engine clock,
        // so a clock a little behind or ahead of the GPS at midnight still
        // finds the right day.
        const int64_t now = ship->now;
        const int64_t mid = now - ((now % 86400) + 86400) % 86400;
        int64_t best = mid;
        for (int64_t c : {mid - 86400, mid + 86400}) {
            int64_t dc = c + s - now, db = best + s - now;
            if ((dc < 0 ? -dc : dc) < (db < 0 ? -db : db)) best = c;
        }
        if (ship->time != SHIP_NO_TIME) {
            if (best < start) best = start;
            if (newDay && best < start + 86400) best = start + 86400;
        }
        start = best;
    }
    const int64_t t = start + s;
    if (start <= INT32_MIN || start > INT32_MAX || t <= INT32_MIN || t > INT32_MAX) return RC_EINVAL;
    ship->day_start = (int32_t)start;
    ship->day_seconds = s;
    ship->time_ms = ms;
    ship->time = (int32_t)t;
    return RC_OK;
}

int shipInit(ship_st *ship, nmea_conf_st *conf) {
    if (!ship) return RC_EINVAL;
    memset(static_cast<void *>(ship), 0, sizeof(*ship));
    ship->sources = static_cast<data_src_st *>(calloc(SRC_COUNT, sizeof(data_src_st)));
    if (!ship->sources) return RC_ENOMEM;
    ship->lifetime = SHIP_LIFETIME;
    ship->now = (int32_t)time(nullptr);
    ship->route_prev = -1;
    ship->leg_start_lon = ship->leg_start_lat = SHIP_NO_VALUE;
    ship->time = SHIP_NO_TIME;
    shipSetTime00(ship);
    pthread_mutex_init(&ship->lock, nullptr);
    ship->lock_held.store(0);
    ship->lock_owner.store(pthread_t());
    if (bm_init(&ship->fresh_map, SRC_COUNT) != 0) {
        free(ship->sources);
        ship->sources = nullptr;
        pthread_mutex_destroy(&ship->lock);
        return RC_ENOMEM;
    }
    ship->lat = ship->lon = SHIP_NO_VALUE;
    ship->prev_fix_lon = ship->prev_fix_lat = SHIP_NO_VALUE;
    ship->prev_hdg_true = ship->prev_hdg_mag = SHIP_NO_VALUE;
    ship->odo_lon = ship->odo_lat = SHIP_NO_VALUE;
    ship->odo_step = 5;
    ship->odo_save_period = 1500;
    ship->out_period = 5;
    if (shipOdoWriterInit(ship) != 0) {
        free(ship->sources);
        ship->sources = nullptr;
        bm_free(&ship->fresh_map);
        pthread_mutex_destroy(&ship->lock);
        return RC_ENOMEM;
    }
    if (conf) {
        ship->conf = conf;
        conf->ship = ship;
    }
    return RC_OK;
}

int shipFree(ship_st *ship) {
    if (!ship) return RC_EINVAL;
    // The writer first: a save in flight uses the record until it ends.
    shipOdoWriterFree(ship);
    free(ship->sources);
    free(ship->sats);
    if (ship->route) {
        for (int32_t i = 0; i < ship->route_count; i++) free(ship->route[i].name);
        free(ship->route);
    }
    bm_free(&ship->fresh_map);
    free(ship->odo_path);
    if (ship->odo_store) {
        keyval_free(ship->odo_store);
        free(ship->odo_store);
    }
    if (ship->rte_list.items) {
        data_buf_st *bufs = reinterpret_cast<data_buf_st *>(ship->rte_list.items);
        for (uint32_t i = 0; i < ship->rte_list.count; i++) free(bufs[i].data);
    }
    if (ship->wpl_queue.items) {
        route_point_st *pts = reinterpret_cast<route_point_st *>(ship->wpl_queue.items);
        for (uint32_t i = 0; i < ship->wpl_queue.count; i++) free(pts[i].name);
    }
    obj_set_free(&ship->rte_list);
    obj_set_free(&ship->wpl_queue);
    pthread_mutex_destroy(&ship->lock);
    memset(static_cast<void *>(ship), 0, sizeof(*ship));
    return RC_OK;
}

// Current cycle number of a group.
static uint32_t groupCycle(const ship_st *ship, uint32_t group) {
    return group == 0 ? ship->sat_cycle : ship->gsv_groups[group].cycle;
}

// Marks a group as reporting now (0 stays reserved for a free group).
static void groupUsed(ship_st *ship, uint32_t group) {
    ship->gsv_groups[group].used = ship->now ? ship->now : 1;
}

int shipSatUpdateGroup(ship_st *ship, uint32_t group, int prn, int azimuth, int elevation, int snr) {
    if (!ship || group >= SHIP_SAT_GROUPS) return RC_EINVAL;
    groupUsed(ship, group);
    const uint32_t cycle = groupCycle(ship, group);
    for (int32_t i = 0; i < ship->nsats; i++) {
        sat_st &s = ship->sats[i];
        if (s.prn == prn && s.group == group) {
            s.azimuth = azimuth;
            s.elevation = elevation;
            s.snr = snr;
            s.cycle = cycle;
            return RC_OK;
        }
    }
    // New satellites are rare (a handful per hour): grow by one entry.
    sat_st *n = static_cast<sat_st *>(realloc(ship->sats, sizeof(sat_st) * (size_t)(ship->nsats + 1)));
    if (!n) return RC_ENOMEM;
    ship->sats = n;
    sat_st &s = n[ship->nsats++];
    s.prn = prn;
    s.azimuth = azimuth;
    s.elevation = elevation;
    s.snr = snr;
    s.cycle = cycle;
    s.group = group;
    return RC_OK;
}

// Keeps, in their order, the satellites that pass keep(); in place, so it
// cannot fail.
template <class Keep> static void satFilter(ship_st *ship, Keep keep) {
    int32_t k = 0;
    for (int32_t i = 0; i < ship->nsats; i++) {
        const sat_st &s = ship->sats[i];
        if (keep(s)) ship->sats[k++] = s;
    }
    ship->nsats = k;
    if (k == 0) {
        free(ship->sats);
        ship->sats = nullptr;
    }
}

int shipSatDropGroup(ship_st *ship, uint32_t group) {
    if (!ship || group >= SHIP_SAT_GROUPS) return RC_EINVAL;
    satFilter(ship, [group](const sat_st &s) { return s.group != group; });
    ship->gsv_groups[group].used = 0;
    return RC_OK;
}

int shipSatResetGroup(ship_st *ship, uint32_t group) {
    if (!ship || group >= SHIP_SAT_GROUPS) return RC_EINVAL;
    groupUsed(ship, group);
    const uint32_t cycle = groupCycle(ship, group);
    // Other groups silent for longer than the data lifetime.
    uint32_t silent = 0;
    for (uint32_t g = 0; g < SHIP_SAT_GROUPS; g++) {
        const int32_t used = ship->gsv_groups[g].used;
        if (g != group && used != 0 && (int64_t)used + ship->lifetime < (int64_t)ship->now) {
            silent |= 1u << g;
            ship->gsv_groups[g].used = 0;
        }
    }
    satFilter(ship, [group, cycle, silent](const sat_st &s) {
        if (silent & (1u << s.group)) return false;
        return s.group != group || s.cycle == cycle;
    });
    if (group == 0)
        ship->sat_cycle++;
    else
        ship->gsv_groups[group].cycle++;
    return RC_OK;
}

int shipSatUpdate(ship_st *ship, int prn, int azimuth, int elevation, int snr) {
    return shipSatUpdateGroup(ship, 0, prn, azimuth, elevation, snr);
}

int shipSatReset(ship_st *ship) { return shipSatResetGroup(ship, 0); }

int shipLock(ship_st *ship) {
    if (!ship) return RC_EINVAL;
    if (pthread_mutex_lock(&ship->lock) != 0) return RC_EINVAL;
    ship->lock_owner.store(pthread_self());
    ship->lock_held.store(1);
    return RC_OK;
}

int shipUnlock(ship_st *ship) {
    if (!ship) return RC_EINVAL;
    if (ship->lock_held.load() == 0 || !pthread_equal(ship->lock_owner.load(), pthread_self()))
        return RC_EINVAL;
    ship->lock_held.store(0);
    ship->lock_owner.store(pthread_t());
    pthread_mutex_unlock(&ship->lock);
    return RC_OK;
}

int shipLockHeld(const ship_st *ship) {
    if (!ship) return 0;
    return ship->lock_held.load() != 0 && pthread_equal(ship->lock_owner.load(), pthread_self()) ? 1 : 0;
}

// ---------------------------------------------------------------- views

static_assert(std::is_standard_layout<ship_st>::value, "the view copies the ship record by byte ranges");

// The view copies every byte of the record except two ranges: lock and
// lock_held (up to now), and lock_owner (up to gsv_groups). Each range must
// hold those fields and their padding only, or a field added inside it would
// never reach the view.
constexpr size_t alignUp(size_t n, size_t align) { return (n + align - 1) / align * align; }
#define SHIP_DIRECTLY_FOLLOWS(prev, next)                                                    \
    (offsetof(ship_st, next) ==                                                             \
     alignUp(offsetof(ship_st, prev) + sizeof(ship_st::prev), alignof(decltype(ship_st::next))))
static_assert(SHIP_DIRECTLY_FOLLOWS(lock, lock_held) && SHIP_DIRECTLY_FOLLOWS(lock_held, now),
              "ship_st: nothing but lock_held may stand between lock and now (the view skips that range)");
static_assert(SHIP_DIRECTLY_FOLLOWS(lock_owner, gsv_groups),
              "ship_st: nothing may stand between lock_owner and gsv_groups (the view skips that range)");
#undef SHIP_DIRECTLY_FOLLOWS

// Grows an array of `size`-byte entries to hold n; false when memory is short
// (the array is then unchanged).
static bool viewReserve(void **items, int32_t *cap, int32_t n, size_t size) {
    if (n <= *cap) return true;
    int32_t want = *cap ? *cap : 16;
    while (want < n) want *= 2;
    void *p = realloc(*items, (size_t)want * size);
    if (!p) return false;
    *items = p;
    *cap = want;
    return true;
}

int shipViewInit(ship_view_st *view) {
    if (!view) return RC_EINVAL;
    memset(static_cast<void *>(view), 0, sizeof(*view));
    view->ship.sources = view->sources;
    view->ship.lifetime = SHIP_LIFETIME;
    view->ship.time = SHIP_NO_TIME;
    view->ship.lat = view->ship.lon = SHIP_NO_VALUE;
    pthread_mutex_init(&view->ship.lock, nullptr);
    view->ship.lock_held.store(0);
    view->ship.lock_owner.store(pthread_t());
    return RC_OK;
}

int shipViewTake(ship_view_st *view, const ship_st *ship) {
    if (!view || !ship) return RC_EINVAL;
    ship_st &v = view->ship;
    int32_t nsats = ship->sats ? ship->nsats : 0;
    int32_t npoints = ship->route ? ship->route_count : 0;
    if (nsats < 0) nsats = 0;
    if (npoints < 0) npoints = 0;
    void *sats = v.sats, *route = v.route;
    if (!viewReserve(&sats, &view->sats_cap, nsats, sizeof(sat_st))) return RC_ENOMEM;
    v.sats = static_cast<sat_st *>(sats);
    if (!viewReserve(&route, &view->route_cap, npoints, sizeof(route_point_st))) return RC_ENOMEM;
    v.route = static_cast<route_point_st *>(route);
    sat_st *own_sats = v.sats;
    route_point_st *own_route = v.route;
    // Everything but the mutex, its held flag and its owner: the view's own
    // stay as they are.
    auto copy = [&](size_t from, size_t to) {
        memcpy(reinterpret_cast<char *>(&v) + from, reinterpret_cast<const char *>(ship) + from, to - from);
    };
    copy(0, offsetof(ship_st, lock));
    copy(offsetof(ship_st, now), offsetof(ship_st, lock_owner));
    copy(offsetof(ship_st, gsv_groups), sizeof(ship_st));
    v.sources = view->sources;
    if (ship->sources)
        memcpy(view->sources, ship->sources, sizeof view->sources);
    else
        memset(view->sources, 0, sizeof view->sources);
    v.sats = own_sats;
    v.nsats = nsats;
    if (nsats) memcpy(v.sats, ship->sats, (size_t)nsats * sizeof(sat_st));
    v.route = own_route;
    v.route_count = npoints;
    if (npoints) memcpy(v.route, ship->route, (size_t)npoints * sizeof(route_point_st));
    for (int32_t i = 0; i < npoints; i++) v.route[i].name = nullptr;
    v.odo_path = nullptr;
    v.odo_store = nullptr;
    v.odo_writer = nullptr;
    memset(&v.rte_list, 0, sizeof v.rte_list);
    memset(&v.wpl_queue, 0, sizeof v.wpl_queue);
    memset(&v.fresh_map, 0, sizeof v.fresh_map);
    view->alarm_flags = ship->conf ? ship->conf->alarm_flags : 0;
    return RC_OK;
}

int shipViewFree(ship_view_st *view) {
    if (!view) return RC_EINVAL;
    free(view->ship.sats);
    free(view->ship.route);
    pthread_mutex_destroy(&view->ship.lock);
    memset(static_cast<void *>(view), 0, sizeof(*view));
    return RC_OK;
}
