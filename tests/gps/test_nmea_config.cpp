// The CNmea element: load ranges and defaults, save order and formats, round
// trips, and refusal of non-finite numbers.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gps/nmea_conf.h"
#include "gps/cportmgr.h"
#include "gps/nmea_config.h"
#include "util/xmlutil.h"

namespace {

// Wraps the given child elements in a CNmea element and parses the result, so a test states just
// the children it cares about. The object owns the tree: cnmea points into top and is valid until
// the destructor runs.
struct Doc {
    mxml_node_t *top = nullptr;
    mxml_node_t *cnmea = nullptr;
    explicit Doc(const std::string &inner) {
        // The inner text is pasted in unescaped, so it must be well-formed XML itself. An empty
        // string gives a CNmea element without children.
        std::string text = "<?xml version=\"1.0\"?><CVantrel><CNmea>" + inner + "</CNmea></CVantrel>";
        top = vt::mxmlLoadStringTop(text.c_str());
        cnmea = vt::mxmlFindElementOrSelf(top, "CNmea");
    }
    // Deleting top frees the nodes below it too, so cnmea needs no delete of its own.
    ~Doc() { mxmlDelete(top); }
};

// A context with every setting away from the load defaults.
nmea_conf_st sentinelConf() {
    // The struct is zeroed before the assignments, so a field that is not named below reads 0
    // instead of stack garbage.
    nmea_conf_st c;
    std::memset(&c, 0, sizeof c);
    // One bit from outside the option bits and one from inside them. Saving must drop 0x100000 and
    // keep 0x10, which the save test sees as the text 16.
    c.flags = 0x100000 | 0x10;
    c.depth_unit = 1; c.dist_unit = 3; c.height_unit = 4; c.pos_format = 3;
    c.speed_unit = 1; c.clock_format = 1; c.course_ref = 2; c.temp_unit = 2;
    c.alarm_flags = 0x5;
    c.arrival_dist = 11; c.arrival_unit = 4; c.xte_dist = 22; c.xte_unit = 3;
    c.anchor_radius = 33; c.anchor_unit = 4; c.anchor_lon = 10.5; c.anchor_lat = 54.25;
    c.draught = 1.5; c.sounder_offset = -0.25; c.min_depth = 3; c.depth_alarm_unit = 1;
    c.dim_bow = 7; c.dim_stern = 2; c.dim_port = 1.5; c.dim_stbd = 1.25; c.dim_unit = 4;
    c.cpa_dist = 500; c.cpa_unit = 2; c.cpa_time = 600; c.cpa_ignore_mmsi = 211000000;
    c.damp_course = 3; c.damp_heading = 4; c.damp_wind = 5;
    return c;
}

TEST(NmeaConfig, EmptyElementSetsUnitDefaultsOnly) {
    Doc d("");
    // The copy is taken ahead of the load, so the fields that must stay put can be compared with
    // what they held without repeating the sentinel numbers.
    nmea_conf_st c = sentinelConf(), before = c;
    ASSERT_EQ(nmeaLoadConfigKeys(d.cnmea, &c), 0);
    // The sentinel differs from the expected default in every unit checked here (depth_unit 1
    // against 2, height_unit 4 against 5), so a default that was not written shows up as a
    // failure.
    EXPECT_EQ(c.depth_unit, 2); EXPECT_EQ(c.height_unit, 5); EXPECT_EQ(c.dist_unit, 1);
    EXPECT_EQ(c.pos_format, 2); EXPECT_EQ(c.speed_unit, 3); EXPECT_EQ(c.clock_format, 2);
    EXPECT_EQ(c.course_ref, 1); EXPECT_EQ(c.temp_unit, 1); EXPECT_EQ(c.anchor_unit, 5);
    EXPECT_EQ(c.arrival_unit, 1); EXPECT_EQ(c.xte_unit, 1); EXPECT_EQ(c.depth_alarm_unit, 2);
    EXPECT_EQ(c.cpa_unit, 1); EXPECT_EQ(c.dim_unit, 5);
    // Nothing else moves.
    EXPECT_EQ(c.flags, before.flags);
    EXPECT_EQ(c.alarm_flags, before.alarm_flags);
    EXPECT_EQ(c.anchor_radius, before.anchor_radius);
    EXPECT_EQ(c.anchor_lon, before.anchor_lon);
    EXPECT_EQ(c.sounder_offset, before.sounder_offset);
    EXPECT_EQ(c.dim_stbd, before.dim_stbd);
    EXPECT_EQ(c.cpa_ignore_mmsi, before.cpa_ignore_mmsi);
    EXPECT_EQ(c.cpa_time, before.cpa_time);
    EXPECT_EQ(c.damp_course, 3); EXPECT_EQ(c.damp_heading, 4); EXPECT_EQ(c.damp_wind, 5);
}

TEST(NmeaConfig, NullArguments) {
    Doc d("");
    nmea_conf_st c = sentinelConf();
    // A null on either side gives -1 from both load and save. The other argument is valid in each
    // call, so one null is enough for the refusal.
    EXPECT_EQ(nmeaLoadConfigKeys(nullptr, &c), -1);
    EXPECT_EQ(nmeaLoadConfigKeys(d.cnmea, nullptr), -1);
    EXPECT_EQ(nmeaSaveConfigKeys(nullptr, &c), -1);
    EXPECT_EQ(nmeaSaveConfigKeys(d.cnmea, nullptr), -1);
}

// A CPortManager that cannot be loaded is said in words: the element and
// attribute at fault and how many ports that leaves out.
TEST(NmeaConfig, APortManagerThatCannotBeLoadedIsSaidInWords) {
    // A minimal port, repeated by the cases to get 1 or 3 of them, because the wording changes
    // with the number of ports left out.
    const std::string port = "<CPort id=\"1\" start=\"off\" type=\"tcp\"><name>p</name></CPort>";
    struct Case {
        std::string inner;
        int rc;
        const char *said;
    } cases[] = {
        {"<CPortManager ver=\"0\">" + port + "</CPortManager>", 0, ""},
        {"<CPortManager/>", -17, "its CPortManager element has no \"ver\" attribute (it holds no ports)"},
        {"<CPortManager>" + port + "</CPortManager>", -17,
         "its CPortManager element has no \"ver\" attribute, so its one port is not loaded"},
        {"<LU value=\"2\"/><CPortManager>" + port + port + port + "</CPortManager>", -17,
         "its CPortManager element has no \"ver\" attribute, so none of its 3 ports is loaded"},
    };
    // A failing case needs just the missing "ver" attribute. The LU element ahead of the manager
    // in the last case checks that the message still finds and counts the three ports behind
    // another child.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.inner);
        Doc d(k.inner);
        nmea_conf_st c = sentinelConf();
        // Settings and port manager are made anew for each case, as a case that loads puts its
        // port into the manager.
        comm_mgr_st mgr;
        ASSERT_EQ(commMgrInit(&mgr, &c), 0);
        // Unlike nmeaLoadConfigKeys this loader also takes the port manager, and its return code
        // is what nmeaLoadConfigProblem turns into words together with the element.
        int rc = nmeaLoadConfig(d.cnmea, &mgr, &c);
        EXPECT_EQ(rc, k.rc);
        EXPECT_EQ(nmeaLoadConfigProblem(d.cnmea, rc), k.said);
        commMgrFree(&mgr);
    }
    // The element here has its "ver" attribute, so the text for -9 comes from the code handed in
    // and not from anything wrong in the XML.
    Doc d("<CPortManager ver=\"0\"/>");
    EXPECT_EQ(nmeaLoadConfigProblem(d.cnmea, -9), "its ports could not be loaded for want of memory");
}

// The pointer to member lets one loop check a different field per row through c.*k.field.
struct IntCase {
    const char *xml;
    int32_t nmea_conf_st::*field;
    int32_t expect;
};

// A number outside a setting's range leaves the field at its sentinel, while a missing attribute
// sets the default. Text after a number is ignored and text without one reads 0, which is then
// range-checked like any other number. The range must be checked before narrowing to 32 bits:
// 4294967296 would wrap to 0, which LCPT accepts, yet 600 has to stay.
TEST(NmeaConfig, IntegerRanges) {
    // Start-up value of clock_format is 1; CU 7 keeps it.
    const IntCase cases[] = {
        {"<CU value=\"7\"/>", &nmea_conf_st::clock_format, 1},
        {"<CU value=\"2\"/>", &nmea_conf_st::clock_format, 2},
        {"<CU/>", &nmea_conf_st::clock_format, 2},            // no attribute: default
        {"<DLVC value=\"7\"/>", &nmea_conf_st::damp_course, 3},
        {"<DLVC value=\"-1\"/>", &nmea_conf_st::damp_course, 3},
        {"<DLVC value=\"6\"/>", &nmea_conf_st::damp_course, 6},
        {"<DLVC value=\"0abc\"/>", &nmea_conf_st::damp_course, 0},
        {"<DLVW value=\"abc\"/>", &nmea_conf_st::damp_wind, 0},  // no number reads 0
        {"<HU value=\"3\"/>", &nmea_conf_st::height_unit, 4},
        {"<LU value=\"4\"/>", &nmea_conf_st::dist_unit, 4},
        {"<LU value=\"99999999999999999999\"/>", &nmea_conf_st::dist_unit, 3},
        {"<SU value=\" 4 knots\"/>", &nmea_conf_st::speed_unit, 4},
        {"<LARU value=\"6\"/>", &nmea_conf_st::arrival_unit, 4},
        {"<LCPT value=\"-5\"/>", &nmea_conf_st::cpa_time, 600},
        {"<LCPT value=\"0\"/>", &nmea_conf_st::cpa_time, 0},
        {"<LCPT value=\"4294967296\"/>", &nmea_conf_st::cpa_time, 600},
        {"<LDMU value=\"5\"/>", &nmea_conf_st::dim_unit, 5},
    };
    for (const auto &k : cases) {
        Doc d(k.xml);
        // Starting from the sentinel is what tells "kept" from "set": a refused LU value leaves 3,
        // whereas the default would be 1.
        nmea_conf_st c = sentinelConf();
        ASSERT_EQ(nmeaLoadConfigKeys(d.cnmea, &c), 0) << k.xml;
        EXPECT_EQ(c.*k.field, k.expect) << k.xml;
    }
}

// Loading replaces the flags instead of merging them. The sentinel's 0x10 is gone afterwards, and
// 0x100001 from the file is cut to 0x1. The alarm flags keep their low twelve bits, so 65535
// becomes 0xFFF.
TEST(NmeaConfig, FlagsKeepOnlyOptionBits) {
    Doc d("<NF value=\"1048577\"/><LAF value=\"65535\"/>");  // 0x100001, 0xFFFF
    nmea_conf_st c = sentinelConf();
    nmeaLoadConfigKeys(d.cnmea, &c);
    EXPECT_EQ(c.flags, 0x1u);
    EXPECT_EQ(c.alarm_flags, 0xFFFu);
}

// The counterpart of IntCase for fields of type double.
struct DblCase {
    const char *xml;
    double nmea_conf_st::*field;
    double expect;
};

// Infinity, NaN and overflowing text such as 1e999 leave the field alone, while text without a
// number reads 0.0. Attributes of one element are judged one by one: LANLL with x 200 and y 45
// keeps longitude 10.5 and takes latitude 45. The exception is -1000, the mark of an unset anchor:
// in either attribute it unsets both. It must match exactly, since -1000.5 is merely out of range.
TEST(NmeaConfig, DecimalRangesAndNonFinite) {
    const DblCase cases[] = {
        {"<LAND value=\"12.5\"/>", &nmea_conf_st::anchor_radius, 12.5},
        {"<LAND value=\"-1\"/>", &nmea_conf_st::anchor_radius, 33},
        {"<LAND value=\"inf\"/>", &nmea_conf_st::anchor_radius, 33},
        {"<LAND value=\"1e999\"/>", &nmea_conf_st::anchor_radius, 33},
        {"<LAND value=\"nan\"/>", &nmea_conf_st::anchor_radius, 33},
        {"<LCPD value=\"INFINITY\"/>", &nmea_conf_st::cpa_dist, 500},
        {"<LDPAL value=\"2.75m\"/>", &nmea_conf_st::min_depth, 2.75},
        {"<LDPSO value=\"-1.5\"/>", &nmea_conf_st::sounder_offset, -1.5},
        {"<LDPSO value=\"nan\"/>", &nmea_conf_st::sounder_offset, -0.25},
        {"<LDPSO value=\"-inf\"/>", &nmea_conf_st::sounder_offset, -0.25},
        {"<LDPDR value=\"x\"/>", &nmea_conf_st::draught, 0.0},
        {"<LDPDR value=\"-1.5\"/>", &nmea_conf_st::draught, 1.5},
        {"<LDPAL value=\"-0.4572\"/>", &nmea_conf_st::min_depth, 3},
        {"<LARD value=\"inf\"/>", &nmea_conf_st::arrival_dist, 11},
        {"<LANLL x=\"200\" y=\"45\"/>", &nmea_conf_st::anchor_lon, 10.5},
        {"<LANLL x=\"200\" y=\"45\"/>", &nmea_conf_st::anchor_lat, 45},
        {"<LANLL x=\"-180\" y=\"nan\"/>", &nmea_conf_st::anchor_lon, -180},
        {"<LANLL x=\"-180\" y=\"nan\"/>", &nmea_conf_st::anchor_lat, 54.25},
        // The unset anchor as saved loads as unset; half of an anchor is none.
        {"<LANLL x=\"-1000.000000\" y=\"-1000.000000\"/>", &nmea_conf_st::anchor_lon, -1000},
        {"<LANLL x=\"-1000.000000\" y=\"-1000.000000\"/>", &nmea_conf_st::anchor_lat, -1000},
        {"<LANLL x=\"-1000\" y=\"45\"/>", &nmea_conf_st::anchor_lon, -1000},
        {"<LANLL x=\"-1000\" y=\"45\"/>", &nmea_conf_st::anchor_lat, -1000},
        {"<LANLL x=\"12\" y=\"-1000\"/>", &nmea_conf_st::anchor_lon, -1000},
        {"<LANLL x=\"-1000.5\" y=\"45\"/>", &nmea_conf_st::anchor_lon, 10.5},
        {"<LDM b=\"1000\" s=\"1000.5\"/>", &nmea_conf_st::dim_bow, 1000},
        {"<LDM b=\"1000\" s=\"1000.5\"/>", &nmea_conf_st::dim_stern, 2},
        {"<LDM l=\"-0.1\" r=\"inf\"/>", &nmea_conf_st::dim_port, 1.5},
        {"<LDM l=\"-0.1\" r=\"inf\"/>", &nmea_conf_st::dim_stbd, 1.25},
    };
    for (const auto &k : cases) {
        Doc d(k.xml);
        nmea_conf_st c = sentinelConf();
        nmeaLoadConfigKeys(d.cnmea, &c);
        // Exact comparison is meant: the value is either the parsed number or the untouched
        // sentinel, with no arithmetic between.
        EXPECT_EQ(c.*k.field, k.expect) << k.xml;
    }
}

// Each alarm limit and vessel measure: the file's value is taken exactly
// when the measure's rule accepts it, the rule the settings page applies to
// what is typed or pasted.
TEST(NmeaConfig, EveryMeasureLoadsByItsRule) {
    // The values sit on and around the limits: just below zero, zero itself, the largest vessel
    // dimension of 1000 and a step past it, then huge but finite numbers of both signs.
    const char *values[] = {"-0.5", "0", "1000", "1000.5", "1e300", "-1e300"};
    struct {
        int measure;
        bool taken[6];  // per value above
    } const cases[] = {
        {NMEA_MEASURE_ANCHOR_RADIUS, {false, true, true, true, true, false}},
        {NMEA_MEASURE_ARRIVAL_DIST, {false, true, true, true, true, false}},
        {NMEA_MEASURE_XTE_DIST, {false, true, true, true, true, false}},
        {NMEA_MEASURE_DRAUGHT, {false, true, true, true, true, false}},
        {NMEA_MEASURE_SOUNDER_OFFSET, {true, true, true, true, true, true}},
        {NMEA_MEASURE_MIN_DEPTH, {false, true, true, true, true, false}},
        {NMEA_MEASURE_CPA_DIST, {false, true, true, true, true, false}},
        {NMEA_MEASURE_DIM_BOW, {false, true, true, false, false, false}},
        {NMEA_MEASURE_DIM_STERN, {false, true, true, false, false, false}},
        {NMEA_MEASURE_DIM_PORT, {false, true, true, false, false, false}},
        {NMEA_MEASURE_DIM_STBD, {false, true, true, false, false, false}},
    };
    // A measure added to the list without a row here stops the build, so the table cannot fall
    // behind the count.
    static_assert(sizeof cases / sizeof cases[0] == NMEA_MEASURE_COUNT, "a row per measure");
    for (const auto &k : cases) {
        // The measure number is the index into nmeaMeasures, and the entry supplies the element
        // name, the attribute name and the field. The bow, for example, is attribute b of element
        // LDM.
        const nmea_measure_st &m = nmeaMeasures[k.measure];
        for (int i = 0; i < 6; i++) {
            Doc d(std::string("<") + m.key + " " + m.attr + "=\"" + values[i] + "\"/>");
            nmea_conf_st c = sentinelConf();
            // None of the sentinel measures equals a value of the list, so a kept field cannot be
            // mistaken for a taken one.
            const double before = c.*m.field;
            nmeaLoadConfigKeys(d.cnmea, &c);
            // strtod follows the process locale. With a decimal comma it would stop at the point
            // and read 1000.5 as 1000, so this test relies on the "C" locale being in force.
            const double v = std::strtod(values[i], nullptr);
            SCOPED_TRACE(std::string(m.key) + " " + m.attr + " " + values[i]);
            EXPECT_EQ(k.taken[i] ? v : before, c.*m.field);
            // The loader and the predicate are held to the same table, so a rule changed in one of
            // them alone fails here.
            EXPECT_EQ(k.taken[i], nmeaMeasureAccepts(k.measure, v));
        }
        // Infinity and NaN are refused for every measure, even the sounder offset, which takes
        // finite numbers as large as 1e300 with either sign.
        EXPECT_FALSE(nmeaMeasureAccepts(k.measure, HUGE_VAL));
        EXPECT_FALSE(nmeaMeasureAccepts(k.measure, NAN));
    }
    // One step outside the table at both ends: the answer is false and the index must be checked
    // before the table is read.
    EXPECT_FALSE(nmeaMeasureAccepts(-1, 0));
    EXPECT_FALSE(nmeaMeasureAccepts(NMEA_MEASURE_COUNT, 0));
}

// The largest 32-bit number stands for "none" and is loaded as such. One more than that must not
// wrap to 0, and -1 must not wrap to the mark for none; both keep the sentinel 211000000.
TEST(NmeaConfig, IgnoredMmsi) {
    struct { const char *v; uint32_t expect; } cases[] = {
        {"4294967295", 0xFFFFFFFFu}, {"0", 0}, {"4294967296", 211000000u},
        {"-1", 211000000u}, {"244123456", 244123456u}, {"4294967294", 4294967294u},
    };
    for (const auto &k : cases) {
        Doc d(std::string("<LCPIMMSI value=\"") + k.v + "\"/>");
        nmea_conf_st c = sentinelConf();
        nmeaLoadConfigKeys(d.cnmea, &c);
        EXPECT_EQ(c.cpa_ignore_mmsi, k.expect) << k.v;
    }
    // What an MMSI can be: below the value for none.
    EXPECT_TRUE(nmeaMMSIAccepts(4294967294u));
    // The mark for none is a legal setting in the file but not a legal MMSI, which is why the
    // predicate is stricter than the loader here.
    EXPECT_FALSE(nmeaMMSIAccepts(NMEA_MMSI_NONE));
    // The argument must be compared at full width. Cut to 32 bits, 99999999999 would become
    // 1215752191 and pass.
    EXPECT_FALSE(nmeaMMSIAccepts(99999999999ull));
}

// Lists the element children in document order. Nodes of other types, such as text between
// elements, are passed over.
std::vector<std::string> childNames(mxml_node_t *el) {
    std::vector<std::string> names;
    for (mxml_node_t *n = mxmlGetFirstChild(el); n; n = mxmlGetNextSibling(n))
        if (mxmlGetType(n) == MXML_ELEMENT) names.push_back(::mxmlGetElement(n));
    return names;
}

TEST(NmeaConfig, SaveOrderFormatsAndRoundTrip) {
    nmea_conf_st c = sentinelConf();
    // The mark for none and the unset anchor are put in on purpose, so both special values make
    // the whole trip through text.
    c.cpa_ignore_mmsi = 0xFFFFFFFFu;
    c.anchor_lon = -1000; c.anchor_lat = -1000;
    mxml_node_t *top = mxmlNewXML("1.0");
    // The element is created under top and belongs to that tree, so deleting top at the end frees
    // it as well.
    mxml_node_t *el = mxmlNewElement(top, "CNmea");
    ASSERT_EQ(nmeaSaveConfigKeys(el, &c), 0);
    const std::vector<std::string> want = {
        "NF", "DLVC", "DLVH", "DLVW", "DU", "HU", "LU", "PU", "SU", "CU", "CMU", "TU", "LAF",
        "LANU", "LAND", "LANLL", "LARU", "LARD", "LXTU", "LXTD", "LDPU", "LDPDR", "LDPSO",
        "LDPAL", "LCPU", "LCPD", "LCPT", "LCPIMMSI", "LDMU", "LDM"};
    // Comparing the whole list checks the order, and also that no key is missing, doubled or
    // added.
    EXPECT_EQ(childNames(el), want);
    EXPECT_STREQ(vt::mxmlNEGetAttr(el, "NF", "value"), "16");  // runtime bit dropped
    EXPECT_STREQ(vt::mxmlNEGetAttr(el, "LCPIMMSI", "value"), "4294967295");
    // Measures are written with four decimals and coordinates with six, trailing zeros included.
    EXPECT_STREQ(vt::mxmlNEGetAttr(el, "LDPSO", "value"), "-0.2500");
    EXPECT_STREQ(vt::mxmlNEGetAttr(el, "LANLL", "x"), "-1000.000000");
    EXPECT_STREQ(vt::mxmlNEGetAttr(el, "LDM", "r"), "1.2500");

    // Through text and back into a fresh context.
    char *text = mxmlSaveAllocString(top, MXML_NO_CALLBACK);
    ASSERT_NE(text, nullptr);
    mxml_node_t *top2 = vt::mxmlLoadStringTop(text);
    // The saved text comes from malloc and is the caller's to free. It goes after the parse, since
    // the second tree was built from it.
    free(text);
    nmea_conf_st r;
    // The target starts as zeros and not as the sentinel, so a field that equals the original must
    // have come from the file.
    std::memset(&r, 0, sizeof r);
    ASSERT_EQ(nmeaLoadConfigKeys(vt::mxmlFindElementOrSelf(top2, "CNmea"), &r), 0);
    EXPECT_EQ(r.flags, 0x10u);
    EXPECT_EQ(r.cpa_ignore_mmsi, 0xFFFFFFFFu);
    EXPECT_EQ(r.speed_unit, c.speed_unit);
    EXPECT_EQ(r.dist_unit, c.dist_unit);
    EXPECT_EQ(r.damp_wind, c.damp_wind);
    // -0.25 survives four decimals unchanged, so the round trip can be compared for equality. A
    // finer value would come back rounded.
    EXPECT_DOUBLE_EQ(r.sounder_offset, c.sounder_offset);
    EXPECT_DOUBLE_EQ(r.dim_bow, c.dim_bow);
    EXPECT_EQ(r.cpa_time, c.cpa_time);
    // The unset anchor comes back unset.
    EXPECT_EQ(r.anchor_lon, -1000.0);
    EXPECT_EQ(r.anchor_lat, -1000.0);
    mxmlDelete(top2);
    mxmlDelete(top);
}

TEST(NmeaConfig, NumbersIgnoreProcessLocale) {
    // German formatting uses a decimal comma, so code that follows the locale would save 33,0000
    // and would read 2.5 as 2.
    const char *loc = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!loc) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    nmea_conf_st c = sentinelConf();
    mxml_node_t *top = mxmlNewXML("1.0");
    mxml_node_t *el = mxmlNewElement(top, "CNmea");
    ASSERT_EQ(nmeaSaveConfigKeys(el, &c), 0);
    EXPECT_STREQ(vt::mxmlNEGetAttr(el, "LAND", "value"), "33.0000");
    Doc d("<LDPAL value=\"2.5\"/>");
    nmeaLoadConfigKeys(d.cnmea, &c);
    EXPECT_EQ(c.min_depth, 2.5);
    // The locale belongs to the whole process. It is set back so that later code calling strtod,
    // as the measure test does, reads decimal points again.
    std::setlocale(LC_ALL, "C");
    mxmlDelete(top);
}

} // namespace
