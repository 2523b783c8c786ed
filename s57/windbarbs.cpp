// Wind-barb icon set.
#include "s57/windbarbs.h"

#include "s57/symshapes.h"
#include "s57/units.h"

// Barbs up to 75 knots keep rotated images every 5 degrees over the whole
// circle; faster ones are rotated at every paint.
const int confGribIcons[] = {
    1, 0, 5,  2, 0, 5,  3, 0, 5,  4, 0, 5,  5, 0, 5,  6, 0, 5,  7, 0, 5,  8, 0, 5,
    9, 0, 5,  10, 0, 5, 11, 0, 5, 12, 0, 5, 13, 0, 5, 14, 0, 5, 15, 0, 5, 16, 0, 5,
    0,
};

namespace {

const int HALO = 27;
const double HALO_WIDTH = 3.5, BARB_WIDTH = 1.8;

// A feather line: halo, then the speed colour over it.
void feather(const sym_pen &p, double y, double dx, double dy, int colour) {
    symPoly(p, {{40, y}, {40 - dx, y + dy}});
    cairo_set_line_width(p.cr, HALO_WIDTH);
    symColour(p, HALO);
    cairo_stroke_preserve(p.cr);
    cairo_set_line_width(p.cr, BARB_WIDTH);
    symStroke(p, colour);
}

}  // namespace

int auxGribWindColour(double kts) {
    const int force = auxKts2Beaufort(kts);
    return force <= 2 ? 60 : 62 - force;
}

int iconGribWind(icon_set_st *set) {
    if (!symReady(set, GRIB_ICON_COUNT))
        return -1;
    cairo_set_line_cap(set->cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(set->cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_dash(set->cr, nullptr, 0, 0);

    for (int i = 0; i < 31; i++) {
        const int kts = 5 * i;
        const int colour = auxGribWindColour(kts);
        sym_pen p = symPlace(set, i + 1, GRIB_ICON_SIZE, GRIB_ICON_SIZE, 40, 40);

        symPoly(p, {{40, 56}, {40, 22}});  // the staff's halo
        cairo_set_line_width(p.cr, HALO_WIDTH);
        symStroke(p, HALO);

        // Pennants, barbs and the half barb from the staff's lower end up.
        double y = 57;
        const int pennants = kts / 50, barbs = kts % 50 / 10, halves = kts % 10 / 5;
        for (int k = 0; k < pennants; k++, y -= 7) {
            symPoly(p, {{40, y}, {26, y}, {40, y - 6}});
            symColour(p, colour);
            cairo_fill_preserve(p.cr);
            cairo_set_line_width(p.cr, 1);
            symStroke(p, HALO);
        }
        if (pennants > 0)
            y -= 4;
        for (int k = 0; k < barbs; k++, y -= 4)
            feather(p, y, 12, 6, colour);
        for (int k = 0; k < halves; k++, y -= 4)
            feather(p, y, 6, 3, colour);

        symPoly(p, {{40, 56}, {40, 22}});
        cairo_set_line_width(p.cr, BARB_WIDTH);
        symStroke(p, colour);
    }
    return 0;
}

int S57GribIconSetInit(icon_set_st *set, rgb_st *palette) {
    return symBuildSet(set, palette, GRIB_ICON_COUNT, GRIB_ICON_CELL, GRIB_ICON_CELL, GRIB_ICON_COLS,
                       GRIB_ICON_ROWS, iconGribWind, confGribIcons);
}
