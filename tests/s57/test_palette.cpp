// Display and chart palettes: loading, sorting (also of broken tables), the
// colour conversions, and the stored colour of a drawn palette entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "s57/palette.h"
#include "tests/s57/gfx_test_util.h"

namespace {

class PaletteSets : public ::testing::Test {
protected:
    void TearDown() override
    {
        PaletteVTRFree();
        PaletteFree();
    }
};

void expect_sorted(const rgb_st *p, int n)
{
    for (int i = 0; i < n; i++) EXPECT_EQ(p[i].id, (uint32_t)i) << "entry " << i;
    EXPECT_EQ(p[n].id, PALETTE_END);
}

TEST_F(PaletteSets, DisplaySetLoadsSortedInItsOrder)
{
    ASSERT_EQ(PaletteVTRInit(), 0);
    EXPECT_EQ(PalettesVTR.count, 4);
    EXPECT_TRUE(PalettesVTR.flags & PALETTE_SET_LOADED);
    const rgb_st *tables[] = {intPaletteVTRDay, intPaletteVTRNight, intPaletteVTRNightRed, intPaletteVTRDayWhite};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        ASSERT_NE(PalettesVTR.pal[k], nullptr);
        expect_sorted(PalettesVTR.pal[k], VTR_COL_COUNT);
        EXPECT_EQ(memcmp(PalettesVTR.pal[k], tables[k], sizeof(rgb_st) * (VTR_COL_COUNT + 1)), 0);
    }
    // Day (White) differs from Day (Blue) only in the background.
    for (int id = 0; id < VTR_COL_COUNT; id++) {
        if (id == VTR_COL_BACKGROUND) continue;
        EXPECT_EQ(memcmp(&PalettesVTR.pal[0][id], &PalettesVTR.pal[3][id], sizeof(rgb_st)), 0) << id;
    }
}

TEST_F(PaletteSets, LoadTwiceKeepsTheFirstCopiesFreeTwiceFreesOnce)
{
    ASSERT_EQ(PaletteVTRInit(), 0);
    rgb_st *first = PalettesVTR.pal[2];
    ASSERT_EQ(PaletteVTRInit(), 0);
    EXPECT_EQ(PalettesVTR.pal[2], first);
    EXPECT_EQ(PaletteVTRFree(), 0);
    EXPECT_FALSE(PalettesVTR.flags & PALETTE_SET_LOADED);
    EXPECT_EQ(PalettesVTR.pal[2], nullptr);
    EXPECT_EQ(PalettesVTR.count, 4);  // kept
    EXPECT_EQ(PaletteVTRFree(), 0);   // no double free (ASan build)
    ASSERT_EQ(PaletteVTRInit(), 0);   // and loads again
    EXPECT_NE(PalettesVTR.pal[2], nullptr);
}

TEST_F(PaletteSets, ChartTablesAreStoredOutOfOrderAndSortOnLoad)
{
    const rgb_st *tables[] = {intPaletteDay, intPaletteNight, intPaletteTraditional};
    for (const rgb_st *t : tables) {
        EXPECT_EQ(PaletteCount(t), CHART_COL_COUNT);
        int out_of_place = 0;
        for (int i = 0; i < CHART_COL_COUNT; i++) out_of_place += t[i].id != (uint32_t)i;
        EXPECT_GT(out_of_place, CHART_COL_COUNT / 2);
    }
    ASSERT_EQ(PaletteInit(), 0);
    EXPECT_EQ(Palettes.count, 3);
    for (int k = 0; k < 3; k++) {
        const rgb_st *p = Palettes.pal[k];
        expect_sorted(p, CHART_COL_COUNT);
        EXPECT_EQ(p[0].r + p[0].g + p[0].b + p[0].a, 0.0f);
    }
    // The values the chart drawings rely on (id 1 in all three, id 97 of Night).
    EXPECT_FLOAT_EQ(Palettes.pal[PAL_CHART_DAY][1].g, 0.76f);
    EXPECT_FLOAT_EQ(Palettes.pal[PAL_CHART_NIGHT][1].b, 0.4f);
    EXPECT_FLOAT_EQ(Palettes.pal[PAL_CHART_TRADITIONAL][1].r, 0.75f);
    EXPECT_FLOAT_EQ(Palettes.pal[PAL_CHART_NIGHT][97].a, 0.8f);
    EXPECT_FLOAT_EQ(Palettes.pal[PAL_CHART_DAY][79].r, 0.94f);
}

// A palette from a list of ids (colour = id / 100 in red, to follow the entries).
std::vector<rgb_st> make_palette(const std::vector<uint32_t> &ids)
{
    std::vector<rgb_st> p;
    for (uint32_t id : ids) p.push_back(rgb_st{id, id / 100.0f, 0, 0, 1});
    p.push_back(rgb_st{PALETTE_END, -1, -1, -1, 1});
    return p;
}

struct sort_case {
    const char *name;
    std::vector<uint32_t> ids;
    int rc;
};

class PaletteSortTable : public ::testing::TestWithParam<sort_case> {};

// Broken tables (an id of n or more, a repeated id) used to make the sort
// loop for ever or swap outside the array; they are refused now, the array
// keeps all of its entries and the closing entry stays last.
TEST_P(PaletteSortTable, SortsValidAndRefusesBrokenTables)
{
    const sort_case &c = GetParam();
    std::vector<rgb_st> p = make_palette(c.ids);
    EXPECT_EQ(PaletteSort(p.data()), c.rc) << c.name;
    const size_t n = c.ids.size();
    EXPECT_EQ(p[n].id, PALETTE_END);
    std::vector<uint32_t> before = c.ids, after;
    for (size_t i = 0; i < n; i++) after.push_back(p[i].id);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << "entries lost or duplicated";
    if (c.rc == 0) {
        for (size_t i = 0; i < n; i++) {
            EXPECT_EQ(p[i].id, i);
            EXPECT_FLOAT_EQ(p[i].r, i / 100.0f);
        }
    }
}

const sort_case kSort[] = {
    {"empty", {}, 0},
    {"one", {0}, 0},
    {"sorted", {0, 1, 2, 3}, 0},
    {"reversed", {4, 3, 2, 1, 0}, 0},
    {"cycle", {1, 2, 3, 0}, 0},
    {"id equal to n", {0, 3, 1}, -1},
    {"id far out of range", {0, 1000000, 1}, -1},
    {"closing id inside", {0, 1, 0xFFFFFFFEu}, -1},
    {"repeated id", {1, 1, 0}, -1},
    {"repeated id in place", {0, 2, 2}, -1},
    {"one id standing alone", {5}, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, PaletteSortTable, ::testing::ValuesIn(kSort), case_name<sort_case>);

TEST(PaletteSort, NullAndSortedChartCopy)
{
    EXPECT_EQ(PaletteSort(nullptr), -1);
    rgb_st *copy = PaletteDup(intPaletteNight);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(PaletteSort(copy), 0);
    EXPECT_EQ(copy[0].id, 0u);
    EXPECT_EQ(copy[0].a, 0.0f);
    EXPECT_EQ(copy[108].id, 108u);
    EXPECT_EQ(copy[109].id, PALETTE_END);
    free(copy);
}

TEST(PaletteDup, CopiesWithTheClosingEntry)
{
    EXPECT_EQ(PaletteDup(nullptr), nullptr);
    const rgb_st only_end[] = {{PALETTE_END, -1, -1, -1, 1}};
    rgb_st *one = PaletteDup(only_end);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one[0].id, PALETTE_END);
    free(one);
    rgb_st *copy = PaletteDup(intPaletteVTRNightRed);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(memcmp(copy, intPaletteVTRNightRed, sizeof(rgb_st) * 14), 0);
    free(copy);
}

struct hsv_case {
    const char *name;
    float r, g, b;
    float h, s, v;
};

class HsvTable : public ::testing::TestWithParam<hsv_case> {};

TEST_P(HsvTable, ConvertsBothWays)
{
    const hsv_case &c = GetParam();
    rgb_st colour{7, c.r, c.g, c.b, 0.25f};
    float hsv[3] = {-1, -1, -1};
    ASSERT_EQ(PalRGB2hsl(&colour, hsv), 0);
    EXPECT_NEAR(hsv[0], c.h, 1e-4) << c.name;
    EXPECT_NEAR(hsv[1], c.s, 1e-6) << c.name;
    EXPECT_NEAR(hsv[2], c.v, 1e-6) << c.name;
    rgb_st back{9, -1, -1, -1, 0.5f};
    ASSERT_EQ(PalHSL2rgb(hsv, &back), 0);
    EXPECT_NEAR(back.r, c.r, 1e-5) << c.name;
    EXPECT_NEAR(back.g, c.g, 1e-5) << c.name;
    EXPECT_NEAR(back.b, c.b, 1e-5) << c.name;
    EXPECT_EQ(back.id, 9u);
    EXPECT_EQ(back.a, 0.5f);
}

const hsv_case kHsv[] = {
    {"red", 1, 0, 0, 0, 1, 1},
    {"green", 0, 1, 0, 120, 1, 1},
    {"blue", 0, 0, 1, 240, 1, 1},
    {"grey", 0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
    {"black", 0, 0, 0, 0, 0, 0},
    {"magenta", 1, 0, 1, 300, 1, 1},
    {"rose (negative hue)", 1, 0, 0.5f, 330, 1, 1},
    {"day badge", 0.94f, 0.73f, 0, 46.595745f, 1, 0.94f},
    {"night badge", 0, 0.5f, 0.89f, 206.29214f, 1, 0.89f},
};

INSTANTIATE_TEST_SUITE_P(Cases, HsvTable, ::testing::ValuesIn(kHsv), case_name<hsv_case>);

TEST(PalHsv, NullArgumentsAndOddHues)
{
    float hsv[3] = {120, 1, 1};
    rgb_st c{};
    EXPECT_EQ(PalRGB2hsl(nullptr, hsv), -1);
    EXPECT_EQ(PalRGB2hsl(&c, nullptr), -1);
    EXPECT_EQ(PalHSL2rgb(nullptr, &c), -1);
    EXPECT_EQ(PalHSL2rgb(hsv, nullptr), -1);
    ASSERT_EQ(PalHSL2rgb(hsv, &c), 0);
    EXPECT_EQ(c.g, 1.0f);
    EXPECT_EQ(c.r + c.b, 0.0f);
    // A hue far outside 0..360 takes the last sector instead of an undefined conversion.
    const float odd[3] = {1e30f, 1, 1};
    ASSERT_EQ(PalHSL2rgb(odd, &c), 0);
    EXPECT_EQ(c.r, 1.0f);
}

// The stored 8-bit colour of each display palette's background, as a panel draws it.
TEST_F(PaletteSets, BackgroundsAsDrawn)
{
    ASSERT_EQ(PaletteVTRInit(), 0);
    struct {
        int pal;
        px_st expect;
    } cases[] = {
        {PAL_VTR_DAY, {115, 204, 255, 255}},
        {PAL_VTR_NIGHT, {0, 0, 0, 255}},
        {PAL_VTR_NIGHTRED, {0, 0, 0, 255}},
        {PAL_VTR_DAYWHITE, {255, 255, 255, 255}},
    };
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t *cr = cairo_create(s);
    for (const auto &c : cases) {
        const rgb_st &bg = PalettesVTR.pal[c.pal][VTR_COL_BACKGROUND];
        cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a);
        cairo_paint(cr);
        const px_st p = pixel_at(s, 2, 2);
        EXPECT_TRUE(px_near(p, c.expect, 0)) << c.pal << " " << p;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace
