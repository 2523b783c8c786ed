// Derived data of the ship record.
#include "gps/calc.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "gps/nmea_parse.h"
#include "s57/geomag.h"
#include "s57/geometry.h"
#include "s57/units.h"

const double arrDampenRatios[7] = {0.0, 0.1, 0.4, 0.7, 0.8, 0.9, 0.95};
const double arrDampenDistances[7] = {0, 1, 2, 4, 8, 10, 12};

namespace {

constexpr double kDeg2Rad = 0.017453292519943295;
constexpr double kRad2Deg = 57.29577951308232;


// Parameter groups named by the steps.
enum : uint32_t {
    PGN_HEADING = 127250, PGN_DEPTH = 128267, PGN_POS_RAPID = 129025, PGN_COGSOG = 129026,
    PGN_GNSS = 129033, PGN_WIND = 130306
};

double reduce360(double x) { return x - 360.0 * std::floor(x / 360.0); }

struct Calc {
    nmea_conf_st* conf;
    ship_st* ship;

    data_src_st& slot(int k) const { return ship->sources[k]; }
    bool fresh(int k) const { return shipSrcFresh(ship, k) != 0; }
    bool stale(int k) const { return !fresh(k); }
    // Stale, or holding a computed value: a computed value may be stored.
    bool free_for_calc(int k) const { return !fresh(k) || slot(k).id == 0; }
    bool with_item(int k) const { return fresh(k) && slot(k).id == ship->last_id; }
    bool computed_now(int k) const {
        return fresh(k) && slot(k).id == 0 && slot(k).item_seq == ship->item_counter;
    }
    void stamp(int k) const { shipSrcComputed(ship, k); }
    bool pos_valid() const {
        return fresh(SRC_POS) && ship->lat != -1000.0 && ship->lon != -1000.0;
    }
};

// Seconds from the stored moment to the ship's current time, in 64 bits.
// false when either moment has no time or the time went backwards.
bool elapsed(const ship_st* ship, int32_t t0, uint32_t ms0, double* dt) {
    if (ship->time == SHIP_NO_TIME || t0 == SHIP_NO_TIME) return false;
    int64_t ds = (int64_t)ship->time - (int64_t)t0;
    int64_t dms = (int64_t)ship->time_ms - (int64_t)ms0;
    double d = (double)ds + (double)dms / 1000.0;
    if (d < 0) return false;
    *dt = d;
    return true;
}

bool id_in(uint32_t id, std::initializer_list<uint32_t> ids) {
    for (uint32_t x : ids)
        if (x == id) return true;
    return false;
}

int level_of(int level) { return level > 6 ? 6 : level; }

void calc_variation(const Calc& c) {
    ship_st* s = c.ship;
    if (c.stale(SRC_POS)) {
        s->prev_fix_lon = -1000.0;
        s->prev_fix_lat = -1000.0;
        return;
    }
    if (s->lat == -1000.0 || s->lon == -1000.0) return;
    if (std::fabs(s->lat - s->var_lat) >= 1.0 || std::fabs(s->lon - s->var_lon) >= 1.0 ||
        (int64_t)s->var_time + 120 < (int64_t)c.conf->now) {
        s->var_lon = s->lon;
        s->var_lat = s->lat;
        s->var_time = c.conf->now;
        double var = 0;
        if (geomag_calc(s->lat, s->lon, &var) == 0) s->variation = var;
    }
}

// Rate of turn from one kind of heading (true or magnetic).
void calc_rot(const Calc& c, double heading, double* prev_same, double* prev_other, double hold) {
    ship_st* s = c.ship;
    double dt = 0;
    if (s->time == SHIP_NO_TIME) {
        // No clock: the memory cannot be dated.
        s->prev_hdg_true = -1000.0;
        s->prev_hdg_mag = -1000.0;
        return;
    }
    if (!elapsed(s, s->prev_hdg_time, s->prev_hdg_ms, &dt)) {
        // Unknown or later reference (day restart): start again from here.
        *prev_same = heading;
        *prev_other = -1000.0;
        s->prev_hdg_time = s->time;
        s->prev_hdg_ms = s->time_ms;
        c.stamp(SRC_ROT);
        return;
    }
    if ((dt >= 2.0 && heading != *prev_same) || dt >= hold) {
        if (*prev_same != -1000.0) {
            double d = heading - *prev_same;
            if (d < 0) d += 360.0;
            if (d > 180.0) d -= 360.0;
            s->rot = d * 60.0 / dt;
        }
        *prev_same = heading;
        *prev_other = -1000.0;
        s->prev_hdg_time = s->time;
        s->prev_hdg_ms = s->time_ms;
    }
    c.stamp(SRC_ROT);
}

void calc_headings(const Calc& c) {
    ship_st* s = c.ship;
    nmea_conf_st* conf = c.conf;
    if (c.fresh(SRC_POS)) {
        if (c.with_item(SRC_HEADING_MAG) && c.free_for_calc(SRC_HEADING_TRUE)) {
            s->heading_true = reduce360(s->heading_mag - s->variation);
            c.stamp(SRC_HEADING_TRUE);
        }
        if (c.with_item(SRC_HEADING_TRUE) && c.free_for_calc(SRC_HEADING_MAG)) {
            s->heading_mag = reduce360(s->heading_true + s->variation);
            c.stamp(SRC_HEADING_MAG);
        }
    }
    if (conf->damp_heading > 0) {
        if (c.with_item(SRC_HEADING_TRUE) || c.computed_now(SRC_HEADING_TRUE))
            auxDampenValue(&s->damp[2], &s->heading_true, s->now, conf->damp_heading, DAMP_ANGLE360);
        if (c.with_item(SRC_HEADING_MAG) || c.computed_now(SRC_HEADING_MAG))
            auxDampenValue(&s->damp[3], &s->heading_mag, s->now, conf->damp_heading, DAMP_ANGLE360);
    }
    if (c.free_for_calc(SRC_ROT)) {
        if (c.with_item(SRC_HEADING_TRUE))
            calc_rot(c, s->heading_true, &s->prev_hdg_true, &s->prev_hdg_mag, 20.0);
        else if (c.with_item(SRC_HEADING_MAG))
            calc_rot(c, s->heading_mag, &s->prev_hdg_mag, &s->prev_hdg_true, 30.0);
    }
}

void remember_fix(ship_st* s) {
    s->prev_fix_lon = s->lon;
    s->prev_fix_lat = s->lat;
    s->prev_fix_time = s->time;
    s->prev_fix_ms = s->time_ms;
}

void calc_fix_motion(const Calc& c) {
    ship_st* s = c.ship;
    if (!c.pos_valid()) return;
    if (s->time == SHIP_NO_TIME) {
        s->prev_fix_lon = -1000.0;
        s->prev_fix_lat = -1000.0;
        return;
    }
    if (s->prev_fix_lon == -1000.0 || s->prev_fix_lat == -1000.0) {
        remember_fix(s);
        return;
    }
    if (!c.free_for_calc(SRC_SOG) && !c.free_for_calc(SRC_COG_TRUE)) return;
    double dt = 0;
    if (!elapsed(s, s->prev_fix_time, s->prev_fix_ms, &dt)) {
        // The previous fix cannot be dated against this one: restart from here.
        remember_fix(s);
        return;
    }
    if (dt < 1.0) return;
    double b = 0, dist = 0;
    LL2Rline(s->prev_fix_lon, s->prev_fix_lat, s->lon, s->lat, &b, &dist, nullptr, nullptr);
    if (c.free_for_calc(SRC_SOG)) {
        s->sog = dist / dt * 3.6;
        c.stamp(SRC_SOG);
    }
    if (c.free_for_calc(SRC_COG_TRUE)) {
        s->cog_true = s->sog != 0 ? b : 0.0;
        c.stamp(SRC_COG_TRUE);
    }
    remember_fix(s);
}

// Seconds without covering the level's hold distance after which a boat
// counts as standing still and its speed shows 0; until then the filtered
// speed is held. A boat at 1 kn covers the distance within this time (the
// margin allows for late fixes), and it is never shorter than 6 s.
int64_t standing_after(int lvl) {
    const double slow = KMH_PER_KNOT / 3.6;  // 1 kn in m/s
    const int64_t t = (int64_t)std::ceil(arrDampenDistances[lvl] / slow) + 2;
    return t < 6 ? 6 : t;
}

void calc_course(const Calc& c) {
    ship_st* s = c.ship;
    nmea_conf_st* conf = c.conf;
    if (c.fresh(SRC_POS)) {
        if ((c.with_item(SRC_COG_TRUE) || c.computed_now(SRC_COG_TRUE)) && c.free_for_calc(SRC_COG_MAG)) {
            s->cog_mag = reduce360(s->cog_true + s->variation);
            c.stamp(SRC_COG_MAG);
        }
        if (c.with_item(SRC_COG_MAG) && c.free_for_calc(SRC_COG_TRUE)) {
            s->cog_true = reduce360(s->cog_mag - s->variation);
            c.stamp(SRC_COG_TRUE);
        }
    }
    if (conf->damp_course <= 0) return;
    int lvl = level_of(conf->damp_course);
    bool standing = false;
    if (c.pos_valid()) {
        double dist = 0;
        LL2Rline(s->sogdamp_lon, s->sogdamp_lat, s->lon, s->lat, nullptr, &dist, nullptr, nullptr);
        standing = dist < arrDampenDistances[lvl];
    }
    if (c.with_item(SRC_SOG) || c.computed_now(SRC_SOG)) {
        if (!standing) {
            auxDampenValue(&s->damp[1], &s->sog, s->now, conf->damp_course, 0);
            s->sogdamp_lon = s->lon;
            s->sogdamp_lat = s->lat;
            s->sogdamp_time = s->now;
        } else if ((int64_t)s->now - (int64_t)s->sogdamp_time < standing_after(lvl)) {
            auxDampenValue(&s->damp[1], &s->sog, s->now, conf->damp_course, DAMP_HOLD);
        } else {
            s->sog = 0.0;
        }
    }
    if (c.with_item(SRC_COG_TRUE) || c.computed_now(SRC_COG_TRUE))
        auxDampenValue(&s->damp[0], &s->cog_true, s->now, conf->damp_course,
                       DAMP_ANGLE360 | (standing ? DAMP_HOLD : 0));
}

void calc_depths(const Calc& c) {
    ship_st* s = c.ship;
    nmea_conf_st* conf = c.conf;
    if (!c.with_item(SRC_DEPTH_TRANSDUCER)) return;
    if (c.free_for_calc(SRC_DEPTH_SURFACE) && conf->sounder_offset > 0) {
        s->depth_surface = s->depth_transducer + conf->sounder_offset;
        c.stamp(SRC_DEPTH_SURFACE);
    }
    if (c.free_for_calc(SRC_DEPTH_KEEL)) {
        if (conf->sounder_offset < 0) {
            s->depth_keel = s->depth_transducer + conf->sounder_offset;
            c.stamp(SRC_DEPTH_KEEL);
        }
        if (!c.computed_now(SRC_DEPTH_KEEL) && c.fresh(SRC_DEPTH_SURFACE) && conf->draught != 0) {
            s->depth_keel = s->depth_surface - conf->draught;
            c.stamp(SRC_DEPTH_KEEL);
        }
    }
    if (c.free_for_calc(SRC_DEPTH_SURFACE) && !c.computed_now(SRC_DEPTH_SURFACE) && c.fresh(SRC_DEPTH_KEEL) &&
        conf->draught != 0) {
        s->depth_surface = s->depth_keel + conf->draught;
        c.stamp(SRC_DEPTH_SURFACE);
    }
}

void calc_twa_from_twd(const Calc& c) {
    ship_st* s = c.ship;
    nmea_conf_st* conf = c.conf;
    if (conf->damp_wind > 0) {
        if (c.with_item(SRC_TWD_TRUE))
            auxDampenValue(&s->damp[7], &s->twd_true, s->now, conf->damp_wind, DAMP_ANGLE360);
        if (c.with_item(SRC_TWD_MAG))
            auxDampenValue(&s->damp[8], &s->twd_mag, s->now, conf->damp_wind, DAMP_ANGLE360);
    }
    if (conf->flags & 0x200) return;
    if (!c.free_for_calc(SRC_TWA)) return;
    double a;
    if (c.with_item(SRC_TWD_TRUE) && c.fresh(SRC_HEADING_TRUE))
        a = reduce360(s->twd_true - s->heading_true);
    else if (c.with_item(SRC_TWD_MAG) && c.fresh(SRC_HEADING_MAG))
        a = reduce360(s->twd_mag - s->heading_mag);
    else
        return;
    s->twa = a > 180.0 ? a - 360.0 : a;
    c.stamp(SRC_TWA);
}

void calc_true_wind(const Calc& c) {
    ship_st* s = c.ship;
    nmea_conf_st* conf = c.conf;
    if (conf->damp_wind > 0) {
        if (c.with_item(SRC_AWS)) auxDampenValue(&s->damp[5], &s->aws, s->now, conf->damp_wind, 0);
        if (c.with_item(SRC_AWA))
            auxDampenValue(&s->damp[4], &s->awa, s->now, conf->damp_wind, DAMP_ANGLE180);
    }
    if (conf->flags & 0x200) return;
    if (!c.fresh(SRC_AWS) || !c.fresh(SRC_AWA)) return;
    if (!c.with_item(SRC_AWS) && !c.with_item(SRC_AWA)) return;
    if (!c.free_for_calc(SRC_TWS) && !c.free_for_calc(SRC_TWA)) return;
    double v, phi = 0;
    if (conf->flags & 0x100) {
        if (!c.fresh(SRC_SOG)) return;
        v = s->sog;
    } else if (conf->flags & 0x4) {
        if (!c.fresh(SRC_SOG) || !c.fresh(SRC_COG_TRUE) || !c.fresh(SRC_HEADING_TRUE)) return;
        v = s->sog;
        phi = (s->cog_true - s->heading_true) * kDeg2Rad;
    } else {
        if (!c.fresh(SRC_STW)) return;
        v = s->stw;
    }
    double alpha = s->awa * kDeg2Rad;
    double y = s->aws * std::sin(alpha) - v * std::sin(phi);
    double x = s->aws * std::cos(alpha) - v * std::cos(phi);
    double ang = std::atan2(y, x) * kRad2Deg;
    if (ang > 180.0) ang -= 360.0;
    if (c.free_for_calc(SRC_TWS)) {
        s->tws = std::sqrt(x * x + y * y);
        c.stamp(SRC_TWS);
    }
    if (c.free_for_calc(SRC_TWA)) {
        s->twa = ang;
        c.stamp(SRC_TWA);
    }
}

void calc_twd(const Calc& c) {
    ship_st* s = c.ship;
    nmea_conf_st* conf = c.conf;
    if (conf->damp_wind > 0) {
        if (c.with_item(SRC_TWS)) auxDampenValue(&s->damp[9], &s->tws, s->now, conf->damp_wind, 0);
        if (c.with_item(SRC_TWA))
            auxDampenValue(&s->damp[6], &s->twa, s->now, conf->damp_wind, DAMP_ANGLE180);
    }
    if (conf->flags & 0x200) return;
    if (!c.fresh(SRC_TWA)) return;
    bool ground = (conf->flags & 0x100) != 0;
    int ref_t = ground ? SRC_COG_TRUE : SRC_HEADING_TRUE;
    int ref_m = ground ? SRC_COG_MAG : SRC_HEADING_MAG;
    double vt = ground ? s->cog_true : s->heading_true;
    double vm = ground ? s->cog_mag : s->heading_mag;
    if (c.free_for_calc(SRC_TWD_TRUE) && c.fresh(ref_t)) {
        s->twd_true = reduce360(s->twa + vt);
        c.stamp(SRC_TWD_TRUE);
    }
    if (c.free_for_calc(SRC_TWD_MAG) && c.fresh(ref_m)) {
        s->twd_mag = reduce360(s->twa + vm);
        c.stamp(SRC_TWD_MAG);
    }
}

void calc_set_drift(const Calc& c) {
    ship_st* s = c.ship;
    if (!c.fresh(SRC_COG_TRUE) || !c.fresh(SRC_SOG) || !c.fresh(SRC_HEADING_TRUE) || !c.fresh(SRC_STW)) return;
    double a = s->cog_true * kDeg2Rad;
    double b = reduce360(s->heading_true - 180.0) * kDeg2Rad;
    double x = s->stw * std::cos(b) + s->sog * std::cos(a);
    double y = s->sog * std::sin(a) + s->stw * std::sin(b);
    s->drift = std::sqrt(x * x + y * y);
    c.stamp(SRC_DRIFT);
    s->set = reduce360(std::atan2(y, x) * kRad2Deg);
    c.stamp(SRC_SET);
}

void calc_anchor(const Calc& c) {
    ship_st* s = c.ship;
    nmea_conf_st* conf = c.conf;
    if (!c.pos_valid() || conf->anchor_lon == -1000.0 || conf->anchor_lat == -1000.0) return;
    double b = 0, dist = 0;
    LL2Rline(s->lon, s->lat, conf->anchor_lon, conf->anchor_lat, &b, &dist, nullptr, nullptr);
    s->anchor_distance = dist;
    c.stamp(SRC_ANCHOR_DISTANCE);
    if (c.with_item(SRC_HEADING_TRUE)) {
        s->anchor_bearing = reduce360(b - s->heading_true);
        c.stamp(SRC_ANCHOR_BEARING);
    }
}

bool ship_ok(nmea_conf_st* conf) { return conf && conf->ship && conf->ship->sources; }

} // namespace

int auxDampenValue(dampen_st* filter, double* value, int now, int level, int mode) {
    if (!filter || !value) return -1;
    if (level < 1) return -12;
    double r = arrDampenRatios[level_of(level)];
    if (filter->time == 0) {
        filter->value = *value;
        filter->time = now;
        return 0;
    }
    if (now <= filter->time) {
        *value = filter->value;
        return 0;
    }
    double v;
    if (mode & DAMP_HOLD) {
        *value = filter->value;
        filter->time = now;
        return 0;
    }
    if (mode & (DAMP_ANGLE360 | DAMP_ANGLE180)) {
        double o = filter->value, n = *value;
        if (std::fabs(n - o) > 180.0) {
            if (o < n)
                o += 360.0;
            else
                n += 360.0;
        }
        v = reduce360((1.0 - r) * n + r * o);
        if ((mode & DAMP_ANGLE180) && v > 180.0) v -= 360.0;
    } else {
        v = (1.0 - r) * *value + r * filter->value;
    }
    *value = v;
    filter->value = v;
    filter->time = now;
    return 0;
}

int nmeaCalc(nmea_conf_st* conf) {
    if (!ship_ok(conf)) return -1;
    Calc c{conf, conf->ship};
    ship_st* s = conf->ship;
    uint32_t id = s->last_id;

    s->item_counter++;
    calc_variation(c);
    if (id_in(id, {0, NMEA_ID_GLL, NMEA_ID_RMC, NMEA_ID_GGA, PGN_GNSS})) nmeaCalcTime(conf);
    if (id_in(id, {NMEA_ID_HDG, NMEA_ID_HDT, NMEA_ID_HDM, NMEA_ID_VHW, PGN_HEADING})) calc_headings(c);
    if (id_in(id, {NMEA_ID_GLL, NMEA_ID_RMC, NMEA_ID_GGA, PGN_POS_RAPID})) calc_fix_motion(c);
    bool course_now = c.computed_now(SRC_COG_TRUE);
    if (id_in(id, {NMEA_ID_VTG, NMEA_ID_RMC, PGN_COGSOG}) || course_now) calc_course(c);
    if (id_in(id, {NMEA_ID_DBK, NMEA_ID_DBS, NMEA_ID_DBT, NMEA_ID_DPT, PGN_DEPTH})) calc_depths(c);
    if (id_in(id, {NMEA_ID_MWD, PGN_WIND})) calc_twa_from_twd(c);
    if (id_in(id, {NMEA_ID_VWR, NMEA_ID_MWV, PGN_WIND})) calc_true_wind(c);
    if (id_in(id, {NMEA_ID_VWR, NMEA_ID_VWT, NMEA_ID_MWV, NMEA_ID_MWD, PGN_WIND})) calc_twd(c);
    if (id_in(id, {NMEA_ID_VTG, NMEA_ID_RMC, NMEA_ID_HDG, NMEA_ID_HDT, NMEA_ID_HDM, NMEA_ID_VHW, PGN_HEADING, PGN_COGSOG}) ||
        c.computed_now(SRC_COG_TRUE))
        calc_set_drift(c);
    if ((conf->alarm_flags & 0x4) &&
        id_in(id, {NMEA_ID_GLL, NMEA_ID_RMC, NMEA_ID_GGA, NMEA_ID_HDG, NMEA_ID_HDT, NMEA_ID_HDM, NMEA_ID_VHW, PGN_HEADING, PGN_POS_RAPID}))
        calc_anchor(c);
    return 0;
}

int nmeaCalcTime(nmea_conf_st* conf) {
    if (!ship_ok(conf)) return -1;
    Calc c{conf, conf->ship};
    ship_st* s = conf->ship;
    if (!(conf->flags & 0x1) && s->time != conf->now) {
        s->time = conf->now;
        int64_t gap = (int64_t)s->time - (int64_t)s->day_start;
        if (gap > 86400 || gap < -86400) shipSetTime00(s);
        s->day_seconds = (int32_t)((int64_t)s->time - (int64_t)s->day_start);
        c.stamp(SRC_TIME);
    }
    if ((int64_t)s->sources[SRC_TIME].time + 2 < (int64_t)s->now)
        conf->display_time = conf->now;
    else
        conf->display_time = s->time;
    return 0;
}

int nmeaCalcOnTimer(nmea_conf_st* conf) {
    if (!ship_ok(conf)) return -1;
    nmeaCalcTime(conf);
    Calc c{conf, conf->ship};
    ship_st* s = conf->ship;
    if (conf->damp_course < 1 || c.stale(SRC_SOG)) s->damp[1].time = 0;
    if (conf->damp_course < 1 || c.stale(SRC_COG_TRUE)) s->damp[0].time = 0;
    if (conf->damp_heading < 1 || c.stale(SRC_HEADING_TRUE)) s->damp[2].time = 0;
    if (conf->damp_heading < 1 || c.stale(SRC_HEADING_MAG)) s->damp[3].time = 0;
    if (conf->damp_wind < 1 || c.stale(SRC_AWA)) s->damp[4].time = 0;
    if (conf->damp_wind < 1 || c.stale(SRC_AWS)) s->damp[5].time = 0;
    if (conf->damp_wind < 1 || c.stale(SRC_TWA)) s->damp[6].time = 0;
    if (conf->damp_wind < 1 || c.stale(SRC_TWD_TRUE)) s->damp[7].time = 0;
    if (conf->damp_wind < 1 || c.stale(SRC_TWD_MAG)) s->damp[8].time = 0;
    if (conf->damp_wind < 1 || c.stale(SRC_TWS)) s->damp[9].time = 0;
    return 0;
}

int nmeaCalcStatus(nmea_conf_st* conf) {
    if (!ship_ok(conf)) return -1;
    Calc c{conf, conf->ship};
    ship_st* s = conf->ship;
    if ((int64_t)s->stat_check_time + 10 > (int64_t)s->now) return 0;
    s->stat_check_time = s->now;
    if (!c.pos_valid() || !c.fresh(SRC_TIME)) return 0;

    double len = conf->dim_bow + conf->dim_stern;
    if (len == 0) len = 25.0;
    if (conf->alarm_flags & 0x4) {
        if (s->alarm_anchor.flags & (0x2 | 0x8)) {
            s->status &= ~0x1u;
            return 0;
        }
        s->status |= 0x1;
        s->stat_lon = s->lon;
        s->stat_lat = s->lat;
        s->stat_time = s->time;
        s->stat_radius = conf->anchor_radius;
        return 0;
    }
    double d = 0;
    LL2Rline(s->stat_lon, s->stat_lat, s->lon, s->lat, nullptr, &d, nullptr, nullptr);
    double r = s->stat_radius != 0 ? s->stat_radius : 4.0 * len;
    if (r > 120.0) r = 120.0;
    if (!(s->status & 0x1)) {
        if (d >= r) {
            s->stat_lon = s->lon;
            s->stat_lat = s->lat;
            s->stat_time = s->time;
        } else if ((int64_t)s->stat_time + 300 < (int64_t)s->time) {
            s->status |= 0x1;
        }
    } else if (d > r) {
        s->status &= ~0x1u;
        s->stat_lon = s->lon;
        s->stat_lat = s->lat;
        s->stat_time = s->time;
        s->stat_radius = 0;
    }
    return 0;
}
