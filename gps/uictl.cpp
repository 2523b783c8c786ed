/*
 * Serves chart-plotter clients over loopback TCP, sending them ship, route, window-list and AIS
 * records and applying the records they send back. commPortRunShip is the loop: each pass catches
 * up clients that lack something, answers push requests from the port's queue, sends AIS changes,
 * then waits and accepts, flushes and receives. A client whose backlog holds bytes is skipped and
 * its missed records are marked as owed, so a slow reader does not hold up the others. Received
 * routes and window names are swapped in under the ship's and the configuration's locks, because
 * other threads may use them.
 */
#include "gps/uictl.h"
#include "gps/nmead.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "gps/ais.h"
#include "gps/ais_cpa.h"
#include "gps/cevent.h"
#include "gps/nmea_measure.h"
#include "gps/nmeaout.h"
#include "gps/shipnav.h"
#include "util/rc_err.h"
#include "util/rc_log.h"

// Limits in milliseconds, atomic so they can change while the loop runs. They are stored one by
// one, so a pass may see a mix of old and new values.
static std::atomic<int64_t> g_first_record_ms{10000};
static std::atomic<int64_t> g_record_ms{10000};
static std::atomic<int64_t> g_stall_ms{10000};

static int64_t mono_ms(void)
{
    timespec ts;
    // The monotonic clock keeps a change of the wall clock from dropping clients or stretching
    // their limits. 2 s and 345678901 ns give 2000 + 345 = 2345 ms.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

static std::atomic<link_clock_fn> g_clock{mono_ms};

void linkSetLimits(const link_limits_st *limits)
{
    g_first_record_ms.store(limits ? limits->first_record_ms : 10000);
    g_record_ms.store(limits ? limits->record_ms : 10000);
    g_stall_ms.store(limits ? limits->stall_ms : 10000);
}

// Null restores mono_ms, so g_clock always holds a function and link_now can call it unchecked.
void linkSetClock(link_clock_fn now_ms) { g_clock.store(now_ms ? now_ms : mono_ms); }

static int64_t link_now() { return g_clock.load()(); }

static std::atomic<uint64_t> g_peers_refused{0};
static std::atomic<uint64_t> g_clients_dropped{0};
static std::atomic<uint64_t> g_wpl_refused{0};
static std::atomic<uint64_t> g_records_skipped{0};

void linkStats(link_stats_st *out)
{
    if (!out) return;
    out->peers_refused = g_peers_refused.load();
    out->clients_dropped = g_clients_dropped.load();
    out->wpl_refused = g_wpl_refused.load();
    out->records_skipped = g_records_skipped.load();
}

int linkPosValid(double lon, double lat)
{
    // The poles are excluded although 180 degrees of longitude is allowed: read_points divides by
    // 1 - sin(lat), which is 0 at latitude 90.
    return std::isfinite(lon) && std::isfinite(lat) && lon >= -180.0 && lon <= 180.0 && lat > -90.0 &&
           lat < 90.0;
}

// Converting to host order puts the first octet on top: 0x7F000001 >> 24 is 127. The whole 127/8
// block passes, not just one address.
static bool loopback(uint32_t addr_net) { return (ntohl(addr_net) >> 24) == 127; }

// ---------------------------------------------------------------------------
// Push requests

int commPortSHCOMSend(void)
{
    // The event carries no data. The loop works out what changed from update counters and flags,
    // so several waiting requests lead to one round of sends.
    comm_event_st *ev = evtGetFree();
    if (!ev) return RC_ENOMEM;
    ev->type = EVT_PUSH;
    ev->source = -1;
    ev->ports_written = 0;
    ev->data.len = 0;
    // Without a queue nobody would take the event over, so it has to be given back here.
    if (!oneQueue) {
        evtReleaseFree(ev);
        return RC_ENOTAVAIL;
    }
    evtSendTo(oneQueue, ev);
    return 0;
}

// ---------------------------------------------------------------------------
// Records sent

// Sends the payload built in bv, or drops it when building failed.
static int send_built(bv_st *bv)
{
    // The builders leave their bv_save results unchecked, so a failure is looked for once, here,
    // before anything reaches the socket. Length 0 discards the unfinished payload.
    if (bv->error) {
        bv->length = 0;
        return bv->error;
    }
    bv_write_record_sock(bv);
    return bv->error;
}

int shipWrite(ship_st *ship, bv_st *bv)
{
    if (!ship || !bv) return RC_EINVAL;
    // One bit per source, lowest first: source 11 sets bit 11 % 8 = 3 of map[11 / 8 = 1], value
    // 0x08. Five bytes hold 40 sources; with more, the array and the length passed to bv_save_bin
    // must both grow.
    uint8_t map[5] = {0, 0, 0, 0, 0};
    {
        // The lock covers building only and is released before send_built, so no thread waits for
        // the ship while the socket is written.
        ShipLockGuard g(ship);
        for (int i = 0; i < SRC_COUNT; i++) {
            int fresh = shipSrcFresh(ship, i);
            if (fresh) map[i / 8] |= uint8_t(1u << (i % 8));
            // The ship's own map may be missing or shorter than SRC_COUNT, so bits beyond nbits go
            // only into the record.
            if (ship->fresh_map.bits && i < ship->fresh_map.nbits) {
                if (fresh)
                    bm_bit_set(&ship->fresh_map, i);
                else
                    bm_bit_clr(&ship->fresh_map, i);
            }
        }
        // The order of these calls is the record layout the client decodes. Latitude comes first
        // here, while the info and route records put longitude first.
        bv_save_int32(bv, LINK_REC_SHIP);
        bv_save_double(bv, ship->lat);
        bv_save_double(bv, ship->lon);
        bv_save_double(bv, ship->sog);
        bv_save_double(bv, ship->cog_true);
        bv_save_double(bv, ship->heading_true);
        bv_save_double(bv, ship->heading_mag);
        bv_save_double(bv, ship->stw);
        bv_save_double(bv, ship->rot);
        bv_save_double(bv, ship->drift);
        bv_save_double(bv, ship->set);
        bv_save_int64(bv, ship->time);
        bv_save_int32(bv, int32_t(ship->status));
        bv_save_bin(bv, map, 5);
    }
    return send_built(bv);
}

static bool active_valid(const ship_st *s)
{
    return s->route && s->route_active >= 0 && s->route_active < s->route_count;
}

int shipWriteInfo(ship_st *ship, bv_st *bv)
{
    if (!ship || !bv) return RC_EINVAL;
    nmea_conf_st *conf = ship->conf;
    if (!conf) return RC_EINVAL;
    {
        ShipLockGuard g(ship);
        bv_save_int32(bv, LINK_REC_INFO);
        bv_save_int32(bv, ship->route_serial);
        bv_save_int32(bv, ship->route_active);
        if (active_valid(ship)) {
            const route_point_st &p = ship->route[ship->route_active];
            bv_save_double(bv, p.lon);
            bv_save_double(bv, p.lat);
            bv_save_double(bv, conf->arrival_dist);
            bv_save_double(bv, ship->leg_perp);
        } else {
            // Zeros take the place of the position, arrival distance and leg_perp, so the later
            // fields keep their offsets without an active point.
            for (int i = 0; i < 4; i++) bv_save_double(bv, 0.0);
        }
        bv_save_int32(bv, int32_t(ship->nav_options));
        // An anchor without a position is sent the same way as a switched-off alarm, so after a
        // mode 1 anchor record clients see no anchor until a position is stored.
        if (!(conf->alarm_flags & 0x4) || conf->anchor_lon == SHIP_NO_VALUE || conf->anchor_lat == SHIP_NO_VALUE) {
            bv_save_double(bv, SHIP_NO_VALUE);
            bv_save_double(bv, SHIP_NO_VALUE);
            bv_save_double(bv, 0.0);
            bv_save_int32(bv, 0);
        } else {
            bv_save_double(bv, conf->anchor_lon);
            bv_save_double(bv, conf->anchor_lat);
            bv_save_double(bv, conf->anchor_radius);
            bv_save_int32(bv, conf->anchor_extra);
        }
        bv_save_double(bv, conf->dim_bow);
        bv_save_double(bv, conf->dim_stern);
        bv_save_double(bv, conf->dim_port);
        bv_save_double(bv, conf->dim_stbd);
        bv_save_double(bv, conf->cpa_dist);
        bv_save_int32(bv, conf->cpa_time);
    }
    return send_built(bv);
}

int shipNavBackWrite(ship_st *ship, bv_st *bv)
{
    if (!ship || !bv) return RC_EINVAL;
    {
        ShipLockGuard g(ship);
        // The count goes out ahead of the points and must match them, so a null route is sent as 0
        // points whatever route_count says.
        int n = ship->route ? ship->route_count : 0;
        bv_save_int32(bv, LINK_REC_ROUTE_BACK);
        bv_save_int32(bv, n);
        bv_save_int32(bv, ship->route_active);
        bv_save_int32(bv, ship->route_serial);
        for (int i = 0; i < n; i++) {
            const route_point_st &p = ship->route[i];
            bv_save_double(bv, p.lon);
            bv_save_double(bv, p.lat);
            bv_save_int32(bv, int32_t(p.kind));
            bv_save_int32(bv, p.number);
            bv_save_str(bv, p.name ? p.name : "");
        }
    }
    return send_built(bv);
}

int wndListWrite(nmea_conf_st *conf, bv_st *bv)
{
    if (!conf || !bv) return RC_EINVAL;
    // Held from reading the count to the last name: wndListSet changing the list in between would
    // make the announced number wrong.
    pthread_mutex_lock(&conf->lock);
    uint32_t n = conf->window_names.count;
    bv_save_int32(bv, LINK_REC_WNDLIST);
    bv_save_int32(bv, int32_t(n));
    for (uint32_t i = 0; i < n; i++) {
        // An entry without text is sent as an empty string and not left out, which keeps the
        // number of strings equal to the count.
        auto *b = static_cast<data_buf_st *>(obj_set_get(&conf->window_names, sizeof(data_buf_st), i));
        bv_save_str(bv, b && b->data ? reinterpret_cast<const char *>(b->data) : "");
    }
    pthread_mutex_unlock(&conf->lock);
    return send_built(bv);
}

// ---------------------------------------------------------------------------
// Records received

static void free_points(route_point_st *pts, int n)
{
    // Entries that were not reached hold null names from calloc, which free accepts, so a partly
    // filled array can be passed with its full size.
    if (!pts) return;
    for (int i = 0; i < n; i++) free(pts[i].name);
    free(pts);
}

// Reads n points (route form with kind and number, or waypoint form) into a
// new array. 0, -17 malformed, -9 no memory.
static int read_points(bv_st *bv, int n, bool route, route_point_st **out)
{
    *out = nullptr;
    // Room for at least one point, because calloc may return null for a size of 0 and null must
    // mean out of memory only.
    auto *pts = static_cast<route_point_st *>(calloc(size_t(n > 0 ? n : 1), sizeof(route_point_st)));
    if (!pts) return RC_ENOMEM;
    for (int i = 0; i < n; i++) {
        route_point_st &p = pts[i];
        // The waypoint form carries neither field, so its points get kind 1 and their index as
        // number.
        int32_t kind = 1, number = i;
        // Leaving the loop early counts as failure only through bv->error, the one thing tested
        // afterwards. A new check in this loop has to set it, as the position check does.
        if (bv_load_double(bv, &p.lon) || bv_load_double(bv, &p.lat)) break;
        if (route && (bv_load_int32(bv, &kind) || bv_load_int32(bv, &number))) break;
        int size = 0;
        if (bv_load_str(bv, nullptr, &p.name, &size)) break;
        if (!linkPosValid(p.lon, p.lat)) {
            bv->error = RC_EMALFORMED;
            break;
        }
        p.kind = uint32_t(kind);
        p.number = number;
        p.lon_rad = p.lon * M_PI / 180.0;
        double s = std::sin(p.lat * M_PI / 180.0);
        // Mercator ordinate on a unit sphere. At latitude 30, s = 0.5 and 0.5 * ln(1.5 / 0.5) =
        // 0.549.
        p.merc_y = 0.5 * std::log((1.0 + s) / (1.0 - s));
        nmeaWptName(&p, i);
    }
    if (bv->error) {
        free_points(pts, n);
        return bv->error == RC_ENOMEM ? RC_ENOMEM : RC_EMALFORMED;
    }
    *out = pts;
    return 0;
}

static void nav_slots_unset(ship_st *ship)
{
    // Values computed for the old route must not outlive it. The loop depends on the order of the
    // slot numbers: a slot inserted between these two is invalidated as well. Both callers hold
    // the ship's lock.
    for (int i = SRC_BTN; i <= SRC_ETE_DEST; i++) shipSrcInvalidate(ship, i);
    shipSrcInvalidate(ship, SRC_SHIP_INFO);
}

int shipNavFree(ship_st *ship)
{
    if (!ship) return RC_EINVAL;
    // Pointer, count and active index change under one lock, so a thread that holds it sees either
    // the old route or none.
    ShipLockGuard g(ship);
    free_points(ship->route, ship->route_count);
    ship->route = nullptr;
    ship->route_count = 0;
    ship->route_active = -1;
    ship->route_serial = 0;
    ship->route_prev = -1;
    nav_slots_unset(ship);
    return 0;
}

int shipNavRead(ship_st *ship, bv_st *bv)
{
    if (!ship || !bv) return RC_EINVAL;
    int32_t count = 0, active = 0, serial = 0;
    bv_load_int32(bv, &count);
    bv_load_int32(bv, &active);
    bv_load_int32(bv, &serial);
    if (bv->error) return bv->error;
    // The count sizes an allocation, so it is bounded before read_points uses it.
    if (count < 0 || count > LINK_MAX_POINTS) return RC_EMALFORMED;
    // The new route is read aside: a malformed record leaves the current one.
    route_point_st *pts = nullptr;
    int rc = read_points(bv, count, true, &pts);
    if (rc) return rc;
    // Parsing is done, so the lock is held only for the swap. From here the ship owns the array
    // and its names.
    ShipLockGuard g(ship);
    free_points(ship->route, ship->route_count);
    ship->route = pts;
    ship->route_count = count;
    // An index outside the route means no active point and does not refuse the record: with 3
    // points, 0 to 2 are kept and 3 becomes -1.
    ship->route_active = (active >= -1 && active < count) ? active : -1;
    ship->route_serial = serial;
    ship->route_prev = -1;
    nav_slots_unset(ship);
    return 0;
}

int shipWplRead(ship_st *ship, bv_st *bv)
{
    if (!ship || !bv) return RC_EINVAL;
    int32_t count = 0;
    if (bv_load_int32(bv, &count)) return bv->error;
    if (count < 0 || count > LINK_MAX_POINTS) return RC_EMALFORMED;
    route_point_st *pts = nullptr;
    int rc = read_points(bv, count, false, &pts);
    if (rc) return rc;
    ShipLockGuard g(ship);
    // The list is taken whole or not at all. A full queue still returns 0, since any other result
    // would make receive drop the client.
    if (ship->wpl_queue.count + uint32_t(count) > LINK_WPL_QUEUE_MAX) {
        g.unlock();
        free_points(pts, count);
        g_wpl_refused++;
        RC_LOG(RC_LOG_WARN, "Chart-plotter link: WPL queue full, %d waypoints not queued\n", count);
        return 0;
    }
    ship->wpl_queue.flags |= OBJ_SET_DOUBLE;  // lists of thousands arrive at once
    int i = 0;
    for (; i < count; i++) {
        void *slot = obj_set_alloc(&ship->wpl_queue, sizeof(route_point_st));
        if (!slot) break;
        memcpy(slot, &pts[i], sizeof(route_point_st));
        pts[i].name = nullptr;  // owned by the queue now
    }
    // Moved entries now have null names, so free_points releases only the names that stayed behind
    // and the array itself.
    g.unlock();
    free_points(pts, count);
    // Points moved before an allocation failed stay queued even though the call reports RC_ENOMEM.
    return i < count ? RC_ENOMEM : 0;
}

int wndReadSet(nmea_conf_st *conf, bv_st *bv)
{
    if (!conf || !bv) return RC_EINVAL;
    int32_t code = 0;
    if (bv_load_int32(bv, &code)) return bv->error;
    ui_event_cb_t cb = nmeaGetUiCb(conf);
    // Codes outside 1 to 34 are ignored without an error. 35 is the code anchorReadSet raises
    // itself, so a client cannot trigger it through this record.
    if (code >= 1 && code <= 34 && cb) cb(code);
    return bv->error;
}

int anchorReadSet(ship_st *ship, bv_st *bv)
{
    if (!ship || !bv) return RC_EINVAL;
    nmea_conf_st *conf = ship->conf;
    if (!conf) return RC_EINVAL;
    int32_t mode = 0, extra = 0;
    double lon = 0, lat = 0, radius = 0;
    bv_load_int32(bv, &mode);
    bv_load_double(bv, &lon);
    bv_load_double(bv, &lat);
    bv_load_double(bv, &radius);
    bv_load_int32(bv, &extra);
    if (bv->error) return bv->error;
    // An unknown mode is ignored and the client stays connected, whereas a bad position or radius
    // in mode 2 refuses the record.
    if (mode < 0 || mode > 2) return 0;
    // Only mode 2 stores the position and radius, so the values sent along with modes 0 and 1 are
    // not checked.
    if (mode == 2 && (!linkPosValid(lon, lat) || !nmeaMeasureAccepts(NMEA_MEASURE_ANCHOR_RADIUS, radius)))
        return RC_EMALFORMED;
    {
        ShipLockGuard g(ship);
        // Mode 0 switches the alarm off and leaves the stored position, mode 1 switches it on with
        // the position unset, and mode 2 switches it on at the given position.
        if (mode == 0) {
            conf->alarm_flags &= ~0x4u;
        } else if (mode == 1) {
            conf->alarm_flags |= 0x4u;
            conf->anchor_lon = SHIP_NO_VALUE;
            conf->anchor_lat = SHIP_NO_VALUE;
        } else {
            conf->alarm_flags |= 0x4u;
            conf->anchor_lon = lon;
            conf->anchor_lat = lat;
            conf->anchor_radius = radius;
        }
        conf->anchor_extra = extra;
        ship->flags |= SHIP_F_ANCHOR_CONF;
    }
    // The callback runs after the guard's scope has ended, so it can take the ship's lock or be
    // slow without blocking other threads.
    ui_event_cb_t cb = nmeaGetUiCb(conf);
    if (cb) cb(35);
    return 0;
}

int shipAnchorSet(ship_st *ship, int mode)
{
    if (!ship) return RC_EINVAL;
    nmea_conf_st *conf = ship->conf;
    // Mode 2 of the anchor record has no counterpart here because this call takes no position.
    // Other modes change nothing and return 0.
    if (!conf || mode < 0 || mode > 1) return 0;
    ShipLockGuard g(ship);
    if (mode == 0) {
        conf->alarm_flags &= ~0x4u;
    } else {
        conf->alarm_flags |= 0x4u;
        conf->anchor_lon = SHIP_NO_VALUE;
        conf->anchor_lat = SHIP_NO_VALUE;
    }
    ship->flags |= SHIP_F_ANCHOR_CONF;
    return 0;
}

int shipUpdateConf(ship_st *ship, nmea_conf_st *conf)
{
    if (!ship || !conf) return RC_EINVAL;
    // Mirrors bit 0x400 of alarm_flags into bit 0x1 of nav_options, which shipWriteInfo sends to
    // the clients.
    if (conf->alarm_flags & 0x400)
        ship->nav_options |= 0x1u;
    else
        ship->nav_options &= ~0x1u;
    return 0;
}

static void names_clear(obj_set_st *set)
{
    // Each entry owns a text buffer apart from the set's storage, so the buffers go first. The
    // caller holds the configuration's lock.
    for (uint32_t i = 0; i < set->count; i++)
        evtBufFree(static_cast<data_buf_st *>(obj_set_get(set, sizeof(data_buf_st), i)));
    obj_set_free(set);
}

int wndListSet(nmea_conf_st *conf, const char *const *names)
{
    if (!conf) return RC_EINVAL;
    int rc = 0;
    pthread_mutex_lock(&conf->lock);
    // The old names go before the new ones are copied, so running out of memory leaves the names
    // copied so far and not the previous list.
    names_clear(&conf->window_names);
    for (const char *const *n = names; n && *n; n++) {
        auto *b = static_cast<data_buf_st *>(obj_set_alloc(&conf->window_names, sizeof(data_buf_st)));
        if (!b) {
            rc = RC_ENOMEM;
            break;
        }
        if (evtBufSet(b, *n, strlen(*n)) != 0) {
            // Takes back the entry just added, so the list holds no name without its text.
            obj_set_delete(&conf->window_names, sizeof(data_buf_st), int(conf->window_names.count) - 1);
            rc = RC_ENOMEM;
            break;
        }
    }
    __atomic_fetch_or(&conf->flags, uint32_t(NMEA_CONF_WINDOWS_CHANGED), __ATOMIC_ACQ_REL);
    pthread_mutex_unlock(&conf->lock);
    // Comes after the flag is raised and the lock released, so the loop finds both ready. If the
    // request cannot be queued, the flag stays up and the next push sends the list.
    commPortSHCOMSend();
    return rc;
}

int wndListReset(nmea_conf_st *conf)
{
    if (!conf) return RC_EINVAL;
    pthread_mutex_lock(&conf->lock);
    __atomic_fetch_and(&conf->flags, ~uint32_t(NMEA_CONF_WINDOWS_CHANGED), __ATOMIC_ACQ_REL);
    pthread_mutex_unlock(&conf->lock);
    return 0;
}

// ---------------------------------------------------------------------------
// Clients

static bool client_free(const link_client_st *c) { return c->read_ctx.sock < 0; }

int auxCommClose(link_client_st *client)
{
    // A free slot is refused here, so the shutdown loop can call this for every slot.
    if (!client || client_free(client)) return RC_ENOTAVAIL;
    // Both contexts hold the same descriptor, so it is closed once.
    close(client->read_ctx.sock);
    bv_free(&client->read_ctx);
    bv_free(&client->write_ctx);
    memset(static_cast<void *>(client), 0, sizeof *client);
    // -1 marks a slot as free. Zeroing alone would leave 0, a valid descriptor, and the slot would
    // look taken.
    client->read_ctx.sock = -1;
    client->write_ctx.sock = -1;
    return 0;
}

// The slot is zeroed and free when this returns, so the caller must not go on using the client.
static void drop(link_client_st *c, int index, const char *why, int rc)
{
    RC_LOG(RC_LOG_WARN, "Chart-plotter link: client %d dropped: %s (%d)\n", index, why, rc);
    g_clients_dropped++;
    auxCommClose(c);
}

static void client_open(link_client_st *c, int fd, comm_port_st *port)
{
    memset(static_cast<void *>(c), 0, sizeof *c);
    c->read_ctx.sock = fd;
    c->read_ctx.fd = -1;
    c->read_ctx.flags = BV_READ | BV_SOCKET | BV_PARTIAL;
    c->write_ctx.sock = fd;
    c->write_ctx.fd = -1;
    c->write_ctx.flags = BV_WRITE | BV_SOCKET | BV_PARTIAL;
    c->write_ctx.rec_type = LINK_REC_TYPE;
    // Sends never wait: what the socket cannot take now waits in the backlog.
    c->write_ctx.backlog_limit = LINK_BACKLOG_MAX;
    c->write_ctx.stop = &port->stop;
    // Connecting starts both the wait for the first record and the stall timer.
    c->opened_ms = c->moved_ms = link_now();
}

// An error of the link's own with the reason of the call that failed (its
// errno), which the log then need not add.
static void say_failed(const char *what)
{
    // Saved first, because later calls may overwrite errno.
    int e = errno;
    errno = 0;
    RC_LOG(RC_LOG_ERR, "Chart-plotter link: %s: %s\n", what, strerror(e));
}

namespace {

// State of one run of the link, created by commPortRunShip and passed by reference. The port,
// conf, ship and ais pointers are borrowed, and the last three may be null, which is why the
// senders test them.
struct link_st {
    comm_port_st *port;
    nmea_conf_st *conf;
    ship_st *ship;
    ais_mgr_st *ais;
    int lsock = -1;
    link_client_st clients[LINK_MAX_CLIENTS];
    uint32_t seen[4] = {0, 0, 0, 0};  // updates of slots 1, 2, 3, 38
    // Result of the latest record whose kind counts; a later success clears it. It decides whether
    // the port reports a failure when the link ends.
    bool last_failed = false;
    port_accept_st acc{};  // accept failures: back-off, said once

    int connected() const
    {
        int n = 0;
        for (const auto &c : clients) n += !client_free(&c);
        return n;
    }
};

// RC_EAGAIN means the rest of the record waits in the backlog, which is no reason to drop the
// client.
bool ok_send(int rc) { return rc == 0 || rc == RC_EAGAIN; }

uint32_t updates(const ship_st *ship, int slot)
{
    // Relaxed order is enough, since the counter only shows that something changed and the values
    // themselves are read later under the ship's lock.
    return __atomic_load_n(&ship->sources[slot].updates, __ATOMIC_RELAXED);
}

// A client is behind while its backlog holds bytes: its socket cannot take
// a record now.
bool behind(const link_client_st *c) { return bv_backlog(&c->write_ctx) > 0; }

// Notes when the backlog began or shrank: a backlog that stays put for the
// stall limit drops the client.
void track(link_client_st *c)
{
    uint32_t b = bv_backlog(&c->write_ctx);
    // Going from 0 to 500 bytes starts the timer and from 500 to 300 restarts it, but growth from
    // 300 to 700 does not, so new output cannot hide a client that has stopped reading. Call this
    // after each send or flush.
    if (b < c->backlog_seen || (c->backlog_seen == 0 && b > 0)) c->moved_ms = link_now();
    c->backlog_seen = b;
}

int write_kind(link_st &L, link_client_st *c, uint32_t owe)
{
    // Takes a single flag, not a mask: anything but the first two is sent as the window list.
    // Callers make sure a ship exists, since the RC_EINVAL for a null one would drop the client.
    switch (owe) {
    case LINK_C_OWE_SHIP: return shipWrite(L.ship, &c->write_ctx);
    case LINK_C_OWE_INFO: return shipWriteInfo(L.ship, &c->write_ctx);
    default: return wndListWrite(L.conf, &c->write_ctx);
    }
}

// Sends record 1, 8 or 10 now, or owes it while the client is behind. The
// result of the send (0 when owed).
int deliver(link_st &L, link_client_st *c, uint32_t owe)
{
    if (behind(c)) {
        // Counted once per owed record. Further changes merge into the same flag, because the
        // record is built from current data when it is finally sent.
        if (!(c->flags & owe)) g_records_skipped++;
        c->flags |= owe;
        return 0;
    }
    // Cleared before the write: after RC_EAGAIN the record sits in the backlog and must not be
    // sent a second time.
    c->flags &= ~owe;
    int rc = write_kind(L, c, owe);
    track(c);
    return rc;
}

void catch_up(link_st &L)
{
    for (int i = 0; i < LINK_MAX_CLIENTS; i++) {
        link_client_st *c = &L.clients[i];
        if (client_free(c)) continue;
        // Old bytes go first; if the backlog empties, the client can take new records in the same
        // pass.
        int rc = bv_flush_sock(&c->write_ctx);
        track(c);
        if (!ok_send(rc)) goto fail;
        // Records owed from pushes that skipped the client, with what is
        // current now.
        for (uint32_t owe : {LINK_C_OWE_SHIP, LINK_C_OWE_INFO, LINK_C_OWE_WNDLIST}) {
            if (!(c->flags & owe) || behind(c)) continue;
            // A ship or info record owed to a client that has since unsubscribed is forgotten, not
            // sent.
            if (owe != LINK_C_OWE_WNDLIST && (!(c->flags & LINK_C_SHIP_WANTED) || !L.ship)) {
                c->flags &= ~owe;
                continue;
            }
            if (!ok_send(rc = deliver(L, c, owe))) goto fail;
        }
        // The window list goes to every new client without a subscription. Each first-time step
        // tests behind again, so a slow client gets its records spread over several passes.
        if (!(c->flags & LINK_C_WNDLIST_SENT) && L.conf && !behind(c)) {
            if (!ok_send(rc = deliver(L, c, LINK_C_OWE_WNDLIST))) goto fail;
            c->flags |= LINK_C_WNDLIST_SENT;
        }
        if ((c->flags & LINK_C_SHIP_WANTED) && L.ship) {
            if (!(c->flags & LINK_C_INFO_SENT) && !behind(c)) {
                if (!ok_send(rc = deliver(L, c, LINK_C_OWE_INFO))) goto fail;
                c->flags |= LINK_C_INFO_SENT;
            }
            if (!(c->flags & LINK_C_ROUTE_SENT) && !behind(c)) {
                bool has_route;
                {
                    // Held only for the test, because shipNavBackWrite takes the lock itself.
                    ShipLockGuard g(L.ship);
                    has_route = L.ship->route && L.ship->route_count > 0;
                }
                if (has_route && !ok_send(rc = shipNavBackWrite(L.ship, &c->write_ctx))) goto fail;
                track(c);
                // Set even when there was no route, so this step is done once and a route that
                // appears later does not go out from here.
                c->flags |= LINK_C_ROUTE_SENT;
            }
        }
        // Also runs again for a client that subscribed anew or missed changes, since both clear
        // LINK_C_AIS_SENT.
        if ((c->flags & LINK_C_AIS_WANTED) && !(c->flags & LINK_C_AIS_SENT) && !behind(c)) {
            if (L.ais && aisHasData(L.ais) && !ok_send(rc = aisWriteInitial(L.ais, &c->write_ctx))) goto fail;
            track(c);
            c->flags |= LINK_C_AIS_SENT;
        }
        continue;
    fail:
        drop(c, i, "send failed", rc);
    }
}

void push(link_st &L)
{
    evt_queue_st *q = L.port->out_queue;
    bool pushed = false;
    // Empties the queue before acting, so a burst of requests costs one comparison of the
    // counters.
    for (comm_event_st *ev; (ev = evtPop(q)) != nullptr;) {
        if (ev->type & EVT_PUSH) pushed = true;
        evtReleaseFree(ev);
    }
    if (!pushed) return;
    if (L.connected() == 0) {
        // Nobody to tell; a client that connects later gets the window
        // list in its catch-up.
        if (L.conf && (__atomic_load_n(&L.conf->flags, __ATOMIC_ACQUIRE) & NMEA_CONF_WINDOWS_CHANGED))
            wndListReset(L.conf);
        return;
    }

    bool ship_changed = false, info_changed = false, wnd_changed = false;
    if (L.ship && L.ship->sources) {
        uint32_t u1 = updates(L.ship, SRC_POS), u2 = updates(L.ship, SRC_SOG), u3 = updates(L.ship, SRC_COG_TRUE);
        // Only position, speed and true course trigger the ship record. Its other values, such as
        // heading, travel with the next change of one of these.
        if (u1 != L.seen[0] || u2 != L.seen[1] || u3 != L.seen[2]) {
            ship_changed = true;
            L.seen[0] = u1;
            L.seen[1] = u2;
            L.seen[2] = u3;
        }
        uint32_t u38 = updates(L.ship, SRC_SHIP_INFO);
        if (u38 != L.seen[3]) {
            info_changed = true;
            L.seen[3] = u38;
        }
    }
    if (L.conf && (__atomic_load_n(&L.conf->flags, __ATOMIC_ACQUIRE) & NMEA_CONF_WINDOWS_CHANGED)) {
        wnd_changed = true;
        // Lowered before the list is sent: a wndListSet during the sends raises it again and gets
        // its own round. Lowering it afterwards would lose that change.
        wndListReset(L.conf);
    }
    // No client is waited for: one whose socket is full is skipped and gets
    // the records it missed, as they are then, once it reads again.
    for (int i = 0; i < LINK_MAX_CLIENTS; i++) {
        link_client_st *c = &L.clients[i];
        if (client_free(c)) continue;
        int rc = 0;
        if (ship_changed && (c->flags & LINK_C_SHIP_WANTED) && !ok_send(rc = deliver(L, c, LINK_C_OWE_SHIP)))
            goto fail;
        if (info_changed && (c->flags & LINK_C_SHIP_WANTED) && !ok_send(rc = deliver(L, c, LINK_C_OWE_INFO)))
            goto fail;
        if (wnd_changed && !ok_send(rc = deliver(L, c, LINK_C_OWE_WNDLIST))) goto fail;
        continue;
    fail:
        drop(c, i, "send failed", rc);
    }
}

void ais_push(link_st &L)
{
    if (!L.ais || !aisWantWrite(L.ais)) return;
    uint32_t mask = 0;
    for (int i = 0; i < LINK_MAX_CLIENTS; i++) {
        link_client_st *c = &L.clients[i];
        if (client_free(c) || !(c->flags & (LINK_C_AIS_WANTED | LINK_C_AIS_SENT))) continue;
        if (behind(c)) {
            // It misses these changes: the whole table goes again once it
            // can take it.
            c->flags &= ~LINK_C_AIS_SENT;
            continue;
        }
        // One bit per client slot: slot 3 has 1 << 3 = 0x8.
        uint32_t bit = 1u << (i % 32);
        int rc = aisWrite(L.ais, &c->write_ctx, bit);
        track(c);
        // A partly sent record counts as delivered, because the backlog holds the rest.
        if (rc == 0 || c->write_ctx.error == RC_EAGAIN)
            mask |= bit;
        else
            drop(c, i, "AIS send failed", rc);
    }
    // Called even when no client took anything, with a mask of 0, so every round of changes is
    // closed.
    aisEndWrite(L.ais, mask);
}

// Closes connections past their time limits.
void check_limits(link_st &L)
{
    // One time for the whole pass, so all clients are measured against the same moment.
    const int64_t now = link_now();
    const int64_t first = g_first_record_ms.load(), whole = g_record_ms.load(), stall = g_stall_ms.load();
    for (int i = 0; i < LINK_MAX_CLIENTS; i++) {
        link_client_st *c = &L.clients[i];
        if (client_free(c)) continue;
        // With a limit of 10000, a client that connected at 5000 and sent nothing is dropped at
        // 15000. The tests are chained because drop zeroes the fields the later ones would read.
        if (c->records == 0 && now - c->opened_ms >= first)
            drop(c, i, "no record within the time limit after connecting", RC_EAGAIN);
        else if (c->record_ms && now - c->record_ms >= whole)
            drop(c, i, "record not completed within the time limit", RC_EAGAIN);
        else if (behind(c) && now - c->moved_ms >= stall)
            drop(c, i, "takes no data", RC_EAGAIN);
    }
}

void wake_write(void *arg)
{
    const char b = 1;
    ssize_t n = write(*static_cast<int *>(arg), &b, 1);
    (void)n;  // a full pipe wakes the link all the same
}

// Takes every pending connection.
void accept_all(link_st &L)
{
    for (;;) {
        sockaddr_in sa;
        socklen_t len = sizeof sa;
        int fd = accept4(L.lsock, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        int say = 0;
        // errno is handed over directly after accept4, before another call can change it.
        port_accept_rc got = portAcceptResult(&L.acc, fd, errno, &say);
        if (say) say_failed("failed while accepting a connection");
        if (got == PORT_ACCEPT_AGAIN) continue;
        if (got != PORT_ACCEPT_TAKEN) return;  // nothing waiting, or a back-off before the next try
        // The sender's address is checked for each connection, in addition to the loopback address
        // the socket is bound to.
        if (sa.sin_family != AF_INET || !loopback(sa.sin_addr.s_addr)) {
            g_peers_refused++;
            RC_LOG(RC_LOG_WARN, "Chart-plotter link: connection from a non-loopback address refused\n");
            close(fd);
            continue;
        }
        link_client_st *slot = nullptr;
        for (auto &c : L.clients)
            if (client_free(&c)) {
                slot = &c;
                break;
            }
        // A connection too many is accepted and closed. Left pending, it would keep the listening
        // socket readable and end every wait at once.
        if (!slot) {
            g_peers_refused++;
            RC_LOG(RC_LOG_WARN, "Chart-plotter link: %d clients connected, new connection refused\n",
                   int(LINK_MAX_CLIENTS));
            close(fd);
            continue;
        }
        // The slot owns the descriptor from here on, and auxCommClose closes it.
        client_open(slot, fd, L.port);
        RC_LOG(RC_LOG_INFO, "Chart-plotter link: new client %d\n", int(slot - L.clients));
    }
}

}  // namespace

int linkHandleRecord(nmea_conf_st *conf, link_client_st *c, int *handled)
{
    // Stays 0 on the early returns, so these do not touch last_failed. A non-zero result still
    // makes receive drop the client.
    if (handled) *handled = 0;
    if (!c) return RC_EINVAL;
    ship_st *ship = conf ? conf->ship : nullptr;
    bv_st *bv = &c->read_ctx;
    if (bv->rec_type != LINK_REC_TYPE) return RC_EMALFORMED;
    int32_t kind = 0;
    if (bv_load_int32(bv, &kind)) return RC_EMALFORMED;
    int rc = 0;
    bool counts = true;  // kinds whose failure drops the client
    switch (kind) {
    case LINK_REC_ROUTE:
        if (!ship) return RC_EINVAL;
        rc = shipNavRead(ship, bv);
        if (rc == 0) {
            // shipNavRead has released the lock by now, so it is taken again to set the flags and
            // recalculate as one step.
            ShipLockGuard g(ship);
            ship->flags |= SHIP_F_LEG_CHANGED | SHIP_F_ROUTE_REPLACED;
            shipNavCalc(ship);
        }
        break;
    case LINK_REC_ROUTE_CLEAR:
        if (!ship) return RC_EINVAL;
        rc = shipNavFree(ship);
        if (rc == 0) {
            ShipLockGuard g(ship);
            ship->flags |= SHIP_F_ROUTE_REPLACED;
        }
        break;
    case LINK_REC_AIS_SUB: {
        counts = false;
        int32_t on = 0;
        if (bv_load_int32(bv, &on) == 0) {
            // Subscribing again clears LINK_C_AIS_SENT, so a client can ask for the whole table
            // once more.
            if (on)
                c->flags = (c->flags | LINK_C_AIS_WANTED) & ~LINK_C_AIS_SENT;
            else
                c->flags &= ~(LINK_C_AIS_WANTED | LINK_C_AIS_SENT);
        }
        break;
    }
    case LINK_REC_SHIP_SUB: {
        counts = false;
        int32_t on = 0;
        if (bv_load_int32(bv, &on) == 0) {
            // Leaves the info and route marks alone, so unsubscribing and subscribing again does
            // not repeat those two records.
            if (on)
                c->flags |= LINK_C_SHIP_WANTED;
            else
                c->flags &= ~LINK_C_SHIP_WANTED;
        }
        break;
    }
    case LINK_REC_WPL: rc = ship ? shipWplRead(ship, bv) : RC_EINVAL; break;
    case LINK_REC_WND_SHOW: rc = conf ? wndReadSet(conf, bv) : RC_EINVAL; break;
    case LINK_REC_ANCHOR: rc = ship ? anchorReadSet(ship, bv) : RC_EINVAL; break;
    // Unknown kinds are skipped without an error, so a client that sends kinds this link does not
    // know stays connected.
    default: counts = false; break;
    }
    if (counts && handled) *handled = 1;
    return counts ? rc : 0;
}

namespace {

// Notes when the record being received began.
void note_partial(link_client_st *c)
{
    // A record is under way once a header byte has arrived or its payload is being received. The
    // start time is set once and kept, so trickling bytes do not extend the limit; 0 means no
    // record is open.
    bool partial = c->read_ctx.header_got > 0 || (c->read_ctx.flags & BV_RECEIVING);
    if (!partial)
        c->record_ms = 0;
    else if (!c->record_ms)
        c->record_ms = link_now();
}

void receive(link_st &L, link_client_st *c, int index)
{
    // The cap keeps one busy client from holding up the rest. What is left in the socket makes the
    // next wait return at once.
    for (int n = 0; n < LINK_RECORDS_PER_PASS && !client_free(c); n++) {
        int rc = bv_read_record_sock(&c->read_ctx);
        if (rc == RC_EAGAIN) {
            note_partial(c);
            return;
        }
        if (rc != 0) {
            drop(c, index, "receive failed", rc);
            return;
        }
        // The first complete record ends the connection time limit, whatever its kind.
        c->records++;
        c->record_ms = 0;
        int handled = 0;
        rc = linkHandleRecord(L.conf, c, &handled);
        if (handled) L.last_failed = rc != 0;
        if (rc != 0) {
            drop(c, index, "record refused", rc);
            return;
        }
    }
}

int listen_socket(comm_port_st *port)
{
    uint32_t addr = htonl(INADDR_LOOPBACK);
    // An address outside loopback is replaced, not refused, so the link still starts, though only
    // for local clients.
    if ((commPortGetFlags(port) & CPORT_F_ADDR) && port->addr != 0) {
        if (loopback(port->addr))
            addr = port->addr;
        else
            RC_LOG(RC_LOG_WARN, "Chart-plotter link: only a loopback address is served, using 127.0.0.1\n");
    }
    // The listener must not block, because accept_all calls accept4 until nothing is left.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        say_failed("cannot create its socket");
        return -1;
    }
    int one = 1;
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons(uint16_t(port->port));
    // Evaluation stops at the first call that fails, so errno belongs to that one. SO_REUSEADDR
    // lets a restarted link bind while old connections are still in TIME_WAIT.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 10) != 0) {
        char what[64];
        // snprintf may change errno, which say_failed reads, so it is saved and put back.
        int e = errno;
        snprintf(what, sizeof what, "cannot listen on port %d", port->port);
        errno = e;
        say_failed(what);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int commPortRunShip(comm_port_st *port)
{
    if (!port) return RC_EINVAL;
    auto *Lp = new (std::nothrow) link_st;
    commPortStateSet(port, PORT_STATE_INITIALIZING);
    if (Lp) {
        // The clients array has no initializer, so its slots are marked free here, before anything
        // tests them.
        for (auto &c : Lp->clients) {
            memset(static_cast<void *>(&c), 0, sizeof c);
            c.read_ctx.sock = c.write_ctx.sock = -1;
        }
        Lp->port = port;
        Lp->conf = port->conf;
        Lp->ship = port->conf ? port->conf->ship : nullptr;
        Lp->ais = port->conf ? port->conf->ais : nullptr;
        Lp->lsock = listen_socket(port);
    } else {
        errno = ENOMEM;
        say_failed("cannot set up");
    }
    // Push requests wake the wait below through a pipe.
    int wake[2] = {-1, -1};
    // Non-blocking at both ends: a sender must not hang on a full pipe, and the loop that empties
    // it ends when read finds nothing.
    if (Lp && Lp->lsock >= 0 && pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        say_failed("cannot create its wake-up pipe");
        close(Lp->lsock);
        Lp->lsock = -1;
    }
    // Every setup failure ends here. Queued events are released, and the port passes through the
    // failed state to off before the thread ends.
    if (!Lp || Lp->lsock < 0) {
        evtQueueDrain(port->out_queue);
        commPortStateSet(port, PORT_STATE_FAILED);
        delete Lp;
        commPortStateSet(port, PORT_STATE_OFF);
        commPortThreadEnd(port);
        return 0;
    }
    link_st &L = *Lp;
    commPortStateSet(port, PORT_STATE_RUNNING);
    RC_LOG(RC_LOG_INFO, "Chart-plotter link: listening on port %d\n", port->port);
    bool failed = false;
    // Requests queued before this line wake nothing but are not lost, since push looks at the
    // queue before the first wait.
    evtQueueSetWake(port->out_queue, wake_write, &wake[1]);
    // Fixed room (listener, wake-up, clients, stop descriptor): the loop
    // allocates nothing, so it has nothing to throw.
    pollfd fds[LINK_MAX_CLIENTS + 3];
    int owner[LINK_MAX_CLIENTS + 2];
    while (!failed && !commPortStopRequested(port)) {
        // Backlogs are flushed before the new records are sent, so more clients are ready to take
        // them.
        catch_up(L);
        push(L);
        ais_push(L);

        // Push requests come every 200 ms; a stop request ends the wait
        // through the stop descriptor, in the entry after the last. After a
        // failed accept the listening socket rests a while.
        int wait = portCheckMs(250);
        size_t nfds = 0;
        // poll ignores an entry with descriptor -1, so a resting listener keeps its place and
        // indexes 0 and 1 keep their meaning.
        fds[nfds] = pollfd{portAcceptWatch(&L.acc, &wait) ? L.lsock : -1, POLLIN, 0};
        owner[nfds++] = -1;
        fds[nfds] = pollfd{wake[0], POLLIN, 0};
        owner[nfds++] = -1;
        for (int i = 0; i < LINK_MAX_CLIENTS; i++)
            if (!client_free(&L.clients[i])) {
                // POLLOUT is asked for only with a backlog. An idle socket is nearly always
                // writable and would end every wait at once.
                short events = POLLIN | (behind(&L.clients[i]) ? POLLOUT : 0);
                fds[nfds] = pollfd{L.clients[i].read_ctx.sock, events, 0};
                owner[nfds++] = i;
            }
        int r = portPollStop(port, fds, pollSlots(fds), int(nfds), wait);
        if (r < 0) {
            // After an interrupted wait the revents fields say nothing, so the pass starts over.
            if (errno == EINTR) continue;
            RC_LOG(RC_LOG_ERR, "Chart-plotter link: failed while waiting for data\n");
            failed = true;
            break;
        }
        if (fds[1].revents) {
            char buf[64];
            // Emptied before push next looks at the queue: a request that arrives in between
            // leaves a new byte and ends the next wait.
            while (read(wake[0], buf, sizeof buf) > 0) {
            }
        }
        // New clients cannot disturb the loop below, since they take only free slots and owner
        // lists slots that were in use before the wait.
        if (fds[0].revents & POLLIN) accept_all(L);
        for (size_t k = 2; k < nfds; k++) {
            link_client_st *c = &L.clients[owner[k]];
            if ((fds[k].revents & POLLOUT) && !client_free(c)) {
                int rc = bv_flush_sock(&c->write_ctx);
                track(c);
                if (!ok_send(rc)) drop(c, owner[k], "send failed", rc);
            }
            // Any event but POLLOUT leads to a read, so a hang-up or error shows up as a failed
            // receive. The slot is tested again because the flush above may have dropped the
            // client.
            if ((fds[k].revents & ~POLLOUT) && !client_free(c)) receive(L, c, owner[k]);
        }
        // Runs after receiving, so data that arrived during this wait still counts towards the
        // limits.
        check_limits(L);
    }
    // Senders hold a pointer to wake[1] until this call, so it comes before the pipe is closed.
    evtQueueSetWake(port->out_queue, nullptr, nullptr);
    if (wake[0] >= 0) close(wake[0]);
    if (wake[1] >= 0) close(wake[1]);

    evtQueueDrain(port->out_queue);
    if (failed || L.last_failed) commPortStateSet(port, PORT_STATE_FAILED);
    // Uses auxCommClose and not drop, so an ordinary shutdown neither logs nor counts dropped
    // clients.
    for (auto &c : L.clients) auxCommClose(&c);
    close(L.lsock);
    delete Lp;
    commPortStateSet(port, PORT_STATE_OFF);
    commPortThreadEnd(port);
    return 0;
}
