// What the instruments show, through their pure per-tick steps: texts,
// labels and titles in every unit, placeholders when data goes stale, the
// redraw steps, and the analog needles and scales.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "comm/dialfmt.h"
#include "gps/nmea_conf.h"
#include "gps/shipcom.h"

namespace {

// A ship record with an engine configuration; slots are made fresh or
// stale by their time stamps.
struct Ship {
    // The settings sit beside the record, not inside it, and both are passed to each step. A test
    // can therefore change a unit or a format between two ticks and see whether the step notices
    // it without any new data.
    nmea_conf_st conf;
    ship_st ship;
    Ship() {
        // Settings not named below stay at zero, so no case depends on leftover memory.
        std::memset(&conf, 0, sizeof conf);
        // Code 1 selects km/h, nautical miles with feet for short distances, metres of depth,
        // Celsius, true courses and decimal degrees; clock format 2 is the 24-hour clock. Table
        // rows that set no unit rely on these values, so changing one here changes their expected
        // texts and labels.
        conf.speed_unit = 1;
        conf.dist_unit = 1;
        conf.depth_unit = 1;
        conf.temp_unit = 1;
        conf.course_ref = 1;
        conf.clock_format = 2;
        conf.pos_format = 1;
        shipInit(&ship, nullptr);
        // The record's clock stands still: no test advances it, so a slot changes between fresh
        // and stale only through the two helpers below.
        ship.now = 1000000;
    }
    // Pairs with shipInit in the constructor. A copied Ship would run shipFree twice on the same
    // contents, which is why the helpers and lambdas take it by reference.
    ~Ship() { shipFree(&ship); }
    void fresh(int slot) { ship.sources[slot].time = ship.now; }
    // The age becomes the lifetime plus one, just past the limit. The value itself stays in the
    // record, so a step that ignored the time stamp would go on showing it.
    void stale(int slot) { ship.sources[slot].time = ship.now - ship.lifetime - 1; }
};

// A digital instrument of `kind` fed by the ship record.
struct Digi {
    int kind;
    // Held by reference, so whatever a test writes to the record or its settings after
    // construction is seen by the next tick. The Ship must outlive the instrument.
    Ship &s;
    digi_state_st st;
    digi_draw_st out;
    uint32_t flags = 0;
    // digiStart fills both the remembered state and the first face, so text, label and title can
    // be read before any tick. It reads the settings at this point, and units must be set earlier
    // if the creation face is to show them.
    Digi(int kind_, Ship &s_, int32_t tz = 0, const char *zone = "GMT") : kind(kind_), s(s_) {
        digiStart(kind, &st, &s.conf, tz, zone, &out);
    }
    bool tick() {
        // Clearing the output first means that text from an earlier tick cannot satisfy a later
        // check. It also means the texts are worth reading only after a tick that returned true.
        std::memset(&out, 0, sizeof out);
        return digiStep(kind, &st, &s.ship, &s.conf, flags, &out);
    }
    std::string text() const { return out.lines[0].text; }
    std::string label() const { return out.lines[0].label; }
    std::string title() const { return out.title; }
};

// ---------------------------------------------------------------- readouts

struct readout_case {
    const char *what;
    int kind;
    // Runs before the instrument is created, so it may change settings as well as values. It must
    // also freshen the slot the instrument reads; ODO alone has values shown without one.
    std::function<void(Ship &)> set;
    // A null text marks a case in which the first tick must draw nothing; label and title are then
    // not looked at.
    const char *text, *label, *title;
};

// The faces are segment-style strings: an x stands where the decimal point is unlit, so 200 km/h
// is 20x0, and d stands for the degree sign. Conversions can be followed by hand: 10.04 km/h /
// 1.852 = 5.42, shown as 5.4 knots, and 21.4 C * 1.8 + 32 = 70.52, shown as 71 F.
TEST(DigitalReadouts, FirstValueInEveryUnit) {
    // Distances change unit at 0.2 of the large one: 370.4 m is 0.2 NM and 321.8688 m is 0.2 mile,
    // and the limit itself already belongs to the large unit. Whole feet drop their fraction:
    // 321.8 m is 1055.8 ft and reads 105x5. For times, 600 s is still minutes and seconds, 601 s
    // is hours and minutes, and days begin above 172800 s, which is 48 hours.
    const readout_case cases[] = {
        {"SOG in knots", DK_SOG, [](Ship &s) { s.ship.sog = 10.04, s.conf.speed_unit = 3, s.fresh(SRC_SOG); },
         " 5.4", "KTS", "SOG"},
        {"SOG 200 km/h: unlit point", DK_SOG, [](Ship &s) { s.ship.sog = 200, s.fresh(SRC_SOG); }, "20x0", "KMH", "SOG"},
        {"STW in mph", DK_STW, [](Ship &s) { s.ship.stw = 18.52, s.conf.speed_unit = 2, s.fresh(SRC_STW); },
         "11.5", "MPH", "STW"},
        {"VMG in m/s", DK_VMG, [](Ship &s) { s.ship.vmg = 36, s.conf.speed_unit = 4, s.fresh(SRC_VMG); },
         "10.0", "MSec", "VMG"},
        {"speed unit out of range", DK_SOG, [](Ship &s) { s.ship.sog = 7, s.conf.speed_unit = 9, s.fresh(SRC_SOG); },
         " 7.0", "", "SOG"},
        {"COG 359.6 rounds to 000", DK_COG, [](Ship &s) { s.ship.cog_true = 359.6, s.fresh(SRC_COG_TRUE); },
         "000d", "True", "COG"},
        {"HDG magnetic", DK_HDG,
         [](Ship &s) { s.ship.heading_mag = 12.4, s.conf.course_ref = 2, s.fresh(SRC_HEADING_MAG); }, "012d", "Mag.",
         "HDG"},
        {"BTN true with the active point", DK_BTN,
         [](Ship &s) { s.ship.btn = 123.4, s.ship.route_active = 3, s.fresh(SRC_BTN); }, "123d", "True", "BTN [3]"},
        {"BTN magnetic wraps", DK_BTN,
         [](Ship &s) {
             // The variation is added and the sum brought back into the circle: 355 + 10 = 365,
             // shown as 005.
             s.ship.btn = 355, s.ship.variation = 10, s.conf.course_ref = 2, s.fresh(SRC_BTN);
         },
         "005d", "Mag.", "BTN [0]"},
        {"ROT -0.4", DK_ROT, [](Ship &s) { s.ship.rot = -0.4, s.fresh(SRC_ROT); }, "*000", "Deg/Min", "ROT"},
        {"ROT -120.5 away from zero", DK_ROT, [](Ship &s) { s.ship.rot = -120.5, s.fresh(SRC_ROT); }, "L121",
         "Deg/Min", "ROT"},
        {"ROT 5", DK_ROT, [](Ship &s) { s.ship.rot = 5, s.fresh(SRC_ROT); }, "R005", "Deg/Min", "ROT"},
        {"WTEMP in F", DK_WTEMP, [](Ship &s) { s.ship.water_temp = 21.4, s.conf.temp_unit = 2, s.fresh(SRC_WATER_TEMP); },
         " 71d", "F", "WTEMP"},
        {"WTEMP -3.2 C", DK_WTEMP, [](Ship &s) { s.ship.water_temp = -3.2, s.fresh(SRC_WATER_TEMP); }, " -3d", "C",
         "WTEMP"},
        {"WTEMP 5 C", DK_WTEMP, [](Ship &s) { s.ship.water_temp = 5, s.fresh(SRC_WATER_TEMP); }, "  5d", "C", "WTEMP"},
        {"WTEMP -10 C", DK_WTEMP, [](Ship &s) { s.ship.water_temp = -10, s.fresh(SRC_WATER_TEMP); }, "-10d", "C",
         "WTEMP"},
        {"WTEMP -15 C", DK_WTEMP, [](Ship &s) { s.ship.water_temp = -15, s.fresh(SRC_WATER_TEMP); }, "-15d", "C",
         "WTEMP"},
        {"WTEMP 40 C in F", DK_WTEMP,
         [](Ship &s) { s.ship.water_temp = 40, s.conf.temp_unit = 2, s.fresh(SRC_WATER_TEMP); }, "104d", "F", "WTEMP"},
        {"DBT 12.34 m", DK_DBT, [](Ship &s) { s.ship.depth_transducer = 12.34, s.fresh(SRC_DEPTH_TRANSDUCER); }, "12.3",
         "M", "Depth (DBT)"},
        {"DBT 34.5 m: whole metres", DK_DBT,
         [](Ship &s) { s.ship.depth_transducer = 34.5, s.fresh(SRC_DEPTH_TRANSDUCER); }, " 3x5", "M", "Depth (DBT)"},
        {"DBS 12.34 m in feet", DK_DBS,
         [](Ship &s) { s.ship.depth_surface = 12.34, s.conf.depth_unit = 2, s.fresh(SRC_DEPTH_SURFACE); }, " 4x1", "Ft",
         "Depth (DBS)"},
        {"DBK 3 m in feet", DK_DBK,
         [](Ship &s) { s.ship.depth_keel = 3, s.conf.depth_unit = 2, s.fresh(SRC_DEPTH_KEEL); }, " 9.8", "Ft",
         "Depth (DBK)"},
        {"DTN 300 m, NM: feet", DK_DTN,
         [](Ship &s) { s.ship.dtn = 300, s.ship.route_active = 2, s.fresh(SRC_DTN); }, "98x4", "ft", "DTN [2]"},
        {"DTN 5000 m, NM", DK_DTN, [](Ship &s) { s.ship.dtn = 5000, s.ship.route_active = 7, s.fresh(SRC_DTN); }, " 2.7",
         "NM", "DTN [7]"},
        {"DTD just below 370.4 m: feet", DK_DTD, [](Ship &s) { s.ship.dtd = 370.39, s.fresh(SRC_DTD); }, "121x5", "ft",
         "DTD"},
        {"DTD at 370.4 m: NM", DK_DTD, [](Ship &s) { s.ship.dtd = 370.4, s.fresh(SRC_DTD); }, " 0.2", "NM", "DTD"},
        {"DTD below 321.8688 m, miles: feet", DK_DTD,
         [](Ship &s) { s.ship.dtd = 321.8, s.conf.dist_unit = 2, s.fresh(SRC_DTD); }, "105x5", "ft", "DTD"},
        {"DTD at 321.8688 m, miles", DK_DTD,
         [](Ship &s) { s.ship.dtd = 321.8688, s.conf.dist_unit = 2, s.fresh(SRC_DTD); }, " 0.2", "Mi", "DTD"},
        {"DTD below 1000 m, km: metres", DK_DTD,
         [](Ship &s) { s.ship.dtd = 999, s.conf.dist_unit = 3, s.fresh(SRC_DTD); }, "99x9", "m", "DTD"},
        {"DTD at 1000 m, km", DK_DTD, [](Ship &s) { s.ship.dtd = 1000, s.conf.dist_unit = 3, s.fresh(SRC_DTD); }, " 1.0",
         "Km", "DTD"},
        {"DTD metres stay metres", DK_DTD,
         [](Ship &s) { s.ship.dtd = 5000, s.conf.dist_unit = 4, s.fresh(SRC_DTD); }, "500x0", "m", "DTD"},
        {"ODO 0.4 m, km", DK_ODO, [](Ship &s) { s.ship.odometer = 0.4, s.conf.dist_unit = 3; }, " 0.4", "m", "ODO"},
        {"XTE -25 m: upper arrow", DK_XTE, [](Ship &s) { s.ship.xte = -25, s.conf.dist_unit = 4, s.fresh(SRC_XTE); },
         ">25.0", "m", "XTE"},
        {"XTE 25 m: lower arrow", DK_XTE, [](Ship &s) { s.ship.xte = 25, s.conf.dist_unit = 4, s.fresh(SRC_XTE); },
         "<25.0", "m", "XTE"},
        {"XTE zero counts as positive", DK_XTE, [](Ship &s) { s.ship.xte = 0, s.fresh(SRC_XTE); }, "< 0.0", "ft", "XTE"},
        {"XTE 185200 m is still shown", DK_XTE, [](Ship &s) { s.ship.xte = 185200, s.fresh(SRC_XTE); }, "<10x0", "NM",
         "XTE"},
        {"XTE beyond 185200 m", DK_XTE, [](Ship &s) { s.ship.xte = -200000, s.fresh(SRC_XTE); }, "X0FF", "NM", "XTE"},
        {"ETEN 59 s", DK_ETEN, [](Ship &s) { s.ship.ete_next = 59, s.fresh(SRC_ETE_NEXT); }, "00:59", "M:S", "ETE NEXT"},
        {"ETEN 600 s", DK_ETEN, [](Ship &s) { s.ship.ete_next = 600, s.fresh(SRC_ETE_NEXT); }, "10:00", "M:S",
         "ETE NEXT"},
        {"ETEN 601 s", DK_ETEN, [](Ship &s) { s.ship.ete_next = 601, s.fresh(SRC_ETE_NEXT); }, "00:10", "H:M",
         "ETE NEXT"},
        {"ETED 172800 s", DK_ETED, [](Ship &s) { s.ship.ete_dest = 172800, s.fresh(SRC_ETE_DEST); }, "48:00", "H:M",
         "ETE DEST"},
        {"ETED 172801 s", DK_ETED, [](Ship &s) { s.ship.ete_dest = 172801, s.fresh(SRC_ETE_DEST); }, "2:00:00", "D:H:M",
         "ETE DEST"},
        {"ETED at the 32-bit limit", DK_ETED, [](Ship &s) { s.ship.ete_dest = INT32_MAX, s.fresh(SRC_ETE_DEST); },
         "24855:03:14", "D:H:M", "ETE DEST"},
        {"ETE negative: placeholder", DK_ETEN, [](Ship &s) { s.ship.ete_next = -5, s.fresh(SRC_ETE_NEXT); }, nullptr,
         nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Ship s;
        c.set(s);
        // Created after the setter, so the creation face and the first tick use the same settings.
        Digi d(c.kind, s);
        if (!c.text) {
            // The slot is fresh but the value cannot be shown. Since the face already carries the
            // placeholder, drawing it again would be a needless repaint.
            EXPECT_FALSE(d.tick()) << "the creation face already shows the placeholder";
            continue;
        }
        ASSERT_TRUE(d.tick());
        EXPECT_EQ(c.text, d.text());
        EXPECT_EQ(c.label, d.label());
        EXPECT_EQ(c.title, d.title());
        // These readouts use one line; only the position uses two.
        EXPECT_EQ(1, d.out.count);
        // Must come last: this tick clears the output that the checks above read.
        EXPECT_FALSE(d.tick()) << "an unchanged record draws nothing";
    }
}

// The creation face: placeholder digits with the labels the settings give.
TEST(DigitalReadouts, CreationFaces) {
    // Labels here come from the settings alone, as there is no value yet. Distances start with
    // their short unit, so kilometres give m and miles give ft. The time-to-go label stays empty
    // because M:S, H:M or D:H:M depends on the value, and BTN has no point number in its title
    // yet.
    struct face_case {
        int kind;
        std::function<void(nmea_conf_st &)> set;
        const char *text, *label, *title;
    } cases[] = {
        {DK_SOG, [](nmea_conf_st &c) { c.speed_unit = 3; }, "--x-", "KTS", "SOG"},
        {DK_COG, [](nmea_conf_st &c) { c.course_ref = 2; }, "---d", "Mag.", "COG"},
        {DK_BTN, [](nmea_conf_st &) {}, "---d", "True", "BTN"},
        {DK_ROT, [](nmea_conf_st &) {}, "*---", "Deg/Min", "ROT"},
        {DK_WTEMP, [](nmea_conf_st &c) { c.temp_unit = 2; }, "---d", "F", "WTEMP"},
        {DK_DBS, [](nmea_conf_st &c) { c.depth_unit = 2; }, "--x-", "Ft", "Depth (DBS)"},
        {DK_ODO, [](nmea_conf_st &c) { c.dist_unit = 3; }, "--x-", "m", "ODO"},
        {DK_DTN, [](nmea_conf_st &) {}, "--x-", "ft", "DTN"},
        {DK_DTD, [](nmea_conf_st &c) { c.dist_unit = 2; }, "--x-", "ft", "DTD"},
        {DK_XTE, [](nmea_conf_st &c) { c.dist_unit = 4; }, "X--x-", "m", "XTE"},
        {DK_ETEN, [](nmea_conf_st &) {}, "--|--", "", "ETE NEXT"},
        {DK_ETAN, [](nmea_conf_st &) {}, "--|--", "", "ETA NEXT (GMT+1)"},
        {DK_ETAD, [](nmea_conf_st &) {}, "--|--", "", "ETA DEST (GMT+1)"},
        {DK_TDAY, [](nmea_conf_st &) {}, "--|--", "", "Clock (GMT+1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        Ship s;
        c.set(s.conf);
        // A zone is given to every kind, but only the arrival times and the clock carry its name
        // in their titles.
        Digi d(c.kind, s, 3600, "GMT+1");
        EXPECT_EQ(c.text, d.text());
        EXPECT_EQ(c.label, d.label());
        EXPECT_EQ(c.title, d.title());
    }
}

// Going stale: the placeholder once, the value again at once when it returns.
TEST(DigitalReadouts, StaleAndBack) {
    struct stale_case {
        int kind, slot;
        // Takes a double for every kind so one table can serve them all. For ETED the cast turns
        // both 0.1 and 0.05 into 0, so the value that returns is exactly the one drawn before the
        // loss.
        std::function<void(Ship &, double)> set;
        const char *placeholder, *label;
    } cases[] = {
        {DK_SOG, SRC_SOG, [](Ship &s, double v) { s.ship.sog = v; }, "--x-", "KMH"},
        {DK_COG, SRC_COG_TRUE, [](Ship &s, double v) { s.ship.cog_true = v; }, "---d", "True"},
        {DK_ROT, SRC_ROT, [](Ship &s, double v) { s.ship.rot = v; }, "*---", "Deg/Min"},
        {DK_WTEMP, SRC_WATER_TEMP, [](Ship &s, double v) { s.ship.water_temp = v; }, "---d", "C"},
        {DK_DBT, SRC_DEPTH_TRANSDUCER, [](Ship &s, double v) { s.ship.depth_transducer = v; }, "--x-", "M"},
        {DK_DTN, SRC_DTN, [](Ship &s, double v) { s.ship.dtn = v; }, "--x-", "ft"},
        {DK_XTE, SRC_XTE, [](Ship &s, double v) { s.ship.xte = v; }, "X--x-", "ft"},
        {DK_ETED, SRC_ETE_DEST, [](Ship &s, double v) { s.ship.ete_dest = (int32_t)v; }, "--|--", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.placeholder);
        Ship s;
        Digi d(c.kind, s);
        // Small enough that 0.05 later lies within the redraw step of each kind listed. For speed
        // the difference is 0.05 against a step of 0.1, so a redraw on return proves that the loss
        // discarded the remembered value.
        c.set(s, 0.1);
        s.fresh(c.slot);
        ASSERT_TRUE(d.tick());
        s.stale(c.slot);
        ASSERT_TRUE(d.tick());
        EXPECT_EQ(c.placeholder, d.text());
        EXPECT_EQ(c.label, d.label());
        // The state has to remember that the placeholder is on screen; otherwise a silent sensor
        // would cause a repaint on every tick.
        EXPECT_FALSE(d.tick()) << "the placeholder is drawn once";
        // Back within the step of the remembered value: drawn at once.
        c.set(s, 0.05);
        s.fresh(c.slot);
        ASSERT_TRUE(d.tick());
        // Only the absence of the placeholder is checked, since the digits differ from kind to
        // kind.
        EXPECT_NE(c.placeholder, d.text());
    }
    // A depth back after its loss shows its value at once.
    Ship s;
    Digi d(DK_DBS, s);
    s.ship.depth_surface = 0.1;
    s.fresh(SRC_DEPTH_SURFACE);
    d.tick();
    s.stale(SRC_DEPTH_SURFACE);
    d.tick();
    s.ship.depth_surface = 0.05;
    s.fresh(SRC_DEPTH_SURFACE);
    ASSERT_TRUE(d.tick());
    // 0.05 rounds to the same text that 0.1 gave before the loss, so the face must be redrawn even
    // when its digits end up as they were.
    EXPECT_EQ(" 0.1", d.text());
}

// Each readout redraws only when its value moved by more than its step.
TEST(DigitalReadouts, RedrawSteps) {
    struct step_case {
        const char *what;
        int kind, slot;
        std::function<void(Ship &, double)> set;
        // The three values are fed in this order, and the last two are both measured from the
        // first. SOG goes 10.04, 10.12, 10.15: the last is only 0.03 above the one before but 0.11
        // above the drawn one. A step that remembered the last value seen, not the last drawn,
        // would let a slow drift go unshown for good.
        double from, same, moved;
    } cases[] = {
        {"SOG 0.1 km/h", DK_SOG, SRC_SOG, [](Ship &s, double v) { s.ship.sog = v; }, 10.04, 10.12, 10.15},
        {"STW 0.1 km/h", DK_STW, SRC_STW, [](Ship &s, double v) { s.ship.stw = v; }, 5, 5.1, 5.2},
        {"depth 0.1 m", DK_DBK, SRC_DEPTH_KEEL, [](Ship &s, double v) { s.ship.depth_keel = v; }, 5, 4.95, 4.85},
        {"WTEMP 0.2 C", DK_WTEMP, SRC_WATER_TEMP, [](Ship &s, double v) { s.ship.water_temp = v; }, 20, 20.15, 20.25},
        {"ODO 1 m", DK_ODO, -1, [](Ship &s, double v) { s.ship.odometer = v; }, 1000, 1001, 1001.5},
        {"DTD 0.3 m", DK_DTD, SRC_DTD, [](Ship &s, double v) { s.ship.dtd = v; }, 100, 100.3, 100.4},
        {"XTE 0.3 m", DK_XTE, SRC_XTE, [](Ship &s, double v) { s.ship.xte = v; }, 10, 10.25, 10.4},
        {"COG whole degrees", DK_COG, SRC_COG_TRUE, [](Ship &s, double v) { s.ship.cog_true = v; }, 10.1, 10.4, 10.6},
        {"ROT 2 deg/min", DK_ROT, SRC_ROT, [](Ship &s, double v) { s.ship.rot = v; }, 2, 3.4, 3.6},
        {"ETE seconds", DK_ETEN, SRC_ETE_NEXT, [](Ship &s, double v) { s.ship.ete_next = (int32_t)v; }, 100, 100, 101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Ship s;
        Digi d(c.kind, s);
        // The odometer has no slot, marked by -1, which must not be used as an index into the
        // sources.
        if (c.slot >= 0) s.fresh(c.slot);
        c.set(s, c.from);
        ASSERT_TRUE(d.tick());
        c.set(s, c.same);
        // Some rows sit on the limit itself: the odometer moves exactly 1 m, from 1000 to 1001,
        // and must stay quiet, so the step has to be exceeded.
        EXPECT_FALSE(d.tick());
        c.set(s, c.moved);
        EXPECT_TRUE(d.tick());
    }
    // ROT compares whole degrees, not raw values. 2.4 rounds to 2 and changes nothing, while 3.6
    // rounds to 4, two away from the drawn 2, and redraws although the raw change is only 1.6.
    Ship s;
    Digi rot(DK_ROT, s);
    s.fresh(SRC_ROT);
    s.ship.rot = 2;
    rot.tick();
    EXPECT_EQ("R002", rot.text());
    s.ship.rot = 2.4;
    EXPECT_FALSE(rot.tick());
    s.ship.rot = 3.6;
    ASSERT_TRUE(rot.tick());
    EXPECT_EQ("R004", rot.text());
}

// The reference selects the slot, the value and the label together. A change of the setting has to
// redraw by itself, because the record has not changed and no step in the value can be relied on.
TEST(DigitalReadouts, CourseReferenceSwitch) {
    Ship s;
    Digi d(DK_COG, s);
    s.ship.cog_true = 100, s.ship.cog_mag = 98;
    s.fresh(SRC_COG_TRUE);
    s.fresh(SRC_COG_MAG);
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("100d", d.text());
    s.conf.course_ref = 2;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("098d", d.text());
    EXPECT_EQ("Mag.", d.label());
    EXPECT_FALSE(d.tick());
    // The true course is still fresh here, yet the face must show the placeholder: the instrument
    // does not fall back to the other reference, which would put a true value under a magnetic
    // label.
    s.stale(SRC_COG_MAG);
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("---d", d.text());
    EXPECT_EQ("Mag.", d.label());
    // Switching while stale redraws the placeholder with its new label.
    s.stale(SRC_COG_TRUE);
    s.conf.course_ref = 1;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("---d", d.text());
    EXPECT_EQ("True", d.label());
    EXPECT_FALSE(d.tick());
}

// Crossing the track at the same distance turns the steer arrow round.
TEST(DigitalReadouts, XteRedrawsWhenTheSideChanges) {
    Ship s;
    s.conf.dist_unit = 4;
    Digi d(DK_XTE, s);
    s.fresh(SRC_XTE);
    s.ship.xte = 25;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("<25.0", d.text());
    // The distance is 25 m on both sides. A comparison of distances alone would find no change and
    // leave the arrow pointing away from the track.
    s.ship.xte = -25;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ(">25.0", d.text());
    // On the same side the usual 0.3 m step applies again, and 0.1 m is within it.
    s.ship.xte = -25.1;
    EXPECT_FALSE(d.tick());
}

// BTN and DTN name the active route point: a new point redraws the title.
TEST(DigitalReadouts, ActivePointChangeRedraws) {
    for (int kind : {DK_BTN, DK_DTN}) {
        Ship s;
        Digi d(kind, s);
        // Both slots are freshened so that one body serves both kinds, each of which reads its
        // own.
        s.fresh(SRC_BTN);
        s.fresh(SRC_DTN);
        s.ship.btn = 45;
        s.ship.dtn = 5000;
        s.ship.route_active = 3;
        ASSERT_TRUE(d.tick());
        EXPECT_EQ(kind == DK_BTN ? "BTN [3]" : "DTN [3]", d.title());
        // Bearing and distance stay as they are, so only the new point number can cause this
        // redraw.
        s.ship.route_active = 4;
        ASSERT_TRUE(d.tick());
        EXPECT_EQ(kind == DK_BTN ? "BTN [4]" : "DTN [4]", d.title());
        EXPECT_FALSE(d.tick());
        s.stale(SRC_BTN);
        s.stale(SRC_DTN);
        ASSERT_TRUE(d.tick());
        // Without a value the title drops the bracketed number, though route_active still holds 4.
        EXPECT_EQ(kind == DK_BTN ? "BTN" : "DTN", d.title());
    }
}

// ---------------------------------------------------------------- arrival times

TEST(ArrivalTimes, Table) {
    struct eta_case {
        const char *what;
        // Seconds: the offset of the zone, the time of day in UTC and the time to go. The local
        // time is wrapped into one day before the time to go is added, and the day mark counts
        // from there. With 7200 + 82800 the local time is 01:00, and 60 s more gives 01:01 without
        // a mark. In the first row 23:50 plus 1200 s passes midnight and gives 00:10 with [+1D].
        int32_t tz, day_seconds, ete;
        int clock_format;
        const char *text, *label;
    } cases[] = {
        {"next day, 24-hour", 0, 23 * 3600 + 50 * 60, 1200, 2, "00:10", "[+1D] 24H"},
        {"afternoon, 12-hour", 0, 12 * 3600, 3900, 1, "01:05", "PM"},
        {"after midnight, 12-hour shows 12", 0, 30 * 60, 0, 1, "12:30", "AM"},
        {"noon, 12-hour", 0, 12 * 3600 + 60, 0, 1, "12:01", "PM"},
        {"zone before UTC wraps back a day", -3600, 1800, 0, 2, "23:30", "24H"},
        {"zone after UTC wraps forward", 7200, 23 * 3600, 60, 2, "01:01", "24H"},
        {"several days", 0, 0, 3 * 86400 + 3600, 2, "01:00", "[+3D] 24H"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Ship s;
        s.conf.clock_format = c.clock_format;
        // Format and zone are settled before creation; the time and the time to go come
        // afterwards, as they would from a port.
        Digi d(DK_ETAN, s, c.tz, "GMT");
        s.ship.day_seconds = c.day_seconds;
        s.ship.ete_next = c.ete;
        s.fresh(SRC_TIME);
        s.fresh(SRC_ETE_NEXT);
        ASSERT_TRUE(d.tick());
        EXPECT_EQ(c.text, d.text());
        EXPECT_EQ(c.label, d.label());
        EXPECT_EQ("ETA NEXT (GMT)", d.title());
    }
}

// An arrival time has two inputs, each with its own slot and its own remembered value. Either one
// can force a redraw or the placeholder.
TEST(ArrivalTimes, StepsPlaceholdersAndNegativeTimeToGo) {
    Ship s;
    Digi d(DK_ETAD, s, 0, "GMT");
    s.ship.day_seconds = 1000;
    s.ship.ete_dest = 500;
    s.fresh(SRC_TIME);
    s.fresh(SRC_ETE_DEST);
    ASSERT_TRUE(d.tick());
    // Each input moves by 10 s in opposite directions, so the arrival stays at 1500 s of the day,
    // as it normally does while time simply passes.
    s.ship.day_seconds = 1010, s.ship.ete_dest = 490;
    EXPECT_FALSE(d.tick()) << "both moved less than 11 s";
    // Only 1 s after the previous tick but 11 s after the drawn value of 1000, which is the one
    // that counts.
    s.ship.day_seconds = 1011;
    EXPECT_TRUE(d.tick());
    // Either slot stale: the placeholder once.
    s.stale(SRC_TIME);
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("--|--", d.text());
    EXPECT_EQ("", d.label());
    EXPECT_FALSE(d.tick());
    s.fresh(SRC_TIME);
    EXPECT_TRUE(d.tick()) << "back within the step: drawn at once";
    // A negative time to go has no arrival time.
    s.ship.ete_dest = -100;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("--|--", d.text());
    // Time of day plus the longest time to go: no 32-bit overflow.
    s.ship.day_seconds = 86399;
    // 86399 + 2147483647 = 2147570046 s, beyond a signed 32-bit integer. Divided by 86400 this is
    // 24856 days and 11646 s, which is 03:14, so the sum needs a wider type.
    s.ship.ete_dest = INT32_MAX;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("03:14", d.text());
    // With position 0, rfind only accepts a match at the very start, so this tests the prefix and
    // leaves the rest of the label open.
    EXPECT_EQ(0, std::string(d.label()).rfind("[+24856D]", 0)) << d.label();
}

// ---------------------------------------------------------------- clock

TEST(Clock, TimeOfDay) {
    Ship s;
    s.conf.clock_format = 1;
    Digi d(DK_TDAY, s, 3600, "GMT+1");
    s.fresh(SRC_TIME);
    s.ship.day_seconds = 13 * 3600 + 5 * 60 + 7;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("02:05", d.text()); // 14:05:07 local, an odd second
    EXPECT_EQ("PM", d.label());
    EXPECT_EQ("Clock (GMT+1)", d.title());
    // Second 8 is even, and the colon goes dark, written as |. Blinking follows the parity of the
    // second, not the number of ticks.
    s.ship.day_seconds++;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("02|05", d.text());
    // The colon stays lit with display flag 0x2.
    d.flags = 0x2;
    s.ship.day_seconds++;
    ASSERT_TRUE(d.tick());
    // Two seconds are stepped because 9 is odd and would be lit anyway. At second 10 only the flag
    // can keep the colon lit.
    s.ship.day_seconds++;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("02:05", d.text());
    // Hour 0 of the 12-hour clock is 12.
    s.ship.day_seconds = 23 * 3600 + 15 * 60; // 00:15 local
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("12:15", d.text());
    EXPECT_EQ("AM", d.label());
    // 24-hour clock; a change of the clock format shows with the next second.
    s.conf.clock_format = 2;
    EXPECT_FALSE(d.tick());
    s.ship.day_seconds++;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("00:15", d.text());
    EXPECT_EQ("24H", d.label());
}

// A time that stops changing counts as lost even while its slot stays fresh. The step counts
// unchanged ticks, shows the placeholder on the 20th and then draws the time again, so a frozen
// clock gives itself away by flickering.
TEST(Clock, FrozenAndStale) {
    Ship s;
    Digi d(DK_TDAY, s, 0, "GMT");
    s.fresh(SRC_TIME);
    s.ship.day_seconds = 3600;
    ASSERT_TRUE(d.tick());
    // These are ticks 1 to 19. The assertion stops the test at the first early redraw, since the
    // tick counted as the 20th below would otherwise be a different one.
    for (int i = 1; i < 20; i++) ASSERT_FALSE(d.tick()) << "tick " << i;
    ASSERT_TRUE(d.tick()) << "20 ticks without a change";
    EXPECT_EQ("--|--", d.text());
    ASSERT_TRUE(d.tick()) << "then the time again";
    // 3600 s is 01:00:00, an even second, hence the dark colon.
    EXPECT_EQ("01|00", d.text());
    s.stale(SRC_TIME);
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("--|--", d.text());
    EXPECT_FALSE(d.tick());
    s.fresh(SRC_TIME);
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("01|00", d.text());
}

// ---------------------------------------------------------------- position

TEST(Position, Formats) {
    struct pos_case {
        double lat, lon;
        int format;
        // Minutes are rounded, but seconds are cut: 52.37412 gives 22.4472 minutes, shown as
        // 22.447, and 26.83 seconds, shown as 26. Format 4 is out of range and falls back to
        // decimal degrees. The hemisphere must come from the sign of the value, as -0.5 has 0
        // whole degrees and still reads S. Padding must follow the rounded number, or 9.999996
        // would become 010.00000.
        const char *lat_text, *lon_text;
    } cases[] = {
        {52.37412, 4.89521, 1, "N 52.37412d", "E004.89521d"},
        {52.37412, 4.89521, 2, "N 52d22.447m", "E004d53.713m"},
        {52.37412, 4.89521, 3, "N 52d22m26s", "E004d53m42s"},
        {52.37412, 4.89521, 4, "N 52.37412d", "E004.89521d"},
        {-33.5, 151.25, 1, "S 33.50000d", "E151.25000d"},
        {-33.5, -71.6, 2, "S 33d30.000m", "W071d36.000m"},
        // Rounding up to the next ten keeps the width.
        {9.999996, 9.999996, 1, "N 10.00000d", "E010.00000d"},
        {-0.5, 99.999996, 1, "S 00.50000d", "E100.00000d"},
        {1 + 9.9996 / 60, 12 + 9.9996 / 60, 2, "N 01d10.000m", "E012d10.000m"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lat_text);
        Ship s;
        s.conf.pos_format = c.format;
        Digi d(DK_POS, s);
        // Two slots are involved: SRC_POSFIX says that the receiver is heard, SRC_POS that it has
        // a fix. Coordinates appear only with both.
        s.fresh(SRC_POSFIX);
        s.fresh(SRC_POS);
        s.ship.lat = c.lat, s.ship.lon = c.lon;
        ASSERT_TRUE(d.tick());
        ASSERT_EQ(2, d.out.count);
        EXPECT_EQ(c.lat_text, std::string(d.out.lines[0].text));
        EXPECT_EQ(c.lon_text, std::string(d.out.lines[1].text));
        EXPECT_EQ("Lat", std::string(d.out.lines[0].label));
        EXPECT_EQ("Lon", std::string(d.out.lines[1].label));
        EXPECT_EQ("Position", d.title());
    }
}

// Walks through three states: silent receiver, receiver without a fix, and position. The state is
// remembered, so each change redraws once and a repeated tick in the same state stays quiet.
TEST(Position, ReceiverAndFixStates) {
    Ship s;
    s.conf.pos_format = 2;
    Digi d(DK_POS, s);
    // Read straight from the creation face, which already counts as the silent state; that is why
    // the tick below has nothing to draw.
    EXPECT_EQ("No GPS Data", d.title());
    EXPECT_EQ("* --d--.---m", std::string(d.out.lines[0].text));
    EXPECT_EQ("*---d--.---m", std::string(d.out.lines[1].text));
    EXPECT_FALSE(d.tick());
    // Receiver heard, no fix: zeros.
    s.fresh(SRC_POSFIX);
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("No Fix", d.title());
    EXPECT_EQ("N 00d00.000m", std::string(d.out.lines[0].text));
    EXPECT_EQ("E000d00.000m", std::string(d.out.lines[1].text));
    // The new format is picked up only by the next real redraw. The position below is the first
    // face to use it.
    s.conf.pos_format = 1;
    EXPECT_FALSE(d.tick()) << "a format change alone draws nothing";
    s.stale(SRC_POSFIX);
    s.fresh(SRC_POSFIX);
    s.ship.lat = 52.0, s.ship.lon = 4.0;
    s.fresh(SRC_POS);
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("Position", d.title());
    EXPECT_EQ("N 52.00000d", std::string(d.out.lines[0].text));
    // Well under the step of the position. The next change brings the total to 0.000025 degrees
    // from the drawn latitude, which is enough to redraw.
    s.ship.lat += 0.000005;
    EXPECT_FALSE(d.tick());
    s.ship.lat += 0.00002;
    EXPECT_TRUE(d.tick());
    // Fix lost while the receiver talks.
    s.stale(SRC_POS);
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("No Fix", d.title());
    // The hemisphere letters are part of the expected text: S and W after a lost fix, N and E
    // before the first one.
    EXPECT_EQ("S 00.00000d", std::string(d.out.lines[0].text));
    EXPECT_EQ("W000.00000d", std::string(d.out.lines[1].text));
    EXPECT_FALSE(d.tick());
    // Receiver silent too.
    s.stale(SRC_POSFIX);
    ASSERT_TRUE(d.tick());
    EXPECT_EQ("No GPS Data", d.title());
    // The dashes now follow decimal degrees, as the format was changed since creation, when they
    // had the pattern of degrees and minutes.
    EXPECT_EQ("* --.-----d", std::string(d.out.lines[0].text));
}

// ---------------------------------------------------------------- analog

struct Analog {
    int kind;
    Ship &s;
    analog_state_st st;
    analog_draw_st out;
    // Unlike Digi, the output is not cleared between ticks, so needle and title should be read
    // after a tick that returned true.
    Analog(int kind_, Ship &s_) : kind(kind_), s(s_) { analogStart(kind, &st, &s.conf, &out); }
    bool tick() { return analogStep(kind, &st, &s.ship, &s.conf, &out); }
    // The digits are read from the state, where they are kept between draws. A tick that moves
    // only the needle must leave them as they were.
    std::string text() const { return st.digit_line.text; }
    std::string label() const { return st.digit_line.label; }
};

// Before any data the needle rests at 0 and the digits show the placeholder. The hull mode goes
// with the wind angles, the relative set and the anchor, while the dials for compass directions
// have mode 0 and carry their labels above the digits.
TEST(AnalogInstruments, StartFaces) {
    struct start_case {
        int kind;
        const char *title, *label, *label2;
        uint32_t flags;
        int mode;
    } cases[] = {
        {DK_AWA, "Wind[A]", "KMH", "", 0, AD_MODE_HULL},
        {DK_TWA, "Wind[T]", "KMH", "", 0, AD_MODE_HULL},
        {DK_TWD, "Wind[T]", "KMH", "", DL_LABELS_ABOVE, 0},
        {DK_COGA, "COG[T]", "KMH", "SOG", DL_LABELS_ABOVE | DL_LABEL2, 0},
        {DK_HDGA, "HDG[T]", "KMH", "STW", DL_LABELS_ABOVE | DL_LABEL2, 0},
        {DK_BTNA, "BTN[T]", "KMH", "VMG", DL_LABELS_ABOVE | DL_LABEL2, 0},
        {DK_SDD, "SET[T]", "KMH", "DRIFT", DL_LABELS_ABOVE | DL_LABEL2, 0},
        {DK_SDA, "SET[A]", "KMH", "DRIFT", DL_LABELS_ABOVE | DL_LABEL2, AD_MODE_HULL},
        {DK_ANCHOR, "Anchor", "ft", "", 0, AD_MODE_HULL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        Ship s;
        Analog a(c.kind, s);
        EXPECT_EQ(c.title, std::string(a.out.title));
        EXPECT_TRUE(a.out.has_line);
        EXPECT_EQ(0.0, a.out.needle);
        EXPECT_EQ(c.mode, a.out.mode);
        EXPECT_EQ("--x-", a.text());
        EXPECT_EQ(c.label, a.label());
        EXPECT_EQ(c.label2, std::string(a.st.digit_line.label2));
        EXPECT_EQ(c.flags, a.st.digit_line.flags);
        EXPECT_FALSE(a.tick()) << "nothing fresh: nothing new";
    }
    Ship s;
    // The rudder is checked apart from the table because it has no digit line and its needle rests
    // at 180, which is amidships.
    Analog rda(DK_RDA, s);
    EXPECT_EQ(180.0, rda.out.needle);
    EXPECT_FALSE(rda.out.has_line);
    EXPECT_EQ(std::string("Rudder"), rda.out.title);
}

// Angles to port are negative in the record and turn into the upper half of the circle: -30 + 360
// = 330. The rudder needle is 180 minus twice the angle, so 10 to starboard gives 160 and 35 to
// port gives 250.
TEST(AnalogInstruments, Needles) {
    struct needle_case {
        const char *what;
        int kind;
        std::function<void(Ship &)> set;
        // Not always within 0 to 360: SDD magnetic gives 355 + 10 = 365 and SDA gives 90 - 120 =
        // -30. As rotations these equal 5 and 330, but code that uses the needle as an index or
        // compares it with a range must allow for them.
        double needle;
        const char *title;
    } cases[] = {
        {"AWA to port", DK_AWA, [](Ship &s) { s.ship.awa = -30, s.fresh(SRC_AWA); }, 330, "Wind[A]"},
        {"AWA to starboard", DK_AWA, [](Ship &s) { s.ship.awa = 45, s.fresh(SRC_AWA); }, 45, "Wind[A]"},
        {"TWA", DK_TWA, [](Ship &s) { s.ship.twa = -90, s.fresh(SRC_TWA); }, 270, "Wind[T]"},
        {"TWD magnetic", DK_TWD, [](Ship &s) { s.conf.course_ref = 2, s.ship.twd_mag = 200, s.fresh(SRC_TWD_MAG); },
         200, "Wind[M]"},
        {"COGA magnetic", DK_COGA, [](Ship &s) { s.conf.course_ref = 2, s.ship.cog_mag = 77, s.fresh(SRC_COG_MAG); }, 77,
         "COG[M]"},
        {"HDGA true", DK_HDGA, [](Ship &s) { s.ship.heading_true = 12.5, s.fresh(SRC_HEADING_TRUE); }, 12.5, "HDG[T]"},
        {"BTNA whole degrees", DK_BTNA, [](Ship &s) { s.ship.btn = 123.4, s.fresh(SRC_BTN); }, 123, "BTN[T]"},
        {"BTNA magnetic", DK_BTNA,
         [](Ship &s) { s.conf.course_ref = 2, s.ship.btn = 355.4, s.ship.variation = 10, s.fresh(SRC_BTN); }, 5,
         "BTN[M]"},
        {"SDD magnetic is not wrapped", DK_SDD,
         [](Ship &s) { s.conf.course_ref = 2, s.ship.set = 355, s.ship.variation = 10, s.fresh(SRC_SET); }, 365,
         "SET[M]"},
        {"SDA relative to the bow", DK_SDA,
         [](Ship &s) { s.ship.set = 90, s.ship.heading_true = 120, s.fresh(SRC_SET), s.fresh(SRC_HEADING_TRUE); }, -30,
         "SET[A]"},
        {"SDA needs the heading", DK_SDA, [](Ship &s) { s.ship.set = 90, s.fresh(SRC_SET); }, 0, nullptr},
        {"RDA starboard", DK_RDA, [](Ship &s) { s.ship.rudder_stbd = 10, s.fresh(SRC_RUDDER_STBD); }, 160, "Rudder"},
        {"RDA port", DK_RDA, [](Ship &s) { s.ship.rudder_stbd = -35, s.fresh(SRC_RUDDER_STBD); }, 250, "Rudder"},
        {"ANCHOR bearing", DK_ANCHOR, [](Ship &s) { s.ship.anchor_bearing = 200, s.fresh(SRC_ANCHOR_BEARING); }, 200,
         "Anchor"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Ship s;
        c.set(s);
        Analog a(c.kind, s);
        if (!c.title) {
            // The set is fresh, but without a heading no angle to the bow can be formed, so the
            // resting needle stays.
            EXPECT_FALSE(a.tick());
            continue;
        }
        ASSERT_TRUE(a.tick());
        EXPECT_DOUBLE_EQ(c.needle, a.out.needle);
        EXPECT_EQ(c.title, std::string(a.out.title));
        EXPECT_FALSE(a.tick());
    }
}

// The three dials have different rules for when the needle moves, each measured from the last
// drawn position.
TEST(AnalogInstruments, NeedleSteps) {
    Ship s;
    Analog a(DK_AWA, s);
    s.fresh(SRC_AWA);
    s.ship.awa = 45;
    ASSERT_TRUE(a.tick());
    s.ship.awa = 45.4;
    EXPECT_FALSE(a.tick()) << "an increase up to 0.5 degree";
    s.ship.awa = 44.9;
    EXPECT_TRUE(a.tick()) << "any decrease";
    // Measured from the 44.9 just drawn this is 0.6 up and redraws. From the earlier 45 it would
    // be 0.5 and would not.
    s.ship.awa = 45.5;
    EXPECT_TRUE(a.tick()) << "0.6 degree up";
    // BTNA: whole degrees.
    Analog b(DK_BTNA, s);
    s.fresh(SRC_BTN);
    s.ship.btn = 123.4;
    ASSERT_TRUE(b.tick());
    // Still 123 after rounding, so the needle does not move; 123.6 below rounds to 124.
    s.ship.btn = 123.45;
    EXPECT_FALSE(b.tick());
    s.ship.btn = 123.6;
    ASSERT_TRUE(b.tick());
    EXPECT_EQ(124, b.out.needle);
    // RDA: a degree or more.
    Analog r(DK_RDA, s);
    s.fresh(SRC_RUDDER_STBD);
    s.ship.rudder_stbd = 0;
    // Amidships is also the resting position, yet the first fresh value must still count as a
    // draw.
    ASSERT_TRUE(r.tick());
    s.ship.rudder_stbd = -0.4; // needle 180.8
    EXPECT_FALSE(r.tick());
    // The factor of two makes half a degree of rudder a whole degree of needle, and a change of
    // exactly 1 is enough here.
    s.ship.rudder_stbd = -0.5; // needle 181
    EXPECT_TRUE(r.tick());
    s.stale(SRC_RUDDER_STBD);
    ASSERT_TRUE(r.tick());
    EXPECT_EQ(180.0, r.out.needle);
    EXPECT_FALSE(r.tick());
}

// Needle and digits depend on separate slots. Either part can go stale or redraw while the other
// keeps what it shows.
TEST(AnalogInstruments, DigitLines) {
    Ship s;
    s.conf.speed_unit = 3;
    Analog a(DK_AWA, s);
    s.fresh(SRC_AWS);
    s.ship.aws = 18.52;
    ASSERT_TRUE(a.tick());
    EXPECT_EQ("10.0", a.text());
    EXPECT_EQ("KTS", a.label());
    EXPECT_EQ(0.0, a.out.needle) << "the needle rests while its slot is stale";
    // 0.08 km/h above the drawn value, within the 0.1 km/h step. The step is taken in km/h, not in
    // the knots on display.
    s.ship.aws = 18.6;
    EXPECT_FALSE(a.tick());
    s.stale(SRC_AWS);
    ASSERT_TRUE(a.tick());
    EXPECT_EQ("--x-", a.text());

    // Anchor: distance units, 1 m step; a stale bearing rests the needle, digits stay.
    Ship t;
    Analog n(DK_ANCHOR, t);
    t.fresh(SRC_ANCHOR_DISTANCE);
    t.fresh(SRC_ANCHOR_BEARING);
    t.ship.anchor_distance = 250;
    t.ship.anchor_bearing = 90;
    ASSERT_TRUE(n.tick());
    // 250 m is 820.2 ft, and the fraction is dropped.
    EXPECT_EQ("82x0", n.text());
    EXPECT_EQ("ft", n.label());
    EXPECT_EQ(90, n.out.needle);
    // Exactly 1 m further, which does not exceed the step.
    t.ship.anchor_distance = 251;
    EXPECT_FALSE(n.tick());
    t.stale(SRC_ANCHOR_BEARING);
    ASSERT_TRUE(n.tick());
    EXPECT_EQ(0, n.out.needle);
    EXPECT_EQ(0, n.st.needle_value);
    // 251 m would read 82x3, so the old text shows that a redraw for the needle does not recompute
    // the digits.
    EXPECT_EQ("82x0", n.text());

    // TWD magnetic with twd_mag stale and tws fresh.
    Ship w;
    w.conf.course_ref = 2;
    Analog d(DK_TWD, w);
    w.fresh(SRC_TWS);
    // The true direction is fresh on purpose: with the magnetic reference it must not stand in for
    // the stale magnetic one, so the needle stays at 0 while the wind speed is shown.
    w.fresh(SRC_TWD_TRUE);
    w.ship.tws = 20;
    w.ship.twd_true = 100;
    ASSERT_TRUE(d.tick());
    EXPECT_EQ(0, d.out.needle);
    EXPECT_EQ("20.0", d.text());
    EXPECT_EQ(std::string("Wind[M]"), d.out.title);
}

// The same rule as for the digital course: the setting changes slot, needle and title at once, and
// must do so even with nothing fresh.
TEST(AnalogInstruments, CourseReferenceSwitch) {
    Ship s;
    s.conf.course_ref = 2;
    Analog a(DK_COGA, s);
    s.fresh(SRC_COG_TRUE);
    s.fresh(SRC_COG_MAG);
    s.fresh(SRC_SOG);
    s.ship.cog_true = 100, s.ship.cog_mag = 95, s.ship.sog = 10;
    ASSERT_TRUE(a.tick());
    EXPECT_EQ(95, a.out.needle);
    EXPECT_EQ(std::string("COG[M]"), a.out.title);
    EXPECT_EQ("SOG", std::string(a.st.digit_line.label2));
    s.conf.course_ref = 1;
    ASSERT_TRUE(a.tick());
    EXPECT_EQ(100, a.out.needle);
    EXPECT_EQ(std::string("COG[T]"), a.out.title);
    // With both parts stale the switch still redraws.
    s.stale(SRC_COG_TRUE);
    s.stale(SRC_COG_MAG);
    s.stale(SRC_SOG);
    ASSERT_TRUE(a.tick());
    EXPECT_FALSE(a.tick());
    // No value can trigger this redraw; only the remembered reference differs from the setting.
    // Without that check the title would keep naming the old one until data came back.
    s.conf.course_ref = 2;
    ASSERT_TRUE(a.tick());
    EXPECT_EQ(std::string("COG[M]"), a.out.title);
}

TEST(AnalogInstruments, Scales) {
    auto tick = [](int kind, double width, int deg) {
        atick_st t;
        // Filling the struct with a pattern means that flags or a label the function forgets to
        // write show up as wrong values and do not pass as empty ones.
        std::memset(&t, 0x55, sizeof t);
        analogKindTick(kind, width, 300, deg, &t);
        return t;
    };
    struct scale_case {
        int kind;
        double width;
        // The position on the dial, not the number printed there. SDA counts both ways from the
        // bow, so 210 is labelled 360 - 210 = 150. The rudder halves the distance from 180, so 260
        // is labelled 40. Width decides on finer ticks: BTNA has none at 5 degrees with 200 but a
        // minor one with 400, while the rudder has none at 90 or 280 even then.
        int deg;
        uint32_t flags;
        const char *label;
    } cases[] = {
        {DK_COGA, 200, 0, ATICK_TICK | ATICK_MAJOR, "N"},
        {DK_COGA, 200, 90, ATICK_TICK | ATICK_MAJOR, "E"},
        {DK_TWD, 200, 180, ATICK_TICK | ATICK_MAJOR, "S"},
        {DK_SDD, 200, 270, ATICK_TICK | ATICK_MAJOR, "W"},
        {DK_HDGA, 200, 30, ATICK_TICK | ATICK_MAJOR, "30"},
        {DK_BTNA, 200, 10, ATICK_TICK, ""},
        {DK_BTNA, 200, 5, 0, ""},
        {DK_BTNA, 400, 5, ATICK_TICK | ATICK_MINOR, ""},
        {DK_SDA, 200, 0, ATICK_TICK | ATICK_MAJOR, "0"},
        {DK_SDA, 200, 210, ATICK_TICK | ATICK_MAJOR, "150"},
        {DK_SDA, 200, 350, ATICK_TICK, ""},
        {DK_AWA, 200, 0, 0, ""},
        {DK_AWA, 200, 30, ATICK_TICK | ATICK_MAJOR, "30"},
        {DK_RDA, 200, 180, ATICK_TICK | ATICK_MAJOR, "0"},
        {DK_RDA, 200, 200, ATICK_TICK | ATICK_MAJOR, "10"},
        {DK_RDA, 200, 260, ATICK_TICK | ATICK_MAJOR, "40"},
        {DK_RDA, 200, 100, ATICK_TICK | ATICK_MAJOR, "40"},
        {DK_RDA, 200, 190, 0, ""},
        {DK_RDA, 400, 190, ATICK_TICK, ""},
        {DK_RDA, 400, 90, 0, ""},
        {DK_RDA, 400, 280, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " width " << c.width << " deg " << c.deg);
        atick_st t = tick(c.kind, c.width, c.deg);
        EXPECT_EQ(c.flags, t.flags);
        EXPECT_EQ(c.label, std::string(t.label));
    }
    struct sector_case {
        // Start and end of the port sector, then of the starboard sector, in needle degrees. Four
        // zeros mean that the dial has no coloured sectors. The rudder has port above 180,
        // matching its needle of 250 for 35 to port.
        int kind, p0, p1, s0, s1;
    } sectors[] = {
        {DK_AWA, 280, 340, 20, 80}, {DK_ANCHOR, 280, 340, 20, 80}, {DK_COGA, 0, 0, 0, 0},
        {DK_SDA, 0, 0, 0, 0},       {DK_RDA, 185, 265, 95, 175},
    };
    for (const auto &c : sectors) {
        int p0, p1, s0, s1;
        analogKindSectors(c.kind, &p0, &p1, &s0, &s1);
        EXPECT_EQ(c.p0, p0);
        EXPECT_EQ(c.p1, p1);
        EXPECT_EQ(c.s0, s0);
        EXPECT_EQ(c.s1, s1);
    }
}

// ---------------------------------------------------------------- hostile values

// Whatever a port put into the record, every instrument gives a bounded text.
TEST(HostileValues, EveryKindStaysBounded) {
    // Comparisons with NaN are false, so a range check can let it through, and converting a double
    // outside the integer range is undefined in C++. 4e9 is an ordinary finite number that still
    // exceeds 32 bits.
    const double doubles[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 4e9, -4e9};
    // INT32_MIN has no positive counterpart in 32 bits, so negating it overflows.
    const int32_t ints[] = {INT32_MIN, INT32_MAX, -1};
    for (double v : doubles) {
        for (int32_t n : ints) {
            for (int kind = 0; kind < DK_COUNT; kind++) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " value " << v << " int " << n);
                Ship s;
                // The fields are listed by hand, so a new double in the record is covered only
                // once it is added here.
                for (double *f : {&s.ship.lat, &s.ship.lon, &s.ship.sog, &s.ship.cog_true, &s.ship.cog_mag,
                                  &s.ship.heading_true, &s.ship.heading_mag, &s.ship.stw, &s.ship.rot,
                                  &s.ship.rudder_stbd, &s.ship.drift, &s.ship.set, &s.ship.depth_keel,
                                  &s.ship.depth_transducer, &s.ship.depth_surface, &s.ship.aws, &s.ship.awa,
                                  &s.ship.tws, &s.ship.twa, &s.ship.twd_true, &s.ship.twd_mag, &s.ship.water_temp,
                                  &s.ship.variation, &s.ship.btn, &s.ship.vmg, &s.ship.xte, &s.ship.dtn,
                                  &s.ship.dtd, &s.ship.odometer, &s.ship.anchor_bearing, &s.ship.anchor_distance})
                    *f = v;
                s.ship.day_seconds = n, s.ship.ete_next = n, s.ship.ete_dest = n, s.ship.route_active = n;
                // Every slot must be fresh, or the instruments would show placeholders and never
                // format the bad values.
                for (int slot = 0; slot < SRC_COUNT; slot++) s.fresh(slot);
                for (int fmt = 1; fmt <= 3; fmt++) {
                    s.conf.pos_format = fmt;
                    s.conf.dist_unit = fmt;
                    if (dialKindDigital(kind)) {
                        Digi d(kind, s, 3600, "GMT+1");
                        // The result is ignored, as some values rightly draw nothing. The cleared
                        // output then holds empty strings, which pass.
                        d.tick();
                        for (int i = 0; i < 2; i++) {
                            // A length below the array size proves that the terminator lies inside
                            // the array.
                            EXPECT_LT(std::strlen(d.out.lines[i].text), sizeof d.out.lines[i].text);
                            EXPECT_LT(std::strlen(d.out.lines[i].label), sizeof d.out.lines[i].label);
                        }
                        EXPECT_LT(std::strlen(d.out.title), sizeof d.out.title);
                    } else if (dialKindAnalog(kind)) {
                        Analog a(kind, s);
                        a.tick();
                        EXPECT_LT(a.text().size(), sizeof a.st.digit_line.text);
                        EXPECT_LT(a.label().size(), sizeof a.st.digit_line.label);
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------- satellites

TEST(Satellites, FreshEveryTickStaleOnce) {
    Ship s;
    shipSatUpdate(&s.ship, 5, 90, 45, 40);
    shipSatUpdate(&s.ship, 12, 200, 10, 20);
    // The caller keeps this flag between ticks. It is what makes the empty list come out once and
    // not on every tick.
    bool no_data = false;
    const sat_st *list = nullptr;
    // Starts at -1 so that the 0 expected below must have been written by the step.
    int count = -1;
    // The record still holds the satellites entered above; the count of 0 must come from the stale
    // slot.
    s.stale(SRC_SATS);
    ASSERT_TRUE(satStep(&no_data, &s.ship, &list, &count));
    EXPECT_EQ(0, count);
    EXPECT_FALSE(satStep(&no_data, &s.ship, &list, &count));
    s.fresh(SRC_SATS);
    ASSERT_TRUE(satStep(&no_data, &s.ship, &list, &count));
    EXPECT_EQ(s.ship.nsats, count);
    // The list is the record's own array, not a copy, so it is valid only as long as the Ship and
    // shows later updates.
    EXPECT_EQ(s.ship.sats, list);
    EXPECT_TRUE(satStep(&no_data, &s.ship, &list, &count)) << "handed on every tick";
}

} // namespace
