// Chart symbol sets: building and freeing the sets of all chart palettes,
// the chart-symbol sheet, the shared drawing helpers of the symbol drawers,
// and the debug aids that show a sheet's grid and hot spots.
#include "s57/chartsyms.h"

#include <algorithm>
#include <cstdlib>

#include "s57/chartdraw.h"
#include "s57/othersyms.h"
#include "s57/palette.h"
#include "s57/poisyms.h"
#include "s57/symshapes.h"
#include "s57/waypoints.h"
#include "s57/windbarbs.h"
#include "util/rc_err.h"

// One slot per chart palette. S57IconsInit fills the empty slots and S57IconsFree sets them back
// to null, so null means not built.
icon_set_st *Icons[3];
icon_set_st *POIIcons[3];
icon_set_st *GribIcons[3];

// The ship symbols are left-right symmetric: the cache keeps 0..90 degrees.
const int confIcons[] = {
    137, ICON_ROT_SYMMETRIC, 2,  138, ICON_ROT_SYMMETRIC, 2,  139, ICON_ROT_SYMMETRIC, 2,
    140, ICON_ROT_SYMMETRIC, 2,  141, ICON_ROT_SYMMETRIC, 30, 142, ICON_ROT_SYMMETRIC, 30,
    0,
};

// Each record holds the on and off lengths and how many of them count: {12, 5, 3, 5} with 4 draws
// 12, skips 5, draws 3, skips 5. A zero on-length shows as dots, and only with round or square
// caps.
const dash_pattern_st arrPatterns[16] = {
    {{0, 0, 0, 0}, 0},   {{15, 10, 0, 0}, 2}, {{12, 5, 3, 5}, 4}, {{12, 5, 0, 0}, 2},
    {{12, 5, 0, 0}, 2},  {{12, 5, 0, 0}, 2},  {{0, 3, 0, 0}, 2},  {{0, 4, 0, 0}, 2},
    {{12, 7, 0, 0}, 2},  {{12, 7, 0, 0}, 2},  {{0, 1, 0, 0}, 2},  {{3, 3, 0, 0}, 2},
    {{11, 4, 2, 4}, 4},  {{20, 10, 0, 0}, 2}, {{12, 5, 0, 0}, 2}, {{4, 4, 0, 0}, 2},
};

// When set and returning nonzero, it makes S57IconsInit act as if the allocation of a set had
// failed.
int (*auxIconRecordAllocFail)();

// ---------------------------------------------------------------- drawing helpers

sym_pen symPlace(icon_set_st *set, int id, int w, int h, int hot_x, int hot_y) {
    const icon_entry_st *e = S57IconPlace(set, id, w, h, hot_x, hot_y);
    return sym_pen{set->cr, set->palette, double(e->x), double(e->y)};
}

void symState(const sym_pen &p, double width, cairo_line_cap_t cap, cairo_line_join_t join,
              int dash) {
    cairo_set_line_width(p.cr, width);
    cairo_set_line_cap(p.cr, cap);
    cairo_set_line_join(p.cr, join);
    // Set even for record 0, whose count of 0 turns dashing off; otherwise the previous symbol's
    // dash would carry on. The index must lie within 0 to 15.
    cairo_set_dash(p.cr, arrPatterns[dash].dashes, arrPatterns[dash].count, 0);
}

void symColour(const sym_pen &p, int colour) {
    const rgb_st &c = p.pal[colour];
    cairo_set_source_rgb(p.cr, c.r, c.g, c.b);
}

static void symPath(const sym_pen &p, std::initializer_list<sym_pt> pts) {
    // Without a current point the first cairo_line_to acts as a move, so no segment leads in from
    // an earlier symbol. With the corner at (100, 40), the point (3, 5) lands at (103, 45).
    cairo_new_path(p.cr);
    for (const sym_pt &pt : pts)
        cairo_line_to(p.cr, p.x0 + pt.x, p.y0 + pt.y);
}

void symPoly(const sym_pen &p, std::initializer_list<sym_pt> pts) {
    symPath(p, pts);
    // Closing gives the last corner a join; an open path would show two caps there.
    cairo_close_path(p.cr);
}

void symLine(const sym_pen &p, std::initializer_list<sym_pt> pts) { symPath(p, pts); }

void symCircle(const sym_pen &p, double cx, double cy, double r) {
    // cairo_arc would draw a line from any current point to the start of the arc, so the old path
    // is dropped first.
    cairo_new_path(p.cr);
    cairo_arc(p.cr, p.x0 + cx, p.y0 + cy, r, 0, symDeg(360));
}

void symFill(const sym_pen &p, int colour) {
    symColour(p, colour);
    cairo_fill(p.cr);
}

void symStroke(const sym_pen &p, int colour) {
    symColour(p, colour);
    cairo_stroke(p.cr);
}

void symFillStroke(const sym_pen &p, int fill, int stroke) {
    // The stroke comes second and covers the edge of the fill: at width 2, one pixel of it lies
    // inside the outline.
    symColour(p, fill);
    cairo_fill_preserve(p.cr);
    symStroke(p, stroke);
}

// Leaves width d and round caps in force, so a drawer that strokes lines afterwards must set its
// own state again. The dash is not touched.
void symDot(const sym_pen &p, double x, double y, double d) {
    cairo_set_line_width(p.cr, d);
    cairo_set_line_cap(p.cr, CAIRO_LINE_CAP_ROUND);
    cairo_new_path(p.cr);
    cairo_move_to(p.cr, p.x0 + x, p.y0 + y);
    cairo_line_to(p.cr, p.x0 + x, p.y0 + y);
    cairo_stroke(p.cr);
}

// ---------------------------------------------------------------- the chart-symbol sheet

typedef int (*icon_drawer_t)(icon_set_st *set);

// In drawing order; each drawer leaves its stroke state to the next.
static const icon_drawer_t chartDrawers[] = {
    iconPile, iconObstruction, iconAnchorage, iconCaution, iconServices, iconFish, iconLand, iconUWRock,
    iconWreck, iconWaterStuff, iconCurrent, iconTrafficArrow, iconMapmark, iconNavaidSignals, iconBuoy,
    iconBeacon, iconBeaconTower, iconBeaconCardinal, iconLight, iconMooring, iconRoute, iconWaypoint,
    iconMoon, iconTide, iconShip,
};

static int drawChartSymbols(icon_set_st *set) {
    for (icon_drawer_t draw : chartDrawers)
        draw(set);
    return RC_OK;
}

int S57IconSetInit(icon_set_st *set, rgb_st *palette) {
    return symBuildSet(set, palette, S57_ICON_COUNT, S57_ICON_CELL, S57_ICON_CELL, S57_ICON_COLS, S57_ICON_ROWS,
                       drawChartSymbols, confIcons);
}

// ---------------------------------------------------------------- all sets

typedef int (*icon_builder_t)(icon_set_st *set, rgb_st *palette);

// The slots pointer refers to one of the global arrays, so a store through it is what publishes a
// finished set.
struct icon_kind_st {
    icon_set_st **slots;
    icon_builder_t build;
};

// Per palette, the kinds in this order.
static const icon_kind_st iconKinds[] = {
    {Icons, S57IconSetInit},
    {POIIcons, S57POIIconSetInit},
    {GribIcons, S57GribIconSetInit},
};

int S57IconsInit() {
    if (!(Palettes.flags & PALETTE_SET_LOADED) || Palettes.count < PAL_CHART_COUNT)
        return RC_ENOTAVAIL;
    // All palettes are checked before anything is built, so RC_ENOTAVAIL leaves the slots
    // unchanged.
    for (int i = 0; i < PAL_CHART_COUNT; i++)
        if (!Palettes.pal[i])
            return RC_ENOTAVAIL;

    for (int i = 0; i < PAL_CHART_COUNT; i++) {
        for (const icon_kind_st &kind : iconKinds) {
            // Existing sets are kept, so a call after a failure resumes where the last one
            // stopped: if GribIcons[1] fails on the first call, the five sets before it stay. A
            // changed palette needs S57IconsFree first.
            if (kind.slots[i])
                continue;
            // Zeroed memory lets S57IconSetFree tell what a builder that failed halfway had not
            // yet created.
            icon_set_st *set = auxIconRecordAllocFail && auxIconRecordAllocFail()
                                   ? nullptr
                                   : static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
            if (!set)
                return RC_ENOMEM;
            // Any builder error is reported as RC_ENOMEM, whatever code the builder gave.
            if (kind.build(set, Palettes.pal[i]) != RC_OK) {
                S57IconSetFree(set);
                return RC_ENOMEM;
            }
            // Stored only after success, so a slot never holds a half-built set.
            kind.slots[i] = set;
        }
    }
    return RC_OK;
}

int S57IconsFree() {
    for (int i = 0; i < 3; i++) {
        S57IconSetFree(Icons[i]);
        S57IconSetFree(POIIcons[i]);
        S57IconSetFree(GribIcons[i]);
        // Cleared slots make the next S57IconsInit build the sets again instead of skipping them.
        Icons[i] = POIIcons[i] = GribIcons[i] = nullptr;
    }
    return RC_OK;
}

// ---------------------------------------------------------------- debug aids

int auxIconDebug(icon_set_st *set, icon_entry_st *entry) {
    if (!set || !entry)
        return RC_EINVAL;
    cairo_t *cr = set->cr;
    // Marks can be drawn only while the set has a drawing context; auxIconSheetDebugCopy lends it
    // one for this.
    if (!cr)
        return RC_ENOTAVAIL;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_dash(cr, nullptr, 0, 0);
    // The pen sits at the sheet's origin because the entry's position is already added here: a
    // corner at (64, 32) with hot spot (10, 12) puts the dot at (74, 44).
    symDot(sym_pen{cr, set->palette, 0, 0}, entry->x + entry->hot_x, entry->y + entry->hot_y, 1.5);
    // symDot left its own width of 1.5 behind.
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, entry->x, entry->y);
    cairo_line_to(cr, entry->x + entry->w, entry->y);
    cairo_line_to(cr, entry->x + entry->w, entry->y + entry->h);
    cairo_line_to(cr, entry->x, entry->y + entry->h);
    cairo_close_path(cr);
    cairo_stroke(cr);
    return RC_OK;
}

// An icon id in small seven-segment digits (4 x 7 pixels each), right-aligned
// at (right, top): readable on the contact sheet without any font.
static void debugLabel(cairo_t *cr, int id, double right, double top) {
    static const unsigned char segs[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Row k runs from (x, y) to (x, y) inside the digit's box and is drawn when bit k of the
    // digit's mask is set.
    static const double ends[7][4] = {{0, 0, 4, 0}, {4, 0, 4, 3.5}, {4, 3.5, 4, 7}, {0, 7, 4, 7},
                                      {0, 3.5, 0, 7}, {0, 0, 0, 3.5}, {0, 3.5, 4, 3.5}};
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_new_path(cr);
    // The half pixel centres one-pixel lines on pixels: with right = 100 the digit runs from 95.5
    // to 99.5 and its stroke ends exactly at 100.
    double x = right - 4.5;
    // Digits come out last first, each 7 pixels further left: 137 draws 7, 3, 1. Testing at the
    // end lets id 0 still draw one digit.
    do {
        const int d = id % 10;
        for (int k = 0; k < 7; k++) {
            if (segs[d] & (1 << k)) {
                cairo_move_to(cr, x + ends[k][0], top + 0.5 + ends[k][1]);
                cairo_line_to(cr, x + ends[k][2], top + 0.5 + ends[k][3]);
            }
        }
        x -= 7;
        id /= 10;
    } while (id > 0);
    cairo_stroke(cr);
}

// Returns a marked copy that the caller must destroy; the set's own sheet stays unmarked. A set
// that still has a drawing context is refused, since the context field is borrowed below.
cairo_surface_t *auxIconSheetDebugCopy(icon_set_st *set) {
    if (!set || !set->sheet || set->cr)
        return nullptr;
    cairo_surface_t *copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, set->sheet_w, set->sheet_h);
    cairo_t *cr = cairo_create(copy);
    // cairo_create on a failed surface returns a context in an error state, so this one check
    // covers both calls.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_set_source_surface(cr, set->sheet, 0, 0);
    cairo_paint(cr);

    // The marks go through the set's own drawing aids, on the copy's context.
    set->cr = cr;
    auxIconSetDrawGrid(set);
    for (int id = 1; id < set->count; id++) {
        const icon_entry_st &e = set->entries[id];
        // Entries without a size have nothing to outline and get no label.
        if (e.w > 0 && e.h > 0) {
            auxIconDebug(set, &set->entries[id]);
            // The digits end 3 pixels short of the right and bottom edges: in a cell 50 high they
            // start at 39 and end at 47.
            debugLabel(cr, id, e.x + set->cell_w - 3, e.y + set->cell_h - 11);
        }
    }
    // Taken back before the context is destroyed, so the set keeps no dangling pointer and can be
    // copied again.
    set->cr = nullptr;
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    return copy;
}

// Stacks the sheets from top to bottom with a gap around each; the caller destroys the result.
// Sheets of 100 x 50 and 80 x 30 give a surface of 120 x 110. Null when no set has a sheet.
cairo_surface_t *auxIconContactSheet(icon_set_st *const *sets, int n) {
    const int gap = 10;
    int width = 0, height = 0;
    for (int i = 0; i < n; i++) {
        if (sets[i] && sets[i]->sheet) {
            width = std::max(width, sets[i]->sheet_w);
            height += sets[i]->sheet_h + gap;
        }
    }
    if (width == 0)
        return nullptr;
    width += 2 * gap;
    height += gap;
    cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t *cr = cairo_create(out);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cairo_surface_destroy(out);
        return nullptr;
    }

    // Checkerboard of 8-pixel squares under every sheet, in mid greys so that
    // black outlines and the light grey of the night symbols both show.
    cairo_surface_t *tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    cairo_t *tc = cairo_create(tile);
    cairo_set_source_rgb(tc, 0.65, 0.65, 0.65);
    cairo_paint(tc);
    cairo_set_source_rgb(tc, 0.5, 0.5, 0.5);
    // Two diagonal squares over the lighter ground make a tile that repeats without a seam.
    cairo_rectangle(tc, 0, 0, 8, 8);
    cairo_rectangle(tc, 8, 8, 8, 8);
    cairo_fill(tc);
    // The tile surface outlives this context, and the pattern takes its own reference to it.
    cairo_destroy(tc);
    cairo_pattern_t *checker = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(checker, CAIRO_EXTEND_REPEAT);

    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_paint(cr);
    int top = gap;
    for (int i = 0; i < n; i++) {
        if (!sets[i] || !sets[i]->sheet)
            continue;
        cairo_matrix_t at;
        // A pattern matrix maps from the page to the pattern, hence the minus signs: at top = 70,
        // page point (10, 70) reads tile point (0, 0).
        cairo_matrix_init_translate(&at, -gap, -top);  // squares aligned to the sheet's corner
        cairo_pattern_set_matrix(checker, &at);
        cairo_set_source(cr, checker);
        cairo_rectangle(cr, gap, top, sets[i]->sheet_w, sets[i]->sheet_h);
        cairo_fill(cr);
        // If no copy can be made, the bare checkerboard remains and the next sheet still lands at
        // its planned place.
        if (cairo_surface_t *copy = auxIconSheetDebugCopy(sets[i])) {
            cairo_set_source_surface(cr, copy, gap, top);
            cairo_paint(cr);
            cairo_surface_destroy(copy);
        }
        top += sets[i]->sheet_h + gap;
    }
    cairo_pattern_destroy(checker);
    cairo_surface_destroy(tile);
    cairo_destroy(cr);
    // Completes pending drawing so that the caller may read the pixels directly.
    cairo_surface_flush(out);
    return out;
}
