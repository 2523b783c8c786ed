// Navigation-mark symbols of the chart-symbol sheet: piles, dangers
// (obstructions, underwater rocks), currents, the map mark, buoys, beacons,
// beacon towers, cardinal topmarks, moorings, route points, moon phases and
// tide symbols. Each drawer places its icons by the set's cell rule and
// draws them in the set's chart palette.
#include <initializer_list>

#include "s57/symshapes.h"

namespace {

const cairo_line_cap_t BUTT = CAIRO_LINE_CAP_BUTT;
const cairo_line_cap_t ROUND_CAP = CAIRO_LINE_CAP_ROUND;
const cairo_line_join_t MITER = CAIRO_LINE_JOIN_MITER;
const cairo_line_join_t ROUND_JOIN = CAIRO_LINE_JOIN_ROUND;

const int OUTLINE = 42;   // outline of buoys, beacons, towers and moorings
const int DOTTED = 6;     // arrPatterns: dotted danger outlines
const int DOTS = 10;      // arrPatterns: dot rows

// Named outlines.
void tiltedCan(const sym_pen &p) { symPoly(p, {{7, 21}, {19, 21}, {23, 9}, {11, 9}}); }
void cone(const sym_pen &p) { symPoly(p, {{5, 19}, {19, 19}, {19, 5}}); }
void beaconBody(const sym_pen &p) { symPoly(p, {{9, 6}, {15, 6}, {15, 18}, {9, 18}}); }
void tower(const sym_pen &p) { symPoly(p, {{13, 7.5}, {17, 7.5}, {19, 22.5}, {11, 22.5}}); }
void dangerCircle(const sym_pen &p) { symCircle(p, 10, 10, 8); }

void rockStar(const sym_pen &p, int colour) {
    symColour(p, colour);
    symStrokePairs(p, {{4.5, 10}, {15.5, 10}, {7, 5}, {13, 15}, {7, 15}, {13, 5}});
}

// Two bands filled without outline, then the body's outline.
void bandedBody(const sym_pen &p, void (*body)(const sym_pen &), double outline_width,
                std::initializer_list<sym_pt> upper, int upper_colour,
                std::initializer_list<sym_pt> lower, int lower_colour) {
    symPoly(p, upper);
    symFill(p, upper_colour);
    symPoly(p, lower);
    symFill(p, lower_colour);
    body(p);
    cairo_set_line_width(p.cr, outline_width);
    symStroke(p, OUTLINE);
}

// Two cones of a topmark, lower one first.
void conePair(const sym_pen &p, std::initializer_list<sym_pt> lower, std::initializer_list<sym_pt> upper) {
    symPoly(p, lower);
    symFillStroke(p, 46, OUTLINE);
    symPoly(p, upper);
    symFillStroke(p, 46, OUTLINE);
}

}  // namespace

int iconPile(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 1, 9, 9, 4, 4);
    symState(p, 6, ROUND_CAP, MITER, DOTS);
    symColour(p, 19);
    symDot(p, 4, 4, 6);
    return 0;
}

int iconObstruction(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    static const int fills[] = {3, 1, 2};  // ids 2, 3, 4
    for (int i = 0; i < 3; i++) {
        sym_pen p = symPlace(set, 2 + i, 20, 20, 10, 10);
        if (i == 0)
            symState(p, 1.5, ROUND_CAP, MITER, DOTTED);
        dangerCircle(p);
        symFillStroke(p, fills[i], 19);
    }
    return 0;
}

int iconUWRock(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 41, 20, 20, 10, 10);
    symState(p, 1.5, BUTT, MITER);
    rockStar(p, 19);

    static const int grounds[] = {1, 2};  // ids 42, 43
    for (int i = 0; i < 2; i++) {
        p = symPlace(set, 42 + i, 20, 20, 10, 10);
        symState(p, 1.5, ROUND_CAP, MITER, DOTTED);
        dangerCircle(p);
        symFillStroke(p, grounds[i], 19);
        symState(p, 1.5, BUTT, MITER);
        rockStar(p, 19);
    }
    return 0;
}

int iconCurrent(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 50, 50, 50, 25, 25);
    symState(p, 1, ROUND_CAP, ROUND_JOIN);
    symColour(p, 22);
    symStrokePairs(p, {{25, 11}, {25, 35}, {25, 35}, {22, 40}, {25, 35}, {28, 40}, {25, 30}, {22, 35},
                   {25, 30}, {28, 35}, {25, 11}, {22, 16}, {25, 11}, {28, 16}});

    p = symPlace(set, 51, 50, 50, 25, 25);
    symState(p, 1.4, ROUND_CAP, ROUND_JOIN);
    symColour(p, 27);
    symStrokePairs(p, {{25, 5}, {25, 25}, {25, 5}, {22, 10}, {25, 5}, {28, 10}});

    p = symPlace(set, 52, 50, 50, 25, 25);
    symState(p, 1.4, ROUND_CAP, ROUND_JOIN);
    symLine(p, {{25, 9}, {25, 25}});
    symStroke(p, 27);
    symCircle(p, 25, 7, 2);
    symStroke(p, 27);
    return 0;
}

int iconMapmark(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 55, 15, 15, 8, 8);
    symState(p, 1, ROUND_CAP, MITER);
    symPoly(p, {{5, 11}, {11, 5}});
    symStroke(p, 4);
    symPoly(p, {{11, 11}, {5, 5}});
    symStroke(p, 4);
    return 0;
}

int iconBuoy(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    auto place = [set](int id) {
        sym_pen p = symPlace(set, id, 30, 30, 15, 15);
        symState(p, 1.3, BUTT, ROUND_JOIN);
        return p;
    };
    auto body = [](const sym_pen &p, void (*outline)(const sym_pen &), int fill) {
        outline(p);
        symFillStroke(p, fill, OUTLINE);
        symDot(p, 15, 15, 2);
    };
    const std::initializer_list<sym_pt> canUpper = {{10, 15}, {20, 15}, {22, 10}, {12, 10}};
    const std::initializer_list<sym_pt> canLower = {{8, 20}, {18, 20}, {20, 15}, {10, 15}};
    const std::initializer_list<sym_pt> coneUpper = {{11, 15}, {18, 15}, {18, 6}};

    body(place(58), tiltedCan, 45);
    body(place(59), cone, 44);

    sym_pen p = place(60);
    bandedBody(p, tiltedCan, 1.5, canUpper, 45, canLower, 44);
    symDot(p, 15, 15, 2);

    p = place(61);
    bandedBody(p, cone, 1.5, coneUpper, 44, {{6, 18}, {18, 18}, {18, 15}, {11, 15}}, 45);
    symDot(p, 15, 15, 2);

    body(place(62), tiltedCan, 44);
    body(place(63), cone, 45);

    p = place(64);
    bandedBody(p, tiltedCan, 1.5, canUpper, 44, canLower, 45);
    symDot(p, 15, 15, 2);

    p = place(65);
    bandedBody(p, cone, 1.6, coneUpper, 45, {{6, 18}, {18, 18}, {18, 14}, {11, 14}}, 44);
    symDot(p, 15, 15, 2);

    // Cardinal topmarks on buoys: north, east, south, west.
    conePair(place(66), {{8, 25}, {17, 25}, {16, 16}}, {{11, 15}, {20, 15}, {19, 6}});
    conePair(place(67), {{11, 16}, {20, 16}, {12, 25}}, {{11, 14}, {20, 14}, {19, 5}});
    conePair(place(68), {{11, 16}, {20, 16}, {12, 25}}, {{14, 6}, {23, 6}, {15, 15}});
    conePair(place(69), {{7, 25}, {16, 25}, {15, 16}}, {{14, 7}, {23, 7}, {15, 15}});

    // Sphere, red with its left half white.
    p = place(70);
    cairo_set_line_width(p.cr, 1.6);
    symCircle(p, 15, 15, 6.5);
    symColour(p, 44);
    cairo_fill_preserve(p.cr);
    cairo_clip(p.cr);
    symPoly(p, {{15, 21}, {9, 21}, {9, 9}, {15, 9}});
    symFill(p, 47);
    cairo_reset_clip(p.cr);
    symCircle(p, 15, 15, 6.5);
    symStroke(p, OUTLINE);
    symDot(p, 15, 15, 2.2);

    p = place(71);
    cairo_set_line_width(p.cr, 1.2);
    symCircle(p, 12, 19, 3);
    symFillStroke(p, 44, OUTLINE);
    symCircle(p, 18, 11, 3);
    symFillStroke(p, 44, OUTLINE);

    body(place(72), tiltedCan, 46);

    p = place(73);
    cairo_set_line_width(p.cr, 1.5);
    symCircle(p, 15, 15, 6.5);
    symFillStroke(p, 46, OUTLINE);
    symDot(p, 15, 15, 2);

    p = place(74);
    symPoly(p, {{10, 22}, {16, 22}, {20, 8}, {14, 8}});
    symFillStroke(p, 46, OUTLINE);
    symDot(p, 15, 15, 2);

    p = place(75);
    symPoly(p, {{7, 14}, {23, 14}, {26, 21}, {4, 21}});
    symFillStroke(p, 42, OUTLINE);
    symPoly(p, {{15, 15}, {15, 10}});
    symStroke(p, OUTLINE);

    p = place(76);
    symPoly(p, {{4, 15}, {26, 15}, {23, 21}, {7, 21}});
    symFillStroke(p, 42, OUTLINE);
    symPoly(p, {{11, 15}, {12, 11}, {18, 11}, {19, 15}});
    symStroke(p, OUTLINE);
    return 0;
}

int iconBeacon(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    auto place = [set](int id) {
        sym_pen p = symPlace(set, id, 24, 24, 12, 12);
        symState(p, 1.2, BUTT, ROUND_JOIN);
        return p;
    };
    auto plain = [](const sym_pen &p, int fill) {
        beaconBody(p);
        symFillStroke(p, fill, OUTLINE);
        symDot(p, 12, 12, 2);
    };
    const std::initializer_list<sym_pt> upper = {{9, 6}, {15, 6}, {15, 12}, {9, 12}};
    const std::initializer_list<sym_pt> lower = {{9, 12.5}, {15, 12.5}, {15, 18}, {9, 18}};

    plain(place(77), 45);
    plain(place(78), 44);

    sym_pen p = place(79);
    bandedBody(p, beaconBody, 1.2, upper, 45, lower, 44);
    symDot(p, 12, 12, 2);

    p = place(80);
    bandedBody(p, beaconBody, 1.2, upper, 44, lower, 45);
    symDot(p, 12, 12, 2);

    p = place(81);
    beaconBody(p);
    symFill(p, 47);
    symPoly(p, {{12, 6}, {15, 6}, {15, 18}, {12, 18}});
    symFill(p, 44);
    beaconBody(p);
    symStroke(p, OUTLINE);
    symDot(p, 12, 12, 2);

    p = place(82);
    symCircle(p, 12, 16, 3);
    symFillStroke(p, 44, OUTLINE);
    symCircle(p, 12, 8, 3);
    symFillStroke(p, 44, OUTLINE);

    plain(place(83), 46);
    plain(place(84), 22);
    return 0;
}

int iconBeaconTower(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    auto place = [set](int id, double width) {
        sym_pen p = symPlace(set, id, 30, 30, 15, 15);
        symState(p, width, BUTT, MITER);
        return p;
    };
    auto plain = [](const sym_pen &p, int fill) {
        tower(p);
        symFillStroke(p, fill, OUTLINE);
        symDot(p, 15, 15, 2.5);
    };
    // The whole tower in one colour, its lower band painted over it.
    auto banded = [](const sym_pen &p, int fill, int band) {
        tower(p);
        symFill(p, fill);
        symPoly(p, {{12, 15.5}, {18, 15.5}, {19, 22.5}, {11, 22.5}});
        symFill(p, band);
        tower(p);
        symStroke(p, OUTLINE);
        symDot(p, 15, 15, 2.5);
    };

    plain(place(85, 1.6), 45);
    plain(place(86, 1.6), 44);
    banded(place(87, 1.6), 45, 44);
    banded(place(88, 1.6), 44, 45);
    plain(place(89, 1.4), 46);
    return 0;
}

int iconBeaconCardinal(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    auto place = [set](int id) {
        sym_pen p = symPlace(set, id, 24, 24, 12, 12);
        symState(p, 1.3, BUTT, ROUND_JOIN);
        return p;
    };
    const std::initializer_list<sym_pt> up = {{8.5, 11}, {15.5, 11}, {12, 4}};
    const std::initializer_list<sym_pt> down = {{8.5, 5}, {15.5, 5}, {12, 12}};

    conePair(place(90), {{8.5, 19}, {15.5, 19}, {12, 12}}, up);
    conePair(place(91), {{8.5, 13.5}, {15.5, 13.5}, {12, 20.5}}, up);
    conePair(place(92), {{8.5, 13}, {15.5, 13}, {12, 20}}, down);
    conePair(place(93), {{8.5, 18.5}, {15.5, 18.5}, {12, 11.5}}, down);
    return 0;
}

int iconMooring(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    // The small post draws with miter joins and a solid line.
    sym_pen p = symPlace(set, 100, 9, 9, 4, 4);
    symState(p, 1, ROUND_CAP, MITER);
    symCircle(p, 4, 4, 3);
    symFillStroke(p, 22, 19);

    // Mooring buoys: the ring's dot sits above the hot spot.
    static const struct {
        int id;
        sym_pt a, b, c, d;
        int fill;
    } buoys[] = {
        {101, {9, 19}, {21, 19}, {20, 12}, {10, 12}, 22},
        {102, {5, 19}, {25, 19}, {23, 12}, {7, 12}, 42},
    };
    for (const auto &b : buoys) {
        p = symPlace(set, b.id, 30, 30, 15, 15);
        symState(p, 1.3, BUTT, ROUND_JOIN);
        symPoly(p, {b.a, b.b, b.c, b.d});
        symFillStroke(p, b.fill, OUTLINE);
        symDot(p, 15, 9, 4);
    }
    return 0;
}

int iconRoute(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    auto point = [set](int id, int fill) {
        sym_pen p = symPlace(set, id, 16, 16, 8, 8);
        symState(p, 1.5, BUTT, ROUND_JOIN);
        symCircle(p, 8, 8, 6);
        symFillStroke(p, fill, 78);
        symDot(p, 8, 8, 2);
        return p;
    };

    point(103, 71);
    point(104, 74);

    sym_pen p = symPlace(set, 105, 9, 9, 4, 4);
    symState(p, 6, ROUND_CAP, ROUND_JOIN, DOTS);
    symColour(p, 78);
    symDot(p, 4, 4, 6);

    p = symPlace(set, 106, 22, 22, 11, 11);
    symState(p, 1.5, BUTT, ROUND_JOIN);
    symCircle(p, 11, 11, 6);
    symFillStroke(p, 74, 78);
    symDot(p, 11, 11, 2);
    cairo_set_line_width(p.cr, 1.5);
    symCircle(p, 11, 11, 7);
    symStroke(p, 82);
    symSegments(p, {{11, 18}, {11, 21}, {11, 4}, {11, 1}, {18, 11}, {21, 11}, {4, 11}, {1, 11}});
    symStroke(p, 82);

    p = point(107, 74);
    cairo_set_line_width(p.cr, 1.5);
    symCircle(p, 8, 8, 7);
    symStroke(p, 82);

    point(108, 70);
    return 0;
}

int iconMoon(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    // Lit and dark parts: the disc in the first colour, the second circle
    // clipped to the disc, then the disc's outline.
    static const struct {
        int first;
        double cx, r;  // r 0: no second circle
        int second;
    } phases[] = {
        {101, 1, 20, 102},  {101, -13, 30, 102}, {102, 31, 20, 101}, {101, 0, 0, 0},
        {102, -1, 20, 101}, {101, 43, 30, 102},  {101, 29, 20, 102},
    };
    for (int i = 0; i < 7; i++) {
        sym_pen p = symPlace(set, 143 + i, 30, 30, 15, 15);
        symState(p, 1.9, BUTT, ROUND_JOIN);
        symCircle(p, 15, 15, 12);
        if (phases[i].r == 0) {
            symFillStroke(p, phases[i].first, 27);
            continue;
        }
        symColour(p, phases[i].first);
        cairo_fill_preserve(p.cr);
        cairo_clip(p.cr);
        symCircle(p, phases[i].cx, 15, phases[i].r);
        symFill(p, phases[i].second);
        cairo_reset_clip(p.cr);
        symCircle(p, 15, 15, 12);
        symStroke(p, 27);
    }
    return 0;
}

int iconTide(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    // Disc with a zigzag water line, the part below it lighter.
    auto water = [set](int id) {
        sym_pen p = symPlace(set, id, 20, 20, 10, 10);
        symState(p, 1.9, BUTT, ROUND_JOIN);
        symCircle(p, 10, 10, 7);
        symFillStroke(p, 107, 27);
        symLine(p, {{3, 10}, {8, 13}, {12, 7}, {17, 10}});
        cairo_arc(p.cr, p.x0 + 10, p.y0 + 10, 7, 0, symDeg(180));
        cairo_set_line_width(p.cr, 1.4);
        symFillStroke(p, 106, 27);
        return p;
    };
    // Small disc, its upper half lighter, the diameter tilted.
    auto halfDisc = [set](int id) {
        sym_pen p = symPlace(set, id, 20, 20, 10, 10);
        symState(p, 1.9, BUTT, ROUND_JOIN);
        symCircle(p, 10, 10, 4);
        symFillStroke(p, 107, 27);
        cairo_new_path(p.cr);
        cairo_arc_negative(p.cr, p.x0 + 10, p.y0 + 10, 4, symDeg(-18), symDeg(162));
        cairo_close_path(p.cr);
        cairo_set_line_width(p.cr, 1.4);
        symFillStroke(p, 106, 27);
        return p;
    };
    auto ring = [](const sym_pen &p, double r) {
        cairo_set_line_width(p.cr, 1.9);
        symCircle(p, 10, 10, r);
        symStroke(p, 82);
    };

    water(150);
    halfDisc(151);
    ring(water(152), 9);
    ring(halfDisc(153), 6);

    sym_pen p = symPlace(set, 154, 32, 32, 16, 16);
    symState(p, 1.8, ROUND_CAP, MITER);
    symPoly(p, {{11, 29}, {21, 29}, {21, 13}, {26, 13}, {16, 2}, {6, 13}, {11, 13}, {11, 29}});
    symFillStroke(p, 106, 27);

    p = symPlace(set, 155, 32, 32, 16, 16);
    symState(p, 1.8, ROUND_CAP, MITER);
    symPoly(p, {{11, 3}, {21, 3}, {21, 19}, {26, 19}, {16, 30}, {6, 19}, {11, 19}, {11, 3}});
    symFillStroke(p, 107, 27);
    return 0;
}
