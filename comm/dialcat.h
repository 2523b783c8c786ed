// The instrument catalogue: every instrument with its creation function,
// short name (the key in the configuration file), description and relative
// width, grouped under heading rows, and the lookups over it.
#pragma once
#include <cstdint>

class baseDial;
class wxWindow;
struct nmea_conf_st;

typedef baseDial *(*dial_create_fn)(wxWindow *parent, int id, nmea_conf_st *conf, int index, int width,
                                    const char *name, const char *info);

struct nmea_dial_st {
    dial_create_fn create; // NULL for a heading row and the terminator
    const char *name;      // "" for a heading row, NULL for the terminator
    const char *info;      // the heading text for a heading row
    int32_t width;
};

enum { NMEA_DIAL_ROWS = 41 }; // 40 entries and the terminator

extern const nmea_dial_st nmea_dials[NMEA_DIAL_ROWS];

// The instrument of row `index` as a child of parent; NULL for an index
// outside 0..40 or a row without an instrument.
baseDial *makeDial(int index, wxWindow *parent, int id, nmea_conf_st *conf);
// The row's name ("" for a heading), description; NULL outside 0..39.
const char *getDialName(int index);
const char *getDialInfo(int index);
// The row's width; 0 outside 0..40.
int getDialWidth(int index);
// The row whose name equals `name` ignoring ASCII case; -1 for NULL, the
// empty name or an unknown one.
int findDialByName(const char *name);
