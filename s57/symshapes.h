// More drawing helpers of the symbol drawers (translucent colours, arcs,
// lines stroked on their own, letters) and the pictograms that the waypoint
// and POI symbols share. Points are offsets from the pen's corner, angles in
// degrees from +x towards +y (clockwise on the screen).
#pragma once
#include <cstdint>
#include <initializer_list>

#include "s57/chartdraw.h"

// True when the set is being drawn (drawing context, palette) and has
// entries for ids below `count`: a drawer refuses any other set with -1.
bool symReady(const icon_set_st *set, int count);

// Palette colour id with a fixed alpha.
void symColourA(const sym_pen &p, int colour, double alpha);
// Palette colour id with the palette entry's own alpha.
void symColourPal(const sym_pen &p, int colour);

// Arcs added to the current path (joined to the current point by a line).
void symArc(const sym_pen &p, double cx, double cy, double r, double from, double to);
void symArcNeg(const sym_pen &p, double cx, double cy, double r, double from, double to);

// An open line through the points as a path of its own, stroked in the
// colour in force.
void symStrokeLine(const sym_pen &p, std::initializer_list<sym_pt> pts);
// A circle as a path of its own, stroked in the colour in force.
void symStrokeCircle(const sym_pen &p, double cx, double cy, double r);
// Lines from the first to the second point of each pair, each a path of its
// own stroked in the colour in force.
void symStrokePairs(const sym_pen &p, std::initializer_list<sym_pt> ends);
// Lines from the first to the second point of each pair, together one path
// begun afresh (stroked once, so where they cross is painted once).
void symSegments(const sym_pen &p, std::initializer_list<sym_pt> ends);
// The two curved arms of an anchor about (cx, cy), radius r, from the bottom
// (90 degrees) to 160 and to 20 degrees, each ending in a fluke (dx, dy)
// turned inwards; each stroked by itself in the colour in force.
void symAnchorArms(const sym_pen &p, double cx, double cy, double r, double dx, double dy);

// Selects font 4 of the font table at the given size on the pen's context;
// false (nothing changed) while the font table is not loaded.
bool symFont(const sym_pen &p, double size);
// Width and height of the text's extents in the font in force.
void symTextSize(const sym_pen &p, const char *text, double *w, double *h);
// Shows the text with its baseline starting at (x, y), in the colour in force.
void symText(const sym_pen &p, double x, double y, const char *text);

// Pictograms of the waypoint and POI symbols (26 x 26 icons, hot spot
// (13, 13)), each setting its own width, caps and joins (and a solid line,
// as the badge and circle outlines under them have), in `colour`.
void pictStar(const sym_pen &p, int colour);    // pentagram, filled and outlined
void pictAnchor(const sym_pen &p, int colour);  // arms, shank and ring
void pictWarn(const sym_pen &p, int colour);    // exclamation mark
void pictFlag(const sym_pen &p, int colour, double x);  // pennant with its staff at x

// A path of its own: the rectangle whose corners, rounded to radius 3, are
// arcs centred on (l, t), (r, t), (r, b) and (l, b) (absolute sheet
// coordinates), begun at the lower right and closed.
void symRoundedSquare(cairo_t *cr, double l, double t, double r, double b);

// Name tables of symbols: rows {id, name} closed by a row whose name is NULL.
struct icon_name_st {
    int32_t id;
    const char *name;
};
// The name of the first row with the id; NULL when none has it.
const char *symIconName(const icon_name_st *table, int id);
// The id of the first row whose name equals name regardless of ASCII case;
// -1 for NULL or when no row matches.
int symIconId(const icon_name_st *table, const char *name);

// Builds a set into a zeroed record: lock, palette, geometry, entries and a
// transparent sheet, the drawer, then the pattern and the rotation table
// (conf may be NULL). 0; -1 for a NULL set or palette; -9 when the entries,
// the sheet, its context or its pattern cannot be made (nothing is drawn;
// S57IconSetFree releases what the record holds).
int symBuildSet(icon_set_st *set, rgb_st *palette, int count, int cell_w, int cell_h, int cols, int rows,
                int (*draw)(icon_set_st *), const int *conf);
