// Wind-barb icon set: 31 barbs for 0 to 150 knots in steps of 5 (icon id
// k shows 5 x (k - 1) knots), each a staff with pennants of 50, barbs of 10
// and a half barb of 5 knots at its lower end, coloured by Beaufort force
// over a halo in the palette's outline colour. One set per chart palette
// (GribIcons), built by S57IconsInit.
#pragma once
#include "s57/s57icons.h"

enum {
    GRIB_ICON_COUNT = 33,  // entries; icon ids 1..31
    GRIB_ICON_CELL = 84,
    GRIB_ICON_COLS = 17,
    GRIB_ICON_ROWS = 2,
    GRIB_ICON_SIZE = 80,   // every barb's box; hot spot in its middle
};

// Rotation table of the barbs: {id, rot_flags, rot_step} closed by id 0.
extern const int confGribIcons[];

// Fills a zeroed set record with the wind-barb sheet drawn in palette (a
// loaded chart palette). 0; -1 for a NULL argument; -9 when the entries, the
// sheet, its drawing context or its pattern cannot be made (nothing is
// drawn; S57IconSetFree releases what the record holds).
int S57GribIconSetInit(icon_set_st *set, rgb_st *palette);
// Draws the 31 barbs through the set's drawing context and fills their entries; 0,
// or -1 for a set that is not a wind-barb set being drawn.
int iconGribWind(icon_set_st *set);
// Palette colour id of a wind speed's barb: 60 for Beaufort force 0 to 2,
// else 62 - force.
int auxGribWindColour(double kts);
