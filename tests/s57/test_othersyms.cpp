// Chart symbols besides the navigation marks, on the chart-symbol sheets of
// the three chart palettes: every icon's box and hot spot, colours and
// transparency at interior points, and the letters of the lettered symbols.
#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "sheet_test_util.h"
#include "s57/chartsyms.h"
#include "s57/fonts.h"
#include "s57/othersyms.h"
#include "s57/palette.h"
#include "s57/poisyms.h"
#include "s57/waypoints.h"
#include "s57/windbarbs.h"

namespace {

struct OtherSymbols : BuiltIconSets<> {};

const box_st boxes[] = {
    {5, 5, 40, 40, 20, 20},     {6, 6, 30, 30, 15, 15},     {7, 7, 50, 50, 25, 25},     {8, 8, 30, 30, 15, 15},
    {9, 9, 40, 40, 20, 20},     {10, 13, 30, 30, 15, 15},   {14, 14, 35, 35, 6, 20},    {15, 15, 36, 36, 18, 18},
    {16, 16, 35, 35, 6, 20},    {17, 20, 38, 38, 19, 19},   {21, 23, 30, 30, 15, 15},   {24, 24, 33, 33, 16, 16},
    {25, 27, 40, 40, 20, 20},   {28, 28, 13, 13, 6, 6},     {29, 30, 14, 14, 7, 7},     {31, 33, 20, 20, 9, 9},
    {34, 34, 10, 10, 5, 5},     {35, 35, 30, 30, 14, 14},   {36, 37, 10, 10, 5, 5},     {38, 40, 25, 25, 12, 12},
    {44, 44, 25, 25, 13, 13},   {45, 45, 40, 40, 20, 20},   {46, 47, 33, 25, 16, 13},   {48, 48, 33, 33, 16, 16},
    {49, 49, 36, 36, 18, 18},   {53, 54, 50, 50, 25, 25},   {56, 56, 40, 40, 20, 20},   {57, 57, 30, 30, 15, 15},
    {94, 97, 36, 36, 18, 18},   {98, 99, 30, 30, 15, 15},   {133, 133, 45, 45, 22, 22}, {134, 134, 9, 9, 4, 4},
    {135, 136, 30, 30, 15, 15}, {137, 140, 45, 45, 22, 22}, {141, 142, 25, 25, 12, 12},
};

TEST_F(OtherSymbols, EveryIconHasItsBoxAndHotSpot) {
    for (int p = 0; p < 3; p++)
        expect_boxes(Icons[p], boxes, chartPaletteName[p]);
}

// Alpha at interior points: opaque, the fixed 0.8 or 0.5, or the palette's own.
const int PALETTE_ALPHA = PROBE_PALETTE_ALPHA, EDGE = PROBE_EDGE;
const probe_st probes[] = {
    {5, 20, 25, 5, 255, "anchor shank, lilac"},
    {9, 20, 15, 4, 255, "caution triangle's mark: opaque, not 0.8"},
    {10, 15, 12, 4, 204, "exclamation mark at 0.8"},
    {13, 16, 11, 4, 204, "filled half of the needle at 0.8"},
    {15, 17, 10, 4, 204, "lens at 0.8"},
    {19, 23, 24, 4, 204, "crane's load at 0.8"},
    {21, 15, 15, 4, 204, "filled diamond at 0.8"},
    {26, 21, 19, 4, EDGE, "fish crossed out"},
    {28, 6, 6, 9, 255, "pale olive disc"},
    {29, 7, 7, 11, 255, "olive disc"},
    {30, 7, 7, 13, 204, "yellow-green disc at 0.8, not the palette's 0.3"},
    {31, 9, 9, 11, 255, "olive disc without rim"},
    {34, 5, 5, 11, 255, "olive square"},
    {36, 4, 4, 22, 255, "dark grey square"},
    {45, 20, 18, 19, 255, "wreck's hull"},
    {46, 14, 10, 1, 255, "wreck on light-blue ground"},
    {47, 14, 10, 2, 255, "wreck on pale ground"},
    {53, 25, 30, 41, PALETTE_ALPHA, "traffic arrow shaft"},
    {53, 25, 8, 41, PALETTE_ALPHA, "traffic arrow head"},
    {54, 25, 25, 41, PALETTE_ALPHA, "double arrow shaft"},
    {54, 25, 44, 41, PALETTE_ALPHA, "double arrow lower head"},
    {94, 29, 29, 45, 128, "green flare at 0.5"},
    {95, 29, 29, 44, 128, "red flare at 0.5"},
    {96, 29, 6, 46, 128, "yellow flare at 0.5"},
    {97, 29, 6, 47, 128, "white flare at 0.5"},
    {99, 14, 12, 42, 255, "star, above the hole"},
    {133, 19, 28, 88, 255, "ship outline's hull"},
    {136, 16, 20, 96, EDGE, "anchor's halo"},
    {137, 21, 27, 97, 255, "green vessel, opaque even where the palette has 0.8"},
    {138, 21, 27, 98, 255, "blue vessel"},
    {139, 21, 27, 99, 255, "grey vessel"},
    {140, 21, 27, 100, 255, "red vessel"},
    {141, 11, 13, 97, 255, "small green vessel"},
    {142, 11, 13, 100, 255, "small red vessel"},
};

TEST_F(OtherSymbols, ColoursAtInteriorPoints) {
    for (int p = 0; p < 3; p++)
        expect_probes(Icons[p], probes, chartPaletteName[p]);
}

// The traffic arrows take the palette's alpha of colour 41, which is 0.5 in
// all three palettes.
TEST_F(OtherSymbols, TrafficArrowsHalfTransparentInEveryPalette) {
    for (int p = 0; p < 3; p++) {
        EXPECT_FLOAT_EQ(Icons[p]->palette[41].a, 0.5f);
        for (int id : {53, 54}) {
            const icon_entry_st &e = Icons[p]->entries[id];
            for (int y = 15; y < 35; y++)
                for (int x = 21; x < 29; x++)
                    ASSERT_NEAR(pixel_at(Icons[p]->sheet, e.x + x, e.y + y).a, 128, 1)
                        << chartPaletteName[p] << " id " << id << " (" << x << ", " << y << ")";
        }
    }
}

// The star 99 has a clear hole of radius 2 in its centre.
TEST_F(OtherSymbols, StarHasAClearCentre) {
    for (int p = 0; p < 3; p++) {
        const icon_entry_st &e = Icons[p]->entries[99];
        for (int y = 14; y <= 15; y++)
            for (int x = 14; x <= 15; x++)
                EXPECT_EQ(pixel_at(Icons[p]->sheet, e.x + x, e.y + y).a, 0) << chartPaletteName[p] << " (" << x << ", " << y << ")";
        EXPECT_EQ(pixel_at(Icons[p]->sheet, e.x + 13, e.y + 17).a, 255) << "the star beside the hole";
    }
}

// The letters of 8 ("B", centred on the ring's middle), 14 and 16 ("CG" and
// "SS", with the baseline starting at (10, 16)) come from font 4; without
// the font table those icons keep their other parts and lose the letters.
TEST(OtherSymbolLetters, DrawnWithTheFontTableOnly) {
    ASSERT_EQ(PaletteInit(), 0);
    auto build = []() {
        icon_set_st *set = static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
        EXPECT_EQ(S57IconSetInit(set, Palettes.pal[0]), 0);
        return set;
    };
    auto inkIn = [](icon_set_st *set, int id, int x0, int y0, int x1, int y1) {
        const icon_entry_st &e = set->entries[id];
        int ink = 0;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                ink += pixel_at(set->sheet, e.x + x, e.y + y).a > 0;
        return ink;
    };

    icon_set_st *bare = build();
    ASSERT_EQ(FontsInit(app_dir()), 0);
    icon_set_st *lettered = build();
    FontsFree();

    for (int id : {14, 16}) {
        EXPECT_EQ(inkIn(bare, id, 10, 0, 34, 17), 0) << id;
        EXPECT_GT(inkIn(lettered, id, 10, 0, 34, 17), 20) << id;
        EXPECT_EQ(inkIn(lettered, id, 10, 18, 34, 34), 0) << id << ": nothing below the baseline";
    }
    // "B" inside the ring (inner edge at radius 10).
    EXPECT_EQ(inkIn(bare, 8, 9, 9, 21, 21), 0);
    const int b = inkIn(lettered, 8, 9, 9, 21, 21);
    EXPECT_GT(b, 20);
    EXPECT_LT(std::abs(inkIn(lettered, 8, 9, 9, 14, 21) - inkIn(lettered, 8, 16, 9, 21, 21)), b / 2)
        << "roughly centred";

    // Everything else is the same drawing.
    for (int id = 1; id < 156; id++) {
        if (id == 8 || id == 14 || id == 16)
            continue;
        const icon_entry_st &e = bare->entries[id];
        for (int y = 0; y < e.h; y++)
            for (int x = 0; x < e.w; x++)
                ASSERT_EQ(pixel_at(bare->sheet, e.x + x, e.y + y).a, pixel_at(lettered->sheet, e.x + x, e.y + y).a)
                    << "id " << id << " (" << x << ", " << y << ")";
    }
    S57IconSetFree(bare);
    S57IconSetFree(lettered);
    PaletteFree();
}

// The drawers refuse, untouched, a set that is not being drawn or has too
// few entries for their ids (a built set, a zeroed record, the POI or wind-barb
// set of the same palette). The drawers of the chart-symbol sheet, the
// navigation marks among them, also refuse a set as large as the POI sheet
// (91 entries), which holds the ids of some of them but not of all.
TEST(SymbolDrawers, RefuseASetTheyCannotDrawInto) {
    ASSERT_EQ(PaletteInit(), 0);
    icon_set_st *small = static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
    ASSERT_EQ(S57IconSetPrepare(small, Palettes.pal[0], 30, 70, 70, 20, 8), 0);
    icon_set_st *partial = static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
    ASSERT_EQ(S57IconSetPrepare(partial, Palettes.pal[0], 91, 70, 70, 20, 8), 0);
    icon_set_st *built = static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
    ASSERT_EQ(S57IconSetInit(built, Palettes.pal[0]), 0);
    icon_set_st zeroed{};
    int (*const drawers[])(icon_set_st *) = {
        iconAnchorage, iconCaution, iconServices, iconFish, iconLand, iconWreck, iconWaterStuff,
        iconTrafficArrow, iconNavaidSignals, iconLight, iconShip, iconWaypoint, iconGribWind, iconPOI,
        iconPile, iconObstruction, iconUWRock, iconCurrent, iconMapmark, iconBuoy, iconBeacon,
        iconBeaconTower, iconBeaconCardinal, iconMooring, iconRoute, iconMoon, iconTide,
    };
    for (auto draw : drawers) {
        EXPECT_EQ(draw(nullptr), -1);
        EXPECT_EQ(draw(&zeroed), -1);
        EXPECT_EQ(draw(built), -1);
        EXPECT_EQ(draw(small), -1);
        if (draw != iconGribWind && draw != iconPOI) {  // sheets of at most 91 entries
            EXPECT_EQ(draw(partial), -1);
        }
    }
    const icon_entry_st zero{};
    for (int id = 0; id < 30; id++)
        ASSERT_EQ(memcmp(&small->entries[id], &zero, sizeof zero), 0) << id;
    for (int id = 0; id < 91; id++)
        ASSERT_EQ(memcmp(&partial->entries[id], &zero, sizeof zero), 0) << id;
    S57IconSetFree(small);
    S57IconSetFree(partial);
    S57IconSetFree(built);
    PaletteFree();
}

}  // namespace
