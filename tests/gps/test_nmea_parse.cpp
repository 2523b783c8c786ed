// NMEA 0183 parser: checksum, field split, sentence handlers and the values
// they leave in the ship record.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gps/cevent.h"
#include "gps/ais.h"
#include "gps/nmea_parse.h"
#include "util/rc_err.h"

namespace {

// 2014-04-03 08:54:11 UTC, the time of the recorded GPS log.
const int32_t T_GPS = 1396515251;
// Midnight UTC of the same day: T_GPS less 8 h 54 min 11 s, which is 1396515251 - 32051.
const int32_t DAY_GPS = 1396483200;

// Gives each test an empty ship record, its settings and a reusable field record. Time does not
// run by itself: ship.now is a plain field that tests move by hand to let stored values age.
struct Parser : ::testing::Test {
    ship_st ship;
    nmea_conf_st conf{};
    nmea_items_st it;

    void SetUp() override {
        ASSERT_EQ(shipInit(&ship, &conf), 0);
        ship.now = T_GPS;
        shipSetTime00(&ship);
        // Without this option the parser stores no time from a sentence, so the time tests depend
        // on it.
        conf.flags = NMEA_CONF_GPS_TIME;
    }
    void TearDown() override { shipFree(&ship); }

    // Checksum, split and parse, as the dispatcher does.
    int feed(const std::string &line, int port = 0) {
        // nmeaCheckSum takes a writable pointer, so it works on a copy. The repair argument is 0
        // here, so bad bytes are reported and not replaced.
        std::string s = line;
        int rc = nmeaCheckSum(s.data(), (int)s.size(), 0);
        // A line refused by its checksum returns before the field record is cleared, so it then
        // still holds the previous sentence.
        if (rc) return rc;
        nmeaItemsClear(&it);
        rc = nmea2Items(s.c_str(), (int)s.size(), port, &it);
        if (rc) return rc;
        // The result tells where a line failed: -17 for a bad checksum, address or count, -1 for
        // too few fields, -12 for a required value that is missing or unknown. A sentence that is
        // fine but stores nothing still returns 0.
        return nmeaParse(&conf, &ship, &it);
    }
    bool fresh(int slot) { return shipSrcFresh(&ship, slot) != 0; }
    // Counts the slots that carry a time at all, whatever their age. Unlike fresh() it therefore
    // notices values that have gone stale.
    int stored() {
        int n = 0;
        for (int i = 0; i < SRC_COUNT; i++) n += ship.sources[i].time != 0;
        return n;
    }
};

// ------------------------------------------------------------ checksum

TEST(Checksum, Table) {
    // The checksum is the XOR of the characters between the leading $ or ! and the asterisk. For
    // AB that is 0x41 ^ 0x42 = 0x03. A line without an asterisk passes, but once there is one,
    // exactly two hexadecimal digits must follow; signs and blanks, which strtol would swallow,
    // are refused.
    struct { const char *line; int rc; } cases[] = {
        {"$GPRMC,085411.000,A,5222.3215,N,00454.5778,E,0.58,251.34,030414,,,A*63", 0},
        {"$GPRMC,085411.000,A,5222.3215,N,00454.5778,E,0.58,251.34,030414,,,A*63\r\n", 0},
        {"$GPRMC,085411.000,A,5222.3215,N,00454.5778,E,0.58,251.34,030414,,,A*64", -17},
        {"$GPRMC,085411.000,A,5222.3215,N,00454.5778,E,0.58,251.34,030414,,,A", 0},  // no checksum
        {"$IIDBT,034.25,f,010.44,M,005.64,F*27", 0},
        {"$IIDBT,034.25,f,010.44,M,005.64,F*2g", -17},  // not hexadecimal
        {"$IIDBT,034.25,f,010.44,M,005.64,F*-1", -17},
        {"$IIDBT,034.25,f,010.44,M,005.64,F* 7", -17},
        {"$IIDBT,034.25,f,010.44,M,005.64,F*+7", -17},
        {"$HEHDT,274.07,T*19", 0},
        {"$HEHDT,274.07,T*19\n", 0},
        {"!AIVDM,1,1,,B,13aGua?P00PHfERNFruh0?vN289E,0*35", 0},
        {"$04HDM,186.5,M*2c", 0},  // lower-case digits
        {"$A*4", -17},             // too short
        {"\r\n", -17},
        {"", -17},
        {"AB*03", 0},              // neither $ nor !: XOR from the first character
    };
    for (auto &c : cases) {
        std::string s = c.line;
        // A length of -1 makes the function measure the text itself, which works as these lines
        // contain no NUL.
        EXPECT_EQ(nmeaCheckSum(s.data(), -1, 0), c.rc) << c.line;
    }
    // A null pointer gives -1 and not -17, so a caller's mistake can be told from a malformed
    // line.
    EXPECT_EQ(nmeaCheckSum(nullptr, 0, 0), -1);
}

TEST(Checksum, RejectedUntilChecksumRemoved) {
    std::string bad = "$GPRMC,085411.000,A,5222.3215,N,00454.5778,E,0.58,251.34,030414,,,A*00";
    EXPECT_EQ(nmeaCheckSum(bad.data(), -1, 0), -17);
    // Cuts the last three characters, the asterisk and its two digits. The body is unchanged, so
    // the refusal above was due to the wrong sum alone.
    std::string none = bad.substr(0, bad.size() - 3);
    EXPECT_EQ(nmeaCheckSum(none.data(), -1, 0), 0);
}

TEST(Checksum, FixReplacesNulBytes) {
    std::string s = "$GPHDT,274.07,T*", tail;
    // Index 6 is the comma after the address $GPHDT, so the line loses a separator.
    s[6] = '\0';  // the NUL counts as 0 in the check
    char buf[32];
    int sum = 0;
    // The loop starts behind the $ and stops before the asterisk, which at this point is the last
    // character.
    for (size_t i = 1; i < s.size() - 1; i++) sum ^= (unsigned char)s[i];
    snprintf(buf, sizeof buf, "%02X", sum);
    s += buf;
    // The length is passed explicitly because measuring the text would stop at the NUL. The last
    // argument asks for the repair.
    ASSERT_EQ(nmeaCheckSum(s.data(), (int)s.size(), 1), 0);
    EXPECT_EQ(s[6], ' ');
    // A blank is 0x20 where the NUL counted as 0, so the repair changes the sum. The two digits
    // must have been rewritten to match, or the repaired line would fail its next check.
    EXPECT_EQ(nmeaSum("$GPHDT 274.07,T"), strtol(s.substr(s.size() - 2).c_str(), nullptr, 16));
}

TEST(Checksum, Sum) {
    // The leading $ or ! is left out of the sum, which is why the same text without it below gives
    // 0x19 as well. Empty and null text both give 0.
    EXPECT_EQ(nmeaSum("$HEHDT,274.07,T"), 0x19);
    EXPECT_EQ(nmeaSum("!AIVDM,1,1,,B,13aGua?P00PHfERNFruh0?vN289E,0"), 0x35);
    EXPECT_EQ(nmeaSum("HEHDT,274.07,T"), 0x19);
    EXPECT_EQ(nmeaSum(""), 0);
    EXPECT_EQ(nmeaSum(nullptr), 0);
}

// ----------------------------------------------------------- field split

TEST(Split, LengthLimits) {
    nmea_items_st it;
    EXPECT_EQ(nmea2Items("$G", 2, 0, &it), -17);  // 2 bytes
    std::string big = "$GPHDT," + std::string(505, '1');
    // Seven characters of address and comma plus 505 digits make 512 bytes, the first length
    // refused; one less is accepted.
    ASSERT_EQ(big.size(), 512u);
    EXPECT_EQ(nmea2Items(big.c_str(), (int)big.size(), 0, &it), -17);
    big.pop_back();  // 511 bytes: accepted
    EXPECT_EQ(nmea2Items(big.c_str(), (int)big.size(), 0, &it), 0);
    // After trimming just $GP is left. That gives -1, whereas the two-byte line above is refused
    // with -17 on its raw length.
    EXPECT_EQ(nmea2Items("$GP \r\n", -1, 0, &it), -1);  // fewer than 4 left after trimming
    EXPECT_EQ(nmea2Items(nullptr, 5, 0, &it), -1);
    EXPECT_EQ(nmea2Items("$GPHDT", 6, 0, nullptr), -1);
}

TEST(Split, AddressField) {
    nmea_items_st it;
    // A talker is looked up without regard to case, but the sentence name keeps the case it was
    // sent in. An unknown talker such as XX is no error and gives 0. Proprietary addresses start
    // with P, and what remains after the maker's letters becomes the sentence name. PCDIN is the
    // exception: it is kept whole and in capitals.
    struct { const char *line; int rc; uint32_t talker; const char *sentence; } cases[] = {
        {"$IIVHW,,T,,M,06.11,N,11.31,K", 0, 0x2, "VHW"},
        {"$iivhw,,T,,M,06.11,N,11.31,K", 0, 0x2, "vhw"},
        {"$XXVHW,,T,,M,06.11,N,11.31,K", 0, 0, "VHW"},
        {"$PGRME,15.0,M,45.0,M,25.0,M", 0, 0x10001, "RME"},
        {"$PMGNST,02.12,3,T,534,05.0,+03327,00", 0, 0x20001, "ST"},
        {"!AIVDM,1,1,,B,13aGua?P00PHfERNFruh0?vN289E,0", 0, 0x1000, "VDM"},
        {"$24HDG,182.1,00.0,E,00.0,E", 0, 0, "HDG"},
        {"$PCDIN,01F119,00000000,0F,2AAF00D1067414FF", 0, 0x70000000, "PCDIN"},
        {"$pcdin,01F119,00000000,0F,2AAF00D1067414FF", 0, 0x70000000, "PCDIN"},
        {"$GPHD,1", -17, 0, ""},              // address field of 5 characters
        {"$GPHDTXXXXX,1", -17, 0, ""},        // of 11
        {"GPHDT,274.07,T", -17, 0, ""},       // no $ or !
        {"#GPHDT,274.07,T", -17, 0, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        nmeaItemsClear(&it);
        // Port 7 is an arbitrary mark that has to turn up in the record below.
        ASSERT_EQ(nmea2Items(c.line, -1, 7, &it), c.rc);
        // The contents of the record are not specified for a refused line, so they are not looked
        // at.
        if (c.rc) continue;
        EXPECT_EQ(it.talker, c.talker);
        EXPECT_STREQ(it.sentence, c.sentence);
        EXPECT_EQ(it.port, 7);
    }
}

TEST(Split, FieldsAndChecksumCut) {
    nmea_items_st it;
    ASSERT_EQ(nmea2Items("$IIDBT,034.25,f,010.44,M,005.64,F*27\r\n", -1, 1, &it), 0);
    // The address counts as field 0, so six values make seven fields.
    ASSERT_EQ(it.nfields, 7);
    EXPECT_STREQ(it.fields[0], "$IIDBT");
    EXPECT_STREQ(it.fields[3], "010.44");
    EXPECT_STREQ(it.fields[6], "F");  // the checksum is not a field
    // NUL bytes are left out of the copy.
    const char withNul[] = "$IIHDT,27\0004.0,T";
    // The octal escape ends after three digits, so the literal holds 27, a NUL and then 4.0. The
    // size, less the literal's own terminator, is passed because measuring would stop at that NUL.
    ASSERT_EQ(nmea2Items(withNul, sizeof(withNul) - 1, 1, &it), 0);
    EXPECT_STREQ(it.fields[1], "274.0");
    // No more than 32 fields: the rest stays in field 31.
    std::string many = "$GPXXX";
    // Forty values behind the address make 41 fields, nine more than the record holds.
    for (int i = 1; i <= 40; i++) many += "," + std::to_string(i);
    ASSERT_EQ(nmea2Items(many.c_str(), -1, 1, &it), 0);
    EXPECT_EQ(it.nfields, 32);
    EXPECT_STREQ(it.fields[30], "30");
    EXPECT_STREQ(it.fields[31], "31,32,33,34,35,36,37,38,39,40");
}

TEST(Split, ClearResetsRecord) {
    nmea_items_st it;
    // The record is filled with a non-zero pattern first, so a member that the clear forgets does
    // not read 0 by luck.
    memset(&it, 0x5a, sizeof it);
    ASSERT_EQ(nmeaItemsClear(&it), 0);
    EXPECT_EQ(it.nfields, 0);
    // No port is -1 because 0 is a usable port number, the default one of feed().
    EXPECT_EQ(it.port, -1);
    EXPECT_EQ(it.id, 0u);
    EXPECT_EQ(it.talker, 0u);
    EXPECT_EQ(it.flags, 0u);
    EXPECT_EQ(it.payload_len, 0u);
    EXPECT_EQ(it.sentence[0], 0);
    EXPECT_EQ(it.line[0], 0);
    EXPECT_EQ(nmeaItemsClear(nullptr), -1);
}

// ------------------------------------------------- real-world sentences

struct Expect { double ship_st::*field; int slot; double value; };
// One sentence with the id it must get and the values it must leave. A slot of -1 marks a value
// kept without source tracking, such as the DOP figures. An empty list means that just the id is
// checked.
struct Case {
    const char *line;
    uint32_t id;
    std::vector<Expect> values;
};

// One example of every sentence of the table. Lines marked "recorded" are
// unchanged lines of the recordings in tests/data/nmea0183; the others are
// composed after published examples of the sentence.
const Case kSentences[] = {
    {"$GPGLL,6005.071,N,02332.346,E,095559,A,D*43", NMEA_ID_GLL,  // recorded
     {{&ship_st::lat, SRC_POS, 60.0 + 5.071 / 60}, {&ship_st::lon, SRC_POS, 23.0 + 32.346 / 60}}},
    {"$GPVTG,251.34,T,,M,0.58,N,1.07,K,A*37", NMEA_ID_VTG,  // recorded
     {{&ship_st::cog_true, SRC_COG_TRUE, 251.34}, {&ship_st::sog, SRC_SOG, 1.07}}},
    {"$GPRMC,085411.000,A,5222.3215,N,00454.5778,E,0.58,251.34,030414,,,A*63", NMEA_ID_RMC,  // recorded
     {{&ship_st::lat, SRC_POS, 52.0 + 22.3215 / 60}, {&ship_st::lon, SRC_POS, 4.0 + 54.5778 / 60},
      {&ship_st::sog, SRC_SOG, 0.58 * 1.852}, {&ship_st::cog_true, SRC_COG_TRUE, 251.34}}},
    {"$GPGGA,085411.000,5222.3215,N,00454.5778,E,1,4,2.95,16.0,M,47.0,M,,*61", NMEA_ID_GGA,  // recorded
     {{&ship_st::lat, SRC_POS, 52.0 + 22.3215 / 60}, {&ship_st::lon, SRC_POS, 4.0 + 54.5778 / 60},
      {&ship_st::gps_altitude, SRC_GPS_ALTITUDE, 16.0}}},
    {"$GPGSA,A,3,16,23,13,29,,,,,,,,,3.11,2.95,0.99*00", NMEA_ID_GSA,  // recorded
     {{&ship_st::pdop, -1, 3.11}, {&ship_st::hdop, -1, 2.95}, {&ship_st::vdop, -1, 0.99}}},
    {"$GPGSV,4,4,13,20,07,120,*4D", NMEA_ID_GSV, {}},  // recorded
    {"$SDDBK,12.3,f,3.75,M,2.05,F*2F", NMEA_ID_DBK, {{&ship_st::depth_keel, SRC_DEPTH_KEEL, 3.75}}},
    {"$23DBS,01.9,f,0.58,M,00.3,F*21", NMEA_ID_DBS,  // recorded
     {{&ship_st::depth_surface, SRC_DEPTH_SURFACE, 0.58}}},
    {"$IIDBT,034.25,f,010.44,M,005.64,F*27", NMEA_ID_DBT,  // recorded
     {{&ship_st::depth_transducer, SRC_DEPTH_TRANSDUCER, 10.44}}},
    {"$SDDPT,7.2,0.5*57", NMEA_ID_DPT, {{&ship_st::depth_transducer, SRC_DEPTH_TRANSDUCER, 7.2}}},
    {"$24HDG,182.1,00.0,E,00.0,E*45", NMEA_ID_HDG,  // recorded
     {{&ship_st::heading_mag, SRC_HEADING_MAG, 182.1}, {&ship_st::heading_true, SRC_HEADING_TRUE, 182.1}}},
    {"$HEHDT,274.07,T*19", NMEA_ID_HDT, {{&ship_st::heading_true, SRC_HEADING_TRUE, 274.07}}},
    {"$04HDM,186.5,M*2C", NMEA_ID_HDM, {{&ship_st::heading_mag, SRC_HEADING_MAG, 186.5}}},  // recorded
    {"$IIVHW,,T,,M,06.11,N,11.31,K*51", NMEA_ID_VHW, {{&ship_st::stw, SRC_STW, 11.31}}},  // recorded
    {"$WIVWR,75.0,R,9.5,N,4.9,M,17.6,K*54", NMEA_ID_VWR,
     {{&ship_st::awa, SRC_AWA, 75.0}, {&ship_st::aws, SRC_AWS, 17.6}}},
    {"$IIVWT,039,L,08.10,N,04.17,M,,*2B", NMEA_ID_VWT,  // recorded
     {{&ship_st::twa, SRC_TWA, -39.0}, {&ship_st::tws, SRC_TWS, 4.17 * 3.6}}},
    {"$IIMWV,338,R,13.41,N,A*2C", NMEA_ID_MWV,  // recorded
     {{&ship_st::awa, SRC_AWA, -22.0}, {&ship_st::aws, SRC_AWS, 13.41 * 1.852}}},
    {"$IIMWD,,,,,08.16,N,04.20,M*54", NMEA_ID_MWD, {{&ship_st::tws, SRC_TWS, 4.20 * 3.6}}},  // recorded
    {"$HEROT,-3.5,A*00", NMEA_ID_ROT, {{&ship_st::rot, SRC_ROT, -3.5}}},
    {"$YXMTW,17.5,C*11", NMEA_ID_MTW, {{&ship_st::water_temp, SRC_WATER_TEMP, 17.5}}},
    {"$AGRSA,5.2,A,-3.1,A*6E", NMEA_ID_RSA,
     {{&ship_st::rudder_stbd, SRC_RUDDER_STBD, 5.2}, {&ship_st::rudder_port, SRC_RUDDER_PORT, -3.1}}},
};

TEST_F(Parser, EverySentenceOfTheTable) {
    for (const Case &c : kSentences) {
        SCOPED_TRACE(c.line);
        // A fresh record for each row, because sentences rank against each other: left in place,
        // the speed of VTG would keep out that of RMC. TearDown frees the last one.
        shipFree(&ship);
        ASSERT_EQ(shipInit(&ship, &conf), 0);
        ship.now = T_GPS;
        ASSERT_EQ(feed(c.line, 3), 0);
        EXPECT_EQ(it.id, c.id);
        for (const Expect &e : c.values) {
            // Speeds are kept in km/h and positions in degrees. The 0.58 knots of RMC must be
            // stored as 0.58 * 1.852, and 5222.3215 as 52 + 22.3215 / 60. The tolerance covers the
            // rounding of such sums.
            EXPECT_NEAR(ship.*(e.field), e.value, 1e-9);
            if (e.slot < 0) continue;
            EXPECT_TRUE(fresh(e.slot));
            // A stored value also records its port, sentence and talker, which later rankings
            // need.
            EXPECT_EQ(ship.sources[e.slot].port, 3);
            EXPECT_EQ(ship.sources[e.slot].id, c.id);
            EXPECT_EQ(ship.sources[e.slot].talker, it.talker);
        }
        // Sentences whose values have no slot do not set last_id, so GSA and GSV are left out
        // here.
        if (!c.values.empty() && c.values[0].slot >= 0) {
            EXPECT_EQ(ship.last_id, c.id);
        }
    }
}

TEST_F(Parser, RecordedValuesInDetail) {
    ASSERT_EQ(feed("$GPRMC,085411.000,A,5222.3215,N,00454.5778,E,0.58,251.34,030414,,,A*63"), 0);
    EXPECT_EQ(ship.time, T_GPS);
    // The seconds of the day are kept beside the full time, here 32051 for 08:54:11.
    EXPECT_EQ(ship.day_seconds, 8 * 3600 + 54 * 60 + 11);
    EXPECT_EQ(ship.time_ms, 0u);
    EXPECT_EQ(ship.fix_mode, 'A');
    EXPECT_TRUE(fresh(SRC_POSFIX));
    EXPECT_TRUE(fresh(SRC_TIME));
    EXPECT_FALSE(fresh(SRC_RMC_VARIATION));  // empty variation field
    ASSERT_EQ(feed("$GPGGA,085412.000,5222.3198,N,00454.5784,E,1,4,2.95,16.0,M,47.0,M,,*67"), 0);
    EXPECT_EQ(ship.gga_quality, 1);
    ASSERT_EQ(feed("$GPGSA,A,3,16,23,13,29,,,,,,,,,3.11,2.95,0.99*00"), 0);
    EXPECT_EQ(ship.gsa_fix, 3);
    ASSERT_EQ(feed("$GPGLL,6005.071,N,02332.346,E,095559,A,D*43"), 0);
    // The mode letter is not ranked like the position: GLL stands below RMC there, yet its D
    // replaces the A stored before.
    EXPECT_EQ(ship.fix_mode, 'D');
    // The sentences of the recordings that carry empty fields store nothing.
    ship.now += 100;  // everything above is stale now
    for (const char *l : {"$IIHDT,,T*0C", "$IIHDM,,M*0C", "$IIMWD,,,,,,,,"}) {
        SCOPED_TRACE(l);
        ASSERT_EQ(feed(l), 0);
        EXPECT_FALSE(fresh(SRC_HEADING_TRUE));
        EXPECT_FALSE(fresh(SRC_HEADING_MAG));
        EXPECT_FALSE(fresh(SRC_TWD_TRUE));
        EXPECT_FALSE(fresh(SRC_TWS));
    }
}

TEST_F(Parser, AisSentencesReachTheDecoders) {
    ais_mgr_st ais;
    // The manager is tied to the settings, and through them the parser finds it when an AIS
    // sentence comes in.
    ASSERT_EQ(aisMgrInit(&ais, &conf), 0);
    std::ifstream f(VT_TEST_DATA "/nmea0183/nais400-merrimac-vdo.log");
    std::string line;
    int n = 0;
    while (std::getline(f, line)) {
        SCOPED_TRACE(line);
        EXPECT_EQ(feed(line), 0);
        EXPECT_TRUE(it.id == NMEA_ID_VDM || it.id == NMEA_ID_VDO);
        // VDM reports other vessels (no derived data), VDO the own vessel
        EXPECT_EQ(it.flags & 1u, it.id == NMEA_ID_VDM ? 1u : 0u);
        n++;
    }
    // The count also catches a recording that could not be opened, since the loop above would then
    // pass without a single line.
    EXPECT_EQ(n, 8);
    // own class B reports near 53.1802 N 5.4284 E, SOG 0, no course or heading
    EXPECT_TRUE(fresh(SRC_POS));
    EXPECT_NEAR(ship.lat, 53.18021, 1e-4);
    EXPECT_NEAR(ship.lon, 5.42843, 1e-4);
    EXPECT_EQ(ship.sources[SRC_POS].id, (uint32_t)NMEA_ID_VDO);
    EXPECT_TRUE(fresh(SRC_SOG));
    // The reports carry no course or heading. The "not available" values must not end up in the
    // record as if they were measured.
    EXPECT_FALSE(fresh(SRC_COG_TRUE));
    EXPECT_FALSE(fresh(SRC_HEADING_TRUE));
    // three class A targets; the aid to navigation (type 21) is not kept
    EXPECT_EQ(aisTargetCount(&ais), 3);
    // Asserted first, because the next line follows the returned pointer.
    ASSERT_NE(aisFindMMSI(&ais, 244710820), nullptr);
    EXPECT_NEAR(aisFindMMSI(&ais, 244710820)->lat, 53.054705, 1e-6);
    aisMgrFree(&ais);
    // The manager is a local of this test, while the settings are still in use when TearDown frees
    // the ship, so the pointer must not outlive it.
    conf.ais = nullptr;
}

TEST_F(Parser, RecordedLogsReplayCleanly) {
    struct { const char *file; int recognised; } logs[] = {
        {"/nmea0183/plaka-head.log", 0}, {"/nmea0183/gps-head.log", 0}, {"/nmea0183/n2kd-183-merrimac-head.log", 0}};
    for (auto &l : logs) {
        std::ifstream f(std::string(VT_TEST_DATA) + l.file);
        // A missing recording ends the test here, instead of passing as a log without errors.
        ASSERT_TRUE(f.good()) << l.file;
        std::string line;
        int lines = 0;
        while (std::getline(f, line)) {
            SCOPED_TRACE(line);
            int rc = feed(line);
            // Only the all-empty GSV of the sailing log is refused.
            if (line.rfind("$GPGSV,,", 0) == 0)
                EXPECT_EQ(rc, -17);
            else
                EXPECT_EQ(rc, 0);
            lines++;
        }
        // Guards against a recording that is cut short or empty, which would replay without errors
        // and prove little.
        EXPECT_GT(lines, 30);
    }
    // Last values of the gateway log.
    EXPECT_NEAR(ship.heading_mag, 186.5, 1e-9);
    EXPECT_NEAR(ship.depth_surface, 0.58, 1e-9);
}

// ------------------------------------------------------ edge-case tables

TEST_F(Parser, HdgDeviationAndVariation) {
    // East is stored negative and west positive. Deviation 2.0 E becomes -2.0 and variation 3.0 W
    // becomes 3.0, and the true heading is the reading less both: 100 + 2 - 3 = 99.
    ASSERT_EQ(feed("$IIHDG,100.0,2.0,E,3.0,W*5B"), 0);
    // The magnetic heading stays as sent; the deviation is not worked into it.
    EXPECT_DOUBLE_EQ(ship.heading_mag, 100.0);
    EXPECT_DOUBLE_EQ(ship.hdg_deviation, -2.0);
    EXPECT_DOUBLE_EQ(ship.hdg_variation, 3.0);
    EXPECT_DOUBLE_EQ(ship.heading_true, 99.0);
    EXPECT_TRUE(fresh(SRC_HDG_DEVIATION));
    EXPECT_TRUE(fresh(SRC_HDG_VARIATION));
    // Wrap-around into 0..360.
    ASSERT_EQ(feed("$IIHDG,359.0,,,2.0,E"), 0);
    // 359 + 2 gives 361, which wraps to 1. The next line goes the other way: 1 - 2 gives -1, which
    // wraps to 359.
    EXPECT_DOUBLE_EQ(ship.heading_true, 1.0);
    ASSERT_EQ(feed("$IIHDG,1.0,,,2.0,W"), 0);
    EXPECT_DOUBLE_EQ(ship.heading_true, 359.0);
    EXPECT_EQ(feed("$IIHDG,,1.0,E,2.0,W"), -12);  // heading required
    EXPECT_EQ(feed("$IIHDG,100.0,,"), -1);        // too few fields
}

TEST_F(Parser, HdgWithoutVariationStoresNoTrueHeading) {
    // A heading sensor without variation sends empty fields. Taking those as 0 would pass a
    // magnetic heading off as a true one.
    ASSERT_EQ(feed("$IIHDG,123.4,,,,*4D"), 0);
    EXPECT_DOUBLE_EQ(ship.heading_mag, 123.4);
    EXPECT_TRUE(fresh(SRC_HEADING_MAG));
    EXPECT_FALSE(fresh(SRC_HEADING_TRUE));
    EXPECT_FALSE(fresh(SRC_HDG_VARIATION));
    // With a deviation but no variation: still no true heading.
    ASSERT_EQ(feed("$IIHDG,123.4,1.5,W,,"), 0);
    EXPECT_FALSE(fresh(SRC_HEADING_TRUE));
    EXPECT_DOUBLE_EQ(ship.hdg_deviation, 1.5);
}

TEST_F(Parser, WindAngles) {
    // Wind angles are stored from the bow, positive to starboard and negative to port. MWV counts
    // round to 360, so 270 becomes 270 - 360 = -90 and 180.5 becomes -179.5, while exactly 180
    // stays positive. VWR and VWT give the side as a letter, taken in either case.
    struct { const char *line; double ship_st::*f; double v; } cases[] = {
        {"$IIMWV,270.0,R,10.0,N,A*09", &ship_st::awa, -90.0},
        {"$IIMWV,180.0,R,10.0,N,A", &ship_st::awa, 180.0},
        {"$IIMWV,180.5,T,10.0,N,A", &ship_st::twa, -179.5},
        {"$IIVWR,30.0,L,10.0,N,,,,*53", &ship_st::awa, -30.0},
        {"$IIVWR,30.0,R,10.0,N,,,,", &ship_st::awa, 30.0},
        {"$IIVWT,30.0,l,10.0,N,,,,", &ship_st::twa, -30.0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        ship.now += 100;  // each sentence ranks on its own
        ASSERT_EQ(feed(c.line), 0);
        EXPECT_DOUBLE_EQ(ship.*(c.f), c.v);
    }
    EXPECT_DOUBLE_EQ(ship.aws, 18.52);  // VWR knots when m/s and km/h are empty
}

TEST_F(Parser, WindSpeedUnits) {
    // Speeds end up in km/h: 10 m/s is 36 and 10 knots is 18.52. VWR repeats the speed in three
    // units, and km/h is preferred over m/s, m/s over knots. The figures in the rows disagree on
    // purpose, to show which one was used.
    struct { const char *line; double aws; } cases[] = {
        {"$IIMWV,10,R,10.0,K,A", 10.0},
        {"$IIMWV,10,R,10.0,M,A", 36.0},
        {"$IIMWV,10,R,10.0,n,A", 18.52},
        {"$IIVWR,10,R,1.0,N,2.0,M,,", 7.2},
        {"$IIVWR,10,R,1.0,N,2.0,M,5.0,K", 5.0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        // The clock stands still between the rows, so the VWR lines must also be able to replace
        // what MWV has just stored.
        ASSERT_EQ(feed(c.line), 0);
        EXPECT_DOUBLE_EQ(ship.aws, c.aws);
    }
    ship.now += 100;
    // The angle is still good when the unit is not, so one half of the sentence is kept and the
    // other dropped.
    ASSERT_EQ(feed("$IIMWV,10,R,10.0,X,A"), 0);  // unknown unit: no speed
    EXPECT_FALSE(fresh(SRC_AWS));
    EXPECT_TRUE(fresh(SRC_AWA));
    // Without a known reference the angle could be apparent or true and has nowhere to go, so the
    // whole sentence is refused.
    EXPECT_EQ(feed("$IIMWV,10,X,10.0,N,A"), -12);  // unknown reference
}

TEST_F(Parser, MwvVoidOrEmptyStoresNothing) {
    ASSERT_EQ(feed("$IIMWV,338,R,13.41,N,V"), 0);
    // Status V makes the whole sentence void: nothing is stored, although the angle and speed are
    // readable.
    EXPECT_EQ(stored(), 0);
    ASSERT_EQ(feed("$IIMWV,338,R,,N,A"), 0);  // empty speed: not stored as 0
    EXPECT_TRUE(fresh(SRC_AWA));
    EXPECT_FALSE(fresh(SRC_AWS));
    // Reference T sends the values to the true wind slots, so the apparent angle stored before
    // plays no part in these checks.
    ASSERT_EQ(feed("$IIMWV,,T,5.0,N,A"), 0);  // empty angle: not stored as 0
    EXPECT_FALSE(fresh(SRC_TWA));
    EXPECT_TRUE(fresh(SRC_TWS));
    // An instrument that sends no status field is taken as valid. 327.6 - 360 gives the -32.4
    // expected below.
    ASSERT_EQ(feed("$02MWV,327.6,R,1.89,N*62"), 0);  // no status field at all
    EXPECT_NEAR(ship.awa, -32.4, 1e-9);
}

TEST_F(Parser, VoidFixesStoreNoPositionCourseOrSpeed) {
    // Void is said differently by each sentence: status V in RMC and GLL, quality 0 in GGA. An
    // empty GGA quality counts as no fix too.
    struct { const char *line; } cases[] = {
        {"$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*7D"},
        {"$GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,*46"},
        {"$GPGGA,123519,4807.038,N,01131.000,E,,08,0.9,545.4,M,46.9,M,,"},
        {"$GPGLL,4916.45,N,12311.12,W,225444,V*26"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        ship.now += 100;
        ASSERT_EQ(feed(c.line), 0);
        // The slot for the fix itself is filled even without a position, so a receiver that is
        // searching can be told from one that is silent.
        EXPECT_TRUE(fresh(SRC_POSFIX));  // the sentence still arrived
        EXPECT_FALSE(fresh(SRC_POS));
        EXPECT_FALSE(fresh(SRC_SOG));
        EXPECT_FALSE(fresh(SRC_COG_TRUE));
        EXPECT_FALSE(fresh(SRC_GPS_ALTITUDE));
        // -1000 is the mark of an unset coordinate, left from the initialisation. None of the rows
        // may have touched it.
        EXPECT_EQ(ship.lat, -1000.0);
    }
    // The same sentences with a valid fix do store.
    ASSERT_EQ(feed("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"), 0);
    EXPECT_NEAR(ship.lat, 48.1173, 1e-9);
    EXPECT_NEAR(ship.lon, 11.516666666666667, 1e-9);
    EXPECT_NEAR(ship.sog, 22.4 * 1.852, 1e-9);
    EXPECT_DOUBLE_EQ(ship.rmc_variation, 3.1);
    ship.now += 100;  // GLL ranks below RMC
    ASSERT_EQ(feed("$GPGLL,4916.45,N,12311.12,W,225444,A*31"), 0);
    // West and south are negative, and 12311.12 reads as 123 degrees and 11.12 minutes.
    EXPECT_NEAR(ship.lon, -(123 + 11.12 / 60), 1e-9);
    EXPECT_NEAR(ship.lat, 49 + 16.45 / 60, 1e-9);
}

TEST_F(Parser, LastIdNamesItemsThatStoredARankedValue) {
    // The order of the rows matters. GLL has to come straight after the valid RMC, at the same
    // clock, so that its position loses the ranking and last_id ends at 0.
    struct { const char *line; uint32_t last_id; } cases[] = {
        {"$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*7D", 0},  // slot 0 and variation only
        {"$GPGSA,A,3,16,23,13,29,,,,,,,,,3.11,2.95,0.99*00", 0},
        {"$GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,*46", 0},
        {"$GPZDA,095559,,,,00,*4D", 0},
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", NMEA_ID_RMC},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*31", 0},  // lost every ranking to RMC
        {"$IIHDG,100.0,2.0,E,3.0,W*5B", NMEA_ID_HDG},
    };
    conf.flags = 0;  // no GPS time: the time slot plays no part
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        // 99 is put in before each line, so an expected 0 proves that the parser reset the value
        // instead of leaving it alone.
        ship.last_id = 99;
        ASSERT_EQ(feed(c.line), 0);
        EXPECT_EQ(ship.last_id, c.last_id);
    }
}

TEST_F(Parser, CoordinateRanges) {
    // The two digits before the point are whole minutes and what precedes them is degrees, so
    // 01131.000 is 11 degrees 31 minutes. The result for refused text is -1000. The limit belongs
    // to the value and not to the digits: 18000.000 passes and 18000.001 does not.
    struct { const char *text; const char *hemi; double v; } deg[] = {
        {"4807.038", "N", 48.1173},
        {"4807.038", "s", -48.1173},
        {"01131.000", "W", -(11 + 31.0 / 60)},
        {"18000.000", "E", 180.0},
        {"18000.001", "E", -1000.0},  // beyond 180 degrees
        {"4860.000", "N", -1000.0},   // minutes of 60
        {"4899.9", "N", -1000.0},
        {"48.07", "N", -1000.0},      // point among the first three characters
        {"480703", "N", -1000.0},     // no point
        {"12345607.0", "N", -1000.0}, // six digits of degrees
        {"4a07.0", "N", -1000.0},
        {"-807.0", "N", -1000.0},
        {"4807.0x", "N", -1000.0},
        {"", "N", -1000.0},
    };
    for (auto &d : deg) {
        SCOPED_TRACE(d.text);
        // The mark is compared exactly, since a result merely near -1000 would not be recognised
        // as unset.
        if (d.v == -1000.0)
            EXPECT_EQ(auxGetDegrees(d.text, d.hemi), -1000.0);
        else
            EXPECT_NEAR(auxGetDegrees(d.text, d.hemi), d.v, 1e-9);
    }
    // A latitude above 90 degrees is refused, so is the whole position.
    ASSERT_EQ(feed("$GPGLL,9100.00,N,01131.000,E,225444,A"), 0);
    // auxGetDegrees does not know whether it reads a latitude, so the limit of 90 has to be
    // applied by the sentence handler.
    EXPECT_FALSE(fresh(SRC_POS));
    // Both limits are part of the range: the pole and the 180th meridian are stored.
    ASSERT_EQ(feed("$GPGLL,9000.00,S,18000.000,W,225444,A"), 0);
    EXPECT_DOUBLE_EQ(ship.lat, -90.0);
    EXPECT_DOUBLE_EQ(ship.lon, -180.0);
}

TEST_F(Parser, NonNumbersAreRefused) {
    // Much of this text is accepted by strtod in whole or in part: nan, inf, 0x10 as 16, 12abc as
    // 12. The parser must insist on plain decimal text that fills the field.
    const char *lines[] = {
        "$IIDBT,nan,f,nan,M,,F", "$IIDBT,inf,f,INF,M,,F", "$IIDBT,,f,-inf,M,,F", "$IIDBT,,f,1e999,M,,F",
        "$IIDBT,,f,12abc,M,,F", "$IIDBT,,f,0x10,M,,F", "$IIDBT,,f,+-1,M,,F", "$IIDBT,,f,1.2.3,M,,F",
        "$HEHDT,NaN,T", "$HEHDT,infinity,T", "$YXMTW,-nan,C",
    };
    for (const char *l : lines) {
        SCOPED_TRACE(l);
        ASSERT_EQ(feed(l), 0);
        // The record is not reset between lines, so one bad value stored early would show in every
        // later round too.
        EXPECT_EQ(stored(), 0);
    }
    // HDG cannot do without its heading, so there a non-number fails the sentence. In the lines
    // above it counts as an empty field and the result is 0.
    EXPECT_EQ(feed("$IIHDG,nan,,,,"), -12);
    ASSERT_EQ(feed("$IIDBT,,f,+3.5,M,,F"), 0);  // a plus sign is a number
    EXPECT_DOUBLE_EQ(ship.depth_transducer, 3.5);
    ASSERT_EQ(feed("$IIDBT,10.0,f,,M,,F"), 0);  // feet when metres are empty
    // 10 feet times 0.3048.
    EXPECT_DOUBLE_EQ(ship.depth_transducer, 3.048);
}

TEST_F(Parser, TooFewFields) {
    // The lines have no checksum and split without trouble, so what is refused is the number of
    // fields the sentence's handler needs.
    struct { const char *line; } cases[] = {
        {"$GPGLL,4916.45,N,12311.12"}, {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1"},
        {"$GPVTG,251.34,T,,M,0.58,N,1.07"}, {"$GPGGA,1,2,3,4,5,6,7,8,9,10,11"},
        {"$GPGSA,A,3,1,2,3,4,5,6,7,8,9,10,11,12,1,2"}, {"$GPGSV,1,1,01,02,03,04"}, {"$SDDBK,1,f,2"},
        {"$SDDBS,1,f,2"}, {"$SDDBT,1,f,2"}, {"$SDDPT"}, {"$IIHDG,1,2,E,3"}, {"$HEHDT,1"}, {"$HEHDM,1"},
        {"$IIVHW,1,T,2,M,3,N,4"}, {"$IIVWR,1,L,2,N,3,M,4"}, {"$IIVWT,1,L,2,N,3,M,4"}, {"$IIMWV,1,R,2"},
        {"$IIMWD,1,T,2,M,3,N,4"}, {"$HEROT"}, {"$YXMTW,1"}, {"$AGRSA,1"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(feed(c.line), -1);
    }
    // Checked after all rows: the field count has to be tested before the first value is stored,
    // or a short line would leave part of itself behind.
    EXPECT_EQ(stored(), 0);
}

TEST_F(Parser, UnrecognisedAndProprietarySentences) {
    EXPECT_EQ(feed("$PGRME,15.0,M,45.0,M,25.0,M*1C"), 0);
    EXPECT_EQ(it.talker, 0x10001u);
    // An unknown sentence is not an error. The result is 0 and the id stays 0, so a caller can
    // tell it from one that was used.
    EXPECT_EQ(it.id, 0u);
    EXPECT_EQ(feed("$GPZDA,095559,,,,00,*4D"), 0);
    EXPECT_EQ(stored(), 0);
    nmea_items_st empty;
    nmeaItemsClear(&empty);
    // A cleared record has no fields at all and is refused, unlike a split sentence that is merely
    // unknown.
    EXPECT_EQ(nmeaParse(&conf, &ship, &empty), -1);
    EXPECT_EQ(nmeaParse(nullptr, &ship, &it), -1);
}

TEST_F(Parser, VtgSpeedFallsBackToKnots) {
    // The km/h field is empty here, so the speed comes from the 5.81 knots.
    ASSERT_EQ(feed("$IIVTG,224.44,T,224.44,M,5.81,N,,,D*68"), 0);
    EXPECT_DOUBLE_EQ(ship.sog, 5.81 * 1.852);
    EXPECT_DOUBLE_EQ(ship.cog_mag, 224.44);
    EXPECT_EQ(ship.fix_mode, 'D');
    // VTG ranks over RMC for speed and course, not for the position.
    ASSERT_EQ(feed("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"), 0);
    // RMC offered 22.4 knots and 084.4 degrees at the same moment and from the same port. The
    // values of VTG stand, while the position, which VTG lacks, is taken from RMC.
    EXPECT_DOUBLE_EQ(ship.sog, 5.81 * 1.852);
    EXPECT_DOUBLE_EQ(ship.cog_true, 224.44);
    EXPECT_TRUE(fresh(SRC_POS));
    EXPECT_EQ(ship.sources[SRC_SOG].id, (uint32_t)NMEA_ID_VTG);
}

TEST_F(Parser, HigherPortKeepsDepth) {
    ASSERT_EQ(feed("$IIDBT,,f,5.0,M,,F", 2), 0);
    // Losing the ranking is no failure: the line returns 0 although its 9.0 is dropped.
    ASSERT_EQ(feed("$IIDBT,,f,9.0,M,,F", 1), 0);
    EXPECT_DOUBLE_EQ(ship.depth_transducer, 5.0);
    // Eleven seconds make the reading of port 2 stale, and a stale value no longer holds off a
    // lower port.
    ship.now += 11;
    ASSERT_EQ(feed("$IIDBT,,f,9.0,M,,F", 1), 0);
    EXPECT_DOUBLE_EQ(ship.depth_transducer, 9.0);
}

// ------------------------------------------------------------------ GSV

TEST_F(Parser, GsvBlocks) {
    // Four satellites in 20 fields, then a last message with one in 8.
    ASSERT_EQ(feed("$GPGSV,4,3,13,16,15,067,36,05,11,295,19,09,11,192,,29,07,343,23*72"), 0);
    ASSERT_EQ(ship.nsats, 4);
    EXPECT_EQ(ship.sats[0].prn, 16);
    EXPECT_EQ(ship.sats[0].elevation, 15);
    EXPECT_EQ(ship.sats[0].azimuth, 67);
    EXPECT_EQ(ship.sats[0].snr, 36);
    EXPECT_EQ(ship.sats[2].snr, 0);  // empty SNR reads 0
    ASSERT_EQ(feed("$GPGSV,4,4,13,20,07,120,*4D"), 0);
    // Messages 1 and 2 of this cycle were not seen, so it does not close and the new satellite
    // simply joins the four.
    ASSERT_EQ(ship.nsats, 5);
    EXPECT_EQ(ship.sats[4].prn, 20);
    EXPECT_TRUE(fresh(SRC_SATS));
    // Blocks outside the ranges are passed over.
    ASSERT_EQ(feed("$GPGSV,1,1,03,101,10,10,10,05,91,10,10,06,10,361,10,07,10,10,101"), 0);
    for (int i = 0; i < ship.nsats; i++) EXPECT_NE(ship.sats[i].prn, 101);
}

TEST_F(Parser, GsvCycleClosesOnlyWhenComplete) {
    // Twelve satellites over three messages of four, fed out of order below to show that
    // completeness counts and not the arrival of the last number.
    const char *cycle[] = {
        "$GPGSV,3,1,12,13,73,068,33,10,69,286,21,04,47,217,,02,42,290,*7D",
        "$GPGSV,3,2,12,07,42,165,,23,38,069,41,08,17,181,,16,15,067,36*79",
        "$GPGSV,3,3,12,05,11,295,,09,11,192,,29,07,343,28,20,07,120,*76",
    };
    // A satellite from an earlier cycle, not reported again.
    ASSERT_EQ(feed("$GPGSV,1,1,01,31,10,100,20"), 0);
    ASSERT_EQ(ship.nsats, 1);
    ASSERT_EQ(feed(cycle[0]), 0);
    ASSERT_EQ(feed(cycle[2]), 0);  // 1 and 3: not complete
    // The old satellite 31 and two messages of four make nine; nothing may be dropped while
    // message 2 is outstanding.
    EXPECT_EQ(ship.nsats, 9);
    ASSERT_EQ(feed(cycle[1]), 0);  // 1, 2 and 3: closes, 31 is dropped
    EXPECT_EQ(ship.nsats, 12);
    for (int i = 0; i < ship.nsats; i++) EXPECT_NE(ship.sats[i].prn, 31);
    // The record of messages received is emptied as the cycle closes, ready for the next one.
    EXPECT_EQ(ship.gsv_received, 0u);
    // The next cycle reports four of them: the other eight, last reported in
    // the cycle before, go as it closes.
    ASSERT_EQ(feed("$GPGSV,2,1,04,13,73,068,33,10,69,286,21,04,47,217,,02,42,290,"), 0);
    // The four repeated satellites are updated in place and not added again, so the number stays
    // at 12.
    EXPECT_EQ(ship.nsats, 12);
    ASSERT_EQ(feed("$GPGSV,2,2,04"), -1);  // too few fields: the cycle stays open
    // An empty block brings the line to the eight fields a message needs. It adds no satellite but
    // completes the cycle.
    ASSERT_EQ(feed("$GPGSV,2,2,04,,,,"), 0);
    EXPECT_EQ(ship.nsats, 4);
}

TEST_F(Parser, GsvRefusesBadCounts) {
    // The total must lie in 1 to 32 and the message number in 1 to the total. Blank or non-numeric
    // counts are refused like bad ones, so an all-empty GSV fails here and not for want of fields.
    const char *lines[] = {
        "$GPGSV,0,1,01,05,10,10,10", "$GPGSV,1,0,01,05,10,10,10", "$GPGSV,33,1,01,05,10,10,10",
        "$GPGSV,2,3,01,05,10,10,10", "$GPGSV,,1,01,05,10,10,10", "$GPGSV,1,,01,05,10,10,10",
        "$GPGSV,x,1,01,05,10,10,10", "$GPGSV,,,,,,,,,,,,,,,,,,,*79",
    };
    for (const char *l : lines) {
        SCOPED_TRACE(l);
        EXPECT_EQ(feed(l), -17);
    }
    EXPECT_EQ(ship.nsats, 0);
    EXPECT_FALSE(fresh(SRC_SATS));
    // Message 32 of 32 is the upper end for both counts and must still be taken.
    ASSERT_EQ(feed("$GPGSV,32,32,01,05,10,10,10"), 0);  // the largest cycle
    EXPECT_EQ(ship.nsats, 1);
}

TEST_F(Parser, GsvKeepsTheUnionOfConstellations) {
    // A multi-constellation receiver: GPS and GLONASS cycles interleave.
    const char *gp1 = "$GPGSV,2,1,05,02,42,290,30,04,47,217,31,07,42,165,32,08,17,181,33";
    const char *gp2 = "$GPGSV,2,2,05,10,69,286,34";
    const char *gl1 = "$GLGSV,1,1,02,65,20,100,25,66,30,200,26";
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(feed(gp1), 0);
        ASSERT_EQ(feed(gl1), 0);
        // In the first round the fifth GPS satellite has not come yet, so 4 + 2 are present. Later
        // rounds start with it kept from the round before.
        EXPECT_EQ(ship.nsats, round == 0 ? 6 : 7);
        ASSERT_EQ(feed(gp2), 0);
        EXPECT_EQ(ship.nsats, 7);  // never flickers to one constellation
    }
    // GLONASS reports a single satellite now; GPS is not touched.
    ASSERT_EQ(feed("$GLGSV,1,1,01,65,20,100,25"), 0);
    // Sent twice, so that a whole cycle has passed without satellite 66. Five GPS satellites and
    // number 65 remain.
    ASSERT_EQ(feed("$GLGSV,1,1,01,65,20,100,25"), 0);
    EXPECT_EQ(ship.nsats, 6);
    // A constellation that falls silent is dropped once stale.
    ship.now += 11;
    ASSERT_EQ(feed(gp1), 0);
    ASSERT_EQ(feed(gp2), 0);
    // GLONASS closes no further cycle that could drop its satellite, so age has to do it: after 11
    // seconds it goes and the five of GPS are left.
    EXPECT_EQ(ship.nsats, 5);
}

TEST_F(Parser, GsvCycleWithoutSatellitesStillCounts) {
    // Messages whose blocks are all refused still count for the cycle.
    ASSERT_EQ(feed("$GPGSV,2,1,02,,,,,,,,"), 0);
    ASSERT_EQ(feed("$GPGSV,2,2,02,05,10,10,10"), 0);  // closes the cycle
    EXPECT_EQ(ship.gsv_received, 0u);
    ASSERT_EQ(feed("$GPGSV,2,1,02,,,,,,,,"), 0);
    ASSERT_EQ(feed("$GPGSV,2,2,02,,,,"), 0);  // closes again: 5 is gone
    // Satellite 5 came in the first cycle and was not repeated in the second, so the second
    // closing removes it.
    EXPECT_EQ(ship.nsats, 0);
}

TEST_F(Parser, GsvSignalsAreCyclesOfTheirOwn) {
    // NMEA 4.1: the same talker reports L1 (signal 1) and L5 (signal 8).
    const char *l1 = "$GPGSV,1,1,03,02,42,290,30,04,47,217,31,07,42,165,32,1";
    const char *l5 = "$GPGSV,1,1,01,04,47,217,40,8";
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(feed(l1), 0);
        ASSERT_EQ(feed(l5), 0);
    }
    // Three entries from signal 1 and one from signal 8. Satellite 4 is heard on both and counts
    // twice, since a cycle of one signal must not replace the entries of the other.
    EXPECT_EQ(ship.nsats, 4);
}

TEST_F(Parser, GsvLostMessageDoesNotBlockTheNextCycle) {
    // Message 3 of 3 lost; the receiver then reports two messages.
    ASSERT_EQ(feed("$GPGSV,3,1,09,01,10,10,10,02,10,10,10,03,10,10,10,04,10,10,10"), 0);
    ASSERT_EQ(feed("$GPGSV,3,2,09,05,10,10,10,06,10,10,10,07,10,10,10,08,10,10,10"), 0);
    // The total drops from 3 to 2, so this belongs to a new cycle. Waiting on for message 3 would
    // keep satellites 6 to 8 in the list.
    ASSERT_EQ(feed("$GPGSV,2,1,05,01,10,10,10,02,10,10,10,03,10,10,10,04,10,10,10"), 0);
    ASSERT_EQ(feed("$GPGSV,2,2,05,05,10,10,10"), 0);  // closes
    ASSERT_EQ(feed("$GPGSV,2,1,05,01,10,10,10,02,10,10,10,03,10,10,10,04,10,10,10"), 0);
    ASSERT_EQ(feed("$GPGSV,2,2,05,05,10,10,10"), 0);  // closes again: 6..8 gone
    EXPECT_EQ(ship.nsats, 5);
}

// ----------------------------------------------------------------- time

TEST_F(Parser, TimeWithDate) {
    // The fraction .25 is kept apart as 250 milliseconds and does not round the seconds.
    ASSERT_EQ(feed("$GPRMC,123519.25,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), 0);
    EXPECT_EQ(ship.time, 764426119);  // 1994-03-23 12:35:19 UTC
    EXPECT_EQ(ship.day_seconds, 12 * 3600 + 35 * 60 + 19);
    EXPECT_EQ(ship.time_ms, 250u);
    // Two-digit years from both centuries: 00 is 2000, while 71 and 99 are 1971 and 1999. 45319 is
    // 12:35:19 in seconds, added to midnight of each date. The last row needs the leap day of
    // 2000.
    struct { const char *date; int32_t time; } dates[] = {
        {"010100", 946684800 + 45319}, {"010171", 31536000 + 45319}, {"311299", 946598400 + 45319},
        {"290200", 951782400 + 45319},
    };
    for (auto &d : dates) {
        SCOPED_TRACE(d.date);
        ship.now += 100;
        std::string l = std::string("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,") + d.date + ",,";
        // ship.now stays in April 2014 throughout, so the date must come from the sentence and not
        // be pulled towards the clock.
        ASSERT_EQ(feed(l), 0);
        EXPECT_EQ(ship.time, d.time);
    }
}

TEST_F(Parser, BadTimesStoreNoTime) {
    const char *lines[] = {
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,310499,,",  // 31 April
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,290201,,",  // 29 February 2001
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,010150,,",  // 2050: beyond 32 bits
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,0101,,",
        "$GPRMC,,A,4807.038,N,01131.000,E,022.4,084.4,230394,,",        // empty time
        "$GPRMC,246000,A,4807.038,N,01131.000,E,022.4,084.4,230394,,",
        "$GPRMC,12a519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,",
        "$GPRMC,12351,A,4807.038,N,01131.000,E,022.4,084.4,,,",
        "$GPGGA,,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",     // empty time
        "$GPGLL,4916.45,N,12311.12,W,,A",
        "$GPGLL,4916.45,N,12311.12,W,225444x,A",
        "$GPGLL,4916.45,N,12311.12,W,235960,A",                            // leap second
        "$GPRMC,235960,A,4807.038,N,01131.000,E,022.4,084.4,230394,,",  // leap second with a date
    };
    for (const char *l : lines) {
        SCOPED_TRACE(l);
        ASSERT_EQ(feed(l), 0);
        // The record is not reset between rows, so a time accepted from any one of them would also
        // fail those after it.
        EXPECT_EQ(ship.time, SHIP_NO_TIME);
        EXPECT_FALSE(fresh(SRC_TIME));
        EXPECT_TRUE(fresh(SRC_POS));  // the rest of the sentence is used
    }
}

TEST_F(Parser, TimeOnlyWithGpsTimeOption) {
    conf.flags = 0;
    // A sentence with a good date and time; cleared flags are the one thing that keeps its time
    // out.
    ASSERT_EQ(feed("$GPRMC,085411.000,A,5222.3215,N,00454.5778,E,0.58,251.34,030414,,,A*63"), 0);
    EXPECT_EQ(ship.time, SHIP_NO_TIME);
    EXPECT_FALSE(fresh(SRC_TIME));
}

TEST_F(Parser, TimeOfDayWithoutDate) {
    ASSERT_EQ(feed("$GPGGA,085411.500,5222.3215,N,00454.5778,E,1,4,2.95,16.0,M,47.0,M,,"), 0);
    // GGA has no date, so the day is worked out from ship.now and the time of day is added to it:
    // 1396483200 + 32051 = T_GPS.
    EXPECT_EQ(ship.day_start, DAY_GPS);
    EXPECT_EQ(ship.time, T_GPS);
    EXPECT_EQ(ship.time_ms, 500u);
    // The day start stays while the time of day advances.
    ship.now += 3600;
    ASSERT_EQ(feed("$GPGGA,095411,5222.3215,N,00454.5778,E,1,4,2.95,16.0,M,47.0,M,,"), 0);
    EXPECT_EQ(ship.day_start, DAY_GPS);
    EXPECT_EQ(ship.time, T_GPS + 3600);
    // A time without a fraction must set the milliseconds back to 0, or the 500 from before would
    // stay.
    EXPECT_EQ(ship.time_ms, 0u);
}

TEST_F(Parser, MidnightWithSystemClockBehindGps) {
    // The system clock lags the GPS by 5 seconds over midnight.
    const int32_t lag = 5, next = DAY_GPS + 86400;
    struct { const char *t; int32_t expect; } steps[] = {
        {"235958", DAY_GPS + 86398}, {"235959", DAY_GPS + 86399}, {"000000", next},
        {"000001", next + 1}, {"000002", next + 2}, {"000010", next + 10},
    };
    for (auto &s : steps) {
        SCOPED_TRACE(s.t);
        // At 000000 the system clock still reads 23:59:55 of the old day. Adding the time of day
        // to the clock's own date would put the ship a day back.
        ship.now = s.expect - lag;
        ASSERT_EQ(feed(std::string("$GPGLL,5222.3215,N,00454.5778,E,") + s.t + ",A"), 0);
        EXPECT_EQ(ship.time, s.expect);
    }
    // The day moved on once at midnight and not again with the sentences after it.
    EXPECT_EQ(ship.day_start, next);
}

TEST_F(Parser, MidnightWithSystemClockAheadOfGps) {
    // The system clock is 5 seconds ahead: it passes midnight first.
    const int32_t lead = 5, next = DAY_GPS + 86400;
    struct { const char *t; int32_t expect; } steps[] = {
        {"235957", DAY_GPS + 86397}, {"235959", DAY_GPS + 86399}, {"000000", next}, {"000001", next + 1},
    };
    for (auto &s : steps) {
        SCOPED_TRACE(s.t);
        // The mirror image: at 235957 the clock already reads 00:00:02 of the next day, and taking
        // its date would put the time almost a day ahead.
        ship.now = s.expect + lead;
        ASSERT_EQ(feed(std::string("$GPGLL,5222.3215,N,00454.5778,E,") + s.t + ",A"), 0);
        EXPECT_EQ(ship.time, s.expect);
    }
}

TEST_F(Parser, DayStartNeverMovesBack) {
    ASSERT_EQ(feed("$GPGLL,5222.3215,N,00454.5778,E,120000,A"), 0);
    ASSERT_EQ(ship.day_start, DAY_GPS);
    // A small step back (a late line) keeps the day.
    ASSERT_EQ(feed("$GPGLL,5222.3215,N,00454.5778,E,115959,A"), 0);
    EXPECT_EQ(ship.day_start, DAY_GPS);
    // The system clock jumps back a day: the day start does not follow.
    ship.now -= 86400;
    ASSERT_EQ(feed("$GPGLL,5222.3215,N,00454.5778,E,115958,A"), 0);
    EXPECT_EQ(ship.day_start, DAY_GPS);
    // A new day (the time of day went back by more than half a day) moves
    // the day start on by at least one day even with a clock far behind.
    ASSERT_EQ(feed("$GPGLL,5222.3215,N,00454.5778,E,235959,A"), 0);
    ASSERT_EQ(feed("$GPGLL,5222.3215,N,00454.5778,E,000001,A"), 0);
    // The clock is still a day behind at this point, so the new day start cannot have come from
    // it.
    EXPECT_EQ(ship.day_start, DAY_GPS + 86400);
    EXPECT_EQ(ship.time, DAY_GPS + 86401);
}

TEST_F(Parser, TimeOfDayBeyond32BitsStoresNothing) {
    // The day of the last 32-bit second starts at 2147472000. At 03:10:00 the sum is 2147483400
    // and still fits; at 15:00:00 it is 2147526000 and does not.
    ship.now = INT32_MAX - 100;  // 2038-01-19 03:12:47
    shipSetTime00(&ship);
    ASSERT_EQ(feed("$GPGLL,5222.3215,N,00454.5778,E,031000,A"), 0);
    EXPECT_NE(ship.time, SHIP_NO_TIME);
    // The first line stored a time. It is wiped together with its slot, so that whatever is found
    // afterwards must come from the second line.
    ship.time = SHIP_NO_TIME;
    ship.day_seconds = 0;
    shipSrcInvalidate(&ship, SRC_TIME);
    // 2038-01-19 15:00:00 is beyond the 32-bit time (and nearer to the clock
    // than the day before's).
    ASSERT_EQ(feed("$GPGLL,5222.3215,N,00454.5778,E,150000,A"), 0);
    EXPECT_EQ(ship.time, SHIP_NO_TIME);
    EXPECT_FALSE(fresh(SRC_TIME));
}

// ----------------------------------------------------------- the event

struct Event : ::testing::Test {
    // Zero-initialised, so the buffer starts out empty before the first evtBufSet.
    comm_event_st ev{};
    nmea_items_st it;
    // Fills the event as if the text had just arrived on port 4. ASSERT_EQ leaves just this
    // helper, not the calling test. Other types are given for binary data.
    void set(const std::string &s, uint32_t type = EVT_RX) {
        ev.type = type;
        ev.source = 4;
        ASSERT_EQ(evtBufSet(&ev.data, s.data(), s.size()), 0);
    }
    // Goes by the stored length and not by a terminator, so NUL bytes in the data are part of the
    // text.
    std::string text() const { return std::string(reinterpret_cast<char *>(ev.data.data), ev.data.len); }
    void TearDown() override { evtBufFree(&ev.data); }
};

TEST_F(Event, LineEndingBecomesCrLf) {
    // A missing or half line ending is completed to CR LF in the event's own buffer. A line that
    // already ends in CR LF is left alone, even with a stray LF in front.
    struct { const char *in, *out; } cases[] = {
        {"$HEHDT,274.07,T*19", "$HEHDT,274.07,T*19\r\n"},
        {"$HEHDT,274.07,T*19\n", "$HEHDT,274.07,T*19\r\n"},
        {"$HEHDT,274.07,T*19\r", "$HEHDT,274.07,T*19\r\n"},
        {"$HEHDT,274.07,T*19\n\r\n", "$HEHDT,274.07,T*19\n\r\n"},  // already ends in CR LF
        {"$HEHDT,274.07,T*19\r\n", "$HEHDT,274.07,T*19\r\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        set(c.in);
        nmeaItemsClear(&it);
        ASSERT_EQ(nmeaProcessEvent(&ev, &it), 0);
        EXPECT_EQ(text(), c.out);
        // A zero byte follows the data although the length does not count it, also when the text
        // has grown by the added CR LF.
        EXPECT_EQ(ev.data.data[ev.data.len], 0);
        // The port of the field record is the source of the event.
        EXPECT_EQ(it.port, 4);
        EXPECT_STREQ(it.sentence, "HDT");
    }
}

TEST_F(Event, FailuresLeaveTheLine) {
    set("$HEHDT,274.07,T*18\n");
    EXPECT_EQ(nmeaProcessEvent(&ev, &it), -17);
    // The bare LF is still there: the ending is changed after the checks pass and not before.
    EXPECT_EQ(text(), "$HEHDT,274.07,T*18\n");
    set("$GPHD,1\n");
    // This line has no checksum to fail. It gets as far as the split, which refuses its
    // five-character address.
    EXPECT_EQ(nmeaProcessEvent(&ev, &it), -17);
    EXPECT_EQ(nmeaProcessEvent(nullptr, &it), -1);
    EXPECT_EQ(nmeaProcessEvent(&ev, nullptr), -1);
}

// A checksum is '*' and exactly two hexadecimal digits that end the line
// (trailing blanks, tabs, NULs, CR and LF set aside). Anything else is refused
// before parsing and the event keeps its text as received, the text the
// multiplexer copies; the same lines with a good checksum are taken.
TEST_F(Parser, ChecksumMustEndTheLine) {
    using namespace std::string_literals;
    // The line is a std::string, since some rows hold a NUL and a plain pointer would lose what
    // follows it.
    struct Case {
        std::string line;
        int rc;
        int slot;       // slot the line stores when taken
    } cases[] = {
        {"$YXMTW,-1.4,C*A\r\n", -17, SRC_WATER_TEMP},  // one digit
        {"$YXMTW,10.9,C*01A\r\n", -17, SRC_WATER_TEMP},  // three digits
        {"$YXMTW,10.9,C*001\r\n", -17, SRC_WATER_TEMP},
        {"$YXMTW,-10.2,C*\r\n", -17, SRC_WATER_TEMP},  // nothing after '*'
        {"$YXMTW,-10.2,C*\n", -17, SRC_WATER_TEMP},
        {"$YXMTW,17.5,C*11x\r\n", -17, SRC_WATER_TEMP},  // good digits, then text
        {"$YXMTW,17.5,C*1 1\r\n", -17, SRC_WATER_TEMP},
        {"$SDDPT,666.0,0.5,*00 \r\n", -17, SRC_DEPTH_TRANSDUCER},  // wrong, then a blank
        {"$SDDPT,666.0,0.5,*00\t\r\n", -17, SRC_DEPTH_TRANSDUCER},  // a tab
        {"$SDDPT,666.0,0.5,*00\0\r\n"s, -17, SRC_DEPTH_TRANSDUCER},  // a NUL
        {"$SDDPT,666.0,0.5,*00\r$IIHDT,200.0,T\r\n", -17, SRC_DEPTH_TRANSDUCER},  // joined by a CR
        {"$SDDPT,7.2,0.5*57\r$IIHDT,200.0,T\r\n", -17, SRC_DEPTH_TRANSDUCER},
        {"$SDDPT,7.2,0.5*57 \r\n", 0, SRC_DEPTH_TRANSDUCER},
        {"$SDDPT,7.2,0.5*57\t \r\n", 0, SRC_DEPTH_TRANSDUCER},
        {"$SDDPT,7.2,0.5*57\0\r\n"s, 0, SRC_DEPTH_TRANSDUCER},
        {"$YXMTW,17.5,C*11\r\n", 0, SRC_WATER_TEMP},
        {"$YXMTW,17.5,c*31\n", 0, SRC_WATER_TEMP},
        {"$YXMTW,17.5,C\r\n", 0, SRC_WATER_TEMP},  // no checksum
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.line << '"');
        shipFree(&ship);
        // The record starts empty for every case, so the count of stored slots below is exact.
        ASSERT_EQ(shipInit(&ship, &conf), 0);
        ship.now = T_GPS;
        comm_event_st ev{};
        ev.type = EVT_RX;
        ev.source = 2;
        ASSERT_EQ(evtBufSet(&ev.data, c.line.data(), c.line.size()), 0);
        nmeaItemsClear(&it);
        EXPECT_EQ(nmeaProcessEvent(&ev, &it), c.rc);
        if (c.rc == 0) {
            // nmeaProcessEvent checks and splits but stores nothing in the ship, so parsing is a
            // step of its own.
            EXPECT_EQ(nmeaParse(&conf, &ship, &it), 0);
            EXPECT_TRUE(fresh(c.slot));
            // Exactly one slot: in the DPT line the offset 0.5 is stored without one, and in lines
            // joined by a CR the heading behind it must not slip in.
            EXPECT_EQ(stored(), 1);
        } else {
            // Compared over the full length, so blanks, tabs and NULs behind the checksum must
            // also be as received.
            EXPECT_EQ(std::string(reinterpret_cast<char *>(ev.data.data), ev.data.len), c.line);
            EXPECT_EQ(stored(), 0);
        }
        // The event is a local of the loop, so no fixture frees its buffer.
        evtBufFree(&ev.data);
    }
}

TEST_F(Event, SeaSmartIsMarkedAndHandedOn) {
    set("$PCDIN,01F119,00000000,0F,2AAF00D1067414FF*59\r\n");
    int rc = nmeaProcessEvent(&ev, &it);
    // The line is marked to be kept away from the multiplexer, while the talker bits below mark
    // the record as NMEA 2000 data.
    EXPECT_TRUE(ev.type & EVT_NOMUX);
    EXPECT_EQ(it.talker & TALKER_N2K, TALKER_N2K);
    EXPECT_EQ(rc, n2kParseSeaSmart(&it) == 0 ? 0 : rc);
    set("\x10\x02\x93", EVT_RX | EVT_N2K);
    // With EVT_N2K set the bytes are not text, so there is no checksum or split. The result must
    // be what the binary decoder gives for the same bytes.
    EXPECT_EQ(nmeaProcessEvent(&ev, &it), n2kParseActisense(ev.data.data, ev.data.len, &it));
}

// --------------------------------------------------------------- misc

TEST(Names, FixAndMode) {
    EXPECT_STREQ(auxGpsFix2Str(0), "Invalid");
    EXPECT_STREQ(auxGpsFix2Str(2), "DGPS fix");
    EXPECT_STREQ(auxGpsFix2Str(6), "Estimated (DR)");
    EXPECT_STREQ(auxGpsFix2Str(8), "Simulation");
    // Numbers just past the end and below zero get the fallback name, so the value of a sentence
    // can be passed on unchecked.
    EXPECT_STREQ(auxGpsFix2Str(9), "Unknown");
    EXPECT_STREQ(auxGpsFix2Str(-1), "Unknown");
    EXPECT_STREQ(auxGpsMode2Str('A'), "Autonomous");
    EXPECT_STREQ(auxGpsMode2Str('N'), "Not Valid");
    EXPECT_STREQ(auxGpsMode2Str('x'), "Unknown");
}

TEST_F(Parser, NumbersIgnoreTheProcessLocale) {
    const char *old = setlocale(LC_ALL, nullptr);
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied before the locale is changed.
    std::string saved = old ? old : "C";
    if (!setlocale(LC_ALL, "de_DE.UTF-8") && !setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "de_DE locale not installed";
    ASSERT_EQ(feed("$IIDBT,034.25,f,010.44,M,005.64,F*27"), 0);
    ASSERT_EQ(feed("$GPGLL,6005.071,N,02332.346,E,095559,A,D*43"), 0);
    // Restored before the comparisons; the values were already parsed under the decimal comma,
    // where 010.44 could have been read as 10.
    setlocale(LC_ALL, saved.c_str());
    EXPECT_DOUBLE_EQ(ship.depth_transducer, 10.44);
    EXPECT_NEAR(ship.lat, 60.0 + 5.071 / 60, 1e-12);
    EXPECT_NEAR(ship.lon, 23.0 + 32.346 / 60, 1e-12);
}

}  // namespace

// The sum is found whatever the body's length and alignment: every length
// from 1 to 80 characters, each with its right sum and with each single bit
// of the sum wrong.
TEST(CheckSum, AnyLengthAndAlignment) {
    std::string body;
    // The body grows by one character a round, so each length is tested on the text of the one
    // before.
    for (int len = 1; len <= 80; len++) {
        // The body is made of capital letters with a comma at every fifth place. It holds no
        // asterisk, so the one in the tail is the only one to be found.
        body += static_cast<char>('A' + (len * 7) % 26);
        if (len % 5 == 0) body.back() = ',';
        uint8_t sum = 0;
        // The sum runs over the body alone; the $ put in front later is not part of it.
        for (char c : body) sum ^= static_cast<uint8_t>(c);
        // Round -1 uses the right sum and rounds 0 to 7 turn over one bit each. For the first
        // body, H, the right sum is 48 and flipping bit 0 gives 49.
        for (int flip = -1; flip < 8; flip++) {
            uint8_t given = flip < 0 ? sum : static_cast<uint8_t>(sum ^ (1u << flip));
            char tail[8];
            snprintf(tail, sizeof tail, "*%02X\r\n", given);
            for (int offset = 0; offset < 8; offset++) {  // where the text sits in memory
                // Filler ahead of the line moves its start by 0 to 7 bytes, so code that reads
                // several bytes at a time meets every position within eight.
                std::string buf(static_cast<size_t>(offset), 'x');
                buf += "$" + body + tail;
                char *line = &buf[static_cast<size_t>(offset)];
                // The filler is not part of the line, so it is taken off the length passed on.
                int n = static_cast<int>(buf.size()) - offset;
                int want = flip < 0 ? RC_OK : RC_EMALFORMED;
                ASSERT_EQ(nmeaCheckSum(line, n, 0), want) << "length " << len << " flip " << flip;
            }
        }
    }
}
