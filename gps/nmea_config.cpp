// The CNmea element: saving and loading the engine's settings with their
// ranges and load defaults. Numbers are read and written the same way under
// every process locale.
#include "gps/nmea_config.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gps/cportmgr.h"
#include "gps/nmea_conf.h"
#include "gps/shipcom.h"
#include "util/rc_err.h"
#include "util/xmlutil.h"

namespace {

// ---- reading numbers ----

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Integer text read like atoi (leading blanks, optional sign, digits; text
// after the number ignored, text without a number reads 0), but without
// overflow: the value saturates at the 64-bit range. *negative tells whether
// a minus sign came before the digits.
int64_t readInt(const char *s, bool *negative = nullptr) {
    while (*s && isBlank(*s)) s++;
    bool neg = false;
    if (*s == '+' || *s == '-') {
        neg = *s == '-';
        s++;
    }
    uint64_t v = 0;
    const uint64_t cap = (uint64_t)INT64_MAX;
    for (; *s >= '0' && *s <= '9'; s++) {
        if (v <= cap / 10) v = v * 10 + (uint64_t)(*s - '0');
        else v = cap;
        if (v > cap) v = cap;
    }
    if (negative) *negative = neg && v != 0;
    return neg ? -(int64_t)v : (int64_t)v;
}

locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

// Decimal text read like strtod in the "C" locale (text without a number
// reads 0). Returns false for a non-finite value ("inf", "nan", overflow).
bool readDouble(const char *s, double *out) {
    char *end = nullptr;
    double v = strtod_l(s, &end, cLocale());
    if (end == s) v = 0.0;
    if (!std::isfinite(v)) return false;
    *out = v;
    return true;
}

// ---- writing numbers ----

// "%.<prec>f" whatever the process locale.
void fmtFixed(char *buf, size_t size, double v, int prec) {
    auto r = std::to_chars(buf, buf + size - 1, v, std::chars_format::fixed, prec);
    if (r.ec != std::errc()) {
        std::snprintf(buf, size, "0");
        return;
    }
    *r.ptr = '\0';
}

// ---- the keys ----

// A unit key: accepted within [lo, hi]; a missing element or attribute gives
// the default (def < 0: the field is left as it is).
void loadInt(mxml_node_t *el, const char *key, int32_t *field, int64_t lo, int64_t hi, int32_t def) {
    const char *v = vt::mxmlNEGetAttr(el, key, "value");
    if (!v) {
        if (def >= 0) *field = def;
        return;
    }
    int64_t n = readInt(v);
    if (n >= lo && n <= hi) *field = (int32_t)n;
}

// A measure: taken when its rule accepts the number.
void loadMeasure(mxml_node_t *el, int measure, nmea_conf_st *conf) {
    const nmea_measure_st &m = nmeaMeasures[measure];
    const char *v = vt::mxmlNEGetAttr(el, m.key, m.attr);
    double d;
    if (v && readDouble(v, &d) && nmeaMeasureAccepts(measure, d)) conf->*m.field = d;
}

struct Saver {
    mxml_node_t *parent;
    int rc = RC_OK;

    mxml_node_t *add(const char *name) {
        if (rc != RC_OK) return nullptr;
        mxml_node_t *n = mxmlNewElement(parent, name);
        if (!n) rc = RC_ENOMEM;
        return n;
    }
    void attr(mxml_node_t *n, const char *name, const char *value) {
        if (n) mxmlElementSetAttr(n, name, value);
    }
    void i(const char *name, long long v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld", v);
        attr(add(name), "value", buf);
    }
    void u(const char *name, uint32_t v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%u", (unsigned)v);
        attr(add(name), "value", buf);
    }
    void f4(mxml_node_t *n, const char *a, double v, int prec = 4) {
        char buf[400];
        fmtFixed(buf, sizeof buf, v, prec);
        attr(n, a, buf);
    }
    void d(const char *name, double v) { f4(add(name), "value", v); }
};

} // namespace

int nmeaSaveConfigKeys(mxml_node_t *element, nmea_conf_st *conf) {
    if (!element || !conf) return RC_EINVAL;
    Saver s{element};
    s.i("NF", (long long)(conf->flags & 0xFFFF));
    s.i("DLVC", conf->damp_course);
    s.i("DLVH", conf->damp_heading);
    s.i("DLVW", conf->damp_wind);
    s.i("DU", conf->depth_unit);
    s.i("HU", conf->height_unit);
    s.i("LU", conf->dist_unit);
    s.i("PU", conf->pos_format);
    s.i("SU", conf->speed_unit);
    s.i("CU", conf->clock_format);
    s.i("CMU", conf->course_ref);
    s.i("TU", conf->temp_unit);
    s.i("LAF", (long long)(conf->alarm_flags & 0xFFF));
    s.i("LANU", conf->anchor_unit);
    s.d("LAND", conf->anchor_radius);
    if (mxml_node_t *n = s.add("LANLL")) {
        s.f4(n, "x", conf->anchor_lon, 6);
        s.f4(n, "y", conf->anchor_lat, 6);
    }
    s.i("LARU", conf->arrival_unit);
    s.d("LARD", conf->arrival_dist);
    s.i("LXTU", conf->xte_unit);
    s.d("LXTD", conf->xte_dist);
    s.i("LDPU", conf->depth_alarm_unit);
    s.d("LDPDR", conf->draught);
    s.d("LDPSO", conf->sounder_offset);
    s.d("LDPAL", conf->min_depth);
    s.i("LCPU", conf->cpa_unit);
    s.d("LCPD", conf->cpa_dist);
    s.i("LCPT", conf->cpa_time);
    s.u("LCPIMMSI", conf->cpa_ignore_mmsi);
    s.i("LDMU", conf->dim_unit);
    if (mxml_node_t *n = s.add("LDM")) {
        s.f4(n, "b", conf->dim_bow);
        s.f4(n, "s", conf->dim_stern);
        s.f4(n, "l", conf->dim_port);
        s.f4(n, "r", conf->dim_stbd);
    }
    return s.rc;
}

int nmeaLoadConfigKeys(mxml_node_t *el, nmea_conf_st *conf) {
    if (!el || !conf) return RC_EINVAL;

    if (const char *v = vt::mxmlNEGetAttr(el, "NF", "value")) {
        // Only the option bits come from the file; the runtime bits are cleared.
        conf->flags = (uint32_t)((uint64_t)readInt(v) & 0xFFFF);
    }
    loadInt(el, "DLVC", &conf->damp_course, 0, 6, -1);
    loadInt(el, "DLVH", &conf->damp_heading, 0, 6, -1);
    loadInt(el, "DLVW", &conf->damp_wind, 0, 6, -1);
    loadInt(el, "DU", &conf->depth_unit, 1, 2, 2);
    loadInt(el, "HU", &conf->height_unit, 4, 5, 5);
    loadInt(el, "LU", &conf->dist_unit, 1, 4, 1);
    loadInt(el, "PU", &conf->pos_format, 1, 3, 2);
    loadInt(el, "SU", &conf->speed_unit, 1, 4, 3);
    loadInt(el, "CU", &conf->clock_format, 1, 2, 2);
    loadInt(el, "CMU", &conf->course_ref, 1, 2, 1);
    loadInt(el, "TU", &conf->temp_unit, 1, 2, 1);
    if (const char *v = vt::mxmlNEGetAttr(el, "LAF", "value")) {
        conf->alarm_flags = (uint32_t)((uint64_t)readInt(v) & 0xFFF);
    }
    loadInt(el, "LANU", &conf->anchor_unit, 4, 5, 5);
    {
        // Each coordinate on its own, within its range; -1000 is the unset
        // anchor as saved. An anchor left with one coordinate unset is unset.
        double d;
        const char *x = vt::mxmlNEGetAttr(el, "LANLL", "x");
        if (x && readDouble(x, &d) && ((d >= -180.0 && d <= 180.0) || d == SHIP_NO_VALUE)) conf->anchor_lon = d;
        const char *y = vt::mxmlNEGetAttr(el, "LANLL", "y");
        if (y && readDouble(y, &d) && ((d >= -90.0 && d <= 90.0) || d == SHIP_NO_VALUE)) conf->anchor_lat = d;
        if (conf->anchor_lon == SHIP_NO_VALUE || conf->anchor_lat == SHIP_NO_VALUE)
            conf->anchor_lon = conf->anchor_lat = SHIP_NO_VALUE;
    }
    loadInt(el, "LARU", &conf->arrival_unit, 1, 5, 1);
    loadInt(el, "LXTU", &conf->xte_unit, 1, 5, 1);
    loadInt(el, "LDPU", &conf->depth_alarm_unit, 1, 2, 2);
    loadInt(el, "LCPU", &conf->cpa_unit, 1, 5, 1);
    loadInt(el, "LCPT", &conf->cpa_time, 0, INT32_MAX, -1);
    if (const char *v = vt::mxmlNEGetAttr(el, "LCPIMMSI", "value")) {
        bool neg = false;
        int64_t n = readInt(v, &neg);
        if (!neg && n >= 0 && (n == NMEA_MMSI_NONE || nmeaMMSIAccepts((uint64_t)n)))
            conf->cpa_ignore_mmsi = (uint32_t)n;
    }
    loadInt(el, "LDMU", &conf->dim_unit, 4, 5, 5);
    for (int m = 0; m < NMEA_MEASURE_COUNT; m++) loadMeasure(el, m, conf);
    return RC_OK;
}

int nmeaSaveConfig(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf) {
    if (!element || !mgr || !conf) return RC_EINVAL;
    int rc = nmeaSaveConfigKeys(element, conf);
    if (rc != RC_OK) return rc;
    mxml_node_t *pm = mxmlNewElement(element, "CPortManager");
    if (!pm) return RC_ENOMEM;
    return commMgrSave(pm, mgr, conf);
}

int nmeaLoadConfig(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf) {
    if (!element || !mgr || !conf) return RC_EINVAL;
    nmeaLoadConfigKeys(element, conf);
    mxml_node_t *pm = mxmlFindElement(element, element, "CPortManager", nullptr, nullptr, MXML_DESCEND);
    if (!pm) return RC_OK;
    return commMgrLoad(pm, mgr, conf);
}

std::string nmeaLoadConfigProblem(mxml_node_t *element, int rc) {
    if (rc == RC_OK) return std::string();
    mxml_node_t *pm =
        element ? mxmlFindElement(element, element, "CPortManager", nullptr, nullptr, MXML_DESCEND) : nullptr;
    if (pm && !mxmlElementGetAttr(pm, "ver")) {
        int ports = 0;
        for (mxml_node_t *n = mxmlFindElement(pm, pm, "CPort", nullptr, nullptr, MXML_DESCEND_FIRST); n;
             n = mxmlFindElement(n, pm, "CPort", nullptr, nullptr, MXML_NO_DESCEND))
            ports++;
        std::string said = "its CPortManager element has no \"ver\" attribute";
        if (ports == 0) return said + " (it holds no ports)";
        if (ports == 1) return said + ", so its one port is not loaded";
        return said + ", so none of its " + std::to_string(ports) + " ports is loaded";
    }
    if (!element) return "there is no CNmea element";
    if (rc == RC_ENOMEM) return "its ports could not be loaded for want of memory";
    return "its ports could not be loaded (error " + std::to_string(rc) + ")";
}

extern const char vtDefaultConfigText[] =
    "<CVantrel><CNmea>  <CPortManager ver=\"0\">     <CPort id=\"1\" start=\"on\" dir=\"in\" "
    "type=\"serial\">           <name>Default Serial</name>          <path></path>          "
    "<parameters autodetect=\"yes\" />     </CPort>  </CPortManager></CNmea><CFrameSet>  "
    "<CDialFrame name=\"Default\" geometry=\"0:0:430:190:0:0\" transparent=\"no\" "
    "ontop=\"yes\">     <DialRow>        <Dial name=\"POS\" />        <Dial name=\"SOG\" />  "
    "      <Dial name=\"COGA\" />     </DialRow>  </CDialFrame></CFrameSet></CVantrel>";

void nmeaConfStartupDefaults(nmea_conf_st *c) {
    if (!c) return;
    c->flags = 0x1;
    c->depth_unit = 2;
    c->dist_unit = 1;
    c->pos_format = 2;
    c->speed_unit = 3;
    c->clock_format = 1;
    c->course_ref = 1;
    c->temp_unit = 1;
    c->alarm_flags = 0;
    c->arrival_dist = 30.0;
    c->arrival_unit = 1;
    c->xte_unit = 1;
    c->anchor_unit = 5;
    c->depth_alarm_unit = 2;
    c->dim_unit = 5;
    c->cpa_unit = 1;
    c->cpa_time = 600;
}
