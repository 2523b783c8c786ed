// Chart symbols besides the navigation marks. Every drawer sets the stroke
// state it draws with; iconLight leaves width 1, butt caps, miter joins, a
// solid line, colour 42 and the over operator to the drawer after it.
#include "s57/othersyms.h"

#include "s57/symshapes.h"

namespace {

const cairo_line_cap_t BUTT = CAIRO_LINE_CAP_BUTT;
const cairo_line_cap_t ROUND_CAP = CAIRO_LINE_CAP_ROUND;
const cairo_line_join_t MITER = CAIRO_LINE_JOIN_MITER;
const cairo_line_join_t ROUND_JOIN = CAIRO_LINE_JOIN_ROUND;

const int DOTTED = 6;   // arrPatterns: a row of dots
const int DOTS = 10;    // arrPatterns: dot patterns
const int DASHED = 15;  // arrPatterns: dashes
const double SOFT = 0.8;  // the fixed alpha of most magenta symbols

// Named outlines, each piece its own path and stroke in the colour in force.
void smallAnchor(const sym_pen &p) {
    symAnchorArms(p, 15, 15, 10, 2.5, 1);
    symStrokeLine(p, {{15, 7}, {15, 13}});
    symStrokeLine(p, {{15, 17}, {15, 25}});
    symStrokeCircle(p, 15, 15, 2);
    symStrokeLine(p, {{12, 9}, {18, 9}});
    symStrokeCircle(p, 15, 5.5, 1.5);
}

void largeAnchor(const sym_pen &p, double cx, double cy) {
    symAnchorArms(p, cx, cy, 15, 4, 2);
    symStrokeLine(p, {{cx, cy - 10}, {cx, cy + 15}});
    symStrokeLine(p, {{cx - 6, cy - 6}, {cx + 6, cy - 6}});
    symStrokeCircle(p, cx, cy - 13, 3);
}

// The small anchor as an icon of its own, at width w in colour c.
sym_pen smallAnchorIcon(icon_set_st *set, int id, double w, int c) {
    sym_pen p = symPlace(set, id, 30, 30, 15, 15);
    symState(p, w, BUTT, MITER);
    symColour(p, c);
    smallAnchor(p);
    return p;
}

void ring(const sym_pen &p) { symStrokeCircle(p, 15, 15, 11); }
void largeRing(const sym_pen &p) { symStrokeCircle(p, 19, 19, 16); }

void fish(const sym_pen &p) {
    cairo_set_line_cap(p.cr, BUTT);
    cairo_new_path(p.cr);
    symArc(p, 23, 10, 15, 40, 140);
    cairo_stroke(p.cr);
    symArc(p, 23, 30, 15, 220, 320);
    cairo_stroke(p.cr);
    symArc(p, 38, 20, 10, 160, 200);
    cairo_stroke(p.cr);
    cairo_set_line_cap(p.cr, ROUND_CAP);
    symStrokeLine(p, {{12, 20}, {8, 16}});
    symStrokeLine(p, {{12, 20}, {8, 24}});
}

void wreckMark(const sym_pen &p, double u) {
    symStrokeLine(p, {{5 + u, 13}, {21 + u, 13}});
    symStrokeLine(p, {{13 + u, 8.5}, {13 + u, 17.5}});
    symStrokeLine(p, {{8 + u, 10.5}, {8 + u, 15.5}});
    symStrokeLine(p, {{18 + u, 10.5}, {18 + u, 15.5}});
}

void shipTriangle(const sym_pen &p) { symPoly(p, {{15, 31}, {29, 31}, {22, 4}}); }

// A circle, or an ellipse of it squeezed to 0.65 of its height, about (cx,
// cy) with a dotted rim: filled (fill >= 0) and stroked in the scaled space.
void dottedEllipse(const sym_pen &p, double cx, double cy, double r, int fill, int stroke) {
    cairo_save(p.cr);
    cairo_translate(p.cr, p.x0 + cx, p.y0 + cy);
    cairo_scale(p.cr, 1, 0.65);
    cairo_new_path(p.cr);
    cairo_arc(p.cr, 0, 0, r, 0, symDeg(360));
    symState(p, 2, ROUND_CAP, MITER, DOTTED);
    if (fill >= 0) {
        symColour(p, fill);
        cairo_fill_preserve(p.cr);
    }
    symStroke(p, stroke);
    cairo_restore(p.cr);
}

// "B", "CG" and "SS" in font 4; centred on (x, y) by the text's measured
// size, or with the baseline starting at (x, y).
void letters(const sym_pen &p, double size, const char *text, double x, double y, bool centred) {
    if (!symFont(p, size))
        return;
    if (centred) {
        double w, h;
        symTextSize(p, text, &w, &h);
        x -= w / 2;
        y += h / 2;
    }
    symText(p, x, y, text);
}

}  // namespace

int iconAnchorage(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 5, 40, 40, 20, 20);
    symState(p, 2, BUTT, MITER);
    symColour(p, 5);
    largeAnchor(p, 20, 20);

    smallAnchorIcon(set, 6, 1.5, 5);

    p = symPlace(set, 7, 50, 50, 25, 25);
    symState(p, 2, BUTT, MITER);
    symColour(p, 5);
    largeAnchor(p, 25, 25);
    symStrokeCircle(p, 25, 25, 20);
    cairo_new_path(p.cr);
    symArc(p, 25, 25, 20, 130, 310);
    cairo_close_path(p.cr);
    cairo_stroke(p.cr);

    p = symPlace(set, 8, 30, 30, 15, 15);
    symState(p, 2, BUTT, MITER);
    symColourA(p, 4, SOFT);
    ring(p);
    letters(p, 18, "B", 15, 15, true);
    return 0;
}

int iconCaution(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 9, 40, 40, 20, 20);
    symState(p, 2, BUTT, MITER);
    symColour(p, 4);
    symPoly(p, {{20, 6}, {32, 29}, {8, 29}});
    cairo_stroke(p.cr);
    symStrokePairs(p, {{20, 11}, {20, 23}, {20, 26}, {20, 28}});

    // A ring with a mark drawn in lines: "!" and "i".
    auto ringed = [set](int id, std::initializer_list<sym_pt> lines) {
        sym_pen r = symPlace(set, id, 30, 30, 15, 15);
        symState(r, 2, BUTT, MITER);
        symColourA(r, 4, SOFT);
        ring(r);
        symStrokePairs(r, lines);
    };
    ringed(10, {{15, 6}, {15, 18}, {15, 21}, {15, 23}});
    ringed(11, {{15, 23}, {15, 12}, {13, 23}, {17, 23}, {13, 12}, {17, 12}, {15, 9}, {15, 7}});

    p = symPlace(set, 12, 30, 30, 15, 15);
    symState(p, 2, ROUND_CAP, ROUND_JOIN);
    symColourA(p, 4, SOFT);
    symStrokeLine(p, {{15, 3}, {10, 13}, {20, 17}, {15, 27}});

    p = symPlace(set, 13, 30, 30, 15, 15);
    symState(p, 1.5, ROUND_CAP, ROUND_JOIN, DASHED);
    symColourA(p, 4, SOFT);
    ring(p);
    symState(p, 1.8, ROUND_CAP, ROUND_JOIN);
    symPoly(p, {{18.4, 17.4}, {20.5, 5.7}, {11.6, 12.6}, {9.5, 24.3}});
    cairo_stroke(p.cr);
    symPoly(p, {{18.4, 17.4}, {20.5, 5.5}, {11.6, 12.6}});
    cairo_fill(p.cr);
    return 0;
}

int iconServices(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    // Small circle with letters above it to the right; the hot spot is the circle.
    auto lettered = [set](int id, const char *text) {
        sym_pen p = symPlace(set, id, 35, 35, 6, 20);
        symState(p, 2, BUTT, MITER);
        symColourA(p, 4, SOFT);
        symStrokeCircle(p, 6, 20, 3);
        letters(p, 16, text, 10, 16, false);
    };
    auto inLargeRing = [set](int id, cairo_line_cap_t cap, cairo_line_join_t join) {
        sym_pen p = symPlace(set, id, 38, 38, 19, 19);
        symState(p, 2, cap, join);
        symColourA(p, 4, SOFT);
        largeRing(p);
        return p;
    };
    auto inRing = [set](int id, double width, cairo_line_cap_t cap, int dash) {
        sym_pen p = symPlace(set, id, 30, 30, 15, 15);
        symState(p, width, cap, ROUND_JOIN, dash);
        symColourA(p, 4, SOFT);
        ring(p);
        return p;
    };

    lettered(14, "CG");

    sym_pen p = symPlace(set, 15, 36, 36, 18, 18);
    symState(p, 2, ROUND_CAP, ROUND_JOIN);
    symColourA(p, 4, SOFT);
    cairo_new_path(p.cr);
    symArc(p, 34, 18, 20, 144, 216);
    symArc(p, 2, 18, 20, -36, 36);
    cairo_fill(p.cr);
    cairo_set_line_width(p.cr, 2.5);
    symStrokeLine(p, {{9, 18}, {27, 18}});

    lettered(16, "SS");

    p = inLargeRing(17, BUTT, ROUND_JOIN);
    symPoly(p, {{9, 27}, {7, 20}, {32, 20}, {28, 27}});
    cairo_fill(p.cr);
    symStrokeLine(p, {{11, 20}, {11, 16}, {19, 16}, {20, 20}});
    symStrokeLine(p, {{13, 16}, {13, 12}, {16, 12}, {16, 16}});

    p = inLargeRing(18, BUTT, ROUND_JOIN);
    cairo_set_line_width(p.cr, 3);
    cairo_new_path(p.cr);
    symArc(p, 19, 19, 16, 36, 144);
    cairo_close_path(p.cr);
    cairo_stroke(p.cr);
    cairo_set_line_width(p.cr, 2);
    symStrokeLine(p, {{19, 28}, {19, 5}});
    cairo_new_path(p.cr);
    symArc(p, 11, 25, 20, -68.4, 9);
    cairo_stroke(p.cr);
    symStrokeLine(p, {{30, 26}, {19, 24}});
    cairo_new_path(p.cr);
    symArc(p, -2, 4, 20, 0, 72);
    cairo_stroke(p.cr);
    symStrokeLine(p, {{19, 24}, {7, 23}});

    p = inLargeRing(19, ROUND_CAP, ROUND_JOIN);
    cairo_set_line_width(p.cr, 3);
    symStrokeLine(p, {{19, 27}, {11, 27}, {11, 11}, {26, 11}});
    cairo_set_line_width(p.cr, 1.6);
    symStrokeLine(p, {{26, 11}, {24, 8}, {24, 14}, {26, 11}});
    symPoly(p, {{19, 29}, {19, 19}, {27, 19}, {27, 29}});
    cairo_fill(p.cr);

    p = inLargeRing(20, ROUND_CAP, ROUND_JOIN);
    cairo_new_path(p.cr);
    symArc(p, 19, 19, 16, 36, 162);
    cairo_close_path(p.cr);
    cairo_fill(p.cr);
    symStrokeCircle(p, 22, 24, 3);
    symPoly(p, {{10, 19}, {31, 23}, {32, 18}, {6, 13}});
    cairo_stroke(p.cr);

    const std::initializer_list<sym_pt> diamond = {{10, 15}, {15, 26}, {20, 15}, {15, 4}};
    p = inRing(21, 2, BUTT, 0);
    symPoly(p, diamond);
    cairo_fill(p.cr);

    p = inRing(22, 1.5, ROUND_CAP, DASHED);
    symState(p, 2, ROUND_CAP, ROUND_JOIN);
    symPoly(p, diamond);
    cairo_stroke(p.cr);
    symDot(p, 15, 15, 3);

    p = inRing(23, 2, ROUND_CAP, 0);
    cairo_new_path(p.cr);
    cairo_move_to(p.cr, p.x0 + 8, p.y0 + 8);
    cairo_line_to(p.cr, p.x0 + 22, p.y0 + 22);
    cairo_move_to(p.cr, p.x0 + 8, p.y0 + 22);
    cairo_line_to(p.cr, p.x0 + 22, p.y0 + 8);
    cairo_stroke(p.cr);

    p = symPlace(set, 24, 33, 33, 16, 16);
    symState(p, 1, ROUND_CAP, ROUND_JOIN);
    symColourA(p, 32, SOFT);
    symStrokeLine(p, {{2, 24}, {5, 26}, {8, 22}, {11, 26}, {14, 22}, {17, 26}, {20, 22}, {23, 26}, {26, 22},
                      {29, 26}, {32, 22}});
    symStrokeLine(p, {{6, 24}, {4, 17}, {29, 17}, {25, 24}});
    symStrokeLine(p, {{8, 17}, {8, 13}, {16, 13}, {17, 17}});
    symStrokeLine(p, {{10, 13}, {10, 9}, {13, 9}, {13, 13}});
    return 0;
}

int iconFish(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 25, 40, 40, 20, 20);
    symState(p, 2, BUTT, MITER);
    symColour(p, 19);
    fish(p);

    p = symPlace(set, 26, 40, 40, 20, 20);
    symState(p, 2, BUTT, MITER);
    symColour(p, 4);
    fish(p);
    symStrokeLine(p, {{30, 9}, {14, 30}});

    p = symPlace(set, 27, 40, 40, 20, 20);
    symState(p, 2, BUTT, MITER);
    symColour(p, 19);
    fish(p);
    dottedEllipse(p, 20, 20, 17, -1, 19);
    return 0;
}

int iconLand(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 28, 13, 13, 6, 6);
    symState(p, 1.5, BUTT, MITER);
    symCircle(p, 6, 6, 4);
    symFillStroke(p, 9, 15);

    p = symPlace(set, 29, 14, 14, 7, 7);
    symCircle(p, 7, 7, 4);
    symFillStroke(p, 11, 15);

    p = symPlace(set, 30, 14, 14, 7, 7);
    cairo_set_line_width(p.cr, 1);
    symCircle(p, 7, 7, 3);
    symColourA(p, 13, SOFT);
    cairo_fill_preserve(p.cr);
    symStroke(p, 15);

    p = symPlace(set, 31, 20, 20, 9, 9);
    symCircle(p, 9, 9, 5);
    symFill(p, 11);

    p = symPlace(set, 32, 20, 20, 9, 9);
    symState(p, 2, BUTT, MITER);
    symCircle(p, 9, 9, 6);
    symStroke(p, 15);
    symState(p, 2.5, ROUND_CAP, MITER, DOTS);
    cairo_new_path(p.cr);  // a closed zero-length path
    cairo_move_to(p.cr, p.x0 + 9, p.y0 + 9);
    cairo_line_to(p.cr, p.x0 + 9, p.y0 + 9);
    cairo_close_path(p.cr);
    symStroke(p, 15);

    p = symPlace(set, 33, 20, 20, 9, 9);
    symState(p, 2, BUTT, MITER);
    symCircle(p, 9, 9, 6);
    symStroke(p, 15);
    symState(p, 2, ROUND_CAP, MITER, DOTS);
    symDot(p, 9, 9, 2);
    symState(p, 2, BUTT, MITER);
    symStrokeLine(p, {{9, 7}, {9, 4}});

    const std::initializer_list<sym_pt> square = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    p = symPlace(set, 34, 10, 10, 5, 5);
    symState(p, 1.5, BUTT, MITER);
    symPoly(p, square);
    symFillStroke(p, 11, 15);

    p = symPlace(set, 35, 30, 30, 14, 14);
    symState(p, 2, ROUND_CAP, ROUND_JOIN);
    symCircle(p, 14, 14, 6);
    symStroke(p, 15);
    symStrokeLine(p, {{14, 14}, {23, 14}});

    p = symPlace(set, 36, 10, 10, 5, 5);
    symState(p, 1.5, BUTT, MITER);
    symPoly(p, square);
    symFillStroke(p, 22, 22);

    p = symPlace(set, 37, 10, 10, 5, 5);
    symState(p, 1.5, BUTT, MITER);
    symPoly(p, {{1, 1}, {9, 1}, {9, 9}, {1, 9}});
    symStroke(p, 19);
    symState(p, 2.5, ROUND_CAP, MITER, DOTS);
    symColour(p, 15);
    symDot(p, 5, 5, 2.5);

    // Gear wheel: a hub ring with twelve teeth, crossed.
    p = symPlace(set, 38, 25, 25, 12, 12);
    symState(p, 2.5, BUTT, MITER);
    symCircle(p, 12, 12, 6);
    symStroke(p, 22);
    cairo_set_line_width(p.cr, 2);
    symSegments(p, {{18, 12}, {21, 12}, {6, 12}, {3, 12}, {12, 18}, {12, 21}, {12, 6}, {12, 3},
                    {15, 17}, {16.8, 19.7}, {17, 15}, {19.7, 16.8}, {15, 7}, {16.8, 4.3}, {17, 9}, {19.7, 7.2},
                    {9, 7}, {7.2, 4.3}, {7, 9}, {4.3, 7.2}, {9, 17}, {7.2, 19.7}, {7, 15}, {4.3, 16.8}});
    cairo_stroke(p.cr);
    cairo_set_line_width(p.cr, 2.5);
    symStrokeLine(p, {{8.5, 8.5}, {15.5, 15.5}});
    symStrokeLine(p, {{8.5, 15.5}, {15.5, 8.5}});

    // Crossed hammers.
    p = symPlace(set, 39, 25, 25, 12, 12);
    symState(p, 2, BUTT, MITER);
    symCircle(p, 12, 12, 10);
    symStroke(p, 22);
    symStrokeLine(p, {{17.5, 17.5}, {9, 9}});
    cairo_set_line_width(p.cr, 3);
    symStrokeLine(p, {{5.5, 10.5}, {10.5, 5.5}});
    cairo_set_line_width(p.cr, 2);
    symStrokeLine(p, {{6.5, 17.5}, {15, 9}});
    cairo_set_line_width(p.cr, 3);
    symStrokeLine(p, {{18.5, 10.5}, {13.5, 5.5}});

    p = symPlace(set, 40, 25, 25, 12, 12);
    symState(p, 2.2, BUTT, MITER);
    symColour(p, 22);
    symStrokeCircle(p, 6.5, 6.5, 4);
    symStrokeCircle(p, 17.5, 6.5, 4);
    symStrokeCircle(p, 17.5, 17.5, 4);
    symStrokeCircle(p, 6.5, 17.5, 4);
    return 0;
}

int iconWreck(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 44, 25, 25, 13, 13);
    symState(p, 1.5, ROUND_CAP, MITER);
    symColour(p, 19);
    wreckMark(p, 0);

    p = symPlace(set, 45, 40, 40, 20, 20);
    symState(p, 1.5, ROUND_CAP, ROUND_JOIN);
    symPoly(p, {{10, 14}, {30, 20}, {14, 20}});
    symFillStroke(p, 19, 19);
    cairo_set_line_width(p.cr, 2);
    symStrokeLine(p, {{9, 20}, {32, 20}});
    symStrokeLine(p, {{20, 17}, {22, 10}});
    symState(p, 3, ROUND_CAP, ROUND_JOIN, DOTS);
    symDot(p, 20, 22, 3);

    static const int grounds[] = {1, 2};  // ids 46, 47
    for (int i = 0; i < 2; i++) {
        p = symPlace(set, 46 + i, 33, 25, 16, 13);
        dottedEllipse(p, 16, 13, 11, grounds[i], 19);
        symState(p, 1.5, ROUND_CAP, MITER);
        symColour(p, 19);
        wreckMark(p, 3);
    }
    return 0;
}

int iconWaterStuff(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 48, 33, 33, 16, 16);
    symState(p, 1, ROUND_CAP, ROUND_JOIN);
    symColour(p, 14);
    symStrokeLine(p, {{1, 16}, {11, 21}, {6, 18.5}, {16, 13.5}, {11, 16}, {21, 21}, {16, 18.5}, {26, 13.5},
                      {18, 17.5}, {30, 17.5}});

    p = symPlace(set, 49, 36, 36, 18, 18);
    symState(p, 1.6, ROUND_CAP, ROUND_JOIN);
    symStrokeLine(p, {{2, 18}, {3, 18}, {6, 15}, {9, 18}, {11, 18}, {14, 15}, {17, 18}, {19, 18}, {22, 15},
                      {25, 18}, {27, 18}, {30, 15}, {33, 18}, {34, 18}});
    return 0;
}

int iconTrafficArrow(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 53, 50, 50, 25, 25);
    symState(p, 1, ROUND_CAP, MITER);
    symPoly(p, {{19, 50}, {31, 50}, {31, 13}, {37, 13}, {25, 0}, {13, 13}, {19, 13}, {19, 50}});
    symColourPal(p, 41);
    cairo_fill(p.cr);

    p = symPlace(set, 54, 50, 50, 25, 25);
    symState(p, 1, ROUND_CAP, MITER);
    symPoly(p, {{19, 37}, {13, 37}, {25, 50}, {37, 37}, {31, 37}, {31, 13}, {37, 13}, {25, 0}, {13, 13}, {19, 13}});
    symColourPal(p, 41);
    cairo_fill(p.cr);
    return 0;
}

int iconNavaidSignals(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 56, 40, 40, 20, 20);
    symState(p, 1.5, ROUND_CAP, ROUND_JOIN);
    symColourA(p, 4, SOFT);
    for (double r : {10.0, 13.0, 16.0}) {
        cairo_new_path(p.cr);
        symArc(p, 20, 20, r, 110, 170);
        cairo_stroke(p.cr);
    }

    p = symPlace(set, 57, 30, 30, 15, 15);
    symState(p, 1.5, ROUND_CAP, ROUND_JOIN, DASHED);
    symColourA(p, 4, SOFT);
    symStrokeCircle(p, 15, 15, 10);
    return 0;
}

int iconLight(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    // Flares: drops whose point lies on the hot spot, filled half transparent.
    static const struct {
        int id;
        double cx, cy, from, to;
        int fill;
    } flares[] = {
        {94, 30, 30, 130, 320, 45},
        {95, 30, 30, 130, 320, 44},
        {96, 30, 6, 40, 230, 46},
        {97, 30, 6, 40, 230, 47},
    };
    for (const auto &f : flares) {
        sym_pen p = symPlace(set, f.id, 36, 36, 18, 18);
        symState(p, 1, BUTT, ROUND_JOIN);
        cairo_new_path(p.cr);
        symArcNeg(p, f.cx, f.cy, 4, f.from, f.to);
        cairo_line_to(p.cr, p.x0 + 18, p.y0 + 18);
        cairo_close_path(p.cr);
        symColourA(p, f.fill, 0.5);
        cairo_fill_preserve(p.cr);
        symStroke(p, 42);
    }

    sym_pen p = symPlace(set, 98, 30, 30, 15, 15);
    symState(p, 1, ROUND_CAP, ROUND_JOIN);
    symColour(p, 32);
    symStrokeCircle(p, 15, 15, 3.5);
    symStrokeLine(p, {{21, 15}, {26, 15}});
    symStrokeLine(p, {{21, 18}, {26, 21}});
    symStrokeLine(p, {{21, 12}, {26, 9}});

    // Star with a clear hole in its centre.
    p = symPlace(set, 99, 30, 30, 15, 15);
    symState(p, 1, BUTT, MITER);
    symPoly(p, {{15, 9}, {11.5, 20}, {20.3, 13}, {9.7, 13}, {18.5, 20}, {15, 9}});
    symFillStroke(p, 42, 42);
    cairo_set_operator(p.cr, CAIRO_OPERATOR_CLEAR);
    symCircle(p, 15, 15, 2);
    cairo_fill(p.cr);
    cairo_set_operator(p.cr, CAIRO_OPERATOR_OVER);
    return 0;
}

int iconShip(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 133, 45, 45, 22, 22);
    symState(p, 1.5, ROUND_CAP, ROUND_JOIN);
    symPoly(p, {{16, 34}, {28, 34}, {28, 13}, {22, 6}, {16, 13}});
    symFillStroke(p, 88, 89);
    symDot(p, 22, 22, 2.5);

    p = symPlace(set, 134, 9, 9, 4, 4);
    symState(p, 6, ROUND_CAP, ROUND_JOIN, DOTS);
    symColour(p, 89);
    symDot(p, 4, 4, 6);

    smallAnchorIcon(set, 135, 1.5, 95);
    p = smallAnchorIcon(set, 136, 3.6, 96);  // the halo
    cairo_set_line_width(p.cr, 1.5);
    symColour(p, 95);
    smallAnchor(p);

    static const int vessels[] = {97, 98, 99, 100};  // ids 137-140
    for (int i = 0; i < 4; i++) {
        p = symPlace(set, 137 + i, 45, 45, 22, 22);
        symState(p, 1.9, ROUND_CAP, ROUND_JOIN);
        shipTriangle(p);
        symFillStroke(p, vessels[i], 89);
        symDot(p, 22, 22, 2.5);
    }

    static const int small[] = {97, 100};  // ids 141, 142
    for (int i = 0; i < 2; i++) {
        p = symPlace(set, 141 + i, 25, 25, 12, 12);
        symState(p, 1.6, ROUND_CAP, ROUND_JOIN);
        symPoly(p, {{8, 16}, {16, 16}, {12, 5}});
        symFillStroke(p, small[i], 89);
    }
    return 0;
}
