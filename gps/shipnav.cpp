// Route navigation, odometer and alarm checks of the ship record.
#include "gps/shipnav.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "gps/nmead.h"
#include "s57/geometry.h"
#include "util/keyval.h"
#include "util/rc_log.h"

namespace {

// next_point and prev_point also return this when no point is left. It is below 0, so active_valid
// rejects it without a separate test.
constexpr int32_t kNoActive = -1;


// Alarm record bits.
enum : uint32_t { A_NODATA = 0x1, A_RAISED = 0x2, A_ACKREQ = 0x4, A_ACKED = 0x8 };

// Rounding down, not towards zero, brings negative angles up as well: -90 gives -90 + 360 = 270,
// and 450 gives 90.
double reduce360(double x) { return x - 360.0 * std::floor(x / 360.0); }

bool fresh(const ship_st* s, int k) { return shipSrcFresh(s, k) != 0; }

// A coordinate of -1000 means "not set", and one such coordinate is enough to reject the position,
// however fresh the source is.
bool pos_valid(const ship_st* s) {
    return fresh(s, SRC_POS) && s->lat != -1000.0 && s->lon != -1000.0;
}

void stamp(ship_st* s, int k) { shipSrcComputed(s, k); }
void invalidate(ship_st* s, int k) { shipSrcInvalidate(s, k); }

// Only the low four bits hold the kind of point; higher bits such as 0x100 are separate flags and
// must be masked off before comparing.
bool passed(const route_point_st& p) { return (p.kind & 0xF) == 4; }

// Must hold before route[route_active] is read. point_text and arrived index or judge the active
// point without testing it again.
bool active_valid(const ship_st* s) {
    return s->route && s->route_count > 0 && s->route_active >= 0 &&
           s->route_active < s->route_count;
}

// The search starts behind `from`, so -1 would begin at the first point. With points 0, 1
// (passed), 2, a call with 0 gives 2 and a call with 2 gives kNoActive.
int next_point(const ship_st* s, int from) {
    if (!s->route) return kNoActive;
    for (int i = from + 1; i < s->route_count; i++)
        if (!passed(s->route[i])) return i;
    return kNoActive;
}

// Passed points are skipped here too, so a leg starts at the nearest earlier point that is still
// part of the way. Index 0 has no previous point.
int prev_point(const ship_st* s, int from) {
    for (int i = from - 1; i >= 0; i--)
        if (!passed(s->route[i])) return i;
    return kNoActive;
}

bool has_leg_start(const ship_st* s) {
    return s->leg_start_lon != -1000.0 && s->leg_start_lat != -1000.0;
}

// A whole number of seconds, or false when it does not fit an int32.
bool seconds(double v, int32_t* out) {
    // Needed before the range test: NaN compares false with both limits and would slip through to
    // the cast.
    if (!std::isfinite(v)) return false;
    double t = std::trunc(v);
    if (t > (double)INT32_MAX || t < (double)INT32_MIN) return false;
    *out = (int32_t)t;
    return true;
}

// --- alarm record operations ---

void rec_clear(ship_alarm_st* r, uint32_t bits) {
    // Counts the end of an alarm that was up. Callers include A_RAISED in `bits`, so clearing
    // again on later ticks leaves event_seq alone.
    if (r->flags & A_RAISED) r->event_seq++;
    r->flags &= ~bits;
}

// An acknowledged alarm stays quiet while its cause lasts: A_ACKED blocks a new raise until a
// check clears it, usually when the condition has ended.
void rec_raise(ship_alarm_st* r) {
    if (r->flags & (A_RAISED | A_ACKED)) return;
    r->flags |= A_RAISED;
    r->event_seq++;
}

// Writes without comparing. Callers use it directly when the text can change under the same code,
// for instance when the active point changes.
void rec_write(ship_alarm_st* r, uint32_t code, const char* text) {
    auxUtf8Copy(r->text, sizeof(r->text), text);
    r->text_seq++;
    r->state = code;
}

// Writes the text when the state code changes; true when it did.
bool rec_text(ship_alarm_st* r, uint32_t code, const char* text) {
    // The checks run again and again with the same result; this keeps text_seq still until the
    // state really changes. A different text under the same code is not written.
    if (r->state == code) return false;
    rec_write(r, code, text);
    return true;
}

// Turns an acknowledge request into an acknowledgement; true when acknowledged.
bool rec_ack(ship_alarm_st* r) {
    if (!(r->flags & A_ACKREQ)) return false;
    bool acked = false;
    // A request without a raised alarm is dropped and leaves no A_ACKED behind, which would
    // otherwise silence the next alarm.
    if (r->flags & A_RAISED) {
        r->event_seq++;
        r->flags |= A_ACKED;
        acked = true;
    }
    r->flags &= ~(A_RAISED | A_ACKREQ);
    return acked;
}

// The record's input is missing: shows the text, drops any alarm and marks it so.
void rec_nodata(ship_alarm_st* r, uint32_t code, const char* text) {
    rec_text(r, code, text);
    // A_ACKED goes too, so an alarm whose cause is still there when the data returns is raised
    // anew.
    rec_clear(r, A_RAISED | A_ACKREQ | A_ACKED);
    r->flags |= A_NODATA;
}

const char* kind_word(uint32_t kind) {
    switch (kind & 0xF) {
    case 1: return "waypt.";
    case 2: return "GC pt.";
    default: return "point";
    }
}

// The caller must have checked active_valid. A point with no name, or an empty one, is shown by
// its index, which counts from 0.
void point_text(const ship_st* s, const char* verb, char* buf, size_t size) {
    const route_point_st& p = s->route[s->route_active];
    if (p.name && p.name[0])
        snprintf(buf, size, "%s %s %s", verb, kind_word(p.kind), p.name);
    else
        snprintf(buf, size, "%s %s %d", verb, kind_word(p.kind), (int)s->route_active);
}

// Inside the arrival circle; with the perpendicular mode also abeam or past the
// perpendicular of the leg. A point without a previous point has only the leg
// from where the boat happened to be: the circle alone counts there.
bool arrived(const ship_st* s, const nmea_conf_st* conf) {
    // The circle is a condition in both modes; the perpendicular can only delay arrival, not bring
    // it about from farther away.
    if (s->dtn > conf->arrival_dist) return false;
    // leg_perp is the leg bearing plus 90. On a leg of 0 degrees it is 90: a point still ahead at
    // 0 gives -90, reduced to 270, so not arrived; a point left behind at 180 gives 90, so
    // arrived.
    if ((conf->alarm_flags & 0x400) && s->route_prev != kNoActive)
        return reduce360(s->btn - s->leg_perp) < 180.0;
    return true;
}

// Works hand in hand with shipNavCalc through s->flags: 0x1 comes from there and says the active
// point is new, 0x8 goes back and asks for the next point. 0x20 is set here together with the
// arrival alarm. Mode 0 moves on at arrival, 0x100 moves on when the arrival is acknowledged, and
// the other modes do not ask for the next point.
void check_arrival(ship_st* s, nmea_conf_st* conf) {
    ship_alarm_st* r = &s->alarm_arrival;
    uint32_t mode = conf->alarm_flags & 0x300;
    char buf[128];

    if (!pos_valid(s) || !active_valid(s)) {
        // In mode 0 a raised alarm outlives the route. That mode steps on by itself, so after the
        // last point there is no active point left, yet the arrival there still waits for its
        // acknowledgement.
        if (mode != 0 || (s->flags & 0x4)) rec_clear(r, A_RAISED | A_ACKREQ);
        r->flags |= A_NODATA;
        if (!pos_valid(s))
            rec_text(r, 1, "No position data");
        else
            rec_text(r, 2, "No current route");
        if (rec_ack(r)) s->flags &= ~0x20u;
        s->flags &= ~0x4u;
        return;
    }
    if (r->flags & A_NODATA) {
        r->flags &= ~A_NODATA;
        rec_text(r, 3, "Following route");
    }
    // The code is 4 for each new point while the name differs, hence rec_write and not rec_text.
    // Dropping A_ACKED lets the new point raise its own alarm after the previous one was
    // acknowledged.
    if (s->flags & 0x1) {
        point_text(s, "Enroute to", buf, sizeof(buf));
        rec_write(r, 4, buf);
        r->flags &= ~A_ACKED;
        if (mode != 0 || (s->flags & 0x4)) rec_clear(r, A_RAISED | A_ACKREQ);
        s->flags &= ~(0x1u | 0x20u);
    }
    bool skip_ack = false;
    if (fresh(s, SRC_DTN) && arrived(s, conf)) {
        point_text(s, "Arrived at", buf, sizeof(buf));
        // Must be read before rec_write sets the state to 5; it is true only on the first check
        // after arriving.
        bool changed = r->state != 5;
        if (changed) rec_write(r, 5, buf);
        // In mode 0 the alarm of the previous point may still be up, and rec_raise would then do
        // nothing. With 0x80 set, this arrival is counted as an event all the same.
        if (changed && (conf->alarm_flags & 0x80) && (r->flags & A_RAISED)) r->event_seq++;
        // A point marked 0x100 gets the arrival text, but neither raises an alarm nor asks for the
        // next point.
        if (!(s->route[s->route_active].kind & 0x100)) {
            // The arrival alarm was switched off while it was up, so it is taken down here without
            // waiting for an acknowledgement.
            if (!(conf->alarm_flags & 0x1) && (r->flags & A_RAISED)) {
                r->flags &= ~(A_RAISED | A_ACKREQ | A_ACKED);
                r->event_seq++;
                s->flags &= ~0x20u;
            }
            // Repeats the test inside rec_raise so that 0x20 is set only when an alarm is really
            // raised, not again after it was acknowledged.
            if ((conf->alarm_flags & 0x1) && !(r->flags & (A_RAISED | A_ACKED))) {
                rec_raise(r);
                s->flags |= 0x20;
            }
            if (mode == 0)
                s->flags |= 0x8;
            else if (mode == 0x100) {
                // Must come before rec_ack, which clears the request. The same acknowledgement
                // ends the alarm and makes the next shipNavCalc advance.
                if (r->flags & A_ACKREQ)
                    s->flags |= 0x8;
                else
                    skip_ack = true;
            }
        }
    }
    if (!skip_ack && rec_ack(r)) s->flags &= ~0x20u;
    // Cleared on both ways out, so 0x4 affects one check only.
    s->flags &= ~0x4u;
}

// Takes the first fresh source in the order surface, transducer, keel. Each has its own code, so a
// change of source rewrites the text although the depth is still fine.
void check_depth(ship_st* s, nmea_conf_st* conf) {
    ship_alarm_st* r = &s->alarm_depth;
    double depth;
    uint32_t code;
    const char* text;
    if (fresh(s, SRC_DEPTH_SURFACE)) {
        depth = s->depth_surface;
        code = 1;
        text = "Have depth data (DBS)";
    } else if (fresh(s, SRC_DEPTH_TRANSDUCER)) {
        depth = s->depth_transducer;
        code = 2;
        text = "Have depth data (DBT)";
    } else if (fresh(s, SRC_DEPTH_KEEL)) {
        depth = s->depth_keel;
        code = 3;
        text = "Have depth data (DBK)";
    } else {
        rec_nodata(r, 4, "No depth data");
        rec_ack(r);
        return;
    }
    r->flags &= ~A_NODATA;
    // The limit itself counts as shallow: 2.0 with a min_depth of 2.0 is reported. The text
    // appears even with the alarm switched off; only the raise depends on 0x8.
    if (depth <= conf->min_depth) {
        if (conf->alarm_flags & 0x8) rec_raise(r);
        rec_text(r, 5, "Shallow depth limit reached");
    } else {
        rec_text(r, code, text);
        rec_clear(r, A_RAISED | A_ACKED);
    }
    // Runs after the raise, so a request waiting in this tick acknowledges an alarm raised in the
    // same tick. In deep water the alarm is already cleared and the request is just dropped.
    rec_ack(r);
}

void check_xte(ship_st* s, nmea_conf_st* conf) {
    ship_alarm_st* r = &s->alarm_xte;
    if (!fresh(s, SRC_XTE)) {
        rec_nodata(r, 1, "No XTE data");
    } else {
        r->flags &= ~A_NODATA;
        // The error is signed by side of the leg, so the limit is compared with its size.
        if (std::fabs(s->xte) >= conf->xte_dist) {
            if (conf->alarm_flags & 0x2) rec_raise(r);
            rec_text(r, 3, "XTE exceeded limit");
        } else {
            rec_text(r, 2, "XTE within defined limits");
            rec_clear(r, A_RAISED | A_ACKED);
        }
    }
    rec_ack(r);
}

void check_anchor(ship_st* s, nmea_conf_st* conf) {
    ship_alarm_st* r = &s->alarm_anchor;
    if (!pos_valid(s)) {
        rec_nodata(r, 1, "No position data");
    } else if (!(conf->alarm_flags & 0x4)) {
        rec_text(r, 2, "Anchor alarm not set");
        rec_clear(r, A_RAISED | A_ACKREQ | A_ACKED);
    } else {
        // With no anchor position yet, the present one becomes the centre of the guard circle.
        // Both coordinates are stored before the callback runs, so it finds the new anchor in the
        // configuration.
        if (conf->anchor_lon == -1000.0 && conf->anchor_lat == -1000.0) {
            conf->anchor_lon = s->lon;
            conf->anchor_lat = s->lat;
            if (ui_event_cb_t cb = nmeaGetUiCb(conf)) cb(35);  // read once: the shell may clear it
        }
        double d = 0;
        LL2Rline(conf->anchor_lon, conf->anchor_lat, s->lon, s->lat, nullptr, &d, nullptr, nullptr);
        // No alarm switch is tested here: the branch is reached only with 0x4 set.
        if (d >= conf->anchor_radius) {
            rec_raise(r);
            rec_text(r, 4, "Moved outside guard circle");
        } else {
            rec_text(r, 3, "Anchor alarm set");
            rec_clear(r, A_RAISED | A_ACKED);
        }
    }
    rec_ack(r);
}

void check_data(ship_st* s, nmea_conf_st* conf) {
    ship_alarm_st* r = &s->alarm_data;
    // Kept in the configuration from tick to tick. Bits 0x1 and 0x2 remember that position and
    // depth were seen at some time; 0x100 and 0x200 say that they are missing now.
    uint32_t& st = conf->lost_data_state;
    bool depth = fresh(s, SRC_DEPTH_KEEL) || fresh(s, SRC_DEPTH_TRANSDUCER) || fresh(s, SRC_DEPTH_SURFACE);
    bool pos = pos_valid(s);
    if (depth) {
        st |= 0x2;
        st &= ~0x200u;
    }
    if (pos) {
        st |= 0x1;
        st &= ~0x100u;
    }
    bool new_depth = false, new_pos = false;
    // Depth counts as missing only after it was seen once, so a boat without a sounder gets no
    // alarm. The loss is new only on the tick that sets 0x200.
    if (!depth && (st & 0x2)) {
        new_depth = !(st & 0x200);
        st |= 0x200;
    }
    // Position is marked missing even if it was never seen. Depth alone thus gives 0x102: no
    // alarm, but no "Data available" either.
    if (!pos) {
        new_pos = (st & 0x1) && !(st & 0x100);
        st |= 0x100;
    }
    if (!(st & 0x3)) {
        rec_text(r, 1, "No data");
    } else if (!(st & 0x300)) {
        rec_text(r, 3, "Data available");
        rec_clear(r, A_RAISED | A_ACKED);
    } else if (new_depth || new_pos) {
        const char* text = new_depth && new_pos ? "Pos, data data lost"
                           : new_depth          ? "Depth data lost"
                                                : "Position data lost";
        // A second loss has the same code 2 but another text, so it is written without comparing.
        // It also reopens an alarm already acknowledged: if depth was lost and acknowledged and
        // then position goes, the alarm is up again.
        rec_write(r, 2, text);
        r->event_seq++;
        r->flags &= ~A_ACKED;
        r->flags |= A_RAISED;
    }
    rec_ack(r);
}

} // namespace

size_t auxUtf8Copy(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return 0;
    if (!src) src = "";
    // Reads at most `size` bytes of the source; a result equal to `size` means that text and NUL
    // do not fit.
    size_t n = strnlen(src, size);
    if (n >= size) {
        n = size - 1;
        // Step back over the continuation bytes of a character that would be cut.
        size_t k = n;
        // src[k] is the first byte left out. If it continues a character, k goes back to that
        // character's first byte. With size 4 and "ab" followed by a two-byte character, k goes
        // from 3 to 2 and only "ab" is copied. Four continuation bytes in a row are not UTF-8, and
        // the cut then stays at size - 1.
        int steps = 0;
        while (k > 0 && steps < 4 && ((unsigned char)src[k] & 0xC0) == 0x80) {
            k--;
            steps++;
        }
        if (steps < 4) n = k;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

int shipNavExpire(ship_st* ship) {
    if (!ship || !ship->sources) return -1;
    // Walks the sources by number, so those from SRC_BTN to SRC_ETE_DEST must stay consecutive,
    // and one added between them is cleared as well.
    for (int k = SRC_BTN; k <= SRC_ETE_DEST; k++) invalidate(ship, k);
    invalidate(ship, SRC_SHIP_INFO);
    return 0;
}

int shipNavNextPoint(ship_st* ship) {
    if (!ship) return -1;
    if (!active_valid(ship)) return -12;
    // At the end of the route this becomes kNoActive. Bearings, distances and leg values still
    // belong to the old point until shipNavCalc runs.
    ship->route_active = next_point(ship, ship->route_active);
    ship->flags |= 0x2 | 0x800;
    return 0;
}

int shipNavArrived(ship_st* ship) {
    if (!ship || !ship->sources) return -1;
    // arrived() tests none of its inputs, so the conditions that check_arrival goes through are
    // gathered here.
    if (!ship->conf || !active_valid(ship) || !pos_valid(ship) || !fresh(ship, SRC_DTN)) return -12;
    return arrived(ship, ship->conf) ? 1 : 0;
}

int shipNavCalc(ship_st* ship) {
    if (!ship || !ship->sources) return -1;
    ship_st* s = ship;
    // Served first, so that this run already computes the values of the new point.
    if (s->flags & 0x8) {
        if (s->route_active != kNoActive) s->route_active = next_point(s, s->route_active);
        s->flags &= ~0x8u;
        s->flags |= 0x2 | 0x800;
    }
    if (!active_valid(s)) {
        // The values are expired once when the route ends. Resetting seen_active also makes the
        // same point count as new when it is activated again.
        if (s->seen_active != kNoActive) {
            shipNavExpire(s);
            s->seen_active = kNoActive;
        }
        return -12;
    }
    // Unlike the loss of the route, this leaves seen_active alone: when the position returns, the
    // same leg goes on from its old start and no new "Enroute to" is announced.
    if (!pos_valid(s)) {
        shipNavExpire(s);
        return -12;
    }
    // The serial catches a changed route whose active index happens to be the same.
    if (s->route_serial != s->seen_serial || s->route_active != s->seen_active) {
        s->seen_serial = s->route_serial;
        s->seen_active = s->route_active;
        s->flags |= 0x1 | 0x2 | 0x10 | 0x800;
        // A point without a previous one is steered to from here ("go to").
        s->leg_start_lon = s->lon;
        s->leg_start_lat = s->lat;
    }
    const route_point_st& act = s->route[s->route_active];
    double b = 0, d = 0;
    LL2Rline(s->lon, s->lat, act.lon, act.lat, &b, &d, nullptr, nullptr);

    // The leg and the rest of the route do not depend on where the boat is, so they are computed
    // only on request and reused by later ticks.
    if (s->flags & 0x2) {
        s->flags &= ~0x2u;
        s->route_prev = prev_point(s, s->route_active);
        double from_lon, from_lat;
        if (s->route_prev != kNoActive) {
            from_lon = s->route[s->route_prev].lon;
            from_lat = s->route[s->route_prev].lat;
        } else {
            if (!has_leg_start(s)) {
                s->leg_start_lon = s->lon;
                s->leg_start_lat = s->lat;
            }
            from_lon = s->leg_start_lon;
            from_lat = s->leg_start_lat;
        }
        LL2Rline(from_lon, from_lat, act.lon, act.lat, &s->leg_bearing, &s->leg_length, nullptr, nullptr);
        s->leg_perp = reduce360(s->leg_bearing + 90.0);
        double rest = 0;
        int from = s->route_active;
        // Adds up the legs behind the active point. `from` takes the old i before i moves on, so a
        // passed point drops out: with 3 active, 4 passed and 5 ahead, the distance from 3 to 5 is
        // added.
        for (int i = next_point(s, from); i != kNoActive; from = i, i = next_point(s, i)) {
            double seg = 0;
            LL2Rline(s->route[from].lon, s->route[from].lat, s->route[i].lon, s->route[i].lat,
                     nullptr, &seg, nullptr, nullptr);
            rest += seg;
        }
        s->route_rest = rest;
    }

    s->btn = b;
    s->dtn = d;
    // With 500 m to the active point and 1500 m of route behind it this is 2000. route_rest must
    // be up to date by now.
    s->dtd = s->route_rest + d;
    stamp(s, SRC_BTN);
    stamp(s, SRC_DTN);
    stamp(s, SRC_DTD);

    if (s->route_prev == kNoActive && !has_leg_start(s)) {
        invalidate(s, SRC_XTE);
    } else {
        // Positive when the boat is to the right of the leg. On a leg of 90 degrees with the point
        // at bearing 60 and 1000 m away, sin(30) * 1000 = 500; at bearing 120 the difference
        // reduces to 330 and the result is -500.
        s->xte = std::sin(reduce360(s->leg_bearing - b) * 0.017453292519943295) * d;
        stamp(s, SRC_XTE);
    }

    if (fresh(s, SRC_SOG) && fresh(s, SRC_COG_TRUE)) {
        // The part of the speed that points at the active point: 10 at 60 degrees off gives 5.
        // Moving away gives a negative value, which is kept, but no time of arrival.
        s->vmg = s->sog == 0 ? 0.0
                             : s->sog * std::cos(reduce360(b - s->cog_true) * 0.017453292519943295);
        stamp(s, SRC_VMG);
        int32_t t;
        // Distances are in metres and the speed in kilometres per hour: 500 m at 10 gives 500 *
        // 3600 / 10000 = 180 s. The two times are checked separately, since the one to the
        // destination can be too large while the one to the next point still fits.
        if (s->vmg > 0) {
            // A tiny positive VMG gives times beyond any clock: no value then.
            if (seconds(d * 3600.0 / (s->vmg * 1000.0), &t)) {
                s->ete_next = t;
                stamp(s, SRC_ETE_NEXT);
            } else {
                invalidate(s, SRC_ETE_NEXT);
            }
            if (seconds(s->dtd * 3600.0 / (s->vmg * 1000.0), &t)) {
                s->ete_dest = t;
                stamp(s, SRC_ETE_DEST);
            } else {
                invalidate(s, SRC_ETE_DEST);
            }
        } else {
            invalidate(s, SRC_ETE_NEXT);
            invalidate(s, SRC_ETE_DEST);
        }
    } else {
        invalidate(s, SRC_VMG);
        invalidate(s, SRC_ETE_NEXT);
        invalidate(s, SRC_ETE_DEST);
    }
    return 0;
}

int shipAlarmCheck(ship_st* ship) {
    if (!ship || !ship->conf || !ship->sources) return -1;
    nmea_conf_st* conf = ship->conf;
    check_arrival(ship, conf);
    check_depth(ship, conf);
    check_xte(ship, conf);
    check_anchor(ship, conf);
    // The CPA alarm is not judged here; only its acknowledge request is carried out.
    rec_ack(&ship->alarm_cpa);
    check_data(ship, conf);
    return 0;
}

int shipOdoCalc(ship_st* ship) {
    if (!ship || !ship->sources) return -1;
    ship_st* s = ship;
    if (s->status & 0x1) return 0;
    // Forgetting the reference point keeps the jump across a gap in the positions out of the
    // odometer.
    if (!pos_valid(s)) {
        s->odo_lon = -1000.0;
        s->odo_lat = -1000.0;
        return 0;
    }
    if (s->odo_lon == -1000.0 || s->odo_lat == -1000.0) {
        s->odo_lon = s->lon;
        s->odo_lat = s->lat;
        s->odo_counter = 0;
        return 0;
    }
    // Distance is measured only on every odo_step-th call with a valid position.
    if (++s->odo_counter < s->odo_step) return 0;
    double d = 0;
    LL2Rline(s->odo_lon, s->odo_lat, s->lon, s->lat, nullptr, &d, nullptr, nullptr);
    // Up to 20 m the reference point stays, so the scatter of a boat at rest is not added, while
    // slow movement is not lost: 12 m adds nothing, and 24 m from the same reference at the next
    // measurement adds all 24.
    if (d > 20.0) {
        s->odometer += d;
        s->odo_lon = s->lon;
        s->odo_lat = s->lat;
    }
    s->odo_counter = 0;
    return 0;
}

// The background save: at most one save of the odometer file at a time, the
// writer thread's or a caller's. `busy` is set while one runs; the thread of
// the last background save stays to be joined by the next start or the free.
struct ship_odo_writer_st {
    // Guards `busy` and the start of the thread. It may be taken while the ship mutex is held, so
    // nobody may wait for the ship mutex while holding it.
    std::mutex lock;
    std::condition_variable idle;
    bool busy = false;
    std::thread thread;
};

namespace {

// Atomic because the writer thread reads it while another thread may set it.
std::atomic<ship_odo_hook_t> odo_hook{nullptr};

void odo_at(ship_st* ship, int at) {
    if (ship_odo_hook_t hook = odo_hook.load()) hook(ship, at);
}

// Waits until no save runs and takes the turn. A caller holding the ship
// mutex lets it go meanwhile (the writer needs it to read the odometer) and
// holds it again afterwards. Without a writer (a record that shipInit did not
// make) there is nothing to wait for.
void odo_claim(ship_st* ship) {
    ship_odo_writer_st* w = ship->odo_writer;
    if (!w) return;
    bool held = shipLockHeld(ship) != 0;
    // Keeping the ship mutex would deadlock: the save being waited for needs it to read the
    // odometer.
    if (held) shipUnlock(ship);
    {
        std::unique_lock<std::mutex> lk(w->lock);
        if (w->busy) odo_at(ship, SHIP_ODO_AT_WAIT);
        // The condition is tested again after each wake-up, because another waiter may have taken
        // the turn first.
        w->idle.wait(lk, [w] { return !w->busy; });
        w->busy = true;
    }
    // Only after w->lock is released. shipOdoSaveInBackground may take the two in the other order,
    // and each would then wait for the other.
    if (held) shipLock(ship);
}

void odo_release(ship_st* ship) {
    ship_odo_writer_st* w = ship->odo_writer;
    if (!w) return;
    std::lock_guard<std::mutex> lk(w->lock);
    w->busy = false;
    // Wakes all waiters; one takes the turn and the others find `busy` set and go on waiting.
    w->idle.notify_all();
}

int odo_write(ship_st* ship, double odo);

// Reads the odometer under the ship mutex and writes the file after releasing
// it; a caller that held the mutex gets it back. The caller has the turn.
int odo_save(ship_st* ship, bool background) {
    bool held = shipLockHeld(ship) != 0;
    if (!held) shipLock(ship);
    double odo = ship->odometer;
    // Made under the mutex: a view copies the record's bytes under it.
    if (ship->odo_path && !ship->odo_store)
        ship->odo_store = static_cast<keyval_st*>(calloc(1, sizeof(keyval_st)));
    // The file is written without the mutex so that a slow disk does not hold up its users. The
    // path and the store stay put meanwhile because odo_load needs the turn to replace them.
    shipUnlock(ship);
    if (background) odo_at(ship, SHIP_ODO_AT_WRITE);
    // Lets odo_say tell a system error from a failure that set none, which is logged as "write
    // failed".
    errno = 0;
    int rc = odo_write(ship, odo);
    int err = errno;
    if (held) shipLock(ship);
    errno = err;  // the reason of a failure, for the caller
    return rc;
}

// The first failure of the periodic save is said, and the first save that
// works after it; the flag changes under the ship mutex.
void odo_say(ship_st* ship, int rc, int err) {
    if (!ship->odo_path) return;
    bool held = shipLockHeld(ship) != 0;
    if (!held) shipLock(ship);
    bool failed_before = ship->odo_save_failed != 0;
    // Old and new state are exchanged in one locked step, and the message is chosen from the two:
    // fail, fail, success logs the first failure and the success.
    ship->odo_save_failed = rc != 0;
    if (!held) shipUnlock(ship);
    if (rc != 0 && !failed_before) {
        RC_LOG(RC_LOG_ERR, "Odometer: cannot save to %s: %s; saving is tried again, further failures are not said\n",
               ship->odo_path, err ? strerror(err) : "write failed");
    } else if (rc == 0 && failed_before) {
        RC_LOG(RC_LOG_WARN, "Odometer: saved to %s again\n", ship->odo_path);
    }
}

int odo_save_periodic(ship_st* ship, bool background) {
    int rc = odo_save(ship, background);
    // errno is passed on at once, before another call can change it.
    odo_say(ship, rc, errno);
    return rc;
}

void odo_writer_run(ship_st* ship) {
    odo_save_periodic(ship, true);
    // Must stay last: once the turn is given up, the next start or the free may join this thread.
    odo_release(ship);
}

int odo_load(ship_st* ship, const char* path) {
    char* copy = strdup(path);
    if (!copy) return -9;
    free(ship->odo_path);
    // Set before the file is read, so a failed load still leaves a path to save to.
    ship->odo_path = copy;
    if (ship->odo_store) {
        keyval_free(ship->odo_store);
        free(ship->odo_store);
    }
    ship->odo_store = static_cast<keyval_st*>(calloc(1, sizeof(keyval_st)));
    if (!ship->odo_store) return -9;
    int rc = kv_load(path, ship->odo_store);
    if (rc != 0) return rc;
    char* val = nullptr;
    if (keyval_get_str_m(ship->odo_store, "ODO", &val, 1, nullptr) != 0 || !val) return -1;
    // Tenths of a metre as a decimal integer; leading blanks and a sign allowed.
    const char* p = val;
    while (*p == ' ' || *p == '\t') p++;
    bool neg = false;
    // Compares the sign and steps past it in one go; neg is true only for a minus.
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    long long tenths = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Stops while another digit still fits: tenths * 10 + 9 cannot overflow below this bound.
        // Further digits are ignored.
        if (tenths > (LLONG_MAX - 9) / 10) break;
        tenths = tenths * 10 + (*p - '0');
    }
    // "12345" gives 1234.5 m. A text without digits gives 0, and "-5" gives -0.5, which is refused
    // below.
    double odo = (neg ? -(double)tenths : (double)tenths) / 10.0;
    if (!std::isfinite(odo) || odo < 0) {
        RC_LOG(RC_LOG_WARN, "Odometer: %s holds %s, no distance; it starts at 0\n", path, val);
        odo = 0;
    }
    ship->odometer = odo;
    return 0;
}

} // namespace

int shipOdoLoad(ship_st* ship, const char* path) {
    if (!ship || !path) return -1;
    // Without the turn, the path and the store could be freed under a running save.
    odo_claim(ship);
    int rc = odo_load(ship, path);
    odo_release(ship);
    return rc;
}

int shipOdoSave(ship_st* ship) {
    if (!ship) return -1;
    odo_claim(ship);
    int rc = odo_save(ship, false);
    // Kept across odo_release, whose locking may change errno.
    int err = errno;
    odo_release(ship);
    errno = err;
    return rc;
}

// Tests only: the application saves through the writer thread.
int shipOdoSavePeriodic(ship_st* ship) {
    if (!ship) return -1;
    odo_claim(ship);
    int rc = odo_save_periodic(ship, false);
    odo_release(ship);
    return rc;
}

int shipOdoSaveInBackground(ship_st* ship) {
    if (!ship || !ship->odo_writer) return -1;
    ship_odo_writer_st* w = ship->odo_writer;
    int err = 0;
    {
        std::lock_guard<std::mutex> lk(w->lock);
        if (w->busy) return 1;
        // Read while no save runs: only a load, which has the turn, changes it.
        if (!ship->odo_path) return -1;
        // The last one has given up its turn: it is ending, if not ended.
        if (w->thread.joinable()) w->thread.join();
        // Set on behalf of the new thread, which gives the turn back but does not claim it.
        w->busy = true;
        try {
            w->thread = std::thread(odo_writer_run, ship);
        } catch (const std::system_error& e) {
            // No thread exists to give the turn back, so it is undone here; otherwise each later
            // save would wait forever.
            w->busy = false;
            err = e.code().value();
        }
    }
    if (err == 0) return 0;
    // Said only after w->lock is released, since odo_say may have to wait for the ship mutex.
    odo_say(ship, -9, err);
    return -9;
}

void shipOdoSetHook(ship_odo_hook_t hook) { odo_hook.store(hook); }

int shipOdoWriterInit(ship_st* ship) {
    if (!ship) return -1;
    ship->odo_writer = new (std::nothrow) ship_odo_writer_st();
    return ship->odo_writer ? 0 : -9;
}

void shipOdoWriterFree(ship_st* ship) {
    if (!ship || !ship->odo_writer) return;
    // The turn is taken and kept, as the writer is deleted next.
    odo_claim(ship);
    ship_odo_writer_st* w = ship->odo_writer;
    // The thread may still be on its way out of odo_release, so it must end before w is deleted.
    // Destroying a std::thread that was not joined would also end the program.
    if (w->thread.joinable()) w->thread.join();
    ship->odo_writer = nullptr;
    delete w;
}

namespace {

int odo_write(ship_st* ship, double odo) {
    if (!ship->odo_path) return -1;
    if (!ship->odo_store) return -9;
    // Cuts to whole tenths: 1234.57 is stored as 12345. The odometer in memory keeps its full
    // value, so repeated saves lose nothing.
    double tenths = std::trunc(odo * 10.0);
    // Infinity and NaN are refused, and the bound lies just under the int64 limit, so the cast
    // below is defined.
    if (!std::isfinite(tenths) || std::fabs(tenths) >= 9.2e18) return -1;
    char buf[32];
    snprintf(buf, sizeof(buf), "%" PRId64, (int64_t)tenths);
    int rc = keyval_set_str(ship->odo_store, "ODO", buf, 1);
    if (rc != 0) return rc;
    return kv_save(ship->odo_path, ship->odo_store, 0) == 0 ? 0 : -18;
}

} // namespace
