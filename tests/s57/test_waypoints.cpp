// Waypoint symbols on the chart-symbol sheets of the three chart palettes:
// their names, entries, badge extent, clipped parts and colours.
#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "sheet_test_util.h"
#include "s57/chartsyms.h"
#include "s57/palette.h"
#include "s57/waypoints.h"

namespace {

// The fixture adds nothing of its own. It gives the tests a suite name, and the tests that need no
// built sheets use plain TEST instead.
struct Waypoints : BuiltIconSets<> {};

TEST(WaypointNames, LookupsBothWays) {
    const char *const names[20] = {"dot",  "star",  "anchor", "info",     "warn",  "skull", "cross",
                                   "fish", "flag",  "mark",   "check",    "asterisk", "wreck", "buoy",
                                   "ring", "sun",   "moon",   "drink",    "palm",  "dive"};
    // Ids 112 to 131 run in the order of names[], so an entry's index plus 112 is its id: "star"
    // at index 1 is 113. A name inserted in the middle would shift the ids of all that follow.
    for (int i = 0; i < 20; i++) {
        const char *name = WptIconId2Name(112 + i);
        ASSERT_NE(name, nullptr) << 112 + i;
        EXPECT_STREQ(name, names[i]);
        EXPECT_EQ(WptIconName2Id(name), 112 + i);
    }
    // The neighbours on both sides are icons of the sheet too, probed below, but they have no
    // name: 109 to 111 before the badges and the red badge 132 after them.
    for (int id : {109, 110, 111, 132, 0, 1000, -1})
        EXPECT_EQ(WptIconId2Name(id), nullptr) << id;

    // The lookup ignores case but compares the whole name: a trailing blank, a prefix or a longer
    // word gives -1, as do the empty string and a null pointer.
    const struct {
        const char *name;
        int id;
    } cases[] = {
        {"DIVE", 131}, {"Dive", 131}, {"dIvE", 131}, {"ring", 126}, {"ring ", -1},
        {"", -1},      {"rin", -1},   {"rings", -1}, {nullptr, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WptIconName2Id(c.name), c.id) << (c.name ? c.name : "NULL");
}

TEST_F(Waypoints, EntriesAndBadgeExtent) {
    for (int p = 0; p < 3; p++) {
        icon_set_st *set = Icons[p];
        for (int id = 109; id <= 132; id++) {
            SCOPED_TRACE(::testing::Message() << chartPaletteName[p] << " id " << id);
            const icon_entry_st &e = set->entries[id];
            // Halving is in whole pixels, so size 45 has its hot spot at 22, 30 at 15 and 26 at
            // 13.
            const int size = id == 109 ? 45 : id == 110 ? 30 : 26;
            // Twenty cells of 70 pixels make a row. Id 112 is in column 12 of row 5, at (840,
            // 350), and id 120 starts row 6 at (0, 420).
            EXPECT_EQ(e.x, id % 20 * 70);
            EXPECT_EQ(e.y, id / 20 * 70);
            EXPECT_EQ(e.w, size);
            EXPECT_EQ(e.h, size);
            EXPECT_EQ(e.hot_x, size / 2);
            EXPECT_EQ(e.hot_y, size / 2);
            EXPECT_EQ(e.rot_flags, 0u);
            EXPECT_EQ(e.rot_step, 0);
            if (id >= 112) {
                // The badge spans 3 to 23 about the hot spot; its outline reaches 2.25 and 23.75.
                const ink_box_st b = ink_box(set, id);
                // The box holds the outermost pixels touched, both ends included: 2.25 falls in
                // pixel 2 and 23.75 in pixel 23.
                EXPECT_EQ(b.x0, 2);
                EXPECT_EQ(b.y0, 2);
                EXPECT_EQ(b.x1, 23);
                EXPECT_EQ(b.y1, 23);
            }
        }
    }
}

// Colours at interior points; colour -1: transparent.
const probe_st probes[] = {
    {109, 21, 21, 85, 255, "cross-hair centre dot"},
    {109, 22, 10, 85, 255, "cross-hair ring"},
    {110, 10, 10, 85, 128, "translucent square"},
    {110, 15, 4, 85, 255, "its opaque outline"},
    {111, 13, 13, -1, 0, "square outline, open inside"},
    {111, 13, 2, 85, 255, "square outline"},
    {112, 5, 5, 79, 255, "badge ground"},
    {112, 13, 13, 81, 255, "dot"},
    {113, 13, 13, 81, 255, "star, filled centre"},
    {114, 13, 15, 81, 255, "anchor shank"},
    {118, 13, 13, 81, 255, "cross"},
    {118, 5, 5, 79, 255, "badge ground"},
    {125, 10, 18, 81, 255, "buoy's dot"},
    {125, 19, 19, 79, 255, "badge ground right of the buoy"},
    {126, 13, 13, 79, 255, "ring, centre disc"},
    {126, 13, 6, 81, 255, "ring, cross bar"},
    {127, 13, 13, 81, 255, "sun disc"},
    {128, 8, 13, 79, 255, "moon, lit crescent"},
    {128, 16, 13, 81, 255, "moon, dark part"},
    {131, 13, 13, 79, 255, "dive stripe"},
    {131, 8, 17, 81, 255, "dive ground"},
    {131, 1, 5, -1, 0, "stripe clipped to the badge"},
    {131, 24, 21, -1, 0, "stripe clipped to the badge"},
    {132, 5, 5, 70, 255, "red badge"},
    {132, 13, 13, 70, 255, "red centre disc"},
    {132, 13, 6, 74, 255, "white cross bar"},
};

// The probes name colours by palette index, so one table serves all three palettes.
TEST_F(Waypoints, ColoursAtInteriorPoints) {
    for (int p = 0; p < 3; p++)
        expect_probes(Icons[p], probes, chartPaletteName[p]);
}

// The pictograms that are clipped stay inside their clip: the dark circle
// of "moon" covers nothing of the badge beyond the disc (the stripe of
// "dive" nothing beyond the badge: see the badge extent above).
TEST_F(Waypoints, MoonDarkensOnlyItsDisc) {
    for (int p = 0; p < 3; p++) {
        icon_set_st *set = Icons[p];
        const icon_entry_st &e = set->entries[128];
        int checked = 0;
        for (int y = 5; y <= 20; y++) {
            for (int x = 5; x <= 20; x++) {
                // Distances are taken from pixel centres to the hot spot at 13. The corner pixel
                // (5, 5) is 7.5 away on both axes, a squared distance of 112.5 against the limit
                // of 84.64, so it is checked.
                const double dx = x + 0.5 - 13, dy = y + 0.5 - 13;
                if (dx * dx + dy * dy < 9.2 * 9.2)  // the disc with its outline (radius 8.4)
                    continue;
                checked++;
                EXPECT_TRUE(isPaletteColour(straight_at(set->sheet, e.x + x, e.y + y), set->palette, 79))
                    << chartPaletteName[p] << " (" << x << ", " << y << ")";
            }
        }
        // Keeps the test from passing without looking at anything. With these bounds 5 pixels in
        // each corner lie beyond radius 9.2, 20 in all.
        EXPECT_GE(checked, 16);
    }
}

}  // namespace
