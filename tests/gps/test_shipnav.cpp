// Route navigation, alarm records and the odometer.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gps/shipnav.h"
#include "nav_fixture.h"
#include "s57/geometry.h"
#include "tests/gps/port_test_util.h"
#include "tests/support/temp_path.h"

using navtest::kT0;
using navtest::NavFixture;

namespace {

// Points 0.01 degrees of latitude apart (1111.2 m) northwards along 10 E.
double latOf(int i) { return 54.0 + 0.01 * i; }

// Fixture for all tests below. It sets the limits that the alarm checks compare against and
// records the codes sent to the user interface. Distances are in metres: arrival circle 100,
// cross-track limit 50, anchor circle 50, minimum depth 2.
struct NavTest : NavFixture {
    std::vector<int> ui_codes;
    // The callback is a plain function pointer and carries no object, so onUi finds the running
    // test through this pointer. SetUp must set it before a tick can send a code.
    static NavTest* self;
    static int onUi(int code) {
        self->ui_codes.push_back(code);
        return 0;
    }
    // The base set-up runs first, and the limits are then written on top of it. A derived fixture
    // that overrides SetUp has to call this one, or onUi would work with a null or old pointer.
    void SetUp() override {
        NavFixture::SetUp();
        self = this;
        conf.ui_event_cb = &NavTest::onUi;
        conf.arrival_dist = 100.0;
        conf.xte_dist = 50.0;
        conf.anchor_radius = 50.0;
        conf.min_depth = 2.0;
    }
    // One periodic tick at a position (the position is refreshed first).
    void tick(double lon, double lat) {
        // The clock moves before the position is stored, so the position carries the new time and
        // is fresh in this tick. Navigation runs before the alarm check because arrival and
        // cross-track alarms judge the values it has just computed. Its result is not asserted: it
        // returns -12 when there is no active route, which several tests want.
        advance(1);
        setPos(lon, lat);
        shipOdoCalc(ship);
        shipNavCalc(ship);
        ASSERT_EQ(0, shipAlarmCheck(ship));
    }
    // Ticks at a route point, shifted north by north_m. The route runs north, so a negative shift
    // is short of the point and a positive one is past it: tickAt(1, -50) stands 50 m before the
    // second point.
    void tickAt(int point, double north_m = 0.0) {
        double lon, lat;
        navtest::offset(10.0, latOf(point), 0.0, north_m, &lon, &lat);
        tick(lon, lat);
    }
    std::string text(const ship_alarm_st& r) const { return r.text; }
    // Four points due north of each other, with the first one active. kind1 sets the kind of the
    // second point; passing 4 makes it a passed point that the route skips.
    void fourWaypoints(uint32_t kind1 = 1) {
        setRoute({{10.0, latOf(0), 1, 0, "Alpha"},
                  {10.0, latOf(1), kind1, 1, "Bravo"},
                  {10.0, latOf(2), 1, 2, "Charlie"},
                  {10.0, latOf(3), 1, 3, "Delta"}},
                 0);
    }
};
NavTest* NavTest::self = nullptr;

TEST_F(NavTest, NullArguments) {
    EXPECT_EQ(-1, shipNavCalc(nullptr));
    EXPECT_EQ(-1, shipNavExpire(nullptr));
    EXPECT_EQ(-1, shipAlarmCheck(nullptr));
    EXPECT_EQ(-1, shipOdoCalc(nullptr));
    EXPECT_EQ(-1, shipOdoLoad(nullptr, "x"));
    EXPECT_EQ(-1, shipOdoLoad(ship, nullptr));
    EXPECT_EQ(-1, shipOdoSave(nullptr));
    EXPECT_EQ(-1, shipOdoSave(ship)) << "no odometer file set";
    // The alarm check needs the configuration as well as the ship. The pointer is put back at once
    // so that the rest of the test and the teardown see a complete record.
    ship->conf = nullptr;
    EXPECT_EQ(-1, shipAlarmCheck(ship));
    ship->conf = &conf;
}

TEST_F(NavTest, NavigationValues) {
    // Point B is active, so the leg runs from A to B. The third point has kind 4 and must add
    // nothing to the distances: the rest of the route is measured straight from B to D.
    setRoute({{10.0, latOf(0), 1, 0, "A"},
              {10.0, latOf(1), 1, 1, "B"},
              {10.0, latOf(2), 4, 2, "passed"},
              {10.1, latOf(3), 1, 3, "D"}},
             1);
    ship->sog = 10.0;
    ship->cog_true = 10.0;
    measured(SRC_SOG, 3);
    measured(SRC_COG_TRUE, 3);
    double lon, lat;
    // Halfway along the leg and 100 m to its right, B lies about 556 m north and 100 m west: some
    // 565 m away on a bearing near 350 degrees.
    navtest::offset(10.0, 54.005, 90.0, 100.0, &lon, &lat); // 100 m east of the leg
    setPos(lon, lat);
    ASSERT_EQ(0, shipNavCalc(ship));
    double b, d, seg;
    LL2Rline(lon, lat, 10.0, latOf(1), &b, &d, nullptr, nullptr);
    EXPECT_NEAR(b, ship->btn, 1e-9);
    EXPECT_NEAR(d, ship->dtn, 1e-9);
    LL2Rline(10.0, latOf(1), 10.1, latOf(3), nullptr, &seg, nullptr, nullptr);
    EXPECT_NEAR(seg, ship->route_rest, 1e-6) << "the passed point is left out";
    EXPECT_NEAR(seg + d, ship->dtd, 1e-6);
    EXPECT_EQ(0, ship->route_prev);
    EXPECT_NEAR(0.0, ship->leg_bearing, 1e-9);
    EXPECT_NEAR(90.0, ship->leg_perp, 1e-9);
    EXPECT_NEAR(100.0, ship->xte, 0.5) << "right of the leg is positive";
    // VMG is the part of the speed that points at the next point. With a course of 10 and a
    // bearing near 350 degrees, the angle is about 20 degrees and 10 km/h gives about 9.4 km/h.
    EXPECT_NEAR(10.0 * std::cos((b - 10.0) * M_PI / 180.0), ship->vmg, 1e-9);
    // Metres * 3600 / (km/h * 1000) gives seconds, cut to a whole number: about 565 m at 9.4 km/h
    // is some 216 s.
    EXPECT_EQ((int)(d * 3600.0 / (ship->vmg * 1000.0)), ship->ete_next);
    for (int k = SRC_BTN; k <= SRC_ETE_DEST; k++) EXPECT_TRUE(computed(k)) << k;

    // The same distance on the other side of the leg changes only the sign of the cross-track
    // error.
    navtest::offset(10.0, 54.005, 270.0, 100.0, &lon, &lat);
    setPos(lon, lat);
    ASSERT_EQ(0, shipNavCalc(ship));
    EXPECT_NEAR(-100.0, ship->xte, 0.5);
}

// A tiny positive VMG would give a time to go beyond 32 bits: no value then.
TEST_F(NavTest, TimeToGoOverflowGivesNoValue) {
    // The distance is about 1111 m and the course points straight at B, so VMG equals the speed.
    // At 1e-3 km/h the time is about 4,000,000 s and fits. At 1e-6 it is about 4,000,000,000 s,
    // above the 32-bit maximum of 2,147,483,647. A speed of 0 gives no time at all.
    setRoute({{10.0, latOf(0), 1, 0, "A"}, {10.0, latOf(1), 1, 1, "B"}}, 1);
    struct Case {
        double sog;
        bool valid;
    } cases[] = {{10.0, true}, {1e-3, true}, {1e-6, false}, {1e-12, false}, {0.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sog);
        ship->sog = c.sog;
        ship->cog_true = 0.0;
        measured(SRC_SOG, 3);
        measured(SRC_COG_TRUE, 3);
        setPos(10.0, latOf(0));
        ASSERT_EQ(0, shipNavCalc(ship));
        // The clock stands still between the cases, so the stamp of the valid second case would
        // still be fresh in the third. The value goes away only because the calculation clears its
        // source slot.
        EXPECT_EQ(c.valid, fresh(SRC_ETE_NEXT));
        EXPECT_EQ(c.valid, fresh(SRC_ETE_DEST));
        if (c.valid) {
            EXPECT_EQ((int32_t)(ship->dtn * 3600.0 / (ship->vmg * 1000.0)), ship->ete_next);
            EXPECT_GE(ship->ete_dest, ship->ete_next);
        }
    }
}

TEST_F(NavTest, ActiveIndexBeyondRouteIsNoRoute) {
    fourWaypoints();
    // With four points the valid indexes are 0 to 3, so 4 is the first one past the end. Values
    // below zero count as no route too.
    for (int bad : {4, 1000, -5}) {
        ship->route_active = bad;
        tickAt(0);
        EXPECT_EQ(-12, shipNavCalc(ship));
        EXPECT_EQ("No current route", text(ship->alarm_arrival));
        EXPECT_FALSE(fresh(SRC_BTN));
    }
}

TEST_F(NavTest, PassedPointIsSkippedOnAdvance) {
    fourWaypoints(4);
    // Arriving and advancing take two ticks: the first reports the arrival and the second moves
    // on. The move goes from index 0 straight to 2, since point 1 has kind 4.
    tickAt(0); // arrived at the first point, advance mode 0
    EXPECT_EQ("Arrived at waypt. Alpha", text(ship->alarm_arrival));
    tickAt(0);
    EXPECT_EQ(2, ship->route_active);
    EXPECT_EQ("Enroute to waypt. Charlie", text(ship->alarm_arrival));
}

TEST_F(NavTest, ArrivalAdvanceAtOnceWithAlarm) {
    conf.alarm_flags = 0x1;
    fourWaypoints();
    // In this record's flags, 0x2 means the alarm is raised, 0x4 that the user dismissed it and
    // 0x8 that it was lowered after a dismissal. event_seq grows by one when the alarm is raised
    // and again when it is lowered, so a reader can notice either change by comparing numbers.
    ship_alarm_st& r = ship->alarm_arrival;
    tickAt(0);
    EXPECT_EQ("Arrived at waypt. Alpha", text(r));
    EXPECT_TRUE(r.flags & 0x2);
    EXPECT_EQ(1u, r.event_seq);
    EXPECT_TRUE(ship->flags & 0x20);
    tickAt(0);
    EXPECT_EQ(1, ship->route_active);
    EXPECT_EQ("Enroute to waypt. Bravo", text(r));
    EXPECT_TRUE(r.flags & 0x2) << "stays raised until dismissed";
    // Advancing changed the text but not the alarm, so the raised alarm now stands beside an
    // "Enroute" text. Further ticks must not count it as a new event.
    uint32_t ev = r.event_seq;
    tickAt(0);
    EXPECT_EQ(1, ship->route_active);
    EXPECT_EQ(ev, r.event_seq);
    // The user interface only sets the dismissed bit. The alarm is lowered by the next check,
    // which also counts the event.
    r.flags |= 0x4; // dismissed
    tickAt(0);
    EXPECT_FALSE(r.flags & 0x2);
    EXPECT_TRUE(r.flags & 0x8);
    EXPECT_EQ(ev + 1, r.event_seq);
}

TEST_F(NavTest, ArrivalSequenceOfTexts) {
    // With 0x100 the active point waits for the dismissal, unlike the default mode, which advances
    // on the tick after the arrival.
    conf.alarm_flags = 0x1 | 0x100; // alarm on, advance when dismissed
    fourWaypoints();
    ship_alarm_st& r = ship->alarm_arrival;
    std::vector<std::string> seen;
    // Stores a text only when it differs from the last one, so repeated ticks do not lengthen the
    // expected sequence.
    auto note = [&] {
        if (seen.empty() || seen.back() != r.text) seen.push_back(r.text);
    };
    // 500 m short of the point is outside the 100 m arrival circle; 50 m short is inside it.
    tickAt(0, -500);
    note();
    tickAt(0, -50);
    note();
    EXPECT_TRUE(r.flags & 0x2);
    EXPECT_TRUE(ship->flags & 0x20);
    for (int i = 0; i < 5; i++) tickAt(0, -50);
    EXPECT_EQ(0, ship->route_active) << "waits for the dismissal";
    r.flags |= 0x4;
    // The tick after the dismissal clears the arrived flag 0x20, and the one after that shows the
    // next point. Both ticks are needed before the new text is noted.
    tickAt(0, -50);
    EXPECT_FALSE(ship->flags & 0x20);
    tickAt(0, -50);
    note();
    EXPECT_EQ(1, ship->route_active);
    EXPECT_FALSE(r.flags & 0x2);
    std::vector<std::string> expect = {"Enroute to waypt. Alpha", "Arrived at waypt. Alpha",
                                       "Enroute to waypt. Bravo"};
    EXPECT_EQ(expect, seen);
}

TEST_F(NavTest, PerpendicularModeNeedsTheLegCrossed) {
    // 0x400 asks for the perpendicular through the point to be crossed, and 0x200 keeps the active
    // point in place so that its state can be read after the arrival. State 5 is "arrived".
    conf.alarm_flags = 0x400 | 0x200; // never advance
    fourWaypoints();
    ship->route_active = 1;
    // 50 m is well within the 100 m circle, so the circle alone would report an arrival here. The
    // state changes only once the boat is on the far side of the point.
    tickAt(1, -50); // inside the circle, before the perpendicular
    EXPECT_NE(5u, ship->alarm_arrival.state);
    tickAt(1, 50); // past it
    EXPECT_EQ(5u, ship->alarm_arrival.state);
    EXPECT_EQ(1, ship->route_active);
}

TEST_F(NavTest, PerpendicularModeOnFirstPointUsesTheCircle) {
    conf.alarm_flags = 0x400 | 0x200;
    fourWaypoints();
    // The first point has no previous one, so route_prev is -1 and there is no perpendicular to
    // cross. The old value is planted to show that it is not used: 50 m short of the point already
    // counts as arrived.
    ship->leg_perp = 90.0; // left over from an earlier leg
    tickAt(0, -50);
    EXPECT_EQ(-1, ship->route_prev);
    EXPECT_EQ(5u, ship->alarm_arrival.state);
}

TEST_F(NavTest, LastPointEndsTheRoute) {
    fourWaypoints();
    ship->route_active = 3;
    tickAt(3);
    EXPECT_EQ("Arrived at waypt. Delta", text(ship->alarm_arrival));
    // There is no point to advance to, so the active index becomes -1. The distance was computed
    // one second earlier and would still be fresh by age; ending the route clears it explicitly.
    tickAt(3);
    EXPECT_EQ(-1, ship->route_active);
    EXPECT_EQ("No current route", text(ship->alarm_arrival));
    EXPECT_FALSE(fresh(SRC_DTN));
}

TEST_F(NavTest, UnnamedPointsUseKindWordAndIndex) {
    struct Case {
        uint32_t kind;
        const char* expect;
    } cases[] = {{1, "Enroute to waypt. 3"}, {2, "Enroute to GC pt. 3"}, {0, "Enroute to point 3"}};
    for (const Case& c : cases) {
        // Each case raises the serial, so it is taken as a new route. The boat stays at the first
        // point, more than 3 km from the active one, which keeps the text at "Enroute". Without a
        // name, the text is built from a word for the kind and the index 3.
        setRoute({{10.0, latOf(0), 1, 0, "A"},
                  {10.0, latOf(1), 1, 1, "B"},
                  {10.0, latOf(2), 1, 2, "C"},
                  {10.0, latOf(3), c.kind, 3, nullptr}},
                 3, ship->route_serial + 1);
        tickAt(0);
        EXPECT_EQ(c.expect, text(ship->alarm_arrival));
    }
}

// Status texts are cut at a character boundary (point names may be UTF-8).
TEST_F(NavTest, LongUtf8NameIsCutAtCharacterBoundary) {
    // The literal is split before "bin" because a hex escape takes in every hex digit that
    // follows, and 'b' is one of them.
    const char* name = "\xC3\x86r\xC3\xB8sk\xC3\xB8" "bin\xE2\x82\xAC\xE2\x82\xAC";
    setRoute({{10.0, latOf(0), 1, 0, "A"}, {10.0, latOf(1), 1, 1, name}}, 1);
    tickAt(0);
    std::string t = ship->alarm_arrival.text;
    // "Enroute to waypt. " is 18 bytes and the name up to "bin" is 12, so 30 bytes come before the
    // first euro sign, which fills bytes 30 to 32.
    std::string full = std::string("Enroute to waypt. ") + name;
    // Byte 31 falls inside the first euro sign: it is left out whole.
    EXPECT_EQ(full.substr(0, 30), t);
    EXPECT_EQ(4u, ship->alarm_arrival.state);
}

TEST(Utf8CopyTest, Table) {
    // size counts the whole buffer, including the terminating zero. For "ab" plus a degree sign,
    // size 4 leaves room for 3 bytes, but the text needs 4, so the sign is dropped and 2 bytes
    // remain.
    struct Case {
        const char* src;
        size_t size;
        const char* expect;
    } cases[] = {
        {"abc", 8, "abc"},
        {"abcdef", 4, "abc"},
        {"ab\xC2\xB0", 4, "ab"},              // degree sign would lose its second byte
        {"ab\xC2\xB0", 5, "ab\xC2\xB0"},
        {"a\xE2\x82\xAC" "b", 4, "a"},        // three-byte character
        {"a\xE2\x82\xAC" "b", 5, "a\xE2\x82\xAC"},
        {"\xF0\x9F\x9A\xA2x", 4, ""},         // four-byte character
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        char buf[16];
        // The buffer is filled with a non-zero byte so that a missing terminator shows up as extra
        // characters.
        memset(buf, 'z', sizeof(buf));
        size_t n = auxUtf8Copy(buf, c.size, c.src);
        EXPECT_STREQ(c.expect, buf) << c.src << " / " << c.size;
        EXPECT_EQ(strlen(c.expect), n);
    }
    // A null destination is left alone and gives 0. A null source gives an empty, terminated
    // string, as long as there is room for the zero.
    EXPECT_EQ(0u, auxUtf8Copy(nullptr, 4, "x"));
    char one[1];
    EXPECT_EQ(0u, auxUtf8Copy(one, 1, nullptr));
    EXPECT_EQ('\0', one[0]);
}

TEST_F(NavTest, ShallowDepthOnKeelDepth) {
    for (bool alarm : {false, true}) {
        SCOPED_TRACE(alarm);
        conf.alarm_flags = alarm ? 0x8 : 0;
        // The record starts empty in each round, so the round with the alarm on inherits nothing
        // from the one without it.
        ship->alarm_depth = ship_alarm_st{};
        ship->depth_keel = 1.8;
        tickAt(0);
        measured(SRC_DEPTH_KEEL, 7);
        ASSERT_EQ(0, shipAlarmCheck(ship));
        // The text follows the depth whether or not the alarm is switched on; 1.8 m is under the 2
        // m limit. Bit 0x8 of alarm_flags decides only whether the record is also raised.
        EXPECT_EQ("Shallow depth limit reached", text(ship->alarm_depth));
        EXPECT_EQ(alarm, (ship->alarm_depth.flags & 0x2) != 0);
        ship->depth_keel = 3.0;
        measured(SRC_DEPTH_KEEL, 7);
        ASSERT_EQ(0, shipAlarmCheck(ship));
        EXPECT_EQ("Have depth data (DBK)", text(ship->alarm_depth));
        EXPECT_FALSE(ship->alarm_depth.flags & 0x2);
    }
}

TEST_F(NavTest, CrossTrackAlarm) {
    conf.alarm_flags = 0x2;
    fourWaypoints();
    ship->route_active = 1;
    double lon, lat;
    navtest::offset(10.0, 54.005, 90.0, 80.0, &lon, &lat);
    tick(lon, lat);
    EXPECT_EQ("XTE exceeded limit", text(ship->alarm_xte));
    EXPECT_TRUE(ship->alarm_xte.flags & 0x2);
    // Back on the line, the alarm goes down by itself. Unlike the arrival alarm, it needs no
    // dismissal.
    tick(10.0, 54.005);
    EXPECT_EQ("XTE within defined limits", text(ship->alarm_xte));
    EXPECT_FALSE(ship->alarm_xte.flags & 0x2);
}

// A point without a previous one (a "go to", or the first point of a route)
// is steered to from where the boat was when it became active: leg, cross-track
// error and its alarm work as on any other leg. A route sent again with the
// same serial and active point keeps that start; a new "go to" starts afresh.
TEST_F(NavTest, FirstLegStartsWhereThePointBecameActive) {
    // 0x2 switches the cross-track alarm on, and 0x200 keeps the route from advancing, so the same
    // point stays active throughout.
    conf.alarm_flags = 0x2 | 0x200;
    struct Case {
        const char* what;
        std::vector<Pt> pts;
    } cases[] = {
        {"go to", {{10.0, latOf(1), 1, 0, "Bravo"}}},
        {"first point", {{10.0, latOf(1), 1, 0, "Bravo"}, {10.1, latOf(2), 1, 1, "Charlie"}}},
    };
    int serial = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tick(10.0, latOf(0));
        setRoute(c.pts, 0, ++serial);
        // The start of the leg is taken on this tick, the first one after the route is set. The
        // comparison is exact because the stored position is copied, not calculated.
        tick(10.0, latOf(0));
        EXPECT_EQ(-1, ship->route_prev);
        EXPECT_EQ(10.0, ship->leg_start_lon);
        EXPECT_EQ(latOf(0), ship->leg_start_lat);
        double bearing, length;
        LL2Rline(10.0, latOf(0), 10.0, latOf(1), &bearing, &length, nullptr, nullptr);
        EXPECT_NEAR(bearing, ship->leg_bearing, 1e-9);
        EXPECT_NEAR(length, ship->leg_length, 1e-6);
        EXPECT_NEAR(90.0, ship->leg_perp, 1e-9);
        ASSERT_TRUE(computed(SRC_XTE));
        EXPECT_NEAR(0.0, ship->xte, 1e-6);
        EXPECT_EQ("XTE within defined limits", text(ship->alarm_xte));

        // Set 80 m east of the line while going north: right of the leg.
        double lon, lat;
        // 80 m is beyond the 50 m cross-track limit. Were the start moved along with the boat, the
        // error would stay at 0 and the alarm could not be raised.
        navtest::offset(10.0, latOf(0) + 0.005, 90.0, 80.0, &lon, &lat);
        tick(lon, lat);
        EXPECT_EQ(10.0, ship->leg_start_lon) << "the start stays";
        EXPECT_NEAR(80.0, ship->xte, 0.5);
        EXPECT_EQ("XTE exceeded limit", text(ship->alarm_xte));
        EXPECT_TRUE(ship->alarm_xte.flags & 0x2);

        setRoute(c.pts, 0, serial);  // the same route again
        tick(lon, lat);
        EXPECT_EQ(10.0, ship->leg_start_lon);
        EXPECT_NEAR(80.0, ship->xte, 0.5);

        setRoute(c.pts, 0, ++serial);  // "go to" again from here
        // The new serial makes the boat's present position the start, so the 80 m error drops to 0
        // and the leg gets a new bearing from here to the point.
        tick(lon, lat);
        EXPECT_EQ(lon, ship->leg_start_lon);
        EXPECT_EQ(lat, ship->leg_start_lat);
        EXPECT_NEAR(0.0, ship->xte, 1e-6);
        LL2Rline(lon, lat, 10.0, latOf(1), &bearing, nullptr, nullptr, nullptr);
        EXPECT_NEAR(bearing, ship->leg_bearing, 1e-9);
    }
    // A leg with a previous point still runs from that point.
    setRoute(cases[1].pts, 1, ++serial);
    tick(10.0, latOf(1));
    EXPECT_EQ(0, ship->route_prev);
    double bearing;
    LL2Rline(10.0, latOf(1), 10.1, latOf(2), &bearing, nullptr, nullptr, nullptr);
    EXPECT_NEAR(bearing, ship->leg_bearing, 1e-9);
}

TEST_F(NavTest, AnchorWatchTakesCurrentPosition) {
    conf.alarm_flags = 0x4;
    // Switching the watch on sets the anchor position: the first tick with bit 0x4 stores the
    // boat's position in the configuration and sends code 35 once to the user interface.
    tick(10.0, 54.0);
    EXPECT_EQ(10.0, conf.anchor_lon);
    EXPECT_EQ(54.0, conf.anchor_lat);
    EXPECT_EQ(std::vector<int>{35}, ui_codes);
    EXPECT_EQ("Anchor alarm set", text(ship->alarm_anchor));
    uint32_t ev = ship->alarm_anchor.event_seq;
    double lon, lat;
    // 60 m from the anchor is outside the 50 m circle, so this tick raises the alarm and counts
    // one event.
    navtest::offset(10.0, 54.0, 30.0, 60.0, &lon, &lat);
    tick(lon, lat);
    EXPECT_EQ("Moved outside guard circle", text(ship->alarm_anchor));
    EXPECT_TRUE(ship->alarm_anchor.flags & 0x2);
    EXPECT_EQ(ev + 1, ship->alarm_anchor.event_seq);
    // Switching the watch off lowers a raised alarm without a dismissal and sends no further code.
    conf.alarm_flags = 0;
    tick(lon, lat);
    EXPECT_EQ("Anchor alarm not set", text(ship->alarm_anchor));
    EXPECT_FALSE(ship->alarm_anchor.flags & 0x2);
    EXPECT_EQ(std::vector<int>{35}, ui_codes);
}

TEST_F(NavTest, DepthLostWhilePositionContinues) {
    ship_alarm_st& r = ship->alarm_data;
    // No depth has been received yet, and that is not reported as a loss. Only a depth that was
    // there and went stale counts.
    tickAt(0);
    EXPECT_EQ("Data available", text(r));
    ship->depth_transducer = 5.0;
    measured(SRC_DEPTH_TRANSDUCER, 9);
    tickAt(0);
    EXPECT_EQ("Data available", text(r));
    uint32_t ev = r.event_seq, ts = r.text_seq;
    // The depth was stamped one second before the previous tick. It is 10 s old, and still fresh,
    // after nine of these ticks and 11 s old after the tenth, so the loss is found on the last
    // tick and counted once. The position is refreshed each time.
    for (int i = 0; i < 10; i++) tickAt(0); // depth goes stale after 10 s
    EXPECT_EQ("Depth data lost", text(r));
    EXPECT_TRUE(r.flags & 0x2);
    EXPECT_EQ(ev + 1, r.event_seq);
    EXPECT_EQ(ts + 1, r.text_seq);
    for (int i = 0; i < 5; i++) tickAt(0);
    EXPECT_EQ(ev + 1, r.event_seq) << "not repeated";
    EXPECT_EQ(ts + 1, r.text_seq);
    measured(SRC_DEPTH_TRANSDUCER, 9);
    tickAt(0);
    EXPECT_EQ("Data available", text(r));
    EXPECT_FALSE(r.flags & 0x2);
}

TEST_F(NavTest, PositionAndDepthLostTogether) {
    tickAt(0);
    ship->depth_transducer = 5.0;
    measured(SRC_DEPTH_TRANSDUCER, 9);
    ASSERT_EQ(0, shipAlarmCheck(ship));
    // Only the clock moves here, without a tick, so both values pass the 10 s lifetime together
    // and one text has to name both.
    advance(11);
    ASSERT_EQ(0, shipAlarmCheck(ship));
    EXPECT_EQ("Pos, data data lost", text(ship->alarm_data));
    EXPECT_EQ("No position data", text(ship->alarm_arrival));
    EXPECT_EQ("No depth data", text(ship->alarm_depth));
}

TEST_F(NavTest, OdometerCountsOnlyRealMoves) {
    double lon = 10.0, lat = 54.0;
    tick(lon, lat); // first point
    // Moves of 8 m per second: counted once the kept point is more than 20 m away.
    double total = 0;
    // The places are 8, 16 and 24 m from the first point. The first two are within 20 m and add
    // nothing; the third adds the whole 24 m, so short moves are collected and not lost.
    for (int s = 1; s <= 3; s++) {
        double l2, a2;
        navtest::offset(10.0, 54.0, 0.0, 8.0 * s, &l2, &a2);
        for (int k = 0; k < 5; k++) tick(l2, a2);
        if (s < 3) {
            EXPECT_EQ(0.0, ship->odometer) << s;
        }
        total = 8.0 * s;
    }
    EXPECT_NEAR(total, ship->odometer, 0.01);
    // Stationary: nothing counted.
    ship->status |= 0x1;
    double l3, a3;
    navtest::offset(10.0, 54.0, 0.0, 500.0, &l3, &a3);
    for (int k = 0; k < 10; k++) tick(l3, a3);
    EXPECT_NEAR(total, ship->odometer, 0.01);
}

// Gives each test a folder of its own for the odometer file and removes it afterwards with
// everything in it.
struct OdoFileTest : NavTest {
    std::string dir;
    void SetUp() override {
        NavTest::SetUp();
        dir = vt_test::make_temp_dir("vt_odo_");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
        NavTest::TearDown();
    }
    // Returns the whole file as text. A file that cannot be opened gives an empty string, which
    // fails a comparison with expected contents.
    static std::string slurp(const std::string& p) {
        std::ifstream f(p);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(OdoFileTest, MissingFileThenSaveAndLoad) {
    std::string path = dir + "/odometer";
    // -12 means that the file does not exist. The path is kept all the same, which is why the save
    // below can create the file.
    EXPECT_EQ(-12, shipOdoLoad(ship, path.c_str()));
    ship->odometer = 1234.56;
    ASSERT_EQ(0, shipOdoSave(ship));
    // The file holds tenths of a metre, cut and not rounded: 1234.56 m becomes 12345, and loading
    // gives back 1234.5.
    EXPECT_EQ("ODO: 12345\n", slurp(path));
    EXPECT_FALSE(shipLockHeld(ship));

    // Restarts the ship through the base fixture only. The teardown of this fixture would delete
    // the folder and the file that is to be loaded.
    NavFixture::TearDown();
    NavFixture::SetUp();
    ASSERT_EQ(0, shipOdoLoad(ship, path.c_str()));
    EXPECT_DOUBLE_EQ(1234.5, ship->odometer);
}

TEST_F(OdoFileTest, KeepsOtherKeysAndLoadsCaseInsensitive) {
    std::string path = dir + "/odo";
    std::ofstream(path) << "# trip\nmode: sail\nodo:  777\n";
    ASSERT_EQ(0, shipOdoLoad(ship, path.c_str()));
    EXPECT_DOUBLE_EQ(77.7, ship->odometer);
    ship->odometer = 100.0;
    ASSERT_EQ(0, shipOdoSave(ship));
    // Other keys survive a save and the key keeps its spelling, but the comment line is dropped
    // and the spacing becomes a single blank.
    EXPECT_EQ("mode: sail\nodo: 1000\n", slurp(path));
    std::ofstream(path) << "other: 1\n";
    EXPECT_EQ(-1, shipOdoLoad(ship, path.c_str())) << "no ODO key";
}

// An odometer that reads as no distance (negative, or -1e308 of which only
// "-1" is a number) starts at 0 with a warning that names the file; a good
// one loads silently.
TEST_F(OdoFileTest, ANegativeOdometerStartsAtZeroWithAWarning) {
    struct Case {
        const char *text;
        double odo;
        bool warned;
    } cases[] = {
        {"ODO: -1e308\n", 0.0, true},
        {"ODO: -5\n", 0.0, true},
        {"ODO: -0\n", 0.0, false},
        {"ODO: 42\n", 4.2, false},
    };
    std::string path = dir + "/odometer";
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(path) << c.text;
        vt_test::log_capture logs;
        // A distance other than any expected result, so a load that left the old value in place
        // would be noticed.
        ship->odometer = 7.0;
        ASSERT_EQ(0, shipOdoLoad(ship, path.c_str()));
        EXPECT_DOUBLE_EQ(c.odo, ship->odometer);
        auto warned = logs.with_prefix("Odometer: " + path);
        EXPECT_EQ(c.warned, warned.size() == 1u) << (warned.empty() ? "" : warned[0]);
        // What is saved back is what runs: no negative distance returns.
        ASSERT_EQ(0, shipOdoSave(ship));
        EXPECT_EQ(std::string("ODO: ") + (c.odo == 0 ? "0" : "42") + "\n", slurp(path));
    }
}

// Tenths of a metre beyond 32 bits survive a save and a load.
TEST_F(OdoFileTest, LargeOdometerIn64Bits) {
    std::string path = dir + "/odometer";
    EXPECT_EQ(-12, shipOdoLoad(ship, path.c_str()));
    // This is 3,000,000,000 tenths of a metre, more than the signed 32-bit maximum of
    // 2,147,483,647.
    ship->odometer = 300000000.0; // 300,000 km
    ASSERT_EQ(0, shipOdoSave(ship));
    EXPECT_EQ("ODO: 3000000000\n", slurp(path));
    ASSERT_EQ(0, shipOdoLoad(ship, path.c_str()));
    EXPECT_DOUBLE_EQ(300000000.0, ship->odometer);
}

TEST_F(OdoFileTest, WriteFailureIsReportedAndOldFileKept) {
    std::string path = dir + "/sub/odometer";
    EXPECT_EQ(-12, shipOdoLoad(ship, path.c_str()));
    ship->odometer = 5.0;
    EXPECT_EQ(-18, shipOdoSave(ship)) << "directory missing";

    std::string good = dir + "/odometer";
    std::ofstream(good) << "ODO: 10\n";
    ASSERT_EQ(0, shipOdoLoad(ship, good.c_str()));
    // Root may write whatever the permission bits say, so this part would not fail as expected.
    // For other users the file itself stays writable and only its folder is locked: the save fails
    // because it needs to create an entry there, and the old file stays whole.
    if (geteuid() != 0) {
        ASSERT_EQ(0, chmod(dir.c_str(), 0500));
        ship->odometer = 99.0;
        EXPECT_EQ(-18, shipOdoSave(ship));
        // Write permission has to come back before teardown, which could not empty the folder
        // otherwise.
        chmod(dir.c_str(), 0700);
        EXPECT_EQ("ODO: 10\n", slurp(good));
    }
}

// The periodic save says its first failure with the file and the reason,
// then nothing while it keeps failing, and once that saving works again.
TEST_F(OdoFileTest, ThePeriodicSaveSaysTheFirstFailureAndTheRecovery) {
    std::string sub = dir + "/sub", path = sub + "/odometer";
    EXPECT_EQ(-12, shipOdoLoad(ship, path.c_str()));
    ship->odometer = 5.0;
    const std::string failed = "Odometer: cannot save to " + path + ": " + strerror(ENOENT);
    const std::string again = "Odometer: saved to " + path + " again";
    struct Step {
        bool folder;      // the file's folder is there
        // The steps show that success is silent unless it follows a failure, that repeated
        // failures are reported once, and that a recovery arms the message again: the failure in
        // step 6 is reported like the one in step 1.
        int rc;
        const char *said; // "" nothing
    } steps[] = {
        {true, 0, ""},           {false, -18, "failed"}, {false, -18, ""},
        {false, -18, ""},        {true, 0, "again"},     {true, 0, ""},
        {false, -18, "failed"},  {true, 0, "again"},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        SCOPED_TRACE(i);
        // Making a folder that is already there fails harmlessly. Removing it takes the saved file
        // along, so each recovery has to write a new one.
        if (steps[i].folder) mkdir(sub.c_str(), 0755);
        else vt_test::rm_tree(sub);
        vt_test::log_capture logs;
        EXPECT_EQ(steps[i].rc, shipOdoSavePeriodic(ship));
        auto lines = logs.with_prefix("Odometer: ");
        std::string want = steps[i].said;
        if (want.empty()) {
            EXPECT_TRUE(lines.empty()) << lines[0];
        } else {
            ASSERT_EQ(1u, lines.size());
            // Only the start of the line is compared, so the message may carry more text after it.
            EXPECT_EQ(0u, lines[0].find(want == "failed" ? failed : again)) << lines[0];
        }
    }
    EXPECT_EQ("ODO: 50\n", slurp(path));
    // Without an odometer file there is nothing to say.
    free(ship->odo_path);
    // The string has been freed, so the pointer must be cleared or releasing the ship would free
    // it a second time.
    ship->odo_path = nullptr;
    vt_test::log_capture logs;
    EXPECT_EQ(-1, shipOdoSavePeriodic(ship));
    EXPECT_TRUE(logs.snapshot().empty());
}

// The save reads the odometer under the ship mutex and writes the file after
// releasing it; a caller that held the mutex holds it again afterwards.
TEST_F(OdoFileTest, SaveUnderTheTickKeepsTheCallersLock) {
    std::string path = dir + "/odometer";
    shipOdoLoad(ship, path.c_str());
    ship->odometer = 42.0;
    ASSERT_EQ(0, shipLock(ship));
    ASSERT_EQ(0, shipOdoSave(ship));
    EXPECT_TRUE(shipLockHeld(ship));
    // Unlocking returns 0 only for the thread that holds the mutex, so this confirms that the save
    // took it again for the caller.
    EXPECT_EQ(0, shipUnlock(ship));
    EXPECT_EQ("ODO: 420\n", slurp(path));
}

} // namespace
