// CPA alarm over the AIS targets and the AIS batches for the chart plotter.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gps/ais_cpa.h"
#include "gps/shipnav.h"
#include "util/strutil.h"
#include "nav_fixture.h"

using navtest::NavFixture;

namespace {

// ---------------------------------------------------------------------------
// An independent reader of the socket records: header, then tagged fields.
struct Field {
    // The tag alone fixes how many value bytes follow, except for strings, which carry their own
    // length.
    uint16_t tag = 0;
    std::string bytes; // value bytes (strings without the length, with the NUL)
};
// One framed message. The header takes 10 bytes: magic at offset 0, type at 4 and payload length
// at 8. Bytes 6 and 7 are not looked at.
struct Record {
    uint32_t magic = 0;
    uint16_t type = 0;
    uint16_t length = 0;
    std::vector<Field> fields;
};

// Copies with memcpy because a value may sit at an unaligned offset in the payload. There is no
// bounds check, so the caller must make sure that off + sizeof(T) bytes are there.
template <typename T>
T le(const std::string& b, size_t off = 0) {
    T v{};
    memcpy(&v, b.data() + off, sizeof(T)); // the test machine is little-endian
    return v;
}

// Loops because a read on a stream socket may return fewer bytes than asked for. End of stream and
// a read error both give false; n == 0 gives true without touching the descriptor.
bool readAll(int fd, std::string* out, size_t n) {
    out->resize(n);
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, &(*out)[got], n - got);
        if (r <= 0) return false;
        got += (size_t)r;
    }
    return true;
}

// Reads until the stream ends, so it returns only after the writing side is closed or a read
// fails. A record whose payload is cut short is dropped.
std::vector<Record> readRecords(int fd) {
    std::vector<Record> recs;
    std::string hdr;
    while (readAll(fd, &hdr, 10)) {
        Record r;
        r.magic = le<uint32_t>(hdr, 0);
        r.type = le<uint16_t>(hdr, 4);
        r.length = le<uint16_t>(hdr, 8);
        std::string pl;
        if (!readAll(fd, &pl, r.length)) break;
        size_t p = 0;
        // A tag needs two bytes. A single leftover byte ends the loop and is then caught by the
        // size check below it.
        while (p + 2 <= pl.size()) {
            Field f;
            f.tag = le<uint16_t>(pl, p);
            p += 2;
            size_t n = 0;
            switch (f.tag) {
            case 0x0004: case 0x0014: case 0x0040: n = 4; break;
            case 0x0008: case 0x0018: case 0x0020: n = 8; break;
            // Strings have a two-byte length between the tag and the bytes, so "CS1" with its NUL
            // takes 2 + 2 + 4 = 8 bytes.
            case 0x1001: n = le<uint16_t>(pl, p); p += 2; break;
            // The size of an unknown field can't be told, so the rest of the stream can't be
            // walked. The record in progress is not returned.
            default: ADD_FAILURE() << "unknown tag " << f.tag; return recs;
            }
            f.bytes = pl.substr(p, n);
            p += n;
            r.fields.push_back(f);
        }
        // The fields must fill the payload exactly; substr shortens a value that runs past the
        // end, while p still moves by the full size and shows it here.
        EXPECT_EQ(pl.size(), p);
        recs.push_back(r);
    }
    return recs;
}

// One target as read back from a batch.
struct Got {
    // Tell which of the two record kinds were seen for this target; the members of a kind that was
    // not seen keep their zero defaults.
    bool has_static = false, has_dynamic = false;
    uint32_t mmsi = 0;
    std::string name, callsign;
    int32_t ship_type = 0, nav_status = 0;
    float dims[5] = {};
    double lat = 0, lon = 0, sog = 0, cog = 0, heading = 0, rot = 0;
    // Both record kinds carry valid, flags and report_time. When a target has both, the values of
    // the dynamic record, read last, remain.
    uint32_t valid = 0, flags = 0;
    uint64_t report_time = 0;
};

// Walks the fields of one batch; returns the targets in order of appearance.
std::vector<Got> parseBatch(const Record& r) {
    std::vector<Got> out;
    const auto& f = r.fields;
    size_t i = 0;
    // The checks on i make this false at the end of the fields instead of reading past them. The
    // readers below each check the tag first, then consume one field, so their call order must
    // follow the wire order.
    auto tagIs = [&](uint16_t t) { return i < f.size() && f[i].tag == t; };
    auto i32 = [&]() { EXPECT_TRUE(tagIs(0x0004)); return le<int32_t>(f[i++].bytes); };
    auto u32 = [&]() { EXPECT_TRUE(tagIs(0x0014)); return le<uint32_t>(f[i++].bytes); };
    auto u64 = [&]() { EXPECT_TRUE(tagIs(0x0018)); return le<uint64_t>(f[i++].bytes); };
    auto dbl = [&]() { EXPECT_TRUE(tagIs(0x0020)); return le<double>(f[i++].bytes); };
    auto flt = [&]() { EXPECT_TRUE(tagIs(0x0040)); return le<float>(f[i++].bytes); };
    auto str = [&]() {
        EXPECT_TRUE(tagIs(0x1001));
        std::string s = f[i++].bytes;
        // Drops the terminating NUL so that the result compares equal to a plain string literal.
        if (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    };
    // A batch is the start marker 5, then records with id 2 (static, 14 fields with the id) or 1
    // (dynamic, 11 fields), then the end marker 3.
    EXPECT_EQ(5, i32()) << "batch start";
    while (i < f.size()) {
        int32_t id = i32();
        if (id == 3) break;
        if (id == 2) {
            Got g;
            g.has_static = true;
            g.mmsi = u32();
            g.name = str();
            g.callsign = str();
            g.ship_type = i32();
            g.nav_status = i32();
            for (float& d : g.dims) d = flt();
            g.valid = u32();
            g.flags = u32();
            g.report_time = u64();
            out.push_back(g);
        } else if (id == 1) {
            uint32_t mmsi = u32();
            // A dynamic record joins the entry before it when that is the static record of the
            // same MMSI. If that entry already has dynamic data a new one is made, so a target
            // sent twice shows up in the count.
            if (out.empty() || out.back().mmsi != mmsi || out.back().has_dynamic) {
                out.push_back(Got{});
                out.back().mmsi = mmsi;
            }
            Got& g = out.back();
            g.has_dynamic = true;
            g.lat = dbl();
            g.lon = dbl();
            g.sog = dbl();
            g.cog = dbl();
            g.heading = dbl();
            g.rot = dbl();
            g.valid = u32();
            g.flags = u32();
            g.report_time = u64();
        } else {
            ADD_FAILURE() << "unexpected record id " << id;
            break;
        }
    }
    // The end marker was consumed before the loop was left, so i must now equal the number of
    // fields.
    EXPECT_EQ(f.size(), i) << "nothing after the batch end";
    return out;
}

// ---------------------------------------------------------------------------

struct AisTest : NavFixture {
    // Must stay declared before the raw pointer below, which is initialised from it.
    std::unique_ptr<ais_mgr_st> ais_holder{new ais_mgr_st()};
    ais_mgr_st* ais = ais_holder.get();

    void SetUp() override {
        NavFixture::SetUp();
        ASSERT_EQ(0, aisMgrInit(ais, &conf));
        // This bit switches the CPA alarm on; with alarm_flags at 0 the check reports "CPA alarm
        // not set".
        conf.alarm_flags = 0x10;
        // In metres: one nautical mile.
        conf.cpa_dist = 1852.0;
        conf.cpa_time = 600;
        // 1 gives true bearings, shown with "T"; 2 gives magnetic ones, shown with "M".
        conf.course_ref = 1;
        // Distance unit of the alarm text: 1 gives NM, 4 metres and 5 feet.
        conf.dist_unit = 1;
        conf.display_time = navtest::kT0;
        own(10.0, 54.0);
    }
    void TearDown() override {
        aisMgrFree(ais);
        NavFixture::TearDown();
    }
    // Puts the own vessel at rest and marks its position, speed, course and heading as freshly
    // measured. It must be repeated after the clock moves on, or the position goes stale.
    void own(double lon, double lat) {
        setPos(lon, lat);
        ship->sog = 0;
        ship->heading_true = 0;
        measured(SRC_SOG, 3);
        measured(SRC_COG_TRUE, 3);
        measured(SRC_HEADING_TRUE, 12);
    }
    // Builds a target with fresh times and hands it to the table. The pointer is returned so that
    // a test can change the target in place; the tests don't delete it.
    ais_target_st* add(uint32_t mmsi, double lon, double lat, double sog = 0, double cog = 0,
                       const char* name = "") {
        auto* t = new ais_target_st();
        t->mmsi = mmsi;
        snprintf(t->name, sizeof(t->name), "%s", name);
        t->lon = lon;
        t->lat = lat;
        t->sog = sog;
        t->cog = cog;
        t->heading = cog;
        t->dim_bow = 10;
        t->dim_stern = 5;
        t->dim_port = 2;
        t->dim_stbd = 2;
        // Five bits, together 0x1F, which is the value the batch tests expect back.
        t->valid = 0x1 | 0x2 | 0x4 | 0x8 | 0x10;
        t->heard_time = conf.now;
        t->report_time = conf.now;
        // The insertion is done under the manager's lock, as are the calls that link targets into
        // the changed list.
        aisLock(ais);
        aisInsertMMSI(ais, mmsi, t);
        aisUnlock(ais);
        return t;
    }
    // A target at a distance and bearing from the own vessel, heading for it.
    ais_target_st* addAt(uint32_t mmsi, double bearing, double metres, double sog = 18.52,
                         const char* name = "") {
        double lon, lat;
        navtest::offset(ship->lon, ship->lat, bearing, metres, &lon, &lat);
        // The reciprocal course points at the own vessel, which is at rest: bearing 45 gives 225,
        // and bearing 200 gives 380, wrapped to 20.
        return add(mmsi, lon, lat, sog, std::fmod(bearing + 180.0, 360.0), name);
    }
    // Changes the position but not the course. A target added at bearing 45 keeps course 225 after
    // a move to bearing 50, so it now passes slightly to one side, still far inside the limit.
    void moveTo(ais_target_st* t, double bearing, double metres) {
        navtest::offset(ship->lon, ship->lat, bearing, metres, &t->lon, &t->lat);
    }
    // One timer tick: a second passes, the own data is renewed at the same place, then the timer
    // code runs. To test stale data, call aisCheckAlarm directly, because this would refresh the
    // position.
    int run() {
        advance(1);
        own(ship->lon, ship->lat);
        return aisOnTimer(&conf, ship, ais);
    }
    std::string text() const { return ship->alarm_cpa.text; }
    size_t changedCount() const {
        size_t n = 0;
        for (ais_target_st* t = ais->changed; t; t = t->changed_next) n++;
        return n;
    }
};

TEST_F(AisTest, NullArgumentsAndNoData) {
    EXPECT_EQ(-1, aisOnTimer(nullptr, ship, ais));
    EXPECT_EQ(-1, aisCheckAlarm(&conf, nullptr, ais));
    EXPECT_EQ(-1, aisCheckAlarm(&conf, ship, nullptr));
    EXPECT_EQ(-1, aisWriteInitial(nullptr, nullptr));
    EXPECT_EQ(-1, aisEndWrite(nullptr, 0));
    // No result to check here; the calls just have to return with null arguments.
    auxAisSave(nullptr, nullptr, nullptr);
    auxAisSaveInfo(nullptr, nullptr, nullptr);

    EXPECT_EQ(-12, run());
    EXPECT_EQ("No AIS vessels", text());
    EXPECT_EQ(CPA_STATE_NO_VESSELS, ship->alarm_cpa.state);
    // At rest 5000 m away, so it never comes within 1852 m and raises nothing once the data is
    // back.
    addAt(1, 0, 5000, 0);
    advance(20); // the position goes stale
    EXPECT_EQ(-12, aisCheckAlarm(&conf, ship, ais));
    EXPECT_EQ("No position data", text());
    EXPECT_TRUE(ship->alarm_cpa.flags & 0x1);
    // The early return for missing data must leave both locks released.
    EXPECT_FALSE(shipLockHeld(ship));
    EXPECT_EQ(0, ais->lock_held);
    EXPECT_EQ(0, run()) << "data again";
    EXPECT_FALSE(ship->alarm_cpa.flags & 0x1);
}

TEST_F(AisTest, SingleTargetOnCollisionCourse) {
    ais_target_st* t = addAt(211234567, 45.0, 926.0);
    ship_alarm_st& r = ship->alarm_cpa;
    ASSERT_EQ(0, run());
    EXPECT_TRUE(r.flags & 0x2);
    EXPECT_EQ(1u, r.event_seq);
    // 926 m is half of 1852 m, hence 0.50NM. Without a name the MMSI is shown in brackets.
    EXPECT_EQ("[211234567] at 045\xC2\xB0T , 0.50NM", text());
    // With a single target too close, the state holds its MMSI; a change of state is what brings a
    // new text.
    EXPECT_EQ(211234567u, r.state);
    EXPECT_TRUE(t->flags & AIS_F_CPA_ALARM);
    EXPECT_TRUE(t->flags & AIS_F_DYN_PENDING);
    uint32_t ts = r.text_seq;
    // Still the one too close while it comes nearer: the text stays.
    moveTo(t, 50.0, 500.0);
    ASSERT_EQ(0, run());
    EXPECT_EQ(ts, r.text_seq);
    EXPECT_EQ(1u, r.event_seq);
    EXPECT_EQ("[211234567] at 045\xC2\xB0T , 0.50NM", text());
}

TEST_F(AisTest, MagneticBearingAndNamedTarget) {
    conf.course_ref = 2;
    conf.dist_unit = 4;
    // The variation is added to the true bearing: 180 - 3 = 177.
    fixVariation(-3.0); // East
    addAt(7, 180.0, 900.0, 18.52, "ALICE");
    ASSERT_EQ(0, run());
    EXPECT_EQ("\"ALICE\" at 177\xC2\xB0M  900m", text());
}

// The record's text field holds 31 bytes: a long name is shortened, never
// cutting a character, so that the bearing and the distance with its unit
// always come whole.
TEST_F(AisTest, LongNameIsShortenedBeforeTheDistance) {
    // The parts around a name take 2 bytes for the quotes, 4 for " at ", 3 digits, 2 for the
    // degree sign, 1 for the letter and 2 spaces, 14 in all. With "0.50NM" that leaves 31 - 14 - 6
    // = 11 bytes for the name; with "901m" it leaves 13. A two-byte character after ten letters
    // would need 12, so it is left out whole.
    struct Case {
        const char* name;
        int dist_unit;
        double metres;
        const char* text;
    } const cases[] = {
        {"", 1, 926, "[000000008] at 045\xC2\xB0T , 0.50NM"},
        {"ABCDEFGHIJK", 1, 926, "\"ABCDEFGHIJK\" at 045\xC2\xB0T  0.50NM"},
        {"ABCDEFGHIJKL", 1, 926, "\"ABCDEFGHIJK\" at 045\xC2\xB0T  0.50NM"},
        {"ABCDEFGHIJKLMNOPQ", 1, 926, "\"ABCDEFGHIJK\" at 045\xC2\xB0T  0.50NM"},
        {"SKAGERRAK EXPRESS II", 1, 926, "\"SKAGERRAK E\" at 045\xC2\xB0T  0.50NM"},
        {"SKAGERRAK EXPRESS II", 4, 900, "\"SKAGERRAK EXP\" at 045\xC2\xB0T  901m"},
        {"SKAGERRAK EXPRESS II", 5, 900, "\"SKAGERRAK E\" at 045\xC2\xB0T  2956ft"},
        // Two- and three-byte characters across the end of the room.
        {"ABCDEFGHIJ\xC3\x85" "BY", 1, 926, "\"ABCDEFGHIJ\" at 045\xC2\xB0T  0.50NM"},
        {"ABCDEFGHI\xE2\x82\xAC" "X", 1, 926, "\"ABCDEFGHI\" at 045\xC2\xB0T  0.50NM"},
        {"\xC3\x86GIR \xC3\x98" "ST", 1, 926, "\"\xC3\x86GIR \xC3\x98ST\" at 045\xC2\xB0T  0.50NM"},
    };
    ais_target_st* t = addAt(8, 45.0, 926.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conf.dist_unit = c.dist_unit;
        snprintf(t->name, sizeof t->name, "%s", c.name);
        moveTo(t, 45.0, c.metres);
        ship->alarm_cpa.state = CPA_STATE_SET;  // a new text for every row
        ASSERT_EQ(0, run());
        const std::string got = text();
        EXPECT_EQ(c.text, got);
        EXPECT_LT(got.size(), sizeof ship->alarm_cpa.text);
        for (size_t i = 0; i < got.size();) {
            size_t n = misc_utf8len(got.c_str() + i, got.size() - i);
            // Has to be an ASSERT: with n at 0 the loop would never advance.
            ASSERT_NE(0u, n) << "not UTF-8 at byte " << i;
            i += n;
        }
    }
}

TEST_F(AisTest, MultipleTargetsThenOneLeaves) {
    ship_alarm_st& r = ship->alarm_cpa;
    ais_target_st* a = addAt(111111111, 10.0, 900.0);
    ASSERT_EQ(0, run());
    EXPECT_EQ(111111111u, r.state);
    ais_target_st* b = addAt(222222222, 200.0, 800.0);
    ASSERT_EQ(0, run());
    // Two targets can't share one MMSI in the state, so a special state and a general text take
    // over. The event number stays, as the alarm was already raised.
    EXPECT_EQ("CPA too close - multiple ships", text());
    EXPECT_EQ(CPA_STATE_MULTIPLE, r.state);
    EXPECT_EQ(1u, r.event_seq) << "still the same raised alarm";
    b->lat += 3.0; // out of the search area
    ASSERT_EQ(0, run());
    EXPECT_EQ(111111111u, r.state);
    // 18 bytes cover the MMSI and the bearing and stop before the degree sign.
    EXPECT_EQ(0, strncmp(r.text, "[111111111] at 010", 18));
    EXPECT_FALSE(b->flags & AIS_F_CPA_ALARM);
    EXPECT_TRUE(a->flags & AIS_F_CPA_ALARM);
}

TEST_F(AisTest, AcknowledgedAlarmIsNotRaisedAgainUntilClear) {
    ship_alarm_st& r = ship->alarm_cpa;
    ais_target_st* a = addAt(1, 10.0, 900.0);
    ASSERT_EQ(0, run());
    ASSERT_TRUE(r.flags & 0x2);
    r.flags |= 0x4; // dismissed in the alarm window
    ASSERT_EQ(0, shipAlarmCheck(ship));
    // Mask 0xE covers raised (0x2), dismissed (0x4) and acknowledged (0x8). The check turns the
    // first two into the third.
    EXPECT_EQ(0x8u, r.flags & 0xE);
    uint32_t ev = r.event_seq;
    addAt(2, 100.0, 700.0);
    ASSERT_EQ(0, run());
    EXPECT_FALSE(r.flags & 0x2) << "acknowledged: a new target does not raise it";
    EXPECT_EQ(ev, r.event_seq);
    // A run with nobody too close ends the acknowledgement.
    for (ais_target_st* t = ais->targets; t; t = t->all_next) t->lat += 3.0;
    ASSERT_EQ(0, run());
    EXPECT_EQ("CPA alarm set.", text());
    // 0xA is raised plus acknowledged: both must be gone before the alarm can be raised anew.
    EXPECT_EQ(0u, r.flags & 0xA);
    // The second target stays far away, so the new alarm comes from the first one alone.
    moveTo(a, 10.0, 900.0);
    ASSERT_EQ(0, run());
    EXPECT_TRUE(r.flags & 0x2);
    EXPECT_EQ(ev + 1, r.event_seq);
}

TEST_F(AisTest, AlarmOffWithdrawsRaisedAlarm) {
    ship_alarm_st& r = ship->alarm_cpa;
    addAt(1, 10.0, 900.0);
    ASSERT_EQ(0, run());
    ASSERT_TRUE(r.flags & 0x2);
    conf.alarm_flags = 0;
    ASSERT_EQ(0, run());
    EXPECT_EQ("CPA alarm not set", text());
    EXPECT_FALSE(r.flags & 0x2);
    // Withdrawing a raised alarm counts as an event too, so the number goes from 1 to 2.
    EXPECT_EQ(2u, r.event_seq);
}

TEST_F(AisTest, SearchAreaAcrossTheDateLine) {
    // With the distance limit out of play, the alarm flag shows just whether the target lies in
    // the search area. That reaches 5 degrees in longitude and 2 in latitude, with the lower edge
    // included and the upper one not: from 10.0, a target at 5.0 is in and one at 15.0 is out.
    // From -178.0, a target at 179.9 is 2.1 degrees west once wrapped, not 357.9 east.
    conf.cpa_dist = 1e9; // every target in range counts as too close
    struct Case {
        double own_lon, target_lon, target_lat_off;
        bool in_range;
    } cases[] = {
        {-178.0, 179.9, 0.0, true},  {178.0, -179.0, 0.0, true}, {-178.0, 176.9, 0.0, false}, {-178.0, 177.0, 0.0, true},
        {10.0, 15.0, 0.0, false},    {10.0, 14.99, 0.0, true},   {10.0, 5.0, 0.0, true},
        {10.0, 10.0, 2.0, false},    {10.0, 10.0, -2.0, true},
    };
    uint32_t mmsi = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.own_lon << " -> " << c.target_lon);
        own(c.own_lon, 0.0);
        ais_target_st* t = add(++mmsi, c.target_lon, c.target_lat_off);
        ASSERT_EQ(0, run());
        EXPECT_EQ(c.in_range, (t->flags & AIS_F_CPA_ALARM) != 0);
        t->lat = 60.0; // out of the way for the next case
        ASSERT_EQ(0, run());
    }
}

TEST_F(AisTest, IgnoredMmsiNeverRaisesAndIsMarked) {
    conf.cpa_ignore_mmsi = 244000111;
    // Well inside the limit and closing, so being ignored is the one thing that keeps it quiet.
    ais_target_st* t = addAt(244000111, 30.0, 300.0);
    ASSERT_EQ(0, run());
    EXPECT_FALSE(ship->alarm_cpa.flags & 0x2);
    EXPECT_EQ("CPA alarm set.", text());
    EXPECT_TRUE(t->flags & AIS_F_CPA_IGNORED);
    EXPECT_FALSE(t->flags & AIS_F_CPA_ALARM);

    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    bv_st bv{};
    bv.sock = sv[0];
    bv.flags = BV_WRITE | BV_SOCKET;
    bv.rec_type = 7;
    ASSERT_EQ(0, aisWrite(ais, &bv, aisClientBit(0)));
    // Closing before reading gives readRecords its end of stream. A single small batch fits in the
    // socket buffer, so no reader thread is needed here.
    close(sv[0]);
    std::vector<Record> recs = readRecords(sv[1]);
    close(sv[1]);
    bv_free(&bv);
    ASSERT_EQ(1u, recs.size());
    std::vector<Got> got = parseBatch(recs[0]);
    ASSERT_EQ(1u, got.size());
    EXPECT_TRUE(got[0].has_dynamic);
    EXPECT_FALSE(got[0].has_static);
    // The ignored mark reaches the client as this bit of the dynamic record's flags.
    EXPECT_TRUE(got[0].flags & 0x2000);

    // Once no longer ignored the mark goes.
    conf.cpa_ignore_mmsi = 0xFFFFFFFF;
    ASSERT_EQ(0, run());
    EXPECT_FALSE(t->flags & AIS_F_CPA_IGNORED);
    EXPECT_TRUE(t->flags & AIS_F_CPA_ALARM);
}

TEST_F(AisTest, ExpiryRunsBeforeTheAlarm) {
    ais_target_st* t = addAt(5, 10.0, 900.0);
    // run() adds another second, so the target is 721 old by the time expiry is checked. It would
    // raise the alarm if it were still in the table.
    t->heard_time = conf.now - 720;
    EXPECT_EQ(-12, run());
    EXPECT_EQ("No AIS vessels", text());
    EXPECT_EQ(nullptr, ais->targets.load());
}

TEST(AisClientBitTest, IndexModulo32) {
    struct Case {
        int index;
        uint32_t bit;
    } cases[] = {{0, 1u}, {5, 32u}, {31, 0x80000000u}, {32, 1u}, {33, 2u}, {70, 64u}, {-1, 0u}};
    for (const Case& c : cases) EXPECT_EQ(c.bit, aisClientBit(c.index)) << c.index;
}

// Batches of a socket write context, read back through a socket pair.
struct BatchTest : AisTest {
    // -1 means not open; finish() uses it to close the writing end just once.
    int sv[2] = {-1, -1};
    bv_st bv{};
    std::vector<Record> recs;
    // Reads while the test writes. Several batches of about 28 KB may not fit in the socket
    // buffer, and the writer would then block for good. The thread fills recs, so a test must call
    // finish() before looking at it.
    std::thread reader;

    void SetUp() override {
        AisTest::SetUp();
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
        bv.sock = sv[0];
        bv.flags = BV_WRITE | BV_SOCKET;
        bv.rec_type = 7;
        reader = std::thread([this] { recs = readRecords(sv[1]); });
    }
    // Ends the writing side and waits for everything sent.
    void finish() {
        // Closing the writing end is what ends the reader's loop, so it must come before the join.
        // The two checks let TearDown call this again after a test already has.
        if (sv[0] >= 0) close(sv[0]);
        sv[0] = -1;
        if (reader.joinable()) reader.join();
    }
    void TearDown() override {
        // The thread reads from sv[1], so it has to be joined before that descriptor is closed.
        finish();
        close(sv[1]);
        bv_free(&bv);
        AisTest::TearDown();
    }
    // The values are worked out from i, so the test can compute what it expects for each target
    // from its number alone.
    void addMany(int n) {
        for (int i = 0; i < n; i++) {
            char name[21];
            snprintf(name, sizeof(name), "VESSEL %d", i);
            ais_target_st* t = add(200000000 + i, 10.0 + i * 0.001, 54.0 - i * 0.001, i * 0.5,
                                   i % 360, name);
            snprintf(t->callsign, sizeof(t->callsign), "CS%d", i % 10000);
            t->ship_type = 30 + i % 10;
            t->nav_status = i % 16;
            t->rot = -i;
            t->draught = 2.5f;
            t->report_time = -5 + i; // a negative time widens with its sign
        }
    }
};

TEST_F(BatchTest, InitialTransferOf300Targets) {
    addMany(300);
    ASSERT_EQ(0, aisWriteInitial(ais, &bv));
    finish();
    // Fewer than two records would mean that the splitting into batches was not exercised.
    ASSERT_GE(recs.size(), 2u);
    std::vector<Got> all;
    for (size_t k = 0; k < recs.size(); k++) {
        const Record& r = recs[k];
        EXPECT_EQ(0xBDFA2009u, r.magic);
        EXPECT_EQ(7, r.type);
        std::vector<Got> g = parseBatch(r);
        ASSERT_FALSE(g.empty());
        // Every batch but the last closed once its payload reached 28672 bytes:
        // before its last target it was still below that.
        size_t per_target = 0;
        if (k + 1 < recs.size()) {
            // The 6 bytes are the end marker, added after the limit was reached: a two-byte tag
            // and a four-byte value.
            EXPECT_GE(r.length, kAisBatchBytes + 6u);
            // Size of the last target's two records in this batch.
            size_t fields = 0;
            // The last target's 14 static and 11 dynamic fields stand right before the end marker.
            // For "VESSEL 299" with "CS299" they take 101 + 94 = 195 bytes. 147 such targets and
            // the start marker come to 28671, one below the limit, so the 148th closes the first
            // batch.
            for (size_t i = r.fields.size() - 1 - 25; i < r.fields.size() - 1; i++)
                fields += 2 + r.fields[i].bytes.size() + (r.fields[i].tag == 0x1001 ? 2 : 0);
            per_target = fields;
            EXPECT_LT(r.length - 6u - per_target, kAisBatchBytes);
        }
        all.insert(all.end(), g.begin(), g.end());
    }
    ASSERT_EQ(300u, all.size());
    // The table lists newest first.
    for (size_t i = 0; i < all.size(); i++) {
        int n = 299 - (int)i;
        const Got& g = all[i];
        SCOPED_TRACE(n);
        EXPECT_TRUE(g.has_static);
        EXPECT_TRUE(g.has_dynamic);
        EXPECT_EQ(200000000u + n, g.mmsi);
        EXPECT_EQ("VESSEL " + std::to_string(n), g.name);
        EXPECT_EQ("CS" + std::to_string(n), g.callsign);
        EXPECT_EQ(30 + n % 10, g.ship_type);
        EXPECT_EQ(n % 16, g.nav_status);
        EXPECT_FLOAT_EQ(10.0f, g.dims[0]);
        EXPECT_FLOAT_EQ(2.5f, g.dims[4]);
        EXPECT_DOUBLE_EQ(54.0 - n * 0.001, g.lat);
        EXPECT_DOUBLE_EQ(10.0 + n * 0.001, g.lon);
        EXPECT_DOUBLE_EQ(n * 0.5, g.sog);
        EXPECT_DOUBLE_EQ(-n, g.rot);
        EXPECT_EQ(0x1Fu, g.valid);
        // The sign is extended before the value is taken as unsigned, so -5 arrives as 2^64 - 5.
        EXPECT_EQ((uint64_t)(int64_t)(-5 + n), g.report_time);
    }
}

TEST_F(BatchTest, EmptyTableSendsNothing) {
    EXPECT_EQ(0, aisWriteInitial(ais, &bv));
    EXPECT_EQ(0, aisWrite(ais, &bv, 1));
    finish();
    // No targets must mean no record, not a batch with just its start and end markers.
    EXPECT_TRUE(recs.empty());
}

TEST_F(BatchTest, PendingRecordsPerClient) {
    addMany(3);
    aisLock(ais);
    int k = 0;
    for (ais_target_st* t = ais->targets; t; t = t->all_next, k++) {
        // AIS_F_PENDING covers both kinds, so the three targets ask for both records, the static
        // one and the dynamic one in turn.
        t->flags |= k == 0 ? AIS_F_PENDING : k == 1 ? AIS_F_STATIC_PENDING : AIS_F_DYN_PENDING;
        aisChangedLink(ais, t);
    }
    aisUnlock(ais);
    // 33 wraps to index 1, so the bit is 2.
    uint32_t bit = aisClientBit(33);
    ASSERT_EQ(0, aisWrite(ais, &bv, bit));
    EXPECT_EQ(0, aisWrite(ais, &bv, bit)) << "nothing new for this client";
    for (ais_target_st* t = ais->changed; t; t = t->changed_next) EXPECT_EQ(bit, t->written);
    // A second client still misses them: the list stays for a mask of both.
    ASSERT_EQ(0, aisEndWrite(ais, bit | 1));
    EXPECT_EQ(3u, changedCount());
    // Now each client in the mask has its data, so the targets leave the list and their pending
    // bits are cleared.
    ASSERT_EQ(0, aisEndWrite(ais, bit));
    EXPECT_EQ(0u, changedCount());
    for (ais_target_st* t = ais->targets; t; t = t->all_next)
        EXPECT_EQ(0u, t->flags & AIS_F_PENDING);
    finish();
    ASSERT_EQ(1u, recs.size());
    std::vector<Got> g = parseBatch(recs[0]);
    ASSERT_EQ(3u, g.size());
    // The changed list runs newest first: the last linked comes first.
    EXPECT_TRUE(g[0].has_dynamic && !g[0].has_static);
    EXPECT_TRUE(g[1].has_static && !g[1].has_dynamic);
    EXPECT_TRUE(g[2].has_static && g[2].has_dynamic);
}

TEST_F(BatchTest, EndWriteWithNoClientEmptiesTheList) {
    addMany(4);
    aisLock(ais);
    for (ais_target_st* t = ais->targets; t; t = t->all_next) {
        t->flags |= AIS_F_DYN_PENDING;
        aisChangedLink(ais, t);
    }
    aisUnlock(ais);
    EXPECT_EQ(4u, changedCount());
    // With an empty mask there is no client left to wait for, so the list empties although nothing
    // was written.
    ASSERT_EQ(0, aisEndWrite(ais, 0));
    EXPECT_EQ(0u, changedCount());
}

TEST_F(BatchTest, SendFailureReturnsTheStickyError) {
    addMany(10);
    finish();
    close(sv[1]);
    // bv.sock still holds the number that finish() closed. POSIX gives out the lowest free
    // descriptor, so this new socket may get that same number; it has no peer, so writing to it
    // fails as well.
    sv[1] = socket(AF_UNIX, SOCK_STREAM, 0); // closed peer replaced for TearDown
    // By default a write to a closed peer would end the whole test process. The setting stays in
    // force for tests that run later in it.
    signal(SIGPIPE, SIG_IGN);
    int rc = aisWriteInitial(ais, &bv);
    EXPECT_NE(0, rc);
    EXPECT_EQ(rc, bv.error);
    // The lock must be released on the failure path too.
    EXPECT_EQ(0, ais->lock_held);
}

} // namespace
