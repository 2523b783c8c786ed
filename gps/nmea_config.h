// The engine's settings in the configuration file: the CNmea element, one
// child element per setting (its value in attributes), followed by the
// CPortManager element of the port manager.
#pragma once
#include <mxml.h>

#include <cstdint>

#include "gps/nmea_conf.h"

struct comm_mgr_st;

// The alarm limits and own-vessel measures of the settings, in metres, and
// what each may hold. The loader takes a value from the file only when its
// measure accepts it, and the alarm settings page takes a typed or pasted
// value only then too: what the page shows is what the next start has.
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
    const char *key;              // element in the file
    const char *attr;             // its attribute that holds the value
    double nmea_conf_st::*field;
    double lo, hi;                // accepted range, both ends included
};

// Indexed by nmea_measure_e.
extern const nmea_measure_st nmeaMeasures[NMEA_MEASURE_COUNT];

// Whether the measure may hold the value: a finite number within its range.
// false for a measure outside the table.
bool nmeaMeasureAccepts(int measure, double metres);

// The ignored MMSI's value for none.
constexpr uint32_t NMEA_MMSI_NONE = 0xFFFFFFFFu;
// Whether a number is an MMSI the CPA alarm can ignore: below the value that
// stands for none.
bool nmeaMMSIAccepts(uint64_t mmsi);

// Writes the settings' children below element (without CPortManager);
// 0, -1 for a NULL argument, -9 when an element cannot be created (the rest
// is then not written).
int nmeaSaveConfigKeys(mxml_node_t *element, nmea_conf_st *conf);
// Reads the settings' children with their ranges and load defaults; values
// out of range, non-finite numbers and negative unsigned texts leave the field
// as it was. 0, -1 for a NULL argument.
int nmeaLoadConfigKeys(mxml_node_t *element, nmea_conf_st *conf);


// The whole element: the settings, then CPortManager through the port
// manager. Save: 0, -1 for a NULL argument, -9 when an element cannot be
// created, or the port manager's result. Load: -1 for a NULL argument, the
// port manager's result when a CPortManager element exists, else 0.
int nmeaSaveConfig(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf);
int nmeaLoadConfig(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf);

// The whole configuration file the application starts with when it has none
// (a CVantrel root with CNmea and CFrameSet), shared by the application and
// the headless engine.
extern const char vtDefaultConfigText[];

// The engine settings the application stores at start-up before it loads its
// configuration (option flags, unit codes, alarm units and limits).
void nmeaConfStartupDefaults(nmea_conf_st *conf);
