// Icon sheets: small symbols drawn once into one image per family and
// palette, cut into equal cells, and copied out whole, at a hot spot, rotated
// (through a cache of pre-rotated images) or with an overlay. The info icons
// of the six alarm kinds are the family the application builds.
#pragma once
#include <pthread.h>
#include <cstdint>

#include <cairo/cairo.h>

#include "s57/palette.h"

#define ICON_ROT_SYMMETRIC 0x1  // rot_flags: mirror-symmetric, only 0..90 degrees are rendered

// One slot of an icon's rotation cache.
struct icon_cache_st {
    cairo_surface_t *image;  // the icon rotated by slot x rot_step degrees, hot spot kept
    int32_t refs;            // handles holding it
};

struct icon_entry_st {
    int32_t x, y;          // top-left corner in the sheet
    int32_t w, h;          // size
    int32_t hot_x, hot_y;  // hot spot from the top-left corner: placed on the target, centre of rotation
    uint32_t rot_flags;    // ICON_ROT_SYMMETRIC
    int32_t rot_step;      // degrees between cached angles; 0 = no cache
    int32_t cache_count;
    icon_cache_st *cache;
};

struct icon_set_st {
    cairo_surface_t *sheet;    // ARGB32, premultiplied
    cairo_t *cr;               // on the sheet while the set is built, NULL afterwards
    cairo_pattern_t *pattern;  // on the sheet; its matrix is set by every copy (under lock)
    rgb_st *palette;           // not owned
    icon_entry_st *entries;    // count entries; entry 0 unused
    int32_t count;
    int32_t sheet_w, sheet_h;
    int32_t cell_w, cell_h;
    int32_t cols, rows;
    pthread_mutex_t lock;      // guards pattern and the rotation caches
};

// A caller's hold on one cached rotated image.
struct icon_rot_st {
    icon_set_st *set;  // NULL when it holds nothing
    int32_t id;        // 0 when it holds nothing
    int32_t angle;     // degrees, as requested
};

// Info icons, 56 x 56 each.
enum {
    INFO_ICON_RING = 1,  // marks an enabled alarm, laid over another icon
    INFO_ICON_ARRIVAL = 2,
    INFO_ICON_ANCHOR = 3,
    INFO_ICON_DEPTH = 4,
    INFO_ICON_XTE = 5,
    INFO_ICON_CPA = 6,
    INFO_ICON_DATA = 7,
    INFO_ICON_COUNT = 8
};

// The info icons drawn in display palette 0..3 of PalettesVTR.
extern icon_set_st *VTRIcons[4];

// ------------------------------------------------------------ building a set

// Prepares a zeroed record for drawing: lock, palette, geometry (sheet of
// cols x rows cells), count zeroed entries, a transparent sheet and `cr` on
// it. 0; -1 for a NULL set or a geometry below 1; -9 when the entries, the
// sheet or the context cannot be made (S57IconSetFree releases what exists).
int S57IconSetPrepare(icon_set_st *set, rgb_st *palette, int count, int cell_w, int cell_h, int cols, int rows);
// Places icon id in its cell (column id mod cols, row id div cols) with its
// size and hot spot; the entry, or NULL for an invalid id.
icon_entry_st *S57IconPlace(icon_set_st *set, int id, int w, int h, int hot_x, int hot_y);
// Ends drawing: destroys `cr` and makes `pattern`. 0; -1 NULL set or no sheet; -9.
int S57IconSetFinish(icon_set_st *set);

// Sheet frame and cell grid in black into `cr`: 0; -1 for a NULL set or a set
// whose drawing context is gone (built).
int auxIconSetDrawGrid(icon_set_st *set);
// Sets rot_flags and rot_step from {id, flags, step} triples closed by id 0.
int S57IconSetApplyConf(icon_set_st *set, const int *conf);
// Releases a set: caches, lock, pattern, sheet, entries and the record (calloc'ed).
int S57IconSetFree(icon_set_st *set);

// ------------------------------------------------------------ copies

icon_entry_st *S57IconGet(icon_set_st *set, int id);
int S57IconGetXOffset(icon_set_st *set, int id);
// A new w x h ARGB32 image of icon id, with icon `overlay` laid over it when
// 0 < overlay < count; NULL for a NULL set, an invalid id or no memory.
cairo_surface_t *S57IconCombine2Surf(icon_set_st *set, int id, int overlay);
// Paints the icon with its hot spot at (x, y).
int S57IconDraw(cairo_t *cr, int x, int y, icon_set_st *set, int id);
// Paints it turned clockwise on screen by `angle` radians about its hot spot at (x, y).
int S57IconDrawRotate(cairo_t *cr, int x, int y, icon_set_st *set, int id, double angle);

// ------------------------------------------------------------ rotation cache

int S57IconRotatedInitCache(icon_set_st *set, int id);
int S57IconRotatedGetCache(icon_rot_st *handle, icon_set_st *set, int id, int angle);
int S57IconRotatedReleaseCache(icon_rot_st *handle);
int S57IconRotatedDrawCache(cairo_t *cr, int x, int y, icon_rot_st *handle, icon_set_st *set, int id, int angle);
int S57IconRotatedFreeCache(icon_set_st *set, int id);
// The cache slot of an angle (degrees, any value) and the mirror signs; -1
// for a NULL entry, a step below 1 or a slot outside the cache.
int auxIconCacheAngle2Id(icon_entry_st *entry, int angle, int *sx, int *sy);

// ------------------------------------------------------------ info icons

// Builds each of the four VTRIcons sets that is still NULL: 0; -9 when a set
// cannot be built, -1 when the display palettes are not loaded (the sets
// built before stay).
int S57IconsInitVTR(void);
int S57IconsFreeVTR(void);
// Fills a zeroed record with the info icons drawn in the palette: 0; -1 for a
// NULL set or palette; -9 when the entries or the sheet cannot be made. The
// text "WP" needs the font table (FontsInit); without it the badge stays empty.
int S57InfoIconSetInit(icon_set_st *set, rgb_st *palette);
int iconInfoBase(icon_set_st *set);
int auxInfoIconOutline(icon_set_st *set, icon_entry_st *entry, double size, int ring);
