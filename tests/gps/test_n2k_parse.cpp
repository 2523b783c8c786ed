// NMEA 2000 parser: Actisense frames, "AS[" lines and SeaSmart PCDIN
// sentences into the parse record; PGN handlers into the ship record; the AIS
// handlers behind the NMEA 0183 and NMEA 2000 parsers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ais_test_util.h"
#include "gps/ais.h"
#include "gps/ais_n2k.h"
#include "gps/cevent.h"
#include "gps/cport.h"
#include "gps/n2k_parse.h"
#include "gps/nmea_parse.h"
#include "gps/shipcom.h"
#include "n2k_test_util.h"
#include "util/strutil.h"

namespace {

const double R2D = 57.29577951308232;

enum Form { ACTISENSE, AS_LINE, PCDIN };
const char *formName(Form f) { return f == ACTISENSE ? "Actisense" : f == AS_LINE ? "AS[" : "PCDIN"; }

struct Engine : ::testing::Test {
    nmea_conf_st conf{};
    ship_st ship;
    ais_mgr_st ais;
    nmea_items_st items;

    void SetUp() override
    {
        nmeaCmdPrioInit();
        ASSERT_EQ(0, shipInit(&ship, &conf));
        ASSERT_EQ(0, aisMgrInit(&ais, &conf));
        ASSERT_EQ(&ais, conf.ais);
        ship.now = conf.now = 1000000;
        conf.display_time = 1000100;
    }
    void TearDown() override
    {
        aisMgrFree(&ais);
        shipFree(&ship);
    }

    // Runs one received event the way the dispatcher does: decode, then
    // parse under the ship mutex. Returns the first failing result.
    int process(comm_event_st *ev)
    {
        nmeaItemsClear(&items);
        int rc = nmeaProcessEvent(ev, &items);
        if (rc) return rc;
        EXPECT_EQ(ev->source, items.port);  // frames and lines both carry their port
        shipLock(&ship);
        rc = (items.talker & N2K_TALKER) ? n2kParse(&conf, &ship, &items) : nmeaParse(&conf, &ship, &items);
        shipUnlock(&ship);
        return rc;
    }
    int receive(const std::vector<uint8_t> &bytes, bool binary, int port = 0)
    {
        comm_event_st *ev = evtAlloc();
        EXPECT_NE(nullptr, ev);
        ev->type = EVT_RX | (binary ? EVT_N2K : 0);
        ev->source = port;
        evtBufSet(&ev->data, bytes.data(), bytes.size());
        int rc = process(ev);
        evtFree(ev);
        return rc;
    }
    int receiveText(const std::string &line, int port = 0)
    {
        return receive(std::vector<uint8_t>(line.begin(), line.end()), false, port);
    }
    // Bytes as a port receives them: the port's framing posts the lines or
    // frames to the central queue, and each posted event is processed. -100
    // when nothing was posted.
    int receiveOnPort(const std::string &bytes, bool actisense, int index)
    {
        if (!oneQueue) {
            EXPECT_EQ(0, evtOneQueueInit());
        }
        comm_port_st *port = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        port->flags = CPORT_F_IN | CPORT_T_FILE;
        if (actisense) port->flags |= CPORT_F_ACTISENSE;
        port->path = strdup("/nonexistent/n2k.log");
        port->index = index;
        EXPECT_EQ(0, commPortInit(port, nullptr));
        data_buf_st rx{};
        const uint8_t *b = reinterpret_cast<const uint8_t *>(bytes.data());
        if (actisense) portProcessActisenseData(port, &rx, b, static_cast<int>(bytes.size()), -1);
        else portProcessNMEAData(port, &rx, b, static_cast<int>(bytes.size()), -1);
        portRxFree(&rx);
        commPortFree(port);
        int rc = -100;
        while (comm_event_st *ev = evtPop(oneQueue)) {
            if (!(ev->type & EVT_STATE)) {
                int r = process(ev);
                rc = rc == -100 || rc == 0 ? r : rc;
            }
            evtReleaseFree(ev);
        }
        return rc;
    }
    // An "AS[" line, converted by the port's framing into the frame it carries.
    int receiveAs(const std::string &line, int port = 0) { return receiveOnPort(line, false, port); }
    // A frame between DLE STX and DLE ETX, with every DLE of it doubled.
    int receiveStuffed(const std::vector<uint8_t> &frame, int port = 0)
    {
        std::string s = "\x10\x02";
        for (uint8_t b : frame) {
            s.push_back(static_cast<char>(b));
            if (b == 0x10) s.push_back(static_cast<char>(b));
        }
        s += "\x10\x03";
        return receiveOnPort(s, true, port);
    }
    int receiveN2k(const N2kLine &m, Form form, int port = 0)
    {
        switch (form) {
        case ACTISENSE: return receiveStuffed(actisenseFrame(m), port);
        case AS_LINE: return receiveAs(asLine(m), port);
        default: return receiveText(pcdinSentence(m), port);
        }
    }
    bool fresh(int slot) { return shipSrcFresh(&ship, slot) != 0; }
};

N2kLine message(uint32_t pgn, std::vector<uint8_t> data, uint32_t src = 35)
{
    N2kLine m;
    m.pgn = pgn;
    m.prio = 2;
    m.src = src;
    m.data = std::move(data);
    return m;
}

}  // namespace

// ------------------------------------------------------------ frame decoding

TEST(N2kActisense, FrameTable)
{
    nmea_items_st it;
    nmeaItemsClear(&it);
    N2kLine m = message(128267, {0x00, 0xC0, 0x1B, 0, 0, 0xFF, 0xFF, 0xFF}, 115);
    std::vector<uint8_t> f = actisenseFrame(m);
    ASSERT_EQ(22u, f.size());
    ASSERT_EQ(0, n2kParseActisense(f.data(), static_cast<int>(f.size()), &it));
    EXPECT_EQ(128267u, it.id);
    EXPECT_EQ(0x70000000u | 115u, it.talker);
    ASSERT_EQ(8u, it.payload_len);
    EXPECT_EQ(0, memcmp(it.payload, m.data.data(), 8));

    // fix the checksum of a modified frame
    auto sealed = [](std::vector<uint8_t> v) {
        uint8_t s = 0;
        for (size_t i = 0; i + 1 < v.size(); i++) s = static_cast<uint8_t>(s + v[i]);
        v.back() = static_cast<uint8_t>(-s);
        return v;
    };
    // 13 bytes: refused; 14 bytes: no data bytes
    std::vector<uint8_t> s13(f.begin(), f.begin() + 13), s14(f.begin(), f.begin() + 14);
    EXPECT_EQ(-17, n2kParseActisense(sealed(s13).data(), 13, &it));
    EXPECT_EQ(-17, n2kParseActisense(sealed(s14).data(), 14, &it));
    // PGN 59391 refused, 59392 taken
    std::vector<uint8_t> low = f;
    low[3] = 0xFF, low[4] = 0xE7, low[5] = 0x00;
    EXPECT_EQ(-17, n2kParseActisense(sealed(low).data(), 22, &it));
    low[3] = 0x00, low[4] = 0xE8;
    EXPECT_EQ(0, n2kParseActisense(sealed(low).data(), 22, &it));
    EXPECT_EQ(59392u, it.id);
    // other commands
    std::vector<uint8_t> other = f;
    other[0] = 0xA0;
    EXPECT_EQ(-17, n2kParseActisense(sealed(other).data(), 22, &it));
    EXPECT_EQ(-17, n2kParseActisense(f.data(), 3, &it));
    EXPECT_EQ(-1, n2kParseActisense(nullptr, 22, &it));
    EXPECT_EQ(-1, n2kParseActisense(f.data(), 22, nullptr));
    // command 0x94: no source, data from byte 8
    std::vector<uint8_t> c94 = {0x94, 0x0E, 0x02, 0x0B, 0xF5, 0x01, 0xFF, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0};
    ASSERT_EQ(0, n2kParseActisense(sealed(c94).data(), static_cast<int>(c94.size()), &it));
    EXPECT_EQ(128267u, it.id);
    EXPECT_EQ(0x70000000u, it.talker);
    EXPECT_EQ(8u, it.payload_len);
    EXPECT_EQ(1, it.payload[0]);
    // command 0x92: source byte 7, data from byte 9
    std::vector<uint8_t> c92 = {0x92, 0x0F, 0x02, 0x0B, 0xF5, 0x01, 0xFF, 0x23, 0x08, 9, 2, 3, 4, 5, 6, 7, 8, 0};
    ASSERT_EQ(0, n2kParseActisense(sealed(c92).data(), static_cast<int>(c92.size()), &it));
    EXPECT_EQ(0x70000023u, it.talker);
    EXPECT_EQ(9, it.payload[0]);
    // 600 data bytes: the first 512 are kept
    N2kLine big = message(130820, std::vector<uint8_t>(600, 0x5A));
    big.data[511] = 0x11;
    std::vector<uint8_t> bf = actisenseFrame(big);
    ASSERT_EQ(0, n2kParseActisense(bf.data(), static_cast<int>(bf.size()), &it));
    EXPECT_EQ(512u, it.payload_len);
    EXPECT_EQ(0x11, it.payload[511]);
}

TEST(N2kActisense, ChecksumVerifiedAndCounted)
{
    nmea_items_st it;
    nmeaItemsClear(&it);
    for (const N2kLine &m : recorded(129026)) {
        std::vector<uint8_t> f = actisenseFrame(m);
        ASSERT_EQ(0, n2kParseActisense(f.data(), static_cast<int>(f.size()), &it));
        uint32_t before = n2kChecksumErrors();
        for (size_t i : {size_t(1), size_t(7), size_t(15), f.size() - 1}) {
            std::vector<uint8_t> bad = f;
            bad[i] ^= 0x10;
            EXPECT_EQ(-17, n2kParseActisense(bad.data(), static_cast<int>(bad.size()), &it)) << i;
        }
        EXPECT_EQ(before + 4, n2kChecksumErrors());
    }
}

TEST(N2kSeaSmart, SentenceFields)
{
    nmea_items_st it;
    auto parse = [&](const std::string &s) {
        nmeaItemsClear(&it);
        int rc = nmea2Items(s.c_str(), static_cast<int>(s.size()), 4, &it);
        if (rc) return 100 + rc;
        return n2kParseSeaSmart(&it);
    };
    ASSERT_EQ(0, parse("$PCDIN,01F119,00000000,0F,2AAF00D1067414FF*59"));
    EXPECT_EQ(127257u, it.id);
    EXPECT_EQ(0x7000000Fu, it.talker);
    EXPECT_EQ(8u, it.payload_len);
    EXPECT_EQ(0x2A, it.payload[0]);
    EXPECT_EQ(0xFF, it.payload[7]);
    EXPECT_EQ(0, parse("$PCDIN,01F119,00000000,FF,2AAF"));
    EXPECT_EQ(0x700000FFu, it.talker);
    // source addresses above 255 would outrank every real source
    EXPECT_EQ(-17, parse("$PCDIN,01F119,00000000,1FF,2AAF"));
    EXPECT_EQ(-17, parse("$PCDIN,01F119,00000000,FFFFFFFF,2AAF"));
    EXPECT_EQ(-17, parse("$PCDIN,01F119,00000000,,2AAF"));
    EXPECT_EQ(-17, parse("$PCDIN,01F119,00000000,G1,2AAF"));
    EXPECT_EQ(-17, parse("$PCDIN,00E7FF,00000000,0F,2AAF"));  // PGN 59391
    EXPECT_EQ(0, parse("$PCDIN,00E800,00000000,0F,2AAF"));
    EXPECT_EQ(-17, parse("$PCDIN,01F119,00000000,0F,2AAF0"));  // odd digits
    EXPECT_EQ(-17, parse("$PCDIN,01F119,00000000,0F,2AXF"));
    EXPECT_EQ(-17, parse("$PCDIN,,00000000,0F,2AAF"));
    EXPECT_EQ(-1, parse("$PCDIN,01F119,00000000,0F,2AAF,00"));  // six fields
    EXPECT_EQ(-1, parse("$PCDIN,01F119,00000000,0F"));
    EXPECT_EQ(-1, n2kParseSeaSmart(nullptr));
}

// ------------------------------------------------------------ PGN handlers

TEST_F(Engine, EveryGroupFromThreeForms)
{
    // each recorded group through an Actisense frame, an "AS[" line and a
    // PCDIN sentence gives the same stored values
    const uint32_t pgns[] = {127250, 128259, 128267, 129025, 129026, 130306, 129540,
                             129038, 129039, 129794, 129809, 129810};
    conf.flags |= 0x1;  // time from GPS
    for (uint32_t pgn : pgns) {
        auto lines = recorded(pgn);
        ASSERT_FALSE(lines.empty()) << pgn;
        for (Form form : {ACTISENSE, AS_LINE, PCDIN}) {
            SCOPED_TRACE(testing::Message() << pgn << " " << formName(form));
            TearDown();
            SetUp();
            conf.flags |= 0x1;
            ASSERT_EQ(0, receiveN2k(lines[0], form, 2));
            EXPECT_EQ(pgn, items.id);
            EXPECT_EQ(0x70000000u | lines[0].src, items.talker);
            switch (pgn) {
            case 127250:
                // deviation 0x7FFF (not available), reference 0: true heading
                EXPECT_NEAR(199.1028, ship.heading_true, 1e-4);
                EXPECT_TRUE(fresh(SRC_HEADING_TRUE));
                EXPECT_EQ(127250u, ship.sources[SRC_HEADING_TRUE].id);
                EXPECT_EQ(0x700000A0u, ship.sources[SRC_HEADING_TRUE].talker);
                EXPECT_EQ(127250u, ship.last_id);
                break;
            case 128259: EXPECT_NEAR(12.024, ship.stw, 1e-9); break;
            case 128267: EXPECT_NEAR(71.04, ship.depth_transducer, 1e-9); break;
            case 129025:
                EXPECT_NEAR(59.7249807, ship.lat, 1e-9);
                EXPECT_NEAR(24.7366563, ship.lon, 1e-9);
                EXPECT_TRUE(fresh(SRC_POSFIX));
                break;
            case 129026:
                EXPECT_NEAR(196.5016, ship.cog_true, 1e-4);
                EXPECT_NEAR(12.492, ship.sog, 1e-9);
                EXPECT_FALSE(fresh(SRC_COG_MAG));
                break;
            case 130306:
                EXPECT_NEAR(42.015, ship.awa, 1e-3);
                EXPECT_NEAR(26.136, ship.aws, 1e-9);
                break;
            case 129540: {
                ASSERT_EQ(11, ship.nsats);
                EXPECT_EQ(32, ship.sats[0].prn);
                EXPECT_EQ(69, ship.sats[0].elevation);  // 1.2043 rad
                EXPECT_EQ(223, ship.sats[0].azimuth);  // 3.8921 rad
                EXPECT_EQ(32, ship.sats[0].snr);
                EXPECT_TRUE(fresh(SRC_SATS));
                break;
            }
            default:
                // AIS groups: the item reports other vessels
                EXPECT_EQ(1u, items.flags & 1u);
                EXPECT_EQ(1, aisHasData(&ais));
                break;
            }
        }
    }
}

TEST_F(Engine, TimeFromGpsOnly)
{
    auto lines = recorded(129033);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(0, receiveN2k(lines[0], ACTISENSE));
    EXPECT_FALSE(fresh(SRC_TIME));  // GPS time option off
    conf.flags |= 0x1;
    ASSERT_EQ(0, receiveN2k(lines[0], PCDIN));
    EXPECT_TRUE(fresh(SRC_TIME));
    EXPECT_EQ(68399, ship.day_seconds);
    EXPECT_EQ(462u, ship.time_ms);
    EXPECT_EQ(ship.day_start + 68399, ship.time);
    // time not available: nothing stored
    N2kLine na = lines[1];
    put32(na.data, 2, 0xFFFFFFFF);
    ASSERT_EQ(0, receiveN2k(na, ACTISENSE));
    EXPECT_EQ(68399, ship.day_seconds);
    ASSERT_EQ(0, receiveN2k(lines[1], ACTISENSE));
    EXPECT_EQ(68400, ship.day_seconds);
}

TEST_F(Engine, HeadingReferencesAndDeviation)
{
    struct {
        uint16_t hdg;
        int16_t dev;
        uint8_t ref;
        double mag;  // -1: nothing stored
        double tru;
    } cases[] = {
        {10000, -100, 0xFD, 56.7228, -1},         // magnetic, 1.0000 - 0.0100 rad
        {10000, 0x7FFF, 0xFD, 57.2958, -1},       // deviation not available counts 0
        {10000, -100, 0xFF, 56.7228, -1},         // reference 3
        {10000, 0x7FFF, 0xFC, -1, 57.2958},       // true
        {10000, 0x7FFF, 0xFE, -1, -1},            // reference 2: nothing
        {0xFFFF, 0, 0xFC, -1, -1},                // heading not available
        {0xFFFF, 0, 0xFD, -1, -1},
    };
    for (auto &c : cases) {
        TearDown();
        SetUp();
        std::vector<uint8_t> d(8, 0xFF);
        d[0] = 0;
        put16(d, 1, c.hdg);
        put16(d, 3, static_cast<uint16_t>(c.dev));
        d[7] = c.ref;
        ASSERT_EQ(0, receiveN2k(message(127250, d), ACTISENSE));
        SCOPED_TRACE(testing::Message() << c.hdg << " " << c.dev << " " << int(c.ref));
        EXPECT_EQ(c.mag >= 0, fresh(SRC_HEADING_MAG));
        EXPECT_EQ(c.tru >= 0, fresh(SRC_HEADING_TRUE));
        if (c.mag >= 0) {
            EXPECT_NEAR(c.mag, ship.heading_mag, 1e-4);
        }
        if (c.tru >= 0) {
            EXPECT_NEAR(c.tru, ship.heading_true, 1e-4);
        }
    }
}

TEST_F(Engine, NotAvailableValuesAreNeverStored)
{
    // depth, speeds, course, rate of turn, temperature, wind: all bits set
    struct {
        uint32_t pgn;
        std::vector<uint8_t> data;
        int slot;
    } cases[] = {
        {128267, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, SRC_DEPTH_TRANSDUCER},  // else -0.01 m
        {128259, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}, SRC_STW},
        {129026, {0x00, 0xFC, 0xFF, 0xFF, 0x10, 0x00, 0xFF, 0xFF}, SRC_COG_TRUE},
        {129026, {0x00, 0xFC, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, SRC_SOG},
        {127251, {0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, SRC_ROT},
        {130312, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, SRC_WATER_TEMP},
        {130306, {0x00, 0xFF, 0xFF, 0x10, 0x00, 0xFA, 0xFF, 0xFF}, SRC_AWS},
        {130306, {0x00, 0x10, 0x00, 0xFF, 0xFF, 0xFA, 0xFF, 0xFF}, SRC_AWA},
        {129025, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}, SRC_POS},
        {129025, {0x01, 0xE9, 0xA4, 0x35, 0x00, 0x00, 0x00, 0x00}, SRC_POS},  // latitude 90.0000001
    };
    for (auto &c : cases) {
        TearDown();
        SetUp();
        SCOPED_TRACE(testing::Message() << c.pgn << " slot " << c.slot);
        ASSERT_EQ(0, receiveN2k(message(c.pgn, c.data), ACTISENSE));
        EXPECT_FALSE(fresh(c.slot));
    }
    // the recorded log has a speed through water of 0xFFFF (2359 km/h)
    auto stw = recorded(128259);
    ASSERT_EQ(0, receiveN2k(stw[2], ACTISENSE));
    EXPECT_FALSE(fresh(SRC_STW));
    // latitude exactly 90 is a position
    std::vector<uint8_t> p90(8, 0);
    put32(p90, 0, 900000000);
    put32(p90, 4, static_cast<uint32_t>(-1800000000));
    ASSERT_EQ(0, receiveN2k(message(129025, p90), ACTISENSE));
    EXPECT_TRUE(fresh(SRC_POS));
    EXPECT_DOUBLE_EQ(90.0, ship.lat);
    EXPECT_DOUBLE_EQ(-180.0, ship.lon);
}

TEST_F(Engine, WindReferences)
{
    auto wind = [&](uint8_t ref, uint16_t angle) {
        std::vector<uint8_t> d = {0x00, 0xE8, 0x03, 0, 0, ref, 0xFF, 0xFF};  // 10 m/s
        put16(d, 3, angle);
        return receiveN2k(message(130306, d), ACTISENSE);
    };
    // apparent (2) is always taken; 4.7124 rad (270 degrees) is stored as -90
    ASSERT_EQ(0, wind(0xFA, 47124));
    EXPECT_NEAR(-90.0, ship.awa, 1e-3);
    EXPECT_NEAR(36.0, ship.aws, 1e-9);
    // true references are ignored while the engine computes true wind
    for (uint8_t ref : {0xF8, 0xF9, 0xFB}) ASSERT_EQ(0, wind(ref, 10000));
    EXPECT_FALSE(fresh(SRC_TWD_TRUE) || fresh(SRC_TWD_MAG) || fresh(SRC_TWA) || fresh(SRC_TWS));
    conf.flags |= 0x200;
    ASSERT_EQ(0, wind(0xF8, 47124));
    EXPECT_NEAR(270.0, ship.twd_true, 1e-3);
    EXPECT_TRUE(fresh(SRC_TWS));
    ASSERT_EQ(0, wind(0xF9, 10000));
    EXPECT_NEAR(57.2958, ship.twd_mag, 1e-3);
    ASSERT_EQ(0, wind(0xFB, 47124));
    EXPECT_NEAR(-90.0, ship.twa, 1e-3);
    // a 3-bit field: 6 (reserved) is not apparent wind even though 6 & 3 == 2
    TearDown();
    SetUp();
    ASSERT_EQ(0, wind(0x06, 10000));
    ASSERT_EQ(0, wind(0xFE, 10000));
    ASSERT_EQ(0, wind(0xFC, 10000));
    EXPECT_FALSE(fresh(SRC_AWA) || fresh(SRC_AWS));
    // 130323: meteorological station, wind at bytes 15..19
    std::vector<uint8_t> met(26, 0xFF);
    put16(met, 15, 500);
    put16(met, 17, 31416);
    met[19] = 0xFA;
    ASSERT_EQ(0, receiveN2k(message(130323, met), PCDIN));
    EXPECT_NEAR(18.0, ship.aws, 1e-9);
    EXPECT_NEAR(-179.9996, ship.awa, 1e-3);  // 3.1416 rad, above 180
    met.resize(25);
    EXPECT_EQ(-17, receiveN2k(message(130323, met), ACTISENSE));
}

TEST_F(Engine, TemperatureAndRateOfTurn)
{
    ASSERT_EQ(0, receiveN2k(message(130312, {0, 0, 1, 0x85, 0x73, 0xFF, 0xFF, 0xFF}), ACTISENSE));
    EXPECT_FALSE(fresh(SRC_WATER_TEMP));  // source 1: outside temperature
    ASSERT_EQ(0, receiveN2k(message(130312, {0, 0, 0, 0x85, 0x73, 0xFF, 0xFF, 0xFF}), ACTISENSE));
    EXPECT_NEAR(295.73 - 273.15, ship.water_temp, 1e-9);
    std::vector<uint8_t> d(8, 0xFF);
    put32(d, 1, static_cast<uint32_t>(-32000));  // -32000 x 3.125e-8 rad/s
    ASSERT_EQ(0, receiveN2k(message(127251, d), AS_LINE));
    EXPECT_NEAR(-32000 * 3.125e-8 * R2D * 60, ship.rot, 1e-9);
}

TEST_F(Engine, SatellitesInView)
{
    std::vector<uint8_t> d(3 + 4 * 12, 0);
    d[2] = 5;  // announces 5, carries 4
    EXPECT_EQ(-17, receiveN2k(message(129540, d), ACTISENSE));
    EXPECT_FALSE(fresh(SRC_SATS));
    d[2] = 3;
    for (int i = 0; i < 4; i++) {
        uint8_t *b = &d[3 + 12 * i];
        b[0] = static_cast<uint8_t>(10 + i);
        b[1] = 0x10, b[2] = 0x27;  // 1.0 rad
        b[3] = 0x20, b[4] = 0x4E;  // 2.0 rad
        b[5] = i == 3 ? 0xFF : 0x10, b[6] = i == 3 ? 0x7F : 0x27;  // 100.00 dB, or not available
    }
    ASSERT_EQ(0, receiveN2k(message(129540, d), ACTISENSE));
    ASSERT_EQ(4, ship.nsats);
    EXPECT_EQ(57, ship.sats[0].elevation);
    EXPECT_EQ(115, ship.sats[0].azimuth);
    EXPECT_EQ(100, ship.sats[0].snr);
    EXPECT_EQ(0, ship.sats[3].snr);
    // a satellite without position is left out
    d[3 + 1] = 0xFF, d[3 + 2] = 0x7F;
    ASSERT_EQ(0, receiveN2k(message(129540, d), ACTISENSE));
    EXPECT_EQ(3, ship.nsats);
}

TEST_F(Engine, PriorityAndLengths)
{
    // two sounders on one PGN: the higher source address wins while fresh
    std::vector<uint8_t> d = {0, 0x10, 0x27, 0, 0, 0xFF, 0xFF, 0xFF};  // 100 m
    ASSERT_EQ(0, receiveN2k(message(128267, d, 40), ACTISENSE));
    d[1] = 0x20;
    ASSERT_EQ(0, receiveN2k(message(128267, d, 30), ACTISENSE));
    EXPECT_NEAR(100.0, ship.depth_transducer, 1e-9);
    ASSERT_EQ(0, receiveN2k(message(128267, d, 50), ACTISENSE));
    EXPECT_NEAR(100.16, ship.depth_transducer, 1e-9);
    // an NMEA 0183 DBT loses against a fresh NMEA 2000 depth, and is taken
    // once the PGN has been missing for more than 10 seconds
    ASSERT_EQ(0, receiveText("$SDDBT,16.4,f,5.0,M,2.7,F*35\r\n"));
    EXPECT_NEAR(100.16, ship.depth_transducer, 1e-9);
    ship.now += 11;
    ASSERT_EQ(0, receiveText("$SDDBT,16.4,f,5.0,M,2.7,F*35\r\n"));
    EXPECT_NEAR(5.0, ship.depth_transducer, 1e-9);
    // wrong lengths store nothing; unhandled PGNs are ignored
    ship.now += 11;
    d.resize(7);
    EXPECT_EQ(-17, receiveN2k(message(128267, d, 60), ACTISENSE));
    EXPECT_NEAR(5.0, ship.depth_transducer, 1e-9);
    d.resize(9, 0);
    EXPECT_EQ(-17, receiveN2k(message(128267, d, 60), PCDIN));
    EXPECT_EQ(0, receiveN2k(message(130820, d, 60), ACTISENSE));
    EXPECT_EQ(0u, ship.last_id);
    // n2kParse refuses an item that is not an NMEA 2000 message
    nmeaItemsClear(&items);
    items.id = 128267;
    EXPECT_EQ(-17, n2kParse(&conf, &ship, &items));
    EXPECT_EQ(-1, n2kParse(nullptr, &ship, &items));
}

TEST_F(Engine, CorruptFrameIsNotParsed)
{
    N2kLine m = recorded(128267)[0];
    std::vector<uint8_t> f = actisenseFrame(m);
    f[14] ^= 0x01;
    uint32_t before = n2kChecksumErrors();
    EXPECT_EQ(-17, receive(f, true));
    EXPECT_EQ(before + 1, n2kChecksumErrors());
    EXPECT_FALSE(fresh(SRC_DEPTH_TRANSDUCER));
    // the same through an "AS[" line
    std::string as = asLine(m);
    as[3 + 2 * 14] = as[3 + 2 * 14] == '0' ? '1' : '0';
    EXPECT_EQ(-17, receiveAs(as));
    EXPECT_EQ(before + 2, n2kChecksumErrors());
    EXPECT_FALSE(fresh(SRC_DEPTH_TRANSDUCER));
}

// A frame whose length byte or data-length byte disagrees with its size
// (bytes lost or gained on the way, checksum made to fit) is refused and
// counted like a checksum error, as binary frame and as "AS[" line.
TEST_F(Engine, FramesWhoseLengthBytesDisagreeAreRefusedAndCounted)
{
    std::vector<uint8_t> d = {0, 0x28, 0x04, 0x01, 0, 0xFF, 0xFF, 0xFF};  // 666 m
    N2kLine m = message(128267, d, 40);
    const std::vector<uint8_t> good = actisenseFrame(m);
    auto sealed = [](std::vector<uint8_t> v) {
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < v.size(); i++) sum = static_cast<uint8_t>(sum + v[i]);
        v.back() = static_cast<uint8_t>(-sum);
        return v;
    };
    struct LenCase {
        size_t at;  // 1: length byte, 12: data-length byte
        uint8_t value;
    };
    for (LenCase c : {LenCase{1, 40}, LenCase{1, 0}, LenCase{12, 3}, LenCase{12, 200}}) {
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        bad = sealed(bad);
        for (Form form : {ACTISENSE, AS_LINE}) {
            uint32_t before = n2kChecksumErrors();
            int rc = form == ACTISENSE ? receiveStuffed(bad) : receiveAs("AS[" + hexText(bad) + "]\r\n");
            EXPECT_EQ(-17, rc) << c.at << "=" << int(c.value) << " " << formName(form);
            EXPECT_EQ(before + 1, n2kChecksumErrors()) << c.at << "=" << int(c.value) << " " << formName(form);
            EXPECT_FALSE(fresh(SRC_DEPTH_TRANSDUCER));
        }
    }
    // the commands 0x94 and 0x92 have their data-length byte before the data too
    nmea_items_st it;
    nmeaItemsClear(&it);
    std::vector<uint8_t> c94 = {0x94, 0x0E, 0x02, 0x0B, 0xF5, 0x01, 0xFF, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0};
    std::vector<uint8_t> c92 = {0x92, 0x0F, 0x02, 0x0B, 0xF5, 0x01, 0xFF, 0x23, 0x08, 9, 2, 3, 4, 5, 6, 7, 8, 0};
    for (auto *f : {&c94, &c92}) {
        size_t dlen_at = (*f)[0] == 0x94 ? 7 : 8;
        for (size_t at : {size_t(1), dlen_at}) {
            std::vector<uint8_t> bad = *f;
            bad[at]++;
            EXPECT_EQ(-17, n2kParseActisense(sealed(bad).data(), static_cast<int>(bad.size()), &it)) << at;
        }
    }
    // the frame as sent stores its depth
    ASSERT_EQ(0, receiveStuffed(good));
    EXPECT_NEAR(666.0, ship.depth_transducer, 1e-9);
}

// ------------------------------------------------------------ AIS sentences

TEST_F(Engine, VdmThroughTheSentenceTable)
{
    ASSERT_EQ(-4, receiveText("!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C\r\n", 1));
    EXPECT_EQ(1u, items.flags & 1u);
    ASSERT_EQ(0, receiveText("!AIVDM,1,1,,B,B5NJ;PP005l4ot5Isbl03wsUkP06,0*75\r\n", 1));  // channel B between
    ASSERT_EQ(0, receiveText("!AIVDM,2,2,1,A,88888888880,2*25\r\n", 1));
    EXPECT_EQ(1u, items.flags & 1u);
    ais_target_st *t = aisFindMMSI(&ais, 351759000);
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("EVER DIADEM", t->name);
    EXPECT_EQ(conf.now, t->heard_time);
    EXPECT_EQ(conf.display_time, t->report_time);
    ASSERT_NE(nullptr, aisFindMMSI(&ais, 367430530));
    // VDM stores nothing in the ship record
    EXPECT_FALSE(fresh(SRC_POS));
    // too few fields
    EXPECT_EQ(-1, receiveText("!AIVDM,1,1,,A,B5NJ;PP005l4ot5Isbl03wsUkP06\r\n"));
    // without an AIS manager
    conf.ais = nullptr;
    EXPECT_EQ(-1, receiveText("!AIVDM,1,1,,B,B5NJ;PP005l4ot5Isbl03wsUkP06,0*75\r\n"));
    conf.ais = &ais;
}

TEST_F(Engine, VdoFeedsTheShipRecord)
{
    // own class A report: 10 E 5 S, 12.3 kn, COG 224.5, heading 215, ROT -15
    BitWriter w;
    w.put(1, 6).put(0, 2).put(211000050, 30).put(0, 4).puts(-15, 8).put(123, 10).put(0, 1);
    w.puts(6000000, 28).puts(-3000000, 27).put(2245, 12).put(215, 9).put(60, 6).put(0, 4).put(0, 19);
    std::string s = "!AIVDO,1,1,,," + w.armour() + ",0\r\n";
    ASSERT_EQ(0, receiveText(s));
    EXPECT_EQ(0u, items.flags & 1u);
    EXPECT_DOUBLE_EQ(10.0, ship.lon);
    EXPECT_DOUBLE_EQ(-5.0, ship.lat);
    EXPECT_TRUE(fresh(SRC_POSFIX));
    EXPECT_EQ(22u, ship.sources[SRC_POS].id);
    EXPECT_NEAR(12.3 * 1.852, ship.sog, 1e-9);
    EXPECT_DOUBLE_EQ(224.5, ship.cog_true);
    EXPECT_DOUBLE_EQ(215.0, ship.heading_true);
    EXPECT_NEAR(-10.04, ship.rot, 0.005);
    EXPECT_EQ(22u, ship.last_id);
    EXPECT_EQ(0, aisHasData(&ais));
    // a truncated own report would store 0 N 0 E: refused, position kept
    BitWriter cut = w;
    cut.bits.resize(60);
    ship.now += 11;
    EXPECT_EQ(-17, receiveText("!AIVDO,1,1,,," + cut.armour() + ",0\r\n"));
    EXPECT_DOUBLE_EQ(10.0, ship.lon);
    EXPECT_DOUBLE_EQ(-5.0, ship.lat);
    // other message types
    EXPECT_EQ(-12, receiveText("!AIVDO,1,1,,A,H42O55i18tMET00000000000000,2\r\n"));
}

TEST_F(Engine, AisGroupsSetTheItemFlag)
{
    N2kLine m = recorded(129039)[0];
    m.data.resize(25);
    EXPECT_EQ(-17, receiveN2k(m, ACTISENSE));
    EXPECT_EQ(0u, items.flags & 1u);
    EXPECT_EQ(0, aisHasData(&ais));
    ASSERT_EQ(0, receiveN2k(recorded(129039)[0], PCDIN));
    EXPECT_EQ(1u, items.flags & 1u);
    ais_target_st *t = aisFindMMSI(&ais, 230035780);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(conf.now, t->heard_time);
    // the table expires with the configuration's clock
    conf.now += 719;
    EXPECT_EQ(0, aisExpire(&ais));
    conf.now += 1;
    EXPECT_EQ(1, aisExpire(&ais));
}

TEST_F(Engine, OwnReportsBetweenTheParts)
{
    // A transponder sends its own report (VDO) between the two parts of a
    // VDM on the same port and channel: both come through.
    ASSERT_EQ(-4, receiveText("!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C\r\n", 1));
    ASSERT_EQ(0, receiveText("!AIVDO,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0\r\n", 1));
    ASSERT_EQ(0, receiveText("!AIVDM,2,2,1,A,88888888880,2*25\r\n", 1));
    ASSERT_NE(nullptr, aisFindMMSI(&ais, 351759000));
    EXPECT_STREQ("EVER DIADEM", aisFindMMSI(&ais, 351759000)->name);
    EXPECT_NEAR(48.38163333, ship.lat, 1e-7);
    EXPECT_EQ(nullptr, aisFindMMSI(&ais, 371798000));  // the own vessel is no target
}
