// The alarm settings' typed limits without a window: what a key, a paste or
// a changed text does to a field and to the stored settings, and what the
// end of an entry stores. A fake view stands for the fields on screen.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "comm/alarmids.h"
#include "comm/alarmlimits.h"
#include "gps/nmea_conf.h"
#include "gps/nmea_measure.h"
#include "gps/shipcom.h"
#include "s57/units.h"
#include "tests/gps/port_test_util.h"
#include "tests/support/mutex_wait.h"

namespace {

const double kNm = 1852;

// Public: the rows' edits below use the fixture's keys.
class AlarmLimits : public ::testing::Test {
public:
    void SetUp() override
    {
        memset(static_cast<void *>(&conf), 0, sizeof conf);
        ASSERT_EQ(0, shipInit(&ship, &conf));
        conf.arrival_unit = DIST_NM;
        conf.xte_unit = DIST_M;
        conf.anchor_unit = DIST_M;
        conf.cpa_unit = DIST_NM;
        conf.dim_unit = DIST_M;
        conf.depth_alarm_unit = DEPTH_M;
        conf.arrival_dist = 30.4 * kNm;
        conf.xte_dist = 185.2;
        conf.anchor_radius = 30;
        conf.cpa_dist = 926;
        conf.min_depth = 2.04;
        conf.draught = 1.8;
        conf.sounder_offset = 0.5;
        conf.dim_bow = 5;
        conf.dim_stern = 12;
        conf.dim_port = 1.5;
        conf.dim_stbd = 3.5;
        conf.cpa_time = 600;
        conf.cpa_ignore_mmsi = 211234567;
        alarmLimits::view_st view;
        view.put = [this](int id, const alarm_limit_text_st &t) {
            alarm_limit_text_st &f = fields[id];
            const long at = f.from;
            f.text = t.text;
            if (t.from < 0) f.from = f.to = std::min(at < 0 ? 0L : at, (long)t.text.length());
            else f.from = t.from, f.to = t.to;
        };
        view.waterline = [this] { return waterline; };
        view.stored = [this](int id) { stored.push_back(id); };
        limits = std::make_unique<alarmLimits>(conf, ship, std::move(view));
        limits->entryEnded = [this](int id) { ended.push_back(id); };
        limits->showAll();
        ship.flags = 0;
    }
    void TearDown() override { shipFree(&ship); }

    std::string shown(int id) { return fields[id].text.utf8_string(); }
    // Whether every value the fields store is bit for bit what it was.
    static bool sameValues(const nmea_conf_st &a, const nmea_conf_st &b)
    {
        for (const nmea_measure_st &m : nmeaMeasures)
            if (memcmp(&(a.*m.field), &(b.*m.field), sizeof(double)) != 0) return false;
        return a.cpa_time == b.cpa_time && a.cpa_ignore_mmsi == b.cpa_ignore_mmsi;
    }
    // Puts the insertion point (or a selection) into the field, as the
    // arrow keys or the mouse would.
    void select(int id, long from, long to)
    {
        fields[id].from = from;
        fields[id].to = to;
    }
    // One key with its character, as the toolkit hands it over: the key goes
    // down, then (when `selectionFirst`) the toolkit takes the selection out
    // as a change of its own, then the character comes.
    void key(int id, wxUniChar c, bool selectionFirst = true)
    {
        limits->keyDown(id, fields[id]);
        alarm_limit_text_st &f = fields[id];
        if (selectionFirst && f.from < f.to) {
            f.text = f.text.Left(f.from) + f.text.Mid(f.to);
            f.to = f.from;
            limits->changed(id, f);
        }
        limits->character(id, c, fields[id]);
    }
    void keys(int id, const std::string &typed)
    {
        for (char c : typed) key(id, wxUniChar(c));
    }
    // BackSpace: the toolkit deletes, the unit hears of the change.
    void backSpace(int id)
    {
        alarm_limit_text_st &f = fields[id];
        limits->keyDown(id, f);
        if (f.from < f.to) {
            f.text = f.text.Left(f.from) + f.text.Mid(f.to);
        } else if (f.from > 0) {
            f.text = f.text.Left(f.from - 1) + f.text.Mid(f.from);
            f.from--;
        }
        f.to = f.from;
        limits->changed(id, f);
    }
    void selectAll(int id) { select(id, 0, (long)fields[id].text.length()); }

    nmea_conf_st conf;
    ship_st ship;
    bool waterline = true;
    std::map<int, alarm_limit_text_st> fields;
    std::vector<int> stored, ended;
    std::unique_ptr<alarmLimits> limits;
};

TEST_F(AlarmLimits, FieldsShowTheirStoredValues)
{
    const std::map<int, const char *> want = {
        {ID_LIM_ARRIVAL_DIST, "30"}, {ID_LIM_XTE_DIST, "185"}, {ID_LIM_MINDEPTH, "2.0"},
        {ID_LIM_DRAFT, "1.80"},      {ID_LIM_SNDOFFT, "0.50"}, {ID_LIM_ANCHOR_DIST, "30"},
        {ID_LIM_CPA, "0.50"},        {ID_LIM_TCPA, "10"},      {ID_LIM_BOW, "5.0"},
        {ID_LIM_STERN, "12"},        {ID_LIM_PORT, "1.50"},    {ID_LIM_STBD, "3.5"},
        {ID_LIM_IGNORE_MMSI, "211234567"},
    };
    // Every field, each with a value of its own.
    EXPECT_EQ(want.size(), alarmLimits::ids().size());
    for (int id : alarmLimits::ids()) {
        auto w = want.find(id);
        if (w == want.end()) {
            ADD_FAILURE() << "field " << id << " has no value to look for";
            continue;
        }
        EXPECT_EQ(w->second, shown(id)) << id;
        EXPECT_EQ(w->second, limits->storedText(id).utf8_string()) << id;
    }
    EXPECT_FALSE(limits->typing());
}

// What a field shows for its stored value is a text the field takes, for
// that value. The transducer offset is a magnitude whose sign is the side
// it is measured from: one from the keel, stored below zero, shows without
// a sign.
TEST_F(AlarmLimits, EveryShownValueIsATextTheFieldTakes)
{
    for (bool keel : {false, true}) {
        SCOPED_TRACE(keel ? "from the keel" : "from the waterline");
        waterline = !keel;
        conf.sounder_offset = keel ? -0.5 : 0.5;
        limits->showAll();
        for (int id : alarmLimits::ids())
            EXPECT_EQ(ALARM_LIMIT_VALUE, limits->read(id, fields[id].text)) << id << " shows " << shown(id);
        double offset = 0;
        EXPECT_EQ("0.50", shown(ID_LIM_SNDOFFT));
        EXPECT_EQ(ALARM_LIMIT_VALUE, limits->read(ID_LIM_SNDOFFT, fields[ID_LIM_SNDOFFT].text, &offset));
        EXPECT_EQ(conf.sounder_offset, offset);
    }
}

// The values the engine's threads read are stored and read under the ship
// mutex: while another thread holds it, a store or a read of one comes to
// the mutex and waits there, and changes nothing until the mutex is free.
TEST_F(AlarmLimits, SharedFieldsWaitForTheShipMutex)
{
    const int shared[] = {ID_LIM_ARRIVAL_DIST, ID_LIM_DRAFT, ID_LIM_SNDOFFT, ID_LIM_ANCHOR_DIST,
                          ID_LIM_CPA,          ID_LIM_TCPA,  ID_LIM_BOW,    ID_LIM_STERN,
                          ID_LIM_PORT,         ID_LIM_STBD,  ID_LIM_IGNORE_MMSI};
    // Runs call in a thread of its own while this one holds the ship mutex:
    // whether the call came to the mutex and waited, and whether a stored
    // value changed meanwhile.
    auto whileHeld = [&](const std::function<void()> &call, bool *changed) {
        const nmea_conf_st before = conf;
        std::atomic<pid_t> tid{0};
        std::atomic<bool> returned{false};
        bool waited = false;
        {
            ShipLockGuard hold(&ship);
            std::thread caller([&] {
                tid = vt_test::thread_id();
                call();
                returned = true;
            });
            const bool came = vt_test::wait_for(
                [&] { return returned.load() || (tid.load() && vt_test::waits_on_mutex(tid.load(), &ship.lock)); });
            EXPECT_TRUE(came);
            waited = !returned.load();
            *changed = !sameValues(before, conf);
            hold.unlock();
            caller.join();
        }
        return waited;
    };
    for (int id : shared) {
        SCOPED_TRACE(id);
        double value = 0;
        ASSERT_EQ(ALARM_LIMIT_VALUE, limits->read(id, limits->storedText(id), &value));
        const nmea_conf_st before = conf;
        bool changed = false;
        EXPECT_TRUE(whileHeld([&] { limits->take(id, value + 1); }, &changed)) << "stored without the mutex";
        EXPECT_FALSE(changed) << "stored while another thread held the mutex";
        EXPECT_FALSE(sameValues(before, conf)) << "nothing stored";
        wxString text;
        EXPECT_TRUE(whileHeld([&] { text = limits->storedText(id); }, &changed)) << "read without the mutex";
        EXPECT_EQ(limits->storedText(id), text);
    }
}

// A value typed takes effect when its entry ends, not before; the text stays
// as typed; the entry's end is announced whether or not a value was typed.
TEST_F(AlarmLimits, ATypedValueTakesEffectWhenItsEntryEnds)
{
    selectAll(ID_LIM_XTE_DIST);
    keys(ID_LIM_XTE_DIST, "250,50");
    EXPECT_EQ("250.50", shown(ID_LIM_XTE_DIST));
    EXPECT_EQ(185.2, conf.xte_dist) << "a value half typed is no limit";
    EXPECT_TRUE(limits->typing(ID_LIM_XTE_DIST));
    EXPECT_TRUE(limits->end(ID_LIM_XTE_DIST));
    EXPECT_EQ(250.5, conf.xte_dist);
    EXPECT_EQ("250.50", shown(ID_LIM_XTE_DIST));
    EXPECT_EQ(std::vector<int>{ID_LIM_XTE_DIST}, stored);
    EXPECT_EQ(std::vector<int>{ID_LIM_XTE_DIST}, ended);
    EXPECT_FALSE(limits->typing());
    // Leaving the field again ends an entry with nothing typed.
    EXPECT_FALSE(limits->end(ID_LIM_XTE_DIST));
    EXPECT_EQ((std::vector<int>{ID_LIM_XTE_DIST, ID_LIM_XTE_DIST}), ended);

    // All entries end at once (another page, a save): the typed ones only.
    ended.clear();
    selectAll(ID_LIM_ANCHOR_DIST);
    keys(ID_LIM_ANCHOR_DIST, "45");
    selectAll(ID_LIM_TCPA);
    keys(ID_LIM_TCPA, "15");
    EXPECT_EQ(30, conf.anchor_radius);
    EXPECT_EQ(600, conf.cpa_time);
    limits->endAll();
    EXPECT_EQ(45, conf.anchor_radius);
    EXPECT_EQ(900, conf.cpa_time);
    EXPECT_EQ(SHIP_F_ANCHOR_CONF | SHIP_F_CPA_CONF, ship.flags);
    EXPECT_EQ((std::vector<int>{ID_LIM_ANCHOR_DIST, ID_LIM_TCPA}), ended);
}

// An entry that leaves a field's text as its stored value shows it, or
// leaves no value in it, changes nothing: the stored value stays to the
// last bit, and the field shows it.
struct NoChange {
    const char *name;
    int id;
    std::function<void(AlarmLimits &)> edit;
    const char *shown;
};

void PrintTo(const NoChange &n, std::ostream *os) { *os << n.name; }

class AlarmLimitsNoChange : public AlarmLimits, public ::testing::WithParamInterface<NoChange> {};

TEST_P(AlarmLimitsNoChange, StoresNothing)
{
    const NoChange &row = GetParam();
    const nmea_conf_st before = conf;
    row.edit(*this);
    EXPECT_FALSE(limits->end(row.id));
    EXPECT_EQ(row.shown, shown(row.id));
    EXPECT_TRUE(sameValues(before, conf)) << "a stored value changed";
    EXPECT_EQ(0u, ship.flags);
    EXPECT_TRUE(stored.empty());
    EXPECT_FALSE(limits->typing());
}

// Edits of a field: a digit typed at the end and taken back; the whole text
// typed again; everything deleted.
std::function<void(AlarmLimits &)> addAndTakeBack(int id);
std::function<void(AlarmLimits &)> typeOver(int id, const std::string &typed);
std::function<void(AlarmLimits &)> emptied(int id);

INSTANTIATE_TEST_SUITE_P(
    Rows, AlarmLimitsNoChange,
    ::testing::Values(NoChange{"Xte185m", ID_LIM_XTE_DIST, addAndTakeBack(ID_LIM_XTE_DIST), "185"},
                      NoChange{"Arrival30nm", ID_LIM_ARRIVAL_DIST, typeOver(ID_LIM_ARRIVAL_DIST, "30"), "30"},
                      NoChange{"MinDepth2m", ID_LIM_MINDEPTH, typeOver(ID_LIM_MINDEPTH, "2,0"), "2.0"},
                      NoChange{"Tcpa10", ID_LIM_TCPA, typeOver(ID_LIM_TCPA, "10"), "10"},
                      NoChange{"MinDepthEmptied", ID_LIM_MINDEPTH, emptied(ID_LIM_MINDEPTH), "2.0"},
                      NoChange{"TcpaEmptied", ID_LIM_TCPA, emptied(ID_LIM_TCPA), "10"},
                      NoChange{"OffsetEmptied", ID_LIM_SNDOFFT, emptied(ID_LIM_SNDOFFT), "0.50"},
                      NoChange{"BowLoneSign", ID_LIM_BOW, typeOver(ID_LIM_BOW, "+"), "5.0"},
                      NoChange{"TcpaZero", ID_LIM_TCPA, typeOver(ID_LIM_TCPA, "0"), "10"}),
    [](const ::testing::TestParamInfo<NoChange> &info) { return std::string(info.param.name); });
// The ignored MMSI is the one field whose empty text is a value: no vessel
// is ignored any more, and the CPA alarm watches every one.
TEST_F(AlarmLimits, AnEmptiedIgnoredMMSIIgnoresNoVessel)
{
    emptied(ID_LIM_IGNORE_MMSI)(*this);
    EXPECT_TRUE(limits->end(ID_LIM_IGNORE_MMSI));
    EXPECT_EQ(NMEA_MMSI_NONE, conf.cpa_ignore_mmsi);
    EXPECT_EQ("", shown(ID_LIM_IGNORE_MMSI));
    EXPECT_EQ(SHIP_F_CPA_CONF, ship.flags);
}

// A key the field refuses puts back the text, its selection and the entry
// as the key found them: whether the toolkit took the selection out before
// it handed the character over or not, and whether a value was being typed
// or not.
struct Refused {
    int id;
    const char *typedBefore;  // typed over the whole text first ("" none)
    char key;
};

void PrintTo(const Refused &r, std::ostream *os)
{
    *os << "field " << r.id << (*r.typedBefore ? " typing " : " ") << r.typedBefore << " key " << r.key;
}

class AlarmLimitsRefusedKey : public AlarmLimits,
                              public ::testing::WithParamInterface<std::tuple<Refused, bool>> {};

TEST_P(AlarmLimitsRefusedKey, PutsFieldAndEntryBack)
{
    const Refused &r = std::get<0>(GetParam());
    const bool selectionFirst = std::get<1>(GetParam());
    if (*r.typedBefore) {
        selectAll(r.id);
        keys(r.id, r.typedBefore);
    }
    const wxString text = fields[r.id].text;
    const bool typing = limits->typing(r.id);
    const nmea_conf_st before = conf;
    selectAll(r.id);
    key(r.id, r.key, selectionFirst);
    EXPECT_EQ(text, fields[r.id].text);
    EXPECT_EQ(0, fields[r.id].from);
    EXPECT_EQ((long)text.length(), fields[r.id].to);
    EXPECT_EQ(typing, limits->typing(r.id));
    EXPECT_TRUE(sameValues(before, conf));
    limits->end(r.id);
    EXPECT_EQ(text, fields[r.id].text);
    if (!*r.typedBefore) {
        EXPECT_TRUE(sameValues(before, conf)) << "nothing typed, nothing stored";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AlarmLimitsRefusedKey,
                         ::testing::Combine(::testing::Values(Refused{ID_LIM_TCPA, "", 'x'},
                                                              Refused{ID_LIM_TCPA, "", 'm'},
                                                              Refused{ID_LIM_TCPA, "", '-'},
                                                              Refused{ID_LIM_TCPA, "25", 'x'},
                                                              Refused{ID_LIM_MINDEPTH, "", '-'},
                                                              Refused{ID_LIM_IGNORE_MMSI, "", 'x'},
                                                              Refused{ID_LIM_ARRIVAL_DIST, "12.5", 'x'},
                                                              Refused{ID_LIM_SNDOFFT, "", '+'}),
                                            ::testing::Bool()));

std::function<void(AlarmLimits &)> addAndTakeBack(int id)
{
    return [id](AlarmLimits &t) {
        t.select(id, (long)t.fields[id].text.length(), (long)t.fields[id].text.length());
        t.key(id, '1');
        t.backSpace(id);
    };
}

std::function<void(AlarmLimits &)> typeOver(int id, const std::string &typed)
{
    return [id, typed](AlarmLimits &t) {
        t.selectAll(id);
        t.keys(id, typed);
    };
}

std::function<void(AlarmLimits &)> emptied(int id)
{
    return [id](AlarmLimits &t) {
        t.selectAll(id);
        t.backSpace(id);
        EXPECT_EQ("", t.shown(id));
        EXPECT_TRUE(t.limits->typing(id));
    };
}

// A text put in by other means than a key (dropped, pasted by the middle
// button) that the field refuses gives way to the text the field had: the
// one being typed, not the stored value's.
TEST_F(AlarmLimits, ARefusedChangeLeavesTheTextBeingTyped)
{
    selectAll(ID_LIM_ARRIVAL_DIST);
    keys(ID_LIM_ARRIVAL_DIST, "7");
    fields[ID_LIM_ARRIVAL_DIST] = {"7x", 2, 2};
    limits->changed(ID_LIM_ARRIVAL_DIST, fields[ID_LIM_ARRIVAL_DIST]);
    EXPECT_EQ("7", shown(ID_LIM_ARRIVAL_DIST));
    EXPECT_TRUE(limits->typing(ID_LIM_ARRIVAL_DIST));
    EXPECT_EQ(30.4 * kNm, conf.arrival_dist);
    fields[ID_LIM_ARRIVAL_DIST] = {"75", 2, 2};
    limits->changed(ID_LIM_ARRIVAL_DIST, fields[ID_LIM_ARRIVAL_DIST]);
    EXPECT_EQ("75", shown(ID_LIM_ARRIVAL_DIST));
    EXPECT_TRUE(limits->end(ID_LIM_ARRIVAL_DIST));
    EXPECT_EQ(75 * kNm, conf.arrival_dist);
}

// A value changed elsewhere (the chart plotter's anchor radius) is shown,
// unless a value is being typed into the field: that one stays and takes
// effect when its entry ends.
TEST_F(AlarmLimits, RefreshLeavesAValueBeingTyped)
{
    selectAll(ID_LIM_ANCHOR_DIST);
    keys(ID_LIM_ANCHOR_DIST, "45");
    conf.anchor_radius = 60;
    limits->refresh(ID_LIM_ANCHOR_DIST);
    EXPECT_EQ("45", shown(ID_LIM_ANCHOR_DIST));
    EXPECT_TRUE(limits->end(ID_LIM_ANCHOR_DIST));
    EXPECT_EQ(45, conf.anchor_radius);
    conf.anchor_radius = 60;
    limits->refresh(ID_LIM_ANCHOR_DIST);
    EXPECT_EQ("60", shown(ID_LIM_ANCHOR_DIST));
}

// A decimal comma or point becomes the point where that gives a number; a
// paste is judged whole, its blanks at either end left out.
TEST_F(AlarmLimits, SeparatorsAndPastes)
{
    struct {
        int id;
        const char *typed;
        const char *shown;
    } const rows[] = {
        {ID_LIM_CPA, ",5", "0.5"},    {ID_LIM_CPA, "25,", "25."},  {ID_LIM_CPA, "2,5,5", "2.55"},
        {ID_LIM_TCPA, "1,5", "15"},   {ID_LIM_IGNORE_MMSI, "21,1", "211"},
    };
    for (const auto &r : rows) {
        selectAll(r.id);
        keys(r.id, r.typed);
        EXPECT_EQ(r.shown, shown(r.id)) << r.typed;
        EXPECT_EQ((long)strlen(r.shown), fields[r.id].from) << r.typed;
    }
    selectAll(ID_LIM_BOW);
    EXPECT_TRUE(limits->paste(ID_LIM_BOW, " 12.5\n", fields[ID_LIM_BOW]));
    EXPECT_EQ("12.5", shown(ID_LIM_BOW));
    selectAll(ID_LIM_BOW);
    EXPECT_FALSE(limits->paste(ID_LIM_BOW, "1e3", fields[ID_LIM_BOW]));
    EXPECT_EQ("12.5", shown(ID_LIM_BOW));
    limits->endAll();
    EXPECT_EQ(12.5, conf.dim_bow);
}

// The TCPA's minutes: whole numbers from 1 to 60; empty and zero are no
// value yet.
TEST_F(AlarmLimits, TcpaMinutes)
{
    struct {
        const char *text;
        int rc;
        double minutes;
    } const rows[] = {
        {"", ALARM_LIMIT_NO_VALUE, 0}, {"0", ALARM_LIMIT_NO_VALUE, 0}, {"05", ALARM_LIMIT_VALUE, 5},
        {"60", ALARM_LIMIT_VALUE, 60}, {"61", ALARM_LIMIT_REFUSED, 0}, {"x", ALARM_LIMIT_REFUSED, 0},
        {"-1", ALARM_LIMIT_REFUSED, 0}, {" 5", ALARM_LIMIT_REFUSED, 0},
        {"99999999999999999999", ALARM_LIMIT_REFUSED, 0},
        {"18446744073709551621", ALARM_LIMIT_REFUSED, 0},  // 2^64 + 5: no count of minutes wraps to 5
    };
    for (const auto &r : rows) {
        double minutes = -1;
        EXPECT_EQ(r.rc, limits->read(ID_LIM_TCPA, r.text, &minutes)) << r.text;
        EXPECT_EQ(r.minutes, minutes) << r.text;
    }
    // A stored time the spin cannot show is shown at its nearest end.
    conf.cpa_time = 0;
    EXPECT_EQ("1", limits->storedText(ID_LIM_TCPA).utf8_string());
    // Its arrows store at once.
    limits->take(ID_LIM_TCPA, 12);
    EXPECT_EQ(720, conf.cpa_time);
    EXPECT_EQ("12", shown(ID_LIM_TCPA));
}

// The hook of an ended entry may end entries itself (it may change the
// page): the unit is consistent when it is called.
TEST_F(AlarmLimits, TheEndOfAnEntryMayEndOthers)
{
    selectAll(ID_LIM_BOW);
    keys(ID_LIM_BOW, "7");
    selectAll(ID_LIM_CPA);
    keys(ID_LIM_CPA, "2");
    limits->entryEnded = [this](int id) {
        ended.push_back(id);
        EXPECT_FALSE(limits->typing(id));
        limits->endAll();
    };
    limits->end(ID_LIM_BOW);
    EXPECT_EQ(7, conf.dim_bow);
    EXPECT_EQ(2 * kNm, conf.cpa_dist);
    EXPECT_EQ((std::vector<int>{ID_LIM_BOW, ID_LIM_CPA}), ended);
}

}  // namespace
