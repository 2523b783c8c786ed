// Derived data: headings, rate of turn, course and speed from fixes, dampening,
// depths, true wind, set and drift, time source and stationary detection.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ctime>
#include <string>

#include "gps/calc.h"
#include "gps/nmea_parse.h"
#include "nav_fixture.h"
#include "s57/geomag.h"
#include "s57/geometry.h"
#include "s57/units.h"
#include "text_test_util.h"

using navtest::kT0;
using navtest::NavFixture;

namespace {

enum : uint32_t { GLL = 1, VTG = 2, RMC = 3, GGA = 4, DBT = 9, HDT = 12, HDM = 13, VWR = 15,
                  MWV = 17, MWD = 18 };

struct CalcTest : NavFixture {
    void SetUp() override {
        NavFixture::SetUp();
        geomag_init();
        conf.flags |= 0x1; // the tests set the ship's time themselves
        ship->time = kT0;
        ship->time_ms = 0;
        setPos(10.0, 54.0);
        fixVariation(0.0);
    }
    // One received item: the position stays fresh and the ship clock follows.
    void at(int32_t t, uint32_t ms = 0) {
        setNow(t);
        ship->time = t;
        ship->time_ms = ms;
        measured(SRC_POS, GGA);
        fixVariation(ship->variation);
    }
    void hdm(double h) {
        ship->heading_mag = h;
        measured(SRC_HEADING_MAG, HDM);
        ASSERT_EQ(0, nmeaCalc(&conf));
    }
    void hdt(double h) {
        ship->heading_true = h;
        measured(SRC_HEADING_TRUE, HDT);
        ASSERT_EQ(0, nmeaCalc(&conf));
    }
    void gga(double lon, double lat) {
        setPos(lon, lat, GGA);
        ASSERT_EQ(0, nmeaCalc(&conf));
    }
};

TEST_F(CalcTest, NullArguments) {
    EXPECT_EQ(-1, nmeaCalc(nullptr));
    EXPECT_EQ(-1, nmeaCalcOnTimer(nullptr));
    EXPECT_EQ(-1, nmeaCalcTime(nullptr));
    EXPECT_EQ(-1, nmeaCalcStatus(nullptr));
    nmea_conf_st bare{};
    EXPECT_EQ(-1, nmeaCalc(&bare));
}

TEST_F(CalcTest, VariationFromTheModelOnMoveOrAge) {
    double expect = 0;
    ASSERT_EQ(0, geomag_calc(54.0, 12.5, &expect));
    gga(12.5, 54.0); // moved 2.5 degrees of longitude
    EXPECT_DOUBLE_EQ(expect, ship->variation);
    EXPECT_EQ(12.5, ship->var_lon);
    ship->variation = 99.0;
    advance(60);
    gga(12.6, 54.1); // small move, recent: kept
    EXPECT_EQ(99.0, ship->variation);
    advance(61);
    gga(12.6, 54.1); // older than 120 s: computed again
    ASSERT_EQ(0, geomag_calc(54.1, 12.6, &expect));
    EXPECT_DOUBLE_EQ(expect, ship->variation);
    // A stale position forgets the fix memory.
    ship->prev_fix_lon = 1.0;
    advance(30);
    ship->last_id = 0;
    ASSERT_EQ(0, nmeaCalc(&conf));
    EXPECT_EQ(-1000.0, ship->prev_fix_lon);
}

TEST_F(CalcTest, MagneticHeadingGivesComputedTrueHeadingUntilHdtArrives) {
    fixVariation(3.0);
    hdm(100.0);
    EXPECT_DOUBLE_EQ(97.0, ship->heading_true);
    EXPECT_TRUE(computed(SRC_HEADING_TRUE));
    hdt(50.0); // a measured true heading takes over at once
    EXPECT_DOUBLE_EQ(50.0, ship->heading_true);
    EXPECT_EQ(HDT, ship->sources[SRC_HEADING_TRUE].id);
    // The magnetic heading is then measured: it is not overwritten.
    EXPECT_DOUBLE_EQ(100.0, ship->heading_mag);
}

TEST_F(CalcTest, RateOfTurnAcrossNorth) {
    at(kT0);
    hdm(359.0);
    at(kT0 + 2);
    hdm(1.0);
    EXPECT_NEAR(60.0, ship->rot, 1e-9);
    EXPECT_TRUE(computed(SRC_ROT));
    at(kT0 + 4);
    hdm(357.0); // four degrees to port in two seconds
    EXPECT_NEAR(-120.0, ship->rot, 1e-9);
}

// The same through the sentence parser, as the dispatcher runs it.
TEST_F(CalcTest, RateOfTurnFromParsedSentences) {
    nmea_items_st items{};
    auto feed = [&](const char* line) {
        nmeaItemsClear(&items);
        ship->last_id = 0;
        ASSERT_EQ(0, nmea2Items(line, (int)strlen(line), 2, &items)) << line;
        nmeaParse(&conf, ship, &items);
        ASSERT_EQ(NMEA_ID_HDM, ship->last_id);
        ASSERT_EQ(0, nmeaCalc(&conf));
    };
    at(kT0);
    feed("$HCHDM,359.0,M\r\n");
    at(kT0 + 2);
    feed("$HCHDM,1.0,M\r\n");
    EXPECT_NEAR(60.0, ship->rot, 1e-9);
    EXPECT_TRUE(computed(SRC_ROT));
    EXPECT_TRUE(computed(SRC_HEADING_TRUE));
}

TEST_F(CalcTest, SteadyHeadingKeepsRateUntilHoldTime) {
    struct Case {
        bool magnetic;
        int hold;
    } cases[] = {{false, 20}, {true, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magnetic ? "magnetic" : "true");
        ship->prev_hdg_true = ship->prev_hdg_mag = -1000.0;
        ship->sources[SRC_ROT] = data_src_st{};
        ship->sources[SRC_HEADING_TRUE] = data_src_st{};
        ship->sources[SRC_HEADING_MAG] = data_src_st{};
        int32_t t = conf.now + 100;
        auto feed = [&](double h) { c.magnetic ? hdm(h) : hdt(h); };
        at(t);
        feed(10.0);
        at(t + 2);
        feed(20.0);
        EXPECT_NEAR(300.0, ship->rot, 1e-9);
        at(t + 2 + c.hold - 1);
        feed(20.0);
        EXPECT_NEAR(300.0, ship->rot, 1e-9) << "kept before the hold time";
        at(t + 2 + c.hold);
        feed(20.0);
        EXPECT_NEAR(0.0, ship->rot, 1e-9) << "zero after the hold time";
    }
}

TEST_F(CalcTest, FixElapsedTimeUsesMilliseconds) {
    // 12:00:00.900 then 12:00:01.100: 0.2 s, too short; 12:00:02.100: 1.2 s.
    double lon2, lat2, lon3, lat3;
    navtest::offset(10.0, 54.0, 90.0, 2.0, &lon2, &lat2);
    navtest::offset(10.0, 54.0, 90.0, 12.0, &lon3, &lat3);
    at(kT0, 900);
    gga(10.0, 54.0);
    at(kT0 + 1, 100);
    gga(lon2, lat2);
    EXPECT_FALSE(fresh(SRC_SOG));
    at(kT0 + 2, 100);
    gga(lon3, lat3);
    ASSERT_TRUE(computed(SRC_SOG));
    double b, d;
    LL2Rline(10.0, 54.0, lon3, lat3, &b, &d, nullptr, nullptr);
    EXPECT_NEAR(d / 1.2 * 3.6, ship->sog, 1e-9);
    EXPECT_NEAR(b, ship->cog_true, 1e-9);
}

TEST_F(CalcTest, GgaOnlyStandingGivesCourseZero) {
    at(kT0);
    gga(10.0, 54.0);
    at(kT0 + 1);
    gga(10.0, 54.0);
    ASSERT_TRUE(computed(SRC_SOG));
    EXPECT_EQ(0.0, ship->sog);
    EXPECT_EQ(0.0, ship->cog_true);
}

// The elapsed time of fixes and headings is worked out in 64 bits; a stamp
// without time or a time that went backwards restarts the memory instead of
// blocking course, speed and rate of turn.
TEST_F(CalcTest, ElapsedTimeRestartsAfterNoTimeOrBackwardsTime) {
    struct Case {
        const char* name;
        int32_t stored;       // time of the remembered fix and heading
        int32_t now;          // ship time of the next item
    } cases[] = {
        {"no time stored", INT32_MIN, kT0},
        {"day restart, time went backwards", kT0 + 86000, kT0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k : {SRC_SOG, SRC_COG_TRUE, SRC_ROT, SRC_HEADING_TRUE, SRC_HEADING_MAG})
            ship->sources[k] = data_src_st{};
        ship->prev_fix_lon = 10.0;
        ship->prev_fix_lat = 54.0;
        ship->prev_fix_time = c.stored;
        ship->prev_hdg_true = 90.0;
        ship->prev_hdg_time = c.stored;
        ship->rot = 0.0;
        at(c.now);
        gga(10.001, 54.0);
        hdt(100.0);
        EXPECT_FALSE(fresh(SRC_SOG)) << "no speed from an undatable fix";
        EXPECT_EQ(0.0, ship->rot) << "no rate from an undatable heading";
        EXPECT_EQ(c.now, ship->prev_fix_time);
        EXPECT_EQ(c.now, ship->prev_hdg_time);
        // The next items compute normally again.
        at(c.now + 2);
        gga(10.002, 54.0);
        hdt(110.0);
        ASSERT_TRUE(computed(SRC_SOG));
        EXPECT_GT(ship->sog, 0.0);
        EXPECT_NEAR(300.0, ship->rot, 1e-9);
    }
    // While the ship has no time at all nothing is remembered.
    ship->prev_fix_lon = ship->prev_fix_lat = -1000.0;
    at(kT0);
    ship->time = INT32_MIN;
    gga(10.0, 54.0);
    EXPECT_EQ(-1000.0, ship->prev_fix_lon);
}

TEST_F(CalcTest, TrueCourseToMagneticWithVariation) {
    fixVariation(3.0); // West
    ship->cog_true = 359.0;
    ship->sog = 10.0;
    measured(SRC_SOG, VTG);
    measured(SRC_COG_TRUE, VTG);
    ASSERT_EQ(0, nmeaCalc(&conf));
    EXPECT_NEAR(2.0, ship->cog_mag, 1e-9);
    EXPECT_TRUE(computed(SRC_COG_MAG));
}

// Level 3: hold distance 4 m, which a boat at 1 kn covers in 7.8 s; it counts
// as standing after 10 s.
TEST_F(CalcTest, SpeedHeldWhileStandingThenZero) {
    conf.damp_course = 3;
    double lon, lat;
    at(kT0);
    ship->sog = 10.0;
    ship->cog_true = 90.0;
    measured(SRC_COG_TRUE, RMC);
    measured(SRC_SOG, RMC);
    ASSERT_EQ(0, nmeaCalc(&conf)); // moving: the filter starts
    EXPECT_DOUBLE_EQ(10.0, ship->sog);
    struct Step {
        int dt;
        double expect;
    } steps[] = {{2, 10.0}, {5, 10.0}, {6, 10.0}, {9, 10.0}, {10, 0.0}, {12, 0.0}};
    for (const Step& s : steps) {
        navtest::offset(10.0, 54.0, 90.0, 1.0, &lon, &lat); // drifting 1 m only
        at(kT0 + s.dt);
        setPos(lon, lat, RMC);
        ship->sog = 3.0;
        measured(SRC_SOG, RMC);
        measured(SRC_COG_TRUE, RMC);
        ASSERT_EQ(0, nmeaCalc(&conf));
        EXPECT_DOUBLE_EQ(s.expect, ship->sog) << "after " << s.dt << " s";
    }
}

// A GPS line at engine time t: RMC with speed (knots) and course, or GGA.
std::string fixLine(bool gga, int32_t t, double lon, double lat, double kn, double cog) {
    time_t tt = t;
    struct tm tm;
    gmtime_r(&tt, &tm);
    auto coord = [](double v, int width) {
        double a = std::fabs(v);
        int deg = (int)a;
        char buf[32];
        snprintf(buf, sizeof buf, "%0*d%09.6f", width, deg, (a - deg) * 60.0);
        return std::string(buf);
    };
    char body[160];
    if (gga)
        snprintf(body, sizeof body, "GPGGA,%02d%02d%02d.00,%s,N,%s,E,1,8,1.0,5.0,M,40.0,M,,", tm.tm_hour,
                 tm.tm_min, tm.tm_sec, coord(lat, 2).c_str(), coord(lon, 3).c_str());
    else
        snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,A,%s,N,%s,E,%.2f,%.1f,%02d%02d%02d,,,A", tm.tm_hour,
                 tm.tm_min, tm.tm_sec, coord(lat, 2).c_str(), coord(lon, 3).c_str(), kn, cog, tm.tm_mday,
                 tm.tm_mon + 1, tm.tm_year % 100);
    return nmeaSentence('$', body);
}

// A boat moving steadily at 1 kn or more never shows speed 0 at any course
// dampening level, whether the GPS sends its speed (RMC) or the engine works
// it out from the fixes (GGA).
TEST_F(CalcTest, SlowBoatNeverShowsZeroSpeed) {
    for (int level = 1; level <= 6; level++) {
        for (double kn : {1.0, 2.9}) {
            for (bool gga : {false, true}) {
                SCOPED_TRACE(testing::Message() << "level " << level << ", " << kn << " kn" << (gga ? ", GGA" : ", RMC"));
                shipFree(ship);
                ASSERT_EQ(0, shipInit(ship, &conf));
                conf.flags = 0x1;
                conf.damp_course = level;
                int zeros = 0;
                for (int s = 0; s <= 90; s++) {
                    setNow(kT0 + s);
                    ASSERT_EQ(0, nmeaCalcOnTimer(&conf));
                    double lon, lat;
                    navtest::offset(10.0, 54.0, 90.0, kn * KMH_PER_KNOT / 3.6 * s, &lon, &lat);
                    dispatch(fixLine(gga, kT0 + s, lon, lat, kn, 90.0));
                    if (s < 2 || !fresh(SRC_SOG)) continue;  // GGA: a speed from the second fix on
                    if (ship->sog == 0.0) zeros++;
                    EXPECT_NEAR(kn * KMH_PER_KNOT, ship->sog, 0.02 * kn * KMH_PER_KNOT) << "at " << s << " s";
                }
                EXPECT_EQ(0, zeros);
            }
        }
    }
}

// A boat at anchor whose fixes wander within the level's distance (with a
// noisy speed from the GPS) shows 0 within 30 s, and keeps showing it.
TEST_F(CalcTest, BoatAtAnchorShowsZeroSpeedWithin30s) {
    for (int level = 1; level <= 6; level++) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        shipFree(ship);
        ASSERT_EQ(0, shipInit(ship, &conf));
        conf.flags = 0x1;
        conf.damp_course = level;
        const double wander = 0.4 * arrDampenDistances[level];
        double lon = 10.0, lat = 54.0;
        int32_t t = kT0;
        for (int s = 0; s < 15; s++, t++) {  // under way at 2 kn
            setNow(t);
            ASSERT_EQ(0, nmeaCalcOnTimer(&conf));
            navtest::offset(10.0, 54.0, 90.0, 2.0 * KMH_PER_KNOT / 3.6 * s, &lon, &lat);
            dispatch(fixLine(false, t, lon, lat, 2.0, 90.0));
            ASSERT_GT(ship->sog, 0.0);
        }
        const double alon = lon, alat = lat;
        int first_zero = -1;
        for (int s = 1; s <= 45; s++, t++) {
            setNow(t);
            ASSERT_EQ(0, nmeaCalcOnTimer(&conf));
            // The first fix lies farthest ahead, the rest around the anchor.
            navtest::offset(alon, alat, 90.0 + 137.0 * (s - 1), wander, &lon, &lat);
            dispatch(fixLine(false, t, lon, lat, 0.3, std::fmod(37.0 * s, 360.0)));
            if (ship->sog == 0.0 && first_zero < 0) first_zero = s;
            if (first_zero > 0) {
                EXPECT_EQ(0.0, ship->sog) << "at " << s << " s";
            }
        }
        EXPECT_GT(first_zero, 0);
        EXPECT_LE(first_zero, 30);
    }
}

TEST_F(CalcTest, DepthsFromOffsetAndDraught) {
    conf.sounder_offset = 0.5;
    conf.draught = 1.5;
    ship->depth_transducer = 10.0;
    measured(SRC_DEPTH_TRANSDUCER, DBT);
    ASSERT_EQ(0, nmeaCalc(&conf));
    EXPECT_DOUBLE_EQ(10.5, ship->depth_surface);
    EXPECT_DOUBLE_EQ(9.0, ship->depth_keel);
    EXPECT_TRUE(computed(SRC_DEPTH_SURFACE));
    EXPECT_TRUE(computed(SRC_DEPTH_KEEL));

    conf.sounder_offset = -0.4; // transducer offset to the keel
    ship->depth_transducer = 7.0;
    measured(SRC_DEPTH_TRANSDUCER, DBT);
    ASSERT_EQ(0, nmeaCalc(&conf));
    EXPECT_DOUBLE_EQ(6.6, ship->depth_keel);
    EXPECT_DOUBLE_EQ(8.1, ship->depth_surface);
}

// True wind against a computation in the earth frame: the air moves with the
// apparent wind relative to the boat plus the boat's own motion.
TEST_F(CalcTest, TrueWindMatchesVectorSum) {
    struct Case {
        uint32_t opts;
        double aws, awa, stw, sog, cog, hdg;
    } cases[] = {
        {0, 20.0, 45.0, 10.0, 0, 0, 30.0},   {0, 15.0, -120.0, 8.0, 0, 0, 200.0},
        {0, 10.0, 180.0, 5.0, 0, 0, 0.0},    {0, 10.0, 0.0, 12.0, 0, 0, 90.0},
        {0x4, 25.0, 30.0, 0, 12.0, 15.0, 0.0}, {0x4, 18.0, -60.0, 0, 9.0, 350.0, 10.0},
        {0x100, 20.0, 90.0, 0, 14.0, 0, 45.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "awa " << c.awa << " opts " << c.opts);
        conf.flags = 0x1 | c.opts;
        for (int k : {SRC_TWS, SRC_TWA, SRC_TWD_TRUE, SRC_TWD_MAG}) ship->sources[k] = data_src_st{};
        ship->stw = c.stw;
        ship->sog = c.sog;
        ship->cog_true = c.cog;
        ship->heading_true = c.hdg;
        measured(SRC_STW, 14);
        measured(SRC_SOG, VTG);
        measured(SRC_COG_TRUE, VTG);
        measured(SRC_HEADING_TRUE, HDT);
        ship->aws = c.aws;
        ship->awa = c.awa;
        measured(SRC_AWS, VWR);
        measured(SRC_AWA, VWR);
        ASSERT_EQ(0, nmeaCalc(&conf));

        double rad = M_PI / 180.0;
        // Angles are relative to the bow; the boat moves along its bow through
        // the water (stw), or over ground along its course (0x4) or, in the
        // ground-track mode (0x100), with its speed over ground along the bow.
        double ref = c.hdg;
        double speed = (c.opts & (0x4 | 0x100)) ? c.sog : c.stw;
        double dir = (c.opts & 0x100) ? c.hdg : (c.opts & 0x4) ? c.cog : c.hdg;
        // Air velocity (where the air goes) relative to the boat, earth frame.
        std::complex<double> rel = -std::polar(c.aws, (ref + c.awa) * rad); // (north, east)
        std::complex<double> boat = std::polar(speed, dir * rad);
        std::complex<double> air = rel + boat;
        double tws = std::abs(air);
        double from = std::atan2(-air.imag(), -air.real()) / rad;
        double twa = std::remainder(from - ref, 360.0);
        EXPECT_NEAR(tws, ship->tws, 1e-9);
        if (tws > 1e-9) {
            EXPECT_NEAR(0.0, std::remainder(twa - ship->twa, 360.0), 1e-9);
        }
        EXPECT_TRUE(computed(SRC_TWS));
        EXPECT_TRUE(computed(SRC_TWA));
        EXPECT_GE(ship->twa, -180.0);
        EXPECT_LE(ship->twa, 180.0);
    }
}

TEST_F(CalcTest, TrueWindDirectionFromAngleAndHeading) {
    conf.flags = 0x1;
    ship->heading_true = 350.0;
    ship->heading_mag = 352.0;
    measured(SRC_HEADING_TRUE, HDT);
    measured(SRC_HEADING_MAG, HDM);
    ship->twa = 30.0;
    measured(SRC_TWA, MWV);
    ASSERT_EQ(0, nmeaCalc(&conf));
    EXPECT_NEAR(20.0, ship->twd_true, 1e-9);
    EXPECT_NEAR(22.0, ship->twd_mag, 1e-9);

    // MWD direction back to an angle.
    ship->sources[SRC_TWA] = data_src_st{};
    ship->twd_true = 300.0;
    measured(SRC_TWD_TRUE, MWD);
    ASSERT_EQ(0, nmeaCalc(&conf));
    EXPECT_NEAR(-50.0, ship->twa, 1e-9);
}

TEST_F(CalcTest, NoTrueWindWithOption200) {
    conf.flags = 0x1 | 0x200;
    ship->stw = 5.0;
    measured(SRC_STW, 14);
    ship->heading_true = 10.0;
    measured(SRC_HEADING_TRUE, HDT);
    ship->aws = 20.0;
    ship->awa = 40.0;
    measured(SRC_AWS, VWR);
    measured(SRC_AWA, VWR);
    ASSERT_EQ(0, nmeaCalc(&conf));
    EXPECT_FALSE(fresh(SRC_TWS));
    EXPECT_FALSE(fresh(SRC_TWA));
    EXPECT_FALSE(fresh(SRC_TWD_TRUE));
    ship->twd_true = 100.0;
    measured(SRC_TWD_TRUE, MWD);
    ASSERT_EQ(0, nmeaCalc(&conf));
    EXPECT_FALSE(fresh(SRC_TWA));
}

TEST_F(CalcTest, SetAndDriftIsGroundMinusWaterVector) {
    ship->heading_true = 0.0;
    ship->stw = 10.0;
    ship->cog_true = 90.0;
    ship->sog = 10.0;
    measured(SRC_STW, 14);
    measured(SRC_HEADING_TRUE, HDT);
    measured(SRC_SOG, VTG);
    measured(SRC_COG_TRUE, VTG);
    ASSERT_EQ(0, nmeaCalc(&conf));
    // Water carries the boat from north-heading to east-going: current to the SE.
    EXPECT_NEAR(std::sqrt(200.0), ship->drift, 1e-9);
    EXPECT_NEAR(135.0, ship->set, 1e-9);
}

TEST_F(CalcTest, AnchorDistanceOnlyWithAnchorSet) {
    conf.alarm_flags = 0x4;
    gga(10.0, 54.0);
    EXPECT_FALSE(fresh(SRC_ANCHOR_DISTANCE)) << "unset anchor: nothing computed";
    double lon, lat;
    navtest::offset(10.0, 54.0, 0.0, 50.0, &lon, &lat);
    conf.anchor_lon = lon;
    conf.anchor_lat = lat;
    ship->heading_true = 90.0;
    measured(SRC_HEADING_TRUE, HDT);
    ASSERT_EQ(0, nmeaCalc(&conf));
    EXPECT_NEAR(50.0, ship->anchor_distance, 0.1);
    EXPECT_NEAR(270.0, ship->anchor_bearing, 0.1);
}

TEST(DampenTest, Steps) {
    dampen_st f{};
    double v = 10.0;
    EXPECT_EQ(-1, auxDampenValue(nullptr, &v, 1, 3, 0));
    EXPECT_EQ(-1, auxDampenValue(&f, nullptr, 1, 3, 0));
    EXPECT_EQ(-12, auxDampenValue(&f, &v, 1, 0, 0));
    EXPECT_EQ(0, f.time);

    struct Case {
        double old_v, new_v;
        int level, mode;
        double expect;
    } cases[] = {
        {10.0, 20.0, 3, 0, 0.3 * 20 + 0.7 * 10},
        {10.0, 20.0, 9, 0, 0.05 * 20 + 0.95 * 10}, // above 6 uses 6
        {350.0, 10.0, 2, DAMP_ANGLE360, std::fmod(0.6 * 370 + 0.4 * 350, 360.0)},
        {10.0, 350.0, 2, DAMP_ANGLE360, std::fmod(0.6 * 350 + 0.4 * 370, 360.0)},
        {170.0, -170.0, 1, DAMP_ANGLE180, 0.9 * 190 + 0.1 * 170 - 360.0},
        {42.0, 99.0, 5, DAMP_HOLD, 42.0},
    };
    for (const Case& c : cases) {
        dampen_st d{c.old_v, 100};
        double val = c.new_v;
        EXPECT_EQ(0, auxDampenValue(&d, &val, 101, c.level, c.mode));
        EXPECT_NEAR(c.expect, val, 1e-9);
        EXPECT_NEAR(c.expect, d.value, 1e-9);
        EXPECT_EQ(101, d.time);
        // A second value within the same second shows the filtered value.
        double again = 5.0;
        EXPECT_EQ(0, auxDampenValue(&d, &again, 101, c.level, c.mode));
        EXPECT_NEAR(c.expect, again, 1e-9);
    }
    // An empty filter takes the value as it is.
    dampen_st e{};
    double x = 33.0;
    EXPECT_EQ(0, auxDampenValue(&e, &x, 7, 3, 0));
    EXPECT_EQ(33.0, x);
    EXPECT_EQ(33.0, e.value);
    EXPECT_EQ(7, e.time);
}

TEST_F(CalcTest, OnTimerEmptiesStaleFilters) {
    conf.damp_course = 2;
    conf.damp_wind = 0;
    for (auto& d : ship->damp) d = dampen_st{1.0, kT0};
    ship->sog = 5;
    measured(SRC_SOG, VTG);
    ASSERT_EQ(0, nmeaCalcOnTimer(&conf));
    EXPECT_NE(0, ship->damp[1].time) << "fresh speed keeps its filter";
    EXPECT_EQ(0, ship->damp[0].time) << "stale course";
    EXPECT_EQ(0, ship->damp[4].time) << "wind level 0";
    EXPECT_EQ(0, ship->damp[5].time) << "wind level 0";
    EXPECT_EQ(0, ship->damp[9].time) << "wind level 0";
}

// Apparent and true wind speed through the parser: after a gap, or after wind
// dampening was switched off and on, the first new speed is shown as it is,
// not mixed with the speed of before.
TEST_F(CalcTest, WindSpeedFiltersStartAfreshAfterGapOrDampeningOff) {
    struct Case {
        char ref;              // MWV reference: R apparent, T true
        double ship_st::*speed;
        int slot;
        int gap;               // seconds without wind data
        bool off_on;           // dampening switched off for one tick
    } cases[] = {
        {'R', &ship_st::aws, SRC_AWS, 3600, false}, {'T', &ship_st::tws, SRC_TWS, 3600, false},
        {'R', &ship_st::aws, SRC_AWS, 11, false},   {'T', &ship_st::tws, SRC_TWS, 11, false},
        {'R', &ship_st::aws, SRC_AWS, 1, true},     {'T', &ship_st::tws, SRC_TWS, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ref << " gap " << c.gap << (c.off_on ? " off/on" : ""));
        shipFree(ship);
        ASSERT_EQ(0, shipInit(ship, &conf));
        conf.damp_wind = 3;
        conf.flags = 0x1 | 0x200;  // measured values only
        auto mwv = [&](double kmh) {
            char body[64];
            snprintf(body, sizeof body, "IIMWV,45.0,%c,%.1f,K,A", c.ref, kmh);
            dispatch(nmeaSentence('$', body));
        };
        setNow(kT0);
        mwv(10.0);
        for (int t = 1; t <= 3; t++) {  // the filter settles at 10
            setNow(kT0 + t);
            ASSERT_EQ(0, nmeaCalcOnTimer(&conf));
            mwv(10.0);
        }
        EXPECT_DOUBLE_EQ(10.0, ship->*c.speed);
        int32_t t = kT0 + 3;
        for (int k = 0; k < c.gap; k++) {  // ticks, once a second is enough here
            setNow(++t);
            if (c.off_on) conf.damp_wind = 0;
            ASSERT_EQ(0, nmeaCalcOnTimer(&conf));
        }
        conf.damp_wind = 3;
        setNow(++t);
        mwv(40.0);
        EXPECT_DOUBLE_EQ(40.0, ship->*c.speed);
        EXPECT_TRUE(fresh(c.slot));
        setNow(++t);
        mwv(40.0);
        EXPECT_DOUBLE_EQ(40.0, ship->*c.speed) << "dampened from the new start";
    }
}

TEST_F(CalcTest, SystemTimeSource) {
    conf.flags = 0;
    ship->time = INT32_MIN;
    advance(5);
    ASSERT_EQ(0, nmeaCalcTime(&conf));
    EXPECT_EQ(conf.now, ship->time);
    EXPECT_TRUE(computed(SRC_TIME));
    EXPECT_EQ(conf.now - ship->day_start, ship->day_seconds);
    EXPECT_GE(ship->day_seconds, 0);
    EXPECT_EQ(ship->time, conf.display_time);
    // GPS time option, time not refreshed for 3 s: the system time is shown.
    conf.flags = 0x1;
    advance(3);
    ASSERT_EQ(0, nmeaCalcTime(&conf));
    EXPECT_EQ(conf.now, conf.display_time);
}

TEST_F(CalcTest, StationaryAfter300sWithinFourHullLengths) {
    conf.dim_bow = 8;
    conf.dim_stern = 2; // radius 40 m
    setNow(kT0);
    ship->stat_check_time = 0;
    ship->time = kT0;
    measured(SRC_TIME, RMC);
    setPos(10.0, 54.0);
    ship->stat_lon = 0; // far away: the first check takes a new reference
    ASSERT_EQ(0, nmeaCalcStatus(&conf));
    EXPECT_EQ(0u, ship->status & 1);
    double lon, lat;
    navtest::offset(10.0, 54.0, 45.0, 30.0, &lon, &lat);
    for (int t = 10; t <= 310; t += 10) {
        at(kT0 + t);
        measured(SRC_TIME, RMC);
        setPos(lon, lat);
        ASSERT_EQ(0, nmeaCalcStatus(&conf));
        EXPECT_EQ(t > 300 ? 1u : 0u, ship->status & 1) << t;
    }
    // Farther than the radius: moving again.
    navtest::offset(10.0, 54.0, 45.0, 80.0, &lon, &lat);
    at(kT0 + 320);
    measured(SRC_TIME, RMC);
    setPos(lon, lat);
    ASSERT_EQ(0, nmeaCalcStatus(&conf));
    EXPECT_EQ(0u, ship->status & 1);
}

} // namespace
