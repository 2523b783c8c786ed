// The engine's settings in the configuration file: the CNmea element, one
// child element per setting (its value in attributes), followed by the
// CPortManager element of the port manager.
#pragma once
#include <mxml.h>

#include <cstdint>
#include <string>

#include "gps/nmea_conf.h"
#include "gps/nmea_measure.h"  // the measures the loader checks values against

struct comm_mgr_st;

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
// What nmeaLoadConfig(element, ...) could not load and why, in words that
// follow the file's name in a message: which element or attribute is at
// fault and how many ports that leaves out. Empty for rc 0.
std::string nmeaLoadConfigProblem(mxml_node_t *element, int rc);

// The whole configuration file the application starts with when it has none
// (a CVantrel root with CNmea and CFrameSet), shared by the application and
// the headless engine.
extern const char vtDefaultConfigText[];

// The engine settings the application stores at start-up before it loads its
// configuration (option flags, unit codes, alarm units and limits).
void nmeaConfStartupDefaults(nmea_conf_st *conf);
