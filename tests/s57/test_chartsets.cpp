// Chart icon sets: building and freeing the sets of the three chart palettes,
// the chart-symbol sheet's geometry and rotation table, failed allocations,
// and the debug aids (hot-spot marks, contact sheet written to the build tree).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "icon_test_util.h"
#include "s57/chartsyms.h"
#include "s57/palette.h"

namespace {

struct ChartSets : ::testing::Test {
    void SetUp() override {
        auxIconAllocFail = nullptr;
        ASSERT_EQ(PaletteInit(), 0);
    }
    void TearDown() override {
        auxIconAllocFail = nullptr;
        S57IconsFree();
        PaletteFree();
    }
};

// Allocation fault: the n-th request (counting from 1) of one kind fails.
int faultKind = -1, faultAt = 0, faultSeen = 0, requests = 0;
int failNth(int kind) {
    requests++;
    return kind == faultKind && ++faultSeen == faultAt;
}
void armFault(int kind, int nth) {
    faultKind = kind;
    faultAt = nth;
    faultSeen = requests = 0;
    auxIconAllocFail = failNth;
}

TEST(ChartSetsNoPalettes, RefusedBeforeAnyAllocation) {
    PaletteFree();
    armFault(-1, 0);
    EXPECT_EQ(S57IconsInit(), -12);
    EXPECT_EQ(requests, 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Icons[i], nullptr);
    auxIconAllocFail = nullptr;
    EXPECT_EQ(S57IconsFree(), 0);
}

TEST_F(ChartSets, BuildsOneChartSymbolSetPerPalette) {
    ASSERT_EQ(S57IconsInit(), 0);
    for (int i = 0; i < 3; i++) {
        icon_set_st *set = Icons[i];
        ASSERT_NE(set, nullptr) << "palette " << i;
        EXPECT_EQ(set->palette, Palettes.pal[i]);
        EXPECT_EQ(set->count, 156);
        EXPECT_EQ(set->cell_w, 70);
        EXPECT_EQ(set->cell_h, 70);
        EXPECT_EQ(set->cols, 20);
        EXPECT_EQ(set->rows, 8);
        EXPECT_EQ(set->width, 1400);
        EXPECT_EQ(set->height, 560);
        ASSERT_NE(set->surface, nullptr);
        EXPECT_EQ(cairo_image_surface_get_format(set->surface), CAIRO_FORMAT_ARGB32);
        EXPECT_EQ(cairo_image_surface_get_width(set->surface), 1400);
        EXPECT_EQ(cairo_image_surface_get_height(set->surface), 560);
        EXPECT_EQ(set->cr, nullptr);
        ASSERT_NE(set->pattern, nullptr);
        EXPECT_EQ(cairo_pattern_status(set->pattern), CAIRO_STATUS_SUCCESS);
        ASSERT_NE(set->entries, nullptr);
    }

    // A second call builds nothing; freeing empties every slot, and a build
    // after that starts afresh.
    icon_set_st *before[3] = {Icons[0], Icons[1], Icons[2]};
    EXPECT_EQ(S57IconsInit(), 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Icons[i], before[i]);
    EXPECT_EQ(S57IconsFree(), 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Icons[i], nullptr);
        EXPECT_EQ(POIIcons[i], nullptr);
        EXPECT_EQ(GribIcons[i], nullptr);
    }
    EXPECT_EQ(S57IconsFree(), 0);
    EXPECT_EQ(S57IconsInit(), 0);
    for (int i = 0; i < 3; i++)
        EXPECT_NE(Icons[i], nullptr);
}

TEST_F(ChartSets, EntriesFollowTheCellRuleAndTheRotationTable) {
    ASSERT_EQ(S57IconsInit(), 0);
    const icon_entry_st *e = Icons[0]->entries;
    const icon_entry_st zero{};
    EXPECT_EQ(memcmp(&e[0], &zero, sizeof zero), 0) << "entry 0 is never used";
    EXPECT_EQ(e[55].x, 1050);
    EXPECT_EQ(e[55].y, 140);
    EXPECT_EQ(e[155].x, 1050);
    EXPECT_EQ(e[155].y, 490);

    for (int id = 1; id < 156; id++) {
        uint32_t flags = 0;
        int step = 0;
        if (id >= 137 && id <= 140)
            flags = 1, step = 2;
        else if (id == 141 || id == 142)
            flags = 1, step = 30;
        EXPECT_EQ(e[id].rot_flags, flags) << "id " << id;
        EXPECT_EQ(e[id].rot_step, step) << "id " << id;
        EXPECT_EQ(e[id].cache_count, 0);
        EXPECT_EQ(e[id].cache, nullptr);
    }

    // The three sheets differ only in colour: every entry is the same.
    for (int i = 1; i < 3; i++)
        EXPECT_EQ(memcmp(Icons[i]->entries, e, 156 * sizeof(icon_entry_st)), 0) << "palette " << i;
}

// Every allocation of a build can fail: the failing set is freed, its slot
// stays empty, the sets before it stay, and a later call goes on from there.
// Leaks show in the sanitizer build.
TEST_F(ChartSets, FailedAllocationFreesTheSetAndReportsOutOfMemory) {
    static const struct {
        int kind;
        const char *name;
    } kinds[] = {
        {ICON_ALLOC_RECORD, "record"},   {ICON_ALLOC_ENTRIES, "entries"}, {ICON_ALLOC_SHEET, "sheet"},
        {ICON_ALLOC_CONTEXT, "context"}, {ICON_ALLOC_PATTERN, "pattern"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        armFault(k.kind, 2);  // the Night set
        EXPECT_EQ(S57IconsInit(), -9);
        EXPECT_NE(Icons[0], nullptr);
        EXPECT_EQ(Icons[1], nullptr);
        EXPECT_EQ(Icons[2], nullptr);

        icon_set_st *day = Icons[0];
        auxIconAllocFail = nullptr;
        EXPECT_EQ(S57IconsInit(), 0);
        EXPECT_EQ(Icons[0], day);
        EXPECT_NE(Icons[1], nullptr);
        EXPECT_NE(Icons[2], nullptr);
        S57IconsFree();
    }
}

TEST_F(ChartSets, FailedBuildLeavesARecordReadyToFree) {
    static const int kinds[] = {ICON_ALLOC_ENTRIES, ICON_ALLOC_SHEET, ICON_ALLOC_CONTEXT, ICON_ALLOC_PATTERN};
    for (int kind : kinds) {
        SCOPED_TRACE(kind);
        auto *set = static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
        armFault(kind, 1);
        EXPECT_EQ(S57IconSetInit(set, Palettes.pal[0]), -9);
        EXPECT_EQ(set->count, 0);
        EXPECT_EQ(set->entries, nullptr);
        EXPECT_EQ(set->surface, nullptr);
        EXPECT_EQ(set->cr, nullptr);
        EXPECT_EQ(set->pattern, nullptr);
        EXPECT_EQ(S57IconSetFree(set), 0);
    }
    auxIconAllocFail = nullptr;
    EXPECT_EQ(S57IconSetInit(nullptr, Palettes.pal[0]), -1);
}

TEST_F(ChartSets, DebugMarksNeedADrawingContext) {
    ASSERT_EQ(S57IconsInit(), 0);
    icon_set_st *built = Icons[0];
    EXPECT_EQ(auxIconDebug(nullptr, &built->entries[1]), -1);
    EXPECT_EQ(auxIconDebug(built, nullptr), -1);
    EXPECT_EQ(auxIconDebug(built, &built->entries[58]), -12) << "a built set has no drawing context";

    // On a context: a dot on the hot spot and the icon's rectangle.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 60);
    icon_set_st set{};
    set.cr = cairo_create(s);
    icon_entry_st e{};
    e.x = 10, e.y = 10, e.w = 30, e.h = 20, e.hot_x = 5, e.hot_y = 12;
    EXPECT_EQ(auxIconDebug(&set, &e), 0);
    cairo_destroy(set.cr);
    // The dot is centred on a pixel corner: each of its four pixels is partly covered, in black.
    for (int y = 21; y <= 22; y++)
        for (int x = 14; x <= 15; x++) {
            px_st p = straight_at(s, x, y);
            EXPECT_GT(p.a, 80) << "hot-spot dot " << x << "," << y;
            EXPECT_EQ(p.r + p.g + p.b, 0);
        }
    EXPECT_GT(pixel_at(s, 25, 10).a, 100) << "top edge";
    EXPECT_GT(pixel_at(s, 40, 20).a, 100) << "right edge";
    EXPECT_GT(pixel_at(s, 25, 30).a, 100) << "bottom edge";
    EXPECT_GT(pixel_at(s, 10, 20).a, 100) << "left edge";
    EXPECT_EQ(pixel_at(s, 30, 20).a, 0) << "inside";
    EXPECT_EQ(pixel_at(s, 50, 50).a, 0) << "outside";
    cairo_surface_destroy(s);
}

// The contact sheet: three sheets over a checkerboard with their grids and
// hot spots; written to the build tree for checking by eye.
TEST_F(ChartSets, ContactSheetShowsEverySheetOverACheckerboard) {
    ASSERT_EQ(S57IconsInit(), 0);
    cairo_surface_t *sheet = auxIconContactSheet(Icons, 3);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(cairo_surface_write_to_png(sheet, "chart_icons_contact.png"), CAIRO_STATUS_SUCCESS);
    const int gap = 10;
    EXPECT_EQ(cairo_image_surface_get_width(sheet), 1400 + 2 * gap);
    EXPECT_EQ(cairo_image_surface_get_height(sheet), 3 * (560 + gap) + gap);

    for (int i = 0; i < 3; i++) {
        const int top = gap + i * (560 + gap);
        // Empty space shows the checkerboard of 8-pixel squares, grey in the sheet's corner.
        EXPECT_TRUE(isColour(straight_at(sheet, gap + 63, top + 63), 0.8, 0.8, 0.8));
        EXPECT_TRUE(isColour(straight_at(sheet, gap + 71, top + 63), 1, 1, 1));
        // The sheet's own icon shows through: the inside of id 58's can.
        const icon_entry_st &e = Icons[i]->entries[58];
        EXPECT_TRUE(isPaletteColour(straight_at(sheet, gap + e.x + 12, top + e.y + 18), Icons[i]->palette, 45));
        // Hot-spot mark of id 71, where the icon itself has nothing.
        const icon_entry_st &b = Icons[i]->entries[71];
        EXPECT_LT(straight_at(sheet, gap + b.x + b.hot_x, top + b.y + b.hot_y).r, 180);
    }
    // The sets themselves are unchanged: the marks went on copies.
    EXPECT_EQ(pixel_at(Icons[0]->surface, Icons[0]->entries[71].x + 15, Icons[0]->entries[71].y + 15).a, 0);
    EXPECT_EQ(Icons[0]->cr, nullptr);
    cairo_surface_destroy(sheet);

    icon_set_st *none[2] = {nullptr, nullptr};
    EXPECT_EQ(auxIconContactSheet(none, 2), nullptr);
}

}  // namespace
