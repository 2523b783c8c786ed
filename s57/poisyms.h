// POI icon set: the ring (id 1) and, in each of four background colours
// (red, green, blue, yellow), eleven pictograms in a filled circle and seven
// that add a badge carrying a small star or the word "Co-Op" or "Choice".
// Names are "poi_" + colour + "_" + symbol. One set per chart palette
// (POIIcons), built by S57IconsInit.
#pragma once
#include "s57/symshapes.h"

enum {
    POI_ICON_COUNT = 91,  // entries; icon ids 1..45 and 63..90 are drawn
    POI_ICON_CELL_W = 80,
    POI_ICON_CELL_H = 60,
    POI_ICON_COLS = 20,
    POI_ICON_ROWS = 5,
};

// Background colour ids by colour index 0 red, 1 green, 2 blue, 3 yellow.
extern const int poiBGColors[4];
// {id, name} rows of the 72 symbols, closed by {0, NULL}.
extern const icon_name_st POIIconNames[];

// The name of a POI icon id; NULL for an id without a name (0, the ring 1,
// 46 to 62, out of range). Points into the static table.
const char *POIIconId2Name(int id);
// The icon id of a name compared regardless of ASCII case; -1 for NULL or an
// unknown name.
int POIIconName2Id(const char *name);

// Fills a zeroed set record with the POI sheet drawn in palette. 0; -1 for
// a NULL argument; -9 when the entries, the sheet, its drawing context or its
// pattern cannot be made (nothing is drawn; S57IconSetFree releases what the
// record holds). The words of the badges need the font table (FontsInit);
// without it the badges keep their size and stay empty.
int S57POIIconSetInit(icon_set_st *set, rgb_st *palette);
// The ring, then the symbols of the four colours; 0, or -1 for a set that
// is not a POI set being drawn.
int iconPOI(icon_set_st *set);
// The eighteen symbols of one colour index: 0; -1, with nothing written or
// drawn, for a colour index outside 0 to 3 or a set as above.
int iconPOIInternal(icon_set_st *set, int colour);
// The circle path (radius 10 about the hot spot) with width 1.8, butt caps,
// round joins and no dash set, as the current path.
void auxPOIOutline(icon_set_st *set, icon_entry_st *entry);
// The badge path, 16 pixels high, from 5 pixels right of the hot spot to
// `right` pixels right of it, its right-hand corners rounded; state as above.
void auxPOIBadgeOutline(icon_set_st *set, icon_entry_st *entry, int right);
