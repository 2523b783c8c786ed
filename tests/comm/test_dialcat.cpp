// The instrument catalogue's lookups.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "comm/dialcat.h"

namespace {

// Checks the instrument catalogue nmea_dials, one table that mixes instruments with heading rows
// and ends in an empty row. Lookups by index give a row's name, text and width, and findDialByName
// leads from a name back to the index. Headings have an empty name and width 0, while indexes
// outside the rows give null.
TEST(DialCatalogue, Lookups) {
    const char *const heading0 = "---------- GPS & Position ----------";
    struct row_case {
        int index;
        bool makes;           // makeDial may create something
        const char *name;     // NULL: NULL expected
        const char *info;
        int width;
    } cases[] = {
        {0, false, "", heading0, 0},
        {1, true, "POS", "GPS Position (Lat/Lon)", 10},
        {4, true, "GPSSAT", "GPS Satellite Status", 18},
        {5, false, "", "---------- Course & Speed ----------", 0},
        {14, false, "", "----------- Vessel Info ------------", 0},
        {17, false, "", "--------------- Depth --------------", 0},
        {21, false, "", "--------------- Wind ---------------", 0},
        {25, false, "", "------------ Navigation ------------", 0},
        {36, false, "", "------------ Environment -----------", 0},
        {38, false, "", "------------- Anchorage ------------", 0},
        {39, true, "ANCHOR", "Anchor Distance/Angle (Analog)", 10},
        {40, false, nullptr, nullptr, 0},
        {41, false, nullptr, nullptr, 0},
        {-1, false, nullptr, nullptr, 0},
        {INT32_MIN, false, nullptr, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        // Called only where null is expected, so no dial is ever built from these null arguments.
        if (!c.makes) {
            EXPECT_EQ(nullptr, makeDial(c.index, nullptr, -1, nullptr));
        }
        if (c.name) {
            EXPECT_STREQ(c.name, getDialName(c.index));
            EXPECT_STREQ(c.info, getDialInfo(c.index));
        } else {
            EXPECT_EQ(nullptr, getDialName(c.index));
            EXPECT_EQ(nullptr, getDialInfo(c.index));
        }
        EXPECT_EQ(c.width, getDialWidth(c.index));
    }
}

// The whole name has to match, ignoring case: "CO" and "COGX" both miss COG. An empty name must
// give -1 although the headings carry empty names.
TEST(DialCatalogue, FindByName) {
    struct name_case {
        const char *name;
        int index;
    } cases[] = {
        {"cog", 7}, {"COG", 7}, {"Gpssat", 4}, {"anchor", 39}, {"POS", 1}, {"etad", 35},
        {"", -1},   {nullptr, -1}, {"COGX", -1}, {"CO", -1}, {"----------", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(c.index, findDialByName(c.name)) << (c.name ? c.name : "NULL");
}

// 32 instruments and 8 headings; every instrument's name leads back to its row.
TEST(DialCatalogue, EveryRow) {
    int instruments = 0, headings = 0;
    // Stops before the last row, the empty end marker checked below. The 40 rows visited are the
    // 32 instruments plus the 8 headings.
    for (int i = 0; i < NMEA_DIAL_ROWS - 1; i++) {
        SCOPED_TRACE(i);
        const nmea_dial_st &row = nmea_dials[i];
        ASSERT_NE(nullptr, row.name);
        ASSERT_NE(nullptr, row.info);
        if (row.create) {
            instruments++;
            // This also fails if two instruments share a name, since a lookup can return only one
            // of them.
            EXPECT_EQ(i, findDialByName(row.name));
            EXPECT_GT(row.width, 0);
        } else {
            headings++;
            EXPECT_STREQ("", row.name);
            EXPECT_EQ(0, row.width);
        }
    }
    EXPECT_EQ(32, instruments);
    EXPECT_EQ(8, headings);
    const nmea_dial_st &end = nmea_dials[NMEA_DIAL_ROWS - 1];
    EXPECT_TRUE(!end.create && !end.name && !end.info && end.width == 0);
}

} // namespace
