// AIS reassembly, message decoding and the target table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gps/ais.h"
#include "ais_test_util.h"

namespace {

// Sets the manager up and frees it with the scope, so each test starts from an empty table and
// empty reassembly buffers, and an ASSERT that leaves the test early still releases it.
struct Mgr {
    ais_mgr_st ais;
    Mgr() { aisMgrInit(&ais, nullptr); }
    ~Mgr() { aisMgrFree(&ais); }
    // Gives a pointer to the record in the table, not a copy. Tests keep it across later reports
    // of the same MMSI, which update that record in place; after an expiry the target has to be
    // looked up again.
    ais_target_st *find(uint32_t mmsi) { return aisFindMMSI(&ais, mmsi); }
};

// A class A position report with the given raw fields.
BitWriter type1(uint32_t mmsi, int nav, int rot, int sog, int32_t lon, int32_t lat, int cog, int hdg,
                int type = 1)
{
    // Field order is the wire layout. Rate of turn, longitude and latitude go through puts because
    // callers pass negative values. Longitude starts at bit 61, latitude at 89, course at 116, and
    // heading ends at bit 136, so 137 bits hold all that is read. Raw units: position in 1/600000
    // degree (6000000 is 10 degrees), speed in 0.1 knot, course in 0.1 degree.
    BitWriter w;
    w.put(type, 6).put(0, 2).put(mmsi, 30).put(nav, 4).puts(rot, 8).put(sog, 10).put(0, 1);
    w.puts(lon, 28).puts(lat, 27).put(cog, 12).put(hdg, 9).put(60, 6).put(0, 6).put(0, 19);
    return w;  // 168 bits
}

BitWriter type18(uint32_t mmsi, int sog, int32_t lon, int32_t lat, int cog, int hdg)
{
    // With 8 bits between MMSI and speed instead of the 12 of a type 1, each later field lies 4
    // bits earlier: longitude starts at 57 and heading ends at 132, which gives the minimum of 133
    // bits.
    BitWriter w;
    w.put(18, 6).put(0, 2).put(mmsi, 30).put(0, 8).put(sog, 10).put(0, 1);
    w.puts(lon, 28).puts(lat, 27).put(cog, 12).put(hdg, 9).pad(168);
    return w;
}

BitWriter type5(uint32_t mmsi, const std::string &callsign, const std::string &name, int shiptype, int bow,
                int stern, int port, int stbd, int draught)
{
    // Call sign takes bits 70 to 111, the name 112 to 231, ship type 232 to 239, the four
    // dimensions 240 to 269 and draught 294 to 301, so a decoder needs 302 bits. The message
    // proper is 424 bits; padding to 426 makes it 71 whole characters.
    BitWriter w;
    w.put(5, 6).put(0, 2).put(mmsi, 30).put(0, 2).put(1234567, 30).text(callsign, 7).text(name, 20);
    w.put(shiptype, 8).put(bow, 9).put(stern, 9).put(port, 6).put(stbd, 6).put(1, 4);
    w.put(0, 20).put(draught, 8).text("DEST", 20).put(0, 2);
    return w.pad(426);
}

BitWriter type24b(uint32_t mmsi, int shiptype, const std::string &callsign, int bow, int stern, int port,
                  int stbd)
{
    // The part number 1 after the MMSI marks part B. Ship type follows at bit 40, the call sign at
    // 90 and the dimensions at 132; the starboard dimension ends at bit 161, hence the minimum of
    // 162.
    BitWriter w;
    w.put(24, 6).put(0, 2).put(mmsi, 30).put(1, 2).put(shiptype, 8).text("VEN", 3).put(0, 4).put(0, 20);
    w.text(callsign, 7).put(bow, 9).put(stern, 9).put(port, 6).put(stbd, 6).put(0, 6);
    return w;  // 168 bits
}

// Builds a sentence with no checksum and an empty message id, so fragments made here can be
// matched by port, channel and fragment number alone. The fill count is only text in the sentence:
// aisFragCollect has no parameter for it, and a payload counts as 6 bits per character.
std::string vdm(const std::string &payload, const char *channel = "A", int count = 1, int num = 1,
                int fill = 0)
{
    return "!AIVDM," + std::to_string(count) + "," + std::to_string(num) + ",," + channel + "," + payload +
           "," + std::to_string(fill);
}

}  // namespace

// ------------------------------------------------------------ real sentences

TEST(AisDecode, RealClassAPositionReports)
{
    Mgr m;
    // AIVDM/AIVDO protocol decoding guide: MMSI 371798000, ROT -127, 12.3 kn,
    // 48.38163333 N 123.39538333 W, COG 224.0, heading 215
    auto r = feedVdm(&m.ais, 0, "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A");
    // collect is the result of reassembly: 0 when a message is complete, -4 while more fragments
    // are awaited, -17 when the fragment is refused. decode is the result of storing the completed
    // message.
    ASSERT_EQ(0, r.collect);
    ASSERT_EQ(0, r.decode);
    ais_target_st *t = m.find(371798000);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0, t->nav_status);
    // Raw -127 is the end of the scale: (127 / 4.733) squared is 720, with the sign of the raw
    // value.
    EXPECT_NEAR(-720.0, t->rot, 0.05);
    // The table keeps speed in km/h, so raw 123 becomes 12.3 knots times 1.852, or 22.78.
    EXPECT_NEAR(12.3 * 1.852, t->sog, 1e-9);
    EXPECT_NEAR(48.38163333, t->lat, 1e-7);
    EXPECT_NEAR(-123.39538333, t->lon, 1e-7);
    EXPECT_DOUBLE_EQ(224.0, t->cog);
    EXPECT_DOUBLE_EQ(215.0, t->heading);
    EXPECT_EQ(AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HEADING | AIS_V_ROT, t->valid);
    // An exact comparison on purpose: a position report must mark the dynamic data as pending, and
    // must set neither the static bit nor the stationary one, since the ship is under way at 12.3
    // knots.
    EXPECT_EQ(AIS_F_DECODED | AIS_F_DYN_PENDING, t->flags);
    // 1000 and 2000 are the times feedVdm passes when the caller gives none. Expiry works on
    // heard_time.
    EXPECT_EQ(1000, t->heard_time);
    EXPECT_EQ(2000, t->report_time);

    // gpsd sample: MMSI 477553000 moored (5), SOG 0, 47.582833 N 122.345832 W,
    // COG 51, heading 181: stationary
    r = feedVdm(&m.ais, 0, "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C");
    ASSERT_EQ(0, r.decode);
    t = m.find(477553000);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(5, t->nav_status);
    // The reference position is rounded to six decimals, while one raw step is 1/600000 degree,
    // about 1.7e-6, so the tolerance is slightly more than one step.
    EXPECT_NEAR(47.582833, t->lat, 2e-6);
    EXPECT_NEAR(-122.345832, t->lon, 2e-6);
    EXPECT_DOUBLE_EQ(0.0, t->sog);
    EXPECT_DOUBLE_EQ(51.0, t->cog);
    EXPECT_DOUBLE_EQ(181.0, t->heading);
    EXPECT_TRUE(t->flags & AIS_F_STATIONARY);
    EXPECT_FALSE(t->flags & AIS_F_SAILING);
}

TEST(AisDecode, RealTwoSentenceType5)
{
    Mgr m;
    // The first half alone must give -4 and leave the table untouched, which the lookup below
    // checks; a target may appear only once the last fragment is in.
    EXPECT_EQ(-4, feedVdm(&m.ais, 3,
                          "!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C")
                      .collect);
    EXPECT_EQ(nullptr, m.find(351759000));
    auto r = feedVdm(&m.ais, 3, "!AIVDM,2,2,1,A,88888888880,2*25");
    ASSERT_EQ(0, r.collect);
    ASSERT_EQ(0, r.decode);
    ais_target_st *t = m.find(351759000);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(9134270u, t->imo);
    EXPECT_STREQ("3FOF8", t->callsign);
    EXPECT_STREQ("EVER DIADEM", t->name);
    EXPECT_EQ(70, t->ship_type);
    EXPECT_FLOAT_EQ(225, t->dim_bow);
    EXPECT_FLOAT_EQ(70, t->dim_stern);
    EXPECT_FLOAT_EQ(1, t->dim_port);
    EXPECT_FLOAT_EQ(31, t->dim_stbd);
    EXPECT_FLOAT_EQ(12.2f, t->draught);
    // Static data alone must not make position, speed or course look valid, so no other valid bit
    // may be set, and only the static half is pending.
    EXPECT_EQ(AIS_V_STATIC, t->valid);
    EXPECT_EQ(AIS_F_DECODED | AIS_F_STATIC_PENDING, t->flags);
}

TEST(AisDecode, RealClassBReports)
{
    Mgr m;
    // type 18: MMSI 367430530, 0.0 kn, 37.785035 N 122.26732 W, COG 0, heading n/a
    ASSERT_EQ(0, feedVdm(&m.ais, 0, "!AIVDM,1,1,,A,B5NJ;PP005l4ot5Isbl03wsUkP06,0*76").decode);
    ais_target_st *t = m.find(367430530);
    ASSERT_NE(nullptr, t);
    EXPECT_NEAR(37.785035, t->lat, 1e-6);
    EXPECT_NEAR(-122.26732, t->lon, 1e-6);
    EXPECT_DOUBLE_EQ(0.0, t->sog);
    EXPECT_DOUBLE_EQ(0.0, t->cog);
    // A type 18 report carries no navigational status, so the target reads 15. With that status
    // the speed alone decides, and 0.0 knots makes the target stationary.
    EXPECT_EQ(15, t->nav_status);
    EXPECT_EQ(AIS_V_POS | AIS_V_SOG | AIS_V_COG, t->valid);  // heading 511
    EXPECT_EQ(AIS_F_DECODED | AIS_F_CLASS_B | AIS_F_DYN_PENDING | AIS_F_STATIONARY, t->flags);

    // type 19: MMSI 367059850, 8.7 kn, 29.54 N 88.81 W, COG 335.9, heading n/a
    ASSERT_EQ(0, feedVdm(&m.ais, 0,
                         "!AIVDM,1,1,,B,C5N3SRgPEnJGEBT>NhWAwwo862PaLELTBJ:V00000000S0D:R220,0*0B")
                     .decode);
    t = m.find(367059850);
    ASSERT_NE(nullptr, t);
    EXPECT_NEAR(8.7 * 1.852, t->sog, 1e-9);
    EXPECT_NEAR(29.54, t->lat, 0.005);
    EXPECT_NEAR(-88.81, t->lon, 0.005);
    EXPECT_NEAR(335.9, t->cog, 1e-9);
    EXPECT_FALSE(t->valid & AIS_V_HEADING);
    EXPECT_TRUE(t->flags & AIS_F_CLASS_B);
    EXPECT_STREQ("", t->name);  // the further fields of 19 are not read

    // type 24 A and B: MMSI 271041815 "PROGUY", type 60, "TC6163", 0/15/0/5
    ASSERT_EQ(0, feedVdm(&m.ais, 1, "!AIVDM,1,1,,A,H42O55i18tMET00000000000000,2*6D").decode);
    t = m.find(271041815);
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("PROGUY", t->name);
    // Part A brings only the name, and it is part A that sets the static bit. Part B, fed next,
    // must find the same record by MMSI and add to it.
    EXPECT_EQ(AIS_V_STATIC, t->valid);
    ASSERT_EQ(0, feedVdm(&m.ais, 1, "!AIVDM,1,1,,A,H42O55lti4hhhilD3nink000?050,0*40").decode);
    EXPECT_EQ(60, t->ship_type);
    EXPECT_STREQ("TC6163", t->callsign);
    EXPECT_FLOAT_EQ(0, t->dim_bow);
    EXPECT_FLOAT_EQ(15, t->dim_stern);
    EXPECT_FLOAT_EQ(0, t->dim_port);
    EXPECT_FLOAT_EQ(5, t->dim_stbd);
    // Part B must leave the name from part A alone; the two parts arrive as separate messages and
    // neither may wipe what the other stored.
    EXPECT_STREQ("PROGUY", t->name);
    EXPECT_EQ(AIS_F_DECODED | AIS_F_CLASS_B | AIS_F_STATIC_PENDING, t->flags);

    // pyais sample of a part B: MMSI 338091445, pleasure craft (37), empty call sign
    ASSERT_EQ(0, feedVdm(&m.ais, 1, "!AIVDM,1,1,,A,H52KMeDU653hhhi0000000000000,0*1A").decode);
    t = m.find(338091445);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(37, t->ship_type);
    EXPECT_STREQ("", t->callsign);
    EXPECT_EQ(0u, t->valid);  // part B does not mark static data received
}

TEST(AisDecode, RecordedReceiversDecodeWithoutErrors)
{
    Mgr m;
    int complete = 0;
    for (const char *file : {"/n2k_ais/ais-nais400-excerpt.log", "/n2k_ais/ais-gofree-excerpt.log"}) {
        for (const auto &line : readLines(std::string(VT_TEST_DATA) + file)) {
            // The recordings hold other lines too; only those that begin with the VDM tag are fed.
            if (line.rfind("!AIVDM", 0) != 0) continue;
            auto r = feedVdm(&m.ais, 2, line);
            // In these recordings a sentence either completes a message or waits for its next
            // fragment; a refusal here would mean that good traffic is being dropped. The line is
            // printed on failure so that it can be found in the log.
            ASSERT_TRUE(r.collect == 0 || r.collect == -4) << line;
            if (r.collect == 0) {
                EXPECT_EQ(0, r.decode) << line;
                complete++;
            }
        }
    }
    // Ties the test to the contents of the two excerpts: without a fixed count, a reader that
    // skipped every line would pass. Changing either file means counting again.
    EXPECT_EQ(31, complete);
    // a two-sentence type 5 with an empty channel field
    ais_target_st *t = nullptr;
    for (t = m.ais.targets.load(); t; t = t->all_next.load())
        if (t->valid & AIS_V_STATIC) break;
    ASSERT_NE(nullptr, t);
    EXPECT_GT(strlen(t->name), 0u);
}

// ------------------------------------------------------------ payload tables

TEST(AisDecode, RateOfTurnTable)
{
    // Expected values follow (raw / 4.733) squared with the sign of raw: 15 / 4.733 is 3.169,
    // squared 10.04, so -15 gives -10.04, and 1 gives 0.0446.
    struct {
        int raw;
        double rot;
        bool valid;
    } cases[] = {{127, 720.0, true}, {-127, -720.0, true}, {-15, -10.04, true}, {0, 0.0, true}, {1, 0.0446, true}};
    for (auto &c : cases) {
        // A manager for each case, so that a value or valid bit left by the case before cannot
        // make this one pass.
        Mgr m;
        ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(211000001, 0, c.raw, 50, 6000000, 30000000, 900, 90).armour()))
                         .decode);
        ais_target_st *t = m.find(211000001);
        ASSERT_NE(nullptr, t);
        EXPECT_NEAR(c.rot, t->rot, 0.005) << c.raw;
        EXPECT_TRUE(t->valid & AIS_V_ROT);
    }
    // -128: rot kept, valid bit cleared
    Mgr m;
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(211000001, 0, -15, 50, 6000000, 30000000, 900, 90).armour())).decode);
    // The second report goes to the same target, so the -10.04 read below can only come from the
    // first one. A reader of the table has to test the valid bit before using rot.
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(211000001, 0, -128, 50, 6000000, 30000000, 900, 90).armour())).decode);
    ais_target_st *t = m.find(211000001);
    EXPECT_NEAR(-10.04, t->rot, 0.005);
    EXPECT_FALSE(t->valid & AIS_V_ROT);
}

TEST(AisDecode, NotAvailableMarkers)
{
    Mgr m;
    // longitude 181 degrees: position not available, the rest stored
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(211000002, 0, 0, 100, 108600000, 30000000, 1800, 270).armour()))
                     .decode);
    ais_target_st *t = m.find(211000002);
    // -1000 is what a target without any position reads. The latitude sent was a good 50 degrees,
    // yet it must not be stored either: one missing coordinate voids the pair.
    EXPECT_DOUBLE_EQ(-1000.0, t->lon);
    EXPECT_DOUBLE_EQ(-1000.0, t->lat);
    EXPECT_EQ(AIS_V_SOG | AIS_V_COG | AIS_V_HEADING | AIS_V_ROT, t->valid);
    EXPECT_DOUBLE_EQ(180.0, t->cog);
    EXPECT_DOUBLE_EQ(270.0, t->heading);
    // then SOG 1023, COG 3600, heading 511: values kept, bits cleared
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(211000002, 0, 0, 1023, 6000000, 54600000, 3600, 511).armour()))
                     .decode);
    // Latitude 54600000 is 91 degrees, the marker for the other coordinate, so the position stays
    // invalid although the longitude is good. Only the rate of turn, raw 0, is a real value here.
    EXPECT_EQ(AIS_V_ROT, t->valid);
    // Still the speed of the first report, raw 100: 10 knots times 1.852, or 18.52 km/h.
    EXPECT_DOUBLE_EQ(100 / 10.0 * 1.852, t->sog);
    EXPECT_DOUBLE_EQ(180.0, t->cog);
    // COG above 3600 and headings above 359 other than 511 are stored
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(211000002, 0, 0, 10, -6000000, -3000000, 3601, 400).armour()))
                     .decode);
    EXPECT_DOUBLE_EQ(360.1, t->cog);
    EXPECT_DOUBLE_EQ(400.0, t->heading);
    EXPECT_DOUBLE_EQ(-10.0, t->lon);
    EXPECT_DOUBLE_EQ(-5.0, t->lat);
}

TEST(AisDecode, ShortMessagesAreRefused)
{
    // Each message type must hold every field it reads; a shorter one would
    // put a "valid" target at 0 N 0 E or wipe static data with zeros. The
    // payload comes in whole 6-bit characters, so the bit counts are the
    // multiples of 6 on either side of each minimum (137, 133, 302, 160, 162).
    BitWriter part_a;
    // The name ends at bit 159, so part A needs 160 bits. 156 is the multiple of 6 below and 162
    // the one above, where the cut further down adds two zero bits instead of removing any.
    part_a.put(24, 6).put(0, 2).put(211000003, 30).put(0, 2).text("NAME", 20);
    struct {
        BitWriter w;
        // Number of bits left of the built message before it is armoured. 60 ends just before the
        // longitude of a type 1, and 36 ends before the part number of a type 24 at bits 38 and
        // 39, so not even the part can be told.
        size_t keep;
        int rc;
    } cases[] = {
        {type1(211000003, 0, 0, 10, 600000, 600000, 10, 10), 60, -17},
        {type1(211000003, 0, 0, 10, 600000, 600000, 10, 10), 132, -17},
        {type1(211000003, 0, 0, 10, 600000, 600000, 10, 10), 138, 0},
        {type18(211000003, 10, 600000, 600000, 10, 10), 132, -17},
        {type18(211000003, 10, 600000, 600000, 10, 10), 138, 0},
        {type5(211000003, "CALL", "NAME", 36, 1, 2, 3, 4, 5), 300, -17},
        {type5(211000003, "CALL", "NAME", 36, 1, 2, 3, 4, 5), 306, 0},
        {type24b(211000003, 36, "CALL", 1, 2, 3, 4), 156, -17},
        {type24b(211000003, 36, "CALL", 1, 2, 3, 4), 162, 0},
        {part_a, 156, -17},
        {part_a, 162, 0},
        {part_a, 36, -17},
    };
    for (auto &c : cases) {
        Mgr m;
        // Works on a copy, as the table entry is shared by nothing else but is printed and
        // compared after the cut.
        BitWriter w = c.w;
        w.bits.resize(c.keep);
        auto r = feedVdm(&m.ais, 0, vdm(w.armour()));
        ASSERT_EQ(0, r.collect);
        // Labels a failure with the type and length. The type is read back from the reassembly
        // buffer the sentence went through, which for port 0 and channel A is entry AIS_CHANNELS +
        // 1; it changes if the buffer layout does.
        SCOPED_TRACE(testing::Message() << "type " << aisGetBits(&m.ais.frags[AIS_CHANNELS + 1], 0, 6)
                                        << " bits " << c.keep);
        EXPECT_EQ(c.rc, r.decode);
        // A refused message must not leave an empty record behind, so the length has to be checked
        // before a target is created.
        EXPECT_EQ(c.rc == 0, m.find(211000003) != nullptr);
    }
    // a part B of exactly 162 bits holds its starboard dimension
    Mgr m;
    BitWriter w = type24b(211000003, 36, "CALL", 1, 2, 3, 4);
    w.bits.resize(162);
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(w.armour())).decode);
    EXPECT_FLOAT_EQ(4, m.find(211000003)->dim_stbd);
}

TEST(AisDecode, ShortType5KeepsGoodStaticData)
{
    Mgr m;
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type5(211000004, "CALL", "GOOD NAME", 36, 10, 20, 3, 4, 25).armour(), "A", 1,
                                        1, 2)).decode);
    BitWriter shortw = type5(211000004, "", "", 0, 0, 0, 0, 0, 0);
    // 240 bits still hold the whole call sign, name and ship type, here all empty or zero, but no
    // dimensions or draught. A decoder that stored fields as it went and noticed the end late
    // would already have wiped the good name.
    shortw.bits.resize(240);
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, vdm(shortw.armour())).decode);
    ais_target_st *t = m.find(211000004);
    EXPECT_STREQ("GOOD NAME", t->name);
    EXPECT_STREQ("CALL", t->callsign);
    EXPECT_FLOAT_EQ(2.5f, t->draught);
}

TEST(AisDecode, Type24PartBOfAuxiliaryCraftKeepsDimensions)
{
    Mgr m;
    // For an MMSI beginning with 98 the 30 dimension bits carry the MMSI of the mother ship, so
    // reading them as lengths would give nonsense. 980000000 and 989999999 are the two ends of the
    // range; ship type and call sign are still taken.
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type24b(980000000, 36, "MOTHER", 5, 6, 2, 2).armour())).decode);
    ais_target_st *t = m.find(980000000);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(36, t->ship_type);
    EXPECT_STREQ("MOTHER", t->callsign);
    EXPECT_FLOAT_EQ(0, t->dim_bow);
    EXPECT_FLOAT_EQ(0, t->dim_stbd);
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type24b(989999999, 37, "AUX", 5, 6, 2, 2).armour())).decode);
    EXPECT_FLOAT_EQ(0, m.find(989999999)->dim_bow);
    // just outside the range: dimensions taken
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type24b(979999999, 37, "BOAT", 5, 6, 2, 3).armour())).decode);
    t = m.find(979999999);
    EXPECT_FLOAT_EQ(5, t->dim_bow);
    EXPECT_FLOAT_EQ(6, t->dim_stern);
    EXPECT_FLOAT_EQ(2, t->dim_port);
    EXPECT_FLOAT_EQ(3, t->dim_stbd);
    // sailing: class B with ship type 36
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type24b(979999998, 36, "SAIL", 5, 6, 2, 3).armour())).decode);
    EXPECT_TRUE(m.find(979999998)->flags & AIS_F_SAILING);
}

TEST(AisDecode, Type24Part2Or3StoresNothing)
{
    Mgr m;
    for (int part : {2, 3}) {
        BitWriter w;
        // Long enough for a part A, so the refusal comes from the part number and not from the
        // length; the result is -1 rather than -17.
        w.put(24, 6).put(0, 2).put(211000005, 30).put(part, 2).text("NAME", 20);
        EXPECT_EQ(-1, feedVdm(&m.ais, 0, vdm(w.armour())).decode);
    }
    EXPECT_EQ(nullptr, m.find(211000005));
}

TEST(AisDecode, UndecodedTypesAndTinyPayloadsAreIgnored)
{
    // Messages that are not decoded give 0, not an error: a receiver sends them all the time and
    // they are no fault. The check at the end makes sure that none of them created a target.
    Mgr m;
    EXPECT_EQ(0, feedVdm(&m.ais, 0, "!AIVDM,1,1,,A,403OviQuMGCqWrRO9>E6fE700@GO,0*4D").decode);  // type 4
    EXPECT_EQ(0, feedVdm(&m.ais, 0, vdm("1")).decode);                                         // 6 bits
    BitWriter w;
    w.put(27, 6).put(0, 2).put(211000006, 30).pad(96);
    EXPECT_EQ(0, feedVdm(&m.ais, 0, vdm(w.armour())).decode);
    EXPECT_EQ(0, aisHasData(&m.ais));
}

TEST(AisText, ItuTableAndTrailingBlanks)
{
    Mgr m;
    // value 39 is the apostrophe, 31 the underscore
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type5(211000007, "A_B", "O'NEIL", 70, 1, 1, 1, 1, 1).armour())).decode);
    ais_target_st *t = m.find(211000007);
    EXPECT_STREQ("O'NEIL", t->name);
    EXPECT_STREQ("A_B", t->callsign);
    // twenty blanks: empty; trailing blanks cut
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type5(211000007, "       ", "                    ", 70, 1, 1, 1, 1, 1).armour()))
                     .decode);
    EXPECT_STREQ("", t->name);
    EXPECT_STREQ("", t->callsign);
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type5(211000007, "X", "SEA  DOG   ", 70, 1, 1, 1, 1, 1).armour())).decode);
    // Only the trailing blanks go; the double blank inside the name stays.
    EXPECT_STREQ("SEA  DOG", t->name);

    // the stand-alone reader
    ais_frag_st f{};
    BitWriter w;
    w.text("AB[\\]^_ !\"#$%&'()*+,-./09:;<=>?", 31);
    std::string p = w.armour();
    ais_frag_st *out = nullptr;
    // Collected directly, without a decode, to get a buffer for reading text from. 31 characters
    // of 6 bits make 186 bits.
    ASSERT_EQ(0, aisFragCollect(&m.ais, 9, "", "1", "1", p.c_str(), &out));
    char buf[64];
    EXPECT_EQ(31, abits2str(out, 0, buf, sizeof buf));
    EXPECT_STREQ("AB[\\]^_ !\"#$%&'()*+,-./09:;<=>?", buf);
    // Room for 5 bytes means four characters and the terminating zero; the result is the number of
    // characters written, and text that does not fit is cut without an error.
    EXPECT_EQ(4, abits2str(out, 0, buf, 5));
    EXPECT_STREQ("AB[\\", buf);
    // Five bits are left, less than one character, so there is nothing to read.
    EXPECT_EQ(-17, abits2str(out, out->nbits - 5, buf, sizeof buf));
    // In 32 bits this start plus 6 wraps round to 2, so a check written as start + 6 <= nbits
    // would accept it and read far outside the buffer. The same goes for aisGetBits below, where
    // adding 8 gives 4.
    EXPECT_EQ(-17, abits2str(out, 0xFFFFFFFCu, buf, sizeof buf));  // no wrap-around
    EXPECT_EQ(0u, aisGetBits(out, 0xFFFFFFFCu, 8));
    EXPECT_EQ(-1, abits2str(nullptr, 0, buf, sizeof buf));
    f.nbits = 0;
    EXPECT_EQ(-17, abits2str(&f, 0, buf, sizeof buf));
}

// ------------------------------------------------------------ reassembly

TEST(AisReassembly, OrderMissingAndRestart)
{
    Mgr m;
    BitWriter w = type5(211000010, "CALL", "TWO PARTS", 70, 1, 2, 3, 4, 5);
    std::string p = w.armour();
    // The payload has 71 characters: 40 in the first fragment, 31 in the second.
    std::string a = p.substr(0, 40), b = p.substr(40);
    // in order
    EXPECT_EQ(-4, feedVdm(&m.ais, 0, vdm(a, "A", 2, 1)).collect);
    auto r = feedVdm(&m.ais, 0, vdm(b, "A", 2, 2, 2));
    ASSERT_EQ(0, r.collect);
    EXPECT_EQ(0, r.decode);
    ASSERT_NE(nullptr, m.find(211000010));
    EXPECT_STREQ("TWO PARTS", m.find(211000010)->name);
    // fragment 2 without fragment 1 on this port
    EXPECT_EQ(-17, feedVdm(&m.ais, 1, vdm(b, "A", 2, 2)).collect);
    // fragment 2 repeated after completion
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, vdm(b, "A", 2, 2)).collect);
    // a second fragment 1 discards the first message
    BitWriter w2 = type5(211000011, "C2", "SECOND", 70, 1, 2, 3, 4, 5);
    std::string p2 = w2.armour();
    EXPECT_EQ(-4, feedVdm(&m.ais, 0, vdm(a, "A", 2, 1)).collect);
    // Fragment 1 must start from an empty buffer. Were it appended to the one before, the
    // completed message would decode as 211000010, and the lookup of 211000011 would find nothing.
    EXPECT_EQ(-4, feedVdm(&m.ais, 0, vdm(p2.substr(0, 40), "A", 2, 1)).collect);
    r = feedVdm(&m.ais, 0, vdm(p2.substr(40), "A", 2, 2));
    ASSERT_EQ(0, r.collect);
    EXPECT_STREQ("SECOND", m.find(211000011)->name);
    // fragment number above the count, number 0, garbage numbers
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, vdm(a, "A", 1, 2)).collect);
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, vdm(a, "A", 2, 0)).collect);
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, "!AIVDM,x,1,,A," + a + ",0").collect);
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, "!AIVDM,1,,,A," + a + ",0").collect);
}

TEST(AisReassembly, InvalidCharacterAndOverlongPayload)
{
    Mgr m;
    std::string p = type1(211000012, 0, 0, 10, 600000, 600000, 10, 10).armour();
    EXPECT_EQ(-4, feedVdm(&m.ais, 0, vdm(p, "A", 2, 1)).collect);
    // Armour uses the codes 48 to 87 and 96 to 119; 'X' is 88, the first code of the gap. The
    // error drops the whole message, including the good first fragment, so the next fragment 2
    // finds nothing to continue.
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, vdm("1X", "A", 2, 2)).collect);  // 'X' lies in the gap
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, vdm("0", "A", 2, 2)).collect);   // buffer was reset
    // One sample from each side of the valid ranges: blank below them, '_' (95) at the end of the
    // gap, 'x' (120) just above 'w', then DEL and a byte above 127, which is negative where char
    // is signed.
    for (const char *bad : {"1 ", "1_", "1x", "1\x7f", "1\xc3"})
        EXPECT_EQ(-17, feedVdm(&m.ais, 0, vdm(bad)).collect) << bad;
    // After all these refusals a good sentence on the same port and channel still goes through.
    auto r = feedVdm(&m.ais, 0, vdm(p));
    EXPECT_EQ(0, r.collect);
    EXPECT_EQ(0, r.decode);
    // 170 characters = 1020 bits fit; one more does not
    std::string big(170, 'w');
    big[0] = '5';
    EXPECT_EQ(0, feedVdm(&m.ais, 0, vdm(big)).collect);
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, vdm(big + "0")).collect);
    // The limit holds for the joined message, not for a single fragment: 1020 bits are accepted as
    // a first part, and one more character in the second is then refused.
    EXPECT_EQ(-4, feedVdm(&m.ais, 0, vdm(big, "A", 2, 1)).collect);
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, vdm("0", "A", 2, 2)).collect);
    // an empty payload appends nothing
    EXPECT_EQ(0, feedVdm(&m.ais, 0, vdm("")).collect);
}

TEST(AisReassembly, InterleavedChannelsAndPorts)
{
    // A dual-channel receiver interleaves a message on A with one on B; two
    // ports interleave too. Every message must come through.
    Mgr m;
    std::string pa = type5(211000020, "A", "ON CHANNEL A", 70, 1, 2, 3, 4, 5).armour();
    std::string pb = type5(211000021, "B", "ON CHANNEL B", 70, 1, 2, 3, 4, 5).armour();
    std::string pe = type5(211000022, "E", "NO CHANNEL", 70, 1, 2, 3, 4, 5).armour();
    std::string pp = type5(211000023, "P", "OTHER PORT", 70, 1, 2, 3, 4, 5).armour();
    // All four first halves are fed before any second half, and the second halves come in a
    // different order. With a buffer shared between two of them, the later fragment 1 would
    // discard the earlier message.
    EXPECT_EQ(-4, feedVdm(&m.ais, 0, vdm(pa.substr(0, 40), "A", 2, 1)).collect);
    EXPECT_EQ(-4, feedVdm(&m.ais, 0, vdm(pb.substr(0, 40), "B", 2, 1)).collect);
    EXPECT_EQ(-4, feedVdm(&m.ais, 0, vdm(pe.substr(0, 40), "", 2, 1)).collect);
    EXPECT_EQ(-4, feedVdm(&m.ais, 1, vdm(pp.substr(0, 40), "A", 2, 1)).collect);
    EXPECT_EQ(0, feedVdm(&m.ais, 0, vdm(pa.substr(40), "A", 2, 2)).decode);
    EXPECT_EQ(0, feedVdm(&m.ais, 1, vdm(pp.substr(40), "A", 2, 2)).decode);
    EXPECT_EQ(0, feedVdm(&m.ais, 0, vdm(pe.substr(40), "", 2, 2)).decode);
    EXPECT_EQ(0, feedVdm(&m.ais, 0, vdm(pb.substr(40), "B", 2, 2)).decode);
    ASSERT_NE(nullptr, m.find(211000020));
    ASSERT_NE(nullptr, m.find(211000021));
    ASSERT_NE(nullptr, m.find(211000022));
    ASSERT_NE(nullptr, m.find(211000023));
    EXPECT_STREQ("ON CHANNEL A", m.find(211000020)->name);
    EXPECT_STREQ("ON CHANNEL B", m.find(211000021)->name);
    EXPECT_STREQ("NO CHANNEL", m.find(211000022)->name);
    EXPECT_STREQ("OTHER PORT", m.find(211000023)->name);
    // receivers that number their channels 1 and 2
    EXPECT_EQ(-4, feedVdm(&m.ais, 5, vdm(pa.substr(0, 40), "1", 2, 1)).collect);
    EXPECT_EQ(-4, feedVdm(&m.ais, 5, vdm(pb.substr(0, 40), "2", 2, 1)).collect);
    EXPECT_EQ(0, feedVdm(&m.ais, 5, vdm(pa.substr(40), "1", 2, 2)).collect);
    EXPECT_EQ(0, feedVdm(&m.ais, 5, vdm(pb.substr(40), "2", 2, 2)).collect);
}

TEST(AisReassembly, PortMinusOneHasBuffersOfItsOwn)
{
    Mgr m;
    std::string p = type5(211000030, "C", "NO PORT", 70, 1, 2, 3, 4, 5).armour();
    EXPECT_EQ(-4, feedVdm(&m.ais, -1, vdm(p.substr(0, 40), "A", 2, 1)).collect);
    // Port 0 has not seen the first half, so the buffers of port -1 must not be mistaken for its
    // own.
    EXPECT_EQ(-17, feedVdm(&m.ais, 0, vdm(p.substr(40), "A", 2, 2)).collect);
    EXPECT_EQ(0, feedVdm(&m.ais, -1, vdm(p.substr(40), "A", 2, 2)).decode);
    EXPECT_STREQ("NO PORT", m.find(211000030)->name);
    ais_frag_st *f = nullptr;
    // A port outside -1 to AIS_MAX_PORT is an argument error, -1, and not a refused fragment, -17;
    // it must be caught before it is used as an index.
    EXPECT_EQ(-1, aisFragCollect(&m.ais, -2, "A", "1", "1", "1", &f));
    EXPECT_EQ(-1, aisFragCollect(nullptr, 0, "A", "1", "1", "1", &f));
    EXPECT_EQ(-1, aisFragCollect(&m.ais, AIS_MAX_PORT + 1, "A", "1", "1", "1", &f));
    // a high port index grows the buffers
    EXPECT_EQ(0, feedVdm(&m.ais, 300, vdm(type1(211000031, 0, 0, 1, 1, 1, 1, 1).armour())).decode);
    EXPECT_GE(m.ais.nfrags, 301 * AIS_CHANNELS);
}

TEST(AisReassembly, FragmentsSplitAtAnyCharacterJoinBitExactly)
{
    // Fragments end on any character, so the next one continues inside a
    // byte; the joined bits must be those of the whole payload. Three parts,
    // split at every pair of positions, and the single sentence.
    Mgr m;
    BitWriter w = type5(211000060, "SPLIT", "ANY WHERE", 70, 123, 45, 6, 7, 89);
    std::string p = w.armour();
    ASSERT_EQ(71u, p.size());
    // Compares the buffer with the bits the message was built from, one at a time. An ASSERT
    // inside a lambda leaves only the lambda, so the test goes on to its next split after a
    // failure.
    auto sameBits = [&](const ais_frag_st *f) {
        ASSERT_EQ(426u, f->nbits);
        for (uint32_t b = 0; b < f->nbits; b++)
            ASSERT_EQ(static_cast<uint32_t>(w.bits[b]), aisGetBits(f, b, 1)) << "bit " << b;
        // Bits 420 to 425 exist, but a 7-bit read would need bit 426. The whole read gives 0
        // instead of the part that is there.
        EXPECT_EQ(0u, aisGetBits(f, 420, 7));  // beyond the payload
    };
    ais_frag_st *f = nullptr;
    ASSERT_EQ(0, aisFragCollect(&m.ais, 2, "B", "1", "1", p.c_str(), &f));
    sameBits(f);
    // Steps of 3 and 5 keep the run short and still end fragments at each bit offset possible with
    // 6-bit characters: 1, 4, 7 and 10 characters end at offsets 6, 0, 2 and 4 within a byte.
    // Since b starts at a, the middle fragment is also tried empty.
    for (size_t a = 1; a < p.size(); a += 3)
        for (size_t b = a; b < p.size(); b += 5) {
            SCOPED_TRACE(std::to_string(a) + "/" + std::to_string(b));
            std::string p1 = p.substr(0, a), p2 = p.substr(a, b - a), p3 = p.substr(b);
            f = nullptr;
            ASSERT_EQ(-4, aisFragCollect(&m.ais, 2, "B", "3", "1", p1.c_str(), &f));
            ASSERT_EQ(-4, aisFragCollect(&m.ais, 2, "B", "3", "2", p2.c_str(), &f));
            ASSERT_EQ(0, aisFragCollect(&m.ais, 2, "B", "3", "3", p3.c_str(), &f));
            sameBits(f);
        }
    // an error in the middle of a fragment: the message restarts with the
    // next fragment 1 and leaves nothing of the broken one behind
    ASSERT_EQ(-4, aisFragCollect(&m.ais, 2, "B", "2", "1", p.substr(0, 33).c_str(), &f));
    // Ten good characters come before the bad one, so part of the fragment may already have been
    // appended when the error is found.
    std::string broken = p.substr(33, 10) + "X" + p.substr(43);
    ASSERT_EQ(-17, aisFragCollect(&m.ais, 2, "B", "2", "2", broken.c_str(), &f));
    ASSERT_EQ(-17, aisFragCollect(&m.ais, 2, "B", "2", "2", p.substr(33).c_str(), &f));
    // The restart splits at 35 characters instead of 33, so bits left over from the broken attempt
    // would fall in other places and show up in the comparison.
    ASSERT_EQ(-4, aisFragCollect(&m.ais, 2, "B", "2", "1", p.substr(0, 35).c_str(), &f));
    ASSERT_EQ(0, aisFragCollect(&m.ais, 2, "B", "2", "2", p.substr(35).c_str(), &f));
    sameBits(f);
    // The buffer is decoded directly here, with 1000 as the heard time and 2000 as the report
    // time.
    ASSERT_EQ(0, aisDecodeMessage(&m.ais, f, 1000, 2000));
    ais_target_st *t = m.find(211000060);
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("SPLIT", t->callsign);
    EXPECT_STREQ("ANY WHERE", t->name);
    EXPECT_FLOAT_EQ(8.9f, t->draught);
    // a short message after a long one in the same buffer reads only its own bits
    std::string s = type18(211000061, 10, 600000, 600000, 10, 10).armour();
    // The same port and channel held 426 bits a moment ago. Now 30 are valid, and the 7-bit read
    // from bit 24 would reach an old bit if the length were not honoured.
    ASSERT_EQ(0, aisFragCollect(&m.ais, 2, "B", "1", "1", s.substr(0, 5).c_str(), &f));
    EXPECT_EQ(30u, f->nbits);
    EXPECT_EQ(0u, aisGetBits(f, 24, 7));
    // The fifth character holds bits 24 to 29. Removing the armour subtracts 48 below code 88 and
    // 56 above; the 0u keeps the comparison unsigned.
    EXPECT_EQ(aisGetBits(f, 24, 6), 0u + (static_cast<uint8_t>(s[4]) < 88 ? s[4] - 48 : s[4] - 56));
}

// ------------------------------------------------------------ table

TEST(AisTable, StatusThresholds)
{
    // Rules the cases pin down: class A with status 1 or 5 is stationary up to and including 0.5,
    // or when the speed is not valid; otherwise the limit is a valid speed below 0.2. Class B does
    // not use status 1 for this. Sailing is status 8 in either class, or ship type 36 in class B
    // only. Speeds are in the table's unit, km/h.
    struct {
        bool class_b;
        int nav;
        double sog;
        bool sog_valid;
        int ship_type;
        bool stationary, sailing;
    } cases[] = {
        {false, 1, 0.3, true, 0, true, false},   {false, 1, 0.5, true, 0, true, false},
        {false, 1, 0.6, true, 0, false, false},  {false, 5, 0.6, false, 0, true, false},
        {false, 0, 0.19, true, 0, true, false},  {false, 0, 0.2, true, 0, false, false},
        {true, 1, 0.3, true, 0, false, false},   {true, 15, 0.1, true, 0, true, false},
        {true, 15, 5.0, true, 36, false, true},  {false, 8, 5.0, true, 0, false, true},
        {false, 0, 5.0, true, 36, false, false}, {true, 8, 5.0, false, 0, false, true},
    };
    for (auto &c : cases) {
        // A bare record outside any table is enough, as aisCheckStatus works on the target alone.
        ais_target_st t{};
        t.flags = c.class_b ? AIS_F_CLASS_B : 0u;
        t.nav_status = c.nav;
        t.sog = c.sog;
        t.valid = c.sog_valid ? AIS_V_SOG : 0u;
        t.ship_type = c.ship_type;
        ASSERT_EQ(0, aisCheckStatus(&t));
        EXPECT_EQ(c.stationary, (t.flags & AIS_F_STATIONARY) != 0) << c.nav << " " << c.sog;
        EXPECT_EQ(c.sailing, (t.flags & AIS_F_SAILING) != 0) << c.nav << " " << c.sog;
    }
    EXPECT_EQ(-1, aisCheckStatus(nullptr));
}

TEST(AisTable, ExpiryAt720Seconds)
{
    Mgr m;
    const int32_t t0 = 50000;
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(211000040, 0, 0, 1, 1, 1, 1, 1).armour()), t0).decode);
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(211000040 + 1024, 0, 0, 1, 1, 1, 1, 1).armour()), t0 + 100).decode);
    // A timeout of 0 stands for the default of 720 seconds. A target aged 719 stays and one aged
    // 720 goes; the second target is then only 620 seconds old.
    EXPECT_EQ(0, aisExpireTargets(&m.ais, t0 + 719, 0));
    EXPECT_NE(nullptr, m.find(211000040));
    EXPECT_EQ(1, aisExpireTargets(&m.ais, t0 + 720, 0));
    EXPECT_EQ(nullptr, m.find(211000040));
    ASSERT_NE(nullptr, m.find(211000040 + 1024));  // same chain, still reachable
    EXPECT_EQ(1, aisTargetCount(&m.ais));
    EXPECT_EQ(1, aisWantWrite(&m.ais));
    // a static report refreshes the heard time too
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type24b(211000040 + 1024, 36, "X", 1, 1, 1, 1).armour()), t0 + 800).decode);
    EXPECT_EQ(0, aisExpireTargets(&m.ais, t0 + 1519, 720));
    EXPECT_EQ(1, aisExpireTargets(&m.ais, t0 + 1520, 720));
    EXPECT_EQ(0, aisHasData(&m.ais));
    EXPECT_EQ(0, aisWantWrite(&m.ais));
    EXPECT_EQ(-1, aisExpireTargets(nullptr, 0, 0));
}

TEST(AisTable, ListsStayConsistentThroughChurn)
{
    Mgr m;
    // 3000 targets over few chains, every other one heard later
    for (uint32_t i = 0; i < 3000; i++) {
        uint32_t mmsi = 200000000 + i * 512;
        // Odd entries are heard at 2000 and even ones at 1000, so the expiry at 1720 takes exactly
        // the even half and has to unlink targets from the middle of the lists all along.
        ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(mmsi, 0, 0, 1, 1, 1, 1, 1).armour()), (i & 1) ? 2000 : 1000)
                         .decode);
    }
    EXPECT_EQ(3000, aisTargetCount(&m.ais));
    // the changed list: take every third target out, as the plotter link does
    int unlinked = 0;
    for (ais_target_st *t = m.ais.targets.load(); t; t = t->all_next.load())
        if (t->mmsi % 3 == 0) {
            // Unlinking during the walk is fine because the walk follows all_next, while this
            // touches the changed list. The pending flags have to be cleared with it: they tell
            // whether a target is linked, and a later report links it again only if they are
            // clear.
            aisChangedUnlink(&m.ais, t);
            t->flags &= ~AIS_F_PENDING;
            unlinked++;
        }
    // 1000 targets were unlinked above, half of them even entries that go now. Of the 1500
    // survivors 500 are unlinked, which leaves 1000 on the changed list.
    EXPECT_EQ(1500, aisExpireTargets(&m.ais, 1720, 0));
    EXPECT_EQ(1500, aisTargetCount(&m.ais));
    int changed = 0;
    for (ais_target_st *t = m.ais.changed.load(); t; t = t->changed_next.load()) {
        EXPECT_TRUE(t->flags & AIS_F_PENDING);
        EXPECT_EQ(2000, t->heard_time);
        changed++;
    }
    int pending = 0;
    for (ais_target_st *t = m.ais.targets.load(); t; t = t->all_next.load()) {
        EXPECT_EQ(t, m.find(t->mmsi));
        if (t->flags & AIS_F_PENDING) pending++;
    }
    // Flag and list must agree: a pending target missing from the list would never be written, and
    // one listed without the flag could be linked twice.
    EXPECT_EQ(pending, changed);
    EXPECT_GT(unlinked, 0);
    // newest first
    EXPECT_EQ(200000000u + 2999u * 512u, m.ais.targets.load()->mmsi);
    // a report on an unlinked target links it again, once
    ais_target_st *t = m.ais.targets.load();
    // The newest MMSI, 201535488, is a multiple of 3, so it was already taken out in the loop
    // above; unlinking it again must do no damage.
    aisChangedUnlink(&m.ais, t);
    t->flags &= ~AIS_F_PENDING;
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(t->mmsi, 0, 0, 1, 1, 1, 1, 1).armour()), 2100).decode);
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(t->mmsi, 0, 0, 1, 1, 1, 1, 1).armour()), 2101).decode);
    EXPECT_EQ(t, m.ais.changed.load());
    int n = 0;
    // Two reports came in, but the second finds the target pending and must not link it again; a
    // second link would corrupt the list.
    for (ais_target_st *c = m.ais.changed.load(); c; c = c->changed_next.load()) n += c == t;
    EXPECT_EQ(1, n);
}

// The MMSI index must name, for every MMSI, the target a walk of the target
// list (newest first) meets first, and nothing for an MMSI not in the list,
// through growth, expiry, the cap, re-insertion, shrinking and a restart.
TEST(AisTable, LookupAgreesWithTheTargetListThroughEveryChange)
{
    enum Op { REPORT, EXPIRE, CAP, TWICE, RESTART };
    // The steps build on one another, so the expected counts depend on the order. At 1720 the 3000
    // first targets lose all but the 10 and the 1 heard again at 2000, which gives 2989. At 2720
    // those 11 and the 2000 others go, 2011 in all, leaving 21. Changing a time or a count moves
    // the numbers further down.
    struct Step {
        const char *what;
        Op op;
        uint32_t first, count, stride;
        int32_t time;
        int expect;          // REPORT: result of each report; EXPIRE: targets dropped
        uint32_t max_slots;  // when not 0: the index has at most this many slots after the step
    } steps[] = {
        {"3000 MMSIs in one chain", REPORT, 200000000, 3000, 1024, 1000, 0, 0},
        {"2000 over every chain", REPORT, 300000001, 2000, 7, 2000, 0, 8192},
        {"known targets again", REPORT, 200000000 + 1024 * 2990, 10, 1024, 2000, 0, 0},
        {"cap at the table's size", CAP, 0, 5000, 0, 0, 0, 0},
        {"new MMSIs refused at the cap", REPORT, 400000000, 20, 1024, 2000, -10, 0},
        {"a known one still updates", REPORT, 200000000, 1, 1024, 2000, 0, 0},
        {"expiry of the first chain", EXPIRE, 0, 0, 0, 1720, 2989, 0},
        {"an expired MMSI comes back", REPORT, 200000000 + 1024 * 5, 1, 1024, 2100, 0, 0},
        {"room again below the cap", REPORT, 400000000, 20, 1024, 2100, 0, 0},
        {"expiry of all but the newest: the index shrinks", EXPIRE, 0, 0, 0, 2720, 2011, 1024},
        {"one MMSI linked twice", TWICE, 500000000, 1, 0, 2500, 0, 0},
        {"the newer of the two expires", EXPIRE, 0, 0, 0, 3220, 22, 0},
        {"everything expires", EXPIRE, 0, 0, 0, 9000, 1, 0},
        {"refilled", REPORT, 200000000, 1500, 1024, 9000, 0, 0},
        {"manager freed and set up again", RESTART, 0, 0, 0, 0, 0, 0},
        {"filled after the restart", REPORT, 300000000, 900, 1, 9100, 0, 0},
    };
    Mgr m;
    std::set<uint32_t> sent;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.op) {
        case REPORT:
            for (uint32_t k = 0; k < s.count; k++) {
                uint32_t mmsi = s.first + k * s.stride;
                // Refused MMSIs are remembered too, so the check after each step also proves that
                // a refused report left nothing in the index.
                sent.insert(mmsi);
                ASSERT_EQ(s.expect,
                          feedVdm(&m.ais, 0, vdm(type1(mmsi, 0, 0, 1, 1, 1, 1, 1).armour()), s.time).decode)
                    << mmsi;
            }
            break;
        case EXPIRE:
            EXPECT_EQ(s.expect, aisExpireTargets(&m.ais, s.time, 720));
            break;
        case CAP:
            // For this step count is the cap, not a number of reports.
            ASSERT_EQ(0, aisSetMaxTargets(&m.ais, static_cast<int32_t>(s.count)));
            break;
        case TWICE: {
            // two records with one MMSI, linked directly (nothing in the
            // engine does this, but the chains allow it: the newer is found)
            auto *older = new ais_target_st();
            auto *newer = new ais_target_st();
            // The record inserted first gets the later time. At 3220 the newer one is exactly 720
            // seconds old and expires, while the older is 620 and stays, so the index has to fall
            // back to the record it had been hiding.
            older->heard_time = s.time + 100;
            newer->heard_time = s.time;
            // aisInsertMMSI is called directly here, so the test takes the lock itself. Once
            // linked, the records belong to the table and the test does not delete them.
            aisLock(&m.ais);
            ASSERT_EQ(0, aisInsertMMSI(&m.ais, s.first, older));
            ASSERT_EQ(0, aisInsertMMSI(&m.ais, s.first, newer));
            EXPECT_EQ(newer, aisFindMMSI(&m.ais, s.first));
            aisUnlock(&m.ais);
            sent.insert(s.first);
            break;
        }
        case RESTART:
            ASSERT_EQ(0, aisMgrFree(&m.ais));
            // A lookup in a freed manager must give nothing rather than follow an old index. The
            // manager is then set up again, with the default cap, and the destructor of Mgr frees
            // it a second time.
            EXPECT_EQ(nullptr, aisFindMMSI(&m.ais, 200000000));
            ASSERT_EQ(0, aisMgrInit(&m.ais, nullptr));
            break;
        }
        // the first target of every MMSI down the list, each in its chain
        std::map<uint32_t, ais_target_st *> first;
        int n = 0;
        for (ais_target_st *t = m.ais.targets.load(); t; t = t->all_next.load(), n++) {
            // emplace does not overwrite, so with two records of one MMSI the map keeps the first
            // met, which is the newest and the one the lookup has to return.
            first.emplace(t->mmsi, t);
            bool in_chain = false;
            // The chain is chosen by the low bits of the MMSI, which works as long as
            // AIS_HASH_SIZE is a power of two. MMSIs a multiple of that size apart share a chain.
            for (ais_target_st *c = m.ais.hash[t->mmsi & (AIS_HASH_SIZE - 1)]; c; c = c->hash_next)
                in_chain |= c == t;
            ASSERT_TRUE(in_chain) << t->mmsi;
        }
        EXPECT_EQ(n, m.ais.ntargets);
        for (const auto &f : first) ASSERT_EQ(f.second, m.find(f.first)) << f.first;
        for (uint32_t mmsi : sent)
            if (!first.count(mmsi)) {
                ASSERT_EQ(nullptr, m.find(mmsi)) << mmsi;
            }
        // the index holds one slot per MMSI and stays at most 4/5 full
        if (n > 0) {
            ASSERT_NE(nullptr, m.ais.index);
        }
        if (m.ais.index) {
            // Compared with the number of different MMSIs, not of records: while one MMSI is
            // linked twice there are 23 records but 22 slots in use.
            EXPECT_EQ(static_cast<int32_t>(first.size()), m.ais.index_used);
            // index_mask + 1 is the number of slots. 5000 MMSIs need at least 6250 of them, so the
            // 8192 allowed by the second step are enough: 8192 * 4 / 5 is 6553. Computed in 64
            // bits so that the products cannot overflow.
            EXPECT_LE(uint64_t(m.ais.index_used) * 5, uint64_t(m.ais.index_mask + 1) * 4);
            if (s.max_slots) {
                EXPECT_LE(m.ais.index_mask + 1, s.max_slots);
            }
        }
    }
    EXPECT_EQ(900, aisTargetCount(&m.ais));
}

TEST(AisTable, NullArguments)
{
    EXPECT_EQ(-1, aisMgrInit(nullptr, nullptr));
    EXPECT_EQ(-1, aisMgrFree(nullptr));
    EXPECT_EQ(nullptr, aisFindMMSI(nullptr, 1));
    EXPECT_EQ(0, aisHasData(nullptr));
    EXPECT_EQ(0, aisWantWrite(nullptr));
    EXPECT_EQ(-1, aisInsertMMSI(nullptr, 1, nullptr));
    EXPECT_EQ(-1, aisDecodeMessage(nullptr, nullptr, 0, 0));
    Mgr m;
    EXPECT_EQ(0, aisUnlock(&m.ais));  // not held: nothing to do
    EXPECT_EQ(0, aisLock(&m.ais));
    EXPECT_EQ(1, m.ais.lock_held);
    EXPECT_EQ(0, aisUnlock(&m.ais));
    EXPECT_EQ(0, m.ais.lock_held);
}

TEST(AisOwn, VdoValues)
{
    Mgr m;
    ais_frag_st *f = nullptr;
    ais_own_st own;
    std::string p = type1(211000050, 0, -15, 123, 6000000, -3000000, 2245, 215).armour();
    ASSERT_EQ(0, aisFragCollect(&m.ais, 0, "A", "1", "1", p.c_str(), &f));
    // The own ship is decoded from the buffer into a plain struct without the manager, so it never
    // takes a place in the target table; the last check of this test confirms that.
    ASSERT_EQ(0, aisDecodeOwn(f, &own));
    EXPECT_TRUE(own.has_pos && own.has_sog && own.has_cog && own.has_heading && own.has_rot);
    EXPECT_DOUBLE_EQ(10.0, own.lon);
    EXPECT_DOUBLE_EQ(-5.0, own.lat);
    EXPECT_NEAR(12.3 * 1.852, own.sog, 1e-9);
    EXPECT_DOUBLE_EQ(224.5, own.cog);
    EXPECT_DOUBLE_EQ(215.0, own.heading);
    EXPECT_NEAR(-10.04, own.rot, 0.005);
    // markers and the VDO limits (heading below 361 only)
    p = type1(211000050, 0, -128, 1023, 108600000, 0, 3600, 361).armour();
    ASSERT_EQ(0, aisFragCollect(&m.ais, 0, "A", "1", "1", p.c_str(), &f));
    ASSERT_EQ(0, aisDecodeOwn(f, &own));
    EXPECT_FALSE(own.has_pos || own.has_sog || own.has_cog || own.has_heading || own.has_rot);
    // class B: no rate of turn
    p = type18(211000050, 10, 600000, 600000, 10, 10).armour();
    ASSERT_EQ(0, aisFragCollect(&m.ais, 0, "A", "1", "1", p.c_str(), &f));
    ASSERT_EQ(0, aisDecodeOwn(f, &own));
    EXPECT_TRUE(own.has_pos);
    EXPECT_FALSE(own.has_rot);
    // a truncated report would give 0 N 0 E as the own position: refused
    BitWriter w = type1(211000050, 0, 0, 10, 600000, 600000, 10, 10);
    // 60 bits end one bit before the longitude starts.
    w.bits.resize(60);
    p = w.armour();
    ASSERT_EQ(0, aisFragCollect(&m.ais, 0, "A", "1", "1", p.c_str(), &f));
    EXPECT_EQ(-17, aisDecodeOwn(f, &own));
    // The call before left has_pos true in the same struct, so a refused report must clear the old
    // values and not merely return early.
    EXPECT_FALSE(own.has_pos);
    // other types and tiny payloads
    p = type5(1, "", "", 0, 0, 0, 0, 0, 0).armour();
    ASSERT_EQ(0, aisFragCollect(&m.ais, 0, "A", "1", "1", p.c_str(), &f));
    // A complete message of the wrong type gives -12, and so does a 6-bit payload, even though its
    // one character says type 1; -17 is kept for a position report that is too short.
    EXPECT_EQ(-12, aisDecodeOwn(f, &own));
    ASSERT_EQ(0, aisFragCollect(&m.ais, 0, "A", "1", "1", "1", &f));
    EXPECT_EQ(-12, aisDecodeOwn(f, &own));
    EXPECT_EQ(0, aisHasData(&m.ais));
}

// ------------------------------------------------------------ table cap

TEST(AisTableCap, AFloodOfNewMmsisStopsAtTheCapWhileKnownTargetsUpdate)
{
    Mgr m;
    ASSERT_EQ(0, aisSetMaxTargets(&m.ais, 200));
    // A flood of invented MMSIs, as a hostile sender would make them.
    uint32_t x = 12345;
    std::vector<uint32_t> sent;
    int stored = 0, refused = 0;
    for (int i = 0; i < 1000; i++) {
        x = x * 1103515245u + 12345u;
        // Gives 200000000 to 799999999, so 999000001, used further down, is certain to be new.
        uint32_t mmsi = 200000000u + (x >> 2) % 600000000u;
        sent.push_back(mmsi);
        int rc = feedVdm(&m.ais, 0, vdm(type1(mmsi, 0, 0, 10, 600000, 600000, 10, 10).armour()), 1000).decode;
        if (rc == 0) stored++;
        else if (rc == -10) refused++;
        else FAIL() << rc;
    }
    // Exactly 200 also depends on the sequence not repeating a stored MMSI: a repeat would be an
    // update, which succeeds at the cap and would be counted as stored.
    EXPECT_EQ(200, stored);
    EXPECT_EQ(800, refused);
    EXPECT_EQ(200, aisTargetCount(&m.ais));
    EXPECT_EQ(800u, aisRefusedCount(&m.ais));
    EXPECT_EQ(nullptr, m.find(sent.back()));

    // Known targets still update, by position and static reports alike.
    ais_target_st *t = m.find(sent[0]);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, feedVdm(&m.ais, 1, vdm(type1(sent[0], 0, 0, 10, 1200000, 600000, 10, 10).armour()), 1100).decode);
    // Read through the pointer taken before the report: 1200000 / 600000 is 2 degrees, in the same
    // record.
    EXPECT_DOUBLE_EQ(2.0, t->lon);
    EXPECT_EQ(1100, t->heard_time);
    ASSERT_EQ(0, feedVdm(&m.ais, 1, vdm(type24b(sent[0], 36, "KNOWN", 1, 1, 1, 1).armour()), 1100).decode);
    EXPECT_STREQ("KNOWN", t->callsign);
    // A static report of a new MMSI is refused as well.
    EXPECT_EQ(-10, feedVdm(&m.ais, 1, vdm(type24b(999000001, 36, "NEW", 1, 1, 1, 1).armour()), 1100).decode);
    EXPECT_EQ(801u, aisRefusedCount(&m.ais));

    // Expiry makes room again: all but the one heard later go.
    EXPECT_EQ(199, aisExpireTargets(&m.ais, 1720, 0));
    EXPECT_EQ(1, aisTargetCount(&m.ais));
    ASSERT_EQ(0, feedVdm(&m.ais, 0, vdm(type1(999000001, 0, 0, 10, 600000, 600000, 10, 10).armour()), 1800).decode);
    EXPECT_EQ(2, aisTargetCount(&m.ais));

    EXPECT_EQ(-1, aisSetMaxTargets(nullptr, 1));
    EXPECT_EQ(0u, aisRefusedCount(nullptr));
}

TEST(AisTableCap, TheDefaultCapIsOneHundredThousand)
{
    Mgr m;
    // MMSIs 300000000 upwards: the default cap without setting it. The table
    // is filled through the update every decoder ends in (decoding each of
    // a hundred thousand reports adds nothing to what the other tests show);
    // the last target the cap allows and the first it refuses come as Class
    // B reports.
    const int cap = AIS_DEFAULT_MAX_TARGETS;
    // aisCommonUpdate finds or creates the target and calls this to fill in the fields. It
    // captures nothing, and the pointer for extra data is not needed.
    auto fill = [](ais_target_st *t, const void *) { t->lon = t->lat = 10.0; };
    for (int i = 0; i < cap - 1; i++)
        ASSERT_EQ(0, aisCommonUpdate(&m.ais, 300000000u + uint32_t(i), 0, fill, nullptr, 1000, 2000)) << i;
    // Two passes around the limit: index cap - 1 fills the last free place, and index cap is the
    // first to be refused.
    for (int i = cap - 1; i <= cap; i++) {
        std::string p = type18(300000000u + uint32_t(i), 10, 600000, 600000, 10, 10).armour();
        int rc = feedVdm(&m.ais, 0, vdm(p), 1000).decode;
        ASSERT_EQ(i < cap ? 0 : -10, rc) << i;
    }
    EXPECT_EQ(cap, aisTargetCount(&m.ais));
    EXPECT_EQ(1u, aisRefusedCount(&m.ais));
    // setting 0 restores the default
    ASSERT_EQ(0, aisSetMaxTargets(&m.ais, 5));
    ASSERT_EQ(0, aisSetMaxTargets(&m.ais, 0));
    EXPECT_EQ(cap, m.ais.max_targets);
}
