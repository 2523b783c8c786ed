// Navigation-mark symbols on the chart-symbol sheets of the three chart
// palettes: every icon's cell, size and hot spot, where paint may go, and
// the colours at interior points of the symbols.
#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sheet_test_util.h"
#include "s57/chartsyms.h"
#include "s57/palette.h"
#include "s57/s57icons.h"

namespace {

struct NavMarks : BuiltIconSets<> {};

const box_st boxes[] = {
    {1, 1, 9, 9, 4, 4},          // pile
    {2, 4, 20, 20, 10, 10},      // obstructions
    {41, 43, 20, 20, 10, 10},    // underwater rocks
    {50, 52, 50, 50, 25, 25},    // currents
    {55, 55, 15, 15, 8, 8},      // map mark
    {58, 76, 30, 30, 15, 15},    // buoys
    {77, 84, 24, 24, 12, 12},    // beacons
    {85, 89, 30, 30, 15, 15},    // beacon towers
    {90, 93, 24, 24, 12, 12},    // cardinal topmarks
    {100, 100, 9, 9, 4, 4},      // mooring post
    {101, 102, 30, 30, 15, 15},  // mooring buoys
    {103, 104, 16, 16, 8, 8},    // route points
    {105, 105, 9, 9, 4, 4},
    {106, 106, 22, 22, 11, 11},
    {107, 108, 16, 16, 8, 8},
    {143, 149, 30, 30, 15, 15},  // moon phases
    {150, 153, 20, 20, 10, 10},  // tide discs
    {154, 155, 32, 32, 16, 16},  // tide arrows
};

TEST_F(NavMarks, EveryIconHasItsCellSizeAndHotSpot) {
    for (int p = 0; p < 3; p++) {
        for (const box_st &b : boxes) {
            for (int id = b.first; id <= b.last; id++) {
                SCOPED_TRACE(::testing::Message() << chartPaletteName[p] << " id " << id);
                const icon_entry_st &e = Icons[p]->entries[id];
                EXPECT_EQ(e.x, id % 20 * 70);
                EXPECT_EQ(e.y, id / 20 * 70);
                EXPECT_EQ(e.w, b.w);
                EXPECT_EQ(e.h, b.h);
                EXPECT_EQ(e.hot_x, b.hot_x);
                EXPECT_EQ(e.hot_y, b.hot_y);
            }
        }
    }
}

// Paint goes only inside an icon's own rectangle, and every icon has some.
TEST_F(NavMarks, PaintStaysInsideEachIconsRectangle) {
    for (int p = 0; p < 3; p++) {
        icon_set_st *set = Icons[p];
        cairo_surface_flush(set->sheet);
        int outside = 0;
        int painted[S57_ICON_COUNT + 4] = {};
        for (int y = 0; y < set->sheet_h; y++) {
            for (int x = 0; x < set->sheet_w; x++) {
                if (pixel_at(set->sheet, x, y).a == 0)
                    continue;
                const int id = y / set->cell_h * set->cols + x / set->cell_w;
                const icon_entry_st *e = id < set->count ? &set->entries[id] : nullptr;
                if (e && x >= e->x && x < e->x + e->w && y >= e->y && y < e->y + e->h) {
                    painted[id]++;
                } else if (outside++ < 5) {
                    ADD_FAILURE() << chartPaletteName[p] << ": pixel (" << x << ", " << y << ") of cell " << id
                                  << " lies outside its icon";
                }
            }
        }
        EXPECT_EQ(outside, 0) << chartPaletteName[p];
        for (const box_st &b : boxes)
            for (int id = b.first; id <= b.last; id++)
                EXPECT_GT(painted[id], 0) << chartPaletteName[p] << ": id " << id << " draws nothing";
    }
}

// Cell 0, the cells after id 155 and the cells of icons without an entry
// stay fully transparent.
TEST_F(NavMarks, EmptyCellsAreFullyTransparent) {
    for (int p = 0; p < 3; p++) {
        icon_set_st *set = Icons[p];
        const int stride = cairo_image_surface_get_stride(set->sheet);
        const unsigned char *data = cairo_image_surface_get_data(set->sheet);
        int empty_cells = 0;
        for (int cell = 0; cell < set->cols * set->rows; cell++) {
            if (cell > 0 && cell < set->count && set->entries[cell].w > 0)
                continue;
            empty_cells++;
            const int x0 = cell % set->cols * set->cell_w, y0 = cell / set->cols * set->cell_h;
            for (int y = y0; y < y0 + set->cell_h; y++) {
                const uint32_t *row = reinterpret_cast<const uint32_t *>(data + y * stride) + x0;
                for (int x = 0; x < set->cell_w; x++)
                    ASSERT_EQ(row[x], 0u) << chartPaletteName[p] << " cell " << cell << " at (" << x0 + x << ", " << y
                                          << ")";
            }
        }
        EXPECT_GE(empty_cells, 5) << "cell 0 and the four after id 155";
    }
}

// The palettes change colours only: the alpha plane is the same in all three.
TEST_F(NavMarks, AlphaPlaneIsTheSameInEveryPalette) {
    for (int p = 1; p < 3; p++) {
        int differ = 0;
        for (int y = 0; y < Icons[0]->sheet_h; y++)
            for (int x = 0; x < Icons[0]->sheet_w; x++)
                if (pixel_at(Icons[0]->sheet, x, y).a != pixel_at(Icons[p]->sheet, x, y).a && differ++ < 5)
                    ADD_FAILURE() << chartPaletteName[p] << " alpha differs at (" << x << ", " << y << ")";
        EXPECT_EQ(differ, 0) << chartPaletteName[p];
    }
}

// Chart palette values of the colour ids probed below: Day, Night, Traditional.
struct chart_colour_st {
    int id;
    double rgb[3][3];
};
const chart_colour_st chartColours[] = {
    {1, {{0.15, 0.76, 1}, {0.15, 0.28, 0.4}, {0.75, 0.83, 0.91}}},
    {2, {{0.8, 0.96, 0.87}, {0, 0.08, 0.2}, {1, 1, 1}}},
    {3, {{0, 0.73, 0.52}, {0, 0.23, 0.19}, {0.79, 0.82, 0.74}}},
    {4, {{0.9, 0.2, 0.7}, {0.6, 0.1, 0.5}, {0.9, 0.2, 0.7}}},
    {19, {{0, 0, 0}, {0.7, 0.7, 0.7}, {0, 0, 0}}},
    {22, {{0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}, {0.4, 0.4, 0.4}}},
    {27, {{0, 0, 0}, {0.8, 0.8, 0.8}, {0, 0, 0}}},
    {42, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {44, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
    {45, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
    {46, {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}},
    {47, {{1, 1, 1}, {0.8, 0.8, 0.8}, {1, 1, 1}}},
    {70, {{1, 0.1, 0}, {0.7, 0.1, 0.1}, {1, 0.1, 0}}},
    {71, {{0, 1, 0}, {0, 0.6, 0}, {0, 1, 0}}},
    {74, {{1, 1, 1}, {0.9, 0.9, 0.9}, {1, 1, 1}}},
    {78, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {82, {{1, 0, 0}, {0.2, 1, 0.2}, {1, 0, 0}}},
    {101, {{1, 1, 1}, {0.7, 0.7, 0.7}, {1, 1, 1}}},
    {102, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {106, {{0.7, 0.7, 1}, {0.5, 0.5, 0.8}, {0.7, 0.7, 1}}},
    {107, {{0, 0.4, 0.8}, {0, 0.2, 0.5}, {0, 0.4, 0.8}}},
};

const double *chartRgb(int colour, int palette) {
    for (const chart_colour_st &c : chartColours)
        if (c.id == colour)
            return c.rgb[palette];
    return nullptr;
}

// A pixel of an icon, offset (dx, dy) from its top-left corner, and the
// colour id it shows. Points on a stroke are only partly covered (edge).
struct mark_probe_st {
    int id, dx, dy, colour;
    bool edge;
    const char *what;
};
const mark_probe_st probes[] = {
    {1, 4, 4, 19, false, "pile dot"},
    {2, 10, 10, 3, false, "obstruction ground, sea green"},
    {3, 10, 10, 1, false, "obstruction ground, light blue"},
    {4, 10, 10, 2, false, "obstruction ground, pale"},
    {41, 10, 10, 19, true, "rock star"},
    {43, 5, 13, 2, false, "rock ground, pale"},
    {55, 7, 7, 4, true, "map mark X"},
    {58, 12, 18, 45, false, "green can"},
    {59, 17, 16, 44, false, "red cone"},
    {60, 17, 12, 45, false, "can, green upper band"},
    {60, 13, 18, 44, false, "can, red lower band"},
    {61, 16, 13, 44, false, "cone, red upper band"},
    {61, 12, 17, 45, false, "cone, green lower band"},
    {64, 17, 12, 44, false, "can, red upper band"},
    {64, 13, 18, 45, false, "can, green lower band"},
    {66, 15, 22, 46, false, "north topmark, lower cone"},
    {70, 11, 14, 47, false, "sphere, white left half"},
    {70, 18, 14, 44, false, "sphere, red right half"},
    {71, 12, 19, 44, false, "lower red ball"},
    {73, 15, 11, 46, false, "yellow sphere"},
    {74, 15, 18, 46, false, "yellow spar"},
    {75, 15, 18, 42, false, "black float"},
    {76, 10, 18, 42, false, "black hull"},
    {79, 12, 8, 45, false, "beacon, green upper band"},
    {79, 12, 15, 44, false, "beacon, red lower band"},
    {80, 12, 8, 44, false, "beacon, red upper band"},
    {81, 10, 15, 47, false, "beacon, white left half"},
    {81, 13, 15, 44, false, "beacon, red right half"},
    {82, 12, 16, 44, false, "lower red ball"},
    {83, 12, 8, 46, false, "yellow beacon"},
    {84, 10, 8, 22, false, "dark grey beacon"},
    {85, 15, 11, 45, false, "green tower"},
    {87, 15, 11, 45, false, "tower, green above"},
    {87, 15, 19, 44, false, "tower, red lower band"},
    {88, 15, 11, 44, false, "tower, red above"},
    {88, 15, 19, 45, false, "tower, green lower band"},
    {89, 15, 11, 46, false, "yellow tower"},
    {90, 12, 9, 46, false, "north topmark, upper cone"},
    {92, 12, 15, 46, false, "south topmark, lower cone"},
    {100, 4, 4, 22, false, "mooring post"},
    {101, 15, 16, 22, false, "mooring buoy body, on the hot spot"},
    {101, 15, 9, 42, false, "mooring buoy ring dot"},
    {102, 15, 16, 42, false, "black mooring buoy"},
    {103, 5, 8, 71, false, "green route point"},
    {104, 5, 8, 74, false, "white route point"},
    {105, 4, 4, 78, false, "small route point dot"},
    {106, 11, 3, 82, true, "red ring with ticks"},
    {106, 8, 11, 74, false, "white route point in the ring"},
    {107, 15, 8, 82, true, "red ring"},
    {108, 5, 8, 70, false, "red route point"},
    {143, 24, 15, 101, false, "waxing crescent, lit right"},
    {143, 10, 15, 102, false, "waxing crescent, dark left"},
    {144, 22, 15, 101, false, "first quarter, lit right"},
    {144, 8, 15, 102, false, "first quarter, dark left"},
    {145, 15, 10, 101, false, "waxing gibbous, lit"},
    {145, 5, 15, 102, false, "waxing gibbous, dark crescent left"},
    {146, 15, 15, 101, false, "full moon, no dot"},
    {147, 25, 15, 102, false, "waning gibbous, dark crescent right"},
    {148, 8, 15, 101, false, "last quarter, lit left"},
    {148, 22, 15, 102, false, "last quarter, dark right"},
    {149, 5, 15, 101, false, "waning crescent, lit left"},
    {149, 20, 15, 102, false, "waning crescent, dark right"},
    {150, 10, 5, 107, false, "tide disc above the water line"},
    {150, 10, 15, 106, false, "tide disc below the water line"},
    {152, 10, 1, 82, true, "red ring round the tide disc"},
    {154, 16, 20, 106, false, "light arrow up"},
    {155, 16, 12, 107, false, "darker arrow down"},
};

TEST_F(NavMarks, ColoursAtInteriorPoints) {
    for (int p = 0; p < 3; p++) {
        for (const mark_probe_st &pr : probes) {
            const icon_entry_st &e = Icons[p]->entries[pr.id];
            const double *want = chartRgb(pr.colour, p);
            ASSERT_NE(want, nullptr);
            EXPECT_TRUE(isColour(straight_at(Icons[p]->sheet, e.x + pr.dx, e.y + pr.dy), want[0], want[1], want[2],
                                 pr.edge ? 150 : 255))
                << chartPaletteName[p] << " id " << pr.id << " at (" << pr.dx << ", " << pr.dy << "): " << pr.what;
        }
    }
}

// A position dot sits on the hot spot of the icons whose tables give one;
// its pixels (a disc centred on a pixel corner) are dark over the body.
TEST_F(NavMarks, PositionDotOnTheHotSpot) {
    static const int withDot[] = {58, 59, 60, 61, 62, 63, 64, 65, 70, 72, 73, 74, 77, 78, 79, 80, 81, 83,
                                  85, 86, 87, 88, 89, 103, 104, 106, 107, 108};
    static const int withoutDot[] = {2, 3, 4, 101, 146};  // the body shows on the hot spot
    icon_set_st *set = Icons[0];
    auto hot = [set](int id, int ox, int oy) {
        const icon_entry_st &e = set->entries[id];
        return straight_at(set->sheet, e.x + e.hot_x + ox, e.y + e.hot_y + oy);
    };
    for (int id : withDot) {
        for (int o = 0; o < 4; o++) {
            px_st px = hot(id, -(o & 1), -(o >> 1));
            EXPECT_GT(px.a, 200) << "id " << id;  // 79, 80: the strip between the bands is open
            EXPECT_LT(std::max({px.r, px.g, px.b}), 70) << "id " << id << " has no dot";
        }
    }
    for (int id : withoutDot) {
        px_st px = hot(id, 0, 0);
        EXPECT_GT(std::max({px.r, px.g, px.b}), 70) << "id " << id << " has a dot";
    }
    // Two balls with nothing between them: the hot spot stays empty.
    EXPECT_EQ(hot(71, 0, 0).a, 0);
}

// At night the marks keep black outlines (42) while dangers, currents, moon
// and tide outlines (19, 27) turn light grey.
TEST_F(NavMarks, NightOutlinesOfMarksStayBlack) {
    const icon_set_st *night = Icons[1];
    auto at = [night](int id, int dx, int dy) {
        const icon_entry_st &e = night->entries[id];
        return straight_at(night->sheet, e.x + dx, e.y + dy);
    };
    EXPECT_TRUE(isColour(at(75, 15, 18), 0, 0, 0)) << "black float";
    EXPECT_TRUE(isColour(at(41, 10, 10), 0.7, 0.7, 0.7, 150)) << "rock star in colour 19";
    // The moon's outline, straight below its centre, in colour 27.
    EXPECT_TRUE(isColour(at(146, 15, 27), 0.8, 0.8, 0.8, 150)) << "moon outline";
    // A buoy's outline on the can's left edge, in colour 42.
    EXPECT_TRUE(isColour(at(58, 12, 21), 0, 0, 0, 100)) << "can outline";
}

// The dangers' outlines are dotted: round dots 3 pixels apart along the
// circle, with gaps between them.
TEST_F(NavMarks, DangerOutlinesAreDotted) {
    for (int id : {2, 3, 4, 42, 43}) {
        const icon_entry_st &e = Icons[0]->entries[id];
        int dots = 0, gaps = 0;
        for (int k = 0; k < 96; k++) {
            const double a = k * 2 * M_PI / 96;
            const int x = int(std::floor(e.x + 10 + 8.6 * std::cos(a)));
            const int y = int(std::floor(e.y + 10 + 8.6 * std::sin(a)));
            const int alpha = pixel_at(Icons[0]->sheet, x, y).a;
            dots += alpha > 100;
            gaps += alpha == 0;
        }
        EXPECT_GT(dots, 10) << "id " << id;
        EXPECT_GT(gaps, 10) << "id " << id;
    }
}

// Icons are painted out of the sheet with their hot spot on the target
// point, also turned about it.
TEST_F(NavMarks, PaintedFromTheSheetAtTheHotSpot) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairo_t *cr = cairo_create(s);
    ASSERT_EQ(S57IconDraw(cr, 30, 30, Icons[0], 58), 0);
    // Id 58's point (12, 18) is 3 left of and 3 below its hot spot (15, 15).
    EXPECT_TRUE(isPaletteColour(straight_at(s, 27, 33), Icons[0]->palette, 45));
    EXPECT_EQ(pixel_at(s, 30 - 15 - 1, 30).a, 0) << "nothing left of the icon";

    ASSERT_EQ(S57IconDrawRotate(cr, 70, 70, Icons[0], 58, M_PI), 0);
    EXPECT_TRUE(isPaletteColour(straight_at(s, 72, 66), Icons[0]->palette, 45)) << "turned half round";
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace
