/*
 * Checks the time zone database end to end: raw TZif images are read from the test data or built
 * by hand, packed into a record file in a temporary directory, loaded with tz_init and used for
 * lookups and conversions by zone id. A zone's id is its position in that file. The loaded table
 * is global, so tests that load one run in the TzDb fixture, which frees it afterwards and leaves
 * the next test an empty table. The TzParse tests bypass the table and hand images straight to
 * tz_parse_image with a state of their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <cstring>
#include <functional>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/bv.h"
#include "util/futil.h"
#include "util/tzdb.h"
#include "tests/support/temp_path.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The test files carry an underscore where the zone name has a slash, as in Asia_Kolkata for
// Asia/Kolkata, so they lie flat in one directory.
std::string data_path(const char *zone) { return std::string(VT_TEST_DATA) + "/tz/" + zone; }

Bytes image(const char *zone)
{
    char *data = nullptr;
    size_t len = 0;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns Bytes.
    EXPECT_EQ(0, misc_readfile(data_path(zone).c_str(), &data, &len)) << zone;
    Bytes b(data, data + len);
    free(data);
    return b;
}

// A test's TempDir is a local of the test body, so the directory is already removed when the
// fixture's TearDown calls tz_free.
struct TempDir {
    std::string path;
    TempDir()
    {
        path = vt_test::make_temp_dir("vt_tz_");
        // Fatal assertions cannot be used in a constructor, so a missing directory ends the whole
        // run here.
        if (path.empty()) abort();
    }
    ~TempDir() { misc_rmdir(path.c_str()); }
    std::string operator/(const char *n) const { return path + "/" + n; }
};

// Writes a database file: header (version, count) and one record per zone.
// count < 0: the number of zones given.
void write_db(const std::string &path, const std::vector<std::pair<std::string, Bytes>> &zones,
              int32_t version = 1, int64_t count = -1)
{
    bv_st w;
    // A failed ASSERT leaves only this helper, not the calling test; the caller then goes on with
    // whatever file exists.
    ASSERT_EQ(0, bv_fopen_write2(&w, path.c_str(), 0));
    ASSERT_EQ(0, bv_save_int32(&w, version));
    // An explicit count lets a test write a header that disagrees with the records that follow,
    // such as 3 for a single zone.
    ASSERT_EQ(0, bv_save_uint32(&w, static_cast<uint32_t>(count < 0 ? zones.size() : count)));
    ASSERT_EQ(0, bv_write_record(&w));
    for (const auto &z : zones) {
        // Name and image share one record, the name first. The order of the zones given here
        // becomes their ids after loading.
        ASSERT_EQ(0, bv_save_str(&w, z.first.c_str()));
        ASSERT_EQ(0, bv_save_bin(&w, z.second.data(), static_cast<int>(z.second.size())));
        ASSERT_EQ(0, bv_write_record(&w));
    }
    ASSERT_EQ(0, bv_fclose2(&w, 0));
}

int64_t utc(int y, int mo, int d, int h, int mi, int s)
{
    int64_t v = 0;
    EXPECT_EQ(0, misc_utc_seconds(y, mo, d, h, mi, s, &v));
    return v;
}

// Overwrites four bytes in place, highest byte first, so 257 becomes 0, 0, 1, 1. The vector must
// already reach to at + 3.
void put_be32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A version-1 image with one type and no transitions, optionally followed by
// "\n<tz string>\n".
Bytes v1_image(int32_t utoff, const char *abbr, const char *tzstring)
{
    // The 44 bytes are a TZif header. Leaving them zero sets the version byte to that of version 1
    // and all counts to none, so only the type and character counts need filling in.
    Bytes b(44, 0);
    memcpy(b.data(), "TZif", 4);
    size_t chars = strlen(abbr) + 1;
    put_be32(b, 36, 1);                           // typecnt
    put_be32(b, 40, static_cast<uint32_t>(chars));  // charcnt
    // One type entry: four bytes of offset, the daylight flag and the index of the abbreviation.
    // The last two stay zero, meaning standard time and the first abbreviation.
    Bytes tt(6, 0);
    put_be32(tt, 0, static_cast<uint32_t>(utoff));
    b.insert(b.end(), tt.begin(), tt.end());
    // The terminating NUL is copied too and is counted in charcnt. For "CET" the image is 44 + 6 +
    // 4 = 54 bytes before any TZ string.
    b.insert(b.end(), abbr, abbr + chars);
    if (tzstring) {
        b.push_back('\n');
        b.insert(b.end(), tzstring, tzstring + strlen(tzstring));
        b.push_back('\n');
    }
    return b;
}

class TzDb : public ::testing::Test {
protected:
    // The result is ignored on purpose: a test may have loaded nothing or have freed the table
    // itself, and tz_free then returns -12.
    void TearDown() override { tz_free(); }
};

}  // namespace

TEST_F(TzDb, NothingLoaded)
{
    EXPECT_EQ(0, tz_idok(0));
    EXPECT_STREQ("unknown", tz_name(0));
    int32_t t = 0;
    struct tm out;
    EXPECT_EQ(nullptr, tz_time(&t, &out, 0));
    // A null argument gives -1, while a name that is not there, or an empty table, gives -12. The
    // same split holds for tz_init with a null path and a missing file.
    EXPECT_EQ(-12, tz_find("Europe/Berlin"));
    EXPECT_EQ(-1, tz_find(nullptr));
    EXPECT_EQ(-12, tz_load(0));
    EXPECT_EQ(-12, tz_free());
    EXPECT_EQ(-1, tz_init(nullptr));
    EXPECT_EQ(-12, tz_init("/nonexistent/tz.db"));
    // Zone mode 2 falls back to UTC.
    char label[32];
    EXPECT_EQ(0, misc_gettz_time(label, sizeof label, 1593561600, MISC_TZ_DB, 0, 0));
    EXPECT_STREQ("GMT", label);
}

TEST_F(TzDb, BerlinSummerAndWinter)
{
    TempDir d;
    std::string db = d / "tz.db";
    write_db(db, {{"Asia/Kolkata", image("Asia_Kolkata")}, {"Europe/Berlin", image("Europe_Berlin")}});
    ASSERT_EQ(0, tz_init(db.c_str()));
    EXPECT_EQ(2, tz_data_num);
    // A second load while a table is in place is refused with -16, and the lookups below show that
    // the first table stays usable.
    EXPECT_EQ(-16, tz_init(db.c_str()));

    // The lookup skips a leading colon and ignores case, but it compares whole names: the
    // shortened "Europe/Berli" below is not found.
    int id = tz_find(":europe/BERLIN");
    ASSERT_EQ(1, id);
    EXPECT_EQ(0, tz_find("Asia/Kolkata"));
    EXPECT_EQ(-12, tz_find("Europe/Berli"));
    EXPECT_STREQ("Europe/Berlin", tz_name(id));
    EXPECT_STREQ("unknown", tz_name(2));
    EXPECT_EQ(1, tz_idok(1));
    EXPECT_EQ(0, tz_idok(2));
    EXPECT_EQ(0, tz_idok(-1));

    int32_t t = static_cast<int32_t>(utc(2020, 7, 1, 0, 0, 0));
    struct tm out;
    // The result is the caller's own struct, so a conversion needs no shared buffer.
    ASSERT_EQ(&out, tz_time(&t, &out, id));
    EXPECT_EQ(7200, out.tm_gmtoff);
    EXPECT_EQ(1, out.tm_isdst);
    EXPECT_STREQ("CEST", out.tm_zone);
    EXPECT_EQ(2, out.tm_hour);
    EXPECT_EQ(1, out.tm_mday);
    EXPECT_EQ(6, out.tm_mon);
    EXPECT_EQ(3, out.tm_wday);  // a Wednesday
    // Days are counted from 0. In the leap year 2020 the six months before July have 31 + 29 + 31
    // + 30 + 31 + 30 = 182 days.
    EXPECT_EQ(182, out.tm_yday);

    char label[32];
    // The last argument picks the label: 0 gives the offset form GMT+2, 1 gives the zone's name.
    // The returned offset in seconds is the same for both.
    EXPECT_EQ(7200, misc_gettz_time(label, sizeof label, t, MISC_TZ_DB, id, 0));
    EXPECT_STREQ("GMT+2", label);
    EXPECT_EQ(7200, misc_gettz_time(label, sizeof label, t, MISC_TZ_DB, id, 1));
    EXPECT_STREQ("Europe/Berlin", label);
    int32_t winter = static_cast<int32_t>(utc(2020, 1, 15, 12, 0, 0));
    EXPECT_EQ(3600, misc_gettz_time(label, sizeof label, winter, MISC_TZ_DB, id, 0));
    // Id 0 is Asia/Kolkata, five and a half hours ahead: 5.5 * 3600 = 19800.
    EXPECT_EQ(19800, misc_gettz_time(label, sizeof label, winter, MISC_TZ_DB, 0, 0));
    char text[64];
    ASSERT_EQ(0, Time2String(text, sizeof text, 0, t, MISC_TZ_DB, id, 0, 4));
    EXPECT_STREQ("01-Jul-2020 02:00 [Europe/Berlin]", text);

    // The time helpers run on the zone: the spring change in Berlin.
    int shift = 0;
    // Noon UTC on the day of the change is already past 01:00 UTC, so daylight time holds and
    // shift reports the spring change as 1.
    EXPECT_EQ(1, misc_isdaylight(static_cast<int32_t>(utc(2020, 3, 29, 12, 0, 0)), &shift,
                                 MISC_TZ_DB, id));
    EXPECT_EQ(1, shift);
    // The way back: 02:00 local time must give t again. tm_isdst stays 0 although the date is in
    // summer, so the zone's rules have to decide the offset.
    struct tm bt = {};
    bt.tm_year = 120;
    bt.tm_mon = 6;
    bt.tm_mday = 1;
    bt.tm_hour = 2;
    EXPECT_EQ(t, misc_mktime(&bt, MISC_TZ_DB, id));

    EXPECT_EQ(0, tz_free());
    EXPECT_EQ(0, tz_idok(0));
    // The id that gave 7200 before now falls back to UTC, since the table is gone.
    EXPECT_EQ(0, misc_gettz_time(label, sizeof label, t, MISC_TZ_DB, id, 0));
    // Loadable again after freeing.
    ASSERT_EQ(0, tz_init(db.c_str()));
    EXPECT_EQ(1, tz_find("Europe/Berlin"));
}

// Every zone agrees with the C library reading the same file, across the
// whole 32-bit time range.
TEST_F(TzDb, AgreesWithCLibrary)
{
    const char *zones[] = {"Europe_Berlin", "Asia_Kolkata", "America_St_Johns",
                           "Australia_Lord_Howe", "right_UTC", "America_New_York"};
    TempDir d;
    std::string db = d / "tz.db";
    std::vector<std::pair<std::string, Bytes>> all;
    // The database stores the file names themselves as zone names, so one string serves for
    // data_path and for tz_find.
    for (const char *z : zones) all.push_back({z, image(z)});
    write_db(db, all);
    ASSERT_EQ(0, tz_init(db.c_str()));

    const char *old = getenv("TZ");
    // The text is copied because setenv below may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    // The fixed seed makes every run test the same times.
    std::mt19937 rng(1);
    for (int zi = 0; zi < 6; zi++) {
        // The leading colon makes the C library take the rest as the name of a zone file, so both
        // sides read identical data.
        std::string tzenv = ":" + data_path(zones[zi]);
        setenv("TZ", tzenv.c_str(), 1);
        // localtime_r is not required to notice a changed TZ by itself; tzset makes the new zone
        // take effect.
        tzset();
        int id = tz_find(zones[zi]);
        ASSERT_EQ(zi, id);
        // The zone's state is dereferenced just below, so the zone has to be loaded first. On
        // success tz_load returns the id.
        ASSERT_EQ(id, tz_load(id));
        const tz_state_st *sp = tz_data_arr[id].state.load();
        std::vector<int32_t> times = {INT32_MIN + 1, -1, 0, 1, INT32_MAX};
        // Errors gather at the edges, so each transition is tried one second before, at and after
        // it, and half an hour later. The sum is formed in 64 bits because a transition may lie at
        // the end of the 32-bit range.
        for (int i = 0; i < sp->timecnt; i++)
            for (int dt : {-1, 0, 1, 1800}) times.push_back(static_cast<int32_t>(int64_t(sp->ats[i]) + dt));
        for (int i = 0; i < sp->leapcnt; i++)
            for (int dt : {-1, 0, 1}) times.push_back(sp->lsis[i].trans + dt);
        for (int i = 0; i < 3000; i++) times.push_back(static_cast<int32_t>(rng()));
        int compared = 0;
        for (int32_t t : times) {
            time_t tt = t;
            struct tm want, got;
            ASSERT_TRUE(localtime_r(&tt, &want));
            ASSERT_EQ(&got, tz_time(&t, &got, id));
            ASSERT_EQ(want.tm_year, got.tm_year) << zones[zi] << " " << t;
            ASSERT_EQ(want.tm_mon, got.tm_mon) << zones[zi] << " " << t;
            ASSERT_EQ(want.tm_mday, got.tm_mday) << zones[zi] << " " << t;
            ASSERT_EQ(want.tm_hour, got.tm_hour) << zones[zi] << " " << t;
            ASSERT_EQ(want.tm_min, got.tm_min) << zones[zi] << " " << t;
            ASSERT_EQ(want.tm_sec, got.tm_sec) << zones[zi] << " " << t;
            ASSERT_EQ(want.tm_wday, got.tm_wday) << zones[zi] << " " << t;
            ASSERT_EQ(want.tm_yday, got.tm_yday) << zones[zi] << " " << t;
            ASSERT_EQ(want.tm_isdst, got.tm_isdst) << zones[zi] << " " << t;
            ASSERT_EQ(want.tm_gmtoff, got.tm_gmtoff) << zones[zi] << " " << t;
            ASSERT_STREQ(want.tm_zone, got.tm_zone) << zones[zi] << " " << t;
            compared++;
        }
        EXPECT_GT(compared, 1000) << zones[zi];
    }
    // Here old serves only as a flag that TZ was set; the value put back is the copy.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(TzDb, LeapSecondShowsAsSixty)
{
    TempDir d;
    std::string db = d / "tz.db";
    write_db(db, {{"right/UTC", image("right_UTC")}});
    ASSERT_EQ(0, tz_init(db.c_str()));
    ASSERT_EQ(0, tz_load(0));
    const tz_state_st *sp = tz_data_arr[0].state.load();
    // The entries are numbered from 0, so with 27 leap seconds the last one is lsis[26].
    ASSERT_EQ(27, sp->leapcnt);
    // The last leap second: 2016-12-31 23:59:60.
    int32_t t = sp->lsis[26].trans;
    struct tm out;
    ASSERT_TRUE(tz_time(&t, &out, 0));
    EXPECT_EQ(116, out.tm_year);
    EXPECT_EQ(23, out.tm_hour);
    EXPECT_EQ(59, out.tm_min);
    // The inserted second belongs to the old minute: it must read 23:59:60 in 2016, not 00:00:00
    // of the next year.
    EXPECT_EQ(60, out.tm_sec);
}

TEST_F(TzDb, RefusedDatabases)
{
    TempDir d;
    std::string db = d / "tz.db";
    Bytes berlin = image("Europe_Berlin");
    write_db(db, {{"Europe/Berlin", berlin}}, 2);
    // A refused load has to leave nothing behind, which is why tz_free reports -12 afterwards.
    EXPECT_EQ(-17, tz_init(db.c_str()));
    EXPECT_EQ(0, tz_idok(0));
    EXPECT_EQ(-12, tz_free());
    write_db(db, {{"Europe/Berlin", berlin}}, 1, 10001);
    EXPECT_EQ(-17, tz_init(db.c_str()));
    EXPECT_EQ(-12, tz_free());
    // Fewer zone records than the header says: the load fails whole.
    write_db(db, {{"Europe/Berlin", berlin}}, 1, 3);
    EXPECT_EQ(-17, tz_init(db.c_str()));
    EXPECT_EQ(0, tz_idok(0));
    EXPECT_EQ(-12, tz_find("Europe/Berlin"));
    // A zone record without its image.
    {
        // Written by hand because write_db puts an image into every zone record; here the record
        // ends after the name.
        bv_st w;
        ASSERT_EQ(0, bv_fopen_write2(&w, db.c_str(), 0));
        bv_save_int32(&w, 1);
        bv_save_uint32(&w, 1);
        bv_write_record(&w);
        bv_save_str(&w, "Lonely");
        bv_write_record(&w);
        ASSERT_EQ(0, bv_fclose2(&w, 0));
    }
    EXPECT_EQ(-17, tz_init(db.c_str()));
    EXPECT_EQ(-12, tz_free());
    // Not a record file at all.
    ASSERT_EQ(0, misc_writefile(db.c_str(), "TZif2 but not a database", -1));
    EXPECT_EQ(-17, tz_init(db.c_str()));
    EXPECT_EQ(-12, tz_free());
    // An empty database is fine; no zone can be used.
    write_db(db, {});
    // Unlike the refused files this one counts as loaded, but id 0 is already out of range.
    ASSERT_EQ(0, tz_init(db.c_str()));
    EXPECT_EQ(0, tz_idok(0));
    EXPECT_EQ(-12, tz_load(0));
}

TEST_F(TzDb, TooManyTransitionsNeverConverts)
{
    Bytes img = image("Europe_Berlin");
    // Only the count changes, to far above the 1201 that DamagedImages has refused.
    put_be32(img, 32, 2000);  // timecnt
    TempDir d;
    std::string db = d / "tz.db";
    write_db(db, {{"Broken", img}, {"Europe/Berlin", image("Europe_Berlin")}});
    // tz_init succeeds although one image is bad: images are parsed when a zone is first used, so
    // a broken zone does not cost the others.
    ASSERT_EQ(0, tz_init(db.c_str()));
    int32_t t = 0;
    struct tm out;
    // The failure has to be the same on repeated tries, so that a half-parsed state is not taken
    // for a loaded one.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(-17, tz_load(0));
        EXPECT_EQ(nullptr, tz_time(&t, &out, 0));
    }
    EXPECT_EQ(1, tz_load(1));
    // Zone mode 2 with the broken zone: UTC.
    EXPECT_EQ(0, misc_gettz_time(nullptr, 0, 1593561600, MISC_TZ_DB, 0, 0));
    EXPECT_EQ(7200, misc_gettz_time(nullptr, 0, 1593561600, MISC_TZ_DB, 1, 0));
}

TEST(TzParse, DamagedImages)
{
    const Bytes good = image("Europe_Berlin");
    auto sp = std::make_unique<tz_state_st>();
    // The undamaged image must parse first; otherwise the refusals below would prove nothing.
    ASSERT_EQ(0, tz_parse_image(good.data(), static_cast<uint32_t>(good.size()), sp.get()));
    // The offsets below rest on these two counts and 18 abbreviation bytes. They come to types_at
    // 616, ttis_at 759, chars_at 813 and std_at 831, and the block ends at 831 + 9 + 9 = 849.
    EXPECT_EQ(143, sp->timecnt);
    EXPECT_EQ(9, sp->typecnt);
    // Offsets inside Berlin's version-1 block.
    const size_t types_at = 44 + 143 * 4, ttis_at = types_at + 143, chars_at = ttis_at + 9 * 6,
                 std_at = chars_at + 18;
    struct Case {
        const char *what;
        std::function<void(Bytes &)> damage;
    };
    // Header counts lie at bytes 20 (ut), 24 (std), 28 (leap), 32 (transitions), 36 (types) and 40
    // (characters). Index cases use the first invalid value: type 9 where 0 to 8 exist, character
    // 18 where 0 to 17 exist. In the last case 50 leap seconds are within the limit, but their 400
    // bytes would stretch the block to 1249, past the 1000 that remain.
    const Case cases[] = {
        {"magic", [](Bytes &b) { b[0] = 'X'; }},
        {"short header", [](Bytes &b) { b.resize(43); }},
        {"no types", [](Bytes &b) { put_be32(b, 36, 0); }},
        {"257 types", [](Bytes &b) { put_be32(b, 36, 257); }},
        {"negative types", [](Bytes &b) { put_be32(b, 36, 0x80000000u); }},
        {"51 chars", [](Bytes &b) { put_be32(b, 40, 51); }},
        {"51 leap seconds", [](Bytes &b) { put_be32(b, 28, 51); }},
        {"1201 transitions", [](Bytes &b) { put_be32(b, 32, 1201); }},
        {"std count", [](Bytes &b) { put_be32(b, 24, 3); }},
        {"ut count", [](Bytes &b) { put_be32(b, 20, 10); }},
        {"type index", [&](Bytes &b) { b[types_at + 5] = 9; }},
        {"abbreviation index", [&](Bytes &b) { b[ttis_at + 5] = 18; }},
        {"dst flag", [&](Bytes &b) { b[ttis_at + 4] = 2; }},
        {"std flag", [&](Bytes &b) { b[std_at] = 2; }},
        {"counts beyond the image", [](Bytes &b) { put_be32(b, 28, 50); b.resize(1000); }},
    };
    for (const Case &c : cases) {
        // Each case damages a fresh copy, so one fault is tested at a time.
        Bytes b = good;
        c.damage(b);
        EXPECT_EQ(-17, tz_parse_image(b.data(), static_cast<uint32_t>(b.size()), sp.get())) << c.what;
    }
    // Every cut inside the version-1 block is refused.
    for (size_t cut = 0; cut < std_at + 18; cut += 7)
        EXPECT_EQ(-17, tz_parse_image(good.data(), static_cast<uint32_t>(cut), sp.get())) << cut;
    EXPECT_EQ(-17, tz_parse_image(nullptr, 100, sp.get()));

    // Transitions out of order: the rest from the first one on are dropped.
    Bytes b = good;
    put_be32(b, 44 + 50 * 4, 0);  // transition 50 goes back to 1970
    ASSERT_EQ(0, tz_parse_image(b.data(), static_cast<uint32_t>(b.size()), sp.get()));
    // Transitions 0 to 49 are kept. Bad order shortens the table but does not make the image fail.
    EXPECT_EQ(50, sp->timecnt);
}

TEST(TzParse, TzStringExtendsVersion1Images)
{
    auto sp = std::make_unique<tz_state_st>();
    struct tm out;
    Bytes img = v1_image(3600, "CET", "CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_EQ(0, tz_parse_image(img.data(), static_cast<uint32_t>(img.size()), sp.get()));
    // The image's own type plus the two, standard and daylight, that come from the TZ string.
    EXPECT_EQ(3, sp->typecnt);
    EXPECT_GT(sp->timecnt, 100);
    ASSERT_TRUE(tz_localsub(sp.get(), utc(2020, 7, 1, 0, 0, 0), &out));
    EXPECT_EQ(7200, out.tm_gmtoff);
    EXPECT_STREQ("CEST", out.tm_zone);
    ASSERT_TRUE(tz_localsub(sp.get(), utc(2020, 1, 1, 0, 0, 0), &out));
    EXPECT_EQ(3600, out.tm_gmtoff);
    EXPECT_STREQ("CET", out.tm_zone);
    // The change itself: last Sunday of March 2020 is the 29th, 01:00 UTC.
    ASSERT_TRUE(tz_localsub(sp.get(), utc(2020, 3, 29, 0, 59, 59), &out));
    EXPECT_EQ(3600, out.tm_gmtoff);
    ASSERT_TRUE(tz_localsub(sp.get(), utc(2020, 3, 29, 1, 0, 0), &out));
    EXPECT_EQ(7200, out.tm_gmtoff);
    // The clock jumps from 01:59:59 to 03:00:00, so the hour 2 does not occur on this day.
    EXPECT_EQ(3, out.tm_hour);

    // No rules: the default first Sunday of April to last Sunday of October.
    img = v1_image(-18000, "EST", "EST5EDT");
    // In TZ strings a positive offset lies west of Greenwich, so EST5 matches -18000. No database
    // is loaded here, so no posixrules zone can supply other rules.
    ASSERT_EQ(0, tz_parse_image(img.data(), static_cast<uint32_t>(img.size()), sp.get()));
    ASSERT_TRUE(tz_localsub(sp.get(), utc(2020, 3, 20, 12, 0, 0), &out));
    EXPECT_EQ(-18000, out.tm_gmtoff);
    ASSERT_TRUE(tz_localsub(sp.get(), utc(2020, 4, 10, 12, 0, 0), &out));
    EXPECT_EQ(-14400, out.tm_gmtoff);
    EXPECT_STREQ("EDT", out.tm_zone);

    // Julian-day rules and quoted names.
    img = v1_image(0, "XXX", "<+00>0<+01>,J60/0,J300/0");
    ASSERT_EQ(0, tz_parse_image(img.data(), static_cast<uint32_t>(img.size()), sp.get()));
    // J days leave out 29 February, so J60 is 1 March in every year: 31 + 28 + 1.
    ASSERT_TRUE(tz_localsub(sp.get(), utc(2021, 3, 1, 12, 0, 0), &out));  // day 60 of 2021
    EXPECT_EQ(3600, out.tm_gmtoff);  // no daylight offset given: one hour ahead
    EXPECT_STREQ("+01", out.tm_zone);
    ASSERT_TRUE(tz_localsub(sp.get(), utc(2021, 2, 28, 12, 0, 0), &out));
    EXPECT_EQ(0, out.tm_gmtoff);

    // A TZ string that does not parse, or one without daylight saving, adds nothing.
    for (const char *s : {"CET-1CEST,M3.5.0", "C-1", "CET-1CEST,M13.5.0,M10.5.0", "CET"}) {
        img = v1_image(3600, "CET", s);
        // The image is still accepted when its TZ string is not; it just keeps its single type and
        // no transitions.
        ASSERT_EQ(0, tz_parse_image(img.data(), static_cast<uint32_t>(img.size()), sp.get())) << s;
        EXPECT_EQ(1, sp->typecnt) << s;
        EXPECT_EQ(0, sp->timecnt) << s;
    }
}

TEST_F(TzDb, PosixrulesGivesMissingRules)
{
    TempDir d;
    std::string db = d / "tz.db";
    // The first zone's string names daylight time without rules. A zone called posixrules in the
    // same database then takes the place of the built-in default.
    write_db(db, {{"EST5EDT-like", v1_image(-18000, "EST", "EST5EDT")},
                  {"posixrules", image("America_New_York")}});
    ASSERT_EQ(0, tz_init(db.c_str()));
    // New York's rules since 2007: second Sunday of March.
    int32_t t = static_cast<int32_t>(utc(2020, 3, 20, 12, 0, 0));
    struct tm out;
    ASSERT_TRUE(tz_time(&t, &out, 0));
    // On this same date the default rules in TzStringExtendsVersion1Images still give -18000, so
    // the result shows which rules were used.
    EXPECT_EQ(-14400, out.tm_gmtoff);
    EXPECT_STREQ("EDT", out.tm_zone);
    t = static_cast<int32_t>(utc(2020, 3, 8, 6, 59, 59));
    ASSERT_TRUE(tz_time(&t, &out, 0));
    EXPECT_EQ(-18000, out.tm_gmtoff);
    // The change comes at 02:00 standard time, which is 07:00 UTC at five hours behind.
    t = static_cast<int32_t>(utc(2020, 3, 8, 7, 0, 0));
    ASSERT_TRUE(tz_time(&t, &out, 0));
    EXPECT_EQ(-14400, out.tm_gmtoff);
    t = static_cast<int32_t>(utc(2020, 12, 1, 0, 0, 0));
    ASSERT_TRUE(tz_time(&t, &out, 0));
    EXPECT_EQ(-18000, out.tm_gmtoff);
}

TEST_F(TzDb, ConcurrentFirstConversions)
{
    TempDir d;
    std::string db = d / "tz.db";
    std::vector<std::pair<std::string, Bytes>> zones;
    for (int i = 0; i < 20; i++) zones.push_back({"z" + std::to_string(i), image("Europe_Berlin")});
    write_db(db, zones);
    for (int round = 0; round < 5; round++) {
        // Loading anew in each round makes every zone unconverted again, so the threads race for
        // the first use each time.
        ASSERT_EQ(0, tz_init(db.c_str()));
        std::vector<std::thread> threads;
        std::atomic<int> bad{0};
        for (int k = 0; k < 8; k++)
            threads.emplace_back([&bad] {
                int32_t t = 1593561600;
                for (int id = 0; id < 20; id++) {
                    struct tm out;
                    if (!tz_time(&t, &out, id) || out.tm_gmtoff != 7200) bad++;
                }
            });
        // The threads are joined before tz_free, so no conversion is running while the table goes
        // away.
        for (auto &th : threads) th.join();
        EXPECT_EQ(0, bad.load());
        ASSERT_EQ(0, tz_free());
    }
}
