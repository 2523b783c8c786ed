// Waypoint symbols of the chart-symbol sheet and their names.
#include "s57/waypoints.h"

#include "s57/geometry.h"

const icon_name_st WptIconNames[] = {
    {112, "dot"},   {113, "star"},  {114, "anchor"},   {115, "info"},  {116, "warn"},
    {117, "skull"}, {118, "cross"}, {119, "fish"},     {120, "flag"},  {121, "mark"},
    {122, "check"}, {123, "asterisk"}, {124, "wreck"}, {125, "buoy"},  {126, "ring"},
    {127, "sun"},   {128, "moon"},  {129, "drink"},    {130, "palm"},  {131, "dive"},
    {0, nullptr},
};

const char *WptIconId2Name(int id) { return symIconName(WptIconNames, id); }
int WptIconName2Id(const char *name) { return symIconId(WptIconNames, name); }

namespace {

const cairo_line_cap_t BUTT = CAIRO_LINE_CAP_BUTT;
const cairo_line_cap_t ROUND_CAP = CAIRO_LINE_CAP_ROUND;
const cairo_line_join_t MITER = CAIRO_LINE_JOIN_MITER;
const cairo_line_join_t ROUND_JOIN = CAIRO_LINE_JOIN_ROUND;

const int BADGE = 79;    // badge fill, second colour of some pictograms
const int OUTLINE = 80;  // badge outline
const int PICT = 81;     // pictograms
const int MARKER = 85;   // markers 109 to 111

void width(const sym_pen &p, double w) { cairo_set_line_width(p.cr, w); }
void caps(const sym_pen &p, cairo_line_cap_t cap, cairo_line_join_t join) {
    cairo_set_line_cap(p.cr, cap);
    cairo_set_line_join(p.cr, join);
}

// Cross inside a ring in colour fg, its centre disc in colour bg.
void ringPict(const sym_pen &p, int fg, int bg) {
    symState(p, 3.3, BUTT, ROUND_JOIN);
    symColour(p, fg);
    symCircle(p, 13, 13, 8);
    cairo_clip(p.cr);
    symStrokePairs(p, {{13, 4}, {13, 22}, {4, 13}, {22, 13}});
    cairo_reset_clip(p.cr);
    symCircle(p, 13, 13, 4);
    symColour(p, bg);
    cairo_fill_preserve(p.cr);
    width(p, 1.2);
    symStroke(p, fg);
    symCircle(p, 13, 13, 8);
    cairo_stroke(p.cr);
}

void badgePath(icon_set_st *set, int id) { auxWaypointOutline2(set, &set->entries[id], 1); }

}  // namespace

void auxWaypointOutline2(icon_set_st *set, icon_entry_st *entry, int path_only) {
    cairo_t *cr = set->cr;
    const double cx = entry->x + entry->hot_x, cy = entry->y + entry->hot_y;
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_dash(cr, nullptr, 0, 0);
    symRoundedSquare(cr, cx - 7, cy - 7, cx + 7, cy + 7);
    if (!path_only) {
        const sym_pen p{cr, set->palette, 0, 0};
        symFillStroke(p, BADGE, OUTLINE);
    }
}

int iconWaypoint(icon_set_st *set) {
    if (!symReady(set, S57_ICON_COUNT))
        return -1;
    // Markers without a badge.
    sym_pen p = symPlace(set, 109, 45, 45, 22, 22);
    symState(p, 2.5, ROUND_CAP, ROUND_JOIN);
    symColour(p, MARKER);
    symStrokeCircle(p, 22, 22, 12);
    symSegments(p, {{34, 22}, {41, 22}, {10, 22}, {3, 22}, {22, 34}, {22, 41}, {22, 10}, {22, 3}});
    cairo_stroke(p.cr);
    symDot(p, 22, 22, 4);

    p = symPlace(set, 110, 30, 30, 15, 15);
    symState(p, 2.5, BUTT, ROUND_JOIN);
    symRoundedSquare(p.cr, p.x0 + 7, p.y0 + 7, p.x0 + 23, p.y0 + 23);
    symColourA(p, MARKER, 0.5);
    cairo_fill_preserve(p.cr);
    symStroke(p, MARKER);

    p = symPlace(set, 111, 26, 26, 13, 13);
    symState(p, 2.5, BUTT, ROUND_JOIN);
    symRoundedSquare(p.cr, p.x0 + 5, p.y0 + 5, p.x0 + 21, p.y0 + 21);
    symStroke(p, MARKER);

    // Named symbols on the badge.
    auto badge = [set](int id) {
        sym_pen b = symPlace(set, id, 26, 26, 13, 13);
        if (id != 131)
            auxWaypointOutline2(set, &set->entries[id], 0);
        symColour(b, PICT);
        return b;
    };

    p = badge(112);
    symDot(p, 13, 13, 3);

    pictStar(badge(113), PICT);
    pictAnchor(badge(114), PICT);

    p = badge(115);
    symState(p, 2.8, BUTT, ROUND_JOIN);
    symStrokeLine(p, {{13, 10.5}, {13, 20}});
    symDot(p, 13, 7, 4.8);
    width(p, 1.8);
    symStrokePairs(p, {{10.4, 11}, {15.6, 11}, {10.4, 20}, {15.6, 20}});

    pictWarn(badge(116), PICT);

    p = badge(117);  // skull and crossbones
    symState(p, 2, ROUND_CAP, ROUND_JOIN);
    symStrokePairs(p, {{19, 20.5}, {7, 14.5}, {7, 20.5}, {19, 14.5}});
    width(p, 7);
    symStrokeLine(p, {{13, 9}, {13, 11.5}});
    width(p, 0.5);
    cairo_new_path(p.cr);
    symArc(p, 13, 9, 4, 180, 360);
    cairo_line_to(p.cr, p.x0 + 13, p.y0 + 13);
    cairo_close_path(p.cr);
    cairo_fill_preserve(p.cr);
    cairo_stroke(p.cr);
    symColour(p, BADGE);
    symDot(p, 11.5, 9, 1.5);
    symDot(p, 14.5, 9, 1.5);

    p = badge(118);
    symState(p, 3.3, BUTT, ROUND_JOIN);
    symStrokePairs(p, {{13, 6}, {13, 20}, {6, 13}, {20, 13}});

    p = badge(119);  // fish
    symState(p, 2, BUTT, MITER);
    cairo_new_path(p.cr);
    symArc(p, 15, 8, 8, 40, 140);
    symArc(p, 15, 18, 8, 220, 320);
    cairo_fill_preserve(p.cr);
    cairo_stroke(p.cr);
    cairo_set_line_cap(p.cr, ROUND_CAP);
    symStrokePairs(p, {{8, 13}, {6, 11}, {8, 13}, {6, 15}, {16, 10}, {12, 8.5}});
    symColour(p, BADGE);
    symDot(p, 18, 12.5, 1.5);

    pictFlag(badge(120), PICT, 9);

    p = badge(121);
    symState(p, 2.5, ROUND_CAP, MITER);
    symStrokePairs(p, {{8, 8}, {18, 18}, {8, 18}, {18, 8}});

    p = badge(122);
    symState(p, 2.6, ROUND_CAP, MITER);
    symStrokeLine(p, {{9, 12}, {13, 17}, {17, 7.5}});

    p = badge(123);
    symState(p, 2, BUTT, MITER);
    symStrokePairs(p, {{6.5, 13}, {19.5, 13}, {9.5, 7.5}, {16.5, 18.5}, {9.5, 18.5}, {16.5, 7.5}});

    p = badge(124);  // wreck
    symState(p, 1.6, BUTT, MITER);
    symPoly(p, {{16.5, 16}, {11.5, 16}, {8, 12.5}, {8, 8.5}});
    cairo_fill_preserve(p.cr);
    cairo_stroke(p.cr);
    width(p, 2);
    cairo_set_line_cap(p.cr, ROUND_CAP);
    symStrokePairs(p, {{4, 17}, {22, 17}, {14, 12.5}, {19, 8}});

    // Buoy: an upright diamond turned 35 degrees to the right about its
    // bottom corner, which sits at the hot spot plus (-2.5, 4.5).
    p = badge(125);
    symState(p, 2, BUTT, ROUND_JOIN);
    trans_st turn;
    TransRotate(&turn, symDeg(-35));
    cairo_new_path(p.cr);
    static const double diamond[4][2] = {{0, 0}, {-3.5, -7}, {0, -14}, {3.5, -7}};
    for (const auto &corner : diamond) {
        double xy[2] = {corner[0], corner[1]};
        TransApplyPoint(&turn, xy);
        cairo_line_to(p.cr, p.x0 + xy[0] + 10.5, p.y0 + xy[1] + 17.5);
    }
    cairo_close_path(p.cr);
    cairo_stroke(p.cr);
    symDot(p, 10, 18, 7);

    ringPict(badge(126), PICT, BADGE);

    p = badge(127);  // sun
    symState(p, 1.8, ROUND_CAP, ROUND_JOIN);
    symStrokePairs(p, {{7.5, 7.5}, {18.5, 18.5}, {7.5, 18.5}, {18.5, 7.5}, {13, 20.5}, {13, 5.5}, {5.5, 13}, {20.5, 13}});
    symCircle(p, 13, 13, 4);
    symColour(p, PICT);
    cairo_fill_preserve(p.cr);
    width(p, 1.6);
    symStroke(p, BADGE);

    p = badge(128);  // moon: a crescent of the badge colour
    symState(p, 1.8, BUTT, ROUND_JOIN);
    symCircle(p, 13, 13, 7.5);
    symColour(p, BADGE);
    cairo_fill_preserve(p.cr);
    cairo_clip(p.cr);
    symCircle(p, 27, 13, 16);
    symFill(p, PICT);
    cairo_reset_clip(p.cr);
    symCircle(p, 13, 13, 7.5);
    symStroke(p, PICT);

    p = badge(129);  // drink
    symState(p, 1.6, BUTT, MITER);
    symPoly(p, {{13, 14}, {18.5, 9}, {7.5, 9}});
    cairo_fill_preserve(p.cr);
    cairo_stroke(p.cr);
    cairo_set_line_cap(p.cr, ROUND_CAP);
    symStrokePairs(p, {{13, 14}, {13, 20}, {8, 20}, {18, 20}});
    width(p, 1.8);
    symStrokeLine(p, {{15, 10}, {17, 5.5}});

    p = badge(130);  // palm
    caps(p, ROUND_CAP, MITER);
    static const struct {
        double w, cx, cy, r, from, to;
    } fronds[] = {
        {1.8, 13, 19, 11, 270, 310}, {1.8, 13, 19, 11, 230, 270}, {1.4, 8.5, 12, 6, 250, 310},
        {1.4, 17.5, 12, 6, 230, 290}, {1.6, 7, 18, 11, 300, 340},  {1.6, 19, 18, 11, 200, 240},
    };
    for (const auto &f : fronds) {
        width(p, f.w);
        cairo_new_path(p.cr);
        symArc(p, f.cx, f.cy, f.r, f.from, f.to);
        cairo_stroke(p.cr);
    }
    cairo_set_line_cap(p.cr, BUTT);
    width(p, 1.4);
    cairo_new_path(p.cr);
    symArc(p, -7, 8, 20, 0, 37);
    symArcNeg(p, -27, 8, 40, 18, 0);
    cairo_close_path(p.cr);
    cairo_fill_preserve(p.cr);
    cairo_stroke(p.cr);

    p = badge(131);  // dive: the badge crossed by a stripe
    badgePath(set, 131);
    symColour(p, PICT);
    caps(p, ROUND_CAP, MITER);
    cairo_fill_preserve(p.cr);
    cairo_clip(p.cr);
    width(p, 6);
    symColour(p, BADGE);
    symStrokeLine(p, {{1, 5}, {25, 21}});
    cairo_reset_clip(p.cr);
    badgePath(set, 131);
    width(p, 1.6);
    symStroke(p, PICT);

    p = symPlace(set, 132, 26, 26, 13, 13);  // the ring in red and white
    badgePath(set, 132);
    symFillStroke(p, 70, 74);
    ringPict(p, 74, 70);
    return 0;
}
