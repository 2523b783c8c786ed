// The alarm settings page's texts: number format, reading of typed values,
// the ignored MMSI, unit maps and the status texts of alarm records.
#include <gtest/gtest.h>

#include <clocale>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <limits>

#include "comm/alarmvalues.h"
#include "gps/nmea_config.h"
#include "s57/units.h"

namespace {

std::string fmt(double v)
{
    wxString s;
    auxDouble2String(v, s);
    return s.utf8_string();
}

TEST(AlarmValues, NumberFormat)
{
    struct {
        double v;
        const char *text;
    } const cases[] = {
        {1.999, "2.00"}, {2, "2.0"}, {9.96, "10.0"}, {10, "10"}, {-20, "-20.00"},
        {0, "0.00"}, {1852, "1852"}, {0.125, "0.12"}, {std::nan(""), "nan"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.text, fmt(c.v)) << c.v;
}

// A long number is shown with all its digits: cut short it would be another
// number, and the field would show a value that is not the stored one.
TEST(AlarmValues, NumberFormatKeepsEveryDigit)
{
    for (double v : {1e100, 1e305, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max()}) {
        const std::string text = fmt(v);
        double back = 0;
        ASSERT_TRUE(alarmParseNumber(wxString::FromUTF8(text), &back)) << text;
        EXPECT_EQ(v, back) << text;
    }
    EXPECT_EQ(101u, fmt(1e100).size());
}

// A distance of 1852 m as the five distance units show it.
TEST(AlarmValues, OneNauticalMileInEveryUnit)
{
    const char *want[] = {"1.00", "1.15", "1.85", "1852", "6076"};
    for (int sel = 0; sel < 5; sel++) {
        int code = alarmDistSel2Code(sel);
        double shown = 0;
        ASSERT_EQ(0, DistanceConvert(&shown, 1852.0, code, DIST_M));
        EXPECT_EQ(want[sel], fmt(shown)) << sel;
        EXPECT_EQ(sel, alarmDistCode2Sel(code));
    }
}

TEST(AlarmValues, ParseNumber)
{
    struct {
        const char *text;
        bool ok;
        double v;
    } const cases[] = {
        // No blanks at either end: a field's text has none.
        {"5", true, 5},       {"  2.5", false, 0},  {"2.5 ", false, 0}, {"1,5", false, 0},
        {"", false, 0},       {"abc", false, 0},    {"-0.5", true, -0.5},
        {"inf", false, 0},    {"-inf", false, 0},   {"nan", false, 0},  {"NAN(1)", false, 0},
        {"infinity", false, 0}, {"1e400", false, 0},
        // Only digits, a sign and one point, as typing can make them: no
        // exponent and no hexadecimal, which a paste would otherwise bring.
        {"0x10", false, 0},   {"0x1p3", false, 0},  {"1e3", false, 0},  {"1E-3", false, 0},
        {"25.", true, 25},    {".5", true, 0.5},    {"-.5", true, -0.5}, {"+2", true, 2},
        {".", false, 0},      {"-", false, 0},      {"1.2.3", false, 0}, {"1 2", false, 0},
        {"\t 7", false, 0},
        // 310 digits: beyond a double's range.
        {"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
         false, 0},
    };
    for (const auto &c : cases) {
        double v = -99;
        EXPECT_EQ(c.ok, alarmParseNumber(wxString::FromUTF8(c.text), &v)) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(c.v, v) << c.text;
        } else {
            EXPECT_EQ(-99, v) << c.text;
        }
    }
}

TEST(AlarmValues, ParseIgnoresTheProcessLocale)
{
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale";
    double v = 0;
    EXPECT_TRUE(alarmParseNumber("2.5", &v));
    EXPECT_EQ(2.5, v);
    EXPECT_FALSE(alarmParseNumber("2,5", &v));
    EXPECT_EQ("2.5", fmt(2.5));
    EXPECT_EQ("0.25", fmt(0.25));
    setlocale(LC_NUMERIC, "C");
}

struct EntryCase {
    const char *text;
    int unit;
    int rc;
    double metres;
};

// The four lengths share the rule of the loader: a finite number of metres,
// not below 0.
TEST(AlarmValues, LengthEntry)
{
    const std::string overflowNm = "1" + std::string(305, '0');  // 1e305 nm: beyond a double in metres
    const EntryCase cases[] = {
        {"", DIST_NM, ALARM_ENTRY_STORE, 0},     {"+", DIST_M, ALARM_ENTRY_STORE, 0},
        {"1", DIST_NM, ALARM_ENTRY_STORE, 1852},
        {"100", DIST_FT, ALARM_ENTRY_STORE, 30.480370641307}, {"0.5", DIST_KM, ALARM_ENTRY_STORE, 500},
        {"1,5", DIST_M, ALARM_ENTRY_REFUSED, 0}, {"x", DIST_M, ALARM_ENTRY_REFUSED, 0},
        // A negative length is refused like an unreadable one, and so is a
        // lone minus sign, which could only lead there.
        {"-5", DIST_M, ALARM_ENTRY_REFUSED, 0},  {"-0.1", DIST_NM, ALARM_ENTRY_REFUSED, 0},
        {"-", DIST_NM, ALARM_ENTRY_REFUSED, 0},  {"-0", DIST_M, ALARM_ENTRY_REFUSED, 0},
        {"inf", DIST_M, ALARM_ENTRY_REFUSED, 0}, {"nan", DIST_M, ALARM_ENTRY_REFUSED, 0},
        {"1e3", DIST_M, ALARM_ENTRY_REFUSED, 0}, {"0x10", DIST_M, ALARM_ENTRY_REFUSED, 0},
        {overflowNm.c_str(), DIST_NM, ALARM_ENTRY_REFUSED, 0},
        {overflowNm.c_str(), DIST_M, ALARM_ENTRY_STORE, 1e305},
    };
    for (int measure : {NMEA_MEASURE_ARRIVAL_DIST, NMEA_MEASURE_XTE_DIST, NMEA_MEASURE_ANCHOR_RADIUS,
                        NMEA_MEASURE_CPA_DIST}) {
        for (const EntryCase &c : cases) {
            double m = -7;
            EXPECT_EQ(c.rc, alarmMeasureEntry(c.text, measure, c.unit, &m)) << measure << " " << c.text;
            EXPECT_NEAR(c.rc == ALARM_ENTRY_STORE ? c.metres : -7, m, 1e-9 * std::max(1.0, std::fabs(c.metres)))
                << measure << " " << c.text;
        }
    }
}

TEST(AlarmValues, DepthDimensionAndOffsetEntries)
{
    double m = -7;
    // Depths: a negative value is refused as the loader would refuse it.
    for (int measure : {NMEA_MEASURE_MIN_DEPTH, NMEA_MEASURE_DRAUGHT}) {
        m = -7;
        EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmMeasureEntry("-5", measure, DEPTH_FT, &m));
        EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmMeasureEntry("-1.5", measure, DEPTH_M, &m));
        EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmMeasureEntry("-", measure, DEPTH_M, &m));
        EXPECT_EQ(-7, m);
        EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmMeasureEntry("2 ", measure, DEPTH_M, &m));
        EXPECT_EQ(ALARM_ENTRY_STORE, alarmMeasureEntry("5", measure, DEPTH_FT, &m));
        EXPECT_NEAR(1.524, m, 1e-3);
        EXPECT_EQ(ALARM_ENTRY_STORE, alarmMeasureEntry("", measure, DEPTH_M, &m));
        EXPECT_EQ(0, m);
    }

    const EntryCase dims[] = {
        {"1000", DIST_M, ALARM_ENTRY_STORE, 1000},   {"1000.1", DIST_M, ALARM_ENTRY_REFUSED, 0},
        {"3280", DIST_FT, ALARM_ENTRY_STORE, 999.756}, {"3281", DIST_FT, ALARM_ENTRY_REFUSED, 0},
        {"", DIST_FT, ALARM_ENTRY_STORE, 0},         {"-1", DIST_M, ALARM_ENTRY_REFUSED, 0},
        {"nan", DIST_M, ALARM_ENTRY_REFUSED, 0},     {"0", DIST_M, ALARM_ENTRY_STORE, 0},
        {"-", DIST_M, ALARM_ENTRY_REFUSED, 0},       {"+", DIST_M, ALARM_ENTRY_STORE, 0},
    };
    for (int measure : {NMEA_MEASURE_DIM_BOW, NMEA_MEASURE_DIM_STERN, NMEA_MEASURE_DIM_PORT, NMEA_MEASURE_DIM_STBD}) {
        for (const EntryCase &c : dims) {
            m = -7;
            EXPECT_EQ(c.rc, alarmMeasureEntry(c.text, measure, c.unit, &m)) << measure << " " << c.text;
            EXPECT_NEAR(c.rc == ALARM_ENTRY_STORE ? c.metres : -7, m, 1e-3) << measure << " " << c.text;
        }
    }
    EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmMeasureEntry("1", NMEA_MEASURE_COUNT, DIST_M, &m));

    // The transducer offset stays signed: its sign comes from Keel or
    // Waterline, and a sign in the text is refused, which the field would
    // show but not store.
    EXPECT_EQ(ALARM_ENTRY_STORE, alarmSounderEntry("2", DEPTH_M, true, &m));
    EXPECT_EQ(2, m);
    EXPECT_EQ(ALARM_ENTRY_STORE, alarmSounderEntry("2", DEPTH_M, false, &m));
    EXPECT_EQ(-2, m);
    EXPECT_EQ(ALARM_ENTRY_STORE, alarmSounderEntry("1.5", DEPTH_FT, false, &m));
    EXPECT_NEAR(-0.4572, m, 1e-4);
    EXPECT_EQ(ALARM_ENTRY_STORE, alarmSounderEntry("", DEPTH_M, false, &m));
    EXPECT_EQ(0, m);
    m = 5;
    EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmSounderEntry("-2", DEPTH_M, true, &m));
    EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmSounderEntry("-1.5", DEPTH_M, false, &m));
    EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmSounderEntry("+1.5", DEPTH_M, true, &m));
    EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmSounderEntry("1-", DEPTH_M, true, &m));
    EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmSounderEntry("-", DEPTH_M, true, &m));
    EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmSounderEntry("+", DEPTH_M, true, &m));
    EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmSounderEntry(" 2", DEPTH_M, true, &m));
    EXPECT_EQ(ALARM_ENTRY_REFUSED, alarmSounderEntry("1e3", DEPTH_M, true, &m));
    EXPECT_EQ(5, m);
}

TEST(AlarmValues, MMSIEntry)
{
    struct {
        const char *text;
        int rc;
        uint32_t mmsi;
    } const cases[] = {
        {"", ALARM_MMSI_NONE, 0xFFFFFFFFu},
        {" \t ", ALARM_MMSI_NONE, 0xFFFFFFFFu},
        {" 211234567\t\r\n ", ALARM_MMSI_STORE, 211234567u},
        {"000000123", ALARM_MMSI_STORE, 123u},
        {"4294967294", ALARM_MMSI_STORE, 4294967294u},
        // The file's value for none, and larger numbers, are no MMSI: the
        // field keeps what it had, never none nor the number cut to 32 bits.
        {"4294967295", ALARM_MMSI_REFUSED, 77u},
        {"4294967296", ALARM_MMSI_REFUSED, 77u},
        {"99999999999999999999999", ALARM_MMSI_REFUSED, 77u},
        {"999999999999999999999999999999", ALARM_MMSI_REFUSED, 77u},
        {"0000000000000000000000000000001", ALARM_MMSI_STORE, 1u},
        {"21123a567", ALARM_MMSI_REFUSED, 77u},
        {"-1", ALARM_MMSI_REFUSED, 77u},
        {"+1", ALARM_MMSI_REFUSED, 77u},
        {"1 2", ALARM_MMSI_REFUSED, 77u},
    };
    for (const auto &c : cases) {
        uint32_t mmsi = 77;
        EXPECT_EQ(c.rc, alarmMMSIEntry(c.text, &mmsi)) << c.text;
        EXPECT_EQ(c.mmsi, mmsi) << c.text;
    }
    EXPECT_EQ("000000123", alarmMMSIText(123).utf8_string());
    EXPECT_EQ("", alarmMMSIText(0xFFFFFFFFu).utf8_string());
    EXPECT_EQ("4294967294", alarmMMSIText(4294967294u).utf8_string());
}

TEST(AlarmValues, UnitMaps)
{
    EXPECT_EQ(-1, alarmDistSel2Code(5));
    EXPECT_EQ(-1, alarmDistSel2Code(-1));
    EXPECT_EQ(0, alarmDistCode2Sel(9));
    EXPECT_EQ(DEPTH_FT, alarmDepthSel2Code(0));
    EXPECT_EQ(DEPTH_M, alarmDepthSel2Code(1));
    EXPECT_EQ(-1, alarmDepthSel2Code(2));
    EXPECT_EQ(1, alarmDepthCode2Sel(DEPTH_M));
    EXPECT_EQ(0, alarmDepthCode2Sel(7));
    EXPECT_EQ(DIST_FT, alarmSmallSel2Code(0));
    EXPECT_EQ(DIST_M, alarmSmallSel2Code(1));
    EXPECT_EQ(1, alarmSmallCode2Sel(DIST_M));
    EXPECT_EQ(0, alarmSmallCode2Sel(DIST_NM));
}

TEST(AlarmValues, StatusTextBoundAndLenient)
{
    char field[32];
    // 31 letters and the first byte of a two-byte character fill the field
    // without a NUL: the letters stay, the cut character is dropped.
    memset(field, 'A', 31);
    field[31] = '\xC3';
    wxString s = alarmStatusText(field);
    EXPECT_EQ(std::string(31, 'A'), s.utf8_string());
    // Valid UTF-8 is kept; a stray 8-bit byte is taken as Latin-1.
    EXPECT_EQ("Depth 2.1\xC2\xB0 ok", alarmStatusText("Depth 2.1\xC2\xB0 ok").utf8_string());
    EXPECT_EQ("5\xC2\xB0", alarmStatusText("5\xB0").utf8_string());
    EXPECT_EQ("\xC3\xA4x", alarmStatusText("\xC3\xA4x\0zzz").utf8_string());
    EXPECT_EQ("", alarmStatusText(nullptr).utf8_string());
    // A full field without NUL reads exactly 32 bytes.
    char full[40];
    memset(full, 'B', sizeof full);
    EXPECT_EQ(32u, alarmStatusText(full).length());
}

// Byte sequences that are no UTF-8 character (overlong forms, surrogates,
// code points beyond U+10FFFF, a lead byte without its continuation) are
// taken byte by byte as Latin-1; the characters at the edges of the valid
// ranges are kept whole.
TEST(AlarmValues, StatusTextRefusesMalformedUtf8)
{
    const struct {
        const char *name, *in, *out;
    } cases[] = {
        {"overlong two bytes", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", "\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF"},
        {"first surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"last surrogate", "\xED\xBF\xBF", "\xC3\xAD\xC2\xBF\xC2\xBF"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", "\xC3\xB8\xC2\x88\xC2\x80\xC2\x80\xC2\x80"},
        {"lead before a letter", "\xC3" "A", "\xC3\x83" "A"},
        {"lone continuation", "\x80" "a", "\xC2\x80" "a"},
        {"U+D7FF below the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"U+E000 above the surrogates", "\xEE\x80\x80", "\xEE\x80\x80"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"U+0080", "\xC2\x80", "\xC2\x80"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.out, alarmStatusText(c.in).utf8_string()) << c.name;
}

// The 32-byte field ends inside a character whose remaining bytes follow in
// memory: the text stops before that character and never takes the bytes
// beyond the field.
TEST(AlarmValues, StatusTextStopsAtTheFieldsEnd)
{
    const struct {
        const char *name;
        size_t letters;
        const char *character;  // starts right after the letters
        size_t kept;
    } cases[] = {
        {"two bytes, one inside", 31, "\xC3\xA4", 31},
        {"three bytes, two inside", 30, "\xE2\x82\xAC", 30},
        {"four bytes, three inside", 29, "\xF0\x9F\x98\x80", 29},
        {"four bytes, one inside", 31, "\xF0\x9F\x98\x80", 31},
        {"four bytes, all inside", 28, "\xF0\x9F\x98\x80", 29},
    };
    for (const auto &c : cases) {
        char buf[48];
        memset(buf, 'Z', sizeof buf);
        buf[sizeof buf - 1] = '\0';
        memset(buf, 'A', c.letters);
        memcpy(buf + c.letters, c.character, strlen(c.character));
        std::string s = alarmStatusText(buf).utf8_string();
        EXPECT_EQ(std::string(c.letters, 'A'), s.substr(0, c.letters)) << c.name;
        EXPECT_EQ(c.kept, alarmStatusText(buf).length()) << c.name << ": " << s;
        EXPECT_EQ(std::string::npos, s.find('Z')) << c.name;
    }
}

}  // namespace
