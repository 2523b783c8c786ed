/*
 * Helpers for directory search, time conversion, file handling, path strings, sorting and memory
 * figures. Results that are strings or lists are allocated here and belong to the caller. The time
 * functions meet in anytime, which turns a time into wall-clock fields for UTC, local time or a
 * database zone; misc_mktime goes the other way by searching over anytime's answers. Among the
 * file functions, misc_replace_file, misc_copy_checked and misc_keep_beside are built so that a
 * failed step leaves the existing file as it was. The only shared state is three atomic hooks that
 * stand in for write, fsync and rename, and one C locale created on first use.
 */
#include "util/futil.h"

#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <locale.h>
#include <regex.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "util/rc_err.h"
#include "util/rc_log.h"
#include "util/strutil.h"
#include "util/tzdb.h"

// ---------------------------------------------------------------------------
// Directory search

namespace {

// State of one search, handed by reference through the recursion of find_in. The suffixes and the
// pattern are borrowed from the caller; re holds a compiled expression only while have_re is true
// and is released by misc_findfiles.
struct find_ctx {
    const char *const *suffixes;
    const char *pattern;
    size_t pattern_len;
    int flags;
    regex_t re;
    bool have_re;
    std::vector<std::string> found;
};

// A compiled expression takes precedence over the plain test. Without one, a null or empty pattern
// lets every name pass, and any other pattern goes to misc_strcasebegins. Only the entry's own
// name is tested, not its path.
bool name_passes(find_ctx &c, const char *name)
{
    if (c.have_re) return regexec(&c.re, name, 0, nullptr, 0) == 0;
    if (!c.pattern || !c.pattern_len) return true;
    return misc_strcasebegins(name, c.pattern) > 0;
}

// Walks one directory; a subdirectory that cannot be opened is passed over
// like any entry that cannot be examined. Symbolic links are examined with
// lstat and never followed.
bool find_in(find_ctx &c, const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        std::string path = dir;
        if (path.empty() || path.back() != '/') path += '/';
        path += e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A folder is listed without passing the suffix or name tests, and it comes before its
            // own contents, so a caller that deletes the entries has to reorder them first.
            if (c.flags & MISC_FF_DIRS) c.found.push_back(path);
            // The result is dropped on purpose: only the top directory's failure to open reaches
            // misc_findfiles.
            if (!(c.flags & MISC_FF_NORECURSE)) find_in(c, path);
        } else if (misc_strends_m(path.c_str(), c.suffixes, 1) == 0 && name_passes(c, e->d_name)) {
            c.found.push_back(path);
        }
    }
    closedir(d);
    return true;
}

}  // namespace

// Collects the paths in a vector, then copies them to a NULL-terminated array that
// misc_freestrlist releases. When memory runs out during the walk or the copying, the call returns
// RC_ENOMEM but may still hand over the entries gathered so far, so the caller must free a
// non-null list whatever the result is.
int misc_findfiles(const char *dir, char ***list, int *count, const char *const *suffixes,
                   const char *pattern, int flags)
{
    if (!dir || !list) return RC_EINVAL;
    *list = nullptr;
    if (count) *count = 0;

    find_ctx c;
    c.suffixes = suffixes;
    c.pattern = pattern;
    c.pattern_len = pattern ? strlen(pattern) : 0;
    c.flags = flags;
    c.have_re = false;
    if ((flags & MISC_FF_REGEX) && pattern) {
        int cf = REG_EXTENDED | REG_NOSUB | ((flags & MISC_FF_ICASE) ? REG_ICASE : 0);
        if (regcomp(&c.re, pattern, cf) != 0) return RC_EMALFORMED;
        c.have_re = true;
    }

    struct stat st;
    int rc = 0;
    // stat follows links here, so the starting directory may itself be a symbolic link, unlike the
    // entries found below it.
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        rc = RC_EIO;
    } else {
        try {
            if (!find_in(c, dir)) rc = RC_EIO;
        } catch (const std::bad_alloc &) {
            rc = RC_ENOMEM;
        }
    }
    if (c.have_re) regfree(&c.re);
    if (rc == RC_EIO) return rc;

    // The extra zeroed slot is the terminating NULL. It also keeps a search without matches from
    // asking for zero bytes, so an empty result is still a real list.
    char **out = static_cast<char **>(calloc(c.found.size() + 1, sizeof(char *)));
    if (!out) return RC_ENOMEM;
    size_t n = 0;
    for (const std::string &p : c.found) {
        char *s = strdup(p.c_str());
        if (!s) {
            // The slots not yet filled are zero from calloc, so the shortened list is properly
            // terminated.
            rc = RC_ENOMEM;
            break;
        }
        out[n++] = s;
    }
    *list = out;
    if (count) *count = static_cast<int>(n);
    return rc;
}

// ---------------------------------------------------------------------------
// Time conversions

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t days_from_civil(int64_t y, int m, int d)
{
    // Years are counted from March, so the leap day comes last and the month formula needs no leap
    // case. January and February belong to the year before.
    y -= m <= 2;
    // Division rounds toward zero, so negative years are shifted by 399 to land in the 400-year
    // era below: year -1 gives era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe is 134685 + 92 - 3 + 306 = 135080;
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int month_days(int64_t y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table directly, so it must be 1 to 12; misc_utc_seconds tests that
    // before it calls here.
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Three two-digit fields from the first six characters; false unless all
// six are digits.
bool digit_pairs(const char *s, int *a, int *b, int *c)
{
    if (!s) return false;
    for (int i = 0; i < 6; i++)
        if (s[i] < '0' || s[i] > '9') return false;  // also stops at the NUL
    *a = (s[0] - '0') * 10 + (s[1] - '0');
    *b = (s[2] - '0') * 10 + (s[3] - '0');
    *c = (s[4] - '0') * 10 + (s[5] - '0');
    return true;
}

// Narrows a 64-bit time to int32_t. INT32_MIN itself is refused as well, so the smallest time
// passed on is INT32_MIN + 1.
int32_t to_time32(int64_t v)
{
    if (v <= INT32_MIN || v > INT32_MAX) return MISC_TIME_INVALID;
    return static_cast<int32_t>(v);
}

// Orders two wall-clock times from the year down to the second. Weekday, day of the year and the
// daylight flag are left out, so misc_mktime also works for a caller that fills only the six main
// fields.
int cmp_tm(const struct tm &a, const struct tm &b)
{
    const int fa[6] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
    const int fb[6] = {b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
    for (int i = 0; i < 6; i++)
        if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
    return 0;
}

locale_t c_locale()
{
    // Created once, on the first call, and kept until the process ends. It gives English month and
    // day names whatever locale the program has set.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

// Turns calendar fields into seconds since 1970 as if they were UTC; returns -1 and leaves *out
// alone when a field is out of range. Second 60 is accepted for leap seconds and simply runs into
// the next minute: 1970-01-01 23:59:60 gives 86400.
int misc_utc_seconds(int year, int month, int day, int hour, int minute, int second,
                     int64_t *out)
{
    if (month < 1 || month > 12 || day < 1 || day > month_days(year, month)) return -1;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return -1;
    int64_t v = days_from_civil(year, month, day) * 86400 + int64_t(hour) * 3600 +
                int64_t(minute) * 60 + second;
    if (out) *out = v;
    return 0;
}

// Reads "hhmmss", optionally followed by a fraction. The time is placed on 1970-01-01, so its
// epoch value is the second of the day: "013000" gives 5400.
int32_t hms2daySec(const char *hms, int *msec)
{
    if (msec) *msec = 0;
    int h, m, s;
    if (!digit_pairs(hms, &h, &m, &s)) return MISC_TIME_INVALID;
    int64_t v;
    if (misc_utc_seconds(1970, 1, 1, h, m, s, &v) != 0) return MISC_TIME_INVALID;
    // Index 6 may be read because digit_pairs has found six digits before it.
    if (msec && hms[6] == '.' && hms[7]) {
        // The fraction's first three digits are the milliseconds, rounded down.
        int ms = 0, scale = 100;
        // The scale drops from 100 to 10 to 1 and then to 0, which ends the loop: ".25" gives 200
        // + 50 = 250, and ".1239" gives 123.
        for (const char *p = hms + 7; *p >= '0' && *p <= '9' && scale > 0; p++, scale /= 10)
            ms += (*p - '0') * scale;
        *msec = ms;
    }
    return static_cast<int32_t>(v);
}

int32_t ymdhms2epochSec(const char *ddmmyy, const char *hhmmss)
{
    int d, mo, y, h, mi, s;
    if (!digit_pairs(ddmmyy, &d, &mo, &y) || !digit_pairs(hhmmss, &h, &mi, &s))
        return MISC_TIME_INVALID;
    // Two-digit years up to 70 go to the 2000s, later ones to the 1900s: 24 becomes 2024 and 99
    // becomes 1999. to_time32 then turns down what does not fit in 32 bits.
    y += y <= 70 ? 2000 : 1900;
    int64_t v;
    if (misc_utc_seconds(y, mo, d, h, mi, s, &v) != 0) return MISC_TIME_INVALID;
    return to_time32(v);
}

// Fills out with the wall-clock fields of t and returns out; null comes back only for a null out.
// A local or database conversion that fails falls through to UTC, so callers here use the fields
// without testing the result.
struct tm *anytime(int32_t t, struct tm *out, int zmode, int zid)
{
    if (!out) return nullptr;
    time_t tt = t;
    if (zmode == MISC_TZ_LOCAL) {
        if (localtime_r(&tt, out)) return out;
    } else if (zmode == MISC_TZ_DB && tz_idok(zid)) {
        if (tz_time(&t, out, zid)) return out;
    }
    // UTC, also for a zone id that cannot be used.
    if (!gmtime_r(&tt, out)) memset(out, 0, sizeof *out);
    return out;
}

// Returns the zone's offset from UTC in seconds at time t and writes a label if there is room for
// one. The wall clock is converted back as though it were UTC, and the difference from t is the
// offset: t = 0 in a zone one hour ahead reads 01:00:00, which gives 3600.
int misc_gettz_time(char *label, int size, int32_t t, int zmode, int zid, int flags)
{
    struct tm bt;
    anytime(t, &bt, zmode, zid);
    int64_t local = 0;
    misc_utc_seconds(bt.tm_year + 1900, bt.tm_mon + 1, bt.tm_mday, bt.tm_hour, bt.tm_min,
                     bt.tm_sec, &local);
    int off = static_cast<int>(local - t);
    if (label && size > 0) {
        // Flag bit 1 asks for the database zone's name instead of a GMT label. The GMT label
        // carries whole hours only: 19800 seconds prints as "GMT+5", while the return value keeps
        // the exact offset.
        if (zmode == MISC_TZ_DB && (flags & 1))
            snprintf(label, size, "%s", tz_name(zid));
        else if (off != 0)
            snprintf(label, size, "GMT%+d", off / 3600);
        else
            snprintf(label, size, "GMT");
    }
    return off;
}

int misc_gettz(char *label, int size, int zmode, int zid, int flags)
{
    return misc_gettz_time(label, size, static_cast<int32_t>(time(nullptr)), zmode, zid, flags);
}

void *zmalloc(size_t size) { return calloc(1, size); }

// Finds the time whose wall clock in the zone equals tm by a binary search that sets one bit of
// the result after another, from bit 30 down. It relies on later times having later wall clocks.
// Fields are not normalised: a minute of 75 matches nothing and gives MISC_TIME_INVALID, as does a
// wall time that a clock change skips.
int32_t misc_mktime(const struct tm *tm, int zmode, int zid)
{
    if (!tm) return MISC_TIME_INVALID;
    struct tm bt;
    anytime(0, &bt, zmode, zid);
    // The sign bit is settled first: a target before the wall clock of time 0 starts at the most
    // negative value, and the lower bits are then added upward from there.
    uint32_t cur = cmp_tm(bt, *tm) > 0 ? 0x80000000u : 0u;
    for (int bit = 30; bit >= 0; bit--) {
        uint32_t cand = cur | (1u << bit);
        anytime(static_cast<int32_t>(cand), &bt, zmode, zid);
        int c = cmp_tm(bt, *tm);
        if (c == 0) return static_cast<int32_t>(cand);
        // The bit stays set only while the candidate is still too early. For 00:00:05 UTC on
        // 1970-01-01, bits 30 to 3 overshoot, 4 is kept, 6 overshoots and 5 matches.
        if (c < 0) cur = cand;
    }
    // The loop tests only values with at least one lower bit set, so the starting value itself,
    // such as 0, has to be compared here.
    anytime(static_cast<int32_t>(cur), &bt, zmode, zid);
    return cmp_tm(bt, *tm) == 0 ? static_cast<int32_t>(cur) : MISC_TIME_INVALID;
}

// Splits a second of the day into its parts; each output may be null. 86400 is allowed and gives
// 24:00:00, while 86399 gives 23:59:59.
int daySec2hms(int daysec, int *hour, int *minute, int *second)
{
    if (daysec < 0 || daysec > 86400) return -1;
    if (hour) *hour = daysec / 3600;
    if (minute) *minute = daysec % 3600 / 60;
    if (second) *second = daysec % 60;
    return 0;
}

void misc_tprint(int32_t t, int zmode, int zid)
{
    struct tm bt;
    anytime(t, &bt, zmode, zid);
    // %z prints the zone's offset from tm_gmtoff, which anytime fills for
    // local time and UTC alike.
    char buf[64];
    // strftime leaves the buffer undefined when the text does not fit, so it is made an empty
    // string then.
    if (strftime_l(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &bt, c_locale()) == 0) buf[0] = 0;
    printf("%s\n", buf);
}

// Tells whether the clock was changed between midnight and noon on the day of t, not whether
// summer time is in force. It counts back from noon how many hours still fall on the same date: 12
// on a plain day, 11 when an hour was skipped (shift 1), 13 when one was repeated (shift -1).
int misc_isdaylight(int32_t t, int *shift, int zmode, int zid)
{
    if (shift) *shift = 0;
    if (zmode == MISC_TZ_UTC) return 0;
    struct tm bt;
    anytime(t, &bt, zmode, zid);
    struct tm noon_tm = bt;
    noon_tm.tm_hour = 12;
    noon_tm.tm_min = 0;
    noon_tm.tm_sec = 0;
    int32_t noon = misc_mktime(&noon_tm, zmode, zid);
    if (noon == MISC_TIME_INVALID) return 0;
    int hours = 0;
    for (int k = 1; k <= 24; k++) {
        int64_t c = int64_t(noon) - int64_t(k) * 3600;
        // Going back from a time near the lower limit must not wrap around in 32 bits.
        if (c <= INT32_MIN) break;
        struct tm ct;
        anytime(static_cast<int32_t>(c), &ct, zmode, zid);
        if (ct.tm_mday != bt.tm_mday || ct.tm_mon != bt.tm_mon || ct.tm_year != bt.tm_year) break;
        hours = k;
    }
    int sh = 12 - hours;
    if (shift) *shift = sh;
    return sh != 0;
}

// Steps forward an hour at a time until the date changes, then returns the start of that new day.
// *hours receives the number of steps: from 22:30 the second step reads 00:30, so it becomes 2.
// Near the upper end of the 32-bit range no new day is found; the result is then MISC_TIME_INVALID
// and *hours is 0.
int32_t misc_nextday(int32_t t, int *hours, int zmode, int zid)
{
    struct tm bt;
    anytime(t, &bt, zmode, zid);
    for (int h = 1; h <= 47; h++) {
        int64_t c = int64_t(t) + int64_t(h) * 3600;
        if (c > INT32_MAX) break;
        struct tm ct;
        anytime(static_cast<int32_t>(c), &ct, zmode, zid);
        if (ct.tm_mday == bt.tm_mday && ct.tm_mon == bt.tm_mon && ct.tm_year == bt.tm_year)
            continue;
        if (hours) *hours = h;
        struct tm mid = ct;
        mid.tm_hour = mid.tm_min = mid.tm_sec = 0;
        int32_t r = misc_mktime(&mid, zmode, zid);
        if (r != MISC_TIME_INVALID) return r;
        // Midnight itself was skipped by a clock change: the first second of the day.
        return to_time32(c - (int64_t(ct.tm_hour) * 3600 + ct.tm_min * 60 + ct.tm_sec));
    }
    if (hours) *hours = 0;
    return MISC_TIME_INVALID;
}

// Rounds down on the zone's wall clock, not on the raw seconds. A step of 0 keeps the hour but
// clears minutes or seconds: 14:37:52 with steps 0, 15, 0 becomes 14:30:00. The result is
// MISC_TIME_INVALID when the rounded wall time does not exist in the zone.
int32_t misc_timeround(int32_t t, int hstep, int mstep, int sstep, int zmode, int zid)
{
    struct tm bt;
    anytime(t, &bt, zmode, zid);
    if (hstep > 0) bt.tm_hour -= bt.tm_hour % hstep;
    bt.tm_min = mstep > 0 ? bt.tm_min - bt.tm_min % mstep : 0;
    bt.tm_sec = sstep > 0 ? bt.tm_sec - bt.tm_sec % sstep : 0;
    return misc_mktime(&bt, zmode, zid);
}

namespace {

// Up to nine decimal digits; false when none.
bool read_num(const char *&p, int *v)
{
    if (*p < '0' || *p > '9') return false;
    int n = 0, k = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits after the ninth are skipped but still counted, so n stays at 999999999 or below
        // and cannot overflow.
        if (k < 9) n = n * 10 + (*p - '0');
        k++;
        p++;
    }
    *v = k > 9 ? -1 : n;  // too many digits: out of every range
    return true;
}

bool is_date_sep(char c) { return c == ' ' || c == '-' || c == '/'; }

}  // namespace

// Reads a date, an optional time and an optional zone. Text that does not have this form gives 0,
// a day or time that the calendar refuses gives MISC_TIME_INVALID. *end is set only when a time
// was read, so a bare date leaves it null. Without a zone the time counts as UTC.
int32_t xmltime2ts(const char *text, const char **end)
{
    if (end) *end = nullptr;
    if (!text) return 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t') p++;
    int n1, n2, n3;
    if (!read_num(p, &n1) || !is_date_sep(*p)) return 0;
    char sep1 = *p++;
    if (!read_num(p, &n2) || !is_date_sep(*p)) return 0;
    p++;
    if (!read_num(p, &n3)) return 0;
    int y, mo, d;
    // A first number above 1000 is the year; otherwise the first separator decides. "2024-03-05",
    // "03/05/2024" and "05-03-2024" all mean 5 March 2024.
    if (n1 > 1000) {
        y = n1, mo = n2, d = n3;
    } else if (sep1 == '/') {
        mo = n1, d = n2, y = n3;
    } else {
        d = n1, mo = n2, y = n3;
    }
    // This also drops the -1 that read_num stores for an overlong number. Days that are too high
    // for their month, such as 31 April, get through and are refused by misc_utc_seconds.
    if (y < 1000 || y > 3000 || mo < 1 || mo > 12 || d < 1 || d > 31) return 0;

    int h = 0, mi = 0, s = 0;
    int64_t offset = 0;
    bool have_time = false;
    if (*p == ' ' || *p == 'T' || *p == 't') {
        const char *q = p + 1;
        while (*q == ' ') q++;
        // When no digit follows, p stays behind the date and the result is that day's midnight.
        if (*q >= '0' && *q <= '9') {
            // Hour, minute and second are all required: "12:30" alone makes the whole text
            // invalid.
            if (!read_num(q, &h) || *q++ != ':' || !read_num(q, &mi) || *q++ != ':' ||
                !read_num(q, &s))
                return 0;
            have_time = true;
            // r looks ahead past spaces, and q moves on only when a zone or am/pm mark is
            // recognised. Otherwise *end points right behind the seconds and the spaces are left
            // to the caller.
            const char *r = q;
            while (*r == ' ') r++;
            if (*r == 'Z' || *r == 'z') {
                q = r + 1;
            } else if ((r[0] == 'a' || r[0] == 'A' || r[0] == 'p' || r[0] == 'P') &&
                       (r[1] == 'm' || r[1] == 'M')) {
                // 12-hour clock: 12 am is midnight, 12 pm noon.
                if (h == 12) h = 0;
                // 12 was turned into 0 before, so 12 pm gives 12 and 11 pm gives 23. An hour such
                // as 13 pm becomes 25 and fails in misc_utc_seconds.
                if (r[0] == 'p' || r[0] == 'P') h += 12;
                q = r + 2;
            } else if (*r == '+' || *r == '-') {
                const char *o = r + 1;
                int oh, om = 0;
                if (read_num(o, &oh)) {
                    if (*o == ':') {
                        const char *o2 = o + 1;
                        if (read_num(o2, &om)) o = o2;
                    } else if (oh >= 100) {  // "+0200"
                        om = oh % 100;
                        oh /= 100;
                    }
                    if (oh < 0 || oh > 23 || om < 0 || om > 59) return 0;
                    // The sign applies to hours and minutes together: "-05:30" gives -19800.
                    offset = (int64_t(oh) * 3600 + om * 60) * (*r == '-' ? -1 : 1);
                    q = o;
                }
            }
            p = q;
        }
    }
    int64_t v;
    if (misc_utc_seconds(y, mo, d, h, mi, s, &v) != 0) return MISC_TIME_INVALID;
    if (have_time && end) *end = p;
    // The offset says how far the written time is ahead of UTC, so it is subtracted: 12:00:00
    // +02:00 is 10:00:00 UTC.
    return to_time32(v - offset);
}

// Formats t as text, with kind choosing the parts and an unknown kind giving date, time and zone.
// In flags, 1 adds the seconds, 2 the weekday, and 4 asks for the database zone's name in the
// brackets. With kind 4 and flags 1, time 0 in UTC reads "01-Jan-1970 00:00:00".
int Time2String(char *buf, int size, int kind, int32_t t, int zmode, int zid, int clock12,
                int flags)
{
    if (!buf) return -1;
    struct tm bt;
    anytime(t, &bt, zmode, zid);
    const char *dfmt = (flags & 2) ? "%a %d-%b-%Y" : "%d-%b-%Y";
    const char *tfmt = clock12 == 1 ? ((flags & 1) ? "%I:%M:%S %p" : "%I:%M %p")
                                    : ((flags & 1) ? "%H:%M:%S" : "%H:%M");
    char date[48], tim[32], label[32];
    if (strftime_l(date, sizeof date, dfmt, &bt, c_locale()) == 0) date[0] = 0;
    if (strftime_l(tim, sizeof tim, tfmt, &bt, c_locale()) == 0) tim[0] = 0;
    char text[128];
    switch (kind) {
    case 1:
        snprintf(text, sizeof text, "%s", date);
        break;
    case 2:
        misc_gettz_time(label, sizeof label, t, zmode, zid, (flags & 4) ? 1 : 0);
        snprintf(text, sizeof text, "%s [%s]", tim, label);
        break;
    case 3:
        snprintf(text, sizeof text, "%s", tim);
        break;
    case 4:
        snprintf(text, sizeof text, "%s %s", date, tim);
        break;
    default:
        misc_gettz_time(label, sizeof label, t, zmode, zid, (flags & 4) ? 1 : 0);
        snprintf(text, sizeof text, "%s %s [%s]", date, tim, label);
        break;
    }
    // The text is cut to fit and still terminated. With a size of 0 or less nothing is written,
    // yet the result is 0.
    if (size > 0) snprintf(buf, size, "%s", text);
    return 0;
}

// ---------------------------------------------------------------------------
// Files

int misc_open_regular(const char *path, int *fd, long long *size)
{
    *fd = -1;
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The kind of file is then tested on the open
    // descriptor, so the file tested is the file handed out. The caller closes *fd.
    int f = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f < 0) return errno;
    struct stat st;
    int err = 0;
    if (fstat(f, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    else if (!S_ISREG(st.st_mode)) err = MISC_NOT_REGULAR;
    if (err != 0) {
        close(f);
        return err;
    }
    *fd = f;
    if (size) *size = static_cast<long long>(st.st_size);
    return 0;
}

// MISC_NOT_REGULAR is a result of misc_open_regular and not a system error, so it gets its own
// text. The string is borrowed, and a later strerror call may overwrite it.
const char *misc_open_reason(int err)
{
    return err == MISC_NOT_REGULAR ? "not a regular file" : strerror(err);
}

namespace {

// Reads up to size bytes, as many as there are; -1 on a read error (errno set).
ssize_t read_full(int fd, void *buf, size_t size)
{
    char *p = static_cast<char *>(buf);
    size_t got = 0;
    // Short reads are continued, so a result below size means the end of the file.
    // misc_copy_checked needs this to compare two files block by block.
    while (got < size) {
        ssize_t n = read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Null means the system's write or fsync. The hooks are process-wide and take effect for
// misc_copy_checked only.
std::atomic<misc_write_fn> g_checked_write{nullptr};
std::atomic<misc_sync_fn> g_checked_sync{nullptr};

// Writes all n bytes through the checked copy's write step; 0 or the errno.
int write_checked(int fd, const char *data, size_t n)
{
    // Loaded once, so a hook changed meanwhile does not split one block between two write steps.
    misc_write_fn step = g_checked_write.load();
    for (size_t done = 0; done < n;) {
        ssize_t w = step ? step(fd, data + done, n - done) : write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        // A step that takes nothing counts as an I/O error; otherwise the loop would never end.
        if (w <= 0) return w < 0 ? errno : EIO;
        done += static_cast<size_t>(w);
    }
    return 0;
}

}  // namespace

// Reads a whole file into a malloc'ed buffer that the caller frees. A NUL is added behind the data
// so that text can be used as a string; *length does not count it.
int misc_readfile(const char *path, char **data, size_t *length)
{
    if (!path || !data) return RC_EINVAL;
    *data = nullptr;
    if (length) *length = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return RC_EIO;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        close(fd);
        return RC_EIO;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char *buf = static_cast<char *>(malloc(size + 1));
    if (!buf) {
        close(fd);
        return RC_ENOMEM;
    }
    ssize_t got = read_full(fd, buf, size);
    close(fd);
    // Fewer bytes than fstat announced means the file shrank while it was read, which fails rather
    // than returning part of it.
    if (got < 0 || static_cast<size_t>(got) != size) {
        free(buf);
        return RC_EIO;
    }
    buf[size] = 0;
    *data = buf;
    if (length) *length = size;
    return 0;
}

// Writes data as a new file. A negative length means that data is a NUL-terminated string whose
// length is measured here. The old file is removed before the new one is written;
// misc_replace_file is the function that keeps the old content until the new is complete.
int misc_writefile(const char *path, const void *data, long length)
{
    if (!path || (!data && length != 0)) return RC_EINVAL;
    size_t n = length < 0 ? strlen(static_cast<const char *>(data)) : static_cast<size_t>(length);
    // Removing the name first means that a symbolic link at path is replaced rather than followed,
    // and that other hard links to the old file keep their content.
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return RC_EIO;
    ssize_t w = n ? write(fd, data, n) : 0;
    int rc = (w < 0 || static_cast<size_t>(w) != n) ? RC_EIO : 0;
    // Some file systems report a failed write only when the file is closed.
    if (close(fd) != 0) rc = RC_EIO;
    return rc;
}

// Copies content and permission bits, the latter reduced by the umask. The result tells the sides
// apart: RC_ENOTAVAIL for a source that is missing or a directory, RC_EIO for reading it,
// RC_EREFUSED when the target cannot be created, and RC_EFULL when writing to it fails.
int misc_copy(const char *src, const char *dst)
{
    if (!src || !dst) return RC_EINVAL;
    struct stat st;
    if (stat(src, &st) != 0 || S_ISDIR(st.st_mode)) return RC_ENOTAVAIL;
    int in = open(src, O_RDONLY | O_CLOEXEC);
    if (in < 0) return RC_EIO;
    unlink(dst);
    int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        close(in);
        return RC_EREFUSED;
    }
    int rc = 0;
    char block[1024];
    for (;;) {
        ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            rc = RC_EIO;
            break;
        }
        if (n == 0) break;
        ssize_t w = write(out, block, static_cast<size_t>(n));
        if (w != n) {
            rc = RC_EFULL;
            break;
        }
    }
    close(in);
    if (close(out) != 0 && rc == 0) rc = RC_EFULL;
    return rc;
}

// Copies, syncs, then reads the copy back and compares it with the source. Returns 0 or an errno
// value, not an RC_ code. An existing dst gives EEXIST and is left alone; once this call has
// created dst, a failure removes it again.
int misc_copy_checked(const char *src, const char *dst)
{
    if (!src || !dst) return EINVAL;
    int in = open(src, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st;
    if (fstat(in, &st) != 0) {
        int e = errno;
        close(in);
        return e;
    }
    // Opened for reading too, because the comparison uses the same descriptor. O_EXCL guarantees
    // that the unlink at the end can only hit a file made here.
    int out = open(dst, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int e = errno;
        close(in);
        return e;
    }
    int err = 0;
    char a[8192], b[8192];
    for (;;) {
        ssize_t n = read_full(in, a, sizeof a);
        if (n < 0) err = errno;
        if (n <= 0) break;
        if ((err = write_checked(out, a, static_cast<size_t>(n))) != 0) break;
    }
    if (!err) {
        misc_sync_fn sync = g_checked_sync.load();
        // A hook may fail without setting errno; EIO then keeps the failure from looking like
        // success.
        if ((sync ? sync(out) : fsync(out)) != 0) err = errno ? errno : EIO;
    }
    // The copy is read back from the disk, not from the page cache that the
    // writes filled: its pages, all written by the sync, are dropped first.
    if (!err) posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
    if (!err && (lseek(in, 0, SEEK_SET) != 0 || lseek(out, 0, SEEK_SET) != 0)) err = errno;
    while (!err) {
        // Both sides use blocks of the same size and read_full fills them, so differing counts
        // mean differing lengths. The loop ends well only when both files end together.
        ssize_t n = read_full(in, a, sizeof a), m = read_full(out, b, sizeof b);
        if (n < 0 || m < 0) err = errno ? errno : EIO;
        else if (n != m || memcmp(a, b, static_cast<size_t>(n)) != 0) err = EIO;
        else if (n == 0) break;
    }
    close(in);
    if (close(out) != 0 && !err) err = errno;
    if (err) unlink(dst);
    return err;
}

// Hands back the hook that was set before, so that a caller can restore it; null goes back to
// write.
misc_write_fn misc_copy_checked_set_write(misc_write_fn fn) { return g_checked_write.exchange(fn); }

misc_sync_fn misc_copy_checked_set_sync(misc_sync_fn fn) { return g_checked_sync.exchange(fn); }

// Gives the file a second name next to it, by a hard link or, where linking fails, by a checked
// copy. Taken names are passed over: "a.txt" with ".bak" tries a.txt.bak, then a.txt.bak.2, up to
// .999. Returns 0 or an errno value; the caller frees *kept and *file.
int misc_keep_beside(const char *path, const char *suffix, misc_link_fn link_step, char **kept, char **file)
{
    if (kept) *kept = nullptr;
    if (file) *file = nullptr;
    if (!path || !suffix) return EINVAL;
    if (!link_step) link_step = ::link;
    // Links are resolved first so that the new name lands beside the real file and refers to it,
    // not to a symbolic link. If that fails, path is used as given.
    char *real = realpath(path, nullptr);
    const std::string target = real ? real : path;
    free(real);
    int err = EEXIST;
    std::string name;
    for (int n = 1; n <= 999 && err == EEXIST; n++) {
        name = target + suffix + (n > 1 ? "." + std::to_string(n) : std::string());
        err = link_step(target.c_str(), name.c_str()) == 0 ? 0 : errno;
        // Only a link error other than EEXIST leads to a copy. The copy may report EEXIST itself,
        // and the loop then goes on to the next number.
        if (err != 0 && err != EEXIST) err = misc_copy_checked(target.c_str(), name.c_str());
    }
    // *file is filled even when no name could be made, so the caller can still say which file was
    // meant.
    if (file) *file = strdup(target.c_str());
    if (err == 0 && kept) *kept = strdup(name.c_str());
    return err;
}

namespace {

// The file that path leads to through its symbolic links; "" with errno
// ELOOP after too many.
std::string follow_links(const char *path)
{
    // Follows links of the last path component only. Unlike realpath, this also works when the
    // final file does not exist yet: lstat fails and the name reached so far is returned.
    std::string cur = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
        // One byte more than the link's reported length: a result that fills the buffer shows that
        // the link grew in between. Some file systems report length 0, and PATH_MAX is used there.
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = readlink(cur.c_str(), &to[0], to.size());
        if (n < 0 || static_cast<size_t>(n) >= to.size()) return cur;
        to.resize(static_cast<size_t>(n));
        if (to.empty() || to[0] == '/') {
            cur = to;
        } else {
            // A relative link counts from the folder that holds it: /etc/a pointing to b leads to
            // /etc/b.
            size_t cut = cur.rfind('/');
            cur = cut == std::string::npos ? to : cur.substr(0, cut + 1) + to;
        }
    }
    errno = ELOOP;
    return std::string();
}

// A rename changes the folder, not the file, so the folder needs its own fsync for the new name to
// survive a crash.
void sync_folder_of(const std::string &file)
{
    size_t cut = file.rfind('/');
    std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : file.substr(0, cut);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // best effort: the rename is done
    close(fd);
}

}  // namespace

namespace {
// Null means the system's rename; misc_replace_file reads it once per call.
std::atomic<misc_rename_fn> g_replace_rename{nullptr};
}  // namespace

misc_rename_fn misc_replace_file_set_rename(misc_rename_fn fn) { return g_replace_rename.exchange(fn); }

// Lets fill write a temporary file beside the target, syncs it and renames it over the target, so
// that others see either the old content or the complete new one. fill returns 0 on success and
// must not close the stream, which is closed here. RC_ENOTAVAIL means that no temporary file could
// be made, RC_EIO that a later step failed; *sys_err receives the errno value.
int misc_replace_file(const char *path, misc_fill_fn fill, void *arg, int *sys_err)
{
    int dummy = 0;
    int &err = sys_err ? *sys_err : dummy;
    err = 0;
    if (!path || !fill) {
        err = EINVAL;
        return RC_EINVAL;
    }
    // With the links followed, a symbolic link at path stays and the file it leads to is replaced.
    const std::string target = follow_links(path);
    if (target.empty()) {
        err = errno;
        return RC_ENOTAVAIL;
    }
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        err = EISDIR;
        return RC_ENOTAVAIL;
    }

    // A new file gets what the umask allows; a replaced one its own mode,
    // set before anything is written.
    const mode_t create = exists ? 0600 : 0666;
    // The temporary file must be in the target's folder because rename works only within one file
    // system. replace_temporary_pid parses this form of name, so the two have to change together.
    const std::string base = target + ".tmp." + std::to_string(getpid());
    std::string tmp;
    int fd = -1;
    // A name may be taken by a file that an earlier process with the same id left behind, so
    // numbered ones are tried too. Any error but EEXIST ends the search.
    for (int n = 0; n < 100 && fd < 0; n++) {
        tmp = n ? base + "." + std::to_string(n) : base;
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        err = errno;
        return RC_ENOTAVAIL;
    }
    // Records only the first error, so that a failure that follows from it does not hide the
    // cause.
    auto failed = [&] {
        if (err == 0) err = errno ? errno : EIO;
    };
    errno = 0;
    // fchmod ignores the umask, so the old mode is restored exactly.
    if (exists && fchmod(fd, st.st_mode & 07777) != 0) failed();
    FILE *fp = err ? nullptr : fdopen(fd, "wb");
    if (!fp) {
        failed();
        close(fd);
    } else {
        errno = 0;
        if (fill(fp, arg) != 0) failed();
        // ferror catches a write that failed inside fill even when fill did not report it.
        if (fflush(fp) != 0 || ferror(fp)) failed();
        // The data must be on disk before the rename; otherwise a crash could leave the target's
        // name on an incomplete file.
        if (err == 0 && fsync(fileno(fp)) != 0) failed();
        if (fclose(fp) != 0) failed();
    }
    const misc_rename_fn put = g_replace_rename.load();
    if (err == 0) {
        errno = 0;
        if ((put ? put(tmp.c_str(), target.c_str()) : rename(tmp.c_str(), target.c_str())) != 0) failed();
    }
    if (err != 0) {
        unlink(tmp.c_str());
        return RC_EIO;
    }
    sync_folder_of(target);
    return 0;
}

namespace {

// The process id in a name "<file>.tmp.<pid>" or "<file>.tmp.<pid>.<n>"
// (what misc_replace_file makes for file), 0 for any other name.
long replace_temporary_pid(const char *name, const std::string &file)
{
    const std::string prefix = file + ".tmp.";
    if (strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
    const char *p = name + prefix.size();
    long pid = 0;
    // The first number is the process id, the second the optional counter. For file "f", both
    // "f.tmp.12" and "f.tmp.12.3" give 12, while "f.tmp.12x" and "f.tmp.12.3.4" give 0.
    for (int part = 0; part < 2; part++) {
        const char *start = p;
        long v = 0;
        for (; *p >= '0' && *p <= '9'; p++) {
            if (v > INT_MAX / 10) return 0;
            v = v * 10 + (*p - '0');
        }
        if (p == start) return 0;
        if (part == 0) pid = v;
        if (*p == 0) return pid > 0 && pid <= INT_MAX ? pid : 0;
        if (*p++ != '.') return 0;
    }
    return 0;
}

}  // namespace

// Removes temporary files that misc_replace_file left beside path when its process ended early,
// and returns how many. Only regular files of the current user with a matching name are
// considered. kill with signal 0 sends nothing and just tells whether the process exists; EPERM
// means that it does but belongs to someone else.
int misc_replace_leftovers_remove(const char *path)
{
    if (!path) return 0;
    const std::string target = follow_links(path);
    if (target.empty()) return 0;
    size_t cut = target.rfind('/');
    const std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : target.substr(0, cut);
    const std::string file = cut == std::string::npos ? target : target.substr(cut + 1);
    DIR *d = opendir(dir.c_str());
    if (!d) return 0;
    // Every test and the removal go through the folder opened once: a name
    // that is changed meanwhile is never looked up anew along another path.
    const int dfd = dirfd(d);
    int removed = 0;
    while (struct dirent *e = readdir(d)) {
        long pid = replace_temporary_pid(e->d_name, file);
        if (pid == 0) continue;
        struct stat st;
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        // A process that still runs may be writing it (another folder whose
        // file leads here too).
        if (kill((pid_t)pid, 0) == 0 || errno == EPERM) continue;
        if (unlinkat(dfd, e->d_name, 0) == 0) removed++;
    }
    closedir(d);
    return removed;
}

// Returns 0 for a directory, so the result must not be used as a truth value. RC_ENOTAVAIL means
// that something else is there, RC_EIO that path could not be examined. Links are followed.
int misc_isdir(const char *path)
{
    if (!path) return RC_EINVAL;
    struct stat st;
    if (stat(path, &st) != 0) return RC_EIO;
    return S_ISDIR(st.st_mode) ? 0 : RC_ENOTAVAIL;
}

// Creates each missing folder of path in turn, the mode being reduced by the umask. With a base,
// which must exist, even a path with a leading slash is taken below it: "/srv" and "/a/b" make
// /srv/a/b. Folders made before a failure stay.
int misc_mkdir(const char *base, const char *path, unsigned mode)
{
    if (!path) return RC_EINVAL;
    std::string cur;
    if (base) {
        struct stat st;
        if (stat(base, &st) != 0) return RC_EIO;
        if (!S_ISDIR(st.st_mode)) return RC_ENOTAVAIL;
        cur = base;
    } else if (path[0] == '/' || path[0] == '\\') {
        cur = "";
    } else {
        cur = ".";
    }
    int n = 0;
    char **parts = misc_path_explode(path, &n);
    if (!parts) return RC_ENOMEM;
    int rc = 0;
    for (int i = 0; i < n && rc == 0; i++) {
        cur += '/';
        cur += parts[i];
        struct stat st;
        if (stat(cur.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) rc = RC_EEXIST;
            continue;
        }
        if (mkdir(cur.c_str(), mode) != 0) {
            // Another process may create the folder between stat and mkdir; that counts as
            // success.
            if (!(errno == EEXIST && stat(cur.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
                rc = RC_EIO;
        }
    }
    misc_freestrlist(parts);
    return rc;
}

// Puts longer paths first. An entry's path is longer than that of the folder holding it, so
// contents are removed before their folder.
int aux_rmdir_cmp(const void *a, const void *b, void *)
{
    size_t la = strlen(*static_cast<char *const *>(a));
    size_t lb = strlen(*static_cast<char *const *>(b));
    return la > lb ? -1 : la < lb ? 1 : 0;
}

int misc_rmdir(const char *dir)
{
    if (!dir) return RC_EINVAL;
    struct stat st;
    // lstat: a link to a directory is not a directory to remove.
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return RC_EIO;
    char **list = nullptr;
    int n = 0;
    int rc = misc_findfiles(dir, &list, &n, nullptr, nullptr, MISC_FF_DIRS);
    // The list may be present although the search ran out of memory; what it holds is removed and
    // freed all the same.
    if (list) {
        misc_quicksort(list, static_cast<size_t>(n), sizeof(char *), aux_rmdir_cmp, nullptr);
        for (int i = 0; i < n; i++) {
            // Each entry is examined anew without following links, so a link to a directory is
            // unlinked and its target left alone.
            struct stat es;
            if (lstat(list[i], &es) == 0 && S_ISDIR(es.st_mode))
                rmdir(list[i]);
            else
                unlink(list[i]);
        }
        misc_freestrlist(list);
    }
    // The tree is gone only when the directory itself is.
    if (rmdir(dir) != 0 && rc == 0) rc = RC_EIO;
    return rc;
}

// Free space in units of 1024 bytes, including blocks reserved for the superuser: 1000 free blocks
// of 4096 bytes give 4000. Values above 32 bits are capped at 0xFFFFFFFF, and the 128-bit product
// cannot overflow before that.
int misc_freespace_kb(const char *path, uint32_t *kb)
{
    if (!path || !kb) return RC_EINVAL;
    struct statvfs sv;
    if (statvfs(path, &sv) != 0) return RC_EIO;
    unsigned __int128 bytes = static_cast<unsigned __int128>(sv.f_bfree) * sv.f_frsize;
    unsigned __int128 k = bytes / 1024;
    *kb = k > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(k);
    return 0;
}

// Splits at slashes and backslashes and drops empty parts, so "/a//b" gives "a" and "b" and no
// longer shows that the path was absolute. The array ends with NULL and is freed with
// misc_freestrlist. Null means a null path or no memory.
char **misc_path_explode(const char *path, int *count)
{
    if (count) *count = 0;
    if (!path) return nullptr;
    std::vector<char *> parts;
    const char *p = path;
    bool ok = true;
    while (*p && ok) {
        while (*p == '/' || *p == '\\') p++;
        const char *s = p;
        while (*p && *p != '/' && *p != '\\') p++;
        if (p > s) {
            char *c = strndup(s, static_cast<size_t>(p - s));
            if (!c) ok = false;
            else parts.push_back(c);
        }
    }
    char **out = ok ? static_cast<char **>(calloc(parts.size() + 1, sizeof(char *))) : nullptr;
    if (!out) {
        // Frees the parts copied so far, so that a failure hands out nothing and leaks nothing.
        for (char *c : parts) free(c);
        return nullptr;
    }
    std::copy(parts.begin(), parts.end(), out);
    if (count) *count = static_cast<int>(parts.size());
    return out;
}

// Puts a slash before each part, so the result always starts with one. A negative count runs to
// the terminating NULL; the second parameter is ignored. An empty list or a count of 0 gives null.
char *misc_path_implode(char *const *list, int, int count)
{
    if (!list || !list[0] || count == 0) return nullptr;
    std::string s;
    for (int i = 0; list[i] && (count < 0 || i < count); i++) {
        s += '/';
        s += list[i];
    }
    return strdup(s.c_str());
}

// Resolves "." and ".." by text alone, without looking at the file system or at links. The result
// always starts at the root: "a/./b/../c" becomes "/a/c".
char *misc_path_normalize(const char *path)
{
    if (!path || !*path) return nullptr;
    int n = 0;
    char **parts = misc_path_explode(path, &n);
    if (!parts) return nullptr;
    // Borrows pointers from parts, so parts may be freed only after the result has been built.
    std::vector<char *> keep;
    for (int i = 0; i < n; i++) {
        if (!strcmp(parts[i], ".")) continue;
        if (!strcmp(parts[i], "..")) {
            // A ".." with nothing left to remove stays at the root.
            if (!keep.empty()) keep.pop_back();
            continue;
        }
        keep.push_back(parts[i]);
    }
    std::string s;
    for (char *c : keep) {
        s += '/';
        s += c;
    }
    if (s.empty()) s = "/";
    misc_freestrlist(parts);
    return strdup(s.c_str());
}

// Returns a copy of path without the leading base and the slashes after it, or null when path does
// not begin with base. Upper and lower case count as equal: "/srv/www" and "/SRV/www/a.txt" give
// "a.txt".
char *misc_rmbasepath(const char *base, const char *path)
{
    if (!path) return nullptr;
    if (!base) return strdup(path);
    size_t n = strlen(base);
    if (strncasecmp(path, base, n) != 0) return nullptr;
    const char *p = path + n;
    while (*p == '/' || *p == '\\') p++;
    return strdup(p);
}

// Joins dir, name and ext, leaving out a null part together with its separator. The slash and the
// dot are added here, so dir and ext should come without them.
char *misc_mkfname(const char *dir, const char *name, const char *ext)
{
    std::string s;
    if (dir) {
        s += dir;
        s += '/';
    }
    if (name) s += name;
    if (ext) {
        s += '.';
        s += ext;
    }
    return strdup(s.c_str());
}

// Returns a pointer into path, not a copy. A backslash counts as a separator only when path has no
// slash.
const char *misc_fname(const char *path)
{
    if (!path) return nullptr;
    const char *s = strrchr(path, '/');
    if (!s) s = strrchr(path, '\\');
    return s ? s + 1 : path;
}

char *misc_filename(const char *path)
{
    if (!path) return nullptr;
    return strdup(misc_fname(path));
}

char *misc_dirname(const char *path)
{
    if (!path) return nullptr;
    const char *s = strrchr(path, '/');
    if (!s) s = strrchr(path, '\\');
    if (!s) return strdup(".");
    return strndup(path, static_cast<size_t>(s - path));
}

// ---------------------------------------------------------------------------
// Sorting (Bentley & McIlroy, "Engineering a sort function")

namespace {

// Works byte by byte, so elements may have any size and alignment, and two equal pointers do no
// harm.
inline void swap_bytes(char *a, char *b, size_t n)
{
    while (n--) {
        char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

// Returns a pointer to the middle one of three elements without moving them.
inline char *med3(char *a, char *b, char *c, misc_cmp_fun_t cmp, void *arg)
{
    return cmp(a, b, arg) < 0 ? (cmp(b, c, arg) < 0 ? b : (cmp(a, c, arg) < 0 ? c : a))
                              : (cmp(b, c, arg) > 0 ? b : (cmp(a, c, arg) < 0 ? a : c));
}

}  // namespace

// Sorts n elements of es bytes in place, passing arg through to cmp. Equal elements may change
// their order. Runs of keys equal to the pivot are gathered and left out of further sorting, which
// keeps input with many duplicates fast.
void misc_quicksort(void *base, size_t n, size_t es, misc_cmp_fun_t cmp, void *arg)
{
    if (!base || !cmp || es == 0) return;
    char *a = static_cast<char *>(base);
    for (;;) {
        // Short ranges, among them 0 and 1 elements, are finished by insertion sort.
        if (n < 7) {
            for (char *pm = a + es; pm < a + n * es; pm += es)
                for (char *pl = pm; pl > a && cmp(pl - es, pl, arg) > 0; pl -= es)
                    swap_bytes(pl, pl - es, es);
            return;
        }
        char *pm = a + (n / 2) * es;
        char *pl = a;
        char *pn = a + (n - 1) * es;
        // Larger ranges take the median of three medians, which makes a poor pivot on sorted or
        // patterned input less likely.
        if (n > 40) {
            size_t d = (n / 8) * es;
            pl = med3(pl, pl + d, pl + 2 * d, cmp, arg);
            pm = med3(pm - d, pm, pm + d, cmp, arg);
            pn = med3(pn - 2 * d, pn - d, pn, cmp, arg);
        }
        pm = med3(pl, pm, pn, cmp, arg);
        // The pivot sits at the front during partitioning, so swaps among the other elements
        // cannot move it.
        swap_bytes(a, pm, es);

        // While the scan runs, a to pa holds keys equal to the pivot, pa to pb smaller ones,
        // behind pc up to pd larger ones, and behind pd equal ones again. What lies from pb to pc
        // is not yet examined.
        char *pa = a + es, *pb = a + es;
        char *pc = a + (n - 1) * es, *pd = pc;
        for (;;) {
            int r;
            while (pb <= pc && (r = cmp(pb, a, arg)) <= 0) {
                if (r == 0) {
                    swap_bytes(pa, pb, es);
                    pa += es;
                }
                pb += es;
            }
            while (pb <= pc && (r = cmp(pc, a, arg)) >= 0) {
                if (r == 0) {
                    swap_bytes(pc, pd, es);
                    pd -= es;
                }
                pc -= es;
            }
            if (pb > pc) break;
            swap_bytes(pb, pc, es);
            pb += es;
            pc -= es;
        }
        // The equal keys move from both ends to the middle. With pivot 5, the partitioned 5 5 2 1
        // 9 5 becomes 2 1 5 5 at the left and 5 9 at the right, so only 2 1 and 9 remain to be
        // sorted.
        pn = a + n * es;
        size_t r = std::min(static_cast<size_t>(pa - a), static_cast<size_t>(pb - pa));
        swap_bytes(a, pb - r, r);
        // pd points at the last larger element and not behind it, hence the extra es. Both lengths
        // are in bytes, and taking the shorter one moves no more than needed.
        r = std::min(static_cast<size_t>(pd - pc), static_cast<size_t>(pn - pd) - es);
        swap_bytes(pb, pn - r, r);
        // Recurse into the smaller side, loop on the larger one.
        size_t left = static_cast<size_t>(pb - pa) / es;
        size_t right = static_cast<size_t>(pd - pc) / es;
        // Recursing only into the smaller side at least halves the range each time, so the stack
        // depth stays logarithmic even with bad pivots.
        if (left <= right) {
            if (left > 1) misc_quicksort(a, left, es, cmp, arg);
            if (right <= 1) return;
            a = pn - right * es;
            n = right;
        } else {
            if (right > 1) misc_quicksort(pn - right * es, right, es, cmp, arg);
            if (left <= 1) return;
            n = left;
        }
    }
}

// ---------------------------------------------------------------------------
// Memory figures (Linux: /proc)

int misc_getmem(uint64_t *resident, uint64_t *virt)
{
    // The first two numbers in statm are the total and the resident size, both in pages, so they
    // are multiplied by the page size below.
    FILE *f = fopen("/proc/self/statm", "re");
    if (!f) return RC_EIO;
    unsigned long long size = 0, res = 0;
    int n = fscanf(f, "%llu %llu", &size, &res);
    fclose(f);
    if (n != 2) return RC_EIO;
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    if (resident) *resident = res * page;
    if (virt) *virt = size * page;
    return 0;
}

int misc_getsysmem(uint64_t *free_bytes, uint64_t *used_bytes)
{
    FILE *f = fopen("/proc/meminfo", "re");
    if (!f) return RC_EIO;
    // free: MemFree; used: Active + Inactive + Unevictable (the pages that
    // the kernel cannot page out stand for the "wired" ones).
    unsigned long long memfree = 0, active = 0, inactive = 0, unevict = 0;
    // One bit for each required line; 7 means that all three were found. Unevictable sets no bit
    // and counts as 0 when absent.
    int seen = 0;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char key[64];
        unsigned long long kb;
        // The key is everything before the colon and is compared whole, so "Active(anon)" is not
        // mistaken for "Active".
        if (sscanf(line, "%63[^:]: %llu", key, &kb) != 2) continue;
        if (!strcmp(key, "MemFree")) memfree = kb, seen |= 1;
        else if (!strcmp(key, "Active")) active = kb, seen |= 2;
        else if (!strcmp(key, "Inactive")) inactive = kb, seen |= 4;
        else if (!strcmp(key, "Unevictable")) unevict = kb;
    }
    fclose(f);
    if (seen != 7) return RC_EIO;
    if (free_bytes) *free_bytes = memfree * 1024;
    if (used_bytes) *used_bytes = (active + inactive + unevict) * 1024;
    return 0;
}

// Skips reading /proc when logging is off. A figure that cannot be read keeps its initial 0 and is
// printed so; the shift by 20 turns bytes into units of 1048576.
void misc_printmem(void)
{
    if (__rc_log_mask == 0) return;
    uint64_t res = 0, virt = 0, fr = 0, used = 0;
    misc_getmem(&res, &virt);
    misc_getsysmem(&fr, &used);
    rc_log_output(RC_LOG_DETAIL, "Process resident %d Mb (virtual %d Mb). System free %d Mb, used %d Mb\n",
                  static_cast<int>(res >> 20), static_cast<int>(virt >> 20),
                  static_cast<int>(fr >> 20), static_cast<int>(used >> 20));
}
