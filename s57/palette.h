// Colour palettes: the four display palettes of the instrument panel and the
// info icons, and the three chart palettes of the chart-symbol drawings.
//
// A palette is an array of rgb_st closed by an entry whose id is PALETTE_END.
// A loaded palette is sorted so that entry i has id i: callers index it
// directly by colour id.
#pragma once
#include <cstdint>

#define PALETTE_END 0xFFFFFFFFu   // id of the closing entry

struct rgb_st {
    uint32_t id;          // colour id
    float r, g, b, a;     // red, green, blue, alpha in 0..1
};

#define PALETTE_SET_LOADED 0x2

struct palette_set_st {
    rgb_st *pal[4];
    int32_t count;
    uint32_t flags;       // PALETTE_SET_LOADED
};

// Display palettes: index in PalettesVTR.pal (the "PA" setting).
enum {
    PAL_VTR_DAY = 0,        // "Day (Blue)"
    PAL_VTR_NIGHT = 1,      // "Night (Blue)"
    PAL_VTR_NIGHTRED = 2,   // "Night (Red)"
    PAL_VTR_DAYWHITE = 3,   // "Day (White)"
    PAL_VTR_COUNT = 4
};

// Colour ids of a display palette.
enum {
    VTR_COL_NONE = 0,
    VTR_COL_BACKGROUND = 1,  // panels and dials; thin outline around the needle
    VTR_COL_FOREGROUND = 2,  // lit segments, labels, frames, scale ticks
    VTR_COL_UNLIT = 3,       // unlit digit segments
    VTR_COL_NEEDLE = 4,      // needle fill and hub
    VTR_COL_PORT = 5,        // port sector
    VTR_COL_STARBOARD = 6,   // starboard sector
    VTR_COL_BOAT = 7,        // boat outline on analog dials
    VTR_COL_INFO_HALO = 8,   // info icon halo, drawn only when its alpha is not 0
    VTR_COL_INFO_FILL = 9,   // info icon badge
    VTR_COL_INFO_OUTLINE = 10,
    VTR_COL_INFO_RING = 11,  // ring marking an enabled alarm
    VTR_COL_INFO_SYMBOL = 12,
    VTR_COL_COUNT = 13
};

// Chart palettes: index in Palettes.pal.
enum { PAL_CHART_DAY = 0, PAL_CHART_NIGHT = 1, PAL_CHART_TRADITIONAL = 2, PAL_CHART_COUNT = 3 };
#define CHART_COL_COUNT 109

extern palette_set_st PalettesVTR;  // display set, loaded by PaletteVTRInit
extern palette_set_st Palettes;     // chart set, loaded by PaletteInit

// Built-in tables (never written). The chart tables are stored out of id order.
extern const rgb_st intPaletteVTRDay[];
extern const rgb_st intPaletteVTRDayWhite[];
extern const rgb_st intPaletteVTRNight[];
extern const rgb_st intPaletteVTRNightRed[];
extern const rgb_st intPaletteDay[];
extern const rgb_st intPaletteNight[];
extern const rgb_st intPaletteTraditional[];

// Load the set unless it is loaded already: 0, -9 out of memory, -17 for a
// built-in table whose ids are not 0..n-1 (the set stays unloaded).
int PaletteVTRInit(void);
int PaletteVTRFree(void);
int PaletteInit(void);
int PaletteFree(void);

// Reorders the entries in place so that entry i has id i; the closing entry
// stays last. 0; -1 for NULL or for ids that are not exactly 0..n-1 each once
// (an id of n or more, or a repeated id): the palette is then left partly
// reordered, with every entry still in it.
int PaletteSort(rgb_st *palette);
// Number of entries before the closing entry; 0 for NULL.
int PaletteCount(const rgb_st *palette);
// A malloc'ed copy including the closing entry, or NULL (NULL input or no memory).
rgb_st *PaletteDup(const rgb_st *palette);

// Red, green, blue of the entry to hue (degrees 0..360), saturation, value (0..1).
int PalRGB2hsl(const rgb_st *colour, float hsv[3]);
// Hue, saturation, value to red, green, blue of the entry (id and alpha untouched).
int PalHSL2rgb(const float hsv[3], rgb_st *colour);
