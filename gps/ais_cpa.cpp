// CPA alarm and the AIS records for the chart plotter.
#include "gps/ais_cpa.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gps/shipnav.h"
#include "s57/geometry.h"
#include "s57/navtext.h"

namespace {

enum : uint32_t { A_NODATA = 0x1, A_RAISED = 0x2, A_ACKREQ = 0x4, A_ACKED = 0x8 };

bool fresh(const ship_st* s, int k) { return shipSrcFresh(s, k) != 0; }

// Status of the CPA record: written only when the state code changes.
void cpa_status(ship_alarm_st* r, uint32_t code, const char* text) {
    if (r->state == code) return;
    auxUtf8Copy(r->text, sizeof(r->text), text);
    r->text_seq++;
    r->state = code;
}

void own_dims(double* bow, double* stern, double* port, double* stbd) {
    if (*bow + *stern == 0) {
        *bow = 20.0;
        *stern = 5.0;
    }
    if (*port + *stbd == 0) *port = *stbd = (*bow + *stern) * 0.4 * 0.5;
}

// The status text of the one target in the alarm. A named target's name is
// shortened, at a character boundary, so that the bearing and the distance
// with its unit always fit whole into the record's text field.
void target_text(const nmea_conf_st* conf, const ship_st* ship, const ais_target_st* t,
                 double bearing, double dist, char* out, size_t size) {
    char btext[16], dtext[16];
    if (!std::isfinite(bearing) || bearing < 0.0 || bearing > 360.0) bearing = 0.0;
    if (conf->course_ref == 1) {
        int b = (int)std::floor(bearing + 0.5) % 360;
        snprintf(btext, sizeof(btext), "%03d%sT ", b, "\xC2\xB0");
    } else {
        double m = bearing + ship->variation;
        if (!std::isfinite(m) || std::fabs(m) > 1e6) m = bearing;
        m -= 360.0 * std::floor(m / 360.0);
        int b = (int)std::floor(m + 0.5) % 360;
        snprintf(btext, sizeof(btext), "%03d%sM ", b, "\xC2\xB0");
    }
    if (Dist2String(dtext, sizeof(dtext), conf->dist_unit, dist, 1) < 0) dtext[0] = '\0';
    if (t->name[0]) {
        // Room of the field: its size less the NUL, the quotes, " at ", the
        // bearing and the blank before the distance.
        const size_t fixed = 1 + 2 + 4 + strlen(btext) + 1 + strlen(dtext);
        const size_t room = sizeof(ship_alarm_st::text) > fixed ? sizeof(ship_alarm_st::text) - fixed : 0;
        char name[sizeof(t->name)];
        auxUtf8Copy(name, std::min(sizeof(name), room + 1), t->name);
        snprintf(out, size, "\"%s\" at %s %s", name, btext, dtext);
    } else {
        snprintf(out, size, "[%09u] at %s, %s", (unsigned)t->mmsi, btext, dtext);
    }
}

// Closes the open batch and sends it.
void batch_close(bv_st* bv) {
    bv_save_int32(bv, 3);
    bv_write_record_sock(bv);
}

} // namespace

uint32_t aisClientBit(int index) {
    if (index < 0) return 0;
    return 1u << (index % 32);
}

int aisCheckAlarm(nmea_conf_st* conf, ship_st* ship, ais_mgr_st* ais) {
    if (!conf || !ship || !ais || !ship->sources) return -1;
    shipLock(ship);
    aisLock(ais);
    ship_alarm_st* rec = &ship->alarm_cpa;

    bool nodata = false;
    if (!fresh(ship, SRC_POS) || ship->lon == -1000.0 || ship->lat == -1000.0) {
        cpa_status(rec, CPA_STATE_NO_POSITION, "No position data");
        nodata = true;
    } else if (!ais->targets) {
        cpa_status(rec, CPA_STATE_NO_VESSELS, "No AIS vessels");
        nodata = true;
    }
    if (nodata) {
        if (rec->flags & A_RAISED) rec->event_seq++;
        rec->flags &= ~(A_RAISED | A_ACKREQ | A_ACKED);
        rec->flags |= A_NODATA;
        aisUnlock(ais);
        shipUnlock(ship);
        return -12;
    }

    // Search boxes of +-5 degrees of longitude and +-2 of latitude, split at 180.
    envelope_st box[2];
    int nbox = 1;
    box[0] = {ship->lon - 5.0, ship->lat - 2.0, ship->lon + 5.0, ship->lat + 2.0};
    if (box[0].max_x > 180.0) {
        box[1] = {-180.0, box[0].min_y, box[0].max_x - 360.0, box[0].max_y};
        box[0].max_x = 180.0;
        nbox = 2;
    } else if (box[0].min_x < -180.0) {
        box[1] = {box[0].min_x + 360.0, box[0].min_y, 180.0, box[0].max_y};
        box[0].min_x = -180.0;
        nbox = 2;
    }

    rec->flags &= ~A_NODATA; // position and targets are there again

    cpa_vessel_st own{};
    own.lon = ship->lon;
    own.lat = ship->lat;
    own.dim_bow = conf->dim_bow;
    own.dim_stern = conf->dim_stern;
    own.dim_port = conf->dim_port;
    own.dim_stbd = conf->dim_stbd;
    own_dims(&own.dim_bow, &own.dim_stern, &own.dim_port, &own.dim_stbd);
    own.sog = fresh(ship, SRC_SOG) ? ship->sog : 0.0;
    own.cog = fresh(ship, SRC_COG_TRUE) ? ship->cog_true : 0.0;
    own.heading = fresh(ship, SRC_HEADING_TRUE) ? ship->heading_true : ship->cog_true;
    own.rot = fresh(ship, SRC_ROT) ? ship->rot : 0.0;

    int nclose = 0;
    const ais_target_st* close_t = nullptr;
    double close_b = 0, close_d = 0;
    for (ais_target_st* t = ais->targets; t; t = t->all_next) {
        uint32_t before = t->flags;
        bool in_range = false;
        if (t->valid & 0x2)
            for (int i = 0; i < nbox && !in_range; i++)
                in_range = EnvelopeContainsPoint(&box[i], t->lon, t->lat) != 0;
        if (in_range && t->mmsi != conf->cpa_ignore_mmsi) {
            cpa_vessel_st tv{};
            tv.lon = t->lon;
            tv.lat = t->lat;
            tv.dim_bow = t->dim_bow;
            tv.dim_stern = t->dim_stern;
            tv.dim_port = t->dim_port;
            tv.dim_stbd = t->dim_stbd;
            own_dims(&tv.dim_bow, &tv.dim_stern, &tv.dim_port, &tv.dim_stbd);
            tv.sog = (t->valid & 0x4) ? t->sog : 0.0;
            tv.cog = (t->valid & 0x8) ? t->cog : 0.0;
            tv.heading = (t->valid & 0x10) ? t->heading : tv.cog;
            tv.rot = (t->valid & 0x100) ? t->rot : 0.0;
            double in_window = 0;
            SGeoCalcCPA(&own, &tv, conf->cpa_time, nullptr, nullptr, &in_window);
            if (in_window <= conf->cpa_dist) {
                t->flags |= AIS_F_CPA_ALARM;
                nclose++;
                close_t = t;
                close_b = tv.out_bearing;
                close_d = tv.out_distance;
            } else {
                t->flags &= ~AIS_F_CPA_ALARM;
            }
            t->flags &= ~AIS_F_CPA_IGNORED;
        } else {
            if (t->mmsi == conf->cpa_ignore_mmsi) t->flags |= AIS_F_CPA_IGNORED;
            t->flags &= ~AIS_F_CPA_ALARM;
        }
        if ((before ^ t->flags) & (AIS_F_CPA_ALARM | AIS_F_CPA_IGNORED)) {
            if (!(t->flags & AIS_F_PENDING)) aisChangedLink(ais, t);
            t->flags |= AIS_F_DYN_PENDING;
            t->written = 0;
        }
    }

    if (!(conf->alarm_flags & 0x10)) {
        cpa_status(rec, CPA_STATE_NOT_SET, "CPA alarm not set");
        if (rec->flags & A_RAISED) rec->event_seq++;
        rec->flags &= ~(A_RAISED | A_ACKREQ | A_ACKED);
    } else if (nclose == 0) {
        cpa_status(rec, CPA_STATE_SET, "CPA alarm set.");
        if (rec->flags & A_RAISED) rec->event_seq++;
        rec->flags &= ~(A_RAISED | A_ACKED);
    } else {
        if (!(rec->flags & (A_RAISED | A_ACKED))) {
            rec->flags |= A_RAISED;
            rec->event_seq++;
        }
        if (nclose == 1) {
            char text[96];
            target_text(conf, ship, close_t, close_b, close_d, text, sizeof(text));
            cpa_status(rec, close_t->mmsi, text);
        } else {
            cpa_status(rec, CPA_STATE_MULTIPLE, "CPA too close - multiple ships");
        }
    }
    aisUnlock(ais);
    shipUnlock(ship);
    return 0;
}

int aisOnTimer(nmea_conf_st* conf, ship_st* ship, ais_mgr_st* ais) {
    if (!conf || !ship || !ais) return -1;
    aisExpireTargets(ais, conf->now, conf->ais_timeout);
    return aisCheckAlarm(conf, ship, ais);
}

void auxAisSave(const ais_target_st* t, bv_st* bv, const nmea_conf_st* conf) {
    (void)conf;
    if (!t || !bv) return;
    bv_save_int32(bv, 1);
    bv_save_uint32(bv, t->mmsi);
    bv_save_double(bv, t->lat);
    bv_save_double(bv, t->lon);
    bv_save_double(bv, t->sog);
    bv_save_double(bv, t->cog);
    bv_save_double(bv, t->heading);
    bv_save_double(bv, t->rot);
    bv_save_uint32(bv, t->valid);
    bv_save_uint32(bv, t->flags);
    bv_save_uint64(bv, (uint64_t)(int64_t)t->report_time);
}

void auxAisSaveInfo(const ais_target_st* t, bv_st* bv, const nmea_conf_st* conf) {
    (void)conf;
    if (!t || !bv) return;
    bv_save_int32(bv, 2);
    bv_save_uint32(bv, t->mmsi);
    bv_save_str(bv, t->name);
    bv_save_str(bv, t->callsign);
    bv_save_int32(bv, t->ship_type);
    bv_save_int32(bv, t->nav_status);
    bv_save_float(bv, t->dim_bow);
    bv_save_float(bv, t->dim_stern);
    bv_save_float(bv, t->dim_port);
    bv_save_float(bv, t->dim_stbd);
    bv_save_float(bv, t->draught);
    bv_save_uint32(bv, t->valid);
    bv_save_uint32(bv, t->flags);
    bv_save_uint64(bv, (uint64_t)(int64_t)t->report_time);
}

int aisWriteInitial(ais_mgr_st* ais, bv_st* bv) {
    if (!ais || !bv) return -1;
    if (bv->error) return bv->error;
    aisLock(ais);
    bool open = false;
    for (ais_target_st* t = ais->targets; t; t = t->all_next) {
        if (!open) {
            bv_save_int32(bv, 5);
            open = true;
        }
        auxAisSaveInfo(t, bv, ais->conf);
        auxAisSave(t, bv, ais->conf);
        if (bv->error) break;
        if (bv->length >= kAisBatchBytes) {
            batch_close(bv);
            open = false;
            if (bv->error) break;
        }
    }
    aisUnlock(ais);
    if (open && !bv->error) batch_close(bv);
    return bv->error;
}

int aisWrite(ais_mgr_st* ais, bv_st* bv, uint32_t bit) {
    if (!ais || !bv) return -1;
    if (bv->error) return bv->error;
    aisLock(ais);
    bool open = false;
    for (ais_target_st* t = ais->changed; t; t = t->changed_next) {
        if (t->written & bit) continue;
        if (!(t->flags & AIS_F_PENDING)) continue;
        if (!open) {
            bv_save_int32(bv, 5);
            open = true;
        }
        if (t->flags & AIS_F_STATIC_PENDING) auxAisSaveInfo(t, bv, ais->conf);
        if (t->flags & AIS_F_DYN_PENDING) auxAisSave(t, bv, ais->conf);
        if (bv->error) break;
        t->written |= bit;
        if (bv->length >= kAisBatchBytes) {
            batch_close(bv);
            open = false;
            if (bv->error) break;
        }
    }
    aisUnlock(ais);
    if (open && !bv->error) batch_close(bv);
    return bv->error;
}

int aisEndWrite(ais_mgr_st* ais, uint32_t mask) {
    if (!ais) return -1;
    aisLock(ais);
    ais_target_st* t = ais->changed;
    while (t) {
        ais_target_st* next = t->changed_next;
        if ((t->written & mask) == mask) {
            aisChangedUnlink(ais, t);
            t->flags &= ~AIS_F_PENDING;
        }
        t = next;
    }
    aisUnlock(ais);
    return 0;
}
