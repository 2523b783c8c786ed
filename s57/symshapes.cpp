// More drawing helpers of the symbol drawers and the pictograms shared by
// the waypoint and POI symbols.
#include "s57/symshapes.h"

#include <strings.h>

#include "s57/fonts.h"
#include "util/rc_err.h"

bool symReady(const icon_set_st *set, int count) {
    return set && set->cr && set->palette && set->entries && set->count >= count && set->cols > 0;
}

void symColourA(const sym_pen &p, int colour, double alpha) {
    const rgb_st &c = p.pal[colour];
    cairo_set_source_rgba(p.cr, c.r, c.g, c.b, alpha);
}

void symColourPal(const sym_pen &p, int colour) { symColourA(p, colour, p.pal[colour].a); }

void symArc(const sym_pen &p, double cx, double cy, double r, double from, double to) {
    cairo_arc(p.cr, p.x0 + cx, p.y0 + cy, r, symDeg(from), symDeg(to));
}

void symArcNeg(const sym_pen &p, double cx, double cy, double r, double from, double to) {
    cairo_arc_negative(p.cr, p.x0 + cx, p.y0 + cy, r, symDeg(from), symDeg(to));
}

void symStrokeLine(const sym_pen &p, std::initializer_list<sym_pt> pts) {
    symLine(p, pts);
    cairo_stroke(p.cr);
}

void symStrokeCircle(const sym_pen &p, double cx, double cy, double r) {
    symCircle(p, cx, cy, r);
    cairo_stroke(p.cr);
}

void symStrokePairs(const sym_pen &p, std::initializer_list<sym_pt> ends) {
    for (auto it = ends.begin(); it + 1 < ends.end(); it += 2)
        symStrokeLine(p, {it[0], it[1]});
}

void symSegments(const sym_pen &p, std::initializer_list<sym_pt> ends) {
    cairo_new_path(p.cr);
    for (auto it = ends.begin(); it + 1 < ends.end(); it += 2) {
        cairo_move_to(p.cr, p.x0 + it[0].x, p.y0 + it[0].y);
        cairo_line_to(p.cr, p.x0 + it[1].x, p.y0 + it[1].y);
    }
}

void symAnchorArms(const sym_pen &p, double cx, double cy, double r, double dx, double dy) {
    cairo_new_path(p.cr);
    symArc(p, cx, cy, r, 90, 160);
    cairo_rel_line_to(p.cr, dx, dy);
    cairo_stroke(p.cr);
    symArcNeg(p, cx, cy, r, 90, 20);
    cairo_rel_line_to(p.cr, -dx, dy);
    cairo_stroke(p.cr);
}

bool symFont(const sym_pen &p, double size) {
    if (!Fonts || !Fonts[4])
        return false;
    cairo_set_scaled_font(p.cr, Fonts[4]);
    cairo_set_font_size(p.cr, size);
    return true;
}

void symTextSize(const sym_pen &p, const char *text, double *w, double *h) {
    cairo_text_extents_t ext;
    cairo_text_extents(p.cr, text, &ext);
    *w = ext.width;
    *h = ext.height;
}

void symText(const sym_pen &p, double x, double y, const char *text) {
    cairo_new_path(p.cr);
    cairo_move_to(p.cr, p.x0 + x, p.y0 + y);
    cairo_show_text(p.cr, text);
    cairo_new_path(p.cr);
}

void pictStar(const sym_pen &p, int colour) {
    symState(p, 0.6, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER);
    symPoly(p, {{6.5, 11}, {19.5, 11}, {8.8, 18.7}, {13, 6.3}, {17.2, 18.7}});
    symFillStroke(p, colour, colour);
}

void pictAnchor(const sym_pen &p, int colour) {
    symColour(p, colour);
    symState(p, 2.2, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER);
    symAnchorArms(p, 13, 13.5, 6, 1.8, 0.4);
    symStrokeLine(p, {{13, 8}, {13, 19}});
    symDot(p, 13, 8, 4.5);
}

void pictWarn(const sym_pen &p, int colour) {
    symColour(p, colour);
    symState(p, 1.8, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND);
    cairo_new_path(p.cr);
    cairo_move_to(p.cr, p.x0 + 13, p.y0 + 14.5);
    cairo_line_to(p.cr, p.x0 + 11.5, p.y0 + 8);
    symArcNeg(p, 13, 8, 1.5, 0, 180);
    cairo_line_to(p.cr, p.x0 + 14.5, p.y0 + 8);
    cairo_close_path(p.cr);
    cairo_fill_preserve(p.cr);
    cairo_stroke(p.cr);
    symDot(p, 13, 18.2, 4.5);
}

void pictFlag(const sym_pen &p, int colour, double x) {
    symState(p, 2, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_MITER);
    symPoly(p, {{x, 8}, {x + 8, 11}, {x, 14}});
    symFillStroke(p, colour, colour);
    symStrokeLine(p, {{x, 8}, {x, 19}});
}

void symRoundedSquare(cairo_t *cr, double l, double t, double r, double b) {
    cairo_new_path(cr);
    cairo_arc(cr, r, b, 3, 0, symDeg(90));
    cairo_line_to(cr, l, b + 3);
    cairo_arc(cr, l, b, 3, symDeg(90), symDeg(180));
    cairo_line_to(cr, l - 3, t);
    cairo_arc(cr, l, t, 3, symDeg(180), symDeg(270));
    cairo_line_to(cr, r, t - 3);
    cairo_arc(cr, r, t, 3, symDeg(270), symDeg(360));
    cairo_close_path(cr);
}

const char *symIconName(const icon_name_st *table, int id) {
    for (const icon_name_st *row = table; row->name; row++)
        if (row->id == id)
            return row->name;
    return nullptr;
}

int symIconId(const icon_name_st *table, const char *name) {
    if (!name)
        return -1;
    for (const icon_name_st *row = table; row->name; row++)
        if (strcasecmp(row->name, name) == 0)
            return row->id;
    return -1;
}

int symBuildSet(icon_set_st *set, rgb_st *palette, int count, int cell_w, int cell_h, int cols, int rows,
                int (*draw)(icon_set_st *), const int *conf) {
    if (!set || !palette)
        return RC_EINVAL;
    int rc = S57IconSetPrepare(set, palette, count, cell_w, cell_h, cols, rows);
    if (rc != RC_OK)
        return rc;
    draw(set);
    rc = S57IconSetFinish(set);
    if (rc != RC_OK)
        return rc;
    if (conf)
        S57IconSetApplyConf(set, conf);
    return RC_OK;
}
