// The alarm limits and own-vessel measures of the engine's settings, in
// metres, and what each may hold. The loader of the CNmea element takes a
// value from the file only when its measure accepts it, the alarm settings
// page takes a typed or pasted value only then too (what the page shows is
// what the next start has), and the chart plotter's anchor command the same.
// Nothing here depends on the configuration file or the ports.
#pragma once
#include <cstdint>

#include "gps/nmea_conf.h"

enum nmea_measure_e {
    NMEA_MEASURE_ANCHOR_RADIUS = 0,
    NMEA_MEASURE_ARRIVAL_DIST,
    NMEA_MEASURE_XTE_DIST,
    NMEA_MEASURE_DRAUGHT,
    NMEA_MEASURE_SOUNDER_OFFSET,  // signed: + below the waterline, - above the keel
    NMEA_MEASURE_MIN_DEPTH,
    NMEA_MEASURE_CPA_DIST,
    NMEA_MEASURE_DIM_BOW,
    NMEA_MEASURE_DIM_STERN,
    NMEA_MEASURE_DIM_PORT,
    NMEA_MEASURE_DIM_STBD,
    NMEA_MEASURE_COUNT
};

struct nmea_measure_st {
    nmea_measure_e measure;       // the row's own measure: nmeaMeasures[m].measure == m
    const char *key;              // element in the file
    const char *attr;             // its attribute that holds the value
    double nmea_conf_st::*field;
    double lo, hi;                // accepted range, both ends included
};

// Indexed by nmea_measure_e; the build fails unless every row sits at the
// index of its own measure and every measure has its row.
extern const nmea_measure_st nmeaMeasures[NMEA_MEASURE_COUNT];

// Whether the measure may hold the value: a finite number within its range.
// false for a measure outside the table.
bool nmeaMeasureAccepts(int measure, double metres);

// The ignored MMSI's value for none.
constexpr uint32_t NMEA_MMSI_NONE = 0xFFFFFFFFu;
// Whether a number is an MMSI the CPA alarm can ignore: below the value that
// stands for none.
bool nmeaMMSIAccepts(uint64_t mmsi);
