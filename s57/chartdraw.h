// Drawing helpers of the chart-symbol drawers. A symbol is drawn through a
// pen placed at its icon's top-left corner in the sheet: every point is an
// offset (dx, dy) from that corner, x to the right and y downward, and every
// colour a colour id of the set's chart palette, painted opaque.
//
// The stroke state (width, caps, joins, dash) lives in the set's drawing
// context and carries over from one symbol to the next.
#pragma once
#include <cairo/cairo.h>
#include <initializer_list>
#include "s57/chartsyms.h"

struct sym_pt {
    double x, y;
};

struct sym_pen {
    cairo_t *cr;
    const rgb_st *pal;
    double x0, y0;  // the icon's top-left corner in the sheet
};

// Fills the entry of icon id by the cell rule of the set (cell position,
// size, hot spot) and returns a pen at its corner.
sym_pen symPlace(icon_set_st *set, int id, int w, int h, int hot_x, int hot_y);

// Sets width, caps, joins and the dash record `dash` of arrPatterns
// (record 0 is solid).
void symState(const sym_pen &p, double width, cairo_line_cap_t cap, cairo_line_join_t join,
              int dash = 0);
void symColour(const sym_pen &p, int colour);

// Paths, each begun afresh.
void symPoly(const sym_pen &p, std::initializer_list<sym_pt> pts);  // closed
void symLine(const sym_pen &p, std::initializer_list<sym_pt> pts);  // open
void symCircle(const sym_pen &p, double cx, double cy, double r);   // 0 to 360 degrees

// Paints the current path: fill (the path is consumed), stroke, or fill
// keeping the path and then stroke it.
void symFill(const sym_pen &p, int colour);
void symStroke(const sym_pen &p, int colour);
void symFillStroke(const sym_pen &p, int fill, int stroke);

// Position dot: a zero-length segment at (x, y) stroked with round caps at
// line width d, in the colour in force.
void symDot(const sym_pen &p, double x, double y, double d);

inline constexpr double symDeg(double deg) { return deg * 3.14159265358979323846 / 180.0; }
