// Texts of distances, speeds and positions, and the typed-position parser.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "s57/navtext.h"

namespace {

// Checks the distance, speed and position texts against literal strings, then the parsers that
// read typed positions back. Most tests walk a table of inputs and expected texts, and the helpers
// dist, lat and lon check the return code and hand the text over as a string. One test joins both
// directions by parsing what the formatter wrote, and the last repeats a few calls under a locale
// with a decimal comma. DEG is the degree sign in UTF-8, kept as its own literal so that digits
// after it, as in "06.000", are not read into the hex escape.
#define DEG "\xC2\xB0"

// Holds only for texts that fit in 31 characters, where the returned length equals the stored one.
// A cut text returns the longer, uncut length, so BufferRules calls Dist2String directly.
std::string dist(int unit, double m, unsigned char flags)
{
    char buf[32];
    int n = Dist2String(buf, sizeof(buf), unit, m, flags);
    EXPECT_EQ(n, (int)std::strlen(buf));
    return buf;
}

TEST(Dist2String, SwitchesUnitsAndDecimals)
{
    // Pairs of rows sit on each side of a switch. Unit 1 leaves feet at 0.2 nautical miles, 0.2 *
    // 1852 = 370.4 m, so 370.39 still gives feet. The larger units show two decimals below 10 and
    // one from 10, and unit 1 shows none at 100. Flag 1 lets units 4 and 5 change to kilometres,
    // at 10000 m and 1852 m; without it 100000 m stays in metres and 1852 m in feet.
    struct {
        int unit;
        double m;
        unsigned char flags;
        const char *expect;
    } cases[] = {
        {1, 370.39, 0, "1215ft"},  {1, 370.4, 0, "0.20NM"},   {1, 1852, 0, "1.00NM"},    {1, 18520, 0, "10.0NM"},
        {1, 185200, 0, "100NM"},   {2, 321.8, 0, "1056ft"},   {2, 1609.344, 0, "1.00Mi"}, {3, 999, 0, "999m"},
        {3, 1000, 0, "1.00Km"},    {3, 19999, 0, "20.0Km"},   {4, 9999, 1, "9999m"},     {4, 10000, 1, "10.0Km"},
        {4, 100000, 0, "100000m"}, {4, 1.5, 0, "1.50m"},      {5, 1851, 1, "6073ft"},    {5, 1852, 1, "1.85Km"},
        {5, 1852, 0, "6076ft"},
    };
    for (const auto &c : cases) EXPECT_EQ(dist(c.unit, c.m, c.flags), c.expect) << c.unit << " " << c.m;
}

TEST(Dist2String, BufferRules)
{
    // Room for three characters and the terminator, so the seven characters of "100000m" are cut
    // to "100".
    char buf[4];
    EXPECT_EQ(Dist2String(nullptr, 10, 1, 1, 0), -1);
    EXPECT_EQ(Dist2String(buf, 0, 1, 1, 0), -1);
    // Cut, never overrun; the length snprintf reports is returned.
    EXPECT_EQ(Dist2String(buf, sizeof(buf), 4, 100000, 0), 7);
    EXPECT_STREQ(buf, "100");
}

TEST(Speed2String, UnitsAndDecimals)
{
    char buf[32];
    // One decimal is shown below 10 and none from 10 on, judged after conversion: 36 km/h is 10
    // m/s and prints without a decimal, while 3.6 km/h prints as 1.0. An unknown unit such as 7
    // gives "0.0" with no suffix and still counts as success.
    struct {
        int unit;
        double kmh;
        const char *expect;
    } cases[] = {{1, 9.94, "9.9KMH"}, {1, 10, "10KMH"},     {2, 16.09344, "10MPH"}, {3, 18.52, "10KTS"},
                 {3, 9.26, "5.0KTS"}, {4, 36, "10MSec"},    {4, 3.6, "1.0MSec"},     {7, 50, "0.0"}};
    for (const auto &c : cases) {
        ASSERT_GT(Speed2String(buf, sizeof(buf), c.unit, c.kmh), 0);
        EXPECT_STREQ(buf, c.expect) << c.unit << " " << c.kmh;
    }
    EXPECT_EQ(Speed2String(nullptr, 8, 1, 1), -1);
    EXPECT_EQ(Speed2String(buf, 0, 1, 1), -1);
}

TEST(AngleSplit, RollsOverAtTheShownPrecision)
{
    // The slots are sign, whole degrees, minutes and, for deg2dms, seconds.
    double o[4];
    // 0.9999995 of a degree is 59.99997 minutes, which four decimals would show as 60.0000, so the
    // degree goes up to 11 and the minutes to 0. The next input gives 59.99994, which can still be
    // shown and stays.
    ASSERT_EQ(deg2dm(10.9999995, o, 4), 0);
    EXPECT_EQ(o[0], 1);
    EXPECT_EQ(o[1], 11);
    EXPECT_EQ(o[2], 0);
    ASSERT_EQ(deg2dm(10.9999990, o, 4), 0);
    EXPECT_EQ(o[1], 10);
    EXPECT_NEAR(o[2], 59.99994, 1e-9);
    // The sign has a slot of its own because whole degrees of 0 could not carry it: -0.5 splits
    // into -1, 0 and 30.
    ASSERT_EQ(deg2dm(-0.5, o, 4), 0);
    EXPECT_EQ(o[0], -1);
    EXPECT_EQ(o[1], 0);
    EXPECT_NEAR(o[2], 30, 1e-12);
    // No decimals: nothing rolls over.
    ASSERT_EQ(deg2dm(10.99999999, o, 0), 0);
    EXPECT_EQ(o[1], 10);

    // The roll-over runs through two levels: 59.99964 seconds shows as 60.0 at one decimal, which
    // fills minute 59, which in turn fills degree 45.
    ASSERT_EQ(deg2dms(45.9999999, o, 1), 0);
    EXPECT_EQ(o[0], 1);
    EXPECT_EQ(o[1], 46);
    EXPECT_EQ(o[2], 0);
    EXPECT_EQ(o[3], 0);
    // 0.5125 of a degree is 30.75 minutes, and the 0.75 left over is 45 seconds.
    ASSERT_EQ(deg2dms(-12.5125, o, 0), 0);
    EXPECT_EQ(o[0], -1);
    EXPECT_EQ(o[1], 12);
    EXPECT_EQ(o[2], 30);
    EXPECT_NEAR(o[3], 45, 1e-6);
}

TEST(AngleSplit, RefusesDecimalsOutsideTheTable)
{
    // The sevens show whether a refused call has written to the output.
    double o[4] = {7, 7, 7, 7};
    EXPECT_EQ(deg2dm(1.5, o, 10), -1);
    EXPECT_EQ(deg2dm(1.5, o, -1), -1);
    EXPECT_EQ(deg2dms(1.5, o, 10), -1);
    EXPECT_EQ(deg2dm(1.5, nullptr, 2), -1);
    EXPECT_EQ(o[0], 7);
}

std::string lat(double v, int format, int flags, const char *const *symbols = nullptr)
{
    char buf[64];
    // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_EQ(Lat2String2(buf, sizeof(buf), v, format, symbols, flags), 0);
    return buf;
}

std::string lon(double v, int format, int flags)
{
    char buf[64];
    EXPECT_EQ(Long2String2(buf, sizeof(buf), v, format, nullptr, flags), 0);
    return buf;
}

TEST(PositionText, Formats)
{
    // Flags are bits. 1 drops the blank before the seconds, 2 adds two decimals, 4 leaves out
    // trailing parts that are zero, and 8 prints dashes for a value out of range or not a number;
    // 10 is 8 with 2. Without 8 an impossible value is printed as it is, so -1000 becomes 1000 S.
    // The dashes carry N or E whatever the sign. Format 4 is a plain signed number without symbol
    // or letter.
    struct {
        bool is_lat;
        double v;
        int format, flags;
        const char *expect;
    } cases[] = {
        {true, 45.5, 1, 0, "45.50000" DEG "N"},
        {true, 45.5, 1, 2, "45.5000000" DEG "N"},
        {true, 45.5125, 2, 0, "45" DEG "30.750'N"},
        {true, 45.5125, 2, 2, "45" DEG "30.75000'N"},
        {false, 5.1, 2, 0, "5" DEG "06.000'E"},
        {false, -5.1, 2, 0, "5" DEG "06.000'W"},
        {true, 45.5125, 3, 0, "45" DEG "30' 45.0\"N"},
        {true, 45.5125, 3, 1, "45" DEG "30'45.0\"N"},
        {true, 45.5, 3, 4, "45" DEG "30'N"},
        {true, 45.0, 3, 4, "45" DEG "N"},
        {true, 45.0, 3, 0, "45" DEG "00' 00.0\"N"},
        {true, -45.5125, 4, 0, "-45.512500"},
        {true, 10.9999999, 2, 0, "11" DEG "00.000'N"},   // minutes roll into the degree
        {true, 10.99999999, 3, 0, "11" DEG "00' 00.0\"N"},
        // Each side of the roll-over thresholds: half the last shown decimal of
        // the minutes, 0.05 of the seconds.
        {true, 10 + 59.99955 / 60, 2, 0, "11" DEG "00.000'N"},
        {true, 10 + 59.99945 / 60, 2, 0, "10" DEG "59.999'N"},
        {true, 10 + 59.9999955 / 60, 2, 2, "11" DEG "00.00000'N"},
        {true, 10 + 59.9999945 / 60, 2, 2, "10" DEG "59.99999'N"},
        {true, 10 + 59 / 60.0 + 59.96 / 3600, 3, 0, "11" DEG "00' 00.0\"N"},
        {true, 10 + 59 / 60.0 + 59.94 / 3600, 3, 0, "10" DEG "59' 59.9\"N"},
        {true, 0, 1, 0, "0.00000" DEG "N"},
        {true, -1000, 1, 0, "1000.00000" DEG "S"},
        {true, -1000, 1, 8, "-.-----" DEG "N"},
        {true, -1000, 1, 10, "-.-------" DEG "N"},
        {true, -1000, 2, 8, "--" DEG "--.---'N"},
        {true, -1000, 2, 10, "--" DEG "--.-----'N"},
        {true, -1000, 3, 8, "--" DEG "--' --.-\"N"},
        {true, -1000, 4, 8, "-.------"},
        {false, 181, 2, 8, "--" DEG "--.---'E"},
        {false, 180, 2, 8, "180" DEG "00.000'E"},
        {true, NAN, 1, 8, "-.-----" DEG "N"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.is_lat ? lat(c.v, c.format, c.flags) : lon(c.v, c.format, c.flags), c.expect)
            << c.v << " format " << c.format << " flags " << c.flags;
}

TEST(PositionText, SymbolsAndPairs)
{
    // A null entry falls back to the default mark for that place alone, so the minutes keep their
    // apostrophe between the two replaced symbols.
    const char *const sym[3] = {"d", nullptr, "s"};
    EXPECT_EQ(lat(45.5125, 3, 0, sym), "45d30' 45.0sN");

    char buf[64];
    // Arguments go longitude first, but the text puts latitude first, with two blanks between the
    // halves.
    ASSERT_EQ(LL2String2(buf, sizeof(buf), 12.25, -45.5125, 2, nullptr, 0), 0);
    EXPECT_STREQ(buf, "45" DEG "30.750'S  12" DEG "15.000'E");
    ASSERT_EQ(LL2String2(buf, sizeof(buf), 12.25, -45.5125, 4, nullptr, 0), 0);
    EXPECT_STREQ(buf, "-45.512500  12.250000");
    // These variants take one string that replaces the degree sign only; the minute mark stays the
    // default, as the "5*06.000'E" case shows.
    ASSERT_EQ(LL2String(buf, sizeof(buf), -12.25, 45.5, 1, "deg", 0), 0);
    EXPECT_STREQ(buf, "45.50000degN  12.25000degW");
    ASSERT_EQ(Lat2String(buf, sizeof(buf), 45.5125, 2, nullptr, 0), 0);
    EXPECT_STREQ(buf, "45" DEG "30.750'N");
    ASSERT_EQ(Long2String(buf, sizeof(buf), 5.1, 2, "*", 0), 0);
    EXPECT_STREQ(buf, "5*06.000'E");
}

TEST(PositionText, FailuresAndCutting)
{
    char buf[8];
    EXPECT_EQ(Lat2String2(nullptr, 8, 1, 1, nullptr, 0), -1);
    EXPECT_EQ(Lat2String2(buf, sizeof(buf), 1, 0, nullptr, 0), -1);
    EXPECT_EQ(Lat2String2(buf, sizeof(buf), 1, 5, nullptr, 0), -1);
    EXPECT_EQ(Lat2String2(buf, 0, 1, 1, nullptr, 0), -1);
    EXPECT_EQ(Lat2String2(buf, -5, 1, 1, nullptr, 0), -1);
    EXPECT_EQ(LL2String2(buf, sizeof(buf), 1, 1, 9, nullptr, 0), -1);
    // A text longer than the buffer is cut.
    ASSERT_EQ(LL2String2(buf, sizeof(buf), 12.25, 45.5, 1, nullptr, 0), 0);
    EXPECT_STREQ(buf, "45.5000");
    // Each half of a pair holds at most 23 characters.
    char big[128];
    // "1.00000" takes 7 of the 23 characters and leaves 16 for the symbol, so its tail and the
    // hemisphere letter are lost in both halves.
    const char *const longsym[3] = {"<degrees-symbol-long>", nullptr, nullptr};
    ASSERT_EQ(LL2String2(big, sizeof(big), 1, 1, 1, longsym, 0), 0);
    EXPECT_STREQ(big, "1.00000<degrees-symbol-  1.00000<degrees-symbol-");
}

TEST(PositionText, AuxDblTrunc)
{
    char buf[20];
    // The second argument is the least number of whole digits, filled with zeros, and the third
    // the number of decimals. A longer whole part is kept in full, and -1 decimals gives six.
    EXPECT_STREQ(auxDblTrunc(6.0, 2, 3, buf, sizeof(buf)), "06.000");
    EXPECT_STREQ(auxDblTrunc(123.456789, 2, 2, buf, sizeof(buf)), "123.45");  // cut, not rounded
    EXPECT_STREQ(auxDblTrunc(5.25, 3, 0, buf, sizeof(buf)), "005");
    EXPECT_STREQ(auxDblTrunc(5.25, 1, -1, buf, sizeof(buf)), "5.250000");
    EXPECT_STREQ(auxDblTrunc(0.5, 1, 1, buf, sizeof(buf)), "0.5");
    EXPECT_EQ(auxDblTrunc(1, 1, 1, nullptr, 20), nullptr);
}

TEST(PositionText, CompassAndDepth)
{
    // Sectors are 22.5 degrees wide and centred on their direction, so N ends just before 11.25
    // and starts again at 348.75. Angles outside the circle and NaN give an empty text, not a null
    // pointer.
    EXPECT_STREQ(auxCompass2Quadrant(11.24), "N");
    EXPECT_STREQ(auxCompass2Quadrant(11.25), "NNE");
    EXPECT_STREQ(auxCompass2Quadrant(90), "E");
    EXPECT_STREQ(auxCompass2Quadrant(348.75), "N");
    EXPECT_STREQ(auxCompass2Quadrant(359.9), "N");
    EXPECT_STREQ(auxCompass2Quadrant(-20), "");
    EXPECT_STREQ(auxCompass2Quadrant(400), "");
    EXPECT_STREQ(auxCompass2Quadrant(NAN), "");
    // This is not rounding at one half: 3.65 stays at 3 and 3.66 goes up to 4.
    EXPECT_EQ(auxDepthFeetRound(3.66), 4);
    EXPECT_EQ(auxDepthFeetRound(3.65), 3);
    EXPECT_EQ(auxDepthFeetRound(3.0), 3);
}

// ---------------------------------------------------------------- parsing

TEST(String2LL, Table)
{
    // Latitude comes first in all the accepted texts. A hemisphere letter may stand before or
    // after its number, in either case, and S or W makes the value negative: 45 30 20.5 S is -(45
    // + 30/60 + 20.5/3600).
    struct {
        const char *text;
        int rc;
        double lat, lon;
    } cases[] = {
        {"45.5 -12.25", 0, 45.5, -12.25},
        {"  45.5\t-12.25  \n", 0, 45.5, -12.25},
        {"-45.5 12", 0, -45.5, 12},
        {"N45 30.5 W012 15.5", 0, 45.508333333, -12.258333333},
        {"45" DEG "30'N 12" DEG "15'E", 0, 45.5, 12.25},
        {"45" DEG "30.5'S 12" DEG "15.5'W", 0, -45.508333333, -12.258333333},
        {"45 30 20.5 S 12 E", 0, -45.505694444, 12},
        {"45.5,-12.25", 0, 45.5, -12.25},
        {"45.5N 12.25E", 0, 45.5, 12.25},
        {"s45.5 w12.25", 0, -45.5, -12.25},
        // Degrees and minutes separated by blanks are no plain pair.
        {"45 30.5 N 12 15.5 E", 0, 45.508333333, 12.258333333},
        // Without letters a number after the decimal minutes ends the reading.
        {"45 30.5 12 15.5", -1, 0, 0},
        // A plain pair is range-checked.
        {"95 10", -1, 0, 0},
        {"45 190", -1, 0, 0},
        {"90 -180", 0, 90, -180},
        {"95N 10E", -1, 0, 0},
        // No latitude and longitude: no position.
        {"12.5", -1, 0, 0},
        {"", -1, 0, 0},
        {"   ", -1, 0, 0},
        {"N E", -1, 0, 0},
        {"hello", -1, 0, 0},
        {"45N", -1, 0, 0},
        {"-", -1, 0, 0},
    };
    for (const auto &c : cases) {
        // Both start values lie outside any valid position and differ from each other, so a
        // refused text that wrote to either output would be noticed.
        double la = 777, lo = 888;
        EXPECT_EQ(String2LL(c.text, &lo, &la), c.rc) << "[" << c.text << "]";
        if (c.rc == 0) {
            EXPECT_NEAR(la, c.lat, 1e-6) << c.text;
            EXPECT_NEAR(lo, c.lon, 1e-6) << c.text;
        } else {
            EXPECT_EQ(la, 777) << c.text;
            EXPECT_EQ(lo, 888) << c.text;
        }
    }
    double a, b;
    EXPECT_EQ(String2LL(nullptr, &a, &b), -1);
    // "1 2" is a valid plain pair, so only the null output can cause the refusal.
    EXPECT_EQ(String2LL("1 2", nullptr, &b), -1);
    EXPECT_EQ(String2LL("1 2", &a, nullptr), -1);
}

TEST(String2LL, ParsesBackWhatTheFormatterWrites)
{
    // Longitude first, as LL2String2 takes it. The pair near zero has 0 whole degrees, so in the
    // formats with letters its sign survives only through the hemisphere letter.
    const double pos[][2] = {{12.25, -45.5125}, {-179.99, 89.5}, {0.0166, -0.0083}, {151.2093, -33.8688},
                             {-70.25, 41.3}};
    for (const auto &p : pos) {
        for (int format = 1; format <= 4; format++) {
            char buf[64];
            ASSERT_EQ(LL2String2(buf, sizeof(buf), p[0], p[1], format, nullptr, 0), 0);
            double lo, la;
            ASSERT_EQ(String2LL(buf, &lo, &la), 0) << buf;
            // Each tolerance is wider than the rounding of its format: a tenth of a second for
            // format 3, a thousandth of a minute for format 2, both turned into degrees, and 1e-5
            // for the formats with five and six decimals.
            double tol = format == 3 ? 0.1 / 3600 : (format == 2 ? 0.001 / 60 : 1e-5);
            EXPECT_NEAR(la, p[1], tol) << buf;
            EXPECT_NEAR(lo, p[0], tol) << buf;
        }
    }
}

TEST(String2Coord, SingleCoordinates)
{
    double v = 0;
    const char *end = nullptr;
    const char *t1 = "45 30 20.5 S";
    ASSERT_EQ(String2Lat(t1, &v, &end), 0);
    EXPECT_NEAR(v, -45.50569444, 1e-7);
    EXPECT_EQ(end, t1 + std::strlen(t1));
    const char *t2 = "45.5E";
    // E is no latitude letter, so reading stops in front of it and still succeeds; end then points
    // at the E, four characters in.
    ASSERT_EQ(String2Lat(t2, &v, &end), 0);
    EXPECT_EQ(v, 45.5);
    EXPECT_EQ(end, t2 + 4);
    const char *t3 = "";
    v = 5;
    ASSERT_EQ(String2Lat(t3, &v, &end), 0);  // the single parsers keep: empty is 0
    EXPECT_EQ(v, 0);
    EXPECT_EQ(end, t3);
    v = 5;
    // A value out of range fails and leaves the earlier 5 in place. The end pointer may be null.
    EXPECT_EQ(String2Lat("91", &v, nullptr), -1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(String2Long("181", &v, nullptr), -1);
    ASSERT_EQ(String2Long("179 59.9 W", &v, nullptr), 0);
    EXPECT_NEAR(v, -179.998333333, 1e-8);
    const char *t4 = "12 15 E 45N";
    ASSERT_EQ(String2Long(t4, &v, &end), 0);
    EXPECT_EQ(v, 12.25);
    // end lies just behind the E that closes the longitude, so a caller could go on reading from "
    // 45N".
    EXPECT_EQ(end, t4 + 7);
    // A fourth number sends the rest of the text to be ignored.
    ASSERT_EQ(String2Lat("10 20 30 40 S", &v, nullptr), 0);
    // The S comes after the fourth number and is ignored with it, so the value stays positive.
    EXPECT_NEAR(v, 10 + 20 / 60.0 + 30 / 3600.0, 1e-12);
    EXPECT_EQ(String2Lat(nullptr, &v, nullptr), -1);
    // A number too large for a double is out of range, not a crash.
    EXPECT_EQ(String2Lat("1e999", &v, nullptr), -1);
}

TEST(NavText, IndependentOfTheProcessLocale)
{
    const char *old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    std::string saved = old ? old : "C";
    // A failed setlocale changes nothing, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    char buf[64];
    EXPECT_EQ(Dist2String(buf, sizeof(buf), 1, 1852, 0), 6);
    EXPECT_STREQ(buf, "1.00NM");
    ASSERT_EQ(LL2String2(buf, sizeof(buf), 12.25, -45.5125, 2, nullptr, 0), 0);
    EXPECT_STREQ(buf, "45" DEG "30.750'S  12" DEG "15.000'E");
    double lo = 0, la = 0;
    // Under this locale the C library's own number reading expects a comma and would stop at the
    // point, giving 45 instead of 45.5.
    ASSERT_EQ(String2LL("45.5 -12.25", &lo, &la), 0);
    EXPECT_EQ(la, 45.5);
    EXPECT_EQ(lo, -12.25);
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
