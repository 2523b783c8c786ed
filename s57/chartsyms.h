// Chart symbol sets: the chart-symbol sheets drawn once per chart palette
// (Day, Night, Traditional), their builder, the rotation table of the
// rotatable icons, the dash patterns of the symbol drawers, and debug aids
// for checking a sheet by eye.
//
// Load the chart palettes (PaletteInit) before S57IconsInit, and call
// S57IconsFree before PaletteFree: a set points at its palette and does not
// own it. Icons are painted from a built set with the icon-sheet services
// (S57IconDraw, S57IconDrawRotate).
#pragma once
#include <cairo/cairo.h>
#include <cstdint>
#include "s57/s57icons.h"

// Sets by chart palette index: 0 Day, 1 Night, 2 Traditional; NULL = not built.
extern icon_set_st *Icons[3];     // chart symbols
extern icon_set_st *POIIcons[3];  // points of interest
extern icon_set_st *GribIcons[3]; // wind barbs

// Rotation table of the chart-symbol icons: {id, rot_flags, rot_step in
// degrees} triples, closed by an id of 0 (S57IconSetApplyConf).
extern const int confIcons[];

// A dash pattern: up to four dash lengths in pixels, of which `count` are
// used (count 0: a solid line). A zero length with round caps makes a dot.
struct dash_pattern_st {
    double dashes[4];
    int32_t count;
};
extern const dash_pattern_st arrPatterns[16];

// Chart-symbol sheet geometry.
enum {
    S57_ICON_COUNT = 156,  // entries; icon ids 1..155
    S57_ICON_CELL = 70,
    S57_ICON_COLS = 20,
    S57_ICON_ROWS = 8,
};

// Builds every empty slot of the sets above in each loaded chart palette.
// 0; -12 when the chart palettes are not loaded (nothing is allocated);
// -9 when a set cannot be allocated or built: that set is freed, its slot
// stays NULL and the sets built before stay.
int S57IconsInit();
// Frees every set and empties all slots; 0.
int S57IconsFree();
// Fills a zeroed set record with the chart-symbol sheet drawn in palette.
// 0; -1 for a NULL argument; -9 when the entries, the sheet, its drawing
// context or its pattern cannot be made (nothing is drawn through a sheet or
// context that failed); S57IconSetFree then releases what the record holds.
int S57IconSetInit(icon_set_st *set, rgb_st *palette);

// Symbol drawers: each fills the entries of its icon ids and draws them
// through the set's drawing context while the set is being built; 0.
int iconPile(icon_set_st *set);
int iconObstruction(icon_set_st *set);
int iconUWRock(icon_set_st *set);
int iconCurrent(icon_set_st *set);
int iconMapmark(icon_set_st *set);
int iconBuoy(icon_set_st *set);
int iconBeacon(icon_set_st *set);
int iconBeaconTower(icon_set_st *set);
int iconBeaconCardinal(icon_set_st *set);
int iconMooring(icon_set_st *set);
int iconRoute(icon_set_st *set);
int iconMoon(icon_set_st *set);
int iconTide(icon_set_st *set);

// ---------------------------------------------------------------- debug aids

// Marks an icon on the set's drawing context: a black dot on its hot spot
// and its rectangle, line width 1. 0; -1 for a NULL argument; -12 when the
// set has no drawing context (a built set: draw on a copy, see below).
int auxIconDebug(icon_set_st *set, icon_entry_st *entry);

// A copy of a built set's sheet with the cell grid, every icon's rectangle
// and hot spot drawn on it, and each icon's id in its cell's lower right
// corner. The caller destroys it; NULL for a set without a sheet, a set
// still being built, or when the copy cannot be made.
cairo_surface_t *auxIconSheetDebugCopy(icon_set_st *set);

// The debug copies of n sets one below the other, each over a checkerboard
// that shows what is transparent. NULL when nothing can be made.
cairo_surface_t *auxIconContactSheet(icon_set_st *const *sets, int n);

// Test hook: when set, S57IconsInit asks it before allocating a set record;
// a nonzero answer makes that allocation fail.
extern int (*auxIconRecordAllocFail)();
