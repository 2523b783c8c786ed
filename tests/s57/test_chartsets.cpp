// Chart icon sets: building and freeing the sets of the three chart palettes,
// the chart-symbol sheet's geometry and rotation table, failed allocations,
// and the debug aids (hot-spot marks, contact sheet written to the build tree).
#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "icon_test_util.h"
#include "s57/chartsyms.h"
#include "s57/palette.h"

namespace {

struct ChartSets : ::testing::Test {
    void SetUp() override {
        auxIconRecordAllocFail = nullptr;
        ASSERT_EQ(PaletteInit(), 0);
    }
    void TearDown() override {
        auxIconRecordAllocFail = nullptr;
        S57IconsFree();
        PaletteFree();
    }
};

// Record allocations that fail from the n-th on (counting from 1).
int failFrom = 0, requests = 0;
int failRecord() { return ++requests >= failFrom; }
void armFault(int nth) {
    failFrom = nth;
    requests = 0;
    auxIconRecordAllocFail = failRecord;
}

TEST(ChartSetsNoPalettes, RefusedBeforeAnyAllocation) {
    PaletteFree();
    armFault(1000);
    EXPECT_EQ(S57IconsInit(), -12);
    EXPECT_EQ(requests, 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Icons[i], nullptr);
    auxIconRecordAllocFail = nullptr;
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
        EXPECT_EQ(set->sheet_w, 1400);
        EXPECT_EQ(set->sheet_h, 560);
        ASSERT_NE(set->sheet, nullptr);
        EXPECT_EQ(cairo_image_surface_get_format(set->sheet), CAIRO_FORMAT_ARGB32);
        EXPECT_EQ(cairo_image_surface_get_width(set->sheet), 1400);
        EXPECT_EQ(cairo_image_surface_get_height(set->sheet), 560);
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

// A set record that cannot be allocated: -9, its slot stays empty, the sets
// before it stay, and a later call goes on from there.
TEST_F(ChartSets, RecordAllocationFailureKeepsTheSetsBefore) {
    armFault(2);  // from the second record on (the Day POI set's): the Night set is never reached
    EXPECT_EQ(S57IconsInit(), -9);
    EXPECT_NE(Icons[0], nullptr);
    EXPECT_EQ(Icons[1], nullptr);
    EXPECT_EQ(Icons[2], nullptr);

    icon_set_st *day = Icons[0];
    auxIconRecordAllocFail = nullptr;
    EXPECT_EQ(S57IconsInit(), 0);
    EXPECT_EQ(Icons[0], day);
    EXPECT_NE(Icons[1], nullptr);
    EXPECT_NE(Icons[2], nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
#define VT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef VT_ADDRESS_SANITIZER
long vmSizeBytes() {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmSize: %ld kB", &kb) == 1)
            break;
    fclose(f);
    return kb * 1024;
}

// In a child whose address space cannot grow by the 3 MB of a sheet: the
// build reports -9 and frees the set instead of drawing through a failed
// sheet. The exit code tells which check failed.
int buildWithoutRoomForASheet() {
    rlimit rl;
    rl.rlim_cur = rl.rlim_max = rlim_t(vmSizeBytes() + (1 << 20));
    if (setrlimit(RLIMIT_AS, &rl) != 0)
        return 2;
    if (S57IconsInit() != -9)
        return 3;
    if (Icons[0] || Icons[1] || Icons[2])
        return 4;
    auto *set = static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
    if (!set || S57IconSetInit(set, Palettes.pal[0]) != -9)
        return 5;
    if (!set->entries || set->count != 156 || set->sheet || set->cr || set->pattern)
        return 6;  // it was the sheet that failed, and nothing else was made
    if (S57IconSetFree(set) != 0)
        return 7;
    return 0;
}
#endif

TEST_F(ChartSets, SheetThatCannotBeMadeFailsTheBuild) {
#ifdef VT_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#else
    // A fresh process: no freed sheet of an earlier test lies in the heap.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(buildWithoutRoomForASheet()), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(S57IconSetInit(nullptr, Palettes.pal[0]), -1);
#endif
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
        EXPECT_TRUE(isColour(straight_at(sheet, gap + 63, top + 63), 0.5, 0.5, 0.5));
        EXPECT_TRUE(isColour(straight_at(sheet, gap + 71, top + 63), 0.65, 0.65, 0.65));
        // The sheet's own icon shows through: the inside of id 58's can.
        const icon_entry_st &e = Icons[i]->entries[58];
        EXPECT_TRUE(isPaletteColour(straight_at(sheet, gap + e.x + 12, top + e.y + 18), Icons[i]->palette, 45));
        // Hot-spot mark of id 71, where the icon itself has nothing.
        const icon_entry_st &b = Icons[i]->entries[71];
        const int hx = gap + b.x + b.hot_x, hy = top + b.y + b.hot_y;
        EXPECT_LT(straight_at(sheet, hx, hy).r + 30, straight_at(sheet, hx + 4, hy).r) << "darker than its ground";
    }
    // The sets themselves are unchanged: the marks went on copies.
    EXPECT_EQ(pixel_at(Icons[0]->sheet, Icons[0]->entries[71].x + 15, Icons[0]->entries[71].y + 15).a, 0);
    EXPECT_EQ(Icons[0]->cr, nullptr);
    cairo_surface_destroy(sheet);

    icon_set_st *none[2] = {nullptr, nullptr};
    EXPECT_EQ(auxIconContactSheet(none, 2), nullptr);
}

}  // namespace
