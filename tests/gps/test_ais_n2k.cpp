// NMEA 2000 AIS parameter groups into the AIS target table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gps/ais.h"
#include "gps/ais_n2k.h"
#include "gps/n2k_parse.h"
#include "n2k_test_util.h"

namespace {

// Degrees per radian. Expected angles are rebuilt from the raw counts of 1e-4 rad, so 44454
// becomes 4.4454 rad, or about 254.70 degrees.
const double R2D = 57.29577951308232;

// Owns one AIS manager for the length of a scope: the constructor initialises it and the
// destructor frees it. Target pointers returned by find() must not be used after the Mgr is gone.
struct Mgr {
    ais_mgr_st ais;
    Mgr() { aisMgrInit(&ais, nullptr); }
    ~Mgr() { aisMgrFree(&ais); }
    ais_target_st *find(uint32_t mmsi) { return aisFindMMSI(&ais, mmsi); }
    // decodes a recorded message from its Actisense frame into the table
    int feed(const N2kLine &m, int32_t now = 100)
    {
        // The message goes through the Actisense decoder first, so a nonzero result can come from
        // either stage. A decoder error returns before the table is touched.
        std::vector<uint8_t> frame = actisenseFrame(m);
        n2k_msg_st msg;
        int rc = n2kDecodeActisense(frame.data(), frame.size(), &msg);
        if (rc) return rc;
        EXPECT_EQ(m.pgn, msg.pgn);
        EXPECT_EQ(m.src, msg.src);
        // The two times differ by 7 on purpose: with now = 100 a target must show heard_time 100
        // and report_time 107, so swapping them would be noticed.
        return aisN2kUpdate(&ais, msg.pgn, msg.data, msg.len, now, now + 7);
    }
};

// A class B extended position report (129040), 54 bytes as on the bus.
N2kLine pgn129040(uint32_t mmsi, uint16_t len_dm, uint16_t beam_dm, uint16_t ref_stbd, uint16_t ref_bow,
                  const char *name)
{
    N2kLine m;
    m.pgn = 129040;
    m.prio = 4;
    m.src = 43;
    // Bytes that are not set below stay 0xFF.
    m.data.assign(54, 0xFF);
    m.data[0] = 19;
    put32(m.data, 1, mmsi);
    // Positions are signed counts of 1e-7 degrees: 241410000 is 24.141. The casts keep the bit
    // pattern of negative values, which stand for south and west.
    put32(m.data, 5, static_cast<uint32_t>(static_cast<int32_t>(241410000)));  // 24.141 E
    put32(m.data, 9, static_cast<uint32_t>(static_cast<int32_t>(-597501666)));  // 59.7501666 S
    m.data[13] = 0xFC;
    put16(m.data, 14, 31416);  // COG 3.1416 rad
    // Speed is in counts of 0.01 m/s, while the table holds km/h: 250 is 2.5 m/s and is read back
    // as 9.0.
    put16(m.data, 16, 250);    // 2.5 m/s
    m.data[18] = 0;
    m.data[19] = 0;
    m.data[20] = 36;         // sailing vessel
    put16(m.data, 21, 15708);  // heading
    m.data[23] = 0xF1;
    // Length, beam and both reference distances are in decimetres, so 100 means 10 m. A reference
    // of 0xFFFF means that none is given.
    put16(m.data, 24, len_dm);
    put16(m.data, 26, beam_dm);
    put16(m.data, 28, ref_stbd);
    put16(m.data, 30, ref_bow);
    // The name takes 20 bytes, 32 to 51, padded with '@' and without a terminator. The copy has no
    // bound of its own, so callers must pass at most 20 characters.
    for (int i = 0; i < 20; i++) m.data[32 + i] = '@';
    memcpy(&m.data[32], name, strlen(name));
    m.data[52] = 0x00;
    m.data[53] = 0xFF;
    return m;
}

}  // namespace

TEST(AisN2k, ClassAPositionReportFromRecording)
{
    auto lines = recorded(129038);
    // Records 0 to 2 are used by index below, so the test has to stop here if the recording holds
    // fewer.
    ASSERT_GE(lines.size(), 3u);
    Mgr m;
    ASSERT_EQ(0, m.feed(lines[0]));
    ais_target_st *t = m.find(258858000);
    ASSERT_NE(nullptr, t);
    EXPECT_NEAR(24.141, t->lon, 1e-9);
    EXPECT_NEAR(59.7501666, t->lat, 1e-9);
    EXPECT_NEAR(44454 * 1e-4 * R2D, t->cog, 1e-9);
    EXPECT_NEAR(6.43 * 3.6, t->sog, 1e-9);
    EXPECT_NEAR(44680 * 1e-4 * R2D, t->heading, 1e-9);
    // Rate of turn comes in counts of 3.125e-5 rad/s and is stored in degrees per minute: a count
    // of 10 gives about 1.074.
    EXPECT_NEAR(10 * 3.125e-5 * R2D * 60, t->rot, 1e-9);
    EXPECT_EQ(0, t->nav_status);
    // Compared for equality rather than by single bits, so a position report that also claimed
    // static data would fail.
    EXPECT_EQ(AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HEADING | AIS_V_ROT, t->valid);
    EXPECT_EQ(AIS_F_DECODED | AIS_F_DYN_PENDING, t->flags);
    EXPECT_EQ(100, t->heard_time);
    EXPECT_EQ(107, t->report_time);

    // rate of turn 0x7FFF (not available): not stored as 3520 degrees/minute
    ASSERT_EQ(0, m.feed(lines[1]));
    t = m.find(276297000);
    ASSERT_NE(nullptr, t);
    EXPECT_NEAR(28623 * 1e-4 * R2D, t->heading, 1e-9);
    // A missing value needs both checks: the valid bit is clear, and the field itself reads 0
    // instead of the scaled marker.
    EXPECT_FALSE(t->valid & AIS_V_ROT);
    EXPECT_DOUBLE_EQ(0.0, t->rot);

    // moored, heading 0xFFFF: no 375-degree heading, stationary
    ASSERT_EQ(0, m.feed(lines[2]));
    t = m.find(248346000);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(5, t->nav_status);
    EXPECT_FALSE(t->valid & AIS_V_HEADING);
    EXPECT_DOUBLE_EQ(0.0, t->heading);
    EXPECT_TRUE(t->flags & AIS_F_STATIONARY);
}

TEST(AisN2k, ClassBPositionReportFromRecording)
{
    auto lines = recorded(129039);
    ASSERT_FALSE(lines.empty());
    Mgr m;
    ASSERT_EQ(0, m.feed(lines[0]));
    ais_target_st *t = m.find(230035780);
    ASSERT_NE(nullptr, t);
    EXPECT_NEAR(24.736645, t->lon, 1e-9);
    EXPECT_NEAR(59.7249883, t->lat, 1e-9);
    EXPECT_NEAR(11.448, t->sog, 1e-9);
    // The expected course is rounded to four decimals, hence the wider tolerance here than for the
    // speed and position.
    EXPECT_NEAR(198.9997, t->cog, 1e-3);
    EXPECT_EQ(15, t->nav_status);
    EXPECT_EQ(AIS_V_POS | AIS_V_SOG | AIS_V_COG, t->valid);  // heading 0xFFFF
    EXPECT_EQ(AIS_F_DECODED | AIS_F_CLASS_B | AIS_F_DYN_PENDING, t->flags);
}

TEST(AisN2k, StaticReportsFromRecording)
{
    Mgr m;
    auto s = recorded(129794);
    ASSERT_FALSE(s.empty());
    ASSERT_EQ(0, m.feed(s[0]));
    ais_target_st *t = m.find(236333000);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(9301122u, t->imo);
    EXPECT_STREQ("ZDHM4", t->callsign);
    EXPECT_STREQ("HOOGE", t->name);
    EXPECT_EQ(71, t->ship_type);
    EXPECT_FLOAT_EQ(138.0f, t->dim_bow);
    EXPECT_FLOAT_EQ(23.0f, t->dim_stern);
    EXPECT_FLOAT_EQ(8.0f, t->dim_stbd);
    EXPECT_FLOAT_EQ(17.0f, t->dim_port);
    EXPECT_FLOAT_EQ(10.2f, t->draught);
    // A static report alone must not mark a position, course or speed as valid.
    EXPECT_EQ(AIS_V_STATIC, t->valid);
    EXPECT_EQ(AIS_F_DECODED | AIS_F_STATIC_PENDING, t->flags);

    // 129809: name padded with '@'
    auto a = recorded(129809);
    ASSERT_GE(a.size(), 3u);
    ASSERT_EQ(0, m.feed(a[0]));
    // This target is used again below: its 129810 report must add type and call sign while the
    // name stored here stays.
    t = m.find(230026250);
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("AQUAMARINE", t->name);
    EXPECT_EQ(AIS_V_STATIC, t->valid);
    ASSERT_EQ(0, m.feed(a[1]));
    EXPECT_STREQ("TOKIO II", m.find(230941840)->name);
    ASSERT_EQ(0, m.feed(a[2]));
    EXPECT_STREQ("ADELANTE", m.find(230019980)->name);  // blank padding

    // 129810: call sign padded with '@', dimensions not available
    auto b = recorded(129810);
    ASSERT_GE(b.size(), 3u);
    ASSERT_EQ(0, m.feed(b[0]));
    t = m.find(230026250);
    EXPECT_EQ(37, t->ship_type);
    EXPECT_STREQ("OJ3688", t->callsign);
    EXPECT_STREQ("AQUAMARINE", t->name);
    EXPECT_FLOAT_EQ(0, t->dim_bow);
    EXPECT_FLOAT_EQ(0, t->dim_stern);
    EXPECT_FLOAT_EQ(0, t->dim_port);
    EXPECT_FLOAT_EQ(0, t->dim_stbd);
    ASSERT_EQ(0, m.feed(b[1]));
    t = m.find(230942080);
    EXPECT_EQ(36, t->ship_type);
    EXPECT_STREQ("OJ3697", t->callsign);
    EXPECT_FLOAT_EQ(10.0f, t->dim_bow);  // length 10 m, reference from bow 10 m
    EXPECT_FLOAT_EQ(0.0f, t->dim_stern);
    EXPECT_FLOAT_EQ(0.0f, t->dim_stbd);
    EXPECT_FLOAT_EQ(3.0f, t->dim_port);
}

TEST(AisN2k, ExtendedClassBReport)
{
    Mgr m;
    // a real 129040 is 54 bytes; the fields read end at byte 51
    N2kLine msg = pgn129040(211000100, 100, 30, 0xFFFF, 0xFFFF, "SEA DOG");
    ASSERT_EQ(0, m.feed(msg));
    ais_target_st *t = m.find(211000100);
    ASSERT_NE(nullptr, t);
    // 100 dm of length and 30 dm of beam are split evenly: 5 m to bow and stern, 1.5 m to each
    // side.
    EXPECT_FLOAT_EQ(5.0f, t->dim_bow);  // length 10 m, no reference: half each
    EXPECT_FLOAT_EQ(5.0f, t->dim_stern);
    EXPECT_FLOAT_EQ(1.5f, t->dim_port);
    EXPECT_FLOAT_EQ(1.5f, t->dim_stbd);
    EXPECT_STREQ("SEA DOG", t->name);
    EXPECT_EQ(36, t->ship_type);
    EXPECT_EQ(15, t->nav_status);
    EXPECT_NEAR(24.141, t->lon, 1e-9);
    EXPECT_NEAR(-59.7501666, t->lat, 1e-9);
    EXPECT_NEAR(180.0004, t->cog, 1e-3);
    EXPECT_NEAR(9.0, t->sog, 1e-9);
    EXPECT_NEAR(90.0002, t->heading, 1e-3);
    EXPECT_EQ(AIS_V_STATIC | AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HEADING, t->valid);
    EXPECT_EQ(AIS_F_DECODED | AIS_F_CLASS_B | AIS_F_DYN_PENDING | AIS_F_STATIC_PENDING | AIS_F_SAILING, t->flags);

    // With references the far side is the remainder: bow 8 m leaves 12 - 8 = 4 m to the stern, and
    // starboard 1 m leaves 4 - 1 = 3 m to port.
    msg = pgn129040(211000101, 120, 40, 10, 80, "X");
    // 52 bytes is the shortest accepted length, since the name ends at byte 51. One byte less is
    // refused with -17 below.
    msg.data.resize(52);
    ASSERT_EQ(0, m.feed(msg));
    t = m.find(211000101);
    EXPECT_FLOAT_EQ(8.0f, t->dim_bow);
    EXPECT_FLOAT_EQ(4.0f, t->dim_stern);
    EXPECT_FLOAT_EQ(1.0f, t->dim_stbd);
    EXPECT_FLOAT_EQ(3.0f, t->dim_port);
    msg.data.resize(51);
    EXPECT_EQ(-17, m.feed(msg));
}

TEST(AisN2k, MinimumLengths)
{
    struct {
        uint32_t pgn;
        uint32_t min;
    } cases[] = {{129038, 27}, {129039, 26}, {129040, 52}, {129794, 75}, {129809, 25}, {129810, 33}};
    for (auto &c : cases) {
        std::vector<uint8_t> d(c.min, 0x20);
        put32(d, 1, 211000200);
        // A new manager for each case, so that the empty table after the short message proves that
        // the refusal stored nothing.
        Mgr m;
        EXPECT_EQ(-17, aisN2kUpdate(&m.ais, c.pgn, d.data(), c.min - 1, 1, 1)) << c.pgn;
        EXPECT_EQ(0, aisHasData(&m.ais));
        EXPECT_EQ(0, aisN2kUpdate(&m.ais, c.pgn, d.data(), c.min, 1, 1)) << c.pgn;
        EXPECT_NE(nullptr, m.find(211000200));
        EXPECT_EQ(1, aisN2kIsAis(c.pgn));
    }
    // A group that is not AIS and null arguments give -1, apart from the -17 for a message that is
    // too short.
    Mgr m;
    uint8_t d[80] = {};
    EXPECT_EQ(-1, aisN2kUpdate(&m.ais, 129025, d, sizeof d, 1, 1));
    EXPECT_EQ(-1, aisN2kUpdate(nullptr, 129038, d, sizeof d, 1, 1));
    // The length of 30 is above the minimum of 27 for this group, so only the null data can cause
    // the refusal.
    EXPECT_EQ(-1, aisN2kUpdate(&m.ais, 129038, nullptr, 30, 1, 1));
    EXPECT_EQ(0, aisN2kIsAis(129025));
}

TEST(AisN2k, MmsiAboveNineDigitsRefused)
{
    // 0xFFFFFFFF means "none" to the CPA settings, and the CPA alarm uses
    // values from 0x70000000 as state codes
    for (uint32_t mmsi : {1000000000u, 0x70000000u, 0xFFFFFFFFu}) {
        N2kLine l = recorded(129038)[0];
        put32(l.data, 1, mmsi);
        Mgr m;
        EXPECT_EQ(-17, m.feed(l)) << mmsi;
        EXPECT_EQ(0, aisHasData(&m.ais));
    }
    N2kLine l = recorded(129809)[0];
    // The largest nine-digit number is still accepted, which fixes the limit between 999999999 and
    // 1000000000.
    put32(l.data, 1, 999999999u);
    Mgr m;
    EXPECT_EQ(0, m.feed(l));
    EXPECT_NE(nullptr, m.find(999999999u));
}

TEST(AisN2k, NotAvailableValuesAreNotStored)
{
    Mgr m;
    N2kLine good = recorded(129038)[0];
    ASSERT_EQ(0, m.feed(good));
    // This pointer is kept across all the feeds below, so the test relies on the target staying at
    // the same address while it is updated.
    ais_target_st *t = m.find(258858000);
    ASSERT_EQ(AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HEADING | AIS_V_ROT, t->valid);
    double cog = t->cog, sog = t->sog;

    // Each case overwrites one field: byte offset, width in bytes, raw value, and the valid bit
    // that must be cleared as a result.
    struct {
        size_t at;
        int width;
        uint32_t value;
        uint32_t cleared;
    } cases[] = {
        {5, 4, 0x7FFFFFFF, AIS_V_POS},                        // longitude n/a
        {9, 4, 0x7FFFFFFF, AIS_V_POS},                        // latitude n/a
        {9, 4, static_cast<uint32_t>(950000000), AIS_V_POS},  // latitude 95 degrees
        {9, 4, static_cast<uint32_t>(-950000000), AIS_V_POS},
        {5, 4, static_cast<uint32_t>(1810000000), AIS_V_POS},  // longitude 181 degrees
        {14, 2, 0xFFFF, AIS_V_COG},
        {16, 2, 0xFFFF, AIS_V_SOG},                            // else 2359 km/h
        {21, 2, 0xFFFF, AIS_V_HEADING},
        {23, 2, 0x7FFF, AIS_V_ROT},
    };
    for (auto &c : cases) {
        // Starting from a copy of the good report leaves exactly one field changed, so any other
        // lost bit is an error.
        N2kLine l = good;
        if (c.width == 4) put32(l.data, c.at, c.value);
        else put16(l.data, c.at, static_cast<uint16_t>(c.value));
        ASSERT_EQ(0, m.feed(l));
        EXPECT_EQ((AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HEADING | AIS_V_ROT) & ~c.cleared, t->valid) << c.at;
        // A position is valid only as a pair: one bad coordinate resets both to -1000, even though
        // the other one was usable.
        if (c.cleared == AIS_V_POS) {
            EXPECT_DOUBLE_EQ(-1000.0, t->lon);
            EXPECT_DOUBLE_EQ(-1000.0, t->lat);
        }
        EXPECT_LT(t->sog, 100.0);
        EXPECT_LE(t->cog, 360.0);
        EXPECT_LE(t->heading, 360.0);
        // a good report sets every bit again
        ASSERT_EQ(0, m.feed(good));
        EXPECT_EQ(AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HEADING | AIS_V_ROT, t->valid);
    }
    EXPECT_DOUBLE_EQ(cog, t->cog);
    EXPECT_DOUBLE_EQ(sog, t->sog);
    // latitude exactly -90 and longitude exactly 180 are positions
    N2kLine l = good;
    // The range limits are inclusive: -900000000 counts are exactly -90 degrees, and 1800000000
    // are exactly 180.
    put32(l.data, 9, static_cast<uint32_t>(-900000000));
    put32(l.data, 5, 1800000000u);
    ASSERT_EQ(0, m.feed(l));
    EXPECT_TRUE(t->valid & AIS_V_POS);
    EXPECT_DOUBLE_EQ(-90.0, t->lat);

    // static groups: IMO, draught and ship type not available read as 0
    N2kLine s = recorded(129794)[0];
    put32(s.data, 5, 0xFFFFFFFF);
    put16(s.data, 51, 0xFFFF);
    s.data[36] = 0xFF;
    ASSERT_EQ(0, m.feed(s));
    t = m.find(236333000);
    EXPECT_EQ(0u, t->imo);
    EXPECT_FLOAT_EQ(0.0f, t->draught);
    EXPECT_EQ(0, t->ship_type);
}

TEST(AisN2k, TextPadding)
{
    struct {
        std::vector<uint8_t> in;
        const char *out;
    } cases[] = {
        {{'A', 'B', 0xFF, 0xFF, 0xFF}, "AB"},
        {{'A', 'B', 0, 'C', 'D'}, "AB"},
        {{'A', 'B', '@', '@', '@'}, "AB"},
        {{'A', ' ', 'B', ' ', ' '}, "A B"},
        {{' ', ' ', ' ', ' ', ' '}, ""},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {{'A', 0x07, 0xE9, 'B', ' '}, "A??B"},
    };
    // Text ends at the first 0xFF, zero or '@'. Trailing blanks are dropped but inner ones kept,
    // and bytes outside printable ASCII become '?'.
    for (auto &c : cases) {
        char out[8];
        aisN2kText(c.in.data(), static_cast<int>(c.in.size()), out, sizeof out);
        EXPECT_STREQ(c.out, out);
    }
    // Room for two characters and the terminator: longer text is cut to fit and still terminated.
    char small[3];
    const uint8_t longer[] = {'A', 'B', 'C', 'D'};
    aisN2kText(longer, 4, small, sizeof small);
    EXPECT_STREQ("AB", small);
}

TEST(AisN2k, SharesTheTableWithVdm)
{
    // a static report over NMEA 2000 and a position over NMEA 2000 meet in
    // one target; expiry applies to both kinds
    Mgr m;
    // Both recordings carry the same MMSI. The static data is heard at 10 and the position at 20,
    // so the later time must decide the expiry.
    ASSERT_EQ(0, m.feed(recorded(129794)[1], 10));
    ASSERT_EQ(0, m.feed(recorded(129038)[0], 20));
    ais_target_st *t = m.find(258858000);
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("RYSTRAUM", t->name);
    EXPECT_TRUE(t->valid & AIS_V_POS);
    EXPECT_EQ(AIS_F_DYN_PENDING | AIS_F_STATIC_PENDING, t->flags & AIS_F_PENDING);
    // At 739 the target is 719 s old and stays; at 740 it reaches 720 s and is removed. Counted
    // from the first report at 10, it would already have gone here.
    EXPECT_EQ(0, aisExpireTargets(&m.ais, 739, 0));
    EXPECT_EQ(1, aisExpireTargets(&m.ais, 740, 0));
}

TEST(AisN2k, AFullTableRefusesNewMmsisFromTheBusToo)
{
    Mgr m;
    // The limit of 2 is filled by the next two reports, so the third MMSI is the first to be
    // refused.
    ASSERT_EQ(0, aisSetMaxTargets(&m.ais, 2));
    ASSERT_EQ(0, m.feed(pgn129040(211000001, 100, 30, 15, 50, "ONE"), 10));
    ASSERT_EQ(0, m.feed(pgn129040(211000002, 100, 30, 15, 50, "TWO"), 10));
    EXPECT_EQ(-10, m.feed(pgn129040(211000003, 100, 30, 15, 50, "THREE"), 10));
    EXPECT_EQ(nullptr, m.find(211000003));
    EXPECT_EQ(1u, aisRefusedCount(&m.ais));
    // the known ones update
    ASSERT_EQ(0, m.feed(pgn129040(211000002, 100, 30, 15, 50, "TWO B"), 20));
    ASSERT_NE(nullptr, m.find(211000002));
    EXPECT_STREQ("TWO B", m.find(211000002)->name);
    // A full table blocks only new targets: the known one takes the new name and also the new
    // time, which keeps it from expiring early.
    EXPECT_EQ(20, m.find(211000002)->heard_time);
}
