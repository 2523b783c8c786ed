// JSON form of the ship record and the AIS table: names, null for
// non-finite numbers, escaping of arbitrary bytes, MMSI order, locale.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gps/ais.h"
#include "gps/engine_json.h"
#include "gps/shipcom.h"
#include "util/strutil.h"
#include "tests/support/temp_path.h"

namespace {

// A small structural check: balanced brackets outside strings, strings
// closed, no raw control bytes, only well-formed UTF-8.
bool wellFormed(const std::string &j) {
    int depth = 0;
    bool in_str = false;
    for (size_t i = 0; i < j.size(); i++) {
        unsigned char c = (unsigned char)j[i];
        const size_t len = misc_utf8len(j.c_str() + i, j.size() - i);
        if (len == 0) return false;
        if (len > 1) {
            if (!in_str) return false;
            i += len - 1;
            continue;
        }
        if (in_str) {
            if (c < 0x20) return false;
            if (c == '\\') i++;
            else if (c == '"') in_str = false;
            continue;
        }
        if (c == '"') in_str = true;
        else if (c == '{' || c == '[') depth++;
        else if (c == '}' || c == ']') {
            if (--depth < 0) return false;
        }
    }
    return depth == 0 && !in_str;
}

struct Records {
    nmea_conf_st conf{};
    ship_st ship{};
    ais_mgr_st ais{};
    Records() {
        shipInit(&ship, &conf);
        aisMgrInit(&ais, &conf);
    }
    ~Records() {
        aisMgrFree(&ais);
        shipFree(&ship);
    }
    void addTarget(uint32_t mmsi, const char *name, double lat) {
        auto *t = new ais_target_st();  // the AIS manager frees targets with delete
        strncpy(t->name, name, sizeof t->name - 1);
        t->lat = lat;
        t->lon = -1000;
        aisLock(&ais);
        aisInsertMMSI(&ais, mmsi, t);
        aisUnlock(&ais);
    }
};

TEST(EngineJson, ShipFieldsAndNonFiniteNumbers) {
    Records r;
    r.ship.lat = 52.5;
    r.ship.lon = NAN;
    r.ship.sog = INFINITY;
    r.ship.fix_mode = 'A';
    r.ship.nav_options = 7;
    strcpy(r.ship.alarm_depth.text, "Depth \"low\"");
    std::string j;
    engineJson(&r.ship, &r.ais, j);
    EXPECT_TRUE(wellFormed(j)) << j;
    EXPECT_EQ(j.rfind("{\"ship\":{\"flags\":", 0), 0u);
    EXPECT_NE(j.find("\"lat\":52.5,"), std::string::npos);
    EXPECT_NE(j.find("\"lon\":null,"), std::string::npos);
    EXPECT_NE(j.find("\"sog\":null,"), std::string::npos);
    EXPECT_NE(j.find("\"fix_mode\":\"A\""), std::string::npos);
    EXPECT_NE(j.find("\"nav_options\":7,"), std::string::npos);
    EXPECT_NE(j.find("\"alarm_depth\":{\"flags\":"), std::string::npos);
    EXPECT_NE(j.find("\"text\":\"Depth \\\"low\\\"\""), std::string::npos);
    // The source table has its 39 slots.
    size_t at = j.find("\"sources\":[");
    ASSERT_NE(at, std::string::npos);
    size_t end = j.find(']', at);
    int slots = 0;
    for (size_t p = at; p < end; p++) slots += j[p] == '{';
    EXPECT_EQ(slots, SRC_COUNT);
    EXPECT_NE(j.find("\"ais\":[]}"), std::string::npos);
    // Mutexes, owners and pointers are not there.
    EXPECT_EQ(j.find("lock"), std::string::npos);
    EXPECT_EQ(j.find("odo_store"), std::string::npos);
    EXPECT_FALSE(shipLockHeld(&r.ship));
}

TEST(EngineJson, TargetsInMmsiOrderWithEscapedBytes) {
    Records r;
    r.addTarget(244000002, "B\xC3\x9F\x01", 10.25);
    r.addTarget(211000001, "A\\\"", 1.5);
    std::string j;
    engineJson(&r.ship, &r.ais, j);
    EXPECT_TRUE(wellFormed(j)) << j;
    size_t a = j.find("\"mmsi\":211000001"), b = j.find("\"mmsi\":244000002");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_NE(j.find("\"name\":\"A\\\\\\\"\""), std::string::npos) << j;
    // Well-formed UTF-8 stays as it is; a control byte is escaped.
    EXPECT_NE(j.find("\"name\":\"B\xC3\x9F\\u0001\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"lat\":10.25,"), std::string::npos);
    EXPECT_NE(j.find("\"lon\":-1000,"), std::string::npos);
}

// Bytes that are no well-formed UTF-8 character each become the Latin-1
// character of that byte, escaped; the characters around them stay whole.
TEST(EngineJson, BytesOutsideUtf8AreEscapedOneByOne) {
    struct Case {
        const char *name;
        const char *written;
    } const cases[] = {
        {"A\xFF" "B", "A\\u00FFB"},                         // no lead byte
        {"\x80\xC2\xB0", "\\u0080\xC2\xB0"},                // stray continuation, then a degree sign
        {"\xC0\xAF", "\\u00C0\\u00AF"},                     // overlong '/'
        {"\xED\xA0\x80", "\\u00ED\\u00A0\\u0080"},          // surrogate
        {"x\xE2\x82", "x\\u00E2\\u0082"},                   // a character cut at the end
        {"\xF0\x9F\x9A\xA2 \x7F", "\xF0\x9F\x9A\xA2 \x7F"}, // four bytes, and DEL as it is
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        Records r;
        r.addTarget(211000001, c.name, 1);
        std::string j;
        engineJson(&r.ship, &r.ais, j);
        EXPECT_TRUE(wellFormed(j)) << j;
        EXPECT_NE(j.find(std::string("\"name\":\"") + c.written + "\""), std::string::npos) << j;
    }
}

// What a standard JSON reader makes of a dump: the same texts, byte for byte.
TEST(EngineJson, StandardReaderReadsTheSameTexts) {
    if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 not installed";
    Records r;
    const char *cpa = "\"\xC3\x86GIR \xC3\x98ST\" at 123\xC2\xB0T  0.52NM";
    const char *name = "\xC3\x86GIR \xC3\x98ST \xE2\x80\x94 \xF0\x9F\x9A\xA2";
    ASSERT_LT(strlen(cpa), sizeof r.ship.alarm_cpa.text);
    strcpy(r.ship.alarm_cpa.text, cpa);
    strcpy(r.ship.alarm_depth.text, "Depth 2.5m \"low\"\\\t");
    r.addTarget(257000001, name, 60);
    std::string j;
    engineJson(&r.ship, &r.ais, j);
    std::string path;
    int fd = vt_test::make_temp_file("vt_json_test.", &path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ((ssize_t)j.size(), write(fd, j.data(), j.size()));
    close(fd);
    // One text a line, as UTF-8 whatever the locale.
    std::string cmd = std::string("python3 -c 'import json,sys\n"
                                  "d=json.load(open(sys.argv[1],encoding=\"utf-8\"))\n"
                                  "t=[d[\"ship\"][\"alarm_cpa\"][\"text\"],d[\"ship\"][\"alarm_depth\"][\"text\"],"
                                  "d[\"ais\"][0][\"name\"]]\n"
                                  "sys.stdout.buffer.write(\"\\n\".join(t).encode(\"utf-8\"))' ") +
                      path;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string read;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) read.append(buf, n);
    EXPECT_EQ(0, pclose(p)) << j;
    unlink(path.c_str());
    EXPECT_EQ(std::string(cpa) + "\n" + "Depth 2.5m \"low\"\\\t" + "\n" + name, read) << j;
}

TEST(EngineJson, NullRecordsAndLocale) {
    std::string j;
    engineJson(nullptr, nullptr, j);
    EXPECT_EQ(j, "{\"ship\":null,\"ais\":null}");
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    Records r;
    r.ship.lat = 0.125;
    std::string k;
    engineJson(&r.ship, &r.ais, k);
    std::setlocale(LC_ALL, "C");
    EXPECT_NE(k.find("\"lat\":0.125,"), std::string::npos);
}

} // namespace
