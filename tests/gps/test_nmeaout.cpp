// Generated NMEA output: names, position fields, APB, RMB, RTE and WPL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gps/cevent.h"
#include "gps/nmeaout.h"
#include "gps/shipnav.h"
#include "s57/geometry.h"
#include "nav_fixture.h"

using navtest::NavFixture;

namespace {

// Checksum written independently of the engine: XOR between '$' and '*'.
std::string frame(const std::string& body) {
    // The loop starts at 1 because the body still carries its '$', which the checksum leaves out.
    // The cast to unsigned char stops a byte above 0x7F from being sign-extended, so x stays
    // within two hex digits.
    unsigned x = 0;
    for (size_t i = 1; i < body.size(); i++) x ^= (unsigned char)body[i];
    char hex[8];
    snprintf(hex, sizeof(hex), "*%02X\r\n", x);
    return body + hex;
}

// Checks the framing of a sentence and returns its body.
std::string body(const std::string& s) {
    // The limit of 82 counts the whole sentence, including '$' and the closing CR LF. The five
    // characters cut off below are '*', two hex digits, CR and LF; framing the rest again checks
    // checksum and line end in one comparison.
    EXPECT_LE(s.size(), 82u) << s;
    EXPECT_GE(s.size(), 6u);
    std::string b = s.substr(0, s.size() - 5);
    EXPECT_EQ(frame(b), s);
    return b;
}

// Fixture that captures output instead of sending it: the functions under test queue events on
// oneQueue, and drain() turns them back into strings. By default it enables both groups of
// sentences, 0x40 for APB and RMB and 0x80 for RTE and WPL; tests narrow conf.flags to look at one
// group.
struct OutTest : NavFixture {
    alignas(16) char fake_mgr[64] = {}; // only its presence is checked here

    void SetUp() override {
        NavFixture::SetUp();
        ASSERT_EQ(0, evtInit());
        ASSERT_EQ(0, evtOneQueueInit());
        conf.portmgr = reinterpret_cast<comm_mgr_st*>(fake_mgr);
        conf.flags = 0x40 | 0x80;
    }
    // Leftover events are released while the queue still exists; then the setup is undone in
    // reverse order.
    void TearDown() override {
        drain();
        evtOneQueueFree();
        evtCleanup();
        NavFixture::TearDown();
    }
    // Sentences queued so far, in order.
    std::vector<std::string> drain() {
        // Empties the queue, so each call returns just what was queued since the previous one. The
        // text is copied by its length before the event is released, and the byte at that length
        // must be a terminator.
        std::vector<std::string> out;
        while (comm_event_st* ev = evtPop(oneQueue)) {
            EXPECT_EQ(0x4u, ev->type);
            EXPECT_EQ(-1, ev->source);
            EXPECT_EQ('\0', ev->data.data[ev->data.len]);
            out.emplace_back(reinterpret_cast<char*>(ev->data.data), ev->data.len);
            evtReleaseFree(ev);
        }
        return out;
    }
    // Sentences carry out_name, not name, so a route needs this pass after setRoute. The index
    // matters for points of kind 2, whose generated name is built from it.
    void named(std::vector<Pt> pts, int active, int serial = 1) {
        setRoute(pts, active, serial);
        for (int i = 0; i < ship->route_count; i++) nmeaWptName(&ship->route[i], i);
    }
    // Navigation values as the route navigation leaves them.
    void navValues(double btn, double dtn, double xte, double vmg, double leg) {
        // Inputs are in metres, km/h and degrees, while the sentences use nautical miles and
        // knots: a dtn of 4630 becomes 2.50 and a vmg of 18.52 becomes 10.00. A negative xte gives
        // the steering direction R, otherwise L. The loop marks the four values as freshly
        // computed; without a valid source time APB and RMB are withheld.
        setPos(10.02, 54.05);
        ship->btn = btn;
        ship->dtn = dtn;
        ship->xte = xte;
        ship->vmg = vmg;
        ship->leg_bearing = leg;
        for (int k : {SRC_BTN, SRC_XTE, SRC_DTN, SRC_VMG}) shipSrcComputed(ship, k);
    }
    // Point 1 is active, so the current leg runs from Start to Mid and Mid is the destination.
    void threePoints(int serial = 1) {
        named({{10.0, 54.0, 1, 1, "Start"}, {10.0, 54.1, 1, 2, "Mid"}, {10.1, 54.2, 1, 3, "End"}},
              1, serial);
    }
};

// A name keeps only its ASCII letters and digits, cut to 8 characters. If nothing is left, as with
// "--", a name is generated from a prefix and at least three digits: kind 2 takes the index (12
// gives GC012), the others here take the number (7 gives WP007). The sign uses up one of the
// digits, so -7 gives RT-07.
TEST(WptNameTest, Table) {
    struct Case {
        const char* name;
        uint32_t kind;
        int number, index;
        const char* expect;
    } cases[] = {
        {"Bay #1 - North", 1, 0, 0, "Bay1Nort"},
        {"--", 1, 7, 0, "WP007"},
        {nullptr, 2, 0, 12, "GC012"},
        {"", 0x103, 45, 0, "RT045"},
        {"\xC3\x86r\xC3\xB8 9", 1, 1, 1, "r9"},
        {nullptr, 1, 123456, 0, "WP12345"}, // generated names stay within 7 characters
        {nullptr, 2, 0, 99999999, "GC99999"},
        {nullptr, 5, -7, 0, "RT-07"},
    };
    for (const Case& c : cases) {
        route_point_st p{};
        p.name = const_cast<char*>(c.name);
        p.kind = c.kind;
        p.number = c.number;
        // Filling the buffer with a non-zero byte shows that the function writes its own
        // terminator; in a zeroed struct a missing one would go unnoticed.
        memset(p.out_name, 'x', sizeof(p.out_name));
        ASSERT_EQ(0, nmeaWptName(&p, c.index));
        EXPECT_STREQ(c.expect, p.out_name);
    }
    EXPECT_EQ(-1, nmeaWptName(nullptr, 0));
}

// Arguments come as longitude, latitude, but the text has latitude first, with two degree digits
// against three for longitude. Rounding must carry into the degrees: 89.999999999 has minutes that
// round to 60.0000, which has to appear as 9000.0000 and not as 8960.0000. The hemisphere letter
// follows the sign of the input, and zero counts as N and E.
TEST(LLBufTest, PositionFields) {
    struct Case {
        double lon, lat;
        const char* expect;
    } cases[] = {
        {151.2, -33.5, "3330.0000,S,15112.0000,E"},
        {-0.5, 12.1666666, "1210.0000,N,00030.0000,W"}, // minutes 9.999996 pad after rounding
        {0.0, 0.0, "0000.0000,N,00000.0000,E"},
        {-179.99999999, 89.999999999, "9000.0000,N,18000.0000,W"},
        {7.05, 54.0833333, "5405.0000,N,00703.0000,E"},
    };
    for (const Case& c : cases) {
        char buf[40];
        ASSERT_EQ(0, nmeaLL2Buf(c.lon, c.lat, buf, sizeof(buf)));
        EXPECT_STREQ(c.expect, buf);
    }
    EXPECT_EQ(-1, nmeaLL2Buf(0, 0, nullptr, 10));
}

TEST_F(OutTest, ExactSentencesOfARoute) {
    threePoints();
    // The variation is added to the bearings marked M: the leg 359.7 + 2.0 wraps to 1.7 and prints
    // as 002, and 12.4 + 2.0 prints as 014. RMB keeps the bearing without variation, 012.
    fixVariation(2.0);
    navValues(12.4, 4630.0, -185.2, 18.52, 359.7);
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    std::vector<std::string> s = drain();
    std::vector<std::string> expect = {
        frame("$ECAPB,A,A,0.10,R,N,V,V,002,M,Mid,014,M,014,M"),
        frame("$ECRMB,A,0.10,R,,Mid,5406.0000,N,01000.0000,E,2.50,012,10.00,V"),
        frame("$ECRTE,1,1,c,0,Start,Mid,End"),
    };
    EXPECT_EQ(expect, s);

    // The same input gives a different tail, because the route output takes turns: the first run
    // sent the RTE list, this one sends the WPL positions.
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    s = drain();
    expect = {
        frame("$ECAPB,A,A,0.10,R,N,V,V,002,M,Mid,014,M,014,M"),
        frame("$ECRMB,A,0.10,R,,Mid,5406.0000,N,01000.0000,E,2.50,012,10.00,V"),
        frame("$ECWPL,5400.0000,N,01000.0000,E,Start"),
        frame("$ECWPL,5406.0000,N,01000.0000,E,Mid"),
        frame("$ECWPL,5412.0000,N,01006.0000,E,End"),
    };
    EXPECT_EQ(expect, s);
    for (const std::string& x : s) body(x);
}

TEST_F(OutTest, ArrivalStatusFields) {
    threePoints();
    navValues(90.0, 50.0, 10.0, 5.0, 80.0);
    // This 0x20 is a bit of the ship's flags; the 0x20 set further down in conf.flags is a
    // separate setting. The alarm shows in one of the two APB status fields after N, the first by
    // default and the second once alarm_flags has 0x400, and in the last field of RMB.
    ship->flags |= 0x20; // arrival alarm raised
    conf.flags = 0x40;
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    std::vector<std::string> s = drain();
    ASSERT_EQ(2u, s.size());
    EXPECT_EQ(frame("$ECAPB,A,A,0.01,L,N,A,V,080,M,Mid,090,M,090,M"), s[0]);
    EXPECT_EQ(frame("$ECRMB,A,0.01,L,,Mid,5406.0000,N,01000.0000,E,0.03,090,2.70,A"), s[1]);

    conf.alarm_flags = 0x400; // arrival when the perpendicular is passed
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    s = drain();
    EXPECT_EQ(frame("$ECAPB,A,A,0.01,L,N,V,A,080,M,Mid,090,M,090,M"), s[0]);

    // With a fixed destination the name becomes WPT000 and the arrival fields go back to V
    // although the alarm is still raised. The position remains that of the active point.
    conf.flags = 0x40 | 0x20; // fixed destination
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    s = drain();
    EXPECT_EQ(frame("$ECAPB,A,A,0.01,L,N,V,V,080,M,WPT000,090,M,090,M"), s[0]);
    EXPECT_EQ(frame("$ECRMB,A,0.01,L,,WPT000,5406.0000,N,01000.0000,E,0.03,090,2.70,V"), s[1]);
}

TEST_F(OutTest, GreatCirclePointAsDestination) {
    // The active point is of kind 2. The destination name skips it and the passed point of kind 4,
    // and comes from Target. The position fields stay empty, and the raised arrival alarm is
    // reported as V, since it concerns the intermediate point and not Target.
    named({{10.0, 54.0, 1, 1, "Start"},
           {10.0, 54.1, 2, 2, nullptr},
           {10.0, 54.2, 4, 3, "Gone"},
           {10.1, 54.3, 1, 4, "Target"}},
          1);
    navValues(5.0, 100.0, 0.0, 0.0, 0.0);
    conf.flags = 0x40;
    ship->flags |= 0x20;
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    std::vector<std::string> s = drain();
    ASSERT_EQ(2u, s.size());
    EXPECT_EQ(frame("$ECRMB,A,0.00,L,,Target,,,,,0.05,005,0.00,V"), s[1]);
    char name[9];
    EXPECT_EQ(0, nmeaGetWptName(ship, name));
    EXPECT_STREQ("Target", name);

    // With 0x10 the active point is itself the destination, so its generated name (index 1, GC001)
    // is sent and the arrival alarm shows as A.
    conf.flags = 0x40 | 0x10; // the next point not yet passed: the GC point itself
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    s = drain();
    EXPECT_EQ(frame("$ECRMB,A,0.00,L,,GC001,,,,,0.05,005,0.00,A"), s[1]);
}

TEST_F(OutTest, TwentyPointsGiveTwoRteSentences) {
    // Each generated name takes 6 characters with its comma, so a list of ten fills 60 and the
    // other ten go to a second sentence.
    std::vector<Pt> pts;
    for (int i = 0; i < 20; i++) pts.push_back({10.0, 54.0 + i * 0.01, 1, i, nullptr});
    named(pts, 0);
    navValues(0, 10, 0, 0, 0);
    conf.flags = 0x80;
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    std::string l1 = "$ECRTE,2,1,c,0", l2 = "$ECRTE,2,2,c,0";
    char n[8];
    for (int i = 0; i < 10; i++) {
        snprintf(n, sizeof(n), ",WP%03d", i);
        l1 += n;
        snprintf(n, sizeof(n), ",WP%03d", i + 10);
        l2 += n;
    }
    EXPECT_EQ((std::vector<std::string>{frame(l1), frame(l2)}), drain());
}

// The list of a sentence is sized from its real header, so that no sentence
// passes 82 characters even with three-digit sentence numbers.
TEST_F(OutTest, LongRouteRteSentencesStayWithin82) {
    // With a three-digit total, sentence 99 has a 17-character header: 17 + 60 for ten names + 5
    // for the checksum and line end is exactly 82. From sentence 100 the header is 18, so only
    // nine names fit. That makes 99 sentences of ten names and 24 for the other 210, 123 in all.
    std::vector<Pt> pts;
    std::vector<std::string> names;
    char nm[8];
    for (int i = 0; i < 1200; i++) {
        snprintf(nm, sizeof(nm), "P%04d", i);
        names.push_back(nm);
    }
    // A separate loop, because growing the names vector can move its strings and leave earlier
    // c_str() pointers dangling.
    for (int i = 0; i < 1200; i++) pts.push_back({10.0, 54.0, 0, i, names[i].c_str()});
    named(pts, 0);
    navValues(0, 10, 0, 0, 0);
    conf.flags = 0x80;
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    std::vector<std::string> s = drain();
    ASSERT_GT(s.size(), 100u);
    std::vector<std::string> listed;
    for (size_t k = 0; k < s.size(); k++) {
        std::string b = body(s[k]);
        int total = 0, num = 0, used = 0;
        // %n stores how many characters were read and does not count towards the result of 2. It
        // marks where the name list begins, whatever the width of the sentence numbers.
        ASSERT_EQ(2, sscanf(b.c_str(), "$ECRTE,%d,%d,c,0%n", &total, &num, &used)) << b;
        EXPECT_EQ((int)s.size(), total);
        EXPECT_EQ((int)k + 1, num);
        std::string list = b.substr(used);
        if (k < 99) {
            EXPECT_EQ(60u, list.size()) << "unchanged where it already fitted";
        }
        // The list starts with a comma, so each entry is a comma and five characters. Collecting
        // them over all sentences shows that no name is lost, repeated or reordered at a sentence
        // boundary.
        for (size_t p = 0; p < list.size(); p += 6) listed.push_back(list.substr(p + 1, 5));
    }
    EXPECT_EQ(names, listed);
}

TEST_F(OutTest, RouteCycleOfRteAndWpl) {
    std::vector<Pt> pts;
    for (int i = 0; i < 10; i++) pts.push_back({10.0, 54.0 + i * 0.01, 1, i, nullptr});
    pts[5].kind = 4; // a passed point is counted but not sent
    named(pts, 0);
    navValues(0, 10, 0, 0, 0);
    conf.flags = 0x80;
    // Reduces a run to one string: "R" for an RTE sentence, otherwise the waypoint name, which is
    // the last field of WPL.
    auto wplNames = [](const std::vector<std::string>& s) {
        std::string out;
        for (const std::string& x : s) {
            std::string b = body(x);
            out += b.substr(0, 6) == "$ECRTE" ? "R" : b.substr(b.rfind(',') + 1);
            out += ' ';
        }
        return out;
    };
    std::vector<std::string> runs;
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(0, nmeaNavCalc(&conf));
        runs.push_back(wplNames(drain()));
    }
    // A WPL turn covers up to four route positions, not four sentences: points 4 to 7 give three
    // names because the passed point 5 uses up a place. After the last point the cycle returns to
    // RTE.
    EXPECT_EQ((std::vector<std::string>{"R ", "WP000 WP001 WP002 WP003 ", "WP004 WP006 WP007 ",
                                        "WP008 WP009 ", "R "}),
              runs);
    // A new route restarts the cycle with its RTE sentence.
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    drain();
    // The run before this one was in the middle of the WPL turns, so without the new serial the
    // next output would be WP004 onwards.
    ship->route_serial++;
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    EXPECT_EQ("R ", wplNames(drain()));
}

TEST_F(OutTest, RouteWithSerialZeroNeverGetsRte) {
    std::vector<Pt> pts;
    for (int i = 0; i < 3; i++) pts.push_back({10.0, 54.0, 1, i, nullptr});
    // The last argument is the route serial. With 0 the first run starts with the WPL sentences
    // instead of RTE, and the turn that would carry RTE passes silently with wpl_index back at 0.
    named(pts, 0, 0);
    navValues(0, 10, 0, 0, 0);
    conf.flags = 0x80;
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    EXPECT_EQ(3u, drain().size()) << "WPL of points 0..2";
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    EXPECT_TRUE(drain().empty()) << "the RTE turn sends nothing";
    EXPECT_EQ(0, ship->wpl_index);
}

TEST_F(OutTest, AllPointsPassedGiveNoRteOrWpl) {
    // Both kinds have 4 in the low bits, so the extra 0x100 must not keep the second point from
    // counting as passed.
    named({{10.0, 54.0, 4, 1, "A"}, {10.0, 54.1, 0x104, 2, "B"}}, 0);
    navValues(0, 10, 0, 0, 0);
    conf.flags = 0x80;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(0, nmeaNavCalc(&conf));
        EXPECT_TRUE(drain().empty());
    }
    EXPECT_EQ(0u, ship->rte_list.count);
}

// A sentence that would pass 82 characters is dropped, never cut.
TEST_F(OutTest, OverlongSentencesAreDropped) {
    threePoints();
    // 1e40 metres is about 5.4e36 nautical miles, 40 characters with its decimals. That alone
    // pushes APB to 86 and RMB beyond the limit as well, while RTE has no such field and still
    // goes out. The run itself still reports success.
    navValues(10.0, 1e40, -1e40, 5.0, 10.0);
    ASSERT_EQ(0, nmeaNavCalc(&conf));
    std::vector<std::string> s = drain();
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(frame("$ECRTE,1,1,c,0,Start,Mid,End"), s[0]);
    char out[100];
    // Framing adds five characters: 78 would become 83 and is refused, while '$' plus 76 becomes
    // exactly 82, which is the length returned.
    EXPECT_EQ(-1, nmeaFrame(std::string(78, 'A').c_str(), out, sizeof(out)));
    EXPECT_EQ(82, nmeaFrame(("$" + std::string(76, 'A')).c_str(), out, sizeof(out)));
}

// A "go to" point, or the first point of a route, has no previous point: its
// leg starts where the boat was when it became active, and the autopilot gets
// APB and RMB (and the route) at once, through the route navigation of the tick.
TEST_F(OutTest, FirstLegIsSentFromWhereThePointBecameActive) {
    struct Case {
        const char* what;
        std::vector<Pt> pts;
        const char* rte;
    } cases[] = {
        {"go to", {{10.0, 54.1, 1, 2, "Mid"}}, "$ECRTE,1,1,c,0,Mid"},
        {"first point", {{10.0, 54.1, 1, 2, "Mid"}, {10.1, 54.2, 1, 3, "End"}}, "$ECRTE,1,1,c,0,Mid,End"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        conf.flags = 0x40 | 0x80;
        setPos(10.0, 54.0);
        fixVariation(0.0);
        // A new serial for each case makes it a new route, so the RTE sentence is due again.
        named(c.pts, 0, ++serial);
        // Must run before nmeaOut: it takes the present position as the start of the leg and
        // computes the values to be sent. From 54.0 to 54.1 is 0.1 degree of latitude, hence 6.00
        // miles on bearing 000.
        ASSERT_EQ(0, shipNavCalc(ship));
        ASSERT_EQ(0, nmeaOut(&conf)) << "a new active point is sent at once";
        std::vector<std::string> s = drain();
        std::vector<std::string> expect = {
            frame("$ECAPB,A,A,0.00,L,N,V,V,000,M,Mid,000,M,000,M"),
            frame("$ECRMB,A,0.00,L,,Mid,5406.0000,N,01000.0000,E,6.00,000,0.00,V"),
            frame(c.rte),
        };
        EXPECT_EQ(expect, s);

        // Set 0.005 degrees of longitude (327 m) west of the leg: steer right.
        advance(1);
        setPos(9.995, 54.05);
        conf.flags = 0x40;
        ASSERT_EQ(0, shipNavCalc(ship));
        // Makes the output due at this tick; the active point has not changed, so nothing else
        // would trigger it at once.
        ship->out_counter = ship->out_period;
        ASSERT_EQ(0, nmeaOut(&conf));
        s = drain();
        ASSERT_EQ(2u, s.size());
        double b, d;
        // The leg runs due north, so the angle between it and the bearing to Mid is the bearing
        // itself, about 3 degrees. Its sine times the distance gives the offset from the leg,
        // about 0.18 miles. With zero variation the same rounded bearing fills both M fields.
        LL2Rline(9.995, 54.05, 10.0, 54.1, &b, &d, nullptr, nullptr);
        const double xte_nm = std::fabs(std::sin(-b * M_PI / 180.0) * d) / 1852.0;
        char apb[96];
        snprintf(apb, sizeof apb, "$ECAPB,A,A,%.2f,R,N,V,V,000,M,Mid,%03d,M,%03d,M", xte_nm,
                 (int)std::floor(b + 0.5), (int)std::floor(b + 0.5));
        EXPECT_EQ(frame(apb), s[0]);
        EXPECT_GT(xte_nm, 0.15);
    }
}

TEST_F(OutTest, NothingToSend) {
    // Starts from a state that could be sent and takes away one condition at a time. The result is
    // -12 when there is nothing to send and -1 when the configuration or its port manager is null.
    threePoints();
    navValues(10.0, 100.0, 1.0, 5.0, 10.0);
    conf.flags = 0;
    EXPECT_EQ(-12, nmeaNavCalc(&conf));
    conf.flags = 0x40;
    ship->sources[SRC_XTE].time = 0;
    EXPECT_EQ(-12, nmeaNavCalc(&conf));
    // Makes the cross-track error valid again, so that the missing active point is the only reason
    // for the next -12.
    shipSrcComputed(ship, SRC_XTE);
    ship->route_active = -1;
    EXPECT_EQ(-12, nmeaNavCalc(&conf));
    EXPECT_TRUE(drain().empty());
    conf.portmgr = nullptr;
    EXPECT_EQ(-1, nmeaNavCalc(&conf));
    EXPECT_EQ(-1, nmeaOut(&conf));
    EXPECT_EQ(-1, nmeaNavCalc(nullptr));
    char name[9] = "x";
    EXPECT_EQ(-12, nmeaGetWptName(ship, name));
    // On failure the name is emptied, so a caller does not go on showing the previous one.
    EXPECT_STREQ("", name);
}

TEST_F(OutTest, OutputRunsEveryFifthTickAndServesTheWaypointQueue) {
    threePoints();
    navValues(10.0, 100.0, 1.0, 5.0, 10.0);
    // Clears the route-changed flag, which would otherwise make the first tick send at once and
    // hide the five-tick period.
    ship->flags &= ~0x10u;
    conf.flags = 0x40;
    for (int i = 0; i < 6; i++) {
        auto* p = static_cast<route_point_st*>(obj_set_alloc(&ship->wpl_queue, sizeof(route_point_st)));
        ASSERT_NE(nullptr, p);
        p->lon = 1.0;
        p->lat = 2.0;
        p->kind = 1;
        p->number = i;
        p->name = strdup("x");
        nmeaWptName(p, i);
    }
    // A tick that is not yet due still returns 0, so the return value does not tell whether
    // anything was sent.
    for (int i = 0; i < 4; i++) EXPECT_EQ(0, nmeaOut(&conf));
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(0, nmeaOut(&conf));
    std::vector<std::string> s = drain();
    ASSERT_EQ(6u, s.size()); // 4 waypoints, APB, RMB
    EXPECT_EQ(frame("$ECWPL,0200.0000,N,00100.0000,E,x"), s[0]);
    // A run takes at most four waypoints from the queue; the other two wait for the next run,
    // which sends them with APB and RMB, four sentences in all. That run also clears the
    // route-changed flag.
    EXPECT_EQ(2u, ship->wpl_queue.count);
    ship->flags |= 0x10; // route changed: run at the next tick
    EXPECT_EQ(0, nmeaOut(&conf));
    EXPECT_EQ(4u, drain().size());
    EXPECT_EQ(0u, ship->wpl_queue.count);
    EXPECT_FALSE(ship->flags & 0x10);
}

TEST_F(OutTest, GenSendEvent) {
    EXPECT_EQ(-1, nmeaGenSendEvent(nullptr, 3));
    EXPECT_EQ(-1, nmeaGenSendEvent("abc", -1));
    // The length decides, not the terminator of the source: three bytes of "abcdef" are queued,
    // and drain() checks that the copy is terminated after them.
    EXPECT_EQ(0, nmeaGenSendEvent("abcdef", 3));
    EXPECT_EQ((std::vector<std::string>{"abc"}), drain());
}

} // namespace
