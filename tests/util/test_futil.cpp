/*
 * Checks the helper library's time, file, path, sort and memory functions against tables of fixed
 * inputs and against independent answers from the C and C++ libraries. File tests work inside a
 * TempDir that goes away with its contents, time tests pin the zone with a ScopedTZ, and lists
 * returned by a search pass through take_list, which counts and frees them. Some tests change
 * state that belongs to the whole process: the TZ variable, the locale, the write and sync steps
 * of the checked copy, and the log function and mask. These are put back before the test ends,
 * because later tests in the same program rely on the normal ones.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/gps/child_status_util.h"
#include "util/futil.h"
#include "util/rc_log.h"
#include "util/strutil.h"
#include "tests/support/temp_path.h"

namespace {

// Sets TZ for the life of the object (each test program is its own process).
struct ScopedTZ {
    // Holds a value only when had is true.
    std::string old;
    // Tells a TZ that was unset from one set to an empty text, since the two are restored
    // differently.
    bool had;
    explicit ScopedTZ(const char *tz)
    {
        const char *o = getenv("TZ");
        had = o != nullptr;
        // The text is copied because the setenv below may change the storage that getenv pointed
        // to.
        if (had) old = o;
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again; localtime_r is not required to do so by itself.
        tzset();
    }
    // Puts back the earlier TZ or its absence and has the C library reread it. Nested objects
    // unwind in reverse order, so the outer zone is in force again after an inner block.
    ~ScopedTZ()
    {
        if (had) setenv("TZ", old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

// A directory that belongs to one test. Keep it as a local and do not copy it, because each copy
// would remove the directory when it is destroyed.
struct TempDir {
    std::string path;
    TempDir()
    {
        path = vt_test::make_temp_dir("vt_futil_");
        // Stops the program, since with an empty path a name such as "sub" would become "/sub" and
        // the tests would write to the root directory. A gtest ASSERT cannot be used in a
        // constructor.
        if (path.empty()) abort();
    }
    ~TempDir()
    {
        // The quotes keep a path with spaces in one piece. rm does not follow the symbolic links
        // it meets in the tree, so only the links themselves go.
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0) { /* best effort */ }
    }
    // Joins with one slash and checks nothing, so n may hold several parts ("sub/y.txt") and need
    // not exist yet.
    std::string operator/(const std::string &n) const { return path + "/" + n; }
};

// Writes a small file, replacing its content if it exists. The length of -1 means up to the
// terminating NUL, so text with a NUL inside needs misc_writefile with a real length. A failed
// ASSERT here leaves only this helper; the calling test goes on.
void touch(const std::string &p, const char *text = "x")
{
    ASSERT_EQ(0, misc_writefile(p.c_str(), text, -1)) << p;
}

// Takes ownership of a NULL-terminated list: copies the names into a set, because the order of a
// directory search is not fixed, then frees the list. The reported count n is compared with the
// entries actually walked, so count and terminator must agree. With strip "/tmp/d/", the entry
// "/tmp/d/sub/y.txt" becomes "sub/y.txt".
std::set<std::string> take_list(char **list, int n, const std::string &strip = "")
{
    std::set<std::string> out;
    int k = 0;
    for (char **p = list; p && *p; p++, k++) {
        std::string s = *p;
        // An entry without the prefix is kept whole, so a path from the wrong place shows up in
        // the comparison.
        if (!strip.empty() && s.compare(0, strip.size(), strip) == 0) s = s.substr(strip.size());
        out.insert(s);
    }
    if (list) misc_freestrlist(list);
    EXPECT_EQ(n, k);
    return out;
}

// Gives the tests readable UTC instants instead of raw numbers. It relies on misc_utc_seconds,
// which the UtcSeconds test checks against gmtime_r. EXPECT is used because ASSERT needs a
// function that returns void.
int64_t utc(int y, int mo, int d, int h, int mi, int s)
{
    int64_t v = 0;
    EXPECT_EQ(0, misc_utc_seconds(y, mo, d, h, mi, s, &v));
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// NMEA time and date

TEST(Hms2DaySec, Table)
{
    // Rows for hhmmss with an optional fraction. "123456.78" is 12 * 3600 + 34 * 60 + 56 = 45296
    // seconds and 780 ms. The fraction is cut to whole milliseconds, not rounded up: .999999 gives
    // 999.
    struct Case {
        const char *text;
        // MISC_TIME_INVALID marks refused text; ms must then be 0.
        int32_t secs;
        int ms;
    } cases[] = {
        {"123456.78", 45296, 780},
        {"123456.57", 45296, 570},  // no binary-fraction rounding down to 569
        {"123456.999999", 45296, 999},
        {"123456.5", 45296, 500},
        {"123456.", 45296, 0},
        {"123456", 45296, 0},
        {"000000", 0, 0},  // midnight is a valid time, distinct from failure
        {"235959", 86399, 0},
        {"235960", 86400, 0},  // leap second
        {"12345", MISC_TIME_INVALID, 0},
        {"", MISC_TIME_INVALID, 0},
        {"12a456", MISC_TIME_INVALID, 0},
        {" 23456", MISC_TIME_INVALID, 0},
        {"240000", MISC_TIME_INVALID, 0},
        {"236000", MISC_TIME_INVALID, 0},
        {"235961", MISC_TIME_INVALID, 0},
        {"-12345", MISC_TIME_INVALID, 0},
    };
    for (const Case &c : cases) {
        // Starts at -1, a value no row expects, so a call that leaves ms unwritten is noticed.
        int ms = -1;
        EXPECT_EQ(c.secs, hms2daySec(c.text, &ms)) << c.text;
        EXPECT_EQ(c.ms, ms) << c.text;
        // The caller may pass NULL when it does not want the milliseconds; the seconds must not
        // change.
        EXPECT_EQ(c.secs, hms2daySec(c.text, nullptr)) << c.text;
    }
    // A NULL text also has to clear ms, so the 7 must not survive.
    int ms = 7;
    EXPECT_EQ(MISC_TIME_INVALID, hms2daySec(nullptr, &ms));
    EXPECT_EQ(0, ms);
}

// Dates are ddmmyy, so "190138" is 19 January 2038. Two-digit years from 71 up are read as 19yy
// and lower ones as 20yy. The result has to fit a signed 32-bit number: 03:14:07 on that day gives
// 2147483647, and one second later is refused.
TEST(Ymdhms2EpochSec, Table)
{
    struct Case {
        const char *date, *time;
        int32_t want;
    } cases[] = {
        {"010100", "000000", 946684800},
        {"010171", "000000", 31536000},
        {"311299", "235959", 946684799},
        {"290200", "120000", 951825600},       // 2000 is a leap year
        {"190138", "031407", 2147483647},      // last 32-bit second
        {"010100", "123456.78", 946730096},    // fraction ignored
        {"190138", "031408", MISC_TIME_INVALID},
        {"010150", "000000", MISC_TIME_INVALID},  // 2050: beyond 32 bits
        {"010170", "000000", MISC_TIME_INVALID},  // 70 means 2070
        {"310499", "000000", MISC_TIME_INVALID},  // 31 April
        {"290201", "000000", MISC_TIME_INVALID},
        {"000100", "000000", MISC_TIME_INVALID},
        {"011300", "000000", MISC_TIME_INVALID},
        {"010100", "240000", MISC_TIME_INVALID},
        {"01010", "000000", MISC_TIME_INVALID},
        {"010100", "00000", MISC_TIME_INVALID},
        {"01a100", "000000", MISC_TIME_INVALID},
        {"010100", "00:000", MISC_TIME_INVALID},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, ymdhms2epochSec(c.date, c.time)) << c.date << " " << c.time;
    // Either text may be NULL, and the answer is the same as for malformed digits.
    EXPECT_EQ(MISC_TIME_INVALID, ymdhms2epochSec(nullptr, "000000"));
    EXPECT_EQ(MISC_TIME_INVALID, ymdhms2epochSec("010100", nullptr));
}

TEST(UtcSeconds, AgreesWithTimegm)
{
    // A fixed seed gives the same times on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; i++) {
        // Spreads the times from about the year 1425 to about 3739, well outside 32 bits on both
        // sides of 1970. The cast to a signed 64-bit number comes first so that the product does
        // not wrap and the subtraction can go below zero.
        time_t t = static_cast<time_t>(static_cast<int64_t>(rng()) * 17 - (int64_t(1) << 34));
        struct tm bt;
        ASSERT_TRUE(gmtime_r(&t, &bt));
        int64_t v = 0;
        // struct tm counts years from 1900 and months from 0, while misc_utc_seconds takes the
        // calendar numbers.
        ASSERT_EQ(0, misc_utc_seconds(bt.tm_year + 1900, bt.tm_mon + 1, bt.tm_mday, bt.tm_hour,
                                      bt.tm_min, bt.tm_sec, &v));
        EXPECT_EQ(static_cast<int64_t>(t), v);
    }
    int64_t v = 0;
    EXPECT_EQ(-1, misc_utc_seconds(2021, 2, 29, 0, 0, 0, &v));
    EXPECT_EQ(-1, misc_utc_seconds(2020, 0, 1, 0, 0, 0, &v));
    // 1900 divides by 100 but not by 400, so it is no leap year: 28 February is accepted and 29
    // February is not.
    EXPECT_EQ(0, misc_utc_seconds(1900, 2, 28, 0, 0, 0, &v));
    EXPECT_EQ(-1, misc_utc_seconds(1900, 2, 29, 0, 0, 0, &v));
}

// The inverse of hms2daySec: 3661 splits into 1 h, 1 min, 1 s. The range includes 86400, which
// comes out as hour 24 and is the value hms2daySec gives for a leap second; 86401 and negative
// numbers are refused. Any of the three outputs may be NULL.
TEST(DaySec2Hms, Table)
{
    int h, m, s;
    EXPECT_EQ(0, daySec2hms(3661, &h, &m, &s));
    EXPECT_EQ(1, h);
    EXPECT_EQ(1, m);
    EXPECT_EQ(1, s);
    EXPECT_EQ(0, daySec2hms(86400, &h, &m, &s));
    EXPECT_EQ(24, h);
    EXPECT_EQ(0, m);
    EXPECT_EQ(0, daySec2hms(86399, nullptr, &m, nullptr));
    EXPECT_EQ(59, m);
    EXPECT_EQ(-1, daySec2hms(-1, &h, &m, &s));
    EXPECT_EQ(-1, daySec2hms(86401, &h, &m, &s));
    EXPECT_EQ(-1, daySec2hms(MISC_TIME_INVALID, &h, &m, &s));
}

// ---------------------------------------------------------------------------
// Zones and offsets

TEST(GetTz, LabelsAndOffsets)
{
    char label[32];
    {
        ScopedTZ tz("Asia/Kolkata");
        // The return value is the exact offset in seconds, 5.5 * 3600 = 19800, while the label
        // shows whole hours only. Code that needs the half hour must use the number, not the
        // label.
        EXPECT_EQ(19800, misc_gettz(label, sizeof label, MISC_TZ_LOCAL, 0, 0));
        EXPECT_STREQ("GMT+5", label);
        EXPECT_EQ(0, misc_gettz(label, sizeof label, MISC_TZ_UTC, 0, 0));
        EXPECT_STREQ("GMT", label);
    }
    {
        ScopedTZ tz("UTC");
        EXPECT_EQ(0, misc_gettz(label, sizeof label, MISC_TZ_LOCAL, 0, 0));
        EXPECT_STREQ("GMT", label);
    }
    {
        ScopedTZ tz("America/St_Johns");
        // A fixed winter instant is needed because this zone changes its clock: it is 3.5 hours
        // behind UTC in winter, which is -12600 seconds, but only 2.5 behind in summer.
        int32_t winter = static_cast<int32_t>(utc(2020, 1, 15, 12, 0, 0));
        EXPECT_EQ(-12600, misc_gettz_time(label, sizeof label, winter, MISC_TZ_LOCAL, 0, 0));
        EXPECT_STREQ("GMT-3", label);  // whole hours, truncated toward zero
        // The label can be left out with NULL and size 0 when only the offset is wanted.
        EXPECT_EQ(-12600, misc_gettz_time(nullptr, 0, winter, MISC_TZ_LOCAL, 0, 0));
    }
    {
        ScopedTZ tz("Europe/Berlin");
        int32_t summer = static_cast<int32_t>(utc(2020, 7, 1, 0, 0, 0));
        int32_t winter = static_cast<int32_t>(utc(2020, 1, 1, 0, 0, 0));
        EXPECT_EQ(7200, misc_gettz_time(label, sizeof label, summer, MISC_TZ_LOCAL, 0, 0));
        EXPECT_STREQ("GMT+2", label);
        // A size of 4 has room for "GMT" and the NUL. The cut label is not an error, and the
        // offset is still the full 3600.
        EXPECT_EQ(3600, misc_gettz_time(label, 4, winter, MISC_TZ_LOCAL, 0, 0));
        EXPECT_STREQ("GMT", label);  // cut to the size
        // A zone id of an empty database falls back to UTC.
        EXPECT_EQ(0, misc_gettz_time(label, sizeof label, summer, MISC_TZ_DB, 3, 0));
    }
}

// Turns instants into broken-down time with anytime and back with misc_mktime, then tries local
// times that are ambiguous, skipped or not in the calendar.
TEST(MiscMktime, InvertsAnytime)
{
    ScopedTZ tz("Europe/Berlin");
    // Holds both ends of the 32-bit range and both neighbours of 0. -1 is an ordinary time here
    // and must not be mistaken for a failure. 1585443600 is 2020-03-29 01:00 UTC, the very second
    // at which Berlin goes to summer time.
    const int32_t times[] = {0, -1, 1, 951825600, 2147483647, -2147483647, 1585443600,
                             1234567890};
    for (int mode : {MISC_TZ_LOCAL, MISC_TZ_UTC}) {
        for (int32_t t : times) {
            struct tm bt;
            ASSERT_EQ(&bt, anytime(t, &bt, mode, 0));
            EXPECT_EQ(t, misc_mktime(&bt, mode, 0)) << t << " mode " << mode;
        }
    }
    // 2020-10-25 02:30 local happens twice (00:30Z and 01:30Z): either will do.
    struct tm twice = {};
    // Year 120 is 2020 and month 9 is October, by the counting rules of struct tm.
    twice.tm_year = 120;
    twice.tm_mon = 9;
    twice.tm_mday = 25;
    twice.tm_hour = 2;
    twice.tm_min = 30;
    int32_t r = misc_mktime(&twice, MISC_TZ_LOCAL, 0);
    EXPECT_TRUE(r == 1603585800 || r == 1603589400) << r;
    // 2020-03-29 02:30 does not exist in Berlin.
    struct tm gap = {};
    gap.tm_year = 120;
    gap.tm_mon = 2;
    gap.tm_mday = 29;
    gap.tm_hour = 2;
    gap.tm_min = 30;
    // The local clock jumps from 02:00 to 03:00, so no instant has this reading. It is refused,
    // whereas the C library's mktime would quietly move to a neighbouring time.
    EXPECT_EQ(MISC_TIME_INVALID, misc_mktime(&gap, MISC_TZ_LOCAL, 0));
    // The same fields are a valid time in UTC, which shows that the zone, not the fields, caused
    // the refusal.
    EXPECT_EQ(1585449000, misc_mktime(&gap, MISC_TZ_UTC, 0));
    struct tm bad = gap;
    bad.tm_mon = 3;
    bad.tm_mday = 31;  // 31 April
    // The day is not carried over into 1 May as mktime would do.
    EXPECT_EQ(MISC_TIME_INVALID, misc_mktime(&bad, MISC_TZ_UTC, 0));
    EXPECT_EQ(MISC_TIME_INVALID, misc_mktime(nullptr, MISC_TZ_UTC, 0));
    EXPECT_EQ(nullptr, anytime(0, nullptr, MISC_TZ_UTC, 0));
}

TEST(ClockChanges, DaylightNextDayAndRounding)
{
    ScopedTZ tz("Europe/Berlin");
    // 99 is not a possible answer, so it shows whether the call writes the shift.
    int shift = 99;
    // 2020-03-29: 02:00 becomes 03:00; 2020-10-25: 03:00 becomes 02:00.
    EXPECT_EQ(1, misc_isdaylight(static_cast<int32_t>(utc(2020, 3, 29, 15, 0, 0)), &shift,
                                 MISC_TZ_LOCAL, 0));
    EXPECT_EQ(1, shift);
    EXPECT_EQ(1, misc_isdaylight(static_cast<int32_t>(utc(2020, 10, 25, 15, 0, 0)), &shift,
                                 MISC_TZ_LOCAL, 0));
    EXPECT_EQ(-1, shift);
    // Berlin is on summer time in July, but no change falls on this day, so both the answer and
    // the shift are 0.
    EXPECT_EQ(0, misc_isdaylight(static_cast<int32_t>(utc(2020, 7, 1, 15, 0, 0)), &shift,
                                 MISC_TZ_LOCAL, 0));
    EXPECT_EQ(0, shift);
    EXPECT_EQ(0, misc_isdaylight(static_cast<int32_t>(utc(2020, 3, 29, 15, 0, 0)), &shift,
                                 MISC_TZ_UTC, 0));
    EXPECT_EQ(0, shift);

    int hours = 0;
    // Noon local on the day before the spring change: next local midnight is
    // 23:00 UTC.
    int32_t noon = static_cast<int32_t>(utc(2020, 3, 28, 11, 0, 0));
    // 11:00 UTC is 12:00 in Berlin, so local midnight is 12 hours away, while the next UTC
    // midnight checked below is 13 hours away.
    EXPECT_EQ(utc(2020, 3, 28, 23, 0, 0), misc_nextday(noon, &hours, MISC_TZ_LOCAL, 0));
    EXPECT_EQ(12, hours);
    EXPECT_EQ(utc(2020, 3, 29, 0, 0, 0), misc_nextday(noon, &hours, MISC_TZ_UTC, 0));
    EXPECT_EQ(13, hours);
    // On the spring day itself the next midnight is 23 hours after midnight.
    int32_t m = static_cast<int32_t>(utc(2020, 3, 28, 23, 0, 0));
    // The start is 00:00 local on 29 March. The next local midnight is already in summer time, at
    // 22:00 UTC, so adding a fixed 24 hours would land one hour too late.
    EXPECT_EQ(utc(2020, 3, 29, 22, 0, 0), misc_nextday(m, &hours, MISC_TZ_LOCAL, 0));
    EXPECT_EQ(23, hours);

    int32_t t = static_cast<int32_t>(utc(2020, 7, 1, 12, 34, 56));
    // Rounding goes down to a multiple of the step counted from midnight: 12:34:56 with 15 minutes
    // gives 12:30:00, and with 5 hours gives 10:00:00, the last of 0, 5 and 10.
    EXPECT_EQ(utc(2020, 7, 1, 12, 30, 0), misc_timeround(t, 0, 15, 0, MISC_TZ_UTC, 0));
    EXPECT_EQ(utc(2020, 7, 1, 10, 0, 0), misc_timeround(t, 5, 0, 0, MISC_TZ_UTC, 0));
    // A step may mix units. 1 min 10 s is 70 seconds; 12:34:56 is second 45296 of the day, which
    // holds 647 whole steps, and 647 * 70 = 45290 is 12:34:50.
    EXPECT_EQ(utc(2020, 7, 1, 12, 34, 50), misc_timeround(t, 0, 1, 10, MISC_TZ_UTC, 0));
    // Local 14:34:56 rounded to 6 hours is 12:00 local, 10:00 UTC.
    EXPECT_EQ(utc(2020, 7, 1, 10, 0, 0), misc_timeround(t, 6, 0, 0, MISC_TZ_LOCAL, 0));
}

TEST(Xmltime2Ts, Table)
{
    // A zone offset is taken off to reach UTC: 12:30:15+02:00 is 10:30:15, and 12:30:15-5 is
    // 17:30:15. Without a zone the time is read as UTC. In 12-hour form 12 am is hour 0 and 12 pm
    // is hour 12.
    struct Case {
        const char *text;
        // There are two kinds of failure. 0 is for text without the right shape or with a month or
        // day out of range, such as month 13. MISC_TIME_INVALID is for well-formed text that names
        // no usable time: 31 April, hour 25, or 2040, which is past the 32-bit range.
        int64_t want;  // -1: use 0 (does not parse)
    } cases[] = {
        {"2024-05-01", utc(2024, 5, 1, 0, 0, 0)},
        {"  2024/05/01", utc(2024, 5, 1, 0, 0, 0)},
        {"01/05/2024", utc(2024, 1, 5, 0, 0, 0)},   // "/": month first
        {"01-05-2024", utc(2024, 5, 1, 0, 0, 0)},   // "-": day first
        {"01 05 2024", utc(2024, 5, 1, 0, 0, 0)},
        {"2024-05-01T12:30:15Z", utc(2024, 5, 1, 12, 30, 15)},
        {"2024-05-01t12:30:15", utc(2024, 5, 1, 12, 30, 15)},
        {"2024-05-01 12:30:15 z", utc(2024, 5, 1, 12, 30, 15)},
        {"2024-05-01T12:30:15+02:00", utc(2024, 5, 1, 10, 30, 15)},
        {"2024-05-01T12:30:15-0530", utc(2024, 5, 1, 18, 0, 15)},
        {"2024-05-01T12:30:15-5", utc(2024, 5, 1, 17, 30, 15)},
        {"2024-05-01 12:00:00 am", utc(2024, 5, 1, 0, 0, 0)},
        {"2024-05-01 12:00:00 pm", utc(2024, 5, 1, 12, 0, 0)},
        {"2024-05-01 12:30:00PM", utc(2024, 5, 1, 12, 30, 0)},
        {"2024-05-01 01:00:00 pm", utc(2024, 5, 1, 13, 0, 0)},
        {"2024-05-01 11:59:59 am", utc(2024, 5, 1, 11, 59, 59)},
        {"garbage", 0},
        {"", 0},
        {"2024-13-01", 0},
        {"2024-05-32", 0},
        {"999-05-01", 0},
        {"2024-05", 0},
        {"2024-05-01T12:30", 0},
        {"2024-05-01T12:30:", 0},
        {"2024-04-31", MISC_TIME_INVALID},
        {"2040-01-01", MISC_TIME_INVALID},
        {"2024-05-01T25:00:00", MISC_TIME_INVALID},
    };
    for (const Case &c : cases) EXPECT_EQ(c.want, xmltime2ts(c.text, nullptr)) << c.text;

    // The end pointer becomes NULL when the whole text was used, so a caller has to test it before
    // reading on. It starts as non-NULL to show that the call writes it.
    const char *end = "x";
    xmltime2ts("2024-05-01", &end);
    EXPECT_EQ(nullptr, end);
    const char *text = "2024-05-01T12:30:15Z rest";
    xmltime2ts(text, &end);
    // With text left over, end points at the first unused character. The date, the T, the time and
    // the Z take 10 + 1 + 8 + 1 = 20 characters, so it points at the space.
    EXPECT_EQ(text + 20, end);
    text = "2024-05-01 12:00:00 pm;";
    xmltime2ts(text, &end);
    // The am or pm mark belongs to the time: 19 characters, a space and "pm" make 22, and end is
    // at the semicolon.
    EXPECT_EQ(text + 22, end);
    EXPECT_EQ(0, xmltime2ts(nullptr, &end));
}

TEST(Time2StringTest, KindsAndLocaleIndependence)
{
    // Month and weekday names must not follow the process locale.
    const char *old = setlocale(LC_ALL, nullptr);
    // Copied before the next setlocale call, which may overwrite the string that the first one
    // returned.
    std::string saved = old ? old : "C";
    // Where this locale is not installed the call changes nothing, and the table must hold just
    // the same.
    setlocale(LC_ALL, "de_DE.UTF-8");
    int32_t t = static_cast<int32_t>(utc(2020, 3, 4, 13, 5, 9));  // a Wednesday
    struct Case {
        // Kind 1 is the date, 3 the time, 2 the time with the zone and 4 date and time; 0 and 9
        // give date, time and zone. In flags, 1 adds the seconds and 2 the weekday, so 3 adds
        // both. A clock12 of 1 selects the 12-hour form with AM or PM.
        int kind, clock12, flags;
        const char *want;
    } cases[] = {
        {1, 0, 0, "04-Mar-2020"},
        {1, 0, 2, "Wed 04-Mar-2020"},
        {3, 0, 0, "13:05"},
        {3, 0, 1, "13:05:09"},
        {3, 1, 0, "01:05 PM"},
        {3, 1, 1, "01:05:09 PM"},
        {2, 0, 0, "13:05 [GMT]"},
        {4, 0, 0, "04-Mar-2020 13:05"},
        {0, 0, 1, "04-Mar-2020 13:05:09 [GMT]"},
        {9, 0, 3, "Wed 04-Mar-2020 13:05:09 [GMT]"},
    };
    char buf[128];
    for (const Case &c : cases) {
        ASSERT_EQ(0, Time2String(buf, sizeof buf, c.kind, t, MISC_TZ_UTC, 0, c.clock12, c.flags));
        EXPECT_STREQ(c.want, buf) << c.kind << " " << c.flags;
    }
    // A short buffer is not an error: size 6 holds five characters and the NUL, and the return
    // value is still 0. Callers cannot learn of the cut from the result.
    EXPECT_EQ(0, Time2String(buf, 6, 1, t, MISC_TZ_UTC, 0, 0, 0));
    EXPECT_STREQ("04-Ma", buf);
    EXPECT_EQ(-1, Time2String(nullptr, 10, 1, t, MISC_TZ_UTC, 0, 0, 0));
    {
        // 13:05 UTC plus 5:30 is 18:35. The time uses the exact offset although the label names
        // whole hours only.
        ScopedTZ tz("Asia/Kolkata");
        ASSERT_EQ(0, Time2String(buf, sizeof buf, 2, t, MISC_TZ_LOCAL, 0, 0, 0));
        EXPECT_STREQ("18:35 [GMT+5]", buf);
    }
    setlocale(LC_ALL, saved.c_str());
}

// ---------------------------------------------------------------------------
// Directory search and removal

TEST(FindFiles, PrefixSuffixRegexAndLinks)
{
    TempDir d;
    touch(d / "tty.usb");
    touch(d / "TTY.Serial");
    touch(d / "ttyS0");
    touch(d / "x.TXT");
    ASSERT_EQ(0, mkdir((d / "sub").c_str(), 0755));
    touch(d / "sub/tty.inner");
    touch(d / "sub/y.txt");
    ASSERT_EQ(0, symlink("sub", (d / "tty.dirlink").c_str()));   // link to a directory
    ASSERT_EQ(0, symlink("tty.usb", (d / "tty.filelink").c_str()));
    ASSERT_EQ(0, symlink(".", (d / "sub/loop").c_str()));        // a cycle

    char **list = nullptr;
    int n = -1;
    // The prefix is compared without regard to case, so TTY.Serial matches and ttyS0, which has no
    // dot, does not. Links are listed by their own names, also the one that leads to a directory.
    ASSERT_EQ(0, misc_findfiles(d.path.c_str(), &list, &n, nullptr, "tty.", MISC_FF_NORECURSE));
    EXPECT_EQ((std::set<std::string>{"tty.usb", "TTY.Serial", "tty.dirlink", "tty.filelink"}),
              take_list(list, n, d.path + "/"));

    // Recursing: links are listed but never followed, so the cycle ends and
    // nothing below tty.dirlink appears.
    ASSERT_EQ(0, misc_findfiles(d.path.c_str(), &list, &n, nullptr, "TTY.", 0));
    // The prefix is tested against the last part of the path, which is why sub/tty.inner is found
    // although its path starts with "sub".
    EXPECT_EQ((std::set<std::string>{"tty.usb", "TTY.Serial", "tty.dirlink", "tty.filelink",
                                     "sub/tty.inner"}),
              take_list(list, n, d.path + "/"));

    // The suffix list ends with NULL and ignores case, so ".txt" also finds x.TXT. A NULL name
    // pattern puts no condition on the start of the name.
    const char *sfx[] = {".txt", nullptr};
    ASSERT_EQ(0, misc_findfiles(d.path.c_str(), &list, &n, sfx, nullptr, 0));
    EXPECT_EQ((std::set<std::string>{"x.TXT", "sub/y.txt"}), take_list(list, n, d.path + "/"));

    // Unlike the prefix, a regular expression respects case unless MISC_FF_ICASE is given, so
    // TTY.Serial is missing here and present in the next search.
    ASSERT_EQ(0, misc_findfiles(d.path.c_str(), &list, &n, nullptr, "^tty\\.[a-z]+$",
                                MISC_FF_REGEX | MISC_FF_NORECURSE));
    EXPECT_EQ((std::set<std::string>{"tty.usb", "tty.dirlink", "tty.filelink"}), take_list(list, n, d.path + "/"));
    ASSERT_EQ(0, misc_findfiles(d.path.c_str(), &list, &n, nullptr, "^tty\\.[a-z]+$",
                                MISC_FF_REGEX | MISC_FF_ICASE | MISC_FF_NORECURSE));
    EXPECT_EQ((std::set<std::string>{"tty.usb", "TTY.Serial", "tty.dirlink", "tty.filelink"}),
              take_list(list, n, d.path + "/"));

    // No file starts with "zz", yet sub is listed: with MISC_FF_DIRS real directories are reported
    // whatever the pattern. The links to directories, tty.dirlink and sub/loop, are not.
    ASSERT_EQ(0, misc_findfiles(d.path.c_str(), &list, &n, nullptr, "zz", MISC_FF_DIRS));
    EXPECT_EQ((std::set<std::string>{"sub"}), take_list(list, n, d.path + "/"));

    // Finding nothing is a success and gives a list that holds only the terminator, not a NULL
    // list. The count pointer may be NULL.
    ASSERT_EQ(0, misc_findfiles(d.path.c_str(), &list, nullptr, nullptr, "nothing", 0));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(nullptr, list[0]);
    free(list);

    // A non-NULL marker that is never read through. It shows that a failing search sets the list
    // to NULL, so a caller does not free a stale pointer.
    list = reinterpret_cast<char **>(1);
    EXPECT_EQ(-17, misc_findfiles(d.path.c_str(), &list, &n, nullptr, "(", MISC_FF_REGEX));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(-18, misc_findfiles((d / "missing").c_str(), &list, &n, nullptr, nullptr, 0));
    // A regular file as the starting point is refused with the same code as a missing one.
    EXPECT_EQ(-18, misc_findfiles((d / "x.TXT").c_str(), &list, &n, nullptr, nullptr, 0));
    EXPECT_EQ(-1, misc_findfiles(nullptr, &list, &n, nullptr, nullptr, 0));
}

// The content of /dev differs between machines, so only the form of the entries is checked, not
// their number or names.
TEST(FindFiles, DevTtyNoSubdirectories)
{
    char **list = nullptr;
    int n = 0;
    ASSERT_EQ(0, misc_findfiles("/dev", &list, &n, nullptr, "tty", MISC_FF_NORECURSE));
    for (char **p = list; *p; p++) {
        EXPECT_EQ(0, strncasecmp(*p, "/dev/tty", 8)) << *p;
        // Skips the five characters of "/dev/"; a further slash would mean the search had gone
        // into a subdirectory.
        EXPECT_EQ(nullptr, strchr(*p + 5, '/')) << *p;
    }
    // Called for its count check and to free the list; the set is not needed.
    take_list(list, n);
}

TEST(RmDir, RemovesTreeButNotLinkTargets)
{
    TempDir d;
    std::string outside = d / "outside";
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    touch(outside + "/keep.txt");
    std::string tree = d / "tree";
    // With a NULL base the whole path is created, including the missing parents tree, a and b.
    ASSERT_EQ(0, misc_mkdir(nullptr, (tree + "/a/b/c").c_str(), 0755));
    touch(tree + "/a/b/c/f1");
    touch(tree + "/a/f2");
    touch(tree + "/top");
    // The tree holds a link to a directory outside it and one to a file there. Removal has to
    // delete the links and leave keep.txt alone.
    ASSERT_EQ(0, symlink(outside.c_str(), (tree + "/a/link").c_str()));
    ASSERT_EQ(0, symlink((outside + "/keep.txt").c_str(), (tree + "/flink").c_str()));

    // A link to a directory is not a directory to remove.
    std::string dirlink = d / "dirlink";
    ASSERT_EQ(0, symlink(outside.c_str(), dirlink.c_str()));
    EXPECT_EQ(-18, misc_rmdir(dirlink.c_str()));
    EXPECT_EQ(-18, misc_rmdir((outside + "/keep.txt").c_str()));

    EXPECT_EQ(0, misc_rmdir(tree.c_str()));
    struct stat st;
    // lstat does not follow links, so anything left under the name would be noticed.
    EXPECT_NE(0, lstat(tree.c_str(), &st));
    EXPECT_EQ(0, stat((outside + "/keep.txt").c_str(), &st));
    // Removing what is already gone is reported as an error, not as success.
    EXPECT_EQ(-18, misc_rmdir(tree.c_str()));
}

// ---------------------------------------------------------------------------
// Files and paths

TEST(Files, ReadWriteCopy)
{
    TempDir d;
    std::string p = d / "f.bin";
    // The NUL in the middle shows that reading and writing go by length and do not stop at the end
    // of a string.
    const char bytes[] = {'a', 0, 'b', '\n'};
    ASSERT_EQ(0, misc_writefile(p.c_str(), bytes, sizeof bytes));
    char *data = nullptr;
    size_t len = 0;
    ASSERT_EQ(0, misc_readfile(p.c_str(), &data, &len));
    ASSERT_EQ(sizeof bytes, len);
    EXPECT_EQ(0, memcmp(bytes, data, len));
    // A NUL follows the data and is not counted in len, so text files can be used directly as C
    // strings.
    EXPECT_EQ(0, data[len]);
    free(data);

    ASSERT_EQ(0, misc_writefile(p.c_str(), "hello", -1));
    ASSERT_EQ(0, misc_readfile(p.c_str(), &data, nullptr));
    EXPECT_STREQ("hello", data);
    free(data);
    // A failed read sets data to NULL. Here data still held the pointer freed just above, which a
    // caller's cleanup would otherwise free again.
    EXPECT_EQ(-18, misc_readfile((d / "missing").c_str(), &data, &len));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(-18, misc_writefile((d / "no/such").c_str(), "x", -1));

    // A copy larger than one block keeps the content and the permission bits.
    std::string big(5000, 0);
    // 7 is odd, so the values run through all 256 bytes, zero included, before they repeat.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7);
    std::string src = d / "src";
    ASSERT_EQ(0, misc_writefile(src.c_str(), big.data(), static_cast<long>(big.size())));
    ASSERT_EQ(0, chmod(src.c_str(), 0640));
    std::string dst = d / "dst";
    // misc_copy replaces a file that is already there and gives it the source's mode, in contrast
    // to misc_copy_checked, which refuses.
    touch(dst, "old content that is longer than nothing");
    ASSERT_EQ(0, misc_copy(src.c_str(), dst.c_str()));
    ASSERT_EQ(0, misc_readfile(dst.c_str(), &data, &len));
    EXPECT_EQ(big, std::string(data, len));
    free(data);
    struct stat st;
    ASSERT_EQ(0, stat(dst.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    // The code tells which side failed: -12 for a source that is a directory or missing, -20 for a
    // destination that cannot be created.
    EXPECT_EQ(-12, misc_copy(d.path.c_str(), dst.c_str()));
    EXPECT_EQ(-12, misc_copy((d / "missing").c_str(), dst.c_str()));
    EXPECT_EQ(-20, misc_copy(src.c_str(), (d / "no/such").c_str()));
}

// The callback that misc_replace_file uses to write the new content; arg is the text. 0 means
// success and -1 makes the replacement fail.
int fill_text(FILE *fp, void *arg) { return fputs(static_cast<const char *>(arg), fp) < 0 ? -1 : 0; }

// Returns the whole content, NULs included. A file that cannot be read gives a marker text, so it
// fails the comparison and is not confused with an empty file.
std::string slurp(const std::string &p)
{
    char *data = nullptr;
    size_t len = 0;
    if (misc_readfile(p.c_str(), &data, &len) != 0) return "(unreadable)";
    std::string s(data, len);
    free(data);
    return s;
}

// The checked copy makes a new file only, with the original's content and
// permission bits, and never opens a file or link already there.
TEST(Files, CheckedCopyMakesANewFileOnly)
{
    TempDir d;
    std::string big(20000, 0); // more than two blocks of the copy
    // The i / 251 term breaks the 256-byte period that i * 13 alone would have, so blocks copied
    // to the wrong place or copied twice change the content.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 13 + i / 251);
    std::string src = d / "src", dst = d / "dst";
    ASSERT_EQ(0, misc_writefile(src.c_str(), big.data(), static_cast<long>(big.size())));
    ASSERT_EQ(0, chmod(src.c_str(), 0640));
    ASSERT_EQ(0, misc_copy_checked(src.c_str(), dst.c_str()));
    EXPECT_EQ(big, slurp(dst));
    struct stat st;
    ASSERT_EQ(0, stat(dst.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);

    // With an empty original there are no bytes to write, but the new file still has to appear.
    std::string empty = d / "empty";
    touch(empty, "");
    ASSERT_EQ(0, misc_copy_checked(empty.c_str(), (d / "empty.copy").c_str()));
    EXPECT_EQ("", slurp(d / "empty.copy"));

    touch(d / "taken", "kept");
    touch(d / "target", "not followed");
    ASSERT_EQ(0, symlink((d / "target").c_str(), (d / "link").c_str()));
    ASSERT_EQ(0, symlink((d / "nowhere").c_str(), (d / "dangling").c_str()));
    struct Case {
        const char *what;
        std::string from, to;
        // misc_copy_checked returns the errno value itself, a positive number, unlike the negative
        // codes of misc_copy.
        int err;
    } cases[] = {
        {"a file there", src, d / "taken", EEXIST},
        {"a link there", src, d / "link", EEXIST},
        {"a dangling link there", src, d / "dangling", EEXIST},
        {"no original", d / "missing", d / "new1", ENOENT},
        {"no folder for the copy", src, d / "no/such", ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.err, misc_copy_checked(c.from.c_str(), c.to.c_str()));
    }
    // The refusals must also leave no trace: the existing file and the link's target keep their
    // text, and neither the dangling link's target nor new1 comes into being.
    EXPECT_EQ("kept", slurp(d / "taken"));
    EXPECT_EQ("not followed", slurp(d / "target"));
    EXPECT_EQ(-1, access((d / "nowhere").c_str(), F_OK));
    EXPECT_EQ(-1, access((d / "new1").c_str(), F_OK));
    EXPECT_EQ(EINVAL, misc_copy_checked(nullptr, dst.c_str()));
    EXPECT_EQ(EINVAL, misc_copy_checked(src.c_str(), nullptr));
}

// What the copy holds is read back and compared with the original byte for
// byte: a copy that differs only in its bytes, not in its size, is refused
// and removed as one that could not be written is; writes taken in parts
// still give a whole copy.
TEST(Files, CheckedCopyRefusesACopyThatDiffers)
{
    struct Case {
        const char *what;
        // Takes the place of write during the copy. It is a plain function pointer, so the lambdas
        // below cannot capture anything.
        misc_write_fn step;
        // 0 means the copy must succeed. A step that takes no bytes and reports no error must end
        // in EIO, not in an endless loop.
        int err;
    } cases[] = {
        {"wrong bytes of the right size",
         [](int fd, const void *buf, size_t n) {
             std::string wrong(static_cast<const char *>(buf), n);
             // Flips one bit in the middle of the block. The size stays right, so only the
             // comparison of the contents can notice it.
             wrong[n / 2] ^= 0x20;
             return write(fd, wrong.data(), n);
         },
         EIO},
        {"one byte at a time", [](int fd, const void *buf, size_t) { return write(fd, buf, 1); }, 0},
        {"interrupted now and then",
         [](int fd, const void *buf, size_t n) -> ssize_t {
             // Counts across calls, so the first, third and fifth attempts are interrupted and the
             // ones between go through. The copy has to try again after EINTR. The counter is
             // static because the lambda has no captures.
             static int calls;
             if (calls++ % 2 == 0) {
                 errno = EINTR;
                 return -1;
             }
             return write(fd, buf, n);
         },
         0},
        {"a full disk",
         [](int, const void *, size_t) -> ssize_t {
             errno = ENOSPC;
             return -1;
         },
         ENOSPC},
        {"nothing taken", [](int, const void *, size_t) -> ssize_t { return 0; }, EIO},
    };
    TempDir d;
    std::string text(9000, 0);
    // Uses letters only, because the text goes through touch, which stops at a NUL.
    for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 26);
    std::string src = d / "src";
    touch(src, text.c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dst = d / (std::string("copy of ") + c.what);
        // The setter returns the step that was in use. It is put back right after the copy and
        // before the checks, so that slurp and later tests do not run with a faulty step in place.
        misc_write_fn old = misc_copy_checked_set_write(c.step);
        int err = misc_copy_checked(src.c_str(), dst.c_str());
        misc_copy_checked_set_write(old);
        EXPECT_EQ(c.err, err) << strerror(err);
        if (c.err) EXPECT_EQ(-1, access(dst.c_str(), F_OK)) << "the copy is removed";
        else EXPECT_EQ(text, slurp(dst));
        // Whatever happens to the copy, the original must be unchanged.
        EXPECT_EQ(text, slurp(src));
    }
}

// A copy whose sync to the disk fails is not taken as kept: the failure's
// reason is returned and the copy removed, whatever was written before it.
TEST(Files, CheckedCopyRefusesACopyWhoseSyncFails)
{
    TempDir d;
    const std::string src = d / "src", dst = d / "dst";
    touch(src, "what must not be lost");
    // Static so that the lambda can reach it without a capture. It is set to 0 separately because
    // a static keeps its value if the test runs more than once in one process.
    static int syncs;
    syncs = 0;
    misc_sync_fn old = misc_copy_checked_set_sync([](int) {
        syncs++;
        errno = EIO;
        return -1;
    });
    int err = misc_copy_checked(src.c_str(), dst.c_str());
    misc_copy_checked_set_sync(old);
    // Shows that the failure came from the sync step and not from something earlier, and that a
    // failed sync is not tried again.
    EXPECT_EQ(1, syncs) << "the copy went through the sync step";
    EXPECT_EQ(EIO, err) << strerror(err);
    EXPECT_EQ(-1, access(dst.c_str(), F_OK)) << "the copy is removed";
    EXPECT_EQ("what must not be lost", slurp(src));
    // The real sync again: the copy is made.
    ASSERT_EQ(0, misc_copy_checked(src.c_str(), dst.c_str()));
    EXPECT_EQ("what must not be lost", slurp(dst));
}

// A file is kept under the first free second name beside the file its links
// lead to, by a hard link or, where there is none, by a checked copy; the
// file itself stays. When neither can be made, nothing is named.
TEST(Files, KeepBesideTakesTheFirstFreeNameBesideTheLinkedFile)
{
    TempDir d;
    ASSERT_EQ(0, mkdir((d / "real").c_str(), 0755));
    const std::string file = d / "real/conf.xml", link = d / "conf.xml";
    touch(file, "held");
    ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
    // Takes the first candidate name, so the search has to move on to ".bad.2".
    touch(file + ".bad", "earlier");
    // The temporary directory may itself lie behind a link. misc_keep_beside reports resolved
    // paths, so the expected names need the resolved form too.
    char *real = realpath(file.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string base = real;
    free(real);
    struct stat held;
    ASSERT_EQ(0, stat(file.c_str(), &held));

    // Acts like a file system without hard links, which sends misc_keep_beside on to the checked
    // copy.
    misc_link_fn no_links = [](const char *, const char *) {
        errno = EPERM;
        return -1;
    };
    misc_sync_fn disk_full = [](int) {
        errno = ENOSPC;
        return -1;
    };
    struct Case {
        // The rows depend on their order, since the kept files stay: the first makes .bad.2, so
        // the second gets .bad.3 and the third would have used .bad.4.
        const char *what;
        misc_link_fn link;   // NULL: link(2)
        misc_sync_fn sync;   // of the copy; NULL: fsync(2)
        int err;
        const char *name;    // the second name, after the file's
        bool same_file;      // a hard link, not a copy
    } cases[] = {
        {"a hard link, the first name taken", nullptr, nullptr, 0, ".bad.2", true},
        {"no hard links: a checked copy", no_links, nullptr, 0, ".bad.3", false},
        {"no hard links, and the copy cannot be synced", no_links, disk_full, ENOSPC, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char *kept = nullptr, *at = nullptr;
        misc_sync_fn old = misc_copy_checked_set_sync(c.sync);
        int err = misc_keep_beside(link.c_str(), ".bad", c.link, &kept, &at);
        misc_copy_checked_set_sync(old);
        EXPECT_EQ(c.err, err) << strerror(err);
        // The path of the real file is given even when keeping it failed, so a caller can still
        // name the file in a message.
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(base, at) << "beside the file the link leads to";
        if (c.name) {
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(base + c.name, kept);
            struct stat st;
            ASSERT_EQ(0, stat(kept, &st));
            // Equal inode numbers mean a second name for the same file, and different ones a
            // separate copy. Comparing inodes alone is enough because both names are in one
            // directory.
            EXPECT_EQ(c.same_file, st.st_ino == held.st_ino);
            EXPECT_EQ("held", slurp(kept));
        } else {
            EXPECT_EQ(nullptr, kept);
            // The copy made before the failed sync must be gone from the name it was given.
            EXPECT_EQ(-1, access((base + ".bad.4").c_str(), F_OK));
        }
        // Both strings belong to the caller. kept is NULL in the failing row, which free accepts.
        free(kept);
        free(at);
    }
    EXPECT_EQ("held", slurp(file));
    EXPECT_EQ("earlier", slurp(file + ".bad"));
    struct stat st;
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(EINVAL, misc_keep_beside(nullptr, ".bad", nullptr, nullptr, nullptr));
}

// A file reached through a symbolic link (relative, absolute, or a chain)
// is replaced where it lies: the link stays a link and the file keeps its
// mode.
TEST(Files, ReplaceWritesThroughLinksAndKeepsTheMode)
{
    struct Case {
        const char *what;
        // A leading "@" stands for the temporary directory, whose name is not known when the table
        // is written.
        const char *link1, *link2;  // file.xml -> link1 (-> link2 when set)
    } cases[] = {
        {"relative", "../dotfiles/real.xml", nullptr},
        {"absolute", "@/dotfiles/real.xml", nullptr},
        {"chain", "chain.xml", "../dotfiles/real.xml"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        ASSERT_EQ(0, mkdir((d / "conf").c_str(), 0755));
        ASSERT_EQ(0, mkdir((d / "dotfiles").c_str(), 0755));
        std::string real = d / "dotfiles/real.xml", link = d / "conf/file.xml";
        touch(real, "old");
        ASSERT_EQ(0, chmod(real.c_str(), 0600));
        // Turns "@/dotfiles/real.xml" into an absolute path under this row's directory and leaves
        // relative targets as they are.
        auto to = [&](const char *t) { return t[0] == '@' ? d.path + (t + 1) : std::string(t); };
        ASSERT_EQ(0, symlink(to(c.link1).c_str(), link.c_str()));
        if (c.link2) {
            // A relative target counts from the folder that holds the link, here conf, so
            // "../dotfiles/real.xml" reaches the file from chain.xml.
            ASSERT_EQ(0, symlink(to(c.link2).c_str(), (d / "conf/chain.xml").c_str()));
        }
        // Starts at -1 to show that success writes 0 and does not merely leave err alone.
        int err = -1;
        ASSERT_EQ(0, misc_replace_file(link.c_str(), fill_text, (void *)"new", &err));
        EXPECT_EQ(0, err);
        struct stat st;
        ASSERT_EQ(0, lstat(link.c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ("new", slurp(real));
        // stat follows the link's target to the file now in place. The mask 07777 also covers the
        // set-id and sticky bits, so none may be added.
        ASSERT_EQ(0, stat(real.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 07777);
        // No temporary file is left on either side.
        char **list = nullptr;
        int n = 0;
        // No pattern and no flags lists the files and links of the whole tree, so a forgotten
        // temporary file in either folder would appear.
        ASSERT_EQ(0, misc_findfiles(d.path.c_str(), &list, &n, nullptr, nullptr, 0));
        std::set<std::string> want = {"conf/file.xml", "dotfiles/real.xml"};
        if (c.link2) want.insert("conf/chain.xml");
        EXPECT_EQ(want, take_list(list, n, d.path + "/"));
    }
    // A dangling link: the file is made where it points.
    TempDir d;
    ASSERT_EQ(0, symlink("made.xml", (d / "file.xml").c_str()));
    ASSERT_EQ(0, misc_replace_file((d / "file.xml").c_str(), fill_text, (void *)"made", nullptr));
    EXPECT_EQ("made", slurp(d / "made.xml"));
    // A loop of links and a folder are refused, nothing is written.
    ASSERT_EQ(0, symlink("loop.b", (d / "loop.a").c_str()));
    ASSERT_EQ(0, symlink("loop.a", (d / "loop.b").c_str()));
    int err = 0;
    // The return code is the same for a loop and for a folder; only err tells them apart.
    EXPECT_EQ(-12, misc_replace_file((d / "loop.a").c_str(), fill_text, (void *)"x", &err));
    EXPECT_EQ(ELOOP, err);
    EXPECT_EQ(-12, misc_replace_file(d.path.c_str(), fill_text, (void *)"x", &err));
    EXPECT_EQ(EISDIR, err);
}

// Files and links planted at the temporary names are never opened or
// followed: the save takes a name of its own and leaves them as they were.
TEST(Files, ReplaceNeverOpensAPlantedTemporaryName)
{
    TempDir d;
    std::string file = d / "vantrel.xml", victim = d / "victim.txt";
    touch(file, "old");
    touch(victim, "victim");
    // Temporary names are the file's name, ".tmp." and the process id, with ".1", ".2" and so on
    // as further tries. The test runs in the saving process, so it can work out the names and
    // occupy three of them.
    std::string base = file + ".tmp." + std::to_string(getpid());
    touch(base, "planted");
    ASSERT_EQ(0, symlink(victim.c_str(), (base + ".1").c_str()));
    ASSERT_EQ(0, symlink((d / "nowhere").c_str(), (base + ".2").c_str()));
    ASSERT_EQ(0, misc_replace_file(file.c_str(), fill_text, (void *)"new", nullptr));
    EXPECT_EQ("new", slurp(file));
    EXPECT_EQ("planted", slurp(base));
    EXPECT_EQ("victim", slurp(victim));
    // Opening the dangling link to create a file would have made "nowhere".
    EXPECT_NE(0, access((d / "nowhere").c_str(), F_OK));
    struct stat st;
    ASSERT_EQ(0, lstat((base + ".1").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A fill that fails or a write the disk refuses leaves the old file whole
// and no temporary file; the reason comes back.
TEST(Files, ReplaceThatFailsLeavesTheOldFile)
{
    TempDir d;
    std::string file = d / "f.txt";
    touch(file, "old");
    int err = 0;
    // A fill that fails as on a full disk. Its errno must come back through err.
    auto refuse = [](FILE *, void *) {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_EQ(-18, misc_replace_file(file.c_str(), refuse, nullptr, &err));
    EXPECT_EQ(ENOSPC, err);
    // Fails before any filling, because the folder for the temporary file does not exist, and so
    // has another code than the failed fill.
    EXPECT_EQ(-12, misc_replace_file((d / "no/such").c_str(), fill_text, (void *)"x", &err));
    EXPECT_EQ(ENOENT, err);
    EXPECT_EQ("old", slurp(file));
    char **list = nullptr;
    int n = 0;
    ASSERT_EQ(0, misc_findfiles(d.path.c_str(), &list, &n, nullptr, nullptr, 0));
    EXPECT_EQ(std::set<std::string>({"f.txt"}), take_list(list, n, d.path + "/"));
}

// What a crash during a save through a link left beside the file the link
// leads to goes; only regular files of ours under the exact names the save
// makes, of a process that no longer runs, never what a link or a folder of
// such a name leads to.
TEST(Files, LeftoversOfAReplaceGoBesideTheTargetByTheirExactNamesOnly)
{
    TempDir d;
    ASSERT_EQ(0, mkdir((d / "conf").c_str(), 0755));
    ASSERT_EQ(0, mkdir((d / "dotfiles").c_str(), 0755));
    touch(d / "dotfiles/real.xml", "real");
    ASSERT_EQ(0, symlink("../dotfiles/real.xml", (d / "conf/file.xml").c_str()));
    // An id that belongs to no running process. A live one would make the leftovers count as a
    // save in progress.
    const pid_t gone = vt_test::gone_pid();
    ASSERT_GT(gone, 0);
    const std::string dead = std::to_string(gone), tmp = "dotfiles/real.xml.tmp.";
    touch(d / "victim", "victim");
    // Only ".tmp.", a dead process id and an optional single ".number" make a name that may be
    // removed. The refused rows vary one piece at a time: a letter, a second number, nothing after
    // the dot, 0, a negative number, and one too large for 64 bits.
    struct Row {
        std::string name;
        bool removed;
    } rows[] = {
        {tmp + dead, true},
        {tmp + dead + ".3", true},
        {tmp + std::to_string(getpid()), false},  // a save that runs now
        {tmp + dead + ".x", false},
        {tmp + dead + ".3.4", false},
        {tmp + dead + ".", false},
        {tmp, false},
        {tmp + "0", false},
        {tmp + "-" + dead, false},
        {tmp + "99999999999999999999", false},
        {"dotfiles/real.xml.tmp" + dead, false},
        {"dotfiles/other.xml.tmp." + dead, false},
        {"conf/file.xml.tmp." + dead, false},  // beside the link: not the target's
        {"dotfiles/real.xml", false},
    };
    for (auto &r : rows) touch(d / r.name, r.name.c_str());
    // These entries have names that would qualify but are kept for what they are: a link, a folder
    // with a file in it and, when run as root, a file of another owner.
    ASSERT_EQ(0, symlink((d / "victim").c_str(), (d / (tmp + dead + ".1")).c_str()));
    ASSERT_EQ(0, mkdir((d / (tmp + dead + ".2")).c_str(), 0755));
    touch(d / (tmp + dead + ".2/inside"));
    // Someone else's file (only root can give one away).
    const bool root = geteuid() == 0;
    if (root) {
        touch(d / (tmp + dead + ".5"));
        ASSERT_EQ(0, chown((d / (tmp + dead + ".5")).c_str(), 65534, 65534));
    }

    // The result is the number of files removed, here the two rows marked true. The path given is
    // the link, but the search happens in dotfiles, where the link leads.
    EXPECT_EQ(2, misc_replace_leftovers_remove((d / "conf/file.xml").c_str()));
    for (auto &r : rows) EXPECT_EQ(!r.removed, access((d / r.name).c_str(), F_OK) == 0) << r.name;
    struct stat st;
    ASSERT_EQ(0, lstat((d / (tmp + dead + ".1")).c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ("victim", slurp(d / "victim"));
    EXPECT_EQ(0, access((d / (tmp + dead + ".2/inside")).c_str(), F_OK));
    if (root) {
        EXPECT_EQ(0, access((d / (tmp + dead + ".5")).c_str(), F_OK));
    }
    // A file that is no link: its own folder; nothing there, nothing done.
    touch(d / ("plain.xml.tmp." + dead));
    EXPECT_EQ(1, misc_replace_leftovers_remove((d / "plain.xml").c_str()));
    // A missing folder and a NULL path count as nothing to remove, not as errors.
    EXPECT_EQ(0, misc_replace_leftovers_remove((d / "no/such.xml").c_str()));
    EXPECT_EQ(0, misc_replace_leftovers_remove(nullptr));
}

TEST(Files, MkdirIsdirFreespace)
{
    TempDir d;
    EXPECT_EQ(0, misc_isdir(d.path.c_str()));
    EXPECT_EQ(-18, misc_isdir((d / "missing").c_str()));
    // A backslash separates folders as a slash does, so this makes x, x/y and x/y/z.
    EXPECT_EQ(0, misc_mkdir(d.path.c_str(), "x/y\\z", 0755));
    EXPECT_EQ(0, misc_isdir((d / "x/y/z").c_str()));
    EXPECT_EQ(0, misc_mkdir(d.path.c_str(), "x/y/z", 0755));  // exists: fine
    touch(d / "x/file");
    // -12 means that something is there but is not a directory; -18 means that nothing is there.
    EXPECT_EQ(-12, misc_isdir((d / "x/file").c_str()));
    // The code tells where the path broke: -16 for a file in the way below the base, -12 when the
    // base itself is a file and -18 when the base is missing. A missing base is not created, only
    // the parts below it.
    EXPECT_EQ(-16, misc_mkdir(d.path.c_str(), "x/file/deeper", 0755));
    EXPECT_EQ(-12, misc_mkdir((d / "x/file").c_str(), "a", 0755));
    EXPECT_EQ(-18, misc_mkdir((d / "missing").c_str(), "a", 0755));
    EXPECT_EQ(0, misc_mkdir(nullptr, (d / "abs/path").c_str(), 0700));
    EXPECT_EQ(0, misc_isdir((d / "abs/path").c_str()));

    uint32_t kb = 0;
    EXPECT_EQ(0, misc_freespace_kb(d.path.c_str(), &kb));
    EXPECT_GT(kb, 0u);
    EXPECT_EQ(-18, misc_freespace_kb((d / "missing").c_str(), &kb));
}

TEST(Paths, Table)
{
    // The result always starts with a slash and has none at the end, except for the root itself.
    // ".." takes away the part before it and stops at the root: "/a/b/../../.." gives "/", and
    // "../x" gives "/x".
    struct Norm {
        const char *in, *want;
    } norms[] = {
        {"a/./b/../c", "/a/c"}, {"../x", "/x"},         {"/a/b/../../..", "/"},
        {"a\\b\\..\\c", "/a/c"}, {"//a///b/", "/a/b"}, {".", "/"},
    };
    for (const Norm &c : norms) {
        char *s = misc_path_normalize(c.in);
        ASSERT_NE(nullptr, s) << c.in;
        EXPECT_STREQ(c.want, s) << c.in;
        free(s);
    }
    EXPECT_EQ(nullptr, misc_path_normalize(""));
    EXPECT_EQ(nullptr, misc_path_normalize(nullptr));

    int n = 0;
    // Both kinds of slash split the path and empty parts are dropped, which leaves a, b and c and
    // a NULL terminator in parts[3].
    char **parts = misc_path_explode("\\a//b\\c/", &n);
    ASSERT_EQ(3, n);
    EXPECT_STREQ("a", parts[0]);
    EXPECT_STREQ("c", parts[2]);
    EXPECT_EQ(nullptr, parts[3]);
    // 2 as the last argument takes only a and b, and -1 takes the parts up to the end. With 0
    // there is nothing to join, and the result is NULL, not an empty text.
    char *s = misc_path_implode(parts, 0, 2);
    EXPECT_STREQ("/a/b", s);
    free(s);
    s = misc_path_implode(parts, 0, -1);
    EXPECT_STREQ("/a/b/c", s);
    free(s);
    EXPECT_EQ(nullptr, misc_path_implode(parts, 0, 0));
    EXPECT_EQ(0, misc_freestrlist(parts));

    // The base is compared without regard to case, and the extra slash after it is dropped as
    // well, so the rest is relative. A path outside the base gives NULL, while a NULL base gives
    // the path unchanged, also as a string to free.
    s = misc_rmbasepath("/Users/Foo", "/users/foo//bar/x");
    EXPECT_STREQ("bar/x", s);
    free(s);
    EXPECT_EQ(nullptr, misc_rmbasepath("/other", "/users/foo"));
    s = misc_rmbasepath(nullptr, "/p");
    EXPECT_STREQ("/p", s);
    free(s);

    s = misc_mkfname("/d", "n", "e");
    EXPECT_STREQ("/d/n.e", s);
    free(s);
    s = misc_mkfname(nullptr, "n", nullptr);
    EXPECT_STREQ("n", s);
    free(s);

    // Considers both kinds of slash and cuts after the last one. This result is not freed, in
    // contrast to the one from misc_filename below.
    EXPECT_STREQ("c", misc_fname("a\\b/c"));
    EXPECT_STREQ("b", misc_fname("a\\b"));
    EXPECT_STREQ("plain", misc_fname("plain"));
    s = misc_filename("/x/y.txt");
    EXPECT_STREQ("y.txt", s);
    free(s);
    s = misc_dirname("/x/y.txt");
    EXPECT_STREQ("/x", s);
    free(s);
    // A name without a folder is in the current directory, so the answer is "." and not an empty
    // text.
    s = misc_dirname("y.txt");
    EXPECT_STREQ(".", s);
    free(s);
}

// ---------------------------------------------------------------------------
// Sorting and memory

static int cmp_int(const void *a, const void *b, void *arg)
{
    // arg has to point to an int, which counts the comparisons for the check of the cost below.
    ++*static_cast<int *>(arg);
    int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    // Compares instead of subtracting, because x - y can overflow for values far apart.
    return x < y ? -1 : x > y;
}

TEST(QuickSort, MatchesStdSort)
{
    std::mt19937 rng(42);
    for (size_t n : {0u, 1u, 2u, 6u, 7u, 8u, 40u, 41u, 100u, 1000u, 5000u}) {
        // A range of 2 fills the array with equal values, while 1000000 makes them mostly
        // different.
        for (int range : {2, 10, 1000000}) {
            std::vector<int> v(n);
            for (int &x : v) x = static_cast<int>(rng() % range);
            std::vector<int> want = v;
            std::sort(want.begin(), want.end());
            int calls = 0;
            misc_quicksort(v.data(), v.size(), sizeof(int), cmp_int, &calls);
            EXPECT_EQ(want, v) << n << " " << range;
        }
    }
    // Already sorted and reverse sorted input stay near n log n.
    std::vector<int> v(4096);
    // Fills the array in falling order, 4096 down to 1, an input on which a simple choice of pivot
    // makes quicksort quadratic.
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<int>(v.size() - i);
    int calls = 0;
    misc_quicksort(v.data(), v.size(), sizeof(int), cmp_int, &calls);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    // log2 of 4096 is 12, so the limit is three times n log n, 147456 calls. Comparing each pair
    // would take over 8 million.
    EXPECT_LT(calls, 4096 * 12 * 3);

    // The elements are pointers to strings, hence the size of a pointer. The order puts a
    // directory after what it contains, so /a comes last; rmdir can only remove a directory that
    // is already empty.
    const char *paths[] = {"/a", "/a/bb/c", "/a/b", "/a/bbbbb"};
    misc_quicksort(paths, 4, sizeof(char *), aux_rmdir_cmp, nullptr);
    EXPECT_STREQ("/a/bbbbb", paths[0]);
    EXPECT_STREQ("/a", paths[3]);
}

// Global because the log function receives only the text and has no argument for a buffer.
static std::string g_logged;
// Appends, so that output arriving in several pieces is kept whole.
static void capture(const char *text) { g_logged += text; }

TEST(Memory, FiguresAndLog)
{
    uint64_t res = 0, virt = 0, fr = 0, used = 0;
    ASSERT_EQ(0, misc_getmem(&res, &virt));
    EXPECT_GT(res, 0u);
    // Resident memory is the part of the address space held in RAM, so it cannot be larger than
    // the virtual size.
    EXPECT_GE(virt, res);
    ASSERT_EQ(0, misc_getsysmem(&fr, &used));
    EXPECT_GT(fr, 0u);
    EXPECT_GT(used, 0u);

    rc_log_set_fun(capture);
    // The mask is widened so that the detail message gets through. The old mask and log function
    // return before the check, so a failure does not leave the capture in place.
    uint32_t old = rc_log_set_mask(RC_LOG_DETAIL);
    misc_printmem();
    rc_log_set_mask(old);
    rc_log_set_fun(nullptr);
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message and leaves the figures open.
    EXPECT_EQ(0u, g_logged.rfind("Process resident ", 0)) << g_logged;

    unsigned char *z = static_cast<unsigned char *>(zmalloc(256));
    ASSERT_NE(nullptr, z);
    // Each of the 256 bytes has to be zero; the block is released with free.
    EXPECT_EQ(256, std::count(z, z + 256, 0));
    free(z);
}
