// POI icon set and the names of its symbols.
#include "s57/poisyms.h"

// Draws the chart's point-of-interest icons with cairo: one plain ring plus 18 symbols, each in
// four colours, and maps icon ids to names and back. S57POIIconSetInit hands iconPOI to
// symBuildSet; iconPOI draws the ring and then runs iconPOIInternal once per colour. That function
// walks the symbols table and layers badge, circle, pictogram and badge content, so later layers
// cover earlier ones. All steps share the cairo context of the set, so path, clip, font and line
// state carry over from one step to the next.
const int poiBGColors[4] = {70, 71, 72, 73};

// Ids follow the same arithmetic as the symbols table and must change together with it:
// "poi_blue_flag" is 30 + 2 = 32. The ring, id 1, and ids 46 to 62 have no name here. The null
// name closes the list.
const icon_name_st POIIconNames[] = {
#define POI_NAMES(c, colour)                                                                              \
    {2 + c, "poi_" colour "_dot"}, {6 + c, "poi_" colour "_star"}, {10 + c, "poi_" colour "_anchor"},     \
        {14 + c, "poi_" colour "_info"}, {18 + c, "poi_" colour "_warn"}, {22 + c, "poi_" colour "_jroger"}, \
        {26 + c, "poi_" colour "_ramp"}, {30 + c, "poi_" colour "_flag"}, {34 + c, "poi_" colour "_bands"},  \
        {38 + c, "poi_" colour "_bridge"}, {42 + c, "poi_" colour "_shop"},                                  \
        {63 + c, "poi_" colour "_flag_bstar"}, {67 + c, "poi_" colour "_flag_bcoop"},                        \
        {71 + c, "poi_" colour "_1st_bchoice"}, {75 + c, "poi_" colour "_1st_bcoop"},                        \
        {79 + c, "poi_" colour "_dot_bstar"}, {83 + c, "poi_" colour "_bands_bstar"},                        \
        {87 + c, "poi_" colour "_shop_bstar"},
    POI_NAMES(0, "red") POI_NAMES(1, "green") POI_NAMES(2, "blue") POI_NAMES(3, "yellow")
#undef POI_NAMES
    {0, nullptr},
};

const char *POIIconId2Name(int id) { return symIconName(POIIconNames, id); }
int POIIconName2Id(const char *name) { return symIconId(POIIconNames, name); }

namespace {

// Colour ids in the palette of the set; unlike the background, these three are the same for all
// four icon colours.
const int RING = 82;
const int OUTLINE = 83;  // circle and badge
const int PICT = 84;     // pictograms and words

enum pict_e { DOT, STAR, ANCHOR, INFO, WARN, JROGER, RAMP, FLAG, BANDS, BRIDGE, SHOP, FIRST };
enum badge_e { NO_BADGE, BSTAR, BCOOP, BCHOICE };

// The symbols of one colour in drawing order: base symbols s 0..10 at ids
// 2 + 4s + c, badge symbols b 0..6 at ids 63 + 4b + c.
const struct {
    int base_id;
    pict_e pict;
    badge_e badge;
    // Width of the icon's box. The height is 26 and the hot spot (13, 13) for every symbol, so a
    // badge only extends the box to the right.
    int w;
} symbols[] = {
    {2, DOT, NO_BADGE, 26},    {6, STAR, NO_BADGE, 26},   {10, ANCHOR, NO_BADGE, 26}, {14, INFO, NO_BADGE, 26},
    {18, WARN, NO_BADGE, 26},  {22, JROGER, NO_BADGE, 26}, {26, RAMP, NO_BADGE, 26},  {30, FLAG, NO_BADGE, 26},
    {34, BANDS, NO_BADGE, 26}, {38, BRIDGE, NO_BADGE, 26}, {42, SHOP, NO_BADGE, 26},  {63, FLAG, BSTAR, 46},
    {67, FLAG, BCOOP, 68},     {71, FIRST, BCHOICE, 75},  {75, FIRST, BCOOP, 68},    {79, DOT, BSTAR, 46},
    {83, BANDS, BSTAR, 46},    {87, SHOP, BSTAR, 46},
};

void width(const sym_pen &p, double w) { cairo_set_line_width(p.cr, w); }

// Draws over the finished circle in the icon's own coordinates, centre (13, 13). RAMP, BANDS and
// BRIDGE are entered with the clip set to the circle and must reset it before leaving, or the next
// icon would be cut off by it.
void pictogram(const sym_pen &p, icon_set_st *set, icon_entry_st *e, pict_e pict, int bg) {
    symColour(p, PICT);
    switch (pict) {
    case DOT:
        symDot(p, 13, 13, 4);
        break;
    case STAR:
        pictStar(p, PICT);
        break;
    case ANCHOR:
        pictAnchor(p, PICT);
        break;
    case INFO:
        symState(p, 2.8, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_ROUND);
        symStrokeLine(p, {{13, 11.5}, {13, 20}});
        symDot(p, 13, 8.2, 4.4);
        break;
    case WARN:
        pictWarn(p, PICT);
        break;
    case JROGER:
        symState(p, 2, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND);
        symStrokeLine(p, {{18, 18.5}, {8, 13.5}});
        symStrokeLine(p, {{8, 18.5}, {18, 13.5}});
        width(p, 7);
        // A line of only 0.3 with round caps and width 7 gives a nearly round head.
        symStrokeLine(p, {{13, 9.5}, {13, 9.8}});
        break;
    case RAMP:  // inside the circle's clip
        symState(p, 2, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND);
        cairo_new_path(p.cr);
        // Closing the arc from 36 to 162 degrees joins its ends by a chord, so the fill covers
        // only the lower segment of the circle.
        symArc(p, 13, 13, 10, 36, 162);
        cairo_close_path(p.cr);
        cairo_fill(p.cr);
        symCircle(p, 15, 17, 2.5);
        cairo_fill(p.cr);
        symPoly(p, {{9, 14}, {20, 16}, {21, 12}, {5, 9}});
        cairo_stroke(p.cr);
        cairo_reset_clip(p.cr);
        break;
    case FLAG:
        pictFlag(p, PICT, 10);
        break;
    case BANDS:  // inside the circle's clip
        symState(p, 6, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER);
        // The colours are swapped here: the caller filled the circle with PICT, and the stripe
        // takes the background colour.
        symColour(p, bg);
        symStrokeLine(p, {{6, 23}, {20, 3}});
        // The stripe has painted over the inner half of the outline, so the outline is drawn again
        // while the clip still holds.
        auxPOIOutline(set, e);
        symStroke(p, OUTLINE);
        cairo_reset_clip(p.cr);
        break;
    case BRIDGE:  // inside the circle's clip
        symState(p, 1.5, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND);
        // The shape runs past the circle on purpose, from -1 to 27; the clip trims it to the round
        // edge.
        symLine(p, {{27, 16}, {23, 14}, {21, 16}, {17, 13}, {13, 16}, {9, 13}, {5, 16}, {3, 14}, {-1, 16},
                    {-1, 33}, {27, 33}});
        cairo_fill(p.cr);
        width(p, 2.4);
        symStrokeLine(p, {{27, 11}, {-1, 11}});
        auxPOIOutline(set, e);
        symStroke(p, OUTLINE);
        cairo_reset_clip(p.cr);
        break;
    case SHOP:
        symState(p, 1, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_MITER);
        symPoly(p, {{9, 11}, {19, 11}, {18, 15}, {10, 15}});
        cairo_stroke_preserve(p.cr);
        cairo_fill(p.cr);
        width(p, 1.8);
        symStrokeLine(p, {{10, 15}, {8, 9}, {7, 9}});
        symDot(p, 11, 18, 3.6);
        symDot(p, 17, 18, 3.6);
        break;
    case FIRST:  // "1" with a small "S" and "T" over its foot
        if (symFont(p, 15)) {
            double w, h;
            // The size of a "U" in the large font positions the "1"; the measuring must come
            // before the switch to size 10.
            symTextSize(p, "U", &w, &h);
            symText(p, 13 - w, 13 + h / 2 - 1, "1");
            symFont(p, 10);
            symText(p, 11, 15, "S");
            symText(p, 15, 15, "T");
        }
        break;
    }
}

// The stroke of the circle and badge outlines: solid, butt caps, round joins.
void outlineState(icon_set_st *set) {
    symState(sym_pen{set->cr, set->palette, 0, 0}, 1.8, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_ROUND);
}

}  // namespace

// Leaves a closed circle of radius 10 around the hot spot as the current path, for the caller to
// fill, stroke or clip. Coordinates are those of the whole set, hence the added entry position.
void auxPOIOutline(icon_set_st *set, icon_entry_st *entry) {
    cairo_t *cr = set->cr;
    outlineState(set);
    cairo_new_path(cr);
    cairo_arc(cr, entry->x + entry->hot_x, entry->y + entry->hot_y, 10, 0, symDeg(360));
    cairo_close_path(cr);
}

// Leaves the badge path, from 5 to right units beyond the hot spot, with only the right corners
// rounded. The left edge needs no rounding since the circle, drawn later, covers most of it.
void auxPOIBadgeOutline(icon_set_st *set, icon_entry_st *entry, int right) {
    cairo_t *cr = set->cr;
    const double cx = entry->x + entry->hot_x, cy = entry->y + entry->hot_y, r = right;
    outlineState(set);
    cairo_new_path(cr);
    cairo_move_to(cr, cx + 5, cy + 6);
    cairo_line_to(cr, cx + r - 3, cy + 6);
    cairo_arc_negative(cr, cx + r - 3, cy + 3, 3, symDeg(90), symDeg(0));
    cairo_line_to(cr, cx + r, cy - 7);
    cairo_arc_negative(cr, cx + r - 3, cy - 7, 3, symDeg(360), symDeg(270));
    cairo_line_to(cr, cx + 5, cy - 10);
    cairo_close_path(cr);
}

int iconPOIInternal(icon_set_st *set, int colour) {
    // The cast turns a negative colour into a large value, so one comparison rejects both ends
    // before poiBGColors is indexed.
    if ((unsigned)colour > 3 || !symReady(set, POI_ICON_COUNT))
        return -1;
    const int bg = poiBGColors[colour];
    for (const auto &s : symbols) {
        const int id = s.base_id + colour;
        sym_pen p = symPlace(set, id, s.w, 26, 13, 13);
        icon_entry_st *e = &set->entries[id];

        if (s.badge != NO_BADGE) {
            // The words set the badge's length; without the font table the
            // badge fills the icon's box and stays empty.
            const char *word = s.badge == BCOOP ? "Co-Op" : s.badge == BCHOICE ? "Choice" : nullptr;
            int right = 28;
            if (word) {
                // Fallback width when no font is available: for "Co-Op" 68 - 13 - 17 = 38, giving
                // right = 52 and a badge ending at 13 + 52 = 65 in the box of 68.
                double w = s.w - 13 - 17, h;
                if (symFont(p, 12))
                    symTextSize(p, word, &w, &h);
                // The word starts 11 right of the hot spot, so 14 or 15 leaves about 3 or 4 units
                // after it.
                right = int(w + (s.badge == BCOOP ? 14 : 15));
            }
            auxPOIBadgeOutline(set, e, right);
            symFillStroke(p, bg, OUTLINE);
        }

        auxPOIOutline(set, e);
        symColour(p, s.pict == BANDS ? PICT : bg);
        cairo_fill_preserve(p.cr);
        symColour(p, OUTLINE);
        if (s.pict == RAMP || s.pict == BANDS || s.pict == BRIDGE) {
            // The path has to survive the stroke because cairo_clip takes it as the clip region
            // and then clears it.
            cairo_stroke_preserve(p.cr);
            cairo_clip(p.cr);
        } else {
            cairo_stroke(p.cr);
        }
        pictogram(p, set, e, s.pict, bg);

        // The pictogram may have left another colour selected.
        symColour(p, PICT);
        if (s.badge == BSTAR) {
            symState(p, 0.6, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_MITER);
            // The points visit every second tip of a five-pointed star centred near (31, 11), so
            // the edges cross; cairo's default winding rule fills the middle too.
            symPoly(p, {{25.8, 9.4}, {36.2, 9.4}, {27.64, 15.56}, {31, 5.64}, {34.36, 15.56}});
            cairo_fill_preserve(p.cr);
            cairo_stroke(p.cr);
        } else if (s.badge != NO_BADGE && symFont(p, 12)) {
            // The size is selected again just before this because the FIRST pictogram leaves the
            // font at 10, while the badge was measured at 12.
            symText(p, 24, 15, s.badge == BCOOP ? "Co-Op" : "Choice");
        }
    }
    return 0;
}

int iconPOI(icon_set_st *set) {
    if (!symReady(set, POI_ICON_COUNT))
        return -1;
    sym_pen p = symPlace(set, 1, 26, 26, 13, 13);
    symState(p, 2, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_ROUND);
    symCircle(p, 13, 13, 11);
    cairo_close_path(p.cr);
    symStroke(p, RING);
    for (int c = 0; c < 4; c++)
        iconPOIInternal(set, c);
    return 0;
}

int S57POIIconSetInit(icon_set_st *set, rgb_st *palette) {
    return symBuildSet(set, palette, POI_ICON_COUNT, POI_ICON_CELL_W, POI_ICON_CELL_H, POI_ICON_COLS,
                       POI_ICON_ROWS, iconPOI, nullptr);
}
