// What every instrument has in common: the interface through which the
// instrument panes hold and feed it, its creation, and the number formatter
// of the speed, depth and distance readouts.
//
// An instrument class (dialSOG, dialAWA, ...) derives first from its renderer
// panel (digiDial, analogDial or satDial) and second from baseDial; the
// instrument object is its panel. It is destroyed by destroying that panel
// (getPanel()->Destroy()), never through a baseDial pointer.
//
// Freshness: a value counts only while its source slot is fresh,
// shipSrcFresh(ship, slot) (a slot never set is never fresh); a stale value
// shows the instrument's placeholder.
#pragma once
#include <cstdint>

#include <wx/panel.h>

struct ship_st;
struct nmea_conf_st;

class baseDial {
  public:
    // Looks at the ship record and redraws when what the instrument shows
    // changed. Called every GUI tick with a copy of the record that the tick
    // took under the ship mutex (the drawing runs after the release); keeps
    // no pointer into the record.
    virtual void processData(ship_st *ship) = 0;
    // The instrument's own window (the object itself).
    virtual wxPanel *getPanel() = 0;

    int32_t index = 0;          // row in the instrument catalogue
    int32_t width = 0;          // relative width in its pane row
    const char *name = nullptr; // short name, points into the catalogue
    const char *info = nullptr; // description, points into the catalogue

  protected:
    baseDial() = default;
    ~baseDial() = default;
};

// The creation contract of every instrument's create_new: T's constructor
// (parent, id, conf) makes the renderer panel with the default position and
// size and no border, puts the instrument into its no-data state and draws
// the no-data face once; then the catalogue fields are stored.
template <class T>
baseDial *dialCreate(wxWindow *parent, int id, nmea_conf_st *conf, int index, int width, const char *name,
                     const char *info) {
    T *dial = new T(parent, id, conf);
    baseDial *base = dial;
    base->index = index;
    base->width = width;
    base->name = name;
    base->info = info;
    return base;
}

// A three-digit readout of `value` with one decimal below `limit` (clamped to
// 10..99) and whole units above, an unlit point ('x') before the last
// character of whole numbers. Non-finite values give the placeholder "--x-";
// values beyond the int range are clamped. `out` holds at least 13 bytes.
// Returns the characters written before the unlit point was inserted; -1 for
// a NULL out.
int auxRoundVal(double value, double limit, char *out);
