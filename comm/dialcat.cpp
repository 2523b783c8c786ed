// The instrument catalogue.
#include "comm/dialcat.h"

#include "comm/dials.h"
#include "util/strutil.h"

namespace {

// One comparison covers both ends: -1 turns into the largest unsigned value and fails just as
// NMEA_DIAL_ROWS does.
bool inTable(int index) { return (unsigned)index < (unsigned)NMEA_DIAL_ROWS; }

} // namespace

// A row's position is the dial's index, which makeDial hands to the new dial and findDialByName
// returns, so inserting or moving a row renumbers those after it. Rows without a create function
// are headings, with the heading text in the info column. The last row, with a null name, ends the
// search by name.
const nmea_dial_st nmea_dials[NMEA_DIAL_ROWS] = {
    {nullptr, "", "---------- GPS & Position ----------", 0},
    {dialPOS::create_new, "POS", "GPS Position (Lat/Lon)", 10},
    {dialTDAY::create_new, "TDAY", "Time of Day", 10},
    {dialODO::create_new, "ODO", "Odometer (ODO)", 10},
    {dialGPSSAT::create_new, "GPSSAT", "GPS Satellite Status", 18},
    {nullptr, "", "---------- Course & Speed ----------", 0},
    {dialSOG::create_new, "SOG", "Speed Over Ground (GPS)", 10},
    {dialCOG::create_new, "COG", "Course Over Ground", 10},
    {dialCOGA::create_new, "COGA", "Course/Speed Over Ground (Analog)", 10},
    {dialSTW::create_new, "STW", "Speed Through Water", 10},
    {dialHDG::create_new, "HDG", "Heading", 10},
    {dialHDGA::create_new, "HDGA", "Heading/Speed Through Water (Analog)", 10},
    {dialSDD::create_new, "SDD", "Set & Drift Direction (Analog)", 10},
    {dialSDA::create_new, "SDA", "Set & Drift Angle (Analog)", 10},
    {nullptr, "", "----------- Vessel Info ------------", 0},
    {dialROT::create_new, "ROT", "Rate of turn", 10},
    {dialRDA::create_new, "RDA", "Rudder angle", 10},
    {nullptr, "", "--------------- Depth --------------", 0},
    {dialDBS::create_new, "DBS", "Depth Below Surface (DBS)", 10},
    {dialDBT::create_new, "DBT", "Depth Below Transducer (DBT)", 10},
    {dialDBK::create_new, "DBK", "Depth Below Keel (DBK)", 10},
    {nullptr, "", "--------------- Wind ---------------", 0},
    {dialAWA::create_new, "AWA", "Apparent Wind", 10},
    {dialTWA::create_new, "TWA", "True Wind", 10},
    {dialTWD::create_new, "TWD", "True Wind Direction", 10},
    {nullptr, "", "------------ Navigation ------------", 0},
    {dialVMG::create_new, "VMG", "Speed Made Good (VMG)", 10},
    {dialBTN::create_new, "BTN", "Bearing To Next", 10},
    {dialBTNA::create_new, "BTNA", "Bearing To Next (Analog)", 10},
    {dialXTE::create_new, "XTE", "Cross Track Error (XTE)", 10},
    {dialDTN::create_new, "DTN", "Distance To Next (DTN)", 10},
    {dialETEN::create_new, "ETEN", "Estimated Time To Next (ETE NEXT)", 10},
    {dialETAN::create_new, "ETAN", "Estimated Arrival To Next (ETA NEXT)", 10},
    {dialDTD::create_new, "DTD", "Distance To Destination (DTD)", 10},
    {dialETED::create_new, "ETED", "Estimated Time To Dest. (ETE DEST)", 10},
    {dialETAD::create_new, "ETAD", "Estimated Arrival To Dest. (ETA DEST)", 10},
    {nullptr, "", "------------ Environment -----------", 0},
    {dialWTEMP::create_new, "WTEMP", "Water Temperature", 10},
    {nullptr, "", "------------- Anchorage ------------", 0},
    {dialANCHOR::create_new, "ANCHOR", "Anchor Distance/Angle (Analog)", 10},
    {nullptr, nullptr, nullptr, 0},
};

// Returns null for an index outside the table, a heading or the end row, so callers must test the
// result. The range test comes first because the subscript depends on it. Index 4 builds the
// GPSSAT dial with width 18, while index 5 is a heading and gives null.
baseDial *makeDial(int index, wxWindow *parent, int id, nmea_conf_st *conf) {
    if (!inTable(index) || !nmea_dials[index].create) return nullptr;
    const nmea_dial_st &row = nmea_dials[index];
    return row.create(parent, id, conf, index, row.width, row.name, row.info);
}

// Null comes back for the end row as well as for an index outside the table.
const char *getDialName(int index) { return inTable(index) ? nmea_dials[index].name : nullptr; }

// For a heading this is the dashed title, so text here does not mean that makeDial can build the
// row.
const char *getDialInfo(int index) { return inTable(index) ? nmea_dials[index].info : nullptr; }

// Zero stands for a heading, the end row and an index outside the table alike.
int getDialWidth(int index) { return inTable(index) ? nmea_dials[index].width : 0; }

// The result can go straight to makeDial: "COG" is found at 7, after two headings and five dials.
// A null or unknown name gives -1, which the other functions here accept as out of range.
int findDialByName(const char *name) {
    if (!name) return -1;
    // The null name in the end row stops the loop before the comparison could receive it.
    for (int i = 0; i < NMEA_DIAL_ROWS && nmea_dials[i].name; i++) {
        // Rows with an empty name are passed over, so searching for an empty name cannot return a
        // heading.
        if (!nmea_dials[i].name[0]) continue;
        if (misc_strcasecmp0(nmea_dials[i].name, name) == 0) return i;
    }
    return -1;
}
