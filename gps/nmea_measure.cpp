// The table of the settings' measures, each row tied to its measure.
#include "gps/nmea_measure.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kAny = std::numeric_limits<double>::infinity();

} // namespace

constexpr nmea_measure_st nmeaMeasures[NMEA_MEASURE_COUNT] = {
    {NMEA_MEASURE_ANCHOR_RADIUS, "LAND", "value", &nmea_conf_st::anchor_radius, 0.0, kAny},
    {NMEA_MEASURE_ARRIVAL_DIST, "LARD", "value", &nmea_conf_st::arrival_dist, 0.0, kAny},
    {NMEA_MEASURE_XTE_DIST, "LXTD", "value", &nmea_conf_st::xte_dist, 0.0, kAny},
    {NMEA_MEASURE_DRAUGHT, "LDPDR", "value", &nmea_conf_st::draught, 0.0, kAny},
    {NMEA_MEASURE_SOUNDER_OFFSET, "LDPSO", "value", &nmea_conf_st::sounder_offset, -kAny, kAny},
    {NMEA_MEASURE_MIN_DEPTH, "LDPAL", "value", &nmea_conf_st::min_depth, 0.0, kAny},
    {NMEA_MEASURE_CPA_DIST, "LCPD", "value", &nmea_conf_st::cpa_dist, 0.0, kAny},
    {NMEA_MEASURE_DIM_BOW, "LDM", "b", &nmea_conf_st::dim_bow, 0.0, 1000.0},
    {NMEA_MEASURE_DIM_STERN, "LDM", "s", &nmea_conf_st::dim_stern, 0.0, 1000.0},
    {NMEA_MEASURE_DIM_PORT, "LDM", "l", &nmea_conf_st::dim_port, 0.0, 1000.0},
    {NMEA_MEASURE_DIM_STBD, "LDM", "r", &nmea_conf_st::dim_stbd, 0.0, 1000.0},
};

namespace {

// Every row at the index of its own measure: a row added, dropped or moved
// without its enumerator (or the other way round) does not build. A table
// with a row too few leaves the last one zeroed, which names measure 0.
constexpr bool rowsInPlace() {
    for (int m = 0; m < NMEA_MEASURE_COUNT; m++)
        if (nmeaMeasures[m].measure != m || !nmeaMeasures[m].key || !nmeaMeasures[m].field) return false;
    return true;
}
static_assert(rowsInPlace(), "each row of nmeaMeasures sits at the index of its measure");

} // namespace

bool nmeaMeasureAccepts(int measure, double metres) {
    if (measure < 0 || measure >= NMEA_MEASURE_COUNT || !std::isfinite(metres)) return false;
    return metres >= nmeaMeasures[measure].lo && metres <= nmeaMeasures[measure].hi;
}

bool nmeaMMSIAccepts(uint64_t mmsi) { return mmsi < NMEA_MMSI_NONE; }
