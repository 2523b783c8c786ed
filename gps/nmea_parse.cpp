// NMEA 0183 parser.
#include "gps/nmea_parse.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gps/cevent.h"
#include "util/futil.h"
#include "s57/units.h"
#include "util/rc_err.h"
#include "util/strutil.h"

namespace {

// ---------------------------------------------------------------- tables

struct talker_row { const char *prefix; uint32_t code; };

// Searched in this order; the first case-insensitive prefix match wins.
const talker_row prefTalkerArr[] = {
    {"AI", 0x1000}, {"GP", 0x1},   {"II", 0x2},   {"SD", 0x42},    {"YX", 0x42},
    {"VW", 0x102},  {"WI", 0x82},  {"HC", 0x6},   {"HE", 0xa},     {"TI", 0x12},
    {"AP", 0x202},  {"LC", 0x21},  {"PG", 0x10001}, {"PMGN", 0x20001},
};

constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

// A three-character sentence name in capitals as one number; 0 for a name
// of another length.
constexpr uint32_t sentenceKey(const char *s) {
    if (!s[0] || !s[1] || !s[2] || s[3]) return 0;
    return (uint32_t)(uint8_t)upper(s[0]) << 16 | (uint32_t)(uint8_t)upper(s[1]) << 8 | (uint8_t)upper(s[2]);
}

// The key of every name is worked out when the program is built.
struct sentence_row {
    uint32_t key;
    uint32_t id;
    nmea_handler_t fun;
    constexpr sentence_row(const char *name, uint32_t id_, nmea_handler_t fun_)
        : key(name ? sentenceKey(name) : 0), id(id_), fun(fun_) {}
};

constexpr sentence_row parseFunArr[] = {
    {"VDM", NMEA_ID_VDM, nmeaVDM}, {"GLL", NMEA_ID_GLL, nmeaGLL}, {"VTG", NMEA_ID_VTG, nmeaVTG},
    {"RMC", NMEA_ID_RMC, nmeaRMC}, {"GGA", NMEA_ID_GGA, nmeaGGA}, {"GSA", NMEA_ID_GSA, nmeaGSA},
    {"GSV", NMEA_ID_GSV, nmeaGSV}, {"DBK", NMEA_ID_DBK, nmeaDBK}, {"DBS", NMEA_ID_DBS, nmeaDBS},
    {"DBT", NMEA_ID_DBT, nmeaDBT}, {"DPT", NMEA_ID_DPT, nmeaDPT}, {"HDG", NMEA_ID_HDG, nmeaHDG},
    {"HDT", NMEA_ID_HDT, nmeaHDT}, {"HDM", NMEA_ID_HDM, nmeaHDM}, {"VHW", NMEA_ID_VHW, nmeaVHW},
    {"VWR", NMEA_ID_VWR, nmeaVWR}, {"VWT", NMEA_ID_VWT, nmeaVWT}, {"MWV", NMEA_ID_MWV, nmeaMWV},
    {"MWD", NMEA_ID_MWD, nmeaMWD}, {"ROT", NMEA_ID_ROT, nmeaROT}, {"MTW", NMEA_ID_MTW, nmeaMTW},
    {"RSA", NMEA_ID_RSA, nmeaRSA}, {"VDO", NMEA_ID_VDO, nmeaVDO}, {nullptr, 0, nullptr},
};

const double MS_KMH = 3.6;
const double FEET_M = 0.3048;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalNoCase(const char *a, const char *b) { return misc_strcasecmp0(a, b) == 0; }

// ------------------------------------------------------- number reading

// A decimal number filling the whole field (surrounding blanks allowed), read
// in the "C" convention whatever the process locale. Empty fields, text,
// "nan", "inf" and values beyond double are refused.
bool readNum(const char *f, double *out) {
    if (!f) return false;
    while (*f == ' ') f++;
    const char *e = f + strlen(f);
    while (e > f && e[-1] == ' ') e--;
    const char *p = f;
    bool plus = false;
    if (p < e && *p == '+') {  // std::from_chars takes no plus sign
        p++;
        plus = true;
    }
    const char *q = (!plus && p < e && *p == '-') ? p + 1 : p;
    // A digit (or a point and a digit) must come first: no "nan" or "inf".
    if (q >= e || !(isDigit(*q) || (*q == '.' && q + 1 < e && isDigit(q[1])))) return false;
    double v = 0;
    auto r = std::from_chars(p, e, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// A decimal integer filling the whole field.
bool readInt(const char *f, long *out) {
    if (!f) return false;
    while (*f == ' ') f++;
    const char *e = f + strlen(f);
    while (e > f && e[-1] == ' ') e--;
    if (f < e && *f == '+') f++;
    if (f >= e) return false;
    long v = 0;
    auto r = std::from_chars(f, e, v);
    if (r.ec != std::errc() || r.ptr != e) return false;
    *out = v;
    return true;
}

// Integer of a field where an empty or unreadable field reads as 0.
long intOr0(const char *f) {
    long v = 0;
    return readInt(f, &v) ? v : 0;
}

// --------------------------------------------------------- the handlers

struct Parse {
    nmea_conf_st *conf;
    ship_st *ship;
    nmea_items_st *it;

    const char *f(int i) const { return (i >= 0 && i < it->nfields && it->fields[i]) ? it->fields[i] : ""; }
    bool has(int i) const { return f(i)[0] != 0; }
    char first(int i) const { return upper(f(i)[0]); }
    bool num(int i, double *v) const { return readNum(f(i), v); }

    // Ranks the item for the slot and, when it may store, writes the value
    // and stamps the slot.
    bool store(int slot, double *dst, double v) { return shipSrcStore(ship, it, slot, dst, v); }
    // Stores a field's number into a slot's value; nothing for an empty or
    // unreadable field.
    bool storeField(int i, int slot, double *dst, double scale = 1.0) {
        double v;
        if (!num(i, &v)) return false;
        return store(slot, dst, v * scale);
    }
    // Stamps a slot stored without ranking.
    void stamp(int slot) { shipSrcStamp(ship, it, slot); }
    bool gpsTime() const { return conf && (conf->flags & NMEA_CONF_GPS_TIME); }
};

// A coordinate from a value field and its hemisphere field; -1000 when not a
// coordinate or beyond maxDeg.
double coord(const char *text, const char *hemi, double maxDeg) {
    double v = auxGetDegrees(text, hemi);
    if (v == SHIP_NO_VALUE || std::fabs(v) > maxDeg) return SHIP_NO_VALUE;
    return v;
}

// Position from latitude fields la, la+1 and longitude fields lo, lo+1.
void position(Parse &p, int la, int lo) {
    double lat = coord(p.f(la), p.f(la + 1), 90.0);
    double lon = coord(p.f(lo), p.f(lo + 1), 180.0);
    if (lat == SHIP_NO_VALUE || lon == SHIP_NO_VALUE) return;
    if (!shipSrcMayStore(p.ship, p.it, SRC_POS)) return;
    p.ship->lat = lat;
    p.ship->lon = lon;
    shipSrcAccept(p.ship, p.it, SRC_POS);
}

// An NMEA time field: six digits, optionally a point and digits.
bool timeSyntax(const char *t) {
    size_t n = strlen(t);
    if (n < 6) return false;
    for (size_t i = 0; i < n; i++) {
        if (i == 6 && t[i] == '.') continue;
        if (!isDigit(t[i])) return false;
    }
    return true;
}

// Time of day from field ti, with the date field td (-1: no date). Ranked for
// slot 27; only with the GPS-time option. An empty or invalid time or date
// stores no time.
void timeFix(Parse &p, int ti, int td) {
    if (!p.gpsTime()) return;
    const char *tf = p.f(ti);
    if (!timeSyntax(tf)) return;
    int ms = 0;
    const int32_t s = hms2daySec(tf, &ms);
    if (s == MISC_TIME_INVALID || s >= 86400) return;
    if (!shipSrcMayStore(p.ship, p.it, SRC_TIME)) return;
    ship_st *ship = p.ship;
    if (td >= 0 && p.has(td)) {
        const char *df = p.f(td);
        if (strlen(df) != 6) return;
        const int32_t t = ymdhms2epochSec(df, tf);
        if (t == MISC_TIME_INVALID) return;
        ship->day_seconds = s;
        ship->time_ms = (uint32_t)ms;
        ship->time = t;
    } else if (shipTimeOfDay(ship, s, (uint32_t)ms) != RC_OK) {
        return;
    }
    shipSrcAccept(ship, p.it, SRC_TIME);
}

void fixMode(Parse &p, int i) {
    if (i < p.it->nfields) p.ship->fix_mode = p.f(i)[0];
}

// Depth: metres field m when present, else feet field ft.
void depth(Parse &p, int slot, double *dst, int ft, int m) {
    double v;
    if (p.num(m, &v))
        p.store(slot, dst, v);
    else if (p.num(ft, &v))
        p.store(slot, dst, v * FEET_M);
}

// Speed: field f times scale when present, else knots field kn.
void speed(Parse &p, int slot, double *dst, int f, double scale, int kn) {
    double v;
    if (p.num(f, &v))
        p.store(slot, dst, v * scale);
    else if (p.num(kn, &v))
        p.store(slot, dst, v * KMH_PER_KNOT);
}

// A sentence of at least minFields fields whose field 1 is the value.
int valueSentence(Parse p, int minFields, int slot, double *dst) {
    if (p.it->nfields < minFields) return RC_EINVAL;
    p.storeField(1, slot, dst);
    return RC_OK;
}

int depthSentence(Parse p, int slot, double *dst) {
    if (p.it->nfields < 5) return RC_EINVAL;
    depth(p, slot, dst, 1, 3);
    return RC_OK;
}

// VWR / VWT: angle with side, speed in km/h, m/s or knots.
int windSentence(Parse p, int angSlot, double *ang, int spdSlot, double *spd) {
    if (p.it->nfields < 9) return RC_EINVAL;
    double v;
    if (p.has(2) && p.num(1, &v)) p.store(angSlot, ang, p.first(2) == 'L' ? -v : v);
    if (p.num(7, &v))
        p.store(spdSlot, spd, v);
    else if (p.num(5, &v))
        p.store(spdSlot, spd, v * MS_KMH);
    else if (p.num(3, &v))
        p.store(spdSlot, spd, v * KMH_PER_KNOT);
    return RC_OK;
}

// Satellites of one GSV group, found or allocated by talker and signal.
uint32_t gsvGroup(ship_st *ship, const char *talker, int signal) {
    int freeSlot = -1, oldest = -1;
    for (int g = 1; g < SHIP_SAT_GROUPS; g++) {
        gsv_group_st &gr = ship->gsv_groups[g];
        if (gr.used == 0) {
            if (freeSlot < 0) freeSlot = g;
            continue;
        }
        if (gr.talker[0] == upper(talker[0]) && gr.talker[1] == upper(talker[1]) && gr.signal == signal)
            return (uint32_t)g;
        if (oldest < 0 || gr.used < ship->gsv_groups[oldest].used) oldest = g;
    }
    int g = freeSlot;
    if (g < 0) {
        // All groups in use: the longest silent one makes room.
        g = oldest;
        shipSatDropGroup(ship, (uint32_t)g);
    }
    gsv_group_st &gr = ship->gsv_groups[g];
    const uint32_t cycle = gr.cycle;
    memset(&gr, 0, sizeof gr);
    gr.cycle = cycle + 1;  // never meets stamps of a former owner
    gr.talker[0] = upper(talker[0]);
    gr.talker[1] = upper(talker[1]);
    gr.signal = (int16_t)signal;
    return (uint32_t)g;
}

}  // namespace

// ------------------------------------------------------------ interface

int nmeaItemsClear(nmea_items_st *items) {
    if (!items) return RC_EINVAL;
    items->nfields = 0;
    items->sentence[0] = 0;
    items->line[0] = 0;
    items->talker = 0;
    items->id = 0;
    items->port = -1;
    items->flags = 0;
    items->payload_len = 0;
    return RC_OK;
}

int nmeaSum(const char *text) {
    if (!text || !*text) return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (*p == '$' || *p == '!') p++;
    int sum = 0;
    for (; *p; p++) sum ^= *p;
    return sum;
}

int nmeaCheckSum(char *line, int length, int fix) {
    if (!line) return RC_EINVAL;
    size_t n = length < 0 ? strlen(line) : (size_t)length;
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) n--;
    if (n < 5) return RC_EMALFORMED;
    const char *star = static_cast<const char *>(memchr(line, '*', n));
    if (!star) return RC_OK;  // no checksum
    // A checksum is '*' and exactly two hexadecimal digits that end the line;
    // only trailing blanks, tabs, CR, LF and NUL bytes may follow them.
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r' ||
                     line[n - 1] == '\n' || line[n - 1] == 0))
        n--;
    const size_t at = (size_t)(star - line);
    if (n < 5 || at + 3 != n) return RC_EMALFORMED;
    uint8_t given;
    int one = 1;
    if (!net_hex2bin(line + n - 2, 2, &given, &one)) return RC_EMALFORMED;
    const size_t start = (line[0] == '$' || line[0] == '!') ? 1 : 0;
    // The check counts NUL bytes as NUL (no change of the XOR); with fix
    // they become blanks first.
    unsigned sum = 0, fixed = 0;
    if (!fix) {
        // eight bytes at a time, folded at the end
        uint64_t acc = 0;
        size_t i = start;
        for (; i + 8 <= at; i += 8) {
            uint64_t w;
            memcpy(&w, line + i, 8);
            acc ^= w;
        }
        for (; i < at; i++) sum ^= (unsigned char)line[i];
        acc ^= acc >> 32;
        acc ^= acc >> 16;
        acc ^= acc >> 8;
        sum ^= (unsigned)(acc & 0xFF);
    } else {
        for (size_t i = start; i < at; i++) {
            sum ^= (unsigned char)line[i];
            if (line[i] == 0) line[i] = ' ';
            fixed ^= (unsigned char)line[i];
        }
    }
    if (sum != given) return RC_EMALFORMED;
    if (fix) {
        const uint8_t b = (uint8_t)fixed;
        char hex[3];
        net_bin2hex(&b, 1, hex);
        memcpy(line + n - 2, hex, 2);
    }
    return RC_OK;
}

int nmea2Items(const char *line, int length, int port, nmea_items_st *items) {
    if (!line || !items) return RC_EINVAL;
    size_t len = length < 0 ? strlen(line) : (size_t)length;
    if (len < 3 || len > 511) return RC_EMALFORMED;
    char *out = items->line;
    size_t n = 0;
    for (size_t i = 0; i < len; i++)
        if (line[i]) out[n++] = line[i];
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t' || out[n - 1] == '\r' || out[n - 1] == '\n')) n--;
    out[n] = 0;
    items->nfields = 0;
    if (n < 4) return RC_EINVAL;
    if (out[n - 3] == '*') {
        n -= 3;
        out[n] = 0;
    }
    int nf = 0;
    items->fields[nf++] = out;
    for (size_t i = 0; i < n && nf < 32; i++) {
        if (out[i] == ',') {
            out[i] = 0;
            items->fields[nf++] = out + i + 1;
        }
    }
    items->nfields = nf;
    const char *a = items->fields[0];
    const size_t alen = strlen(a);
    if (alen < 6 || alen > 10 || (a[0] != '$' && a[0] != '!')) return RC_EMALFORMED;
    if (equalNoCase(a + 1, "PCDIN")) {
        items->talker = TALKER_N2K;
        memcpy(items->sentence, "PCDIN", 6);
    } else {
        size_t plen = 2;
        items->talker = 0;
        for (const talker_row &r : prefTalkerArr) {
            const int k = misc_strcasebegins(a + 1, r.prefix);
            if (k > 0) {
                items->talker = r.code;
                plen = (size_t)k;
                break;
            }
        }
        size_t slen = alen - 1 - plen;  // alen <= 10, plen >= 2: at most 7
        memcpy(items->sentence, a + 1 + plen, slen);
        items->sentence[slen] = 0;
    }
    items->port = port;
    return RC_OK;
}

int nmeaParse(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    if (!conf || !ship || !items || items->nfields <= 0 || !items->sentence[0]) return RC_EINVAL;
    ship->last_id = 0;
    // Every name of the table has three letters: compared as one number.
    const uint32_t key = sentenceKey(items->sentence);
    if (!key) return RC_OK;
    for (const sentence_row *r = parseFunArr; r->key; r++) {
        if (r->key == key) {
            items->id = r->id;
            return r->fun(conf, ship, items);
        }
    }
    return RC_OK;
}

int nmeaProcessEvent(comm_event_st *event, nmea_items_st *items) {
    if (!event || !items) return RC_EINVAL;
    data_buf_st &b = event->data;
    if (event->type & EVT_N2K) {
        items->port = event->source;  // the source ranking needs the port of a frame too
        return n2kParseActisense(b.data, b.len, items);
    }
    if (!b.data) return RC_EMALFORMED;
    char *text = reinterpret_cast<char *>(b.data);
    int rc = nmeaCheckSum(text, b.len, 0);
    if (rc != RC_OK) return rc;
    rc = nmea2Items(text, b.len, event->source, items);
    if (rc != RC_OK) return rc;
    if (items->talker == TALKER_N2K && equalNoCase(items->sentence, "PCDIN")) {
        event->type |= EVT_NOMUX;
        rc = n2kParseSeaSmart(items);
        if (rc != RC_OK) return rc;
    }
    // Line ending: exactly one CR LF, so multiplexed copies end alike.
    size_t len = b.len;
    if (len < 3 || (text[len - 2] == '\r' && text[len - 1] == '\n')) return RC_OK;
    while (len > 0 && (text[len - 1] == '\r' || text[len - 1] == '\n')) len--;
    const uint16_t oldLen = b.len;
    b.len = (uint16_t)len;
    if (evtBufReserve(&b, 2) != 0) {
        b.len = oldLen;  // cannot grow: the text stays as it was
        return RC_OK;
    }
    text = reinterpret_cast<char *>(b.data);
    text[len] = '\r';
    text[len + 1] = '\n';
    text[len + 2] = 0;
    b.len = (uint16_t)(len + 2);
    return RC_OK;
}

double auxGetDegrees(const char *text, const char *hemisphere) {
    if (!text) return SHIP_NO_VALUE;
    const char *dot = strchr(text, '.');
    if (!dot) return SHIP_NO_VALUE;
    const size_t pos = (size_t)(dot - text);
    if (pos < 3 || pos - 2 > 5) return SHIP_NO_VALUE;
    long deg = 0;
    for (size_t i = 0; i < pos - 2; i++) {
        if (!isDigit(text[i])) return SHIP_NO_VALUE;
        deg = deg * 10 + (text[i] - '0');
    }
    if (!isDigit(text[pos - 2]) || !isDigit(text[pos - 1])) return SHIP_NO_VALUE;
    double minutes;
    if (!readNum(text + pos - 2, &minutes) || minutes >= 60.0) return SHIP_NO_VALUE;
    double v = (double)deg + minutes / 60.0;
    if (v > 180.0) return SHIP_NO_VALUE;
    if (hemisphere) {
        char h = upper(hemisphere[0]);
        if (h == 'S' || h == 'W') v = -v;
    }
    return v;
}

const char *auxGpsFix2Str(int quality) {
    static const char *const names[] = {"Invalid", "GPS fix", "DGPS fix", "PPS fix", "RTK",
                                        "Float RTK", "Estimated (DR)", "Manual", "Simulation"};
    if (quality < 0 || quality > 8) return "Unknown";
    return names[quality];
}

const char *auxGpsMode2Str(int mode) {
    switch (mode) {
        case 'A': return "Autonomous";
        case 'D': return "Differential";
        case 'E': return "Estimated";
        case 'N': return "Not Valid";
        case 'S': return "Simulated";
        default: return "Unknown";
    }
}

// ------------------------------------------------------------- handlers

int nmeaGLL(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 5) return RC_EINVAL;
    p.stamp(SRC_POSFIX);
    // Status "V" (void): the position is not valid.
    if (!(items->nfields > 6 && p.first(6) == 'V')) position(p, 1, 3);
    if (items->nfields >= 6) timeFix(p, 5, -1);
    if (items->nfields >= 8) fixMode(p, 7);
    return RC_OK;
}

int nmeaRMC(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 12) return RC_EINVAL;
    p.stamp(SRC_POSFIX);
    if (p.first(2) != 'V') {  // "V" (void) carries no valid position, course or speed
        position(p, 3, 5);
        p.storeField(8, SRC_COG_TRUE, &ship->cog_true);
        p.storeField(7, SRC_SOG, &ship->sog, KMH_PER_KNOT);
    }
    timeFix(p, 1, 9);
    double v;
    if (p.num(10, &v)) {
        ship->rmc_variation = p.first(11) == 'E' ? -v : v;
        p.stamp(SRC_RMC_VARIATION);
    }
    if (items->nfields >= 13) fixMode(p, 12);
    return RC_OK;
}

int nmeaVTG(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 9) return RC_EINVAL;
    p.storeField(1, SRC_COG_TRUE, &ship->cog_true);
    p.storeField(3, SRC_COG_MAG, &ship->cog_mag);
    speed(p, SRC_SOG, &ship->sog, 7, 1.0, 5);
    if (items->nfields >= 10) fixMode(p, 9);
    return RC_OK;
}

int nmeaGGA(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 13) return RC_EINVAL;
    p.stamp(SRC_POSFIX);
    const long quality = intOr0(p.f(6));
    // Fix quality 0 (invalid) carries no valid position or altitude.
    if (quality != 0) position(p, 2, 4);
    timeFix(p, 1, -1);
    double v;
    if (quality != 0 && p.num(9, &v)) {
        ship->gps_altitude = v;
        p.stamp(SRC_GPS_ALTITUDE);
    }
    ship->gga_quality = (uint8_t)(quality < 0 || quality > 255 ? 0 : quality);
    return RC_OK;
}

int nmeaGSA(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 18) return RC_EINVAL;
    const long fix = intOr0(p.f(2));
    ship->gsa_fix = (uint8_t)(fix < 0 || fix > 255 ? 0 : fix);
    double v;
    ship->pdop = p.num(15, &v) ? v : 0.0;
    ship->hdop = p.num(16, &v) ? v : 0.0;
    ship->vdop = p.num(17, &v) ? v : 0.0;
    return RC_OK;
}

int nmeaGSV(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 8) return RC_EINVAL;
    if (!shipSrcMayStore(ship, items, SRC_SATS)) return RC_OK;
    long total, num;
    // Counts of 1..32 with the number within the count: anything else would
    // alias bits of the message mask, and the cycle could never close.
    if (!readInt(p.f(1), &total) || !readInt(p.f(2), &num)) return RC_EMALFORMED;
    if (total < 1 || total > 32 || num < 1 || num > total) return RC_EMALFORMED;
    // NMEA 4.1 adds a signal id after the satellite blocks.
    long signal = -1;
    if ((items->nfields - 4) % 4 == 1 && !readInt(p.f(items->nfields - 1), &signal)) signal = -1;
    if (signal < -1 || signal > 0x7fff) signal = -1;
    const char *talker = items->fields[0] + 1;
    const uint32_t g = gsvGroup(ship, talker, (int)signal);
    gsv_group_st &gr = ship->gsv_groups[g];
    gr.used = ship->now ? ship->now : 1;
    if (num == 1) gr.received = 0;  // a new cycle: a lost message of the last one cannot block it
    gr.received |= 1u << (num - 1);
    gr.expected = total == 32 ? 0xFFFFFFFFu : (1u << total) - 1;
    for (int b = 4; b + 3 < items->nfields && b <= 16; b += 4) {
        long prn, elev, azim, snr = 0;
        if (!readInt(p.f(b), &prn) || prn < 0 || prn > 100) continue;
        if (!readInt(p.f(b + 1), &elev) || elev < 0 || elev > 90) continue;
        if (!readInt(p.f(b + 2), &azim) || azim < 0 || azim > 360) continue;
        if (p.has(b + 3) && !readInt(p.f(b + 3), &snr)) continue;
        if (snr < 0 || snr > 100) continue;
        shipSatUpdateGroup(ship, g, (int)prn, (int)azim, (int)elev, (int)snr);
    }
    ship->gsv_expected = gr.expected;
    ship->gsv_received = gr.received;
    if ((gr.received & gr.expected) == gr.expected) {
        shipSatResetGroup(ship, g);
        gr.received = 0;
        ship->gsv_received = 0;
    }
    shipSrcAccept(ship, items, SRC_SATS);
    return RC_OK;
}

int nmeaDBK(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    return depthSentence(Parse{conf, ship, items}, SRC_DEPTH_KEEL, &ship->depth_keel);
}

int nmeaDBS(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    return depthSentence(Parse{conf, ship, items}, SRC_DEPTH_SURFACE, &ship->depth_surface);
}

int nmeaDBT(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    return depthSentence(Parse{conf, ship, items}, SRC_DEPTH_TRANSDUCER, &ship->depth_transducer);
}

int nmeaDPT(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    return valueSentence(Parse{conf, ship, items}, 2, SRC_DEPTH_TRANSDUCER, &ship->depth_transducer);
}

int nmeaHDG(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 6) return RC_EINVAL;
    double hdg;
    if (!p.num(1, &hdg)) return RC_ENOTAVAIL;
    p.store(SRC_HEADING_MAG, &ship->heading_mag, hdg);
    double dev = 0.0, var = 0.0, v;
    if (p.has(3) && p.num(2, &v)) {
        dev = p.first(3) == 'E' ? -v : v;
        ship->hdg_deviation = dev;
        p.stamp(SRC_HDG_DEVIATION);
    }
    // Without a variation the sensor heading is no true heading: the derived
    // data turns the magnetic heading into a true one with the model's
    // variation.
    if (!p.num(4, &v)) return RC_OK;
    var = p.first(5) == 'E' ? -v : v;
    ship->hdg_variation = var;
    p.stamp(SRC_HDG_VARIATION);
    double t = std::fmod(hdg - dev - var, 360.0);
    if (t < 0) t += 360.0;
    p.store(SRC_HEADING_TRUE, &ship->heading_true, t);
    return RC_OK;
}

int nmeaHDT(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    return valueSentence(Parse{conf, ship, items}, 3, SRC_HEADING_TRUE, &ship->heading_true);
}

int nmeaHDM(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    return valueSentence(Parse{conf, ship, items}, 3, SRC_HEADING_MAG, &ship->heading_mag);
}

int nmeaVHW(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 9) return RC_EINVAL;
    p.storeField(1, SRC_HEADING_TRUE, &ship->heading_true);
    p.storeField(3, SRC_HEADING_MAG, &ship->heading_mag);
    speed(p, SRC_STW, &ship->stw, 7, 1.0, 5);
    return RC_OK;
}

int nmeaVWR(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    return windSentence(Parse{conf, ship, items}, SRC_AWA, &ship->awa, SRC_AWS, &ship->aws);
}

int nmeaVWT(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    return windSentence(Parse{conf, ship, items}, SRC_TWA, &ship->twa, SRC_TWS, &ship->tws);
}

int nmeaMWV(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 5) return RC_EINVAL;
    const char ref = p.first(2);
    if (ref != 'R' && ref != 'T') return RC_ENOTAVAIL;
    // Status "V": the data is not valid.
    if (items->nfields > 5 && p.first(5) == 'V') return RC_OK;
    const bool rel = ref == 'R';
    double v;
    if (p.num(1, &v)) {
        if (v > 180.0) v -= 360.0;
        p.store(rel ? SRC_AWA : SRC_TWA, rel ? &ship->awa : &ship->twa, v);
    }
    if (p.num(3, &v)) {
        double kmh;
        bool ok = true;
        switch (p.first(4)) {
            case 'K': kmh = v; break;
            case 'M': kmh = v * MS_KMH; break;
            case 'N': kmh = v * KMH_PER_KNOT; break;
            default: ok = false; kmh = 0; break;
        }
        if (ok && kmh != -99999.0) p.store(rel ? SRC_AWS : SRC_TWS, rel ? &ship->aws : &ship->tws, kmh);
    }
    return RC_OK;
}

int nmeaMWD(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 9) return RC_EINVAL;
    p.storeField(1, SRC_TWD_TRUE, &ship->twd_true);
    p.storeField(3, SRC_TWD_MAG, &ship->twd_mag);
    speed(p, SRC_TWS, &ship->tws, 7, MS_KMH, 5);
    return RC_OK;
}

int nmeaROT(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    return valueSentence(Parse{conf, ship, items}, 2, SRC_ROT, &ship->rot);
}

int nmeaMTW(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    return valueSentence(Parse{conf, ship, items}, 3, SRC_WATER_TEMP, &ship->water_temp);
}

int nmeaRSA(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items) {
    Parse p{conf, ship, items};
    if (items->nfields < 3) return RC_EINVAL;
    p.storeField(1, SRC_RUDDER_STBD, &ship->rudder_stbd);
    if (items->nfields > 4) p.storeField(3, SRC_RUDDER_PORT, &ship->rudder_port);
    return RC_OK;
}
