// Wind-barb sets of the three chart palettes: sheet geometry, entries and
// rotation settings, the feathers of every speed, and the Beaufort colours.
#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "sheet_test_util.h"
#include "s57/chartsyms.h"
#include "s57/palette.h"
#include "s57/windbarbs.h"

namespace {

struct WindBarbs : BuiltIconSets<> {};

TEST_F(WindBarbs, SheetGeometryEntriesAndRotation) {
    for (int p = 0; p < 3; p++) {
        SCOPED_TRACE(chartPaletteName[p]);
        icon_set_st *set = GribIcons[p];
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->palette, Palettes.pal[p]);
        EXPECT_EQ(set->count, 33);
        EXPECT_EQ(set->cell_w, 84);
        EXPECT_EQ(set->cell_h, 84);
        EXPECT_EQ(set->cols, 17);
        EXPECT_EQ(set->rows, 2);
        EXPECT_EQ(set->sheet_w, 1428);
        EXPECT_EQ(set->sheet_h, 168);
        EXPECT_EQ(cairo_image_surface_get_width(set->sheet), 1428);
        EXPECT_EQ(cairo_image_surface_get_height(set->sheet), 168);
        EXPECT_EQ(set->cr, nullptr);
        EXPECT_NE(set->pattern, nullptr);

        const icon_entry_st zero{};
        EXPECT_EQ(memcmp(&set->entries[0], &zero, sizeof zero), 0);
        EXPECT_EQ(memcmp(&set->entries[32], &zero, sizeof zero), 0);
        for (int id = 1; id <= 31; id++) {
            const icon_entry_st &e = set->entries[id];
            EXPECT_EQ(e.x, id % 17 * 84) << id;
            EXPECT_EQ(e.y, id / 17 * 84) << id;
            EXPECT_EQ(e.w, 80) << id;
            EXPECT_EQ(e.h, 80) << id;
            EXPECT_EQ(e.hot_x, 40) << id;
            EXPECT_EQ(e.hot_y, 40) << id;
            EXPECT_EQ(e.rot_flags, 0u) << id;
            EXPECT_EQ(e.rot_step, id <= 16 ? 5 : 0) << id;
        }
        EXPECT_EQ(paint_outside_icons(set), 0);
    }
}

// Colour by Beaufort force: the speeds of the sheet, and the force
// boundaries (inclusive upper bounds) on either side.
TEST(WindBarbColours, FollowTheBeaufortForce) {
    const int sheet[31] = {60, 60, 59, 58, 57, 56, 55, 54, 54, 53, 52, 52, 51, 50, 50, 50,
                           50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
    for (int i = 0; i < 31; i++)
        EXPECT_EQ(auxGribWindColour(5 * i), sheet[i]) << 5 * i << " knots";
    const struct {
        double kts;
        int colour;
    } bounds[] = {{1, 60},    {2.5, 60},  {6.5, 60},  {6.51, 59}, {10.5, 59}, {10.51, 58},
                  {47.5, 53}, {47.6, 52}, {55.5, 52}, {55.6, 51}, {63.5, 51}, {63.51, 50}};
    for (const auto &b : bounds)
        EXPECT_EQ(auxGribWindColour(b.kts), b.colour) << b.kts << " knots";
}

// Feathers of every icon, from the staff's lower end up: P pennant, B barb,
// H half barb, each with the height its line starts at.
const char *const feathers[31] = {
    "",                          "H57",                       "B57",
    "B57 H53",                   "B57 B53",                   "B57 B53 H49",
    "B57 B53 B49",               "B57 B53 B49 H45",           "B57 B53 B49 B45",
    "B57 B53 B49 B45 H41",       "P57",                       "P57 H46",
    "P57 B46",                   "P57 B46 H42",               "P57 B46 B42",
    "P57 B46 B42 H38",           "P57 B46 B42 B38",           "P57 B46 B42 B38 H34",
    "P57 B46 B42 B38 B34",       "P57 B46 B42 B38 B34 H30",   "P57 P50",
    "P57 P50 H39",               "P57 P50 B39",               "P57 P50 B39 H35",
    "P57 P50 B39 B35",           "P57 P50 B39 B35 H31",       "P57 P50 B39 B35 B31",
    "P57 P50 B39 B35 B31 H27",   "P57 P50 B39 B35 B31 B27",   "P57 P50 B39 B35 B31 B27 H23",
    "P57 P50 P43",
};

TEST_F(WindBarbs, EverySpeedHasItsFeathersInOrder) {
    for (int p = 0; p < 3; p++) {
        icon_set_st *set = GribIcons[p];
        for (int id = 1; id <= 31; id++) {
            SCOPED_TRACE(::testing::Message() << chartPaletteName[p] << " id " << id << " (" << 5 * (id - 1)
                                              << " knots): " << feathers[id - 1]);
            const icon_entry_st &e = set->entries[id];
            auto at = [&](int dx, int dy) { return straight_at(set->sheet, e.x + dx, e.y + dy); };
            const int colour = auxGribWindColour(5 * (id - 1));

            // The staff from y 22 to 56 on the hot spot's column, nothing above it.
            EXPECT_EQ(at(40, 24).a, 255);
            EXPECT_EQ(at(40, 40).a, 255);
            EXPECT_EQ(at(40, 18).a, 0);

            std::istringstream in(feathers[id - 1]);
            std::string f;
            int clear_above = 58;  // rows above this one are clear left of the staff
            while (in >> f) {
                const int y = std::stoi(f.substr(1));
                clear_above = f[0] == 'P' ? y - 6 : y - 2;
                if (f[0] == 'P') {  // the pennant's inside: the speed colour, opaque
                    EXPECT_TRUE(isPaletteColour(at(36, y - 2), set->palette, colour)) << f;
                    EXPECT_TRUE(isPaletteColour(at(33, y - 2), set->palette, colour)) << f;
                } else if (f[0] == 'B') {  // 12 to the left and 6 down, at x 31 it is 4.25 lower
                    EXPECT_EQ(at(31, y + 4).a, 255) << f;
                    EXPECT_EQ(at(29, y + 5).a, 255) << f;
                } else {  // half a barb: reaches x 34 only
                    EXPECT_EQ(at(36, y + 1).a, 255) << f;
                    EXPECT_EQ(at(31, y + 4).a, 0) << f;
                }
            }
            // Nothing to the left of the staff above the topmost feather.
            for (int y = 0; y < clear_above; y++)
                for (int x = 20; x < 38; x++)
                    ASSERT_EQ(at(x, y).a, 0) << "(" << x << ", " << y << ")";
        }
    }
}

// The halo and the pennants' outlines take the palette's outline colour 27
// (light grey at night); the speed colours are the same in every palette.
TEST_F(WindBarbs, HaloInTheOutlineColour) {
    for (int p = 0; p < 3; p++) {
        icon_set_st *set = GribIcons[p];
        const icon_entry_st &e = set->entries[1];
        // The halo shows 0.85 pixel beside the coloured staff (x 38.25 to 39.1).
        EXPECT_TRUE(isPaletteColour(straight_at(set->sheet, e.x + 38, e.y + 40), set->palette, 27, 150))
            << chartPaletteName[p];
        const icon_entry_st &e31 = set->entries[31];
        for (int y : {57, 50, 43})
            EXPECT_TRUE(isPaletteColour(straight_at(set->sheet, e31.x + 36, e31.y + y - 2), set->palette, 50))
                << chartPaletteName[p] << " pennant at " << y;
    }
}

}  // namespace
