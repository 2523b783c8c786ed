// POI sets of the three chart palettes: sheet geometry, entries, the names
// of the symbols, the background colours, the badges that follow the
// measured words, and the build of all nine chart icon sets.
#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sheet_test_util.h"
#include "s57/chartsyms.h"
#include "s57/fonts.h"
#include "s57/palette.h"
#include "s57/poisyms.h"

namespace {

struct POISymbols : BuiltIconSets<true> {};

// Widths of the symbols s 0..10 (ids 2 + 4s + c) and b 0..6 (ids 63 + 4b + c).
int symbolWidth(int id) {
    if (id >= 1 && id <= 45)
        return 26;
    static const int badge[7] = {46, 68, 75, 68, 46, 46, 46};
    return id >= 63 && id <= 90 ? badge[(id - 63) / 4] : 0;
}

TEST_F(POISymbols, SheetGeometryAndEntries) {
    for (int p = 0; p < 3; p++) {
        SCOPED_TRACE(chartPaletteName[p]);
        icon_set_st *set = POIIcons[p];
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->palette, Palettes.pal[p]);
        EXPECT_EQ(set->count, 91);
        EXPECT_EQ(set->cell_w, 80);
        EXPECT_EQ(set->cell_h, 60);
        EXPECT_EQ(set->cols, 20);
        EXPECT_EQ(set->rows, 5);
        EXPECT_EQ(set->sheet_w, 1600);
        EXPECT_EQ(set->sheet_h, 300);
        EXPECT_EQ(set->cr, nullptr);
        EXPECT_NE(set->pattern, nullptr);

        const icon_entry_st zero{};
        for (int id = 0; id < 91; id++) {
            const icon_entry_st &e = set->entries[id];
            const int w = symbolWidth(id);
            if (w == 0) {  // 0 and 46 to 62: never written
                EXPECT_EQ(memcmp(&e, &zero, sizeof zero), 0) << "id " << id;
                continue;
            }
            EXPECT_EQ(e.x, id % 20 * 80) << id;
            EXPECT_EQ(e.y, id / 20 * 60) << id;
            EXPECT_EQ(e.w, w) << id;
            EXPECT_EQ(e.h, 26) << id;
            EXPECT_EQ(e.hot_x, 13) << id;
            EXPECT_EQ(e.hot_y, 13) << id;
            EXPECT_EQ(e.rot_flags, 0u) << id;
            EXPECT_EQ(e.rot_step, 0) << id;
            EXPECT_GT(ink_box(set, id).x1, 0) << "id " << id << " draws nothing";
        }
        EXPECT_EQ(paint_outside_icons(set), 0);
    }
}

TEST(POINames, LookupsBothWays) {
    const struct {
        int id;
        const char *name;
    } rows[] = {
        {2, "poi_red_dot"},           {45, "poi_yellow_shop"},        {63, "poi_red_flag_bstar"},
        {90, "poi_yellow_shop_bstar"}, {71, "poi_red_1st_bchoice"},   {76, "poi_green_1st_bcoop"},
        {0, nullptr},                 {1, nullptr},                   {46, nullptr},
        {62, nullptr},                {91, nullptr},                  {-1, nullptr},
    };
    for (const auto &r : rows) {
        const char *name = POIIconId2Name(r.id);
        if (!r.name) {
            EXPECT_EQ(name, nullptr) << r.id;
            continue;
        }
        ASSERT_NE(name, nullptr) << r.id;
        EXPECT_STREQ(name, r.name);
    }

    // Every one of the 72 names leads back to its id, and names are unique.
    int named = 0;
    for (int id = -5; id < 100; id++) {
        if (const char *name = POIIconId2Name(id)) {
            named++;
            EXPECT_EQ(POIIconName2Id(name), id) << name;
            EXPECT_EQ(strncmp(name, "poi_", 4), 0) << name;
        }
    }
    EXPECT_EQ(named, 72);
    for (int i = 0; POIIconNames[i].name; i++)
        ASSERT_LT(i, 72);

    const struct {
        const char *name;
        int id;
    } names[] = {
        {"POI_RED_DOT", 2}, {"Poi_Blue_Bridge", 40}, {"poi_yellow_1st_bcoop", 78},
        {"", -1},           {"poi_red_dot ", -1},    {"poi_purple_dot", -1},
        {"poi_red", -1},    {nullptr, -1},
    };
    for (const auto &n : names)
        EXPECT_EQ(POIIconName2Id(n.name), n.id) << (n.name ? n.name : "NULL");
}

// Inside the circle of the dot symbols: the background colour of the
// colour index, 70 + c, opaque in every palette; the ring in colour 82.
TEST_F(POISymbols, BackgroundColours) {
    for (int p = 0; p < 3; p++) {
        icon_set_st *set = POIIcons[p];
        auto at = [set](int id, int dx, int dy) {
            const icon_entry_st &e = set->entries[id];
            return straight_at(set->sheet, e.x + dx, e.y + dy);
        };
        for (int c = 0; c < 4; c++) {
            SCOPED_TRACE(::testing::Message() << chartPaletteName[p] << " colour index " << c);
            EXPECT_EQ(poiBGColors[c], 70 + c);
            EXPECT_TRUE(isPaletteColour(at(2 + c, 7, 13), set->palette, 70 + c));
            EXPECT_TRUE(isPaletteColour(at(2 + c, 13, 13), set->palette, 84)) << "the dot";
            // Bands: a circle of colour 84 crossed by a band of the background.
            EXPECT_TRUE(isPaletteColour(at(34 + c, 7, 13), set->palette, 84));
            EXPECT_TRUE(isPaletteColour(at(34 + c, 13, 13), set->palette, 70 + c));
            // Star badge: its ground beside the star.
            EXPECT_TRUE(isPaletteColour(at(63 + c, 37, 15), set->palette, 70 + c));
            EXPECT_TRUE(isPaletteColour(at(63 + c, 31, 11), set->palette, 84)) << "the badge's star";
        }
        EXPECT_TRUE(isPaletteColour(at(1, 13, 2), set->palette, 82)) << chartPaletteName[p] << " ring";
        EXPECT_EQ(at(1, 13, 13).a, 0) << "the ring is open";
    }
}

// The four colours of a symbol are the same drawing: the alpha plane of
// every symbol is the same for all four colour indices.
TEST_F(POISymbols, ColoursDifferOnlyInTheBackground) {
    icon_set_st *set = POIIcons[0];
    std::vector<int> firsts;
    for (int s = 0; s < 11; s++)
        firsts.push_back(2 + 4 * s);
    for (int b = 0; b < 7; b++)
        firsts.push_back(63 + 4 * b);
    for (int first : firsts) {
        const icon_entry_st &e0 = set->entries[first];
        for (int c = 1; c < 4; c++) {
            const icon_entry_st &e = set->entries[first + c];
            int differ = 0;
            for (int y = 0; y < e.h; y++)
                for (int x = 0; x < e.w; x++)
                    differ += pixel_at(set->sheet, e0.x + x, e0.y + y).a != pixel_at(set->sheet, e.x + x, e.y + y).a;
            EXPECT_EQ(differ, 0) << "id " << first + c << " against " << first;
        }
    }
}

// The badges with a word are as long as the word measures in font 4 at
// size 12, while the entries keep their widths.
TEST_F(POISymbols, WordBadgesFollowTheMeasuredWord) {
    cairo_surface_t *scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t *cr = cairo_create(scratch);
    cairo_set_scaled_font(cr, Fonts[4]);
    cairo_set_font_size(cr, 12);
    const struct {
        int id;
        const char *word;
        int extra;
    } badges[] = {{67, "Co-Op", 14}, {75, "Co-Op", 14}, {71, "Choice", 15}};
    for (const auto &b : badges) {
        cairo_text_extents_t ext;
        cairo_text_extents(cr, b.word, &ext);
        const int right = int(ext.width + b.extra);
        for (int p = 0; p < 3; p++) {
            // The outline (width 1.8) reaches 0.9 pixel beyond the badge's right edge.
            const ink_box_st box = ink_box(POIIcons[p], b.id);
            EXPECT_EQ(box.x1, 13 + right) << b.word << " id " << b.id;
            EXPECT_EQ(box.y0, 2);
            EXPECT_EQ(box.y1, 23);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    for (int p = 0; p < 3; p++) {
        EXPECT_EQ(ink_box(POIIcons[p], 63).x1, 13 + 28) << "star badge";
        EXPECT_EQ(ink_box(POIIcons[p], 2).x1, 23) << "circle only";
    }
}

// A colour index outside 0 to 3 draws and writes nothing.
TEST(POIInternal, RefusesAColourOutOfRange) {
    ASSERT_EQ(PaletteInit(), 0);
    icon_set_st *set = static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
    ASSERT_EQ(S57IconSetPrepare(set, Palettes.pal[0], 91, 80, 60, 20, 5), 0);
    ASSERT_EQ(iconPOI(set), 0);
    cairo_surface_flush(set->sheet);
    const size_t bytes = size_t(cairo_image_surface_get_stride(set->sheet)) * set->sheet_h;
    const std::string sheet(reinterpret_cast<const char *>(cairo_image_surface_get_data(set->sheet)), bytes);
    const std::string entries(reinterpret_cast<const char *>(set->entries), 91 * sizeof(icon_entry_st));

    for (int colour : {4, -1, 100, INT_MIN, INT_MAX}) {
        EXPECT_EQ(iconPOIInternal(set, colour), -1) << colour;
        cairo_surface_flush(set->sheet);
        EXPECT_EQ(memcmp(cairo_image_surface_get_data(set->sheet), sheet.data(), bytes), 0) << colour;
        EXPECT_EQ(memcmp(set->entries, entries.data(), entries.size()), 0) << colour;
    }
    EXPECT_EQ(iconPOIInternal(set, 3), 0);
    S57IconSetFree(set);

    // Nor on a set that is not being drawn, or has too few entries.
    icon_set_st empty{};
    EXPECT_EQ(iconPOIInternal(&empty, 0), -1);
    EXPECT_EQ(iconPOIInternal(nullptr, 0), -1);

    EXPECT_EQ(S57POIIconSetInit(nullptr, Palettes.pal[0]), -1);
    EXPECT_EQ(S57POIIconSetInit(&empty, nullptr), -1);
    PaletteFree();
}

// Without the font table the word badges keep their size and stay empty.
TEST(POIWithoutFonts, WordBadgesKeepTheirSize) {
    ASSERT_EQ(Fonts, nullptr);
    ASSERT_EQ(PaletteInit(), 0);
    icon_set_st *set = static_cast<icon_set_st *>(calloc(1, sizeof(icon_set_st)));
    ASSERT_EQ(S57POIIconSetInit(set, Palettes.pal[0]), 0);
    EXPECT_EQ(ink_box(set, 67).x1, 13 + 38 + 14);
    EXPECT_EQ(ink_box(set, 71).x1, 13 + 45 + 15);
    EXPECT_LT(ink_box(set, 71).x1, 75);
    // The badge's ground where the word would begin.
    const icon_entry_st &e = set->entries[67];
    EXPECT_TRUE(isPaletteColour(straight_at(set->sheet, e.x + 26, e.y + 11), set->palette, 70));
    S57IconSetFree(set);
    PaletteFree();
}

// All nine chart icon sets, built palette by palette in the order chart
// symbols, POI, wind barbs; a record that cannot be allocated stops the
// build there and a later call goes on from that slot.
struct AllSets : ::testing::Test {
    void SetUp() override { ASSERT_EQ(PaletteInit(), 0); }
    void TearDown() override {
        auxIconRecordAllocFail = nullptr;
        S57IconsFree();
        PaletteFree();
    }
};

int requests = 0, failAt = 0;
int failNth() { return ++requests == failAt; }

TEST_F(AllSets, BuiltInOrderAndResumedAfterAFailure) {
    icon_set_st **order[9] = {&Icons[0], &POIIcons[0], &GribIcons[0], &Icons[1],   &POIIcons[1],
                              &GribIcons[1], &Icons[2], &POIIcons[2], &GribIcons[2]};
    for (int fail : {2, 3, 5, 9}) {
        SCOPED_TRACE(::testing::Message() << "record " << fail << " fails");
        requests = 0;
        failAt = fail;
        auxIconRecordAllocFail = failNth;
        EXPECT_EQ(S57IconsInit(), -9);
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(*order[k] != nullptr, k < fail - 1) << "slot " << k;
        icon_set_st *built = *order[0];

        auxIconRecordAllocFail = nullptr;
        EXPECT_EQ(S57IconsInit(), 0);
        for (int k = 0; k < 9; k++)
            ASSERT_NE(*order[k], nullptr) << "slot " << k;
        EXPECT_EQ(*order[0], built) << "kept";
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(POIIcons[i]->palette, Palettes.pal[i]);
            EXPECT_EQ(GribIcons[i]->palette, Palettes.pal[i]);
        }
        EXPECT_EQ(S57IconsFree(), 0);
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(*order[k], nullptr);
    }
}

// The contact sheet of all nine sets, written to the build tree.
TEST_F(AllSets, ContactSheetOfAllNineSets) {
    ASSERT_EQ(FontsInit(app_dir()), 0);
    ASSERT_EQ(S57IconsInit(), 0);
    icon_set_st *const all[9] = {Icons[0],    Icons[1],    Icons[2],    POIIcons[0], POIIcons[1],
                                 POIIcons[2], GribIcons[0], GribIcons[1], GribIcons[2]};
    cairo_surface_t *sheet = auxIconContactSheet(all, 9);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(cairo_surface_write_to_png(sheet, "all_icon_sets_contact.png"), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(sheet), 1600 + 20);
    EXPECT_EQ(cairo_image_surface_get_height(sheet), 3 * (560 + 10) + 3 * (300 + 10) + 3 * (168 + 10) + 10);
    cairo_surface_destroy(sheet);
    S57IconsFree();
    FontsFree();
}

}  // namespace
