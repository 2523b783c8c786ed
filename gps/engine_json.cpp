// JSON form of the ship record and the AIS target table.
#include "gps/engine_json.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gps/ais.h"
#include "gps/shipcom.h"
#include "util/objset.h"
#include "util/strutil.h"

namespace {

class Json {
public:
    explicit Json(std::string &o) : out(o) {}

    void begin(const char *name = nullptr) { key(name); out += '{'; first = true; }
    void end() { out += '}'; first = false; }
    void beginArr(const char *name = nullptr) { key(name); out += '['; first = true; }
    void endArr() { out += ']'; first = false; }

    void num(const char *name, double v) {
        key(name);
        if (!std::isfinite(v)) {
            out += "null";
            return;
        }
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }
    void i(const char *name, int64_t v) {
        key(name);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%" PRId64, v);
        out += buf;
    }
    void u(const char *name, uint64_t v) {
        key(name);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%" PRIu64, v);
        out += buf;
    }
    void null(const char *name) { key(name); out += "null"; }
    // Text of at most n bytes (stops at a NUL). Well-formed UTF-8 is written
    // as it stands; quote, backslash and control characters are escaped as
    // JSON requires, and each byte that is not part of a well-formed UTF-8
    // character is written as the Latin-1 character of that byte, so the
    // output stays valid JSON whatever the input.
    void str(const char *name, const char *s, size_t n = SIZE_MAX) {
        key(name);
        if (!s) {
            out += "null";
            return;
        }
        out += '"';
        const size_t len = misc_strnlen(s, n);
        for (size_t k = 0; k < len;) {
            unsigned char c = (unsigned char)s[k];
            size_t seq = misc_utf8len(s + k, len - k);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += (char)c;
            } else if (c < 0x20 || seq == 0) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
                seq = 1;
            } else {
                out.append(s + k, seq);
            }
            k += seq;
        }
        out += '"';
    }

private:
    void key(const char *name) {
        if (!first) out += ',';
        first = false;
        if (name) {
            out += '"';
            out += name;
            out += "\":";
        }
    }
    std::string &out;
    bool first = true;
};

void alarmJson(Json &j, const char *name, const ship_alarm_st &a) {
    j.begin(name);
    j.u("flags", a.flags);
    j.u("event_seq", a.event_seq);
    j.u("text_seq", a.text_seq);
    j.u("state", a.state);
    j.str("text", a.text, sizeof a.text);
    j.end();
}

void pointJson(Json &j, const route_point_st &p) {
    j.begin();
    j.num("lon", p.lon);
    j.num("lat", p.lat);
    j.num("lon_rad", p.lon_rad);
    j.num("merc_y", p.merc_y);
    j.i("number", p.number);
    j.u("kind", p.kind);
    j.str("name", p.name);
    j.str("out_name", p.out_name, sizeof p.out_name);
    j.end();
}

} // namespace

void shipJson(const ship_st *s, std::string &out) {
    Json j(out);
    if (!s) {
        j.null(nullptr);
        return;
    }
    j.begin();
#define D(f) j.num(#f, s->f)
#define I(f) j.i(#f, s->f)
#define U(f) j.u(#f, s->f)
    U(flags); U(status); U(nav_options);
    D(lat); D(lon); D(sog); D(cog_true); D(cog_mag); D(gps_altitude); D(rmc_variation);
    D(depth_keel); D(depth_surface); D(depth_transducer); D(heading_true); D(heading_mag);
    D(hdg_variation); D(hdg_deviation); D(stw); D(rot); D(rudder_stbd); D(rudder_port);
    D(drift); D(set); D(aws); D(awa); D(tws); D(twa); D(twd_true); D(twd_mag); D(water_temp);
    I(time); I(day_start); I(day_seconds); U(time_ms);
    j.beginArr("sats");
    for (int k = 0; s->sats && k < s->nsats; k++) {
        const sat_st &t = s->sats[k];
        j.begin();
        j.i("prn", t.prn); j.i("azimuth", t.azimuth); j.i("elevation", t.elevation);
        j.i("snr", t.snr); j.u("cycle", t.cycle); j.u("group", t.group);
        j.end();
    }
    j.endArr();
    I(nsats); U(sat_cycle); U(gsv_expected); U(gsv_received);
    D(pdop); D(hdop); D(vdop);
    {
        char fm[2] = {s->fix_mode, 0};
        j.str("fix_mode", fm);
    }
    U(gga_quality); U(gsa_fix);
    D(variation); D(var_lon); D(var_lat); I(var_time);
    D(prev_fix_lon); D(prev_fix_lat); I(prev_fix_time); U(prev_fix_ms);
    D(prev_hdg_true); D(prev_hdg_mag); I(prev_hdg_time); U(prev_hdg_ms);
    D(stat_lon); D(stat_lat); I(stat_time); I(stat_check_time); D(stat_radius);
    D(btn); D(vmg); D(xte); D(dtn); I(ete_next); D(route_rest); D(dtd); I(ete_dest);
    j.beginArr("route");
    for (int k = 0; s->route && k < s->route_count; k++) pointJson(j, s->route[k]);
    j.endArr();
    I(route_count); I(route_active); I(route_serial); I(seen_active); I(seen_serial); I(route_prev);
    D(leg_bearing); D(leg_length); D(leg_perp); D(leg_start_lon); D(leg_start_lat);
    I(out_period); I(out_counter); I(wpl_index); I(rte_serial);
    j.beginArr("rte_list");
    for (uint32_t k = 0; k < s->rte_list.count; k++) {
        auto *b = static_cast<const data_buf_st *>(obj_set_get(&s->rte_list, sizeof(data_buf_st), k));
        if (b) j.str(nullptr, reinterpret_cast<const char *>(b->data), b->len);
    }
    j.endArr();
    j.beginArr("wpl_queue");
    for (uint32_t k = 0; k < s->wpl_queue.count; k++) {
        auto *p = static_cast<const route_point_st *>(obj_set_get(&s->wpl_queue, sizeof(route_point_st), k));
        if (p) pointJson(j, *p);
    }
    j.endArr();
    D(odometer); D(odo_lon); D(odo_lat); I(odo_step); I(odo_counter); I(odo_save_period);
    I(odo_save_counter);
    alarmJson(j, "alarm_arrival", s->alarm_arrival);
    alarmJson(j, "alarm_depth", s->alarm_depth);
    alarmJson(j, "alarm_anchor", s->alarm_anchor);
    alarmJson(j, "alarm_xte", s->alarm_xte);
    alarmJson(j, "alarm_cpa", s->alarm_cpa);
    alarmJson(j, "alarm_data", s->alarm_data);
    D(anchor_bearing); D(anchor_distance);
    D(sogdamp_lon); D(sogdamp_lat); I(sogdamp_time);
    j.beginArr("damp");
    for (const dampen_st &d : s->damp) {
        j.begin();
        j.num("value", d.value);
        j.i("time", d.time);
        j.end();
    }
    j.endArr();
    I(now); I(lifetime);
    j.beginArr("sources");
    for (int k = 0; s->sources && k < SRC_COUNT; k++) {
        const data_src_st &d = s->sources[k];
        j.begin();
        j.i("time", d.time); j.i("port", d.port); j.u("id", d.id); j.u("talker", d.talker);
        j.u("updates", d.updates); j.u("item_seq", d.item_seq);
        j.end();
    }
    j.endArr();
    U(last_id); U(item_counter);
    j.beginArr("fresh_map");
    for (int k = 0; s->fresh_map.bits && k < s->fresh_map.nbits; k++)
        if (bm_bit_isset(&s->fresh_map, k)) j.i(nullptr, k);
    j.endArr();
    j.beginArr("gsv_groups");
    for (const gsv_group_st &g : s->gsv_groups) {
        j.begin();
        j.str("talker", g.talker, sizeof g.talker);
        j.i("signal", g.signal); j.u("cycle", g.cycle); j.u("expected", g.expected);
        j.u("received", g.received); j.i("used", g.used);
        j.end();
    }
    j.endArr();
#undef D
#undef I
#undef U
    j.end();
}

void aisJson(ais_mgr_st *ais, std::string &out) {
    Json j(out);
    if (!ais) {
        j.null(nullptr);
        return;
    }
    aisLock(ais);
    std::vector<const ais_target_st *> all;
    for (ais_target_st *t = ais->targets.load(); t; t = t->all_next.load()) all.push_back(t);
    std::sort(all.begin(), all.end(), [](const ais_target_st *a, const ais_target_st *b) { return a->mmsi < b->mmsi; });
    j.beginArr();
    for (const ais_target_st *t : all) {
        j.begin();
        j.u("mmsi", t->mmsi);
        j.str("name", t->name, sizeof t->name);
        j.str("callsign", t->callsign, sizeof t->callsign);
        j.u("imo", t->imo);
        j.i("nav_status", t->nav_status);
        j.i("ship_type", t->ship_type);
        j.num("lon", t->lon); j.num("lat", t->lat); j.num("sog", t->sog); j.num("cog", t->cog);
        j.num("heading", t->heading); j.num("rot", t->rot);
        j.num("dim_bow", t->dim_bow); j.num("dim_stern", t->dim_stern);
        j.num("dim_port", t->dim_port); j.num("dim_stbd", t->dim_stbd);
        j.num("draught", t->draught);
        j.i("heard_time", t->heard_time); j.i("report_time", t->report_time);
        j.u("flags", t->flags); j.u("valid", t->valid); j.u("written", t->written);
        j.end();
    }
    j.endArr();
    aisUnlock(ais);
}

void engineJson(ship_st *ship, ais_mgr_st *ais, std::string &out) {
    out += "{\"ship\":";
    if (ship) {
        bool held = shipLockHeld(ship) != 0;
        if (!held) shipLock(ship);
        shipJson(ship, out);
        // Ship mutex before the AIS mutex.
        out += ",\"ais\":";
        aisJson(ais, out);
        if (!held) shipUnlock(ship);
    } else {
        out += "null,\"ais\":";
        aisJson(ais, out);
    }
    out += '}';
}
