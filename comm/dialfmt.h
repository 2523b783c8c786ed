// What the instruments show, apart from their panels: every instrument keeps
// a small state record of its last drawing, and one pure step per tick turns
// (ship record, engine configuration, state) into "nothing changed" or the
// digit lines, needle and title to draw. The panels (dials.h) only hand the
// result to their renderer, so the whole decision can be tested without a
// display.
//
// Values are compared in the ship record's units (km/h, metres, degrees
// Celsius, degrees, seconds) before any unit conversion; a value counts only
// while its source slot is fresh (shipSrcFresh).
#pragma once
#include <cstdint>

#include "comm/dialrender.h"
#include "comm/digiline.h"

struct ship_st;
struct nmea_conf_st;
struct sat_st;

// The instruments, in catalogue order.
enum dial_kind {
    DK_POS,
    DK_TDAY,
    DK_ODO,
    DK_GPSSAT,
    DK_SOG,
    DK_COG,
    DK_COGA,
    DK_STW,
    DK_HDG,
    DK_HDGA,
    DK_SDD,
    DK_SDA,
    DK_ROT,
    DK_RDA,
    DK_DBS,
    DK_DBT,
    DK_DBK,
    DK_AWA,
    DK_TWA,
    DK_TWD,
    DK_VMG,
    DK_BTN,
    DK_BTNA,
    DK_XTE,
    DK_DTN,
    DK_ETEN,
    DK_ETAN,
    DK_DTD,
    DK_ETED,
    DK_ETAD,
    DK_WTEMP,
    DK_ANCHOR,
    DK_COUNT
};

// True for the kinds drawn on the digital panel, the analog panel.
bool dialKindDigital(int kind);
bool dialKindAnalog(int kind);

// ---------------------------------------------------------------- units

// The unit a distance of `metres` is shown in: dist_unit, or the small unit
// below 370.4 m (nautical miles: feet), 321.8688 m (statute miles: feet) and
// 1000 m (kilometres: metres). Returns a DIST_* code.
int dialDistUnit(int dist_unit, double metres);
// "NM" "Mi" "Km" "m" "ft" for DIST_* codes 1..5, else "".
const char *dialDistLabel(int unit);
// "KMH" "MPH" "KTS" "MSec" for speed codes 1..4, else "".
const char *dialSpeedLabel(int speed_unit);
// A speed in km/h as a readout in speed_unit (limit 99).
void dialSpeedText(double kmh, int speed_unit, char *out);
// A distance in metres as a readout (limit 30) and its label.
void dialDistText(double metres, int dist_unit, char *out, char *label, int label_size);

// ---------------------------------------------------------------- digital

// What a digital instrument draws: one or two lines and a title.
struct digi_draw_st {
    digiline_st lines[2];
    int32_t count;
    char title[32];
};

// What a digital instrument remembers of its last drawing. Each kind uses
// its part: no_data is true while the placeholder is shown; the others hold
// what was last shown.
struct digi_state_st {
    bool no_data;
    double last_value;       // speeds, depths, distances, temperature; |xte|
    int32_t last_shown;      // whole degrees (COG, HDG, BTN); deg/min (ROT)
    int32_t active_point;    // route point taken with the value (BTN, DTN)
    int32_t course_ref_seen; // course reference at the last drawing
    int32_t xte_side;        // -1 negative error, 1 positive or zero, 0 none
    int32_t last_ete;        // seconds (ETE, ETA)
    int32_t last_seconds;    // day_seconds last used (ETA, TDAY; -1 placeholder for TDAY)
    int32_t same_ticks;      // TDAY: ticks in a row with an unchanged, fresh time
    int32_t tz_offset;       // ETA, TDAY: seconds east of UTC, fixed at creation
    char title_text[32];     // ETA, TDAY: fixed title
    bool no_fix;             // POS: the position slot is stale
    bool no_gps;             // POS: no position sentence is heard
    double shown_lat;        // POS: the position last drawn
    double shown_lon;
};

// The start state and the creation face of a digital kind. tz_offset and
// tz_label (the zone label, "GMT+1") are used by ETAN, ETAD and TDAY.
void digiStart(int kind, digi_state_st *st, const nmea_conf_st *conf, int32_t tz_offset, const char *tz_label,
               digi_draw_st *out);
// One tick: true when `out` holds a new drawing, false when nothing changed.
// display_flags: the global display flags (DF_NO_COLON_BLINK for TDAY).
bool digiStep(int kind, digi_state_st *st, const ship_st *ship, const nmea_conf_st *conf, uint32_t display_flags,
              digi_draw_st *out);
// The two position lines and the title of POS from its state and settings.
void digiPosLines(const digi_state_st *st, const nmea_conf_st *conf, digi_draw_st *out);

// ---------------------------------------------------------------- analog

// What an analog instrument remembers: its digit line (passed at every
// drawing), the values last shown and the no-data flags.
struct analog_state_st {
    digiline_st digit_line;
    double needle_value;     // degrees clockwise from the top
    double digit_value;      // internal unit
    bool needle_no_data;
    bool digit_no_data;
    int32_t course_ref_seen;
};

// One drawing of an analog instrument: drawAnalog(needle, mode, line or
// NULL, title).
struct analog_draw_st {
    double needle;
    int32_t mode;
    bool has_line;           // the state's digit_line goes with it
    const char *title;       // static text
};

void analogStart(int kind, analog_state_st *st, const nmea_conf_st *conf, analog_draw_st *out);
bool analogStep(int kind, analog_state_st *st, const ship_st *ship, const nmea_conf_st *conf, analog_draw_st *out);

// The scale of an analog kind at one degree, for a dial of `width` (wide
// above minor_width), and its port and starboard sectors.
void analogKindTick(int kind, double width, double minor_width, int deg, atick_st *tick);
void analogKindSectors(int kind, int *port_from, int *port_to, int *stbd_from, int *stbd_to);

// An analogScale of a kind, for drawing a face without a panel.
class kindScale : public analogScale {
  public:
    explicit kindScale(int kind_) : kind(kind_) {}
    void getPort(int *from, int *to) override;
    void getStbd(int *from, int *to) override;
    void getTick(int deg, atick_st *tick) override;
    int kind;
};

// ---------------------------------------------------------------- satellites

// GPSSAT: fresh satellites are handed on every tick (the panel compares);
// a stale slot empties the view once. true when drawSat(*sats, *count) is due.
bool satStep(bool *no_data, const ship_st *ship, const sat_st **sats, int *count);
