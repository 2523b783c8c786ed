// NMEA 2000 parser: frame and sentence decoding, PGN dispatch and handlers.
#include "gps/n2k_parse.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "gps/ais_n2k.h"
#include "gps/nmea_conf.h"
#include "gps/shipcom.h"
#include "util/rc_err.h"
#include "util/rc_log.h"
#include "util/strutil.h"

namespace {

std::atomic<uint32_t> checksumErrors{0};

const double RAD_TO_DEG = 57.29577951308232;
const uint32_t OPT_NO_TRUE_WIND = 0x200;

uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int16_t i16(const uint8_t *p) { return static_cast<int16_t>(u16(p)); }
uint32_t u32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t i32(const uint8_t *p) { return static_cast<int32_t>(u32(p)); }

// Angles of 0.0001 radian in degrees.
double angle(uint32_t raw) { return raw * 0.0001 * RAD_TO_DEG; }

// Hexadecimal number of a PCDIN field; false for anything but 1..8 digits.
bool hexField(const char *s, uint32_t *out)
{
    if (!s || !*s) return false;
    uint32_t v = 0;
    int n = 0;
    for (; *s; s++, n++) {
        int d;
        if (*s >= '0' && *s <= '9') d = *s - '0';
        else if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
        else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
        else return false;
        if (n >= 8) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

// Wind speed (0.01 m/s), angle (0.0001 rad) and reference (3 bits) of
// PGN 130306 and 130323.
void wind(nmea_conf_st *conf, ship_st *ship, nmea_items_st *it, uint16_t speed, uint16_t ang, uint32_t ref)
{
    int ang_slot, spd_slot;
    double *ang_dst, *spd_dst;
    bool signed_angle;
    switch (ref) {
    case 2:  // apparent
        ang_slot = SRC_AWA, ang_dst = &ship->awa, signed_angle = true;
        spd_slot = SRC_AWS, spd_dst = &ship->aws;
        break;
    case 0:  // true, referenced to North
    case 1:  // magnetic North
    case 3:  // true, boat-referenced
        // while the engine computes true wind itself, measured true wind is not taken
        if (!(conf->flags & OPT_NO_TRUE_WIND)) return;
        if (ref == 0) ang_slot = SRC_TWD_TRUE, ang_dst = &ship->twd_true, signed_angle = false;
        else if (ref == 1) ang_slot = SRC_TWD_MAG, ang_dst = &ship->twd_mag, signed_angle = false;
        else ang_slot = SRC_TWA, ang_dst = &ship->twa, signed_angle = true;
        spd_slot = SRC_TWS, spd_dst = &ship->tws;
        break;
    default:  // 4..7: reserved references
        return;
    }
    if (ang != 0xFFFF) {
        double a = angle(ang);
        if (signed_angle && a > 180.0) a -= 360.0;
        shipSrcStore(ship, it, ang_slot, ang_dst, a);
    }
    if (speed != 0xFFFF) shipSrcStore(ship, it, spd_slot, spd_dst, speed * 0.01 * 3.6);
}

}  // namespace

uint32_t n2kChecksumErrors(void) { return checksumErrors.load(std::memory_order_relaxed); }

int n2kDecodeActisense(const uint8_t *frame, size_t length, n2k_msg_st *msg)
{
    if (!frame || !msg) return RC_EINVAL;
    if (length < 4) return RC_EMALFORMED;
    size_t min, data_at;
    bool has_src = true;
    switch (frame[0]) {
    case 0x93: min = 14; data_at = 13; break;
    case 0x94: min = 9; data_at = 8; has_src = false; break;
    case 0x92: min = 10; data_at = 9; break;
    default: return RC_EMALFORMED;
    }
    if (length < min) return RC_EMALFORMED;
    // command, length, data and checksum sum to 0 modulo 256
    uint8_t sum = 0;
    for (size_t i = 0; i < length; i++) sum = static_cast<uint8_t>(sum + frame[i]);
    if (sum != 0) {
        checksumErrors.fetch_add(1, std::memory_order_relaxed);
        RC_LOG(RC_LOG_DETAIL, "N2K: Actisense frame with bad checksum (command 0x%02X)", frame[0]);
        return RC_EMALFORMED;
    }
    // The length byte counts the bytes between itself and the checksum, the
    // data-length byte the data bytes; each holds the low 8 bits of its count.
    // A frame that disagrees with them lost or gained bytes on the way.
    if (frame[1] != static_cast<uint8_t>(length - 3) || frame[data_at - 1] != static_cast<uint8_t>(length - min)) {
        checksumErrors.fetch_add(1, std::memory_order_relaxed);
        RC_LOG(RC_LOG_DETAIL, "N2K: Actisense frame with wrong length bytes (command 0x%02X)", frame[0]);
        return RC_EMALFORMED;
    }
    if (length == min) return RC_EMALFORMED;  // no data bytes
    uint32_t pgn = frame[3] | (frame[4] << 8) | (static_cast<uint32_t>(frame[5]) << 16);
    if (pgn < N2K_MIN_PGN) return RC_EMALFORMED;
    msg->pgn = pgn;
    msg->src = has_src ? frame[7] : 0;
    msg->data = frame + data_at;
    msg->len = static_cast<uint32_t>(length - min);
    return RC_OK;
}

int n2kParseActisense(const uint8_t *frame, int length, nmea_items_st *items)
{
    if (!frame || !items || length < 0) return RC_EINVAL;
    n2k_msg_st msg;
    int rc = n2kDecodeActisense(frame, static_cast<size_t>(length), &msg);
    if (rc) return rc;
    uint32_t n = msg.len > static_cast<uint32_t>(N2K_MAX_PAYLOAD) ? static_cast<uint32_t>(N2K_MAX_PAYLOAD) : msg.len;
    memcpy(items->payload, msg.data, n);
    items->payload_len = n;
    items->id = msg.pgn;
    items->talker = N2K_TALKER | msg.src;
    return RC_OK;
}

int n2kParseSeaSmart(nmea_items_st *items)
{
    if (!items) return RC_EINVAL;
    if (items->nfields != 5) return RC_EINVAL;
    uint32_t pgn, src;
    if (!hexField(items->fields[1], &pgn) || pgn < N2K_MIN_PGN) return RC_EMALFORMED;
    // an address above 255 would outrank every real source
    if (!hexField(items->fields[3], &src) || src > 255) return RC_EMALFORMED;
    int size = N2K_MAX_PAYLOAD;
    const char *hex = items->fields[4] ? items->fields[4] : "";
    if (*hex) {
        if (!net_hex2bin(hex, static_cast<int>(strlen(hex)), items->payload, &size)) return RC_EMALFORMED;
    } else {
        size = 0;
    }
    items->payload_len = static_cast<uint32_t>(size);
    items->id = pgn;
    items->talker = N2K_TALKER | src;
    return RC_OK;
}

// ---------------------------------------------------------------- handlers

#define N2K_ARGS nmea_conf_st *conf, ship_st *ship, nmea_items_st *items
#define N2K_CHECK(cond)                                   \
    do {                                                  \
        if (!conf || !ship || !items) return RC_EINVAL;   \
        if (!(cond)) return RC_EMALFORMED;                \
    } while (0)

int pgn01F112(N2K_ARGS)  // 127250 Vessel Heading
{
    N2K_CHECK(items->payload_len == 8);
    const uint8_t *d = items->payload;
    uint16_t hdg = u16(d + 1);
    int16_t dev = i16(d + 3);
    uint32_t ref = d[7] & 3;
    if (hdg == 0xFFFF) return RC_OK;  // not available
    double h = angle(hdg);
    if (ref == 0) {
        shipSrcStore(ship, items, SRC_HEADING_TRUE, &ship->heading_true, h);
    } else if (ref == 1 || ref == 3) {
        // a missing deviation counts as 0
        if (dev != 0x7FFF) h += dev * 0.0001 * RAD_TO_DEG;
        shipSrcStore(ship, items, SRC_HEADING_MAG, &ship->heading_mag, h);
    }
    return RC_OK;
}

int pgn01F113(N2K_ARGS)  // 127251 Rate of Turn
{
    N2K_CHECK(items->payload_len == 8);
    int32_t rate = i32(items->payload + 1);
    if (rate == 0x7FFFFFFF) return RC_OK;
    shipSrcStore(ship, items, SRC_ROT, &ship->rot, rate * 1e-6 * 0.03125 * RAD_TO_DEG * 60.0);
    return RC_OK;
}

int pgn01F503(N2K_ARGS)  // 128259 Speed
{
    N2K_CHECK(items->payload_len == 8);
    uint16_t v = u16(items->payload + 1);
    if (v != 0xFFFF) shipSrcStore(ship, items, SRC_STW, &ship->stw, v * 0.01 * 3.6);
    return RC_OK;
}

int pgn01F50B(N2K_ARGS)  // 128267 Water Depth
{
    N2K_CHECK(items->payload_len == 8);
    uint32_t raw = u32(items->payload + 1);
    // all bits set: the sounder lost the bottom (not a depth of -0.01 m)
    if (raw == 0xFFFFFFFFu) return RC_OK;
    shipSrcStore(ship, items, SRC_DEPTH_TRANSDUCER, &ship->depth_transducer, static_cast<int32_t>(raw) * 0.01);
    return RC_OK;
}

int pgn01F801(N2K_ARGS)  // 129025 Position, Rapid Update
{
    N2K_CHECK(items->payload_len == 8);
    shipSrcAccept(ship, items, SRC_POSFIX);
    int32_t lat = i32(items->payload), lon = i32(items->payload + 4);
    if (lat < -900000000 || lat > 900000000 || lon < -1800000000 || lon > 1800000000) return RC_OK;
    if (!shipSrcMayStore(ship, items, SRC_POS)) return RC_OK;
    ship->lat = lat * 1e-7;
    ship->lon = lon * 1e-7;
    shipSrcAccept(ship, items, SRC_POS);
    return RC_OK;
}

int pgn01F802(N2K_ARGS)  // 129026 COG & SOG, Rapid Update
{
    N2K_CHECK(items->payload_len == 8);
    const uint8_t *d = items->payload;
    uint32_t ref = d[1] & 3;
    uint16_t cog = u16(d + 2), sog = u16(d + 4);
    if (ref > 1) return RC_OK;
    if (cog != 0xFFFF) {
        if (ref == 0) shipSrcStore(ship, items, SRC_COG_TRUE, &ship->cog_true, angle(cog));
        else shipSrcStore(ship, items, SRC_COG_MAG, &ship->cog_mag, angle(cog));
    }
    if (sog != 0xFFFF) shipSrcStore(ship, items, SRC_SOG, &ship->sog, sog * 0.01 * 3.6);
    return RC_OK;
}

int pgn01F809(N2K_ARGS)  // 129033 Time & Date
{
    N2K_CHECK(items->payload_len == 8);
    if (!(conf->flags & NMEA_CONF_GPS_TIME)) return RC_OK;
    if (!shipSrcMayStore(ship, items, SRC_TIME)) return RC_OK;
    uint32_t raw = u32(items->payload + 2);
    if (raw == 0xFFFFFFFFu) return RC_OK;
    int32_t s = static_cast<int32_t>(raw / 10000);
    uint32_t ms = (raw % 10000) / 10;
    if (shipTimeOfDay(ship, s, ms) == RC_OK) shipSrcAccept(ship, items, SRC_TIME);
    return RC_OK;
}

int pgn01FA04(N2K_ARGS)  // 129540 GNSS Sats in View
{
    N2K_CHECK(items->payload_len >= 3);
    const uint8_t *d = items->payload;
    uint32_t n = d[2];
    if (items->payload_len - 3 < n * 12) return RC_EMALFORMED;
    if (!shipSrcMayStore(ship, items, SRC_SATS)) return RC_OK;
    uint32_t blocks = (items->payload_len - 3) / 12;
    for (uint32_t i = 0; i < blocks; i++) {
        const uint8_t *b = d + 3 + 12 * i;
        int16_t el = i16(b + 1);
        uint16_t az = u16(b + 3);
        int16_t snr = i16(b + 5);
        // a satellite without elevation or azimuth cannot be placed
        if (el == 0x7FFF || az == 0xFFFF) continue;
        int snr_db = snr == 0x7FFF ? 0 : static_cast<int>(snr * 0.01);
        if (snr_db < 0) snr_db = 0;
        if (snr_db > 100) snr_db = 100;
        shipSatUpdate(ship, b[0], static_cast<int>(std::lround(angle(az))),
                      static_cast<int>(std::lround(el * 0.0001 * RAD_TO_DEG)), snr_db);
    }
    shipSatReset(ship);
    shipSrcAccept(ship, items, SRC_SATS);
    return RC_OK;
}

int pgn01FD02(N2K_ARGS)  // 130306 Wind Data
{
    N2K_CHECK(items->payload_len == 8);
    const uint8_t *d = items->payload;
    wind(conf, ship, items, u16(d + 1), u16(d + 3), d[5] & 7);
    return RC_OK;
}

int pgn01FD08(N2K_ARGS)  // 130312 Temperature
{
    N2K_CHECK(items->payload_len == 8);
    const uint8_t *d = items->payload;
    uint16_t t = u16(d + 3);
    if (d[2] == 0 && t != 0xFFFF) shipSrcStore(ship, items, SRC_WATER_TEMP, &ship->water_temp, t * 0.01 - 273.15);
    return RC_OK;
}

int pgn01FD13(N2K_ARGS)  // 130323 Meteorological Station Data
{
    N2K_CHECK(items->payload_len >= 26);
    const uint8_t *d = items->payload;
    wind(conf, ship, items, u16(d + 15), u16(d + 17), d[19] & 7);
    return RC_OK;
}

int n2kParse(nmea_conf_st *conf, ship_st *ship, nmea_items_st *items)
{
    if (!conf || !ship || !items) return RC_EINVAL;
    if (!(items->talker & N2K_TALKER)) return RC_EMALFORMED;
    ship->last_id = 0;
    switch (items->id) {
    case 127250: return pgn01F112(conf, ship, items);
    case 127251: return pgn01F113(conf, ship, items);
    case 128259: return pgn01F503(conf, ship, items);
    case 128267: return pgn01F50B(conf, ship, items);
    case 129025: return pgn01F801(conf, ship, items);
    case 129026: return pgn01F802(conf, ship, items);
    case 129033: return pgn01F809(conf, ship, items);
    case 129540: return pgn01FA04(conf, ship, items);
    case 130306: return pgn01FD02(conf, ship, items);
    case 130312: return pgn01FD08(conf, ship, items);
    case 130323: return pgn01FD13(conf, ship, items);
    case 129038: return pgn01F80E(conf, ship, items);
    case 129039: return pgn01F80F(conf, ship, items);
    case 129040: return pgn01F810(conf, ship, items);
    case 129794: return pgn01FB02(conf, ship, items);
    case 129809: return pgn01FB11(conf, ship, items);
    case 129810: return pgn01FB12(conf, ship, items);
    default: return RC_OK;
    }
}
